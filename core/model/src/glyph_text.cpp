/*
 * Turns text with glyph escapes into glyph numbers. The tokenizer walks UTF-16 text, cuts it into
 * plain characters, names after a slash and hexadecimal codes after a backslash, asks a sink for
 * the glyph of each piece and hands the answer back to the same sink's Emit with the place it came
 * from. The two parse functions at the end convert UTF-8 input, build a name provider and a sink
 * on the stack and run the tokenizer. Look-ups in the font go through one process-wide hook table,
 * so the hooks have to be set before a provider is built or a text is parsed.
 */
#include "kip/model/glyph_text.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <utility>

#include "kip/model/model.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

// ---- font look-ups ----

namespace {
// Shared by the look-ups, the provider and the sinks. Each use tests its hook first, so an unset
// hook makes the look-up fail instead of calling through null.
GlyphFontHooks gGlyphFontHooks;
}

void SetGlyphFontHooks(const GlyphFontHooks& hooks) { gGlyphFontHooks = hooks; }

int32_t GlyphFontCharByUnicode(Obj font, uint32_t unicode) {
  return font && gGlyphFontHooks.charNumByUnicode ? gGlyphFontHooks.charNumByUnicode(font, unicode) : -1;
}

GlyphFontHooks ModelGlyphFontHooks() {
  GlyphFontHooks hooks;
  hooks.charCount = [](Obj font) -> int32_t { return font ? TagDictGetLong(font, tag::maxChars) : 0; };
  // On false the name is left as it was, so the caller has to clear it. An entry counts only as an
  // MString inside a PSArray.
  hooks.charName = [](Obj font, int32_t code, std::string& name) {
    Obj encoding = font ? TagDictGet(font, tag::Encoding) : nullptr;
    if (!encoding || !ObjectIsKindOf(encoding, kClass_PSArray) || code < 0) return false;
    Obj entry = PsOpGet(encoding, code);
    if (!entry || !ObjectIsKindOf(entry, kClass_MString)) return false;
    name = MStrView(entry);
    return true;
  };
  // The range test comes before the cast, so the value fits a signed 32-bit number.
  hooks.charNumByUnicode = [](Obj font, uint32_t unicode) -> int32_t {
    return unicode > 0x10FFFF ? -1 : FontGetCharNumByUnicode(font, static_cast<int32_t>(unicode));
  };
  return hooks;
}

FontNameProvider::FontNameProvider(Obj font) : font_(font) {
  // A negative count becomes 0, and NameAt then refuses every index. The count is read once, so
  // glyphs added to the font later are not seen by this provider.
  if (font && gGlyphFontHooks.charCount) count_ = std::max<int32_t>(0, gGlyphFontHooks.charCount(font));
}

// The result points into name_ and lasts until the next call or the provider's end. A bad index,
// an unset hook or a failed look-up gives an empty string, not null.
const char* FontNameProvider::NameAt(int32_t index) {
  name_.clear();
  if (index >= 0 && index < count_ && gGlyphFontHooks.charName && !gGlyphFontHooks.charName(font_, index, name_)) name_.clear();
  if (name_.size() > 255) name_.resize(255);
  return name_.c_str();
}

// ---- sinks ----

int32_t glyphID_interface::GlyphForName(std::u16string_view) { return -1; }
int32_t glyphID_interface::GlyphForCharacter(char32_t) { return -1; }
int32_t glyphID_interface::GlyphForUnicode(uint32_t) { return -1; }
void glyphID_interface::Emit(int32_t, size_t, size_t) {}

// A linear search through the provider, so the lowest index wins when two glyphs share a name. An
// empty name has to be refused up front: NameAt answers "" for an unnamed glyph, and the two would
// match.
int32_t glyphID_kip::GlyphForName(std::u16string_view name) {
  if (!provider || name.empty()) return -1;
  std::string ascii;
  for (char16_t c : name) {
    if (c > 0x7E) return -1;  // glyph names are ASCII: nothing else may match by truncation
    ascii += static_cast<char>(c);
  }
  const int32_t n = provider->Count();
  for (int32_t i = 0; i < n; ++i)
    if (ascii == provider->NameAt(i)) return i;
  return -1;
}

int32_t glyphID_kip::GlyphForUnicode(uint32_t value) {
  if (!font_ || !gGlyphFontHooks.charNumByUnicode || value > 0x10FFFF) return -1;
  return gGlyphFontHooks.charNumByUnicode(font_, value);
}

// Only -1 is dropped. The newline mark -2 is passed on, so a callback must be ready for a negative
// glyph.
void glyphID_kip::Emit(int32_t glyph, size_t position, size_t length) {
  if (glyph != -1 && callback_) callback_(glyph, position, length, userData_);
}

void glyphID_kip_source::Emit(int32_t glyph, size_t position, size_t length) {
  if (glyph != -1 && sourceCallback_) sourceCallback_(glyph, source_, position, length, userData_);
}

// ---- tokenizer ----

