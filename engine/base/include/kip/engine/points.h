// Engine points: 16-bit (SPOINT, the coordinates stored in contour nodes),
// 32-bit (IPOINT, the iterators' and overlap removal's working points, often
// with doubled coordinates so that midpoints stay exact) and double (DPOINT,
// the curve mathematics).  Plain values: copied freely, no failures.
//
// Arithmetic on SPOINT coordinates wraps to 16 bits and on IPOINT
// coordinates to 32 bits, as the stored formats do.  Products (Cross, Dot,
// Length2, Distance2) are returned in 64 bits, exact for every SPOINT and for
// IPOINTs below 2^31 in magnitude: callers compare and sum them, and a
// product wrapped to 32 bits would be a wrong answer.
// Conversions from double round with RoundHalfDown.
#pragma once

#include <cmath>
#include <cstdint>

#include "kip/engine/numeric.h"

namespace eng {

struct IPOINT;
struct SPOINT;
struct HITRECORD;

namespace detail {
// 64-bit products and sums that wrap instead of overflowing; exact whenever
// the true value fits in 63 bits.
constexpr int64_t Mul64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
constexpr int64_t Add64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t Sub64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
}  // namespace detail

// A point of two doubles.  (Named DPOINT: the engine's other records are
// upper-case, and identifiers with a leading double underscore are reserved.)
struct DPOINT {
  double x = 0.0;
  double y = 0.0;

  constexpr DPOINT() = default;
  constexpr DPOINT(double px, double py) : x(px), y(py) {}
  explicit DPOINT(const IPOINT& p);
  explicit DPOINT(const SPOINT& s);
  static DPOINT FromIPOINT(const IPOINT& p);
  static DPOINT FromSPOINT(const SPOINT& s);

