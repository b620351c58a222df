// Standard single-byte code pages: the Unicode value of each of the 256
// codes.  Only standard code page 0 (Windows 1252, OS/2 code-page bit 0) is
// built in so far; the other standard code pages, the registry and the
// coverage test come with the code-page work.
#pragma once

#include <cstdint>

namespace eng {

struct STDCODEPAGE {
  int32_t os2Bit = 0xFFFF;   // bit of the OS/2 code-page range, 0xFFFF none
  int32_t unicode[256] = {}; // -1 undefined, 0xFFFF no character
};

// Standard code page `index`; null for an index without a table.  Code
// page 0 is Windows 1252 with 0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D and 0x9E
// mapping to themselves.
const STDCODEPAGE* GetStandardCodePage(int index);

}  // namespace eng