namespace {

// Limits the part of a token that is looked up; the whole token is still consumed.
constexpr size_t kMaxTokenLength = 127;

bool IsTokenEnd(char16_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\\' || c == '/'; }
// Unlike IsTokenEnd this leaves out the space, so the scan for what follows a token runs across
// spaces and ordinary characters.
bool IsFollowUpEnd(char16_t c) { return c == '\n' || c == '\r' || c == '\t' || c == '\\' || c == '/'; }

// The end of the token starting at `from` and the end of what it consumes.
std::pair<size_t, size_t> TokenAt(std::u16string_view text, size_t from) {
  size_t end = from;
  while (end < text.size() && !IsTokenEnd(text[end])) ++end;
  size_t consumed = end;
  // A blank that ends a token is swallowed as its separator, unless the next follow-up end is a
  // slash or backslash. In "/A B" the token ends at 2 and consumed is 3, so the space vanishes; in
  // "/A /B" consumed stays 2 and the space is emitted as a character.
  if (end < text.size() && text[end] <= 32) {
    size_t f = end;
    while (f < text.size() && !IsFollowUpEnd(text[f])) ++f;
    if (f == text.size() || (text[f] != '/' && text[f] != '\\')) consumed = end + 1;
  }
  return {end, consumed};
}

// The token read as "%x" reads it: optional blanks, sign and 0x, then hex
// digits up to the first other character.  Nothing for no digits or a value
// beyond the Unicode range.
std::optional<uint32_t> ReadHex(std::u16string_view token) {
  size_t i = 0;
  while (i < token.size() && (token[i] == ' ' || (token[i] >= 9 && token[i] <= 13))) ++i;
  bool negative = false;
  // The sign is kept only to refuse negative values: "-0" reads as 0, "-41" gives nothing.
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  // The test against 0x80 must come first, because isxdigit is defined only for unsigned char
  // values and EOF.
  auto isHex = [&](size_t k) { return k < token.size() && token[k] < 0x80 && std::isxdigit(token[k]); };
  // The prefix is skipped only when a digit follows it. "0x41" gives 0x41, while a bare "0x" reads
  // its 0 and stops at the x.
  if (i + 1 < token.size() && token[i] == '0' && (token[i + 1] == 'x' || token[i + 1] == 'X') && isHex(i + 2))
    i += 2;
  uint64_t value = 0;
  size_t digits = 0;
  for (; isHex(i); ++i) {
    const char c = static_cast<char>(token[i]);
    value = value * 16 + static_cast<uint64_t>(std::isdigit(c) ? c - '0' : (std::tolower(c) - 'a' + 10));
    // Testing after each digit keeps the value small, so a long run of digits cannot overflow it.
    if (value > 0x10FFFF) return std::nullopt;
    ++digits;
  }
  if (digits == 0 || (negative && value != 0)) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

void GlyphTextTokenize(std::u16string_view text, glyphID_interface* sink, NameProvider* provider,
                       bool allowNewline) {
  if (!sink || text.empty()) return;
  // The sink still holds this pointer after the call, so the provider must outlive any later name
  // look-up through the sink.
  sink->provider = provider;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    const bool hasNext = i + 1 < text.size();
    if (c == '\\') {
      if (hasNext && text[i + 1] == '\\') {
        sink->Emit(sink->GlyphForCharacter('\\'), i, 2);
        i += 2;
      } else if (hasNext && text[i + 1] == 'n' && allowNewline) {
        // -2 stands for a line break. With allowNewline off the same two characters go to the
        // hexadecimal branch, where "n" is no digit, and the token is consumed without a glyph.
        sink->Emit(-2, i, 2);
        i += 2;
      } else {
        size_t from = i + 1;
        if (from < text.size() && text[from] == 'u') ++from;
        const auto [end, consumed] = TokenAt(text, from);
        const std::u16string_view token = text.substr(from, std::min(end - from, kMaxTokenLength));
        if (auto value = ReadHex(token)) sink->Emit(sink->GlyphForUnicode(*value), i, consumed - i);
        i = std::max(consumed, i + 1);
      }
    } else if (c == '/') {
      if (hasNext && text[i + 1] == '/') {
        sink->Emit(sink->GlyphForCharacter('/'), i, 1);
        i += 2;
      } else {
        const auto [end, consumed] = TokenAt(text, i + 1);
        const std::u16string_view name = text.substr(i + 1, std::min(end - i - 1, kMaxTokenLength));
        sink->Emit(sink->GlyphForName(name), i, consumed - i);
        i = consumed;
      }
    } else if (c >= 0xD800 && c <= 0xDBFF && hasNext && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      const char32_t cp = 0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      sink->Emit(sink->GlyphForCharacter(cp), i, 2);
      i += 2;
    } else {
      sink->Emit(sink->GlyphForCharacter(c), i, 1);
      ++i;
    }
  }
}

namespace {

// Invalid sequences (lone surrogates among them) become U+FFFD.
std::u16string ToUtf16(std::string_view text) {
  // The ICU macro below indexes with 32-bit integers, so a longer text is treated as empty.
  if (text.size() > static_cast<size_t>(INT32_MAX / 2)) return {};
  std::u16string wide;
  // Enough for any input: a UTF-8 sequence never has fewer bytes than the UTF-16 units it becomes.
  wide.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 cp = 0;
    U8_NEXT_OR_FFFD(bytes, i, length, cp);
    if (cp > 0xFFFF) {
      wide.push_back(static_cast<char16_t>(U16_LEAD(cp)));
      wide.push_back(static_cast<char16_t>(U16_TRAIL(cp)));
    } else {
      wide.push_back(static_cast<char16_t>(cp));
    }
  }
  return wide;
}

}  // namespace

// The positions and lengths given to the callback count UTF-16 units of the converted text, not
// bytes of the argument. The callback runs before this function returns.
void ParseGlyphText(std::string_view text, GlyphTextCallback callback, Obj font, void* userData) {
  const std::u16string wide = ToUtf16(text);
  FontNameProvider provider(font);
  glyphID_kip sink(callback, font, userData);
  GlyphTextTokenize(wide, &sink, &provider, false);
}

void ParseGlyphTextWithSource(std::string_view text, glyphID_kip_source::SourceCallback callback, Obj font,
                              void* userData) {
  // Lives only for this call, so a callback must copy whatever source text it wants to keep.
  const std::u16string wide = ToUtf16(text);
  FontNameProvider provider(font);
  glyphID_kip_source sink(callback, wide, font, userData);
  GlyphTextTokenize(wide, &sink, &provider, false);
}

}  // namespace kip
