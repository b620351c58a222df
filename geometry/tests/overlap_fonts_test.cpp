// Overlap removal and direction correction on real fonts, beside FreeType's
// rasters, FontForge and fontTools (each oracle run once per font).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "font_outlines.h"
#include "kip/geometry/engine/overlap.h"
#include "kip/testing/oracle_cache.h"
#include "overlap_util.h"
#include "raster_util.h"

namespace kip::geomtest {
namespace {

struct FontCase {
  const char* name;
  const char* file;
  bool cff;  // outer contours counter-clockwise: Correct direction flips every contour
  bool fontforgeAreas;  // composites' areas compared with FontForge's removeOverlap
  bool composites;  // the composites that are not among every fifth glyph, alone
};

class OverlapFonts : public ::testing::TestWithParam<FontCase> {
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

// Runs an oracle script over the font once per build folder (cached);
// answers its output, or an empty string after a test failure.
std::string CachedOracle(const std::string& script, const std::string& args, const std::string& file) {
  std::string out, error;
  if (!::kip::testing::CachedOracleRun(std::string(::kip::testing::Python()) + " " + script + " '" + file + "' " + args,
                                       {script, file}, &out, &error)) {
    ADD_FAILURE() << error;
    return {};
  }
  return out;
}

// The on-curve points of every contour of a path.
std::vector<GeomPoint> Anchors(GeomPath* p) {
  std::vector<GeomPoint> out;
  for (GeomContour* c = p->contours; c; c = c->next) {
    for (GeomSegment* s = c->first; s; s = s->next) out.push_back(s->end);
  }
  return out;
}

// True when every point of a lies within d (each coordinate) of a point of b.
bool AnchorsNear(const std::vector<GeomPoint>& a, const std::vector<GeomPoint>& b, double d) {
  for (const GeomPoint& p : a) {
    bool found = false;
    for (const GeomPoint& q : b) found = found || (std::fabs(p.x - q.x) <= d && std::fabs(p.y - q.y) <= d);
    if (!found) return false;
  }
  return true;
}

// No closed contour of the path crosses itself or another, or passes a
// point twice (where Remove Overlap parts it); touching others and nesting
// allowed.
bool WithoutOverlap(GeomPath* p) {
  for (GeomContour* c = p->contours; c; c = c->next) {
    if (!GeomContourIsSimple(c)) return false;
    std::vector<std::pair<double, double>> ends;
    for (GeomSegment* s = c->first->next; s; s = s->next) ends.emplace_back(s->end.x, s->end.y);
    std::sort(ends.begin(), ends.end());
    if (std::adjacent_find(ends.begin(), ends.end()) != ends.end()) return false;
    for (GeomContour* d = c->next; d; d = d->next) {
      const int rel = GeomContourRelationWithCrossings(c, d);
      if (rel != GEOM_REL_APART && rel != GEOM_REL_A_IN_B && rel != GEOM_REL_B_IN_A) return false;
    }
  }
  return true;
}

// Every fifth glyph of the font, and (a case of its own) every other
// composite, decomposed:
// - Remove Overlap keeps the contours and area of glyphs without overlap,
//   their anchors within 0.02 unit; FreeType's non-zero rasters of input and
//   output at 256 ppem agree but for edge pixels; no output contours cross;
//   composites' areas within 0.5 % of FontForge's removeOverlap.
// - The glyph over itself shifted 10 units: the same raster check, no
//   crossing contours.
// - Contours reversed at random, then corrected: the font's directions (every
//   one flipped in a CFF font), FontForge's correctDirection, and depths as
//   fontTools' PointInsidePen containment.
TEST_P(OverlapFonts, RemoveOverlapAndCorrectDirection) {
  const FontCase fc = GetParam();
  std::string file;
  KIP_REQUIRE_FONT(file, fc.file);
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const FontOutlines font = LoadFontOutlines(file, {});
  ASSERT_TRUE(font.ok);
  const int count = static_cast<int>(font.glyphs.size());

  // FontForge's directions and fontTools' depths of every fifth glyph.
  std::map<int, std::pair<std::vector<int>, std::vector<int>>> oracle;
  {
    std::istringstream in(CachedOracle(KIP_GEOMETRY_ORACLES "/directions.py", "5", file));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string tag, n;
      int gid = 0;
      l >> tag >> gid >> n;
      if (tag != "D" || n == "-") continue;
      auto& [dirs, depths] = oracle[gid];
      dirs.resize(std::stoi(n));
      depths.resize(dirs.size());
      for (int& d : dirs) l >> d;
      for (int& d : depths) l >> d;
    }
    ASSERT_GT(oracle.size(), 100u);
  }
  // FontForge's areas after removeOverlap of every composite.
  std::map<int, double> ffArea;
  if (fc.fontforgeAreas) {
    std::istringstream in(CachedOracle(KIP_OVERLAP_PEER_SCRIPT, "composites", file));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string tag;
      int gid = 0, n = 0;
      double area = 0;
      if (l >> tag >> gid >> n >> area && tag == "G") ffArea[gid] = std::fabs(area);
    }
    ASSERT_GT(ffArea.size(), 100u);
  }

