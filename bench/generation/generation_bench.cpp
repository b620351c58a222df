// The TrueType build on DejaVuSans (kept instructions and order), NimbusSans
// (cubic curves made quadratic) and member 0 of the Noto CJK collection
// (65,535 glyphs), beside FontForge opening the font and generating a .ttf
// in the same run (counters "FontForge_ms" and "ratio" = FontForge's time /
// ours; the goal is 5 or more).  The FONT is read once before timing by the
// engine-font test loader; the engine's own TrueType reader is not part of
// these figures.  A smoke run builds a ten-glyph font and leaves the peer
// out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/engine/font/font.h"
#include "kip/engine/generation/tt_builder.h"
#include "kip/engine/glyph.h"
#include "kip/engine/truetype/streams.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"

namespace {

const char* kFontForge = R"(
import sys, time, os, tempfile, fontforge
path = sys.argv[1]
out = os.path.join(tempfile.mkdtemp(), "out.ttf")
start = time.perf_counter()
f = fontforge.open(path)
f.generate(out)
print(time.perf_counter() - start)
)";

// A ten-glyph font for smoke runs.
std::unique_ptr<eng::FONT> SmallFont() {
  auto font = std::make_unique<eng::FONT>(1);
  font->info.unitsPerEm = 1000;
  font->tt.unitsPerEm = 1000;
  for (int i = 0; i < 10; ++i) {
    auto* g = new eng::GLYPH(1);
    const std::string name = "g" + std::to_string(i);
    g->SetName(name.c_str(), 0);
    g->Metrics(0).x = 500;
    const eng::SPOINT pts[4] = {eng::SPOINT(0, 0), eng::SPOINT(400, 0), eng::SPOINT(400, 700), eng::SPOINT(0, 700)};
    for (int k = 0; k < 4; ++k) {
      eng::SPOINT p[48];
      p[0] = pts[k];
      eng::NODE node(1, k == 0 ? eng::kNodeMove : eng::kNodeLine, p);
      g->AppendNode(&node);
    }
    g->AddUnicode(static_cast<uint32_t>(0x41 + i));
    font->AppendGlyph(g);
  }
  return font;
}

void BuildFont(benchmark::State& state, const char* file, uint32_t options) {
  const bool smoke = kip::bench::SmokeRun();
  std::string path = smoke ? std::string() : kip::testing::FindFont(file);
  std::unique_ptr<eng::FONT> font;
  if (smoke) {
    font = SmallFont();
  } else {
    if (path.empty()) {
      state.SkipWithError((std::string(file) + " is missing").c_str());
      return;
    }
    font = eng::testsupport::LoadTestFont(path);
    if (font == nullptr) {
      state.SkipWithError("the font could not be read");
      return;
    }
  }
  double seconds = 0;
  int runs = 0;
  for (auto _ : state) {
    eng::TTF_FILE_RAM out;
    eng::TTF_BUILDER builder(&out);
    const auto start = std::chrono::steady_clock::now();
    const int32_t status = builder.Build(font.get(), nullptr, nullptr, options, nullptr, nullptr);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    if (status != 0) state.SkipWithError("the build failed");
    benchmark::DoNotOptimize(out.Size());
  }
  const double ours = runs > 0 ? seconds / runs : 0;
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["glyphs"] = font->GlyphCount();
  if (!smoke) {
    const double peer = kip::bench::PeerLastNumber(std::string(kip::testing::Python()) + " -c '" + kFontForge + "' '" +
                                                   path + "' 2>/dev/null");
    state.counters["FontForge_ms"] = peer * 1e3;
    state.counters["ratio"] = ours > 0 ? peer / ours : 0;
  }
}

void BM_DejaVuSansKeep(benchmark::State& state) {
  BuildFont(state, "DejaVuSans.ttf", eng::TTB_UNICODE | eng::TTB_KEEP_ORDER | eng::TTB_KERN);
}
void BM_NimbusSansCubic(benchmark::State& state) { BuildFont(state, "NimbusSans-Regular.otf", eng::TTB_UNICODE); }
void BM_NotoSansCJKMember0(benchmark::State& state) {
  BuildFont(state, "NotoSansCJK-Regular.ttc", eng::TTB_UNICODE | eng::TTB_KEEP_ORDER);
}

}  // namespace

BENCHMARK(BM_DejaVuSansKeep)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));
BENCHMARK(BM_NimbusSansCubic)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));
BENCHMARK(BM_NotoSansCJKMember0)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(1));

BENCHMARK_MAIN();
