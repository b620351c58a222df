// The byte reader of the call-sequence fuzzers (the engine font builder and
// the editor's receiver): one byte picks an operation, the next bytes its
// arguments — 32-bit values little-endian, mostly small so that calls meet,
// texts as a length byte and letters.  With long names, a length byte of
// 0xFF gives a name of 64 KB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kip::fuzzing {

class CallInput {
 public:
  CallInput(const uint8_t* data, size_t size, bool longNames = false)
      : p_(data), end_(data + size), longNames_(longNames) {}
  bool More() const { return p_ < end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // Mostly small values, so calls meet; sometimes any 32-bit value.
  int32_t Small() {
    const uint8_t b = Byte();
    return (b & 0x80) != 0 ? Int() : static_cast<int32_t>(b) - 32;
  }
  std::string Text() {
    const uint8_t n = Byte();
    if (longNames_ && n == 0xFF) return std::string(65536, static_cast<char>('a' + Byte() % 26));
    std::string s;
    for (size_t i = 0; i < n % 24u && p_ < end_; ++i) s.push_back(static_cast<char>(*p_++ % 6 + 'A'));
    return s;
  }
  std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < n && p_ < end_; ++i) v.push_back(*p_++);
    return v;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  bool longNames_;
};

}  // namespace kip::fuzzing
