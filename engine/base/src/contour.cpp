// Contour nodes and the contour's node store: growth, look-up, appending,
// copying, taking over and the whole-contour edits and queries.
#include "kip/engine/contour.h"
#include "kip/engine/errors.h"

#include <algorithm>
#include <cstring>

#include "kip/engine/blend.h"
#include "kip/engine/memory.h"
#include "kip/engine/numeric.h"

namespace eng {

// --- NODE ---------------------------------------------------------------------

NODE::NODE(int masters, int h, const SPOINT* points) : header(static_cast<uint16_t>(h)) {
  if (points == nullptr) return;
  // The low four bits of the header are the points per master: 3 points in 2 masters fill 6
  // entries. The cap keeps the loop inside pts.
  const int n = std::min((h & 0xF) * std::clamp(masters, 0, kMaxMasters), kMaxPoints);
  for (int i = 0; i < n; ++i) pts[i] = points[i];
}

bool NODE::IsKnownType(int h) {
  // The type sits in the low byte, so flags in the high byte, such as the smooth marks, do not
  // matter here.
  switch (h & 0xFF) {
    case kNodeEmpty:
    case kNodeLine:
    case kNodeMove:
    case kNodeCurve:
    case kNodeOffCurve:
    case kNodeStoredOne:
      return true;
    default:
      return false;
  }
}

void NODE::SetPoint(int masters, const SPOINT& p, int m, int k) {
  // Points are grouped by point number, then master: with 2 masters, point 1 of master 1 is entry
  // 3. An index outside the node is ignored.
  if (m < 0 || m >= masters || k < 0 || k >= PointCount() || k * masters + m >= kMaxPoints) return;
  pts[k * masters + m] = p;
}

void NODE::SetPointAllMasters(int masters, const SPOINT& p, int k) {
  for (int m = 0; m < masters; ++m) SetPoint(masters, p, m, k);
}

void NODE::CopyFrom(int masters, const NODE* source) {
  if (source == nullptr || source == this) return;
  // Stored nodes are packed and often shorter than a NODE, so copying a full NODE could read past
  // the end of the store. The size comes from the source header and the master count, which must
  // be the one the source was stored with.
  const int bytes = std::min(source->Size(masters), static_cast<int>(sizeof(NODE)));
  std::memmove(static_cast<void*>(this), static_cast<const void*>(source), static_cast<size_t>(bytes));
}

int NODE::SamePoints(int n, const NODE* other) const {
  if (other == nullptr) return 0;
  n = std::clamp(n, 0, kMaxPoints);
  // Compares the first n entries across masters and ignores the headers; n = 0 counts as equal.
  return std::memcmp(pts, other->pts, static_cast<size_t>(n) * sizeof(SPOINT)) == 0 ? 1 : 0;
}

void NODE::GetPoints(int masters, int m, SPOINT* out, const BLENDVECTOR* blend) const {
  // Clears one entry per master, so out needs room for that many as well as for the node's points.
  const int clear = std::clamp(masters, 0, kMaxMasters);
  for (int i = 0; i < clear; ++i) out[i] = SPOINT();
  const int points = PointCount();
  if (points > 3 || masters < 1 || masters > kMaxMasters) return;
  if (m >= 0 && m < masters) {
    for (int k = 0; k < points; ++k) out[k] = *PointAt(masters, m, k);
  } else if (m == -1 && blend != nullptr) {
    // A local copy allows the master count to be lowered. With more blend masters than node
    // masters, the sum for one point would run into the entries of the next.
    BLENDVECTOR b = *blend;
    if (b.masters > masters) b.masters = masters;
    for (int k = 0; k < points; ++k) out[k] = b.BlendPoint(PointAt(masters, 0, k));
  }
}

// Answers the point count even when the master does not exist and nothing moves.
int NODE::OffsetMaster(int masters, int m, const SPOINT& d) {
  const int points = PointCount();
  if (m < 0 || m >= masters) return points;
  for (int k = 0; k < points && k * masters + m < kMaxPoints; ++k) PointAt(masters, m, k)->AddTo(d);
  return points;
}

// Scales about the origin and rounds to whole units, so repeated scaling adds up rounding errors.
int NODE::ScaleMaster(int masters, int m, double sx, double sy) {
  const int points = PointCount();
  if (m < 0 || m >= masters) return points;
  for (int k = 0; k < points && k * masters + m < kMaxPoints; ++k) {
    SPOINT* p = PointAt(masters, m, k);
    *p = SPOINT(RoundToInt(p->x * sx), RoundToInt(p->y * sy));
  }
  return points;
}

void NODE::ScaleMasterUniform(int masters, int m, double k) {
  if (m < 0 || m >= masters) return;
  for (int i = 0; i < PointCount() && i * masters + m < kMaxPoints; ++i) {
    SPOINT* p = PointAt(masters, m, i);
    *p = p->ScaledRounded(k);
  }
}

void NODE::SpreadMaster(int masters, int m) {
  if (m < 0 || m >= masters) return;
  for (int k = 0; k < PointCount() && (k + 1) * masters <= kMaxPoints; ++k) {
    const SPOINT p = *PointAt(masters, m, k);
    for (int j = 0; j < masters; ++j) *PointAt(masters, j, k) = p;
  }
}

int NODE::DuplicateMasters(int masters, const NODE* source) {
  if (source == nullptr || masters < 1 || masters > kMaxMasters / 2) return 0;
  // Doubling the masters widens the spacing of the points, so working in place would overwrite
  // unread ones: with 2 masters, point 0 spreads over entries 0 to 3 while point 1 still lies in 2
  // and 3.
  NODE copy;  // the source may be this node
  copy.CopyFrom(masters, source);
  header = copy.header;
  const int doubled = 2 * masters;
  const int points = std::min(copy.PointCount(), kMaxPoints / doubled);
  for (int k = 0; k < points; ++k) {
    for (int j = 0; j < masters; ++j) {
      const SPOINT p = *copy.PointAt(masters, j, k);
      *PointAt(doubled, j, k) = p;
      *PointAt(doubled, masters + j, k) = p;
    }
  }
  return 1;
}

// --- CONTOUR: construction ------------------------------------------------------

int CONTOUR::ClampMasters(int masters) { return std::clamp(masters, 1, kMaxMasters); }

CONTOUR::CONTOUR() { Init(1); }

CONTOUR::CONTOUR(int masters) { Init(masters); }

CONTOUR::CONTOUR(const CONTOUR* src) {
  Init(1);
  if (src != nullptr) CopyFrom(src);
}

// Builds a single-master contour with the same headers. Master -1 with a blend gives blended
// points, a valid master gives its own points, and other values give points at zero.
CONTOUR::CONTOUR(const CONTOUR* src, int master, const BLENDVECTOR* blend) {
  Init(1);
  if (src == nullptr) return;
  const int sm = src->masters_;
  NODEBUFFER buffer;
  SPOINT points[kMaxMasters];
  const NODE* n = src->GetNode(0);
  for (int i = 0; i < src->count_ && n != nullptr; ++i, n = n->Next(sm)) {
    NODE* out = buffer.AsNode();
    *out = NODE(1, n->header, nullptr);
    if (master == -1 && blend != nullptr) {
      n->GetPoints(sm, -1, points, blend);
    } else if (master >= 0 && master < sm) {
      n->GetPoints(sm, master, points, nullptr);
    } else {
      std::fill(points, points + kMaxMasters, SPOINT());
    }
    for (int k = 0; k < n->PointCount() && k < 3; ++k) out->pts[k] = points[k];
    if (AppendNode(out) == nullptr) return;
  }
}

CONTOUR::CONTOUR(CONTOUR&& other) noexcept {
  Init(other.masters_);
  Adopt(&other);
}

CONTOUR& CONTOUR::operator=(CONTOUR&& other) noexcept {
  Adopt(&other);
  return *this;
}

CONTOUR::~CONTOUR() {
  if (owns_) MemFree(nodes_);
  nodes_ = nullptr;
}

void CONTOUR::Init(int masters) {
  // owns_ and nodes_ are read before Init sets them, so they must hold valid values even when a
  // constructor calls this.
  if (owns_) MemFree(nodes_);
  owns_ = true;
  error_ = kContourSound;
  index_.RemoveAll();
  indexValid_ = false;
  masters_ = ClampMasters(masters);
  capacity_ = used_ = 0;
  // The smallest growth of the buffer, larger with more masters because nodes are: 40 bytes for
  // one master, 136 for four.
  step_ = static_cast<uint32_t>(masters_) * 32 + 8;
  count_ = 0;
  nodes_ = nullptr;
  lastNode_ = nullptr;
}

void CONTOUR::CopyFrom(const CONTOUR* src) {
  if (src == nullptr || src == this) return;
  Clear();
  masters_ = src->masters_;
  if (src->used_ == 0) return;
  ReserveBytes(src->used_);
  if (capacity_ < src->used_) return;  // refused: stays empty (error state 3)
  std::memcpy(nodes_, src->nodes_, src->used_);
  used_ = src->used_;
  count_ = src->count_;
}

// --- CONTOUR: node store -------------------------------------------------------

void CONTOUR::Clear() {
  // Clearing keeps masters_ and error_. After an earlier failure AppendNode therefore goes on
  // refusing nodes in the emptied contour.
  DropIndex();
  if (owns_) MemFree(nodes_);
  owns_ = true;
  nodes_ = nullptr;
  lastNode_ = nullptr;
  used_ = capacity_ = 0;
  count_ = 0;
}

void CONTOUR::DropIndex() {
  if (!indexValid_) return;
  index_.SetCount(0);
  indexValid_ = false;
}

// Answers 1 when an existing buffer was reallocated, so node pointers held by the caller may be
// dead. 0 covers enough room, a first allocation and failure alike; failure shows in error_.
int CONTOUR::ReserveBytes(uint32_t n) {
  if (static_cast<uint64_t>(used_) + n <= capacity_) return 0;
  // Grows from capacity_, not used_, by at least one step: with step 40, capacity 40 and 30 bytes
  // used, a request for 14 gives 80.
  const uint64_t capacity = static_cast<uint64_t>(capacity_) + std::max(step_, n);
  if (capacity > kMaxBlockBytes) {
    error_ = kContourNoMemory;
    return 0;
  }
  // The cached pointer would dangle once the block moves; GetNode finds the last node again when
  // asked.
  lastNode_ = nullptr;
  const bool existing = nodes_ != nullptr;
  void* block = existing ? MemRealloc(nodes_, static_cast<size_t>(capacity)) : MemAlloc(static_cast<size_t>(capacity));
  if (block == nullptr) {
    // The old buffer and its nodes stay; the contour only records the failure.
    error_ = kContourNoMemory;
    return 0;
  }
  nodes_ = static_cast<uint8_t*>(block);
  capacity_ = static_cast<uint32_t>(capacity);
  return existing ? 1 : 0;
}

void CONTOUR::ReserveTotal(uint32_t total) {
  if (total > used_) ReserveBytes(total - used_);
}

void CONTOUR::ReserveNodes(int n) {
  if (n <= 0) return;
  if (indexValid_) {
    try {
      // The index is an aid to look-up, so a failure to enlarge it drops it without setting
      // error_. The sum is taken in 64 bits so that it cannot overflow.
      index_.Reserve(static_cast<int>(std::min<int64_t>(static_cast<int64_t>(index_.Count()) + n, 0x7FFFFFFF)));
    } catch (const eng::Error&) {
      DropIndex();
    }
  }
  const uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(masters_) * 14;
  if (bytes > kMaxBlockBytes) {
    error_ = kContourNoMemory;
    return;
  }
  ReserveTotal(static_cast<uint32_t>(bytes));
}

void CONTOUR::Compact(int batched) {
  if (count_ == 0 || used_ == 0 || nodes_ == nullptr) {
    Clear();
    return;
  }
  uint64_t target;
  if (batched) {
    // Batched compaction leaves up to one step of slack, so that the next append need not grow the
    // buffer again.
    if (capacity_ - used_ <= step_) return;
    // Rounds up to a whole number of steps: with step 40, 90 used bytes and capacity 200, the
    // buffer shrinks to 120.
    target = (static_cast<uint64_t>(used_) + step_ - 1) / step_ * step_;
  } else {
    if (used_ >= capacity_) return;
    target = used_;
  }
  lastNode_ = nullptr;
  void* block = MemRealloc(nodes_, static_cast<size_t>(target));
  if (block == nullptr) return;  // a refused shrink keeps the larger buffer
  nodes_ = static_cast<uint8_t*>(block);
  capacity_ = static_cast<uint32_t>(target);
}

bool CONTOUR::BuildIndex() const {
  if (count_ == 0 || nodes_ == nullptr) return false;
  try {
    index_.SetCount(0);
    index_.Reserve(count_);
    // Filled in place (one entry a node, width 1), then counted.
    int32_t* out = index_.Data();
    int filled = 0;
    uint32_t offset = 0;
    for (int i = 0; i < count_ && offset < used_; ++i) {
      // Offsets are stored halved and GetNode doubles them again, so byte 14 is kept as 7. This
      // relies on node sizes being even.
      out[filled++] = static_cast<int32_t>(offset / 2);
      offset += static_cast<uint32_t>(NodeAtOffset(offset)->Size(masters_));
    }
    index_.SetCount(filled);
  } catch (const eng::Error&) {
    index_.SetCount(0);
    indexValid_ = false;
    return false;
  }
  // An index that does not cover exactly count_ nodes is not used; GetNode then walks the store
  // instead.
  indexValid_ = index_.Count() == count_;
  return indexValid_;
}

NODE* CONTOUR::WalkTo(int i) const {
  uint32_t offset = 0;
  // Node sizes vary with their headers, so without the index a node is reached by adding up the
  // sizes before it.
  for (int k = 0; k < i; ++k) {
    offset += static_cast<uint32_t>(NodeAtOffset(offset)->Size(masters_));
    if (offset >= used_) return nullptr;
  }
  return NodeAtOffset(offset);
}

const NODE* CONTOUR::GetNode(int i) const {
  if (nodes_ == nullptr || count_ == 0 || i >= count_) return nullptr;
  // A negative index gives the first node, while one past the end gives null.
  if (i <= 0) return NodeAtOffset(0);
  // The cached last node spares builders that look at it after each append from building the
  // index.
  if (i == count_ - 1 && lastNode_ != nullptr) return lastNode_;
  NODE* node;
  // The first look-up inside the contour pays for one pass over the nodes; later ones are direct
  // while the index stays valid.
  if (indexValid_ || BuildIndex()) {
    node = NodeAtOffset(static_cast<uint32_t>(*index_.At(i)) * 2);
  } else {
    node = WalkTo(i);
  }
  if (i == count_ - 1) lastNode_ = node;
  return node;
}

NODE* CONTOUR::GetNode(int i) { return const_cast<NODE*>(static_cast<const CONTOUR*>(this)->GetNode(i)); }

int CONTOUR::IndexOf(const NODE* node) const {
  if (node == nullptr || nodes_ == nullptr) return -1;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(node);
  if (p < nodes_ || p >= nodes_ + used_) return -1;
  uint32_t offset = 0;
  for (int i = 0; i < count_ && offset < used_; ++i) {
    // Matches node starts only, so a pointer into the middle of a node gives -1, as does one
    // outside the used bytes.
    if (nodes_ + offset == p) return i;
    offset += static_cast<uint32_t>(NodeAtOffset(offset)->Size(masters_));
  }
  return -1;
}

void CONTOUR::AddIndexEntry(uint32_t offset) {
  if (!indexValid_) return;
  const int32_t half = static_cast<int32_t>(offset / 2);
  try {
    index_.Append(&half);
  } catch (const eng::Error&) {
    DropIndex();  // rebuilt on the next indexed look-up
  }
}

NODE* CONTOUR::AppendNode(const NODE* node) {
  // These refusals leave error_ alone, so a null answer does not by itself mean that memory ran
  // out.
  if (node == nullptr || !NODE::IsKnownType(node->header) || count_ == 0x7FFFFFFF) return nullptr;
  NODE local;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(node);
  if (nodes_ != nullptr && p >= nodes_ && p < nodes_ + capacity_) {
    local.CopyFrom(masters_, node);  // growth may move the source
    node = &local;
  }
  const uint32_t size = static_cast<uint32_t>(node->Size(masters_));
  ReserveBytes(size);
  // The error is sticky: a failure from an earlier call refuses this node too, even if there is
  // room for it.
  if (error_ != kContourSound) return nullptr;
  NODE* copy = NodeAtOffset(used_);
  std::memcpy(static_cast<void*>(copy), static_cast<const void*>(node), size);
  // Must come before used_ advances, since the old value is the offset of the new node.
  AddIndexEntry(used_);
  used_ += size;
  ++count_;
  lastNode_ = copy;
  return copy;
}

void CONTOUR::AppendNodes(const CONTOUR* src, int first, int n) {
  if (n <= 0 || src == nullptr) return;
  // The block is copied as raw bytes and node sizes depend on the master count, so both contours
  // must have the same count.
  if (src->masters_ != masters_) {
    error_ = kContourMasterMismatch;
    return;
  }
  if (first < 0) {
    error_ = kContourMissingNodes;
    return;
  }
  if (n == 1) {
    AppendNode(src->GetNode(first));
    return;
  }
  lastNode_ = nullptr;
  // A range running past the end of the source is cut to its last node; 64-bit arithmetic keeps
  // first + n from overflowing.
  const int last = static_cast<int>(std::min<int64_t>(src->count_ - 1, static_cast<int64_t>(first) + n - 1));
  int blockFirst = first;
  if (count_ == 0) {
    if (AppendNode(src->GetNode(first)) == nullptr) {
      if (error_ == kContourSound) error_ = kContourMissingNodes;
      return;
    }
    ++blockFirst;
    if (blockFirst > last) return;  // the one node was the whole block
  }
  const NODE* firstNode = src->GetNode(blockFirst);
  const NODE* lastNode = src->GetNode(last);
  if (firstNode == nullptr || lastNode == nullptr || blockFirst > last || GetNode(count_ - 1) == nullptr) {
    error_ = kContourMissingNodes;
    return;
  }
  // Offsets, not pointers: src may be this contour, whose buffer may move.
  const uint32_t from = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(firstNode) - src->nodes_);
  const uint32_t to = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(lastNode) - src->nodes_) +
                      static_cast<uint32_t>(lastNode->Size(masters_));
  const uint32_t bytes = to - from;
  ReserveBytes(bytes);
  if (error_ != kContourSound || static_cast<uint64_t>(used_) + bytes > capacity_) return;
  // src->nodes_ is read again after the growth, so a contour can append its own nodes even when
  // its buffer has moved.
  std::memmove(nodes_ + used_, src->nodes_ + from, bytes);
  used_ += bytes;
  count_ += last - blockFirst + 1;
  lastNode_ = nullptr;
  if (indexValid_) BuildIndex();
}

