// Cubic splitting, point location and curve intersection.  Everything works
// on values held by the caller; nothing allocates or raises.
//
// Straight segments: a path stores a line with c1 = c2 = end; before any
// intersection work GeomCubicDegenerateLine turns such a cubic into the chord
// form (p1 = p0, p2 = p3), which the splitting routines keep on both halves.
#pragma once

#include <cstdint>

#include "kip/geometry/engine/types.h"

namespace kip {

// A piece of a whole cubic between that cubic's parameters t0 and t1.
struct GeomCubicSpan {
  GeomCubic curve;
  double t0 = 0;
  double t1 = 1;
};

// Splits src at t (a chord-form line is split along its chord).
void GeomCubicSplit(double t, const GeomCubic& src, GeomCubic& first, GeomCubic& second);
// De Casteljau at t for every input; a chord-form src gives chord halves.
void GeomCubicSplitExact(double t, const GeomCubic& src, GeomCubic& first, GeomCubic& second);
// True when (x, y) lies on span.curve (within a quarter EPS below and half
// an EPS above its boxes), never within 3 EPS of its ends; on success span
// is narrowed around the point.  Call with depth 0.
bool GeomCubicLocatePoint(GeomCubicSpan& span, double x, double y, int16_t depth = 0);
// The crossing of the infinite lines A-B and C-D.
bool GeomLineIntersect(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                       double dy, GeomPoint& out);
// Newton on x1(t) = x2(u), y1(t) = y2(u) from (t, u).  Arrays: the power
// basis of curve 1 then curve 2 (x, y: a, b, c, d each), and the derivative
// coefficients (3a, 2b, c each).
bool GeomCubicNewtonIntersect(const double xCoeffs[8], const double yCoeffs[8],
                              const double dxCoeffs[6], const double dyCoeffs[6], double t,
                              double u, double& tOut, double& uOut);
// The subdivision search: whether the spans cross, narrowing both around
// the crossing.  Its end-contact flags are computed once and passed down the
// recursion; the depth is capped at kGeomSubdivideMaxDepth and the number of
// visited pairs at kGeomSubdivideMaxWork (after which it answers false), so
// curves lying closer than EPS along their length cannot make it hang.
bool GeomCubicSubdivideIntersect(GeomCubicSpan& a, GeomCubicSpan& b);
constexpr int kGeomSubdivideMaxDepth = 50;
constexpr uint32_t kGeomSubdivideMaxWork = 1u << 15;
// One crossing of a and b: on true a = aFirst + aSecond, b = bFirst +
// bSecond, the four pieces meeting at one point.  A crossing at an end of
// one curve leaves a single-point piece on that side.  Outputs may alias.
bool GeomCubicIntersect(GeomCubic& a, GeomCubic& b, GeomCubic& aFirst, GeomCubic& aSecond,
                        GeomCubic& bFirst, GeomCubic& bSecond);

}  // namespace kip
