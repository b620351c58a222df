// Clean up paths on real fonts, beside FontForge on the same glyphs in the
// same run: every glyph of Nimbus Sans and DejaVu Sans (composites
// decomposed by FreeType) gets points at its extrema and is simplified at
// level 2 (em/500) and at level 5 (the automatic level), one glyph at a
// time; FontForge's addExtrema and simplify (bounds em/500 and em/100) run
// on every glyph of the same font, as cubics like ours (FontForge reads a
// TrueType font's outlines as quadratics: its time on those is printed
// beside).  Printed: our CPU time, FontForge's and the ratio FontForge /
// ours (goal: at least 1).  Outlines are read with
// FreeType and paths built outside the timing.  Under KIP_BENCH_SMOKE=1 a
// few glyphs and no peer.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "font_outlines.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/fitting/simplify.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"

namespace {

// CPU seconds of this thread: the machines that run benchmarks are shared,
// and both sides are measured by the CPU time they use (the peer by
// Python's thread_time) so that other work on the machine weighs on neither.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<double> RunPeer(const std::string& cmd) {
  std::vector<double> out;
  FILE* pipe = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  double v;
  while (std::fscanf(pipe, "%lf", &v) == 1) out.push_back(v);
  if (pclose(pipe) != 0) out.clear();
  return out;
}

void AddGlyph(kip::GeomPath* path, const kip::geomtest::FontGlyph& glyph) {
  for (const auto& c : glyph) {
    if (c.cubics.empty()) continue;
    kip::GeomPathMoveTo(path, c.start.x, c.start.y);
    for (const kip::GeomCubic& k : c.cubics) kip::GeomPathCurveTo(path, k.p1.x, k.p1.y, k.p2.x, k.p2.y, k.p3.x, k.p3.y);
    kip::GeomPathClose(path);
  }
}

void CleanUpFont(benchmark::State& state, const char* fileName, const char* package) {
  const std::string file = kip::testing::FindFont(fileName);
  if (file.empty()) {
    state.SkipWithError((std::string(fileName) + " (" + package + ") is missing").c_str());
    return;
  }
  const int limit = kip::bench::SmokeRun() ? 8 : 1 << 30;
  const kip::geomtest::FontOutlines font = kip::geomtest::LoadFontOutlines(file, {}, 0, limit);
  const double em = font.unitsPerEm;
  double seconds[2] = {0, 0};
  int glyphs = 0;
  for (auto _ : state) {
    for (int level = 0; level < 2; ++level) {
      double total = 0;
      glyphs = 0;
      for (const auto& glyph : font.glyphs) {
        if (glyph.empty()) continue;
        kip::GeomScope scope;
        kip::GeomPath* path = kip::NewGeomPath();
        kip::CatchFailure([&] { AddGlyph(path, glyph); });
        ++glyphs;
        const double start = ThreadSeconds();
        kip::CatchFailure([&] {
          kip::GeomPath* out = level == 0 ? kip::GeomPathSimplify(path, em / 500, 20, 16, true, true)
                                          : kip::GeomPathSimplifyAuto(path, true, true, false);
          benchmark::DoNotOptimize(out);
        });
        total += ThreadSeconds() - start;
      }
      seconds[level] = total;
    }
  }
  state.counters["level2_s"] = seconds[0];
  state.counters["level5_s"] = seconds[1];
  if (kip::bench::SmokeRun()) return;
  const std::vector<double> peer = RunPeer(std::string(kip::testing::Python()) + " " KIP_CLEANUP_PEER " '" + file +
                                           "' 0.002 0.01");
  // Glyph count, then per level FontForge's seconds on the outlines as it
  // reads them and on the same outlines as cubics (the job ours does).
  if (peer.size() != 5) {
    std::printf("%s: %d glyphs, level 2 %.3f s, level 5 %.3f s; FontForge did not answer\n", fileName, glyphs,
                seconds[0], seconds[1]);
    return;
  }
  state.counters["fontforge_level2_s"] = peer[2];
  state.counters["fontforge_level5_s"] = peer[4];
  state.counters["fontforge_as_read_level2_s"] = peer[1];
  state.counters["fontforge_as_read_level5_s"] = peer[3];
  std::printf("%s: %d glyphs (FontForge %d): extrema + level 2 %.3f s, FontForge %.3f s, FontForge / ours %.2f; "
              "extrema + level 5 %.3f s, FontForge (em/100) %.3f s, FontForge / ours %.2f (goal: at least 1)",
              fileName, glyphs, static_cast<int>(peer[0]), seconds[0], peer[2], peer[2] / seconds[0], seconds[1],
              peer[4], peer[4] / seconds[1]);
  if (peer[1] != peer[2] || peer[3] != peer[4]) {
    std::printf("; FontForge on its quadratic reading: level 2 %.3f s (FontForge / ours %.2f), level 5 %.3f s (%.2f)",
                peer[1], peer[1] / seconds[0], peer[3], peer[3] / seconds[1]);
  }
  std::printf("\n");
}

void BM_CleanUpNimbusSans(benchmark::State& state) {
  CleanUpFont(state, "NimbusSans-Regular.otf", "fonts-urw-base35");
}
void BM_CleanUpDejaVuSans(benchmark::State& state) { CleanUpFont(state, "DejaVuSans.ttf", "fonts-dejavu-core"); }

BENCHMARK(BM_CleanUpNimbusSans)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CleanUpDejaVuSans)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
