// The engine's paths: building with the insertion rule, walking, copying,
// reversing, the live set, allocation failure and the interrupt.
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "geom_test_util.h"

namespace kip {
namespace {

using geomtest::AddPolygon;
using geomtest::AddRect;
using geomtest::EngineTest;
using geomtest::Raised;

// Records a walk as text: M x y, L x y, C ..., Z, G.
struct Recorder {
  // Grows by one record per callback. The callbacks reach it through a pointer to this object, so
  // the recorder must stay alive and in place until the walk returns.
  std::string text;
  // The lambdas below capture nothing, so the recorder travels to them as the void* stored in
  // cb.data.
  static Recorder& Of(void* d) { return *static_cast<Recorder*>(d); }
  static void Num(std::string& s, double v) {
    char b[32];
    // %g keeps six significant digits, which bounds the length well below 32 bytes. It also limits
    // what a text comparison can show: 100.0001 and 100 both print as 100.
    std::snprintf(b, sizeof b, " %g", v);
    s += b;
  }
  GeomPathCallbacks Callbacks() {
    GeomPathCallbacks cb;
    cb.data = this;
    cb.moveto = [](void* d, double x, double y) {
      Of(d).text += "M";
      Num(Of(d).text, x);
      Num(Of(d).text, y);
      Of(d).text += ";";
    };
    cb.lineto = [](void* d, double x, double y) {
      Of(d).text += "L";
      Num(Of(d).text, x);
      Num(Of(d).text, y);
      Of(d).text += ";";
    };
    cb.curveto = [](void* d, double a, double b, double c, double e, double x, double y) {
      Of(d).text += "C";
      for (double v : {a, b, c, e, x, y}) Num(Of(d).text, v);
      Of(d).text += ";";
    };
    cb.closepath = [](void* d) { Of(d).text += "Z;"; };
    cb.groupChange = [](void* d) { Of(d).text += "G;"; };
    return cb;
  }
};

// The recorder lives on this stack frame for the whole call, which keeps the pointer in its
// callbacks valid. Two walks can then be compared as plain strings.
std::string Walk(GeomPath* p) {
  Recorder r;
  GeomPathForEach(p, r.Callbacks());
  return r.text;
}

using PathTest = EngineTest;

TEST_F(PathTest, FreedNullAndForeignPathsAreRefusedWithoutReadingThem) {
  Run([] {
    // Not wrapped in Raised: freeing null is expected to return normally.
    FreeGeomPath(nullptr);
    GeomPath* p = NewGeomPath();
    FreeGeomPath(p);
    // The record is freed: ASan reports any read of it.
    EXPECT_EQ(Raised([&] { GeomPathMoveTo(p, 0, 0); }), GEOM_ERR_BAD_PATH);
    // A second free is refused like any other use. The pointer value itself is looked up, since
    // the record behind it can no longer be read.
    EXPECT_EQ(Raised([&] { FreeGeomPath(p); }), GEOM_ERR_BAD_PATH);
    EXPECT_EQ(Raised([&] { GeomPathDirection(p); }), GEOM_ERR_BAD_PATH);
    // A record that looks valid but was never made by the engine.
    GeomPath forged;
    // The record sits on the stack and is readable, so the refusal has to come from its absence
    // among the live paths, not from its contents.
    EXPECT_EQ(Raised([&] { GeomPathLineTo(&forged, 1, 1); }), GEOM_ERR_BAD_PATH);
    EXPECT_EQ(Raised([&] { GeomPathCopy(&forged); }), GEOM_ERR_BAD_PATH);
  });
}

TEST_F(PathTest, PathsOfAnotherThreadAreForeign) {
  Run([] {
    GeomPath* mine = NewGeomPath();
    // Starts at a value that is neither success (0) nor the expected code, so the check below
    // fails if the thread never stores a result.
    int code = -1;
    std::thread([&] {
      code = Raised([&] { GeomPathMoveTo(mine, 0, 0); });
      // The count is kept per thread: it is 0 here while the path made by the outer thread is
      // still live there. The join comes before code is read, so the read cannot race with the
      // write.
      EXPECT_EQ(GeomLivePathCount(), 0u);
    }).join();
    EXPECT_EQ(code, GEOM_ERR_BAD_PATH);
    EXPECT_TRUE(GeomPathIsLive(mine));
  });
}

TEST_F(PathTest, LineBeforeMoveAndNonFiniteCoordinatesFailAndChangeNothing) {
  Run([] {
    GeomPath* p = NewGeomPath();
    // A new path has no contour, hence no current point for a line or a curve to start from.
    EXPECT_EQ(Raised([&] { GeomPathLineTo(p, 1, 1); }), GEOM_ERR_BAD_PATH);
    EXPECT_EQ(Raised([&] { GeomPathCurveTo(p, 1, 1, 2, 2, 3, 3); }), GEOM_ERR_BAD_PATH);
    GeomPathMoveTo(p, 0, 0);
    GeomPathLineTo(p, 10, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Text and box are both saved by value before the bad calls. A coordinate check that ran after
    // the box was widened would leave the walk intact but change the bounds.
    const std::string before = Walk(p);
    const GeomRect b = p->bounds;
    EXPECT_EQ(Raised([&] { GeomPathLineTo(p, nan, 5); }), GEOM_ERR_BAD_PATH);
    // The infinity is in the first control point while the end point is finite, so checking end
    // points alone would not be enough.
    EXPECT_EQ(Raised([&] { GeomPathCurveTo(p, 1, inf, 2, 2, 3, 3); }), GEOM_ERR_BAD_PATH);
    EXPECT_EQ(Raised([&] { GeomPathMoveTo(p, -inf, 0); }), GEOM_ERR_BAD_PATH);
    EXPECT_EQ(Walk(p), before);
    EXPECT_EQ(p->contourCount, 1);
    // The count includes the record that holds the start point: one start plus one line gives 2.
    EXPECT_EQ(p->contours->segmentCount, 2);
    EXPECT_EQ(p->bounds.xMax, b.xMax);
    EXPECT_EQ(p->bounds.yMin, b.yMin);
  });
}

TEST_F(PathTest, BuildingFollowsTheContourRules) {
  Run([] {
    GeomPath* p = NewGeomPath();
    EXPECT_EQ(p->windingRule, 1);
    EXPECT_EQ(p->tag, GEOM_PATH_TAG);
    // Two moves in a row leave one contour at the second point.
    GeomPathMoveTo(p, 1, 1);
    GeomPathMoveTo(p, 5, 6);
    // The second move replaces the lone start point, and the contour's box starts again from it:
    // xMin is 5, not 1.
    EXPECT_EQ(p->contourCount, 1);
    EXPECT_EQ(p->contours->first->end, (GeomPoint{5, 6}));
    EXPECT_EQ(p->contours->bounds.xMin, 5);
    // A line shorter than EPS is dropped unless it ends on the start point.
    GeomPathLineTo(p, 15, 6);
    GeomPathLineTo(p, 15.0004, 6.0004);
    // Start and the line to (15, 6) make 2. The step of 0.0004 in x and y was dropped, so the
    // current point is still (15, 6).
    EXPECT_EQ(p->contours->segmentCount, 2);
    // A long line that stops 0.0003 short of the start, making 3 records. The next one is just as
    // short as a dropped line but is kept as the fourth, because without it the contour would not
    // end exactly on its start.
    GeomPathLineTo(p, 5.0003, 6);
    GeomPathLineTo(p, 5, 6);  // shorter than EPS, but closes onto the start
    EXPECT_EQ(p->contours->segmentCount, 4);
    // Closing a closed contour adds nothing.
    GeomPathClose(p);
    EXPECT_EQ(p->contours->segmentCount, 4);
    // Closing a contour that only has its start point removes it.
    GeomPathMoveTo(p, 100, 100);
    // A new contour goes to the head of the list, so p->contours is the latest one from here on.
    EXPECT_EQ(p->contourCount, 2);
    GeomPathClose(p);
    EXPECT_EQ(p->contourCount, 1);
    // Closing an open contour adds the closing line.
    GeomPathMoveTo(p, 0, 0);
    GeomPathLineTo(p, 10, 0);
    GeomPathLineTo(p, 10, 10);
    GeomPathClose(p);
    // Start, two drawn lines and the closing line back to (0, 0).
    EXPECT_EQ(p->contours->segmentCount, 4);
    EXPECT_EQ(p->contours->last->end, (GeomPoint{0, 0}));
    // Degenerate cubics are stored as lines.
    GeomPathMoveTo(p, 0, 0);
    // Both controls lie on the start point here. In the next curve they stray at most 0.0005 from
    // the chord between (10, 0) and (20, 0). Neither shape bends enough to be kept as a curve.
    GeomPathCurveTo(p, 0, 0, 0, 0, 10, 0);
    GeomPathCurveTo(p, 13, 0.0005, 17, 0, 20, 0);
    for (GeomSegment* s = p->contours->first->next; s; s = s->next) {
      // A line is stored with both controls equal to its end point, and this is how it can be told
      // from a curve.
      EXPECT_EQ(s->c1, s->end);
      EXPECT_EQ(s->c2, s->end);
    }
    EXPECT_EQ(p->contours->bounds.xMin, 0);
    EXPECT_EQ(p->contours->bounds.xMax, 20);
    // The control at y = 0.0005 was discarded before the box was widened, so yMax stays exactly 0.
    EXPECT_EQ(p->contours->bounds.yMax, 0);
  });
}

TEST_F(PathTest, ALoopedCubicIsSplitOnItselfAtItsSlowestPoint) {
  Run([] {
    GeomPath* p = NewGeomPath();
    GeomPathMoveTo(p, 0, 0);
    // The control legs cross: the curve makes a loop.
    const GeomCubic src{{0, 0}, {100, 100}, {0, 100}, {100, 0}};
    GeomPathCurveTo(p, 100, 100, 0, 100, 100, 0);
    // One start record and two curve pieces; an unsplit curve would give 2.
    ASSERT_EQ(p->contours->segmentCount, 3);
    const GeomSegment* a = p->contours->first->next;
    const double t = GeomCubicSplitParam(src);
    EXPECT_GT(t, 0.002);
    EXPECT_LT(t, 0.998);
    const GeomPoint m = GeomCubicPointAt(src, t);
    EXPECT_NEAR(a->end.x, m.x, 1e-9);
    EXPECT_NEAR(a->end.y, m.y, 1e-9);
    // The pieces' controls are the de Casteljau controls of the source.
    GeomCubic f, s;
    GeomCubicSplitExact(t, src, f, s);
    EXPECT_NEAR(a->c1.x, f.p1.x, 1e-9);
    EXPECT_NEAR(a->next->c2.y, s.p2.y, 1e-9);
    // The path's box has to take in the control points of the pieces, not just their end points.
    EXPECT_GE(p->bounds.yMax, f.p2.y);
  });
}

// Cubics whose legs cross or that loop are split on insertion; both pieces
// must be fontTools' splitCubicAtT pieces at the same parameter.
TEST_F(PathTest, SplitPiecesAgreeWithFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // One split found by the engine: the source curve, its two pieces as stored in the path, and the
  // parameter sent to the oracle.
  struct Split {
    GeomCubic src, first, second;
    double t;
  };
  std::vector<Split> splits;
  // The fixed seed repeats the same curves on each run, so a failure can be reproduced.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1000, 1000);
  Run([&] {
    GeomPath* p = NewGeomPath();
    // Most of the work is a search: up to 2000 random curves are tried until 300 of them have been
    // split. The assertion after the run demands more than 50, so the comparison cannot pass on a
    // nearly empty set.
    for (int i = 0; i < 2000 && splits.size() < 300; ++i) {
      const GeomCubic c{{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}};
      GeomPathMoveTo(p, c.p0.x, c.p0.y);
      GeomPathCurveTo(p, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
      // Each curve gets its own contour, and the newest is at the head of the list.
      const GeomContour* k = p->contours;
      if (k->segmentCount != 3) continue;
      const GeomSegment* a = k->first->next;
      const GeomSegment* b = a->next;
      // Segments store two controls and an end but no start. The first piece therefore starts at
      // the source's p0 and the second at the end of the first.
      splits.push_back({c, {c.p0, a->c1, a->c2, a->end}, {a->end, b->c1, b->c2, b->end},
                        GeomCubicSplitParam(c)});
    }
  });
  ASSERT_GT(splits.size(), 50u);
  std::ostringstream req;
  // Seventeen significant digits carry a double through text unchanged, which the 1e-9 comparison
  // depends on.
  req.precision(17);
  for (const Split& s : splits) {
    // One request per line: the parameter, then the four source points as x y pairs.
    req << "s " << s.t;
    for (GeomPoint q : {s.src.p0, s.src.p1, s.src.p2, s.src.p3}) req << " " << q.x << " " << q.y;
    req << "\n";
  }
  bool ok = false;
  std::istringstream out(geomtest::RunOracle("fonts.py", "", req.str(), &ok));
  ASSERT_TRUE(ok);
  for (const Split& s : splits) {
    std::string tag;
    // Two pieces of four points with two coordinates each, read in the order of the array mine:
    // point k is at v[2k] and v[2k + 1].
    double v[16];
    out >> tag;
    for (double& x : v) out >> x;
    const GeomPoint mine[8] = {s.first.p0, s.first.p1, s.first.p2, s.first.p3,
                               s.second.p0, s.second.p1, s.second.p2, s.second.p3};
    for (int k = 0; k < 8; ++k) {
      EXPECT_NEAR(mine[k].x, v[2 * k], 1e-9) << "t " << s.t << " point " << k;
      EXPECT_NEAR(mine[k].y, v[2 * k + 1], 1e-9) << "t " << s.t << " point " << k;
    }
  }
}

TEST_F(PathTest, ForEachReportsNewestFirstWithLinesClosesAndGroups) {
  Run([] {
    GeomPath* p = NewGeomPath();
    AddPolygon(p, {{0, 0}, {10, 0}, {10, 10}});
    GeomPathMoveTo(p, 50, 50);
    GeomPathCurveTo(p, 60, 70, 80, 70, 90, 50);
    // The second contour was drawn last and is walked first. It was left open, so no Z follows it.
    EXPECT_EQ(Walk(p), "M 50 50;C 60 70 80 70 90 50;M 0 0;L 10 0;L 10 10;L 0 0;Z;");
    p->contours->group = 1;
    p->contours->next->group = 2;
    // G appears between two contours whose groups differ, not before the first one. The earlier
    // walk had equal groups and shows none.
    EXPECT_EQ(Walk(p), "M 50 50;C 60 70 80 70 90 50;G;M 0 0;L 10 0;L 10 10;L 0 0;Z;");
    GeomPathForEach(p, GeomPathCallbacks{});  // every callback may be null
  });
}

TEST_F(PathTest, CopyListsContoursInTheOppositeOrderWithTheirWidths) {
  Run([] {
    GeomPath* p = NewGeomPath();
    // The sign is dropped. A width applies to the segments added after it, so the first rectangle
    // gets 3 and the second 5.
    GeomPathSetWidth(p, -3);
    EXPECT_EQ(p->width, 3);
    AddRect(p, 0, 0, 10, 10, false);
    GeomPathSetWidth(p, 5);
    AddRect(p, 20, 0, 30, 10, true);
    GeomPath* c = GeomPathCopy(p);
    EXPECT_EQ(c->width, 5);
    EXPECT_EQ(c->contourCount, 2);
    // The source lists the rectangle at (20, 0) first, being the newest. The copy has the one at
    // (0, 0) at its head, with each segment keeping its own width.
    EXPECT_EQ(c->contours->first->end, (GeomPoint{0, 0}));
    EXPECT_EQ(c->contours->first->next->width, 3);
    EXPECT_EQ(c->contours->next->first->next->width, 5);
    // Index 0 is the tail of the list, not the head: the copy's list is (0, 0), then (20, 0).
    EXPECT_EQ(GeomPathContourAt(c, 0)->first->end, (GeomPoint{20, 0}));
    EXPECT_EQ(GeomLivePathCount(), 2u);
  });
}

TEST_F(PathTest, ReverseSwapsControlsAndKeepsRecordsWidths) {
  Run([] {
    GeomPath* p = NewGeomPath();
    GeomPathMoveTo(p, 0, 0);
    // Set after the move, so it marks the curve with 2; the line and the closing line get 4.
    GeomPathSetWidth(p, 2);
    GeomPathCurveTo(p, 0, 10, 10, 20, 20, 20);
    GeomPathSetWidth(p, 4);
    GeomPathLineTo(p, 20, 0);
    GeomPathClose(p);  // closing line, width 4
    GeomPathReverse(p);
    // The closed contour keeps its start at (0, 0) and runs the other way. The curve comes last,
    // with its controls (0, 10) and (10, 20) exchanged.
    EXPECT_EQ(Walk(p), "M 0 0;L 20 0;L 20 20;C 10 20 0 10 0 0;Z;");
    // Twice reversed is the original.
    GeomPathReverse(p);
    EXPECT_EQ(Walk(p), "M 0 0;C 0 10 10 20 20 20;L 20 0;L 0 0;Z;");
    EXPECT_EQ(p->contours->first->next->width, 2);
    EXPECT_EQ(p->contours->last->width, 4);
  });
}

TEST_F(PathTest, TranslateMovesPointsAndBoxesAndBoundsFollowContours) {
  Run([] {
    GeomPath* p = NewGeomPath();
    GeomPathMoveTo(p, 100, 100);  // a contour that closing removes
    GeomPathClose(p);
    AddRect(p, 0, 0, 10, 20, false);
    EXPECT_EQ(p->bounds.xMax, 100);  // bounds only ever widen while building
    // Rebuilds the box from the contours still present, which drops the removed point at (100,
    // 100).
    GeomPathUpdateBounds(p);
    EXPECT_EQ(p->bounds.xMax, 10);
    EXPECT_EQ(p->bounds.yMax, 20);
    // Boxes are shifted along with the points, so no further bounds update is needed: x from 0 to
    // 5, y from 0 to -5.
    GeomPathTranslate(p, 5, -5);
    EXPECT_EQ(p->bounds.xMin, 5);
    EXPECT_EQ(p->contours->bounds.yMin, -5);
    EXPECT_EQ(Walk(p), "M 5 -5;L 5 15;L 15 15;L 15 -5;L 5 -5;Z;");
    GeomCheckInterrupt();  // no callback: nothing happens
  });
}

TEST_F(PathTest, DirectionOfPaths) {
  Run([] {
    GeomPath* p = NewGeomPath();
    // The results read: 0 when the contours all run counter-clockwise, 2 when all run clockwise, 1
    // for a mixture and also for an empty path.
    EXPECT_EQ(GeomPathDirection(p), 1);
    AddRect(p, 0, 0, 10, 10, true);
    EXPECT_EQ(GeomPathDirection(p), 0);
    AddRect(p, 2, 2, 8, 8, true);
    EXPECT_EQ(GeomPathDirection(p), 0);
    AddRect(p, 20, 20, 30, 30, false);
    EXPECT_EQ(GeomPathDirection(p), 1);
    GeomPath* q = NewGeomPath();
    // The largest coordinates a font can hold.
    AddRect(q, -32767, -32767, 32767, 32767, false);
    AddRect(q, 32766, 32766, 32767, 32767, false);
    // The big square has sides of 65534, whose product 4294705156 exceeds a signed 32-bit integer.
    // Area or cross products must be formed in a wider type.
    EXPECT_EQ(GeomPathDirection(q), 2);
    EXPECT_EQ(GeomPathWindingAt(q, 0, 0), 1);
    // Clockwise contours count as +1 each, and this point lies inside both squares.
    EXPECT_EQ(GeomPathWindingAt(q, 32766.5, 32766.5), 2);
  });
}

TEST_F(PathTest, ManyStackedContoursCountPast16Bits) {
  Run([] {
    GeomPath* p = NewGeomPath();
    // Above 65535: a 16-bit counter would wrap to 100000 - 65536 = 34464.
    constexpr int kContours = 100000;
    for (int i = 0; i < kContours; ++i) AddRect(p, 0, 0, 10, 10, false);
    EXPECT_EQ(p->contourCount, kContours);
    EXPECT_EQ(GeomPathWindingAt(p, 5, 5), kContours);
    EXPECT_EQ(GeomPathDirection(p), 2);
    // Preset to -1 so that an output the call leaves unwritten is noticed.
    int32_t open = -1, closed = -1;
    EXPECT_EQ(GeomPathCountContours(p, &open, &closed), kContours);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(closed, kContours);
  });
}

// Fails every allocation from a chosen index on.
uint64_t gFailFrom = 0;
// True lets the allocation go ahead. With gFailFrom at 3, indexes 0 to 2 succeed and the rest
// fail.
bool FailFrom(uint64_t index) { return index < gFailFrom; }

// Passes through creation, insertion, splitting, closing, copying, appending and reversing, so
// each of them meets a failing allocation at some point. It frees nothing; the caller does that,
// whether or not a failure cut it short.
void BuildEverything() {
  GeomPath* p = NewGeomPath();
  GeomPathSetWidth(p, 2);
  AddRect(p, 0, 0, 100, 100, false);
  GeomPathMoveTo(p, 0, 0);
  GeomPathCurveTo(p, 100, 100, 0, 100, 100, 0);  // split on insertion
  GeomPathClose(p);
  GeomPath* c = GeomPathCopy(p);
  GeomPathAppendContour(c, p->contours);
  GeomPathReverse(c);
  // The result is dropped on purpose: the path is still in the live set, where FreeAllGeomPaths
  // finds it.
  NewGeomPath();
}

TEST_F(PathTest, AllocationFailureAtEveryStepRaisesAndLeavesNothingAfterFreeAll) {
  Run([] {
    int failures = 0;
    // Each round lets one more allocation succeed and ends in the first round without a failure.
    // This needs the allocation index to start over for each round.
    for (gFailFrom = 0;; ++gFailFrom) {
      GeomSetAllocHook(FailFrom);
      const int code = Raised(BuildEverything);
      // Removed before the cleanup and the checks, so that they do not run with failing
      // allocations.
      GeomSetAllocHook(nullptr);
      FreeAllGeomPaths();
      EXPECT_EQ(GeomLivePathCount(), 0u);
      if (code == 0) break;
      EXPECT_EQ(code, kFailNoMemory) << "at allocation " << gFailFrom;
      ++failures;
      // Stops the otherwise unbounded loop if success is never reached.
      ASSERT_LT(failures, 1000);
    }
    EXPECT_GT(failures, 20);
  });
}

TEST_F(PathTest, ScopeFreesEverythingWhenAFailurePasses) {
  const int code = Raised([] {
    // Declared inside the lambda, so the failure leaves the scope before Raised returns. Three
    // paths exist by then: p, its copy and the empty one.
    GeomScope scope;
    GeomPath* p = NewGeomPath();
    AddRect(p, 0, 0, 1, 1, false);
    GeomPathCopy(p);
    GeomPathLineTo(NewGeomPath(), 1, 1);  // no contour: 8200
  });
  EXPECT_EQ(code, GEOM_ERR_BAD_PATH);
  EXPECT_EQ(GeomLivePathCount(), 0u);
}

int gPolls = 0;
// Takes no arguments, hence the global counter. It keeps asking for a break after the third poll
// until gPolls is reset.
uint8_t BreakOnThirdPoll() { return ++gPolls >= 3 ? 1 : 0; }

TEST_F(PathTest, InterruptRaisesUserBreakMidWalk) {
  Run([] {
    GeomPath* p = NewGeomPath();
    for (int i = 0; i < 10; ++i) AddRect(p, i, 0, i + 5, 5, false);
    gPolls = 0;
    GeomSetInterruptCallback(BreakOnThirdPoll);
    EXPECT_EQ(Raised([&] { GeomPathDirection(p); }), GEOM_ERR_USER_BREAK);
    // Exactly 3 shows that the walk stopped at the poll that asked for it.
    EXPECT_EQ(gPolls, 3);
    // Crossing searches poll once per segment of the outer walk.
    gPolls = 0;
    GeomPath* q = NewGeomPath();
    // Five sides, so one poll per segment is enough to reach the third.
    AddPolygon(q, {{0, 0}, {10, 0}, {10, 10}, {5, 12}, {0, 10}});
    EXPECT_EQ(Raised([&] { GeomContourIsSimple(q->contours); }), GEOM_ERR_USER_BREAK);
    // The built paths stay valid.
    GeomSetInterruptCallback(nullptr);
    // The same call that was interrupted now runs to its end: all ten rectangles are clockwise.
    EXPECT_EQ(GeomPathDirection(p), 2);
  });
}

TEST_F(PathTest, OverlapEntriesFreeTheirWorkPaths) {
  Run([] {
    GeomPath* p = NewGeomPath();
    AddRect(p, 0, 0, 1, 1, false);
    GeomPath* u = GeomPathUnion(p, p, 0);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->contourCount, 1);
    // Work paths made during the union must be gone already, without waiting for a scope to end.
    EXPECT_EQ(GeomLivePathCount(), 2u);  // the operand and the result
  });
}

}  // namespace
}  // namespace kip
