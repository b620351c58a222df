// TTF_BUILDER: the TrueType build.  One engine FONT, from any reader,
// becomes a complete TrueType font written to a TTF_FILE stream: quadratic
// outlines or composites, kept or cleared instructions and font programs,
// head, hhea, maxp, post, name, cmap, OS/2, hdmx, LTSH, gasp, VDMX, kern,
// vhea and vmtx, and the raw tables the FONT kept from its source.
//
// One builder serves one build: construct it on a stream (or a path),
// call Build once, destroy it.  Build answers a status:
//   0 written; 1 the output stream was already unusable (nothing written);
//   2 cancelled through the progress callback (nothing written);
//   3 the FONT was refused (an em of 0 or above 16,384, more than 65,535
//     output glyphs, a coordinate or metric that leaves 16 bits): an
//     [ERROR] line says why and nothing is written;
//   4 the sfnt layer could not write the font (an [ERROR] line).
// Whatever the status, the stream is closed at the end of Build.  Writing
// to a file goes through a work file beside the target (`BuildFontFile`),
// so a failed build never destroys the previous file.
//
// Messages of a run (warnings about dropped data, the hinting that is not
// available) go to the builder's EngineMessageSink with the context
// "tt builder": level 0 note, 1 warning, 2 error; no process-wide state.
//
// Hinting: the build holds one hint interpreter (engine/hinting's
// TthBuildStep, which also reads and writes hint text) and one program set
// (TT_PROGRAMS): master 0's TrueType zones and stems (made when missing)
// become cvt, fpgm and prep, every simple glyph with a visual program, or
// to be autohinted, gets its compiled program, and its hinted advances at
// the device sizes go to hdmx and LTSH.  The report counts the hinted
// glyphs and names the unhinted ones with the reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/messages.h"

namespace eng {

class FONT;
class GLYPH;
class TTF;
class TTF_FILE;
class OTF_BINARY_TABLE;

// The option word of a build.
inline constexpr uint32_t TTB_UNICODE = 0x2;
inline constexpr uint32_t TTB_LATIN1_ONLY = 0x8;
inline constexpr uint32_t TTB_HINTING = 0x100;
inline constexpr uint32_t TTB_KEEP_INSTRUCTIONS = 0x200;
inline constexpr uint32_t TTB_VISUAL_HINTS = 0x400;
inline constexpr uint32_t TTB_AUTOHINT = 0x800;
inline constexpr uint32_t TTB_SPACER_MODE = 0x1000;
inline constexpr uint32_t TTB_CODEPAGE = 0x2000;
inline constexpr uint32_t TTB_KEEP_ORDER = 0x4000;
inline constexpr uint32_t TTB_BITMAPS = 0x8000;
inline constexpr uint32_t TTB_COMPOSITE_WIDTHS = 0x10000;
inline constexpr uint32_t TTB_SLANT = 0x40000;
inline constexpr uint32_t TTB_DROP_FLAGGED_HINTS = 0x80000;
inline constexpr uint32_t TTB_NO_DEVICE_METRICS = 0x100000;
inline constexpr uint32_t TTB_PRIVATE_AREA = 0x200000;
inline constexpr uint32_t TTB_LAYOUT = 0x800000;
inline constexpr uint32_t TTB_KERN = 0x1000000;
inline constexpr uint32_t TTB_FEATURE_FILE = 0x2000000;

// Flag bits of the FONT's TrueType record (TTINFO::flags) the build reads.
inline constexpr uint32_t kTtWinMetricsStored = 0x10000;
inline constexpr uint32_t kTtWriteVdmx = 0x20000;
inline constexpr uint32_t kTtFourStandardGlyphs = 0x40000;
inline constexpr uint32_t kTtWriteVertical = 0x100000;

enum TtBuildStatus : int32_t {
  kTtBuildOk = 0,
  kTtBuildStreamFailed = 1,
  kTtBuildCancelled = 2,
  kTtBuildRefused = 3,
  kTtBuildWriteFailed = 4,
};

// Progress: (context, kind, value); kind 2 with a pointer to the pair
// {0, glyph count} before the glyph loop, kind 1 with the output glyph
// index of every fifth glyph (a non-zero answer cancels), kind 12 with -10
// for a failed feature compilation.
using TtProgressCallback = int (*)(void* context, int32_t kind, intptr_t value);
// Messages: (context, level 0 note / 1 warning / 2 error, text).

// The report line of a message: "[NOTE] text\n", "[WARNING] text\n",
// "[ERROR] text\n", "[FATAL] text\n", else "text\n".
std::string ReportLine(int32_t level, const char* text);

// The generation preferences the build reads (the engine preferences'
// working copy; defaults as a new preference record has them).
struct TtBuildPreferences {
  int32_t os2Version = 4;
  // Unicode range bits: a range is set when mapped × 100 >= threshold ×
  // size (threshold 0: one mapped code point is enough).
  int32_t unicodeRangeThreshold = 0;
  bool typographicLineMetrics = false;  // hhea from the OS/2 typographic values
  bool macTypographicNames = false;     // Macintosh ids 1 and 2 from the typographic names
  bool keepSymbolCodes = false;         // symbol fonts keep U+F0xx in the glyph order
  bool charsetInFsSelection = false;    // the character set in fsSelection's high byte
  // Code-page kerning flags (bits 0-3) and the class option.
  int32_t codePageKerningFlags = 0;
  int32_t kerningClassOption = 0;
};

// Hint text of a build: each hinted glyph's program is written to, or
// taken from, a folder (engine/hinting's HintTextFolder); problems go to
// messages with the glyph's name as context.
struct TtHintTextOptions {
  std::string writeTextFolder;  // not empty: write the hint text there
  std::string useTextFolder;    // not empty: a glyph's hint text there replaces its program
  EngineMessageSink messages;
};

class TTF_BUILDER {
 public:
  // On an open stream (not owned).
  explicit TTF_BUILDER(TTF_FILE* output);
  // On a file path: the stream is opened (create, truncate, read-write)
  // and owned.  Prefer BuildFontFile, which writes beside the target.
  explicit TTF_BUILDER(const char* path);
  ~TTF_BUILDER();
  TTF_BUILDER(const TTF_BUILDER&) = delete;
  TTF_BUILDER& operator=(const TTF_BUILDER&) = delete;

