// OTF_FONT: an sfnt font (TrueType or OpenType) as a directory of table
// objects, read from a source stream and written whole to an output stream.
//
// Reading (ReadDirectory) checks the directory before keeping anything:
// numTables 1 .. 256; every table's offset + length within the source
// (computed in 64 bits, so it cannot wrap); a 'head' of at least 54 bytes;
// a repeated tag keeps its first entry.  A failure throws (kErrRange, -2,
// for malformed input) and leaves the table list as it was.
//
// Writing (WriteFont) sorts the directory by tag, writes the tables in the
// fixed write order (TABLE_WRITE_ORDER, then the others), each padded to
// four bytes, recomputes every checksum from the bytes written, and sets
// 'head'.checkSumAdjustment so that the file sums to 0xB1B0AFBA.  Tables
// untouched by the user are copied from the source; a short read of the
// source fails (-2) rather than writing a damaged copy.  Each table keeps
// its source offset apart from its output offset, so a font can be written
// any number of times.  After a failure the output holds a partial font:
// SaveFont writes beside the target and renames only a complete file.
//
// Codes: -2 malformed directory or source, -3 no source stream, -4 a table
// without owner, -6 a copied table not in the source, -7 no (or a failing)
// output stream.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/engine/dynarray.h"
#include "kip/engine/opentype/ot_buffer.h"
#include "kip/engine/truetype/streams.h"

namespace eng {

class OTF_FONT;

enum TABLE_STATE : int32_t { kTableInMemory = 3, kTableInSource = 4 };

// The 30 tags whose tables are written first, in this order, as one text of
// 120 characters ("cvt " ends with a blank).
extern const char TABLE_WRITE_ORDER[121];
// An empty GSUB or GPOS table: version 1.0 and three empty lists.
extern const uint8_t EMPTY_LAYOUT_TABLE[16];

class OTF_TABLE : public OT_TAGOBJECT {
 public:
  OTF_TABLE() = default;
  explicit OTF_TABLE(OT_TAG t) : OT_TAGOBJECT(t) {}
  ~OTF_TABLE() override;

  // Decodes the table into memory (the base keeps it in the source); 0.
  virtual int Read(TTF_FILE* stream);
  // Writes the table to output (null: the owner's output) and sets its
  // checksum from the bytes written.  The base copies it from the source.
  virtual void Write(TTF_FILE* output);
  // For a table encoded into the memory stream `stream`: pads it to four
  // bytes, sets the checksum and writes length bytes to output.
  virtual void WriteFromStream(TTF_FILE_RAM* stream, TTF_FILE* output);
  // The length of the table's memory form (0 for the base).
  virtual uint32_t ComputeLength();

  void Clear() { offset = length = checksum = 0, state = 0; }

  uint32_t offset = 0;        // in the source stream
  uint32_t length = 0;        // without padding
  uint32_t checksum = 0;
  int32_t state = 0;          // TABLE_STATE
  uint32_t outputOffset = 0;  // in the output, set by the last WriteFont
  OTF_FONT* owner = nullptr;

 protected:
  // The output argument, else the owner's; -7 without either.
  TTF_FILE* OutputFor(TTF_FILE* output) const;
};

// A table held as a byte block; owned only when the flag says so.
class OTF_BINARY_TABLE : public OTF_TABLE {
 public:
  OTF_BINARY_TABLE(OT_TAG t, uint8_t* block, uint32_t length, int owns);
  ~OTF_BINARY_TABLE() override;
  OTF_BINARY_TABLE(const OTF_BINARY_TABLE&) = delete;
  OTF_BINARY_TABLE& operator=(const OTF_BINARY_TABLE&) = delete;
  void Write(TTF_FILE* output) override;

  uint8_t* block = nullptr;
  int32_t owns = 0;
};

// The 'head' table, decoded.
class TABLE_HEAD : public OTF_TABLE {
 public:
  static constexpr uint32_t kSize = 54;
  TABLE_HEAD() = default;
  int Read(TTF_FILE* stream) override;
  // Encodes the 54 bytes with checkSumAdjustment 0; the owner learns where
  // the adjustment lies in the output.
  void Write(TTF_FILE* output) override;
  uint32_t ComputeLength() override {
    length = kSize;
    return kSize;
  }
  // The 54 bytes of the fields (big-endian, dates high half first).
  void Encode(uint8_t out[kSize]) const;
  void Decode(const uint8_t in[kSize]);

