// The strike rasteriser on real fonts against FreeType's monochrome
// renders, and on hand-made outlines for the grid fit, the dropout pass,
// styles and hostile input.
#include "kip/model/strike_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/reencode.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

struct Mono {
  int left = 0, top = 0, width = 0, rows = 0;
  std::vector<uint8_t> ink;  // rows x width, top first
  bool At(int x, int y) const {
    const int c = x - left, r = top - 1 - y;
    return c >= 0 && c < width && r >= 0 && r < rows && ink[static_cast<size_t>(r * width + c)];
  }
};

bool Render(FT_Face face, FT_UInt gi, bool dropouts, Mono* out, FT_Int32 load = FT_LOAD_NO_HINTING) {
  if (FT_Load_Glyph(face, gi, load | FT_LOAD_NO_BITMAP)) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  slot->outline.flags &= ~(FT_OUTLINE_IGNORE_DROPOUTS | FT_OUTLINE_SMART_DROPOUTS);
  slot->outline.flags |= dropouts ? FT_OUTLINE_SMART_DROPOUTS : FT_OUTLINE_IGNORE_DROPOUTS;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO)) return false;
  const FT_Bitmap& bm = slot->bitmap;
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  out->width = static_cast<int>(bm.width);
  out->rows = static_cast<int>(bm.rows);
  out->ink.assign(static_cast<size_t>(out->width * out->rows), 0);
  for (int r = 0; r < out->rows; ++r)
    for (int c = 0; c < out->width; ++c)
      out->ink[static_cast<size_t>(r * out->width + c)] = (bm.buffer[r * bm.pitch + c / 8] >> (7 - c % 8)) & 1;
  return true;
}

bool Near(const Mono& m, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (m.At(x + dx, y + dy)) return true;
  return false;
}

class StrikeRasterFontTest : public ModelTest, public ::testing::WithParamInterface<std::pair<const char*, int>> {};

