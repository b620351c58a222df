// TrueType::GenerateFont and OpenType::GenerateFont: the editor font through
// the transfer into the engine's writers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "kip/encodings/font_names.h"
#include "kip/model/encoding.h"
#include "kip/encodings/encodings.h"
#include "kip/engine/dispose.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/generation/drivers.h"
#include "kip/formats/engine_convert.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/direct_truetype.h"
#include "kip/formats/font_files.h"
#include "kip/formats/metrics_files.h"
#include "kip/formats/otf_bridges.h"
#include "kip/formats/truetype.h"
#include "kip/otf/streams.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "exclusive_temporary.h"

namespace kip {

namespace {

constexpr int32_t kCancelValue = 0x10000;

// After a generation: the engine's copy of the font is freed beside what
// follows (the report, the signing, the user's next step); the rest of the
// transfer, which removes the feature work file, goes here.
void ReleaseTransfer(std::unique_ptr<Kip2BVTransfer>& transfer) {
  if (transfer == nullptr) return;
  std::unique_ptr<eng::FONT> copy = transfer->TakeFont();
  if (copy != nullptr && copy->changeCallback == nullptr) eng::DisposeLater(std::move(copy));
  transfer.reset();
}

OpenTypeCFFBridges& Bridges() {
  static OpenTypeCFFBridges bridges;
  return bridges;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The least form of MakeGeneratedFileName: the font's file name beside the
// document's file (or the file it was opened from); failure 5 when there
// is no such folder or it cannot be written.
std::string DefaultGeneratedFileName(Obj font, int32_t fileType) {
  Obj doc = TagDictGet(font, tag::document);
  Obj file = doc ? TagDictGet(doc, tag::file) : nullptr;
  if (!file && doc) file = TagDictGet(doc, tag::importedfile);
  if (!file) RaiseFailure(kFailAccessDenied, 0);
  const std::string folder = FolderOf(Send<sel::MFileGetPathname_t>(file));
  if (!Paths().PathAccessCheck(folder, kPathWrite)) RaiseFailure(kFailAccessDenied, 0);
  const std::string name =
      MakeFontFileName(FontGetBaseFileName(font), Preferences().PrefGetValue(kPrefFileNaming), fileType);
  if (name.empty()) RaiseFailure(kFailAccessDenied, 0);
  return folder + name;
}

std::string GeneratedPath(Obj font, const GenerationRequest& request, int32_t fileType) {
  if (!request.targetPath.empty()) return request.targetPath;
  if (GetFontFileHooks().makeGeneratedFileName) return GetFontFileHooks().makeGeneratedFileName(font, fileType, 0);
  return DefaultGeneratedFileName(font, fileType);
}

// Glyph names of the request, else of the font: 1 takes standard names
// from the Unicode values.
int32_t NamesByUnicode(Obj font, const GenerationRequest& request) {
  const int32_t mode = request.glyphNamesMode != 0 ? request.glyphNamesMode
                                                   : TagDictGetLong(font, tag::GlyphNamesGenerationMode);
  return mode == 1 ? 1 : 0;
}

// An external feature file of the request replaces the font's own
// feature text; one that is not there is a failure before anything is
// written.
void UseRequestFeatureFile(const GenerationRequest& request, Kip2BVTransfer* transfer, EngineSaveRequest* save) {
  if (request.featureFile.empty()) return;
  if (!Paths().PathAccessCheck(request.featureFile, kPathRead)) RaiseFailure(kFailAccessDenied, 0);
  transfer->set_feature_file(request.featureFile.c_str());
  save->hasFeatureFile = 1;
  save->noFeatureFile = 0;
}

// Signing is asked for but nobody can sign: nothing is written.  The key's
// password is asked and tested before anything is written, so that a
// cancel or a wrong key stops the generation instead of leaving an
// unsigned font.
void RequireSignerWhenAsked(Obj font) {
  if (Preferences().PrefGetValue(kPrefSignGeneratedFonts) == 0) return;
  if (!GetFontFileHooks().signFontFile) RaiseFailure(static_cast<int16_t>(eng::kErrNotAvailable), 0);
  if (!GetFontFileHooks().prepareSigning) return;
  const int32_t code = GetFontFileHooks().prepareSigning(font);
  if (code < 0) RaiseFailure(kFailStop, 0);
  if (code != 0) RaiseFailure(static_cast<int16_t>(code), 0);
}

// The licence data and the signature go into the file this run wrote.
void FinishGeneratedFile(Obj font, const std::string& path) {
  if (GetFontFileHooks().saveEPARFromFont) {
    // A refused abstract (a password that does not match, an abstract the
    // rules reject, a file that cannot be rewritten) leaves the generated
    // font as it is, without abstract; the user is told.
    const CaughtFailure epar = CatchFailure([&] { GetFontFileHooks().saveEPARFromFont(font, path); });
    if (epar.failed) {
      if (epar.code == kFailNoMemory) RaiseFailure(epar.code, epar.value);
      const std::string explanation = "The font was generated without its licence abstract (code " +
                                      std::to_string(epar.value) + "): " + path;
      Alerts().AlertShow(kAlertCaution, {}, "The licence abstract could not be written.", &explanation, {});
    }
  }
  if (Preferences().PrefGetValue(kPrefSignGeneratedFonts) != 0) {
    const int32_t signature = GetFontFileHooks().signFontFile(font, path);
    if (signature != 0) RaiseFailure(static_cast<int16_t>(signature), 0);
  }
}

// The engine font of the editor font; a conversion that answers nothing is
// a failure of its own, never a silent end.
std::unique_ptr<Kip2BVTransfer> BuildTransfer(Obj font, const TransferOptions& options) {
  std::unique_ptr<Kip2BVTransfer> transfer = BuildKip2BVTransfer(font, options);
  if (!transfer || !transfer->get_font()) RaiseFailure(kFailNotPrepared, 0);
  return transfer;
}

// The progress of an engine save: the progress window runs; its Stop
// stops the engine.
bool GenerationProgressStep(int32_t kind, intptr_t value) {
  if (kind == 12) {
    if (value == -10) {
      const std::string explanation = "Generated font will not contain features because the features file was corrupted.";
      Alerts().AlertShow(kAlertCaution, {}, "No features included in generated font.", &explanation, {});
    }
    return false;
  }
  const CaughtFailure stop = CatchFailure([] { Progress().ProgressCheckCancel(); });
  return stop.failed;
}

// What stood at the target before the run: the file this run writes is
// told apart from an earlier one by its identity.
struct TargetState {
  bool existed = false;
  dev_t dev = 0;
  ino_t ino = 0;
};
TargetState StateOf(const std::string& path) {
  struct stat st {};
  TargetState s;
  if (::lstat(path.c_str(), &st) == 0) {
    s.existed = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
  }
  return s;
}
bool WrittenByThisRun(const TargetState& before, const std::string& path) {
  const TargetState now = StateOf(path);
  if (!now.existed) return false;
  return !before.existed || now.dev != before.dev || now.ino != before.ino;
}

EngineSaveRoutine gSaveForTesting = nullptr;

// The report beside a target (one per output, see ReportPathFor).
std::string ReportPathOf(const std::string& target) { return eng::ReportPathFor(target); }

// What stood at the report's place before the run: a report this run
// wrote is new or changed.
struct ReportState {
  bool existed = false;
  ino_t ino = 0;
  struct timespec mtime {};
  off_t size = 0;
};
ReportState ReportStateOf(const std::string& path) {
  struct stat st {};
  ReportState s;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    s.existed = true;
    s.ino = st.st_ino;
    s.mtime = st.st_mtim;
    s.size = st.st_size;
  }
  return s;
}

// The alert flags of the icons (0x10 information, 0x20 warning, 0x30 error).
constexpr AlertFlags kIconInformation = static_cast<AlertFlags>(0x10);
constexpr AlertFlags kIconWarning = static_cast<AlertFlags>(0x20);
constexpr AlertFlags kIconError = static_cast<AlertFlags>(0x30);

struct HeldAlert {
  AlertFlags flags;
  std::string message, explanation;
};
struct HeldAlerts {
  bool holding = false;
  std::vector<HeldAlert> alerts;
};
HeldAlerts& Held() {
  static HeldAlerts held;
  return held;
}

// Shows an alert of the generation, or keeps it for later while alerts are
// held.  The texts are shown as they are (no arguments).
void ShowGenerationAlert(AlertFlags flags, const std::string& message, const std::string& explanation) {
  if (Held().holding) {
    Held().alerts.push_back({flags, message, explanation});
    return;
  }
  Alerts().AlertShow(flags, {}, "%@", explanation.empty() ? nullptr : &explanation, {message});
}

// At the end of a run whose report holds errors or warnings: says so,
// with the summary.
void TellReport(const std::string& target, const ReportState& before) {
  const std::string path = ReportPathOf(target);
  const ReportState now = ReportStateOf(path);
  if (!now.existed) return;
  if (before.existed && now.ino == before.ino && now.size == before.size && now.mtime.tv_sec == before.mtime.tv_sec &&
      now.mtime.tv_nsec == before.mtime.tv_nsec)
    return;  // an older report, left in place
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n = 0;
    while (text.size() < (size_t{1} << 20) && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  const GenerationReportSummary summary = SummarizeGenerationReport(text);
  if (summary.warnings == 0 && summary.errors == 0) return;
  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // The font is made: warnings alone are information; errors the report
  // names call for a closer look.
  ShowGenerationAlert(summary.errors > 0 ? kIconWarning : kIconInformation, GenerationReportMessage(summary, name),
                      GenerationReportExplanation(summary, path));
}

}  // namespace

GenerationAlertsHeld::GenerationAlertsHeld() : outer_(!Held().holding) {
  if (outer_) {
    Held().holding = true;
    Held().alerts.clear();
  }
}

GenerationAlertsHeld::~GenerationAlertsHeld() {
  if (!outer_) return;
  Held().holding = false;
  Held().alerts.clear();
}

void GenerationAlertsHeld::Show() {
  if (!outer_) return;
  std::vector<HeldAlert> alerts;
  alerts.swap(Held().alerts);
  Held().holding = false;
  for (const HeldAlert& a : alerts) ShowGenerationAlert(a.flags, a.message, a.explanation);
  Held().holding = true;
}

std::string GenerationReportMessage(const GenerationReportSummary& summary, const std::string& fileName) {
  const auto counted = [](int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string counts;
  if (summary.errors > 0) counts = counted(summary.errors, "error", "errors");
  if (summary.warnings > 0) counts += (counts.empty() ? "" : " and ") + counted(summary.warnings, "warning", "warnings");
  if (counts.empty()) return "\"" + fileName + "\" was generated.";
  return "\"" + fileName + "\" was generated with " + counts + ".";
}

GenerationReportSummary SummarizeGenerationReport(const std::string& text) {
  GenerationReportSummary s;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("[NOTE] ", 0) == 0) continue;
    // "[WARNING] head (N times...)" counts N; the kind is the head.
    std::string kind = line;
    int64_t count = 1;
    if (const size_t open = line.rfind(" ("); open != std::string::npos && line.back() == ')') {
      const std::string tail = line.substr(open + 2);
      size_t digits = 0;
      while (digits < tail.size() && tail[digits] >= '0' && tail[digits] <= '9' && digits < 12) ++digits;
      if (digits > 0 && tail.compare(digits, 6, " times") == 0) {
        count = std::stoll(tail.substr(0, digits));
        kind = line.substr(0, open);
      }
    } else if (const size_t item = line.rfind(" <"); item != std::string::npos && line.back() == '>') {
      kind = line.substr(0, item);
    }
    const bool error = line.rfind("[ERROR] ", 0) == 0 || line.rfind("[FATAL] ", 0) == 0;
    if (const size_t close = kind.find("] "); kind[0] == '[' && close != std::string::npos) kind = kind.substr(close + 2);
    (error ? s.errors : s.warnings) += count;
    auto it = std::find_if(s.kinds.begin(), s.kinds.end(), [&](const auto& k) { return k.second == kind; });
    if (it == s.kinds.end())
      s.kinds.emplace_back(count, kind);
    else
      it->first += count;
    if (s.firstLines.size() < 3) s.firstLines.push_back(line.size() > 120 ? line.substr(0, 117) + "..." : line);
  }
  return s;
}

std::string GenerationReportExplanation(const GenerationReportSummary& summary, const std::string& reportPath) {
  std::string out;
  size_t shown = 0;
  for (const auto& [count, kind] : summary.kinds) {
    if (++shown > 5) {
      out += "and " + std::to_string(summary.kinds.size() - 5) + " other kinds\n";
      break;
    }
    out += std::to_string(count) + " x " + (kind.size() > 80 ? kind.substr(0, 77) + "..." : kind) + "\n";
  }
  out += "\nFirst lines:\n";
  for (const std::string& line : summary.firstLines) out += line + "\n";
  out += "\nThe whole report: " + reportPath;
  return out;
}

// Defined beside the kit's declarations (opentype_kit.cpp) and the file
// access's (engine_save.cpp).
int32_t EngineSaveDefault(const EngineSaveRequest& request, eng::bv2kip_transfer* transfer);

void SetEngineSaveRoutineForTesting(EngineSaveRoutine routine) { gSaveForTesting = routine; }

int32_t EngineSave(const EngineSaveRequest& request, eng::bv2kip_transfer* transfer) {
  if (gSaveForTesting) return gSaveForTesting(request, transfer);
  return EngineSaveDefault(request, transfer);
}

// The errors of the generation report beside `path`: its [ERROR] and
// [FATAL] lines, without their prefixes, at most eight.
std::string ReportedErrors(const std::string& path) {
  FILE* f = std::fopen(ReportPathOf(path).c_str(), "rb");
  if (f == nullptr) return "";
  std::string text, line, errors;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20);) text.append(buffer, n);
  std::fclose(f);
  int count = 0;
  for (size_t start = 0; start < text.size() && count < 8;) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const char* prefix : {"[ERROR] ", "[FATAL] "}) {
      if (line.rfind(prefix, 0) == 0) {
        errors += (errors.empty() ? "" : "\n") + line.substr(std::strlen(prefix));
        ++count;
      }
    }
  }
  return errors;
}

