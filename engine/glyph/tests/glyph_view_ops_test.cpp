// View operations of the glyph: mapping, pointer tests of stems, links,
// guides and nodes (for a blend and without a transform too), selection,
// the corner move mode, transforming and interpolated moves, snapping.
#include <gtest/gtest.h>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/glyph.h"
#include "kip/engine/view_transform.h"
#include "node_builder.h"

namespace eng {
namespace {

using testsupport::AddNode1;

GLYPHOPTIONS Options(int master, const BLENDVECTOR* blend, int32_t flags, VIEWTRANSFORM* transform) {
  GLYPHOPTIONS o;
  o.Init(master, blend, flags, transform, 0, 0);
  return o;
}

TEST(GlyphViewOps, MappingAndHintEdges) {
  GLYPHOPTIONS plain = Options(0, nullptr, 0, nullptr);
  EXPECT_EQ(plain.MapX(17), 17);
  EXPECT_EQ(plain.UnmapXY(5, -6), IPOINT(5, -6));
  VIEWTRANSFORM half;
  half.scaleX = half.scaleY = 0.5;
  half.offsetX = half.offsetY = 10;
  GLYPHOPTIONS o = Options(0, nullptr, 0, &half);
  EXPECT_EQ(o.MapX(17), 18);  // 8.5 rounds down to 8
  EXPECT_EQ(o.MapPoint(SPOINT(17, -17)), SPOINT(18, 1));
  const IRECT back = o.UnmapRect(IRECT(10, 10, 60, 110));
  EXPECT_EQ(back.min, IPOINT(0, 0));
  EXPECT_EQ(back.max, IPOINT(100, 200));

  const HINT stem{100, 50};
  struct Case {
    int32_t y;
    int expected;
  };
  for (const Case& c : {Case{152, 1}, Case{120, -1}, Case{97, 0}, Case{103, 0}, Case{96, -1}}) {
    EXPECT_EQ(plain.HitHintEdge(stem, IPOINT(0, c.y), 1, 3), c.expected) << c.y;
  }
  EXPECT_EQ(plain.HitCoordinate(100, IPOINT(103, 0), 2, 3), 1);
  EXPECT_EQ(plain.HitPoint(IPOINT(10, 10), IPOINT(13, 14), 3), 0);
}

// Two masters with a stem and a guide each; a half-and-half blend.
struct TwoMasters {
  GLYPH g{2};
  BLENDVECTOR blend;
  TwoMasters() {
    g.hints = new GLYPHHINTS(2);
    HINT* row = g.hints->Horizontal().At(0);
    row[0] = HINT{100, 50};
    row[1] = HINT{200, 50};
    g.guides = new GLYPHSTEMS(2);
    HINT* guide = g.guides->Vertical().At(0);
    guide[0] = HINT{300, 10000};  // slope 1: x grows with y
    guide[1] = HINT{400, 10000};
    blend.masters = 2;
    blend.weightsX[0] = blend.weightsX[1] = blend.weightsY[0] = blend.weightsY[1] = 0.5;
  }
};

TEST(GlyphViewOps, StemsAndGuidesForABlendAndWithoutATransform) {
  TwoMasters t;
  int edge = -1;
  int32_t at = 0;
  GLYPHOPTIONS blended = Options(-1, &t.blend, 0x10000 | 0x40000, nullptr);
  EXPECT_EQ(t.g.HitTestHints(&blended, IPOINT(0, 150), 1, 2, &edge, &at), 0);
  EXPECT_EQ(edge, 0);
  EXPECT_EQ(at, 150);
  EXPECT_EQ(t.g.HitTestHints(&blended, IPOINT(0, 201), 1, 2, &edge, &at), 0);
  EXPECT_EQ(edge, 1);
  EXPECT_EQ(t.g.HitTestHints(&blended, IPOINT(0, 100), 1, 2, &edge, &at), -1);
  // No transform: glyph and view units are one.  At y = 50 the blended
  // guide (350, slope 1) lies at x = 400.
  EXPECT_EQ(t.g.HitTestGuides(&blended, IPOINT(401, 50), 2, 2, &at), 0);
  EXPECT_EQ(at, 400);
  EXPECT_EQ(t.g.HitTestGuides(&blended, IPOINT(350, 50), 2, 2, &at), -1);
  GLYPHOPTIONS second = Options(1, nullptr, 0x10000 | 0x40000, nullptr);
  EXPECT_EQ(t.g.HitTestGuides(&second, IPOINT(400, 0), 2, 0, &at), 0);
  EXPECT_EQ(t.g.HitTestHints(&second, IPOINT(0, 250), 1, 0, &edge, &at), 0);
  // A blend without its vector shows master 0; the flags gate the tests.
  GLYPHOPTIONS noVector = Options(-1, nullptr, 0x10000, nullptr);
  EXPECT_EQ(t.g.HitTestHints(&noVector, IPOINT(0, 100), 1, 0, &edge, &at), 0);
  GLYPHOPTIONS off = Options(0, nullptr, 0, nullptr);
  EXPECT_EQ(t.g.HitTestHints(&off, IPOINT(0, 100), 1, 5, &edge, &at), -1);
  EXPECT_EQ(t.g.HitTestGuides(&off, IPOINT(300, 0), 2, 5, &at), -1);
}

TEST(GlyphViewOps, TopGhostLinkReportsItsOtherEdge) {
  GLYPH g(1);
  AddNode1(&g, kNodeMove, {SPOINT(0, 700)});
  AddNode1(&g, kNodeLine, {SPOINT(0, 0)});
  g.hints = new GLYPHHINTS(1);
  const HINTLINK ghost{0, -1};  // a top ghost at y 700: {721, -21}
  g.hints->LinksFor(true).Append(&ghost);
  const HINTLINK stem{1, 0};
  g.hints->LinksFor(true).Append(&stem);
  GLYPHOPTIONS o = Options(0, nullptr, 0x10000, nullptr);
  int edge = -1;
  int32_t at = 0;
  EXPECT_EQ(g.HitTestLinks(&o, IPOINT(0, 721), 1, 1, &edge, &at), 0);
  EXPECT_EQ(edge, 1);
  EXPECT_EQ(at, 721);
  EXPECT_EQ(g.HitTestLinks(&o, IPOINT(0, 700), 1, 1, &edge, &at), 0);
  EXPECT_EQ(edge, 0);
  EXPECT_EQ(g.HitTestLinks(&o, IPOINT(0, 1), 1, 1, &edge, &at), 1);  // an ordinary link keeps its edge
  EXPECT_EQ(edge, 0);
}

// A closed square with one cubic side: 0 move (0, 0), 1 line (100, 0),
// 2 cubic to (100, 100) with handles (130, 30) and (130, 70), 3 line
// (0, 100), 4 cubic to (0, 200) with handles (0, 130) and (0, 170).
void Square(GLYPH* g) {
  AddNode1(g, kNodeMove, {SPOINT(0, 0)});
  AddNode1(g, kNodeLine, {SPOINT(100, 0)});
  AddNode1(g, kNodeCurve, {SPOINT(100, 100), SPOINT(130, 30), SPOINT(130, 70)});
  AddNode1(g, kNodeLine, {SPOINT(0, 100)});
  AddNode1(g, kNodeCurve, {SPOINT(0, 200), SPOINT(0, 130), SPOINT(0, 170)});
}

SPOINT At(const GLYPH& g, int node, int k) { return *g.GetNode(node)->PointAt(1, 0, k); }

TEST(GlyphViewOps, FindNearestNodesHandlesAndSegments) {
  GLYPH g(1);
  Square(&g);
  GLYPHOPTIONS o = Options(0, nullptr, 0, nullptr);
  int part = -1;
  double t = 0;
  // Unselected nodes are not picked without flag 1; their segments are.
  EXPECT_EQ(g.FindNearest(&o, IPOINT(100, 0), 2, 1, &part, &t, -1), -1);
  EXPECT_EQ(g.FindNearest(&o, IPOINT(50, 1), 2, 3, &part, &t, -1), 1);
  EXPECT_EQ(part, 0);
  EXPECT_NEAR(t, 0.5, 0.02);
  g.GetNode(1)->Select();
  EXPECT_EQ(g.FindNearest(&o, IPOINT(101, 1), 2, 1, &part, &t, -1), 1);
  EXPECT_EQ(g.FindNearest(&o, IPOINT(101, 1), 2, 1, &part, &t, 1), -1);  // the node to skip
  // A cubic's handles: with flag 2, or selected with the node before it.
  EXPECT_EQ(g.FindNearest(&o, IPOINT(130, 30), 2, 1, &part, &t, -1), -1);
  g.GetNode(2)->Select();
  EXPECT_EQ(g.FindNearest(&o, IPOINT(130, 30), 2, 1, &part, &t, -1), 2);
  EXPECT_EQ(part, 1);
  {
    ScopedEnginePrefs prefs;
    EnginePrefs().pickSelectedHandles = 0;
    EXPECT_EQ(g.FindNearest(&o, IPOINT(130, 70), 2, 1, &part, &t, -1), -1);
    GLYPHOPTIONS handles = Options(0, nullptr, 2, nullptr);
    EXPECT_EQ(g.FindNearest(&handles, IPOINT(130, 70), 2, 1, &part, &t, -1), 2);
    EXPECT_EQ(part, 2);
  }
  // The cubic itself, and the closing line from (0, 200) back to (0, 0).
  EXPECT_EQ(g.FindNearest(&o, IPOINT(122, 50), 2, 2, &part, &t, -1), 2);
  EXPECT_EQ(g.FindNearest(&o, IPOINT(1, 50), 2, 2, &part, &t, -1), 0);
  // Mode 4: only segments between selected nodes (1 and 2 are).
  EXPECT_EQ(g.FindNearest(&o, IPOINT(50, 1), 2, 6, &part, &t, -1), -1);
  EXPECT_EQ(g.FindNearest(&o, IPOINT(122, 50), 2, 6, &part, &t, -1), 2);
}

TEST(GlyphViewOps, ComponentsAndOtherMastersUnderThePointer) {
  GLYPH base(1), composite(1);
  Square(&base);
  composite.components = new COMPONENTLIST();
  COMPONENT c;
  c.glyph = 0;
  c.offset[0] = SPOINT(1000, 0);
  composite.components->Append(&c);
  GLYPH* font[2] = {&base, &composite};
  GLYPHOPTIONS o = Options(0, nullptr, 0, nullptr);
  EXPECT_EQ(composite.HitTestComponents(&o, IPOINT(1050, 1), 2, font, 2), 0);
  EXPECT_EQ(composite.HitTestComponents(&o, IPOINT(50, 1), 2, font, 2), -1);
  EXPECT_EQ(composite.HitTestComponents(&o, IPOINT(1050, 1), 2, font, 0), -1);  // no glyph list
  DYNARRAY<int32_t> inside;
  EXPECT_EQ(composite.ComponentsInRect(&o, IRECT(990, -10, 1200, 210), &inside, font, 2), 1);
  EXPECT_EQ(*inside.At(0), 0);
  EXPECT_EQ(composite.ComponentsInRect(&o, IRECT(990, -10, 1100, 100), &inside, font, 2), 0);

  GLYPH two(2);
  NODE a(2, kNodeMove, nullptr), b(2, kNodeLine, nullptr);
  *b.PointAt(2, 0, 0) = SPOINT(100, 0);
  *b.PointAt(2, 1, 0) = SPOINT(100, 500);
  two.AppendNode(&a);
  two.AppendNode(&b);
  GLYPHOPTIONS shown = Options(0, nullptr, 0, nullptr);
  EXPECT_EQ(two.HitTestOtherMasters(&shown, IPOINT(50, 250), 2, nullptr, 0), -1);  // master 1 not in the set
  shown.masterSet = 3;
  EXPECT_EQ(two.HitTestOtherMasters(&shown, IPOINT(50, 250), 2, nullptr, 0), 1);
  EXPECT_EQ(two.HitTestOtherMasters(&shown, IPOINT(50, 0), 2, nullptr, 0), -1);  // master 0 is the shown one
}

TEST(GlyphViewOps, SelectionByRectangleAndContour) {
  GLYPH g(1);
  Square(&g);
  AddNode1(&g, kNodeMove, {SPOINT(500, 500)});
  AddNode1(&g, kNodeLine, {SPOINT(600, 500)});
  GLYPHOPTIONS o = Options(0, nullptr, 0, nullptr);
  EXPECT_EQ(g.SelectInRect(&o, IRECT(-5, -5, 105, 105), 0, 1), 1);
  EXPECT_FALSE(g.HasSelection());  // test only
  EXPECT_EQ(g.SelectInRect(&o, IRECT(-5, -5, 105, 105), 0, 0), 1);
  EXPECT_EQ(g.CountSelected(nullptr), 4);
  EXPECT_FALSE(o.GetBounds().IsEmpty());
  EXPECT_EQ(g.SelectInRect(&o, IRECT(1000, 1000, 1100, 1100), 1, 0), 0);  // kept, nothing new
  EXPECT_EQ(g.IsSegmentSelected(2, 0, 0.5), 1);
  EXPECT_EQ(g.IsSegmentSelected(4, 0, 0.5), 0);
  EXPECT_EQ(g.IsSegmentSelected(0, 1, 1.0), 0);
  EXPECT_EQ(g.IsSegmentSelected(0, 0, 1.0), 1);
  EXPECT_EQ(g.InDifferentContours(1, 6), 1);
  EXPECT_EQ(g.IsContourSelected(0), 0);
  g.ToggleContour(&o, 6);
  EXPECT_EQ(g.IsContourSelected(5), 1);
  g.DeselectContour(&o, 5);
  EXPECT_EQ(g.IsContourSelected(5), 0);
  EXPECT_EQ(g.SetFocus(&o, 0, -1, 0), 0);  // no focus before or after
  EXPECT_EQ(g.SetActiveNode(&o, 99, 0, 0), 1);
  EXPECT_EQ(g.activeNode, g.Count() - 1);
  EXPECT_EQ(g.SetActiveNode(&o, 99, 0, 0), 0);
}

// The corner move mode: a corner keeps its handles, a smooth node takes
// them along; a cubic whose predecessor is selected moves whole.
TEST(GlyphViewOps, MoveSelectedNodesCornerMode) {
  struct Case {
    int mode;
    bool smooth;
    SPOINT handle2;      // node 2's second handle
    SPOINT nextHandle1;  // node 4's first handle (after node 3)
  };
  for (const Case& c : {Case{1, false, SPOINT(130, 70), SPOINT(0, 130)}, Case{0, false, SPOINT(140, 75), SPOINT(0, 130)},
                        Case{1, true, SPOINT(140, 75), SPOINT(0, 130)}}) {
    GLYPH g(1);
    Square(&g);
    g.GetNode(2)->Select();
    if (c.smooth) g.GetNode(2)->header |= kNodeSmooth;
    g.ttData = new GLYPHTTDATA();
    GLYPHOPTIONS o = Options(0, nullptr, 0, nullptr);
    g.MoveSelectedNodes(&o, IPOINT(10, 5), c.mode);
    EXPECT_EQ(At(g, 2, 0), SPOINT(110, 105)) << c.mode;
    EXPECT_EQ(At(g, 2, 1), SPOINT(130, 30)) << c.mode;  // the predecessor's handle stays
    EXPECT_EQ(At(g, 2, 2), c.handle2) << c.mode << c.smooth;
    EXPECT_EQ(g.ttData, nullptr);
    EXPECT_FALSE(o.GetBounds().IsEmpty());
  }
  // A selected line before an unselected cubic carries that cubic's first handle.
  GLYPH g(1);
  Square(&g);
  g.GetNode(3)->Select();
  GLYPHOPTIONS o = Options(0, nullptr, 0, nullptr);
  g.MoveSelectedNodes(&o, IPOINT(0, 10), 1);
  EXPECT_EQ(At(g, 4, 1), SPOINT(0, 130));  // corner mode: stays
  g.MoveSelectedNodes(&o, IPOINT(0, 10), 0);
  EXPECT_EQ(At(g, 4, 1), SPOINT(0, 140));
  EXPECT_EQ(At(g, 3, 0), SPOINT(0, 120));
  GLYPHOPTIONS blend = Options(-1, nullptr, 0, nullptr);
  g.MoveSelectedNodes(&blend, IPOINT(0, 10), 0);  // a blend: nothing
  EXPECT_EQ(At(g, 3, 0), SPOINT(0, 120));
}

TEST(GlyphViewOps, TransformSelectionCarriesHandles) {
  GLYPH g(1);
  Square(&g);
  g.GetNode(1)->Select();
  g.MoveSelection(nullptr, 5, 0, 0);
  EXPECT_EQ(At(g, 1, 0), SPOINT(105, 0));
  EXPECT_EQ(At(g, 2, 1), SPOINT(135, 30));  // the next cubic's first handle
  EXPECT_EQ(At(g, 2, 0), SPOINT(100, 100));
  g.ScaleSelection(nullptr, 2.0, 2.0, IPOINT(0, 0), 1);
  EXPECT_EQ(At(g, 4, 0), SPOINT(0, 400));
  EXPECT_EQ(At(g, 2, 2), SPOINT(260, 140));
}

TEST(GlyphViewOps, MoveWithInterpolation) {
  GLYPH g(1);
  AddNode1(&g, kNodeMove, {SPOINT(0, 0)});
  AddNode1(&g, kNodeLine, {SPOINT(50, 0)});
  AddNode1(&g, kNodeLine, {SPOINT(100, 0)});
  AddNode1(&g, kNodeLine, {SPOINT(150, 10)});
  AddNode1(&g, kNodeMove, {SPOINT(300, 300)});
  AddNode1(&g, kNodeLine, {SPOINT(310, 300)});
  const GLYPH::NODEMOVE two[2] = {{2, IPOINT(200, 0)}, {0, IPOINT(0, 0)}};
  g.MoveWithInterpolation(two, 2, 0, nullptr);
  EXPECT_EQ(At(g, 1, 0), SPOINT(100, 0));
  EXPECT_EQ(At(g, 3, 0), SPOINT(250, 10));  // beyond the second reference: its shift
  EXPECT_EQ(At(g, 4, 0), SPOINT(300, 300));  // a contour without moved nodes stays
  const GLYPH::NODEMOVE one[1] = {{5, IPOINT(320, 290)}};
  g.MoveWithInterpolation(one, 1, 0, nullptr);  // one move: the whole master
  EXPECT_EQ(At(g, 0, 0), SPOINT(10, -10));
  EXPECT_EQ(At(g, 4, 0), SPOINT(310, 290));
}

TEST(GlyphViewOps, SnapPoint) {
  GLYPH g(1);
  Square(&g);
  g.Metrics(0) = SPOINT(600, 0);
  GLYPHOPTIONS o = Options(0, nullptr, 0x80000, nullptr);
  // Grid: step 100, t 5, scale 1.
  struct Case {
    IPOINT in, out;
  };
  for (const Case& c : {Case{IPOINT(203, 1000), IPOINT(200, 1000)}, Case{IPOINT(210, 1000), IPOINT(210, 1000)},
                        Case{IPOINT(-104, 96), IPOINT(-100, 100)}}) {
    IPOINT p = c.in;
    g.SnapPoint(&o, 5, 8, &p, nullptr, nullptr, nullptr);
    EXPECT_EQ(p, c.out) << c.in.x;
  }
  // Metrics lines.
  GLYPHOPTIONS metrics = Options(0, nullptr, 0x800, nullptr);
  IPOINT p(597, 3);
  EXPECT_EQ(g.SnapPoint(&metrics, 5, 0x20, &p, nullptr, nullptr, nullptr), 0x20);
  EXPECT_EQ(p, IPOINT(600, 0));
  // A second outline: searched below 500 nodes, ignored from 500 on.
  for (int nodes : {499, 500}) {
    CONTOUR second(1);
    AddNode1(&second, kNodeMove, {SPOINT(1000, 1000)});
    for (int i = 1; i < nodes; ++i) AddNode1(&second, kNodeLine, {SPOINT(static_cast<int16_t>(2000 + i), 2000)});
    GLYPHOPTIONS outline = Options(0, nullptr, 0x2000, nullptr);
    IPOINT q(1002, 998);
    g.SnapPoint(&outline, 5, 0x40, &q, nullptr, &second, nullptr);
    EXPECT_EQ(q, nodes < 500 ? IPOINT(1000, 1000) : IPOINT(1002, 998)) << nodes;
  }
  // Guides of the font, and a point list.
  GLYPHSTEMS fontGuides(1);
  *fontGuides.Horizontal().At(0) = HINT{480, 0};
  GLYPHOPTIONS guides = Options(0, nullptr, 0x40000, nullptr);
  IPOINT r(10, 477);
  EXPECT_EQ(g.SnapPoint(&guides, 5, 2, &r, &fontGuides, nullptr, nullptr), 2);
  EXPECT_EQ(r, IPOINT(10, 480));
  // A stem edge gives y, an anchor its whole position; the order puts
  // anchors last.
  g.hints = new GLYPHHINTS(1);
  *g.hints->Horizontal().At(0) = HINT{300, 40};
  g.anchors = new MMDATA();
  ANCHOR top;
  top.positions[0][0] = 250;
  top.positions[0][1] = 338;
  g.anchors->anchorList.Append(&top);
  GLYPHOPTIONS stems = Options(0, nullptr, 0x10000 | 0x800000, nullptr);
  IPOINT h(251, 342);
  EXPECT_EQ(g.SnapPoint(&stems, 3, 1, &h, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(h, IPOINT(251, 340));
  EXPECT_EQ(g.SnapPoint(&stems, 3, 1 | 0x200, &h, nullptr, nullptr, nullptr), 1 | 0x200);
  EXPECT_EQ(h, IPOINT(250, 338));
  DYNARRAY<IPOINT> list;
  const IPOINT target(40, 40);
  list.Append(&target);
  IPOINT s(43, 38);
  EXPECT_EQ(g.SnapPoint(&o, 5, 0x10, &s, nullptr, nullptr, &list), 0x10);
  EXPECT_EQ(s, target);
}

TEST(GlyphViewOps, KernValueForTheView) {
  GLYPH g(1);
  g.SetKernPair(4, -41, 0, 1);
  VIEWTRANSFORM half;
  half.scaleX = half.scaleY = 0.5;
  GLYPHOPTIONS o = Options(0, nullptr, 0, &half);
  EXPECT_EQ(g.KernValueFor(&o, 4, 0), -21);
  EXPECT_EQ(g.KernValueFor(&o, 5, 0), kNoKernValue);
  EXPECT_EQ(g.KernValueFor(&o, 4, 1), kNoKernValue);
}

}  // namespace
}  // namespace eng
