// Node-by-node editing of a CONTOUR: inserting and deleting nodes, closing
// and opening sub-contours, scaling ranges of points, and the test whether
// two outlines correspond closely enough to be masters or mask of each other.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kip/engine/contour.h"
#include "kip/engine/memory.h"
#include "kip/engine/segments.h"

namespace eng {
namespace {

// The index after the last node of the sub-contour that starts at `first`.
int SubpathStop(const CONTOUR& c, int first) {
  // Starts past `first`, so the result is at least first + 1 even when that node is no move. Loops
  // that step from stop to stop therefore always advance. For move, line, line, move and first = 0
  // the result is 3.
  int i = first + 1;
  for (; i < c.Count(); ++i) {
    if (c.GetNode(i)->IsMove()) break;
  }
  return i;
}

// Point 0 of `node` equals point 0 of `other` in every master (never for a
// node without points, as stored contours may hold).
bool SameEnd(const NODE* node, const NODE* other, int masters) {
  // The point counts are tested first, so SamePoints is not reached for a node without points.
  return node->PointCount() > 0 && other->PointCount() > 0 && node->SamePoints(masters, other) != 0;
}

}  // namespace

// Hands back the previous step so that a caller can restore it later.
uint32_t CONTOUR::SetStep(uint32_t step) {
  const uint32_t old = step_;
  step_ = step;
  return old;
}

// An index outside 0 .. masters_ - 1 leaves the contour as it is.
void CONTOUR::CopyMasterToAll(int master) {
  if (master < 0 || master >= masters_) return;
  NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) n->SpreadMaster(masters_, master);
}

// Compares node types in order and ignores coordinates. The master counts must match first, since
// Next steps through the buffer with them.
int CONTOUR::SameStructure(const CONTOUR* other) const {
  if (other == nullptr || other->count_ != count_ || other->masters_ != masters_) return 0;
  const NODE* a = GetNode(0);
  const NODE* b = other->GetNode(0);
  for (int i = 0; i < count_; ++i, a = a->Next(masters_), b = b->Next(masters_)) {
    if (a->Type() != b->Type()) return 0;
  }
  return 1;
}

// A negative masterA or masterB selects the comparison of every master with its counterpart, which
// needs equal master counts. Otherwise one master of this contour is held against one of the
// other, and the two counts may differ.
int CONTOUR::SamePointsAs(const CONTOUR* other, int masterA, int masterB) const {
  if (other == nullptr || other->count_ != count_) return 0;
  const bool each = masterA < 0 || masterB < 0;
  if (each && other->masters_ != masters_) return 0;
  if (!each && (masterA >= masters_ || masterB >= other->masters_)) return 0;
  // Each contour is walked and read with its own master count; mixing them up would address the
  // wrong points.
  const int om = other->masters_;
  const NODE* a = GetNode(0);
  const NODE* b = other->GetNode(0);
  for (int i = 0; i < count_; ++i, a = a->Next(masters_), b = b->Next(om)) {
    if (a->Type() != b->Type()) return 0;
    for (int k = 0; k < a->PointCount(); ++k) {
      if (each) {
        for (int m = 0; m < masters_; ++m) {
          if (*a->PointAt(masters_, m, k) != *b->PointAt(om, m, k)) return 0;
        }
      } else if (*a->PointAt(masters_, masterA, k) != *b->PointAt(om, masterB, k)) {
        return 0;
      }
    }
  }
  return 1;
}

// Counts move nodes, so nodes standing before the first move add nothing.
int CONTOUR::CountSubpaths() const {
  int n = 0;
  const NODE* node = GetNode(0);
  for (int i = 0; i < count_ && node != nullptr; ++i, node = node->Next(masters_)) n += node->IsMove() ? 1 : 0;
  return n;
}

// A move is no segment itself. A move to (0,0) with lines to (10,0) and (10,10) counts 3: two
// lines and the implicit closing one. With a further line back to (0,0) it is again 3, as nothing
// is left to close implicitly.
int CONTOUR::CountSegments() const {
  int n = 0;
  const NODE* move = nullptr;
  const NODE* node = GetNode(0);
  for (int i = 0; i < count_ && node != nullptr; ++i) {
    const NODE* next = i + 1 < count_ ? node->Next(masters_) : nullptr;
    if (node->IsMove()) {
      move = node;
    } else {
      ++n;
    }
    // The sub-contour ends here: an implicit closing line when it does not
    // return to its start in every master.
    if ((next == nullptr || next->IsMove()) && move != nullptr && !SameEnd(node, move, masters_)) ++n;
    node = next;
  }
  return n;
}

