// Small pieces of the core that other parts of the program use: the fixed
// string and primitive tables, the interpreter classes' primitive set-up,
// the information bar's layout, the user record's texts, text templates
// from string lists, Change Weight, kern zones from outlines, the warning
// sound, the PostScript import state and the multiple-master bitmap stub.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- string tables (terminated strings, ready from the start) ----
extern const std::array<const char*, 29> kSfntTableTags;
extern const std::array<const char*, 12> kType3RelativeWords;
extern const std::array<const char*, 12> kType3AbsoluteWords;
extern const std::array<const char*, 19> kType1DictKeys;
extern const std::array<const char*, 3> kFilerSignatures;
// A length-prefixed string (length byte, then the letters) as text.
std::string PascalToCString(const uint8_t* text);

// ---- interpreter primitives ----
struct PrimEntry {
  int16_t code;
  const char* name;
};
extern const std::array<PrimEntry, 37> kGraphicsStatePrims;
extern const std::array<PrimEntry, 87> kEpsPrims;
enum class PrimFamily { kGraphicsState, kEps };
// Defines a name as a primitive of an interpreter class, handled by the
// family's selector with the code.  The interpreter installs it; until
// then the class initialisers define nothing.
using XDefinePrimRoutine = void (*)(ClassIndex cls, const char* name, PrimFamily family, int16_t code);
XDefinePrimRoutine SetXDefinePrimRoutine(XDefinePrimRoutine routine);  // answers the previous
// Class initialisers of MGXecutive (161) and EPSXecutive (162): one
// definition per table entry, in table order.
void MGXecutiveClassInit(ClassIndex cls);
void EPSXecutiveClassInit(ClassIndex cls);

// ---- the information bar ----
constexpr int kInfoLayoutRecords = 31;
constexpr size_t kInfoLayoutSize = kInfoLayoutRecords * 10;
struct InfoField {
  int16_t left = 0, top = 0, right = 0, bottom = 0, kind = 0;
};
struct InfoLayout {
  std::array<InfoField, kInfoLayoutRecords> fields{};
  std::array<std::string, 7> help;  // at most 259 bytes each
};
// Reads the "Info" 1300 resource (31 records of five big-endian 16-bit
// values; bytes past them are ignored) and the seven help texts from the
// "Help" table.  False, out unchanged, when the resource is shorter.
bool InfoLayoutLoad(const uint8_t* data, size_t size, InfoLayout* out);

// ---- the user record (preference record 46) ----
constexpr size_t kUserRecordNameOffset = 520;
constexpr size_t kUserRecordNameSize = 256;
// Empties the first text (offset 0), the second (260) and the user name.
void PrefsClearUserFields(uint8_t* record, size_t size);
// The user name of the record, up to its first NUL.
std::string PrefsUserRecordName(const uint8_t* record, size_t size);

// ---- text templates from string lists (TextService::ListString) ----
// Writes the text of a caret field ("^" and a digit) and answers the text
// to continue with (normally rest).
using TemplateFieldRoutine = std::function<std::string(Obj stream, Obj other, int digit, const std::string& rest)>;
// Writes strings 1, 2, ... of the list, each with "\r".
void MStreamPutStrList(Obj stream, const std::string& list);
// Line i of the list with its fields written by the routine; false when the
// line does not exist.  A "^" not followed by a digit is written as it is.
bool WriteListTemplateLine(Obj stream, Obj other, const std::string& list, int i, const TemplateFieldRoutine& routine);
// Lines 1, 2, ... (below 32000), each followed by a line end unless the
// routine called ListTemplateSetNoNewline(true) during that line.
// Answers 0 when the list ends.
int WriteListTemplate(Obj stream, Obj other, const std::string& list, const TemplateFieldRoutine& routine);
void ListTemplateSetNoNewline(bool on);
// The field form of the font-program writers: a caret followed by any
// character is a field whose code is that character's code minus 48 ("0"
// is 0, "A" 17, "a" 49); the routine writes it and answers the text to
// continue with.  Lines come from the source (line i from 1); the template
// ends at the first empty line.  After each line the current line end is
// written unless the routine called ListTemplateSetNoNewline(true) during
// that line.  Answers the number of lines expanded.
using TemplateLineSource = std::function<std::string(int line)>;
int ExpandTemplate(Obj stream, Obj other, const TemplateLineSource& lines, const TemplateFieldRoutine& routine);
// A link list: line 1 goes to first; lines 2 on name templates, each
// expanded in turn with ExpandTemplate through resolve (the named
// template's lines).
void ExpandTemplateLinks(Obj stream, Obj other, std::string* first, const TemplateLineSource& links,
                         const std::function<TemplateLineSource(const std::string& name)>& resolve,
                         const TemplateFieldRoutine& routine);