  int checked = 0, plain = 0, kept = 0, composites = 0, shiftedChecked = 0, withoutOverlap = 0, anchorsKept = 0;
  int directionsChecked = 0, directionsSame = 0, ffChecked = 0, ffSame = 0, depthsChecked = 0, depthsSame = 0;
  int rastersChecked = 0, ffAreasChecked = 0, ffAreasNear = 0;
  std::vector<std::string> differ, rasters, depthDiffers, areaDiffers, ffDiffers;
  std::mt19937 rng(71);
  for (int g = 0; g < count; ++g) {
    const FontGlyph& glyph = font.glyphs[g];
    if (glyph.empty() || (fc.composites ? g % 5 == 0 || !font.composite[g] : g % 5 != 0)) continue;
    const CaughtFailure f = CatchFailure([&] {
      GeomPath* p = NewGeomPath();
      AddGlyph(p, glyph, 0);
      if (p->contourCount == 0) return;
      const double area = std::fabs(FilledArea(p));  // a CFF font's outer contours run counter-clockwise
      GeomPath* r = GeomPathRemoveOverlap(p, 0);
      ASSERT_NE(r, nullptr) << g;
      ++checked;
      composites += font.composite[g];
      const double got = FilledArea(r);
      // Composites often overlap their parts: they are held to the rasters
      // and FontForge's areas.
      if (font.composite[g]) {
      } else if (++plain, r->contourCount == p->contourCount && std::fabs(got - area) <= 0.005 * area) {
        ++kept;
      } else if (differ.size() < 20) {
        differ.push_back(std::to_string(g) + ": " + std::to_string(p->contourCount) + " -> " +
                         std::to_string(r->contourCount) + " contours, area " + std::to_string(area) + " -> " +
                         std::to_string(got));
      }
      for (GeomContour* c = r->contours; c; c = c->next) EXPECT_TRUE(ContourClosed(c)) << g;
      auto raster = [&](GeomPath* in, GeomPath* out, const char* what) {
        const RasterDiff d = CompareNonZero(in, out, font.unitsPerEm);
        ++rastersChecked;
        if (d.interior != 0 && rasters.size() < 20) {
          rasters.push_back(std::string(what) + " " + std::to_string(g) + ": " + std::to_string(d.interior) +
                            " pixels, coverage " + std::to_string(d.coverA) + " -> " + std::to_string(d.coverB));
        }
      };
      raster(p, r, "glyph");
      if (font.composite[g]) {
        if (g % 5 == 0) {
          for (GeomContour* c = r->contours; c; c = c->next) {
            for (GeomContour* d = c->next; d; d = d->next) EXPECT_FALSE(ContoursCross(c, d)) << g;
          }
        }
        if (auto it = ffArea.find(g); it != ffArea.end()) {
          ++ffAreasChecked;
          if (std::fabs(got - it->second) <= 0.005 * it->second + 1) {
            ++ffAreasNear;
          } else if (areaDiffers.size() < 20) {
            areaDiffers.push_back(std::to_string(g) + ": " + std::to_string(got) + " FontForge " +
                                  std::to_string(it->second));
          }
        }
      }
      // Without overlap: the same contours, anchors within 0.02 unit.
      const bool noOverlap = WithoutOverlap(p);
      if (noOverlap) {
        ++withoutOverlap;
        const std::vector<GeomPoint> a = Anchors(p), b = Anchors(r);
        if (r->contourCount == p->contourCount && AnchorsNear(a, b, 0.02) && AnchorsNear(b, a, 0.02)) {
          ++anchorsKept;
        } else if (differ.size() < 20) {
          differ.push_back(std::to_string(g) + ": anchors moved");
        }
      }
      // Over itself shifted 10 units.
      if (g % 20 == 0) {
        GeomPath* s = NewGeomPath();
        AddGlyph(s, glyph, 0);
        AddGlyph(s, glyph, 10);
        GeomPath* u = GeomPathRemoveOverlap(s, 0);
        ++shiftedChecked;
        ASSERT_NE(u, nullptr) << g;
        raster(s, u, "shifted");
        for (GeomContour* c = u->contours; c; c = c->next) {
          for (GeomContour* d = c->next; d; d = d->next) EXPECT_FALSE(ContoursCross(c, d)) << g;
        }
      }
      // Reversed at random, then corrected.
      if (g % 5 != 0) {
        FreeAllGeomPaths();
        return;
      }
      std::vector<int> want;
      for (int i = 0; i < p->contourCount; ++i) want.push_back(GeomContourDirection(GeomPathContourAt(p, i)));
      for (int i = 0; i < p->contourCount; ++i) {
        if (rng() & 1) GeomContourReverse(GeomPathContourAt(p, i));
      }
      GeomPathCorrectDirection(p);
      const auto it = oracle.find(g);
      const bool matches = it != oracle.end() && it->second.first.size() == static_cast<size_t>(p->contourCount) &&
                           p->contourCount == static_cast<int>(glyph.size());
      std::string depthLine;
      for (int i = 0; i < p->contourCount; ++i) {
        const int dir = GeomContourDirection(GeomPathContourAt(p, i));
        if (want[i] != 1) {
          ++directionsChecked;
          if (dir == (fc.cff ? 2 - want[i] : want[i])) ++directionsSame;
        }
        if (!matches) continue;
        ++ffChecked;
        if (dir == it->second.first[i]) {
          ++ffSame;
        } else if (ffDiffers.size() < 30) {
          ffDiffers.push_back(std::to_string(g) + " contour " + std::to_string(i) + (noOverlap ? "" : " (crossing)"));
        }
        int16_t depth = 0;
        GeomPathContourNesting(p, static_cast<int16_t>(i), depth);
        ++depthsChecked;
        if (depth == it->second.second[i]) {
          ++depthsSame;
        } else {
          depthLine += " contour " + std::to_string(i) + " depth " + std::to_string(depth) + " containment " +
                       std::to_string(it->second.second[i]);
        }
      }
      if (!depthLine.empty() && depthDiffers.size() < 20) depthDiffers.push_back(std::to_string(g) + ":" + depthLine);
      FreeAllGeomPaths();
    });
    ASSERT_FALSE(f.failed) << "glyph " << g << " failure " << f.code;
  }
  for (const std::string& d : differ) std::printf("  differs: %s\n", d.c_str());
  for (const std::string& d : rasters) std::printf("  raster differs: %s\n", d.c_str());
  for (const std::string& d : areaDiffers) std::printf("  area differs: %s\n", d.c_str());
  for (const std::string& d : ffDiffers) std::printf("  FontForge's direction differs: %s\n", d.c_str());
  for (const std::string& d : depthDiffers) std::printf("  depth differs from containment: %s\n", d.c_str());
  std::printf("%s: %d glyphs (%d composites), %d of %d others kept their contours and area, %d of %d without overlap kept "
              "their anchors, %d rasters (%zu differ), %d of %d composites' areas as FontForge's, %d shifted "
              "unions, %d of %d directions as the font's, %d of %d as FontForge's, %d of %d depths as "
              "containment\n",
              fc.file, checked, composites, kept, plain, anchorsKept, withoutOverlap, rastersChecked, rasters.size(),
              ffAreasNear, ffAreasChecked, shiftedChecked, directionsSame, directionsChecked, ffSame, ffChecked,
              depthsSame, depthsChecked);
  EXPECT_GE(kept, plain * 98 / 100);
  EXPECT_EQ(anchorsKept, withoutOverlap);
  EXPECT_TRUE(rasters.empty());
  EXPECT_GE(ffAreasNear, ffAreasChecked * 99 / 100);
  EXPECT_GE(directionsSame, directionsChecked * 995 / 1000);
  EXPECT_GE(ffSame, ffChecked * 99 / 100);
  // PointInsidePen at a contour's first point counts a contour it touches
  // there as containing it; the differences are printed above.
  EXPECT_GE(depthsSame, depthsChecked * 98 / 100);
  if (!fc.composites) EXPECT_GT(ffChecked, checked / 2);
}

INSTANTIATE_TEST_SUITE_P(Fonts, OverlapFonts,
                         ::testing::Values(FontCase{"DejaVuSans", "DejaVuSans.ttf", false, true, false},
                                           FontCase{"DejaVuSansComposites", "DejaVuSans.ttf", false, true, true},
                                           FontCase{"LiberationSans", "LiberationSans-Regular.ttf", false, false, false},
                                           FontCase{"NimbusSans", "NimbusSans-Regular.otf", true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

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

// The shade glyphs U+2591-U+2593 of DejaVu Sans, squares touching at their
// corners, keep FreeType's coverage through Remove Overlap.
TEST(OverlapFontsShades, CornerTouchingSquaresKeepTheirCoverage) {
  std::string file;
  KIP_REQUIRE_FONT(file, "DejaVuSans.ttf");
  const FontOutlines font = LoadFontOutlines(file, {0x2591, 0x2592, 0x2593});
  ASSERT_TRUE(font.ok);
  for (uint32_t gid : font.charToGlyph) {
    ASSERT_NE(gid, 0u);
    const CaughtFailure f = CatchFailure([&] {
      GeomPath* p = NewGeomPath();
      AddGlyph(p, font.glyphs[gid], 0);
      GeomPath* r = GeomPathRemoveOverlap(p, 0);
      ASSERT_NE(r, nullptr);
      const RasterDiff d = CompareNonZero(p, r, font.unitsPerEm);
      EXPECT_EQ(d.interior, 0) << gid;
      EXPECT_NEAR(d.coverB, d.coverA, 0.001 * d.coverA) << gid;
      EXPECT_NEAR(FilledArea(r), FilledArea(p), 0.001 * FilledArea(p)) << gid;
      FreeAllGeomPaths();
    });
    ASSERT_FALSE(f.failed) << f.code;
  }
}

}  // namespace
}  // namespace kip::geomtest

namespace kip::geomtest {
namespace {

// FontForge's Remove Overlap on glyph pairs of DejaVu Sans Bold: the same
// area within 0.5 %, FreeType's rasters of input and output alike but for
// edge pixels, no output contours crossing.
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
      EXPECT_EQ(CompareNonZero(p, r, font.unitsPerEm).interior, 0) << pairs[i].na << pairs[i].nb;
      for (GeomContour* c = r->contours; c; c = c->next) {
        for (GeomContour* d = c->next; d; d = d->next) EXPECT_FALSE(ContoursCross(c, d)) << pairs[i].na;
      }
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