// The flag is read from the move node alone and decides for its whole sub-contour. The caller owns
// the result, which is an empty contour when nothing is flagged and null when building it failed.
CONTOUR* CONTOUR::ExtractFlaggedSubpaths() const {
  CONTOUR* out = new CONTOUR(masters_);
  for (int i = 0; i < count_;) {
    const int stop = SubpathStop(*this, i);
    const NODE* n = GetNode(i);
    if (n->IsMove() && (n->header & kNodeFlag)) out->AppendNodes(this, i, stop - i);
    i = stop;
  }
  if (out->Error() != kContourSound) {
    delete out;
    return nullptr;
  }
  return out;
}

// Closes the gap in the packed node buffer. Sub-contours are bounded only by their moves, so
// deleting a move joins the nodes after it to the sub-contour before. Node pointers held by the
// caller are stale afterwards.
int CONTOUR::DeleteNode(int i) {
  NODE* node = i >= 0 ? GetNode(i) : nullptr;
  if (node == nullptr) return 0;
  const uint32_t at = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(node) - nodes_);
  const uint32_t size = static_cast<uint32_t>(node->Size(masters_));
  std::memmove(nodes_ + at, nodes_ + at + size, used_ - at - size);
  used_ -= size;
  --count_;
  lastNode_ = nullptr;
  // Remembered before DropIndex, so that the index is rebuilt only if there was one, and only once
  // bytes and count are final.
  const bool indexed = indexValid_;
  DropIndex();
  Compact(1);
  if (indexed) BuildIndex();
  return 1;
}

// Places the node before node i, or appends it when i is at or past the end. Returns the stored
// node, or null when the arguments are refused or room cannot be reserved.
NODE* CONTOUR::InsertNode(const NODE* node, int i) {
  if (node == nullptr || i < 0 || !NODE::IsKnownType(node->header)) return nullptr;
  if (i >= count_) return AppendNode(node);
  NODE local;
  local.CopyFrom(masters_, node);  // the node may lie in this buffer, which may move
  const uint32_t size = static_cast<uint32_t>(local.Size(masters_));
  ReserveBytes(size);
  // Looked up only after ReserveBytes, because a pointer taken earlier could refer to the old
  // buffer.
  NODE* target = error_ == kContourSound ? GetNode(i) : nullptr;
  if (target == nullptr) return nullptr;
  const uint32_t at = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(target) - nodes_);
  // The tail overlaps its new place, so this must be memmove; it opens a gap of exactly `size`
  // bytes.
  std::memmove(nodes_ + at + size, nodes_ + at, used_ - at);
  std::memcpy(nodes_ + at, static_cast<const void*>(&local), size);
  used_ += size;
  ++count_;
  lastNode_ = nullptr;
  if (indexValid_) BuildIndex();
  return NodeAtOffset(at);
}

// A contour already in error is left alone. A start outside the contour sets an error, while a
// count running past the end is cut: with 10 nodes, first = 7 and n = 100, three nodes go.
void CONTOUR::DeleteNodes(int first, int n) {
  if (nodes_ == nullptr || n <= 0 || error_ != kContourSound) return;
  if (first < 0 || first >= count_) {
    error_ = kContourMissingNodes;
    return;
  }
  // Added in 64 bits, since first + n could overflow an int for a large n.
  const int stop = static_cast<int>(std::min<int64_t>(count_, static_cast<int64_t>(first) + n));
  const uint32_t from = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(GetNode(first)) - nodes_);
  // No node exists at index count_, so a range reaching the end takes the used size as its limit.
  const uint32_t to = stop < count_ ? static_cast<uint32_t>(reinterpret_cast<uint8_t*>(GetNode(stop)) - nodes_) : used_;
  std::memmove(nodes_ + from, nodes_ + to, used_ - to);
  used_ -= to - from;
  count_ -= stop - first;
  lastNode_ = nullptr;
  const bool indexed = indexValid_;
  DropIndex();
  Compact(1);
  if (indexed) BuildIndex();
}

