// Strict UTF-8, UTF-16 and UTF-32 coding: the one codec of the program, over
// ICU's coding macros.  Decoding refuses ill-formed input (overlong forms,
// surrogate code points in UTF-8, unpaired surrogates in UTF-16, values above
// 0x10FFFF, cut sequences); encoders take valid scalar values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kip::text {

// Decodes one UTF-8 sequence at text[i]; answers its length (1-4) and the
// code point, or 0 for an invalid or cut sequence (or i at the end).
int DecodeUtf8At(std::string_view text, size_t i, char32_t& cp);
// Appends a scalar value as UTF-8 (1 to 4 bytes) or UTF-16 (1 or 2 units).
void AppendUtf8(std::string& out, char32_t cp);
void AppendUtf16(std::u16string& out, char32_t cp);

// Whole texts; false (and `out` unspecified) for ill-formed input.
bool Utf8ToUtf32(std::string_view text, std::u32string& out);
bool Utf16ToUtf32(std::u16string_view text, std::u32string& out);
std::string Utf32ToUtf8(std::u32string_view text);
std::u16string Utf32ToUtf16(std::u32string_view text);

}  // namespace kip::text
