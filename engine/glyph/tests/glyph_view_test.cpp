/*
 * Checks which part of a glyph a view point hits, which area a drawn item covers and whether a
 * glyph has anything extra to draw. The picking and area tests build a small glyph, set up a
 * GLYPHOPTIONS with Init and then ask it or the glyph. The pick calls answer an index, an edge or
 * a bit set, with -1 or 0 for no hit. The Add calls on hints and focus answer nothing and are
 * judged by what they leave in the options' bounds.
 */
#include <gtest/gtest.h>

#include "kip/engine/glyph.h"
#include "kip/engine/view_transform.h"
#include "node_builder.h"

namespace eng {
namespace {

// Makes one-master nodes, so it only serves glyphs built with GLYPH(1); AddPickables builds its
// two-master nodes itself.
constexpr auto Add = testsupport::AddNode1;

TEST(GlyphView, PickMetricsTable) {
  GLYPH g(1);
  g.Metrics(0) = SPOINT(500, 0);
  GLYPHOPTIONS o;
  o.Init(0, nullptr, 0x800, nullptr, 0, 0);
  // The answer is a set of bits and the tolerance of 3 is inclusive: (498, -3) is 2 from x = 500
  // (bit 2) and exactly 3 from y = 0 (bit 4), giving 6. A nonzero vertical changes the bits for
  // the same point, 0x18 in place of 4.
  const struct {
    IPOINT p;
    int vertical;
    int expected;
  } cases[] = {
      {IPOINT(250, 0), 1, 0x18}, {IPOINT(250, 0), 0, 4},  {IPOINT(500, 300), 0, 2},
      {IPOINT(2, 300), 0, 1},    {IPOINT(250, 50), 0, 0}, {IPOINT(498, -3), 0, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(g.PickMetrics(&o, c.p, 3, c.vertical), c.expected) << c.p.x << "," << c.p.y;
  // The point that gave 0x18 above now gives 0, so the 0x800 bit is what enables the pick.
  o.flags = 0;
  EXPECT_EQ(g.PickMetrics(&o, IPOINT(250, 0), 3, 1), 0);
}

TEST(GlyphView, PickNodeOrder) {
  GLYPH g(1);
  Add(&g, kNodeMove, {SPOINT(0, 0)});
  // A curve's end point comes first and its handles after it, so part 0 is (100, 0), part 1 is
  // (20, 50) and part 2 is (80, 50).
  Add(&g, kNodeCurve, {SPOINT(100, 0), SPOINT(20, 50), SPOINT(80, 50)});
  Add(&g, kNodeCurve, {SPOINT(200, 0), SPOINT(120, -50), SPOINT(180, -50)});
  GLYPHOPTIONS o;
  o.Init(0, nullptr, 0, nullptr, 0, 0);
  int part = -1;
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(100, 0), &part), -1);  // no active node
  g.activeNode = 1;
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(101, 1), &part), 1);
  EXPECT_EQ(part, 0);
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(80, 50), &part), 1);
  EXPECT_EQ(part, 2);
  // This handle belongs to node 2 but leaves the active node 1, so it can be picked without
  // changing activeNode.
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(120, -50), &part), 2);
  EXPECT_EQ(part, 1);
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(20, 50), &part), -1);  // the first handle needs activePart 3
  g.activePart = 3;
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(20, 50), &part), 1);
  EXPECT_EQ(part, 1);
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(0, 0), &part), 0);
  // The point lies exactly on node 1, which is still active, so only the flags can cause the miss.
  o.flags = 3;
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(100, 0), &part), -1);
}

TEST(GlyphView, HintEdgesBandsAndGuideEnds) {
  GLYPHOPTIONS o;
  o.Init(0, nullptr, 0x10000, nullptr, 0, 0);
  // The edges are 100 and 100 + 50 = 150. Kind 1 compares y, and 152 is 2 from the second edge,
  // hence 1; kind 2 compares x.
  EXPECT_EQ(o.HitHintEdge(HINT{100, 50}, IPOINT(0, 152), 1, 3), 1);
  EXPECT_EQ(o.HitHintEdge(HINT{100, 50}, IPOINT(0, 120), 1, 3), -1);
  EXPECT_EQ(o.HitHintEdge(HINT{100, 50}, IPOINT(98, 0), 2, 3), 0);
  // A hint has no length of its own, so the band takes its x range, 0 to 400, from this rectangle.
  o.clipRect = IRECT(0, 0, 400, 300);
  o.AddHintBand(100, 50, 1);
  EXPECT_EQ(o.bounds, SRECT(SPOINT(0, 100), SPOINT(400, 150)));
  // A vertical guide at 200 leaning 0.1 unit right per unit up, across
  // y 0 .. 1000: x 200 and 300.
  int32_t ends[2];
  // The second number is a slant here, not a width: 1000 stands for 0.1, so the top end is 200 +
  // 1000 * 0.1 = 300.
  o.GuideEndsInView(HINT{200, 1000}, SRECT(SPOINT(0, 0), SPOINT(0, 1000)), 2, ends);
  EXPECT_EQ(ends[0], 200);
  EXPECT_EQ(ends[1], 300);
  // A link picked by its second edge.
  GLYPH g(1);
  Add(&g, kNodeMove, {SPOINT(0, 100)});
  Add(&g, kNodeLine, {SPOINT(50, 150)});
  g.hints = new GLYPHHINTS(1);
  // The two numbers are node indices; the edges are those nodes' y values, 100 and 150. The pick
  // reports the node's 150, not the 151 pointed at.
  HINTLINK l{0, 1};
  g.hints->LinksFor(true).Append(&l);
  int edge = -1;
  int32_t at = 0;
  EXPECT_EQ(g.PickLink(&o, 3, IPOINT(7, 151), 1, &edge, &at), 0);
  EXPECT_EQ(edge, 1);
  EXPECT_EQ(at, 150);
  // AddLink is expected to give the same rectangle as AddHintBand did, so without this reset the
  // old bounds could satisfy the check.
  o.ResetBounds();
  g.AddLink(&o, 1, 0);
  EXPECT_EQ(o.bounds, SRECT(SPOINT(0, 100), SPOINT(400, 150)));
}

