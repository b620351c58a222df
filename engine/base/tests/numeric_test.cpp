/*
 * Pins exact results of the engine's scalar numeric helpers at the inputs where a simpler formula
 * would go wrong: ties, values at the int32 limits, NaN, zero divisors and degenerate quadratics.
 * Each test stands alone and shares no state. Comparisons are exact, with no tolerance, so a
 * change in rounding direction or in the order of floating-point steps can show up here.
 */
#include "kip/engine/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace eng {
namespace {

TEST(RoundHalfDown, HalvesGoTowardMinusInfinity) {
  struct Case {
    double in;
    double out;
  };
  // The value just below 0.5 catches floor(x + 0.5), whose sum rounds up to 1.0. At
  // 4503599627370497 doubles are 1 apart, so ceil(x - 0.5) would give 4503599627370496.
  const Case cases[] = {
      {2.5, 2},   {-2.5, -3}, {0.5, 0},   {-0.5, -1},  {3.0, 3},   {-3.0, -3},
      {2.4, 2},   {2.6, 3},   {-2.4, -2}, {-2.6, -3},  {0.49999999999999994, 0},
      // Large values where x - 0.5 is not representable in a double.
      {4503599627370497.0, 4503599627370497.0},
      {-4503599627370497.0, -4503599627370497.0},
      {9007199254740992.0, 9007199254740992.0},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundHalfDown(c.in), c.out) << c.in;
}

TEST(RoundHalfDown, ToIntSaturatesAndMapsNaNToZero) {
  EXPECT_EQ(RoundToInt(-2.5), -3);
  EXPECT_EQ(RoundToInt(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(RoundToInt(-1e300), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(RoundToInt(std::nan("")), 0);
  EXPECT_EQ(TruncToInt(-7.9), -7);
}

TEST(ScalarHelpers, EdgeValues) {
  EXPECT_EQ(ToF2Dot14(1.0), 16384);
  EXPECT_EQ(ToF2Dot14(-0.5), -8191);
  EXPECT_EQ(ToF2Dot14(0.0), 0);
  // The magnitude of the smallest int32 has no int32 form, so callers can get a negative result
  // back.
  EXPECT_EQ(IAbs(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ISquare(65536), 0);  // wraps, no overflow trap
  EXPECT_EQ(ISign(-9), -1);
  EXPECT_EQ(DSign(-0.0), 0.0);
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_TRUE(IsOdd(-3));
  EXPECT_TRUE(IsEven(-4));
  EXPECT_EQ(MaxUInt32(), 0xFFFFFFFFu);
}

TEST(SolveQuadratic, RootsInAscendingOrder) {
  double r[2] = {9, 9};
  ASSERT_EQ(SolveQuadratic(r, 1, -3, 2), 2);
  EXPECT_EQ(r[0], 1.0);
  EXPECT_EQ(r[1], 2.0);
  ASSERT_EQ(SolveQuadratic(r, 1, -1, 0.25), 1);  // discriminant exactly 0
  EXPECT_EQ(r[0], 0.5);
  ASSERT_EQ(SolveQuadratic(r, 0, 2, -1), 1);  // linear
  EXPECT_EQ(r[0], 0.5);
  // Filling both slots with 9 shows that the solver itself writes the zeros when there is no root.
  r[0] = r[1] = 9;
  EXPECT_EQ(SolveQuadratic(r, 0, 0, 5), 0);
  EXPECT_EQ(r[0], 0.0);
  EXPECT_EQ(r[1], 0.0);
  EXPECT_EQ(SolveQuadratic(r, 1, 0, 1), 0);  // complex roots
}

TEST(SolveQuadratic, UnitIntervalKeepsRootsInZeroToOne) {
  struct Case {
    double a, b, c;
    int n;
    double first;
  };
  const Case cases[] = {
      {1, -3, 2, 1, 1.0},      // roots 1 and 2: 2 dropped, exactly 1 kept
      {1, 0, -4, 0, 0},        // -2 and 2
      {1, 0.5, -0.5, 1, 0.5},  // -1 and 0.5: the second moves to the front
      {1, -1, 0, 2, 0.0},      // 0 and 1 both kept (exact comparisons)
      {0, 0, 5, 0, 0},
  };
  for (const Case& c : cases) {
    double r[2];
    EXPECT_EQ(SolveQuadraticUnit(r, c.a, c.b, c.c), c.n) << c.a << " " << c.b << " " << c.c;
    // The first root is compared only when one is reported.
    if (c.n > 0) {
      EXPECT_EQ(r[0], c.first);
    }
  }
}

TEST(DivRound, RoundsAndNeverTraps) {
  EXPECT_EQ(DivRound(7, 2), 4);
  // -3.5 becomes -3 while 3.5 becomes 4, so in both cases the half goes up.
  EXPECT_EQ(DivRound(-7, 2), -3);
  EXPECT_EQ(DivRound(5, 0), 0);
  // Adding half the divisor in 32 bits would overflow here.
  EXPECT_EQ(DivRound(std::numeric_limits<int32_t>::max(), 2), 1073741824);
  // The true quotient, 2147483648, does not fit in an int32.
  EXPECT_EQ(DivRound(std::numeric_limits<int32_t>::min(), -1), std::numeric_limits<int32_t>::min());
}

TEST(CompareInts, OrdersExtremesThatADifferenceWouldWrap) {
  // With subtraction, 5 minus the minimum would wrap to a negative number and sort 5 first.
  std::vector<int32_t> v = {5, std::numeric_limits<int32_t>::min(), -1, std::numeric_limits<int32_t>::max(), 0};
  std::qsort(v.data(), v.size(), sizeof(int32_t), CompareInts);
  EXPECT_EQ(v, (std::vector<int32_t>{std::numeric_limits<int32_t>::min(), -1, 0, 5,
                                     std::numeric_limits<int32_t>::max()}));
  const int32_t a = std::numeric_limits<int32_t>::min();
  const int32_t b = 1;
  EXPECT_LT(CompareInts(&a, &b), 0);  // a - b would wrap to positive
}

}  // namespace
}  // namespace eng
