// CONTOUR::Iterate: the one driver of the iterator protocol.  It walks the
// packed nodes of one master and turns them into MoveTo, LineTo, CurveTo,
// SplineTo and ClosePath calls, filling the iterator's per-master buffers
// with the same segment in every master before each call.
//
// Quadratic runs: off-curve nodes are gathered into pieces whose points are
// doubled, so that the implied on-curve midpoint of two off-curve points a
// and b is exactly a + b.  An off-curve node directly before a cubic curve
// node is walked as a line node (the same reading the contour's flag
// normalisation gives it): the quadratic it would leave pending ends there,
// on-curve, before the curve starts from that point.
#include "kip/engine/contour.h"
#include "kip/engine/contour_iterator.h"

namespace eng {
namespace {

// One walk's state.  The pending quadratic of every master is kept here and
// copied into the iterator's buffers before each call, so an iterator that
// writes into its own buffers cannot disturb the walk.
class Walk {
 public:
  Walk(const CONTOUR& contour, CONTOUR_ITERATOR* it, int master) : it_(it), masters_(contour.Masters()), m_(master) {}

  void Run(const CONTOUR& contour, int start, unsigned short skip);

 private:
  IPOINT Point(const NODE* n, int j, int k) const { return IPOINT::FromSPOINT(*n->PointAt(masters_, j, k)); }
  // Point 0 of master j of the last node that had points (the node a
  // segment starts from); (0, 0) before any.
  IPOINT Prev(int j) const { return pointed_ ? Point(pointed_, j, 0) : IPOINT(); }

  void MoveNode(const NODE* node, const IPOINT& cur);
  void LineNode(const NODE* node, const IPOINT& cur);
  void OffCurveNode(const NODE* node, const IPOINT& cur);
  void CurveNode(const NODE* node);
  // Ends the pending quadratic at the start of the open contour (endsOnCurve 0).
  void FinishTowardStart();
  // Ends the pending quadratic at the given node's point 0 (endsOnCurve 1).
  void FinishAt(const NODE* node);
  void SendSpline(int endsOnCurve);
  void ClosingVectors();
  // Finishes a pending spline and closes the sub-contour begun by the last
  // move node, if any.
  void CloseOpenSubpath();

