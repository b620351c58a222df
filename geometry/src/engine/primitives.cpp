// Signs, distances, moving points, rectangles and cubic shape tests.
#include "kip/geometry/engine/primitives.h"

#include <algorithm>
#include <cmath>

#include "kip/geometry/engine/intersect.h"

namespace kip {

namespace {
// Answers questions about points, rectangles and cubics, mostly from cross product signs. Sub
// forms vectors from a shared point, GeomCrossSign tells the side, and the triangle, convexity,
// crossing and narrowness tests combine those signs. A sign of 0 means collinear, and each test
// decides whether that passes. No state is kept between calls; the rectangle and degenerate-line
// functions change their argument in place.
int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
GeomPoint Sub(GeomPoint a, GeomPoint b) { return {a.x - b.x, a.y - b.y}; }
}  // namespace

// The sign is the reverse of the usual x-first cross product: a = (1, 0), b = (0, 1) gives -1.
int GeomCrossSign(GeomPoint a, GeomPoint b) { return Sign(a.y * b.x - a.x * b.y); }

int GeomCrossSignTol(GeomPoint a, GeomPoint b) {
  const double m = a.y * b.x - a.x * b.y;
  // The tolerance grows with the vectors' size. For a = (100, 0), b = (100, 0.0004), m is -0.04
  // and w about 0.05, so the answer is 0.
  const double w = (std::fabs(a.x) + std::fabs(a.y) + std::fabs(b.x) + std::fabs(b.y)) / 4000;
  if (m > w) return 1;
  if (m < -w) return -1;
  return 0;
}

double GeomCubicApproxLength(const GeomCubic& c) {
  // The mean of the control polygon and the chord. With both handles on the ends this reduces to
  // the chord itself.
  return (GeomApproxDistance(c.p0, c.p1) + GeomApproxDistance(c.p1, c.p2) +
          GeomApproxDistance(c.p2, c.p3) + GeomApproxDistance(c.p3, c.p0)) /
         2;
}

bool GeomNearlyEqual(GeomPoint p, GeomPoint q) {
  return std::fabs(p.x - q.x) + std::fabs(p.y - q.y) < GEOM_EPS;
}

bool GeomPointOnLineTol(GeomPoint p, GeomPoint q, GeomPoint r) {
  if (p == q) return false;
  const GeomPoint d = Sub(q, p);
  const GeomPoint e = Sub(r, p);
  // The cross product is the distance from the line times |d|, so scaling the tolerance avoids a
  // division. The line is unbounded: r may lie beyond p or q.
  return std::fabs(d.x * e.y - d.y * e.x) <= GeomHypot(d.x, d.y) * GEOM_EPS;
}

double GeomTriangleArea(GeomPoint p, GeomPoint q, GeomPoint r, double margin) {
  // Only the second product is halved: callers compare such values with
  // each other, and the insertion rule's split decisions depend on it.
  const double m = std::fabs((r.x - p.x) * (q.y - p.y) - (q.x - p.x) * (r.y - p.y) / 2);
  if (margin != 0) {
    // The margin is added to the root, as a length: m = 9 with margin 1 gives 16.
    const double s = std::sqrt(m) + margin;
    return s * s;
  }
  return m;
}

uint8_t GeomPointInTriangle(GeomPoint p1, GeomPoint p2, GeomPoint p3, GeomPoint v) {
  const int s1 = GeomCrossSign(Sub(p3, p1), Sub(v, p1));
  const int s2 = GeomCrossSign(Sub(p2, p3), Sub(v, p3));
  const int s3 = GeomCrossSign(Sub(p1, p2), Sub(v, p2));
  const bool pos = s1 > 0 || s2 > 0 || s3 > 0;
  const bool neg = s1 < 0 || s2 < 0 || s3 < 0;
  // Either orientation of the corners works, and a zero sign never rejects, so points on an edge
  // or corner count as inside.
  return (pos && neg) ? 0 : 1;
}

GeomPoint GeomPointToward(double dx, double dy, double length, double x, double y) {
  const double ax = std::fabs(dx), ay = std::fabs(dy);
  if (GeomHypot(dx, dy) <= GEOM_EPS) return {x, y};
  double ux, uy;
  // Dividing the smaller component by the larger keeps the ratio within [-1, 1]. For (3, -4), r is
  // -0.75, uy -0.8 and ux 0.6.
  if (ax >= ay) {
    const double r = dy / dx;
    ux = (dx > 0 ? 1.0 : -1.0) / std::sqrt(1 + r * r);
    uy = r * ux;
  } else {
    const double r = dx / dy;
    uy = (dy > 0 ? 1.0 : -1.0) / std::sqrt(1 + r * r);
    ux = r * uy;
  }
  return {x + length * ux, y + length * uy};
}

// Turns the direction by (dx, dy) -> (-dy, dx), so (1, 0) with length 5 moves y by +5. The
// direction must not be zero, because len divides.
GeomPoint GeomPointLeftOf(double dx, double dy, double length, double x, double y) {
  const double len = GeomHypot(dx, dy);
  return {x + length * -dy / len, y + length * dx / len};
}

void GeomRectAddPoint(GeomRect& r, GeomPoint p) {
  r.xMin = std::min(r.xMin, p.x);
  r.yMin = std::min(r.yMin, p.y);
  r.xMax = std::max(r.xMax, p.x);
  r.yMax = std::max(r.yMax, p.y);
}

// Covers the control points, which also encloses the curve but may be larger than its tight
// bounds. The start point is not in the segment, so the caller adds it separately.
void GeomRectAddSegment(GeomRect& r, const GeomSegment& s) {
  GeomRectAddPoint(r, s.c1);
  GeomRectAddPoint(r, s.c2);
  GeomRectAddPoint(r, s.end);
}

double GeomRectDiagonal(const GeomRect& r) { return GeomHypot(r.xMax - r.xMin, r.yMax - r.yMin); }

// A rectangle holding a single point has equal limits and is not empty.
bool GeomRectIsEmpty(const GeomRect& r) { return r.xMin > r.xMax || r.yMin > r.yMax; }

void GeomCubicDegenerateLine(GeomCubic& c) {
  // Both handles on one end still draw a straight line. Moving each to its own end gives the
  // single form that the chord test in GeomCubicPointNearEnd recognises.
  if (c.p1 == c.p2 && (c.p1 == c.p0 || c.p1 == c.p3)) {
    c.p1 = c.p0;
    c.p2 = c.p3;
  }
}

uint8_t GeomCubicWithin(const GeomCubic& c, double tol) {
  auto near = [&](GeomPoint p) {
    return std::fabs(p.x - c.p0.x) < tol && std::fabs(p.y - c.p0.y) < tol;
  };
  return near(c.p1) && near(c.p2) && near(c.p3);
}

uint8_t GeomCubicConvex(const GeomCubic& c) {
  // One sign per corner of the closed quadrilateral p0 p1 p2 p3, from the previous and next
  // corner. Mixed signs mean a dent or a crossing; zeros are ignored.
  const int s[4] = {GeomCrossSign(Sub(c.p3, c.p0), Sub(c.p1, c.p0)),
                    GeomCrossSign(Sub(c.p0, c.p1), Sub(c.p2, c.p1)),
                    GeomCrossSign(Sub(c.p1, c.p2), Sub(c.p3, c.p2)),
                    GeomCrossSign(Sub(c.p2, c.p3), Sub(c.p0, c.p3))};
  bool pos = false, neg = false;
  for (int v : s) {
    pos = pos || v == 1;
    neg = neg || v == -1;
  }
  return (pos && neg) ? 0 : 1;
}

uint8_t GeomCubicArmsForward(const GeomCubic& c) {
  // A handle at a right angle to the chord, or of zero length, still passes.
  return GeomVecDot(Sub(c.p1, c.p0), Sub(c.p3, c.p0)) >= 0 &&
         GeomVecDot(Sub(c.p2, c.p3), Sub(c.p0, c.p3)) >= 0;
}

uint8_t GeomCubicLegsCross(const GeomCubic& c) {
  // Strictly on different sides: the two signs are opposite and nonzero.
  const GeomPoint l1 = Sub(c.p2, c.p3);
  const int a0 = GeomCrossSign(l1, Sub(c.p0, c.p3));
  const int a1 = GeomCrossSign(l1, Sub(c.p1, c.p3));
  const GeomPoint l0 = Sub(c.p1, c.p0);
  const int b3 = GeomCrossSign(l0, Sub(c.p3, c.p0));
  const int b2 = GeomCrossSign(l0, Sub(c.p2, c.p0));
  return a0 * a1 == -1 && b3 * b2 == -1;
}

uint8_t GeomCubicLoopTest(GeomPoint p0, GeomPoint p1, GeomPoint p2, GeomPoint p3) {
  if (!GeomPointInTriangle(p0, p1, p2, p3)) return 0;
  const GeomPoint to0 = Sub(p0, p1), to2 = Sub(p2, p1);
  auto at = [&](GeomPoint v, double k) { return GeomPoint{p1.x + k * v.x, p1.y + k * v.y}; };
  // Having passed the large triangle, p3 must also lie in one of four smaller ones that share the
  // corner p1. With p3 = p1 + 0.2 to0 + 0.2 to2 the third accepts it; with 0.4 and 0.4 none does.
  if (GeomPointInTriangle(p1, p2, at(to0, 0.25), p3)) return 1;
  if (GeomPointInTriangle(p1, p0, at(to2, 0.25), p3)) return 1;
  if (GeomPointInTriangle(p1, at(to2, 0.75), at(to0, 0.5), p3)) return 1;
  if (GeomPointInTriangle(p1, at(to2, 0.5), at(to0, 0.75), p3)) return 1;
  return 0;
}

uint8_t GeomCubicNarrow(const GeomCubic& in) {
  GeomPoint p[4] = {in.p0, in.p1, in.p2, in.p3};
  // Swapping axes and negating bring the chord to run mainly upwards, so one monotonic test on y
  // serves every direction.
  if (std::fabs(p[3].x - p[0].x) > std::fabs(p[3].y - p[0].y)) {
    for (GeomPoint& q : p) std::swap(q.x, q.y);
  }
  if (p[0].y > p[3].y) {
    for (GeomPoint& q : p) q = {-q.x, -q.y};
  }
  if (!(p[0].y <= p[1].y && p[1].y <= p[2].y && p[2].y <= p[3].y)) return 0;
  // A normal to the chord, one eighth of its length: each handle must stay within about 7 degrees
  // of the chord. For a chord (0, 8), a first handle (0.2, 2) passes and (0.5, 2) fails.
  const GeomPoint n{-(p[3].y - p[0].y) / 8, (p[3].x - p[0].x) / 8};
  const GeomPoint a1 = Sub(p[1], p[0]);
  const GeomPoint a2 = Sub(p[2], p[3]);
  if (GeomCrossSign(Sub(GeomVecAdd(p[3], n), p[0]), a1) == -1) return 0;
  if (GeomCrossSign(Sub(Sub(p[3], n), p[0]), a1) == 1) return 0;
  if (GeomCrossSign(Sub(GeomVecAdd(p[0], n), p[3]), a2) == 1) return 0;
  if (GeomCrossSign(Sub(Sub(p[0], n), p[3]), a2) == -1) return 0;
  return 1;
}

GeomPoint GeomCubicPointNearEnd(const GeomCubic& c, double distance) {
  if (c.p1 == c.p2 && (c.p1 == c.p0 || c.p1 == c.p3)) return c.p0;
  // Bisects on m, the parameter measured back from p3, taking the distance to grow with it. Seven
  // passes narrow the range to about 0.006, and the last point tried is returned, which may lie
  // slightly beyond the distance.
  double lo = 0.004, hi = 0.8;
  GeomPoint split = c.p3;
  // The point GeomCubicSplit would cut at, computed alone (the same
  // arithmetic: a chord is cut by length, a curve by de Casteljau).
  const bool chord = c.p1 == c.p0 && c.p2 == c.p3;
  for (int i = 0; i < 7; ++i) {
    const double m = (lo + hi) / 2, t = 1 - m;
    if (chord) {
      split = GeomLerp(c.p0, c.p3, t);
    } else if (t == 0.5) {
      GeomCubic first, second;
      GeomCubicSplit(t, c, first, second);
      split = first.p3;
    } else {
      const GeomPoint a = GeomLerp(c.p0, c.p1, t), d = GeomLerp(c.p2, c.p3, t), h = GeomLerp(c.p1, c.p2, t);
      split = GeomLerp(GeomLerp(a, h, t), GeomLerp(h, d, t), t);
    }
    if (GeomApproxDistance(c.p3, split) > distance) {
      hi = m;
    } else {
      lo = m;
    }
  }
  return split;
}

GeomPoint GeomCubicPointAt(const GeomCubic& c, double t) {
  const GeomPoint a = GeomLerp(c.p0, c.p1, t), b = GeomLerp(c.p1, c.p2, t),
                  d = GeomLerp(c.p2, c.p3, t);
  return GeomLerp(GeomLerp(a, b, t), GeomLerp(b, d, t), t);
}

}  // namespace kip
