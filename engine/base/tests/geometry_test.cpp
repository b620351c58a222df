/*
 * Checks the integer point, box and segment types where rounding, wrapping and empty values decide
 * the result. Each test builds small values by hand and compares them with exact results, so the
 * tests share no state beyond two range constants. Coordinates wrap at their own width, while
 * lengths and products are taken in a wider type. An empty box is one fixed value with min above
 * max, and the box tests check that it survives moving, merging and resizing.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kip/engine/points.h"
#include "kip/engine/rects.h"
#include "kip/engine/segments.h"

namespace eng {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(SPOINT, ConversionsScalingAndRotation) {
  // Only the low 16 bits survive: 70000 - 65536 = 4464.
  EXPECT_EQ(SPOINT::FromIPOINT(IPOINT(70000, -70000)), SPOINT(4464, -4464));
  EXPECT_EQ(IPOINT::FromSPOINT(SPOINT(-5, 7)), IPOINT(-5, 7));
  // The y shift is 10 * 0.25 = 2.5, stored as 2; x gains 0 * 0.5 and stays.
  EXPECT_EQ(SPOINT(10, 0).Skewed({0.5, 0.25}, {0, 0}), SPOINT(10, 2));
  EXPECT_EQ(SPOINT(3, 3).ScaledAbout({0.5, 0.5}, {0, 0}), SPOINT(1, 1));  // 1.5 rounds down
  EXPECT_EQ(SPOINT(-3, 5).ScaledRounded(0.5), SPOINT(-2, 2));             // -1.5 -> -2, 2.5 -> 2
  // 90 degrees about (10, 10): (20, 10) -> (10, 20).
  EXPECT_EQ(SPOINT(20, 10).RotatedAbout({1.0, 0.0}, {10, 10}), SPOINT(10, 20));
  // Division truncates toward zero, so -7 / 2 is -3, unlike the scaling above, which takes -1.5 to
  // -2.
  EXPECT_EQ(SPOINT(-7, 9) / 2, SPOINT(-3, 4));
  // Dividing by zero, or normalising a point of no length, yields zeros, so callers need no check
  // of their own.
  EXPECT_EQ(SPOINT(1, 1) / 0, SPOINT(0, 0));
  EXPECT_EQ(SPOINT(0, 0).Normalized(), DPOINT(0, 0));
  EXPECT_EQ(DPOINT().Normalized(), DPOINT(0, 0));
  EXPECT_EQ(SPOINT(3, 4).Normalized(), DPOINT(0.6, 0.8));
}

TEST(SPOINT, SixteenBitWrapAndWideProducts) {
  SPOINT p(32767, -32768);
  p.AddTo(SPOINT(1, -1));
  EXPECT_EQ(p, SPOINT(-32768, 32767));
  EXPECT_EQ(SPOINT::Difference(SPOINT(-32768, 0), SPOINT(1, 0)), SPOINT(32767, 0));
  // Far-apart points: the distance is the true one, not that of a wrapped difference.
  EXPECT_EQ(SPOINT(30000, 0).Distance2(SPOINT(-30000, 0)), 3600000000LL);
  // 2 * 32768 * 32768 is 2^31, one more than a signed 32-bit result could hold.
  EXPECT_EQ(SPOINT(-32768, -32768).Length2(), 2147483648LL);
  EXPECT_EQ(SPOINT(-32768, 32767).Cross(SPOINT(32767, -32768)), 32768LL * 32768 - 32767LL * 32767);
  EXPECT_TRUE(SPOINT(100, 1).IsParallel(SPOINT(200, 2)));
  EXPECT_FALSE(SPOINT(100, 0).IsParallel(SPOINT(0, 100)));
  // The limit applies to each axis and includes its end: (3, -3) is about 4.24 away, yet near
  // within 3.
  EXPECT_TRUE(SPOINT(0, 0).Near(SPOINT(3, -3), 3));
  EXPECT_FALSE(SPOINT(0, 0).Near(SPOINT(4, 0), 3));
}

TEST(IPOINT, ArithmeticWrapsAndProductsAreExact) {
  EXPECT_EQ(IPOINT(kMax, 0) + IPOINT(1, 0), IPOINT(kMin, 0));
  // The true quotient, 2^31, does not fit, and a plain int division would be undefined here; the
  // result wraps back to kMin.
  EXPECT_EQ(IPOINT(kMin, 6) / -1, IPOINT(kMin, -6));
  EXPECT_EQ(IPOINT(-7, 7) / 2, IPOINT(-3, 3));
  EXPECT_EQ(IPOINT(5, 5) / 0, IPOINT(0, 0));
  EXPECT_EQ(IPOINT(kMin, 0).Length2(), 4611686018427387904LL);
  EXPECT_EQ(IPOINT(-1000000000, 0).Distance2(IPOINT(1000000000, 0)), 4000000000000000000LL);
  EXPECT_EQ(IPOINT(kMax, kMin).Cross(IPOINT(kMin, kMax)), int64_t{kMax} * kMax - int64_t{kMin} * kMin);
  (void)IPOINT(kMin, kMin).Length2();  // the one corner beyond 63 bits wraps, never traps
  EXPECT_EQ(IPOINT(3, 4).Distance(IPOINT(0, 0)), 5.0);
  EXPECT_EQ(IPOINT(2, 3).Cross(IPOINT(4, 5)), -2);
  EXPECT_EQ(IPOINT(2, 3).Dot(IPOINT(4, 5)), 23);
  // kMin has no positive counterpart in 32 bits, so Abs leaves it negative.
  EXPECT_EQ(IPOINT(kMin, -1).Abs(), IPOINT(kMin, 1));
  EXPECT_EQ(IPOINT::RoundedFrom(DPOINT(2.5, -2.5)), IPOINT(2, -3));
  EXPECT_EQ(IPOINT(3, -3).ScaledRounded(0.5), IPOINT(1, -2));
  EXPECT_TRUE(IPOINT(5, 5).Dominates(IPOINT(5, 4)));
  IPOINT p(1, 2);
  // The argument is taken away from p, not p from the argument: 1 - 3 = -2 and 2 - 3 = -1.
  p.SubtractFrom(IPOINT(3, 3));
  EXPECT_EQ(p, IPOINT(-2, -1));
  p.MultiplyBy(-3);
  EXPECT_EQ(p, IPOINT(6, 3));
}

TEST(SRECT, EmptySentinelAndUnion) {
  SRECT r;
  EXPECT_TRUE(r.IsEmpty());
  // With min above max, the first point included replaces both corners through plain minimum and
  // maximum.
  EXPECT_EQ(r.min, SPOINT(32767, 32767));
  EXPECT_EQ(r.max, SPOINT(-32767, -32767));
  r.Offset(5, 5);  // an empty box stays the sentinel
  EXPECT_EQ(r, SRECT());
  r.IncludePoint(SPOINT(4, -2));
  EXPECT_FALSE(r.IsEmpty());
  EXPECT_EQ(r.min, SPOINT(4, -2));
  EXPECT_EQ(r.max, SPOINT(4, -2));
  SRECT other(SPOINT(10, 10), SPOINT(0, 20));  // normalised
  EXPECT_EQ(other.min, SPOINT(0, 10));
  r.Include(other);
  EXPECT_EQ(r, SRECT(SPOINT(0, -2), SPOINT(10, 20)));
  r.Include(SRECT());
  EXPECT_EQ(r, SRECT(SPOINT(0, -2), SPOINT(10, 20)));
  EXPECT_TRUE(r.Contains(SPOINT(10, 20)));
  EXPECT_TRUE(r.Intersects(SRECT(SPOINT(10, 20), SPOINT(30, 30))));  // touching
  EXPECT_EQ(SRECT::FromIRECT(IRECT(70000, 0, 1, 1)), SRECT(SPOINT(1, 0), SPOINT(4464, 1)));
}

TEST(IRECT, IntersectInflateAndContainment) {
  IRECT e;
  EXPECT_TRUE(e.IsEmpty());
  EXPECT_EQ(e.min, IPOINT(0x7FFFFFFF, 0x7FFFFFFF));
  EXPECT_EQ(e.max, IPOINT(-0x7FFFFFFF, -0x7FFFFFFF));
  IRECT one = e.Including(IPOINT(3, 4));
  EXPECT_FALSE(one.IsEmpty());

  const IRECT a(0, 0, 10, 10);
  // Boxes include their edges, so sharing only x = 10 gives a box of zero width that is not empty.
  const IRECT touching = a.Intersection(IRECT(10, 0, 20, 10));
  EXPECT_FALSE(touching.IsEmpty());
  EXPECT_EQ(touching, IRECT(10, 0, 10, 10));
  // One column further apart, the result is the full empty value, not a box inverted in x alone.
  EXPECT_EQ(a.Intersection(IRECT(11, 0, 20, 10)), IRECT());
  EXPECT_EQ(a.Union(IRECT(-5, 3, 2, 40)), IRECT(-5, 0, 10, 40));

  IRECT b = a;
  b.Deflate(5);
  EXPECT_EQ(b, IRECT(5, 5, 5, 5));
  // From the single point (5, 5) this would give min 6 and max 4, so the box collapses to the
  // empty value.
  b.Deflate(1);
  EXPECT_EQ(b, IRECT());
  b.Inflate(-10);  // an empty box stays empty whatever the amount
  EXPECT_EQ(b, IRECT());
  b.Inflate(100);
  EXPECT_EQ(b, IRECT());
  IRECT wide(kMin + 1, 0, kMax, 1);
  // The lower stop is -0x7FFFFFFF rather than kMin, the same bounds that the empty value uses.
  wide.Inflate(10);  // saturates, no overflow
  EXPECT_EQ(wide.min.x, -0x7FFFFFFF);
  EXPECT_EQ(wide.max.x, 0x7FFFFFFF);

  EXPECT_TRUE(a.Contains(IPOINT(10, 0)));
  EXPECT_TRUE(a.NotContains(IPOINT(11, 0)));
  EXPECT_TRUE(a.Contains(IRECT(1, 1, 10, 10)));
  EXPECT_TRUE(a.OutsideXRange(-1));
  EXPECT_TRUE(a.InYRange(10));
  EXPECT_EQ(IRECT::FromSRECT(SRECT(SPOINT(5, -5), SPOINT(-5, 5))), IRECT(-5, -5, 5, 5));
}

TEST(Segments, PointsAtParameters) {
  const VECTOR v(IPOINT(0, 0), IPOINT(10, -5));
  EXPECT_EQ(v.IPointAt(0.25), IPOINT(2, -1));  // (2.5, -1.25)
  EXPECT_EQ(v.IPointAt(0.5), IPOINT(5, -3));   // (5, -2.5): the half goes down
  EXPECT_EQ(v.Bounds(), IRECT(0, -5, 10, 0));
  const SHORTSPLINE s(IPOINT(0, 0), IPOINT(10, 20), IPOINT(20, 0));
  EXPECT_EQ(s.PointAt(0.5), DPOINT(10, 10));
  const CURVE c(IPOINT(0, 0), IPOINT(0, 30), IPOINT(30, 30), IPOINT(30, 0));
  // The weights at 0.5 are 1/8, 3/8, 3/8, 1/8: x = 11.25 + 3.75 = 15 and y = 11.25 + 11.25 = 22.5.
  EXPECT_EQ(c.PointAt(0.5), DPOINT(15, 22.5));
  EXPECT_EQ(c.IPointAt(0.5), IPOINT(15, 22));
  EXPECT_EQ(c.IPointAt(1.0), IPOINT(30, 0));
  // The discriminant is 2 * 2 - 4 * 1 * 1 = 0.
  EXPECT_TRUE((QUADRATIC{1, 2, 1}).HasDoubleRoot());
  EXPECT_TRUE(QUADRATIC{}.IsZero());
  EXPECT_EQ(SCALEMAP{}.scale, DPOINT(1.0, 1.0));
}

}  // namespace
}  // namespace eng
