// The overlap graph: closed contours as rings of edges, cut at every
// crossing so that edges meet only at their end points, with the edges
// ending at one point tied in a vertex circle.
#include <algorithm>
#include <cmath>

#include "engine_state.h"
#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/overlap.h"
#include "kip/geometry/engine/primitives.h"
#include "overlap_state.h"

namespace kip {

using geom_internal::OverlapState;
using geom_internal::ThisOverlapState;

namespace geom_internal {

OverlapState& ThisOverlapState() {
  thread_local OverlapState state;
  return state;
}

void RegisterOverlapRelease() {
  GeomRegisterWorkRelease([] {
    FreeOverlapGraph();
    FreeDirectionTree();
    FreeOverlapTree();
  });
}

}  // namespace geom_internal

namespace {

OverlapEdge* NewOverlapEdge(const GeomCubic& curve) {
  OverlapEdge* e = geom_internal::Alloc<OverlapEdge>();
  e->curve = curve;
  GeomCubicHullBounds(curve, e->bounds);
  ++ThisOverlapState().edgeCount;
  return e;
}

void FreeOverlapEdge(OverlapEdge* e) {
  delete e;
  --ThisOverlapState().edgeCount;
}

OverlapRing* NewOverlapRing() {
  OverlapRing* r = geom_internal::Alloc<OverlapRing>();
  ++ThisOverlapState().ringCount;
  return r;
}

// Frees the ring's edges (a circle, or a chain ending in null while built)
// and the ring.
void FreeOverlapRing(OverlapRing* r) {
  if (OverlapEdge* first = r->first) {
    OverlapEdge* e = first;
    do {
      OverlapEdge* n = e->next;
      FreeOverlapEdge(e);
      e = n;
    } while (e && e != first);
  }
  delete r;
  --ThisOverlapState().ringCount;
}

void UpdateEdgeBounds(OverlapEdge* e) { GeomCubicHullBounds(e->curve, e->bounds); }

bool Near(GeomPoint a, GeomPoint b) {
  return std::fabs(a.x - b.x) < kOverlapSnap && std::fabs(a.y - b.y) < kOverlapSnap;
}

OverlapEdge* VertexPredecessor(OverlapEdge* e) {
  OverlapEdge* p = e;
  while (p->vertexNext != e) p = p->vertexNext;
  return p;
}

// Ties the vertex circles of x and y into one (nothing when they already are).
void JoinVertexRings(OverlapEdge* x, OverlapEdge* y) {
  if (!x || !y || OverlapSameVertexRing(x, y)) return;
  std::swap(x->vertexNext, y->vertexNext);
}

void RemoveFromVertexRing(OverlapEdge* e) {
  if (e->vertexNext == e) return;
  VertexPredecessor(e)->vertexNext = e->vertexNext;
  e->vertexNext = e;
}

// Moves the vertex where `e` ends, for every edge ending there and each one's
// successor, onto `to`; straight pieces stay straight.
void MoveVertex(OverlapEdge* e, GeomPoint to) {
  OverlapEdge* m = e;
  do {
    const GeomPoint from = m->curve.p3;
    const GeomPoint d{to.x - from.x, to.y - from.y};
    if (m->curve.p2 == from) {
      m->curve.p2 = to;
    } else {
      m->curve.p2 = {m->curve.p2.x + d.x, m->curve.p2.y + d.y};
    }
    if (m->curve.p1 == from) m->curve.p1 = to;
    m->curve.p3 = to;
    UpdateEdgeBounds(m);
    OverlapEdge* n = m->next;
    const GeomPoint start = n->curve.p0;
    if (n->curve.p1 == start) {
      n->curve.p1 = to;
    } else {
      n->curve.p1 = {n->curve.p1.x + to.x - start.x, n->curve.p1.y + to.y - start.y};
    }
    if (n->curve.p2 == start) n->curve.p2 = to;
    n->curve.p0 = to;
    UpdateEdgeBounds(n);
    m = m->vertexNext;
  } while (m != e);
}

bool Degenerate(const OverlapEdge* e) {
  return Near(e->curve.p1, e->curve.p0) && Near(e->curve.p2, e->curve.p0) &&
         Near(e->curve.p3, e->curve.p0);
}

// Takes the collapsed edge e out of its ring (e.prev then ends where e
// ended) and answers e.prev.  The ring's entry and the split walks' markers
// move to a surviving edge.
OverlapEdge* RemoveCollapsedEdge(OverlapRing* ring, OverlapEdge* e) {
  OverlapState& s = ThisOverlapState();
  OverlapEdge* prev = e->prev;
  OverlapEdge* next = e->next;
  OverlapEdge* partner = e->vertexNext != e ? e->vertexNext : nullptr;
  RemoveFromVertexRing(e);
  prev->next = next;
  next->prev = prev;
  // prev now has to end where e ended: move its vertex (and its circle).
  MoveVertex(prev, e->curve.p3);
  JoinVertexRings(prev, partner);
  if (ring->first == e) ring->first = next;
  if (s.outerStart == e) s.outerStart = next;
  if (s.innerStart == e) s.innerStart = prev;
  FreeOverlapEdge(e);
  return prev;
}

// Cuts e at a crossing: e keeps `first`, a new edge after it takes `second`
// and e's place in its vertex circle.
void CutEdge(OverlapEdge* e, const GeomCubic& first, const GeomCubic& second) {
  OverlapEdge* n = NewOverlapEdge(second);
  n->next = e->next;
  n->prev = e;
  e->next->prev = n;
  e->next = n;
  if (e->vertexNext != e) {
    OverlapEdge* pred = VertexPredecessor(e);
    n->vertexNext = e->vertexNext;
    pred->vertexNext = n;
    e->vertexNext = e;
  }
  e->curve = first;
  UpdateEdgeBounds(e);
}

// One step of the splitting pass; true when an edge was cut.  e2 may be
// replaced by its predecessor when snapping collapses it.
bool OverlapSplitEdgePair(OverlapRing* r2, OverlapEdge* e1, OverlapEdge*& e2) {
  if (e1->curve.p3 == e2->curve.p3) {
    JoinVertexRings(e1, e2);
  } else if (Near(e1->curve.p3, e2->curve.p3)) {
    MoveVertex(e2, e1->curve.p3);
    JoinVertexRings(e1, e2);
    if (e2 != e1 && e2->next->next != e2 && e2->next != e2 && Degenerate(e2)) {
      e2 = RemoveCollapsedEdge(r2, e2);
      return false;
    }
  }
  if (e1 == e2 || !GeomRectIntersect(&e1->bounds, &e2->bounds, nullptr)) return false;
  GeomCubic a = e1->curve, b = e2->curve, a1, a2, b1, b2;
  if (!GeomCubicIntersect(a, b, a1, a2, b1, b2)) return false;
  for (const GeomCubic* c : {&a1, &a2, &b1, &b2}) {
    for (GeomPoint p : {c->p0, c->p1, c->p2, c->p3}) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
  }
  const bool e1AtStart = a1.p3 == a1.p0, e1AtEnd = a2.p3 == a2.p0;
  const bool e2AtStart = b1.p3 == b1.p0, e2AtEnd = b2.p3 == b2.p0;
  const bool cut1 = !e1AtStart && !e1AtEnd, cut2 = !e2AtStart && !e2AtEnd;
  if (!cut1 && !cut2) return false;
  // The crossing point: an existing vertex when one edge is not cut there.
  GeomPoint x = a1.p3;
  if (!cut1) x = e1AtStart ? e1->curve.p0 : e1->curve.p3;
  else if (!cut2) x = e2AtStart ? e2->curve.p0 : e2->curve.p3;
  auto pin = [&](GeomCubic& f, GeomCubic& s) {
    const GeomPoint d{x.x - f.p3.x, x.y - f.p3.y};
    f.p2 = {f.p2.x + d.x, f.p2.y + d.y};
    f.p3 = x;
    s.p1 = {s.p1.x + x.x - s.p0.x, s.p1.y + x.y - s.p0.y};
    s.p0 = x;
  };
  OverlapEdge* j1 = e1AtStart ? e1->prev : e1;
  OverlapEdge* j2 = e2AtStart ? e2->prev : e2;
  if (cut1) {
    pin(a1, a2);
    CutEdge(e1, a1, a2);
  }
  if (cut2) {
    pin(b1, b2);
    CutEdge(e2, b1, b2);
  }
  if (j1->curve.p3 == j2->curve.p3) JoinVertexRings(j1, j2);
  return true;
}

void OverlapSplitRingPair(OverlapRing* q, OverlapRing* r) {
  OverlapState& s = ThisOverlapState();
  s.outerStart = q->first;
  OverlapEdge* e1 = q->first;
  do {
    GeomCheckInterrupt();
    s.innerStart = r->first;
    OverlapEdge* e2 = r->first;
    do {
      // Each cut shortens the pair; a bounded number of rounds keeps a
      // numerically stubborn pair from looping.
      for (int round = 0; round < 64 && OverlapSplitEdgePair(r, e1, e2); ++round) {
      }
      e2 = e2->next;
    } while (e2 != s.innerStart);
    e1 = e1->next;
  } while (e1 != s.outerStart);
  s.outerStart = s.innerStart = nullptr;
}

}  // namespace

void GeomCubicHullBounds(const GeomCubic& c, GeomRect& out) {
  out.xMin = std::min({c.p0.x, c.p1.x, c.p2.x, c.p3.x});
  out.xMax = std::max({c.p0.x, c.p1.x, c.p2.x, c.p3.x});
  out.yMin = std::min({c.p0.y, c.p1.y, c.p2.y, c.p3.y});
  out.yMax = std::max({c.p0.y, c.p1.y, c.p2.y, c.p3.y});
}

void GeomRectUnion(const GeomRect& a, const GeomRect& b, GeomRect& out) {
  const GeomRect r{std::min(a.xMin, b.xMin), std::min(a.yMin, b.yMin), std::max(a.xMax, b.xMax),
                   std::max(a.yMax, b.yMax)};
  out = r;
}

bool GeomRectIntersect(const GeomRect* a, const GeomRect* b, GeomRect* out) {
  if (!a && !b) return false;
  if (!a || !b) {
    if (out) *out = a ? *a : *b;
    return true;
  }
  if (!(b->xMin <= a->xMax && a->xMin <= b->xMax && b->yMin <= a->yMax && a->yMin <= b->yMax)) {
    return false;
  }
  if (out) {
    *out = {std::max(a->xMin, b->xMin), std::max(a->yMin, b->yMin), std::min(a->xMax, b->xMax),
            std::min(a->yMax, b->yMax)};
  }
  return true;
}

bool OverlapSameVertexRing(const OverlapEdge* x, const OverlapEdge* y) {
  const OverlapEdge* p = x;
  do {
    if (p == y) return true;
    p = p->vertexNext;
  } while (p != x);
  return false;
}

int32_t OverlapVertexRingSize(const OverlapEdge* e) {
  int32_t n = 0;
  const OverlapEdge* p = e;
  do {
    ++n;
    p = p->vertexNext;
  } while (p != e);
  return n;
}

OverlapGraph* CurrentOverlapGraph() { return ThisOverlapState().graph; }
int32_t OverlapRingCount() { return ThisOverlapState().ringCount; }
int32_t OverlapEdgeCount() { return ThisOverlapState().edgeCount; }

OverlapGraph* NewOverlapGraph() {
  FreeOverlapGraph();
  geom_internal::RegisterOverlapRelease();
  OverlapGraph* g = geom_internal::Alloc<OverlapGraph>();
  ThisOverlapState().graph = g;
  return g;
}

void FreeOverlapGraph() {
  OverlapState& s = ThisOverlapState();
  OverlapGraph* g = s.graph;
  if (!g) return;
  if (OverlapRing* first = g->first) {
    OverlapRing* r = first;
    do {
      OverlapRing* n = r->next;
      FreeOverlapRing(r);
      r = n;
    } while (r && r != first);
  }
  delete g;
  s.graph = nullptr;
}

OverlapGraph* OverlapGraphFromPath(GeomPath* path) {
  if (!path) return nullptr;
  GeomCheckPath(path);
  OverlapGraph* g = NewOverlapGraph();
  g->bounds = path->bounds;
  OverlapRing* last = nullptr;
  for (GeomContour* c = path->contours; c; c = c->next) {
    if (!c->first || !c->first->next || c->last->end != c->first->end) continue;
    OverlapRing* ring = NewOverlapRing();
    ring->bounds = c->bounds;
    // Linked at once (as an open chain) so that a failure frees it.
    if (last) {
      last->next = ring;
      ring->prev = last;
    } else {
      g->first = ring;
    }
    last = ring;
    OverlapEdge* tail = nullptr;
    GeomPoint start = c->first->end;
    for (GeomSegment* s = c->first->next; s; s = s->next) {
      GeomCubic cubic = GeomSegmentCubic(start, *s);
      start = s->end;
      GeomCubicDegenerateLine(cubic);
      OverlapEdge* e = NewOverlapEdge(cubic);
      if (tail) {
        tail->next = e;
        e->prev = tail;
      } else {
        ring->first = e;
      }
      tail = e;
    }
    tail->next = ring->first;
    ring->first->prev = tail;
  }
  if (!last) {
    FreeOverlapGraph();
    return nullptr;
  }
  last->next = g->first;
  g->first->prev = last;
  return g;
}

GeomPath* OverlapGraphToPath(OverlapGraph* g) {
  if (!g || !g->first) return nullptr;
  GeomPath* path = NewGeomPath();
  try {
    OverlapRing* r = g->first;
    do {
      OverlapEdge* e = r->first;
      GeomPathMoveTo(path, e->curve.p0.x, e->curve.p0.y);
      do {
        GeomPathCurveTo(path, e->curve.p1.x, e->curve.p1.y, e->curve.p2.x, e->curve.p2.y,
                        e->curve.p3.x, e->curve.p3.y);
        e = e->next;
      } while (e != r->first);
      r = r->next;
    } while (r != g->first);
  } catch (...) {
    FreeGeomPath(path);
    throw;
  }
  return path;
}

void OverlapSplitAll(OverlapGraph* g) {
  if (!g || !g->first) return;
  OverlapRing* q = g->first;
  do {
    GeomCheckInterrupt();
    OverlapRing* r = q;
    do {
      // Widened by the snapping distance: ends that are about to be snapped
      // together may lie just outside each other's box.
      const GeomRect wide{q->bounds.xMin - kOverlapSnap, q->bounds.yMin - kOverlapSnap,
                          q->bounds.xMax + kOverlapSnap, q->bounds.yMax + kOverlapSnap};
      if (GeomRectIntersect(&wide, &r->bounds, nullptr)) OverlapSplitRingPair(q, r);
      r = r->next;
    } while (r != g->first);
    q = q->next;
  } while (q != g->first);
  OverlapGraphUpdateBounds(g);
}

void OverlapGraphUpdateBounds(OverlapGraph* g) {
  if (!g || !g->first) return;
  OverlapRing* r = g->first;
  do {
    OverlapEdge* e = r->first;
    do {
      GeomRectUnion(r->bounds, e->bounds, r->bounds);
      e = e->next;
    } while (e != r->first);
    GeomRectUnion(g->bounds, r->bounds, g->bounds);
    r = r->next;
  } while (r != g->first);
}

}  // namespace kip
