// Picking on hand-made outlines through the recording port: clicks on
// anchors, controls, segments, components and the filled outline, the
// marquee, stepping the selection, drag start positions, snapping to
// anchors and flattening; hostile selections and rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "kip/model/path_select.h"
#include "kip/model/style.h"
#include "kip/runtime/list.h"
#include "kip/runtime/port_ops.h"
#include "kip/runtime/services.h"
#include "model_fixture.h"
#include "path_test_support.h"

namespace kip::testing {
namespace {

class PathSelectTest : public PathOpsTest {};

// Open contour of anchors along y = 0 at the given x, straight segments.
Obj Row(std::initializer_list<double> xs) {
  Obj c = NewCubicPath();
  bool first = true;
  for (double x : xs) {
    if (first) {
      Send<sel::Moveto_t>(c, F(x), 0);
      first = false;
    } else {
      Send<sel::Lineto_t>(c, F(x), 0);
    }
  }
  return Finished(c);
}

FixRect Around(double x, double y, double r) { return FixRect{F(x - r), F(y - r), F(x + r), F(y + r)}; }

TEST_F(PathSelectTest, ClicksOnAnchorsAndControls) {
  struct Case {
    const char* what;
    std::vector<int> preselected;
    FixRect pick;
    uint32_t options;
    int32_t code;
    bool hit;
    bool partKey;  // the result names a part (else nothing: a toggle that deselected)
    int32_t index;
    uint8_t part;
    uint8_t flag;
    std::vector<int> selectedAfter;
  };
  // Anchors 0:(0,0) 1:(3,0) 2:(20,0) of an open contour, then contour 2 with
  // 3:(20,0) on top of anchor 2 and 4:(40,0).
  const std::vector<Case> cases = {
      {"nearer of two wins", {}, Around(2, 0, 3), 0, 3, true, true, 1, 1, 0x04, {1}},
      {"toggle undoes the farther", {}, Around(2, 0, 3), kSelectToggle, 3, true, true, 1, 1, 0x04, {1}},
      {"toggle deselects", {1}, Around(3, 0, 0.5), kSelectToggle, 3, true, false, 0, 0, 0x00, {}},
      {"exact hit stops at once", {}, Around(20, 0, 0.05), 0, 3, true, true, 2, 1, 0x04, {2}},
      {"zero-size rectangle", {}, FixRect{F(40), 0, F(40), 0}, 0, 3, true, true, 4, 1, 0x04, {4}},
      {"code 6 on unselected", {}, Around(3, 0, 0.5), 0, 6, false, false, 0, 0, 0, {}},
      {"code 6 on selected", {1, 4}, Around(3, 0, 0.5), 0, 6, true, true, 1, 1, 0x04, {1, 4}},
      {"code 4 selects the contour", {}, Around(40, 0, 0.5), 0, 4, true, true, 4, 1, 0x04, {3, 4}},
      {"miss", {}, Around(10, 5, 0.5), 0, 3, false, false, 0, 0, 0, {}},
      {"click adds to the selection", {0}, Around(40, 0, 0.5), 0, 3, true, true, 4, 1, 0x04, {0, 4}},
  };
  for (const Case& c : cases) {
    Obj path = PathOf(Char(1));
    Send<sel::MListDelAll_t>(Send<sel::GetPathList_t>(path));
    CompPathAppend(path, Row({0, 3, 20}));
    CompPathAppend(path, Row({20, 40}));
    for (int i : c.preselected) SetSelected(path, i, true);
    PointEditResult r;
    EXPECT_EQ(PathSelectAt(path, c.pick, c.options, c.code, 0, &r), c.hit) << c.what;
    if (c.hit) {
      EXPECT_EQ(r.key, c.partKey ? PathPartKey() : kKeyNothing) << c.what;
      EXPECT_EQ(r.index, c.index) << c.what;
      EXPECT_EQ(r.code, c.part) << c.what;
      EXPECT_EQ(r.flag, c.flag) << c.what;
    }
    EXPECT_EQ(Selected(path), c.selectedAfter) << c.what;
  }
}

TEST_F(PathSelectTest, ControlsOnlyOfSelectedAnchors) {
  Obj path = PathOf(Char(1));
  Obj c = NewCubicPath();
  Send<sel::Moveto_t>(c, 0, 0);
  Send<sel::Curveto_t>(c, F(0), F(30), F(40), F(30), F(40), 0);
  CompPathAppend(path, Finished(c));
  PointEditResult r;
  EXPECT_FALSE(PathSelectAt(path, Around(0, 30, 1), 0, 3, 0, &r));
  SetSelected(path, 0, true);
  ASSERT_TRUE(PathSelectAt(path, Around(0, 30, 1), 0, 3, 0, &r));
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.flag, 0);
  // A selected anchor and its control both in reach: the anchor, unless
  // controls come first.
  SetSelected(path, 0, false);
  SetSelected(path, 1, true);
  ASSERT_TRUE(PathSelectAt(path, Around(40, 10, 25), 0, 3, 0, &r));
  EXPECT_EQ(r.code, 1);
  ASSERT_TRUE(PathSelectAt(path, Around(40, 10, 25), kSelectControlsFirst, 3, 0, &r));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.index, 1);
}