void CONTOUR::RemoveLastNode() {
  if (count_ == 0) return;
  const NODE* last = GetNode(count_ - 1);
  if (last == nullptr) return;
  // Dropping a node only lowers the counters; the buffer keeps its capacity for the next append.
  used_ -= static_cast<uint32_t>(last->Size(masters_));
  --count_;
  lastNode_ = nullptr;
  if (indexValid_) index_.SetCount(count_);
  if (count_ == 0) DropIndex();
}

// Takes over the buffer, which is later released with MemFree, so it must come from the same
// allocator. The present buffer is not freed and the index is not dropped here; Adopt calls Clear
// first for both.
void CONTOUR::SetFromBuffer(uint8_t* buffer, uint32_t capacity, uint32_t used, int count, int masters) {
  nodes_ = buffer;
  capacity_ = capacity;
  used_ = used;
  count_ = count;
  masters_ = masters;
  owns_ = true;
  lastNode_ = nullptr;
}

void CONTOUR::Adopt(CONTOUR* src) {
  if (src == this) return;
  if (src == nullptr) {
    Clear();
    return;
  }
  // Clear drops the index, so whether there was one has to be noted before it. The error state of
  // the two contours is not exchanged.
  const bool hadIndex = indexValid_;
  Clear();
  SetFromBuffer(src->nodes_, src->capacity_, src->used_, src->count_, src->masters_);
  // The source is left empty: it no longer refers to the buffer it gave away.
  src->index_.RemoveAll();
  src->indexValid_ = false;
  src->nodes_ = nullptr;
  src->lastNode_ = nullptr;
  src->capacity_ = src->used_ = 0;
  src->count_ = 0;
  src->owns_ = true;
  if (hadIndex) BuildIndex();
}