// Inserts up to n nodes of src before node `at`. A negative `at` means the front, and one past the
// end appends. Node sizes depend on the master count, so both contours must agree on it before
// bytes can be copied whole.
void CONTOUR::InsertNodes(const CONTOUR* src, int at, int first, int n) {
  if (n <= 0 || src == nullptr) return;
  if (src->masters_ != masters_) {
    error_ = kContourMasterMismatch;
    return;
  }
  if (first < 0 || first >= src->count_) {
    error_ = kContourMissingNodes;
    return;
  }
  if (count_ == 0 || at >= count_) {
    AppendNodes(src, first, n);
    return;
  }
  if (at < 0) at = 0;
  const int stop = static_cast<int>(std::min<int64_t>(src->count_, static_cast<int64_t>(first) + n));
  const uint32_t from = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(src->GetNode(first)) - src->nodes_);
  const uint32_t to = stop < src->count_
                          ? static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(src->GetNode(stop)) - src->nodes_)
                          : src->used_;
  const uint32_t bytes = to - from;
  // A copy of the range first: the source may be this contour.
  uint8_t* range = static_cast<uint8_t*>(MemAlloc(bytes));
  if (range == nullptr) {
    error_ = kContourNoMemory;
    return;
  }
  std::memcpy(range, src->nodes_ + from, bytes);
  // Cleared before the reservation, as the buffer may move and leave the cached pointer dangling.
  lastNode_ = nullptr;
  ReserveBytes(bytes);
  NODE* target = error_ == kContourSound ? GetNode(at) : nullptr;
  if (target != nullptr) {
    const uint32_t pos = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(target) - nodes_);
    std::memmove(nodes_ + pos + bytes, nodes_ + pos, used_ - pos);
    std::memcpy(nodes_ + pos, range, bytes);
    used_ += bytes;
    count_ += stop - first;
    lastNode_ = nullptr;
    if (indexValid_) BuildIndex();
  }
  // Reached whether or not the reservation succeeded, so the temporary copy is released either
  // way.
  MemFree(range);
}

// Converts only a curve whose controls sit on its ends in every master: point 1 on the previous
// node's point 0, and point 2 on its own point 0. The index must be above 0 because the previous
// node is needed.
int CONTOUR::CurveToLine(int i) {
  const NODE* node = i > 0 ? GetNode(i) : nullptr;
  if (node == nullptr || !node->IsCurve()) return 0;
  const NODE* prev = GetNode(i - 1);
  if (prev->PointCount() == 0) return 0;
  for (int m = 0; m < masters_; ++m) {
    if (*node->PointAt(masters_, m, 1) != *prev->PointAt(masters_, m, 0)) return 0;
    if (*node->PointAt(masters_, m, 2) != *node->PointAt(masters_, m, 0)) return 0;
  }
  NODEBUFFER buffer;
  // The line is built in a separate buffer before the curve is deleted, since its points come from
  // that curve. Of the header bits only the selection is carried over.
  NODE* line = buffer.AsNode();
  *line = NODE(masters_, kNodeLine | (node->header & kNodeSelected), node->pts);
  DeleteNode(i);
  return InsertNode(line, i) != nullptr ? 1 : 0;
}

// Builds the closed outline aside and adopts it only when a line was added and no error arose.
// Otherwise the contour stays untouched and the result is 0.
int CONTOUR::CloseSubpathsWithLines() {
  CONTOUR rebuilt(masters_);
  NODEBUFFER buffer;
  bool added = false;
  for (int i = 0; i < count_;) {
    const int stop = SubpathStop(*this, i);
    rebuilt.AppendNodes(this, i, stop - i);
    const NODE* move = GetNode(i);
    const NODE* last = GetNode(stop - 1);
    // The line takes the move's points, so it ends on the start in each master. A lone move with
    // points equals itself and gets no line.
    if (move->IsMove() && !SameEnd(last, move, masters_)) {
      NODE* line = buffer.AsNode();
      *line = NODE(masters_, kNodeLine, move->pts);
      rebuilt.AppendNode(line);
      added = true;
    }
    i = stop;
  }
  if (!added || rebuilt.Error() != kContourSound) return 0;
  Adopt(&rebuilt);
  return 1;
}

// The counterpart of CloseSubpathsWithLines, with the same build aside and adopt at the end. At
// most one line per sub-contour is dropped in a call.
int CONTOUR::RemoveClosingLines() {
  CONTOUR rebuilt(masters_);
  bool removed = false;
  for (int i = 0; i < count_;) {
    const int stop = SubpathStop(*this, i);
    const NODE* move = GetNode(i);
    const NODE* last = GetNode(stop - 1);
    // Only a line back to the start in every master closes nothing: in a
    // master where it does not return, it is part of the shape.
    const bool closing = stop - 1 > i && move->IsMove() && last->IsLine() && SameEnd(last, move, masters_);
    rebuilt.AppendNodes(this, i, closing ? stop - 1 - i : stop - i);
    removed = removed || closing;
    i = stop;
  }
  if (!removed || rebuilt.Error() != kContourSound) return 0;
  Adopt(&rebuilt);
  return 1;
}

