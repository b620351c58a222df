// Reads arbitrary bytes as a PFM file into a record with an encoding: no
// crash, and every kerning pair names an entry of the record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kip/engine/postscript/pfm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  eng::TTF_FILE_RAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  eng::FONTINFO info;
  info.encoding = std::make_unique<eng::ENCODING>();
  info.encoding->SetName(65, "A");
  eng::ReadPFM(&info, &stream);
  for (const auto& entry : info.glyphMetrics) {
    for (int k = 0; k < entry->kernPairs.Count(); ++k) {
      const int32_t right = entry->kernPairs.pairs.Data()[k].right;
      if (right < 0 || right >= static_cast<int32_t>(info.glyphMetrics.size())) __builtin_trap();
    }
  }
  return 0;
}
