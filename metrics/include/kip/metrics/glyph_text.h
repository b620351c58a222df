// Writing glyphs as sample text: the token of one glyph and the joining of
// tokens into a line that reads back as the same glyphs.
//
// A glyph's token is its character in UTF-8 when the character's Unicode
// value says something visible: "/" and "\" are doubled ("//", "\\").  The
// glyph name ("/name", from the font's encoding) is written instead when
// the glyph has no Unicode value, when the value is a white-space or
// control character below 256 other than the blank, or when its general
// category is Co, Cs, Cn, Cf, So or Mn.  U+2044 (fraction slash) is written
// as "\u2044": a plain "//" would read back as the solidus' glyph.  Without
// a name the token is empty and GlyphTextToken answers false.
//
// JoinGlyphTokens puts one blank after a name token unless the next token
// starts with "/" or "\" (a name ends at a blank, which the reader eats, so
// "/Aacute" then "b" reads back as two glyphs and older texts read as
// before); empty tokens are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

bool GlyphTextToken(int32_t charNum, Obj font, std::string* out);
// True for a "/name" token (not the doubled solidus).
bool IsNameToken(const std::string& token);
std::string JoinGlyphTokens(const std::vector<std::string>& tokens);
// Appends `token` to `text` by the same rule, `previous` being the token
// the text ends with.
void AppendGlyphToken(std::string* text, const std::string& previous, const std::string& token);

}  // namespace kip
