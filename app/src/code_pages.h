// Private: the code pages behind the text-encoding indexes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kip/runtime/utf.h"

namespace kip::text {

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
