// Overlap removal and direction correction on every glyph of real fonts:
// glyphs without overlap keep their contours and area, each glyph over
// itself shifted covers at least the glyph, and contours reversed at random
// come back to the font's own directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "font_outlines.h"
#include "kip/geometry/engine/overlap.h"
#include "overlap_util.h"

namespace kip::geomtest {
namespace {

class OverlapFonts : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { FreeAllGeomPaths(); }
};

void AddGlyph(GeomPath* path, const FontGlyph& glyph, double dx) {
  for (const FontContour& c : glyph) {
    if (c.cubics.empty()) continue;
    GeomPathMoveTo(path, c.start.x + dx, c.start.y);
    for (const GeomCubic& k : c.cubics) {
      GeomPathCurveTo(path, k.p1.x + dx, k.p1.y, k.p2.x + dx, k.p2.y, k.p3.x + dx, k.p3.y);
    }
    GeomPathClose(path);
  }
}

// Two glyphs for an oracle, by character and by name; the second is shifted
// right by dx.
struct GlyphPair {
  uint32_t a, b;
  const char* na;
  const char* nb;
  double dx;
};

// The font's outlines for the pairs' characters (two per pair, in order) and
// what the oracle script prints for their "nameA nameB dx" lines.
struct PairRun {
  FontOutlines font;
  std::istringstream lines;
};

// Fills *run; a fatal failure when the font or the oracle fails.
void RunPairs(const std::string& file, std::span<const GlyphPair> pairs, const char* script, PairRun* run) {
  std::vector<uint32_t> chars;
  std::string requests;
  for (const GlyphPair& p : pairs) {
    chars.push_back(p.a);
    chars.push_back(p.b);
    requests += std::string(p.na) + " " + p.nb + " " + std::to_string(p.dx) + "\n";
  }
  run->font = LoadFontOutlines(file, chars);
  ASSERT_TRUE(run->font.ok);
  bool ok = false;
  const std::string out = RunOracle(script, file, requests, &ok);
  ASSERT_TRUE(ok) << out;
  run->lines.str(out);
}

TEST_P(OverlapFonts, RemoveOverlapAndCorrectDirection) {
  std::string file;
  KIP_REQUIRE_FONT(file, GetParam());
  const FontOutlines font = LoadFontOutlines(file, {});
  ASSERT_TRUE(font.ok);
  const int count = static_cast<int>(font.glyphs.size());
  // Every fifth glyph keeps the test short under the sanitizers.
  int checked = 0, kept = 0, shiftedChecked = 0, directionsChecked = 0, directionsSame = 0;
  std::vector<std::string> differ;
  std::mt19937 rng(71);
  for (int g = 0; g < count; g += 5) {
    const FontGlyph& glyph = font.glyphs[g];
    if (glyph.empty()) continue;
    const CaughtFailure f = CatchFailure([&] {
      GeomPath* p = NewGeomPath();
      AddGlyph(p, glyph, 0);
      if (p->contourCount == 0) return;
      const double area = FilledArea(p);
      GeomPath* r = GeomPathRemoveOverlap(p, 0);
      ++checked;
      const double got = FilledArea(r);
      if (r && r->contourCount == p->contourCount && std::fabs(got - area) <= 0.005 * std::fabs(area)) {
        ++kept;
      } else if (differ.size() < 20) {
        differ.push_back(std::to_string(g) + ": " + std::to_string(p->contourCount) + " -> " +
                         std::to_string(r ? r->contourCount : -1) + " contours, area " +
                         std::to_string(area) + " -> " + std::to_string(got));
      }
      if (r) {
        for (GeomContour* c = r->contours; c; c = c->next) {
          EXPECT_TRUE(ContourClosed(c)) << g;
        }
      }
      // Over itself shifted 10 units: no crossing, and at least the glyph.
      if (g % 20 == 0) {
        GeomPath* s = NewGeomPath();
        AddGlyph(s, glyph, 0);
        AddGlyph(s, glyph, 10);
        GeomPath* u = GeomPathRemoveOverlap(s, 0);
        ++shiftedChecked;
        ASSERT_NE(u, nullptr) << g;
        // Between the glyph's own resolved area and twice it.
        EXPECT_GE(FilledArea(u), got * 0.995) << g;
        EXPECT_LE(FilledArea(u), 2 * got * 1.005) << g;
        for (GeomContour* c = u->contours; c; c = c->next) {
          for (GeomContour* d = c->next; d; d = d->next) EXPECT_FALSE(ContoursCross(c, d)) << g;
        }
      }
      // Reversed at random, then corrected: the font's directions again.
      std::vector<int> want;
      for (int i = 0; i < p->contourCount; ++i) want.push_back(GeomContourDirection(GeomPathContourAt(p, i)));
      for (int i = 0; i < p->contourCount; ++i) {
        if (rng() & 1) GeomContourReverse(GeomPathContourAt(p, i));
      }
      GeomPathCorrectDirection(p);
      for (int i = 0; i < p->contourCount; ++i) {
        if (want[i] == 1) continue;
        ++directionsChecked;
        if (GeomContourDirection(GeomPathContourAt(p, i)) == want[i]) ++directionsSame;
      }
      FreeAllGeomPaths();
    });
    ASSERT_FALSE(f.failed) << "glyph " << g << " failure " << f.code;
  }
  for (const std::string& d : differ) std::printf("  differs: %s\n", d.c_str());
  std::printf("%s: %d glyphs, %d kept their contours and area, %d shifted unions, "
              "%d of %d directions as the font's\n",
              GetParam(), checked, kept, shiftedChecked, directionsSame, directionsChecked);
  EXPECT_GE(kept, checked * 98 / 100);
  EXPECT_GE(directionsSame, directionsChecked * 995 / 1000);
}

INSTANTIATE_TEST_SUITE_P(Fonts, OverlapFonts,
                         ::testing::Values("DejaVuSans.ttf", "LiberationSans-Regular.ttf"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('-') == std::string::npos ? n.find('.')
                                                                                  : n.find('-'));
                         });

}  // namespace
}  // namespace kip::geomtest