  uint32_t version = 0;
  uint32_t fontRevision = 0;
  uint32_t checkSumAdjustment = 0;
  uint32_t magicNumber = 0;
  uint16_t flags = 0;
  uint16_t unitsPerEm = 0;
  int64_t created = 0;
  int64_t modified = 0;
  int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t macStyle = 0;
  uint16_t lowestRecPPEM = 0;
  int16_t fontDirectionHint = 0;
  int16_t indexToLocFormat = 0;
  int16_t glyphDataFormat = 0;
};

class OTF_FONT : public OT_OBJECT {
 public:
  static constexpr int kMaxTables = 256;

  OTF_FONT() = default;
  ~OTF_FONT() override;
  OTF_FONT(const OTF_FONT&) = delete;
  OTF_FONT& operator=(const OTF_FONT&) = delete;

  // A TABLE_HEAD for "head", else a plain table; owner this font.
  virtual OTF_TABLE* CreateTable(OT_TAG tag);

  // Reads the directory at fontOffset of the source and the 'head' table;
  // answers the number of tables in the list.
  int ReadDirectory();
  // Writes the font to the output; 'OTTO' when versionFlag is set or the
  // font has a 'CFF ' table, else 1.0.  Answers 0.
  int WriteFont(int versionFlag);
  // Writes the font into a new file beside path and renames it over path
  // when complete; on failure path is untouched.  Answers 0 or throws.
  int SaveFont(const char* path, int versionFlag);

  int TableCount() const { return tables.Count(); }
  OTF_TABLE* Table(int i) const { return i >= 0 && i < tables.Count() ? *tables.At(i) : nullptr; }
  int FindTableIndex(const char* tag) const;
  OTF_TABLE* FindTable(const char* tag) const;
  int FindTableIndexByValue(uint32_t value) const;
  // Stable sort by CompareTablesByTag.
  void SortTablesByTag();
  // With 'GPOS' and without 'GSUB': appends an empty 'GSUB'; 1, else 0.
  int AddEmptyGSUB();
  // Deletes the table at index and stores replacement there (owner set
  // when it has none).
  void ReplaceTable(int index, OTF_TABLE* replacement);
  // Appends a table (owner set when it has none).
  void AddTable(OTF_TABLE* table);

  // The member offsets of a TrueType collection ('ttcf'), or {0} for a
  // single font.  Every offset must leave room for an sfnt header (-2).
  static std::vector<uint32_t> MemberOffsets(TTF_FILE* stream);

  TTF_FILE* source = nullptr;  // not owned
  TTF_FILE* output = nullptr;  // not owned
  uint32_t fontOffset = 0;
  uint32_t adjustmentPosition = 0;
  DYNARRAY<OTF_TABLE*> tables;  // owned
};

// A heap copy of EMPTY_LAYOUT_TABLE (the caller frees it with delete[]);
// *length = 16.
uint8_t* NewEmptyLayoutTable(uint32_t* length);
// The sfnt checksum of a block: its big-endian words, the last one padded
// with zero bytes.
uint32_t TableChecksum(const uint8_t* data, uint32_t length);
// Directory order: the tags as big-endian numbers.  <0, 0, >0.
int CompareTablesByTag(const OTF_TABLE* a, const OTF_TABLE* b);
// Write order: position in TABLE_WRITE_ORDER, unlisted tags last.
int CompareTablesByWriteOrder(const OTF_TABLE* a, const OTF_TABLE* b);
// The position of a tag in TABLE_WRITE_ORDER, or 30 when not listed.
int WriteOrderPosition(OT_TAG tag);

// The sfnt header's binary-search fields for a table count.
struct SfntSearchFields {
  uint16_t searchRange = 0;
  uint16_t entrySelector = 0;
  uint16_t rangeShift = 0;
};
SfntSearchFields SearchFieldsFor(int numTables);

}  // namespace eng
