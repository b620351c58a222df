// Input: one byte of row width (1-64 bytes: both code forms), then a packed
// block.  The block is unpacked into room for 64 rows and its pixels are
// read in order and at random; bad blocks may only raise kFailShortInput.
// The same bytes, taken as rows, are packed and must unpack back exactly
// with every pixel read equal.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kip/model/packed_rows.h"
#include "kip/runtime/failure.h"

namespace {

using namespace kip;

void ReadBlock(const uint8_t* data, size_t size, size_t rowBytes) {
  std::vector<uint8_t> out(64 * rowBytes);
  try {
    FailFrame frame;
    const size_t n = BitmapUnpack(std::span<const uint8_t>(data, size), out, rowBytes);
    if (n > out.size() || n % rowBytes != 0) std::abort();
    PackedRowsReader reader(std::span<const uint8_t>(data, size), rowBytes);
    for (uint64_t i = 0; i < n * 8; ++i)
      if (reader.Pixel(i) != ((out[i >> 3] >> (7 - (i & 7))) & 1)) std::abort();
    if (reader.Pixel(n * 8 + 5) != 0) std::abort();
  } catch (const Failure& f) {
    if (f.code() != kFailShortInput) std::abort();
  }
}

void PackRows(const uint8_t* data, size_t size, size_t rowBytes) {
  const size_t whole = size / rowBytes * rowBytes;
  if (whole == 0) return;
  std::span<const uint8_t> rows(data, whole);
  std::vector<uint8_t> block(BitmapPackedCapacity(whole, rowBytes));
  const size_t length = BitmapPack(rows, block, rowBytes);
  if (length == 0 || length > block.size()) std::abort();
  block.resize(length);
  std::vector<uint8_t> back(whole);
  FailFrame frame;
  if (BitmapUnpack(block, back, rowBytes) != whole) std::abort();
  if (std::memcmp(back.data(), data, whole) != 0) std::abort();
  PackedRowsReader reader(block, rowBytes);
  for (uint64_t i = 0; i < whole * 8; i += 7)
    if (reader.Pixel(i) != ((data[i >> 3] >> (7 - (i & 7))) & 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t rowBytes = 1 + data[0] % 64;
  ReadBlock(data + 1, size - 1, rowBytes);
  PackRows(data + 1, size - 1, rowBytes);
  return 0;
}
