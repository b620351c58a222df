// Rectangles and plane geometry on 16.16 values.
#include "kip/runtime/fix_geometry.h"
#include "kip/testing/fixed_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kip {
namespace {

using ::kip::testing::F;
FixRect R(double l, double b, double r, double t) { return FixRect{F(l), F(b), F(r), F(t)}; }
bool Same(const FixRect& a, const FixRect& b) { return FixRectEqual(a, b); }

TEST(FixRectTest, EmptyUnionAndIntersection) {
  FixRect out;
  const FixRect r = R(1, 2, 3, 4);
  // The empty rectangle is neutral in a union: the result is the other operand, not a box
  // stretched towards the empty one's coordinates.
  FixRectUnion(kFixRectEmpty, r, &out);
  EXPECT_TRUE(Same(out, r));
  // Left 5 lies beyond right 4 while bottom and top are in order, so one inverted axis is enough
  // to make a rectangle empty.
  FixRectUnion(r, R(5, -1, 4, 0), &out);  // an inverted second operand counts as empty
  EXPECT_TRUE(Same(out, r));
  FixRectUnion(r, R(-1, 3, 0, 9), &out);
  EXPECT_TRUE(Same(out, R(-1, 2, 3, 9)));

  // On a miss the output is still written, as kFixRectEmpty, so nothing from the previous union
  // stays in it.
  EXPECT_FALSE(FixRectIntersect(r, R(10, 10, 11, 11), &out));
  EXPECT_TRUE(Same(out, kFixRectEmpty));
  EXPECT_TRUE(FixRectIntersect(r, R(3, 0, 8, 8), &out));  // touching: zero width is not empty
  EXPECT_TRUE(Same(out, R(3, 2, 3, 4)));
  EXPECT_TRUE(FixRectIntersect(r, R(2, 3, 8, 8), &out));
  EXPECT_TRUE(Same(out, R(2, 3, 3, 4)));

  // Zero width is not empty for the first check but is for the strict one. The rectangle ends as
  // kFixRectEmpty, so these checks can change their argument, which is why they take a pointer.
  FixRect e = R(3, 3, 3, 5);
  EXPECT_FALSE(FixRectNormalizeEmpty(&e));
  EXPECT_TRUE(FixRectIsEmptyStrict(&e));
  EXPECT_TRUE(Same(e, kFixRectEmpty));
  FixRect inverted = R(4, 0, 1, 1);
  EXPECT_TRUE(FixRectNormalizeEmpty(&inverted));
  EXPECT_TRUE(Same(inverted, kFixRectEmpty));
}

TEST(FixRectTest, PointsOffsetsAndCorners) {
  FixRect r = kFixRectEmpty;
  FixRectExtendPoint(&r, F(32767.5), F(-40000 / 65536.0));  // an empty rectangle becomes the point
  EXPECT_EQ(r.left, F(32767.5));
  EXPECT_EQ(r.right, F(32767.5));
  // The right side stays at 32767.5 while left drops to 1 and top rises to 2: extending only moves
  // sides outward.
  FixRectExtendPoint(&r, F(1), F(2));
  EXPECT_EQ(r.left, F(1));
  EXPECT_EQ(r.top, F(2));
  // The two points may be any pair of opposite corners; each axis is sorted separately.
  FixRectSetFromPoints(&r, F(5), F(1), F(-2), F(-3));
  EXPECT_TRUE(Same(r, R(-2, -3, 5, 1)));
  // Positive amounts move the sides outward here: left goes from -2 to -3 and right from 5 to 6,
  // while the vertical sides move by 2.
  FixRectInset(&r, F(1), F(2));
  EXPECT_TRUE(Same(r, R(-3, -5, 6, 3)));
  FixRectOffset(&r, F(3), F(5));
  EXPECT_TRUE(Same(r, R(0, 0, 9, 8)));
  // Moves the rectangle off the origin first, so that the next call has something to undo.
  FixRectOffset(&r, F(1), F(1));
  FixRectOffsetToOrigin(&r);
  EXPECT_TRUE(Same(r, R(0, 0, 9, 8)));
  FixPoint c;
  FixRectCenter(R(-3, 1, 4, 2), &c);
  EXPECT_EQ(c, (FixPoint{F(0.5), F(1.5)}));
  // Corner 2 is right and bottom. An index outside the corners, such as 7 below, leaves the output
  // alone.
  FixRectCorner(R(1, 2, 3, 4), 2, &c);
  EXPECT_EQ(c, (FixPoint{F(3), F(2)}));
  FixRectCorner(R(1, 2, 3, 4), 7, &c);
  EXPECT_EQ(c, (FixPoint{F(3), F(2)}));  // unchanged
  // Sides that coincide count as contained, and so does a point on a side; a single raw unit below
  // the bottom is already outside.
  EXPECT_TRUE(FixRectContainsRect(R(0, 0, 10, 10), R(0, 2, 10, 3)));
  EXPECT_FALSE(FixRectContainsRect(R(0, 0, 10, 10), R(-1, 2, 10, 3)));
  EXPECT_TRUE(FixRectContainsPoint(R(0, 0, 10, 10), F(10), 0));
  EXPECT_FALSE(FixRectContainsPoint(R(0, 0, 10, 10), F(10), -1));

  // Four entries are needed, because the conversion also fills the last one.
  uint16_t rgb[4];
  CmykToRgb(0, 0, 0, 0, rgb);
  EXPECT_EQ(rgb[0], 0xFFFF);
  EXPECT_EQ(rgb[1], 0xFFFF);
  EXPECT_EQ(rgb[2], 0xFFFF);
  EXPECT_EQ(rgb[3], 0xFFFF);
  // The results match 0x10000 less the sum of ink and black, held within 0 to 0xFFFF. For the
  // second channel 0x1000 + 0x8000 = 0x9000 leaves 0x7000, while the other two sums reach 0x10000
  // or more and give 0.
  CmykToRgb(0x8000, 0x1000, 0xFFFF, 0x8000, rgb);
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[1], 0x7000);
  EXPECT_EQ(rgb[2], 0);
}

