// Joins, extraction, deletion, list additions and reordering on hand-made
// outlines.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "kip/model/path_structure.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

Fixed F(double v) { return DoubleToFixed(v); }
double D(Fixed v) { return FixedToDouble(v); }

class PathStructureTest : public ModelTest {
 protected:
  // A contour of straight segments through the points.
  static Obj Contour(const std::vector<std::pair<double, double>>& pts, bool closed) {
    Obj c = NewCubicPath();
    Send<sel::Moveto_t>(c, F(pts[0].first), F(pts[0].second));
    for (size_t i = 1; i < pts.size(); ++i) Send<sel::Lineto_t>(c, F(pts[i].first), F(pts[i].second));
    if (closed) Send<sel::Close_t>(c);
    Send<sel::PathCleanup_t>(c);
    return c;
  }
  // A closed contour of six anchors, the selected ones given.
  static Obj Hexagon(std::initializer_list<int> selected) {
    Obj c = Contour({{0, 0}, {10, 0}, {20, 5}, {20, 15}, {10, 20}, {0, 10}}, true);
    for (int i : selected) Select(c, i, true);
    return c;
  }
  static Obj Outline(std::initializer_list<Obj> members) {
    Obj o = ObjectRetain(NewCompPathObject());
    for (Obj m : members) CompPathAppend(o, m);
    return o;
  }
  static void Select(Obj c, int32_t i, bool on) {
    PathTriple t = Triple(c, i);
    t.anchor.flags = static_cast<uint16_t>(on ? (t.anchor.flags | kPointSelected) : (t.anchor.flags & ~kPointSelected));
    Send<sel::PathSetTriple_t>(c, i, &t);
  }
  static PathTriple Triple(Obj c, int32_t i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(c, i, &t);
    return t;
  }
  static int32_t Count(Obj c) { return Send<sel::PathCountTriples_t>(c); }
  static Obj Member(Obj o, int32_t i) { return MListAt(Send<sel::GetPathList_t>(o), i); }
  static int32_t Members(Obj o) { return MListSize(Send<sel::GetPathList_t>(o)); }
  // The anchors' x of a contour, in order.
  static std::vector<double> Xs(Obj c) {
    std::vector<double> xs;
    for (int32_t i = 0; i < Count(c); ++i) xs.push_back(D(Triple(c, i).anchor.x));
    return xs;
  }
};

TEST_F(PathStructureTest, JoinDistanceCodesAndTheSelectionRule) {
  // A: (0,0) -> (10,0); B's ends lie at different distances from A's ends.
  struct Case {
    std::vector<std::pair<double, double>> b;
    int32_t code;
    double distance;
  };
  const Case cases[] = {
      {{{11, 0}, {30, 0}}, kJoinEndToStart, 1},
      {{{30, 0}, {12, 0}}, kJoinEndToEnd, 2},
      {{{-3, 0}, {-30, 0}}, kJoinStartToStart, 3},
      {{{-30, 0}, {-4, 0}}, kJoinStartToEnd, 4},
  };
  for (const Case& c : cases) {
    Obj a = ObjectRetain(Contour({{0, 0}, {10, 0}}, false));
    Obj b = ObjectRetain(Contour(c.b, false));
    Fixed d = 0;
    EXPECT_EQ(PathJoinDistance(a, b, false, &d), c.code);
    EXPECT_EQ(d, F(c.distance));
    // With the rule, only pairs with exactly one selected end count.
    EXPECT_EQ(PathJoinDistance(a, b, true, &d), 0);
    Select(a, 1, true);
    const int32_t ruled = PathJoinDistance(a, b, true, &d);
    EXPECT_TRUE(ruled == kJoinEndToStart || ruled == kJoinEndToEnd) << ruled;
    Send<sel::SetClosed_t>(b, true);
    EXPECT_EQ(PathJoinDistance(a, b, false, &d), 0) << "closed contours have no ends";
    ObjectRelease(a);
    ObjectRelease(b);
  }
}

