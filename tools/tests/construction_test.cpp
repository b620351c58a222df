// The construction and transform tools: their geometry without windows
// (arcs, rectangles, multigons, matrices, the perspective's refusals, the
// magnifier, the measuring label, the preference records, the dizezevo
// samples and stamps), then offscreen drags in the outline window on
// DejaVu Sans and Nimbus Sans.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <fstream>
#include <functional>
#include <locale>
#include <memory>
#include <sstream>

#include "kip/app/preferences.h"
#include "kip/model/char_ops.h"
#include "kip/model/kip_docman.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/model/stroke_service.h"
#include "kip/platform/canvas.h"
#include "kip/platform/cursor.h"
#include "kip/platform/port.h"
#include "kip/platform/scroll_view.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/list.h"
#include "kip/tools/construction.h"
#include "kip/tools/tools.h"
#include "kip/views/font_window.h"
#include "kip/views/outline_interaction.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"
#include "kip/views/tool_protocol.h"
#include "kip/platform/antialias.h"
#include "kip/views/layers.h"
#include "kip/views/overlay.h"
#include "support/font_fixture.h"
#include "support/tools_fixture.h"
#include "support/freetype_render.h"

namespace kip::testing {
namespace {

// A path held for the test.
struct Held {
  // Holds one reference from construction to destruction. An ASSERT that leaves the test early
  // still runs the destructor, so the path is released on that way out too.
  Obj p;
  explicit Held(Obj o) : p(ObjectRetain(o)) {}
  ~Held() { ObjectRelease(p); }
};

// Fixture for the checks that need no window: they call the geometry functions directly and look
// at the paths, matrices and records that come back.
class ConstructionGeometry : public ::testing::Test {
 protected:
  // The tests send messages such as IsClosed to path objects, so the model classes are installed
  // before each test body runs.
  void SetUp() override { InstallModelClasses(); }
};

// ---- arcs ----

TEST_F(ConstructionGeometry, ArcVariantsBuildTheQuarterEllipseAndItsClosings) {
  {
    // Variant 0 runs from the first point to the second and closes through a third. The arc leaves
    // (0,0) vertically and reaches (100,50) horizontally.
    Held a(ArcPath({0, 0}, {F(100), F(50)}, 0));
    const auto t = Triples(a.p);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_TRUE(Send<sel::IsClosed_t>(a.p));
    EXPECT_EQ(t[0].anchor.x, 0);
    EXPECT_EQ(t[0].anchor.y, 0);
    // The handle lengths are the usual circle constant 0.55228 times each half axis. Upwards that
    // is 50 * 0.55228 = 27.614; at the far end the in-handle sits at 100 - 55.228 = 44.772.
    EXPECT_NEAR(D(t[0].out.x), 0, 1e-4);
    EXPECT_NEAR(D(t[0].out.y), 27.614, 2e-3);
    EXPECT_NEAR(D(t[1].in.x), 44.772, 2e-3);
    EXPECT_NEAR(D(t[1].in.y), 50, 1e-4);
    EXPECT_EQ(t[1].anchor.x, F(100));
    EXPECT_EQ(t[1].anchor.y, F(50));
    EXPECT_EQ(t[2].anchor.x, F(100));  // the centre of the ellipse
    EXPECT_EQ(t[2].anchor.y, 0);
  }
  {
    Held a(ArcPath({0, 0}, {F(100), F(50)}, 4));
    const auto t = Triples(a.p);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2].anchor.x, 0);  // the opposite corner
    EXPECT_EQ(t[2].anchor.y, F(50));
  }
  {
    // Variant 1 is the open arc: just the two ends of the curve, with no third point to close it.
    Held a(ArcPath({0, 0}, {F(100), F(50)}, 1));
    EXPECT_EQ(Triples(a.p).size(), 2u);
    EXPECT_FALSE(Send<sel::IsClosed_t>(a.p));
  }
  {
    Held a(ArcPath({0, 0}, {F(100), F(50)}, 2));  // flipped: the ends exchanged
    const auto t = Triples(a.p);
    EXPECT_EQ(t[0].anchor.x, F(100));
    EXPECT_EQ(t[2].anchor.x, 0);
    EXPECT_EQ(t[2].anchor.y, F(50));
  }
}

// The variant is a set of bits: 1 open, 2 flipped, 4 concave. Held keys toggle the stored bits, so
// a key can also switch off what the variant has on.
TEST_F(ConstructionGeometry, SpaceAltAndCapsLockSwitchTheArcAndAltClicksCycleTheVariants) {
  // Space toggles open, Alt flipped, Caps Lock concave (always closed).
  const struct {
    // Worked rows: variant 1 with Space (0x08) gives 1 ^ 1 = 0, closed again; variant 1 with Caps
    // Lock (0x20) gives 1 ^ 4 = 5; variant 4 with Caps Lock gives 4 ^ 4 = 0.
    int32_t variant, mods, bits;
  } cases[] = {{0, 0, 0}, {0, 0x08, 1}, {1, 0x08, 0}, {0, 0x02, 2}, {0, 0x20, 4}, {1, 0x20, 5}, {4, 0x20, 0}};
  for (const auto& c : cases) EXPECT_EQ(ArcBits(c.variant, c.mods), c.bits) << c.variant << " " << c.mods;
  // Variant 5 has both the open and the concave bit. Concave wins, so the path is closed although
  // the open bit is set.
  Held concaveOpen(ArcPath({0, 0}, {F(10), F(10)}, 5));
  EXPECT_TRUE(Send<sel::IsClosed_t>(concaveOpen.p));
  int32_t v = 0;
  std::vector<int32_t> seen;
  // The cycle passes over 5 and 7. Concave arcs ignore the open bit, so those two would repeat the
  // shapes of 4 and 6 and a click would seem to do nothing.
  for (int i = 0; i < 6; ++i) seen.push_back(v = ArcNextVariant(v));
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 6, 0}));
  // For the same reason 5 shares its display id with 4 (143), and 7 shares its id with 6 (144).
  EXPECT_EQ(ArcDisplayId(5), 143);
  EXPECT_EQ(ArcDisplayId(7), 144);
}

// ---- rectangles and ovals ----

TEST_F(ConstructionGeometry, RectanglesHaveFourCornersAndLargeRadiiClampToHalfTheSides) {
  // With radius 0 each corner is a single point whose handles lie on the anchor, so the sides are
  // straight.
  Held square(RoundRectPath(FixRect{0, 0, F(100), F(50)}, 0));
  const auto s = Triples(square.p);
  ASSERT_EQ(s.size(), 4u);
  for (const PathTriple& t : s) {
    EXPECT_EQ(t.in.x, t.anchor.x);
    EXPECT_EQ(t.out.y, t.anchor.y);
  }
  Held round(RoundRectPath(FixRect{0, 0, F(100), F(50)}, F(1000)));
  const auto r = Triples(round.p);
  // Radii clamped to 50 and 25: four quarter curves, no straight sides.
  ASSERT_EQ(r.size(), 4u);
  // The y axis points up, so the box's top is the larger y. A radius of 1000 must not push the
  // outline outside the 100 by 50 rectangle.
  FixRect b;
  PathBBoxCalc(round.p, &b);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.right, F(100));
  EXPECT_EQ(b.top, F(50));
  // Radius 10 fits within both half sides, so each corner needs a point at either end of its
  // curve: 4 * 2 = 8. When the radius is clamped, neighbouring curves meet and share points, which
  // leaves 4.
  Held some(RoundRectPath(FixRect{0, 0, F(100), F(50)}, F(10)));
  EXPECT_EQ(Triples(some.p).size(), 8u);
  // An oval has its points at the middles of the sides, starting at the left one: x = 0, y = 50 /
  // 2 = 25.
  Held oval(OvalPath(FixRect{0, 0, F(100), F(50)}));
  const auto o = Triples(oval.p);
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(o[0].anchor.x, 0);
  EXPECT_EQ(o[0].anchor.y, F(25));
}

// ---- multigons ----

TEST_F(ConstructionGeometry, StarRatiosAndUnitShapes) {
  // With the first argument true the ratio passed in is ignored. The regular star's inner to outer
  // ratio is cos(2π/n) / cos(π/n), for five points 0.309 / 0.809 = 0.382. The same formula gives
  // -1 for three points and 0 for four, neither a usable star, so those counts take the value for
  // five.
  EXPECT_NEAR(D(MultigonStarRatio(true, 0, 5)), 0.38197, 2e-4);
  EXPECT_EQ(MultigonStarRatio(true, 0, 3), MultigonStarRatio(true, 0, 5));
  EXPECT_EQ(MultigonStarRatio(true, 0, 4), MultigonStarRatio(true, 0, 5));
  // With the first argument false the given ratio is used, held to the range 0 to 1: 1.5 becomes 1
  // and -0.5 becomes 0.
  EXPECT_EQ(MultigonStarRatio(false, F(1.5), 5), F(1));
  EXPECT_EQ(MultigonStarRatio(false, F(-0.5), 5), 0);
  MultigonPrefs pentagon;
  pentagon.polygon = 1;
  pentagon.sides = 5;
  FixRect b;
  Fixed snap = 0;
  // The unit shape has its centre at the origin and its first vertex at (0,1), so a tool can turn
  // and scale it to the drag. The call also fills in the bounding box and the rotation step that
  // Shift snaps to.
  Held p(MultigonUnitShape(pentagon, &b, &snap));
  const auto t = Triples(p.p);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].anchor.x, 0);
  EXPECT_NEAR(D(t[0].anchor.y), 1, 1e-4);
  EXPECT_GT(t[1].anchor.x, 0) << "clockwise";
  // The step for five sides is 18 degrees, a quarter of the 72 degrees between neighbouring
  // vertices.
  EXPECT_NEAR(D(snap), 18, 1e-3);
  MultigonPrefs star;  // the defaults: an 8-pointed star, ratio 0.35
  Held s(MultigonUnitShape(star, &b, &snap));
  const auto st = Triples(s.p);
  // Outer and inner vertices alternate, so 8 points make 16 vertices. Index 1 is an inner one and
  // must lie 0.35 from the centre.
  ASSERT_EQ(st.size(), 16u);
  EXPECT_NEAR(std::hypot(D(st[1].anchor.x), D(st[1].anchor.y)), 0.35, 1e-3);
  // Sides 0 would divide by zero: the shape is made of at least 3.
  MultigonPrefs zero;
  zero.polygon = 1;
  zero.sides = 0;
  Held z(MultigonUnitShape(zero, &b, &snap));
  EXPECT_EQ(Triples(z.p).size(), 3u);
}