TEST_F(PathSelectTest, SegmentsContoursAndTheFill) {
  prefs_.values[8] = 1;  // segment picking
  Obj path = PathOf(Char(1));
  CompPathAppend(path, Square(0, 0, 10));
  CompPathAppend(path, Square(20, 0, 10));
  PointEditResult r;
  // A click on the segment from (0,10) to (10,10) with nothing selected.
  ASSERT_TRUE(PathSelectAt(path, Around(5, 10.1, 0.5), 0, 3, 0, &r));
  EXPECT_EQ(r.key, kKeySelection);
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.flag, 0x10);
  EXPECT_EQ(Selected(path), (std::vector<int>{1, 2}));
  // Whole contour by a segment.
  ASSERT_TRUE(PathSelectAt(path, Around(25, 10, 0.5), 0, 4, 0, &r));
  EXPECT_EQ(r.key, kKeySelection);
  EXPECT_EQ(r.index, 0xFFFF);
  EXPECT_EQ(r.flag, 0x04);
  EXPECT_EQ(Selected(path), (std::vector<int>{1, 2, 4, 5, 6, 7}));
  // Code 6 counts only segments between two selected anchors.
  EXPECT_FALSE(PathSelectAt(path, Around(0, 5, 0.5), 0, 6, 0, &r));
  EXPECT_TRUE(PathSelectAt(path, Around(5, 10, 0.5), 0, 6, 0, &r));

  // The filled outline, only with the fill mode and code 3.
  prefs_.values[8] = 0;
  PathSelectAt(path, {}, 0, 0, 0, &r);
  EXPECT_FALSE(PathSelectAt(path, Around(5, 5, 0.5), 0, 3, 0, &r));
  EXPECT_FALSE(PathSelectAt(path, Around(5, 5, 0.5), 0, 4, kSelectModeFill, &r));
  ASSERT_TRUE(PathSelectAt(path, Around(5, 5, 0.5), 0, 3, kSelectModeFill, &r));
  EXPECT_EQ(r.key, kKeySelection);
  EXPECT_EQ(Selected(path).size(), 8u);
  EXPECT_FALSE(PathSelectAt(path, Around(15, 5, 0.5), 0, 3, kSelectModeFill, &r));
  EXPECT_EQ(Count(PortCall::kSave), Count(PortCall::kRestore));
}

TEST_F(PathSelectTest, MarqueeAndSelectAll) {
  Obj base = Char(1);
  CompPathAppend(PathOf(base), Square(0, 0, 10));
  Obj path = PathOf(Char(2));
  CompPathAppend(path, Square(0, 0, 10));
  Matrix m;
  MatrixSetTranslate(&m, F(100), 0);
  CompPathAppend(path, NewCharCompPath(font_, m, 1));  // box 100..110
  PointEditResult r;
  SetSelected(path, 2, true);
  EXPECT_FALSE(PathSelectAt(path, FixRect{F(-1), F(-1), F(5), F(11)}, 0, 5, 0, &r));
  EXPECT_EQ(Selected(path), (std::vector<int>{0, 1}));
  // Toggle: anchors outside keep their state, components outside lose it.
  Obj comp = PathComponentAt(path, 1);
  ASSERT_NE(comp, nullptr);
  ComponentSetSelected(comp, true);
  SetSelected(path, 3, true);
  PathSelectAt(path, FixRect{F(-1), F(-1), F(5), F(5)}, kSelectToggle, 5, 0, &r);
  EXPECT_EQ(Selected(path), (std::vector<int>{1, 3}));
  EXPECT_FALSE(ComponentIsSelected(comp));
  PathSelectAt(path, FixRect{F(90), F(-1), F(120), F(20)}, 0, 5, 0, &r);
  EXPECT_TRUE(ComponentIsSelected(comp));
  EXPECT_TRUE(Selected(path).empty());

  EXPECT_FALSE(PathSelectAt(path, {}, 0, 2, 0, &r));
  EXPECT_EQ(r.key, kKeyNothing);
  EXPECT_EQ(Selected(path).size(), 4u);
  PathSelectAt(path, {}, 0, 1, 0, &r);
  EXPECT_TRUE(Selected(path).empty());
  EXPECT_FALSE(ComponentIsSelected(comp));
  // Codes outside 0..6 change nothing.
  SetSelected(path, 0, true);
  for (int32_t code : {-1, 7, 1000}) EXPECT_FALSE(PathSelectAt(path, Around(0, 0, 50), 0, code, 0, &r));
  EXPECT_EQ(Selected(path), (std::vector<int>{0}));
}

