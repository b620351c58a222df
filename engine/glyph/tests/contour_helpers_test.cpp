/*
 * Checks the contour helpers and point operations on small hand-built contours whose expected
 * results can be worked out on paper. The cases move from finding nodes and sub-contours, through
 * orientation, closing and curve walking, to points on segments and the flattening of a contour
 * into segment records. Where a node holds several masters, the options choose one master or a
 * blend. Each test builds its own contours, so the state they can share is the process-wide
 * preferences, which the closing case starts before it joins two ends.
 */
#include "kip/engine/contour_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/glyph_options.h"
#include "node_builder.h"

namespace eng {
namespace {

constexpr auto Add = testsupport::AddNode1;

// Nodes 0 to 2 form the first sub-contour and nodes 3 to 7 the second, with an off-curve run at 4
// to 6. Sub-contours and nodes both count from 0.
TEST(ContourHelpers, SubpathNumberingAndRuns) {
  CONTOUR c(1);
  Add(&c, kNodeMove, {SPOINT(0, 0)});
  Add(&c, kNodeLine, {SPOINT(1, 0)});
  Add(&c, kNodeLine, {SPOINT(1, 1)});
  Add(&c, kNodeMove, {SPOINT(5, 5)});
  Add(&c, kNodeOffCurve, {SPOINT(6, 5)});
  Add(&c, kNodeOffCurve, {SPOINT(7, 6)});
  Add(&c, kNodeOffCurve, {SPOINT(7, 7)});
  Add(&c, kNodeLine, {SPOINT(5, 7)});
  EXPECT_EQ(SubpathIndexOfNode(c, 2), 0);
  EXPECT_EQ(SubpathIndexOfNode(c, 4), 1);
  // Index 8 is one past the last node, so it belongs to no sub-contour.
  EXPECT_EQ(SubpathIndexOfNode(c, 8), -1);
  EXPECT_EQ(SubpathStartNode(c, 1), 3);
  EXPECT_EQ(SubpathStartNode(c, 2), -1);
  EXPECT_EQ(LastOffCurveOfRun(c, 4), 6);
  // Node 2 is a line and starts no run, so the helper hands back the index it was given.
  EXPECT_EQ(LastOffCurveOfRun(c, 2), 2);
  EXPECT_EQ(PrevNonOffCurve(c, 6), 3);
  // An index past the end does not fail: the answer is the last node, 7, which is a line and so
  // already on the curve.
  EXPECT_EQ(PrevNonOffCurve(c, 99), 7);
}

TEST(ContourHelpers, OrientationClosingAndShape) {
  CONTOUR ccw(1), cw(1);
  for (SPOINT p : {SPOINT(0, 0), SPOINT(100, 0), SPOINT(100, 100), SPOINT(0, 100)})
    Add(&ccw, ccw.Count() == 0 ? kNodeMove : kNodeLine, {p});
  for (SPOINT p : {SPOINT(0, 0), SPOINT(0, 100), SPOINT(100, 100), SPOINT(100, 0)})
    Add(&cw, cw.Count() == 0 ? kNodeMove : kNodeLine, {p});
  // With y pointing up, (0, 0), (100, 0), (100, 100) turns left, which is counterclockwise. The
  // second contour visits the same corners in the opposite order.
  EXPECT_EQ(IsSubpathClockwise(ccw, 2, 0), 0);
  EXPECT_EQ(IsSubpathClockwise(cw, 2, 0), 1);
  EXPECT_EQ(IsOuterReversed(cw, 0), 1);
  EXPECT_EQ(IsOuterReversed(CONTOUR(1), 0), 0);
  // Closing: a closed sub-contour stays; an open one with cubic ends joins
  // ends within the close distance.
  EXPECT_EQ(CloseSubpath(&ccw, 1), 0);
  // The close distance lives in the preferences, so they must be started before the joining case.
  // Its default of 3 covers the gap between the end (2, 2) and the start (0, 0).
  StartEnginePreferences();
  CONTOUR open(1);
  Add(&open, static_cast<uint16_t>(kNodeMove | kNodeFlag), {SPOINT(0, 0)});
  Add(&open, kNodeCurve, {SPOINT(100, 0), SPOINT(30, 50), SPOINT(70, 50)});
  Add(&open, kNodeCurve, {SPOINT(2, 2), SPOINT(70, -50), SPOINT(30, -50)});
  EXPECT_EQ(CloseSubpath(&open, 2), 1);
  // Joining clears the flag that marks the move node as open and moves the last on-curve point
  // exactly onto the start.
  EXPECT_EQ(open.GetNode(0)->header & kNodeFlag, 0);
  EXPECT_EQ(open.GetNode(2)->pts[0], SPOINT(0, 0));
  // Same shape up to a shift.
  CONTOUR moved(1);
  // The shift is (10, 5), but the third corner is at y 106 where an exact copy would have 105. The
  // comparison must therefore accept a difference of one unit.
  for (SPOINT p : {SPOINT(10, 5), SPOINT(110, 5), SPOINT(110, 106), SPOINT(10, 105)})
    Add(&moved, moved.Count() == 0 ? kNodeMove : kNodeLine, {p});
  EXPECT_EQ(SameShapeAs(ccw, &moved), 1);
  EXPECT_EQ(SameShapeAs(ccw, &cw), 0);
  EXPECT_EQ(SameShapeAs(ccw, nullptr), 0);
}

// Counts the pieces through the untyped value pointer. Returning 0 lets the walk go on to the next
// piece.
int CountPiece(double, double, void* value) {
  ++*static_cast<int*>(value);
  return 0;
}

TEST(ContourHelpers, EveryCurveWalkMaySubdivide) {
  const DPOINT curve[4] = {DPOINT(0, 0), DPOINT(0, 1000), DPOINT(1000, 1000), DPOINT(1000, 0)};
  int first = 0, later = 0;
  WalkCurve(curve, CountPiece, 0.5, &first);
  for (int i = 0; i < 100; ++i) WalkCurve(curve, CountPiece, 0.5, &later);
  EXPECT_GT(first, 8);
  EXPECT_EQ(later, 100 * first);  // no split budget spent by earlier walks
}

TEST(PointOperations, TableOfCases) {
  EXPECT_EQ(MovePoint(IPOINT(1, 2), IPOINT(10, -5)), IPOINT(11, -3));
  EXPECT_EQ(ScalePoint(IPOINT(10, 10), 2, 2, IPOINT(0, 0)), IPOINT(20, 20));
  EXPECT_EQ(ScalePoint(IPOINT(10, 10), 2, 2, IPOINT(20, 20)), IPOINT(10, 10));
  // The two numbers act as sine and cosine: x becomes 10 * 0 - 0 * 1 = 0 and y becomes 10 * 1 + 0
  // * 0 = 10, a quarter turn counterclockwise.
  EXPECT_EQ(RotatePoint(IPOINT(10, 0), 1, 0, IPOINT(0, 0)), IPOINT(0, 10));
  EXPECT_EQ(SlantPoint(IPOINT(0, 100), 0.25, 0, IPOINT(0, 0)), IPOINT(25, 100));
  // The pair (0, 1) is the direction of the mirror axis, here the vertical through the origin, so
  // x alone changes sign.
  EXPECT_EQ(MirrorPoint(IPOINT(10, 5), 0, 1, IPOINT(0, 0)), IPOINT(-10, 5));
  const IPOINT r1(0, 0), r2(100, 0), r1a(0, 0), r2a(200, 0);
  // Between the references the point is scaled in proportion: 50 of 100 becomes 100 of 200.
  EXPECT_EQ(InterpolatePoint(r1, r2, r1a, r2a, IPOINT(50, 7)).x, 100);
  // Outside them it takes the shift of the nearer reference and is not extrapolated: 150 moves by
  // 100 to 250, where scaling would give 300. Likewise -10 stays, as the first reference does not
  // move.
  EXPECT_EQ(InterpolatePoint(r1, r2, r1a, r2a, IPOINT(150, 7)).x, 250);
  EXPECT_EQ(InterpolatePoint(r1, r2, r1a, r2a, IPOINT(-10, 7)).x, -10);
}

// Each row names a node, which of its points ends the segment, and the parameter t. The cubic's
// middle is x = (100 + 3 * 200 + 3 * 200 + 100) / 8 = 175. Node 3 spans (100, 200), (50, 300), (0,
// 300), whose middle is x = (100 + 100 + 0) / 4 = 50 and y = (200 + 600 + 300) / 4 = 275. At t = 1
// a point of the node itself is returned, with a zero normal.
TEST(ContourHelpers, PointOnSegmentTable) {
  CONTOUR c(1);
  Add(&c, kNodeMove, {SPOINT(0, 0)});
  Add(&c, kNodeLine, {SPOINT(100, 0)});
  Add(&c, kNodeCurve, {SPOINT(100, 200), SPOINT(200, 0), SPOINT(200, 200)});
  Add(&c, kNodeOffCurve, {SPOINT(50, 300)});
  Add(&c, kNodeOffCurve, {SPOINT(-50, 300)});  // its quadratic ends on the move node
  Add(&c, kNodeMove, {SPOINT(500, 0)});
  Add(&c, kNodeLine, {SPOINT(600, 0)});
  GLYPHOPTIONS o;
  o.Init(0, nullptr, 0, nullptr, 0, 0);
  const struct {
    int node, which;
    double t;
    int found;
    IPOINT at;
    DPOINT normal;  // compared by magnitude per axis
  } cases[] = {
      {0, 0, 0.5, 1, IPOINT(0, 0), DPOINT(0, 0)},
      {1, 0, 0.5, 1, IPOINT(50, 0), DPOINT(0, 1)},
      {1, 0, 1.0, 1, IPOINT(100, 0), DPOINT(0, 0)},
      {2, 0, 0.5, 1, IPOINT(175, 100), DPOINT(1, 0)},    // the cubic's middle
      {2, 1, 1.0, 1, IPOINT(200, 0), DPOINT(0, 0)},      // t = 1: point `which`
      {2, 3, 0.5, 1, IPOINT(100, 100), DPOINT(1, 0)},    // the chord
      {3, 0, 0.5, 1, IPOINT(50, 275), DPOINT(M_SQRT1_2, M_SQRT1_2)},     // on-curve start, implied end (0, 300)
      {4, 0, 0.5, 1, IPOINT(-25, 225), DPOINT(1, 0)},  // implied start, ends on the move node
      {5, 0, 0.5, 1, IPOINT(550, 0), DPOINT(0, 1)},      // a move node: the closing segment
      {7, 0, 0.5, 0, IPOINT(0, 0), DPOINT(0, 0)},
      {-1, 0, 0.5, 0, IPOINT(0, 0), DPOINT(0, 0)},
  };
  for (const auto& k : cases) {
    IPOINT at;
    // No row expects 9, so a call that finds the point but leaves the normal unwritten fails the
    // comparison.
    DPOINT normal(9, 9);
    ASSERT_EQ(PointOnSegment(c, &o, k.node, k.which, k.t, &at, &normal), k.found) << k.node;
    if (!k.found) continue;
    EXPECT_EQ(at, k.at) << k.node << " " << k.which << " " << k.t;
    EXPECT_NEAR(std::fabs(normal.x), k.normal.x, 1e-9) << k.node;
    EXPECT_NEAR(std::fabs(normal.y), k.normal.y, 1e-9) << k.node;
  }
  // Without options master 0 is taken; the normal is optional.
  IPOINT at;
  EXPECT_EQ(PointOnSegment(c, nullptr, 1, 0, 0.25, &at, nullptr), 1);
  EXPECT_EQ(at, IPOINT(25, 0));
}

TEST(ContourHelpers, PointOnSegmentOfMasterAndBlend) {
  CONTOUR c(2);
  // A node carries one point per master, so each array holds the same node in master 0 and then in
  // master 1.
  SPOINT move[2] = {SPOINT(0, 0), SPOINT(0, 100)};
  SPOINT line[2] = {SPOINT(100, 0), SPOINT(300, 100)};
  NODE m(2, kNodeMove, move), l(2, kNodeLine, line);
  ASSERT_NE(c.AppendNode(&m), nullptr);
  ASSERT_NE(c.AppendNode(&l), nullptr);
  BLENDVECTOR half(2);
  half.weightsX[0] = half.weightsX[1] = half.weightsY[0] = half.weightsY[1] = 0.5;
  // Master -1 selects the blend. Half weights turn the segment into (0, 50) to (200, 50), whose
  // middle is (100, 50).
  const struct {
    int master;
    IPOINT at;
  } cases[] = {{0, IPOINT(50, 0)}, {1, IPOINT(150, 100)}, {-1, IPOINT(100, 50)}};
  for (const auto& k : cases) {
    GLYPHOPTIONS o;
    o.Init(k.master, &half, 0, nullptr, 0, 0);
    IPOINT at;
    ASSERT_EQ(PointOnSegment(c, &o, 1, 0, 0.5, &at, nullptr), 1);
    EXPECT_EQ(at, k.at) << k.master;
  }
}

TEST(ContourHelpers, ToNodeRecordsOnePerSegment) {
  CONTOUR c(1);
  Add(&c, kNodeMove, {SPOINT(0, 0)});
  Add(&c, kNodeLine | kNodeSelected, {SPOINT(100, 0)});
  Add(&c, kNodeCurve, {SPOINT(100, 200), SPOINT(200, 0), SPOINT(200, 200)});
  Add(&c, kNodeOffCurve, {SPOINT(50, 300)});
  Add(&c, kNodeOffCurve, {SPOINT(-50, 300)});  // ends on the move node: no closing record
  Add(&c, kNodeMove | kNodeFlag, {SPOINT(500, 0)});  // open: no closing record
  Add(&c, kNodeLine, {SPOINT(600, 0)});
  Add(&c, kNodeMove, {SPOINT(0, 500)});
  Add(&c, kNodeOffCurve, {SPOINT(50, 550)});
  Add(&c, kNodeLine, {SPOINT(100, 500)});  // ends the quadratic
  DYNARRAY<NODERECORD> list;
  ToNodeRecords(c, &list, 7);
  // Ten nodes give seven records: a move node adds none, and the line that ends the quadratic adds
  // none of its own. A line repeats its start and end as controls, a quadratic repeats its one
  // control point, and selected and open hold the flag bit itself, not 1.
  const struct {
    int16_t kind;
    SPOINT start, control1, control2, end;
    int32_t selected, open;
  } expected[] = {
      {1, SPOINT(0, 0), SPOINT(0, 0), SPOINT(100, 0), SPOINT(100, 0), 0x400, 0},
      {35, SPOINT(100, 0), SPOINT(200, 0), SPOINT(200, 200), SPOINT(100, 200), 0, 0},
      {65, SPOINT(100, 200), SPOINT(50, 300), SPOINT(50, 300), SPOINT(0, 300), 0, 0},  // implied midpoint
      {65, SPOINT(0, 300), SPOINT(-50, 300), SPOINT(-50, 300), SPOINT(0, 0), 0, 0},
      {1, SPOINT(500, 0), SPOINT(500, 0), SPOINT(600, 0), SPOINT(600, 0), 0, 0x8000},
      {65, SPOINT(0, 500), SPOINT(50, 550), SPOINT(50, 550), SPOINT(100, 500), 0, 0},
      {1, SPOINT(100, 500), SPOINT(100, 500), SPOINT(0, 500), SPOINT(0, 500), 0, 0},  // closing
  };
  ASSERT_EQ(list.Count(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < list.Count(); ++i) {
    const NODERECORD& r = *list.At(i);
    const auto& e = expected[i];
    EXPECT_EQ(r.kind, e.kind) << i;
    EXPECT_EQ(r.start[0], e.start) << i;
    EXPECT_EQ(r.control1[0], e.control1) << i;
    EXPECT_EQ(r.control2[0], e.control2) << i;
    EXPECT_EQ(r.end[0], e.end) << i;
    EXPECT_EQ(r.selected, e.selected) << i;
    EXPECT_EQ(r.open, e.open) << i;
    EXPECT_EQ(r.key, 7) << i;
  }
}

TEST(ContourHelpers, ToNodeRecordsClosesWhenAnyMasterIsOpen) {
  // Master 0 returns to the start, master 1 does not: one closing record.
  CONTOUR c(2);
  SPOINT move[2] = {SPOINT(0, 0), SPOINT(0, 0)};
  SPOINT a[2] = {SPOINT(100, 0), SPOINT(100, 0)};
  SPOINT b[2] = {SPOINT(0, 0), SPOINT(0, 50)};
  NODE m(2, kNodeMove, move), la(2, kNodeLine, a), lb(2, kNodeLine, b);
  ASSERT_NE(c.AppendNode(&m), nullptr);
  ASSERT_NE(c.AppendNode(&la), nullptr);
  ASSERT_NE(c.AppendNode(&lb), nullptr);
  DYNARRAY<NODERECORD> list;
  ToNodeRecords(c, &list);
  // Two lines and one closing record. In master 0 the closing record has no length, but a record
  // covers both masters, so the gap in master 1 is enough to need it.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.At(2)->start[1], SPOINT(0, 50));
  EXPECT_EQ(list.At(2)->end[1], SPOINT(0, 0));
  EXPECT_EQ(list.At(2)->end[0], SPOINT(0, 0));
  // An empty contour gives nothing.
  CONTOUR empty(1);
  // The list still holds the three earlier records, so the call appends to it and does not clear
  // it first.
  ToNodeRecords(empty, &list);
  EXPECT_EQ(list.Count(), 3);
}

}  // namespace
}  // namespace eng