void CONTOUR::CopyMaster(const CONTOUR* src, int master) {
  if (src == nullptr || src == this) return;
  // With equal master counts the whole contour is copied and `master` plays no part. Otherwise the
  // one chosen master is spread over each master of this contour, or zeros if it does not exist.
  if (src->masters_ == masters_) {
    CopyFrom(src);
    return;
  }
  Clear();
  const int sm = src->masters_;
  NODEBUFFER buffer;
  for (int i = 0; i < src->count_; ++i) {
    const NODE* n = src->GetNode(i);
    if (n == nullptr) break;
    NODE* out = buffer.AsNode();
    *out = NODE(masters_, n->header, nullptr);
    for (int k = 0; k < n->PointCount() && k < 3; ++k) {
      const SPOINT p = master >= 0 && master < sm ? *n->PointAt(sm, master, k) : SPOINT();
      out->SetPointAllMasters(masters_, p, k);
    }
    if (AppendNode(out) == nullptr) return;
  }
}

// --- CONTOUR: edits and queries ------------------------------------------------------

void CONTOUR::OffsetPoints(int master, const SPOINT& delta, int first, int last) {
  if (count_ == 0) return;
  // A negative or too large last index means the end of the contour, so 0 and -1 cover it whole.
  if (last < 0 || last >= count_) last = count_ - 1;
  if (first < 0) first = 0;
  if (first > last) return;
  NODE* n = GetNode(first);
  for (int i = first; i <= last && n != nullptr; ++i, n = n->Next(masters_)) {
    // A negative master moves the points of all masters.
    if (master >= 0) {
      n->OffsetMaster(masters_, master, delta);
    } else {
      for (int m = 0; m < masters_; ++m) n->OffsetMaster(masters_, m, delta);
    }
  }
}

