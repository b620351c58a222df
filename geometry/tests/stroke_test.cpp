// Offsets, joins, loop removal, stroke expansion, weight change and the
// calligraphic pen on small shapes whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geom_test_util.h"
#include "kip/geometry/stroke/stroke.h"

namespace kip {
namespace {

using geomtest::AddPolygon;
using geomtest::AddRect;
using geomtest::EngineTest;
using geomtest::Raised;

class StrokeTest : public EngineTest {};

constexpr double kArc = 0.5522847498;

bool Finite(const GeomCubic& c) {
  for (GeomPoint p : {c.p0, c.p1, c.p2, c.p3}) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  }
  return true;
}

double Dist(GeomPoint a, GeomPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A circle of radius r about (cx, cy) as four cubics, clockwise unless ccw.
void AddCircleStroke(GeomPath* path, double cx, double cy, double r, bool ccw) {
  const double k = r * kArc;
  GeomPathMoveTo(path, cx + r, cy);
  if (ccw) {
    GeomPathCurveTo(path, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    GeomPathCurveTo(path, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    GeomPathCurveTo(path, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    GeomPathCurveTo(path, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  } else {
    GeomPathCurveTo(path, cx + r, cy - k, cx + k, cy - r, cx, cy - r);
    GeomPathCurveTo(path, cx - k, cy - r, cx - r, cy - k, cx - r, cy);
    GeomPathCurveTo(path, cx - r, cy + k, cx - k, cy + r, cx, cy + r);
    GeomPathCurveTo(path, cx + k, cy + r, cx + r, cy + k, cx + r, cy);
  }
}

std::vector<GeomContour*> Contours(GeomPath* p) {
  std::vector<GeomContour*> out;
  for (GeomContour* c = p->contours; c; c = c->next) out.push_back(c);
  return out;
}

bool IsClosed(const GeomContour* c) { return c->segmentCount > 1 && c->last->end == c->first->end; }

// The signed area of a closed contour from its cubics (positive
// counter-clockwise, y up).
double Area(const GeomContour* c) {
  double a = 0;
  GeomPoint p0 = c->first->end;
  for (const GeomSegment* s = c->first->next; s; p0 = s->end, s = s->next) {
    const GeomPoint p1 = s->c1, p2 = s->c2, p3 = s->end;
    a += (p0.x * (6 * p1.y + 3 * p2.y + p3.y) + 3 * p1.x * (-2 * p0.y + p2.y + p3.y) +
          3 * p2.x * (-p0.y - p1.y + 2 * p3.y) - p3.x * (p0.y + 3 * p1.y + 6 * p2.y)) /
         20;
  }
  return a;
}

double PathArea(GeomPath* p) {
  double a = 0;
  for (GeomContour* c : Contours(p)) a += Area(c);
  return a;
}

// ---- offsets of single cubics ----------------------------------------------

TEST_F(StrokeTest, OffsetCubicCases) {
  const double r = 100;
  const GeomCubic quarter{{r, 0}, {r, r * kArc}, {r * kArc, r}, {0, r}};  // counter-clockwise arc
  struct Case {
    const char* name;
    GeomCubic c;
    double d0, d3;
    uint8_t approx;
    double radius;  // expected distance of the offset midpoint from the origin (0: skip)
  };
  const Case cases[] = {
      // Fitted through the offset midpoint: a circle of radius r - d.
      {"quarter circle, constant", quarter, 10, 10, 0, 90},
      // Different distances: the chord-ratio approximation.
      {"quarter circle, varying", quarter, 10, 20, 0, 0},
      {"straight", {{0, 0}, {0, 0}, {100, 0}, {100, 0}}, 5, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeomCubic out;
    EXPECT_EQ(OffsetCubic(c.c, c.d0, c.d3, out), c.approx);
    ASSERT_TRUE(Finite(out));
    if (c.radius > 0) {
      EXPECT_NEAR(Dist(GeomCubicPointAt(out, 0.5), {0, 0}), c.radius, 0.05);
      EXPECT_NEAR(Dist(out.p0, {0, 0}), c.radius, 1e-9);
      EXPECT_NEAR(Dist(out.p3, {0, 0}), c.radius, 1e-9);
    }
  }
  // Varying distance: the ends move by their own distances, the arms stay
  // parallel to the source's.
  GeomCubic v;
  OffsetCubic(quarter, 10, 20, v);
  EXPECT_NEAR(v.p0.x, 90, 1e-9);
  EXPECT_NEAR(v.p3.y, 80, 1e-9);
  EXPECT_NEAR(v.p1.x, 90, 1e-9);
  EXPECT_NEAR(v.p2.y, 80, 1e-9);
}

TEST_F(StrokeTest, OffsetBeyondCurvatureReversesTheTangents) {
  // Inward by more than the radius: the offset chord points backwards, so
  // the approximation swaps and negates the end tangents.
  const GeomCubic arc{{10, 0}, {10, 10 * kArc}, {10 * kArc, 10}, {0, 10}};
  GeomCubic out;
  OffsetCubicApprox(30, 30, arc, out);
  ASSERT_TRUE(Finite(out));
  const GeomPoint chord{out.p3.x - out.p0.x, out.p3.y - out.p0.y};
  // The arms point along the reversed chord's way.
  EXPECT_GT((out.p1.x - out.p0.x) * chord.x + (out.p1.y - out.p0.y) * chord.y, 0);
  EXPECT_GT((out.p3.x - out.p2.x) * chord.x + (out.p3.y - out.p2.y) * chord.y, 0);
}

TEST_F(StrokeTest, LoopSegmentOffsetIsNeverNaN) {
  // A segment ending where it starts has no chord: ratio 1.
  const GeomCubic loop{{0, 0}, {100, 100}, {-100, 100}, {0, 0}};
  GeomCubic out;
  OffsetCubicApprox(10, 10, loop, out);
  EXPECT_TRUE(Finite(out));
  EXPECT_NEAR(Dist(out.p1, out.p0), Dist(loop.p1, loop.p0), 1e-9);
  OffsetCubic(loop, 10, 10, out);
  EXPECT_TRUE(Finite(out));
  // The whole stroke of such a contour stays finite.
  GeomPath* p = NewGeomPath();
  GeomPathMoveTo(p, 0, 0);
  GeomPathCurveTo(p, 100, 100, -100, 100, 0, 0);
  GeomPath* s = ExpandStroke(p, 20, GEOM_JOIN_ROUND, 10, GEOM_CAP_ROUND);
  for (GeomContour* c : Contours(s)) {
    GeomPoint prev = c->first->end;
    for (const GeomSegment* g = c->first->next; g; prev = g->end, g = g->next) {
      EXPECT_TRUE(Finite({prev, g->c1, g->c2, g->end}));
    }
  }
}

// ---- joins -----------------------------------------------------------------------

struct JoinRun {
  GeomCubic K, T, J;
  bool merged = false, lineMiter = false;
  uint8_t drawn = 0;
};

JoinRun Join(GeomCubic K, GeomCubic T, double d, int join, bool cleanUp, bool extend, GeomPoint vertex,
             int direction = 2) {
  JoinRun r{K, T, {}, false, extend, 0};
  r.drawn = OffsetJoin(r.K, r.T, r.J, d, join, 10, cleanUp, direction, std::max(std::fabs(d) / 10, 0.005),
                       r.merged, r.lineMiter, vertex);
  return r;
}

GeomCubic Line(GeomPoint a, GeomPoint b) { return {a, a, b, b}; }

TEST_F(StrokeTest, JoinCases) {
  // Source: (0,0) -> (100,0) -> (100,-100), a clockwise (right) turn at
  // (100,0); d = +10 moves left, to the outside of the turn.
  const GeomPoint v{100, 0};
  const GeomCubic K = Line({0, 10}, {100, 10}), T = Line({110, 0}, {110, -100});
  {
    SCOPED_TRACE("right-angle miter: both lines extended to the miter point");
    const JoinRun r = Join(K, T, 10, GEOM_JOIN_MITER, true, false, v);
    EXPECT_EQ(r.drawn, 0);
    EXPECT_EQ(r.K.p3, (GeomPoint{110, 10}));
    EXPECT_EQ(r.T.p0, (GeomPoint{110, 10}));
  }
  {
    SCOPED_TRACE("miter with lines to the point (curved ends stay)");
    const GeomCubic Kc{{0, 10}, {30, 12}, {70, 12}, {100, 10}}, Tc{{110, 0}, {112, -30}, {112, -70}, {110, -100}};
    const JoinRun r = Join(Kc, Tc, 10, GEOM_JOIN_MITER, true, true, v);
    EXPECT_EQ(r.drawn, 1);
    EXPECT_TRUE(r.lineMiter);
    EXPECT_EQ(r.K.p3, Kc.p3);
    EXPECT_EQ(r.T.p0, Tc.p0);
    EXPECT_NEAR(r.J.p3.x, 110, 2);
    EXPECT_NEAR(r.J.p3.y, 10, 2);
  }
  {
    SCOPED_TRACE("bevel");
    const JoinRun r = Join(K, T, 10, GEOM_JOIN_BEVEL, true, false, v);
    EXPECT_EQ(r.drawn, 1);
    EXPECT_EQ(r.J.p0, (GeomPoint{100, 10}));
    EXPECT_EQ(r.J.p3, (GeomPoint{110, 0}));
  }
  {
    SCOPED_TRACE("round join: arms 0.376 x chord");
    const JoinRun r = Join(K, T, 10, GEOM_JOIN_ROUND, true, false, v);
    ASSERT_EQ(r.drawn, 1);
    const double chord = Dist(r.J.p0, r.J.p3);
    EXPECT_NEAR(Dist(r.J.p0, r.J.p1) / chord, 0.139 * (std::sqrt(0.5) + 2), 1e-6);
    EXPECT_NEAR(Dist(r.J.p3, r.J.p2) / chord, 0.376, 0.001);
    EXPECT_NEAR(r.J.p1.y, 10, 1e-9);  // along the incoming direction
    EXPECT_NEAR(r.J.p2.x, 110, 1e-9);
  }
  {
    SCOPED_TRACE("inner side trimmed at the crossing");
    // d = -10: the offset lies inside the turn and the lines cross at (90,-10).
    const JoinRun r = Join(Line({0, -10}, {100, -10}), Line({90, 0}, {90, -100}), -10, GEOM_JOIN_MITER, true,
                           false, v);
    EXPECT_NEAR(r.K.p3.x, 90, 1e-6);
    EXPECT_NEAR(r.T.p0.y, -10, 1e-6);
  }
  {
    SCOPED_TRACE("inner side without clean-up: a bevel line");
    const JoinRun r = Join(Line({0, -10}, {100, -10}), Line({90, 0}, {90, -100}), -10, GEOM_JOIN_MITER, false,
                           false, v);
    EXPECT_EQ(r.drawn, 1);
    EXPECT_EQ(r.J.p0, (GeomPoint{100, -10}));
    EXPECT_EQ(r.J.p3, (GeomPoint{90, 0}));
  }
  {
    SCOPED_TRACE("170 degree spike: the miter is too far, a bevel is drawn");
    const double a = 175 * M_PI / 180;  // the two arms 10 degrees apart
    const GeomPoint dir{std::cos(a), std::sin(a)};
    const GeomPoint n{dir.y, -dir.x};  // right of travel back: the outside
    const GeomCubic k = Line({-100, 10}, {0, 10});
    const GeomCubic t = Line({n.x * -10, n.y * -10}, {100 * dir.x - 10 * n.x, 100 * dir.y - 10 * n.y});
    const JoinRun r = Join(k, t, 10, GEOM_JOIN_MITER, false, false, {0, 0});
    EXPECT_EQ(r.drawn, 1);
    EXPECT_EQ(r.J.p1, r.J.p3);  // a straight line
    EXPECT_EQ(r.K.p3, k.p3);
  }
  {
    SCOPED_TRACE("ends within the tolerance meet at their midpoint");
    const JoinRun r = Join(Line({0, 10}, {100, 10}), Line({100.4, 10.2}, {200, 10}), 10, GEOM_JOIN_ROUND, true,
                           false, {100, 0});
    EXPECT_EQ(r.drawn, 0);
    EXPECT_FALSE(r.merged);
    EXPECT_EQ(r.K.p3, (GeomPoint{100.2, 10.1}));
    EXPECT_EQ(r.T.p0, (GeomPoint{100.2, 10.1}));
  }
  {
    SCOPED_TRACE("a collapsed curve is absorbed into the next");
    const JoinRun r = Join(Line({100, 10}, {100.3, 10}), Line({100.5, 10}, {200, 10}), 10, GEOM_JOIN_ROUND, true,
                           false, {100, 0});
    EXPECT_TRUE(r.merged);
    EXPECT_EQ(r.T.p0, (GeomPoint{100, 10}));
  }
}

// A piece shorter than the snap tolerance just before a corner (DejaVu's
// U+204D has one): it is absorbed, and the corner's join still leads from
// where the pen stands to the next offset, so the grown outline keeps the
// corner: the same area as without the piece, for every join (a bevel
// starts 2 units along, a triangle of 2 x 50 / 2 less).
TEST_F(StrokeTest, AbsorbedPieceBeforeACornerKeepsTheCorner) {
  for (int join : {GEOM_JOIN_ROUND, GEOM_JOIN_MITER, GEOM_JOIN_BEVEL}) {
    GeomPath* plain = NewGeomPath();
    AddPolygon(plain, {{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    GeomPath* piece = NewGeomPath();
    AddPolygon(piece, {{0, 0}, {0, 100}, {100, 100}, {100, 0}, {2, 0}});
    const double want = PathArea(ExpandStrokeMiter(plain, 50, join, 10, false));
    const double got = PathArea(ExpandStrokeMiter(piece, 50, join, 10, false));
    EXPECT_GT(std::fabs(want), 30000) << join;
    EXPECT_NEAR(got, want, join == GEOM_JOIN_BEVEL ? 51.0 : 1.0) << join;
    FreeAllGeomPaths();
  }
}

// ---- one side of a contour -------------------------------------------------------

TEST_F(StrokeTest, OffsetSideOfASquare) {
  struct Case {
    int join;
    double d;
    int segments;  // after the start segment
    double area;
  };
  // A clockwise 100 square; +10 goes outward.
  const Case cases[] = {
      {GEOM_JOIN_MITER, 10, 4, 120 * 120},
      {GEOM_JOIN_BEVEL, 10, 8, 120 * 120 - 4 * 50},
      {GEOM_JOIN_ROUND, 10, 8, 100 * 100 + 4 * 100 * 10 + M_PI * 100},
      {GEOM_JOIN_MITER, -10, 4, 80 * 80},
      {GEOM_JOIN_ROUND, -10, 4, 80 * 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "join " << c.join << " d " << c.d);
    GeomPath* src = NewGeomPath();
    AddRect(src, 0, 0, 100, 100, false);
    GeomPath* out = NewGeomPath();
    ASSERT_EQ(OffsetContourSide(src->contours, out, c.d, c.join, 10, true, 2, false), 1);
    GeomContour* o = out->contours;
    ASSERT_TRUE(IsClosed(o));
    EXPECT_EQ(o->segmentCount - 1, c.segments);
    EXPECT_NEAR(std::fabs(Area(o)), c.area, c.area * 0.002);
  }
}

// ---- loop removal -------------------------------------------------------------------

TEST_F(StrokeTest, ContourWithoutCoincidencesIsUnchanged) {
  GeomPath* p = NewGeomPath();
  AddRect(p, 0, 0, 100, 100, false);
  EXPECT_EQ(GeomContourHasDistinctVertices(p->contours), 1);
  const int32_t n = p->contours->segmentCount;
  GeomContourRemoveLoops(p, p->contours, 2, 1, nullptr, true);
  EXPECT_EQ(p->contours->segmentCount, n);
  EXPECT_EQ(p->contourCount, 1);
}

TEST_F(StrokeTest, LoopRemovalCases) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> pts;
    int direction;
    double tolerance;
    bool inward;
    bool withSource;
    int contours;
    double area;  // absolute area of the newest contour
  };
  // Figure-eights through (50, 50): one contour passing its middle vertex twice.
  const Case cases[] = {
      // A small reversed lobe on an inward offset of a clockwise source: dropped.
      {"reversed lobe dropped",
       {{0, 0}, {0, 100}, {100, 100}, {100, 0}, {50, 0}, {50, 50}, {60, 60}, {60, 50}, {50, 50}, {50, 0}, {0, 0}},
       2, 1, true, false, 1, 10000},
      // Two lobes of the source's direction: both kept as two contours.
      {"dumbbell lobes kept",
       {{0, 0}, {0, 100}, {100, 100}, {100, 0}, {50, 0}, {50, -5}, {50, -50}, {50, -100}, {0, -100}, {0, -50},
        {50, -5}, {50, 0}, {0, 0}},
       2, 1, true, false, 2, 10000},
      // A tiny loop of undetermined direction (a sliver) is dropped.
      {"tiny loop dropped",
       {{0, 0}, {0, 100}, {100, 100}, {100, 50}, {100.0005, 50.0004}, {100, 50}, {100, 0}, {0, 0}},
       2, 1, false, false, 1, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeomPath* p = NewGeomPath();
    bool first = true;
    for (auto [x, y] : c.pts) {
      if (first) GeomPathMoveTo(p, x, y);
      else GeomPathLineTo(p, x, y);
      first = false;
    }
    GeomContourRemoveLoops(p, p->contours, c.direction, c.tolerance, nullptr, c.inward);
    EXPECT_EQ(p->contourCount, c.contours);
    EXPECT_NEAR(std::fabs(Area(p->contours)), c.area, 1);
    for (GeomContour* k : Contours(p)) EXPECT_TRUE(IsClosed(k));
  }
}

TEST_F(StrokeTest, LoopOutsideTheSourceIsDropped) {
  // Source: a clockwise square 0..100.  The offset contour runs clockwise
  // with a clockwise lobe poking out beyond x = 100 through (100, 50).
  GeomPath* src = NewGeomPath();
  AddRect(src, 0, 0, 100, 100, false);
  auto build = [](GeomPath* p) {
    AddPolygon(p, {{10, 10}, {10, 90}, {90, 90}, {100, 50}, {130, 60}, {130, 40}, {100, 50}, {90, 10}});
  };
  GeomPath* with = NewGeomPath();
  build(with);
  GeomContourRemoveLoops(with, with->contours, 2, 1, src->contours, true);
  EXPECT_EQ(with->contourCount, 1);
  EXPECT_LT(with->contours->bounds.xMax, 101);
  // Without the source the lobe (clockwise, same way) is kept on its own.
  GeomPath* without = NewGeomPath();
  build(without);
  GeomContourRemoveLoops(without, without->contours, 2, 1, nullptr, true);
  EXPECT_EQ(without->contourCount, 2);
}

TEST_F(StrokeTest, ThinSInwardOffsetHasNoReversedLoop) {
  // A closed S-shaped band 16 units thick; inward by 6 the tight bends make
  // small loops that loop removal takes out: every contour left turns the
  // source's way and none crosses another.
  GeomPath* p = NewGeomPath();
  GeomPathMoveTo(p, 0, 0);
  GeomPathCurveTo(p, 0, 60, 100, 60, 100, 120);
  GeomPathLineTo(p, 116, 120);
  GeomPathCurveTo(p, 116, 50, 16, 50, 16, 0);
  GeomPathClose(p);
  const int dir = GeomContourDirection(p->contours);
  GeomPathNormalizeCurves(p);
  const double d = dir == 2 ? -6 : 6;
  GeomPath* out = ExpandStrokeMiter(p, d, GEOM_JOIN_ROUND, 10, false);
  ASSERT_GE(out->contourCount, 1);
  for (GeomContour* c : Contours(out)) {
    EXPECT_TRUE(IsClosed(c));
    EXPECT_EQ(GeomContourDirection(c), dir);
    EXPECT_EQ(GeomContourIsSimple(c), 1);
  }
}

TEST_F(StrokeTest, SplitAtCrossingsCutsAFigureEight) {
  GeomPath* p = NewGeomPath();
  AddPolygon(p, {{0, 0}, {100, 100}, {100, 0}, {0, 100}});
  const int32_t before = p->contours->segmentCount;
  EXPECT_EQ(GeomContourSplitAtCrossings(p->contours), 1);
  EXPECT_EQ(p->contours->segmentCount, before + 2);
  // Two lobes of opposite turn, both bordering the outside: the vertex is
  // left alone.
  GeomContourRemoveLoops(p, p->contours, 1, 1, nullptr, false);
  EXPECT_EQ(p->contourCount, 1);
  EXPECT_EQ(p->contours->segmentCount, before + 2);
}

// ---- stroke expansion -----------------------------------------------------------------

TEST_F(StrokeTest, OpenLineCaps) {
  struct Case {
    int cap;
    GeomRect box;
    int segments;
    double area;
  };
  const Case cases[] = {
      {GEOM_CAP_BUTT, {0, -10, 100, 10}, 4, 2000},
      {GEOM_CAP_SQUARE, {-10, -10, 110, 10}, 4, 2400},
      {GEOM_CAP_ROUND, {-13.333, -10, 113.333, 10}, 4, 2000 + 2 * (4.0 / 3) * 10 * 20 * 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cap " << c.cap);
    GeomPath* p = NewGeomPath();
    GeomPathMoveTo(p, 0, 0);
    GeomPathLineTo(p, 100, 0);
    GeomPath* s = ExpandStroke(p, 20, GEOM_JOIN_MITER, 10, c.cap);
    ASSERT_EQ(s->contourCount, 1);
    GeomContour* o = s->contours;
    EXPECT_TRUE(IsClosed(o));
    EXPECT_EQ(GeomContourDirection(o), 2);
    EXPECT_NEAR(o->bounds.xMin, c.box.xMin, 0.01);
    EXPECT_NEAR(o->bounds.xMax, c.box.xMax, 0.01);
    EXPECT_NEAR(o->bounds.yMin, c.box.yMin, 0.01);
    EXPECT_NEAR(o->bounds.yMax, c.box.yMax, 0.01);
    if (c.cap != GEOM_CAP_ROUND) {
      // The square cap's sides run on along the stroke's (collinear
      // vertices stay until merging).
      if (c.cap == GEOM_CAP_BUTT) EXPECT_EQ(o->segmentCount - 1, c.segments);
      EXPECT_NEAR(std::fabs(Area(o)), c.area, 0.01);
    } else {
      // Two straight sides and two half-circle cubics.
      int curves = 0;
      for (const GeomSegment* g = o->first->next; g; g = g->next) curves += !(g->c1 == g->end && g->c2 == g->end);
      EXPECT_EQ(curves, 2);
      EXPECT_NEAR(std::fabs(Area(o)), 2000 + M_PI * 100, 10);
    }
  }
}

TEST_F(StrokeTest, ClosedCircleGivesOuterClockwiseAndInnerCounterClockwise) {
  for (bool ccw : {false, true}) {
    GeomPath* p = NewGeomPath();
    AddCircleStroke(p, 0, 0, 100, ccw);
    GeomPath* s = ExpandStroke(p, 20, GEOM_JOIN_ROUND, 10, GEOM_CAP_BUTT);
    ASSERT_EQ(s->contourCount, 2);
    GeomContour* outer = s->contours->bounds.xMax > s->contours->next->bounds.xMax ? s->contours : s->contours->next;
    GeomContour* inner = outer == s->contours ? s->contours->next : s->contours;
    EXPECT_EQ(GeomContourDirection(outer), 2);
    EXPECT_EQ(GeomContourDirection(inner), 0);
    EXPECT_NEAR(outer->bounds.xMax, 110, 0.05);
    EXPECT_NEAR(inner->bounds.xMax, 90, 0.05);
    EXPECT_NEAR(std::fabs(PathArea(s)), M_PI * (110 * 110 - 90 * 90), 15);
  }
}

TEST_F(StrokeTest, WidthsAndLimits) {
  GeomPath* p = NewGeomPath();
  GeomPathMoveTo(p, 0, 0);
  GeomPathSetWidth(p, 40);
  GeomPathLineTo(p, 100, 0);
  // Width 0: nothing, even though the segment carries its own width.
  EXPECT_EQ(ExpandStroke(p, 0, GEOM_JOIN_MITER, 10, GEOM_CAP_BUTT)->contourCount, 0);
  // A negative width strokes with its size; the segment's own width rules.
  GeomPath* s = ExpandStroke(p, -4, GEOM_JOIN_MITER, 10, GEOM_CAP_BUTT);
  ASSERT_EQ(s->contourCount, 1);
  EXPECT_NEAR(s->contours->bounds.yMax, 20, 1e-9);
  // Miter limits out of range are held to the range: 0.5 as 1, 25 as 10.
  GeomPath* v = NewGeomPath();
  AddPolygon(v, {{0, 0}, {50, 200}, {100, 0}});
  auto top = [&](double limit) { return ExpandStroke(v, 10, GEOM_JOIN_MITER, limit, GEOM_CAP_BUTT)->bounds.yMax; };
  EXPECT_EQ(top(0.5), top(1));
  EXPECT_EQ(top(25), top(10));
  auto topMiter = [&](double limit) { return ExpandStrokeMiter(v, 5, GEOM_JOIN_MITER, limit, false)->bounds.yMax; };
  EXPECT_EQ(topMiter(2), topMiter(4));
  EXPECT_EQ(topMiter(50), topMiter(10));
}

TEST_F(StrokeTest, WeightChangeDropsVanishingContoursAndOpenOnes) {
  struct Case {
    double distance;
    bool open;
    int contours;
  };
  // A counter-clockwise 8x8 square: +5 moves inward past its middle.
  const Case cases[] = {{5, false, 0}, {-5, false, 1}, {-5, true, 0}, {5, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.distance << (c.open ? " open" : " closed"));
    GeomPath* p = NewGeomPath();
    if (c.open) {
      GeomPathMoveTo(p, 0, 0);
      GeomPathLineTo(p, 100, 0);
    } else {
      AddRect(p, 0, 0, 8, 8, true);
    }
    EXPECT_EQ(ExpandStrokeMiter(p, c.distance, GEOM_JOIN_MITER, 10, false)->contourCount, c.contours);
  }
}

TEST_F(StrokeTest, ShortContours) {
  // A start point alone adds nothing; one segment after the start is stroked.
  GeomPath* a = NewGeomPath();
  GeomPathMoveTo(a, 5, 5);
  EXPECT_EQ(ExpandStroke(a, 10, GEOM_JOIN_ROUND, 10, GEOM_CAP_ROUND)->contourCount, 0);
  GeomPath* b = NewGeomPath();
  GeomPathMoveTo(b, 0, 0);
  GeomPathCurveTo(b, 30, 40, 70, 40, 100, 0);
  EXPECT_EQ(ExpandStroke(b, 10, GEOM_JOIN_ROUND, 10, GEOM_CAP_ROUND)->contourCount, 1);
}

TEST_F(StrokeTest, NormalizeSplitsBentCurves) {
  GeomPath* p = NewGeomPath();
  GeomPathMoveTo(p, 0, 0);
  // Arms pointing backwards: not offsettable as one piece.
  GeomPathCurveTo(p, -50, 100, 150, 100, 100, 0);
  const int32_t before = p->contours->segmentCount;
  GeomPathNormalizeCurves(p);
  EXPECT_GT(p->contours->segmentCount, before);
  GeomPoint prev = p->contours->first->end;
  for (const GeomSegment* s = p->contours->first->next; s; prev = s->end, s = s->next) {
    const GeomCubic c{prev, s->c1, s->c2, s->end};
    EXPECT_TRUE(GeomCubicNarrow(c) || (GeomCubicConvex(c) && GeomCubicArmsForward(c)));
  }
}

TEST_F(StrokeTest, BadInputNeverCrashes) {
  EXPECT_EQ(Raised([] { ExpandStroke(reinterpret_cast<GeomPath*>(0x10), 10, 0, 10, 0); }), GEOM_ERR_BAD_PATH);
  EXPECT_EQ(Raised([] { ExpandStrokeMiter(nullptr, 10, 0, 10, false); }), GEOM_ERR_BAD_PATH);
  EXPECT_EQ(Raised([] { GeomPathPenStroke(nullptr, {1, 0}, {0, 1}, true); }), GEOM_ERR_BAD_PATH);
  // Cusps, spikes, zero-length pieces and huge distances.
  GeomPath* p = NewGeomPath();
  GeomPathMoveTo(p, 0, 0);
  GeomPathCurveTo(p, 100, 100, 0, 100, 100, 0);  // a cusp
  GeomPathLineTo(p, 100, 0.0001);
  GeomPathLineTo(p, 0, 1);  // a 180-degree spike back
  GeomPathLineTo(p, 200, 2);
  GeomPathClose(p);
  GeomPathNormalizeCurves(p);
  for (double w : {-20.0, 0.0, 0.001, 20.0, 5000.0}) {
    for (int j = 0; j < 3; ++j) {
      for (int cap = 0; cap < 3; ++cap) EXPECT_EQ(Raised([&] { ExpandStroke(p, w, j, 10, cap); }), 0);
      EXPECT_EQ(Raised([&] { ExpandStrokeMiter(p, w, j, 10, true); }), 0);
    }
    EXPECT_EQ(Raised([&] { GeomPathPenStroke(p, {w, 0}, {0, 1}, true); }), 0);
  }
}

TEST_F(StrokeTest, LongContourIsBoundedAndCancellable) {
  // 2000 zigzag segments: the stroke finishes, and a break in the middle stops it.
  GeomPath* p = NewGeomPath();
  GeomPathMoveTo(p, 0, 0);
  for (int i = 1; i <= 2000; ++i) {
    const double a = i * 2 * M_PI / 2000;
    GeomPathLineTo(p, 1000 * std::cos(a) - 1000 + (i % 2) * 3, 1000 * std::sin(a));
  }
  GeomPathClose(p);
  GeomPath* s = nullptr;
  EXPECT_EQ(Raised([&] { s = ExpandStroke(p, 10, GEOM_JOIN_ROUND, 10, GEOM_CAP_BUTT); }), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_GE(s->contourCount, 2);
  static int calls;
  calls = 0;
  GeomSetInterruptCallback([]() -> uint8_t { return ++calls > 50; });
  EXPECT_EQ(Raised([&] { ExpandStroke(p, 10, GEOM_JOIN_ROUND, 10, GEOM_CAP_BUTT); }), GEOM_ERR_USER_BREAK);
  GeomSetInterruptCallback(nullptr);
}

TEST_F(StrokeTest, AllocationFailureAtEveryStep) {
  auto build = [] {
    GeomPath* p = NewGeomPath();
    AddCircleStroke(p, 0, 0, 50, false);
    GeomPathMoveTo(p, 0, 0);
    GeomPathLineTo(p, 40, 10);
    GeomPathLineTo(p, 0, 20);
    return p;
  };
  for (uint64_t failAt = 0;; ++failAt) {
    GeomPath* p = build();
    static uint64_t limit;
    limit = failAt;
    GeomSetAllocHook([](uint64_t i) { return i < limit; });
    int code = Raised([&] {
      ExpandStroke(p, 10, GEOM_JOIN_ROUND, 10, GEOM_CAP_ROUND);
      ExpandStrokeMiter(p, -3, GEOM_JOIN_MITER, 10, false);
      GeomPathPenStroke(p, {10, 0}, {0, 1}, true);
    });
    GeomSetAllocHook(nullptr);
    FreeAllGeomPaths();
    if (code == 0) break;
    ASSERT_EQ(code, kFailNoMemory);
    ASSERT_LT(failAt, 100000u);
  }
}

// ---- the calligraphic pen -------------------------------------------------------------

TEST_F(StrokeTest, PenOnAnOpenLine) {
  GeomPath* p = NewGeomPath();
  GeomPathMoveTo(p, 0, 0);
  GeomPathLineTo(p, 100, 0);
  GeomPath* s = GeomPathPenStroke(p, {0, 10}, {1, 0}, true);
  ASSERT_EQ(s->contourCount, 1);
  GeomContour* o = s->contours;
  EXPECT_TRUE(IsClosed(o));
  EXPECT_EQ(GeomContourDirection(o), 2);
  EXPECT_NEAR(o->bounds.xMin, -1, 1e-9);
  EXPECT_NEAR(o->bounds.xMax, 101, 1e-9);
  EXPECT_NEAR(o->bounds.yMin, -10, 1e-9);
  EXPECT_NEAR(o->bounds.yMax, 10, 1e-9);
  EXPECT_NEAR(std::fabs(Area(o)), 102 * 20, 1e-6);
  // Exchanged axes: the same outline.
  GeomPath* q = NewGeomPath();
  GeomPathMoveTo(q, 0, 0);
  GeomPathLineTo(q, 100, 0);
  GeomPath* t = GeomPathPenStroke(q, {1, 0}, {0, 10}, true);
  ASSERT_EQ(t->contourCount, 1);
  EXPECT_NEAR(std::fabs(Area(t->contours)), 102 * 20, 1e-6);
}

TEST_F(StrokeTest, PenOnAClockwiseCircle) {
  GeomPath* p = NewGeomPath();
  AddCircleStroke(p, 0, 0, 100, false);
  GeomPath* s = GeomPathPenStroke(p, {20, 0}, {0, 1.0 / 16}, true);
  ASSERT_EQ(s->contourCount, 2);
  GeomContour* outer = s->contours->bounds.yMax > s->contours->next->bounds.yMax ? s->contours : s->contours->next;
  GeomContour* inner = outer == s->contours ? s->contours->next : s->contours;
  EXPECT_EQ(GeomContourDirection(outer), 2);
  EXPECT_EQ(GeomContourDirection(inner), 0);
  EXPECT_NEAR(outer->bounds.xMax, 120, 0.01);
  EXPECT_NEAR(inner->bounds.xMax, 80, 0.01);
  EXPECT_NEAR(outer->bounds.yMax, 100.0625, 0.01);
}

TEST_F(StrokeTest, PenWidthsAlongTheSegments) {
  // Segment widths 0, 20 and 40: long half-axes |a|, 10 and 20 at their ends.
  GeomPath* p = NewGeomPath();
  GeomPathMoveTo(p, 0, 0);
  GeomPathLineTo(p, 100, 0);
  GeomPathSetWidth(p, 20);
  GeomPathLineTo(p, 200, 0);
  GeomPathSetWidth(p, 40);
  GeomPathLineTo(p, 300, 0);
  GeomPath* s = GeomPathPenStroke(p, {0, 5}, {0.1, 0}, true);
  ASSERT_EQ(s->contourCount, 1);
  EXPECT_NEAR(s->contours->bounds.yMax, 20, 1e-6);
  auto heightAt = [&](double x) {
    // The vertical extent of the outline at x (from its straight edges).
    double lo = 1e9, hi = -1e9;
    GeomPoint prev = s->contours->first->end;
    for (const GeomSegment* g = s->contours->first->next; g; prev = g->end, g = g->next) {
      const GeomPoint e = g->end;
      if ((prev.x - x) * (e.x - x) <= 0 && prev.x != e.x) {
        const double y = prev.y + (e.y - prev.y) * (x - prev.x) / (e.x - prev.x);
        lo = std::min(lo, y);
        hi = std::max(hi, y);
      }
    }
    return hi - lo;
  };
  // Each segment's width holds at its end; between, the nib grows along.
  EXPECT_NEAR(heightAt(50), 10, 1e-6);
  EXPECT_NEAR(heightAt(200), 20, 0.1);
  EXPECT_NEAR(heightAt(300), 40, 0.1);
}

TEST_F(StrokeTest, SelfCrossingClosedContourIsStrokedAsOpen) {
  GeomPath* p = NewGeomPath();
  AddPolygon(p, {{0, 0}, {100, 100}, {100, 0}, {0, 100}});
  GeomPath* s = GeomPathPenStroke(p, {10, 0}, {0, 1}, true);
  ASSERT_GE(s->contourCount, 1);
  for (GeomContour* c : Contours(s)) EXPECT_TRUE(IsClosed(c));
}

}  // namespace
}  // namespace kip