  CONTOUR_ITERATOR* it_;
  const int masters_;
  const int m_;
  const NODE* prev_ = nullptr;     // the previous node
  const NODE* pointed_ = nullptr;  // the last node with a point
  const NODE* move_ = nullptr;     // the open contour's move node
  IPOINT prevPt_;
  IPOINT startPt_;
  IPOINT starts_[kMaxMasters];
  SHORTSPLINE pend_[kMaxMasters];
  bool pending_ = false;
  bool lastSkipped_ = false;
};

void Walk::SendSpline(int endsOnCurve) {
  for (int j = 0; j < masters_; ++j) it_->splines[j] = pend_[j];
  SHORTSPLINE sp = pend_[m_];
  it_->SplineTo(&sp, endsOnCurve);
}

void Walk::FinishTowardStart() {
  for (int j = 0; j < masters_; ++j) {
    pend_[j].p2 = (move_ ? Point(move_, j, 0) : starts_[j]) * 2;
    pend_[j].p1 = pend_[j].p1 * 2;
  }
  pend_[m_].p2 = startPt_ * 2;
  it_->prevNode = prev_;
  it_->curNode = move_;
  SendSpline(0);
  pending_ = false;
}

void Walk::FinishAt(const NODE* node) {
  for (int j = 0; j < masters_; ++j) {
    pend_[j].p2 = Point(node, j, 0) * 2;
    pend_[j].p1 = pend_[j].p1 * 2;
  }
  SendSpline(1);
  pending_ = false;
}

void Walk::ClosingVectors() {
  for (int j = 0; j < masters_; ++j) it_->vectors[j] = VECTOR(Prev(j), Point(move_, j, 0));
}

void Walk::CloseOpenSubpath() {
  if (pending_) FinishTowardStart();
  if (move_ == nullptr) return;
  it_->prevNode = prev_;
  it_->curNode = move_;
  ClosingVectors();
  it_->ClosePath();
  move_ = nullptr;
}

void Walk::MoveNode(const NODE* node, const IPOINT& cur) {
  CloseOpenSubpath();
  for (int j = 0; j < masters_; ++j) it_->points[j] = Point(node, j, 0);
  IPOINT p = cur;
  it_->MoveTo(&p, node->header & kNodeFlag);
  startPt_ = cur;
  for (int j = 0; j < masters_; ++j) starts_[j] = Point(node, j, 0);
  move_ = node;
  lastSkipped_ = false;
}

void Walk::LineNode(const NODE* node, const IPOINT& cur) {
  it_->prevNode = prev_;
  it_->curNode = node;
  if (pending_) {
    FinishAt(node);
    return;
  }
  for (int j = 0; j < masters_; ++j) it_->vectors[j] = VECTOR(Prev(j), Point(node, j, 0));
  it_->vectors[m_] = VECTOR(prevPt_, cur);
  IPOINT p = cur;
  it_->LineTo(&p);
}

void Walk::OffCurveNode(const NODE* node, const IPOINT& cur) {
  it_->prevNode = prev_;
  it_->curNode = node;
  if (pending_) {
    // Two off-curve points in a row: the piece ends at their midpoint.
    for (int j = 0; j < masters_; ++j) {
      pend_[j].p2 = pend_[j].p1 + Point(node, j, 0);
      pend_[j].p1 = pend_[j].p1 * 2;
    }
    SendSpline(0);
    for (int j = 0; j < masters_; ++j) {
      pend_[j].p0 = pend_[j].p2;
      pend_[j].p1 = Point(node, j, 0);
    }
    return;
  }
  for (int j = 0; j < masters_; ++j) pend_[j] = SHORTSPLINE(Prev(j) * 2, Point(node, j, 0), IPOINT());
  pend_[m_].p0 = prevPt_ * 2;
  pend_[m_].p1 = cur;
  for (int j = 0; j < masters_; ++j) it_->splines[j] = pend_[j];
  pending_ = true;
}

void Walk::CurveNode(const NODE* node) {
  // A quadratic can only be pending here when a node without points stands
  // between its last off-curve point and the curve: it ends at that point.
  if (pending_ && pointed_ != nullptr) {
    it_->prevNode = prev_;
    it_->curNode = node;
    FinishAt(pointed_);
  }
  pending_ = false;
  it_->prevNode = prev_;
  it_->curNode = node;
  for (int j = 0; j < masters_; ++j) {
    it_->curves[j] = CURVE(Prev(j), Point(node, j, 1), Point(node, j, 2), Point(node, j, 0));
  }
  it_->curves[m_].p0 = prevPt_;
  CURVE c = it_->curves[m_];
  it_->CurveTo(&c);
}

void Walk::Run(const CONTOUR& contour, int start, unsigned short skip) {
  const int count = contour.Count();
  int index = 0;
  const NODE* node = nullptr;
  if (start > 0) {
    prev_ = contour.GetNode(start - 1);
    node = contour.GetNode(start);
    if (prev_ == nullptr || node == nullptr) return;
    if (prev_->PointCount() > 0) {
      pointed_ = prev_;
      prevPt_ = Point(prev_, m_, 0);
    }
    index = start;
  } else {
    node = count > 0 ? contour.GetNode(0) : nullptr;
    prev_ = node;
    if (start == 0) it_->Begin();
  }
  it_->masters = masters_;

  for (; node != nullptr && index < count; ++index) {
    const bool hasPoint = node->PointCount() > 0;
    const IPOINT cur = hasPoint ? Point(node, m_, 0) : prevPt_;
    const NODE* next = index + 1 < count ? node->Next(masters_) : nullptr;
    switch (node->Type()) {
      case kNodeMove: {
        const bool flagged = (node->header & kNodeFlag) != 0;
        if (((skip & 1) && flagged) || ((skip & 2) && !flagged)) {
          CloseOpenSubpath();
          // Pass over the sub-contour: on to its last node.
          while (next != nullptr && next->Type() != kNodeMove) {
            node = next;
            ++index;
            next = index + 1 < count ? node->Next(masters_) : nullptr;
          }
          lastSkipped_ = true;
          break;
        }
        MoveNode(node, cur);
        break;
      }
      case kNodeLine:
        LineNode(node, cur);
        break;
      case kNodeOffCurve:
        if (next != nullptr && next->Type() == kNodeCurve) {
          LineNode(node, cur);
        } else {
          OffCurveNode(node, cur);
        }
        break;
      case kNodeCurve:
        CurveNode(node);
        break;
      default:
        break;
    }
    prev_ = node;
    if (node->PointCount() > 0) {
      pointed_ = node;
      prevPt_ = Point(node, m_, 0);
    }
    node = next;
  }

  it_->prevNode = prev_;
  it_->curNode = move_;
  if (start > 0) return;
  if (pending_) FinishTowardStart();
  if (move_ != nullptr) ClosingVectors();
  it_->prevNode = prev_;
  it_->curNode = move_;
  if (!lastSkipped_) it_->ClosePath();
  if (start == 0) it_->End();
}

}  // namespace

void CONTOUR::Iterate(CONTOUR_ITERATOR* it, int master, int start, unsigned short skip) const {
  if (it == nullptr) return;
  // A master outside the contour walks as a contour without nodes.
  if (master < 0 || master >= masters_) {
    if (start > 0) return;
    if (start == 0) it->Begin();
    it->masters = masters_;
    it->prevNode = it->curNode = nullptr;
    it->ClosePath();
    if (start == 0) it->End();
    return;
  }
  Walk walk(*this, it, master);
  walk.Run(*this, start, skip);
}

}  // namespace eng
