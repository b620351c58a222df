// The clean-up engine: the point table, run fitting, extrema, simplification
// and merging, on small fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "geom_test_util.h"
#include "kip/geometry/fitting/simplify.h"
#include "simplify_util.h"

namespace kip {
namespace {

using geomtest::OutlineDistance;
using geomtest::Raised;
using geomtest::SegmentCount;

// A context sampled from the newest contour of `path` the way the simplifier
// does it (the table stays live until Release).
struct Sampled {
  GeomFitContext ctx;
  Sampled(GeomPath* path, double tol, double angle, uint8_t options, int samples = 16) {
    GeomContour* c = path->contours;
    ctx.samples = static_cast<int16_t>(samples);
    ctx.options = options;
    GeomFitSetTolerance(ctx, c->bounds, tol);
    GeomContourPrepare(ctx, c);
    ctx.cornerThreshold = 2 * std::sin(angle * std::numbers::pi / 360);
    GeomFitAlloc(ctx, 3 * ctx.lineCount + (ctx.samples + 1) * ctx.curveCount + 1);
    GeomFitSample(ctx, c->first, c->segmentCount, false);
    GeomFitMarkExtrema(ctx);
    GeomFitPromoteTangents(ctx);
  }
  ~Sampled() { GeomFitFree(ctx); }
  int32_t Flags(int32_t i) const { return ctx.points[i].flags; }
  // The flags of the points that are source vertices or ends, in order.
  std::vector<int32_t> VertexFlags() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < ctx.pointCount; ++i) {
      if (ctx.points[i].flags & (FIT_VERTEX | FIT_CORNER)) out.push_back(ctx.points[i].flags);
    }
    return out;
  }
};

// A circle of radius r about (cx, cy) drawn as n cubics, counter-clockwise.
void AddCircle(GeomPath* path, double cx, double cy, double r, int n) {
  const double step = 2 * std::numbers::pi / n, k = 4.0 / 3 * std::tan(step / 4) * r;
  GeomPathMoveTo(path, cx + r, cy);
  for (int i = 0; i < n; ++i) {
    const double a0 = i * step, a1 = (i + 1) * step;
    const double x0 = cx + r * std::cos(a0), y0 = cy + r * std::sin(a0);
    double x1 = cx + r * std::cos(a1), y1 = cy + r * std::sin(a1);
    if (i == n - 1) x1 = cx + r, y1 = cy;
    GeomPathCurveTo(path, x0 - k * std::sin(a0), y0 + k * std::cos(a0), x1 + k * std::sin(a1),
                    y1 - k * std::cos(a1), x1, y1);
  }
}

TEST(FitTable, ClassifiesVerticesOfStraightOutlines) {
  GeomScope scope;
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> pts;
    bool close;
    std::vector<int32_t> want;  // flags of the vertices and ends
  };
  const std::vector<Case> cases = {
      // Every corner of a square; each side adds two flag-0 inner points.
      {"square", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true,
       {0x11, 0x11, 0x11, 0x11}},
      // Collinear sides of 1 and 10: a tangent point; of 4 and 5: smooth and horizontal.
      {"1 then 10", {{0, 0}, {1, 0}, {11, 0}}, false, {0x01, 0x14, 0x01}},
      {"4 then 5", {{0, 0}, {4, 0}, {9, 0}}, false, {0x01, 0x52, 0x01}},
      {"vertical 4 then 5", {{0, 0}, {0, 4}, {0, 9}}, false, {0x01, 0x32, 0x01}},
      // A sharp turn stays a corner.
      {"sharp turn", {{0, 0}, {10, 0}, {0, 1}}, false, {0x01, 0x11, 0x01}},
  };
  for (const Case& c : cases) {
    GeomPath* path = NewGeomPath();
    bool first = true;
    for (auto [x, y] : c.pts) {
      if (first) GeomPathMoveTo(path, x, y);
      else GeomPathLineTo(path, x, y);
      first = false;
    }
    if (c.close) GeomPathClose(path);
    Sampled s(path, 0.1, 20, 0);
    EXPECT_EQ(s.VertexFlags(), c.want) << c.name;
    EXPECT_EQ(s.ctx.closed, c.close ? 1 : 0) << c.name;
    if (std::string(c.name) == "square") {
      EXPECT_EQ(s.ctx.pointCount, 12);  // the duplicate end dropped
      EXPECT_EQ(s.Flags(1), 0);
      EXPECT_EQ(s.Flags(2), 0);
    }
  }
}

