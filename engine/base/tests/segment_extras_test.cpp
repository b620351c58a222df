// Tangents, quadratic bounds, the integer bounds estimate of cubics, the
// point hit test, the angle test and the refit of a cubic to its corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kip/engine/segments.h"

namespace eng {
namespace {

TEST(SegmentExtras, TangentsSkipCoincidentControls) {
  const IPOINT o(0, 0), a(10, 0), b(10, 10);
  EXPECT_EQ(CURVE(o, a, b, b).StartTangent(), IPOINT(10, 0));
  EXPECT_EQ(CURVE(o, o, b, b).StartTangent(), IPOINT(10, 10));
  EXPECT_EQ(CURVE(o, o, o, b).StartTangent(), IPOINT(10, 10));
  EXPECT_EQ(CURVE(o, a, b, b).EndTangent(), IPOINT(0, -10));
  EXPECT_EQ(CURVE(o, o, o, o).EndTangent(), IPOINT(0, 0));
  EXPECT_EQ(SHORTSPLINE(o, o, b).StartTangent(), IPOINT(10, 10));
  EXPECT_EQ(SHORTSPLINE(o, b, b).EndTangent(), IPOINT(-10, -10));
  const DPOINT u = CURVE(o, a, b, IPOINT(20, 10)).UnitTangent(0.0);
  EXPECT_DOUBLE_EQ(u.x, 1.0);
  EXPECT_DOUBLE_EQ(u.y, 0.0);
  // Long chords: the squared length does not wrap.
  EXPECT_DOUBLE_EQ(SHORTSPLINE(IPOINT(-60000, 0), o, IPOINT(60000, 0)).ChordLength(), 120000.0);
}

TEST(SegmentExtras, QuadraticBounds) {
  const SHORTSPLINE hump({0, 0}, {50, 100}, {100, 0});
  EXPECT_EQ(hump.ExactBounds(), IRECT(0, 0, 100, 50));
  EXPECT_EQ(hump.MidpointBox(), IRECT(0, 0, 100, 50));
  double first = 0, second = 0;
  hump.ExtremeParameters(&first, &second);
  EXPECT_EQ(first, 0.5);
  EXPECT_EQ(second, -1.0);
  // x extreme at 3/7, y at 1/4: both, ascending.
  const SHORTSPLINE both(IPOINT(0, 0), VECTOR({300, -100}, {-100, 200}));
  both.ExtremeParameters(&first, &second);
  EXPECT_DOUBLE_EQ(first, 0.25);
  EXPECT_DOUBLE_EQ(second, 3.0 / 7.0);
  EXPECT_EQ(both.ExactBounds(), IRECT(-100, -25, 129, 200));  // x 128.57 at 3/7, y -25 at 1/4
}

TEST(SegmentExtras, BoundsEstimateEnclosesTheCurve) {
  const CURVE arch({0, 0}, {0, 100}, {100, 100}, {100, 0});
  EXPECT_EQ(arch.BoundsEstimate(), IRECT(0, 0, 100, 75));
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> c(-20000, 20000);
  for (int i = 0; i < 2000; ++i) {
    const CURVE k({c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)});
    const IRECT e = k.BoundsEstimate(), exact = k.ExactBounds();
    ASSERT_TRUE(e.Contains(exact)) << i;
    EXPECT_TRUE(k.ControlBox().Contains(e)) << i;
  }
}

TEST(SegmentExtras, RefitToCorner) {
  struct Case {
    CURVE c;
    int result;
    IPOINT p1, p2;
  };
  const std::vector<Case> cases = {
      {CURVE({0, 0}, {0, 10}, {90, 100}, {100, 100}), 1, {0, 55}, {45, 100}},
      {CURVE({1000, 0}, {1000, 552}, {552, 1000}, {0, 1000}), 1, {1000, 552}, {552, 1000}},
      {CURVE({0, 0}, {0, 100}, {100, 100}, {100, 0}), 0, {0, 100}, {100, 100}},   // parallel tangents
      {CURVE({0, 0}, {0, -10}, {90, 100}, {100, 100}), 0, {0, -10}, {90, 100}},  // corner behind the start
  };
  for (Case k : cases) {
    EXPECT_EQ(k.c.RefitToCorner(), k.result);
    EXPECT_EQ(k.c.p1, k.p1);
    EXPECT_EQ(k.c.p2, k.p2);
  }
}

TEST(SegmentExtras, PointHitAndAngleTests) {
  HITRECORD h(IPOINT(0, 0), 5);
  EXPECT_EQ(IPOINT(3, 4).HitTest(h), 1);
  EXPECT_EQ(h.tested, 1);
  EXPECT_EQ(h.distance2, 25.0);
  HITRECORD tight(IPOINT(0, 0), 4);
  EXPECT_EQ(IPOINT(3, 4).HitTest(tight), 0);
  HITRECORD best(IPOINT(0, 0), 4);
  best.distance2 = 1e9;
  best.TakeIfNearer(h);
  EXPECT_EQ(best.distance2, 25.0);
  best.TakeIfNearer(tight);  // not nearer
  EXPECT_EQ(best.tested, 1);

  double ab[2] = {}, ac[2] = {};
  EXPECT_EQ(OppositeSideTest({1, 0}, {0.6, 0.8}, {0.6, -0.8}, ab, ac), -1);
  EXPECT_DOUBLE_EQ(ab[0], 0.6);
  EXPECT_DOUBLE_EQ(ab[1], 0.8);
  EXPECT_DOUBLE_EQ(ac[0], 0.6);
  EXPECT_DOUBLE_EQ(ac[1], 0.8);
  EXPECT_EQ(OppositeSideTest({1, 0}, {0.6, 0.8}, {0.6, 0.8}, ab, ac), 0);
  EXPECT_EQ(OppositeSideTest({1, 0}, {0.6, -0.8}, {0.6, 0.8}, ab, ac), 1);
  EXPECT_EQ(OppositeSideTest({1, 0}, {-0.6, 0.8}, {0.6, -0.8}, ab, ac), 0);  // turned too far
}

TEST(SegmentExtras, FlattenFromEndTangentsStaysOnTheCurve) {
  // Stepping in doubles (halves rounded down) instead of exact integers
  // (halves rounded up) can move a point by one unit; every point stays
  // within a unit of the curve and the last is its end.
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> c(-3000, 3000);
  for (int i = 0; i < 300; ++i) {
    const CURVE k({c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)});
    IPOINT tangent[kMaxFlatPoints];
    const int m = FlattenTangentCubic(tangent, k.p0, DPOINT(k.p1 - k.p0), DPOINT(k.p2 - k.p3), k.p3, 20);
    ASSERT_GT(m, 0);
    EXPECT_EQ(tangent[m - 1], k.p3);
    for (int j = 0; j < m; ++j) {
      double best = 1e300;
      for (int s = 0; s <= 4000; ++s) best = std::min(best, k.PointAt(s / 4000.0).Distance2(DPOINT(tangent[j])));
      EXPECT_LT(best, 1.0) << i << " point " << j;
    }
  }
  IPOINT out[kMaxFlatPoints];
  EXPECT_EQ(FlattenTangentCubic(out, {5, 5}, {0.3, 0}, {-0.3, 0}, {5, 5}, 20), 0);
  EXPECT_EQ(FlattenTangentCubic(out, {5, 5}, {0, 0}, {0, 0}, {6, 5}, 20), 1);
  EXPECT_EQ(out[0], IPOINT(6, 5));
}

