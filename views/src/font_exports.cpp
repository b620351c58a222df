// VNView's file exports and imports: BDF strikes, the sibling editor's
// font file, OpenType layout as feature text, licence data (EPAR), and the
// metrics, EPS and TrueType-character commands whose writers and readers
// other libraries install in the dialog table.
//
// Every file goes to a temporary file beside the chosen one and is renamed
// over it only when complete: the engine's writers do that themselves;
// text made here goes through WriteFileReplacing; a writer installed as a
// hook writes a temporary file whose bytes then go through
// WriteFileReplacing.  A failed write leaves an earlier file as it was and
// is reported; a cancelled prompt does nothing.
#include <fcntl.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "kip/app/class_setup.h"
#include "kip/app/file_prompts.h"
#include "kip/app/http_client.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/app/progress.h"
#include "kip/encodings/font_names.h"
#include "kip/engine/files/files.h"
#include "kip/engine/generation/drivers.h"
#include "kip/formats/engine_convert.h"
#include "kip/formats/epar_font_data.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/font_files.h"
#include "kip/formats/otf_editor.h"
#include "kip/formats/truetype.h"
#include "kip/model/model.h"
#include "kip/model/startup.h"
#include "kip/platform/responder.h"
#include "kip/platform/view.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/busy_cursor.h"
#include "kip/views/document_view.h"
#include "kip/views/font_commands.h"

