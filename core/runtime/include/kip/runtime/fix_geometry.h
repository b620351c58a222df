// 16.16 points and rectangles, and the plane geometry of the tools: line and
// segment intersection, polynomial roots, unit vectors, drag constraints.
//
// y grows upward.  A FixRect is (left, bottom, right, top); the empty
// rectangle is inverted (left and bottom 32767.0, right and top -32767.0) so
// that a union or an extension by a point replaces it.  A rectangle with
// right < left or top < bottom counts as empty; zero width or height does not.
//
// Inputs are passed by const reference, outputs by pointer.  Sums of
// coordinates wrap as 32-bit values unless a function says otherwise; no
// function here raises a failure.
#pragma once

#include <cstdint>

#include "kip/runtime/fixed.h"

namespace kip {

struct FixPoint {
  Fixed x = 0;
  Fixed y = 0;
  friend bool operator==(const FixPoint&, const FixPoint&) = default;
};

struct FixRect {
  Fixed left = 0;
  Fixed bottom = 0;
  Fixed right = 0;
  Fixed top = 0;
};

constexpr Fixed kFixedCoordMax = 0x7FFF0000;  // 32767.0
constexpr FixRect kFixRectEmpty{kFixedCoordMax, kFixedCoordMax, -kFixedCoordMax, -kFixedCoordMax};

// ---- rectangles ----
void FixRectSetEmpty(FixRect* r);
// The rectangle spanned by two corners in any order.
void FixRectSetFromPoints(FixRect* r, Fixed x1, Fixed y1, Fixed x2, Fixed y2);
// Grows r to include the point; an empty r becomes the point.
void FixRectExtendPoint(FixRect* r, Fixed x, Fixed y);
void FixRectOffset(FixRect* r, Fixed dx, Fixed dy);
// Moves r so that left and bottom are 0.
void FixRectOffsetToOrigin(FixRect* r);
// left -= dx, bottom -= dy, right += dx, top += dy (positive values grow r).
void FixRectInset(FixRect* r, Fixed dx, Fixed dy);
// When right < left or top < bottom, r becomes the empty rectangle: true.
bool FixRectNormalizeEmpty(FixRect* r);
// Unless left < right and bottom < top, r becomes the empty rectangle: true.
bool FixRectIsEmptyStrict(FixRect* r);
// An empty operand gives the other; else the smallest rectangle holding both.
void FixRectUnion(const FixRect& a, const FixRect& b, FixRect* out);
// The common part; false (and out empty) when there is none.
bool FixRectIntersect(const FixRect& a, const FixRect& b, FixRect* out);
bool FixRectContainsRect(const FixRect& outer, const FixRect& inner);
bool FixRectContainsPoint(const FixRect& r, Fixed x, Fixed y);
bool FixRectEqual(const FixRect& a, const FixRect& b);
void FixRectCenter(const FixRect& r, FixPoint* out);
// 0: (left, top); 1: (right, top); 2: (right, bottom); 3: (left, bottom);
// any other value leaves out unchanged.
void FixRectCorner(const FixRect& r, int which, FixPoint* out);
// Clips the segment p-q to r in place (the endpoints may come back
// exchanged); true when a part of it lies inside.
bool FixRectClipLine(const FixRect& r, FixPoint* p, FixPoint* q);

// Unsigned 16-bit CMYK fractions to RGB (the fourth output is 0xFFFF).
void CmykToRgb(uint16_t c, uint16_t m, uint16_t y, uint16_t k, uint16_t out[4]);

// ---- plane geometry ----
bool FixBetween(Fixed v, Fixed b1, Fixed b2);
bool FixRangesOverlap(Fixed a1, Fixed a2, Fixed b1, Fixed b2);
bool FixNearZero(Fixed v);  // magnitude below 1/512
// The unit vector from p0 towards p1; false when they coincide.
bool FixUnitVector(const FixPoint& p0, const FixPoint& p1, FixPoint* out);
// Halves both coordinates until each is safely below 23169.0 in magnitude.
void FixedVectorPrescale(Fixed x, Fixed y, FixPoint* out);
// a*b/c in double precision, clamped to -32767.0 .. 32767.0 (0/0 gives 0).
Fixed FixedMulDivClamp(Fixed a, Fixed b, Fixed c);
// a*t^2 + b*t + c for 0 < t <= 1.0; c for any other t.
Fixed FixEvalQuadratic(Fixed a, Fixed b, Fixed c, Fixed t);
// a*t^3 + b*t^2 + c*t + d for 0 < t <= 1.0; d for any other t.
Fixed FixEvalCubic(Fixed a, Fixed b, Fixed c, Fixed d, Fixed t);
// Roots of a*t^2 + b*t + c = 0; answers their number (0, 1 or 2), the
// smaller first when a > 0.
int FixSolveQuadratic(Fixed a, Fixed b, Fixed c, Fixed* out1, Fixed* out2);
// Roots of the depressed form of t^3 + a*t^2 + b*t + c = 0 (the caller
// subtracts a/3 from each); answers their number (1, 2 or 3).
int FixSolveCubic(Fixed a, Fixed b, Fixed c, Fixed out[3]);
// Control points of a cubic from A to E through M at its middle.
void CubicThroughMidpoint(Fixed ax, Fixed ay, Fixed mx, Fixed my, Fixed ex, Fixed ey, FixPoint* c1,
                          FixPoint* c2);
// Keeps the larger of the two offsets from the anchor.
void ConstrainHV(Fixed ax, Fixed ay, Fixed px, Fixed py, FixPoint* out);
// Horizontal, vertical or diagonal, whichever is nearest.
void Constrain45(Fixed ax, Fixed ay, Fixed px, Fixed py, FixPoint* out);
void ConstrainDrag(Fixed ax, Fixed ay, Fixed px, Fixed py, bool diagonalOnly, bool constrain,
                   bool mirror, bool axesOnly, FixPoint* outAnchor, FixPoint* outPoint);
// Intersection of the line through p0 with direction d0 and the line through
// p1 with direction d1; false for parallel lines or a point out of range.
bool FixLineIntersect(const FixPoint& p0, const FixPoint& d0, const FixPoint& p1, const FixPoint& d1,
                      FixPoint* out);
// Intersection of segments p0-p1 and q0-q1; out may be null.
bool FixSegmentsIntersect(const FixPoint& p0, const FixPoint& p1, const FixPoint& q0,
                          const FixPoint& q1, FixPoint* out);

}  // namespace kip
