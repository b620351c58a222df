// The generation drivers: "Generate font files" for TrueType (and Type 1)
// output from the engine FONT a transfer has built.
//
// A driver writes the whole font into a private work folder of its own
// (mkdtemp, mode 0700, in the temporary folder), whose files are created
// exclusively and never through a link, and replaces the target only once
// the font is complete: rename(2) where the work folder and the target
// share a file system, else a sibling of the target filled, synced and
// renamed.  The target is never deleted first, so a failed run leaves the
// previous file byte for byte.  The work folder is removed before the
// driver returns, whatever happened.
//
// Messages of a run go to a `GenerationReport` (no process-wide state);
// when it holds any, they are written beside the target as
// "<target>.problems.txt" (lines end LF), replacing an older report the
// same way.  A run without messages leaves an older report in place.
//
// Results: 0 done; -1 the transfer has no FONT; -2 no work folder could be
// made; -4 the work file could not be opened or the build failed
// (including a cancel); -7 the Type 1 writer failed; 1 the work file could
// not replace the target (the report says why).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/generation/save_params.h"
#include "kip/engine/messages.h"
#include "kip/engine/generation/tt_builder.h"

namespace eng {

class FONT;
class bv2kip_transfer;

// The messages of one generation run, as report lines ("[WARNING] text\n"
// and so on, see ReportLine).  Each line also goes on to the forward sink
// the report was made with (the caller's own, may be empty).
class GenerationReport {
 public:
  GenerationReport() = default;
  explicit GenerationReport(EngineMessageSink forward) : forward_(std::move(forward)) {}
  // Adds a line (a null text is ignored) and forwards it with the context
  // "generation".
  void Add(int32_t level, const char* text);
  // Adds a line made by a producer, forwarded with its context; a context
  // naming a glyph ("glyph 5 (A)") also leads the report's line.
  void Add(const std::string& context, int32_t level, const std::string& text);
  // The report as an engine message sink: the producers of a run (the
  // TrueType build, the kit runs, the Type 1 writer) write into it.  The
  // sink refers to the report, which must outlive its use.
  EngineMessageSink Sink();
  const std::string& Text() const { return text_; }
  // The text as the report file holds it: the lines of one kind (the same
  // line but for a last "<glyph>" item, or the same line) become one line
  // at the place of the first, with the count and the first few items:
  // "[WARNING] makeotfexe: unhinted (2700 times: <a>, <b>, ... )".
  std::string GroupedText() const;
  bool Empty() const { return text_.empty(); }
  int32_t Count() const { return count_; }

 private:
  std::string text_;
  int32_t count_ = 0;
  EngineMessageSink forward_;
};

// One run's private work folder.  Create makes it (0 or -1); PathFor names
// a file in it after the target's base name ("Book" + ".~tt"); OpenNew
// creates such a file exclusively, never through a link (descriptor or -1).
// The destructor removes every file made here and the folder.
class GenerationWorkFolder {
 public:
  GenerationWorkFolder() = default;
  ~GenerationWorkFolder();
  GenerationWorkFolder(const GenerationWorkFolder&) = delete;
  GenerationWorkFolder& operator=(const GenerationWorkFolder&) = delete;

  int Create();
  const std::string& Path() const { return folder_; }
  std::string PathFor(const std::string& base, const char* ending) const;
  int OpenNew(const std::string& path);