TEST(FixRectTest, ClipLine) {
  const FixRect r = R(0, 0, 10, 10);
  // Both ends are passed by pointer and are replaced by the clipped ends.
  FixPoint p{F(2), F(2)};
  FixPoint q{F(5), F(5)};
  EXPECT_TRUE(FixRectClipLine(r, &p, &q));  // inside: unchanged
  EXPECT_EQ(p, (FixPoint{F(2), F(2)}));
  p = {F(-5), F(5)};
  q = {F(15), F(5)};
  ASSERT_TRUE(FixRectClipLine(r, &p, &q));
  EXPECT_EQ(p.y, F(5));
  EXPECT_EQ(q.y, F(5));
  // The ends are compared through min and max, so the check does not depend on which pointer
  // receives which end.
  EXPECT_EQ(std::min(p.x, q.x), 1);  // the left edge moves one raw unit inside
  EXPECT_EQ(std::max(p.x, q.x), F(10));
  // The segment spans the full height of the rectangle but stays left of it, so it must be
  // rejected.
  p = {F(-5), F(-5)};
  q = {F(-1), F(20)};
  EXPECT_FALSE(FixRectClipLine(r, &p, &q));  // both left of the rectangle
  p = {F(-5), F(12)};
  q = {F(12), F(-5)};  // starts above-left, ends below-right, crosses (7, 0)..(0, 7)
  EXPECT_TRUE(FixRectClipLine(r, &p, &q));

  // Random segments: the clipped pieces lie within the rectangle (up to a
  // raw unit), on the original line, and never loop.
  std::mt19937 rng(3);
  // The range reaches well beyond the 0 to 10 rectangle on all sides, which mixes misses, single
  // cuts and double cuts.
  std::uniform_int_distribution<int32_t> coord(F(-30), F(40));
  for (int i = 0; i < 20000; ++i) {
    const FixPoint a{coord(rng), coord(rng)};
    const FixPoint b{coord(rng), coord(rng)};
    FixPoint u = a;
    FixPoint v = b;
    if (!FixRectClipLine(r, &u, &v)) continue;
    for (const FixPoint& e : {u, v}) {
      ASSERT_GE(e.x, r.left - 1);
      ASSERT_LE(e.x, r.right + 1);
      ASSERT_GE(e.y, r.bottom - 1);
      ASSERT_LE(e.y, r.top + 1);
      // The cross product divided by the length is the distance of the clipped end from the
      // original line, in raw units. Doubles are used because the products go far beyond 32 bits.
      const double cross = (static_cast<double>(b.x) - a.x) * (static_cast<double>(e.y) - a.y) -
                           (static_cast<double>(b.y) - a.y) * (static_cast<double>(e.x) - a.x);
      const double len = std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
      ASSERT_LE(std::fabs(cross) / len, 4.0);
    }
  }
  // Extreme coordinates: no overflow, no endless loop.
  p = {INT32_MIN, INT32_MIN};
  // The difference between these ends is 2^32 - 1 on each axis, too large for a 32-bit value. The
  // result is ignored; the call only has to return.
  q = {INT32_MAX, INT32_MAX};
  (void)FixRectClipLine(r, &p, &q);
}

