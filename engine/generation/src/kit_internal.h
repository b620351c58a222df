// Shared pieces of the kit runs: child processes, the run's folder, the
// kit's message lines and the sfnt table access of the patch and merge.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kip/engine/font/layout.h"
#include "kip/engine/generation/kit.h"

namespace eng {

class OTF_FONT;

// Stand-in codes the kit's glyph order file gives glyphs that must reach
// the kit without a code (plane 15's private area); the merge removes
// them from the kit's character map.
constexpr uint32_t kKitStandInFirst = 0xF0000;
constexpr uint32_t kKitStandInLast = 0xFFFFD;

// One child process: argv[0] is the program's absolute path.  stdin is
// /dev/null; stdout and stderr are read (each kept up to a limit) while
// poll() wakes every 50 ms to ask `cancel`.  Answers the exit status, or
// 128 + the signal.  A cancel (`cancel` true) or the time limit ends the
// child's process group: SIGTERM, then SIGKILL after a grace second; the
// child is always reaped.
struct ChildResult {
  int status = -1;
  bool spawned = false;
  bool cancelled = false;
  bool timedOut = false;
  std::string out;
  std::string err;
};
ChildResult RunChild(const std::vector<std::string>& argv, const std::string& folder,
                     const std::function<bool()>& cancel, int32_t timeLimitSeconds);
// Wall time spent in children so far (for the benchmarks' share).
int64_t KitChildMicroseconds();

// The kit's message lines ("makeotfexe [WARNING] text", "tx: text"):
// levels 0 to 3 (-1 for a line that is not a kit message).  text gets the
// line without its program and level prefix.
int KitMessageLevel(const std::string& line, std::string* text);
// Sends every line of output to sink at its level; answers true when a
// FATAL line was among them.  Unmarked lines go at level 0.
bool ForwardKitMessages(const std::string& output, const EngineMessageSink& sink, const char* program);

// The line of "[<file> <line>]" or "line N" in a feature-file message, -1.
int FeatureLineOf(const std::string& text);

// Reads the whole file; false on failure.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
bool WriteWholeFile(const std::string& path, const void* data, size_t size);
bool FileExists(const std::string& path);

// A table's bytes of a read container (from its source, or a binary table
// in memory); false when it has none or it cannot be read.
bool ContainerTableBytes(OTF_FONT* font, const char* tag, std::vector<uint8_t>* bytes);
// Replaces (or appends) the container's table of tag by a copy of bytes.
void PutContainerTable(OTF_FONT* font, const char* tag, const std::vector<uint8_t>& bytes);
// Removes the container's table of tag (nothing when it has none).
void RemoveContainerTable(OTF_FONT* font, const char* tag);

// Glyph names of an OpenType-CFF font in glyph order (its CFF charset,
// read through the engine's reader of CFF INDEX data): empty when the
// font cannot be read.
std::vector<std::string> CffGlyphOrder(const std::vector<uint8_t>& cff);

// The feature file copied into folder with every relative include() made
// absolute (searched in dirs, then as named); answers the copy's path, or
// "" with the reason in *error.
std::string CopyFeatureFile(const std::string& featurePath, const std::string& folder,
                            const std::vector<std::string>& dirs, std::string* error);

// The feature text with every relative include() made absolute: the first
// of dirs that holds the named file, else the name as it stands.
std::string ResolveFeatureIncludes(const std::string& text, const std::vector<std::string>& dirs);
// The text with every named lookup block ("lookup name {" at a line's
// start) behind "useExtension" (the OpenType-CFF export's answer to an
// offset overflow of the font's own lookups).
std::string NamedLookupsBehindExtension(const std::string& text);
// The feature a compiler message blames, in `text`: the block holding the
// line the message names ("[file 49]"), else the tag it names ("in feature
// 'liga'"); "" when neither leads to a block of the text.
std::string RefusedFeatureTag(const std::string& text, const std::string& message);
// Whether the font's kerning is in its kern feature as read and has more
// pairs than the glyphs keep (kReadKerningPairLimit): no 'kern' table can
// hold it, and generation writes it to GPOS only.
bool KerningOnlyInGpos(FONT* font);

// Every Unicode value the font's glyphs carry, sorted, each once.
std::vector<uint32_t> SortedFontCodes(const FONT* font);
// Gives a compiled GSUB or GPOS (`tableTag`) the language systems of that
// table the font's own listed without features and the compiler left out,
// each with no feature (featureless_scripts.cpp).  False, the table as it
// was, when none is missing or the bytes do not read.
bool AddFeaturelessSystems(std::vector<uint8_t>* table, const char* tableTag,
                           const std::vector<FeaturelessSystem>& systems);
// The report's line when a font read without a 'kern' table, its kerning
// unchanged, gets none either (LayoutWantsNoKernTable).
inline constexpr char kNoKernTableNote[] =
    "the font had no 'kern' table and its kerning is as it was read: none is written (a shaper would apply one "
    "to the scripts whose GPOS does not kern)";
// The text without any "feature <tag> { ... } <tag>;" block of that tag.
std::string WithoutFeature(const std::string& text, const std::string& tag);
// The text without the feature blocks that hold no rule (only script,
// language and lookupflag statements: what is left of a feature whose
// lookups were not kept).  Such a block does nothing, and makeotfexe
// crashes on one that follows a feature with a language's rules.
std::string WithoutEmptyFeatures(const std::string& text);

// The "features" folder named by the PathNames files ($HOME/lib/PathNames,
// then $FONTTOOLSPATH/etc/share/PathNames); "" when none names it.  Throws
// eng::Error(kKitFailed) for a line over 258 characters (message to sink).
std::string KitFindPathName(const std::string& name, const EngineMessageSink& sink);

// The layout compile (KitCompileLayoutTables) in two halves: the glyph
// names read from the FONT, then the kit's run on them, which reads
// nothing of the FONT and so can run on another thread while the build
// goes on with the glyphs.
struct KitLayoutGlyphs {
  std::vector<std::string> names;  // output order; stand-ins where feature text cannot name a glyph
  std::vector<std::pair<std::string, std::string>> controls;  // a control glyph's name and its stand-in
  int32_t standIns = 0;  // glyphs whose names the feature text cannot carry (the report says how many)
  std::string firstDir;  // the first folder of relative includes: the source font's (else the feature file's)
};
// Throws eng::Error(kKitFailed) for a missing font or feature path and a
// glyph count outside 1 .. 65,535.
KitLayoutGlyphs KitLayoutGlyphsOf(FONT* font, const char* featurePath, const int32_t* glyphList, int32_t glyphCount);
// As KitCompileLayoutTables, on names read before.
int KitCompileLayoutGlyphs(KitContext* context, const KitLayoutGlyphs& glyphs, const char* featurePath,
                           LayoutTableBytes* result);

// The context's pieces the layout compile uses.
const EngineMessageSink& KitContextSink(KitContext* context);
std::vector<std::string> KitIncludeFolders(KitContext* context, const std::string& first);
void SetKitMaxContext(KitContext* context, int32_t value);
GenerationProgress KitContextProgress(KitContext* context);
// Runs a program of the kit (its messages to sink); throws
// eng::Error(kKitMissing / kErrCancelled / kKitFailed).
ChildResult RunKitProgram(KitContext* context, const char* program, std::vector<std::string> argv,
                          const std::string& folder, const EngineMessageSink& sink);

}  // namespace eng

namespace eng {

class FONT;

// Whether the FONT holds its source's layout tables to carry (the editor
// keeps them for fonts whose lookups the layout model cannot hold).
bool HasSourceLayout(FONT* font);
// The source's GSUB, GPOS and GDEF renumbered for an output whose glyph
// `outputNames` (by output id) are the FONT's names: true with *out
// filled, each lookup left out named through `message` (level 1).  False,
// with the reason, when they cannot be carried: the caller then compiles
// the font's feature text as before.
bool CarrySourceLayout(FONT* font, const std::vector<std::string>& outputNames, LayoutTableBytes* out,
                       const std::function<void(int, const std::string&)>& message);
// The source's tables the editor does not model that the FONT keeps
// (layout_remap.h): its gasp as it was, its MATH renumbered for the output's
// glyph `outputNames`; a MATH that cannot be carried is named through
// `message` (level 1) with the reason.  {tag, bytes} for each carried.
std::vector<std::pair<std::string, std::vector<uint8_t>>> CarrySourceTables(
    FONT* font, const std::vector<std::string>& outputNames, const std::function<void(int, const std::string&)>& message);

}  // namespace eng
