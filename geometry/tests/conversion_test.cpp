// The bridge between the model's outlines and the engine: conversion both
// ways, the nesting service behind Correct path direction, and Remove
// Overlap on composites and selections.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "overlap_util.h"
#include "kip/geometry/engine/conversion.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/overlap.h"
#include "kip/geometry/fitting/simplify.h"
#include "kip/geometry/stroke/char_stroke.h"
#include "kip/model/master_check.h"
#include "kip/model/startup.h"
#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "path_test_support.h"

namespace kip::testing {
namespace {

using geomtest::Raised;

// Runs each test with the geometry engine installed into the model. Both the installed services
// and the engine's hooks outlive a test, so TearDown removes them all before the base class takes
// down its own state.
class ConversionTest : public PathOpsTest {
 protected:
  void SetUp() override {
    PathOpsTest::SetUp();
    InstallGeometryEngine();
  }
  void TearDown() override {
    SetPathNestContours(nullptr);
    SetPathRemoveOverlaps(nullptr);
    SetPathCleanUpContours(nullptr);
    SetJoinTwoSegmentsRoutine(nullptr);
    // A failed ASSERT can leave a test before it clears these two hooks, which would then fail or
    // interrupt the tests that follow.
    GeomSetInterruptCallback(nullptr);
    GeomSetAllocHook(nullptr);
    // Some tests never free the paths they make inside a lambda, so whatever is still live goes
    // here.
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
      // The conversion can leave no contour at all when the source collapses to a point, hence the
      // test for null.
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
  // An ASSERT inside the lambda leaves only the lambda, so the objects below are still freed after
  // a failure.
  const CaughtFailure f = CatchFailure([&] {
    GeomPath* g = NewGeomPath();
    CubicPathToGeomPath(g, c);
    ASSERT_EQ(g->contourCount, 1);
    EXPECT_TRUE(geomtest::ContourClosed(g->contours));
    // The last argument asks for the new points to be selected, which the count of selected points
    // below confirms.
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
    // The width of a point travels in the flags of its outgoing handle, in eighths of a unit.
    t.out.flags = static_cast<uint16_t>(widths[i]);
    Send<sel::PathSetTriple_t>(c, i, &t);
  }
  const CaughtFailure f = CatchFailure([&] {
    GeomPath* g = NewGeomPath();
    // The result is a width in 16.16, here the smallest of 5, 2 and 3.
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
  // One step of 16.16 to the right of 300, so the contour has two distinct points in the model but
  // none worth keeping in the engine.
  Send<sel::Lineto_t>(tiny, 19660800 + 1, 19660800);  // 300.00002
  Send<sel::Close_t>(tiny);
  CompPathAppend(path, tiny);
  Obj apart = Square(200, 0, 50);
  Send<sel::Reverse_t>(apart);
  CompPathAppend(path, apart);
  std::vector<Obj> contours;
  // Taken in list order, since the entries of nesting answer to the contours by index.
  for (int32_t i = 0; i < 4; ++i) contours.push_back(MListAt(ListOf(path), i));
  std::vector<ContourNesting> nesting;
  const CaughtFailure f = CatchFailure([&] { GeomNestContours(contours, &nesting); });
  ASSERT_FALSE(f.failed) << f.code;
  ASSERT_EQ(nesting.size(), 4u);
  // Outer contours (depth 1) are to run clockwise and holes (depth 2) counter-clockwise. The hole
  // was drawn clockwise and must turn, its outer contour may stay, and the square apart must turn.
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
  // The hole was added first and has moved from index 0 to index 3; it is known by its first
  // anchor at x = 20.
  EXPECT_EQ(Anchors(MListAt(ListOf(path), 3))[0].x, F(20));
}

TEST_F(ConversionTest, CompPathRemoveOverlapKeepsOpenContoursAndFailsCleanly) {
  Obj path = PathOf(Char(66));
  // The squares share the area from 50 to 100 both ways, so their union measures 10000 + 10000 -
  // 2500 = 17500.
  Obj a = Square(0, 0, 100), b = Square(50, 50, 100);
  Obj open = NewCubicPath();
  Send<sel::Moveto_t>(open, F(300), F(0));
  Send<sel::Lineto_t>(open, F(400), F(0));
  for (Obj c : {a, b, open}) CompPathAppend(path, c);
  // Every allocation failing: the engine raises -108 and the outline stays.
  GeomSetAllocHook([](uint64_t) { return false; });
  const CaughtFailure failed = CatchFailure([&] { CompPathRemoveOverlap(path, false); });
  // Has to go before the second run, which needs memory to succeed.
  GeomSetAllocHook(nullptr);
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.code, kFailNoMemory);
  ASSERT_EQ(MListSize(ListOf(path)), 3);
  // Compares the object itself, not its shape: a failed run must leave the very same contours in
  // the list.
  EXPECT_EQ(MListAt(ListOf(path), 2), open);
  EXPECT_EQ(GeomLivePathCount(), 0u);

  const CaughtFailure f = CatchFailure([&] { EXPECT_TRUE(CompPathRemoveOverlap(path, false)); });
  ASSERT_FALSE(f.failed) << f.code;
  ASSERT_EQ(MListSize(ListOf(path)), 2);
  // The open contour survives as the same object and now comes first, with the merged outline
  // after it.
  EXPECT_EQ(MListAt(ListOf(path), 0), open);
  // The direction of the result isn't at issue here, hence the absolute value.
  EXPECT_NEAR(std::fabs(Area(path)), 17500, 1);
  EXPECT_EQ(GeomLivePathCount(), 0u);
}

TEST_F(ConversionTest, RemoveOverlapSelected) {
  Obj path = PathOf(Char(67));
  Obj open = NewCubicPath();
  Send<sel::Moveto_t>(open, F(300), F(0));
  Send<sel::Lineto_t>(open, F(400), F(0));
  CompPathAppend(path, open);
  // Nothing is selected yet, so there is no result, and null says so.
  EXPECT_EQ(PathRemoveOverlapSelected(path, false, false), nullptr);

  Obj a = Square(0, 0, 100), b = Square(50, 50, 100), other = Square(500, 0, 10);
  // One selected point is enough to bring a whole contour into the operation; the square named
  // other has none and stays out.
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
    // Whatever isn't one of the three untouched members was made by the operation. The union of
    // the two squares has eight corners, so a contour with four anchors would be a square copied
    // without merging.
    if (m != comp && m != other && m != open) {
      ++merged;
      if (Anchors(m).size() == 4) ++copies;
    }
  }
  EXPECT_EQ(merged, 1);
  EXPECT_EQ(copies, 0);
  EXPECT_TRUE(sawComp && sawOther && sawOpen);
  // The result shares the untouched members with the outline, which must still hold all five of
  // its own.
  EXPECT_EQ(MListSize(ListOf(path)), 5);  // the outline itself is unchanged
  ObjectFree(out);
}


// A circle of 16 curves of radius 100 about (200, 200) as an editor contour.
Obj CircleContour() {
  Obj c = NewCubicPath();
  const int n = 16;
  // Each curve spans 22.5 degrees, so the arm is 4/3 * tan(5.625 degrees) * 100, about 13.13.
  const double step = 2 * std::acos(-1.0) / n, k = 4.0 / 3 * std::tan(step / 4) * 100;
  Send<sel::Moveto_t>(c, F(300), F(200));
  for (int i = 0; i < n; ++i) {
    const double a0 = i * step, a1 = (i + 1) * step;
    const double x0 = 200 + 100 * std::cos(a0), y0 = 200 + 100 * std::sin(a0);
    const double x1 = 200 + 100 * std::cos(a1), y1 = 200 + 100 * std::sin(a1);
    // The handles lie along the tangent (-sin, cos) at each end. The last curve ends on the
    // literal start point, so that rounding in cos and sin can't leave a gap for Close to bridge.
    Send<sel::Curveto_t>(c, F(x0 - k * std::sin(a0)), F(y0 + k * std::cos(a0)), F(x1 + k * std::sin(a1)),
                         F(y1 - k * std::cos(a1)), F(i == n - 1 ? 300 : x1), F(i == n - 1 ? 200 : y1));
  }
  Send<sel::Close_t>(c);
  return Finished(c);
}

TEST_F(ConversionTest, CleanUpServiceSimplifiesAndInsertsExtrema) {
  EXPECT_EQ(GetPathCleanUpContours(), &GeomCleanUpService);
  Obj circle = CircleContour();
  Obj rect = Finished(Square(0, 0, 50));
  const std::vector<Obj> contours{circle, rect};
  struct Row {
    bool extrema, simplify;
    int level;
    double tol;
    // The circle starts with 16 anchors, four of them already at its extrema, so inserting extrema
    // without simplifying must not add any.
    int most;  // anchors of the circle at most
  } rows[] = {{true, true, 2, 0.25, 8}, {false, true, 1, 0.125, 16}, {true, true, 5, 0, 8},
              {true, false, 2, 0, 16}};
  for (const Row& r : rows) {
    PathCleanUpRequest req;
    req.extrema = r.extrema;
    req.simplify = r.simplify;
    req.level = r.level;
    req.tolerance = r.tol;
    Obj list = GeomCleanUpService(contours, req);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(MListSize(list), 2);
    int circles = 0;
    for (int32_t i = 0; i < 2; ++i) {
      Obj c = MListAt(list, i);
      const int32_t n = Send<sel::PathCountTriples_t>(c);
      EXPECT_TRUE(Send<sel::IsClosed_t>(c));
      // Tells the two results apart whatever their order: the square ends at x = 50, while the
      // circle begins at x = 100.
      if (FixedToDouble(Anchors(c)[0].x) < 60) {
        EXPECT_EQ(n, 4) << "the square keeps its corners";
        continue;
      }
      ++circles;
      EXPECT_LE(n, r.most);
      for (const FixPoint& p : Anchors(c)) {
        const double d = std::hypot(FixedToDouble(p.x) - 200, FixedToDouble(p.y) - 200);
        // The anchors that remain, or were placed anew, must still lie on the circle of radius 100
        // about (200, 200).
        EXPECT_NEAR(d, 100, 0.05);
      }
    }
    EXPECT_EQ(circles, 1);
    ObjectFree(list);
  }
  EXPECT_EQ(GeomLivePathCount(), 0u);
  // A break while it works: raised, nothing left live.
  GeomSetInterruptCallback([]() -> uint8_t { return 1; });
  // The callback asks for a break at once. The checks below show that the engine's paths and the
  // table used for fitting are released on this way out too.
  EXPECT_EQ(Raised([&] { GeomCleanUpService(contours, PathCleanUpRequest{}); }), 8201);
  GeomSetInterruptCallback(nullptr);
  EXPECT_EQ(GeomLivePathCount(), 0u);
  EXPECT_FALSE(GeomFitTableLive());
  ObjectFree(circle);
  ObjectFree(rect);
}

TEST_F(ConversionTest, JoinOfTwoCurvesKeepsTheirShape) {
  // The setter returns the routine it replaces, so this line both proves that the engine installed
  // its own and takes it out again. The test then calls that routine directly.
  EXPECT_EQ(SetJoinTwoSegmentsRoutine(nullptr), &GeomJoinTwoSegments);
  // Two halves of one cubic, split at 0.4 (16.16 coordinates).
  const GeomCubic src{{0, 0}, {0, 120}, {80, 200}, {200, 200}};
  GeomCubic a, b;
  GeomCubicSplitExact(0.4, src, a, b);
  auto fp = [](GeomPoint p) { return FixPoint{F(p.x), F(p.y)}; };
  const FixBezier fa{fp(a.p0), fp(a.p1), fp(a.p2), fp(a.p3)}, fb{fp(b.p0), fp(b.p1), fp(b.p2), fp(b.p3)};
  FixPoint c1, c2;
  GeomJoinTwoSegments(fa, fb, &c1, &c2);
  // The join supplies only the two inner points; the outer ends stay those of the pair.
  const GeomCubic joined{src.p0, {FixedToDouble(c1.x), FixedToDouble(c1.y)},
                         {FixedToDouble(c2.x), FixedToDouble(c2.y)}, src.p3};
  // Within 1 % of the size of the pair everywhere.
  for (int i = 0; i <= 20; ++i) {
    const GeomPoint p = GeomCubicPointAt(src, i / 20.0);
    double best = 1e9;
    // Looks for the nearest of 401 points on the joined curve, not the one at the same parameter,
    // since a good fit may run along the shape at a different speed.
    for (int j = 0; j <= 400; ++j) {
      const GeomPoint q = GeomCubicPointAt(joined, j / 400.0);
      best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
    }
    // The box of the pair is 200 by 200 with a diagonal of 282.8, and 1 % of that is about 2.8.
    EXPECT_LT(best, 2.8) << i;
  }
  EXPECT_EQ(GeomLivePathCount(), 0u);
}

// Change weight on a 100-unit square, growing by 10 on each side: the box
// grows by 20 both ways, or keeps its width (0x08) or height (0x10)
// exactly while the other grows.
TEST_F(ConversionTest, ChangeWeightKeepsTheBoxWidthOrHeight) {
  struct Case {
    uint32_t options;
    double width, height;
  };
  const Case cases[] = {
      {kWeightAllContours, 120, 120},
      {kWeightAllContours | kWeightKeepWidth, 100, 120},
      {kWeightAllContours | kWeightKeepHeight, 120, 100},
      {kWeightAllContours | kWeightKeepWidth | kWeightKeepHeight, 100, 100},
  };
  int32_t code = 80;
  for (const Case& c : cases) {
    // Each case takes a fresh glyph, since the operation alters the outline it is given.
    Obj ch = Char(code++);
    CompPathAppend(PathOf(ch), Square(0, 0, 100));
    const CaughtFailure f = CatchFailure([&] { EXPECT_TRUE(CharChangeWeight(ch, F(-10), c.options, 0)); });
    ASSERT_FALSE(f.failed) << f.code;
    // The result may have more than one contour, so the box is the union over the whole list.
    FixRect box = kFixRectEmpty;
    Obj list = ListOf(PathOf(ch));
    for (int32_t i = 0; i < MListSize(list); ++i) {
      FixRect r = kFixRectEmpty;
      PathBBoxCalc(MListAt(list, i), &r);
      FixRectUnion(box, r, &box);
    }
    // Allows two steps of 16.16 for rounding.
    EXPECT_NEAR(FixedToDouble(box.right - box.left), c.width, 2.0 / 65536) << c.options;
    EXPECT_NEAR(FixedToDouble(box.top - box.bottom), c.height, 2.0 / 65536) << c.options;
    // Width alone wouldn't notice a glyph that had slid sideways, so the left edge must also stay
    // at 0.
    if (c.options & kWeightKeepWidth) EXPECT_EQ(box.left, 0) << "kept in place";
  }
}

// A glyph of a multiple-master font is refused by every outline operation
// of the stroking engine, and nothing of it changes; without the set the
// same call works.
TEST_F(ConversionTest, StrokeOperationsRefuseAGlyphOfSeveralMasters) {
  Obj ch = Char(71);
  CompPathAppend(PathOf(ch), Square(0, 0, 100));
  Obj outline = PathOf(ch);
  const int32_t triples = Send<sel::PathCountTriples_t>(MListAt(ListOf(outline), 0));
  // The document names its set weakly, as the multiple-master code does.
  Obj set = Send<sel::NewMList_t>(kClass_MList);
  // The dictionary doesn't keep the set alive, so this reference has to last until the entry is
  // removed near the end of the test.
  HeldRef holdSet(set);
  TagDictPutObj(doc_, tag::MultiMaster, 0, set);
  ASSERT_TRUE(CharHasSeveralMasters(ch));
  const ChangeWeightParams params{};
  SetCharChangeWeightRoutine(&GeomCharChangeWeight);
  const std::vector<std::function<void()>> calls = {
      [&] { CharChangeWeight(ch, F(-10), kWeightAllContours, 0); },
      [&] { CharExpandStroke(ch, F(20), 1, 1, true); },
      [&] { CharPenStroke(ch, F(30), F(40), true); },
      [&] {
        ChangeWeightParams p = params;
        p.amount = F(10);
        p.correctDirections = true;
        ChangeWeightApply(ch, p, true);
      },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    // The refusal must come before any change: same outline object, same single contour, same
    // number of points. Since the calls share one glyph, a change made by one would also spoil the
    // checks after the next.
    EXPECT_EQ(Raised(calls[i]), kFailSeveralMasters) << i;
    EXPECT_EQ(PathOf(ch), outline) << i;
    EXPECT_EQ(MListSize(ListOf(outline)), 1) << i;
    EXPECT_EQ(Send<sel::PathCountTriples_t>(MListAt(ListOf(outline), 0)), triples) << i;
  }
  TagDictRemove(doc_, tag::MultiMaster);
  EXPECT_FALSE(CharHasSeveralMasters(ch));
  // Raised gives 0 when nothing fails, so the set alone was the reason for the refusals.
  EXPECT_EQ(Raised([&] { EXPECT_TRUE(CharChangeWeight(ch, F(-10), kWeightAllContours, 0)); }), 0);
  SetCharChangeWeightRoutine(nullptr);
}

}  // namespace
}  // namespace kip::testing
