// UTF-8 encoding of one code point, shared by the text formatter and the
// code-page conversions.
#pragma once

#include <string>

namespace kip::text {

// Appends the code point as UTF-8 (1 to 4 bytes).  The caller passes a valid
// scalar value.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace kip::text
