// The 'post' table: header, glyph names of versions 1.0 to 3.0 read with
// every index and string checked, version 2.0 written.
#include "kip/engine/truetype/post.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/os2.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/engine/truetype/table_bytes.h"

namespace eng {
namespace {

constexpr const char* kStandardNames[kStandardGlyphNameCount] = {
    ".notdef", "null", "CR", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand",
    "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon",
    "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",
    "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash",
    "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
    "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar",
    "braceright", "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis",
    "Udieresis", "aacute", "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute",
    "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute",
    "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis", "dagger",
    "degree", "cent", "sterling", "section", "bullet", "paragraph", "germandbls", "registered", "copyright",
    "trademark", "acute", "dieresis", "notequal", "AE", "Oslash", "infinity", "plusminus", "lessequal",
    "greaterequal", "yen", "mu", "partialdiff", "summation", "product", "pi", "integral", "ordfeminine",
    "ordmasculine", "Omega", "ae", "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin",
    "approxequal", "increment", "guillemotleft", "guillemotright", "ellipsis", "nbspace", "Agrave", "Atilde",
    "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft", "quoteright",
    "divide", "lozenge", "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft", "guilsinglright",
    "fi", "fl", "daggerdbl", "middot", "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex",
    "Ecircumflex", "Aacute", "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute",
    "Ocircumflex", "apple", "Ograve", "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde",
    "overscore", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "Lslash",
    "lslash", "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute", "yacute", "Thorn",
    "thorn", "minus", "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf", "onequarter",
    "threequarters", "franc", "Gbreve", "gbreve", "Idot", "Scedilla", "scedilla", "Cacute", "cacute",
    "Ccaron", "ccaron", "dslash",
};

// Glyph name records answer standard indices with these names from the
// start of the program.
[[maybe_unused]] const bool kStandardNamesInstalled = [] {
  GlyphNameRecord::standardNames = &MacStandardGlyphNames;
  return true;
}();

TTGLYPH* GlyphOf(const TTObject* table, int32_t g) {
  const auto* font = dynamic_cast<const TTF*>(table->parent);
  return font != nullptr ? dynamic_cast<TTGLYPH*>(font->Glyph(g)) : nullptr;
}

int32_t FontGlyphCount(const TTObject* table) {
  const auto* font = dynamic_cast<const TTF*>(table->parent);
  return font != nullptr ? font->GlyphCount() : 0;
}

// The standard index of "null", the name of a new glyph.
constexpr int32_t kNewGlyphNameIndex = 1;

// A glyph's name as the writer needs it: a standard index, or -1 and a text.
struct NameRef {
  int32_t standard = 0;
  std::string_view custom;
};

}  // namespace

const char* MacStandardGlyphNames(int32_t index) {
  return index >= 0 && index < kStandardGlyphNameCount ? kStandardNames[index] : ".notdef";
}

namespace {
// The Macintosh spelling of the eight standard names the engine spells its
// own way: the names every reader of a written font sees at those indices.
struct Respelling {
  int32_t index;
  const char* mac;
};
constexpr Respelling kMacSpellings[] = {
    {1, ".null"},           {2, "nonmarkingreturn"}, {168, "Delta"},      {172, "nonbreakingspace"},
    {195, "periodcentered"}, {218, "macron"},          {250, "Idotaccent"}, {257, "dcroat"},
};

// The standard index a name is written as: the index whose Macintosh name
// it is, or -1.  The engine's respellings are for showing names only: a
// glyph named "middot" keeps that name in the written font, since writing
// index 195 would make every reader see "periodcentered".
int32_t StandardIndexOf(std::string_view name) {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, int32_t>();
    for (int32_t i = 0; i < kStandardGlyphNameCount; ++i) map->emplace(kStandardNames[i], i);
    for (const Respelling& r : kMacSpellings) {
      map->erase(kStandardNames[r.index]);
      map->emplace(r.mac, r.index);
    }
    return map;
  }();
  const auto it = index->find(name);
  return it == index->end() ? -1 : it->second;
}
}  // namespace

int32_t FindStandardGlyphName(const char* name) { return name != nullptr ? StandardIndexOf(name) : -1; }

const char* MacintoshGlyphName(int32_t index) {
  for (const Respelling& r : kMacSpellings)
    if (r.index == index) return r.mac;
  return MacStandardGlyphNames(index);
}

postTABLE::postTABLE(TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTF_TABLE(TTTag("post"), owner, length, checksum, offset) {}

postTABLE::postTABLE(const postTABLE& other) : TTF_TABLE(other) { postTABLE::CopyFrom(other); }

void postTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTF_TABLE::CopyFrom(other);
  const auto* o = dynamic_cast<const postTABLE*>(&other);
  if (o == nullptr) return;
  version = o->version;
  italicAngle = o->italicAngle;
  underlinePosition = o->underlinePosition;
  underlineThickness = o->underlineThickness;
  isFixedPitch = o->isFixedPitch;
  minMemType42 = o->minMemType42;
  maxMemType42 = o->maxMemType42;
  minMemType1 = o->minMemType1;
  maxMemType1 = o->maxMemType1;
  try {
    names = o->names;
  } catch (const std::bad_alloc&) {
    names.clear();
    errorCode = kTTNoMemory;
  }
}

