// Segment records of the engine: a straight VECTOR, a quadratic SHORTSPLINE
// and a cubic CURVE, each a few IPOINTs copied freely; the QUADRATIC
// coefficient record of the curve mathematics and the SCALEMAP of the
// hinting code.
//
// Inside the contour iterators and the overlap removal, SHORTSPLINE and
// IPOINT values travel with doubled coordinates; the records carry no marker
// of that, and the operations work on whatever coordinates they are given.
//
// The curve mathematics (src/segments.cpp):
//   - PointAt evaluates a segment exactly in double precision; every point
//     that goes back to integers is rounded with RoundHalfDown (IPointAt).
//   - Splits and sub-segments use de Casteljau's construction in doubles and
//     round only the points they create; a control point next to a rounded
//     end point is that end point plus the rounded offset from the exact
//     one, so rounding never turns a tangent.
//   - ControlBox is the box of all points; ExactBounds encloses the curve
//     itself with integer sides (floor and ceil at interior extremes).
//   - Flatten / FlattenIndexed turn a cubic (or a quadratic through its cubic
//     form) into at most kMaxFlatPoints integer points by exact integer
//     forward differences, dropping points where rounding alone would make
//     the polyline turn.  They work for every curve whose coordinates are
//     below 2^21 in magnitude (IsTooLarge); a larger curve gives its end
//     point alone.
//   - HitTest finds the nearest point of a segment to a target, for picking.
// No operation fails: degenerate input gives a defined result (a zero
// normal, no hit, an empty flattening).
#pragma once

#include <cstdint>
#include <type_traits>

#include "kip/engine/points.h"
#include "kip/engine/rects.h"

namespace eng {

struct CURVE;
struct QUADRATIC;

// The most points a flattening writes, and so the size of its buffers
// (FlattenIndexed writes entries 1 .. kMaxFlatPoints after the caller's
// entry 0).
inline constexpr int kMaxFlatPoints = 40;
// The most intervals CURVE::ArcLength integrates over.
inline constexpr int kMaxArcIntervals = 65536;

// A flattened point with the forward-difference step at which it was
// reached; the parameter of an entry is its step divided by the step of the
// array's last entry.  Entry 0 of a flattened segment is its start point with
// step 0, written by the caller.
struct FLATPOINT {
  IPOINT point;
  int32_t step = 0;

  constexpr FLATPOINT() = default;
  constexpr explicit FLATPOINT(const IPOINT& p, int32_t s = 0) : point(p), step(s) {}
};

// The record of a nearest-point test (clicking on a segment).  Each test
// adds 1 to `tested` and, when it finds a candidate, sets `hit`, `t` and
// `distance2`.  The squared tolerance is kept in 64 bits, so every tolerance
// of the 32-bit range squares exactly.
struct HITRECORD {
  IPOINT target;
  uint32_t tolerance = 0;
  int64_t tolerance2 = 0;
  int32_t tested = 0;
  DPOINT hit;
  double t = 0.0;
  double distance2 = 0.0;

  HITRECORD() = default;
  HITRECORD(const IPOINT& p, int tol)
      : target(p),
        tolerance(static_cast<uint32_t>(tol)),
        tolerance2(static_cast<int64_t>(static_cast<uint32_t>(tol)) * static_cast<uint32_t>(tol)) {}
  // Takes tested, hit, t and distance2 from `other` when it is nearer.
  void TakeIfNearer(const HITRECORD& other);
};

// The piece callback of CURVE::SplitAtExtrema: called once per piece with
// the caller's context and the piece's parameter interval, in order.
using CurvePieceFn = void (*)(void* context, double from, double to);

// Flags of CURVE::SplitAtExtrema.
enum : int {
  kSplitAtXExtrema = 1,       // where dx/dt is zero
  kSplitAtYExtrema = 2,       // where dy/dt is zero
  kSplitMergeClose = 0x1000,  // drop split points within 800 squared units of the previous one
};

struct VECTOR {
  IPOINT p0;
  IPOINT p1;

