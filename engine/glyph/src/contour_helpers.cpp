// Contour helpers of the glyph model and the point operations.
#include "kip/engine/contour_helpers.h"

#include <cmath>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/glyph_options.h"
#include "kip/engine/segments.h"
#include "kip/engine/numeric.h"

namespace eng {

// Counts the move nodes up to and including node i; with moves at nodes 0 and 4, node 5 has seen
// two and lies in sub-contour 1. Node 0 answers 0 whatever its type, and an index outside the
// contour gives -1.
int SubpathIndexOfNode(const CONTOUR& c, int i) {
  if (i < 0 || i >= c.Count()) return -1;
  int moves = 0;
  for (int k = 0; k <= i; ++k) {
    if (c.GetNode(k)->IsMove()) ++moves;
  }
  return i == 0 ? 0 : moves - 1;
}

// Sub-contour 0 starts at node 0 by definition, without a look at the nodes, so that answer also
// comes back for an empty contour. For other k the count begins at -1 so that the first move node
// is number 0.
int SubpathStartNode(const CONTOUR& c, int k) {
  if (k == 0) return 0;
  int count = -1;
  for (int i = 0; i < c.Count(); ++i) {
    if (c.GetNode(i)->IsMove() && ++count == k) return i;
  }
  return -1;
}

int LastOffCurveOfRun(const CONTOUR& c, int i) {
  if (i < 0 || i >= c.Count() || !c.GetNode(i)->IsOffCurve()) return i;
  while (i + 1 < c.Count() && c.GetNode(i + 1)->IsOffCurve()) ++i;
  return i;
}

// An index past the end is pulled back to the last node. The answer 0 is also the fallback when no
// such node is found, so a caller cannot tell that case from a real hit on node 0.
int PrevNonOffCurve(const CONTOUR& c, int i) {
  if (i >= c.Count()) i = c.Count() - 1;
  for (; i >= 0; --i) {
    if (!c.GetNode(i)->IsOffCurve()) return i;
  }
  return 0;
}

// Takes the sign of twice the enclosed area, with cubic control points counted as polygon corners
// in path order. With y upwards, (0,0), (0,10), (10,10), (10,0) sums to -200, which is clockwise.
// A zero area, a sub-contour of one node or a bad index or master answers 0.
int IsSubpathClockwise(const CONTOUR& c, int node, int master) {
  if (node < 0 || node >= c.Count() || master < 0 || master >= c.Masters()) return 0;
  const int first = c.SubpathStart(node);
  const int last = c.SubpathEnd(node);
  if (first < 0 || last <= first) return 0;
  const int masters = c.Masters();
  double sum = 0;
  const SPOINT start = *c.GetNode(first)->PointAt(masters, master, 0);
  SPOINT prev = start;
  const auto edge = [&](const SPOINT& p) {
    sum += static_cast<double>(prev.x) * p.y - static_cast<double>(prev.y) * p.x;
    prev = p;
  };
  for (int i = first + 1; i <= last; ++i) {
    const NODE* n = c.GetNode(i);
    if (n->IsCurve()) {
      edge(*n->PointAt(masters, master, 1));
      edge(*n->PointAt(masters, master, 2));
    }
    if (n->PointCount() > 0) edge(*n->PointAt(masters, master, 0));
  }
  // The edge back to the start completes the polygon; it adds nothing when the last point already
  // lies on the start.
  edge(start);
  return sum < 0 ? 1 : 0;
}

// The sub-contour that holds the highest point is taken as the outer one, and its direction is the
// answer. Control points count in the search, and the strict comparison keeps the first node found
// among equal heights.
int IsOuterReversed(const CONTOUR& c, int master) {
  if (c.Count() == 0 || master < 0 || master >= c.Masters()) return 0;
  const int masters = c.Masters();
  int best = -1;
  int top = 0;
  for (int i = 0; i < c.Count(); ++i) {
    const NODE* n = c.GetNode(i);
    for (int k = 0; k < n->PointCount(); ++k) {
      const int y = n->PointAt(masters, master, k)->y;
      if (best < 0 || y > top) {
        best = i;
        top = y;
      }
    }
  }
  return best < 0 ? 0 : IsSubpathClockwise(c, best, master);
}

// The flag on the move node marks an open sub-contour. One that is already closed answers 0 and
// none of its points move.
int CloseSubpath(CONTOUR* c, int node) {
  if (node < 0 || node >= c->Count()) return 0;
  const int first = c->SubpathStart(node);
  const int last = c->SubpathEnd(node);
  if (first < 0) return 0;
  NODE* move = c->GetNode(first);
  if ((move->header & kNodeFlag) == 0) return 0;
  move->header = static_cast<uint16_t>(move->header & ~kNodeFlag);
  // Ends are joined only when both the first and the last segment are curves. Each master is
  // measured by itself, so one may snap to the start while another keeps its gap; the control
  // points stay where they are.
  if (last > first && c->GetNode(last)->IsCurve() && first + 1 <= last && c->GetNode(first + 1)->IsCurve()) {
    const int masters = c->Masters();
    const double limit = EnginePrefs().closeDistance;
    for (int m = 0; m < masters; ++m) {
      const SPOINT s = *c->GetNode(first)->PointAt(masters, m, 0);
      SPOINT* e = c->GetNode(last)->PointAt(masters, m, 0);
      if (std::hypot(static_cast<double>(e->x) - s.x, static_cast<double>(e->y) - s.y) <= limit) *e = s;
    }
  }
  return 1;
}

// Positions are compared relative to node 0 of each contour, master by master, so a shifted copy
// still matches, even if the shift differs between masters. Node types must agree, but header
// flags are not looked at. An empty contour matches nothing, not even another empty one.
int SameShapeAs(const CONTOUR& c, const CONTOUR* other) {
  if (other == nullptr || c.Count() == 0 || other->Count() == 0 || c.Count() != other->Count() ||
      c.Masters() != other->Masters()) {
    return 0;
  }
  const int masters = c.Masters();
  for (int m = 0; m < masters; ++m) {
    const SPOINT ra = *c.GetNode(0)->PointAt(masters, m, 0);
    const SPOINT rb = *other->GetNode(0)->PointAt(masters, m, 0);
    for (int i = 0; i < c.Count(); ++i) {
      const NODE* a = c.GetNode(i);
      const NODE* b = other->GetNode(i);
      if (a->Type() != b->Type()) return 0;
      for (int k = 0; k < a->PointCount(); ++k) {
        const SPOINT pa = *a->PointAt(masters, m, k);
        const SPOINT pb = *b->PointAt(masters, m, k);
        const int64_t dx = (static_cast<int64_t>(pa.x) - ra.x) - (static_cast<int64_t>(pb.x) - rb.x);
        const int64_t dy = (static_cast<int64_t>(pa.y) - ra.y) - (static_cast<int64_t>(pb.y) - rb.y);
        // A difference of one unit along one axis passes (1), one unit along both does not (2).
        // The 64-bit differences keep the squares from overflowing.
        if (dx * dx + dy * dy > 1) return 0;
      }
    }
  }
  return 1;
}

namespace {

constexpr int kMaxSplits = 60;

// Splits the cubic at its halfway point until that point lies within tolerance of the chord's
// middle, then reports the end of the piece only; the start of the whole curve is never reported.
// The split budget is shared by the recursion and the left half goes first, so once it is spent
// the remaining pieces are each taken as one step. A tolerance of 0 gives 61 points, since each of
// the 60 splits adds one piece.
int WalkPiece(const DPOINT p[4], CurveWalkFn callback, double tolerance, void* value, int* splits) {
  const DPOINT mid((p[0].x + 3 * p[1].x + 3 * p[2].x + p[3].x) / 8, (p[0].y + 3 * p[1].y + 3 * p[2].y + p[3].y) / 8);
  const double cx = (p[0].x + p[3].x) / 2;
  const double cy = (p[0].y + p[3].y) / 2;
  if (std::hypot(mid.x - cx, mid.y - cy) < tolerance || *splits >= kMaxSplits) {
    return callback(p[3].x, p[3].y, value);
  }
  ++*splits;
  const DPOINT a((p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2);
  const DPOINT b((p[1].x + p[2].x) / 2, (p[1].y + p[2].y) / 2);
  const DPOINT c((p[2].x + p[3].x) / 2, (p[2].y + p[3].y) / 2);
  const DPOINT ab((a.x + b.x) / 2, (a.y + b.y) / 2);
  const DPOINT bc((b.x + c.x) / 2, (b.y + c.y) / 2);
  const DPOINT left[4] = {p[0], a, ab, mid};
  const DPOINT right[4] = {mid, bc, c, p[3]};
  // A nonzero answer from the callback stops the walk at once and is handed up to the caller of
  // WalkCurve.
  if (const int r = WalkPiece(left, callback, tolerance, value, splits)) return r;
  return WalkPiece(right, callback, tolerance, value, splits);
}

}  // namespace

int WalkCurve(const DPOINT p[4], CurveWalkFn callback, double tolerance, void* value) {
  int splits = 0;  // per walk: every walk may subdivide
  return WalkPiece(p, callback, tolerance, value, &splits);
}

IPOINT MovePoint(const IPOINT& p, const IPOINT& delta) { return IPOINT(p.x + delta.x, p.y + delta.y); }

// The centre is passed doubled here and in the functions below, so that it can lie on half units.
// With centre2.x 15 the centre is 7.5, and x 10 scaled by 3 becomes 7.5 + 2.5 * 3 = 15.
IPOINT ScalePoint(const IPOINT& p, double sx, double sy, const IPOINT& centre2) {
  if (centre2.x == 0 && centre2.y == 0) return IPOINT(RoundToInt(p.x * sx), RoundToInt(p.y * sy));
  const double cx = centre2.x / 2.0;
  const double cy = centre2.y / 2.0;
  return IPOINT(RoundToInt(cx + (p.x - cx) * sx), RoundToInt(cy + (p.y - cy) * sy));
}

// s and c act as the sine and cosine of the angle: s 1 and c 0 take (10, 0) to (0, 10) about the
// origin. They are used as given, so a pair whose squares do not sum to 1 also scales the point.
IPOINT RotatePoint(const IPOINT& p, double s, double c, const IPOINT& centre2) {
  const double cx = centre2.x / 2.0;
  const double cy = centre2.y / 2.0;
  const double dx = p.x - cx;
  const double dy = p.y - cy;
  return IPOINT(RoundToInt(c * dx + cx - s * dy), RoundToInt(c * dy + cy + s * dx));
}

// Both axes are computed from the original point, so the x slant does not feed into the y slant.
// The fraction is cut, not rounded: 10.75 becomes 10.
IPOINT SlantPoint(const IPOINT& p, double kx, double ky, const IPOINT& centre2) {
  const double cx = centre2.x / 2.0;
  const double cy = centre2.y / 2.0;
  return IPOINT(TruncToInt(p.x + (p.y - cy) * kx), TruncToInt(p.y + (p.x - cx) * ky));
}

// (dx, dy) is the direction of the mirror line and must have length 1, because a is the signed
// distance from the line only then. Direction (1, 0) through the origin gives the normal (0, -1)
// and a = -4 for (3, 4), so the result is (3, -4).
IPOINT MirrorPoint(const IPOINT& p, double dx, double dy, const IPOINT& centre2) {
  const double nx = dy;
  const double ny = -dx;
  const double a = (p.x - centre2.x / 2.0) * nx + (p.y - centre2.y / 2.0) * ny;
  return IPOINT(p.x - RoundToInt(nx * 2 * a), p.y - RoundToInt(ny * 2 * a));
}

namespace {

// One axis of InterpolatePoint: v between the references' old values a, b
// (moved to a2, b2); equal references take the ratio of the other axis.
int32_t InterpolateAxis(int32_t v, int32_t a, int32_t b, int32_t a2, int32_t b2, int32_t u, int32_t ua,
                        int32_t ub) {
  const int32_t lo = a < b ? a : b;
  const int32_t hi = a < b ? b : a;
  // With references 100 and 200 moved to 110 and 230, 150 lies halfway and becomes 170, while 250
  // lies outside and takes the second shift to 280. Values on a reference count as inside and land
  // exactly on its new place.
  if (v >= lo && v <= hi) {
    double t = 0;
    if (a != b) {
      t = static_cast<double>(v - a) / (static_cast<double>(b) - a);
    } else if (ua != ub) {
      t = static_cast<double>(u - ua) / (static_cast<double>(ub) - ua);
      // The other axis may lie outside its own references, so the ratio is clamped to keep the
      // result between a2 and b2. If the references coincide on both axes, t stays 0 and a2 is
      // used.
      t = t < 0 ? 0 : (t > 1 ? 1 : t);
    }
    return RoundToInt(a2 + (static_cast<double>(b2) - a2) * t);
  }
  // Outside: the shift of the reference on the point's side.
  const bool beyondSecond = (b >= a) ? v > b : v < b;
  return beyondSecond ? v + (b2 - b) : v + (a2 - a);
}

}  // namespace

IPOINT InterpolatePoint(const IPOINT& r1, const IPOINT& r2, const IPOINT& r1a, const IPOINT& r2a, const IPOINT& p) {
  // Each axis gets the old coordinates of the other one, so the order of the two calls does not
  // matter.
  const int32_t x = InterpolateAxis(p.x, r1.x, r2.x, r1a.x, r2a.x, p.y, r1.y, r2.y);
  const int32_t y = InterpolateAxis(p.y, r1.y, r2.y, r1a.y, r2a.y, p.x, r1.x, r2.x);
  return IPOINT(x, y);
}

namespace {

// The points of node i for the options' master, the blend (master -1 with
// a vector) or master 0.
void SegmentNodePoints(const CONTOUR& c, const GLYPHOPTIONS* options, int i, IPOINT out[3]) {
  SPOINT pts[16];
  int m = options != nullptr ? options->master : 0;
  const BLENDVECTOR* blend = options != nullptr ? options->blend : nullptr;
  if (m >= c.Masters() || (m < 0 && blend == nullptr)) m = 0;
  const NODE* n = c.GetNode(i);
  n->GetPoints(c.Masters(), m, pts, m < 0 ? blend : nullptr);
  // Places beyond the node's own points repeat its first point, so the caller can read all three
  // for any node type.
  for (int k = 0; k < 3; ++k) out[k] = k < n->PointCount() ? IPOINT(pts[k].x, pts[k].y) : IPOINT(pts[0].x, pts[0].y);
}

IPOINT Middle(const IPOINT& a, const IPOINT& b) {
  return IPOINT::RoundedFrom(DPOINT((a.x + static_cast<double>(b.x)) / 2.0, (a.y + static_cast<double>(b.y)) / 2.0));
}

}  // namespace

// The segment is the one that ends at the node, running from the node before it. A bad node index
// answers 0 with out untouched; the normal is zeroed first and stays zero wherever a stored point
// is returned directly.
int PointOnSegment(const CONTOUR& c, const GLYPHOPTIONS* options, int node, int which, double t, IPOINT* out,
                   DPOINT* normal) {
  if (normal != nullptr) *normal = DPOINT(0.0, 0.0);
  if (node < 0 || node >= c.Count()) return 0;
  IPOINT here[3];
  SegmentNodePoints(c, options, node, here);
  const NODE* n = c.GetNode(node);
  const int point = which >= 0 && which < n->PointCount() ? which : 0;
  if (node == 0) {
    *out = here[point];
    return 1;
  }
  const int first = c.SubpathStart(node);
  const int last = c.SubpathEnd(node);
  // A move node has no segment of its own, so it stands for the closing line from the last node of
  // its sub-contour.
  const int prevIndex = n->IsMove() ? last : node - 1;
  IPOINT prev[3];
  SegmentNodePoints(c, options, prevIndex, prev);
  // A which of 3 asks for the straight chord to the node, whatever its type.
  if (which == 3) {
    const VECTOR v(prev[0], here[0]);
    *out = v.IPointAt(t);
    if (normal != nullptr) *normal = v.UnitNormal();
    return 1;
  }
  if (t == 1.0 && !n->IsOffCurve()) {
    *out = here[point];
    return 1;
  }
  if (n->IsLine() || n->IsMove()) {
    const VECTOR v(prev[0], here[0]);
    *out = v.IPointAt(t);
    if (normal != nullptr) *normal = v.UnitNormal();
  } else if (n->IsCurve()) {
    // A cubic node keeps its end point at index 0 and its controls at 1 and 2, hence the order
    // here.
    const CURVE cv(prev[0], here[1], here[2], here[0]);
    *out = cv.IPointAt(t);
    if (normal != nullptr) *normal = cv.UnitNormal(t);
  } else if (n->IsOffCurve()) {
    // The quadratic around this off-curve point; a neighbouring off-curve
    // point implies the on-curve point midway.
    const int nextIndex = node < last ? node + 1 : first;
    IPOINT next[3];
    SegmentNodePoints(c, options, nextIndex, next);
    const IPOINT start = c.GetNode(prevIndex)->IsOffCurve() ? Middle(prev[0], here[0]) : prev[0];
    const IPOINT end = c.GetNode(nextIndex)->IsOffCurve() ? Middle(here[0], next[0]) : next[0];
    const SHORTSPLINE q(start, here[0], end);
    *out = q.IPointAt(t);
    if (normal != nullptr) *normal = q.UnitNormal(t);
  } else {
    *out = here[point];
  }
  return 1;
}

// Every record starts where the one before it in the sub-contour ended, which is carried per
// master in `at`. Move nodes give no record themselves; their flag is copied into each record as
// `open`.
void ToNodeRecords(const CONTOUR& c, DYNARRAY<NODERECORD>* list, int32_t key) {
  const int masters = c.Masters() < 16 ? c.Masters() : 16;
  const auto point = [&c](int node, int m, int k) { return *c.GetNode(node)->PointAt(c.Masters(), m, k); };
  const auto middle = [](const SPOINT& a, const SPOINT& b) {
    return SPOINT(static_cast<int16_t>(RoundToInt((a.x + b.x) / 2.0)), static_cast<int16_t>(RoundToInt((a.y + b.y) / 2.0)));
  };
  int i = 0;
  while (i < c.Count()) {
    // One sub-contour: its move node (or the first node), then its segments.
    const int first = i;
    const int last = c.SubpathEnd(first);
    if (last < first) break;
    const NODE* head = c.GetNode(first);
    const int32_t open = head->IsMove() ? (head->header & kNodeFlag) : 0;
    SPOINT at[16];
    for (int m = 0; m < masters; ++m) at[m] = point(first, m, 0);
    const auto append = [&](int16_t kind, int node, const SPOINT* c1, const SPOINT* c2, const SPOINT* end) {
      NODERECORD r;
      r.kind = kind;
      r.key = key;
      r.selected = c.GetNode(node)->header & kNodeSelected;
      r.open = open;
      for (int m = 0; m < masters; ++m) {
        r.start[m] = at[m];
        r.control1[m] = c1[m];
        r.control2[m] = c2[m];
        r.end[m] = end[m];
        // Must follow the copy into r.start, since this sets the start of the next record.
        at[m] = end[m];
      }
      list->Append(&r);
    };
    SPOINT c1[16], c2[16], end[16];
    int k = first + 1;
    while (k <= last) {
      const NODE* n = c.GetNode(k);
      if (n->IsCurve()) {
        for (int m = 0; m < masters; ++m) c1[m] = point(k, m, 1), c2[m] = point(k, m, 2), end[m] = point(k, m, 0);
        append(35, k, c1, c2, end);
        ++k;
      } else if (n->IsOffCurve()) {
        // Neighbouring off-curve nodes meet at their middle: off-curve (0,100) and (100,100) end
        // the first quadratic at (50,100), where the second starts. The last node of a sub-contour
        // looks on to its first. Before any other kind of node the quadratic ends on its own
        // control point.
        const int next = k < last ? k + 1 : first;
        const NODE* after = c.GetNode(next);
        for (int m = 0; m < masters; ++m) {
          c1[m] = c2[m] = point(k, m, 0);
          if (after->IsOffCurve()) {
            end[m] = middle(c1[m], point(next, m, 0));
          } else if (after->IsLine() || next == first) {
            end[m] = point(next, m, 0);
          } else {
            end[m] = c1[m];
          }
        }
        append(65, k, c1, c2, end);
        // A line node after an off-curve node only supplies the end of the quadratic, so it is
        // stepped over; otherwise it would be added again as a line of its own.
        k += (next != first && after->IsLine()) ? 2 : 1;
      } else if (n->PointCount() > 0) {
        for (int m = 0; m < masters; ++m) c1[m] = at[m], c2[m] = end[m] = point(k, m, 0);
        append(1, k, c1, c2, end);
        ++k;
      } else {
        ++k;
      }
    }
    // A gap in a single master is enough to need the closing line, as a record covers all masters
    // at once. A lone move node counts as closed and gives no record.
    bool closed = true;
    for (int m = 0; m < masters; ++m) closed = closed && at[m] == point(first, m, 0);
    if (!open && !closed) {
      for (int m = 0; m < masters; ++m) c1[m] = at[m], c2[m] = end[m] = point(first, m, 0);
      append(1, first, c1, c2, end);
    }
    i = last + 1;
  }
}

}  // namespace eng
