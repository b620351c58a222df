// Decomposition, bounds, measuring, fitting, strikes and point-index
// remapping on small glyphs built for each case.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kip/engine/fix_directions.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_body.h"
#include "kip/engine/hint_records.h"
#include "kip/engine/image.h"
#include "kip/engine/memory.h"
#include "kip/engine/point_remap.h"
#include "kip/engine/view_transform.h"
#include "kip/testing/oracles.h"
#include "oracle_output.h"
#include "support/freetype_face.h"

namespace eng {
namespace {

void Add(CONTOUR* g, uint16_t type, std::initializer_list<SPOINT> pts) {
  SPOINT all[48];
  const int masters = g->Masters();
  int k = 0;
  for (const SPOINT& p : pts) {
    for (int m = 0; m < masters; ++m) all[k * masters + m] = SPOINT(p.x + 10 * m, p.y);
    ++k;
  }
  NODE node(masters, type, all);
  ASSERT_NE(g->AppendNode(&node), nullptr);
}

void Square(CONTOUR* g, int x0, int y0, int x1, int y1) {
  Add(g, kNodeMove, {SPOINT(x0, y0)});
  Add(g, kNodeLine, {SPOINT(x1, y0)});
  Add(g, kNodeLine, {SPOINT(x1, y1)});
  Add(g, kNodeLine, {SPOINT(x0, y1)});
}

COMPONENT Component(int glyph, int dx, int dy, double sx = 1.0, double sy = 1.0) {
  COMPONENT c;
  c.glyph = glyph;
  for (int m = 0; m < 16; ++m) {
    c.offset[m] = SPOINT(dx, dy);
    c.scale[m][0] = sx;
    c.scale[m][1] = sy;
  }
  return c;
}

TTH_COMMAND* Command(int kind, std::initializer_list<int32_t> ops) {
  auto* c = new TTH_COMMAND();
  c->InitKind(kind);
  int k = 0;
  for (int32_t v : ops) c->points[k++] = v;
  return c;
}

TEST(GlyphDecompose, ComponentsMoveScaleAndMergeStems) {
  GLYPH base(1);
  Add(&base, kNodeMove, {SPOINT(10, 20)});
  base.hints = new GLYPHHINTS(1);
  *base.hints->Horizontal().At(0) = HINT{100, 50};
  GLYPH* list[] = {&base};
  struct {
    COMPONENT c;
    SPOINT point;
    HINT stem;
  } cases[] = {
      {Component(0, 100, 0), SPOINT(110, 20), HINT{100, 50}},
      {Component(0, 100, 0, 0.5, 0.5), SPOINT(105, 10), HINT{50, 25}},
      {Component(0, 0, 10, 1.0, 2.0), SPOINT(10, 50), HINT{210, 100}},
  };
  for (const auto& k : cases) {
    std::unique_ptr<GLYPH> built(k.c.MakeGlyph(list, 1));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetNode(0)->pts[0], k.point);
    EXPECT_EQ(built->hints->Horizontal().At(0)->position, k.stem.position);
    EXPECT_EQ(built->hints->Horizontal().At(0)->width, k.stem.width);
  }
  // Outside the list, or no glyph there.
  EXPECT_EQ(Component(1, 0, 0).MakeGlyph(list, 1), nullptr);
  EXPECT_EQ(Component(0, 0, 0).MakeGlyph(list, 0), nullptr);
  // Decomposing the only component deletes the list; stems and links merge
  // at the node offset.
  GLYPH comp(1);
  Square(&comp, 0, 0, 5, 5);
  comp.components = new COMPONENTLIST();
  const COMPONENT c = Component(0, 0, 0);
  comp.components->Append(&c);
  HINTLINK link{0, -1};
  base.hints->LinksFor(true).Append(&link);
  comp.DecomposeComponent(0, list, 1);
  EXPECT_EQ(comp.components, nullptr);
  ASSERT_EQ(comp.Count(), 5);
  ASSERT_NE(comp.hints, nullptr);
  ASSERT_NE(comp.hints->HorizontalLinks(), nullptr);
  EXPECT_EQ(comp.hints->HorizontalLinks()->At(0)->first, 4);
}

TEST(GlyphDecompose, NestingCyclesAndSelfReferences) {
  // 0: a square; 1: refers to 0; 2: refers to 1 (nested); 3: refers to
  // itself; 4 and 5 refer to each other.
  GLYPH g0(1), g1(1), g2(1), g3(1), g4(1), g5(1);
  Square(&g0, 0, 0, 10, 10);
  GLYPH* list[] = {&g0, &g1, &g2, &g3, &g4, &g5};
  const struct {
    GLYPH* g;
    int target;
    int dx;
  } refs[] = {{&g1, 0, 100}, {&g2, 1, 1000}, {&g3, 3, 0}, {&g4, 5, 0}, {&g5, 4, 0}};
  for (const auto& r : refs) {
    r.g->components = new COMPONENTLIST();
    const COMPONENT c = Component(r.target, r.dx, 0);
    r.g->components->Append(&c);
  }
  g2.DecomposeComponents(list, 6, 1);
  ASSERT_EQ(g2.Count(), 4);
  EXPECT_EQ(g2.GetNode(0)->pts[0], SPOINT(1100, 0));
  SRECT box;
  g1.GetExactBounds(0, &box, list, 6, 0.0, 0);
  EXPECT_EQ(box, SRECT(SPOINT(100, 0), SPOINT(110, 10)));
  for (GLYPH* g : {&g3, &g4}) {
    g->DecomposeComponents(list, 6, 1);
    EXPECT_EQ(g->Count(), 0);
    g->GetExactBounds(0, &box, list, 6, 0.0, 0);
    EXPECT_TRUE(box.IsEmpty());
  }
}

TEST(GlyphDecompose, ProgramsOfUnscaledComponentsMerge) {
  // Component glyphs of 3 and 2 nodes; each program names its own nodes
  // and its first phantom point.
  GLYPH a(1), b(1);
  Add(&a, kNodeMove, {SPOINT(0, 0)});
  Add(&a, kNodeLine, {SPOINT(5, 0)});
  Add(&a, kNodeLine, {SPOINT(5, 5)});
  Add(&b, kNodeMove, {SPOINT(0, 0)});
  Add(&b, kNodeLine, {SPOINT(9, 0)});
  for (GLYPH* g : {&a, &b}) {
    TTH_BASIC_INTERPRETER h;
    h.Add(Command(8, {1, 0}));
    h.Add(Command(7, {g->Count(), 0}));
    g->ttProgram = h.SaveProgram(&g->ttProgramSize);
  }
  GLYPH* list[] = {&a, &b};
  GLYPH comp(1);
  comp.components = new COMPONENTLIST();
  for (int i = 0; i < 2; ++i) {
    const COMPONENT c = Component(i, 50 * i, 0);
    comp.components->Append(&c);
  }
  comp.DecomposeComponents(list, 2, 1 | 2);
  ASSERT_EQ(comp.Count(), 5);
  TTH_BASIC_INTERPRETER merged;
  merged.LoadProgram(comp.ttProgram, comp.ttProgramSize, 0);
  ASSERT_EQ(merged.commands.Count(), 4);
  EXPECT_EQ((*merged.commands.At(0))->points[0], 1);
  EXPECT_EQ((*merged.commands.At(2))->points[0], 4);
  // Each component's first phantom point becomes the composite's.
  EXPECT_EQ((*merged.commands.At(1))->points[0], 5);
  EXPECT_EQ((*merged.commands.At(3))->points[0], 5);
}

TEST(GlyphBounds, TableOfCases) {
  GLYPH curve(1);
  Add(&curve, kNodeMove, {SPOINT(0, 0)});
  Add(&curve, kNodeCurve, {SPOINT(100, 0), SPOINT(0, 100), SPOINT(100, 100)});
  SRECT exact, control;
  GLYPHOPTIONS options;
  options.Init(0, nullptr, 0, nullptr, 0, 0);
  EXPECT_EQ(curve.GetExactBounds(0, &exact, nullptr, 0, 0.0, 0), 0);
  curve.GetControlBounds(&options, &control, nullptr, 0, 0.0, 0);
  EXPECT_EQ(exact.max.y, 75);
  EXPECT_EQ(control.max.y, 100);
  // Slant 0.2: (100, 50) at (110, 50).
  GLYPH point(1);
  Add(&point, kNodeMove, {SPOINT(100, 50)});
  point.GetExactBounds(0, &exact, nullptr, 0, 0.2, 0);
  EXPECT_EQ(exact.min, SPOINT(110, 50));
  // A component of scale (2, 1) and offset (10, 0): (5, 7) as (20, 7).
  GLYPH base(1);
  Add(&base, kNodeMove, {SPOINT(5, 7)});
  GLYPH* list[] = {&base};
  GLYPH comp(1);
  comp.components = new COMPONENTLIST();
  const COMPONENT c = Component(0, 10, 0, 2.0, 1.0);
  comp.components->Append(&c);
  comp.GetControlBounds(&options, &control, list, 1, 0.0, 0);
  EXPECT_EQ(control, SRECT(SPOINT(20, 7), SPOINT(20, 7)));
  // Empty glyph: empty boxes.
  GLYPH empty(1);
  empty.GetExactBounds(0, &exact, nullptr, 0, 0.0, 0);
  empty.GetControlBounds(&options, &control, nullptr, 0, 0.0, 0);
  EXPECT_TRUE(exact.IsEmpty());
  EXPECT_TRUE(control.IsEmpty());
  // Master 0 with masterSet bit 1: the union of both masters.
  GLYPH two(2);
  Square(&two, 0, 0, 100, 100);  // master 1 lies 10 to the right
  options.Init(0, nullptr, 0, nullptr, 2, 0);
  two.GetControlBounds(&options, &control, nullptr, 0, 0.0, 0);
  EXPECT_EQ(control, SRECT(SPOINT(0, 0), SPOINT(110, 100)));
  // MeasureAtHeight above the outline answers 0; across it the edges.
  int32_t left = 0, right = 0;
  EXPECT_EQ(two.MeasureAtHeight(0, 300, &left, &right, nullptr, 0), 0);
  ASSERT_EQ(two.MeasureAtHeight(1, 50, &left, &right, nullptr, 0), 1);
  EXPECT_EQ(left, 10);
  EXPECT_EQ(right, 110);
  // Under flag 1 a shown mask is measured by the glyph's own outline.
  GLYPH masked(1);
  Square(&masked, 0, 0, 10, 10);
  masked.SwapAlternateOutline();
  Square(&masked, 0, 0, 500, 500);  // the mask, shown
  masked.GetExactBounds(0, &exact, nullptr, 0, 0.0, 1);
  EXPECT_EQ(exact.max, SPOINT(10, 10));
  masked.GetExactBounds(0, &exact, nullptr, 0, 0.0, 0);
  EXPECT_EQ(exact.max, SPOINT(500, 500));
  // A component of a glyph that shows its mask is drawn from the glyph's
  // own outline, scaled and moved: the composite measures as it decomposes.
  GLYPH* maskedList[] = {&masked};
  GLYPH composite(1);
  composite.components = new COMPONENTLIST();
  const COMPONENT scaled = Component(0, 100, -20, 2.0, 3.0);
  composite.components->Append(&scaled);
  composite.GetExactBounds(0, &exact, maskedList, 1, 0.0, 0);
  EXPECT_EQ(exact, SRECT(SPOINT(100, -20), SPOINT(120, 10)));
  composite.DecomposeComponents(maskedList, 1, 1);
  SRECT decomposed;
  composite.GetExactBounds(0, &decomposed, nullptr, 0, 0.0, 0);
  EXPECT_EQ(decomposed, exact);
}

// A closed polygon of line nodes in the order given.
void DirectionPolygon(GLYPH* g, std::initializer_list<SPOINT> pts) {
  bool first = true;
  for (const SPOINT& p : pts) {
    Add(g, first ? kNodeMove : kNodeLine, {p});
    first = false;
  }
}

// Twice the signed area of each sub-contour (counter-clockwise positive).
std::vector<long> DirectionAreas(const GLYPH& g) {
  std::vector<long> areas;
  std::vector<SPOINT> pts;
  auto close = [&]() {
    if (pts.empty()) return;
    long a = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const SPOINT& p = pts[i];
      const SPOINT& q = pts[(i + 1) % pts.size()];
      a += static_cast<long>(p.x) * q.y - static_cast<long>(q.x) * p.y;
    }
    areas.push_back(a);
    pts.clear();
  };
  for (int i = 0; i < g.Count(); ++i) {
    const NODE* n = g.GetNode(i);
    if (n->IsMove()) close();
    pts.push_back(n->pts[0]);
  }
  close();
  return areas;
}

