// SIMPLE_ITERATOR: building contours from iterator calls, with its tidying.
#include "kip/engine/simple_iterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/engine/memory.h"
#include "support/call_log_iterator.h"

namespace eng {
namespace {

using testsupport::FillContour;
using testsupport::Nodes;
using V = std::vector<std::string>;

// Calls as a test writes them.
struct Builder {
  CONTOUR contour{1};
  SIMPLE_ITERATOR it{&contour};

  Builder& Move(int x, int y, int flags = 0) {
    const IPOINT p(x, y);
    it.MoveTo(&p, flags);
    return *this;
  }
  Builder& Line(int x, int y) {
    const IPOINT p(x, y);
    it.LineTo(&p);
    return *this;
  }
  Builder& Point(int x, int y, int flag) {
    const IPOINT p(x, y);
    it.PointTo(&p, flag);
    return *this;
  }
  Builder& Curve(IPOINT a, IPOINT b, IPOINT c, IPOINT d) {
    const CURVE cv(a, b, c, d);
    it.CurveTo(&cv);
    return *this;
  }
  // Doubled coordinates, as the walk sends them.
  Builder& Spline(IPOINT a, IPOINT b, IPOINT c, int endsOnCurve) {
    const SHORTSPLINE s(a, b, c);
    it.SplineTo(&s, endsOnCurve);
    return *this;
  }
  Builder& Close() {
    it.ClosePath();
    return *this;
  }
  V Result() const { return Nodes(contour); }
};

TEST(SimpleIterator, LinesAndTheClosingLine) {
  EXPECT_EQ(Builder().Move(0, 0).Line(0, 0).Line(10, 0).Line(10, 0).Result(), (V{"0x11 0,0", "0x1 10,0"}));
  EXPECT_EQ(Builder().Move(0, 0).Point(0, 0, 1).Point(5, 5, 0).Result(), (V{"0x11 0,0", "0x1 0,0", "0x41 5,5"}));
  // A closed square: the fourth line only returns to the start and goes.
  EXPECT_EQ(Builder().Move(0, 0).Line(100, 0).Line(100, 100).Line(0, 100).Line(0, 0).Close().Result(),
            (V{"0x11 0,0", "0x1 100,0", "0x1 100,100", "0x1 0,100"}));
  // A flagged contour keeps it.
  EXPECT_EQ(Builder().Move(0, 0, 0x8000).Line(100, 0).Line(100, 100).Line(0, 0).Close().Result(),
            (V{"0x8011 0,0", "0x1 100,0", "0x1 100,100", "0x1 0,0"}));
  // A move with nothing after it is closed without change.
  EXPECT_EQ(Builder().Move(3, 3).Close().Result(), (V{"0x11 3,3"}));
}

TEST(SimpleIterator, SecondMoveReplacesAnEmptyMoveAndItsStart) {
  EXPECT_EQ(Builder().Move(0, 0).Move(50, 50).Result(), (V{"0x11 50,50"}));
  // The closing test compares against the second point: the line back to
  // it is removed.
  EXPECT_EQ(Builder().Move(0, 0).Move(50, 50).Line(100, 50).Line(100, 100).Line(50, 50).Close().Result(),
            (V{"0x11 50,50", "0x1 100,50", "0x1 100,100"}));
  // The new flags are taken too (a flagged contour keeps its closing line).
  EXPECT_EQ(Builder().Move(0, 0).Move(50, 50, 0x8000).Line(100, 50).Line(50, 50).Close().Result(),
            (V{"0x8011 50,50", "0x1 100,50", "0x1 50,50"}));
  // An empty flagged move node is kept.
  EXPECT_EQ(Builder().Move(0, 0, 0x8000).Move(5, 5).Result(), (V{"0x8011 0,0", "0x11 5,5"}));
}

TEST(SimpleIterator, AppendsAfterNodesAlreadyInTheTarget) {
  CONTOUR c(1);
  FillContour(&c, {{kNodeMove, {{0, 0}}}, {kNodeLine, {{10, 0}}}});
  SIMPLE_ITERATOR it(&c);
  EXPECT_GE(c.Capacity(), 4096u);
  const IPOINT p(7, 7);
  it.MoveTo(&p, 0);
  // The existing line node is not taken for an empty move node.
  EXPECT_EQ(Nodes(c), (V{"0x11 0,0", "0x1 10,0", "0x11 7,7"}));
}

TEST(SimpleIterator, CubicsAreTidiedAndSmoothJoinsMarked) {
  // A cubic whose last three points are the current point appends nothing;
  // one with its controls on the chord becomes a line.
  EXPECT_EQ(
      Builder().Move(0, 0).Curve({9, 9}, {0, 0}, {0, 0}, {0, 0}).Curve({0, 0}, {100, 0}, {200, 0}, {300, 0}).Result(),
      (V{"0x11 0,0", "0x1 300,0"}));
  // Two cubics joined with a horizontal tangent: 0x3000 on the first.
  EXPECT_EQ(Builder()
                .Move(0, 0)
                .Curve({0, 0}, {0, 50}, {50, 100}, {100, 100})
                .Curve({100, 100}, {150, 100}, {200, 50}, {200, 0})
                .Result(),
            (V{"0x11 0,0", "0x3023 100,100 0,50 50,100", "0x23 200,0 150,100 200,50"}));
  // A sloped smooth join: 0x1000; a corner: nothing.
  EXPECT_EQ(Builder()
                .Move(0, 0)
                .Curve({0, 0}, {0, 50}, {50, 50}, {100, 100})
                .Curve({100, 100}, {150, 150}, {200, 50}, {200, 0})
                .Curve({200, 0}, {250, 50}, {300, 50}, {300, 0})
                .Result(),
            (V{"0x11 0,0", "0x1023 100,100 0,50 50,50", "0x23 200,0 150,150 200,50", "0x23 300,0 250,50 300,50"}));
  // A closed contour of cubics smooth at its start: both the last curve and
  // the move node are marked.
  EXPECT_EQ(Builder()
                .Move(0, 100)
                .Curve({0, 100}, {0, 200}, {200, 200}, {200, 100})
                .Curve({200, 100}, {200, 0}, {0, 0}, {0, 100})
                .Close()
                .Result(),
            (V{"0x3011 0,100", "0x3023 200,100 0,200 200,200", "0x3023 0,100 200,0 0,0"}));
}

TEST(SimpleIterator, QuadraticRunsComeOutAsInTrueType) {
  // Two pieces joined at their implied midpoint: off, off, on.
  EXPECT_EQ(
      Builder().Move(0, 0).Spline({0, 0}, {200, 0}, {200, 100}, 0).Spline({200, 100}, {200, 200}, {0, 200}, 1).Result(),
      (V{"0x11 0,0", "0x41 100,0", "0x41 100,100", "0x1 0,100"}));
  // Equal control points: the midpoint node stays on-curve.
  EXPECT_EQ(Builder().Move(0, 0).Spline({0, 0}, {200, 0}, {200, 0}, 0).Spline({200, 0}, {200, 0}, {400, 0}, 1).Result(),
            (V{"0x11 0,0", "0x41 100,0", "0x1 100,0", "0x41 100,0", "0x1 200,0"}));
  // The last piece runs back to the start (as a walk sends for a contour
  // ending on off-curve points): its on-curve end goes at ClosePath.
  EXPECT_EQ(Builder()
                .Move(0, 0)
                .Line(100, 0)
                .Spline({200, 0}, {200, 200}, {100, 200}, 0)
                .Spline({100, 200}, {0, 200}, {0, 0}, 0)
                .Close()
                .Result(),
            (V{"0x11 0,0", "0x1 100,0", "0x41 100,100", "0x41 0,100"}));
}

TEST(SimpleIterator, WalkingRebuildsTheContourInEveryMaster) {
  CONTOUR src(1);
  FillContour(&src, {{kNodeMove, {{0, 0}}},
                     {kNodeLine, {{100, 0}}},
                     {kNodeOffCurve, {{150, 50}}},
                     {kNodeOffCurve, {{100, 100}}},
                     {kNodeCurve, {{0, 100}, {60, 130}, {20, 130}}},
                     {kNodeMove | kNodeFlag, {{500, 500}}},
                     {kNodeLine, {{600, 500}}}});
  CONTOUR out(3);
  SIMPLE_ITERATOR it(&out);
  src.Iterate(&it, 0);
  // The second off-curve node stands before a cubic and is walked as a line.
  const V want{"0x11 0,0",       "0x1 100,0",  "0x41 150,50", "0x1 100,100", "0x23 0,100 60,130 20,130",
               "0x8011 500,500", "0x1 600,500"};
  for (int m = 0; m < 3; ++m) EXPECT_EQ(Nodes(out, m), want);
  EXPECT_EQ(out.Capacity(), out.Used());  // End compacts
}

TEST(SimpleIterator, RefusedGrowthLeavesTheErrorAndGoesOn) {
  CONTOUR c(1);
  SIMPLE_ITERATOR it;
  {
    AllocFailureScope fail;
    it.SetContour(&c);
    const IPOINT a(0, 0);
    const IPOINT b(10, 0);
    const CURVE cv(b, {20, 10}, {30, 10}, {40, 0});
    it.MoveTo(&a, 0);
    it.LineTo(&b);
    it.CurveTo(&cv);
    it.CurveTo(&cv);
    it.ClosePath();
    it.End();
  }
  EXPECT_EQ(c.Error(), kContourNoMemory);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(it.LastNode(), nullptr);
  // No target: every call is ignored.
  SIMPLE_ITERATOR none;
  const IPOINT p(1, 1);
  none.MoveTo(&p, 0);
  none.LineTo(&p);
  none.ClosePath();
  none.End();
}

}  // namespace
}  // namespace eng
