// FONT::MakeGlyphName: the default name a reader gives a glyph that has
// none of its own.
#include <cstring>
#include <string>

#include "kip/engine/font/font.h"

namespace eng {

std::string FONT::MakeGlyphName(int index) {
  static const char* const kFirst[] = {".notdef", "NULL", "CR"};
  int found = -1;
  if (index >= 0 && index < 3 && !FindGlyphByName(kFirst[index], &found, 0)) return kFirst[index];
  // The font's pattern holds "%u" where the index goes; a pattern without
  // it falls back to "_%u".
  std::string format(defaultNameFormat, strnlen(defaultNameFormat, sizeof defaultNameFormat));
  size_t at = format.find("%u");
  if (at == std::string::npos) {
    format = "_%u";
    at = 1;
  }
  return format.substr(0, at) + std::to_string(static_cast<unsigned>(index)) + format.substr(at + 2);
}

}  // namespace eng
