// Merging runs of smoothly joined segments into single cubics, joining
// two-segment contours, and the variant that also straightens flat runs.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <vector>

#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/geometry/fitting/simplify.h"

namespace kip {

namespace {

struct MergeTableRelease {
  GeomFitContext& ctx;
  ~MergeTableRelease() { GeomFitFree(ctx); }
};

// |cross(h, c - p0)| <= |h| e for both controls (a cubic back to its own
// start is never flat).
bool Flat(const GeomCubic& c, double e) {
  const GeomPoint h = GeomVecSub(c.p3, c.p0);
  const double len = GeomHypot(h.x, h.y);
  if (len < GEOM_EPS) return false;
  for (GeomPoint q : {c.p1, c.p2}) {
    if (std::fabs(h.x * (q.y - c.p0.y) - h.y * (q.x - c.p0.x)) > len * e) return false;
  }
  return true;
}

void WidenBounds(GeomContour* c, GeomPoint start, const GeomSegment& s) {
  GeomRectAddPoint(c->bounds, start);
  GeomRectAddSegment(c->bounds, s);
}

// One merging walk over a contour; flatJoints counts a joint as smooth when
// the cubic {incoming, P, P, outgoing} is flat (the flat variant).
bool MergeRuns(GeomContour* c, double fitTol, bool axisGuard, bool flatJoints, int k,
               double flatLimit) {
  bool changed = false;
  GeomSegment* s = c->first;
  while (s && s->next) {
    GeomCheckInterrupt();
    GeomSegment* S = s->next;
    GeomPoint startOfS = s->end;
    int32_t m = 0;
    GeomCubic best;
    bool have = false;
    while (S->next) {
      GeomSegment* N = S->next;
      const GeomPoint P = S->end;
      const GeomPoint in = !(S->c2 == P) ? S->c2 : !(S->c1 == P) ? S->c1 : startOfS;
      const GeomPoint out = !(N->c1 == P) ? N->c1 : !(N->c2 == P) ? N->c2 : N->end;
      const GeomPoint din = GeomVecSub(P, in);
      if (flatJoints) {
        if (!Flat(GeomCubic{in, P, P, out}, flatLimit)) break;
      } else if (GeomCrossSignTol(din, GeomVecSub(out, P)) != 0) {
        break;
      }
      if (axisGuard && (std::fabs(din.y) / 200 > std::fabs(din.x) ||
                        std::fabs(din.x) / 200 > std::fabs(din.y))) {
        break;
      }
      GeomCubic cubic;
      if (!GeomRunFitOne(s, m + 3, fitTol, k, &cubic)) break;
      ++m;
      best = cubic;
      have = true;
      startOfS = P;
      S = N;
    }
    if (have) {
      // The run s->next .. S becomes the one segment S.
      GeomSegment* dead = s->next;
      while (dead != S) {
        GeomSegment* next = dead->next;
        delete dead;
        dead = next;
      }
      s->next = S;
      S->c1 = best.p1;
      S->c2 = best.p2;
      c->segmentCount -= m;
      WidenBounds(c, s->end, *S);
      changed = true;
    }
    s = S;
  }
  return changed;
}

// The largest distance between corresponding control points: a bound on the
// distance between the two curves at every parameter (their difference is a
// curve whose control points are these differences).
double ControlDistance(const GeomCubic& a, const GeomCubic& b) {
  double d = 0;
  for (auto [p, q] : {std::pair{a.p0, b.p0}, {a.p1, b.p1}, {a.p2, b.p2}, {a.p3, b.p3}}) {
    d = std::max(d, GeomHypot(p.x - q.x, p.y - q.y));
  }
  return d;
}

// A run whose segments are pieces of one cubic (as splitting leaves them)
// is that cubic again: at each joint the ratio of the tangent lengths on
// either side gives the split parameter, from which the outer controls are
// extended back.  The candidate is kept only when each segment matches its
// piece of it within tol, so runs that never were one cubic fall through to
// the least-squares fit.  This merges exact pieces at any tolerance, where
// sampling and Newton steps alone converge too slowly to reach 0.001.
bool UnsplitRun(const GeomSegment* s, int32_t pieces, double tol, GeomCubic* out) {
  std::vector<GeomCubic> run;
  run.reserve(static_cast<size_t>(pieces));
  GeomPoint start = s->end;
  for (const GeomSegment* q = s->next; q && static_cast<int32_t>(run.size()) < pieces; q = q->next) {
    const GeomCubic c{start, q->c1, q->c2, q->end};
    // Lines and curves with a control on an end carry no tangent length.
    if (c.p1 == c.p0 || c.p2 == c.p3) return false;
    run.push_back(c);
    start = q->end;
  }
  if (static_cast<int32_t>(run.size()) < pieces || pieces < 2) return false;
  GeomCubic cur = run[0];
  std::vector<double> ends{1.0};  // end parameter of each piece on cur
  for (size_t i = 1; i < run.size(); ++i) {
    const GeomCubic& next = run[i];
    const double in = GeomHypot(cur.p3.x - cur.p2.x, cur.p3.y - cur.p2.y);
    const double outLen = GeomHypot(next.p1.x - next.p0.x, next.p1.y - next.p0.y);
    const double t = in / (in + outLen);
    if (!(t > 1e-6 && t < 1 - 1e-6)) return false;
    cur = GeomCubic{cur.p0, GeomVecAdd(cur.p0, GeomVecScale(GeomVecSub(cur.p1, cur.p0), 1 / t)),
                    GeomVecAdd(next.p3, GeomVecScale(GeomVecSub(next.p2, next.p3), 1 / (1 - t))),
                    next.p3};
    for (double& e : ends) e *= t;
    ends.push_back(1.0);
  }
  double from = 0;
  for (size_t i = 0; i < run.size(); ++i) {
    GeomCubic left, right, piece;
    GeomCubicSplitExact(ends[i], cur, left, right);
    if (from > 0) {
      GeomCubicSplitExact(from / ends[i], left, right, piece);
    } else {
      piece = left;
    }
    if (ControlDistance(piece, run[i]) > tol) return false;
    from = ends[i];
  }
  *out = cur;
  return true;
}

}  // namespace

bool GeomRunFitOne(const GeomSegment* s, int32_t n, double tol, int k, GeomCubic* out) {
  if (n <= 1 || !s || !s->next) return false;
  out->p0 = s->end;
  if (n == 2) {
    out->p1 = s->next->c1;
    out->p2 = s->next->c2;
    out->p3 = s->next->end;
    return true;
  }
  k = std::clamp(k, 1, 32);
  GeomRect bounds;
  GeomRectAddPoint(bounds, s->end);
  int32_t have = 1;
  GeomPoint last = s->end;
  for (const GeomSegment* q = s->next; q && have < n; q = q->next, ++have) {
    GeomRectAddSegment(bounds, *q);
    last = q->end;
    out->p1 = have == 1 ? q->c1 : out->p1;
    out->p2 = q->c2;
    out->p3 = q->end;
  }
  // A run that comes back to its start is no single cubic's shape.
  if (have < n || last == s->end) return false;
  if (UnsplitRun(s, n - 1, tol, out)) return true;
  const int64_t want = static_cast<int64_t>(n) * k;
  if (want > kGeomFitMaxEntries) return false;
  GeomFitContext ctx;
  GeomFitAlloc(ctx, static_cast<int32_t>(want));
  if (ctx.pointCapacity < want) return false;
  MergeTableRelease release{ctx};
  GeomFitSetTolerance(ctx, bounds, tol);
  ctx.cornerThreshold = 2 * std::sin(std::numbers::pi / 4);
  ctx.lineLength = 1e100;
  ctx.lineCount = 0;
  ctx.samples = static_cast<int16_t>(k);
  ctx.options = 0;
  GeomFitSample(ctx, s, n, true);
  GeomCheckInterrupt();
  GeomFitPromoteTangents(ctx);
  ctx.startTangent = ctx.runStartDir;
  GeomVecNormalize(ctx.startTangent);
  ctx.endTangent = ctx.runEndDir;
  GeomVecNormalize(ctx.endTangent);
  GeomCheckInterrupt();
  if (ctx.pointCount < 2 || ctx.closed) return false;
  int32_t split = 0;
  return GeomFitCubic(ctx, 0, ctx.pointCount - 1, ctx.pointCount, out, &split);
}

bool GeomContourMergeSegments(GeomContour* contour, double tol, bool axisGuard) {
  const GeomRect& b = contour->bounds;
  if (!GeomRectIsEmpty(b)) {
    const double size = std::max(b.xMax - b.xMin, b.yMax - b.yMin);
    tol = std::min(tol, size / 200);
  }
  const double fitTol = std::max(tol, GEOM_EPS);
  return MergeRuns(contour, fitTol, axisGuard, false, 4, 0);
}

void GeomPathMergeSegments(GeomPath* path, double tol, bool axisGuard) {
  GeomCheckPath(path);
  for (GeomContour* c = path->contours; c; c = c->next) GeomContourMergeSegments(c, tol, axisGuard);
  GeomPathUpdateBounds(path);
}

bool GeomContourMergeFlat(GeomContour* contour, double tol, bool axisGuard) {
  const double limit = std::max(tol / 2, GEOM_EPS);
  bool changed = false;
  // Flat pass: two flat segments whose joint lies on their common chord
  // become one straight segment.
  for (GeomSegment* s = contour->first; s && s->next;) {
    GeomCheckInterrupt();
    const GeomPoint P = s->end;
    while (s->next && s->next->next) {
      GeomSegment* A = s->next;
      GeomSegment* B = A->next;
      if (Flat(GeomCubic{P, A->c1, A->c2, A->end}, limit) &&
          Flat(GeomCubic{A->end, B->c1, B->c2, B->end}, limit) &&
          Flat(GeomCubic{P, A->end, B->c1, B->end}, limit)) {
        s->next = B;
        delete A;
        B->c1 = B->c2 = B->end;
        --contour->segmentCount;
        WidenBounds(contour, P, *B);
        changed = true;
      } else {
        break;
      }
    }
    s = s->next;
  }
  if (MergeRuns(contour, std::max(tol, GEOM_EPS), axisGuard, true, 4, limit)) changed = true;
  return changed;
}

void GeomPathMergeFlatSegments(GeomPath* path, double tol, bool axisGuard) {
  GeomCheckPath(path);
  for (GeomContour* c = path->contours; c; c = c->next) GeomContourMergeFlat(c, tol, axisGuard);
  GeomPathUpdateBounds(path);
}

void GeomPathJoinPairs(GeomPath* path) {
  GeomCheckPath(path);
  for (GeomContour* c = path->contours; c; c = c->next) {
    if (c->segmentCount != 3) continue;
    GeomCheckInterrupt();
    GeomSegment* start = c->first;
    GeomSegment* A = start->next;
    GeomSegment* B = A ? A->next : nullptr;
    if (!A || !B) continue;
    const double d = GeomRectIsEmpty(c->bounds) ? 0 : GeomRectDiagonal(c->bounds);
    GeomCubic cubic{start->end, A->c1, B->c2, B->end};
    bool fitted = false;
    for (double tol = d / 256; d > 0 && tol < d && !fitted; tol *= 2) {
      fitted = GeomRunFitOne(start, 3, tol, 4, &cubic);
    }
    A->c1 = cubic.p1;
    A->c2 = fitted ? cubic.p2 : B->c2;
    A->end = B->end;
    A->next = B->next;
    delete B;
    c->last = A;
    c->segmentCount = 2;
    WidenBounds(c, start->end, *A);
  }
  GeomPathUpdateBounds(path);
}

}  // namespace kip
