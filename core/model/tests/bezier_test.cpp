// Bezier primitives: the table cases, degenerate and extreme segments, and
// every cubic segment of a real font checked against fontTools' bounds and
// against dense sampling.
#include "kip/model/bezier.h"
#include "kip/testing/fixed_number.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kip {
namespace {

using ::kip::testing::F;

FixBezier Seg(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
  return FixBezier{{F(x0), F(y0)}, {F(x1), F(y1)}, {F(x2), F(y2)}, {F(x3), F(y3)}};
}

// The exact curve in double precision (Bernstein form), in units.
struct Point {
  double x;
  double y;
};
Point At(const FixBezier& s, double t) {
  const double u = 1 - t;
  const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
  return {(w0 * s.p0.x + w1 * s.p1.x + w2 * s.p2.x + w3 * s.p3.x) / 65536.0,
          (w0 * s.p0.y + w1 * s.p1.y + w2 * s.p2.y + w3 * s.p3.y) / 65536.0};
}
// The curve as the editor parametrises it: a straight segment (four
// collinear points) moves linearly from p0 to p3.
Point AtModel(const FixBezier& s, double t) {
  if (!IsStraightCubic(s)) return At(s, t);
  return {(s.p0.x + (static_cast<double>(s.p3.x) - s.p0.x) * t) / 65536.0,
          (s.p0.y + (static_cast<double>(s.p3.y) - s.p0.y) * t) / 65536.0};
}
double Dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
// An upper bound of |P'(t)| in units: three times the longest control leg.
double MaxSpeed(const FixBezier& s) {
  const Point p[4] = {{s.p0.x / 65536.0, s.p0.y / 65536.0}, {s.p1.x / 65536.0, s.p1.y / 65536.0},
                      {s.p2.x / 65536.0, s.p2.y / 65536.0}, {s.p3.x / 65536.0, s.p3.y / 65536.0}};
  return 3 * std::max({Dist(p[0], p[1]), Dist(p[1], p[2]), Dist(p[2], p[3])});
}

// ---- the font fixture ----

struct FontSegment {
  FixBezier seg;
  double bounds[4];  // xmin, ymin, xmax, ymax from fontTools
};

const std::vector<FontSegment>& FontSegments() {
  static const std::vector<FontSegment> segments = [] {
    std::vector<FontSegment> out;
    std::ifstream in(std::string(KIP_TEST_DATA_DIR) + "/nimbus_sans_cubics.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      fields.imbue(std::locale::classic());
      double v[12];
      for (double& x : v) fields >> x;
      if (!fields) continue;
      out.push_back({Seg(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]), {v[8], v[9], v[10], v[11]}});
    }
    return out;
  }();
  return segments;
}

TEST(BezierFontTest, FixtureHoldsEveryDistinctSegment) {
  EXPECT_EQ(FontSegments().size(), 3613u);  // 4854 segments, 3613 distinct
}

TEST(BezierFontTest, BoundsEqualFontToolsWithinTwoUnitsOf65536) {
  int interior = 0;
  for (const FontSegment& s : FontSegments()) {
    FixRect box;
    FixBezierPoly poly;
    BezierBounds(s.seg, &box, &poly);
    const Fixed expected[4] = {F(s.bounds[0]), F(s.bounds[1]), F(s.bounds[2]), F(s.bounds[3])};
    const Fixed got[4] = {box.left, box.bottom, box.right, box.top};
    for (int i = 0; i < 4; ++i) {
      ASSERT_LE(std::abs(got[i] - expected[i]), 2)
          << "edge " << i << " of " << s.seg.p0.x / 65536.0 << "," << s.seg.p0.y / 65536.0 << " ... "
          << s.seg.p3.x / 65536.0 << "," << s.seg.p3.y / 65536.0;
    }
    if (s.bounds[0] < std::min(s.seg.p0.x, s.seg.p3.x) / 65536.0 ||
        s.bounds[1] < std::min(s.seg.p0.y, s.seg.p3.y) / 65536.0 ||
        s.bounds[2] > std::max(s.seg.p0.x, s.seg.p3.x) / 65536.0 ||
        s.bounds[3] > std::max(s.seg.p0.y, s.seg.p3.y) / 65536.0) {
      ++interior;
    }
  }
  EXPECT_GT(interior, 100);  // the fixture does exercise extremes between the anchors
}

