// The old-to-new node index table of the outline conversions.
#include "kip/engine/node_index_map.h"

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"
#include "kip/engine/simple_iterator.h"

namespace eng {

namespace {
// An explicitly given contour wins; otherwise the target of a SIMPLE_ITERATOR downstream is used.
// With any other downstream the result is null, and LastOutput falls back on the count in sent_.
const CONTOUR* BuiltBy(CONTOUR_ITERATOR* downstream, const CONTOUR* built) {
  if (built != nullptr) return built;
  const auto* sink = dynamic_cast<const SIMPLE_ITERATOR*>(downstream);
  return sink != nullptr ? sink->target : nullptr;
}
}  // namespace

// The table has two entries more than the source has nodes; Finish fills those two. Every entry
// starts at -1, meaning no output node. Without a source no table is allocated.
NODE_INDEX_MAP::NODE_INDEX_MAP(const CONTOUR* source, CONTOUR_ITERATOR* downstream, const CONTOUR* built)
    : source_(source), built_(BuiltBy(downstream, built)) {
  if (source == nullptr) return;
  size_t bytes = 0;
  const int64_t n = static_cast<int64_t>(source->Count()) + 2;
  if (!BlockBytes(n, sizeof(int32_t), &bytes)) Throw(kErrNoMemory);
  entries_ = static_cast<int32_t*>(MemAlloc(bytes));
  if (entries_ == nullptr) Throw(kErrNoMemory);
  size_ = static_cast<int>(n);
  for (int i = 0; i < size_; ++i) entries_[i] = -1;
}

NODE_INDEX_MAP::~NODE_INDEX_MAP() { MemFree(entries_); }

void NODE_INDEX_MAP::Begin() {
  // Nodes the target already holds are left out of the numbering: with 10 nodes here and 13 later,
  // LastOutput gives 2.
  base_ = built_ != nullptr ? built_->Count() : 0;
  sent_ = 0;
}

int NODE_INDEX_MAP::LastOutput() const { return (built_ != nullptr ? built_->Count() - base_ : sent_) - 1; }

// Walks on from the cached cursor, so lookups in ascending order share one pass; a node before the
// cursor restarts at node 0. Nodes are compared by address. A null or unfound node takes the
// running index next_.
int NODE_INDEX_MAP::Locate(const NODE* node) {
  if (node != nullptr && source_ != nullptr) {
    const int masters = source_->Masters();
    if (cursor_ == nullptr || node < cursor_) {
      cursor_ = source_->GetNode(0);
      cursorIndex_ = 0;
    }
    while (cursor_ != nullptr && cursor_ < node && cursorIndex_ + 1 < source_->Count()) {
      cursor_ = cursor_->Next(masters);
      ++cursorIndex_;
    }
    if (cursor_ == node) {
      next_ = cursorIndex_ + 1;
      return cursorIndex_;
    }
  }
  return next_++;
}

int NODE_INDEX_MAP::LocateNextMove() {
  if (source_ != nullptr) {
    for (int i = next_; i < source_->Count(); ++i) {
      const NODE* n = source_->GetNode(i);
      if (n->IsMove()) return Locate(n);
    }
  }
  return next_++;
}

int NODE_INDEX_MAP::Moved(int previous) {
  Sent(1);
  const int i = LocateNextMove();
  const int out = LastOutput();
  // If the built contour did not grow since the previous move, both moves would claim one output
  // node; the later keeps it.
  if (previous != i && Get(previous) == out && built_ != nullptr) Set(previous, -1);
  Set(i, out);
  return i;
}

void NODE_INDEX_MAP::Set(int i, int32_t value) {
  if (entries_ != nullptr && i >= 0 && i < size_) entries_[i] = value;
}

// With 5 outputs top is 4: an entry of 6 is replaced, while 4 and -1 stay.
void NODE_INDEX_MAP::ClampRange(int first, int last, int32_t value) {
  const int top = LastOutput();
  for (int i = first < 0 ? 0 : first; i <= last && i < size_ && entries_ != nullptr; ++i) {
    if (entries_[i] > top) entries_[i] = value;
  }
}

// Walks source and built nodes backwards together, pairing off-curve points of equal coordinates.
// It stops at the first source node that is on-curve or already mapped.
void NODE_INDEX_MAP::MatchOffCurve(int first, int last, int below, int master) {
  if (entries_ == nullptr || built_ == nullptr || source_ == nullptr) return;
  const int sm = source_->Masters();
  const int bm = built_->Masters();
  if (master < 0 || master >= sm) master = 0;
  int k = below - 1;
  for (int j = last; j >= first && j >= 0; --j) {
    const NODE* s = source_->GetNode(j);
    if (s == nullptr || !s->IsOffCurve() || entries_[j] >= 0) break;
    const SPOINT p = *s->PointAt(sm, master, 0);
    for (; k >= 0; --k) {
      const NODE* o = built_->GetNode(base_ + k);
      if (o == nullptr) break;
      if (o->IsMove()) {
        // A move begins the contour, so the search must not run on into the one before it.
        k = -1;
        break;
      }
      if (o->IsOffCurve() && *o->PointAt(bm, 0, 0) == p) break;
    }
    if (k < 0) return;
    // Stepping k down keeps an output node from being matched twice.
    entries_[j] = k--;
  }
}

void NODE_INDEX_MAP::Finish() {
  if (entries_ == nullptr) return;
  const int total = LastOutput() + 1;
  // With 4 source nodes and 6 outputs, entries 4 and 5 become 6 and 7.
  Set(size_ - 2, total);
  Set(size_ - 1, total + 1);
}

}  // namespace eng
