// The hint-replacement program builder: groups of non-overlapping stems,
// each valid from a node on, for a glyph whose stems overlap.
//
// The program is the glyph model's: the first group's stems as {1, h} and
// {2, v}, then per further group a marker {255, n} and its stems.  n >= 0:
// the group applies from node n on; -m: after node m, where one contour
// closes and the next begins.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/autohint.h"

namespace eng {

int RangesOverlap(int32_t a, int32_t b, int32_t c, int32_t d) {
  const int32_t lo1 = std::min(a, b), hi1 = std::max(a, b);
  const int32_t lo2 = std::min(c, d), hi2 = std::max(c, d);
  return lo1 <= hi2 && lo2 <= hi1 ? 1 : 0;
}

namespace {

bool SameStem(const StemRow& a, const StemRow& b, int masters) {
  for (int m = 0; m < masters; ++m) {
    const HINT& x = a.m[m];
    const HINT& y = b.m[m];
    if (x.position == y.position && x.width == y.width) return true;
    if (x.position + x.width == y.position && x.width == -y.width) return true;
  }
  return false;
}

bool Overlap(const StemRow& a, const StemRow& b, int masters) {
  for (int m = 0; m < masters; ++m)
    if (RangesOverlap(a.m[m].position, a.m[m].position + a.m[m].width, b.m[m].position,
                      b.m[m].position + b.m[m].width))
      return true;
  return false;
}

void Collect(GLYPH* glyph, std::vector<StemRow>* h, std::vector<StemRow>* v) {
  h->clear();
  v->clear();
  if (glyph == nullptr || glyph->hints == nullptr) return;
  DYNARRAY<HINT> rowsH(16, true), rowsV(16, true);
  glyph->hints->CollectStems(glyph, &rowsH, &rowsV, nullptr, false);
  const int masters = std::min(glyph->Masters(), 16);
  auto take = [masters](const DYNARRAY<HINT>& rows, std::vector<StemRow>* out) {
    for (int i = 0; i < rows.Count(); ++i) {
      StemRow r;
      const HINT* row = rows.At(i);
      for (int m = 0; m < masters; ++m) r.m[m] = row[m];
      out->push_back(r);
    }
  };
  take(rowsH, h);
  take(rowsV, v);
}

}  // namespace

HINTREPLBUILDER::HINTREPLBUILDER(GLYPH* glyph) : glyph_(glyph), masters_(glyph != nullptr ? glyph->Masters() : 1) {
  group_.reserve(100);
}

HINTREPLBUILDER::HINTREPLBUILDER(GLYPH* glyph, const std::vector<StemRow>& horizontal,
                                 const std::vector<StemRow>& vertical)
    : HINTREPLBUILDER(glyph) {
  horizontal_ = horizontal;
  vertical_ = vertical;
  LoadStems();
}

HINTREPLBUILDER::~HINTREPLBUILDER() = default;

void HINTREPLBUILDER::LoadStems() {
  // The nodes' on-curve points of every master (off-curve nodes touch
  // nothing).
  onCurve_.clear();
  offCurve_.clear();
  firstTouchH_.clear();
  firstTouchV_.clear();
  if (glyph_ == nullptr) return;
  const int masters = std::clamp(masters_, 1, 16);
  masters_ = masters;
  end_ = glyph_->Count();
  onCurve_.resize(static_cast<size_t>(end_) * masters);
  offCurve_.resize(static_cast<size_t>(end_));
  for (int32_t i = 0; i < end_; ++i) {
    const NODE* n = glyph_->GetNode(i);
    if (n == nullptr || n->PointCount() == 0) {
      offCurve_[i] = 1;
      continue;
    }
    offCurve_[i] = n->IsOffCurve() ? 1 : 0;
    for (int m = 0; m < masters; ++m) onCurve_[static_cast<size_t>(i) * masters + m] = *n->PointAt(masters, m, 0);
  }
  // The stems each node touches and the nodes touching each stem, found
  // once: the stems' edges of master 0 sorted by coordinate give each
  // node's candidates, which NodeTouches then checks on every master.
  // Each stem's first touching node answers whether it is unused before
  // the end of a range.
  touchesBuilt_ = false;
  for (int kind : {1, 2}) {
    Touches& t = touches_[kind - 1];
    const std::vector<StemRow>& stems = Stems(kind);
    const int count = static_cast<int>(stems.size());
    // An edge is its coordinate and its stem in one key, ordered by both.
    const auto key = [](int64_t c, int32_t stem) { return c * 4294967296LL + stem; };
    std::vector<int64_t> edges;
    edges.reserve(2 * static_cast<size_t>(count));
    for (int s = 0; s < count; ++s) {
      const HINT& h = stems[static_cast<size_t>(s)].m[0];
      edges.push_back(key(h.position, s));
      edges.push_back(key(h.position + h.width, s));
    }
    std::sort(edges.begin(), edges.end());
    std::vector<int32_t> perStem(static_cast<size_t>(count), 0);
    t.nodeStart.assign(static_cast<size_t>(end_) + 1, 0);
    t.nodeStems.clear();
    for (int32_t i = 0; i < end_; ++i) {
      t.nodeStart[static_cast<size_t>(i)] = static_cast<int32_t>(t.nodeStems.size());
      if (offCurve_[static_cast<size_t>(i)] != 0) continue;
      const SPOINT& p = onCurve_[static_cast<size_t>(i) * masters];
      const int32_t c = kind == 1 ? p.y : p.x;
      int32_t last = -1;
      const int64_t lowest = key(c, 0), above = key(static_cast<int64_t>(c) + 1, 0);
      for (auto e = std::lower_bound(edges.begin(), edges.end(), lowest); e != edges.end() && *e < above; ++e) {
        const auto stem = static_cast<int32_t>(*e - lowest);
        if (stem == last) continue;  // both edges of a stem of no width
        last = stem;
        if (NodeTouches(kind, i, last)) {
          t.nodeStems.push_back(last);
          ++perStem[static_cast<size_t>(last)];
        }
      }
    }
    t.nodeStart[static_cast<size_t>(end_)] = static_cast<int32_t>(t.nodeStems.size());
    t.stemStart.assign(static_cast<size_t>(count) + 1, 0);
    for (int s = 0; s < count; ++s)
      t.stemStart[static_cast<size_t>(s) + 1] = t.stemStart[static_cast<size_t>(s)] + perStem[static_cast<size_t>(s)];
    t.stemNodes.resize(t.nodeStems.size());
    std::vector<int32_t> fill(t.stemStart.begin(), t.stemStart.end() - 1);
    for (int32_t i = 0; i < end_; ++i)
      for (int32_t k = t.nodeStart[static_cast<size_t>(i)]; k < t.nodeStart[static_cast<size_t>(i) + 1]; ++k)
        t.stemNodes[static_cast<size_t>(fill[static_cast<size_t>(t.nodeStems[static_cast<size_t>(k)])]++)] = i;
    std::vector<int32_t>& first = kind == 1 ? firstTouchH_ : firstTouchV_;
    first.assign(static_cast<size_t>(count), INT32_MAX);
    unused_[kind - 1].clear();
    for (int s = 0; s < count; ++s) {
      if (perStem[static_cast<size_t>(s)] > 0)
        first[static_cast<size_t>(s)] = t.stemNodes[static_cast<size_t>(t.stemStart[static_cast<size_t>(s)])];
      else
        unused_[kind - 1].push_back(s);
    }
  }
  unusedEnd_ = end_;
  touchesBuilt_ = true;
}

int32_t HINTREPLBUILDER::NextTouch(int kind, int stem, int32_t from) const {
  from = std::max(from, 0);
  const Touches& t = touches_[kind - 1];
  if (!touchesBuilt_ || stem < 0 || static_cast<size_t>(stem) + 1 >= t.stemStart.size()) {
    for (int32_t i = from; i < end_; ++i)
      if (NodeTouches(kind, i, stem)) return i;
    return INT32_MAX;
  }
  const auto begin = t.stemNodes.begin() + t.stemStart[static_cast<size_t>(stem)];
  const auto end = t.stemNodes.begin() + t.stemStart[static_cast<size_t>(stem) + 1];
  const auto at = std::lower_bound(begin, end, from);
  return at != end && *at < end_ ? *at : INT32_MAX;
}

int HINTREPLBUILDER::NodeTouches(int kind, int32_t node, int stem) const {
  if (node < 0 || node >= end_ || offCurve_[node] != 0) return 0;
  const StemRow& s = Stems(kind)[stem];
  for (int m = 0; m < masters_; ++m) {
    const SPOINT& p = onCurve_[static_cast<size_t>(node) * masters_ + m];
    const int32_t c = kind == 1 ? p.y : p.x;
    if (c != s.m[m].position && c != s.m[m].position + s.m[m].width) return 0;
  }
  return 1;
}

int HINTREPLBUILDER::Unused(int kind, int stem) const {
  const std::vector<int32_t>& first = kind == 1 ? firstTouchH_ : firstTouchV_;
  if (first.size() == Stems(kind).size() && stem >= 0 && static_cast<size_t>(stem) < first.size())
    return first[static_cast<size_t>(stem)] >= end_ ? 1 : 0;
  for (int32_t i = 0; i < end_; ++i)
    if (NodeTouches(kind, i, stem)) return 0;
  return 1;
}

int HINTREPLBUILDER::IsInGroup(int kind, int stem) const {
  const std::vector<StemRow>& stems = Stems(kind);
  for (const HINTREPL& e : group_)
    if (e.kind == kind && SameStem(stems[e.index], stems[stem], masters_)) return 1;
  return 0;
}

int HINTREPLBUILDER::FindOverlapInGroup(int kind, int stem) const {
  const std::vector<StemRow>& stems = Stems(kind);
  for (size_t g = 0; g < group_.size(); ++g)
    if (group_[g].kind == kind && Overlap(stems[group_[g].index], stems[stem], masters_)) return static_cast<int>(g);
  return -1;
}

void HINTREPLBUILDER::AppendToGroup(int kind, int stem) { group_.push_back(HINTREPL{static_cast<int16_t>(kind), stem}); }

int HINTREPLBUILDER::GroupTouchesNode(int kind) const {
  for (const HINTREPL& e : group_)
    if (e.kind == kind && NodeTouches(kind, node_, e.index)) return 1;
  return 0;
}

int HINTREPLBUILDER::AddToGroup(int kind, int stem, int touching) {
  const int at = FindOverlapInGroup(kind, stem);
  if (at < 0) {
    AppendToGroup(kind, stem);
    return 1;
  }
  if (touching == 0 || !GroupTouchesNode(kind)) return 0;
  const int old = group_[static_cast<size_t>(at)].index;
  // The old stem stays when a node of this group before this one uses it.
  if (NextTouch(kind, old, groupStart_) <= node_ - 1) return 1;
  // Otherwise the stem a later node needs first wins the place, unless it
  // would overlap another stem of the group (a swap must not make a new
  // overlap).
  const std::vector<StemRow>& stems = Stems(kind);
  for (size_t g = 0; g < group_.size(); ++g)
    if (static_cast<int>(g) != at && group_[g].kind == kind && Overlap(stems[group_[g].index], stems[stem], masters_))
      return 1;
  if (NextTouch(kind, stem, node_ + 1) < NextTouch(kind, old, node_ + 1)) group_[static_cast<size_t>(at)].index = stem;
  return 1;
}

void HINTREPLBUILDER::EmitGroup(int closing) {
  for (int kind : {1, 2}) {
    const int count = static_cast<int>(Stems(kind).size());
    for (int s = 0; s < count; ++s)
      if (!IsInGroup(kind, s) && FindOverlapInGroup(kind, s) < 0) AppendToGroup(kind, s);
  }
  output_.insert(output_.end(), group_.begin(), group_.end());
  output_.push_back(HINTREPL{255, closing != 0 ? 1 - loopIndex_ : node_});
  group_.clear();
}

void HINTREPLBUILDER::ProcessNode(int32_t node, int closing) {
  node_ = node;
  // A conflict closes the group and the node starts a new one; the restart
  // begins with an empty group, so it ends.
  bool restart = true;
  while (restart) {
    restart = false;
    for (int kind : {1, 2}) {
      const int count = static_cast<int>(Stems(kind).size());
      // The stems the node touches, ascending (all stems tried when the
      // table is not there).
      const Touches& t = touches_[kind - 1];
      const bool listed = touchesBuilt_ && node >= 0 && node < end_ &&
                          static_cast<size_t>(node) + 1 < t.nodeStart.size();
      const int32_t from = listed ? t.nodeStart[static_cast<size_t>(node)] : 0;
      const int32_t to = listed ? t.nodeStart[static_cast<size_t>(node) + 1] : count;
      for (int32_t k = from; k < to && !restart; ++k) {
        const int s = listed ? t.nodeStems[static_cast<size_t>(k)] : k;
        if ((!listed && !NodeTouches(kind, node, s)) || IsInGroup(kind, s)) continue;
        if (!AddToGroup(kind, s, 1)) {
          needed_ = 1;
          EmitGroup(closing);
          groupStart_ = node;
          closing = 0;
          restart = true;
        }
      }
      if (restart) break;
      if (touchesBuilt_ && unusedEnd_ == end_) {
        for (const int32_t s : unused_[kind - 1])
          if (!IsInGroup(kind, s)) AddToGroup(kind, s, 0);
      } else {
        for (int s = 0; s < count; ++s)
          if (Unused(kind, s) && !IsInGroup(kind, s)) AddToGroup(kind, s, 0);
      }
    }
  }
}

void HINTREPLBUILDER::Build() {
  if (glyph_ == nullptr || glyph_->hints == nullptr || glyph_->Count() == 0) return;
  glyph_->hints->ClearReplacement();
  groupStart_ = 1;
  needed_ = 0;
  contourStart_ = 0;
  output_.clear();
  group_.clear();
  Collect(glyph_, &horizontal_, &vertical_);
  LoadStems();
  for (loopIndex_ = 0; loopIndex_ < end_; ++loopIndex_) {
    const NODE* n = glyph_->GetNode(loopIndex_);
    if (n != nullptr && n->IsMove() && loopIndex_ != contourStart_) {
      ProcessNode(contourStart_, 1);
      contourStart_ = loopIndex_;
    }
    ProcessNode(loopIndex_, 0);
  }
  if (end_ - contourStart_ > 1) ProcessNode(contourStart_, 1);
  if (needed_ == 0) {
    // No node needs the stems apart, yet some overlap (a stem every node
    // of which another one serves): without a program all would apply at
    // once, so the one group is written.
    bool overlap = false;
    for (int kind : {1, 2}) {
      const std::vector<StemRow>& s = Stems(kind);
      for (size_t i = 0; i < s.size() && !overlap; ++i)
        for (size_t j = i + 1; j < s.size() && !overlap; ++j) overlap = Overlap(s[i], s[j], masters_);
    }
    if (!overlap) return;
  }
  EmitGroup(0);
  output_.pop_back();
  DYNARRAY<HINTREPL>& program = glyph_->hints->Replacement();
  for (const HINTREPL& e : output_) program.Append(&e);
}

void HINTREPLBUILDER::AssignRange(int32_t first, int32_t end) {
  groupStart_ = first;
  end_ = std::min<int32_t>(end, glyph_ != nullptr ? glyph_->Count() : 0);
  group_.clear();
  for (int32_t i = first; i < end_; ++i) {
    node_ = i;
    for (int kind : {1, 2}) {
      const int count = static_cast<int>(Stems(kind).size());
      for (int s = 0; s < count; ++s)
        if (NodeTouches(kind, i, s) && !IsInGroup(kind, s)) AddToGroup(kind, s, 1);
    }
  }
  for (int kind : {1, 2}) {
    const int count = static_cast<int>(Stems(kind).size());
    for (int s = 0; s < count; ++s)
      if (Unused(kind, s) && !IsInGroup(kind, s)) AddToGroup(kind, s, 0);
  }
  end_ = glyph_ != nullptr ? glyph_->Count() : 0;
}

// Splits the program at node: the nodes from node on (up to the next
// marker) get a group of their own.  Answers the index after the new
// marker.
int HINTREPLBUILDER::SplitAt(int32_t node) {
  if (glyph_ == nullptr || glyph_->hints == nullptr || node < 0) return -1;
  if (horizontal_.empty() && vertical_.empty()) Collect(glyph_, &horizontal_, &vertical_);
  LoadStems();
  DYNARRAY<HINTREPL>& program = glyph_->hints->Replacement();
  const int32_t count = glyph_->Count();
  int before = -1, after = -1;
  for (int i = 0; i < program.Count(); ++i) {
    const HINTREPL& e = *program.At(i);
    if (e.kind != 255) continue;
    if (std::abs(e.index) <= node) before = i;
    else if (after < 0) after = i;
  }
  auto insertGroup = [&](int at) {
    for (size_t k = 0; k < group_.size(); ++k) program.Insert(&group_[k], at + static_cast<int>(k));
    return at + static_cast<int>(group_.size());
  };
  if (before < 0 && after < 0) {
    if (program.Count() == 0) {
      AssignRange(0, node);
      insertGroup(program.Count());
    }
    AssignRange(node, count);
    const HINTREPL marker{255, node};
    program.Append(&marker);
    const int result = program.Count();
    insertGroup(program.Count());
    glyph_->UpdateHintStatus();
    return result;
  }
  const int32_t next = after >= 0 ? std::abs(program.At(after)->index) : count;
  const int at = after >= 0 ? after : program.Count();
  AssignRange(node, next);
  const HINTREPL marker{255, node};
  program.Insert(&marker, at);
  insertGroup(at + 1);
  glyph_->UpdateHintStatus();
  return at + 1;
}

// Rebuilds the group holding program entry `entry` for the nodes between
// its markers; answers the index of the group's first entry.
int HINTREPLBUILDER::RegroupEntry(int entry) {
  if (glyph_ == nullptr || glyph_->hints == nullptr) return -1;
  if (horizontal_.empty() && vertical_.empty()) Collect(glyph_, &horizontal_, &vertical_);
  LoadStems();
  DYNARRAY<HINTREPL>& program = glyph_->hints->Replacement();
  if (entry < 0 || entry >= program.Count()) return -1;
  int first = 0, last = program.Count();
  int32_t from = 0, to = glyph_->Count();
  for (int i = entry; i >= 0; --i)
    if (program.At(i)->kind == 255 && i != entry) {
      first = i + 1;
      from = std::abs(program.At(i)->index);
      break;
    }
  for (int i = entry + (program.At(entry)->kind == 255 ? 1 : 0); i < program.Count(); ++i)
    if (program.At(i)->kind == 255) {
      last = i;
      to = std::abs(program.At(i)->index);
      break;
    }
  AssignRange(from, to);
  if (last > first) program.Delete(first, last - first);
  for (size_t k = 0; k < group_.size(); ++k) program.Insert(&group_[k], first + static_cast<int>(k));
  glyph_->UpdateHintStatus();
  return first;
}

void FixHintOverlaps(GLYPH* glyph) {
  if (glyph == nullptr) return;
  HINTREPLBUILDER builder(glyph);
  builder.Build();
  glyph->UpdateHintStatus();
}

}  // namespace eng
