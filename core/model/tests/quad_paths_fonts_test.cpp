// Quadratic contours, the cubic-to-quadratic conversion and the tidying of
// quadratic outlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/bezier.h"
#include "kip/model/paths.h"
#include "kip/model/quad_paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;
FixPoint Pt(double x, double y) { return FixPoint{F(x), F(y)}; }

std::ostringstream& s(PathProcs* q) { return *static_cast<std::ostringstream*>(q->data); }

// What a walk sends, as text.
std::string Walk(Obj path, bool withQuad = true) {
  std::ostringstream out;
  PathProcs p;
  PathIterInit(path, &p, nullptr);
  p.data = &out;
  p.move = [](Fixed x, Fixed y, PathProcs* q) { s(q) << "m" << FixedToDouble(x) << "," << FixedToDouble(y) << " "; };
  p.line = [](Fixed x, Fixed y, PathProcs* q) { s(q) << "l" << FixedToDouble(x) << "," << FixedToDouble(y) << " "; };
  p.curve = [](Fixed, Fixed, Fixed, Fixed, Fixed x, Fixed y, PathProcs* q) {
    s(q) << "c" << FixedToDouble(x) << "," << FixedToDouble(y) << " ";
  };
  if (withQuad) {
    p.quad = [](Fixed cx, Fixed cy, Fixed x, Fixed y, PathProcs* q) {
      s(q) << "q" << FixedToDouble(cx) << "," << FixedToDouble(cy) << ">" << FixedToDouble(x) << ","
           << FixedToDouble(y) << " ";
    };
  } else {
    p.quad = nullptr;
  }
  p.close = [](PathProcs* q) { s(q) << "z"; };
  Send<sel::PathForAll_t>(path, &p);
  return out.str();
}

std::vector<uint8_t> Kinds(Obj path) {
  std::vector<uint8_t> k;
  for (int32_t i = 0; i < PointArrayCount(path); ++i) k.push_back(PointArrayRecords(path)[i].kind);
  return k;
}

class QuadPathTest : public ModelTest {};

TEST_F(QuadPathTest, RecordsAndWalk) {
  Obj q = ObjectRetain(NewQuadPath());
  Send<sel::Lineto_t>(q, F(0), F(0));  // on an empty contour: the start
  Send<sel::Quadto_t>(q, F(50), F(100), F(100), F(0));
  Send<sel::Lineto_t>(q, F(100), F(-10));
  Send<sel::Moveto_t>(q, F(200), F(0));
  Send<sel::Lineto_t>(q, F(250), F(0));
  EXPECT_EQ(Kinds(q), (std::vector<uint8_t>{3, 5, 3, 2, 3, 1, 3, 2, 3}));
  EXPECT_EQ(Walk(q), "m0,0 q50,100>100,0 l100,-10 m200,0 l250,0 ");
  // Without a quadratic handler the quadratic is raised to a cubic.
  EXPECT_EQ(Walk(q, false), "m0,0 c100,0 l100,-10 m200,0 l250,0 ");
  ObjectRelease(q);
}

// The closed form after tidying ends with the closing segment's control:
// the walk draws it as the closing quadratic, and reversal keeps it last.
TEST_F(QuadPathTest, TrailingControlClosesWithAQuadratic) {
  Obj q = ObjectRetain(NewQuadPath());
  Send<sel::Moveto_t>(q, F(0), F(0));
  Send<sel::Quadto_t>(q, F(50), F(50), F(100), F(0));
  PathPoint c{F(50), F(-50), 0, kPointQuad, 0};
  Send<sel::PathInsert_t>(q, 1, PointArrayCount(q));
  Send<sel::SetPhysPoint_t>(q, PointArrayCount(q) - 1, &c);
  Send<sel::SetClosed_t>(q, true);
  EXPECT_EQ(Walk(q), "m0,0 q50,50>100,0 q50,-50>0,0 z");
  Send<sel::Reverse_t>(q);
  EXPECT_EQ(Walk(q), "m100,0 q50,50>0,0 q50,-50>100,0 z");
  EXPECT_EQ(PointArrayRecords(q)[3].kind, kPointQuad);
  // An odd count turns round whole.
  Obj r = ObjectRetain(NewQuadPath());
  Send<sel::Moveto_t>(r, F(0), F(0));
  Send<sel::Lineto_t>(r, F(10), F(0));
  Send<sel::Reverse_t>(r);
  EXPECT_EQ(Walk(r), "m10,0 l0,0 ");
  ObjectRelease(r);
  ObjectRelease(q);
}