TEST(GlyphDirections, MeasuredOnceTheyApplyToTheGlyphAndToItsCopy) {
  // TrueType's way round: an outer contour clockwise, its hole
  // counter-clockwise, an island in the hole clockwise, and a shape that
  // only overlaps the outer one clockwise.  Each runs the wrong way for
  // its depth: outer and island counter-clockwise, hole clockwise; the
  // overlapping shape is not nested, so counter-clockwise.
  GLYPH g(1);
  DirectionPolygon(&g, {SPOINT(0, 0), SPOINT(0, 100), SPOINT(100, 100), SPOINT(100, 0)});
  DirectionPolygon(&g, {SPOINT(20, 20), SPOINT(80, 20), SPOINT(80, 80), SPOINT(20, 80)});
  DirectionPolygon(&g, {SPOINT(40, 40), SPOINT(40, 60), SPOINT(60, 60), SPOINT(60, 40)});
  DirectionPolygon(&g, {SPOINT(90, 90), SPOINT(90, 150), SPOINT(150, 150), SPOINT(150, 90)});
  const ContourDirections directions(g);
  ASSERT_EQ(directions.Parts().size(), 4u);
  EXPECT_EQ(directions.WrongCount(), 4);
  EXPECT_EQ(WrongDirectionCount(g), 4);

  GLYPH copy(&g);
  EXPECT_EQ(FixDirections(&copy, directions), 4);
  const std::vector<long> areas = DirectionAreas(copy);
  ASSERT_EQ(areas.size(), 4u);
  EXPECT_GT(areas[0], 0);
  EXPECT_LT(areas[1], 0);
  EXPECT_GT(areas[2], 0);
  EXPECT_GT(areas[3], 0);
  // The reversed outer contour starts at its old last point.
  EXPECT_EQ(copy.GetNode(0)->pts[0], SPOINT(100, 0));
  EXPECT_TRUE(copy.GetNode(0)->IsMove());
  EXPECT_EQ(copy.GetNode(3)->pts[0], SPOINT(0, 0));
  EXPECT_EQ(ContourDirections(copy).WrongCount(), 0);
  EXPECT_EQ(FixDirections(&copy), 0);

  // Measured on the glyph itself: the same nodes.
  EXPECT_EQ(FixDirections(&g), 4);
  ASSERT_EQ(g.Used(), copy.Used());
  EXPECT_EQ(std::memcmp(g.Buffer(), copy.Buffer(), g.Used()), 0);

  // Only the wrong sub-contour turns; the right one keeps its nodes.  A
  // sub-contour with quadratic points goes the general way, and the same.
  GLYPH mixed(1);
  DirectionPolygon(&mixed, {SPOINT(0, 0), SPOINT(100, 0), SPOINT(100, 100), SPOINT(0, 100)});
  DirectionPolygon(&mixed, {SPOINT(20, 20), SPOINT(80, 20), SPOINT(80, 80), SPOINT(20, 80)});
  Add(&mixed, kNodeMove, {SPOINT(30, 30)});
  Add(&mixed, kNodeOffCurve, {SPOINT(30, 70)});
  Add(&mixed, kNodeLine, {SPOINT(70, 70)});
  Add(&mixed, kNodeLine, {SPOINT(70, 30)});
  const ContourDirections some(mixed);
  ASSERT_EQ(some.Parts().size(), 3u);
  EXPECT_FALSE(some.Parts()[0].reverse);
  EXPECT_TRUE(some.Parts()[1].reverse);
  GLYPH generalWay(&mixed);
  EXPECT_EQ(FixDirections(&mixed, some), some.WrongCount());
  EXPECT_EQ(mixed.GetNode(1)->pts[0], SPOINT(100, 0));
  EXPECT_LT(DirectionAreas(mixed)[1], 0);
  EXPECT_EQ(ContourDirections(mixed).WrongCount(), 0);
  for (const ContourDirections::Part& p : some.Parts()) {
    if (!p.reverse) continue;
    CONTOUR part(1);
    part.AppendNodes(&generalWay, p.first, p.count);
    part.ReverseContours(nullptr);
    CONTOUR fixed(1);
    fixed.AppendNodes(&mixed, p.first, part.Count());
    ASSERT_EQ(part.Used(), fixed.Used());
    EXPECT_EQ(std::memcmp(part.Buffer(), fixed.Buffer(), part.Used()), 0) << "sub-contour at " << p.first;
  }
}

