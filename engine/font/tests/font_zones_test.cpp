// Alignment zones, heights and the font box: the zone rules on hand-built
// glyphs, then NimbusSans against its Type 1 BlueValues (t1disasm), its AFM
// and fontTools' BoundsPen, and DejaVuSans against its 'head' box.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "font_oracles.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/numeric.h"
#include "support/test_font.h"

namespace eng {
namespace {

using testsupport::LoadTestFont;
using testsupport::RunPython;

// A glyph named name: one rectangle from x 0 to width between bottom and
// top, in every master (master m shifted up by m × step).
GLYPH* Bar(const char* name, int bottom, int top, int masters = 1, int step = 0) {
  auto* g = new GLYPH(masters);
  // The rectangle is 100 units wide whatever the arguments; the zone and height rules under test
  // look at y. Corners 0 and 1 lie on the bottom edge, 2 and 3 on the top.
  const int xs[4] = {0, 100, 100, 0};
  for (int k = 0; k < 4; ++k) {
    SPOINT pts[48];
    for (int m = 0; m < masters; ++m) {
      // The shift applies to both edges, so the height of the bar is the same in all masters: a
      // bar from 0 to 700 with step 20 is 20 to 720 in master 1.
      const int y = (k < 2 ? bottom : top) + m * step;
      pts[m] = SPOINT(static_cast<int16_t>(xs[k]), static_cast<int16_t>(y));
    }
    NODE node(masters, k == 0 ? kNodeMove : kNodeLine, pts);
    g->AppendNode(&node);
  }
  for (int m = 0; m < masters; ++m) g->Metrics(m) = SPOINT(200, 0);
  g->SetName(name, 0);
  return g;
}

// One single-master test glyph: its name, which decides the role it plays in the measurements, and
// its vertical extent.
struct GlyphBar {
  const char* name;
  int bottom, top;
};

std::unique_ptr<FONT> FontOf(const std::vector<GlyphBar>& bars, int em = 1000) {
  auto font = std::make_unique<FONT>(0);
  // The em has to be set before measuring, because the limit for round bottoms is a share of it.
  font->info.unitsPerEm = static_cast<uint16_t>(em);
  for (const GlyphBar& b : bars) font->AppendGlyph(Bar(b.name, b.bottom, b.top));
  return font;
}

std::vector<int> Blues(const FONT& f, int master = 0) {
  // The number of values is stored once for the font, the values per master. Entries past the
  // count are leftovers and must not be compared.
  return {f.masters.Get(master).blueValues, f.masters.Get(master).blueValues + f.info.blueValueCount};
}
std::vector<int> OtherBlues(const FONT& f, int master = 0) {
  return {f.masters.Get(master).otherBlues, f.masters.Get(master).otherBlues + f.info.otherBlueCount};
}

TEST(AutoAlignmentZones, ZoneCases) {
  // blues and others list the expected values flattened into pairs, lower edge first, as the font
  // stores them.
  struct Case {
    const char* what;
    int em;
    std::vector<GlyphBar> glyphs;
    std::vector<int> blues, others;
  };
  // In the first case H gives the flat edges 0 and 700, O the overshoots -12 and 712, x and o the
  // pair 500, 512. The limit for round bottoms is 3 % of the em: 30 units at 1000, so -40 is
  // dropped, and 61.44 at 2048, so -61 counts and -62 does not. In the joining case 500 to 512 and
  // 512 to 530 become 500 to 530.
  const Case cases[] = {
      {"flat H, round O, x height with o overshoot", 1000,
       {{"H", 0, 700}, {"O", -12, 712}, {"x", 0, 500}, {"o", -12, 512}},
       {-12, 0, 500, 512, 700, 712}, {}},
      {"o 40 % above x: the x zone collapses onto the flat edge", 1000,
       {{"H", 0, 700}, {"O", -12, 712}, {"x", 0, 500}, {"o", -12, 700}},
       {-12, 0, 500, 500, 700, 712}, {}},
      {"round bottoms below -3 % of the em are ignored", 1000,
       {{"H", 0, 700}, {"O", -40, 712}},
       {0, 0, 700, 712}, {}},
      {"-61 counts at em 2048 (the limit), -62 does not", 2048,
       {{"H", 0, 1400}, {"O", -61, 1420}, {"C", -62, 1410}},
       {-61, 0, 1400, 1420}, {}},
      {"a zone touching the last kept one joins it", 1000,
       {{"H", 0, 512}, {"O", -12, 530}, {"x", 0, 500}, {"o", -12, 512}},
       {-12, 0, 500, 530}, {}},
      {"flat x without round lower case: the cap edge overwrites it", 1000,
       {{"H", 0, 700}, {"O", -10, 710}, {"x", 0, 500}},
       {-10, 0, 700, 710}, {}},
      {"descenders with a round g", 1000,
       {{"p", -220, 500}, {"q", -220, 500}, {"g", -232, 510}},
       {0, 0}, {-232, -220}},
      {"descenders without round ones", 1000,
       {{"p", -220, 500}, {"q", -220, 500}},
       {0, 0}, {-220, 0}},
      {"a round descender far below the flat one keeps the flat edge", 1000,
       {{"p", -200, 500}, {"g", -300, 510}},
       {0, 0}, {-200, -200}},
      {"no reference glyphs at all", 1000, {{"space", 0, 0}}, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto font = FontOf(c.glyphs, c.em);
    // Each font is new and has no zone values yet; with values present the call would leave them
    // alone, as the next test shows.
    font->AutoAlignmentZones();
    EXPECT_EQ(Blues(*font), c.blues);
    EXPECT_EQ(OtherBlues(*font), c.others);
  }
}

TEST(AutoAlignmentZones, EveryMasterAndKeptValues) {
  FONT font(0);
  // The master count is set before the two-master glyphs are added, so font and glyphs agree on it
  // when the zones are measured.
  font.design->masterCount = 2;
  font.AppendGlyph(Bar("H", 0, 700, 2, 20));
  font.AppendGlyph(Bar("O", -12, 712, 2, 20));  // master 1: 8 .. 732
  font.AppendGlyph(Bar("p", -200, 500, 2, -10));
  font.AutoAlignmentZones(1);
  EXPECT_EQ(Blues(font, 0), (std::vector<int>{-12, 0, 700, 712}));
  // Master 1's O bottom (8) is above the baseline: the edge stays 0.
  EXPECT_EQ(Blues(font, 1), (std::vector<int>{0, 0, 720, 732}));
  // Master 1 of p is shifted by -10, so its bottom is -210. There is no round descender, hence the
  // second value 0, as in the single-master case above.
  EXPECT_EQ(OtherBlues(font, 1), (std::vector<int>{-210, 0}));

  // Blue values already there: nothing changes, other blues included.
  font.info.otherBlueCount = 0;
  // 5 is a marker no measurement of these glyphs would give. Its survival shows that existing blue
  // values stop the whole run, including the other blues, whose count was set to 0.
  font.masters.Get(0).blueValues[0] = 5;
  font.AutoAlignmentZones();
  EXPECT_EQ(font.info.otherBlueCount, 0);
  EXPECT_EQ(font.masters.Get(0).blueValues[0], 5);
  // Other blues already there: only the blue values are measured.
  font.info.blueValueCount = 0;
  font.info.otherBlueCount = 2;
  // -99 is the marker for the opposite case: the blue values are missing and get measured, the
  // other blues are present and stay.
  font.masters.Get(0).otherBlues[0] = -99;
  font.modified = 0;
  font.AutoAlignmentZones();
  EXPECT_EQ(font.info.blueValueCount, 4);
  EXPECT_EQ(font.masters.Get(0).otherBlues[0], -99);
  EXPECT_EQ(font.modified, 1);
}

TEST(AutoAlignmentZones, GlyphsWithoutDrawableContentAreSkipped) {
  FONT font(0);
  auto* empty = new GLYPH(1);
  empty->SetName("O", 0);
  font.AppendGlyph(empty);
  auto* emptyH = new GLYPH(1);  // metrics but no outline
  // The height of 900 would appear in the zones if metrics were taken in place of an outline. As H
  // has no nodes, the flat top of 700 has to come from E.
  emptyH->Metrics(0) = SPOINT(600, 900);
  emptyH->SetName("H", 0);
  font.AppendGlyph(emptyH);
  font.AppendGlyph(Bar("E", 0, 700));
  font.AppendGlyph(Bar("A", 0, 710));
  font.AutoAlignmentZones();
  EXPECT_EQ(Blues(font), (std::vector<int>{0, 0, 700, 710}));
}

TEST(AutoHeights, ReferenceGlyphsPerValue) {
  auto font = FontOf({{"b", 0, 720}, {"d", -5, 730}, {"p", -210, 480}, {"x", 0, 470}, {"H", 0, 690}, {"E", 0, 700}});
  MASTERINFO& m = font->masters.Get(0);
  // The second argument is a set of bits: 1 ascender, 2 descender, 4 x height, 8 capital height.
  // The highest reference glyph wins, so d with 730 beats b with 720, and E with 700 beats H with
  // 690.
  font->AutoHeights(0, 1 | 2);
  EXPECT_EQ(m.ascender, 730);
  EXPECT_EQ(m.descender, -210);
  EXPECT_EQ(m.xHeight, 500);  // not asked: kept
  font->AutoHeights(0, 4 | 8);
  EXPECT_EQ(m.xHeight, 470);
  EXPECT_EQ(m.capHeight, 700);

  // Without reference glyphs every value is kept.
  auto bare = FontOf({{"space", 0, 0}, {"O", -10, 710}});
  bare->masters.Get(0).ascender = 777;
  bare->masters.Get(0).descender = -111;
  bare->AutoHeights(0, 15);
  EXPECT_EQ(bare->masters.Get(0).ascender, 777);
  EXPECT_EQ(bare->masters.Get(0).descender, -111);
  EXPECT_EQ(bare->masters.Get(0).capHeight, 700);
  // With no value measured the font must not be marked as changed.
  EXPECT_EQ(bare->modified, 0);

  try {
    // The font has one master, so index 1 is out of range. The exception is caught by hand because
    // its code is checked as well as its type.
    bare->AutoHeights(1, 15);
    ADD_FAILURE() << "a master the font lacks was measured";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), kErrRange);
  }
}

TEST(ComputeBoundingBox, ScaledAndWindowsMetrics) {
  FONT font(0);
  font.info.unitsPerEm = 2048;
  auto* g = new GLYPH(1);
  const SPOINT corners[4] = {SPOINT(-100, -400), SPOINT(1900, -400), SPOINT(1900, 1600), SPOINT(-100, 1600)};
  for (int k = 0; k < 4; ++k) {
    SPOINT pts[48] = {corners[k]};
    NODE node(1, k == 0 ? kNodeMove : kNodeLine, pts);
    g->AppendNode(&node);
  }
  font.AppendGlyph(g);
  // An empty slot and a glyph without nodes must add nothing to the box, not even the point (0,
  // 0).
  font.AppendGlyph(nullptr);
  font.AppendGlyph(new GLYPH(1));
  font.ComputeBoundingBox(-1, 0, 1);
  // A reference into the font, so the later checks see the result of the most recent call without
  // fetching it again.
  const SRECT& box = font.masters.Get(0).bbox;
  // A last argument of 1 scales to 1000 units: -100 * 1000 / 2048 = -48.8 gives -49, and 1600
  // gives 781.25, hence 781. With 0 the box stays in font units, as the next call shows.
  EXPECT_EQ(box, SRECT(SPOINT(-49, -195), SPOINT(928, 781)));
  font.ComputeFontBox(0, 0, 0);
  EXPECT_EQ(box, SRECT(SPOINT(-100, -400), SPOINT(1900, 1600)));

  // The Windows ascent and descent replace y when asked for, by the
  // preferences or, under exportFlags bit 1, by the font's own options.
  font.tt.unitsPerEm = 2048;
  font.tt.winAscent = 1901;
  font.tt.winDescent = 483;
  {
    // The preferences are global, so the changes to them are kept inside this block.
    ScopedEnginePrefs prefs;
    EnginePrefs().windowsMetricsForBounds = 0;
    font.ComputeBoundingBox(0, 1, 1);
    EXPECT_EQ(box.max.y, 781);
    EnginePrefs().windowsMetricsForBounds = 1;
    font.ComputeBoundingBox(0, 1, 1);
    EXPECT_EQ(box.max.y, RoundToInt(1901 * 1000.0 / 2048));
    // winDescent is stored as a positive distance below the baseline, so it is negated for the
    // box: 483 scales to 235.8 and gives -236.
    EXPECT_EQ(box.min.y, -RoundToInt(483 * 1000.0 / 2048));
    font.exportOptions = std::make_unique<EXPORTOPTIONS>();
    font.exportOptions->Set(47, 0);
    // The value 2 is bit 1, which makes the font's own options override the preferences. The
    // options object alone is not enough, as clearing the flags below shows.
    font.exportFlags = 2;
    font.ComputeBoundingBox(0, 1, 1);
    EXPECT_EQ(box.max.y, 781) << "the font's options say no";
    font.exportFlags = 0;
    font.ComputeBoundingBox(0, 1, 1);
    EXPECT_EQ(box.max.y, RoundToInt(1901 * 1000.0 / 2048)) << "without bit 1 the preferences hold";

    // Ems of 0 scale nothing and take no Windows values.
    font.info.unitsPerEm = 0;
    font.tt.unitsPerEm = 0;
    font.ComputeBoundingBox(0, 1, 1);
    EXPECT_EQ(box, SRECT(SPOINT(-100, -400), SPOINT(1900, 1600)));
  }
  // The font has one master, so 1 is out of range. -1 is accepted as a master argument, as above,
  // but no other negative number is.
  EXPECT_THROW(font.ComputeBoundingBox(1, 0, 0), Error);
  EXPECT_THROW(font.ComputeBoundingBox(-2, 0, 0), Error);
}

// --- installed fonts ---------------------------------------------------------------

std::string FontPath(const char* file) {
  // An absent font gives an empty path, and the calling test skips. It counts as a failure only
  // where the oracles are required.
  std::string package;
  const std::string path = kip::testing::FindFont(file, &package);
  if (path.empty() && kip::testing::OraclesRequired()) ADD_FAILURE() << kip::testing::MissingText(file, package);
  return path;
}

// BoundsPen over the whole font and over the reference glyphs of the
// heights: "U" union box; "A" max yMax of b d l k, "D" min yMin of p q
// afii10082 (absent glyphs skipped, 0 when none); "H" the head box.
const char* kBoundsScript = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.boundsPen import BoundsPen
font = TTFont(sys.argv[1])
gs = font.getGlyphSet()
def box(n):
    p = BoundsPen(gs); gs[n].draw(p); return p.bounds
u = None
for n in font.getGlyphOrder():
    b = box(n)
    if b is None: continue
    u = b if u is None else (min(u[0], b[0]), min(u[1], b[1]), max(u[2], b[2]), max(u[3], b[3]))
print("U %.3f %.3f %.3f %.3f" % u)
a = 0
for n in "b d l k".split():
    if n in gs and box(n): a = max(a, box(n)[3])
d = 0
for n in "p q afii10082".split():
    if n in gs and box(n): d = min(d, box(n)[1])
print("A %.3f" % a)
print("D %.3f" % d)
h = font["head"]
print("H %d %d %d %d %d" % (h.xMin, h.yMin, h.xMax, h.yMax, h.unitsPerEm))
)";