TEST_F(PathStructureTest, JoinsMergeNearEndsAndBridgeFarOnes) {
  // Two curved open contours whose ends lie 0.5 and 2 units apart, joined
  // with tolerance 1.
  for (const double gap : {0.5, 2.0}) {
    Obj a = NewCubicPath();
    Send<sel::Moveto_t>(a, 0, 0);
    Send<sel::Curveto_t>(a, 0, F(10), F(10), F(20), F(20), F(20));
    Obj b = NewCubicPath();
    Send<sel::Moveto_t>(b, F(20 + gap), F(20));
    Send<sel::Curveto_t>(b, F(30), F(20), F(40), F(10), F(40), 0);
    Send<sel::PathCleanup_t>(a);
    Send<sel::PathCleanup_t>(b);
    Select(b, 0, true);
    Fixed d = 0;
    const int32_t code = PathJoinDistance(a, b, false, &d);
    EXPECT_EQ(code, kJoinEndToStart);
    PathJoinContours(a, b, code, F(1));
    Obj o = Outline({a});
    ObjectFree(b);
    Obj j = a;
    EXPECT_FALSE(Send<sel::IsClosed_t>(j));
    if (gap < 1) {
      ASSERT_EQ(Count(j), 3);
      const PathTriple t = Triple(j, 1);
      EXPECT_EQ(t.anchor.x, F(20));
      EXPECT_EQ(t.anchor.flags, kPointCorner | kPointSelected);
      EXPECT_EQ(t.in.x, F(10)) << "the incoming control keeps its place";
      EXPECT_EQ(t.out.x, F(30) - F(gap)) << "the outgoing control keeps its direction";
      EXPECT_EQ(t.out.y, F(20));
    } else {
      ASSERT_EQ(Count(j), 4);
      const PathTriple l = Triple(j, 1), f = Triple(j, 2);
      EXPECT_EQ(l.anchor.flags & kPointTypeMask, kPointCorner);
      EXPECT_EQ(f.anchor.flags & kPointTypeMask, kPointCorner);
      EXPECT_TRUE(l.out.x == l.anchor.x && l.out.y == l.anchor.y) << "a straight segment";
      EXPECT_TRUE(f.in.x == f.anchor.x && f.in.y == f.anchor.y);
      EXPECT_EQ(D(f.anchor.x), 20 + gap);
    }
    ObjectRelease(o);
  }
}

TEST_F(PathStructureTest, JoinOpenContoursClosesTiesAndStops) {
  // One open contour whose ends lie within the tolerance closes; with the
  // selection rule only when exactly one end is selected.
  for (const bool rule : {false, true}) {
    for (const int selectedEnds : {0, 1, 2}) {
      Obj c = Contour({{0, 0}, {10, 0}, {10, 10}, {0, 0.5}}, false);
      if (selectedEnds >= 1) Select(c, 0, true);
      if (selectedEnds == 2) Select(c, 3, true);
      Obj o = Outline({c});
      const bool closes = !rule || selectedEnds == 1;
      EXPECT_EQ(PathJoinOpenContours(o, F(1), rule, false), closes) << rule << selectedEnds;
      EXPECT_EQ(Send<sel::IsClosed_t>(c), closes);
      EXPECT_EQ(Count(c), closes ? 3 : 4) << "the near ends merge";
      ObjectRelease(o);
    }
  }
  // Ignoring the tolerance joins everything, nearest pairs first; a
  // negative tolerance joins nothing.
  auto three = [&] {
    return Outline({Contour({{0, 0}, {10, 0}}, false), Contour({{60, 0}, {200, 0}}, false),
                    Contour({{13, 0}, {50, 0}}, false)});
  };
  Obj o = three();
  EXPECT_TRUE(PathJoinOpenContours(o, F(1), false, true));
  ASSERT_EQ(Members(o), 1);
  EXPECT_EQ(Xs(Member(o, 0)), (std::vector<double>{0, 10, 13, 50, 60, 200}));
  EXPECT_TRUE(Send<sel::IsClosed_t>(Member(o, 0))) << "and last closes itself";
  ObjectRelease(o);
  o = three();
  EXPECT_FALSE(PathJoinOpenContours(o, F(-1), false, false));
  EXPECT_EQ(Members(o), 3);
  ObjectRelease(o);
}

