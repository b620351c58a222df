// Reading the 35 PFB fonts of fonts-urw-base35 into engine FONTs (outlines,
// hints, encodings), against FontForge opening the same files and FreeType
// loading every glyph unscaled, in the same run.  Counters: the processor
// milliseconds of each and the ratios (below 1: faster than the peer).  The goal is at
// most 0.2 of FontForge.  A smoke run reads the first two fonts once,
// without the peers.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/engine/postscript/t1reader.h"

namespace {

const char* const kFonts[] = {
    "C059-BdIta", "C059-Bold", "C059-Italic", "C059-Roman", "D050000L", "NimbusMonoPS-Bold",
    "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic", "NimbusMonoPS-Regular", "NimbusRoman-Bold",
    "NimbusRoman-BoldItalic", "NimbusRoman-Italic", "NimbusRoman-Regular", "NimbusSans-Bold",
    "NimbusSans-BoldItalic", "NimbusSans-Italic", "NimbusSans-Regular", "NimbusSansNarrow-Bold",
    "NimbusSansNarrow-BoldOblique", "NimbusSansNarrow-Oblique", "NimbusSansNarrow-Regular", "P052-Bold",
    "P052-BoldItalic", "P052-Italic", "P052-Roman", "StandardSymbolsPS", "URWBookman-Demi",
    "URWBookman-DemiItalic", "URWBookman-Light", "URWBookman-LightItalic", "URWGothic-Book",
    "URWGothic-BookOblique", "URWGothic-Demi", "URWGothic-DemiOblique", "Z003-MediumItalic"};

std::vector<std::string> Paths() {
  std::vector<std::string> out;
  for (const char* f : kFonts) out.push_back(std::string("/usr/share/fonts/X11/Type1/") + f + ".pfb");
  if (kip::bench::SmokeRun()) out.resize(2);
  return out;
}

// Processor time of this thread in milliseconds: the machines here are
// shared, so wall time says little; the peer measures its process time too.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}
double Millis(double start) { return CpuNow() - start; }

double ReadAll(const std::vector<std::string>& paths, int64_t* glyphs) {
  const double start = CpuNow();
  for (const std::string& p : paths) {
    eng::T1READER reader(p.c_str());
    eng::FONT* font = nullptr;
    reader.ReadFont(&font, nullptr, 0);
    if (font != nullptr) *glyphs += font->GlyphCount();
    delete font;
  }
  return Millis(start);
}

double FreeTypeAll(const std::vector<std::string>& paths) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) return 0;
  const double start = CpuNow();
  for (const std::string& p : paths) {
    FT_Face face;
    if (FT_New_Face(lib, p.c_str(), 0, &face) != 0) continue;
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
      FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
    }
    FT_Done_Face(face);
  }
  const double ms = Millis(start);
  FT_Done_FreeType(lib);
  return ms;
}

double FontForgeAll(const std::vector<std::string>& paths) {
  std::string cmd = std::string("/usr/bin/python3 ") + KIP_T1_PEER_SCRIPT + " 3";
  for (const std::string& p : paths) cmd += " '" + p + "'";
  cmd += " 2>/dev/null";
  return kip::bench::PeerLastNumber(cmd) * 1000;
}

void ReadUrwPfb(benchmark::State& state) {
  const std::vector<std::string> paths = Paths();
  double best = 1e300;
  int64_t glyphs = 0;
  for (auto _ : state) {
    glyphs = 0;
    best = std::min(best, ReadAll(paths, &glyphs));
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.counters["kip_ms"] = best;
  if (kip::bench::SmokeRun()) return;
  double freetype = 1e300;
  for (int i = 0; i < 3; ++i) freetype = std::min(freetype, FreeTypeAll(paths));
  const double fontforge = FontForgeAll(paths);
  state.counters["freetype_ms"] = freetype;
  state.counters["fontforge_ms"] = fontforge;
  state.counters["ratio_to_fontforge"] = fontforge > 0 ? best / fontforge : 0;
  state.counters["ratio_to_freetype"] = freetype > 0 ? best / freetype : 0;
}

BENCHMARK(ReadUrwPfb)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

}  // namespace
