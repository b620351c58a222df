// Overlap removal: the graph, the resolver under each fill rule, the
// booleans, failures mid-run, and the containment tree of Correct direction.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "geom_test_util.h"
#include "kip/geometry/engine/overlap.h"
#include "overlap_internal.h"
#include "overlap_util.h"

namespace kip::geomtest {
namespace {

class OverlapTest : public EngineTest {
 protected:
  void TearDown() override {
    EngineTest::TearDown();
    EXPECT_EQ(CurrentOverlapGraph(), nullptr);
    EXPECT_EQ(ContainmentNodeCount(), 0);
    EXPECT_EQ(OverlapEdgeCount(), 0);
    EXPECT_EQ(OverlapRingCount(), 0);
  }
};

// Every contour closed, the groups ascending, and no two contours crossing
// (GeomContourRelation answers 3 for two contours touching at a corner where
// edges of both run on one line, so the segments are compared).
void ExpectWellFormed(GeomPath* r) {
  int32_t lastGroup = INT32_MIN;
  for (GeomContour* c = r->contours; c; c = c->next) {
    EXPECT_TRUE(ContourClosed(c));
    EXPECT_GE(c->group, lastGroup);
    lastGroup = c->group;
    for (GeomContour* d = c->next; d; d = d->next) {
      EXPECT_FALSE(ContoursCross(c, d));
    }
  }
  EXPECT_EQ(r->overlapsRemoved, 1);
}

TEST_F(OverlapTest, GraphCutsCrossingsAndTiesVertices) {
  Run([] {
    GeomPath* p = NewGeomPath();
    AddRect(p, 0, 0, 10, 10, false);
    AddRect(p, 5, 5, 15, 15, false);
    OverlapGraph* g = OverlapGraphFromPath(p);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(OverlapEdgeCount(), 8);
    OverlapSplitAll(g);
    EXPECT_EQ(OverlapEdgeCount(), 12);
    // The two crossings (10, 5) and (5, 10) each end two edges.
    int crossings = 0;
    OverlapRing* r = g->first;
    do {
      OverlapEdge* e = r->first;
      do {
        const GeomPoint v = e->curve.p3;
        if ((v == GeomPoint{10, 5}) || (v == GeomPoint{5, 10})) {
          ++crossings;
          EXPECT_EQ(OverlapVertexRingSize(e), 2);
        }
        e = e->next;
      } while (e != r->first);
      r = r->next;
    } while (r != g->first);
    EXPECT_EQ(crossings, 4);
    FreeOverlapGraph();
  });
}

TEST_F(OverlapTest, GraphSnapsNearEndsAndDropsOpenContours) {
  Run([] {
    for (const double d : {0.002, 0.003}) {
      GeomPath* p = NewGeomPath();
      AddRect(p, 0, 0, 10, 10, false);
      AddRect(p, 10 + d, 10 + d, 20, 20, false);
      GeomPathMoveTo(p, 30, 30);  // open: left out
      GeomPathLineTo(p, 40, 40);
      OverlapGraph* g = OverlapGraphFromPath(p);
      EXPECT_EQ(OverlapRingCount(), 2);
      OverlapSplitAll(g);
      int tied = 0;
      OverlapRing* r = g->first;
      do {
        OverlapEdge* e = r->first;
        do {
          if (OverlapVertexRingSize(e) == 2) ++tied;
          e = e->next;
        } while (e != r->first);
        r = r->next;
      } while (r != g->first);
      EXPECT_EQ(tied, d < 0.0025 ? 2 : 0) << d;
      FreeGeomPath(p);
    }
    GeomPath* open = NewGeomPath();
    GeomPathMoveTo(open, 0, 0);
    GeomPathLineTo(open, 10, 0);
    EXPECT_EQ(OverlapGraphFromPath(open), nullptr);
    EXPECT_EQ(GeomPathRemoveOverlap(open, 0), nullptr);
  });
}

struct ResolveCase {
  const char* name;
  std::vector<std::array<double, 5>> rects;  // x0 y0 x1 y1 ccw
  int rule;
  int contours;
  double area;
};

TEST_F(OverlapTest, FillRulesOnSquares) {
  const ResolveCase cases[] = {
      {"two overlapping, non-zero", {{0, 0, 10, 10, 0}, {5, 5, 15, 15, 0}}, 0, 1, 175},
      {"two overlapping, even-odd", {{0, 0, 10, 10, 0}, {5, 5, 15, 15, 0}}, 1, 2, 150},
      {"two overlapping opposite, non-zero", {{0, 0, 10, 10, 0}, {5, 5, 15, 15, 1}}, 0, 2, 150},
      {"inner same direction, non-zero", {{0, 0, 10, 10, 0}, {2, 2, 8, 8, 0}}, 0, 1, 100},
      {"inner same direction, even-odd", {{0, 0, 10, 10, 0}, {2, 2, 8, 8, 0}}, 1, 2, 64},
      {"inner same direction, above one", {{0, 0, 10, 10, 0}, {2, 2, 8, 8, 0}}, 2, 1, 36},
      {"inner opposite, positive", {{0, 0, 10, 10, 0}, {2, 2, 8, 8, 1}}, 3, 2, 64},
      {"counter-clockwise alone, positive", {{0, 0, 10, 10, 1}}, 3, 0, 0},
      {"counter-clockwise alone, non-zero", {{0, 0, 10, 10, 1}}, 0, 1, 100},
      {"exact duplicates, non-zero", {{0, 0, 10, 10, 0}, {0, 0, 10, 10, 0}}, 0, 1, 100},
      {"exact duplicates, even-odd", {{0, 0, 10, 10, 0}, {0, 0, 10, 10, 0}}, 1, 0, 0},
      {"corner touch, non-zero", {{0, 0, 10, 10, 0}, {10, 10, 20, 20, 0}}, 0, 2, 200},
      {"four around a point", {{0, 0, 10, 10, 0}, {10, 10, 20, 20, 0}, {0, 10, 10, 20, 0},
                                {10, 0, 20, 10, 0}}, 0, 1, 400},
      {"shared edge", {{0, 0, 10, 10, 0}, {10, 0, 20, 10, 0}}, 0, 1, 200},
      {"unknown rule", {{0, 0, 10, 10, 0}}, 9, 0, 0},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Run([&] {
      GeomPath* p = NewGeomPath();
      for (const auto& r : c.rects) AddRect(p, r[0], r[1], r[2], r[3], r[4] != 0);
      GeomPath* out = GeomPathResolveOverlaps(p, c.rule, 0);
      ASSERT_NE(out, nullptr) << c.name;
      EXPECT_EQ(out->contourCount, c.contours) << c.name;
      EXPECT_NEAR(FilledArea(out), c.area, 1e-6) << c.name;
      ExpectWellFormed(out);
      FreeAllGeomPaths();
    });
  }
}

TEST_F(OverlapTest, HoleFollowsItsOuterContour) {
  Run([] {
    GeomPath* p = NewGeomPath();
    AddRect(p, 2, 2, 8, 8, false);
    AddRect(p, 100, 0, 110, 10, false);
    AddRect(p, 0, 0, 10, 10, false);
    GeomPath* out = GeomPathResolveOverlaps(p, 1, 0);
    ASSERT_EQ(out->contourCount, 3);
    std::vector<std::pair<int32_t, int>> seen;
    for (GeomContour* c = out->contours; c; c = c->next) {
      seen.push_back({c->group, GeomContourDirection(c)});
    }
    // Groups 1, 1, 2 in order; each group's outer contour clockwise.
    EXPECT_EQ(seen[0].first, seen[1].first);
    EXPECT_NE(seen[0].second, seen[1].second);
    EXPECT_EQ(seen[2].second, 2);
    EXPECT_NEAR(FilledArea(out), 164, 1e-6);
  });
}

TEST_F(OverlapTest, FigureEightKeepsBothLobes) {
  Run([] {
    for (int rule : {0, 1}) {
      GeomPath* p = NewGeomPath();
      AddPolygon(p, {{0, 0}, {10, 10}, {10, 0}, {0, 10}});
      GeomPath* out = GeomPathResolveOverlaps(p, rule, 0);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out->contourCount, 2);
      EXPECT_NEAR(FilledArea(out), 50, 1e-6);
      for (GeomContour* c = out->contours; c; c = c->next) EXPECT_EQ(GeomContourDirection(c), 2);
      ExpectWellFormed(out);
    }
  });
}

TEST_F(OverlapTest, CurvedContoursOverlap) {
  Run([] {
    // Two circles of radius 100 whose centres are 100 apart.
    GeomPath* p = NewGeomPath();
    const double k = 0.5522847498 * 100;
    for (double cx : {0.0, 100.0}) {
      GeomPathMoveTo(p, cx + 100, 0);
      GeomPathCurveTo(p, cx + 100, k, cx + k, 100, cx, 100);
      GeomPathCurveTo(p, cx - k, 100, cx - 100, k, cx - 100, 0);
      GeomPathCurveTo(p, cx - 100, -k, cx - k, -100, cx, -100);
      GeomPathCurveTo(p, cx + k, -100, cx + 100, -k, cx + 100, 0);
    }
    GeomPath* out = GeomPathRemoveOverlap(p, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->contourCount, 1);
    // Union of two unit-radius-100 circles at distance 100.
    const double lens = 2 * 100 * 100 * std::acos(0.5) - 50 * std::sqrt(4 * 100 * 100 - 100 * 100);
    const double circle = 3.14159265358979 * 100 * 100;
    EXPECT_NEAR(FilledArea(out), 2 * circle - lens, 0.002 * circle);
    ExpectWellFormed(out);
  });
}

TEST_F(OverlapTest, Booleans) {
  Run([] {
    GeomPath* a = NewGeomPath();
    AddRect(a, 0, 0, 10, 10, false);
    GeomPath* b = NewGeomPath();
    AddRect(b, 5, 5, 15, 15, true);  // its own direction does not matter
    GeomPathSetWindingRule(b, 1);
    EXPECT_NEAR(FilledArea(GeomPathUnion(a, b, 0)), 175, 1e-6);
    EXPECT_NEAR(FilledArea(GeomPathIntersect(a, b, 0)), 25, 1e-6);
    EXPECT_NEAR(FilledArea(GeomPathExclusiveOr(a, b, 0)), 150, 1e-6);
    GeomPath* d = GeomPathSubtract(a, b, 0);  // b minus a
    EXPECT_NEAR(FilledArea(d), 75, 1e-6);
    EXPECT_EQ(d->contourCount, 1);
    EXPECT_NEAR(d->bounds.xMax, 15, 1e-9);
    EXPECT_NEAR(FilledArea(GeomPathCombine(a, b, GEOM_FILL_ABOVE_ONE, 0)), 25, 1e-6);
    EXPECT_NEAR(FilledArea(GeomPathCombineSubtract(b, a, 0)), 75, 1e-6);
    // Operands unchanged.
    EXPECT_EQ(a->contourCount, 1);
    EXPECT_EQ(GeomContourDirection(b->contours), 0);
  });
}

TEST_F(OverlapTest, TwoHundredNestedSquares) {
  Run([] {
    GeomPath* p = NewGeomPath();
    for (int i = 0; i < 200; ++i) AddRect(p, i, i, 1000 - i, 1000 - i, false);
    GeomPath* out = GeomPathResolveOverlaps(p, 1, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->contourCount, 200);
    double expect = 0;
    for (int i = 0; i < 200; ++i) expect += (i % 2 ? -1 : 1) * std::pow(1000 - 2 * i, 2);
    EXPECT_NEAR(FilledArea(out), expect, 1e-3);
    GeomPath* nz = GeomPathResolveOverlaps(p, 0, 0);
    EXPECT_EQ(nz->contourCount, 1);
  });
}

// Fails allocation number `failAt` (counted from the hook's installation).
thread_local uint64_t failAt = 0;
bool FailOne(uint64_t index) { return index != failAt; }

TEST_F(OverlapTest, AllocationFailureAtEveryStepLeavesNothing) {
  int failures = 0;
  for (failAt = 0;; ++failAt) {
    bool done = false;
    const CaughtFailure f = CatchFailure([&] {
      GeomPath* p = NewGeomPath();
      AddRect(p, 0, 0, 10, 10, false);
      AddRect(p, 5, 5, 15, 15, false);
      AddRect(p, 2, 2, 4, 4, true);
      GeomSetAllocHook(FailOne);
      const size_t before = GeomLivePathCount();
      const CaughtFailure inner = CatchFailure([&] {
        GeomPath* out = GeomPathRemoveOverlap(p, 0);
        done = out != nullptr;
      });
      GeomSetAllocHook(nullptr);
      if (inner.failed) {
        ++failures;
        EXPECT_EQ(inner.code, kFailNoMemory);
        EXPECT_EQ(GeomLivePathCount(), before);
        EXPECT_EQ(CurrentOverlapGraph(), nullptr);
        EXPECT_EQ(ContainmentNodeCount(), 0);
        EXPECT_EQ(OverlapEdgeCount(), 0);
        EXPECT_EQ(p->contourCount, 3);
      }
      FreeAllGeomPaths();
    });
    ASSERT_FALSE(f.failed);
    if (done) break;
    ASSERT_LT(failAt, 10000u);
  }
  EXPECT_GT(failures, 20);
}

thread_local int pollsLeft = 0;
uint8_t BreakAfterPolls() { return --pollsLeft < 0 ? 1 : 0; }

TEST_F(OverlapTest, UserBreakMidRunLeavesNothing) {
  for (int n : {0, 1, 3, 7, 15}) {
    Run([&] {
      GeomPath* p = NewGeomPath();
      AddRect(p, 0, 0, 10, 10, false);
      AddRect(p, 5, 5, 15, 15, false);
      pollsLeft = n;
      GeomSetInterruptCallback(BreakAfterPolls);
      const int code = Raised([&] { GeomPathRemoveOverlap(p, 0); });
      GeomSetInterruptCallback(nullptr);
      EXPECT_EQ(code, GEOM_ERR_USER_BREAK) << n;
      EXPECT_EQ(GeomLivePathCount(), 1u);
      EXPECT_EQ(CurrentOverlapGraph(), nullptr);
      EXPECT_EQ(ContainmentNodeCount(), 0);
      FreeAllGeomPaths();
    });
  }
}

// Coordinates beyond the engine's range (an EPS dump can hold a number of
// seventy digits) are refused before any work, and the path is left as it
// was; the range's own ends are taken.
TEST_F(OverlapTest, CoordinatesBeyondTheRangeAreRefused) {
  struct Case {
    double cx, ex;  // a curve's first control x and the end x of its contour's last line
    int code;
  };
  const double m = GEOM_MAX_COORDINATE;
  for (const Case c : {Case{3e70, 100, GEOM_ERR_RANGE}, Case{-2 * m, 100, GEOM_ERR_RANGE},
                       Case{50, std::nextafter(m, 2 * m), GEOM_ERR_RANGE}, Case{m, -m, 0}}) {
    Run([&] {
      GeomPath* p = NewGeomPath();
      AddRect(p, 0, 0, 100, 100, false);
      GeomPathMoveTo(p, 50, 50);
      GeomPathCurveTo(p, c.cx, 900, 950, 380, 150, 60);
      GeomPathLineTo(p, c.ex, 20);
      GeomPathLineTo(p, 50, 50);
      GeomPathClose(p);
      EXPECT_EQ(Raised([&] { GeomPathRemoveOverlap(p, 0); }), c.code) << c.cx << " " << c.ex;
      GeomPath* q = NewGeomPath();
      AddRect(q, 10, 10, 20, 20, false);
      EXPECT_EQ(Raised([&] { GeomPathUnion(q, p, 0); }), c.code) << c.cx << " " << c.ex;
      EXPECT_EQ(p->contourCount, 2);
      if (c.code != 0) EXPECT_EQ(GeomLivePathCount(), 2u);
      FreeAllGeomPaths();
    });
  }
}

// --- Correct direction ---------------------------------------------------------

TEST_F(OverlapTest, CorrectDirectionNestsAndReverses) {
  Run([] {
    GeomPath* p = NewGeomPath();
    AddRect(p, 2, 2, 8, 8, false);     // 0: middle, drawn clockwise
    AddRect(p, 4, 4, 6, 6, true);      // 1: innermost, counter-clockwise
    AddRect(p, 0, 0, 10, 10, true);    // 2: outer, added last, counter-clockwise
    AddRect(p, 20, 0, 30, 10, false);  // 3: apart
    GeomPathCorrectDirection(p);
    const int16_t wantDepth[] = {2, 3, 1, 1};
    const bool wantReversed[] = {true, true, true, false};
    const int wantDir[] = {0, 2, 2, 2};
    for (int16_t i = 0; i < 4; ++i) {
      int16_t depth = -1;
      EXPECT_EQ(GeomPathContourNesting(p, i, depth), wantReversed[i]) << i;
      EXPECT_EQ(depth, wantDepth[i]) << i;
      EXPECT_EQ(GeomContourDirection(GeomPathContourAt(p, i)), wantDir[i]) << i;
    }
    int16_t depth = 7;
    EXPECT_FALSE(GeomPathContourNesting(p, 4, depth));
    EXPECT_EQ(depth, 0);
  });
}

TEST_F(OverlapTest, CrossingContoursNestByLength) {
  Run([] {
    // b sticks out of a a little: mostly inside, so a's child.
    GeomPath* p = NewGeomPath();
    AddRect(p, 0, 0, 100, 100, false);
    AddRect(p, 10, 10, 110, 90, false);
    GeomContour* a = GeomPathContourAt(p, 0);
    GeomContour* b = GeomPathContourAt(p, 1);
    EXPECT_TRUE(ContourMostlyInside(b, a));
    EXPECT_FALSE(ContourMostlyInside(a, b));
    GeomPathCorrectDirection(p);
    int16_t da = 0, db = 0;
    GeomPathContourNesting(p, 0, da);
    GeomPathContourNesting(p, 1, db);
    EXPECT_EQ(da, 1);
    EXPECT_EQ(db, 2);
    // Two crossing squares of equal share: siblings.
    GeomPath* q = NewGeomPath();
    AddRect(q, 0, 0, 10, 10, false);
    AddRect(q, 5, 5, 15, 15, false);
    GeomPathCorrectDirection(q);
    GeomPathContourNesting(q, 0, da);
    GeomPathContourNesting(q, 1, db);
    EXPECT_EQ(da, 1);
    EXPECT_EQ(db, 1);
  });
}

TEST_F(OverlapTest, DeepNestingKeepsSixteenBitDepths) {
  Run([] {
    GeomPath* p = NewGeomPath();
    for (int i = 0; i < 200; ++i) AddRect(p, i, i, 1000 - i, 1000 - i, i % 3 == 0);
    GeomPathCorrectDirection(p);
    for (int16_t i = 0; i < 200; ++i) {
      int16_t depth = 0;
      GeomPathContourNesting(p, i, depth);
      EXPECT_EQ(depth, i + 1);
      EXPECT_EQ(GeomContourDirection(GeomPathContourAt(p, i)), i % 2 ? 0 : 2);
    }
  });
}

}  // namespace
}  // namespace kip::geomtest

