// Embedded bitmap strikes: the 'EBLC' index (size records with index
// subtables), the 'EBDT' glyph images and the 'EBSC' scale records.
// Apple's 'bloc' and 'bdat' read through the same classes and are written
// back as 'EBLC' and 'EBDT'.
//
// The object tree: eblcTABLE -> TTbitmapSizeTable (one per strike) ->
// IndexSubTableArray; ebdtTABLE -> TTBitmapTable (one per strike, sorted
// by ppem then bit depth) -> TTBitglyphTable (one per glyph, sorted by
// glyph id); ebscTABLE -> TTbitmapScaleTable.
//
// Reading decodes the whole table with the bounds-checked reader: a size
// or subtable count the table cannot hold, an index subtable with its last
// glyph before its first, subtables, offsets or images outside their table
// fail the table (error 3 or 4; it is then written back unchanged).  The
// EBDT reads through the container's EBLC (read first); without one it
// stays raw.
//
// Writing: the EBDT rebuilds the EBLC from its strikes (index format 3, or
// 1 once a run's images pass 65,535 bytes; image format 1, small metrics,
// byte-aligned rows) and writes the images; the EBLC then writes the
// index.  A strike whose records repeat a glyph, name a glyph the font does
// not have, or whose metrics do not fit small metrics (a width, height or
// advance above 255, a bearing outside -128 .. 127) fails the rebuild
// (EBDT error 3), never wraps.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/engine/truetype/table_bytes.h"

