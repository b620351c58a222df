// CharToBitmapStrike over every glyph of DejaVu Sans at 16 and 48 pixels,
// and FreeType's monochrome render of the same glyphs (unhinted) in the
// same run as the peer: the ratio of the two is printed.  The fontTools
// dump that builds the document runs once, untimed.  BMResize: a line
// drawn pixel by pixel outward from the origin, each pixel growing the
// bitmap.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdio>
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


