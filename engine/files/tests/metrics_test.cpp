// DeriveVerticalMetrics on the URW Type 1 fonts: the formula over the
// glyphs' exact bounds, with FreeType's exact outline boxes as the oracle.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "kip/engine/files/files.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/numeric.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

struct Expected {
  int winAscent, winDescent, hheaAscender, hheaDescender, typoLineGap;
};

// The formula over FreeType's exact boxes of every glyph with an outline.
Expected FromFreeType(const std::string& path, int ascender, int descender, int em) {
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FT_Face face = nullptr;
  EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
  long n = 0, top = INT32_MIN, bottom = INT32_MAX;
  double sumTop = 0, sumBottom = 0;
  for (FT_Long g = 0; face != nullptr && g < face->num_glyphs; ++g) {
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
    if (face->glyph->outline.n_points == 0) continue;
    FT_BBox box;
    FT_Outline_Get_BBox(&face->glyph->outline, &box);
    const long t = std::max<long>(box.yMax, 0), b = std::min<long>(box.yMin, 0);
    top = std::max(top, t);
    bottom = std::min(bottom, b);
    ++n;
    sumTop += double(t) * t;
    sumBottom += double(b) * b;
  }
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(library);
  const double gap = std::max(0.0, RoundHalfDown(1.2 * em - (ascender - descender)));
  const double topRms = RoundHalfDown(std::sqrt(sumTop / n));
  const double bottomRms = -RoundHalfDown(std::sqrt(sumBottom / n));
  const double r = topRms == bottomRms ? 1.0 : topRms / (topRms - bottomRms);
  const double up = RoundHalfDown(gap * r), down = RoundHalfDown(gap * (1 - r));
  double winTop = top, winBottom = bottom;
  if (winTop - winBottom < ascender - descender + gap) {
    winTop = ascender + up;
    winBottom = descender - down;
  }
  return {int(winTop), int(-winBottom), int(ascender + up), int(descender - down), int(gap)};
}

TEST(DeriveVerticalMetrics, UrwType1FontsFollowTheFormula) {
  for (const char* file : {"NimbusSans-Regular.t1", "NimbusRoman-Italic.t1"}) {
    std::string package;
    const std::string path = ::kip::testing::FindFont(file, &package);
    if (path.empty()) {
      if (::kip::testing::OraclesRequired()) ADD_FAILURE() << ::kip::testing::MissingText(file, package);
      continue;
    }
    bv2kip_transfer_send transfer;
    ASSERT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &transfer), 0) << file;
    FONT* font = transfer.get_font();
    ASSERT_NE(font, nullptr);
    const MASTERINFO& m = font->masters.Get(0);
    const int descender = m.descender > 0 ? 0 : m.descender;
    DeriveVerticalMetrics(font, true);
    const Expected want = FromFreeType(path, m.ascender, descender, font->info.unitsPerEm);
    // Exact bounds may differ from FreeType's by a unit where a curve's
    // extremum rounds.
    EXPECT_NEAR(font->tt.winAscent, want.winAscent, 1) << file;
    EXPECT_NEAR(font->tt.winDescent, want.winDescent, 1) << file;
    EXPECT_NEAR(font->tt.hheaAscender, want.hheaAscender, 1) << file;
    EXPECT_NEAR(font->tt.hheaDescender, want.hheaDescender, 1) << file;
    EXPECT_EQ(font->tt.typoLineGap, want.typoLineGap) << file;
    EXPECT_EQ(font->tt.typoAscender, m.ascender) << file;
    EXPECT_EQ(font->tt.hheaLineGap, 0) << file;
  }
}

}  // namespace
}  // namespace eng
