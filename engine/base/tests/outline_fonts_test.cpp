// Real font outlines (DejaVu Sans and Liberation Sans with quadratic
// contours, Nimbus Sans with cubic ones), loaded through FreeType into
// one-master contours: their point counts and walks against fontTools (the
// fixture made by tests/data/make_outline_walks.py), the stream form and
// reversal over every glyph, and the bar iterator against FreeType's
// outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/contour.h"
#include "kip/engine/contour_iterator.h"
#include "kip/testing/oracles.h"
#include "support/contour_builder.h"
#include "support/freetype_face.h"

namespace eng {
namespace {

using testsupport::NodeBytes;
using testsupport::FreeTypeFace;

struct Font {
  const char* stem;
  const char* file;
  bool cubic;
};

const Font kFonts[] = {
    {"dejavu_sans", "DejaVuSans.ttf", false},
    {"liberation_sans", "LiberationSans-Regular.ttf", false},
    {"nimbus_sans", "NimbusSans-Regular.otf", true},
};

struct Expected {
  int points;
  uint32_t hash;
};

std::vector<Expected> ReadFixture(const char* stem) {
  std::ifstream in(std::string(KIP_TEST_DATA_DIR) + "/outline_walks_" + stem + ".txt");
  std::vector<Expected> v;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Expected e{};
    fields >> e.points >> std::hex >> e.hash;
    v.push_back(e);
  }
  return v;
}

// Hashes a walk as the fixture does (FNV-1a over little-endian int32
// tokens) and checks that every quadratic piece starts where the previous
// segment ended.
class WalkHash : public CONTOUR_ITERATOR {
 public:
  void Begin() override {}
  void MoveTo(const IPOINT* p, int) override {
    Put({1, p->x, p->y});
    current = *p * 2;
    open = true;
  }
  void LineTo(const IPOINT* p) override {
    Put({2, p->x, p->y});
    current = *p * 2;
  }
  void SplineTo(const SHORTSPLINE* s, int) override {
    if (s->p0 != current) ++discontinuities;
    Put({3, s->p1.x, s->p1.y, s->p2.x, s->p2.y});
    current = s->p2;
  }
  void CurveTo(const CURVE* c) override {
    if (c->p0 * 2 != current) ++discontinuities;
    Put({4, c->p1.x, c->p1.y, c->p2.x, c->p2.y, c->p3.x, c->p3.y});
    current = c->p3 * 2;
  }
  void VectorTo(const VECTOR*) override { ++unexpected; }
  // The walk of a contour without nodes closes a contour it never opened
  // (Begin, ClosePath, End): counted apart, not hashed.
  void ClosePath() override {
    if (!open) {
      ++bareCloses;
      return;
    }
    Put({5});
    open = false;
  }
  void End() override {}

  uint32_t hash = 0x811C9DC5u;
  int discontinuities = 0;
  int unexpected = 0;
  int bareCloses = 0;

