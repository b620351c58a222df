// The fixed tables, interpreter primitive set-up, information bar layout,
// user record texts, list templates, Change Weight, kern zones, the
// warning sound, the PostScript import state and the bitmap stub.
#include "kip/model/startup.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kip/model/char_ops.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/hint_edit.h"
#include "kip/model/master_check.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/dialogs.h"
#include "kip/model/font_em_scope.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

// Gathers constant name tables and a set of small model services, several of which work through
// routines installed from elsewhere. Installing a routine returns the one it replaces, so a caller
// can put it back. An absent routine is handled in two ways: primitive definition does nothing,
// while Change Weight and kern zones raise kFailNotAvailable. The template writers walk numbered
// strings from 1 until an empty one and share the gNoNewline flag, which a field routine can set
// to join a line to the next.
const std::array<const char*, 29> kSfntTableTags = {
    "cmap", "cvt ", "fpgm", "glyf", "loca", "hmtx", "hdmx", "kern", "name", "OS/2",
    "post", "prep", "head", "hhea", "maxp", "CFF ", "VORG", "BASE", "GDEF", "GPOS",
    "GSUB", "JSTF", "DSIG", "gasp", "LTSH", "PCLT", "VDMX", "vhea", "vmtx"};
// Index for index this table matches kType3AbsoluteWords; only entries 0 and 1 differ, so a single
// index serves both. Reorder the two together.
const std::array<const char*, 12> kType3RelativeWords = {
    "rlineto", "rrcurveto", "moveto", "Cache", "setlinewidth", "ShowInt",
    "FillStroke", "SetWid", "100 mul add", "togNS_", "closepath", "SG"};
const std::array<const char*, 12> kType3AbsoluteWords = {
    "lineto", "curveto", "moveto", "Cache", "setlinewidth", "ShowInt",
    "FillStroke", "SetWid", "100 mul add", "togNS_", "closepath", "SG"};
const std::array<const char*, 19> kType1DictKeys = {
    "Blend", "BlueValues", "BuildChar", "CharDefs", "CharStrings", "Encoding1", "FontInfo",
    "FontMatrix", "FontName", "FontType", "FullName", "lenIV", "OtherBlues", "Private",
    "StemSnapH", "StemSnapV", "StdHW", "StdVW", "Subrs"};
const std::array<const char*, 3> kFilerSignatures = {"Cff1", "Cff2", "Kip4"};

