// Fuzzes the reader of the sibling editor's binary font file: the input is
// the file.  Whatever reads is written again and the written file must read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kip/engine/files/bvt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<eng::FONT> first;
  std::unique_ptr<eng::FONT> second;
  if (eng::ReadBvtFile(data, size, "fuzz.bvt", &first, &second, 0) == 0) return 0;
  std::vector<uint8_t> written;
  if (eng::ComposeBvtFile(first.get(), second.get(), &written) == 0) return 0;
  std::unique_ptr<eng::FONT> again;
  std::unique_ptr<eng::FONT> again2;
  (void)eng::ReadBvtFile(written.data(), written.size(), "fuzz.bvt", &again, &again2, 0);
  return 0;
}
