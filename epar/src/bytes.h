// Bounds-checked big-endian cursor over bytes already in memory.  Every read
// checks `n > remaining()` first; a failed read answers 0 and leaves the
// cursor failed for good, so a parser checks `ok()` once after a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace epar::internal {

// position_ never passes size_, since Seek and Need refuse anything beyond the end, so remaining()
// and the subtraction in Need cannot wrap below zero. The bytes are borrowed and must outlive the
// reader.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  size_t position() const { return position_; }
  size_t remaining() const { return size_ - position_; }
  // A refused seek keeps the old position but marks the reader failed; a successful one does not
  // clear an earlier failure, so later reads still answer 0.
  bool Seek(size_t position) {
    if (position > size_) return ok_ = false;
    position_ = position;
    return true;
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    const uint16_t v = static_cast<uint16_t>((data_[position_] << 8) | data_[position_ + 1]);
    position_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    const uint8_t* p = data_ + position_;
    position_ += 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  const uint8_t* Bytes(size_t n) {
    if (!Need(n)) return nullptr;
    const uint8_t* p = data_ + position_;
    position_ += n;
    return p;
  }

 private:
  // Compares n with the bytes left instead of adding it to position_, which could overflow for a
  // huge n.
  bool Need(size_t n) {
    if (!ok_ || n > size_ - position_) return ok_ = false;
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool ok_ = true;
};

inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v >> 16));
  PutU16(out, static_cast<uint16_t>(v));
}

// Patches two bytes already in the vector: at + 1 must be below out.size(), as operator[] checks
// nothing.
inline void SetU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

inline void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  SetU16(out, at, static_cast<uint16_t>(v >> 16));
  SetU16(out, at + 2, static_cast<uint16_t>(v));
}

}  // namespace epar::internal