  constexpr DPOINT operator+(const DPOINT& o) const { return {x + o.x, y + o.y}; }
  constexpr DPOINT operator-(const DPOINT& o) const { return {x - o.x, y - o.y}; }
  constexpr DPOINT operator-() const { return {-x, -y}; }
  DPOINT& operator+=(const DPOINT& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  DPOINT& operator-=(const DPOINT& o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  DPOINT& operator*=(double k) {
    x *= k;
    y *= k;
    return *this;
  }
  constexpr DPOINT Scaled(double k) const { return {x * k, y * k}; }
  constexpr DPOINT operator*(double k) const { return {x * k, y * k}; }
  // Each coordinate divided by n (IEEE division: n = 0 gives infinities).
  constexpr DPOINT operator/(int n) const { return {x / n, y / n}; }
  constexpr double Dot(const DPOINT& o) const { return x * o.x + y * o.y; }
  constexpr double Cross(const DPOINT& o) const { return x * o.y - y * o.x; }
  constexpr double Length2() const { return x * x + y * y; }
  double Length() const { return std::sqrt(Length2()); }
  constexpr double Distance2(const DPOINT& o) const { return (*this - o).Length2(); }
  double Distance(const DPOINT& o) const { return std::sqrt(Distance2(o)); }
  // Divided by the length; (0, 0) for a point whose Length2 is exactly 0.
  DPOINT Normalized() const {
    const double l2 = Length2();
    if (l2 == 0.0) return {};
    const double l = std::sqrt(l2);
    return {x / l, y / l};
  }
  constexpr bool operator==(const DPOINT& o) const { return x == o.x && y == o.y; }
  constexpr bool operator!=(const DPOINT& o) const { return !(*this == o); }
};

constexpr DPOINT operator*(double k, const DPOINT& p) { return {k * p.x, k * p.y}; }
constexpr DPOINT operator*(int k, const DPOINT& p) { return {k * p.x, k * p.y}; }

// A 16-bit point: the coordinates of contour nodes.
struct SPOINT {
  int16_t x = 0;
  int16_t y = 0;

  constexpr SPOINT() = default;
  // Each coordinate keeps its low 16 bits.
  constexpr SPOINT(int px, int py) : x(Wrap16(px)), y(Wrap16(py)) {}

  constexpr bool operator==(const SPOINT& o) const { return x == o.x && y == o.y; }
  constexpr bool operator!=(const SPOINT& o) const { return !(*this == o); }

  void AddTo(const SPOINT& o) {
    x = Wrap16(x + o.x);
    y = Wrap16(y + o.y);
  }
  static constexpr SPOINT Sum(const SPOINT& a, const SPOINT& b) {
    return SPOINT(a.x + b.x, a.y + b.y);
  }
  static constexpr SPOINT Difference(const SPOINT& a, const SPOINT& b) {
    return SPOINT(a.x - b.x, a.y - b.y);
  }
  // Each coordinate divided by n, truncating toward zero; n = 0 gives (0, 0).
  constexpr SPOINT operator/(int n) const {
    return n == 0 ? SPOINT() : SPOINT(static_cast<int64_t>(x) / n, static_cast<int64_t>(y) / n);
  }

  constexpr int64_t Length2() const { return int64_t{x} * x + int64_t{y} * y; }
  // The difference is taken at full width: two far-apart 16-bit points give
  // their true distance, not that of a wrapped difference.
  constexpr int64_t Distance2(const SPOINT& o) const {
    const int64_t dx = int64_t{x} - o.x;
    const int64_t dy = int64_t{y} - o.y;
    return dx * dx + dy * dy;
  }
  double Distance(const SPOINT& o) const { return std::sqrt(static_cast<double>(Distance2(o))); }
  // Both coordinate differences at most tol (taken as 16-bit) in magnitude.
  constexpr bool Near(const SPOINT& o, int tol) const {
    const int64_t t = Wrap16(tol);
    const int64_t dx = int64_t{x} - o.x;
    const int64_t dy = int64_t{y} - o.y;
    return (dx < 0 ? -dx : dx) <= t && (dy < 0 ? -dy : dy) <= t;
  }
  constexpr int64_t Cross(const SPOINT& o) const { return int64_t{x} * o.y - int64_t{y} * o.x; }
  // 2·|Cross(o)| < |x| + |y| + |o.x| + |o.y|: the directions are parallel
  // within rounding.
  constexpr bool IsParallel(const SPOINT& o) const {
    const int64_t c = Cross(o);
    const int64_t s = Abs64(x) + Abs64(y) + Abs64(o.x) + Abs64(o.y);
    return 2 * (c < 0 ? -c : c) < s;
  }
  DPOINT Normalized() const;
  SPOINT ScaledRounded(double k) const;
  // (o.x + (x - o.x)·k.x, o.y + (y - o.y)·k.y), each rounded.
  SPOINT ScaledAbout(const DPOINT& k, const DPOINT& o) const;
  // (x + (y - o.y)·k.x, y + (x - o.x)·k.y), each truncated toward zero.
  SPOINT Skewed(const DPOINT& k, const DPOINT& o) const;
  // s = (sin θ, cos θ): the point rotated by θ about o, each coordinate rounded.
  SPOINT RotatedAbout(const DPOINT& s, const DPOINT& o) const;
  // The low 16 bits of each coordinate, no clamping.
  static SPOINT FromIPOINT(const IPOINT& p);

 private:
  static constexpr int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
};

// A 32-bit point.
struct IPOINT {
  int32_t x = 0;
  int32_t y = 0;

  constexpr IPOINT() = default;
  constexpr IPOINT(int32_t px, int32_t py) : x(px), y(py) {}

  void Set(int32_t px, int32_t py) {
    x = px;
    y = py;
  }
  void Clear() { x = y = 0; }
  static constexpr IPOINT FromSPOINT(const SPOINT& s) { return {s.x, s.y}; }

  constexpr IPOINT operator+(const IPOINT& o) const {
    return {Wrap32(int64_t{x} + o.x), Wrap32(int64_t{y} + o.y)};
  }
  constexpr IPOINT operator-(const IPOINT& o) const {
    return {Wrap32(int64_t{x} - o.x), Wrap32(int64_t{y} - o.y)};
  }
  constexpr IPOINT operator-() const { return {Wrap32(-int64_t{x}), Wrap32(-int64_t{y})}; }
  // this - o, as operator- does.
  constexpr IPOINT Minus(const IPOINT& o) const { return *this - o; }
  void AddTo(const IPOINT& o) { *this = *this + o; }
  void SubtractFrom(const IPOINT& o) { *this = *this - o; }  // this -= o
  void MultiplyBy(int32_t n) { *this = *this * n; }
  constexpr IPOINT operator*(int32_t n) const {
    return {Wrap32(int64_t{x} * n), Wrap32(int64_t{y} * n)};
  }
  // Each coordinate divided by n truncating toward zero (n = 2 halves doubled
  // coordinates); n = 0 gives (0, 0).
  constexpr IPOINT operator/(int32_t n) const {
    return n == 0 ? IPOINT() : IPOINT(Wrap32(int64_t{x} / n), Wrap32(int64_t{y} / n));
  }
  constexpr bool operator==(const IPOINT& o) const { return x == o.x && y == o.y; }
  constexpr bool operator!=(const IPOINT& o) const { return !(*this == o); }
  constexpr bool Dominates(const IPOINT& o) const { return x >= o.x && y >= o.y; }
  // Exact while the true value fits in 63 bits (always for coordinates and
  // coordinate differences below 2^31 in magnitude, bar the corner
  // Length2 of (-2^31, -2^31)); beyond that they wrap, never trap.
  constexpr int64_t Cross(const IPOINT& o) const {
    return detail::Sub64(detail::Mul64(x, o.y), detail::Mul64(y, o.x));
  }
  constexpr int64_t Dot(const IPOINT& o) const {
    return detail::Add64(detail::Mul64(x, o.x), detail::Mul64(y, o.y));
  }
  constexpr int64_t Length2() const { return detail::Add64(detail::Mul64(x, x), detail::Mul64(y, y)); }
  constexpr int64_t Distance2(const IPOINT& o) const {
    const int64_t dx = int64_t{x} - o.x;
    const int64_t dy = int64_t{y} - o.y;
    return detail::Add64(detail::Mul64(dx, dx), detail::Mul64(dy, dy));
  }
  double Distance(const IPOINT& o) const { return std::sqrt(static_cast<double>(Distance2(o))); }
  // Both coordinate differences at most tol in magnitude.
  constexpr bool Near(const IPOINT& o, int32_t tol) const {
    const int64_t dx = int64_t{x} - o.x;
    const int64_t dy = int64_t{y} - o.y;
    return (dx < 0 ? -dx : dx) <= tol && (dy < 0 ? -dy : dy) <= tol;
  }
  constexpr IPOINT Abs() const { return {IAbs(x), IAbs(y)}; }
  IPOINT ScaledRounded(double k) const { return {RoundToInt(k * x), RoundToInt(k * y)}; }
  static IPOINT RoundedFrom(const DPOINT& d) { return {RoundToInt(d.x), RoundToInt(d.y)}; }
  // A coordinate of magnitude 2^21 or more: overlap removal and the curve
  // flattening refuse such points.
  static constexpr int32_t kTooLarge = 2097152;
  constexpr bool IsTooLarge() const {
    return x >= kTooLarge || x <= -kTooLarge || y >= kTooLarge || y <= -kTooLarge;
  }
  // A hit test against this single point: counts the test, records the
  // point (t 0) and its squared distance from the target; 1 within the
  // tolerance.  (Defined with the segment records.)
  int HitTest(HITRECORD& h) const;
};

inline DPOINT::DPOINT(const IPOINT& p) : x(p.x), y(p.y) {}
inline DPOINT::DPOINT(const SPOINT& s) : x(s.x), y(s.y) {}
inline DPOINT DPOINT::FromIPOINT(const IPOINT& p) { return DPOINT(p); }
inline DPOINT DPOINT::FromSPOINT(const SPOINT& s) { return DPOINT(s); }

inline DPOINT SPOINT::Normalized() const { return DPOINT(*this).Normalized(); }
inline SPOINT SPOINT::ScaledRounded(double k) const {
  return SPOINT(RoundToInt(k * x), RoundToInt(k * y));
}
inline SPOINT SPOINT::ScaledAbout(const DPOINT& k, const DPOINT& o) const {
  return SPOINT(RoundToInt(o.x + (x - o.x) * k.x), RoundToInt(o.y + (y - o.y) * k.y));
}
inline SPOINT SPOINT::Skewed(const DPOINT& k, const DPOINT& o) const {
  return SPOINT(TruncToInt(x + (y - o.y) * k.x), TruncToInt(y + (x - o.x) * k.y));
}
inline SPOINT SPOINT::RotatedAbout(const DPOINT& s, const DPOINT& o) const {
  const double dx = x - o.x;
  const double dy = y - o.y;
  return SPOINT(RoundToInt(o.x + dx * s.y - dy * s.x), RoundToInt(o.y + dx * s.x + dy * s.y));
}
inline SPOINT SPOINT::FromIPOINT(const IPOINT& p) { return SPOINT(p.x, p.y); }

}  // namespace eng
