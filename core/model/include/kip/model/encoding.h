// The encoding registry and the conversions between glyph names and
// Unicode values.
//
// An encoding is a vector of glyph names indexed by code: a PSArray, a
// SharedArray or (for the Unicode-wide lists) a SparseDict whose element at a code is an interned glyph name (MName) or
// nothing.  The registry keeps the encodings the program knows in 1001
// numbered slots (ids 0 to 1000): each holds a display name, the vector, a
// table of alternative names per code, a reverse dictionary from name to
// code (an OLDict built on first use, a later code replacing an earlier one)
// and the loader's words.  Ids outside 0..1000 answer as an empty slot and
// cannot be registered; -1 means the default encoding.  A slot without a
// vector answers through slot 0.
//
// ".notdef" names exactly one code of a vector, the lowest that holds it.
//
// The registry is process-wide and belongs to the UI thread.  InitEncodings
// empties it, interns ".notdef" and runs the installed encoding-list loader
// (none by default); the Unicode encoding (kUnicodeEncodingId unless the
// loader says otherwise) maps Unicode values to glyph names, the platform
// encoding maps the bytes of 8-bit text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

constexpr int32_t kEncodingSlotCount = 1001;
constexpr int32_t kSampleEncodingId = 1000;   // the font shown on sample pages
constexpr int32_t kFontEncodingId = 999;      // a font's own encoding, for look-ups
constexpr int32_t kDefaultPlatformEncodingId = 5;
constexpr int32_t kDefaultUnicodeEncodingId = 7;

// ---- start-up ----
// The encoding-list loader: fills slots through EncodingRegister and the
// setters below and answers the number of slots it used.
using EncodingListLoader = int32_t (*)();
void SetEncodingListLoader(EncodingListLoader loader);
// Clears every slot, interns ".notdef", runs the loader, makes the next slot
// id the not-found id and resolves the well-known ids (kept as they are when
// the loader sets none).
void InitEncodings();
// The interned ".notdef" (not retained for the caller).
Obj EncodingNotdef();

// ---- slots ----
void EncodingSetDefault(int32_t id);
int32_t EncodingGetDefault();
int32_t EncodingNotFoundId();
int32_t EncodingUnicodeId();
int32_t EncodingPlatformId();
void EncodingSetUnicodeId(int32_t id);
void EncodingSetPlatformId(int32_t id);
// Installs a vector (a PSArray or SharedArray; anything else, or null,
// leaves the slot empty) and drops the slot's reverse dictionary.
void EncodingRegister(int32_t id, Obj vector);
void EncodingSetName(int32_t id, const char* name);
void EncodingSetKey(int32_t id, int32_t key);
void EncodingSetFlags(int32_t id, int32_t flags);
void EncodingSetAux(int32_t id, int32_t first, int32_t second);
// Further names accepted for a code (retained by the slot).
void EncodingAddAltName(int32_t id, int32_t code, Obj name);
int32_t EncodingGetFlags(int32_t id);
// The number (key) of a slot, and whether the slot itself holds a vector.
int32_t EncodingGetKey(int32_t id);
bool EncodingHasVector(int32_t id);
int32_t EncodingGetAux(int32_t id, int which);
// The alternative names of a code (empty when none).
const std::vector<Obj>& EncodingGetAltNames(int32_t id, int32_t code);
// One more than the highest code with alternative names (0 when none).
int32_t EncodingAltNameCount(int32_t id);
// The menu group of a slot (the encoding menus separate groups).
void EncodingSetGroup(int32_t id, int32_t group);
int32_t EncodingGetGroup(int32_t id);
// Installs a reverse dictionary (an OLDict from name to code) made by the
// loader, which also knows alternative names; a later EncodingRegister drops it.
void EncodingSetReverse(int32_t id, Obj reverse);
// The same from (name, code) pairs, a later pair of a name winning.
void EncodingSetReversePairs(int32_t id, std::vector<std::pair<Obj, int32_t>> pairs);
// Slots the last InitEncodings filled, the not-found slot included.
int32_t EncodingSlotsInUse();
int32_t EncodingFindByKey(int32_t key);
// Copies the slot's name (at most 255 characters) into buffer (256 bytes)
// and answers the name object.
Obj EncodingGetNameText(int32_t id, char* buffer);
void EncodingSetSampleValid(bool valid);

