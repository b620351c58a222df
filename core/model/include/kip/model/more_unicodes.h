// A character's code points beside its Unicode: a glyph the font maps from
// several codes (space at U+0020 and U+00A0) stays one character, its first
// code under tag Unicode and the others under tag MoreUnicodes, an MString
// of hexadecimal codes separated by spaces ("00A0 2010").
#pragma once

#include <cstdint>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

// The most codes one character keeps beside its Unicode (a hostile map may
// give one glyph thousands: the rest are dropped).
constexpr int32_t kMaxMoreUnicodes = 64;

// The codes under MoreUnicodes in their order, each once; malformed words
// and codes beyond U+10FFFF are skipped.
std::vector<int32_t> CharMoreUnicodes(Obj character);
// Stores the codes (invalid ones skipped); an empty list removes the tag.
void SetCharMoreUnicodes(Obj character, const std::vector<int32_t>& codes);
// Every code point of a character: its Unicode first, then the others,
// each once.
std::vector<int32_t> CharAllUnicodes(Obj character);

}  // namespace kip
