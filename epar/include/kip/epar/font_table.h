// Tables of an sfnt font as the licence-abstract library keeps them.
// `FontTable` carries the directory entry (tag, checksum, offset, length)
// and the checksum and padding duties every table shares; `DefaultTable`
// keeps a table the library does not interpret as its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/epar/object.h"
#include "kip/epar/stream.h"

namespace epar {

constexpr uint32_t MakeTag(char a, char b, char c, char d) {
  return (uint32_t{static_cast<uint8_t>(a)} << 24) | (uint32_t{static_cast<uint8_t>(b)} << 16) |
         (uint32_t{static_cast<uint8_t>(c)} << 8) | uint32_t{static_cast<uint8_t>(d)};
}
constexpr uint32_t kTagEPAR = MakeTag('E', 'P', 'A', 'R');
constexpr uint32_t kTagHead = MakeTag('h', 'e', 'a', 'd');

class FontTable : public Object {
 public:
  static SmartPtr<FontTable> Create(uint32_t tag);
  const char* ClassName() const override { return "FontTable"; }

  // The directory entry the table is read from.
  virtual void SetEntry(uint32_t checksum, uint32_t offset, uint32_t length);
  virtual bool VerifyChecksum(IOStream* stream, uint32_t computed);
  // Reads the table's bytes from the stream and checks them.  A table with a
  // directory entry must lie wholly inside the stream; one without covers
  // the stream from its offset to the end and has no checksum to check.
  virtual bool Read(IOStream* stream);
  // Writes the table at the stream's position, padded with zeros to a
  // multiple of 4; offset, length and checksum then describe what was
  // written.  False when any byte could not be written.
  virtual bool Write(IOStream* stream);

  uint32_t Tag() const { return tag_; }
  uint32_t Checksum() const { return checksum_; }
  uint32_t Offset() const { return offset_; }
  uint32_t Length() const { return length_; }
  bool HasEntry() const { return hasEntry_; }
  void SetTag(uint32_t tag) { tag_ = tag; }
  void SetChecksum(uint32_t checksum) { checksum_ = checksum; }
  void SetOffset(uint32_t offset) { offset_ = offset; }

  // The sfnt checksum of `length` bytes from `offset`: the sum of big-endian
  // 32-bit words, a short final word counted with zeros for its missing
  // bytes.  The stream's position is kept.
  static uint32_t ComputeChecksum(IOStream* stream, uint32_t offset, uint32_t length);
  static uint32_t ChecksumOf(const uint8_t* bytes, size_t n);

 protected:
  explicit FontTable(uint32_t tag) : tag_(tag) {}
  // Reads exactly the table's bytes (see Read) and checks the checksum.
  bool LoadBytes(IOStream* stream, std::vector<uint8_t>* bytes);
  // Writes the bytes at the stream's position and records the entry.
  bool WriteBytes(IOStream* stream, const uint8_t* bytes, size_t n);

 private:
  uint32_t tag_ = 0;
  uint32_t checksum_ = 0;
  uint32_t offset_ = 0;
  uint32_t length_ = 0;
  bool hasEntry_ = false;
};

class DefaultTable : public FontTable {
 public:
  static SmartPtr<DefaultTable> Create(uint32_t tag);
  const char* ClassName() const override { return "DefaultTable"; }

  // A table of length 0 fails to read.
  bool Read(IOStream* stream) override;
  // False (nothing written) when the table holds no bytes.
  bool Write(IOStream* stream) override;

  bool Allocate(size_t n);
  void SetData(const uint8_t* bytes, size_t n);
  const uint8_t* Data() const { return data_.empty() ? nullptr : data_.data(); }
  size_t DataSize() const { return data_.size(); }

 private:
  explicit DefaultTable(uint32_t tag) : FontTable(tag) {}
  std::vector<uint8_t> data_;
};

}  // namespace epar
