// Fuzzes the AFM reader on text in memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kip/engine/font/fontinfo.h"
#include "kip/engine/postscript/metrics_companions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  eng::FONTINFO info;
  eng::ReadAfmText(&info, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
