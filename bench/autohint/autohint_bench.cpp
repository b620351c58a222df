// Autohinting speed.  Each benchmark's argument is how many glyphs (0 for
// all).  BM_BuiltInStemHinter: the built-in hinter over Noto Sans CJK
// member 0 (us_per_glyph).  BM_PsautohintDriver: mode 1 over NimbusSans
// (one helper for the run) beside the psautohint command hinting a copy of
// NimbusSans-Regular.otf in the same run.  BM_TrueTypeAutohint: stems, then
// the TrueType autohinter at 48 ppem, over Liberation Sans, beside
// ttfautohint on the same font.  Counters ours_ms, peer_ms, ratio = ours /
// peer's (goal <= 1; the peers do the whole font, ours the same glyphs when
// the argument is 0).  Smoke runs (KIP_BENCH_SMOKE=1) skip the peers.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "kip/engine/font/font.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a command (no shell), answers its wall time; 0 when it failed.
double Timed(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  return rc == 0 ? Seconds(start) : 0;
}

std::unique_ptr<eng::FONT> Load(const char* file, std::string* path) {
  *path = kip::testing::FindFont(file);
  if (path->empty()) return nullptr;
  return eng::testsupport::LoadTestFont(*path, 0, eng::testsupport::kWithOutlines);
}

int Glyphs(const benchmark::State& state, const eng::FONT& font) {
  const int all = font.GlyphCount();
  return state.range(0) == 0 ? all : std::min<int>(all, static_cast<int>(state.range(0)));
}

void BM_BuiltInStemHinter(benchmark::State& state) {
  static std::string path;
  static std::unique_ptr<eng::FONT> font = Load("NotoSansCJK-Regular.ttc", &path);
  if (font == nullptr) return state.SkipWithError("NotoSansCJK-Regular.ttc is missing");
  const int glyphs = Glyphs(state, *font);
  double ours = 0;
  for (auto _ : state) {
    eng::CAutoHint hinter(0, font.get());
    const auto start = std::chrono::steady_clock::now();
    for (int g = 0; g < glyphs; ++g) {
      eng::GLYPH copy(font->GetGlyph(g));
      hinter.AutohintGlyph(0, &copy);
    }
    ours += Seconds(start);
  }
  ours /= static_cast<double>(state.iterations());
  state.counters["glyphs"] = glyphs;
  state.counters["us_per_glyph"] = glyphs > 0 ? ours * 1e6 / glyphs : 0;
}
BENCHMARK(BM_BuiltInStemHinter)->Arg(20)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PsautohintDriver(benchmark::State& state) {
  static std::string path;
  static std::unique_ptr<eng::FONT> font = Load("NimbusSans-Regular.otf", &path);
  if (font == nullptr) return state.SkipWithError("NimbusSans-Regular.otf is missing");
  const int glyphs = Glyphs(state, *font);
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    eng::CAutoHint hinter(1, font.get());
    for (int g = 0; g < glyphs; ++g) {
      eng::GLYPH copy(font->GetGlyph(g));
      delete copy.hints;
      copy.hints = nullptr;
      hinter.AutohintGlyph(0, &copy);
    }
    ours += Seconds(start);
    state.counters["fallbacks"] = hinter.FallbackCount();
  }
  ours /= static_cast<double>(state.iterations());
  state.counters["glyphs"] = glyphs;
  state.counters["ours_ms"] = ours * 1e3;
  const std::string tool = kip::testing::FindTool("psautohint");
  if (std::getenv("KIP_BENCH_SMOKE") == nullptr && !tool.empty()) {
    const std::string copy = "/tmp/kip_bench_psautohint_" + std::to_string(::getpid()) + ".otf";
    const std::string out = copy + ".hinted.otf";
    Timed("cp '" + path + "' '" + copy + "'");
    const double peer = Timed("'" + tool + "' -a '" + copy + "' -o '" + out + "' >/dev/null 2>&1");
    ::unlink(copy.c_str());
    ::unlink(out.c_str());
    state.counters["peer_ms"] = peer * 1e3;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  }
}
BENCHMARK(BM_PsautohintDriver)->Arg(20)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TrueTypeAutohint(benchmark::State& state) {
  static std::string path;
  static std::unique_ptr<eng::FONT> font = Load("LiberationSans-Regular.ttf", &path);
  if (font == nullptr) return state.SkipWithError("LiberationSans-Regular.ttf is missing");
  const int glyphs = Glyphs(state, *font);
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    eng::CAutoHint hinter(0, font.get());
    eng::TTH_INTERPRETER in;
    in.SetFont(font.get());
    for (int g = 0; g < glyphs; ++g) {
      eng::GLYPH copy(font->GetGlyph(g));
      hinter.AutohintGlyph(0, &copy);
      in.SetGlyph(&copy);
      in.SetSize(48);
      in.AutoHint(&copy, 10 | 0x100 | 0x200 | 0x800);
      in.NormaliseDeltas();
      in.OrderCommands();
      benchmark::DoNotOptimize(in.commands.Count());
    }
    ours += Seconds(start);
  }
  ours /= static_cast<double>(state.iterations());
  state.counters["glyphs"] = glyphs;
  state.counters["ours_ms"] = ours * 1e3;
  const std::string tool = kip::testing::FindTool("ttfautohint");
  if (std::getenv("KIP_BENCH_SMOKE") == nullptr && !tool.empty()) {
    const std::string out = "/tmp/kip_bench_ttfautohint_" + std::to_string(::getpid()) + ".ttf";
    const double peer = Timed("'" + tool + "' '" + path + "' '" + out + "' >/dev/null 2>&1");
    ::unlink(out.c_str());
    state.counters["peer_ms"] = peer * 1e3;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  }
}
BENCHMARK(BM_TrueTypeAutohint)->Arg(20)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
