// 'head', 'hhea', 'maxp' and 'hmtx' of the table library.
//
// The records are the engine's (eng::headFields, eng::hheaFields,
// eng::maxpFields) and 'head', 'hhea' and 'maxp' are decoded and encoded
// by the engine's table classes; 'maxp' is written by its version (6 bytes
// for 0.5, 32 for 1.0).  A new table carries the values a freshly built
// OpenType-CFF font starts with (an empty box, no em, maxp 0.5).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kip/engine/truetype/metrics_tables.h"
#include "kip/otf/font_table.h"

namespace otf {

// The whole-file checksum the adjustment makes up.
inline constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;

class HEADTable : public FontTable {
 public:
  HEADTable();
  explicit HEADTable(uint32_t tag) : HEADTable() { (void)tag; }
  ~HEADTable() override;

  // The directory checksum of 'head' counts its adjustment as 0: the
  // entry's checksum is compared with computed minus the adjustment (read
  // from the stream when the record holds 0).
  bool VerifyChecksum(IOStream& stream, uint32_t computed) override;
  // 54 bytes or more; false for fewer or an em of 0.
  bool Read(IOStream& stream) override;
  bool Write(IOStream& stream) override;

  void SetUnitsPerEm(uint16_t units) { fields().unitsPerEm = units; }
  uint16_t UnitsPerEm() const { return fields().unitsPerEm; }
  void SetMacStyle(uint16_t style) { fields().macStyle = style; }
  uint16_t MacStyle() const { return fields().macStyle; }
  void SetCreated(int64_t date) { fields().created = date; }
  int64_t Created() const { return fields().created; }
  void SetModified(int64_t date) { fields().modified = date; }
  int64_t Modified() const { return fields().modified; }
  void SetFontRevision(uint32_t revision) { fields().fontRevision = revision; }
  void SetFlags(uint16_t flags) { fields().flags = flags; }
  void SetBoundingBox(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax);
  void ClearCheckSumAdjustment() { fields().checkSumAdjustment = 0; }
  uint32_t CheckSumAdjustment() const { return fields().checkSumAdjustment; }
  // The adjustment becomes magic minus the file checksum, written over
  // offset 8 of the table in the stream; the position is restored.
  bool SetCheckSumAdjustment(IOStream& stream, uint32_t fileChecksum, uint32_t magic);
  const eng::headFields& Fields() const { return fields(); }

 private:
  eng::headFields& fields() { return *table_; }
  const eng::headFields& fields() const { return *table_; }
  std::unique_ptr<eng::headTABLE> table_;
};

class HHEATable : public FontTable {
 public:
  HHEATable();
  explicit HHEATable(uint32_t tag) : HHEATable() { (void)tag; }
  ~HHEATable() override;

  bool Read(IOStream& stream) override;
  bool Write(IOStream& stream) override;

  void SetAscender(int16_t v) { fields().ascender = v; }
  int16_t Ascender() const { return fields().ascender; }
  void SetDescender(int16_t v) { fields().descender = v; }
  int16_t Descender() const { return fields().descender; }
  void SetLineGap(int16_t v) { fields().lineGap = v; }
  int16_t LineGap() const { return fields().lineGap; }
  void SetAdvanceWidthMax(uint16_t v) { fields().advanceWidthMax = v; }
  void SetMinLeftSideBearing(int16_t v) { fields().minLeftSideBearing = v; }
  void SetMinRightSideBearing(int16_t v) { fields().minRightSideBearing = v; }
  void SetXMaxExtent(int16_t v) { fields().xMaxExtent = v; }
  void SetNumberOfHMetrics(uint16_t v) { fields().numberOfHMetrics = v; }
  uint16_t NumberOfHMetrics() const { return fields().numberOfHMetrics; }
  const eng::hheaFields& Fields() const { return fields(); }

 private:
  eng::hheaFields& fields() { return *table_; }
  const eng::hheaFields& fields() const { return *table_; }
  std::unique_ptr<eng::hheaTABLE> table_;
};

class MAXPTable : public FontTable {
 public:
  MAXPTable();
  explicit MAXPTable(uint32_t tag) : MAXPTable() { (void)tag; }
  ~MAXPTable() override;

  // Versions 0.5 and 1.0; others are refused.
  bool Read(IOStream& stream) override;
  bool Write(IOStream& stream) override;

  void SetNumGlyphs(uint16_t n) { fields().numGlyphs = n; }
  uint16_t NumGlyphs() const { return fields().numGlyphs; }
  void AddGlyph() { ++fields().numGlyphs; }
  uint32_t TableVersion() const { return fields().version; }
  const eng::maxpFields& Fields() const { return fields(); }

 private:
  eng::maxpFields& fields() { return *table_; }
  const eng::maxpFields& fields() const { return *table_; }
  std::unique_ptr<eng::maxpTABLE> table_;
};

class HMTXTable : public FontTable {
 public:
  struct LongMetric {
    uint16_t advanceWidth = 0;
    int16_t leftSideBearing = 0;
  };

  HMTXTable() : FontTable(TagOf("hmtx")) {}
  explicit HMTXTable(uint32_t tag) : HMTXTable() { (void)tag; }

  // numberOfHMetrics long metrics and numGlyphs minus them side bearings,
  // the counts from the current font's 'hhea' and 'maxp' (FontInfo); false
  // when the table is shorter than they promise.
  bool Read(IOStream& stream) override;
  // Every long metric, then the side bearings, then zeros up to numGlyphs
  // entries.
  bool Write(IOStream& stream) override;

  void SetMetricCount(uint32_t n) { metrics_.resize(n); }
  uint32_t MetricCount() const { return static_cast<uint32_t>(metrics_.size()); }
  // Ignored for an index not below the count.
  void SetMetric(uint32_t index, uint16_t advanceWidth, int16_t leftSideBearing);
  void SetExtraBearings(std::vector<int16_t> bearings) { extra_ = std::move(bearings); }
  const std::vector<LongMetric>& Metrics() const { return metrics_; }
  const std::vector<int16_t>& ExtraBearings() const { return extra_; }

 private:
  std::vector<LongMetric> metrics_;
  std::vector<int16_t> extra_;
};

}  // namespace otf
