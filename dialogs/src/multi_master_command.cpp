// Element > Multiple master...: the open fonts offered to the Multiple
// Master dialog, the set-up it makes, and the services the multiple-master
// set uses (the log, opening masters, detaching when a window closes).
#include "kip/dialogs/multi_master_command.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kip/app/file_prompts.h"
#include "kip/app/log_file.h"
#include "kip/app/preferences.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/model/model.h"
#include "kip/postscript/multi_master.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/app_commands.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"

namespace kip {

namespace {

constexpr int kPrefKeepMasterDialogSettings = 12;

std::vector<MMFontChoice> OpenFonts() {
  std::vector<Obj> fonts;
  EachWindow(kClass_FontWin, [](Obj w, void* data) { static_cast<std::vector<Obj>*>(data)->push_back(FontWinFont(w)); },
             &fonts);
  std::vector<MMFontChoice> out;
  for (Obj font : fonts) {
    if (!font) continue;
    Obj name = TagDictGet(font, tag::name);
    out.push_back({name && ObjectIsKindOf(name, kClass_MString) ? std::string(MStrView(name)) : std::string(), font});
  }
  std::stable_sort(out.begin(), out.end(), [](const MMFontChoice& a, const MMFontChoice& b) { return a.name < b.name; });
  return out;
}

// After OK: what the set-up made and where it goes next.
void TellSetUp(const std::vector<MMFontChoice>& fonts) {
  Obj mm = nullptr;
  for (const MMFontChoice& f : fonts) {
    Obj doc = TagDictGet(f.font, tag::document);
    if (Obj m = doc ? TagDictGet(doc, tag::MultiMaster) : nullptr; MMIsActive(m)) mm = m;
  }
  if (!mm) return;
  std::string names;
  for (Obj master : MMGetMasters(mm)) {
    Obj name = master ? TagDictGet(master, tag::name) : nullptr;
    if (!name || !ObjectIsKindOf(name, kClass_MString)) continue;
    names += (names.empty() ? "" : ", ") + std::string(MStrView(name));
  }
  std::string explanation = "Masters: " + names +
                            ". Generate the font with File > Generate font files... (the format is preset to "
                            "\"Windows Multiple Master\").";
  if (LogIsOpen()) explanation += " The set-up text is in the log file " + LogFilePath() + ".";
  Alerts().AlertShow(kAlertNote, {}, "The multiple-master design is set up.", &explanation, {});
}

}  // namespace

void DoMultiMasterCommand() {
  const std::vector<MMFontChoice> fonts = OpenFonts();
  for (const MMFontChoice& f : fonts) ObjectRetain(f.font);
  struct Release {
    const std::vector<MMFontChoice>& fonts;
    ~Release() {
      for (const MMFontChoice& f : fonts) ObjectRelease(f.font);
      CloseTempStreams();
      // Generate is preset to the multiple-master font, OK or Cancel.
      GenerationOptionsPresetMM();
    }
  } release{fonts};
  // The settings come from preference record 43 and go back on OK.
  MMDialogSettings settings;
  uint8_t* record = PrefGetPtr(kMMDialogSettingsRecord);
  if (record) MMDialogSettingsFromRecord(record, &settings);
  bool accepted = false;
  const CaughtFailure f = CatchFailure([&] {
    accepted = MultiMasterRun(fonts, &settings, PrefGetValue(kPrefKeepMasterDialogSettings) != 0,
                              [] { return PromptOpenTextFile(); });
  });
  // A set-up that fails after OK keeps the values the user confirmed.
  if ((accepted || f.failed) && record) MMDialogSettingsToRecord(settings, record);
  if (f.failed) RaiseFailure(f.code, f.value);
  if (accepted) TellSetUp(fonts);
}

void InstallMultiMasterCommand() {
  InstallMultiMasterClass();
  // The set-up text and its notes go to the log, which is kept: the text
  // serves as a parameter file.
  SetMMLogRoutine([](std::string_view text) {
    if (!LogIsOpen()) OpenLogFile();
    KeepLogFile();
    LogWrite(text);
  });
  SetMMOpenFontRoutine([](const std::string& path) { return OpenFontFile(path); });
  FontWinHooks hooks = GetFontWinHooks();
  hooks.multiMasterDetach = [](Obj doc) { MMDetachDocument(doc); };
  SetFontWinHooks(hooks);
  SetMultiMasterRoutine(&DoMultiMasterCommand);
  SetPrefsRecordDefaults(kMMDialogSettingsRecord, [](uint8_t* record, size_t size) {
    if (size < kMMDialogSettingsRecordSize) return;
    MMDialogSettings defaults;
    MMDialogSettingsInit(&defaults);
    MMDialogSettingsToRecord(defaults, record);
  });
  SetPrefsRecordCheck(kMMDialogSettingsRecord, [](uint8_t* record, size_t size) {
    if (size < kMMDialogSettingsRecordSize) return;
    MMDialogSettings s;
    MMDialogSettingsFromRecord(record, &s);
    MMDialogSettingsToRecord(s, record);
  });
}

}  // namespace kip
