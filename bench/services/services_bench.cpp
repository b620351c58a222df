// Packing every glyph of Noto Sans CJK (member 0) at 64 ppem; reading every
// pixel of a 300-ppem glyph in order through the packed block; parsing
// 10,000 characters of glyph text; the first type-ahead key over 65,535
// glyph names.  A smoke run packs the first 50 CJK glyphs only.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/app/glyph_lookup.h"
#include "kip/model/packed_rows.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"

namespace {

using namespace kip;

// One glyph's pixels, 8 to a byte, rowBytes bytes to a row; rows.size() / rowBytes is the number
// of rows.
struct Bitmap {
  std::vector<uint8_t> rows;
  size_t rowBytes;
};

// Mono renders of a font's glyphs (every `every`th).
std::vector<Bitmap> Render(const char* file, int ppem, int every, int limit) {
  // Stays empty when the font is not found or does not open, which the callers report as a skipped
  // benchmark.
  std::vector<Bitmap> out;
  const std::string path = ::kip::testing::FindFont(file, nullptr);
  if (path.empty()) return out;
  FT_Library lib;
  FT_Face face;
  FT_Init_FreeType(&lib);
  if (FT_New_Face(lib, path.c_str(), 0, &face) == 0) {
    FT_Set_Pixel_Sizes(face, 0, ppem);
    // The limit counts bitmaps kept, not glyph numbers, so blank or failing glyphs do not use it
    // up.
    for (FT_Long g = 0; g < face->num_glyphs && static_cast<int>(out.size()) < limit; g += every) {
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
      const FT_Bitmap& bm = face->glyph->bitmap;
      // Blank glyphs such as the space have no rows. A positive pitch means the buffer starts with
      // the top row, and it keeps rowBytes above zero for the later divisions.
      if (bm.rows == 0 || bm.pitch <= 0) continue;
      // FreeType reuses the glyph slot at the next load, so the pixels are copied now.
      out.push_back({std::vector<uint8_t>(bm.buffer, bm.buffer + size_t(bm.pitch) * bm.rows), size_t(bm.pitch)});
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return out;
}

void BM_PackNotoCJKAt64(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the font is rendered once.
  static const std::vector<Bitmap> glyphs = Render("NotoSansCJK-Regular.ttc", 64, 1, kip::bench::SmokeLimit(70000, 50));
  if (glyphs.empty()) return state.SkipWithError("NotoSansCJK-Regular.ttc (fonts-noto-cjk) is missing");
  std::vector<uint8_t> out;
  size_t packed = 0, unpacked = 0;
  for (auto _ : state) {
    // Reset in each round, so the counters describe one pass over the glyphs and not the sum of
    // all rounds.
    packed = unpacked = 0;
    for (const Bitmap& b : glyphs) {
      out.resize(b.rows.size());
      const size_t n = BitmapPack(b.rows, out, b.rowBytes);
      // A result of 0 counts as a glyph kept unpacked: 512 bytes that pack to 300 add 300, and
      // with a result of 0 they add 512.
      packed += n ? n : b.rows.size();
      unpacked += b.rows.size();
    }
    benchmark::DoNotOptimize(packed);
  }
  state.counters["glyphs"] = static_cast<double>(glyphs.size());
  state.counters["kept%"] = 100.0 * static_cast<double>(packed) / static_cast<double>(unpacked);
}
BENCHMARK(BM_PackNotoCJKAt64)->Unit(benchmark::kMillisecond);

void BM_SequentialPixelsAt300(benchmark::State& state) {
  static const std::vector<Bitmap> glyphs = Render("DejaVuSans.ttf", 300, 1, 200);
  if (glyphs.empty()) return state.SkipWithError("DejaVuSans.ttf (fonts-dejavu-core) is missing");
  // The glyph with the most rows.
  const Bitmap* big = &glyphs[0];
  // Compared by number of rows, not by bytes, so a wide, low glyph does not win; among equals the
  // first stays.
  for (const Bitmap& b : glyphs)
    if (b.rows.size() / b.rowBytes > big->rows.size() / big->rowBytes) big = &b;
  // Sized for the packer's stated capacity first, then cut to the length really written, so the
  // reader is given the packed bytes alone.
  std::vector<uint8_t> block(BitmapPackedCapacity(big->rows.size(), big->rowBytes));
  block.resize(BitmapPack(big->rows, block, big->rowBytes));
  FailFrame frame;
  // Every bit of a row is counted, the padding at its end included: a row of 30 bytes gives 240
  // pixels.
  const uint64_t pixels = big->rows.size() * 8;
  for (auto _ : state) {
    // A new reader for each round, so no position is carried over from the end of the last pass.
    PackedRowsReader reader(block, big->rowBytes);
    int black = 0;
    for (uint64_t i = 0; i < pixels; ++i) black += reader.Pixel(i);
    benchmark::DoNotOptimize(black);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
}
BENCHMARK(BM_SequentialPixelsAt300)->Unit(benchmark::kMicrosecond);

// A font of n names "g0".."g<n-1>" (and "a", "agrave" first), mapped by
// hooks.
struct NamesFont {
  // Its address is passed around as an Obj although it is no runtime object; the hooks cast it
  // back before use.
  std::vector<std::string> names;
};

void InstallNameHooks() {
  GlyphFontHooks hooks;
  hooks.charCount = [](Obj f) { return static_cast<int32_t>(reinterpret_cast<NamesFont*>(f)->names.size()); };
  hooks.charName = [](Obj f, int32_t code, std::string& name) {
    name = reinterpret_cast<NamesFont*>(f)->names[code];
    return true;
  };
  // A code below 128 is its own glyph number, so 'a' gives glyph 97, the one ManyNames calls "a".
  // Other codes have no glyph and give -1.
  hooks.charNumByUnicode = [](Obj, uint32_t u) { return u < 128 ? static_cast<int32_t>(u) : -1; };
  SetGlyphFontHooks(hooks);
}

NamesFont& ManyNames() {
  static NamesFont font = [] {
    NamesFont f;
    // The names run from "uni10000" to "uni75534". Apart from the three replaced below, they all
    // begin with the 'u' that the type-ahead benchmark types.
    for (int i = 0; i < 65535; ++i) f.names.push_back("uni" + std::to_string(10000 + i));
    f.names[97] = "a";
    f.names[98] = "b";
    f.names[1000] = "agrave";
    return f;
  }();
  return font;
}

void BM_ParseGlyphText10000(benchmark::State& state) {
  InstallNameHooks();
  Obj font = reinterpret_cast<Obj>(&ManyNames());
  // The pattern mixes plain characters, a glyph name after a slash, a Unicode escape and a double
  // slash. It has 19 characters, so 527 copies make 10,013; the cut to 10,000 leaves "ab/agr" at
  // the end, a name broken off in the middle.
  std::string text;
  while (text.size() < 10000) text += "ab/agrave \\u0061c//";
  text.resize(10000);
  for (auto _ : state) {
    size_t count = 0;
    // The callback has no captures and reaches the counter through the client pointer passed last.
    ParseGlyphText(text, [](int32_t, size_t, size_t, void* n) { ++*static_cast<size_t*>(n); }, font, &count);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_ParseGlyphText10000)->Unit(benchmark::kMillisecond);

void BM_FirstTypeAheadOver65535Names(benchmark::State& state) {
  InstallNameHooks();
  Obj font = reinterpret_cast<Obj>(&ManyNames());
  // A made-up handle that stands for no real view; the same value must go to TypeAheadForget at
  // the end.
  Obj view = reinterpret_cast<Obj>(0x10);
  uint64_t now = 0;
  SetTypeAheadClock([&] { return now; });
  for (auto _ : state) {
    now += 1000;  // a pause: every key is a first key
    benchmark::DoNotOptimize(TypeAheadGlyph(view, 'u', font));
  }
  TypeAheadForget(view);
  // The clock holds a reference to the local variable now, so it has to be taken out before this
  // function returns.
  SetTypeAheadClock(nullptr);
}
BENCHMARK(BM_FirstTypeAheadOver65535Names)->Unit(benchmark::kMillisecond);

}  // namespace
