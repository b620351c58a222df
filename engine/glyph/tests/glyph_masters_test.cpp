// Master transformations of a glyph: the scale example with ghost stems
// and kerning, shifting with composite compensation, transformations that
// move the origin, master reordering, interpolation and doubling (beside
// a fixture script's arithmetic) and the bad input of each.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_layout.h"
#include "kip/engine/numeric.h"
#include "kip/testing/oracles.h"
#include "node_builder.h"
#include "oracle_output.h"
#include "support/freetype_face.h"
#include "kip/testing/temp_folder.h"

namespace eng {
namespace {

using testsupport::AddNode1;

// Appends one stem or guide row. Asking At for the index one past the last row gives a new row,
// which is then filled with one HINT per master from master 0 up, so the list passed in must hold
// as many entries as the glyph has masters.
HINT* AddRowGlyphMasters(DYNARRAY<HINT>* rows, std::initializer_list<HINT> masters) {
  HINT* row = rows->At(rows->Count());
  int m = 0;
  for (const HINT& h : masters) row[m++] = h;
  return row;
}

TEST(GlyphTransform, ScaleExampleKeepsGhostsAndHalvesKerning) {
  GLYPH g(1);
  AddNode1(&g, kNodeMove, {SPOINT(101, 51)});
  AddNode1(&g, kNodeLine, {SPOINT(-101, -51)});
  g.Metrics(0) = SPOINT(500, 0);
  g.hints = new GLYPHHINTS(1);
  AddRowGlyphMasters(&g.hints->Horizontal(), {HINT{100, 50}});
  AddRowGlyphMasters(&g.hints->Horizontal(), {HINT{721, -21}});
  AddRowGlyphMasters(&g.hints->Vertical(), {HINT{-31, 61}});
  g.SetKernPair(7, -41, 0, 1);
  g.SetKernPair(8, 5, 0, 1);
  // The kern value 5 is overwritten in the row itself, so that pair 8 exists but holds the
  // no-value marker. The scale has to recognise the marker and leave it alone instead of halving
  // it like a number.
  g.kernValues->At(g.FindKernPair(8))[0] = kNoKernValue;
  g.ttData = new GLYPHTTDATA();

  // Flag 2 brings the advance and the kerning along, flag 1 the stem widths. Halves go towards
  // minus infinity: 50.5 becomes 50, -50.5 becomes -51, and the kern value -41 becomes -21.
  g.Scale(0, 0.5, 0.5, IPOINT(0, 0), 2 | 1);
  EXPECT_EQ(*g.GetNode(0)->PointAt(1, 0, 0), SPOINT(50, 25));
  EXPECT_EQ(*g.GetNode(1)->PointAt(1, 0, 0), SPOINT(-51, -26));  // halves round down
  EXPECT_EQ(g.hints->Horizontal().At(0)[0].position, 50);
  EXPECT_EQ(g.hints->Horizontal().At(0)[0].width, 25);
  EXPECT_EQ(g.hints->Horizontal().At(1)[0].position, 360);
  EXPECT_EQ(g.hints->Horizontal().At(1)[0].width, -21);  // a ghost keeps its width
  EXPECT_EQ(g.hints->Vertical().At(0)[0].position, -16);
  // The width comes from the two scaled edges, not from scaling 61 by itself, which would give 30.
  // The edges -31 and 30 go to -16 and 15, and the distance between them is 31.
  EXPECT_EQ(g.hints->Vertical().At(0)[0].width, 31);
  EXPECT_EQ(g.Metrics(0).x, 250);
  EXPECT_EQ(g.GetKernValue(g.FindKernPair(7), 0), -21);
  EXPECT_EQ(g.kernValues->At(g.FindKernPair(8))[0], kNoKernValue);
  EXPECT_EQ(g.ttData, nullptr);  // dropped without flag 0x20

  g.ttData = new GLYPHTTDATA();
  // Scaling back up starts from the rounded values, so the first point returns to (100, 50) and
  // not to the (101, 51) it had at the beginning.
  g.Scale(0, 2.0, 2.0, IPOINT(0, 0), 0x20);
  EXPECT_NE(g.ttData, nullptr);
  EXPECT_EQ(g.Metrics(0).x, 250);  // no flag 2: metrics stay
  EXPECT_EQ(g.hints->Horizontal().At(0)[0].position, 50);
  EXPECT_EQ(g.hints->Horizontal().At(0)[0].width, 25);  // no flag 1: stems stay
  EXPECT_EQ(*g.GetNode(0)->PointAt(1, 0, 0), SPOINT(100, 50));
  // The glyph has one master, so the index 1 is out of range and is answered with an exception.
  EXPECT_THROW(g.Scale(1, 2.0, 2.0, IPOINT(0, 0), 0), Error);
}

// Every part carrying coordinates ends at T(p) - o, anchors and the
// reference point included, when the operation moves the origin.
TEST(GlyphTransform, OriginMovingOperationsTreatEveryPartAlike) {
  GLYPH g(1);
  AddNode1(&g, kNodeMove, {SPOINT(50, 50)});
  g.referencePoint = SPOINT(50, 50);
  g.anchors = new MMDATA();
  ANCHOR a;
  a.positions[0][0] = a.positions[0][1] = 50;
  g.anchors->anchorList.Append(&a);
  IndexedValue caret;
  caret.value = 50;
  g.anchors->carets.Append(&caret);
  g.components = new COMPONENTLIST();
  COMPONENT c;
  c.offset[0] = SPOINT(50, 50);
  g.components->Append(&c);
  g.Metrics(0) = SPOINT(300, 0);

  // Scale by 2 about (100, 0): o = T(0, 0) = (-100, 0), T(50, 50) - o = (100, 100).
  g.Scale(0, 2.0, 2.0, IPOINT(200, 0), 2);
  // T(p) is 2p - (100, 0) here, so T(50, 50) is (0, 100) and taking away o = (-100, 0) gives (100,
  // 100). A part for which the origin was not taken away would show 0 in x, which is how a
  // forgotten part is noticed.
  EXPECT_EQ(*g.GetNode(0)->PointAt(1, 0, 0), SPOINT(100, 100));
  EXPECT_EQ(g.components->At(0)->offset[0], SPOINT(100, 100));
  EXPECT_EQ(g.referencePoint, SPOINT(100, 100));
  EXPECT_EQ(g.anchors->anchorList.At(0)->positions[0][0], 100);
  EXPECT_EQ(g.anchors->anchorList.At(0)->positions[0][1], 100);
  // The test fills in only the positions array of the anchor. Its separate x.value has to end up
  // equal to the x position of master 0.
  EXPECT_EQ(g.anchors->anchorList.At(0)->x.value, 100);
  EXPECT_EQ(g.anchors->carets.At(0)->value, 100);
  // The advance follows the same rule as the points: T(300) is 500, and 500 less the origin's -100
  // is 600.
  EXPECT_EQ(g.Metrics(0).x, 600);

  // A move with flag 2 changes nothing: the origin follows the glyph.
  g.Move(0, 40, -7, 2);
  EXPECT_EQ(*g.GetNode(0)->PointAt(1, 0, 0), SPOINT(100, 100));
  EXPECT_EQ(g.referencePoint, SPOINT(100, 100));
}

// The reference point and the carets are held once: scaling every master
// of a two-master glyph scales them once, not once per master.
TEST(GlyphTransform, SharedValuesScaleOncePerGlyph) {
  GLYPH g(2);
  NODE n(2, kNodeMove, nullptr);
  *n.PointAt(2, 0, 0) = SPOINT(100, 100);
  *n.PointAt(2, 1, 0) = SPOINT(200, 200);
  g.AppendNode(&n);
  g.referencePoint = SPOINT(100, 40);
  g.Scale(-1, 0.5, 0.5, IPOINT(0, 0), 2);
  // One scaling by a half takes (100, 40) to (50, 20). Scaling it again for the second master
  // would leave (25, 10).
  EXPECT_EQ(g.referencePoint, SPOINT(50, 20));
  EXPECT_EQ(*g.GetNode(0)->PointAt(2, 1, 0), SPOINT(100, 100));
}

// Glyph 0 is the base, user places it as a component, and unrelated refers to another index.
// Moving one master of the base must be undone in the same master of user's component offset, so
// that the composite looks as before, and must not reach unrelated.
TEST(GlyphTransform, ShiftOneMasterCompensatesComposites) {
  GLYPH base(2), user(2), unrelated(2);
  NODE n(2, kNodeMove, nullptr);
  *n.PointAt(2, 0, 0) = SPOINT(10, 10);
  *n.PointAt(2, 1, 0) = SPOINT(20, 20);
  base.AppendNode(&n);
  base.Metrics(0) = base.Metrics(1) = SPOINT(500, 0);
  base.referencePoint = SPOINT(3, 4);
  base.hints = new GLYPHHINTS(2);
  AddRowGlyphMasters(&base.hints->Vertical(), {HINT{10, 20}, HINT{30, 20}});
  for (GLYPH* g : {&user, &unrelated}) {
    g->components = new COMPONENTLIST();
    COMPONENT c;
    c.glyph = g == &user ? 0 : 2;
    c.offset[0] = c.offset[1] = SPOINT(100, 0);
    g->components->Append(&c);
  }
  GLYPH* font[3] = {&base, &user, &unrelated};
  DYNARRAY<int32_t> changed;

  // A shift by zero must not report changed glyphs or touch the reference point, so the list is
  // still empty when the real shift below is checked for exactly one entry.
  base.Shift(1, 0, 0, 0, font, 3, &changed);  // nothing at all
  EXPECT_EQ(changed.Count(), 0);
  EXPECT_EQ(base.referencePoint, SPOINT(3, 4));

  base.Shift(1, 10, 0, 0, font, 3, &changed);
  EXPECT_EQ(*base.GetNode(0)->PointAt(2, 0, 0), SPOINT(10, 10));
  EXPECT_EQ(*base.GetNode(0)->PointAt(2, 1, 0), SPOINT(30, 20));
  EXPECT_EQ(base.Metrics(1).x, 500);
  // The reference point has no value per master, so it moves by the full 10 even though only
  // master 1 was shifted.
  EXPECT_EQ(base.referencePoint, SPOINT(13, 4));
  EXPECT_EQ(base.hints->Vertical().At(0)[0].position, 10);
  EXPECT_EQ(base.hints->Vertical().At(0)[1].position, 40);
  EXPECT_EQ(user.components->At(0)->offset[0], SPOINT(100, 0));
  // In master 1 the base point went from 20 to 30 and the offset from 100 to 90, so the composed
  // point stays at 120. Master 0 did not move and keeps its offset of 100.
  EXPECT_EQ(user.components->At(0)->offset[1], SPOINT(90, 0));
  EXPECT_EQ(unrelated.components->At(0)->offset[1], SPOINT(100, 0));
  ASSERT_EQ(changed.Count(), 1);
  // The list receives the font index of each glyph whose components were adjusted, here 1 for
  // user. The shifted glyph itself is not listed.
  EXPECT_EQ(*changed.At(0), 1);
  EXPECT_EQ(user.Modified(), 1);

  base.Shift(-1, 0, 5, 2, font, 3, &changed);  // flag 2: composites left alone
  // Without flag 2 the shift by 5 in y would have turned the offset into (90, -5).
  EXPECT_EQ(user.components->At(0)->offset[1], SPOINT(90, 0));
  EXPECT_EQ(*base.GetNode(0)->PointAt(2, 0, 0), SPOINT(10, 15));
  EXPECT_THROW(base.Shift(2, 1, 1, 0, nullptr, 0, nullptr), Error);
}

// While the mask is shown the operations act on the glyph's own outline
// and the mask stays shown.
TEST(GlyphTransform, OperationsWhileTheMaskIsShownTakeTheOwnOutline) {
  GLYPH g(1);
  AddNode1(&g, kNodeMove, {SPOINT(10, 10)});
  g.mask = new CONTOUR(1);
  AddNode1(g.mask, kNodeMove, {SPOINT(70, 70)});
  // The swap exchanges the two outlines: from here on the nodes of g are those of the mask, and
  // g.mask holds the glyph's own outline. That is why the checks below look for the own outline in
  // g.mask.
  g.SwapAlternateOutline(0);
  ASSERT_EQ(g.maskShown, 1);
  g.Shift(0, 5, 0, 1, nullptr, 0, nullptr);  // flag 1: the mask stays
  g.Scale(0, 2.0, 2.0, IPOINT(0, 0), 0);
  EXPECT_EQ(g.maskShown, 1);
  EXPECT_EQ(*g.GetNode(0)->PointAt(1, 0, 0), SPOINT(70, 70));
  // The shift comes first and the scale second, so x is (10 + 5) * 2 = 30 and y is 10 * 2 = 20.
  // The mask's point would have left (70, 70) if either call had worked on the shown outline.
  EXPECT_EQ(*g.mask->GetNode(0)->PointAt(1, 0, 0), SPOINT(30, 20));
}

// A trapezoid from x0 .. x1 at the baseline to x0 + 20 .. x1 - 20 at
// height 200 (so x0 + 10 .. x1 - 10 at height 100), advance w.
void Outline(GLYPH* g, int16_t x0, int16_t x1, int16_t w) {
  // The bottom left corner comes first and is the leftmost point of the shape, so the side bearing
  // checks can read the left edge from point 0 of node 0.
  AddNode1(g, kNodeMove, {SPOINT(x0, 0)});
  AddNode1(g, kNodeLine, {SPOINT(x1, 0)});
  AddNode1(g, kNodeLine, {SPOINT(static_cast<int16_t>(x1 - 20), 200)});
  AddNode1(g, kNodeLine, {SPOINT(static_cast<int16_t>(x0 + 20), 200)});
  g->Metrics(0) = SPOINT(w, 0);
}

TEST(GlyphCopyParts, SideBearings) {
  // Each expected pair follows from the bearings. Flag 0x2 moves the outline by 40 - 25 = 15 and
  // widens the advance to 415, which keeps the right bearing of 75. Flag 0x4 changes only the
  // advance, by 60 - 75 = -15, to 385. With both, the two changes cancel and the advance stays
  // 400.
  struct Case {
    int flags;
    int16_t left;   // this glyph's first x afterwards
    int16_t width;  // and its advance
  };
  // Source: 40 .. 400, advance 460 (side bearings 40 and 60; 50 and 70 at
  // height 100).  This glyph: 25 .. 325, advance 400 (25 and 75; 30 and
  // 80 at height 50).
  for (const Case& c : {Case{0x2, 40, 415}, Case{0x4, 25, 385}, Case{0x6, 40, 400}, Case{0x1002, 45, 420},
                        Case{0x1004, 25, 390}}) {
    GLYPH source(1), g(1);
    Outline(&source, 40, 400, 460);
    Outline(&g, 25, 325, 400);
    // The last two arguments are the measuring heights, 100 for the source and 50 for this glyph,
    // used when 0x1000 is set. Then 0x1002 moves the outline by 50 - 30 = 20, to 45 and 420, and
    // 0x1004 changes the advance by 70 - 80 = -10, to 390.
    g.CopyParts(&source, c.flags, -1, nullptr, 0, nullptr, 0, 100, 50);
    EXPECT_EQ(g.GetNode(0)->PointAt(1, 0, 0)->x, c.left) << c.flags;
    EXPECT_EQ(g.Metrics(0).x, c.width) << c.flags;
  }
  // A component is added only when both glyph lists are one.
  GLYPH base(1), target(1), from(1);
  Outline(&base, 0, 100, 120);
  GLYPH* font[3] = {&base, &target, &from};
  // This array holds the same pointers as font but is a separate array. The lists count as one by
  // their address, not by their contents, so the first call below adds no component.
  GLYPH* other[3] = {&base, &target, &from};
  target.CopyParts(&from, 0x0800, 0, font, 3, other, 3, 0, 0);
  EXPECT_EQ(target.components, nullptr);
  target.CopyParts(&from, 0x0800, 0, font, 3, font, 3, 0, 0);
  ASSERT_NE(target.components, nullptr);
  EXPECT_EQ(target.components->At(0)->glyph, 0);
  // Different master counts: nothing at all.
  GLYPH two(2), g(1);
  Outline(&g, 25, 325, 400);
  two.Metrics(0) = two.Metrics(1) = SPOINT(999, 0);
  // All sixteen low flag bits are set, so each part they select would be copied if the master
  // counts agreed. The outline's four nodes and its advance of 400 show that nothing was.
  g.CopyParts(&two, 0xFFFF, -1, nullptr, 0, nullptr, 0, 0, 0);
  EXPECT_EQ(g.Count(), 4);
  EXPECT_EQ(g.Metrics(0).x, 400);
}

// --- masters beside the fixture script ---------------------------------------------

// Writes one row per value of g that differs by master: a label, then the
// value of every master.
std::string MasterRows(const GLYPH& g) {
  // The text is compared as a whole with the fixture script's output, so labels, row order and
  // spacing are part of the agreement between the two. The glyph must have hints, guides, anchors
  // and components; the mask alone may be null.
  const int n = g.Masters();
  std::ostringstream out;
  const auto row = [&](const std::string& label, auto value) {
    out << label;
    for (int m = 0; m < n; ++m) out << ' ' << value(m);
    out << '\n';
  };
  for (int i = 0; i < g.Count(); ++i) {
    const NODE* node = g.GetNode(i);
    for (int k = 0; k < node->PointCount(); ++k) {
      const std::string at = std::to_string(i) + "." + std::to_string(k);
      row("px" + at, [&](int m) { return node->PointAt(n, m, k)->x; });
      row("py" + at, [&](int m) { return node->PointAt(n, m, k)->y; });
    }
  }
  for (int i = 0; g.mask != nullptr && i < g.mask->Count(); ++i) {
    const NODE* node = g.mask->GetNode(i);
    row("mask" + std::to_string(i), [&](int m) { return node->PointAt(n, m, 0)->x; });
  }
  row("advance", [&](int m) { return g.Metrics(m).x; });
  row("origin", [&](int m) { return g.Metrics(m).y; });
  row("vend", [&](int m) { return g.verticalEnd[m]; });
  // Kind 1 stands for horizontal and 2 for vertical rows, and the number goes into the label.
  // Stems give a position and a width row, guides a position row only.
  for (int kind = 1; kind <= 2; ++kind) {
    const DYNARRAY<HINT>& rows = kind == 1 ? g.hints->Horizontal() : g.hints->Vertical();
    for (int i = 0; i < rows.Count(); ++i) {
      row("stem" + std::to_string(kind) + "." + std::to_string(i), [&](int m) { return rows.At(i)[m].position; });
      row("width" + std::to_string(kind) + "." + std::to_string(i), [&](int m) { return rows.At(i)[m].width; });
    }
    const DYNARRAY<HINT>& lines = kind == 1 ? g.guides->Horizontal() : g.guides->Vertical();
    for (int i = 0; i < lines.Count(); ++i) {
      row("guide" + std::to_string(kind) + "." + std::to_string(i), [&](int m) { return lines.At(i)[m].position; });
    }
  }
  for (int i = 0; i < g.anchors->anchorList.Count(); ++i) {
    const ANCHOR* a = g.anchors->anchorList.At(i);
    row("anchorx" + std::to_string(i), [&](int m) { return a->positions[m][0]; });
    row("anchory" + std::to_string(i), [&](int m) { return a->positions[m][1]; });
  }
  for (int i = 0; i < g.components->Count(); ++i) {
    const COMPONENT* c = g.components->At(i);
    row("compx" + std::to_string(i), [&](int m) { return c->offset[m].x; });
    row("compy" + std::to_string(i), [&](int m) { return c->offset[m].y; });
  }
  for (int p = 0; p < g.KernPairCount(); ++p) row("kern" + std::to_string(p), [&](int m) { return g.GetKernValue(p, m); });
  for (int p = 0; p < g.KernPairCount2(); ++p) {
    row("kernb" + std::to_string(p), [&](int m) { return g.GetKernValue2(p, m); });
  }
  return out.str();
}

// Hands the present values of g to the fixture script and returns the rows it computes for op.
// Call it before an operation that changes g itself, since the script has to start from the old
// values.
std::string Expected(const GLYPH& g, const std::vector<std::string>& op) {
  std::string pathPattern = ::kip::testing::TempBase() + "/kip_master_rowsXXXXXX";
  char* path = pathPattern.data();
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // The stream is a temporary that is destroyed at the end of this statement, so the rows are
  // flushed and the file is closed before the script opens it. mkstemp has already put the final
  // name into pathPattern, where path points.
  std::ofstream(path) << MasterRows(g);
  std::vector<std::string> args{path};
  args.insert(args.end(), op.begin(), op.end());
  const std::string out = testsupport::RunFixtureScript("master_values.py", args);
  std::remove(path);
  close(fd);
  return out;
}

// Glyph "a" of NimbusSans as master 0; master 1 is the same scaled by
// (1.25, 0.8) and moved by (17, -9), everything with it.
std::unique_ptr<GLYPH> TwoMasterGlyphGlyphMasters(const std::string& fontPath) {
  testsupport::FreeTypeFace face(fontPath);
  EXPECT_TRUE(face.ok());
  GLYPH one(1);
  EXPECT_TRUE(face.LoadContour(66, &one));  // glyph index of "a"
  auto g = std::make_unique<GLYPH>(2);
  for (int i = 0; i < one.Count(); ++i) {
    const NODE* from = one.GetNode(i);
    NODE node(2, from->header, nullptr);
    // Both masters receive the same points at first. The differences come from the Scale and Move
    // calls on master 1 at the end, which therefore have to run after all the other parts are in
    // place.
    for (int k = 0; k < from->PointCount(); ++k) node.SetPointAllMasters(2, *from->PointAt(1, 0, k), k);
    g->AppendNode(&node);
  }
  g->SetName("a", 0);
  g->AddUnicode(0x61);
  g->Metrics(0) = g->Metrics(1) = SPOINT(556, 0);
  g->verticalEnd[0] = g->verticalEnd[1] = -120;
  g->mask = new CONTOUR(2);
  NODE m(2, kNodeMove, nullptr);
  m.SetPointAllMasters(2, SPOINT(33, 701), 0);
  g->mask->AppendNode(&m);
  g->hints = new GLYPHHINTS(2);
  AddRowGlyphMasters(&g->hints->Horizontal(), {HINT{-15, 85}, HINT{-15, 85}});
  // The negative width makes this row a ghost stem, so the rows compared with the script include a
  // width that the scale leaves at -21.
  AddRowGlyphMasters(&g->hints->Horizontal(), {HINT{539, -21}, HINT{539, -21}});
  AddRowGlyphMasters(&g->hints->Vertical(), {HINT{427, 89}, HINT{427, 89}});
  g->guides = new GLYPHSTEMS(2);
  AddRowGlyphMasters(&g->guides->Horizontal(), {HINT{523, 0}, HINT{523, 0}});
  AddRowGlyphMasters(&g->guides->Vertical(), {HINT{-77, 0}, HINT{-77, 0}});
  g->anchors = new MMDATA();
  ANCHOR top;
  top.positions[0][0] = top.positions[1][0] = 279;
  top.positions[0][1] = top.positions[1][1] = 737;
  std::snprintf(top.name, sizeof top.name, "top");
  g->anchors->anchorList.Append(&top);
  g->components = new COMPONENTLIST();
  COMPONENT c;
  c.glyph = 3;
  c.offset[0] = c.offset[1] = SPOINT(-33, 101);
  g->components->Append(&c);
  const int16_t kern[2] = {-41, -41};
  g->SetKernPair(12, -41, 0, 0, kern);
  const int16_t kern2[2] = {-7, -7};
  g->SetKernPair2(20, -7, 0, 0, kern2);
  GLYPHBITMAP strike;
  strike.size = 16;
  strike.image = new IMAGE();
  g->bitmaps.Append(&strike);
  g->Scale(1, 1.25, 0.8, IPOINT(0, 0), 0x20 | 0x40 | 2 | 1 | 4);
  // Flag 2 is left out here although the scale has it: with it the origin would follow the move
  // and the points would stay where they were.
  g->Move(1, 17, -9, 0x20 | 0x40 | 1 | 4);
  return g;
}

TEST(GlyphMasters, InterpolateDoubleAndReorderBesideTheFixture) {
  std::string font;
  KIP_REQUIRE_FONT(font, "NimbusSans-Regular.otf");
  std::unique_ptr<GLYPH> g = TwoMasterGlyphGlyphMasters(font);
  ASSERT_GT(g->Count(), 20);
  // Master 1 really differs (else the checks below prove little).
  ASSERT_NE(g->hints->Vertical().At(0)[1].position, 427);
  ASSERT_NE(g->Metrics(1).x, 556);

  // Each pair yields one master of the new glyph, so mid has three. At 0.3 the first two pairs
  // give different results, for instance 130 and 170 from the values 100 and 200, which would
  // reveal swapped ends. The pair {1, 1} must reproduce master 1 whatever the factor.
  const int pairs[3][2] = {{0, 1}, {1, 0}, {1, 1}};
  std::unique_ptr<GLYPH> mid(g->MakeInterpolated(3, pairs, 0.3));
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(MasterRows(*mid), Expected(*g, {"interp", "0.3", "0,1", "1,0", "1,1"}));
  EXPECT_STREQ(mid->GetName(), "a");
  EXPECT_EQ(mid->GetUnicode(0), 0x61u);
  EXPECT_EQ(mid->anchors->anchorList.At(0)->x.value, mid->anchors->anchorList.At(0)->positions[0][0]);

  std::unique_ptr<GLYPH> twice(g->DoubleMasters());
  ASSERT_NE(twice, nullptr);
  ASSERT_EQ(twice->Masters(), 4);
  EXPECT_EQ(MasterRows(*twice), Expected(*g, {"double"}));

  const std::string before = MasterRows(*g);
  // The expected rows are fetched before ReorderMasters, because it changes g in place. Fetched
  // afterwards, they would describe the masters swapped twice.
  const std::string reordered = Expected(*g, {"reorder", "1", "0"});
  const int order[2] = {1, 0};
  g->ReorderMasters(order);
  EXPECT_EQ(MasterRows(*g), reordered);
  EXPECT_NE(MasterRows(*g), before);

  // The strikes stay on the source and travel to both new glyphs.
  for (const GLYPH* each : {g.get(), mid.get(), twice.get()}) {
    ASSERT_EQ(each->bitmaps.Count(), 1);
    EXPECT_EQ(each->bitmaps.At(0)->size, 16);
    EXPECT_NE(each->bitmaps.At(0)->image, nullptr);
  }
  // The interpolated glyph has an image object of its own and does not share the source's pointer.
  EXPECT_NE(mid->bitmaps.At(0)->image, g->bitmaps.At(0)->image);
}

TEST(GlyphMasters, BadInput) {
  GLYPH one(1);
  const int pairs[2][2] = {{0, 1}, {1, 0}};
  // Too few masters give a null result, whereas the bad indices and the bad count below throw.
  // Callers have to be ready for both.
  EXPECT_EQ(one.MakeInterpolated(2, pairs, 0.5), nullptr);  // one master: nothing to interpolate

  GLYPH two(2);
  NODE n(2, kNodeMove, nullptr);
  *n.PointAt(2, 0, 0) = SPOINT(100, 0);
  *n.PointAt(2, 1, 0) = SPOINT(201, 0);
  two.AppendNode(&n);
  std::unique_ptr<GLYPH> half(two.MakeInterpolated(1, pairs, 0.5));
  // The middle of 100 and 201 is 150.5, and the half goes down. One pair was given, so the result
  // has a single master and is read with a master count of 1.
  EXPECT_EQ(half->GetNode(0)->PointAt(1, 0, 0)->x, 150);
  const int missing[1][2] = {{0, 2}};
  EXPECT_THROW(two.MakeInterpolated(1, missing, 0.5), Error);
  const int negative[1][2] = {{-1, 0}};
  EXPECT_THROW(two.MakeInterpolated(1, negative, 0.5), Error);
  // The pairs array has only two rows, so the count of 17 has to be refused before the pairs are
  // read.
  EXPECT_THROW(two.MakeInterpolated(17, pairs, 0.5), Error);

  const int badOrder[2] = {0, 2};
  EXPECT_THROW(two.ReorderMasters(badOrder), Error);
  // The order with the missing master 2 is refused before anything is moved, so master 1 still has
  // its 201.
  EXPECT_EQ(two.GetNode(0)->PointAt(2, 1, 0)->x, 201);

  // Nine is the smallest count whose double, 18, goes beyond 16 masters. Eight, tried below, lands
  // exactly on the limit and succeeds.
  for (int masters : {9, 16}) {
    GLYPH many(masters);
    EXPECT_EQ(many.DoubleMasters(), nullptr) << masters;
  }
  GLYPH eight(8);
  std::unique_ptr<GLYPH> sixteen(eight.DoubleMasters());
  ASSERT_NE(sixteen, nullptr);
  EXPECT_EQ(sixteen->Masters(), 16);

  // While the mask is shown, doubling and interpolating first leave that view.
  GLYPH shownTwo(2);
  shownTwo.AppendNode(&n);
  shownTwo.mask = new CONTOUR(2);
  NODE other(2, kNodeMove, nullptr);
  shownTwo.mask->AppendNode(&other);
  shownTwo.SwapAlternateOutline(0);
  const int firstOnly[1][2] = {{1, 1}};
  std::unique_ptr<GLYPH> master1(shownTwo.MakeInterpolated(1, firstOnly, 0.0));
  // Unlike Shift and Scale, which keep the mask shown, this call changes the view of the source
  // glyph itself and does not restore it.
  EXPECT_EQ(shownTwo.maskShown, 0);
  EXPECT_EQ(master1->GetNode(0)->PointAt(1, 0, 0)->x, 201);
  GLYPH shown(1);
  AddNode1(&shown, kNodeMove, {SPOINT(1, 1)});
  shown.mask = new CONTOUR(1);
  AddNode1(shown.mask, kNodeMove, {SPOINT(9, 9)});
  shown.SwapAlternateOutline(0);
  std::unique_ptr<GLYPH> doubled(shown.DoubleMasters());
  EXPECT_EQ(shown.maskShown, 0);
  EXPECT_EQ(doubled->maskShown, 0);
  // Doubling copies the single master into both new ones, so master 1 has the own outline's (1,
  // 1), and the mask is doubled along with it.
  EXPECT_EQ(*doubled->GetNode(0)->PointAt(2, 1, 0), SPOINT(1, 1));
  EXPECT_EQ(*doubled->mask->GetNode(0)->PointAt(2, 1, 0), SPOINT(9, 9));
}

}  // namespace
}  // namespace eng
