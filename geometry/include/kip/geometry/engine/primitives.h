// Numeric primitives of the outline engine: orientation signs, approximate
// distances, moving points, polynomial roots, vector operations and shape
// tests of a cubic's control polygon.  All in doubles; nothing allocates,
// nothing raises.
#pragma once

#include <cmath>
#include <cstdint>

#include "kip/geometry/engine/types.h"

namespace kip {

// --- Signs and distances -----------------------------------------------------

// Sign of a.y*b.x - a.x*b.y: 1 when b turns clockwise from a (y up).
int GeomCrossSign(GeomPoint a, GeomPoint b);
// The same with a tolerance of (|a.x| + |a.y| + |b.x| + |b.y|) / 4000.
int GeomCrossSignTol(GeomPoint a, GeomPoint b);
// max(|dx|, |dy|) + min(|dx|, |dy|) / 2.  Inline, with the point helpers
// below: the overlap tracer and the corner tests call them in their inner
// loops.
inline double GeomApproxDistance(GeomPoint p, GeomPoint q) {
  const double dx = p.x > q.x ? p.x - q.x : q.x - p.x;
  const double dy = p.y > q.y ? p.y - q.y : q.y - p.y;
  return dx > dy ? dx + dy / 2 : dy + dx / 2;
}
// Half the approximate length of the control polygon plus the chord.
double GeomCubicApproxLength(const GeomCubic& c);
inline double GeomHypot(double x, double y) { return std::sqrt(x * x + y * y); }
// |dx| + |dy| < EPS.
bool GeomNearlyEqual(GeomPoint p, GeomPoint q);
// r within EPS of the line p-q (0 when p = q).
bool GeomPointOnLineTol(GeomPoint p, GeomPoint q, GeomPoint r);
// |(r.x-p.x)(q.y-p.y) - (q.x-p.x)(r.y-p.y)/2| (only the second product is
// halved); with margin != 0, (sqrt(m) + margin)^2.
double GeomTriangleArea(GeomPoint p, GeomPoint q, GeomPoint r, double margin);
// Inside or on the boundary of the triangle p1 p2 p3.
uint8_t GeomPointInTriangle(GeomPoint p1, GeomPoint p2, GeomPoint p3, GeomPoint v);

// --- Moving points -------------------------------------------------------------

GeomPoint GeomPointToward(double dx, double dy, double length, double x, double y);
GeomPoint GeomPointLeftOf(double dx, double dy, double length, double x, double y);
inline GeomPoint GeomLerp(GeomPoint p, GeomPoint q, double t) {
  return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
}

// --- Rectangles ------------------------------------------------------------------

void GeomRectAddPoint(GeomRect& r, GeomPoint p);
void GeomRectAddSegment(GeomRect& r, const GeomSegment& s);
double GeomRectDiagonal(const GeomRect& r);
bool GeomRectIsEmpty(const GeomRect& r);

// --- Polynomials -------------------------------------------------------------------

// Per coordinate C(t) = ((a t + b) t + c) t + d.
void GeomCubicPolyCoeffs(const GeomCubic& c, GeomPoint& a, GeomPoint& b, GeomPoint& cc,
                         GeomPoint& d);
void GeomCubicPowerBasis(const GeomCubic& c, GeomPoint& a, GeomPoint& b, GeomPoint& cc,
                         GeomPoint& d);
// (3a, 2b, c).
void GeomDerivCoeffs(double a, double b, double c, double out[3]);
// Real roots of a t^2 + b t + c; with none, out holds the complex pair's
// real and imaginary parts and the count is 0.
int16_t GeomQuadRoots(double a, double b, double c, double out[2]);
double GeomCubicRoot(double x);
// Real roots of a t^3 + b t^2 + c t + d (Cardano); never NaN.
int16_t GeomCubicRoots(double a, double b, double c, double d, double roots[3]);
// Real roots of a quartic (Ferrari), sorted ascending; never NaN.
int16_t GeomQuarticRoots(double a, double b, double c, double d, double e, double roots[4]);
void GeomSortAscending(double* values, int n);
// A root of a t^5 + ... + f in [lo, hi]; s is the value at lo (sign only).
double GeomPolyBisect(double a, double b, double c, double d, double e, double f, double lo,
                      double hi, double s);

// --- Vectors -------------------------------------------------------------------------

// The small vector operations are inline: the fitting loops call them per
// sample.
inline GeomPoint GeomVecSub(GeomPoint a, GeomPoint b) { return {a.x - b.x, a.y - b.y}; }
inline GeomPoint GeomVecAdd(GeomPoint a, GeomPoint b) { return {a.x + b.x, a.y + b.y}; }
inline GeomPoint GeomVecScale(GeomPoint v, double s) { return {v.x * s, v.y * s}; }
inline GeomPoint GeomVecNegate(GeomPoint v) { return {-v.x, -v.y}; }
inline double GeomVecDot(GeomPoint u, GeomPoint v) { return u.x * v.x + u.y * v.y; }
// u.y v.x - u.x v.y: positive when v lies clockwise of u (y up).
inline double GeomVecCross(GeomPoint u, GeomPoint v) { return u.y * v.x - u.x * v.y; }
GeomPoint GeomVecMul(GeomPoint u, GeomPoint v);
GeomPoint GeomVecMulConj(GeomPoint u, GeomPoint v);
double GeomVecNormalize(GeomPoint& v);
GeomPoint GeomVecLonger(GeomPoint p, GeomPoint q);
double GeomDistanceSquared(GeomPoint p, GeomPoint q);
double GeomSegmentNearest(GeomPoint a, GeomPoint b, GeomPoint p, GeomPoint& out);

// --- Cubic shape tests -----------------------------------------------------------------

// A stored line (p1 = p2 equal to p0 or p3) becomes the chord form p1 = p0,
// p2 = p3.
void GeomCubicDegenerateLine(GeomCubic& c);
uint8_t GeomCubicWithin(const GeomCubic& c, double tol);
uint8_t GeomCubicConvex(const GeomCubic& c);
uint8_t GeomCubicArmsForward(const GeomCubic& c);
uint8_t GeomCubicLegsCross(const GeomCubic& c);
uint8_t GeomCubicLoopTest(GeomPoint p0, GeomPoint p1, GeomPoint p2, GeomPoint p3);
uint8_t GeomCubicNarrow(const GeomCubic& c);
// The point of c at about `distance` from its end p3.
GeomPoint GeomCubicPointNearEnd(const GeomCubic& c, double distance);
// The point of c at t (de Casteljau).
GeomPoint GeomCubicPointAt(const GeomCubic& c, double t);

}  // namespace kip
