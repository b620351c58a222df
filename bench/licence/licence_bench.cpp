// What the licence warning and the abstract's import add to File > Open of
// the CFF font of member 0 of NotoSansCJK-Regular.ttc (about 19 MB once an
// 'EPAR' table is in it): the open itself through FontOpen (the engine
// read, without warning or import), then the warning's choice and texts
// (PrepareLicenceWarning of the file) and the import (LoadEPARIntoFont)
// together, reported as "share_of_open" (goal: under 0.05), beside
// fontTools reading the file with its checksums and taking the 'EPAR' table
// (bench/epar/fonttools_peer.py read; "ratio": fontTools' time over ours).
//
// The member is extracted once by bench/epar/extract_cjk_member.py.  A smoke
// run works on NimbusSans-Regular.otf, one iteration, without the peer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/formats_stage.h"
#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/epar/manager.h"
#include "kip/formats/epar_font_data.h"
#include "kip/formats/epar_warnings.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace {

namespace fs = std::filesystem;
using namespace kip;

struct Setup {
  fs::path font;  // the OTF with its abstract
  bool ok = false;
};

const Setup& GetSetup() {
  static const Setup setup = [] {
    Setup s;
    const char* root = std::getenv("KIP_FONT_ROOT");
    const fs::path fonts = root != nullptr && *root != '\0' ? root : "/usr/share/fonts";
    const bool smoke = bench::SmokeRun();
    const fs::path dir = fs::temp_directory_path() / (smoke ? "kip_licence_bench_smoke" : "kip_licence_bench");
    fs::create_directories(dir);
    const fs::path source = smoke ? fonts / "opentype" / "urw-base35" / "NimbusSans-Regular.otf"
                                  : dir / "NotoSansCJK-Regular-0.otf";
    if (!smoke && !fs::exists(source)) {
      const fs::path ttc = fonts / "opentype" / "noto" / "NotoSansCJK-Regular.ttc";
      const std::string command = "/usr/bin/python3 '" KIP_EPAR_BENCH_DIR "/extract_cjk_member.py' '" + ttc.string() +
                                  "' '" + source.string() + "'";
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot extract member 0 of %s (fonts-noto-cjk, python3-fonttools)\n", ttc.c_str());
        return s;
      }
    }
    if (!fs::exists(source)) return s;
    s.font = dir / "Licensed.otf";
    fs::copy_file(source, s.font, fs::copy_options::overwrite_existing);
    auto d = epar::Document::Create();
    auto units = epar::Section::Create(epar::kPermissions, epar::kind::LICENSING_UNITS);
    units->SetValue(epar::value::UNIT_USERS);
    units->SetNumber(5);
    d->AddSection(units);
    auto modification = epar::Section::Create(epar::kPermissions, epar::kind::MODIFICATION);
    modification->SetValue(epar::value::NONE);
    d->AddSection(modification);
    auto url = epar::Section::Create(epar::kInformations, epar::kind::FULL_EULA_URL);
    url->SetString(epar::UString::FromUtf8("https://example.org/eula"), epar::kEnglish);
    d->AddSection(url);
    s.ok = epar::EPARManager::Instance().WriteToFile(s.font.c_str(), d, nullptr) == epar::kSuccess;
    return s;
  }();
  return setup;
}

double g_openSeconds = 0;
double g_addedSeconds = 0;

void BM_OpenFont(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok) return state.SkipWithError("no font");
  bench::SetUpFormatsStage();
  SetLoadEPARIntoFont(nullptr);  // the open alone
  double total = 0;
  bool refused = false;
  for (auto _ : state) {
    FailFrame frame;
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, s.font.c_str(), nullptr));
    Obj font = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    const CaughtFailure f = CatchFailure([&] { font = FontRW::FontOpen(doc, file); });
    total += bench::SecondsSince(t0);
    ObjectRelease(file);
    // The editor refuses fonts of more than 32,767 glyphs (the CJK member
    // has 65,535) once the engine has read the file: that read is the wait
    // the warning covers, so a refusal is timed as the open.
    refused = f.failed && f.code == kFailStop;
    if ((f.failed && !refused) || (!f.failed && !font)) {
      ObjectRelease(doc);
      return state.SkipWithError(("the font did not open: " + std::to_string(f.code)).c_str());
    }
    if (font) {
      Obj opened = TagDictGet(font, tag::document);
      if (opened != doc) ObjectRelease(doc), doc = ObjectRetain(opened);
    }
    ObjectRelease(doc);
  }
  g_openSeconds = total / static_cast<double>(state.iterations());
  state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_OpenFont)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(3));

void BM_WarningAndImport(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok) return state.SkipWithError("no font");
  bench::SetUpFormatsStage();
  FailFrame frame;
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  double total = 0;
  int64_t stamp = 1700000000;
  for (auto _ : state) {
    // A new modification time: every run reads the file as a new opening does.
    state.PauseTiming();
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ++stamp;
    ::utimensat(AT_FDCWD, s.font.c_str(), times, 0);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    LicenceWarning warning;
    if (!PrepareLicenceWarning(nullptr, s.font.string(), true, false, &warning)) {
      ObjectRelease(font);
      return state.SkipWithError("no warning");
    }
    if (LoadEPARIntoFont(font, s.font.string()) != 0) {
      ObjectRelease(font);
      return state.SkipWithError("no import");
    }
    total += bench::SecondsSince(t0);
    benchmark::DoNotOptimize(warning.text.data());
  }
  ObjectRelease(font);
  g_addedSeconds = total / static_cast<double>(state.iterations());
  if (g_openSeconds > 0) state.counters["share_of_open"] = g_addedSeconds / g_openSeconds;
}
BENCHMARK(BM_WarningAndImport)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(20));

void BM_FontToolsReadEPAR(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok) return state.SkipWithError("no font");
  if (bench::SmokeRun()) return state.SkipWithError("peer left out of smoke runs");
  const std::string command =
      "/usr/bin/python3 '" KIP_EPAR_BENCH_DIR "/fonttools_peer.py' read '" + s.font.string() + "' 5";
  for (auto _ : state) {
    const double seconds = bench::PeerLastNumber(command);
    if (seconds <= 0) return state.SkipWithError("fontTools failed");
    state.SetIterationTime(seconds);
    if (g_addedSeconds > 0) state.counters["ratio"] = seconds / g_addedSeconds;
  }
}
BENCHMARK(BM_FontToolsReadEPAR)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
