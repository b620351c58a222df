/*
 * Reads big-endian numbers, tags and raw bytes from a block of memory through a moving cursor. The
 * numeric and tag reads go through Take, which checks the range, advances the cursor and returns a
 * pointer into the block. A read given a position jumps there first, and later reads without one
 * carry on behind it. Two small base classes also keep their own copies of texts.
 */
#include "kip/engine/opentype/ot_buffer.h"

#include <cstring>

namespace eng {

void OT_BUFFER::Seek(uint32_t pos) {
  if (pos > size_) Throw(kErrBufferOverrun);
  position_ = pos;
}

void OT_BUFFER::ReadBytes(void* dst, uint32_t n) {
  Need(n);
  if (n > 0) std::memcpy(dst, data_ + position_, n);
  position_ += n;
}

const uint8_t* OT_BUFFER::Take(uint32_t pos, uint64_t n) {
  const uint32_t start = pos == NO_SEEK ? position_ : pos;
  // Comparing with the remaining length avoids a sum that could wrap. With size 10 and start 8, a
  // request for 4 bytes exceeds the 2 left and throws before the cursor moves.
  if (start > size_ || n > static_cast<uint64_t>(size_ - start)) Throw(kErrBufferOverrun);
  position_ = start + static_cast<uint32_t>(n);
  return data_ + start;
}

uint32_t OT_BUFFER::ReadU32(uint32_t pos) {
  const uint8_t* p = Take(pos, 4);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t OT_BUFFER::ReadU16(uint32_t pos) {
  const uint8_t* p = Take(pos, 2);
  return (uint32_t{p[0]} << 8) | p[1];
}

uint32_t OT_BUFFER::ReadU8(uint32_t pos) { return *Take(pos, 1); }

void OT_BUFFER::ReadU16Array(uint16_t* dst, uint32_t count, uint32_t pos) {
  const uint8_t* p = Take(pos, static_cast<uint64_t>(count) * 2);
  for (uint32_t i = 0; i < count; ++i) dst[i] = static_cast<uint16_t>((p[2 * i] << 8) | p[2 * i + 1]);
}

// Copies the four bytes in stored order, without conversion, and advances *pos past them.
void OT_BUFFER::ReadRawU32At(void* dst, uint32_t* pos) {
  std::memcpy(dst, Take(*pos, 4), 4);
  *pos = position_;
}

OT_TAG OT_BUFFER::ReadTag(uint32_t pos) { return OT_TAG::FromBytes(Take(pos, 4)); }

std::unique_ptr<char[]> CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  std::unique_ptr<char[]> copy(new char[n]);
  std::memcpy(copy.get(), text, n);
  return copy;
}

OT_OBJECT::~OT_OBJECT() = default;

void OT_OBJECT::SetName(const char* text) { name_ = CopyText(text); }

void OT_TAGOBJECT::SetNote(const char* text) { note_ = CopyText(text); }

}  // namespace eng
