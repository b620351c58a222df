// The encoded byte stream.
#include "kip/engine/bytestream.h"

#include <cstring>
#include <utility>

#include "kip/engine/memory.h"

namespace eng {
namespace {

// Reads and writes bytes, integers and strings at one shared position, in a buffer the stream owns
// or one attached from outside. A write first makes the buffer writable, then grows it if allowed,
// then checks the room; a read that does not fit gives zeros or an empty string. Integers take 1,
// 2 or 5 bytes, and the first byte tells the reader which. Allocate, Attach and Rewind clear
// failed_, so one check can follow a series of calls.
constexpr int64_t kMaxSize = 0x7FFFFFFF;

// |v| as an unsigned value, so that the most negative int has a magnitude.
uint32_t Magnitude(int32_t v) {
  return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Encodes v into out (5 bytes of room); answers the length.
int Encode(int32_t v, uint8_t* out) {
  const uint32_t m = Magnitude(v);
  // -107 to 107 become the bytes 32 to 246, which keeps 247 and above free to announce the longer
  // forms.
  if (m <= 107) {
    out[0] = static_cast<uint8_t>(v + 139);
    return 1;
  }
  if (m <= 1131) {
    const uint32_t w = m - 108;
    // For 1000, w is 892 = 3 * 256 + 124, giving the bytes 250 and 124; -1000 gives 254 and 124.
    out[0] = static_cast<uint8_t>((v > 0 ? 247 : 251) + (w >> 8));
    out[1] = static_cast<uint8_t>(w & 0xFF);
    return 2;
  }
  const uint32_t u = static_cast<uint32_t>(v);
  out[0] = 255;
  out[1] = static_cast<uint8_t>(u >> 24);
  out[2] = static_cast<uint8_t>(u >> 16);
  out[3] = static_cast<uint8_t>(u >> 8);
  out[4] = static_cast<uint8_t>(u);
  return 5;
}

}  // namespace

BYTESTREAM::BYTESTREAM(int n) { Allocate(n); }

BYTESTREAM::~BYTESTREAM() { Free(); }

BYTESTREAM::BYTESTREAM(BYTESTREAM&& other) noexcept { *this = std::move(other); }

BYTESTREAM& BYTESTREAM::operator=(BYTESTREAM&& other) noexcept {
  if (this != &other) {
    Free();
    begin_ = other.begin_;
    pos_ = other.pos_;
    size_ = other.size_;
    growable_ = other.growable_;
    owns_ = other.owns_;
    failed_ = other.failed_;
    // The source must let go of the buffer, or both destructors would free it.
    other.begin_ = nullptr;
    other.pos_ = other.size_ = 0;
    other.owns_ = other.failed_ = false;
  }
  return *this;
}

bool BYTESTREAM::Allocate(int n) {
  Free();
  failed_ = false;
  if (n < 0) {
    Fail();
    return false;
  }
  begin_ = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(n)));
  if (begin_ == nullptr) {
    Fail();
    return false;
  }
  size_ = n;
  owns_ = true;
  return true;
}

void BYTESTREAM::Attach(const void* data, int n) {
  Free();
  failed_ = false;
  if (data == nullptr || n < 0) {
    // Null data with length 0 is a valid empty stream; null with another length, or a negative
    // length, fails.
    if (n != 0) Fail();
    return;
  }
  // Never written through: MakeWritable copies it before any write.
  begin_ = static_cast<uint8_t*>(const_cast<void*>(data));
  size_ = n;
  owns_ = false;
}

void BYTESTREAM::Free() {
  if (owns_) MemFree(begin_);
  begin_ = nullptr;
  pos_ = 0;
  size_ = 0;
  owns_ = false;
}

void BYTESTREAM::Rewind() {
  pos_ = 0;
  failed_ = false;
}

bool BYTESTREAM::Grow(unsigned n) {
  const int64_t needed = static_cast<int64_t>(pos_) + n;
  // The test is strict: a request that would exactly fill the buffer also grows it. With size 10,
  // position 9 and one more byte, needed is 10 and the new size is 522.
  if (needed < size_) return true;
  // The 512 spare bytes let a run of small writes share one reallocation.
  const int64_t size = needed + 512;
  if (size > kMaxSize) {
    Fail();
    return false;
  }
  uint8_t* block;
  if (owns_ || begin_ == nullptr) {
    block = static_cast<uint8_t*>(MemRealloc(begin_, static_cast<size_t>(size)));
  } else {
    // An attached buffer belongs to someone else: copy, never realloc it.
    block = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(size)));
    if (block != nullptr) std::memcpy(block, begin_, static_cast<size_t>(size_));
  }
  if (block == nullptr) {
    Fail();
    return false;
  }
  begin_ = block;
  size_ = static_cast<int>(size);
  owns_ = true;
  return true;
}

bool BYTESTREAM::Reserve(int total) {
  if (total < 0) {
    Fail();
    return false;
  }
  // A total at or below the position becomes a request for 0 bytes, so the unsigned difference
  // cannot wrap.
  return Grow(total > pos_ ? static_cast<unsigned>(total - pos_) : 0u);
}

bool BYTESTREAM::MakeWritable() {
  if (owns_ || begin_ == nullptr) return true;
  // A borrowed buffer in a stream that may not grow makes the write fail; the borrowed bytes stay
  // as they are.
  if (!growable_) {
    Fail();
    return false;
  }
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(size_)));
  if (block == nullptr) {
    Fail();
    return false;
  }
  std::memcpy(block, begin_, static_cast<size_t>(size_));
  begin_ = block;
  owns_ = true;
  return true;
}

