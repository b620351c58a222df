// Rounding and the small scalar helpers of the engine.
//
// Every coordinate that the engine computes in floating point returns to font
// units through RoundHalfDown (nearest integer, exact halves toward minus
// infinity), then RoundToInt truncates the integral result.  Integer divisions
// of points truncate toward zero.
//
// Integer helpers documented as 32-bit wrap around instead of overflowing
// (two's complement), so hostile values give a defined result.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace eng {

// ceil(x - 0.5): 2.5 -> 2, -2.5 -> -3, 0.5 -> 0, -0.5 -> -1.  Exact for every
// double (no intermediate rounding of x - 0.5).  Defined here: the readers
// and writers round every point through it.
inline double RoundHalfDown(double x) {
  // ceil(x - 0.5) evaluated without forming x - 0.5, which a double cannot
  // always hold (2^52 + 1 - 0.5 rounds to 2^52).  x - floor(x) is exact.
  const double whole = std::floor(x);
  const double fraction = x - whole;
  return fraction > 0.5 ? whole + 1.0 : whole;
}

// A double already integral (or any double) truncated toward zero into 32
// bits, saturating at the int32 limits; NaN gives 0.
inline int32_t TruncToInt(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

// RoundHalfDown, then TruncToInt.
inline int32_t RoundToInt(double x) { return TruncToInt(RoundHalfDown(x)); }

// Two's-complement wrap of a wider integer into 32 and 16 bits.
constexpr int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
constexpr int16_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

constexpr int32_t IAbs(int32_t a) { return a < 0 ? Wrap32(-static_cast<int64_t>(a)) : a; }
constexpr double DAbs(double x) { return x < 0 ? -x : x; }
constexpr int32_t IMin(int32_t a, int32_t b) { return a < b ? a : b; }
constexpr int32_t IMax(int32_t a, int32_t b) { return b < a ? a : b; }
constexpr double DMin(double a, double b) { return b > a ? a : b; }
constexpr double DMax(double a, double b) { return b < a ? a : b; }
constexpr int32_t ISign(int32_t a) { return a < 0 ? -1 : (a > 0 ? 1 : 0); }
constexpr double DSign(double x) { return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0); }
constexpr int32_t ISquare(int32_t a) { return Wrap32(static_cast<int64_t>(a) * a); }
constexpr double DSquare(double x) { return x * x; }
constexpr bool IsEven(int32_t a) { return (a & 1) == 0; }
constexpr bool IsOdd(int32_t a) { return (a & 1) != 0; }
inline void SwapInt(int32_t& a, int32_t& b) {
  const int32_t t = a;
  a = b;
  b = t;
}
inline void SwapDouble(double& a, double& b) {
  const double t = a;
  a = b;
  b = t;
}
// The two bytes of a 16-bit value exchanged (big-endian to host and back).
constexpr uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
// The largest 32-bit unsigned value; list capacity limits derive from it.
constexpr uint32_t MaxUInt32() { return 0xFFFFFFFFu; }

// 2.14 fixed point: x * 16384 + 0.5 truncated toward zero (1.0 -> 16384,
// -0.5 -> -8191), saturating at the int32 limits.
int32_t ToF2Dot14(double x);

// Real roots of a*t^2 + b*t + c = 0 in ascending order; both entries are set
// to 0 first; returns how many were stored (0, 1 or 2).
int SolveQuadratic(double roots[2], double a, double b, double c);
// The same, keeping only roots in [0, 1] (compared exactly), at the front.
int SolveQuadraticUnit(double roots[2], double a, double b, double c);

// (a + b / 2) / b with truncating division; 0 when b is 0.  Computed wide,
// so it cannot overflow; the quotient wraps into 32 bits.
int32_t DivRound(int32_t a, int32_t b);

// Sort comparison of two 32-bit integers for qsort: negative, 0 or positive
// by their order (never by their difference, which can overflow).
int CompareInts(const void* p, const void* q);

}  // namespace eng
