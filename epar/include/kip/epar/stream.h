// Byte streams of the licence-abstract library.  Numbers cross a stream
// big-endian.  Reads report short counts (or false), never read outside the
// stream's content, and never throw.
//
// IOMStream: memory, either owned (grows in steps of 4096 bytes) or borrowed
// (the caller's buffer, fixed size, written in place).
// IOFStream: a file through the C runtime; paths are UTF-8 with "/".
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kip/epar/object.h"
#include "kip/epar/ustring.h"

namespace epar {

class IOStream : public Object {
 public:
  const char* ClassName() const override { return "IOStream"; }

  virtual bool IsOpen() = 0;
  virtual int64_t Tell() = 0;
  virtual bool Seek(int64_t position) = 0;
  virtual int64_t Size() = 0;
  virtual size_t Read(void* buffer, size_t n) = 0;

  virtual bool ReadU32(uint32_t* v);
  virtual bool ReadU16(uint16_t* v);
  virtual bool ReadU8(uint8_t* v);

  virtual size_t Write(const void* buffer, size_t n) = 0;
  virtual bool WriteU32(uint32_t v);
  virtual bool WriteU16(uint16_t v);
  virtual bool WriteU8(uint8_t v);

  // Copies the whole content into `target` (or only reads it when target is
  // null); the position is kept.  False on a short read or write.
  virtual bool CopyTo(IOStream* target);
  // The C text without its terminator; returns the bytes written.
  virtual size_t WriteString(const char* text);
  virtual size_t Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual size_t VPrintf(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));

  // Writes n zero bytes; true when all were written.
  bool WriteZeros(size_t n);
};

class IOMStream : public IOStream {
 public:
  static SmartPtr<IOMStream> CreateEmpty();
  static SmartPtr<IOMStream> CreateAttached(void* buffer, uint32_t n);
  static SmartPtr<IOMStream> CreateCopy(const void* buffer, uint32_t n);
  ~IOMStream() override;
  const char* ClassName() const override { return "IOMStream"; }

  bool IsOpen() override { return data_ != nullptr && size_ > 0; }
  int64_t Tell() override { return position_; }
  bool Seek(int64_t position) override;
  int64_t Size() override { return size_; }
  size_t Read(void* buffer, size_t n) override;
  size_t Write(const void* buffer, size_t n) override;

  bool Open() { return IsOpen(); }
  void Close();
  // Refers to the caller's buffer (borrowed, fixed size).
  void Attach(void* buffer, uint32_t n);
  // Copies the caller's bytes into an owned buffer.
  bool CopyFrom(const void* buffer, uint32_t n);
  uint8_t* Data() { return data_; }
  uint32_t DataSize() const { return size_; }
  uint32_t Capacity() const { return capacity_; }
  // Forgets the buffer without freeing it: whoever took Data() owns it now
  // (std::free).
  void ReleaseBuffer();

 private:
  IOMStream() = default;
  bool Grow(uint64_t size);

  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
  int64_t position_ = 0;
  bool borrowed_ = false;
};

class IOFStream : public IOStream {
 public:
  // Open modes by index: 0 "rb", 1 "wb", 2 "r+b", 3 "a+b", 4 "w+b".
  static SmartPtr<IOFStream> CreateForPath(const SmartPtr<UString>& path, int modeIndex);
  static SmartPtr<IOFStream> CreateForPath(const char* utf8Path, int modeIndex);
  // Wraps a handle opened by the caller (the stream closes it).
  static SmartPtr<IOFStream> CreateForHandle(std::FILE* handle);
  ~IOFStream() override;
  const char* ClassName() const override { return "IOFStream"; }

  bool IsOpen() override { return file_ != nullptr; }
  int64_t Tell() override;
  bool Seek(int64_t position) override;
  int64_t Size() override;
  size_t Read(void* buffer, size_t n) override;
  size_t Write(const void* buffer, size_t n) override;

  bool Open();
  // True when the file was open and closed without error.
  bool Close();
  const std::string& Path() const { return path_; }
  // 2 for a stream made from a handle, 1 for one made from a path.
  int Origin() const { return origin_; }
  // The path up to and including its last "/", or "".
  const std::string& Directory() const { return directory_; }

 private:
  IOFStream() = default;

  std::string path_;
  std::string directory_;
  std::FILE* file_ = nullptr;
  std::string mode_;
  int origin_ = 1;
};

}  // namespace epar