TEST(PlaneGeometryTest, QuadraticRoots) {
  Fixed r1 = 0;
  Fixed r2 = 0;
  ASSERT_EQ(FixSolveQuadratic(F(1), F(-3), F(2), &r1, &r2), 2);
  EXPECT_EQ(r1, F(1));
  EXPECT_EQ(r2, F(2));
  // With a zero leading coefficient the equation is linear: 2t - 4 = 0 has the single root 2.
  ASSERT_EQ(FixSolveQuadratic(0, F(2), F(-4), &r1, &r2), 1);
  EXPECT_EQ(r1, F(2));
  EXPECT_EQ(FixSolveQuadratic(0, 20, F(-4), &r1, &r2), 0);  // a and b both negligible
  EXPECT_EQ(FixSolveQuadratic(F(1), 0, F(1), &r1, &r2), 0);
  // A double root is reported once, with a count of 1.
  ASSERT_EQ(FixSolveQuadratic(F(1), F(-2), F(1), &r1, &r2), 1);
  EXPECT_EQ(r1, F(1));
  // Random equations with two roots: both satisfy it.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> root(-8, 8);
  std::uniform_real_distribution<double> lead(0.25, 4);
  for (int i = 0; i < 5000; ++i) {
    const double x1 = root(rng);
    const double x2 = root(rng);
    const double a = lead(rng) * (rng() % 2 ? 1 : -1);
    // The coefficients come from expanding a(t - x1)(t - x2), so the roots are known in advance.
    const int n = FixSolveQuadratic(F(a), F(-a * (x1 + x2)), F(a * x1 * x2), &r1, &r2);
    // Nearly equal roots can merge or vanish once the coefficients are rounded to 16.16, so their
    // count is not checked.
    if (std::fabs(x1 - x2) < 0.05) continue;
    ASSERT_EQ(n, 2);
    const double lo = std::min(x1, x2);
    const double hi = std::max(x1, x2);
    // The order of the roots follows the sign of a: the smaller comes first when a is positive and
    // second when it is negative.
    ASSERT_NEAR(FixedToDouble(a > 0 ? r1 : r2), lo, 0.01);
    ASSERT_NEAR(FixedToDouble(a > 0 ? r2 : r1), hi, 0.01);
  }
}

TEST(PlaneGeometryTest, CubicRoots) {
  // Random cubics t^3 + a t^2 + b t + c with known real roots: the roots of
  // the depressed form, shifted back by a/3, are roots of the cubic.
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> root(-3, 3);
  for (int i = 0; i < 3000; ++i) {
    const double x1 = root(rng);
    const double x2 = root(rng);
    const double x3 = root(rng);
    const double a = -(x1 + x2 + x3);
    const double b = x1 * x2 + x1 * x3 + x2 * x3;
    const double c = -x1 * x2 * x3;
    Fixed out[3];
    const int n = FixSolveCubic(F(a), F(b), F(c), out);
    ASSERT_GE(n, 1);
    for (int k = 0; k < n; ++k) {
      // The solver answers for the form without a square term, whose roots are shifted by a/3. For
      // roots 1, 2 and 3, a is -6 and the solver's values are -1, 0 and 1; subtracting -2 restores
      // the originals.
      const double t = FixedToDouble(out[k]) - a / 3;
      const double value = ((t + a) * t + b) * t + c;
      // Putting the root back into the cubic avoids matching it to x1, x2 or x3, and works even
      // when close roots are reported as fewer.
      ASSERT_LT(std::fabs(value), 0.05) << x1 << " " << x2 << " " << x3;
    }
  }
  Fixed out[3];
  EXPECT_EQ(FixSolveCubic(0, F(1), 0, out), 1);  // t^3 + t: one real root, 0
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(FixSolveCubic(0, 0, 0, out), 2);  // a triple root is reported as the double-root case
}

