// The calligraphic pen: the outline a parallelogram nib sweeps along a
// contour.  Each side of the stroke is the contour translated, piece by
// piece, by the nib corner furthest out on that side; the corner changes
// only where the tangent turns parallel to an axis, so the contour is cut
// there first, and at each change the side runs along the nib's edge.
//
// A segment of a side whose width is exactly 1.0 is a marker: it starts at
// a cut or join made here.  The self-crossing pass reads and clears it.
#include <algorithm>
#include <cmath>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/geometry/stroke/stroke.h"
#include "stroke_internal.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

// Tests compare widths with this value by exact equality, which works because the marker is
// assigned and never computed.
constexpr double kMarker = 1.0;

GeomPoint Sub(GeomPoint a, GeomPoint b) { return {a.x - b.x, a.y - b.y}; }
GeomPoint Neg(GeomPoint a) { return {-a.x, -a.y}; }
double Dot(GeomPoint a, GeomPoint b) { return a.x * b.x + a.y * b.y; }
double Len(GeomPoint v) { return GeomHypot(v.x, v.y); }

// The nib corner is p + a + b. A nonzero width replaces a's length with half that width and leaves
// b alone: for p (0,0), a (3,4), b (0,1), width 0 gives (3,5) and width 20 gives (6,9).
GeomPoint PenOffsetPoint(GeomPoint p, GeomPoint a, GeomPoint b, double width) {
  p = {p.x + b.x, p.y + b.y};
  if (width == 0) return {p.x + a.x, p.y + a.y};
  return GeomPointToward(a.x, a.y, width / 2, p.x, p.y);
}

// h0 is the width at the piece's start and shapes the first two points; h1 is the width at its end
// and shapes the last two, so a width change is spread along the curve.
GeomCubic Translate(const GeomCubic& k, GeomPoint a, GeomPoint b, double h0, double h1) {
  return {PenOffsetPoint(k.p0, a, b, h0), PenOffsetPoint(k.p1, a, b, h0), PenOffsetPoint(k.p2, a, b, h1),
          PenOffsetPoint(k.p3, a, b, h1)};
}

// Whether v is not on the requested side of the direction p -> q.
bool PenNibSide(GeomPoint v, GeomPoint p, GeomPoint q, int side, bool first) {
  const GeomPoint t = Sub(q, p);
  const int s = GeomCrossSign(t, v);
  // When v is parallel to the direction the cross product cannot choose a side. At the first piece
  // a v pointing forward counts as wrong, at later pieces one pointing backward does.
  if (s != 0) return s != side;
  const bool back = Dot(v, t) < 0;
  return first ? !back : back;
}

// A segment stores only its controls and its end, so the caller must carry along the end of the
// segment before it as start.
GeomCubic SegmentCubic(GeomPoint start, const GeomSegment* s) {
  GeomCubic c{start, s->c1, s->c2, s->end};
  GeomCubicDegenerateLine(c);
  return c;
}

// Also false for a loop that comes back to its own start, not just for an empty curve.
bool Apart(const GeomCubic& c) { return !(c.p3 == c.p0); }

// Sets the side's last segment to `c` (same start) and marks it.
void SetLast(GeomPath* P, const GeomCubic& c) {
  GeomContour* contour = P->contours;
  // A contour that holds only its starting point has no drawn segment to change.
  if (!contour || contour->segmentCount < 2) return;
  GeomSegment* last = contour->last;
  last->c1 = c.p1;
  last->c2 = c.p2;
  last->end = c.p3;
  last->width = kMarker;
  // The bounds are extended by the new shape, not recomputed, so they may keep room for the old
  // one.
  GeomRectAddSegment(contour->bounds, *last);
  GeomRectAddSegment(P->bounds, *last);
}

// Controls lying on the old start move along with it, so a straight piece stays straight. They
// must be compared before p0 is overwritten.
void MoveStartTo(GeomCubic& c, GeomPoint w) {
  if (c.p1 == c.p0) c.p1 = w;
  if (c.p2 == c.p0) c.p2 = w;
  c.p0 = w;
}

