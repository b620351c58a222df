// Unicode character names ("LATIN CAPITAL LETTER A") for the editor's
// readouts and glyph search.  The names come from a provider that a higher
// layer installs (the encodings library's Unicode data store, once the
// program has loaded "UnicodeData.txt"); until then there are none.
#pragma once

#include <cstdint>
#include <string>

namespace kip {

// The name of a value, or "" (no provider, no name, or a value outside
// 0..0x10FFFF).  Never longer than kUnicodeNameMax bytes.
constexpr size_t kUnicodeNameMax = 259;
using UnicodeNameProvider = std::string (*)(int32_t value);
void SetUnicodeNameProvider(UnicodeNameProvider provider);
std::string UnicodeCharName(int32_t value);

}  // namespace kip
