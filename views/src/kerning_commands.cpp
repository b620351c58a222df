// The kerning and spacing commands of the document views.
#include "kip/views/kerning_commands.h"

#include <functional>
#include <mutex>

#include "kip/app/file_prompts.h"
#include "kip/app/preferences.h"
#include "kip/formats/metrics_files.h"
#include "kip/metrics/auto_kern.h"
#include "kip/metrics/auto_space.h"
#include "kip/metrics/equivalence_assistance.h"
#include "kip/metrics/equivalence_row_windows.h"
#include "kip/metrics/equivalences.h"
#include "kip/metrics/glyph_set.h"
#include "kip/metrics/kern_zone.h"
#include "kip/metrics/set_metrics.h"
#include "kip/model/model.h"
#include "kip/platform/application.h"
#include "kip/platform/responder.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/busy_cursor.h"
#include "kip/views/document_view.h"
#include "kip/views/font_commands.h"
#include "kip/views/font_window.h"
#include "kip/runtime/mstring.h"

namespace kip {
namespace {

constexpr int kPrefKeepSettings = 12;

uint8_t* Record(int number) { return PrefGetPtr(number); }

// Read afresh for each command, so a change of the preference takes effect at the next one.
bool Keep() { return PrefGetValue(kPrefKeepSettings) != 0; }

// A user's cancel ends a command quietly; other failures pass on to the
// command layer, which reports them.
void RunQuietOnCancel(const std::function<void()>& body) {
  // A cancel returns normally, so the callers go on to store their options and refresh the menus.
  // With another failure they do not get that far.
  const CaughtFailure f = CatchFailure(body);
  if (f.failed && f.code != kFailStop) RaiseFailure(f.code, f.value);
}

// After a font-wide command: Save and Revert, and Undo naming it.
void ShowFontMenuStates() {
  Obj font = CurrentFont();
  // Without a current font, or with a font that has no document, there are no menu states to
  // update.
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  if (!doc) return;
  DocUpdateMenuStates(doc);
  ShowUndoRedo(KipDocDM(doc));
}

// The options travel from the preferences record to the command and back. The command gets a
// pointer to them, so whatever it changes is stored for next time, after a cancel too. The two
// methods below take the same path.
void DoAutoKernMethod(Obj, int32_t, int16_t) {
  AutoKernOptions options;
  AutoKernOptionsRead(Record(kAutoKernRecord), kAutoKernRecordSize, &options);
  RunQuietOnCancel([&] { AutoKernCommand(CurrentFont(), &options, Keep()); });
  AutoKernOptionsWrite(options, Record(kAutoKernRecord), kAutoKernRecordSize);
  ShowFontMenuStates();
}

void DoAutoSpaceMethod(Obj, int32_t, int16_t) {
  AutoSpaceOptions options;
  AutoSpaceOptionsRead(Record(kAutoSpaceRecord), kAutoSpaceRecordSize, &options);
  RunQuietOnCancel([&] { AutoSpaceCommand(CurrentFont(), &options, Keep()); });
  AutoSpaceOptionsWrite(options, Record(kAutoSpaceRecord), kAutoSpaceRecordSize);
  ShowFontMenuStates();
}

void DoSetMetricsMethod(Obj, int32_t, int16_t) {
  SetMetricsOptions options;
  SetMetricsOptionsRead(Record(kSetMetricsRecord), kSetMetricsRecordSize, &options);
  RunQuietOnCancel([&] { RunSetMetrics(CurrentFont(), &options, Keep()); });
  // Reached after a cancel as well, so the busy cursor does not stay on.
  SetBusyCursor(false);
  SetMetricsOptionsWrite(options, Record(kSetMetricsRecord), kSetMetricsRecordSize);
  ShowFontMenuStates();
}

// Metrics > Kerning assistance... and Metrics assistance...: the table
// dialogs on the current font; with Shift held while the command was chosen
// (the command's modifiers, or the keyboard now), their row-based forms.
bool ShiftHeld(int16_t modifiers) { return ((modifiers | AppModifiers()) & kModShift) != 0; }

// Both forms get the same preferences record for creating pairs. Whatever the dialog's outcome,
// the document's menu states are updated and the font's previews are marked stale.
void DoKerningEquivalencesMethod(Obj, int32_t, int16_t modifiers) {
  Obj font = CurrentFont();
  if (!font) return;
  // Keeps the font alive while the dialog runs, since the lines after it still use the font.
  HeldRef hold(font);
  if (ShiftHeld(modifiers))
    RunRowAssistance(font, 1, Record(KerningEquivalence::kCreatePairsRecord), Keep());
  else
    RunKerningAssistance(font, Record(KerningEquivalence::kCreatePairsRecord), Keep());
  SetBusyCursor(false);
  if (Obj doc = TagDictGet(font, tag::document)) DocUpdateMenuStates(doc);
  FontViewMarkPreviewsStale(font, false);
}

// Works as the kerning command does, but neither form gets a record: the row form is passed null,
// and the table form takes the font alone.
void DoMetricsEquivalencesMethod(Obj, int32_t, int16_t modifiers) {
  Obj font = CurrentFont();
  if (!font) return;
  HeldRef hold(font);
  if (ShiftHeld(modifiers))
    RunRowAssistance(font, 0, nullptr, Keep());
  else
    RunMetricsAssistance(font);
  SetBusyCursor(false);
  if (Obj doc = TagDictGet(font, tag::document)) DocUpdateMenuStates(doc);
  FontViewMarkPreviewsStale(font, false);
}

// The Load and Save prompts of both dialogs; Save offers the font's name.
std::string OpenEquivalences(int kind) { return PromptOpenEquivalences(kind == 1); }
// Kind 1 is kerning, the same number DoKerningEquivalencesMethod passes to the row form. Without a
// font, or when its name is not an MString, the proposed file name is built from an empty one.
std::string SaveEquivalences(Obj font, int kind) {
  std::string name;
  if (Obj n = font ? TagDictGet(font, tag::name) : nullptr; n && ObjectIsKindOf(n, kClass_MString)) name = MStrText(n);
  return PromptSaveEquivalences(SafeProposedFileName(name, ""), kind == 1);
}

// The window's selection when it shows the font.
Obj SelectionOf(Obj font) {
  Obj current = CurrentFont();
  // The selection belongs to the current font. For a different font the answer is null, so its
  // caller does not get glyphs picked elsewhere.
  if (!font || current != font) return nullptr;
  return CurrentCharSelection();
}

void Install() {
  // The zone and equivalence classes are installed first; then the commands are attached to the
  // view class and the prompts and hooks are handed to the metrics code.
  InstallKernZones();
  InstallEquivalences();
  const ClassIndex c = kClass_VNView;
  SetMethod<sel::DoAutoKern_t>(c, &DoAutoKernMethod);
  SetMethod<sel::DoAutoSpace_t>(c, &DoAutoSpaceMethod);
  SetMethod<sel::DoSetMetrics_t>(c, &DoSetMetricsMethod);
  SetMethod<sel::DoKerningEquivalences_t>(c, &DoKerningEquivalencesMethod);
  SetMethod<sel::DoMetricsEquivalences_t>(c, &DoMetricsEquivalencesMethod);
  SetEquivalenceFilePrompts({&OpenEquivalences, &SaveEquivalences});
  // The defaults are written with the same function that stores the options after a command, so
  // the record has one format from the start. The two records below do the same.
  SetPrefsRecordDefaults(kAutoKernRecord, [](uint8_t* record, size_t size) {
    AutoKernOptionsWrite(AutoKernOptions{}, record, size);
  });
  SetPrefsRecordCheck(kAutoKernRecord, &AutoKernRecordCheck);
  SetPrefsRecordDefaults(kAutoSpaceRecord, [](uint8_t* record, size_t size) {
    AutoSpaceOptionsWrite(AutoSpaceOptions{}, record, size);
  });
  SetPrefsRecordCheck(kAutoSpaceRecord, &AutoSpaceRecordCheck);
  SetPrefsRecordDefaults(kSetMetricsRecord, [](uint8_t* record, size_t size) {
    SetMetricsOptionsWrite(SetMetricsOptions{}, record, size);
  });
  SetPrefsRecordCheck(kSetMetricsRecord, &SetMetricsRecordCheck);
  SetGlyphSetSelectionHook(&SelectionOf);
  SetKernPairsFileReader([](Obj font, const std::string& path) { return MetricsImportKerningForAutoKern(font, path); });
  SetAutoKernBrowse([] { return PromptOpenMetricsFile(); });
}

}  // namespace

// May be called repeatedly; the once flag lets Install run a single time, also when several
// threads call.
void InstallKerningSpacingCommands() {
  static std::once_flag once;
  std::call_once(once, Install);
}

}  // namespace kip
