// The 'head' table: read so that the font's checksum adjustment can be set
// again after the font is rewritten.  Fields are kept in file order; bytes
// after the 54 known ones are kept as they were read.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kip/epar/font_table.h"

namespace epar {

class HEADTable : public FontTable {
 public:
  static constexpr uint32_t kSize = 54;
  static SmartPtr<HEADTable> Create();
  const char* ClassName() const override { return "HEADTable"; }

  // The directory checksum is that of the table with its adjustment field
  // taken as 0.
  bool VerifyChecksum(IOStream* stream, uint32_t computed) override;
  // Fails for a table shorter than 54 bytes.
  bool Read(IOStream* stream) override;
  bool Write(IOStream* stream) override;

  void ClearCheckSumAdjustment() { checkSumAdjustment_ = 0; }
  // adjustment = 0xB1B0AFBA - fileChecksum, also written into the stream at
  // the table's offset + 8 (the position is kept).
  bool SetCheckSumAdjustment(IOStream* stream, uint32_t fileChecksum);
  uint32_t CheckSumAdjustment() const { return checkSumAdjustment_; }
  const std::array<uint8_t, 8>& Created() const { return created_; }
  const std::array<uint8_t, 8>& Modified() const { return modified_; }
  uint16_t MacStyle() const { return macStyle_; }
  uint16_t UnitsPerEm() const { return unitsPerEm_; }

 private:
  HEADTable() : FontTable(kTagHead) {}

  uint32_t version_ = 0x00010000;
  uint32_t fontRevision_ = 0x00010000;
  uint32_t checkSumAdjustment_ = 0;
  uint32_t magicNumber_ = 0x5F0F3CF5;
  uint16_t flags_ = 0;
  uint16_t unitsPerEm_ = 0;
  std::array<uint8_t, 8> created_{};
  std::array<uint8_t, 8> modified_{};
  int16_t xMin_ = 32767;
  int16_t yMin_ = 32767;
  int16_t xMax_ = -32768;
  int16_t yMax_ = -32768;
  uint16_t macStyle_ = 0;
  uint16_t lowestRecPPEM_ = 3;
  int16_t fontDirectionHint_ = 2;
  int16_t indexToLocFormat_ = 1;
  int16_t glyphDataFormat_ = 0;
  std::vector<uint8_t> extra_;
};

}  // namespace epar
