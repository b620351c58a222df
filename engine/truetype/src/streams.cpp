// File and memory streams.
#include "kip/engine/truetype/streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kip/engine/memory.h"

namespace eng {
namespace {

// The target of a seek from the start, the position or the end, clamped to
// 0 .. size without overflowing; the position itself for another origin.
int64_t SeekTarget(int64_t offset, int origin, int64_t position, int64_t size) {
  int64_t base;
  switch (origin) {
    case kSeekSet: base = 0; break;
    case kSeekCur: base = position; break;
    case kSeekEnd: base = size; break;
    // An unknown origin turns the seek into a query of the current position.
    default: return position;
  }
  int64_t target;
  // With a base of zero or more the sum can only overflow upwards, which then means the end.
  // Otherwise the clamp decides: position 10 and offset -20 give 0.
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : size;
  return std::clamp<int64_t>(target, 0, size);
}

// pread/pwrite until n bytes moved, the file ends, or an error (-1).
int64_t ReadFully(int fd, void* dst, int64_t n, int64_t at) {
  int64_t done = 0;
  while (done < n) {
    // Positional calls leave the descriptor's own offset alone, so the buffered stream keeps track
    // of its position itself.
    const ssize_t r = ::pread(fd, static_cast<uint8_t*>(dst) + done, static_cast<size_t>(n - done), at + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Unlike WriteFully, an error discards the count of bytes already read.
      return -1;
    }
    if (r == 0) break;
    done += r;
  }
  return done;
}

// An error after some progress returns the partial count, and -1 only when nothing was written.
// Callers must therefore compare the result with n.
int64_t WriteFully(int fd, const void* src, int64_t n, int64_t at) {
  int64_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd, static_cast<const uint8_t*>(src) + done, static_cast<size_t>(n - done), at + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (r == 0) break;
    done += r;
  }
  return done;
}

int OpenFile(const char* path, int flags) {
  if (path == nullptr) return -1;
  int fd;
  do {
    // The mode matters only when the flags create the file, and the process umask reduces it
    // further.
    fd = ::open(path, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

TTF_FILE::~TTF_FILE() = default;

// ---------------------------------------------------------------------------
// Unbuffered file

TTF_FILE_PC::TTF_FILE_PC(const char* path, int flags) : handle_(OpenFile(path, flags)) {
  // From here on transfers, seeks and size queries give 0, and Close gives -1.
  if (handle_ < 0) state = -1;
}

TTF_FILE_PC::~TTF_FILE_PC() {
  if (handle_ >= 0) ::close(handle_);
}

// One read or write call: its count; state -1 after an error, 1 when
// nothing moved.
template <typename Call>
int64_t TTF_FILE_PC::Transfer(int64_t n, Call call) {
  // Only a negative state blocks the call. State 1 does not, so a stream that reached its end can
  // seek back and read again.
  if (handle_ < 0 || state < 0 || n <= 0) return 0;
  ssize_t r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    state = -1;
    return 0;
  }
  if (r == 0) state = 1;
  return r;
}

int64_t TTF_FILE_PC::Write(const void* src, int64_t n) {
  // A single call may move fewer than n bytes. WriteItems and ReadItems loop for that reason.
  return Transfer(n, [&] { return ::write(handle_, src, static_cast<size_t>(n)); });
}

int64_t TTF_FILE_PC::Read(void* dst, int64_t n) {
  return Transfer(n, [&] { return ::read(handle_, dst, static_cast<size_t>(n)); });
}

int64_t TTF_FILE_PC::Seek(int64_t offset, int origin) {
  if (handle_ < 0 || state < 0) return 0;
  // The target is clamped first, so a seek cannot pass the end and leave a hole for the next
  // write.
  const off_t r = ::lseek(handle_, SeekTarget(offset, origin, Tell(), Size()), SEEK_SET);
  return r < 0 ? 0 : r;
}

int64_t TTF_FILE_PC::Tell() {
  if (handle_ < 0 || state < 0) return 0;
  const off_t r = ::lseek(handle_, 0, SEEK_CUR);
  return r < 0 ? 0 : r;
}

int64_t TTF_FILE_PC::Size() {
  // Asked anew each time, so the size includes what was written meanwhile.
  struct stat st {};
  if (handle_ < 0 || state < 0 || ::fstat(handle_, &st) != 0) return 0;
  return st.st_size;
}

int TTF_FILE_PC::Close() {
  if (handle_ < 0) return state < 0 ? -1 : 0;
  const int r = ::close(handle_);
  // Cleared even if close failed, so that neither a second Close nor the destructor closes the
  // number again.
  handle_ = -1;
  if (r != 0) state = -1;
  return state < 0 ? -1 : 0;
}

// ---------------------------------------------------------------------------
// Buffered file

TTF_FILE_BUFFERED::TTF_FILE_BUFFERED(const char* path, int flags) {
  // The window reads the file back before changing it, so a stream that
  // writes also reads.
  if ((flags & O_ACCMODE) == O_WRONLY) flags = (flags & ~O_ACCMODE) | O_RDWR;
  // The adjusted flags are passed on, so openFlags_ matches the way the file was really opened.
  Attach(OpenFile(path, flags), flags);
}

// The caller keeps the handle and must close it. Pending bytes are still flushed to it by Close or
// the destructor.
TTF_FILE_BUFFERED::TTF_FILE_BUFFERED(int handle, int flags) : handleNotOwned_(true) {
  Attach(handle, flags);
}

TTF_FILE_BUFFERED::~TTF_FILE_BUFFERED() {
  if (handle_ >= 0) {
    // Must come before the handle is closed and the buffer freed. A failure here goes unreported,
    // so call Close first to learn of it.
    Flush();
    if (!handleNotOwned_) ::close(handle_);
  }
  MemFree(buffer_);
}

void TTF_FILE_BUFFERED::Attach(int handle, int flags) {
  handle_ = handle;
  openFlags_ = flags;
  if (handle < 0) {
    state = -1;
    return;
  }
  buffer_ = static_cast<uint8_t*>(MemAlloc(kBufferBytes));
  struct stat st {};
  if (buffer_ == nullptr || ::fstat(handle, &st) != 0) {
    state = -1;
    return;
  }
  // Positions count from the start of the file, whatever the offset of an adopted handle. These
  // fields must be set before LoadBuffer, which flushes first and so looks at dirty_.
  position_ = 0;
  size_ = WriteOnly() ? 0 : st.st_size;
  bufferOffset_ = bufferFill_ = 0;
  dirty_ = false;
  LoadBuffer(0, true);
}

bool TTF_FILE_BUFFERED::Flush() {
  if (!Open()) return false;
  if (!dirty_) return true;
  // Cleared before writing, so a failed flush is not tried again. The whole filled window is
  // written, not just the changed bytes.
  dirty_ = false;
  if (WriteFully(handle_, buffer_, bufferFill_, BufferStart()) != bufferFill_) {
    state = -1;
    return false;
  }
  return true;
}

// Makes the window hold the byte at `offset` (the caller then sets the
// position there).  Unless forced, a target inside the window only moves
// the window's index; otherwise the buffer is flushed and refilled from the
// file at `offset`.  A write-only stream never reads: its window starts
// empty at `offset` and holds only bytes written since.
bool TTF_FILE_BUFFERED::LoadBuffer(int64_t offset, bool force) {
  if (!Open()) return false;
  const int64_t start = BufferStart();
  if (!force) {
    // When reading is possible, a target in the last kWindowReserve bytes of the window counts as
    // outside and causes a refill. A write-only window also accepts the spot just past its last
    // byte, where appending continues.
    const int64_t last = WriteOnly() ? start + bufferFill_ : start + bufferFill_ - kWindowReserve;
    if (offset >= start && offset <= last) {
      // Shifts the index by the distance moved: from position 120 to 100 it drops by 20. position_
      // must still hold the old value here.
      bufferOffset_ += offset - position_;
      return true;
    }
  }
  if (!Flush()) return false;
  int64_t got = 0;
  if (!WriteOnly()) {
    got = ReadFully(handle_, buffer_, kBufferBytes, offset);
    if (got < 0) {
      state = -1;
      // An empty window keeps leftover bytes from being taken for file contents.
      bufferFill_ = bufferOffset_ = 0;
      return false;
    }
  }
  bufferFill_ = got;
  bufferOffset_ = 0;
  return true;
}

int64_t TTF_FILE_BUFFERED::Read(void* dst, int64_t n) {
  if (!Open() || WriteOnly() || n <= 0) return 0;
  if (position_ >= size_) {
    state = 1;
    return 0;
  }
  if (n <= kBufferBytes) {
    // The refill starts at position_, so even a request of kBufferBytes can be met from one
    // window.
    if (bufferFill_ - bufferOffset_ < n && !LoadBuffer(position_, true)) return 0;
    // Near the end the request is cut short: at position 95 of 100, asking for 20 gives 5.
    const int64_t m = std::min({n, bufferFill_ - bufferOffset_, size_ - position_});
    if (m <= 0) {
      state = 1;
      return 0;
    }
    std::memcpy(dst, buffer_ + bufferOffset_, static_cast<size_t>(m));
    position_ += m;
    bufferOffset_ += m;
    return m;
  }
  // Larger requests bypass the window, so pending writes must reach the file first or the direct
  // read would miss them.
  if (!Flush()) return 0;
  const int64_t r = ReadFully(handle_, dst, std::min(n, size_ - position_), position_);
  if (r < 0) {
    state = -1;
    return 0;
  }
  if (r == 0) {
    state = 1;
    return 0;
  }
  // Called before position_ moves, because the index shift inside needs the old value.
  if (!LoadBuffer(position_ + r, false)) return 0;
  position_ += r;
  return r;
}

int64_t TTF_FILE_BUFFERED::Write(const void* src, int64_t n) {
  if (!Open() || n <= 0) return 0;
  if (ReadOnly()) {
    state = 1;
    return 0;
  }
  if (n <= kBufferBytes) {
    // If the bytes do not fit behind the index, the window is moved to start at position_. The
    // index is then 0, and any n up to kBufferBytes fits.
    if (bufferOffset_ + n > kBufferBytes && !LoadBuffer(position_, true)) return 0;
    std::memcpy(buffer_ + bufferOffset_, src, static_cast<size_t>(n));
    dirty_ = true;
    position_ += n;
    bufferOffset_ += n;
    // The fill grows only when the write passes its end, so overwriting in the middle keeps the
    // bytes behind it.
    bufferFill_ = std::max(bufferFill_, bufferOffset_);
    size_ = std::max(size_, position_);
    return n;
  }
  // Older pending bytes must land first. Flushed later, they could overwrite the new ones.
  if (!Flush()) return 0;
  const int64_t r = WriteFully(handle_, src, n, position_);
  if (r <= 0) {
    state = r < 0 ? -1 : 1;
    return 0;
  }
  if (r < n) state = -1;  // the file took only part: a full disk
  // The window may hold bytes the direct write replaced: always reload.
  position_ += r;
  size_ = std::max(size_, position_);
  if (state >= 0) LoadBuffer(position_, true);
  return r;
}

int64_t TTF_FILE_BUFFERED::Seek(int64_t offset, int origin) {
  if (!Open()) return 0;
  const int64_t target = SeekTarget(offset, origin, position_, size_);
  // position_ changes only once the window is in place, so a failed seek leaves it where it was.
  if (!LoadBuffer(target, false)) return 0;
  position_ = target;
  return target;
}

int64_t TTF_FILE_BUFFERED::Tell() { return Open() ? position_ : 0; }

int64_t TTF_FILE_BUFFERED::Size() { return Open() ? size_ : 0; }

int TTF_FILE_BUFFERED::Close() {
  if (handle_ < 0) return state < 0 ? -1 : 0;
  // A failed flush sets state, which turns the result below into -1.
  Flush();
  if (!handleNotOwned_ && ::close(handle_) != 0) state = -1;
  handle_ = -1;
  MemFree(buffer_);
  buffer_ = nullptr;
  return state < 0 ? -1 : 0;
}

// ---------------------------------------------------------------------------
// Memory

TTF_FILE_RAM::TTF_FILE_RAM() = default;

// The capacity is only room to write in: the stream starts empty and still grows when needed.
TTF_FILE_RAM::TTF_FILE_RAM(int64_t capacity) {
  if (capacity < 0 || static_cast<uint64_t>(capacity) > kMaxBlockBytes ||
      (data_ = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(capacity)))) == nullptr) {
    state = -1;
    return;
  }
  capacity_ = capacity;
}

// Borrows the block, which is neither freed nor enlarged. All length bytes can be read at once.
TTF_FILE_RAM::TTF_FILE_RAM(void* block, int64_t length)
    : data_(static_cast<uint8_t*>(block)), capacity_(length), size_(length), owned_(false) {
  if (block == nullptr || length < 0) {
    state = -1;
    data_ = nullptr;
    capacity_ = size_ = 0;
  }
}

TTF_FILE_RAM::~TTF_FILE_RAM() {
  if (owned_) MemFree(data_);
}

// Takes ownership and frees the earlier block if that was owned. The block must come from the Mem
// functions, which later resize and free it. The stream starts empty, and SetSize makes existing
// contents readable.
void TTF_FILE_RAM::Attach(void* block, int64_t capacity) {
  if (owned_) MemFree(data_);
  data_ = static_cast<uint8_t*>(block);
  capacity_ = block != nullptr && capacity > 0 ? capacity : 0;
  owned_ = true;
  position_ = size_ = 0;
}

void TTF_FILE_RAM::SetSize(int64_t size) {
  // A size of 500 with a capacity of 100 becomes 100.
  size_ = std::clamp<int64_t>(size, 0, capacity_);
  position_ = std::min(position_, size_);
}

int64_t TTF_FILE_RAM::Write(const void* src, int64_t n) {
  if (state < 0 || n <= 0) return 0;
  int64_t need;
  if (__builtin_add_overflow(position_, n, &need) || static_cast<uint64_t>(need) > kMaxBlockBytes) {
    state = -1;
    return 0;
  }
  if (need > capacity_) {
    // A borrowed block cannot grow, so the write fails as a whole and stores nothing.
    if (!owned_) {
      state = -1;
      return 0;
    }
    // Steps of at least kGrowStep (or the write's size); large blocks grow
    // by half again, so that many small writes stay linear.
    const int64_t grow = std::max({kGrowStep, n, capacity_ / 2});
    // Always covers need: grow is at least n, position_ is at most capacity_, and need was checked
    // against the cap.
    const int64_t wanted = std::min<int64_t>(capacity_ + grow, kMaxBlockBytes);
    void* block = MemRealloc(data_, static_cast<size_t>(wanted));
    if (block == nullptr) {
      state = -1;
      return 0;
    }
    data_ = static_cast<uint8_t*>(block);
    capacity_ = wanted;
  }
  std::memcpy(data_ + position_, src, static_cast<size_t>(n));
  position_ += n;
  size_ = std::max(size_, position_);
  return n;
}

int64_t TTF_FILE_RAM::Read(void* dst, int64_t n) {
  if (state < 0 || data_ == nullptr || n <= 0) return 0;
  if (position_ >= size_) {
    state = 1;
    return 0;
  }
  // A read across the end returns what is left. The end state comes only with the next call: 5
  // bytes asked at 8 of 10 give 2.
  const int64_t m = std::min(n, size_ - position_);
  std::memcpy(dst, data_ + position_, static_cast<size_t>(m));
  position_ += m;
  return m;
}

int64_t TTF_FILE_RAM::Seek(int64_t offset, int origin) {
  if (state < 0 || data_ == nullptr) return 0;
  position_ = SeekTarget(offset, origin, position_, size_);
  return position_;
}

}  // namespace eng
