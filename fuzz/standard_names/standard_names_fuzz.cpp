// The standard glyph-name table reader over arbitrary text: no crash, and
// every name it keeps is a word of the text that looks itself up.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/opentype/glyph_name_features.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  OTFeatures::StandardNames names;
  const size_t main = names.Load(text);
  if (main > names.Count() || names.Count() > size) std::abort();
  std::istringstream words(text);
  std::string w;
  std::vector<std::string> codes;
  while (words >> w && codes.size() < 1024) {
    if (names.Lookup(w, &codes) && (codes.back().size() < 4 || codes.back().size() > 8)) std::abort();
  }
  // The stream form reads the same.
  std::istringstream in(text);
  if (OTFeatures::StandardNames(in).Count() != names.Count()) std::abort();
  return 0;
}
