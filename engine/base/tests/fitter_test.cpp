// The cubic fitter: moment sums against quadrature (fixture made by
// tests/data/make_fit_moments.py), the closed-form solve, the
// re-parameterised fit and the residual fitter.
#include "kip/engine/fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "kip/engine/memory.h"
#include "support/call_log_iterator.h"

namespace eng {
namespace {

std::string Str(const CURVE& c) { return testsupport::CallLog::Curve(c); }

bool Close(double a, double b, double rel) { return std::fabs(a - b) <= rel * std::max(1.0, std::fabs(b)); }

TEST(FitMoments, MatchQuadratureOfRandomChains) {
  std::ifstream in(std::string(KIP_TEST_DATA_DIR) + "/fit_moments.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  FIT_MOMENTS f;
  int chains = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind;
    s >> kind;
    if (kind == "chain") {
      int x = 0, y = 0;
      s >> x >> y;
      f.Reset(DPOINT(x, y));
    } else if (kind == "C") {
      double to = 0;
      CURVE c;
      s >> to >> c.p0.x >> c.p0.y >> c.p1.x >> c.p1.y >> c.p2.x >> c.p2.y >> c.p3.x >> c.p3.y;
      f.AccumulateCurve(to, c);
    } else if (kind == "L") {
      double to = 0;
      VECTOR v;
      s >> to >> v.p0.x >> v.p0.y >> v.p1.x >> v.p1.y;
      f.AccumulateVector(to, v);
    } else if (kind == "M") {
      int k = 0;
      double x = 0, y = 0;
      s >> k >> x >> y;
      // Sums of terms of both signs: compare against the moment's scale.
      const double scale = std::fabs(x) + std::fabs(y);
      EXPECT_NEAR(f.moments[k].x, x, 1e-9 * scale) << line;
      EXPECT_NEAR(f.moments[k].y, y, 1e-9 * scale) << line;
    } else if (kind == "end") {
      ++chains;
    }
  }
  EXPECT_EQ(chains, 12);
}

TEST(FitMoments, SmallChains) {
  FIT_MOMENTS f;
  f.Reset(DPOINT());
  f.AccumulateCurve(1, CURVE({0, 0}, {0, 0}, {0, 0}, {1, 0}));
  EXPECT_TRUE(Close(f.moments[0].x, 1.2, 1e-15));
  EXPECT_EQ(f.moments[0].y, 0.0);

  f.Reset(DPOINT());
  f.AccumulatePoint(1, DPOINT(1, 0));
  EXPECT_TRUE(Close(f.moments[0].x, 2.0, 1e-15));
  EXPECT_TRUE(Close(f.moments[1].x, 3.0, 1e-15));
  EXPECT_EQ(f.length, 1.0);
  EXPECT_EQ(f.end, DPOINT(1, 0));

  // The gap between the chain's end and a vector's start adds nothing.
  f.Reset(DPOINT());
  f.AddVectorSpan(VECTOR({5, 0}, {8, 4}));
  EXPECT_EQ(f.length, 5.0);
  EXPECT_EQ(f.end, DPOINT(8, 4));
  FIT_MOMENTS g;
  g.Reset(DPOINT(5, 0));
  g.AccumulatePoint(5, DPOINT(8, 4));
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(Close(f.moments[k].x, g.moments[k].x, 1e-12)) << k;

  // A chain of no length: control points on the end points.
  CURVE out;
  f.Reset(DPOINT(3, 4));
  f.Result(&out, {1, 0}, {0, 1});
  EXPECT_EQ(Str(out), Str(CURVE({3, 4}, {3, 4}, {3, 4}, {3, 4})));
}

// A cubic of known control points, taken uniformly, is the fit of its own
// moments whatever tangent lengths are asked for.
TEST(FitMoments, SolveRecoversAUniformCubic) {
  const CURVE c({100, 200}, {400, 1300}, {1500, 1400}, {1900, 100});
  FIT_MOMENTS f(c.p0);
  f.AccumulateCurve(1, c);
  CURVE out;
  f.Result(&out, c.p1 - c.p0, c.p2 - c.p3);
  EXPECT_EQ(Str(out), Str(c));
  f.Result(&out, (c.p1 - c.p0) * 7, (c.p2 - c.p3) * 3);
  EXPECT_EQ(Str(out), Str(c));
  // Free tangents give the same cubic (the moments pin it down).
  f.Result(&out, {}, {});
  EXPECT_EQ(Str(out), Str(c));
  f.Result(&out, c.p1 - c.p0, {});
  EXPECT_EQ(Str(out), Str(c));
  f.Result(&out, {}, c.p2 - c.p3);
  EXPECT_EQ(Str(out), Str(c));
}

double MaxDistance(const CURVE& a, const CURVE& b) {
  double worst = 0;
  for (int i = 0; i <= 200; ++i) {
    const DPOINT p = a.PointAt(i / 200.0);
    double best = 1e300;
    for (int j = 0; j <= 2000; ++j) best = std::min(best, (b.PointAt(j / 2000.0) - p).Length2());
    worst = std::max(worst, std::sqrt(best));
  }
  return worst;
}

TEST(ACCURATE_FITTER, RefitsAChainCutFromOneCubic) {
  // Cut at dyadic parameters of a curve on a 64-unit grid: every piece is
  // exact, so only the chain's parameters stand between it and the cubic.
  const CURVE c({0, 0}, {160, 608}, {832, 640}, {992, 0});
  ACCURATE_FITTER f;
  f.Begin(DPOINT(c.p0));
  const double cuts[] = {0, 0.125, 0.375, 0.5, 0.75, 1};
  for (int i = 0; i < 5; ++i) f.AddCurve(c.Segment(cuts[i], cuts[i + 1]));
  EXPECT_EQ(f.RecordedItems(), 5);
  CURVE once;
  f.Result(&once, c.p1 - c.p0, c.p2 - c.p3);
  CURVE fit;
  f.Fit(&fit, c.p1 - c.p0, c.p2 - c.p3, 7);
  EXPECT_FALSE(f.Recording());
  EXPECT_EQ(fit.p0, c.p0);
  EXPECT_EQ(fit.p3, c.p3);
  // Arc-length parameters alone miss the shape; re-parameterising finds it.
  EXPECT_LE(MaxDistance(fit, c), 0.5);
  EXPECT_LE(MaxDistance(c, fit), 0.5);
  EXPECT_GT(MaxDistance(once, c), MaxDistance(fit, c));
}

TEST(ACCURATE_FITTER, FitsWithoutReparameterising) {
  const CURVE c({0, 0}, {160, 608}, {832, 640}, {992, 0});
  auto fill = [&](ACCURATE_FITTER& f) {
    f.Begin(DPOINT(c.p0));
    f.AddCurve(c.Segment(0, 0.3));
    f.AddCurve(c.Segment(0.3, 1));
  };
  ACCURATE_FITTER f;
  fill(f);
  CURVE expected;
  f.Result(&expected, c.p1 - c.p0, c.p2 - c.p3);
  // No passes: the moments' fit, the record untouched until released.
  CURVE fit;
  f.Fit(&fit, c.p1 - c.p0, c.p2 - c.p3, 0);
  EXPECT_EQ(Str(fit), Str(expected));
  // A single piece: solved once.
  f.Begin(DPOINT(c.p0));
  f.AddCurve(c);
  f.Result(&expected, c.p1 - c.p0, c.p2 - c.p3);
  f.Fit(&fit, c.p1 - c.p0, c.p2 - c.p3, 7);
  EXPECT_EQ(Str(fit), Str(expected));
  // The pool refused: recording stops, the fit goes on from the sums.
  {
    AllocFailureScope fail;
    fill(f);
    EXPECT_FALSE(f.Recording());
    f.Result(&expected, c.p1 - c.p0, c.p2 - c.p3);
    f.Fit(&fit, c.p1 - c.p0, c.p2 - c.p3, 7);
  }
  EXPECT_EQ(Str(fit), Str(expected));
  // Points and vectors are recorded and replayed too.
  f.Begin(DPOINT(0, 0));
  for (int i = 1; i <= 60; ++i) f.AddPoint(c.PointAt(i / 60.0));
  f.AddVector(VECTOR(c.p3, c.p3));
  EXPECT_EQ(f.RecordedItems(), 61);
  f.Fit(&fit, c.p1 - c.p0, c.p2 - c.p3, 7);
  EXPECT_LE(MaxDistance(fit, c), 2.0);  // recorded points end truncated toward zero
}

TEST(RESIDUAL_FITTER, CountsPointsAndMeasuresTheFit) {
  RESIDUAL_FITTER r;
  r.Reset(DPOINT(2, 3));
  CURVE out;
  r.ResultWithResidual(&out, {1, 0}, {1, 0});
  EXPECT_EQ(r.residual, 0.0);
  EXPECT_EQ(Str(out), Str(CURVE({2, 3}, {2, 3}, {2, 3}, {2, 3})));

  r.Reset(DPOINT(0, 0));
  EXPECT_EQ(r.AddPoint({10, 0}), 1);
  EXPECT_EQ(r.AddPoint({20, 0}), 2);
  EXPECT_EQ(r.AddPoint({30, 0}), 3);
  r.ResultWithResidual(&out, {1, 0}, {-1, 0});
  EXPECT_EQ(r.spanCopy, 30.0);
  EXPECT_EQ(out.p0, IPOINT(0, 0));
  EXPECT_EQ(out.p3, IPOINT(30, 0));
  const double straight = r.residual;

  // A polyline that bends away from its fit leaves a larger residual.
  r.Reset(DPOINT(0, 0));
  r.AddVector(VECTOR({0, 0}, {10, 40}));
  r.AddPoint({30, 0});
  r.ResultWithResidual(&out, {1, 0}, {-1, 0});
  EXPECT_GT(r.residual, straight);
}

}  // namespace
}  // namespace eng
