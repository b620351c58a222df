// The model protocol per class: defaults (DictInit), change propagation
// (DictChanged), trimming before saves (TrimDict), preparation for writing
// (PreWrite) and transforms; the OutlineCharacter overrides that keep the
// font's Unicode index in step; and the installation of the classes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "kip/model/component_walk_callbacks.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/bitmap_objects.h"
#include "kip/model/char_edit.h"
#include "kip/model/clusters.h"
#include "kip/model/kerning.h"
#include "kip/model/reencode.h"
#include "kip/model/style.h"
#include "kip/model/paths.h"
#include "kip/model/model_arrays.h"
#include "kip/model/model_services.h"
#include "kip/model/glyph_forms.h"
#include "kip/model/guidelines.h"
#include "kip/model/hints.h"
#include "kip/model/tt_instructions.h"
#include "kip/model/quad_paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/tag_dict_direct.h"
#include "kip/runtime/value_classes.h"
#include "model_private.h"

namespace kip {

namespace {

// ---- puts with defaults ----
void LongIfAbsent(Obj d, uint16_t t, int32_t v) { TagDictPutLong(d, t, kTagPutIfAbsent, v); }
// v is already in Fixed form, so whole numbers go through FixedFromInt first, as UserEm does with
// 1000.
void MRealIfAbsent(Obj d, uint16_t t, Fixed v) { TagDictPutMReal(d, t, kTagPutIfAbsent, v); }
// Makes the object only when the tag is absent, so that reading a document
// does not build objects only to throw them away.
template <typename Make>
void ObjIfAbsent(Obj d, uint16_t t, uint16_t flags, Make make) {
  // Testing first keeps make() from running at all for a tag that is there; the put-if-absent flag
  // alone would come too late, because make() is evaluated before the put.
  if (TagDictKnown(d, t)) return;
  TagDictPutObj(d, t, static_cast<uint16_t>(flags | kTagPutIfAbsent | kTagPutAdopt), make());
}
void StringIfAbsent(Obj d, uint16_t t) {
  if (!TagDictKnown(d, t)) TagDictPutPSString(d, t, 0, "");
}
// Copies the number under one tag to another, as Long or MReal as it is.
void NumberIfAbsent(Obj d, uint16_t to, uint16_t from) {
  if (TagDictKnown(d, to)) return;
  // Starts as a type that is meant to match neither test below, so a get that reports no type
  // leads to no put. The value keeps its type: an ascent stored as the Long 19 gives a maxAscent
  // of Long 19.
  uint16_t type = 0xFFFF;
  const int32_t value = Send<sel::TagDictGetAny_t>(d, from, &type);
  if (type == kTagTypeLong || type == kTagTypeMReal) Send<sel::TagDictPutAny_t>(d, to, type, value);
}
// The list is told its element class right after it is made, before anyone can add to it.
Obj NewList(ClassIndex elements) {
  Obj list = Send<sel::NewMList_t>(kClass_MListExt);
  MListSetClass(list, elements);
  return list;
}
Obj NewOf(ClassIndex cls) { return Send<sel::New_t>(cls); }

// Characters refer back to their font weakly and may have none, so callers test the result for
// null before using it.
Obj FontOf(Obj character) { return TagDictGet(character, tag::font); }

// Sends Transform to an object that implements it.
bool TransformObject(Obj value, const Matrix& m) {
  // The answer says whether the object took part; a null or a class without Transform is passed
  // over rather than treated as a failure. Install also hands this function to the tag
  // dictionaries as their transform for object entries.
  if (!value || !ObjectRespondsTo(value, sel::Transform)) return false;
  Send<sel::Transform_t>(value, &m);
  return true;
}

void TransformEntries(Obj d, std::initializer_list<uint16_t> tags, const Matrix& m) {
  for (uint16_t t : tags) TagDictTransformEntry(d, t, m, false);
}

// The characters of a dictionary keyed by number, by handle so that a walk
// sees which of them are gone.
struct Held {
  uint32_t handle;
  Obj object;
  // The dictionary key when taken by Members, the position in the list when taken by ListMembers.
  int32_t key;
};
// Takes a copy of the membership before a walk, since trimming removes entries while it runs. No
// references are retained, so each object must pass Alive before it is touched. Null values are
// left out, and the result can be shorter than the dictionary.
std::vector<Held> Members(Obj dict) {
  std::vector<Held> members;
  const int32_t n = DictCount(dict);
  members.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    Obj value = DictValueAt(dict, i);
    if (value) members.push_back({value->handle, value, DictKeyAt(dict, i)});
  }
  return members;
}
std::vector<Held> ListMembers(Obj list) {
  std::vector<Held> members;
  const int32_t n = MListSize(list);
  for (int32_t i = 0; i < n; ++i) {
    if (Obj value = MListAt(list, i)) members.push_back({value->handle, value, i});
  }
  return members;
}
// Looks the handle up and compares addresses only; the object itself is not read, so the test also
// works after it has been freed.
bool Alive(const Held& h) { return ObjectFromHandle(h.handle) == h.object; }

// ---- KipDoc ----
void DocDictInit(Obj doc) {
  DocClearState(doc);
  for (uint16_t t : {tag::file, tag::importedfile, tag::tempfile, tag::MultiMaster, tag::InterpLinks}) {
    TagDictPutObj(doc, t, kTagTransient | kTagPutIfAbsent, nullptr);
  }
  if (!TagDictKnown(doc, tag::DocMan)) {
    Obj manager = GetModelServices().NewDocMan(doc);
    TagDictPutObj(doc, tag::DocMan, kTagTransient | kTagPutIfAbsent | kTagPutAdopt, manager);
  }
  ObjIfAbsent(doc, tag::printInfo, kTagTransient, [] { return NewOf(kClass_HeapStream); });
  ObjIfAbsent(doc, tag::background, 0, [] { return NewOf(kClass_BackgroundFont); });
  ObjIfAbsent(doc, tag::bitmapFonts, 0, [] { return NewList(kClass_BitmapFont); });
  ObjIfAbsent(doc, tag::screenCache, 0, [] { return NewList(kClass_BitmapFont); });
  // The remainder is 0 to 14975, so the number lies between 1024 and 15999: 15000 ticks leave 24
  // and give 1048.
  LongIfAbsent(doc, tag::bitmapID, static_cast<int32_t>(ModelClockTicks() % 14976) + 1024);
  LongIfAbsent(doc, tag::PCFamily, 0);
  ObjIfAbsent(doc, tag::font, 0, [] { return NewDefaultFont(kClass_OutlineFont); });
  Obj font = TagDictGet(doc, tag::font);
  // The document holds the font, so the reference back is weak; two strong ones would keep each
  // other alive. It is put without the if-absent flag because a font that came with the document
  // needs it too.
  if (font) TagDictPutObj(font, tag::document, kTagWeak, doc);
  // Comes after the font entry, because the guides character is made with that font. It is no
  // numbered character of the font and gets -1.
  ObjIfAbsent(doc, tag::guides, 0, [&] { return NewCharOf(kClass_GuidesCharacter, -1, font); });
  if (Obj guides = TagDictGet(doc, tag::guides)) TagDictPutObj(guides, tag::font, kTagWeak, font);
  ObjIfAbsent(doc, tag::MetEqu, 0, [] { return NewList(kClass_MEItem); });
  ObjIfAbsent(doc, tag::MetEquDict, 0, [] { return NewOf(kClass_LODict); });
  ObjIfAbsent(doc, tag::KernEqu1, 0, [] { return NewList(kClass_MEItem); });
  ObjIfAbsent(doc, tag::KernEqu2, 0, [] { return NewList(kClass_MEItem); });
  LongIfAbsent(doc, tag::flags, 0);
  StringIfAbsent(doc, tag::menuName);
  LongIfAbsent(doc, tag::version, 2);
}

// The end of the chain of news: an outline character tells its font, the font tells the document,
// and the document is marked dirty whatever the name of the entry.
void DocDictChanged(Obj doc, Obj) { DocMakeDirty(doc, true); }

// Trims the outline font first, because the bitmap and background characters decide by what that
// font still contains. The result reports removals from the outline and background fonts only;
// bitmap fonts are trimmed without affecting it. Without a font nothing is trimmed, but the
// windows are still refreshed.
bool DocTrimDict(Obj doc, void*) {
  bool result = false;
  Obj font = TagDictGet(doc, tag::font);
  if (font) {
    result = Send<sel::TrimDict_t>(font, nullptr);
    // Passed as the untyped TrimDict argument; slot 0 is where BitmapCharTrimDict and
    // BackgroundFontTrimDict look for the outline font.
    Obj record[1] = {font};
    for (uint16_t t : {tag::screenCache, tag::bitmapFonts}) {
      Obj list = TagDictGet(doc, t);
      if (!ObjectIsKindOf(list, kClass_MList)) continue;
      for (const Held& h : ListMembers(list)) {
        // Trimming one font may take others of the list with it, hence the test on the copied list
        // before each send.
        if (Alive(h) && ObjectIsKindOf(h.object, kClass_BitmapFont)) Send<sel::TrimDict_t>(h.object, record);
      }
    }
    if (Obj background = TagDictGet(doc, tag::background)) {
      // The send stands to the left of the ||, so the background is trimmed even when the font has
      // already made the result true.
      result = Send<sel::TrimDict_t>(background, record) || result;
    }
  }
  ModelServices::FontWinRefreshParams params;
  params.object = doc;
  params.redraw = true;
  // A new layout is asked for only when characters went from the outline font or the background;
  // otherwise a redraw is enough.
  params.relayout = result;
  GetModelServices().FontWinRefresh(params);
  return result;
}

// The three entries hold objects, so they are transformed through TransformObject, which sends
// each its own Transform and so carries the matrix down to fonts and characters.
void DocTransform(Obj doc, const Matrix* m) { TransformEntries(doc, {tag::background, tag::font, tag::guides}, *m); }

// ---- fonts ----
void GenericFontDictInit(Obj font) {
  TagDictPutObj(font, tag::document, kTagWeak | kTagPutIfAbsent, nullptr);
  StringIfAbsent(font, tag::name);
  // The name is filled in just above, so a font with neither entry ends with an empty string for
  // both, while a named font takes its name as its family.
  if (!TagDictKnown(font, tag::FamilyName)) TagDictPutObj(font, tag::FamilyName, 0, TagDictGet(font, tag::name));
  StringIfAbsent(font, tag::StyleName);
  LongIfAbsent(font, tag::flags, 0);
  LongIfAbsent(font, tag::em, kDefaultEm);
  LongIfAbsent(font, tag::maxChars, kDefaultMaxChars);
  LongIfAbsent(font, tag::bboxFlags, 0);
  TagDictPutClass(font, tag::class_, kTagPutIfAbsent, kClass_GenericCharacter);
  MRealIfAbsent(font, tag::leading, 0);
  MRealIfAbsent(font, tag::UserEm, FixedFromInt(1000));
  if (!TagDictKnown(font, tag::bbox)) TagDictPutRect(font, tag::bbox, 0, FixRect{0, 0, 0, 0});
  // Unlike the defaults above, the version is overwritten: a font that was read with another
  // number carries 1 from here on.
  TagDictPutLong(font, tag::version, 0, 1);
}

void OutlineFontDictInit(Obj font) {
  const uint32_t ticks = ModelClockTicks();
  // The remainder runs from 0 to 999990, so the number lies between 4000000 and 4999990. The
  // TrueType number below, made from the same ticks, lies between 1024 and 3070.
  LongIfAbsent(font, tag::UniqueID, static_cast<int32_t>(ticks % 999991) + 4000000);
  LongIfAbsent(font, tag::UniqueTTID, static_cast<int32_t>(ticks % 2047) + 1024);
  if (!TagDictKnown(font, tag::chars)) AddCharList(font, kClass_OutlineCharacter);
  TagDictPutClass(font, tag::class_, 0, kClass_OutlineCharacter);
  // 22 thousandths of the current em: an em of 1000 gives 22, an em of 2000 gives 44.
  MRealIfAbsent(font, tag::BlueScale, FixedMulDiv(FixedFromInt(22), EmScaleGetEm(), FixedFromInt(1000)));
  ObjIfAbsent(font, tag::kernPairs, 0, [] { return NewOf(kClass_Kerning); });
  ObjIfAbsent(font, tag::vertKernPairs, 0, [] { return NewOf(kClass_Kerning); });
  // A copy, because the font changes its encoding, for instance by adding placeholder names, and
  // the default is shared by the fonts made after it.
  ObjIfAbsent(font, tag::Encoding, 0, [] { return EncodingCopy(EncodingGetDefault()); });
  // Cloned from the entry put just above, so it must follow it. Being a separate object, it keeps
  // the names as they were when later edits change Encoding.
  ObjIfAbsent(font, tag::OriginalEncoding, 0, [&]() -> Obj {
    Obj encoding = TagDictGet(font, tag::Encoding);
    return encoding ? Send<sel::Clone_t>(encoding) : nullptr;
  });
  StringIfAbsent(font, tag::Notice);
  ObjIfAbsent(font, tag::yZones, 0, [] { return NewOf(kClass_BlueZone); });
  LongIfAbsent(font, tag::hintDefaults, kDefaultHintDefaults);
  LongIfAbsent(font, tag::Embedding, 4);
  LongIfAbsent(font, tag::ascent, 100);
  LongIfAbsent(font, tag::descent, 25);
  LongIfAbsent(font, tag::Weight, 400);
  MRealIfAbsent(font, tag::ItalicAngle, 0);
  MRealIfAbsent(font, tag::UnderlinePosition, kDefaultUnderlinePosition);
  MRealIfAbsent(font, tag::UnderlineThickness, kDefaultUnderlineThickness);
  ObjIfAbsent(font, tag::Copyright, 0, [] { return NewOf(kClass_LODict); });
  GenericFontDictInit(font);
  // Must follow GenericFontDictInit, which supplies leading when it is absent. A new font
  // therefore gets a stroke width of 0, and one that was read with a leading gets that value.
  NumberIfAbsent(font, tag::strokeWidth, tag::leading);
}

void BitmapFontDictInit(Obj font) {
  if (!TagDictKnown(font, tag::chars)) AddCharList(font, kClass_BitmapCharacter);
  TagDictPutClass(font, tag::class_, 0, kClass_BitmapCharacter);
  LongIfAbsent(font, tag::ascent, 19);
  LongIfAbsent(font, tag::descent, 5);
  // Taken from the entries as they stand now, so ascent and descent have to be filled in first. A
  // new font gets 19 and 5; one read with an ascent of 30 but no maximum gets 30.
  NumberIfAbsent(font, tag::maxAscent, tag::ascent);
  NumberIfAbsent(font, tag::maxDescent, tag::descent);
  LongIfAbsent(font, tag::id, 256);
  GenericFontDictInit(font);
}

void OutlineFontDictChanged(Obj font, Obj name) {
  // -2 has every bit set but bit 0, so this clears bit 0 and leaves the other flags: 5 becomes 4.
  TagDictPutLong(font, tag::bboxFlags, kTagOpAnd, -2);
  // The news reaches the document, whose dirty counter grows.
  if (Obj doc = TagDictGet(font, tag::document)) Send<sel::DictChanged_t>(doc, name);
}

// Each character decides for itself and takes itself out of the font, so the walk runs over a
// copy, from last to first. The argument is handed on untouched: null for the outline font, a
// record with the outline font for bitmap fonts. True when at least one character went.
bool FontTrimDict(Obj font, void* argument) {
  Obj chars = TagDictGet(font, tag::chars);
  if (!chars) return false;
  bool result = false;
  std::vector<Held> members = Members(chars);
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (!Alive(*it) || !ObjectRespondsTo(it->object, sel::TrimDict)) continue;
    if (Send<sel::TrimDict_t>(it->object, argument)) result = true;
  }
  return result;
}