// A failed generation tells the user the causes its report names (the
// engine's status alone says little: a refused glyph, duplicate code).
void ShowReportedErrors(int32_t status, const std::string& path) {
  if (status == 0 || status == eng::kErrCancelled) return;
  const std::string errors = ReportedErrors(path);
  if (errors.empty()) return;
  ShowGenerationAlert(kIconError, "The font could not be generated: " + errors, "");
}

void RaiseGenerationStatus(int32_t status) {
  switch (status) {
    case 0: return;
    case eng::kErrCancelled: RaiseFailure(kFailStop, kCancelValue);
    case kFailNoMemory:
    case eng::kErrImageBits:
    case eng::kErrPoolExhausted:
    case eng::kErrPoolRequest:
    case eng::kErrPointStackFull:
    case eng::kErrListFull: RaiseFailure(kFailNoMemory, 0);
    // Geometry the engine cannot take (out of range, degenerate).
    case eng::kErrRange:
    case eng::kErrDegenerate: RaiseFailure(kFailOutOfRange, 0);
    // The editor's own failures the Type 1 route answers (a file that
    // could not be written, a format it does not write).
    case kFailAccessDenied: RaiseFailure(kFailAccessDenied, 0);
    case kFailUnknownFormat: RaiseFailure(kFailUnknownFormat, 0);
    default: {
      // The writers' own small statuses (the TrueType build's 1 .. 4, the
      // OpenType run's -1 .. -16) and codes outside 16 bits say only that
      // the font was not generated; the report beside it says why.
      if ((status > 0 && status < 100) || (status < 0 && status >= -16) || status < -32768 || status > 32767)
        RaiseFailure(kFailNotGenerated, 0);
      RaiseFailure(static_cast<int16_t>(status), 0);
    }
  }
}

