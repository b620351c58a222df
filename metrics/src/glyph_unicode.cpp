// Unicode values of glyphs and general categories.
#include "kip/metrics/glyph_unicode.h"

#include <unicode/uchar.h>

#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// Finds the Unicode value of a glyph and the general category of a code point. GlyphUnicode
// prefers the value stored in the glyph and otherwise maps the number through the font's encoding.
// UnicodeGeneralCategory asks the lookup held here first and ICU second; the pointer is shared by
// all callers and null until SetUnicodeFieldLookup sets it.
UnicodeFieldLookup gFieldLookup = nullptr;

// ICU's category names in the two-letter form of the character database.
const char* IcuCategory(UChar32 c) {
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER: return "Lu";
    case U_LOWERCASE_LETTER: return "Ll";
    case U_TITLECASE_LETTER: return "Lt";
    case U_MODIFIER_LETTER: return "Lm";
    case U_OTHER_LETTER: return "Lo";
    case U_NON_SPACING_MARK: return "Mn";
    case U_COMBINING_SPACING_MARK: return "Mc";
    case U_ENCLOSING_MARK: return "Me";
    case U_DECIMAL_DIGIT_NUMBER: return "Nd";
    case U_LETTER_NUMBER: return "Nl";
    case U_OTHER_NUMBER: return "No";
    case U_CONNECTOR_PUNCTUATION: return "Pc";
    case U_DASH_PUNCTUATION: return "Pd";
    case U_START_PUNCTUATION: return "Ps";
    case U_END_PUNCTUATION: return "Pe";
    case U_INITIAL_PUNCTUATION: return "Pi";
    case U_FINAL_PUNCTUATION: return "Pf";
    case U_OTHER_PUNCTUATION: return "Po";
    case U_MATH_SYMBOL: return "Sm";
    case U_CURRENCY_SYMBOL: return "Sc";
    case U_MODIFIER_SYMBOL: return "Sk";
    case U_OTHER_SYMBOL: return "So";
    case U_SPACE_SEPARATOR: return "Zs";
    case U_LINE_SEPARATOR: return "Zl";
    case U_PARAGRAPH_SEPARATOR: return "Zp";
    case U_CONTROL_CHAR: return "Cc";
    case U_FORMAT_CHAR: return "Cf";
    case U_PRIVATE_USE_CHAR: return "Co";
    case U_SURROGATE: return "Cs";
    // Unassigned code points end up here.
    default: return "Cn";
  }
}

}  // namespace

int32_t GlyphUnicode(Obj font, int32_t glyphNumber) {
  if (!font) return -1;
  // The id is shared between fonts, so this font's encoding has to be registered before the
  // mapping below uses it.
  EncodingRegister(kFontEncodingId, TagDictGet(font, tag::Encoding));
  if (glyphNumber >= 0 && glyphNumber <= kMaxCharNumber) {
    if (Obj ch = FontGetChar(font, glyphNumber, nullptr, 0); ch && TagDictKnown(ch, tag::Unicode)) {
      return TagDictGetLong(ch, tag::Unicode);
    }
  }
  // Reached for a glyph without a stored value, and also for numbers outside the font's range.
  return EncodingMapCodeAny(kFontEncodingId, EncodingUnicodeId(), glyphNumber);
}

// A null font gives -1, which FontHasUnicodeGlyph reads as no glyph.
int32_t FontCharNumOrNone(Obj font, int32_t unicode) {
  return font ? FontGetCharNumByUnicode(font, unicode) : -1;
}

bool FontHasUnicodeGlyph(Obj font, int32_t unicode) { return font && FontCharNumOrNone(font, unicode) >= 0; }

void SetUnicodeFieldLookup(UnicodeFieldLookup lookup) { gFieldLookup = lookup; }

std::string UnicodeGeneralCategory(int32_t codePoint) {
  // Checked first, so the cast to unsigned below never sees a negative number.
  if (codePoint < 0 || codePoint > 0x10FFFF) return "Cn";
  if (gFieldLookup) {
    // A null or empty field counts as no answer and leaves the choice to ICU.
    if (const char* field = gFieldLookup(static_cast<uint32_t>(codePoint), 1, false); field && *field) return field;
  }
  return IcuCategory(codePoint);
}

}  // namespace kip
