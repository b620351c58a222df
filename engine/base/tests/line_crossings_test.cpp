// Crossings of segments with a straight line, the intersecting iterator over
// real glyphs, the break-recording builder behind the extremes iterator, and
// the split of cubics at their inflections.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kip/engine/break_iterator.h"
#include "kip/engine/contour.h"
#include "kip/engine/extremes_iterator.h"
#include "kip/engine/inflections.h"
#include "kip/engine/simple_iterator.h"
#include "kip/testing/oracles.h"
#include "support/call_log_iterator.h"
#include "support/contour_builder.h"
#include "support/freetype_face.h"
#include "support/freetype_face.h"
#include "support/outline_raster.h"
#include "support/recorded_outline.h"

namespace eng {
namespace {

using testsupport::CallLog;
using Calls = std::vector<std::string>;

std::vector<std::pair<double, double>> Pieces(const CURVE& c, const VECTOR& line, int* found) {
  std::vector<std::pair<double, double>> v;
  *found = c.SplitAtLine([](void* ctx, double a, double b) {
    static_cast<std::vector<std::pair<double, double>>*>(ctx)->emplace_back(a, b);
  }, &v, &line, 40);
  return v;
}

TEST(VECTOR, IntersectFindsCrossingsOfSegments) {
  struct Case {
    VECTOR a, b;
    int result;
    DPOINT at;
    double t;
  };
  const std::vector<Case> cases = {
      {{{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}, 1, {5, 5}, 0.5},
      {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, 1, {10, 0}, 1.0},  // meeting at an end
      {{{0, 0}, {10, 0}}, {{5, 0}, {15, 0}}, 0, {}, 0},           // collinear overlap
      {{{0, 0}, {10, 0}}, {{11, -5}, {11, 5}}, 0, {}, 0},         // boxes apart
      {{{0, 0}, {10, 10}}, {{0, 10}, {4, 6}}, 0, {}, 0},          // lines cross beyond b
  };
  for (const Case& c : cases) {
    DPOINT at;
    double t = -1;
    ASSERT_EQ(c.a.Intersect(&c.b, &at, &t), c.result);
    if (c.result) {
      EXPECT_EQ(at, c.at);
      EXPECT_EQ(t, c.t);
    }
  }
  double s = 0, u = 0;
  const VECTOR a({0, 0}, {10, 10}), b({0, 10}, {4, 6});
  EXPECT_EQ(a.IntersectParameters(&b, &s, &u), 0);
  EXPECT_DOUBLE_EQ(s, 0.5);  // stored although the crossing lies beyond b
  EXPECT_DOUBLE_EQ(u, 1.25);
}

TEST(VECTOR, IntersectAgreesWithExactArithmeticOnLongSegments) {
  // Coordinates up to 32,767: 32-bit cross products would overflow.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(-32767, 32767);
  int crossings = 0;
  for (int i = 0; i < 20000; ++i) {
    const VECTOR a({coord(rng), coord(rng)}, {coord(rng), coord(rng)});
    const VECTOR b({coord(rng), coord(rng)}, {coord(rng), coord(rng)});
    // Exact: s = num / den with 128-bit integers.
    __extension__ using Wide = __int128;
    const Wide dx = Wide{a.p1.x} - a.p0.x, dy = Wide{a.p1.y} - a.p0.y;
    const Wide ex = Wide{b.p1.x} - b.p0.x, ey = Wide{b.p1.y} - b.p0.y;
    const Wide wx = Wide{b.p0.x} - a.p0.x, wy = Wide{b.p0.y} - a.p0.y;
    Wide den = dx * ey - dy * ex, sn = wx * ey - wy * ex, un = wx * dy - wy * dx;
    if (den < 0) den = -den, sn = -sn, un = -un;
    const bool exact = den != 0 && sn >= 0 && sn <= den && un >= 0 && un <= den;
    DPOINT at;
    double t = 0;
    ASSERT_EQ(a.Intersect(&b, &at, &t) == 1, exact) << i;
    if (!exact) continue;
    ++crossings;
    EXPECT_NEAR(t, static_cast<double>(sn) / static_cast<double>(den), 1e-12);
  }
  EXPECT_GT(crossings, 2000);
}

TEST(CURVE, SplitAtLineCoversTheCurveAndCutsAtTheLine) {
  const CURVE arch({0, 0}, {0, 1000}, {1000, 1000}, {1000, 0});
  int found = 0;
  // A line missing the control box: one piece.
  auto p = Pieces(arch, VECTOR({2000, 0}, {2000, 100}), &found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(p, (std::vector<std::pair<double, double>>{{0.0, 1.0}}));

  std::mt19937 rng(3);
  std::uniform_int_distribution<int> c(-5000, 5000);
  for (int i = 0; i < 500; ++i) {
    const CURVE curve({c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)});
    const VECTOR line({c(rng), c(rng)}, {c(rng), c(rng)});
    p = Pieces(curve, line, &found);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.front().first, 0.0);
    EXPECT_EQ(p.back().second, 1.0);
    for (size_t k = 1; k < p.size(); ++k) {
      EXPECT_EQ(p[k].first, p[k - 1].second);
      // Each inner cut lies on the line, within one unit.
      const DPOINT q = curve.PointAt(p[k].first);
      const DPOINT d = DPOINT(line.p1) - DPOINT(line.p0);
      const double dist = std::fabs(d.Cross(q - DPOINT(line.p0))) / d.Length();
      EXPECT_LT(dist, 1.0) << i << " cut " << k;
    }
    EXPECT_EQ(found, p.size() > 1 ? 1 : 0);
  }
}

TEST(SHORTSPLINE, SplitAtLineTakesDoubledPieces) {
  // The hump from (0, 0) over (100, 200) to (200, 0) in font units, handed
  // over doubled, crosses y = 50 where 2t(1 - t)·100 = 50.
  const SHORTSPLINE hump({0, 0}, {200, 400}, {400, 0});
  std::vector<std::pair<double, double>> p;
  auto collect = [](void* ctx, double a, double b) {
    static_cast<std::vector<std::pair<double, double>>*>(ctx)->emplace_back(a, b);
  };
  const VECTOR level({-10, 50}, {210, 50});
  EXPECT_EQ(hump.SplitAtLine(collect, &p, &level, 40), 1);
  const double t = (1 - std::sqrt(0.5)) / 2;
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p[0].second, t, 1e-9);
  EXPECT_NEAR(p[1].second, 1 - t, 1e-9);
  EXPECT_EQ(p[2].second, 1.0);
  p.clear();
  const VECTOR above({-10, 150}, {210, 150});
  EXPECT_EQ(hump.SplitAtLine(collect, &p, &above, 40), 0);
  EXPECT_EQ(p, (std::vector<std::pair<double, double>>{{0.0, 1.0}}));
}

TEST(INTERSECT_ITERATOR, CutsASquareAndItsClosingSide) {
  CONTOUR square(1), flagged(1);
  testsupport::Build(&square).Move(0, 0).Line(100, 0).Line(100, 100).Line(0, 100);
  testsupport::Build(&flagged).Move(0, 0, 0, 0x8000).Line(100, 0).Line(100, 100).Line(0, 100);
  const VECTOR cut({-10, 50}, {110, 50});
  CallLog log;
  INTERSECT_ITERATOR it(&cut, &log, nullptr);
  square.Iterate(&it, 0);
  EXPECT_EQ(it.crossed, 1);
  EXPECT_EQ(log.calls, (Calls{"Begin", "MoveTo 0,0 0", "LineTo 100,0", "PointTo 100,50 1", "LineTo 100,100",
                              "LineTo 0,100", "PointTo 0,50 1", "ClosePath", "End"}));
  CallLog open;
  INTERSECT_ITERATOR noClose(&cut, &open, nullptr);
  flagged.Iterate(&noClose, 0);
  EXPECT_EQ(open.calls.size(), log.calls.size() - 1);  // no crossing on the closing side
}

TEST(INTERSECT_ITERATOR, CutsEveryDejaVuGlyphAtItsXHeight) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  testsupport::FreeTypeFace font(path);
  ASSERT_TRUE(font.ok());
  const int xHeight = 1120;  // DejaVu Sans: the top of "x"
  const VECTOR cut({-4000, xHeight}, {4000, xHeight});
  int crossedGlyphs = 0;
  for (int gid = 0; gid < font.GlyphCount(); ++gid) {
    CONTOUR src(1), out(1);
    if (!font.LoadContour(gid, &src) || src.Count() == 0) continue;
    // A per-master iterator gets as many calls as the downstream one.
    CallLog perMaster;
    CONTOUR_ITERATOR* masters[1] = {&perMaster};
    SIMPLE_ITERATOR builder(&out);
    builder.simplify = 0;
    CallLog log;
    INTERSECT_ITERATOR logged(&cut, &log, masters);
    src.Iterate(&logged, 0);
    ASSERT_EQ(perMaster.calls.size() + 1, log.calls.size()) << gid;  // the first Begin reaches no master
    INTERSECT_ITERATOR it(&cut, &builder, nullptr);
    src.Iterate(&it, 0);
    if (!it.crossed) continue;
    ++crossedGlyphs;
    // Every node added on the line; the same outline, so the same area.
    for (const std::string& call : log.calls) {
      if (call.rfind("PointTo", 0) == 0) {
        int x = 0, y = 0;
        std::sscanf(call.c_str(), "PointTo %d,%d", &x, &y);
        EXPECT_LE(std::abs(y - xHeight), 1) << gid;
      }
    }
    EXPECT_GE(out.Count(), src.Count()) << gid;
    // The same outline: FreeType's raster at 64 pixels per em is unchanged.
    testsupport::RecordedOutline before, after;
    src.Iterate(&before, 0);
    out.Iterate(&after, 0);
    EXPECT_EQ(testsupport::RasterDifferences(before, after, 64.0 / 2048), 0) << gid;
  }
  EXPECT_GT(crossedGlyphs, 1000);
}

