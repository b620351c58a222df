// Whole-font outline conversions: cubic to quadratic over NimbusSans-Regular
// and member 0 of NotoSansCJK-Regular, quadratic to cubic over DejaVuSans and
// LiberationSans-Regular, each glyph walked into a new contour.  The outlines
// are loaded once, outside the timing.  BM_CubicToQuadraticPeer times the
// engine and fontTools' cu2qu (cu2qu_peer.py) on the same NimbusSans glyphs
// in the same run and reports the ratio of their processor times.  A smoke
// run loads the first 50 glyphs of each font.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/engine/simple_iterator.h"
#include "kip/engine/to_curves.h"
#include "kip/engine/to_splines.h"
#include "support/freetype_face.h"

namespace {

using eng::CONTOUR;

struct Font {
  std::vector<std::unique_ptr<CONTOUR>> glyphs;
  int64_t nodes = 0;
};

const std::string kFonts = "/usr/share/fonts/";

const Font& Load(const std::string& file, int face = 0) {
  static std::map<std::string, Font> fonts;
  auto it = fonts.find(file);
  if (it != fonts.end()) return it->second;
  Font& f = fonts[file];
  eng::testsupport::FreeTypeFace loader(kFonts + file, face);
  const int count = kip::bench::SmokeLimit(loader.GlyphCount(), 50);
  for (int gid = 0; loader.ok() && gid < count; ++gid) {
    auto c = std::make_unique<CONTOUR>(1);
    loader.LoadContour(gid, c.get());
    f.nodes += c->Count();
    f.glyphs.push_back(std::move(c));
  }
  if (f.glyphs.empty()) std::fprintf(stderr, "%s could not be loaded\n", file.c_str());
  return f;
}

// Converts every glyph; answers the output points.
template <typename Converter>
int64_t ConvertAll(const Font& f) {
  int64_t points = 0;
  for (const auto& g : f.glyphs) {
    CONTOUR out(1);
    eng::SIMPLE_ITERATOR sink(&out);
    Converter it(&sink, g.get());
    g->Iterate(&it, 0);
    points += out.Count();
  }
  return points;
}

template <typename Converter>
void Run(benchmark::State& state, const Font& f) {
  if (f.glyphs.empty()) {
    state.SkipWithError("font missing");
    return;
  }
  int64_t points = 0;
  for (auto _ : state) points = ConvertAll<Converter>(f);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.glyphs.size()));
  const double glyphs = static_cast<double>(f.glyphs.size());
  state.counters["points_per_glyph"] = static_cast<double>(points) / glyphs;
  state.counters["source_points_per_glyph"] = static_cast<double>(f.nodes) / glyphs;
}

void BM_CubicToQuadraticNimbusSans(benchmark::State& state) {
  Run<eng::TO_SPLINES_ITERATOR>(state, Load("opentype/urw-base35/NimbusSans-Regular.otf"));
}
BENCHMARK(BM_CubicToQuadraticNimbusSans)->Unit(benchmark::kMillisecond);

void BM_CubicToQuadraticNotoSansCJK(benchmark::State& state) {
  Run<eng::TO_SPLINES_ITERATOR>(state, Load("opentype/noto/NotoSansCJK-Regular.ttc"));
}
BENCHMARK(BM_CubicToQuadraticNotoSansCJK)->Unit(benchmark::kMillisecond);

void BM_QuadraticToCubicDejaVuSans(benchmark::State& state) {
  Run<eng::TO_CURVES_ITERATOR>(state, Load("truetype/dejavu/DejaVuSans.ttf"));
}
BENCHMARK(BM_QuadraticToCubicDejaVuSans)->Unit(benchmark::kMillisecond);

void BM_QuadraticToCubicLiberationSans(benchmark::State& state) {
  Run<eng::TO_CURVES_ITERATOR>(state, Load("truetype/liberation2/LiberationSans-Regular.ttf"));
}
BENCHMARK(BM_QuadraticToCubicLiberationSans)->Unit(benchmark::kMillisecond);

// The engine against fontTools' cu2qu (max_err 1.0) on NimbusSans-Regular.
void BM_CubicToQuadraticPeer(benchmark::State& state) {
  const std::string file = "opentype/urw-base35/NimbusSans-Regular.otf";
  const Font& f = Load(file);
  if (f.glyphs.empty()) {
    state.SkipWithError("font missing");
    return;
  }
  double ours = 0;
  int64_t points = 0;
  int64_t passes = 0;
  // Processor time on both sides: the machines are shared and busy.
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  for (auto _ : state) {
    const double start = cpu();
    points = ConvertAll<eng::TO_SPLINES_ITERATOR>(f);
    ours += cpu() - start;
    ++passes;
  }
  ours /= static_cast<double>(passes);
  const std::string command = std::string("/usr/bin/python3 ") + KIP_CU2QU_PEER + " " + kFonts + file + " 5";
  double peer = 0;
  long peerGlyphs = 0, peerPoints = 0;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%ld %ld %lf", &peerGlyphs, &peerPoints, &peer) != 3) peer = 0;
    ::pclose(p);
  }
  if (peer <= 0) {
    state.SkipWithError("fontTools' cu2qu could not be run (python3-fonttools)");
    return;
  }
  state.counters["engine_ms"] = ours * 1000;
  state.counters["cu2qu_ms"] = peer * 1000;
  state.counters["cu2qu_over_engine"] = peer / ours;
  state.counters["points"] = static_cast<double>(points);
  state.counters["cu2qu_points"] = static_cast<double>(peerPoints);
  std::printf(
      "NimbusSans-Regular, %zu glyphs: engine %.2f ms, %lld points; cu2qu %.2f ms, %ld points; "
      "cu2qu / engine time %.1f\n",
      f.glyphs.size(), ours * 1000, static_cast<long long>(points), peer * 1000, peerPoints, peer / ours);
}
BENCHMARK(BM_CubicToQuadraticPeer)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
