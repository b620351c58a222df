// The curve mathematics of the segment records, against exact geometry and
// against fontTools' bounds of every glyph of a real cubic font.
#include "kip/engine/segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kip/testing/oracles.h"
#include "support/freetype_face.h"

namespace eng {
namespace {

const CURVE kQuarter({1000, 0}, {1000, 552}, {552, 1000}, {0, 1000});
const CURVE kArch({0, 0}, {0, 100}, {100, 100}, {100, 0});

std::vector<FLATPOINT> FlattenAll(const CURVE& c, int steps) {
  std::vector<FLATPOINT> out(kMaxFlatPoints + 1);
  out[0] = FLATPOINT(c.p0, 0);
  out.resize(static_cast<size_t>(c.FlattenIndexed(out.data(), steps)) + 1);
  return out;
}

std::vector<std::pair<double, double>> PiecesSegments(const CURVE& c, int flags) {
  std::vector<std::pair<double, double>> v;
  c.SplitAtExtrema([&](double a, double b) { v.emplace_back(a, b); }, flags);
  return v;
}

// ---------------------------------------------------------------------------
// Flattening

TEST(CurveFlatten, DegenerateCurvesGiveTheirEndPointAlone) {
  // All points equal: one entry (p3, step 1), counted 0.
  const CURVE dot({5, 5}, {5, 5}, {5, 5}, {5, 5});
  FLATPOINT out[kMaxFlatPoints + 1];
  EXPECT_EQ(dot.FlattenIndexed(out, 40), 0);
  EXPECT_EQ(out[1].point, IPOINT(5, 5));
  EXPECT_EQ(out[1].step, 1);
  // Legs of length 0 or 1 (w = 1): one entry, counted since p3 moved.
  const CURVE tiny({5, 5}, {6, 5}, {6, 5}, {6, 5});
  EXPECT_EQ(tiny.FlattenIndexed(out, 40), 1);
  EXPECT_EQ(out[1].point, IPOINT(6, 5));
  // A closed loop whose every point rounds to the start writes nothing.
  const CURVE loop({0, 0}, {1, 0}, {0, 0}, {0, 0});
  IPOINT pts[kMaxFlatPoints];
  EXPECT_EQ(loop.Flatten(pts, 40), 0);
}

TEST(CurveFlatten, StraightAxisCurveKeepsOnlyItsEnd) {
  const auto f = FlattenAll(CURVE({0, 0}, {100, 0}, {200, 0}, {300, 0}), 40);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].point, IPOINT(300, 0));
}

TEST(CurveFlatten, StepCountFollowsTheControlPolygon) {
  // w = 100: 0.75·10 = 7.5 rounds (half down) to 7 steps; the end moves in
  // the last step, so the end entry carries step 7.
  auto f = FlattenAll(CURVE({0, 0}, {0, 0}, {0, 0}, {10, 0}), 40);
  EXPECT_EQ(f.back().point, IPOINT(10, 0));
  EXPECT_EQ(f.back().step, 7);
  // w = 11: two steps; the middle point turns, so it is kept.
  f = FlattenAll(CURVE({0, 0}, {1, 0}, {1, 0}, {4, 1}), 40);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].point, IPOINT(1, 0));
  EXPECT_EQ(f[1].step, 1);
  EXPECT_EQ(f[2].point, IPOINT(4, 1));
  EXPECT_EQ(f[2].step, 2);
}

// Every written point is the curve's point at its step, rounded half down.
void ExpectPointsOnCurve(const CURVE& c, int steps) {
  const auto f = FlattenAll(c, steps);
  ASSERT_GE(f.size(), 2u);
  ASSERT_LE(f.size(), static_cast<size_t>(kMaxFlatPoints) + 1);
  EXPECT_EQ(f.back().point, c.p3);
  const double n = f.back().step;
  // The step of the end entry can be below n when the last steps stand
  // still; the points before it are exact at their own parameter of n.
  int nSteps = static_cast<int>(n);
  for (int k = nSteps; k <= kMaxFlatPoints; ++k) {
    bool all = true;
    for (size_t i = 1; i < f.size() && all; ++i) all = c.IPointAt(f[i].step / static_cast<double>(k)) == f[i].point;
    if (all) return;
  }
  ADD_FAILURE() << "flattened points are not the rounded curve points of any step count";
}

