// The engine's byte streams and file helpers.
//
// Every reader and writer of the engine moves bytes through `TTF_FILE`: a
// byte-addressed, seekable source or sink with a state word.  Streams move
// raw bytes only; big-endian items are converted by the sfnt objects
// (sfnt_object.h).
//
// Contract of every stream:
//   - `state` 0: good; 1: a read found no more data, or a transfer moved
//     nothing; negative: unusable (the file did not open, memory could not
//     be had, a write to the file failed).  Only constructors and transfers
//     set it, and nothing clears it.
//   - Once the stream is closed or its state is negative, every operation
//     answers 0 and touches nothing.
//   - Reads never deliver bytes past `Size()`; seeks are clamped to
//     0 .. `Size()`, so a stream never has holes of unwritten bytes.
//   - Counts and offsets are 64-bit; a negative count moves nothing.
//
// Files are opened with POSIX descriptors.  Files created here get mode
// 0666 under the user's umask.  Whoever replaces a file writes a work file
// beside it (`CreateWorkFileBeside`) and renames it over the target
// (`RenameFile`), so the old file survives any failure.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace eng {

// Open flags of the buffered stream: reading a font, and writing one (read
// and write, so that the writer can read back its bytes for checksums).
inline constexpr int kOpenRead = O_RDONLY;
inline constexpr int kOpenWrite = O_RDWR | O_CREAT | O_TRUNC;

enum SeekOrigin : int { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

class TTF_FILE {
 public:
  TTF_FILE() = default;
  virtual ~TTF_FILE();
  TTF_FILE(const TTF_FILE&) = delete;
  TTF_FILE& operator=(const TTF_FILE&) = delete;

  // Returns the count written.
  virtual int64_t Write(const void* src, int64_t n) = 0;
  // Returns the count delivered (at most n, never past the end).
  virtual int64_t Read(void* dst, int64_t n) = 0;
  // Moves to offset from the start (kSeekSet), the current position
  // (kSeekCur) or the end (kSeekEnd), clamped to 0 .. Size(); returns the
  // new position.  Another origin leaves the position where it is.
  virtual int64_t Seek(int64_t offset, int origin) = 0;
  virtual int64_t Tell() = 0;
  // The length of the stream's data.
  virtual int64_t Size() = 0;
  // Releases the file; 0 when everything reached it, -1 when a write
  // failed (state becomes -1).  The object stays and answers 0 afterwards.
  virtual int Close() = 0;

  bool Good() const { return state == 0; }
  // The storage: the memory block of a memory stream, else null.
  virtual void* Data() { return nullptr; }

  int32_t state = 0;
};

// An unbuffered file descriptor.
class TTF_FILE_PC : public TTF_FILE {
 public:
  // Opens path with the POSIX flags; a created file gets mode 0666 & ~umask.
  TTF_FILE_PC(const char* path, int flags);
  ~TTF_FILE_PC() override;

  int64_t Write(const void* src, int64_t n) override;
  int64_t Read(void* dst, int64_t n) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Tell() override;
  int64_t Size() override;
  int Close() override;

 private:
  template <typename Call>
  int64_t Transfer(int64_t n, Call call);
  int handle_ = -1;
};

// A file descriptor behind a 64 KiB read-modify-write buffer: the stream
// that reads and writes font files.  Transfers up to 64 KiB go through the
// buffer, larger ones straight to the file.  The buffer reaches the file on
// Flush, on any move of the window, on Close and in the destructor.
class TTF_FILE_BUFFERED : public TTF_FILE {
 public:
  static constexpr int64_t kBufferBytes = 65536;
  // A window position within this many bytes of the buffer's end reloads.
  static constexpr int64_t kWindowReserve = 512;

  // Opens path (owned handle).  kOpenWrite creates and truncates.
  TTF_FILE_BUFFERED(const char* path, int flags);
  // Uses an open descriptor, which the stream never closes.
  TTF_FILE_BUFFERED(int handle, int flags);
  ~TTF_FILE_BUFFERED() override;

