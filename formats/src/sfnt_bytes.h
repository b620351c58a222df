// A bounds-checked big-endian cursor over bytes in memory.  Reading past the
// end raises 11501 (the damaged or unknown format).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/runtime/failure.h"

namespace kip::sfnt {

// Never returns. The value passed on is a position, an index or the offending number, depending on
// the caller.
[[noreturn]] inline void Damaged(int32_t where = 0) { RaiseFailure(kFailUnknownFormat, where); }

// A view that does not own its bytes, so the buffer must outlive it. The moving reads keep `at` no
// greater than n, because each checks before it advances.
struct Bytes {
  const uint8_t* p = nullptr;
  size_t n = 0;
  size_t at = 0;

  Bytes() = default;
  Bytes(const uint8_t* data, size_t size) : p(data), n(size) {}
  explicit Bytes(const std::vector<uint8_t>& v) : p(v.data()), n(v.size()) {}

  // Subtracting instead of adding at + k means a huge k cannot wrap around and pass the test.
  bool has(size_t k) const { return at <= n && n - at >= k; }
  void need(size_t k) const {
    if (!has(k)) Damaged(static_cast<int32_t>(at));
  }
  void seek(size_t to) {
    // Seeking to exactly n is allowed; the next read is what fails.
    if (to > n) Damaged(static_cast<int32_t>(to));
    at = to;
  }
  void skip(size_t k) {
    need(k);
    at += k;
  }
  uint8_t u8() {
    need(1);
    return p[at++];
  }
  int8_t s8() { return static_cast<int8_t>(u8()); }
  uint16_t u16() {
    need(2);
    const uint16_t v = static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
    at += 2;
    return v;
  }
  int16_t s16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    need(4);
    // The widening casts come before the shifts, since a byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    const uint32_t v = static_cast<uint32_t>(p[at]) << 24 | static_cast<uint32_t>(p[at + 1]) << 16 |
                       static_cast<uint32_t>(p[at + 2]) << 8 | p[at + 3];
    at += 4;
    return v;
  }
  // Values at an absolute position, without moving.
  uint16_t u16At(size_t pos) const {
    // Checked against pos alone, so these reads work wherever the cursor stands.
    if (pos > n || n - pos < 2) Damaged(static_cast<int32_t>(pos));
    return static_cast<uint16_t>(p[pos] << 8 | p[pos + 1]);
  }
  uint32_t u32At(size_t pos) const {
    if (pos > n || n - pos < 4) Damaged(static_cast<int32_t>(pos));
    return static_cast<uint32_t>(p[pos]) << 24 | static_cast<uint32_t>(p[pos + 1]) << 16 |
           static_cast<uint32_t>(p[pos + 2]) << 8 | p[pos + 3];
  }
};

}  // namespace kip::sfnt