TEST(CurveFlatten, PointsAreRoundedCurvePoints) {
  auto f = FlattenAll(kQuarter, 40);
  EXPECT_EQ(f.back().point, IPOINT(0, 1000));
  EXPECT_EQ(f.back().step, 40);
  ExpectPointsOnCurve(kQuarter, 40);
  ExpectPointsOnCurve(kQuarter, 20);
  ExpectPointsOnCurve(kArch, 20);
  // A cusp and a loop.
  ExpectPointsOnCurve(CURVE({0, 0}, {100, 100}, {0, 100}, {100, 0}), 40);
  ExpectPointsOnCurve(CURVE({0, 0}, {300, 300}, {-300, 300}, {10, 0}), 40);
  // The whole 16-bit range: the flattening is exact across it.
  ExpectPointsOnCurve(CURVE({-32767, -32767}, {32767, -32767}, {-32767, 32767}, {32767, 32767}), 40);
  ExpectPointsOnCurve(CURVE({-32768, 32767}, {32767, 32767}, {32767, 32767}, {32767, -32768}), 20);
  // Up to 2^21 as well.
  ExpectPointsOnCurve(CURVE({-2097151, 0}, {0, 2097151}, {2097151, 0}, {0, -2097151}), 40);
}

TEST(CurveFlatten, SlopedStraightCurveKeepsEveryRoundingTurn) {
  // On a sloped straight cubic the exact turn is 0: each point where the
  // rounded polyline turns is a corner and is written.
  const auto f = FlattenAll(CURVE({0, 0}, {10, 3}, {20, 6}, {30, 9}), 40);
  EXPECT_GT(f.size(), 2u);
  EXPECT_EQ(f.back().point, IPOINT(30, 9));
}

TEST(CurveFlatten, TooLargeAndHostileInputStayDefined) {
  const CURVE big({0, 0}, {2097152, 0}, {0, 5}, {7, 7});
  EXPECT_TRUE(big.IsTooLarge());
  FLATPOINT out[kMaxFlatPoints + 1];
  EXPECT_EQ(big.FlattenIndexed(out, 40), 1);
  EXPECT_EQ(out[1].point, IPOINT(7, 7));
  const int32_t lo = std::numeric_limits<int32_t>::min();
  const int32_t hi = std::numeric_limits<int32_t>::max();
  const CURVE extreme({lo, lo}, {hi, lo}, {lo, hi}, {hi, hi});
  IPOINT pts[kMaxFlatPoints];
  EXPECT_EQ(extreme.Flatten(pts, 40), 1);
  EXPECT_EQ(pts[0], IPOINT(hi, hi));
  (void)extreme.ExactBounds();
  (void)extreme.ArcLength(20);
  (void)extreme.IsStraight();
  (void)extreme.Segment(0.25, 0.75);
  // Step counts outside 1 .. 40 are taken as their nearest limit.
  EXPECT_EQ(kQuarter.Flatten(pts, 0), 1);
  EXPECT_LE(kQuarter.Flatten(pts, 1000), kMaxFlatPoints);
  EXPECT_EQ(kQuarter.Flatten(pts, -5), 1);
}

TEST(SplineFlatten, FlattensItsCubicFormAndHalves) {
  // Doubled quadratic from (0, 0) over (100, 200) to (200, 0).
  const SHORTSPLINE doubled({0, 0}, {200, 400}, {400, 0});
  IPOINT a[kMaxFlatPoints];
  IPOINT b[kMaxFlatPoints];
  const int n = doubled.FlattenHalved(a, 10);
  const int m = SHORTSPLINE({0, 0}, {100, 200}, {200, 0}).Flatten(b, 10);
  ASSERT_EQ(n, m);
  for (int i = 0; i < n; ++i) EXPECT_EQ(a[i], b[i]);
  EXPECT_EQ(a[n - 1], IPOINT(200, 0));
  const CURVE c = SHORTSPLINE({0, 0}, {100, 200}, {200, 0}).ToCubic();
  EXPECT_EQ(c.p1, IPOINT(66, 133));
  EXPECT_EQ(c.p2, IPOINT(133, 133));
}

// ---------------------------------------------------------------------------
// Splitting