// The first byte is the length, so the bytes 3, 'a', 'b', 'c' give "abc", and a zero byte inside
// the text is kept.
std::string PascalToCString(const uint8_t* text) {
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// Several names may carry one code: "J", "lc" and "setlinecap" all give 17. The array size must
// follow the number of rows, because surplus elements would be zero-filled and DefineAll would
// pass their null names on.
const std::array<PrimEntry, 37> kGraphicsStatePrims = {{
    {23, "KipMetricsFile"}, {17, "J"}, {17, "lc"}, {17, "setlinecap"}, {20, "M"}, {20, "ml"},
    {20, "setmiterlimit"}, {12, "Q"}, {12, "grestore"}, {1, "cf"}, {1, "currentflat"}, {0, "concat"},
    {2, "currentlinecap"}, {3, "currentlinejoin"}, {4, "currentlinewidth"}, {5, "currentmatrix"},
    {6, "currentmiterlimit"}, {7, "currentpoint"}, {8, "defaultmatrix"}, {9, "dtransform"},
    {10, "idtransform"}, {11, "itransform"}, {13, "gsave"}, {13, "q"}, {14, "rotate"}, {15, "scale"},
    {16, "i"}, {16, "setflat"}, {16, "sf"}, {18, "j"}, {18, "lj"}, {18, "setlinejoin"},
    {19, "setlinewidth"}, {19, "w"}, {19, "lw"}, {21, "transform"}, {22, "translate"}}};

// Case matters in these names: "S" is 45 but "s" is 15, while "C" and "c" share 16. Whole header
// comment lines such as "%%EndProlog" stand in the table as names too.
const std::array<PrimEntry, 87> kEpsPrims = {{
    {3, "%%BeginProcSet: Draftline_header 2 0"},
    {4, "%%BeginProcSet: Draftline_header 3 0"},
    {8, "%%BeginProcSet: TypeStyler_header 1 0"},
    {5, "%%BeginProcSet:Adobe_Illustrator_1.1 0 0"},
    {6, "%%Creator: Adobe Illustrator 88(TM) 1.2"},
    {2, "%%Creator: Draftline"},
    {5, "%%Creator:Adobe Illustrator(TM) 1.1"},
    {1, "%%EndProlog"},
    {9, "%%EndSetup"},
    {34, "A"},
    {26, "B"},
    {16, "C"},
    {25, "F"},
    {43, "G"},
    {40, "K"},
    {34, "Ka"},
    {29, "L"},
    {31, "N"},
    {31, "np"},
    {34, "0"},
    {34, "R"},
    {45, "S"},
    {28, "U"},
    {17, "V"},
    {11, "W"},
    {41, "X"},
    {34, "xa"},
    {18, "Y"},
    {10, "_noop_"},
    {34, "a"},
    {13, "b"},
    {11, "clip"},
    {11, "clp"},
    {14, "closepath"},
    {14, "cp"},
    {16, "c"},
    {16, "cv"},
    {16, "curveto"},
    {42, "d"},
    {42, "dsh"},
    {34, "e"},
    {19, "eoclip"},
    {20, "eofill"},
    {21, "eomode"},
    {22, "eoradialfill"},
    {23, "eorectfill"},
    {12, "f"},
    {25, "fill"},
    {24, "fp"},
    {24, "fps"},
    {43, "g"},
    {14, "h"},
    {34, "I"},
    {40, "k"},
    {34, "ka"},
    {29, "l"},
    {29, "li"},
    {29, "lineto"},
    {30, "m"},
    {30, "mo"},
    {30, "moveto"},
    {31, "n"},
    {31, "newpath"},
    {32, "pathbbox"},
    {33, "pathforall"},
    {34, "o"},
    {34, "r"},
    {35, "radialfill"},
    {36, "rectfill"},
    {37, "rcurveto"},
    {38, "rlineto"},
    {39, "rmoveto"},
    {15, "s"},
    {40, "setcmykcolor"},
    {34, "setcolor"},
    {42, "setdash"},
    {43, "setgray"},
    {44, "setrgbcolor"},
    {34, "show"},
    {45, "stroke"},
    {34, "tm"},
    {27, "u"},
    {17, "v"},
    {41, "x"},
    {34, "xa"},
    {18, "y"},
    {46, "filter"}
}};

namespace {
XDefinePrimRoutine gDefinePrim = nullptr;
template <size_t N>
void DefineAll(ClassIndex cls, const std::array<PrimEntry, N>& table, PrimFamily family) {
  // Without a routine the classes get no primitives and no error is raised, so
  // SetXDefinePrimRoutine has to run before the two class initialisers.
  if (!gDefinePrim) return;
  for (const PrimEntry& e : table) gDefinePrim(cls, e.name, family, e.code);
}
}  // namespace

XDefinePrimRoutine SetXDefinePrimRoutine(XDefinePrimRoutine routine) {
  const XDefinePrimRoutine old = gDefinePrim;
  gDefinePrim = routine;
  return old;
}
void MGXecutiveClassInit(ClassIndex cls) { DefineAll(cls, kGraphicsStatePrims, PrimFamily::kGraphicsState); }
void EPSXecutiveClassInit(ClassIndex cls) { DefineAll(cls, kEpsPrims, PrimFamily::kEps); }

// ---- the information bar ----
namespace {
constexpr const char* kInfoHelpKeys[7] = {
    "Displays the cursor location, with respect to the origin.",
    "Displays the location of the selected point, with respect to the origin.",
    "Displays the distance between the selected point and the cursor.",
    "Displays the distance between the selected point and the basepoint.",
    "Displays the distance between the basepoint and the cursor.",
    "Displays the number of control points in this glyph.",
    "Displays the number of selected control points."};
// The first bytes of a UTF-8 text, never cutting a character.
std::string Cut(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  // A byte of the form 10xxxxxx continues a character. If the first byte to be dropped is one, the
  // cut moves back to that character's lead byte and the whole character goes: a three-byte
  // character at 258 to 260 with limit 259 leaves 258 bytes.
  size_t n = limit;
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}
int16_t BigEndian16(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }
}  // namespace

bool InfoLayoutLoad(const uint8_t* data, size_t size, InfoLayout* out) {
  if (!data || !out || size < kInfoLayoutSize) return false;
  // Filled in a local first, so a failure on the way leaves the caller's layout untouched.
  InfoLayout layout;
  for (int i = 0; i < kInfoLayoutRecords; ++i) {
    const uint8_t* r = data + static_cast<size_t>(i) * 10;
    layout.fields[i] = {BigEndian16(r), BigEndian16(r + 2), BigEndian16(r + 4), BigEndian16(r + 6), BigEndian16(r + 8)};
  }
  for (int k = 0; k < 7; ++k) layout.help[k] = Cut(TextConventions().LocString("Help", kInfoHelpKeys[k]), 259);
  *out = std::move(layout);
  return true;
}

// ---- the user record ----
void PrefsClearUserFields(uint8_t* record, size_t size) {
  if (!record) return;
  // Only the first byte at offsets 0 and 260 is cleared; what follows it stays in the record.
  // Every write is checked against size, so a short record is cleared as far as it reaches.
  for (size_t at : {size_t{0}, size_t{260}})
    if (at < size) record[at] = 0;
  if (kUserRecordNameOffset < size)
    std::memset(record + kUserRecordNameOffset, 0, std::min(kUserRecordNameSize, size - kUserRecordNameOffset));
}

std::string PrefsUserRecordName(const uint8_t* record, size_t size) {
  if (!record || size <= kUserRecordNameOffset) return {};
  const char* name = reinterpret_cast<const char*>(record + kUserRecordNameOffset);
  const size_t room = std::min(kUserRecordNameSize, size - kUserRecordNameOffset);
  return std::string(name, strnlen(name, room));
}

// ---- text templates ----
namespace {
// Applies to the line being written: the whole-template writers clear it before each line and at
// the end. A routine that itself runs a template must set it afterwards, since the inner writer
// leaves it false.
bool gNoNewline = false;
constexpr int kListLimit = 32000;
}  // namespace

void ListTemplateSetNoNewline(bool on) { gNoNewline = on; }

void MStreamPutStrList(Obj stream, const std::string& list) {
  for (int i = 1; i < kListLimit; ++i) {
    const std::string line = TextConventions().ListString(list, i);
    if (line.empty()) break;
    MStreamPrintf(stream, "%s\r", line.c_str());
  }
}

namespace {
// Writes one template line: the text between fields as it is, each field
// through the routine.  Digit fields ("^0" to "^9") hand the routine the
// digit; with anyField every caret followed by a character is a field and
// the routine gets the character's code minus 48.
void ExpandLine(Obj stream, Obj other, std::string text, bool anyField, const TemplateFieldRoutine& routine) {
  const auto isField = [&](size_t at) {
    if (text[at] != '^' || at + 1 >= text.size()) return false;
    return anyField || (text[at + 1] >= '0' && text[at + 1] <= '9');
  };
  // The text only ever shrinks, so the walk ends.
  while (!text.empty()) {
    size_t at = 0;
    while (at < text.size() && !isField(at)) ++at;
    if (at > 0) MStreamPutCString(stream, text.substr(0, at).c_str());
    if (at >= text.size()) break;
    // The unsigned cast keeps bytes above 127 positive: "^7" gives 7, "^A" gives 17, and "^!"
    // gives -15 when any field is allowed.
    const int code = static_cast<unsigned char>(text[at + 1]) - '0';
    std::string rest = text.substr(at + 2);
    // The routine returns the text still to be expanded, so it can swallow arguments. For "a^3bc",
    // "a" is written, the routine gets 3 and "bc", and returning "c" skips the "b". Without a
    // routine the field vanishes.
    std::string next = routine ? routine(stream, other, code, rest) : rest;
    if (next.size() > rest.size()) next = rest;  // never longer than what was left
    text = std::move(next);
  }
}
}  // namespace

bool ListTemplateNoNewline() { return gNoNewline; }

bool WriteListTemplateLine(Obj stream, Obj other, const std::string& list, int i, const TemplateFieldRoutine& routine) {
  std::string text = TextConventions().ListString(list, i);
  // False means the string was empty. No newline is written and gNoNewline is not reset here, so a
  // caller working line by line sees to both, reading the flag through ListTemplateNoNewline.
  if (text.empty()) return false;
  ExpandLine(stream, other, std::move(text), false, routine);
  return true;
}

int WriteListTemplate(Obj stream, Obj other, const std::string& list, const TemplateFieldRoutine& routine) {
  for (int i = 1; i < kListLimit; ++i) {
    gNoNewline = false;
    // An empty string is the normal end and gives 0; 1 comes back only after 31999 lines without
    // one.
    if (!WriteListTemplateLine(stream, other, list, i, routine)) return 0;
    if (!gNoNewline) MStreamPutNewline(stream);
  }
  gNoNewline = false;
  return 1;
}

int ExpandTemplate(Obj stream, Obj other, const TemplateLineSource& lines, const TemplateFieldRoutine& routine) {
  int count = 0;
  for (int i = 1; lines && i < kListLimit; ++i) {
    std::string text = lines(i);
    if (text.empty()) break;
    gNoNewline = false;
    ExpandLine(stream, other, std::move(text), true, routine);
    if (!gNoNewline) MStreamPutNewline(stream);
    ++count;
  }
  gNoNewline = false;
  return count;
}

void ExpandTemplateLinks(Obj stream, Obj other, std::string* first, const TemplateLineSource& links,
                         const std::function<TemplateLineSource(const std::string& name)>& resolve,
                         const TemplateFieldRoutine& routine) {
  if (!links) return;
  // Link 1 is not expanded, only handed back; templates begin at link 2 and stop at the first
  // empty name or after link 999.
  if (first) *first = links(1);
  for (int i = 2; i <= 999; ++i) {
    const std::string name = links(i);
    if (name.empty()) break;
    ExpandTemplate(stream, other, resolve ? resolve(name) : TemplateLineSource(), routine);
  }
}

void WriteListTemplateSet(Obj stream, Obj other, std::string* first, const std::string& list,
                          const TemplateFieldRoutine& routine) {
  if (first) *first = TextConventions().ListString(list, 1);
  for (int i = 2; i <= 999; ++i) {
    const std::string name = TextConventions().ListString(list, i);
    if (name.empty()) break;
    WriteListTemplate(stream, other, name, routine);
  }
}

// ---- Change Weight ----
namespace {
CharChangeWeightRoutine gChangeWeight = nullptr;
}  // namespace

void ChangeWeightDefaults(ChangeWeightParams* params) {
  if (params) *params = ChangeWeightParams{};
}

CharChangeWeightRoutine SetCharChangeWeightRoutine(CharChangeWeightRoutine routine) {
  const CharChangeWeightRoutine old = gChangeWeight;
  gChangeWeight = routine;
  return old;
}

uint32_t ChangeWeightOptions(const ChangeWeightParams& params, bool wholeGlyphs, Obj character) {
  // The options are separate bits: 2 is set in all cases, preserveVertical adds 16,
  // preserveHorizontal 8, and whole glyphs 4096. With both preserved and nothing selected that
  // makes 18 + 8 + 4096 = 4122. A zero from the selection query thus turns a selection-only
  // request into a whole-glyph one.
  uint32_t options = params.preserveVertical ? 18 : 2;
  if (params.preserveHorizontal) options += 8;
  if (wholeGlyphs || CharGetSelectionBounds(character, nullptr, kSelectPoints | kSelectComponents) == 0)
    options += 4096;
  return options;
}

void ChangeWeightApply(Obj character, const ChangeWeightParams& params, bool wholeGlyphs) {
  if (!character) return;
  if (!gChangeWeight) RaiseFailure(kFailNotAvailable, 0);
  // Refused before the directions are corrected: a refusal changes nothing.
  RefuseSeveralMasters(character);
  // Set before the EmScaleFromUser calls below, so user units are converted by the scale of this
  // character's font.
  FontEmScope em(TagDictGet(character, tag::font));
  if (params.correctDirections) CharCorrectDirection(character, 0);
  const uint32_t options = ChangeWeightOptions(params, wholeGlyphs, character);
  // The change is split in half and its sign turned: an amount of 10 units reaches the routine as
  // -5.
  const Fixed half = static_cast<Fixed>(-(int64_t{params.amount} / 2));
  if (gChangeWeight(character, EmScaleFromUser(half), EmScaleFromUser(2 * kFixedOne), options)) {
    TagDictPutObj(character, tag::path, 0, TagDictGet(character, tag::path));
    Send<sel::TagDictChanged_t>(character, tag::path);
  }
}

bool ChangeWeightDialog(ChangeWeightParams* params, bool keep, const std::function<void(const ChangeWeightParams&)>& run) {
  if (!params) return false;
  // Unless keep is set, the caller's values are replaced by the defaults at once, and stay so even
  // if the dialog is cancelled.
  if (!keep) ChangeWeightDefaults(params);
  DlgBegin();
  int closed = 2;
  try {
    FailFrame frame;
    DItemDefineFixedPlaces(5, params->amount, -1000 * kFixedOne, 1000 * kFixedOne, 2);
    DItemDefineSpin(10, 5);
    DItemDefineCheck(7, params->correctDirections ? 1 : 0);
    DItemDefineCheck(8, params->preserveVertical ? 1 : 0);
    DItemDefineCheck(9, params->preserveHorizontal ? 1 : 0);
    closed = DlgRunModal(kChangeWeightTemplate);
    if (closed == 1) {
      params->amount = DItemGetValue(5);
      params->correctDirections = DItemGetCheck(7) != 0;
      params->preserveVertical = DItemGetCheck(8) != 0;
      params->preserveHorizontal = DItemGetCheck(9) != 0;
    }
  } catch (const Failure&) {
    // DlgBegin has to be matched on the failure path too; the failure then goes on to the caller.
    DlgEnd();
    throw;
  }
  DlgEnd();
  if (closed != 1) return false;
  // The work starts after DlgEnd, outside the try block, so a failure in run does not end the
  // dialog twice. An amount of 0 is accepted but runs nothing, not even the direction correction.
  if (params->amount != 0 && run) run(*params);
  return true;
}

// ---- kern zones ----
namespace {
KernZoneOps gKernZone;

// State of one path walk, reached by the handlers through procs->data. start is where the current
// contour began, and open guards against closing a contour twice.
struct KernWalk {
  Obj zone;
  FixPoint current;
  FixPoint start;
  bool open = false;
};
void KzMove(Fixed x, Fixed y, PathProcs* procs) {
  auto* w = static_cast<KernWalk*>(procs->data);
  gKernZone.addPoint(w->zone, x, y);
  w->current = w->start = {x, y};
  w->open = true;
}
void KzLine(Fixed x, Fixed y, PathProcs* procs) {
  auto* w = static_cast<KernWalk*>(procs->data);
  gKernZone.addLine(w->zone, w->current.x, w->current.y, x, y);
  w->current = {x, y};
}
// Curves are cut into chords within one user unit of the curve (the
// default walk's chords lie within a whole internal unit, 16 units of a
// 2048-unit font), so the bands' extents follow the outline that closely.
void KzCurve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* procs) {
  auto* w = static_cast<KernWalk*>(procs->data);
  // The depth is handed to the flattener and also sizes the buffer, 1 << 10 = 1024 points; the two
  // must change together.
  constexpr int kDepth = 10;
  // The chords' room is made once a thread: zeroing 8 KB on the stack at
  // every curve cost more than cutting most curves.
  thread_local std::vector<FixPoint> room(1 << kDepth);
  FixPoint* pts = room.data();
  const FixBezier seg{w->current, {x1, y1}, {x2, y2}, {x3, y3}};
  const int32_t n = FlattenCubicWithin(pts, seg, EmScaleGetRatio(), kDepth);
  for (int32_t i = 0; i < n; ++i) KzLine(pts[i].x, pts[i].y, procs);
  procs->current = w->current;
}
void KzClose(PathProcs* procs) {
  auto* w = static_cast<KernWalk*>(procs->data);
  // A contour that already ended on its start gets no zero-length line, and one that is not open
  // gets none at all.
  if (w->open && !(w->current == w->start)) gKernZone.addLine(w->zone, w->current.x, w->current.y, w->start.x, w->start.y);
  w->current = w->start;
  w->open = false;
}
}  // namespace

