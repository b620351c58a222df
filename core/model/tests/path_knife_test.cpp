// The knife on hand-made outlines: pieces, anchors taken within the
// tolerance, contours it misses, and coincident or tangent knives.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kip/model/bezier.h"
#include "kip/model/path_knife.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"
#include "path_structure_test_support.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;
double DPathKnife(Fixed v) { return FixedToDouble(v); }

PathTriple TriplePathKnife(Obj c, int32_t i) { return TripleOf(c, i); }
int32_t CountPathKnife(Obj c) { return TripleCount(c); }
Obj PolygonPathKnife(const std::vector<std::pair<double, double>>& pts, bool closed) { return PolygonContour(pts, closed); }

class PathKnifeTest : public ModelTest {
 protected:
  static Obj Outline(std::initializer_list<Obj> members) {
    Obj o = ObjectRetain(NewCompPathObject());
    for (Obj m : members) CompPathAppend(o, m);
    return o;
  }
  static Obj Member(Obj o, int32_t i) { return MListAt(Send<sel::GetPathList_t>(o), i); }
  static int32_t Members(Obj o) { return MListSize(Send<sel::GetPathList_t>(o)); }
  static Obj Line(double x0, double y0, double x1, double y1) { return PolygonPathKnife({{x0, y0}, {x1, y1}}, false); }
};

TEST_F(PathKnifeTest, CrossedContoursBecomeOpenPieces) {
  Obj square = PolygonPathKnife({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true);
  Obj before = PolygonPathKnife({{200, 0}, {300, 0}, {300, 10}}, true);  // not crossed
  Obj hook = PolygonPathKnife({{150, 0}, {150, 100}, {200, 100}}, false);  // open, crossed once
  // The square's first anchor is selected: the cut clears it.
  PathTriple t0 = TriplePathKnife(square, 0);
  t0.anchor.flags |= kPointSelected;
  Send<sel::PathSetTriple_t>(square, 0, &t0);
  Obj o = Outline({before, square, hook});
  Obj knife = ObjectRetain(Line(-10, 50, 160, 50));
  EXPECT_TRUE(CompPathCut(o, knife, F(0.01)));
  ASSERT_EQ(Members(o), 5);
  EXPECT_EQ(Member(o, 0), before) << "a contour the knife misses keeps its place";
  for (int32_t i = 1; i < 5; ++i) {
    Obj p = Member(o, i);
    EXPECT_FALSE(Send<sel::IsClosed_t>(p));
    ASSERT_GE(CountPathKnife(p), 2);
    // The pieces meet at selected anchors; no other anchor stays selected.
    for (int32_t k = 0; k < CountPathKnife(p); ++k) {
      const PathTriple t = TriplePathKnife(p, k);
      const bool end = k == 0 || k == CountPathKnife(p) - 1;
      const bool open = (i == 3 && k == CountPathKnife(p) - 1) || (i == 4 && k == 0);  // the hook's own ends
      if (!end || open) EXPECT_FALSE(t.anchor.flags & kPointSelected) << i << " " << k;
    }
  }
  // The square: from the crossing at y = 50 on its right side round to the
  // one on its left side, and back.
  EXPECT_EQ(CountPathKnife(Member(o, 1)), 4);
  EXPECT_EQ(CountPathKnife(Member(o, 2)), 4);
  EXPECT_NEAR(DPathKnife(TriplePathKnife(Member(o, 1), 0).anchor.y), 50, 0.01);
  EXPECT_NEAR(DPathKnife(TriplePathKnife(Member(o, 1), 0).anchor.x), 100, 0.01);
  // The hook, crossed once on its first segment: two pieces, one of them
  // starting at its first anchor.
  EXPECT_EQ(CountPathKnife(Member(o, 3)), 3);
  EXPECT_EQ(TriplePathKnife(Member(o, 3), 2).anchor.x, F(200));
  EXPECT_EQ(CountPathKnife(Member(o, 4)), 2);
  EXPECT_EQ(TriplePathKnife(Member(o, 4), 0).anchor.y, 0);
  ObjectRelease(knife);
  ObjectRelease(o);
}

TEST_F(PathKnifeTest, CrossingsNearAnchorsTakeTheAnchor) {
  // A diagonal through two corners of the square: no new anchor, the
  // corners are selected and the square splits there.
  Obj o = Outline({PolygonPathKnife({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true)});
  Obj knife = ObjectRetain(Line(-10, -10.005, 110, 110 - 0.005));
  EXPECT_TRUE(CompPathCut(o, knife, F(0.05)));
  ASSERT_EQ(Members(o), 2);
  EXPECT_EQ(CountPathKnife(Member(o, 0)), 3);
  EXPECT_EQ(CountPathKnife(Member(o, 1)), 3);
  ObjectRelease(knife);
  ObjectRelease(o);
}

TEST_F(PathKnifeTest, CoincidentAndTangentKnivesKeepToTheOutline) {
  // A knife lying on an edge, one through a whole edge and beyond, and one
  // tangent to the top of a curve.
  auto arch = [] {
    Obj c = NewCubicPath();
    Send<sel::Moveto_t>(c, 0, 0);
    Send<sel::Curveto_t>(c, 0, F(100), F(100), F(100), F(100), 0);
    Send<sel::Close_t>(c);
    Send<sel::PathCleanup_t>(c);
    return c;
  };
  struct Case {
    Obj (*shape)();
    double x0, y0, x1, y1;
  };
  const Case cases[] = {
      {[] { return PolygonPathKnife({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true); }, 0, 0, 100, 0},
      {[] { return PolygonPathKnife({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true); }, -50, 100, 150, 100},
      {arch, -10, 75, 110, 75},
      {arch, -10, 74.999, 110, 74.999},
  };
  for (const Case& c : cases) {
    Obj shape = c.shape();
    Obj o = Outline({shape});
    HeldRef keep(shape);
    Obj knife = ObjectRetain(Line(c.x0, c.y0, c.x1, c.y1));
    const CaughtFailure f = CatchFailure([&] { CompPathCut(o, knife, F(0.01)); });
    EXPECT_FALSE(f.failed) << f.code;
    for (int32_t i = 0; i < Members(o); ++i) {
      Obj p = Member(o, i);
      for (int32_t k = 0; k < CountPathKnife(p); ++k) {
        const PathTriple t = TriplePathKnife(p, k);
        EXPECT_LT(DistanceToContour(shape, DPathKnife(t.anchor.x), DPathKnife(t.anchor.y)), 0.01);
      }
    }
    ObjectRelease(knife);
    ObjectRelease(o);
  }
}

TEST_F(PathKnifeTest, ComponentsAndEmptyMembersArePassedOver) {
  Obj o = Outline({NewCharCompPath(nullptr, MatrixFixedIdentity(), 3), NewCubicPath(),
                   PolygonPathKnife({{0, 0}, {10, 0}, {10, 10}}, true)});
  Obj knife = ObjectRetain(Line(-5, 5, 50, 5));
  EXPECT_TRUE(CompPathCut(o, knife, 0));
  ASSERT_EQ(Members(o), 4);
  EXPECT_TRUE(ObjectIsKindOf(Member(o, 0), kClass_CharCompPath));
  EXPECT_EQ(CountPathKnife(Member(o, 1)), 0);
  Obj empty = ObjectRetain(NewCompPathObject());
  EXPECT_FALSE(CompPathCut(empty, knife, 0));
  EXPECT_FALSE(CompPathCut(empty, nullptr, 0));
  ObjectRelease(empty);
  ObjectRelease(knife);
  ObjectRelease(o);
}

}  // namespace
}  // namespace kip::testing