int32_t postTABLE::Init() {
  TTF_TABLE::Init();
  version = 0x00010000;
  italicAngle = 0;
  underlinePosition = 0;
  underlineThickness = 0;
  if (const auto* font = dynamic_cast<const TTF*>(parent))
    if (const auto* os2 = dynamic_cast<const OS2TABLE*>(font->OS2())) underlineThickness = os2->yStrikeoutSize;
  isFixedPitch = minMemType42 = maxMemType42 = minMemType1 = maxMemType1 = 0;
  names.clear();
  return 1;
}

bool postTABLE::NamesOnGlyphs() const { return FontGlyphCount(this) > 0; }

const char* postTABLE::GlyphName(int32_t glyph) const {
  if (NamesOnGlyphs()) {
    if (glyph < 0 || glyph >= FontGlyphCount(this)) return nullptr;
    const TTGLYPH* g = GlyphOf(this, glyph);
    const char* name = g != nullptr ? g->GetName() : nullptr;
    return name != nullptr ? name : ".notdef";
  }
  return glyph >= 0 && static_cast<size_t>(glyph) < names.size() ? names[glyph].Name() : nullptr;
}

bool postTABLE::SetGlyphName(int32_t glyph, const char* name) {
  if (glyph < 0 || glyph > 0xFFFF || name == nullptr) return false;
  const int32_t standard = FindStandardGlyphName(name);
  if (NamesOnGlyphs()) {
    TTGLYPH* g = glyph < FontGlyphCount(this) ? GlyphOf(this, glyph) : nullptr;
    if (g == nullptr) return false;
    status = kTTModified;
    return (standard >= 0 ? g->SetStandardName(standard) : g->SetName(name)) != 0;
  }
  status = kTTModified;
  try {
    if (names.size() <= static_cast<size_t>(glyph)) names.resize(static_cast<size_t>(glyph) + 1);
    PostGlyphName& n = names[glyph];
    n.standard = static_cast<int16_t>(standard);
    n.custom = n.standard >= 0 ? "" : name;
  } catch (const std::bad_alloc&) {
    Fail(kTTNoMemory);
    return false;
  }
  return true;
}

int32_t postTABLE::Read() {
  TableInput bytes(this);
  if (!bytes.ok) return 0;
  BytesIn v = bytes.View();
  const uint32_t ver = v.U32(0);
  if (!v.ok || !v.Has(0, 32)) return Fail(kTTShortTransfer);
  version = ver;
  italicAngle = static_cast<int32_t>(v.U32(4));
  underlinePosition = static_cast<int16_t>(v.U16(8));
  underlineThickness = static_cast<int16_t>(v.U16(10));
  isFixedPitch = v.U32(12);
  minMemType42 = v.U32(16);
  maxMemType42 = v.U32(20);
  minMemType1 = v.U32(24);
  maxMemType1 = v.U32(28);
  // The names read, checked whole before any glyph takes one.
  std::vector<PostGlyphName> read;
  try {
    if (version == 0x00010000) {
      read.resize(kStandardGlyphNameCount);
      for (int16_t i = 0; i < kStandardGlyphNameCount; ++i) read[i].standard = i;
    } else if (version == 0x00020000) {
      const uint16_t count = v.U16(32);
      if (!v.ok || !v.Has(34, 2ull * count)) return Fail(kTTShortTransfer);
      // The Pascal strings of the custom names, in order.
      std::vector<std::string_view> strings;
      for (uint64_t at = 34 + 2ull * count; at < v.Size();) {
        const uint8_t n = v.U8(at);
        if (!v.Has(at + 1, n)) return Fail(kTTShortTransfer);
        strings.emplace_back(reinterpret_cast<const char*>(v.Data() + at + 1), n);
        at += 1 + uint64_t{n};
      }
      read.resize(count);
      for (uint32_t g = 0; g < count; ++g) {
        uint16_t index = v.U16(34 + 2 * g);
        if (index == 0xFFFF) index = 0;  // counts as .notdef
        if (index < kStandardGlyphNameCount) {
          read[g].standard = static_cast<int16_t>(index);
        } else if (static_cast<size_t>(index - kStandardGlyphNameCount) < strings.size()) {
          read[g].standard = -1;
          read[g].custom = strings[index - kStandardGlyphNameCount];
        } else {
          return Fail(kTTShortTransfer);  // an index past the name data
        }
      }
    } else if (version == 0x00025000) {
      const uint16_t count = v.U16(32);
      if (!v.ok || !v.Has(34, count)) return Fail(kTTShortTransfer);
      read.resize(count);
      for (uint32_t g = 0; g < count; ++g) {
        const int32_t index = static_cast<int32_t>(g) + static_cast<int8_t>(v.U8(34 + g));
        if (index < 0 || index >= kStandardGlyphNameCount) return Fail(kTTShortTransfer);
        read[g].standard = static_cast<int16_t>(index);
      }
    }
  } catch (const std::bad_alloc&) {
    return Fail(kTTNoMemory);
  }
  if (!NamesOnGlyphs()) {
    names = std::move(read);
    return 1;
  }
  // Each glyph the table names takes its name; later glyphs keep theirs.
  names.clear();
  const int32_t n = std::min<int32_t>(FontGlyphCount(this), static_cast<int32_t>(read.size()));
  for (int32_t g = 0; g < n; ++g) {
    TTGLYPH* glyph = GlyphOf(this, g);
    if (glyph == nullptr) continue;
    // The record changes, not the glyph: reading leaves glyphs unmodified.
    if (glyph->nameRecord == nullptr) glyph->nameRecord = new (std::nothrow) GlyphNameRecord;
    if (glyph->nameRecord == nullptr) return Fail(kTTNoMemory);
    const PostGlyphName& name = read[g];
    if (name.standard >= 0) {
      glyph->nameRecord->SetStandardIndex(name.standard);
    } else if (!glyph->nameRecord->SetNameBytes(name.custom.data(), static_cast<int32_t>(name.custom.size()))) {
      return Fail(kTTNoMemory);
    }
  }
  return 1;
}

