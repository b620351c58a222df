// The program's own start-up registrations (see program_setup.h).
#include "program_setup.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <fstream>

#include "kip/app/alerts.h"
#include "kip/app/class_setup.h"
#include "kip/app/clipboard_exchange.h"
#include "kip/bitmaps/bitmap_tools.h"
#include "kip/bitmaps/bitmap_window.h"
#include "kip/bitmaps/bitmaps.h"
#include "kip/app/engine_open_runner.h"
#include "kip/app/file_prompts.h"
#include "kip/app/frame_handle.h"
#include "kip/app/frame_proc.h"
#include "kip/app/licence_warning.h"
#include "kip/app/log_file.h"
#include "kip/runtime/error_report.h"
#include "kip/app/preferences.h"
#include "kip/dialogs/command_dialogs.h"
#include "kip/dialogs/element_info_dialogs.h"
#include "kip/dialogs/eula_dialog.h"
#include "kip/dialogs/font_info_dialog.h"
#include "kip/dialogs/format_dialogs.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/dialogs/import_bitmaps.h"
#include "kip/dialogs/multi_master_command.h"
#include "kip/dialogs/preferences_dialog.h"
#include "kip/dialogs/glyph_info_dialog.h"
#include "kip/dialogs/print_sample.h"
#include "kip/dialogs/signing_dialogs.h"
#include "kip/dialogs/transform_dialog.h"
#include "kip/dialogs/zones_dialog.h"
#include "kip/encodings/unicode_data.h"
#include "kip/formats/epar_font_data.h"
#include "kip/formats/epar_warnings.h"
#include "kip/formats/eps_generator.h"
#include "kip/formats/font_files.h"
#include "kip/formats/hint_pass.h"
#include "kip/formats/metrics_files.h"
#include "kip/app/system_helpers.h"
#include "kip/metrics/glyph_unicode.h"
#include "kip/formats/ps_font_generator.h"
#include "kip/formats/truetype.h"
#include "kip/formats/font_signing.h"
#include "kip/model/hint_dialogs.h"
#include "kip/platform/number_date_text.h"
#include "kip/platform/window.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/font_write.h"
#include "kip/runtime/failure.h"
#include "kip/model/model.h"
#include "kip/runtime/list.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/utf.h"
#include "kip/runtime/stream.h"
#include "kip/formats/otf_bridges.h"
#include "kip/tools/tools.h"
#include "kip/views/app_commands.h"
#include "kip/views/document_window.h"
#include "kip/views/font_commands.h"
#include "kip/views/font_window.h"
#include "kip/views/kerning_commands.h"

namespace kip {

namespace {

// Preference 12: dialogs keep their settings between uses.
constexpr int kPrefOpenKeep = 12;

// The font window of an open document comes to the front.
void BringDocumentToFront(Obj doc) {
  Obj list = DocWindowList();
  for (int32_t i = 0; i < MListSize(list); ++i)
    if (Obj w = MListAt(list, i); w && ObjectIsKindOf(w, kClass_FontWin) && FontWinDoc(w) == doc) {
      Send<sel::MWinOrderFront_t>(w);
      return;
    }
}

// FontOpen without a file: the open prompt.
Obj ChooseOpenFile() {
  BitmapImportOptions options = LoadBitmapImportOptions();
  const std::string path = ShowOpenFontDialog(&options, PrefGetValue(kPrefOpenKeep) != 0);
  StoreBitmapImportOptions(options);
  if (path.empty()) return nullptr;
  if (OpenChoseBuiltInReader()) BuiltInOpenTypeOpenScope::RequestForNextOpen();
  return ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
}

// Selection information on a glyph's hints: the model's Hint Information
// dialog edits the copy standing in the glyph's "hints" while it runs.
bool HintInformation(Obj glyph, Obj /*hints*/) { return HintInfoDialog(glyph, nullptr); }

void InstallModelInfoDialogs() {
  FontCommandDialogs dialogs = GetFontCommandDialogs();
  dialogs.hintInfo = &HintInformation;
  SetFontCommandDialogs(dialogs);
}

// The largest EPS file Import EPS reads.
constexpr std::streamoff kMaxEPSFile = 64 * 1024 * 1024;

// File > Import > EPS...: the drawing added to the glyph as one command.
void ImportEPSGlyph(Obj glyph, Obj manager, bool /*whole*/) {
  const std::string path = PromptOpenEPS();
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) RaiseFailure(kFailFileNotFound, 0);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxEPSFile) RaiseFailure(kFailNoEPSContours, 0);
  in.seekg(0);
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), size);
  EPSReadIntoCharacter(glyph, manager, bytes, false);
}

