// The flattening filter, the extremes iterator, the bar measurement behind
// them and the band measurement.
#include "kip/engine/extremes_iterator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/simple_iterator.h"
#include "support/call_log_iterator.h"

namespace eng {
namespace {

using testsupport::CallLog;
using testsupport::FillContour;
using testsupport::Nodes;
using V = std::vector<std::string>;

const CURVE kHalfCircle({0, 0}, {0, 133}, {200, 133}, {200, 0});

TEST(RenderContourIterator, CurvesBecomeLinesEndingExactly) {
  CallLog log;
  RENDER_CONTOUR_ITERATOR render(&log);
  render.CurveTo(&kHalfCircle);
  ASSERT_GE(log.calls.size(), 3u);
  EXPECT_LE(log.calls.size(), 20u);
  for (const std::string& call : log.calls) EXPECT_EQ(call.rfind("LineTo ", 0), 0u) << call;
  EXPECT_EQ(log.calls.back(), "LineTo 200,0");
  // A doubled quadratic piece ends at its halved end point.
  log.calls.clear();
  const SHORTSPLINE s({0, 0}, {201, 401}, {401, 1});
  render.SplineTo(&s, 0);
  ASSERT_GE(log.calls.size(), 2u);
  EXPECT_EQ(log.calls.back(), "LineTo 200,0");
  // A curve without extent still ends with its end point.
  log.calls.clear();
  const CURVE dot({5, 5}, {5, 5}, {5, 5}, {5, 5});
  render.CurveTo(&dot);
  EXPECT_EQ(log.calls, (V{"LineTo 5,5"}));
  // Everything else passes unchanged.
  log.calls.clear();
  const IPOINT p(1, 2);
  render.Begin();
  render.MoveTo(&p, 0x18000);
  render.ClosePath();
  render.End();
  EXPECT_EQ(log.calls, (V{"Begin", "MoveTo 1,2 32768", "ClosePath", "End"}));
}

TEST(MakeExtremesIterator, SplitsCubicsAtTheirExtremes) {
  CallLog log;
  MAKE_EXTREMES_ITERATOR ext(&log);
  // Monotonic in x and y: passes whole, flag 0.
  const CURVE mono({0, 0}, {10, 50}, {50, 90}, {100, 100});
  ext.CurveTo(&mono);
  EXPECT_EQ(log.calls, (V{"CurveToEx 0,0 10,50 50,90 100,100 0"}));
  // A half circle over the top: split at its top, flags 1 then 0, the
  // tangent at the split horizontal.
  log.calls.clear();
  const CURVE half({0, 0}, {0, 120}, {200, 120}, {200, 0});
  ext.CurveTo(&half);
  EXPECT_EQ(log.calls, (V{"CurveToEx 0,0 0,60 50,90 100,90 1", "CurveToEx 100,90 150,90 200,60 200,0 0"}));
  // Quadratic pieces pass unchanged.
  log.calls.clear();
  const SHORTSPLINE s({0, 0}, {200, 400}, {400, 0});
  ext.SplineTo(&s, 1);
  EXPECT_EQ(log.calls, (V{"SplineTo 0,0 200,400 400,0 1"}));
}

TEST(MakeExtremesIterator, MergeSettingDropsOrKeepsCloseSplits) {
  const CURVE small({0, 0}, {0, 10}, {10, 10}, {10, 0});
  CallLog log;
  MAKE_EXTREMES_ITERATOR ext(&log);
  ext.CurveTo(&small);
  EXPECT_EQ(log.calls.size(), 1u);  // the top lies 74 squared units from the start
  log.calls.clear();
  ext.merge = 0.0;
  ext.CurveTo(&small);
  EXPECT_EQ(log.calls.size(), 2u);
}

TEST(MakeExtremesIterator, StateBelongsToEachIterator) {
  // An extremes iterator feeding another: each keeps its own curve and
  // downstream while the other splits, so the pieces that arrive are the
  // pieces of the outer split, each passed whole by the inner one.
  CallLog direct;
  MAKE_EXTREMES_ITERATOR alone(&direct);
  const CURVE s({0, 0}, {0, 300}, {300, -300}, {300, 0});
  alone.CurveTo(&s);
  ASSERT_EQ(direct.calls.size(), 3u);

  CallLog log;
  auto inner = std::make_unique<MAKE_EXTREMES_ITERATOR>(&log);
  MAKE_EXTREMES_ITERATOR outer(inner.get());
  outer.CurveTo(&s);
  ASSERT_EQ(log.calls.size(), direct.calls.size());
  for (size_t i = 0; i < log.calls.size(); ++i) {
    // Same piece; the inner iterator sends each as its last piece (flag 0).
    EXPECT_EQ(log.calls[i].substr(0, log.calls[i].size() - 1), direct.calls[i].substr(0, direct.calls[i].size() - 1));
  }
  // An iterator gone after its walk leaves nothing behind for the next.
  inner.reset();
  CallLog after;
  MAKE_EXTREMES_ITERATOR next(&after);
  next.CurveTo(&s);
  EXPECT_EQ(after.calls, direct.calls);
}

TEST(MakeExtremesIterator, ChainBuildsContoursWithExtremeNodes) {
  CONTOUR src(1);
  FillContour(&src, {{kNodeMove, {{0, 0}}}, {kNodeCurve, {{200, 0}, {0, 120}, {200, 120}}}, {kNodeLine, {{200, -50}}}});
  CONTOUR out(1);
  SIMPLE_ITERATOR sink(&out);
  MAKE_EXTREMES_ITERATOR ext(&sink);
  src.Iterate(&ext, 0);
  EXPECT_EQ(Nodes(out), (V{"0x11 0,0", "0x3023 100,90 0,60 50,90", "0x23 200,0 150,90 200,60", "0x1 200,-50"}));
}

TEST(MakeExtremesIterator, HostileCurvesStayDefined) {
  CallLog log;
  RENDER_CONTOUR_ITERATOR render(&log);
  MAKE_EXTREMES_ITERATOR ext(&log);
  // Beyond 2^21 the flattening gives the end point alone.
  const CURVE big({0, 0}, {4000000, 0}, {0, 4000000}, {10, 10});
  render.CurveTo(&big);
  EXPECT_EQ(log.calls, (V{"LineTo 10,10"}));
  // At the 32-bit limits the splitting still covers the curve and ends at
  // its end point.
  const int32_t lo = std::numeric_limits<int32_t>::min();
  const int32_t hi = std::numeric_limits<int32_t>::max();
  for (const CURVE& c :
       {big, CURVE({lo, lo}, {hi, lo}, {lo, hi}, {hi, hi}), CURVE({0, 0}, {100, 100}, {0, 100}, {100, 0})}) {
    log.calls.clear();
    ext.CurveTo(&c);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_LE(log.calls.size(), 5u);
    const std::string end = testsupport::Str(c.p3) + " 0";
    EXPECT_EQ(log.calls.back().substr(log.calls.back().size() - end.size()), end);
  }
  // The builder keeps the low 16 bits of points beyond the 16-bit range.
  CONTOUR out(1);
  SIMPLE_ITERATOR sink(&out);
  const IPOINT far(70000, -70000);
  sink.MoveTo(&far, 0);
  EXPECT_EQ(Nodes(out), (V{"0x11 4464,-4464"}));
}

TEST(BarIterator, ExtentsOfFlattenedOutlines) {
  // A circle-like outline of four cubics around (0, 0), radius 1000.
  CONTOUR c(1);
  FillContour(&c, {{kNodeMove, {{1000, 0}}},
                   {kNodeCurve, {{0, 1000}, {1000, 552}, {552, 1000}}},
                   {kNodeCurve, {{-1000, 0}, {-552, 1000}, {-1000, 552}}},
                   {kNodeCurve, {{0, -1000}, {-1000, -552}, {-552, -1000}}},
                   {kNodeCurve, {{1000, 0}, {552, -1000}, {1000, -552}}}});
  for (int y : {0, 500, -700, 900}) {
    BAR_ITERATOR bar(y);
    RENDER_CONTOUR_ITERATOR render(&bar);
    c.Iterate(&render, 0);
    const double half = std::sqrt(1000.0 * 1000.0 - static_cast<double>(y) * y);
    EXPECT_NEAR(bar.min, -half, 3) << y;
    EXPECT_NEAR(bar.max, half, 3) << y;
  }
  BAR_ITERATOR above(1001);
  RENDER_CONTOUR_ITERATOR render(&above);
  c.Iterate(&render, 0);
  EXPECT_EQ(above.min, BAR_ITERATOR::kNoMin);
  EXPECT_EQ(above.max, BAR_ITERATOR::kNoMax);
  // The bar through an end point takes that point's x; a segment lying on
  // the bar takes its start.
  CONTOUR square(1);
  FillContour(&square,
              {{kNodeMove, {{0, 0}}}, {kNodeLine, {{100, 0}}}, {kNodeLine, {{100, 100}}}, {kNodeLine, {{0, 100}}}});
  BAR_ITERATOR top(100);
  RENDER_CONTOUR_ITERATOR r2(&top);
  square.Iterate(&r2, 0);
  EXPECT_EQ(top.min, 0);
  EXPECT_EQ(top.max, 100);
}

TEST(MeasureBand, TakesThePartInsideTheBand) {
  struct Case {
    VECTOR v;
    int32_t top, bottom, min, max;
  };
  const Case cases[] = {
      {VECTOR({0, 0}, {100, 100}), 50, 20, 20, 50},       // crosses both edges
      {VECTOR({10, 30}, {40, 40}), 50, 20, 10, 40},       // wholly inside
      {VECTOR({0, 0}, {100, 10}), 50, 20, 1000, -1000},   // below the band
      {VECTOR({0, 60}, {100, 90}), 50, 20, 1000, -1000},  // above
      {VECTOR({0, 0}, {100, 30}), 50, 20, 67, 100},       // crosses the bottom, its inner end counts
      {VECTOR({100, 30}, {200, 0}), 50, 20, 100, 133},    // and leaves again
  };
  for (const Case& k : cases) {
    int32_t min = 1000;
    int32_t max = -1000;
    MeasureBand(k.v, k.top, k.bottom, &min, &max);
    EXPECT_EQ(min, k.min) << k.v.p0.x << "," << k.v.p0.y << " " << k.v.p1.x << "," << k.v.p1.y;
    EXPECT_EQ(max, k.max);
  }
}

}  // namespace
}  // namespace eng
