// The psautohint runner: a batch of outlines hinted in one run, stems read
// back as psautohint writes them; the reader of hinted outline texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/engine/generation/drivers.h"
#include "kip/engine/generation/kit.h"
#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"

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

}  // namespace
}  // namespace eng