TEST_F(QuadPathTest, ToQuadOfACubicContour) {
  Obj c = ObjectRetain(NewCubicPath());
  Send<sel::Moveto_t>(c, F(0), F(0));
  Send<sel::Curveto_t>(c, F(0), F(55), F(45), F(100), F(100), F(100));
  Send<sel::Lineto_t>(c, F(100), F(0));
  Send<sel::Close_t>(c);
  Obj q = ObjectRetain(Send<sel::ToQuad_t>(c));
  ASSERT_TRUE(ObjectIsKindOf(q, kClass_QuadPath));
  EXPECT_TRUE(Send<sel::IsClosed_t>(q));
  const std::string walk = Walk(q);
  EXPECT_EQ(walk.rfind("m0,0 q", 0), 0u) << walk;
  EXPECT_NE(walk.find("l100,0 l0,0 z"), std::string::npos) << walk;
  ObjectRelease(q);
  ObjectRelease(c);
}

// ---- CubicToQuads ----
struct Quads {
  int n;
  FixPoint pts[kCubicToQuadsMaxPoints];
};
Quads Convert(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
  Quads q;
  q.n = CubicToQuads(q.pts, Pt(x0, y0), Pt(x1, y1), Pt(x2, y2), Pt(x3, y3));
  return q;
}

double CubicAt(const double* v, double t) {
  const double u = 1 - t;
  return u * u * u * v[0] + 3 * u * u * t * v[1] + 3 * u * t * t * v[2] + t * t * t * v[3];
}

// Distance from a point to a curve: the nearest of dense samples, refined.
template <typename Curve>
double Nearest(const Curve& f, int samples, double px, double py) {
  auto d2 = [&](double t) {
    double x, y;
    f(t, &x, &y);
    return (x - px) * (x - px) + (y - py) * (y - py);
  };
  double bestT = 0, best = d2(0);
  for (int k = 1; k <= samples; ++k) {
    const double d = d2(static_cast<double>(k) / samples);
    if (d < best) best = d, bestT = static_cast<double>(k) / samples;
  }
  for (double step = 1.0 / samples; step > 1e-9; step /= 2) {
    for (double t : {bestT - step, bestT + step}) {
      if (t < 0 || t > 1) continue;
      const double d = d2(t);
      if (d < best) best = d, bestT = t;
    }
  }
  return std::sqrt(best);
}

// Largest distance between the pieces and the cubic, by dense sampling of
// both ways round (pieces to cubic and cubic to pieces).
double Deviation(const double* x, const double* y, const Quads& q) {
  auto cubic = [&](double t, double* px, double* py) {
    *px = CubicAt(x, t);
    *py = CubicAt(y, t);
  };
  auto piece = [&](int i) {
    return [&q, i](double t, double* px, double* py) {
      const double u = 1 - t;
      auto c = [&](int j, bool isX) { return FixedToDouble(isX ? q.pts[i + j].x : q.pts[i + j].y); };
      *px = u * u * c(0, true) + 2 * u * t * c(1, true) + t * t * c(2, true);
      *py = u * u * c(0, false) + 2 * u * t * c(1, false) + t * t * c(2, false);
    };
  };
  double worst = 0;
  for (int i = 0; i + 2 < q.n; i += 2) {
    for (int k = 0; k <= 64; ++k) {
      double px, py;
      piece(i)(k / 64.0, &px, &py);
      worst = std::max(worst, Nearest(cubic, 400, px, py));
    }
  }
  for (int k = 0; k <= 400; ++k) {
    double px, py;
    cubic(k / 400.0, &px, &py);
    double best = 1e300;
    for (int i = 0; i + 2 < q.n; i += 2) best = std::min(best, Nearest(piece(i), 32, px, py));
    worst = std::max(worst, best);
  }
  return worst;
}

