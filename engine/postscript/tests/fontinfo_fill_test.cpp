// FONTINFO::FillFromFont on NimbusSans-Regular (read by the Type 1 reader)
// and on DejaVuSans.ttf (em 2048, loaded through FreeType): widths, control
// boxes (fontTools' ControlBoundsPen), italic angle and underline at em
// 1000 with RoundHalfDown, checked with exact rationals; the AFM's KPX
// pairs set as kerning come back and a deleted partner is dropped.  Also
// FONT::AddBlankGlyph, the width statistics and instance names.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <map>
#include <sstream>

#include "t1_support.h"

namespace eng {
namespace {

namespace fontinfo_fill_test {
using namespace t1test;

// RoundHalfDown(v × 1000 / em) in integers: ceil((1000 v - em / 2) / em).
int Expected(int64_t v, int64_t em) {
  // Doubling both sides keeps em / 2 whole for an odd em. C++ division truncates toward zero, so
  // only a positive numerator needs den - 1 added to give the ceiling. With v = 1 and em = 2000,
  // num is 0 and the half rounds down to 0; with v = 3 and em = 2048, 3952 / 4096 rounds up to 1.
  const int64_t num = 1000 * v * 2 - em;
  const int64_t den = 2 * em;
  return static_cast<int>(num >= 0 ? (num + den - 1) / den : -((-num) / den));
}

// One glyph as the script reports it, in unscaled font units. The box is min x, min y, max x, max
// y, and it stays zero when empty or fractional is set, so test those flags before using it.
struct Bounds {
  int advance = 0;
  bool empty = true;
  bool fractional = false;
  int box[4] = {};
};

// Runs the script on the font and keys its lines by glyph name; a repeated name keeps its last
// line. The third field is read as text because it is either a marker or the first box number.
std::map<std::string, Bounds> OracleBounds(const std::string& path) {
  std::map<std::string, Bounds> out;
  std::istringstream lines(RunFixtureScript("control_bounds.py", {path}));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    std::string name, first;
    Bounds b;
    // A line without a name, a whole-number advance and a third field is passed over.
    if (!(w >> name >> b.advance >> first)) continue;
    if (first == "~") {
      // Such a glyph has an outline, so it must not fall under the zero-box check for empty
      // glyphs.
      b.empty = false;
      b.fractional = true;
    } else if (first != "-") {
      b.empty = false;
      b.box[0] = std::stoi(first);
      w >> b.box[1] >> b.box[2] >> b.box[3];
    }
    out[name] = b;
  }
  return out;
}

// Compares the filled record with the oracle, entry i against glyph i of the font and by name
// against the script. A failed ASSERT leaves only this function; the calling test goes on.
void ExpectEntries(const FONTINFO& info, const FONT& font, const std::map<std::string, Bounds>& oracle, int em) {
  ASSERT_EQ(static_cast<int>(info.glyphMetrics.size()), font.GlyphCount());
  ASSERT_FALSE(oracle.empty());
  SRECT all;
  int loaderDiffers = 0;
  for (size_t i = 0; i < info.glyphMetrics.size(); ++i) {
    const auto& entry = info.glyphMetrics[i];
    ASSERT_NE(entry->name, nullptr);
    auto it = oracle.find(entry->name);
    ASSERT_NE(it, oracle.end()) << entry->name;
    const Bounds& b = it->second;
    EXPECT_EQ(entry->width, Expected(b.advance, em)) << entry->name;
    SRECT raw;
    font.GetGlyph(static_cast<int>(i))->GetBounds(&raw, 0);
    // The unscaled box is compared first, which separates a difference in loading from an error in
    // scaling. A glyph whose outline was lost altogether is not excused: its raw box is empty, so
    // it goes on to the last branch and is compared there.
    if (!b.empty && !b.fractional && !raw.IsEmpty() &&
        (raw.min.x != b.box[0] || raw.min.y != b.box[1] || raw.max.x != b.box[2] || raw.max.y != b.box[3])) {
      // The font's loader placed a component otherwise than fontTools.
      ++loaderDiffers;
    } else if (b.fractional) {
      // A scaled component's box in fractions: FreeType's points differ.
    } else if (b.empty) {
      EXPECT_EQ(entry->bbox.min.x, 0);
      EXPECT_EQ(entry->bbox.max.y, 0);
    } else {
      EXPECT_EQ(entry->bbox.min.x, Expected(b.box[0], em)) << entry->name;
      EXPECT_EQ(entry->bbox.min.y, Expected(b.box[1], em)) << entry->name;
      EXPECT_EQ(entry->bbox.max.x, Expected(b.box[2], em)) << entry->name;
      EXPECT_EQ(entry->bbox.max.y, Expected(b.box[3], em)) << entry->name;
    }
    // The union takes the record's own rounded boxes, including those of glyphs excused above, so
    // the font box can be checked whatever the loader did.
    all.Include(entry->bbox);
  }
  // The limit stops the exemption from hiding a general failure to load outlines.
  EXPECT_LE(loaderDiffers, 3);
  EXPECT_EQ(info.metrics.bbox.min.x, all.min.x);
  EXPECT_EQ(info.metrics.bbox.max.y, all.max.y);
}

// Kerning is put on the font before the fill, since the record's pairs come from the font's glyphs
// at that moment.
TEST(FillFromFont, NimbusSansWithKerning) {
  std::string pfb, afmPath;
  KIP_REQUIRE_FONT(pfb, "NimbusSans-Regular.pfb");
  KIP_REQUIRE_FONT(afmPath, "NimbusSans-Regular.afm");
  if (!::kip::testing::HavePythonModule("fontTools")) KIP_ORACLE_MISSING("fontTools", "python3-fonttools");
  ReadResult r = ReadPath(pfb);
  ASSERT_EQ(r.result, 1);
  FONT& font = *r.font;
  std::map<std::string, int> index;
  for (int i = 0; i < font.GlyphCount(); ++i) index[font.GetGlyph(i)->GetName()] = i;
  // The AFM's pairs become the font's kerning.
  std::ifstream afm(afmPath);
  std::string line;
  std::map<std::pair<std::string, std::string>, int> kpx;
  while (std::getline(afm, line)) {
    std::istringstream w(line);
    std::string key, a, b;
    int v;
    // Both names are looked up with count first, because index[a] on an unknown name would insert
    // it as glyph 0 and kern the wrong glyph.
    if (w >> key >> a >> b >> v && key == "KPX" && index.count(a) && index.count(b)) {
      font.GetGlyph(index[a])->SetKernPair(index[b], v, 0, 1);
      kpx[{a, b}] = v;
    }
  }
  // Guards against an AFM that yields few or no pairs, which would leave the comparison below with
  // little to prove.
  ASSERT_GT(kpx.size(), 1000u);
  // A partner deleted from the font: its pair is dropped.
  font.GetGlyph(index["A"])->SetKernPair(font.GlyphCount() + 3, -40, 0, 1);

  FONTINFO info;
  info.FillFromFont(&font, nullptr, 0);
  EXPECT_EQ(info.unitsPerEm, 1000);
  EXPECT_EQ(std::string(info.fontName), "NimbusSans-Regular");
  EXPECT_EQ(info.italicAngle, 0);
  EXPECT_EQ(info.underlinePosition, -151);
  EXPECT_EQ(info.underlineThickness, 50);
  EXPECT_EQ(std::string(info.weightName), "Regular");
  ExpectEntries(info, font, OracleBounds(pfb), 1000);
  size_t pairs = 0;
  for (const auto& entry : info.glyphMetrics) {
    for (int k = 0; k < entry->kernPairs.Count(); ++k) {
      const KERNPAIR& p = entry->kernPairs.pairs.Data()[k];
      // The right side is an index into glyphMetrics, so its range is checked before it is used as
      // a subscript.
      ASSERT_GE(p.right, 0);
      ASSERT_LT(p.right, static_cast<int>(info.glyphMetrics.size()));
      auto it = kpx.find({entry->name, info.glyphMetrics[static_cast<size_t>(p.right)]->name});
      ASSERT_NE(it, kpx.end());
      EXPECT_EQ(p.value, it->second);
      ++pairs;
    }
  }
  // Every pair in the record was found in kpx, so an equal count also shows that none was lost and
  // that the pair with the deleted partner is absent.
  EXPECT_EQ(pairs, kpx.size());
  // The width statistics: all 27 weighted names are present.
  int64_t weighted = 0;
  // The weights add up to 1000, which is why the sum is divided by 1000 below; the integer
  // division drops the fraction.
  const std::pair<const char*, int> weights[] = {
      {"a", 64}, {"b", 14}, {"c", 27}, {"d", 35}, {"e", 100}, {"f", 20}, {"g", 14}, {"h", 42}, {"i", 63},
      {"j", 3},  {"k", 6},  {"l", 35}, {"m", 20}, {"n", 56},  {"o", 56}, {"p", 17}, {"q", 4},  {"r", 49},
      {"s", 56}, {"t", 71}, {"u", 31}, {"v", 10}, {"w", 18},  {"x", 3},  {"y", 18}, {"z", 2},  {"space", 166}};
  int maxAdvance = 0;
  // The maximum runs over every glyph, not just the weighted ones.
  for (int i = 0; i < font.GlyphCount(); ++i) maxAdvance = std::max<int>(maxAdvance, font.GetGlyph(i)->Metrics(0).x);
  for (auto [name, w] : weights) weighted += static_cast<int64_t>(font.GetGlyph(index[name])->Metrics(0).x) * w;
  EXPECT_EQ(info.metrics.averageWidth, weighted / 1000);
  EXPECT_EQ(info.metrics.maxAdvance, maxAdvance);
  // The stem snaps stay in font units at em 1000.
  EXPECT_EQ(info.metrics.stemSnapH[0], 81);
}

// An engine FONT from a TrueType font through FreeType: names, advances and
// every outline point (off-curve points as quadratic nodes).
std::unique_ptr<FONT> LoadWithFreeType(const std::string& path) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) return nullptr;
  FT_Face face;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) return nullptr;
  auto font = std::make_unique<FONT>(1);
  font->info.unitsPerEm = face->units_per_EM;
  font->tt.unitsPerEm = face->units_per_EM;
  font->info.underlinePosition = face->underline_position;
  font->info.underlineThickness = face->underline_thickness;
  // The table pointer is null for a font without 'post', and the angle then keeps its default. The
  // angle is 16.16 fixed point: -786432 / 65536 is -12 degrees.
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
    font->info.italicAngle = post->italicAngle / 65536.0;
  }
  for (FT_Long g = 0; g < face->num_glyphs; ++g) {
    // Without scaling, coordinates and advances arrive in font units, as the fill expects. A glyph
    // that fails to load is skipped, which shifts the later indices, so glyphs are matched to the
    // oracle by name.
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
    char name[128] = {};
    FT_Get_Glyph_Name(face, static_cast<FT_UInt>(g), name, sizeof name);
    auto glyph = std::make_unique<GLYPH>(1);
    glyph->SetName(name, 0);
    glyph->Metrics(0) = SPOINT(static_cast<int>(face->glyph->metrics.horiAdvance), 0);
    // The outline belongs to the face's glyph slot and lasts only until the next load, so its
    // points are copied into nodes here.
    const FT_Outline& o = face->glyph->outline;
    int start = 0;
    for (int c = 0; c < o.n_contours; ++c) {
      // contours[c] is the index of the contour's last point, hence the inclusive test. With ends
      // 3 and 7 the contours are points 0 to 3 and 4 to 7.
      for (int p = start; p <= o.contours[c]; ++p) {
        const SPOINT pt(static_cast<int>(o.points[p].x), static_cast<int>(o.points[p].y));
        // The first point opens the contour as a move whatever its tag. No implied on-curve points
        // are added; they lie between two control points and could not widen the control box.
        const uint16_t type = p == start ? kNodeMove : (FT_CURVE_TAG(o.tags[p]) == FT_CURVE_TAG_ON ? kNodeLine : kNodeOffCurve);
        NODE node(1, type, &pt);
        glyph->AppendNode(&node);
      }
      start = o.contours[c] + 1;
    }
    font->AppendGlyph(glyph.release());
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return font;
}

