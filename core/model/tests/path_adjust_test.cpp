// Adjustments on hand-made outlines: aligning and retracting the selected
// points, the grid (and grids that are no length), selected directions,
// start points and the correction of all directions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kip/model/path_select.h"
#include "path_test_support.h"

namespace kip::testing {
namespace {

class PathAdjustTest : public PathOpsTest {
 protected:
  // A curve from (0, 0) to (40, 0) through controls (10, 20) and (30, 20),
  // then a line to (60, 0).
  Obj Wave(int32_t n) {
    Obj path = PathOf(Char(n));
    Obj c = NewCubicPath();
    Send<sel::Moveto_t>(c, 0, 0);
    Send<sel::Curveto_t>(c, F(10), F(20), F(30), F(20), F(40), 0);
    Send<sel::Lineto_t>(c, F(60), 0);
    CompPathAppend(path, Finished(c));
    return path;
  }
  static std::vector<PathTriple> All(Obj path) {
    std::vector<PathTriple> out;
    for (int32_t i = 0; i < Send<sel::PathCountTriples_t>(path); ++i) out.push_back(Triple(path, i));
    return out;
  }
  static bool Same(const std::vector<PathTriple>& a, const std::vector<PathTriple>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!(a[i].in == b[i].in && a[i].anchor == b[i].anchor && a[i].out == b[i].out)) return false;
    }
    return true;
  }
};

TEST_F(PathAdjustTest, AlignAndRetractWorkOnCopies) {
  Obj path = Wave(1);
  SetSelected(path, 0, true);
  SetSelected(path, 1, true);
  const auto before = All(path);
  Obj aligned = ObjectRetain(PathAlignSelected(path, false, F(100)));
  EXPECT_TRUE(Same(All(path), before));
  // Each control moves with its anchor: the curve keeps its shape.
  EXPECT_EQ(Triple(aligned, 0).anchor.y, F(100));
  EXPECT_EQ(Triple(aligned, 0).out.y, F(120));
  EXPECT_EQ(Triple(aligned, 1).in.y, F(120));
  EXPECT_EQ(Triple(aligned, 2).anchor.y, 0);
  ObjectRelease(aligned);

  Obj retracted = ObjectRetain(PathRetractSelectedControls(path));
  const PathTriple t = Triple(retracted, 1);
  EXPECT_TRUE(t.in.x == t.anchor.x && t.in.y == t.anchor.y && t.out.x == t.anchor.x);
  EXPECT_FALSE((t.in.flags | t.anchor.flags | t.out.flags) & kPointAutoControl);
  EXPECT_EQ(Triple(retracted, 2).anchor.x, F(60));
  ObjectRelease(retracted);
  EXPECT_EQ(PathAlignSelected(nullptr, true, 0), nullptr);
}

TEST_F(PathAdjustTest, SnapToGrid) {
  struct Case {
    double x;
    double grid;
    double expected;
  };
  for (const Case& c : {Case{14.99, 10, 10}, Case{15.0, 10, 20}, Case{-15.0, 10, -10}, Case{7.3, 0.5, 7.5},
                        Case{3, 1e300, 0}}) {
    Obj path = PathOf(Char(1));
    Send<sel::MListDelAll_t>(Send<sel::GetPathList_t>(path));
    Obj contour = NewCubicPath();
    Send<sel::Moveto_t>(contour, F(c.x), 0);
    Send<sel::Curveto_t>(contour, F(c.x + 2), F(3), F(50), F(3), F(50), 0);
    CompPathAppend(path, Finished(contour));
    EXPECT_EQ(PathSnapToGrid(path, c.grid, 0, true), c.x != c.expected) << c.x;
    const PathTriple t = Triple(path, 0);
    EXPECT_EQ(t.anchor.x, F(c.expected)) << c.x << " " << c.grid;
    // Options 0: the control keeps its offset from the anchor.
    EXPECT_EQ(t.out.x - t.anchor.x, F(c.x + 2) - F(c.x)) << c.x;
  }
  // Options 0x2: the controls snap on their own; only selected anchors
  // unless all; a triple already on the grid is not changed.
  Obj path = Wave(2);
  EXPECT_FALSE(PathSnapToGrid(path, 10, 0x2, false));
  SetSelected(path, 0, true);
  EXPECT_TRUE(PathSnapToGrid(path, 15, 0x2, false));
  EXPECT_EQ(Triple(path, 0).out.x, F(15));
  EXPECT_EQ(Triple(path, 0).out.y, F(15));
  EXPECT_EQ(Triple(path, 1).in.x, F(30));  // the next triple's control is its own
  EXPECT_FALSE(PathSnapToGrid(path, 15, 0x2, false));

  // A grid that is no positive finite length changes nothing (a grid so
  // fine that the quotient overflows moves nothing either).
  const auto before = All(path);
  for (double grid : {0.0, -0.0, -10.0, std::nan(""), std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min()}) {
    EXPECT_FALSE(PathSnapToGrid(path, grid, 0x2, true)) << grid;
  }
  EXPECT_TRUE(Same(All(path), before));
  EXPECT_FALSE(PathSnapToGrid(PathOf(Char(9)), 10, 0, true));
}