TEST(FitTable, VertexWithNeighbourWithinEpsStaysPlainCorner) {
  GeomScope scope;
  GeomFitContext ctx;
  GeomFitAlloc(ctx, 4);
  GeomFitAppend(ctx, 0, 0, 0);
  GeomFitAppend(ctx, 5, 0, 0);
  ctx.cornerThreshold = 2 * std::sin(20 * std::numbers::pi / 360);
  GeomFitClassifyVertex(ctx, 1, {4.9995, 0}, {10, 0}, 1, 1);
  EXPECT_EQ(ctx.points[1].flags, FIT_CORNER);
  GeomFitClassifyVertex(ctx, 1, {0, 0}, {5.0004, 0}, 1, 1);
  EXPECT_EQ(ctx.points[1].flags, FIT_CORNER);
  GeomFitClassifyVertex(ctx, 1, {0, 0}, {10, 0}, 1, 1);
  EXPECT_EQ(ctx.points[1].flags, FIT_SMOOTH | FIT_HORIZONTAL | FIT_VERTEX);
  GeomFitFree(ctx);
  EXPECT_FALSE(GeomFitTableLive());
}

TEST(FitTable, CircleGetsOneMarkPerExtremum) {
  GeomScope scope;
  GeomPath* path = NewGeomPath();
  AddCircle(path, 0, 0, 100, 5);  // no vertex at the extrema except (100, 0)
  Sampled s(path, 0.1, 20, FIT_MARK_X | FIT_MARK_Y);
  ASSERT_EQ(s.ctx.closed, 1);
  int xMarks = 0, yMarks = 0;
  for (int32_t i = 0; i < s.ctx.pointCount; ++i) {
    const int32_t f = s.Flags(i);
    if ((f & 0xA0) == 0xA0) {
      ++xMarks;
      EXPECT_NEAR(std::fabs(s.ctx.points[i].x), 100, 1.5) << i;
    }
    if ((f & 0xC0) == 0xC0) {
      ++yMarks;
      EXPECT_NEAR(std::fabs(s.ctx.points[i].y), 100, 1.5) << i;
    }
  }
  EXPECT_EQ(xMarks, 2);
  EXPECT_EQ(yMarks, 2);
}

TEST(FitTable, FlatBottomIsMarkedAtItsMiddleOrBothEnds) {
  GeomScope scope;
  // A horizontal bottom of 0.5 between two rising sides.
  for (double width : {100.0, 1.0}) {
    GeomPath* path = NewGeomPath();
    GeomPathMoveTo(path, -width, 50);
    GeomPathLineTo(path, 0, 0);
    GeomPathLineTo(path, 0.5, 0);
    GeomPathLineTo(path, 0.5 + width, 50);
    Sampled s(path, 0.01, 20, FIT_MARK_Y);
    std::vector<double> marked;
    for (int32_t i = 0; i < s.ctx.pointCount; ++i) {
      if ((s.Flags(i) & 0xC0) == 0xC0 && s.ctx.points[i].y == 0) marked.push_back(s.ctx.points[i].x);
    }
    if (width == 100) {
      // xSpan (a tenth of the width) exceeds the bottom: one mark, at a vertex.
      ASSERT_EQ(marked.size(), 1u);
      EXPECT_TRUE(marked[0] == 0 || marked[0] == 0.5);
    } else {
      EXPECT_EQ(marked, (std::vector<double>{0, 0.5}));
    }
  }
}

TEST(FitTable, IndexOperationsWrapOnlyWhenClosed) {
  GeomFitContext ctx;
  GeomFitAlloc(ctx, 10);
  for (int i = 0; i < 10; ++i) GeomFitAppend(ctx, i, 0, i == 7 ? FIT_CORNER : 0);
  EXPECT_EQ(GeomFitNext(ctx, 9), 9);
  EXPECT_EQ(GeomFitPrev(ctx, 0), 0);
  EXPECT_EQ(GeomFitMidIndex(ctx, 2, 6), 4);
  ctx.closed = 1;
  EXPECT_EQ(GeomFitNext(ctx, 9), 0);
  EXPECT_EQ(GeomFitPrev(ctx, 0), 9);
  EXPECT_EQ(GeomFitMidIndex(ctx, 8, 2), 0);  // (8 + 2 + 10 + 1)/2 = 10 -> 0
  EXPECT_EQ(GeomFitSkipForward(ctx, 3, 8, FIT_CORNER), 3);
  EXPECT_EQ(GeomFitSkipForward(ctx, 9, 2, FIT_CORNER), 7);
  EXPECT_EQ(GeomFitSkipBack(ctx, 8, 2, FIT_CORNER), 8);
  GeomFitFree(ctx);
}