TEST(GlyphDirections, ShapesThatMeetTurnTogetherSoTheFillStays) {
  // Sub-contours that cross or touch fill by their joint winding: turning
  // one alone would change the ink.  Each case: its polygons and which of
  // them turn.
  struct Case {
    const char* what;
    std::vector<std::vector<SPOINT>> polygons;
    std::vector<bool> reverse;
  };
  const std::vector<SPOINT> square = {SPOINT(0, 0), SPOINT(100, 0), SPOINT(100, 100), SPOINT(0, 100)};
  const std::vector<SPOINT> squareCw = {SPOINT(0, 0), SPOINT(0, 100), SPOINT(100, 100), SPOINT(100, 0)};
  const std::vector<SPOINT> holeCw = {SPOINT(20, 20), SPOINT(20, 80), SPOINT(80, 80), SPOINT(80, 20)};
  const std::vector<Case> cases = {
      // Half of a stroke drawn a second time, inside the first and along
      // its edges, both the outer way.
      {"stroke drawn twice",
       {square, {SPOINT(0, 0), SPOINT(50, 0), SPOINT(50, 100), SPOINT(0, 100)}},
       {false, false}},
      {"stroke drawn twice, TrueType's way round",
       {squareCw, {SPOINT(0, 0), SPOINT(0, 100), SPOINT(50, 100), SPOINT(50, 0)}},
       {true, true}},
      // A ring in a hole that reaches down through the hole's edge into
      // the ink: the ring and its own hole keep their way.
      {"ring crossing a hole",
       {square, holeCw, {SPOINT(40, 10), SPOINT(60, 10), SPOINT(60, 50), SPOINT(40, 50)},
        {SPOINT(45, 30), SPOINT(45, 40), SPOINT(55, 40), SPOINT(55, 30)}},
       {false, false, false, false}},
      // A hole touching its outer contour, the whole glyph the wrong way.
      {"touching hole, TrueType's way round",
       {squareCw, {SPOINT(0, 50), SPOINT(50, 20), SPOINT(80, 50), SPOINT(50, 80)}},
       {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLYPH g(1);
    for (const std::vector<SPOINT>& poly : c.polygons) {
      bool first = true;
      for (const SPOINT& p : poly) {
        Add(&g, first ? kNodeMove : kNodeLine, {p});
        first = false;
      }
    }
    const std::vector<long> before = DirectionAreas(g);
    const ContourDirections directions(g);
    ASSERT_EQ(directions.Parts().size(), c.reverse.size());
    for (size_t k = 0; k < c.reverse.size(); ++k) EXPECT_EQ(directions.Parts()[k].reverse, c.reverse[k]) << "sub-contour " << k;
    FixDirections(&g, directions);
    const std::vector<long> after = DirectionAreas(g);
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); ++k) EXPECT_EQ(after[k], c.reverse[k] ? -before[k] : before[k]);
  }
}