KernZoneOps SetKernZoneOps(const KernZoneOps& ops) {
  const KernZoneOps old = gKernZone;
  gKernZone = ops;
  return old;
}

Obj KernZoneFromChar(Obj character) {
  if (!character) return nullptr;
  // The handlers call these without checking, so all three are required before a zone is made.
  if (!gKernZone.make || !gKernZone.addPoint || !gKernZone.addLine) RaiseFailure(kFailNotAvailable, 0);
  FontEmScope em(TagDictGet(character, tag::font));
  Obj zone = gKernZone.make(kKernZoneBand, TagDictGetMReal(character, tag::width));
  try {
    FailFrame frame;
    if (Obj path = TagDictGet(character, tag::path)) {
      KernWalk walk{zone, {}, {}, false};
      PathProcs procs;
      PathIterInit(path, &procs, nullptr);
      procs.move = &KzMove;
      procs.line = &KzLine;
      procs.curve = &KzCurve;
      procs.close = &KzClose;
      procs.data = &walk;
      Send<sel::PathForAll_t>(path, &procs);
    }
  } catch (const Failure&) {
    // The caller will not receive the zone after a failure, so it is let go here.
    ObjectRelease(ObjectRetain(zone));
    throw;
  }
  return zone;
}

// ---- the warning sound ----
void SysBeep() { Alerts().AlertBeep(); }

// ---- the PostScript import state ----
void PSSetImportXform(PSImportState* state, const Matrix& m, int8_t flag) {
  if (!state) return;
  state->xform = m;
  state->importing = flag;
}
void PSResetSaveCount(PSImportState* state) {
  if (state) state->saveCount = 0;
}
void PSImportSaved(PSImportState* state) {
  // Stops at 32767 instead of wrapping to a negative count, which PSImportRestored would take as
  // nothing to restore.
  if (state && state->saveCount < INT16_MAX) ++state->saveCount;
}
void PSImportRestored(PSImportState* state) {
  // A restore needs a counted save before it; with none, or without a state, this fails instead of
  // going below zero.
  if (!state || state->saveCount <= 0) RaiseFailure(1010, 0);
  --state->saveCount;
}
Matrix PSImportDefaultMatrix(const PSImportState& state, const Matrix& portMatrix) {
  // Any nonzero flag picks the import transform, negative values included.
  return state.importing != 0 ? state.xform : portMatrix;
}

// ---- multiple-master bitmaps ----
void MMBitmapOutput() { RaiseUnimplemented("multiple-master bitmap output"); }

}  // namespace kip
