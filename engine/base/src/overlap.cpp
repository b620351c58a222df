// Overlap links, the outline collector, the event heap and the OVERLAP
// iterator's collection and replay.
#include "kip/engine/overlap.h"

#include <initializer_list>

namespace eng {

// --- OLHEAP ----------------------------------------------------------------------

namespace {

// Entries move field by field: a copy of the whole entry is a block copy,
// a checked call per move under AddressSanitizer, and the heap moves
// entries on every insertion and removal.
void MoveEntry(OLHEAPENTRY* to, const OLHEAPENTRY& from) {
  to->key = from.key;
  to->data = from.data;
}

}  // namespace

// A binary min-heap counted from 1, with the parent of entry i at i / 2. Larger parents move down
// into the new slot until the key fits: a 3 placed under a 5 changes places with it. An equal
// parent stays where it is.
void OLHEAP::Insert(int32_t key, void* data) {
  entries_.Grow();
  OLHEAPENTRY* e = entries_.ItemAt(0);  // one block: entries 0 .. count
  int i = entries_.Count();
  while (i > 1 && key < e[i / 2].key) {
    MoveEntry(&e[i], e[i / 2]);
    i /= 2;
  }
  e[i].key = key;
  e[i].data = data;
}

void OLHEAP::InsertAtPoint(const IPOINT& p, void* data) {
  // Edges are later matched at vertices by key alone, so a point whose key is not exact must not
  // enter.
  if (!SweepKeyExact(p)) Throw(kErrDegenerate);
  Insert(SweepKey(p), data);
}

int32_t OLHEAP::TopKey() const {
  if (IsEmpty()) Throw(kErrHeapEmpty);
  return entries_.ItemAt(1)->key;
}

void* OLHEAP::Pop() {
  if (IsEmpty()) Throw(kErrHeapEmpty);
  OLHEAPENTRY* e = entries_.ItemAt(0);
  void* top = e[1].data;
  const int n = entries_.Count() - 1;
  // The last entry is copied out before the count shrinks; it then refills the hole that sinks
  // from the root.
  const int32_t lastKey = e[n + 1].key;
  void* const lastData = e[n + 1].data;
  entries_.SetCount(n);
  if (n == 0) return top;
  int i = 1;
  for (;;) {
    int child = 2 * i;
    if (child > n) break;
    // The smaller child has to move up, or it would end below a larger parent. The right child is
    // looked at only if it exists.
    if (child + 1 <= n && e[child + 1].key < e[child].key) ++child;
    if (!(e[child].key < lastKey)) break;
    MoveEntry(&e[i], e[child]);
    i = child;
  }
  e[i].key = lastKey;
  e[i].data = lastData;
  return top;
}

// --- links -------------------------------------------------------------------------

void VECTORLINK::Emit(CONTOUR_ITERATOR* it) const {
  // The last line of a path is left out because OLGLYPH::Emit follows the links with ClosePath,
  // which draws it.
  if (next == nullptr) return;
  // Links hold doubled coordinates, so they are halved on the way out.
  const VECTOR v(p0 / 2, p1 / 2);
  it->VectorTo(&v);
}

void CURVELINK::Emit(CONTOUR_ITERATOR* it) const {
  const CURVE c(p0 / 2, p1 / 2, p2 / 2, p3 / 2);
  it->CurveTo(&c);
}

void SPLINELINK::Emit(CONTOUR_ITERATOR* it) const {
  // A SHORTSPLINE is doubled by convention and goes out unhalved, unlike lines and cubics.
  const SHORTSPLINE s = *this;
  it->SplineTo(&s, endsOnCurve);
}

// --- OLGLYPH -------------------------------------------------------------------------

void OLGLYPH::MoveTo(const IPOINT* p, int) {
  // Set even when an empty path is reused, so of several moves in a row the last one counts.
  start = *p * 2;
  if (paths != nullptr && paths->links == nullptr) return;  // reuse an empty path
  OLPATH* path = new (*pool) OLPATH();
  path->nextPath = paths;
  paths = path;
}

// Links are prepended, so while a path is being drawn its head is the newest link and that link's
// end is the current point. ClosePath restores the drawing order.
void OLGLYPH::AddLink(LINK* link) {
  link->next = paths->links;
  paths->links = link;
}

// Takes a doubled point. A line of no length is dropped, which lets callers join to a point
// without checking whether they are already there.
void OLGLYPH::AddLine(const IPOINT& q) {
  if (paths == nullptr) return;
  const IPOINT from = paths->links != nullptr ? *paths->links->EndPoint() : start;
  if (q == from) return;
  AddLink(new (*pool) VECTORLINK(from, q));
}

void OLGLYPH::LineTo(const IPOINT* p) { AddLine(*p * 2); }

void OLGLYPH::VectorTo(const VECTOR* v) {
  LineTo(&v->p0);
  LineTo(&v->p1);
}

void OLGLYPH::CurveTo(const CURVE* c) {
  if (paths == nullptr) return;
  LineTo(&c->p0);  // joins a gap from the current point
  const IPOINT v = c->p3 - c->p0;
  // Both controls lie on the line through the ends, so a straight line is stored instead of a
  // curve.
  if (v.Cross(c->p1 - c->p0) == 0 && v.Cross(c->p2 - c->p0) == 0) {
    LineTo(&c->p3);
    return;
  }
  AddLink(new (*pool) CURVELINK(CURVE(c->p0 * 2, c->p1 * 2, c->p2 * 2, c->p3 * 2)));
}

void OLGLYPH::SplineTo(const SHORTSPLINE* s, int endsOnCurve) {
  if (paths == nullptr) return;
  AddLine(s->p0);  // already doubled
  const IPOINT v = s->p2 - s->p0;
  const IPOINT w = s->p1 - s->p0;
  const IPOINT z = s->p2 - s->p1;
  // These limits are in doubled units, so 3 is 1.5 font units. A chord of (3, 2) with its control
  // at (2, 1) from the start becomes a line.
  const bool tiny =
      IAbs(v.x) <= 3 && IAbs(v.y) <= 3 && ((IAbs(w.x) < 3 && IAbs(w.y) < 3) || (IAbs(z.x) < 3 && IAbs(z.y) < 3));
  if (v.Cross(w) == 0 || tiny) {
    AddLine(s->p2);
    return;
  }
  AddLink(new (*pool) SPLINELINK(*s, endsOnCurve));
}

void OLGLYPH::ClosePath() {
  if (paths == nullptr) return;
  // Adds the closing line only if the path has not already returned to its start.
  AddLine(start);
  LINK* reversed = nullptr;
  for (LINK* l = paths->links; l != nullptr;) {
    LINK* following = l->next;
    l->next = reversed;
    reversed = l;
    l = following;
  }
  // The head is now the first link, no longer the current point, so further drawing needs a MoveTo
  // first.
  paths->links = reversed;
}

void OLGLYPH::End() {
  // Only the newest path can be empty, since MoveTo reuses an empty one. It is dropped while it is
  // still the head, before the list is turned into drawing order.
  if (paths != nullptr && paths->links == nullptr) paths = paths->nextPath;
  OLPATH* reversed = nullptr;
  for (OLPATH* p = paths; p != nullptr;) {
    OLPATH* following = p->nextPath;
    p->nextPath = reversed;
    reversed = p;
    p = following;
  }
  paths = reversed;
}

void OLGLYPH::Emit(CONTOUR_ITERATOR* target) const {
  target->Begin();
  for (const OLPATH* p = paths; p != nullptr; p = p->nextPath) {
    if (p->links == nullptr) continue;
    const IPOINT first = *p->links->StartPoint() / 2;
    target->MoveTo(&first, 0);
    for (const LINK* l = p->links; l != nullptr; l = l->next) l->Emit(target);
    target->ClosePath();
  }
  target->End();
}

int OLGLYPH::PathCount() const {
  int n = 0;
  for (const OLPATH* p = paths; p != nullptr; p = p->nextPath) ++n;
  return n;
}

// --- OVERLAP ---------------------------------------------------------------------------

void OVERLAP::Begin() {
  input.Begin();
  kept.Begin();
  dropped.Begin();
  edgePool.FreeAll();
  outputPool.FreeAll();
  // Clearing consumed lets an engine whose result was already computed collect a new outline;
  // Compute refuses it otherwise.
  ended = open = consumed = 0;
  inputError = 0;
}

// Notes a point beyond the sweep's range (scale 2 for font units, 1 for the
// doubled points of quadratic pieces); the run then fails before it makes an
// edge.  Checked here, before the collector doubles the point: doubling a
// huge coordinate would wrap it into range.
void OVERLAP::Check(const IPOINT& p, int scale) {
  // Widened before scaling: 2^30 doubled no longer fits in 32 bits. A later good point does not
  // clear the error, so one bad point fails the run until the next Begin.
  const int64_t x = int64_t{p.x} * scale;
  const int64_t y = int64_t{p.y} * scale;
  if (x < -kSweepKeyMax || x > kSweepKeyMax || y < -kSweepKeyMax || y > kSweepKeyMax) inputError = kErrDegenerate;
}

void OVERLAP::MoveTo(const IPOINT* p, int flags) {
  if (ended || inputError) return;
  Check(*p, 2);
  Collect([&] { input.MoveTo(p, flags); });
  open = 1;
}

void OVERLAP::SplineTo(const SHORTSPLINE* s, int endsOnCurve) {
  if (!Collecting()) return;
  for (const IPOINT* q : {&s->p0, &s->p1, &s->p2}) Check(*q, 1);
  Collect([&] { input.SplineTo(s, endsOnCurve); });
}

void OVERLAP::CurveTo(const CURVE* c) {
  if (!Collecting()) return;
  for (const IPOINT* q : {&c->p0, &c->p1, &c->p2, &c->p3}) Check(*q, 2);
  Collect([&] { input.CurveTo(c); });
}

void OVERLAP::VectorTo(const VECTOR* v) {
  if (!Collecting()) return;
  Check(v->p0, 2);
  Check(v->p1, 2);
  Collect([&] { input.VectorTo(v); });
}

void OVERLAP::LineTo(const IPOINT* p) {
  if (!Collecting()) return;
  Check(*p, 2);
  Collect([&] { input.LineTo(p); });
}

void OVERLAP::ClosePath() {
  if (!Collecting()) return;
  Collect([&] { input.ClosePath(); });
  open = 0;
}

// Compute calls this itself if the caller has not, and a second call does nothing. An open path is
// closed first, because the pairing at vertices needs as many edges arriving as leaving.
void OVERLAP::End() {
  if (ended) return;
  if (open && !inputError) Collect([&] { input.ClosePath(); });
  open = 0;
  if (!inputError) input.End();
  ended = 1;
}

}  // namespace eng
