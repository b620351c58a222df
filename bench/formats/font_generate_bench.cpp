// Opening and generating fonts as the user does: FontRW::FontOpen of a
// font file ("read_ms"), the editor font turned into the engine's
// (BuildKip2BVTransfer, "build_ms"), then TrueType::GenerateFont or
// OpenType::GenerateFont whole ("generate_ms", which includes its own
// build).  FontForge opens and generates the same file in the same run
// ("FontForge_open_ms", "FontForge_generate_ms"; "ratio_open" and
// "ratio_generate" are ours / theirs, below 1 when we are ahead).  On a
// loaded machine wall time says little, so each time also has a CPU
// column ("..._cpu_ms", the process's CPU time with its threads) and CPU
// ratios.  OpenType-CFF generation runs the kit's programs, and a TrueType
// generation with layout features runs makeotfexe for its GSUB and GPOS
// (beside its glyph loop): "kit_cpu_ms" is their own CPU time (ours is the
// rest: "generate_cpu_ms" excludes it).
// Opening a TrueType font hints its glyphs through psautohint in helper
// processes (one per core, glyphs spread over them): "helper_cpu_ms" is
// their CPU time together during the open ("read_cpu_ms" excludes it,
// "ratio_open_all_cpu" includes it).
// "show_ms" is the time until the font window can show every glyph (the
// opened font holds every glyph's outline: FontOpen has returned) beside
// FontForge's open ("ratio_show"); "hint_pass_ms" is the time until a
// TrueType open's psautohint pass has ended and its hints are in the font
// (0 for the other jobs).  As in the program, the pass runs apart from the
// open (hint_pass.h): the bench then waits for it as a save or a
// generation would; "read_ms", "read_cpu_ms" and "helper_cpu_ms" run to
// the pass's end.
// "glyphs" and "FontForge_glyphs" are the glyph counts of the two fonts
// written, so that a ratio always compares complete fonts.
//
// Jobs: DejaVu Sans to TrueType and to OpenType-CFF, Nimbus Sans (.otf) to
// OpenType-CFF and to TrueType, Nimbus Sans (Type 1) to TrueType, and
// member 0 of Noto Sans CJK cut to its first 32,767 glyphs (the editor's
// limit; fontTools' subsetter makes the cut once, in /tmp) to TrueType and
// OpenType-CFF.  BM_OpenPeakMemory opens the CJK cut in a child process and
// reports its peak resident size beside FontForge's after the same open.
// Smoke runs (KIP_BENCH_SMOKE) take a tiny fixture and leave FontForge out.
// KIP_BENCH_KEEP=folder keeps each job's font there ("job0.ttf" ...) and
// the document of its first open, saved as .kip ("job0.kip" ...), to
// compare what two builds open and write byte for byte.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "common/formats_stage.h"
#include "common/cjk_cut.h"
#include "common/fontforge_peer.h"
#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/engine_convert.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/font_files.h"
#include "kip/formats/hint_pass.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace {

using namespace kip;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
constexpr const char* kNimbusType1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
using bench::kCjkCut;
using bench::MakeCjkCut;

enum Job { kDejaVuTT, kDejaVuOT, kNimbusOT, kNimbusTT, kType1TT, kCjkTT, kCjkOT };

std::string Source(Job job) {
  if (bench::SmokeRun()) return KIP_GENERATE_FIXTURE;
  switch (job) {
    case kDejaVuTT:
    case kDejaVuOT: return kDejaVu;
    case kNimbusOT:
    case kNimbusTT: return kNimbus;
    case kType1TT: return kNimbusType1;
    default: return kCjkCut;
  }
}
bool TrueTypeJob(Job job) { return job == kDejaVuTT || job == kNimbusTT || job == kType1TT || job == kCjkTT; }

double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of the children waited for so far (the kit's programs).
double ChildrenCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The glyph count of an sfnt file's 'maxp', 0 when there is none.
long SfntGlyphs(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::string data;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) data.append(buffer, n);
  std::fclose(f);
  auto u16 = [&](size_t at) -> uint32_t {
    return at + 2 <= data.size() ? (uint8_t(data[at]) << 8 | uint8_t(data[at + 1])) : 0;
  };
  auto u32 = [&](size_t at) -> uint32_t { return u16(at) << 16 | u16(at + 2); };
  const uint32_t tables = u16(4);
  for (uint32_t i = 0; i < tables; ++i) {
    const size_t entry = 12 + 16 * size_t{i};
    if (entry + 16 <= data.size() && data.compare(entry, 4, "maxp") == 0) return u16(size_t{u32(entry + 8)} + 4);
  }
  return 0;
}

