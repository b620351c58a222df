// The steps of one TrueType build and the record they share.  Every step
// reads the FONT and the builder and fills the TTF object; none keeps
// anything beyond the build.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/generation/tt_builder.h"
#include "tt_glyph_store.h"

namespace eng {

class FONT;
class GLYPH;
class TTF;

// A refused FONT: the build stops with status 3 and this text.
struct BuildRefusal {
  std::string text;
};

// The hinting of one build (tt_hinting.cpp): the interpreter with the
// hint text step, the program set, the counts for the report.
struct BuildHinting;

struct BuildRun {
  TTF_BUILDER* builder = nullptr;
  FONT* font = nullptr;
  TTF* ttf = nullptr;
  TtProgressCallback progress = nullptr;
  void* progressContext = nullptr;
  const int32_t* codeList = nullptr;
  const int32_t* glyphList = nullptr;
  uint32_t options = 0;
  int32_t fontEm = 1000;   // the FONT's em
  int32_t ttEm = 1000;     // the TrueType record's em (the FONT's when 0)
  int32_t unitsPerEm = 1000;  // head unitsPerEm of the output
  bool symbol = false;     // Windows character set 2
  bool spacer = false;
  // Hinting switches (fixed before the glyph loop).
  bool hinting = false, keep = false, visual = false, autohint = false;
  // Unicode value -> byte code 0 .. 255 (-1 none), 65,536 entries.
  std::vector<int16_t> unicodeToCode;
  std::vector<int32_t> macCodePage;  // 256 Unicode values
  // Per output glyph: hint state (0 none, 1 kept, 2/3 compiled).
  std::vector<uint8_t> hintState;
  // Per output glyph: 1 when a kept record's side bearing stays.
  std::vector<uint8_t> keptSideBearing;
  // Device records: widths[record][glyph].
  std::vector<std::vector<uint8_t>> deviceWidths;
  bool nonLinearAdvances = false;
  // The FONT's typographic values, scaled (OS/2 step 1).
  int32_t totalGlyphs = 0;  // glyphCount + private-area glyphs
  // Glyphs whose stored TrueType record was used / dropped (reports).
  int32_t keptRecords = 0;
  int32_t reconverted = 0;
  // Layout tables this build compiled ("GSUB", "GPOS"): stored ones of
  // the same tag are not copied over them.
  std::vector<std::string> generatedTables;
  // Present while the build compiles programs (hinting with visual
  // programs or autohinting).
  std::shared_ptr<BuildHinting> hint;
};

// Scaled and rounded half down: RoundHalfDown(v × s).
int32_t ScaleRound(double v, double s);

// Steps (tt_builder.cpp) ---------------------------------------------------------------
void BuildGlyphOrder(BuildRun& run);

// tt_glyphs.cpp
void SetUpPrograms(BuildRun& run);
void SetUpDeviceRecords(BuildRun& run);
// Converts one FONT glyph (a copy is made) into b; throws BuildRefusal.
void ConvertGlyph(BuildRun& run, int32_t output, const GLYPH* source, BuiltGlyph* b);
void RunGlyphLoop(BuildRun& run);
void BuildBitmaps(BuildRun& run);

// tt_hinting.cpp
// Zones and stems of master 0 (made when missing) into the program set:
// cvt, fpgm, prep and maxp limits.  Leaves run.hint empty when nothing is
// to be compiled.
void SetUpHinting(BuildRun& run);
// A raw program table (prep, fpgm, cvt) of a kind, created or replaced.
void SetProgramTable(TTF* ttf, int32_t kind, const std::vector<uint8_t>& bytes);
// True when the glyph can get a program: a visual one, an autohinter
// installed, or its hint text to use.
bool CanGetProgram(const BuildRun& run, const GLYPH& glyph, bool visualProgram);
// Reports a glyph left unhinted, with the reason.
void ReportUnhinted(BuildRun& run, int32_t output, const GLYPH* glyph, const std::string& why);
// The glyph's program (its visual program, its hint text or the
// autohinter's commands) compiled into b, which then holds the
// interpreter's points; the hinted advances at the device sizes.
void HintBuiltGlyph(BuildRun& run, int32_t output, GLYPH* glyph, bool autohint, BuiltGlyph* b);
// The hinted {yMax, yMin} in pixels at 8 .. 255 ppem of a compiled glyph
// of the VDMX codes that moves points in y; null for others.
const std::vector<std::pair<int32_t, int32_t>>* HintedBoxes(const BuildRun& run, int32_t output);
// maxp's stack limit and the report's count of hinted glyphs.
void FinishHinting(BuildRun& run);

// tt_names.cpp
void BuildNames(BuildRun& run);
std::string PostScriptNameOf(const char* fontName, const char* family, const char* style);

// tt_cmap.cpp
void BuildCharacterMap(BuildRun& run);

// tt_os2.cpp
void BuildOs2First(BuildRun& run);
void BuildOs2Ranges(BuildRun& run);

// tt_device.cpp
void FinishDeviceTables(BuildRun& run);
void BuildGasp(BuildRun& run);
void BuildVdmx(BuildRun& run);

// tt_vertical.cpp
void BuildVerticalStep(BuildRun& run);

// tt_layout.cpp: the feature file compiled by the kit into GSUB and GPOS.
void BuildLayoutStep(BuildRun& run);
// The source's gasp and MATH the FONT keeps (CarrySourceTables), in place
// of a generated gasp.
void CarrySourceTablesStep(BuildRun& run);

// tt_tables.cpp
void CopyStoredTables(BuildRun& run);
void BuildHeaderTables(BuildRun& run);
void BuildHheaLines(BuildRun& run);

}  // namespace eng