void CONTOUR::PermuteMasters(const int* order) {
  if (order == nullptr || count_ == 0) return;
  NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) {
    for (int k = 0; k < n->PointCount(); ++k) {
      SPOINT old[kMaxMasters];
      // Reading the whole row first is what makes swaps work: order 1, 0 turns A, B into B, A,
      // where writing in place would give B, B.
      for (int m = 0; m < masters_; ++m) old[m] = *n->PointAt(masters_, m, k);
      for (int j = 0; j < masters_; ++j) {
        // An entry out of range leaves that master as it was. order must hold one entry per
        // master.
        if (order[j] >= 0 && order[j] < masters_) *n->PointAt(masters_, j, k) = old[order[j]];
      }
    }
  }
}

void CONTOUR::FlattenDegenerateCurves() {
  // A curve counts as flat when its first handle lies on the previous node's end point and its
  // second on its own end point. This must hold in each master, because they share one header.
  auto degenerate = [this](const NODE* prev, const NODE* n) {
    if (prev == nullptr || !n->IsCurve()) return false;
    for (int m = 0; m < masters_; ++m) {
      if (*n->PointAt(masters_, m, 1) != *prev->PointAt(masters_, m, 0)) return false;
      if (*n->PointAt(masters_, m, 2) != *n->PointAt(masters_, m, 0)) return false;
    }
    return true;
  };
  bool any = false;
  const NODE* prev = nullptr;
  // This pass only looks, so a contour with no such curve is left untouched and node pointers into
  // it stay valid.
  for (int i = 0; i < count_ && !any; ++i) {
    const NODE* n = GetNode(i);
    any = degenerate(prev, n);
    prev = n;
  }
  if (!any) return;
  // A line node is shorter than a curve node and nodes are packed, so changing the header in place
  // would misplace the nodes after it. They are appended to a new contour that then replaces this
  // one.
  CONTOUR rebuilt(masters_);
  NODEBUFFER buffer;
  prev = nullptr;
  for (int i = 0; i < count_; ++i) {
    const NODE* n = GetNode(i);
    NODE* out = buffer.AsNode();
    out->CopyFrom(masters_, n);
    if (degenerate(prev, n)) {
      out->header = kNodeLine;  // point 0 of every master is the end point already
    }
    if (rebuilt.AppendNode(out) == nullptr) {
      if (rebuilt.Error() == kContourNoMemory) error_ = kContourNoMemory;
      return;  // leave this contour as it was
    }
    prev = n;
  }
  Adopt(&rebuilt);
}

