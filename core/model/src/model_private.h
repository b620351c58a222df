// Helpers shared by the model's sources.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

// Sorts pairs by key, keeping their order among equal keys, then keeps the
// last pair of each key.
template <typename Value>
void SortKeepingLast(std::vector<std::pair<int32_t, Value>>* pairs) {
  std::stable_sort(pairs->begin(), pairs->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t kept = 0;
  for (size_t i = 0; i < pairs->size(); ++i) {
    if (kept > 0 && (*pairs)[kept - 1].first == (*pairs)[i].first) {
      (*pairs)[kept - 1] = (*pairs)[i];
    } else {
      (*pairs)[kept++] = (*pairs)[i];
    }
  }
  pairs->resize(kept);
}

// New dictionaries filled in one pass from pairs already sorted as the
// dictionary keeps them and without repeated keys (count 0 for the caller
// to retain).  Object halves are retained by the dictionary.
Obj NewSortedLLDict(const std::vector<std::pair<int32_t, int32_t>>& pairs);
Obj NewSortedLODict(const std::vector<std::pair<int32_t, Obj>>& pairs, ClassIndex cls = kClass_LODict);
Obj NewSortedObjectKeyDict(ClassIndex cls, const std::vector<std::pair<Obj, int32_t>>& pairs);

// Free of an array whose elements hold references: releases them
// (FreeArray), then the block, also when a release fails.
void FreeArrayElementsAndDispose(Obj self);

// MEItem fields after the sortable array: base, flags, offset.
constexpr size_t kMEItemFieldsOffset = 14;
// Bitmap fields after the array header: bounds, then flags; the matrix.
constexpr size_t kBitmapBoundsOffset = 12;
constexpr size_t kBitmapMatrixOffset = 32;

// The Unicode index key and number stored by a character ("Unicode", or -1).
int32_t CharUnicodeOrNone(Obj character);
// Writes an outline character's number over its present entry, which is
// all its put of the number does while its font keeps no Unicode index:
// false, and nothing written, for another class's put, a font with an
// index, or a character without a number entry.  unindexedFont, when not
// null, is a font the caller knows keeps no index (not asked again).
bool CharPutNumberInPlace(Obj ch, int32_t number, Obj unindexedFont = nullptr);

// Stores a retained reference in an object field and releases the one it
// held before (in that order, so storing the same object again is safe).
inline void ReplaceHeldField(Obj obj, size_t offset, Obj value) {
  Obj old = GetObjField(obj->data, offset);
  SetObjField(obj->data, offset, ObjectRetain(value));
  ObjectRelease(old);
}

// The interned name of a fact (made at start-up and kept).
Obj InternedFactName(const char* text);
// Elements of keyed dictionaries, within the elements the block holds.
int32_t DictCount(Obj dict);
int32_t DictKeyAt(Obj dict, int32_t i);
Obj DictValueAt(Obj dict, int32_t i);  // the value half as an object

// Registers a font's "Encoding" as the temporary encoding kFontEncodingId
// (999) for a scope and empties the slot again at its end, also while a
// failure passes.
class ScopedFontEncoding {
 public:
  explicit ScopedFontEncoding(Obj font);
  ~ScopedFontEncoding();
  ScopedFontEncoding(const ScopedFontEncoding&) = delete;
  ScopedFontEncoding& operator=(const ScopedFontEncoding&) = delete;
};

// The document's dirty counter and saved flag back to 0.
void DocClearState(Obj doc);

// A new bitmap character of a number holding an image and a width, made
// with all its entries in one pass: what NewChar makes with the image and
// width put before the class's defaults.  Null when the class's defaults
// are not the model's own (another library replaced them).
Obj NewBitmapCharWithImage(Obj font, int32_t number, Obj bits, Fixed width);
// Sorts a maker's entries by tag and puts them into the new dictionary in
// one pass (TagDictPutEntries).
void PutEntriesInTagOrder(Obj dict, std::span<TagEntry> entries);
// An outline character of a font with the model's own defaults, put in one
// pass; null when the class's defaults are not the model's own (or there
// is no font), for the caller to make it through them.
Obj NewOutlineCharInOnePass(Obj font, int32_t number);
// The Unicode a new outline character of the number takes from the font's
// encoding, -1 for none; a number the encoding does not name gets its
// placeholder name there.
int32_t OutlineCharUnicodeAt(Obj font, int32_t number);

// Class operations of the model classes.
Obj NewDocMethod(ClassIndex cls, Obj font);
Obj NewDocWithFontMethod(ClassIndex cls);
Obj NewFontMethod(ClassIndex cls, const char* name, int32_t ascent, int32_t descent, int32_t em, int32_t maxChars);
Obj NewFontDefaultMethod(ClassIndex cls);
Obj NewCharMethod(ClassIndex cls, int32_t number, Obj font);
Obj NewCharDefaultMethod(ClassIndex cls);

// Installs the constructors of the classes that the model creates but other
// libraries complete (paths, hints, styles, zones, kerning, guides, bitmaps,
// equivalences).
void InstallOwnedClassConstructors();

}  // namespace kip
