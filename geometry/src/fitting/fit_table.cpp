// The simplification point table: allocation, index operations, sampling of
// segments, vertex classification, extremum marks and tangents.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine_state.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/geometry/fitting/simplify.h"
#include "kip/runtime/failure.h"

namespace kip {

namespace {

// The thread's one table; the context holds the same pointer.
thread_local GeomFitPoint* gFitBuffer = nullptr;
// A freed table kept for the thread's next one (its capacity in entries):
// clean-up takes a table per contour, and allocating and returning one each
// time costs more than the fit on small contours.  Released with the live
// table when the engine's work is released (GeomScope, FreeAllGeomPaths).
thread_local GeomFitPoint* gSpare = nullptr;
// In step with gSpare: it is 0 whenever gSpare is null, so the first table of any capacity handed
// back to GeomFitFree passes its size test and is kept.
thread_local int32_t gSpareCapacity = 0;

GeomPoint At(const GeomFitContext& ctx, int32_t i) { return {ctx.points[i].x, ctx.points[i].y}; }

bool Within(GeomPoint p, GeomPoint q) {
  return std::fabs(p.x - q.x) < GEOM_EPS && std::fabs(p.y - q.y) < GEOM_EPS;
}

// Straight segments are stored as cubics whose second control lies on the end and whose first lies
// on either end. The comparison is exact, so a control that is merely close makes the segment a
// curve.
bool SegmentIsLine(GeomPoint start, const GeomSegment& s) {
  return s.c2 == s.end && (s.c1 == s.c2 || s.c1 == start);
}

}  // namespace

// Frees the live table as well as the spare, so a context that still holds the live pointer must
// not use it afterwards.
void GeomFitFreeLeftover() {
  std::free(gFitBuffer);
  gFitBuffer = nullptr;
  std::free(gSpare);
  gSpare = nullptr;
  gSpareCapacity = 0;
}

bool GeomFitTableLive() { return gFitBuffer != nullptr; }

// Failure is reported only through the context: points stays null and pointCapacity stays 0. The
// thread's live table is freed first, so a second context that allocates on the same thread takes
// the table away from the first.
void GeomFitAlloc(GeomFitContext& ctx, int32_t n) {
  std::free(gFitBuffer);
  gFitBuffer = nullptr;
  ctx.points = nullptr;
  ctx.pointCapacity = 0;
  ctx.pointCount = 0;
  // The product is formed in 64 bits, so a large n is refused here instead of wrapping round to a
  // small size.
  if (n < 1 || static_cast<int64_t>(n) * kGeomFitEntryBytes > kGeomFitMaxBytes) return;
  GeomRegisterWorkRelease(&GeomFitFreeLeftover);
  // A refused allocation counts as no table: the caller keeps its contour.
  try {
    geom_internal::CheckAllocation();
  } catch (const Failure&) {
    return;
  }
  // The spare may be larger than requested and pointCapacity then reports its real size, so
  // callers test for a capacity below n, not for equality. Old entries stay in memory, but
  // pointCount is 0 and appending overwrites them.
  if (gSpare && gSpareCapacity >= n) {
    gFitBuffer = ctx.points = gSpare;
    ctx.pointCapacity = gSpareCapacity;
    gSpare = nullptr;
    gSpareCapacity = 0;
    return;
  }
  auto* p = static_cast<GeomFitPoint*>(std::malloc(sizeof(GeomFitPoint) * static_cast<size_t>(n)));
  if (!p) return;
  gFitBuffer = ctx.points = p;
  ctx.pointCapacity = n;
}

// The returned reference holds only until the next append, because growing the table may move it.
GeomFitPoint& GeomFitAppend(GeomFitContext& ctx, double x, double y, int32_t flags) {
  if (!ctx.points || ctx.pointCount >= ctx.pointCapacity) {
    // Growth is a tenth of the capacity but at least 10 entries: 0 becomes 10, 50 becomes 60 and
    // 200 becomes 220.
    const int64_t grown =
        static_cast<int64_t>(ctx.pointCapacity) + std::max<int64_t>(ctx.pointCapacity / 10, 10);
    if (grown * kGeomFitEntryBytes > kGeomFitMaxBytes) RaiseOSError(GEOM_ERR_TRACE);
    // An entry that cannot be had is a failure, never an overwritten point.
    geom_internal::CheckAllocation();
    auto* p = static_cast<GeomFitPoint*>(
        std::realloc(ctx.points, sizeof(GeomFitPoint) * static_cast<size_t>(grown)));
    // When realloc fails the old block is still valid and both pointers still refer to it, so it
    // can be released normally after the raise.
    if (!p) RaiseOSError(kFailNoMemory);
    // Both pointers must move together: GeomFitFree recognises the live table by comparing them,
    // and GeomFitFreeLeftover frees through gFitBuffer.
    gFitBuffer = ctx.points = p;
    ctx.pointCapacity = static_cast<int32_t>(grown);
    GeomRegisterWorkRelease(&GeomFitFreeLeftover);
  }
  GeomFitPoint& e = ctx.points[ctx.pointCount++];
  e = GeomFitPoint{x, y, 0, flags};
  return e;
}

// Resets the context, so calling it again does nothing. A table that came from the spare goes back
// into the slot, since taking it set gSpareCapacity to 0.
void GeomFitFree(GeomFitContext& ctx) {
  if (ctx.points && ctx.points == gFitBuffer) {
    gFitBuffer = nullptr;
    // Kept for the next table, the larger of the two.
    if (ctx.pointCapacity > gSpareCapacity) {
      std::free(gSpare);
      gSpare = ctx.points;
      gSpareCapacity = ctx.pointCapacity;
      // Ownership has passed to the spare; clearing the pointer turns the free below into a no-op.
      ctx.points = nullptr;
    }
  }
  std::free(ctx.points);
  ctx.points = nullptr;
  ctx.pointCapacity = 0;
  ctx.pointCount = 0;
}

// --- Index operations ------------------------------------------------------------

int32_t GeomFitNext(const GeomFitContext& ctx, int32_t i) {
  // At the last point a closed table wraps to 0, while an open one returns the same index. Callers
  // detect the open end by the index not changing.
  if (i + 1 < ctx.pointCount) return i + 1;
  return ctx.closed ? 0 : std::max(ctx.pointCount - 1, 0);
}

int32_t GeomFitPrev(const GeomFitContext& ctx, int32_t i) {
  if (i > 0) return i - 1;
  return ctx.closed ? std::max(ctx.pointCount - 1, 0) : 0;
}

int32_t GeomFitMidIndex(const GeomFitContext& ctx, int32_t a, int32_t b) {
  // Rounds up: 2 and 5 give 4.
  if (a < b) return static_cast<int32_t>((static_cast<int64_t>(a) + b + 1) / 2);
  // Here the run wraps past the end of a closed table. With 10 points, a = 8 and b = 2 give (8 + 2
  // + 10 + 1) / 2 = 10, which is reduced to 0, the middle of 8, 9, 0, 1, 2. Equal indices count as
  // a full turn.
  int64_t m = (static_cast<int64_t>(a) + b + ctx.pointCount + 1) / 2;
  if (m >= ctx.pointCount) m -= ctx.pointCount;
  return static_cast<int32_t>(m);
}

// Steps before testing, so the starting point itself is not examined. The stop is returned
// whatever its flags, and the step limit ends the loop even if the stop is never met.
int32_t GeomFitSkipForward(const GeomFitContext& ctx, int32_t stop, int32_t i, int32_t mask) {
  for (int32_t steps = 0; steps <= ctx.pointCount; ++steps) {
    const int32_t n = GeomFitNext(ctx, i);
    if (n == i) return i;  // the open end
    i = n;
    if (i == stop || (ctx.points[i].flags & mask)) return i;
  }
  return stop;
}

int32_t GeomFitSkipBack(const GeomFitContext& ctx, int32_t stop, int32_t i, int32_t mask) {
  for (int32_t steps = 0; steps <= ctx.pointCount; ++steps) {
    const int32_t p = GeomFitPrev(ctx, i);
    if (p == i) return i;
    i = p;
    if (i == stop || (ctx.points[i].flags & mask)) return i;
  }
  return stop;
}

namespace {

// Searches alternately backwards and forwards from c for a point with the
// mask; the backward search ends on reaching backStop, the forward one on
// reaching fwdStop (neither is examined).
int32_t SearchAround(const GeomFitContext& ctx, int32_t backStop, int32_t fwdStop, int32_t c,
                     int32_t mask) {
  // The centre is tested first and wins even when it is itself one of the stops.
  if (ctx.points[c].flags & mask) return c;
  int32_t back = c, fwd = c;
  bool backDone = back == backStop, fwdDone = fwd == fwdStop;
  // Each round moves one step back and then one step forward, so at equal distance the backward
  // point wins.
  for (int32_t steps = 0; steps <= ctx.pointCount && !(backDone && fwdDone); ++steps) {
    if (!backDone) {
      const int32_t p = GeomFitPrev(ctx, back);
      if (p == back || p == backStop) {
        backDone = true;
      } else {
        back = p;
        if (ctx.points[back].flags & mask) return back;
      }
    }
    if (!fwdDone) {
      const int32_t n = GeomFitNext(ctx, fwd);
      if (n == fwd || n == fwdStop) {
        fwdDone = true;
      } else {
        fwd = n;
        if (ctx.points[fwd].flags & mask) return fwd;
      }
    }
  }
  // Nothing matched: the centre comes back unflagged, and the caller gets a usable index but no
  // sign of the miss.
  return c;
}

}  // namespace

// The stops lie one step outside the run, which lets a and b themselves be found. At the end of an
// open table that step stays on the end point, which then serves as the stop.
int32_t GeomFitNearestVertex(const GeomFitContext& ctx, int32_t a, int32_t b, int32_t c) {
  return SearchAround(ctx, GeomFitPrev(ctx, a), GeomFitNext(ctx, b), c, FIT_VERTEX);
}

int32_t GeomFitSplitIndex(const GeomFitContext& ctx, int32_t a, int32_t b, int32_t c) {
  // Until a curve has been counted, only corners, tangent points and extrema qualify as split
  // points; after that, any classified vertex does.
  const int32_t mask = ctx.curveCount > 0 ? FIT_VERTEX : (FIT_CORNER | FIT_TANGENT | FIT_EXTREMUM);
  // The search excludes a and b, so an index already on one of them is returned as it is.
  if (c == a || c == b) return c;
  return SearchAround(ctx, a, b, c, mask);
}

// Must run before the extremum scan, which reads tolerance, xSpan and ySpan. The tolerance is
// capped at a quarter of the diagonal: with a diagonal of 100, a request of 40 becomes 25. Empty
// bounds make all four values 0.
void GeomFitSetTolerance(GeomFitContext& ctx, const GeomRect& bounds, double tol) {
  const double d = GeomRectIsEmpty(bounds) ? 0 : GeomRectDiagonal(bounds);
  ctx.alphaLimit = 2 * d;
  ctx.tolerance = std::clamp(tol, 0.0, d / 4);
  ctx.xSpan = GeomRectIsEmpty(bounds) ? 0 : (bounds.xMax - bounds.xMin) * 0.1;
  ctx.ySpan = GeomRectIsEmpty(bounds) ? 0 : (bounds.yMax - bounds.yMin) * 0.1;
}

// --- Classification and sampling --------------------------------------------------

void GeomFitClassifyVertex(GeomFitContext& ctx, int32_t p, GeomPoint before, GeomPoint after,
                           int kindIn, int kindOut) {
  int32_t& flags = ctx.points[p].flags;
  // The early returns below leave a plain corner without FIT_VERTEX, because a neighbour that
  // coincides with the point gives no direction.
  flags = FIT_CORNER;
  const GeomPoint P = At(ctx, p);
  GeomPoint u = GeomVecSub(before, P);
  const double lin = GeomVecNormalize(u);
  if (lin < GEOM_EPS) return;
  GeomPoint v = GeomVecSub(P, after);
  const double lout = GeomVecNormalize(v);
  if (lout < GEOM_EPS) return;
  const GeomPoint d = GeomVecSub(u, v);
  // Both unit vectors point against the direction of travel, so their difference has length 2
  // sin(turn / 2). The threshold 2 sin(pi / 4) set by GeomRunFitOne therefore accepts turns below
  // 90 degrees as smooth.
  const bool smooth = ctx.cornerThreshold > GeomHypot(d.x, d.y);
  int32_t kind = FIT_CORNER;
  if (smooth) kind = FIT_SMOOTH;
  // Kind 1 is a line, 2 a curve and 0 no segment yet. Two lines meeting smoothly form a tangent
  // point when one is over four times the other, as with 10 and 50. Where a line meets a curve,
  // only a line that much longer than the distance to the curve's control counts.
  if (kindIn == 1 && kindOut == 1) {
    if (smooth && (lout * 4 < lin || lout > 4 * lin)) kind = FIT_TANGENT;
  } else if (kindIn == 2 && kindOut == 1) {
    if (smooth && lout > 4 * lin) kind = FIT_TANGENT;
  } else if (kindIn == 1 && kindOut == 2) {
    if (smooth && 4 * lout < lin) kind = FIT_TANGENT;
  }
  // A sharp turn whose neighbours are both nearer than the tolerance is treated as smooth, so tiny
  // steps do not become corners. Joints between two curves are exempt.
  if (!(kindIn == 2 && kindOut == 2) && !smooth && lin < ctx.tolerance && lout < ctx.tolerance) {
    kind = FIT_SMOOTH;
  }
  flags = kind;
  if (kind == FIT_SMOOTH) {
    const GeomPoint s = GeomVecAdd(u, v);
    // The sum of the unit vectors gives the mean direction. Within a ratio of 1 to 200 of an axis,
    // about 0.3 degrees, the point is flagged so that AxisGuard can hold its chords exactly on
    // that axis.
    if (std::fabs(s.x) * 200 < std::fabs(s.y)) {
      flags |= FIT_VERTICAL;
    } else if (std::fabs(s.x) > 200 * std::fabs(s.y)) {
      flags |= FIT_HORIZONTAL;
    }
  }
  flags |= FIT_VERTEX;
}

// The first segment supplies only its end as the starting point, and n counts it. A vertex is
// appended with flags 0 and classified one segment later, when its outgoing direction is known;
// the last point is settled after the loop.
void GeomFitSample(GeomFitContext& ctx, const GeomSegment* seg, int32_t n, bool fixedSamples) {
  ctx.pointCount = 0;
  ctx.closed = 0;
  if (!seg || n < 1) return;
  GeomPoint P = seg->end;
  GeomFitAppend(ctx, P.x, P.y, FIT_CORNER);
  GeomPoint C = P;
  ctx.runStartDir = seg->next ? GeomVecSub(seg->next->c1, P) : GeomPoint{};
  int kind = 0;
  int firstKind = 0;
  GeomPoint firstOut{};
  seg = seg->next;
  --n;
  const int samples = std::max<int>(ctx.samples, 1);
  const int maxSamples = 2 * samples - 1;
  // With samples = 4 a curve is cut into 3 to 7 steps; with samples = 2, into 2 to 3.
  const int minSamples = samples < 4 ? samples : 3;
  bool first = true;
  for (; n > 0 && seg; --n, seg = seg->next) {
    const GeomPoint E = seg->end;
    const int32_t vertex = ctx.pointCount - 1;
    GeomPoint outRef;
    if (!SegmentIsLine(P, *seg)) {
      // A control lying on the vertex gives no direction, so the other control stands in for it.
      // The incoming side below does the same.
      outRef = Within(seg->c1, P) ? seg->c2 : seg->c1;
      GeomFitClassifyVertex(ctx, vertex, C, outRef, kind, 2);
      const GeomCubic cubic{P, seg->c1, seg->c2, E};
      int k = samples;
      if (!fixedSamples) {
        const double want = ctx.density * GeomCubicApproxLength(cubic);
        // Limiting the value before the cast keeps it inside the range of int; a length that is
        // not finite takes the maximum.
        k = std::isfinite(want) ? static_cast<int>(std::clamp(want, 0.0, 1e6)) : maxSamples;
        k = std::clamp(k, minSamples, maxSamples);
      }
      for (int i = 1; i < k; ++i) {
        const GeomPoint b = GeomCubicPointAt(cubic, static_cast<double>(i) / k);
        GeomFitAppend(ctx, b.x, b.y, FIT_SMOOTH);
      }
      // The end is stored from the segment rather than evaluated, since the closing test below
      // compares coordinates exactly.
      GeomFitAppend(ctx, E.x, E.y, 0);
      C = Within(seg->c2, E) ? seg->c1 : seg->c2;
      kind = 2;
    } else {
      outRef = E;
      GeomFitClassifyVertex(ctx, vertex, C, E, kind, 1);
      if (!fixedSamples) {
        const GeomPoint a = GeomLerp(P, E, 1.0 / 3), b = GeomLerp(P, E, 2.0 / 3);
        // The third points of a line keep flags 0, so the extremum scan and the chord search pass
        // over them.
        GeomFitAppend(ctx, a.x, a.y, 0);
        GeomFitAppend(ctx, b.x, b.y, 0);
      }
      GeomFitAppend(ctx, E.x, E.y, 0);
      C = P;
      kind = 1;
    }
    if (first) {
      firstKind = kind;
      firstOut = outRef;
      first = false;
    }
    P = E;
  }
  ctx.runEndDir = GeomVecSub(C, P);
  if (ctx.pointCount >= 2) {
    const int32_t last = ctx.pointCount - 1;
    if (ctx.points[last].x == ctx.points[0].x && ctx.points[last].y == ctx.points[0].y) {
      ctx.closed = 1;
      // The last point repeats the first and is dropped. Point 0 is then classified again, with
      // the last segment as its incoming side and the remembered first segment as its outgoing
      // one.
      --ctx.pointCount;
      GeomFitClassifyVertex(ctx, 0, C, firstOut, kind, firstKind);
    } else {
      ctx.closed = 0;
      ctx.points[0].flags = FIT_CORNER;
      ctx.points[last].flags = FIT_CORNER;
    }
  }
}

// --- Extrema --------------------------------------------------------------------------

void GeomFitMarkPeak(GeomFitContext& ctx, int32_t s, int32_t e, double span, int32_t mark) {
  // The extremum may be a plateau from s to e. A short plateau gets one mark, at the vertex
  // nearest its middle or at the middle itself if no vertex is found; a long one is marked at both
  // ends.
  if (s == e) {
    ctx.points[s].flags |= mark;
  } else if (GeomApproxDistance(At(ctx, e), At(ctx, s)) < span) {
    ctx.points[GeomFitNearestVertex(ctx, s, e, GeomFitMidIndex(ctx, s, e))].flags |= mark;
  } else {
    ctx.points[s].flags |= mark;
    ctx.points[e].flags |= mark;
  }
}

// Looks for valleys, with the sign turned round for maxima. For minima in y over flagged points
// 10, 5, 0, 0, 8 on an open table with tolerance 1, the fall ends at the first 0, the second 0
// extends the plateau, and the rise to 8 confirms it, so points 2 and 3 go to GeomFitMarkPeak.
void GeomFitScanExtrema(GeomFitContext& ctx, bool useX, bool minima) {
  const int32_t n = ctx.pointCount;
  if (n < 2) return;
  auto coord = [&](int32_t i) { return useX ? ctx.points[i].x : ctx.points[i].y; };
  const int32_t mark = useX ? (FIT_EXTREMUM | FIT_VERTICAL) : (FIT_EXTREMUM | FIT_HORIZONTAL);
  // A plateau in x runs along y, so its length is judged against the span of the other axis.
  const double span = useX ? ctx.ySpan : ctx.xSpan;
  const double drop = std::max(ctx.tolerance / 16, GEOM_EPS);
  double ref = coord(0), last = 0;
  int32_t r = 0, s = 0, e = 0;
  bool tracking = false;
  auto level = [&](int32_t i) {
    double A = minima ? coord(i) - ref : ref - coord(i);
    // Rounding noise counts as level, so nearly equal coordinates stay on one plateau.
    if (std::fabs(A) < GEOM_EPS / 2) A = 0;
    return A;
  };
  // One step of the scan; answers true when the point was marked.  Inlined
  // into both loops: as a call of its own (it is used twice) the scan's
  // state went through memory at every point.
  auto step = [&](int32_t i, double A) __attribute__((always_inline)) {
    bool marked = false;
    if (!tracking) {
      // The path fell up to the previous point and no longer falls, so the candidate valley starts
      // at r, not at i.
      if (last < 0 && A >= 0) {
        tracking = true;
        s = e = r;
        ref = coord(r);
        if (A == 0) e = i;
        if (A > ctx.tolerance) {
          GeomFitMarkPeak(ctx, s, e, span, mark);
          marked = true;
          tracking = false;
          ref = coord(i);
        }
      } else {
        ref = coord(i);
      }
    } else if (A <= 0) {
      // A dip of no more than drop reaches this branch and widens the plateau. A rise within the
      // tolerance changes neither e nor ref; the scan waits for a clearer rise or fall.
      e = i;
    } else if (A > ctx.tolerance) {
      GeomFitMarkPeak(ctx, s, e, span, mark);
      marked = true;
      tracking = false;
      ref = coord(i);
    }
    last = A;
    r = i;
    return marked;
  };
  for (int32_t i = 1; i < n; ++i) {
    if (ctx.points[i].flags == 0) continue;
    const double A = level(i);
    // A clear further fall shows that the candidate was only a ledge, so the scan drops it and
    // goes on descending from here.
    if (tracking && A < -drop) {
      tracking = false;
      ref = coord(i);
      last = A;
      r = i;
      continue;
    }
    step(i, A);
  }
  if (!ctx.closed) return;
  // The continuation over the start of a closed table finishes a valley
  // that spans it.
  int32_t visited = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (ctx.points[i].flags == 0) continue;
    const double A = level(i);
    if (tracking && A < -drop) {
      // Only the step from the last point to point 0 may restart the descent; a later fall belongs
      // to ground the first loop has covered.
      if (i != 0) return;
      tracking = false;
      ref = coord(0);
      last = A;
      r = i;
      ++visited;
      continue;
    }
    if (step(i, A)) return;
    // Point 0 itself must not end the scan, because a valley there is recognised only at the next
    // flagged point.
    if (!tracking && visited >= 1) return;
    ++visited;
  }
}

