// The table library's streams.
//
// Every table class reads and writes through `IOStream`: byte blocks,
// big-endian integers of 8, 16 and 32 bits, formatted text and copying of
// the whole stream.  `IOFStream` works on a C standard-library file,
// `IORamStream` on an engine memory stream (`eng::TTF_FILE_RAM`); the
// stream over an editor stream object lives in formats (`IOMStream`).
//
// Positions and sizes are 64-bit, so offset arithmetic on hostile input
// never wraps.  No operation throws; failures are false or a short count.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace eng {
class TTF_FILE_RAM;
}

namespace otf {

class IOStream {
 public:
  IOStream() = default;
  IOStream(const IOStream&) = delete;
  IOStream& operator=(const IOStream&) = delete;
  virtual ~IOStream() = default;

  // Supplied by each stream.
  virtual bool IsOpen() = 0;
  virtual int64_t Tell() = 0;
  virtual bool Seek(int64_t position) = 0;
  // The whole length; the position is unchanged.
  virtual int64_t Size() = 0;
  // Bytes read (may be fewer than count).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Bytes written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Cuts the stream to size bytes (nothing of an older, longer content
  // stays behind); false when the stream cannot.
  virtual bool Truncate(int64_t size) = 0;

  // Most significant byte first; false when the whole value did not come
  // (the position has still moved past the bytes that came).
  bool ReadU32(uint32_t& value);
  bool ReadU16(uint16_t& value);
  bool ReadU8(uint8_t& value);
  // True when every byte went out.
  bool WriteU32(uint32_t value);
  bool WriteU16(uint16_t value);
  bool WriteU8(uint8_t value);
  // An offset of size 1 to 4 bytes, most significant first.
  bool ReadOffset(int size, uint32_t& value);
  bool WriteOffset(int size, uint32_t value);

  // Formatted text (printf conventions, numbers always with '.'), without a
  // terminating zero; answers the bytes written.
  int64_t Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int64_t VPrintf(const char* format, va_list arguments);

  // Copies the whole stream to target (null: reads it only) in pieces of
  // 1,024 bytes; true when every piece went through.  The position is
  // restored, also after a failure.
  bool CopyTo(IOStream* target);
};

// The modes of `IOFStream`, by index: "rb", "wb", "r+b", "a+b", "w+b".
extern const char* const kFileOpenModes[5];

class IOFStream : public IOStream {
 public:
  // Closed until Open; nothing touches the disk before.  A mode index
  // outside 0 .. 4 gives an empty mode text (Open then fails).
  IOFStream(const char* path, int32_t modeIndex);
  // Adopts an open file (closed with the stream); mode index 2.
  explicit IOFStream(std::FILE* file);
  ~IOFStream() override;

  bool IsOpen() override { return file_ != nullptr; }
  int64_t Tell() override;
  bool Seek(int64_t position) override;
  int64_t Size() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  bool Truncate(int64_t size) override;

  // True when open already; else opens the path with the mode text.
  bool Open();
  void Close();
  const std::string& Path() const { return path_; }
  int32_t ModeIndex() const { return modeIndex_; }
  // The path up to and including its last separator ('\' or '/'); empty
  // when it has none.
  const std::string& Directory() const { return directory_; }

 private:
  std::string path_;
  std::string directory_;
  std::string mode_;
  int32_t modeIndex_ = 0;
  std::FILE* file_ = nullptr;
};

// A stream over an engine memory block: owned, or the caller's
// `eng::TTF_FILE_RAM` (not owned, which must outlive this stream).
// Writing past the end grows the block; a position past the end is clamped
// to the end.
class IORamStream : public IOStream {
 public:
  IORamStream();
  explicit IORamStream(eng::TTF_FILE_RAM* ram);
  // An owned copy of count bytes, positioned at 0.
  IORamStream(const void* bytes, int64_t count);
  ~IORamStream() override;

  bool IsOpen() override;
  int64_t Tell() override;
  bool Seek(int64_t position) override;
  int64_t Size() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  bool Truncate(int64_t size) override;

  // The bytes (Size() of them), or null when the stream is empty.
  const uint8_t* Data() const;
  eng::TTF_FILE_RAM& Ram() { return *ram_; }

 private:
  std::unique_ptr<eng::TTF_FILE_RAM> owned_;
  eng::TTF_FILE_RAM* ram_ = nullptr;
};

}  // namespace otf
