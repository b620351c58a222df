// Splitting, point location, line crossings and the crossing of two cubics.
#include <chrono>
#include <cmath>
#include <vector>

#include "geom_test_util.h"

namespace kip {
namespace {

GeomCubic Line(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y1}, {x1, y1}, {x1, y1}};  // the stored form
}

void ExpectPiecesMeet(const GeomCubic& a1, const GeomCubic& a2, const GeomCubic& b1,
                      const GeomCubic& b2) {
  EXPECT_EQ(a1.p3, a2.p0);
  EXPECT_EQ(a1.p3, b1.p3);
  EXPECT_EQ(b1.p3, b2.p0);
}

TEST(GeomSplit, ChordFormAndExactSplits) {
  const GeomCubic chord{{0, 0}, {0, 0}, {10, 0}, {10, 0}};
  GeomCubic f, s;
  GeomCubicSplit(0.3, chord, f, s);
  EXPECT_EQ(f.p3, (GeomPoint{3, 0}));
  EXPECT_EQ(f.p1, f.p0);
  EXPECT_EQ(s.p2, s.p3);
  GeomCubicSplitExact(0.3, chord, f, s);
  // The cubic's own parameter point: 3 t (1-t)^2 * 0 + 3 t^2 (1-t) 10 + t^3 10.
  EXPECT_NEAR(f.p3.x, 3 * 0.09 * 0.7 * 10 + 0.027 * 10, 1e-12);
  EXPECT_EQ(f.p1, f.p0);
  EXPECT_EQ(f.p2, f.p3);
  EXPECT_EQ(s.p1, s.p0);
  EXPECT_EQ(s.p2, s.p3);
  // Halving and the general construction agree.
  const GeomCubic c{{0, 0}, {10, 30}, {40, 30}, {50, 0}};
  GeomCubic h1, h2, g1, g2;
  GeomCubicSplit(0.5, c, h1, h2);
  GeomCubicSplitExact(0.5, c, g1, g2);
  EXPECT_EQ(h1.p3, g1.p3);
  EXPECT_EQ(h2.p1, g2.p1);
  // Outputs may alias the source.
  GeomCubic self = c;
  GeomCubicSplit(0.25, self, self, s);
  EXPECT_EQ(s.p3, c.p3);
  EXPECT_NEAR(self.p3.x, GeomCubicPointAt(c, 0.25).x, 1e-12);
}

TEST(GeomSplit, LocatePointNeverAtTheEnds) {
  const GeomCubic c{{0, 0}, {10, 30}, {40, 30}, {50, 0}};
  const GeomPoint mid = GeomCubicPointAt(c, 0.4);
  GeomCubicSpan span{c, 0, 1};
  ASSERT_TRUE(GeomCubicLocatePoint(span, mid.x, mid.y));
  EXPECT_NEAR(span.t0, 0.4, 1e-5);
  EXPECT_LT(span.t1 - span.t0, 1e-6);
  GeomCubicSpan end{c, 0, 1};
  EXPECT_FALSE(GeomCubicLocatePoint(end, 0.002, 0.002));
  EXPECT_FALSE(GeomCubicLocatePoint(end, 50.0029, 0));
  EXPECT_FALSE(GeomCubicLocatePoint(end, mid.x, mid.y + 0.01));
}

TEST(GeomLines, LineIntersectCases) {
  GeomPoint p;
  EXPECT_FALSE(GeomLineIntersect(0, 0, 10, 10, 0, 1, 10, 11, p));   // parallel
  EXPECT_FALSE(GeomLineIntersect(0, 0, 10, 0, 0, 5, 10, 5, p));     // both horizontal
  EXPECT_FALSE(GeomLineIntersect(0, 0, 0, 10, 5, 0, 5, 10, p));     // both vertical
  ASSERT_TRUE(GeomLineIntersect(0, 7, 10, 7, 3, 0, 3, 10, p));      // horizontal, vertical
  EXPECT_EQ(p, (GeomPoint{3, 7}));
  ASSERT_TRUE(GeomLineIntersect(3, 0, 3, 10, 0, 7, 10, 7, p));
  EXPECT_EQ(p, (GeomPoint{3, 7}));
  ASSERT_TRUE(GeomLineIntersect(0, 0, 10, 10, 0, 10, 10, 0, p));
  EXPECT_NEAR(p.x, 5, 1e-12);
  EXPECT_NEAR(p.y, 5, 1e-12);
  // Nearly parallel lines meet far away; beyond 1e100 the point is refused.
  ASSERT_TRUE(GeomLineIntersect(0, 0, 10, 10, 0, 1, 10, 11.000001, p));
  EXPECT_GT(std::fabs(p.x), 1e6);
  EXPECT_FALSE(GeomLineIntersect(0, 0, 1e90, 1e90, 0, 1e-5, 1e90, 1e90 + 1e-3, p));
}

TEST(GeomIntersect, CrossingLinesMeetOnTheGrid) {
  GeomCubic a = Line(0, 0, 10, 10.0001), b = Line(0, 10, 10, 0);
  GeomCubic a1, a2, b1, b2;
  ASSERT_TRUE(GeomCubicIntersect(a, b, a1, a2, b1, b2));
  ExpectPiecesMeet(a1, a2, b1, b2);
  const double grid = std::floor(5.0 / 0.001 + 0.5) * 0.001;
  EXPECT_EQ(a1.p3, (GeomPoint{grid, grid}));
  EXPECT_EQ(a.p1, a.p0);  // put in chord form in place
  EXPECT_EQ(a1.p0, a.p0);
  EXPECT_EQ(b2.p3, b.p3);
}

