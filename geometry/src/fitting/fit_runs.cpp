// Cubic fitting of the point table's runs: the walk between corners and
// extrema, the work stack of split runs, Schneider's least squares with
// Newton reparameterisation, the closed forms of short runs, emission.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/geometry/fitting/simplify.h"

namespace kip {

namespace {

GeomPoint At(const GeomFitContext& ctx, int32_t i) { return {ctx.points[i].x, ctx.points[i].y}; }

bool IsCorner(const GeomFitContext& ctx, int32_t i) { return ctx.points[i].flags & FIT_CORNER; }

// GeomFitNext inline, for the loops over a run's points, where a call per
// point costs as much as the arithmetic: a closed table wraps, an open one
// stays at its end.
inline int32_t Step(const GeomFitContext& ctx, int32_t i) {
  if (i + 1 < ctx.pointCount) return i + 1;
  return ctx.closed ? 0 : std::max(ctx.pointCount - 1, 0);
}

// The mirror image of v across the line of the unit vector u, normalised.
GeomPoint Mirror(GeomPoint u, GeomPoint v) {
  GeomPoint m = GeomVecMul(u, GeomVecMulConj(u, v));
  GeomVecNormalize(m);
  return m;
}

GeomPoint Toward(GeomPoint dir, double length, GeomPoint from) {
  return GeomPointToward(dir.x, dir.y, length, from.x, from.y);
}

// Q(t) from power-basis coefficients.
GeomPoint Eval(const GeomPoint c[4], double t) {
  return {((c[0].x * t + c[1].x) * t + c[2].x) * t + c[3].x,
          ((c[0].y * t + c[1].y) * t + c[2].y) * t + c[3].y};
}

// Number of points of the run a..b (a = b: the whole closed table).
int32_t RunLength(const GeomFitContext& ctx, int32_t a, int32_t b) {
  // A run past the table's end wraps: with 10 points, 8..2 gives 2 - 8 + 1 + 10 = 5, the points 8,
  // 9, 0, 1 and 2.
  if (a == b) return ctx.pointCount;
  int32_t n = b - a + 1;
  if (b < a) n += ctx.pointCount;
  return n;
}

}  // namespace

// Gives inner points their share of the run's chord length as t and returns that length. Chords of
// 3, 1 and 4 put the two inner points at 0.375 and 0.5. The last point keeps its raw distance,
// which the fitting loops do not read.
double GeomFitChordParams(GeomFitContext& ctx, int32_t a, int32_t b) {
  const int32_t n = RunLength(ctx, a, b);
  double length = 0;
  ctx.points[a].t = 0;
  int32_t i = a;
  for (int32_t k = 1; k < n; ++k) {
    const int32_t j = Step(ctx, i);
    const GeomPoint d = GeomVecSub(At(ctx, j), At(ctx, i));
    length += GeomHypot(d.x, d.y);
    ctx.points[j].t = length;
    i = j;
  }
  // The end point of a closed loop is its start: only inner points keep t.
  i = a;
  for (int32_t k = 1; k < n - 1; ++k) {
    i = Step(ctx, i);
    // When all points coincide, even spacing avoids a division by zero.
    ctx.points[i].t = length > 0 ? ctx.points[i].t / length : static_cast<double>(k) / (n - 1);
  }
  return length;
}

// Finds the two handle lengths that best fit the inner points at their current t, with the end
// points and tangent directions held fixed. Both tangents point into the run, the end one
// backwards from P3. Needs ctx.startTangent, ctx.endTangent and ctx.alphaCap set.
void GeomFitGenerate(GeomFitContext& ctx, int32_t a, int32_t b, int32_t n, GeomCubic* cubic) {
  const GeomPoint P0 = At(ctx, a), P3 = At(ctx, b);
  const GeomPoint t1 = ctx.startTangent, t2 = ctx.endTangent;
  GeomPoint q[4];
  // The base cubic has zero-length handles, so what remains between it and a point is what alpha1
  // * A1 + alpha2 * A2 has to cover.
  GeomCubicPowerBasis(GeomCubic{P0, P0, P3, P3}, q[0], q[1], q[2], q[3]);
  double c11 = 0, c12 = 0, c22 = 0, x1 = 0, x2 = 0;
  int32_t i = a;
  for (int32_t k = 0; k < n - 2; ++k) {
    i = Step(ctx, i);
    const double t = ctx.points[i].t, s = 1 - t;
    const GeomPoint A1 = GeomVecScale(t1, 3 * t * s * s), A2 = GeomVecScale(t2, 3 * t * t * s);
    c11 += GeomVecDot(A1, A1);
    c12 += GeomVecDot(A1, A2);
    c22 += GeomVecDot(A2, A2);
    const GeomPoint r = GeomVecSub(At(ctx, i), Eval(q, t));
    x1 += GeomVecDot(A1, r);
    x2 += GeomVecDot(A2, r);
  }
  // Cramer's rule on the 2x2 normal equations. They degenerate when, for example, a single inner
  // point meets parallel tangents; the cap then serves as both lengths.
  const double det = c11 * c22 - c12 * c12;
  double alpha1, alpha2;
  if (std::fabs(det) < 1e-11) {
    alpha1 = alpha2 = ctx.alphaCap;
  } else {
    alpha1 = (x1 * c22 - x2 * c12) / det;
    alpha2 = (c11 * x2 - c12 * x1) / det;
  }
  // Negative lengths pass through here on purpose of the next test, which replaces both.
  auto limit = [&](double& al) {
    if (!std::isfinite(al)) al = ctx.alphaCap;
    if (std::fabs(al) < GEOM_EPS) al = 0;
    if (al > ctx.alphaCap) al = ctx.alphaCap;
  };
  limit(alpha1);
  limit(alpha2);
  // A negative length would turn a handle against its tangent, so both become a third of the
  // chord: 30 each for a chord of 90.
  if (alpha1 < 0 || alpha2 < 0) {
    const GeomPoint d = GeomVecSub(P0, P3);
    alpha1 = alpha2 = GeomHypot(d.x, d.y) / 3;
  }
  cubic->p0 = P0;
  cubic->p1 = Toward(t1, alpha1, P0);
  cubic->p2 = Toward(t2, alpha2, P3);
  cubic->p3 = P3;
}

// Compares each inner point with the curve at the point's own t, not at the nearest place on the
// curve, so a better t alone can lower the error. Without inner points the result is 0 and the
// index stays at the middle.
double GeomFitMaxError(const GeomFitContext& ctx, int32_t a, int32_t b, int32_t n,
                       const GeomCubic& cubic, int32_t* index) {
  *index = GeomFitMidIndex(ctx, a, b);
  if (n < 3) return 0;
  GeomPoint q[4];
  GeomCubicPowerBasis(cubic, q[0], q[1], q[2], q[3]);
  // Starting below zero lets the first inner point take the index even at zero error.
  double worst = -1;
  int32_t i = a;
  for (int32_t k = 0; k < n - 2; ++k) {
    i = Step(ctx, i);
    const GeomPoint d = GeomVecSub(At(ctx, i), Eval(q, ctx.points[i].t));
    const double e = GeomHypot(d.x, d.y);
    if (e > worst) {
      worst = e;
      *index = i;
    }
  }
  return std::max(worst, 0.0);
}

// One Newton step per inner point towards (Q(t) - P) · Q'(t) = 0, where the curve is perpendicular
// to the offset. On false, earlier points already have their new t, so the caller has to give up
// this fit.
bool GeomFitReparameterize(GeomFitContext& ctx, int32_t a, int32_t /*b*/, int32_t n,
                           const GeomCubic& cubic) {
  GeomPoint q[4];
  GeomCubicPowerBasis(cubic, q[0], q[1], q[2], q[3]);
  int32_t i = a;
  for (int32_t k = 0; k < n - 2; ++k) {
    i = Step(ctx, i);
    const double t = ctx.points[i].t;
    const GeomPoint Q = Eval(q, t);
    const GeomPoint Q1{(3 * q[0].x * t + 2 * q[1].x) * t + q[2].x,
                       (3 * q[0].y * t + 2 * q[1].y) * t + q[2].y};
    const GeomPoint Q2{6 * q[0].x * t + 2 * q[1].x, 6 * q[0].y * t + 2 * q[1].y};
    const GeomPoint d = GeomVecSub(Q, At(ctx, i));
    const double num = GeomVecDot(d, Q1);
    const double den = GeomVecDot(Q1, Q1) + GeomVecDot(d, Q2);
    // Keeps the step shorter than 1 and also rejects a zero denominator or NaN.
    if (!(std::fabs(den) > std::fabs(num))) return false;
    const double tn = t - num / den;
    // A slight overshoot is clamped to the ends; a larger one means the fit is not converging.
    if (!(tn >= -0.002 && tn <= 1.002)) return false;
    ctx.points[i].t = std::clamp(tn, 0.0, 1.0);
  }
  return true;
}

// Alternates fitting and reparameterising for at most 15 rounds. On failure nothing is emitted and
// *split names the worst point of the last measured fit, where the caller may cut the run.
bool GeomFitCubic(GeomFitContext& ctx, int32_t a, int32_t b, int32_t n, GeomCubic* out,
                  int32_t* split) {
  const double L = GeomFitChordParams(ctx, a, b);
  ctx.alphaCap = std::min(ctx.alphaLimit, L);
  const double tol = ctx.tolerance;
  const double good = tol / 10;
  // The error allowed while still iterating. With L = 80 and tol = 1 it starts at 10, so a first
  // error of 12 fails at once, while 6 goes on.
  double bound = std::max(L / 8, 2 * tol);
  double previous = bound;
  *split = GeomFitMidIndex(ctx, a, b);
  for (int i = 0; i < 15; ++i) {
    if (i > 0 && !GeomFitReparameterize(ctx, a, b, n, *out)) return false;
    GeomFitGenerate(ctx, a, b, n, out);
    const double err = GeomFitMaxError(ctx, a, b, n, *out, split);
    if (err <= good) return true;
    // A gain of over 10% earns another round without further tests, even below tol, in search of a
    // closer fit. The last round must decide instead.
    if (err < 0.9 * previous && i < 14) {
      previous = err;
      continue;
    }
    previous = err;
    if (err <= tol) return true;
    if (err > bound) return false;
    // Each slow round tightens the bound towards 2 * tol, here from 10 to 14 / 3 = 4.67, and
    // lowers it to the error itself if that is smaller.
    bound = (bound + 4 * tol) / 3;
    if (err < bound) bound = err;
  }
  return false;
}

// Joins two points without any fitting. The caller must have set both tangents in ctx, and a
// corner's tangent may be overwritten.
void GeomFitTwoPoints(GeomFitContext& ctx, int32_t a, int32_t b, GeomCubic* out) {
  const GeomPoint A = At(ctx, a), B = At(ctx, b);
  out->p0 = A;
  out->p3 = B;
  const bool smoothA = ctx.points[a].flags & FIT_SMOOTH, smoothB = ctx.points[b].flags & FIT_SMOOTH;
  if (!smoothA && !smoothB) {
    out->p1 = out->p2 = B;
    return;
  }
  // The corner takes the other end's direction mirrored across its own tangent, which makes the
  // arc symmetric: start (1, 0) and end (-0.6, 0.8) give a start of (0.6, 0.8).
  if (IsCorner(ctx, a)) {
    ctx.startTangent = Mirror(ctx.startTangent, GeomVecNegate(ctx.endTangent));
  } else if (IsCorner(ctx, b)) {
    ctx.endTangent = Mirror(ctx.endTangent, GeomVecNegate(ctx.startTangent));
  }
  const GeomPoint h = GeomVecSub(B, A);
  const double d = 0.39 * GeomHypot(h.x, h.y);
  out->p1 = Toward(ctx.startTangent, d, A);
  out->p2 = Toward(ctx.endTangent, d, B);
}

// Builds a parabola whose height over the chord AB equals M's distance h from it. C lies 2h off
// the chord, and the 2/3 steps raise the quadratic to a cubic. For A (0, 0), M (2, 1), B (4, 0), C
// is (2, 2) and the curve passes through M.
void GeomFitThreePoints(GeomPoint A, GeomPoint M, GeomPoint B, GeomCubic* out) {
  GeomPoint u = GeomVecSub(B, A);
  GeomVecNormalize(u);
  const GeomPoint nrm{-u.y, u.x};
  const double h = u.x * (M.y - A.y) - u.y * (M.x - A.x);
  const GeomPoint C{M.x + nrm.x * h, M.y + nrm.y * h};
  out->p0 = A;
  out->p1 = GeomLerp(A, C, 2.0 / 3);
  out->p2 = GeomLerp(B, C, 2.0 / 3);
  out->p3 = B;
}

bool GeomFitRunIsStraight(const GeomFitContext& ctx, int32_t a, int32_t b) {
  const GeomPoint Pa = At(ctx, a);
  GeomPoint u = GeomVecSub(At(ctx, b), Pa);
  GeomVecNormalize(u);
  const int32_t n = RunLength(ctx, a, b);
  int32_t i = a;
  for (int32_t k = 0; k < n - 2; ++k) {
    i = GeomFitNext(ctx, i);
    const GeomPoint P = At(ctx, i);
    if (std::fabs(u.x * (P.y - Pa.y) - u.y * (P.x - Pa.x)) > ctx.tolerance / 2) return false;
  }
  return true;
}

// Tests the handles' distance from the chord's line, with the cross product compared to len * e to
// save a division. Handles within e keep the curve within e as well.
bool GeomCubicIsFlat(const GeomFitContext& ctx, const GeomCubic& c) {
  const double e = std::max(ctx.tolerance / 10, GEOM_EPS);
  const GeomPoint h = GeomVecSub(c.p3, c.p0);
  const double len = GeomHypot(h.x, h.y);
  // A cubic from a point back to itself is never a line.
  if (len < GEOM_EPS) return false;
  for (GeomPoint q : {c.p1, c.p2}) {
    if (std::fabs(h.x * (q.y - c.p0.y) - h.y * (q.x - c.p0.x)) > len * e) return false;
  }
  return true;
}

// Writes one segment, preceded by a move if one is pending. Later segments continue from the
// path's current point, so they must arrive in run order.
void GeomFitEmit(GeomFitContext& ctx, const GeomCubic& c) {
  if (ctx.pendingMove) {
    GeomPathMoveTo(ctx.outPath, c.p0.x, c.p0.y);
    ctx.pendingMove = 0;
  }
  if (GeomCubicIsFlat(ctx, c)) {
    GeomPathLineTo(ctx.outPath, c.p3.x, c.p3.y);
  } else {
    GeomPathCurveTo(ctx.outPath, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
  }
}

// Emits the run as one segment and returns true, or returns false with nothing emitted and *split
// set, so GeomFitRange can divide the run without undoing output.
bool GeomFitSpan(GeomFitContext& ctx, int32_t a, int32_t b, int32_t* split) {
  const int32_t n = RunLength(ctx, a, b);
  if (n <= 1) return true;
  GeomFitTangents(ctx, a, nullptr, &ctx.startTangent);
  GeomFitTangents(ctx, b, &ctx.endTangent, nullptr);
  GeomCubic cubic;
  if (n == 2) {
    GeomFitTwoPoints(ctx, a, b, &cubic);
    GeomFitEmit(ctx, cubic);
    return true;
  }
  // Short runs between two corners have closed forms; four points that are not straight go on to
  // the general fit.
  if (n <= 4 && IsCorner(ctx, a) && IsCorner(ctx, b)) {
    if (GeomFitRunIsStraight(ctx, a, b)) {
      const GeomPoint Pa = At(ctx, a), Pb = At(ctx, b);
      GeomFitEmit(ctx, GeomCubic{Pa, Pb, Pb, Pb});
      return true;
    }
    if (n == 3) {
      GeomFitThreePoints(At(ctx, a), At(ctx, GeomFitNext(ctx, a)), At(ctx, b), &cubic);
      GeomFitEmit(ctx, cubic);
      return true;
    }
  }
  const int32_t mask = FIT_CORNER | FIT_SMOOTH | FIT_TANGENT;
  const int32_t e = GeomFitSkipForward(ctx, b, a, mask);
  // A flagged inner point gives a direction to bend a corner's tangent by, with the same mirroring
  // as in GeomFitTwoPoints. Each corner uses the flagged point nearest to it.
  if (e != b) {
    if (IsCorner(ctx, a)) {
      GeomPoint left;
      GeomFitTangents(ctx, e, &left, nullptr);
      ctx.startTangent = Mirror(ctx.startTangent, GeomVecNegate(left));
    }
    if (IsCorner(ctx, b)) {
      const int32_t f = GeomFitSkipBack(ctx, a, b, mask);
      GeomPoint right;
      GeomFitTangents(ctx, f, nullptr, &right);
      ctx.endTangent = Mirror(ctx.endTangent, GeomVecNegate(right));
    }
  }
  if (!GeomFitCubic(ctx, a, b, n, &cubic, split)) return false;
  GeomFitEmit(ctx, cubic);
  return true;
}

void GeomFitRange(GeomFitContext& ctx, int32_t a, int32_t b) {
  // Failed runs are split on an explicit stack (a split next to an end would
  // otherwise make the recursion as deep as the run is long); the left part
  // is fitted first so the segments come out in order.
  std::vector<std::pair<int32_t, int32_t>> work;
  work.emplace_back(a, b);
  while (!work.empty()) {
    const auto [ra, rb] = work.back();
    work.pop_back();
    GeomCheckInterrupt();
    // Counts steps, not points; equal ends stand for the whole closed table.
    int32_t n = rb - ra;
    if (n < 1) n += ctx.pointCount;
    int32_t proposed;
    // A loop starting at a smooth point and runs over 1000 steps are halved before any fit is
    // tried, and this does not count as a failure.
    if ((ra == rb && (ctx.points[ra].flags & FIT_SMOOTH)) || n > 1000) {
      proposed = GeomFitMidIndex(ctx, ra, rb);
    } else {
      int32_t worst = ra;
      if (GeomFitSpan(ctx, ra, rb, &worst)) continue;
      // The count stops at 255. GeomContourSimplifyAuto reads it to decide whether a looser pass
      // is worth trying.
      if (ctx.failures < 255) ++ctx.failures;
      proposed = worst;
    }
    const int32_t split = GeomFitSplitIndex(ctx, ra, rb, proposed);
    if (split == ra || split == rb) {
      // No inner point to split at: the run is closed by its two ends.
      if (ra != rb) {
        GeomCubic cubic;
        // The tangents are read again because GeomFitSpan may have mirrored them, or was not
        // called for this run.
        GeomFitTangents(ctx, ra, nullptr, &ctx.startTangent);
        GeomFitTangents(ctx, rb, &ctx.endTangent, nullptr);
        GeomFitTwoPoints(ctx, ra, rb, &cubic);
        GeomFitEmit(ctx, cubic);
      }
      continue;
    }
    // Both parts share the split point, so they join exactly. Splitting 0..8 at 5 pushes 5..8,
    // then 0..5, which is popped next.
    work.emplace_back(split, rb);
    work.emplace_back(ra, split);
  }
}

// Cuts the table at corners and extrema and fits each stretch in order. Those flags must be final
// before the call.
void GeomFitAll(GeomFitContext& ctx, uint8_t pendingMove) {
  ctx.pendingMove = pendingMove;
  const int32_t n = ctx.pointCount;
  if (n < 2) return;
  constexpr int32_t kBreak = FIT_CORNER | FIT_EXTREMUM;
  if (!ctx.closed) {
    const int32_t end = n - 1;
    int32_t a = 0;
    while (a != end) {
      const int32_t c = GeomFitSkipForward(ctx, end, a, kBreak);
      GeomFitRange(ctx, a, c);
      a = c;
    }
    return;
  }
  int32_t start = 0;
  // A closed table starts at its first break, so no stretch runs across one. Without a break,
  // start stays 0 and the whole loop is a single range.
  if (!(ctx.points[0].flags & kBreak)) start = GeomFitSkipForward(ctx, 0, 0, kBreak);
  int32_t a = start;
  // The test comes last because a equals start at the outset. Breaks at 3 and 7 give the ranges
  // 3..7 and 7..3.
  do {
    const int32_t c = GeomFitSkipForward(ctx, start, a, kBreak);
    GeomFitRange(ctx, a, c);
    a = c;
  } while (a != start);
}

// Fits an open point list directly, without sampling. The path stays unchanged for fewer than two
// points or when the table cannot be allocated.
void GeomFitPolyline(GeomPath* path, const GeomPoint* points, int32_t count, double tol,
                     uint8_t pendingMove) {
  if (!points || count < 2) return;
  GeomCheckPath(path);
  GeomFitContext ctx;
  GeomFitAlloc(ctx, count);
  if (ctx.pointCapacity < count) return;
  struct Release {
    GeomFitContext& c;
    ~Release() { GeomFitFree(c); }
  } release{ctx};
  GeomRect bounds;
  for (int32_t i = 0; i < count; ++i) {
    // Smooth inner points are no breaks for GeomFitAll, so the list forms one range, divided only
    // where fitting requires it. Two points are both corners and become a straight line.
    GeomFitAppend(ctx, points[i].x, points[i].y, i == 0 || i == count - 1 ? FIT_CORNER : FIT_SMOOTH);
    GeomRectAddPoint(bounds, points[i]);
  }
  ctx.closed = 0;
  ctx.options = 0;
  ctx.outPath = path;
  // The tolerance depends on the bounds, so it is set once all points have been added.
  GeomFitSetTolerance(ctx, bounds, tol);
  GeomFitAll(ctx, pendingMove);
}

}  // namespace kip
