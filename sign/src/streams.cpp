/*
 * Reads and writes bytes in memory or in a file, decodes base64 text pulled from another stream,
 * and keeps a copy of what is read through a stream. Reads and writes that cannot be met in full
 * throw instead of giving a shorter count. For base64, Read takes bytes from a small decoded
 * group, DecodeGroup fills that group from a block of 16-bit text units, and the derived class's
 * Refill loads the block from the source. A groupCount_ of -1 means the decoded data is over, and
 * it stays so until Reset.
 */
#include "kip/sign/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "base64_alphabet.h"
#include "kip/sign/error.h"

namespace sign {

// ---- MemoryStream ---------------------------------------------------------

MemoryStream::~MemoryStream() { Clear(); }

// With borrowed false the stream takes ownership and later passes the pointer to std::free, so it
// must come from malloc. A borrowed buffer is not freed and must outlive its use here.
void MemoryStream::Attach(int32_t size, void* data, bool borrowed) {
  Clear();
  buffer_ = static_cast<uint8_t*>(data);
  size_ = size < 0 || data == nullptr ? 0 : size;
  borrowed_ = borrowed;
  position_ = 0;
}

// The old buffer is released first, so source must not point into it. Without a source the new
// bytes are uninitialized, and size 0 leaves buffer_ null.
void MemoryStream::Allocate(int32_t size, const void* source) {
  Clear();
  if (size < 0) Throw(kErrStreamFull);
  if (size > 0) {
    buffer_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (buffer_ == nullptr) throw std::bad_alloc();
    if (source != nullptr) std::memcpy(buffer_, source, static_cast<size_t>(size));
  }
  size_ = size;
}

void MemoryStream::Clear() {
  if (!borrowed_ && buffer_ != nullptr) std::free(buffer_);
  buffer_ = nullptr;
  size_ = 0;
  position_ = 0;
  borrowed_ = false;
}

// The caller must std::free the result and has to note the size beforehand, since it is zeroed
// here. A borrowed buffer gives null and leaves the stream as it was.
uint8_t* MemoryStream::Detach() {
  if (borrowed_) return nullptr;
  uint8_t* out = buffer_;
  buffer_ = nullptr;
  size_ = 0;
  position_ = 0;
  return out;
}

void MemoryStream::Read(void* buffer, int32_t n) {
  // Subtracting keeps the test from overflowing, which position_ + n could do. Nothing has moved
  // when this throws.
  if (n < 0 || n > size_ - position_) Throw(kErrStreamShort);
  if (n == 0) return;
  std::memcpy(buffer, buffer_ + position_, static_cast<size_t>(n));
  position_ += n;
}

void MemoryStream::Write(const void* data, int32_t n) {
  if (n < 0) Throw(kErrStreamFull);
  if (n == 0) return;
  if (n > size_ - position_) {
    if (step_ <= 0 || borrowed_) Throw(kErrStreamFull);
    // (position + n) rounded up to a whole number of steps, in 64 bits so
    // that nothing wraps; a buffer of 2^31 bytes or more is refused.
    const int64_t need = static_cast<int64_t>(position_) + n;
    // With position 10, n 5 and step 8, need is 15 and grown is (15 + 7) / 8 * 8 = 16.
    const int64_t grown = (need + step_ - 1) / step_ * step_;
    if (grown > std::numeric_limits<int32_t>::max()) Throw(kErrStreamFull);
    void* moved = std::realloc(buffer_, static_cast<size_t>(grown));
    // realloc leaves the old block alone when it fails, so buffer_ is still valid and owned.
    if (moved == nullptr) throw std::bad_alloc();
    buffer_ = static_cast<uint8_t*>(moved);
    // size_ is now the rounded capacity; position_ tells how far the data really goes.
    size_ = static_cast<int32_t>(grown);
  }
  std::memcpy(buffer_ + position_, data, static_cast<size_t>(n));
  position_ += n;
}

// ---- FileStream -----------------------------------------------------------

void FileStream::Open(const char* path) {
  position_ = 0;
  size_ = 0;
  Close();
  if (path == nullptr) Throw(kErrStreamOpen);
  // Non-blocking, so that a FIFO named by mistake is refused below instead
  // of waiting for a writer; it changes nothing for regular files.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) Throw(kErrStreamOpen);
  struct stat st {};
  // Checking the open descriptor, not the path, means the file examined is the one that will be
  // read. The upper limit lets the size fit int32_t.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      st.st_size > std::numeric_limits<int32_t>::max()) {
    ::close(fd);
    Throw(kErrStreamOpen);
  }
  fd_ = fd;
  size_ = static_cast<int32_t>(st.st_size);
}

void FileStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FileStream::Read(void* buffer, int32_t n) {
  if (n < 0) Throw(kErrStreamShort);
  if (n == 0) return;
  if (fd_ < 0) Throw(kErrStreamIo);
  // The position moves before the transfer, so after a failure it counts the whole request. It
  // stops at INT32_MAX instead of wrapping.
  position_ = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(position_) + n,
                                                     std::numeric_limits<int32_t>::max()));
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd_, out + done, static_cast<size_t>(n - done));
    if (got < 0 && errno == EINTR) continue;
    // End of file (0) is an error too, because the caller asked for exactly n bytes.
    if (got <= 0) Throw(kErrStreamIo);
    done += static_cast<int32_t>(got);
  }
}