  int64_t Write(const void* src, int64_t n) override;
  int64_t Read(void* dst, int64_t n) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Tell() override;
  int64_t Size() override;
  int Close() override;

  // Writes the buffer's pending bytes; false (state -1) when the file
  // refused them.
  bool Flush();

 private:
  void Attach(int handle, int flags);
  bool Open() const { return handle_ >= 0 && state >= 0; }
  bool WriteOnly() const { return (openFlags_ & O_ACCMODE) == O_WRONLY; }
  bool ReadOnly() const { return (openFlags_ & O_ACCMODE) == O_RDONLY; }
  int64_t BufferStart() const { return position_ - bufferOffset_; }
  bool LoadBuffer(int64_t offset, bool force);

  int handle_ = -1;
  int openFlags_ = 0;
  uint8_t* buffer_ = nullptr;
  int64_t position_ = 0;
  int64_t size_ = 0;
  int64_t bufferOffset_ = 0;
  int64_t bufferFill_ = 0;
  bool dirty_ = false;
  bool handleNotOwned_ = false;
};

// A memory block, owned (and growable) or wrapping a caller's block.
class TTF_FILE_RAM : public TTF_FILE {
 public:
  static constexpr int64_t kGrowStep = 4096;

  // No block yet; the first write allocates one.
  TTF_FILE_RAM();
  // An owned block of `capacity` bytes, size 0.
  explicit TTF_FILE_RAM(int64_t capacity);
  // Wraps `length` bytes of the caller's block (not owned, never grown).
  TTF_FILE_RAM(void* block, int64_t length);
  ~TTF_FILE_RAM() override;

  int64_t Write(const void* src, int64_t n) override;
  int64_t Read(void* dst, int64_t n) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Tell() override { return position_; }
  int64_t Size() override { return size_; }
  int Close() override { return 0; }
  void* Data() override { return data_; }

  // Gives an empty stream a block from MemAlloc of `capacity` bytes, which
  // the stream then owns, grows and frees.
  void Attach(void* block, int64_t capacity);
  // Sets the data's length (at most the capacity).
  void SetSize(int64_t size);
  int64_t Capacity() const { return capacity_; }

 private:
  uint8_t* data_ = nullptr;
  int64_t capacity_ = 0;
  int64_t position_ = 0;
  int64_t size_ = 0;
  bool owned_ = true;
};

// Renames from over to (an atomic replace of an existing target): 0 when
// renamed, -1 when the source does not exist, -2 when access was denied,
// -3 for any other failure (another device, a full disk, ...).  On failure
// nothing is removed.
int RenameFile(const char* from, const char* to);

// The folder for temporary files ($TMPDIR, else /tmp) with a trailing '/'
// into buffer; -1 when it does not fit in `length` bytes with its
// terminating zero, else 0.
int GetTempFolder(size_t length, char* buffer);

// Creates a new, empty file of a unique name beside `target` (same folder,
// so that renaming it over the target stays on one file system), with mode
// 0666 under the umask.  Returns its open descriptor (read and write) and
// its path in *path, or -1.
int CreateWorkFileBeside(const char* target, std::string* path);

// Creates a new, empty file of a unique name in the temporary folder
// (mkstemp: never follows a planted link).  Descriptor and path, or -1.
int CreateTempFile(const char* prefix, std::string* path);

// A file-system entry of that name exists and is not a directory.
bool FileExists(const char* path);
// An entry of that name exists and is a directory (a trailing '/' is
// ignored).
bool DirectoryExists(const char* path);

// The MacBinary header's file type (offset 65) and creator (offset 69) as
// the four bytes stand in the file; 0 when both were read, else -1.
int ReadMacFileType(const char* path, uint32_t* type, uint32_t* creator);

// Reverses the four bytes of x.
inline uint32_t Swap32(uint32_t x) {
  return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

}  // namespace eng