 private:
  std::string folder_;
  std::vector<std::string> files_;
};

// The target's folder (with its trailing '/', empty for a bare name) and
// its file name without the last extension.
void SplitTargetPath(const std::string& target, std::string* folder, std::string* base);

// The problem report of one output: beside the target, named after the
// target's whole file name ("Book.ttf" → "Book.ttf.problems.txt"), so the
// outputs of one font generated into one folder keep a report each.
std::string ReportPathFor(const std::string& target);

// Replaces target with the complete file `work`: rename(2), or across file
// systems a sibling temporary of the target filled, fsynced and renamed.
// The target keeps its old mode (else 0666 under the umask).  0 done, else
// 1 with the reason in *error; the old target is untouched on failure.
int ReplaceTargetWithWorkFile(const std::string& work, const std::string& target, std::string* error);

// Writes text to path through a sibling temporary renamed over it; 0 done.
int WriteFileReplacing(const std::string& path, const std::string& text, std::string* error);

// Report lines as a text file of this system holds them: CR LF and lone
// CR line ends (from messages of the kit's tools) made LF.
std::string WithLf(const std::string& text);

// The progress callback a driver hands on to the build unchanged, and the
// caller's message sink (may be empty): every line of the run's report goes
// there too, and so does the reason when the report file itself could not
// be written.
struct GenerationProgress {
  TtProgressCallback callback = nullptr;
  void* context = nullptr;
  EngineMessageSink messages;
  // TrueType hint text of the run (kHintText* bits): written to and read
  // from "<target base>.tthints/" beside the target.
  int32_t hintText = 0;
};
inline constexpr int32_t kHintTextWrite = 1;  // "Write TrueType hint text"
inline constexpr int32_t kHintTextUse = 2;    // "Use TrueType hint text"

// Builds font into the open stream (closed by the build) with the options
// of params; messages go to report (may be null: dropped).  0 built; -1 no FONT; -2 no stream;
// -4 the build failed or was cancelled.
// featurePath (may be null): the feature work file the build compiles into
// GSUB and GPOS when params->featureFilePresent is set.
int BuildTrueTypeWorkFile(FONT* font, const char* target, TTF_FILE* stream, GenerationProgress progress,
                          FontSaveParams* params, GenerationReport* report, const char* featurePath = nullptr);

// File > Generate TrueType: see the result list above.
int GenerateTrueTypeFont(const char* target, GenerationProgress progress, bv2kip_transfer* transfer,
                         FontSaveParams* params);

// --- the kern feature (kern_feature.cpp) ----------------------------------------------

// Size limit of one kern lookup's estimated subtable.
inline constexpr int32_t kKernLookupBytes = 64000;

// Appends a "kern" feature made from the FONT's master-0 kerning pairs to
// out ("languagesystem latn dflt;" first when out is still empty); nothing
// when pairCount is 0.  Pairs are split into lookups whose estimated
// subtable stays within 64,000 bytes: lookup 0 the smallest values, the
// rest in lookups with useExtension.  Glyph names that are keywords are
// written escaped ("\pos"); pairs whose names feature syntax cannot carry
// are left out, each named in a warning to report (may be null).  Answers
// the number of pairs written.
int32_t WritePairKernFeature(FONT* font, std::ostream& out, int32_t pairCount, GenerationReport* report);

// Appends the font's kern feature (glyph pairs, then its kerning classes:
// the layout code's WriteKernFeature) to text, after default language
// systems when the text states none; pairs of glyphs whose names
// feature syntax cannot carry are left out, each such name reported to
// report (may be null).  True when a feature was written.
bool AppendKernFeature(FONT* font, std::string* text, GenerationReport* report);
// Appends the font's own layout data as feature text (every feature but
// skipTag; "" or null: all), with the default language systems first when
// neither text states any.  False when the font has no layout data or it
// could not be written (reported; text unchanged).
bool AppendLayoutFeatureText(FONT* font, std::string* text, const char* skipTag, GenerationReport* report);

// True when the feature text (outside comments and strings) holds a
// feature block tagged "kern".
bool FeatureTextHasKern(const std::string& text);
bool FeatureTextHasKern(std::istream& in);

}  // namespace eng

namespace eng {

class GLYPH;

// --- Type 1 generation (type1_driver.cpp) ---------------------------------------------

// File > Generate Type 1 (PFB, or PFA with pfaOutput): the font program
// through the Type 1 writer into the work folder, moved onto the target,
// then the metrics companions beside it (AFM, INF, PFM by writeAfm,
// writeInf, writePfm; the ".mmm" file for a multiple-master font).  0
// done; kType1CompanionFailed when the font was written but a companion
// could not be (reported by file name; older companions stay whole).  The
// FONT's italic angle and character-set word are restored.  The writer's,
// the hinting pre-pass's and the companions' messages make the run's report
// as with TrueType (a glyph's lines start with "glyph <index> (<name>): ").
inline constexpr int kType1CompanionFailed = 2;
int GenerateType1Font(const char* target, GenerationProgress progress, bv2kip_transfer* transfer,
                      FontSaveParams* params);

// The glyphs the Type 1 driver writes with encodedGlyphsOnly: ".notdef"
// when present, then each encoded glyph in code order, each two-part
// composite newly added followed by its two parts; no repeats.
std::vector<int32_t> EncodedGlyphSubset(FONT* font);

// --- autohinting services -------------------------------------------------------------

struct AutohintOutlineRecord;

// Before a PostScript output: alignment zones and stem snaps derived when
// the font has none, glyphs without outline lose their hints, unhinted
// outlines are autohinted by the autohinting driver (engine/hinting's
// CAutoHint, the method of the engine preferences; one psautohint helper
// for the whole font, the built-in hinter taking over any glyph it
// fails, with a report line).
void PrepareHintsForGeneration(FONT* font, GenerationReport* report);

// Point kinds of the autohint transfer's outline record, shared with the
// editor's autohint transfer.
enum AutohintPointKind : int32_t {
  kAutohintMove = 1,
  kAutohintCurve = 3,  // this record is the first control; the next two are the second control and the end
  kAutohintLine = 4,
};
struct AutohintPoint {
  int32_t x = 0;  // only the low 16 bits are used
  int32_t y = 0;
  int32_t kind = 0;
};
struct AutohintOutlineRecord {
  int32_t em = 1000;
  int32_t count = 0;
  const AutohintPoint* points = nullptr;
  int32_t hStems[12] = {};
  int32_t hStemCount = 0;
  int32_t vStems[12] = {};
  int32_t vStemCount = 0;
  int32_t zones[24] = {};
  int32_t zoneCount = 0;
};

// The one-master glyph of an outline record (move, line and curve nodes);
// null for a record that ends inside a curve or has another kind.
std::unique_ptr<GLYPH> GlyphFromAutohintOutline(const AutohintOutlineRecord& record);

// Autohints the record's outline (CKipAutohint: the record's em, zones and
// stems) and sends the hints through the transfer (add_hstem /
// add_vstem): the number of hints made; 0 for an empty outline; -1 without
// a record or for a malformed one; kAutohintOutlineTooLarge when the
// outline has more nodes than the hinter that took it handles (the
// built-in hinter's kStemHinterNodeLimit), nothing sent.
inline constexpr int kAutohintOutlineTooLarge = -2;
int AutohintOutline(const AutohintOutlineRecord* record, bv2kip_transfer* transfer);

}  // namespace eng
