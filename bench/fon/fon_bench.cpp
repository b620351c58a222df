// WriteFonFileTo of DejaVu Sans's strikes at 12, 16 and 24 pixels, and
// ImportFonEntries of that file (all three fonts, overwriting); FontForge
// writes and opens a FON of the same strikes in the same run as the peer
// (its own timings, printed by its script), and the ratios are printed.
// The fontTools dump that builds the document and the strikes' rasters run
// once, untimed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/bitmap_generator.h"
#include "kip/formats/fon_file.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_support.h"

namespace {

using namespace kip;
namespace fs = std::filesystem;

struct Job {
  std::string path, folder, fon;
  Obj font = nullptr, target = nullptr;
  std::vector<int16_t> sizes{12, 16, 24};
};

const Job* Dejavu() {
  static Job job = [] {
    Job j;
    FailFrame frame;
    InstallModelClasses();
    InitShippedEncodings();
    j.path = kip::testing::FindFont("DejaVuSans.ttf");
    if (j.path.empty()) return j;
    const int limit = kip::bench::SmokeLimit(100000, 40);
    std::string error;
    Obj doc = kip::testing::LoadFontDocument(j.path, 0, limit, &error, true);
    Obj other = kip::testing::LoadFontDocument(j.path, 0, limit, &error, true);
    if (!doc || !other) return j;
    j.font = TagDictGet(doc, tag::font);
    j.target = TagDictGet(other, tag::font);
    ApplyBitmapSizes("12,16,24", j.font, false);
    j.folder = (fs::temp_directory_path() / ("kip_fon_bench_" + std::to_string(::getpid()))).string();
    fs::create_directories(j.folder);
    j.fon = j.folder + "/DejaVuSans.fon";
    WriteFonFileTo(j.font, j.sizes, j.fon);
    return j;
  }();
  return job.font ? &job : nullptr;
}

// FontForge's seconds for writing a FON of the same strikes and for opening
// ours (the file FontForge writes here has damaged FNT headers, so it opens
// the same file the import reads).
bool FontForgeSeconds(const Job& j, double* write, double* open) {
  const std::string script =
      "import sys, time, fontforge\n"
      "f = fontforge.open(sys.argv[1])\n"
      "f.bitmapSizes = ((12,), (16,), (24,))\n"
      "t = time.perf_counter(); f.generate(sys.argv[2], 'fon'); w = time.perf_counter() - t\n"
      "t = time.perf_counter(); g = fontforge.open(sys.argv[3]); o = time.perf_counter() - t\n"
      "print('peer', w, o)\n";
  bool ok = false;
  const std::string out = kip::testing::RunPythonScript(script, {j.path, j.folder + "/ff.fon", j.fon}, &ok);
  const size_t at = out.rfind("peer ");
  if (!ok || at == std::string::npos) return false;
  std::istringstream(out.substr(at + 5)) >> *write >> *open;
  return true;
}

void Report(const char* what, double ours, int runs, bool writing) {
  if (kip::bench::SmokeRun() || runs == 0) return;
  double write = 0, open = 0;
  if (!FontForgeSeconds(*Dejavu(), &write, &open)) {
    std::printf("FON %s: ours %.2f ms; FontForge did not run\n", what, 1000 * ours / runs);
    return;
  }
  const double peer = writing ? write : open;
  std::printf("FON %s of 3 strikes: ours %.2f ms, FontForge %.2f ms, ratio %.2f\n", what, 1000 * ours / runs,
              1000 * peer, peer > 0 ? ours / runs / peer : 0.0);
}

void BM_WriteFon(benchmark::State& state) {
  const Job* j = Dejavu();
  if (!j) {
    state.SkipWithError("DejaVuSans.ttf or fontTools missing");
    return;
  }
  FailFrame frame;
  double ours = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    WriteFonFileTo(j->font, j->sizes, j->folder + "/ours.fon");
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  Report("write", ours, runs, true);
}
BENCHMARK(BM_WriteFon)->Unit(benchmark::kMillisecond);

void BM_ImportFon(benchmark::State& state) {
  const Job* j = Dejavu();
  if (!j) {
    state.SkipWithError("DejaVuSans.ttf or fontTools missing");
    return;
  }
  FailFrame frame;
  double ours = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ImportFonEntries(j->target, j->fon, {0, 1, 2}, kFonImportOverwrite | kFonImportStrike);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  Report("import", ours, runs, false);
}
BENCHMARK(BM_ImportFon)->Unit(benchmark::kMillisecond);

}  // namespace
