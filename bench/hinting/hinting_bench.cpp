// Running visual hint programs: every glyph of DejaVu Sans (the argument:
// how many glyphs, 0 for all) with a fixture program, at each of the 248
// sizes 8 .. 255 that a VDMX table asks for.  The peer is FreeType's v35
// interpreter loading DejaVu Sans's own hinted glyphs at the same sizes,
// timed in the same run (counters ours_ms, freetype_ms, ratio = ours /
// FreeType's; goal <= 1.5).  Smoke runs (KIP_BENCH_SMOKE=1) skip the peer.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"

namespace {

struct Fixture {
  std::string path;
  std::unique_ptr<eng::FONT> font;
};

Fixture& Font() {
  static Fixture f = [] {
    Fixture x;
    x.path = kip::testing::FindFont("DejaVuSans.ttf");
    if (!x.path.empty()) x.font = eng::testsupport::LoadTestFont(x.path, 0, eng::testsupport::kWithOutlines);
    if (x.font != nullptr) {
      eng::ZONE z;
      z.hint.position = 0;
      z.hint.width = 29;
      x.font->tt.bottomZones.Append(&z);
      z.hint.position = 1120;
      z.hint.width = 29;
      x.font->tt.topZones.Append(&z);
      z.hint.position = 1493;
      x.font->tt.topZones.Append(&z);
      eng::TTSTEM v(184, 2048), h(166, 2048);
      x.font->tt.stemsV.Append(&v);
      x.font->tt.stemsH.Append(&h);
    }
    return x;
  }();
  return f;
}

// A program as an autohinter would make: the left and right extremes
// linked at the vertical stem, the lowest and highest points aligned, the
// middle point interpolated, a delta at small sizes.
void FixtureProgram(eng::TTH_INTERPRETER& in) {
  const int n = in.PointCount() - 2;
  if (n <= 0) return;
  int left = 0, right = 0, low = 0, high = 0;
  for (int i = 0; i < n; ++i) {
    const auto& p = in.unhinted[static_cast<size_t>(i)];
    if (p.x < in.unhinted[static_cast<size_t>(left)].x) left = i;
    if (p.x > in.unhinted[static_cast<size_t>(right)].x) right = i;
    if (p.y < in.unhinted[static_cast<size_t>(low)].y) low = i;
    if (p.y > in.unhinted[static_cast<size_t>(high)].y) high = i;
  }
  in.Add(new eng::TTH_COMMAND_ALIGNH(left, 0));
  if (right != left) in.Add(new eng::TTH_COMMAND_SINGLELINKH(left, right, 0, 0));
  in.Add(new eng::TTH_COMMAND_ALIGNBOTTOM(low, 0));
  if (high != low) in.Add(new eng::TTH_COMMAND_ALIGNTOP(high, 0));
  if (n > 2 && high != low) in.Add(new eng::TTH_COMMAND_INTERPOLATEV(n / 2, low, high, 0));
  in.Add(new eng::TTH_COMMAND_MIDDLEDELTAV(high, -4, 9, 12));
  in.OrderCommands();
}

double FreeTypeSeconds(const std::string& path, int glyphs) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return 0;
  FT_UInt version = TT_INTERPRETER_VERSION_35;
  FT_Property_Set(lib, "truetype", "interpreter-version", &version);
  double seconds = 0;
  if (FT_New_Face(lib, path.c_str(), 0, &face) == 0) {
    const auto start = std::chrono::steady_clock::now();
    for (int g = 0; g < glyphs; ++g) {
      for (int size = 8; size <= 255; ++size) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
        FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
      }
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return seconds;
}

void BM_RunAtVdmxSizes(benchmark::State& state) {
  Fixture& f = Font();
  if (f.font == nullptr) {
    state.SkipWithError("DejaVuSans.ttf or fontTools is missing");
    return;
  }
  const int all = f.font->GlyphCount();
  const int glyphs = state.range(0) == 0 ? all : std::min<int>(all, static_cast<int>(state.range(0)));
  eng::TTH_INTERPRETER in;
  in.SetFont(f.font.get());
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int g = 0; g < glyphs; ++g) {
      in.Clear();
      in.SetGlyph(f.font->GetGlyph(g));
      in.SetSize(48);
      FixtureProgram(in);
      for (int size = 8; size <= 255; ++size) {
        in.Run(size, false);
        benchmark::DoNotOptimize(in.current.data());
      }
    }
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ours /= static_cast<double>(state.iterations());
  state.counters["glyphs"] = glyphs;
  state.counters["ours_ms"] = ours * 1e3;
  if (std::getenv("KIP_BENCH_SMOKE") == nullptr) {
    const double peer = FreeTypeSeconds(f.path, glyphs);
    state.counters["freetype_ms"] = peer * 1e3;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  }
}
BENCHMARK(BM_RunAtVdmxSizes)->Arg(20)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
