// Decodes arbitrary bytes as the source layout record of an editor font: a
// record that reads must encode back to a record that reads the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kip/formats/source_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kip::SourceLayout layout;
  if (!kip::DecodeSourceLayout(data, size, &layout)) return 0;
  const std::vector<uint8_t> again = kip::EncodeSourceLayout(layout);
  kip::SourceLayout back;
  if (!kip::DecodeSourceLayout(again.data(), again.size(), &back)) std::abort();
  if (back.gsub != layout.gsub || back.gpos != layout.gpos || back.gdef != layout.gdef ||
      back.glyphNames != layout.glyphNames)
    std::abort();
  return 0;
}
