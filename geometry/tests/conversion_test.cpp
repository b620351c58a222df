// The bridge between the model's outlines and the engine: conversion both
// ways, the nesting service behind Correct path direction, and Remove
// Overlap on composites and selections.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "overlap_util.h"
#include "kip/geometry/engine/conversion.h"
#include "kip/geometry/engine/overlap.h"
#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "path_test_support.h"

namespace kip::testing {
namespace {

using geomtest::Raised;

class ConversionTest : public PathOpsTest {
 protected:
  void SetUp() override {
    PathOpsTest::SetUp();
    InstallGeometryEngine();
  }
  void TearDown() override {
    SetPathNestContours(nullptr);
    SetPathRemoveOverlaps(nullptr);
    GeomSetAllocHook(nullptr);
    FreeAllGeomPaths();
    PathOpsTest::TearDown();
  }
  static Obj ListOf(Obj comp) { return Send<sel::GetPathList_t>(comp); }
  static std::vector<FixPoint> Anchors(Obj contour) {
    std::vector<FixPoint> out;
    for (int32_t i = 0; i < Send<sel::PathCountTriples_t>(contour); ++i) {
      const PathTriple t = Triple(contour, i);
      out.push_back({t.anchor.x, t.anchor.y});
    }
    return out;
  }
  // The area of the composite's closed contours, flattened (positive
  // counter-clockwise).
  static double Area(Obj comp) {
    double a = 0;
    Obj list = ListOf(comp);
    for (int32_t i = 0; i < MListSize(list); ++i) {
      Obj c = MListAt(list, i);
      if (!c || ObjectIsKindOf(c, kClass_GenericCompPath) || !Send<sel::IsClosed_t>(c)) continue;
      GeomPath* g = NewGeomPath();
      CubicPathToGeomPath(g, c);
      if (g->contours) a += geomtest::ContourSignedArea(g->contours);
      FreeGeomPath(g);
    }
    return a;
  }
};

TEST_F(ConversionTest, RoundTripKeepsPointsAndClosure) {
  Obj c = NewCubicPath();
  Send<sel::Moveto_t>(c, F(0), F(0));
  Send<sel::Curveto_t>(c, F(0), F(50.5), F(40), F(100), F(100), F(100));
  Send<sel::Lineto_t>(c, F(100), F(0));
  Send<sel::Close_t>(c);
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  const CaughtFailure f = CatchFailure([&] {
    GeomPath* g = NewGeomPath();
    CubicPathToGeomPath(g, c);
    ASSERT_EQ(g->contourCount, 1);
    EXPECT_TRUE(geomtest::ContourClosed(g->contours));
    GeomPathToCubicPaths(g, list, true);
    ASSERT_EQ(MListSize(list), 1);
    Obj back = MListAt(list, 0);
    EXPECT_TRUE(Send<sel::IsClosed_t>(back));
    EXPECT_EQ(Anchors(back), Anchors(c));
    EXPECT_EQ(Selected(back).size(), Anchors(c).size());
    // Out of 16.16: nothing appended.
    GeomPathTranslate(g, 40000, 0);
    EXPECT_EQ(Raised([&] { GeomPathToCubicPaths(g, list, false); }), kGeomErrResultRange);
    EXPECT_EQ(MListSize(list), 1);
  });
  EXPECT_FALSE(f.failed) << f.code;
  ObjectFree(list);
  ObjectFree(c);
}

TEST_F(ConversionTest, TriplesCarryWidthsInEighths) {
  Obj c = NewCubicPath();
  Send<sel::Moveto_t>(c, F(0), F(0));
  Send<sel::Lineto_t>(c, F(100), F(0));
  Send<sel::Lineto_t>(c, F(100), F(100));
  Finished(c);
  const int16_t widths[] = {40, 16, 24};  // 5, 2 and 3 units
  for (int32_t i = 0; i < 3; ++i) {
    PathTriple t = Triple(c, i);
    t.out.flags = static_cast<uint16_t>(widths[i]);
    Send<sel::PathSetTriple_t>(c, i, &t);
  }
  const CaughtFailure f = CatchFailure([&] {
    GeomPath* g = NewGeomPath();
    EXPECT_EQ(PathTriplesToGeomPath(g, c), F(2));
    ASSERT_EQ(g->contourCount, 1);
    const GeomContour* k = g->contours;
    EXPECT_EQ(k->segmentCount, 3);
    EXPECT_FALSE(geomtest::ContourClosed(k));
    EXPECT_DOUBLE_EQ(k->first->next->width, 2);
    EXPECT_DOUBLE_EQ(k->last->width, 3);
  });
  EXPECT_FALSE(f.failed) << f.code;
  ObjectFree(c);
}

TEST_F(ConversionTest, CorrectDirectionUsesTheEngineTree) {
  Obj path = PathOf(Char(65));
  // A hole drawn clockwise, then its outer contour clockwise, then a contour
  // that collapses to a point in the engine, then a square apart drawn
  // counter-clockwise.
  CompPathAppend(path, Square(20, 20, 60));
  CompPathAppend(path, Square(0, 0, 100));
  Obj tiny = NewCubicPath();
  Send<sel::Moveto_t>(tiny, F(300), F(300));
  Send<sel::Lineto_t>(tiny, 19660800 + 1, 19660800);  // 300.00002
  Send<sel::Close_t>(tiny);
  CompPathAppend(path, tiny);
  Obj apart = Square(200, 0, 50);
  Send<sel::Reverse_t>(apart);
  CompPathAppend(path, apart);
  std::vector<Obj> contours;
  for (int32_t i = 0; i < 4; ++i) contours.push_back(MListAt(ListOf(path), i));
  std::vector<ContourNesting> nesting;
  const CaughtFailure f = CatchFailure([&] { GeomNestContours(contours, &nesting); });
  ASSERT_FALSE(f.failed) << f.code;
  ASSERT_EQ(nesting.size(), 4u);
  EXPECT_EQ(nesting[0].depth, 2);
  EXPECT_TRUE(nesting[0].reversed);
  EXPECT_EQ(nesting[1].depth, 1);
  EXPECT_FALSE(nesting[1].reversed);
  EXPECT_EQ(nesting[2].depth, 1);  // vanished: depth 1, unreversed
  EXPECT_FALSE(nesting[2].reversed);
  EXPECT_EQ(nesting[3].depth, 1);
  EXPECT_TRUE(nesting[3].reversed);
  EXPECT_EQ(GeomLivePathCount(), 0u);
  // The model's command turns the contours and puts the hole last.
  EXPECT_TRUE(PathCorrectDirection(path));
  EXPECT_EQ(Anchors(MListAt(ListOf(path), 3))[0].x, F(20));
}

TEST_F(ConversionTest, CompPathRemoveOverlapKeepsOpenContoursAndFailsCleanly) {
  Obj path = PathOf(Char(66));
  Obj a = Square(0, 0, 100), b = Square(50, 50, 100);
  Obj open = NewCubicPath();
  Send<sel::Moveto_t>(open, F(300), F(0));
  Send<sel::Lineto_t>(open, F(400), F(0));
  for (Obj c : {a, b, open}) CompPathAppend(path, c);
  // Every allocation failing: the engine raises -108 and the outline stays.
  GeomSetAllocHook([](uint64_t) { return false; });
  const CaughtFailure failed = CatchFailure([&] { CompPathRemoveOverlap(path, false); });
  GeomSetAllocHook(nullptr);
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.code, kFailNoMemory);
  ASSERT_EQ(MListSize(ListOf(path)), 3);
  EXPECT_EQ(MListAt(ListOf(path), 2), open);
  EXPECT_EQ(GeomLivePathCount(), 0u);

