// The tools' geometry without windows: the Shift constraint, the segment
// predicates, the nearest point of a segment, reshaping a segment through
// the pointer (including the degenerate cases that once gave infinite
// handles), the grid floor and the palette resources.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/tools/palettes.h"
#include "kip/tools/tools.h"
#include "kip/views/outline_interaction.h"
#include "kip/testing/fixed_number.h"

namespace kip {
namespace {

using ::kip::testing::F;
double D(Fixed f) { return FixedToDouble(f); }
FixPoint P(double x, double y) { return FixPoint{F(x), F(y)}; }

// Offsets from the reference snap to an axis while the smaller one is under about 0.3827 of the
// larger, otherwise to the diagonal, with the larger length on both axes and each offset's own
// sign. The ratio is compared, not the angle halfway to 45 degrees: (100, 40) is only 21.8 degrees
// off the axis, yet 0.4 exceeds the limit and gives (100, 100). The pair 38.26 and 38.3 brackets
// the switch.
TEST(ToolGeometry, ShiftKeepsTheAxisUpTo0_38269OfTheLargerOffsetElseGoesDiagonal) {
  const struct {
    FixPoint p, want;
  } cases[] = {
      {P(100, 30), P(100, 0)},     {P(100, 40), P(100, 100)},   {P(-100, 30), P(-100, 0)},
      {P(100, -40), P(100, -100)}, {P(30, 100), P(0, 100)},     {P(-40, -100), P(-100, -100)},
      {P(0, 0), P(0, 0)},          {P(100, 38.26), P(100, 0)},  {P(100, 38.3), P(100, 100)},
  };
  for (const auto& c : cases) {
    const FixPoint got = ConstrainTo45(P(0, 0), c.p);
    EXPECT_EQ(got.x, c.want.x) << D(c.p.x) << "," << D(c.p.y);
    EXPECT_EQ(got.y, c.want.y) << D(c.p.x) << "," << D(c.p.y);
  }
  // Around another reference.
  const FixPoint got = ConstrainTo45(P(10, 20), P(110, 60));
  EXPECT_EQ(got.x, F(110));
  EXPECT_EQ(got.y, F(120));
}

TEST(ToolGeometry, CollinearIsExactAndStraightAllowsAHundredthOfTheChord) {
  const FixPoint onChord[4] = {P(0, 0), P(25, 0), P(75, 0), P(100, 0)};
  EXPECT_TRUE(SegmentIsCollinear(onChord));
  const FixPoint sloped[4] = {P(0, 0), P(10, 20), P(20, 40), P(50, 100)};
  EXPECT_TRUE(SegmentIsCollinear(sloped));
  // The third point lies behind the second, so points may double back along the line and still
  // count as collinear.
  const FixPoint vertical[4] = {P(5, 0), P(5, 10), P(5, 3), P(5, 100)};
  EXPECT_TRUE(SegmentIsCollinear(vertical));
  const FixPoint nudged[4] = {P(0, 0), P(25, 0.1), P(75, 0), P(100, 0)};
  EXPECT_FALSE(SegmentIsCollinear(nudged));
  // The tolerance scales with the chord: a hundredth of 100 is about 1, so a control point 0.5 off
  // passes and the next case, 1.5 off, fails.
  const FixPoint half[4] = {P(0, 0), P(25, 0.5), P(75, 0), P(100, 0)};
  EXPECT_TRUE(SegmentIsStraight(half, 655));
  const FixPoint oneAndHalf[4] = {P(0, 0), P(25, 1.5), P(75, 0), P(100, 0)};
  EXPECT_FALSE(SegmentIsStraight(oneAndHalf, 655));
  const FixPoint point[4] = {P(3, 3), P(3, 3), P(3, 3), P(3, 3)};
  EXPECT_TRUE(SegmentIsStraight(point, 655)) << "a point is collinear";
  // The ends coincide while the control points lie elsewhere, so there is no direction to measure
  // from. Unlike the single point above, this must not count as straight.
  const FixPoint loop[4] = {P(3, 3), P(4, 5), P(5, 3), P(3, 3)};
  EXPECT_FALSE(SegmentIsStraight(loop, 655)) << "no chord";
  // Each leg spans 60000 on an axis, more than a Fixed can hold, so the differences need a wider
  // type than the coordinates.
  const FixPoint far[4] = {P(-30000, -30000), P(30000, 30000), P(-30000, -30000), P(30000, 30000)};
  EXPECT_TRUE(SegmentIsCollinear(far)) << "wide legs without overflow";
  EXPECT_EQ(FixPointDistance(P(0, 0), P(3, 4)), F(5));
}

TEST(ToolGeometry, SmoothAndNearlyStraightTriples) {
  EXPECT_TRUE(TripleIsSmooth(P(0, 0), P(50, 0), P(100, 0)));
  EXPECT_TRUE(TripleIsSmooth(P(0, 0), P(50, 0), P(100, 2)));      // about 2 degrees
  EXPECT_FALSE(TripleIsSmooth(P(0, 0), P(50, 0), P(100, 20)));    // about 22 degrees
  EXPECT_TRUE(TripleIsNearlyStraight(P(0, 0), P(50, 0.5), P(100, 0)));
  EXPECT_FALSE(TripleIsNearlyStraight(P(0, 0), P(50, 2), P(100, 0)));
  EXPECT_FALSE(TripleIsNearlyStraight(P(0, 0), P(0.01, 0), P(0.02, 0))) << "chord too short";
  // The middle point is exactly on the line through the others but outside the stretch between
  // them, so distance from the line alone is not enough.
  EXPECT_FALSE(TripleIsNearlyStraight(P(0, 0), P(-10, 0), P(100, 0))) << "beyond an end";
}

// Subtracts in double, so points far apart cannot overflow Fixed.
double Hypot(const FixPoint& a, const FixPoint& b) { return std::hypot(D(a.x) - D(b.x), D(a.y) - D(b.y)); }
// Evaluates the cubic directly from its Bernstein weights, independently of the code under test.
// At t = 0.5 the four points weigh 1/8, 3/8, 3/8 and 1/8.
FixPoint Eval(const SegmentPoints& s, double t) {
  const double u = 1 - t;
  auto c = [&](int axis) {
    auto v = [&](int i) { return axis == 0 ? D(s.p[i].x) : D(s.p[i].y); };
    return u * u * u * v(0) + 3 * u * u * t * v(1) + 3 * u * t * t * v(2) + t * t * t * v(3);
  };
  return P(c(0), c(1));
}

TEST(ToolGeometry, NearestPointFindsTheCurveWithinTheTolerance) {
  // Approximates a quarter circle of radius 100 about (100, 0). Its middle is near (29.3, 70.7),
  // the point hit below, while (60, 30) is 50 from the centre and so about 50 from the curve.
  const SegmentPoints bowl{{P(0, 0), P(0, 55.228), P(44.772, 100), P(100, 100)}};
  double t = -1;
  FixPoint on;
  Fixed dist = 0;
  ASSERT_TRUE(SegmentNearestPoint(bowl, P(29.3, 70.7), F(3), &t, &on, &dist));
  EXPECT_LT(Hypot(on, Eval(bowl, t)), 0.01);
  EXPECT_LT(D(dist), 3);
  EXPECT_FALSE(SegmentNearestPoint(bowl, P(60, 30), F(3), &t, &on, &dist));
  EXPECT_EQ(dist, F(3)) << "the tolerance when nothing is nearer";
  // A straight segment measures along its longer axis; a zero-length one
  // hits only its start.
  const SegmentPoints line{{P(0, 0), P(10, 5), P(90, 45), P(100, 50)}};
  // The longer axis is x, so t is 50/100 = 0.5; measuring along y would give 26/50 = 0.52.
  ASSERT_TRUE(SegmentNearestPoint(line, P(50, 26), F(2), &t, &on, &dist));
  EXPECT_NEAR(t, 0.5, 1e-6);
  // This point is on the line extended past its end, about 22 from the last anchor, so t must not
  // run beyond the segment.
  EXPECT_FALSE(SegmentNearestPoint(line, P(120, 60), F(2), &t, &on, &dist));
  const SegmentPoints dot{{P(7, 7), P(7, 7), P(7, 7), P(7, 7)}};
  EXPECT_TRUE(SegmentNearestPoint(dot, P(7.5, 7), F(1), &t, &on, &dist));
  EXPECT_FALSE(SegmentNearestPoint(dot, P(9, 7), F(1), &t, &on, &dist));
}

// Fixed has no infinity or NaN, so a coordinate at the edge of its range stands for a handle that
// blew up.
bool Finite(const SegmentPoints& s) {
  for (const FixPoint& p : s.p)
    if (std::abs(D(p.x)) >= 32767 || std::abs(D(p.y)) >= 32767) return false;
  return true;
}

TEST(ToolGeometry, ReshapingPassesThroughThePointerAndLimitsEachHandle) {
  // The bowl of a "D": a quarter circle of radius 300.
  const SegmentPoints bowl{{P(0, 0), P(165.7, 0), P(300, 134.3), P(300, 300)}};
  // The three parameters include uneven splits between the two handles. At 0.5 an equal shift of
  // both handles moves the curve by 3/4 of it, so following the pointer needs only 4/3 of the
  // drag, well inside the limit.
  for (double t : {0.3, 0.5, 0.7}) {
    const FixPoint g = Eval(bowl, t);
    for (const FixPoint& d : {P(12, 7), P(-20, 15), P(3, -2), P(30, 30)}) {
      const FixPoint n{g.x + d.x, g.y + d.y};
      const SegmentPoints out = ReshapeSegment(bowl, t, g, n);
      EXPECT_EQ(out.p[0].x, bowl.p[0].x);
      EXPECT_EQ(out.p[3].y, bowl.p[3].y);
      const double drag = std::hypot(D(d.x), D(d.y));
      // Short drags get a looser bound: (3, -2) is about 3.6 long and allows 8 times that, about
      // 28.9, while (12, 7) is about 13.9 long and allows 4 times, about 55.6. The extra 0.01
      // absorbs rounding.
      const double limit = (drag >= 5 ? 4 : 8) * drag + 0.01;
      EXPECT_LE(Hypot(out.p[1], bowl.p[1]), limit) << t;
      EXPECT_LE(Hypot(out.p[2], bowl.p[2]), limit) << t;
      // Where the limits do not bind the curve passes through the pointer
      // at t.
      if (t <= 0.5) EXPECT_LT(Hypot(Eval(out, t), n), 1.0) << t << " " << D(d.x) << "," << D(d.y);
    }
  }
  // A far drag: each handle changes by at most four times the drag.
  const FixPoint g = Eval(bowl, 0.5);
  // The drag is about 531 long, so a handle may move by roughly 2126. Only the limit is checked
  // here, not that the curve reaches the pointer.
  const FixPoint far{g.x + F(400), g.y - F(350)};
  const SegmentPoints out = ReshapeSegment(bowl, 0.5, g, far);
  const double drag = Hypot(far, g);
  EXPECT_LE(Hypot(out.p[1], bowl.p[1]), 4 * drag + 0.01);
  EXPECT_LE(Hypot(out.p[2], bowl.p[2]), 4 * drag + 0.01);
}

TEST(ToolGeometry, ReshapingNearAnEndMovesThatAnchorWithItsHandle) {
  const SegmentPoints s{{P(0, 0), P(50, 0), P(100, 50), P(100, 100)}};
  // So close to the start, the pointer's offset (5, -3) is added to the first anchor and its
  // handle alike, taking (50, 0) to (55, -3). The far anchor stays.
  SegmentPoints out = ReshapeSegment(s, 0.005, P(0, 0), P(5, -3));
  EXPECT_EQ(out.p[0].x, F(5));
  EXPECT_EQ(out.p[1].x, F(55));
  EXPECT_EQ(out.p[1].y, F(-3));
  EXPECT_EQ(out.p[3].y, F(100));
  // The mirror case at the other end: the offset (4, 1) takes the last anchor to x 104 and its
  // handle from y 50 to 51. It starts again from the unchanged segment, not from the previous
  // result.
  out = ReshapeSegment(s, 0.995, P(100, 100), P(104, 101));
  EXPECT_EQ(out.p[3].x, F(104));
  EXPECT_EQ(out.p[2].y, F(51));
}

TEST(ToolGeometry, DegenerateSegmentsGiveFinitePoints) {
  // Shapes where solving for handle lengths can divide by zero or nearly so: no handle direction,
  // no chord, or parallel handles. The last one stresses the coordinate range instead.
  const struct {
    SegmentPoints s;
    const char* what;
  } cases[] = {
      {{{P(0, 0), P(0, 0), P(100, 100), P(100, 100)}}, "zero handles"},
      {{{P(0, 0), P(30, 0), P(60, 0), P(100, 0)}}, "collinear points"},
      {{{P(0, 0), P(50, 80), P(-50, 80), P(0, 0)}}, "P0 = P3"},
      {{{P(0, 0), P(40, 40), P(60, 60), P(100, 100)}}, "parallel handles on the chord"},
      {{{P(0, 0), P(50, 50), P(150, 50), P(100, 0)}}, "det 0 (handles crossing at the middle)"},
      {{{P(0, 0), P(0, 0), P(0, 0), P(0, 0)}}, "a point"},
      {{{P(-30000, -30000), P(30000, -30000), P(-30000, 30000), P(30000, 30000)}}, "the coordinate limits"},
  };
  for (const auto& c : cases)
    for (double t : {0.25, 0.5, 0.75})
      for (const FixPoint& d : {P(10, 5), P(-3, 0), P(0, 0), P(200, -300)}) {
        // The grabbed point is taken from the curve itself, and the drags include a zero one, so
        // the pointer may also stay where it was.
        const FixPoint g = Eval(c.s, t);
        const SegmentPoints out = ReshapeSegment(c.s, t, g, FixPoint{g.x + d.x, g.y + d.y});
        EXPECT_TRUE(Finite(out)) << c.what << " t=" << t;
      }
  // A non-finite parameter is read as the middle.
  const SegmentPoints s{{P(0, 0), P(0, 50), P(50, 100), P(100, 100)}};
  // NaN fails every ordered comparison, so range checks on t alone would let it through into the
  // handles.
  EXPECT_TRUE(Finite(ReshapeSegment(s, std::nan(""), P(20, 70), P(30, 80))));
}

TEST(ToolGeometry, GridFloorTakesTheLineAtOrBelow) {
  // Flooring goes toward negative infinity: -1 gives -10, where truncation would give 0. With step
  // 2.5, 9.99 holds 3 whole steps, hence 7.5. A zero step returns the value unchanged rather than
  // dividing by it.
  const struct {
    double value, step, want;
  } cases[] = {{19, 10, 10}, {-1, 10, -10}, {10, 10, 10}, {0, 10, 0}, {-10, 10, -10}, {9.99, 2.5, 7.5},
               {5, 0, 5}};
  for (const auto& c : cases) EXPECT_EQ(OLViewGridFloor(F(c.value), F(c.step)), F(c.want)) << c.value;
}

TEST(ToolPalettes, ResourcesParseAndAGridLargerThanItsBytesIsRefused) {
  ToolPaletteRes r;
  std::vector<uint8_t> bytes = ToolPaletteResource(128);
  ASSERT_TRUE(ParseToolPalette(bytes.data(), bytes.size(), &r));
  EXPECT_EQ(r.columns, 2);
  EXPECT_EQ(r.rows, 10);
  ASSERT_EQ(r.ids.size(), 20u);
  EXPECT_EQ(r.ids[0], 100);
  EXPECT_EQ(r.ids[8], 108);
  EXPECT_EQ(r.ids[19], 141);
  EXPECT_TRUE(r.title.empty());
  bytes = ToolPaletteResource(129);
  ASSERT_TRUE(ParseToolPalette(bytes.data(), bytes.size(), &r));
  EXPECT_EQ(r.rows, 4);
  EXPECT_EQ(r.ids[1], 136);
  // Zero rows: an empty palette.
  bytes = ToolPaletteResource(130);
  // The same result object still holds ids from the previous palette, so a successful parse must
  // replace them even when there are none to read.
  ASSERT_TRUE(ParseToolPalette(bytes.data(), bytes.size(), &r));
  EXPECT_EQ(r.rows, 0);
  EXPECT_TRUE(r.ids.empty());
  // Counts beyond the resource: refused, the output untouched.
  bytes = ToolPaletteResource(129);
  bytes[25] = 40;  // rows 40
  ToolPaletteRes kept;
  // A marker value that differs from the 40 rows requested, so a partial write before the refusal
  // would show.
  kept.rows = 7;
  EXPECT_FALSE(ParseToolPalette(bytes.data(), bytes.size(), &kept));
  EXPECT_EQ(kept.rows, 7);
  EXPECT_FALSE(ParseToolPalette(bytes.data(), 20, &kept)) << "shorter than its header";
  EXPECT_FALSE(ParseToolPalette(nullptr, 0, &kept));
  EXPECT_TRUE(ToolPaletteResource(5).empty());
  // Both start at 1, so the zero rows for an unknown id must have been written by the call.
  uint16_t rows = 1, columns = 1;
  ToolPaletteResGetGrid(5, &rows, &columns);
  EXPECT_EQ(rows, 0);
  ToolPaletteResGetGrid(128, &rows, &columns);
  EXPECT_EQ(rows, 10);
  EXPECT_EQ(columns, 2);
  int w = 0, h = 0;
  // Rows come before columns here: 10 rows of 2 give a tall window, 53 wide and 269 high.
  ToolWinSizeForGrid(10, 2, &w, &h);
  EXPECT_EQ(w, 53);
  EXPECT_EQ(h, 269);
  EXPECT_EQ(ToolHelpKey(116), "Measurement Tool");
  EXPECT_EQ(ToolDescription(116), "Drag to measure.");
}

}  // namespace
}  // namespace kip
