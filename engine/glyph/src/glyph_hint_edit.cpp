// Edits of stem and guide rows across masters (reverse, shift, copy,
// reorder, interpolate, duplicate), link look-ups and the comparison of
// guide records.
#include <cstring>
#include <memory>

#include "kip/engine/errors.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/numeric.h"

#include "glyph_internal.h"

namespace eng {
namespace {

// Master i of every row of `from` becomes the interpolation of masters
// pairs[i] (checked by the caller) at t; rows of n masters go to `to`.
void InterpolateRows(const DYNARRAY<HINT>& from, DYNARRAY<HINT>* to, int n, const int (*pairs)[2], double t) {
  for (int r = 0; r < from.Count(); ++r) {
    const HINT* row = from.At(r);
    HINT out[16];
    for (int i = 0; i < n; ++i) {
      const HINT& a = row[pairs[i][0]];
      const HINT& b = row[pairs[i][1]];
      // The rounding is applied to the difference, not to the sum: positions 100 and 200 at t =
      // 0.25 give 100 + 25 = 125. A t outside 0..1 extrapolates.
      out[i].position = static_cast<int16_t>(a.position + RoundToInt((b.position - a.position) * t));
      out[i].width = static_cast<int16_t>(a.width + RoundToInt((b.width - a.width) * t));
    }
    to->Append(out);
  }
}

// Every row of `from` (masters wide) twice over into `to` (2 × masters wide).
void DuplicateRows(const DYNARRAY<HINT>& from, DYNARRAY<HINT>* to, int masters) {
  for (int r = 0; r < from.Count(); ++r) {
    // Sixteen entries hold two copies of at most 8 masters, which is why both DuplicateMasters
    // methods refuse more than 8.
    HINT out[16];
    std::memcpy(out, from.At(r), sizeof(HINT) * masters);
    std::memcpy(out + masters, from.At(r), sizeof(HINT) * masters);
    to->Append(out);
  }
}

// Guards the row buffer of InterpolateRows, which holds 16 masters, and its reads from the source
// rows. Both MakeInterpolated methods call it before they allocate anything.
void CheckPairs(int n, const int (*pairs)[2], int masters) {
  if (n < 1 || n > 16 || pairs == nullptr) Throw(kErrRange);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 2; ++k) {
      if (pairs[i][k] < 0 || pairs[i][k] >= masters) Throw(kErrRange);
    }
  }
}

// Compares the stored values in row order. The same stem written from its other edge counts as
// different here, unlike in HintMatches.
bool SameRows(const DYNARRAY<HINT>& a, const DYNARRAY<HINT>& b, int masters) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i) {
    for (int m = 0; m < masters; ++m) {
      if (a.At(i)[m].position != b.At(i)[m].position || a.At(i)[m].width != b.At(i)[m].width) return false;
    }
  }
  return true;
}

bool SameNames(const DYNARRAY<GUIDENAME*>& a, const DYNARRAY<GUIDENAME*>& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i) {
    const GUIDENAME* x = *a.At(i);
    const GUIDENAME* y = *b.At(i);
    if ((x == nullptr) != (y == nullptr)) return false;
    // The comparison stops at the terminator, so bytes left behind a shorter name do not matter.
    if (x != nullptr && (x->value != y->value || std::strncmp(x->name, y->name, sizeof x->name) != 0)) return false;
  }
  return true;
}

}  // namespace

// Turns a link into a one-master hint, reading y for kind 1 and x for any other kind. From a
// coordinate of 700, a second end at 740 gives {700, 40}, a second of -1 gives {721, -21}, which
// ends back at 700, and -2 gives {700, -20}. On a bad index it returns 0 and leaves out untouched.
int ResolveLinkAgainstPoints(const HINTLINK& link, const SPOINT* points, int count, HINT* out, int kind) {
  if (points == nullptr || out == nullptr || link.first < 0 || link.first >= count) return 0;
  if (link.second < -2 || link.second >= count) return 0;
  const int c = kind == 1 ? points[link.first].y : points[link.first].x;
  if (link.second == -1) {
    *out = HINT{static_cast<int16_t>(c + 21), -21};
  } else if (link.second == -2) {
    *out = HINT{static_cast<int16_t>(c), -20};
  } else {
    const int d = kind == 1 ? points[link.second].y : points[link.second].x;
    *out = HINT{static_cast<int16_t>(c), static_cast<int16_t>(d - c)};
  }
  return 1;
}

// --- GLYPHHINTS ----------------------------------------------------------------

int GLYPHHINTS::ReverseHint(int row, int kind) {
  if (kind != 1 && kind != 2) return 0;
  DYNARRAY<HINT>& list = kind == 1 ? *horizontal_ : *vertical_;
  if (row < 0 || row >= list.Count()) return 0;
  // All masters of the row are reversed together, so they keep describing the stem from the same
  // edge.
  for (int m = 0; m < masters_; ++m) list.At(row)[m].Reverse();
  return 1;
}

