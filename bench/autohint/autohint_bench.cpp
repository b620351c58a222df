// Automatic hinting benchmarks (counters: ours_ms, peer_ms, ratio = ours /
// peer in wall time; ours_cpu_ms, peer_cpu_ms, cpu_ratio the same in CPU
// time, which a loaded machine disturbs less; goal <= 1).  Smoke runs
// (KIP_BENCH_SMOKE=1) take a few glyphs and skip the peers.
//   BM_BuiltInHinter      the built-in stem hinter over Noto Sans CJK's
//                         first member, per glyph (no peer).
//   BM_PsautohintMode1    the driver in mode 1 (one psautohint helper for
//                         the run) over NimbusSans, beside the psautohint
//                         command hinting NimbusSans-Regular.otf.
//   BM_TrueTypeAutohint   NimbusSans built to TrueType with autohinting,
//                         beside ttfautohint on our unhinted build.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/generation/tt_builder.h"
#include "kip/engine/glyph.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/engine/hinting/tth_build.h"
#include "kip/engine/truetype/streams.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"

namespace {

using Clock = std::chrono::steady_clock;

// Only the variable's presence counts; even KIP_BENCH_SMOKE=0 selects the smoke run.
bool Smoke() { return std::getenv("KIP_BENCH_SMOKE") != nullptr; }

// Wall time since start, on the steady clock so that an adjustment of the system time cannot
// distort it.
double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU seconds of the calling thread, and of the waited-for children (the
// peers' commands): on a loaded machine these, not the wall times, compare.
double ThreadCpu() {
  timespec t{};
  // Work done on other threads or in other processes is not in this figure; callers add
  // ChildrenCpu where a child does part of the job.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double ChildrenCpu() {
  // A running total of user and system time that grows only when a child has ended and been waited
  // for. Callers therefore take the difference of two readings, the second after the child is
  // reaped.
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The path is kept beside the font because the peer command reads the file itself.
struct Loaded {
  std::string path;
  std::unique_ptr<eng::FONT> font;
};

Loaded Load(const char* file) {
  Loaded l;
  l.path = kip::testing::FindFont(file);
  // A font that is not found leaves the pointer null, which each benchmark checks before it
  // starts.
  if (!l.path.empty()) l.font = eng::testsupport::LoadTestFont(l.path, 0, eng::testsupport::kWithOutlines);
  return l;
}

// With KIP_BENCH_KEEP set: a digest of the glyphs' stems and replacement
// programs written to <folder>/<name>, so that two builds' results can be
// compared.
void KeepHintsDigest(const char* name, const std::vector<std::unique_ptr<eng::GLYPH>>& glyphs) {
  const char* keep = std::getenv("KIP_BENCH_KEEP");
  if (keep == nullptr) return;
  uint64_t h = 1469598103934665603ull;
  // Folds in the eight bytes of a value, lowest first, by xor and multiply. The result depends on
  // the order of the values, and the unsigned product is meant to wrap.
  auto mix = [&h](int64_t v) {
    for (int b = 0; b < 8; ++b) h = (h ^ static_cast<uint8_t>(v >> (8 * b))) * 1099511628211ull;
  };
  for (const auto& g : glyphs) {
    if (g->hints == nullptr) {
      // A glyph without hints still leaves a mark, distinct from one with empty lists, which adds
      // three zero counts.
      mix(-1);
      continue;
    }
    eng::DYNARRAY<eng::HINT> rowsH(16, true), rowsV(16, true);
    g->hints->CollectStems(g.get(), &rowsH, &rowsV, nullptr, false);
    for (const auto* rows : {&rowsH, &rowsV}) {
      // The count goes in ahead of the entries, so moving a stem from one direction's list to the
      // other changes the digest even if the numbers stay the same.
      mix(rows->Count());
      for (int i = 0; i < rows->Count(); ++i) mix(rows->At(i)->position), mix(rows->At(i)->width);
    }
    const auto& program = g->hints->Replacement();
    mix(program.Count());
    for (int i = 0; i < program.Count(); ++i) mix(program.At(i)->kind), mix(program.At(i)->index);
  }
  // Opened for writing anew, so with several iterations the file holds the last one's digest.
  if (FILE* f = std::fopen((std::string(keep) + "/" + name).c_str(), "w")) {
    std::fprintf(f, "%zu glyphs %016llx\n", glyphs.size(), static_cast<unsigned long long>(h));
    std::fclose(f);
  }
}

void BM_BuiltInHinter(benchmark::State& state) {
  static Loaded cjk = Load("NotoSansCJK-Regular.ttc");
  // Static, so the font is loaded once however often the function is called.
  if (cjk.font == nullptr) {
    state.SkipWithError("NotoSansCJK-Regular.ttc or fontTools is missing");
    return;
  }
  const int all = cjk.font->GlyphCount();
  // A smoke run takes at most 50 glyphs. Otherwise argument 0 means the whole font and any other
  // value is an upper limit, so 3000 on a font of 2000 glyphs gives 2000.
  const int glyphs = Smoke() ? std::min(all, 50) : (state.range(0) == 0 ? all : std::min<int>(all, state.range(0)));
  const std::vector<eng::HINTZONE> zones = {{-15, 15}, {900, -15}};
  double ours = 0, oursCpu = 0;
  for (auto _ : state) {
    // Hinting changes the glyphs, so each iteration works on fresh copies. Copying and the digest
    // fall outside ours_ms, but the benchmark's own time column includes them.
    std::vector<std::unique_ptr<eng::GLYPH>> copies;
    for (int g = 0; g < glyphs; ++g)
      if (cjk.font->GetGlyph(g) != nullptr) copies.push_back(std::make_unique<eng::GLYPH>(cjk.font->GetGlyph(g)));
    const auto start = Clock::now();
    const double cpu = ThreadCpu();
    for (auto& g : copies)
      eng::AutoHintGlyphStems(g.get(), 0, zones.data(), 2, cjk.font->info.unitsPerEm, eng::AUTOHINTPARAMS());
    oursCpu += ThreadCpu() - cpu;
    ours += Seconds(start);
    KeepHintsDigest("autohint_bench_builtin.txt", copies);
  }
  // The sums become means per iteration, in seconds; the counters scale them to milliseconds.
  ours /= static_cast<double>(state.iterations());
  oursCpu /= static_cast<double>(state.iterations());
  state.counters["glyphs"] = glyphs;
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["ours_cpu_ms"] = oursCpu * 1e3;
  // For example, 1.5 seconds over 3000 glyphs gives 500 microseconds each.
  state.counters["us_per_glyph"] = glyphs > 0 ? ours * 1e6 / glyphs : 0;
}
BENCHMARK(BM_BuiltInHinter)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PsautohintMode1(benchmark::State& state) {
  static Loaded nimbus = Load("NimbusSans-Regular.otf");
  if (nimbus.font == nullptr) {
    state.SkipWithError("NimbusSans-Regular.otf or fontTools is missing");
    return;
  }
  eng::FONT* font = nimbus.font.get();
  // Zones measured from the font's reference glyphs.
  if (font->info.blueValueCount == 0) {
    // A failure to measure the zones is not fatal: the exception is dropped and the run goes on
    // with the zones the font then has.
    try {
      font->AutoAlignmentZones(0);
    } catch (...) {
    }
  }
  const int glyphs = Smoke() ? std::min(font->GlyphCount(), 5) : font->GlyphCount();
  double ours = 0, oursCpu = 0;
  int fellBack = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<eng::GLYPH>> copies;
    for (int g = 0; g < glyphs; ++g)
      if (font->GetGlyph(g) != nullptr && font->GetGlyph(g)->Count() > 0)
        copies.push_back(std::make_unique<eng::GLYPH>(font->GetGlyph(g)));
    const auto start = Clock::now();
    // Ours in CPU: this thread and the helper process (reaped when the
    // driver ends).
    const double cpu = ThreadCpu(), children = ChildrenCpu();
    {
      // The driver must end before CPU time is read again, since the helper's share shows up only
      // once it is reaped. That is also why fellBack is copied out inside the block.
      eng::CAutoHint driver(13, font);
      for (auto& g : copies) driver.AutohintGlyph(0, g.get());
      fellBack = driver.fellBack;
    }
    // Adds this thread's share and the helper's, each as the difference from its reading before
    // the driver was made.
    oursCpu += ThreadCpu() - cpu + ChildrenCpu() - children;
    ours += Seconds(start);
    KeepHintsDigest("autohint_bench_mode1.txt", copies);
  }
  ours /= static_cast<double>(state.iterations());
  oursCpu /= static_cast<double>(state.iterations());
  state.counters["glyphs"] = glyphs;
  state.counters["fell_back"] = fellBack;
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["ours_cpu_ms"] = oursCpu * 1e3;
  std::string tool = kip::testing::FindTool("psautohint");
  if (!Smoke() && !tool.empty()) {
    const std::string out = "/tmp/kip_autohint_bench_psautohint.otf";
    const auto start = Clock::now();
    const double cpu = ChildrenCpu();
    bool ok = false;
    // The peer is timed as a whole command, so its start-up and its reading and writing of font
    // files count too.
    kip::testing::RunCommand("'" + tool + "' -o " + out + " '" + nimbus.path + "' 2>&1", &ok);
    const double peer = Seconds(start);
    const double peerCpu = ChildrenCpu() - cpu;
    state.counters["peer_cpu_ms"] = peerCpu * 1e3;
    // A ratio of 0 stands for a peer that failed or used no measurable time, not for a very fast
    // result of ours.
    state.counters["cpu_ratio"] = ok && peerCpu > 0 ? oursCpu / peerCpu : 0;
    std::remove(out.c_str());
    state.counters["peer_ms"] = peer * 1e3;
    state.counters["ratio"] = ok && peer > 0 ? ours / peer : 0;
  }
}
BENCHMARK(BM_PsautohintMode1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TrueTypeAutohint(benchmark::State& state) {
  static Loaded nimbus = Load("NimbusSans-Regular.otf");
  if (nimbus.font == nullptr) {
    state.SkipWithError("NimbusSans-Regular.otf or fontTools is missing");
    return;
  }
  // InstallAutohinting replaces services shared by the whole process, so the present ones are kept
  // and put back after the timed loop.
  const eng::TthGenerationServices saved = eng::InstalledTthGenerationServices();
  eng::InstallAutohinting();
  // Builds into memory and copies the result out, because the stream and its data end with the
  // call. If there is no data, bytes keeps its former content.
  auto build = [](eng::FONT* font, uint32_t options, std::vector<uint8_t>* bytes) {
    eng::TTF_FILE_RAM stream;
    eng::TTF_BUILDER builder(&stream);
    const int status = builder.Build(font, nullptr, nullptr, options, nullptr, nullptr);
    const auto* data = static_cast<const uint8_t*>(stream.Data());
    if (data != nullptr && bytes != nullptr) bytes->assign(data, data + stream.Size());
    return status;
  };
  double ours = 0, oursCpu = 0;
  // Each iteration overwrites this; the last build gives the size counter and the kept file.
  std::vector<uint8_t> hinted;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpu = ThreadCpu();
    build(nimbus.font.get(), eng::TTB_UNICODE | eng::TTB_HINTING | eng::TTB_AUTOHINT, &hinted);
    oursCpu += ThreadCpu() - cpu;
    ours += Seconds(start);
  }
  ours /= static_cast<double>(state.iterations());
  oursCpu /= static_cast<double>(state.iterations());
  eng::InstallTthGenerationServices(saved);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["ours_cpu_ms"] = oursCpu * 1e3;
  state.counters["ours_bytes"] = static_cast<double>(hinted.size());
  if (const char* keep = std::getenv("KIP_BENCH_KEEP")) {
    if (FILE* f = std::fopen((std::string(keep) + "/autohint_bench_ours.ttf").c_str(), "wb")) {
      std::fwrite(hinted.data(), 1, hinted.size(), f);
      std::fclose(f);
    }
  }
  std::string tool = kip::testing::FindTool("ttfautohint");
  if (!Smoke() && !tool.empty()) {
    std::vector<uint8_t> plain;
    // Without the hinting and autohint options this gives the peer an unhinted font to work on.
    build(nimbus.font.get(), eng::TTB_UNICODE, &plain);
    const std::string in = "/tmp/kip_autohint_bench_plain.ttf", out = "/tmp/kip_autohint_bench_peer.ttf";
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
      std::fwrite(plain.data(), 1, plain.size(), f);
      std::fclose(f);
    }
    // The unhinted build itself is not timed: the peer is given it ready.
    const auto start = Clock::now();
    // The peer runs as a child process, so only the children's total matters here; this thread
    // merely waits.
    const double cpu = ChildrenCpu();
    bool ok = false;
    kip::testing::RunCommand("'" + tool + "' " + in + " " + out + " 2>&1", &ok);
    const double peer = Seconds(start);
    const double peerCpu = ChildrenCpu() - cpu;
    state.counters["peer_cpu_ms"] = peerCpu * 1e3;
    state.counters["cpu_ratio"] = ok && peerCpu > 0 ? oursCpu / peerCpu : 0;
    state.counters["plain_bytes"] = static_cast<double>(plain.size());
    // When the peer left no output file, the peer_bytes counter is simply absent.
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
      // The position at the end of the file is its size in bytes.
      std::fseek(f, 0, SEEK_END);
      state.counters["peer_bytes"] = static_cast<double>(std::ftell(f));
      std::fclose(f);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    state.counters["peer_ms"] = peer * 1e3;
    state.counters["ratio"] = ok && peer > 0 ? ours / peer : 0;
  }
}
BENCHMARK(BM_TrueTypeAutohint)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
