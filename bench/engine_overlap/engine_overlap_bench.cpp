// Overlap removal (nonzero rule) of every glyph of a font, one glyph at a
// time, reporting the median and the worst time per glyph.  The outlines
// are loaded once, outside the timing.  Where FontForge is at hand, its
// removeOverlap runs on the same glyphs in the same run (references
// unlinked), and the counters give its median and our ratio to it
// (ratio < 1: faster than FontForge).  A smoke run takes the first 30
// glyphs of each font, once, without FontForge.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/counting_sink.h"
#include "common/smoke.h"
#include "kip/engine/contour.h"
#include "kip/engine/overlap.h"
#include "support/freetype_face.h"

namespace {

using eng::CONTOUR;

struct Font {
  std::string path;
  std::vector<std::unique_ptr<CONTOUR>> glyphs;
};

const Font& Load(const std::string& path, int limit) {
  static std::map<std::string, Font> fonts;
  Font& f = fonts[path];
  if (!f.glyphs.empty()) return f;
  f.path = path;
  eng::testsupport::FreeTypeFace loader(path);
  const int count = std::min(loader.GlyphCount(), kip::bench::SmokeLimit(limit, 30));
  for (int gid = 0; loader.ok() && gid < count; ++gid) {
    auto c = std::make_unique<CONTOUR>(1);
    if (loader.LoadContour(gid, c.get()) && c->Count() > 0) f.glyphs.push_back(std::move(c));
  }
  if (f.glyphs.empty()) std::fprintf(stderr, "%s could not be loaded\n", path.c_str());
  return f;
}

// FontForge's median per glyph in milliseconds, or 0 when it cannot run.
double PeerMedian(const std::string& path) {
  if (kip::bench::SmokeRun()) return 0;  // smoke runs leave the peer out
  static std::map<std::string, double> medians;
  if (medians.count(path)) return medians[path];
  const std::string out = "/tmp/kip_overlap_bench_peer.txt";
  const std::string cmd = std::string("/usr/bin/python3 ") + KIP_OVERLAP_PEER_SCRIPT + " '" + path + "' time " + out +
                          " >/dev/null 2>&1";
  double median = 0, worst = 0;
  int count = 0;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream in(out);
    in >> count >> median >> worst;
  }
  return medians[path] = median;
}

using Sink = kip::bench::CountingSink;

void RemoveOverlaps(benchmark::State& state, const std::string& path, int limit) {
  const Font& f = Load(path, limit);
  std::vector<double> ms(f.glyphs.size());
  Sink sink;
  for (auto _ : state) {
    for (size_t i = 0; i < f.glyphs.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      eng::OVERLAP o;
      f.glyphs[i]->Iterate(&o, 0);
      o.Run(0);
      o.EmitFirstResult(&sink);
      ms[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
  }
  benchmark::DoNotOptimize(sink.calls);
  std::sort(ms.begin(), ms.end());
  const double median = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["glyphs"] = static_cast<double>(f.glyphs.size());
  state.counters["median_ms"] = median;
  state.counters["worst_ms"] = ms.empty() ? 0 : ms.back();
  if (limit > 100000) {  // the peer on whole fonts only
    const double peer = PeerMedian(path);
    state.counters["fontforge_median_ms"] = peer;
    state.counters["ratio_to_fontforge"] = peer > 0 ? median / peer : 0;
  }
}

BENCHMARK_CAPTURE(RemoveOverlaps, DejaVuSans, std::string("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 1 << 30)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kip::bench::SmokeIterations(3));
BENCHMARK_CAPTURE(RemoveOverlaps, NimbusSans, std::string("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"),
                  1 << 30)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kip::bench::SmokeIterations(3));
BENCHMARK_CAPTURE(RemoveOverlaps, NotoSansCJK, std::string("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"),
                  65536)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
