// Path objects, curve subdivision, the stroke hit test and dash patterns.
#include <gtest/gtest.h>

#include <QRegion>
#include <cmath>
#include <fstream>
#include <sstream>

#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "kip/testing/oracles.h"
#include "support/glyph_outlines.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;

class PathTest : public testing::PortTest {};

// Takes a reference for the test to own; each one is matched by an ObjectRelease once the object
// is done with.
Obj Retained(Obj o) { return ObjectRetain(o); }

TEST_F(PathTest, BoundsIncludeControlPointsAndStartInverted) {
  Obj path = Retained(NewMPath());
  FixRect r;
  Send<sel::MPathGetBBox_t>(path, &r, nullptr);
  // The empty box has its left at the largest value and its right at the smallest, so the first
  // point added replaces both through plain minimum and maximum.
  EXPECT_EQ(r.left, F(32767));
  EXPECT_EQ(r.bottom, F(32767));
  EXPECT_EQ(r.right, F(-32767));
  EXPECT_EQ(r.top, F(-32767));

  Send<sel::MPathMove_t>(path, 0, 0);
  // The curve itself only rises to 7.5, three quarters of the way to its control points, so a top
  // of 10 shows that the control points are counted.
  Send<sel::MPathCurve_t>(path, 0, F(10), F(10), F(10), F(10), 0);
  Send<sel::MPathClose_t>(path);
  Send<sel::MPathGetBBox_t>(path, &r, nullptr);
  EXPECT_EQ(r.top, F(10));
  EXPECT_EQ(r.right, F(10));
  EXPECT_EQ(r.bottom, 0);

  Matrix twice;
  // The negative scale turns y from 0..10 into -20..0. The bottom must come out as -20, which
  // needs the box ordered anew after the transform.
  MatrixSetScale(&twice, F(2), F(-2));
  Send<sel::MPathGetBBox_t>(path, &r, &twice);
  EXPECT_EQ(r.right, F(20));
  EXPECT_EQ(r.bottom, F(-20));
  ObjectRelease(path);
}

TEST_F(PathTest, StorageGrowsInStepsOf1000Bytes) {
  Obj path = Retained(NewMPath());
  Send<sel::MPathMove_t>(path, 0, 0);
  // A move or a line takes 10 bytes, a 2-byte kind and two 4-byte coordinates. One move and 99
  // lines fill the first 1000 bytes exactly, and the next line forces the second step.
  for (int i = 1; i <= 99; ++i) Send<sel::MPathLine_t>(path, F(i), 0);
  EXPECT_EQ(MPathUsedBytes(path), 1000u);
  EXPECT_EQ(MPathCapacityBytes(path), 1000);
  Send<sel::MPathLine_t>(path, F(100), 0);
  EXPECT_EQ(MPathCapacityBytes(path), 2000);
  EXPECT_EQ(MPathMoveCount(path), 1u);

  // The walk hands back what was stored, in order.
  struct Count : PathSink {
    int moves = 0, lines = 0;
    Fixed lastX = 0;
    void Move(Fixed, Fixed) override { ++moves; }
    void Line(Fixed x, Fixed) override {
      ++lines;
      lastX = x;
    }
    void Curve(Fixed, Fixed, Fixed, Fixed, Fixed, Fixed) override {}
    void Close() override {}
  } count;
  Send<sel::MPathForAll_t>(path, nullptr, &count);
  EXPECT_EQ(count.moves, 1);
  EXPECT_EQ(count.lines, 100);
  // The last line handed over must be the last one stored, which a count alone would not show.
  EXPECT_EQ(count.lastX, F(100));
  Send<sel::MPathClear_t>(path);
  EXPECT_TRUE(MPathIsEmpty(path));
  EXPECT_EQ(MPathMoveCount(path), 0u);
  ObjectRelease(path);
}

