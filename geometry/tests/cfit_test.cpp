// The curve fitter: parameter sets and index operations, emission, the
// classification passes, smooth segments, extrema and straight runs, the
// driver, bad input, real strokes traced from DejaVu Sans, and the pen's
// stroke service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "font_outlines.h"
#include "geom_test_util.h"
#include "kip/geometry/engine/conversion.h"
#include "kip/geometry/fitting/cfit.h"
#include "kip/geometry/fitting/cfit_context.h"
#include "kip/model/path_triple_widths.h"
#include "kip/model/stroke_service.h"
#include "kip/runtime/list.h"
#include "kip/testing/oracles.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using geomtest::Raised;
using Pts = std::vector<CFitPoint>;

CFitPoint Pt(int x, int y, int pressure = 0, uint8_t mark = kCFitPlain) {
  CFitPoint p;
  p.x = static_cast<int16_t>(x);
  p.y = static_cast<int16_t>(y);
  p.mark = mark;
  p.pressure = static_cast<int16_t>(pressure);
  return p;
}

// A context over `pts` with the pen's normal set (or `params`).
CFitContext Context(Pts& pts, const CFitParams& params = CFitDizezevoNormal(), int closed = 0, int grain = 8) {
  CFitContext c;
  c.params = CFitClampParams(params);
  c.p = pts.data();
  c.count = static_cast<int16_t>(pts.size());
  c.grain = static_cast<int16_t>(grain);
  c.closed = static_cast<int16_t>(closed);
  c.axisRunThreshold = static_cast<int16_t>(2 * c.params.axisRunLength);
  c.hopeless = static_cast<int16_t>(4 * c.params.tolerance);
  return c;
}

// Samples every `step` units along the polyline through `corners`.
Pts Polyline(const std::vector<std::pair<double, double>>& corners, double step = 8) {
  Pts out;
  for (size_t k = 0; k + 1 < corners.size(); ++k) {
    const auto [x0, y0] = corners[k];
    const auto [x1, y1] = corners[k + 1];
    const double len = std::hypot(x1 - x0, y1 - y0);
    const int n = std::max(1, static_cast<int>(std::lround(len / step)));
    for (int i = 0; i < n; ++i) {
      const double t = double(i) / n;
      out.push_back(Pt(static_cast<int>(std::lround(x0 + t * (x1 - x0))), static_cast<int>(std::lround(y0 + t * (y1 - y0)))));
    }
  }
  const auto [xe, ye] = corners.back();
  out.push_back(Pt(static_cast<int>(std::lround(xe)), static_cast<int>(std::lround(ye))));
  return out;
}

Pts Circle(double cx, double cy, double r, int n, bool close = true) {
  Pts out;
  for (int i = 0; i <= (close ? n : n - 1); ++i) {
    const double a = 2 * M_PI * i / n;
    out.push_back(Pt(static_cast<int>(std::lround(cx + r * std::cos(a))), static_cast<int>(std::lround(cy + r * std::sin(a)))));
  }
  return out;
}

std::vector<PathTriple> TriplesCfit(Obj path) {
  std::vector<PathTriple> out;
  const int32_t n = Send<sel::PathCountTriples_t>(path);
  for (int32_t i = 0; i < n; ++i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(path, i, &t);
    out.push_back(t);
  }
  return out;
}

double Fx(Fixed v) { return v / 65536.0; }

// The fitted path flattened into points (sample units).
std::vector<std::pair<double, double>> Flatten(Obj path, int per = 24) {
  const std::vector<PathTriple> t = TriplesCfit(path);
  std::vector<std::pair<double, double>> out;
  if (t.empty()) return out;
  const bool closed = Send<sel::IsClosed_t>(path);
  const size_t segs = closed ? t.size() : t.size() - 1;
  out.push_back({Fx(t[0].anchor.x), Fx(t[0].anchor.y)});
  for (size_t i = 0; i < segs; ++i) {
    const PathTriple& a = t[i];
    const PathTriple& b = t[(i + 1) % t.size()];
    const double px[4] = {Fx(a.anchor.x), Fx(a.out.x), Fx(b.in.x), Fx(b.anchor.x)};
    const double py[4] = {Fx(a.anchor.y), Fx(a.out.y), Fx(b.in.y), Fx(b.anchor.y)};
    for (int k = 1; k <= per; ++k) {
      const double s = double(k) / per, r = 1 - s;
      out.push_back({r * r * r * px[0] + 3 * r * r * s * px[1] + 3 * r * s * s * px[2] + s * s * s * px[3],
                     r * r * r * py[0] + 3 * r * r * s * py[1] + 3 * r * s * s * py[2] + s * s * s * py[3]});
    }
  }
  return out;
}

double SegDist(std::pair<double, double> p, std::pair<double, double> a, std::pair<double, double> b) {
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.first - a.first) * dx + (p.second - a.second) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.first - (a.first + t * dx), p.second - (a.second + t * dy));
}

// Largest distance from any point of `from` to the polyline `to`.  Only
// the largest matters, so a point's search stops once it is no farther
// than the largest so far; it starts where the previous point's ended.
double Hausdorff(const std::vector<std::pair<double, double>>& from, const std::vector<std::pair<double, double>>& to) {
  double worst = 0;
  if (to.size() == 1) {
    for (const auto& p : from) worst = std::max(worst, std::hypot(p.first - to[0].first, p.second - to[0].second));
    return worst;
  }
  const size_t segments = to.size() - 1;
  size_t at = 0;
  for (const auto& p : from) {
    double best = 1e18;
    const size_t first = at;
    for (size_t k = 0; k < segments; ++k) {
      const size_t i = (first + k) % segments;
      const double d = SegDist(p, to[i], to[i + 1]);
      if (d < best) {
        best = d;
        at = i;
        if (best <= worst) break;
      }
    }
    worst = std::max(worst, best);
  }
  return worst;
}

