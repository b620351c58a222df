// FNV-1a, 64 bits: the digests the library keeps to recognise what it saw
// before (a kerning set, an outline's transfer calls, a file's bytes).  Not
// a guard against anyone: only a change made without intent is caught.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kip {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;

// `h` with the `n` bytes at `bytes` mixed in.
inline uint64_t FnvMix(uint64_t h, const void* bytes, size_t n) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  return h;
}

}  // namespace kip