int CONTOUR::RemoveReturnSegments() {
  int found = 0;
  // Collected from the last node to the first, deleted in that order.
  for (int i = count_ - 1; i > 0; --i) {
    const NODE* node = GetNode(i);
    if (!node->IsLine() && !node->IsCurve()) continue;
    const NODE* move = GetNode(SubpathStart(i));
    if (!move->IsMove() || !SameEnd(node, move, masters_)) continue;
    if (node->IsCurve()) {
      const NODE* prev = GetNode(i - 1);
      // A curve returning to the start may enclose a shape, so it goes only if it is straight in
      // every master. The loop ends at the first master where it is not.
      bool straight = prev->PointCount() > 0;
      for (int m = 0; m < masters_ && straight; ++m) {
        const CURVE c(
            IPOINT::FromSPOINT(*prev->PointAt(masters_, m, 0)), IPOINT::FromSPOINT(*node->PointAt(masters_, m, 1)),
            IPOINT::FromSPOINT(*node->PointAt(masters_, m, 2)), IPOINT::FromSPOINT(*node->PointAt(masters_, m, 0)));
        straight = c.IsStraight() != 0;
      }
      if (!straight) continue;
    }
    DeleteNode(i);
    found = 1;
  }
  return found;
}

// Scales nodes first .. last inclusive. A negative or too large `last` means the last node, and a
// negative master means all masters.
int CONTOUR::ScalePoints(int master, double sx, double sy, int first, int last) {
  if (count_ == 0 || first < 0 || master >= masters_) return 0;
  if (last < 0 || last >= count_) last = count_ - 1;
  if (first > last) return 0;
  // The rounded value must fit a signed 16-bit coordinate: 20000 scaled by 2 gives 40000 and is
  // refused. A NaN fails both comparisons and is refused too.
  auto fits = [](double v) {
    const double r = RoundHalfDown(v);
    return r >= -32768.0 && r <= 32767.0;
  };
  const int m0 = master < 0 ? 0 : master;
  const int m1 = master < 0 ? masters_ - 1 : master;
  // Every result is checked before anything is written: a scaling that
  // would wrap a coordinate is refused whole.
  NODE* n = GetNode(first);
  for (int i = first; i <= last && n != nullptr; ++i, n = n->Next(masters_)) {
    for (int m = m0; m <= m1; ++m) {
      for (int k = 0; k < n->PointCount(); ++k) {
        const SPOINT* p = n->PointAt(masters_, m, k);
        if (!fits(p->x * sx) || !fits(p->y * sy)) {
          error_ = kContourMissingNodes;
          return 0;
        }
      }
    }
  }
  n = GetNode(first);
  for (int i = first; i <= last && n != nullptr; ++i, n = n->Next(masters_)) {
    for (int m = m0; m <= m1; ++m) n->ScaleMaster(masters_, m, sx, sy);
  }
  return 1;
}

// Removes sub-contours whose box in the given master is below `size` in both directions. With size
// 10 a 9 by 9 box goes, while 10 by 3 stays. Control points count towards the box, so it can be
// larger than the visible curve.
int CONTOUR::RemoveSmallSubpaths(int master, int size) {
  if (master < 0 || master >= masters_) return 0;
  int removed = 0;
  int stop = count_;
  // Works from the last sub-contour to the first, so a deletion does not shift those still to be
  // measured.
  while (stop > 0) {
    const int first = SubpathStart(stop - 1);
    SRECT box;
    const NODE* n = GetNode(first);
    for (int i = first; i < stop; ++i, n = n->Next(masters_)) {
      if (i == first && n->IsMove()) {
        box.IncludePoint(*n->PointAt(masters_, master, 0));
        continue;
      }
      for (int k = 0; k < n->PointCount(); ++k) box.IncludePoint(*n->PointAt(masters_, master, k));
    }
    const int width = Wrap16(box.max.x - box.min.x);
    const int height = Wrap16(box.max.y - box.min.y);
    if (width < size && height < size) {
      DeleteNodes(first, stop - first);
      removed = 1;
    }
    stop = first;
  }
  return removed;
}

// --- IsCompatible ---------------------------------------------------------------------------