class CFitTest : public ModelTest {
 protected:
  void TearDown() override {
    GeomSetAllocHook(nullptr);
    ModelTest::TearDown();
  }
  // Runs the fitter on a copy of `pts`; the path is the test's to free.
  Obj Fit(Pts pts, const CFitParams& params = CFitDizezevoNormal(), int16_t mode = -1, int16_t* flag = nullptr,
          Pts* after = nullptr) {
    CFitPoint* buffer = pts.data();
    Obj path = CFitPath(&params, &buffer, mode, flag, 8, static_cast<int32_t>(pts.size()));
    if (after) *after = pts;
    return path;
  }
};

// ---- parameters, resources, index operations, emission ----

TEST_F(CFitTest, ParameterSetsResourcesAndClamping) {
  uint8_t bytes[34];
  const CFitParams normal = CFitDizezevoNormal(), tight = CFitDizezevoTight();
  EXPECT_EQ(normal.tolerance, 15);
  EXPECT_EQ(tight.tolerance, 8);
  EXPECT_EQ(tight.mergeDistance, 16);
  EXPECT_EQ(normal.axisRunLength, 100);
  CFitParamsToBytes(tight, bytes);
  EXPECT_EQ(0, std::memcmp(&tight, bytes, 34)) << "the block is its own little-endian bytes";
  const CFitParams back = CFitParamsFromBytes(bytes, 34);
  EXPECT_EQ(0, std::memcmp(&back, &tight, 34));
  int32_t size = 0;
  const uint8_t* r1001 = CFitResource(1001, &size);
  ASSERT_EQ(size, 35);
  EXPECT_EQ(r1001[34], 0);
  const CFitParams trace = CFitParamsFromBytes(r1001, size);
  EXPECT_EQ(trace.tolerance, 2);
  EXPECT_EQ(trace.tangentRadius, 6);
  EXPECT_EQ(trace.maxRangeSamples, 1000);
  EXPECT_EQ(trace.axisRunLength, 12);
  EXPECT_EQ(trace.stepShrink, 1);
  EXPECT_EQ(trace.smoothInput, 0);
  EXPECT_EQ(trace.markTangents, 1);
  EXPECT_EQ(trace.flatAsLines, 1);
  CFitResource(1000, &size);
  EXPECT_EQ(size, 30);
  const uint8_t* r20880 = CFitResource(20880, &size);
  EXPECT_EQ(size, 30);
  EXPECT_EQ(r20880[18] | (r20880[19] << 8), 1000);
  EXPECT_EQ(CFitResource(7, &size), nullptr);
  EXPECT_EQ(size, 0);
  // The shipped sets work as they are; zeros and extremes are brought into
  // working ranges.
  for (const CFitParams& p : {normal, tight, trace}) {
    const CFitParams q = CFitClampParams(p);
    EXPECT_EQ(0, std::memcmp(&p, &q, 34));
  }
  CFitParams bad;
  std::memset(&bad, 0, sizeof bad);
  bad.stepShrink = 40;
  bad.tolerance = 32767;
  const CFitParams fixed = CFitClampParams(bad);
  EXPECT_EQ(fixed.maxRangeSamples, 2);
  EXPECT_EQ(fixed.tangentCount, 1);
  EXPECT_EQ(fixed.stepShrink, 15);
  EXPECT_LE(4 * fixed.tolerance, 32767);
}

TEST_F(CFitTest, IndexOperationsAndDistances) {
  Pts pts;
  for (int i = 0; i < 10; ++i) pts.push_back(Pt(i * 10, 0));
  CFitContext open = Context(pts);
  CFitContext closed = Context(pts, CFitDizezevoNormal(), 1);
  struct Case {
    const char* what;
    int got, want;
  } cases[] = {
      {"next of last, open", CFitNext(open, 9), 9},    {"next of last, closed", CFitNext(closed, 9), 0},
      {"prev of 0, open", CFitPrev(open, 0), 0},       {"prev of 0, closed", CFitPrev(closed, 0), 9},
      {"span forward", CFitSpan(closed, 2, 7), 5},     {"span wrapped", CFitSpan(closed, 7, 2), 5},
      {"mid forward", CFitMid(closed, 2, 7), 5},       {"mid wrapped", CFitMid(closed, 7, 2), 9},
      {"mid wrapped past 0", CFitMid(closed, 9, 3), 1}, {"first anchor, none", CFitFirstAnchor(open), 9},
  };
  for (const Case& k : cases) EXPECT_EQ(k.got, k.want) << k.what;

  // CFitDeleteBetween(count - 2, 0) removes exactly the last sample.
  Pts more = pts;
  CFitContext c = Context(pts);
  EXPECT_EQ(CFitDeleteBetween(c, c.count - 2, 0), 0);
  EXPECT_EQ(c.count, 9);
  EXPECT_EQ(c.p[8].x, 80);
  // Forward: 2 .. 6 go, b's new index is a + 1.
  EXPECT_EQ(CFitDeleteBetween(c, 1, 7), 2);
  EXPECT_EQ(c.count, 4);
  EXPECT_EQ(c.p[2].x, 70);
  // Backward: b .. a move to the front.
  CFitContext w = Context(more, CFitDizezevoNormal(), 1);
  EXPECT_EQ(CFitDeleteBetween(w, 8, 3), 0);
  EXPECT_EQ(w.count, 6);
  EXPECT_EQ(w.p[0].x, 30);
  EXPECT_EQ(w.p[5].x, 80);

  // The octagonal estimate; past 16 bits it is 29000, and coordinate
  // differences near the limits saturate instead of wrapping.
  EXPECT_EQ(CFitApproxDist(Pt(0, 0), Pt(30, 40)), 55);
  EXPECT_EQ(CFitApproxDist(Pt(0, 0), Pt(30000, 30000)), 29000);
  EXPECT_EQ(CFitApproxDist(Pt(-32767, 0), Pt(32767, 0)), 32767) << "65534 apart must not read as 2";
  EXPECT_EQ(CFitApproxDist(Pt(-32767, -32767), Pt(32767, 32767)), 29000);
}

