// The hint-replacement program builder: walks the nodes in order, keeps a
// group of stems that do not overlap, and starts a new group (a marker in
// the program) where a node needs a stem that conflicts with one the group
// holds.
#include <algorithm>
#include <cstdlib>

#include "kip/engine/hinting/autohint.h"

namespace eng {

namespace {

constexpr int16_t kMarker = 255;

}  // namespace

HINTREPLBUILDER::HINTREPLBUILDER(GLYPH* glyph) : glyph_(glyph), masters_(glyph != nullptr ? glyph->Masters() : 1) {}

HINTREPLBUILDER::HINTREPLBUILDER(GLYPH* glyph, const std::vector<Row>& horizontal, const std::vector<Row>& vertical)
    : glyph_(glyph), masters_(glyph != nullptr ? glyph->Masters() : 1), ownStems_(false), rowsH_(horizontal),
      rowsV_(vertical) {}

void HINTREPLBUILDER::LoadStems() {
  if (!ownStems_) return;
  rowsH_.clear();
  rowsV_.clear();
  if (glyph_ == nullptr || glyph_->hints == nullptr) return;
  DYNARRAY<HINT> h(16, true), v(16, true);
  glyph_->hints->CollectStems(glyph_, &h, &v, nullptr, false);
  for (int i = 0; i < h.Count(); ++i) {
    Row r{};
    std::copy(h.At(i), h.At(i) + 16, r.begin());
    rowsH_.push_back(r);
  }
  for (int i = 0; i < v.Count(); ++i) {
    Row r{};
    std::copy(v.At(i), v.At(i) + 16, r.begin());
    rowsV_.push_back(r);
  }
}

bool HINTREPLBUILDER::NodeTouches(int kind, int node, const Row& stem) const {
  const NODE* n = glyph_->GetNode(node);
  if (n == nullptr) return false;
  for (int m = 0; m < masters_; ++m) {
    const SPOINT* p = n->PointAt(masters_, m, 0);
    const int32_t c = kind == 1 ? p->y : p->x;
    if (c != stem[m].position && c != stem[m].position + stem[m].width) return false;
  }
  return true;
}

bool HINTREPLBUILDER::Overlap(const Row& a, const Row& b) const {
  for (int m = 0; m < masters_; ++m) {
    const int32_t a0 = a[m].position, a1 = a[m].position + a[m].width;
    const int32_t b0 = b[m].position, b1 = b[m].position + b[m].width;
    if (std::max(std::min(a0, a1), std::min(b0, b1)) <= std::min(std::max(a0, a1), std::max(b0, b1))) return true;
  }
  return false;
}

bool HINTREPLBUILDER::SameStem(const Row& a, const Row& b) const {
  for (int m = 0; m < masters_; ++m) {
    if (a[m].position == b[m].position && a[m].width == b[m].width) return true;
    if (a[m].position + a[m].width == b[m].position && a[m].width == -b[m].width) return true;
  }
  return false;
}

bool HINTREPLBUILDER::Unused(int kind, int stem) const {
  for (int n = 0; n < end_; ++n)
    if (NodeTouches(kind, n, Rows(kind)[stem])) return false;
  return true;
}

bool HINTREPLBUILDER::InGroup(int kind, int stem) const {
  for (const HINTREPL& e : group_)
    if (e.kind == kind && SameStem(Rows(kind)[e.index], Rows(kind)[stem])) return true;
  return false;
}

int HINTREPLBUILDER::FindOverlapInGroup(int kind, int stem) const {
  for (size_t k = 0; k < group_.size(); ++k)
    if (group_[k].kind == kind && Overlap(Rows(kind)[group_[k].index], Rows(kind)[stem])) return static_cast<int>(k);
  return -1;
}

bool HINTREPLBUILDER::GroupTouchesNode(int kind) const {
  for (const HINTREPL& e : group_)
    if (e.kind == kind && NodeTouches(kind, node_, Rows(kind)[e.index])) return true;
  return false;
}

int HINTREPLBUILDER::AddToGroup(int kind, int stem, int touching) {
  const int at = FindOverlapInGroup(kind, stem);
  if (at < 0) {
    group_.push_back(HINTREPL{static_cast<int16_t>(kind), stem});
    return 1;
  }
  if (touching == 0 || !GroupTouchesNode(kind)) return 0;
  const Row& old = Rows(kind)[group_[at].index];
  // The old stem stays when an earlier node of the group needs it.
  for (int n = node_ - 1; n >= groupStart_ && n >= 0; --n)
    if (NodeTouches(kind, n, old)) return 1;
  // Else the stem the following nodes need first wins, provided it
  // overlaps no other stem of the group (a swap must not make one).
  for (int n = node_ + 1; n < end_; ++n) {
    if (NodeTouches(kind, n, old)) break;
    if (NodeTouches(kind, n, Rows(kind)[stem])) {
      bool clear = true;
      for (size_t k = 0; k < group_.size(); ++k)
        if (static_cast<int>(k) != at && group_[k].kind == kind && Overlap(Rows(kind)[group_[k].index], Rows(kind)[stem]))
          clear = false;
      if (clear) group_[at].index = stem;
      break;
    }
  }
  return 1;
}

void HINTREPLBUILDER::EmitGroup(int closing) {
  for (int kind = 1; kind <= 2; ++kind) {
    for (int s = 0; s < static_cast<int>(Rows(kind).size()); ++s)
      if (!InGroup(kind, s) && FindOverlapInGroup(kind, s) < 0) group_.push_back(HINTREPL{static_cast<int16_t>(kind), s});
  }
  output_.insert(output_.end(), group_.begin(), group_.end());
  output_.push_back(HINTREPL{kMarker, closing != 0 ? 1 - loopIndex_ : node_});
  group_.clear();
}

void HINTREPLBUILDER::ProcessNode(int node, int closing) {
  // A conflict restarts the node with an empty group (a loop, not recursion).
  for (;;) {
    node_ = node;
    bool restarted = false;
    for (int kind = 1; kind <= 2 && !restarted; ++kind) {
      const int count = static_cast<int>(Rows(kind).size());
      for (int s = 0; s < count; ++s) {
        if (!NodeTouches(kind, node, Rows(kind)[s]) || InGroup(kind, s)) continue;
        if (AddToGroup(kind, s, 1) == 0) {
          needed_ = true;
          EmitGroup(closing);
          groupStart_ = node;
          closing = 0;
          restarted = true;
          break;
        }
      }
      if (restarted) break;
      for (int s = 0; s < count; ++s)
        if (!InGroup(kind, s) && Unused(kind, s)) AddToGroup(kind, s, 0);
    }
    if (!restarted) return;
  }
}

void HINTREPLBUILDER::Build() {
  if (glyph_ == nullptr || glyph_->hints == nullptr || glyph_->Count() == 0) return;
  Program().RemoveAll();
  groupStart_ = 1;
  needed_ = false;
  int contourStart = 0;
  end_ = glyph_->Count();
  LoadStems();
  group_.clear();
  output_.clear();
  for (int i = 0; i < glyph_->Count(); ++i) {
    loopIndex_ = i;
    const NODE* n = glyph_->GetNode(i);
    if (n != nullptr && n->IsMove() && i != contourStart) {
      ProcessNode(contourStart, 1);
      contourStart = i;
    }
    ProcessNode(i, 0);
  }
  loopIndex_ = glyph_->Count();
  if (glyph_->Count() - contourStart > 1) ProcessNode(contourStart, 1);
  // Stems that overlap but never conflicted at a node still must not
  // apply together: one group (without a marker) keeps them apart.
  if (!needed_ && glyph_->hints->Overlaps(glyph_) == 0) return;
  EmitGroup(0);
  output_.pop_back();
  for (const HINTREPL& e : output_) Program().Append(&e);
}

void HINTREPLBUILDER::AssignRange(int first, int end) {
  groupStart_ = first;
  end_ = end;
  group_.clear();
  for (int n = first; n < end; ++n) {
    node_ = n;
    for (int kind = 1; kind <= 2; ++kind)
      for (int s = 0; s < static_cast<int>(Rows(kind).size()); ++s)
        if (NodeTouches(kind, n, Rows(kind)[s]) && !InGroup(kind, s)) AddToGroup(kind, s, 1);
  }
  for (int kind = 1; kind <= 2; ++kind)
    for (int s = 0; s < static_cast<int>(Rows(kind).size()); ++s)
      if (!InGroup(kind, s) && Unused(kind, s)) AddToGroup(kind, s, 0);
}

int HINTREPLBUILDER::SplitAt(int node) {
  if (glyph_ == nullptr || glyph_->Count() == 0 || node < 0 || node >= glyph_->Count()) return -1;
  if (glyph_->hints == nullptr) glyph_->hints = new GLYPHHINTS(masters_);
  LoadStems();
  DYNARRAY<HINTREPL>& program = Program();
  const int count = glyph_->Count();
  // The marker pair around the node: the last marker at or before it and
  // the next one after it.
  int before = -1, after = -1;
  for (int e = 0; e < program.Count(); ++e) {
    if (program.At(e)->kind != kMarker) continue;
    const int at = std::abs(program.At(e)->index);
    if (at <= node) before = e;
    if (at > node && after < 0) after = e;
  }
  const HINTREPL marker{kMarker, node};
  if (before < 0 || after < 0) {
    if (program.Count() == 0) {
      AssignRange(0, node);
      for (const HINTREPL& e : group_) program.Append(&e);
    } else if (before < 0 && after >= 0) {
      // Before the first marker: the new group ends where it begins.
      AssignRange(node, std::abs(program.At(after)->index));
      program.Insert(&marker, after);
      int at = after + 1;
      for (const HINTREPL& e : group_) program.Insert(&e, at++);
      return after + 1;
    }
    AssignRange(node, count);
    program.Append(&marker);
    const int result = program.Count();
    for (const HINTREPL& e : group_) program.Append(&e);
    glyph_->UpdateHintStatus();
    return result;
  }
  AssignRange(node, std::abs(program.At(after)->index));
  program.Insert(&marker, after);
  int at = after + 1;
  for (const HINTREPL& e : group_) program.Insert(&e, at++);
  glyph_->UpdateHintStatus();
  return after + 1;
}

int HINTREPLBUILDER::RegroupEntry(int entry) {
  if (glyph_ == nullptr || glyph_->hints == nullptr) return -1;
  DYNARRAY<HINTREPL>& program = Program();
  if (entry < 0 || entry >= program.Count()) return -1;
  LoadStems();
  int before = -1, after = program.Count();
  for (int e = entry - 1; e >= 0; --e)
    if (program.At(e)->kind == kMarker) {
      before = e;
      break;
    }
  for (int e = entry; e < program.Count(); ++e)
    if (program.At(e)->kind == kMarker) {
      after = e;
      break;
    }
  const int first = before < 0 ? 0 : std::abs(program.At(before)->index);
  const int end = after >= program.Count() ? glyph_->Count() : std::abs(program.At(after)->index);
  AssignRange(first, std::max(first, end));
  const int start = before + 1;
  if (after > start) program.Delete(start, after - start);
  int at = start;
  for (const HINTREPL& e : group_) program.Insert(&e, at++);
  glyph_->UpdateHintStatus();
  return start;
}

int FixHintOverlaps(GLYPH* glyph) {
  if (glyph == nullptr || glyph->hints == nullptr || glyph->Count() == 0) return -1;
  HINTREPLBUILDER builder(glyph);
  builder.Build();
  glyph->UpdateHintStatus();
  return 0;
}

}  // namespace eng