  constexpr VECTOR() = default;
  constexpr VECTOR(const IPOINT& a, const IPOINT& b) : p0(a), p1(b) {}
  double XAt(double t) const { return PointAt(t).x; }
  double YAt(double t) const { return PointAt(t).y; }
  IPOINT Direction() const { return p1 - p0; }
  IPOINT ReverseDirection() const { return p0 - p1; }
  // (p0, point at t), (point at t, p1) and (point at a, point at b), the
  // new points rounded.
  VECTOR SplitFirst(double t) const { return {p0, IPointAt(t)}; }
  VECTOR SplitSecond(double t) const { return {IPointAt(t), p1}; }
  VECTOR Segment(double a, double b) const { return {IPointAt(a), IPointAt(b)}; }
  // The box spanned by p0 and p1.
  IRECT Bounds() const { return IRECT(p0, p1); }
  // (1 - t)·p0 + t·p1.
  DPOINT PointAt(double t) const {
    const double s = 1.0 - t;
    return {s * p0.x + t * p1.x, s * p0.y + t * p1.y};
  }
  IPOINT IPointAt(double t) const { return IPOINT::RoundedFrom(PointAt(t)); }
  bool IsTooLarge() const { return p0.IsTooLarge() || p1.IsTooLarge(); }
  // (p1.y - p0.y, p0.x - p1.x) divided by its length; (0, 0) for a point.
  DPOINT UnitNormal() const;
  // 1 and *x where the segment crosses height y (an end point's x when y is
  // the height of that end, a horizontal segment at another height gives
  // 0); 0 when it does not reach y.
  int XAtY(int32_t y, int32_t* x) const;
  // 1 when the target projects strictly between the ends and lies within
  // the tolerance; fills hit, t and distance2 when it projects inside.
  int HitTest(HITRECORD& h) const;
  // The crossing of two segments, with 64-bit cross products: *tThis and
  // *tOther receive its parameters along both whenever the lines are not
  // parallel and the boxes touch; 1 when both lie in [0, 1].  Parallel
  // segments give 0, whatever their overlap.
  int IntersectParameters(const VECTOR* other, double* tThis, double* tOther) const;
  // 1 when the segments cross: *at the crossing, *t (when t is not null) its
  // parameter along this segment.
  int Intersect(const VECTOR* other, DPOINT* at, double* t) const;
  // |p - p0| / |p1 - p0|; 0 when p1 equals p0.
  double DistanceFraction(const DPOINT& p) const;
  double DistanceFraction(const IPOINT& p) const { return DistanceFraction(DPOINT(p)); }
};

// Quadratic Bézier: on-curve start p0, off-curve control p1, on-curve end p2.
struct SHORTSPLINE {
  IPOINT p0;
  IPOINT p1;
  IPOINT p2;