// ---- vectors ----
Obj EncodingGet(int32_t id);
// A clone of the vector, or a new empty PSArray when there is none.
Obj EncodingCopy(int32_t id);
bool EncodingHasCode(int32_t id, int32_t code);
Obj EncodingGetName(int32_t id, int32_t code);
Obj EncodingObjGetName(Obj vector, int32_t code);
int32_t EncodingFindName(Obj name, Obj vector);
int32_t EncodingGetCode(Obj name, int32_t id);
int32_t EncodingMapCode(int32_t from, int32_t to, int32_t code);
int32_t EncodingMapCodeAny(int32_t from, int32_t to, int32_t code);
// A new LLDict (count 0, the caller retains it) from each code of the source
// to the code of its name in the target; the largest target code entered
// goes to *largest (0 when none).
Obj EncodingMakeMap(int32_t from, int32_t to, int32_t* largest, intptr_t context);
bool EncodingMatches(Obj vector, int32_t id);
int32_t EncodingCodeForUnicode(int32_t unicode, int32_t id);
int32_t FontCharUnicode(Obj font, int32_t code);
int32_t FontMapCode(Obj font, int32_t code, int32_t id);
struct FontMapContext {
  Obj map;
  int32_t largest;
  int32_t target;
  Obj font;
  // Names the old encoding holds at more than one code (null: none).
  const std::unordered_set<Obj>* repeated = nullptr;
};
void FontMapCodeStep(int32_t code, Obj name, FontMapContext* context);
// True for a glyph name that says nothing of its own: none, ".notdef", a
// name made from a Unicode value ("uni00AC", "u1F600") or a made-up
// number ("_12", "_0041h").
bool IsPlaceholderGlyphName(Obj name);
// The re-encoding code map of a font: each code of the old encoding (the
// old id's vector, or slot 0's when it has none) to the code in the new
// encoding of the font's character there.  A glyph with a name of its own
// (not a placeholder, held at that one code of the old encoding) goes to
// its name's code where the new encoding holds the name, so it keeps its
// name; otherwise its Unicode value decides (the character's, else its
// glyph name's), then its glyph name; codes with none are left out.  A new LLDict (count 0: the caller retains
// it); *largest gets the largest new code (0 when none).  A failure while
// it is filled frees the map and passes on.
Obj EncodingMakeFontCodeMap(int32_t oldId, int32_t newId, int32_t* largest, Obj font);
// A new SharedArray over a copy of the template vector.
Obj EncodingNewBlankVector();
// The template vector behind blank vectors (set by the interpreter).
void EncodingSetTemplateVector(Obj vector);
// A glyph name ("_" and the number, then "_0", "_00" ... before it) that the
// vector does not hold; not retained for the caller.
Obj EncodingUniqueName(int32_t number, Obj vector);
void LLDictAddMissingKeys(Obj target, Obj source, int32_t* counter);
// The keyboard text for typing a code (empty outside 0..255).
std::string CharKeyText(int32_t code);

// ---- glyph names and Unicode values ----
// The glyph name of a Unicode value: the Unicode encoding's name, else
// "uniXXXX" or "uXXXXX"; empty outside 0..0x10FFFF.
std::string UnicodeToGlyphName(int32_t unicode);
// The Unicode value of a glyph name: the Unicode encoding's code for it, else
// the value of a "uni" or "u" name in hexadecimal.  -1 for no name, other
// texts, values above 0x10FFFF and surrogates; "uni" and "u" alone answer 0.
int32_t GlyphNameToUnicode(Obj name);
int32_t GlyphNameTextToUnicode(const char* text);
// The Unicode value of a byte in the platform encoding: 0xFFFF when the code
// has no name, -1 when the name has no Unicode value.
int32_t PlatformCodeToUnicode(uint8_t code);
// Writes one 16-bit value per byte of the text.
void StreamWriteUnicodeText(Obj stream, const char* text);

}  // namespace kip
