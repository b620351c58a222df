// Point insertion, removal, extremes and clean-up on hand-made contours.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kip/model/model_arrays.h"
#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"
#include "path_structure_test_support.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;
double D(Fixed v) { return FixedToDouble(v); }

class PathEditTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    EmScaleSetPair(F(125), F(1000));  // one user unit = 0.125 internal
  }
  Obj Contour(const std::vector<std::pair<double, double>>& pts, bool closed) { return PolygonContour(pts, closed); }
  static PathTriple Triple(Obj c, int32_t i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(c, i, &t);
    return t;
  }
  static int32_t Count(Obj c) { return Send<sel::PathCountTriples_t>(c); }
};

TEST_F(PathEditTest, InsertPointNearSplitsWithoutChangingTheShape) {
  Obj c = ObjectRetain(Contour({{0, 0}, {100, 0}}, false));
  PointEditResult r;
  PathInsertPointNear(c, 0, F(50), F(30), 0x2, false, &r);
  ASSERT_EQ(Count(c), 3);
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.key, -1);
  const PathTriple t = Triple(c, 1);
  EXPECT_NEAR(D(t.anchor.x), 50, 0.01);
  EXPECT_EQ(t.anchor.y, 0);
  EXPECT_EQ(t.in.x, t.anchor.x);  // a straight segment: controls on the anchor
  EXPECT_EQ(t.out.x, t.anchor.x);
  EXPECT_EQ(t.anchor.flags, kPointCurve | kPointSelected);
  // The end of an open contour has no following segment.
  EXPECT_EQ(CatchFailure([&] { PathInsertPointNear(c, 2, 0, 0, 0, false, &r); }).code, kFailNoMemory);
  // A curve: the new anchor lies on it and the halves keep its shape.
  Obj k = ObjectRetain(NewCubicPath());
  Send<sel::Moveto_t>(k, 0, 0);
  Send<sel::Curveto_t>(k, 0, F(100), F(100), F(100), F(100), 0);
  Send<sel::PathCleanup_t>(k);
  PathInsertPointNear(k, 0, F(500), F(75), 0x80, false, &r);  // far away: still inserted
  EXPECT_EQ(r.code, 2);
  const PathTriple m = Triple(k, 1);
  EXPECT_EQ(m.in.x, m.anchor.x);  // 0x80 retracts the incoming control
  EXPECT_GT(D(m.anchor.x), 50);
  ObjectRelease(k);
  ObjectRelease(c);
}

TEST_F(PathEditTest, RemovingPoints) {
  // The middle of three collinear anchors: one straight segment.
  Obj c = ObjectRetain(Contour({{0, 0}, {50, 0}, {100, 0}}, false));
  bool selectedOnly = false;
  struct Only {
    int32_t index;
    bool selectedOnly;
  } only{1, false};
  auto removeOne = [](SegmentVisit* v, void* data) {
    auto* o = static_cast<Only*>(data);
    if (v->startIndex == o->index) SegmentRemoveStartPoint(v, &o->selectedOnly);
    return v->remove != 0;
  };
  Send<sel::PathTripleSegForAll_t>(c, removeOne, &only);
  ASSERT_EQ(Count(c), 2);
  EXPECT_EQ(Triple(c, 0).out.x, 0);
  EXPECT_EQ(Triple(c, 1).in.x, F(100));
  // A corner between two perpendicular lines: controls 1.1875 of the way.
  Obj k = ObjectRetain(Contour({{0, 0}, {100, 0}, {100, 100}}, false));
  Send<sel::PathTripleSegForAll_t>(k, removeOne, &only);
  ASSERT_EQ(Count(k), 2);
  EXPECT_NEAR(D(Triple(k, 0).out.x), 118.75, 1e-3);
  EXPECT_NEAR(D(Triple(k, 1).in.y), -18.75, 1e-3);
  // Two curves joined into one keep their ends and end directions.
  Obj q = ObjectRetain(NewCubicPath());
  Send<sel::Moveto_t>(q, 0, 0);
  Send<sel::Curveto_t>(q, 0, F(55), F(45), F(100), F(100), F(100));
  Send<sel::Curveto_t>(q, F(155), F(100), F(200), F(55), F(200), 0);
  Send<sel::PathCleanup_t>(q);
  Send<sel::PathTripleSegForAll_t>(q, removeOne, &only);
  ASSERT_EQ(Count(q), 2);
  EXPECT_EQ(Triple(q, 0).out.x, 0);
  EXPECT_GT(Triple(q, 0).out.y, 0);
  EXPECT_EQ(Triple(q, 1).in.x, F(200));
  (void)selectedOnly;
  ObjectRelease(q);
  ObjectRelease(k);
  ObjectRelease(c);
}

