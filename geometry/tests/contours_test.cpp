// Contour predicates: winding, direction, slivers, coincidence, the
// insertion rule, side points, segment splitting, self-crossing, relations
// and the turn at a vertex.
#include <cmath>

#include "geom_test_util.h"

namespace kip {
namespace {

using geomtest::AddPolygon;
using geomtest::AddRect;
using geomtest::EngineTest;

using ContourTest = EngineTest;

// A contour added with true runs counter-clockwise: winding -1 inside, direction 0. One added with
// false runs clockwise: winding 1, direction 2. Direction 1 stands for neither.
TEST_F(ContourTest, WindingAndDirectionOfSquares) {
  Run([] {
    GeomPath* p = NewGeomPath();
    AddRect(p, 0, 0, 10, 10, true);
    // New contours go in at the head of p->contours, so the pointer has to be saved right after
    // each add; after the next AddRect the head is a different contour.
    const GeomContour* ccw = p->contours;
    AddRect(p, 20, 0, 30, 10, false);
    const GeomContour* cw = p->contours;
    EXPECT_EQ(GeomContourWindingAt(ccw, 5, 5), -1);
    EXPECT_EQ(GeomContourWindingAt(cw, 25, 5), 1);
    EXPECT_EQ(GeomContourWindingAt(ccw, 15, 5), 0);
    EXPECT_EQ(GeomContourWindingAt(cw, 15, 5), 0);
    // Level with a vertex: edges ending at the point's height count half.
    AddPolygon(p, {{0, -10}, {10, 0}, {0, 10}, {-10, 0}});
    // The diamond has vertices at (10, 0) and (-10, 0), level with all three points tested here.
    // Two edges meet at such a vertex, and their two halves must add up to one full crossing,
    // giving -1 inside rather than 0 or -2.
    EXPECT_EQ(GeomContourWindingAt(p->contours, 0, 0), -1);
    EXPECT_EQ(GeomContourWindingAt(p->contours, 5, 0), -1);
    EXPECT_EQ(GeomContourWindingAt(p->contours, -10.5, 0), 0);
    EXPECT_EQ(GeomContourDirection(ccw), 0);
    EXPECT_EQ(GeomContourDirection(cw), 2);
    GeomPathMoveTo(p, 50, 50);
    EXPECT_EQ(GeomContourDirection(p->contours), 1);  // only a start point
    // A figure eight whose lobes run opposite ways.
    AddPolygon(p, {{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    // The shoelace terms of the four edges are 0, -100, 100 and 0. They cancel, so neither
    // direction wins, and the edges cross at (5, 5), so the contour isn't simple.
    EXPECT_EQ(GeomContourDirection(p->contours), 1);
    EXPECT_EQ(GeomContourIsSimple(p->contours), 0);
    EXPECT_EQ(GeomContourIsSimple(cw), 1);
  });
}

TEST_F(ContourTest, WindingOfCurvedContours) {
  Run([] {
    // A circle of radius 100 from four cubics, counter-clockwise.
    const double k = 55.228474983;
    GeomPath* p = NewGeomPath();
    GeomPathMoveTo(p, 100, 0);
    GeomPathCurveTo(p, 100, k, k, 100, 0, 100);
    GeomPathCurveTo(p, -k, 100, -100, k, -100, 0);
    GeomPathCurveTo(p, -100, -k, -k, -100, 0, -100);
    GeomPathCurveTo(p, k, -100, 100, -k, 100, 0);
    const GeomContour* c = p->contours;
    EXPECT_EQ(GeomContourDirection(c), 0);
    EXPECT_EQ(GeomContourWindingAt(c, 0, 0), -1);
    EXPECT_EQ(GeomContourWindingAt(c, 70, 70), -1);   // r = 98.99
    EXPECT_EQ(GeomContourWindingAt(c, 71, 71), 0);    // r = 100.4
    // Just inside the circle (r = 99.901) and just above the join of two cubics at (-100, 0),
    // where a crossing could easily be missed or counted twice.
    EXPECT_EQ(GeomContourWindingAt(c, -99.9, 0.5), -1);
    EXPECT_FALSE(GeomContourIsSliver(c, 0.01));
    EXPECT_EQ(GeomContourIsSimple(c), 1);
  });
}

TEST_F(ContourTest, SliversAndCounting) {
  Run([] {
    GeomPath* p = NewGeomPath();
    // Only 0.001 high, well under the 0.01 tolerance, although it is 10 long.
    AddRect(p, 0, 0, 10, 0.001, false);
    EXPECT_TRUE(GeomContourIsSliver(p->contours, 0.01));
    AddRect(p, 0, 0, 10, 10, false);
    EXPECT_FALSE(GeomContourIsSliver(p->contours, 0.01));
    // Never brought back to its start, so this is the one open contour beside the two closed
    // rectangles.
    GeomPathMoveTo(p, 0, 0);
    GeomPathLineTo(p, 5, 5);
    int32_t open = 0, closed = 0;
    EXPECT_EQ(GeomPathCountContours(p, &open, nullptr), 3);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(GeomPathCountContours(p, nullptr, &closed), 3);
    EXPECT_EQ(closed, 2);
    // A null path still writes both outputs: they hold 1 and 2 from the calls above and must come
    // back as zero.
    EXPECT_EQ(GeomPathCountContours(nullptr, &open, &closed), 0);
    EXPECT_EQ(open + closed, 0);
  });
}

TEST_F(ContourTest, AppendContourKeepsWidthsAndOpenness) {
  Run([] {
    GeomPath* src = NewGeomPath();
    GeomPathSetWidth(src, 1);
    GeomPathMoveTo(src, 0, 0);
    GeomPathSetWidth(src, 2);
    GeomPathLineTo(src, 10, 0);
    GeomPathSetWidth(src, 3);
    GeomPathCurveTo(src, 20, 0, 20, 10, 10, 10);
    GeomPath* dst = NewGeomPath();
    // A width unlike any in src shows that the appended segments bring their own widths and that
    // the pen width of dst is left as it was.
    GeomPathSetWidth(dst, 7);
    GeomPathAppendContour(dst, src->contours);
    EXPECT_EQ(dst->width, 7);
    const GeomContour* c = dst->contours;
    // The start point counts as a segment of its own, so a move, a line and a curve make three,
    // each with the width set before it.
    EXPECT_EQ(c->segmentCount, 3);
    EXPECT_EQ(c->first->width, 1);
    EXPECT_EQ(c->first->next->width, 2);
    EXPECT_EQ(c->last->width, 3);
    int32_t open = 0;
    GeomPathCountContours(dst, &open, nullptr);
    EXPECT_EQ(open, 1);
  });
}

TEST(GeomPredicates, InsertionRuleAndCoincidence) {
  // A straight segment is stored with both inner points on its end point. Here they sit on the
  // start instead and have to be moved.
  GeomCubic a{{0, 0}, {0, 0}, {0, 0}, {10, 0}};
  GeomCubicNormalizeInsert(a);
  EXPECT_EQ(a.p1, a.p3);
  EXPECT_EQ(a.p2, a.p3);
  // An inner point 0.0005 off the chord still counts as straight, while 0.002 in the next case
  // keeps the curve, so the limit lies between the two.
  GeomCubic b{{0, 0}, {3, 0.0005}, {7, 0}, {10, 0}};
  GeomCubicNormalizeInsert(b);
  EXPECT_EQ(b.p1, b.p3);
  GeomCubic c{{0, 0}, {3, 0.002}, {7, 0}, {10, 0}};
  GeomCubicNormalizeInsert(c);
  EXPECT_EQ(c.p1, (GeomPoint{3, 0.002}));
  GeomCubic d{{0, 0}, {0, 0}, {10, 0}, {10, 0}};  // chord form
  GeomCubicNormalizeInsert(d);
  EXPECT_EQ(d.p1, d.p3);
  EXPECT_EQ(d.p2, d.p3);

  const GeomCubic e{{0, 0}, {10, 30}, {40, 30}, {50, 0}};
  // The same curve run backwards coincides too; direction plays no part.
  EXPECT_TRUE(GeomCubicsCoincide(e, {e.p3, e.p2, e.p1, e.p0}));
  // Inner points may be off by a little: 0.003 and 0.004 pass here, 0.01 on each fails below.
  EXPECT_TRUE(GeomCubicsCoincide(e, {e.p0, {10.003, 30}, {40, 29.996}, e.p3}));
  // 0.02 apart in total: compared by points on the curves.
  EXPECT_FALSE(GeomCubicsCoincide(e, {e.p0, {10, 30.01}, {40, 30.01}, e.p3}));
  EXPECT_FALSE(GeomCubicsCoincide(e, {e.p0, {10, 35}, {40, 30}, e.p3}));
  EXPECT_FALSE(GeomCubicsCoincide(e, {{0, 1}, e.p1, e.p2, e.p3}));
  // Same points, other parameterisation: located point by point.
  const GeomCubic chord{{0, 0}, {0, 0}, {30, 0}, {30, 0}};
  // Both trace the line from 0 to 30 but at different speeds: at t = 0.25 the chord form is at 30
  // * (3 * 0.0625 - 2 * 0.015625) = 4.6875 and the other at 7.5. Comparing points at equal
  // parameters would call them different.
  EXPECT_TRUE(GeomCubicsCoincide(chord, {{0, 0}, {10, 0}, {20, 0}, {30, 0}}));

  EXPECT_FALSE(GeomCubicNeedsSplit({{0, 0}, {0.0004, 0}, {5, 5}, {10, 0}}));
  EXPECT_FALSE(GeomCubicNeedsSplit({{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
  // The control arms cross, and both derivatives, 300 * (1 - 2t)^2 in x and 300 * (1 - 2t) in y,
  // vanish at t = 0.5, so the curve has a cusp there. The plain arch in the case before needs no
  // split.
  EXPECT_TRUE(GeomCubicNeedsSplit({{0, 0}, {100, 100}, {0, 100}, {100, 0}}));
  EXPECT_EQ(GeomCubicSplitParam({{0, 0}, {0, 0}, {10, 0}, {10, 0}}), 0.5);
}

// The side-point offsets are pinned: the y part is divided by EPS/2 + |dy|.
TEST(GeomPredicates, SidePoints) {
  // With both inner points on the end, the segment is treated as a straight line whose middle is
  // (5, 5); evaluating the cubic at 0.5 would give (8.75, 8.75). The left point lies up and to the
  // left of the direction of travel.
  const GeomCubic diagonal{{0, 0}, {10, 10}, {10, 10}, {10, 10}};
  GeomPoint l, r;
  ASSERT_TRUE(GeomCubicSidePoints(diagonal, l, r, 0.5, 1));
  const double oy = 1 * 5 / (GEOM_EPS / 2 + 5);
  EXPECT_DOUBLE_EQ(l.x, 5 - oy);
  EXPECT_DOUBLE_EQ(l.y, 5.5);
  EXPECT_DOUBLE_EQ(r.x, 5 + oy);
  EXPECT_DOUBLE_EQ(r.y, 4.5);
  // A tangent shorter than dist gives no points and writes nothing.
  GeomPoint keep{7, 7};
  EXPECT_FALSE(GeomCubicSidePoints({{0, 0}, {0.1, 0}, {0.1, 0}, {0.1, 0}}, keep, r, 0.5, 1));
  EXPECT_EQ(keep, (GeomPoint{7, 7}));
}

TEST_F(ContourTest, SplittingASegmentInterpolatesWidths) {
  Run([] {
    GeomPath* p = NewGeomPath();
    GeomPathSetWidth(p, 2);
    GeomPathMoveTo(p, 0, 0);
    GeomPathLineTo(p, 10, 0);
    GeomPathSetWidth(p, 4);
    GeomPathCurveTo(p, 20, 0, 20, 10, 10, 10);
    GeomContour* c = p->contours;
    GeomSegment* seg = c->last;
    // The curve with its start point, which is the end of the line segment before it.
    const GeomCubic cubic{{10, 0}, {20, 0}, {20, 10}, {10, 10}};
    // Parameters this close to either end are ignored, as the count of 3 below shows; otherwise a
    // split would leave a tiny segment.
    GeomContourSplitSegment(c, cubic, seg, 0.001);
    GeomContourSplitSegment(c, cubic, seg, 0.999);
    EXPECT_EQ(c->segmentCount, 3);
    GeomContourSplitSegment(c, cubic, seg, 0.25);
    EXPECT_EQ(c->segmentCount, 4);
    // The width runs from 2 at the start to 4 at the end: 2 + 0.25 * (4 - 2) = 2.5. The old
    // segment becomes the first part, and the new one after it keeps the end point and the width
    // 4, so c->last has to move on to it.
    EXPECT_EQ(seg->width, 2.5);
    EXPECT_EQ(seg->next->width, 4);
    EXPECT_EQ(c->last, seg->next);
    EXPECT_EQ(c->last->end, (GeomPoint{10, 10}));
    EXPECT_NEAR(seg->end.x, GeomCubicPointAt(cubic, 0.25).x, 1e-12);
  });
}

TEST_F(ContourTest, RelationsOfConstructedPairs) {
  Run([] {
    GeomPath* p = NewGeomPath();
    auto rect = [&](double x0, double y0, double x1, double y1) {
      AddRect(p, x0, y0, x1, y1, false);
      return static_cast<const GeomContour*>(p->contours);
    };
    const GeomContour* big = rect(0, 0, 100, 100);
    const GeomContour* small = rect(10, 10, 20, 20);
    const GeomContour* far = rect(200, 200, 300, 300);
    const GeomContour* corner = rect(100, 100, 150, 150);  // shares (100, 100)
    const GeomContour* across = rect(50, 50, 150, 80);
    const GeomContour* twin = rect(0, 0, 100, 100);
    // These pairs are settled without looking for crossings between edges, so the answer must not
    // depend on the flag. The twin is tried only with the search off.
    for (bool search : {false, true}) {
      SCOPED_TRACE(search);
      EXPECT_EQ(GeomContourRelation(big, big, search), GEOM_REL_SAME);
      EXPECT_EQ(GeomContourRelation(big, far, search), GEOM_REL_APART);
      EXPECT_EQ(GeomContourRelation(small, big, search), GEOM_REL_A_IN_B);
      EXPECT_EQ(GeomContourRelation(big, small, search), GEOM_REL_B_IN_A);
      EXPECT_EQ(GeomContourRelation(big, corner, search), GEOM_REL_TOUCH);
      EXPECT_EQ(GeomContourRelation(big, twin, false), GEOM_REL_SAME);
    }
    // Crossing through a shared vertex: found without the crossing search.
    AddPolygon(p, {{50, 50}, {100, 100}, {150, 50}});
    const GeomContour* through = p->contours;
    // The triangle passes from (50, 50) inside the square through the shared corner (100, 100) to
    // (150, 50) outside, so the vertex alone proves the crossing.
    EXPECT_EQ(GeomContourRelation(big, through, false), GEOM_REL_CROSS);
    EXPECT_EQ(GeomContourRelation(big, through, true), GEOM_REL_CROSS);
    // A diamond inside, one vertex on the big square's bottom edge: the
    // contact is found by the crossing search only.
    AddPolygon(p, {{40, 10}, {50, 20}, {60, 10}, {50, 0}});
    const GeomContour* diamond = p->contours;
    // The vertex (50, 0) lies in the middle of a square's edge, where the square has no vertex to
    // match it, so without the search the touch goes unnoticed.
    EXPECT_EQ(GeomContourRelation(diamond, big, false), GEOM_REL_A_IN_B);
    EXPECT_EQ(GeomContourRelation(diamond, big, true), GEOM_REL_A_IN_B_TOUCH);
    EXPECT_EQ(GeomContourRelation(big, diamond, true), GEOM_REL_B_IN_A_TOUCH);
    // These two share no vertex; the edges of the strip cut the side x = 100 at heights 50 and 80,
    // so the search is switched on.
    EXPECT_EQ(GeomContourRelation(big, across, true), GEOM_REL_CROSS);
    EXPECT_EQ(GeomContourRelation(across, big, true), GEOM_REL_CROSS);
    // Open contours relate to nothing.
    GeomPathMoveTo(p, 0, 0);
    GeomPathLineTo(p, 50, 50);
    // The line lies wholly inside the big square, yet the answer is still apart.
    EXPECT_EQ(GeomContourRelation(p->contours, big, true), GEOM_REL_APART);
  });
}

TEST(GeomPredicates, ChooseTurn) {
  // Everything ends at the origin; the incoming edge arrives from the left.
  const GeomCubic in{{-10, 0}, {-10, 0}, {0, 0}, {0, 0}};
  const GeomCubic up{{0, 10}, {0, 10}, {0, 0}, {0, 0}};
  const GeomCubic down{{0, -10}, {0, -10}, {0, 0}, {0, 0}};
  const GeomCubic back{{-20, 0}, {-20, 0}, {0, 0}, {0, 0}};  // along the incoming edge
  // The order matters, since the result is an index into this array: 0 is up, 1 is down, 2 is
  // back.
  const GeomCubic cand[3] = {up, down, back};
  // Travelling to the right, down is the right-hand turn and wins with the flag clear; with the
  // flag set the left-hand turn wins.
  EXPECT_EQ(GeomChooseTurn(2, in, cand, false), 1);
  EXPECT_EQ(GeomChooseTurn(2, in, cand, true), 0);
  EXPECT_EQ(GeomChooseTurn(0, in, cand, false), -1);
  // An overlapping candidate is skipped, or taken at the last step with the
  // flag set.
  EXPECT_EQ(GeomChooseTurn(1, in, cand + 2, false), -1);
  // The index counts from the pointer passed in, so back is number 0 here, not 2.
  EXPECT_EQ(GeomChooseTurn(1, in, cand + 2, true), 0);
  EXPECT_EQ(GeomChooseTurn(3, in, cand, false), 1);
}

}  // namespace
}  // namespace kip