namespace kip::geomtest {
namespace {

using geom_internal::OverlapNextEdge;
using geom_internal::OverlapTraceContours;

GeomCubic Chord(GeomPoint a, GeomPoint b) { return {a, a, b, b}; }

// A walk arriving at a vertex where every way on runs back along the edge
// it came by: GeomChooseTurn answers -1, and the walk ends there (no index
// -1 is read); tracing the graph then finishes and leaves only closed loops
// once the open ones are dropped.
TEST_F(OverlapTest, NoTurnEndsTheWalk) {
  Run([] {
    GeomPath* p = NewGeomPath();
    AddRect(p, 0, 0, 10, 10, true);  // (0,0) (10,0) (10,10) (0,10)
    OverlapGraph* g = OverlapGraphFromPath(p);
    ASSERT_NE(g, nullptr);
    OverlapEdge* e0 = g->first->first;
    ASSERT_EQ(e0->curve.p0, (GeomPoint{0, 0}));
    OverlapEdge *e1 = e0->next, *e2 = e1->next, *e3 = e2->next;
    // At V = (10, 0), the natural successor goes back to the origin, and a
    // second edge ending at V (with its successor) lies on e0 as well.
    const GeomPoint v{10, 0};
    e1->curve = Chord(v, {0, 0});
    e2->curve = Chord({5, 0}, v);
    e3->curve = Chord(v, {3, 0});
    e0->vertexNext = e2;
    e2->vertexNext = e0;
    const GeomCubic in = e0->curve;
    const GeomCubic cand[3] = {Chord({0, 0}, v), e2->curve, Chord({3, 0}, v)};
    ASSERT_EQ(GeomChooseTurn(3, in, cand, false), -1);
    bool forward = true;
    EXPECT_EQ(OverlapNextEdge(0, forward, e0), nullptr);
    EXPECT_TRUE(forward);
    GeomPath* traced = OverlapTraceContours(g);
    ASSERT_NE(traced, nullptr);
    GeomPathDropOpenContours(traced);
    for (GeomContour* c = traced->contours; c; c = c->next) EXPECT_TRUE(ContourClosed(c));
    e0->vertexNext = e0;
    e2->vertexNext = e2;
  });
}

// A walk that runs into a loop not holding its first edge stops after as
// many steps as the graph has edges: 8202, and the partial result is freed.
TEST_F(OverlapTest, TracingOverflowRaisesAndFreesItsResult) {
  GeomPath* p = nullptr;
  OverlapEdge *e0 = nullptr, *e3 = nullptr;
  Run([&] {
    p = NewGeomPath();
    AddRect(p, 0, 0, 10, 10, true);
    OverlapGraph* g = OverlapGraphFromPath(p);
    ASSERT_NE(g, nullptr);
    e0 = g->first->first;
    e3 = e0->prev;
    e3->next = e0->next;  // e1 -> e2 -> e3 -> e1 ...
  });
  ASSERT_NE(e3, nullptr);
  const size_t live = GeomLivePathCount();
  EXPECT_EQ(Raised([] { OverlapTraceContours(CurrentOverlapGraph()); }), GEOM_ERR_TRACE);
  EXPECT_EQ(GeomLivePathCount(), live);
  e3->next = e0;  // whole again, so that it can be freed
  EXPECT_TRUE(GeomPathIsLive(p));
  EXPECT_EQ(p->contourCount, 1);
}

}  // namespace
}  // namespace kip::geomtest