// A quarter circle from (0, 100) over (100, 0) to (0, -100): its x extreme
// gains an anchor; a curve whose anchors are its extremes gains none.
TEST_F(PathEditTest, ExtremesGainAnchors) {
  Obj c = ObjectRetain(NewCubicPath());
  Send<sel::Moveto_t>(c, 0, F(100));
  Send<sel::Curveto_t>(c, F(133), F(100), F(133), F(-100), 0, F(-100));
  Send<sel::PathCleanup_t>(c);
  ContourAddExtremes(c);
  ASSERT_EQ(Count(c), 3);
  EXPECT_NEAR(D(Triple(c, 1).anchor.x), 99.75, 0.01);  // 3/4 of 133
  EXPECT_NEAR(D(Triple(c, 1).anchor.y), 0, 0.01);
  EXPECT_EQ(Triple(c, 1).anchor.flags & kPointSelected, 0);
  ContourAddExtremes(c);  // the anchors are the extremes now
  EXPECT_EQ(Count(c), 3);
  // Extreme within one user unit (0.125) of an end coordinate: none.
  Obj n = ObjectRetain(NewCubicPath());
  Send<sel::Moveto_t>(n, 0, 0);
  Send<sel::Curveto_t>(n, F(50), F(0.1), F(100), F(0.1), F(150), 0);
  Send<sel::PathCleanup_t>(n);
  ContourAddExtremes(n);
  EXPECT_EQ(Count(n), 2);
  ObjectRelease(n);
  ObjectRelease(c);
}

TEST_F(PathEditTest, CleanUp) {
  Obj comp = ObjectRetain(NewCompPathObject());
  // Square with a middle point on its bottom edge and a tiny handle.
  Obj sq = Contour({{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}}, true);
  CompPathAppend(comp, sq);
  PathTriple t = Triple(sq, 3);
  t.out.x += F(0.01);  // within tolerance / 4 of its anchor
  Send<sel::PathSetTriple_t>(sq, 3, &t);
  // An open contour keeps its first anchor.
  Obj open = Contour({{200, 0}, {250, 0}, {300, 0}}, false);
  CompPathAppend(comp, open);
  // A contour with no triples leaves; a component stays.
  CompPathAppend(comp, NewCubicPath());
  Matrix m;
  CompPathAppend(comp, NewCharCompPath(nullptr, m, 65));
  PathCleanUp(comp, true, EmScaleFromUser(kFixedOne));
  EXPECT_EQ(Count(sq), 4);
  EXPECT_EQ(Count(open), 2);
  EXPECT_EQ(D(Triple(open, 0).anchor.x), 200);
  EXPECT_EQ(MListSize(Send<sel::GetPathList_t>(comp)), 3);
  EXPECT_EQ(PathCountComponents(comp), 1);
  for (int32_t i = 0; i < Count(sq); ++i) {
    EXPECT_EQ(Triple(sq, i).out.x, Triple(sq, i).anchor.x);
    EXPECT_EQ(Triple(sq, i).anchor.flags & kPointSelected, 0);
  }
  ObjectRelease(comp);
}

TEST_F(PathEditTest, InsertPointsAtAndRepeatedAnchors) {
  Obj c = ObjectRetain(Contour({{0, 0}, {100, 0}}, false));
  Obj a = ObjectRetain(NewPointInsertArray());
  int32_t records = 0;
  AddInsertPoint(a, &records, 0, F(0.25), FixPoint{F(25), 0});
  AddInsertPoint(a, &records, 0, F(0.75), FixPoint{F(75), 0});
  PointInsertSort(a, records);
  PathInsertPointsAt(a, records, c, true);
  ASSERT_EQ(Count(c), 4);
  EXPECT_NEAR(D(Triple(c, 1).anchor.x), 25, 0.01);
  EXPECT_NEAR(D(Triple(c, 2).anchor.x), 75, 0.01);
  EXPECT_EQ(Triple(c, 1).anchor.flags, kPointCurve | kPointSelected);
  ObjectRelease(a);
  Obj r = ObjectRetain(Contour({{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 0}}, false));
  EXPECT_TRUE(PathRemoveRepeatedAnchors(r));
  EXPECT_EQ(Count(r), 2);
  Obj one = ObjectRetain(Contour({{5, 5}, {5, 5}}, false));
  EXPECT_FALSE(PathRemoveRepeatedAnchors(one));
  ObjectRelease(one);
  ObjectRelease(r);
  ObjectRelease(c);
}

TEST(JoinTwoSegmentsTest, KeepsEndsAndTangentsOfASplitCurve) {
  const FixBezier whole{{0, 0}, {0, F(100)}, {F(100), F(100)}, {F(100), 0}};
  FixBezier a, b;
  BezierSplit(whole, F(0.4), &a, &b);
  FixPoint c1, c2;
  DefaultJoinTwoSegments(a, b, &c1, &c2);
  EXPECT_NEAR(D(c1.x), 0, 0.01);
  EXPECT_NEAR(D(c1.y), 100, 1.0);
  EXPECT_NEAR(D(c2.x), 100, 1.0);
  EXPECT_NEAR(D(c2.y), 100, 1.0);
}

}  // namespace
}  // namespace kip::testing