TEST(CubicToQuadsTest, TableOfCases) {
  // Straight: a line serves.
  EXPECT_EQ(Convert(0, 0, 10, 10, 20, 20, 30, 30).n, 0);
  EXPECT_EQ(Convert(5, 5, 5, 5, 5, 5, 5, 5).n, 0);  // all points equal
  // A quadratic raised to a cubic comes back as one piece.
  Quads one = Convert(0, 0, 20, 40, 40, 40, 60, 0);
  ASSERT_EQ(one.n, 3);
  EXPECT_NEAR(FixedToDouble(one.pts[1].x), 30, 1e-3);
  EXPECT_NEAR(FixedToDouble(one.pts[1].y), 60, 1e-3);
  // First control on the start: the start direction comes from t = 1/8.
  Quads shortStart = Convert(0, 0, 0, 0, 30, 40, 60, 0);
  ASSERT_GT(shortStart.n, 0);
  const double sx[4] = {0, 0, 30, 60}, sy[4] = {0, 0, 40, 0};
  EXPECT_LE(Deviation(sx, sy, shortStart), 0.25);
  // S-shaped with parallel end tangents: no single piece.
  Quads s = Convert(0, 0, 40, 0, 60, 100, 100, 100);
  EXPECT_GE(s.n, 5);
  const double qx[4] = {0, 40, 60, 100}, qy[4] = {0, 0, 100, 100};
  EXPECT_LE(Deviation(qx, qy, s), 0.25);
  // An end tangent just off vertical (|x| / |y| below 1/256) is vertical.
  Quads snapped = Convert(0, 0, 0.1, 60, 40, 100, 100, 100);
  ASSERT_GT(snapped.n, 0);
  EXPECT_EQ(snapped.pts[1].x, 0);
}

