/*
 * Gives byte streams over memory and over stdio files, with shared helpers for big-endian
 * integers, formatted text and whole-stream copies. The helpers in IOStream rest on Read, Write,
 * Seek, Tell and Size, and take a short count as failure. IOMStream either owns a growing heap
 * buffer or borrows a caller's fixed one, and borrowed_ decides who frees it and whether it may
 * grow. IOFStream made from a path must be opened before use, while one made from a handle is
 * ready at once.
 */
#include "kip/epar/stream.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace epar {

// --- IOStream -------------------------------------------------------------

bool IOStream::ReadU32(uint32_t* v) {
  uint8_t b[4];
  if (Read(b, 4) != 4) return false;
  // The first byte is the highest: 00 01 00 02 reads as 0x00010002. A null v still consumes the
  // four bytes, which skips a field.
  if (v != nullptr) *v = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return true;
}

bool IOStream::ReadU16(uint16_t* v) {
  uint8_t b[2];
  if (Read(b, 2) != 2) return false;
  if (v != nullptr) *v = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return true;
}

bool IOStream::ReadU8(uint8_t* v) {
  uint8_t b;
  if (Read(&b, 1) != 1) return false;
  if (v != nullptr) *v = b;
  return true;
}

bool IOStream::WriteU32(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return Write(b, 4) == 4;
}

bool IOStream::WriteU16(uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return Write(b, 2) == 2;
}

bool IOStream::WriteU8(uint8_t v) { return Write(&v, 1) == 1; }

bool IOStream::WriteZeros(size_t n) {
  static const uint8_t kZeros[16] = {};
  while (n > 0) {
    // Goes out in blocks of at most 16: n = 40 gives writes of 16, 16 and 8.
    const size_t chunk = n < sizeof kZeros ? n : sizeof kZeros;
    if (Write(kZeros, chunk) != chunk) return false;
    n -= chunk;
  }
  return true;
}

// Copies from the start whatever the current position, then puts that position back even after a
// failure. The target must be another stream, since reading and writing one stream would move the
// same position. With a null target the loop only proves that all bytes can be read.
bool IOStream::CopyTo(IOStream* target) {
  const int64_t kept = Tell();
  int64_t remaining = Size();
  if (remaining < 0 || !Seek(0)) return false;
  bool ok = true;
  uint8_t chunk[1024];
  while (remaining > 0) {
    const size_t n = remaining < 1024 ? static_cast<size_t>(remaining) : 1024;
    size_t done = Read(chunk, n);
    if (done == n && target != nullptr) done = target->Write(chunk, n);
    if (done < n) {
      ok = false;
      break;
    }
    remaining -= static_cast<int64_t>(n);
  }
  Seek(kept);
  return ok;
}

size_t IOStream::WriteString(const char* text) {
  if (text == nullptr) return 0;
  return Write(text, std::strlen(text));
}

size_t IOStream::Printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const size_t n = VPrintf(format, arguments);
  va_end(arguments);
  return n;
}