  const CaughtFailure f = CatchFailure([&] { EXPECT_TRUE(CompPathRemoveOverlap(path, false)); });
  ASSERT_FALSE(f.failed) << f.code;
  ASSERT_EQ(MListSize(ListOf(path)), 2);
  EXPECT_EQ(MListAt(ListOf(path), 0), open);
  EXPECT_NEAR(std::fabs(Area(path)), 17500, 1);
  EXPECT_EQ(GeomLivePathCount(), 0u);
}

TEST_F(ConversionTest, RemoveOverlapSelected) {
  Obj path = PathOf(Char(67));
  Obj open = NewCubicPath();
  Send<sel::Moveto_t>(open, F(300), F(0));
  Send<sel::Lineto_t>(open, F(400), F(0));
  CompPathAppend(path, open);
  EXPECT_EQ(PathRemoveOverlapSelected(path, false, false), nullptr);

  Obj a = Square(0, 0, 100), b = Square(50, 50, 100), other = Square(500, 0, 10);
  SetSelected(a, 0, true);
  SetSelected(b, 1, true);
  for (Obj c : {a, b, other}) CompPathAppend(path, c);
  CompPathAppend(path, NewCharCompPath(font_, MatrixFixedIdentity(), 2));
  Obj comp = MListAt(ListOf(path), 4);
  Obj out = nullptr;
  const CaughtFailure f = CatchFailure([&] { out = PathRemoveOverlapSelected(path, false, false); });
  ASSERT_FALSE(f.failed) << f.code;
  ASSERT_NE(out, nullptr);
  Obj list = ListOf(out);
  int merged = 0, copies = 0;
  bool sawComp = false, sawOther = false, sawOpen = false;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj m = MListAt(list, i);
    sawComp = sawComp || m == comp;
    sawOther = sawOther || m == other;
    sawOpen = sawOpen || m == open;
    if (m != comp && m != other && m != open) {
      ++merged;
      if (Anchors(m).size() == 4) ++copies;
    }
  }
  EXPECT_EQ(merged, 1);
  EXPECT_EQ(copies, 0);
  EXPECT_TRUE(sawComp && sawOther && sawOpen);
  EXPECT_EQ(MListSize(ListOf(path)), 5);  // the outline itself is unchanged
  ObjectFree(out);
}

}  // namespace
}  // namespace kip::testing
