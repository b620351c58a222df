/*
 * Converts text between UTF-8, UTF-16 and UTF-32 on top of the ICU macros, with UTF-32 as the
 * middle form. The two decoding loops stop with false at the first ill-formed sequence, while the
 * two encoding loops append code point by code point and pass over what the macros reject. No
 * state is kept between calls.
 */
#include "kip/runtime/utf.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kip::text {

// Returns the bytes used, or 0 both at the end of the text and for an ill-formed sequence; cp is
// then left unchanged. The bytes C3 A9 give U+00E9 and 2.
int DecodeUtf8At(std::string_view text, size_t i, char32_t& cp) {
  if (i >= text.size()) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int64_t length = static_cast<int64_t>(text.size());
  int64_t at = static_cast<int64_t>(i);
  UChar32 c = 0;
  U8_NEXT(s, at, length, c);
  if (c < 0) return 0;
  cp = static_cast<char32_t>(c);
  return static_cast<int>(at - static_cast<int64_t>(i));
}

void AppendUtf8(std::string& out, char32_t cp) {
  uint8_t bytes[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(bytes, n, U8_MAX_LENGTH, static_cast<UChar32>(cp), error);
  if (!error) out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  UChar units[U16_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  // Only values above U+10FFFF set the error here; a lone surrogate is appended as one unit,
  // whereas U8_APPEND refuses it.
  U16_APPEND(units, n, U16_MAX_LENGTH, static_cast<UChar32>(cp), error);
  if (!error) out.append(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(n));
}

bool Utf8ToUtf32(std::string_view text, std::u32string& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const int len = DecodeUtf8At(text, i, cp);
    // What was decoded before the bad sequence stays in out.
    if (len == 0) return false;
    out += cp;
    i += static_cast<size_t>(len);
  }
  return true;
}

bool Utf16ToUtf32(std::u16string_view text, std::u32string& out) {
  out.clear();
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const UChar*>(text.data());
  const int64_t length = static_cast<int64_t>(text.size());
  for (int64_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(s, i, length, c);
    if (U_IS_SURROGATE(c)) return false;  // unpaired
    out += static_cast<char32_t>(c);
  }
  return true;
}

std::string Utf32ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) AppendUtf8(out, cp);
  return out;
}

std::u16string Utf32ToUtf16(std::u32string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t cp : text) AppendUtf16(out, cp);
  return out;
}

}  // namespace kip::text
