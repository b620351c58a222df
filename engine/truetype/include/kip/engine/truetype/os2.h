// The OS/2 and Windows metrics table ('OS/2').
//
// Every field of versions 0 to 5 is kept: version 0 is 78 bytes, 1 is 86,
// 2 to 4 are 96 and 5 is 100 (the optical point sizes); a table is
// written with the length of its version, so reading and writing give the
// same bytes.  A table shorter than its version needs fails to read
// (error 4).  A new table gets defaults scaled to the units per em.
#pragma once

#include <cstdint>

#include "kip/engine/truetype/sfnt_object.h"

namespace eng {

class TTF;

// The vendor code of new fonts.
inline constexpr char kDefaultVendorID[5] = "brvn";

class OS2TABLE : public TTF_TABLE {
 public:
  OS2TABLE(TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  OS2TABLE(const OS2TABLE& other) : TTF_TABLE(other) { CopyFields(other); }
  const char* TypeName() const override { return "type_OS2TABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Read() override;
  int32_t Write() override;
  // Defaults for the units per em of the font's head table (2048 without
  // a decoded one).
  int32_t Init() override;
  // Defaults for an em of unitsPerEm units (products truncated to zero).
  void SetDefaults(uint16_t unitsPerEm);

  // The bytes of a version's layout: 78, 86, 96 or 100.
  static uint32_t VersionLength(uint16_t version);

  // Bits 0 to 127 and 0 to 63; other bits do nothing.
  void SetUnicodeRangeBit(int bit, bool on);
  void SetCodePageBit(int bit, bool on);
  bool UnicodeRangeBit(int bit) const;
  // Bit 0 .. 63 of the code-page range; false for other bits.
  bool CodePageBit(int bit) const;
  // Sets each Unicode-range bit whose blocks the font's (3,1) map covers
  // to at least threshold percent (any code at 0); no bit without a (3,1)
  // map or with a (3,0) one.  Ends with ComputeMetrics.
  void ComputeUnicodeRanges(int threshold);
  // From the font's glyphs (advances, bounds, names) and its (3,1) map, or
  // (3,0) for a symbol font: xAvgCharWidth (the mean advance, or for
  // versions 0 to 2 of a Unicode font the weighted mean over "a" to "z"
  // and "space"), usWinAscent and usWinDescent when both are 0 (then plus
  // the font's winMetricsMargin, clamped to 16 bits), usFirstCharIndex and
  // usLastCharIndex.  Nothing without a cmap and a glyph table.
  void ComputeMetrics();

  // Vocabulary of the fields (empty strings and -1 outside the lists).
  static int FindVendor(const char* id);
  static const char* VendorAt(int index, const char** name);
  static const char* CodePageRangeName(int bit);
  static const char* UnicodeBlockName(int index);
  static const char* PanoseDigitName(int digit);
  static const char* PanoseValueName(int digit, int value);
  static const char* FamilyClassName(int value);
  static const char* WidthClassName(int value);
  static const char* WeightClassName(int value);

  uint16_t version = 0;
  int16_t xAvgCharWidth = 0;
  uint16_t usWeightClass = 0;
  uint16_t usWidthClass = 0;
  uint16_t fsType = 0;
  int16_t ySubscriptXSize = 0, ySubscriptYSize = 0, ySubscriptXOffset = 0, ySubscriptYOffset = 0;
  int16_t ySuperscriptXSize = 0, ySuperscriptYSize = 0, ySuperscriptXOffset = 0, ySuperscriptYOffset = 0;
  int16_t yStrikeoutSize = 0, yStrikeoutPosition = 0, sFamilyClass = 0;
  uint8_t panose[10] = {};
  uint32_t ulUnicodeRange[4] = {};
  char achVendID[4] = {};
  uint16_t fsSelection = 0;
  uint16_t usFirstCharIndex = 0, usLastCharIndex = 0;
  int16_t sTypoAscender = 0, sTypoDescender = 0, sTypoLineGap = 0;
  uint16_t usWinAscent = 0, usWinDescent = 0;
  uint32_t ulCodePageRange[2] = {};
  int16_t sxHeight = 0, sCapHeight = 0;
  uint16_t usDefaultChar = 0, usBreakChar = 0, usMaxContext = 0;
  uint16_t usLowerOpticalPointSize = 0, usUpperOpticalPointSize = 0;

 private:
  void CopyFields(const OS2TABLE& o);
};

// The first byte code (0 .. 255) at which the engine's Windows 1252 table
// (0x80, 0x8E, 0x9E and the undefined codes standing for themselves: no
// euro sign) holds code; -1 when it holds it nowhere.
int Cp1252ToUnicodeIndex(uint16_t code);

}  // namespace eng
