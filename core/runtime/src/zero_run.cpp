// Zero-suppressing block packing: one pass in byte order, no look-ahead.
#include "kip/runtime/zero_run.h"

#include <bit>
#include <cstring>

namespace kip {

int32_t ZeroRunPack(uint8_t* bitmap, const uint8_t* input, uint8_t* literals, int32_t count) {
  int32_t m = 0;
  int32_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: the high bit of each byte of `set` tells
    // whether that byte is non-zero, and one multiply gathers the eight
    // bits into the bitmap byte (the first byte in its top bit).
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    for (const int32_t whole = count & ~7; i < whole; i += 8) {
      uint64_t word;
      std::memcpy(&word, input + i, 8);
      const uint64_t set = (((word & kLow7) + kLow7) | word) & kHigh;
      const auto bits = static_cast<unsigned>(((set >> 7) * 0x8040201008040201ull) >> 56);
      bitmap[i >> 3] = static_cast<uint8_t>(bits);
      if (bits == 0xFF) {
        std::memcpy(literals + m, input + i, 8);
        m += 8;
      } else if (bits != 0) {
        // Every byte is stored and the count moves on past the non-zero
        // ones only: no branch per byte.  The stores stay inside the
        // literals' room, as m never passes i.
        for (int b = 0; b < 8; ++b) {
          literals[m] = input[i + b];
          m += static_cast<int32_t>((bits >> (7 - b)) & 1u);
        }
      }
    }
  }
  for (; i < count; ++i) {
    const auto mask = static_cast<uint8_t>(0x80u >> (i & 7));
    uint8_t& bits = bitmap[i >> 3];
    if (input[i] != 0) {
      bits = static_cast<uint8_t>(bits | mask);
      literals[m++] = input[i];
    } else {
      bits = static_cast<uint8_t>(bits & ~mask);
    }
  }
  return m;
}

void ZeroRunUnpack(const uint8_t* bitmap, const uint8_t* literals, uint8_t* output, int32_t count) {
  // Eight bytes per bitmap byte: a byte of no bits is eight zeros, one of
  // all bits eight literals in a row.
  int32_t i = 0;
  for (const int32_t whole = count & ~7; i < whole; i += 8) {
    const uint8_t bits = bitmap[i >> 3];
    if (bits == 0) {
      std::memset(output + i, 0, 8);
    } else if (bits == 0xFF) {
      std::memcpy(output + i, literals, 8);
      literals += 8;
    } else {
      for (int b = 0; b < 8; ++b) output[i + b] = (bits & (0x80u >> b)) ? *literals++ : 0;
    }
  }
  for (; i < count; ++i) {
    const auto mask = static_cast<uint8_t>(0x80u >> (i & 7));
    output[i] = (bitmap[i >> 3] & mask) ? *literals++ : 0;
  }
}

void ZeroRunUnpackBlock(const uint8_t* bitmap, const uint8_t* literals, uint8_t* output, int32_t count) {
  ZeroRunUnpack(bitmap, literals, output, count);
}

int32_t ZeroRunLiteralCount(const uint8_t* bitmap, int32_t count) {
  if (count <= 0) return 0;
  int32_t n = 0;
  const int32_t whole = count >> 3;
  for (int32_t i = 0; i < whole; ++i) n += std::popcount(static_cast<unsigned>(bitmap[i]));
  const int32_t rest = count & 7;
  if (rest) n += std::popcount(static_cast<unsigned>(bitmap[whole] & (0xFF00u >> rest) & 0xFFu));
  return n;
}

}  // namespace kip