TEST_F(PathSelectTest, ComponentsByCornerAndOutline) {
  Obj base = Char(1);
  CompPathAppend(PathOf(base), Square(0, 0, 10));
  Obj path = PathOf(Char(2));
  Matrix m;
  MatrixSetTranslate(&m, F(100), 0);
  CompPathAppend(path, NewCharCompPath(font_, m, 1));
  PointEditResult r;
  // Corners in the order of the rectangle transform; the first inside wins.
  FixPoint corners[4];
  MatrixTransformRect(m, FixRect{0, 0, F(10), F(10)}, corners);
  for (int k = 0; k < 4; ++k) {
    PathSelectAt(path, {}, 0, 0, 0, &r);
    ASSERT_TRUE(PathSelectAt(path, Around(FixedToDouble(corners[k].x), FixedToDouble(corners[k].y), 0.5), 0, 3, 0, &r));
    EXPECT_EQ(r.index, 0x8000);
    EXPECT_EQ(r.code, k);
    EXPECT_EQ(r.flag, 0);
  }
  // The outline's stroke, then its fill only in the fill mode.
  PathSelectAt(path, {}, 0, 0, 0, &r);
  ASSERT_TRUE(PathSelectAt(path, Around(105, 10, 0.2), 0, 3, 0, &r));
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.flag, 0x04);
  PathSelectAt(path, {}, 0, 0, 0, &r);
  EXPECT_FALSE(PathSelectAt(path, Around(105, 5, 0.2), 0, 3, 0, &r));
  EXPECT_TRUE(PathSelectAt(path, Around(105, 5, 0.2), 0, 3, kSelectModeFill, &r));
  EXPECT_EQ(Count(PortCall::kSave), Count(PortCall::kRestore));
}

TEST_F(PathSelectTest, HostileInputNeverChangesMore) {
  Obj empty = PathOf(Char(1));
  Obj onePoint = PathOf(Char(2));
  Obj c = NewCubicPath();
  Send<sel::Moveto_t>(c, F(5), F(5));
  CompPathAppend(onePoint, Finished(c));
  CompPathAppend(onePoint, NewCubicPath());
  const FixRect huge{-kFixedCoordMax, -kFixedCoordMax, kFixedCoordMax, kFixedCoordMax};
  const FixRect inverted{F(10), F(10), F(0), F(0)};
  PointEditResult r;
  for (Obj path : {empty, onePoint}) {
    for (int32_t code = 0; code <= 6; ++code) {
      for (uint32_t mode : {0u, kSelectModeFill}) {
        for (const FixRect& pick : {huge, inverted, FixRect{}}) {
          PathSelectAt(path, pick, kSelectToggle | kSelectControlsFirst, code, mode, &r);
        }
      }
    }
    PathSelectNeighbour(path, true);
    PathSelectNeighbour(path, false);
  }
  EXPECT_TRUE(PathSelectAt(onePoint, inverted, 0, 3, 0, &r));
  EXPECT_EQ(r.index, 0);
  EXPECT_FALSE(PathSelectAt(nullptr, huge, 0, 3, 0, &r));
  // Selection words beyond the path, parts above 4.
  FixPoint a, p, prev;
  for (uint32_t word : {MakeSelectionWord(7, 1), MakeSelectionWord(0, 3), MakeSelectionWord(0x8000 | 3, 0),
                        MakeSelectionWord(0x8000, 9), MakeSelectionWord(0xFFFF, 1)}) {
    EXPECT_FALSE(PathSelectionPosition(onePoint, word, &a, &p, &prev)) << word;
  }
  EXPECT_EQ(PathContourOfTriple(onePoint, 1), nullptr);
  EXPECT_EQ(PathContourOfTriple(onePoint, -1), nullptr);
  EXPECT_EQ(PathContourOfTriple(onePoint, 0), c);
}

