// Expand stroke on real fonts, beside FreeType's stroker and FontForge on
// the same outlines in the same run: every glyph of DejaVu Sans and the
// glyph of Noto Sans CJK with most segments, width 20, round joins, butt
// caps.  Printed: our time, FreeType's, FontForge's and the ratios peer /
// ours (goal: no slower than FontForge).  FontForge is given the same glyph
// indexes (composites unlinked, every subfont of a CID-keyed font) and its
// glyph count is printed beside ours.  Outlines are read with FreeType
// and paths built outside the timing.  Under KIP_BENCH_SMOKE=1 a few glyphs
// and no peer.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H
#include FT_GLYPH_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/smoke.h"
#include "font_outlines.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/stroke/stroke.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"

namespace {

using Clock = std::chrono::steady_clock;

// The peer's numbers, each after the word PEER: FontForge writes its own
// warnings to standard output too, even into the middle of a line.
std::vector<double> RunPeer(const std::string& cmd) {
  std::vector<double> out;
  FILE* pipe = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    const char* at = std::strstr(line, "PEER ");
    if (!at) continue;
    char* end = nullptr;
    const double v = std::strtod(at + 5, &end);
    if (end != at + 5) out.push_back(v);
  }
  // FontForge may end with a failure status after its warnings: the
  // numbers it printed stand.
  pclose(pipe);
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

size_t Segments(const kip::geomtest::FontGlyph& g) {
  size_t n = 0;
  for (const auto& c : g) n += c.cubics.size();
  return n;
}

// FreeType's stroker on the glyphs: unscaled outlines are in font units,
// which the stroker reads as 26.6, so a radius of 10 * 64 is 10 units.
double FreeTypeSeconds(const std::string& file, int face, const std::vector<int>& glyphs) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return -1;
  FT_Face f;
  if (FT_New_Face(lib, file.c_str(), face, &f)) {
    FT_Done_FreeType(lib);
    return -1;
  }
  FT_Stroker stroker;
  FT_Stroker_New(lib, &stroker);
  FT_Stroker_Set(stroker, 10 * 64, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_ROUND, 10 << 16);
  double total = 0;
  for (int g : glyphs) {
    if (FT_Load_Glyph(f, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
    FT_Glyph glyph;
    if (FT_Get_Glyph(f->glyph, &glyph)) continue;
    const auto start = Clock::now();
    FT_Glyph_Stroke(&glyph, stroker, 1);
    total += std::chrono::duration<double>(Clock::now() - start).count();
    FT_Done_Glyph(glyph);
  }
  FT_Stroker_Done(stroker);
  FT_Done_Face(f);
  FT_Done_FreeType(lib);
  return total;
}

void StrokeFont(benchmark::State& state, const char* fileName, const char* package, bool mostSegments) {
  const std::string file = kip::testing::FindFont(fileName);
  if (file.empty()) {
    state.SkipWithError((std::string(fileName) + " (" + package + ") is missing").c_str());
    return;
  }
  const bool smoke = kip::bench::SmokeRun();
  const kip::geomtest::FontOutlines font = kip::geomtest::LoadFontOutlines(file, {}, 0, smoke ? 8 : 1 << 30);
  std::vector<int> chosen;
  if (mostSegments) {
    int best = -1;
    for (size_t g = 0; g < font.glyphs.size(); ++g) {
      if (best < 0 || Segments(font.glyphs[g]) > Segments(font.glyphs[best])) best = static_cast<int>(g);
    }
    if (best >= 0) chosen.push_back(best);
  } else {
    for (size_t g = 0; g < font.glyphs.size(); ++g) {
      if (!font.glyphs[g].empty()) chosen.push_back(static_cast<int>(g));
    }
  }
  double seconds = 0;
  for (auto _ : state) {
    seconds = 0;
    for (int g : chosen) {
      kip::GeomScope scope;
      kip::GeomPath* path = kip::NewGeomPath();
      kip::CatchFailure([&] { AddGlyph(path, font.glyphs[g]); });
      const auto start = Clock::now();
      kip::CatchFailure([&] {
        kip::GeomPathNormalizeCurves(path);
        benchmark::DoNotOptimize(kip::ExpandStroke(path, 20, kip::GEOM_JOIN_ROUND, 10, kip::GEOM_CAP_BUTT));
      });
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  state.counters["ours_s"] = seconds;
  if (smoke) return;
  const double ft = FreeTypeSeconds(file, 0, chosen);
  // The peer strokes the same glyphs, named by index in a file.
  char list[] = "/tmp/kip_stroke_peer_XXXXXX";
  const int fd = mkstemp(list);
  if (fd < 0) {
    state.SkipWithError("no temporary file for the peer's glyph list");
    return;
  }
  std::string indexes;
  for (int g : chosen) indexes += std::to_string(g) + "\n";
  const bool written = write(fd, indexes.data(), indexes.size()) == static_cast<ssize_t>(indexes.size());
  close(fd);
  std::vector<double> peer;
  if (written)
    peer = RunPeer(std::string(kip::testing::Python()) + " " KIP_STROKE_PEER " '" + file + "' " + list);
  unlink(list);
  state.counters["freetype_s"] = ft;
  if (peer.size() == 2) state.counters["fontforge_s"] = peer[1];
  std::printf("%s: %zu glyphs, ours %.4f s; FreeType %.4f s (FreeType / ours %.2f); ", fileName, chosen.size(),
              seconds, ft, ft / seconds);
  if (peer.size() == 2) {
    std::printf("FontForge %.4f s on %d glyphs (FontForge / ours %.2f, goal: at least 1)\n", peer[1],
                static_cast<int>(peer[0]), peer[1] / seconds);
  } else {
    std::printf("FontForge did not answer\n");
  }
}

void BM_StrokeDejaVuSans(benchmark::State& state) {
  StrokeFont(state, "DejaVuSans.ttf", "fonts-dejavu-core", false);
}
void BM_StrokeNotoCJKLargest(benchmark::State& state) {
  StrokeFont(state, "NotoSansCJK-Regular.ttc", "fonts-noto-cjk", true);
}

BENCHMARK(BM_StrokeDejaVuSans)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_StrokeNotoCJKLargest)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
