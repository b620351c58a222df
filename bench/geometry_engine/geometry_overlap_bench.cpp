// Overlap removal and direction correction of the editor's outline engine on
// real fonts and on overlapping circles, beside the peers on the same glyphs
// in the same run:
// - Remove Overlap (non-zero) of every glyph of DejaVu Sans (composites
//   decomposed by FreeType), one glyph at a time: the median and worst time
//   per glyph; FontForge's removeOverlap on every glyph of the same font
//   (references unlinked) and engine/base's OVERLAP on the same outlines.
//   Goal: a median per glyph no slower than FontForge's.
// - Remove Overlap of 10, 100 and 500 overlapping circles.
// - Correct direction of every glyph of Noto Sans CJK (face 0), FontForge's
//   correctDirection on every 16th glyph: time per glyph and ratio.
// Outlines are read with FreeType once, and paths built, outside the timing.
// Under KIP_BENCH_SMOKE=1 each benchmark takes a few glyphs and no peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/counting_sink.h"
#include "common/smoke.h"
#include "font_outlines.h"
#include "kip/engine/contour.h"
#include "kip/engine/overlap.h"
#include "kip/geometry/engine/overlap.h"
#include "kip/geometry/engine/paths.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"
#include "support/freetype_face.h"

namespace {

using kip::geomtest::FontGlyph;
using kip::geomtest::FontOutlines;
using Clock = std::chrono::steady_clock;


double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs a command that prints numbers; answers them, or an empty list.
std::vector<double> RunPeer(const std::string& cmd) {
  std::vector<double> out;
  FILE* pipe = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  double v;
  while (std::fscanf(pipe, "%lf", &v) == 1) out.push_back(v);
  if (pclose(pipe) != 0) out.clear();
  return out;
}

void AddGlyph(kip::GeomPath* path, const FontGlyph& glyph) {
  for (const auto& c : glyph) {
    if (c.cubics.empty()) continue;
    kip::GeomPathMoveTo(path, c.start.x, c.start.y);
    for (const kip::GeomCubic& k : c.cubics) kip::GeomPathCurveTo(path, k.p1.x, k.p1.y, k.p2.x, k.p2.y, k.p3.x, k.p3.y);
    kip::GeomPathClose(path);
  }
}

using Sink = kip::bench::CountingSink;

void BM_RemoveOverlapDejaVu(benchmark::State& state) {
  const std::string file = kip::testing::FindFont("DejaVuSans.ttf");
  if (file.empty()) {
    state.SkipWithError("DejaVuSans.ttf (fonts-dejavu-core) is missing");
    return;
  }
  const int limit = kip::bench::SmokeRun() ? 8 : 1 << 30;
  static const FontOutlines font = kip::geomtest::LoadFontOutlines(file, {});
  std::vector<int> gids;
  for (int g = 0; g < static_cast<int>(font.glyphs.size()) && static_cast<int>(gids.size()) < limit; ++g) {
    if (!font.glyphs[g].empty()) gids.push_back(g);
  }
  std::vector<double> ours(gids.size()), theirs(gids.size());
  int failures = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < gids.size(); ++i) {
      const kip::CaughtFailure f = kip::CatchFailure([&] {
        kip::GeomPath* p = kip::NewGeomPath();
        AddGlyph(p, font.glyphs[gids[i]]);
        const auto start = Clock::now();
        benchmark::DoNotOptimize(kip::GeomPathRemoveOverlap(p, 0));
        ours[i] = Ms(start);
        kip::FreeAllGeomPaths();
      });
      if (f.failed) ++failures;
    }
  }
  // engine/base's OVERLAP on the same glyphs, read by its own loader.
  eng::testsupport::FreeTypeFace loader(file);
  Sink sink;
  for (size_t i = 0; i < gids.size(); ++i) {
    eng::CONTOUR c(1);
    if (!loader.LoadContour(gids[i], &c)) continue;
    const auto start = Clock::now();
    eng::OVERLAP o;
    c.Iterate(&o, 0);
    o.Run(0);
    o.EmitFirstResult(&sink);
    theirs[i] = Ms(start);
  }
  benchmark::DoNotOptimize(sink.calls);
  const double median = Median(ours), overlapMedian = Median(theirs);
  state.counters["glyphs"] = double(gids.size());
  state.counters["failures"] = failures;
  state.counters["median_ms"] = median;
  state.counters["worst_ms"] = ours.empty() ? 0 : *std::max_element(ours.begin(), ours.end());
  state.counters["overlap_median_ms"] = overlapMedian;
  double ff = 0;
  if (!kip::bench::SmokeRun()) {
    const std::string out = "/tmp/kip_geometry_overlap_bench_ff.txt";
    const std::string cmd = std::string(kip::testing::Python()) + " " KIP_OVERLAP_PEER_SCRIPT " '" + file +
                            "' time " + out + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      std::ifstream in(out);
      int count = 0;
      double worst = 0;
      in >> count >> ff >> worst;
    }
    std::remove(out.c_str());
  }
  state.counters["fontforge_median_ms"] = ff;
  std::printf("Remove Overlap, %zu DejaVu Sans glyphs: median %.4f ms (%d failures); OVERLAP median %.4f ms; "
              "FontForge median %.4f ms; FontForge / ours %.2f (goal: at least 1); OVERLAP / ours %.2f\n",
              gids.size(), median, failures, overlapMedian, ff, median > 0 ? ff / median : 0.0,
              median > 0 ? overlapMedian / median : 0.0);
}
BENCHMARK(BM_RemoveOverlapDejaVu)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// n circles of radius 100 on a grid 120 apart: each overlaps its neighbours.
void AddCircles(kip::GeomPath* path, int n) {
  const int cols = static_cast<int>(std::ceil(std::sqrt(double(n))));
  constexpr double r = 100, k = 0.5522847498 * r;
  for (int i = 0; i < n; ++i) {
    const double cx = (i % cols) * 120.0 + (i / cols % 2) * 30.0, cy = (i / cols) * 120.0;
    kip::GeomPathMoveTo(path, cx + r, cy);
    kip::GeomPathCurveTo(path, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    kip::GeomPathCurveTo(path, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    kip::GeomPathCurveTo(path, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    kip::GeomPathCurveTo(path, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    kip::GeomPathClose(path);
  }
}

void BM_RemoveOverlapCircles(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  int32_t contours = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const kip::CaughtFailure f = kip::CatchFailure([&] {
      kip::GeomPath* p = kip::NewGeomPath();
      AddCircles(p, n);
      state.ResumeTiming();
      kip::GeomPath* r = kip::GeomPathRemoveOverlap(p, 0);
      state.PauseTiming();
      contours = r ? r->contourCount : -1;
      kip::FreeAllGeomPaths();
    });
    if (f.failed) {
      state.SkipWithError("the engine failed");
      state.ResumeTiming();
      break;
    }
    state.ResumeTiming();
  }
  state.counters["circles"] = n;
  state.counters["result_contours"] = contours;
}
BENCHMARK(BM_RemoveOverlapCircles)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_CorrectDirectionCjk(benchmark::State& state) {
  const std::string file = kip::testing::FindFont("NotoSansCJK-Regular.ttc");
  if (file.empty()) {
    state.SkipWithError("NotoSansCJK-Regular.ttc (fonts-noto-cjk) is missing");
    return;
  }
  static const FontOutlines font = kip::geomtest::LoadFontOutlines(file, {}, 0, kip::bench::SmokeRun() ? 40 : 1 << 30);
  double total = 0, every16th = 0;
  int glyphs = 0, glyphs16 = 0, failures = 0;
  for (auto _ : state) {
    total = every16th = 0;
    glyphs = glyphs16 = 0;
    for (size_t g = 0; g < font.glyphs.size(); ++g) {
      if (font.glyphs[g].empty()) continue;
      const kip::CaughtFailure f = kip::CatchFailure([&] {
        kip::GeomPath* p = kip::NewGeomPath();
        AddGlyph(p, font.glyphs[g]);
        const auto start = Clock::now();
        kip::GeomPathCorrectDirection(p);
        const double ms = Ms(start);
        total += ms;
        ++glyphs;
        if (g % 16 == 0) {
          every16th += ms;
          ++glyphs16;
        }
        kip::FreeAllGeomPaths();
      });
      if (f.failed) ++failures;
    }
  }
  const double ours = glyphs ? total / glyphs : 0, ours16 = glyphs16 ? every16th / glyphs16 : 0;
  state.counters["glyphs"] = glyphs;
  state.counters["failures"] = failures;
  state.counters["ms_per_glyph"] = ours;
  double ff = 0;
  int ffGlyphs = 0;
  if (!kip::bench::SmokeRun()) {
    const std::vector<double> v =
        RunPeer(std::string(kip::testing::Python()) + " " KIP_GEOMETRY_PEER " correct '" + file + "' 0 16");
    if (v.size() == 2 && v[1] > 0) {
      ff = 1000 * v[0] / v[1];
      ffGlyphs = static_cast<int>(v[1]);
    }
  }
  state.counters["fontforge_ms_per_glyph"] = ff;
  std::printf("Correct direction, %d Noto Sans CJK glyphs: %.3f s, %.4f ms per glyph (%.4f on every 16th; "
              "%d failures); FontForge correctDirection on %d glyphs (every 16th) %.4f ms per glyph; "
              "FontForge / ours %.2f\n",
              glyphs, total / 1000, ours, ours16, failures, ffGlyphs, ff, ours16 > 0 ? ff / ours16 : 0.0);
}
BENCHMARK(BM_CorrectDirectionCjk)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
