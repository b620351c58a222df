// The font development kit runs: OpenType-CFF fonts and OpenType layout
// tables compiled by afdko-bin's programs (makeotfexe, tx, spot), each run
// as a child process.
//
// Every run works in a private folder of its own (mkdtemp, 0700) holding
// its own copies of the inputs, and writes its result beside the final
// name and renames it: a stale output of an earlier run is never picked
// up, and a target in the temporary folder is never the kit's output.
// Children are started with posix_spawn from argument vectors (never a
// shell), absolute program paths, in their own process group, their
// output pipes read while the progress callback is polled; a cancel or the
// time limit ends the group (SIGTERM, then SIGKILL) and reaps it.
//
// Failures: a run that cannot complete throws eng::Error(kKitFailed)
// (an exit status other than 0, a FATAL line, an unreadable output);
// eng::Error(kErrCancelled) for a cancel; eng::Error(kKitMissing) when a
// program of the kit is not installed.  Messages of the kit ("makeotfexe
// [ERROR] ..." lines, levels 0 to 3) go to the run's EngineMessageSink.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kip/engine/generation/drivers.h"
#include "kip/engine/messages.h"

namespace eng {

class FONT;
class GLYPH;
class bv2kip_transfer;

// Codes of kit failures carried by eng::Error.
inline constexpr int kKitFailed = 1;     // the kit ran and failed (status, FATAL line, bad output)
inline constexpr int kKitMissing = -8;   // a program of the kit is not installed

// Levels of kit messages: 0 note, 1 warning, 2 error, 3 fatal.
inline constexpr int kKitFatalLevel = 3;

// The folder of the kit's programs: a setting, by default afdko-bin's
// ("/usr/bin").  Answers the previous one.
std::string SetKitProgramFolder(const std::string& folder);
std::string KitProgramFolder();
// True when makeotfexe and tx are executable in the folder; otherwise the
// missing program's path is put into *missing (may be null).
bool KitAvailable(std::string* missing);

// The record of one kit run (opaque; one per run, released by
// FreeKitContext / FreeKitLayoutContext).
struct KitContext;

// A context for an OpenType-CFF conversion.  clientName prefixes messages
// that have no sink ("bv2kiplib"); extraIncludeDir (may be null or empty)
// is the second folder searched for included feature files.
KitContext* NewKitContext(const char* clientName, const char* extraIncludeDir);
// A context for the layout-only compile of the TrueType build; messages go
// to sink (null: dropped).
KitContext* NewKitLayoutContext(const char* extraIncludeDir, EngineMessageSink sink);
void FreeKitContext(KitContext* context);
void FreeKitLayoutContext(KitContext* context);

// Progress of the runs: kind 1 polled while a child runs (a non-zero
// answer cancels).  Time limit of one child in seconds (0: none).
void SetKitProgress(KitContext* context, GenerationProgress progress);
void SetKitTimeLimit(KitContext* context, int32_t seconds);
// Called once, on the calling thread, just before the context's next kit
// program starts: work of the caller's that can go on beside the kit's run
// (starting a thread) without taking the processor from the steps before.
void SetKitBeforeRun(KitContext* context, std::function<void()> hook);

// Converts a Type 1 font (PFB or PFA) and a feature file (may be null) into
// an OpenType-CFF font at outputPath (null: the Type 1 path with ".otf"),
// with the FONT's font information (KitFillFontInfo) patched into head,
// name, OS/2, hhea and the (1,0) cmap.  readOptions 0x20 subroutinizes;
// conversionWord bit 0 asks the kit to release its font data early (no
// effect here), bit 2 vertical metrics.  Messages go to sink.  Throws as
// described above; on a throw nothing is left at outputPath.
void KitConvertFont(KitContext* context, int32_t readOptions, EngineMessageSink sink, FONT* font,
                    const char* type1Path, const char* outputPath, const char* featurePath,
                    int32_t conversionWord);

// The font information handed to the kit, worked out from a FONT (see
// KitFillFontInfo).  Values the FONT leaves to the kit are flagged unset.
struct KitNameRecord {
  uint16_t platform = 3;
  uint16_t encoding = 1;
  uint16_t language = 0x409;
  uint16_t nameId = 0;
  std::u16string text;
};
struct KitFontInfo {
  int32_t revision = 0x10000;            // head fontRevision, 16.16
  uint8_t panose[10] = {};
  int32_t fsType = 0;
  int32_t weightClass = 400;
  int32_t widthClass = 5;
  bool unicodeRangesSet = false;
  uint32_t unicodeRanges[4] = {};
  bool codePageRangesSet = false;
  uint32_t codePageRanges[2] = {};
  int32_t defaultChar = 0;
  int32_t breakChar = 32;
  int32_t winAscent = 0;
  int32_t winDescent = 0;
  int32_t xHeight = 0;
  int32_t capHeight = 0;
  int32_t subSuper[10] = {};             // ySubscriptXSize .. yStrikeoutPosition
  char vendor[4] = {' ', ' ', ' ', ' '};
  int32_t italicAngle = 0;               // 16.16, truncated
  int32_t underlinePosition = 0;
  int32_t underlineThickness = 0;
  int32_t typoAscender = 0;
  int32_t typoDescender = 0;
  int32_t typoLineGap = 0;
  int32_t hheaAscender = 0;
  int32_t hheaDescender = 0;
  int32_t hheaLineGap = 0;
  std::string postScriptName;
  std::string family;                    // the working family and style
  std::string style;
  std::vector<KitNameRecord> names;      // in the order handed to the kit
  std::vector<std::string> macNames;     // 256 names (empty: the kit decides)
  // Glyphs whose advance is below 0 (a CFF width may be): the kit writes 0,
  // 'hmtx' gets the advance's 16-bit pattern, as the source has it.
  std::vector<std::pair<std::string, int32_t>> negativeAdvances;
  int32_t fontFlags = 0x40;              // +2 italic, +1 bold
  uint32_t fsSelectionOn = 0;            // fsSelection bits kept: 0x40 regular, 0x80, 0x100, 0x200 oblique
  uint32_t created = 0;                  // head date: low and high words of the
  uint32_t createdHigh = 0;              // 1904-based seconds (0, 0: the kit's)
};

// Works out the FONT's font information (revision, OS/2, hhea, names,
// negative advances, Macintosh map, date) and stores it in the context for
// the conversion; answers it too.
KitFontInfo KitFillFontInfo(KitContext* context, FONT* font);
KitFontInfo KitCollectFontInfo(FONT* font);

// Patches info into the sfnt bytes of an OpenType font: head, name (rebuilt
// from its record list), OS/2, hhea and the (1,0) cmap.  0 done; -1 the
// bytes are not a readable sfnt.
int KitPatchFontInfo(const KitFontInfo& info, std::vector<uint8_t>* sfnt);

// The layout tables compiled for a TrueType font.  A missing table is empty.
struct LayoutTableBytes {
  std::vector<uint8_t> gsub;
  std::vector<uint8_t> gpos;
  std::vector<uint8_t> gdef;  // the glyph classes the compiler derived (marks, ligatures)
  int32_t maxContext = 0;
};

// Compiles the feature file against the glyphs of FONT (glyphList: the
// output order, count glyphCount; null: every glyph in order) into GSUB and
// GPOS.  1 when it ran, 0 for a null result record; throws
// eng::Error(kKitFailed) when the compile failed (messages name the line).
int KitCompileLayoutTables(KitContext* context, FONT* font, const char* featurePath, LayoutTableBytes* result,
                           int32_t kitFlag, const int32_t* glyphList, int32_t glyphCount);
// usMaxContext of the last compile, 0 when none.
int32_t KitMaxContext(KitContext* context);

// File > Generate OpenType (CFF outlines): the Type 1 work font, the
// feature work file and the kit's conversion in a private work folder, the
// merged tables (kern, stored cmap, vertical tables, kept tables, kept
// layout tables, the empty GSUB beside a GPOS), the report beside the
// target, then the replacement of the target.  Results: 0 done; -1 no
// FONT; -2 no work folder; -4 the work font could not be opened; -7 the
// Type 1 writer failed or stopped; -8 the kit wrote no font (the report
// says why); 1 the font could not replace the target.
int ExportOpenTypeCFF(const char* target, GenerationProgress progress, bv2kip_transfer* transfer,
                      FontSaveParams* params);


// --- CFF number writers ---------------------------------------------------------------

// The CFF DICT integer encoding (1, 2, 3 or 5 bytes).
void AppendCffInteger(std::vector<uint8_t>* out, int32_t value);
// A Type 2 charstring operand: integers in -32,768 .. 32,767 by the
// charstring integer forms, other values as 16.16 (255 form).  False, and
// nothing appended, for a value a charstring cannot carry.
bool AppendType2Number(std::vector<uint8_t>* out, double value);
// A CFF DICT real (nibbles, byte 30), formatted without the locale.
void AppendCffReal(std::vector<uint8_t>* out, double value);

}  // namespace eng

namespace eng {

// PostScript autohinting (psautohint as a helper process, the built-in
// stem hinter) lives in engine/hinting (autohint.h).

}  // namespace eng
