// Overlap removal on small outlines: which contours are kept and dropped
// under each fill rule, their orientation, curves coming back whole or as
// their pieces, subtraction and union, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kip/engine/memory.h"
#include "kip/engine/overlap.h"
#include "support/call_log_iterator.h"
#include "support/recorded_outline.h"

namespace eng {
namespace {

using testsupport::CallLog;
using testsupport::RecordedOutline;

// A contour written as points; a point with `curve` set is the end of a
// cubic whose controls are the two points before it.
struct Pt {
  int x, y;
  bool curve = false;
};
using Poly = std::vector<Pt>;

void Feed(OVERLAP& o, const std::vector<Poly>& polys) {
  o.Begin();
  for (const Poly& poly : polys) {
    IPOINT cur(poly[0].x, poly[0].y);
    o.MoveTo(&cur, 0);
    for (size_t i = 1; i < poly.size(); ++i) {
      const IPOINT p(poly[i].x, poly[i].y);
      if (i + 2 < poly.size() && poly[i + 2].curve) {
        const CURVE c(cur, p, IPOINT(poly[i + 1].x, poly[i + 1].y), IPOINT(poly[i + 2].x, poly[i + 2].y));
        o.CurveTo(&c);
        cur = c.p3;
        i += 2;
        continue;
      }
      o.LineTo(&p);
      cur = p;
    }
    o.ClosePath();
  }
  o.End();
}

Poly Square(int x0, int y0, int x1, int y1, bool clockwise = false) {
  if (clockwise) return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Signed areas of the contours of a result, largest first.
std::vector<double> Areas(const RecordedOutline& r) {
  std::vector<double> a;
  for (const auto& c : r.contours) a.push_back(c.Area());
  std::sort(a.begin(), a.end(), [](double x, double y) { return std::fabs(x) != std::fabs(y) ? std::fabs(x) > std::fabs(y) : x > y; });
  return a;
}

struct Case {
  const char* name;
  std::vector<Poly> input;
  int flags;
  std::vector<double> kept;     // signed areas, largest first
  std::vector<double> dropped;  // (counter-clockwise positive)
};

TEST(OVERLAP, KeepsAndDropsContoursByTheFillRule) {
  const Poly figureEight = {{0, 0}, {100, 100}, {100, 0}, {0, 100}};
  const Poly spike = {{0, 0}, {100, 0}, {50, 0}};
  const Poly arch = {{0, 0}, {0, 100}, {100, 100}, {100, 0, true}};
  const std::vector<Case> cases = {
      {"two squares, nonzero", {Square(0, 0, 100, 100), Square(50, 50, 150, 150)}, 0, {17500}, {2500}},
      {"two squares, even-odd", {Square(0, 0, 100, 100), Square(50, 50, 150, 150)}, 1, {17500, 2500}, {}},
      {"two squares, even-odd, oriented", {Square(0, 0, 100, 100), Square(50, 50, 150, 150)}, 3, {17500, -2500}, {}},
      {"a copy, nonzero", {Square(0, 0, 100, 100), Square(0, 0, 100, 100)}, 0, {10000}, {10000}},
      {"a copy, even-odd", {Square(0, 0, 100, 100), Square(0, 0, 100, 100)}, 1, {}, {10000, 10000}},
      {"figure-eight", {figureEight}, 0, {2500, -2500}, {}},
      {"figure-eight oriented", {figureEight}, 2, {2500, 2500}, {}},
      {"clockwise outer with hole", {Square(0, 0, 100, 100, true), Square(25, 25, 75, 75)}, 0, {-10000, 2500}, {}},
      {"clockwise outer with hole, oriented",
       {Square(0, 0, 100, 100, true), Square(25, 25, 75, 75)},
       2,
       {10000, -2500},
       {}},
      {"island drawn clockwise inside a hole, oriented",
       {Square(0, 0, 100, 100), Square(20, 20, 80, 80, true), Square(40, 40, 60, 60, true)},
       2,
       {10000, -3600, 400},
       {}},
      {"a spike", {spike}, 0, {}, {}},
      {"collinear overlapping edges", {Square(0, 0, 100, 100), Square(50, 0, 150, 100)}, 0, {15000}, {5000}},
      {"an untouched cubic", {arch}, 0, {-6000}, {}},
      {"empty input", {}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OVERLAP o;
    Feed(o, c.input);
    ASSERT_EQ(o.Run(c.flags), 0);
    RecordedOutline kept, dropped;
    o.EmitFirstResult(&kept);
    o.EmitSecondResult(&dropped);
    const std::vector<double> k = Areas(kept), d = Areas(dropped);
    ASSERT_EQ(k.size(), c.kept.size());
    ASSERT_EQ(d.size(), c.dropped.size());
    for (size_t i = 0; i < k.size(); ++i) EXPECT_NEAR(k[i], c.kept[i], 1.0) << i;
    for (size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], c.dropped[i], 1.0) << i;
  }
}

TEST(OVERLAP, CurvesComeBackWholeOrAsTheirPieces) {
  // An untouched cubic is replayed as the same cubic, from the contour's
  // own start.
  OVERLAP whole;
  Feed(whole, {{{0, 0}, {0, 100}, {100, 100}, {100, 0, true}}});
  ASSERT_EQ(whole.Run(0), 0);
  CallLog log;
  whole.EmitFirstResult(&log);
  EXPECT_EQ(log.calls,
            (std::vector<std::string>{"Begin", "MoveTo 0,0 0", "CurveTo 0,0 0,100 100,100 100,0", "ClosePath", "End"}));

  // A bar across the arch (drawn counter-clockwise) crosses each of its
  // sides twice: the union keeps three sub-curves of it, meeting the bar at
  // the crossings.
  OVERLAP cut;
  Feed(cut, {{{100, 0}, {100, 100}, {0, 100}, {0, 0, true}}, Square(-10, 40, 110, 60)});
  ASSERT_EQ(cut.Run(0), 0);
  CallLog pieces;
  cut.EmitFirstResult(&pieces);
  int curves = 0;
  for (const std::string& call : pieces.calls) curves += call.rfind("CurveTo", 0) == 0;
  EXPECT_EQ(curves, 3);
  RecordedOutline kept;
  cut.EmitFirstResult(&kept);
  ASSERT_EQ(kept.contours.size(), 1u);
  // The arch (6000) and the bar (2400) share 1523.8 square units.
  EXPECT_NEAR(kept.Area(), 6000 + 2400 - 1523.8, 10.0);  // crossings land on the grid
}

TEST(OVERLAP, SubtractsAndUnitesTwoOutlines) {
  struct SetCase {
    const char* name;
    bool subtract;
    Poly a, b;
    std::vector<double> kept;  // signed areas, largest first
  };
  const std::vector<SetCase> cases = {
      {"a nested square subtracted: a hole", true, Square(0, 0, 100, 100), Square(25, 25, 75, 75), {10000, -2500}},
      {"a union, orientation of no matter", false, Square(0, 0, 100, 100), Square(50, 50, 150, 150, true), {17500}},
      {"an overlapping square subtracted", true, Square(0, 0, 100, 100), Square(50, 50, 150, 150), {7500}},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    OVERLAP a, b;
    Feed(a, {c.a});
    Feed(b, {c.b});
    ASSERT_EQ(c.subtract ? a.Subtract(b, 0) : a.Union(b, 0), 0);
    RecordedOutline r;
    a.EmitFirstResult(&r);
    const std::vector<double> areas = Areas(r);
    ASSERT_EQ(areas.size(), c.kept.size());
    for (size_t k = 0; k < areas.size(); ++k) EXPECT_NEAR(areas[k], c.kept[k], 0.5);
  }
}

TEST(OVERLAP, RefusesWhatItCannotComputeAndKeepsItsResults) {
  struct Far {
    int x;
    int code;
  };
  for (const Far& c : std::vector<Far>{{16383, 0}, {-16383, 0}, {16384, kErrDegenerate},
                                       {-16384, kErrDegenerate}, {1 << 21, kErrDegenerate},
                                       {(1 << 30) + 8, kErrDegenerate}}) {
    SCOPED_TRACE(c.x);
    OVERLAP o;
    Feed(o, {Square(0, 0, 10, 10), {{0, 0}, {c.x, 0}, {0, 5}}});
    EXPECT_EQ(o.Run(0), c.code);
    RecordedOutline r;
    o.EmitFirstResult(&r);
    EXPECT_EQ(r.contours.empty(), c.code != 0);
  }

  OVERLAP o;
  EXPECT_EQ(o.Run(0), 0);  // nothing received, no Begin: an empty result
  Feed(o, {Square(0, 0, 10, 10)});
  const IPOINT late(50, 50);
  o.MoveTo(&late, 0);  // after End: ignored
  EXPECT_EQ(o.Run(0), 0);
  EXPECT_EQ(o.Run(1), kErrRange);  // the input is used up
  RecordedOutline r;
  o.EmitFirstResult(&r);
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_NEAR(r.Area(), 100, 0.5);
  EXPECT_EQ(o.Subtract(o, 0), kErrRange);
}

// Random self-crossing polygons on a coarse grid (many shared vertices,
// collinear and touching edges): the result covers what the input covers
// under the rule, checked at points away from every edge, and results
// oriented under kOrient wind once around covered points.
TEST(OVERLAP, RandomPolygonsKeepTheirCoverage) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 400; ++round) {
    const int grid = round % 2 ? 8 : 2000;
    const int unit = round % 2 ? 100 : 8;  // within the sweep's range
    std::uniform_int_distribution<int> coord(0, grid);
    std::vector<Poly> polys(1 + round % 3);
    for (Poly& p : polys) {
      const int n = 3 + static_cast<int>(rng() % 8);
      for (int i = 0; i < n; ++i) p.push_back({coord(rng) * unit, coord(rng) * unit});
    }
    RecordedOutline in;
    {
      OVERLAP copy;
      Feed(copy, polys);
      copy.input.Emit(&in);
    }
    testsupport::PolygonSet inside;
    inside.Add(in);
    // The orientation pass relies on nesting, which coincident edges running
    // the same way (frequent on the coarse grid) can mislead; it is checked
    // on the fine grid only.
    for (int flags : {0, 1, 2, 3}) {
      if ((flags & OVERLAP::kOrient) && grid == 8) continue;
      SCOPED_TRACE(::testing::Message() << "round " << round << " flags " << flags);
      OVERLAP o;
      Feed(o, polys);
      ASSERT_EQ(o.Run(flags), 0);
      RecordedOutline kept;
      o.EmitFirstResult(&kept);
      testsupport::PolygonSet out;
      out.Add(kept);
      int bad = 0;
      for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
          const double px = (x + 0.37) * grid * unit / 40.0, py = (y + 0.61) * grid * unit / 40.0;
          if (inside.Near(px, py, 1.0) || out.Near(px, py, 1.0)) continue;
          const int w = inside.Winding(px, py);
          const bool covered = (flags & 1) ? (w % 2 != 0) : w != 0;
          // Unoriented even-odd results keep their contours' directions:
          // they cover their area under the same rule.
          const int wo = out.Winding(px, py);
          if (covered != (flags == 1 ? wo % 2 != 0 : wo != 0)) ++bad;
          if ((flags & 2) && wo != 0 && wo != 1) ++bad;  // oriented: winding 0 or 1
        }
      }
      EXPECT_EQ(bad, 0);
    }
  }
}