  // Stores the stream: status 1 when its state is negative (or null), else
  // 0; scale 1, maps, device list and callbacks cleared.
  void Reset(TTF_FILE* output);

  // Builds and writes the font (see the status list above).  codeList
  // (may be null): 256 Unicode values by byte code for the character map;
  // glyphList (may be null): {count, FONT glyph indices...} fixing the
  // output glyphs and their order.
  int32_t Build(FONT* font, TtProgressCallback progress, void* progressContext, uint32_t options,
                const int32_t* codeList, const int32_t* glyphList);

  // The character map from the FONT's stored descriptions into font's cmap
  // (replacing it).  Uses the glyph count and maps as they stand (absent
  // maps: FONT indices).  0 for a null FONT, else 1.
  int32_t BuildStoredCmap(FONT* font, TTF* ttf);
  // The kern table from the FONT's kerning (format 0 subtables of at most
  // 10,920 pairs).  0 when the FONT is null or has no non-zero kerning
  // value, else 1.
  int32_t BuildKern(FONT* font, TTF* ttf);
  // Raw vhea, vmtx and VORG tables for the glyph order given by name (the
  // caller owns the three tables).  0 for a null FONT, else 1.
  int32_t BuildVerticalTables(FONT* font, const std::vector<std::string>& glyphOrder, OTF_BINARY_TABLE** vhea,
                              OTF_BINARY_TABLE** vmtx, OTF_BINARY_TABLE** vorg);

  // Sends one message (and counts errors).
  void Message(int32_t level, const std::string& text);

  // --- state of one build ---------------------------------------------------------
  TTF_FILE* output = nullptr;
  int32_t status = 0;
  double scale = 1.0;
  int32_t glyphCount = 0;
  int32_t leadingCount = 1;
  std::vector<int32_t> order;    // output index -> FONT index
  std::vector<int32_t> inverse;  // FONT index -> output index, -1 not output
  // U+E000 .. U+F8FF -> output glyph (TTB_PRIVATE_AREA).
  std::vector<int32_t> privateArea;
  int32_t privateGlyphs = 0;
  uint32_t options = 0;
  std::vector<uint8_t> devicePpems;
  int32_t ownsOutput = 0;
  int32_t codePageChoice = 1;     // the export options' Macintosh map choice
  int32_t nameMode = 0;           // the export options' name-record mode
  const int32_t* codePage = nullptr;  // 256 Unicode values of the Macintosh code page
  EngineMessageSink messageSink;  // the build's messages (may be empty: dropped)
  TtBuildPreferences preferences;
  // Hint text folders and the message sink of the hinting step; the
  // command maker (the autohinter) and a compiler standing in for the
  // program set (tests) are engine/hinting's InstalledTthGenerationServices.
  TtHintTextOptions hintOptions;
  int32_t hintedGlyphs = 0;  // glyphs given a compiled program by the last build
  // Threads of the glyph loop, the calling one included (they hint the
  // glyphs, or convert a large font's when nothing is hinted): 0 one per
  // processor the process may run on (at most 8), 1 the calling thread
  // alone, n at most n.  The output is the same whatever the count.
  // A test that makes allocations fail (AllocFailureScope, which holds on
  // its own thread only) sets 1.
  int32_t hintThreads = 0;
  int32_t errors = 0;
  int32_t warnings = 0;
  // The feature file compiled into GSUB and GPOS by the kit (with
  // TTB_FEATURE_FILE; the generation driver's work file), and the kit flag.
  std::string featureFile;
  int32_t kitFlag = 0;
};

// Builds font into path through a work file beside it, renamed over path
// only when the whole font was written; answers the build status (4 when
// the work file could not be made or renamed).
int32_t BuildFontFile(TTF_BUILDER* builder, const char* path, FONT* font, TtProgressCallback progress,
                      void* progressContext, uint32_t options, const int32_t* codeList, const int32_t* glyphList);

}  // namespace eng
