// The document views' font, element, metrics, window, import and export
// commands (VNView; the font view and the glyph views inherit them).
//
// Most take the current font (fact "Font") or the selected glyphs (fact
// "CharSelection"); a command that needs either does nothing without it.
// Per-glyph edits go through the glyph-command runner or are performed with
// ViewPerformCharCommand, one undo step per changed glyph; a glyph that
// would not change makes no step.
//
// Dialogs belong to the dialogs library: it fills FontCommandDialogs.  A
// command whose dialog is not installed is disabled (FontCommandsMenuState)
// and does nothing when performed.  Generate has a minimal prompt of its
// own (TrueType or OpenType, and the file) until the generation dialog is
// installed.
//
// Files written through a save prompt go to a temporary file beside the
// target, are flushed to disk and renamed over it; a failed write removes
// the temporary file and leaves an earlier file of that name as it was.
// Proposed file names are made from the font's name with path separators,
// "..", NUL and control characters taken out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

class MMenu;

// Menu commands (responder commands: receiver, argument, modifiers).
KIP_SELECTOR(DoGenerateFonts, 988, void(Obj, int32_t, int16_t))        // 80
KIP_SELECTOR(DoSetWidth, 989, void(Obj, int32_t, int16_t))             // 575
KIP_SELECTOR(DoAlignWidthToGrid, 990, void(Obj, int32_t, int16_t))     // 576
KIP_SELECTOR(DoCenterChar, 991, void(Obj, int32_t, int16_t))           // 580
KIP_SELECTOR(DoSetBasepoint, 992, void(Obj, int32_t, int16_t))         // 520
KIP_SELECTOR(DoResetBasepoint, 993, void(Obj, int32_t, int16_t))       // 522
KIP_SELECTOR(DoRemoveOverlap, 994, void(Obj, int32_t, int16_t))        // 410
KIP_SELECTOR(DoCorrectDirection, 995, void(Obj, int32_t, int16_t))     // 430
KIP_SELECTOR(DoAlignToGrid, 996, void(Obj, int32_t, int16_t))          // 465
KIP_SELECTOR(DoNewMetrics, 997, void(Obj, int32_t, int16_t))           // 610
KIP_SELECTOR(DoClearKerning, 998, void(Obj, int32_t, int16_t))         // 585
KIP_SELECTOR(DoEditKerning, 1460, void(Obj, int32_t, int16_t))        // 584
KIP_SELECTOR(DoImportMetrics, 999, void(Obj, int32_t, int16_t))        // 670
KIP_SELECTOR(DoExportEncoding, 1000, void(Obj, int32_t, int16_t))      // no menu item
KIP_SELECTOR(DoFontInfo, 1001, void(Obj, int32_t, int16_t))            // 350
KIP_SELECTOR(DoElementInfo, 1002, void(Obj, int32_t, int16_t))         // 360
// The file exports and imports (font_exports.cpp).
KIP_SELECTOR(DoExportBDF, 1003, void(Obj, int32_t, int16_t))             // 775
KIP_SELECTOR(DoExportBrevantFont, 1004, void(Obj, int32_t, int16_t))     // 782
KIP_SELECTOR(DoExportEPAR, 1005, void(Obj, int32_t, int16_t))            // 785
KIP_SELECTOR(DoImportEPAR, 1006, void(Obj, int32_t, int16_t))            // 685
KIP_SELECTOR(DoExportOpenTypeLayout, 1007, void(Obj, int32_t, int16_t))  // 781
KIP_SELECTOR(DoExportMetrics, 1008, void(Obj, int32_t, int16_t))         // 780
KIP_SELECTOR(DoImportGraphic, 1009, void(Obj, int32_t, int16_t))         // 660
KIP_SELECTOR(DoImportTTChar, 1010, void(Obj, int32_t, int16_t))          // 680
KIP_SELECTOR(DoExportGraphic, 1011, void(Obj, int32_t, int16_t))         // 770
KIP_SELECTOR(DoBlueZones, 1013, void(Obj, int32_t, int16_t))           // 915
KIP_SELECTOR(DoSimplifyPaths, 1027, void(Obj, int32_t, int16_t))       // 420
KIP_SELECTOR(DoChangeWeight, 1025, void(Obj, int32_t, int16_t))        // 390
KIP_SELECTOR(DoExpandStroke, 1026, void(Obj, int32_t, int16_t))        // 400
KIP_SELECTOR(DoAutotrace, 1580, void(Obj, int32_t, int16_t))      // 380

