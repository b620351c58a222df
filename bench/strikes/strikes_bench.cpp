// CharToBitmapStrike over every glyph of DejaVu Sans at 16 and 48 pixels,
// and FreeType's monochrome render of the same glyphs (unhinted) in the
// same run as the peer: the ratio of the two is printed.  After the
// 48-pixel run FontForge (fontforge-nox) makes the same two strikes with
// BitmapsAvail([16, 48]), its open time taken away (a run that only opens
// the font, the better of three each), and the ratio of both sizes
// together is printed.  The fontTools dump that builds the document runs
// once, untimed.  BMResize: a line
// drawn pixel by pixel outward from the origin, each pixel growing the
// bitmap.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/model/strike_raster.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_support.h"

namespace {

using namespace kip;

struct Font {
  std::string path;
  Obj doc = nullptr;
  std::vector<std::pair<Obj, std::string>> glyphs;  // outline character, glyph name
};

const Font* Dejavu() {
  static Font font = [] {
    Font f;
    FailFrame frame;
    InstallModelClasses();
    f.path = kip::testing::FindFont("DejaVuSans.ttf");
    if (f.path.empty()) return f;
    kip::testing::FontDump dump;
    std::string error;
    const int limit = kip::bench::SmokeLimit(100000, 20);
    if (!kip::testing::DumpFont(f.path, 0, limit, &dump, &error, true, false)) return f;
    f.doc = kip::testing::BuildFontDocument(dump);
    Obj outline = TagDictGet(f.doc, tag::font);
    for (const auto& g : dump.glyphs)
      if (Obj ch = FontGetChar(outline, g.number, nullptr, 0)) f.glyphs.emplace_back(ch, g.name);
    return f;
  }();
  return font.doc ? &font : nullptr;
}

double FreeTypeSeconds(const Font& f, int ppem) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, f.path.c_str(), 0, &face)) return 0;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
  std::vector<FT_UInt> indexes;
  for (const auto& [ch, name] : f.glyphs) indexes.push_back(FT_Get_Name_Index(face, const_cast<char*>(name.c_str())));
  const auto start = std::chrono::steady_clock::now();
  for (FT_UInt gi : indexes)
    if (!FT_Load_Glyph(face, gi, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return seconds;
}

// Seconds of one FontForge script run over the font (0 when it failed).
double FontForgeRun(const std::string& font, const std::string& script) {
  char folder[] = "/tmp/kipffstrikeXXXXXX";
  if (!::mkdtemp(folder)) return 0;
  const std::string file = std::string(folder) + "/run.pe";
  if (FILE* f = std::fopen(file.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  const std::string command = "fontforge -lang=ff -script '" + file + "' '" + font + "' >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::remove(file.c_str());
  ::rmdir(folder);
  return status == 0 ? seconds : 0;
}

// FontForge's BitmapsAvail([16, 48]) over the font, less its open time.
double FontForgeStrikesSeconds(const std::string& font) {
  double both = 1e9, open = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double b = FontForgeRun(font, "Open($1)\nBitmapsAvail([16, 48])\n");
    const double o = FontForgeRun(font, "Open($1)\n");
    if (b <= 0 || o <= 0) return 0;
    both = std::min(both, b), open = std::min(open, o);
  }
  return std::max(both - open, 1e-6);
}

std::map<int, double> gOursPerSize;  // milliseconds of one pass

void BM_StrikeDejaVu(benchmark::State& state) {
  const Font* f = Dejavu();
  if (!f) {
    state.SkipWithError("DejaVuSans.ttf or fontTools missing");
    return;
  }
  FailFrame frame;
  const int ppem = static_cast<int>(state.range(0));
  Obj strike = KipDocGetBMFont(f->doc, tag::bitmapFonts, ppem, true, 2);
  std::vector<std::pair<Obj, Obj>> pairs;
  for (const auto& [ch, name] : f->glyphs) {
    bool created = false;
    pairs.emplace_back(FontGetChar(strike, TagDictGetLong(ch, tag::charNum), &created, 1), ch);
  }
  double ours = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [sc, oc] : pairs) CharToBitmapStrike(sc, oc, 0);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  state.counters["glyphs"] = static_cast<double>(pairs.size());
  if (!kip::bench::SmokeRun() && runs > 0) {
    const double peer = FreeTypeSeconds(*f, ppem);
    std::printf("strikes at %d px: %zu glyphs, ours %.1f ms, FreeType mono %.1f ms, ratio %.1f\n", ppem, pairs.size(),
                1000 * ours / runs, 1000 * peer, peer > 0 ? ours / runs / peer : 0.0);
    gOursPerSize[ppem] = 1000 * ours / runs;
    if (ppem == 48 && gOursPerSize.count(16)) {
      const double ff = 1000 * FontForgeStrikesSeconds(f->path);
      const double both = gOursPerSize[16] + gOursPerSize[48];
      if (ff > 0)
        std::printf("strikes at 16 and 48 px: ours %.1f ms, FontForge BitmapsAvail %.1f ms (less its open), ratio %.2f\n",
                    both, ff, both / ff);
      else
        std::printf("strikes at 16 and 48 px: ours %.1f ms, FontForge did not run (fontforge-nox)\n", both);
    }
  }
}
BENCHMARK(BM_StrikeDejaVu)->Arg(16)->Arg(48)->Unit(benchmark::kMillisecond);

void BM_ResizeGrowsOutward(benchmark::State& state) {
  FailFrame frame;
  InstallModelClasses();
  const int n = kip::bench::SmokeLimit(static_cast<int>(state.range(0)), 8);
  for (auto _ : state) {
    Obj b = ObjectRetain(Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr));
    for (int i = 0; i < n; ++i) BMPixel(b, FixPoint{FixedFromInt(i), FixedFromInt(i / 2)}, kBitmapModeInk);
    ObjectRelease(b);
  }
  state.counters["pixels"] = n;
}
BENCHMARK(BM_ResizeGrowsOutward)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace


