// Glyph names and Unicode values: the Unicode encoding's names first, then
// the algorithmic names "uniXXXX" and "uXXXXX".
#include <unicode/utf16.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kip/model/encoding.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/filter.h"

namespace kip {

namespace {
constexpr int32_t kLastCodePoint = 0x10FFFF;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of the hexadecimal digits of an algorithmic name: -1 for any
// other character, more than eight digits (a run a 32-bit value cannot
// hold), a value above the last code point or a surrogate.  No digits at
// all answer 0.
int32_t AlgorithmicValue(const char* digits) {
  int32_t value = 0;
  int count = 0;
  for (const char* p = digits; *p; ++p) {
    const int d = HexDigit(*p);
    if (d < 0 || ++count > 8) return -1;
    value = value * 16 + d;
    if (value > kLastCodePoint) return -1;
  }
  return U_IS_SURROGATE(value) ? -1 : value;
}
}  // namespace

std::string UnicodeToGlyphName(int32_t unicode) {
  if (unicode < 0 || unicode > kLastCodePoint) return {};
  Obj name = EncodingGetName(EncodingUnicodeId(), unicode);
  if (!name || (name == EncodingNotdef() && unicode != 0)) {
    char text[16];
    std::snprintf(text, sizeof text, unicode > 0xFFFF ? "u%.5X" : "uni%.4X", static_cast<unsigned>(unicode));
    return text;
  }
  std::string text(MStrView(name));
  if (text.size() > 259) text.resize(259);
  return text;
}

int32_t GlyphNameToUnicode(Obj name) {
  if (!name) return -1;
  const int32_t code = EncodingGetCode(name, EncodingUnicodeId());
  if (code >= 0) return code;
  const std::string text(MStrView(name));
  if (text.starts_with("uni")) return AlgorithmicValue(text.c_str() + 3);
  if (text.starts_with("u")) return AlgorithmicValue(text.c_str() + 1);
  return -1;
}

int32_t GlyphNameTextToUnicode(const char* text) {
  if (!text) return -1;
  Obj name = InternMName(text);
  int32_t value = -1;
  try {
    value = GlyphNameToUnicode(name);
  } catch (...) {
    ObjectRelease(name);
    throw;
  }
  ObjectRelease(name);
  return value;
}

int32_t PlatformCodeToUnicode(uint8_t code) {
  Obj name = EncodingGetName(EncodingPlatformId(), code);
  if (!name) return 0xFFFF;
  return GlyphNameToUnicode(name);
}

void StreamWriteUnicodeText(Obj stream, const char* text) {
  for (const char* p = text; p && *p; ++p) {
    Send<sel::MStreamWriteShort_t>(stream, static_cast<int16_t>(PlatformCodeToUnicode(static_cast<uint8_t>(*p))));
  }
}

}  // namespace kip
