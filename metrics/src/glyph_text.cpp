// Glyph tokens of the sample text.
#include "kip/metrics/glyph_text.h"

#include "kip/metrics/glyph_unicode.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// Writes glyphs as text tokens and joins the tokens into one string. GlyphTextToken looks up the
// glyph's Unicode value and writes either the character itself or a slash and the name from the
// font's encoding, as WrittenByName decides. JoinGlyphTokens passes the tokens through
// AppendGlyphToken, which separates a name from a following plain character.
void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A glyph without a Unicode value arrives as -1 and so goes by name, as do controls and spaces
// other than 0x20.
bool WrittenByName(int32_t u) {
  if (u < 0 || u > 0x10FFFF) return true;
  if (u >= 0xD800 && u <= 0xDFFF) return true;
  if (u < 256 && u != 0x20) {
    const bool space = u == 0x09 || u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0xA0;
    const bool control = u < 0x20 || (u >= 0x7F && u < 0xA0);
    if (space || control) return true;
  }
  const std::string cat = UnicodeGeneralCategory(u);
  return cat == "Co" || cat == "Cs" || cat == "Cn" || cat == "Cf" || cat == "So" || cat == "Mn";
}

}  // namespace

bool GlyphTextToken(int32_t charNum, Obj font, std::string* out) {
  out->clear();
  if (!font || charNum < 0 || charNum > kMaxCharNumber) return false;
  int32_t u = -1;
  if (Obj ch = FontGetChar(font, charNum, nullptr, 0); ch && TagDictKnown(ch, tag::Unicode)) {
    u = TagDictGetLong(ch, tag::Unicode);
  }
  if (!WrittenByName(u)) {
    if (u == 0x2044) {
      *out = "\\u2044";
    } else if (u == '/' || u == '\\') {
      // Both characters begin an escape, so they are doubled. IsNameToken tells "//" from a name
      // by its second character.
      out->assign(2, static_cast<char>(u));
    } else {
      AppendUtf8(out, static_cast<uint32_t>(u));
    }
    return true;
  }
  Obj name = EncodingObjGetName(TagDictGet(font, tag::Encoding), charNum);
  const char* text = name ? MStrText(name) : nullptr;
  // Without a name there is no way to write the glyph; out stays empty.
  if (!text || !*text) return false;
  *out = "/";
  *out += text;
  return true;
}

bool IsNameToken(const std::string& token) { return token.size() >= 2 && token[0] == '/' && token[1] != '/'; }

void AppendGlyphToken(std::string* text, const std::string& previous, const std::string& token) {
  if (token.empty()) return;
  // "/a" and "b" become "/a b", since "/ab" would read as another name; "/a" and "/b" need no
  // space.
  if (IsNameToken(previous) && token[0] != '/' && token[0] != '\\') text->push_back(' ');
  *text += token;
}

std::string JoinGlyphTokens(const std::vector<std::string>& tokens) {
  std::string text, previous;
  for (const std::string& t : tokens) {
    // Empty tokens leave previous alone, so the space rule still sees the last token written.
    if (t.empty()) continue;
    AppendGlyphToken(&text, previous, t);
    previous = t;
  }
  return text;
}

}  // namespace kip