namespace kip {
namespace {

constexpr int32_t kCmdExportGraphic = 770;
constexpr int32_t kCmdExportBDF = 775;
constexpr int32_t kCmdExportMetrics = 780;
constexpr int32_t kCmdExportLayout = 781;
constexpr int32_t kCmdExportBrevant = 782;
constexpr int32_t kCmdExportEPAR = 785;
constexpr int32_t kCmdImportGraphic = 660;
constexpr int32_t kCmdImportTTChar = 680;
constexpr int32_t kCmdImportEPAR = 685;
// Preference 25 goes into the last field of the sibling-editor export's
// parameter block.
constexpr int kBrevantPreference = 25;

const char* const kFilterEPAR = "EPAR Files (*.epar)|*.epar|";
const char* const kFilterLayout = "OpenType Layout (*.fea)|*.fea|";
const char* const kFilterBrevant = "Brevant font file (*.bvt)|*.bvt|";

const FontCommandDialogs& Dialogs() { return GetFontCommandDialogs(); }

// The name proposed for an export: the font's base file name (made safe)
// and the extension, "Untitled" and the extension without a font.
std::string ProposedName(Obj font, const std::string& extension) {
  return SafeProposedFileName(font ? FontGetBaseFileName(font) : std::string(), extension);
}

std::string OpenPrompt(const std::string& filter) {
  if (Dialogs().openPath) return Dialogs().openPath(filter);
  FilePromptDialog dialog(false, QString(), ParseFileFilter(filter), 0);
  if (!RunFilePrompt(&dialog)) return {};
  return dialog.ChosenPath();
}

// A progress window for the length of an export (marquee: the engine's
// writers report no steps), closed also when the export fails.
struct ExportProgress {
  explicit ExportProgress(const char* text, int32_t command) {
    SetBusyCursor(true);
    ProgressBegin(kProgressDialogId, kProgressMarquee, 1, 0, 0, false);
    if (text) ProgressSetText(text);
    else ShowCommandProgressText(command);
  }
  ~ExportProgress() {
    ProgressEnd();
    SetBusyCursor(false);
  }
  ExportProgress(const ExportProgress&) = delete;
  ExportProgress& operator=(const ExportProgress&) = delete;
};

// The engine writers' progress: the window runs, its Stop stops the write.
int ExportProgressStep(void*, int32_t, intptr_t) {
  const CaughtFailure stop = CatchFailure([] { ProgressCheckCancel(); });
  return stop.failed ? 1 : 0;
}

// The engine font of the editor font for an export: every code of its
// encoding (mode 2).
std::unique_ptr<Kip2BVTransfer> ExportTransfer(Obj font, int32_t notdefSpaceFirst) {
  TransferOptions options;
  InitTransferOptions(&options);
  options.encodingRange = 2;
  options.notdefSpaceFirst = notdefSpaceFirst;
  std::unique_ptr<Kip2BVTransfer> transfer = BuildKip2BVTransfer(font, options);
  if (!transfer || !transfer->get_font()) RaiseFailure(kFailNotPrepared, 0);
  return transfer;
}

// Runs write(temporary path) with a new temporary file beside path, then
// moves what it wrote over path through WriteFileReplacing.  False (the
// failure reported, the old file untouched, the temporary file removed)
// when the temporary file cannot be made, the writer answers false or the
// replacement fails; a failure the writer raises is raised again after the
// temporary file is removed.
template <typename Write>
bool WriteThroughTemporary(const std::string& path, Write write) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    ReportExportFailure(path, std::strerror(errno));
    return false;
  }
  ::close(fd);
  bool wrote = false;
  const CaughtFailure f = CatchFailure([&] { wrote = write(temp); });
  std::string bytes;
  if (wrote && !f.failed) {
    std::ifstream in(temp, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    wrote = !in.bad();
  }
  ::unlink(temp.c_str());
  if (f.failed) RaiseFailure(f.code, f.value);
  std::string error = "the file could not be written";
  if (!wrote || !WriteFileReplacing(path, bytes, &error)) {
    ReportExportFailure(path, error);
    return false;
  }
  return true;
}

// An engine writer's status: 0 written; its write failure reported (the
// old file stays); anything else raised as a generation status.
void FinishEngineWrite(const std::string& path, int32_t status, int32_t writeFailed) {
  if (status == 0) return;
  if (status == writeFailed) {
    ReportExportFailure(path, "the file or the temporary file beside it could not be written");
    return;
  }
  RaiseGenerationStatus(status);
}

// ---- BDF ----
void DoExportBDFMethod(Obj, int32_t, int16_t) {
  Obj font = CurrentFont();
  if (!font) return;
  const std::vector<int> sizes = FontStrikeSizes(font);
  if (sizes.empty()) return;
  HeldRef hold(font);
  const std::string proposed = ProposedName(font, ".bdf");
  int size = 0;
  const std::string path =
      Dialogs().bdfSavePath ? Dialogs().bdfSavePath(proposed, sizes, &size) : PromptExportBDF(proposed, sizes, &size);
  if (path.empty()) return;
  if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) size = sizes.front();
  int32_t status = 0;
  {
    ExportProgress progress(nullptr, kCmdExportBDF);
    std::unique_ptr<Kip2BVTransfer> transfer = ExportTransfer(font, 0);
    eng::FontSaveParams params;
    eng::InitFontOpenParams(&params);
    // BDF lines end with a newline: the block's default carriage returns
    // make a file other readers refuse or crash on.
    params.lineEnds = 0;
    status = EngineCall(EngineWork::kGenerate,
                        [&] { return eng::ExportBdfFont(path.c_str(), transfer.get(), size, &params); });
  }
  FinishEngineWrite(path, status, -4);
}

// ---- the sibling editor's font file ----
void DoExportBrevantFontMethod(Obj, int32_t, int16_t) {
  Obj font = CurrentFont();
  if (!font) return;
  HeldRef hold(font);
  const std::string path = ExportSavePrompt(ProposedName(font, ".bvt"), kFilterBrevant);
  if (path.empty()) return;
  int32_t status = 0;
  {
    ExportProgress progress(nullptr, kCmdExportBrevant);
    std::unique_ptr<Kip2BVTransfer> transfer = ExportTransfer(font, 1);
    eng::FontSaveParams params;
    eng::InitFontOpenParams(&params);
    params.option364 = PrefGetValue(kBrevantPreference);
    status = EngineCall(EngineWork::kGenerate, [&] {
      return eng::SaveFontFile(path.c_str(), eng::kKindBvt, &ExportProgressStep, nullptr, transfer.get(), &params);
    });
  }
  FinishEngineWrite(path, status, -2);
}

}  // namespace