void CurveTo(GeomPath* P, const GeomCubic& c) { GeomPathCurveTo(P, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y); }

// Connects the side's end (prev, its last curve) to the start of next.
void PenStrokeJoin(GeomCubic& prev, GeomCubic& next, GeomPath* P, int mode, double limit, bool trim) {
  GeomPoint pe, pq, ns, nq;
  GeomCubicEndTangent(prev, pe, pq, false);
  GeomCubicEndTangent(next, ns, nq, true);
  // With both end points on the line through the outer controls, the two tangents are one line and
  // have no usable crossing point.
  const bool collinear = GeomPointOnLineTol(pq, nq, pe) && GeomPointOnLineTol(pq, nq, ns);
  bool mitre = false;
  GeomPoint W{};
  // W must lie ahead of prev's end and behind next's start, so that both curves are lengthened and
  // neither doubles back. With prev running (0,0) to (2,0) and next (3,1) to (3,4), W is (3,0) and
  // the products are 2 and 3.
  auto sidesOk = [&](GeomPoint w) {
    return Dot(Sub(w, pe), Sub(pe, pq)) > 0 && Dot(Sub(w, ns), Sub(ns, nq)) > 0;
  };
  if (!collinear && GeomLineIntersect(pe.x, pe.y, pq.x, pq.y, ns.x, ns.y, nq.x, nq.y, W) &&
      std::isfinite(W.x) && std::isfinite(W.y)) {
    // Being near either end is enough; W is refused only when it is beyond the limit from both.
    const bool close = Len(Sub(W, prev.p3)) <= limit || Len(Sub(W, next.p0)) <= limit;
    mitre = close && sidesOk(W);
  }
  if (!mitre && mode == 0 && collinear) {
    // On a common line mode 0 meets halfway across the gap. If the ends overlap instead, sidesOk
    // fails and the join falls through to the cases below.
    W = {(prev.p3.x + next.p0.x) / 2, (prev.p3.y + next.p0.y) / 2};
    mitre = sidesOk(W);
  }
  if (mitre) {
    // The curve already in the path is stretched to W and next is made to start there, so no
    // joining segment is added. The caller still has to draw next.
    GeomCubic moved = prev;
    if (moved.p1 == moved.p3) moved.p1 = W;
    if (moved.p2 == moved.p3) moved.p2 = W;
    moved.p3 = W;
    SetLast(P, moved);
    prev = moved;
    MoveStartTo(next, W);
    return;
  }
  if (trim) {
    GeomCubic a = prev, b = next, a1, a2, b1, b2;
    // Crossing curves keep prev up to the crossing and next from it onward, dropping the overlap
    // between them.
    if (GeomCubicIntersect(a, b, a1, a2, b1, b2)) {
      SetLast(P, a1);
      prev = a1;
      next = b2;
      return;
    }
  }
  GeomPathLineTo(P, next.p0.x, next.p0.y);
}

