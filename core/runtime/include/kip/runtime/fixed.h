// 16.16 fixed-point arithmetic of the editor core.
//
// Coordinates, widths, angles and scale factors are kept as Fixed: a signed
// 32-bit number whose value is raw / 65536 (1.0 is 0x10000).  The rounding
// and saturation rules below decide the exact numbers that end up in fonts,
// so they are part of the contract:
//
//  * "rounded" means to the nearest value, halves away from zero;
//  * a result that does not fit in 32 bits comes back as 0x80000000
//    (kFixedOutOfRange) unless a function says it saturates;
//  * the largest value is 0x7FFFFFFF and "minus the largest" is 0x80000001.
//
// Products and quotients are computed exactly (64-bit integers), which is
// what double precision gives for every operand whose product fits in 53
// bits, and stays correct beyond that.
//
// Only FixedMulChecked (failure 0) and FixedAdd3Checked (failure -108)
// raise failures; the matrix code catches them to fall back to floating
// point.  Every other function answers a defined value for every input,
// division by zero included.
#pragma once

#include <cstdint>

namespace kip {

using Fixed = int32_t;

constexpr Fixed kFixedOne = 0x10000;
constexpr Fixed kFixedHalf = 0x8000;
constexpr Fixed kFixedMax = 0x7FFFFFFF;
constexpr Fixed kFixedMinusMax = -0x7FFFFFFF;          // 0x80000001
constexpr Fixed kFixedOutOfRange = -0x7FFFFFFF - 1;    // 0x80000000
constexpr Fixed kFixed90 = 0x5A0000;                   // angles are Fixed degrees
constexpr Fixed kFixed180 = 0xB40000;
constexpr Fixed kFixed360 = 0x1680000;

// A signed 64-bit number as a pair, high word first.
struct Wide64 {
  int32_t hi = 0;
  uint32_t lo = 0;
};

// Sines at whole degrees 0..90: round(65536 sin i) with entry 90 = 65535,
// and round(4096 sin i) (entry 90 = 4096).
extern const uint16_t kSineTable16[91];
extern const int16_t kSineTable12[91];

// ---- conversions (constexpr so tests and tables can use them) ----

// x * 65536 rounded half away from zero; out of the 32-bit range (or NaN)
// gives 0x80000000.
constexpr Fixed DoubleToFixed(double x) {
  double v = x * 65536.0;
  v = v < 0 ? v - 1.0 + 0.5 : v + 0.5;
  if (!(v > -2147483649.0 && v < 2147483648.0)) return kFixedOutOfRange;
  return static_cast<Fixed>(v);  // truncates toward zero
}
constexpr double FixedToDouble(Fixed a) { return a * (1.0 / 65536.0); }
inline Fixed FloatToFixed(float x) { return DoubleToFixed(static_cast<double>(x)); }
// A whole number as Fixed (no saturation; for constants).
constexpr Fixed FixedFromInt(int n) { return static_cast<Fixed>(static_cast<uint32_t>(n) << 16); }
// floor(x + 0.5).
double RoundHalfUp(double x);

// ---- products and quotients ----

// a*b/65536 rounded; 0 when either is 0; the other operand when one is 1.0.
Fixed FixedMul(Fixed a, Fixed b);
// As FixedMul; raises failure 0 when the rounded result is above
// 2147483647 or below -2147483647.
Fixed FixedMulChecked(Fixed a, Fixed b);
// a/b*65536 rounded; b = 0 gives 0x80000001 for negative a, else 0x7FFFFFFF.
Fixed FixedDiv(Fixed a, Fixed b);
// a*b/c with the exact 64-bit product, truncated, saturated to
// 0x80000000 / 0x7FFFFFFF (c = 0 saturates by the sign of a*b).
Fixed FixedMulDiv(Fixed a, Fixed b, Fixed c);
// a times the integer n, rounded to an integer (16 bits).
int16_t FixedMulInt(Fixed a, int32_t n);
// a+b+c; raises -108 when the integer part of the exact sum is above 32767
// or below -32767.
Fixed FixedAdd3Checked(Fixed a, Fixed b, Fixed c);
int32_t ShortMul(int16_t a, int16_t b);
int32_t ShortSquare(int16_t a);
uint32_t U16Mul(uint16_t a, uint16_t b);
int32_t IntMulU16(int32_t a, uint16_t b);  // wraps
// a*b/c truncated.  c = 0 gives 0x7FFFFFFF, or 0x80000001 when a*b < 0.
int32_t ShortMulDiv(int16_t a, int16_t b, int16_t c);
// a*b/c rounded; c = 0 gives 0x80000000.
int32_t ShortMulDivRound(int16_t a, int16_t b, int16_t c);

// ---- 64-bit pairs ----
void Wide64Mul(int32_t a, int32_t b, Wide64* out);
void Wide64Add(const Wide64& x, const Wide64& y, Wide64* out);
void Wide64Negate(Wide64* x);
// x / d truncated, saturated to 0x80000000 / 0x7FFFFFFF; d = 0 saturates
// by the sign of x (0 / 0 gives 0x80000000).
int32_t Wide64DivSat(const Wide64& x, int32_t d);
void Wide64FromInt(int32_t n, Wide64* out);
Fixed Wide64ToFixed(const Wide64& x);        // the middle 32 bits
void FixedToWide(Fixed a, Wide64* out);       // 32.32 from 16.16
int32_t Wide64RoundInt(const Wide64& x);      // 32.32 to integer, halves down
Fixed Wide64ToFixedRound(const Wide64& x);    // 32.32 to 16.16, halves up

// ---- rounding ----
int16_t FixedRound(Fixed a);          // nearest integer, halves away from zero
Fixed FixedRoundFixed(Fixed a);       // the same, kept in 16.16
Fixed FixedRoundFixedUp(Fixed a);     // halves toward plus infinity
int16_t FixedTrunc(Fixed a);          // toward zero
Fixed FixedTruncFixed(Fixed a);       // toward zero, kept in 16.16
Fixed IntToFixedSat(int32_t n);       // above 32767: 0x7FFFFFFF; below -32768: 0x80000001

// ---- roots and lengths ----
// Integer square root (16-bit result) by two Newton steps from a shifted
// estimate: floor(sqrt(n)), except that an n of 516 or more just below a
// square k*k (k*k - 1 among them) may give k, and 3 gives 2; 0x7FFF above
// 0x3FFF0000.
int16_t IntSqrt(uint32_t n);
int16_t IntHypot(int16_t a, int16_t b);
// Length of (a, b), prescaled by halving; saturates at 0x7FFFFFFF.
Fixed FixedHypot(Fixed a, Fixed b);

// ---- angles in Fixed degrees ----
Fixed FixedSinDeg(Fixed angle);
Fixed FixedCosDeg(Fixed angle);
Fixed FixedTanDeg(Fixed angle);
// Arcsine by the sine table; |s| above 1.0 gives +-90.0.
Fixed FixedAsinDeg(Fixed s);
Fixed FixedAcosDeg(Fixed c);
Fixed FixedAtanDeg(Fixed t);
Fixed FixedAtan2Deg(Fixed x, Fixed y);        // -180..180
int16_t IntAtan2Deg(int16_t x, int16_t y);    // whole degrees -180..180
int16_t IntAtan2Deg360(int16_t x, int16_t y); // 0..359
double IntAngleDeg360(int16_t x, int16_t y);  // 0 to below 360
// Arcsine of a 2.12 value in sixteenths of a degree (0..1440).
int16_t Asin12Deg16(int16_t s);

// ---- vectors ----
// Distance from (px, py) to the line through (x1, y1)-(x2, y2), on any
// integer coordinates.  lengthCache (optional) keeps the line length at the
// scale of the call that filled it.
int32_t FixedDistToLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py,
                        int32_t* lengthCache = nullptr);
// The point at distance dist from (x0, y0) in direction (dx, dy).
void FixedPointAlong(Fixed dx, Fixed dy, Fixed dist, Fixed x0, Fixed y0, Fixed* outX, Fixed* outY);
// Cosine of the angle between u and v; 0 for a zero or near-degenerate pair.
Fixed FixedVectorCos(Fixed ux, Fixed uy, Fixed vx, Fixed vy);

// Start-up initialiser of this module (nothing to do: the tables are data).
void FixedMathInit();

}  // namespace kip