size_t IOStream::VPrintf(const char* format, va_list arguments) {
  if (format == nullptr) return 0;
  va_list measure;
  // Measuring uses up a va_list, so the first pass works on a copy and leaves the caller's for the
  // real formatting.
  va_copy(measure, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return 0;
  // One more for the terminator, which vsnprintf stores but Write leaves out. A text of 4095
  // characters still fits the local buffer; 4096 goes to the heap.
  const size_t needed = static_cast<size_t>(length) + 1;
  char local[4096];
  std::vector<char> heap;
  char* buffer = local;
  if (needed > sizeof local) {
    heap.resize(needed);
    buffer = heap.data();
  }
  std::vsnprintf(buffer, needed, format, arguments);
  return Write(buffer, static_cast<size_t>(length));
}

// --- IOMStream ------------------------------------------------------------

SmartPtr<IOMStream> IOMStream::CreateEmpty() { return SmartPtr<IOMStream>(new IOMStream); }

// The buffer stays the caller's: it must outlive the stream's use of it, and is never freed or
// enlarged here.
SmartPtr<IOMStream> IOMStream::CreateAttached(void* buffer, uint32_t n) {
  SmartPtr<IOMStream> s(new IOMStream);
  s->Attach(buffer, n);
  return s;
}

SmartPtr<IOMStream> IOMStream::CreateCopy(const void* buffer, uint32_t n) {
  SmartPtr<IOMStream> s(new IOMStream);
  // CopyFrom also returns false for empty input, which is accepted here as an empty stream; only a
  // failed allocation or too large a size gives null.
  if (!s->CopyFrom(buffer, n) && buffer != nullptr && n != 0) return nullptr;
  return s;
}

IOMStream::~IOMStream() { Close(); }

void IOMStream::Close() {
  if (!borrowed_) std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  position_ = 0;
  borrowed_ = false;
}

void IOMStream::Attach(void* buffer, uint32_t n) {
  Close();
  if (buffer == nullptr || n == 0) return;
  data_ = static_cast<uint8_t*>(buffer);
  size_ = n;
  capacity_ = n;
  borrowed_ = true;
}

// Closes first, so buffer must not point into this stream's own data. The position stays 0
// afterwards, ready for reading from the start.
bool IOMStream::CopyFrom(const void* buffer, uint32_t n) {
  Close();
  if (buffer == nullptr || n == 0) return false;
  if (!Grow(n)) return false;
  std::memcpy(data_, buffer, n);
  return true;
}

// Forgets the buffer without freeing it. A caller who wants an owned one must fetch its pointer
// beforehand and later pass it to std::free.
void IOMStream::ReleaseBuffer() {
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  position_ = 0;
  borrowed_ = false;
}

bool IOMStream::Seek(int64_t position) {
  // A position equal to the size is allowed, so that a write can append there.
  if (position < 0 || position > size_) return false;
  position_ = position;
  return true;
}

size_t IOMStream::Read(void* buffer, size_t n) {
  if (buffer == nullptr || n == 0 || data_ == nullptr || position_ >= size_) return 0;
  const size_t available = size_ - static_cast<size_t>(position_);
  const size_t count = n < available ? n : available;
  std::memcpy(buffer, data_ + position_, count);
  position_ += static_cast<int64_t>(count);
  return count;
}

bool IOMStream::Grow(uint64_t size) {
  // The margin of 4096 keeps the rounded capacity below within 32 bits.
  if (borrowed_ || size > std::numeric_limits<uint32_t>::max() - 4096u) return false;
  if (capacity_ < size) {
    // Rounds up to whole blocks of 4096, so that small appends seldom reallocate: size 5000 gives
    // 8192.
    const uint64_t capacity = (size + 4095) / 4096 * 4096;
    auto* data = static_cast<uint8_t*>(std::realloc(data_, capacity));
    if (data == nullptr) return false;
    data_ = data;
    capacity_ = static_cast<uint32_t>(capacity);
  }
  if (size > size_) size_ = static_cast<uint32_t>(size);
  return true;
}

size_t IOMStream::Write(const void* buffer, size_t n) {
  if (buffer == nullptr || n == 0) return 0;
  // A borrowed buffer takes what fits and returns a short count; an owned one below writes all n
  // bytes or none.
  if (borrowed_) {
    if (position_ >= size_) return 0;
    const size_t available = size_ - static_cast<size_t>(position_);
    const size_t count = n < available ? n : available;
    std::memcpy(data_ + position_, buffer, count);
    position_ += static_cast<int64_t>(count);
    return count;
  }
  const uint64_t end = static_cast<uint64_t>(position_) + n;
  if (end > size_ && !Grow(end)) return 0;
  std::memcpy(data_ + position_, buffer, n);
  position_ = static_cast<int64_t>(end);
  return n;
}

// --- IOFStream ------------------------------------------------------------

SmartPtr<IOFStream> IOFStream::CreateForPath(const SmartPtr<UString>& path, int modeIndex) {
  if (!path) return nullptr;
  return CreateForPath(path->Utf8(), modeIndex);
}

SmartPtr<IOFStream> IOFStream::CreateForPath(const char* utf8Path, int modeIndex) {
  if (utf8Path == nullptr || *utf8Path == '\0') return nullptr;
  static const char* const kModes[] = {"rb", "wb", "r+b", "a+b", "w+b"};
  SmartPtr<IOFStream> s(new IOFStream);
  s->path_ = utf8Path;
  // An index outside 0 to 4 leaves mode_ as constructed, and Open refuses an empty mode.
  if (modeIndex >= 0 && modeIndex < 5) s->mode_ = kModes[modeIndex];
  const size_t slash = s->path_.rfind('/');
  // The slash is kept: "a/b.ttf" gives "a/".
  if (slash != std::string::npos) s->directory_ = s->path_.substr(0, slash + 1);
  return s;
}

SmartPtr<IOFStream> IOFStream::CreateForHandle(std::FILE* handle) {
  if (handle == nullptr) return nullptr;
  SmartPtr<IOFStream> s(new IOFStream);
  // The stream takes the handle over: Close, and so the destructor, calls fclose on it.
  s->file_ = handle;
  s->origin_ = 2;
  return s;
}

IOFStream::~IOFStream() { Close(); }

bool IOFStream::Open() {
  // An open file is left as it is, so a second call neither truncates it nor moves its position.
  if (file_ != nullptr) return true;
  if (mode_.empty() || path_.empty()) return false;
  file_ = std::fopen(path_.c_str(), mode_.c_str());
  return file_ != nullptr;
}

bool IOFStream::Close() {
  if (file_ == nullptr) return false;
  // fclose flushes what is still buffered, so a full disk may show only here. The destructor drops
  // this result; call Close directly when it matters.
  const int result = std::fclose(file_);
  file_ = nullptr;
  return result == 0;
}

int64_t IOFStream::Tell() {
  if (file_ == nullptr) return -1;
  return ftello(file_);
}

bool IOFStream::Seek(int64_t position) {
  if (file_ == nullptr || position < 0) return false;
  return fseeko(file_, position, SEEK_SET) == 0;
}

// Finds the size by seeking to the end and back. A stream that cannot seek reports 0, and CopyTo
// then fails at its Seek(0) instead of passing for an empty copy.
int64_t IOFStream::Size() {
  if (file_ == nullptr) return 0;
  const off_t kept = ftello(file_);
  if (kept < 0 || fseeko(file_, 0, SEEK_END) != 0) return 0;
  std::clearerr(file_);
  const off_t end = ftello(file_);
  fseeko(file_, kept, SEEK_SET);
  return end < 0 ? 0 : end;
}

size_t IOFStream::Read(void* buffer, size_t n) {
  if (file_ == nullptr || buffer == nullptr || n == 0) return 0;
  return std::fread(buffer, 1, n, file_);
}

size_t IOFStream::Write(const void* buffer, size_t n) {
  if (file_ == nullptr || buffer == nullptr || n == 0) return 0;
  return std::fwrite(buffer, 1, n, file_);
}

}  // namespace epar