TEST(BezierFontTest, NearestParameterOfSampledPointsComesBack) {
  for (const FontSegment& s : FontSegments()) {
    // The search stops at steps of 4/65536 in t: the point found lies
    // within that much travel of the sample (plus rounding).
    const double tolerance = MaxSpeed(s.seg) * 8.0 / 65536.0 + 3.0 / 65536.0;
    for (double t : {0.0, 0.13, 0.5, 0.77, 1.0}) {
      const Point p = At(s.seg, t);
      const Fixed found = BezierNearestParam(s.seg, F(p.x), F(p.y));
      ASSERT_GE(found, 0);
      ASSERT_LE(found, kFixedOne);
      ASSERT_LE(Dist(At(s.seg, FixedToDouble(found)), p), tolerance)
          << "t " << t << " found " << FixedToDouble(found);
    }
  }
}

// Dense sampling: the crossings of the two curves' polylines.
struct Crossing {
  double ta;
  double tb;
  double sine;  // of the angle between the polylines there
};

std::vector<Crossing> DenseCrossings(const FixBezier& a, const FixBezier& b) {
  constexpr int kSamples = 160;
  Point pa[kSamples + 1];
  Point pb[kSamples + 1];
  for (int i = 0; i <= kSamples; ++i) {
    pa[i] = AtModel(a, static_cast<double>(i) / kSamples);
    pb[i] = AtModel(b, static_cast<double>(i) / kSamples);
  }
  std::vector<Crossing> out;
  for (int i = 0; i < kSamples; ++i) {
    const double ax0 = std::min(pa[i].x, pa[i + 1].x), ax1 = std::max(pa[i].x, pa[i + 1].x);
    const double ay0 = std::min(pa[i].y, pa[i + 1].y), ay1 = std::max(pa[i].y, pa[i + 1].y);
    for (int j = 0; j < kSamples; ++j) {
      if (std::max(pb[j].x, pb[j + 1].x) < ax0 || std::min(pb[j].x, pb[j + 1].x) > ax1 ||
          std::max(pb[j].y, pb[j + 1].y) < ay0 || std::min(pb[j].y, pb[j + 1].y) > ay1) {
        continue;
      }
      const double dxa = pa[i + 1].x - pa[i].x, dya = pa[i + 1].y - pa[i].y;
      const double dxb = pb[j + 1].x - pb[j].x, dyb = pb[j + 1].y - pb[j].y;
      const double den = dxa * dyb - dya * dxb;
      if (den == 0) continue;
      const double ex = pb[j].x - pa[i].x, ey = pb[j].y - pa[i].y;
      const double u = (ex * dyb - ey * dxb) / den;
      const double v = (ex * dya - ey * dxa) / den;
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      const double sine = std::fabs(den) / (std::hypot(dxa, dya) * std::hypot(dxb, dyb));
      out.push_back({(i + u) / kSamples, (j + v) / kSamples, sine});
    }
  }
  std::sort(out.begin(), out.end(), [](const Crossing& x, const Crossing& y) { return x.ta < y.ta; });
  return out;
}