void PenStrokeSide(GeomContour* C, GeomPath* P, GeomPoint a, GeomPoint b, int side, bool asClosed,
                   bool selfCrossing, bool trim) {
  if (!C->first->next) return;
  GeomPoint prevEnd = C->first->end;
  // The width in force at the start: a closed contour arrives there from its last segment, an open
  // one takes the width stored with its starting point.
  double h = asClosed ? C->last->width : C->first->width;
  const GeomSegment* next = C->first->next;
  bool first = true;
  int steps = 0;
  GeomCubic O{}, E{};
  for (;;) {
    GeomCheckInterrupt();
    bool closing = false;
    const GeomSegment* cur = next;
    if (!next) {
      if (!asClosed) break;
      closing = true;
      // A closed side looks at the first piece once more, only to settle the corner change at the
      // seam; its curve is already in the path.
      cur = C->first->next;
    }
    const double limit = 10 * (std::fabs(b.x) + std::fabs(b.y));
    GeomCubic K = SegmentCubic(prevEnd, cur);
    GeomCubic k1, k2;
    // The side test uses the tangent at the middle of the piece, because at the ends, where the
    // contour was cut, the tangent can be parallel to a nib axis and give no clear sign.
    GeomCubicSplit(0.5, K, k1, k2);
    GeomPoint middle, q;
    GeomCubicEndTangent(k2, middle, q, true);
    bool sa = PenNibSide(a, middle, q, side, first);
    bool sb = PenNibSide(b, middle, q, side, first);
    if (first) {
      // The first piece is set up so that a always counts as wrong: the flip below then yields the
      // correct corner and leaves the starting nib edge in O. An open contour does the same with b
      // for its end cap, while a closed one puts b on its correct side at once.
      if (!sa) {
        a = Neg(a);
        sa = true;
      }
      if (!asClosed) {
        if (!sb) {
          b = Neg(b);
          sb = true;
        }
      } else if (sb) {
        b = Neg(b);
        sb = false;
      }
    }
    bool trimmed = false;
    // Before drawing a nib edge, try the piece translated with the corrected corners. If it
    // crosses the previous curve, both are cut at the crossing and the edge is not needed.
    if (trim && !first && (sa || sb)) {
      const GeomPoint ta = sa ? Neg(a) : a, tb = sb ? Neg(b) : b;
      GeomCubic T;
      if (closing) {
        // At the seam the piece to cut is the side's own first segment, read back from the path.
        const GeomContour* pc = P->contours;
        T = pc && pc->first->next ? SegmentCubic(pc->first->end, pc->first->next) : GeomCubic{};
      } else {
        T = Translate(K, ta, tb, h, cur->width);
      }
      GeomCubic o = O, t = T, o1, o2, t1, t2;
      if (Apart(T) && GeomCubicIntersect(o, t, o1, o2, t1, t2)) {
        SetLast(P, o1);
        if (closing) {
          GeomContour* pc = P->contours;
          // The contour's starting point moves to the crossing and the first segment keeps only
          // its remainder; its end does not change, so the second segment still connects.
          pc->first->c1 = pc->first->c2 = pc->first->end = t2.p0;
          GeomSegment* f = pc->first->next;
          f->c1 = t2.p1;
          f->c2 = t2.p2;
          f->width = kMarker;
          GeomRectAddSegment(pc->bounds, *f);
          GeomRectAddSegment(P->bounds, *f);
          ++steps;
          break;
        }
        a = ta;
        b = tb;
        h = cur->width;
        E = t2;
        trimmed = true;
      }
    }
    if (!trimmed) {
      bool bChanged = false, sameTurn = false;
      if (sa && sb) {
        GeomPoint p, kq;
        GeomCubicEndTangent(K, p, kq, true);
        // When both corners change, their order matters. A b pointing along the new piece flips
        // before a's edge is built; otherwise it waits until after that edge.
        if (Dot(b, Sub(kq, p)) > 0) {
          b = Neg(b);
          bChanged = true;
          sb = false;
        }
        if (!first) {
          GeomPoint op, oq, kp, kq2;
          GeomCubicEndTangent(O, op, oq, false);
          GeomCubicEndTangent(K, kp, kq2, true);
          const GeomPoint od = Sub(op, oq);
          // True when a lies on the side towards which the path turns; the corner changes are then
          // linked by plain lines instead of a join that might extend to a mitre.
          sameTurn = GeomCrossSign(od, a) == GeomCrossSign(od, Sub(kq2, kp));
        }
      }
      if (first && selfCrossing) sameTurn = true;
      if (sa) {
        const GeomPoint Pa = PenOffsetPoint(prevEnd, a, b, h);
        a = Neg(a);
        const GeomPoint Pb = PenOffsetPoint(prevEnd, a, b, h);
        // The nib edge from the old corner to the new one, written as a cubic with its last three
        // points together so that the join code can treat it like any curve.
        GeomCubic Sn{Pa, Pb, Pb, Pb};
        if (first) {
          GeomPathMoveTo(P, Pb.x, Pb.y);
        } else if (bChanged) {
          if (closing || sameTurn) {
            GeomPathLineTo(P, Pa.x, Pa.y);
            // On the closing pass Pb is the point where the side began, so closing the contour
            // supplies this last line.
            if (!closing) GeomPathLineTo(P, Pb.x, Pb.y);
          } else {
            PenStrokeJoin(O, Sn, P, 1, limit, trim);
            CurveTo(P, Sn);
          }
        } else {
          GeomPathLineTo(P, Pb.x, Pb.y);
        }
        O = Sn;
      }
      if (closing) {
        ++steps;
        break;
      }
      bChanged = sb;
      if (sb) b = Neg(b);
      E.p0 = PenOffsetPoint(K.p0, a, b, h);
      E.p1 = PenOffsetPoint(K.p1, a, b, h);
      // The width is switched between the second and third points, giving the same spread as
      // Translate.
      h = cur->width;
      E.p2 = PenOffsetPoint(K.p2, a, b, h);
      E.p3 = PenOffsetPoint(K.p3, a, b, h);
      if (bChanged) {
        if (sameTurn) {
          if (first) {
            GeomPathMoveTo(P, E.p0.x, E.p0.y);
          } else {
            GeomPathLineTo(P, E.p0.x, E.p0.y);
          }
        } else {
          PenStrokeJoin(O, E, P, first ? 1 : 0, 10 * (std::fabs(b.x) + std::fabs(b.y)), trim);
        }
      }
    }
    CurveTo(P, E);
    first = false;
    ++steps;
    prevEnd = cur->end;
    O = E;
    next = cur->next;
  }
  if (steps == 0) return;
  if (!asClosed) {
    GeomPoint p, q;
    GeomCubicEndTangent(E, p, q, false);
    // At an open end b must point forward, so that the closing nib edge from Pc to Pd lies at the
    // far end of the stroke.
    if (Dot(b, Sub(E.p3, q)) < 0) b = Neg(b);
    const GeomPoint Pc = PenOffsetPoint(prevEnd, a, b, h);
    a = Neg(a);
    const GeomPoint Pd = PenOffsetPoint(prevEnd, a, b, h);
    if (selfCrossing) {
      GeomPathLineTo(P, Pd.x, Pd.y);
    } else {
      GeomCubic edge{Pc, Pd, Pd, Pd};
      PenStrokeJoin(O, edge, P, 1, 10 * (std::fabs(b.x) + std::fabs(b.y)), trim);
      GeomPathLineTo(P, Pd.x, Pd.y);
    }
  } else {
    GeomPathClose(P);
  }
}

