// The strike rasteriser's grid fit with the engine's autohinter, as the
// program runs it: DejaVu Sans at 16 pixels and Nimbus Sans at 24 against
// FreeType's unhinted monochrome renders, beside FreeType's own autohinter
// on the same measure, and the vertical stems of "l i n m h u" one width.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kip/formats/engine_autohint.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/model/strike_raster.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_support.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

using Cells = std::set<std::pair<int, int>>;

class StrikeGridFitTest : public FormatsTest, public ::testing::WithParamInterface<std::pair<const char*, int>> {};

// The widths of the ink runs of one row.
std::vector<int> Runs(Obj bits, int y) {
  std::vector<int> out;
  const BitmapLayout l = BitmapGetLayout(bits);
  int run = 0;
  for (int x = l.left; x <= l.left + l.width; ++x) {
    if (x < l.left + l.width && BitmapPixelAt(bits, x, y)) {
      ++run;
    } else if (run) {
      out.push_back(run);
      run = 0;
    }
  }
  return out;
}

// FreeType's monochrome render without dropout control, as (x, y) pixels.
bool Render(FT_Face face, FT_UInt gi, FT_Int32 load, Cells* out) {
  if (FT_Load_Glyph(face, gi, load | FT_LOAD_NO_BITMAP)) return false;
  face->glyph->outline.flags |= FT_OUTLINE_IGNORE_DROPOUTS;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO)) return false;
  const FT_Bitmap& bm = face->glyph->bitmap;
  for (int r = 0; r < static_cast<int>(bm.rows); ++r)
    for (int c = 0; c < static_cast<int>(bm.width); ++c)
      if ((bm.buffer[r * bm.pitch + c / 8] >> (7 - c % 8)) & 1)
        out->emplace(face->glyph->bitmap_left + c, face->glyph->bitmap_top - 1 - r);
  return true;
}

// The pixels set in one image only are at most 15% of those set in either.
bool Close(const Cells& a, const Cells& b) {
  Cells both = a;
  both.insert(b.begin(), b.end());
  int differ = 0;
  for (const auto& p : both) differ += (a.count(p) != b.count(p));
  return differ * 100 <= static_cast<int>(both.size()) * 15;
}

TEST_P(StrikeGridFitTest, StemsKeepOneWidthAndInkStaysNearFreeTypes) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const auto [name, ppem] = GetParam();
  std::string path, error;
  KIP_REQUIRE_FONT(path, name);
  checkLeaks_ = false;  // the loader interns names for the program
  InstallEngineAutohintRoutine();  // without it every glyph is left without stems
  InstallEngineAutohinter();
  FontDump dump;
  ASSERT_TRUE(DumpFont(path, 0, 100000, &dump, &error, true, false)) << error;
  Obj doc = BuildFontDocument(dump);
  ASSERT_TRUE(doc);
  Obj font = TagDictGet(doc, tag::font);
  Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, ppem, true, 2);
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
  int fitted = 0, close = 0, peerClose = 0;
  std::vector<std::string> outliers;
  std::map<std::string, Obj> stems;
  for (const DumpGlyph& g : dump.glyphs) {
    const FT_UInt gi = FT_Get_Name_Index(face, const_cast<char*>(g.name.c_str()));
    Cells theirs, peer;
    if (gi == 0 || !Render(face, gi, FT_LOAD_NO_HINTING, &theirs)) continue;
    Render(face, gi, FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_MONO, &peer);
    bool created = false;
    Obj sc = FontGetChar(strike, g.number, &created, 1);
    CharToBitmapStrike(sc, FontGetChar(font, g.number, nullptr, 0), kStrikeEnsureHints);
    Obj bits = TagDictGet(sc, tag::bits);
    Cells ours;
    const BitmapLayout l = BitmapGetLayout(bits);
    for (int y = l.top; y > l.top - l.height; --y)
      for (int x = l.left; x < l.left + l.width; ++x)
        if (BitmapPixelAt(bits, x, y)) ours.emplace(x, y);
    if (ours.empty() && theirs.empty()) continue;
    ++fitted;
    peerClose += Close(peer, theirs);
    if (Close(ours, theirs)) ++close;
    else if (outliers.size() < 30) outliers.push_back(g.name);
    if (g.name.size() == 1 && std::string("linmhu").find(g.name) != std::string::npos) stems[g.name] = bits;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  std::string list;
  for (const std::string& s : outliers) list += " " + s;
  std::printf("%s at %d px grid-fitted with the engine's autohinter: %d of %d within 15%% of FreeType's unhinted "
              "render (FreeType's autohinter: %d); outliers:%s\n",
              name, ppem, close, fitted, peerClose, list.c_str());
  // Every vertical stem of l i n m h u on the row at a third of the
  // x-height.
  std::set<int> widths;
  std::string shown;
  const int row = ppem / 6;
  for (const auto& [glyph, bits] : stems)
    for (int w : Runs(bits, row)) {
      widths.insert(w);
      shown += glyph + ":" + std::to_string(w) + " ";
    }
  std::printf("stems at row %d: %s\n", row, shown.c_str());
  EXPECT_EQ(stems.size(), 6u);
  EXPECT_EQ(widths.size(), 1u) << shown;
  // A fit that keeps stems one width moves a stem of 1.4 pixels to one
  // column where the unhinted render draws one or two, and holds heights
  // to the zones: most small glyphs then differ from the unhinted render by
  // more than 15%, FreeType's autohinter's as much as ours.  The share is
  // recorded beside the peer's, with a floor that catches a broken fit.
  EXPECT_GE(close * 100, fitted * 15);
  EXPECT_GE(close + fitted / 8, peerClose) << "the fit lags FreeType's autohinter";
  ObjectRelease(doc);
}

INSTANTIATE_TEST_SUITE_P(Fonts, StrikeGridFitTest,
                         ::testing::Values(std::make_pair("DejaVuSans.ttf", 16),
                                           std::make_pair("NimbusSans-Regular.otf", 24)),
                         [](const auto& info) { return std::string(info.param.first).substr(0, 6); });

}  // namespace
}  // namespace kip::testing