// ---- OpenType layout as feature text ----

std::string ExportFeatureText(Obj font) {
  std::string text;
  TransferOptions options;
  InitTransferOptions(&options);
  options.encodingRange = 2;
  std::unique_ptr<Kip2BVTransfer> transfer = BuildKip2BVTransfer(font, options);
  eng::FONT* engineFont = transfer ? transfer->get_font() : nullptr;
  if (!engineFont) RaiseFailure(kFailNotPrepared, 0);
  // The layout data the font carries, its stored kern feature left out
  // when the kerning pairs make one; a font without layout data of its own
  // gets the features its glyph names call for.  Then the pairs' kern
  // feature.
  bool own = false;
  const bool pairs = engineFont->CountKerningPairs(0) > 0;
  EngineCall(EngineWork::kConvert, [&] {
    own = eng::AppendLayoutFeatureText(engineFont, &text, pairs ? "kern" : "", nullptr);
    return 0;
  });
  if (!own) {
    text.clear();
    otf::OpenTypeGenerator generator(font);
    (void)generator.GenerateText(&text);
  }
  EngineCall(EngineWork::kConvert, [&] {
    if (pairs || !own || !eng::FeatureTextHasKern(text)) eng::AppendKernFeature(engineFont, &text, nullptr);
    return 0;
  });
  if (text.empty()) text = "# The font has no OpenType layout features.\n";
  // A text file of this system: the feature text's CR LF (and any lone CR
  // of a stored text) become LF.
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      lf += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      lf += '\n';
    }
  }
  return lf;
}