// Menu command numbers (they also name the Undo items).
constexpr int32_t kCmdGenerateFonts = 80;
constexpr int32_t kCmdSetBasepoint = 520;
constexpr int32_t kCmdSetWidth = 575;
constexpr int32_t kCmdCenterChar = 580;
constexpr int32_t kCmdNewMetrics = 610;
constexpr int32_t kCmdClearKerning = 585;
constexpr int32_t kCmdImportMetrics = 670;
constexpr int32_t kCmdFontInfo = 350;
constexpr int32_t kCmdElementInfo = 360;
constexpr int32_t kCmdBlueZones = 915;
constexpr int32_t kCmdNewBitmap = 600;

// ---- the dialogs the commands open (the dialogs library installs them) ----
struct SetWidthAnswer {
  int16_t mode = 0;  // 0 set to the value, 1 add it, 2 add value percent
  double value = 0;  // internal units (modes 0, 1) or percent (mode 2)
};
// What the Glyph Information dialog answers: a new name (empty: kept), a
// Unicode value (-2 kept, -1 removed) and a mode (1 names every glyph from
// its Unicode value, 3 derives the values from the names).
// With style set, the Type 3 drawing style the dialog shows is given to
// each glyph: fill and line grey (16.16, 0 black), the stroke width
// (internal units) and the low seven bits of the style's flags (fill rule,
// cap, join, stroke); its other bits stay.
struct GlyphInfoAnswer {
  std::string name;
  int32_t unicode = -2;
  int16_t mode = 0;
  bool style = false;
  Fixed fillGray = 0;
  Fixed lineGray = 0;
  Fixed strokeWidth = 0;
  int32_t styleFlags = 0;
};
// What the Expand Stroke dialog answers (its options record): the normal
// pen's width, the calligraphic pen's width and angle (user units and
// degrees), the pen chosen, and the cap and join 1 to 3 (butt, round,
// square; miter, round, bevel).
struct ExpandStrokeAnswer {
  double width = 20;
  double calligraphicWidth = 100;
  double angle = 45;
  bool calligraphic = false;
  int16_t cap = 2;
  int16_t join = 2;
};
constexpr int32_t kCmdExpandStroke = 400;
// The engine's cap and join codes from the stored 1 to 3.
int16_t StrokeCapCode(int16_t stored);
int16_t StrokeJoinCode(int16_t stored);
// Expand stroke on one glyph (through the runner's command): the pen's
// operation, then the style filled, the path stored and announced.  True
// when the glyph changed.
bool ExpandStrokeChar(Obj command, const ExpandStrokeAnswer& answer, bool whole);

