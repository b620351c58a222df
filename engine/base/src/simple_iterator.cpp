// The contour-building iterator.
#include "kip/engine/simple_iterator.h"

namespace eng {

SIMPLE_ITERATOR::SIMPLE_ITERATOR() = default;

SIMPLE_ITERATOR::SIMPLE_ITERATOR(CONTOUR* c) { SetContour(c); }

// Resets the state the drawing calls share, but not the current and start points, so a MoveTo has
// to come before any segment. Nodes already in the contour stay, and new ones go after them.
void SIMPLE_ITERATOR::SetContour(CONTOUR* c) {
  target = c;
  if (target != nullptr) target->ReserveTotal(4096);
  lastKind = moveHeader = kNodeMove;
  // Keeps SplineTo from comparing its first piece with a spline left over from the contour built
  // before.
  impliedEnd = 0;
  lastIndex = -1;
  moveIndex = 0;
}

// The index is checked against the count on each call, because nodes can be removed after it was
// stored; null means there is no last node to look at.
NODE* SIMPLE_ITERATOR::LastNode() const {
  if (target == nullptr || lastIndex < 0 || lastIndex >= target->Count()) return nullptr;
  return target->GetNode(lastIndex);
}

// Gives every master the same points. The index is read before the append, since the new node
// lands at the old count; a refused append gives -1, which LastNode turns into null. The target
// must not be null.
int SIMPLE_ITERATOR::Append(int header, const IPOINT* pts, int points) {
  const int masters = target->Masters();
  NODEBUFFER buffer;
  NODE* node = buffer.AsNode();
  *node = NODE(masters, header, nullptr);
  for (int k = 0; k < points; ++k) node->SetPointAllMasters(masters, SPOINT::FromIPOINT(pts[k]), k);
  const int index = target->Count();
  return target->AppendNode(node) != nullptr ? index : -1;
}

// The vector a arrives at the join and b leaves it. A parallel pair with a = (6, 0) gets the axis
// flag; with a = (3, 4), squared length 25, it gets the plain one if b is also longer than a unit.
// A zero a sets neither.
void SIMPLE_ITERATOR::MarkJoin(const SPOINT& a, const SPOINT& b, NODE* node, NODE* also) {
  if (!a.IsParallel(b)) return;
  uint16_t bits = 0;
  if ((a.x == 0) != (a.y == 0)) {
    bits = kNodeSmoothAxis;
  } else if (a.Length2() > 1 && b.Length2() > 1) {
    bits = kNodeSmooth;
  }
  node->header |= bits;
  if (also != nullptr) also->header |= bits;
}

void SIMPLE_ITERATOR::Begin() { masters = 1; }

void SIMPLE_ITERATOR::MoveTo(const IPOINT* p, int flags) {
  if (target == nullptr) return;
  const uint16_t header = static_cast<uint16_t>((flags & 0xFF00) | kNodeMove);
  // An empty unflagged move node at the end (no segment after it) is
  // reused: the contour now starts at the new point, with the new flags.
  // The last node must really be such a move node: after SetContour the
  // target's last node can be anything, and it is never overwritten.
  NODE* last = target->Count() > 0 ? target->GetNode(target->Count() - 1) : nullptr;
  if (last != nullptr && lastKind == kNodeMove && last->header == kNodeMove) {
    lastIndex = target->Count() - 1;
    last->SetPointAllMasters(target->Masters(), SPOINT::FromIPOINT(*p), 0);
    last->header = header;
    current = start = *p;
    moveHeader = lastKind = header;
    moveIndex = lastIndex;
    return;
  }
  moveHeader = header;
  moveIndex = target->Count();
  lastIndex = Append(header, p, 1);
  current = start = *p;
  // The stored kind includes the flags, so a later MoveTo does not take a flagged move for a
  // reusable one.
  lastKind = moveHeader;
}

void SIMPLE_ITERATOR::LineTo(const IPOINT* p) {
  // A dropped zero-length line leaves lastKind alone, so two curves around it are still tested as
  // neighbours.
  if (target == nullptr || *p == current) return;
  lastIndex = Append(kNodeLine, p, 1);
  current = *p;
  lastKind = kNodeLine;
  impliedEnd = 0;
}

void SIMPLE_ITERATOR::VectorTo(const VECTOR* v) { LineTo(&v->p1); }

void SIMPLE_ITERATOR::PointTo(const IPOINT* p, int flags) {
  if (target == nullptr) return;
  const uint16_t header = (flags & 0xFFFF) != 0 ? kNodeLine : kNodeOffCurve;
  lastIndex = Append(header, p, 1);
  current = *p;
  lastKind = header;
  impliedEnd = 0;
}

void SIMPLE_ITERATOR::CurveTo(const CURVE* c) {
  if (target == nullptr) return;
  if (simplify) {
    if (c->p1 == current && c->p2 == current && c->p3 == current) return;
    if (c->IsStraight()) {
      LineTo(&c->p3);
      return;
    }
  }
  if (lastKind == kNodeCurve) {
    if (NODE* last = LastNode(); last != nullptr && last->IsCurve()) {
      const int masters = target->Masters();
      // A curve node stores its end at 0 and its controls at 1 and 2, so the arriving tangent runs
      // from point 2 to point 0. The flag goes on the earlier curve, which owns the joint.
      const SPOINT end = *last->PointAt(masters, 0, 0);
      const SPOINT a = SPOINT::Difference(end, *last->PointAt(masters, 0, 2));
      const SPOINT b = SPOINT::Difference(SPOINT::FromIPOINT(c->p1), end);
      MarkJoin(a, b, last, nullptr);
    }
  }
  const IPOINT pts[3] = {c->p3, c->p1, c->p2};
  lastIndex = Append(kNodeCurve, pts, 3);
  current = c->p3;
  lastKind = kNodeCurve;
  impliedEnd = 0;
}

void SIMPLE_ITERATOR::SplineTo(const SHORTSPLINE* s, int endsOnCurve) {
  if (target == nullptr) return;
  // Splines arrive in doubled coordinates, which keeps implied midpoints whole; nodes get the
  // halves.
  current = s->p2 / 2;
  lastKind = kNodeLine;
  bool addOffCurve = true;
  if (impliedEnd) {
    const IPOINT mid = (lastSpline.p1 + s->p1) / 2;
    // On one axis, doubled controls 40 and 80 with a joint at 60: the on-curve node at 30 is what
    // 20 and 40 imply, so it is turned into the off-curve 40.
    if (s->p0 == mid && lastSpline.p1 != s->p1) {
      // The on-curve node at the previous piece's implied end is redundant:
      // it becomes this piece's off-curve node.
      NODE* last = LastNode();
      if (last == nullptr && target->Count() > 0) last = target->GetNode(target->Count() - 1);
      if (last != nullptr && last->IsLine()) {
        last->header = kNodeOffCurve;
        last->SetPointAllMasters(target->Masters(), SPOINT::FromIPOINT(s->p1 / 2), 0);
        addOffCurve = false;
      }
    }
  }
  // Saved only now, as the test above needs the previous piece.
  lastSpline = *s;
  if (addOffCurve) {
    const IPOINT off = s->p1 / 2;
    Append(kNodeOffCurve, &off, 1);
  }
  lastIndex = Append(kNodeLine, &current, 1);
  impliedEnd = endsOnCurve == 0 ? 1 : 0;
}

void SIMPLE_ITERATOR::ClosePath() {
  if (target == nullptr) return;
  const bool closed = current == start && (moveHeader & kNodeFlag) == 0;
  const int count = target->Count();
  NODE* tail = count > 0 ? target->GetNode(count - 1) : nullptr;
  if (tail != nullptr && lastKind == kNodeLine && closed && tail->IsLine()) {
    // A line (or a quadratic's on-curve end) that only returns to the start.
    target->RemoveLastNode();
    // The index would otherwise name the node just removed.
    lastIndex = -1;
    return;
  }
  NODE* last = LastNode();
  if (last == nullptr || count <= 1 || lastKind != kNodeCurve || !closed || !last->IsCurve()) return;
  NODE* move = target->GetNode(moveIndex);
  NODE* first = moveIndex + 1 < count ? target->GetNode(moveIndex + 1) : nullptr;
  if (move == nullptr || !move->IsMove() || first == nullptr || !first->IsCurve()) return;
  const int masters = target->Masters();
  const SPOINT here = SPOINT::FromIPOINT(current);
  const SPOINT a = SPOINT::Difference(here, *last->PointAt(masters, 0, 2));
  const SPOINT b = SPOINT::Difference(*first->PointAt(masters, 0, 1), here);
  // The closing joint belongs to two nodes, the last curve and the move, so both get the flag.
  MarkJoin(a, b, last, move);
}

void SIMPLE_ITERATOR::End() {
  if (target == nullptr) return;
  target->Compact(0);
  lastIndex = -1;
}

}  // namespace eng
