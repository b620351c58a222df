// Fixed-point arithmetic: rounding, saturation and roots checked against
// exact rational arithmetic (128-bit integers) over many random operands,
// plus the defined answers for division by zero and the table cases.
#include "kip/runtime/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "kip/runtime/failure.h"
#include "kip/testing/fixed_number.h"

namespace kip {
namespace {

using i128 = __int128;

using ::kip::testing::F;

// The operands here stay far inside 128 bits: a product of two 32-bit values is at most 2^62 in
// size, so neither the negation nor the doubling in the checks below can overflow.
i128 Abs(i128 v) { return v < 0 ? -v : v; }

// True when r is num/den rounded to the nearest integer with halves away
// from zero: |num - r*den| <= |den|/2, and on an exact half |r| is the
// larger candidate.
bool IsRoundedQuotient(i128 num, i128 den, i128 r) {
  // Moving the sign of den onto num leaves the quotient unchanged and lets the tests below use den
  // as its own magnitude.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // The error is doubled rather than den halved, because half of an odd den is not an integer. For
  // 5/2 with r = 3 the doubled error is 2, equal to den, and 6 > 5 accepts it; r = 2 has the same
  // error, but 4 > 5 fails.
  const i128 err2 = 2 * Abs(num - r * den);
  if (err2 > den) return false;
  if (err2 == den) return Abs(r * den) > Abs(num);  // a half: away from zero
  return true;
}

// True when r is num/den truncated toward zero.
bool IsTruncatedQuotient(i128 num, i128 den, i128 r) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // Truncation leaves a remainder with the sign of num. For -7/2, r = -3 leaves -1 and is
  // accepted, while the floored r = -4 leaves +1 and is rejected.
  const i128 rem = num - r * den;
  if (Abs(rem) >= den) return false;
  // A zero remainder has no sign to compare, so it is accepted first; without that, the exact 6/2
  // = 3 would fail the sign test.
  return rem == 0 || (rem > 0) == (num > 0);
}

class RandomOperands : public ::testing::Test {
 protected:
  // The constant seed, with a new fixture object for each test, gives the same operands on each
  // run, whatever other tests run before it.
  std::mt19937_64 rng{20240611};
  // Mixes magnitudes: full 32-bit, around 1.0, small, and edge values.
  Fixed Next() {
    // One draw picks the kind of operand and a second its value. A uniform 32-bit draw alone would
    // hardly ever give zero, a limit or a tiny value.
    switch (rng() % 6) {
      case 0:
        return static_cast<Fixed>(static_cast<uint32_t>(rng()));
      case 1:
        // The remainder is unsigned, so it is made signed before the offset is taken off;
        // otherwise the lower half would wrap. The range is -32.0 to just under 32.0.
        return static_cast<Fixed>(static_cast<int64_t>(rng() % 0x400000) - 0x200000);
      case 2:
        return static_cast<Fixed>(static_cast<int64_t>(rng() % 0x20000000) - 0x10000000);
      case 3:
        // Raw values from -256 to 255 make products near the rounding threshold: 128 * -256 is
        // exactly minus half a unit and must round to -1.
        return static_cast<Fixed>(static_cast<int64_t>(rng() % 512) - 256);
      case 4: {
        static const Fixed edges[] = {0, 1, -1, kFixedOne, -kFixedOne, kFixedHalf, -kFixedHalf,
                                      kFixedMax, kFixedMinusMax, kFixedOutOfRange, 0x7FFF0000,
                                      -0x7FFF0000, 0x10001, -0x10001, 3, 0x30000};
        return edges[rng() % (sizeof edges / sizeof edges[0])];
      }
      default:
        return static_cast<Fixed>(static_cast<int64_t>(rng() % 0x2000000) - 0x1000000);
    }
  }
};

TEST_F(RandomOperands, FixedMulRoundsHalfAwayAndFlagsOverflow) {
  for (int i = 0; i < 200000; ++i) {
    const Fixed a = Next();
    const Fixed b = Next();
    const Fixed r = FixedMul(a, b);
    // Both factors carry a scale of 65536, so their product carries it twice and one division by
    // 65536 brings it back to a Fixed.
    const i128 p = static_cast<i128>(a) * b;
    // Find the exact rounded value independently, then compare.
    i128 exact = p / 65536;
    // Truncation is at most one away from the rounded value, so three candidates are enough:
    // 98304/65536 truncates to 1 and is corrected to 2. Changing exact also moves the loop bound,
    // but just one integer can pass the check, so the result stands.
    for (i128 c = exact - 1; c <= exact + 1; ++c) {
      if (IsRoundedQuotient(p, 65536, c)) exact = c;
    }
    // This checks the reference itself. If no candidate had matched, exact would still hold the
    // truncated quotient and the comparison below would mean nothing.
    ASSERT_TRUE(IsRoundedQuotient(p, 65536, exact));
    // INT32_MIN counts as in range here, and its bits are those of kFixedOutOfRange, so at that
    // value the two branches expect the same answer.
    if (exact >= INT32_MIN && exact <= INT32_MAX) {
      ASSERT_EQ(r, static_cast<Fixed>(exact)) << a << " * " << b;
    } else {
      ASSERT_EQ(r, kFixedOutOfRange) << a << " * " << b;
    }
    // The checked form raises failure 0 exactly when the result passes
    // +-2147483647.
    const CaughtFailure caught = CatchFailure([&] { (void)FixedMulChecked(a, b); });
    // The checked form has a symmetric range: an exact result of -2147483648 raises the failure,
    // although the plain form returns it as a value.
    const bool overflow = exact > 2147483647 || exact < -2147483647;
    ASSERT_EQ(caught.failed, overflow) << a << " * " << b;
    if (overflow) {
      ASSERT_EQ(caught.code, 0);
    }
  }
}

TEST_F(RandomOperands, FixedDivRoundsHalfAwayAndSaturatesOnZero) {
  for (int i = 0; i < 200000; ++i) {
    const Fixed a = Next();
    const Fixed b = Next();
    const Fixed r = FixedDiv(a, b);
    // Zero must be handled before the reference quotient is formed, since num / b would itself
    // divide by zero. A zero dividend counts as not negative, so 0/0 expects kFixedMax.
    if (b == 0) {
      ASSERT_EQ(r, a < 0 ? kFixedMinusMax : kFixedMax);
      continue;
    }
    // Scaling the dividend first keeps 16 fraction bits in the quotient: for 1.0 / 3.0, 2^32 /
    // 196608 is 21845.33, which rounds to 0x5555.
    const i128 num = static_cast<i128>(a) * 65536;
    i128 exact = num / b;
    for (i128 c = exact - 1; c <= exact + 1; ++c) {
      if (IsRoundedQuotient(num, b, c)) exact = c;
    }
    if (exact >= INT32_MIN && exact <= INT32_MAX) {
      ASSERT_EQ(r, static_cast<Fixed>(exact)) << a << " / " << b;
    } else {
      // A quotient too large for 32 bits gives the one marker for both signs, unlike the zero
      // divisor above, which keeps the sign of the dividend.
      ASSERT_EQ(r, kFixedOutOfRange) << a << " / " << b;
    }
  }
}

TEST_F(RandomOperands, FixedMulDivTruncatesAndSaturates) {
  for (int i = 0; i < 200000; ++i) {
    const Fixed a = Next();
    const Fixed b = Next();
    const Fixed c = Next();
    const Fixed r = FixedMulDiv(a, b, c);
    const i128 p = static_cast<i128>(a) * b;
    if (c == 0) {
      // A zero product falls on the kFixedOutOfRange side here, the opposite of FixedDiv, where
      // 0/0 gives kFixedMax.
      ASSERT_EQ(r, p > 0 ? kFixedMax : kFixedOutOfRange);
      continue;
    }
    // The scale of c cancels one of the two scales in p, so no factor of 65536 appears. Integer
    // division in C++ already truncates toward zero, which makes q the reference without a search.
    const i128 q = p / c;
    ASSERT_TRUE(IsTruncatedQuotient(p, c, q));
    if (q > INT32_MAX) {
      ASSERT_EQ(r, kFixedMax);
    } else if (q < INT32_MIN) {
      ASSERT_EQ(r, kFixedOutOfRange);
    } else {
      ASSERT_EQ(r, static_cast<Fixed>(q)) << a << " * " << b << " / " << c;
    }
  }
}

TEST_F(RandomOperands, SmallProductsAndQuotients) {
  for (int i = 0; i < 100000; ++i) {
    const int16_t a = static_cast<int16_t>(rng());
    const int16_t b = static_cast<int16_t>(rng());
    // One draw in four takes 0, 1 or 2, so a zero divisor comes up about once in twelve rounds
    // instead of once in 65536.
    const int16_t c = static_cast<int16_t>(rng() % 4 == 0 ? rng() % 3 : rng());
    const int32_t p = static_cast<int32_t>(a) * b;
    ASSERT_EQ(ShortMul(a, b), p);
    // The same bits are read as unsigned, so -1 stands for 65535. The expected product is widened
    // to uint32_t first, because 65535 * 65535 would overflow the int that both factors promote
    // to.
    ASSERT_EQ(U16Mul(static_cast<uint16_t>(a), static_cast<uint16_t>(b)),
              static_cast<uint32_t>(static_cast<uint16_t>(a)) * static_cast<uint16_t>(b));
    if (c == 0) {
      ASSERT_EQ(ShortMulDiv(a, b, c), p < 0 ? kFixedMinusMax : kFixedMax);
      ASSERT_EQ(ShortMulDivRound(a, b, c), kFixedOutOfRange);
      continue;
    }
    ASSERT_TRUE(IsTruncatedQuotient(p, c, ShortMulDiv(a, b, c)));
    ASSERT_TRUE(IsRoundedQuotient(p, c, ShortMulDivRound(a, b, c))) << a << " " << b << " " << c;
  }
}

TEST_F(RandomOperands, FixedAdd3CheckedRaisesOutsideThe16BitIntegerRange) {
  for (int i = 0; i < 100000; ++i) {
    // Halving lets many sums stay in range, while three halves can still reach 3 * 2^30, beyond
    // the 32-bit limit of 2^31, so both outcomes are drawn.
    const Fixed a = Next() / 2;
    const Fixed b = Next() / 2;
    const Fixed c = Next() / 2;
    const int64_t sum = static_cast<int64_t>(a) + b + c;
    // Integer part by floor division of the exact sum.
    const int64_t ip = (sum >= 0) ? sum / 65536 : -((-sum + 65535) / 65536);
    Fixed r = 0;
    const CaughtFailure caught = CatchFailure([&] { r = FixedAdd3Checked(a, b, c); });
    // The lower limit is -32767, so a sum from -32768.0 up to just below -32767.0 raises the
    // failure even though it would fit in 32 bits.
    if (ip > 32767 || ip < -32767) {
      ASSERT_TRUE(caught.failed);
      ASSERT_EQ(caught.code, -108);
    } else {
      ASSERT_FALSE(caught.failed);
      ASSERT_EQ(r, static_cast<Fixed>(sum));
    }
  }
}

TEST_F(RandomOperands, Wide64ArithmeticMatchesExactIntegers) {
  for (int i = 0; i < 100000; ++i) {
    const Fixed a = Next();
    const Fixed b = Next();
    Wide64 w;
    Wide64Mul(a, b, &w);
    const int64_t p = static_cast<int64_t>(a) * b;
    // The high half is signed and the low half unsigned, together forming one two's complement
    // number: a product of -1 is hi = -1 with lo = 0xFFFFFFFF.
    ASSERT_EQ(w.hi, static_cast<int32_t>(p >> 32));
    ASSERT_EQ(w.lo, static_cast<uint32_t>(p));
    Wide64 n = w;
    Wide64Negate(&n);
    // Unsigned negation is defined modulo 2^64, so the reference is exact for any product.
    const uint64_t neg = 0 - static_cast<uint64_t>(p);
    ASSERT_EQ(static_cast<uint32_t>(n.hi), static_cast<uint32_t>(neg >> 32));
    ASSERT_EQ(n.lo, static_cast<uint32_t>(neg));
    Wide64 s;
    // Adding a value to its negation tests the carry between the halves: for 1, the low words 1 +
    // 0xFFFFFFFF wrap to 0 and must carry into hi = -1 to reach 0.
    Wide64Add(w, n, &s);
    ASSERT_EQ(s.hi, 0);
    ASSERT_EQ(s.lo, 0u);
    const int32_t d = Next();
    const int32_t q = Wide64DivSat(w, d);
    if (d != 0) {
      const i128 e = static_cast<i128>(p) / d;
      ASSERT_EQ(q, e > INT32_MAX ? kFixedMax : e < INT32_MIN ? kFixedOutOfRange : static_cast<int32_t>(e));
    }
  }
}

TEST_F(RandomOperands, IntSqrtIsTheFlooredRootOrJustBelowASquare) {
  // The last Newton step may land on k when n lies just below k*k (within
  // k/8; k*k - 1 from 516 on is the common case); 3 gives 2; otherwise the
  // result is floor(sqrt(n)).  Below 516 it is always the floor, 3 aside.
  auto check = [](uint32_t n) {
    const uint64_t r = static_cast<uint64_t>(IntSqrt(n));
    // The cap starts at the square of 0x7FFF, which is 0x3FFF0001; from there on the answer stays
    // 0x7FFF however large n is.
    if (n > 0x3FFF0000u) return r == 0x7FFF;
    if (n == 3) return r == 2;
    // The double root is just a first guess. The two loops move it down and then up until it is
    // the exact integer floor.
    uint64_t fl = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
    while (fl * fl > n) --fl;
    while ((fl + 1) * (fl + 1) <= n) ++fl;
    if (r == fl) return true;
    const uint64_t k = fl + 1;
    // For n = 575, k is 24 and 576 - 575 = 1, so 8 <= 24 allows 24 as well as 23. For k = 40 the
    // allowance reaches down to 1595, where 5 * 8 = 40.
    return n >= 516 && r == k && (k * k - n) * 8 <= k;
  };
  for (uint32_t n = 0; n < 70000; ++n) ASSERT_TRUE(check(n)) << n;
  // The floored root changes at squares, so each one is tried with two neighbours on either side.
  // Starting at 2 keeps k * k - 2 from wrapping below zero.
  for (uint64_t k = 2; k <= 32768; ++k) {
    for (int64_t d = -2; d <= 2; ++d) {
      const uint64_t n = k * k + d;
      if (n <= 0xFFFFFFFFu) {
        ASSERT_TRUE(check(static_cast<uint32_t>(n))) << n;
      }
    }
  }
  for (int i = 0; i < 200000; ++i) {
    const uint32_t n = static_cast<uint32_t>(rng());
    ASSERT_TRUE(check(n)) << n;
  }
}

TEST(FixedArithmetic, TableCases) {
  EXPECT_EQ(FixedMul(F(1.5), F(1.5)), F(2.25));
  // 0x10001 * 0x8000 is 0x80008000, or 0x8000 and exactly one half after scaling, so it rounds
  // away from zero to 0x8001; the negative case mirrors it.
  EXPECT_EQ(FixedMul(0x10001, 0x8000), 0x8001);
  EXPECT_EQ(FixedMul(-0x10001, 0x8000), -0x8001);
  EXPECT_EQ(FixedMul(kFixedOne, kFixedOutOfRange), kFixedOutOfRange);  // 1.0 passes the other through
  EXPECT_EQ(FixedDiv(kFixedOne, F(3.0)), 0x5555);
  EXPECT_EQ(FixedDiv(F(-5.0), 0), kFixedMinusMax);
  EXPECT_EQ(FixedDiv(0, 0), kFixedMax);
  EXPECT_EQ(FixedMulInt(F(2.5), 3), 8);  // 7.5 rounds away from zero
  EXPECT_EQ(FixedMulInt(F(-2.5), 3), -8);

  EXPECT_EQ(FixedRound(F(2.5)), 3);
  EXPECT_EQ(FixedRound(F(-2.5)), -3);
  EXPECT_EQ(FixedRound(F(-2.25)), -2);
  EXPECT_EQ(FixedRoundFixed(F(-0.5)), F(-1.0));
  EXPECT_EQ(FixedRoundFixed(F(2.5)), F(3.0));
  EXPECT_EQ(FixedRoundFixed(F(-2.25)), F(-2.0));
  // This variant sends a half toward positive infinity, so -2.5 becomes -2.0, where
  // FixedRoundFixed would go away from zero to -3.0.
  EXPECT_EQ(FixedRoundFixedUp(F(-2.5)), F(-2.0));
  EXPECT_EQ(FixedTrunc(F(-2.75)), -2);
  EXPECT_EQ(FixedTrunc(kFixedOutOfRange), -32768);
  EXPECT_EQ(FixedTruncFixed(F(-2.75)), F(-2.0));
  EXPECT_EQ(FixedTruncFixed(F(2.75)), F(2.0));

  EXPECT_EQ(IntToFixedSat(40000), kFixedMax);
  EXPECT_EQ(IntToFixedSat(-32768), kFixedOutOfRange);
  EXPECT_EQ(IntToFixedSat(-40000), kFixedMinusMax);
  EXPECT_EQ(IntToFixedSat(7), F(7.0));

  EXPECT_EQ(DoubleToFixed(-1.5 / 65536), -2);
  EXPECT_EQ(DoubleToFixed(0.5 / 65536), 1);
  EXPECT_EQ(DoubleToFixed(40000.0), kFixedOutOfRange);
  // NaN compares false with any bound, so a test for too large or too small alone would let it
  // through to an integer conversion that C++ leaves undefined.
  EXPECT_EQ(DoubleToFixed(std::nan("")), kFixedOutOfRange);
  EXPECT_EQ(DoubleToFixed(-32768.0), kFixedOutOfRange);  // in range: exactly 0x80000000
  EXPECT_EQ(FloatToFixed(0.25f), 0x4000);
  EXPECT_EQ(RoundHalfUp(-2.5), -2.0);

  EXPECT_EQ(IntSqrt(575), 24);
  EXPECT_EQ(IntSqrt(576), 24);
  EXPECT_EQ(IntSqrt(3), 2);
  EXPECT_EQ(IntSqrt(0x3FFF0001), 0x7FFF);
  EXPECT_EQ(IntHypot(-32768, -32768), 0x7FFF);  // 2^31 does not wrap negative
  EXPECT_NEAR(FixedHypot(F(3.0), F(4.0)), F(5.0), 16);
  EXPECT_EQ(FixedHypot(kFixedOutOfRange, kFixedOutOfRange), kFixedMax);

  Wide64 w{0x100, 0};  // 2^40
  EXPECT_EQ(Wide64DivSat(w, 1), kFixedMax);
  // The negation works in place, so the two checks after it divide -2^40, not 2^40.
  Wide64Negate(&w);
  EXPECT_EQ(Wide64DivSat(w, 1), kFixedOutOfRange);
  EXPECT_EQ(Wide64DivSat(w, 0), kFixedOutOfRange);
  EXPECT_EQ(Wide64DivSat(Wide64{0, 5}, 0), kFixedMax);
  EXPECT_EQ(Wide64DivSat(Wide64{INT32_MIN, 0}, -1), kFixedMax);  // INT64_MIN / -1
  EXPECT_EQ(FixedMulDiv(F(100.0), F(200.0), 0), kFixedMax);
  EXPECT_EQ(FixedMulDiv(F(-100.0), F(200.0), 0), kFixedOutOfRange);
  Wide64 x;
  FixedToWide(F(-1.5), &x);
  EXPECT_EQ(Wide64ToFixed(x), F(-1.5));
  Wide64FromInt(-3, &x);
  EXPECT_EQ(x.hi, -1);
  EXPECT_EQ(x.lo, static_cast<uint32_t>(-3));
  EXPECT_EQ(Wide64RoundInt(Wide64{5, 0x80000000u}), 5);  // a half rounds down
  EXPECT_EQ(Wide64RoundInt(Wide64{5, 0x80000001u}), 6);
  // Here the low word has 16 fraction bits: 0x18000 is 1.5 and gives 2, so this half goes up,
  // while Wide64RoundInt sends its half down.
  EXPECT_EQ(Wide64ToFixedRound(Wide64{0, 0x00018000u}), 2);
  EXPECT_EQ(IntMulU16(-2, 3), -6);
}

TEST(FixedArithmetic, Angles) {
  EXPECT_EQ(FixedSinDeg(F(30.0)), 0x8000);
  EXPECT_EQ(FixedSinDeg(F(90.0)), 0x10000);
  EXPECT_EQ(FixedSinDeg(F(-90.0)), -0x10000);
  EXPECT_EQ(FixedSinDeg(F(450.0)), 0x10000);
  EXPECT_EQ(FixedSinDeg(F(180.0)), 0);
  EXPECT_EQ(FixedSinDeg(F(210.0)), -0x8000);
  EXPECT_EQ(FixedCosDeg(F(60.0)), 0x8000);
  // The largest angle plus 90 degrees does not wrap around.
  EXPECT_NEAR(FixedCosDeg(kFixedMax), std::cos(FixedToDouble(kFixedMax) * M_PI / 180.0) * 65536.0, 3.0);
  // The table sine is within a few units of the true sine everywhere.
  for (int deg16 = -720 * 16; deg16 <= 720 * 16; deg16 += 7) {
    // deg16 counts sixteenths of a degree, and 65536 / 16 = 4096 turns it into a Fixed. The step
    // of 7 shares no factor with 16, so the walk meets each sixteenth between whole degrees.
    const Fixed a = deg16 * 4096;
    const double s = std::sin(FixedToDouble(a) * M_PI / 180.0) * 65536.0;
    ASSERT_NEAR(FixedSinDeg(a), s, 4.0) << deg16;  // linear interpolation between whole degrees
  }
  EXPECT_EQ(FixedAsinDeg(0), 0);
  EXPECT_EQ(FixedAsinDeg(0x8000), F(30.0));
  EXPECT_EQ(FixedAsinDeg(-0x8000), F(-30.0));
  EXPECT_EQ(FixedAsinDeg(kFixedOne), F(90.0));
  EXPECT_EQ(FixedAsinDeg(F(2.0)), F(90.0));  // no arcsine: answered, table not overrun
  EXPECT_EQ(FixedAsinDeg(kFixedOutOfRange), F(-90.0));
  EXPECT_NEAR(FixedAsinDeg(F(0.7071067)), F(45.0), 8);
  EXPECT_EQ(FixedAcosDeg(0x8000), F(60.0));
  EXPECT_EQ(FixedTanDeg(F(45.0)), kFixedOne);
  EXPECT_EQ(FixedAtanDeg(kFixedOne), F(45.0));
  // The arguments come as x, then y, the reverse of std::atan2: (-1, 0) points along the negative
  // x axis and gives 180 degrees.
  EXPECT_EQ(FixedAtan2Deg(F(-1.0), 0), F(180.0));
  EXPECT_EQ(IntAtan2Deg(-1, 0), 180);
  EXPECT_EQ(IntAtan2Deg360(0, -1), 270);
  EXPECT_EQ(IntAtan2Deg360(-5, 0), 180);
  EXPECT_EQ(IntAtan2Deg(0, 0), 0);
  EXPECT_EQ(IntAngleDeg360(0, -3), 270.0);
  EXPECT_EQ(IntAngleDeg360(-3, 0), 180.0);
  EXPECT_NEAR(IntAngleDeg360(1, -1), 315.0, 1e-9);
  EXPECT_EQ(Asin12Deg16(0), 0);
  // The input has 4096 as 1.0 and the result is in sixteenths of a degree: 90 * 16 = 1440, and one
  // half gives 30 * 16 = 480.
  EXPECT_EQ(Asin12Deg16(4096), 1440);
  EXPECT_EQ(Asin12Deg16(2048), 480);
  EXPECT_EQ(Asin12Deg16(8192), 1440);      // a multiple of 4096 counts as 4096
  EXPECT_EQ(Asin12Deg16(4096 + 2048), 480);
  EXPECT_EQ(Asin12Deg16(-2048), 480);      // low 12 bits of -2048 are 2048
}

TEST(FixedArithmetic, Vectors) {
  // Distance from (0, 5) to the x axis, on coordinates large enough to need prescaling.
  EXPECT_EQ(FixedDistToLine(0, 0, F(10.0), 0, 0, F(5.0)), F(5.0));
  EXPECT_EQ(FixedDistToLine(0, 0, 100, 0, 50, -30), 30);
  // A degenerate line gives the distance to its point.
  EXPECT_NEAR(FixedDistToLine(F(1.0), F(1.0), F(1.0), F(1.0), F(4.0), F(5.0)), F(5.0), 64);
  // The cache starts at 0 and the first call leaves the line's length, 100, in it. The second call
  // passes the same line, for which that length still holds.
  int32_t cache = 0;
  EXPECT_EQ(FixedDistToLine(0, 0, 0, 100, 7, 3, &cache), 7);
  EXPECT_EQ(cache, 100);
  EXPECT_EQ(FixedDistToLine(0, 0, 0, 100, -9, 3, &cache), 9);
  // Extreme coordinates neither overflow nor crash.
  (void)FixedDistToLine(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX);

  Fixed x = 0;
  Fixed y = 0;
  // The direction (3, 4) has length 5, so 10 units along it add (6, 8) to the start (1, 1).
  FixedPointAlong(F(3.0), F(4.0), F(10.0), F(1.0), F(1.0), &x, &y);
  EXPECT_NEAR(x, F(7.0), 4);
  EXPECT_NEAR(y, F(9.0), 4);
  // A zero direction cannot be scaled to a length, so the start point itself comes back, replacing
  // the values left by the call before.
  FixedPointAlong(0, 0, F(10.0), F(1.0), F(2.0), &x, &y);
  EXPECT_EQ(x, F(1.0));
  EXPECT_EQ(y, F(2.0));

  EXPECT_NEAR(FixedVectorCos(F(1.0), 0, F(1.0), F(1.0)), F(0.70710678), 64);
  EXPECT_EQ(FixedVectorCos(F(1.0), 0, 0, F(1.0)), 0);
  EXPECT_EQ(FixedVectorCos(0, 0, 0, 0), 0);
}

}  // namespace
}  // namespace kip