// Nearly parallel tangents (a long flat S) would put three-piece controls
// far off the curve; the conversion keeps every piece within tolerance.
// Curves that double back on themselves (cusps, loops at the coordinate
// limits) at least keep every point inside the cubic's control box: no
// spikes.
TEST(CubicToQuadsTest, NearParallelTangentsMakeNoSpikes) {
  const struct {
    double c[8];
    bool cusp;
  } cases[] = {{{0, 0, 300, 0.01, -200, 0.02, 100, 0}, false},
               {{0, 0, 120, 80, -20, 80, 100, 0}, false},
               {{0, 0, 100, 1, 0, 2, 100, 3}, false},
               {{0, 0, 1000, 1, -900, 2, 100, 3}, true},
               {{-32767, -32767, 32767, 32767, -32767, 32767, 32767, -32767}, true}};
  for (const auto& k : cases) {
    const double* c = k.c;
    const Quads q = Convert(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    const double x[4] = {c[0], c[2], c[4], c[6]}, y[4] = {c[1], c[3], c[5], c[7]};
    ASSERT_GT(q.n, 0);
    ASSERT_LE(q.n, kCubicToQuadsMaxPoints);
    if (!k.cusp) EXPECT_LE(Deviation(x, y, q), 0.25 + 1e-3) << c[2];
    for (int i = 0; i < q.n; ++i) {
      EXPECT_GE(FixedToDouble(q.pts[i].x), *std::min_element(x, x + 4) - 1e-3);
      EXPECT_LE(FixedToDouble(q.pts[i].x), *std::max_element(x, x + 4) + 1e-3);
      EXPECT_GE(FixedToDouble(q.pts[i].y), *std::min_element(y, y + 4) - 1e-3);
      EXPECT_LE(FixedToDouble(q.pts[i].y), *std::max_element(y, y + 4) + 1e-3);
    }
  }
}

// Every distinct cubic of NimbusSans, in the editor's units (125 of its
// 1000): each result within 0.25 unit; piece counts against cu2qu.
TEST(CubicToQuadsTest, NimbusSansSegmentsWithinTolerance) {
  std::ifstream in(std::string(KIP_TEST_DATA_DIR) + "/nimbus_sans_cubics.txt");
  std::ifstream counts(std::string(KIP_TEST_DATA_DIR) + "/nimbus_sans_cu2qu.txt");
  std::string line, countLine;
  int segments = 0, lines = 0;
  long ours = 0, theirs = 0;
  double worst = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    do {
      std::getline(counts, countLine);
    } while (!countLine.empty() && countLine[0] == '#');
    std::istringstream fields(line);
    fields.imbue(std::locale::classic());
    double v[8];
    for (double& x : v) fields >> x;
    for (double& x : v) x *= 0.125;
    const Quads q = Convert(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    const double x[4] = {v[0], v[2], v[4], v[6]}, y[4] = {v[1], v[3], v[5], v[7]};
    ++segments;
    theirs += std::stol(countLine);
    if (q.n == 0) {
      ++lines;
      ++ours;
      continue;
    }
    ours += (q.n - 1) / 2;
    const double d = Deviation(x, y, q);
    worst = std::max(worst, d);
    EXPECT_LE(d, 0.25 + 1e-3) << line;
  }
  EXPECT_EQ(segments, 3613);
  std::printf("CubicToQuads on %d NimbusSans cubics: %ld pieces (%d lines), cu2qu %ld; worst %.4f unit\n",
              segments, ours, lines, theirs, worst);
}

// ---- tidying ----
TEST_F(QuadPathTest, TidyRemovesImpliedAndRepeatedRecords) {
  Obj comp = ObjectRetain(NewCompPathObject());
  Obj q = NewQuadPath();
  CompPathAppend(comp, q);
  // A circle-like contour: anchors halfway between controls are implied,
  // the one off the midpoint stays.
  Send<sel::Moveto_t>(q, F(0), F(50));
  Send<sel::Quadto_t>(q, F(0), F(100), F(50), F(100));     // anchor (50,100): midpoint of (0,100),(100,100)
  Send<sel::Quadto_t>(q, F(100), F(100), F(100), F(50));   // anchor (100,50): not between (100,100),(100,0)? it is
  Send<sel::Quadto_t>(q, F(100), F(0), F(70), F(0));       // (70,0): on the line, off the midpoint
  Send<sel::Quadto_t>(q, F(0), F(0), F(0), F(50));         // back to the start
  Send<sel::SetClosed_t>(q, true);
  const int32_t before = PointArrayCount(q);
  const int32_t removed = QuadCompPathTidy(comp);
  EXPECT_EQ(PointArrayCount(q), before - removed);
  std::vector<FixPoint> left;
  for (int32_t i = 0; i < PointArrayCount(q); ++i) left.push_back({PointArrayRecords(q)[i].x, PointArrayRecords(q)[i].y});
  auto has = [&](double x, double y) {
    return std::find(left.begin(), left.end(), Pt(x, y)) != left.end();
  };
  EXPECT_FALSE(has(50, 100));
  EXPECT_FALSE(has(100, 50));
  EXPECT_TRUE(has(70, 0));
  // Three records at one place become two.
  Obj r = NewQuadPath();
  CompPathAppend(comp, r);
  Send<sel::Moveto_t>(r, F(0), F(0));
  Send<sel::Lineto_t>(r, F(10), F(0));
  Send<sel::Lineto_t>(r, F(10), F(0));
  Send<sel::Lineto_t>(r, F(10), F(10));
  const int32_t n = PointArrayCount(r);
  QuadCompPathTidy(comp);
  EXPECT_LT(PointArrayCount(r), n);
  int run = 0, longest = 0;
  for (int32_t i = 0; i < PointArrayCount(r); ++i) {
    const PathPoint& a = PointArrayRecords(r)[i];
    run = (i > 0 && a.x == PointArrayRecords(r)[i - 1].x && a.y == PointArrayRecords(r)[i - 1].y) ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  EXPECT_LE(longest, 2);
  ObjectRelease(comp);
}

TEST(PointNearLineTest, Cases) {
  EXPECT_TRUE(PointNearLine(Pt(0, 0), Pt(50, 0.2), Pt(100, 0)));
  EXPECT_FALSE(PointNearLine(Pt(0, 0), Pt(50, 2), Pt(100, 0)));
  EXPECT_FALSE(PointNearLine(Pt(0, 0), Pt(150, 0), Pt(100, 0)));   // beyond the end
  EXPECT_FALSE(PointNearLine(Pt(0, 0), Pt(0.01, 0), Pt(0.05, 0)));  // ends too close
}

}  // namespace
}  // namespace kip::testing