void PenStrokeRemoveLoops(GeomPath* path, int direction, double size) {
  if (!path->contours) return;
  // The sign of size carries only the last flag; its magnitude sets the tolerance. A size of -10
  // gives 1 and true.
  GeomContourRemoveLoops(path, path->contours, direction, std::fabs(size) / 10, nullptr, size < 0);
}

// Moves `from`'s newest contour to the front of `to`'s list.
void MoveNewest(GeomPath* from, GeomPath* to) {
  // Requires a contour in from. Ownership and both counts move with it, but neither path's bounds
  // are updated.
  GeomContour* c = from->contours;
  from->contours = c->next;
  --from->contourCount;
  c->next = to->contours;
  to->contours = c;
  ++to->contourCount;
}

void PenStrokeContour(GeomContour* C, GeomPath* out, GeomPoint a, GeomPoint b, bool trim) {
  if (!C->first->next) return;
  GeomPath* side2 = NewGeomPath();
  try {
    const bool closed = C->segmentCount > 1 && C->last->end == C->first->end;
    bool asClosed = closed, selfCrossing = false;
    // A closed contour that crosses itself has no clear inside and outside, so it is stroked as an
    // open one whose two sides form a single outline.
    if (closed && !GeomContourIsSimple(C)) {
      asClosed = false;
      selfCrossing = true;
    }
    const int dir = asClosed ? GeomContourDirection(C) : 2;
    // These cuts go into the caller's contour and stay there; both sides then walk the same
    // pieces.
    GeomContourSplitAtDirection(C, a.x, a.y);
    GeomContourSplitAtDirection(C, b.x, b.y);
    // out may already hold outlines of earlier contours, so comparing counts is the only way to
    // tell whether this side added one.
    const int32_t before = out->contourCount;
    if (dir == 2) {
      PenStrokeSide(C, out, a, b, -1, asClosed, selfCrossing, trim);
      PenStrokeSide(C, side2, a, b, +1, asClosed, selfCrossing, trim);
      GeomPathReverse(side2);
    } else {
      PenStrokeSide(C, out, a, b, +1, asClosed, selfCrossing, trim);
      PenStrokeSide(C, side2, a, b, -1, asClosed, selfCrossing, trim);
      // Only this contour's side: earlier contours of out keep their way.
      if (out->contourCount > before) GeomContourReverse(out->contours);
    }
    const bool haveOut = out->contourCount > before && out->contours->segmentCount > 1;
    const bool haveSide2 = side2->contours && side2->contours->segmentCount > 1;
    if (!asClosed) {
      if (haveOut && haveSide2) {
        stroke_internal::AppendNewestContour(out, side2);
        GeomPathClose(out);
        GeomContourSplitSelfCrossings(out->contours, trim);
        PenStrokeRemoveLoops(out, 2, Len(a));
      } else if (out->contourCount > before) {
        // A side alone is no outline.
        stroke_internal::DropNewestContour(out);
      }
    } else {
      if (haveOut) {
        GeomContourSplitSelfCrossings(out->contours, trim);
        PenStrokeRemoveLoops(out, 2, Len(a));
      }
      if (haveSide2) {
        GeomContourSplitSelfCrossings(side2->contours, trim);
        PenStrokeRemoveLoops(side2, 0, -Len(a));
      }
      while (side2->contours && GeomPathDirection(side2) != 2) MoveNewest(side2, out);
      // Needed because MoveNewest relinks contours without touching the bounds.
      GeomPathUpdateBounds(out);
    }
    FreeGeomPath(side2);
  } catch (...) {
    // The check avoids a second free if the path was already released when the exception arrived.
    if (GeomPathIsLive(side2)) FreeGeomPath(side2);
    throw;
  }
}

}  // namespace

