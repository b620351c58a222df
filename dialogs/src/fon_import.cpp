// File > Import > Bitmaps...: prompt, Choose Font and the import.
#include "kip/dialogs/fon_import.h"

#include <QApplication>

#include <vector>

#include "kip/app/frame_handle.h"
#include "kip/app/file_prompts.h"
#include "kip/app/preferences.h"
#include "kip/app/progress.h"
#include "kip/dialogs/format_dialogs.h"
#include "kip/formats/fon_file.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"
#include "kip/views/font_commands.h"

namespace kip {

namespace {
// Asks for a bitmap file, lets the user pick which of its fonts to take and imports them into the
// given font. InstallFonImport registers ImportFonBitmapsCommand, which turns the prompt's options
// into flags and hands path and flags to ImportFonBitmaps. A failure is caught just long enough to
// end the progress display or the busy cursor, then raised again with the same code and value.
constexpr int kPrefKeepSettings = 12;

QWidget* DialogParent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}
}  // namespace

// Targets 1 and 2 set one bit each and 3 sets both, so target 3 with overwrite gives all three
// flags. Another target adds neither bit.
int32_t FonImportFlags(int16_t target, bool overwrite) {
  int32_t flags = overwrite ? kFonImportOverwrite : 0;
  if (target == 1 || target == 3) flags |= kFonImportStrike;
  if (target == 2 || target == 3) flags |= kFonImportTemplate;
  return flags;
}

void ImportFonBitmaps(Obj font, const std::string& path, int32_t options) {
  const std::vector<uint8_t> bytes = ReadFonBytes(path);
  const std::vector<FonEntry> entries = ListFonFonts(bytes);
  std::vector<std::string> labels;
  for (const FonEntry& e : entries) labels.push_back(e.Label());
  std::vector<int32_t> chosen;
  // A file with one font needs no question; an empty list still opens the window.
  if (labels.size() == 1) {
    chosen.push_back(0);
  } else {
    ChooseFontWindow window(labels, DialogParent());
    window.setWindowTitle(QStringLiteral("Select a Bitmap"));
    if (window.exec() != QDialog::Accepted) return;
    const std::vector<bool> checked = window.checked();
    for (size_t i = 0; i < checked.size(); ++i)
      if (checked[i]) chosen.push_back(static_cast<int32_t>(i));
    // With nothing checked, window.chosen() decides, unless it is negative.
    if (chosen.empty() && window.chosen() >= 0) chosen.push_back(window.chosen());
  }
  if (chosen.empty()) return;
  ProgressBegin(kProgressDialogId, kProgressMarquee, 0, 0, 0, true);
  Progress().ProgressSetLocText("Importing bitmaps...");
  const CaughtFailure f = CatchFailure([&] { ImportFonEntries(font, path, chosen, options); });
  Progress().ProgressEnd();
  if (f.failed) RaiseFailure(f.code, f.value);
}

void ImportFonBitmapsCommand(Obj font) {
  if (!font) return;
  const bool keep = PrefGetValue(kPrefKeepSettings) != 0;
  BitmapImportOptions options = LoadBitmapImportOptions();
  const std::string path = PromptImportBitmaps(&options, keep);
  // Stored before the path test, so the options are kept even when no path comes back.
  StoreBitmapImportOptions(options);
  if (path.empty()) return;
  Progress().SetBusyCursor(true);
  const CaughtFailure f =
      CatchFailure([&] { ImportFonBitmaps(font, path, FonImportFlags(options.target, options.overwrite != 0)); });
  Progress().SetBusyCursor(false);
  if (f.failed) RaiseFailure(f.code, f.value);
}

void InstallFonImport() {
  // Read, change one entry, write back: the other dialogs stay registered.
  FontCommandDialogs dialogs = GetFontCommandDialogs();
  dialogs.importBitmaps = &ImportFonBitmapsCommand;
  SetFontCommandDialogs(dialogs);
}

}  // namespace kip