// ---- matrices ----

FixPoint Map(const Matrix& m, double x, double y) {
  FixPoint p;
  MatrixTransformPoint(m, F(x), F(y), &p);
  return p;
}

TEST_F(ConstructionGeometry, RotateFlipScaleAndSkewMatrices) {
  // The click point is off the origin on purpose: a matrix that forgot to turn, scale or skew
  // about the click would map the points below wrongly.
  const FixPoint s{F(10), F(20)};
  Fixed a = 0, b = 0;
  // The drag goes 100 units straight up from the click, an angle of 90 degrees. The point (20,20)
  // lies 10 to the right of the click and must land 10 above it, at (10,30).
  Matrix m = RotateToolMatrix(s, {F(10), F(120)}, &a);
  EXPECT_NEAR(D(a), 90, 1e-3);
  FixPoint p = Map(m, 20, 20);
  EXPECT_NEAR(D(p.x), 10, 1e-3);
  EXPECT_NEAR(D(p.y), 30, 1e-3);
  m = RotateToolMatrix(s, {F(-90), F(20)}, &a);
  // Half a turn may be reported as 180 or as -180; both are the same rotation, so only the size is
  // compared.
  EXPECT_NEAR(std::fabs(D(a)), 180, 1e-3);
  // A Flip click mirrors in the vertical line through the click.
  m = ReflectToolMatrix(s, s, &a);
  // The mirror line is x = 10, so x = 15 goes to 5 and y stays at 40.
  p = Map(m, 15, 40);
  EXPECT_NEAR(D(p.x), 5, 1e-3);
  EXPECT_NEAR(D(p.y), 40, 1e-3);
  // Scale: 125 units right reads 500 %, 100 %.
  m = ScaleToolMatrix(s, {F(135), F(20)}, &a, &b);
  // The factor is 1 + distance / 31.25. A drag of 125 gives 1 + 4 = 5, and the drag of 31.25 below
  // gives 2. The untouched direction stays at 1.
  EXPECT_NEAR(D(a), 5, 1e-4);
  EXPECT_NEAR(D(b), 1, 1e-4);
  EXPECT_NEAR(D(ScaleToolMatrix(s, {F(10 + 31.25), F(20)}, &a, &b).v[0]), 2, 1e-4);
  // Skew: 42 units gives a factor 1.
  m = ShearToolMatrix(s, {F(52), F(20)}, &a, &b);
  EXPECT_NEAR(D(a), 1, 1e-4);
  // The point is 10 above the click, so a factor of 1 moves it 10 to the right, from x = 10 to x =
  // 20.
  p = Map(m, 10, 30);
  EXPECT_NEAR(D(p.x), 20, 1e-3);
  // Clicks without a drag are the identity.
  EXPECT_TRUE(MatrixIsIdentity(AnyMatrix{RotateToolMatrix(s, s, nullptr)}));
  // The reported factors are optional: null may be passed for either when only the matrix is
  // wanted.
  EXPECT_TRUE(MatrixIsIdentity(AnyMatrix{ScaleToolMatrix(s, s, nullptr, nullptr)}));
  EXPECT_TRUE(MatrixIsIdentity(AnyMatrix{ShearToolMatrix(s, s, nullptr, nullptr)}));
}

TEST_F(ConstructionGeometry, PerspectiveTurnsAboutXAndRefusesPointsBehindTheEye) {
  // The pair says that 125 internal units equal 1000 user units, so one internal unit is 8 user
  // units. The conversions below depend on this shared setting, so the test sets it itself.
  EmScaleSetPair(F(125), F(1000));
  // 30 user units up (3.75 internal units) turn 30 degrees about x.
  const FixPoint s{0, 0}, p{0, EmScaleFromUser(F(30))};
  const Fixed dist = F(125);
  const Matrix3D m = PerspectiveToolMatrix(s, p, {0, 0}, dist);
  FixPoint out;
  // The fourth argument limits the size of a result. 1250 is ten times the 125 internal units of
  // the em.
  ASSERT_TRUE(PerspectiveMapPoint(m, 0, F(50), 1250, &out));
  // y' = y cos a, z = -y sin a... w = 1 + z / D.
  const double a = 30 * M_PI / 180;
  // With a = 30 degrees and y = 50, z is 25 and w is 1 + 25 / 125 = 1.2. The mapped y is then
  // 43.30 / 1.2 = 36.08.
  const double z = 50 * std::sin(a);
  const double w = 1 + z / 125;
  EXPECT_NEAR(D(out.y), 50 * std::cos(a) / w, 1e-3);
  EXPECT_NEAR(D(out.x), 0, 1e-6);
  // A point whose w falls to 0 or below is refused, as is one beyond the
  // limit.
  const Matrix3D steep = PerspectiveToolMatrix(s, {0, EmScaleFromUser(F(-90))}, {0, 0}, F(10));
  // A turn of -90 degrees takes y = 20 to z = -20. At distance 10, w is 1 - 20 / 10 = -1, so
  // dividing by it would flip the point through the eye; the call returns false instead.
  EXPECT_FALSE(PerspectiveMapPoint(steep, 0, F(20), 1250, &out));
  // At y = 0 the turn leaves w at 1, so x stays 5000 and is refused for exceeding 1250, not for
  // its depth.
  EXPECT_FALSE(PerspectiveMapPoint(m, F(5000), 0, 1250, &out));
  // Distance 0: no projection, a plain rotation.
  const Matrix3D flat = PerspectiveToolMatrix(s, p, {0, 0}, 0);
  // Distance 0 must not be divided by. It leaves w at 1, so the result is 50 * cos(30) = 43.30
  // with no foreshortening by depth.
  ASSERT_TRUE(PerspectiveMapPoint(flat, 0, F(50), 1250, &out));
  EXPECT_NEAR(D(out.y), 50 * std::cos(a), 1e-3);
}

// ---- measuring and zooming ----

TEST_F(ConstructionGeometry, TheRulerLabelStaysInsideTheViewAtEveryEdge) {
  // The area is 400 by 300, the label 40 by 13 (given as half sizes), and px is the size of one
  // pixel in the same units.
  const FixRect area{0, 0, F(400), F(300)};
  const Fixed hw = F(20), hh = F(6.5), px = F(1);
  // Three positions across and three down, each reached from four diagonal directions, make 36
  // cases. The outer positions are 2 units from an edge, where a label placed simply beside the
  // pointer would stick out.
  for (double x : {2.0, 200.0, 398.0})
    for (double y : {2.0, 150.0, 298.0})
      for (double dx : {-50.0, 50.0})
        for (double dy : {-50.0, 50.0}) {
          // The start is worked back from the pointer, so a positive dx means the drag went to the
          // right and a positive dy that it went up.
          const FixPoint cur{F(x), F(y)}, start{F(x - dx), F(y - dy)};
          const FixPoint c = RulerLabelCentre(start, cur, hw, hh, area, px);
          // The bounds are widened by one unit on each side, so the label may cross an edge by a
          // single pixel but no more.
          EXPECT_GE(D(c.x) - 20, -1) << x << "," << y << " " << dx << "," << dy;
          EXPECT_LE(D(c.x) + 20, 401) << x << "," << y << " " << dx << "," << dy;
          EXPECT_GE(D(c.y) - 6.5, -1) << x << "," << y << " " << dx << "," << dy;
          EXPECT_LE(D(c.y) + 6.5, 301) << x << "," << y << " " << dx << "," << dy;
        }
}

TEST_F(ConstructionGeometry, MagnifierClicksRectanglesAndLimits) {
  MagnifyInput in;
  in.visible = FixRect{0, 0, F(400), F(400)};
  in.minScale = F(0.5);
  in.maxScale = F(16);
  in.scale = F(1);
  in.step = F(2);
  // Start and current at the same point stand for a click, which multiplies the scale by the step:
  // 1 * 2 = 2.
  in.start = in.current = {F(100), F(100)};
  Fixed scale = 0;
  FixPoint c;
  ASSERT_TRUE(MagnifyCompute(in, &scale, &c));
  EXPECT_EQ(scale, F(2));
  // A 2h x h rectangle zooms by the width ratio.
  in.current = {F(300), F(200)};
  // The rectangle is 200 by 100 in a view of 400 by 400. The width ratio is 400 / 200 = 2 while
  // the height ratio would be 4; taking 4 would cut off the sides. The new centre is the middle of
  // the rectangle, (200,150).
  ASSERT_TRUE(MagnifyCompute(in, &scale, &c));
  EXPECT_EQ(scale, F(2));
  EXPECT_EQ(c.x, F(200));
  EXPECT_EQ(c.y, F(150));
  // Zero width or height: a click (no division by zero).
  in.current = {F(100), F(300)};
  // The drag is 0 wide and 200 high, so there is no width ratio to take and the click's step of 2
  // applies.
  ASSERT_TRUE(MagnifyCompute(in, &scale, &c));
  EXPECT_EQ(scale, F(2));
  // At the maximum nothing changes.
  in.scale = F(16);
  in.current = in.start;
  // A false result means the scale would stay as it is, so the caller has nothing to do.
  EXPECT_FALSE(MagnifyCompute(in, &scale, &c));
  // Ctrl goes to the extreme.
  in.scale = F(1);
  // With Ctrl the step is ignored: zooming in goes straight to maxScale, and zooming out, set
  // below, goes straight to minScale.
  in.ctrl = true;
  ASSERT_TRUE(MagnifyCompute(in, &scale, &c));
  EXPECT_EQ(scale, F(16));
  in.zoomIn = false;
  ASSERT_TRUE(MagnifyCompute(in, &scale, &c));
  EXPECT_EQ(scale, F(0.5));
}