void BM_OpenAndGenerate(benchmark::State& state) {
  bench::SetUpFormatsStage();
  // A TrueType open defers its psautohint pass as the program's does (the
  // program's notifier posts the pass's end to its UI thread; here the
  // bench waits for it).  KIP_BENCH_HINTS_INLINE=1 keeps the pass inside
  // the open, as it was before, for a before/after figure.
  const char* inlineHints = std::getenv("KIP_BENCH_HINTS_INLINE");
  SetHintPassNotifier(inlineHints && *inlineHints == '1' ? nullptr : +[] {});
  FailFrame frame;
  const Job job = static_cast<Job>(state.range(0));
  if ((job == kCjkTT || job == kCjkOT) && !bench::SmokeRun() && !MakeCjkCut()) {
    state.SkipWithError("the CJK cut could not be made (fontTools, fonts-noto-cjk)");
    return;
  }
  const std::string source = Source(job);
  char folder[] = "/tmp/kip_generate_benchXXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no work folder");
    return;
  }
  const std::string target = std::string(folder) + (TrueTypeJob(job) ? "/out.ttf" : "/out.otf");
  double read = 0, show = 0, hintPass = 0, build = 0, generate = 0, readCpu = 0, generateCpu = 0, kitCpu = 0, helperCpu = 0;
  long glyphs = 0;
  for (auto _ : state) {
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
    Obj font = nullptr;
    auto t0 = std::chrono::steady_clock::now();
    double c0 = ProcessCpuSeconds();
    const double h0 = ChildrenCpuSeconds();
    CaughtFailure f = CatchFailure([&] { font = FontRW::FontOpen(doc, file); });
    // Every outline is in the document: the font window can show them all.
    show += bench::SecondsSince(t0);
    // The hinting pass of a TrueType open ends apart.
    if (!f.failed && font) FontWaitForHints(font);
    const double openSeconds = bench::SecondsSince(t0);
    read += openSeconds;
    if (job == kDejaVuTT || job == kDejaVuOT) hintPass += openSeconds;
    readCpu += ProcessCpuSeconds() - c0;
    helperCpu += ChildrenCpuSeconds() - h0;
    ObjectRelease(file);
    if (f.failed || !font) {
      ObjectRelease(doc);
      state.SkipWithError(("the font did not open: " + std::to_string(f.code)).c_str());
      break;
    }
    Obj opened = TagDictGet(font, tag::document);
    if (opened != doc) {
      ObjectRelease(doc);
      doc = ObjectRetain(opened);
    }
    if (const char* keep = std::getenv("KIP_BENCH_KEEP"); keep && state.iterations() == 0)
      bench::KeepDocument(font, std::string(keep) + "/job" + std::to_string(job) + ".kip");
    TransferOptions options;
    InitTransferOptions(&options);
    t0 = std::chrono::steady_clock::now();
    f = CatchFailure([&] { BuildKip2BVTransfer(font, options); });
    build += bench::SecondsSince(t0);
    GenerationRequest request;
    request.targetPath = target;
    request.flags = TrueTypeJob(job) ? kGenerateTrueTypeName : 0;
    t0 = std::chrono::steady_clock::now();
    c0 = ProcessCpuSeconds();
    const double k0 = ChildrenCpuSeconds();
    if (!f.failed)
      f = CatchFailure([&] {
        if (TrueTypeJob(job)) {
          TrueType::GenerateFont(font, request);
        } else {
          OpenType::GenerateFont(font, request);
        }
      });
    generate += bench::SecondsSince(t0);
    generateCpu += ProcessCpuSeconds() - c0;
    kitCpu += ChildrenCpuSeconds() - k0;
    ObjectRelease(doc);
    if (f.failed) {
      // The generator's problem report, when it wrote one, says why.
      std::string why;
      if (FILE* r = std::fopen((target + ".problems.txt").c_str(), "r")) {
        char line[400] = {};
        // Its errors, not the notes and warnings before them.
        while (why.size() < 600 && std::fgets(line, sizeof line, r) != nullptr)
          if (std::strstr(line, "[ERROR]") != nullptr || std::strstr(line, "[FATAL]") != nullptr) why += line;
        std::fclose(r);
      }
      state.SkipWithError(("generation failed: " + std::to_string(f.code) + " " + why).c_str());
      break;
    }
  }
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  glyphs = SfntGlyphs(target);
  // KIP_BENCH_KEEP names a folder that keeps each job's font, to compare
  // the output of two builds byte for byte.
  if (const char* keep = std::getenv("KIP_BENCH_KEEP"))
    std::system(("cp '" + target + "' '" + keep + "/job" + std::to_string(job) + (TrueTypeJob(job) ? ".ttf'" : ".otf'"))
                    .c_str());
  const bench::FontForgeTimes peer =
      bench::FontForgeOpenAndGenerate(source, std::string(folder) + (TrueTypeJob(job) ? "/peer.ttf" : "/peer.otf"),
                                       "/tmp/kip_generate_peer.py");
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  state.counters["read_ms"] = read / n * 1e3;
  state.counters["build_ms"] = build / n * 1e3;
  state.counters["generate_ms"] = generate / n * 1e3;
  state.counters["read_cpu_ms"] = readCpu / n * 1e3;
  state.counters["generate_cpu_ms"] = generateCpu / n * 1e3;
  state.counters["kit_cpu_ms"] = kitCpu / n * 1e3;
  state.counters["helper_cpu_ms"] = helperCpu / n * 1e3;
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.counters["FontForge_open_ms"] = peer.open * 1e3;
  state.counters["FontForge_generate_ms"] = peer.generate * 1e3;
  state.counters["FontForge_open_cpu_ms"] = peer.openCpu * 1e3;
  state.counters["FontForge_generate_cpu_ms"] = peer.generateCpu * 1e3;
  state.counters["FontForge_glyphs"] = static_cast<double>(peer.glyphs);
  state.counters["ratio_open"] = peer.open > 0 ? read / n / peer.open : 0;
  state.counters["ratio_generate"] = peer.generate > 0 ? generate / n / peer.generate : 0;
  state.counters["ratio_open_cpu"] = peer.openCpu > 0 ? readCpu / n / peer.openCpu : 0;
  state.counters["ratio_open_all_cpu"] = peer.openCpu > 0 ? (readCpu + helperCpu) / n / peer.openCpu : 0;
  state.counters["ratio_generate_cpu"] = peer.generateCpu > 0 ? generateCpu / n / peer.generateCpu : 0;
  state.counters["show_ms"] = show / n * 1e3;
  state.counters["hint_pass_ms"] = hintPass / n * 1e3;
  state.counters["ratio_show"] = peer.open > 0 ? show / n / peer.open : 0;
}

