// De Casteljau splitting, point location, Newton refinement, the
// subdivision search and the crossing of two cubics.
#include "kip/geometry/engine/intersect.h"

#include <algorithm>
#include <cmath>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/primitives.h"

namespace kip {

namespace {

// A straight line is stored as a cubic whose controls lie exactly on its ends. The splitting
// functions keep this form, so the halves of a line are still recognised as lines.
bool IsChord(const GeomCubic& c) { return c.p1 == c.p0 && c.p2 == c.p3; }

GeomPoint Mid(GeomPoint a, GeomPoint b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

// Within 3 EPS in both coordinates.
bool Near(GeomPoint a, GeomPoint b) {
  return std::fabs(a.x - b.x) < 3 * GEOM_EPS && std::fabs(a.y - b.y) < 3 * GEOM_EPS;
}

struct Box {
  double xMin, yMin, xMax, yMax;
};
// A Bezier curve lies within the hull of its control points, so this box contains it, though it
// can be larger than the curve.
Box ControlBox(const GeomCubic& c) {
  return {std::min({c.p0.x, c.p1.x, c.p2.x, c.p3.x}), std::min({c.p0.y, c.p1.y, c.p2.y, c.p3.y}),
          std::max({c.p0.x, c.p1.x, c.p2.x, c.p3.x}), std::max({c.p0.y, c.p1.y, c.p2.y, c.p3.y})};
}
// Touching boxes pass.
bool BoxesApart(const GeomCubic& a, const GeomCubic& b) {
  const Box p = ControlBox(a), q = ControlBox(b);
  // True proves that the curves do not meet; false proves nothing, since the boxes can overlap
  // where the curves do not.
  return p.xMin > q.xMax || q.xMin > p.xMax || p.yMin > q.yMax || q.yMin > p.yMax;
}

void SplitSpan(const GeomCubicSpan& s, GeomCubicSpan& h1, GeomCubicSpan& h2) {
  GeomCubicSplit(0.5, s.curve, h1.curve, h2.curve);
  const double m = (s.t0 + s.t1) / 2;
  h1.t0 = s.t0;
  h1.t1 = m;
  h2.t0 = m;
  h2.t1 = s.t1;
}

// The flags say which ends coincide: 1 for a's start with b's start, 2 for a's start with b's end,
// 4 for a's end with b's start, 8 for both ends. work counts calls over the whole recursion, not
// per branch.
struct SubdivideSearch {
  int flags = 0;
  uint32_t work = 0;
};

// Depth-first search for one meeting. On success a and b are narrowed to the spans that meet; on
// failure they are unchanged.
bool Subdivide(GeomCubicSpan& a, GeomCubicSpan& b, int depth, SubdivideSearch& search) {
  // Once the budget is spent each further call fails at once, so the whole search unwinds as not
  // found.
  if (++search.work > kGeomSubdivideMaxWork) return false;
  const int flags = search.flags;
  if (BoxesApart(a.curve, b.curve)) return false;
  // Pairs lying wholly beside a shared end are dropped, or the search would report the contact
  // already known. Halving gets below 0.002 at the ninth step, where a span is 1/512, about
  // 0.00195.
  if ((flags & 1) && a.t1 < 0.002 && b.t1 < 0.002) return false;
  if ((flags & 2) && a.t1 < 0.002 && b.t0 > 0.998) return false;
  if ((flags & 4) && a.t0 > 0.998 && b.t1 < 0.002) return false;
  if ((flags & 8) && a.t0 > 0.998 && b.t0 > 0.998) return false;

  const GeomCubic& ca = a.curve;
  const GeomCubic& cb = b.curve;
  const bool tiny = std::fabs(ca.p0.x - ca.p3.x) < GEOM_EPS &&
                    std::fabs(ca.p0.y - ca.p3.y) < GEOM_EPS &&
                    std::fabs(cb.p0.x - cb.p3.x) < GEOM_EPS && std::fabs(cb.p0.y - cb.p3.y) < GEOM_EPS;
  if (a.t0 == a.t1 || tiny || depth >= kGeomSubdivideMaxDepth) {
    // A final pair that still reaches a shared end counts as that contact, not as a new meeting.
    if ((flags & 1) && (a.t0 == 0 || b.t0 == 0)) return false;
    if ((flags & 2) && (a.t0 == 0 || b.t1 == 1)) return false;
    if ((flags & 4) && (a.t1 == 1 || b.t0 == 0)) return false;
    if ((flags & 8) && (a.t1 == 1 || b.t1 == 1)) return false;
    const GeomPoint da = GeomVecSub(ca.p3, ca.p0);
    const int s1 = GeomCrossSign(da, GeomVecSub(cb.p0, ca.p0));
    const int s2 = GeomCrossSign(da, GeomVecSub(cb.p3, ca.p0));
    // At the leaf the chords stand in for the curves. The pair is refused only if b's ends lie
    // strictly on one side of a's chord and a's ends strictly on one side of b's; an end on the
    // other chord's line gives sign 0 and passes.
    if (s1 != 0 && s1 == s2) {
      const GeomPoint db = GeomVecSub(cb.p3, cb.p0);
      const int r1 = GeomCrossSign(db, GeomVecSub(ca.p0, cb.p0));
      const int r2 = GeomCrossSign(db, GeomVecSub(ca.p3, cb.p0));
      if (r1 != 0 && r1 == r2) return false;
    }
    return true;
  }

  GeomCubicSpan a1, a2, b1, b2;
  SplitSpan(a, a1, a2);
  SplitSpan(b, b1, b2);
  // The order decides which of several meetings is returned: the first half of a is tried against
  // both halves of b before its second half.
  GeomCubicSpan* pairs[4][2] = {{&a1, &b1}, {&a1, &b2}, {&a2, &b1}, {&a2, &b2}};
  for (auto& p : pairs) {
    GeomCubicSpan x = *p[0], y = *p[1];
    if (Subdivide(x, y, depth + 1, search)) {
      a = x;
      b = y;
      return true;
    }
  }
  return false;
}

// Layout shared with the Newton search: a fills entries 0 to 3 and b 4 to 7, highest power first;
// the derivatives take 0 to 2 and 3 to 5.
void Coeffs(const GeomCubic& a, const GeomCubic& b, double x[8], double y[8], double dx[6],
            double dy[6]) {
  GeomPoint pa[4], pb[4];
  GeomCubicPolyCoeffs(a, pa[0], pa[1], pa[2], pa[3]);
  GeomCubicPolyCoeffs(b, pb[0], pb[1], pb[2], pb[3]);
  for (int i = 0; i < 4; ++i) {
    x[i] = pa[i].x;
    y[i] = pa[i].y;
    x[4 + i] = pb[i].x;
    y[4 + i] = pb[i].y;
  }
  GeomDerivCoeffs(pa[0].x, pa[1].x, pa[2].x, dx);
  GeomDerivCoeffs(pb[0].x, pb[1].x, pb[2].x, dx + 3);
  GeomDerivCoeffs(pa[0].y, pa[1].y, pa[2].y, dy);
  GeomDerivCoeffs(pb[0].y, pb[1].y, pb[2].y, dy + 3);
}

// Both parameters must be on their curves and at least one away from the ends. (0, 0.5) passes, as
// an end touching a middle; (0.001, 0.999) fails, as an end meeting an end.
bool Accept(double t, double u) {
  return t >= 0 && t <= 1 && u >= 0 && u <= 1 &&
         ((t > 0.002 && t < 0.998) || (u > 0.002 && u < 0.998));
}

// Absorbs small overshoot so that Accept does not refuse it: 1.00005 becomes 1, while 1.001 stays
// and is refused.
double Snap(double v) {
  if (v < 0 && v > -0.0001) return 0;
  if (v > 1 && v < 1.0001) return 1;
  return v;
}

double RoundToGrid(double v) { return std::floor(v / 0.001 + 0.5) * 0.001; }

// De Casteljau at t: the inner control points of both halves of s and the
// point they share (the outer ends are the caller's).
void SplitInner(const GeomCubic& s, double t, GeomCubic& first, GeomCubic& second) {
  // s must not be the same object as first or second, because s.p1 is read again after first.p1 is
  // written; callers pass a copy. With x values 0, 4, 8, 12 and t = 0.25, first gets 1, 2, 3 and
  // second 3, 6, 9.
  first.p1 = GeomLerp(s.p0, s.p1, t);
  second.p2 = GeomLerp(s.p2, s.p3, t);
  const GeomPoint h = GeomLerp(s.p1, s.p2, t);
  first.p2 = GeomLerp(first.p1, h, t);
  second.p1 = GeomLerp(h, second.p2, t);
  first.p3 = second.p0 = GeomLerp(first.p2, second.p1, t);
}

}  // namespace

// For a straight line t is the fraction of its length, not the parameter of the cubic. A line from
// x = 0 to 12 splits at 3 for t = 0.25, where GeomCubicSplitExact gives 1.875. The subdivision
// searches use this function, so their parameters belong to it.
void GeomCubicSplit(double t, const GeomCubic& src, GeomCubic& first, GeomCubic& second) {
  const GeomCubic s = src;  // first or second may alias src
  first.p0 = s.p0;
  second.p3 = s.p3;
  if (IsChord(s)) {
    const GeomPoint m = GeomLerp(s.p0, s.p3, t);
    first.p1 = s.p0;
    first.p2 = m;
    first.p3 = m;
    second.p0 = m;
    second.p1 = m;
    second.p2 = s.p3;
    return;
  }
  if (t == 0.5) {
    first.p1 = Mid(s.p0, s.p1);
    second.p2 = Mid(s.p2, s.p3);
    const GeomPoint h = Mid(s.p1, s.p2);
    first.p2 = Mid(first.p1, h);
    second.p1 = Mid(h, second.p2);
    first.p3 = second.p0 = Mid(first.p2, second.p1);
    return;
  }
  SplitInner(s, t, first, second);
}

// Splits at the point the polynomial has at t, also for a straight line, so it suits parameters
// found by Newton's method.
void GeomCubicSplitExact(double t, const GeomCubic& src, GeomCubic& first, GeomCubic& second) {
  const GeomCubic s = src;
  const bool chord = IsChord(s);
  first.p0 = s.p0;
  second.p3 = s.p3;
  SplitInner(s, t, first, second);
  // De Casteljau leaves the inner controls between the ends; putting them back on the ends keeps
  // both halves in the form IsChord knows.
  if (chord) {
    first.p1 = first.p0;
    first.p2 = first.p3;
    second.p1 = second.p0;
    second.p2 = second.p3;
  }
}

// Narrows span to a small piece whose control box holds the point, trying the first half before
// the second. On failure span is unchanged.
bool GeomCubicLocatePoint(GeomCubicSpan& span, double x, double y, int16_t depth) {
  const GeomCubic& c = span.curve;
  // A point at an end of the whole curve does not count as lying on it. Deeper levels skip the
  // test, since their ends are only split points.
  if (depth == 0 && (Near({x, y}, c.p0) || Near({x, y}, c.p3))) return false;
  const Box box = ControlBox(c);
  // The box is widened slightly for rounding, and the negated form also turns away NaN.
  if (!(x >= box.xMin - GEOM_EPS / 4 && x <= box.xMax + GEOM_EPS / 2 &&
        y >= box.yMin - GEOM_EPS / 4 && y <= box.yMax + GEOM_EPS / 2)) {
    return false;
  }
  // After 21 halvings the piece covers 1/2097152 of the starting range, and passing the box test
  // is enough.
  if (depth >= 21) return true;
  GeomCubicSpan h1, h2;
  SplitSpan(span, h1, h2);
  if (GeomCubicLocatePoint(h1, x, y, static_cast<int16_t>(depth + 1))) {
    span = h1;
    return true;
  }
  if (GeomCubicLocatePoint(h2, x, y, static_cast<int16_t>(depth + 1))) {
    span = h2;
    return true;
  }
  return false;
}

// Crosses the infinite lines through a, b and through c, d, so the point may lie outside both
// segments. out is written only on success.
bool GeomLineIntersect(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                       double dy, GeomPoint& out) {
  const double d1x = bx - ax, d1y = by - ay;
  const double d2x = dx - cx, d2y = dy - cy;
  constexpr double tol = GEOM_EPS / 100;
  const bool h1 = std::fabs(d1y) <= tol, v1 = std::fabs(d1x) <= tol;
  const bool h2 = std::fabs(d2y) <= tol, v2 = std::fabs(d2x) <= tol;
  double x, y;
  if (h1) {
    if (v2) {
      out = {cx, ay};
      return true;
    }
    if (h2) return false;
    y = ay;
    x = (y - cy) * d2x / d2y + cx;
  } else if (h2) {
    if (v1) {
      out = {ax, cy};
      return true;
    }
    y = cy;
    x = (y - ay) * d1x / d1y + ax;
  } else if (v1) {
    if (v2) return false;
    x = ax;
    y = (x - cx) * d2y / d2x + cy;
  } else if (v2) {
    x = cx;
    y = (x - ax) * d1y / d1x + ay;
  } else {
    // Zero when the lines are parallel. For (0,0)-(2,2) and (0,2)-(2,0) it is 8, and the crossing
    // is (1,1).
    const double den = d1y * d2x - d1x * d2y;
    if (den == 0) return false;
    x = ((cy - ay) * d1x * d2x + ax * d1y * d2x - cx * d2y * d1x) / den;
    y = d1x != 0 ? (x - ax) * d1y / d1x + ay : (x - cx) * d2y / d2x + cy;
  }
  // Nearly parallel lines can meet at huge or overflowing coordinates; those and NaN count as no
  // crossing.
  if (!(std::fabs(x) <= 1e100) || !(std::fabs(y) <= 1e100)) return false;
  out = {x, y};
  return true;
}

// Solves a(t) = b(u) for x and y at once, in at most 18 steps. The results are not clamped to
// 0..1, so callers must check the range; on failure tOut and uOut keep their values.
bool GeomCubicNewtonIntersect(const double xc[8], const double yc[8], const double dxc[6],
                              const double dyc[6], double t, double u, double& tOut,
                              double& uOut) {
  for (int k = 0; k < 18; ++k) {
    // A parameter that strays off its curve is pulled back inside in the
    // first steps; later, the search has failed.
    const auto pullBack = [k](double& v) {
      if (v > 1.1) {
        if (k > 2) return false;
        v = 0.9;
      }
      if (v < -0.1) {
        if (k > 2) return false;
        v = 0.1;
      }
      return true;
    };
    if (!pullBack(t) || !pullBack(u)) return false;
    const double fx = (((xc[0] * t + xc[1]) * t + xc[2]) * t + xc[3]) -
                      (((xc[4] * u + xc[5]) * u + xc[6]) * u + xc[7]);
    const double fy = (((yc[0] * t + yc[1]) * t + yc[2]) * t + yc[3]) -
                      (((yc[4] * u + yc[5]) * u + yc[6]) * u + yc[7]);
    const double x1 = (dxc[0] * t + dxc[1]) * t + dxc[2];
    const double y1 = (dyc[0] * t + dyc[1]) * t + dyc[2];
    const double x2 = (dxc[3] * u + dxc[4]) * u + dxc[5];
    const double y2 = (dyc[3] * u + dyc[4]) * u + dyc[5];
    const double det = x2 * y1 - x1 * y2;
    // Refuses tangents that are nearly parallel, where the division would throw the step far off.
    // The strict comparison also fails when both sides are 0.
    if (!(std::fabs(x1 * y2) / 10000 < std::fabs(det))) return false;
    // Cramer's rule on the two linearised equations, with fx and fy as the gap between the curves.
    const double tn = t - (x2 * fy - y2 * fx) / det;
    const double un = u - (x1 * fy - y1 * fx) / det;
    if (std::fabs(t - tn) < 5e-05 && std::fabs(u - un) < 5e-05) {
      tOut = tn;
      uOut = un;
      return true;
    }
    t = tn;
    u = un;
  }
  return false;
}

bool GeomCubicSubdivideIntersect(GeomCubicSpan& a, GeomCubicSpan& b) {
  SubdivideSearch search;
  int& f = search.flags;
  if (Near(a.curve.p0, b.curve.p0)) f |= 1;
  if (Near(a.curve.p0, b.curve.p3)) f |= 2;
  if (Near(a.curve.p3, b.curve.p0)) f |= 4;
  if (Near(a.curve.p3, b.curve.p3)) f |= 8;
  // One end near both ends of the other curve means that the other curve nearly closes on itself;
  // such pairs are not searched.
  if ((f & 3) == 3 || (f & 12) == 12 || (f & 5) == 5 || (f & 10) == 10) return false;
  // An end of one curve that lies on the other is where they meet.
  auto endOn = [](GeomCubicSpan& on, GeomCubicSpan& other, double x, double y, double t) {
    GeomCubicSpan s = on;
    if (!GeomCubicLocatePoint(s, x, y)) return false;
    on = s;
    other.t0 = other.t1 = t;
    return true;
  };
  // When a's start is shared (bits 1 and 2), a's other end is tested against b. The next three
  // lines do the same for a's end, b's start and b's end.
  if ((f & 3) && endOn(b, a, a.curve.p3.x, a.curve.p3.y, 1)) return true;
  if ((f & 12) && endOn(b, a, a.curve.p0.x, a.curve.p0.y, 0)) return true;
  if ((f & 5) && endOn(a, b, b.curve.p3.x, b.curve.p3.y, 1)) return true;
  if ((f & 10) && endOn(a, b, b.curve.p0.x, b.curve.p0.y, 0)) return true;
  return Subdivide(a, b, 0, search);
}

// Tries Newton from the middle, then subdivision polished by Newton, then checks the ends, splits
// both curves and joins the pieces at one point m. The outputs are written only on success.
bool GeomCubicIntersect(GeomCubic& a, GeomCubic& b, GeomCubic& aFirstOut, GeomCubic& aSecondOut,
                        GeomCubic& bFirstOut, GeomCubic& bSecondOut) {
  if (BoxesApart(a, b)) return false;
  GeomCubicDegenerateLine(a);
  GeomCubicDegenerateLine(b);
  if (GeomCubicsCoincide(a, b) || GeomCurvesMeetOnlyAtEnd(a, b)) return false;

  GeomCubicSpan A{a, 0, 1}, B{b, 0, 1};
  bool found = false, exact = false;
  double x[8], y[8], dx[6], dy[6];
  Coeffs(a, b, x, y, dx, dy);
  double t = 0, u = 0;
  if (GeomCubicNewtonIntersect(x, y, dx, dy, 0.5, 0.5, t, u)) {
    if (t < 0 || t > 1 || u < 0 || u > 1) {
      // A result just off a curve gets a second try from inside that end: t = 1.04 and u = 0.4
      // restart at 0.95 and 0.4.
      const double t0 = t < 0 ? 0.05 : (t > 1 ? 0.95 : t);
      const double u0 = u < 0 ? 0.05 : (u > 1 ? 0.95 : u);
      // The value -1 makes Accept fail, so the subdivision search takes over.
      if (!GeomCubicNewtonIntersect(x, y, dx, dy, t0, u0, t, u)) t = u = -1;
    }
    if (Accept(t, u)) {
      found = exact = true;
      A.t0 = A.t1 = t;
      B.t0 = B.t1 = u;
    }
  }
  if (!found) {
    found = GeomCubicSubdivideIntersect(A, B);
    // The spans found give a good starting point. If Newton fails or leaves the accepted range,
    // the spans stand as they are and exact remains false.
    if (found && GeomCubicNewtonIntersect(x, y, dx, dy, (A.t0 + A.t1) / 2, (B.t0 + B.t1) / 2, t,
                                          u)) {
      t = Snap(t);
      u = Snap(u);
      if (Accept(t, u)) {
        exact = true;
        A.t0 = A.t1 = t;
        B.t0 = B.t1 = u;
      }
    }
  }
  if (!found) return false;

  {
    // An end of one curve (at t on its own span) that lies on the other
    // curve is where they meet: the other's span is where it lies.
    const auto endOn = [&exact](const GeomCubic& on, GeomCubicSpan& onSpan, GeomCubicSpan& endSpan,
                                const GeomPoint& end, double t) {
      GeomCubicSpan s{on, 0, 1};
      if (!GeomCubicLocatePoint(s, end.x, end.y)) return false;
      endSpan.t0 = endSpan.t1 = t;
      onSpan = s;
      // The location search halves with GeomCubicSplit, so the split below must use the same
      // function.
      exact = false;
      return true;
    };
    endOn(b, B, A, a.p0, 0) || endOn(b, B, A, a.p3, 1) || endOn(a, A, B, b.p0, 0) ||
        endOn(a, A, B, b.p3, 1);
  }

  GeomCubic aFirst, aSecond, bFirst, bSecond;
  // Each kind of parameter needs its own split: for straight lines the two functions place the
  // same t at different points.
  if (exact) {
    GeomCubicSplitExact(A.t0, a, aFirst, aSecond);
    GeomCubicSplitExact(B.t0, b, bFirst, bSecond);
  } else {
    GeomCubicSplit((A.t0 + A.t1) / 2, a, aFirst, aSecond);
    GeomCubicSplit((B.t0 + B.t1) / 2, b, bFirst, bSecond);
  }

  // Contact where both curves are at an end is no crossing.  A split point at
  // the end (t) of one curve pins that curve's span there; false (no
  // crossing) when the other's span touches an end of its own.
  const auto endContact = [](const GeomPoint& split, const GeomPoint& end, double t, GeomCubicSpan& span,
                             const GeomCubicSpan& other) {
    if (!Near(split, end)) return true;
    span.t0 = span.t1 = t;
    return !(other.t0 == 0 || other.t1 == 1);
  };
  // The order matters: A may be pinned by the first two tests, and the last two then judge B's
  // contact against the pinned range.
  if (!endContact(aFirst.p3, a.p0, 0, A, B) || !endContact(aFirst.p3, a.p3, 1, A, B) ||
      !endContact(bFirst.p3, b.p3, 1, B, A) || !endContact(bFirst.p3, b.p0, 0, B, A))
    return false;

  GeomPoint m;
  // If a span touches an end of its curve, that end itself becomes the meeting point, so existing
  // end points stay put; a is asked before b. The inner controls of the piece cut off there are
  // drawn onto its outer end.
  if (A.t0 == 0) {
    m = aFirst.p0;
    aFirst.p1 = aFirst.p2 = aFirst.p0;
  } else if (A.t1 == 1) {
    m = aSecond.p3;
    aSecond.p2 = aSecond.p3;
  } else if (B.t0 == 0) {
    m = bFirst.p0;
    bFirst.p1 = bFirst.p2 = bFirst.p0;
  } else if (B.t1 == 1) {
    m = bSecond.p3;
    bSecond.p2 = bSecond.p3;
  } else {
    // Away from the ends, the two split points are averaged and rounded to 0.001, so both curves
    // share one point: x values 10.0004 and 10.0010 give 10.001.
    const GeomPoint mid = Mid(aFirst.p3, bFirst.p3);
    m = {RoundToGrid(mid.x), RoundToGrid(mid.y)};
  }
  auto moveEnd = [&](GeomCubic& first, GeomCubic& second) {
    // The neighbouring control moves by the same amount as the split point, which keeps its
    // handle's direction and length. It must be shifted before p3 is overwritten, as the shift is
    // measured from the old p3.
    first.p2 = GeomVecAdd(first.p2, GeomVecSub(m, first.p3));
    first.p3 = m;
    second.p1 = GeomVecAdd(second.p1, GeomVecSub(m, second.p0));
    second.p0 = m;
  };
  moveEnd(aFirst, aSecond);
  moveEnd(bFirst, bSecond);
  // The outputs are assigned after the last read of a and b, so they may be the same objects as
  // the inputs.
  aFirstOut = aFirst;
  aSecondOut = aSecond;
  bFirstOut = bFirst;
  bSecondOut = bSecond;
  return true;
}

}  // namespace kip