TEST(PlaneGeometryTest, EvaluationAndScaling) {
  EXPECT_EQ(FixEvalQuadratic(F(1), F(2), F(3), 0), F(3));
  EXPECT_EQ(FixEvalQuadratic(F(1), F(2), F(3), kFixedOne), F(6));
  // Coefficients run from the highest power down: 0.25 + 1 + 3 = 4.25. The parameter is meant for
  // 0 to 1 with both ends included; beyond either end the constant term is returned.
  EXPECT_EQ(FixEvalQuadratic(F(1), F(2), F(3), F(0.5)), F(4.25));
  EXPECT_EQ(FixEvalQuadratic(F(1), F(2), F(3), F(1.5)), F(3));  // outside: the constant term
  EXPECT_EQ(FixEvalCubic(F(1), F(1), F(1), F(1), F(0.5)), F(1.875));
  EXPECT_EQ(FixEvalCubic(F(1), F(1), F(1), F(1), kFixedOne), F(4));
  EXPECT_EQ(FixEvalCubic(F(1), F(1), F(1), F(1), -5), F(1));
  EXPECT_EQ(FixedMulDivClamp(F(62.5), F(1000), F(125)), F(500));
  // 10000 * 1000 / 125 is 80000, more than 16.16 can hold, so the result stops at 32767. A zero
  // divisor gives the same limit with the sign of the product, and 0 when the product is 0.
  EXPECT_EQ(FixedMulDivClamp(F(10000), F(1000), F(125)), F(32767));
  EXPECT_EQ(FixedMulDivClamp(F(-1), F(1000), 0), F(-32767));
  EXPECT_EQ(FixedMulDivClamp(0, F(1000), 0), 0);
  FixPoint p;
  // Large components are halved together, which keeps the direction; small ones pass unchanged.
  FixedVectorPrescale(F(30000), F(-30000), &p);
  EXPECT_EQ(p, (FixPoint{F(15000), F(-15000)}));
  FixedVectorPrescale(F(3), F(4), &p);
  EXPECT_EQ(p, (FixPoint{F(3), F(4)}));
}

TEST(PlaneGeometryTest, LinesAndSegments) {
  FixPoint out;
  // Each line is a point followed by a direction, not two points: y = 5 running right meets x = 3
  // running up.
  EXPECT_TRUE(FixLineIntersect({0, F(5)}, {F(1), 0}, {F(3), 0}, {0, F(1)}, &out));
  EXPECT_EQ(out, (FixPoint{F(3), F(5)}));
  EXPECT_FALSE(FixLineIntersect({0, 0}, {F(1), F(1)}, {F(1), 0}, {F(2), F(2)}, &out));  // parallel
  // The second direction rises by only 100/65536 per unit, too little against the first for a
  // dependable crossing, so it counts as parallel.
  EXPECT_FALSE(FixLineIntersect({0, 0}, {F(1), 0}, {0, F(1)}, {F(1), 100}, &out));     // nearly horizontal
  EXPECT_TRUE(FixLineIntersect({0, 0}, {F(1), F(1)}, {F(4), 0}, {F(-1), F(1)}, &out));
  EXPECT_NEAR(out.x, F(2), 2);
  EXPECT_NEAR(out.y, F(2), 2);
  EXPECT_TRUE(FixLineIntersect({0, F(1)}, {F(2), F(1)}, {F(6), 0}, {0, F(3)}, &out));  // second vertical
  EXPECT_EQ(out, (FixPoint{F(6), F(4)}));

  // Here the arguments are the end points of each segment. The output may be null when only the
  // answer matters.
  EXPECT_TRUE(FixSegmentsIntersect({0, 0}, {F(4), F(4)}, {F(4), 0}, {0, F(4)}, &out));
  EXPECT_NEAR(out.x, F(2), 2);
  // The lines through these segments would meet at (2, 2), but both segments stop short of it.
  EXPECT_FALSE(FixSegmentsIntersect({0, 0}, {F(1), F(1)}, {F(4), 0}, {F(3), F(1)}, nullptr));
  EXPECT_FALSE(FixSegmentsIntersect({0, 0}, {F(4), F(4)}, {F(5), 0}, {F(9), F(4)}, nullptr));
  EXPECT_TRUE(FixSegmentsIntersect({0, 0}, {F(2), 0}, {F(2), 0}, {F(2), F(3)}, nullptr));  // shared end
  // Far-apart coordinates do not overflow.
  EXPECT_TRUE(FixSegmentsIntersect({F(-32000), F(-32000)}, {F(32000), F(32000)}, {F(-32000), F(32000)},
                                   {F(32000), F(-32000)}, &out));
  // The diagonals extend 64000 on each axis, while a 16.16 value ends just below 32768, so their
  // differences do not fit the coordinate type.
  EXPECT_NEAR(out.x, 0, 2);

  FixPoint u;
  // The vector runs from the first point to the second: (3, 4) has length 5, giving 0.6 and 0.8.
  // Two equal points have no direction and answer false.
  ASSERT_TRUE(FixUnitVector({0, 0}, {F(3), F(4)}, &u));
  EXPECT_NEAR(u.x, F(0.6), 16);
  EXPECT_NEAR(u.y, F(0.8), 16);
  EXPECT_FALSE(FixUnitVector({F(1), F(1)}, {F(1), F(1)}, &u));
  ASSERT_TRUE(FixUnitVector({0, 0}, {F(-7), 0}, &u));
  EXPECT_EQ(u, (FixPoint{F(-1), 0}));
}