// ---- preference records ----

TEST_F(ConstructionGeometry, RecordsOutOfRangeAreClampedOrReset) {
  // The records are raw bytes with fields at fixed offsets. In record 44 the sides are at 2 and
  // the ratio is at 6, which is why values go in and out through the field helpers and not through
  // a struct.
  uint8_t r44[10] = {};
  PrefsPutField<uint16_t>(r44, 2, 0);
  PrefsPutField<Fixed>(r44, 6, F(3));
  // The function corrects the record in place and returns true for one that held bad values.
  EXPECT_TRUE(SanitizeConstructionPrefs(r44, 44));
  EXPECT_EQ(PrefsField<uint16_t>(r44, 2), 3);
  EXPECT_EQ(PrefsField<Fixed>(r44, 6), F(1));
  // The side count is clamped at both ends: 0 rises to 3 and 65535 falls to 100.
  PrefsPutField<uint16_t>(r44, 2, 65535);
  SanitizeConstructionPrefs(r44, 44);
  EXPECT_EQ(PrefsField<uint16_t>(r44, 2), 100);
  uint8_t r56[4] = {};
  PrefsPutField<int32_t>(r56, 0, 9);
  EXPECT_TRUE(SanitizeConstructionPrefs(r56, 56));
  // An arc variant out of range is not clamped to the nearest legal value but set back to 0,
  // because the variants are bit sets with no meaningful nearest one.
  EXPECT_EQ(PrefsField<int32_t>(r56, 0), 0);
  uint8_t r49[4] = {};
  PrefsPutField<Fixed>(r49, 0, F(-5));
  EXPECT_TRUE(SanitizeConstructionPrefs(r49, 49));
  EXPECT_EQ(PrefsField<Fixed>(r49, 0), 0);
  uint8_t r37[28] = {};
  PrefsPutField<Fixed>(r37, 4, F(-1));     // width <= 0
  PrefsPutField<Fixed>(r37, 8, F(50));     // minimum
  PrefsPutField<Fixed>(r37, 12, F(20));    // maximum below the minimum
  PrefsPutField<int16_t>(r37, 24, 9);      // cap
  EXPECT_TRUE(SanitizeConstructionPrefs(r37, 37));
  EXPECT_EQ(PrefsField<Fixed>(r37, 4), F(100));
  // The minimum was 50 and the maximum 20. The test asks only that the order is restored, not
  // which value the maximum takes.
  EXPECT_GT(PrefsField<Fixed>(r37, 12), PrefsField<Fixed>(r37, 8));
  EXPECT_EQ(PrefsField<int16_t>(r37, 24), 2);
  uint8_t r55[8] = {};
  // Only the mode is written here. The distance at offset 0 is zero from the initialiser, which is
  // itself a bad value and is checked below.
  PrefsPutField<int16_t>(r55, 4, 7);
  EXPECT_TRUE(SanitizeConstructionPrefs(r55, 55));
  EXPECT_GT(PrefsField<Fixed>(r55, 0), 0) << "distance 0 is reset";
  EXPECT_EQ(PrefsField<int16_t>(r55, 4), 4);
}

// ---- dizezevo stamps ----

TEST_F(ConstructionGeometry, DizezevoStampsTheNibOrADisc) {
  EmScaleSetPair(F(125), F(1000));
  DizezevoPrefs p;  // calligraphic, 100 wide at 45 degrees
  // 100 user units are 12.5 internal units at the pair set above. The stamp works in internal
  // units.
  const Fixed w = EmScaleFromUser(p.penWidth);
  Held nib(DizezevoStamp(p, {F(50), F(50)}, w, EmScaleFromUser(F(5))));
  ASSERT_NE(nib.p, nullptr);
  const auto t = Triples(nib.p);
  ASSERT_EQ(t.size(), 4u);
  // The distance between two corners of the nib, turned back into user units so that it compares
  // directly with the preferences.
  auto len = [&](int i, int j) {
    return D(EmScaleToUser(F(std::hypot(D(t[i].anchor.x - t[j].anchor.x), D(t[i].anchor.y - t[j].anchor.y)))));
  };
  EXPECT_NEAR(len(0, 1), 100, 0.05);
  // The short side is 12.5 user units, an eighth of the width. It is not the 5 passed as the last
  // argument.
  EXPECT_NEAR(len(1, 2), 12.5, 0.05);
  // Measured from corner 1 to corner 0, along the nib's long edge, so this also fixes the order of
  // the corners and not only the slope.
  const double angle = std::atan2(D(t[0].anchor.y - t[1].anchor.y), D(t[0].anchor.x - t[1].anchor.x)) * 180 / M_PI;
  EXPECT_NEAR(angle, 45, 0.05);
  p.calligraphic = 0;
  p.variableWeight = 1;
  // Without the calligraphic flag but with variable weight the stamp is a disc. Its box must be 25
  // user units wide at the pen's default minimum width.
  Held disc(DizezevoStamp(p, {F(50), F(50)}, EmScaleFromUser(p.minWidth), EmScaleFromUser(F(5))));
  ASSERT_NE(disc.p, nullptr);
  FixRect b;
  PathBBoxCalc(disc.p, &b);
  EXPECT_NEAR(D(EmScaleToUser(b.right - b.left)), 25, 0.01);
  p.variableWeight = 0;  // the plain pen stamps nothing
  // With both flags off the result is null, so callers have to expect that there is no stamp.
  EXPECT_EQ(DizezevoStamp(p, {0, 0}, w, 0), nullptr);
}

// ---- in the outline window ----

class ConstructionTest : public ToolWindowTest {
 public:
  // The drags below use window positions up to 500 pixels across, so the window has to be larger
  // than that.
  ConstructionTest() { windowSize_ = 600; }
  // The current tool belongs to the application and outlives the test's window. It is set back to
  // the select tool first, while the base class has not yet taken the window down.
  void TearDown() override {
    Send<sel::AAppSetTool_t>(ApplicationObject(), ToolOfId(kToolIdSelect));
    ToolWindowTest::TearDown();
  }
  using ToolWindowTest::loaded_;
  using ToolWindowTest::Load;
  using ToolWindowTest::Open;
  using ToolWindowTest::PixelOf;
  using ToolWindowTest::ZoomTo;
  // Public, like the names brought in above, so that the free function RotateL can drive the
  // window as the tests do.
  void Use(int32_t id) { Send<sel::AAppSetTool_t>(ApplicationObject(), ToolOfId(id)); }
  // Passing the same point twice makes a click. The modifiers go with the press and the release
  // only, since QTest::mouseMove takes none; tests that need a key during the move set
  // TestModifiers().
  void Drag(Obj ow, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
    QWidget* host = WindowHost(ow);
    QTest::mousePress(host, Qt::LeftButton, mods, from);
    // The stop halfway gives the tool more than one move, as a real drag does.
    QTest::mouseMove(host, from + (to - from) / 2);
    QTest::mouseMove(host, to);
    QTest::mouseRelease(host, Qt::LeftButton, mods, to);
  }
};

// FreeType's rendering of a glyph turned by angle (radians) about (cx, cy)
// font units with FT_Outline_Transform: scale pixels per font unit, the
// glyph origin at (ox, oy) pixels from the box's left and bottom.
std::vector<uint8_t> RenderRotated(const std::string& path, int glyph, double angle, double cx, double cy,
                                   double scale, double ox, double oy, int w, int h) {
  // The buffer starts at zero and is returned on failure as well, so a font that cannot be loaded
  // yields a blank image and not an error.
  std::vector<uint8_t> pixels(static_cast<size_t>(w * h), 0);
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return pixels;
  // The tests run in order and stop at the first failure. If the face does not open, face stays
  // null and the glyph is never touched.
  if (FT_New_Face(lib, path.c_str(), 0, &face) == 0 &&
      FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline* outline = &face->glyph->outline;
    // The glyph was loaded without scaling, so its points are whole font units.
    // FT_Outline_Transform multiplies by a 16.16 number; the extra 64 makes the result 26.6
    // pixels. At scale 0.5, x = 100 becomes 100 * 0.5 * 64 = 3200, which is 50 pixels.
    const auto k = static_cast<FT_Fixed>(std::lround(scale * 64 * 65536));
    FT_Matrix sm{k, 0, 0, k};
    FT_Outline_Transform(outline, &sm);  // 26.6 pixels from here on
    const auto px = [&](double v) { return static_cast<FT_Pos>(std::lround(v * scale * 64)); };
    // The centre goes to the origin, then comes the turn, then the way back together with the
    // offset of the glyph's origin. In another order the glyph would turn about the wrong point.
    FT_Outline_Translate(outline, -px(cx), -px(cy));
    const auto c = static_cast<FT_Fixed>(std::lround(std::cos(angle) * 65536));
    const auto sn = static_cast<FT_Fixed>(std::lround(std::sin(angle) * 65536));
    // The order is xx, xy, yx, yy. In FreeType's upward y axis this turns anticlockwise for a
    // positive angle, the same sense as the rotate tool's angle.
    FT_Matrix rm{c, -sn, sn, c};
    FT_Outline_Transform(outline, &rm);
    FT_Outline_Translate(outline, px(cx) + static_cast<FT_Pos>(std::lround(ox * 64)),
                         px(cy) + static_cast<FT_Pos>(std::lround(oy * 64)));
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(h);
    bitmap.width = static_cast<unsigned>(w);
    // A positive pitch stores the top row first, which matches the row order of the QImage the
    // result is compared with.
    bitmap.pitch = w;
    bitmap.buffer = pixels.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Raster_Params params{};
    params.target = &bitmap;
    params.flags = FT_RASTER_FLAG_AA;
    FT_Outline_Render(lib, outline, &params);
  }
  // The face belongs to the library and has to be released before it.
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return pixels;
}

