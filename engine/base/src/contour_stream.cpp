// The contour's stream form, its node-flag rules (smoothness, selection,
// the two node marks) and the reversal of contour direction.
#include <algorithm>
#include <cstring>

#include "kip/engine/bytestream.h"
#include "kip/engine/contour.h"
#include "kip/engine/memory.h"

namespace eng {
namespace {

// Kind codes of the stream form, indexed by code.
constexpr uint16_t kTypeOfCode[6] = {kNodeMove, kNodeLine, kNodeEmpty, kNodeCurve, kNodeOffCurve, kNodeStoredOne};

int CodeOfType(int type) {
  switch (type) {
    case kNodeMove:
      return 0;
    case kNodeLine:
      return 1;
    case kNodeEmpty:
      return 2;
    case kNodeCurve:
      return 3;
    case kNodeOffCurve:
      return 4;
    default:
      return 5;  // kNodeStoredOne: the only other type a contour holds
  }
}

// Vectors of the smoothness rules: differences of 16-bit points taken at
// full width.
IPOINT Diff(const SPOINT& a, const SPOINT& b) { return IPOINT::FromSPOINT(a) - IPOINT::FromSPOINT(b); }

bool IsLong(const IPOINT& v) { return v.Length2() > 1; }

// 2·|a × b| < |ax| + |ay| + |bx| + |by|: parallel or opposite within rounding.
bool Parallel(const IPOINT& a, const IPOINT& b) {
  const int64_t c = a.Cross(b);
  const int64_t s = int64_t{IAbs(a.x)} + IAbs(a.y) + IAbs(b.x) + IAbs(b.y);
  return 2 * (c < 0 ? -c : c) < s;
}

// Exactly one of the two components is 0.
bool AlongAxis(const IPOINT& v) { return (v.x == 0) != (v.y == 0); }

constexpr uint16_t kNotSmoothBits = static_cast<uint16_t>(~kNodeSmoothBits);

}  // namespace

// --- stream form -------------------------------------------------------------------

void CONTOUR::SaveToStream(BYTESTREAM* s) const {
  if (s == nullptr) return;
  s->PutInt(masters_);
  s->PutInt(static_cast<int32_t>(used_));
  s->PutInt(count_);
  SPOINT prev[kMaxMasters];
  const NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) {
    s->PutByte(CodeOfType(n->Type()) | ((n->header >> 8) & 0xF0));
    for (int k = 0; k < n->PointCount(); ++k) {
      for (int m = 0; m < masters_; ++m) {
        const SPOINT p = *n->PointAt(masters_, m, k);
        s->PutInt(int32_t{p.x} - prev[m].x);
        s->PutInt(int32_t{p.y} - prev[m].y);
        prev[m] = p;
      }
    }
  }
}