// File > Export > EPS...: all glyphs, the selection or the sample text.
void ExportEPSGlyphs(Obj glyphs) {
  Obj first = glyphs && MListSize(glyphs) > 0 ? MListAt(glyphs, 0) : nullptr;
  Obj font = first ? TagDictGet(first, tag::font) : nullptr;
  if (!font) return;
  EPSOptions prompt = LoadEPSOptions();
  const std::string path = PromptExportEPS(EPSSuggestedFileName(font), &prompt, PrefGetValue(kPrefOpenKeep) != 0);
  StoreEPSOptions(prompt);
  if (path.empty()) return;
  EPSWriteOptions options;
  options.pointSize = prompt.pointSize;
  options.title = path.substr(path.find_last_of('/') + 1);
  if (prompt.output == 2) {
    options.useCharacters = true;
    for (int32_t i = 0, n = MListSize(glyphs); i < n; ++i)
      if (Obj g = MListAt(glyphs, i)) options.characters.push_back(g);
  } else if (prompt.output == 3) {
    text::Utf8ToUtf32(prompt.sample, options.text);
  }
  EPSGeneratorGenerateFont(font, path, options);
}

void InstallEPSExchange() {
  FontCommandDialogs dialogs = GetFontCommandDialogs();
  dialogs.importGraphic = &ImportEPSGlyph;
  dialogs.exportGraphic = &ExportEPSGlyphs;
  SetFontCommandDialogs(dialogs);
  InstallClipboardExchange();
}

}  // namespace

// ---- licence warnings ----
namespace {

// Chooses, builds and shows the licence warning of a font being opened
// (window none: over the main window, fading once the reading is done) or
// of a glyph window (its font's first, fading by itself).
void ShowLicenceWarning(Obj font, const std::string& path, Obj window, bool fadePermitted) {
  CloseWarning();
  EULAWarningsEnabled() = EparWarningEnabled();
  const bool glyphWindow = window && ObjectIsKindOf(window, kClass_OutlineWin);
  LicenceWarning warning;
  if (!PrepareLicenceWarning(font, path, window == nullptr, glyphWindow, &warning)) return;
  QWidget* parent = window ? WindowOuter(window) : MainFrameWidget();
  WarningLayout layout;
  layout.total = warning.layout->total;
  layout.minWidth = warning.layout->minWidth;
  layout.maxWidth = warning.layout->maxWidth;
  layout.minHeight = warning.layout->minHeight;
  layout.maxHeight = warning.layout->maxHeight;
  layout.minCaptionHeight = warning.layout->minCaptionHeight;
  layout.maxCaptionHeight = warning.layout->maxCaptionHeight;
  ShowWarning(parent, layout, warning.caption, warning.text, fadePermitted);
}

void InstallLicenceWarnings() {
  SetEPARWarningLocalizer(&LocalizedText);
  // Added to the hooks other parts installed (the multiple masters' detach).
  FontWinHooks hooks = GetFontWinHooks();
  // The new font window owns the warning shown while its file was read.
  hooks.eulaWarningAttach = [](Obj window) { SetWarningOwner(window); };
  // Ctrl+H: the first glyph window of a font whose abstract restricts
  // editing.
  hooks.eulaWarningShow = [](Obj font, Obj window) {
    ShowLicenceWarning(font, "", window, true);
    SetWarningOwner(window);
  };
  hooks.eulaWarningCloseFor = [](Obj window) {
    if (WarningOwner() == window) CloseWarning();
  };
  hooks.eulaWarningForget = [](Obj font) { ForgetWarnedFont(font); };
  SetFontWinHooks(hooks);
}
}  // namespace