// fontTools' TransformPen turning a glyph about (cx, cy) by a degrees:
// every point it draws, in font units.
const char* const kRotateOracle = R"(
import sys, math
from fontTools.ttLib import TTFont
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.misc.transform import Identity
gs = TTFont(sys.argv[1]).getGlyphSet()
cx, cy, a = float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
t = Identity.translate(cx, cy).rotate(math.radians(a)).translate(-cx, -cy)
rec = RecordingPen()
gs[sys.argv[2]].draw(TransformPen(rec, t))
for op, args in rec.value:
    for p in args:
        print("%.4f %.4f" % p)
)";

// Rotating "L" by a drag straight up turns every point 90 degrees about the
// click, as fontTools' TransformPen does; Undo gives every point back.
void RotateL(ConstructionTest* t, const Font& f, LoadedDoc* d, Obj ow) {
  // An ASSERT in here returns from this function only.
  Obj l = d->chars.at("L");
  Obj v = OutlineWinView(ow);
  const std::vector<PathTriple> before = Triples(TagDictGet(l, tag::path));
  ASSERT_FALSE(before.empty());
  // The first anchor serves as the centre, so the click falls on a known point of the glyph.
  const Fixed cx = before[0].anchor.x, cy = before[0].anchor.y;
  t->ZoomTo(v, 0.25, D(cx), D(cy));
  t->Use(kToolIdRotate);
  const QPoint from = t->PixelOf(ow, v, cx, cy);
  QWidget* host = WindowHost(ow);
  // Window coordinates grow downwards, so -60 is a drag upwards.
  const QPoint to = from + QPoint(0, -60);
  // The events are sent one by one and not through Drag, because the tool's start and current
  // points have to be read between the last move and the release.
  QTest::mousePress(host, Qt::LeftButton, {}, from);
  QTest::mouseMove(host, from + QPoint(0, -30));
  QTest::mouseMove(host, to);
  // The centre and the pointer as the tool saw them (a hover after the
  // release moves both).
  Obj rotate = ToolOfId(kToolIdRotate);
  const FixPoint s = ToolStart(rotate), c = ToolCurrent(rotate);
  QTest::mouseRelease(host, Qt::LeftButton, {}, to);
  // The expected points use the angle the tool really saw. Positions are whole pixels, so it may
  // differ a little from 90 degrees, and a glyph turned by exactly 90 would then miss the
  // tolerance.
  const double angle = std::atan2(D(c.y - s.y), D(c.x - s.x));
  EXPECT_NEAR(angle * 180 / M_PI, 90, 2.0) << "a drag straight up";
  const std::vector<PathTriple> after = Triples(TagDictGet(l, tag::path));
  ASSERT_EQ(after.size(), before.size());
  // Dividing an internal coordinate by this gives font units, the units of the tolerances and of
  // fontTools.
  const double unit = d->unit;
  for (size_t i = 0; i < after.size(); ++i) {
    const double x = D(before[i].anchor.x) - D(s.x), y = D(before[i].anchor.y) - D(s.y);
    // The plain rotation formula about s: x and y are taken relative to the centre, turned, and
    // moved back.
    const double wantX = D(s.x) + x * std::cos(angle) - y * std::sin(angle);
    const double wantY = D(s.y) + x * std::sin(angle) + y * std::cos(angle);
    EXPECT_NEAR(D(after[i].anchor.x) / unit, wantX / unit, 1.0) << i;
    EXPECT_NEAR(D(after[i].anchor.y) / unit, wantY / unit, 1.0) << i;
  }
  // Every anchor is one of the points fontTools draws ("L" is all lines).
  bool ran = false;
  // The centre is converted to font units and the angle to degrees, as the script expects them
  // after the font path and the glyph name.
  const std::string out = RunPythonScript(
      kRotateOracle, {f.path, "L", std::to_string(D(s.x) / unit), std::to_string(D(s.y) / unit),
                      std::to_string(angle * 180 / M_PI)},
      &ran);
  ASSERT_TRUE(ran) << out;
  std::istringstream in(out);
  // The numbers are printed with a decimal point. Under a locale with a decimal comma the stream
  // would otherwise stop in the middle of one.
  in.imbue(std::locale::classic());
  std::vector<std::pair<double, double>> oracle;
  double px, py;
  while (in >> px >> py) oracle.emplace_back(px, py);
  ASSERT_FALSE(oracle.empty()) << out;
  // Each anchor is matched to the nearest point drawn, not to the one at the same index, so the
  // two sides need not agree on where the contour starts or how it runs.
  for (size_t i = 0; i < after.size(); ++i) {
    double best = 1e9;
    for (const auto& [ox, oy] : oracle)
      best = std::min(best, std::hypot(D(after[i].anchor.x) / unit - ox, D(after[i].anchor.y) / unit - oy));
    EXPECT_LT(best, 1.0) << i;
  }
  // The preview's ink against FreeType's rendering turned the same way.
  {
    // FreeType wants a glyph index, which is the position of the name in the document's glyph
    // order.
    size_t index = 0;
    while (index < d->order.size() && d->order[index] != "L") ++index;
    t->ZoomTo(v, 0.25, D(s.x), D(s.y));
    // The second argument turns flags on and the third turns them off. Point marks would count as
    // ink, so they are hidden during the comparison and brought back afterwards.
    OLViewSetFlags(v, kOLPreview, kOLShowPoints);
    OLViewSetLayerVisible(v, kLayerGuides, false);
    // Path snapping is a global switch. It is off only for this one drawing, because FreeType's
    // outline is not snapped either, and gets its old value back straight after.
    const int32_t snapping = std::exchange(GdiPathSnapping, 0);
    OLViewSetFlags(v, kOLDirty, 0);
    Send<sel::MViewDisplay_t>(v, nullptr, 0);
    GdiPathSnapping = snapping;
    // The copy owns its pixels, so later drawing into the overlay buffer cannot change it.
    const QImage img = CanvasImage(OverlayBufferCanvas(OLViewRootOverlay(v)))->copy();
    // The preview draws dark on light. 255 minus the red channel turns that into coverage, where 0
    // is empty and 255 is full, as in FreeType's image.
    std::vector<uint8_t> ink(static_cast<size_t>(img.width() * img.height()));
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) ink[static_cast<size_t>(y * img.width() + x)] = 255 - qRed(img.pixel(x, y));
    FixRect vis;
    Send<sel::MViewGetVisibleRect_t>(v, &vis);
    // Pixels per internal unit. Multiplied by unit it becomes pixels per font unit, and -left * sc
    // is how far the glyph's origin lies from the left edge of the view.
    const double sc = D(OLViewScale(v));
    const std::vector<uint8_t> ref =
        RenderRotated(f.path, static_cast<int>(index), angle, D(s.x) / unit, D(s.y) / unit, sc * unit,
                      -D(vis.left) * sc, -D(vis.bottom) * sc, img.width(), img.height());
    double inked = 0;
    for (uint8_t a : ref) inked += a / 255.0;
    // Without this, two almost empty images could agree and the comparison below would prove
    // nothing.
    EXPECT_GT(inked, 1000) << "the turned glyph is in view";
    EXPECT_GE(InkIoU(ink, ref), 0.97);
    OLViewSetFlags(v, kOLShowPoints, kOLPreview);
  }
  Send<sel::DoUndo_t>(v, 120, 0);
  const std::vector<PathTriple> undone = Triples(TagDictGet(l, tag::path));
  ASSERT_EQ(undone.size(), before.size());
  for (size_t i = 0; i < undone.size(); ++i) {
    // Equality is exact. Undo has to bring back the old points themselves; turning the glyph back
    // by the opposite angle would leave rounding errors.
    EXPECT_EQ(undone[i].anchor.x, before[i].anchor.x) << i;
    EXPECT_EQ(undone[i].anchor.y, before[i].anchor.y) << i;
  }
}

TEST_F(ConstructionTest, RotatingLStraightUpTurnsItAQuarterAndUndoRestoresIt) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // The same check runs for each of the fonts, since their point order and units may differ.
  OnBothFonts("L", [&](const Font& f, LoadedDoc* d, Obj ow) { RotateL(this, f, d, ow); });
}

