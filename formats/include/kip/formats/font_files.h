// The font-file classes: opening any font file the editor reads
// (FontRW::FontOpen, native_document.h) and generating TrueType and
// OpenType fonts through the engine (TrueType::GenerateFont,
// OpenType::GenerateFont).
//
// Opening tries, in order: the native document (".kip", read through the
// shared filer whatever the file's name), the engine (every kind the
// engine's classifier knows, read on the reader thread through
// OpenFontThroughEngine), then the PostScript interpreter (the installed
// PSFontRead).  Only these failures leave FontOpen: -49 (the file is
// already open: its window comes to the front), the silent cancel (0,
// 0x10000), 5 (the file cannot be reached: missing, a folder, not
// readable), -108 (memory) and 11501 (nothing could read it).  A font of
// more than 32,767 glyphs is refused with the "Cannot open font" alert and
// the silent cancel.  Opening reads only the file's own licence table
// (the LoadEPARIntoFont hook of truetype.h); it never fetches anything.
//
// Generating hands the editor font to the engine through the transfer
// (BuildKip2BVTransfer) and the engine's writers: TrueType through
// SaveFontFile (format 4), OpenType-CFF through the font development kit's
// export (format 7).  The engine writes beside the target and renames, so
// a failed run leaves an earlier file of that name as it was; a generator
// deletes only a file its own run wrote.  An engine status is raised as a
// failure with value 0 (the engine's cancel as the silent cancel, its
// memory codes as -108).
//
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kip/runtime/object.h"

namespace eng {
class bv2kip_transfer;
class NAMETABLE;
}

namespace kip {

// ---- the generation request ----

// What the Generate command asks of one output.  The option bits travel
// with the request; nothing of it is kept between generations.
struct GenerationRequest {
  std::vector<int16_t> sizes;  // point sizes parsed from the size list; empty: none (or no parse)
  int32_t flags = 0;
  int32_t spaceCode = 0;       // read by the bitmap-strike generator only
  int32_t nbspCode = 0;
  // The file to write (any length); empty: MakeGeneratedFileName.
  std::string targetPath;
  // An external feature file compiled into the font (empty: the font's
  // own layout data, when the feature text library writes it).
  std::string featureFile;
  // "Generate OpenType Layout code automatically": the feature file made
  // from the glyph names replaces the font's own layout in this run.
  bool glyphNameLayout = false;
  // 1 PDF-compatible glyph names, 2 the names as they are, 0: the font's
  // tag GlyphNamesGenerationMode decides.
  int32_t glyphNamesMode = 0;
  // Type 1 outputs: the metrics files written beside the font (Generate's
  // Create AFM / PFM / INF file), kType1Companion* bits.
  int32_t type1Companions = 0;
  // TrueType outputs: Generate's hint text choices (kGenerateHintText* bits).
  int32_t hintText = 0;
};
constexpr int32_t kType1CompanionAfm = 1;
// "Write TrueType hint text": one text file per hinted glyph in
// "<base>.tthints/" beside the font; "Use TrueType hint text": a glyph's
// file there replaces its program (re-targeted to the font's zones and stems).
constexpr int32_t kGenerateHintTextWrite = 1;
constexpr int32_t kGenerateHintTextUse = 2;
constexpr int32_t kType1CompanionPfm = 2;
constexpr int32_t kType1CompanionInf = 4;
// The engine takes at most this many sizes; later ones are dropped.
constexpr size_t kMaxGenerationSizes = 48;
// Option bits.
constexpr int32_t kGenerateRebuildHints = 0x01;  // OpenType: rebuild every character's hints first
constexpr int32_t kGenerateTrueTypeName = 0x40;  // TrueType: always set by the Generate command
// Format Options' "Use the built-in writer": the editor's own writer
// (otf_bridges.h) in place of the engine and the kit; kerning only, no
// hinting.
constexpr int32_t kGenerateBuiltInWriter = 0x00100000;

// The summary of a generation's problem report ("<target>.problems.txt",
// its repeated warnings grouped into "... (N times: ...)" lines): the
// errors and the warnings counted apart and by kind, the first lines.
struct GenerationReportSummary {
  int64_t errors = 0;                                    // [ERROR] and [FATAL] lines, groups counted whole
  int64_t warnings = 0;                                  // the other lines above [NOTE]
  std::vector<std::pair<int64_t, std::string>> kinds;    // count, kind, in the report's order
  std::vector<std::string> firstLines;                   // at most three, each at most 120 characters
};
GenerationReportSummary SummarizeGenerationReport(const std::string& text);
// The alert's explanation: the counts by kind, the first lines and the
// report's path.
std::string GenerationReportExplanation(const GenerationReportSummary& summary, const std::string& reportPath);
// The alert's message for a font generated with what the summary counts:
// "\"name\" was generated with 1 error and 2 warnings."
std::string GenerationReportMessage(const GenerationReportSummary& summary, const std::string& fileName);

// The alerts of a generation (its report, the errors that stopped it) wait
// while one of these is alive, for Show once the progress window is gone;
// without one they show at once.  Show runs them in order.
class GenerationAlertsHeld {
 public:
  GenerationAlertsHeld();
  ~GenerationAlertsHeld();
  GenerationAlertsHeld(const GenerationAlertsHeld&) = delete;
  GenerationAlertsHeld& operator=(const GenerationAlertsHeld&) = delete;
  void Show();