// Pairs of font segments laid over each other (B moved so that its box is
// centred on A's): every intersection found is a real meeting point, and
// every clear crossing that dense sampling finds is found.
TEST(BezierFontTest, IntersectionsAgreeWithDenseSampling) {
  const auto& all = FontSegments();
  std::mt19937 rng(2024);
  int pairs = 0;
  int crossingsChecked = 0;
  int found = 0;
  for (int k = 0; k < 1500; ++k) {
    const FixBezier& a = all[rng() % all.size()].seg;
    FixBezier b = all[rng() % all.size()].seg;
    FixRect ba;
    FixRect bb;
    BezierBounds(a, &ba);
    BezierBounds(b, &bb);
    const Fixed dx = ((ba.left + ba.right) >> 1) - ((bb.left + bb.right) >> 1);
    const Fixed dy = ((ba.bottom + ba.top) >> 1) - ((bb.bottom + bb.top) >> 1);
    for (FixPoint* p : {&b.p0, &b.p1, &b.p2, &b.p3}) {
      p->x += dx;
      p->y += dy;
    }
    if (a.p0 == b.p0 || a.p0 == b.p3 || a.p3 == b.p0 || a.p3 == b.p3) continue;
    ++pairs;
    CrossingRec rec;
    rec.curA = a;
    rec.curB = b;
    BezierToPoly(a, &rec.polyCurA);
    BezierToPoly(b, &rec.polyCurB);
    rec.findAll = 1;
    const int n = CrossingFind(&rec);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 4);
    found += n;
    const double tolerance = 0.05 + (MaxSpeed(a) + MaxSpeed(b)) * 4.0 / 65536.0;
    for (int i = 0; i < n; ++i) {
      const Point pa = AtModel(a, FixedToDouble(rec.tA[i]));
      const Point pb = AtModel(b, FixedToDouble(rec.tB[i]));
      ASSERT_LE(Dist(pa, pb), tolerance) << "pair " << k << " intersection " << i;
      if (i > 0) {
        ASSERT_GT(rec.tA[i], rec.tA[i - 1]);  // increasing along curA
      }
    }
    const std::vector<Crossing> dense = DenseCrossings(a, b);
    if (dense.size() > 4) continue;
    for (size_t c = 0; c < dense.size(); ++c) {
      // Only clear crossings: not grazing, away from other crossings and
      // from the ends of A.
      const bool clear = dense[c].sine > 0.2 && dense[c].ta > 0.02 && dense[c].ta < 0.98 &&
                         (c == 0 || dense[c].ta - dense[c - 1].ta > 0.1) &&
                         (c + 1 == dense.size() || dense[c + 1].ta - dense[c].ta > 0.1);
      if (!clear) continue;
      ++crossingsChecked;
      bool matched = false;
      for (int i = 0; i < n && !matched; ++i) {
        matched = std::fabs(FixedToDouble(rec.tA[i]) - dense[c].ta) < 0.02 &&
                  std::fabs(FixedToDouble(rec.tB[i]) - dense[c].tb) < 0.02;
      }
      ASSERT_TRUE(matched) << "pair " << k << ": crossing at tA " << dense[c].ta << " tB " << dense[c].tb
                           << " not found (" << n << " found)";
    }
  }
  EXPECT_GT(pairs, 1000);
  EXPECT_GT(crossingsChecked, 500);
  EXPECT_GT(found, 500);
}

// ---- table cases ----

TEST(BezierTest, QuadToCubic) {
  FixBezier c;
  QuadToCubic(0, 0, F(3), F(3), F(6), 0, &c);
  EXPECT_EQ(c.p1, (FixPoint{F(2), F(2)}));
  EXPECT_EQ(c.p2, (FixPoint{F(4), F(2)}));
  EXPECT_EQ(c.p3, (FixPoint{F(6), 0}));
  // Differences that are not multiples of 3 raw units truncate toward zero,
  // and the second control is computed from the first.
  QuadToCubic(0, 0, 1, -1, 2, -2, &c);
  EXPECT_EQ(c.p1, (FixPoint{0, 0}));
  EXPECT_EQ(c.p2, (FixPoint{0, 0}));
  QuadToCubic(0, 0, 5, 0, 4, 0, &c);  // p1 = 10/3 = 3, p2 = 3 + 4/3 = 4
  EXPECT_EQ(c.p1.x, 3);
  EXPECT_EQ(c.p2.x, 4);
}

