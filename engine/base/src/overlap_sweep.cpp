// The overlap removal proper: the sweep that splits edges at their
// crossings, the pairing of edges at every vertex into result contours, the
// nesting and fill rules, and the replay of the result.
//
// All geometry is on doubled integer points within the sweep key's exact
// range; cross products and areas are 64-bit.  Only the crossing point of
// two edges, the parameter of a split point along its curve and the inside
// test point are computed in doubles.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kip/engine/memory.h"
#include "kip/engine/overlap.h"

namespace eng {
namespace {

int32_t Key(const IPOINT& p) { return SweepKey(p); }

int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Every edge of a contour's cycle, from its head.
template <typename F>
void ForEachEdge(OLEDGE* head, F&& f) {
  OLEDGE* e = head;
  do {
    OLEDGE* following = e->next;
    f(e);
    e = following;
  } while (e != nullptr && e != head);
}

// A link replays the piece of itself that an edge covers.
bool SameRun(const OLEDGE* e, const OLEDGE* f) { return e->owner == f->owner && f->t0 == e->t1; }
bool IsCurvePiece(const OLEDGE* e) { return (e->flags & (OLEDGE::kCurvePiece | OLEDGE::kSplinePiece)) != 0; }

// Sorts n entries by key exactly as std::sort of the entries themselves
// would: the same algorithm makes the same comparisons of the same keys, so
// entries of equal keys end in the same order.  It sorts 64-bit words (the
// key, made unsigned in order, over the entry's position) and then places
// the entries: an entry of a key and a pointer moves as a block copy, which
// under AddressSanitizer is a checked call per move, and sorting the
// entries themselves was a tenth of the removal's time in the sanitizer
// build.  Throws kErrPoolExhausted when the scratch memory cannot be had.
void SortByKey(OLHEAPENTRY* first, int n) {
  if (n <= 1) return;
  const size_t count = static_cast<size_t>(n);
  auto* words = static_cast<uint64_t*>(MemAlloc(count * (sizeof(uint64_t) + sizeof(void*))));
  if (words == nullptr) Throw(kErrPoolExhausted);
  void** data = reinterpret_cast<void**>(words + count);
  for (size_t i = 0; i < count; ++i) {
    words[i] = (static_cast<uint64_t>(static_cast<uint32_t>(first[i].key) ^ 0x80000000u) << 32) | i;
    data[i] = first[i].data;
  }
  std::sort(words, words + count, [](uint64_t a, uint64_t b) { return (a >> 32) < (b >> 32); });
  for (size_t i = 0; i < count; ++i) {
    first[i].key = static_cast<int32_t>(static_cast<uint32_t>(words[i] >> 32) ^ 0x80000000u);
    first[i].data = data[static_cast<uint32_t>(words[i])];
  }
  MemFree(words);
}

}  // namespace

// --- OLEDGE ------------------------------------------------------------------------

void OLEDGE::Reverse() {
  std::swap(p0, p1);
  std::swap(t0, t1);
  const uint8_t f = flags;
  uint8_t g = f & ~(kLeftPending | kRightPending | kBeginsContour | kEndsContour);
  if (f & kLeftPending) g |= kRightPending;
  if (f & kRightPending) g |= kLeftPending;
  if (f & kBeginsContour) g |= kEndsContour;
  if (f & kEndsContour) g |= kBeginsContour;
  flags = g ^ kReversed;
}

int OLEDGE::Side(const OLEDGE* a, const OLEDGE* b) {
  const IPOINT d = b->p1 - b->p0;
  const int s = Sign(d.Cross(a->p0 - b->p0));
  return s != 0 ? s : Sign(d.Cross(a->p1 - b->p0));
}

// --- OLCONTOUR -----------------------------------------------------------------------

void OLCONTOUR::Measure() {
  box.SetEmpty();
  int64_t sum = 0;
  ForEachEdge(head, [&](OLEDGE* e) {
    box.IncludePoint(e->p0);
    box.IncludePoint(e->p1);
    sum += e->p0.Cross(e->p1);
  });
  flags &= static_cast<uint8_t>(~(kZeroArea | kNegative));
  if (sum < 0) flags |= kNegative;
  if (sum == 0) flags |= kZeroArea;
  area = sum < 0 ? static_cast<uint64_t>(-sum) : static_cast<uint64_t>(sum);
}

DPOINT OLCONTOUR::TestPoint() const {
  // E: the edge ending at the leftmost vertex V; F: the edge leaving it.
  // Both run from V to the right (or straight up), so the contour's inside
  // near V is the wedge between them, and a point a short way along the
  // wedge's bisector lies inside the contour and off every edge (no edge
  // crosses the wedge that close to V; contours touching at V lie outside
  // it).  A point on a fixed offset from V instead can leave a narrow or
  // vertical wedge and land outside the contour, nesting it wrongly.
  const OLEDGE* e = head;
  ForEachEdge(head, [&](OLEDGE* x) {
    if (Key(x->p1) < Key(e->p1)) e = x;
  });
  const OLEDGE* f = e->next != nullptr ? e->next : e;
  const DPOINT v(f->p0);
  DPOINT bisector = (DPOINT(e->p0) - v).Normalized() + (DPOINT(f->p1) - v).Normalized();
  if (bisector.Length2() < 1e-12) bisector = DPOINT(1.0, 0.0);
  return v + bisector.Normalized() * 0.25;
}

int OLCONTOUR::Crossings(double x, double y) const {
  int n = 0;
  ForEachEdge(head, [&](OLEDGE* e) {
    const double x0 = e->p0.x, y0 = e->p0.y, x1 = e->p1.x, y1 = e->p1.y;
    if ((y0 < y) != (y1 < y) && (x1 - x0) * (y - y0) / (y1 - y0) > x - x0) ++n;
  });
  return n;
}

void OLCONTOUR::ApplyEvenOdd() {
  winding = parent == nullptr || parent->winding == 0 ? 1 : 0;
  // An exact copy of its parent cancels it.
  if (parent != nullptr && area == parent->area && !(parent->flags & kDropped)) {
    flags |= kDropped;
    parent->flags |= kDropped;
  }
}

void OLCONTOUR::ApplyNonZero() {
  const int w = (flags & kNegative) ? -1 : 1;
  if (parent == nullptr) {
    winding = w;
    return;
  }
  winding = w + parent->winding;
  // Kept only where it separates covered from uncovered area.
  if ((winding == 0) == (parent->winding == 0)) flags |= kDropped;
}

void OLCONTOUR::OrientEvenOdd() {
  if ((winding == 0) != ((flags & kNegative) != 0)) Reverse();
}

void OLCONTOUR::OrientNonZero() {
  // A kept contour has covered area on exactly one side: it turns
  // counter-clockwise when that side is its inside, whatever its parents
  // did (an island drawn clockwise inside a hole is an outer boundary too).
  // Dropped contours follow their parents.
  if (parent == nullptr || !(flags & kDropped)) {
    if ((winding == 0) != ((flags & kNegative) != 0)) Reverse();
  } else if (parent->flags & kOrientReversed) {
    Reverse();
  }
}

void OLCONTOUR::Reverse() {
  OLEDGE* prev = nullptr;
  OLEDGE* first = head;
  OLEDGE* e = head;
  do {
    OLEDGE* following = e->next;
    e->next = prev;
    e->Reverse();
    prev = e;
    e = following;
  } while (e != nullptr && e != first);
  first->next = prev;  // close the reversed cycle
  head = prev;
  flags ^= kNegative | kOrientReversed;
}

void OLCONTOUR::MergeEdges() {
  // Start just after a break, so that no run of one piece straddles head.
  OLEDGE* e = head;
  do {
    if (!SameRun(e, e->next)) {
      head = e->next;
      break;
    }
    e = e->next;
  } while (e != head);

  auto absorb = [&](OLEDGE* into, OLEDGE* f) {
    if (f == head) head = into;
    into->next = f->next;
    into->p1 = f->p1;
    into->t1 = f->t1;
    into->flags |= f->flags;
  };
  e = head;
  do {
    while (e->next != e && SameRun(e, e->next)) absorb(e, e->next);
    const IPOINT v = e->p1 - e->p0;
    while (e->next != e && !IsCurvePiece(e) && !IsCurvePiece(e->next) && v.Cross(e->next->p1 - e->next->p0) == 0) {
      absorb(e, e->next);
    }
    e = e->next;
  } while (e != head);
}

void OLCONTOUR::ChooseStart() {
  OLEDGE* e = head;
  do {
    if (e->flags & OLEDGE::kBeginsContour) {
      head = e;
      return;
    }
    e = e->next;
  } while (e != head);
  do {
    if (e->flags & OLEDGE::kEndsContour) {
      head = e->next;
      return;
    }
    e = e->next;
  } while (e != head);
}

void OLCONTOUR::Emit(CONTOUR_ITERATOR* target) const {
  const IPOINT start = head->p0 / 2;
  target->MoveTo(&start, 0);
  ForEachEdge(head, [&](OLEDGE* e) { e->owner->EmitPiece(target, e); });
  target->ClosePath();
}

// --- OVERLAP: entry points -------------------------------------------------------------

int OVERLAP::Run(int flags) { return Compute(nullptr, flags, Mode::kRun); }
int OVERLAP::Subtract(OVERLAP& other, int flags) { return Compute(&other, flags, Mode::kSubtract); }
int OVERLAP::Union(OVERLAP& other, int flags) { return Compute(&other, flags, Mode::kUnion); }

int OVERLAP::Compute(OVERLAP* other, int flags, Mode mode) {
  if (other == this || consumed || (other != nullptr && other->consumed)) return kErrRange;
  if (!ended) End();
  if (other != nullptr && !other->ended) other->End();
  bool writing = false;
  try {
    if (inputError) Throw(inputError);
    if (other != nullptr && other->inputError) Throw(other->inputError);
    Prepare();
    if (mode == Mode::kRun) {
      Classify(flags);
    } else {
      other->Prepare();
      Classify(flags | kOrient);
      other->Classify(flags | kOrient);
      if (mode == Mode::kSubtract) {
        for (int i = 1; i <= other->sorted.Count(); ++i) (*other->sorted.ItemAt(i))->Reverse();
      }
      MergeEdgesFrom(*other);
      Classify(0);
      if (mode == Mode::kSubtract) {
        // What remains of the other outline has winding -1 (or bounds a hole
        // in such area): drop it.
        for (int i = 1; i <= sorted.Count(); ++i) {
          OLCONTOUR* c = *sorted.ItemAt(i);
          if (c->winding < 1 && (c->parent == nullptr || c->parent->winding < 1)) c->flags |= OLCONTOUR::kDropped;
        }
      }
    }
    writing = true;
    Output();
  } catch (const Error& e) {
    ClearWork();
    if (other != nullptr) other->ClearWork();
    if (writing) {
      kept.Begin();
      dropped.Begin();
    }
    return e.code();
  }
  ClearWork();
  edgePool.FreeAll();
  input.Begin();
  consumed = 1;
  if (other != nullptr) {
    other->ClearWork();
    other->edgePool.FreeAll();
    other->input.Begin();
    other->consumed = 1;
  }
  return 0;
}

void OVERLAP::ClearWork() {
  queued.RemoveAll();
  queuedNext = 1;
  active.RemoveAll();
  toInsert.RemoveAll();
  edges.RemoveAll();
  contours.RemoveAll();
  sorted.RemoveAll();
  events.RemoveAll();
  finished.RemoveAll();
}

void OVERLAP::Prepare() {
  ClearWork();
  for (OLPATH* p = input.paths; p != nullptr; p = p->nextPath) {
    for (LINK* l = p->links; l != nullptr; l = l->next) {
      const int position = (l == p->links ? 1 : 0) | (l->next == nullptr ? 2 : 0);
      l->Decompose(position, this);
    }
  }
  SortQueued();
}

void OVERLAP::Queue(OLEDGE* e) {
  if (!SweepKeyExact(e->p0)) Throw(kErrDegenerate);
  OLHEAPENTRY entry;
  entry.key = Key(e->p0);
  entry.data = e;
  queued.Add(entry);
}

void OVERLAP::SortQueued() {
  queuedNext = 1;
  if (queued.Count() > 1) {
    SortByKey(queued.ItemAt(1), queued.Count());
  }
}

int32_t OVERLAP::NextEventKey() const {
  if (queuedNext > queued.Count()) return events.TopKey();
  const int32_t k = queued.ItemAt(queuedNext)->key;
  return events.IsEmpty() || k < events.TopKey() ? k : events.TopKey();
}

OLEDGE* OVERLAP::PopEvent() {
  if (queuedNext <= queued.Count() && (events.IsEmpty() || queued.ItemAt(queuedNext)->key <= events.TopKey())) {
    return static_cast<OLEDGE*>(queued.ItemAt(queuedNext++)->data);
  }
  return static_cast<OLEDGE*>(events.Pop());
}

void OVERLAP::AddInputEdge(const IPOINT& a, const IPOINT& b, double t0, double t1, LINK* owner, uint8_t flags) {
  OLEDGE* e = new (edgePool) OLEDGE();
  e->p0 = a;
  e->p1 = b;
  e->t0 = t0;
  e->t1 = t1;
  e->owner = owner;
  e->flags = flags;
  if (Key(b) < Key(a)) e->Reverse();
  e->flags = static_cast<uint8_t>((e->flags | OLEDGE::kLeftPending) & ~OLEDGE::kRightPending);
  edges.Add(e);
  Queue(e);
}

void OVERLAP::Classify(int flags) {
  Sweep();
  LinkEdges();
  contours.RemoveAll();
  sorted.RemoveAll();
  BuildContours();
  for (int i = 1; i <= contours.Count(); ++i) contours.ItemAt(i)->Measure();
  SortByArea();
  Nest();
  for (int i = 1; i <= sorted.Count(); ++i) {
    OLCONTOUR* c = *sorted.ItemAt(i);
    if (flags & kEvenOdd) {
      c->ApplyEvenOdd();
      if (flags & kOrient) c->OrientEvenOdd();
    } else {
      c->ApplyNonZero();
      if (flags & kOrient) c->OrientNonZero();
    }
  }
}

// --- the sweep -------------------------------------------------------------------------------

void OVERLAP::Sweep() {
  sweepKey = INT32_MIN;
  active.RemoveAll();
  finished.RemoveAll();
  // Every edge is queued a bounded number of times (its ends, and once more
  // per split); a sweep that pops far more events than that has gone wrong.
  int64_t popped = 0;
  while (HaveEvents()) {
    toInsert.SetCount(0);
    sweepKey = NextEventKey();
    bool anyEnd = false;
    while (HaveEvents() && NextEventKey() == sweepKey) {
      if (++popped > 8 * int64_t{edges.Count()} + 64) Throw(kErrOverlapSweep);
      OLEDGE* e = PopEvent();
      if (e->flags & OLEDGE::kLeftPending) {
        e->flags &= static_cast<uint8_t>(~OLEDGE::kLeftPending);
        if (!(e->flags & OLEDGE::kRightPending)) {
          e->flags |= OLEDGE::kRightPending;
          events.InsertAtPoint(e->p1, e);
        }
        toInsert.Add(e);
      } else {
        anyEnd = true;
      }
    }
    if (anyEnd) {
      for (int i = 1; i <= active.Count(); ++i) {
        OLEDGE* e = Slot(i);
        if (e == nullptr || Key(e->p1) != sweepKey) continue;
        e->flags |= OLEDGE::kLeftPending;
        finished.InsertAtPoint(e->p0, e);
        Slot(i) = nullptr;
      }
      CompactActive();
    }
    for (int i = 1; i <= toInsert.Count(); ++i) InsertActive(*toInsert.ItemAt(i));
  }
  // Every edge ends at an event; one still active was lost by the sweep.
  const bool unfinished = active.Count() != 0;
  toInsert.RemoveAll();
  events.RemoveAll();
  queued.RemoveAll();
  queuedNext = 1;
  active.RemoveAll();
  if (unfinished) Throw(kErrOverlapSweep);
}

void OVERLAP::InsertActive(OLEDGE* e) {
  active.Grow();
  int i = active.Count() - 1;
  while (i >= 1 && OLEDGE::Side(e, Slot(i)) > 0) {
    Slot(i + 1) = Slot(i);
    --i;
  }
  Slot(i + 1) = e;
  int found = i >= 1 ? IntersectPair(i) : 0;
  if (Slot(i + 1) != nullptr && i + 1 != active.Count()) found |= IntersectPair(i + 1);
  if (found) CompactActive();
}

int OVERLAP::IntersectPair(int i) {
  OLEDGE* a = Slot(i);
  OLEDGE* b = Slot(i + 1);
  if (a == nullptr || b == nullptr) return 0;
  // Edges whose heights do not overlap cannot meet.
  if (std::max(a->p0.y, a->p1.y) < std::min(b->p0.y, b->p1.y) ||
      std::max(b->p0.y, b->p1.y) < std::min(a->p0.y, a->p1.y)) {
    return 0;
  }
  const IPOINT dA = a->p1 - a->p0;
  const IPOINT dB = b->p1 - b->p0;
  const int64_t d = dA.Cross(dB);
  if (d == 0) {
    if ((a->p0 - b->p0).Cross(dA) != 0) return 0;  // parallel lines
    // One line: cut each edge at the other's ends that lie inside it.
    auto inside = [](const OLEDGE* e, const IPOINT& p) { return Key(e->p0) < Key(p) && Key(p) < Key(e->p1); };
    if (Key(a->p0) < Key(b->p0) && inside(a, b->p0)) a = SplitEdge(a, b->p0);
    if (Key(b->p0) < Key(a->p0) && inside(b, a->p0)) b = SplitEdge(b, a->p0);
    if (Key(b->p1) < Key(a->p1) && inside(a, b->p1)) a = SplitEdge(a, b->p1);
    if (Key(a->p1) < Key(b->p1) && inside(b, a->p1)) b = SplitEdge(b, a->p1);
    Slot(i) = a;
    Slot(i + 1) = b;
    return 0;
  }
  const double cA = static_cast<double>(a->p0.Cross(dA));
  const double cB = static_cast<double>(b->p0.Cross(dB));
  const double dd = static_cast<double>(d);
  const double x = RoundHalfDown((cB / dd) * dA.x - (cA / dd) * dB.x);
  const double y = RoundHalfDown((cB / dd) * dA.y - (cA / dd) * dB.y);
  auto within = [&](const OLEDGE* e) {
    return e->p0.x <= x && x <= e->p1.x && std::min(e->p0.y, e->p1.y) <= y && y <= std::max(e->p0.y, e->p1.y);
  };
  if (!within(a) || !within(b)) return 0;
  const IPOINT at(static_cast<int32_t>(x), static_cast<int32_t>(y));
  bool split = false;
  if (at != a->p0 && at != a->p1) {
    a = SplitEdge(a, at);
    split = true;
  }
  if (at != b->p0 && at != b->p1) {
    b = SplitEdge(b, at);
    split = true;
  }
  if (!split) return 0;
  if (OLEDGE::Side(a, b) < 0) {  // the remaining pieces are out of order
    toInsert.Add(a);
    toInsert.Add(b);
    Slot(i) = nullptr;
    Slot(i + 1) = nullptr;
    return 1;
  }
  Slot(i) = a;
  Slot(i + 1) = b;
  return 0;
}

OLEDGE* OVERLAP::SplitEdge(OLEDGE* e, const IPOINT& b) {
  OLEDGE* n = new (edgePool) OLEDGE(*e);
  edges.Add(n);
  if (IsCurvePiece(e)) {
    const IPOINT d = e->p1 - e->p0;
    const double x = static_cast<double>((b - e->p0).Dot(d)) / static_cast<double>(d.Length2());
    const double t = (1.0 - x) * e->t0 + x * e->t1;
    n->t1 = t;
    e->t0 = t;
  }
  n->p1 = b;
  n->flags &= static_cast<uint8_t>(~(OLEDGE::kEndsContour | OLEDGE::kRightPending));
  if (Key(n->p1) < Key(n->p0)) n->Reverse();
  e->p0 = b;
  e->flags &= static_cast<uint8_t>(~OLEDGE::kBeginsContour);
  if (Key(e->p1) < Key(e->p0)) e->Reverse();
  if (Key(n->p1) > sweepKey) {  // the split point lies ahead of the sweep
    n->flags |= OLEDGE::kRightPending;
    events.InsertAtPoint(n->p1, n);
    if (!(e->flags & OLEDGE::kLeftPending)) {
      e->flags |= OLEDGE::kLeftPending;
      events.InsertAtPoint(e->p0, e);
    }
    return n;
  }
  n->flags |= OLEDGE::kLeftPending;
  finished.InsertAtPoint(n->p0, n);
  if (!(e->flags & OLEDGE::kRightPending)) {
    e->flags |= OLEDGE::kRightPending;
    events.InsertAtPoint(e->p1, e);
  }
  return e;
}

void OVERLAP::CompactActive() {
  int kept = 0;
  const int count = active.Count();
  for (int r = 1; r <= count; ++r) {
    OLEDGE* e = Slot(r);
    if (e == nullptr) continue;
    ++kept;
    if (r == kept) continue;
    Slot(kept) = e;
    Slot(r) = nullptr;
    // A new neighbour above: test the pair; a re-insertion empties both.
    if (kept > 1 && IntersectPair(kept - 1)) kept -= 2;
  }
  active.SetCount(kept);
}

// --- linking the edges at their vertices ----------------------------------------------------

void OVERLAP::LinkEdges() {
  if (finished.Count() <= 1) {
    finished.RemoveAll();
    return;
  }
  // Both ends of every finished edge, in key order (one sort rather than
  // two passes through the heap): an edge's left end always comes first.
  OLARRAY<OLHEAPENTRY> visits;
  for (int i = 1; i <= finished.Count(); ++i) {
    OLEDGE* e = static_cast<OLEDGE*>(finished.EntryAt(i).data);
    OLHEAPENTRY left, right;
    left.key = Key(e->p0);
    left.data = e;
    right.key = Key(e->p1);
    right.data = e;
    visits.Add(left);
    visits.Add(right);
  }
  finished.RemoveAll();
  SortByKey(visits.ItemAt(1), visits.Count());
  OLARRAY<OLEDGE*>& v = active;  // the edges at the current vertex
  OLARRAY<OLEDGE*> arriving;
  v.RemoveAll();
  auto insert = [](OLARRAY<OLEDGE*>& list, OLEDGE* e, auto&& moveUp) {
    list.Grow();
    OLEDGE** slots = list.ItemAt(0);
    int i = list.Count() - 1;
    while (i >= 1 && moveUp(slots[i])) {
      slots[i + 1] = slots[i];
      --i;
    }
    slots[i + 1] = e;
  };
  const OLHEAPENTRY* all = visits.ItemAt(0);
  for (int at = 1; at <= visits.Count();) {
    arriving.SetCount(0);
    const int32_t k = all[at].key;
    for (; at <= visits.Count() && all[at].key == k; ++at) {
      OLEDGE* e = static_cast<OLEDGE*>(all[at].data);
      if (e->flags & OLEDGE::kLeftPending) {
        e->spare = 0;
        e->flags = static_cast<uint8_t>((e->flags & ~OLEDGE::kLeftPending) | OLEDGE::kRightPending);
      } else {
        e->flags &= static_cast<uint8_t>(~OLEDGE::kRightPending);
      }
      const IPOINT dir = e->p1 - e->p0;
      if (e->flags & OLEDGE::kRightPending) {
        // Leaving to the right: from the steepest upward to the steepest downward.
        insert(v, e, [&](const OLEDGE* x) { return dir.Cross(x->p1 - x->p0) < 0; });
      } else {
        // Arriving from the left: continuing clockwise; collinear edges in
        // the reverse of their order at their left ends.
        insert(arriving, e, [&](const OLEDGE* x) {
          const int64_t c = dir.Cross(x->p1 - x->p0);
          return !(c > 0 || (c == 0 && e->slot < x->slot));
        });
      }
    }
    for (int i = 1; i <= v.Count(); ++i) (*v.ItemAt(i))->slot = i;
    for (int i = 1; i <= arriving.Count(); ++i) v.Add(*arriving.ItemAt(i));
    PairAtVertex();
    v.SetCount(0);
  }
  active.RemoveAll();
}

void OVERLAP::PairAtVertex() {
  OLARRAY<OLEDGE*>& v = active;
  // 1 when the contour runs away from the vertex along the edge.
  auto leaves = [](const OLEDGE* e) {
    return ((e->flags & OLEDGE::kRightPending) != 0) != ((e->flags & OLEDGE::kReversed) != 0);
  };
  const int count = v.Count();
  while (v.Count() > 1) {
    // A closed outline brings as many edges into every vertex as it takes
    // out; anything else means lost edges.
    if (v.Count() % 2 != 0) Throw(kErrOverlapUnpaired);
    int keep = v.Count();
    int c = v.Count();
    while (c > 1) {
      const int b = c - 1;
      OLEDGE* ec = *v.ItemAt(c);
      OLEDGE* eb = *v.ItemAt(b);
      if (leaves(ec) == leaves(eb)) {
        c = b;
        continue;
      }
      OLEDGE* out = leaves(ec) ? ec : eb;
      (out == ec ? eb : ec)->next = out;
      if (count > 2) out->spare = 1;  // a vertex a contour may pass twice
      *v.ItemAt(c) = nullptr;
      *v.ItemAt(b) = nullptr;
      keep -= 2;
      c = b - 1;
    }
    if (keep == v.Count()) Throw(kErrOverlapUnpaired);  // all one way: no progress
    int w = 0;
    for (int r = 1; r <= v.Count(); ++r) {
      if (*v.ItemAt(r) != nullptr) *v.ItemAt(++w) = *v.ItemAt(r);
    }
    v.SetCount(w);
  }
  if (v.Count() == 1) Throw(kErrOverlapUnpaired);
}

// --- result contours ---------------------------------------------------------------------------

void OVERLAP::BuildContours() {
  for (int i = 1; i <= edges.Count(); ++i) {
    OLEDGE* e = *edges.ItemAt(i);
    if (e->flags & OLEDGE::kReversed) e->Reverse();
  }
  // Each walk follows `next` from an unvisited edge and cuts off a contour
  // whenever it comes back to a vertex it already passed, so cycles that
  // touch at a vertex become contours of their own: every contour is then
  // simple, and nesting, the fill rule and the orientation apply to it as a
  // whole.  Only vertices where more than two edges meet (marked at
  // pairing) and the walk's start can be passed twice.
  OLARRAY<OLEDGE*> path;
  OLARRAY<OLHEAPENTRY> marks;  // (vertex key, index in path) of those vertices
  auto close = [&](int from) {
    OLEDGE* first = *path.ItemAt(from);
    (*path.ItemAt(path.Count()))->next = first;
    if (path.Count() > from) {  // two edges at least
      OLCONTOUR c;
      c.head = first;
      contours.Add(c);
    }
    path.SetCount(from - 1);
    int kept = 0;
    for (int i = 1; i <= marks.Count(); ++i) {
      if (reinterpret_cast<intptr_t>(marks.ItemAt(i)->data) < from) *marks.ItemAt(++kept) = *marks.ItemAt(i);
    }
    marks.SetCount(kept);
  };
  auto find = [&](int32_t key) {
    for (int i = 1; i <= marks.Count(); ++i) {
      if (marks.ItemAt(i)->key == key) return static_cast<int>(reinterpret_cast<intptr_t>(marks.ItemAt(i)->data));
    }
    return 0;
  };
  for (int i = 1; i <= edges.Count(); ++i) {
    OLEDGE* s = *edges.ItemAt(i);
    if (s->flags & OLEDGE::kVisited) continue;
    path.SetCount(0);
    marks.SetCount(0);
    for (OLEDGE* e = s;;) {
      e->flags |= OLEDGE::kVisited;
      if (path.Count() > 0) (*path.ItemAt(path.Count()))->next = e;
      path.Add(e);
      if (e == s || e->spare) {
        OLHEAPENTRY m;
        m.key = Key(e->p0);
        m.data = reinterpret_cast<void*>(static_cast<intptr_t>(path.Count()));
        marks.Add(m);
      }
      OLEDGE* following = e->next;
      if (const int at = find(Key(e->p1)); at != 0) close(at);
      if (following == nullptr || (following->flags & OLEDGE::kVisited)) break;
      e = following;
    }
    // A chain that ends without closing (only after lost edges) is closed
    // at its last edge; a lone edge forms no contour.
    if (path.Count() > 1) close(1);
  }
}

void OVERLAP::SortByArea() {
  for (int i = 1; i <= contours.Count(); ++i) {
    OLCONTOUR* c = contours.ItemAt(i);
    if (!(c->flags & OLCONTOUR::kZeroArea)) sorted.Add(c);
  }
  if (sorted.Count() > 1) {
    OLCONTOUR** first = sorted.ItemAt(1);
    std::stable_sort(first, first + sorted.Count(),
                     [](const OLCONTOUR* a, const OLCONTOUR* b) { return a->area > b->area; });
  }
}

void OVERLAP::Nest() {
  for (int i = 2; i <= sorted.Count(); ++i) {
    OLCONTOUR* c = *sorted.ItemAt(i);
    bool haveTest = false;
    DPOINT test;
    for (int k = i - 1; k >= 1; --k) {
      OLCONTOUR* outer = *sorted.ItemAt(k);
      if (!outer->box.Contains(c->box)) continue;
      if (!haveTest) {
        test = c->TestPoint();
        haveTest = true;
      }
      if (outer->Crossings(test.x, test.y) % 2 != 0) {
        c->parent = outer;
        break;
      }
    }
  }
}

void OVERLAP::Output() {
  kept.Begin();
  dropped.Begin();
  for (int i = 1; i <= sorted.Count(); ++i) {
    OLCONTOUR* c = *sorted.ItemAt(i);
    c->MergeEdges();
    c->ChooseStart();
    c->Emit((c->flags & OLCONTOUR::kDropped) ? &dropped : &kept);
  }
  kept.End();
  dropped.End();
  contours.RemoveAll();
  sorted.RemoveAll();
  edges.RemoveAll();
}

void OVERLAP::MergeEdgesFrom(OVERLAP& other) {
  events.RemoveAll();
  queued.RemoveAll();
  edges.SetCount(0);
  auto queue = [&](OVERLAP& from) {
    for (int i = 1; i <= from.sorted.Count(); ++i) {
      OLCONTOUR* c = *from.sorted.ItemAt(i);
      if (c->flags & OLCONTOUR::kDropped) continue;
      ForEachEdge(c->head, [&](OLEDGE* e) {
        e->flags &= static_cast<uint8_t>(~(OLEDGE::kReversed | OLEDGE::kVisited));
        if (Key(e->p0) > Key(e->p1)) e->Reverse();
        e->flags = static_cast<uint8_t>((e->flags | OLEDGE::kLeftPending) & ~OLEDGE::kRightPending);
        e->next = nullptr;
        edges.Add(e);
        Queue(e);
      });
    }
    from.contours.RemoveAll();
    from.sorted.RemoveAll();
  };
  queue(*this);
  queue(other);
  other.edges.RemoveAll();
  SortQueued();
}

}  // namespace eng
