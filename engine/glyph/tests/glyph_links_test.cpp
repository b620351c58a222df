#include <gtest/gtest.h>

#include "kip/engine/glyph.h"

namespace eng {
namespace {

// A box from (0, 0) to (100, 700): nodes 0..3 at y 0, 0, 700, 700.
void AddBox(GLYPH* g) {
  const SPOINT pts[4] = {SPOINT(0, 0), SPOINT(100, 0), SPOINT(100, 700), SPOINT(0, 700)};
  for (int i = 0; i < 4; ++i) {
    NODE n(1, i == 0 ? kNodeMove : kNodeLine, &pts[i]);
    g->AppendNode(&n);
  }
}

TEST(GlyphLinks, FindLinkForHintTable) {
  GLYPH g(1);
  AddBox(&g);
  const struct {
    HINT row;
    int kind, found;
    HINTLINK link;
  } cases[] = {
      {{721, -21}, 1, 1, {2, -1}},   // top ghost: edge at 721 - 21
      {{0, -20}, 1, 1, {0, -2}},     // bottom ghost
      {{0, 700}, 1, 1, {0, 3}},      // first exact, second nearest to the first
      {{2, 697}, 1, 1, {0, 3}},      // within 3 units
      {{4, 700}, 1, 0, {}},          // 4 units from every node
      {{0, 100}, 2, 1, {0, 1}},      // vertical stem
      {{0, 50}, 2, 0, {}},           // no node at x 50
  };
  for (const auto& c : cases) {
    HINTLINK link;
    EXPECT_EQ(GLYPHHINTS::FindLinkForHint(&g, &c.row, c.kind, -1, &link), c.found) << c.row.position << "," << c.row.width;
    if (c.found) {
      EXPECT_EQ(link.first, c.link.first) << c.row.position << "," << c.row.width;
      EXPECT_EQ(link.second, c.link.second) << c.row.position << "," << c.row.width;
    }
  }
}

TEST(GlyphLinks, NestedLinkEditsConvertOnceAndKeepTheDepthSymmetric) {
  GLYPH g(1);
  AddBox(&g);
  g.hints = new GLYPHHINTS(1);
  HINTLINK stem{0, 3};
  g.hints->LinksFor(true).Append(&stem);
  *g.hints->Horizontal().At(0) = HINT{300, 40};  // an ordinary hint, not on nodes
  HINTREPL e{1, 0};
  g.hints->Replacement().Append(&e);
  g.BeginLinkEdit();
  g.BeginLinkEdit();
  EXPECT_EQ(g.hints->linkEditDepth, 2);
  EXPECT_EQ(g.hints->HorizontalLinks(), nullptr);
  ASSERT_EQ(g.hints->Horizontal().Count(), 2);
  EXPECT_EQ(g.hints->Horizontal().At(1)->width, 700);
  EXPECT_EQ(g.hints->firstLinkHorizontal, 1);
  g.EndLinkEdit();
  EXPECT_EQ(g.hints->Horizontal().Count(), 2);  // inner pair: nothing yet
  g.EndLinkEdit();
  EXPECT_EQ(g.hints->linkEditDepth, 0);
  ASSERT_NE(g.hints->HorizontalLinks(), nullptr);
  EXPECT_EQ(g.hints->HorizontalLinks()->Count(), 1);
  EXPECT_EQ(g.hints->Horizontal().Count(), 1);  // the hint before stays a hint
  EXPECT_EQ(g.hints->firstLinkHorizontal, -1);
  EXPECT_EQ(g.hints->Replacement().Count(), 0);

  // A pair on a glyph without links still returns the depth to 0, so the
  // next outermost pair converts again.
  GLYPH plain(1);
  AddBox(&plain);
  plain.hints = new GLYPHHINTS(1);
  plain.BeginLinkEdit();
  plain.EndLinkEdit();
  EXPECT_EQ(plain.hints->linkEditDepth, 0);
  HINTLINK late{1, 2};
  plain.hints->LinksFor(true).Append(&late);
  plain.BeginLinkEdit();
  EXPECT_EQ(plain.hints->HorizontalLinks(), nullptr);
  plain.EndLinkEdit();
  ASSERT_NE(plain.hints->HorizontalLinks(), nullptr);
  EXPECT_EQ(plain.hints->HorizontalLinks()->At(0)->first, 0);  // the search takes the first node at y 0
}

TEST(GlyphLinks, LinksToMissingNodesAreDroppedAndShownMaskStopsConversion) {
  GLYPH g(1);
  AddBox(&g);
  g.hints = new GLYPHHINTS(1);
  HINTLINK missing{9, 1};
  g.hints->LinksFor(false).Append(&missing);
  EXPECT_EQ(g.LinksToHints(), 1);
  EXPECT_EQ(g.hints->Vertical().Count(), 0);
  EXPECT_EQ(g.hints->VerticalLinks(), nullptr);
  g.maskShown = 1;
  *g.hints->Horizontal().At(0) = HINT{0, 700};
  EXPECT_EQ(g.HintsToLinks(0, 0, -1), 0);
  g.maskShown = 0;
  EXPECT_EQ(g.HintsToLinks(0, 0, -1), 1);
  EXPECT_EQ(g.hints->Horizontal().Count(), 0);
}

}  // namespace
}  // namespace eng
