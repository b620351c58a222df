// The transfer protocol on a whole font, beside fontTools in the same run
// (counters "ours_ms", "fontTools_ms" and "ratio" = our time / fontTools'):
//   Build:   DejaVuSans (quadratic outlines, components, kerning) sent into
//            the engine font builder: every call, the quadratic-to-cubic
//            step and the built FONT (fontTools: every glyph drawn through
//            a BasePen, which raises each quadratic piece to a cubic and
//            draws components decomposed; the glyf table decompiled before
//            the clock starts);
//   Record:  the same font (already cubic) sent into a call log;
//   Replay:  that log replayed into a builder.
// Each Build iteration starts from a fresh copy of the loaded font (copied
// with the clock paused).  A smoke run takes the first 12 glyphs of
// LiberationSans and leaves fontTools out.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "common/smoke.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/font/transfer_send.h"
#include "support/test_font.h"

namespace {

const char* FontPath() {
  return kip::bench::SmokeRun() ? "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
                                : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

const char* kPeer = R"(
import sys, time
from fontTools.ttLib import TTFont
from fontTools.pens.basePen import BasePen
class Counter(BasePen):
    def _moveTo(self, p): self.n += 1
    def _lineTo(self, p): self.n += 1
    def _curveToOne(self, a, b, c): self.n += 1
    def _closePath(self): pass
path, runs = sys.argv[1], int(sys.argv[2])
font = TTFont(path)
glyphs = font.getGlyphSet()
names = font.getGlyphOrder()
glyf = font["glyf"]
for n in names: glyf[n].expand(glyf)
total = 0.0
for _ in range(runs):
    start = time.perf_counter()
    for n in names:
        pen = Counter(glyphs)
        pen.n = 0
        glyphs[n].draw(pen)
    total += time.perf_counter() - start
print(total / runs)
)";

double PeerSeconds(int runs) {
  if (kip::bench::SmokeRun()) return 0;
  static double cached = -1;
  if (cached >= 0) return cached;
  char script[] = "/tmp/kip_transfer_peer_XXXXXX";
  const int fd = ::mkstemp(script);
  if (fd < 0) return 0;
  ::close(fd);
  if (FILE* out = std::fopen(script, "w")) {
    std::fputs(kPeer, out);
    std::fclose(out);
  }
  const std::string command = std::string("/usr/bin/python3 '") + script + "' '" + FontPath() + "' " +
                              std::to_string(runs);
  double seconds = 0;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    if (::pclose(p) != 0) seconds = 0;
  }
  std::remove(script);
  return cached = seconds;
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const eng::FONT* Loaded() {
  static std::unique_ptr<eng::FONT> font;
  if (!font) font = eng::testsupport::LoadTestFont(FontPath());
  return font.get();
}

std::unique_ptr<eng::FONT> CopyOf(const eng::FONT& source) {
  auto font = std::make_unique<eng::FONT>(1);
  font->info.unitsPerEm = source.info.unitsPerEm;
  const int n = kip::bench::SmokeLimit(source.GlyphCount(), 12);
  font->glyphs.Reserve(n);
  for (int g = 0; g < n; ++g) font->AppendGlyph(new eng::GLYPH(source.GetGlyph(g)));
  if (n < source.GlyphCount()) {
    // The first glyphs only: drop what refers beyond them.
    for (int g = 0; g < n; ++g) {
      eng::GLYPH* glyph = font->GetGlyph(g);
      delete glyph->components;
      glyph->components = nullptr;
      glyph->ClearKernPairs();
    }
  }
  return font;
}

void Quiet(void*, const char*) {}

void Report(benchmark::State& state, double ours, double peer) {
  ours = state.iterations() > 0 ? ours / static_cast<double>(state.iterations()) : 0;
  state.counters["ours_ms"] = ours * 1e3;
  if (peer > 0) {
    state.counters["fontTools_ms"] = peer * 1e3;
    state.counters["ratio"] = ours / peer;
  }
}

void BM_Build(benchmark::State& state) {
  const eng::FONT* source = Loaded();
  if (source == nullptr) {
    state.SkipWithError("font or fontTools missing");
    return;
  }
  double ours = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto font = CopyOf(*source);
    auto builder = std::make_unique<eng::bv2kip_transfer_send>();
    builder->SetMessageSink(&Quiet, nullptr);
    state.ResumeTiming();
    const auto start = Clock::now();
    eng::SendFontToTransfer(4, 0, font.get(), builder.get(), 0, nullptr);
    ours += Since(start);
    benchmark::DoNotOptimize(builder->get_font());
    state.PauseTiming();
    builder.reset();
    font.reset();
    state.ResumeTiming();
  }
  state.SetLabel(FontPath());
  Report(state, ours, PeerSeconds(3));
}

void BM_LogRecord(benchmark::State& state) {
  const eng::FONT* source = Loaded();
  if (source == nullptr) {
    state.SkipWithError("font or fontTools missing");
    return;
  }
  auto font = CopyOf(*source);
  eng::TRANSFER_LOG warm;
  eng::SendFontToTransfer(4, 0, font.get(), &warm, 0, nullptr);  // outlines made cubic once
  double ours = 0;
  for (auto _ : state) {
    eng::TRANSFER_LOG log;
    const auto start = Clock::now();
    eng::SendFontToTransfer(4, 0, font.get(), &log, 0, nullptr);
    ours += Since(start);
    state.counters["calls"] = static_cast<double>(log.Count());
  }
  Report(state, ours, 0);
}

void BM_LogReplay(benchmark::State& state) {
  const eng::FONT* source = Loaded();
  if (source == nullptr) {
    state.SkipWithError("font or fontTools missing");
    return;
  }
  auto font = CopyOf(*source);
  eng::TRANSFER_LOG log;
  eng::SendFontToTransfer(4, 0, font.get(), &log, 0, nullptr);
  double ours = 0;
  for (auto _ : state) {
    eng::bv2kip_transfer_send builder;
    builder.SetMessageSink(&Quiet, nullptr);
    const auto start = Clock::now();
    log.Replay(&builder);
    ours += Since(start);
    benchmark::DoNotOptimize(builder.get_font());
  }
  Report(state, ours, 0);
}

BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));
BENCHMARK(BM_LogRecord)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));
BENCHMARK(BM_LogReplay)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

}  // namespace

BENCHMARK_MAIN();