TEST(CurveSplit, PiecesMeetAtTheRoundedPointAndKeepTangents) {
  for (double t : {0.1, 0.25, 0.5, 0.73}) {
    const CURVE a = kQuarter.SplitFirst(t);
    const CURVE b = kQuarter.SplitSecond(t);
    EXPECT_EQ(a.p0, kQuarter.p0);
    EXPECT_EQ(b.p3, kQuarter.p3);
    EXPECT_EQ(a.p3, kQuarter.IPointAt(t));
    EXPECT_EQ(b.p0, a.p3);
    // A horizontal or vertical tangent at a split stays so.
    const CURVE top = kArch.SplitFirst(0.5);
    EXPECT_EQ(top.p2.y, top.p3.y);
    EXPECT_EQ(kArch.SplitSecond(0.5).p1.y, top.p3.y);
  }
  EXPECT_EQ(kQuarter.SplitFirst(0.0).p3, kQuarter.p0);
  EXPECT_EQ(kQuarter.SplitFirst(-1.0).p1, kQuarter.p0);
  EXPECT_EQ(kQuarter.SplitSecond(1.0).p0, kQuarter.p3);
  EXPECT_EQ(kQuarter.SplitSecond(2.0).p2, kQuarter.p3);
  const CURVE same = kQuarter.Segment(0.3, 0.3);
  const IPOINT at = kQuarter.IPointAt(0.3);
  EXPECT_TRUE(same.p0 == at && same.p1 == at && same.p2 == at && same.p3 == at);
}

TEST(CurveSplit, SegmentsRunBothWaysAndCoverTheWhole) {
  const CURVE whole = kQuarter.Segment(0.0, 1.0);
  EXPECT_EQ(whole.p0, kQuarter.p0);
  EXPECT_EQ(whole.p1, kQuarter.p1);
  EXPECT_EQ(whole.p2, kQuarter.p2);
  EXPECT_EQ(whole.p3, kQuarter.p3);
  const CURVE fwd = kQuarter.Segment(0.2, 0.7);
  const CURVE back = kQuarter.Segment(0.7, 0.2);
  EXPECT_EQ(fwd.p0, back.p3);
  EXPECT_EQ(fwd.p1, back.p2);
  EXPECT_EQ(fwd.p2, back.p1);
  EXPECT_EQ(fwd.p3, back.p0);
  // The piece is the curve between the parameters: its midpoint is the
  // curve's point at 0.45, within rounding.
  const DPOINT mid = fwd.PointAt(0.5);
  const DPOINT exact = kQuarter.PointAt(0.45);
  EXPECT_NEAR(mid.x, exact.x, 1.0);
  EXPECT_NEAR(mid.y, exact.y, 1.0);
}

TEST(SplineSplit, SegmentsAndHalves) {
  const SHORTSPLINE s({0, 0}, {100, 200}, {200, 0});
  const SHORTSPLINE a = s.SplitFirst(0.5);
  const SHORTSPLINE b = s.SplitSecond(0.5);
  EXPECT_EQ(a.p1, IPOINT(50, 100));
  EXPECT_EQ(a.p2, IPOINT(100, 100));
  EXPECT_EQ(b.p0, IPOINT(100, 100));
  EXPECT_EQ(b.p1, IPOINT(150, 100));
  const SHORTSPLINE fwd = s.Segment(0.2, 0.8);
  const SHORTSPLINE back = s.Segment(0.8, 0.2);
  EXPECT_EQ(fwd.p0, back.p2);
  EXPECT_EQ(fwd.p1, back.p1);
  EXPECT_EQ(fwd.p2, back.p0);
  EXPECT_EQ(fwd.p0, s.IPointAt(0.2));
  EXPECT_EQ(s.Segment(0.0, 0.0).p2, s.p0);
}

// ---------------------------------------------------------------------------
// Extremes, straightness, bounds, normals, inflections, length

TEST(CurveExtremes, SplitsAtExtremePoints) {
  using P = std::vector<std::pair<double, double>>;
  EXPECT_EQ(PiecesSegments(kArch, kSplitAtYExtrema), (P{{0, 0.5}, {0.5, 1}}));
  EXPECT_EQ(PiecesSegments(kArch, kSplitAtXExtrema), (P{{0, 1}}));  // monotonic in x
  EXPECT_EQ(PiecesSegments(kQuarter, 3), (P{{0, 1}}));
  // Scaled to 10 units high: with merging the split at 0.5 (squared
  // distance 74 from the start) is dropped; without, it stays.
  const CURVE small({0, 0}, {0, 10}, {10, 10}, {10, 0});
  EXPECT_EQ(PiecesSegments(small, kSplitAtYExtrema | kSplitMergeClose), (P{{0, 1}}));
  EXPECT_EQ(PiecesSegments(small, kSplitAtYExtrema), (P{{0, 0.5}, {0.5, 1}}));
  // An S-curve with two y extremes: three pieces covering [0, 1].
  const auto s = PiecesSegments(CURVE({0, 0}, {100, 300}, {200, -300}, {300, 0}), 3);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s.front().first, 0.0);
  EXPECT_EQ(s.back().second, 1.0);
  for (size_t i = 1; i < s.size(); ++i) EXPECT_EQ(s[i].first, s[i - 1].second);
  // A zero-length curve is one piece.
  EXPECT_EQ(PiecesSegments(CURVE({4, 4}, {4, 4}, {4, 4}, {4, 4}), 3), (P{{0, 1}}));
}

