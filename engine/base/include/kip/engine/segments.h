// Segment records of the engine: a straight VECTOR, a quadratic SHORTSPLINE
// and a cubic CURVE, each a few IPOINTs copied freely; the QUADRATIC
// coefficient record of the curve mathematics and the SCALEMAP of the
// hinting code.
//
// Inside the contour iterators and the overlap removal, SHORTSPLINE and
// IPOINT values travel with doubled coordinates; the records carry no marker
// of that.  PointAt evaluates a segment exactly in double precision and
// IPointAt rounds that point with RoundHalfDown.  Further segment operations
// (bounds, splitting, extremes) are added beside these.
#pragma once

#include "kip/engine/points.h"
#include "kip/engine/rects.h"

namespace eng {

struct VECTOR {
  IPOINT p0;
  IPOINT p1;

  constexpr VECTOR() = default;
  constexpr VECTOR(const IPOINT& a, const IPOINT& b) : p0(a), p1(b) {}
  // The box spanned by p0 and p1.
  IRECT Bounds() const { return IRECT(p0, p1); }
  // (1 - t)·p0 + t·p1.
  DPOINT PointAt(double t) const {
    const double s = 1.0 - t;
    return {s * p0.x + t * p1.x, s * p0.y + t * p1.y};
  }
  IPOINT IPointAt(double t) const { return IPOINT::RoundedFrom(PointAt(t)); }
};

// Quadratic Bézier: on-curve start p0, off-curve control p1, on-curve end p2.
struct SHORTSPLINE {
  IPOINT p0;
  IPOINT p1;
  IPOINT p2;

  constexpr SHORTSPLINE() = default;
  constexpr SHORTSPLINE(const IPOINT& a, const IPOINT& b, const IPOINT& c) : p0(a), p1(b), p2(c) {}
  // (1 - t)²·p0 + 2t(1 - t)·p1 + t²·p2.
  DPOINT PointAt(double t) const {
    const double s = 1.0 - t;
    const double w0 = s * s;
    const double w1 = 2.0 * t * s;
    const double w2 = t * t;
    return {w0 * p0.x + w1 * p1.x + w2 * p2.x, w0 * p0.y + w1 * p1.y + w2 * p2.y};
  }
  IPOINT IPointAt(double t) const { return IPOINT::RoundedFrom(PointAt(t)); }
};

// Cubic Bézier: start p0, controls p1 and p2, end p3.
struct CURVE {
  IPOINT p0;
  IPOINT p1;
  IPOINT p2;
  IPOINT p3;

  constexpr CURVE() = default;
  constexpr CURVE(const IPOINT& a, const IPOINT& b, const IPOINT& c, const IPOINT& d)
      : p0(a), p1(b), p2(c), p3(d) {}
  // The Bernstein form: (1 - t)³, 3t(1 - t)², 3t²(1 - t), t³.
  DPOINT PointAt(double t) const {
    const double s = 1.0 - t;
    const double w0 = s * s * s;
    const double w1 = 3.0 * t * s * s;
    const double w2 = 3.0 * t * t * s;
    const double w3 = t * t * t;
    return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
            w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
  }
  IPOINT IPointAt(double t) const { return IPOINT::RoundedFrom(PointAt(t)); }
};

// a·t² + b·t + c, as the curve mathematics classifies a cubic's derivative.
struct QUADRATIC {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;

  // Zero discriminant: 4·a·c exactly equal to b².
  bool HasDoubleRoot() const { return 4.0 * a * c == b * b; }
  bool IsZero() const { return a == 0.0 && b == 0.0 && c == 0.0; }
};

// Offset and scale mapping a glyph's box into a reference box; identity by
// default.
struct SCALEMAP {
  IPOINT offset;
  DPOINT scale{1.0, 1.0};
};

}  // namespace eng