namespace eng {

class TTF;

// One EBLC size record (48 bytes in the file); children: IndexSubTableArray.
class TTbitmapSizeTable : public TTObject {
 public:
  TTbitmapSizeTable() = default;
  TTbitmapSizeTable(const TTbitmapSizeTable& other) : TTObject(other) { CopyFields(other); }
  const char* TypeName() const override { return "type_TTbitmapSizeTable"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;

  uint32_t indexSubTableArrayOffset = 0;
  uint32_t indexTablesSize = 0;
  uint32_t numberOfIndexSubTables = 0;
  uint32_t colorRef = 0;
  uint8_t hori[12] = {};
  uint8_t vert[12] = {};
  uint16_t startGlyphIndex = 0;
  uint16_t endGlyphIndex = 0;
  uint8_t ppemX = 0, ppemY = 0, bitDepth = 1, flags = 1;

 private:
  void CopyFields(const TTbitmapSizeTable& o);
};

// One index subtable with its 8-byte array entry.
class IndexSubTableArray : public TTObject {
 public:
  IndexSubTableArray() = default;
  IndexSubTableArray(const IndexSubTableArray& other) : TTObject(other) { CopyFields(other); }
  const char* TypeName() const override { return "type_IndexSubTableArray"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;

  // Bytes of the subtable without its array entry.
  uint32_t ByteSize() const;

  uint16_t firstGlyphIndex = 0;
  uint16_t lastGlyphIndex = 0;
  uint32_t additionalOffsetToIndexSubtable = 0;
  uint16_t indexFormat = 0;
  uint16_t imageFormat = 0;
  uint32_t imageDataOffset = 0;
  std::vector<uint32_t> offsets;  // formats 1 and 3: glyph count + 1
  uint32_t imageSize = 0;         // formats 2 and 5
  uint8_t bigMetrics[8] = {};     // formats 2 and 5
  uint32_t glyphCount = 0;        // last - first + 1, or numGlyphs (4, 5)
  std::vector<uint16_t> pairGlyphs;   // format 4: numGlyphs + 1
  std::vector<uint16_t> pairOffsets;  // format 4: numGlyphs + 1
  std::vector<uint16_t> glyphIds;     // format 5: numGlyphs

 private:
  void CopyFields(const IndexSubTableArray& o);
};

class eblcTABLE : public TTParsedTable {
 public:
  eblcTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  eblcTABLE(const eblcTABLE& other) = default;
  const char* TypeName() const override { return "type_eblcTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;

  TTbitmapSizeTable* Size(int32_t i) const { return static_cast<TTbitmapSizeTable*>(Child(i)); }
  // The glyph count of size record i's subtables (0 for no record).
  uint32_t SizeGlyphCount(int32_t i) const;

  uint32_t version = 0x00020000;

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;
};

// One glyph image.  Rows are padded to 16 bits, top row first, most
// significant bit leftmost.
class TTBitglyphTable : public TTObject {
 public:
  explicit TTBitglyphTable(uint8_t depthShift = 0) : depthShift(depthShift) {}
  TTBitglyphTable(const TTBitglyphTable& other) : TTObject(other) { CopyFields(other); }
  const char* TypeName() const override { return "type_TTBitglyphTable"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;

  // height, width, x offset (signed), y offset = byte 3 (signed) - height,
  // advance; row bytes from the width and depth.
  void SetMetrics(const uint8_t* bytes);
  void ComputeRowBytes() { rowBytes = static_cast<uint16_t>((((uint32_t{width} << depthShift) + 15) / 16) * 2); }
  // Bytes of a row that carry the image.
  uint32_t ImageRowBytes() const { return ((uint32_t{width} << depthShift) + 7) / 8; }
  bool IsEmpty() const { return rowBytes == 0 || height == 0 || width == 0 || image.empty(); }

  uint16_t glyphId = 0;
  uint16_t rowBytes = 0;
  uint16_t height = 0, width = 0;
  int16_t advance = 0;
  int16_t xOffset = 0;
  int16_t yOffset = 0;
  std::vector<uint8_t> image;  // height × rowBytes
  uint8_t depthShift = 0;

 private:
  void CopyFields(const TTBitglyphTable& o);
};

// One strike: its glyph records sorted by glyph id.
class TTBitmapTable : public TTObject {
 public:
  TTBitmapTable(uint8_t ppem, uint8_t bitDepth);
  TTBitmapTable(const TTBitmapTable& other) : TTObject(other) { CopyFields(other); }
  const char* TypeName() const override { return "type_TTBitmapTable"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;

  TTBitglyphTable* Glyph(int32_t i) const { return static_cast<TTBitglyphTable*>(Child(i)); }
  // Takes the record: replaces the image of a record with its glyph id,
  // else inserts it in glyph order.  False (record still the caller's)
  // when memory ran out.
  bool AddGlyph(TTBitglyphTable* record);
  // The record of a glyph id, or null.
  TTBitglyphTable* FindGlyph(uint16_t glyphId) const;
  void SortGlyphs();

  uint8_t ppem = 0;
  uint8_t bitDepth = 1;
  int16_t ascender = 0;
  int16_t descender = 0;
  uint8_t lineMetrics[12] = {};

 private:
  void CopyFields(const TTBitmapTable& o);
};

class ebdtTABLE : public TTParsedTable {
 public:
  ebdtTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  ebdtTABLE(const ebdtTABLE& other) = default;
  const char* TypeName() const override { return "type_ebdtTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;

  TTBitmapTable* Strike(int32_t i) const { return static_cast<TTBitmapTable*>(Child(i)); }
  // The strike of that ppem and depth, or null.
  TTBitmapTable* FindStrike(uint8_t ppem, uint8_t bitDepth) const;
  // Adds the record to the strike of ppem and depth (made when missing);
  // false when memory ran out (the record stays the caller's).
  bool AddGlyph(TTBitglyphTable* record, uint8_t ppem, uint8_t bitDepth);
  // Rebuilds the container's EBLC from the strikes and the image bytes;
  // errorCode 3 when a strike fails, 1 when memory runs out.
  int32_t RebuildLocations();

  uint32_t version = 0x00020000;
  std::vector<uint8_t> imageData;  // the rebuilt images, after the version

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;

 private:
  void SortStrikes();
};

class TTbitmapScaleTable : public TTObject {
 public:
  TTbitmapScaleTable() = default;
  TTbitmapScaleTable(const TTbitmapScaleTable& other) : TTObject(other) { CopyFields(other); }
  const char* TypeName() const override { return "type_TTbitmapScaleTable"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;

  uint8_t hori[12] = {};
  uint8_t vert[12] = {};
  uint8_t ppemX = 0, ppemY = 0, substitutePpemX = 0, substitutePpemY = 0;

 private:
  void CopyFields(const TTbitmapScaleTable& o);
};

class ebscTABLE : public TTParsedTable {
 public:
  ebscTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  ebscTABLE(const ebscTABLE& other) = default;
  const char* TypeName() const override { return "type_ebscTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;

  uint32_t version = 0x00020000;

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;
};

}  // namespace eng