void FileStream::Write(const void* data, int32_t n) {
  if (n < 0) Throw(kErrStreamFull);
  if (n == 0) return;
  if (fd_ < 0) Throw(kErrStreamIo);
  position_ = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(position_) + n,
                                                     std::numeric_limits<int32_t>::max()));
  const auto* in = static_cast<const uint8_t*>(data);
  int32_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd_, in + done, static_cast<size_t>(n - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Throw(kErrStreamIo);
    done += static_cast<int32_t>(put);
  }
}

// ---- base64 streams -------------------------------------------------------

namespace {

constexpr int kPad = detail::kBase64Pad;
constexpr int kInvalid = -1;

int SextetOf(uint16_t unit) { return detail::Base64Value(unit); }

bool IsBlank(uint16_t unit) { return unit == ' ' || unit == '\t' || unit == '\r' || unit == '\n'; }

}  // namespace

void Base64StreamBase::Reset(InputStream* source) {
  source_ = source;
  groupIndex_ = 0;
  groupCount_ = 0;
  textIndex_ = 0;
  textCount_ = 0;
}

// Collects four values, skipping blanks, so line breaks may fall inside a group. When the text
// ends or a foreign character appears, the values gathered so far are dropped.
bool Base64StreamBase::NextSextets(int s[4]) {
  int have = 0;
  while (have < 4) {
    if (textIndex_ >= textCount_) {
      textCount_ = Refill();
      textIndex_ = 0;
      if (textCount_ < 1) {
        textCount_ = 0;
        return false;
      }
    }
    const uint16_t unit = text_[textIndex_++];
    if (IsBlank(unit)) continue;
    const int value = SextetOf(unit);
    if (value == kInvalid) return false;
    s[have++] = value;
  }
  return true;
}

// Four 6-bit values make three bytes: "TWFu" gives 19, 22, 5, 46 and so 4D 61 6E. One pad leaves
// two bytes and two pads leave one; such a short group is the last, and the next call ends the
// data.
void Base64StreamBase::DecodeGroup() {
  if (groupCount_ < 0) return;
  if (groupCount_ == 1 || groupCount_ == 2) {  // shortened by padding: the data ended
    groupCount_ = -1;
    return;
  }
  int s[4];
  if (!NextSextets(s)) {
    groupCount_ = -1;
    return;
  }
  groupIndex_ = 0;
  groupCount_ = 0;
  if (s[0] == kPad || s[1] == kPad) {
    groupCount_ = -1;
    return;
  }
  group_[0] = static_cast<uint8_t>((s[0] << 2) | (s[1] >> 4));
  groupCount_ = 1;
  if (s[2] == kPad) return;
  group_[1] = static_cast<uint8_t>((s[1] << 4) | (s[2] >> 2));
  groupCount_ = 2;
  if (s[3] == kPad) return;
  group_[2] = static_cast<uint8_t>((s[2] << 6) | s[3]);
  groupCount_ = 3;
}

void Base64StreamBase::Read(void* buffer, int32_t n) {
  if (n < 0) Throw(kErrStreamShort);
  auto* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    if (groupCount_ < 0) Throw(kErrStreamShort);
    if (groupIndex_ < groupCount_) {
      *out++ = group_[groupIndex_++];
      --n;
    }
    // The next group is decoded as soon as this one is used up, even when n has reached 0. A
    // failure there only sets groupCount_ to -1 and is thrown when more bytes are asked for.
    if (groupIndex_ >= groupCount_) DecodeGroup();
  }
}

// May decode a group to find out; its bytes stay in group_ for the next Read.
bool Base64StreamBase::AtEnd() {
  if (groupCount_ < 0) return true;
  if (groupIndex_ < groupCount_) return false;
  DecodeGroup();
  return groupCount_ < 1;
}

int32_t Base64InStream::Refill() {
  if (source_ == nullptr) return 0;
  // A source reporting a negative Remaining() gives no text at all.
  int32_t n = source_->Remaining();
  if (n > kTextUnits) n = kTextUnits;
  if (n < 1) return 0;
  uint8_t bytes[kTextUnits];
  source_->Read(bytes, n);
  for (int32_t i = 0; i < n; ++i) text_[i] = bytes[i];
  return n;
}

int32_t UniBase64InStream::Refill() {
  if (source_ == nullptr) return 0;
  int32_t n = source_->Remaining();
  // Two bytes make one unit, so an odd last byte is never read: 5 remaining bytes give 2 units.
  n = n < 0 ? n : n / 2;
  if (n > kTextUnits) n = kTextUnits;
  if (n < 1) return 0;
  uint8_t bytes[2 * kTextUnits];
  source_->Read(bytes, 2 * n);
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    const auto unit = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (atStart_) {
      atStart_ = false;
      if (unit == 0xFEFF) continue;  // one byte-order mark before the text
    }
    text_[count++] = unit;
  }
  // A count of 0 would look like the end of the text. The recursion happens once at most, as
  // atStart_ is now false.
  if (count == 0) return Refill();  // the block held only the mark
  return count;
}

// ---- DupStream ------------------------------------------------------------

void DupStream::Read(void* buffer, int32_t n) {
  if (n < 0) Throw(kErrStreamShort);
  // Checked before the inner read, so a request too big for the capture buffer consumes nothing
  // from the inner stream.
  if (n > capacity_ - position_) Throw(kErrGeneric);
  if (n == 0) return;
  inner_->Read(capture_ + position_, n);
  std::memcpy(buffer, capture_ + position_, static_cast<size_t>(n));
  position_ += n;
}

}  // namespace sign