TEST_F(ConstructionTest, ShapesAddOneContourDeselectedInOneUndoStepAndAClickAddsNothing) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "L");
  ASSERT_NE(ow, nullptr);
  Obj l = d->chars.at("L");
  Obj v = OutlineWinView(ow);
  ZoomTo(v, 0.25, 0, 0);
  // The glyph's own points. Each shape is measured against this count and must return to it after
  // its undo, so the shapes do not build on one another.
  const size_t base = Triples(TagDictGet(l, tag::path)).size();
  const QPoint at = PixelOf(ow, v, F(10), F(10));
  const struct {
    int32_t tool;
    // The points a drag adds under the default records: four for a square-cornered rectangle,
    // three for the closed arc with its centre, and 16 for the star with 8 points.
    size_t points;
  } shapes[] = {{kToolIdRect, 4}, {kToolIdOval, 4}, {kToolIdLine, 2}, {kToolIdArc, 3}, {kToolIdNGon, 16}};
  for (const auto& s : shapes) {
    Use(s.tool);
    // A click adds nothing.
    Drag(ow, at, at);
    EXPECT_EQ(Triples(TagDictGet(l, tag::path)).size(), base) << s.tool;
    Drag(ow, at, at + QPoint(40, -30));
    Obj path = TagDictGet(l, tag::path);
    EXPECT_EQ(Triples(path).size(), base + s.points) << s.tool;
    // The new contour is left unselected, so a following tool does not act on it by accident.
    EXPECT_EQ(PathCountSelected(path), 0) << s.tool;
    // A single undo has to take away the whole contour. Had the tool recorded its points as
    // separate steps, the count would not be back at base.
    Send<sel::DoUndo_t>(v, 120, 0);
    EXPECT_EQ(Triples(TagDictGet(l, tag::path)).size(), base) << s.tool;
  }
}

TEST_F(ConstructionTest, CornerOnEmptySpaceStartsAContourAndPenDragsOutAHandle) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "L");
  ASSERT_NE(ow, nullptr);
  Obj l = d->chars.at("L");
  Obj v = OutlineWinView(ow);
  ZoomTo(v, 0.25, 0, 0);
  const size_t base = Triples(TagDictGet(l, tag::path)).size();
  Use(kToolIdCorner);
  // A spot to the left of and below the glyph's origin, away from the outline, so the click starts
  // something new and does not hit a segment.
  const QPoint at = PixelOf(ow, v, F(-20), F(-20));
  Drag(ow, at, at);
  auto t = Triples(TagDictGet(l, tag::path));
  ASSERT_EQ(t.size(), base + 1);
  EXPECT_TRUE(t.back().anchor.flags & kPointSelected);
  // Counted after the first point. The second click has to leave this number alone, which shows
  // that it extended the open contour and did not begin another.
  const int32_t contours = MListSize(Send<sel::GetPathList_t>(TagDictGet(l, tag::path)));
  // The selected open end continues: a second point on the same contour.
  const QPoint next = PixelOf(ow, v, F(-20), F(-60));
  Drag(ow, next, next);
  EXPECT_EQ(Triples(TagDictGet(l, tag::path)).size(), base + 2);
  EXPECT_EQ(MListSize(Send<sel::GetPathList_t>(TagDictGet(l, tag::path))), contours);
  // Each click is a step of its own, so two points take two undos.
  Send<sel::DoUndo_t>(v, 120, 0);
  Send<sel::DoUndo_t>(v, 120, 0);
  EXPECT_EQ(Triples(TagDictGet(l, tag::path)).size(), base);
  // A Pen drag: a curve point whose out-handle is at the pointer.
  Use(kToolIdPen);
  Drag(ow, at, at + QPoint(40, 0));
  t = Triples(TagDictGet(l, tag::path));
  ASSERT_EQ(t.size(), base + 1);
  const PathTriple& p = t.back();
  // 40 pixels at scale 0.25 are about 160 internal units, well past the 100 font units asked for.
  // The tolerance of 8 on y takes up the rounding to whole pixels.
  EXPECT_GT(D(p.out.x - p.anchor.x) / d->unit, 100);
  EXPECT_NEAR(D(p.out.y - p.anchor.y) / d->unit, 0, 8);
  EXPECT_TRUE(p.anchor.flags & kPointCurve);
  Send<sel::DoUndo_t>(v, 120, 0);
  EXPECT_EQ(Triples(TagDictGet(l, tag::path)).size(), base);
  // Alt: a corner point whose out-handle alone follows the pointer.
  QWidget* host = WindowHost(ow);
  // The press goes without Alt and the key comes down afterwards, so the tool has to notice it
  // while the drag is under way.
  QTest::mousePress(host, Qt::LeftButton, {}, at);
  TestModifiers() = kModAlt;
  QTest::mouseMove(host, at + QPoint(20, -20));
  QTest::mouseMove(host, at + QPoint(40, -40));
  QTest::mouseRelease(host, Qt::LeftButton, Qt::AltModifier, at + QPoint(40, -40));
  // The simulated modifiers are shared by later events and tests, so they are cleared as soon as
  // the drag is over.
  TestModifiers() = 0;
  t = Triples(TagDictGet(l, tag::path));
  ASSERT_EQ(t.size(), base + 1);
  const PathTriple& c = t.back();
  EXPECT_TRUE(c.anchor.flags & kPointCorner);
  EXPECT_GT(D(c.out.x - c.anchor.x) / d->unit, 100);
  EXPECT_GT(D(c.out.y - c.anchor.y) / d->unit, 100);
  // An in-handle lying on the anchor means there is none: Alt breaks the symmetry and leaves the
  // side towards the previous point straight.
  EXPECT_EQ(c.in.x, c.anchor.x);
  EXPECT_EQ(c.in.y, c.anchor.y);
  Send<sel::DoUndo_t>(v, 120, 0);
  EXPECT_EQ(Triples(TagDictGet(l, tag::path)).size(), base);
}

TEST_F(ConstructionTest, AClickOnASegmentInsertsAPointOnTheCurve) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj o = d->chars.at("O");
  Obj v = OutlineWinView(ow);
  const auto before = Triples(TagDictGet(o, tag::path));
  ASSERT_GE(before.size(), 2u);
  // The middle of the first segment.
  SegmentPoints seg{{{before[0].anchor.x, before[0].anchor.y},
                     {before[0].out.x, before[0].out.y},
                     {before[1].in.x, before[1].in.y},
                     {before[1].anchor.x, before[1].anchor.y}}};
  // The cubic curve at parameter tt, from the Bernstein weights. At 0.5 they are 1/8, 3/8, 3/8 and
  // 1/8.
  auto at = [&](double tt) {
    const double u = 1 - tt;
    double x = 0, y = 0;
    const double w[4] = {u * u * u, 3 * u * u * tt, 3 * u * tt * tt, tt * tt * tt};
    for (int k = 0; k < 4; ++k) {
      x += w[k] * D(seg.p[k].x);
      y += w[k] * D(seg.p[k].y);
    }
    return FixPoint{F(x), F(y)};
  };
  const FixPoint mid = at(0.5);
  // At scale 1 a pixel is one internal unit, so rounding the click to whole pixels keeps it close
  // to the curve.
  ZoomTo(v, 1.0, D(mid.x), D(mid.y));
  Use(kToolIdCurve);
  const QPoint px = PixelOf(ow, v, mid.x, mid.y);
  Drag(ow, px, px);
  const auto after = Triples(TagDictGet(o, tag::path));
  ASSERT_EQ(after.size(), before.size() + 1);
  // The new anchor lies on the old curve.
  const PathTriple& n = after[1];
  // The tool may split the segment a little away from the middle, so the new anchor is measured
  // against 2001 samples of the old curve and not against the point clicked.
  double best = 1e9;
  for (int i = 0; i <= 2000; ++i) {
    const FixPoint q = at(i / 2000.0);
    best = std::min(best, std::hypot(D(q.x - n.anchor.x), D(q.y - n.anchor.y)));
  }
  EXPECT_LT(best / d->unit, 0.5);
  Send<sel::DoUndo_t>(v, 120, 0);
  EXPECT_EQ(Triples(TagDictGet(o, tag::path)).size(), before.size());
}