void GeomCubicEndTangent(const GeomCubic& c, GeomPoint& p, GeomPoint& q, bool atStart) {
  if (atStart) {
    p = c.p0;
    // Controls that coincide with the end are skipped, since they give no direction. If all four
    // points coincide, q equals p and the tangent is zero.
    q = !(c.p1 == p) ? c.p1 : !(c.p2 == p) ? c.p2 : c.p3;
  } else {
    p = c.p3;
    q = !(c.p2 == p) ? c.p2 : !(c.p1 == p) ? c.p1 : c.p0;
  }
}

void GeomContourSplitAtDirection(GeomContour* contour, double vx, double vy) {
  if (!contour || !contour->first) return;
  GeomPoint start = contour->first->end;
  for (GeomSegment* s = contour->first->next; s; s = s->next) {
    for (int guard = 0; guard < 8; ++guard) {
      GeomCubic c = SegmentCubic(start, s);
      if (GeomCubicWithin(c, GEOM_EPS)) break;
      // A straight piece has one direction throughout, so there is nothing to cut.
      if (c.p1 == c.p0 && c.p2 == c.p3) break;
      GeomPoint A, B, Cc, D;
      GeomCubicPowerBasis(c, A, B, Cc, D);
      // x'(t) = 3A t^2 + 2B t + C, likewise y'; v.x y' - v.y x' = 0.
      const double qa = 3 * (vx * A.y - vy * A.x);
      // For v (1,0) and the cubic (0,0), (0,1), (1,1), (1,0), y' is 3 - 6t, so qa is 0, qb is -6,
      // qc is 3 and the cut falls at t = 0.5.
      const double qb = 2 * (vx * B.y - vy * B.x);
      const double qc = vx * Cc.y - vy * Cc.x;
      double roots[2];
      const int16_t n = GeomQuadRoots(qa, qb, qc, roots);
      double t = 1;
      // The smallest usable root is taken, whatever order they come in. Roots near 0 are skipped
      // because a piece that was just cut begins exactly at one and would be cut again into
      // slivers.
      if (n >= 1 && roots[0] > 0.002 && roots[0] < 1) t = roots[0];
      if (n >= 2 && roots[1] > 0.002 && roots[1] < t) t = roots[1];
      if (!(t > 0.002 && t < 0.998)) break;
      GeomContourSplitSegment(contour, c, s, t);
      // The cut-off second part is examined next.
      start = s->end;
      s = s->next;
    }
    start = s->end;
  }
}