namespace {
void GenerateTrueTypeWithBuiltInWriter(Obj font, const std::string& path, int32_t flags);
}

void TrueType::GenerateFont(Obj font, const GenerationRequest& request) {
  RequireSignerWhenAsked(font);
  const std::string path = GeneratedPath(font, request, kGeneratedTrueType);
  if (request.flags & kGenerateBuiltInWriter) {
    GenerateTrueTypeWithBuiltInWriter(font, path, request.flags);
    return;
  }
  Progress().ProgressSetLocText("Generating TrueType font...");

  TransferOptions options;
  InitTransferOptions(&options);
  options.targetPath = path;
  options.wantFeatureFile = 1;
  options.glyphNameLayout = request.glyphNameLayout && request.featureFile.empty() ? 1 : 0;
  options.namesByUnicode = NamesByUnicode(font, request);
  options.trueTypeOrder = 1;
  options.trueTypeOutput = 1;
  options.trueTypeHintText = request.hintText != 0 ? 1 : 0;
  std::unique_ptr<Kip2BVTransfer> transfer = BuildTransfer(font, options);

  EngineSaveRequest save;
  save.path = path;
  save.format = kEngineFormatTrueType;
  const size_t count = std::min(request.sizes.size(), kMaxGenerationSizes);
  save.sizes.assign(request.sizes.begin(), request.sizes.begin() + static_cast<std::ptrdiff_t>(count));
  save.hasFeatureFile = transfer->Options().wantFeatureFile;
  save.hintText = request.hintText;
  UseRequestFeatureFile(request, transfer.get(), &save);
  save.progress = &GenerationProgressStep;
  const ReportState report = ReportStateOf(ReportPathOf(path));
  const int32_t status = EngineCall(EngineWork::kGenerate, [&] { return EngineSave(save, transfer.get()); });
  ReleaseTransfer(transfer);
  ShowReportedErrors(status, path);
  RaiseGenerationStatus(status);
  FinishGeneratedFile(font, path);
  TellReport(path, report);
}