TEST(BREAK_ITERATOR, RecordsTheSplitPointsOfTheExtremesIterator) {
  // A half circle over the top, split at its top: only the node there is
  // recorded (the last piece carries flag 0).
  CONTOUR out(1);
  CONTOUR half(1);
  testsupport::Build(&half).Move(0, 0).Curve(0, 1333, 2000, 1333, 2000, 0);
  BREAK_ITERATOR breaks(&out);
  MAKE_EXTREMES_ITERATOR extremes(&breaks);
  half.Iterate(&extremes, 0);
  ASSERT_EQ(breaks.breaks.Count(), 1);
  EXPECT_EQ(*breaks.breaks.At(0), 1);  // move node 0, the top curve node 1
}

TEST(SplitCurveAtInflections, PiecesHaveNoInnerInflection) {
  // An S curve with its inflection in the middle, one with it at t = 0.03
  // (kept whole), and long curves whose 32-bit cross products would overflow.
  struct Case {
    CURVE c;
    int pieces;
  };
  const std::vector<Case> cases = {
      {CURVE({0, 0}, {1000, 1000}, {2000, -1000}, {3000, 0}), 2},
      {CURVE({0, 0}, {10000, 0}, {10000, 10000}, {20000, 10000}).SplitSecond(0.485), 1},
      {CURVE({0, 0}, {100000, 100000}, {200000, -100000}, {300000, 0}), 2},
  };
  for (const Case& k : cases) {
    CallLog log;
    SplitCurveAtInflections(&log, &k.c);
    ASSERT_EQ(static_cast<int>(log.calls.size()), k.pieces) << CallLog::Curve(k.c);
  }
  // Random curves: every inflection a piece still has lies at a cut or
  // within 0.05 of the curve's ends.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> c(-40000, 40000);
  for (int i = 0; i < 300; ++i) {
    const CURVE curve({c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)});
    struct Collect : CallLog {
      void CurveTo(const CURVE* c) override { pieces.push_back(*c); }
      std::vector<CURVE> pieces;
    } out;
    SplitCurveAtInflections(&out, &curve);
    ASSERT_FALSE(out.pieces.empty());
    // The pieces' parameter intervals, from where their ends lie.
    std::vector<double> cuts = {0.0};
    for (size_t k = 0; k + 1 < out.pieces.size(); ++k) {
      double best = 0, bestD = 1e300;
      for (int s = 0; s <= 100000; ++s) {
        const double d = curve.PointAt(s / 100000.0).Distance2(DPOINT(out.pieces[k].p3));
        if (d < bestD) bestD = d, best = s / 100000.0;
      }
      cuts.push_back(best);
    }
    cuts.push_back(1.0);
    for (size_t k = 0; k < out.pieces.size(); ++k) {
      double r[2];
      const QUADRATIC q = out.pieces[k].InflectionCoefficients();
      const int n = SolveQuadraticUnit(r, q.a, -q.b, q.c);
      for (int m = 0; m < n; ++m) {
        const double u = cuts[k] + r[m] * (cuts[k + 1] - cuts[k]);
        const bool atCut = std::fabs(u - cuts[k]) < 0.01 || std::fabs(u - cuts[k + 1]) < 0.01;
        EXPECT_TRUE(atCut || u <= 0.06 || u >= 0.94) << i << " piece " << k << " at " << u;
      }
    }
  }
}

}  // namespace
}  // namespace eng