void GeomContourSplitSelfCrossings(GeomContour* contour, bool markedOnly) {
  if (!contour || !contour->first) return;
  GeomPoint sStart = contour->first->end;
  for (GeomSegment* s = contour->first->next; s; s = s->next) {
    GeomCheckInterrupt();
    if (!(markedOnly && s->width == kMarker) && s->next) {
      int cuts = 0;
      GeomPoint uStart = s->next->end;
      // The segment right after s is left out, as it meets s at their common end point.
      for (GeomSegment* u = s->next->next; u; uStart = u->end, u = u->next) {
        bool again = true;
        // The cap limits how often one s and the segments after it can be cut, so near-overlapping
        // curves cannot multiply pieces without end.
        while (again && cuts < 16) {
          again = false;
          GeomCubic a = SegmentCubic(sStart, s), b = SegmentCubic(uStart, u), a1, a2, b1, b2;
          if (!GeomCubicIntersect(a, b, a1, a2, b1, b2)) break;
          // A crossing at an end point leaves one part empty and makes no cut, so a closed
          // contour's first and last segments are not split where they meet.
          if (Apart(a1) && Apart(a2) && !GeomCubicWithin(a1, GEOM_EPS) && !GeomCubicWithin(a2, GEOM_EPS)) {
            GeomContourInsertSplit(contour, s, a1, a2, 0.5);
            ++cuts;
            // u's start is the same point unless u followed the new piece.
          }
          if (Apart(b1) && Apart(b2) && !GeomCubicWithin(b1, GEOM_EPS) && !GeomCubicWithin(b2, GEOM_EPS)) {
            GeomContourInsertSplit(contour, u, b1, b2, 0.5);
            ++cuts;
            // u is now only its first part, which may cross s again, so the pair is tested once
            // more. The second part is reached as the next u.
            again = true;
          }
        }
        // With markedOnly the search ends at the next marker, after that marked segment itself has
        // been tested.
        if (markedOnly && u->width == kMarker) break;
      }
    }
    // Clearing is safe for the rest of the pass because the inner loop only looks at markers
    // further ahead.
    s->width = 0;
    sStart = s->end;
  }
}

GeomPath* GeomPathPenStroke(GeomPath* path, GeomPoint a, GeomPoint b, bool trim) {
  GeomCheckPath(path);
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
    RaiseOSError(GEOM_ERR_BAD_PATH);
  }
  // The longer vector must be a, since segment widths rescale a alone and the loop-removal
  // tolerance comes from its length.
  if (Len(b) > Len(a)) std::swap(a, b);
  GeomPath* out = NewGeomPath();
  for (GeomContour* c = path->contours; c; c = c->next) {
    GeomCheckInterrupt();
    PenStrokeContour(c, out, a, b, trim);
  }
  return out;
}

}  // namespace kip