TEST(FitTable, RefusedAndFullTables) {
  GeomScope scope;
  GeomFitContext ctx;
  GeomFitAlloc(ctx, kGeomFitMaxEntries + 1);
  EXPECT_EQ(ctx.points, nullptr);
  EXPECT_EQ(ctx.pointCapacity, 0);
  GeomFitAlloc(ctx, kGeomFitMaxEntries);
  EXPECT_EQ(ctx.pointCapacity, 37449);
  for (int32_t i = 0; i < kGeomFitMaxEntries; ++i) GeomFitAppend(ctx, i, 0, 0);
  // Growing past 1 MiB is refused with 8202, the table kept whole.
  EXPECT_EQ(Raised([&] { GeomFitAppend(ctx, -1, -1, 0); }), 8202);
  EXPECT_EQ(ctx.pointCount, kGeomFitMaxEntries);
  EXPECT_EQ(ctx.points[kGeomFitMaxEntries - 1].x, kGeomFitMaxEntries - 1);
  // The table is left for FreeAllGeomPaths after a failure.
  EXPECT_TRUE(GeomFitTableLive());
  FreeAllGeomPaths();
  EXPECT_FALSE(GeomFitTableLive());
}

TEST(FitTable, EntryThatCannotBeHadRaisesInsteadOfOverwriting) {
  GeomScope scope;
  GeomFitContext ctx;
  GeomFitAlloc(ctx, 2);
  GeomFitAppend(ctx, 1, 1, 0);
  GeomFitAppend(ctx, 2, 2, 0);
  GeomSetAllocHook([](uint64_t) { return false; });
  EXPECT_EQ(Raised([&] { GeomFitAppend(ctx, 3, 3, 0); }), kFailNoMemory);
  GeomSetAllocHook(nullptr);
  EXPECT_EQ(ctx.pointCount, 2);
  EXPECT_EQ(ctx.points[1].x, 2);
  GeomFitFree(ctx);
}

// --- Fitting runs ------------------------------------------------------------------------

// A table of the given points and flags, open, tolerance tol.
struct Table {
  GeomFitContext ctx;
  GeomPath* out;
  Table(const std::vector<GeomPoint>& pts, const std::vector<int32_t>& flags, double tol) {
    out = NewGeomPath();
    GeomFitAlloc(ctx, static_cast<int32_t>(pts.size()));
    GeomRect box;
    for (size_t i = 0; i < pts.size(); ++i) {
      GeomFitAppend(ctx, pts[i].x, pts[i].y, flags[i]);
      GeomRectAddPoint(box, pts[i]);
    }
    GeomFitSetTolerance(ctx, box, tol);
    ctx.outPath = out;
    ctx.pendingMove = 1;
  }
  ~Table() { GeomFitFree(ctx); }
  const GeomSegment* Seg(int i) const {
    const GeomSegment* s = out->contours->first;
    while (i-- > 0 && s) s = s->next;
    return s;
  }
};

