// Printer Font Metrics (PFM): the Windows printer-driver metrics file of a
// PostScript font.  The layout is shared by the PFM reader (ReadPFM) and
// the PFM writer.  All integers are little-endian.
//
//   offset  size  part
//   0       117   header (PFMHEADER)
//   117     30    extension (PFMEXTENSION), type 0x81
//   147     52    extended text metrics (PFMETM), at dfExtMetricsOffset
//   199     11    device name "PostScript" and its zero
//   210           face name and its zero, then the PostScript font name
//                 (dfDriverInfo) and its zero
//   dfExtentTable width table: one 16-bit width per code first .. last
//   dfPairKernTable  a 16-bit pair count, then pairs {left code, right
//                 code, signed 16-bit value}
//
// An older type 0x80 puts the width table right after the header and the
// extension after the width table, and counts kerning pairs in
// etmKernPairs / 4.
#pragma once

#include <cstdint>

#include "kip/engine/font/fontinfo.h"
#include "kip/engine/truetype/streams.h"

namespace eng {

namespace pfm {
inline constexpr int kHeaderSize = 117;
inline constexpr int kExtensionSize = 30;
inline constexpr int kEtmSize = 52;
inline constexpr int kExtensionOffset = 117;
inline constexpr int kEtmOffset = 147;
inline constexpr int kDeviceOffset = 199;
inline constexpr int kFaceOffset = 210;
inline constexpr uint16_t kVersion = 0x0100;
inline constexpr uint16_t kType = 0x0081;
inline constexpr uint16_t kOldType = 0x0080;
inline constexpr int kCopyrightSize = 60;
inline constexpr int kMaxString = 254;
inline constexpr int kPairSize = 4;
}  // namespace pfm

struct PFMHEADER {
  uint16_t dfVersion = pfm::kVersion;
  uint32_t dfSize = 0;
  char dfCopyright[pfm::kCopyrightSize] = {};
  uint16_t dfType = pfm::kType;
  uint16_t dfPoints = 10;
  uint16_t dfVertRes = 300;
  uint16_t dfHorizRes = 300;
  int16_t dfAscent = 0;
  int16_t dfInternalLeading = 0;
  int16_t dfExternalLeading = 0;
  uint8_t dfItalic = 0;
  uint8_t dfUnderline = 0;
  uint8_t dfStrikeOut = 0;
  uint16_t dfWeight = 400;
  uint8_t dfCharSet = 0;
  uint16_t dfPixWidth = 0;
  uint16_t dfPixHeight = 0;
  uint8_t dfPitchAndFamily = 0;
  uint16_t dfAvgWidth = 0;
  uint16_t dfMaxWidth = 0;
  uint8_t dfFirstChar = 0;
  uint8_t dfLastChar = 0;
  uint8_t dfDefaultChar = 0;
  uint8_t dfBreakChar = 0;
  uint16_t dfWidthBytes = 0;
  uint32_t dfDevice = pfm::kDeviceOffset;
  uint32_t dfFace = pfm::kFaceOffset;
  uint32_t dfBitsPointer = 0;
  uint32_t dfBitsOffset = 0;

  void Decode(const uint8_t bytes[pfm::kHeaderSize]);
  void Encode(uint8_t bytes[pfm::kHeaderSize]) const;
};

struct PFMEXTENSION {
  uint16_t dfSizeFields = pfm::kExtensionSize;
  uint32_t dfExtMetricsOffset = pfm::kEtmOffset;
  uint32_t dfExtentTable = 0;
  uint32_t dfOriginTable = 0;
  uint32_t dfPairKernTable = 0;
  uint32_t dfTrackKernTable = 0;
  uint32_t dfDriverInfo = 0;
  uint32_t dfReserved = 0;

  void Decode(const uint8_t bytes[pfm::kExtensionSize]);
  void Encode(uint8_t bytes[pfm::kExtensionSize]) const;
};

// The extended text metrics: 26 signed 16-bit fields in this order.
struct PFMETM {
  enum Field {
    kSize, kPointSize, kOrientation, kMasterHeight, kMinScale, kMaxScale, kMasterUnits, kCapHeight, kXHeight,
    kLowerCaseAscent, kLowerCaseDescent, kSlant, kSuperScript, kSubScript, kSuperScriptSize, kSubScriptSize,
    kUnderlineOffset, kUnderlineWidth, kDoubleUpperUnderlineOffset, kDoubleLowerUnderlineOffset,
    kDoubleUpperUnderlineWidth, kDoubleLowerUnderlineWidth, kStrikeOutOffset, kStrikeOutWidth, kKernPairs,
    kKernTracks, kFieldCount
  };
  int16_t values[kFieldCount] = {};

  void Decode(const uint8_t bytes[pfm::kEtmSize]);
  void Encode(uint8_t bytes[pfm::kEtmSize]) const;
};
static_assert(PFMETM::kFieldCount * 2 == pfm::kEtmSize, "26 fields of 16 bits");

// Reads a PFM file into a fresh record whose encoding holds the font's
// (the codes of the file get those names): names, style, vertical metrics,
// one glyph-metrics entry per code of the file's range with its width, and
// the kerning pairs.  0 on success; -2 when dfLastChar is below
// dfFirstChar; 1, with the record unchanged, when the file cannot be read,
// its type is neither 0x80 nor 0x81, or its header, extension or width
// table do not lie inside it.
int ReadPFM(FONTINFO* info, const char* path);
int ReadPFM(FONTINFO* info, TTF_FILE* stream);

}  // namespace eng
