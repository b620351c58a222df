// NODE_INDEX_MAP: the old-to-new node index table of an outline conversion.
//
// One 32-bit entry per node of the walked (source) contour plus two after
// its last node; entry i is the index of the output node that ends source
// node i, or -1 when the node vanished.  The two extra entries continue the
// output count (the output node count, then one more).
//
// Entries are taken from the contour that the conversion's downstream
// builder actually fills (`built`), read after each forwarded call, so the
// builder's tidying (dropped zero-length segments, straight curves turned
// into lines, a closing line removed) cannot shift them.  Without a built
// contour the map counts the nodes the conversion sends instead.
//
// Source nodes are recognised by the walk's `curNode` pointer (the walk
// visits them in order, so the look-up is a forward step); a producer that
// sets no node gets the next index in order.
#pragma once

#include <cstdint>

#include "kip/engine/contour.h"
#include "kip/engine/contour_iterator.h"

namespace eng {

class NODE_INDEX_MAP {
 public:
  // No map when source is null.  `built` null: the target of a
  // SIMPLE_ITERATOR downstream, if it is one.  Throws kErrNoMemory when the
  // table cannot be had.
  NODE_INDEX_MAP(const CONTOUR* source, CONTOUR_ITERATOR* downstream, const CONTOUR* built);
  ~NODE_INDEX_MAP();
  NODE_INDEX_MAP(const NODE_INDEX_MAP&) = delete;
  NODE_INDEX_MAP& operator=(const NODE_INDEX_MAP&) = delete;

  bool Exists() const { return entries_ != nullptr; }
  const int32_t* Entries() const { return entries_; }
  int Size() const { return size_; }
  const CONTOUR* Source() const { return source_; }
  const CONTOUR* Built() const { return built_; }

  // Output indices count from the built contour's node count now.
  void Begin();
  // Nodes sent without a built contour to read (ignored with one).
  void Sent(int n) { sent_ += n; }
  // The index of the last output node (-1 before the first).
  int LastOutput() const;
  // The source index of `node` (a node of the source), or the index after
  // the last one located when the node is not known.
  int Locate(const NODE* node);
  // The source index of the next move node after the last one located (the
  // walk sets no node for MoveTo), or the next index when there is none.
  int LocateNextMove();
  // Entry i = value (ignored outside the map).
  void Set(int i, int32_t value);
  // After a forwarded segment ending at source node `node`: its entry is the
  // last output node.
  void Ended(const NODE* node) { Set(Locate(node), LastOutput()); }
  // After a forwarded MoveTo: the move node's entry (answered: its source
  // index); the previous move node `previous` vanishes when the builder
  // reused its output node (its contour was empty).
  int Moved(int previous);
  int32_t Get(int i) const { return entries_ != nullptr && i >= 0 && i < size_ ? entries_[i] : -1; }
  // Entries first .. last (source indices) that name a node beyond the last
  // output node (the builder removed it: a closing node that coincides with
  // the move node) become `value`.
  void ClampRange(int first, int last, int32_t value);
  // Gives the unfilled off-curve source nodes first .. last the output
  // off-curve nodes of the same point (in `master`), matched backward from
  // output node `below` - 1.  Needs a built contour.
  void MatchOffCurve(int first, int last, int below, int master);
  // The two entries after the source's last node.
  void Finish();

 private:
  const CONTOUR* source_;
  const CONTOUR* built_;
  int32_t* entries_ = nullptr;
  int size_ = 0;
  int base_ = 0;
  int sent_ = 0;
  int next_ = 0;  // the index after the last one located
  const NODE* cursor_ = nullptr;
  int cursorIndex_ = 0;
};

}  // namespace eng