  constexpr SHORTSPLINE() = default;
  constexpr SHORTSPLINE(const IPOINT& a, const IPOINT& b, const IPOINT& c) : p0(a), p1(b), p2(c) {}
  // p0 = p, then the vector's two points.
  constexpr SHORTSPLINE(const IPOINT& p, const VECTOR& v) : p0(p), p1(v.p0), p2(v.p1) {}
  double XAt(double t) const { return PointAt(t).x; }
  double YAt(double t) const { return PointAt(t).y; }
  // p1 - p0 (p2 - p0 when p1 is p0); p1 - p2 (p0 - p2 when p1 is p2).
  IPOINT StartTangent() const { return p1 != p0 ? p1 - p0 : p2 - p0; }
  IPOINT EndTangent() const { return p1 != p2 ? p1 - p2 : p0 - p2; }
  // |p2 - p0|.
  double ChordLength() const { return p0.Distance(p2); }
  // The box of p0 and p2, grown to the midpoints of both control legs when
  // p1 lies outside it.
  IRECT MidpointBox() const;
  // Up to two parameters strictly between 0.1 and 0.9 where x or y is
  // extreme (x first; a y parameter within 0.1 of it dropped; two values
  // ascending); -1 where there is none.
  void ExtremeParameters(double* first, double* second) const;
  // The smallest integer box enclosing the quadratic itself.
  IRECT ExactBounds() const;
  // FlattenIndexed of the halved (undoubled) quadratic.
  int FlattenHalvedIndexed(FLATPOINT* out, int steps) const;
  // (1 - t)²·p0 + 2t(1 - t)·p1 + t²·p2.
  DPOINT PointAt(double t) const {
    const double s = 1.0 - t;
    const double w0 = s * s;
    const double w1 = 2.0 * t * s;
    const double w2 = t * t;
    return {w0 * p0.x + w1 * p1.x + w2 * p2.x, w0 * p0.y + w1 * p1.y + w2 * p2.y};
  }
  IPOINT IPointAt(double t) const { return IPOINT::RoundedFrom(PointAt(t)); }
  bool IsTooLarge() const { return p0.IsTooLarge() || p1.IsTooLarge() || p2.IsTooLarge(); }
  // The derivative direction at t turned right and normalised; (0, 0) where
  // the derivative vanishes.
  DPOINT UnitNormal(double t) const;
  IRECT ControlBox() const;
  // The piece [0, t] or [t, 1]; no special case for t outside (0, 1).
  SHORTSPLINE SplitFirst(double t) const;
  SHORTSPLINE SplitSecond(double t) const;
  // The piece between a and b, running from a to b.
  SHORTSPLINE Segment(double a, double b) const;
  // The flattenings of the cubic form (p0, (p0 + 2·p1) / 3, (p2 + 2·p1) / 3, p2);
  // see CURVE.  FlattenHalved first halves the (doubled) points.
  int FlattenIndexed(FLATPOINT* out, int steps) const;
  int Flatten(IPOINT* out, int steps) const;
  int FlattenHalved(IPOINT* out, int steps) const;
  int HitTest(HITRECORD& h, int steps) const;
  // The cubic form used by the flattenings.
  CURVE ToCubic() const;
  // The piece function receives consecutive parameter intervals covering
  // [0, 1], cut where the quadratic (doubled coordinates, as the walk hands
  // it over) crosses `line` (plain coordinates); 1 when it crossed.
  int SplitAtLine(CurvePieceFn piece, void* context, const VECTOR* line, int steps) const;
};

// Cubic Bézier: start p0, controls p1 and p2, end p3.
struct CURVE {
  IPOINT p0;
  IPOINT p1;
  IPOINT p2;
  IPOINT p3;