void GLYPHHINTS::ShiftHints(int kind, int32_t delta, int first, int last, int master) {
  if (delta == 0 || (kind != 1 && kind != 2) || master < 0 || master >= masters_) return;
  DYNARRAY<HINT>& list = kind == 1 ? *horizontal_ : *vertical_;
  if (first < 0) first = 0;
  // A negative or too large last means the last row. On an empty list it becomes -1 and the loop
  // does not run.
  if (last < 0 || last >= list.Count()) last = list.Count() - 1;
  for (int i = first; i <= last; ++i) {
    HINT& h = list.At(i)[master];
    h.position = static_cast<int16_t>(h.position + delta);
  }
}

void GLYPHHINTS::CopyMasterToAll(int master) {
  if (masters_ < 2 || master < 0 || master >= masters_) return;
  for (DYNARRAY<HINT>* list : {horizontal_, vertical_}) {
    for (int i = 0; i < list->Count(); ++i) {
      HINT* row = list->At(i);
      // The pass over m == master copies the entry onto itself, so the source stays intact for the
      // masters after it.
      for (int m = 0; m < masters_; ++m) row[m] = row[master];
    }
  }
}

void GLYPHHINTS::ReorderMasters(const int* order) {
  if (order == nullptr) return;
  ReorderHintRows(horizontal_, masters_, order);
  ReorderHintRows(vertical_, masters_, order);
}

GLYPHHINTS* GLYPHHINTS::MakeInterpolated(int n, const int (*pairs)[2], double t) const {
  CheckPairs(n, pairs, masters_);
  // The unique_ptr frees the half-built result if a later copy throws. On return the caller owns
  // the object.
  auto out = std::make_unique<GLYPHHINTS>(n);
  CopyLinks(&out->horizontalLinks_, horizontalLinks_);
  CopyLinks(&out->verticalLinks_, verticalLinks_);
  InterpolateRows(*horizontal_, out->horizontal_, n, pairs, t);
  InterpolateRows(*vertical_, out->vertical_, n, pairs, t);
  // Replacement entries name rows and nodes, not masters. The rows keep their order, so the
  // entries can be copied unchanged.
  out->replacement_.Assign(&replacement_);
  return out.release();
}

GLYPHHINTS* GLYPHHINTS::DuplicateMasters() const {
  if (masters_ > 8) return nullptr;
  auto out = std::make_unique<GLYPHHINTS>(2 * masters_);
  CopyLinks(&out->horizontalLinks_, horizontalLinks_);
  CopyLinks(&out->verticalLinks_, verticalLinks_);
  DuplicateRows(*horizontal_, out->horizontal_, masters_);
  DuplicateRows(*vertical_, out->vertical_, masters_);
  out->replacement_.Assign(&replacement_);
  return out.release();
}

// Both ends must agree in the same order; a link with its ends swapped is not found. A null list
// gives -1, like a list without the link.
int GLYPHHINTS::FindLink(const DYNARRAY<HINTLINK>* list, const HINTLINK& link) {
  for (int i = 0; list != nullptr && i < list->Count(); ++i) {
    if (list->At(i)->first == link.first && list->At(i)->second == link.second) return i;
  }
  return -1;
}

// With swap at 0 this only tells whether the link can be swapped. A negative second end is a
// marker and not a node index, so it must not become the first end, which ResolveLink requires to
// be a node.
int GLYPHHINTS::SwapLinkEnds(int i, int kind, int swap) {
  DYNARRAY<HINTLINK>* list = kind == 1 ? horizontalLinks_ : (kind == 2 ? verticalLinks_ : nullptr);
  if (list == nullptr || i < 0 || i >= list->Count() || list->At(i)->second < 0) return 0;
  if (swap) {
    HINTLINK* l = list->At(i);
    const int32_t first = l->first;
    l->first = l->second;
    l->second = first;
  }
  return 1;
}

// --- GLYPHSTEMS ----------------------------------------------------------------

GLYPHSTEMS* GLYPHSTEMS::MakeInterpolated(int n, const int (*pairs)[2], double t) const {
  CheckPairs(n, pairs, masters_);
  auto out = std::make_unique<GLYPHSTEMS>(n);
  InterpolateRows(*horizontal_, out->horizontal_, n, pairs, t);
  InterpolateRows(*vertical_, out->vertical_, n, pairs, t);
  // Names are matched to rows by index, and the new rows stand in the same order, so the names
  // carry over as they are.
  CopyNames(&out->horizontalNames_, horizontalNames_);
  CopyNames(&out->verticalNames_, verticalNames_);
  return out.release();
}

GLYPHSTEMS* GLYPHSTEMS::DuplicateMasters() const {
  if (masters_ > 8) return nullptr;
  auto out = std::make_unique<GLYPHSTEMS>(2 * masters_);
  DuplicateRows(*horizontal_, out->horizontal_, masters_);
  DuplicateRows(*vertical_, out->vertical_, masters_);
  CopyNames(&out->horizontalNames_, horizontalNames_);
  CopyNames(&out->verticalNames_, verticalNames_);
  return out.release();
}

// Master count, rows and names must all agree, including their order.
int GLYPHSTEMS::Equals(const GLYPHSTEMS& other) const {
  if (masters_ != other.masters_) return 0;
  if (!SameRows(*horizontal_, *other.horizontal_, masters_) || !SameRows(*vertical_, *other.vertical_, masters_)) {
    return 0;
  }
  return SameNames(horizontalNames_, other.horizontalNames_) && SameNames(verticalNames_, other.verticalNames_) ? 1 : 0;
}

}  // namespace eng