// A two-master glyph with anchors (100, 100) / (200, 300) and (300, 0)
// in both, a named point at (40, 40) / (60, 80), a ligature caret at 250
// and a line from (0, 0) to (100, 0).
void AddPickables(GLYPH* g) {
  g->anchors = new MMDATA();
  ANCHOR a;
  a.positions[0][0] = 100, a.positions[0][1] = 100;
  a.positions[1][0] = 200, a.positions[1][1] = 300;
  g->anchors->anchorList.Append(&a);
  ANCHOR b;
  // Only x is written; the y of 0 relies on ANCHOR's initial value.
  b.positions[0][0] = b.positions[1][0] = 300;
  g->anchors->anchorList.Append(&b);
  IndexedValue caret;
  caret.value = 250;
  g->anchors->carets.Append(&caret);
  NAMEDPOINT n;
  n.positions[0][0] = n.positions[0][1] = 40;
  n.positions[1][0] = 60, n.positions[1][1] = 80;
  g->namedPoints.Append(&n);
  // One entry per master for the same point, so the line is identical in both masters.
  SPOINT move[2] = {SPOINT(0, 0), SPOINT(0, 0)};
  SPOINT line[2] = {SPOINT(100, 0), SPOINT(100, 0)};
  NODE m(2, kNodeMove, move), l(2, kNodeLine, line);
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_NE(g->AppendNode(&m), nullptr);
  ASSERT_NE(g->AppendNode(&l), nullptr);
}

TEST(GlyphView, PickAnchorsNamedPointsAndCarets) {
  GLYPH g(2);
  AddPickables(&g);
  VIEWTRANSFORM vt;
  // View points are glyph points plus 10, so the anchor at (100, 100) is sought around (110, 110).
  vt.offsetX = vt.offsetY = 10;
  BLENDVECTOR half(2);
  // Used for master -1: the first anchor blends to (150, 200), seen at (160, 210).
  half.weightsX[0] = half.weightsX[1] = half.weightsY[0] = half.weightsY[1] = 0.5;
  const struct {
    int master;
    int32_t flags;
    IPOINT p;
    int anchor, named, caret;
  } cases[] = {
      {0, 0x840000, IPOINT(113, 107), 0, -1, -1},   // anchor within 2 * 3 / 2
      {0, 0x840000, IPOINT(114, 110), -1, -1, -1},  // one beyond
      {0, 0x840000, IPOINT(310, 12), 1, -1, -1},
      {1, 0x840000, IPOINT(210, 310), 0, -1, -1},   // master 1's position
      {-1, 0x840000, IPOINT(160, 210), 0, -1, -1},  // the blend's
      {0, 0x840000, IPOINT(54, 46), -1, 0, -1},     // named point within 4
      {0, 0x840000, IPOINT(55, 50), -1, -1, -1},
      {1, 0x840000, IPOINT(70, 90), -1, 0, -1},
      {-1, 0x840000, IPOINT(60, 70), -1, 0, -1},
      {0, 0x840000, IPOINT(262, 999), -1, -1, 0},   // the caret line x = 260
      {0, 0x040000, IPOINT(110, 110), -1, -1, -1},  // anchors and carets off
      {0, 0x040000, IPOINT(262, 999), -1, -1, -1},
      {0, 0x800000, IPOINT(50, 50), -1, -1, -1},    // named points off
  };
  for (const auto& c : cases) {
    GLYPHOPTIONS o;
    o.Init(c.master, &half, c.flags, &vt, 0, 0);
    EXPECT_EQ(g.PickAnchor(&o, c.p, 2), c.anchor) << c.p.x << "," << c.p.y;
    EXPECT_EQ(g.PickNamedPoint(&o, c.p), c.named) << c.p.x << "," << c.p.y;
    EXPECT_EQ(g.PickCaret(&o, 2, c.p), c.caret) << c.p.x << "," << c.p.y;
  }
  // Its anchors pointer is never set, so the pick calls must cope with a glyph that has no anchor
  // data even when the flags allow picking.
  GLYPH bare(1);
  GLYPHOPTIONS o;
  o.Init(0, nullptr, 0x840000, nullptr, 0, 0);
  EXPECT_EQ(bare.PickAnchor(&o, IPOINT(0, 0), 5), -1);
  EXPECT_EQ(bare.PickCaret(&o, 5, IPOINT(0, 0)), -1);
}