TEST_F(CFitTest, EmissionHoldsBackTheFirstAnchorOfAClosedPathInItsContext) {
  // Two runs interleaved on one thread: each keeps its own held-back anchor.
  Pts a{Pt(0, 0)}, b{Pt(0, 0)};
  CFitContext ca = Context(a, CFitDizezevoNormal(), 1), cb = Context(b, CFitDizezevoNormal(), 1);
  ca.path = NewCubicPath();
  cb.path = NewCubicPath();
  const CFitVec sq[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  for (int k = 0; k < 4; ++k) {
    CFitEmitAnchor(ca, sq[k], sq[k], sq[(k + 1) % 4], kCFitCorner, 5 + k);
    const CFitVec o{static_cast<int16_t>(sq[k].x + 1000), sq[k].y};
    CFitEmitAnchor(cb, o, o, o, kCFitSmooth, 0);
    if (k == 0) EXPECT_EQ(Send<sel::PathCountTriples_t>(ca.path), 0) << "the first anchor waits";
  }
  ca.triplesOut = cb.triplesOut = -1;
  CFitEmitAnchor(ca, sq[0], sq[0], sq[0], kCFitCorner, 0);
  CFitEmitAnchor(cb, CFitVec{1000, 0}, CFitVec{1000, 0}, CFitVec{1000, 0}, kCFitSmooth, 0);
  EXPECT_TRUE(Send<sel::IsClosed_t>(ca.path));
  const std::vector<PathTriple> t = TriplesCfit(ca.path);
  ASSERT_EQ(t.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(t[k].anchor.x, sq[k].x * 65536) << k;
    EXPECT_EQ(t[k].anchor.flags, kPointCorner);
    EXPECT_EQ(t[k].out.flags, (5 + k) * 8) << "pressure x 8 in the outgoing control";
    EXPECT_EQ(t[k].in.flags, 0);
  }
  EXPECT_EQ(TriplesCfit(cb.path)[0].anchor.x, 1000 * 65536) << "the other run's first anchor is its own";
  EXPECT_EQ(TriplesCfit(cb.path)[0].anchor.flags, kPointCurve);
  ObjectFree(ca.path);
  ObjectFree(cb.path);
}

// ---- direction estimates, corners, pressure ----

TEST_F(CFitTest, DirectionEstimatesAndCorners) {
  // On a straight run to the right, the forward estimate sums one sample
  // more than the backward one (tangentCount + 1 against tangentCount).
  Pts line;
  for (int i = 0; i < 20; ++i) line.push_back(Pt(i, 0));
  CFitParams p = CFitDizezevoNormal();
  p.tangentRadius = 100;
  CFitContext c = Context(line, p);
  EXPECT_EQ(CFitForwardTangent(c, 10), (CFitVec{21, 0}));   // 1 + ... + 6
  EXPECT_EQ(CFitBackwardTangent(c, 10), (CFitVec{15, 0}));  // 1 + ... + 5
  EXPECT_EQ(CFitBackwardTangent(c, 0), CFitForwardTangent(c, 0)) << "sample 0 of an open buffer";
  // A horizontal extremum has no vertical component.
  line[10].mark = kCFitHorizontalExtremum;
  line[11].y = 9;
  EXPECT_EQ(CFitForwardTangent(c, 10).y, 0);

  // Two corners closer than 2 x grain become one; the ends of an open
  // buffer are marked 32.
  Pts zig = Polyline({{0, 0}, {200, 0}, {208, 120}, {208, 260}});
  CFitContext z = Context(zig);
  CFitTurnAngles(z);
  int corners = 0;
  for (int i = 1; i < z.count - 1; ++i) corners += z.p[i].mark == kCFitCorner;
  EXPECT_EQ(corners, 1);
  EXPECT_EQ(z.p[0].mark, kCFitEnd);
  EXPECT_EQ(z.p[z.count - 1].mark, kCFitEnd);
  for (int i = 1; i < z.count - 1; ++i)
    if (z.p[i].mark == kCFitPlain) EXPECT_LE(z.p[i].angle, 75);

  // Closure: drawn back onto its start (nearer than closeDistance).
  Pts loop = Circle(0, 0, 200, 100);
  loop.back().x = static_cast<int16_t>(loop.back().x - 10);
  CFitContext l = Context(loop);
  CFitCloseOrTrim(l);
  EXPECT_EQ(l.closed, 1);
  loop.back().x = static_cast<int16_t>(loop.back().x - 30);
  CFitCloseOrTrim(l);
  EXPECT_EQ(l.closed, 0);
}

TEST_F(CFitTest, StaircaseFormsRemoveTheirNotches) {
  // Every form after a lead-in of its first step: S0 is where the form's
  // newest step ends, S1 the sample before, and so on.
  struct Case {
    std::vector<int> form;  // step codes, oldest first
    std::vector<int> gone;  // which S go
  } cases[] = {
      {{0, 2, 0}, {1}},       {{2, 0, 2}, {1}},       {{4, 2, 4}, {1}},       {{6, 0, 6}, {1}},
      {{0, 6, 0}, {2}},       {{2, 4, 2}, {2}},       {{4, 6, 4}, {2}},       {{6, 4, 6}, {2}},
      {{0, 2, 6, 0}, {1, 3}}, {{2, 4, 0, 2}, {1, 3}}, {{4, 6, 2, 4}, {1, 3}}, {{6, 0, 4, 6}, {1, 3}},
  };
  auto step = [](int code) {
    switch (code) {
      case 0: return std::pair{1, 0};
      case 4: return std::pair{-1, 0};
      case 2: return std::pair{0, -1};
      default: return std::pair{0, 1};
    }
  };
  for (const Case& k : cases) {
    std::string name;
    for (int d : k.form) name += std::to_string(d);
    Pts pts{Pt(0, 0)};
    auto go = [&](int code) {
      const auto [dx, dy] = step(code);
      pts.push_back(Pt(pts.back().x + dx, pts.back().y + dy));
    };
    for (int i = 0; i < 20; ++i) go(k.form.front());
    for (size_t i = 1; i < k.form.size(); ++i) go(k.form[i]);
    const int s0 = static_cast<int>(pts.size()) - 1;
    for (int i = 0; i < 5; ++i) go(k.form.back());
    Pts expect = pts;
    for (int g : k.gone) expect.erase(expect.begin() + (s0 - g));  // highest S (lowest index) last
    CFitContext c = Context(pts);
    CFitStaircase(c);
    ASSERT_EQ(c.count, static_cast<int>(expect.size())) << name;
    for (int i = 0; i < c.count; ++i)
      EXPECT_TRUE(c.p[i].x == expect[i].x && c.p[i].y == expect[i].y) << name << " at " << i;
  }
  Pts shortRun = Polyline({{0, 0}, {8, 0}, {8, -1}, {16, -1}}, 1);
  CFitContext s = Context(shortRun);
  const int before = s.count;
  CFitStaircase(s);
  EXPECT_EQ(s.count, before) << "fewer than 20 samples are left alone";
}

TEST_F(CFitTest, PressureTurnsMarkOnlyChangesOverATenth) {
  // A swell to 160, a waist of 100, a wobble up to 108 (a change below a
  // tenth of 160), then a waist of 60; samples 20 apart, so a plateau of
  // three lies within 2 x mergeDistance and marks its middle sample.
  const int pressures[] = {100, 110, 120, 130, 140, 150, 160, 160, 160, 150, 140, 130, 120, 110, 100, 100,
                           100, 104, 108, 108, 104, 100, 90,  80,  70,  60,  60,  60,  70,  80,  90,  100};
  Pts pts;
  for (int pr : pressures) pts.push_back(Pt(static_cast<int>(pts.size()) * 20, 0, pr));
  CFitContext c = Context(pts);
  CFitPressureMarks(c);
  std::vector<int> smooth;
  for (int i = 0; i < c.count; ++i)
    if (c.p[i].mark == kCFitSmooth) smooth.push_back(c.p[i].pressure);
  EXPECT_EQ(smooth, (std::vector<int>{160, 100, 60}));

  // Through the driver: out-control flags carry pressure x 8, the flag
  // reports pressure, and the blob at the end is trimmed.
  Pts stroke;
  for (int i = 0; i < 60; ++i) stroke.push_back(Pt(i * 16, static_cast<int>(200 * std::sin(i / 12.0)), 40));
  const CFitPoint end = stroke.back();
  for (int i = 0; i < 12; ++i) stroke.push_back(Pt(end.x + (i % 3), end.y + (i % 2), 120));  // the pen rests
  int16_t flag = 0;
  Obj path = Fit(stroke, CFitDizezevoNormal(), -1, &flag);
  EXPECT_EQ(flag, 1);
  const std::vector<PathTriple> t = TriplesCfit(path);
  ASSERT_GE(t.size(), 2u);
  for (const PathTriple& k : t) EXPECT_TRUE(k.out.flags == 40 * 8 || k.out.flags == 120 * 8) << k.out.flags;
  EXPECT_LE(std::abs(Fx(t.back().anchor.x) - end.x), 2) << "the stroke ends where the pen came to rest";
  ObjectFree(path);
  // The trim: back over the blob (pressure not falling), then forward while
  // the distance from the blob's first sample keeps growing.
  CFitContext trim = Context(stroke);
  trim.hasPressure = 1;
  CFitCloseOrTrim(trim);
  EXPECT_EQ(trim.closed, 0);
  EXPECT_EQ(trim.count, 63) << "blob from 60; 61 and 62 move away from it, 63 comes back";
}

// ---- smooth segments ----

TEST_F(CFitTest, SmoothSegmentSearchAndSplitting) {
  Pts arc = Circle(0, 0, 400, 64, false);
  arc.resize(17);  // a quarter
  CFitContext c = Context(arc);
  c.path = NewCubicPath();
  int16_t split = -1;
  EXPECT_EQ(CFitSmoothSegment(c, 5, 5, &split), 1);
  EXPECT_EQ(Send<sel::PathCountTriples_t>(c.path), 0) << "start = end emits nothing";
  c.p[0].mark = c.p[16].mark = kCFitCorner;
  ASSERT_EQ(CFitSmoothSegment(c, 0, 16, &split), 1);
  // The arms stay within the chord and the fit within tolerance.
  const double chord = CFitApproxDist(arc[0], arc[16]);
  EXPECT_GE(c.arm1, 0);
  EXPECT_GE(c.arm2, 0);
  EXPECT_LE(c.arm1, chord);
  EXPECT_LE(c.arm2, chord);
  EXPECT_LE(c.worst, 15);
  ObjectFree(c.path);

  // An S cannot be one cubic with these end tangents: the range must split.
  Pts s;
  for (int i = 0; i <= 60; ++i) s.push_back(Pt(i * 16, static_cast<int>(300 * std::sin(i * M_PI / 20))));
  CFitContext sc = Context(s);
  sc.path = NewCubicPath();
  split = -1;
  EXPECT_EQ(CFitSmoothSegment(sc, 0, 60, &split), 0);
  EXPECT_GT(split, 0);
  EXPECT_LT(split, 60);
  EXPECT_EQ(Send<sel::PathCountTriples_t>(sc.path), 0);
  ObjectFree(sc.path);

  // Snapping: a split anchor within 5 degrees of balance 0 leaves at (256, 0).
  Pts flat = Polyline({{0, 0}, {200, 6}, {400, 60}});
  CFitParams p = CFitDizezevoNormal();
  p.findExtrema = 0;
  CFitContext f = Context(flat, p);
  f.p[0].mark = kCFitSplit;
  f.p[0].angle = 3;
  f.p[f.count - 1].mark = kCFitCorner;
  f.path = NewCubicPath();
  CFitSmoothSegment(f, 0, f.count - 1, &split);
  EXPECT_EQ(f.d0, (CFitVec{256, 0}));
  ObjectFree(f.path);

  // Split at the reference angle: the sample in the middle half nearest
  // balance (within 5 degrees).
  Pts pts(40, Pt(0, 0));
  CFitContext a = Context(pts, p);
  for (int i = 0; i < 40; ++i) a.p[i].angle = 40;
  a.p[12].angle = 88;  // 2 from 90: counts as 2
  a.p[25].angle = 1;
  int16_t at = -1;
  ASSERT_EQ(CFitSplitAtAngle(a, 0, 39, &at), 1);
  EXPECT_EQ(at, 25);
  a.p[25].angle = 40;
  a.p[3].angle = 0;  // outside the middle half
  ASSERT_EQ(CFitSplitAtAngle(a, 0, 39, &at), 1);
  EXPECT_EQ(at, 12);
  a.p[12].angle = 40;
  EXPECT_EQ(CFitSplitAtAngle(a, 0, 39, &at), 0);
}

// ---- extrema, straight runs, merging ----

TEST_F(CFitTest, ExtremaPlateausAndStraightRuns) {
  // The top of a bowl with a flat top gets one horizontal extremum midway.
  Pts bowl = Polyline({{0, 0}, {100, 200}, {140, 240}, {260, 240}, {300, 200}, {400, 0}});
  CFitContext c = Context(bowl);
  CFitExtrema(c);
  std::vector<int> tops;
  for (int i = 0; i < c.count; ++i)
    if (c.p[i].mark == kCFitHorizontalExtremum) tops.push_back(i);
  ASSERT_EQ(tops.size(), 1u);
  EXPECT_EQ(c.p[tops[0]].x, 200);
  EXPECT_EQ(c.p[tops[0]].y, 240);

  // A dip of 4 x grain - 2 keeps one plateau; one unit deeper makes two.
  for (int depth : {30, 31}) {
    Pts top = Polyline({{0, 0}, {60, 100}, {100, 100}});
    for (int i = 0; i < 3; ++i) top.push_back(Pt(108 + 8 * i, 100 - depth));
    for (int i = 0; i < 6; ++i) top.push_back(Pt(140 + 8 * i, 100));
    for (auto q : Polyline({{188, 100}, {260, 0}})) top.push_back(q);
    CFitContext t = Context(top);
    CFitExtrema(t);
    int marks = 0;
    for (int i = 0; i < t.count; ++i) marks += t.p[i].mark == kCFitHorizontalExtremum && t.p[i].y == 100;
    EXPECT_EQ(marks, depth == 30 ? 1 : 2) << depth;
  }

  // A straight stroke with jitter keeps only its two end anchors.
  Pts jitter = Polyline({{0, 0}, {900, 300}});
  for (size_t i = 0; i < jitter.size(); ++i) jitter[i].y = static_cast<int16_t>(jitter[i].y + (i % 3 == 1 ? 2 : -1 * (i % 2)));
  Obj path = Fit(jitter);
  EXPECT_EQ(Send<sel::PathCountTriples_t>(path), 2);
  ObjectFree(path);

  // Close anchors merge; a buffer left with one anchor gets a second.
  Pts close = Polyline({{0, 0}, {300, 0}});
  CFitContext m = Context(close);
  m.p[10].mark = kCFitCorner;
  m.p[12].mark = kCFitCorner;
  m.p[0].mark = m.p[m.count - 1].mark = kCFitEnd;
  CFitMergeClose(m);
  int anchors = 0;
  for (int i = 1; i < m.count - 1; ++i) anchors += m.p[i].mark != kCFitPlain;
  EXPECT_EQ(anchors, 1);
  Pts lone = Circle(0, 0, 300, 80, false);
  CFitContext one = Context(lone, CFitDizezevoNormal(), 1);
  one.p[0].mark = kCFitCorner;
  CFitMergeClose(one);
  EXPECT_GE(CFitAnchorCount(one), 2);

  // Line deviation: a bulge is a bulge, noise is not.
  Pts bulge = Polyline({{0, 0}, {400, 0}});
  for (size_t i = 1; i + 1 < bulge.size(); ++i)
    bulge[i].y = static_cast<int16_t>(std::lround(6 * std::pow(std::sin(M_PI * i / (bulge.size() - 1)), 2)));
  CFitContext b = Context(bulge);
  bool curved = false;
  EXPECT_EQ(CFitLineDeviation(b, 0, b.count - 1, 20, &curved, false), 6);
  EXPECT_TRUE(curved);
  EXPECT_EQ(CFitLineDeviation(b, 0, b.count - 1, 3, &curved, false), 4) << "past the limit: limit + 1";
  for (size_t i = 1; i + 1 < bulge.size(); ++i) bulge[i].y = static_cast<int16_t>(i % 2 ? 5 : -5);
  CFitLineDeviation(b, 0, b.count - 1, 20, &curved, false);
  EXPECT_FALSE(curved);
  EXPECT_LT(CFitPointSegmentDistance({10, 10}, {110, 10}, {60, 5}), 0) << "the origin's side is negative";
  EXPECT_EQ(CFitPointSegmentDistance({10, 10}, {110, 10}, {60, 15}), 25);
  EXPECT_EQ(CFitSegmentDistance({0, 0}, {100, 0}, {130, 40}), 2500);
}

// ---- the driver ----

TEST_F(CFitTest, DriverShapes) {
  // All plain but the last: an empty path (nothing before the last anchor).
  {
    Pts pts = Polyline({{0, 0}, {300, 100}});
    CFitContext c = Context(pts);
    c.path = NewCubicPath();
    for (int i = 0; i < c.count - 1; ++i) c.p[i].mark = kCFitPlain;
    c.closed = 1;  // no end marks added
    c.p[c.count - 1].mark = kCFitCorner;
    CFitFitAll(c);
    EXPECT_EQ(Send<sel::PathCountTriples_t>(c.path), 0);
    ObjectFree(c.path);
  }
  // An open stroke: its first and last samples are corner anchors.
  {
    Obj path = Fit(Polyline({{0, 0}, {300, 100}, {500, 400}}));
    const std::vector<PathTriple> t = TriplesCfit(path);
    ASSERT_GE(t.size(), 2u);
    EXPECT_FALSE(Send<sel::IsClosed_t>(path));
    EXPECT_EQ(t.front().anchor.flags, kPointCorner);
    EXPECT_EQ(t.back().anchor.flags, kPointCorner);
    EXPECT_EQ(t.front().anchor.x, 0);
    EXPECT_EQ(t.back().anchor.y, 400 * 65536);
    ObjectFree(path);
  }
  // A closed loop drawn as a line forth and back: four corners 8 units apart.
  {
    Pts pts = Polyline({{0, 0}, {400, 0}, {0, 0}});
    Obj path = Fit(pts);
    const std::vector<PathTriple> t = TriplesCfit(path);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_TRUE(Send<sel::IsClosed_t>(path));
    for (const PathTriple& k : t) EXPECT_EQ(k.anchor.flags, kPointCorner);
    EXPECT_EQ(std::abs(t[0].anchor.y - t[3].anchor.y), 8 * 65536);
    EXPECT_EQ(std::abs(t[0].anchor.x - t[1].anchor.x), 400 * 65536);
    ObjectFree(path);
  }
  // A closed circle: one closed contour within tolerance.
  {
    Pts pts = Circle(0, 0, 600, 240);
    Obj path = Fit(pts);
    EXPECT_TRUE(Send<sel::IsClosed_t>(path));
    std::vector<std::pair<double, double>> src;
    for (const CFitPoint& q : pts) src.push_back({q.x, q.y});
    EXPECT_LE(Hausdorff(src, Flatten(path)), 15 + 2);
    EXPECT_LE(Hausdorff(Flatten(path), src), 15 + 2);
    ObjectFree(path);
  }
}

TEST_F(CFitTest, LongSpansSplitAtMiddleIndices) {
  // 2500 samples between two anchors: halves until no piece has more than
  // 1000 samples, each split sample a smooth anchor (mark 34).
  Pts pts;
  for (int i = 0; i < 2501; ++i) pts.push_back(Pt(i, 0));
  CFitContext c = Context(pts);
  c.path = NewCubicPath();
  c.p[0].mark = c.p[2500].mark = kCFitCorner;
  CFitFitRange(c, 0, 2500);
  std::vector<int> anchors{0};
  for (int i = 1; i < 2500; ++i)
    if (c.p[i].mark == kCFitSplit) anchors.push_back(i);
  anchors.push_back(2500);
  EXPECT_EQ(anchors, (std::vector<int>{0, 625, 1250, 1875, 2500}));
  for (size_t k = 1; k < anchors.size(); ++k) EXPECT_LE(anchors[k] - anchors[k - 1], 1000);
  EXPECT_EQ(Send<sel::PathCountTriples_t>(c.path), 4);
  ObjectFree(c.path);
}

TEST_F(CFitTest, FailureWhileAppendingFreesThePartialPath) {
  const size_t before = ObjectLiveCount();
  static int allowed;
  for (int k : {0, 1, 3}) {
    allowed = k;
    GeomSetAllocHook([](uint64_t index) { return index < static_cast<uint64_t>(allowed); });
    const int code = Raised([&] {
      Obj p = Fit(Circle(0, 0, 500, 120));
      ObjectFree(p);
    });
    GeomSetAllocHook(nullptr);
    EXPECT_EQ(code, -108) << k;
    EXPECT_EQ(ObjectLiveCount(), before) << "the half-built path is freed";
  }
}

TEST_F(CFitTest, BadInputNeverCrashesOrHangs) {
  std::vector<Pts> inputs;
  inputs.push_back({});
  inputs.push_back({Pt(5, 5)});
  inputs.push_back({Pt(5, 5), Pt(90, 5)});
  inputs.push_back(Pts(50, Pt(7, 7)));
  Pts zig;
  for (int i = 0; i < 400; ++i) zig.push_back(Pt(i * 3, (i * 7919) % 23 - 11));
  inputs.push_back(zig);
  Pts edges;
  for (int i = 0; i < 40; ++i) edges.push_back(Pt(i % 2 ? 32767 : -32767, i % 3 ? 32767 : -32767));
  inputs.push_back(edges);
  Pts corners = Polyline({{-32767, -32767}, {32767, -32767}, {32767, 32767}, {-32767, 32767}, {-32767, -32767}}, 400);
  inputs.push_back(corners);
  Pts longSpan;
  for (int i = 0; i < 3000; ++i) longSpan.push_back(Pt(i % 1500, i / 1500 * 4));
  inputs.push_back(longSpan);
  for (int pressure : {-50, 0, 32767}) {
    Pts p = Circle(0, 0, 300, 90);
    for (auto& q : p) q.pressure = static_cast<int16_t>(pressure);
    inputs.push_back(p);
  }
  std::vector<CFitParams> blocks{CFitDizezevoNormal(), CFitDizezevoTight()};
  CFitParams zero;
  std::memset(&zero, 0, sizeof zero);
  zero.smoothInput = 1;
  blocks.push_back(zero);
  CFitParams extreme;
  std::memset(&extreme, 0xFF, sizeof extreme);
  extreme.smoothInput = 1;
  blocks.push_back(extreme);
  CFitParams high = CFitDizezevoNormal();
  for (int16_t* f = &high.tolerance; f <= &high.balance; ++f) *f = 32767;
  blocks.push_back(high);
  for (const CFitParams& params : blocks) {
    for (const Pts& in : inputs) {
      for (int16_t mode : {int16_t{-1}, int16_t{1}}) {
        Obj path = nullptr;
        const int code = Raised([&] { path = Fit(in, params, mode); });
        EXPECT_EQ(code, 0);
        if (path) ObjectFree(path);
      }
    }
  }
  // More samples than 16-bit indices reach: refused before anything changes.
  Pts huge(32768, Pt(1, 1));
  CFitPoint* buffer = huge.data();
  const CFitParams normal = CFitDizezevoNormal();
  EXPECT_EQ(Raised([&] { CFitPath(&normal, &buffer, -1, nullptr, 8, 32768); }), kCFitErrTooComplex);
  EXPECT_EQ(huge[0].mark, kCFitPlain);
  // Traced input (mode 0) fits with the traced-segment routines: a circle
  // gives one closed path.
  CFitParams traced = CFitParamsFromBytes(CFitResource(1001, nullptr), 35);
  Obj circle = nullptr;
  EXPECT_EQ(Raised([&] { circle = Fit(Circle(0, 0, 100, 40), traced, 0); }), 0);
  ASSERT_NE(circle, nullptr);
  EXPECT_TRUE(Send<sel::IsClosed_t>(circle));
  EXPECT_GE(Send<sel::PathCountTriples_t>(circle), 2);
  ObjectFree(circle);
}

// ---- real strokes ----

TEST_F(CFitTest, RealStrokesFromDejaVuSans) {
  std::string file;
  KIP_REQUIRE_FONT(file, "DejaVuSans.ttf");
  const std::vector<uint32_t> chars{'S', 'O', '2', 'g', '&'};
  const geomtest::FontOutlines font = geomtest::LoadFontOutlines(file, chars);
  ASSERT_TRUE(font.ok);
  std::vector<uint32_t> glyphs;
  for (size_t k = 0; k < chars.size(); ++k) glyphs.push_back(font.charToGlyph[k]);
  for (size_t g = 20; g < font.glyphs.size(); g += 20) glyphs.push_back(static_cast<uint32_t>(g));
  // Font units to sample units: the internal em of 125 units, eighths.
  const double scale = 125.0 * 8 / font.unitsPerEm;
  int contours = 0, within = 0, kept = 0, lean = 0, checkedCorners = 0, keptCorners = 0;
  for (const CFitParams& params : {CFitDizezevoNormal(), CFitDizezevoTight()}) {
    const double tol = params.tolerance + 2;
    for (uint32_t gi : glyphs) {
      for (const geomtest::FontContour& contour : font.glyphs[gi]) {
        // The contour flattened densely, and its corners (turns over 75
        // degrees between a segment's end tangent and the next one's start).
        std::vector<std::pair<double, double>> dense{{contour.start.x * scale, contour.start.y * scale}};
        std::vector<std::pair<double, double>> corners;
        const size_t n = contour.cubics.size();
        for (size_t k = 0; k < n; ++k) {
          const GeomCubic& q = contour.cubics[k];
          for (int s = 1; s <= 24; ++s) {
            const double t = s / 24.0, r = 1 - t;
            dense.push_back({scale * (r * r * r * q.p0.x + 3 * r * r * t * q.p1.x + 3 * r * t * t * q.p2.x + t * t * t * q.p3.x),
                             scale * (r * r * r * q.p0.y + 3 * r * r * t * q.p1.y + 3 * r * t * t * q.p2.y + t * t * t * q.p3.y)});
          }
          const GeomCubic& nx = contour.cubics[(k + 1) % n];
          auto dir = [](GeomPoint a, GeomPoint b, GeomPoint c, GeomPoint d) {
            GeomPoint v{b.x - a.x, b.y - a.y};
            if (std::hypot(v.x, v.y) < 1e-9) v = {c.x - a.x, c.y - a.y};
            if (std::hypot(v.x, v.y) < 1e-9) v = {d.x - a.x, d.y - a.y};
            return std::atan2(v.y, v.x);
          };
          const double in = dir(q.p3, q.p2, q.p1, q.p0) + M_PI, out = dir(nx.p0, nx.p1, nx.p2, nx.p3);
          double turn = std::fabs(std::remainder(out - in, 2 * M_PI)) * 180 / M_PI;
          if (turn > 75) corners.push_back({q.p3.x * scale, q.p3.y * scale});
        }
        if (dense.size() < 8) continue;
        // Samples every 8 units along the contour with a fixed +-1 jitter,
        // ending back at the start.
        Pts samples;
        double carry = 0;
        for (size_t k = 0; k + 1 < dense.size(); ++k) {
          const auto [x0, y0] = dense[k];
          const auto [x1, y1] = dense[k + 1];
          const double len = std::hypot(x1 - x0, y1 - y0);
          double at = carry;
          while (at < len) {
            const double t = at / len;
            const int j = static_cast<int>(samples.size());
            samples.push_back(Pt(static_cast<int>(std::lround(x0 + t * (x1 - x0))) + (j % 3 - 1),
                                 static_cast<int>(std::lround(y0 + t * (y1 - y0))) + ((j / 3) % 3 - 1)));
            at += 8;
          }
          carry = at - len;
        }
        samples.push_back(Pt(static_cast<int>(std::lround(dense[0].first)), static_cast<int>(std::lround(dense[0].second))));
        if (samples.size() < 6) continue;
        ++contours;
        const bool named = std::find(glyphs.begin(), glyphs.begin() + 5, gi) != glyphs.begin() + 5;
        Obj path = Fit(samples, params);
        const auto fitted = Flatten(path);
        ASSERT_FALSE(fitted.empty()) << gi;
        EXPECT_TRUE(Send<sel::IsClosed_t>(path)) << "glyph " << gi;
        std::vector<std::pair<double, double>> src;
        for (const CFitPoint& q : samples) src.push_back({q.x, q.y});
        const double apart = std::max(Hausdorff(src, fitted), Hausdorff(fitted, src));
        const std::vector<PathTriple> t = TriplesCfit(path);
        const bool fewAnchors = t.size() <= 2 * std::max<size_t>(n, 1);
        // A corner is kept unless another one lies within twice the merge
        // distance (a feature thinner than that merges by design).  Where
        // two samples straddle a corner, each turns by less than
        // cornerAngle and the corner is fitted round (within tolerance):
        // over the sweep most corners, not all, keep an anchor.
        bool cornersKept = true;
        for (const auto& [cx, cy] : corners) {
          bool thin = false;
          for (const auto& [ox, oy] : corners)
            if ((ox != cx || oy != cy) && std::hypot(ox - cx, oy - cy) < 2 * params.mergeDistance) thin = true;
          if (thin) continue;
          double best = 1e9;
          for (const PathTriple& k : t) best = std::min(best, std::hypot(Fx(k.anchor.x) - cx, Fx(k.anchor.y) - cy));
          ++checkedCorners;
          if (best > params.mergeDistance) cornersKept = false;
          else ++keptCorners;
        }
        if (named) {
          EXPECT_LE(apart, tol) << "glyph " << gi << " tolerance " << params.tolerance;
          EXPECT_TRUE(fewAnchors) << "glyph " << gi << ": " << t.size() << " anchors for " << n;
          EXPECT_TRUE(cornersKept) << "glyph " << gi;
        }
        // Over the sweep the passes that delete samples (lines, axis lines,
        // merges) may leave a narrow notch a little farther out.
        EXPECT_LE(apart, 2 * params.tolerance + 14) << "glyph " << gi << " tolerance " << params.tolerance;
        within += apart <= tol;
        kept += cornersKept;
        lean += fewAnchors;
        ObjectFree(path);
      }
    }
  }
  printf("real strokes: %d contours; within tolerance + 2: %d, every corner kept: %d, anchors at most twice: %d; "
         "corners %d, kept %d\n", contours, within, kept, lean, checkedCorners, keptCorners);
  EXPECT_GE(within, contours * 97 / 100);
  EXPECT_GE(lean, contours * 95 / 100);
  EXPECT_GE(keptCorners, checkedCorners * 92 / 100);
  EXPECT_GT(contours, 50);
}

// ---- the pen's stroke service ----

TEST_F(CFitTest, StrokeServiceFitsThePenInGlyphUnits) {
  InstallGeometryEngine();
  ASSERT_EQ(CurrentPathStrokeService(), &CFitStrokeService);
  StrokeRequest req;
  const int16_t tight[13] = {8, 2, 16, 16, 16, 20, 5, 75, 16, 1000, 80, 2, 0};
  std::copy(tight, tight + 13, req.fit.field);
  const uint8_t flags[7] = {1, 1, 0, 0, 1, 0, 0};
  std::copy(flags, flags + 7, req.fit.flag);
  for (const CFitPoint& q : Circle(400, 400, 320, 160)) req.samples.push_back({q.x, q.y, 0});
  Obj list = CFitStrokeService(req);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(MListSize(list), 1);
  Obj path = MListAt(list, 0);
  EXPECT_TRUE(Send<sel::IsClosed_t>(path));
  for (const PathTriple& t : TriplesCfit(path)) {
    const double r = std::hypot(Fx(t.anchor.x) - 50, Fx(t.anchor.y) - 50);
    EXPECT_NEAR(r, 40, 1.5) << "eighths brought to glyph units";
    EXPECT_EQ(t.out.flags, 0);
    if ((t.anchor.flags & kPointTypeMask) == kPointCurve && !(t.in == t.anchor) && !(t.out == t.anchor)) {
      const double cross = Fx(t.in.x - t.anchor.x) * Fx(t.out.y - t.anchor.y) - Fx(t.in.y - t.anchor.y) * Fx(t.out.x - t.anchor.x);
      EXPECT_NEAR(cross, 0, 0.05) << "curve points have collinear handles";
    }
  }
  ObjectFree(list);
  // The stroking modes: by the samples' widths (80 eighths: 10 units) and
  // by a nib, each one closed outline around the open fitted curve.
  for (StrokeRequest::Sample& q : req.samples) q.width = 80;
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    req.mode = mode;
    req.cap = 2;
    req.join = 1;
    req.nib = FixPoint{FixedFromInt(5), 0};
    req.thickness = FixPoint{0, kFixedOne / 16};
    Obj outlines = nullptr;
    ASSERT_EQ(Raised([&] { outlines = CFitStrokeService(req); }), 0);
    ASSERT_NE(outlines, nullptr);
    ASSERT_GE(MListSize(outlines), 1);
    // The curve's radius is 40 units: the outlines reach 5 beyond and
    // within it.
    FixRect box = kFixRectEmpty;
    for (int32_t i = 0; i < MListSize(outlines); ++i) {
      EXPECT_TRUE(Send<sel::IsClosed_t>(MListAt(outlines, i)));
      FixRect r = kFixRectEmpty;
      PathBBoxCalc(MListAt(outlines, i), &r);
      FixRectUnion(box, r, &box);
    }
    EXPECT_NEAR(Fx(box.right) - 50, 45, 2);
    EXPECT_NEAR(50 - Fx(box.left), 45, 2);
    ObjectFree(outlines);
  }
  // Traced input is not available yet; too many samples are too complex.
  req.mode = 0;
  req.fit.flag[4] = 0;
  EXPECT_EQ(Raised([&] { CFitStrokeService(req); }), 10009);
  req.fit.flag[4] = 1;
  req.samples.assign(40000, StrokeRequest::Sample{1, 2, 0});
  EXPECT_EQ(Raised([&] { CFitStrokeService(req); }), kCFitErrTooComplex);
  SetPathStrokeService(nullptr);
  SetPathNestContours(nullptr);
  SetPathRemoveOverlaps(nullptr);
}