// Peak resident size of opening the CJK cut: a child process that has done
// nothing else opens it and reports its peak ("peak_MiB") and its size
// before the open ("start_MiB"); FontForge's peak after its open of the
// same file beside it.
void BM_OpenPeakMemory(benchmark::State& state) {
  bench::SetUpFormatsStage();
  if (!bench::SmokeRun() && !MakeCjkCut()) {
    state.SkipWithError("the CJK cut could not be made (fontTools, fonts-noto-cjk)");
    return;
  }
  const std::string source = bench::SmokeRun() ? std::string(KIP_GENERATE_FIXTURE) : std::string(kCjkCut);
  double peak = 0, start = 0;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      rusage u{};
      ::getrusage(RUSAGE_SELF, &u);
      double sizes[2] = {static_cast<double>(u.ru_maxrss), 0};
      bool opened = false;
      {
        FailFrame frame;
        Obj doc = ObjectRetain(NewDocumentWithNewFont());
        Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
        Obj font = nullptr;
        opened = !CatchFailure([&] { font = FontRW::FontOpen(doc, file); }).failed && font;
      }
      ::getrusage(RUSAGE_SELF, &u);
      sizes[1] = static_cast<double>(u.ru_maxrss);
      if (opened && ::write(fds[1], sizes, sizeof sizes) != sizeof sizes) opened = false;
      ::_exit(opened ? 0 : 1);
    }
    ::close(fds[1]);
    double sizes[2] = {0, 0};
    const bool got = pid > 0 && ::read(fds[0], sizes, sizeof sizes) == sizeof sizes;
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (!got) {
      state.SkipWithError("the child did not open the font");
      return;
    }
    start = sizes[0] / 1024;
    peak = sizes[1] / 1024;
  }
  char folder[] = "/tmp/kip_generate_benchXXXXXX";
  if (::mkdtemp(folder) == nullptr) return;
  const bench::FontForgeTimes peer =
      bench::FontForgeOpenAndGenerate(source, std::string(folder) + "/peer.ttf", "/tmp/kip_generate_peer.py");
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  state.counters["start_MiB"] = start;
  state.counters["peak_MiB"] = peak;
  state.counters["FontForge_peak_MiB"] = peer.openPeakKiB / 1024;
  state.counters["ratio_peak"] = peer.openPeakKiB > 0 ? peak * 1024 / peer.openPeakKiB : 0;
}
BENCHMARK(BM_OpenPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_OpenAndGenerate)
    ->ArgName("job")
    ->Arg(kDejaVuTT)
    ->Arg(kDejaVuOT)
    ->Arg(kNimbusOT)
    ->Arg(kNimbusTT)
    ->Arg(kType1TT)
    ->Arg(kCjkTT)
    ->Arg(kCjkOT)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::SmokeIterations(3));

}  // namespace