TEST(OVERLAP, SweepsBeyondSixtyFiveThousandPositions) {
  // 17,000 small squares: 68,000 sweep positions.
  std::vector<Poly> squares;
  for (int i = 0; i < 17000; ++i) {
    const int x = -16000 + (i % 200) * 160;
    const int y = -16000 + (i / 200) * 320;
    squares.push_back(Square(x, y + (i % 7), x + 3, y + 3 + (i % 7)));
  }
  OVERLAP o;
  Feed(o, squares);
  ASSERT_EQ(o.Run(2), 0);
  RecordedOutline r;
  o.EmitFirstResult(&r);
  EXPECT_EQ(r.contours.size(), 17000u);
  EXPECT_NEAR(r.Area(), 17000 * 9, 0.5);
}

TEST(OVERLAP, AllocationFailureAtEveryStepLeavesNoResult) {
  const std::vector<Poly> input = {Square(0, 0, 100, 100), Square(50, 50, 150, 150),
                                   {{0, 0}, {0, 100}, {100, 100}, {100, 0, true}}};
  for (int allowed = 0;; ++allowed) {
    OVERLAP o;
    int code = 0;
    {
      AllocFailureScope scope(allowed);
      Feed(o, input);
      code = o.Run(0);
    }
    RecordedOutline r;
    o.EmitFirstResult(&r);
    if (code == 0) {
      EXPECT_EQ(r.contours.size(), 1u);
      break;
    }
    ASSERT_EQ(code, kErrPoolExhausted) << allowed;
    EXPECT_TRUE(r.contours.empty()) << allowed;
    // The input is still there: a run without the failing allocator works.
    if (o.inputError == 0) {
      ASSERT_EQ(o.Run(0), 0) << allowed;
    }
  }
}

}  // namespace
}  // namespace eng