void GenericFontTransform(Obj font, const Matrix* m) {
  // Only the font's own measures are handled here; widths and shapes follow when the characters
  // are sent the same matrix below.
  TransformEntries(font,
                   {tag::ascent, tag::descent, tag::leading, tag::SaveZoneTop, tag::SaveZoneBottom, tag::CapsHeight,
                    tag::XHeight, tag::HheaAscent, tag::HheaDescent, tag::HheaLineGap},
                   *m);
  TagDictPutLong(font, tag::bboxFlags, kTagOpAnd, -2);
  if (Obj chars = TagDictGet(font, tag::chars)) {
    for (const Held& h : Members(chars)) {
      if (Alive(h)) TransformObject(h.object, *m);
    }
  }
}

// Each value is transformed as the x of the point (value, 0), so a kern of 50 under a scale of 2
// becomes 100. The keys, which name the pairs, stay as they are.
void TransformKerning(Obj kerning, const Matrix& m) {
  if (!ObjectIsKindOf(kerning, kClass_HashLLDict)) return;
  // The pairs are gathered first and put back afterwards, so that the dictionary is not changed
  // while it is being walked.
  std::vector<std::pair<int32_t, int32_t>> pairs;
  Send<sel::LLDictForAll_t>(
      kerning,
      [](int32_t key, int32_t value, intptr_t arg, Obj) {
        reinterpret_cast<std::vector<std::pair<int32_t, int32_t>>*>(arg)->emplace_back(key, value);
      },
      reinterpret_cast<intptr_t>(&pairs), true);
  for (const auto& [key, value] : pairs) {
    FixPoint p;
    MatrixTransformPoint(m, value, 0, &p);
    // Pairs the matrix leaves alone are not put again.
    if (p.x != value) LLDictPut(kerning, key, p.x);
  }
}

