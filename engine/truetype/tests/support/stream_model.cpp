/*
 * Treats a byte string as a program of writes, reads and seeks and runs each step on a file
 * stream, a memory stream and a plain vector with its own position. The vector supplies the
 * expected count, bytes and position, and both streams are compared with it after every step. The
 * file stream is closed before the descriptor is read directly, so buffered data has been handed
 * over; the descriptor itself must still be open then.
 */
#include "stream_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kip/engine/truetype/streams.h"

namespace eng::testing {

std::string RunStreamOps(const uint8_t* ops, size_t size, int fd) {
  TTF_FILE_BUFFERED file(fd, O_RDWR);
  TTF_FILE_RAM ram;
  std::vector<uint8_t> model;
  int64_t pos = 0;
  std::vector<uint8_t> bytes, a, b;
  auto fail = [&](size_t op, const char* what) {
    return "op " + std::to_string(op) + " (kind " + std::to_string(ops[op * 3] % 5) + "): " + what;
  };
  // One or two bytes left over at the end are ignored.
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const size_t op = i / 3;
    const uint8_t kind = ops[i] % 5;
    const bool big = (ops[i] & 0x80) != 0;
    const uint32_t amount = (uint32_t{ops[i + 1]} << 8) | ops[i + 2];
    switch (kind) {
      case 0: {  // write
        // Big transfers run from 65472 to 69567 bytes, on both sides of 64 KiB; small ones from 0
        // to 599.
        const int64_t n = big ? 65536 - 64 + amount % 4096 : amount % 600;
        bytes.resize(static_cast<size_t>(n));
        for (int64_t k = 0; k < n; ++k) bytes[k] = static_cast<uint8_t>(op * 31 + k);
        const int64_t w1 = file.Write(bytes.data(), n);
        const int64_t w2 = ram.Write(bytes.data(), n);
        if (w1 != n || w2 != n) return fail(op, "write count");
        // An overwrite in the middle keeps the length; only a write past the end grows the model.
        if (pos + n > static_cast<int64_t>(model.size())) model.resize(static_cast<size_t>(pos + n));
        std::copy(bytes.begin(), bytes.end(), model.begin() + pos);
        pos += n;
        break;
      }
      case 1: {  // read
        const int64_t n = big ? 65536 - 64 + amount % 4096 : amount % 600;
        // The fills differ, so a byte neither stream delivered cannot match the model in both
        // buffers.
        a.assign(static_cast<size_t>(n), 0xAA);
        b.assign(static_cast<size_t>(n), 0xBB);
        const int64_t r1 = file.Read(a.data(), n);
        const int64_t r2 = ram.Read(b.data(), n);
        // With 100 bytes in the model and pos 90, a read of 30 must return 10.
        const int64_t expect = std::clamp<int64_t>(static_cast<int64_t>(model.size()) - pos, 0, n);
        if (r1 != expect || r2 != expect) return fail(op, "read count");
        if (!std::equal(a.begin(), a.begin() + expect, model.begin() + pos) ||
            !std::equal(b.begin(), b.begin() + expect, model.begin() + pos))
          return fail(op, "read bytes");
        pos += expect;
        break;
      }
      default: {  // seek from the start, the position or the end
        const int origin = kind - 2;
        // The amount is signed here: 0xFFF6 is -10, or -80 when big.
        const int64_t offset = static_cast<int16_t>(amount) * (big ? 8 : 1);
        const int64_t base = origin == 0 ? 0 : origin == 1 ? pos : static_cast<int64_t>(model.size());
        // Seeks stop at either end, so pos never passes the model's size and writes leave no gap.
        pos = std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(model.size()));
        if (file.Seek(offset, origin) != pos || ram.Seek(offset, origin) != pos) return fail(op, "seek");
        break;
      }
    }
    const int64_t length = static_cast<int64_t>(model.size());
    if (file.Tell() != pos || ram.Tell() != pos) return fail(op, "position");
    if (file.Size() != length || ram.Size() != length) return fail(op, "size");
  }
  if (file.Close() != 0) return "close failed";
  // The spare byte exposes a file that is longer than the model.
  std::vector<uint8_t> onDisk(model.size() + 1);
  const ssize_t got = ::pread(fd, onDisk.data(), onDisk.size(), 0);
  if (got != static_cast<ssize_t>(model.size()) || !std::equal(model.begin(), model.end(), onDisk.begin()))
    return "file bytes differ";
  if (!model.empty() && std::memcmp(ram.Data(), model.data(), model.size()) != 0) return "memory bytes differ";
  return "";
}

}  // namespace eng::testing
