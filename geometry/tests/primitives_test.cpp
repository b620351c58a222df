// Signs, distances, moving points, shape tests and polynomial roots.
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geom_test_util.h"

namespace kip {
namespace {

TEST(GeomPrimitives, EdgeCases) {
  // The sign is opposite to the usual x1 * y2 - y1 * x2: a turn to the left gives -1.
  EXPECT_EQ(GeomCrossSign({1, 0}, {0, 1}), -1);
  EXPECT_EQ(GeomCrossSign({1, 0}, {0, -1}), 1);
  EXPECT_EQ(GeomCrossSign({1, 0}, {2, 0}), 0);
  // The products here are 0.1 and, in the next check, 1000 in size; the tolerant variant takes the
  // first as parallel.
  EXPECT_EQ(GeomCrossSignTol({1000, 0}, {1000, 0.0001}), 0);
  EXPECT_EQ(GeomCrossSignTol({1000, 0}, {1000, -1}), 1);
  // The larger difference plus half the smaller, 4 + 3/2, where the true distance is 5.
  EXPECT_EQ(GeomApproxDistance({0, 0}, {3, 4}), 5.5);
  EXPECT_EQ(GeomCubicApproxLength({{0, 0}, {0, 0}, {4, 0}, {4, 0}}), 4);
  // The limit lies between these two pairs, whose true distances are about 0.00064 and 0.00071.
  EXPECT_TRUE(GeomNearlyEqual({0, 0}, {0.0004, 0.0005}));
  EXPECT_FALSE(GeomNearlyEqual({0, 0}, {0.0005, 0.0005}));
  // Two equal points give no direction, so the answer is false even for that same point.
  EXPECT_FALSE(GeomPointOnLineTol({1, 1}, {1, 1}, {1, 1}));
  // The point at x = 50 is far past the end at x = 10: the test is against the endless line, not
  // the segment.
  EXPECT_TRUE(GeomPointOnLineTol({0, 0}, {10, 0}, {50, 0.001}));
  EXPECT_FALSE(GeomPointOnLineTol({0, 0}, {10, 0}, {50, 0.0011}));
  // Only the second product is halved.
  EXPECT_EQ(GeomTriangleArea({0, 0}, {4, 0}, {0, 3}, 0), 6);   // 0*0 - 4*3/2
  EXPECT_EQ(GeomTriangleArea({0, 0}, {0, 3}, {4, 0}, 0), 12);  // 4*3 - 0
  // With a last argument of 1 the area 12 becomes (sqrt(12) + 1) squared, about 19.93.
  EXPECT_EQ(GeomTriangleArea({0, 0}, {0, 3}, {4, 0}, 1), (std::sqrt(12.0) + 1) * (std::sqrt(12.0) + 1));
  // A vertex counts as inside.
  EXPECT_EQ(GeomPointInTriangle({0, 0}, {10, 0}, {0, 10}, {0, 0}), 1);
  EXPECT_EQ(GeomPointInTriangle({0, 0}, {10, 0}, {0, 10}, {2, 2}), 1);
  EXPECT_EQ(GeomPointInTriangle({0, 0}, {10, 0}, {0, 10}, {8, 8}), 0);
  EXPECT_EQ(GeomPointInTriangle({0, 0}, {0, 0}, {0, 0}, {1, 1}), 1);  // all signs 0
  // The direction is too short to be scaled reliably, so the base point comes back unchanged.
  const GeomPoint same = GeomPointToward(0.0003, 0.0004, 100, 7, 8);
  EXPECT_EQ(same, (GeomPoint{7, 8}));
  // (-3, 4) has length 5; stretched to 10 it is (-6, 8), and added to (1, 1) gives (-5, 9).
  const GeomPoint moved = GeomPointToward(-3, 4, 10, 1, 1);
  EXPECT_NEAR(moved.x, -5, 1e-12);
  EXPECT_NEAR(moved.y, 9, 1e-12);
  const GeomPoint left = GeomPointLeftOf(2, 0, 3, 0, 0);
  EXPECT_NEAR(left.y, 3, 1e-12);
  EXPECT_EQ(GeomCubicRoot(-8), -2);
  EXPECT_EQ(GeomCubicRoot(1), 1);
  EXPECT_EQ(GeomCubicRoot(0), 0);
  EXPECT_NEAR(GeomCubicRoot(1.0000005), std::cbrt(1.0000005), 1e-15);  // series start
  EXPECT_NEAR(GeomCubicRoot(27e30), 3e10, 1e-3);
  // Narrow cubics.
  EXPECT_EQ(GeomCubicNarrow({{0, 0}, {1, 0}, {2, 0}, {3, 0}}), 1);
  EXPECT_EQ(GeomCubicNarrow({{0, 0}, {1, 1}, {2, -1}, {3, 0}}), 0);
  EXPECT_EQ(GeomCubicNarrow({{3, 0}, {2, 0.1}, {1, -0.1}, {0, 0}}), 1);
  // Both controls lie on one side of the chord; in the next check they lie on opposite sides,
  // which makes an S.
  EXPECT_EQ(GeomCubicConvex({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), 1);
  EXPECT_EQ(GeomCubicConvex({{0, 0}, {0, 10}, {10, -10}, {10, 0}}), 0);
  // The first control is at x = -1, behind the start as seen along the chord.
  EXPECT_EQ(GeomCubicArmsForward({{0, 0}, {-1, 5}, {10, 5}, {10, 0}}), 0);
  // The legs (0, 0)-(100, 100) and (0, 100)-(100, 0) meet at (50, 50).
  EXPECT_EQ(GeomCubicLegsCross({{0, 0}, {100, 100}, {0, 100}, {100, 0}}), 1);
  EXPECT_EQ(GeomCubicLegsCross({{0, 0}, {0, 100}, {100, 100}, {100, 0}}), 0);
  EXPECT_EQ(GeomCubicLoopTest({0, 0}, {10, 10}, {20, 0}, {10, 8}), 1);
  EXPECT_EQ(GeomCubicLoopTest({0, 0}, {10, 10}, {20, 0}, {30, 0}), 0);
  GeomCubic line{{0, 0}, {5, 5}, {5, 5}, {5, 5}};
  // Changes its argument in place: p1 moves back to the start point.
  GeomCubicDegenerateLine(line);
  EXPECT_EQ(line.p1, (GeomPoint{0, 0}));
  EXPECT_EQ(line.p2, (GeomPoint{5, 5}));
  // The point near the end of a straight segment is its start.
  EXPECT_EQ(GeomCubicPointNearEnd({{0, 0}, {9, 0}, {9, 0}, {9, 0}}, 1), (GeomPoint{0, 0}));
  const GeomPoint near = GeomCubicPointNearEnd({{0, 0}, {0, 0}, {100, 0}, {100, 0}}, 10);
  EXPECT_NEAR(near.x, 90, 1);
  // Vectors.
  GeomPoint zero{0, 0};
  // A zero vector is left alone and reported as length 0, which avoids dividing 0 by 0.
  EXPECT_EQ(GeomVecNormalize(zero), 0);
  EXPECT_EQ(zero, (GeomPoint{0, 0}));
  GeomPoint v{3, 4};
  // The return value is the length before scaling.
  EXPECT_EQ(GeomVecNormalize(v), 5);
  // Both have length 5; on a tie the second one is returned.
  EXPECT_EQ(GeomVecLonger({3, 4}, {4, 3}), (GeomPoint{4, 3}));
  EXPECT_EQ(GeomVecCross({1, 0}, {0, -1}), 1);
  // Multiplies as complex numbers: i * i = -1.
  EXPECT_EQ(GeomVecMul({0, 1}, {0, 1}), (GeomPoint{-1, 0}));
  GeomPoint nearest;
  // Returns the squared distance: 3 * 3 = 9.
  EXPECT_EQ(GeomSegmentNearest({0, 0}, {10, 0}, {5, 3}, nearest), 9);
  EXPECT_EQ(nearest, (GeomPoint{5, 0}));
  // The foot of the perpendicular falls before the start, so it is clamped to (0, 0): 9 + 16 = 25.
  EXPECT_EQ(GeomSegmentNearest({0, 0}, {10, 0}, {-3, 4}, nearest), 25);
}

TEST(GeomRoots, EdgeCases) {
  double r[4];
  EXPECT_EQ(GeomQuadRoots(0, 2, -4, r), 1);
  EXPECT_EQ(r[0], 2);
  // No real roots, yet r is filled: x^2 + 1 has the roots 0 ± 1i, stored as real part, then
  // imaginary part. The oracle comparison further down relies on this layout.
  EXPECT_EQ(GeomQuadRoots(1, 0, 1, r), 0);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 1);
  EXPECT_EQ(GeomCubicRoots(1, -3, 3, -1, r), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], 1, 1e-12);
  // (x + 4)(x - 2)^2: a double root is listed twice.
  EXPECT_EQ(GeomCubicRoots(1, 0, -12, 16, r), 3);
  EXPECT_NEAR(r[0], -4, 1e-12);
  EXPECT_NEAR(r[1], 2, 1e-12);
  EXPECT_NEAR(r[2], 2, 1e-12);
  // A leading coefficient this small is treated as zero. What remains is x^2 - 3x + 2, whose roots
  // arrive larger first, with the third slot set to 0.
  EXPECT_EQ(GeomCubicRoots(1e-120, 1, -3, 2, r), 2);
  EXPECT_NEAR(r[0], 2, 1e-12);
  EXPECT_NEAR(r[1], 1, 1e-12);
  EXPECT_EQ(r[2], 0);
  // x(x^2 + 1) has one real root.
  EXPECT_EQ(GeomCubicRoots(1, 0, 1, 0, r), 1);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(GeomQuarticRoots(1, -10, 35, -50, 24, r), 4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], i + 1, 1e-9);
  EXPECT_EQ(GeomQuarticRoots(0, 1, -6, 11, -6, r), 3);  // the cubic, sorted
  EXPECT_NEAR(r[0], 1, 1e-9);
  EXPECT_NEAR(r[2], 3, 1e-9);
  // The polynomial is t - 0.3, and the result is required only to within 0.001.
  const double t = GeomPolyBisect(0, 0, 0, 0, 1, -0.3, 0, 1, -0.3);
  EXPECT_NEAR(t, 0.3, 0.001);
}