namespace {

// One outline's side of the comparison.
struct CompatSide {
  const CONTOUR* c;
  // Kept per side because the outlines may differ in master count, and PointAt needs that of its
  // own contour.
  int masters;
  SRECT boxes[kMaxMasters];

  IPOINT On(const NODE* n, int j) const { return IPOINT::FromSPOINT(*n->PointAt(masters, j, 0)); }
  IPOINT Control(const NODE* n, int j, int k) const { return IPOINT::FromSPOINT(*n->PointAt(masters, j, k)); }
};

struct SegmentShape {
  // chord is the distance between the ends and poly the length through the control points. r is a
  // signed area measure divided by poly, and s is the sine of the turn from this segment into the
  // next.
  double chord = 0.0;
  double poly = 0.0;
  double r = 0.0;
  double s = 0.0;
};

// The segment ending at node i, in master j.
SegmentShape Shape(const CompatSide& side, int i, int j) {
  const CONTOUR& c = *side.c;
  const NODE* node = c.GetNode(i);
  // A move stands for the closing segment, which comes from the last node of its sub-contour.
  const int prevIndex = node->IsMove() ? c.SubpathEnd(i) : i - 1;
  const NODE* prev = c.GetNode(prevIndex);
  const IPOINT p0 = side.On(prev, j);
  const IPOINT p3 = side.On(node, j);
  // A line gets its ends as controls, so one formula serves both kinds; the cross products then
  // cancel and r is 0.
  const IPOINT p1 = node->IsCurve() ? side.Control(node, j, 1) : p0;
  const IPOINT p2 = node->IsCurve() ? side.Control(node, j, 2) : p3;
  SegmentShape out;
  out.chord = p3.Distance(p0);
  out.poly = p1.Distance(p0) + p2.Distance(p1) + p3.Distance(p2);
  auto cross = [](const IPOINT& a, const IPOINT& b) {
    return static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
  };
  // The shoelace sum, twice the signed area of the control polygon. For (0,0), (0,30), (30,30),
  // (30,0) it is -1800; with poly = 90, r becomes -20.
  const double area = cross(p0, p1) + cross(p1, p2) + cross(p2, p3) + cross(p3, p0);
  out.r = area / out.poly;
  DPOINT in;
  if (node->IsLine()) {
    in = DPOINT(p3) - DPOINT(p0);
  } else if (node->IsCurve()) {
    in = DPOINT(p3) - DPOINT(p2);
  }
  const int last = c.SubpathEnd(i);
  // After the last node the outline continues at its start, so the turn there is measured towards
  // the first node.
  const int nextIndex = i == last ? c.SubpathStart(i) : i + 1;
  const NODE* next = c.GetNode(nextIndex);
  // A curve leaves towards its first control point, a line towards its end.
  const IPOINT target = next->IsCurve() ? side.Control(next, j, 1) : side.On(next, j);
  const DPOINT outDir = DPOINT(target) - DPOINT(p3);
  out.s = in.Normalized().Cross(outDir.Normalized());
  return out;
}

// Makes a one-sided test symmetric, so the order of the two outlines does not matter to it.
bool Either(double a, double b, bool (*test)(double, double)) { return test(a, b) || test(b, a); }

// The tests of one segment pair; false when they tell the outlines apart.
bool SegmentsAgree(const SegmentShape& a, const SegmentShape& b) {
  // Tells a nearly vanished segment from a clear one: chords of 3 and 50 fail, 3 and 30 pass.
  if (Either(a.chord, b.chord, [](double x, double y) { return x < 5 && y > 40; })) return false;
  if (Either(a.poly, b.poly, [](double x, double y) { return x < 5 && y > 30; })) return false;
  // Two tiny segments agree at once, without comparing area or turn.
  if (a.poly < 3 && b.poly < 3) return true;
  const double ra = std::fabs(a.r);
  const double rb = std::fabs(b.r);
  // Signs and sizes of r matter only once one of them exceeds 100. So -60 against 120 fails for
  // opposite signs, while -60 against 60 is not tested here.
  if (ra > 100 || rb > 100) {
    if (Either(a.r, b.r, [](double x, double y) { return x < -50 && y > 50; })) return false;
    if (ra - rb > std::min(ra, rb)) return false;
  }
  const double sa = std::fabs(a.s);
  const double sb = std::fabs(b.s);
  // Sizes of 0.1 and 0.9 fail here. -0.5 and 0.5 pass this line but fail the sign test below,
  // which needs both values beyond 0.17.
  if ((sa < 0.17 && sb > 0.8) || (sb < 0.17 && sa > 0.8)) return false;
  if (!(sa < 0.17 && sb < 0.17)) {
    if (Either(a.s, b.s, [](double x, double y) { return x < -0.17 && y > 0.17; })) return false;
  }
  return true;
}

// The sub-contour first .. stop - 1 placed alike within its boxes.
bool PlacedAlike(const CompatSide& a, const CompatSide& b, int first, int stop, int m) {
  int64_t sum = 0;
  int64_t n = 0;
  for (int i = first; i < stop; ++i) {
    const NODE* na = a.c->GetNode(i);
    const NODE* nb = b.c->GetNode(i);
    for (int j = 0; j < m; ++j) {
      const SRECT& ba = a.boxes[j];
      const SRECT& bb = b.boxes[j];
      const SPOINT da(Wrap16(ba.max.x - ba.min.x) / 3, Wrap16(ba.max.y - ba.min.y) / 3);
      const SPOINT db(Wrap16(bb.max.x - bb.min.x) / 3, Wrap16(bb.max.y - bb.min.y) / 3);
      const SPOINT oa = SPOINT::Difference(*na->PointAt(a.masters, j, 0), ba.min);
      const SPOINT ob = SPOINT::Difference(*nb->PointAt(b.masters, j, 0), bb.min);
      // A side shorter than 3 gives a third of 0, so that axis is left out rather than divided by
      // zero.
      if (da.x != 0 && db.x != 0) sum += std::abs(oa.x / da.x - ob.x / db.x);
      if (da.y != 0 && db.y != 0) sum += std::abs(oa.y / da.y - ob.y / db.y);
      ++n;
    }
  }
  // n counts node and master pairs. With 12 pairs a cell difference of 8 in total gives 1.5 and
  // passes, while 9 gives 1.33 and fails. A sum of 0 passes without the division.
  return !(sum > 0 && static_cast<double>(n) / static_cast<double>(sum) < 1.5);
}

}  // namespace