TEST(CurveExtremes, PiecesCoverTheCurveWhenItsEndRoundsBack) {
  // The curve passes through its own end point at its x extreme and comes
  // back: the last piece still runs to 1.
  const CURVE loop({0, 0}, {400, 400}, {-400, 400}, {0, 0});
  double cuts[6];
  const int n = loop.ExtremaCuts(cuts, 3);
  EXPECT_EQ(cuts[0], 0.0);
  EXPECT_EQ(cuts[n], 1.0);
}

TEST(CurveStraight, ChordAndAxisTangentRules) {
  struct Case {
    CURVE c;
    int straight;
  };
  const Case cases[] = {
      {CURVE({0, 0}, {100, 0}, {200, 0}, {300, 0}), 1},      // along the x axis
      {CURVE({0, 0}, {100, 33}, {200, 67}, {300, 100}), 1},  // controls on a sloped chord
      {CURVE({0, 0}, {100, 0}, {200, 67}, {300, 100}), 0},   // first control repeats the start's y
      {CURVE({0, 0}, {100, 34}, {200, 67}, {300, 100}), 0},  // 0.67 units off the chord
      {CURVE({0, 0}, {0, 100}, {0, 200}, {0, 300}), 1},      // vertical
      {CURVE({0, 0}, {400, 0}, {200, 0}, {300, 0}), 0},      // control beyond the end
      {CURVE({0, 0}, {100, 1}, {200, 1}, {0, 0}), 0},        // closed
      {CURVE({0, 0}, {0, 0}, {300, 0}, {300, 0}), 0},        // controls on the ends do not project inside
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.c.IsStraight(), k.straight) << k.c.p1.x << "," << k.c.p1.y << " " << k.c.p2.x << "," << k.c.p2.y;
  }
}

TEST(CurveBounds, ExactAndControlBoxes) {
  EXPECT_EQ(kArch.ControlBox(), IRECT(0, 0, 100, 100));
  EXPECT_EQ(kArch.ExactBounds(), IRECT(0, 0, 100, 75));
  // Control points inside the box of the ends: that box.
  EXPECT_EQ(CURVE({0, 0}, {10, 20}, {90, 40}, {100, 50}).ExactBounds(), IRECT(0, 0, 100, 50));
  EXPECT_EQ(kQuarter.ExactBounds(), IRECT(0, 0, 1000, 1000));
  // A fractional extreme widens to the next integer outward.
  EXPECT_EQ(CURVE({0, 0}, {0, 10}, {10, 10}, {10, 0}).ExactBounds(), IRECT(0, 0, 10, 8));
  EXPECT_EQ(CURVE({0, 0}, {0, -10}, {10, -10}, {10, 0}).ExactBounds(), IRECT(0, -8, 10, 0));
  EXPECT_EQ(SHORTSPLINE({0, 0}, {100, 200}, {200, 0}).ControlBox(), IRECT(0, 0, 200, 200));
}

TEST(CurveNormals, TurnRightAndVanishWithTheDerivative) {
  EXPECT_EQ(VECTOR({0, 0}, {10, 0}).UnitNormal(), DPOINT(0, -1));
  EXPECT_EQ(VECTOR({3, 3}, {3, 3}).UnitNormal(), DPOINT(0, 0));
  const DPOINT top = kArch.UnitNormal(0.5);
  EXPECT_NEAR(top.x, 0.0, 1e-12);
  EXPECT_NEAR(top.y, -1.0, 1e-12);
  EXPECT_EQ(CURVE({1, 1}, {1, 1}, {1, 1}, {1, 1}).UnitNormal(0.3), DPOINT(0, 0));
  const DPOINT s = SHORTSPLINE({0, 0}, {100, 200}, {200, 0}).UnitNormal(0.5);
  EXPECT_NEAR(s.x, 0.0, 1e-12);
  EXPECT_NEAR(s.y, -1.0, 1e-12);
}