void InstallKipwriterFontFiles() {
  // The text files the program writes (PostScript fonts and programs,
  // metrics, EPS, reports) end their lines as this system's do.
  MStreamSetLineEnd(kLineEndLF);
  InstallFontFileClasses();
  InstallEngineOpenRunner();
  // A TrueType open shows its glyphs while its psautohint pass goes on; the
  // pass's end is posted to the UI thread, where its hints reach the font.
  SetHintPassNotifier([] {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { CatchFailure([] { FinishReadyHintPasses(); }); }, Qt::QueuedConnection);
  });
  // The font window's previews are fitted to the hints again, and it and
  // its outline windows redraw.
  SetHintsArrivedHook([](Obj font) {
    FontViewMarkPreviewsStale(font, false);
    FontWinRefresh(font, true, false, true, false);
  });
  FontFileHooks hooks = GetFontFileHooks();
  hooks.bringDocumentToFront = &BringDocumentToFront;
  hooks.chooseOpenFile = &ChooseOpenFile;
  hooks.psFontRead = &PSFontRead;
  // Generated fonts are signed when preference 62 is on; the key's password
  // is asked before anything is written.
  hooks.signFontFile = &SignFontFile;
  // Generated TrueType and OpenType fonts carry the font's licence abstract;
  // File > Export > EPAR... writes it as an ".epar" file.
  hooks.saveEPARFromFont = &SaveEPARFromFont;
  // Opened TrueType and OpenType fonts bring their licence abstract;
  // File > Import > EPAR... reads one from an ".epar" file or a font.
  SetLoadEPARIntoFont(&LoadEPARIntoFont);
  SetEPARReportRoutine([](const std::string& line) { LogWrite(line); });
  hooks.licenceWarning = [](const std::string& path, int stage) {
    if (stage == 0)
      ShowLicenceWarning(nullptr, path, nullptr, false);
    else if (stage == 1)
      CloseWarning();
    else
      AllowWarningFade();
  };
  hooks.prepareSigning = &PrepareFontSigning;
  SetFontFileHooks(hooks);
  InstallLicenceWarnings();
  // The PostScript outputs: the generator behind Generate's PostScript
  // formats and the texts the program writer takes from the application.
  InstallPSFontGenerator();
  SetPostScriptFontGenerator(&PSFontGeneratorGenerateFont);
  PSOutputServices services;
  services.cleanNameToken = [](const std::string& name) {
    std::string clean = name;
    CleanNameToken(clean);
    return clean;
  };
  services.nowDateTime = [] { return FormatNowDateTime(); };
  services.userName = [] { return PrefsGetUserName(); };
  SetPSOutputServices(services);
  // The built-in OpenType-CFF writer's name records.
  OpenTypeWriterServices writer;
  writer.appNameAndVersion = [] { return GetAppVersionString(); };
  writer.userName = [] { return PrefsGetUserName(); };
  writer.shortDate = [] { return FormatNowDate(); };
  writer.cleanNameToken = [](const std::string& text) {
    std::string clean = text;
    CleanNameToken(clean);
    return clean;
  };
  SetOpenTypeWriterServices(writer);
  // File > Export > Metrics...: the native text, AFM and PFM writers; a
  // PFM without a notice says "Created by" the program's version.
  SetMetricsAppVersion([] { return GetAppVersionString(); });
  FontCommandDialogs commands = GetFontCommandDialogs();
  commands.writeMetrics = [](Obj font, const std::string& path, int16_t format, int32_t flags) {
    const MetricsWriteNotes notes = MetricsExportFile(font, path, format, flags);
    // The file is written; what it could not hold is said.
    // Only what was left out is named.
    const std::string explanation = MetricsNotesText(notes, format == 3);
    if (!explanation.empty())
      AlertShow(0x10, nullptr, nullptr, nullptr, "Some metrics were left out of the exported file.", &explanation);
    return true;
  };
  SetFontCommandDialogs(commands);
  InstallSigningDialogs();
  // The metrics window's general categories come from the Unicode store.
  SetUnicodeFieldLookup([](uint32_t codePoint, int field, bool exact) -> const char* {
    if (!UnicodeDataLoaded() || codePoint > 0x10FFFF) return nullptr;
    thread_local std::string text;
    text = std::string(UnicodeDataLookup(LoadedUnicodeData(), static_cast<int32_t>(codePoint), field, exact));
    return text.empty() ? nullptr : text.c_str();
  });
}