void GenerateType1ThroughEngine(Obj font, const GenerationRequest& request) {
  const int32_t kind = request.flags & 0xFF;
  if (kind != 0x82 && kind != 0x83) RaiseFailure(static_cast<int16_t>(eng::kErrNotAvailable), 0);
  const std::string path = GeneratedPath(font, request, 0);
  Progress().ProgressSetLocText("Generating PostScript font...");
  TransferOptions options;
  InitTransferOptions(&options);
  options.targetPath = path;
  options.namesByUnicode = NamesByUnicode(font, request);
  options.notdefSpaceFirst = 1;
  std::unique_ptr<Kip2BVTransfer> transfer = BuildTransfer(font, options);
  EngineSaveRequest save;
  save.path = path;
  save.format = kind == 0x83 ? kEngineFormatType1Ascii : kEngineFormatType1;
  // The engine writes the font program only; the metrics files come from
  // the editor's own writers below, from the document itself.
  save.type1Companions = 0;
  save.progress = &GenerationProgressStep;
  const int32_t status = EngineCall(EngineWork::kGenerate, [&] { return EngineSave(save, transfer.get()); });
  ReleaseTransfer(transfer);
  RaiseGenerationStatus(status);
  WriteType1Companions(font, path, request.type1Companions);
}

namespace {

// Whether the Type 1 program at the path (PFB or PFA) uses the standard
// encoding: its clear text, before eexec, says "/Encoding StandardEncoding".
bool ProgramUsesStandardEncoding(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(65536, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  if (head.size() >= 6 && static_cast<uint8_t>(head[0]) == 0x80 && head[1] == 1) {
    const uint32_t length = static_cast<uint8_t>(head[2]) | static_cast<uint8_t>(head[3]) << 8 |
                            static_cast<uint32_t>(static_cast<uint8_t>(head[4])) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(head[5])) << 24;
    head = head.substr(6, std::min<size_t>(length, head.size() - 6));
  }
  head.resize(std::min(head.size(), head.find("eexec")));
  return head.find("/Encoding StandardEncoding") != std::string::npos;
}

}  // namespace