TEST_F(ConstructionTest, TransformsRefuseResultsBeyondTenEmAndPerspectiveTurns) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "L");
  ASSERT_NE(ow, nullptr);
  Obj l = d->chars.at("L");
  Obj v = OutlineWinView(ow);
  ZoomTo(v, 0.05, 0, 0);
  const auto before = Triples(TagDictGet(l, tag::path));
  // Scale far to the right: beyond 10 em, refused, nothing changes.
  Obj scale = ToolOfId(kToolIdScale);
  Obj manager = DVGetDocMan(v);
  // The tool is driven directly with begin, move and end, in internal units. This avoids the
  // rounding to pixels and allows points far outside the window.
  Send<sel::ToolBegin_t>(scale, 0, 0, manager, 1);
  // The factor would be 1 + 2000 / 31.25 = 65, which takes the glyph far past ten em.
  Send<sel::ToolMoved_t>(scale, F(2000), 0, manager);
  // The refusal comes when the drag ends, so that is the call whose failure is caught. The tool
  // must not have changed a point by then, which the loop below checks.
  const CaughtFailure refused = CatchFailure([&] { Send<sel::ToolEnd_t>(scale, manager); });
  EXPECT_TRUE(refused.failed);
  EXPECT_EQ(refused.code, 12060);
  auto now = Triples(TagDictGet(l, tag::path));
  ASSERT_EQ(now.size(), before.size());
  for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i].anchor.x, before[i].anchor.x);
  // A rotation at low zoom (its feedback reaching the window's edge) works.
  Obj rotate = ToolOfId(kToolIdRotate);
  Use(kToolIdRotate);
  const QPoint c = PixelOf(ow, v, 0, 0);
  Drag(ow, c, c + QPoint(0, -40));
  EXPECT_NE(Triples(TagDictGet(l, tag::path))[1].anchor.x, before[1].anchor.x);
  Send<sel::DoUndo_t>(v, 120, 0);
  (void)rotate;
  // Perspective 30 user units up about the click.
  Obj persp = ToolOfId(kToolIdPerspective);
  PerspectivePrefs pp;
  pp.mode = 4;
  pp.distance = F(125);
  StorePerspectivePrefs(pp);
  Send<sel::ToolBegin_t>(persp, 0, 0, manager, 1);
  // The conversion gives the drag in internal units; 30 user units stand for a turn of 30 degrees.
  Send<sel::ToolMoved_t>(persp, 0, EmScaleFromUser(F(30)), manager);
  ASSERT_FALSE(CatchFailure([&] { Send<sel::ToolEnd_t>(persp, manager); }).failed);
  // The points as the committed script maps them (30 degrees about x).
  std::vector<std::string> args = {"0", "0", "0", "0", "125", "30", "0"};
  // The anchors follow the settings as pairs of x and y, in path order. The script answers in that
  // order, so the results are compared index by index.
  for (const PathTriple& t : before) {
    args.push_back(std::to_string(D(t.anchor.x)));
    args.push_back(std::to_string(D(t.anchor.y)));
  }
  std::string script;
  {
    // The script lies beside the tests and is read from the folder the build passes in. An empty
    // text means it was not found, which fails the test here and not as a puzzling Python error.
    std::ifstream in(std::string(KIP_TOOLS_TEST_DIR) + "/perspective_points.py");
    std::ostringstream all;
    all << in.rdbuf();
    script = all.str();
  }
  ASSERT_FALSE(script.empty());
  bool ran = false;
  const std::string out = RunPythonScript(script, args, &ran);
  ASSERT_TRUE(ran) << out;
  std::istringstream in(out);
  in.imbue(std::locale::classic());
  now = Triples(TagDictGet(l, tag::path));
  ASSERT_EQ(now.size(), before.size());
  for (size_t i = 0; i < now.size(); ++i) {
    double wx = 0, wy = 0;
    // A short answer stops the test at once with the script's output, so a Python error is shown
    // and not compared as zeros.
    ASSERT_TRUE(in >> wx >> wy) << out;
    EXPECT_NEAR(D(now[i].anchor.x), wx, 0.01) << i;
    EXPECT_NEAR(D(now[i].anchor.y), wy, 0.01) << i;
  }
  Send<sel::DoUndo_t>(v, 120, 0);
  // Points behind the eye: refused with 12060.
  pp.distance = F(1);
  StorePerspectivePrefs(pp);
  Send<sel::ToolBegin_t>(persp, 0, 0, manager, 1);
  // At -80 degrees and distance 1, w is 1 - 0.985 * y, which reaches 0 near y = 1.02. The top of
  // the "L" is far above that, so the whole transform is refused.
  Send<sel::ToolMoved_t>(persp, 0, EmScaleFromUser(F(-80)), manager);
  const CaughtFailure behind = CatchFailure([&] { Send<sel::ToolEnd_t>(persp, manager); });
  EXPECT_EQ(behind.code, 12060);
}

TEST_F(ConstructionTest, ConstraintsOfFlipRectangleRulerAndMultigon) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "L");
  ASSERT_NE(ow, nullptr);
  Obj l = d->chars.at("L");
  Obj v = OutlineWinView(ow);
  Obj manager = DVGetDocMan(v);
  // Flip snaps its mirror line to 45-degree steps without Shift, and is
  // free with it.
  Obj flip = ToolOfId(kToolIdReflect);
  Send<sel::ToolBegin_t>(flip, 0, 0, manager, 1);
  // The drag points 16.7 degrees above the horizontal. The nearest multiple of 45 is 0, so the
  // current point drops to y = 0.
  Send<sel::ToolMoved_t>(flip, F(100), F(30), manager);
  EXPECT_EQ(ToolCurrent(flip).y, 0);
  TestModifiers() = kModShift;
  Send<sel::ToolMoved_t>(flip, F(100), F(30), manager);
  EXPECT_EQ(ToolCurrent(flip).y, F(30));
  TestModifiers() = 0;
  // Rectangles: Alt from the centre, Shift square.
  Obj rect = ToolOfId(kToolIdRect);
  TestModifiers() = kModAlt;
  Send<sel::ToolBegin_t>(rect, 0, 0, manager, 1);
  // Alt makes the click the centre: the start moves to the pointer's mirror image, (-1,-2), and
  // the rectangle spans both.
  Send<sel::ToolMoved_t>(rect, F(1), F(2), manager);
  EXPECT_EQ(ToolStart(rect).x, F(-1));
  EXPECT_EQ(ToolStart(rect).y, F(-2));
  TestModifiers() = kModShift;
  // Letting go of Alt puts the start back at the click. Shift takes the longer side, 10, for both
  // and keeps the direction of the drag, so y becomes -10 and not 10.
  Send<sel::ToolMoved_t>(rect, F(10), F(-3), manager);
  EXPECT_EQ(ToolStart(rect).x, 0);
  EXPECT_EQ(ToolCurrent(rect).x, F(10));
  EXPECT_EQ(ToolCurrent(rect).y, F(-10));
  TestModifiers() = 0;
  // The ruler: 500 internal units read 4000.000 at 125 / 1000; Alt measures
  // symmetrically about the click.
  EmScaleSetPair(F(125), F(1000));
  // The distance is hypot(300, 400) = 500 internal units, times 8 user units each.
  EXPECT_EQ(RulerDistanceText({0, 0}, {F(300), F(400)}), "4000.000");
  Obj ruler = ToolOfId(kToolIdRuler);
  TestModifiers() = kModAlt;
  Send<sel::ToolBegin_t>(ruler, 0, 0, manager, 1);
  Send<sel::ToolMoved_t>(ruler, F(100), 0, manager);
  EXPECT_EQ(ToolStart(ruler).x, F(-100));
  TestModifiers() = 0;
  // A 5-gon dragged up 100 has a vertex 100 above the centre; Shift steps
  // the rotation by 18 degrees.
  MultigonPrefs five;
  five.polygon = 1;
  five.sides = 5;
  StoreMultigonPrefs(five);
  Obj ngon = ToolOfId(kToolIdNGon);
  const size_t base = Triples(TagDictGet(l, tag::path)).size();
  Send<sel::ToolBegin_t>(ngon, 0, 0, manager, 1);
  // The drag's length is the radius and its direction is where the first vertex points.
  Send<sel::ToolMoved_t>(ngon, 0, F(100), manager);
  ASSERT_FALSE(CatchFailure([&] { Send<sel::ToolEnd_t>(ngon, manager); }).failed);
  const auto t = Triples(TagDictGet(l, tag::path));
  ASSERT_EQ(t.size(), base + 5);
  bool top = false;
  // The new vertices come after the glyph's own points, from index base on. It is enough that one
  // of them lies at (0,100).
  for (size_t i = base; i < t.size(); ++i) top |= std::abs(D(t[i].anchor.x)) < 0.01 && std::abs(D(t[i].anchor.y) - 100) < 0.01;
  EXPECT_TRUE(top);
  Send<sel::DoUndo_t>(v, 120, 0);
  Send<sel::ToolBegin_t>(ngon, 0, 0, manager, 1);
  TestModifiers() = kModShift;
  Send<sel::ToolMoved_t>(ngon, F(100), F(20), manager);  // 11.3 degrees: snaps to 18
  // The key is already up when the drag ends. The snapped angle has to come from the last move and
  // must not be worked out anew at the end.
  TestModifiers() = 0;
  ASSERT_FALSE(CatchFailure([&] { Send<sel::ToolEnd_t>(ngon, manager); }).failed);
  const auto snapped = Triples(TagDictGet(l, tag::path));
  ASSERT_EQ(snapped.size(), base + 5);
  // Only the angle snaps; the radius stays the length of the drag, 101.98. The vertex is expected
  // at about (96.99, 31.51).
  const double r = std::hypot(100.0, 20.0);
  bool at18 = false;
  for (size_t i = base; i < snapped.size(); ++i)
    at18 |= std::abs(D(snapped[i].anchor.x) - r * std::cos(18 * M_PI / 180)) < 0.05 &&
            std::abs(D(snapped[i].anchor.y) - r * std::sin(18 * M_PI / 180)) < 0.05;
  EXPECT_TRUE(at18);
  Send<sel::DoUndo_t>(v, 120, 0);
  // The record is shared with the other tests, which count on the default star.
  StoreMultigonPrefs(MultigonPrefs{});
}

TEST_F(ConstructionTest, OneUndoRestoresThreeTransformedCharacters) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "L");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  Obj manager = DVGetDocMan(v);
  const std::vector<std::string> names = {"L", "O", "a"};
  std::vector<std::vector<PathTriple>> before;
  for (const auto& n : names) before.push_back(Triples(TagDictGet(d->chars.at(n), tag::path)));
  // With characters selected in the font window, the transform applies to these three and not only
  // to the one in the outline window.
  Select(*d, names);
  Obj skew = ToolOfId(kToolIdShear);
  Send<sel::ToolBegin_t>(skew, 0, 0, manager, 1);
  // 42 units of drag are a skew factor of 1, about y = 0, so each x grows by its own y.
  Send<sel::ToolMoved_t>(skew, F(42), 0, manager);
  ASSERT_FALSE(CatchFailure([&] { Send<sel::ToolEnd_t>(skew, manager); }).failed);
  for (size_t k = 0; k < names.size(); ++k) {
    const auto now = Triples(TagDictGet(d->chars.at(names[k]), tag::path));
    ASSERT_EQ(now.size(), before[k].size());
    for (size_t i = 0; i < now.size(); ++i)  // x' = x + y
      EXPECT_NEAR(D(now[i].anchor.x), D(before[k][i].anchor.x) + D(before[k][i].anchor.y), 0.02) << names[k] << i;
  }
  Send<sel::DoUndo_t>(v, 120, 0);  // in the window of "L", the first
  for (size_t k = 0; k < names.size(); ++k) {
    const auto now = Triples(TagDictGet(d->chars.at(names[k]), tag::path));
    ASSERT_EQ(now.size(), before[k].size());
    // Compared exactly, as undo has to bring back the stored points of every character, including
    // those without a window.
    for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i].anchor.x, before[k][i].anchor.x) << names[k] << i;
  }
}