TEST_F(PathTest, StrokeHitWithinThreePixelsAtWidthOne) {
  Obj path = Retained(NewMPath());
  Send<sel::MPathMove_t>(path, F(10), F(50));
  Send<sel::MPathLine_t>(path, F(100), F(50));
  struct Case {
    double x, y;
    bool hit;
  };
  // The tolerance holds across the line and past its ends: y = 53 hits and 54 misses, and x = 8
  // and 102 hit just beyond the ends where 6 misses.
  const Case cases[] = {{50, 50, true},  {50, 53, true}, {50, 48, true},  {50, 54, false},
                        {50, 46, false}, {8, 50, true},  {102, 50, true}, {6, 50, false}};
  for (const Case& c : cases) EXPECT_EQ(Send<sel::MPathInStroke_t>(path, F(c.x), F(c.y), nullptr), c.hit) << c.x << "," << c.y;

  // A curve is tested chord by chord; the closing segment too.
  Obj curve = Retained(NewMPath());
  Send<sel::MPathMove_t>(curve, 0, 0);
  // At its middle the curve passes through (50, 75), and the close runs back along y = 0. The
  // point (50, 40) is therefore 35 from the one and 40 from the other.
  Send<sel::MPathCurve_t>(curve, 0, F(100), F(100), F(100), F(100), 0);
  Send<sel::MPathClose_t>(curve);
  EXPECT_TRUE(Send<sel::MPathInStroke_t>(curve, F(50), F(75), nullptr));   // on the curve's top
  EXPECT_FALSE(Send<sel::MPathInStroke_t>(curve, F(50), F(40), nullptr));  // inside, far from both
  EXPECT_TRUE(Send<sel::MPathInStroke_t>(curve, F(50), F(2), nullptr));    // on the close

  // Under a matrix the test runs on a copy; the path is unchanged.
  Matrix shift;
  MatrixSetTranslate(&shift, F(0), F(20));
  // The shift moves the line up to y = 70, so the hit there depends on the matrix. The unchanged
  // edit count and the later hit at y = 50 show that the stored points did not move.
  const uint32_t edits = MPathEditCount(path);
  EXPECT_TRUE(Send<sel::MPathInStroke_t>(path, F(50), F(70), &shift));
  EXPECT_EQ(MPathEditCount(path), edits);
  EXPECT_TRUE(Send<sel::MPathInStroke_t>(path, F(50), F(50), nullptr));
  ObjectRelease(curve);
  ObjectRelease(path);
}

TEST_F(PathTest, CachedRegionFollowsEditsAndStaysWithItsPath) {
  Obj path = Retained(NewMPath());
  Send<sel::MPathMove_t>(path, F(10), F(10));
  Send<sel::MPathLine_t>(path, F(20), F(10));
  Send<sel::MPathLine_t>(path, F(20), F(20));
  Send<sel::MPathLine_t>(path, F(10), F(20));
  Send<sel::MPathClose_t>(path);
  // The path owns the region it returns, so the test never deletes it, and asks again after an
  // edit instead of using the old pointer.
  const QRegion* r = Send<sel::_MPathGetRgn_t>(path, kWindingRule, nullptr);
  EXPECT_EQ(r->boundingRect(), QRect(10, 10, 10, 10));
  EXPECT_EQ(Send<sel::_MPathGetRgn_t>(path, kWindingRule, nullptr), r);  // cached

  // A clone builds its own region; freeing it leaves the original's intact.
  Obj copy = Retained(Send<sel::Clone_t>(path));
  Send<sel::MPathMove_t>(copy, F(50), F(50));
  Send<sel::MPathLine_t>(copy, F(60), F(50));
  Send<sel::MPathLine_t>(copy, F(60), F(60));
  Send<sel::MPathClose_t>(copy);
  // Inside the triangle that only the copy has: 8 across and 2 up from its corner at (50, 50).
  EXPECT_TRUE(Send<sel::_MPathGetRgn_t>(copy, kWindingRule, nullptr)->contains(QPoint(58, 52)));
  ObjectRelease(copy);
  // Asked after the copy is gone: the original must have neither the copy's triangle nor a region
  // freed along with it.
  EXPECT_EQ(Send<sel::_MPathGetRgn_t>(path, kWindingRule, nullptr)->boundingRect(), QRect(10, 10, 10, 10));

  // An append makes the cached region stale.
  Send<sel::MPathMove_t>(path, F(100), F(100));
  Send<sel::MPathLine_t>(path, F(110), F(100));
  Send<sel::MPathLine_t>(path, F(110), F(110));
  Send<sel::MPathClose_t>(path);
  EXPECT_TRUE(Send<sel::_MPathGetRgn_t>(path, kWindingRule, nullptr)->contains(QPoint(108, 102)));
  ObjectRelease(path);
}

