// Feeds bytes to the hand-over reader, whole and in every prefix a socket
// could deliver first; an accepted message must encode back to its bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kip/app/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t used = 0;
  std::string error;
  if (auto paths = kip::DecodeHandOver(bytes, &used, &error)) {
    if (used > bytes.size()) __builtin_trap();
    if (kip::EncodeHandOver(*paths) != bytes.substr(0, used)) __builtin_trap();
  }
  for (size_t n = 0; n < size && n < 64; ++n) kip::DecodeHandOver(bytes.substr(0, n), &used, &error);
  return 0;
}