// Rounding must never turn a root into NaN: repeated roots put Cardano's
// cosine argument and Ferrari's radicands on the edge of their domains.
TEST(GeomRoots, NeverNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(-40, 40);
  double r[4];
  for (int i = 0; i < 20000; ++i) {
    // Most sevenths have no exact binary form, so the coefficients are rounded and the repeated
    // roots end up slightly off, on either side of the domain edges.
    const double a = pick(rng) / 7.0, b = pick(rng) / 7.0;
    // The scale runs from 1 to 12001, so thresholds inside the solvers meet coefficients of
    // different sizes.
    const double s = 1 + (i % 13) * 1e3;
    // (t-a)^2 (t-b)^2 and (t-a)^3 (t-b), scaled.
    const double q1[5] = {s, -2 * s * (a + b), s * (a * a + 4 * a * b + b * b),
                          -2 * s * a * b * (a + b), s * a * a * b * b};
    const int n = GeomQuarticRoots(q1[0], q1[1], q1[2], q1[3], q1[4], r);
    for (int k = 0; k < n; ++k) ASSERT_TRUE(std::isfinite(r[k])) << a << " " << b;
    // Here the cubic is s(t - a)^3, a triple root.
    const int m = GeomCubicRoots(s, -3 * s * a, 3 * s * a * a, -s * a * a * a, r);
    for (int k = 0; k < m; ++k) ASSERT_TRUE(std::isfinite(r[k]));
  }
  // 1e308 is finite but overflows once squared. The number of roots is left open for such input;
  // only those counted in the return value must be finite.
  for (double bad : {inf, -inf, nan, 1e308}) {
    const int n = GeomCubicRoots(1, bad, 1, 1, r);
    for (int k = 0; k < n; ++k) EXPECT_TRUE(std::isfinite(r[k]));
    const int q = GeomQuarticRoots(1, 2, bad, 1, 1, r);
    for (int k = 0; k < q; ++k) EXPECT_TRUE(std::isfinite(r[k]));
    const int z = GeomQuadRoots(1, bad, 1, r);
    for (int k = 0; k < z; ++k) EXPECT_TRUE(std::isfinite(r[k]));
  }
}

