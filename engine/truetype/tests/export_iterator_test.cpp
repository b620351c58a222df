// TT_EXPORT_ITERATOR: the segment rules on small cases, and DejaVuSans
// walked back into TrueType glyphs: converted quadratic, every glyph's
// points equal fontTools' (up to the contour's start); converted cubic and
// made quadratic again, FreeType's ink matches the file's.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/to_splines.h"
#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/tt_export_iterator.h"
#include "kip/engine/truetype/ttf_converter.h"
#include "kip/testing/oracles.h"
#include "support/converter_checks.h"

namespace eng {
namespace {

std::vector<std::string> Contours(const TTGLYPH& g) {
  std::vector<std::string> out;
  int32_t first = 0;
  for (int16_t c = 0; c < g.contourCount; ++c) {
    std::string text;
    for (int32_t i = first; i <= g.endPoints[c]; ++i)
      text += std::to_string(g.points[i].x) + "," + std::to_string(g.points[i].y) + "," +
              std::to_string(g.points[i].flags & 1) + " ";
    out.push_back(text);
    first = g.endPoints[c] + 1;
  }
  return out;
}

TEST(ExportIterator, SegmentRules) {
  TTGLYPH glyph;
  TT_EXPORT_ITERATOR it(&glyph);
  // A lone move adds nothing.
  IPOINT p(5, 5);
  it.MoveTo(&p, 0);
  it.ClosePath();
  EXPECT_EQ(glyph.contourCount, 0);
  // A quadratic piece in doubled coordinates: control (7,-3) and end
  // (10,4) give (3,-1) off and (5,2) on.
  IPOINT start(0, 0);
  it.MoveTo(&start, 0);
  SHORTSPLINE s(IPOINT(0, 0), IPOINT(7, -3), IPOINT(10, 4));
  it.SplineTo(&s, 1);
  // A last point repeating the first is kept.
  it.LineTo(&start);
  it.ClosePath();
  ASSERT_EQ(glyph.contourCount, 1);
  EXPECT_EQ(Contours(glyph)[0], "0,0,1 3,-1,0 5,2,1 0,0,1 ");
  // A coordinate outside 16 bits refuses the glyph instead of wrapping.
  TTGLYPH big;
  TT_EXPORT_ITERATOR wide(&big);
  IPOINT a(0, 0), b(40000, 0), c(0, 10);
  wide.MoveTo(&a, 0);
  wide.LineTo(&b);
  wide.LineTo(&c);
  wide.ClosePath();
  EXPECT_TRUE(wide.refused);
  EXPECT_EQ(big.contourCount, 0);
}

// A contour's points in the oracle's text with the start rotated to
// `start`.
std::string Rotated(const std::vector<std::string>& items, size_t start) {
  std::string out;
  for (size_t k = 0; k < items.size(); ++k) out += items[(start + k) % items.size()] + " ";
  return out;
}

TEST(ExportIterator, DejaVuSansRoundTrips) {
  std::string package;
  const std::string path = ::kip::testing::FindFont("DejaVuSans.ttf", &package);
  if (path.empty()) {
    if (::kip::testing::OraclesRequired()) FAIL() << ::kip::testing::MissingText("DejaVuSans.ttf", package);
    GTEST_SKIP();
  }
  testing::OracleFont oracle;
  std::string error;
  ASSERT_TRUE(testing::ReadOracleFont(path, 0, &oracle, &error)) << error;

  TTF_CONVERTER quadratic(path.c_str());
  FONT* raw = nullptr;
  ASSERT_EQ(quadratic.Convert(&raw, 0), 0);
  std::unique_ptr<FONT> font(raw);
  int compared = 0, failures = 0;
  for (int gid = 0; gid < font->GlyphCount(); ++gid) {
    const testing::OracleGlyph& want = oracle.glyphs[static_cast<size_t>(gid)];
    if (want.points.empty()) continue;
    TTGLYPH glyph;
    TT_EXPORT_ITERATOR it(&glyph);
    font->GetGlyph(gid)->Iterate(&it, 0);
    const std::vector<std::string> ours = Contours(glyph);
    std::vector<std::string> theirs;
    std::istringstream contours(want.points);
    for (std::string contour; std::getline(contours, contour, '|');) {
      std::istringstream in(contour);
      std::vector<std::string> items;
      for (std::string item; in >> item;) {
        int x = 0, y = 0, on = 0;
        std::sscanf(item.c_str(), "%d,%d,%d", &x, &y, &on);
        items.push_back(std::to_string(x - want.pointShift) + "," + std::to_string(y) + "," + std::to_string(on));
      }
      if (items.size() < 2) continue;  // a one-point contour draws nothing
      // Ours starts on the first on-curve point; a contour without one on
      // an inserted point halfway between its last and first points.
      size_t start = 0;
      while (start < items.size() && items[start].back() != '1') ++start;
      if (start == items.size()) {
        int x0, y0, x1, y1, on;
        std::sscanf(items.front().c_str(), "%d,%d,%d", &x0, &y0, &on);
        std::sscanf(items.back().c_str(), "%d,%d,%d", &x1, &y1, &on);
        items.insert(items.begin(), std::to_string((x0 + x1) / 2) + "," + std::to_string((y0 + y1) / 2) + ",1");
        start = 0;
      }
      theirs.push_back(Rotated(items, start));
    }
    ++compared;
    if (ours != theirs && ++failures <= 5) {
      size_t c = 0;
      while (c < ours.size() && c < theirs.size() && ours[c] == theirs[c]) ++c;
      ADD_FAILURE() << "glyph " << gid << " contour " << c << " of " << ours.size() << "/" << theirs.size() << ": "
                    << (c < ours.size() ? ours[c] : "") << " vs " << (c < theirs.size() ? theirs[c] : "");
    }
  }
  EXPECT_GT(compared, 3000);
  EXPECT_EQ(failures, 0);

  // Cubic outlines made quadratic again by the walk: FreeType's ink.
  TTF_CONVERTER cubic(path.c_str());
  raw = nullptr;
  ASSERT_EQ(cubic.Convert(&raw, kConvertToCubic), 0);
  std::unique_ptr<FONT> cubicFont(raw);
  int inkFailures = 0;
  for (int gid = 0; gid < cubicFont->GlyphCount(); gid += 3) {
    if (oracle.glyphs[static_cast<size_t>(gid)].outline.empty()) continue;
    TTGLYPH glyph;
    TT_EXPORT_ITERATOR it(&glyph);
    TO_SPLINES_ITERATOR splines(&it, nullptr);
    cubicFont->GetGlyph(gid)->Iterate(&splines, 0);
    std::vector<int> xs, ys, ends;
    std::vector<bool> on;
    for (int32_t i = 0; i < glyph.pointCount; ++i) {
      xs.push_back(glyph.points[i].x + oracle.glyphs[static_cast<size_t>(gid)].pointShift);
      ys.push_back(glyph.points[i].y);
      on.push_back((glyph.points[i].flags & 1) != 0);
    }
    for (int16_t c = 0; c < glyph.contourCount; ++c) ends.push_back(glyph.endPoints[c]);
    const double iou = testing::InkIoUOfPoints(path, 0, gid, 64, cubicFont->info.unitsPerEm, xs, ys, on, ends);
    if (iou < 0.99 && ++inkFailures <= 5) ADD_FAILURE() << "glyph " << gid << " ink IoU " << iou;
  }
  EXPECT_EQ(inkFailures, 0);
}

}  // namespace
}  // namespace eng