void BYTESTREAM::PutByte(int b) {
  if (!MakeWritable()) return;
  // The result is ignored because Fits decides: after a refused growth the byte may still take the
  // last free place.
  if (growable_) Grow(1);
  if (!Fits(1)) {
    Fail();
    return;
  }
  begin_[pos_++] = static_cast<uint8_t>(b);
}

void BYTESTREAM::PutInt(int32_t v) {
  if (owns_ && pos_ < size_ - 5) {
    // Room for the longest form without growing (a growable stream grows
    // only when the request reaches the size).
    pos_ += Encode(v, begin_ + pos_);
    return;
  }
  uint8_t bytes[5];
  // Encoding into a local array first gives the exact length, so a short form can still be written
  // near the end of a fixed buffer.
  const int n = Encode(v, bytes);
  if (!MakeWritable()) return;
  if (growable_) Grow(static_cast<unsigned>(n));
  if (!Fits(n)) {
    Fail();
    return;
  }
  std::memcpy(begin_ + pos_, bytes, static_cast<size_t>(n));
  pos_ += n;
}

void BYTESTREAM::PutBytes(const void* p, int n) {
  if (n < 0 || (n > 0 && p == nullptr)) {
    Fail();
    return;
  }
  if (n == 0 || !MakeWritable()) return;
  if (growable_) Grow(static_cast<unsigned>(n));
  if (Fits(n)) {
    std::memcpy(begin_ + pos_, p, static_cast<size_t>(n));
  } else {
    Fail();
  }
  // Advances either way, so that a writer of a fixed stream sees the
  // overflow as PastEnd().
  pos_ = static_cast<int64_t>(pos_) + n > kMaxSize ? static_cast<int>(kMaxSize) : pos_ + n;
}

void BYTESTREAM::PutString(const char* s) {
  const size_t length = s == nullptr ? 0 : std::strlen(s);
  // Leaves room for the longest length prefix, 5 bytes, within the size limit.
  if (length > static_cast<size_t>(kMaxSize) - 5) {
    Fail();
    return;
  }
  const int n = static_cast<int>(length);
  // The length goes first, so an empty or null string is the single byte 139, which reads back as
  // length 0.
  PutInt(n);
  if (n > 0) PutBytes(s, n);
}

int BYTESTREAM::GetByte() {
  if (!Fits(1)) {
    FailRead();
    return 0;
  }
  return begin_[pos_++];
}

bool BYTESTREAM::ReadInt(int32_t* v) {
  *v = 0;
  if (!Fits(1)) {
    FailRead();
    return false;
  }
  const uint8_t* p = begin_ + pos_;
  const int b0 = p[0];
  // Encode does not produce these first bytes; the reader takes them as the values 0 to 31.
  if (b0 < 32) {
    pos_ += 1;
    *v = b0;
  } else if (b0 <= 246) {
    pos_ += 1;
    *v = b0 - 139;
  } else if (b0 <= 254) {
    if (!Fits(2)) {
      FailRead();
      return false;
    }
    pos_ += 2;
    *v = b0 <= 250 ? (b0 - 247) * 256 + p[1] + 108 : -(b0 - 251) * 256 - p[1] - 108;
  } else {
    if (!Fits(5)) {
      FailRead();
      return false;
    }
    pos_ += 5;
    const uint32_t u = (static_cast<uint32_t>(p[1]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
                       (static_cast<uint32_t>(p[3]) << 8) | static_cast<uint32_t>(p[4]);
    *v = static_cast<int32_t>(u);
  }
  return true;
}

int32_t BYTESTREAM::GetInt() {
  int32_t v;
  ReadInt(&v);
  return v;
}

void BYTESTREAM::GetBytes(void* p, int n) {
  if (n <= 0) {
    if (n < 0) Fail();
    return;
  }
  if (!Fits(n)) {
    // A short read gives zeros for the whole request, not the part that was there.
    if (p != nullptr) std::memset(p, 0, static_cast<size_t>(n));
    FailRead();
    return;
  }
  if (p != nullptr) std::memcpy(p, begin_ + pos_, static_cast<size_t>(n));
  pos_ += n;
}

void BYTESTREAM::GetString(char* p, int max) {
  if (max < 0) max = 0;
  // p needs room for max + 1 bytes; the zero fill also supplies the terminator.
  if (p != nullptr) std::memset(p, 0, static_cast<size_t>(max) + 1);
  int32_t n;
  if (!ReadInt(&n) || n <= 0) return;
  if (!Fits(n)) {
    FailRead();
    return;
  }
  if (p != nullptr) std::memcpy(p, begin_ + pos_, static_cast<size_t>(n < max ? n : max));
  // Moves by the full stored length even when the copy was cut to max, so the next read starts
  // after the string.
  pos_ += n;
}

std::string BYTESTREAM::GetString() {
  int32_t n;
  if (!ReadInt(&n) || n <= 0) return {};
  if (!Fits(n)) {
    FailRead();
    return {};
  }
  std::string s(reinterpret_cast<const char*>(begin_ + pos_), static_cast<size_t>(n));
  pos_ += n;
  return s;
}

int BYTESTREAM::EncodedLength(int32_t v) {
  // These limits must match those in Encode, or sizes computed ahead will differ from what is
  // written.
  const uint32_t m = Magnitude(v);
  return m <= 107 ? 1 : (m <= 1131 ? 2 : 5);
}

}  // namespace eng
