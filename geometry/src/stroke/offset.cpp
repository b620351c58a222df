// One side of an offset: every segment's offset curve, joined at the corners
// by a bevel, a round arc or a miter, trimmed where the curves cross on the
// inner side of a turn.
#include <algorithm>
#include <cmath>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/geometry/stroke/stroke.h"

namespace kip {
namespace {

GeomPoint Sub(GeomPoint a, GeomPoint b) { return {a.x - b.x, a.y - b.y}; }
GeomPoint Add(GeomPoint a, GeomPoint b) { return {a.x + b.x, a.y + b.y}; }
GeomPoint Mul(GeomPoint a, double s) { return {a.x * s, a.y * s}; }
double Len(GeomPoint v) { return GeomHypot(v.x, v.y); }
bool IsZero(GeomPoint v) { return v.x == 0 && v.y == 0; }
bool Near(GeomPoint a, GeomPoint b, double tol) {
  return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol;
}
GeomPoint Normal(GeomPoint v, double d, GeomPoint at) {
  if (IsZero(v)) return at;
  return GeomPointLeftOf(v.x, v.y, d, at.x, at.y);
}

// The direction arriving at K's end and the one leaving from T's start.
GeomPoint InDirection(const GeomCubic& K) {
  GeomPoint p = K.p2;
  if (p == K.p3) p = K.p1;
  if (p == K.p3) p = K.p0;
  return Sub(K.p3, p);
}
GeomPoint OutControl(const GeomCubic& T) {
  GeomPoint q = T.p1;
  if (q == T.p0) q = T.p2;
  if (q == T.p0) q = T.p3;
  return q;
}

// Moves an end point of a cubic and the controls that sat on it.
void MoveEnd(GeomCubic& c, GeomPoint to) {
  if (c.p2 == c.p3) {
    if (c.p1 == c.p3) c.p1 = to;
    c.p2 = to;
  }
  c.p3 = to;
}
void MoveStart(GeomCubic& c, GeomPoint to) {
  if (c.p1 == c.p0) {
    if (c.p2 == c.p0) c.p2 = to;
    c.p1 = to;
  }
  c.p0 = to;
}

bool Degenerate(const GeomCubic& c) { return GeomCubicWithin(c, GEOM_EPS) != 0; }

}  // namespace

void OffsetCubicApprox(double d0, double d3, const GeomCubic& c, GeomCubic& out) {
  GeomPoint t0 = Sub(c.p1, c.p0);
  const bool emptyStart = IsZero(t0);
  if (emptyStart) {
    t0 = Sub(c.p2, c.p0);
    if (IsZero(t0)) t0 = Sub(c.p3, c.p0);
  }
  GeomPoint t3 = Sub(c.p3, c.p2);
  const bool emptyEnd = IsZero(t3);
  if (emptyEnd) {
    t3 = Sub(c.p3, c.p1);
    if (IsZero(t3)) t3 = Sub(c.p3, c.p0);
  }
  out.p0 = GeomPointToward(-t0.y, t0.x, d0, c.p0.x, c.p0.y);
  out.p3 = GeomPointToward(-t3.y, t3.x, d3, c.p3.x, c.p3.y);
  const GeomPoint chord = Sub(c.p3, c.p0);
  const GeomPoint offChord = Sub(out.p3, out.p0);
  if (GeomVecDot(offChord, chord) <= 0) {
    // The offset reversed (distance beyond the radius of curvature).
    std::swap(t0, t3);
    t0 = Mul(t0, -1);
    t3 = Mul(t3, -1);
  }
  // A loop segment has no chord: its arms keep their own lengths.
  const double chordLen = Len(chord);
  double ratio = chordLen > 0 ? Len(offChord) / chordLen : 1.0;
  if (!std::isfinite(ratio)) ratio = 1.0;
  out.p1 = emptyStart ? out.p0 : GeomPointToward(t0.x, t0.y, Len(t0) * ratio, out.p0.x, out.p0.y);
  out.p2 = emptyEnd ? out.p3 : GeomPointToward(t3.x, t3.y, -Len(t3) * ratio, out.p3.x, out.p3.y);
}

uint8_t OffsetCubic(const GeomCubic& c, double d0, double d3, GeomCubic& out) {
  if (GeomCubicNarrow(c) || d0 != d3) {
    OffsetCubicApprox(d0, d3, c, out);
    return 0;
  }
  const double d = d0;
  GeomPoint t0 = Sub(c.p1, c.p0);
  if (c.p1 == c.p0) t0 = Sub(c.p2, c.p0);
  GeomPoint t3 = Sub(c.p3, c.p2);
  if (c.p2 == c.p3) t3 = Sub(c.p3, c.p1);
  const double A = t0.x * t3.y - t0.y * t3.x;
  const double scale = (std::fabs(t0.x) + std::fabs(t0.y) + std::fabs(t3.x) + std::fabs(t3.y)) / 1000;
  if (std::fabs(A) > scale && !IsZero(t0) && !IsZero(t3)) {
    GeomCubic o;
    o.p0 = Normal(t0, d, c.p0);
    o.p3 = Normal(t3, d, c.p3);
    const GeomPoint M = GeomCubicPointAt(c, 0.5);
    const GeomPoint V = Mul(Sub(Add(c.p3, c.p2), Add(c.p1, c.p0)), 0.75);
    const GeomPoint Mo = IsZero(V) ? M : Normal(V, d, M);
    const GeomPoint e = Mul(Sub(Mo, Mul(Add(o.p0, o.p3), 0.5)), 8.0 / 3.0);
    const double alpha = (e.x * t3.y - e.y * t3.x) / A;
    const double beta = (e.x * t0.y - e.y * t0.x) / A;
    if (std::isfinite(alpha) && std::isfinite(beta) && alpha >= 0 && beta >= 0 &&
        !(alpha > 1.05 && beta < 0.95) && !(alpha < 0.95 && beta > 1.05)) {
      o.p1 = Add(o.p0, Mul(t0, alpha));
      o.p2 = Sub(o.p3, Mul(t3, beta));
      if (GeomCubicConvex(o)) {
        out = o;
        return 0;
      }
    }
  }
  OffsetCubicApprox(d, d, c, out);
  return 1;
}

uint8_t OffsetJoin(GeomCubic& K, GeomCubic& T, GeomCubic& J, double d, int join, double miterLimit,
                   bool cleanUp, int direction, double tolerance, bool& merged, bool& lineMiter,
                   GeomPoint vertex) {
  merged = false;
  const bool extend = lineMiter;
  lineMiter = false;
  GeomPoint in = InDirection(K);
  GeomPoint Q = OutControl(T);
  GeomPoint out = Sub(Q, T.p0);
  const int turn = GeomCrossSign(in, out);
  const bool inner = (turn == 1 && d < 0) || (turn == -1 && d > 0);

  if (cleanUp) {
    GeomCubic k = K, t = T, k1, k2, t1, t2;
    if (GeomCubicIntersect(k, t, k1, k2, t1, t2)) {
      GeomCubic a = k2, b = t1, a1, a2, b1, b2;
      const bool again = !Degenerate(k2) && !Degenerate(t1) && GeomCubicIntersect(a, b, a1, a2, b1, b2);
      if (!again) {
        bool trim = inner;
        if (!trim) {
          const int t2turn = GeomCrossSign(InDirection(k1), Sub(OutControl(t2), t2.p0));
          trim = (t2turn == 1 && direction == 2) || (t2turn == -1 && direction == 0);
        }
        if (trim) {
          K = k1;
          T = t2;
        }
      }
    }
  }

  if (Near(K.p3, T.p0, tolerance)) {
    if (Near(K.p3, K.p0, tolerance)) {
      // K shrank to nothing: T starts where K started.
      T.p1 = Add(T.p1, Sub(K.p0, T.p0));
      T.p0 = K.p0;
      K.p1 = K.p2 = K.p3 = K.p0;
      merged = true;
      return 0;
    }
    const GeomPoint m = Mul(Add(K.p3, T.p0), 0.5);
    K.p2 = Add(K.p2, Sub(m, K.p3));
    K.p3 = m;
    T.p1 = Add(T.p1, Sub(m, T.p0));
    T.p0 = m;
    return 0;
  }

  bool line = inner || join == GEOM_JOIN_BEVEL;
  // A K too short to keep is absorbed, but T may start far from it: K
  // collapses onto its start (where the pen stands) and the join, made with
  // K's own direction, still leads from there to T.  (Dropping the join
  // would leave T's first piece drawn from the wrong point, cutting the
  // corner.)
  const bool absorbed = Near(K.p3, K.p0, tolerance);
  if (absorbed) {
    K.p1 = K.p2 = K.p3 = K.p0;
    merged = true;
  }
  if (join == GEOM_JOIN_MITER && !line) {
    if (!absorbed) in = InDirection(K);
    Q = OutControl(T);
    GeomPoint M;
    const GeomPoint P = Sub(K.p3, in);
    if (GeomLineIntersect(P.x, P.y, K.p3.x, K.p3.y, T.p0.x, T.p0.y, Q.x, Q.y, M) &&
        std::isfinite(M.x) && std::isfinite(M.y) && Len(Sub(vertex, M)) < std::fabs(d) * miterLimit) {
      if (extend) {
        if (K.p2 == K.p3) MoveEnd(K, M);
        if (T.p1 == T.p0) MoveStart(T, M);
        J = {K.p3, M, M, M};
        lineMiter = true;
        return 1;
      }
      MoveEnd(K, M);
      MoveStart(T, M);
      return 0;
    }
    line = true;
  }
  if (line) {
    J = {K.p3, T.p0, T.p0, T.p0};
    return 1;
  }
  // Round join on the outer side: one arc whose arms grow with the chord.
  double chord = Len(Sub(K.p3, T.p0));
  const double D = 2 * std::fabs(d);
  if (chord > D + GEOM_EPS) chord = D;
  const double ratio = D > 0 ? chord / D : 1.0;
  const double k = 0.139 * (ratio + 4 * ratio * ratio);
  const double arm = chord * k;
  const GeomPoint back = Sub(T.p0, Q);
  J = {K.p3, GeomPointToward(in.x, in.y, arm, K.p3.x, K.p3.y),
       GeomPointToward(back.x, back.y, arm, T.p0.x, T.p0.y), T.p0};
  return 1;
}

namespace {

// The distance at a vertex: the segment's width when it has one.
double DistanceAt(const GeomSegment* s, double distance) {
  if (s->width == 0) return distance;
  return std::copysign(s->width / 2, distance);
}

// At most this many halvings of one source segment whose offset is only
// approximate: the halves shrink geometrically, so deeper cuts only add
// segments.
constexpr int kMaxSplitDepth = 10;

}  // namespace

uint8_t OffsetContourSide(GeomContour* contour, GeomPath* out, double distance, int join,
                          double miterLimit, bool cleanUp, int direction, bool splitLong) {
  GeomCheckPath(out);
  if (!contour || !contour->first) return 0;
  const double tolerance = std::max(std::fabs(distance) / 10, 5 * GEOM_EPS);
  const bool closed = contour->segmentCount > 1 && contour->last->end == contour->first->end;
  GeomPoint prev = contour->first->end;
  double dPrev = DistanceAt(closed ? contour->last : contour->first, distance);
  GeomSegment* seg = contour->first->next;
  if (!seg) return 0;

  double dCur = dPrev;
  // Offsets the segment s starting at start (halving it while allowed).
  auto offsetSegment = [&](GeomSegment* s, GeomPoint start, double d0, GeomCubic& T) {
    for (int depth = 0;; ++depth) {
      GeomCubic C{start, s->c1, s->c2, s->end};
      GeomCubicDegenerateLine(C);
      dCur = DistanceAt(s, distance);
      const uint8_t approx = OffsetCubic(C, d0, dCur, T);
      if (splitLong && approx && depth < kMaxSplitDepth &&
          Len(Sub(C.p3, C.p0)) > std::fabs(distance) / 2) {
        GeomContourSplitSegment(contour, C, s, 0.5);
        continue;
      }
      return;
    }
  };

  GeomCubic T, K, J, FIRST;
  offsetSegment(seg, prev, dPrev, T);
  FIRST = T;
  bool pending = true;
  prev = seg->end;
  seg = seg->next;
  for (;;) {
    K = T;
    dPrev = dCur;
    bool lastPass = false;
    if (seg) {
      offsetSegment(seg, prev, dPrev, T);
    } else if (!closed) {
      if (pending) GeomPathMoveTo(out, T.p0.x, T.p0.y);
      GeomPathCurveTo(out, T.p1.x, T.p1.y, T.p2.x, T.p2.y, T.p3.x, T.p3.y);
      return 1;
    } else {
      T = FIRST;
      lastPass = true;
    }
    bool merged = false, lineMiter = splitLong;
    const uint8_t r = OffsetJoin(K, T, J, distance, join, miterLimit, cleanUp, direction, tolerance,
                                 merged, lineMiter, prev);
    if (merged && !pending) {
      // K was absorbed and the pen stands at its start: what the join made
      // of K (extended to a miter point), then the join, then a straight
      // piece to T's start wherever the pen is not there yet.
      GeomPoint pen = K.p0;
      if (!(K.p3 == K.p0)) {
        GeomPathCurveTo(out, K.p1.x, K.p1.y, K.p2.x, K.p2.y, K.p3.x, K.p3.y);
        pen = K.p3;
      }
      if (r) {
        if (lineMiter) {
          if (!(J.p3 == pen)) GeomPathLineTo(out, J.p3.x, J.p3.y);
          pen = J.p3;
        } else if (!(J.p3 == pen)) {
          GeomPathCurveTo(out, J.p1.x, J.p1.y, J.p2.x, J.p2.y, J.p3.x, J.p3.y);
          pen = J.p3;
        }
      }
      if (!(pen == T.p0)) GeomPathLineTo(out, T.p0.x, T.p0.y);
    }
    if (!merged) {
      if (pending) {
        if (closed) {
          GeomPathMoveTo(out, K.p3.x, K.p3.y);
        } else {
          GeomPathMoveTo(out, K.p0.x, K.p0.y);
          GeomPathCurveTo(out, K.p1.x, K.p1.y, K.p2.x, K.p2.y, K.p3.x, K.p3.y);
        }
      } else {
        GeomPathCurveTo(out, K.p1.x, K.p1.y, K.p2.x, K.p2.y, K.p3.x, K.p3.y);
      }
      if (r) {
        if (lineMiter) {
          if (!(J.p3 == K.p3)) GeomPathLineTo(out, J.p3.x, J.p3.y);
          if (!(J.p3 == T.p0)) GeomPathLineTo(out, T.p0.x, T.p0.y);
        } else {
          GeomPathCurveTo(out, J.p1.x, J.p1.y, J.p2.x, J.p2.y, J.p3.x, J.p3.y);
        }
      }
      if (pending) {
        FIRST = K;
        pending = false;
      }
    }
    if (lastPass) {
      if (pending) return 0;
      GeomPathCurveTo(out, T.p1.x, T.p1.y, T.p2.x, T.p2.y, T.p3.x, T.p3.y);
      return 1;
    }
    prev = seg->end;
    seg = seg->next;
  }
}

}  // namespace kip