// With flag 0x8 each glyph holds FreeType's plain render of the outline at
// the same scale and origin, and its extra pixels lie within one pixel of
// FreeType's smart-dropout render.  Grid-fitted, the ink stays close to the
// plain render.  Advances are advance x ppem / upm, halves up.
TEST_P(StrikeRasterFontTest, StrikesMatchFreeTypeMonochrome) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, error;
  KIP_REQUIRE_FONT(path, GetParam().first);
  const int ppem = GetParam().second;
  FontDump dump;
  ASSERT_TRUE(DumpFont(path, 0, 100000, &dump, &error, true, false)) << error;
  Obj doc = BuildFontDocument(dump);
  ASSERT_NE(doc, nullptr);
  HeldRef holdDoc(doc);
  ObjectRelease(doc);
  Obj font = TagDictGet(doc, tag::font);
  Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, ppem, true, 2);
  ASSERT_NE(strike, nullptr);

  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));

  int compared = 0, missing = 0, strays = 0, advancesWrong = 0, fitted = 0, fittedClose = 0, peerClose = 0;
  std::vector<std::string> outliers, fitOutliers;
  for (const DumpGlyph& g : dump.glyphs) {
    const FT_UInt gi = FT_Get_Name_Index(face, const_cast<char*>(g.name.c_str()));
    Mono plain, smart;
    if (gi == 0 && g.name != ".notdef") continue;
    if (!Render(face, gi, false, &plain) || !Render(face, gi, true, &smart)) continue;
    Obj oc = FontGetChar(font, g.number, nullptr, 0);
    bool created = false;
    Obj sc = FontGetChar(strike, g.number, &created, 1);
    ASSERT_TRUE(oc && sc);
    CharToBitmapStrike(sc, oc, kStrikePlainScale);
    Obj bits = TagDictGet(sc, tag::bits);
    ASSERT_TRUE(bits && ObjectIsKindOf(bits, kClass_VNBitmap));
    ++compared;
    const int64_t advance = (int64_t{g.advance} * ppem * 2 + dump.unitsPerEm) / (2 * dump.unitsPerEm);
    if (FixedRound(TagDictGetMReal(sc, tag::width)) != advance && ++advancesWrong <= 5)
      ADD_FAILURE() << g.name << ": advance " << FixedToDouble(TagDictGetMReal(sc, tag::width)) << ", want " << advance;
    int lost = 0, stray = 0, inked = 0;
    for (int r = 0; r < plain.rows; ++r)
      for (int c = 0; c < plain.width; ++c)
        if (plain.ink[static_cast<size_t>(r * plain.width + c)]) {
          ++inked;
          if (!BitmapPixelAt(bits, plain.left + c, plain.top - 1 - r)) ++lost;
        }
    const BitmapLayout l = BitmapGetLayout(bits);
    for (int y = l.top; y > l.top - l.height; --y)
      for (int x = l.left; x < l.left + l.width; ++x)
        if (BitmapPixelAt(bits, x, y) && !Near(smart, x, y)) ++stray;
    // FreeType rounds to 1/64 pixel and keeps a pixel whose centre lies on
    // an edge: a lost pixel is one of those ties, so few per glyph.
    if (lost * 10 > inked) ++missing;
    if (stray) ++strays;
    if ((lost || stray) && outliers.size() < 20) outliers.push_back(g.name + "(" + std::to_string(lost) + "/" + std::to_string(stray) + ")");

    // Grid-fitted: the ink against the plain render.
    CharToBitmapStrike(sc, oc, kStrikeEnsureHints);
    Obj fit = TagDictGet(sc, tag::bits);
    int both = 0, either = 0;
    std::set<std::pair<int, int>> cells;
    const BitmapLayout fl = BitmapGetLayout(fit);
    for (int y = fl.top; y > fl.top - fl.height; --y)
      for (int x = fl.left; x < fl.left + fl.width; ++x)
        if (BitmapPixelAt(fit, x, y)) cells.emplace(x, y);
    for (int r = 0; r < plain.rows; ++r)
      for (int c = 0; c < plain.width; ++c)
        if (plain.ink[static_cast<size_t>(r * plain.width + c)]) cells.emplace(plain.left + c, plain.top - 1 - r);
    for (const auto& [x, y] : cells) {
      ++either;
      if (BitmapPixelAt(fit, x, y) && plain.At(x, y)) ++both;
    }
    if (either == 0) continue;
    ++fitted;
    // FreeType's own autohinter against its plain render, the same measure.
    Mono hinted;
    if (Render(face, gi, false, &hinted, FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_MONO)) {
      std::set<std::pair<int, int>> peer;
      for (int r = 0; r < hinted.rows; ++r)
        for (int col = 0; col < hinted.width; ++col)
          if (hinted.ink[static_cast<size_t>(r * hinted.width + col)]) peer.emplace(hinted.left + col, hinted.top - 1 - r);
      int peerBoth = 0;
      for (int r = 0; r < plain.rows; ++r)
        for (int col = 0; col < plain.width; ++col)
          if (plain.ink[static_cast<size_t>(r * plain.width + col)]) {
            peer.emplace(plain.left + col, plain.top - 1 - r);
            if (hinted.At(plain.left + col, plain.top - 1 - r)) ++peerBoth;
          }
      const int peerEither = static_cast<int>(peer.size());
      if (peerEither == 0 || (peerEither - peerBoth) * 100 <= peerEither * 15) ++peerClose;
    }
    if ((either - both) * 100 <= either * 15)
      ++fittedClose;
    else if (fitOutliers.size() < 20)
      fitOutliers.push_back(g.name);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  std::string list, fitList;
  for (const std::string& s : outliers) list += " " + s;
  for (const std::string& s : fitOutliers) fitList += " " + s;
  std::printf("%s at %d px: %d glyphs, %d missing FreeType pixels, %d with pixels beyond one of its dropout render;"
              " outliers:%s\n",
              GetParam().first, ppem, compared, missing, strays, list.c_str());
  std::printf("%s at %d px grid-fitted: %d of %d within 15%% of FreeType's plain render (FreeType's autohinter:"
              " %d); outliers:%s\n",
              GetParam().first, ppem, fittedClose, fitted, peerClose, fitList.c_str());
  ASSERT_GT(compared, 100);
  EXPECT_LE(missing * 10, compared) << "at most a tenth of the glyphs lose a tenth of FreeType's pixels";
  EXPECT_LE(strays * 100, compared);
  EXPECT_EQ(advancesWrong, 0);
  // Any grid fit rounds stems and edges that the plain render cuts at pixel
  // centres, so a fitted glyph often differs from it by a column or a row:
  // FreeType's own autohinter keeps about a quarter of DejaVu Sans at 16 px
  // within 15%.  Without an autohinter (none is installed here) the fit has
  // only the box's anchor and the zones: a stretch of up to half a pixel,
  // which in Nimbus Sans at 24 px turns 2.1-pixel stems into three columns.
  // Recorded, held above a floor that catches a broken fit; formats'
  // StrikeGridFitTest measures the fit with the autohinter's stems.
  EXPECT_GE(fittedClose * 100, fitted * 3);
  if (ppem == 16) EXPECT_GE(fittedClose + fitted / 10, peerClose) << "the fit lags FreeType's autohinter";
}

INSTANTIATE_TEST_SUITE_P(Fonts, StrikeRasterFontTest,
                         ::testing::Values(std::make_pair("DejaVuSans.ttf", 16), std::make_pair("NimbusSans-Regular.otf", 24)),
                         [](const auto& info) { return std::string(info.param.first).substr(0, 6); });

}  // namespace
}  // namespace kip::testing
