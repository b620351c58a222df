// File > Open alone, as the user does it (FontRW::FontOpen into a new
// document), for the fonts of the generation benchmark: DejaVu Sans
// (TrueType), Nimbus Sans (.otf and Type 1) and the 32,767-glyph cut of
// Noto Sans CJK.  Each job splits the open's CPU time between the reader
// thread (engine reading into the transfer log, "reader_cpu_ms": the
// process's CPU less the calling thread's) and the calling thread (the
// replay that builds the editor font, "replay_cpu_ms"); "helper_cpu_ms" is
// the psautohint helpers' CPU at a TrueType open.  FontForge opens the same
// file in the same run ("FontForge_open_cpu_ms", best of three), and
// "ratio_open_cpu" is ours (reader and replay) / FontForge's.  Without
// generation around it, one job at a time profiles cleanly
// (`--benchmark_filter=BM_Open/job:1`).  Smoke runs (KIP_BENCH_SMOKE) open
// a tiny fixture and leave FontForge out.  KIP_BENCH_KEEP=folder saves the
// document of each job's first open there ("open0.kip" ...) under a fixed
// model clock, so that two builds' documents compare byte for byte.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/cjk_cut.h"
#include "common/formats_stage.h"
#include "common/smoke.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/model/model_services.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace {

using namespace kip;

enum Job { kDejaVu, kNimbusOT, kNimbusType1, kCjk };

std::string Source(Job job) {
  if (bench::SmokeRun()) return KIP_GENERATE_FIXTURE;
  switch (job) {
    case kDejaVu: return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    case kNimbusOT: return "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    case kNimbusType1: return "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    default: return bench::kCjkCut;
  }
}

double ClockSeconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The model clock of kept documents: their clock-drawn identities
// (bitmapID, UniqueID) are then the same from run to run.
uint32_t FixedClock() { return 0x5A5A5A5A; }

double ChildrenCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// FontForge's best CPU seconds of three opens of `source` in one process.
double FontForgeOpenCpu(const std::string& source) {
  if (bench::SmokeRun()) return 0;
  const char* kPeer = R"PY(
import sys, time
import fontforge
best = None
for _ in range(3):
    c0 = time.process_time()
    f = fontforge.open(sys.argv[1])
    c = time.process_time() - c0
    f.close()
    best = c if best is None else min(best, c)
print(best)
)PY";
  FILE* file = std::fopen("/tmp/kip_open_peer.py", "w");
  if (!file) return 0;
  std::fputs(kPeer, file);
  std::fclose(file);
  double seconds = 0;
  const std::string command = "/usr/bin/python3 /tmp/kip_open_peer.py '" + source + "' 2>/dev/null";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    ::pclose(p);
  }
  return seconds;
}

void BM_Open(benchmark::State& state) {
  bench::SetUpFormatsStage();
  FailFrame frame;
  const Job job = static_cast<Job>(state.range(0));
  if (job == kCjk && !bench::SmokeRun() && !bench::MakeCjkCut()) {
    state.SkipWithError("the CJK cut could not be made (fontTools, fonts-noto-cjk)");
    return;
  }
  const std::string source = Source(job);
  const char* keep = std::getenv("KIP_BENCH_KEEP");
  if (keep) SetModelClock(&FixedClock);
  double wall = 0, all = 0, replay = 0, helper = 0;
  for (auto _ : state) {
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
    Obj font = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID), m0 = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double h0 = ChildrenCpuSeconds();
    const CaughtFailure f = CatchFailure([&] { font = FontRW::FontOpen(doc, file); });
    wall += bench::SecondsSince(t0);
    all += ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
    replay += ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - m0;
    helper += ChildrenCpuSeconds() - h0;
    ObjectRelease(file);
    if (f.failed || !font) {
      ObjectRelease(doc);
      state.SkipWithError(("the font did not open: " + std::to_string(f.code)).c_str());
      return;
    }
    // An open into a document of its own answers one reference to it (the
    // editor's File > Open lets go of it once the window holds the
    // document): that reference is the one released below.
    if (Obj opened = TagDictGet(font, tag::document); opened != doc) {
      ObjectRelease(doc);
      doc = opened;
    }
    if (keep && state.iterations() == 0)
      bench::KeepDocument(font, std::string(keep) + "/open" + std::to_string(job) + ".kip");
    ObjectRelease(doc);
  }
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  const double peer = FontForgeOpenCpu(source);
  state.counters["open_ms"] = wall / n * 1e3;
  state.counters["open_cpu_ms"] = all / n * 1e3;
  state.counters["reader_cpu_ms"] = (all - replay) / n * 1e3;
  state.counters["replay_cpu_ms"] = replay / n * 1e3;
  state.counters["helper_cpu_ms"] = helper / n * 1e3;
  state.counters["FontForge_open_cpu_ms"] = peer * 1e3;
  state.counters["ratio_open_cpu"] = peer > 0 ? all / n / peer : 0;
}

BENCHMARK(BM_Open)
    ->ArgName("job")
    ->Arg(kDejaVu)
    ->Arg(kNimbusOT)
    ->Arg(kNimbusType1)
    ->Arg(kCjk)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::SmokeIterations(5));

}  // namespace
