// The psautohint runner: a batch of outlines hinted in one run, stems read
// back as psautohint writes them; the reader of hinted outline texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/generation/drivers.h"
#include "kip/engine/generation/kit.h"
#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"
#include "support/test_font.h"

namespace eng {
namespace {

TEST(KitAutohint, ReadsStemsAndRefusesGarbage) {
  std::vector<KitHintStem> stems;
  EXPECT_TRUE(ReadBezHints("% A\n100 400 ry % 1 2\n21 -21 rb\n700 -20 rb\nsc\n100 0 mt\n8 9 ry\ned\n", &stems));
  ASSERT_EQ(stems.size(), 3u);
  EXPECT_TRUE(stems[0].vertical);
  EXPECT_EQ(stems[0].position, 100);
  EXPECT_EQ(stems[0].width, 400);
  EXPECT_FALSE(stems[1].vertical);
  EXPECT_EQ(stems[2].position, 700);
  EXPECT_EQ(stems[2].width, -20);
  for (const char* bad : {"100 ry\n", "x 400 ry\n", "1e400 2 rb\n", "100 400 zz\n", "1 2 3 ry\n"}) {
    std::vector<KitHintStem> none;
    EXPECT_FALSE(ReadBezHints(bad, &none)) << bad;
    EXPECT_TRUE(none.empty()) << bad;
  }
}

// A glyph whose hints change along its outline: psautohint writes every
// group inside the outline (none before it).  The groups' stems are read,
// a stem that overlaps one read before (same direction) left out.
TEST(KitAutohint, ReadsTheStemsOfHintReplacementGroups) {
  const char* n =
      "% n\nsc\nbeginsubr snc\n70 84 ry % 1 3\n404 83 ry\n21 -21 rb\n466 58 rb\nendsubr enc\nnewcolors\n"
      "70 524 mt\n70 0 dt\n154 289 dt\nbeginsubr snc\n70 84 ry\n404 83 ry\n21 -21 rb\n466 73 rb\nendsubr enc\n"
      "newcolors\n154 396 210 466 296 466 ct\nbeginsubr snc\n70 77 ry\n404 83 ry\n600 40 ry\n-200 20 rb\n"
      "endsubr enc\nnewcolors\n147 524 dt\n12 13 ry\ncp\ned\n";
  std::vector<KitHintStem> stems;
  ASSERT_TRUE(ReadBezHints(n, &stems));
  std::vector<std::string> got;
  for (const KitHintStem& s : stems)
    got.push_back((s.vertical ? "V" : "H") + std::to_string(s.position) + "/" + std::to_string(s.width));
  EXPECT_EQ(got, (std::vector<std::string>{"V70/84", "V404/83", "H21/-21", "H466/58", "V600/40", "H-200/20"}));
  std::vector<KitHintStem> none;
  EXPECT_FALSE(ReadBezHints("sc\nbeginsubr snc\n70 ry\nendsubr enc\n", &none));
  EXPECT_TRUE(none.empty());
}

TEST(KitAutohint, OneBatchGivesPsautohintsStems) {
  KIP_REQUIRE_PYTHON_MODULE("psautohint");
  auto font = testsupport::MakeTestFont();
  font->masters.Get(0).capHeight = 700;
  const AutohintPoint square[] = {{100, 0, kAutohintMove}, {500, 0, kAutohintLine}, {500, 700, kAutohintLine},
                                  {100, 700, kAutohintLine}};
  const AutohintPoint bar[] = {{0, 300, kAutohintMove}, {600, 300, kAutohintLine}, {600, 380, kAutohintLine},
                               {0, 380, kAutohintLine}};
  AutohintOutlineRecord a, b;
  a.count = 4;
  a.points = square;
  b.count = 4;
  b.points = bar;
  std::vector<KitAutohintGlyph> glyphs(3);
  glyphs[0].name = "I";
  glyphs[0].bez = BezFromOutline(a, "I");
  glyphs[1].name = "broken";
  glyphs[1].bez = "% broken\nsc\n1 2 zz\ned\n";
  glyphs[2].name = "hyphen";
  glyphs[2].bez = BezFromOutline(b, "hyphen");
  std::string messages;
  KitContext* context = NewKitContext("test", nullptr);
  const int hinted = KitAutohintGlyphs(context, AutohintFontInfoText(font.get(), 0), &glyphs,
                                       [&messages](const std::string&, int, const std::string& t) { messages += t + "\n"; });
  FreeKitContext(context);
  EXPECT_EQ(hinted, 2) << messages;
  EXPECT_TRUE(glyphs[0].hinted);
  EXPECT_FALSE(glyphs[1].hinted);
  EXPECT_NE(messages.find("\"broken\""), std::string::npos) << messages;
  bool stem = false;
  for (const KitHintStem& s : glyphs[0].stems) stem = stem || (s.vertical && s.position == 100 && s.width == 400);
  EXPECT_TRUE(stem);
  bool bar80 = false;
  for (const KitHintStem& s : glyphs[2].stems) bar80 = bar80 || (!s.vertical && s.position == 300 && s.width == 80);
  EXPECT_TRUE(bar80);
}

// Installed as the generation autohinter: the font's unhinted glyphs go to
// psautohint in one run before a PostScript output, and its stems become
// the glyphs' hints; a glyph with hints of its own keeps them.
TEST(KitAutohint, InstalledRunnerHintsAFontsUnhintedGlyphs) {
  KIP_REQUIRE_PYTHON_MODULE("psautohint");
  auto font = testsupport::MakeTestFont();
  font->masters.Get(0).capHeight = 700;
  font->AppendGlyph(testsupport::MakeGlyph("hyphen", 600, {testsupport::Square(0, 300, 600, 380)}, {0x2D}));
  int a = -1, hyphen = -1;
  font->BuildNameOrder();
  ASSERT_NE(font->FindGlyphByName("A", &a, 1), 0);
  ASSERT_NE(font->FindGlyphByName("hyphen", &hyphen, 1), 0);
  EXPECT_NE(BezFromGlyph(font->GetGlyph(a), "A").find("100 0 mt\n"), std::string::npos)
      << BezFromGlyph(font->GetGlyph(a), "A");
  const GenerationAutohinter saved = InstallGenerationAutohinter({});
  InstallKitAutohinter();
  GenerationReport report;
  PrepareHintsForGeneration(font.get(), &report);
  InstallGenerationAutohinter(saved);
  auto has = [](GLYPH* g, bool vertical, int position, int width) {
    if (g == nullptr || g->hints == nullptr) return false;
    auto& list = vertical ? g->hints->Vertical() : g->hints->Horizontal();
    for (int i = 0; i < list.Count(); ++i)
      if (list.At(i)->position == position && list.At(i)->width == width) return true;
    return false;
  };
  EXPECT_TRUE(has(font->GetGlyph(a), true, 100, 400)) << report.Text();
  EXPECT_TRUE(has(font->GetGlyph(hyphen), false, 300, 80)) << report.Text();
}

// NimbusSans's letters and figures (from its OpenType-CFF form, the same
// outlines as the Type 1 form), hinted in one batch: psautohint finds the
// stems the font's own hints, read by t1disasm from NimbusSans-Regular.t1,
// put on them.  The font was hinted by another
// hinter, so the comparison is of the real stems (the 20-unit edge hints at
// the baseline and cap height left out, and of a hint replacement's
// overlapping alternatives the first) within 2 units of position and width.
TEST(KitAutohint, NimbusSansGlyphsGetTheStemsT1disasmReads) {
  KIP_REQUIRE_PYTHON_MODULE("psautohint");
  std::string t1, otf, disasm;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  bool ran = false;
  const std::string text = kip::testing::RunPythonScript(
      "import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n",
      {std::string(KIP_TEST_DATA_DIR) + "/../../../glyph/tests/data/t1_hints_oracle.py", disasm, t1}, &ran);
  ASSERT_TRUE(ran) << text;
  std::map<std::string, std::vector<KitHintStem>> fileStems;
  {
    std::istringstream in(text);
    std::string line, glyph;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string tag;
      KitHintStem st;
      l >> tag;
      if (tag == "G") l >> glyph;
      if ((tag == "H" || tag == "V") && l >> st.position >> st.width) {
        st.vertical = tag == "V";
        // A stem overlapping an earlier one of its direction is a hint
        // replacement's alternative: a flat list keeps one of them.
        bool alternative = false;
        for (const KitHintStem& k : fileStems[glyph]) {
          alternative = alternative || (k.vertical == st.vertical && st.position <= k.position + k.width &&
                                        k.position <= st.position + st.width);
        }
        if (std::abs(st.width) != 20 && std::abs(st.width) != 21 && !alternative) fileStems[glyph].push_back(st);
      }
    }
  }
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(otf, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  font->BuildNameOrder();
  std::vector<KitAutohintGlyph> glyphs;
  const char* const names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                               "S", "T", "U", "V", "W", "X", "Y", "Z", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
                               "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "zero",
                               "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  for (const char* name : names) {
    int index = -1;
    ASSERT_NE(font->FindGlyphByName(name, &index, 1), 0) << name;
    KitAutohintGlyph g;
    g.name = name;
    g.bez = BezFromGlyph(font->GetGlyph(index), name);
    glyphs.push_back(std::move(g));
  }
  std::string messages;
  KitContext* context = NewKitContext("test", nullptr);
  const int hinted = KitAutohintGlyphs(context, AutohintFontInfoText(font.get(), 0), &glyphs,
                                       [&messages](const std::string&, int, const std::string& t) { messages += t + "\n"; });
  FreeKitContext(context);
  EXPECT_EQ(hinted, static_cast<int>(glyphs.size())) << messages;
  int total = 0, found = 0;
  std::string missed;
  for (const KitAutohintGlyph& g : glyphs) {
    for (const KitHintStem& want : fileStems[g.name]) {
      ++total;
      bool match = false;
      for (const KitHintStem& got : g.stems) {
        match = match || (got.vertical == want.vertical && std::abs(got.position - want.position) <= 2 &&
                          std::abs(got.width - want.width) <= 2);
      }
      found += match ? 1 : 0;
      if (!match) {
        missed += " " + g.name + (want.vertical ? ":V" : ":H") + std::to_string(want.position) + "/" +
                  std::to_string(want.width);
      }
    }
  }
  ASSERT_GT(total, 150);
  std::printf("[ stems    ] psautohint finds %d of the %d stems t1disasm reads\n", found, total);
  EXPECT_GE(found * 100, total * 88) << "missed:" << missed;  // 153 of 168 (91 %) with psautohint 2.4
}

}  // namespace
}  // namespace eng