// The values printed by the script, one member per record kind. The last entry of head is the em,
// not a coordinate.
struct Bounds {
  double union_[4] = {};
  double ascender = 0, descender = 0;
  int head[5] = {};
};

Bounds ReadBounds(const std::string& path) {
  Bounds b;
  std::istringstream in(RunPython(kBoundsScript, {path}));
  // Records are told apart by their first letter, so their order does not matter. A record that is
  // absent leaves zeros.
  testsupport::ForEachRecord(in, [&](const std::string& kind, std::istream& l) {
    if (kind == "U") l >> b.union_[0] >> b.union_[1] >> b.union_[2] >> b.union_[3];
    if (kind == "A") l >> b.ascender;
    if (kind == "D") l >> b.descender;
    if (kind == "H") l >> b.head[0] >> b.head[1] >> b.head[2] >> b.head[3] >> b.head[4];
  });
  return b;
}

// The numbers of "/BlueValues [...]" in the t1disasm listing of a Type 1 font.
std::vector<int> Type1BlueValues(const std::string& t1) {
  std::string package;
  const std::string tool = kip::testing::FindTool("t1disasm", &package);
  // An empty result stands for a missing tool as well as for a font without the entry, so the
  // caller has to check the size before using the values.
  if (tool.empty()) {
    if (kip::testing::OraclesRequired()) ADD_FAILURE() << kip::testing::MissingText("t1disasm", package);
    return {};
  }
  std::string text;
  if (FILE* p = ::popen(("'" + tool + "' '" + t1 + "'").c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    ::pclose(p);
  }
  std::vector<int> values;
  const size_t at = text.find("/BlueValues");
  if (at == std::string::npos) return values;
  // The array may be written with square brackets or with braces, so either kind is accepted at
  // both ends.
  const size_t open = text.find_first_of("[{", at), close = text.find_first_of("]}", at);
  std::istringstream in(text.substr(open + 1, close - open - 1));
  for (int v; in >> v;) values.push_back(v);
  return values;
}

int AfmValue(const std::string& afm, const std::string& key) {
  std::ifstream in(afm);
  for (std::string line; std::getline(in, line);) {
    // The space after the key keeps a longer key that begins with the same letters from matching.
    // A key that is not found gives -1.
    if (line.rfind(key + " ", 0) == 0) return std::stoi(line.substr(key.size() + 1));
  }
  return -1;
}

TEST(FontComputationsOnInstalledFonts, NimbusSansZonesHeightsAndBox) {
  const std::string otf = FontPath("NimbusSans-Regular.otf");
  const std::string t1 = FontPath("NimbusSans-Regular.t1");
  const std::string afm = FontPath("NimbusSans-Regular.afm");
  if (otf.empty() || t1.empty() || afm.empty()) GTEST_SKIP() << "fonts-urw-base35 missing";
  auto font = LoadTestFont(otf, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  // The Type 1 and AFM values are in thousandths of the em, so they can be compared without
  // scaling only if this font has an em of 1000.
  ASSERT_EQ(font->info.unitsPerEm, 1000);

  font->AutoAlignmentZones();
  const std::vector<int> t1Blues = Type1BlueValues(t1);
  ASSERT_GE(t1Blues.size(), 6u);
  // The measured zones are the baseline, the x height and the capital height, three pairs. Further
  // pairs in the Type 1 font are not compared.
  EXPECT_EQ(Blues(*font), std::vector<int>(t1Blues.begin(), t1Blues.begin() + 6));

  const Bounds b = ReadBounds(otf);
  font->AutoHeights(0, 15);
  const MASTERINFO& m = font->masters.Get(0);
  EXPECT_EQ(m.capHeight, AfmValue(afm, "CapHeight"));
  EXPECT_EQ(m.xHeight, AfmValue(afm, "XHeight"));
  // BoundsPen gives exact curve extremes, which can be fractions, while the font stores integers;
  // hence the tolerance of one unit here and for the box.
  EXPECT_NEAR(m.ascender, b.ascender, 1.0);
  EXPECT_NEAR(m.descender, b.descender, 1.0);

  font->ComputeBoundingBox(0, 0, 0);
  EXPECT_NEAR(m.bbox.min.x, b.union_[0], 1.0);
  EXPECT_NEAR(m.bbox.min.y, b.union_[1], 1.0);
  EXPECT_NEAR(m.bbox.max.x, b.union_[2], 1.0);
  EXPECT_NEAR(m.bbox.max.y, b.union_[3], 1.0);
}

TEST(FontComputationsOnInstalledFonts, DejaVuSansBoxIsItsHeadBox) {
  const std::string path = FontPath("DejaVuSans.ttf");
  if (path.empty()) GTEST_SKIP() << "fonts-dejavu-core missing";
  auto font = LoadTestFont(path, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  const Bounds b = ReadBounds(path);
  // The em read by fontTools is the divisor for the scaled check below, so it has to be the one
  // the font was loaded with.
  ASSERT_EQ(b.head[4], font->info.unitsPerEm);
  // TrueType boxes count the off-curve points, and so does the font box.
  font->ComputeBoundingBox(-1, 0, 0);
  const SRECT& box = font->masters.Get(0).bbox;
  EXPECT_EQ(box, SRECT(SPOINT(b.head[0], b.head[1]), SPOINT(b.head[2], b.head[3])));
  font->ComputeBoundingBox(-1, 0, 1);
  const double k = 1000.0 / b.head[4];
  // Each edge is rounded on its own after scaling, in the same way as the font does it, so the
  // comparison can be exact.
  EXPECT_EQ(box, SRECT(SPOINT(RoundToInt(b.head[0] * k), RoundToInt(b.head[1] * k)),
                       SPOINT(RoundToInt(b.head[2] * k), RoundToInt(b.head[3] * k))));
}

}  // namespace
}  // namespace eng