TEST_F(PathStructureTest, ExtractionOfASixAnchorContour) {
  Obj o = Outline({Hexagon({2, 3})});
  Obj sel = ObjectRetain(PathCopySelection(o));
  ASSERT_EQ(Members(sel), 1);
  EXPECT_EQ(Xs(Member(sel, 0)), (std::vector<double>{20, 20}));
  EXPECT_FALSE(Send<sel::IsClosed_t>(Member(sel, 0)));
  Obj unsel = ObjectRetain(PathExtract(o, kExtractUnselected));
  ASSERT_EQ(Members(unsel), 2) << "an empty run starts at the selected anchor";
  EXPECT_EQ(Count(Member(unsel, 0)), 0);
  EXPECT_EQ(Xs(Member(unsel, 1)), (std::vector<double>{10, 0, 0, 10}));  // anchors 4, 5, 0, 1
  Obj deleted = ObjectRetain(PathDeleteSelection(o, true));
  ASSERT_EQ(Members(deleted), 1) << "deletion drops the empty contour";
  EXPECT_EQ(Count(Member(deleted, 0)), 4);
  // Removing the anchors by merging segments keeps a closed contour.
  Obj merged = ObjectRetain(PathDeleteSelection(o, false));
  ASSERT_EQ(Members(merged), 1);
  EXPECT_EQ(Count(Member(merged, 0)), 4);
  EXPECT_TRUE(Send<sel::IsClosed_t>(Member(merged, 0)));
  EXPECT_EQ(Count(Member(o, 0)), 6) << "the source outline is untouched";
  for (Obj r : {sel, unsel, deleted, merged}) ObjectRelease(r);
  ObjectRelease(o);

  // Cutting a closed contour at one anchor: one open contour from it back
  // to it; cutting an open one at an inner anchor: two pieces sharing it.
  o = Outline({Hexagon({4}), Contour({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false)});
  Select(Member(o, 1), 2, true);
  Obj cut = ObjectRetain(PathCutAtSelection(o));
  ASSERT_EQ(Members(cut), 3);
  EXPECT_EQ(Xs(Member(cut, 0)), (std::vector<double>{10, 0, 0, 10, 20, 20, 10}));
  EXPECT_EQ(Xs(Member(cut, 1)), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(Xs(Member(cut, 2)), (std::vector<double>{2, 3}));
  ObjectRelease(cut);
  ObjectRelease(o);

  // The only selected anchor of a two-anchor open contour, cut away, leaves
  // a one-point contour.
  Obj two = Contour({{0, 0}, {5, 0}}, false);
  Select(two, 0, true);
  o = Outline({two});
  Obj left = ObjectRetain(PathDeleteSelection(o, true));
  ASSERT_EQ(Members(left), 1);
  EXPECT_EQ(Xs(Member(left, 0)), (std::vector<double>{5}));
  ObjectRelease(left);
  ObjectRelease(o);
}

TEST_F(PathStructureTest, Reordering) {
  auto make = [&](std::initializer_list<bool> selected) {
    Obj o = ObjectRetain(NewCompPathObject());
    double x = 0;
    for (bool s : selected) {
      Obj c = Contour({{x, 0}, {x + 1, 0}}, false);
      if (s) Select(c, 0, true);
      CompPathAppend(o, c);
      ++x;
    }
    return o;
  };
  auto order = [&](Obj o) {
    std::vector<double> xs;
    for (int32_t i = 0; i < Members(o); ++i) xs.push_back(D(Triple(Member(o, i), 0).anchor.x));
    return xs;
  };
  struct Case {
    bool (*op)(Obj);
    std::vector<double> expected;
  };
  // Elements 0 and 3 unselected, 1 and 2 selected.
  const Case cases[] = {
      {&PathSelectedForward, {1, 2, 0, 3}},
      {&PathSelectedBackward, {0, 3, 1, 2}},
      {&PathSelectedToFront, {1, 2, 0, 3}},
      {&PathSelectedToBack, {0, 3, 1, 2}},
  };
  for (const Case& c : cases) {
    Obj o = make({false, true, true, false});
    EXPECT_TRUE(c.op(o));
    EXPECT_EQ(order(o), c.expected);
    ObjectRelease(o);
  }
  Obj o = make({true, true, false});
  EXPECT_FALSE(PathSelectedForward(o));
  EXPECT_FALSE(PathSelectedToFront(o));
  ObjectRelease(o);
}

TEST_F(PathStructureTest, ListAdditionsAndContourEnds) {
  Obj o = Outline({Contour({{0, 0}, {1, 0}}, false)});
  Obj more = NewCompPathObject();
  CompPathAppend(more, Contour({{5, 0}, {6, 0}, {7, 0}}, false));
  CompPathAppend(more, Contour({{9, 9}}, false));
  PathListAddPaths(o, more);  // frees more
  PathListAddPaths(o, Contour({{3, 3}, {4, 4}}, true));
  ASSERT_EQ(Members(o), 4);
  EXPECT_EQ(PathContourEnd(Member(o, 1), 0), 2);
  EXPECT_EQ(PathContourEnd(Member(o, 1), 2), 0);
  EXPECT_EQ(PathContourEnd(Member(o, 2), 0), 0) << "a one-point contour is its own end";
  EXPECT_EQ(PathContourEnd(Member(o, 1), 7), -1);
  ObjectRelease(o);
}

TEST_F(PathStructureTest, BadOutlinesChangeNothingAndNeverFail) {
  // Empty outlines, empty and one-point contours, components with nothing
  // behind them.
  Obj o = Outline({NewCubicPath(), Contour({{1, 1}}, false), Contour({{1, 1}}, true),
                   NewCharCompPath(nullptr, MatrixFixedIdentity(), 7)});
  Select(Member(o, 1), 0, true);
  Obj empty = ObjectRetain(NewCompPathObject());
  for (Obj x : {o, empty}) {
    const CaughtFailure f = CatchFailure([&] {
      for (int32_t mode : {0, 1, 2}) ObjectFree(PathExtract(x, mode));
      ObjectFree(PathCutAtSelection(x));
      ObjectFree(PathDeleteSelection(x, true));
      ObjectFree(PathDeleteSelection(x, false));
      PathJoinOpenContours(x, F(5), true, true);
      PathSelectedForward(x);
      PathSelectedToBack(x);
    });
    EXPECT_FALSE(f.failed) << f.code;
  }
  EXPECT_EQ(Members(o), 4);
  ObjectRelease(empty);
  ObjectRelease(o);
}

}  // namespace
}  // namespace kip::testing