void CONTOUR::GetBounds(SRECT* box, int master) const {
  if (box == nullptr) return;
  // A master that does not exist leaves the box empty.
  box->SetEmpty();
  if (master < 0 || master >= masters_) return;
  const NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) {
    // Handles and off-curve points count too, so the box can be larger than the drawn outline.
    for (int k = 0; k < n->PointCount(); ++k) box->IncludePoint(*n->PointAt(masters_, master, k));
  }
}

int CONTOUR::HasCurves() const {
  const NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) {
    if (n->IsCurve()) return 1;
  }
  return 0;
}

int CONTOUR::HasQuadraticPoints() const {
  const NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) {
    if (n->IsOffCurve()) return 1;
  }
  return 0;
}

int CONTOUR::HasFlaggedContour() const {
  const NODE* n = GetNode(0);
  for (int i = 0; i < count_ && n != nullptr; ++i, n = n->Next(masters_)) {
    if (n->IsMove() && (n->header & kNodeFlag)) return 1;
  }
  return 0;
}

int CONTOUR::SubpathStart(int i) const {
  if (count_ == 0) return 0;
  i = std::clamp(i, 0, count_ - 1);
  // With an index, stepping back from i is cheap. Without one, a single forward walk remembers the
  // latest move node and avoids building the index. Both give 0 when no move node is found.
  if (indexValid_) {
    for (int k = i; k >= 0; --k) {
      if (GetNode(k)->IsMove()) return k;
    }
    return 0;
  }
  int start = 0;
  const NODE* n = GetNode(0);
  for (int k = 0; k <= i && n != nullptr; ++k, n = n->Next(masters_)) {
    if (n->IsMove()) start = k;
  }
  return start;
}