void WriteType1Companions(Obj font, const std::string& fontPath, int32_t companions) {
  // Named after the font file, so that a program and its metrics pair up
  // even when the program's name was made unique.
  std::string stem = fontPath;
  const size_t slash = stem.rfind('/'), dot = stem.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
  if (companions & kType1CompanionPfm) {
    Progress().ProgressSetLocText("Generating PFM file...");
    MetricsExportFile(font, stem + ".pfm", 3, kMetricsWidths | kMetricsKerning);
  }
  if (companions & kType1CompanionInf) {
    Progress().ProgressSetLocText("Generating INF file...");
    WriteINFFile(font, stem + ".inf");
  }
  if (companions & kType1CompanionAfm) {
    Progress().ProgressSetLocText("Generating AFM file...");
    // The AFM's codes are those of the program: the standard encoding when
    // the engine wrote "StandardEncoding" (characters it lacks "C -1"),
    // else the font's own.
    if (ProgramUsesStandardEncoding(fontPath)) {
      struct KeepDefault {
        int32_t id = EncodingGetDefault();
        ~KeepDefault() { EncodingSetDefault(id); }
      } keep;
      (void)FontIsMonospaced(font);
      EncodingSetDefault(EncIdStandard());
      AFMWrite::FMWrite(font, stem + ".afm", kMetricsWidths | kMetricsKerning);
    } else {
      MetricsExportFile(font, stem + ".afm", 2, kMetricsWidths | kMetricsKerning);
    }
  }
}

