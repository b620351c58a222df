// Fuzzes the reader of the autohinter's hinted outline text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kip/engine/generation/kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<eng::KitHintStem> stems;
  eng::ReadBezHints(std::string_view(reinterpret_cast<const char*>(data), size), &stems);
  return 0;
}
