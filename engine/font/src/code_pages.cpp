// The built-in standard code pages.
#include "kip/engine/font/code_pages.h"

namespace eng {

namespace {

STDCODEPAGE MakeWindows1252() {
  // 0x80 .. 0x9F of Windows 1252; the positions it leaves undefined, and
  // 0x8E and 0x9E, map to themselves.
  static constexpr int32_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178};
  STDCODEPAGE page;
  page.os2Bit = 0;
  for (int c = 0; c < 256; ++c) page.unicode[c] = c;
  for (int c = 0; c < 32; ++c) page.unicode[0x80 + c] = kHigh[c];
  return page;
}

}  // namespace

const STDCODEPAGE* GetStandardCodePage(int index) {
  static const STDCODEPAGE kWindows1252 = MakeWindows1252();
  return index == 0 ? &kWindows1252 : nullptr;
}

}  // namespace eng