int CONTOUR::SubpathEnd(int i) const {
  if (count_ == 0) return 0;
  i = std::clamp(i, 0, count_ - 1);
  const NODE* n = GetNode(i);
  int k = i;
  // Starts after node i, so a move node given as i does not end its own subpath. The count is
  // tested before n is read, since n may already point past the last node.
  for (n = n->Next(masters_); k + 1 < count_; ++k, n = n->Next(masters_)) {
    if (n->IsMove()) break;
  }
  return k;
}

int CONTOUR::ClosingHeader(int master, int i, const NODE* node) const {
  if (count_ == 0) return 0;
  int s = SubpathStart(i);
  int e = SubpathEnd(i);
  const int at = IndexOf(node);
  // A node of this contour overrides i: a move node selects its whole subpath, another node is
  // taken as the end of its own. With moves at 0 and 4, i = 1 compares nodes 0 and 3, while
  // passing node 2 compares 0 and 2.
  if (at >= 0) {
    if (node->IsMove()) {
      s = at;
      e = SubpathEnd(at);
    } else {
      e = at;
      s = SubpathStart(at);
    }
  }
  // A subpath that is only a move node has no closing segment.
  if (e <= s) return 0;
  const NODE* move = GetNode(s);
  const NODE* last = GetNode(e);
  if (move == nullptr || last == nullptr) return 0;
  for (int m = 0; m < masters_; ++m) {
    // With a negative master, the end must meet the start in all masters; otherwise only the given
    // one is compared.
    if (master >= 0 && m != master) continue;
    if (*move->PointAt(masters_, m, 0) != *last->PointAt(masters_, m, 0)) return 0;
  }
  return last->header;
}

}  // namespace eng