// Vertical stems are widths along x: each width is scaled as the x
// coordinate of (width, 0), where a stem-snap array of its own would take y.
void TransformVerticalStems(Obj font, const Matrix& m) {
  Obj stems = TagDictGet(font, tag::UserStemSnapV);
  // Without an array of the expected class there are no elements to scale one by one, and the
  // entry gets the ordinary treatment.
  if (!stems || !ObjectIsKindOf(stems, kClass_MRealArray)) {
    TransformEntries(font, {tag::UserStemSnapV}, m);
    return;
  }
  for (int32_t i = 0, n = ArrayGetCount(stems); i < n; ++i) {
    const Fixed v = TransformNumber(m, MRealArrayGet(stems, i), false);
    // Written straight into the element: the array stays the same object with the same length, so
    // the count read at the start holds for the whole loop.
    std::memcpy(ArrayElementAt(stems, i), &v, sizeof v);
  }
}

// Handles what only outline fonts have and leaves the common measures, the bbox flag and the
// characters to GenericFontTransform, so that each entry meets the matrix once.
void OutlineFontTransform(Obj font, const Matrix* m) {
  TransformKerning(TagDictGet(font, tag::kernPairs), *m);
  TransformKerning(TagDictGet(font, tag::vertKernPairs), *m);
  TransformEntries(font,
                   {tag::strokeWidth, tag::UnderlinePosition, tag::UnderlineThickness, tag::clusters, tag::yZones,
                    tag::UserStemSnapH},
                   *m);
  TransformVerticalStems(font, *m);
  GenericFontTransform(font, m);
}

