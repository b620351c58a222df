// Fuzzes the classification and the Type 3 sniffer: the first line of the
// input is a file name, the rest the file's bytes.  Every answer must be a
// kind of the table or -1.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kip/engine/files/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const void* nl = std::memchr(data, '\n', size);
  const size_t split = nl != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) : 0;
  const std::string name(reinterpret_cast<const char*>(data), split);
  const uint8_t* body = data + (nl != nullptr ? split + 1 : 0);
  const size_t length = size - (nl != nullptr ? split + 1 : 0);
  const int32_t kind = eng::ClassifyFontName(name.c_str(), body, length);
  if (kind < -1 || kind > 20 || kind == 0) __builtin_trap();
  (void)eng::SniffPostScriptBytes(body, length);
  (void)eng::FontKindName(kind);
  return 0;
}
