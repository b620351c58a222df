// The steps of one TrueType build and the record they share.  Every step
// reads the FONT and the builder and fills the TTF object; none keeps
// anything beyond the build.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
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
// The layout step's compile, under way (tt_layout.cpp).
struct LayoutPlan;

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
  // The layout step's feature text and its first compile, started before
  // the glyph loop (StartLayoutStep); null when the step plans its own.
  std::shared_ptr<LayoutPlan> layoutPlan;
};

// Scaled and rounded half down: RoundHalfDown(v × s).
int32_t ScaleRound(double v, double s);

// Steps (tt_builder.cpp) ---------------------------------------------------------------
void BuildGlyphOrder(BuildRun& run);

// tt_glyphs.cpp
void SetUpPrograms(BuildRun& run);
void SetUpDeviceRecords(BuildRun& run);
// A glyph whose program is still to be made: ConvertGlyph hands it over
// instead of hinting it on the spot when asked (the glyph loop's hinting
// threads), with the copy of the glyph the program is made for.
struct PendingHint {
  std::unique_ptr<GLYPH> glyph;
  bool autohint = false;
};

// What converting one glyph adds to the build besides b and the glyph's
// own entries of the per-glyph records (device widths, hint state): its
// report lines in order (level, text) and what it adds to the counts.  A
// glyph converted on another thread keeps them here until the calling
// thread stores it.
struct ConvertEffects {
  std::vector<std::pair<int32_t, std::string>> messages;
  int32_t keptRecords = 0, reconverted = 0;
  bool nonLinearAdvances = false;
};

// Converts one FONT glyph (a copy is made) into b; throws BuildRefusal.
// With `pending`, a glyph to be hinted is left unhinted and handed over
// there (its hinting then goes through HintOnOwnState and ApplyHint).
// With `effects`, the report lines and counts go there instead of to the
// builder and the run (only while nothing is hinted: run.hint is null).
void ConvertGlyph(BuildRun& run, int32_t output, const GLYPH* source, BuiltGlyph* b,
                  PendingHint* pending = nullptr, ConvertEffects* effects = nullptr);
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

// What hinting one glyph gives, before it is applied to the build: the
// report lines in the order they arose, the program and the points it
// numbers, the measured boxes and hinted advances.
struct HintOutcome {
  std::vector<std::pair<int32_t, std::string>> messages;  // level, text
  bool hinted = false;
  bool replacePoints = false;  // a visual program's glyph takes the interpreter's points
  std::vector<BuiltPoint> points;
  std::vector<uint16_t> ends;
  std::vector<uint8_t> code;
  uint8_t state = 0;  // 2, or 3 when the program moves points in y
  bool measured = false;
  std::vector<std::pair<int32_t, int32_t>> box;  // VDMX's {yMax, yMin} at 8 .. 255 ppem
  // Hinted advance in whole pixels per device size, -1 where none was
  // measured (only when the program moves a phantom point).
  bool movesPhantom = false;
  std::vector<int16_t> widths;
  std::exception_ptr failure;  // an exception that stopped the hinting
};

// The hinting state one thread works with: its own interpreter (with the
// hint text step) and program set, made as the build's own are.
struct HintWorkerState;
struct HintWorkerStateDeleter {
  void operator()(HintWorkerState* state) const;
};
using HintWorkerStatePtr = std::unique_ptr<HintWorkerState, HintWorkerStateDeleter>;

// How many threads besides the calling one may hint glyphs in the glyph
// loop: 0 when the build's hinting must stay on the calling thread (no
// programs to compile, hint text folders, a test compiler, few glyphs,
// one processor, or TTF_BUILDER::hintThreads asking for it).
int32_t HintThreadCount(const BuildRun& run);
// A state for one more hinting thread (made on the calling thread, before
// the threads start).
HintWorkerStatePtr MakeHintWorkerState(const BuildRun& run);
// Hints the glyph with `state` (null: the build's own state) into out.
// Reads the build (its FONT, options, device sizes and the names of the
// composites' parts) and changes nothing of it: any thread may run it
// for its own state and glyph while the calling thread goes on.
void HintOnOwnState(const BuildRun& run, HintWorkerState* state, int32_t output, GLYPH* glyph, bool autohint,
                    const BuiltGlyph& b, HintOutcome* out);
// Applies an outcome to the build and to b, on the calling thread, in
// glyph order: report lines, hint state, counts, boxes, device widths;
// rethrows the hinting's exception after its report lines.
void ApplyHint(BuildRun& run, int32_t output, HintOutcome& out, BuiltGlyph* b);
// The deepest stack of the threads' programs joins the build's.
void MergeHintWorkerState(BuildRun& run, const HintWorkerState& state);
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
// StartLayoutStep, once the glyph order is known, writes the feature text
// and starts its compile in the kit's process, which the step then waits
// for; the step tells the messages of both in its own place.
void StartLayoutStep(BuildRun& run);
void BuildLayoutStep(BuildRun& run);
// Whether StartLayoutStep's compile is running beside the glyph loop.
bool LayoutCompileRunsBeside(const BuildRun& run);
// The source's gasp and MATH the FONT keeps (CarrySourceTables), in place
// of a generated gasp.
void CarrySourceTablesStep(BuildRun& run);

// tt_tables.cpp
void CopyStoredTables(BuildRun& run);
void BuildHeaderTables(BuildRun& run);
void BuildHheaLines(BuildRun& run);

}  // namespace eng
