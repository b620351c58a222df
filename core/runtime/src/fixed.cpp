// 16.16 fixed-point arithmetic.
#include "kip/runtime/fixed.h"

#include <cmath>
#include <cstdlib>

#include "fixed_ops.h"
#include "kip/runtime/failure.h"

namespace kip {

// Does 16.16 arithmetic on 32-bit values, widening to 64 or 128 bits in the middle and narrowing
// at the end. The narrowing step decides what overflow means: a marker of 0x80000000, saturation,
// a raised failure or a plain wrap. Sines and arcsines share one-degree tables with linear
// interpolation, while tangents and arctangents go through double. Lengths are integer square
// roots of operands scaled down to 16 bits and shifted back up, so large ones are approximate.
// Nothing here keeps state between calls; the length cache in FixedDistToLine belongs to the
// caller.
const uint16_t kSineTable16[91] = {
    0,     1144,  2287,  3430,  4572,  5712,  6850,  7987,  9121,  10252, 11380, 12505, 13626,
    14742, 15855, 16962, 18064, 19161, 20252, 21336, 22415, 23486, 24550, 25607, 26656, 27697,
    28729, 29753, 30767, 31772, 32768, 33754, 34729, 35693, 36647, 37590, 38521, 39441, 40348,
    41243, 42126, 42995, 43852, 44695, 45525, 46341, 47143, 47930, 48703, 49461, 50203, 50931,
    51643, 52339, 53020, 53684, 54332, 54963, 55578, 56175, 56756, 57319, 57865, 58393, 58903,
    59396, 59870, 60326, 60764, 61183, 61584, 61966, 62328, 62672, 62997, 63303, 63589, 63856,
    64104, 64332, 64540, 64729, 64898, 65048, 65177, 65287, 65376, 65446, 65496, 65526, 65535};

// Sines scaled so that 4096 is 1.0, one entry per degree; entry 30 is 2048. The values rise
// strictly, which the search and the division by neighbouring differences in Asin12Deg16 rely on.
const int16_t kSineTable12[91] = {
    0,    71,   143,  214,  286,  357,  428,  499,  570,  641,  711,  782,  852,  921,  991,  1060,
    1129, 1198, 1266, 1334, 1401, 1468, 1534, 1600, 1666, 1731, 1796, 1860, 1923, 1986, 2048, 2110,
    2171, 2231, 2290, 2349, 2408, 2465, 2522, 2578, 2633, 2687, 2741, 2793, 2845, 2896, 2946, 2996,
    3044, 3091, 3138, 3183, 3228, 3271, 3314, 3355, 3396, 3435, 3474, 3511, 3547, 3582, 3617, 3650,
    3681, 3712, 3742, 3770, 3798, 3824, 3849, 3873, 3896, 3917, 3937, 3956, 3974, 3991, 4006, 4021,
    4034, 4046, 4056, 4065, 4074, 4080, 4086, 4090, 4094, 4095, 4096};

namespace {

constexpr double kDegreesPerRadian = 57.29577951;
constexpr double kPi = 3.14159265358979323846;

// A double result converted to 32 bits: out of range (or NaN) gives
// 0x80000000; otherwise truncated toward zero.
int32_t TruncToInt32(double v) {
  // Both bounds are open because truncation brings values such as -2147483648.5 back into range.
  // The test is written as a negation so that NaN, which fails both comparisons, also takes this
  // exit.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return kFixedOutOfRange;
  return static_cast<int32_t>(v);
}

// Rounds half away from zero and converts.
int32_t RoundAwayToInt32(double v) { return TruncToInt32(v < 0 ? v - 0.5 : v + 0.5); }

// Callers pass 32-bit values or differences of them, so the negation cannot overflow, even for the
// lowest Fixed.
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// ---- shared 64-bit helpers (fixed_ops.h) ----

namespace fixed_ops {

int64_t MulRound(int64_t a, int64_t b) {
  const __int128 p = static_cast<__int128>(a) * b;
  const __int128 m = p < 0 ? -p : p;
  // Rounding acts on the magnitude so that halves move away from zero for both signs: a = -1, b =
  // 0x8000 gives m = 32768, q = 1 and a result of -1.
  const __int128 q = (m + 0x8000) >> 16;
  const __int128 r = p < 0 ? -q : q;
  if (r > INT64_MAX) return INT64_MAX;
  if (r < -INT64_MAX) return -INT64_MAX;
  return static_cast<int64_t>(r);
}

int64_t DivRound(int64_t a, int64_t b) {
  // b != 0: a*65536/b rounded half away from zero.
  const __int128 num = static_cast<__int128>(a) * 65536;
  const bool negative = (num < 0) != (b < 0);
  const __int128 n = num < 0 ? -num : num;
  const __int128 d = b < 0 ? -static_cast<__int128>(b) : b;
  // This is floor(n/d + 1/2) in whole numbers. For a = 1 and b = 131072 the exact quotient is one
  // half, and (131072 + 131072) / 262144 gives 1.
  const __int128 q = (2 * n + d) / (2 * d);
  const __int128 r = negative ? -q : q;
  if (r > INT64_MAX) return INT64_MAX;
  if (r < -INT64_MAX) return -INT64_MAX;
  return static_cast<int64_t>(r);
}

Fixed ToFixedOrOutOfRange(int64_t v) {
  // An exact result of INT32_MIN passes this test yet has the same bits as the marker, so callers
  // cannot tell the two apart.
  if (v > INT32_MAX || v < INT32_MIN) return kFixedOutOfRange;
  return static_cast<Fixed>(v);
}

Fixed Saturate(int64_t v) {
  if (v > INT32_MAX) return kFixedMax;
  if (v < INT32_MIN) return kFixedOutOfRange;
  return static_cast<Fixed>(v);
}

Fixed Div(int64_t a, int64_t b) {
  // Zero over zero counts as positive here and gives kFixedMax, unlike MulDivTrunc, which gives
  // kFixedOutOfRange for a zero product.
  if (b == 0) return a < 0 ? kFixedMinusMax : kFixedMax;
  return ToFixedOrOutOfRange(DivRound(a, b));
}

Fixed MulDivTrunc(int64_t a, int64_t b, int64_t c) {
  const __int128 p = static_cast<__int128>(a) * b;
  if (c == 0) {
    if (p == 0) return kFixedOutOfRange;
    return p > 0 ? kFixedMax : kFixedOutOfRange;
  }
  // No shift is needed, since the scale of c cancels one of the two scales in the product.
  const __int128 q = p / c;  // truncates toward zero
  if (q > INT32_MAX) return kFixedMax;
  if (q < INT32_MIN) return kFixedOutOfRange;
  return static_cast<Fixed>(q);
}

Fixed WrapAdd(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

Fixed WrapSub(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Negating 0x80000000 gives 0x80000000 again.
Fixed WrapNeg(Fixed a) { return static_cast<Fixed>(0u - static_cast<uint32_t>(a)); }

}  // namespace fixed_ops

// Halves go toward positive infinity, so -2.5 becomes -2, where RoundAwayToInt32 would give -3.
double RoundHalfUp(double x) { return std::floor(x + 0.5); }

// ---- products and quotients ----

Fixed FixedMul(Fixed a, Fixed b) {
  // These exits only save work; MulRound would give the same values.
  if (a == 0 || b == 0) return 0;
  if (a == kFixedOne) return b;
  if (b == kFixedOne) return a;
  return fixed_ops::ToFixedOrOutOfRange(fixed_ops::MulRound(a, b));
}

Fixed FixedMulChecked(Fixed a, Fixed b) {
  const int64_t r = fixed_ops::MulRound(a, b);  // exact, so 0 and 1.0 need no short cut
  // The accepted range is symmetric, so 0x80000000 raises too and cannot be returned as a product.
  if (r > 2147483647 || r < -2147483647) RaiseFailure(kFailStop, 0);
  return static_cast<Fixed>(r);
}

Fixed FixedDiv(Fixed a, Fixed b) { return fixed_ops::Div(a, b); }

Fixed FixedMulDiv(Fixed a, Fixed b, Fixed c) { return fixed_ops::MulDivTrunc(a, b, c); }

int16_t FixedMulInt(Fixed a, int32_t n) {
  // Only the low 16 bits of n survive the shift, so n must lie in -32768..32767; 65537 would act
  // as 1. A product out of range ends up as -32768 after FixedRound.
  const Fixed nf = static_cast<Fixed>(static_cast<uint32_t>(n) << 16);
  return FixedRound(FixedMul(a, nf));
}

Fixed FixedAdd3Checked(Fixed a, Fixed b, Fixed c) {
  const int64_t sum = static_cast<int64_t>(a) + b + c;
  const int64_t integerPart = sum >> 16;  // floor: the fraction carries are included
  // Because of the floor, the lowest accepted sum is exactly -32767.0; -32767.5 has integer part
  // -32768 and fails.
  if (integerPart > 32767 || integerPart < -32767) RaiseFailure(kFailNoMemory, 0);
  return static_cast<Fixed>(sum);
}

int32_t ShortMul(int16_t a, int16_t b) { return static_cast<int32_t>(a) * b; }
int32_t ShortSquare(int16_t a) { return static_cast<int32_t>(a) * a; }
// The cast keeps the product unsigned; two promoted uint16_t values such as 65535 * 65535 would
// overflow int.
uint32_t U16Mul(uint16_t a, uint16_t b) { return static_cast<uint32_t>(a) * b; }
int32_t IntMulU16(int32_t a, uint16_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t ShortMulDiv(int16_t a, int16_t b, int16_t c) {
  const int32_t p = static_cast<int32_t>(a) * b;
  if (c == 0) return p < 0 ? kFixedMinusMax : kFixedMax;
  return p / c;  // |p| <= 2^30, so no overflow
}

int32_t ShortMulDivRound(int16_t a, int16_t b, int16_t c) {
  // The infinity or NaN then falls to the range test in TruncToInt32 and comes back as
  // kFixedOutOfRange.
  const double v = static_cast<double>(a) * b / c;  // c = 0 gives an infinity or NaN
  return RoundAwayToInt32(v);
}

// ---- 64-bit pairs ----

namespace {
int64_t WideValue(const Wide64& x) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(x.hi)) << 32) | x.lo);
}
void SetWide(int64_t v, Wide64* out) {
  out->hi = static_cast<int32_t>(static_cast<uint64_t>(v) >> 32);
  out->lo = static_cast<uint32_t>(static_cast<uint64_t>(v));
}
}  // namespace

void Wide64Mul(int32_t a, int32_t b, Wide64* out) {
  SetWide(static_cast<int64_t>(a) * b, out);
}

void Wide64Add(const Wide64& x, const Wide64& y, Wide64* out) {
  const uint32_t lo = x.lo + y.lo;
  // An unsigned sum is smaller than its operand exactly when it wrapped. The low word stays in a
  // local until both high words have been read, so out may be the same object as x or y.
  const uint32_t carry = lo < x.lo ? 1u : 0u;
  out->hi = static_cast<int32_t>(static_cast<uint32_t>(x.hi) + static_cast<uint32_t>(y.hi) + carry);
  out->lo = lo;
}

void Wide64Negate(Wide64* x) {
  // Negation is complement plus one, and the one reaches the high word only when the low word is
  // 0. So {0, 1} becomes {-1, 0xFFFFFFFF}, while {1, 0} becomes {-1, 0}.
  if (x->lo == 0) {
    x->hi = static_cast<int32_t>(0u - static_cast<uint32_t>(x->hi));
  } else {
    x->hi = static_cast<int32_t>(~static_cast<uint32_t>(x->hi));
    x->lo = 0u - x->lo;
  }
}

// Applied to a pair from Wide64Mul, this gives the same answer as MulDivTrunc, including the
// zero-divisor cases.
int32_t Wide64DivSat(const Wide64& x, int32_t d) {
  const int64_t v = WideValue(x);
  if (d == 0) {
    if (v == 0) return kFixedOutOfRange;
    return v > 0 ? kFixedMax : kFixedOutOfRange;
  }
  // Exact truncated quotient (INT64_MIN / -1 cannot overflow in 128 bits).
  const __int128 q = static_cast<__int128>(v) / d;
  if (q > INT32_MAX) return kFixedMax;
  if (q < INT32_MIN) return kFixedOutOfRange;
  return static_cast<int32_t>(q);
}

void Wide64FromInt(int32_t n, Wide64* out) {
  out->hi = n < 0 ? -1 : 0;
  out->lo = static_cast<uint32_t>(n);
}

// Reads the pair as 32.32 and keeps the middle 32 bits, which floors the fraction and drops
// integer bits above 16. The product 1.5 * 2.0 from Wide64Mul is {3, 0} and yields 0x30000.
Fixed Wide64ToFixed(const Wide64& x) {
  return static_cast<Fixed>((static_cast<uint32_t>(x.hi) << 16) | (x.lo >> 16));
}

void FixedToWide(Fixed a, Wide64* out) {
  // The arithmetic shift floors and the low word holds the positive remainder: -0.5 becomes {-1,
  // 0x80000000}.
  out->hi = a >> 16;
  out->lo = static_cast<uint32_t>(a) << 16;
}

int32_t Wide64RoundInt(const Wide64& x) {
  // An exact half stays at the high word, so 2.5 gives 2 and -2.5, stored as {-3, 0x80000000},
  // gives -3.
  return x.lo > 0x80000000u ? static_cast<int32_t>(static_cast<uint32_t>(x.hi) + 1u) : x.hi;
}

Fixed Wide64ToFixedRound(const Wide64& x) {
  const Fixed f = Wide64ToFixed(x);
  return (x.lo & 0x8000u) ? fixed_ops::WrapAdd(f, 1) : f;
}

// ---- rounding ----

int16_t FixedRound(Fixed a) {
  uint32_t u = static_cast<uint32_t>(a);
  // Taking one off negatives sends an exact half away from zero: -2.5 is 0xFFFD8000 and ends as
  // -3, where the bias alone would give -2. From 32767.5 upward the result wraps to -32768.
  if (a < 0) u -= 1;
  u += 0x8000;
  return static_cast<int16_t>(static_cast<uint16_t>(u >> 16));
}

Fixed FixedRoundFixed(Fixed a) {
  uint32_t u = static_cast<uint32_t>(a) + 0x8000u;
  // The sign is tested after the bias, and zero must be included: -0.5 biases to exactly 0 and has
  // to step back to reach -1.0.
  if (static_cast<int32_t>(u) <= 0) u -= 1;
  return static_cast<Fixed>(u & 0xFFFF0000u);
}

Fixed FixedRoundFixedUp(Fixed a) {
  return static_cast<Fixed>((static_cast<uint32_t>(a) + 0x8000u) & 0xFFFF0000u);
}

int16_t FixedTrunc(Fixed a) {
  if (a >= 0) return static_cast<int16_t>(a >> 16);
  // A plain shift would floor -1.5 to -2, so the magnitude is shifted instead, giving -1. Widening
  // first lets 0x80000000 be negated.
  return static_cast<int16_t>(-(-static_cast<int64_t>(a) >> 16));
}

Fixed FixedTruncFixed(Fixed a) {
  uint32_t u = static_cast<uint32_t>(a);
  // Lifts a negative fraction to the next whole number before masking, so -1.5 becomes -1.0 and an
  // exact -1.0 stays put.
  if (a < 0) u += 0xFFFFu;
  return static_cast<Fixed>(u & 0xFFFF0000u);
}

Fixed IntToFixedSat(int32_t n) {
  if (n > 32767) return kFixedMax;
  if (n < -32768) return kFixedMinusMax;
  return static_cast<Fixed>(static_cast<uint32_t>(n) << 16);
}

// ---- roots and lengths ----

namespace {
// Brings the estimate pair (b, a) together by halving and doubling, then
// refines the mean with two Newton steps.
int16_t SqrtFromEstimate(uint32_t n, uint32_t b, uint32_t a) {
  while (b > a) {
    b >>= 1;
    a *= 2;
  }
  const uint32_t c = ((a >> 1) + b) >> 1;
  const uint32_t t = (n / c + c) >> 1;
  return static_cast<int16_t>((t + n / t) / 2);
}
}  // namespace

int16_t IntSqrt(uint32_t n) {
  if (n >= 0x10000u) {
    // 32767 squared is 0x3FFF0001, so anything from there up is answered with the largest int16_t.
    if (n > 0x3FFF0000u) return 0x7FFF;
    uint32_t b = n >> 8;
    uint32_t a = 512;
    if (b >= 0x10000u) {
      b >>= 4;
      a <<= 4;
    }
    return SqrtFromEstimate(n, b, a);
  }
  if (n >= 516) return SqrtFromEstimate(n, n >> 5, 64);
  if (n >= 5) {
    int32_t a = 3;
    // Subtracts successive odd numbers, whose running sums are the squares; 1 + 3 is already taken
    // off. For n = 10, m goes 6, 1, -6 while a reaches 7, and 7 / 2 gives 3.
    int32_t m = static_cast<int32_t>(n) - 4;
    do {
      a += 2;
      m -= a;
    } while (m >= 0);
    return static_cast<int16_t>(a / 2);
  }
  return static_cast<int16_t>((n + 1) / 2);
}

int16_t IntHypot(int16_t a, int16_t b) {
  const uint32_t s = static_cast<uint32_t>(static_cast<int32_t>(a) * a) +
                     static_cast<uint32_t>(static_cast<int32_t>(b) * b);
  return IntSqrt(s);
}

Fixed FixedHypot(Fixed a, Fixed b) {
  int64_t x = Abs64(a);
  int64_t y = Abs64(b);
  int shift = 0;
  // Legs below 23169 fit int16_t and keep the sum of squares under the cap in IntSqrt. For 3.0 and
  // 4.0 the shift is 4, the legs are 12288 and 16384, and 20480 shifted back is 5.0.
  while (x >= 23169 || y >= 23169) {
    x >>= 1;
    y >>= 1;
    ++shift;
  }
  const int64_t h = static_cast<int64_t>(IntHypot(static_cast<int16_t>(x), static_cast<int16_t>(y)))
                    << shift;
  return h > kFixedMax ? kFixedMax : static_cast<Fixed>(h);
}

// ---- angles ----

namespace {

// The sine of an angle given as a 64-bit Fixed number of degrees.
Fixed SinDeg64(int64_t angle) {
  angle %= kFixed360;
  // The remainder takes the sign of the angle, so negative angles are moved into 0..360 before the
  // quadrant is folded. 210 degrees folds to 30 with the sign set, giving -0.5.
  if (angle < 0) angle += kFixed360;
  bool negative = false;
  if (angle < kFixed90) {
  } else if (angle < kFixed180) {
    angle = kFixed180 - angle;
  } else if (angle < 3 * static_cast<int64_t>(kFixed90)) {
    negative = true;
    angle -= kFixed180;
  } else {
    negative = true;
    angle = kFixed360 - angle;
  }
  const int i = static_cast<int>(angle >> 16);
  Fixed magnitude;
  // Entry 90 holds only 65535 and has no successor, so 90 degrees is answered here with an exact
  // 1.0.
  if (i >= 90) {
    magnitude = kFixedOne;
  } else {
    const uint32_t fraction = static_cast<uint32_t>(angle) & 0xFFFFu;
    const uint16_t diff = static_cast<uint16_t>(kSineTable16[i + 1] - kSineTable16[i]);
    magnitude = kSineTable16[i] + static_cast<Fixed>((fraction * diff) >> 16);
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace

Fixed FixedSinDeg(Fixed angle) { return SinDeg64(angle); }
// The quarter turn is added in 64 bits, as an angle near the top of the Fixed range would
// overflow.
Fixed FixedCosDeg(Fixed angle) { return SinDeg64(static_cast<int64_t>(angle) + kFixed90); }

Fixed FixedTanDeg(Fixed angle) { return DoubleToFixed(std::tan(FixedToDouble(angle) / kDegreesPerRadian)); }

Fixed FixedAsinDeg(Fixed s) {
  if (s == kFixedOne) return kFixed90;
  if (s == -kFixedOne) return -kFixed90;
  if (s == 0) return 0;
  const int64_t magnitude = Abs64(s);
  Fixed result;
  if (magnitude >= 65535) {
    // The table ends at entry 90 (65535); a sine above 1.0 has no arcsine,
    // so it is answered as 90 degrees instead of reading past the table.
    result = kFixed90;
  } else {
    int low = 0;
    // The search keeps entry low at or below the magnitude and high above it. Since the magnitude
    // is under 65535 here, high ends at 90 or less and can be read below.
    int high = 91;
    while (high != low + 1) {
      const int mid = (low + high) / 2;
      if (kSineTable16[mid] <= magnitude) {
        low = mid;
      } else {
        high = mid;
      }
    }
    if (kSineTable16[low] == magnitude) {
      result = static_cast<Fixed>(low) << 16;
    } else {
      // Dividing the raw differences as Fixed gives the fraction of a degree. For 0.25 the
      // magnitude 16384 lies between entries 14 and 15, and 529/1107 makes about 14.478 degrees.
      result = (static_cast<Fixed>(low) << 16) +
               FixedDiv(static_cast<Fixed>(magnitude - kSineTable16[low]),
                        static_cast<Fixed>(kSineTable16[high] - kSineTable16[low]));
    }
  }
  return s < 0 ? -result : result;
}

// Sines clamped by FixedAsinDeg carry over, so c above 1.0 gives 0 and c below -1.0 gives 180
// degrees.
Fixed FixedAcosDeg(Fixed c) { return kFixed90 - FixedAsinDeg(c); }

Fixed FixedAtanDeg(Fixed t) { return DoubleToFixed(std::atan(FixedToDouble(t)) * kDegreesPerRadian); }

Fixed FixedAtan2Deg(Fixed x, Fixed y) {
  // The arguments come as x, y but std::atan2 takes y first. The raw values need no conversion
  // because their common scale cancels.
  return DoubleToFixed(std::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 / kPi);
}

int16_t IntAtan2Deg(int16_t x, int16_t y) {
  return static_cast<int16_t>(RoundHalfUp(std::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 / kPi));
}

int16_t IntAtan2Deg360(int16_t x, int16_t y) {
  const int16_t d = IntAtan2Deg(x, y);
  return d < 0 ? static_cast<int16_t>(d + 360) : d;
}

double IntAngleDeg360(int16_t x, int16_t y) {
  // The axes are answered without rounding error, and the origin falls under this case and gives
  // 90.
  if (x == 0) return y >= 0 ? 90.0 : 270.0;
  if (y == 0) return x > 0 ? 0.0 : 180.0;
  double d = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 / kPi;
  if (d < 0) d += 360.0;
  return d;
}

int16_t Asin12Deg16(int16_t s) {
  int32_t v = s;
  // Inputs outside 0..4096 are folded into the table's range: 5000 becomes 904, 8192 becomes 4096
  // and -1 becomes 4095.
  if (v > 4096) {
    v %= 4096;
    if (v == 0) v = 4096;
  } else if (v < 0) {
    v &= 0xFFF;
  }
  int low = 0;
  int high = 91;
  while (high != low + 1) {
    const int mid = (low + high) / 2;
    if (kSineTable12[mid] <= v) {
      low = mid;
    } else {
      high = mid;
    }
  }
  // This exit must precede the interpolation: 4096 leaves high at 91, past the table. Results are
  // sixteenths of a degree, so 2048 gives 480, and 100 gives 16 + 29 * 16 / 72 = 22.
  if (kSineTable12[low] == v) return static_cast<int16_t>(16 * low);
  return static_cast<int16_t>(16 * low + ((v - kSineTable12[low]) * 16) / (kSineTable12[high] - kSineTable12[low]));
}

// ---- vectors ----

int32_t FixedDistToLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py,
                        int32_t* lengthCache) {
  int64_t dx = static_cast<int64_t>(x2) - x1;
  int64_t dy = static_cast<int64_t>(y2) - y1;
  int64_t ex = static_cast<int64_t>(px) - x1;
  int64_t ey = static_cast<int64_t>(py) - y1;
  int64_t g = Abs64(dx);
  if (Abs64(dy) > g) g = Abs64(dy);
  if (Abs64(ex) > g) g = Abs64(ex);
  if (Abs64(ey) > g) g = Abs64(ey);
  int shift = 0;
  // One shift for all four differences keeps their proportions, and the limit lets each fit
  // int16_t and the cross product fit 32 bits.
  while (g > 23169) {
    g >>= 1;
    ++shift;
  }
  dx >>= shift;
  dy >>= shift;
  ex >>= shift;
  ey >>= shift;
  // A segment that is a point, or scales down to one, has no direction, so the distance to its
  // first end is returned.
  if (dx == 0 && dy == 0) {
    const int64_t d = static_cast<int64_t>(IntHypot(static_cast<int16_t>(ex), static_cast<int16_t>(ey))) << shift;
    return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
  }
  int32_t len;
  // A cached value of zero or less means not yet computed. The length is stored in the shifted
  // units, not the caller's.
  if (lengthCache && *lengthCache > 0) {
    len = *lengthCache;
  } else {
    len = IntHypot(static_cast<int16_t>(dx), static_cast<int16_t>(dy));
    if (lengthCache) *lengthCache = len;
  }
  const int32_t cross = ShortMul(static_cast<int16_t>(ex), static_cast<int16_t>(dy)) -
                        ShortMul(static_cast<int16_t>(ey), static_cast<int16_t>(dx));
  // The cross product over the length is the distance to the endless line, not to the segment: for
  // (0,0)-(10,0), both (3,4) and (20,4) give 4.
  const int64_t d = static_cast<int64_t>(std::abs(cross) / len) << shift;
  return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

void FixedPointAlong(Fixed dx, Fixed dy, Fixed dist, Fixed x0, Fixed y0, Fixed* outX, Fixed* outY) {
  const Fixed len = FixedHypot(dx, dy);
  if (len == 0) {
    *outX = x0;
    *outY = y0;
    return;
  }
  Fixed ox;
  Fixed oy;
  // The longer axis is scaled first and the other derived from it, so the second divisor cannot be
  // zero. For direction (3, 4) and distance 10 the length is 5, oy is 8 and ox is 8 * 3 / 4 = 6.
  if (Abs64(dy) < Abs64(dx)) {
    ox = FixedMulDiv(dist, dx, len);
    oy = FixedMulDiv(ox, dy, dx);
  } else {
    oy = FixedMulDiv(dist, dy, len);
    ox = FixedMulDiv(oy, dx, dy);
  }
  *outX = fixed_ops::WrapAdd(x0, ox);
  *outY = fixed_ops::WrapAdd(y0, oy);
}

Fixed FixedVectorCos(Fixed ux, Fixed uy, Fixed vx, Fixed vy) {
  const Fixed dot = fixed_ops::WrapAdd(FixedMul(ux, vx), FixedMul(uy, vy));
  const Fixed lens = FixedMul(FixedHypot(ux, uy), FixedHypot(vx, vy));
  // Zero is returned unless the product of lengths reaches 1/|dot|, which also catches zero-length
  // vectors. An overflowing product is the negative marker and ends here too. For u = v = (2, 0),
  // 4 is at least 0.25 and the result is 1.0.
  if (lens < Abs64(FixedDiv(kFixedOne, dot))) return 0;
  return FixedDiv(dot, lens);
}

// The tables are constants, so there is nothing to set up.
void FixedMathInit() {}

}  // namespace kip
