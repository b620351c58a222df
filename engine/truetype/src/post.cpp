// The 'post' table: header, glyph names of versions 1.0 to 3.0 read with
// every index and string checked, version 2.0 written.
#include "kip/engine/truetype/post.h"

#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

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

}  // namespace

const char* MacStandardGlyphNames(int32_t index) {
  return index >= 0 && index < kStandardGlyphNameCount ? kStandardNames[index] : ".notdef";
}

int32_t FindStandardGlyphName(const char* name) {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, int32_t>();
    for (int32_t i = 0; i < kStandardGlyphNameCount; ++i) map->emplace(kStandardNames[i], i);
    return map;
  }();
  const auto it = index->find(name);
  return it == index->end() ? -1 : it->second;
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

const char* postTABLE::GlyphName(int32_t glyph) const {
  return glyph >= 0 && static_cast<size_t>(glyph) < names.size() ? names[glyph].Name() : nullptr;
}

bool postTABLE::SetGlyphName(int32_t glyph, const char* name) {
  if (glyph < 0 || glyph > 0xFFFF || name == nullptr) return false;
  status = kTTModified;
  try {
    if (names.size() <= static_cast<size_t>(glyph)) names.resize(static_cast<size_t>(glyph) + 1);
    PostGlyphName& n = names[glyph];
    n.standard = static_cast<int16_t>(FindStandardGlyphName(name));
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
  names.clear();
  try {
    if (version == 0x00010000) {
      names.resize(kStandardGlyphNameCount);
      for (int16_t i = 0; i < kStandardGlyphNameCount; ++i) names[i].standard = i;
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
      names.resize(count);
      for (uint32_t g = 0; g < count; ++g) {
        const uint16_t index = v.U16(34 + 2 * g);
        if (index < kStandardGlyphNameCount) {
          names[g].standard = static_cast<int16_t>(index);
        } else if (index - kStandardGlyphNameCount < strings.size()) {
          names[g].standard = -1;
          names[g].custom = strings[index - kStandardGlyphNameCount];
        } else {
          names.clear();
          return Fail(kTTShortTransfer);  // an index past the name data
        }
      }
    } else if (version == 0x00025000) {
      const uint16_t count = v.U16(32);
      if (!v.ok || !v.Has(34, count)) return Fail(kTTShortTransfer);
      names.resize(count);
      for (uint32_t g = 0; g < count; ++g) {
        const int32_t index = static_cast<int32_t>(g) + static_cast<int8_t>(v.U8(34 + g));
        if (index < 0 || index >= kStandardGlyphNameCount) {
          names.clear();
          return Fail(kTTShortTransfer);
        }
        names[g].standard = static_cast<int16_t>(index);
      }
    }
  } catch (const std::bad_alloc&) {
    names.clear();
    return Fail(kTTNoMemory);
  }
  return 1;
}

int32_t postTABLE::Write() {
  if (!BeginWrite()) return errorCode == kTTNoError ? 1 : 0;
  problem.clear();
  // Versions with names become 2.0, or 3.0 when there is no name to write
  // (a 2.0 table needs its glyph count); other versions keep their header.
  const bool nameVersion = version == 0x00010000 || version == 0x00020000 || version == 0x00025000;
  const bool named = !names.empty() && nameVersion;
  if (named && names.size() > 0xFFFF) return Fail(kTTBadArgument);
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
    // Custom names that are standard names are written as their index;
    // each other text once, in the order of the glyphs that use it.
    std::unordered_map<std::string, uint32_t> customIndex;
    std::vector<const std::string*> strings;
    s.U16(static_cast<uint32_t>(names.size()));
    try {
      for (size_t g = 0; g < names.size(); ++g) {
        const PostGlyphName& n = names[g];
        int32_t index = n.standard >= 0 ? n.standard : FindStandardGlyphName(n.custom.c_str());
        if (index < 0) {
          if (n.custom.size() > 255) {
            problem = "the name of glyph " + std::to_string(g) + " is longer than 255 bytes";
            return Fail(kTTBadArgument);
          }
          auto [it, added] = customIndex.emplace(n.custom, static_cast<uint32_t>(strings.size()));
          if (added) strings.push_back(&it->first);
          index = kStandardGlyphNameCount + static_cast<int32_t>(it->second);
          if (index > 0xFFFF) return Fail(kTTBadArgument);
        }
        s.U16(static_cast<uint32_t>(index));
      }
    } catch (const std::bad_alloc&) {
      return Fail(kTTNoMemory);
    }
    for (const std::string* text : strings) {
      s.U8(static_cast<uint8_t>(text->size()));
      s.Bytes(text->data(), static_cast<uint32_t>(text->size()));
    }
  }
  return WriteBytes(this, s);
}

}  // namespace eng
