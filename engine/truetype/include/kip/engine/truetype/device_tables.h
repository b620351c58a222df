// Rasterizer and printer tables ('LTSH', 'VDMX', 'hdmx', 'gasp', 'PCLT')
// and the hinting programs and control values ('fpgm', 'prep', 'cvt ').
// LTSH keeps its values in the glyphs (TTGLYPH::yPel); the others keep
// their own records.  Programs and control values keep their full length.
#pragma once

#include <cstdint>

#include "kip/engine/truetype/table_bytes.h"

namespace eng {

class TTGLYPH;

class ltshTABLE : public TTParsedTable {
 public:
  ltshTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  const char* TypeName() const override { return "type_ltshTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;
  uint16_t version = 0;

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;
};

struct VdmxRatio {
  uint8_t bCharSet = 0, xRatio = 0, yStartRatio = 0, yEndRatio = 0;
  uint16_t offset = 0;
  int16_t group = -1;
};
struct VdmxEntry {
  uint16_t yPelHeight = 0;
  int16_t yMax = 0, yMin = 0;
};
struct VdmxGroup {
  uint16_t recordCount = 0;
  uint8_t startsz = 0, endsz = 0;
  VdmxEntry* entries = nullptr;  // MemAlloc
  uint16_t offset = 0;
};

class vdmxTABLE : public TTParsedTable {
 public:
  vdmxTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  vdmxTABLE(const vdmxTABLE& other);
  ~vdmxTABLE() override;
  const char* TypeName() const override { return "type_vdmxTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;
  static uint32_t GroupSize(const VdmxGroup& g) { return 4 + 6u * g.recordCount; }

  uint16_t version = 0;
  uint16_t ratioCount = 0;
  VdmxRatio* ratios = nullptr;  // MemAlloc
  uint16_t groupCount = 0;
  VdmxGroup* groups = nullptr;  // MemAlloc

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;

 private:
  void Free();
};

struct HdmxRecord {
  uint8_t pixelSize = 0;
  uint8_t maxWidth = 0;
  uint8_t* widths = nullptr;  // one per glyph, MemAlloc
};

class hdmxTABLE : public TTParsedTable {
 public:
  hdmxTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  hdmxTABLE(const hdmxTABLE& other);
  ~hdmxTABLE() override;
  const char* TypeName() const override { return "type_hdmxTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;

  // One more width per record for a glyph just appended to the glyphs.
  int32_t AddGlyph(const TTGLYPH* glyph);
  int32_t RemoveGlyphs(int32_t first, int32_t end);

  uint16_t version = 0;
  int16_t recordCount = 0;
  int32_t sizeDeviceRecord = 0;
  int32_t widthCount = 0;  // widths per record
  HdmxRecord* records = nullptr;  // MemAlloc

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;

 private:
  void Free();
};

struct GaspRange {
  uint16_t rangeMaxPPEM = 0;
  uint16_t rangeGaspBehavior = 0;
};

class gaspTABLE : public TTParsedTable {
 public:
  gaspTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  gaspTABLE(const gaspTABLE& other);
  ~gaspTABLE() override;
  const char* TypeName() const override { return "type_gaspTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;

  uint16_t version = 0;
  uint16_t rangeCount = 0;
  GaspRange* ranges = nullptr;  // MemAlloc

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;
};

struct pcltFields {
  uint32_t version = 0x00010000;
  uint32_t fontNumber = 0;
  uint16_t pitch = 0, xHeight = 0, style = 0, typeFamily = 0, capHeight = 0, symbolSet = 926;
  uint8_t typeface[16] = {};
  uint8_t characterComplement[8] = {};
  uint8_t fileName[6] = {};
  int8_t strokeWeight = 0, widthType = 0;
  uint8_t serifStyle = 0, reserved = 0;
};

class pcltTABLE : public TTParsedTable, public pcltFields {
 public:
  pcltTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  const char* TypeName() const override { return "type_pcltTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  // Defaults from head's unitsPerEm and hhea's ascender.
  int32_t Init() override;

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;
};

// fpgm and prep: the instruction bytes are the raw bytes, of any length.
class fpgmTABLE : public TTF_TABLE {
 public:
  fpgmTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  const char* TypeName() const override { return "type_fpgmTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  uint32_t Data(const uint8_t** bytes) const {
    *bytes = rawData;
    return rawLength;
  }
};

class prepTABLE : public TTF_TABLE {
 public:
  prepTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  const char* TypeName() const override { return "type_prepTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  uint32_t Data(const uint8_t** bytes) const {
    *bytes = rawData;
    return rawLength;
  }
};

// cvt: the raw block holds native 16-bit values and `rawLength` counts
// values (an odd last byte of the table is dropped).
class cvtTABLE : public TTF_TABLE {
 public:
  cvtTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  const char* TypeName() const override { return "type_cvtTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Read() override;
  int32_t Write() override;
  int32_t SetValues(const int16_t* values, uint32_t count);
  uint32_t Data(const int16_t** values) const {
    *values = reinterpret_cast<const int16_t*>(rawData);
    return rawLength;
  }
};

}  // namespace eng
