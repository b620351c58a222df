// Building, direction and winding of every glyph of Noto Sans CJK (face 0,
// 65,535 glyphs), and GeomCubicIntersect on the segment pairs of overlaid
// glyphs, each beside fontTools on the same job in the same run (peer.py):
// the counters give fontTools' time and the ratio (fontTools / ours).  The
// outlines are read with FreeType once, outside the timing.  Goals: the
// whole font in under 2 s; crossings at least 20 times fontTools' rate.
// A smoke run reads the first 50 glyphs and leaves fontTools out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "font_outlines.h"
#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"

namespace {

using kip::geomtest::FontOutlines;

// Runs the peer; answers its seconds and job count, or false (always in a
// smoke run).
bool Peer(const std::string& args, double* seconds, long* jobs) {
  if (kip::bench::SmokeRun()) return false;
  const std::string cmd = std::string(kip::testing::Python()) + " " KIP_GEOMETRY_PEER " " + args + " 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return false;
  const bool read = std::fscanf(pipe, "%lf %ld", seconds, jobs) == 2;
  return pclose(pipe) == 0 && read;
}

const FontOutlines& Cjk(std::string* path) {
  static FontOutlines font;
  static std::string file;
  if (file.empty()) {
    file = kip::testing::FindFont("NotoSansCJK-Regular.ttc");
    if (!file.empty()) font = kip::geomtest::LoadFontOutlines(file, {}, 0, kip::bench::SmokeLimit(1 << 30, 50));
  }
  *path = file;
  return font;
}

void BM_BuildDirectionWindingCjk(benchmark::State& state) {
  std::string path;
  const FontOutlines& font = Cjk(&path);
  if (!font.ok) {
    state.SkipWithError("NotoSansCJK-Regular.ttc (fonts-noto-cjk) is missing");
    return;
  }
  int64_t checksum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    kip::CatchFailure([&] {
      kip::GeomScope scope;
      for (const auto& glyph : font.glyphs) {
        kip::geomtest::BuiltGlyph b = kip::geomtest::BuildGlyph(glyph);
        if (!b.path->contours) {
          kip::FreeGeomPath(b.path);
          continue;
        }
        checksum += kip::GeomPathDirection(b.path);
        const kip::GeomRect& r = b.path->bounds;
        checksum += kip::GeomPathWindingAt(b.path, (r.xMin + r.xMax) / 2, (r.yMin + r.yMax) / 2);
        kip::FreeGeomPath(b.path);
      }
    });
  }
  benchmark::DoNotOptimize(checksum);
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(state.iterations());
  state.counters["glyphs"] = double(font.glyphs.size());
  double peerSeconds = 0;
  long peerGlyphs = 0;
  if (Peer("glyphs '" + path + "' 0", &peerSeconds, &peerGlyphs)) {
    state.counters["fonttools_s"] = peerSeconds;
    state.counters["fonttools_glyphs"] = double(peerGlyphs);
    state.counters["ratio"] = peerSeconds / ours;  // fontTools' time / ours
  }
  std::printf("build, direction and winding of %zu glyphs: %.3f s (goal: under 2 s); fontTools %.3f s; "
              "ratio %.1f\n", font.glyphs.size(), ours, peerSeconds, peerSeconds > 0 ? peerSeconds / ours : 0.0);
}
BENCHMARK(BM_BuildDirectionWindingCjk)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The segment pairs (with touching boxes) of overlaid glyph pairs of DejaVu
// Sans.
std::vector<std::pair<kip::GeomCubic, kip::GeomCubic>> Pairs() {
  std::vector<std::pair<kip::GeomCubic, kip::GeomCubic>> out;
  const std::string file = kip::testing::FindFont("DejaVuSans.ttf");
  if (file.empty()) return out;
  const std::vector<uint32_t> chars = {'O', 'X', 'o', 'x', 'B', '8', 'S', 'g', 'a', 'e', '&', '@'};
  const FontOutlines font = kip::geomtest::LoadFontOutlines(file, chars);
  auto segments = [&](uint32_t gid) {
    std::vector<kip::GeomCubic> s;
    if (gid >= font.glyphs.size()) return s;
    for (const auto& c : font.glyphs[gid]) {
      for (kip::GeomCubic q : c.cubics) {
        kip::GeomCubicDegenerateLine(q);
        s.push_back(q);
      }
    }
    return s;
  };
  for (size_t i = 0; i + 1 < chars.size(); i += 2) {
    const auto a = segments(font.charToGlyph[i]);
    const auto b = segments(font.charToGlyph[i + 1]);
    for (const auto& x : a) {
      for (const auto& y : b) {
        kip::GeomRect rx, ry;
        for (auto p : {x.p0, x.p1, x.p2, x.p3}) kip::GeomRectAddPoint(rx, p);
        for (auto p : {y.p0, y.p1, y.p2, y.p3}) kip::GeomRectAddPoint(ry, p);
        if (rx.xMin > ry.xMax || ry.xMin > rx.xMax || rx.yMin > ry.yMax || ry.yMin > rx.yMax) continue;
        out.push_back({x, y});
      }
    }
  }
  return out;
}

void BM_CubicIntersectPairs(benchmark::State& state) {
  static const auto pairs = Pairs();
  if (pairs.empty()) {
    state.SkipWithError("DejaVuSans.ttf (fonts-dejavu-core) is missing");
    return;
  }
  int found = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const auto& [x, y] : pairs) {
      kip::GeomCubic a = x, b = y, a1, a2, b1, b2;
      found += kip::GeomCubicIntersect(a, b, a1, a2, b1, b2);
    }
  }
  benchmark::DoNotOptimize(found);
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(state.iterations());
  state.counters["pairs"] = double(pairs.size());
  state.counters["pairs_per_s"] =
      benchmark::Counter(double(pairs.size()), benchmark::Counter::kIsIterationInvariantRate);
  const std::string file = "/tmp/kip_geometry_bench_pairs.txt";
  {
    std::ofstream f(file);
    f.precision(17);
    for (const auto& [x, y] : pairs) {
      for (auto p : {x.p0, x.p1, x.p2, x.p3, y.p0, y.p1, y.p2, y.p3}) f << p.x << " " << p.y << " ";
      f << "\n";
    }
  }
  // The peer runs once, on the first of the calls that size the run.
  static double peerSeconds = 0;
  static long peerPairs = -1;
  if (peerPairs < 0 && !Peer("pairs " + file, &peerSeconds, &peerPairs)) peerPairs = 0;
  if (peerPairs > 0 && state.iterations() > 100) {
    state.counters["fonttools_pairs_per_s"] = double(peerPairs) / peerSeconds;
    // fontTools' time for one pass over the pairs, divided by ours.
    state.counters["ratio"] = peerSeconds / ours;
    std::printf("GeomCubicIntersect: %.0f pairs/s; curveCurveIntersections %.0f pairs/s; ratio %.0f "
                "(goal: at least 20)\n", double(pairs.size()) / ours, double(peerPairs) / peerSeconds,
                peerSeconds / ours);
  }
  std::remove(file.c_str());
}
BENCHMARK(BM_CubicIntersectPairs)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
