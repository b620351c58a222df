// The PostScript autohinters on real fonts: the built-in hinter over every
// glyph of DejaVu Sans and Liberation Sans (outlines kept exactly, groups
// without overlaps, markers rising, stems on the edges fontTools
// measures), and psautohint through the driver on NimbusSans against the
// stems t1disasm reads from the font's own hints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/testing/oracles.h"
#include "support/t1_stems.h"
#include "support/test_font.h"

namespace eng {
namespace {

// Runs both autohinters on whole fonts and compares the resulting stems with independent readings
// of the same fonts. Hints of either direction are flattened into Stem records, which lets one
// tolerance check serve every comparison. In the parameterised test the first loop hints the
// font's own glyphs in place, and the later letter checks read those same hints, so the order
// matters. The NimbusSans test instead clears each letter's hints before hinting it and counts the
// matches over the alphabet.
struct Stem {
  bool vertical;
  int position, width;
};

std::vector<Stem> StemsOf(const GLYPH& g) {
  std::vector<Stem> out;
  // A glyph without hints gives an empty list, so callers need no null test of their own.
  if (g.hints == nullptr) return out;
  for (bool v : {false, true}) {
    const DYNARRAY<HINT>& list = v ? g.hints->Vertical() : g.hints->Horizontal();
    for (int i = 0; i < list.Count(); ++i) out.push_back({v, list.At(i)->position, list.At(i)->width});
  }
  return out;
}

int GlyphNamed(FONT& font, const char* name) {
  int index = -1;
  // The name order is built before the search that follows it. A name that is not found comes back
  // as -1, which the callers assert against.
  font.BuildNameOrder();
  return font.FindGlyphByName(name, &index, 1) != 0 ? index : -1;
}

class BuiltInOnFonts : public ::testing::TestWithParam<const char*> {};

TEST_P(BuiltInOnFonts, EveryGlyphKeepsItsOutlineAndGetsSoundGroups) {
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam());
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  CAutoHint hinter(0, font.get());
  int hinted = 0, programs = 0;
  for (int i = 0; i < font->GlyphCount(); ++i) {
    GLYPH* g = font->GetGlyph(i);
    if (g == nullptr || g->Count() == 0) continue;
    // The copy has to be taken before hinting, as AutohintGlyph works on the font's glyph itself.
    GLYPH before(g);
    ASSERT_EQ(hinter.AutohintGlyph(0, g), 0) << i;
    ASSERT_EQ(g->SamePointsAs(&before, -1, -1), 1) << "outline changed: glyph " << i;
    if (g->hints == nullptr) continue;
    ++hinted;
    EXPECT_EQ(g->HintsOverlap(), 0) << "glyph " << i;
    const DYNARRAY<HINTREPL>& p = g->hints->Replacement();
    if (p.Count() > 0) ++programs;
    // Starting at -1 lets a first marker at node 0 pass. Equal positions are accepted; a marker
    // that goes backwards or beyond the last node is not.
    int last = -1;
    for (int e = 0; e < p.Count(); ++e) {
      if (p.At(e)->kind != 255) continue;
      // The sign of the index is dropped, so the position is compared by magnitude.
      const int at = std::abs(p.At(e)->index);
      EXPECT_GE(at, last) << "glyph " << i;
      EXPECT_LT(at, g->Count()) << "glyph " << i;
      last = at;
    }
    for (const Stem& s : StemsOf(*g)) {
      // A negative width is accepted just for the horizontal edge hints of -20 and -21.
      if (s.width < 0) EXPECT_TRUE(!s.vertical && (s.width == -20 || s.width == -21)) << "glyph " << i;
    }
  }
  // Glyphs without hints are skipped above, so these two counts keep the test from passing when
  // little or nothing was hinted.
  EXPECT_GT(hinted, font->GlyphCount() / 2);
  EXPECT_GT(programs, 0);
  std::cout << GetParam() << ": " << hinted << " glyphs hinted, " << programs << " with hint replacement\n";

