// CONTOUR::Iterate: the calls and per-master buffers of the walk protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/contour_iterator.h"
#include "support/call_log_iterator.h"

namespace eng {
namespace {

using testsupport::CallLog;
using testsupport::FillContour;
using V = std::vector<std::string>;

V Walk(const CONTOUR& c, int master = 0, int start = 0, unsigned short skip = 0, int logMaster = -1) {
  CallLog log(logMaster);
  c.Iterate(&log, master, start, skip);
  return log.calls;
}

TEST(ContourWalk, MoveOnlyAndEmptyContours) {
  CONTOUR one(1);
  FillContour(&one, {{kNodeMove, {{5, 5}}}});
  EXPECT_EQ(Walk(one, 0, 0, 0, 0), (V{"Begin", "MoveTo 5,5 0 [5,5]", "ClosePath [5,5 5,5]", "End"}));
  CONTOUR empty(1);
  EXPECT_EQ(Walk(empty), (V{"Begin", "ClosePath", "End"}));
  EXPECT_EQ(Walk(empty, 0, -1), (V{"ClosePath"}));
  EXPECT_EQ(Walk(empty, 0, 3), V{});
  // A master outside the contour walks as a contour without nodes.
  EXPECT_EQ(Walk(one, 1), (V{"Begin", "ClosePath", "End"}));
  EXPECT_EQ(Walk(one, -1, -1), (V{"ClosePath"}));
}

TEST(ContourWalk, LinesCurvesAndTheImpliedClosingSegment) {
  CONTOUR c(1);
  FillContour(&c, {{kNodeMove, {{0, 0}}},
                   {kNodeLine, {{100, 0}}},
                   {kNodeCurve, {{100, 100}, {120, 30}, {120, 70}}},
                   {kNodeLine, {{0, 100}}}});
  EXPECT_EQ(Walk(c, 0, 0, 0, 0), (V{"Begin", "MoveTo 0,0 0 [0,0]", "LineTo 100,0 [0,0 100,0]",
                                    "CurveTo 100,0 120,30 120,70 100,100 [100,0 120,30 120,70 100,100]",
                                    "LineTo 0,100 [100,100 0,100]", "ClosePath [0,100 0,0]", "End"}));
}

TEST(ContourWalk, QuadraticRunsTravelDoubled) {
  // Two off-curve points, then a line node: a piece ending at the implied
  // midpoint (endsOnCurve 0), then one ending at the line node (1), no LineTo.
  CONTOUR c(1);
  FillContour(
      &c, {{kNodeMove, {{0, 0}}}, {kNodeOffCurve, {{100, 0}}}, {kNodeOffCurve, {{100, 100}}}, {kNodeLine, {{0, 100}}}});
  EXPECT_EQ(Walk(c), (V{"Begin", "MoveTo 0,0 0", "SplineTo 0,0 200,0 200,100 0", "SplineTo 200,100 200,200 0,200 1",
                        "ClosePath", "End"}));
  // A contour that ends on off-curve points closes on its doubled start.
  CONTOUR open(1);
  FillContour(&open, {{kNodeMove, {{0, 0}}}, {kNodeLine, {{100, 0}}}, {kNodeOffCurve, {{100, 100}}}});
  EXPECT_EQ(Walk(open, 0, 0, 0, 0),
            (V{"Begin", "MoveTo 0,0 0 [0,0]", "LineTo 100,0 [0,0 100,0]",
               "SplineTo 200,0 200,200 0,0 0 [200,0 200,200 0,0]", "ClosePath [100,100 0,0]", "End"}));
  // Coordinates at the 16-bit limits double without overflow.
  CONTOUR edge(1);
  FillContour(&edge,
              {{kNodeMove, {{32767, -32768}}}, {kNodeOffCurve, {{-32768, 32767}}}, {kNodeOffCurve, {{32767, 32767}}}});
  EXPECT_EQ(Walk(edge), (V{"Begin", "MoveTo 32767,-32768 0", "SplineTo 65534,-65536 -65536,65534 -1,65534 0",
                           "SplineTo -1,65534 65534,65534 65534,-65536 0", "ClosePath", "End"}));
}

TEST(ContourWalk, EveryMasterBufferIsFilled) {
  // Two masters, master 1 walked (points moved by 1000): the argument is
  // master 1's, the logged buffer master 0's.
  CONTOUR c(2);
  FillContour(&c, {{kNodeMove, {{0, 0}}},
                   {kNodeLine, {{10, 0}}},
                   {kNodeOffCurve, {{20, 10}}},
                   {kNodeLine, {{30, 0}}},
                   {kNodeCurve, {{40, 0}, {33, 5}, {37, 5}}}});
  EXPECT_EQ(Walk(c, 1, 0, 0, 0), (V{"Begin", "MoveTo 1000,1000 0 [0,0]", "LineTo 1010,1000 [0,0 10,0]",
                                    "SplineTo 2020,2000 2040,2020 2060,2000 1 [20,0 40,20 60,0]",
                                    "CurveTo 1030,1000 1033,1005 1037,1005 1040,1000 [30,0 33,5 37,5 40,0]",
                                    "ClosePath [40,0 0,0]", "End"}));
  CallLog log;
  c.Iterate(&log, 1);
  EXPECT_EQ(log.masters, 2);
}

TEST(ContourWalk, SkipOptionsPassOverFlaggedOrUnflaggedContours) {
  CONTOUR c(1);
  FillContour(&c, {{kNodeMove, {{0, 0}}},
                   {kNodeLine, {{10, 0}}},
                   {kNodeMove | kNodeFlag, {{20, 0}}},
                   {kNodeLine, {{30, 0}}},
                   {kNodeMove, {{40, 0}}},
                   {kNodeLine, {{50, 0}}}});
  EXPECT_EQ(Walk(c, 0, 0, 1), (V{"Begin", "MoveTo 0,0 0", "LineTo 10,0", "ClosePath", "MoveTo 40,0 0", "LineTo 50,0",
                                 "ClosePath", "End"}));
  EXPECT_EQ(Walk(c, 0, 0, 2), (V{"Begin", "MoveTo 20,0 32768", "LineTo 30,0", "ClosePath", "End"}));
  EXPECT_EQ(Walk(c, 0, 0, 3), (V{"Begin", "End"}));
  EXPECT_EQ(Walk(c, 0, -1, 3), V{});
}

TEST(ContourWalk, PartialWalksStopWithoutClosing) {
  CONTOUR c(1);
  FillContour(&c,
              {{kNodeMove, {{0, 0}}}, {kNodeLine, {{10, 0}}}, {kNodeOffCurve, {{20, 10}}}, {kNodeOffCurve, {{30, 0}}}});
  // From node 2: the segment starts at node 1; the piece pending at the end
  // is not finished, and neither ClosePath nor End comes.
  EXPECT_EQ(Walk(c, 0, 2), (V{"SplineTo 20,0 40,20 50,10 0"}));
  EXPECT_EQ(Walk(c, 0, 1), (V{"LineTo 10,0", "SplineTo 20,0 40,20 50,10 0"}));
  // Without Begin and End, every contour is still closed.
  EXPECT_EQ(Walk(c, 0, -1), (V{"MoveTo 0,0 0", "LineTo 10,0", "SplineTo 20,0 40,20 50,10 0",
                               "SplineTo 50,10 60,0 0,0 0", "ClosePath"}));
}

TEST(ContourWalk, OffCurvePointBeforeACubicEndsOnCurve) {
  // The pending quadratic ends at the off-curve point, on-curve, and the
  // curve starts there; nothing stays pending for the line after it.
  CONTOUR one(1);
  FillContour(&one, {{kNodeMove, {{0, 0}}},
                     {kNodeOffCurve, {{100, 0}}},
                     {kNodeCurve, {{200, 100}, {150, 0}, {200, 50}}},
                     {kNodeLine, {{0, 100}}}});
  EXPECT_EQ(Walk(one), (V{"Begin", "MoveTo 0,0 0", "LineTo 100,0", "CurveTo 100,0 150,0 200,50 200,100", "LineTo 0,100",
                          "ClosePath", "End"}));
  CONTOUR two(2);
  FillContour(&two, {{kNodeMove, {{0, 0}}},
                     {kNodeOffCurve, {{100, 0}}},
                     {kNodeOffCurve, {{200, 0}}},
                     {kNodeCurve, {{300, 100}, {250, 0}, {300, 50}}},
                     {kNodeLine, {{0, 100}}}});
  EXPECT_EQ(Walk(two, 0, 0, 0, 1),
            (V{"Begin", "MoveTo 0,0 0 [1000,1000]", "SplineTo 0,0 200,0 400,0 1 [2000,2000 2200,2000 2400,2000]",
               "CurveTo 200,0 250,0 300,50 300,100 [1200,1000 1250,1000 1300,1050 1300,1100]",
               "LineTo 0,100 [1300,1100 1000,1100]", "ClosePath [1000,1100 1000,1000]", "End"}));
  // The same calls as the walk of the contour whose flags were normalised
  // as on loading (the off-curve node before the cubic becomes a line node).
  for (CONTOUR* c : {&one, &two}) {
    CONTOUR normalised(c);
    normalised.NormaliseFlags();
    for (int m = 0; m < c->Masters(); ++m) EXPECT_EQ(Walk(*c, m, 0, 0, 0), Walk(normalised, m, 0, 0, 0));
  }
}

TEST(ContourWalk, NodesWithoutPointsAndStoredKindsWalkToNothing) {
  CONTOUR c(1);
  FillContour(&c, {{kNodeMove, {{0, 0}}},
                   {kNodeEmpty, {}},
                   {kNodeLine, {{10, 0}}},
                   {kNodeStoredOne, {{20, 20}}},
                   {kNodeLine, {{30, 0}}}});
  ASSERT_EQ(c.Count(), 5);
  EXPECT_EQ(Walk(c), (V{"Begin", "MoveTo 0,0 0", "LineTo 10,0", "LineTo 30,0", "ClosePath", "End"}));
}

}  // namespace
}  // namespace eng