// The Auto Trace settings (the options record): the mode (4 easy, 5
// advanced), the easy curve fit 1 to 10, the advanced preset (1 loose, 2
// normal, 3 tight, 5 custom), the five advanced values 1 to 10 and the two
// clean-up options.
struct AutoTraceOptions {
  uint16_t mode = 4;
  uint16_t curveFit = 5;
  uint16_t preset = 2;
  uint16_t errors = 5;
  uint16_t balance = 5;
  uint16_t closePoints = 5;
  uint16_t straightLines = 5;
  uint16_t cusps = 5;
  uint8_t flatAsLines = 1;
  uint8_t extrema = 1;
  bool operator==(const AutoTraceOptions&) const = default;
};
constexpr int32_t kCmdAutoTrace = 380;
// lo + 0.5 + (v - 1) x (hi - lo) / 9, truncated: 1..10 onto lo..hi.
int32_t AutoTraceScale(int32_t lo, int32_t hi, int32_t v);
// The advanced values of a preset (1 to 3) put into a copy of options;
// any other preset (custom, the separator) keeps them.
AutoTraceOptions AutoTracePreset(uint16_t preset, const AutoTraceOptions& options);
// Writes the settings into a 34-byte fitter block (little-endian words):
// easy mode words 0, 14, 16 and bytes 27, 28; advanced mode (the preset's
// values, the options' own for custom; the separator writes nothing) words
// 0, 2, 14, 16, 24 and bytes 27, 32.
void AutoTraceApplyParams(uint8_t block[34], const AutoTraceOptions& options);
// Auto trace on one glyph (through the runner's command): each template
// bitmap of the glyph's background character traced with the fitter's
// auto-trace set scaled to the font and the settings applied; replace:
// the glyph's contours are replaced (the font window) instead of added to
// (an outline window).  True when the glyph changed; a glyph without
// template bitmaps, or whose bitmaps trace to nothing, is left alone.
bool AutoTraceChar(Obj command, const AutoTraceOptions& options, bool replace);
// The template character of a glyph (the document's background character
// of its number), looked up, never made; null without one.
Obj TemplateCharacterOf(Obj glyph);
// Element > Auto trace... (380, "DoAutotrace") on the key window's first
// responder when it is a document view; true when the command was taken.
bool DoAutotraceCommand();

struct FontCommandDialogs {
  // Expand Stroke: the options in and out.  False: cancelled.  Null: the
  // command runs with the options of its last run (the defaults at first).
  bool (*expandStroke)(ExpandStrokeAnswer* answer) = nullptr;
  // Clean Up Paths: edits the clean-up preferences (4 insert points at
  // extrema, 15 simplify paths, 14 the level 1 to 5).  False: cancelled.
  // Null: the command runs with the stored settings.
  bool (*cleanUpPaths)() = nullptr;
  // Set Width: the first glyph's width and the selection's smallest and
  // largest, with the limit (16.16).  False: cancelled.
  bool (*setWidth)(Fixed first, Fixed smallest, Fixed largest, Fixed limit, SetWidthAnswer* answer) = nullptr;
  // Set Basepoint: the proposed point in, the chosen one out (internal
  // units, each coordinate within +-limit).  False: cancelled.
  bool (*setBasepoint)(FixPoint* point, Fixed limit) = nullptr;
  // The generation dialog and drivers for the font.  Null: the minimal
  // prompt below.
  void (*generateFonts)(Obj font) = nullptr;
  // The Glyph Information dialog for the glyph (the first selected).
  // False: cancelled.
  bool (*glyphInfo)(Obj glyph, GlyphInfoAnswer* answer) = nullptr;
  // The Font Information dialog.
  void (*fontInfo)(Obj font) = nullptr;
  // A metrics window for the font window and the glyphs (a copy, at most
  // 100); answers the window or null.
  Obj (*newMetricsWindow)(Obj fontWindow, Obj glyphs) = nullptr;
  // The metrics import prompt: the path (empty: cancelled) and the include
  // choice 1 kerning, 2 spacing, 3 both, 4 ascent/descent.  Null: the file
  // prompts' own.
  std::string (*importMetrics)(int16_t* include) = nullptr;
  // A save prompt for the exports: the proposed name and filter key in, the
  // chosen path out (empty: cancelled).  Null: the file prompts' own.
  std::string (*savePath)(const std::string& proposed, const std::string& filter) = nullptr;

