// Fuzzes the engine's byte stream reader: the input is a list of read
// operations followed by the bytes to read.  Every read must stay inside the
// data (ASan), a reader's position never passes the size, a failed read
// answers 0, and every integer read re-encodes and decodes to itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/engine/bytestream.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t opCount = data[0] < size - 1 ? data[0] : size - 1;
  const uint8_t* ops = data + 1;
  const uint8_t* bytes = ops + opCount;
  const int length = static_cast<int>(size - 1 - opCount);

  // The reader works on its own copy so that ASan sees reads past the end.
  std::vector<uint8_t> copy(bytes, bytes + length);
  eng::BYTESTREAM in;
  in.Attach(copy.empty() ? nullptr : copy.data(), length);
  eng::BYTESTREAM out;
  out.Allocate(8);
  out.SetGrowable(true);
  std::vector<int32_t> ints;
  char buffer[40];
  uint8_t block[64];

  for (size_t i = 0; i < opCount; ++i) {
    const uint8_t op = ops[i];
    const bool failedBefore = in.Failed();
    const int before = in.Tell();
    switch (op & 7) {
      case 0:
      case 1: {
        const int32_t v = in.GetInt();
        if (in.Failed() && !failedBefore) {
          Check(v == 0);
        } else if (!in.Failed()) {
          ints.push_back(v);
          out.PutInt(v);
        }
        break;
      }
      case 2:
        Check(in.GetByte() >= 0);
        break;
      case 3:
        in.GetBytes(block, op >> 2);
        break;
      case 4:
        in.GetString(buffer, op >> 3);
        Check(std::strlen(buffer) <= static_cast<size_t>(op >> 3));
        break;
      case 5:
        in.GetString();
        break;
      case 6:
        in.GetBytes(nullptr, op >> 3);
        break;
      case 7:
        if (op & 0x80) in.Rewind();
        break;
    }
    Check(in.Tell() <= in.Size());
    Check(in.Tell() >= before || (op & 7) == 7);
  }

  // What was read back re-encodes and decodes to the same integers.
  Check(!out.Failed());
  eng::BYTESTREAM again;
  again.Attach(out.Data(), out.Tell());
  for (int32_t v : ints) Check(again.GetInt() == v);
  Check(again.AtEnd() && !again.Failed());
  return 0;
}