bool ListTemplateNoNewline();
// String 1 of the list into first; strings 2 to 999 name lists written in
// turn with WriteListTemplate.
void WriteListTemplateSet(Obj stream, Obj other, std::string* first, const std::string& list,
                          const TemplateFieldRoutine& routine);

// ---- Change Weight (dialog template 136, command 390) ----
constexpr int kChangeWeightTemplate = 136;
constexpr uint16_t kCmdChangeWeight = 390;
struct ChangeWeightParams {
  Fixed amount = 20 * kFixedOne;  // user units
  bool correctDirections = true;
  bool preserveVertical = false;
  bool preserveHorizontal = false;
};
void ChangeWeightDefaults(ChangeWeightParams* params);
// The path-geometry library's weight change: the character's outline
// changed in place; true when it changed.  Until one is installed Change
// Weight refuses with kFailNotAvailable (10009).
using CharChangeWeightRoutine = bool (*)(Obj character, Fixed amount, Fixed second, uint32_t options);
CharChangeWeightRoutine SetCharChangeWeightRoutine(CharChangeWeightRoutine routine);  // answers the previous
// The option word: 2 (18 preserving vertical size), +8 preserving
// horizontal size, +4096 for the whole character (wholeGlyphs, or nothing
// selected in it).
uint32_t ChangeWeightOptions(const ChangeWeightParams& params, bool wholeGlyphs, Obj character);
// Corrects directions first when asked, then the weight change with
// -amount/2 and 2 (user units converted with the character's font's em).
void ChangeWeightApply(Obj character, const ChangeWeightParams& params, bool wholeGlyphs);
// Runs the dialog (defaults first unless keep); when confirmed with an
// amount other than 0, calls run (the view's loop over its selected
// characters with command 390).  Answers whether it was confirmed.
bool ChangeWeightDialog(ChangeWeightParams* params, bool keep, const std::function<void(const ChangeWeightParams&)>& run);

// ---- kern zones (class 81; the metrics library's) ----
struct KernZoneOps {
  Obj (*make)(Fixed bandHeight, Fixed width) = nullptr;
  void (*addPoint)(Obj zone, Fixed x, Fixed y) = nullptr;
  void (*addLine)(Obj zone, Fixed x0, Fixed y0, Fixed x1, Fixed y1) = nullptr;
};
KernZoneOps SetKernZoneOps(const KernZoneOps& ops);  // answers the previous
constexpr Fixed kKernZoneBand = 125 * kFixedOne / 64;
// A new zone (count 0) fed with the character's outline, curves flattened
// and every contour closed by a line; failures free it.  Without the
// metrics library's routines it refuses with kFailNotAvailable.
Obj KernZoneFromChar(Obj character);

// ---- the warning sound, through the alert service ----
void SysBeep();

// ---- the PostScript import state: one record per read ----
struct PSImportState {
  Matrix xform;           // the import transform
  int16_t importing = 0;  // nonzero while a read is under way
  int16_t saveCount = 0;  // graphics states saved and not restored
};
// Copies the matrix and stores the flag (a signed byte, widened).
void PSSetImportXform(PSImportState* state, const Matrix& m, int8_t flag);
void PSResetSaveCount(PSImportState* state);
// "gsave": one more saved state.
void PSImportSaved(PSImportState* state);
// "grestore": raises 1010 when nothing is saved, else one fewer.
void PSImportRestored(PSImportState* state);
// What "defaultmatrix" answers: the import transform while importing, the
// port's matrix otherwise.
Matrix PSImportDefaultMatrix(const PSImportState& state, const Matrix& portMatrix);

// ---- the multiple-master bitmap output: not available ----
[[noreturn]] void MMBitmapOutput();

}  // namespace kip