TEST(BezierTest, PolynomialFormAndSplitting) {
  const FixBezier line = Seg(0, 0, 1, 1, 2, 2, 4, 4);  // controls on the line, not on the anchors
  FixBezierPoly poly;
  EXPECT_TRUE(BezierToPoly(line, &poly));
  EXPECT_EQ(poly.a, (FixPoint{0, 0}));
  EXPECT_EQ(poly.b, (FixPoint{0, 0}));
  FixPoint p;
  BezierPolyEval(poly, F(0.25), &p);
  EXPECT_EQ(p, (FixPoint{F(1), F(1)}));  // linear from p0 to p3
  FixBezier left;
  FixBezier right;
  BezierSplit(line, kFixedHalf, &left, &right);  // the straight rule, also at 1/2
  EXPECT_EQ(left.p1, left.p0);
  EXPECT_EQ(left.p2, (FixPoint{F(2), F(2)}));
  EXPECT_EQ(right.p2, right.p3);

  const FixBezier curve = Seg(0, 0, 1, 5, 7, 5, 8, 1);
  EXPECT_FALSE(BezierToPoly(curve, &poly));
  BezierPolyEval(poly, kFixedOne, &p);
  EXPECT_EQ(p, curve.p3);
  FixBezier halfL;
  FixBezier halfR;
  BezierSplit(curve, kFixedHalf, &left, &right);
  BezierSplitHalf(curve, &halfL, &halfR);
  EXPECT_EQ(left.p1, halfL.p1);
  EXPECT_EQ(left.p2, halfL.p2);
  EXPECT_EQ(left.p3, halfL.p3);
  EXPECT_EQ(right.p1, halfR.p1);
  // Odd raw sums truncate toward minus infinity.
  BezierSplitHalf(FixBezier{{0, 0}, {-1, -1}, {-1, -1}, {-1, -1}}, &halfL, &halfR);
  EXPECT_EQ(halfL.p1, (FixPoint{-1, -1}));
  // A split at t lands on the curve.
  BezierSplit(curve, F(0.3), &left, &right);
  const Point at = At(curve, FixedToDouble(F(0.3)));
  EXPECT_NEAR(left.p3.x / 65536.0, at.x, 1e-4);
  EXPECT_NEAR(left.p3.y / 65536.0, at.y, 1e-4);
  EXPECT_EQ(left.p3, right.p0);
}

TEST(BezierTest, BoundsOfTheCurveNotOfTheControls) {
  FixRect box;
  BezierBounds(Seg(0, 0, 0, 10, 10, 10, 10, 0), &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, F(10));
  EXPECT_EQ(box.bottom, 0);
  EXPECT_EQ(box.top, F(7.5));
  BezierBounds(Seg(0, 0, -5, 0, 15, 0, 10, 0), &box);  // straight: the anchors' box
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, F(10));
  BezierBounds(Seg(3, 4, 3, 4, 3, 4, 3, 4), &box);  // all points equal
  EXPECT_EQ(box.left, F(3));
  EXPECT_EQ(box.right, F(3));
  EXPECT_EQ(box.top, F(4));
  // Coordinates at +-32767: the 32-bit polynomial would wrap; the box is
  // still the curve's.
  BezierBounds(Seg(-32767, 0, -32767, 32767, 32767, 32767, 32767, 0), &box);
  EXPECT_EQ(box.left, F(-32767));
  EXPECT_EQ(box.right, F(32767));
  EXPECT_NEAR(FixedToDouble(box.top), 32767 * 0.75, 1e-3);
  EXPECT_EQ(box.bottom, 0);
}

TEST(BezierTest, NearestParameter) {
  const FixBezier curve = Seg(0, 0, 10, 20, 30, 20, 40, 0);
  EXPECT_EQ(BezierNearestParam(curve, curve.p0.x, curve.p0.y), 0);
  EXPECT_EQ(BezierNearestParam(curve, curve.p3.x, curve.p3.y), kFixedOne);
  const Point mid = At(curve, 0.5);
  EXPECT_NEAR(BezierNearestParam(curve, F(mid.x), F(mid.y)), kFixedHalf, 8);
  // More than 10 units away: the answer of the second pass, from the end.
  const Fixed far = BezierNearestParam(curve, F(45), F(-30));
  EXPECT_GT(far, F(0.9));
  const FixBezier dot = Seg(1, 1, 1, 1, 1, 1, 1, 1);
  const Fixed t = BezierNearestParam(dot, F(50), F(50));
  EXPECT_GE(t, 0);
  EXPECT_LE(t, kFixedOne);
}

