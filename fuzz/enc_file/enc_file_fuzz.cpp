// Parses arbitrary bytes as an encoding file: no crash, sound results.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kip/encodings/encodings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const kip::EncodingFileData d = kip::ParseEncodingFile(std::string(reinterpret_cast<const char*>(data), size));
  if (d.glyphs.size() < 256) std::abort();
  for (const std::string& g : d.glyphs) {
    if (g.size() > 259) std::abort();
  }
  return 0;
}
