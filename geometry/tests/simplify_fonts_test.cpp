// Clean-up on real glyphs: every 8th glyph of Nimbus Sans (cubic) and every
// 16th of DejaVu Sans (quadratics raised exactly), read with FreeType, with
// extrema alone and at the command's levels: the result stays within 1.5
// times the level's tolerance of the source and never has more segments.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "font_outlines.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/fitting/simplify.h"
#include "kip/testing/oracles.h"
#include "simplify_util.h"

namespace kip {
namespace {

using geomtest::FontOutlines;
using geomtest::LoadFontOutlines;
using geomtest::OutlineDistance;
using geomtest::SegmentCount;

struct FontCase {
  const char* file;
  int step;
};

class SimplifyFonts : public ::testing::TestWithParam<FontCase> {};

TEST_P(SimplifyFonts, ResultsStayWithinToleranceWithFewerSegments) {
  std::string file;
  KIP_REQUIRE_FONT(file, GetParam().file);
  const FontOutlines font = LoadFontOutlines(file, {});
  ASSERT_TRUE(font.ok);
  // The command's tolerances for an em of 1000 units: em/1000 .. em/200.
  const double em = font.unitsPerEm;
  const double levels[4] = {em / 1000, em / 500, em / 300, em / 200};
  int64_t before[6] = {}, after[6] = {};
  int glyphs = 0;
  for (size_t g = 0; g < font.glyphs.size(); g += GetParam().step) {
    if (font.glyphs[g].empty()) continue;
    GeomScope scope;
    geomtest::BuiltGlyph built = geomtest::BuildGlyph(font.glyphs[g]);
    GeomPath* src = built.path;
    if (!src->contours) continue;
    ++glyphs;
    // Extrema alone: the outline keeps its shape.
    GeomPath* withExtrema = GeomPathCopy(src);
    GeomPathInsertExtrema(withExtrema, true, true);
    EXPECT_LT(OutlineDistance(src, withExtrema), 0.01) << "glyph " << g;
    before[0] += SegmentCount(src);
    after[0] += SegmentCount(withExtrema);
    for (int level = 0; level < 5; ++level) {
      GeomPath* work = GeomPathCopy(src);
      GeomPath* out = level < 4 ? GeomPathSimplify(work, levels[level], 20, 16, true, true)
                                : GeomPathSimplifyAuto(work, true, true, false);
      // Compared with the prepared source (split at extrema, controls snapped).
      double tol = level < 4 ? levels[level] : 0;
      if (level == 4) {
        for (GeomContour* c = work->contours; c; c = c->next) {
          tol = std::max(tol, std::max(0.01 * GeomRectDiagonal(c->bounds), 0.01));
        }
      }
      const double d = OutlineDistance(work, out);
      EXPECT_LE(d, tol * 1.5 + 0.01) << "glyph " << g << " level " << level + 1;
      EXPECT_LE(SegmentCount(out), SegmentCount(work)) << "glyph " << g << " level " << level + 1;
      EXPECT_EQ(out->contourCount, work->contourCount) << "glyph " << g << " level " << level + 1;
      before[level + 1] += SegmentCount(work);
      after[level + 1] += SegmentCount(out);
    }
  }
  EXPECT_GT(glyphs, 20);
  std::printf("%s, %d glyphs: extrema %+.1f %%", GetParam().file, glyphs,
              100.0 * (after[0] - before[0]) / std::max<int64_t>(before[0], 1));
  for (int level = 1; level <= 5; ++level) {
    std::printf(", level %d %.1f %%", level,
                100.0 * (after[level] - before[level]) / std::max<int64_t>(before[level], 1));
    EXPECT_LT(after[level], before[level]) << "level " << level;
  }
  std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Fonts, SimplifyFonts,
                         ::testing::Values(FontCase{"NimbusSans-Regular.otf", 8},
                                           FontCase{"DejaVuSans.ttf", 16}),
                         [](const auto& info) {
                           return std::string(info.param.file).substr(0, 6);
                         });

// Merging: every curve of some DejaVu Sans glyphs cut into exact pieces at
// random parameters merges back at 0.001 to no more segments than the
// source had, on the source, and keeps every contour.
TEST(SimplifyFonts, CutCurvesMergeBack) {
  std::string file;
  KIP_REQUIRE_FONT(file, "DejaVuSans.ttf");
  const FontOutlines font = LoadFontOutlines(file, {});
  ASSERT_TRUE(font.ok);
  uint32_t seed = 12345;
  auto rnd = [&] {
    seed = seed * 1103515245u + 12345u;
    return 0.2 + 0.6 * ((seed >> 8) & 0xffff) / 65535.0;
  };
  int64_t cut = 0, merged = 0, source = 0;
  for (size_t g = 36; g < font.glyphs.size() && g < 36 + 60 * 7; g += 7) {
    GeomScope scope;
    GeomPath* path = NewGeomPath();
    for (const geomtest::FontContour& c : font.glyphs[g]) {
      GeomPathMoveTo(path, c.start.x, c.start.y);
      for (const GeomCubic& q : c.cubics) {
        ++source;
        if (q.p1 == q.p3 && q.p2 == q.p3) {
          GeomPathLineTo(path, q.p3.x, q.p3.y);
          continue;
        }
        GeomCubic a, b;
        GeomCubicSplitExact(rnd(), q, a, b);
        GeomPathCurveTo(path, a.p1.x, a.p1.y, a.p2.x, a.p2.y, a.p3.x, a.p3.y);
        GeomPathCurveTo(path, b.p1.x, b.p1.y, b.p2.x, b.p2.y, b.p3.x, b.p3.y);
      }
      GeomPathClose(path);
    }
    GeomPath* copy = GeomPathCopy(path);
    cut += SegmentCount(path);
    GeomPathMergeSegments(path, GEOM_EPS, false);
    merged += SegmentCount(path);
    // OutlineDistance measures against outlines flattened within 0.01.
    EXPECT_LE(OutlineDistance(copy, path), 0.01 + GEOM_EPS) << "glyph " << g;
    EXPECT_EQ(path->contourCount, copy->contourCount);
  }
  std::printf("merging: %lld source segments, %lld cut, %lld merged\n",
              static_cast<long long>(source), static_cast<long long>(cut),
              static_cast<long long>(merged));
  EXPECT_LE(merged, source);
}

}  // namespace
}  // namespace kip
