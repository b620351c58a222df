// BYTESTREAM: the engine's in-memory byte buffer with one read/write position.
//
// It carries every compact binary form the engine writes or parses (contour
// streams, glyph sub-records, font records, hinting commands, records of the
// sibling editor's font file).  Integers use the Type 1 charstring number
// encoding, so small values take one byte:
//
//   value              bytes  encoding
//   -107 .. 107        1      v + 139                       (32 .. 246)
//   108 .. 1131        2      247 + (w >> 8), w & 0xFF      w = v - 108
//   -1131 .. -108      2      251 + (w >> 8), w & 0xFF      w = -v - 108
//   anything else      5      255, then v big-endian (32-bit two's complement)
//
// A first byte 0 .. 31 never begins an encoded integer; GetInt answers such
// a byte itself, so formats can interleave single command bytes (PutByte).
// Strings are PutInt(length) followed by the bytes, with no terminator.
//
// Contract (nothing here throws):
//   - Reads never touch a byte at or beyond Size().  A read that finds too
//     few bytes (the end, a truncated two- or five-byte integer, a string or
//     block longer than what remains) answers 0 or nothing (destination
//     buffers zero-filled), moves the position to the end, and sets the
//     sticky error (Failed()).
//   - Writes never store a byte at or beyond Size().  On a growable stream
//     they first grow the buffer; on a fixed one PutByte, PutInt and
//     PutString write nothing and keep the position when their bytes do not
//     all fit; PutBytes skips the copy but still advances, so Tell() exceeds
//     Size() and PastEnd() reports the overflow.  Either way Failed() is set.
//   - A growth that overflows or that the heap refuses keeps the old buffer
//     and sets Failed().
//   - PastEnd(): the position is beyond the size (a writer overflowed a fixed
//     stream).  A writer that exactly fills a fixed stream is not past its
//     end.  AtEnd(): no byte remains to read (the reader's end test).
//   - An attached buffer is never written or reallocated: a write to it
//     first copies it into an owned buffer when the stream is growable, and
//     fails otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace eng {

class BYTESTREAM {
 public:
  // Empty, fixed, owning nothing.
  BYTESTREAM() = default;
  // A fixed stream with an owned buffer of n bytes, positioned at its start.
  explicit BYTESTREAM(int n);
  ~BYTESTREAM();
  BYTESTREAM(const BYTESTREAM&) = delete;
  BYTESTREAM& operator=(const BYTESTREAM&) = delete;
  // Moving hands the buffer over; the source is left empty.
  BYTESTREAM(BYTESTREAM&& other) noexcept;
  BYTESTREAM& operator=(BYTESTREAM&& other) noexcept;

  // Releases the current buffer, then takes an owned buffer of n bytes,
  // positioned at its start.  The growable flag keeps its value (writers set
  // it right after: Allocate(2048), SetGrowable(true), Put..., Tell()).
  // False (and an empty stream with the error set) when it cannot be had.
  bool Allocate(int n);
  // Reads n bytes at data without owning them; position at the start.
  void Attach(const void* data, int n);
  // Frees an owned buffer; the stream is empty afterwards.
  void Free();
  // Position back to the start; clears the sticky error.
  void Rewind();

  bool IsGrowable() const { return growable_; }
  void SetGrowable(bool growable) { growable_ = growable; }
  bool Owns() const { return owns_; }

  // Bytes read or written so far.
  int Tell() const { return pos_; }
  // Bytes the buffer holds (for a written stream its allocated length).
  int Size() const { return size_; }
  // Bytes left to read (0 at or beyond the end).
  int Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  // The position is beyond the size.
  bool PastEnd() const { return pos_ > size_; }
  // No byte remains to read.
  bool AtEnd() const { return pos_ >= size_; }
  // Sticky: some read or write could not be done in full.
  bool Failed() const { return failed_; }
  void ClearError() { failed_ = false; }
  const uint8_t* Data() const { return begin_; }

  // Room for n more bytes: with needed = Tell() + n, nothing while
  // needed < Size(); otherwise the buffer becomes needed + 512 bytes.
  bool Grow(unsigned n);
  // Grow so that the buffer holds more than `total` bytes in all.
  bool Reserve(int total);

  void PutByte(int b);
  void PutInt(int32_t v);
  void PutBytes(const void* p, int n);
  // A null string is written as the empty string.
  void PutString(const char* s);

  int GetByte();
  int32_t GetInt();
  // Copies n bytes to p (a null p skips them).
  void GetBytes(void* p, int n);
  // Reads a string into p, which holds max + 1 bytes: fills them with zeros,
  // copies the first min(length, max) bytes and skips the rest, so the
  // result is always terminated.  A null p skips the string.
  void GetString(char* p, int max);
  // Reads a string whole.
  std::string GetString();

  // Bytes PutInt(v) takes: 1, 2 or 5.
  static int EncodedLength(int32_t v);

 private:
  bool Fits(int64_t n) const { return pos_ <= size_ && n <= size_ - pos_; }
  bool MakeWritable();
  bool ReadInt(int32_t* v);
  void Fail() { failed_ = true; }
  void FailRead() {
    failed_ = true;
    if (pos_ < size_) pos_ = size_;
  }

  uint8_t* begin_ = nullptr;
  int pos_ = 0;
  int size_ = 0;
  bool growable_ = false;
  bool owns_ = false;
  bool failed_ = false;
};

// Byte utilities of the Macintosh resource-fork reader.
// A 24-bit little-endian number: b[0] + (b[1] << 8) + (b[2] << 16).
inline uint32_t ReadLE24(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16);
}
// The low 24 bits of v as three little-endian bytes.
inline void WriteLE24(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
}
// Reverses the byte order of *v in place and answers the new value.
inline uint32_t SwapBytes32(uint32_t* v) {
  const uint32_t x = *v;
  *v = (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
  return *v;
}
// Clears a record of three 32-bit words.
inline void ClearThreeWords(uint32_t* record) { record[0] = record[1] = record[2] = 0; }

}  // namespace eng
