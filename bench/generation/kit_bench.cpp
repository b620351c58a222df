// The OpenType-CFF export through makeotfexe: NimbusSans-Regular.otf read
// into an engine FONT and exported with and without subroutinization,
// beside FontForge opening the same font and generating an .otf in the
// same run (counters "export_ms", "kit_share" = the kit programs' part of
// the export, "FontForge_ms" and "FontForge_ratio" = FontForge's time /
// the export's).  A smoke run exports a few empty glyphs and leaves the
// peer out.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/kit.h"
#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "kit_internal.h"
#include "support/test_font.h"

namespace {

const char* kFontForge = R"(
import sys, time, os, tempfile, fontforge
path = sys.argv[1]
out = os.path.join(tempfile.mkdtemp(), "out.otf")
start = time.perf_counter()
f = fontforge.open(path)
f.generate(out)
print(time.perf_counter() - start)
)";

class FontTransfer : public eng::bv2kip_transfer {
 public:
  explicit FontTransfer(eng::FONT* font) : font_(font) {}
  eng::FONT* get_font() override { return font_; }

 private:
  eng::FONT* font_;
};

std::unique_ptr<eng::FONT> SmallFont() {
  auto font = std::make_unique<eng::FONT>(1);
  font->info.unitsPerEm = 1000;
  for (const char* n : {".notdef", "A", "B", "C"}) {
    auto* g = new eng::GLYPH(1);
    g->SetName(n, 0);
    font->AppendGlyph(g);
  }
  return font;
}

void BM_ExportOpenTypeNimbusSans(benchmark::State& state) {
  const bool smoke = kip::bench::SmokeRun();
  std::string missing;
  if (!eng::KitAvailable(&missing)) {
    state.SkipWithError(("the kit is missing: " + missing).c_str());
    return;
  }
  const std::string path = smoke ? std::string() : kip::testing::FindFont("NimbusSans-Regular.otf");
  std::unique_ptr<eng::FONT> font;
  if (smoke) {
    font = SmallFont();
  } else {
    if (path.empty()) {
      state.SkipWithError("NimbusSans-Regular.otf is missing");
      return;
    }
    font = eng::testsupport::LoadTestFont(path);
  }
  char folder[] = "/tmp/kip_kit_bench_XXXXXX";
  if (font == nullptr || ::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no font or folder");
    return;
  }
  const std::string target = std::string(folder) + "/Book.otf";
  FontTransfer transfer(font.get());
  double total = 0;
  int64_t kit = 0;
  int runs = 0;
  for (auto _ : state) {
    eng::FontSaveParams params;
    params.subroutinize = static_cast<int32_t>(state.range(0));
    const int64_t before = eng::KitChildMicroseconds();
    const auto start = std::chrono::steady_clock::now();
    if (eng::ExportOpenTypeCFF(target.c_str(), {}, &transfer, &params) != 0) state.SkipWithError("the export failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kit += eng::KitChildMicroseconds() - before;
    ++runs;
  }
  std::system((std::string("rm -rf '") + folder + "'").c_str());
  const double ours = runs > 0 ? total / runs : 0;
  state.counters["export_ms"] = ours * 1e3;
  state.counters["kit_share"] = total > 0 ? kit / 1e6 / total : 0;
  if (!smoke) {
    const double peer = kip::bench::PeerLastNumber(std::string(kip::testing::Python()) + " -c '" + kFontForge + "' '" +
                                                   path + "' 2>/dev/null");
    state.counters["FontForge_ms"] = peer * 1e3;
    state.counters["FontForge_ratio"] = ours > 0 ? peer / ours : 0;
  }
}

}  // namespace

BENCHMARK(BM_ExportOpenTypeNimbusSans)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

BENCHMARK_MAIN();