TEST(GeomIntersect, EndContacts) {
  GeomCubic a1, a2, b1, b2;
  // Sharing only an end point is no crossing.
  GeomCubic a = Line(0, 0, 10, 0), b = Line(10, 0, 20, 5);
  EXPECT_FALSE(GeomCubicIntersect(a, b, a1, a2, b1, b2));
  GeomCubic c{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, d{{10, 0}, {10, -10}, {20, -10}, {20, 0}};
  EXPECT_FALSE(GeomCubicIntersect(c, d, a1, a2, b1, b2));
  // A T contact: b ends inside a.
  a = Line(0, 0, 10, 0);
  b = Line(5, 5, 5, 0);
  ASSERT_TRUE(GeomCubicIntersect(a, b, a1, a2, b1, b2));
  ExpectPiecesMeet(a1, a2, b1, b2);
  EXPECT_EQ(a1.p3, (GeomPoint{5, 0}));
  EXPECT_EQ(b2.p0, b2.p3);  // the touching curve's piece is a point
  EXPECT_NE(a1.p0, a1.p3);
  EXPECT_NE(a2.p0, a2.p3);
  // The same curve, and the same curve reversed.
  GeomCubic e{{0, 0}, {10, 30}, {40, 30}, {50, 0}}, f = e, g{e.p3, e.p2, e.p1, e.p0};
  EXPECT_FALSE(GeomCubicIntersect(e, f, a1, a2, b1, b2));
  EXPECT_FALSE(GeomCubicIntersect(e, g, a1, a2, b1, b2));
  // Boxes touching along an edge are examined: these lines meet at (5, 0).
  a = Line(0, 0, 10, 0);
  b = Line(5, 0, 6, 10);
  EXPECT_FALSE(GeomCubicIntersect(a, b, a1, a2, b1, b2) && !(b1.p0 == b1.p3));
}

using geomtest::AllCrossings;

TEST(GeomIntersect, ThreeCrossingsOfACurveAndALine) {
  // y = 0 crossed by a wave with roots at t = 1/4, 1/2, 3/4 of its x span.
  const GeomCubic wave{{0, -10}, {10, 40}, {20, -40}, {30, 10}};
  const GeomCubic axis = Line(-5, 0, 35, 0);
  std::vector<GeomPoint> found;
  AllCrossings(wave, axis, 0, found);
  double r[3];
  GeomPoint a, b, c, d;
  GeomCubicPolyCoeffs(wave, a, b, c, d);
  const int n = GeomCubicRoots(a.y, b.y, c.y, d.y, r);
  ASSERT_EQ(n, 3);
  ASSERT_EQ(found.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const GeomPoint p = GeomCubicPointAt(wave, r[i]);
    bool matched = false;
    for (GeomPoint q : found) matched = matched || (std::fabs(p.x - q.x) < 0.01 && std::fabs(q.y) < 0.01);
    EXPECT_TRUE(matched) << p.x;
  }
}

TEST(GeomIntersect, NearlyCoincidentCurvesEndQuickly) {
  // Curves closer than EPS along their whole length: the subdivision search
  // would otherwise visit about length / EPS pairs.
  const GeomCubic c{{0, 0}, {20000, 60000}, {40000, -60000}, {60000, 0}};
  GeomCubic d = c;
  for (GeomPoint* p : {&d.p0, &d.p1, &d.p2, &d.p3}) p->y += 0.0004;
  GeomCubic r{d.p3, d.p2, d.p1, d.p0};
  const auto start = std::chrono::steady_clock::now();
  for (GeomCubic* other : {&d, &r}) {
    GeomCubic a = c, b = *other, a1, a2, b1, b2;
    if (GeomCubicIntersect(a, b, a1, a2, b1, b2)) ExpectPiecesMeet(a1, a2, b1, b2);
    GeomCubicSpan sa{c, 0, 1}, sb{*other, 0, 1};
    GeomCubicSubdivideIntersect(sa, sb);
  }
  // Parallel lines less than EPS apart, and a tangent contact (Newton
  // diverges or is ill-conditioned).
  GeomCubic l1 = Line(0, 0, 30000, 0), l2 = Line(0, 0.0002, 30000, 0.0002), a1, a2, b1, b2;
  if (GeomCubicIntersect(l1, l2, a1, a2, b1, b2)) ExpectPiecesMeet(a1, a2, b1, b2);
  GeomCubic hump{{0, 0}, {10, 20}, {20, 20}, {30, 0}}, top = Line(0, 15, 30, 15);
  if (GeomCubicIntersect(hump, top, a1, a2, b1, b2)) ExpectPiecesMeet(a1, a2, b1, b2);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 5.0);  // a hang guard, not a timing goal
}

TEST(GeomIntersect, SubdivisionNarrowsBothSpansAroundTheCrossing) {
  GeomCubicSpan a{{{0, 0}, {0, 0}, {100, 0}, {100, 0}}, 0, 1};
  GeomCubicSpan b{{{30, -5}, {30, -5}, {31, 5}, {31, 5}}, 0, 1};
  ASSERT_TRUE(GeomCubicSubdivideIntersect(a, b));
  EXPECT_NEAR((a.t0 + a.t1) / 2 * 100, 30.5, 0.01);
}

}  // namespace
}  // namespace kip