TEST_F(PathAdjustTest, DirectionsAndStartPoints) {
  Obj path = PathOf(Char(1));
  CompPathAppend(path, Square(0, 0, 10));       // clockwise
  CompPathAppend(path, Square(100, 100, 10));
  Obj open = NewCubicPath();
  Send<sel::Moveto_t>(open, F(50), 0);
  Send<sel::Lineto_t>(open, F(60), F(5));
  CompPathAppend(path, Finished(open));
  EXPECT_EQ(PathSelectedContourDirection(path), -1);  // none selected
  CompPathAppend(path, NewCharCompPath(font_, MatrixFixedIdentity(), 2));
  PathElementCounts counts;
  SetSelected(path, 4, true);
  PathListCountElements(path, &counts);
  EXPECT_EQ(counts.components, 1);
  EXPECT_EQ(counts.open, 1);
  EXPECT_EQ(counts.closed, 2);
  EXPECT_EQ(counts.closedSelected, 1);
  SetSelected(path, 4, false);
  SetSelected(path, 1, true);
  EXPECT_EQ(PathSelectedContourDirection(path), 1);
  EXPECT_EQ(PathSingleSelectedContour(path), MListAt(Send<sel::GetPathList_t>(path), 0));
  SetSelected(path, 5, true);
  bool several = false;
  EXPECT_EQ(PathSingleSelectedContour(path, &several), nullptr);
  EXPECT_TRUE(several);
  EXPECT_EQ(PathSelectedContourDirection(path), -1);

  PathSetSelectedDirection(path, false);
  EXPECT_EQ(Send<sel::IsClockwise_t>(MListAt(Send<sel::GetPathList_t>(path), 0)), 0);
  EXPECT_EQ(Send<sel::IsClockwise_t>(MListAt(Send<sel::GetPathList_t>(path), 1)), 0);

  // Start points: rightmost anchors first; an open contour is left alone;
  // a second call answers false.
  EXPECT_TRUE(PathSetStartPoints(path, 4));
  EXPECT_EQ(Triple(path, 0).anchor.x, F(10));
  EXPECT_EQ(Triple(path, 8).anchor.x, F(50));
  EXPECT_FALSE(PathSetStartPoints(path, 4));
  EXPECT_FALSE(PathSetStartPoints(path, 9));

  // Correction: both squares outer, clockwise (the list may be reordered);
  // reverse all turns them back.
  auto directions = [&] {
    std::vector<int32_t> out;
    Obj list = Send<sel::GetPathList_t>(path);
    for (int32_t i = 0; i < MListSize(list); ++i) {
      Obj e = MListAt(list, i);
      if (ObjectIsKindOf(e, kClass_CubicPath) && Send<sel::IsClosed_t>(e)) out.push_back(Send<sel::IsClockwise_t>(e));
    }
    return out;
  };
  EXPECT_TRUE(PathCorrectDirections(path, false));
  EXPECT_EQ(directions(), (std::vector<int32_t>{1, 1}));
  EXPECT_TRUE(PathCorrectDirections(path, true));
  EXPECT_EQ(directions(), (std::vector<int32_t>{0, 0}));
}

}  // namespace
}  // namespace kip::testing