bool CONTOUR::LoadFromStream(BYTESTREAM* s) {
  Clear();
  if (s == nullptr) return false;
  const int32_t masters = s->GetInt();
  const int32_t bytes = s->GetInt();
  const int32_t nodes = s->GetInt();
  if (s->Failed() || masters < 1 || masters > kMaxMasters || bytes < 0 || nodes < 0) return false;
  // Every node takes at least one byte of the stream, and at most twice as
  // many bytes of buffer as of stream (1 + 2·points·masters against
  // 2 + 4·points·masters): a count beyond that cannot be sound.
  const int64_t remaining = s->Remaining();
  if (nodes > remaining || bytes > 2 * remaining || (nodes == 0) != (bytes == 0)) return false;
  if (nodes == 0) {
    masters_ = masters;
    return true;
  }
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(bytes)));
  if (buffer == nullptr) return false;

  uint32_t used = 0;
  uint32_t last = 0;
  SPOINT prev[kMaxMasters];
  bool ok = true;
  for (int32_t i = 0; i < nodes && ok; ++i) {
    const int kind = s->GetByte();
    const int code = kind & 0x0F;
    if (s->Failed() || code > 5) {
      ok = false;
      break;
    }
    const uint16_t header = static_cast<uint16_t>(((kind & 0xF0) << 8) | kTypeOfCode[code]);
    const uint32_t size = static_cast<uint32_t>(2 + 4 * masters * (header & 0xF));
    if (size > static_cast<uint32_t>(bytes) - used) {
      ok = false;  // the nodes need more bytes than the stream announced
      break;
    }
    NODE* node = reinterpret_cast<NODE*>(buffer + used);
    std::memcpy(static_cast<void*>(buffer + used), &header, sizeof header);
    for (int k = 0; k < (header & 0xF); ++k) {
      for (int m = 0; m < masters; ++m) {
        // Coordinates are 16-bit: the delta is added at full width and the
        // sum keeps its low 16 bits, whatever 32-bit delta the stream holds.
        const int64_t dx = s->GetInt();
        const int64_t dy = s->GetInt();
        prev[m] = SPOINT(Wrap16(prev[m].x + dx), Wrap16(prev[m].y + dy));
        *node->PointAt(masters, m, k) = prev[m];
      }
    }
    if (s->Failed()) ok = false;
    last = used;
    used += size;
  }
  if (!ok || used != static_cast<uint32_t>(bytes)) {
    MemFree(buffer);
    return false;
  }
  SetFromBuffer(buffer, used, used, nodes, masters);
  lastNode_ = NodeAtOffset(last);
  NormaliseFlags();
  return true;
}

// --- smoothness ---------------------------------------------------------------------

void CONTOUR::MarkSmoothNodes(int master) {
  if (master < 0 || master >= masters_ || count_ == 0) return;
  const int mc = masters_;
  auto pt = [mc, master](const NODE* n, int k) { return *n->PointAt(mc, master, k); };
  NODE* first = GetNode(0);
  NODE* move = nullptr;             // M: the current sub-contour's move node
  const NODE* afterMove = nullptr;  // the node after M
  SPOINT start;                     // S
  bool firstIsCurve = false;
  SPOINT prev;  // P

  auto finish = [&]() {
    // An implicit closing line from P back to S meets the first (curved)
    // segment at M.
    if (move == nullptr || !firstIsCurve || afterMove == nullptr || !afterMove->IsCurve()) return;
    if (prev == start) return;
    const IPOINT in = Diff(prev, start);
    const IPOINT out = Diff(pt(afterMove, 1), start);
    if (IsLong(in) && IsLong(out) && Parallel(in, out)) move->header |= kNodeSmooth;
  };

  NODE* n = first;
  for (int i = 0; i < count_ && n != nullptr; ++i) {
    NODE* following = n->Next(mc);
    const NODE* next = i + 1 < count_ ? following : first;
    n->header &= kNotSmoothBits;
    const SPOINT q = n->PointCount() > 0 ? pt(n, 0) : prev;
    if (n->IsLine()) {
      if (next->IsCurve()) {
        const IPOINT in = Diff(q, prev);
        const IPOINT out = Diff(pt(next, 1), q);
        if (IsLong(in) && IsLong(out) && Parallel(in, out)) n->header |= kNodeSmooth;
      }
    } else if (n->IsMove()) {
      finish();
      move = n;
      start = q;
      afterMove = next;
      firstIsCurve = next->IsCurve();
    } else if (n->IsCurve()) {
      const IPOINT in = Diff(q, pt(n, 2));
      if (next->IsCurve()) {
        const IPOINT out = Diff(pt(next, 1), q);
        if (Parallel(in, out)) {
          if (AlongAxis(in)) {
            n->header |= kNodeSmoothAxis;
          } else if (IsLong(in) && IsLong(out)) {
            n->header |= kNodeSmooth;
          }
        }
      } else if (next->IsMove()) {
        if (move != nullptr && q == start && firstIsCurve && afterMove != nullptr && afterMove->IsCurve()) {
          const IPOINT out = Diff(pt(afterMove, 1), q);
          if (IsLong(in) && IsLong(out) && Parallel(in, out)) {
            const uint16_t bits = AlongAxis(in) ? kNodeSmoothAxis : kNodeSmooth;
            n->header |= bits;
            move->header |= bits;
          }
        } else if (move != nullptr) {
          const IPOINT out = Diff(start, q);
          if (IsLong(in) && IsLong(out) && Parallel(in, out)) n->header |= kNodeSmooth;
        }
      } else if (next->IsLine()) {
        const IPOINT out = Diff(pt(next, 0), q);
        if (IsLong(in) && IsLong(out) && Parallel(in, out)) n->header |= kNodeSmooth;
      }
    }
    prev = q;
    n = following;
  }
  finish();
}

