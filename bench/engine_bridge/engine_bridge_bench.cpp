// The engine bridge on DejaVuSans: BM_OpenThroughEngine times the
// dispatcher's read into the call log ("read_ms"), the editor's build from
// the log ("build_ms") and OpenFontThroughEngine whole ("ours_ms", the
// reader thread and the UI side together); BM_BuildKip2BVTransfer times the
// editor font converted into an engine font.  FontForge opens the same font
// in the same run ("FontForge_ms", "ratio_FontForge" = ours / theirs).
// Smoke runs (KIP_BENCH_SMOKE) open the small edge-case fixture and leave
// FontForge out.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "common/formats_stage.h"
#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/engine/files/files.h"
#include "kip/engine/font/transfer.h"
#include "kip/formats/engine_convert.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/native_document.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"

namespace {

using namespace kip;

std::string FontPath() {
  return bench::SmokeRun() ? KIP_BRIDGE_FIXTURE : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

const char* kPeer = R"PY(
import sys, time
import fontforge
path = sys.argv[1]
start = time.perf_counter()
cpu = time.process_time()
for _ in range(3):
    f = fontforge.open(path)
    f.close()
print((time.perf_counter() - start) / 3, (time.process_time() - cpu) / 3)
)PY";

// FontForge's seconds per open: the clock's, and its processor time in
// *cpu (steadier on a busy machine) when cpu is given.
double FontForgeSeconds(const std::string& path, double* cpu = nullptr) {
  if (cpu != nullptr) *cpu = 0;
  if (bench::SmokeRun()) return 0;
  FILE* script = std::fopen("/tmp/kip_bridge_peer.py", "w");
  if (script == nullptr) return 0;
  std::fputs(kPeer, script);
  std::fclose(script);
  double seconds = 0;
  if (FILE* p = ::popen(("/usr/bin/python3 /tmp/kip_bridge_peer.py '" + path + "' 2>/dev/null").c_str(), "r")) {
    double processor = 0;
    if (std::fscanf(p, "%lf %lf", &seconds, &processor) != 2) seconds = processor = 0;
    if (cpu != nullptr) *cpu = processor;
    ::pclose(p);
  }
  return seconds;
}

// The dispatcher as the application installs it.
std::atomic<OpenProgressProc> gProgress{nullptr};
void EngineProgress(int done, int total) {
  if (OpenProgressProc p = gProgress.load()) p(done, total);
}
int32_t Dispatch(int32_t flags, const char* path, int32_t length, OpenProgressProc progress,
                 eng::bv2kip_transfer* receiver) {
  gProgress = progress;
  return eng::LoadFontFile(flags, path, length, &EngineProgress, receiver);
}

void Setup() {
  static const bool ready = [] {
    FailFrame frame;
    InstallModelClasses();
    InitShippedEncodings();
    InitDocumentFiler();
    SetLoadFontFile(&Dispatch);
    bench::InstallQuietProgressRunner();
    return true;
  }();
  (void)ready;
}

void BM_OpenThroughEngine(benchmark::State& state) {
  Setup();
  FailFrame frame;
  const std::string path = FontPath();
  double read = 0, build = 0, total = 0;
  for (auto _ : state) {
    // The two halves on one thread.
    {
      OpenAnswerer answerer(true);
      eng::TRANSFER_LOG log(&answerer);
      auto t0 = std::chrono::steady_clock::now();
      eng::LoadFontFile(kOpenThroughEngineFlags, path.c_str(), 0, nullptr, &log);
      log.Finish();
      read += bench::SecondsSince(t0);
      BV2KipTransfer receiver;
      size_t cursor = 0;
      t0 = std::chrono::steady_clock::now();
      log.ReplayAvailable(&receiver, &cursor);
      Obj font = receiver.GetResult();
      build += bench::SecondsSince(t0);
      ReleaseOpenResult(font);
    }
    // The whole open: reader thread and UI side together.
    int32_t status = 1;
    const auto t0 = std::chrono::steady_clock::now();
    Obj font = OpenFontThroughEngine(path, &status);
    total += bench::SecondsSince(t0);
    if (status != 0 || !font) {
      state.SkipWithError("the font did not open");
      return;
    }
    ReleaseOpenResult(font);
  }
  const double n = static_cast<double>(state.iterations());
  const double fontForge = FontForgeSeconds(path);
  state.counters["read_ms"] = read / n * 1e3;
  state.counters["build_ms"] = build / n * 1e3;
  state.counters["ours_ms"] = total / n * 1e3;
  state.counters["FontForge_ms"] = fontForge * 1e3;
  state.counters["ratio_FontForge"] = fontForge > 0 ? total / n / fontForge : 0;
}
BENCHMARK(BM_OpenThroughEngine)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(3));

void BM_BuildKip2BVTransfer(benchmark::State& state) {
  Setup();
  FailFrame frame;
  const std::string path = FontPath();
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(path, &status);
  if (status != 0 || !font) {
    state.SkipWithError("the font did not open");
    return;
  }
  TransferOptions options;
  InitTransferOptions(&options);
  options.trueTypeOrder = 1;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<Kip2BVTransfer> transfer = BuildKip2BVTransfer(font, options);
    seconds += bench::SecondsSince(t0);
    benchmark::DoNotOptimize(transfer->get_font());
  }
  ReleaseOpenResult(font);
  const double ours = seconds / static_cast<double>(state.iterations());
  const double fontForge = FontForgeSeconds(path);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["FontForge_ms"] = fontForge * 1e3;
  state.counters["ratio_FontForge"] = fontForge > 0 ? ours / fontForge : 0;
}
// The two halves of the open in this thread's processor time (steadier
// than the clock on a busy machine): the dispatcher into the call log
// ("read_cpu_ms") and the log replayed into the editor's receiver
// ("build_cpu_ms"), beside FontForge's processor time for its open
// ("ratio_cpu_FontForge" = our two halves / FontForge's).
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_ReadPhasesCpu(benchmark::State& state) {
  Setup();
  FailFrame frame;
  const std::string path = FontPath();
  double read = 0, build = 0;
  for (auto _ : state) {
    OpenAnswerer answerer(true);
    eng::TRANSFER_LOG log(&answerer);
    double t0 = ThreadSeconds();
    eng::LoadFontFile(kOpenThroughEngineFlags, path.c_str(), 0, nullptr, &log);
    log.Finish();
    read += ThreadSeconds() - t0;
    BV2KipTransfer receiver;
    size_t cursor = 0;
    t0 = ThreadSeconds();
    log.ReplayAvailable(&receiver, &cursor);
    Obj font = receiver.GetResult();
    build += ThreadSeconds() - t0;
    ReleaseOpenResult(font);
  }
  const double n = static_cast<double>(state.iterations());
  double fontForgeCpu = 0;
  FontForgeSeconds(path, &fontForgeCpu);
  state.counters["read_cpu_ms"] = read / n * 1e3;
  state.counters["build_cpu_ms"] = build / n * 1e3;
  state.counters["FontForge_cpu_ms"] = fontForgeCpu * 1e3;
  state.counters["ratio_cpu_FontForge"] = fontForgeCpu > 0 ? (read + build) / n / fontForgeCpu : 0;
}
BENCHMARK(BM_ReadPhasesCpu)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(5));

BENCHMARK(BM_BuildKip2BVTransfer)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(3));

}  // namespace
