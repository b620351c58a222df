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
#include "kip/engine/font/strings.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/glyph.h"
#include "kip/engine/numeric.h"
#include "kip/testing/oracles.h"
#include "support/test_names.h"

namespace eng {
namespace {

// winDescent is a distance below the baseline and so positive, while hheaDescender is a coordinate
// and negative below it.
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
    // Glyphs without points, such as the space, are left out of n as well as of the sums; counted,
    // they would pull both root mean squares towards zero.
    if (face->glyph->outline.n_points == 0) continue;
    FT_BBox box;
    FT_Outline_Get_BBox(&face->glyph->outline, &box);
    // Heights are clamped at the baseline. A hyphen reaching from 200 to 300 gives t = 300 and b =
    // 0, so it adds nothing to the depth below the baseline but still counts in n.
    const long t = std::max<long>(box.yMax, 0), b = std::min<long>(box.yMin, 0);
    top = std::max(top, t);
    bottom = std::min(bottom, b);
    ++n;
    sumTop += double(t) * t;
    sumBottom += double(b) * b;
  }
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(library);
  // The line height aimed at is 1.2 em. With em 1000, ascender 750 and descender -250 the gap is
  // 1200 - 1000 = 200; a font already taller than 1.2 em gets 0, not a negative gap.
  const double gap = std::max(0.0, RoundHalfDown(1.2 * em - (ascender - descender)));
  const double topRms = RoundHalfDown(std::sqrt(sumTop / n));
  const double bottomRms = -RoundHalfDown(std::sqrt(sumBottom / n));
  // bottomRms is zero or negative, so the divisor is the sum of both heights. With 600 and -200, r
  // is 0.75, and a gap of 200 splits into 150 above and 50 below. The two are equal only when both
  // are 0, where the division would be 0/0.
  const double r = topRms == bottomRms ? 1.0 : topRms / (topRms - bottomRms);
  const double up = RoundHalfDown(gap * r), down = RoundHalfDown(gap * (1 - r));
  double winTop = top, winBottom = bottom;
  // The real extremes stand if they span at least the line height. Otherwise both are replaced: in
  // the example above, extremes of 850 and -200 span 1050, less than 1200, so they become 750 +
  // 150 = 900 and -250 - 50 = -300.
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
    ASSERT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &transfer, TestNameTable()), 0) << file;
    FONT* font = transfer.get_font();
    ASSERT_NE(font, nullptr);
    const MASTERINFO& m = font->masters.Get(0);
    // A positive descender counts as 0, so that the expected line height is not reduced by it.
    const int descender = m.descender > 0 ? 0 : m.descender;
    DeriveVerticalMetrics(font, true);
    const Expected want = FromFreeType(path, m.ascender, descender, font->info.unitsPerEm);
    // Exact bounds may differ from FreeType's by a unit where a curve's
    // extremum rounds.
    EXPECT_NEAR(font->tt.winAscent, want.winAscent, 1) << file;
    EXPECT_NEAR(font->tt.winDescent, want.winDescent, 1) << file;
    EXPECT_NEAR(font->tt.hheaAscender, want.hheaAscender, 1) << file;
    EXPECT_NEAR(font->tt.hheaDescender, want.hheaDescender, 1) << file;
    // No tolerance here, because the gap comes from the stored ascender, descender and em and not
    // from outline bounds. The hhea line gap is 0 since the same gap is already divided between
    // the hhea ascender and descender.
    EXPECT_EQ(font->tt.typoLineGap, want.typoLineGap) << file;
    EXPECT_EQ(font->tt.typoAscender, m.ascender) << file;
    EXPECT_EQ(font->tt.hheaLineGap, 0) << file;
  }
}

