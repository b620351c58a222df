// Documents, fonts and characters: creation, the links of the tree, the
// characters by number and by Unicode value, dirty state and the queries
// the editor asks of a character.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/more_unicodes.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/tag_dict.h"
#include "model_private.h"

namespace kip {

namespace {
constexpr size_t kDocDirtyOffset = 22;
constexpr size_t kDocSavedOffset = 26;
constexpr size_t kCompPathListOffset = 12;  // after the atom header and the two flag words

// Frees a half-made object and passes the failure on.
template <typename Body>
Obj Constructing(Obj made, Body body) {
  try {
    body(made);
  } catch (...) {
    ObjectFree(made);
    throw;
  }
  return made;
}
}  // namespace

// Gives -1 for a null character or one with no Unicode entry. Callers test for >= 0, so a negative
// value stored in the entry also counts as none.
int32_t CharUnicodeOrNone(Obj character) {
  return character && TagDictKnown(character, tag::Unicode) ? TagDictGetLong(character, tag::Unicode) : -1;
}

// ---- creation ----
Obj NewDocument(Obj font) { return Send<sel::NewDoc_t>(kClass_KipDoc, font); }

Obj NewDocumentWithNewFont() { return Send<sel::New_t>(kClass_KipDoc); }

Obj NewFontOf(ClassIndex cls, const char* name, int32_t ascent, int32_t descent, int32_t em, int32_t maxChars) {
  return Send<sel::NewFont_t>(cls, name, ascent, descent, em, maxChars);
}

Obj NewDefaultFont(ClassIndex cls) {
  const std::string name = GetModelServices().DefaultFontName();
  return NewFontOf(cls, name.c_str(), 100, 25, kDefaultEm, kDefaultMaxChars);
}

Obj NewCharOf(ClassIndex cls, int32_t number, Obj font) { return Send<sel::NewChar_t>(cls, number, font); }

Obj NewDocMethod(ClassIndex cls, Obj font) {
  // The font is linked before DictInit puts the defaults, so they meet a document that already has
  // its font. A failure in either step frees the document through Constructing.
  return Constructing(Send<sel::NewDict_t>(cls, 0), [&](Obj doc) {
    if (font) KipDocReplaceFont(doc, font);
    Send<sel::DictInit_t>(doc);
  });
}

Obj NewDocWithFontMethod(ClassIndex cls) {
  // This reference keeps the font alive while the document is being made, and it is dropped on
  // both the normal and the failing path.
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  Obj doc = nullptr;
  try {
    doc = Send<sel::NewDoc_t>(cls, font);
  } catch (...) {
    ObjectRelease(font);
    throw;
  }
  ObjectRelease(font);  // the document holds it now
  return doc;
}

Obj NewFontMethod(ClassIndex cls, const char* name, int32_t ascent, int32_t descent, int32_t em, int32_t maxChars) {
  // Here the defaults go in first and the arguments are put over them, the reverse of
  // MakeCharacter. The em, ascent and descent are cut to 16 bits, so they must stay within -32768
  // to 32767; a null name is stored as an empty string.
  return Constructing(Send<sel::NewDict_t>(cls, 0), [&](Obj font) {
    Send<sel::DictInit_t>(font);
    TagDictPutLong(font, tag::em, 0, static_cast<int16_t>(em));
    TagDictPutPSString(font, tag::name, 0, name ? name : "");
    TagDictPutPSString(font, tag::FamilyName, 0, name ? name : "");
    TagDictPutLong(font, tag::ascent, 0, static_cast<int16_t>(ascent));
    TagDictPutLong(font, tag::descent, 0, static_cast<int16_t>(descent));
    TagDictPutLong(font, tag::maxChars, 0, maxChars);
  });
}

Obj NewFontDefaultMethod(ClassIndex cls) { return NewDefaultFont(cls); }

// Finds the Unicode value a new character at this number should take: the name in the font's
// encoding is looked up in the Unicode encoding. The result is -1 when there is no font, the
// number is out of range, the slot has no name or the value is already taken.
int32_t OutlineCharUnicodeAt(Obj font, int32_t number) {
  if (!font || number < 0 || number > kMaxCharNumber) return -1;
  Obj encoding = TagDictGet(font, tag::Encoding);
  Obj name = EncodingObjGetName(encoding, number);
  int32_t unicode = -1;
  if (name) {
    unicode = EncodingGetCode(name, EncodingUnicodeId());
  } else if (ObjectIsKindOf(encoding, kClass_PSArray) || ObjectIsKindOf(encoding, kClass_SharedArray)) {
    // A slot without a name is given a unique one, so this query can change the font's encoding.
    // The new character still gets no Unicode value.
    Send<sel::PsOpPutMakeRoom_t>(encoding, number, EncodingUniqueName(number, encoding));
  }
  // A value that the font's index already gives to a character is refused, so two slots with the
  // same name do not both claim it. The check builds the index if the font has none yet.
  return unicode >= 0 && FontCharNumForUnicode(font, unicode) == -1 ? unicode : -1;
}

namespace {
// A character's dictionary is made with room for 16 entries at a time
// rather than grown by one slot at each entry the making puts, and trimmed
// to its entries when made: it ends as one grown an entry at a time ends
// (its slots its entries, no growth step).
constexpr int32_t kCharMakingMask = 15;

// The character of a number, its entries before the class's defaults put
// by seed (the defaults then leave them as they are).
template <typename Seed>
Obj MakeCharacter(ClassIndex cls, int32_t number, Obj font, Seed seed) {
  // The order matters: number and font come first because the Unicode look-up and the defaults
  // follow them, then the seed, then the defaults, and the trimming last.
  return Constructing(Send<sel::NewDict_t>(cls, kCharMakingMask), [&](Obj ch) {
    TagDictPutLong(ch, tag::charNum, 0, number);
    TagDictPutObj(ch, tag::font, kTagWeak, font);
    if (cls == kClass_OutlineCharacter) {
      const int32_t unicode = OutlineCharUnicodeAt(font, number);
      if (unicode >= 0) TagDictPutLong(ch, tag::Unicode, 0, unicode);
    }
    seed(ch);
    Send<sel::DictInit_t>(ch);
    // Clearing the state still puts a "changed" entry of 0, so it has to come before the size is
    // trimmed to the entry count.
    if (cls == kClass_OutlineCharacter) CharMakeDirty(ch, false);
    DictSetGrowthMask(ch, 0);
    Send<sel::AtomSetSize_t>(ch, ArrayLiveCount(ch));
  });
}

// The font's new "chars" dictionary, for a font that has none.
Obj NewCharsDict(Obj font) {
  // The dictionary is read back from the font, so the caller works with the stored object, which
  // the font now owns.
  TagDictPutObj(font, tag::chars, kTagPutAdopt, Send<sel::New_t>(kClass_LODict));
  return TagDictGet(font, tag::chars);
}
}  // namespace

// The one-pass route may return null, and then the character is made step by step with a seed that
// adds nothing.
Obj NewCharMethod(ClassIndex cls, int32_t number, Obj font) {
  // An outline character, the most made (every glyph of an opened font),
  // goes in one pass while its class's defaults are the model's own.
  if (cls == kClass_OutlineCharacter)
    if (Obj ch = NewOutlineCharInOnePass(font, number)) return ch;
  return MakeCharacter(cls, number, font, [](Obj) {});
}

// With no font to ask for an encoding, OutlineCharUnicodeAt gives -1, so that step puts no Unicode
// value on an outline character made here.
Obj NewCharDefaultMethod(ClassIndex cls) { return NewCharOf(cls, 32, nullptr); }

// The background font is itself the dictionary by number. A missing character is made on first
// request and kept there, so later calls return the same object; the number is not range checked.
Obj BGGetChar(Obj backgroundFont, int32_t number, Obj font) {
  if (LODictKnown(backgroundFont, number)) return LODictGet(backgroundFont, number);
  Obj ch = NewCharOf(kClass_BackgroundCharacter, number, font);
  LODictPutAdopt(backgroundFont, number, ch);
  return ch;
}

// ---- fonts ----
void AddCharList(Obj font, ClassIndex characterClass) {
  // An existing "chars" dictionary is replaced, not merged, so this belongs to setting up a font.
  TagDictPutObj(font, tag::chars, kTagPutAdopt, Send<sel::New_t>(kClass_LODict));
  TagDictPutClass(font, tag::class_, 0, characterClass);
}

// The class stored in the font wins only if it is valid and derives from the generic character;
// otherwise the kind of font decides.
ClassIndex FontCharacterClass(Obj font) {
  const ClassIndex stored = Send<sel::TagDictGetClass_t>(font, tag::class_);
  if (ClassIsValid(stored) && ClassIsKindOf(stored, kClass_GenericCharacter)) return stored;
  if (ObjectIsKindOf(font, kClass_OutlineFont)) return kClass_OutlineCharacter;
  if (ObjectIsKindOf(font, kClass_BitmapFont)) return kClass_BitmapCharacter;
  return kClass_GenericCharacter;
}

// Only the lowest bit of create asks for a missing character to be made, so 2 is a plain look-up.
// A result with *created false can be an existing character or null.
Obj FontGetChar(Obj font, int32_t number, bool* created, int create) {
  if (created) *created = false;
  if (!font) return nullptr;
  Obj chars = TagDictGet(font, tag::chars);
  // A look-up alone asks once: an absent number reads as null.
  if (!(create & 1)) return chars ? LODictGet(chars, number) : nullptr;
  if (chars && LODictKnown(chars, number)) return LODictGet(chars, number);
  // The range limits only the making: a character already stored under a number is returned before
  // this test.
  if (number < 0 || number > kMaxCharNumber) return nullptr;
  if (!chars) chars = NewCharsDict(font);
  Obj ch = NewCharOf(FontCharacterClass(font), number, font);
  LODictPutAdopt(chars, number, ch);
  if (created) *created = true;
  return ch;
}

// Makes a bitmap character around a given image. Null means nothing was made, because an argument
// is unfit, the font makes another class of character or the number is taken.
Obj FontMakeCharWithImage(Obj font, int32_t number, Obj bits, Fixed width) {
  // Other classes' defaults read or replace what is under "bits": those
  // are left to FontGetChar.
  if (!font || !bits || number < 0 || number > kMaxCharNumber) return nullptr;
  if (FontCharacterClass(font) != kClass_BitmapCharacter) return nullptr;
  Obj chars = TagDictGet(font, tag::chars);
  if (chars && LODictKnown(chars, number)) return nullptr;
  if (!chars) chars = NewCharsDict(font);
  // The image and width go in before the defaults, which then make no
  // empty image and no em-wide width to be replaced; with the model's own
  // defaults the whole character is put in one pass.
  Obj ch = NewBitmapCharWithImage(font, number, bits, width);
  if (!ch) {
    ch = MakeCharacter(kClass_BitmapCharacter, number, font, [&](Obj c) {
      TagDictPutObj(c, tag::bits, 0, bits);
      TagDictPutMReal(c, tag::width, 0, width);
    });
  }
  LODictPutAdopt(chars, number, ch);
  return ch;
}

void FontAddDelChar(Obj font, Obj character, bool add) {
  const int32_t n = TagDictGetLong(character, tag::charNum);
  // The number is checked before anything changes, so a failure here leaves font and character as
  // they were.
  if (add && (n < 0 || n > kMaxCharNumber)) RaiseFailure(kFailNoMemory, n);
  // The flag is set only while the fact is posted, which lets a receiver that acts at once tell
  // adding from deleting. The fact goes out before the font's dictionaries change.
  if (add) TagDictPutLong(character, tag::flags, kTagOpOr, kCharFlagAdding);
  GetModelServices().PostFact(InternedFactName("DictChanged"), character);
  if (add) TagDictPutLong(character, tag::flags, kTagOpAnd, ~kCharFlagAdding);
  Obj chars = TagDictGet(font, tag::chars);
  Obj index = TagDictGet(font, tag::UnicodeToCharNumDict);
  const int32_t unicode = CharUnicodeOrNone(character);
  if (add) {
    if (!chars) {
      TagDictPutObj(font, tag::chars, kTagPutAdopt, Send<sel::New_t>(kClass_LODict));
      chars = TagDictGet(font, tag::chars);
    }
    LODictPut(chars, n, character);
    // Keeps maxChars above the added number: adding 256 to a font whose maxChars is 256 raises it
    // to 257. Deleting does not lower it.
    if (n >= TagDictGetLong(font, tag::maxChars)) TagDictPutLong(font, tag::maxChars, 0, n + 1);
    // The character's own Unicode value takes over an existing index entry, while its further
    // codes below fill only free ones. This is the precedence FontUnicodeDict uses. Without an
    // index nothing is done, as the next request builds one.
    if (index && unicode >= 0) LLDictPut(index, unicode, n);
    if (index)
      for (const int32_t c : CharMoreUnicodes(character))
        if (!LLDictKnown(index, c)) LLDictPut(index, c, n);
  } else {
    // The index keeps a value that another character took over.
    if (index && unicode >= 0 && LLDictKnown(index, unicode) && LLDictGet(index, unicode) == n) {
      LLDictRemove(index, unicode);
    }
    if (index)
      for (const int32_t c : CharMoreUnicodes(character))
        if (LLDictKnown(index, c) && LLDictGet(index, c) == n) LLDictRemove(index, c);
    // The slot is cleared only if it still holds this very character, so a replacement under the
    // same number survives. It comes last because the steps above still read the character, and
    // the dictionary may hold the last reference to it.
    if (chars && LODictKnown(chars, n) && LODictGet(chars, n) == character) LODictRemove(chars, n);
  }
}

// Adds many characters by rebuilding the dictionary once from a sorted list, instead of one
// insertion and index update each as in FontAddDelChar. No "DictChanged" fact is posted here.
void FontAddCharsBulk(Obj font, const std::vector<Obj>& characters) {
  std::vector<std::pair<int32_t, Obj>> pairs;
  if (Obj chars = TagDictGet(font, tag::chars)) {
    // The present characters are listed first, so in the sort below an added character replaces
    // one of the same number.
    Send<sel::LODictForAll_t>(
        chars,
        [](int32_t key, Obj value, intptr_t arg, Obj) {
          reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(arg)->emplace_back(key, value);
        },
        reinterpret_cast<intptr_t>(&pairs), false);
  }
  int32_t highest = -1;
  for (Obj ch : characters) {
    const int32_t n = TagDictGetLong(ch, tag::charNum);
    // All numbers are checked before the font is touched, so one bad number leaves it unchanged.
    if (n < 0 || n > kMaxCharNumber) RaiseFailure(kFailNoMemory, n);
    pairs.emplace_back(n, ch);
    highest = std::max(highest, n);
  }
  // Of equal numbers the later character stays.
  SortKeepingLast(&pairs);
  // The new dictionary is complete before the put replaces the old one, whose characters the list
  // holds only as bare pointers.
  TagDictPutObj(font, tag::chars, kTagPutAdopt, NewSortedLODict(pairs));
  if (highest >= TagDictGetLong(font, tag::maxChars)) TagDictPutLong(font, tag::maxChars, 0, highest + 1);
  // The index no longer matches the characters; with it gone, FontUnicodeDict builds a fresh one
  // at the next request.
  TagDictRemove(font, tag::UnicodeToCharNumDict);
}

// Returns the font's map from Unicode value to character number, built on first use and then kept
// in the font. Code that changes the characters must update the map or remove it, as the two
// adding functions do.
Obj FontUnicodeDict(Obj font) {
  if (Obj index = TagDictGet(font, tag::UnicodeToCharNumDict)) return index;
  // A character's further codes (MoreUnicodes) first, so that a code one
  // character holds as its own Unicode wins over another's further code.
  struct Found {
    std::vector<std::pair<int32_t, int32_t>> more, own;
  } found;
  if (Obj chars = TagDictGet(font, tag::chars)) {
    Send<sel::LODictForAll_t>(
        chars,
        [](int32_t key, Obj ch, intptr_t arg, Obj) {
          // Values that are not tag dictionaries have no entries to read and are passed over.
          if (!ObjectIsKindOf(ch, kClass_TagDict)) return;
          auto* f = reinterpret_cast<Found*>(arg);
          const int32_t u = CharUnicodeOrNone(ch);
          if (u >= 0) f->own.emplace_back(u, key);
          for (const int32_t c : CharMoreUnicodes(ch)) f->more.emplace_back(c, key);
        },
        reinterpret_cast<intptr_t>(&found), false);
  }
  std::vector<std::pair<int32_t, int32_t>> pairs = std::move(found.more);
  // Own values go after the further codes because the last of equal keys stays. If character 200
  // lists 0x41 as a further code and character 65 has it as its own, the pairs are (0x41, 200) and
  // (0x41, 65), and 65 wins.
  pairs.insert(pairs.end(), found.own.begin(), found.own.end());
  // Characters come in ascending number; a later one with the same value wins.
  SortKeepingLast(&pairs);
  TagDictPutObj(font, tag::UnicodeToCharNumDict, kTagPutAdopt, NewSortedLLDict(pairs));
  return TagDictGet(font, tag::UnicodeToCharNumDict);
}

// Answers from the index alone, so it finds only characters the font holds;
// FontGetCharNumByUnicode also tries the encoding.
int32_t FontCharNumForUnicode(Obj font, int32_t unicode) {
  if (unicode < 0 || !font) return -1;
  Obj index = FontUnicodeDict(font);
  return index && LLDictKnown(index, unicode) ? LLDictGet(index, unicode) : -1;
}

int32_t FontGetCharNumByUnicode(Obj font, int32_t unicode) {
  if (unicode < 0 || !font) return -1;
  // The id is one constant used for whichever font is asked, so this font's encoding is registered
  // under it before the name look-up below relies on it.
  EncodingRegister(kFontEncodingId, TagDictGet(font, tag::Encoding));
  Obj index = FontUnicodeDict(font);
  if (index && LLDictKnown(index, unicode)) {
    const int32_t n = LLDictGet(index, unicode);
    if (n >= 0) return n;
  }
  // With no character for the value, its Unicode name is looked up in the font's encoding. The
  // number found may therefore be a slot that has no character yet.
  Obj name = EncodingGetName(EncodingUnicodeId(), unicode);
  if (name && name != EncodingNotdef()) {
    // The font's own code for the name.
    const int32_t code = EncodingGetCode(name, kFontEncodingId);
    return code;
  }
  return -1;
}

// Scales by the ratio of the new em to the old, so going from 1000 to 2000 scales by 2. The old em
// is read first because the scaling may change the entry, and it is what UserEm records.
void NormalizeFontEm(Obj font, Fixed e) {
  Fixed old = TagDictGetMReal(font, tag::em);
  // A font whose em is not a positive number cannot be scaled from it.
  if (old <= 0) RaiseFailure(kFailBadDocument, old);
  const float factor = static_cast<float>(FixedToDouble(e) / FixedToDouble(old));
  Matrix m;
  MatrixSetScaleFloat(&m, factor, factor);
  // The font's document is transformed when there is one to take the matrix; the font itself is
  // sent the transform only if that reports false.
  if (!TagDictTransformEntry(font, tag::document, m, false)) Send<sel::Transform_t>(font, &m);
  while (old > 0x20000000) old >>= 1;
  // The upper 16 bits are the whole part of the em. The halving above caps it at 8192: an old em
  // of 16384, or 0x40000000, is halved once to 0x20000000 and stored as 8192.
  TagDictPutLong(font, tag::UserEm, 0, old >> 16);
}

// Compares each width with the first one exactly, without tolerance, and stops at the first
// difference. A font with no characters counts as monospaced.
bool FontIsMonospaced(Obj font) {
  Obj chars = TagDictGet(font, tag::chars);
  const int32_t n = chars ? DictCount(chars) : 0;
  bool first = true;
  Fixed width = 0;
  for (int32_t i = 0; i < n; ++i) {
    Obj ch = DictValueAt(chars, i);
    if (!ObjectIsKindOf(ch, kClass_TagDict)) continue;
    const Fixed w = TagDictGetMReal(ch, tag::width);
    if (first) {
      width = w;
      first = false;
    } else if (w != width) {
      return false;
    }
  }
  return true;
}

// ---- documents ----
Obj KipDocDM(Obj doc) { return TagDictGet(doc, tag::DocMan); }

void DocSetDM(Obj doc, Obj manager) { TagDictPutObj(doc, tag::DocMan, kTagTransient, manager); }

// The state is a count, not a flag: each change adds one, and passing false sets it to 0 whatever
// it was.
void DocMakeDirty(Obj doc, bool dirty) {
  const int32_t count = GetField<int32_t>(doc->data, kDocDirtyOffset);
  SetField<int32_t>(doc->data, kDocDirtyOffset, dirty ? count + 1 : 0);
}
bool DocIsDirty(Obj doc) { return DocDirtyCount(doc) != 0; }
int32_t DocDirtyCount(Obj doc) { return GetField<int32_t>(doc->data, kDocDirtyOffset); }
// Marks the document as saved without touching the dirty count; DocClearState resets both fields.
void DocMakeSaved(Obj doc) { SetField<int32_t>(doc->data, kDocSavedOffset, 1); }
bool DocIsSaved(Obj doc) { return GetField<int32_t>(doc->data, kDocSavedOffset) == 1; }
void DocClearState(Obj doc) {
  SetField<int32_t>(doc->data, kDocDirtyOffset, 0);
  SetField<int32_t>(doc->data, kDocSavedOffset, 0);
}

// The document holds the font, while the font and the guides point back weakly, so the links form
// no cycle of owners. A null font clears the document's entry and has no back link to set.
void KipDocReplaceFont(Obj doc, Obj font) {
  if (font) TagDictPutObj(font, tag::document, kTagWeak, doc);
  TagDictPutObj(doc, tag::font, 0, font);
  if (Obj guides = TagDictGet(doc, tag::guides)) TagDictPutObj(guides, tag::font, kTagWeak, font);
}

// ---- characters ----
void CharMakeDirty(Obj character, bool dirty) {
  // An absent entry reads as 0, so the first change stores 1. Passing false stores 0 and leaves
  // the entry in place.
  const int32_t count = TagDictKnown(character, tag::changed) ? TagDictGetLong(character, tag::changed) : 0;
  TagDictPutLong(character, tag::changed, 0, dirty ? count + 1 : 0);
}

bool CharIsDirty(Obj character) {
  return TagDictKnown(character, tag::changed) && TagDictGetLong(character, tag::changed) != 0;
}

// Both the path and its list are checked for their class, since the list is read at a fixed offset
// that only a composite path has. Null stands for no usable list.
Obj CharPathList(Obj character) {
  Obj path = TagDictGet(character, tag::path);
  if (!ObjectIsKindOf(path, kClass_CompPath)) return nullptr;
  Obj list = GetObjField(path->data, kCompPathListOffset);
  return ObjectIsKindOf(list, kClass_MList) ? list : nullptr;
}

// A character is blank when its path list is empty or absent, its width equals the font's em and
// it is unchanged. With an em of 1000, a clean empty character 1000 wide is blank, but one 600
// wide is used, as a space would be.
bool CharIsBlank(Obj character, Obj* font) {
  Obj f = font && *font ? *font : TagDictGet(character, tag::font);
  // The font found is handed back, so a caller going through many characters of one font looks it
  // up once.
  if (font && !*font) *font = f;
  Obj list = CharPathList(character);
  if (list && MListSize(list) != 0) return false;
  const Fixed em = f ? TagDictGetMReal(f, tag::em) : 0;
  if (TagDictGetMReal(character, tag::width) != em) return false;
  return !CharIsDirty(character);
}

bool CharIsUsed(Obj character, Obj* font) { return character && !CharIsBlank(character, font); }

// Only the character's own entry changes; its place in the font's dictionary and index is left to
// the caller.
void ReencodeChar(Obj character, int32_t number, Obj) { TagDictPutLong(character, tag::charNum, 0, number); }

// The top is the font's ascent moved by the character's vertical origin. With ascent 800, descent
// 200, origin 50 and vertWidth 100, the top is 850, the bottom -200 + 50 - 100 = -250 and the
// advance 1100.
Fixed CharVertTop(Obj character) {
  if (!character) return 0;
  Obj font = TagDictGet(character, tag::font);
  Fixed top = font ? TagDictGetMReal(font, tag::ascent) : 0;
  if (TagDictKnown(character, tag::vertOrigin)) top += TagDictGetMReal(character, tag::vertOrigin);
  return top;
}

Fixed CharVertBottom(Obj character) {
  if (!character) return 0;
  Obj font = TagDictGet(character, tag::font);
  Fixed bottom = font ? -TagDictGetMReal(font, tag::descent) : 0;
  if (TagDictKnown(character, tag::vertOrigin)) bottom += TagDictGetMReal(character, tag::vertOrigin);
  if (TagDictKnown(character, tag::vertWidth)) bottom -= TagDictGetMReal(character, tag::vertWidth);
  return bottom;
}

// This equals the top less the bottom. The vertical origin moves both alike and cancels out, so it
// is not read here.
Fixed CharVertAdvance(Obj character) {
  if (!character) return 0;
  Obj font = TagDictGet(character, tag::font);
  Fixed advance = font ? TagDictGetMReal(font, tag::ascent) + TagDictGetMReal(font, tag::descent) : 0;
  if (TagDictKnown(character, tag::vertWidth)) advance += TagDictGetMReal(character, tag::vertWidth);
  return advance;
}

// ---- a character's further codes (more_unicodes.h) ----

std::vector<int32_t> CharMoreUnicodes(Obj character) {
  // The codes are kept as text, hexadecimal words separated by spaces. Unfit words are skipped
  // without an error: "0041 41 110000" gives just 0x41, the second word being a repeat and the
  // third beyond 10FFFF.
  std::vector<int32_t> out;
  Obj s = character ? TagDictGet(character, tag::MoreUnicodes) : nullptr;
  if (!s || !ObjectIsKindOf(s, kClass_MString)) return out;
  const std::string text = MStrText(s);
  size_t at = 0;
  while (at < text.size() && out.size() < static_cast<size_t>(kMaxMoreUnicodes)) {
    // A last word has no space after it, so the end is limited to the text's size; the position
    // then passes the end and stops the loop.
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    // Two spaces in a row give an empty word. The limit of six digits keeps the number well inside
    // the range of strtol and int32_t.
    if (word.empty() || word.size() > 6 || word.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
      continue;
    const auto code = static_cast<int32_t>(std::strtol(word.c_str(), nullptr, 16));
    if (code <= 0x10FFFF && std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
  }
  return out;
}

// Writes the form CharMoreUnicodes reads: 0x41 and 0x1F600 become "0041 1F600". Codes out of range
// are left out; repeats are written and dropped on reading.
void SetCharMoreUnicodes(Obj character, const std::vector<int32_t>& codes) {
  if (!character) return;
  std::string text;
  for (const int32_t c : codes) {
    if (c < 0 || c > 0x10FFFF) continue;
    char word[12];
    std::snprintf(word, sizeof word, "%s%04X", text.empty() ? "" : " ", static_cast<unsigned>(c));
    text += word;
  }
  // With no code left the entry is removed, so a character without further codes carries no empty
  // string.
  if (text.empty()) {
    if (TagDictKnown(character, tag::MoreUnicodes)) TagDictRemove(character, tag::MoreUnicodes);
    return;
  }
  // The string is held across the put, so a failure to store it cannot free it midway; the release
  // then leaves it to the character.
  Obj s = ObjectRetain(NewMStringValue(text.c_str()));
  TagDictPutObj(character, tag::MoreUnicodes, 0, s);
  ObjectRelease(s);
}

// The own Unicode value comes first when there is one, and a further code equal to it is not
// listed again.
std::vector<int32_t> CharAllUnicodes(Obj character) {
  std::vector<int32_t> out;
  if (!character) return out;
  if (TagDictKnown(character, tag::Unicode)) {
    const int32_t u = TagDictGetLong(character, tag::Unicode);
    if (u >= 0) out.push_back(u);
  }
  for (const int32_t c : CharMoreUnicodes(character))
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  return out;
}

}  // namespace kip