TEST(BezierTest, StepUntilMoved) {
  FixBezierPoly poly;
  BezierToPoly(Seg(0, 0, 10, 0, 20, 0, 30, 0), &poly);
  FixPoint p;
  BezierStepUntilMoved(poly, 0, 2048, &p);
  EXPECT_EQ(FixedRound(p.x), 1);  // y does not move, so x alone decides
  BezierStepUntilMoved(poly, kFixedOne, -2048, &p);
  EXPECT_EQ(FixedRound(p.x), 29);
  // End points less than half a unit apart (a tiny segment, or a loop back
  // to its start): P(t) at once.
  BezierToPoly(Seg(0, 0, 30, 40, -30, 40, 0.2, 0.2), &poly);
  BezierStepUntilMoved(poly, F(0.5), 2048, &p);
  FixPoint at;
  BezierPolyEval(poly, F(0.5), &at);
  EXPECT_EQ(p, at);
  // A step of 0 cannot move: answered at once instead of looping.
  BezierToPoly(Seg(0, 0, 10, 0, 20, 0, 30, 0), &poly);
  BezierStepUntilMoved(poly, F(0.5), 0, &p);
  BezierPolyEval(poly, F(0.5), &at);
  EXPECT_EQ(p, at);
  // Stepping off the end answers the last point reached.
  BezierStepUntilMoved(poly, kFixedOne, 2048, &p);
  EXPECT_EQ(p, (FixPoint{F(30), 0}));
}

TEST(BezierTest, LeftmostPoint) {
  BezierLeftmost l;
  // A bulge to the left: x(1/2) = 0.25.
  BezierLeftmostPoint(&l, Seg(10, 0, -3, 0, -3, 20, 10, 20));
  EXPECT_NEAR(FixedToDouble(l.leftmost.x), 0.25, 1e-3);
  EXPECT_NEAR(FixedToDouble(l.leftmost.y), 10, 1e-2);
  EXPECT_NE(FixedRound(l.after.y), FixedRound(l.leftmost.y));
  EXPECT_NE(FixedRound(l.before.y), FixedRound(l.leftmost.y));
  EXPECT_GT(l.after.y, l.leftmost.y);
  EXPECT_LT(l.before.y, l.leftmost.y);
  // Leftmost at the start.
  BezierLeftmostPoint(&l, Seg(0, 0, 5, 5, 10, 5, 15, 0));
  EXPECT_EQ(l.leftmost, (FixPoint{0, 0}));
  // Leftmost at the end, with a bulge to the right first: the end, not the
  // start, whatever the extremes say.
  BezierLeftmostPoint(&l, Seg(0, 0, 10, 5, -20, 10, -30, 15));
  EXPECT_EQ(l.leftmost, (FixPoint{F(-30), F(15)}));
  BezierLeftmostPoint(&l, Seg(0, 0, 0, 5, 0, 5, -8, 10));
  EXPECT_EQ(l.leftmost, (FixPoint{F(-8), F(10)}));
  // Degenerate: all points equal.
  BezierLeftmostPoint(&l, Seg(2, 2, 2, 2, 2, 2, 2, 2));
  EXPECT_EQ(l.leftmost, (FixPoint{F(2), F(2)}));
  EXPECT_EQ(l.after, (FixPoint{F(2), F(2)}));
}

