/*
 * Creates, copies and releases the hints, links, guides and named points of a glyph, and reduces
 * them to a single master. Both MakeInstance functions take the same path: ResolveInstanceMaster
 * settles on a master index or -1 for a blend, InstanceRows writes the one-master rows, and the
 * new object passes to the caller. Hint lists are held by raw pointers that their object owns, so
 * replacements are built before the old lists are deleted. Names are owned too and are duplicated
 * on copy, so no two lists free the same one.
 */
#include "kip/engine/glyph_parts.h"

#include <cstring>
#include <memory>

#include "kip/engine/blend.h"
#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

#include "glyph_internal.h"

namespace eng {
namespace {

// Keeps the row width between 1 and 16: 0 becomes 1 and 20 becomes 16.
int ClampMasters(int masters) { return masters < 1 ? 1 : (masters > 16 ? 16 : masters); }

}  // namespace

// The name texts belong to the list, so each is freed before the entries go; the list itself stays
// usable and empty.
void FreeNamedPointNames(DYNARRAY<NAMEDPOINT>* list) {
  for (int i = 0; i < list->Count(); ++i) {
    MemFree(list->At(i)->name);
    list->At(i)->name = nullptr;
  }
  list->RemoveAll();
}

void CopyNamedPoints(DYNARRAY<NAMEDPOINT>* dst, const DYNARRAY<NAMEDPOINT>& src) {
  // Copying a list onto itself would free the very names that are about to be duplicated.
  if (dst == &src) return;
  FreeNamedPointNames(dst);
  for (int i = 0; i < src.Count(); ++i) {
    NAMEDPOINT entry = *src.At(i);
    // The borrowed name pointer is cleared before the entry is stored. If DupText then throws, dst
    // holds a null name and not the source's text, which both lists would otherwise free.
    entry.name = nullptr;
    NAMEDPOINT* stored = dst->Append(&entry);
    stored->name = DupText(src.At(i)->name);
  }
}

// Turns a request into an index that InstanceRows can use: -1 stays -1 only when there is a blend,
// and otherwise means master 0. With two masters, 0 and 1 pass while 2 and -2 throw kErrRange.
int ResolveInstanceMaster(int master, const BLENDVECTOR* blend, int masters) {
  if (master == -1) return blend != nullptr ? -1 : 0;
  if (master < -1 || master >= masters) Throw(kErrRange);
  return master;
}

namespace {

// One-master rows of `rows` for master m, or blended (m = -1) with the x or y
// weights.
void InstanceRows(const DYNARRAY<HINT>& rows, int m, const BLENDVECTOR* blend, bool yWeights,
                  DYNARRAY<HINT>* out) {
  for (int i = 0; i < rows.Count(); ++i) {
    // A row holds one HINT per master side by side, so row[m] is master m's value. A negative m
    // needs a blend that is not null, which ResolveInstanceMaster ensures.
    const HINT* row = rows.At(i);
    HINT h;
    if (m >= 0) {
      h = row[m];
    } else if (yWeights) {
      // The stride of sizeof(HINT) leads from one master's position to the next one's, past the
      // width between them. With equal weights, positions 100 and 120 give 110.
      h.position = static_cast<int16_t>(blend->BlendY(&row[0].position, sizeof(HINT)));
      h.width = static_cast<int16_t>(blend->BlendY(&row[0].width, sizeof(HINT)));
    } else {
      h.position = static_cast<int16_t>(blend->BlendX(&row[0].position, sizeof(HINT)));
      h.width = static_cast<int16_t>(blend->BlendX(&row[0].width, sizeof(HINT)));
    }
    out->Append(&h);
  }
}

}  // namespace

// --- GLYPHHINTS --------------------------------------------------------------

DYNARRAY<HINT>* GLYPHHINTS::NewHintList(int masters) {
  auto* list = new DYNARRAY<HINT>(masters, true);
  list->Default() = HINT{0, 21};
  return list;
}

GLYPHHINTS::GLYPHHINTS(int masters) : masters_(ClampMasters(masters)) {
  // The first list is held by a smart pointer while the second is allocated: if that throws, the
  // destructor does not run for the unfinished object and a raw pointer would leak.
  std::unique_ptr<DYNARRAY<HINT>> h(NewHintList(masters_));
  vertical_ = NewHintList(masters_);
  horizontal_ = h.release();
}

GLYPHHINTS::~GLYPHHINTS() {
  delete horizontal_;
  delete vertical_;
  delete horizontalLinks_;
  delete verticalLinks_;
}

// Link lists are made on first demand, and a null pointer stands for no links. The local is a
// reference to the member pointer, so the new list is stored in the object.
DYNARRAY<HINTLINK>& GLYPHHINTS::LinksFor(bool horizontal) {
  DYNARRAY<HINTLINK>*& list = horizontal ? horizontalLinks_ : verticalLinks_;
  if (list == nullptr) {
    list = new DYNARRAY<HINTLINK>();
    list->Default() = HINTLINK{};
  }
  return *list;
}

// A null source removes the target list, so that having no list is copied as such and does not
// turn into an empty list.
void GLYPHHINTS::CopyLinks(DYNARRAY<HINTLINK>** dst, const DYNARRAY<HINTLINK>* src) {
  if (src == nullptr) {
    delete *dst;
    *dst = nullptr;
    return;
  }
  if (*dst == nullptr) *dst = new DYNARRAY<HINTLINK>(*src);
  else (*dst)->Assign(src);
}

void GLYPHHINTS::Assign(const GLYPHHINTS* other) {
  if (other == this) return;
  if (other == nullptr) {
    // A null source resets to empty one-master lists. Both are allocated before anything is
    // deleted, so a refused allocation leaves the old hints in place.
    std::unique_ptr<DYNARRAY<HINT>> h(NewHintList(1));
    std::unique_ptr<DYNARRAY<HINT>> v(NewHintList(1));
    delete horizontal_;
    delete vertical_;
    horizontal_ = h.release();
    vertical_ = v.release();
    masters_ = 1;
    CopyLinks(&horizontalLinks_, nullptr);
    CopyLinks(&verticalLinks_, nullptr);
    replacement_.RemoveAll();
    return;
  }
  // Lists of another width are rebuilt; a same-width list copies in place.
  if (horizontal_->Width() != other->horizontal_->Width()) {
    std::unique_ptr<DYNARRAY<HINT>> h(new DYNARRAY<HINT>(*other->horizontal_));
    std::unique_ptr<DYNARRAY<HINT>> v(new DYNARRAY<HINT>(*other->vertical_));
    delete horizontal_;
    delete vertical_;
    horizontal_ = h.release();
    vertical_ = v.release();
  } else {
    horizontal_->Assign(other->horizontal_);
    vertical_->Assign(other->vertical_);
  }
  // The master count must agree with the width of the rows just copied, because readers such as
  // AddHint take Masters() as the row length.
  masters_ = other->masters_;
  CopyLinks(&horizontalLinks_, other->horizontalLinks_);
  CopyLinks(&verticalLinks_, other->verticalLinks_);
  replacement_.Assign(&other->replacement_);
}

// The caller owns the result. Horizontal hints blend with the y weights and vertical ones with the
// x weights, as their positions lie on those axes. An invalid master throws before anything is
// allocated.
GLYPHHINTS* GLYPHHINTS::MakeInstance(const GLYPHHINTS& source, int master, const BLENDVECTOR* blend) {
  const int m = ResolveInstanceMaster(master, blend, source.masters_);
  auto out = std::make_unique<GLYPHHINTS>(1);
  // Links name nodes by index and hold no coordinates, so they are copied as they are, whichever
  // master is chosen.
  CopyLinks(&out->horizontalLinks_, source.horizontalLinks_);
  CopyLinks(&out->verticalLinks_, source.verticalLinks_);
  InstanceRows(*source.horizontal_, m, blend, true, out->horizontal_);
  InstanceRows(*source.vertical_, m, blend, false, out->vertical_);
  out->replacement_.Assign(&source.replacement_);
  return out.release();
}

// --- GLYPHSTEMS --------------------------------------------------------------

GLYPHSTEMS::GLYPHSTEMS(int masters) : masters_(ClampMasters(masters)) {
  std::unique_ptr<DYNARRAY<HINT>> h(new DYNARRAY<HINT>(masters_, true));
  vertical_ = new DYNARRAY<HINT>(masters_, true);
  horizontal_ = h.release();
}

GLYPHSTEMS::~GLYPHSTEMS() {
  FreeNames(&horizontalNames_);
  FreeNames(&verticalNames_);
  delete horizontal_;
  delete vertical_;
}

void GLYPHSTEMS::FreeNames(DYNARRAY<GUIDENAME*>* names) {
  for (int i = 0; i < names->Count(); ++i) {
    delete *names->At(i);
    *names->At(i) = nullptr;
  }
  names->RemoveAll();
}

void GLYPHSTEMS::CopyNames(DYNARRAY<GUIDENAME*>* dst, const DYNARRAY<GUIDENAME*>& src) {
  FreeNames(dst);
  for (int i = 0; i < src.Count(); ++i) {
    GUIDENAME* none = nullptr;
    // The slot is appended as null and filled afterwards, so a failed allocation leaves a null
    // name and no leak. Entries without a name keep their slot, which holds the later names at the
    // same index as in the source.
    GUIDENAME** slot = dst->Append(&none);
    if (*src.At(i) != nullptr) *slot = new GUIDENAME(**src.At(i));
  }
}

GLYPHSTEMS* GLYPHSTEMS::MakeInstance(const GLYPHSTEMS& source, int master, const BLENDVECTOR* blend) {
  const int m = ResolveInstanceMaster(master, blend, source.masters_);
  auto out = std::make_unique<GLYPHSTEMS>(1);
  InstanceRows(*source.horizontal_, m, blend, true, out->horizontal_);
  InstanceRows(*source.vertical_, m, blend, false, out->vertical_);
  CopyNames(&out->horizontalNames_, source.horizontalNames_);
  CopyNames(&out->verticalNames_, source.verticalNames_);
  return out.release();
}

void GLYPHSTEMS::Assign(const GLYPHSTEMS* other) {
  // Needed because CopyNames empties its target first, which for the same object would be the
  // source as well.
  if (other == this) return;
  const int masters = other == nullptr ? 1 : other->masters_;
  std::unique_ptr<DYNARRAY<HINT>> h(other ? new DYNARRAY<HINT>(*other->horizontal_)
                                          : new DYNARRAY<HINT>(masters, true));
  std::unique_ptr<DYNARRAY<HINT>> v(other ? new DYNARRAY<HINT>(*other->vertical_)
                                          : new DYNARRAY<HINT>(masters, true));
  delete horizontal_;
  delete vertical_;
  horizontal_ = h.release();
  vertical_ = v.release();
  masters_ = masters;
  if (other == nullptr) {
    FreeNames(&horizontalNames_);
    FreeNames(&verticalNames_);
  } else {
    CopyNames(&horizontalNames_, other->horizontalNames_);
    CopyNames(&verticalNames_, other->verticalNames_);
  }
}

}  // namespace eng