namespace {

void DoExportOpenTypeLayoutMethod(Obj, int32_t, int16_t) {
  Obj font = CurrentFont();
  if (!font) return;
  HeldRef hold(font);
  // The base name without an extension; the prompt adds "fea".
  std::string proposed = ProposedName(font, "");
  if (const size_t dot = proposed.rfind('.'); dot != std::string::npos && dot > 0) proposed.resize(dot);
  const std::string path = ExportSavePrompt(proposed + ".fea", kFilterLayout);
  if (path.empty()) return;
  std::string text;
  {
    ExportProgress progress("Exporting OpenType Layout...", kCmdExportLayout);
    text = ExportFeatureText(font);
  }
  std::string error;
  if (!WriteFileReplacing(path, text, &error)) ReportExportFailure(path, error);
}

// ---- licence data (EPAR) ----
void DoExportEPARMethod(Obj, int32_t, int16_t) {
  Obj font = CurrentFont();
  auto save = GetFontFileHooks().saveEPARFromFont;
  if (!font || !save) return;
  HeldRef hold(font);
  const std::string path = ExportSavePrompt(ProposedName(font, ".epar"), kFilterEPAR);
  if (path.empty()) return;
  SetBusyCursor(true);
  const CaughtFailure f = CatchFailure([&] {
    WriteThroughTemporary(path, [&](const std::string& temp) {
      save(font, temp);
      return true;
    });
  });
  SetBusyCursor(false);
  if (f.failed) RaiseFailure(f.code, f.value);
}

// ---- the remote abstract ----
HttpLimits& RemoteLimits() {
  static HttpLimits limits;  // 1 MB, 30 s
  return limits;
}

// The address as it may be shown: controls replaced, cut to 200 bytes.
std::string ShownAddress(const std::string& url) {
  std::string shown;
  for (unsigned char c : url.substr(0, 200)) shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  return url.size() > 200 ? shown + "..." : shown;
}

void RemoteNotImported(const std::string& url, const std::string& reason) {
  const std::string explanation = "The abstract read from the file is kept. " + ShownAddress(url) + ": " + reason;
  Alerts().AlertShow(kAlertCaution, {}, "The remote licence abstract was not imported.", &explanation, {});
}

// An abstract that names a newer one on the web: fetched only when the user
// agrees, over http or https, within the helper's size and time caps.  The
// imported abstract stays whatever goes wrong.
void OfferRemoteAbstract(Obj font) {
  const std::string url = RemoteEPARURL(LoadEPARDocumentRaw(font));
  if (url.empty()) return;
  if (!RemoteEPARAddressAcceptable(url)) {
    RemoteNotImported(url, "only http and https addresses without control characters are fetched.");
    return;
  }
  const std::string explanation = "The licence abstract names a remote abstract at " + url +
                                  ". Fetching it replaces the abstract read from the file.";
  if (Alerts().AlertShow(kAlertQuestion, {"Fetch", "Keep"}, "Fetch the remote licence abstract?", &explanation, {}) !=
      1)
    return;
  sign::HttpReply reply;
  {
    ExportProgress progress("Fetching the remote licence abstract...", kCmdImportEPAR);
    HttpHelper http(RemoteLimits());
    http.Get(url, {"Accept: application/octet-stream"}, reply);
  }
  if (!reply.error.empty()) return RemoteNotImported(url, reply.error);
  if (reply.status != 200) return RemoteNotImported(url, "the server answered " + std::to_string(reply.status) + ".");
  if (reply.body.empty() || ImportEPARMemoryIntoFont(font, reply.body.data(), reply.body.size()) != 0)
    RemoteNotImported(url, "what the server sent is not a licence abstract.");
}

void DoImportEPARMethod(Obj, int32_t, int16_t) {
  Obj font = CurrentFont();
  LoadEPARRoutine load = GetLoadEPARIntoFont();
  if (!font || !load) return;
  HeldRef hold(font);
  const std::string path = OpenPrompt(kFilterEPAR);
  if (path.empty()) return;
  const int code = load(font, path);
  if (code != 0) {
    // The font keeps its abstract; the user learns why nothing changed.
    const std::string explanation =
        code == 2   ? "The font file has no licence abstract."
        : code == 3 ? "The file is neither a licence abstract nor a font with one, or it is damaged."
                    : "The file could not be read.";
    Alerts().AlertShow(kAlertCaution, {}, "No licence abstract was imported.", &explanation, {});
    return;
  }
  if (Obj doc = TagDictGet(font, tag::document)) DocMakeDirty(doc, true);
  OfferRemoteAbstract(font);
}

// ---- metrics, EPS and TrueType characters: the installed hooks ----
void DoExportMetricsMethod(Obj, int32_t, int16_t) {
  Obj font = CurrentFont();
  auto write = Dialogs().writeMetrics;
  if (!font || !write) return;
  HeldRef hold(font);
  int16_t format = 2, include = 3;
  std::string path;
  if (Dialogs().metricsSavePath) {
    path = Dialogs().metricsSavePath(ProposedName(font, ".afm"), &format, &include);
  } else {
    MetricsExportOptions options = LoadMetricsExportOptions();
    path = PromptExportMetrics(ProposedName(font, ""), &options, true);
    format = options.type;
    include = options.include;
  }
  if (path.empty()) return;
  // The include choice as reader flags: kerning 2, spacing 1, both 3.
  const int32_t flags = include == 1 ? 2 : include == 2 ? 1 : include == 3 ? 3 : 0;
  if (flags == 0 || format < 1 || format > 3) return;
  SetBusyCursor(true);
  const CaughtFailure f = CatchFailure(
      [&] { WriteThroughTemporary(path, [&](const std::string& temp) { return write(font, temp, format, flags); }); });
  SetBusyCursor(false);
  if (f.failed) RaiseFailure(f.code, f.value);
}

Obj FirstSelectedGlyph() {
  Obj list = CurrentCharSelection();
  return list && MListSize(list) > 0 ? MListAt(list, 0) : nullptr;
}

void ImportGlyph(Obj view, void (*read)(Obj, Obj, bool)) {
  Obj glyph = FirstSelectedGlyph();
  if (!glyph || !read) return;
  HeldRef hold(glyph);
  read(glyph, DVGetDocMan(view), (GetUserFlags(view) & kViewWholeGlyphs) != 0);
}

void DoImportGraphicMethod(Obj view, int32_t, int16_t) { ImportGlyph(view, Dialogs().importGraphic); }
void DoImportTTCharMethod(Obj view, int32_t, int16_t) { ImportGlyph(view, Dialogs().importTrueTypeChar); }

void DoExportGraphicMethod(Obj, int32_t, int16_t) {
  Obj list = CurrentCharSelection();
  if (!list || MListSize(list) == 0 || !Dialogs().exportGraphic) return;
  HeldRef hold(list);
  Dialogs().exportGraphic(list);
}

void Install() {
  const ClassIndex c = kClass_VNView;
  SetMethod<sel::DoExportBDF_t>(c, &DoExportBDFMethod);
  SetMethod<sel::DoExportBrevantFont_t>(c, &DoExportBrevantFontMethod);
  SetMethod<sel::DoExportEPAR_t>(c, &DoExportEPARMethod);
  SetMethod<sel::DoImportEPAR_t>(c, &DoImportEPARMethod);
  SetMethod<sel::DoExportOpenTypeLayout_t>(c, &DoExportOpenTypeLayoutMethod);
  SetMethod<sel::DoExportMetrics_t>(c, &DoExportMetricsMethod);
  SetMethod<sel::DoImportGraphic_t>(c, &DoImportGraphicMethod);
  SetMethod<sel::DoImportTTChar_t>(c, &DoImportTTCharMethod);
  SetMethod<sel::DoExportGraphic_t>(c, &DoExportGraphicMethod);
}

}  // namespace