TEST(GlyphBounds, FitBackgroundAndFitInView) {
  GLYPH g(1);
  // A one-row image on an empty glyph: no division by zero.
  g.background.Allocate(16, 1);
  g.background.Fill(0);
  g.FitBackground(0, nullptr, 0, 700);
  EXPECT_FALSE(g.backgroundBox.IsEmpty());
  // An ink box of 11 x 11 pixels fitted to a 100-unit square.
  g.background.Allocate(20, 20);
  g.background.Fill(1);
  for (int y = 4; y <= 14; ++y) g.background.FillSpan(2, y, 12, 0);
  Square(&g, 0, 0, 100, 100);
  g.FitBackground(0, nullptr, 0, 700);
  EXPECT_EQ(g.backgroundBox.min, SPOINT(-20, -50));
  EXPECT_EQ(g.backgroundBox.max, SPOINT(170, 140));
  // Plain fit: the box inset by 15 with one scale, y pointing down.
  VIEWTRANSFORM t;
  GLYPHOPTIONS options;
  options.Init(0, nullptr, 0, &t, 0, 0);
  g.FitInView(&options, 0, IRECT(0, 0, 230, 130), nullptr, 0, 0, 1000, 800, -200);
  EXPECT_DOUBLE_EQ(t.scaleX, 1.0);
  EXPECT_DOUBLE_EQ(t.scaleY, -1.0);
  EXPECT_EQ(t.MapY(100), 15);
  EXPECT_EQ(t.MapX(50), 115);
  // An empty view leaves the transform.
  VIEWTRANSFORM before = t;
  g.FitInView(&options, 0, IRECT(0, 0, 20, 20), nullptr, 0, 0, 1000, 800, -200);
  EXPECT_EQ(t.offsetX, before.offsetX);
}

