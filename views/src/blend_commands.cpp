// Element > Blend fonts...: the font list of the open font windows, the
// Blend Fonts dialog with preference record 41, and what the blend asks of
// the windows, the log and the file prompts.
#include "kip/views/blend_commands.h"

#include "kip/app/file_prompts.h"
#include "kip/app/log_file.h"
#include "kip/app/preferences.h"
#include "kip/encodings/blend.h"
#include "kip/encodings/blend_dialog.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/runtime/array.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/app_commands.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"

namespace kip {
namespace {

// Supplies the blend code with its callbacks and runs its dialog. InstallBlendServices hands over
// functions for opening fonts, finding selections and logging, and registers defaults and a check
// for the settings record. DoInterpolate gathers the open windows' fonts into a sorted list, loads
// the settings from that record, runs the dialog and stores the settings back if they were
// accepted.
constexpr int kPrefKeepSettings = 12;

// A function-local static, because the services keep its address: the request lives on between
// uses.
FilePromptRequest& OtherPrompt() {
  static FilePromptRequest request{"Open", "", ""};
  return request;
}

std::vector<Obj> FontWindowFonts() {
  std::vector<Obj> out;
  EachWindow(kClass_FontWin, [](Obj w, void* data) { static_cast<std::vector<Obj>*>(data)->push_back(FontWinFont(w)); },
             &out);
  return out;
}

// The document manager the font's windows share.
Obj DocManOfFont(Obj font) {
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  return doc ? KipDocDM(doc) : nullptr;
}

std::vector<Obj> SelectedChars(Obj font) {
  std::vector<Obj> out;
  Obj w = FindFontWinOfDoc(font);
  Obj v = w ? FontWinView(w) : nullptr;
  Obj list = v ? FontViewGetSelection(v) : nullptr;
  // A missing window, view or list leaves the count at 0 and the result empty; null entries are
  // dropped, so positions need not match the list's.
  for (int32_t i = 0, n = list ? MListSize(list) : 0; i < n; ++i) {
    if (Obj ch = MListAt(list, i)) out.push_back(ch);
  }
  return out;
}

}  // namespace

void InstallBlendServices() {
  BlendServices s;
  s.promptRecord = &OtherPrompt();
  s.openFontFile = [](Obj file) { return OpenFontFromMFile(file); };
  // New opens the document's font window in front.
  s.newFontDocument = [] { return DoNewDoc(); };
  s.docManOf = &DocManOfFont;
  s.selection = &SelectedChars;
  s.refreshFontWindow = [](Obj font) { FontWinRefresh(font, true, true, true, true); };
  s.log = [](const std::string& text) {
    OpenLogFile();
    KeepLogFile();
    LogWrite(text);
  };
  s.closeLog = [] { CloseTempStreams(); };
  SetBlendServices(std::move(s));
  SetPrefsRecordDefaults(kBlendSettingsRecord, [](uint8_t* record, size_t size) {
    if (size < kBlendSettingsRecordSize) return;
    BlendSettings defaults;
    BlendSettingsInit(&defaults);
    BlendSettingsToRecord(defaults, record);
  });
  // Decoding and encoding again in place leaves the record in the form BlendSettingsToRecord
  // writes; a record that is too short is not touched.
  SetPrefsRecordCheck(kBlendSettingsRecord, [](uint8_t* record, size_t size) {
    if (size < kBlendSettingsRecordSize) return;
    BlendSettings s;
    BlendSettingsFromRecord(record, &s);
    BlendSettingsToRecord(s, record);
  });
}

void DoInterpolate() {
  Obj list = NewFontListArray();
  HeldRef hold(list);
  for (Obj font : FontWindowFonts()) {
    Obj name = TagDictGet(font, tag::name);
    // A font whose name is absent or not a string is still listed, under an empty text.
    Obj text = NewMStringValue(name && ObjectIsKindOf(name, kClass_MString) ? std::string(MStrView(name)).c_str() : "");
    HeldRef holdText(text);
    FontListAppend(list, {text, font, 0});
  }
  Send<sel::Sort_t>(list, 0);
  BlendSettings settings;
  uint8_t* record = PrefGetPtr(kBlendSettingsRecord);
  if (record) BlendSettingsFromRecord(record, &settings);
  bool accepted = false;
  // The failure is held back so that settings accepted before it are still stored; it is raised
  // again afterwards.
  const CaughtFailure f =
      CatchFailure([&] { BlendFontsRun(list, &settings, PrefGetValue(kPrefKeepSettings) != 0, &accepted); });
  if (accepted && record) BlendSettingsToRecord(settings, record);
  if (f.failed) RaiseFailure(f.code, f.value);
}

}  // namespace kip
