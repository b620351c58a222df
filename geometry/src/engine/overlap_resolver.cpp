// The overlap resolver: cuts the path's closed contours at their crossings,
// keeps the edges with fill on exactly one side under the fill rule, traces
// the boundary loops, and nests them into filled contours and holes.
#include <cmath>
#include <vector>

#include "engine_state.h"
#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/overlap.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/runtime/failure.h"
#include "overlap_internal.h"
#include "overlap_state.h"
#include "winding_table.h"

namespace kip {

using geom_internal::ThisOverlapState;
using geom_internal::WindingTable;

// Turns a winding number into filled or not. Even-odd compares with zero rather than one because
// the remainder of a negative odd winding is -1: -3 % 2 gives -1 and still counts as filled. An
// unknown rule fills nothing.
bool GeomFillRule(int32_t w, int rule) {
  switch (rule) {
    case GEOM_FILL_NONZERO: return w != 0;
    case GEOM_FILL_EVENODD: return (w % 2) != 0;
    case GEOM_FILL_ABOVE_ONE: return w > 1;
    case GEOM_FILL_POSITIVE: return w > 0;
    case GEOM_FILL_EXACTLY_ONE: return w == 1;
    default: return false;
  }
}

bool OverlapEdgesCoincide(const OverlapEdge* e1, const OverlapEdge* e2) {
  if (!e1 || !e2) return false;
  // Copies, because GeomCubicDegenerateLine may rewrite its argument and the edges in the graph
  // must keep their curves.
  GeomCubic a = e1->curve, b = e2->curve;
  GeomCubicDegenerateLine(a);
  GeomCubicDegenerateLine(b);
  return GeomCubicsCoincide(a, b);
}

// Takes the contour out of the list without freeing it; the caller owns it afterwards. Its next
// pointer is cleared, so a loop over the list has to read next before calling this. A contour that
// is not in the path changes nothing.
void GeomPathUnlinkContour(GeomPath* path, GeomContour* contour) {
  for (GeomContour** link = &path->contours; *link; link = &(*link)->next) {
    if (*link == contour) {
      *link = contour->next;
      contour->next = nullptr;
      --path->contourCount;
      return;
    }
  }
}

void GeomPathDropOpenContours(GeomPath* path) {
  GeomCheckPath(path);
  for (GeomContour* c = path->contours; c;) {
    GeomContour* next = c->next;
    // The ends must match exactly, with no tolerance. A contour holding just its starting point
    // would pass that comparison, since first and last are then the same segment, so the segment
    // count is tested too.
    if (!c->first || c->last->end != c->first->end || c->segmentCount < 2) {
      GeomPathUnlinkContour(path, c);
      GeomFreeContour(c);
    }
    c = next;
  }
}

// Reverses contours of direction 0 and frees those of direction 1. This has to happen before the
// containment tree is built: ProbeSegment looks for the interior on the right-hand side, and holes
// are turned round again later, in OverlapResolveNesting.
void GeomPathOrientContours(GeomPath* path) {
  GeomCheckPath(path);
  for (GeomContour* c = path->contours; c;) {
    GeomContour* next = c->next;
    const int dir = GeomContourDirection(c);
    if (dir == 0) {
      GeomContourReverse(c);
    } else if (dir == 1) {
      GeomPathUnlinkContour(path, c);
      GeomFreeContour(c);
    }
    c = next;
  }
}

void GeomPathSortByGroup(GeomPath* path) {
  GeomCheckPath(path);
  // A stable insertion sort of the list by group (same result as the
  // neighbour-swapping sort, in linear time on sorted input).
  GeomContour* sorted = nullptr;
  GeomContour* tail = nullptr;
  for (GeomContour* c = path->contours; c;) {
    GeomContour* next = c->next;
    c->next = nullptr;
    if (!sorted || tail->group <= c->group) {
      if (tail) tail->next = c; else sorted = c;
      tail = c;
    } else {
      // The tail's group is larger than c's here, so the walk stops at the tail or before it and
      // the tail stays last. With groups 1, 2, 1 the third contour passes the first, stops at the
      // 2 and gives 1, 1, 2; passing equal groups keeps the sort stable.
      GeomContour** link = &sorted;
      while (*link && (*link)->group <= c->group) link = &(*link)->next;
      c->next = *link;
      *link = c;
    }
    c = next;
  }
  path->contours = sorted;
}

// Answers a new path owned by the caller, or null when neither operand has a contour. Either
// operand may be null; a non-null one is checked before its contours are read.
GeomPath* GeomPathConcat(GeomPath* a, GeomPath* b) {
  const bool hasA = a && (GeomCheckPath(a), a->contours);
  const bool hasB = b && (GeomCheckPath(b), b->contours);
  if (!hasA && !hasB) return nullptr;
  GeomPath* out = NewGeomPath();
  // Appended oldest first so that the copy keeps the operands' order.
  for (GeomPath* p : {a, b}) {
    if (!p) continue;
    for (int32_t i = 0; i < p->contourCount; ++i) {
      if (GeomContour* c = GeomPathContourAt(p, i)) GeomPathAppendContour(out, c);
    }
  }
  return out;
}

namespace geom_internal {

namespace {

// The winding of the split path just inside `contour` at the middle of
// segment `s`, confirmed at two distances; `w` answers the first probe.
bool ProbeSegment(const GeomContour* contour, const WindingTable& split, GeomPoint start,
                  const GeomSegment* s, int32_t& w, bool& probed) {
  const GeomCubic c = GeomSegmentCubic(start, *s);
  GeomPoint left, right;
  probed = false;
  if (!GeomCubicSidePoints(c, left, right, 0.5, 2 * GEOM_EPS)) return false;
  // The probe counts only if the contour itself winds once around it. In a narrow or self-touching
  // spot the side point can land outside the contour, and the split path's winding there would say
  // nothing about the interior.
  if (GeomContourWindingAt(contour, right.x, right.y) != 1) return false;
  // Set before the second probe, so that the caller can still fall back on w when the larger
  // distance does not confirm it.
  probed = true;
  w = split.WindingAt(right.x, right.y);
  if (!GeomCubicSidePoints(c, left, right, 0.5, 10 * GEOM_EPS)) return false;
  if (GeomContourWindingAt(contour, right.x, right.y) != 1) return false;
  return split.WindingAt(right.x, right.y) == w;
}

}  // namespace

// Answers the winding at the first segment whose two probes agree. Failing that, it answers the
// last unconfirmed first probe, and 0 when no segment could be probed at all.
int32_t ContourInteriorWinding(const GeomContour* contour, const WindingTable* split) {
  if (!contour->first || !split) return 0;
  int32_t last = 0;
  // The first segment supplies just the starting point; the curves begin with the one after it.
  GeomPoint start = contour->first->end;
  for (const GeomSegment* s = contour->first->next; s; s = s->next) {
    int32_t w = 0;
    bool probed = false;
    if (ProbeSegment(contour, *split, start, s, w, probed)) return w;
    if (probed) last = w;
    start = s->end;
  }
  return last;
}

}  // namespace geom_internal

namespace {

// True when confirmed probes find both filled and empty places along the inside of one contour.
// Unlike ContourInteriorWinding it ignores unconfirmed probes, and it stops as soon as both kinds
// have been seen.
bool ContourHasMixedInterior(const GeomContour* contour, const WindingTable* split, int rule) {
  if (!contour->first || !split) return false;
  bool filled = false, empty = false;
  GeomPoint start = contour->first->end;
  for (const GeomSegment* s = contour->first->next; s && !(filled && empty); s = s->next) {
    int32_t w = 0;
    bool probed = false;
    if (geom_internal::ProbeSegment(contour, *split, start, s, w, probed)) {
      (GeomFillRule(w, rule) ? filled : empty) = true;
    }
    start = s->end;
  }
  return filled && empty;
}

// Discards edges that do not separate filled from empty, then duplicates of the edges that remain.
// For example, an edge with windings 2 and 1 on its sides goes under GEOM_FILL_NONZERO, where both
// are filled, but stays under GEOM_FILL_ABOVE_ONE, where only the 2 is.
void OverlapClassifyEdges(OverlapGraph* g, int rule, const WindingTable& split) {
  OverlapRing* r = g->first;
  do {
    GeomCheckInterrupt();
    OverlapEdge* e = r->first;
    do {
      if (!(e->flags & EDGE_DISCARDED)) {
        GeomPoint left, right;
        if (GeomCubicSidePoints(e->curve, left, right, 0.5, GEOM_EPS / 2)) {
          bool l = GeomFillRule(split.WindingAt(left.x, left.y), rule);
          bool rt = GeomFillRule(split.WindingAt(right.x, right.y), rule);
          // Equal fill close to the edge may be a rounding effect, so the edge is discarded only
          // if the wider probe agrees. An edge whose side points cannot be computed is kept.
          if (l == rt && GeomCubicSidePoints(e->curve, left, right, 0.5, 10 * GEOM_EPS)) {
            l = GeomFillRule(split.WindingAt(left.x, left.y), rule);
            rt = GeomFillRule(split.WindingAt(right.x, right.y), rule);
            if (l == rt) e->flags |= EDGE_DISCARDED;
          }
        }
      }
      if (!(e->flags & EDGE_DISCARDED)) {
        // Coinciding edges would trace the same boundary twice, so e survives and the others go.
        // The circle links edges by their end point: d ends at e's end, and d->next starts there,
        // which finds copies running the opposite way.
        for (OverlapEdge* d = e->vertexNext; d != e; d = d->vertexNext) {
          if (!(d->flags & EDGE_DISCARDED) && OverlapEdgesCoincide(e, d)) d->flags |= EDGE_DISCARDED;
          if (d->next != e && !(d->next->flags & EDGE_DISCARDED) && OverlapEdgesCoincide(e, d->next)) {
            d->next->flags |= EDGE_DISCARDED;
          }
        }
      }
      e = e->next;
    } while (e != r->first);
    r = r->next;
  } while (r != g->first);
}

GeomCubic Reversed(const GeomCubic& c) { return {c.p3, c.p2, c.p1, c.p0}; }

}  // namespace

namespace geom_internal {

// The edge to walk after e at the vertex ahead, and its direction; null
// when the walk has to end.
OverlapEdge* OverlapNextEdge(int pass, bool& forward, OverlapEdge* e) {
  OverlapEdge* natural = forward ? e->next : e->prev;
  if (e->flags & EDGE_DISCARDED) return natural;
  const GeomPoint vertex = forward ? e->curve.p3 : e->curve.p0;
  // Vertex circles tie edges by where they end, so when walking backward the circle at e's start
  // is reached through e->prev.
  OverlapEdge* atVertex = forward ? e : e->prev;
  constexpr int kMax = 64;
  OverlapEdge* cand[kMax];
  // The candidates' curves towards the vertex: a buffer of the thread's
  // (an array here would be zeroed on every step of every walk).
  thread_local GeomCubic curves[kMax];
  int count = 0;
  auto add = [&](OverlapEdge* c) {
    if (count >= kMax || c == e || (c->flags & EDGE_DISCARDED)) return;
    for (int i = 0; i < count; ++i) {
      if (cand[i] == c) return;
    }
    cand[count] = c;
    // Candidates are all turned to run towards the vertex, like the incoming curve below. The
    // exact comparison relies on the splitting pass having given joined edges identical end
    // points.
    curves[count] = c->curve.p3 == vertex ? c->curve : Reversed(c->curve);
    ++count;
  };
  add(natural);
  for (OverlapEdge* q = atVertex->vertexNext; q != atVertex; q = q->vertexNext) {
    add(q);
    // One circle member offers two ways out: back along q, which ends here, or along q->next,
    // which starts here. The natural successor was added first, which covers the member the loop
    // skips.
    add(q->next);
  }
  // The natural successor was refused as discarded or as e itself. TraceFrom ends its walk on a
  // discarded edge.
  if (count == 0) return natural;
  if (count == 1 && cand[0] == natural) return natural;
  const GeomCubic incoming = forward ? e->curve : Reversed(e->curve);
  const int16_t i = GeomChooseTurn(count, incoming, curves, pass == 1);
  // No winner: the walk ends here and its open contour is dropped.
  if (i < 0 || i >= count) return nullptr;
  // An edge that starts at the vertex is walked from p0 to p3; otherwise it is walked backward.
  forward = cand[i]->curve.p0 == vertex;
  return cand[i];
}

namespace {

// Writes no starting point, because the walk already stands there. Going backward swaps the
// control points and ends at p0.
void AppendEdge(GeomPath* out, const OverlapEdge* e, bool forward) {
  const GeomCubic& c = e->curve;
  if (forward) {
    GeomPathCurveTo(out, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
  } else {
    GeomPathCurveTo(out, c.p2.x, c.p2.y, c.p1.x, c.p1.y, c.p0.x, c.p0.y);
  }
}

void TraceFrom(GeomPath* out, OverlapEdge* e, int pass) {
  const uint32_t own = pass == 1 ? EDGE_FIRST_SIDE_TRACED : EDGE_SECOND_SIDE_TRACED;
  const uint32_t other = pass == 1 ? EDGE_SECOND_SIDE_TRACED : EDGE_FIRST_SIDE_TRACED;
  e->flags |= own;
  GeomPathMoveTo(out, e->curve.p0.x, e->curve.p0.y);
  AppendEdge(out, e, true);
  bool forward = true;
  OverlapEdge* next = OverlapNextEdge(pass, forward, e);
  const int32_t limit = OverlapEdgeCount();
  int32_t steps = 1;
  // The start is recognised by coincidence rather than identity, so arriving at a duplicate of it
  // also ends the walk. A walk that stops elsewhere leaves an open contour, which
  // GeomPathDropOpenContours removes.
  while (next && !OverlapEdgesCoincide(next, e) && !(next->flags & EDGE_DISCARDED)) {
    AppendEdge(out, next, forward);
    // Walking an edge backward puts its other side on the same hand, so the other flag is set.
    next->flags |= forward ? own : other;
    // Guards against a walk that circles without meeting its start. With 8 edges in the graph the
    // eighth step passes and a ninth raises the error.
    if (++steps > limit) RaiseOSError(GEOM_ERR_TRACE);
    next = OverlapNextEdge(pass, forward, next);
  }
}

}  // namespace

GeomPath* OverlapTraceContours(OverlapGraph* g) {
  GeomPath* out = NewGeomPath();
  try {
  OverlapRing* r = g->first;
  do {
    GeomCheckInterrupt();
    OverlapEdge* e = r->first;
    do {
      // The flags left by earlier walks keep a loop from being traced again from its other edges.
      if (!(e->flags & (EDGE_FIRST_SIDE_TRACED | EDGE_DISCARDED))) TraceFrom(out, e, 1);
      if (!(e->flags & (EDGE_SECOND_SIDE_TRACED | EDGE_DISCARDED))) TraceFrom(out, e, 0);
      e = e->next;
    } while (e != r->first);
    r = r->next;
  } while (r != g->first);
  } catch (...) {
    FreeGeomPath(out);
    throw;
  }
  return out;
}

}  // namespace geom_internal

namespace {

// Signed area of a loop of cubics (flattened), positive counter-clockwise.
double LoopArea(const std::vector<GeomCubic>& loop, size_t from, size_t to) {
  // Sums cross products over 16 chords per cubic. No closing chord is added, so the range must
  // already be a closed loop. A unit square run counter-clockwise sums to 2 and gives 1.
  double sum = 0;
  for (size_t i = from; i < to; ++i) {
    const GeomCubic& c = loop[i];
    GeomPoint prev = c.p0;
    for (int k = 1; k <= 16; ++k) {
      const double t = k / 16.0, u = 1 - t;
      const GeomPoint p{u * u * u * c.p0.x + 3 * u * u * t * c.p1.x + 3 * u * t * t * c.p2.x + t * t * t * c.p3.x,
                        u * u * u * c.p0.y + 3 * u * u * t * c.p1.y + 3 * u * t * t * c.p2.y + t * t * t * c.p3.y};
      sum += prev.x * p.y - p.x * prev.y;
      prev = p;
    }
  }
  return sum / 2;
}

// Cuts loops off `loop` where it passes a vertex twice and both parts turn
// the same way (lobes side by side, as a figure-eight or squares touching
// at a corner); a part turning the other way (a hole pinched onto its
// outline) stays joined.
void SplitLoop(std::vector<GeomCubic> loop, std::vector<std::vector<GeomCubic>>& out, int depth) {
  for (size_t i = 0; depth < 64 && i + 1 < loop.size(); ++i) {
    for (size_t j = i + 1; j < loop.size(); ++j) {
      if (!(loop[j].p3 == loop[i].p3)) continue;
      // Segments i+1..j form a loop from vertex loop[i].p3 back to it.
      std::vector<GeomCubic> inner(loop.begin() + static_cast<long>(i + 1),
                                   loop.begin() + static_cast<long>(j + 1));
      // The rest joins up because segment i ends where segment j+1 starts. With 8 segments, i = 1
      // and j = 5, inner takes 2 to 5 and rest takes 0, 1, 6 and 7.
      std::vector<GeomCubic> rest(loop.begin(), loop.begin() + static_cast<long>(i + 1));
      rest.insert(rest.end(), loop.begin() + static_cast<long>(j + 1), loop.end());
      const double a = LoopArea(inner, 0, inner.size()), b = LoopArea(rest, 0, rest.size());
      // Parts with almost no area have no reliable direction, so they are not cut off; the search
      // goes on with the next pair.
      if (std::fabs(a) < GEOM_EPS || std::fabs(b) < GEOM_EPS || (a > 0) != (b > 0)) continue;
      SplitLoop(std::move(inner), out, depth + 1);
      SplitLoop(std::move(rest), out, depth + 1);
      return;
    }
  }
  out.push_back(std::move(loop));
}

void GeomPathSplitPinchedContours(GeomPath* path) {
  for (GeomContour* c = path->contours; c;) {
    GeomContour* next = c->next;
    std::vector<GeomCubic> loop;
    // Reads the first segment unchecked, so empty contours must have been dropped beforehand.
    GeomPoint start = c->first->end;
    for (const GeomSegment* s = c->first->next; s; s = s->next) {
      loop.push_back(GeomSegmentCubic(start, *s));
      start = s->end;
    }
    std::vector<std::vector<GeomCubic>> parts;
    SplitLoop(loop, parts, 0);
    // A single part means nothing was cut, and the contour keeps its own segments.
    if (parts.size() > 1) {
      for (const auto& part : parts) {
        GeomPathMoveTo(path, part[0].p0.x, part[0].p0.y);
        for (const GeomCubic& k : part) {
          GeomPathCurveTo(path, k.p1.x, k.p1.y, k.p2.x, k.p2.y, k.p3.x, k.p3.y);
        }
      }
      GeomPathUnlinkContour(path, c);
      GeomFreeContour(c);
    }
    c = next;
  }
}

// Keeps a contour only where the fill changes from its parent's. Under GEOM_FILL_NONZERO, nested
// windings 1, 2, 0 keep the first as group 1, remove the second, whose children then see the first
// as parent, and keep the third as a hole in group 1.
void OverlapResolveNesting(GeomPath* result, ContainmentNode* first, int rule, int touchMode,
                           const WindingTable* split) {
  struct Item {
    ContainmentNode* node;
    bool parentFilled;
    int32_t parentGroup;
  };
  // Depth first in sibling order, as a recursion would walk it (the group
  // numbers follow this order), with an explicit stack.
  std::vector<Item> stack;
  if (first) stack.push_back({first, false, 0});
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    ContainmentNode* n = it.node;
    // Pushed before the child, so the stack yields the whole subtree of this node first.
    if (n->nextSibling) stack.push_back({n->nextSibling, it.parentFilled, it.parentGroup});
    GeomCheckInterrupt();
    bool filled = GeomFillRule(n->winding, rule);
    // A touching contour with both filled and empty places inside has no single fill. Taking the
    // parent's makes the next test remove it.
    if (touchMode == 0 && n->touchesInner && filled != it.parentFilled &&
        ContourHasMixedInterior(n->contour, split, rule)) {
      filled = it.parentFilled;
    }
    if ((touchMode == 1 && n->touchesInner) || filled == it.parentFilled) {
      GeomPathUnlinkContour(result, n->contour);
      GeomFreeContour(n->contour);
      // The tree outlives the contour, so the node must not keep a pointer to it.
      n->contour = nullptr;
      if (n->firstChild) stack.push_back({n->firstChild, it.parentFilled, it.parentGroup});
      continue;
    }
    int32_t group;
    // A hole shares the group of the filled contour around it; a filled contour opens a new group,
    // even when it lies inside a hole.
    if (!filled) {
      GeomContourReverse(n->contour);
      group = it.parentGroup;
    } else {
      group = ++ThisOverlapState().groupCounter;
    }
    n->contour->group = group;
    if (n->firstChild) stack.push_back({n->firstChild, filled, group});
  }
}

// Every point of the path within the engine's range, else GEOM_ERR_RANGE.
void CheckCoordinateRange(const GeomPath* path) {
  const auto within = [](const GeomPoint& p) {
    // Written as "within" so that a NaN, which fails the comparison, is refused as well.
    return std::fabs(p.x) <= GEOM_MAX_COORDINATE && std::fabs(p.y) <= GEOM_MAX_COORDINATE;
  };
  for (const GeomContour* c = path->contours; c; c = c->next) {
    const GeomSegment* s = c->first;
    for (int32_t k = 0; k < c->segmentCount && s; ++k, s = s->next) {
      if (!within(s->c1) || !within(s->c2) || !within(s->end)) RaiseOSError(GEOM_ERR_RANGE);
    }
  }
}

}  // namespace

// Answers a new path for the caller to free, or null when the input has no closed contour. The
// graph and tree live in the thread's state, and building a graph frees the one before, so one
// resolution must finish before another starts on that thread.
GeomPath* GeomPathResolveOverlaps(GeomPath* path, int fillRule, int touchMode) {
  GeomCheckPath(path);
  CheckCoordinateRange(path);
  GeomPath* splitPath = nullptr;
  GeomPath* result = nullptr;
  try {
    OverlapGraph* g = OverlapGraphFromPath(path);
    if (!g) return nullptr;
    OverlapSplitAll(g);
    splitPath = OverlapGraphToPath(g);
    // The split path is not changed from here on: its winding queries read
    // a flat copy of its segments.
    const WindingTable splitTable(splitPath);
    const WindingTable* split = splitPath ? &splitTable : nullptr;
    if (splitPath) OverlapClassifyEdges(g, fillRule, splitTable);
    result = geom_internal::OverlapTraceContours(g);
    // The order matters: splitting needs closed, non-empty contours, and orienting must come after
    // it so that the separated parts get their direction too.
    GeomPathDropOpenContours(result);
    GeomPathSplitPinchedContours(result);
    GeomPathOrientContours(result);
    FreeOverlapGraph();
    ContainmentNode* root = geom_internal::BuildOverlapContainmentTree(result, split);
    // Restarted for each resolution, so the first filled contour gets group 1.
    ThisOverlapState().groupCounter = 0;
    OverlapResolveNesting(result, root->firstChild, fillRule, touchMode, split);
    FreeOverlapTree();
    // Lets Combine use this path as an operand without resolving it again.
    result->overlapsRemoved = 1;
    // Brings holes next to their outline, since they carry the same group number.
    GeomPathSortByGroup(result);
    GeomPathUpdateBounds(result);
    if (splitPath) FreeGeomPath(splitPath);
    return result;
  } catch (...) {
    // Nothing of a failed resolution stays behind.
    FreeOverlapGraph();
    FreeOverlapTree();
    if (GeomPathIsLive(splitPath)) FreeGeomPath(splitPath);
    if (GeomPathIsLive(result)) FreeGeomPath(result);
    throw;
  }
}

}  // namespace kip