  // ---- the file exports and imports (font_exports.cpp) ----
  // The BDF save prompt: the proposed name and the strike sizes in; the
  // chosen path out (empty: cancelled) and its "Bitmap sizes:" choice in
  // *size (a size not offered: the first).  Null: the file prompts' own.
  std::string (*bdfSavePath)(const std::string& proposed, const std::vector<int>& sizes, int* size) = nullptr;
  // An open prompt with the filter text; the chosen path out (empty:
  // cancelled).  Null: the file prompts' own.
  std::string (*openPath)(const std::string& filter) = nullptr;
  // The metrics save prompt: the proposed name in; the path (empty:
  // cancelled), the format (1 native metrics, 2 AFM, 3 PFM) and the include
  // choice (1 kerning, 2 spacing, 3 both) out.  Null: the file prompts' own.
  std::string (*metricsSavePath)(const std::string& proposed, int16_t* format, int16_t* include) = nullptr;
  // The metrics writer of the format: writes the font's metrics (reader
  // flags, the font's own encoding) to path, a temporary file beside the
  // chosen one; false when nothing usable was written.  Null: Export
  // Metrics is disabled.
  bool (*writeMetrics)(Obj font, const std::string& path, int16_t format, int32_t flags) = nullptr;
  // Reads the glyph from an EPS file (Import EPS) or from a TrueType
  // font's glyph (Import TrueType character) with its own open prompt, as
  // one undoable command through the manager, the outline tidied; whole:
  // the view works on whole glyphs.  Null: that import is disabled.
  void (*importGraphic)(Obj glyph, Obj manager, bool whole) = nullptr;
  void (*importTrueTypeChar)(Obj glyph, Obj manager, bool whole) = nullptr;
  // The EPS export of the selected glyphs with its own save prompt.
  // Null: Export EPS is disabled.
  void (*exportGraphic)(Obj glyphs) = nullptr;

  // Selection information dialogs
  // Each edits a copy; while Point Information, the zones and Hint
  // Information run, the copy stands in the glyph (tag "path" or "hints") or
  // the font (tag "yZones") so the windows show the edits, and the original
  // is put back when the dialog ends.  True: OK (the edited copy is applied),
  // false: cancelled.
  // Point Information on the glyph's outline (one point selected in it).
  bool (*pointInfo)(Obj glyph, Obj outline) = nullptr;
  // Vertical Alignment Zones on the font's zones (a BlueZone list).
  bool (*alignmentZones)(Obj font, Obj zones) = nullptr;
  // Composite Information on the glyph's outline (one component selected).
  bool (*compositeInfo)(Obj glyph, Obj outline) = nullptr;
  // Hint Information on the glyph's hints (a CharHint).
  bool (*hintInfo)(Obj glyph, Obj hints) = nullptr;
  // Bitmap Information for the font (makes or changes its strikes).
  void (*bitmapInfo)(Obj font) = nullptr;
  // Transform (340) on the view's selected glyphs (whole: the view works
  // on whole glyphs): the dialog, then one undo step per changed glyph.
  // True when applied.  Null: Transform is disabled.
  bool (*transform)(Obj view, bool whole) = nullptr;
  // Auto Trace: the settings in and out.  False: cancelled.  Null: Auto
  // trace is disabled.
  bool (*autoTrace)(AutoTraceOptions* options) = nullptr;
};
void SetFontCommandDialogs(const FontCommandDialogs& dialogs);
const FontCommandDialogs& GetFontCommandDialogs();

// Installs the commands on VNView.  Idempotent; InstallDocumentViewClasses
// does not call it (the font window's installation does).
void InstallFontCommands();
// Installs Auto trace (380) on VNView (InstallFontCommands calls it).
void InstallAutoTraceCommand();

// Enables and disables the commands of this file for the key view: those
// that need a selection by any, those whose dialog is missing off, and the
// dialog commands no view class performs yet off.
void FontCommandsMenuState(MMenu& menu, Obj view, bool anySelected);