TEST(CurveInflections, RootsOfTheCoefficientsAreInflections) {
  // Symmetric S: the one inflection is at 0.5.
  const QUADRATIC q = CURVE({0, 0}, {100, 100}, {200, -100}, {300, 0}).InflectionCoefficients();
  double roots[2];
  const int n = SolveQuadraticUnit(roots, q.a, -q.b, q.c);
  ASSERT_EQ(n, 1);
  EXPECT_DOUBLE_EQ(roots[0], 0.5);
  // An arch has none.
  const QUADRATIC arch = kArch.InflectionCoefficients();
  EXPECT_EQ(SolveQuadraticUnit(roots, arch.a, -arch.b, arch.c), 0);
}

TEST(CurveLength, SimpsonsRule) {
  EXPECT_NEAR(CURVE({0, 0}, {100, 0}, {200, 0}, {300, 0}).ArcLength(20), 300.0, 1e-9);
  EXPECT_NEAR(kQuarter.ArcLength(20), 1000.0 * M_PI / 2, 2.0);
  EXPECT_DOUBLE_EQ(kQuarter.ArcLength(19), kQuarter.ArcLength(20));
  EXPECT_NEAR(kQuarter.ArcLength(0), kQuarter.ArcLength(1000), 5.0);
  EXPECT_EQ(CURVE().ArcLength(20), 0.0);
}

// ---------------------------------------------------------------------------
// Hit tests and crossings

TEST(SegmentHitTest, VectorProjectsStrictlyInside) {
  const VECTOR v({0, 0}, {100, 0});
  HITRECORD h({50, 3}, 3);
  EXPECT_EQ(v.HitTest(h), 1);
  EXPECT_EQ(h.tested, 1);
  EXPECT_DOUBLE_EQ(h.t, 0.5);
  EXPECT_EQ(h.hit, DPOINT(50, 0));
  EXPECT_DOUBLE_EQ(h.distance2, 9.0);
  HITRECORD far({50, 4}, 3);
  EXPECT_EQ(v.HitTest(far), 0);
  // Projections exactly on the ends fail, as does a point segment.
  HITRECORD onStart({0, 1}, 5);
  HITRECORD onEnd({100, 1}, 5);
  EXPECT_EQ(v.HitTest(onStart), 0);
  EXPECT_EQ(v.HitTest(onEnd), 0);
  HITRECORD any({0, 0}, 5);
  EXPECT_EQ(VECTOR({1, 1}, {1, 1}).HitTest(any), 0);
  // Far-apart coordinates do not overflow the projection.
  const int32_t hi = std::numeric_limits<int32_t>::max();
  const int32_t lo = std::numeric_limits<int32_t>::min();
  HITRECORD mid({0, 0}, 2);
  EXPECT_EQ(VECTOR({lo, lo}, {hi, hi}).HitTest(mid), 1);
}

TEST(SegmentHitTest, CurvesSearchTheirPolyline) {
  HITRECORD h({707, 707}, 5);
  EXPECT_EQ(kQuarter.HitTest(h, 40), 1);
  EXPECT_NEAR(h.t, 0.5, 0.03);
  EXPECT_NEAR(h.hit.x, 707, 3);
  HITRECORD centre({500, 500}, 5);
  EXPECT_EQ(kQuarter.HitTest(centre, 40), 0);
  HITRECORD outside({-100, -100}, 5);
  EXPECT_EQ(kQuarter.HitTest(outside, 40), 0);
  EXPECT_EQ(outside.tested, 1);
  // End points never count.
  HITRECORD end({0, 1000}, 2);
  EXPECT_EQ(kQuarter.HitTest(end, 40), 0);
  HITRECORD q({100, 99}, 2);
  EXPECT_EQ(SHORTSPLINE({0, 0}, {100, 200}, {200, 0}).HitTest(q, 40), 1);
  EXPECT_NEAR(q.t, 0.5, 0.05);
  // A degenerate curve gives no hit, whatever the tolerance.
  HITRECORD huge({5, 5}, 100000);
  EXPECT_EQ(CURVE({5, 5}, {5, 5}, {5, 5}, {5, 5}).HitTest(huge, 40), 0);
}

