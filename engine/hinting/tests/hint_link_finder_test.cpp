// The stem-to-node finder of the TrueType autohinter answers as
// GLYPHHINTS::FindLinkForHint: on real outlines (many nodes sharing a
// coordinate, so ties decide) with stems on, near and beside their nodes,
// ghost stems of every kind, and a master the outline lacks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/hint_link_finder.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"
#include "tth_support.h"

namespace eng {
namespace {

// Stems built from the glyph's own nodes: both edges on nodes, one or both
// edges off by up to 4 units (the tolerance is 3), and ghosts (-20, 20,
// -21) at and beside node coordinates.
std::vector<HINT> RowsFor(const GLYPH& g, bool y) {
  std::vector<HINT> rows;
  const int n = g.Count();
  auto at = [&](int i) {
    const SPOINT p = *g.GetNode(i)->PointAt(g.Masters(), 0, 0);
    return y ? p.y : p.x;
  };
  for (int i = 0; i < n; i += 3) {
    const int j = (i * 7 + 5) % n;
    for (int off : {0, 1, -3, 4}) {
      for (int off2 : {0, -2, 3, -4}) rows.push_back(HINT{static_cast<int16_t>(at(i) + off), static_cast<int16_t>(at(j) - at(i) + off2)});
      for (int ghost : {-20, 20}) rows.push_back(HINT{static_cast<int16_t>(at(i) + off), static_cast<int16_t>(ghost)});
      rows.push_back(HINT{static_cast<int16_t>(at(i) + 21 + off), -21});
    }
  }
  return rows;
}

int Compare(const GLYPH& g, int master, int* differences, std::string* first) {
  const HintLinkFinder finder(g, master);
  int asked = 0;
  for (int kind : {1, 2}) {
    for (const HINT& row : RowsFor(g, kind == 1)) {
      HINTLINK expected, got;
      const int e = GLYPHHINTS::FindLinkForHint(&g, &row, kind, master, &expected);
      const int f = finder.Find(&row, kind, &got);
      ++asked;
      if (e != f || (e != 0 && (expected.first != got.first || expected.second != got.second))) {
        if ((*differences)++ == 0)
          *first = std::string(g.GetName() ? g.GetName() : "?") + " kind " + std::to_string(kind) + " row " +
                   std::to_string(row.position) + "," + std::to_string(row.width) + ": " + std::to_string(e) + " " +
                   std::to_string(expected.first) + "," + std::to_string(expected.second) + " against " +
                   std::to_string(f) + " " + std::to_string(got.first) + "," + std::to_string(got.second);
      }
    }
  }
  return asked;
}

TEST(HintLinkFinder, AnswersAsFindLinkForHintOnRealOutlines) {
  for (const char* file : {"DejaVuSans.ttf", "NimbusSans-Regular.otf"}) {
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
    ASSERT_NE(font, nullptr);
    int asked = 0, differences = 0;
    std::string first;
    for (int i = 0; i < font->GlyphCount() && i < 700; ++i) {
      const GLYPH* g = font->GetGlyph(i);
      if (g == nullptr || g->Count() == 0) continue;
      asked += Compare(*g, 0, &differences, &first);
    }
    EXPECT_EQ(differences, 0) << file << ": first " << first;
    EXPECT_GT(asked, 10000) << file;
  }
}

TEST(HintLinkFinder, SmallOutlinesAndMastersItDoesNotIndex) {
  using tthtest::MakeGlyph;
  // Off-curve nodes never link; equal coordinates tie to the lowest index.
  const std::unique_ptr<GLYPH> g =
      MakeGlyph({{{0, 0}, {100, 0}, {100, 700}, {50, 701, true}, {0, 700}}, {{300, 0}, {400, 0}, {400, 700}, {300, 700}}}, 500);
  int differences = 0;
  std::string first;
  EXPECT_GT(Compare(*g, 0, &differences, &first), 100);
  // No master 1 and no master -1 index: both left to FindLinkForHint.
  Compare(*g, 1, &differences, &first);
  Compare(*g, -1, &differences, &first);
  EXPECT_EQ(differences, 0) << first;
  const HINT stem{0, 700};
  HINTLINK link;
  ASSERT_EQ(HintLinkFinder(*g, 0).Find(&stem, 1, &link), 1);
  EXPECT_EQ(link.first, 0);
  EXPECT_EQ(link.second, 4);  // straight above node 0; the off-curve node 3 is nearer the edge
  EXPECT_EQ(HintLinkFinder(*g, 1).Find(&stem, 1, &link), 0);
  // An empty outline links nothing.
  GLYPH empty(1);
  EXPECT_EQ(HintLinkFinder(empty, 0).Find(&stem, 1, &link), 0);
}

}  // namespace
}  // namespace eng