int CONTOUR::UpdateSmoothFlag(int master, int i) {
  if (master < 0 || master >= masters_ || i < 0 || i >= count_) return 0;
  const int mc = masters_;
  auto pt = [mc, master](const NODE* n, int k) { return *n->PointAt(mc, master, k); };
  NODE* n = GetNode(i);
  if (n->PointCount() == 0) return 0;
  const uint16_t before = n->header & kNodeSmoothBits;
  const int s = SubpathStart(i);
  const int e = SubpathEnd(i);
  NODE* move = GetNode(s);
  const NODE* next = i == e ? move : GetNode(i + 1);
  const NODE* prevNode = i == s ? GetNode(e) : GetNode(i - 1);
  const SPOINT p = pt(n, 0);

  if ((i == s || i == e) && (n->header & kNodeFlag)) {
    n->header &= kNotSmoothBits;
    return (before & kNodeSmooth) ? 1 : 0;
  }
  IPOINT in;
  IPOINT out;
  bool closing = false;
  auto lead = [&](const NODE* f) { return f->IsCurve() ? pt(f, 1) : pt(f, 0); };
  if (n->IsCurve()) {
    in = Diff(p, pt(n, 2));
    bool closes = i == e && move->PointCount() > 0;
    for (int m = 0; closes && m < mc; ++m) closes = *n->PointAt(mc, m, 0) == *move->PointAt(mc, m, 0);
    if (closes) {
      const NODE* f = s + 1 < count_ ? GetNode(s + 1) : move;
      if (f->PointCount() == 0) return 0;
      out = Diff(lead(f), p);
      closing = true;
    } else if (i == e) {
      if (move->PointCount() == 0) return 0;
      out = Diff(pt(move, 0), p);
    } else {
      if (next->PointCount() == 0) return 0;
      out = Diff(lead(next), p);
    }
  } else {
    if (prevNode->PointCount() == 0 || !next->IsCurve()) return 0;
    in = Diff(p, pt(prevNode, 0));
    out = Diff(pt(next, 1), p);
  }
  n->header &= kNotSmoothBits;
  if (Parallel(in, out) && IsLong(in) && IsLong(out)) {
    n->header |= kNodeSmooth;
    if (closing) move->header |= kNodeSmooth;
  }
  return (n->header & kNodeSmoothBits) != before ? 1 : 0;
}

void CONTOUR::NormaliseFlags() {
  if (count_ == 0) return;
  const int mc = masters_;
  auto clear = [](NODE* r) {
    if (!r->IsCurve()) r->header &= kNotSmoothBits;
  };
  auto samePoint = [mc](const NODE* a, const NODE* b) {
    if (a->PointCount() == 0 || b->PointCount() == 0) return false;
    return a->SamePoints(mc, b) == 1;  // point 0 of every master: the first masters slots
  };
  NODE* first = GetNode(0);
  NODE* move = nullptr;
  int moveIndex = -1;
  auto finish = [&](NODE* r) {
    if (move == nullptr || samePoint(r, move)) return;
    clear(r);  // an implicit closing line follows r
    if (moveIndex != count_ - 1 && !move->Next(mc)->IsCurve()) move->header &= kNotSmoothBits;
  };
  // Stray control points first: an off-curve node before a curve becomes a
  // line node, so that the rules below see the kinds they leave behind and
  // a second pass changes nothing.
  NODE* r = first;
  NODE* n = first;
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(mc)) {
    if (n->IsCurve() && r->IsOffCurve()) r->header = kNodeLine;
    r = n;
  }
  r = first;
  n = first;
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(mc)) {
    if (n->IsLine()) {
      clear(r);
    } else if (n->IsMove()) {
      finish(r);
      move = n;
      moveIndex = i;
    }
    r = n;
  }
  finish(r);
}