 private:
  bool outer_ = false;
};

// File types of generated outputs (MakeGeneratedFileName).
constexpr int32_t kGeneratedTrueType = 3;
constexpr int32_t kGeneratedOpenType = 26;

// Failure raised when the editor font cannot be turned into an engine font
// ("the font could not be prepared for generation").
constexpr int16_t kFailNotPrepared = 13020;
// The engine refused to generate the font for a reason it has no code for
// ("the font could not be generated; the report beside it names the cause").
constexpr int16_t kFailNotGenerated = 13030;
// Preference 62: sign generated fonts.
constexpr int kPrefSignGeneratedFonts = 62;
// Preference 6: the file-naming scheme of generated files.
constexpr int kPrefFileNaming = 6;

// ---- the services the font-file classes ask of other libraries ----
// Each may be null; the comment says what happens then.
struct FontFileHooks {
  // The open dialog (FontOpen without a file): the chosen file (an MFile,
  // retained once for the caller), or null when the user cancelled.
  // Null: nothing is opened.
  Obj (*chooseOpenFile)() = nullptr;
  // Brings the font window of an open document to the front.  Null:
  // nothing moves (the open still fails with -49).
  void (*bringDocumentToFront)(Obj doc) = nullptr;
  // The PostScript interpreter's font reader (PSFontRead): a new font
  // (count 0) read from the stream, or null.  Null: the step reads nothing.
  Obj (*psFontRead)(Obj stream) = nullptr;
  // The generated file's name (MakeGeneratedFileName): the path for the
  // file type, raising 5 when its folder cannot be written.  Null: the
  // font's file name (encodings' MakeFontFileName) in the folder of the
  // document's file (or of the file it was opened from).
  std::string (*makeGeneratedFileName)(Obj font, int32_t fileType, int32_t pointSize) = nullptr;
  // Writes the font's licence data into the generated file
  // (SaveEPARFromFont).  Null: nothing is written.
  void (*saveEPARFromFont)(Obj font, const std::string& path) = nullptr;
  // Signs the generated file in place (SignFontFile): 0 or a signing code.
  // Null with preference 62 on: the generation fails with 10009 before it
  // writes anything, never an unsigned success.
  int32_t (*signFontFile)(Obj font, const std::string& path) = nullptr;
  // Before a signed generation writes anything (PrepareFontSigning): 0 to
  // go on, -1 when the user cancelled (a silent stop), else a signing code
  // raised as the failure.  Null: nothing is asked before.
  int32_t (*prepareSigning)(Obj font) = nullptr;
  // The licence warning around the engine's reading of a TrueType or
  // OpenType file: stage 0 before the reading starts (shown over the main
  // window while the file is read), 1 when the user cancelled the reading
  // (closed), 2 when it is done (allowed to fade).  Null: no warning.
  void (*licenceWarning)(const std::string& path, int stage) = nullptr;
};
void SetFontFileHooks(const FontFileHooks& hooks);
const FontFileHooks& GetFontFileHooks();

// ---- the engine's save, as the generators call it ----

// The engine's save formats the generators ask for.
constexpr int32_t kEngineFormatType1 = 2;       // PFB
constexpr int32_t kEngineFormatType1Ascii = 3;  // PFA
constexpr int32_t kEngineFormatTrueType = 4;
constexpr int32_t kEngineFormatOpenType = 7;

// One save of the engine: the target, the format (4 TrueType, 7 OpenType
// CFF), the point sizes (at most 48), the feature-file words and the
// progress callback (kind, value) -> true to stop.
struct EngineSaveRequest {
  std::string path;
  int32_t format = 0;
  std::vector<int32_t> sizes;
  int32_t hasFeatureFile = 0;
  int32_t noFeatureFile = 0;
  int32_t runPrePass = 0;
  // Type 1 formats: kType1Companion* bits of the metrics files beside it.
  int32_t type1Companions = 0;
  // TrueType formats: kGenerateHintText* bits.
  int32_t hintText = 0;
  std::function<bool(int32_t kind, intptr_t value)> progress;
};
// Answers the engine's status (0 written).  The default dispatches format 4
// to engine/files' SaveFontFile, format 7 to the kit's OpenType-CFF export
// and formats 2 and 3 to the engine's Type 1 driver (GenerateType1Font,
// with the companions); an engine exception is answered as its code.
using EngineSaveRoutine = int32_t (*)(const EngineSaveRequest& request, eng::bv2kip_transfer* transfer);
int32_t EngineSave(const EngineSaveRequest& request, eng::bv2kip_transfer* transfer);
// Tests replace the engine's save (null restores the default).
void SetEngineSaveRoutineForTesting(EngineSaveRoutine routine);

// Raises an engine status as an editor failure: the cancel as the silent
// cancel, the memory codes (2005, 10001, 10002, 10004, 10005) as -108, a
// range or degenerate-geometry code (-2, 10006) as 12060, 10009 as itself,
// any other status as that code with value 0.  Nothing for 0.  An engine
// exception escaping the save goes through EngineCall (engine_transfer.h).
void RaiseGenerationStatus(int32_t status);

// ---- single-master Type 1 through the engine ----

// Generates a Windows Type 1 (flags low byte 0x82, PFB) or ASCII Type 1
// (0x83, PFA) font through the transfer and the engine's Type 1 driver,
// then the AFM, PFM and INF files the request asks for beside it
// (WriteType1Companions).  A file that cannot be written (the font or a
// companion) fails with 5 (the font program, once in place, stays; older
// companions stay whole); other PostScript outputs fail with 10009 (the
// editor's PostScript writer does them).
void GenerateType1ThroughEngine(Obj font, const GenerationRequest& request);
// The metrics files of a generated Type 1 font, named after its file
// (".pfm", ".inf", ".afm", in that order), from the editor's metrics
// writers (metrics_files.h): PFM codes of Adobe Standard, AFM codes of the
// program's encoding (Adobe Standard when the program says
// "StandardEncoding", else the font's own), widths and kerning both.  Each is written beside
// and renamed; the first that fails raises and leaves the rest unwritten.
void WriteType1Companions(Obj font, const std::string& fontPath, int32_t companions);

// ---- OpenType (class 104) ----

// The OpenType/CFF library's bridges (ReadOpenTypeCFFFont,
// WriteOpenTypeCFFFont); none installed: FontRead and FontWrite fail with
// 10009.
struct OpenTypeCFFBridges {
  Obj (*read)(Obj stream) = nullptr;              // a new font or null
  int32_t (*write)(Obj stream, Obj font) = nullptr;  // 0 or a status
};
void SetOpenTypeCFFBridges(const OpenTypeCFFBridges& bridges);

struct OpenType {
  // Writes one OpenType-CFF file of the font (see the top of this file).
  static void GenerateFont(Obj font, const GenerationRequest& request);
  // Reads the stream's file as OpenType-CFF into a new font (its licence
  // data loaded from the same file), or null.
  static Obj FontRead(Obj stream);
  // Writes the font as OpenType-CFF to the stream; a status is raised.
  static void FontWrite(Obj font, Obj stream);
  // Neither reads anything.
  static void CharRead() {}
  static bool FMStreamRead(Obj, Obj, int32_t) { return false; }
};

// ---- start-up ----

// The engine's open dispatcher in the bridge's form (engine/files'
// LoadFontFile on the reader thread).
int32_t EngineLoadFontFile(int32_t flags, const char* path, int32_t length, int32_t (*progress)(int32_t, int32_t),
                           eng::bv2kip_transfer* receiver);
// The glyph-name table the bridge hands to each engine open and to the
// fonts it builds for generation: the shipped "standard.nam"
// (GetStandardNamPath), read on the first call and only read after; an
// empty table when there is none.  Never null.
const eng::NAMETABLE* StandardEngineNameTable();
// Starts the engine, installs EngineLoadFontFile into the bridge
// (SetLoadFontFile) and FontRW::FontOpen into the model's open hook.
// Idempotent.  It installs no glyph-name table: each open is given its
// own, so nothing depends on whether this ran first.
void InstallFontFileClasses();

}  // namespace kip
