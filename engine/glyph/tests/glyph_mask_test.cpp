/*
 * Checks how a glyph swaps its outline with its mask, how the status bits for hints and mask are
 * worked out, and how the replacement program is searched. SwapAlternateOutline flips maskShown on
 * each call, so a second call brings the outline back. The update calls recompute their own bits
 * from the current contents, so they have to be repeated after each edit.
 */
#include <gtest/gtest.h>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/glyph.h"

namespace eng {
namespace {

void AddContour(CONTOUR* c, int16_t x) {
  for (int i = 0; i < 3; ++i) {
    SPOINT p[16];
    for (int m = 0; m < c->Masters(); ++m) p[m] = SPOINT(static_cast<int16_t>(x + 10 * i), static_cast<int16_t>(i));
    NODE n(c->Masters(), i == 0 ? kNodeMove : kNodeLine, p);
    c->AppendNode(&n);
  }
}

TEST(GlyphMask, SwapWithoutAMaskAndBack) {
  GLYPH g(1);
  AddContour(&g, 0);
  // With no mask yet, the swap creates one, which takes the nodes and leaves the glyph empty.
  g.SwapAlternateOutline();
  EXPECT_EQ(g.Count(), 0);
  ASSERT_NE(g.mask, nullptr);
  EXPECT_EQ(g.mask->Count(), 3);
  EXPECT_EQ(g.maskShown, 1);
  g.SwapAlternateOutline();
  EXPECT_EQ(g.Count(), 3);
  EXPECT_EQ(g.mask->Count(), 0);
  EXPECT_EQ(g.maskShown, 0);
}

TEST(GlyphMask, MetricsTravelOnlyWithThePreference) {
  ScopedEnginePrefs prefs;
  prefs->maskSwapsMetrics = 1;
  GLYPH g(1);
  g.Metrics(0) = SPOINT(500, 0);
  g.SwapAlternateOutline();  // mask metrics unset: width kept and stored
  EXPECT_EQ(g.Metrics(0).x, 500);
  EXPECT_EQ(g.maskMetrics[0].x, 500);
  // Once the mask has a width of its own, a swap exchanges the two, 500 against 300.
  g.maskMetrics[0].x = 300;
  g.SwapAlternateOutline();
  EXPECT_EQ(g.Metrics(0).x, 300);
  EXPECT_EQ(g.maskMetrics[0].x, 500);
  prefs->maskSwapsMetrics = 0;
  g.SwapAlternateOutline();
  EXPECT_EQ(g.Metrics(0).x, 300);
}

TEST(GlyphMask, StatusBits) {
  GLYPH g(1);
  g.UpdateHintStatus();
  EXPECT_EQ(g.status & kGlyphHintStatus, 0u);
  g.hints = new GLYPHHINTS(1);
  *g.hints->Horizontal().At(0) = HINT{0, 100};
  *g.hints->Horizontal().At(1) = HINT{50, 10};
  g.UpdateHintStatus();
  EXPECT_EQ(g.status & kGlyphHintStatus, kGlyphHintsOverlap);
  *g.hints->Horizontal().At(1) = HINT{500, 10};
  HINTREPL e{1, 0};
  g.hints->Replacement().Append(&e);
  // The stem has moved clear of the first, so the overlap bit set before must go.
  g.UpdateHintStatus();
  EXPECT_EQ(g.status & kGlyphHintStatus, kGlyphHintReplacement);

  AddContour(&g, 0);
  g.UpdateMaskStatus();
  EXPECT_EQ(g.status & kGlyphMaskStatus, 0u);
  g.mask = new CONTOUR(1);
  // Shifted points stay compatible as long as the nodes correspond; the second contour added below
  // makes six nodes against three.
  AddContour(g.mask, 100);
  g.UpdateMaskStatus();
  EXPECT_EQ(g.status & kGlyphMaskStatus, kGlyphMaskCompatible);
  AddContour(g.mask, 200);
  g.UpdateMaskStatus();
  EXPECT_EQ(g.status & kGlyphMaskStatus, kGlyphMaskIncompatible);
  EXPECT_EQ(g.status & 0xFFFF, 4u);
}

TEST(GlyphMask, ProgramQueriesAndStemCounts) {
  GLYPHHINTS h(1);
  for (HINTREPL e : {HINTREPL{1, 0}, HINTREPL{255, -10}, HINTREPL{1, 1}, HINTREPL{2, 0}, HINTREPL{255, 20}, HINTREPL{1, 1}}) {
    h.Replacement().Append(&e);
  }
  EXPECT_EQ(h.GroupOfNode(5), 0);
  // The answer is the first entry after the group's start, and the sign of the start is ignored,
  // so -10 counts as node 10. FindGroupStart instead returns the start entry itself and needs the
  // exact node.
  EXPECT_EQ(h.GroupOfNode(10), 2);
  EXPECT_EQ(h.GroupOfNode(25), 5);
  EXPECT_EQ(h.FindGroupStart(10), 1);
  EXPECT_EQ(h.FindGroupStart(11), -1);
  EXPECT_EQ(h.FindEntry(1, 1, 2), 2);
  EXPECT_EQ(h.FindEntry(2, 0, 0), -1);  // stops at the group start
  // A search that begins on a group start steps over it and goes on in that group.
  EXPECT_EQ(h.FindEntry(1, 1, 4), 5);
  *h.Vertical().At(0) = HINT{};
  HINTLINK l{0, 1};
  h.LinksFor(false).Append(&l);
  GLYPHHINTS parent(1);
  *parent.Horizontal().At(2) = HINT{};
  int hc = 0, vc = 0;
  // The 2 covers the vertical row and the vertical link. The three horizontal stems are the
  // parent's, whose list grew to three rows when row 2 was written.
  EXPECT_EQ(h.CountStems(&hc, &vc, &parent), 2);
  EXPECT_EQ(hc, 3);
  h.ClearReplacement();
  EXPECT_EQ(h.Replacement().Count(), 0);
}

}  // namespace
}  // namespace eng