namespace kip::geomtest {
namespace {

// FontForge's Remove Overlap on glyph pairs of DejaVu Sans Bold: the same
// area within 0.5 %.
TEST(OverlapFontForge, GlyphPairsAgreeInArea) {
  std::string file;
  KIP_REQUIRE_FONT(file, "DejaVuSans-Bold.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const GlyphPair pairs[] = {{'O', 'X', "O", "X", 0},          {'A', 'A', "A", "A", 10},
                             {'B', 'B', "B", "B", 10},         {'g', 'g', "g", "g", 10},
                             {'8', '8', "eight", "eight", 10}, {'@', 'o', "at", "o", 30},
                             {'Q', 'W', "Q", "W", 0}};
  PairRun run;
  ASSERT_NO_FATAL_FAILURE(RunPairs(file, pairs, "remove_overlap.py", &run));
  const FontOutlines& font = run.font;
  for (size_t i = 0; i < std::size(pairs); ++i) {
    std::string tag;
    double want = 0;
    run.lines >> tag >> want;
    ASSERT_EQ(tag, "A");
    const CaughtFailure f = CatchFailure([&] {
      GeomPath* p = NewGeomPath();
      AddGlyph(p, font.glyphs[font.charToGlyph[2 * i]], 0);
      AddGlyph(p, font.glyphs[font.charToGlyph[2 * i + 1]], pairs[i].dx);
      GeomPath* r = GeomPathRemoveOverlap(p, 0);
      ASSERT_NE(r, nullptr);
      // FontForge's outer contours run clockwise: negative AreaPen areas.
      EXPECT_NEAR(FilledArea(r), std::fabs(want), 0.005 * std::fabs(want)) << pairs[i].na << pairs[i].nb;
      FreeAllGeomPaths();
    });
    ASSERT_FALSE(f.failed) << f.code;
  }
}

}  // namespace
}  // namespace kip::geomtest

namespace kip::geomtest {
namespace {

// Union, intersection, exclusive-or and difference of glyph pairs of DejaVu
// Sans Bold: booleanOperations' areas within 0.5 %.
TEST(OverlapBooleans, GlyphPairsAgreeWithBooleanOperations) {
  std::string file;
  KIP_REQUIRE_FONT(file, "DejaVuSans-Bold.ttf");
  KIP_REQUIRE_PYTHON_MODULE("booleanOperations");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const GlyphPair pairs[] = {{'O', 'X', "O", "X", 0},
                             {'A', 'V', "A", "V", 300},
                             {'o', 'e', "o", "e", 200},
                             {'B', '8', "B", "eight", 100}};
  PairRun run;
  ASSERT_NO_FATAL_FAILURE(RunPairs(file, pairs, "booleans.py", &run));
  const FontOutlines& font = run.font;
  for (size_t i = 0; i < std::size(pairs); ++i) {
    std::string tag;
    double want[4] = {};
    run.lines >> tag >> want[0] >> want[1] >> want[2] >> want[3];
    ASSERT_EQ(tag, "B");
    const CaughtFailure f = CatchFailure([&] {
      GeomPath* a = NewGeomPath();
      AddGlyph(a, font.glyphs[font.charToGlyph[2 * i]], 0);
      GeomPath* b = NewGeomPath();
      AddGlyph(b, font.glyphs[font.charToGlyph[2 * i + 1]], pairs[i].dx);
      GeomPath* got[4] = {GeomPathUnion(a, b, 0), GeomPathIntersect(a, b, 0),
                          GeomPathExclusiveOr(a, b, 0), GeomPathSubtract(a, b, 0)};
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(FilledArea(got[k]), want[k], 0.005 * want[k] + 1) << pairs[i].na << pairs[i].nb << " op " << k;
      }
      FreeAllGeomPaths();
    });
    ASSERT_FALSE(f.failed) << f.code;
  }
}

}  // namespace
}  // namespace kip::geomtest
