// What a document read from a file must be before the editor uses it: the
// checks that a hostile file cannot pass, the links of the tree set to the
// objects that own them, and the em step that brings every font to the
// internal em of 125.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/object_filter.h"
#include "model_private.h"

namespace kip {

namespace {

[[noreturn]] void Refuse(int32_t value) { RaiseFailure(kFailBadDocument, value); }

// The numbers a font keeps as Long or MReal must be positive where they are
// divided by.
void CheckEm(Obj font) {
  uint16_t type = 0xFFFF;
  const int32_t raw = Send<sel::TagDictGetAny_t>(font, tag::em, &type);
  if (type != kTagTypeLong && type != kTagTypeMReal) Refuse(tag::em);
  if (raw <= 0 || TagDictGetMReal(font, tag::em) <= 0) Refuse(raw);
  type = 0xFFFF;
  Send<sel::TagDictGetAny_t>(font, tag::UserEm, &type);
  if ((type != kTagTypeLong && type != kTagTypeMReal) || TagDictGetMReal(font, tag::UserEm) <= 0) {
    TagDictPutMReal(font, tag::UserEm, 0, FixedFromInt(1000));
  }
}

// The characters of a font: each a character of the font's kind, under a
// number 0..0xFFFF equal to its own, once, and pointing back at the font.
void CheckCharacters(Obj font) {
  Obj chars = TagDictGet(font, tag::chars);
  if (!chars) return;
  const ClassIndex kind = ObjectIsKindOf(font, kClass_OutlineFont) ? kClass_OutlineCharacter
                          : ObjectIsKindOf(font, kClass_BitmapFont) ? kClass_BitmapCharacter
                                                                      : kClass_GenericCharacter;
  std::vector<int32_t> strays;
  std::unordered_set<Obj> seen;
  int32_t highest = -1;
  for (int32_t i = 0; i < DictCount(chars); ++i) {
    const int32_t key = DictKeyAt(chars, i);
    Obj ch = DictValueAt(chars, i);
    if (!ObjectIsKindOf(ch, kind)) {
      strays.push_back(key);  // not a character of this font: dropped
      continue;
    }
    if (key < 0 || key > kMaxCharNumber) Refuse(key);
    if (!seen.insert(ch).second) Refuse(key);  // one character under two numbers
    highest = std::max(highest, key);
  }
  for (int32_t key : strays) LODictRemove(chars, key);
  if (DictCount(chars) > kMaxFontGlyphs) Refuse(DictCount(chars));
  for (int32_t i = 0; i < DictCount(chars); ++i) {
    Obj ch = DictValueAt(chars, i);
    const int32_t key = DictKeyAt(chars, i);
    if (TagDictGet(ch, tag::font) != font) TagDictPutObj(ch, tag::font, kTagWeak, font);
    uint16_t type = 0xFFFF;
    const int32_t number = Send<sel::TagDictGetAny_t>(ch, tag::charNum, &type);
    if (type != kTagTypeLong || number != key) TagDictPutLong(ch, tag::charNum, 0, key);
  }
  // "maxChars" stays one above every number the font holds, within the
  // numbers a character may have.
  const int32_t maxChars = TagDictGetLong(font, tag::maxChars);
  const int32_t fixed = std::clamp(maxChars, highest + 1, kMaxCharNumber + 1);
  if (fixed != maxChars) TagDictPutLong(font, tag::maxChars, 0, fixed);
}

// A stored Unicode index is rebuilt from the characters: a file may hold
// anything there.
void RebuildIndex(Obj font) {
  if (!TagDictKnown(font, tag::UnicodeToCharNumDict)) return;
  TagDictRemove(font, tag::UnicodeToCharNumDict);
  FontUnicodeDict(font);
}

// Every component reference gets its character's font; a chain of
// references that leads back to a character fails with 11202.
void CheckComponents(Obj font) {
  Obj chars = TagDictGet(font, tag::chars);
  if (!ObjectIsKindOf(chars, kClass_LODict)) return;
  for (int32_t i = 0; i < DictCount(chars); ++i) {
    Obj ch = DictValueAt(chars, i);
    if (ObjectIsKindOf(ch, kClass_OutlineCharacter)) CharCheckComponents(ch);
  }
}

void CheckFont(Obj font, Obj doc, bool emStep = true) {
  CheckEm(font);
  CheckCharacters(font);
  CheckComponents(font);
  RebuildIndex(font);
  if (emStep) FontApplyEmStep(font);
  if (TagDictGet(font, tag::document) != doc) TagDictPutObj(font, tag::document, kTagWeak, doc);
}

void CheckFontList(Obj doc, uint16_t t) {
  Obj list = TagDictGet(doc, t);
  if (!ObjectIsKindOf(list, kClass_MList)) return;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj font = MListAt(list, i);
    if (!ObjectIsKindOf(font, kClass_BitmapFont)) continue;
    // A strike's em is its size in pixels: no em step scales it.
    TagDictPutObj(font, tag::document, kTagWeak, nullptr);
    CheckFont(font, nullptr, false);
    TagDictPutObj(font, tag::document, kTagWeak, doc);
  }
}

void CheckDocument(Obj doc) {
  Obj font = TagDictGet(doc, tag::font);
  if (!ObjectIsKindOf(font, kClass_OutlineFont)) Refuse(tag::font);
  TagDictPutObj(font, tag::document, kTagWeak, doc);
  CheckFont(font, doc);
  if (Obj guides = TagDictGet(doc, tag::guides); guides && TagDictGet(guides, tag::font) != font) {
    TagDictPutObj(guides, tag::font, kTagWeak, font);
  }
  if (Obj background = TagDictGet(doc, tag::background)) {
    std::vector<int32_t> strays;
    for (int32_t i = 0; i < DictCount(background); ++i) {
      Obj ch = DictValueAt(background, i);
      if (!ObjectIsKindOf(ch, kClass_BackgroundCharacter)) {
        strays.push_back(DictKeyAt(background, i));
      } else if (TagDictGet(ch, tag::font) != font) {
        TagDictPutObj(ch, tag::font, kTagWeak, font);
      }
    }
    for (int32_t key : strays) LODictRemove(background, key);
  }
  CheckFontList(doc, tag::bitmapFonts);
  CheckFontList(doc, tag::screenCache);
}

}  // namespace

void FontApplyEmStep(Obj font) {
  uint16_t type = 0xFFFF;
  Send<sel::TagDictGetAny_t>(font, tag::em, &type);
  if (type == kTagTypeLong && TagDictGetLong(font, tag::em) == kDefaultEm) return;
  NormalizeFontEm(font, FixedFromInt(kDefaultEm));
  TagDictPutLong(font, tag::em, 0, kDefaultEm);
}

void ModelAfterRead(Obj root) {
  if (ObjectIsKindOf(root, kClass_KipDoc)) {
    CheckDocument(root);
  } else if (ObjectIsKindOf(root, kClass_GenericFont)) {
    CheckFont(root, nullptr);
  }
}

Obj ModelReadDocument(Obj filer, Obj stream) {
  Obj root = Send<sel::FilerRead_t>(filer, stream);
  try {
    ModelAfterRead(root);
  } catch (...) {
    ObjectRelease(root);
    throw;
  }
  return root;
}

}  // namespace kip