// Distances must come out scaled from em 2048 to 1000: an advance of 1024 becomes 500.
TEST(FillFromFont, DejaVuSansAtEm2048) {
  std::string ttf;
  KIP_REQUIRE_FONT(ttf, "DejaVuSans.ttf");
  if (!::kip::testing::HavePythonModule("fontTools")) KIP_ORACLE_MISSING("fontTools", "python3-fonttools");
  std::unique_ptr<FONT> font = LoadWithFreeType(ttf);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->info.unitsPerEm, 2048);
  FONTINFO info;
  info.FillFromFont(font.get(), nullptr, 0);
  EXPECT_EQ(info.unitsPerEm, 1000);
  // The angle is in degrees, so it passes through unscaled and is compared exactly.
  EXPECT_EQ(info.italicAngle, font->info.italicAngle);
  EXPECT_EQ(info.underlinePosition, Expected(font->info.underlinePosition, 2048));
  EXPECT_EQ(info.underlineThickness, Expected(font->info.underlineThickness, 2048));
  ExpectEntries(info, *font, OracleBounds(ttf), 2048);
  // -0.5 rounds to -1.
  EXPECT_EQ(Expected(-1, 2000), -1);
}

TEST(FillFromFont, BlankGlyphsAndEmptyBoxes) {
  FONT font(1);
  font.info.unitsPerEm = 1000;
  const int i = font.AddBlankGlyph("space");
  EXPECT_EQ(i, 0);
  ASSERT_NE(font.GetGlyph(0), nullptr);
  EXPECT_EQ(std::string(font.GetGlyph(0)->GetName()), "space");
  EXPECT_EQ(font.GetGlyph(0)->Metrics(0).x, 500);
  EXPECT_EQ(font.GetGlyph(0)->Count(), 0);
  // A glyph without outline gets the box (0, 0, 0, 0), so the font box
  // holds the origin.
  auto glyph = std::make_unique<GLYPH>(1);
  glyph->SetName("dot", 0);
  // Two points are enough for a box away from the origin, (100, 200) to (150, 260).
  for (SPOINT p : {SPOINT(100, 200), SPOINT(150, 260)}) {
    NODE node(1, glyph->Count() == 0 ? kNodeMove : kNodeLine, &p);
    glyph->AppendNode(&node);
  }
  font.AppendGlyph(glyph.release());
  FONTINFO info;
  info.FillFromFont(&font, nullptr, 0);
  ASSERT_EQ(info.glyphMetrics.size(), 2u);
  EXPECT_EQ(info.glyphMetrics[0]->bbox.max.x, 0);
  // The dot alone would give a minimum of (100, 200); zero here shows that the blank glyph's box
  // was included.
  EXPECT_EQ(info.metrics.bbox.min.x, 0);
  EXPECT_EQ(info.metrics.bbox.min.y, 0);
  EXPECT_EQ(info.metrics.bbox.max.y, 260);
  FONTINFO none;
  // A null font is accepted and leaves the record without glyph entries.
  none.FillFromFont(nullptr, nullptr, 0);
  EXPECT_TRUE(none.glyphMetrics.empty());
}

TEST(FillFromFont, InstanceNames) {
  MMDESIGN d;
  BLENDVECTOR one;
  // With no axes there is nothing to append, so the base name comes back alone.
  EXPECT_EQ(d.InstanceName("MyFont", one, " "), "MyFont");
  ASSERT_TRUE(d.AddAxis("Weight"));
  ASSERT_TRUE(d.AddAxis("Width"));
  // Only the first two values matter, one for each axis in the order added; the rest fill the
  // array of four.
  const double design[4] = {700, 500, 0, 0};
  BLENDVECTOR w;
  d.DesignToWeights(design, &w);
  EXPECT_EQ(d.InstanceName("MyFont", w, " "), "MyFont_700 wt 500 wd");
  // The separator goes between the values and their labels, while the base name is joined by an
  // underscore in both cases. Without a base name that underscore goes too.
  EXPECT_EQ(d.InstanceName("MyFont", w, "_"), "MyFont_700_wt_500_wd");
  EXPECT_EQ(d.InstanceName(nullptr, w, " "), "700 wt 500 wd");
}

}  // namespace fontinfo_fill_test
}  // namespace
}  // namespace eng
