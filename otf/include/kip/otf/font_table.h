// The base of every sfnt table of the library, the table kept as plain
// bytes, and the tag-to-table registry of one font.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kip/otf/streams.h"

namespace otf {

// A tag as a number whose bytes, most significant first, are the tag's
// characters: 'OS/2' is 0x4F532F32.
constexpr uint32_t TagOf(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint32_t(uint8_t(t[3]));
}

// The directory record of a table.  Offset is where its first byte lies in
// the stream; length counts its bytes without the zero padding after it.
struct TableEntry {
  uint32_t tag = 0;
  uint32_t checksum = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The sum of the big-endian 32-bit words of length bytes from offset (a
// last partial word padded with zeros as far as the stream holds it;
// reading stops at the end of the stream).  The position is restored.
uint32_t ComputeChecksum(IOStream& stream, int64_t offset, uint32_t length);

class FontTable {
 public:
  explicit FontTable(uint32_t tag) { entry_.tag = tag; }
  FontTable(const FontTable&) = delete;
  FontTable& operator=(const FontTable&) = delete;
  virtual ~FontTable() = default;

  virtual void SetEntry(uint32_t checksum, uint32_t offset, uint32_t length);
  // Whether the computed checksum is the entry's.
  virtual bool VerifyChecksum(IOStream& stream, uint32_t computed);
  // Base: false for an entry of offset and length 0, or one that reaches
  // past the end of the stream; otherwise positions the stream at the
  // table and answers VerifyChecksum.  Derived classes call it first and
  // parse only after true.
  virtual bool Read(IOStream& stream);
  // Base, called last by derived classes after writing their bytes at the
  // current position: false for an entry whose offset is 0; the length
  // becomes the bytes written since the offset, zero bytes pad it to a
  // multiple of 4, and the checksum of the padded bytes is stored.
  virtual bool Write(IOStream& stream);
  // The table's block of a feature file; the base writes nothing.
  virtual bool WriteFeatureText(IOStream& stream);

  uint32_t Tag() const { return entry_.tag; }
  uint32_t Checksum() const { return entry_.checksum; }
  void SetChecksum(uint32_t checksum) { entry_.checksum = checksum; }
  uint32_t Offset() const { return entry_.offset; }
  void SetOffset(uint32_t offset) { entry_.offset = offset; }
  uint32_t Length() const { return entry_.length; }
  const TableEntry& Entry() const { return entry_; }

 protected:
  // After the base Read: the table's length bytes from its offset, whole;
  // false when fewer came.
  bool ReadBody(IOStream& stream, std::vector<uint8_t>* bytes);
  // Writes the bytes at the current position, then the base Write.
  bool WriteBody(IOStream& stream, const uint8_t* bytes, uint32_t count);

 private:
  TableEntry entry_;
};

// A table kept as its bytes.
class DefaultTable : public FontTable {
 public:
  using FontTable::FontTable;

  // The length bytes at the offset (false for a length of 0 or a short read).
  bool Read(IOStream& stream) override;
  // The held bytes (false when none are held or the length is 0).
  bool Write(IOStream& stream) override;

  // Replaces the bytes with a copy; false for null or no bytes.  The
  // entry's length is not touched.
  bool SetData(const void* bytes, uint32_t count);
  const uint8_t* Data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  uint32_t DataSize() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

// The creators of the table classes by tag: the first entry whose tag
// matches and that has a creator makes the table.  Classes of later
// libraries fill their entries; until then an entry's creator is null.
using TableCreator = FontTable* (*)(uint32_t tag);
struct TableCreatorEntry {
  uint32_t tag;
  TableCreator create;
};
inline constexpr int kTableCreatorCount = 13;
extern const TableCreatorEntry kTableCreators[kTableCreatorCount];

// The tables of one font by tag, ordered by the tag as an unsigned number
// (upper-case tags before lower-case ones).  Each `OpenTypeFont` owns
// one; `Instance` answers the factory of the innermost font alive on the
// calling thread (or the thread's own when none is), so two fonts never
// mix, on one thread or across threads.
class TableFactory {
 public:
  TableFactory() = default;
  TableFactory(const TableFactory&) = delete;
  TableFactory& operator=(const TableFactory&) = delete;
  ~TableFactory();

  static TableFactory& Instance();

  // The table of the tag when held; otherwise a new one: a DefaultTable
  // with raw, else through the creators (null for a tag without a
  // creator: nothing is entered).
  FontTable* Create(uint32_t tag, bool raw);
  // The held table, or Create(tag, false) with create, else null.
  FontTable* Find(uint32_t tag, bool create);
  template <typename T>
  T* FindAs(uint32_t tag) {
    return dynamic_cast<T*>(Find(tag, false));
  }
  // The tags held, ascending.
  void Tags(std::vector<uint32_t>& tags) const;
  // Takes the table out and hands it to the caller (null when absent).
  std::unique_ptr<FontTable> Remove(uint32_t tag);
  // Enters a table (replacing and destroying one of the same tag).
  FontTable* Insert(std::unique_ptr<FontTable> table);
  size_t Count() const { return tables_.size(); }
  void Clear() { tables_.clear(); }

 private:
  friend class CurrentFactory;
  std::map<uint32_t, std::unique_ptr<FontTable>> tables_;
};

// Makes a factory the calling thread's innermost one for its lifetime.
class CurrentFactory {
 public:
  explicit CurrentFactory(TableFactory& factory);
  ~CurrentFactory();
  CurrentFactory(const CurrentFactory&) = delete;
  CurrentFactory& operator=(const CurrentFactory&) = delete;

 private:
  TableFactory* factory_;
};

}  // namespace otf