  // The stems of l, I, H, n and o lie on the vertical edges fontTools finds.
  bool ran = false;
  // The wrapper removes its own entry from sys.argv, so stem_edges.py finds its path in argv[0]
  // and the font and letters after it, as if it had been started directly.
  const std::string text = kip::testing::RunPythonScript(
      "import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n",
      {std::string(KIP_TEST_DATA_DIR) + "/stem_edges.py", path, "l", "I", "H", "n", "o"}, &ran);
  ASSERT_TRUE(ran) << text;
  std::map<std::string, std::vector<int>> edges;
  std::istringstream in(text);
  std::string tag, name;
  // G is followed by a glyph name and X by a coordinate, which is filed under the latest name.
  // Other words are passed over.
  while (in >> tag) {
    if (tag == "G") in >> name;
    int x = 0;
    if (tag == "X" && in >> x) edges[name].push_back(x);
  }
  CAutoHint psautohint(1, font.get());
  for (const char* letter : {"l", "I", "H", "n", "o"}) {
    const int index = GlyphNamed(*font, letter);
    ASSERT_GE(index, 0) << letter;
    const GLYPH& g = *font->GetGlyph(index);
    auto near = [&](int x) {
      for (int e : edges[letter])
        if (std::abs(e - x) <= 2) return true;
      return false;
    };
    int vertical = 0;
    for (const Stem& s : StemsOf(g)) {
      if (!s.vertical) continue;
      ++vertical;
      // Both sides must lie on an edge: a stem at 90 with width 180 needs edges within 2 units of
      // 90 and of 270.
      EXPECT_TRUE(near(s.position) && near(s.position + s.width)) << letter << " " << s.position << "/" << s.width;
    }
    // Without this, a letter with no vertical stems would pass the loop unchecked.
    EXPECT_GE(vertical, 1) << letter;
    // psautohint's stems beside (printed, with the share it also found).
    GLYPH other(font->GetGlyph(index));
    // psautohint starts without the built-in hinter's result, and g keeps its hints for the
    // comparison below.
    delete other.hints;
    other.hints = nullptr;
    // Nothing is asserted here: if the module is absent or the run fails, the printed line is left
    // out.
    if (kip::testing::HavePythonModule("psautohint") && psautohint.AutohintGlyph(0, &other) == 0) {
      int shared = 0, total = 0;
      std::string list;
      for (const Stem& s : StemsOf(other)) {
        if (!s.vertical) continue;
        ++total;
        list += " " + std::to_string(s.position) + "/" + std::to_string(s.width);
        for (const Stem& t : StemsOf(g))
          if (t.vertical && std::abs(t.position - s.position) <= 2 && std::abs(t.width - s.width) <= 2) ++shared;
      }
      std::cout << "  " << letter << ": psautohint" << list << " (" << shared << " of " << total << " found)\n";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, BuiltInOnFonts, ::testing::Values("DejaVuSans.ttf", "LiberationSans-Regular.ttf"),
                         [](const auto& info) {
                           // GoogleTest allows just letters, digits and underscores in these
                           // names, so the file name is cut at its first dot or hyphen:
                           // LiberationSans-Regular.ttf becomes LiberationSans.
                           std::string n = info.param;
                           return n.substr(0, n.find_first_of(".-"));
                         });

// NimbusSans without hints, mode 1: psautohint (one helper for the
// run) finds at least 90 % of the stems t1disasm reads from the font's own
// hints, within 3 units (the 20- and 21-unit edge hints left out, and of a
// replacement's overlapping alternatives the first).
TEST(PsautohintOnNimbusSans, FindsTheFontsOwnStems) {
  KIP_REQUIRE_PYTHON_MODULE("psautohint");
  std::string t1, otf, disasm;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  bool ran = false;
  std::string text;
  const auto fileStems = testsupport::T1FileStems(std::string(KIP_TEST_DATA_DIR) + "/../../../glyph/tests/data", disasm,
                                                  t1, &ran, &text);
  ASSERT_TRUE(ran) << text;
  // The OpenType-CFF form: the same outlines as the Type 1 form.
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(otf, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  CAutoHint hinter(1, font.get());
  int total = 0, found = 0;
  std::string missed;
  for (char c = 'A'; c <= 'z'; ++c) {
    // Six other ASCII characters lie between Z and a; skipping them leaves the 52 letters.
    if (c > 'Z' && c < 'a') continue;
    const std::string name(1, c);
    const int index = GlyphNamed(*font, name.c_str());
    ASSERT_GE(index, 0) << name;
    GLYPH* g = font->GetGlyph(index);
    // Hints loaded with the font are removed first, so they cannot be counted as stems the hinter
    // found.
    delete g->hints;
    g->hints = nullptr;
    ASSERT_EQ(hinter.AutohintGlyph(0, g), 0) << name;
    const std::vector<Stem> got = StemsOf(*g);
    const auto it = fileStems.find(name);
    // A letter the file has no stems for is still hinted, but does not enter the total.
    if (it == fileStems.end()) continue;
    for (const testsupport::FileStem& want : it->second) {
      ++total;
      bool match = false;
      for (const Stem& s : got)
        match = match || (s.vertical == want.vertical && std::abs(s.position - want.position) <= 3 &&
                          std::abs(s.width - want.width) <= 3);
      found += match ? 1 : 0;
      if (!match) missed += " " + name + (want.vertical ? ":V" : ":H") + std::to_string(want.position) + "/" +
                            std::to_string(want.width);
    }
  }
  EXPECT_EQ(hinter.FallbackCount(), 0) << (hinter.Report().empty() ? "" : hinter.Report()[0]);
  // The minimum keeps a nearly empty reference list from satisfying the ratio below.
  ASSERT_GT(total, 50);
  // Multiplying both sides avoids a rounded percentage: a total of 200 needs 180 found.
  EXPECT_GE(found * 100, total * 90) << found << " of " << total << "; missed:" << missed;
  std::cout << "NimbusSans: " << found << " of " << total << " stems found\n";
}

}  // namespace
}  // namespace eng
