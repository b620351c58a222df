#include <gtest/gtest.h>

#include "kip/engine/glyph.h"
#include "kip/engine/view_transform.h"
#include "node_builder.h"

namespace eng {
namespace {

constexpr auto Add = testsupport::AddNode1;

TEST(GlyphView, PickMetricsTable) {
  GLYPH g(1);
  g.Metrics(0) = SPOINT(500, 0);
  GLYPHOPTIONS o;
  o.Init(0, nullptr, 0x800, nullptr, 0, 0);
  const struct {
    IPOINT p;
    int vertical;
    int expected;
  } cases[] = {
      {IPOINT(250, 0), 1, 0x18}, {IPOINT(250, 0), 0, 4},  {IPOINT(500, 300), 0, 2},
      {IPOINT(2, 300), 0, 1},    {IPOINT(250, 50), 0, 0}, {IPOINT(498, -3), 0, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(g.PickMetrics(&o, c.p, 3, c.vertical), c.expected) << c.p.x << "," << c.p.y;
  o.flags = 0;
  EXPECT_EQ(g.PickMetrics(&o, IPOINT(250, 0), 3, 1), 0);
}

TEST(GlyphView, PickNodeOrder) {
  GLYPH g(1);
  Add(&g, kNodeMove, {SPOINT(0, 0)});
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
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(120, -50), &part), 2);
  EXPECT_EQ(part, 1);
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(20, 50), &part), -1);  // the first handle needs activePart 3
  g.activePart = 3;
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(20, 50), &part), 1);
  EXPECT_EQ(part, 1);
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(0, 0), &part), 0);
  o.flags = 3;
  EXPECT_EQ(g.PickNode(&o, 3, IPOINT(100, 0), &part), -1);
}

TEST(GlyphView, HintEdgesBandsAndGuideEnds) {
  GLYPHOPTIONS o;
  o.Init(0, nullptr, 0x10000, nullptr, 0, 0);
  EXPECT_EQ(o.HitHintEdge(HINT{100, 50}, IPOINT(0, 152), 1, 3), 1);
  EXPECT_EQ(o.HitHintEdge(HINT{100, 50}, IPOINT(0, 120), 1, 3), -1);
  EXPECT_EQ(o.HitHintEdge(HINT{100, 50}, IPOINT(98, 0), 2, 3), 0);
  o.clipRect = IRECT(0, 0, 400, 300);
  o.AddHintBand(100, 50, 1);
  EXPECT_EQ(o.bounds, SRECT(SPOINT(0, 100), SPOINT(400, 150)));
  // A vertical guide at 200 leaning 0.1 unit right per unit up, across
  // y 0 .. 1000: x 200 and 300.
  int32_t ends[2];
  o.GuideEndsInView(HINT{200, 1000}, SRECT(SPOINT(0, 0), SPOINT(0, 1000)), 2, ends);
  EXPECT_EQ(ends[0], 200);
  EXPECT_EQ(ends[1], 300);
  // A link picked by its second edge.
  GLYPH g(1);
  Add(&g, kNodeMove, {SPOINT(0, 100)});
  Add(&g, kNodeLine, {SPOINT(50, 150)});
  g.hints = new GLYPHHINTS(1);
  HINTLINK l{0, 1};
  g.hints->LinksFor(true).Append(&l);
  int edge = -1;
  int32_t at = 0;
  EXPECT_EQ(g.PickLink(&o, 3, IPOINT(7, 151), 1, &edge, &at), 0);
  EXPECT_EQ(edge, 1);
  EXPECT_EQ(at, 150);
  o.ResetBounds();
  g.AddLink(&o, 1, 0);
  EXPECT_EQ(o.bounds, SRECT(SPOINT(0, 100), SPOINT(400, 150)));
}

}  // namespace
}  // namespace eng