void BitmapFontTransform(Obj font, const Matrix* m) {
  TransformEntries(font, {tag::maxAscent, tag::maxDescent}, *m);
  GenericFontTransform(font, m);
}

// ---- the background font ----
bool BackgroundFontTrimDict(Obj background, void* argument) {
  Obj outline = argument ? static_cast<Obj*>(argument)[0] : nullptr;
  Obj chars = outline ? TagDictGet(outline, tag::chars) : nullptr;
  bool removed = false;
  std::vector<Held> members = Members(background);
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    // Needs only the key, so it can stand before the test that the object still exists.
    if (chars && LODictKnown(chars, it->key)) continue;
    if (!Alive(*it) || !ObjectRespondsTo(it->object, sel::TrimDict)) continue;
    if (Send<sel::TrimDict_t>(it->object, argument)) {
      LODictRemove(background, it->key);
      removed = true;
    }
  }
  return removed;
}

void BackgroundFontTransform(Obj background, const Matrix* m) {
  for (const Held& h : Members(background)) {
    if (Alive(h)) TransformObject(h.object, *m);
  }
}

// ---- characters ----
void GenericCharDictInit(Obj ch) {
  if (!TagDictKnown(ch, tag::bbox)) TagDictPutRect(ch, tag::bbox, 0, kFixRectEmpty);
  LongIfAbsent(ch, tag::bboxFlags, 0);
  TagDictPutObj(ch, tag::font, kTagWeak | kTagPutIfAbsent, nullptr);
  TagDictPutLong(ch, tag::version, 0, 1);
  MRealIfAbsent(ch, tag::vertOrigin, 0);
  MRealIfAbsent(ch, tag::vertWidth, 0);
  // One em of the character's own font. The makers put the font before the defaults run, which is
  // what lets a new character find it here; without a font, or with one that has no em, the
  // model's default em is used.
  if (!TagDictKnown(ch, tag::width)) {
    Obj font = FontOf(ch);
    const Fixed em = font && TagDictKnown(font, tag::em) ? TagDictGetMReal(font, tag::em) : FixedFromInt(kDefaultEm);
    TagDictPutMReal(ch, tag::width, 0, em);
  }
  // Flags that were read may still carry marks that mean something only while the program runs.
  // Classes that give flags a default do so before calling this, so their value is cleaned as
  // well.
  if (TagDictKnown(ch, tag::flags)) TagDictPutLong(ch, tag::flags, kTagOpAnd, ~kCharRunTimeMarks);
  LongIfAbsent(ch, tag::charNum, 0);
}

// NewOutlineCharInOnePass writes the same entries without coming here. A default added, changed or
// reordered here or in GenericCharDictInit has to be carried over there, or the two ways of making
// a character will differ.
void OutlineCharDictInit(Obj ch) {
  if (!TagDictKnown(ch, tag::basePoint)) TagDictPutPoint(ch, tag::basePoint, 0, FixPoint{0, 0});
  LongIfAbsent(ch, tag::flags, 0);
  ObjIfAbsent(ch, tag::hints, 0, [] { return NewOf(kClass_CharHint); });
  ObjIfAbsent(ch, tag::path, 0, [] { return NewOf(kClass_CompPath); });
  ObjIfAbsent(ch, tag::style, 0, [] { return NewOf(kClass_KipStyle); });
  GenericCharDictInit(ch);
}

// Reads a 4x4 matrix kept as 33 32-bit values: the flag word, then each
// double as two words, low word first.  False for values that are not
// finite numbers.
bool ReadMatrix3D(const uint8_t* words, Matrix3D* out) {
  uint32_t w[33];
  // Copies 33 words, 132 bytes, so the source need not be aligned and the caller must have that
  // many.
  std::memcpy(w, words, sizeof w);
  out->flags = w[0];
  for (int k = 0; k < 16; ++k) {
    // Number k lies in words 1 + 2k and 2 + 2k: the first in words 1 and 2, the last in words 31
    // and 32. A 1.0 is stored as low word 0 and high word 0x3FF00000.
    const uint64_t bits = (static_cast<uint64_t>(w[2 + 2 * k]) << 32) | w[1 + 2 * k];
    const double v = std::bit_cast<double>(bits);
    // The matrix may be half filled at this point, so a caller must not use it after false.
    if (!std::isfinite(v)) return false;
    // Row by row: number 6 goes to row 1, column 2.
    out->m[k / 4][k % 4] = v;
  }
  // Comes after all sixteen numbers are in place, since it works on the finished matrix.
  Matrix3DSetFlags(out);
  return true;
}

// Hands the stored matrices to the images before the common defaults. Image i owns the 33 values
// from i * 33 on, so two images need exactly 66; with any other total the pairing is unknown and
// no matrix is set.
void BackgroundCharDictInit(Obj ch) {
  Obj bits = TagDictGet(ch, tag::bits);
  Obj matrices = TagDictGet(ch, tag::bitsMatrix3D);
  if (ObjectIsKindOf(bits, kClass_MList) && matrices && ClassElementSize(matrices->classIndex) == 4) {
    const int32_t images = MListSize(bits);
    // The smaller of the two counts, so that the reads below stay within both.
    const int32_t values = std::min(ArrayGetCount(matrices), ObjectGetCount(matrices));
    // Multiplied in 64 bits, as a large image count times 33 would overflow 32. Once the totals
    // agree, i * 33 below is known to fit.
    if (int64_t{values} == int64_t{images} * 33) {
      for (int32_t i = 0; i < images; ++i) {
        Obj image = MListAt(bits, i);
        Matrix3D m;
        // An element that is no bitmap, or whose matrix holds an infinity or NaN, is skipped
        // alone; the other images still get theirs.
        if (ObjectIsKindOf(image, kClass_Bitmap) && ReadMatrix3D(ArrayElementAt(matrices, i * 33), &m)) {
          GetModelServices().BitmapSetMatrix3D(image, m);
        }
      }
    }
  }
  // Replaces an absent entry and also one of another kind, so that bits is a list from here on.
  // BackgroundCharTrimDict relies on that to recognise an empty character.
  if (!ObjectIsKindOf(bits, kClass_MList)) {
    TagDictPutObj(ch, tag::bits, kTagPutAdopt, NewList(kClass_Bitmap));
  }
  OutlineCharDictInit(ch);
}

