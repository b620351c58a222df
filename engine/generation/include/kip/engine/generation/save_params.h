// FontSaveParams: the parameter record of the engine's save dispatcher
// (engine/files: SaveFontFile, ExportBdfFont, InitFontOpenParams), which
// hands it on to the writers of each kind (the generation drivers here,
// the BDF export, the bvt writer).  It lives with the drivers because the
// drivers sit below the dispatcher and read most of its fields.
//
// One typed record: 92 signed 32-bit fields, 368 bytes, each at its fixed
// byte offset (checked below), so a block copied as bytes keeps its
// meaning.  A default-constructed record holds the defaults of
// InitFontOpenParams; the fields named optionNNN have no reader in the
// engine and keep their offset's default.  Every switch is 0 off,
// anything else on, unless a value is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace eng {

struct FontSaveParams {
  static constexpr int kMaxSizes = 48;

  int32_t option0 = 1;
  int32_t option4 = 0;
  int32_t option8 = 0;
  int32_t option12 = 1;               // the generation commands set it from bit 4 of their request
  int32_t option16 = 1;
  int32_t option20 = 1;
  int32_t dropDeviceMetrics = 1;      // TrueType: no VDMX, no device lists
  int32_t autoKernFeature = 1;        // a "kern" feature from the pairs when the feature text has none
  int32_t writeKernTable = 1;         // a 'kern' table
  int32_t useStoredCmap = 0;
  int32_t keepSourceTables = 1;
  int32_t exportLayoutFeatures = 1;
  int32_t exportGlyphClasses = 1;
  int32_t option52 = 0;
  int32_t writeAfm = 1;               // Type 1 companions
  int32_t writePfm = 1;
  int32_t writeInf = 1;
  int32_t useFlex = 1;
  int32_t flaggedContourMode = 0;
  int32_t addSpaceGlyph = 1;
  int32_t autohintOpenType = 0;
  int32_t featureFilePresent = 0;     // the transfer holds a feature file's path
  int32_t decomposeComposites = 0;
  int32_t subroutinize = 1;
  int32_t exportLayout = 1;
  int32_t ttHinting = 1;
  int32_t ttSlant = 1;
  int32_t ttAutohint = 1;
  int32_t ttVisualHints = 1;
  int32_t ttKeepInstructions = 0;
  int32_t ttBitmaps = 1;
  int32_t type1Encoding = 2;          // 0 .. 3: the Type 1 writer's encoding field
  int32_t multipleMaster = 0;
  int32_t sortGlyphs = 1;
  int32_t type1NameOption = 1;
  int32_t encodedGlyphsOnly = 0;
  int32_t macintoshOutput = 0;        // no PFM, no INF
  int32_t pfaOutput = 0;              // Type 1 flavour: 0 PFB, 1 PFA; set by SaveFontFile
  int32_t autohintType1 = 0;
  int32_t verticalMetrics = 0;
  int32_t option160 = 1;
  int32_t sizes[kMaxSizes] = {12, 24};  // pixel sizes of bitmap strikes; sizeCount of them valid
  int32_t sizeCount = 2;
  int32_t lineEnds = 2;               // BDF export: 0 LF, 1 CR LF, 2 CR
  int32_t option364 = 0;              // the commands copy a generation preference here

  // The field at a byte offset (a multiple of 4 below 368), for code and
  // tests that speak of the record by offset; out of range: 0 / nothing.
  int32_t Field(int byteOffset) const {
    int32_t v = 0;
    if (ValidOffset(byteOffset)) std::memcpy(&v, reinterpret_cast<const unsigned char*>(this) + byteOffset, 4);
    return v;
  }
  void SetField(int byteOffset, int32_t value) {
    if (ValidOffset(byteOffset)) std::memcpy(reinterpret_cast<unsigned char*>(this) + byteOffset, &value, 4);
  }
  static constexpr bool ValidOffset(int byteOffset) {
    return byteOffset >= 0 && byteOffset < 368 && byteOffset % 4 == 0;
  }
};

static_assert(sizeof(FontSaveParams) == 368, "FontSaveParams keeps its 368-byte layout");
static_assert(offsetof(FontSaveParams, option12) == 12);
static_assert(offsetof(FontSaveParams, dropDeviceMetrics) == 24);
static_assert(offsetof(FontSaveParams, exportGlyphClasses) == 48);
static_assert(offsetof(FontSaveParams, writeAfm) == 56);
static_assert(offsetof(FontSaveParams, flaggedContourMode) == 72);
static_assert(offsetof(FontSaveParams, autohintOpenType) == 80);
static_assert(offsetof(FontSaveParams, featureFilePresent) == 84);
static_assert(offsetof(FontSaveParams, subroutinize) == 92);
static_assert(offsetof(FontSaveParams, ttKeepInstructions) == 116);
static_assert(offsetof(FontSaveParams, type1Encoding) == 124);
static_assert(offsetof(FontSaveParams, macintoshOutput) == 144);
static_assert(offsetof(FontSaveParams, pfaOutput) == 148);
static_assert(offsetof(FontSaveParams, verticalMetrics) == 156);
static_assert(offsetof(FontSaveParams, sizes) == 164);
static_assert(offsetof(FontSaveParams, sizeCount) == 356);
static_assert(offsetof(FontSaveParams, lineEnds) == 360);
static_assert(offsetof(FontSaveParams, option364) == 364);

}  // namespace eng
