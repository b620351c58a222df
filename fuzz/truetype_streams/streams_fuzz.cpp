// Fuzzes the engine's streams: the input is a sequence of writes, reads and
// seeks (three bytes each) applied to a buffered file stream, a memory
// stream and a plain byte vector, which must agree throughout; the file's
// and the block's bytes must equal the model's at the end.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "../../engine/truetype/tests/support/stream_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("kip_streams_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  const std::string problem = eng::testing::RunStreamOps(data, size, fd);
  ::close(fd);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