// --- reversal ---------------------------------------------------------------------------

void CONTOUR::ReverseContours(int* newIndex) {
  lastNode_ = nullptr;
  if (count_ == 0) return;
  const int mc = masters_;
  BuildIndex();
  CONTOUR out(mc);
  // The reversed nodes take the same bytes, and a sub-contour that ends on
  // an off-curve point one move node more: one buffer for them all.
  out.ReserveTotal(used_ + static_cast<uint32_t>(2 + 4 * mc));
  NODEBUFFER buffer;
  SPOINT start[kMaxMasters];  // the first point of the new sub-contour, every master
  int currentMove = -1;       // index in `out` of the new sub-contour's move node
  auto setPoint0 = [mc](NODE* to, const NODE* from) {
    for (int m = 0; m < mc; ++m) *to->PointAt(mc, m, 0) = from->PointCount() > 0 ? *from->PointAt(mc, m, 0) : SPOINT();
  };
  auto startsAt = [&](const NODE* b) {
    if (b->PointCount() == 0) return false;
    for (int m = 0; m < mc; ++m) {
      if (*b->PointAt(mc, m, 0) != start[m]) return false;
    }
    return true;
  };
  auto append = [&](const NODE* node) {
    if (out.AppendNode(node) == nullptr) return -1;
    return out.Count() - 1;
  };

  int oldMoveIndex = 0;  // the old sub-contour that b belongs to
  for (int k = count_; k >= 1; --k) {
    const NODE* a = GetNode(k == count_ ? 0 : k);
    const NODE* b = GetNode(k - 1);
    if (k == count_ || a->IsMove()) oldMoveIndex = SubpathStart(k - 1);
    const NODE* oldMove = GetNode(oldMoveIndex);
    NODE* node = buffer.AsNode();
    node->CopyFrom(mc, a);
    node->header = static_cast<uint16_t>(a->header & ~(kNodeSelected | kNodeSmoothBits));
    if (a->IsCurve()) {
      for (int m = 0; m < mc; ++m) std::swap(*node->PointAt(mc, m, 1), *node->PointAt(mc, m, 2));
    }
    const bool newIsMove = node->IsMove();
    if (newIsMove) {
      for (int m = 0; m < mc; ++m) start[m] = b->PointCount() > 0 ? *b->PointAt(mc, m, 0) : SPOINT();
      // The new sub-contour keeps the flag of the old one.
      node->header = static_cast<uint16_t>((node->header & ~kNodeFlag) | (oldMove->header & kNodeFlag));
    }
    node->header |= b->header & (kNodeSmoothBits | kNodeSelected);
    bool drop = false;
    if (b->IsLine() || b->IsCurve()) {
      if (node->IsOffCurve()) node->header = static_cast<uint16_t>(kNodeLine | (b->header & kNodeSelected));
    } else if (b->IsMove()) {
      if (node->IsOffCurve()) {
        if (startsAt(b)) {
          drop = true;  // the old start is the new sub-contour's own start
        } else {
          node->header = static_cast<uint16_t>(kNodeLine | (b->header & kNodeSelected));
        }
      }
    } else if (b->IsOffCurve()) {
      if (newIsMove) {
        // The old sub-contour ends on an off-curve point: the new one starts
        // at the old start and runs back through that point.
        NODE move(mc, kNodeMove | (oldMove->header & (kNodeSelected | kNodeFlag)), nullptr);
        setPoint0(&move, oldMove);
        for (int m = 0; m < mc; ++m) start[m] = *move.PointAt(mc, m, 0);
        currentMove = append(&move);
        if (newIndex != nullptr && currentMove >= 0) newIndex[oldMoveIndex] = currentMove;
      }
      node->header = b->header;
    }
    if (drop) {
      if (newIndex != nullptr) newIndex[k - 1] = currentMove;
      continue;
    }
    setPoint0(node, b);
    const int at = append(node);
    if (at >= 0 && node->IsMove()) currentMove = at;
    if (newIndex != nullptr) newIndex[k - 1] = at;
  }
  if (out.Error() != kContourSound) {
    error_ = out.Error();  // the contour keeps its nodes
    return;
  }
  Adopt(&out);
}

