// Glyph outline operations over whole fonts, one glyph at a time: every
// glyph of Nimbus Sans and of member 0 of Noto Sans CJK converted to
// quadratic (time per glyph), and glyph-level overlap removal over the CJK
// member beside FontForge's removeOverlap on the same glyphs in the same
// run (median per glyph and our ratio to it; ratio < 1: faster).  The
// outlines are loaded once, outside the timing; each timed call works on a
// fresh copy made outside the timing.  A smoke run takes the first 30
// glyphs of each font, once, and leaves FontForge out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/engine/glyph.h"
#include "support/freetype_face.h"

namespace {

using eng::GLYPH;

const std::vector<std::unique_ptr<GLYPH>>& Load(const std::string& path) {
  static std::map<std::string, std::vector<std::unique_ptr<GLYPH>>> fonts;
  auto& glyphs = fonts[path];
  if (!glyphs.empty()) return glyphs;
  eng::testsupport::FreeTypeFace face(path, 0);
  const int count = kip::bench::SmokeLimit(face.GlyphCount(), 30);
  for (int gid = 0; face.ok() && gid < count; ++gid) {
    auto g = std::make_unique<GLYPH>(1);
    if (face.LoadContour(gid, g.get()) && g->Count() > 0) glyphs.push_back(std::move(g));
  }
  if (glyphs.empty()) std::fprintf(stderr, "%s could not be loaded\n", path.c_str());
  return glyphs;
}

// Times op on a fresh copy of every glyph; counters per glyph in ms.
template <typename Op>
std::vector<double> TimeEach(benchmark::State& state, const std::vector<std::unique_ptr<GLYPH>>& glyphs, Op op) {
  std::vector<double> ms(glyphs.size());
  int failures = 0;
  for (auto _ : state) {
    double total = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      GLYPH copy(glyphs[i].get());
      const auto start = std::chrono::steady_clock::now();
      failures += op(&copy) != 0;
      ms[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      total += ms[i];
    }
    state.SetIterationTime(total / 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  state.counters["glyphs"] = static_cast<double>(glyphs.size());
  state.counters["mean_ms"] = ms.empty() ? 0 : sum / static_cast<double>(ms.size());
  state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.empty() ? 0 : ms.back();
  state.counters["failures"] = failures;
  return ms;
}

const char kNimbus[] = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char kCjk[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

void ConvertToQuadratic(benchmark::State& state, const std::string& path) {
  TimeEach(state, Load(path), [](GLYPH* g) { return g->ConvertToQuadratic(); });
}

// FontForge's median per glyph (ms) for removeOverlap over member 0 of the
// collection, run through the engine tests' fixture script; 0 when it
// cannot run.
double PeerMedian(const std::string& collection) {
  if (kip::bench::SmokeRun()) return 0;  // smoke runs leave the peer out
  const std::string member = "/tmp/kip_convert_bench_cjk0.otf";
  const std::string out = "/tmp/kip_convert_bench_peer.txt";
  const std::string extract = std::string("/usr/bin/python3 ") + KIP_EXTRACT_MEMBER_SCRIPT + " '" + collection +
                              "' " + member + " >/dev/null 2>&1";
  const std::string run = std::string("/usr/bin/python3 ") + KIP_OVERLAP_PEER_SCRIPT + " " + member + " time " + out +
                          " >/dev/null 2>&1";
  double median = 0, worst = 0;
  int count = 0;
  if (std::system(extract.c_str()) == 0 && std::system(run.c_str()) == 0) {
    std::ifstream in(out);
    in >> count >> median >> worst;
  }
  return median;
}

void RemoveOverlap(benchmark::State& state, const std::string& path) {
  const std::vector<double> ms = TimeEach(state, Load(path), [](GLYPH* g) { return g->RemoveOverlap(0, 0); });
  const double peer = PeerMedian(path);
  const double median = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["fontforge_median_ms"] = peer;
  state.counters["ratio_to_fontforge"] = peer > 0 ? median / peer : 0;
}

BENCHMARK_CAPTURE(ConvertToQuadratic, NimbusSans, std::string(kNimbus))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kip::bench::SmokeIterations(3));
BENCHMARK_CAPTURE(ConvertToQuadratic, NotoSansCJK0, std::string(kCjk))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(RemoveOverlap, NotoSansCJK0, std::string(kCjk))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
