// The iterator base's forwarders, the bar and polyline iterators, the
// straight forwarding of the intersect iterator and the receivers of the
// cubic-to-quadratic conversion.
#include "kip/engine/contour_iterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/engine/break_iterator.h"
#include "kip/engine/extremes_iterator.h"
#include "support/call_log_iterator.h"
#include "support/contour_builder.h"

namespace eng {
namespace {

using testsupport::Build;
using testsupport::CallLog;
using Calls = std::vector<std::string>;

// Logs the plain operations only, so that the base class's forwarders
// are what is tested.
class PlainLog : public CONTOUR_ITERATOR {
 public:
  void Begin() override { calls.push_back("Begin"); }
  void MoveTo(const IPOINT* p, int f) override {
    calls.push_back("MoveTo " + testsupport::Str(*p) + " " + std::to_string(f));
  }
  void SplineTo(const SHORTSPLINE* s, int e) override {
    calls.push_back("SplineTo " + testsupport::Str(s->p2) + " " + std::to_string(e));
  }
  void CurveTo(const CURVE* c) override { calls.push_back("CurveTo " + testsupport::Str(c->p3)); }
  void VectorTo(const VECTOR* v) override { calls.push_back("VectorTo " + testsupport::Str(v->p1)); }
  void LineTo(const IPOINT* p) override { calls.push_back("LineTo " + testsupport::Str(*p)); }
  void ClosePath() override { calls.push_back("ClosePath"); }
  void End() override { calls.push_back("End"); }
  Calls calls;
};

TEST(CONTOUR_ITERATOR, ExtendedFormsDropTheirFlags) {
  PlainLog log;
  const IPOINT p(1, 2);
  const SHORTSPLINE s(IPOINT(0, 0), IPOINT(2, 2), IPOINT(4, 0));
  const CURVE c(IPOINT(0, 0), IPOINT(1, 1), IPOINT(2, 1), IPOINT(3, 0));
  const VECTOR v(IPOINT(0, 0), IPOINT(5, 5));
  CONTOUR_ITERATOR& base = log;
  base.SplineToEx(&s, 1, 0xFFFF);
  base.CurveToEx(&c, 1);
  base.VectorToEx(&v, 1);
  base.PointTo(&p, 0);
  EXPECT_EQ(log.calls, (Calls{"SplineTo 4,0 1", "CurveTo 3,0", "VectorTo 5,5", "LineTo 1,2"}));
  EXPECT_EQ(log.masters, 0);
  for (const IPOINT& q : log.points) EXPECT_EQ(q, IPOINT());
}

TEST(BAR_ITERATOR, SquareExtents) {
  CONTOUR square(1);
  Build(&square).Move(0, 0).Line(100, 0).Line(100, 100).Line(0, 100);
  BAR_ITERATOR mid(50);
  square.Iterate(&mid, 0);
  EXPECT_TRUE(mid.Crossed());
  EXPECT_EQ(mid.min, 0);  // the closing segment is measured at ClosePath
  EXPECT_EQ(mid.max, 100);
  BAR_ITERATOR above(150);
  square.Iterate(&above, 0);
  EXPECT_FALSE(above.Crossed());
  EXPECT_EQ(above.min, 1000000);
  EXPECT_EQ(above.max, -1000000);

  // Straight segments replayed as vectors are measured too; curves are not.
  BAR_ITERATOR bar(10);
  const IPOINT start(-5, 0);
  bar.MoveTo(&start, 0);
  const VECTOR v(IPOINT(30, 0), IPOINT(40, 20));
  bar.VectorTo(&v);
  const CURVE c(IPOINT(40, 20), IPOINT(500, 20), IPOINT(500, 0), IPOINT(40, 0));
  bar.CurveTo(&c);
  EXPECT_EQ(bar.min, 35);
  EXPECT_EQ(bar.max, 35);
  EXPECT_EQ(bar.segment.p0, IPOINT(40, 20));
}

TEST(RENDER_ITERATOR, CollectsOnePolyline) {
  CONTOUR c(1);
  Build(&c).Move(0, 0).Line(100, 0).Line(100, 100).Line(0, 100).Move(10, 10).Curve(20, 10, 30, 20, 33, 37);
  DYNARRAY<IPOINT> points;
  RENDER_ITERATOR render(&points);
  c.Iterate(&render, 0);
  ASSERT_GE(points.Count(), 6);
  const IPOINT square[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {10, 10}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*points.At(i), square[i]) << i;
  EXPECT_EQ(*points.At(points.Count() - 1), IPOINT(33, 37));  // the curve's exact end

  // Points are scaled; a quadratic piece ends at its halved end point.
  DYNARRAY<IPOINT> scaled;
  RENDER_ITERATOR twice(&scaled);
  twice.pointScale = 2;
  const IPOINT p(3, 4);
  twice.MoveTo(&p, 0);
  const SHORTSPLINE s(IPOINT(6, 8), IPOINT(106, 8), IPOINT(107, 109));
  twice.SplineTo(&s, 0);
  EXPECT_EQ(*scaled.At(0), IPOINT(6, 8));
  EXPECT_EQ(*scaled.At(scaled.Count() - 1), IPOINT(106, 108));
  EXPECT_GT(scaled.Count(), 2);
}

// The crossing operations belong to the line-crossing geometry; only the
// straight forwarding is checked here.
class IntersectProbe : public INTERSECT_ITERATOR {
 public:
  IntersectProbe() : INTERSECT_ITERATOR(nullptr, nullptr, nullptr) {}
  void Begin() override {}
  void MoveTo(const IPOINT*, int) override {}
  void SplineTo(const SHORTSPLINE*, int) override {}
  void CurveTo(const CURVE*) override {}
  void LineTo(const IPOINT* p) override { ends.push_back(*p); }
  void ClosePath() override {}
  void End() override {}
  std::vector<IPOINT> ends;
};

TEST(INTERSECT_ITERATOR, VectorToIsLineToItsEnd) {
  IntersectProbe probe;
  const VECTOR v(IPOINT(1, 2), IPOINT(3, 4));
  probe.VectorTo(&v);
  ASSERT_EQ(probe.ends.size(), 1u);
  EXPECT_EQ(probe.ends[0], IPOINT(3, 4));
  EXPECT_EQ(probe.crossed, 0);
}

TEST(TO_BSPLINE_MM, AppendsNodesOfEveryMaster) {
  CONTOUR c(3);
  TO_BSPLINE_MM receiver(&c);
  const IPOINT on[] = {{1, 2}, {3, 4}, {5, 6}};
  const IPOINT off[] = {{70000, -70000}, {8, 9}, {10, 11}};
  receiver.Point(&on[0], 1);  // the one-point form does nothing
  EXPECT_EQ(c.Count(), 0);
  receiver.PointMM(on, 1, 3);
  receiver.PointMM(off, 0, 2);  // two masters given: the third stays (0, 0)
  receiver.AppendPoint(&on[1], 0);
  ASSERT_EQ(c.Count(), 3);
  EXPECT_EQ(c.GetNode(0)->header, kNodeLine);
  EXPECT_EQ(*c.GetNode(0)->PointAt(3, 2, 0), SPOINT(5, 6));
  EXPECT_EQ(c.GetNode(1)->header, kNodeOffCurve);
  EXPECT_EQ(*c.GetNode(1)->PointAt(3, 0, 0), SPOINT(70000 - 65536, -70000 + 65536));  // low 16 bits
  EXPECT_EQ(*c.GetNode(1)->PointAt(3, 2, 0), SPOINT());
  for (int m = 0; m < 3; ++m) EXPECT_EQ(*c.GetNode(2)->PointAt(3, m, 0), SPOINT(3, 4));
}

TEST(TO_SPLINES_HELPER, PointStreamBecomesLinesAndDoubledSplines) {
  CallLog log;
  TO_SPLINES_HELPER helper(&log);
  const CURVE c(IPOINT(0, 0), IPOINT(0, 0), IPOINT(0, 0), IPOINT(0, 0));
  helper.Start(&c);  // records the start, sends nothing
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(helper.suppressLine, 0);
  const IPOINT a(10, 0), b(20, 10), d(30, 10), e(40, 0);
  helper.Point(&a, 1);
  helper.Point(&b, 0);
  helper.Point(&d, 0);
  helper.Point(&e, 1);
  helper.AddPointIfNew(&e);  // the last point recorded by Start is (0, 0): sent
  EXPECT_EQ(log.calls,
            (Calls{"LineTo 10,0", "SplineTo 20,0 40,20 50,20 0", "SplineTo 50,20 60,20 80,0 1", "LineTo 40,0"}));
  EXPECT_EQ(helper.emitted, 4);
  helper.AddPointIfNew(&e);  // now the same: nothing
  EXPECT_EQ(log.calls.size(), 4u);
}

TEST(BREAK_ITERATOR, RecordsTheNodesAtNewSplitPoints) {
  // A half circle over the top as one cubic: the extremes pass splits it at
  // its top, and only the node there is a break (the last piece has flag 0).
  CONTOUR half(1);
  Build(&half).Move(0, 0).Curve(0, 1333, 2000, 1333, 2000, 0);
  CONTOUR out(1);
  BREAK_ITERATOR breaker(&out);
  MAKE_EXTREMES_ITERATOR extremes(&breaker);
  half.Iterate(&extremes, 0);
  ASSERT_EQ(breaker.breaks.Count(), 1);
  const int top = *breaker.breaks.At(0);
  ASSERT_LT(top, out.Count());
  EXPECT_EQ(out.GetNode(top)->Type(), kNodeCurve);
  EXPECT_EQ(out.GetNode(top)->pts[0], SPOINT(1000, 1000));

  // Points with bit 0 become line nodes and are recorded.
  CONTOUR lines(1);
  BREAK_ITERATOR points(&lines);
  const IPOINT a(0, 0), b(10, 0), c(10, 10);
  points.Begin();
  points.MoveTo(&a, 0);
  points.PointTo(&b, 1);
  points.PointTo(&c, 0);
  points.ClosePath();
  points.End();
  ASSERT_EQ(points.breaks.Count(), 1);
  EXPECT_EQ(*points.breaks.At(0), 1);
  EXPECT_EQ(lines.GetNode(2)->Type(), kNodeLine);
}

}  // namespace
}  // namespace eng
