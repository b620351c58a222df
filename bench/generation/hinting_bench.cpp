// Hinted device metrics in the TrueType build: DejaVu Sans (the argument:
// how many glyphs, 0 for all), every simple glyph with a fixture program
// that moves its advance, built with the 248 device sizes 8 .. 255, so the
// build runs each program at each size for hdmx and LTSH.  The peer is
// FreeType's v35 interpreter loading every glyph of the built font at the
// same sizes, timed in the same run (counters ours_ms, freetype_ms, ratio
// = ours / FreeType's; goal <= 2).  Smoke runs (KIP_BENCH_SMOKE=1) skip
// the peer.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "kip/engine/font/font.h"
#include "kip/engine/generation/tt_builder.h"
#include "kip/engine/glyph.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"

namespace {

// Loads the font, gives it zones, stems and device sizes, then writes a small program into each
// simple glyph whose index is below glyphs. Returns null when the font cannot be loaded.
std::unique_ptr<eng::FONT> HintedFont(const std::string& path, int glyphs) {
  std::unique_ptr<eng::FONT> font = eng::testsupport::LoadTestFont(path, 0, eng::testsupport::kWithOutlines);
  if (font == nullptr) return font;
  eng::ZONE z;
  z.hint.position = 0;
  z.hint.width = 29;
  font->tt.bottomZones.Append(&z);
  // Only the position changes; the top zone keeps the width of 29 set above.
  z.hint.position = 1120;
  font->tt.topZones.Append(&z);
  eng::TTSTEM v(184, 2048), h(166, 2048);
  font->tt.stemsV.Append(&v);
  font->tt.stemsH.Append(&h);
  font->tt.sizeListB.clear();
  // The counter is an int because 255 is the largest uint8_t: a byte counter would wrap to 0 and
  // the loop would never end. 255 - 8 + 1 gives the 248 sizes.
  for (int s = 8; s <= 255; ++s) font->tt.sizeListB.push_back(static_cast<uint8_t>(s));
  for (int g = 0; g < font->GlyphCount(); ++g) {
    eng::GLYPH* glyph = font->GetGlyph(g);
    // The limit is on the glyph index, not on programs written: with 20, composites among glyphs 0
    // to 19 use up places without getting a program.
    if (glyph == nullptr || g >= glyphs || (glyph->components != nullptr && glyph->components->Count() > 0)) continue;
    eng::TTH_INTERPRETER in;
    in.Attach(font.get(), glyph);
    // The last two points are not part of the outline. With 14 points n is 12, the outline is 0 to
    // 11, and n + 1 = 13 is the last point, which the program moves to change the advance.
    const int n = in.PointCount() - 2;
    if (n < 2) continue;
    int left = 0, right = 0, low = 0;
    // Strict comparisons keep the first of several equally extreme points.
    for (int i = 0; i < n; ++i) {
      if (in.current[i].x < in.current[left].x) left = i;
      if (in.current[i].x > in.current[right].x) right = i;
      if (in.current[i].y < in.current[low].y) low = i;
    }
    // The links form a chain, from left to right and from right to the last point, so they are
    // added in that order.
    in.Add(new eng::TTH_COMMAND_ALIGNH(left, 0));
    // When all points share one x, left and right are the same point, and a link from it to itself
    // is left out.
    if (right != left) in.Add(new eng::TTH_COMMAND_SINGLELINKH(left, right, 0, 0));
    in.Add(new eng::TTH_COMMAND_SINGLELINKH(right, n + 1, -1, 0));
    in.Add(new eng::TTH_COMMAND_ALIGNBOTTOM(low, 0));
    // Until this call the commands exist only in the local interpreter, which goes away at the end
    // of the iteration.
    in.StoreIntoGlyph(glyph);
  }
  return font;
}

// Returns the total seconds for all sizes of the chosen glyphs, or 0 when FreeType or the font
// cannot be opened, which the caller takes as no peer figure.
double FreeTypeSeconds(const std::string& path, int glyphs) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return 0;
  FT_UInt version = TT_INTERPRETER_VERSION_35;
  // Set before the face is opened, so that its programs run under version 35 from the start.
  FT_Property_Set(lib, "truetype", "interpreter-version", &version);
  double seconds = 0;
  if (FT_New_Face(lib, path.c_str(), 0, &face) == 0) {
    // Started after FT_New_Face, so opening the file is not counted.
    const auto start = std::chrono::steady_clock::now();
    for (int g = 0; g < glyphs && g < face->num_glyphs; ++g)
      for (int size = 8; size <= 255; ++size) {
        // A width of 0 means the same as the height.
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
        // The flags rule out embedded bitmaps and the autohinter, so the glyph's own program runs;
        // without FT_LOAD_RENDER nothing is rasterized.
        FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_MONO);
      }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return seconds;
}

void BM_HintedDeviceMetrics(benchmark::State& state) {
  const std::string path = kip::testing::FindFont("DejaVuSans.ttf");
  if (path.empty()) {
    state.SkipWithError("DejaVuSans.ttf is missing");
    return;
  }
  // An argument of 0 becomes a limit above any glyph count; the loops also stop at the font's own
  // count.
  const int glyphs = state.range(0) == 0 ? 1 << 30 : static_cast<int>(state.range(0));
  std::unique_ptr<eng::FONT> font = HintedFont(path, glyphs);
  if (font == nullptr) {
    state.SkipWithError("DejaVuSans.ttf could not be read (fontTools)");
    return;
  }
  char name[] = "/tmp/kip_hinting_bench_XXXXXX";
  // The empty file only reserves a unique name. The font goes to that name plus .ttf, so both
  // files are removed at the end.
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  const std::string out = std::string(name) + ".ttf";
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    eng::TTF_BUILDER builder(static_cast<eng::TTF_FILE*>(nullptr));
    const int status = eng::BuildFontFile(&builder, out.c_str(), font.get(), nullptr, nullptr,
                                          eng::TTB_UNICODE | eng::TTB_KEEP_ORDER | eng::TTB_HINTING |
                                              eng::TTB_VISUAL_HINTS,
                                          nullptr, nullptr);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) state.SkipWithError("the build failed");
    state.counters["hinted"] = builder.hintedGlyphs;
  }
  ours /= static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours * 1e3;
  // Only the variable's presence counts, so even a value of 0 skips the peer.
  if (std::getenv("KIP_BENCH_SMOKE") == nullptr) {
    // Reads the font just built, so it must run before the file is removed.
    const double peer = FreeTypeSeconds(out, glyphs);
    state.counters["freetype_ms"] = peer * 1e3;
    // Our time is on top here, so smaller is better: 3 s against 2 s gives 1.5.
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  }
  std::remove(out.c_str());
  std::remove(name);
}
BENCHMARK(BM_HintedDeviceMetrics)->Arg(20)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