 private:
  void Put(std::initializer_list<int32_t> values) {
    for (int32_t v : values) {
      const uint32_t u = static_cast<uint32_t>(v);
      for (int b = 0; b < 4; ++b) {
        hash ^= (u >> (8 * b)) & 0xFF;
        hash *= 0x01000193u;
      }
    }
  }
  IPOINT current;
  bool open = false;
};

int PointCount(const CONTOUR& c) {
  int n = 0;
  for (int i = 0; i < c.Count(); ++i) n += c.GetNode(i)->PointCount();
  return n;
}

class OutlineFonts : public ::testing::TestWithParam<Font> {};

TEST_P(OutlineFonts, PointCountsAndWalksMatchFontTools) {
  const Font& font = GetParam();
  std::string path;
  KIP_REQUIRE_FONT(path, font.file);
  FreeTypeFace loader(path);
  ASSERT_TRUE(loader.ok()) << path;
  const std::vector<Expected> expected = ReadFixture(font.stem);
  ASSERT_EQ(static_cast<int>(expected.size()), loader.GlyphCount());
  int mismatches = 0;
  int curves = 0;
  int quadratics = 0;
  for (int gid = 0; gid < loader.GlyphCount(); ++gid) {
    CONTOUR c(1);
    ASSERT_TRUE(loader.LoadContour(gid, &c)) << gid;
    ASSERT_EQ(c.Error(), kContourSound) << gid;
    curves += c.HasCurves();
    quadratics += c.HasQuadraticPoints();
    WalkHash walk;
    c.Iterate(&walk, 0);
    EXPECT_EQ(walk.discontinuities, 0) << gid;
    EXPECT_EQ(walk.unexpected, 0) << gid;
    EXPECT_EQ(walk.bareCloses, c.Count() == 0 ? 1 : 0) << gid;
    if (PointCount(c) != expected[gid].points || walk.hash != expected[gid].hash) {
      if (++mismatches <= 5) {
        ADD_FAILURE() << font.stem << " glyph " << gid << ": points " << PointCount(c) << " (fontTools "
                      << expected[gid].points << "), walk hash " << std::hex << walk.hash << " (fontTools "
                      << expected[gid].hash << ")";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The fonts are what they are meant to be: cubic or quadratic.
  EXPECT_EQ(curves > 0, font.cubic);
  EXPECT_EQ(quadratics > 0, !font.cubic);
}

TEST_P(OutlineFonts, StreamRoundTripAndReversal) {
  const Font& font = GetParam();
  std::string path;
  KIP_REQUIRE_FONT(path, font.file);
  FreeTypeFace loader(path);
  ASSERT_TRUE(loader.ok()) << path;
  for (int gid = 0; gid < loader.GlyphCount(); ++gid) {
    CONTOUR c(1);
    ASSERT_TRUE(loader.LoadContour(gid, &c));
    c.NormaliseFlags();  // what a stored contour holds
    BYTESTREAM s;
    s.Allocate(256);
    s.SetGrowable(true);
    c.SaveToStream(&s);
    ASSERT_FALSE(s.Failed());
    BYTESTREAM r;
    r.Attach(s.Data(), s.Tell());
    CONTOUR back(1);
    ASSERT_TRUE(back.LoadFromStream(&r)) << gid;
    EXPECT_TRUE(r.AtEnd());
    ASSERT_EQ(NodeBytes(back), NodeBytes(c)) << gid;
    BYTESTREAM again;
    again.Allocate(256);
    again.SetGrowable(true);
    back.SaveToStream(&again);
    ASSERT_EQ(again.Tell(), s.Tell());
    ASSERT_TRUE(std::equal(s.Data(), s.Data() + s.Tell(), again.Data())) << gid;

    // Reversing twice gives the contour back; for the cubic font node for
    // node, for quadratic runs as the same outline (the walk).
    const std::vector<uint8_t> before = NodeBytes(c);
    WalkHash original;
    c.Iterate(&original, 0);
    c.ReverseContours(nullptr);
    c.ReverseContours(nullptr);
    if (font.cubic) {
      ASSERT_EQ(NodeBytes(c), before) << gid;
    } else {
      WalkHash twice;
      c.Iterate(&twice, 0);
      ASSERT_EQ(twice.hash, original.hash) << gid;
    }
  }
}

// The bar iterator behind the render filter, at five heights through every
// glyph and one on either side of it, against the exact crossings of
// FreeType's outline:
//   - the bar crosses exactly when the outline does;
//   - where the outline's extreme crossing lies on a sloping straight
//     segment, the extents agree within one unit (the bar rounds its
//     crossing once);
//   - every extreme the bar finds lies on the polyline that the render filter
//     makes of the outline (cubics in 20 steps, quadratic pieces in 10,
//     points rounded to whole units), so within that polyline's distance of
//     FreeType's outline: 1.1 units for the cubic font, 2.5 for the large
//     quadratic pieces of the 2048-unit TrueType fonts.
TEST_P(OutlineFonts, BarExtentsAgreeWithFreeTypeCrossings) {
  const Font& font = GetParam();
  std::string path;
  KIP_REQUIRE_FONT(path, font.file);
  FreeTypeFace loader(path);
  ASSERT_TRUE(loader.ok()) << path;
  const double tolerance = font.cubic ? 1.1 : 2.5;
  int bars = 0;
  int onLines = 0;
  int withinOne = 0;
  double worstLine = 0;
  double worstDistance = 0;
  for (int gid = 0; gid < loader.GlyphCount(); ++gid) {
    CONTOUR c(1);
    ASSERT_TRUE(loader.LoadContour(gid, &c));
    std::vector<FreeTypeFace::Segment> segments;
    ASSERT_TRUE(loader.ExactSegments(gid, &segments));
    if (c.Count() == 0) continue;
    SRECT box;
    c.GetBounds(&box, 0);
    for (int k = 0; k <= 6; ++k) {
      const int y = k == 0 ? box.min.y - 1 : (k == 6 ? box.max.y + 1 : box.min.y + (box.max.y - box.min.y) * k / 6);
      BAR_ITERATOR bar(y);
      RENDER_CONTOUR_ITERATOR render(&bar);
      c.Iterate(&render, 0);
      std::vector<FreeTypeFace::Crossing> xs;
      FreeTypeFace::Crossings(segments, y, &xs);
      ASSERT_EQ(bar.Crossed(), !xs.empty()) << font.stem << " glyph " << gid << " y " << y;
      if (xs.empty()) continue;
      ++bars;
      auto byX = [](const FreeTypeFace::Crossing& a, const FreeTypeFace::Crossing& b) { return a.x < b.x; };
      const FreeTypeFace::Crossing lo = *std::min_element(xs.begin(), xs.end(), byX);
      const FreeTypeFace::Crossing hi = *std::max_element(xs.begin(), xs.end(), byX);
      for (const auto& [measured, exact] : {std::pair{bar.min, lo}, std::pair{bar.max, hi}}) {
        const double dx = std::fabs(measured - exact.x);
        withinOne += dx <= 1.0;
        if (exact.points == 2 && !exact.level) {
          ++onLines;
          worstLine = std::max(worstLine, dx);
          EXPECT_LE(dx, 1.0) << font.stem << " glyph " << gid << " y " << y << ": bar " << measured << ", FreeType "
                             << exact.x;
        }
        const double d = FreeTypeFace::Distance(segments, measured, y);
        worstDistance = std::max(worstDistance, d);
        EXPECT_LE(d, tolerance) << font.stem << " glyph " << gid << " y " << y << ": bar " << measured << ", FreeType "
                                << exact.x;
      }
    }
  }
  std::printf(
      "[ bar      ] %s: %d bars, %.1f%% of extremes within one unit of FreeType's; %d on sloping lines "
      "(worst %.2f); every extreme within %.2f of the outline\n",
      font.stem, bars, 50.0 * withinOne / std::max(bars, 1), onLines, worstLine, worstDistance);
  EXPECT_GT(onLines, 500);
}

INSTANTIATE_TEST_SUITE_P(Fonts, OutlineFonts, ::testing::ValuesIn(kFonts),
                         [](const ::testing::TestParamInfo<Font>& info) { return std::string(info.param.stem); });

}  // namespace
}  // namespace eng
