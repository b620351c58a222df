// Unicode values of a font's glyphs and the general categories the sample
// text consults.
//
// GlyphUnicode answers the Unicode value of a character number: the
// character's own "Unicode" tag first, else the value the font's encoding
// names through the Unicode encoding (the font's encoding is registered
// under kFontEncodingId for the look-up); -1 without a font or when
// nothing maps.  FontCharNumOrNone and FontHasUnicodeGlyph go the other
// way through the font's Unicode index.
//
// UnicodeGeneralCategory answers the two-letter general category of a code
// point ("Lu", "Mn", "Cn" ...).  The Unicode character store of the
// encodings library installs its field look-up with
// SetUnicodeFieldLookup (field 1 is the category; `exact` false answers a
// code point inside a named range with the range's first line); until one
// is installed, or when it has no line for the code point, ICU's own
// property data answers.  Code points above 0x10FFFF are "Cn".
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

int32_t GlyphUnicode(Obj font, int32_t glyphNumber);
int32_t FontCharNumOrNone(Obj font, int32_t unicode);
bool FontHasUnicodeGlyph(Obj font, int32_t unicode);

// (code point, field 0..13, exact) → the field's text, or null.
using UnicodeFieldLookup = const char* (*)(uint32_t codePoint, int field, bool exact);
void SetUnicodeFieldLookup(UnicodeFieldLookup lookup);
std::string UnicodeGeneralCategory(int32_t codePoint);

}  // namespace kip