TEST(FitRuns, ShortRunsHaveClosedForms) {
  GeomScope scope;
  int32_t split = -1;
  {  // Two corners: straight.
    Table t({{0, 0}, {10, 0}}, {FIT_CORNER, FIT_CORNER}, 0.1);
    EXPECT_TRUE(GeomFitSpan(t.ctx, 0, 1, &split));
    ASSERT_EQ(t.out->contours->segmentCount, 2);
    EXPECT_EQ(t.Seg(1)->c1, (GeomPoint{10, 0}));
  }
  {  // One smooth end: arms of 0.39 of the chord.
    Table t({{0, 0}, {10, 0}, {20, 10}}, {FIT_CORNER, FIT_SMOOTH | FIT_VERTEX, FIT_CORNER}, 0.1);
    EXPECT_TRUE(GeomFitSpan(t.ctx, 0, 1, &split));
    const GeomSegment* s = t.Seg(1);
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(GeomHypot(s->c1.x, s->c1.y), 3.9, 1e-9);
    EXPECT_NEAR(GeomHypot(s->c2.x - 10, s->c2.y), 3.9, 1e-9);
  }
  {  // Three collinear corners within half the tolerance: one line.
    Table t({{0, 0}, {5, 0.04}, {10, 0}}, {FIT_CORNER, FIT_CORNER, FIT_CORNER}, 0.1);
    EXPECT_TRUE(GeomFitSpan(t.ctx, 0, 2, &split));
    EXPECT_EQ(t.out->contours->segmentCount, 2);
    EXPECT_EQ(t.Seg(1)->c1, (GeomPoint{10, 0}));
  }
  {  // Three corners on an arc: a curve through (near) the middle.
    Table t({{0, 0}, {5, 3}, {10, 0}}, {FIT_CORNER, FIT_CORNER, FIT_CORNER}, 0.1);
    EXPECT_TRUE(GeomFitSpan(t.ctx, 0, 2, &split));
    const GeomSegment* s = t.Seg(1);
    const GeomPoint mid = GeomCubicPointAt({{0, 0}, s->c1, s->c2, s->end}, 0.5);
    EXPECT_NEAR(mid.x, 5, 1e-9);
    EXPECT_NEAR(mid.y, 3, 1e-9);
  }
}

TEST(FitRuns, SingularSystemGivesArmsOfTheCap) {
  GeomScope scope;
  Table t({{0, 0}, {5, 0}, {10, 0}}, {FIT_CORNER, 0, FIT_CORNER}, 0.1);
  t.ctx.startTangent = {1, 0};
  t.ctx.endTangent = {-1, 0};
  GeomFitChordParams(t.ctx, 0, 2);
  t.ctx.points[1].t = 0;  // both basis functions vanish: det = 0
  t.ctx.alphaCap = 2.5;
  GeomCubic c;
  GeomFitGenerate(t.ctx, 0, 2, 3, &c);
  EXPECT_EQ(c.p1, (GeomPoint{2.5, 0}));
  EXPECT_EQ(c.p2, (GeomPoint{7.5, 0}));
}

TEST(FitRuns, FlatCubicIsEmittedAsLine) {
  GeomScope scope;
  Table t({{0, 0}, {100, 0}}, {FIT_CORNER, FIT_CORNER}, 1);
  GeomFitEmit(t.ctx, {{0, 0}, {30, 0.09}, {60, -0.09}, {100, 0}});
  GeomFitEmit(t.ctx, {{100, 0}, {130, 0.2}, {160, 0}, {200, 0}});
  EXPECT_EQ(t.Seg(1)->c1, (GeomPoint{100, 0}));  // within 0.1 of the chord: a line
  EXPECT_EQ(t.Seg(2)->c1, (GeomPoint{130, 0.2}));
}

TEST(FitRuns, LongRunsAreHalvedWithoutCountingFailures) {
  GeomScope scope;
  // 3001 points on a gentle arc, one run from end to end.
  std::vector<GeomPoint> pts;
  std::vector<int32_t> flags;
  for (int i = 0; i <= 3000; ++i) {
    const double a = i * std::numbers::pi / 6000;
    pts.push_back({1000 * std::cos(a), 1000 * std::sin(a)});
    flags.push_back(i == 0 || i == 3000 ? FIT_CORNER : FIT_SMOOTH);
  }
  Table t(pts, flags, 0.5);
  GeomFitAll(t.ctx, 1);
  EXPECT_EQ(t.ctx.failures, 0);
  EXPECT_EQ(t.out->contours->segmentCount - 1, 4);  // 3000 -> 1500 -> 750 each
}

TEST(FitRuns, ClosedTableWithoutBreaksIsSplitAtItsMiddle) {
  GeomScope scope;
  GeomPath* src = NewGeomPath();
  AddCircle(src, 0, 0, 100, 8);
  // No extrema marks and 0-degree corners: every vertex smooth, no break.
  Sampled s(src, 0.05, 20, 0);
  ASSERT_EQ(s.ctx.closed, 1);
  for (int32_t i = 0; i < s.ctx.pointCount; ++i) ASSERT_FALSE(s.Flags(i) & (FIT_CORNER | FIT_EXTREMUM));
  GeomPath* out = NewGeomPath();
  s.ctx.outPath = out;
  GeomFitAll(s.ctx, 1);
  ASSERT_EQ(out->contourCount, 1);
  const GeomContour* c = out->contours;
  EXPECT_GE(c->segmentCount - 1, 2);
  EXPECT_EQ(c->last->end, c->first->end);  // closed
  EXPECT_LT(OutlineDistance(src, out), 0.1);
}