TEST_F(ConstructionTest, TheMagnifierAtTheMaximumShowsEmptyAndTheHandFollowsThePointer) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "L");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  Fixed mn = 0, cur = 0, mx = 0, step = 0;
  Send<sel::ApexViewGetScale_t>(v, &mn, &cur, &mx, &step);
  // Zooms to the largest scale the view reports, so that the magnifier has no step left.
  Send<sel::ApexViewZoom_t>(v, mx, 0, 0);
  Obj plus = ToolOfId(kToolIdMagnifyPlus);
  // The cursor tells the user that a click would do nothing. The tool that zooms out still can, so
  // its cursor must differ.
  EXPECT_EQ(Send<sel::ToolCursor_t>(plus), FindMCursorNamed("MagnifyEmpty"));
  EXPECT_NE(Send<sel::ToolCursor_t>(ToolOfId(kToolIdMagnifyMinus)), FindMCursorNamed("MagnifyEmpty"));
  Use(kToolIdMagnifyPlus);
  const QPoint c(300, 300);
  Drag(ow, c, c);
  // Null is passed for the values that are not wanted.
  Send<sel::ApexViewGetScale_t>(v, nullptr, &cur, nullptr, nullptr);
  EXPECT_EQ(cur, mx) << "nothing changes at the maximum";
  // The hand: the glyph follows the pointer, and stops at the scroll limit.
  ZoomTo(v, 1.0, 0, 0);
  Use(kToolIdHand);
  const QPoint before = PixelOf(ow, v, 0, 0);
  Drag(ow, QPoint(300, 300), QPoint(340, 300));
  const QPoint after = PixelOf(ow, v, 0, 0);
  // The content follows the pointer one to one, so 40 pixels of drag move the origin 40 pixels,
  // give or take rounding.
  EXPECT_NEAR(after.x() - before.x(), 40, 2);
  Drag(ow, QPoint(300, 300), QPoint(300, 330));
  const QPoint down = PixelOf(ow, v, 0, 0);
  EXPECT_NEAR(down.y() - after.y(), 30, 2);
  EXPECT_NEAR(down.x(), after.x(), 2);
  // Far past the end of the scroll range the glyph stops.
  QPoint last = down;
  // Counts drags in a row that left the glyph where it was. Two are needed before the end of the
  // range is accepted, and the limit of 200 keeps the loop finite should the view never stop.
  int still = 0;
  for (int i = 0; i < 200 && still < 2; ++i) {
    Drag(ow, QPoint(100, 300), QPoint(500, 300));
    const QPoint now = PixelOf(ow, v, 0, 0);
    still = now.x() == last.x() ? still + 1 : 0;
    last = now;
  }
  EXPECT_EQ(still, 2) << "the scroll range ends";
  Use(kToolIdSelect);
}

// Runs fn on the modal dialog once it is up (polling, so that exec's loop
// has shown it), then leaves the dialog to fn's own accept or reject.
template <typename Fn>
void WhenDialogUp(Fn fn) {
  // Has to be called before the message that opens the dialog, since that one does not return
  // until the dialog closes. The timer then fires inside the dialog's own event loop.
  auto* timer = new QTimer;  // deletes itself once the dialog is handled
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, fn] {
    // Until a dialog is up the cast gives null and the timer simply tries again 5 ms later.
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      // Stopped before fn runs, so that events handled inside fn cannot start it a second time.
      // The deletion is deferred because the timer is still busy with this very call.
      timer->stop();
      timer->deleteLater();
      fn(d);
    }
  });
  timer->start();
}

// General preference 12: the set-up dialogs keep their settings.
void KeepDialogSettings(bool on) { PrefGetPtr(47)[22] = on ? 1 : 0; }

// Looks a widget up by its object name and type, so the names given in the dialogs are something
// these tests rely on. Renaming a widget there means renaming it here.
template <typename T>
T* Child(QDialog* d, const char* name) {
  T* w = d->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

TEST_F(ConstructionTest, SetUpDialogsWriteTheirRecordsOnOkOnly) {
  EmScaleSetPair(F(125), F(1000));
  KeepDialogSettings(true);
  // Perspective: distance in user units, the centre mode from the popup.
  WhenDialogUp([](QDialog* d) {
    Child<QDoubleSpinBox>(d, "distance")->setValue(500);
    // The popup counts from 0 and the stored mode from 1, so index 2 is stored as mode 3.
    Child<QComboBox>(d, "point")->setCurrentIndex(2);
    d->accept();
  });
  EXPECT_EQ(Send<sel::ToolEditParms_t>(ToolOfId(kToolIdPerspective)), 1);
  EXPECT_EQ(LoadPerspectivePrefs().mode, 3);
  // 500 user units are 500 / 8 = 62.5 internal units; the record holds internal units.
  EXPECT_EQ(LoadPerspectivePrefs().distance, F(62.5));
  WhenDialogUp([](QDialog* d) {
    Child<QComboBox>(d, "point")->setCurrentIndex(0);
    d->reject();
  });
  // A cancelled dialog returns 0. The changed popup must not have reached the record, which
  // therefore still holds mode 3.
  EXPECT_EQ(Send<sel::ToolEditParms_t>(ToolOfId(kToolIdPerspective)), 0);
  EXPECT_EQ(LoadPerspectivePrefs().mode, 3) << "Cancel changes nothing";
  // The rectangle's radius: the slider and the field follow each other.
  WhenDialogUp([](QDialog* d) {
    Child<QSlider>(d, "slider")->setValue(40);
    // Checked before accept, so it is the slider's signal that moved the field and not a reload of
    // the record.
    EXPECT_EQ(Child<QDoubleSpinBox>(d, "radius")->value(), 40);
    d->accept();
  });
  Send<sel::ToolEditParms_t>(ToolOfId(kToolIdRect));
  EXPECT_EQ(LoadRoundRectRadius(), F(40));
  // With preference 12 off the dialog opens on the defaults.
  KeepDialogSettings(false);
  double opened = -1;
  WhenDialogUp([&opened](QDialog* d) {
    opened = Child<QDoubleSpinBox>(d, "radius")->value();
    d->reject();
  });
  Send<sel::ToolEditParms_t>(ToolOfId(kToolIdRect));
  // The stored radius is still 40 from the step above, yet the dialog shows the default 0.
  EXPECT_EQ(opened, 0);
  KeepDialogSettings(true);
  // The arc's default variant.
  WhenDialogUp([](QDialog* d) {
    Child<QRadioButton>(d, "arc6")->setChecked(true);
    d->accept();
  });
  Send<sel::ToolEditParms_t>(ToolOfId(kToolIdArc));
  EXPECT_EQ(LoadArcVariant(), 6);
  EXPECT_EQ(Send<sel::ToolGetDisplayID_t>(ToolOfId(kToolIdArc)), 144);
  StoreArcVariant(0);
  // The multigon: two layouts; the sides field and slider.
  StoreMultigonPrefs(MultigonPrefs{});
  WhenDialogUp([](QDialog* d) {
    EXPECT_EQ(d->height(), 267) << "the star's layout";
    Child<QRadioButton>(d, "polygon")->setChecked(true);
    // Switching to polygon hides the star's settings at once, so the dialog shrinks while it is
    // open.
    EXPECT_EQ(d->height(), 215);
    Child<QSlider>(d, "sidesSlider")->setValue(5);
    EXPECT_EQ(Child<QSpinBox>(d, "sides")->value(), 5);
    d->accept();
  });
  Send<sel::ToolEditParms_t>(ToolOfId(kToolIdNGon));
  EXPECT_EQ(LoadMultigonPrefs().polygon, 1);
  EXPECT_EQ(LoadMultigonPrefs().sides, 5);
  StoreMultigonPrefs(MultigonPrefs{});
  // The dizezevo pen: the maximum never below the minimum plus one.
  WhenDialogUp([](QDialog* d) {
    Child<QDoubleSpinBox>(d, "minWidth")->setValue(500);
    // The lower limit of the maximum follows the minimum as it changes: 500 + 1 = 501. A maximum
    // below that is pushed up along with it.
    EXPECT_EQ(Child<QDoubleSpinBox>(d, "maxWidth")->minimum(), 501);
    EXPECT_GE(Child<QDoubleSpinBox>(d, "maxWidth")->value(), 501);
    Child<QCheckBox>(d, "pressure")->setChecked(true);
    d->accept();
  });
  Send<sel::ToolEditParms_t>(ToolOfId(kToolIdDizezevo));
  EXPECT_EQ(LoadDizezevoPrefs().minWidth, F(500));
  EXPECT_GT(LoadDizezevoPrefs().maxWidth, F(500));
  EXPECT_EQ(LoadDizezevoPrefs().variableWeight, 1);
  // Calligraphic and variable weight are both on here, and the calligraphic id takes precedence.
  EXPECT_EQ(Send<sel::ToolGetDisplayID_t>(ToolOfId(kToolIdDizezevo)), 138) << "the calligraphic pen first";
  StoreDizezevoPrefs(DizezevoPrefs{});
}

TEST_F(ConstructionTest, AltClicksOnTheCellsSwitchTheArcVariantAndThePenMode) {
  StoreArcVariant(0);
  Obj arc = ToolOfId(kToolIdArc);
  std::vector<int16_t> ids;
  for (int i = 0; i < 6; ++i) {
    // The toggle comes before the reading, so the first id belongs to variant 1. The ids match the
    // variants 1, 2, 3, 4, 6 and 0 in turn.
    Send<sel::ToolToggleParms_t>(arc);
    ids.push_back(Send<sel::ToolGetDisplayID_t>(arc));
  }
  EXPECT_EQ(ids, (std::vector<int16_t>{145, 142, 146, 143, 144, 141}));
  StoreDizezevoPrefs(DizezevoPrefs{});  // calligraphic
  Obj pen = ToolOfId(kToolIdDizezevo);
  ids.clear();
  for (int i = 0; i < 4; ++i) {
    Send<sel::ToolToggleParms_t>(pen);
    ids.push_back(Send<sel::ToolGetDisplayID_t>(pen));
  }
  // (variable, calligraphic): (0,1) → (1,1) → (0,0) → (1,0) → (0,1).
  EXPECT_EQ(ids, (std::vector<int16_t>{138, 106, 137, 138}));
  StoreDizezevoPrefs(DizezevoPrefs{});
}

TEST_F(ConstructionTest, RecordsReadFromAFileAreCheckedAsTheyArrive) {
  char folder[] = "/tmp/kip-construction-prefs-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/prefs";
  // The bad values are written straight into the live records, past the Store functions, so that
  // they can reach the file.
  uint8_t* r44 = PrefGetPtr(44);
  PrefsPutField<uint16_t>(r44, 2, 0);      // sides 0
  PrefsPutField<Fixed>(r44, 6, F(2));      // ratio above 1
  PrefsPutField<int32_t>(PrefGetPtr(56), 0, 12);  // arc variant above 7
  ASSERT_TRUE(SavePreferencesTo(file).ok);
  // Loading fills the same live records again, so the values checked below are those after the
  // trip through the file.
  ASSERT_TRUE(LoadPreferencesFrom(file).ok);
  EXPECT_EQ(PrefsField<uint16_t>(PrefGetPtr(44), 2), 3);
  EXPECT_EQ(PrefsField<Fixed>(PrefGetPtr(44), 6), F(1));
  EXPECT_EQ(PrefsField<int32_t>(PrefGetPtr(56), 0), 0);
  // The file goes first, since rmdir removes only an empty folder.
  std::remove(file.c_str());
  rmdir(folder);
  StoreMultigonPrefs(MultigonPrefs{});
}

TEST_F(ConstructionTest, WithoutEditedCharactersTheReleaseIsASilentCancel) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "L");
  ASSERT_NE(ow, nullptr);
  Obj manager = DVGetDocMan(OutlineWinView(ow));
  // Posted after the window is open, so the tools have a document and a manager but no characters
  // to work on when the drag ends.
  PostCharSelection(nullptr);  // an empty list
  for (int32_t id : {kToolIdRect, kToolIdRotate, kToolIdPerspective, kToolIdNGon}) {
    Obj tool = ToolOfId(id);
    Send<sel::ToolBegin_t>(tool, 0, 0, manager, 1);
    Send<sel::ToolMoved_t>(tool, F(30), F(40), manager);
    const CaughtFailure c = CatchFailure([&] { Send<sel::ToolEnd_t>(tool, manager); });
    EXPECT_TRUE(c.failed) << id;
    // The end still fails, so nothing is recorded, but with code 0 and not a code such as 12060
    // that has a reason to report.
    EXPECT_EQ(c.code, 0) << id;
  }
}

