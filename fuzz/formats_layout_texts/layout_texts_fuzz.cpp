// Decodes arbitrary bytes as the layout record of an editor font: a record
// that reads must encode back to the same bytes (tags padded to four).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kip/formats/kept_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kip::LayoutTexts texts;
  if (!kip::DecodeLayoutTexts(data, size, &texts)) return 0;
  const std::vector<uint8_t> again = kip::EncodeLayoutTexts(texts);
  kip::LayoutTexts back;
  if (!kip::DecodeLayoutTexts(again.data(), again.size(), &back)) std::abort();
  if (back.prolog != texts.prolog || back.classes != texts.classes || back.features != texts.features) std::abort();
  return 0;
}