// Every real root fontTools finds is found (a double root may come back as
// a complex pair with a vanishing imaginary part), and every root found is
// one of fontTools'.
TEST(GeomRoots, AgreeWithFontToolsOnRandomPolynomialsWithRepeatedRoots) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // For a quadratic, c[3] is unused and stays 0.
  struct Case {
    bool cubic;
    double c[4];
  };
  std::vector<Case> cases;
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> root(-12, 12), scale(1, 9), kind(0, 5);
  std::ostringstream in;
  in.precision(17);
  constexpr int kCases = 100000;
  for (int i = 0; i < kCases; ++i) {
    const double s = scale(rng) * ((i & 1) ? -1 : 1);
    // Quarters from -3 to 3 and small integer scales are exact in binary, and so are the
    // coefficients built from them. A repeated root is therefore truly repeated in the input.
    double r1 = root(rng) / 4.0, r2 = root(rng) / 4.0, r3 = root(rng) / 4.0;
    const int k = kind(rng);
    if (k == 0) r2 = r1;             // a double root
    if (k == 1) r2 = r3 = r1;        // a triple root
    Case c{};
    if (k == 5) {  // a quadratic with a double root, or two
      c.cubic = false;
      if (i % 3 == 0) r2 = r1;
      c.c[0] = s;
      // Coefficients come from the roots: s(x - r1)(x - r2) gives -s(r1 + r2) and s * r1 * r2.
      c.c[1] = -s * (r1 + r2);
      c.c[2] = s * r1 * r2;
      in << "q " << c.c[0] << " " << c.c[1] << " " << c.c[2] << "\n";
    } else {
      c.cubic = true;
      c.c[0] = s;
      c.c[1] = -s * (r1 + r2 + r3);
      c.c[2] = s * (r1 * r2 + r1 * r3 + r2 * r3);
      c.c[3] = -s * r1 * r2 * r3;
      in << "c " << c.c[0] << " " << c.c[1] << " " << c.c[2] << " " << c.c[3] << "\n";
    }
    cases.push_back(c);
  }
  bool ok = false;
  const std::string out = geomtest::RunOracle("roots.py", "", in.str(), &ok);
  ASSERT_TRUE(ok);
  std::istringstream lines(out);
  std::string line;
  int mismatches = 0;
  for (int i = 0; i < kCases; ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream vals(line);
    std::vector<double> theirs;
    double v;
    while (vals >> v) theirs.push_back(v);
    // Zeroed because entries beyond the returned count are read below.
    double r[3] = {0, 0, 0};
    const Case& c = cases[i];
    const int n = c.cubic ? GeomCubicRoots(c.c[0], c.c[1], c.c[2], c.c[3], r)
                          : GeomQuadRoots(c.c[0], c.c[1], c.c[2], r);
    // Rounding moves repeated roots far more than simple ones: an error near 1e-16 can shift a
    // triple root by about 1e-5.
    constexpr double tol = 1e-4;
    auto ours = [&](double x) {
      for (int k = 0; k < n; ++k) {
        if (std::fabs(r[k] - x) < tol) return true;
      }
      // A double root may round into a complex pair (real, imaginary).
      if (n == 1 && c.cubic && std::fabs(r[1] - x) < tol && std::fabs(r[2]) < tol) return true;
      // With no real root counted, the pair sits in r[0] and r[1]; a cubic has its real root
      // first, which shifts the pair to r[1] and r[2].
      if (n == 0 && !c.cubic && std::fabs(r[0] - x) < tol && std::fabs(r[1]) < tol) return true;
      return false;
    };
    bool good = true;
    // Checked in both directions, but without regard to multiplicity: a double root listed once on
    // one side and twice on the other still agrees.
    for (double x : theirs) good = good && ours(x);
    for (int k = 0; k < n; ++k) {
      bool seen = false;
      for (double x : theirs) seen = seen || std::fabs(r[k] - x) < tol;
      good = good && seen;
    }
    // The counter advances on each bad case, while only the first nine are printed, so a broad
    // failure does not flood the log.
    if (!good && ++mismatches < 10) {
      ADD_FAILURE() << "case " << i << ": " << c.c[0] << " " << c.c[1] << " " << c.c[2] << " "
                    << c.c[3] << " fontTools [" << line << "] ours " << n << ": " << r[0] << " "
                    << r[1] << " " << r[2];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace kip
