// Fuzzes the LWFN stream: two bytes of operations (a seek target in
// sixteenths of the stream, a read length), then a MacBinary file.  The
// stream is bad or delivers exactly its size; seeks and reads stay inside
// it and agree with one whole read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/engine/truetype/mac_file.h"

namespace {
void Check(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int where = data[0] & 0x0F, step = std::max(1, int(data[1]));
  std::vector<uint8_t> bytes(data + 2, data + size);
  eng::TTF_FILE_RAM in(bytes.empty() ? nullptr : bytes.data(), static_cast<int64_t>(bytes.size()));
  eng::TTF_FILE_LWFN_PC stream(&in);
  if (!stream.Good()) {
    uint8_t b[4];
    Check(stream.Read(b, 4) == 0 && stream.Size() == 0);
    return 0;
  }
  const int64_t total = stream.Size();
  Check(total >= 16);
  std::vector<uint8_t> whole(static_cast<size_t>(total));
  Check(stream.Read(whole.data(), total) == total);
  const int64_t start = total * where / 16;
  Check(stream.Seek(start, eng::kSeekSet) == start);
  std::vector<uint8_t> piece(static_cast<size_t>(step));
  for (int64_t at = start; at < total;) {
    const int64_t n = stream.Read(piece.data(), step);
    Check(n == std::min<int64_t>(step, total - at));
    Check(std::memcmp(piece.data(), whole.data() + at, size_t(n)) == 0);
    at += n;
    Check(stream.Tell() == at);
  }
  Check(stream.Seek(-3, eng::kSeekEnd) == total - 3);
  Check(stream.Seek(-1000000, eng::kSeekCur) == 0);
  Check(stream.Write(piece.data(), 1) == -1);
  return 0;
}