int32_t postTABLE::Write() {
  if (!BeginWrite()) return errorCode == kTTNoError ? 1 : 0;
  problem.clear();
  // Versions with names become 2.0, or 3.0 when there is no name to write
  // (a 2.0 table needs its glyph count); other versions keep their header.
  const bool onGlyphs = NamesOnGlyphs();
  const size_t count = onGlyphs ? static_cast<size_t>(FontGlyphCount(this)) : names.size();
  auto nameOf = [&](size_t g) -> NameRef {
    if (!onGlyphs) {
      const PostGlyphName& n = names[g];
      return n.standard >= 0 ? NameRef{n.standard, {}} : NameRef{-1, n.custom};
    }
    const TTGLYPH* glyph = GlyphOf(this, static_cast<int32_t>(g));
    const GlyphNameRecord* r = glyph != nullptr ? glyph->nameRecord : nullptr;
    if (r == nullptr) return {};
    if (r->HasCustomText()) {
      const std::string_view text = r->GetName();
      const int32_t standard = StandardIndexOf(text);
      return standard >= 0 ? NameRef{standard, {}} : NameRef{-1, text};
    }
    return {r->index >= 0 && r->index < kStandardGlyphNameCount ? r->index : 0, {}};
  };
  // A font has names to write when a glyph is named other than ".notdef"
  // and "null", the names a new font's glyphs start with (a font read
  // from a table without names keeps only those).
  bool hasNames = !onGlyphs && !names.empty();
  for (size_t g = 0; onGlyphs && !hasNames && g < count; ++g) {
    const NameRef n = nameOf(g);
    hasNames = n.standard != 0 && n.standard != kNewGlyphNameIndex;
  }
  const bool nameVersion = version == 0x00010000 || version == 0x00020000 || version == 0x00025000;
  const bool named = hasNames && nameVersion;
  if (named && count > 0xFFFF) return Fail(kTTBadArgument);
  const uint32_t written = named ? 0x00020000 : nameVersion ? 0x00030000 : version;
  BytesOut s;
  s.U32(written);
  s.U32(static_cast<uint32_t>(italicAngle));
  s.U16(static_cast<uint16_t>(underlinePosition));
  s.U16(static_cast<uint16_t>(underlineThickness));
  s.U32(isFixedPitch);
  s.U32(minMemType42);
  s.U32(maxMemType42);
  s.U32(minMemType1);
  s.U32(maxMemType1);
  if (named) {
    // Custom names that are Macintosh standard names are written as their index;
    // each other text once, in the order of the glyphs that use it.
    std::unordered_map<std::string_view, uint32_t> customIndex;
    std::vector<std::string_view> strings;
    s.U16(static_cast<uint32_t>(count));
    try {
      for (size_t g = 0; g < count; ++g) {
        const NameRef n = nameOf(g);
        int32_t index = n.standard;
        if (index < 0) index = StandardIndexOf(n.custom);
        if (index < 0) {
          if (n.custom.size() > 255) {
            problem = "the name of glyph " + std::to_string(g) + " is longer than 255 bytes";
            return Fail(kTTBadArgument);
          }
          auto [it, added] = customIndex.emplace(n.custom, static_cast<uint32_t>(strings.size()));
          if (added) strings.push_back(n.custom);
          index = kStandardGlyphNameCount + static_cast<int32_t>(it->second);
          if (index > 0xFFFF) return Fail(kTTBadArgument);
        }
        s.U16(static_cast<uint32_t>(index));
      }
    } catch (const std::bad_alloc&) {
      return Fail(kTTNoMemory);
    }
    for (std::string_view text : strings) {
      s.U8(static_cast<uint8_t>(text.size()));
      s.Bytes(text.data(), static_cast<uint32_t>(text.size()));
    }
  }
  return WriteBytes(this, s);
}

}  // namespace eng