void RegisterKipwriterInitializers() {
  // A report that sends the user to the log names it, and the log then
  // stays after the program ends.
  SetReportLogPath([] {
    if (!LogIsOpen()) return std::string();
    KeepLogFile();
    return LogFilePath();
  });
  RegisterFontWindowInitializers();
  RegisterAppCommandInitializers();
  RegisterFormatDialogInitializers();
  // File > Generate: the dialog, its record's defaults and the generated files' names.
  RegisterClassInitializer(82, "generate dialog", &InstallGenerateDialog);
  RegisterClassInitializer(82, "hint information dialog", &InstallModelInfoDialogs);
  // File > Import/Export > EPS... and the system clipboard's exchange.
  RegisterClassInitializer(82, "EPS exchange", &InstallEPSExchange);
  // Hints > Alignment zones... and Element information on a zone.
  RegisterClassInitializer(82, "alignment zones dialog", &InstallZonesDialog);
  // Set Width, Clean Up Paths and Expand Stroke, with their records.
  RegisterClassInitializer(82, "command dialogs", &InstallCommandDialogs);
  // Metrics > Auto kern..., Auto space... and Set metrics..., with records 29, 30 and 51.
  RegisterClassInitializer(82, "kerning and spacing commands", &InstallKerningSpacingCommands);
  RegisterClassInitializer(82, "transform dialog", [] {
    InstallTransformDialog();
    // "Last mouse click": the last press of any editing tool.
    SetTransformLastClickSource(&ToolLastClick);
  });
  RegisterClassInitializer(82, "glyph information dialog", &InstallGlyphInfoDialog);
  // Selection info... on one point or one component.
  RegisterClassInitializer(82, "element information dialogs", &InstallElementInfoDialogs);
  // Element > Font info...: dialog 2000 and record 36.
  RegisterClassInitializer(82, "font information dialog", &InstallFontInfoDialog);
  // Font info > Licensing > "Advanced Licensing...": dialog 411 with pages
  // 206-216 and the password dialogs 412 and 413.
  RegisterClassInitializer(82, "licence abstract dialog", &InstallEULADialog);
  // File > Preferences...: dialog 142 over record 47.
  RegisterClassInitializer(82, "preferences dialog", &InstallPreferencesDialog);
  // File > Import > Bitmaps...: the bitmaps of a ".fon".
  RegisterClassInitializer(82, "import bitmaps", &InstallImportBitmaps);
  // Element > Multiple master...: dialog 135, the master set (class 263)
  // that Generate's Windows Multiple Master writes.
  RegisterClassInitializer(82, "multiple masters", &InstallMultiMasterCommand);
  // File > Print...: the Print Sample dialog and record 48 (after the format dialogs' save hooks).
  RegisterClassInitializer(82, "print sample dialog", &InstallPrintSampleDialog);
  // Element > Bitmap info... and Recalc bitmaps..., and the bitmap display.
  RegisterClassInitializer(82, "bitmap commands", &InstallBitmapCommands);
  // Window > Open bitmap window (Ctrl+J) and Alt+double click on a cell:
  // the bitmap window and its views.
  RegisterClassInitializer(183, "BitmapWin", &InstallBitmapWindowClasses);
  // The bitmap palette's tools, made before the palettes take their cells.
  RegisterClassInitializer(240, "bitmap tools", &MakeBitmapTools);
  RegisterToolInitializers();
  // The graphics-state executive and the font reader's executive.
  RegisterClassInitializer(161, "MGXecutive", &InstallFontReadClasses);
  // With the file classes, after the format dialogs (same order, registered later).
  RegisterClassInitializer(82, "FontRW", &InstallKipwriterFontFiles);
}

}  // namespace kip
