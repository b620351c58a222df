// Cubic-to-quadratic and quadratic-to-cubic conversion on small outlines:
// the converters' decisions, the node index maps and the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kip/engine/memory.h"
#include "kip/engine/simple_iterator.h"
#include "kip/engine/to_curves.h"
#include "kip/engine/to_splines.h"
#include "support/call_log_iterator.h"
#include "support/contour_builder.h"
#include "support/thrown.h"

namespace eng {
namespace {

using testsupport::Build;
using testsupport::CallLog;
using Calls = std::vector<std::string>;

// --- quadratic to cubic ---------------------------------------------------------------

struct RunCase {
  const char* name;
  std::vector<std::pair<IPOINT, int>> points;  // after Start(0, 0)
  Calls expected;
};

TEST(TO_CURVES_HELPER, Runs) {
  const RunCase cases[] = {
      {"one off-curve point: the exact cubic, rounded half down",
       {{{30, 60}, 0}, {{91, 1}, 1}},
       {"MoveTo 0,0 0", "CurveTo 0,0 20,40 50,40 91,1", "ClosePath"}},
      {"an on-curve point at the start: no segment", {{{0, 0}, 1}}, {"MoveTo 0,0 0", "ClosePath"}},
      {"two off-curve points on the 4/3 cubic: one cubic",
       {{{0, 24}, 0}, {{24, 24}, 0}, {{24, 0}, 1}},
       {"MoveTo 0,0 0", "CurveTo 0,0 0,32 24,32 24,0", "ClosePath"}},
      {"the same run larger bends too much for one cubic",
       {{{0, 300}, 0}, {{300, 300}, 0}, {{300, 0}, 1}},
       {"MoveTo 0,0 0", "CurveTo 0,0 0,200 50,300 150,300", "CurveTo 150,300 250,300 300,200 300,0", "ClosePath"}},
      {"a run that closes at the contour start",
       {{{100, 0}, 1}, {{100, 100}, 0}},
       {"MoveTo 0,0 0", "LineTo 100,0", "CurveTo 100,0 100,67 67,67 0,0", "ClosePath"}},
  };
  for (const RunCase& c : cases) {
    CallLog log;
    TO_CURVES_HELPER h(&log);
    const IPOINT origin(0, 0);
    h.Start(&origin, 0);
    for (const auto& [p, on] : c.points) h.AddPoint(&p, on);
    h.Finish();
    EXPECT_EQ(log.calls, c.expected) << c.name;
  }
}

// The cubics a run became must chain from its start to its end.
void ExpectChain(const Calls& calls, const std::string& from, const std::string& to) {
  std::string at = from;
  for (const std::string& call : calls) {
    if (call.rfind("CurveTo ", 0) != 0) continue;
    std::istringstream s(call.substr(8));
    std::string p0, p1, p2, p3;
    s >> p0 >> p1 >> p2 >> p3;
    EXPECT_EQ(p0, at);
    at = p3;
  }
  EXPECT_EQ(at, to);
}

// The calls that a run of off-curve points from (0, 0) to `end` becomes;
// *splits receives how often the run was split.
Calls RunFromOrigin(const std::vector<IPOINT>& offs, const IPOINT& end, int* splits = nullptr) {
  CallLog log;
  TO_CURVES_HELPER h(&log);
  const IPOINT origin(0, 0);
  h.Start(&origin, 0);
  for (const IPOINT& p : offs) h.AddPoint(&p, 0);
  h.AddPoint(&end, 1);
  if (splits != nullptr) *splits = h.splits;
  return log.calls;
}

TEST(TO_CURVES_HELPER, BendingRunsAreSplit) {
  int splits = 0;
  const Calls calls = RunFromOrigin({{100, 200}, {200, -200}, {300, 200}, {400, -200}}, {500, 0}, &splits);
  EXPECT_GT(splits, 0);
  EXPECT_GE(calls.size(), 3u);
  ExpectChain(calls, "0,0", "500,0");
}

// A gentle run far from the origin is taken by the fitted cubic as a whole:
// the run test judges the fit back in plain coordinates (judged in the
// fitter's six-times coordinates, every such run would be split).
TEST(TO_CURVES_HELPER, FallbackJudgesThePlainCubic) {
  CallLog log;
  TO_CURVES_HELPER h(&log);
  const IPOINT run[] = {{3000, 3000}, {3008, 3011}, {3022, 3022}, {3038, 3022}, {3052, 3011}, {3060, 3000}};
  h.Start(&run[0], 0);
  for (int i = 1; i < 5; ++i) h.AddPoint(&run[i], 0);
  h.points[h.count] = run[5];
  h.Fallback();
  EXPECT_EQ(h.fallbacks, 1);
  EXPECT_EQ(h.splits, 0);
  ASSERT_EQ(log.calls.size(), 2u);
  ExpectChain(log.calls, "3000,3000", "3060,3000");
}

TEST(TO_CURVES_HELPER, LongRunsGrowAndShrink) {
  CallLog log;
  TO_CURVES_HELPER h(&log);
  const IPOINT origin(0, 0);
  h.Start(&origin, 0);
  for (int i = 1; i <= 600; ++i) {
    const double a = i * 3.14159 / 601;
    const IPOINT p(static_cast<int>(1000 - 1000 * std::cos(a)), static_cast<int>(1000 * std::sin(a)));
    h.AddPoint(&p, 0);
  }
  EXPECT_EQ(h.capacity, 768u);
  const IPOINT end(2000, 0);
  h.AddPoint(&end, 1);
  ExpectChain(log.calls, "0,0", "2000,0");
  h.Finish();
  EXPECT_EQ(h.capacity, 256u);

  // The list cannot grow: the failure passes out, the points stay.
  h.Start(&origin, 0);
  for (int i = 1; i < 256; ++i) h.AddPoint(&origin, 0);
  AllocFailureScope fail;
  EXPECT_EQ(test::Thrown([&] { h.AddPoint(&origin, 0); }), kErrPoolExhausted);
  EXPECT_EQ(h.count, 256u);
}

// Walks `source` through a TO_CURVES_ITERATOR into a new contour.
struct ToCubic {
  explicit ToCubic(const CONTOUR& source) : built(1), sink(&built), it(&sink, &source) { source.Iterate(&it, 0); }
  std::vector<int> Map() const { return {it.IndexMap(), it.IndexMap() + it.IndexMapSize()}; }
  CONTOUR built;
  SIMPLE_ITERATOR sink;
  TO_CURVES_ITERATOR it;
};

// Walks `source` through a TO_SPLINES_ITERATOR into a new contour.
struct ToQuad {
  explicit ToQuad(const CONTOUR& source) : built(1), sink(&built), it(&sink, &source) { source.Iterate(&it, 0); }
  std::vector<int> Map() const { return {it.IndexMap(), it.IndexMap() + it.IndexMapSize()}; }
  CONTOUR built;
  SIMPLE_ITERATOR sink;
  TO_SPLINES_ITERATOR it;
};

TEST(TO_CURVES_ITERATOR, IndexMaps) {
  CONTOUR a(1);
  Build(&a).Move(0, 0).Off(0, 24).Off(24, 24).Line(24, 0).Line(16, -8);
  ToCubic ta(a);
  EXPECT_EQ(ta.Map(), (std::vector<int>{0, -1, -1, 1, 2, 3, 4}));
  EXPECT_EQ(ta.built.Count(), 3);

  // A run that closes at the start: its last off-curve node ends with the
  // run's cubic; a line to the current point names the node it repeats.
  CONTOUR b(1);
  Build(&b).Move(0, 0).Line(100, 0).Line(100, 0).Off(100, 100).Move(500, 500).Line(600, 500).Line(500, 500);
  ToCubic tb(b);
  EXPECT_EQ(tb.Map(), (std::vector<int>{0, 1, 1, 2, 3, 4, 3, 5, 6}));
  EXPECT_EQ(tb.built.Count(), 5);  // the line back to 500,500 is dropped

  // A curve straight after off-curve points: their run ends where it starts.
  CONTOUR c(1);
  Build(&c).Move(0, 0).Off(50, 100).Off(100, 100).Curve(150, 100, 200, 50, 200, 0);
  ToCubic tc(c);
  EXPECT_EQ(tc.built.Count(), 3);
  EXPECT_EQ(tc.Map()[3], 2);
}

// Degenerate runs still end at their end point, whatever path takes them.
TEST(TO_CURVES_HELPER, DegenerateRuns) {
  const std::vector<std::vector<IPOINT>> runs = {
      {{0, 0}, {0, 0}, {0, 0}, {0, 0}},                       // every point on the start
      {{10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}},          // collinear
      {{50, 50}, {0, 0}, {50, 50}, {0, 0}, {50, 50}},         // folding back (cusps)
      {{0, 100}, {2000000, 100}, {-2000000, 100}, {0, 100}},  // far beyond the outline
  };
  for (const auto& run : runs) ExpectChain(RunFromOrigin(run, {60, 0}), "0,0", "60,0");
}

TEST(Conversions, EmptyAndMoveOnlyContours) {
  CONTOUR empty(1);
  CONTOUR moveOnly(1);
  Build(&moveOnly).Move(5, 5);
  for (const CONTOUR* c : {&empty, &moveOnly}) {
    ToCubic a(*c);
    EXPECT_EQ(a.it.IndexMapSize(), c->Count() + 2);
    EXPECT_EQ(a.built.Count(), c->Count());
    ToQuad b(*c);
    EXPECT_EQ(b.it.IndexMapSize(), c->Count() + 2);
    EXPECT_EQ(b.built.Count(), c->Count());
  }
  EXPECT_EQ(ToCubic(moveOnly).Map(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ToQuad(empty).Map(), (std::vector<int>{0, 1}));
}

// --- cubic to quadratic ----------------------------------------------------------------------

Calls ToQuadratic(const CURVE& c, int* untested = nullptr) {
  CallLog log;
  TO_SPLINES_HELPER h(&log);
  h.Begin(&c);
  h.Convert(&c);
  if (untested != nullptr) *untested = h.untested;
  return log.calls;
}

TEST(TO_SPLINES_HELPER, Decisions) {
  struct Row {
    const char* name;
    CURVE c;
    Calls expected;
  };
  const Row rows[] = {
      {"both handles retracted", CURVE({0, 0}, {0, 0}, {100, 50}, {100, 50}), {"LineTo 100,50"}},
      {"a point", CURVE({7, 7}, {7, 7}, {7, 7}, {7, 7}), {"LineTo 7,7"}},
      {"a cusp folding back on its chord", CURVE({0, 0}, {100, 0}, {-50, 0}, {50, 0}), {"LineTo 50,0", "LineTo 50,0"}},
      {"collinear: the end sent twice", CURVE({0, 0}, {10, 10}, {20, 20}, {90, 90}), {"LineTo 90,90", "LineTo 90,90"}},
      {"beyond 2^21: straight", CURVE({0, 0}, {0, 3000000}, {100, 3000000}, {100, 0}), {"LineTo 100,0"}},
      {"an arc that is a quadratic: one piece at the tangents' crossing",
       CURVE({0, 0}, {40, 60}, {80, 60}, {120, 0}),
       {"SplineTo 0,0 120,180 240,0 1"}},
      {"tiny, first handle retracted", CURVE({0, 0}, {0, 0}, {1, 1}, {1, 2}), {"SplineTo 0,0 2,2 2,4 1"}},
      {"tiny, second handle retracted", CURVE({0, 0}, {1, 0}, {2, 1}, {2, 1}), {"SplineTo 0,0 2,0 4,2 1"}},
  };
  for (const Row& r : rows) EXPECT_EQ(ToQuadratic(r.c), r.expected) << r.name;
}

// Every piece sent lies within the tolerance of its interval of the cubic.
void ExpectPiecesPass(const CURVE& c, const Calls& calls, size_t minPieces) {
  std::vector<SHORTSPLINE> pieces;
  for (const std::string& call : calls) {
    ASSERT_EQ(call.rfind("SplineTo ", 0), 0u) << call;
    SHORTSPLINE s;
    ASSERT_EQ(
        std::sscanf(call.c_str(), "SplineTo %d,%d %d,%d %d,%d", &s.p0.x, &s.p0.y, &s.p1.x, &s.p1.y, &s.p2.x, &s.p2.y),
        6);
    pieces.push_back(s);
  }
  ASSERT_GE(pieces.size(), minPieces);

  const size_t n = pieces.size();
  for (size_t i = 0; i < n; ++i) {
    const SHORTSPLINE& s = pieces[i];
    EXPECT_TRUE(TestQuadraticPiece(c, static_cast<double>(i) / n, static_cast<double>(i + 1) / n, DPOINT(s.p0) * 0.5,
                                   DPOINT(s.p1) * 0.5, DPOINT(s.p2) * 0.5, 2.0))
        << i;
  }
  EXPECT_EQ(pieces.back().p2, c.p3 * 2);
}

TEST(TO_SPLINES_HELPER, PiecesPassTheirTest) {
  // A quarter circle of radius 1000.
  const CURVE quarter({1000, 0}, {1000, 552}, {552, 1000}, {0, 1000});
  const Calls q = ToQuadratic(quarter);
  EXPECT_GT(q.size(), 1u);
  ExpectPiecesPass(quarter, q, 2);
  // An S-shaped curve bends both ways: only even piece counts.
  const CURVE s({0, 0}, {300, 300}, {700, -300}, {1000, 0});
  ASSERT_FALSE(s.InflectionCoefficients().HasDoubleRoot());
  const Calls sc = ToQuadratic(s);
  EXPECT_EQ(sc.size() % 2, 0u);
  ExpectPiecesPass(s, sc, 2);
  // Parallel end tangents: no single piece.
  const CURVE u({0, 0}, {0, 500}, {300, 500}, {300, 0});
  ExpectPiecesPass(u, ToQuadratic(u), 2);
  // A retracted handle: the halves' pieces are counted as untested.
  int untested = 0;
  ToQuadratic(CURVE({0, 0}, {0, 0}, {0, 800}, {800, 800}), &untested);
  EXPECT_GT(untested, 0);
}

TEST(TO_SPLINES_ITERATOR, IndexMapsFollowTheBuiltNodes) {
  // A straight curve and a flat one become one line node each; the
  // closing line back to the start is dropped and maps to the move node.
  CONTOUR a(1);
  Build(&a).Move(0, 0).Curve(0, 0, 100, 0, 100, 0).Curve(120, 20, 140, 40, 200, 100).Line(0, 0);
  ToQuad ta(a);
  EXPECT_EQ(ta.built.Count(), 3);
  EXPECT_EQ(ta.Map(), (std::vector<int>{0, 1, 2, 0, 3, 4}));

  // Quadratic runs pass through: every node keeps its own entry.
  CONTOUR b(1);
  Build(&b).Move(0, 0).Off(0, 100).Off(100, 100).Line(100, 0).Curve(100, -50, 50, -100, 0, -100).Off(-50, -50);
  ToQuad tb(b);
  std::vector<int> map = tb.Map();
  ASSERT_EQ(map.size(), 8u);
  for (int i = 0; i < b.Count(); ++i) {
    ASSERT_GE(map[i], 0) << i;
    const NODE* out = tb.built.GetNode(map[i]);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(*out->PointAt(1, 0, 0), *b.GetNode(i)->PointAt(1, 0, 0)) << i;
  }
  EXPECT_EQ(map[6], tb.built.Count());
}

TEST(TO_SPLINES_HELPER, MultipleMastersKeepOneStructure) {
  CONTOUR out(2);
  TO_BSPLINE_MM receiver(&out);
  // Master 1 bends the other way and more strongly.
  const CURVE curves[2] = {CURVE({0, 0}, {0, 500}, {500, 1000}, {1000, 1000}),
                           CURVE({0, 0}, {300, 0}, {1000, 200}, {1000, 1000})};
  TO_SPLINES_HELPER::ConvertMM(&receiver, curves, 2);
  ASSERT_GT(out.Count(), 1);
  EXPECT_TRUE(out.GetNode(out.Count() - 1)->IsLine());
  for (int m = 0; m < 2; ++m)
    EXPECT_EQ(IPOINT::FromSPOINT(*out.GetNode(out.Count() - 1)->PointAt(2, m, 0)), curves[m].p3);
  // Both masters with a retracted first handle: halved together.
  CONTOUR half(2);
  TO_BSPLINE_MM r2(&half);
  const CURVE retracted[2] = {CURVE({0, 0}, {0, 0}, {0, 800}, {800, 800}),
                              CURVE({0, 0}, {0, 0}, {100, 900}, {900, 900})};
  TO_SPLINES_HELPER::ConvertMM(&r2, retracted, 2);
  EXPECT_GE(half.Count(), 3);
  EXPECT_TRUE(half.GetNode(0)->IsOffCurve());
}

}  // namespace
}  // namespace eng