TEST(ViewTransform, FitAndUnmap) {
  VIEWTRANSFORM t;
  t.Fit(IRECT(0, 0, 300, 600), IRECT(0, -200, 500, 800), 1, 0, 0, 0, 1.0);
  EXPECT_DOUBLE_EQ(t.scaleX, 0.6);
  EXPECT_DOUBLE_EQ(t.scaleY, 0.6);
  EXPECT_EQ(t.offsetX, 0);
  EXPECT_EQ(t.offsetY, 120);
  t.Fit(IRECT(0, 0, 300, 600), IRECT(0, -200, 500, 800), 1, 0, 1, 0, 1.0);
  EXPECT_DOUBLE_EQ(t.scaleY, -0.6);
  EXPECT_EQ(t.offsetY, 480);
  EXPECT_EQ(t.MapY(800), 0);
  EXPECT_EQ(t.UnmapY(0), 800);
  // Empty content: scale 7; a zero scale unmaps to 0 instead of dividing.
  t.Fit(IRECT(0, 0, 300, 600), IRECT(5, 5, 5, 5), 0, 0, 0, 0, 1.0);
  EXPECT_DOUBLE_EQ(t.scaleX, 7.0);
  t.scaleX = 0;
  EXPECT_EQ(t.UnmapX(100), 0);
}

