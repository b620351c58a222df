// Reading GPOS and GSUB into the layout model, merging its classes and
// turning its 'kern' and 'vkrn' features into glyph kerning, on member 0 of
// NotoSansCJK-Regular.ttc and on DejaVuSans.ttf, beside fontTools
// decompiling GDEF, GSUB and GPOS in the same run (counters "fontTools_ms",
// "ratio" = our time / fontTools' time, and "peak_rss_mb" of this process).
// A smoke run reads NimbusSans-Regular.otf once with 1,000 glyphs and
// leaves fontTools out.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/truetype/streams.h"
#include "kip/testing/oracles.h"

namespace {

const char* kPeer = R"(
import sys, time
from fontTools.ttLib import TTFont
path, runs = sys.argv[1], int(sys.argv[2])
total = 0.0
for _ in range(runs):
    start = time.perf_counter()
    font = TTFont(path, fontNumber=0, lazy=True)
    for tag in ("GDEF", "GSUB", "GPOS"):
        if tag in font: font[tag].ensureDecompiled()
    total += time.perf_counter() - start
print(total / runs)
)";

// Stores the script under a fixed path and runs it for three rounds, whose mean is the one line it
// prints.
double PeerSeconds(const std::string& path) {
  const std::string script = "/tmp/kip_opentype_layout_peer.py";
  std::ofstream(script) << kPeer;
  return kip::bench::PeerLastNumber(std::string(kip::testing::Python()) + " " + script + " '" + path + "' 3");
}

// Prepares the table bytes and the glyph count once, then repeats read, kerning import and merge.
// A font without GPOS or GSUB skips that step and still completes.
void ReadLayout(benchmark::State& state, const char* file) {
  const std::string path = kip::testing::FindFont(kip::bench::SmokeRun() ? "NimbusSans-Regular.otf" : file);
  if (path.empty()) {
    state.SkipWithError("the font is missing (scripts/deps.sh installs it)");
    return;
  }
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(f), {});
  eng::TTF_FILE_BUFFERED in(path.c_str(), eng::kOpenRead);
  eng::OTF_FONT sfnt;
  sfnt.source = &in;
  sfnt.fontOffset = eng::OTF_FONT::MemberOffsets(&in)[0];
  sfnt.ReadDirectory();
  // Gives an owned copy of a table, or an empty vector if the directory has no such tag. Offset
  // and length come from the directory and apply to the whole file.
  auto table = [&](const char* tag) {
    const eng::OTF_TABLE* t = sfnt.FindTable(tag);
    return t ? std::vector<uint8_t>(bytes.begin() + t->offset, bytes.begin() + t->offset + t->length)
             : std::vector<uint8_t>();
  };
  const auto gpos = table("GPOS"), gsub = table("GSUB"), maxp = table("maxp");
  // High byte first: 0x03 and 0xE8 make 1,000. A missing or short maxp gives 0, and the font then
  // stays empty.
  const int count = maxp.size() >= 6 ? (maxp[4] << 8 | maxp[5]) : 0;
  const int glyphs = kip::bench::SmokeLimit(count, 1000);
  double seconds = 0;
  for (auto _ : state) {
    // The kerning import writes into the glyphs, so a font used before would already carry
    // kerning. Each pass gets a new one, and the pause leaves its making out of the benchmark's
    // clock.
    state.PauseTiming();
    eng::FONT font(0);
    font.glyphs.Reserve(glyphs);
    for (int i = 0; i < glyphs; ++i) {
      auto* g = new eng::GLYPH(1);
      g->SetName(("g" + std::to_string(i)).c_str(), 0);
      font.AppendGlyph(g);
    }
    state.ResumeTiming();
    // Started after the glyphs are made and read before the model and font are destroyed at the
    // end of the pass, so the reported mean holds neither.
    const auto start = std::chrono::steady_clock::now();
    eng::OT_DATA data;
    if (!gpos.empty()) {
      data.Attach(gpos.data(), static_cast<uint32_t>(gpos.size()));
      data.ReadLayoutTable(1, &font);
      // Needs the GPOS lookups just read, and so stands inside this branch, before the model is
      // attached to the GSUB bytes.
      data.ImportKerningFeatures(&font, nullptr, nullptr);
    }
    if (!gsub.empty()) {
      data.Attach(gsub.data(), static_cast<uint32_t>(gsub.size()));
      data.ReadLayoutTable(2, &font);
    }
    // Last, because classes come from both tables and the merge should see them all.
    data.MergeClasses();
    benchmark::DoNotOptimize(data.classes.Count());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["lookups"] = data.lookups.Count();
  }
  // The mean of the private clock, not of the benchmark's, which also counts the clean-up after
  // each pass.
  const double ours = seconds / static_cast<double>(state.iterations());
  const double peer = kip::bench::SmokeRun() ? 0 : PeerSeconds(path);
  // Taken after the peer has run, but for this process alone, so the peer's memory is not in it.
  // The value is a high-water mark over all benchmarks run so far.
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["fontTools_ms"] = peer * 1e3;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_LayoutCjk(benchmark::State& state) { ReadLayout(state, "NotoSansCJK-Regular.ttc"); }
void BM_LayoutDejaVuSans(benchmark::State& state) { ReadLayout(state, "DejaVuSans.ttf"); }
BENCHMARK(BM_LayoutCjk)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));
BENCHMARK(BM_LayoutDejaVuSans)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

}  // namespace
