// The nearest point of a path: a walk over the anchors gives a first bound,
// then a walk over the segments examines only those whose bounding box (and,
// for a curve, control polygon) can come nearer than the best so far.  The
// query's state lives in this call's own record, passed through the walk's
// data pointer: nothing stays behind in the thread's engine.
#include "kip/geometry/engine/nearest.h"

#include <algorithm>
#include <cmath>

#include "kip/geometry/engine/primitives.h"
#include "kip/runtime/failure.h"

namespace kip {

namespace {

struct Query {
  GeomPoint q, ref;
  GeomPoint best;
  double distSq = 1e200;
  double dist = 1e100;
  GeomPoint current;
  bool any = false;
};

// A candidate at squared distance d: nearer wins; equally near at another
// point wins only when strictly nearer to the reference point.
void Offer(Query& s, GeomPoint p, double d) {
  if (!std::isfinite(d)) return;
  if (!s.any || d < s.distSq) {
    s.best = p;
    s.distSq = d;
    s.any = true;
  } else if (d == s.distSq && !(p == s.best) && GeomDistanceSquared(p, s.ref) < GeomDistanceSquared(s.best, s.ref)) {
    s.best = p;
  }
}

void AnchorAt(void* data, double x, double y) {
  Query& s = *static_cast<Query*>(data);
  if (s.any && s.distSq == 0) return;
  const GeomPoint p{x, y};
  Offer(s, p, GeomDistanceSquared(p, s.q));
}

void AnchorCurve(void* data, double, double, double, double, double x, double y) { AnchorAt(data, x, y); }

void MoveTo(void* data, double x, double y) {
  Query& s = *static_cast<Query*>(data);
  s.current = GeomPoint{x, y};
}

struct Box {
  double xMin, xMax, yMin, yMax;
};

void Near(const Query& s, const Box& b, bool& inX, bool& inY, double& dx, double& dy) {
  inX = b.xMin < s.q.x && s.q.x < b.xMax;
  inY = b.yMin < s.q.y && s.q.y < b.yMax;
  dx = std::min(std::abs(s.q.x - b.xMin), std::abs(s.q.x - b.xMax));
  dy = std::min(std::abs(s.q.y - b.yMin), std::abs(s.q.y - b.yMax));
}

void Settle(Query& s) { s.dist = std::sqrt(s.distSq); }

void LineTo(void* data, double x, double y) {
  Query& s = *static_cast<Query*>(data);
  const GeomPoint c = s.current, e{x, y};
  s.current = e;
  if (s.distSq == 0) return;
  const Box b{std::min(c.x, e.x), std::max(c.x, e.x), std::min(c.y, e.y), std::max(c.y, e.y)};
  bool inX, inY;
  double dx, dy;
  Near(s, b, inX, inY, dx, dy);
  // At the best distance itself a segment is still examined, so that a
  // point equally near can win by the reference point.  A query beside
  // the box in both directions may still be nearest to a slanted line's
  // interior, so that case is judged by the box's corner as for curves.
  if (!((inX && inY) || std::max(dx, dy) <= s.dist || (inX && dy <= s.dist) || (inY && dx <= s.dist))) return;
  GeomPoint p;
  const double d = GeomSegmentNearest(c, e, s.q, p);
  Offer(s, p, d);
  Settle(s);
}

void CurveTo(void* data, double c1x, double c1y, double c2x, double c2y, double x, double y) {
  Query& s = *static_cast<Query*>(data);
  const GeomCubic k{s.current, {c1x, c1y}, {c2x, c2y}, {x, y}};
  s.current = k.p3;
  if (s.distSq == 0) return;
  const Box b{std::min({k.p0.x, k.p1.x, k.p2.x, k.p3.x}), std::max({k.p0.x, k.p1.x, k.p2.x, k.p3.x}),
              std::min({k.p0.y, k.p1.y, k.p2.y, k.p3.y}), std::max({k.p0.y, k.p1.y, k.p2.y, k.p3.y})};
  bool inX, inY;
  double dx, dy;
  Near(s, b, inX, inY, dx, dy);
  if (!((inX && inY) || std::max(dx, dy) <= s.dist || (inX && dy <= s.dist) || (inY && dx <= s.dist))) return;
  if (!(inX && inY)) {
    // The curve lies in its control polygon's hull: unless one of the six
    // joins of its control points comes nearer, it cannot.
    const GeomPoint pts[4] = {k.p0, k.p1, k.p2, k.p3};
    bool closer = false;
    for (int i = 0; i < 4 && !closer; ++i)
      for (int j = i + 1; j < 4 && !closer; ++j) {
        GeomPoint p;
        closer = GeomSegmentNearest(pts[i], pts[j], s.q, p) <= s.distSq;
      }
    if (!closer) return;
  }
  GeomPoint p;
  bool degenerate = false;
  const double d = GeomCubicNearestPoint(k, s.q, p, degenerate, s.ref);
  if (degenerate && d == s.distSq) {
    GeomPoint r;
    bool dummy;
    GeomCubicNearestPoint(k, s.ref, r, dummy, s.ref);
    if (GeomDistanceSquared(r, s.ref) < GeomDistanceSquared(s.best, s.ref)) s.best = p;
  } else {
    Offer(s, p, d);
  }
  Settle(s);
}

GeomPoint At(const GeomPoint& a, const GeomPoint& b, const GeomPoint& c, const GeomPoint& d, double t) {
  return GeomPoint{((a.x * t + b.x) * t + c.x) * t + d.x, ((a.y * t + b.y) * t + c.y) * t + d.y};
}

}  // namespace

double GeomCubicNearestPoint(const GeomCubic& k, GeomPoint q, GeomPoint& out, bool& degenerate, GeomPoint ref) {
  degenerate = false;
  GeomPoint a, b, c, d;
  GeomCubicPolyCoeffs(k, a, b, c, d);
  const GeomPoint e = GeomVecSub(d, q);
  const double c5 = 3 * GeomVecDot(a, a), c4 = 5 * GeomVecDot(a, b), c3 = 4 * GeomVecDot(a, c) + 2 * GeomVecDot(b, b),
               c2 = 3 * (GeomVecDot(b, c) + GeomVecDot(a, e)), c1 = GeomVecDot(c, c) + 2 * GeomVecDot(b, e),
               c0 = GeomVecDot(c, e);
  // The nearer end point first (the end only when strictly nearer).
  const double d0 = GeomDistanceSquared(k.p0, q), d3 = GeomDistanceSquared(k.p3, q);
  GeomPoint best = d3 < d0 ? k.p3 : k.p0;
  double bestD = std::min(d0, d3);
  if (c5 == 0 && c4 == 0 && c3 == 0 && c2 == 0 && c1 == 0 && c0 == 0) {
    degenerate = true;
    out = best;
    return bestD;
  }
  // The quintic's roots in (0, 1): [0, 1] is cut at the roots of its
  // derivative and, in case a root of the derivative was lost to rounding,
  // at every sixteenth; a piece whose ends differ in sign holds one root.
  double cand[40];
  int n = 0;
  auto value = [&](double t) { return ((((c5 * t + c4) * t + c3) * t + c2) * t + c1) * t + c0; };
  double cuts[24];
  int nc = 0;
  for (int i = 0; i <= 16; ++i) cuts[nc++] = i / 16.0;
  double r[4];
  const int nr = c5 != 0 ? GeomQuarticRoots(5 * c5, 4 * c4, 3 * c3, 2 * c2, c1, r)
                         : GeomQuarticRoots(c4, c3, c2, c1, c0, r);
  for (int i = 0; i < nr; ++i) {
    if (!(r[i] > 0 && r[i] < 1)) continue;
    if (c5 != 0) cuts[nc++] = r[i];
    else cand[n++] = r[i];
  }
  std::sort(cuts, cuts + nc);
  for (int i = 1; i < nc; ++i) {
    const double lo = cuts[i - 1], hi = cuts[i];
    if (!(hi > lo)) continue;
    const double vlo = value(lo), vhi = value(hi);
    if (vhi == 0) {
      cand[n++] = hi;
    } else if ((vlo < 0 && vhi > 0) || (vlo > 0 && vhi < 0)) {
      // The bisection's root polished by Newton steps that stay on the
      // piece.
      double t = GeomPolyBisect(c5, c4, c3, c2, c1, c0, lo, hi, vlo);
      for (int it = 0; it < 8 && std::isfinite(t); ++it) {
        const double f = value(t);
        const double fp = (((5 * c5 * t + 4 * c4) * t + 3 * c3) * t + 2 * c2) * t + c1;
        if (f == 0 || fp == 0) break;
        const double nt = t - f / fp;
        if (!(nt >= lo && nt <= hi) || nt == t) break;
        t = nt;
      }
      cand[n++] = t;
    }
  }
  for (int i = 0; i < n; ++i) {
    const double t = cand[i];
    if (!(t >= 0 && t <= 1)) continue;
    const GeomPoint p = At(a, b, c, d, t);
    const double dd = GeomDistanceSquared(p, q);
    if (dd < bestD) {
      bestD = dd;
      best = p;
    } else if (dd == bestD && !(p == best) && GeomDistanceSquared(p, ref) < GeomDistanceSquared(best, ref)) {
      best = p;
    }
  }
  out = best;
  return bestD;
}

double GeomPathNearestPoint(GeomPath* path, GeomPoint query, GeomPoint& ref) {
  if (!std::isfinite(query.x) || !std::isfinite(query.y) || !std::isfinite(ref.x) || !std::isfinite(ref.y))
    RaiseOSError(GEOM_ERR_BAD_PATH);
  Query s;
  s.q = query;
  s.ref = ref;
  GeomPathCallbacks anchors;
  anchors.data = &s;
  anchors.moveto = &AnchorAt;
  anchors.lineto = &AnchorAt;
  anchors.curveto = &AnchorCurve;
  GeomPathForEach(path, anchors);
  if (!s.any) return 1e100;
  if (s.distSq == 0) {
    ref = s.best;
    return 0;
  }
  Settle(s);
  GeomPathCallbacks segments;
  segments.data = &s;
  segments.moveto = &MoveTo;
  segments.lineto = &LineTo;
  segments.curveto = &CurveTo;
  GeomPathForEach(path, segments);
  ref = s.best;
  return s.dist;
}

}  // namespace kip