// A stream that does not decode fails clearly instead of being read past.
TEST_F(PathTest, UnknownKindFailsTheWalk) {
  Obj path = Retained(NewMPath());
  Send<sel::MPathMove_t>(path, F(1), F(1));
  // An element starts with its 2-byte kind, so this overwrites the kind of the first move and
  // leaves its coordinates alone.
  const int16_t bogus = 7;
  std::memcpy(ObjectGetElements(path), &bogus, 2);
  FixRect r;
  const CaughtFailure f = CatchFailure([&] { Send<sel::MPathGetBBox_t>(path, &r, nullptr); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailBadDocument);
  ObjectRelease(path);
}

// Bounds of every glyph of a CFF font against fontTools' control bounds
// (fixture made by tests/data/make_control_bounds.py).
TEST_F(PathTest, BoundsMatchFontToolsOnEveryGlyph) {
  std::string font;
  KIP_REQUIRE_FONT(font, "NimbusSans-Regular.otf");
  testing::GlyphFont glyphs(font);
  ASSERT_TRUE(glyphs.ok());
  std::ifstream fixture(KIP_TEST_DATA_DIR "/nimbus_sans_control_bounds.txt");
  ASSERT_TRUE(fixture) << "fixture missing";
  std::string line;
  int checked = 0;
  while (std::getline(fixture, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    int gid;
    // Read as text because this column holds either the word "none" or the first of four numbers.
    std::string first;
    in >> gid >> first;
    std::vector<testing::GlyphElement> outline;
    ASSERT_TRUE(glyphs.Outline(gid, &outline)) << gid;
    // A new path for each glyph, since bounds only grow as elements are added.
    Obj path = Retained(NewMPath());
    for (const auto& e : outline) {
      switch (e.kind) {
        case testing::GlyphElement::Move: Send<sel::MPathMove_t>(path, F(e.x[0]), F(e.y[0])); break;
        case testing::GlyphElement::Line: Send<sel::MPathLine_t>(path, F(e.x[0]), F(e.y[0])); break;
        case testing::GlyphElement::Curve:
          Send<sel::MPathCurve_t>(path, F(e.x[0]), F(e.y[0]), F(e.x[1]), F(e.y[1]), F(e.x[2]), F(e.y[2]));
          break;
        case testing::GlyphElement::Close: Send<sel::MPathClose_t>(path); break;
      }
    }
    FixRect r;
    Send<sel::MPathGetBBox_t>(path, &r, nullptr);
    ObjectRelease(path);
    // A glyph without an outline, such as a space, keeps the inverted starting box.
    if (first == "none") {
      EXPECT_EQ(r.left, F(32767)) << gid;
      continue;
    }
    // The remaining columns follow in the order bottom, right and top.
    double b[4] = {std::stod(first)};
    in >> b[1] >> b[2] >> b[3];
    EXPECT_EQ(r.left, F(b[0])) << gid;
    EXPECT_EQ(r.bottom, F(b[1])) << gid;
    EXPECT_EQ(r.right, F(b[2])) << gid;
    EXPECT_EQ(r.top, F(b[3])) << gid;
    ++checked;
  }
  // Without this an empty or cut-off fixture would pass with nothing compared. Glyphs marked
  // "none" are not counted.
  EXPECT_GT(checked, 800);
}

// The pieces are written as end points into the caller's array of 64, without the start point.
// Even a curve that is a single point gives one piece.
TEST(BezierSubdivide, PiecesAreFlatAndAtMost64) {
  struct Case {
    double p[8];
  };
  // The loop ends where it starts, so its chord has no length although the curve is far from flat.
  // In the last row, coordinates differ by 60000, more than a 16.16 value can hold, which strains
  // the arithmetic between points.
  const Case cases[] = {
      {{0, 0, 0, 100, 100, 100, 100, 0}},         // arch
      {{0, 0, 1000, 1000, -1000, 1000, 0, 0}},    // loop back to the start
      {{0, 0, 0, 0, 0, 0, 0, 0}},                 // a point
      {{0, 0, 10, 0, 20, 0, 30, 0}},              // a straight line
      {{-30000, -30000, 30000, -30000, 30000, 30000, -30000, 30000}},
  };
  for (const Case& c : cases) {
    FixPoint out[64];
    const int n = BezierSubdivide(out, F(c.p[0]), F(c.p[1]), F(c.p[2]), F(c.p[3]), F(c.p[4]), F(c.p[5]),
                                  F(c.p[6]), F(c.p[7]));
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 64);
    // The end must be exact, not merely close, or the next segment of a path would not join on.
    EXPECT_EQ(out[n - 1], (FixPoint{F(c.p[6]), F(c.p[7])}));
  }
  // The chords of a small arch stay within about a unit of the curve.
  FixPoint out[64];
  const int n = BezierSubdivide(out, 0, 0, 0, F(100), F(100), F(100), F(100), 0);
  EXPECT_GT(n, 8);
  // The output leaves out the start of the curve, so the first chord has to begin from it here.
  FixPoint prev{0, 0};
  for (int i = 0; i < n; ++i) {
    // The middle of a chord is about where it strays furthest from a smooth curve, so its distance
    // to the nearest of 2001 points on the curve stands for the whole chord.
    const double mx = (FixedToDouble(prev.x) + FixedToDouble(out[i].x)) / 2;
    const double my = (FixedToDouble(prev.y) + FixedToDouble(out[i].y)) / 2;
    double best = 1e9;
    for (int k = 0; k <= 2000; ++k) {
      const double t = k / 2000.0, u = 1 - t;
      // The cubic Bezier formula with the terms that are zero for these control points left out.
      const double bx = 3 * u * t * t * 100 + t * t * t * 100, by = 3 * u * u * t * 100 + 3 * u * t * t * 100;
      best = std::min(best, std::hypot(bx - mx, by - my));
    }
    EXPECT_LT(best, 1.5) << i;
    prev = out[i];
  }
}

TEST(SegmentHitsBox, ClipsAgainstPixelCentres) {
  const PixelBox box{10, 10, 20, 20};
  EXPECT_TRUE(SegmentHitsBox({12, 12}, {15, 15}, box));
  // Both ends lie outside and the segment still crosses the box, so testing the end points would
  // not be enough.
  EXPECT_TRUE(SegmentHitsBox({0, 15}, {30, 15}, box));
  EXPECT_FALSE(SegmentHitsBox({0, 0}, {30, 0}, box));
  EXPECT_FALSE(SegmentHitsBox({0, 0}, {9, 30}, box));
  EXPECT_TRUE(SegmentHitsBox({0, 0}, {30, 30}, box));
  // The ranges of x and y overlap the box, yet the segment follows x + y = 25 and the nearest
  // corner has a sum of 40. Comparing bounding boxes alone would report a hit.
  EXPECT_FALSE(SegmentHitsBox({0, 25}, {25, 0}, PixelBox{20, 20, 30, 30}));
}

TEST_F(PathTest, DashKeepsItsLengthsInOrder) {
  const Fixed lengths[] = {F(2), F(1), F(0.5)};
  Obj dash = Retained(NewMDash(3, lengths, F(1.5)));
  EXPECT_EQ(MDashGetCount(dash), 3);
  EXPECT_EQ(MDashGetDash(dash, 0), F(2));
  EXPECT_EQ(MDashGetDash(dash, 1), F(1));
  EXPECT_EQ(MDashGetDash(dash, 2), F(0.5));
  EXPECT_EQ(MDashGetDash(dash, 3), 0);  // outside the pattern
  EXPECT_EQ(MDashGetOffset(dash), F(1.5));
  ObjectRelease(dash);
  // The port makes no pattern of no lengths.
  PortSetDash(0, lengths, 0);
  // The count decides, even though the array passed is not null.
  EXPECT_EQ(PortCurrent().dash, nullptr);
  PortSetDash(3, lengths, 0);
  EXPECT_NE(PortCurrent().dash, nullptr);
  // A count of zero also takes away the pattern set just before.
  PortSetDash(0, nullptr, 0);
  EXPECT_EQ(PortCurrent().dash, nullptr);
}

}  // namespace
}  // namespace kip
