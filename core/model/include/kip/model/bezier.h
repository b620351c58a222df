// Cubic-segment arithmetic of the path code, in 16.16 fixed point on
// internal units (y up): raising a quadratic to a cubic, the polynomial
// form and its evaluation, splitting, tight bounds, the parameter nearest to
// a point, stepping until the rounded position changes, the leftmost point
// of a segment, and the search for the points where two segments meet.
//
// A curve parameter t is a Fixed from 0 to 1.0 (0x10000).  Nothing here
// allocates or raises a failure; every working value lives on the stack or
// in the caller's records.  The intersection search is bounded in depth and
// in work, so adversarial or near-tangent segments cannot make it hang.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"

namespace kip {

// One cubic segment: start anchor, first control, second control, end anchor.
struct FixBezier {
  FixPoint p0;
  FixPoint p1;
  FixPoint p2;
  FixPoint p3;
};

// P(t) = a t^3 + b t^2 + c t + d per coordinate; d is the start point and
// a + b + c + d the end point.
struct FixBezierPoly {
  FixPoint a;
  FixPoint b;
  FixPoint c;
  FixPoint d;
};

// A piece of a segment during the intersection search, with the parameters
// of its ends within the segment it was cut from.
struct BezierSpan {
  FixBezier seg;
  Fixed t0 = 0;
  Fixed t1 = kFixedOne;
};

// The working record of the intersection search between a segment of one
// contour (curA) and one of another (curB).  The caller fills the segments,
// their polynomials and findAll, and reads tA and tB.
struct CrossingRec {
  FixBezier curA;
  FixBezier curB;
  FixBezierPoly polyCurA;
  FixBezierPoly polyCurB;
  Fixed tA[4] = {};
  Fixed tB[4] = {};
  uint16_t findAll = 0;  // nonzero: up to four intersections; zero: the first
};

// The leftmost point of a segment and the points just after and before it.
struct BezierLeftmost {
  FixPoint leftmost;
  FixPoint after;
  FixPoint before;
};

// True when the four points lie on one line by exact slope comparison.
bool IsStraightCubic(const FixBezier& seg);

void QuadToCubic(Fixed x0, Fixed y0, Fixed qx, Fixed qy, Fixed x1, Fixed y1, FixBezier* out);
// Fills out; true when the segment is straight (then a = b = 0).
bool BezierToPoly(const FixBezier& seg, FixBezierPoly* out);
bool BezierToPolyArgs(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3,
                      FixBezierPoly* out);
void BezierPolyEval(const FixBezierPoly& poly, Fixed t, FixPoint* out);
// The halves at t = 1/2 (midpoints truncated toward minus infinity).
void BezierSplitHalf(const FixBezier& seg, FixBezier* left, FixBezier* right);
// The pieces 0..t and t..1; a straight segment gives straight pieces.
void BezierSplit(const FixBezier& seg, Fixed t, FixBezier* left, FixBezier* right);
// Per coordinate the values at the roots of P' (for bounds; x and y may
// come from different parameters).
void BezierPolyExtremes(const FixBezierPoly& poly, FixPoint* lo, FixPoint* hi);
// The tight bounding box; the polynomial is left in poly when one is given.
void BezierBounds(const FixBezier& seg, FixRect* out, FixBezierPoly* poly = nullptr);
// The parameter of the segment point nearest to (x, y), by a pattern search.
Fixed BezierNearestParam(const FixBezier& seg, Fixed x, Fixed y);
// The first point from t in steps of dt whose rounded position differs from
// P(t) (P(t) itself for dt = 0).
void BezierStepUntilMoved(const FixBezierPoly& poly, Fixed t, Fixed dt, FixPoint* out);
void BezierLeftmostPoint(BezierLeftmost* out, const FixBezier& seg);
// True when the pieces meet; both spans are narrowed to the meeting place.
bool BezierSpansIntersect(BezierSpan* a, BezierSpan* b);
// Number of intersections of curA and curB found (0..4), in increasing
// order of their parameter on curA; fills tA and tB.
int CrossingFind(CrossingRec* rec);

// Work limits of the intersection search: subdivision depth, and pieces
// examined by one BezierSpansIntersect (beyond it the search answers that
// the pieces do not meet).
constexpr int kBezierSearchMaxDepth = 40;
constexpr int kBezierSearchMaxVisits = 1 << 17;

}  // namespace kip