TEST(SegmentExtras, JoinsRebuildACurveFromItsHalves) {
  // An arch cut at its middle has two halves of equal length: joining them
  // gives the arch back, with tangents kept or free.
  const CURVE arch({0, 0}, {0, 1000}, {1000, 1000}, {1000, 0});
  for (int keep : {0, 1}) {
    CURVE first = arch.SplitFirst(0.5);
    first.JoinCurve(arch.SplitSecond(0.5), keep, keep);
    EXPECT_TRUE(first.p1.Near(arch.p1, 2) && first.p2.Near(arch.p2, 2))
        << first.p1.x << "," << first.p1.y << " " << first.p2.x << "," << first.p2.y;
    EXPECT_EQ(first.p0, arch.p0);
    EXPECT_EQ(first.p3, arch.p3);
  }
  // A curve followed by a straight segment: one cubic from the curve's start
  // to the segment's end, leaving along the curve's start tangent.
  CURVE c({0, 0}, {0, 100}, {100, 200}, {200, 200});
  c.JoinVector(VECTOR({200, 200}, {600, 200}), 1, 1);
  EXPECT_EQ(c.p3, IPOINT(600, 200));
  EXPECT_EQ(c.p1.x, 0);
  EXPECT_GT(c.p1.y, 0);
  EXPECT_EQ(c.p2.y, 200);  // arriving along the segment
  EXPECT_LT(c.p2.x, 600);
}

}  // namespace
}  // namespace eng