TEST_F(PathSelectTest, NeighbourPositionAndSnapping) {
  Obj path = PathOf(Char(1));
  CompPathAppend(path, Row({0, 10}));
  CompPathAppend(path, Row({20, 30, 40}));
  PathSelectNeighbour(path, true);  // nothing selected: triple 0
  EXPECT_EQ(Selected(path), (std::vector<int>{0}));
  PathSelectNeighbour(path, false);
  EXPECT_EQ(Selected(path), (std::vector<int>{4}));
  PathSelectNeighbour(path, true);  // last of the last contour: triple 0
  EXPECT_EQ(Selected(path), (std::vector<int>{0}));
  SetSelected(path, 3, true);
  PathSelectNeighbour(path, true);  // only the first selected one moves
  EXPECT_EQ(Selected(path), (std::vector<int>{1, 3}));
  int32_t first = -1;
  EXPECT_TRUE(PathFirstSelectedTriple(path, &first));
  EXPECT_EQ(first, 1);

  FixPoint anchor, point, previous;
  ASSERT_TRUE(PathSelectionPosition(path, MakeSelectionWord(3, 2), &anchor, &point, &previous));
  EXPECT_EQ(anchor.x, F(30));
  EXPECT_EQ(previous.x, F(20));
  ASSERT_TRUE(PathSelectionPosition(path, MakeSelectionWord(0, 1), &anchor, &point, &previous));
  EXPECT_EQ(previous.x, 0);

  // Snapping: both axes at one anchor, or per axis from two.
  FixPoint out;
  EXPECT_TRUE(PathSnapToAnchor(path, F(1), F(20.5), F(0.5), &out));
  EXPECT_EQ(out.x, F(20));
  EXPECT_EQ(out.y, 0);
  EXPECT_FALSE(PathSnapToAnchor(path, F(1), F(25), F(0.5), &out));
  prefs_.values[16] = 1;
  EXPECT_TRUE(PathSnapToAnchor(path, F(1), F(25), F(0.5), &out));
  EXPECT_EQ(out.x, F(25));
  EXPECT_EQ(out.y, 0);

  prefs_.values[17] = 4;
  EXPECT_TRUE(PointInPickRect(FixPoint{0, 0}, FixPoint{F(1.5), F(-1.5)}));  // fine: 1.5 at most
  EXPECT_FALSE(PointInPickRect(FixPoint{0, 0}, FixPoint{F(1.6), 0}));
  EXPECT_EQ(PickTolerance(false), F(4));
  prefs_.values[22] = 1;
  EXPECT_EQ(PickTolerance(true), F(4));
}

TEST_F(PathSelectTest, NearestPointOfASegment) {
  Fixed t = 0;
  const FixBezier line{{0, 0}, {F(2), 0}, {F(8), 0}, {F(10), 0}};
  EXPECT_NEAR(FixedToDouble(CubicNearestPoint(line, {F(5), F(3)}, &t)), 3, 1e-3);
  EXPECT_NEAR(FixedToDouble(t), 0.5, 0.01);
  // A quarter circle of radius 10 about the origin: every point of it 10
  // from the centre, and a point outside it nearest the middle.
  const double k = 0.5522847498 * 10;
  const FixBezier arc{{F(10), 0}, {F(10), F(k)}, {F(k), F(10)}, {0, F(10)}};
  EXPECT_NEAR(FixedToDouble(CubicNearestPoint(arc, {0, 0}, &t)), 10, 0.01);
  EXPECT_NEAR(FixedToDouble(CubicNearestPoint(arc, {F(20), F(20)}, &t)), std::hypot(20, 20) - 10, 0.01);
  EXPECT_NEAR(FixedToDouble(t), 0.5, 0.01);
}

TEST_F(PathSelectTest, Flattening) {
  Obj path = PathOf(Char(1));
  CompPathAppend(path, Square(0, 0, 10));
  Obj arc = NewCubicPath();
  const double k = 0.5522847498 * 10;
  Send<sel::Moveto_t>(arc, F(100), 0);
  Send<sel::Curveto_t>(arc, F(100), F(k), F(90 + k), F(10), F(90), F(10));
  CompPathAppend(path, Finished(arc));
  PortPolyline p;
  PortPathFlatten(path, &p);
  ASSERT_GE(p.vertices.size(), 7u);
  EXPECT_EQ(p.vertices[5].x, kPolylineBreak);  // 4 corners and the closing piece, then the arc
  EXPECT_EQ(p.first.x, 0);
  EXPECT_EQ(p.point.x, p.first.x);
  EXPECT_EQ(p.current, 0);
  EXPECT_NEAR(FixedToDouble(p.total), 40 + 10 * M_PI / 2, 0.5);  // chords of the arc

  // A sum beyond 32767 units is marked, never wrapped.
  Obj longPath = PathOf(Char(2));
  CompPathAppend(longPath, Row({-30000, 30000, -30000}));
  PortPathFlatten(longPath, &p);
  EXPECT_EQ(p.total, kPolylineOverflow);
  PortPathFlatten(PathOf(Char(3)), &p);
  EXPECT_TRUE(p.vertices.empty());
  EXPECT_EQ(p.total, 0);
}

}  // namespace
}  // namespace kip::testing