TEST(FitRuns, DeepSplitsDoNotRecurse) {
  GeomScope scope;
  // A zigzag of 10,000 smooth points no cubic can follow: every run splits
  // down to pairs, which the former recursion took one frame per level.
  std::vector<GeomPoint> pts;
  for (int i = 0; i < 10000; ++i) pts.push_back({i * 1.0, (i % 2) * 5.0});
  GeomPath* out = NewGeomPath();
  GeomFitPolyline(out, pts.data(), static_cast<int32_t>(pts.size()), 0.01, 1);
  ASSERT_EQ(out->contourCount, 1);
  EXPECT_GT(out->contours->segmentCount, 1000);
  EXPECT_FALSE(GeomFitTableLive());
}

TEST(FitRuns, PolylineThroughArcStaysWithinTolerance) {
  GeomScope scope;
  std::vector<GeomPoint> pts;
  for (int i = 0; i <= 40; ++i) {
    const double a = i * std::numbers::pi / 40;
    pts.push_back({100 * std::cos(a), 100 * std::sin(a)});
  }
  GeomPath* out = NewGeomPath();
  GeomFitPolyline(out, pts.data(), 41, 0.2, 1);
  ASSERT_EQ(out->contourCount, 1);
  EXPECT_LE(out->contours->segmentCount - 1, 3);
  EXPECT_EQ(out->contours->first->end, pts.front());
  EXPECT_EQ(out->contours->last->end, pts.back());
  std::vector<GeomCubic> dots;
  for (const GeomPoint& p : pts) dots.push_back({p, p, p, p});
  EXPECT_LE(geomtest::OneSidedDistance(dots, geomtest::PathCubics(out)), 0.2 + 0.01);
}

// --- Extrema ---------------------------------------------------------------------------------

