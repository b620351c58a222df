// Fuzzes the reader of the sibling editor's older binary font file: the
// input is the file.  A font that reads is written as the newer file, which
// must read again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kip/engine/files/bvt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<eng::FONT> font;
  if (eng::ReadBvaFile(data, size, "fuzz.bva", &font) == 0) return 0;
  std::vector<uint8_t> written;
  if (eng::ComposeBvtFile(font.get(), nullptr, &written) == 0) return 0;
  std::unique_ptr<eng::FONT> again;
  std::unique_ptr<eng::FONT> second;
  if (eng::ReadBvtFile(written.data(), written.size(), "fuzz.bvt", &again, &second, 0) == 0) __builtin_trap();
  return 0;
}