// A stroke service for the tests: the samples as one polygon, closed.
Obj TestStroke(const StrokeRequest& req) {
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  Obj p = NewCubicPath();
  bool first = true;
  for (const auto& s : req.samples) {
    // Samples come in eighths of an internal unit. Shifting by 13 turns them into 16.16 numbers: a
    // sample of 8 becomes 8 * 8192 = 65536, which is 1.0.
    const Fixed x = static_cast<Fixed>(s.x) << 13, y = static_cast<Fixed>(s.y) << 13;
    if (first)
      Send<sel::Moveto_t>(p, x, y);
    else
      Send<sel::Lineto_t>(p, x, y);
    first = false;
  }
  MListInsLast(list, p);
  return list;
}

TEST_F(ConstructionTest, DizezevoSamplesMergeAndACircularTrailEndsAsOneClosedContour) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "L");
  ASSERT_NE(ow, nullptr);
  Obj l = d->chars.at("L");
  Obj v = OutlineWinView(ow);
  Obj manager = DVGetDocMan(v);
  Obj pen = ToolOfId(kToolIdDizezevo);
  DizezevoPrefs p;
  // Both flags off choose the plain pen, which draws no stamps and hands its whole trail to the
  // stroke service.
  p.calligraphic = 0;
  p.variableWeight = 0;
  StoreDizezevoPrefs(p);
  const size_t base = Triples(TagDictGet(l, tag::path)).size();
  // Without a stroke service a drag fails clearly and changes nothing.
  const PathStrokeService previous = SetPathStrokeService(nullptr);
  Send<sel::ToolBegin_t>(pen, 0, 0, manager, 1);
  Send<sel::ToolMoved_t>(pen, F(50), 0, manager);
  EXPECT_EQ(CatchFailure([&] { Send<sel::ToolEnd_t>(pen, manager); }).code, -108);
  EXPECT_EQ(Triples(TagDictGet(l, tag::path)).size(), base);
  // Points within the merge distance add no sample.
  Send<sel::ToolBegin_t>(pen, 0, 0, manager, 1);
  // These are raw fixed-point values, 1/65536 of a unit each, far below the merge distance. Only
  // the sample from the begin call remains.
  Send<sel::ToolMoved_t>(pen, 1, 1, manager);
  int32_t count = 0;
  DizezevoSamples(pen, &count);
  EXPECT_EQ(count, 1);
  // A circular trail through the test service: one closed contour.
  SetPathStrokeService(&TestStroke);
  // The drag begun above goes on: 36 steps of 10 degrees round a circle of radius 50 about (0,50).
  // It starts at (0,0), passes (50,50) at step 9 and ends where it began.
  for (int i = 1; i <= 36; ++i) {
    const double a = i * 10 * M_PI / 180;
    Send<sel::ToolMoved_t>(pen, F(50 * std::sin(a)), F(50 - 50 * std::cos(a)), manager);
  }
  ASSERT_FALSE(CatchFailure([&] { Send<sel::ToolEnd_t>(pen, manager); }).failed);
  Obj path = TagDictGet(l, tag::path);
  EXPECT_GT(Triples(path).size(), base);
  EXPECT_EQ(PathCountSelected(path), 0);
  Send<sel::DoUndo_t>(v, 120, 0);
  EXPECT_EQ(Triples(TagDictGet(l, tag::path)).size(), base);
  // Holding "2" widens the variable-weight pen by (max - min) / 64 a move.
  p.variableWeight = 1;
  StoreDizezevoPrefs(p);
  DizezevoSetPressure(0);
  // The key reaches the pen through the application's key events.
  QTest::keyPress(WindowHost(ow), Qt::Key_2);
  Send<sel::ToolBegin_t>(pen, 0, 0, manager, 1);
  // Read after the begin call, so that whatever the start of the drag does to the pressure is not
  // counted among the four moves.
  const int16_t atStart = DizezevoPressure();
  for (int i = 1; i <= 4; ++i) Send<sel::ToolMoved_t>(pen, F(20 * i), 0, manager);
  // While the key is down each move adds 1 to the pressure, so four moves add 4.
  EXPECT_EQ(DizezevoPressure(), atStart + 4);
  QTest::keyRelease(WindowHost(ow), Qt::Key_2);
  Send<sel::ToolMoved_t>(pen, F(100), 0, manager);
  EXPECT_EQ(DizezevoPressure(), atStart + 4) << "released: the pressure stays";
  const DizezevoSample* s = DizezevoSamples(pen, &count);
  ASSERT_GE(count, 3);
  const double step = D(EmScaleFromUser(p.maxWidth - p.minWidth)) / 64;
  // The widths are in eighths as well, hence the division. The last sample came after the key was
  // released and has the same width as the one before it, so the two before that release are
  // compared. The tolerance covers rounding to eighths.
  EXPECT_NEAR((s[count - 2].width - s[count - 3].width) / 8.0, step, 0.25);
  CatchFailure([&] { Send<sel::ToolEnd_t>(pen, manager); });
  Send<sel::DoUndo_t>(v, 120, 0);
  DizezevoSetPressure(0);
  // 40,000 samples: counted past 32,767, handed over whole.
  p.variableWeight = 0;
  StoreDizezevoPrefs(p);
  // Static, so that the service below can write to it without a capture.
  static int32_t handed = 0;
  SetPathStrokeService([](const StrokeRequest& req) -> Obj {
    handed = static_cast<int32_t>(req.samples.size());
    // A service may return null. The drag then ends without a failure and adds no contour, as the
    // unchanged point count below shows.
    return nullptr;
  });
  Send<sel::ToolBegin_t>(pen, 0, 0, manager, 1);
  // Half a unit per move keeps neighbouring samples apart so that they do not merge. x starts over
  // every 2000 moves while y rises by 1, which keeps the trail within 1000 units.
  for (int i = 1; i <= 40000; ++i) Send<sel::ToolMoved_t>(pen, F((i % 2000) * 0.5), F(i / 2000), manager);
  DizezevoSamples(pen, &count);
  // More than a signed 16-bit counter can hold, so a count kept in one would have wrapped around
  // by now.
  EXPECT_GT(count, 32767);
  ASSERT_FALSE(CatchFailure([&] { Send<sel::ToolEnd_t>(pen, manager); }).failed);
  EXPECT_EQ(handed, count);
  EXPECT_EQ(Triples(TagDictGet(l, tag::path)).size(), base);
  SetPathStrokeService(previous);
}

}  // namespace
}  // namespace kip::testing
