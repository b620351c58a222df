// Private: the code pages behind the text-encoding indexes, and strict
// UTF-8 / UTF-16 / UTF-32 coding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kip/platform/utf8.h"

namespace kip::text {

// Decodes one UTF-8 sequence at text[i]; answers its length (1-4) and the
// code point, or 0 for an invalid or cut sequence.
int DecodeUtf8At(std::string_view text, size_t i, char32_t& cp);
void AppendUtf16(std::u16string& out, char32_t cp);

bool Utf8ToUtf32(std::string_view text, std::u32string& out);
bool Utf16ToUtf32(std::u16string_view text, std::u32string& out);
std::string Utf32ToUtf8(std::u32string_view text);
std::u16string Utf32ToUtf16(std::u32string_view text);

// Code page 1252 as Windows converts it: all 256 bytes are defined (the five
// bytes the code page leaves open stand for the C1 controls of the same
// value).
char32_t Cp1252ToUnicode(uint8_t byte);

// Text of an encoding index (0-11) into code points and back.  False for an
// index outside the table, bytes that are not text of the encoding, or a
// character the encoding cannot hold.
bool DecodeCodePage(int index, std::string_view bytes, std::u32string& out);
bool EncodeCodePage(int index, std::u32string_view text, std::string& out);

}  // namespace kip::text