TEST(BezierTest, SpansAndCrossings) {
  // Sharing only an end point: true at once, both collapsed onto it.
  BezierSpan a{Seg(0, 0, 1, 2, 3, 2, 4, 0)};
  BezierSpan b{Seg(4, 0, 5, -2, 7, -2, 8, 0)};
  ASSERT_TRUE(BezierSpansIntersect(&a, &b));
  EXPECT_EQ(a.t0, kFixedOne);
  EXPECT_EQ(a.t1, kFixedOne);
  EXPECT_EQ(b.t0, 0);
  EXPECT_EQ(b.t1, 0);
  EXPECT_EQ(a.seg.p0, a.seg.p3);
  // Disjoint hull boxes.
  BezierSpan c{Seg(0, 0, 1, 1, 2, 1, 3, 0)};
  BezierSpan d{Seg(0, 5, 1, 6, 2, 6, 3, 5)};
  EXPECT_FALSE(BezierSpansIntersect(&c, &d));

  // An S-curve crossing a line three times.  (The line is not centred on
  // the curve: exactly equal subdivision points count as shared end points.)
  CrossingRec rec;
  rec.curA = Seg(0, -10, 10, 30, 20, -30, 30, 10);
  rec.curB = Seg(-5, 0, -5, 0, 37, 0, 37, 0);
  rec.findAll = 0;
  EXPECT_EQ(CrossingFind(&rec), 1);
  rec.findAll = 1;
  ASSERT_EQ(CrossingFind(&rec), 3);
  const std::vector<Crossing> dense = DenseCrossings(rec.curA, rec.curB);
  ASSERT_EQ(dense.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(FixedToDouble(rec.tA[i]), dense[i].ta, 2e-3) << i;  // in increasing order
    EXPECT_NEAR(FixedToDouble(rec.tB[i]), dense[i].tb, 2e-3) << i;
  }
}

