// FONT: construction and destruction, notifications, encoding selection,
// character codes, instances, kept tables and TrueType data.
#include "kip/engine/font/font.h"

#include <strings.h>

#include <atomic>
#include <cstring>

#include "kip/engine/font/code_pages.h"
#include "kip/engine/font/weight_width.h"

namespace eng {

namespace {
// Builds and tears down a font, reports changes through two callbacks, and turns character codes
// and names into glyph indices. The font owns its glyphs through raw pointers: AppendGlyph takes
// them over and the destructor deletes them. GlyphForCode picks between the slots, the Unicode map
// and a search by value or name, depending on codeMapKind. Selecting an encoding refills one
// ENCODING object, with a saved copy for id 0. Further methods inspect or reset TrueType data and
// kept tables, and stream the instances. The counter here is atomic, so fonts on different threads
// can update it together.
std::atomic<int> gLiveFonts{0};
}  // namespace

FONT::FONT(int withEncoding, const NAMETABLE* names) : nameTable(names), design(std::make_unique<MMDESIGN>()) {
  ++gLiveFonts;
  slots.Default() = -1;
  if (withEncoding) encoding = std::make_unique<ENCODING>();
  tt.Reset();
  tt.SetDefaults(info.unitsPerEm);
  codeMapKind = kCodeMapEncoding;
  if (encoding) {
    // SetEncodingId returns early when the id is unchanged. Starting from -1 makes the call for id
    // 1 really fill the new encoding.
    encodingId = -1;
    SetEncodingId(1);
  } else {
    // Without an encoding object only the id is recorded; SetEncodingId creates the object when
    // another id is chosen.
    encodingId = 1;
  }
  SetModified(0);
  kerningFlag = 0;
  ClearAllModified();
}

FONT::~FONT() {
  FreeString(&extraText1);
  FreeString(&extraText2);
  DiscardNameOrder();
  for (int i = 0; i < glyphs.Count(); ++i) {
    // The callback runs before the delete, so it can still read the glyph. The list keeps its
    // length during the loop, so the reported index is the glyph's own, and deleted entries read
    // as null.
    GlyphRemoved(i);
    delete *glyphs.At(i);
    *glyphs.At(i) = nullptr;
  }
  FreeString(&sourcePath);
  FreeString(&importName);
  --gLiveFonts;
}

int FONT::LiveCount() { return gLiveFonts.load(); }

void FONT::GlyphRemoved(int index) {
  // The index itself is packed into the pointer argument; the callback must convert it back and
  // not dereference it.
  if (changeCallback != nullptr) changeCallback(kGlyphRemoved, this, reinterpret_cast<void*>(static_cast<intptr_t>(index)));
}

void FONT::GlyphsRenumbered(int32_t* map) {
  if (changeCallback != nullptr) changeCallback(kGlyphsRenumbered, this, map);
}

void FONT::GlyphMoved(int from, int to) {
  // The pair is kept in the font, so the pointer handed to the callback outlives this call, until
  // the next move overwrites it.
  movedPair[0] = from;
  movedPair[1] = to;
  if (changeCallback != nullptr) changeCallback(kGlyphMoved, this, movedPair);
}

void FONT::SetModified(int value) {
  // The callback fires on a change of value only, and after the new value is stored, so it sees
  // the current state.
  const bool changed = modified != value;
  modified = value;
  if (changed && modifiedCallback != nullptr) modifiedCallback(this);
}

// --- encoding -------------------------------------------------------------------

int FONT::SetEncodingId(int id) {
  if (encodingId == id) return 0;
  // The first switch to id 0 keeps a copy of the current names. Later switches to other ids
  // overwrite encoding, and a return to 0 restores this copy, which is not taken again.
  if (id == 0 && !savedEncoding && encoding) {
    savedEncoding = std::make_unique<ENCODING>();
    savedEncoding->Assign(encoding.get());
  }
  if (!encoding) encoding = std::make_unique<ENCODING>();
  encodingId = id;
  FillEncodingForCodePage(id, encoding.get(), savedEncoding.get(), nameTable);
  return 1;
}

// Names match without regard to case. The result is 0 for an unknown name, but also when that
// encoding is already selected.
int FONT::SetEncodingByName(const char* name) {
  if (name == nullptr) return 0;
  if (strcasecmp(name, "StandardEncoding") == 0) return SetEncodingId(1);
  if (strcasecmp(name, "SymbolEncoding") == 0) return SetEncodingId(7);
  if (strcasecmp(name, "ISOLatin1Encoding") == 0) return SetEncodingId(3);
  return 0;
}

void FillEncodingForCodePage(int fromCodePage, ENCODING* encoding, const ENCODING* source, const NAMETABLE* table) {
  if (encoding == nullptr) return;
  if (fromCodePage) {
    const STDCODEPAGE* page = GetStandardCodePage(0);
    if (page != nullptr && table != nullptr) {
      for (int c = 0; c < 256; ++c) {
        const int32_t u = page->unicode[c];
        // A negative value or 0xFFFF marks a code with no character, so no name is set for it
        // here.
        if (u < 0 || u == 0xFFFF) continue;
        const std::string name = table->NameForUnicode(static_cast<uint32_t>(u));
        if (!name.empty()) encoding->SetName(c, name.c_str());
      }
    }
    // This comes after the names from the table and runs even when the page or the table is
    // absent.
    encoding->FillDefaultNames();
  } else if (source != nullptr) {
    encoding->Assign(source);
  }
}

// --- glyphs ------------------------------------------------------------------------

GLYPH* FONT::GetGlyph(int index) const {
  // The range check lets callers pass the -1 of a failed search straight in and get null back.
  if (index < 0 || index >= glyphs.Count()) return nullptr;
  return *glyphs.At(index);
}

bool FONT::IndexEveryGlyph() const {
  for (int g = 0; g < GlyphCount(); ++g) {
    const GLYPH* glyph = GetGlyph(g);
    // Empty places and glyphs with fewer than two nodes are passed over and do not count as
    // failures.
    if (glyph == nullptr || glyph->Count() < 2) continue;
    // An index a reading built already stands; the font's preparation and
    // the Type 1 writer each ask for every glyph's.
    if (!glyph->NodeIndexValid() && !glyph->BuildIndex()) return false;
    glyph->GetNode(glyph->Count() - 1);  // the last node is kept too
  }
  return true;
}

// Takes ownership even on failure: the glyph is deleted before the exception goes on, so the
// caller must not touch it again. Slots are left to the caller.
int FONT::AppendGlyph(GLYPH* glyph) {
  try {
    glyphs.Append(&glyph);
  } catch (...) {
    delete glyph;
    throw;
  }
  // The cached name order does not include the new glyph, so it is dropped.
  DiscardNameOrder();
  return glyphs.Count() - 1;
}

void FONT::ClearAllModified() {
  for (GLYPH* g : glyphs.Elements()) {
    if (g != nullptr) g->SetModified(0);
  }
}

int FONT::GlyphForCode(uint32_t code) {
  if (code > 255) {
    if (codeMapKind != kCodeMapEncoding && codeMapKind != kCodeMapGlyphs && unicodeMap) {
      // unicodeMap is indexed by 16-bit values, so larger codes need the search instead.
      if (code > 0xFFFF) return FindGlyphByUnicode(code);
      const uint16_t g = unicodeMap[code];
      // 0xFFFF in the map means no glyph and becomes -1 for the caller.
      return g == 0xFFFF ? -1 : g;
    }
    return FindGlyphByUnicode(code);
  }
  if (codeMapKind < kCodeMapEncoding || codeMapKind > kCodeMapGlyphs) return -1;
  // In this kind a byte code is itself the slot number, so no Unicode value is involved.
  if (codeMapKind == kCodeMapCodePage) return GlyphAtSlotIndex(static_cast<int>(code));
  // With windowsCharset 2 the byte codes sit at 0xF000 in the private use area: code 0x41 is
  // looked up as 0xF041. Other charsets translate the byte through standard code page 0, or use it
  // unchanged if there is none.
  int32_t u = 0xF000 + static_cast<int32_t>(code);
  if (info.windowsCharset != 2) {
    const STDCODEPAGE* page = GetStandardCodePage(0);
    u = page != nullptr ? page->unicode[code] : static_cast<int32_t>(code);
  }
  if (codeMapKind == kCodeMapUnicode && unicodeMap) return GlyphForUnicodeValue(static_cast<uint32_t>(u));
  int g = FindGlyphByUnicode(static_cast<uint32_t>(u));
  const NAMETABLE* table = nameTable;
  // A glyph may carry the right name without the Unicode value, so the name for that value is
  // tried last.
  if (g < 0 && table != nullptr) {
    const std::string name = table->NameForUnicode(static_cast<uint32_t>(u));
    if (!name.empty()) FindGlyphByName(name.c_str(), &g, 1);
  }
  return g < 0 ? -1 : g;
}

GLYPH* FONT::GlyphByNameOrUnicode(const char* name, uint32_t unicode) {
  int index = -1;
  // The name wins over the Unicode value, which is consulted only when the name finds nothing.
  if (FindGlyphByName(name, &index, 1)) return GetGlyph(index);
  return GetGlyph(FindGlyphByUnicode(unicode));
}

GLYPH* FONT::GlyphByExactName(const char* name) {
  int index = -1;
  return FindGlyphByName(name, &index, 0) ? GetGlyph(index) : nullptr;
}

std::string FONT::WeightNameForDisplay(const BLENDVECTOR& blend) const {
  if (info.weightName == nullptr) return "Normal";
  // A weight name of "all" gives no single weight, so the blend's force-bold result decides
  // between the two words.
  if (strcasecmp(info.weightName, "all") != 0) return info.weightName;
  return masters.BlendForceBold(blend) ? "Bold" : "Normal";
}

// --- TrueType, tables, instances ------------------------------------------------------

void FONT::ResetTrueTypeSettings() {
  tt.Reset();
  tt.SetDefaults(2048);
}

int FONT::HasTrueTypeHints(const int32_t* glyphList) const {
  // A non-empty font program counts as hints whatever glyphs are listed, so the list only narrows
  // the search for glyph instructions.
  for (const auto& p : tt.programs) {
    if (!p.empty()) return 1;
  }
  auto hasInstructions = [this](int i) {
    const GLYPH* g = GetGlyph(i);
    return g != nullptr && g->ttData != nullptr && g->ttData->instructions != nullptr && g->ttData->instructionLength > 0;
  };
  if (glyphList != nullptr) {
    // Entry 0 holds the count and the indices follow: {2, 5, 9} checks glyphs 5 and 9.
    for (int32_t k = 1; k <= glyphList[0]; ++k) {
      if (hasInstructions(glyphList[k])) return 1;
    }
    return 0;
  }
  for (int i = 0; i < GlyphCount(); ++i) {
    if (hasInstructions(i)) return 1;
  }
  return 0;
}

void FONT::ResetTrueTypeData() {
  tt.ResetForEm(info.unitsPerEm);
  for (GLYPH* g : glyphs.Elements()) {
    // Glyphs without TrueType data are skipped, so they are not marked as modified.
    if (g == nullptr || !g->HasParts(kPartTrueTypeData)) continue;
    delete g->ttData;
    g->ttData = nullptr;
    g->SetModified(1);
  }
  SetModified(1);
}

int FONT::HasPanose() const {
  for (uint8_t b : info.panose) {
    if (b != 0) return 1;
  }
  return 0;
}

int FONT::FindBinaryTable(const char* tag) const {
  KEPTTABLE key;
  key.SetTag(tag);
  for (size_t i = 0; i < binaryTables.size(); ++i) {
    // Exactly four bytes are compared, and the first match wins.
    if (std::memcmp(binaryTables[i].tag, key.tag, 4) == 0) return static_cast<int>(i);
  }
  return -1;
}

int FONT::LayoutTables(int queryOnly) {
  int found = 0;
  for (const char* tag : {"GDEF", "GSUB", "GPOS"}) {
    // The search is repeated for each tag because an erase shifts the tables behind it.
    const int i = FindBinaryTable(tag);
    if (i < 0) continue;
    found = 1;
    if (!queryOnly) binaryTables.erase(binaryTables.begin() + i);
  }
  return found;
}

int FONT::HasLayoutData() const {
  return layout && layout->HasLayoutData() ? 1 : 0;
}

int FONT::WriteInstances(BYTESTREAM* s) const {
  s->PutInt(static_cast<int32_t>(instances.size()));
  for (const INSTANCE& i : instances) i.Write(s);
  return s->Failed() ? 0 : 1;
}

int FONT::ReadInstances(BYTESTREAM* s) {
  instances.clear();
  const int32_t n = s->GetInt();
  // An instance takes at least five bytes (an empty name, four integers).
  if (s->Failed() || n < 0 || static_cast<int64_t>(n) * 5 > s->Remaining()) return 0;
  for (int32_t k = 0; k < n && !s->Failed(); ++k) {
    INSTANCE instance;
    instance.Read(s);
    instances.push_back(instance);
  }
  // The old list is already gone by now, so a failed read can leave a partial one behind.
  return s->Failed() ? 0 : 1;
}

// --- small helpers ------------------------------------------------------------------------

const char* AsciiGlyphName(int index) {
  static constexpr const char* kNames[64] = {
      "space",      "exclam",    "quotedbl",    "numbersign", "dollar",     "percent",      "ampersand", "quotesingle",
      "parenleft",  "parenright", "asterisk",   "plus",       "comma",      "hyphen",       "period",    "slash",
      "zero",       "one",       "two",         "three",      "four",       "five",         "six",       "seven",
      "eight",      "nine",      "colon",       "semicolon",  "less",       "equal",        "greater",   "question",
      "at",         "A",         "B",           "C",          "D",          "E",            "F",         "G",
      "H",          "I",         "J",           "K",          "L",          "M",            "N",         "O",
      "P",          "Q",         "R",           "S",          "T",          "U",            "V",         "W",
      "X",          "Y",         "Z",           "bracketleft", "backslash", "bracketright", "asciicircum", "underscore"};
  // Index 0 is the space, so the index is the ASCII code less 32: 'A' is 65 and sits at 33.
  return index >= 0 && index < 64 ? kNames[index] : nullptr;
}

std::istream& ReadTrimmedLine(std::istream& in, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return in;
  int n = 0;
  for (;;) {
    const int c = in.peek();
    if (c == std::char_traits<char>::eof()) break;
    if (c == '\r' || c == '\n') {
      in.get();
      break;
    }
    // The rest of a long line stays in the stream for the next call. With size 4, "  abcdef" gives
    // "abc" and leaves "def".
    if (n >= size - 1) break;
    in.get();
    // Spaces and control characters are dropped only before the first kept character; later ones,
    // trailing ones included, stay. Bytes above 127 come from peek as positive values and are
    // kept.
    if (n == 0 && c < '!') continue;
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = 0;
  return in;
}

size_t FontRecordSize() { return sizeof(FONT); }

}  // namespace eng
