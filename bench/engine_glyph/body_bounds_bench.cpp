// Glyph bodies and bounds over a large font: every glyph of the first font
// of NotoSansCJK-Regular.ttc (65,535 cubic glyphs, loaded through FreeType
// once) written as glyph bodies and read back, and measured for its exact
// box.  Beside the bounds, fontTools measures the same font's glyphs with
// its BoundsPen in the same run (counters "fontTools_ms" and "ratio" = our
// time / theirs; fontTools' time includes decoding its charstrings, which
// ours has done before timing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <cstdlib>
#include <vector>

#include "common/smoke.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_body.h"
#include "support/freetype_face.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

const std::vector<std::unique_ptr<eng::GLYPH>>& Glyphs() {
  static std::vector<std::unique_ptr<eng::GLYPH>> glyphs = [] {
    std::vector<std::unique_ptr<eng::GLYPH>> all;
    eng::testsupport::FreeTypeFace face(kFont, 0);
    // A smoke run (the test command's) takes the first 500 glyphs.
    const int count = kip::bench::SmokeLimit(face.GlyphCount(), 500);
    for (int i = 0; face.ok() && i < count; ++i) {
      auto g = std::make_unique<eng::GLYPH>(1);
      face.LoadContour(i, g.get());
      g->SetName(("cid" + std::to_string(i)).c_str(), 0);
      g->Metrics(0).x = 1000;
      all.push_back(std::move(g));
    }
    return all;
  }();
  return glyphs;
}

const char* kPeer = R"(
import sys, time
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1], fontNumber=0)
gs = font.getGlyphSet()
names = font.getGlyphOrder()
start = time.perf_counter()
for n in names:
    pen = BoundsPen(gs)
    gs[n].draw(pen)
print(time.perf_counter() - start)
)";

double PeerSeconds() {
  if (kip::bench::SmokeRun()) return 0;  // smoke runs leave the peer out
  static double seconds = -1;
  if (seconds >= 0) return seconds;
  seconds = 0;
  FILE* script = std::fopen("/tmp/kip_glyph_bounds_peer.py", "w");
  if (script == nullptr) return 0;
  std::fputs(kPeer, script);
  std::fclose(script);
  const std::string command = std::string("/usr/bin/python3 /tmp/kip_glyph_bounds_peer.py ") + kFont;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    ::pclose(p);
  }
  return seconds;
}

void BM_BodyWriteAndRead(benchmark::State& state) {
  const auto& glyphs = Glyphs();
  int64_t bytes = 0;
  for (auto _ : state) {
    eng::BYTESTREAM s;
    s.Allocate(1 << 20);
    s.SetGrowable(true);
    for (const auto& g : glyphs) eng::WriteGlyphBody(g.get(), &s);
    bytes = s.Tell();
    eng::BYTESTREAM in;
    in.Attach(s.Data(), s.Tell());
    eng::GLYPH r(1);
    int read = 0;
    while (!in.AtEnd() && eng::ReadGlyphBody(&r, &in) == 1) ++read;
    benchmark::DoNotOptimize(read);
  }
  state.counters["glyphs"] = static_cast<double>(glyphs.size());
  state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_BodyWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExactBounds(benchmark::State& state) {
  eng::StartEnginePreferences();
  const auto& glyphs = Glyphs();
  double seconds = 0;
  int64_t total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& g : glyphs) {
      eng::SRECT box;
      total += g->GetExactBounds(0, &box, nullptr, 0, 0.0, 0);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  benchmark::DoNotOptimize(total);
  const double ours = seconds / static_cast<double>(state.iterations());
  const double peer = PeerSeconds();
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["fontTools_ms"] = peer * 1e3;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_ExactBounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