TEST(GlyphView, AnchorLabelAndFocusAreas) {
  GLYPH g(2);
  AddPickables(&g);
  g.hints = new GLYPHHINTS(2);
  g.hints->Horizontal().At(0)[0] = HINT{100, 50};
  VIEWTRANSFORM vt;
  vt.offsetX = vt.offsetY = 10;
  // Areas include the offset of 10. The line's middle (50, 0) becomes (60, 10), and 6 each way
  // gives (54, 4) to (66, 16).
  const struct {
    int16_t kind;
    int32_t index;
    int16_t point;
    SRECT area;  // empty: nothing added
  } cases[] = {
      {1, 1, 0, SRECT(SPOINT(102, 2), SPOINT(118, 18))},       // node point +- 8
      {17, 1, 0, SRECT(SPOINT(102, 2), SPOINT(118, 18))},
      {1, 1, 2, SRECT()},                                        // a line has no point 2
      {1, 5, 0, SRECT()},                                        // no such node
      {18, 1, 0, SRECT(SPOINT(54, 4), SPOINT(66, 16))},         // segment middle +- 6
      {19, 0, 0, SRECT(SPOINT(105, 105), SPOINT(190, 125))},    // anchor label
      {19, 2, 0, SRECT()},
      {4, 0, 0, SRECT(SPOINT(0, 110), SPOINT(400, 160))},       // the stem band
      {0, 0, 0, SRECT()},
  };
  for (const auto& c : cases) {
    // Fresh options for each case keep one case's bounds out of the next; the glyph is shared, so
    // all three focus fields are set each time.
    GLYPHOPTIONS o;
    o.Init(0, nullptr, 0, &vt, 0, 0);
    o.clipRect = IRECT(0, 0, 400, 300);
    g.focusKind = c.kind;
    g.focusIndex = c.index;
    g.focusPoint = c.point;
    g.AddFocus(&o);
    if (c.area.IsEmpty()) {
      EXPECT_TRUE(o.bounds.IsEmpty()) << c.kind;
    } else {
      EXPECT_EQ(o.bounds, c.area) << c.kind;
    }
  }
}

TEST(GlyphView, HasDecorationsTable) {
  GLYPHSTEMS fontGuides(1);
  fontGuides.Vertical().At(0)[0] = HINT{300, 0};
  // Pairs of rows keep the display bits and change only parts, showing that a decoration counts
  // only when its own part is asked for. The first row enables bits for things this glyph lacks.
  const struct {
    const char* what;
    int32_t display;
    bool withFontGuides;
    int parts;
    int expected;
  } cases[] = {
      {"nothing", 0x10000 | 0x40000 | 0x800000, false, 0xF, 0},
      {"display 0x1000, part 1", 0x1000, false, 1, 1},
      {"display 0x1000, part 2", 0x1000, false, 2, 0},
      {"display 0x200000, part 2", 0x200000, false, 2, 1},
      {"display 0x200000, part 4", 0x200000, false, 4, 0},
      {"font vertical guide, part 8", 0x40000, true, 8, 1},
      {"font vertical guide, part 1", 0x40000, true, 1, 0},
      {"font vertical guide, guides off", 0x10000, true, 8, 0},
  };
  GLYPH g(1);
  for (const auto& c : cases) {
    EXPECT_EQ(g.HasDecorations(c.display, c.withFontGuides ? &fontGuides : nullptr, c.parts), c.expected) << c.what;
  }
  // What the glyph carries.
  GLYPH marked(1);
  // A mark and a shown mask count even with display 0, unlike the stems below, which need 0x10000.
  marked.mark = 3;
  EXPECT_EQ(marked.HasDecorations(0, nullptr, 2), 1);
  EXPECT_EQ(marked.HasDecorations(0, nullptr, 1), 0);
  GLYPH masked(1);
  masked.maskShown = 1;
  EXPECT_EQ(masked.HasDecorations(0, nullptr, 4), 1);
  EXPECT_EQ(masked.HasDecorations(0, nullptr, 8), 0);
  GLYPH stems(1);
  stems.hints = new GLYPHHINTS(1);
  stems.hints->Horizontal().At(0)[0] = HINT{0, 20};
  EXPECT_EQ(stems.HasDecorations(0x10000, nullptr, 1), 1);
  EXPECT_EQ(stems.HasDecorations(0x10000, nullptr, 4), 0);
  EXPECT_EQ(stems.HasDecorations(0, nullptr, 1), 0);
  GLYPH carets(1);
  AddPickables(&carets);
  EXPECT_EQ(carets.HasDecorations(0x800000, nullptr, 4), 1);
  EXPECT_EQ(carets.HasDecorations(0x800000, nullptr, 1), 0);
}

}  // namespace
}  // namespace eng