TEST(PlaneGeometryTest, ConstraintsAndCurveThroughMidpoint) {
  FixPoint out;
  // The larger component of the movement is kept and the other returns to the start value.
  ConstrainHV(0, 0, F(5), F(2), &out);
  EXPECT_EQ(out, (FixPoint{F(5), 0}));
  ConstrainHV(0, 0, F(2), F(-5), &out);
  EXPECT_EQ(out, (FixPoint{0, F(-5)}));
  Constrain45(0, 0, F(10), F(1), &out);  // near the horizontal
  EXPECT_EQ(out, (FixPoint{F(10), 0}));
  // On a diagonal the longer component sets both lengths and each keeps its sign, so (10, -8)
  // becomes (10, -10).
  Constrain45(0, 0, F(10), F(-8), &out);  // near the diagonal
  EXPECT_EQ(out, (FixPoint{F(10), F(-10)}));
  Constrain45(0, 0, F(-7), F(10), &out);
  EXPECT_EQ(out, (FixPoint{F(-10), F(10)}));
  FixPoint anchor;
  // The movement from (1, 1) is (3, 1), squared up to (3, 3). With the third flag set the anchor
  // moves the opposite way, to 1 - 3 = -2; the second call leaves that flag off and the anchor
  // stays.
  ConstrainDrag(F(1), F(1), F(4), F(2), true, true, true, false, &anchor, &out);
  EXPECT_EQ(out, (FixPoint{F(4), F(4)}));
  EXPECT_EQ(anchor, (FixPoint{F(-2), F(-2)}));
  ConstrainDrag(F(1), F(1), F(4), F(2), false, true, false, true, &anchor, &out);
  EXPECT_EQ(out, (FixPoint{F(4), F(1)}));
  EXPECT_EQ(anchor, (FixPoint{F(1), F(1)}));
  // Without a constraint the point is kept as it is, and the anchor mirrors the plain movement: (1
  // - 3, 1 - 1).
  ConstrainDrag(F(1), F(1), F(4), F(2), false, false, true, false, &anchor, &out);
  EXPECT_EQ(out, (FixPoint{F(4), F(2)}));
  EXPECT_EQ(anchor, (FixPoint{F(-2), 0}));

  // The cubic passes through M at t = 1/2.
  FixPoint c1;
  FixPoint c2;
  CubicThroughMidpoint(0, 0, F(5), F(6), F(12), 0, &c1, &c2);
  // A cubic at t = 1/2 is (A + 3 c1 + 3 c2 + E) / 8, evaluated here from the returned control
  // points.
  const double mx = (0 + 3 * FixedToDouble(c1.x) + 3 * FixedToDouble(c2.x) + 12) / 8;
  const double my = (0 + 3 * FixedToDouble(c1.y) + 3 * FixedToDouble(c2.y) + 0) / 8;
  EXPECT_NEAR(mx, 5, 1e-4);
  EXPECT_NEAR(my, 6, 1e-4);
  // The midpoint fixes only the sum of the control points, so their spacing needs its own check.
  // Here c1.x is 8/3 and c2.x is 20/3, which are 4 apart.
  EXPECT_NEAR(FixedToDouble(c2.x - c1.x), 4, 1e-4);  // (E - A) / 3
}

}  // namespace
}  // namespace kip
