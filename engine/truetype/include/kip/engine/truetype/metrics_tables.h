// The font header ('head'), the horizontal and vertical headers ('hhea',
// 'vhea'), the maximum profile ('maxp') and the metrics tables ('hmtx',
// 'vmtx').  The per-glyph metrics live in the glyphs (glyf.h); for a font
// without outlines of its own (CFF) the maxp table keeps metric-only glyphs
// and the headers keep the values read.
//
// Dates are 64-bit seconds since 1904-01-01 00:00 UTC.  The head table
// takes the current time from `clock` (Unix seconds), so a test can make
// written files reproducible.
#pragma once

#include <cstdint>

#include "kip/engine/truetype/table_bytes.h"

namespace eng {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kMacEpochOffset = 2082844800;
inline int64_t ToMacDate(int64_t unixSeconds) { return unixSeconds + kMacEpochOffset; }
inline int64_t FromMacDate(int64_t date) { return date == 0 ? 0 : date - kMacEpochOffset; }

struct headFields {
  uint32_t version = 0x00010000;
  uint32_t fontRevision = 0;
  uint32_t checkSumAdjustment = 0;
  uint32_t magicNumber = 0x5F0F3CF5;
  uint16_t flags = 0;
  uint16_t unitsPerEm = 2048;
  int64_t created = 0;
  int64_t modified = 0;
  int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t macStyle = 0;
  uint16_t lowestRecPPEM = 9;
  int16_t fontDirectionHint = 2;
  int16_t indexToLocFormat = 1;
  int16_t glyphDataFormat = 0;
};

class headTABLE : public TTParsedTable, public headFields {
 public:
  headTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  const char* TypeName() const override { return "type_headTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;

  // Dates and the font box from the glyphs.
  int32_t Compute();
  // The checksum adjustment of the whole output written so far.
  int32_t WriteChecksumAdjustment();
  static const char* DirectionHintName(int32_t hint);

  // Unix seconds; null: the system clock.
  int64_t (*clock)() = nullptr;
  int64_t Now() const;

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;
};

struct hheaFields {
  uint32_t version = 0x00010000;
  int16_t ascender = 0, descender = 0, lineGap = 0;
  uint16_t advanceWidthMax = 0;
  int16_t minLeftSideBearing = 0, minRightSideBearing = 0, xMaxExtent = 0;
  int16_t caretSlopeRise = 1, caretSlopeRun = 0, caretOffset = 0;
  int16_t reserved[4] = {};
  int16_t metricDataFormat = 0;
  uint16_t numberOfHMetrics = 0;
};

class hheaTABLE : public TTParsedTable, public hheaFields {
 public:
  hheaTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  const char* TypeName() const override { return "type_hheaTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;
  int32_t Compute();

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;
};

struct vheaFields {
  uint32_t version = 0x00010000;
  int16_t vertTypoAscender = 0, vertTypoDescender = 0, vertTypoLineGap = 0;
  uint16_t advanceHeightMax = 0;
  int16_t minTopSideBearing = 0, minBottomSideBearing = 0, yMaxExtent = 0;
  int16_t caretSlopeRise = 0, caretSlopeRun = 0, caretOffset = 0;
  int16_t reserved[4] = {};
  int16_t metricDataFormat = 0;
  uint16_t numOfLongVerMetrics = 0;
};

class vheaTABLE : public TTParsedTable, public vheaFields {
 public:
  // The version Compute writes (1.1).
  static constexpr uint32_t kComputedVersion = 0x00011000;

  vheaTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  const char* TypeName() const override { return "type_vheaTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;
  // Extremes and long-metric count from the glyphs; nothing for a font
  // whose glyphs have no outlines here (the values read are kept).
  int32_t Compute();

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;
};

struct maxpFields {
  uint32_t version = 0x00010000;
  uint16_t numGlyphs = 0;
  uint16_t maxPoints = 0, maxContours = 0, maxCompositePoints = 0, maxCompositeContours = 0;
  uint16_t maxZones = 1, maxTwilightPoints = 0, maxStorage = 0, maxFunctionDefs = 0, maxInstructionDefs = 0;
  uint16_t maxStackElements = 0, maxSizeOfInstructions = 0, maxComponentElements = 0, maxComponentDepth = 0;
};

class maxpTABLE : public TTParsedTable, public maxpFields {
 public:
  maxpTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  const char* TypeName() const override { return "type_maxpTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;
  int32_t Compute();

 protected:
  // Version 0.5 is 6 bytes (numGlyphs only), version 1.0 32 bytes.  Makes
  // the font's glyph objects.
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;
};

// hmtx and vmtx: the long metrics and side bearings of every glyph.
class hmtxTABLE : public TTParsedTable {
 public:
  hmtxTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  const char* TypeName() const override { return "type_hmtxTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;
};

class vmtxTABLE : public TTParsedTable {
 public:
  vmtxTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  const char* TypeName() const override { return "type_vmtxTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;
};

}  // namespace eng
