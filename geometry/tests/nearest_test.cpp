// The nearest point of a path: the Part's small cases (anchors, ties,
// feet of perpendiculars, arcs, start-point contours, bad input) and random
// queries on DejaVu Sans outlines against a dense search refined by Newton.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "font_outlines.h"
#include "geom_test_util.h"
#include "kip/geometry/engine/nearest.h"
#include "kip/geometry/engine/paths.h"
#include "kip/testing/oracles.h"

namespace kip::testing {
namespace {

using geomtest::Raised;

TEST(GeomNearest, SmallCases) {
  GeomScope scope;
  GeomPath* square = NewGeomPath();
  GeomPathMoveTo(square, 0, 0);
  GeomPathLineTo(square, 0, 100);
  GeomPathLineTo(square, 100, 100);
  GeomPathLineTo(square, 100, 0);
  GeomPathClose(square);
  struct Case {
    const char* what;
    GeomPoint q, ref, want;
    double dist;
  };
  const std::vector<Case> cases{
      {"on an anchor", {100, 100}, {0, 0}, {100, 100}, 0},
      {"above a line's middle", {50, 130}, {0, 0}, {50, 100}, 30},
      {"inside, nearest the left edge", {10, 40}, {0, 0}, {0, 40}, 10},
      // Equally near all four edges: the reference point decides.
      {"tie towards the left", {50, 50}, {-10, 50}, {0, 50}, 50},
      {"tie towards the top", {50, 50}, {50, 120}, {50, 100}, 50},
      {"outside a corner", {130, 140}, {0, 0}, {100, 100}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GeomPoint ref = c.ref;
    EXPECT_NEAR(GeomPathNearestPoint(square, c.q, ref), c.dist, 1e-9);
    EXPECT_NEAR(ref.x, c.want.x, 1e-9);
    EXPECT_NEAR(ref.y, c.want.y, 1e-9);
  }
  // Equidistant from two anchors, nearer to them than to any segment
  // interior: the one nearer to the reference point.
  GeomPath* posts = NewGeomPath();
  GeomPathMoveTo(posts, -10, 0);
  GeomPathLineTo(posts, -10, -100);
  GeomPathMoveTo(posts, 10, 0);
  GeomPathLineTo(posts, 10, -100);
  for (double side : {-1.0, 1.0}) {
    GeomPoint ref{side * 50, 3};
    EXPECT_NEAR(GeomPathNearestPoint(posts, {0, 7}, ref), std::hypot(10, 7), 1e-12);
    EXPECT_EQ(ref.x, side * 10);
    EXPECT_EQ(ref.y, 0);
  }
  // Beside a slanted line's box in both directions, the nearest point can
  // still be inside the line.
  GeomPath* slant = NewGeomPath();
  GeomPathMoveTo(slant, 0, 0);
  GeomPathLineTo(slant, 100, 100);
  GeomPoint foot{0, 0};
  EXPECT_NEAR(GeomPathNearestPoint(slant, {-10, 200}, foot), std::hypot(105, 105), 1e-9);
  EXPECT_NEAR(foot.x, 95, 1e-9);
  // A path of a start point alone answers it.
  GeomPath* dot = NewGeomPath();
  GeomPathMoveTo(dot, 3, 4);
  GeomPoint at{0, 0};
  EXPECT_EQ(GeomPathNearestPoint(dot, {0, 0}, at), 5);
  EXPECT_EQ(at, (GeomPoint{3, 4}));
  // The centre of a circle of four cubics: a point on the circle at the
  // radius (within the cubics' own deviation).
  GeomPath* circle = NewGeomPath();
  const double r = 100, k = 0.5522847498 * r;
  GeomPathMoveTo(circle, r, 0);
  GeomPathCurveTo(circle, r, k, k, r, 0, r);
  GeomPathCurveTo(circle, -k, r, -r, k, -r, 0);
  GeomPathCurveTo(circle, -r, -k, -k, -r, 0, -r);
  GeomPathCurveTo(circle, k, -r, r, -k, r, 0);
  GeomPathClose(circle);
  GeomPoint ref{0, 0};
  const double d = GeomPathNearestPoint(circle, {0, 0}, ref);
  EXPECT_NEAR(d, r, 0.03);
  EXPECT_NEAR(std::hypot(ref.x, ref.y), d, 1e-9);
  ref = {0, 0};
  EXPECT_NEAR(GeomPathNearestPoint(circle, {70.7, 70.8}, ref), std::hypot(70.7, 70.8) - 100, 0.03);
  // A cubic collapsed to a point is degenerate.
  GeomPoint out;
  bool degenerate = false;
  EXPECT_EQ(GeomCubicNearestPoint(GeomCubic{{5, 5}, {5, 5}, {5, 5}, {5, 5}}, {8, 9}, out, degenerate, {0, 0}), 25);
  EXPECT_TRUE(degenerate);
  // Bad input: a query that is not finite, a path that is not live; an
  // empty path has no nearest point.
  ref = {0, 0};
  EXPECT_EQ(Raised([&] { GeomPathNearestPoint(square, {std::nan(""), 0}, ref); }), GEOM_ERR_BAD_PATH);
  GeomPath* gone = NewGeomPath();
  FreeGeomPath(gone);
  EXPECT_EQ(Raised([&] { GeomPathNearestPoint(gone, {0, 0}, ref); }), GEOM_ERR_BAD_PATH);
  EXPECT_EQ(GeomPathNearestPoint(NewGeomPath(), {1, 1}, ref), 1e100);
  ref = {0, 0};
  EXPECT_NO_THROW(GeomPathNearestPoint(square, {1e300, -1e300}, ref));
}

// The nearest point of one cubic by a dense search and Newton's method on
// (B(t) - q) . B'(t).
double BruteCubic(const GeomCubic& c, GeomPoint q) {
  auto at = [&](double t) {
    const double u = 1 - t;
    return GeomPoint{u * u * u * c.p0.x + 3 * u * u * t * c.p1.x + 3 * u * t * t * c.p2.x + t * t * t * c.p3.x,
                     u * u * u * c.p0.y + 3 * u * u * t * c.p1.y + 3 * u * t * t * c.p2.y + t * t * t * c.p3.y};
  };
  auto d1 = [&](double t) {
    const double u = 1 - t;
    return GeomPoint{3 * (u * u * (c.p1.x - c.p0.x) + 2 * u * t * (c.p2.x - c.p1.x) + t * t * (c.p3.x - c.p2.x)),
                     3 * (u * u * (c.p1.y - c.p0.y) + 2 * u * t * (c.p2.y - c.p1.y) + t * t * (c.p3.y - c.p2.y))};
  };
  auto d2 = [&](double t) {
    const double u = 1 - t;
    return GeomPoint{6 * (u * (c.p2.x - 2 * c.p1.x + c.p0.x) + t * (c.p3.x - 2 * c.p2.x + c.p1.x)),
                     6 * (u * (c.p2.y - 2 * c.p1.y + c.p0.y) + t * (c.p3.y - 2 * c.p2.y + c.p1.y))};
  };
  auto dist2 = [&](double t) {
    const GeomPoint p = at(t);
    return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
  };
  constexpr int kN = 64;
  double best = 1e300;
  for (int i = 0; i <= kN; ++i) {
    double t = static_cast<double>(i) / kN;
    for (int it = 0; it < 30; ++it) {
      const GeomPoint p = at(t), v = d1(t), w = d2(t);
      const double f = (p.x - q.x) * v.x + (p.y - q.y) * v.y;
      const double fp = v.x * v.x + v.y * v.y + (p.x - q.x) * w.x + (p.y - q.y) * w.y;
      if (fp <= 0) break;
      const double nt = std::clamp(t - f / fp, 0.0, 1.0);
      if (nt == t) break;
      t = nt;
    }
    best = std::min({best, dist2(t), dist2(static_cast<double>(i) / kN)});
  }
  return std::sqrt(best);
}

TEST(GeomNearest, RandomQueriesOnDejaVuSans) {
  std::string file;
  KIP_REQUIRE_FONT(file, "DejaVuSans.ttf");
  const std::vector<uint32_t> chars{'a', 'S', 'g', '8', '&', 'Q', '@', 'e', 'R', 'w'};
  const geomtest::FontOutlines font = geomtest::LoadFontOutlines(file, chars);
  ASSERT_TRUE(font.ok);
  std::mt19937 rng(105);
  int queries = 0;
  double worst = 0;
  for (size_t k = 0; k < chars.size(); ++k) {
    const geomtest::FontGlyph& glyph = font.glyphs[font.charToGlyph[k]];
    GeomScope scope;
    geomtest::BuiltGlyph built = geomtest::BuildGlyph(glyph);
    const GeomRect& box = font.pointBoxes[font.charToGlyph[k]];
    std::uniform_real_distribution<double> ux(box.xMin - 200, box.xMax + 200), uy(box.yMin - 200, box.yMax + 200);
    for (int i = 0; i < 1000; ++i, ++queries) {
      const GeomPoint q{ux(rng), uy(rng)};
      double brute = 1e300;
      for (const geomtest::FontContour& contour : glyph)
        for (const GeomCubic& c : contour.cubics) {
          // A cubic lies in its control points' box: one whose box is
          // further than the best so far cannot be nearer.
          const double bx = std::max({0.0, std::min({c.p0.x, c.p1.x, c.p2.x, c.p3.x}) - q.x,
                                      q.x - std::max({c.p0.x, c.p1.x, c.p2.x, c.p3.x})});
          const double by = std::max({0.0, std::min({c.p0.y, c.p1.y, c.p2.y, c.p3.y}) - q.y,
                                      q.y - std::max({c.p0.y, c.p1.y, c.p2.y, c.p3.y})});
          if (std::hypot(bx, by) > brute) continue;
          brute = std::min(brute, BruteCubic(c, q));
        }
      GeomPoint ref = q;
      const double d = GeomPathNearestPoint(built.path, q, ref);
      worst = std::max(worst, std::abs(d - brute));
      EXPECT_NEAR(d, brute, 1e-6) << "query " << q.x << "," << q.y;
      EXPECT_NEAR(std::hypot(ref.x - q.x, ref.y - q.y), d, 1e-9);
    }
  }
  std::printf("nearest point: %d queries, largest difference from the dense search %.3g\n", queries, worst);
}

}  // namespace
}  // namespace kip::testing
