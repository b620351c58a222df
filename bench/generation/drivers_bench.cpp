// The generation drivers: WritePairKernFeature on 100,000 pairs, and
// GenerateTrueTypeFont of DejaVuSans (work folder, feature text, build,
// replacement) against the bare build into memory and against FontForge
// opening the font and generating a .ttf in the same run (counters
// "bare_ms", "FontForge_ms", "driver_over_bare" and "FontForge_ratio" =
// FontForge's time / the driver's).  A smoke run takes a few glyphs and
// pairs and leaves the peer out.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/generation/tt_builder.h"
#include "kip/engine/glyph.h"
#include "kip/engine/truetype/streams.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"

namespace {

// The script is passed to the shell inside single quotes, so it must never contain one itself. Its
// clock starts after the imports and covers both opening and generating, and it prints one number
// for the caller to read.
const char* kFontForge = R"(
import sys, time, os, tempfile, fontforge
path = sys.argv[1]
out = os.path.join(tempfile.mkdtemp(), "out.ttf")
start = time.perf_counter()
f = fontforge.open(path)
f.generate(out)
print(time.perf_counter() - start)
)";

// Hands the driver a font that it does not own: the pointer is kept raw, so the font must outlive
// the transfer.
class FontTransfer : public eng::bv2kip_transfer {
 public:
  explicit FontTransfer(eng::FONT* font) : font_(font) {}
  eng::FONT* get_font() override { return font_; }

 private:
  eng::FONT* font_;
};

// left × right glyphs, every pair kerned.
std::unique_ptr<eng::FONT> KernFont(int left, int right) {
  auto font = std::make_unique<eng::FONT>(1);
  font->info.unitsPerEm = 1000;
  // One running index numbers both groups, so names never repeat: KernFont(5, 4) makes L0 to L4,
  // then R5 to R8.
  for (int i = 0; i < left + right; ++i) {
    auto* g = new eng::GLYPH(1);
    const std::string name = (i < left ? "L" : "R") + std::to_string(i);
    g->SetName(name.c_str(), 0);
    font->AppendGlyph(g);
  }
  for (int l = 0; l < left; ++l) {
    // Right glyphs start at index left, hence left + r. The | binds last and makes the value odd,
    // so no pair gets a zero kern and values stay within -199 to 199. For l = 0, r = 8: 104 % 400
    // - 200 = -96, and -96 | 1 = -95.
    for (int r = 0; r < right; ++r) font->GetGlyph(l)->SetKernPair(left + r, (l * 7 + r * 13) % 400 - 200 | 1, 0, 1);
  }
  return font;
}

void BM_WritePairKernFeature(benchmark::State& state) {
  const bool smoke = kip::bench::SmokeRun();
  auto font = smoke ? KernFont(5, 4) : KernFont(500, 200);  // 100,000 pairs
  // Counted once before the loop, so the count is not part of the timed work.
  const int pairs = font->CountKerningPairs(0);
  for (auto _ : state) {
    // A new stream for each iteration keeps the text of one run from piling onto the next; its
    // growth is part of the measured time.
    std::ostringstream out;
    benchmark::DoNotOptimize(eng::WritePairKernFeature(font.get(), out, pairs, nullptr));
  }
  state.counters["pairs"] = pairs;
}

void BM_GenerateTrueTypeDejaVuSans(benchmark::State& state) {
  const bool smoke = kip::bench::SmokeRun();
  std::string path = smoke ? std::string() : kip::testing::FindFont("DejaVuSans.ttf");
  std::unique_ptr<eng::FONT> font;
  if (smoke) {
    font = KernFont(3, 3);
    // KernFont sets only info.unitsPerEm; the TrueType em is a separate field.
    font->tt.unitsPerEm = 1000;
  } else {
    if (path.empty()) {
      state.SkipWithError("DejaVuSans.ttf is missing");
      return;
    }
    font = eng::testsupport::LoadTestFont(path);
  }
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char folder[] = "/tmp/kip_drivers_bench_XXXXXX";
  // The font is tested first, so a failed load leaves no folder behind.
  if (font == nullptr || ::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no font or folder");
    return;
  }
  const std::string target = std::string(folder) + "/Book.ttf";
  FontTransfer transfer(font.get());
  double driver = 0, bare = 0;
  int runs = 0;
  for (auto _ : state) {
    eng::FontSaveParams params;
    params.ttAutohint = 0;
    params.ttVisualHints = 0;
    // Driver and bare build run in the same iteration and are clocked separately by hand; the
    // framework's own time covers both together.
    auto start = std::chrono::steady_clock::now();
    if (eng::GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params) != 0) state.SkipWithError("the driver failed");
    driver += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    eng::TTF_FILE_RAM out;
    eng::TTF_BUILDER builder(&out);
    // Restarted after the output and builder exist, so only Build itself is counted.
    start = std::chrono::steady_clock::now();
    builder.Build(font.get(), nullptr, nullptr, eng::TTB_UNICODE | eng::TTB_KEEP_ORDER | eng::TTB_KERN, nullptr, nullptr);
    bare += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  std::system((std::string("rm -rf '") + folder + "'").c_str());
  const double ours = runs > 0 ? driver / runs : 0;
  state.counters["driver_ms"] = ours * 1e3;
  state.counters["bare_ms"] = runs > 0 ? bare / runs * 1e3 : 0;
  // Both totals cover the same runs, so their quotient equals that of the means: 600 ms over 400
  // ms gives 1.5.
  state.counters["driver_over_bare"] = bare > 0 ? driver / bare : 0;
  if (!smoke) {
    const double peer = kip::bench::PeerLastNumber(std::string(kip::testing::Python()) + " -c '" + kFontForge + "' '" +
                                                   path + "' 2>/dev/null");
    state.counters["FontForge_ms"] = peer * 1e3;
    // The peer's time is on top, so larger is better for the driver: 2 s against 0.5 s gives 4.
    state.counters["FontForge_ratio"] = ours > 0 ? peer / ours : 0;
  }
}

}  // namespace

BENCHMARK(BM_WritePairKernFeature)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));
BENCHMARK(BM_GenerateTrueTypeDejaVuSans)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

BENCHMARK_MAIN();