void GuidesCharDictInit(Obj ch) {
  ObjIfAbsent(ch, tag::guidelines, 0, [] { return NewOf(kClass_Guidelines); });
  OutlineCharDictInit(ch);
}

// The flags go in before GenericCharDictInit, which strips the run-time marks from them.
// NewBitmapCharWithImage repeats the outcome of these defaults and has to change with them.
void BitmapCharDictInit(Obj ch) {
  ObjIfAbsent(ch, tag::bits, 0, [] { return Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr); });
  LongIfAbsent(ch, tag::flags, kBitmapCharFlags);
  GenericCharDictInit(ch);
}

}  // namespace

void PutEntriesInTagOrder(Obj dict, std::span<TagEntry> entries) {
  // Reorders the caller's own array. The sort does not keep the order of equal tags, so each tag
  // may appear only once, as it does in both makers here.
  std::sort(entries.begin(), entries.end(), [](const TagEntry& a, const TagEntry& b) { return a.tag < b.tag; });
  TagDictPutEntries(dict, entries);
}

Obj NewBitmapCharWithImage(Obj font, int32_t number, Obj bits, Fixed width) {
  // The entries below copy what this very function would put. If another one is installed for the
  // class, they may no longer match, and the caller has to take the ordinary way.
  if (ClassMethodAt(kClass_BitmapCharacter, sel::DictInit) != reinterpret_cast<Method>(&BitmapCharDictInit)) {
    return nullptr;
  }
  Obj ch = Send<sel::NewDict_t>(kClass_BitmapCharacter, 0);
  Obj box = nullptr;
  try {
    // Held by a reference of this function's own until the dictionary has its entry, then released
    // on both the normal and the failing path.
    box = ObjectRetain(NewRectValue(kFixRectEmpty));
    const auto handle = [](Obj o) { return static_cast<int32_t>(ObjectHandle(o)); };
    // The number and font NewChar puts, the image and width, then what
    // BitmapCharDictInit and GenericCharDictInit add to them.
    TagEntry entries[] = {
        {tag::charNum, kTagTypeLong, number},
        {tag::font, kTagTypeObj | kTagWeak, handle(font)},
        {tag::bits, kTagTypeObj, handle(bits)},
        {tag::width, kTagTypeMReal, width},
        {tag::flags, kTagTypeLong, kBitmapCharFlags & ~kCharRunTimeMarks},
        {tag::bbox, kTagTypeObj, handle(box)},
        {tag::bboxFlags, kTagTypeLong, 0},
        {tag::version, kTagTypeLong, 1},
        {tag::vertOrigin, kTagTypeMReal, 0},
        {tag::vertWidth, kTagTypeMReal, 0},
    };
    PutEntriesInTagOrder(ch, entries);
  } catch (...) {
    ObjectRelease(box);
    // Nobody has retained the new character yet, so it is freed outright instead of released.
    ObjectFree(ch);
    throw;
  }
  ObjectRelease(box);
  return ch;
}

namespace {
void OutlineCharPutLong(Obj ch, uint16_t t, uint16_t flags, int32_t value);
}  // namespace

Obj NewOutlineCharInOnePass(Obj font, int32_t number) {
  // The one-pass put goes round the class's own TagDictPutLong, so that method has to be the known
  // one too: its work on the Unicode index is repeated by hand below.
  if (!font || ClassMethodAt(kClass_OutlineCharacter, sel::DictInit) != reinterpret_cast<Method>(&OutlineCharDictInit) ||
      ClassMethodAt(kClass_OutlineCharacter, sel::TagDictPutLong) != reinterpret_cast<Method>(&OutlineCharPutLong)) {
    return nullptr;
  }
  Obj ch = Send<sel::NewDict_t>(kClass_OutlineCharacter, 0);
  int32_t unicode = -1;
  // Made in the order OutlineCharDictInit makes them, so that objects get
  // the same handles as a character made through the defaults.
  Obj made[5] = {};
  try {
    // Asked before any object is made. For a number the encoding does not name, this also adds the
    // placeholder name there.
    unicode = OutlineCharUnicodeAt(font, number);
    const FixPoint origin{0, 0};
    made[0] = ObjectRetain(Send<sel::NewMPoint_t>(kClass_MesaPoint, &origin));
    made[1] = ObjectRetain(NewOf(kClass_CharHint));
    made[2] = ObjectRetain(NewOf(kClass_CompPath));
    made[3] = ObjectRetain(NewOf(kClass_KipStyle));
    made[4] = ObjectRetain(NewRectValue(kFixRectEmpty));
    const auto handle = [](Obj o) { return static_cast<int32_t>(ObjectHandle(o)); };
    const Fixed em = TagDictKnown(font, tag::em) ? TagDictGetMReal(font, tag::em) : FixedFromInt(kDefaultEm);
    // The number, font and Unicode MakeCharacter puts, what
    // OutlineCharDictInit and GenericCharDictInit add, and the clean mark.
    TagEntry entries[16] = {
        {tag::charNum, kTagTypeLong, number},
        {tag::font, kTagTypeObj | kTagWeak, handle(font)},
        {tag::basePoint, kTagTypeObj, handle(made[0])},
        {tag::flags, kTagTypeLong, 0},
        {tag::hints, kTagTypeObj, handle(made[1])},
        {tag::path, kTagTypeObj, handle(made[2])},
        {tag::style, kTagTypeObj, handle(made[3])},
        {tag::bbox, kTagTypeObj, handle(made[4])},
        {tag::bboxFlags, kTagTypeLong, 0},
        {tag::version, kTagTypeLong, 1},
        {tag::vertOrigin, kTagTypeMReal, 0},
        {tag::vertWidth, kTagTypeMReal, 0},
        {tag::width, kTagTypeMReal, em},
        {tag::changed, kTagTypeLong, 0},
    };
    // The first 14 entries are always put. A Unicode value makes a fifteenth; with -1 the
    // character gets no Unicode entry at all.
    size_t n = 14;
    if (unicode >= 0) entries[n++] = {tag::Unicode, kTagTypeLong, unicode};
    PutEntriesInTagOrder(ch, std::span<TagEntry>(entries, n));
    // The font's Unicode index, once made, hears of the value as a put of
    // it tells it.
    if (Obj index = TagDictGet(font, tag::UnicodeToCharNumDict); index && unicode >= 0 && number >= 0)
      LLDictPut(index, unicode, number);
  } catch (...) {
    for (Obj o : made) ObjectRelease(o);
    ObjectFree(ch);
    throw;
  }
  for (Obj o : made) ObjectRelease(o);
  return ch;
}