TEST(GlyphStrikes, FreeTypeRendersSurviveTheirStreams) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  testsupport::FreeTypeFace face(font);
  ASSERT_TRUE(face.ok());
  for (int gid : {36, 68, 1000}) {
    GLYPH g(1);
    for (int ppem = 9; ppem <= 48; ++ppem) {
      testsupport::MonoGlyph mono;
      ASSERT_TRUE(face.RenderMono(gid, ppem, &mono));
      GLYPHBITMAP strike;
      strike.size = static_cast<int16_t>(ppem);
      strike.offset = SPOINT(ppem / 9, -ppem / 5);
      strike.advance = SPOINT(ppem / 2, 0);
      strike.image = new IMAGE();
      strike.image->Allocate(mono.width, mono.rows);
      strike.image->Fill(1);
      for (int y = 0; y < mono.rows; ++y)
        for (int x = 0; x < mono.width; ++x)
          if (mono.Ink(x, y)) strike.image->SetPixel(x, y, 0);
      g.bitmaps.Append(&strike);
    }
    g.background.Allocate(33, 17);
    g.background.Fill(1);
    g.background.FillSpan(3, 5, 30, 0);
    g.backgroundBox = SRECT(SPOINT(-10, -20), SPOINT(600, 700));
    BYTESTREAM s;
    s.Allocate(64);
    s.SetGrowable(true);
    g.SaveBitmaps(&s);
    EXPECT_EQ(g.SaveBackground(&s), 1);
    BYTESTREAM in;
    in.Attach(s.Data(), s.Tell());
    GLYPH r(1);
    ASSERT_TRUE(r.LoadBitmaps(&in));
    ASSERT_TRUE(r.LoadBackground(&in));
    ASSERT_EQ(r.bitmaps.Count(), 40);
    EXPECT_EQ(r.FindBitmap(20), 11);
    EXPECT_EQ(r.FindBitmap(8), -1);
    for (int i = 0; i < 40; ++i) {
      const GLYPHBITMAP* a = g.bitmaps.At(i);
      const GLYPHBITMAP* b = r.bitmaps.At(i);
      EXPECT_EQ(a->size, b->size);
      EXPECT_EQ(a->offset, b->offset);
      EXPECT_EQ(a->advance, b->advance);
      if (a->image->IsEmpty()) continue;
      ASSERT_EQ(a->image->Size(), b->image->Size());
      EXPECT_EQ(std::memcmp(a->image->Bits(), b->image->Bits(), a->image->Size()), 0) << gid << " " << a->size;
    }
    EXPECT_EQ(r.backgroundBox, g.backgroundBox);
    EXPECT_EQ(std::memcmp(r.background.Bits(), g.background.Bits(), g.background.Size()), 0);
    EXPECT_EQ(r.DropBackground(), 1);
    EXPECT_EQ(r.DropBackground(), 0);
    BYTESTREAM none;
    none.Allocate(8);
    EXPECT_EQ(r.SaveBackground(&none), 0);
    EXPECT_EQ(none.Tell(), 0);
  }
}

TEST(GlyphStrikes, PackedImagesTheStreamCannotHold) {
  struct Case {
    const char* what;
    std::vector<int32_t> head;  // width, height, byte count
    int bytes;
  } cases[] = {
      {"width times height overflows", {0x7FFFFFF0, 0x7FFFFFF0, 2}, 2},
      {"more pixels than the bytes can make", {4096, 4096, 2}, 2},
      {"byte count past the stream", {16, 1, 50}, 2},
      {"negative height", {16, -1, 2}, 2},
  };
  for (const Case& c : cases) {
    BYTESTREAM s;
    s.Allocate(64);
    s.SetGrowable(true);
    for (int32_t v : c.head) s.PutInt(v);
    for (int i = 0; i < c.bytes; ++i) s.PutByte(0x81);
    BYTESTREAM in;
    in.Attach(s.Data(), s.Tell());
    IMAGE image;
    EXPECT_FALSE(ReadPackedImage(&in, &image)) << c.what;
    EXPECT_TRUE(image.IsEmpty()) << c.what;
  }
}