bool RemoteEPARAddressAcceptable(const std::string& url) {
  if (url.empty() || url.size() > 2048) return false;
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return false;
  std::string scheme;
  for (char c : url.substr(0, url.find(':'))) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (scheme == "http" || scheme == "https") && url.compare(scheme.size(), 3, "://") == 0;
}

void SetRemoteEPARLimitsForTesting(int64_t maxReplyBytes, int timeoutMs) {
  RemoteLimits() = HttpLimits{maxReplyBytes, timeoutMs};
}

void InstallFontExports() {
  static std::once_flag once;
  std::call_once(once, Install);
}

std::vector<int> FontStrikeSizes(Obj font) {
  std::vector<int> sizes;
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  Obj strikes = doc ? TagDictGet(doc, tag::bitmapFonts) : nullptr;
  if (!strikes || !ObjectRespondsTo(strikes, sel::MListSize)) return sizes;
  for (int32_t i = 0, n = MListSize(strikes); i < n; ++i) {
    Obj strike = MListAt(strikes, i);
    const int32_t size = strike ? TagDictGetLong(strike, tag::em) : 0;
    if (size >= 1 && std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  }
  return sizes;
}

void FontExportsMenuState(MMenu& menu, Obj, bool anySelected) {
  Obj font = CurrentFont();
  const FontCommandDialogs& d = Dialogs();
  menu.SetEnable(kCmdExportBDF, font && !FontStrikeSizes(font).empty());
  menu.SetEnable(kCmdExportBrevant, font != nullptr);
  menu.SetEnable(kCmdExportLayout, font != nullptr);
  menu.SetEnable(kCmdExportEPAR, font && GetFontFileHooks().saveEPARFromFont != nullptr);
  menu.SetEnable(kCmdImportEPAR, font && GetLoadEPARIntoFont() != nullptr);
  menu.SetEnable(kCmdExportMetrics, font && d.writeMetrics != nullptr);
  menu.SetEnable(kCmdImportGraphic, anySelected && d.importGraphic != nullptr);
  menu.SetEnable(kCmdImportTTChar, anySelected && d.importTrueTypeChar != nullptr);
  menu.SetEnable(kCmdExportGraphic, anySelected && d.exportGraphic != nullptr);
}

}  // namespace kip