namespace {

// Clears the "as last written" bit that PreWrite sets. On an outline character the put arrives at
// OutlineCharPutLong, which marks the character dirty if the bit really changes; a second change
// finds it clear and adds nothing there.
void GenericCharDictChanged(Obj ch, Obj) { TagDictPutLong(ch, tag::flags, kTagOpAnd, -2); }

// A new path makes both the bounding box and the hints out of date, new hints only the hints. The
// font is told in either case and passes the news to the document.
void OutlineCharDictChanged(Obj ch, Obj name) {
  const uint16_t t = TagNumberOf(name);
  if (t == tag::path) TagDictPutLong(ch, tag::bboxFlags, kTagOpAnd, -2);
  if (t == tag::path || t == tag::hints) TagDictPutLong(ch, tag::flags, kTagOpAnd, ~kCharFlagHintsCurrent);
  if (Obj font = FontOf(ch)) Send<sel::DictChanged_t>(font, name);
  GenericCharDictChanged(ch, name);
}

bool OutlineCharTrimDict(Obj ch, void*) {
  // A count above 1 means that something besides the font still holds the character, so it stays.
  if (ch->count > 1) return false;
  Obj font = nullptr;
  if (!CharIsBlank(ch, &font) || !font) return false;
  // May drop the last reference, so the character is not touched after this.
  FontAddDelChar(font, ch, false);
  return true;
}

// Gives an answer and removes nothing; BackgroundFontTrimDict does that. Empty means no paths,
// where a missing list counts as none, and an image list without images.
bool BackgroundCharTrimDict(Obj ch, void*) {
  if (ch->count > 1) return false;
  Obj list = CharPathList(ch);
  if (list && MListSize(list) != 0) return false;
  Obj bits = TagDictGet(ch, tag::bits);
  return ObjectIsKindOf(bits, kClass_MList) && MListSize(bits) == 0;
}

// A bitmap stays as long as the outline font has a character of the same number. With no outline
// font to ask, nothing is removed.
bool BitmapCharTrimDict(Obj ch, void* argument) {
  Obj outline = argument ? static_cast<Obj*>(argument)[0] : nullptr;
  if (!outline || ch->count > 1) return false;
  if (FontGetChar(outline, TagDictGetLong(ch, tag::charNum), nullptr, 0)) return false;
  Obj font = FontOf(ch);
  if (!font) return false;
  FontAddDelChar(font, ch, false);
  return true;
}

void GenericCharPreWrite(Obj ch) { TagDictPutLong(ch, tag::flags, kTagOpOr, kCharFlagWritten); }

void BackgroundCharPreWrite(Obj ch) {
  // The values were given to the images when the character was initialised, so the old array is
  // not written along with them.
  if (TagDictKnown(ch, tag::bitsMatrix3D)) TagDictRemove(ch, tag::bitsMatrix3D);
  GenericCharPreWrite(ch);
}

// Clearing bit 0 of bboxFlags comes with every character transform, since the more special classes
// end by calling this.
void GenericCharTransform(Obj ch, const Matrix* m) {
  TagDictTransformEntry(ch, tag::width, *m, true);
  TagDictTransformEntry(ch, tag::vertWidth, *m, false);
  TagDictPutLong(ch, tag::bboxFlags, kTagOpAnd, -2);
}

void OutlineCharTransform(Obj ch, const Matrix* m) {
  TagDictTransformEntry(ch, tag::basePoint, *m, false);
  Obj path = TagDictGet(ch, tag::path);
  if (path && ObjectRespondsTo(path, sel::TransformComp)) Send<sel::TransformComp_t>(path, m);
  // The stroke width is the only part of a style that has a size; the entry may hold some other
  // object, hence the class test.
  if (Obj style = TagDictGet(ch, tag::style); ObjectIsKindOf(style, kClass_TagDict)) {
    TagDictTransformEntry(style, tag::strokeWidth, *m, false);
  }
  TransformObject(TagDictGet(ch, tag::hints), *m);
  GenericCharTransform(ch, m);
}

void BackgroundCharTransform(Obj ch, const Matrix* m) {
  Obj bits = TagDictGet(ch, tag::bits);
  if (ObjectIsKindOf(bits, kClass_MList)) {
    const int32_t n = MListSize(bits);
    for (int32_t i = 0; i < n; ++i) TransformObject(MListAt(bits, i), *m);
  }
  OutlineCharTransform(ch, m);
}

void GuidesCharTransform(Obj ch, const Matrix* m) {
  TransformObject(TagDictGet(ch, tag::guidelines), *m);
  OutlineCharTransform(ch, m);
}

void BitmapCharTransform(Obj ch, const Matrix* m) {
  TransformObject(TagDictGet(ch, tag::bits), *m);
  GenericCharTransform(ch, m);
}

int GenericCharCompare(Obj self, Obj other) {
  // Character numbers order only objects of the same class; anything else, null included, falls
  // back to the comparison of plain objects.
  if (!other || !ObjectSameClass(self, other)) return SendAs<sel::_Compare_t>(kClass_Object, self, other);
  const int32_t a = TagDictGetLong(self, tag::charNum);
  const int32_t b = TagDictGetLong(other, tag::charNum);
  // Compared rather than subtracted, because the difference of two 32-bit numbers can overflow.
  return a < b ? -1 : (a > b ? 1 : 0);
}

void KipStyleDictInit(Obj style) {
  MRealIfAbsent(style, tag::fillGray, 0);
  LongIfAbsent(style, tag::flags, 0);
  MRealIfAbsent(style, tag::lineGray, 0);
  MRealIfAbsent(style, tag::strokeWidth, 0);
}

// ---- the OutlineCharacter overrides ----
// The value a put leaves under a numeric tag.
int32_t Combined(uint16_t flags, bool present, int32_t stored, int32_t value) {
  if (!present) return value;
  switch (flags & kTagOpMask) {
    case 0:
      return value;
    case kTagOpOr:
      return stored | value;
    case kTagOpAnd:
      return stored & value;
    default:
      return stored ^ value;
  }
}

// Null without a font and also while the font has no index yet; in both cases there is nothing to
// keep in step.
Obj IndexOf(Obj font) { return font ? TagDictGet(font, tag::UnicodeToCharNumDict) : nullptr; }

// The index maps a Unicode value to a character number. It is brought up to date before the store
// at the end, because the old number and value must still be readable.
void OutlineCharPutLong(Obj ch, uint16_t t, uint16_t flags, int32_t value) {
  const bool present = TagDictKnown(ch, t);
  // A put-if-absent on a present entry will store nothing, so it must not touch the index or mark
  // the character dirty either.
  if (!(present && (flags & kTagPutIfAbsent))) {
    if (t == tag::charNum) {
      Obj index = IndexOf(FontOf(ch));
      const int32_t u = CharUnicodeOrNone(ch);
      // The Unicode value stays and now leads to the new number, overwriting the old entry.
      if (index && u >= 0 && value >= 0) LLDictPut(index, u, value);
    } else if (t == tag::flags) {
      // Bit 0 records "as last written": changing it is an edit.
      const int32_t stored = present ? TagDictGetLong(ch, t) : 0;
      if ((stored ^ Combined(flags, present, stored, value)) & 1) CharMakeDirty(ch, true);
    } else if (t == tag::Unicode) {
      Obj index = IndexOf(FontOf(ch));
      if (index) {
        const int32_t old = present ? TagDictGetLong(ch, t) : -1;
        const int32_t n = TagDictGetLong(ch, tag::charNum);
        // Moving number 5 from Unicode 65 to 66 removes 65 and adds 66 with 5. If 65 already leads
        // to another number, say 9, that entry belongs to the other character and stays.
        if (old >= 0 && LLDictKnown(index, old) && LLDictGet(index, old) == n) LLDictRemove(index, old);
        if (n >= 0 && value >= 0) LLDictPut(index, value, n);
        if (value != old) CharMakeDirty(ch, true);
      }
    }
  }
  // Addressed to the tag dictionary class, since an ordinary send would come straight back to this
  // override.
  SendAs<sel::TagDictPutLong_t>(kClass_TagDict, ch, t, flags, value);
}

}  // namespace