TEST(BezierTest, BadSegmentsNeverHang) {
  const FixBezier dot = Seg(5, 5, 5, 5, 5, 5, 5, 5);
  CrossingRec rec;
  rec.curA = dot;
  rec.curB = dot;
  rec.findAll = 1;
  EXPECT_EQ(CrossingFind(&rec), 1);  // the same point: met at once
  rec.curB = Seg(5, 6, 5, 6, 5, 6, 5, 6);
  EXPECT_EQ(CrossingFind(&rec), 0);

  // Coordinates at the ends of the range, crossing each other.
  rec.curA = Seg(-32767, -32767, -32767, 32767, 32767, 32767, 32767, -32767);
  rec.curB = Seg(-32767, 0, 0, -32767, 0, 32767, 32767, 1);
  const int n = CrossingFind(&rec);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 4);

  // Near-tangent curves: one arc just above another, and one touching it.
  rec.curA = Seg(0, 0, 30, 40, 70, 40, 100, 0);
  rec.curB = rec.curA;
  for (FixPoint* p : {&rec.curB.p0, &rec.curB.p1, &rec.curB.p2, &rec.curB.p3}) p->y += 3;  // 3 raw units
  rec.curB.p0.x += 1;
  EXPECT_LE(CrossingFind(&rec), 4);
  // Identical curves meet at their shared start.
  rec.curB = rec.curA;
  EXPECT_GE(CrossingFind(&rec), 1);

  // Other primitives on extreme and degenerate input.
  FixBezierPoly poly;
  BezierToPoly(FixBezier{{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, {0, 0}, {INT32_MAX, INT32_MAX}}, &poly);
  FixPoint p;
  BezierStepUntilMoved(poly, 0, 1, &p);
  BezierStepUntilMoved(poly, 0, INT32_MIN, &p);
  BezierLeftmost l;
  BezierLeftmostPoint(&l, FixBezier{{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, {0, 0}, {INT32_MAX, INT32_MAX}});
  (void)BezierNearestParam(FixBezier{{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {0, 0}, {INT32_MIN, 0}},
                           INT32_MAX, INT32_MIN);
  EXPECT_TRUE(IsStraightCubic(dot));
  EXPECT_TRUE(IsStraightCubic(Seg(0, 0, 0, 5, 0, -3, 0, 9)));   // all vertical
  EXPECT_FALSE(IsStraightCubic(Seg(0, 0, 0, 5, 1, 6, 2, 7)));   // a vertical step joining two points
  EXPECT_TRUE(IsStraightCubic(Seg(0, 0, 0, 0, 2, 4, 3, 6)));    // a zero step joins equal points
  EXPECT_FALSE(IsStraightCubic(Seg(0, 0, 1, 1, 2, 2, 3, 4)));
  // Slopes are compared as rounded 16.16 quotients of the exact steps, also
  // for steps spanning the whole coordinate range and for negative slopes;
  // a slope beyond the 16.16 range compares as the same out-of-range value.
  EXPECT_TRUE(IsStraightCubic(FixBezier{{INT32_MIN, INT32_MIN}, {-1, -1}, {0, 0}, {INT32_MAX, INT32_MAX}}));
  EXPECT_FALSE(IsStraightCubic(FixBezier{{INT32_MIN, INT32_MIN}, {-1, -1}, {0, 1}, {INT32_MAX, INT32_MAX}}));
  EXPECT_TRUE(IsStraightCubic(Seg(0, 0, 3, -1, 6, -2, 9, -3)));   // -1/3 rounds alike each time
  EXPECT_FALSE(IsStraightCubic(Seg(0, 0, 3, -1, 5, -2, 8, -3)));  // -1/2 against -1/3
  EXPECT_TRUE(IsStraightCubic(FixBezier{{0, 0}, {1, 1 << 30}, {2, (1 << 30) + (1 << 29)}, {2, (1 << 30) + (1 << 29)}}));

  // Every answer is the rounded slopes' answer: steps near one slope, steep
  // steps near and past the 16.16 range, vertical and zero steps, anywhere in
  // the coordinate range.
  auto slopesAgree = [](const FixBezier& seg) {
    const FixPoint pts[4] = {seg.p0, seg.p1, seg.p2, seg.p3};
    bool have = false, vertical = true, straight = true;
    int64_t slope = 0;
    for (int i = 0; i < 3; ++i) {
      const int64_t dx = static_cast<int64_t>(pts[i + 1].x) - pts[i].x;
      const int64_t dy = static_cast<int64_t>(pts[i + 1].y) - pts[i].y;
      if (dx == 0) {
        straight = straight && dy == 0;
        continue;
      }
      vertical = false;
      const __int128 q = (2 * (static_cast<__int128>(dy < 0 ? -dy : dy) << 16) + (dx < 0 ? -dx : dx)) /
                         (2 * static_cast<__int128>(dx < 0 ? -dx : dx));
      const __int128 r = ((dy < 0) != (dx < 0) && dy != 0) ? -q : q;
      const int64_t s = r > INT32_MAX || r < INT32_MIN ? INT32_MIN : static_cast<int64_t>(r);
      if (have && s != slope) return false;
      slope = s;
      have = true;
    }
    return vertical || straight;
  };
  std::mt19937 rng(5);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  for (int i = 0; i < 200000; ++i) {
    const int kind = static_cast<int>(i % 4);
    FixBezier seg;
    FixPoint* pts[4] = {&seg.p0, &seg.p1, &seg.p2, &seg.p3};
    int64_t x = pick(INT32_MIN / 2, INT32_MAX / 2), y = pick(INT32_MIN / 2, INT32_MAX / 2);
    const int64_t dx = pick(-4000, 4000), dy = kind == 2 ? pick(-200000000, 200000000) : pick(-4000, 4000);
    for (FixPoint* p : pts) {
      p->x = static_cast<Fixed>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
      p->y = static_cast<Fixed>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
      const int64_t k = kind == 3 ? pick(0, 2) : pick(1, 3);
      x += k * dx + (kind == 1 ? pick(-1, 1) : 0);
      y += k * dy + (kind == 1 ? pick(-1, 1) : kind == 0 ? pick(-3, 3) : 0);
    }
    ASSERT_EQ(IsStraightCubic(seg), slopesAgree(seg)) << i;
  }
}

}  // namespace
}  // namespace kip
