// The TrueType-to-engine-font converter on DejaVuSans (autohinting off and
// on) and on member 0 of the Noto CJK collection (its TrueType side: the
// flags the OpenType reader gives a CFF font), beside fontTools loading the
// font and drawing every glyph and FontForge opening it, in the same run
// (counters "fontTools_ms", "FontForge_ms" and the ratios ours / theirs).
// Smoke runs convert the small edge-case fixture and leave the peers out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "kip/engine/font/font.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/engine/truetype/ttf_converter.h"

#include "peer.h"

namespace {

struct Case {
  const char* name;
  const char* path;
  uint32_t flags;
  bool member0;
};

const Case kCases[] = {
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0x2AE2 & ~0x0020u, false},
    {"DejaVuSans autohint", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0x2AE2, false},
    {"NotoSansCJK0 TrueType side", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0x0280 | 0x0400, true},
};

// fontTools: seconds to load the font and draw every glyph (job "draw");
// FontForge: seconds to open it (job "open").
const char* kPeer = R"PY(
import sys, time
path, job, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
start = time.perf_counter()
for _ in range(runs):
    if job == "draw":
        from fontTools.ttLib import TTFont
        from fontTools.pens.recordingPen import RecordingPen
        font = TTFont(path, fontNumber=0)
        gs = font.getGlyphSet()
        for name in font.getGlyphOrder():
            gs[name].draw(RecordingPen())
    else:
        import fontforge
        f = fontforge.open(path if not path.endswith(".ttc") else path + "(" + fontforge.fontsInFile(path)[0] + ")")
        f.close()
print((time.perf_counter() - start) / runs)
)PY";

void BM_Convert(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  const bool smoke = kip::bench::SmokeRun();
  const std::string path = smoke ? KIP_CONVERTER_FIXTURE : c.path;
  state.SetLabel(c.name);
  uint32_t offset = 0;
  if (c.member0 && !smoke) {
    eng::TTF_FILE_BUFFERED in(path.c_str(), eng::kOpenRead);
    uint32_t offsets[1];
    if (eng::ReadCollectionOffsets(&in, offsets, 1) > 0) offset = offsets[0];
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    eng::TTF_CONVERTER converter(path.c_str());
    converter.font_offset = offset;
    eng::FONT* raw = nullptr;
    if (converter.Convert(&raw, c.flags) != 0) {
      state.SkipWithError("the font did not convert");
      return;
    }
    std::unique_ptr<eng::FONT> font(raw);
    benchmark::DoNotOptimize(font->GlyphCount());
  }
  const double ours =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  const double fontTools = bench_truetype::PeerSeconds(kPeer, path, "draw", 1);
  const double fontForge = bench_truetype::PeerSeconds(kPeer, path, "open", 1);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["fontTools_ms"] = fontTools * 1e3;
  state.counters["FontForge_ms"] = fontForge * 1e3;
  state.counters["ratio_fontTools"] = fontTools > 0 ? ours / fontTools : 0;
  state.counters["ratio_FontForge"] = fontForge > 0 ? ours / fontForge : 0;
}

BENCHMARK(BM_Convert)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

}  // namespace