// Without bit 1 of the mode only the numbers of sub-contours are compared, and bit 2 has no
// effect. With bit 1 the node counts must match and moves must stand at the same indices, but a
// line may face a curve. Bit 2 adds the measurements of shape and placement.
int CONTOUR::IsCompatible(const CONTOUR* other, int mode) const {
  if (other == nullptr) return 0;
  if (count_ == 0 && other->count_ == 0) return 1;
  if (!(mode & 1)) return CountSubpaths() == other->CountSubpaths() ? 1 : 0;
  if (count_ != other->count_) return 0;
  const bool geometric = (mode & 2) != 0;
  // Only masters present in both outlines are measured.
  const int m = std::min(masters_, other->masters_);
  // The geometric tests measure every node: a node without points (as
  // stored contours may hold) cannot be measured, so it tells them apart.
  if (geometric) {
    for (int i = 0; i < count_; ++i) {
      if (GetNode(i)->PointCount() == 0 || other->GetNode(i)->PointCount() == 0) return 0;
    }
  }
  CompatSide a{this, masters_, {}};
  CompatSide b{other, other->masters_, {}};
  int move = 0;
  // Runs one step past the last node, because a sub-contour is judged when the next move or the
  // end is reached; the extra step judges the last one.
  for (int i = 0; i <= count_; ++i) {
    const NODE* na = i < count_ ? GetNode(i) : nullptr;
    const NODE* nb = i < count_ ? other->GetNode(i) : nullptr;
    if (na != nullptr) {
      if (na->IsOffCurve() || nb->IsOffCurve()) return 0;
      if ((na->IsMove() || nb->IsMove()) && !(na->IsMove() && nb->IsMove())) return 0;
    }
    if (!geometric) continue;
    if (na == nullptr || na->IsMove()) {
      // Must come before the boxes are emptied below, as it reads those of the sub-contour just
      // finished. A lone move has no placement to compare and is skipped.
      if (i > 0 && i - move > 1 && !PlacedAlike(a, b, move, i, m)) return 0;
      if (na == nullptr) return 1;
      for (int j = 0; j < m; ++j) {
        a.boxes[j].SetEmpty();
        b.boxes[j].SetEmpty();
      }
      move = i;
    }
    for (int j = 0; j < m; ++j) {
      a.boxes[j].IncludePoint(*na->PointAt(masters_, j, 0));
      b.boxes[j].IncludePoint(*nb->PointAt(other->masters_, j, 0));
      if (!SegmentsAgree(Shape(a, i, j), Shape(b, i, j))) return 0;
    }
  }
  return 1;
}

}  // namespace eng