TEST(Extrema, RootFilter) {
  struct Case {
    double r0, r1;
    int n;
    int want;
    double first;
  } cases[] = {
      {0.5, 0, 1, 1, 0.5},      {0.005, 0, 1, 0, 0},      {0.995, 0, 1, 0, 0},
      {0.7, 0.3, 2, 1, 0.3},    {0.001, 0.4, 2, 1, 0.4},  {0.001, 0.002, 2, 0, 1.0},
      {0.999, 0.2, 2, 1, 0.2},  {0.9941, 0.996, 2, 0, 0}, {0.3, 0.3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    double r[2] = {c.r0, c.r1};
    EXPECT_EQ(GeomFilterExtremumRoots(r, c.n), c.want) << c.r0 << " " << c.r1;
    if (c.want) EXPECT_DOUBLE_EQ(r[0], c.first);
  }
}

TEST(Extrema, QuarterArcSplitsOnlyAtAnInnerExtremum) {
  GeomScope scope;
  // An arc from (0, 0) to (100, 100) bulging past x = 100 at its inside.
  GeomPath* path = NewGeomPath();
  GeomPathMoveTo(path, 0, 0);
  GeomPathCurveTo(path, 80, 0, 120, 40, 100, 100);
  EXPECT_TRUE(GeomPathInsertExtrema(path, true, false));
  EXPECT_EQ(path->contours->segmentCount, 3);
  const GeomSegment* first = path->contours->first->next;
  // The split piece ends with a vertical tangent.
  EXPECT_NEAR(first->c2.x, first->end.x, 1e-9);
  // An arc that already ends at its extrema is unchanged.
  GeomPath* arc = NewGeomPath();
  GeomPathMoveTo(arc, 0, 0);
  GeomPathCurveTo(arc, 55, 0, 100, 45, 100, 100);
  EXPECT_FALSE(GeomPathInsertExtrema(arc, true, true));
  EXPECT_EQ(arc->contours->segmentCount, 2);
  EXPECT_FALSE(GeomPathInsertExtrema(arc, false, false));
}

// --- Simplification ----------------------------------------------------------------------------

TEST(Simplify, SmallAndOversizedContours) {
  GeomScope scope;
  GeomPath* path = NewGeomPath();
  GeomPathMoveTo(path, 0, 0);  // a start point alone: dropped
  GeomPathMoveTo(path, 10, 10);
  GeomPathCurveTo(path, 20, 10, 30, 20, 30, 30);  // two segments: copied
  GeomPath* out = GeomPathSimplify(path, 0.25, 20, 16, true, true);
  ASSERT_EQ(out->contourCount, 1);
  EXPECT_EQ(out->contours->segmentCount, 2);
  EXPECT_EQ(out->contours->last->c1, (GeomPoint{20, 10}));

  // A contour needing more than 37,449 entries is copied unchanged.
  GeomPath* big = NewGeomPath();
  GeomPathMoveTo(big, 0, 0);
  for (int i = 1; i <= 2300; ++i) GeomPathCurveTo(big, i - 0.7, 5, i - 0.3, 5, i, 0);
  GeomPathClose(big);
  const int32_t n = big->contours->segmentCount;
  GeomPath* same = GeomPathSimplify(big, 0.25, 20, 16, false, false);
  EXPECT_EQ(same->contours->segmentCount, n);
  EXPECT_FALSE(GeomFitTableLive());
}

TEST(Simplify, TableGrowingPastItsLimitRaises8202) {
  GeomScope scope;
  // 1,123 long curves and 1,079 tiny ones: the table asked for (17 entries
  // a curve) fits, but the long curves take 31 entries each.
  GeomPath* path = NewGeomPath();
  GeomPathMoveTo(path, 0, 0);
  double x = 0;
  for (int i = 0; i < 1123; ++i) {
    GeomPathCurveTo(path, x + 300, 2000, x + 600, 2000, x + 900, 0);
    x += 900;
    if (i >= 1079) continue;
    // Controls farther than the snap distance: these stay curves.
    GeomPathCurveTo(path, x + 0.5, 0.5, x + 1, 0.5, x + 1.5, 0);
    x += 1.5;
  }
  ASSERT_EQ(path->contours->segmentCount, 2203);
  EXPECT_EQ(Raised([&] { GeomPathSimplify(path, 0.25, 20, 16, false, false); }), 8202);
  FreeAllGeomPaths();
  EXPECT_FALSE(GeomFitTableLive());
}

TEST(Simplify, CircleOfManyCubicsBecomesFewWithinTolerance) {
  GeomScope scope;
  GeomPath* path = NewGeomPath();
  AddCircle(path, 500, 500, 300, 32);
  GeomPath* copy = GeomPathCopy(path);
  for (double tol : {0.125, 0.25, 0.625}) {
    GeomPath* out = GeomPathSimplify(path, tol, 20, 16, true, true);
    ASSERT_EQ(out->contourCount, 1);
    EXPECT_LE(SegmentCount(out), 8) << tol;
    EXPECT_LE(OutlineDistance(copy, out), tol * 1.5) << tol;
    // Every axis extreme of the circle is an anchor.
    int anchors = 0;
    for (const GeomSegment* s = out->contours->first; s; s = s->next) {
      if (std::fabs(s->end.x - 200) < 0.01 || std::fabs(s->end.x - 800) < 0.01 ||
          std::fabs(s->end.y - 200) < 0.01 || std::fabs(s->end.y - 800) < 0.01) {
        ++anchors;
      }
    }
    EXPECT_GE(anchors, 4) << tol;
  }
  GeomPath* autoOut = GeomPathSimplifyAuto(path, true, true, false);
  EXPECT_LE(SegmentCount(autoOut), 8);
  EXPECT_LE(OutlineDistance(copy, autoOut), 0.01 * GeomRectDiagonal(copy->bounds) * 1.5);
}

TEST(Simplify, CornersSurvive) {
  GeomScope scope;
  GeomPath* path = NewGeomPath();
  geomtest::AddRect(path, 0, 0, 100, 50, false);
  GeomPath* out = GeomPathSimplify(path, 0.25, 20, 16, true, true);
  ASSERT_EQ(out->contourCount, 1);
  EXPECT_EQ(out->contours->segmentCount, 5);
  EXPECT_LT(OutlineDistance(path, out), 1e-9);
}

TEST(Simplify, CancelMidContourLeavesNoTable) {
  GeomScope scope;
  GeomPath* path = NewGeomPath();
  AddCircle(path, 0, 0, 1000, 400);
  // Break on the sixth poll: the path, the contour's three stages, then
  // inside the fitting of its runs.
  static int polls;
  polls = 0;
  GeomSetInterruptCallback([]() -> uint8_t { return ++polls >= 6; });
  EXPECT_EQ(Raised([&] { GeomPathSimplify(path, 0.01, 20, 16, false, false); }), 8201);
  GeomSetInterruptCallback(nullptr);
  EXPECT_GE(polls, 6);
  EXPECT_FALSE(GeomFitTableLive());
  FreeAllGeomPaths();
  EXPECT_EQ(GeomLivePathCount(), 0u);
}

TEST(Simplify, AllocationFailureAtEveryStep) {
  GeomPath* probe = nullptr;
  for (uint64_t fail = 0;; ++fail) {
    GeomScope scope;
    GeomPath* path = NewGeomPath();
    AddCircle(path, 0, 0, 100, 12);
    geomtest::AddRect(path, 300, 0, 400, 100, false);
    static uint64_t failAt;
    failAt = fail;
    GeomSetAllocHook([](uint64_t i) { return i != failAt; });
    const int code = Raised([&] {
      probe = GeomPathSimplify(path, 0.25, 20, 16, true, true);
      GeomPathMergeSegments(probe, 1, true);
    });
    GeomSetAllocHook(nullptr);
    if (code == 0) break;
    EXPECT_EQ(code, kFailNoMemory) << fail;
    FreeAllGeomPaths();
    EXPECT_FALSE(GeomFitTableLive());
    ASSERT_LT(fail, 10000u);
  }
  EXPECT_EQ(GeomLivePathCount(), 0u);
}

// --- Merging ---------------------------------------------------------------------------------

TEST(Merge, CircleOfSixteenKeepsAxisAnchors) {
  GeomScope scope;
  GeomPath* path = NewGeomPath();
  AddCircle(path, 0, 0, 100, 16);
  GeomPath* copy = GeomPathCopy(path);
  GeomPathMergeSegments(path, 1, true);
  const int32_t n = SegmentCount(path);
  EXPECT_LT(n, 16);
  EXPECT_GE(n, 4);
  int axis = 0;
  for (const GeomSegment* s = path->contours->first->next; s; s = s->next) {
    if (std::fabs(s->end.x) < 1e-9 || std::fabs(s->end.y) < 1e-9) ++axis;
  }
  EXPECT_EQ(axis, 4);
  EXPECT_LE(OutlineDistance(copy, path), 0.5);  // tol capped at 200/200 = 1
  // Without the guard the runs pass the axes.
  GeomPath* free = GeomPathCopy(copy);
  GeomPathMergeSegments(free, 1, false);
  EXPECT_LT(SegmentCount(free), n);
}

TEST(Merge, CornersStopRunsAndShortContoursStay) {
  GeomScope scope;
  GeomPath* path = NewGeomPath();
  geomtest::AddRect(path, 0, 0, 100, 100, false);
  GeomPathMergeSegments(path, 1000, false);
  EXPECT_EQ(path->contours->segmentCount, 5);
  // One segment after the start: unchanged.
  GeomPath* one = NewGeomPath();
  GeomPathMoveTo(one, 0, 0);
  GeomPathCurveTo(one, 10, 0, 20, 10, 20, 20);
  GeomPathMergeSegments(one, 1, true);
  GeomPathJoinPairs(one);
  EXPECT_EQ(one->contours->segmentCount, 2);
  EXPECT_EQ(one->contours->last->c1, (GeomPoint{10, 0}));
}

TEST(Merge, ExactPiecesMergeBack) {
  GeomScope scope;
  const GeomCubic src{{0, 0}, {30, 80}, {90, 100}, {150, 40}};
  GeomPath* path = NewGeomPath();
  GeomPathMoveTo(path, 0, 0);
  GeomCubic rest = src;
  for (double t : {0.3, 0.5, 0.4}) {
    GeomCubic a, b;
    GeomCubicSplitExact(t, rest, a, b);
    GeomPathCurveTo(path, a.p1.x, a.p1.y, a.p2.x, a.p2.y, a.p3.x, a.p3.y);
    rest = b;
  }
  GeomPathCurveTo(path, rest.p1.x, rest.p1.y, rest.p2.x, rest.p2.y, rest.p3.x, rest.p3.y);
  ASSERT_EQ(path->contours->segmentCount, 5);
  GeomPath* copy = GeomPathCopy(path);
  // At Change Weight's 0.001 the pieces become the source cubic again
  // (OutlineDistance flattens within 0.01, so the controls tell exactness).
  GeomPathMergeSegments(path, GEOM_EPS, false);
  ASSERT_EQ(path->contours->segmentCount, 2);
  const GeomSegment* s = path->contours->last;
  EXPECT_LT(OutlineDistance(copy, path), 0.01 + GEOM_EPS);
  EXPECT_LT(GeomHypot(s->c1.x - src.p1.x, s->c1.y - src.p1.y), 1e-6);
  EXPECT_LT(GeomHypot(s->c2.x - src.p2.x, s->c2.y - src.p2.y), 1e-6);
  EXPECT_EQ(s->end, (GeomPoint{150, 40}));
  // Two different cubics joined smoothly are no pieces of one: they stay.
  GeomPath* two = NewGeomPath();
  GeomPathMoveTo(two, 0, 0);
  GeomPathCurveTo(two, 30, 80, 90, 100, 150, 40);
  GeomPathCurveTo(two, 180, 10, 250, 12, 300, 60);
  GeomPathMergeSegments(two, GEOM_EPS, false);
  EXPECT_EQ(two->contours->segmentCount, 3);
}

TEST(Merge, JoinPairsKeepsTheShapeOfTwoPieces) {
  GeomScope scope;
  const GeomCubic src{{0, 0}, {0, 60}, {40, 100}, {100, 100}};
  GeomCubic a, b;
  GeomCubicSplitExact(0.37, src, a, b);
  GeomPath* path = NewGeomPath();
  GeomPathMoveTo(path, 0, 0);
  GeomPathCurveTo(path, a.p1.x, a.p1.y, a.p2.x, a.p2.y, a.p3.x, a.p3.y);
  GeomPathCurveTo(path, b.p1.x, b.p1.y, b.p2.x, b.p2.y, b.p3.x, b.p3.y);
  GeomPath* copy = GeomPathCopy(path);
  GeomPathJoinPairs(path);
  ASSERT_EQ(path->contours->segmentCount, 2);
  EXPECT_EQ(path->contours->last->end, (GeomPoint{100, 100}));
  EXPECT_LT(OutlineDistance(copy, path), 0.01 * GeomRectDiagonal(copy->bounds));
  // Three segments after the start: not a pair.
  geomtest::AddRect(path, 0, 0, 10, 10, false);
  GeomPathJoinPairs(path);
  EXPECT_EQ(path->contours->segmentCount, 5);
}

TEST(Merge, FlatVariantStraightensFlatRuns) {
  GeomScope scope;
  GeomPath* path = NewGeomPath();
  GeomPathMoveTo(path, 0, 0);
  GeomPathCurveTo(path, 10, 0.01, 20, -0.01, 30, 0);
  GeomPathCurveTo(path, 40, 0.01, 50, 0, 60, 0);
  GeomPathLineTo(path, 60, 50);
  GeomPathMergeFlatSegments(path, 0.1, false);
  ASSERT_EQ(path->contours->segmentCount, 3);
  const GeomSegment* s = path->contours->first->next;
  EXPECT_EQ(s->end, (GeomPoint{60, 0}));
  EXPECT_EQ(s->c1, s->end);
}

TEST(Merge, BadPathsAreRefused) {
  GeomScope scope;
  GeomPath bogus;
  EXPECT_EQ(Raised([&] { GeomPathMergeSegments(&bogus, 1, true); }), 8200);
  EXPECT_EQ(Raised([&] { GeomPathJoinPairs(&bogus); }), 8200);
  EXPECT_EQ(Raised([&] { GeomPathSimplify(&bogus, 1, 20, 16, true, true); }), 8200);
  EXPECT_EQ(Raised([&] { GeomPathSimplifyAuto(&bogus, true, true, true); }), 8200);
  EXPECT_EQ(Raised([&] { GeomPathInsertExtrema(&bogus, true, true); }), 8200);
}

}  // namespace
}  // namespace kip
