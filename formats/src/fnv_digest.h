// FNV-1a, 64 bits: the digests the library keeps to recognise what it saw
// before (a kerning set, an outline's transfer calls, a file's bytes).  Not
// a guard against anyone: only a change made without intent is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kip {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;

// `h` with the `n` bytes at `bytes` mixed in.
inline uint64_t FnvMix(uint64_t h, const void* bytes, size_t n) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  return h;
}

// The same mixing a word of 8 bytes at a time (the bytes after the last
// whole word one by one): eight times fewer steps for a digest that is
// only ever compared with one made the same way in this process (a file's
// bytes before and after a read), never stored.
inline uint64_t FnvMixWords(uint64_t h, const void* bytes, size_t n) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, b + i, 8);
    h = (h ^ word) * 0x100000001b3ull;
  }
  return FnvMix(h, b + i, n - i);
}

}  // namespace kip