// Before more than ten glyph windows open, asks whether to go on; true
// when the windows may open (ten or fewer never ask).
bool AskBeforeOpeningWindows(int32_t count);

// Element > Transform... (340, "DoTransform") on the key window's first
// responder when it is a document view with glyphs selected; true when the
// command was taken (the app commands route it here by name).
bool DoTransformCommand();

// Which dialog Selection information opens for the view's selection.
enum class ElementInfoDialog { kNone, kPoint, kZones, kComposite, kHints, kGlyph };
ElementInfoDialog ChooseElementInfoDialog(Obj view);

// ---- the computations, for the commands and their tests ----
// The largest width: 8 em less one unit (16.16) for an em up to 4000 units,
// else 32000.0.
Fixed SetWidthLimit(int32_t em);
// The new width of a glyph: mode 0 the value, 1 old + value, 2 old + old x
// value / 100, computed in double and clamped to [0, limit]; NaN or an
// unknown mode keeps the old width.
Fixed SetWidthResult(Fixed old, const SetWidthAnswer& answer, Fixed limit);
// The horizontal move that equalises the sidebearings of a box in an
// advance, and (Alt) the width change that does it by the advance instead.
Fixed CenterMove(Fixed width, const FixRect& box);
Fixed CenterWidthChange(Fixed width, const FixRect& box);
// A file name proposed from a font name and an extension (".bdf"): path
// separators, "..", NUL and control characters removed or replaced,
// "Untitled" when nothing is left.
std::string SafeProposedFileName(const std::string& fontName, const std::string& extension);
// One encoding line: "%s\t %04lx %04lx\r" (name, its Unicode code, the
// glyph's value or that code; -1 prints as ffffffff).
std::string EncodingExportLine(const std::string& name, int64_t unicodeCode, int64_t value);
// Writes bytes to path through a temporary file beside it (flushed to disk,
// renamed over the target).  False, with the target untouched and no
// temporary file left, when any step fails; *error gets the reason.
bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* error);
// The encoding export's text for the font (every code of its encoding) or,
// when glyphs is given, for those glyphs: names from the font's own
// encoding, never a shared registry slot.
std::string EncodingExportText(Obj font, Obj glyphs);

// ---- the file exports (font_exports.cpp) ----
// Installs the export and import commands on VNView (InstallFontCommands
// calls it).
void InstallFontExports();
// The enabling of the export and import commands (FontCommandsMenuState
// calls it): BDF with a strike, EPAR and the hooked commands with their
// hook, the glyph imports and EPS export with a selection.
void FontExportsMenuState(MMenu& menu, Obj view, bool anySelected);
// The strike sizes of the font's document (tag "em" of each strike in its
// "bitmapFonts"), in list order, each once.
std::vector<int> FontStrikeSizes(Obj font);
// The font's OpenType layout as feature-file text: the layout data its
// engine font carries and a kern feature of its kerning pairs, after
// default language systems; a comment line when there is neither.  Lines
// end LF.
std::string ExportFeatureText(Obj font);
// File > Import > EPAR...: a remote abstract named by the imported one is
// offered only at an http or https address of at most 2048 bytes without
// control characters; it is fetched within these caps (1 MB, 30 s).
bool RemoteEPARAddressAcceptable(const std::string& url);
void SetRemoteEPARLimitsForTesting(int64_t maxReplyBytes, int timeoutMs);
// The export save prompt (the dialog table's savePath, else the file
// prompts' own) and the failure report of a write.
std::string ExportSavePrompt(const std::string& proposed, const std::string& filter);
void ReportExportFailure(const std::string& path, const std::string& reason);

// Generate's minimal prompt: the format (0 TrueType, 1 OpenType) and the
// file; false when cancelled.  Tests replace it (null restores the dialog).
using GeneratePromptFn = bool (*)(Obj font, int* format, std::string* path);
void SetGeneratePromptForTesting(GeneratePromptFn fn);

}  // namespace kip
