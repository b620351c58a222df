// Byte streams of the signing library.
//
// Every stream failure is a thrown `sign::Error` (see error.h); no stream
// reports a failure through a return value, and a read either delivers all
// the bytes asked for or throws.  Counts are signed 32-bit; a negative count
// is refused before anything moves (257 for reads, 259 for writes).
//
// Streams are single-owner values; a stream never owns the stream it reads
// from.
//
//   MemoryStream      reads and writes one contiguous buffer (owned or borrowed)
//   FileStream        reads (and writes) a file through a descriptor
//   Base64InStream    decodes 8-bit base64 text read from another stream
//   UniBase64InStream decodes UTF-16LE base64 text read from another stream
//   DupStream         reads through another stream, keeping a copy of the bytes
#pragma once

#include <cstdint>

namespace sign {

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Copies exactly n bytes into `buffer` or throws; n = 0 does nothing.
  virtual void Read(void* buffer, int32_t n) = 0;
  // True when no byte is left.
  virtual bool AtEnd() = 0;
  // The bytes left, or -1 when the stream cannot tell.
  virtual int32_t Remaining() = 0;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes all n bytes or throws.
  virtual void Write(const void* data, int32_t n) = 0;
};

class MemoryStream : public InputStream, public OutputStream {
 public:
  static constexpr int32_t kGrowthStep = 0x4000;

  MemoryStream() = default;
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  ~MemoryStream() override;

  // Reads from and writes into `data` (size bytes) from position 0.  A
  // borrowed buffer is neither freed nor grown.  Whatever buffer the stream
  // held before is released first (when owned).
  void Attach(int32_t size, void* data, bool borrowed);
  // An owned buffer of exactly `size` bytes, copied from `source` when not
  // null; position 0.  A negative size throws 259.
  void Allocate(int32_t size, const void* source);
  // Releases an owned buffer; the stream is then empty.
  void Clear();
  // Hands an owned buffer (malloc'd; release with free) to the caller and
  // leaves the stream empty; a borrowed buffer gives null and stays.
  uint8_t* Detach();
  // A growth step of 0 makes an owned buffer fixed-size: writing past it
  // throws 259, as for a borrowed buffer.
  void SetGrowthStep(int32_t step) { step_ = step; }

  void Read(void* buffer, int32_t n) override;
  bool AtEnd() override { return position_ >= size_; }
  int32_t Remaining() override { return size_ - position_; }
  void Write(const void* data, int32_t n) override;

  const uint8_t* Data() const { return buffer_; }
  int32_t Size() const { return size_; }
  int32_t Position() const { return position_; }
  bool Borrowed() const { return borrowed_; }

 private:
  uint8_t* buffer_ = nullptr;
  int32_t size_ = 0;  // valid bytes for reading, capacity for writing
  bool borrowed_ = false;
  int32_t position_ = 0;
  int32_t step_ = kGrowthStep;
};

class FileStream : public InputStream, public OutputStream {
 public:
  FileStream() = default;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream() override { Close(); }

  // Opens a regular file for reading.  Throws 261 when it cannot be opened,
  // is not a regular file, or holds 2^31 bytes or more (the library's counts
  // are 32-bit).
  void Open(const char* path);
  void Close();

  // Moves the position first, then reads; fewer bytes than asked throw 258.
  void Read(void* buffer, int32_t n) override;
  bool AtEnd() override { return position_ >= size_; }
  int32_t Remaining() override { return size_ - position_; }
  void Write(const void* data, int32_t n) override;

  int32_t Position() const { return position_; }
  int32_t Size() const { return size_; }

 private:
  int fd_ = -1;
  int32_t position_ = 0;
  int32_t size_ = 0;
};

// Shared decoding of the two base64 streams.  The data ends at the first pad
// that shortens a group, at the first invalid character (consumed; the
// characters of an unfinished group before it are dropped), or where the
// source runs out.  Space, tab, CR and LF are skipped anywhere.  Remaining()
// is always -1; a read past the end throws 257 and keeps throwing.
class Base64StreamBase : public InputStream {
 public:
  void Read(void* buffer, int32_t n) override;
  bool AtEnd() override;
  int32_t Remaining() override { return -1; }

 protected:
  static constexpr int kTextUnits = 256;
  explicit Base64StreamBase(InputStream* source) : source_(source) {}
  void Reset(InputStream* source);
  // Refills text_ from the source; returns the number of units (0 at the end).
  virtual int32_t Refill() = 0;

  InputStream* source_;
  uint16_t text_[kTextUnits] = {};

 private:
  bool NextSextets(int s[4]);
  void DecodeGroup();

  uint8_t group_[3] = {};
  int32_t groupIndex_ = 0;
  int32_t groupCount_ = 0;  // 0..3, or -1 once the end is known
  int32_t textIndex_ = 0;
  int32_t textCount_ = 0;
};

// 8-bit base64 text; bytes at or above 0x80 are invalid characters.
class Base64InStream : public Base64StreamBase {
 public:
  explicit Base64InStream(InputStream* source = nullptr) : Base64StreamBase(source) {}
  // Starts decoding from `source` at its current position (for example a
  // file stream past a PEM header line).
  void SetSource(InputStream* source) { Reset(source); }

 protected:
  int32_t Refill() override;
};

// UTF-16 little-endian base64 text.  One byte-order mark U+FEFF at the very
// start of the text is skipped; any other non-ASCII unit is invalid.
class UniBase64InStream : public Base64StreamBase {
 public:
  explicit UniBase64InStream(InputStream* source = nullptr) : Base64StreamBase(source) {}
  void SetSource(InputStream* source) {
    Reset(source);
    atStart_ = true;
  }

 protected:
  int32_t Refill() override;

 private:
  bool atStart_ = true;
};

// Reads through `inner` and copies every byte read into `capture`; a read
// that would pass `capacity` throws -1 before reading anything.
class DupStream : public InputStream {
 public:
  DupStream(InputStream* inner, uint8_t* capture, int32_t capacity)
      : capture_(capture), capacity_(capacity), inner_(inner) {}
  void Read(void* buffer, int32_t n) override;
  bool AtEnd() override { return inner_->AtEnd(); }
  int32_t Remaining() override { return inner_->Remaining(); }
  int32_t Position() const { return position_; }

 private:
  uint8_t* capture_;
  int32_t capacity_;
  int32_t position_ = 0;
  InputStream* inner_;
};

}  // namespace sign