TEST_F(CFitTest, TangentsAndWidthWords) {
  Obj path = NewCubicPath();
  PathTriple t;
  auto pt = [](double x, double y, uint16_t flags = 0) {
    PathPoint p;
    p.x = static_cast<Fixed>(x * 65536);
    p.y = static_cast<Fixed>(y * 65536);
    p.flags = flags;
    return p;
  };
  t.in = pt(-30, 10);
  t.anchor = pt(0, 0, kPointCurve);
  t.out = pt(40, 0, 84);
  Send<sel::PathInsertTriple_t>(path, 0, false, &t);
  t.anchor = pt(100, 0, kPointCorner);
  t.in = pt(90, 10);
  t.out = pt(110, 20, 0);
  Send<sel::PathInsertTriple_t>(path, 0, false, &t);
  Send<sel::PathTripleForAll_t>(path, &SmoothCurveTangents, nullptr);
  std::vector<PathTriple> got = TriplesCfit(path);
  // The in/out line runs from (40, 0) to (-30, 10); lengths kept.
  const double ux = -70 / std::hypot(70, 10), uy = 10 / std::hypot(70, 10);
  EXPECT_NEAR(Fx(got[0].in.x), ux * std::hypot(30, 10), 0.01);
  EXPECT_NEAR(Fx(got[0].in.y), uy * std::hypot(30, 10), 0.01);
  EXPECT_NEAR(Fx(got[0].out.x), -ux * 40, 0.01);
  EXPECT_NEAR(Fx(got[0].out.y), -uy * 40, 0.01);
  EXPECT_EQ(Fx(got[1].in.x), 90) << "corner points keep their handles";
  // Width words scale by 1/8 in whole eighths, halves away from zero; 0 stays.
  PathScaleTripleWidths(path, 0x2000);
  got = TriplesCfit(path);
  EXPECT_EQ(got[0].out.flags, 11);  // 84 / 8 = 10.5
  EXPECT_EQ(got[1].out.flags, 0);
  ObjectFree(path);
}

}  // namespace
}  // namespace kip::testing