void TrueType::FontWrite(Obj font, Obj stream) {
  const CaughtFailure caught = CatchFailure([&] { WriteTrueTypeFont(font, stream, kGenerateTrueTypeName); });
  CatchFailure([&] { Send<sel::MStreamClose_t>(stream); });
  if (caught.failed) RaiseFailure(caught.code, caught.value);
}

// The bytes into a temporary created exclusively beside the target,
// flushed to the disk; the temporary's path.  Failure 5 when none can be
// made or written (nothing is left behind).
std::string WriteExclusiveTemporary(const std::string& target, const uint8_t* bytes, size_t size) {
  for (int n = 0; n < 4096; ++n) {
    const std::string temp = target + ".kiptmp" + std::to_string(n);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      RaiseFailure(kFailAccessDenied, 0);
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < size) {
      const ssize_t w = ::write(fd, bytes + done, size - done);
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += static_cast<size_t>(w);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
      ::unlink(temp.c_str());
      RaiseFailure(kFailAccessDenied, 0);
    }
    return temp;
  }
  RaiseFailure(kFailAccessDenied, 0);
  return {};
}

namespace {

// Format Options' built-in writer: the font through the editor's own
// OpenType-CFF writer into a temporary beside the target, the licence data
// and signature added there, then renamed over the target.  The kit is
// never started; an earlier file of that name stays until the rename.
void GenerateWithBuiltInWriter(Obj font, const std::string& path) {
  Progress().ProgressSetLocText("Generating OpenType font...");
  otf::IORamStream out;
  if (WriteOpenTypeFontTo(out, font) != 0) {
    std::string explanation;
    for (const std::string& line : LastOpenTypeBridgeReport().lines) explanation += (explanation.empty() ? "" : "\n") + line;
    Alerts().AlertShow(kAlertNote, {}, "The font could not be generated.", &explanation, {});
    RaiseFailure(kFailStop, kCancelValue);
  }
  const std::string temp = WriteExclusiveTemporary(path, out.Data(), static_cast<size_t>(out.Size()));
  const CaughtFailure caught = CatchFailure([&] {
    FinishGeneratedFile(font, temp);
    if (::rename(temp.c_str(), path.c_str()) != 0) RaiseFailure(kFailAccessDenied, 0);
  });
  if (caught.failed) {
    ::unlink(temp.c_str());
    RaiseFailure(caught.code, caught.value);
  }
}

// The same road for TrueType: the editor's own sfnt writer.
void GenerateTrueTypeWithBuiltInWriter(Obj font, const std::string& path, int32_t flags) {
  Progress().ProgressSetLocText("Generating TrueType font...");
  std::vector<uint8_t> bytes;
  const CaughtFailure built = CatchFailure([&] { bytes = WriteTrueTypeFontBytes(font, flags & 0xFFFF); });
  if (built.failed) {
    if (built.code != kFailDirectWrite) RaiseFailure(built.code, built.value);
    std::string explanation;
    for (const std::string& line : LastDirectWriteReport().lines) explanation += (explanation.empty() ? "" : "\n") + line;
    Alerts().AlertShow(kAlertNote, {}, "The font could not be generated.", &explanation, {});
    RaiseFailure(kFailStop, kCancelValue);
  }
  const std::string temp = WriteExclusiveTemporary(path, bytes.data(), bytes.size());
  const CaughtFailure caught = CatchFailure([&] {
    FinishGeneratedFile(font, temp);
    if (::rename(temp.c_str(), path.c_str()) != 0) RaiseFailure(kFailAccessDenied, 0);
  });
  if (caught.failed) {
    ::unlink(temp.c_str());
    RaiseFailure(caught.code, caught.value);
  }
}

}  // namespace