bool CharPutNumberInPlace(Obj ch, int32_t number, Obj unindexedFont) {
  // Writing in place skips the class's put, so it is allowed only where that put is the one known
  // here.
  if (!ch || ClassMethodAt(ObjectGetClass(ch), sel::TagDictPutLong) != reinterpret_cast<Method>(&OutlineCharPutLong)) {
    return false;
  }
  // With an index, the put keeps it in step under the new number.
  if (Obj font = FontOf(ch); (!font || font != unindexedFont) && IndexOf(font)) return false;
  return TagDictSetLongInPlace(ch, tag::charNum, number);
}

namespace {

// A raw put of a Long (how a command puts a recorded value back) keeps the
// index in step like TagDictPutLong.
void OutlineCharPutAny(Obj ch, uint16_t t, uint16_t type, int32_t value) {
  // The type word carries the put flags in the bits outside the type mask; they are split off and
  // passed on, so a put-if-absent keeps its meaning.
  if ((type & kTagTypeMask) == kTagTypeLong) {
    OutlineCharPutLong(ch, t, static_cast<uint16_t>(type & ~kTagTypeMask), value);
  } else {
    SendAs<sel::TagDictPutAny_t>(kClass_TagDict, ch, t, type, value);
  }
}

// An index entry needs both the number and the Unicode value, so losing either one ends it. This
// runs before the removal, while both can still be read.
void OutlineCharRemove(Obj ch, uint16_t t) {
  if (t == tag::charNum || t == tag::Unicode) {
    Obj index = IndexOf(FontOf(ch));
    const int32_t u = CharUnicodeOrNone(ch);
    // Only this character's own entry goes: another may have taken the value.
    if (index && u >= 0 && LLDictKnown(index, u) && LLDictGet(index, u) == TagDictGetLong(ch, tag::charNum)) {
      LLDictRemove(index, u);
    }
  }
  if (t == tag::Unicode || t == tag::flags) CharMakeDirty(ch, true);
  SendAs<sel::TagDictRemove_t>(kClass_TagDict, ch, t);
}

// ---- installation ----
void SetValueClasses() {
  TagSetValueClass(tag::background, kClass_BackgroundFont);
  TagSetValueClass(tag::document, kClass_KipDoc);
  TagSetValueClass(tag::font, kClass_GenericFont);
  TagSetValueClass(tag::hints, kClass_CharHint);
  TagSetValueClass(tag::guidelines, kClass_Guidelines);
  TagSetValueClass(tag::guides, kClass_GuidesCharacter);
  TagSetValueClass(tag::kernPairs, kClass_Kerning);
  TagSetValueClass(tag::vertKernPairs, kClass_Kerning);
  TagSetValueClass(tag::path, kClass_CompPath);
  TagSetValueClass(tag::style, kClass_NonStyle);
  TagSetValueClass(tag::UserStemSnapH, kClass_MRealArray);
  TagSetValueClass(tag::UserStemSnapV, kClass_MRealArray);
  TagSetValueClass(tag::yZones, kClass_BlueZone);
  TagSetValueClass(tag::NoticeTrail, kClass_OidArray);
}

// Sets up the runtime's and the model's other classes first, then the methods of this source, and
// last the value classes, hooks and encodings that need the classes in place.
void Install() {
  InstallRuntimeClasses();
  InstallPSArrayClasses();
  InstallModelArrayClasses();
  InstallOwnedClassConstructors();
  InstallPathClasses();
  InstallKerningClass();
  InstallBitmapMethods();
  InstallEditCommandClass();
  InstallStyleClasses();
  InstallReencodeClasses();

  InstallQuadPathClasses();
  InstallGlyphFormClasses();
  InstallHintClasses();
  InstallClusterClasses();
  InstallInstructionClasses();
  InstallGuidelinesClass();

  SetMethod<sel::New_t>(kClass_KipDoc, &NewDocWithFontMethod);
  SetMethod<sel::NewDoc_t>(kClass_KipDoc, &NewDocMethod);
  SetMethod<sel::DictInit_t>(kClass_KipDoc, &DocDictInit);
  SetMethod<sel::DictChanged_t>(kClass_KipDoc, &DocDictChanged);
  SetMethod<sel::TrimDict_t>(kClass_KipDoc, &DocTrimDict);
  SetMethod<sel::Transform_t>(kClass_KipDoc, &DocTransform);

  SetMethod<sel::New_t>(kClass_GenericFont, &NewFontDefaultMethod);
  SetMethod<sel::NewFont_t>(kClass_GenericFont, &NewFontMethod);
  SetMethod<sel::DictInit_t>(kClass_GenericFont, &GenericFontDictInit);
  // Serves outline and bitmap fonts as well, which are given no TrimDict of their own below.
  SetMethod<sel::TrimDict_t>(kClass_GenericFont, &FontTrimDict);
  SetMethod<sel::Transform_t>(kClass_GenericFont, &GenericFontTransform);
  SetMethod<sel::DictInit_t>(kClass_OutlineFont, &OutlineFontDictInit);
  SetMethod<sel::DictChanged_t>(kClass_OutlineFont, &OutlineFontDictChanged);
  SetMethod<sel::Transform_t>(kClass_OutlineFont, &OutlineFontTransform);
  SetMethod<sel::DictInit_t>(kClass_BitmapFont, &BitmapFontDictInit);
  SetMethod<sel::Transform_t>(kClass_BitmapFont, &BitmapFontTransform);

  SetMethod<sel::TrimDict_t>(kClass_BackgroundFont, &BackgroundFontTrimDict);
  SetMethod<sel::Transform_t>(kClass_BackgroundFont, &BackgroundFontTransform);

  SetMethod<sel::New_t>(kClass_GenericCharacter, &NewCharDefaultMethod);
  SetMethod<sel::NewChar_t>(kClass_GenericCharacter, &NewCharMethod);
  SetMethod<sel::_Compare_t>(kClass_GenericCharacter, &GenericCharCompare);
  SetMethod<sel::PreWrite_t>(kClass_GenericCharacter, &GenericCharPreWrite);
  SetMethod<sel::DictInit_t>(kClass_GenericCharacter, &GenericCharDictInit);
  SetMethod<sel::DictChanged_t>(kClass_GenericCharacter, &GenericCharDictChanged);
  SetMethod<sel::Transform_t>(kClass_GenericCharacter, &GenericCharTransform);
  SetMethod<sel::DictInit_t>(kClass_OutlineCharacter, &OutlineCharDictInit);
  SetMethod<sel::DictChanged_t>(kClass_OutlineCharacter, &OutlineCharDictChanged);
  SetMethod<sel::TrimDict_t>(kClass_OutlineCharacter, &OutlineCharTrimDict);
  // Put, remove and raw put belong together: each can change a number or a Unicode value, and
  // leaving one to the plain dictionary would let the font's index go out of step.
  SetMethod<sel::TagDictPutLong_t>(kClass_OutlineCharacter, &OutlineCharPutLong);
  SetMethod<sel::TagDictRemove_t>(kClass_OutlineCharacter, &OutlineCharRemove);
  SetMethod<sel::TagDictPutAny_t>(kClass_OutlineCharacter, &OutlineCharPutAny);
  SetMethod<sel::Transform_t>(kClass_OutlineCharacter, &OutlineCharTransform);
  SetMethod<sel::PreWrite_t>(kClass_BackgroundCharacter, &BackgroundCharPreWrite);
  SetMethod<sel::DictInit_t>(kClass_BackgroundCharacter, &BackgroundCharDictInit);
  SetMethod<sel::TrimDict_t>(kClass_BackgroundCharacter, &BackgroundCharTrimDict);
  SetMethod<sel::Transform_t>(kClass_BackgroundCharacter, &BackgroundCharTransform);
  SetMethod<sel::DictInit_t>(kClass_GuidesCharacter, &GuidesCharDictInit);
  SetMethod<sel::Transform_t>(kClass_GuidesCharacter, &GuidesCharTransform);
  SetMethod<sel::DictInit_t>(kClass_BitmapCharacter, &BitmapCharDictInit);
  SetMethod<sel::TrimDict_t>(kClass_BitmapCharacter, &BitmapCharTrimDict);
  SetMethod<sel::Transform_t>(kClass_BitmapCharacter, &BitmapCharTransform);

  SetMethod<sel::DictInit_t>(kClass_KipStyle, &KipStyleDictInit);

  for (ClassIndex cls :
       {kClass_KipDoc, kClass_GenericFont, kClass_OutlineFont, kClass_BitmapFont, kClass_BackgroundFont,
        kClass_GenericCharacter, kClass_OutlineCharacter, kClass_BackgroundCharacter, kClass_GuidesCharacter,
        kClass_BitmapCharacter, kClass_NonStyle, kClass_KipStyle, kClass_OidArray, kClass_MRealArray,
        kClass_CharHint, kClass_BlueZone, kClass_Guidelines, kClass_GenericPath, kClass_GenericCompPath,
        kClass_CompPath, kClass_PointList, kClass_PointArray, kClass_CubicPath, kClass_CharCompPath,
        kClass_Kerning, kClass_MEItem, kClass_Bitmap, kClass_VNBitmap}) {
    DocumentClassAllow(cls);
  }
  SetValueClasses();
  TagDictSetObjectTransform(&TransformObject);
  SetComponentWalkHooks(ModelComponentWalkHooks());
  // New outline fonts copy the default encoding, so this has to be done before the first one is
  // made.
  InitEncodings();
}

}  // namespace

// May be called repeatedly and from several threads: one call does the work while the others wait
// for it. If Install throws, the flag stays unset and the next call tries again.
void InstallModelClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

}  // namespace kip