// Needs a sampled table with its tolerance and spans set. Each axis is scanned once for minima and
// once for maxima.
void GeomFitMarkExtrema(GeomFitContext& ctx) {
  if (ctx.options & FIT_MARK_X) {
    GeomFitScanExtrema(ctx, true, true);
    GeomFitScanExtrema(ctx, true, false);
  }
  if (ctx.options & FIT_MARK_Y) {
    GeomFitScanExtrema(ctx, false, true);
    GeomFitScanExtrema(ctx, false, false);
  }
}

// Works in place, so a point promoted here already counts as smooth when its successor is tested.
// The other flag bits are kept.
void GeomFitPromoteTangents(GeomFitContext& ctx) {
  for (int32_t i = 0; i < ctx.pointCount; ++i) {
    int32_t& f = ctx.points[i].flags;
    if (!(f & FIT_TANGENT)) continue;
    if ((ctx.points[GeomFitPrev(ctx, i)].flags & FIT_SMOOTH) &&
        (ctx.points[GeomFitNext(ctx, i)].flags & FIT_SMOOTH)) {
      f = (f & ~FIT_TANGENT) | FIT_SMOOTH;
    }
  }
}

// --- Tangents ---------------------------------------------------------------------------

namespace {

GeomPoint AxisGuard(const GeomFitContext& ctx, int32_t i, GeomPoint v) {
  const int32_t f = ctx.points[i].flags;
  if (f & FIT_SMOOTH) {
    if (f & FIT_HORIZONTAL) {
      v.y = 0;
    } else if (f & FIT_VERTICAL) {
      v.x = 0;
    }
  }
  return v;
}

// The vector from i to the next point with flags (forward) or from the
// previous such point to i; -1 index when the open end is reached.
int32_t ChordNeighbour(const GeomFitContext& ctx, int32_t i, bool forward) {
  int32_t j = i;
  for (int32_t steps = 0; steps < ctx.pointCount; ++steps) {
    const int32_t k = forward ? GeomFitNext(ctx, j) : GeomFitPrev(ctx, j);
    if (k == j || k == i) return -1;  // the open end, or once around
    j = k;
    if (ctx.points[j].flags != 0) return j;
  }
  return -1;
}

GeomPoint Chord(const GeomFitContext& ctx, int32_t i, bool forward) {
  if (ctx.pointCount < 2) return {};
  int32_t j = ChordNeighbour(ctx, i, forward);
  if (j < 0) {
    // The open end: the chord on the other side.
    j = ChordNeighbour(ctx, i, !forward);
    if (j < 0) return {};
    // Swapping the side together with the neighbour keeps the chord pointing along the direction
    // of travel. For points (0,0) and (3,0) on an open table, the next chord at index 1 is still
    // (3,0).
    forward = !forward;
  }
  const GeomPoint v = forward ? GeomVecSub(At(ctx, j), At(ctx, i)) : GeomVecSub(At(ctx, i), At(ctx, j));
  return AxisGuard(ctx, i, v);
}

}  // namespace