TEST(GlyphRemap, ProgramsLinksGroupStartsAndFocus) {
  GLYPH g(1);
  Square(&g, 0, 0, 100, 100);
  Square(&g, 20, 20, 80, 80);
  TTH_BASIC_INTERPRETER h;
  h.Add(Command(3, {0, 5, 2, 1}));   // a link across the two contours
  h.Add(Command(13, {6, 1, 4, 0}));  // an interpolation
  g.ttProgram = h.SaveProgram(&g.ttProgramSize);
  g.hints = new GLYPHHINTS(1);
  HINTLINK hl{0, 6};
  g.hints->LinksFor(true).Append(&hl);
  HINTLINK ghost{5, -1};
  g.hints->LinksFor(true).Append(&ghost);
  HINTREPL start{255, -5};
  g.hints->Replacement().Append(&start);
  g.activeNode = 6;
  g.focusIndex = 5;
  g.focusKind = 1;
  // Each contour reversed: applied twice, everything is back.
  std::vector<int32_t> map(8);
  g.ReverseContours(map.data());
  const std::vector<uint8_t> program(g.ttProgram, g.ttProgram + g.ttProgramSize);
  ASSERT_EQ(g.RemapPointIndices(map.data(), 8), 1);
  EXPECT_EQ(g.hints->Replacement().At(0)->index, -map[5]);
  ASSERT_EQ(g.RemapPointIndices(map.data(), 8), 1);
  ASSERT_NE(g.ttProgram, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(g.ttProgram, g.ttProgram + g.ttProgramSize), program);
  EXPECT_EQ(g.hints->HorizontalLinks()->At(0)->second, 6);
  EXPECT_EQ(g.hints->HorizontalLinks()->At(1)->second, -1);
  EXPECT_EQ(g.hints->Replacement().At(0)->index, -5);
  EXPECT_EQ(g.activeNode, 6);
  EXPECT_EQ(g.focusIndex, 5);
  // A map that loses node 6 drops the whole program and turns the link
  // on it into a plain hint; a map too short loses the nodes beyond it.
  std::vector<int32_t> lose = {0, 1, 2, 3, 4, 5, -1, 7};
  ASSERT_EQ(g.RemapPointIndices(lose.data(), 8), 1);
  EXPECT_EQ(g.ttProgram, nullptr);
  ASSERT_EQ(g.hints->HorizontalLinks()->Count(), 1);
  EXPECT_EQ(g.hints->Horizontal().Count(), 1);
  EXPECT_EQ(g.activeNode, -1);
  ASSERT_EQ(g.RemapPointIndices(lose.data(), 3), 1);
  EXPECT_EQ(g.hints->HorizontalLinks(), nullptr);
  EXPECT_EQ(g.hints->Replacement().Count(), 0);
  // While the mask is shown, nothing; a glyph without nodes, nothing.
  g.maskShown = 1;
  EXPECT_EQ(g.RemapPointIndices(lose.data(), 8), 0);
  g.maskShown = 0;
  GLYPH empty(1);
  EXPECT_EQ(empty.RemapPointIndices(lose.data(), 8), 0);
}