// --- selection ----------------------------------------------------------------------------

int CONTOUR::HasSelection() const {
  const NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) {
    if (n->IsSelected()) return 1;
  }
  return 0;
}

int CONTOUR::CountSelected(int* last) const {
  int selected = 0;
  const NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) {
    if (!n->IsSelected()) continue;
    ++selected;
    if (last != nullptr) *last = i;
  }
  return selected;
}

int CONTOUR::HasUnselected() const {
  const NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) {
    if (!n->IsSelected()) return 1;
  }
  return 0;
}

void CONTOUR::DeselectAll() {
  NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) n->Deselect();
}

void CONTOUR::InvertSelection() {
  NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) n->ToggleSelected();
}

void CONTOUR::SelectAll() {
  NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) n->Select();
}

int CONTOUR::SubpathHasSelection(int i) const {
  if (count_ == 0) return 0;
  const int s = SubpathStart(i);
  const int e = SubpathEnd(i);
  const NODE* n = GetNode(s);
  for (int k = s; k <= e && n != nullptr; ++k, n = n->Next(masters_)) {
    if (n->IsSelected()) return 1;
  }
  return 0;
}

// --- flag streams -------------------------------------------------------------------------

namespace {

// A stream that took or gave everything asked of it.
bool StreamSound(const BYTESTREAM* s) { return !s->PastEnd() && !s->Failed(); }

}  // namespace

int CONTOUR::SaveBits8And9(BYTESTREAM* s) const {
  if (s == nullptr) return 0;
  uint32_t word = 0;
  const NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr && StreamSound(s); ++i, n = n->Next(masters_)) {
    const int shift = 2 * (i % 16);
    if (n->header & kNodeMark8) word |= 1u << shift;
    if (n->header & kNodeMark9) word |= 1u << (shift + 1);
    if (i % 16 == 15 || i == count_ - 1) {
      s->PutInt(static_cast<int32_t>(word));
      word = 0;
    }
  }
  return StreamSound(s) ? 1 : 0;
}

int CONTOUR::LoadBits8And9(BYTESTREAM* s) {
  if (s == nullptr) return 0;
  const int words = (count_ + 15) / 16;
  for (int w = 0; w < words; ++w) {
    const uint32_t word = static_cast<uint32_t>(s->GetInt());
    if (!StreamSound(s)) return 0;
    for (int j = 0; j < 16 && w * 16 + j < count_; ++j) {
      NODE* n = GetNode(w * 16 + j);
      if (word & (1u << (2 * j))) n->header |= kNodeMark8;
      if (word & (1u << (2 * j + 1))) n->header |= kNodeMark9;
    }
  }
  return StreamSound(s) ? 1 : 0;
}

int CONTOUR::SaveSelection(BYTESTREAM* s) const {
  if (s == nullptr) return 0;
  uint32_t word = 0;
  const NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr && StreamSound(s); ++i, n = n->Next(masters_)) {
    if (n->IsSelected()) word |= 1u << (i % 32);
    if (i % 32 == 31 || i == count_ - 1) {
      s->PutInt(static_cast<int32_t>(word));
      word = 0;
    }
  }
  return StreamSound(s) ? 1 : 0;
}

int CONTOUR::LoadSelection(BYTESTREAM* s) {
  if (s == nullptr) return 0;
  DeselectAll();
  const int words = (count_ + 31) / 32;
  for (int w = 0; w < words; ++w) {
    const uint32_t word = static_cast<uint32_t>(s->GetInt());
    if (!StreamSound(s)) return 0;
    for (int j = 0; j < 32 && w * 32 + j < count_; ++j) {
      if (word & (1u << j)) GetNode(w * 32 + j)->Select();
    }
  }
  return StreamSound(s) ? 1 : 0;
}

}  // namespace eng
