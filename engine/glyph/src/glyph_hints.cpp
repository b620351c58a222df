// Stem hints: matching, streams, link resolution, stem collection, overlap
// test and the merge of a component's hints.
#include <climits>
#include <cstring>

#include "kip/engine/contour.h"
#include "kip/engine/glyph_parts.h"

#include "glyph_internal.h"

namespace eng {
namespace {

// Number of masters in a collected row. Rows of fewer masters are padded with zeros to this width.
constexpr int kRowWidth = 16;

// A negative width runs back from the position, so both spans are put in ascending order first.
// Touching counts as meeting: {100, 20} covers 100 to 120, {140, -20} covers 120 to 140, and the
// result is true.
bool Intersects(const HINT& a, const HINT& b) {
  const int a0 = a.width < 0 ? a.position + a.width : a.position;
  const int a1 = a.width < 0 ? a.position : a.position + a.width;
  const int b0 = b.width < 0 ? b.position + b.width : b.position;
  const int b1 = b.width < 0 ? b.position : b.position + b.width;
  return a0 <= b1 && b0 <= a1;
}

// One master in which the two stems meet is enough.
bool RowsOverlap(const HINT* a, const HINT* b, int masters) {
  for (int m = 0; m < masters; ++m) {
    if (Intersects(a[m], b[m])) return true;
  }
  return false;
}

DYNARRAY<HINTLINK> ReadLinks(BYTESTREAM* s, bool* ok) {
  DYNARRAY<HINTLINK> list;
  const int32_t count = s->GetInt();
  // A link is taken to need at least two bytes, so a damaged count is refused before the loop
  // starts appending.
  if (s->Failed() || count < 0 || static_cast<int64_t>(count) * 2 > s->Remaining()) {
    *ok = false;
    return list;
  }
  for (int32_t i = 0; i < count; ++i) {
    HINTLINK l;
    l.first = s->GetInt();
    l.second = s->GetInt();
    list.Append(&l);
  }
  // The flag is only ever cleared, never set to true, so the caller has to initialise it.
  if (s->Failed()) *ok = false;
  return list;
}

}  // namespace

int HintMatches(const HINT& a, const HINT& b) {
  if (a.position == b.position && a.width == b.width) return 1;
  // The same stem described from its other edge also matches: {100, 20} and {120, -20} both cover
  // 100 to 120.
  return a.position == b.position + b.width && a.width == -b.width ? 1 : 0;
}

// The row must hold masters_ entries, and a stored row has to match in every one of them. The
// first such row wins.
int GLYPHHINTS::FindHint(int kind, const HINT* row) const {
  if (kind != 1 && kind != 2) return -1;
  const DYNARRAY<HINT>& list = kind == 1 ? *horizontal_ : *vertical_;
  for (int i = 0; i < list.Count(); ++i) {
    const HINT* r = list.At(i);
    bool all = true;
    for (int m = 0; m < masters_ && all; ++m) all = HintMatches(r[m], row[m]) != 0;
    if (all) return i;
  }
  return -1;
}

// Links count as stems next to the stored rows, whether or not they can be resolved against an
// outline.
int GLYPHHINTS::StemCount(bool horizontal) const {
  const DYNARRAY<HINTLINK>* links = horizontal ? horizontalLinks_ : verticalLinks_;
  return (horizontal ? horizontal_ : vertical_)->Count() + (links != nullptr ? links->Count() : 0);
}

void GLYPHHINTS::Save(BYTESTREAM* s) const {
  WriteHintRows(*horizontal_, masters_, s);
  WriteHintRows(*vertical_, masters_, s);
  s->PutInt(replacement_.Count());
  for (int i = 0; i < replacement_.Count(); ++i) {
    // The kind takes a single byte, which is enough for the 255 that marks a group start.
    s->PutByte(replacement_.At(i)->kind & 0xFF);
    s->PutInt(replacement_.At(i)->index);
  }
}

bool GLYPHHINTS::Load(BYTESTREAM* s) {
  // Rows and program are read into local lists and assigned only once the whole stream has been
  // read, so a failed load leaves the object as it was.
  DYNARRAY<HINT> rows[2] = {DYNARRAY<HINT>(masters_, true), DYNARRAY<HINT>(masters_, true)};
  for (auto& list : rows) {
    list.Default() = HINT{0, 21};
    if (!ReadHintRows(&list, masters_, s)) return false;
  }
  DYNARRAY<HINTREPL> program;
  const int32_t entries = s->GetInt();
  if (s->Failed() || entries < 0 || static_cast<int64_t>(entries) * 2 > s->Remaining()) return false;
  for (int32_t i = 0; i < entries; ++i) {
    HINTREPL e;
    e.kind = static_cast<int16_t>(s->GetByte());
    e.index = s->GetInt();
    program.Append(&e);
  }
  if (s->Failed()) return false;
  horizontal_->Assign(&rows[0]);
  vertical_->Assign(&rows[1]);
  replacement_.Assign(&program);
  return true;
}

void GLYPHHINTS::SaveLinks(BYTESTREAM* s) const {
  for (const DYNARRAY<HINTLINK>* list : {horizontalLinks_, verticalLinks_}) {
    // A missing list is written like an empty one, so both directions are present in the stream
    // and LoadLinks can read them in turn.
    s->PutInt(list != nullptr ? list->Count() : 0);
    for (int i = 0; list != nullptr && i < list->Count(); ++i) {
      s->PutInt(list->At(i)->first);
      s->PutInt(list->At(i)->second);
    }
  }
}

bool GLYPHHINTS::LoadLinks(BYTESTREAM* s) {
  bool ok = true;
  DYNARRAY<HINTLINK> h = ReadLinks(s, &ok);
  if (!ok) return false;
  DYNARRAY<HINTLINK> v = ReadLinks(s, &ok);
  if (!ok) return false;
  // An empty list is passed on as null, since the stream does not tell the two apart. Both
  // directions are read before either is replaced.
  CopyLinks(&horizontalLinks_, h.Count() > 0 ? &h : nullptr);
  CopyLinks(&verticalLinks_, v.Count() > 0 ? &v : nullptr);
  return true;
}

// Writes one entry per master of the outline, so the row must have room for outline->Masters()
// entries. The link's nodes are the same in all masters while their coordinates are read per
// master, so a stem's width can vary. Returns 0 without touching the row when an end is out of
// range.
int GLYPHHINTS::ResolveLink(const HINTLINK& link, const CONTOUR* outline, bool horizontal, HINT* row) {
  if (outline == nullptr || link.first < 0 || link.first >= outline->Count()) return 0;
  if (link.second < -2 || link.second >= outline->Count()) return 0;
  const int masters = outline->Masters();
  const NODE* a = outline->GetNode(link.first);
  const NODE* b = link.second >= 0 ? outline->GetNode(link.second) : nullptr;
  for (int m = 0; m < masters; ++m) {
    const SPOINT* pa = a->PointAt(masters, m, 0);
    const int c = horizontal ? pa->y : pa->x;
    if (b != nullptr) {
      const SPOINT* pb = b->PointAt(masters, m, 0);
      row[m] = HINT{static_cast<int16_t>(c), static_cast<int16_t>((horizontal ? pb->y : pb->x) - c)};
    } else if (link.second == -1) {
      row[m] = HINT{static_cast<int16_t>(c + 21), -21};
    } else {
      row[m] = HINT{static_cast<int16_t>(c), -20};
    }
  }
  return 1;
}

void GLYPHHINTS::CollectStems(const CONTOUR* outline, DYNARRAY<HINT>* rowsH, DYNARRAY<HINT>* rowsV,
                              const GLYPHHINTS* parent, bool normalise) const {
  // The parent's rows come first. It gets no outline, so its links are not resolved, and no parent
  // of its own, so the recursion stops after one level.
  if (parent != nullptr && parent != this) parent->CollectStems(nullptr, rowsH, rowsV, nullptr, normalise);
  const struct {
    const DYNARRAY<HINT>* rows;
    const DYNARRAY<HINTLINK>* links;
    DYNARRAY<HINT>* out;
    bool horizontal;
  } dirs[2] = {{horizontal_, horizontalLinks_, rowsH, true}, {vertical_, verticalLinks_, rowsV, false}};
  for (const auto& d : dirs) {
    // Marks where this object's rows begin. The parent's rows before it were already normalised in
    // the parent's own call.
    const int start = d.out->Count();
    // Room for every row at once, not one growth per row.
    const int links = outline != nullptr && d.links != nullptr ? d.links->Count() : 0;
    if (d.out->Capacity() < start + d.rows->Count() + links) d.out->Reserve(start + d.rows->Count() + links);
    for (int i = 0; i < d.rows->Count(); ++i) {
      HINT row[kRowWidth] = {};
      std::memcpy(row, d.rows->At(i), sizeof(HINT) * masters_);
      d.out->Append(row);
    }
    if (outline != nullptr && d.links != nullptr) {
      for (int i = 0; i < d.links->Count(); ++i) {
        HINT row[kRowWidth] = {};
        // The width check has to come first, because ResolveLink fills an entry for each master of
        // the outline. A link that cannot be resolved adds no row, so the output may hold fewer
        // rows than StemCount reports.
        if (outline->Masters() > kRowWidth || !ResolveLink(*d.links->At(i), outline, d.horizontal, row)) continue;
        d.out->Append(row);
      }
    }
    if (!normalise) continue;
    for (int i = start; i < d.out->Count(); ++i) {
      HINT* row = d.out->At(i);
      const int w = row[0].width;
      // Master 0 decides for the whole row, and all masters are turned together. Horizontal widths
      // of -21 and -20 stay negative, since these are the widths ResolveLink gives to links
      // without a second node.
      if (w >= 0 || (d.horizontal && (w == -21 || w == -20))) continue;
      for (int m = 0; m < masters_; ++m) row[m].Reverse();
    }
  }
}

namespace {

// Overlaps' test of the rows of each direction (horizontal, vertical).
int StemRowsOverlap(const DYNARRAY<HINT>* const rows[2], const DYNARRAY<HINTREPL>& replacement, int masters) {
  // With a replacement program only stems of the same group are compared, as a 255 entry empties
  // both lists. In {1, 0}, {255, 40}, {1, 1} the horizontal rows 0 and 1 are never tested against
  // each other. Without a program, every pair within a direction is tested.
  if (replacement.Count() > 0) {
    DYNARRAY<int32_t> group[2];
    for (int e = 0; e < replacement.Count(); ++e) {
      const HINTREPL* entry = replacement.At(e);
      if (entry->kind == 255) {
        group[0].RemoveAll();
        group[1].RemoveAll();
        continue;
      }
      if (entry->kind != 1 && entry->kind != 2) continue;
      const int d = entry->kind - 1;
      if (entry->index < 0 || entry->index >= rows[d]->Count()) continue;  // names no stem
      const HINT* stem = rows[d]->At(entry->index);
      for (int k = 0; k < group[d].Count(); ++k) {
        if (RowsOverlap(stem, rows[d]->At(*group[d].At(k)), masters)) return 1;
      }
      group[d].Append(&entry->index);
    }
    return 0;
  }
  for (int d = 0; d < 2; ++d) {
    const DYNARRAY<HINT>& list = *rows[d];
    for (int i = 1; i < list.Count(); ++i) {
      for (int j = 0; j < i; ++j) {
        if (RowsOverlap(list.At(i), list.At(j), masters)) return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int GLYPHHINTS::Overlaps(const CONTOUR* outline) const {
  // Without links to resolve, the rows CollectStems gathers are the stored
  // rows themselves (their first masters_ entries, all the test reads): they
  // are tested in place, without the copies.
  const bool links = outline != nullptr && ((horizontalLinks_ != nullptr && horizontalLinks_->Count() > 0) ||
                                            (verticalLinks_ != nullptr && verticalLinks_->Count() > 0));
  if (!links && masters_ <= kRowWidth && horizontal_ != nullptr && vertical_ != nullptr) {
    const DYNARRAY<HINT>* stored[2] = {horizontal_, vertical_};
    return StemRowsOverlap(stored, replacement_, masters_);
  }
  // The links are resolved into rows of kRowWidth masters, but the test reads just the first
  // masters_ entries of each.
  DYNARRAY<HINT> rows[2] = {DYNARRAY<HINT>(kRowWidth, true), DYNARRAY<HINT>(kRowWidth, true)};
  CollectStems(outline, &rows[0], &rows[1], nullptr, false);
  const DYNARRAY<HINT>* collected[2] = {&rows[0], &rows[1]};
  return StemRowsOverlap(collected, replacement_, masters_);
}

void GLYPHHINTS::Append(const GLYPHHINTS& other, int32_t nodeOffset) {
  if (&other == this) return;
  const int otherH = other.StemCount(true), otherV = other.StemCount(false);
  if (otherH == 0 && otherV == 0) return;
  // Taken before any row is added, because StemCount changes during the merge and these counts
  // serve as offsets for the other side's entries.
  const int selfH = StemCount(true), selfV = StemCount(false);
  if (selfH == 0 && selfV == 0) {
    // The copy's links and group starts name the component's nodes, which
    // now start at nodeOffset.
    Assign(&other);
    for (DYNARRAY<HINTLINK>* links : {horizontalLinks_, verticalLinks_}) {
      for (int i = 0; links != nullptr && i < links->Count(); ++i) {
        HINTLINK* l = links->At(i);
        l->first += nodeOffset;
        if (l->second >= 0) l->second += nodeOffset;
      }
    }
    for (int i = 0; i < replacement_.Count(); ++i) {
      HINTREPL* e = replacement_.At(i);
      // A group start may be stored negative, and its magnitude is the node. The offset therefore
      // moves it away from zero: with offset 10, 5 becomes 15 and -5 becomes -15.
      if (e->kind == 255) e->index = e->index > 0 ? e->index + nodeOffset : e->index - nodeOffset;
    }
    return;
  }
  // An empty program stands for all stems at once, but once it has entries only the listed stems
  // count. The existing stems are therefore listed before the first group start is added.
  if (replacement_.Count() == 0) {
    for (int i = 0; i < selfH; ++i) {
      const HINTREPL e{1, i};
      replacement_.Append(&e);
    }
    for (int i = 0; i < selfV; ++i) {
      const HINTREPL e{2, i};
      replacement_.Append(&e);
    }
  }
  // Opens a new group at the first appended node, which keeps the component's stems apart from
  // those already here.
  const HINTREPL start{255, nodeOffset};
  replacement_.Append(&start);
  const int width = masters_ < other.masters_ ? masters_ : other.masters_;
  const struct {
    const DYNARRAY<HINT>* from;
    DYNARRAY<HINT>* to;
    const DYNARRAY<HINTLINK>* links;
    bool horizontal;
  } dirs[2] = {{other.horizontal_, horizontal_, other.horizontalLinks_, true},
               {other.vertical_, vertical_, other.verticalLinks_, false}};
  for (const auto& d : dirs) {
    for (int i = 0; i < d.from->Count(); ++i) {
      // Asking for the row at index Count() adds it. Only the masters both sides have are copied;
      // the others keep what the new row started with.
      HINT* row = d.to->At(d.to->Count());
      std::memcpy(row, d.from->At(i), sizeof(HINT) * width);
    }
    if (d.links == nullptr) continue;
    DYNARRAY<HINTLINK>& mine = LinksFor(d.horizontal);
    for (int i = 0; i < d.links->Count(); ++i) {
      HINTLINK l = *d.links->At(i);
      l.first += nodeOffset;
      // A negative second end is a marker and must not be shifted.
      if (l.second >= 0) l.second += nodeOffset;
      mine.Append(&l);
    }
  }
  // The other side has no program, so all its stems go into the group just opened, numbered after
  // the stems that were here.
  if (other.replacement_.Count() == 0) {
    for (int i = 0; i < otherH; ++i) {
      const HINTREPL e{1, selfH + i};
      replacement_.Append(&e);
    }
    for (int i = 0; i < otherV; ++i) {
      const HINTREPL e{2, selfV + i};
      replacement_.Append(&e);
    }
    return;
  }
  for (int i = 0; i < other.replacement_.Count(); ++i) {
    HINTREPL e = *other.replacement_.At(i);
    if (e.kind == 1) e.index += selfH;
    else if (e.kind == 2) e.index += selfV;
    else if (e.kind == 255) e.index = e.index > 0 ? e.index + nodeOffset : e.index - nodeOffset;
    replacement_.Append(&e);
  }
}

}  // namespace eng

namespace eng {
namespace {

// INT32_MIN has no positive counterpart, so it maps to INT32_MAX instead of overflowing.
int32_t Unsigned(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

}  // namespace

// Returns the index of the first entry after the group start that covers the node, or 0 for nodes
// before the first start. With {1, 0}, {255, 10}, {1, 1}, {255, -25}, node 12 lies between 10 and
// 25 and gives 2. Node 30 gives 4, so the result can equal the entry count.
int GLYPHHINTS::GroupOfNode(int32_t node) const {
  int32_t start = 0;
  int after = 0;
  for (int i = 0; i < replacement_.Count(); ++i) {
    const HINTREPL* e = replacement_.At(i);
    if (e->kind != 255) continue;
    const int32_t d = Unsigned(e->index);
    if (start <= node && node < d) return after;
    start = d;
    after = i + 1;
  }
  return after;
}

// Needs a group that starts exactly at the node and returns the start entry itself, whereas
// GroupOfNode returns the entry after it.
int GLYPHHINTS::FindGroupStart(int32_t node) const {
  for (int i = 0; i < replacement_.Count(); ++i) {
    const HINTREPL* e = replacement_.At(i);
    if (e->kind == 255 && Unsigned(e->index) == node) return i;
  }
  return -1;
}

int GLYPHHINTS::FindEntry(int kind, int32_t index, int from) const {
  for (int i = from < 0 ? 0 : from; i < replacement_.Count(); ++i) {
    const HINTREPL* e = replacement_.At(i);
    if (e->kind == kind && e->index == index) return i;
    // The search stays within one group and ends at the next start. An entry at from may itself be
    // a start, so it is passed over.
    if (e->kind == 255 && i > from) break;
  }
  return -1;
}

// Both outputs are optional. The return value is the vertical count alone, not the sum.
int GLYPHHINTS::CountStems(int* horizontal, int* vertical, const GLYPHHINTS* parent) const {
  int h = StemCount(true), v = StemCount(false);
  if (parent != nullptr) {
    h += parent->StemCount(true);
    v += parent->StemCount(false);
  }
  if (horizontal != nullptr) *horizontal = h;
  if (vertical != nullptr) *vertical = v;
  return v;
}

}  // namespace eng