// Every DejaVu Sans outline, each contour reversed and reversed back, each
// time remapped by the reversal's map: that gives back a program naming points across the contours, the links,
// the replacement group starts, the active node and the focus.
TEST(GlyphRemap, EveryDejaVuSansGlyphReversedTwiceRestoresItsIndices) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  testsupport::FreeTypeFace face(font);
  ASSERT_TRUE(face.ok());
  int checked = 0;
  for (int gid = 0; gid < face.GlyphCount(); ++gid) {
    GLYPH g(1);
    face.LoadContour(gid, &g);
    const int n = g.Count();
    if (n < 2) continue;
    // The map names where each on-curve point goes; off-curve nodes carry
    // none, so the program and links name on-curve nodes only.
    std::vector<int32_t> map(static_cast<size_t>(n));
    CONTOUR probe(1);
    face.LoadContour(gid, &probe);
    probe.ReverseContours(map.data());
    std::vector<int> onCurve;
    for (int i = 0; i < n; ++i) {
      if (map[static_cast<size_t>(i)] >= 0) onCurve.push_back(i);
    }
    if (onCurve.size() < 3) continue;
    const int first = onCurve.front(), last = onCurve.back();
    // A group start is kept negative, which node 0 cannot carry: the middle
    // point is one that the reversal does not move to node 0.
    size_t m = onCurve.size() / 2;
    while (m + 1 < onCurve.size() && map[static_cast<size_t>(onCurve[m])] == 0) ++m;
    const int middle = onCurve[m];
    const int second = onCurve[1];
    TTH_BASIC_INTERPRETER h;
    h.Add(Command(3, {first, last, middle, second}));
    h.Add(Command(13, {last, second, middle, first}));
    g.ttProgram = h.SaveProgram(&g.ttProgramSize);
    g.hints = new GLYPHHINTS(1);
    HINTLINK link{first, last};
    g.hints->LinksFor(true).Append(&link);
    HINTLINK across{middle, second};
    g.hints->LinksFor(false).Append(&across);
    HINTREPL start{255, -middle};
    g.hints->Replacement().Append(&start);
    g.activeNode = last;
    g.focusIndex = middle;
    g.focusKind = 1;
    const std::vector<uint8_t> program(g.ttProgram, g.ttProgram + g.ttProgramSize);
    // Reversed and remapped, then reversed back and remapped again.
    for (int pass = 0; pass < 2; ++pass) {
      const int before = g.Count();  // a reversal may change the node count
      std::vector<int32_t> step(static_cast<size_t>(before));
      g.ReverseContours(step.data());
      ASSERT_EQ(g.RemapPointIndices(step.data(), before), 1) << gid;
      ASSERT_NE(g.ttProgram, nullptr) << gid << " pass " << pass;
    }
    EXPECT_EQ(std::vector<uint8_t>(g.ttProgram, g.ttProgram + g.ttProgramSize), program) << gid;
    ASSERT_NE(g.hints->HorizontalLinks(), nullptr) << gid;
    EXPECT_EQ(g.hints->HorizontalLinks()->At(0)->first, first) << gid;
    EXPECT_EQ(g.hints->HorizontalLinks()->At(0)->second, last) << gid;
    ASSERT_NE(g.hints->VerticalLinks(), nullptr) << gid;
    EXPECT_EQ(g.hints->VerticalLinks()->At(0)->first, middle) << gid;
    EXPECT_EQ(g.hints->VerticalLinks()->At(0)->second, second) << gid;
    EXPECT_EQ(g.hints->Replacement().At(0)->index, -middle) << gid;
    EXPECT_EQ(g.activeNode, last) << gid;
    EXPECT_EQ(g.focusIndex, middle) << gid;
    ++checked;
  }
  EXPECT_GT(checked, 5000);
}

TEST(GlyphRemap, CommandAndLinkIndexOperations) {
  std::unique_ptr<TTH_COMMAND> c(Command(14, {3, 7, 9, 0}));
  ShiftCommandPoints(c.get(), 7, 2);
  EXPECT_EQ(c->points[0], 3);
  EXPECT_EQ(c->points[1], 9);
  EXPECT_EQ(c->points[2], 11);
  EXPECT_EQ(c->points[3], 0);  // the rounding kind is no point
  EXPECT_EQ(CommandHasPoint(c.get(), 11), 1);
  EXPECT_EQ(DeleteCommandPoints(c.get(), 4, 2), 0);
  EXPECT_EQ(c->points[2], 9);
  EXPECT_EQ(DeleteCommandPoints(c.get(), 9, 1), 1);
  std::unique_ptr<TTH_COMMAND> top(Command(1, {4, 0}));
  const int32_t map[] = {0, 1, 2, 3, -1};
  RemapCommandTarget(top.get(), map, 5, map, 5);
  EXPECT_EQ(top->kind, 8);
  EXPECT_EQ(top->points[0], 0);
  std::unique_ptr<TTH_COMMAND> link(Command(3, {1, 2, 4, 0}));
  RemapCommandSlot(link.get(), map, 5, map, 5);
  EXPECT_EQ(link->points[2], -2);
  HINTLINK l{3, 8};
  SwapLink(&l);
  EXPECT_EQ(l.first, 8);
  InsertLinkNodes(&l, 5, 2);
  EXPECT_EQ(l.first, 10);
  EXPECT_EQ(l.second, 3);
  EXPECT_EQ(DeleteLinkNodes(&l, 3, 1), 1);
  EXPECT_EQ(DeleteLinkNodes(&l, 4, 2), 0);
  EXPECT_EQ(l.first, 8);
}

}  // namespace
}  // namespace eng
