// File > Import > Bitmaps...: a ".fon" chosen with its options (preference
// record 45), its fonts in Choose Font, each chosen one into the current
// font's document (formats' ImportFntFont, command 650).
#include "kip/dialogs/import_bitmaps.h"

#include <string>
#include <vector>

#include "kip/app/file_prompts.h"
#include "kip/app/preferences.h"
#include "kip/app/progress.h"
#include "kip/dialogs/format_dialogs.h"
#include "kip/formats/fon_file.h"
#include "kip/model/model.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/app_commands.h"
#include "kip/views/document_view.h"

namespace kip {
// The command's selector on the document views.
KIP_SELECTOR(DoImportBitmaps, 1420, void(Obj, int32_t, int16_t))

namespace {

// Record 12 decides whether the prompt below starts from the kept dialog settings; any nonzero
// value passes true.
constexpr int kPrefKeepDialogSettings = 12;

void DoImportBitmapsMethod(Obj, int32_t, int16_t) { ImportFonBitmapsCommand(); }

}  // namespace

// Target 1 sets the strike flag, 2 the template flag, 3 both, and other values neither. Target 3
// with a nonzero overwrite therefore gives all three flags ORed together.
int ImportBitmapsFlags(int16_t target, int16_t overwrite) {
  int flags = overwrite ? kFonImportOverwrite : 0;
  if (target == 1 || target == 3) flags |= kFonImportStrike;
  if (target == 2 || target == 3) flags |= kFonImportTemplate;
  return flags;
}

void ImportFonBitmaps(const std::string& path, Obj doc, int flags) {
  std::vector<uint8_t> bytes;
  std::vector<FonEntry> entries;
  // Preset for a file that can't be read: ReadFonFileBytes isn't handed this variable, and the ||
  // then skips ListFonFonts, which could change it.
  int16_t failure = kFailNoBitmapFonts;
  if (!ReadFonFileBytes(path, &bytes) || !ListFonFonts(bytes, &entries, &failure)) RaiseFailure(failure, 0);
  std::vector<std::string> names;
  for (const FonEntry& e : entries) names.push_back(e.label);
  std::vector<bool> checked;
  const int32_t chosen = ChooseFontDialog(names, &checked);
  // A negative choice ends the import without a failure, and the upper bound keeps the index valid
  // for `entries` below.
  if (chosen < 0 || static_cast<size_t>(chosen) >= entries.size()) return;
  std::vector<size_t> picks;
  for (size_t i = 0; i < checked.size() && i < entries.size(); ++i)
    if (checked[i]) picks.push_back(i);
  // With no box checked, the chosen font stands alone; otherwise it is imported only if its own
  // box is checked.
  if (picks.empty()) picks.push_back(static_cast<size_t>(chosen));
  // Every resource is read before anything changes: a refused one (FNT
  // 3.00, damaged) imports nothing.
  std::vector<FntFont> fonts;
  for (size_t i : picks) {
    FntFont f;
    if (!ReadFntResource(bytes, entries[i], &f, &failure)) RaiseFailure(failure, 0);
    fonts.push_back(std::move(f));
  }
  ProgressBegin(kProgressDialogId, 0, static_cast<int32_t>(fonts.size()), 0, 0, false);
  ProgressSetLocText("Importing bitmaps...");
  // A failure is held back here so that the progress display still ends and the changes made so
  // far are still announced; the last line raises it again.
  const CaughtFailure caught = CatchFailure([&] {
    for (const FntFont& f : fonts) {
      ImportFntFont(doc, f, flags);
      ProgressAdvance(0, 1);
    }
  });
  ProgressEnd();
  Obj font = TagDictGet(doc, tag::font);
  if (font) {
    // Reached after a caught failure too, since fonts earlier in the loop may already have changed
    // the document.
    DocMakeDirty(doc, true);
    Obj changed = InternMName("DictChanged");
    PostFact(changed, font);
    ObjectRelease(changed);
  }
  if (caught.failed) RaiseFailure(caught.code, caught.value);
}

void ImportFonBitmapsCommand() {
  Obj font = CurrentFont();
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  if (!doc) return;
  BitmapImportOptions options = LoadBitmapImportOptions();
  const std::string path = PromptImportBitmaps(&options, PrefGetValue(kPrefKeepDialogSettings) != 0);
  // Stored before the path is tested, so the options are kept even when no file was chosen.
  StoreBitmapImportOptions(options);
  if (path.empty()) return;
  // Holds the font until the command ends, because `doc` was taken from it.
  HeldRef hold(font);
  ImportFonBitmaps(path, doc, ImportBitmapsFlags(options.target, options.overwrite));
}

void InstallImportBitmaps() {
  SetImportBitmapsRoutine(&ImportFonBitmapsCommand);
  SetMethod<sel::DoImportBitmaps_t>(kClass_VNView, &DoImportBitmapsMethod);
}

}  // namespace kip
