// Reads the 'sfnt' resources of arbitrary bytes: a damaged file is a
// failure (11501), never a crash; every member found lies in the bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kip/formats/mac_resource.h"
#include "kip/runtime/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  FailFrame frame;
  std::vector<MacResourceMember> members;
  const CaughtFailure f = CatchFailure([&] { members = ReadMacSfntResources(data, size); });
  if (f.failed && f.code != 11501) std::abort();
  for (const MacResourceMember& m : members)
    if (m.offset > size || m.length > size - m.offset) std::abort();
  return 0;
}