TEST(SegmentCrossing, XAtY) {
  int32_t x = 0;
  const VECTOR v({0, 0}, {100, 50});
  EXPECT_EQ(v.XAtY(25, &x), 1);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(v.XAtY(0, &x), 1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(v.XAtY(50, &x), 1);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(v.XAtY(51, &x), 0);
  EXPECT_EQ(v.XAtY(-1, &x), 0);
  EXPECT_EQ(VECTOR({0, 0}, {3, 2}).XAtY(1, &x), 1);
  EXPECT_EQ(x, 1);  // 1.5 rounds half down
  EXPECT_EQ(VECTOR({7, 5}, {90, 5}).XAtY(5, &x), 1);
  EXPECT_EQ(x, 7);  // a horizontal segment on the line: its start
  EXPECT_EQ(VECTOR({7, 5}, {90, 5}).XAtY(6, &x), 0);
}

// ---------------------------------------------------------------------------
// Every glyph of a real cubic font against fontTools' bounds.

struct FixtureBounds {
  bool empty = true;
  double exact[4] = {};
  int control[4] = {};
};

std::vector<FixtureBounds> ReadBoundsFixture() {
  std::ifstream in(std::string(KIP_TEST_DATA_DIR) + "/nimbus_sans_bounds.txt");
  std::vector<FixtureBounds> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    s.imbue(std::locale::classic());
    size_t gid = 0;
    std::string first;
    s >> gid >> first;
    if (rows.size() <= gid) rows.resize(gid + 1);
    if (first == "-") continue;
    FixtureBounds& b = rows[gid];
    b.empty = false;
    b.exact[0] = std::stod(first);
    s >> b.exact[1] >> b.exact[2] >> b.exact[3] >> b.control[0] >> b.control[1] >> b.control[2] >> b.control[3];
  }
  return rows;
}

TEST(CurveBounds, EveryNimbusSansGlyphAgainstFontTools) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  testsupport::FreeTypeFace face(path);
  ASSERT_TRUE(face.ok()) << path;
  const auto fixture = ReadBoundsFixture();
  ASSERT_EQ(static_cast<int>(fixture.size()), face.GlyphCount());
  int glyphs = 0;
  int curves = 0;
  int tight = 0;  // sides equal to the fontTools value rounded outward
  int sides = 0;
  for (int gid = 0; gid < face.GlyphCount(); ++gid) {
    testsupport::RawOutline raw;
    ASSERT_TRUE(face.LoadRaw(gid, &raw));
    const auto segs = testsupport::FreeTypeFace::Segments(raw);
    IRECT exact;
    IRECT control;
    for (const auto& s : segs) {
      switch (s.kind) {
        case 0:
          break;
        case 1:
          exact.Include(VECTOR(s.p[0], s.p[1]).Bounds());
          control.Include(VECTOR(s.p[0], s.p[1]).Bounds());
          break;
        case 3: {
          const CURVE c(s.p[0], s.p[1], s.p[2], s.p[3]);
          exact.Include(c.ExactBounds());
          control.Include(c.ControlBox());
          ++curves;
          break;
        }
        default:
          ADD_FAILURE() << "glyph " << gid << ": quadratic segment in a cubic font";
      }
    }
    const FixtureBounds& want = fixture[gid];
    ASSERT_EQ(exact.IsEmpty(), want.empty) << "glyph " << gid;
    if (want.empty) continue;
    ++glyphs;
    EXPECT_EQ(control, IRECT(want.control[0], want.control[1], want.control[2], want.control[3])) << "glyph " << gid;
    const int32_t got[4] = {exact.min.x, exact.min.y, exact.max.x, exact.max.y};
    for (int i = 0; i < 4; ++i) {
      const double w = want.exact[i];
      const bool isMin = i < 2;
      // Contains fontTools' bounds, with at most one unit of slack.
      if (isMin) {
        EXPECT_LE(got[i], w) << "glyph " << gid << " side " << i;
        EXPECT_GE(got[i], w - 1.0) << "glyph " << gid << " side " << i;
      } else {
        EXPECT_GE(got[i], w) << "glyph " << gid << " side " << i;
        EXPECT_LE(got[i], w + 1.0) << "glyph " << gid << " side " << i;
      }
      ++sides;
      if (got[i] == (isMin ? std::floor(w) : std::ceil(w))) ++tight;
    }
  }
  EXPECT_GT(glyphs, 800);
  EXPECT_GT(curves, 4000);
  // Rounded outward, the exact bounds should match nearly every side.
  EXPECT_GE(tight * 100, sides * 99) << tight << " of " << sides << " sides tight";
  RecordProperty("glyphs", glyphs);
  RecordProperty("curves", curves);
}

}  // namespace
}  // namespace eng