void OpenType::GenerateFont(Obj font, const GenerationRequest& request) {
  RequireSignerWhenAsked(font);
  if (request.flags & kGenerateBuiltInWriter) {
    GenerateWithBuiltInWriter(font, GeneratedPath(font, request, kGeneratedOpenType));
    return;
  }
  if (request.flags & kGenerateRebuildHints) FontUpdateAllHints(font, 0);
  const std::string path = GeneratedPath(font, request, kGeneratedOpenType);
  const TargetState before = StateOf(path);
  bool complete = false;
  const CaughtFailure caught = CatchFailure([&] {
    Progress().ProgressSetLocText("Generating OpenType font...");
    TransferOptions options;
    InitTransferOptions(&options);
    options.targetPath = path;
    options.wantFeatureFile = 1;
    options.glyphNameLayout = request.glyphNameLayout && request.featureFile.empty() ? 1 : 0;
    options.notdefSpaceFirst = 1;
    options.namesByUnicode = NamesByUnicode(font, request);
    options.outputFormat = 7;
    std::unique_ptr<Kip2BVTransfer> transfer = BuildTransfer(font, options);
    EngineSaveRequest save;
    save.path = path;
    save.format = kEngineFormatOpenType;
    save.runPrePass = 1;
    save.hasFeatureFile = transfer->Options().wantFeatureFile;
    save.noFeatureFile = save.hasFeatureFile == 0 ? 1 : 0;
    UseRequestFeatureFile(request, transfer.get(), &save);
    save.progress = &GenerationProgressStep;
    const ReportState report = ReportStateOf(ReportPathOf(path));
    const int32_t status = EngineCall(EngineWork::kGenerate, [&] { return EngineSave(save, transfer.get()); });
    ReleaseTransfer(transfer);
    ShowReportedErrors(status, path);
    RaiseGenerationStatus(status);
    complete = true;
    FinishGeneratedFile(font, path);
    TellReport(path, report);
  });
  if (caught.failed) {
    // Only an incomplete file this run wrote is taken away; an earlier
    // file of that name stays as it was, and so does a complete font whose
    // signing failed (the signer leaves it unsigned, and says so).
    if (!complete && WrittenByThisRun(before, path)) ::unlink(path.c_str());
    RaiseFailure(caught.code, caught.value);
  }
}

void SetOpenTypeCFFBridges(const OpenTypeCFFBridges& bridges) { Bridges() = bridges; }

Obj OpenType::FontRead(Obj stream) {
  if (!Bridges().read) RaiseFailure(static_cast<int16_t>(eng::kErrNotAvailable), 0);
  Obj font = Bridges().read(stream);
  if (font && ObjectIsKindOf(stream, kClass_MFileStream))
    if (LoadEPARRoutine load = GetLoadEPARIntoFont())
      if (Obj file = Send<sel::_MStreamGetFile_t>(stream)) load(font, Send<sel::MFileGetPathname_t>(file));
  return font;
}

void OpenType::FontWrite(Obj font, Obj stream) {
  if (!Bridges().write) RaiseFailure(static_cast<int16_t>(eng::kErrNotAvailable), 0);
  const int32_t status = Bridges().write(stream, font);
  if (status != 0) RaiseFailure(static_cast<int16_t>(status), 0);
}

}  // namespace kip
