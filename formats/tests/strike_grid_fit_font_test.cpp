// The strike rasteriser's grid fit with the engine's autohinter: DejaVu
// Sans at 16 pixels against FreeType's unhinted monochrome renders, and the
// vertical stems of "l i n h u" one width.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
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

class StrikeGridFitTest : public FormatsTest {};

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

TEST_F(StrikeGridFitTest, DejaVuSansSixteenPixelsKeepsItsStems) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, error;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  checkLeaks_ = false;  // the loader interns names for the program
  InstallEngineAutohinter();
  FontDump dump;
  ASSERT_TRUE(DumpFont(path, 0, 100000, &dump, &error, true, false)) << error;
  Obj doc = BuildFontDocument(dump);
  ASSERT_TRUE(doc);
  Obj font = TagDictGet(doc, tag::font);
  Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, 16, true, 2);
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, 16);
  int fitted = 0, close = 0;
  std::vector<std::string> outliers;
  std::map<std::string, Obj> stems;
  for (const DumpGlyph& g : dump.glyphs) {
    const FT_UInt gi = FT_Get_Name_Index(face, const_cast<char*>(g.name.c_str()));
    if (gi == 0 || FT_Load_Glyph(face, gi, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
    face->glyph->outline.flags |= FT_OUTLINE_IGNORE_DROPOUTS;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO)) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    std::set<std::pair<int, int>> theirs;
    for (int r = 0; r < static_cast<int>(bm.rows); ++r)
      for (int c = 0; c < static_cast<int>(bm.width); ++c)
        if ((bm.buffer[r * bm.pitch + c / 8] >> (7 - c % 8)) & 1)
          theirs.emplace(face->glyph->bitmap_left + c, face->glyph->bitmap_top - 1 - r);
    bool created = false;
    Obj sc = FontGetChar(strike, g.number, &created, 1);
    CharToBitmapStrike(sc, FontGetChar(font, g.number, nullptr, 0), kStrikeEnsureHints);
    Obj bits = TagDictGet(sc, tag::bits);
    std::set<std::pair<int, int>> ours;
    const BitmapLayout l = BitmapGetLayout(bits);
    for (int y = l.top; y > l.top - l.height; --y)
      for (int x = l.left; x < l.left + l.width; ++x)
        if (BitmapPixelAt(bits, x, y)) ours.emplace(x, y);
    std::set<std::pair<int, int>> both = theirs;
    both.insert(ours.begin(), ours.end());
    if (both.empty()) continue;
    int differ = 0;
    for (const auto& p : both) differ += (ours.count(p) != theirs.count(p));
    ++fitted;
    if (differ * 100 <= static_cast<int>(both.size()) * 15) ++close;
    else if (outliers.size() < 30) outliers.push_back(g.name);
    if (g.name.size() == 1 && std::string("linmhu").find(g.name) != std::string::npos) stems[g.name] = bits;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  std::string list;
  for (const std::string& s : outliers) list += " " + s;
  std::printf("DejaVuSans.ttf at 16 px grid-fitted with the engine's autohinter: %d of %d within 15%% of FreeType's "
              "unhinted render; outliers:%s\n", close, fitted, list.c_str());
  // Every vertical stem of l i n h u, on the row at mid x-height (m's
  // middle stem gets no hint of its own: shown, not held).
  std::set<int> widths;
  std::string shown;
  for (const auto& [name, bits] : stems) {
    for (int w : Runs(bits, 4)) {
      if (name != "m") widths.insert(w);
      shown += name + ":" + std::to_string(w) + " ";
    }
  }
  std::printf("stems at row 4: %s\n", shown.c_str());
  EXPECT_EQ(stems.size(), 6u);
  EXPECT_EQ(widths.size(), 1u) << shown;
  // Hinted stems of 1.4 pixels become one pixel where the unhinted render
  // draws one or two: most glyphs differ by more than 15% (more of them
  // since the autohinter gives psautohint's stems, about one in five stays
  // close).  Recorded, with a floor that catches a broken fit.
  EXPECT_GE(close * 100, fitted * 15);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip::testing