GeomPoint GeomFitNextChord(const GeomFitContext& ctx, int32_t i) { return Chord(ctx, i, true); }
GeomPoint GeomFitPrevChord(const GeomFitContext& ctx, int32_t i) { return Chord(ctx, i, false); }

// Gives unit directions leaving the point: right goes onward and left goes back, hence the
// negation. Either pointer may be null.
void GeomFitTangents(const GeomFitContext& ctx, int32_t i, GeomPoint* left, GeomPoint* right) {
  const int32_t f = ctx.points[i].flags;
  const GeomPoint next = GeomFitNextChord(ctx, i), prev = GeomFitPrevChord(ctx, i);
  auto combine = [&](GeomPoint a, GeomPoint b) {
    // The chords are not normalised, so the longer one weighs more at a smooth point, and both
    // sides share one line. A tangent point follows its longer chord, and a corner uses the chord
    // of its own side.
    if (f & FIT_SMOOTH) return GeomVecAdd(a, b);
    if (f & FIT_TANGENT) return GeomVecLonger(a, b);
    return a;
  };
  if (right) {
    *right = combine(next, prev);
    GeomVecNormalize(*right);
  }
  if (left) {
    *left = GeomVecNegate(combine(prev, next));
    GeomVecNormalize(*left);
  }
}

}  // namespace kip