  constexpr CURVE() = default;
  constexpr CURVE(const IPOINT& a, const IPOINT& b, const IPOINT& c, const IPOINT& d) : p0(a), p1(b), p2(c), p3(d) {}
  // p0 = p, then the three points in order.
  constexpr CURVE(const IPOINT& p, const IPOINT q[3]) : p0(p), p1(q[0]), p2(q[1]), p3(q[2]) {}
  // The first of p1, p2, p3 that differs from p0, minus p0; the first of
  // p2, p1, p0 that differs from p3, minus p3.
  IPOINT StartTangent() const;
  IPOINT EndTangent() const;
  // The unit derivative direction at t; (0, 0) where it vanishes.
  DPOINT UnitTangent(double t) const {
    const DPOINT n = UnitNormal(t);
    return {-n.y, n.x};
  }
  // A box enclosing the curve from integer arithmetic alone: the control
  // box cut by a bound from the curve's power form.
  IRECT BoundsEstimate() const;
  // Moves the control points 0.55197 of the way from each end toward the
  // corner where the end tangents meet; 0 (unchanged) when they are
  // parallel, the corner lies behind an end, or the change is too large for
  // the chord.
  int RefitToCorner();
  // Replace this curve by one cubic fitted to this curve followed by `next`
  // (moment sums over the chain's arc length, solved in closed form),
  // keeping this curve's start tangent and `next`'s end tangent where
  // asked (a zero tangent otherwise leaves that direction free).
  void JoinCurve(const CURVE& next, int keepStart, int keepEnd);
  void JoinVector(const VECTOR& next, int keepStart, int keepEnd);
  // The Bernstein form: (1 - t)³, 3t(1 - t)², 3t²(1 - t), t³.
  DPOINT PointAt(double t) const {
    const double s = 1.0 - t;
    const double w0 = s * s * s;
    const double w1 = 3.0 * t * s * s;
    const double w2 = 3.0 * t * t * s;
    const double w3 = t * t * t;
    return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
  }
  IPOINT IPointAt(double t) const { return IPOINT::RoundedFrom(PointAt(t)); }
  double XAt(double t) const { return PointAt(t).x; }
  double YAt(double t) const { return PointAt(t).y; }
  bool IsTooLarge() const { return p0.IsTooLarge() || p1.IsTooLarge() || p2.IsTooLarge() || p3.IsTooLarge(); }
  // The derivative direction at t turned right and normalised; (0, 0) where
  // the derivative vanishes.
  DPOINT UnitNormal(double t) const;
  IRECT ControlBox() const;
  // The smallest integer box enclosing the curve itself.
  IRECT ExactBounds() const;
  // (a, b, c) with the inflection parameters the roots of a·t² - b·t + c.
  QUADRATIC InflectionCoefficients() const;
  // Simpson's rule over n intervals (rounded up to even, between 2 and
  // kMaxArcIntervals).
  double ArcLength(int n) const;
  // The piece [0, t] (four copies of p0 for t <= 0) or [t, 1] (four copies
  // of p3 for t >= 1).
  CURVE SplitFirst(double t) const;
  CURVE SplitSecond(double t) const;
  // The piece between a and b, running from a to b (backward when a > b).
  CURVE Segment(double a, double b) const;
  // The parameters that cut the curve at its extreme points (flags
  // kSplitAtXExtrema, kSplitAtYExtrema, kSplitMergeClose): cuts[0] = 0 <
  // cuts[1] < ... < cuts[n] = 1; returns n, the number of pieces (1 to 5).
  int ExtremaCuts(double cuts[6], int flags) const;
  // Calls piece(context, from, to) for the pieces of ExtremaCuts, in order;
  // the pieces always cover [0, 1].
  void SplitAtExtrema(CurvePieceFn piece, void* context, int flags) const;
  template <typename F>
  void SplitAtExtrema(F&& f, int flags) const {
    using Fn = std::remove_reference_t<F>;
    SplitAtExtrema([](void* c, double a, double b) { (*static_cast<Fn*>(c))(a, b); },
                   const_cast<void*>(static_cast<const void*>(&f)), flags);
  }
  // The same for the crossings of the cubic with `line`, each refined by
  // bisection; 1 when it crossed.
  int SplitAtLine(CurvePieceFn piece, void* context, const VECTOR* line, int steps) const;
  // 1 when the curve may be stored as the line from p0 to p3.
  int IsStraight() const;
  // Writes out[1 ..] (at most kMaxFlatPoints entries after the caller's
  // out[0]) and returns how many; the last is p3 (none when every point
  // rounds to p0).  `steps` is the most forward-difference steps (short
  // curves take fewer; at most kMaxFlatPoints).
  int FlattenIndexed(FLATPOINT* out, int steps) const;
  // The same points, bare, from out[0] (room for kMaxFlatPoints).
  int Flatten(IPOINT* out, int steps) const;
  // Control box grown by the tolerance, then the flattened polyline.  The
  // end points never count (callers test nodes on their own).
  int HitTest(HITRECORD& h, int steps) const;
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

// For directions a, b and c: -1 when b lies left of a and c right of it, 1
// the other way round, 0 when they lie on one side, either is closer to a's
// line than a sine of 0.0015, or turned further than a cosine of 0.1.
// ab and ac receive (dot, |cross|) of a with b and with c as far as the test
// gets.
int OppositeSideTest(DPOINT a, DPOINT b, DPOINT c, double* ab, double* ac);

// Flattens the cubic from p0 to p3 whose control points are p0 + h0 and
// p3 + h1 (doubles) as CURVE::Flatten does, stepping in double arithmetic:
// at most kMaxFlatPoints bare points, the last p3.  A curve too large or
// too small gives p3 alone (1, or 0 when p3 is p0).
int FlattenTangentCubic(IPOINT* out, IPOINT p0, DPOINT h0, DPOINT h1, IPOINT p3, int steps);

// Offset and scale mapping a glyph's box into a reference box; identity by
// default.
struct SCALEMAP {
  IPOINT offset;
  DPOINT scale{1.0, 1.0};
};

}  // namespace eng