// PrepareImportedFont's own steps on a small font: the generation
// defaults by the data read, style values from the weight name, and a
// slanting font matrix put into the outlines (vertical stems dropped).
TEST(PrepareImportedFont, DefaultsStyleValuesAndMatrixSlant) {
  struct Case {
    int32_t format;
    double slant;  // degrees
    int32_t third, fourth;
  };
  // The extra 0.0001 keeps the shift away from a whole number. With 0.25 it would be exactly 175,
  // and a tiny error in the tangent could truncate it to 174.
  const double quarter = std::atan(0.2501) * 180.0 / M_PI;  // 700 units move 175.07
  for (const Case& c : {Case{2, quarter, 31, 0}, Case{0, 0, 1, 1}}) {
    // The font is built through the same calls a reader makes, in their order: font, metric, room
    // for glyphs, then one glyph with its outline and stems. The outline is a box from (100, 0) to
    // (200, 700), and the vertical stem covers its full width.
    bv2kip_transfer_send transfer;
    transfer.begin_reading(2);
    transfer.begin_font("Slanted");
    transfer.set_metric(1, 1000);
    ASSERT_TRUE(transfer.reserve_glyphs(1));
    transfer.begin_glyph("H", nullptr, 0, 300, 0, 0);
    transfer.move_to(100, 0, 0);
    transfer.line_to(100, 700);
    transfer.line_to(200, 700);
    transfer.line_to(200, 0);
    transfer.end_outline();
    transfer.add_vstem(100, 100);
    transfer.add_hstem(0, 50);
    transfer.end_glyph();
    transfer.end_font();
    FONT* font = transfer.get_font();
    ASSERT_NE(font, nullptr);
    // These fields are set by hand after the build, so that each case controls what
    // PrepareImportedFont finds. The weight class of -1 leaves the name "Bold" to supply the 700
    // expected below.
    font->sourceFormat = c.format;
    font->matrixSlant = c.slant;
    font->masters.Get(0).fontMatrix[2] = c.slant != 0 ? 0.00025 : 0;
    AssignString(&font->info.weightName, "Bold");
    font->info.weightClass = -1;
    PrepareImportedFont(font);
    EXPECT_EQ(font->info.generationDefaults[0], 50);
    EXPECT_EQ(font->info.generationDefaults[1], 250);
    EXPECT_EQ(font->info.generationDefaults[2], c.third);
    EXPECT_EQ(font->info.generationDefaults[3], c.fourth);
    EXPECT_EQ(font->info.weightClass, 700);
    EXPECT_NE(font->info.styleFlags & 0x20, 0);
    EXPECT_EQ(font->info.panose[0], 2);
    const GLYPH* h = font->GlyphByExactName("H");
    ASSERT_NE(h, nullptr);
    // (200, 700) moves by trunc(700 * 0.2501) with the slant; the baseline stays.
    int32_t top = 0, bottom = 0;
    for (int i = 0; i < h->Count(); ++i) {
      // GetNode is called on a non-const glyph, hence the cast; the points are read and not
      // changed.
      const SPOINT* p = const_cast<GLYPH*>(h)->GetNode(i)->PointAt(1, 0, 0);
      if (p->y == 700) top = std::max<int32_t>(top, p->x);
      if (p->y == 0) bottom = std::max<int32_t>(bottom, p->x);
    }
    // The right edge moves from 200 to 200 + 175 = 375 at the top and stays at 200 on the
    // baseline, as a shear leaves points at y = 0 in place.
    EXPECT_EQ(top, c.slant != 0 ? 375 : 200);
    EXPECT_EQ(bottom, 200);
    ASSERT_NE(h->hints, nullptr);
    // After the slant the box's sides are no longer vertical, so the vertical stem would not
    // describe them. The horizontal stem stays because a shear does not change y.
    EXPECT_EQ(h->hints->Vertical().Count(), c.slant != 0 ? 0 : 1);
    EXPECT_EQ(h->hints->Horizontal().Count(), 1);
    // Both slant values must end at 0, because the outlines now carry the slant and applying it
    // again would double it.
    EXPECT_EQ(font->matrixSlant, 0);
    EXPECT_EQ(font->masters.Get(0).fontMatrix[2], 0);
  }
}

}  // namespace
}  // namespace eng
