// Splitting a segment in place, the corner side tests, self-crossing and
// the relation of two contours.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine_state.h"
#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
#include "relation_table.h"

namespace kip {

using namespace geom_internal;

namespace {

// Splits contour segments in place and decides whether a contour crosses itself and how two
// contours relate. The contour tests walk pairs of segments, intersect their cubics and, where
// curves meet, hand the cubics on either side of that point to the corner tests. Those compare
// directions near the vertex and set side flags, which for two contours gather over the whole
// walk. A contour's first record only carries the start point in its end, so walks begin at
// first->next and bring each segment's start along from the record before it.
GeomCubic Reversed(const GeomCubic& c) { return {c.p3, c.p2, c.p1, c.p0}; }

GeomCubic LineForm(GeomCubic c) {
  GeomCubicDegenerateLine(c);
  return c;
}

bool IsPoint(const GeomCubic& c) { return c.p0 == c.p3; }

double L1Chord(const GeomCubic& c) { return std::fabs(c.p3.x - c.p0.x) + std::fabs(c.p3.y - c.p0.y); }

// segmentCount includes the record of the start point, so more than 1 means at least one real
// segment, which FirstReal and NextWrapped rely on.
bool Closed(const GeomContour* c) {
  return c && c->first && c->segmentCount > 1 && c->last->end == c->first->end;
}

// A walk over the real segments of a contour with their start points; the
// successor wraps from the last segment to the first after the start.
struct SegmentRef {
  const GeomSegment* seg = nullptr;
  GeomPoint start;
};
SegmentRef FirstReal(const GeomContour* c) { return {c->first->next, c->first->end}; }
SegmentRef NextWrapped(const GeomContour* c, SegmentRef r) {
  if (r.seg->next) return {r.seg->next, r.seg->end};
  return {c->first->next, r.seg->end};
}
GeomCubic CubicOf(SegmentRef r) { return LineForm(GeomSegmentCubic(r.start, *r.seg)); }

}  // namespace

// The given segment becomes the first part and a new record after it the second, so pointers to
// the segment stay valid but now mean the shorter curve.
void GeomContourInsertSplit(GeomContour* contour, GeomSegment* segment, const GeomCubic& first,
                            const GeomCubic& second, double t) {
  // Allocated before anything is changed: Alloc can raise, and the contour is then still whole.
  GeomSegment* piece = Alloc<GeomSegment>();
  double w0 = 0;
  // A width belongs to the end of its segment, so the width at this segment's start is that of the
  // record before it.
  for (const GeomSegment* s = contour->first; s && s != segment; s = s->next) w0 = s->width;
  const double w = segment->width;
  segment->c1 = first.p1;
  segment->c2 = first.p2;
  segment->end = first.p3;
  piece->c1 = second.p1;
  piece->c2 = second.p2;
  piece->end = second.p3;
  piece->width = w;
  // The width at the cut is interpolated: from 2 to 6 at t = 0.25 it is 0.75 * 2 + 0.25 * 6 = 3. A
  // zero at either end turns this off and both parts keep w.
  if (w != 0 && w0 != 0) segment->width = (1 - t) * w0 + t * w;
  piece->next = segment->next;
  segment->next = piece;
  if (contour->last == segment) contour->last = piece;
  ++contour->segmentCount;
}

void GeomContourSplitSegment(GeomContour* contour, const GeomCubic& cubic, GeomSegment* segment,
                             double t) {
  // A cut this near an end is silently dropped, so callers can't count on a new segment. The
  // negated form also rejects NaN.
  if (!(t > 0.002 && t < 0.998)) return;
  GeomCubic first, second;
  GeomCubicSplit(t, cubic, first, second);
  GeomContourInsertSplit(contour, segment, first, second, t);
}

namespace {

// One corner (first ending where second starts) tested against probes: the
// lengths of its two cubics and its points near the vertex are computed
// once per distance.
struct Corner {
  Corner(const GeomCubic& a, const GeomCubic& b, double lengthA, double lengthB)
      : first(a), second(b), firstLength(lengthA), secondLength(lengthB) {}
  const GeomCubic& first;
  const GeomCubic& second;
  double firstLength, secondLength;
  bool cached = false;
  double cachedDistance = 0;
  GeomPoint p1, p2;
};

bool SameBits(const GeomCubic& a, const GeomCubic& b) { return std::memcmp(&a, &b, sizeof(GeomCubic)) == 0; }

// Sets flag when the probe leaves the corner's vertex on its inner side
// (flag is only ever set, so a set flag needs no test).
void CornerSide(Corner& k, const GeomCubic& probe, double probeLength, uint8_t& flag) {
  if (flag) return;
  const GeomPoint v = k.first.p3;
  GeomCubic toV;
  const bool reversed = !(probe.p3 == v);
  if (!reversed) {
    toV = probe;
  } else if (probe.p0 == v) {
    toV = Reversed(probe);
  } else {
    return;
  }
  // Corner and probe are sampled at one common distance from the vertex, a fifth of the shortest
  // curve: lengths 10, 20 and 5 give 1. The floor applies to tiny curves.
  const double f = std::max(std::min({k.firstLength, k.secondLength, probeLength}) / 5, 4 * GEOM_EPS);
  if (!k.cached || !(k.cachedDistance == f)) {
    k.p1 = GeomCubicPointNearEnd(k.first, f);
    k.p2 = GeomCubicPointNearEnd(Reversed(k.second), f);
    k.cachedDistance = f;
    k.cached = true;
  }
  // A probe that is one of the corner's own cubics (bit for bit) has its
  // point near the vertex already.
  const GeomPoint p3 = SameBits(toV, k.first)                  ? k.p1
                       : reversed && SameBits(probe, k.second) ? k.p2
                                                               : GeomCubicPointNearEnd(toV, f);
  const GeomPoint in = GeomVecSub(v, k.p1), out = GeomVecSub(k.p2, v), pr = GeomVecSub(p3, v);
  const int corner = GeomCrossSign(in, out);
  const int s1 = GeomCubicsCoincide(probe, k.first) ? 0 : GeomCrossSign(in, pr);
  const int s2 = GeomCubicsCoincide(probe, k.second) ? 0 : GeomCrossSign(out, pr);
  // When the corner turns with sign 1, the inner side is the overlap of two half-planes and both
  // signs must be 1; otherwise it is their union and one is enough. With s1 = 1 and s2 = 0, a
  // corner of 1 leaves the flag clear and a corner of -1 sets it.
  if ((corner == 1 && s1 == 1 && s2 == 1) || (corner != 1 && (s1 == 1 || s2 == 1))) flag = 1;
}

}  // namespace

void GeomSegmentSide(const GeomCubic& first, const GeomCubic& second, const GeomCubic& probe,
                     uint8_t& flag) {
  Corner k(first, second, GeomCubicApproxLength(first), GeomCubicApproxLength(second));
  CornerSide(k, probe, GeomCubicApproxLength(probe), flag);
}

void GeomCornersTouch(const GeomCubic& a1, const GeomCubic& a2, const GeomCubic& b1,
                      const GeomCubic& b2, uint8_t& flagA, uint8_t& flagB) {
  if (flagA && flagB) return;
  geom_internal::CornersTouchMeasured(a1, a2, b1, b2,
                                      {GeomCubicApproxLength(a1), GeomCubicApproxLength(a2),
                                       GeomCubicApproxLength(b1), GeomCubicApproxLength(b2)},
                                      flagA, flagB);
}

// flagB records an arm of b on the inner side of a's corner, flagA an arm of a on the inner side
// of b's. Both keep what earlier calls set, so the caller clears them before the first call.
void geom_internal::CornersTouchMeasured(const GeomCubic& a1, const GeomCubic& a2, const GeomCubic& b1,
                                         const GeomCubic& b2, const CubicLengths& lengths,
                                         uint8_t& flagA, uint8_t& flagB) {
  if (flagA && flagB) return;
  const double la1 = lengths.a1, la2 = lengths.a2, lb1 = lengths.b1, lb2 = lengths.b2;
  Corner a(a1, a2, la1, la2), b(b1, b2, lb1, lb2);
  // Two corners of the same cubics (a contour and its copy) share their
  // points near the vertex.
  Corner& other = SameBits(a1, b1) && SameBits(a2, b2) ? a : b;
  CornerSide(a, b1, lb1, flagB);
  CornerSide(a, b2, lb2, flagB);
  CornerSide(other, a1, la1, flagA);
  CornerSide(other, a2, la2, flagA);
}

// The corners cross when one arm of b lies on the inner side of a's corner and the other doesn't.
// If both fall alike, the roles are swapped before 0 is answered.
uint8_t GeomCornersCross(const GeomCubic& a1, const GeomCubic& a2, const GeomCubic& b1,
                         const GeomCubic& b2) {
  uint8_t f1 = 0, f2 = 0;
  GeomSegmentSide(a1, a2, b1, f1);
  GeomSegmentSide(a1, a2, b2, f2);
  if (f1 != f2) return 1;
  uint8_t g1 = 0, g2 = 0;
  GeomSegmentSide(b1, b2, a1, g1);
  GeomSegmentSide(b1, b2, a2, g2);
  return g1 != g2;
}

uint8_t GeomDirectionBetween(GeomPoint d, GeomPoint b, GeomPoint v) {
  return GeomCrossSign(b, v) == -1 && GeomCrossSign(d, v) == 1;
}

// Errs towards 1. The directions from u to c1's other points span a wedge, and 0 is given only if
// those points are in line with u or no point of c2 lies strictly inside the wedge.
uint8_t GeomSegmentsCrossAtVertex(const GeomCubic& c1, const GeomCubic& c2, GeomPoint u) {
  const GeomPoint f = c1.p0 == u ? c1.p3 : c1.p0;
  {
    GeomCubicSpan span{c2, 0, 1};
    if (GeomCubicLocatePoint(span, f.x, f.y)) return 1;
  }
  const GeomPoint q1 = c1.p1 == u ? f : c1.p1;
  const GeomPoint q2 = c1.p2 == u ? f : c1.p2;
  const GeomPoint fu = GeomVecSub(f, u), q1u = GeomVecSub(q1, u), q2u = GeomVecSub(q2, u);
  const int s1 = GeomCrossSign(fu, q1u), s2 = GeomCrossSign(fu, q2u);
  if (s1 == 0 && s2 == 0) return 0;
  GeomPoint d, b;
  if (s1 != s2) {
    // D then B clockwise.
    if (GeomCrossSign(q1u, q2u) == 1) {
      d = q1u;
      b = q2u;
    } else {
      d = q2u;
      b = q1u;
    }
  } else if (s1 == 1) {
    d = fu;
    b = GeomCrossSign(q1u, q2u) == 1 ? q2u : q1u;  // the one farther clockwise
  } else {
    b = fu;
    d = GeomCrossSign(q1u, q2u) == 1 ? q1u : q2u;  // the one farther counter-clockwise
  }
  // The between test needs a wedge of less than half a turn; anything else is reported as a
  // crossing.
  if (GeomCrossSign(d, b) != 1) return 1;
  for (GeomPoint p : {c2.p0, c2.p3, c2.p2, c2.p1}) {
    if (GeomDirectionBetween(d, b, GeomVecSub(p, u))) return 1;
  }
  return 0;
}

// 1 means shown to meet only there; 0 means not shown, not that they cross. The vertex test runs
// in both orders because it builds the wedge of its first curve only.
uint8_t GeomCurvesMeetOnlyAtEnd(const GeomCubic& c1, const GeomCubic& c2) {
  GeomPoint u;
  if (c2.p0 == c1.p0 || c2.p3 == c1.p0) {
    u = c1.p0;
  } else if (c2.p0 == c1.p3 || c2.p3 == c1.p3) {
    u = c1.p3;
  } else {
    return 0;
  }
  if (!GeomCubicArmsForward(c1) || !GeomCubicArmsForward(c2)) return 0;
  return !GeomSegmentsCrossAtVertex(c1, c2, u) && !GeomSegmentsCrossAtVertex(c2, c1, u);
}

// Tests each pair of real segments once, as b starts after a: 3 real segments give the pairs 1-2,
// 1-3 and 2-3. Open contours and those with a single real segment answer 0.
uint8_t GeomContourIsSimple(const GeomContour* contour) {
  if (!Closed(contour) || contour->segmentCount <= 2) return 0;
  const GeomSegment* firstReal = contour->first->next;
  const GeomSegment* lastReal = contour->last;
  for (SegmentRef a = FirstReal(contour); a.seg && a.seg->next; a = {a.seg->next, a.seg->end}) {
    GeomCheckInterrupt();
    const GeomCubic ca = CubicOf(a);
    const GeomCubic ca2 = CubicOf({a.seg->next, a.seg->end});
    for (SegmentRef b = {a.seg->next, a.seg->end}; b.seg; b = {b.seg->next, b.seg->end}) {
      const GeomCubic cb = CubicOf(b);
      const GeomCubic cb2 = CubicOf(NextWrapped(contour, b));
      GeomCubic A = ca, B = cb, a1, a2, b1, b2;
      if (GeomCubicIntersect(A, B, a1, a2, b1, b2)) {
        // A meeting at the start of a segment is also at the end of the one before it, and is
        // judged there.
        if (IsPoint(a1) || IsPoint(b1)) continue;
        if (IsPoint(a2)) {
          if (GeomCornersCross(A, ca2, b1, b2)) return 0;
          continue;
        }
        if (IsPoint(b2)) {
          if (GeomCornersCross(a1, a2, B, cb2)) return 0;
          continue;
        }
        // Neighbours may seem to cross close to their shared vertex, which is forgiven within a
        // hundredth of the longer chord: chords of 200 and 50 allow 2.
        const double g = std::max(L1Chord(ca), L1Chord(cb)) / 100;
        const GeomPoint m = a1.p3;
        auto within = [&](GeomPoint p) {
          return std::fabs(m.x - p.x) + std::fabs(m.y - p.y) <= g;
        };
        const bool adjacent = a.seg->next == b.seg && within(ca.p3);
        const bool wrap = a.seg == firstReal && b.seg == lastReal && within(contour->first->end);
        if (!adjacent && !wrap) return 0;
        continue;
      }
      if (cb.p3 == ca.p3) {
        if (GeomCubicsCoincide(ca, cb) || GeomCornersCross(ca, ca2, cb, cb2)) return 0;
      }
    }
  }
  return 1;
}

// With findCrossings false, only vertices where segments of both contours end are compared. The
// flags gather over all pairs, so a crossing can come from one vertex setting flagA and another
// setting flagB.
int GeomContourRelation(const GeomContour* a, const GeomContour* b, bool findCrossings) {
  if (!Closed(a) || !Closed(b)) return GEOM_REL_APART;
  const GeomRect& ra = a->bounds;
  const GeomRect& rb = b->bounds;
  if (ra.xMin > rb.xMax || rb.xMin > ra.xMax || ra.yMin > rb.yMax || rb.yMin > ra.yMax) {
    return GEOM_REL_APART;
  }
  bool same = a->segmentCount == b->segmentCount;
  bool touch = false;
  uint8_t flagA = 0, flagB = 0;
  const int32_t steps = a->segmentCount - 1;
  for (SegmentRef sa = FirstReal(a); sa.seg; sa = {sa.seg->next, sa.seg->end}) {
    GeomCheckInterrupt();
    const GeomCubic ca = CubicOf(sa);
    const GeomCubic ca2 = CubicOf(NextWrapped(a, sa));
    for (SegmentRef sb = FirstReal(b); sb.seg; sb = {sb.seg->next, sb.seg->end}) {
      const GeomCubic cb = CubicOf(sb);
      const GeomCubic cb2 = CubicOf(NextWrapped(b, sb));
      GeomCubic A = ca, B = cb, a1, a2, b1, b2;
      if (findCrossings && GeomCubicIntersect(A, B, a1, a2, b1, b2)) {
        touch = true;
        same = false;
        if (!IsPoint(a1)) {
          if (IsPoint(a2)) {
            GeomCornersTouch(A, ca2, b1, b2, flagA, flagB);
          } else if (!IsPoint(b1)) {
            if (IsPoint(b2)) {
              GeomCornersTouch(a1, a2, B, cb2, flagA, flagB);
            } else {
              GeomCornersTouch(a1, a2, b1, b2, flagA, flagB);
            }
          }
        }
      } else if (cb.p3 == ca.p3) {
        touch = true;
        GeomCornersTouch(ca, ca2, cb, cb2, flagA, flagB);
        // The contours may start at different vertices, so the first coinciding pair fixes the
        // offset and the walk checks the rest: a segmentCount of 5 means 4 real segments, and k
        // runs from 1 to 3.
        if (same && !flagA && !flagB && GeomCubicsCoincide(ca, cb)) {
          // Walk both contours forward in step from this pair.
          SegmentRef wa = sa, wb = sb;
          for (int32_t k = 1; k < steps && same; ++k) {
            wa = NextWrapped(a, wa);
            wb = NextWrapped(b, wb);
            if (!GeomCubicsCoincide(CubicOf(wa), CubicOf(wb))) same = false;
          }
          if (flagA && flagB) return GEOM_REL_CROSS;
          break;
        }
        same = false;
      }
      if (flagA && flagB) return GEOM_REL_CROSS;
    }
  }
  // At most one flag is set here; both set has already returned GEOM_REL_CROSS.
  return RelationVerdict(a, b, touch, flagA, flagB, same);
}

}  // namespace kip
