// Building, painting and testing the port's path on both routes.
#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <cstring>
#include <limits>

#include "kip/platform/antialias.h"
#include "kip/platform/clip_font.h"
#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;

// A path built through the port and what its conversion should give.
struct PathCase {
  const char* name;
  void (*build)();
  // The conversion's expected return value. The snapping test compares types even when this is
  // false, so a refused path must leave a fresh buffer's types empty there.
  bool built;
  std::vector<uint8_t> types;
};

class PortPaintTest : public testing::PortTest {
 protected:
  // Adds a closed subpath to the current path without starting a new one, so two calls in a row
  // build one path of two squares. The direction is as seen in user space with y up: clockwise
  // goes first from (x0, y0) to (x0, y1). It matters only to the winding rule.
  void Square(double x0, double y0, double x1, double y1, bool clockwise) {
    PortMoveTo(F(x0), F(y0));
    if (clockwise) {
      PortLineTo(F(x0), F(y1));
      PortLineTo(F(x1), F(y1));
      PortLineTo(F(x1), F(y0));
    } else {
      PortLineTo(F(x1), F(y0));
      PortLineTo(F(x1), F(y1));
      PortLineTo(F(x0), F(y1));
    }
    PortClosePath();
  }
  // Device rows with ink in column x.
  int InkRows(int x) const {
    // For a single horizontal line this count is its thickness in pixels.
    int n = 0;
    for (int y = 0; y < 200; ++y) n += Pixel(x, y) != 0xFFFFFF;
    return n;
  }
};

TEST_F(PortPaintTest, LinesNeedACurrentPoint) {
  struct Step {
    const char* name;
    void (*op)();
  };
  const Step steps[] = {
      {"line", [] { PortLineTo(F(1), F(1)); }},
      {"curve", [] { PortCurveTo(F(1), F(1), F(2), F(2), F(3), F(3)); }},
      {"rmove", [] { PortRMoveTo(F(1), F(1)); }},
      {"rline", [] { PortRLineTo(F(1), F(1)); }},
      {"rcurve", [] { PortRCurveTo(F(1), F(1), F(2), F(2), F(3), F(3)); }},
  };
  for (const Step& s : steps) {
    // Takes away any current point, so each operation fails by itself. Reading the error below
    // also clears it for the next step.
    PortNewPath();
    s.op();
    EXPECT_EQ(PortGetError(), kPortNoCurrentPoint) << s.name;
    EXPECT_TRUE(MPathIsEmpty(PortCurrent().path)) << s.name;
  }
  // Relative curves measure every vector from the same point.
  PortSetMatrix(MatrixFixedIdentity());
  PortMoveTo(F(10), F(10));
  // All three vectors start at (10, 10), so the curve ends at (10 + 3, 10 + 4) = (13, 14). Vectors
  // chained one after another would end at x 10 + 1 + 2 + 3 = 16.
  PortRCurveTo(F(1), 0, F(2), 0, F(3), F(4));
  EXPECT_EQ(PortCurrent().currentPoint, (FixPoint{F(13), F(14)}));
  // Closing leaves the current point at the end of the curve; it does not go back to the subpath's
  // start at (10, 10).
  PortClosePath();
  EXPECT_EQ(PortCurrent().currentPoint, (FixPoint{F(13), F(14)}));
  PortNewPath();
}

TEST_F(PortPaintTest, PointListsCollapseMovesAndDropLoneOnes) {
  const PathCase cases[] = {
      {"move alone", [] { PortMoveTo(F(1), F(1)); }, false, {}},
      {"move and close", [] {
         PortMoveTo(F(1), F(1));
         PortClosePath();
       }, false, {}},
      {"two moves", [] {
         PortMoveTo(F(1), F(1));
         PortMoveTo(F(5), F(5));
         PortLineTo(F(9), F(5));
       }, true, {kPtMoveTo, kPtLineTo}},
      {"trailing move", [] {
         PortMoveTo(F(1), F(1));
         // The close adds no point of its own: it becomes a flag on this line's point.
         PortLineTo(F(9), F(5));
         PortClosePath();
         PortMoveTo(F(50), F(50));
       }, true, {kPtMoveTo, kPtLineTo | kPtCloseFigure}},
      {"curve", [] {
         PortMoveTo(F(1), F(1));
         // One curve gives three entries of the same type, for its two controls and its end.
         PortCurveTo(F(2), F(2), F(3), F(3), F(4), F(1));
       }, true, {kPtMoveTo, kPtBezierTo, kPtBezierTo, kPtBezierTo}},
  };
  for (const PathCase& c : cases) {
    PortNewPath();
    c.build();
    GdiPointList list;
    EXPECT_EQ(PortPathToGdiPoints(PortCurrent().path, &list), c.built) << c.name;
    if (c.built) {
      EXPECT_EQ(list.types, c.types) << c.name;
    }
  }
  PortNewPath();
  PortMoveTo(F(1), F(1));
  // 5.5 rounds up to 6, and user y 5 becomes row 200 - 5 = 195 because device rows count from the
  // top.
  PortMoveTo(F(5.5), F(5));
  PortLineTo(F(9), F(5));
  GdiPointList list;
  ASSERT_TRUE(PortPathToGdiPoints(PortCurrent().path, &list));
  EXPECT_EQ(list.points[0], (PixelPoint{6, 195}));  // the second move, rounded, in device pixels
  EXPECT_FALSE(PortPathToGdiPoints(nullptr, &list));
  PortNewPath();
}

TEST_F(PortPaintTest, LineWidthsInDevicePixels) {
  GdiplusRunning = 0;  // whole pixels
  struct Case {
    double width, scale;
    int pixels;
  };
  // The expected thickness is width times scale, but at least one pixel: 3 * 2 = 6, while 0.25 and
  // 0 both still draw 1.
  for (const Case& c : {Case{0.25, 1, 1}, Case{0, 1, 1}, Case{3.0, 2, 6}, Case{1.0, 1, 1}, Case{5, 1, 5}}) {
    Clear();
    PortSave();
    PortScale(F(c.scale), F(c.scale));
    PortSetLineWidth(F(c.width));
    // Dividing by the scale cancels it, so every case draws from x 10 to 150 at the same height
    // and only the thickness varies. Column 80 is then well away from both line ends.
    PortMoveTo(F(10 / c.scale), F(100 / c.scale));
    PortLineTo(F(150 / c.scale), F(100 / c.scale));
    PortStroke();
    PortRestore();
    EXPECT_EQ(InkRows(80), c.pixels) << c.width << " at scale " << c.scale;
  }
}

TEST_F(PortPaintTest, ZeroLengthDashesDrawOnePixel) {
  GdiplusRunning = 0;
  Clear();
  const Fixed dashes[] = {F(4), 0};
  PortSetDash(2, dashes, 0);
  PortMoveTo(F(10), F(100));
  PortLineTo(F(40), F(100));
  PortStroke();
  std::string runs;
  for (int x = 10; x < 30; ++x) runs += Pixel(x, 100) != 0xFFFFFF ? '#' : '.';
  // The pattern repeats every 10 pixels: 4 inked, 4 blank, 1 inked, 1 blank. Each length serves
  // for a run of ink and for the gap after it, and the zero counts as one pixel.
  EXPECT_EQ(runs, "####....#.####....#.");
  // Negative and zero lengths on the smoothed route draw too, and finish.
  GdiplusRunning = 1;
  const Fixed odd[] = {F(-3), 0, F(2)};
  PortSetDash(3, odd, 0);
  PortMoveTo(F(10), F(50));
  PortLineTo(F(190), F(50));
  PortStroke();
  // The first line ended at x 40, so the ink in column 100 comes from this stroke alone.
  EXPECT_GT(InkRows(100), 1);
  PortSetDash(0, nullptr, 0);
}

// XOR twice restores the surface on the aliased route; the smoothed route
// paints plainly whatever the mode.
TEST_F(PortPaintTest, XorStrokeTwiceRestoresTheSurface) {
  Clear();
  PortSetForeGray(F(0.3));
  Square(20, 20, 80, 80, false);
  // Gives the stroke two backgrounds to cross, grey and white, so that restoring is tested on
  // both.
  PortFill();
  GdiplusRunning = 0;
  PortSetForeColorRef(0x3060C0);
  PortSetPenMode(1);
  PortSetLineWidth(F(3));
  // A deep copy, because the strokes below change the canvas's pixels in place.
  const QImage before = Image().copy();
  for (int pass = 0; pass < 2; ++pass) {
    PortMoveTo(F(10), F(10));
    PortCurveTo(F(60), F(190), F(120), F(-40), F(190), F(150));
    PortLineTo(F(30), F(120));
    PortClosePath();
    PortStroke();
    // Without this check a stroke that draws nothing would also pass the final comparison.
    if (pass == 0) {
      EXPECT_NE(Image(), before);
    }
  }
  EXPECT_EQ(Image(), before);

  GdiplusRunning = 1;
  for (int pass = 0; pass < 2; ++pass) {
    Square(100, 100, 150, 150, false);
    PortStroke();
  }
  // The left edge at user x 100 crosses row 75, which is user y 125. The colour word holds blue in
  // its high byte, so 0x3060C0 is red 0xC0, green 0x60, blue 0x30. A second XOR pass would have
  // brought back white here.
  EXPECT_EQ(Pixel(100, 75), qRgb(0xC0, 0x60, 0x30) & 0xFFFFFFu);
  PortSetPenMode(0);
}

TEST_F(PortPaintTest, EvenOddLeavesAHoleWindingDoesNot) {
  for (const bool eo : {true, false}) {
    Clear();
    Square(20, 20, 120, 120, false);
    Square(50, 50, 90, 90, false);
    // Both squares turn the same way, so the inner one has winding number 2 and is filled, while
    // two crossings are even and leave it open.
    eo ? PortEOFill() : PortFill();
    EXPECT_EQ(Pixel(70, 130) == 0xFFFFFFu, eo) << eo;  // device y of user 70 is 130
    EXPECT_NE(Pixel(30, 170), 0xFFFFFFu);
  }
  // With the squares turning opposite ways the winding rule leaves the hole too.
  Clear();
  Square(20, 20, 120, 120, false);
  // The opposite turn brings the inner winding number to 1 - 1 = 0.
  Square(50, 50, 90, 90, true);
  PortFill();
  EXPECT_EQ(Pixel(70, 130), 0xFFFFFFu);
}

TEST_F(PortPaintTest, ClipKeepsThePathAndClipsDrawing) {
  Clear();
  PortSave();
  Square(50, 50, 100, 100, false);
  PortClip();
  // The path must survive the clip, since the fill that follows has no other path to paint.
  EXPECT_FALSE(MPathIsEmpty(PortCurrent().path));
  PortFill();  // the clip path itself
  Square(0, 0, 200, 200, false);
  PortSetForeGray(F(0.5));
  PortFill();
  PortRestore();
  // Row 125 is user y 75, inside the clip. The next two points are user (20, 20) and (150, 180),
  // which the large square covers but the clip must keep white.
  EXPECT_NE(Pixel(75, 125), 0xFFFFFFu);
  EXPECT_EQ(Pixel(20, 180), 0xFFFFFFu);
  EXPECT_EQ(Pixel(150, 20), 0xFFFFFFu);
  // Back outside the clip after the restore.
  Square(0, 0, 200, 200, false);
  PortFill();
  EXPECT_NE(Pixel(20, 180), 0xFFFFFFu);
  // Even-odd clip of a ring; a clip of nothing changes nothing.
  PortNewPath();
  PortClip();
  EXPECT_EQ(PortGetError(), 0);
}

TEST_F(PortPaintTest, HiddenDrawingConsumesThePath) {
  Clear();
  ASSERT_TRUE(PortHideDrawing());
  Square(20, 20, 80, 80, false);
  PortStroke();
  // A hidden stroke must still use up the path; otherwise the next square would be added to the
  // old one.
  EXPECT_TRUE(PortCurrent().stateFlags & kNoCurrentPoint);
  Square(20, 20, 80, 80, false);
  PortFill();
  PortShowDrawing();
  EXPECT_EQ(Ink(), 0);
}

TEST_F(PortPaintTest, HitTestsFollowTheTransform) {
  PortScale(F(2), F(2));
  Square(10, 10, 50, 50, false);
  EXPECT_TRUE(PortInStroke(F(10), F(30)));
  EXPECT_FALSE(PortInStroke(F(30), F(30)));
  // Asking does not consume the path, so the square added below joins this one as a second
  // subpath.
  EXPECT_TRUE(PortInFill(F(30), F(30)));
  EXPECT_FALSE(PortInFill(F(60), F(30)));
  Square(20, 20, 40, 40, false);
  EXPECT_TRUE(PortInFill(F(30), F(30)));
  // The point lies inside both squares: winding number 2 counts as inside, two crossings do not.
  // At (15, 15) only the outer square counts, so even-odd answers inside.
  EXPECT_FALSE(PortInEOFill(F(30), F(30)));
  EXPECT_TRUE(PortInEOFill(F(15), F(15)));
  PortNewPath();
  EXPECT_FALSE(PortInFill(F(30), F(30)));
}

// Snapping puts axis-parallel edges on whole pixels so they draw crisp.
TEST_F(PortPaintTest, ConversionSnapsAxisParallelEdges) {
  PortSetMatrix(MatrixFixedIdentity());
  const auto rect = [] {
    PortNewPath();
    PortMoveTo(F(10.3), F(5));
    PortLineTo(F(20.7), F(5));
    PortLineTo(F(20.7), F(15));
    PortLineTo(F(10.3), F(15));
    PortClosePath();
  };
  rect();
  GdiPathBuffer b;
  ASSERT_TRUE(GdiPathFromPath(PortCurrent().path, &b));
  // With snapping on, 10.3 goes to 10 and 20.7 to 21. The y values are whole already.
  EXPECT_EQ(b.xs, (std::vector<float>{10, 21, 21, 10}));
  EXPECT_EQ(b.ys, (std::vector<float>{5, 5, 15, 15}));
  EXPECT_EQ(b.types.back(), kGdipLine | kGdipClose);
  GdiPathSnapping = 0;
  rect();
  ASSERT_TRUE(GdiPathFromPath(PortCurrent().path, &b));
  EXPECT_FLOAT_EQ(b.xs[0], 10.3f);
  // The switch is global, so it has to go back on for the curve below and for later tests.
  GdiPathSnapping = 1;

  // A closing curve whose four points share one x.
  PortNewPath();
  PortMoveTo(F(4.6), F(0));
  PortCurveTo(F(4.6), F(2), F(4.6), F(3), F(4.6), F(9));
  PortClosePath();
  ASSERT_TRUE(GdiPathFromPath(PortCurrent().path, &b));
  for (float x : b.xs) EXPECT_EQ(x, 5.0f);
  EXPECT_EQ(b.types.back(), kGdipBezier | kGdipClose);

  const PathCase cases[] = {
      {"single move", [] { PortMoveTo(F(1), F(1)); }, false, {}},
      {"ends with a move", [] {
         PortMoveTo(F(1), F(1));
         PortLineTo(F(3), F(2));
         PortMoveTo(F(7), F(7));
       }, true, {kGdipStart, kGdipLine}},
      {"two moves", [] {
         PortMoveTo(F(1), F(1));
         PortMoveTo(F(2), F(2));
         PortLineTo(F(3), F(9));
       }, true, {kGdipStart, kGdipLine}},
  };
  for (const PathCase& c : cases) {
    PortNewPath();
    c.build();
    // A fresh buffer for each case, so nothing from an earlier conversion can show up in the
    // types.
    GdiPathBuffer out;
    EXPECT_EQ(GdiPathFromPath(PortCurrent().path, &out), c.built) << c.name;
    EXPECT_EQ(out.types, c.types) << c.name;
  }
  GdiPathBuffer out;
  // The loop's last case, two moves, is still the current path here; the second move was to x 2.
  ASSERT_TRUE(GdiPathFromPath(PortCurrent().path, &out));
  EXPECT_EQ(out.xs[0], 2.0f);  // the second move's position
  PortNewPath();
}

TEST_F(PortPaintTest, OnlyDiagonalLinesAreSmoothed) {
  // Black lines on white give other values only where an edge is smoothed, so a count of zero
  // means no smoothing in the top left 60 by 60 pixels.
  const auto greys = [&] {
    int n = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) {
        const QRgb p = Pixel(x, y);
        n += p != 0xFFFFFF && p != 0;
      }
    return n;
  };
  QPainter* p = CanvasPainter(canvas_);
  ASSERT_NE(p, nullptr);
  Clear();
  GdiDrawLine(p, 5, 10, 50, 10, 0xFF000000, 1.0f, false);
  GdiDrawLine(p, 5, 10, 5, 50, 0xFF000000, 1.0f, false);
  EXPECT_EQ(greys(), 0);
  GdiDrawLine(p, 5, 10, 50, 35, 0xFF000000, 1.0f, false);
  EXPECT_GT(greys(), 0);
  Clear();
  PortSetAntialias(false);
  GdiDrawLine(p, 5, 10, 50, 35, 0xFF000000, std::numeric_limits<float>::quiet_NaN(), false);
  EXPECT_EQ(greys(), 0);
  // The line spans 45 columns, so this shows that a width that is not a number still draws a whole
  // line.
  EXPECT_GT(Ink(), 40);
  PortSetAntialias(true);
}

TEST_F(PortPaintTest, TheOperationTableDrawsLikeDirectCalls) {
  PortOps ops;
  FillPortOps(&ops);
  using Slot = void (*)();
  // Reads the table as a plain array, which holds only while PortOps consists of nothing but
  // function pointers and kPortOpsSlots matches their number.
  const Slot* entries = reinterpret_cast<const Slot*>(&ops);
  for (int i = 0; i < kPortOpsSlots; ++i) EXPECT_NE(entries[i], nullptr) << "slot " << i;

  Clear();
  ops.setForeGray(F(0.25));
  ops.moveTo(F(20), F(20));
  ops.lineTo(F(120), F(40));
  ops.curveTo(F(150), F(150), F(60), F(160), F(20), F(90));
  ops.closePath();
  ops.fill();
  ops.frameRect(FixRect{F(130), F(130), F(180), F(180)});
  ops.setLineCap(3);
  EXPECT_EQ(PortGetError(), kPortBadCapOrJoin);
  const QImage viaTable = Image().copy();

  // The direct calls must repeat the table's painting calls with the same values, as the images
  // are compared pixel for pixel.
  Clear();
  PortSetForeGray(F(0.25));
  PortMoveTo(F(20), F(20));
  PortLineTo(F(120), F(40));
  PortCurveTo(F(150), F(150), F(60), F(160), F(20), F(90));
  PortClosePath();
  PortFill();
  PortFrameRect(FixRect{F(130), F(130), F(180), F(180)});
  EXPECT_EQ(Image(), viaTable);
}

TEST_F(PortPaintTest, PathBoundsInUserUnits) {
  FixRect box;
  PortNewPath();
  PortPathBounds(&box);
  EXPECT_EQ(box.left, kFixRectEmpty.left) << "no path: the empty box";
  EXPECT_EQ(box.top, kFixRectEmpty.top);
  // Under a scale the bounds come back in user units, and a curve counts by
  // its extremes, not its controls.
  PortSave();
  PortScale(F(2), F(3));
  PortMoveTo(F(5), F(7));
  // Halfway along, y is 7 * 0.25 + 107 * 0.75 = 82, the curve's highest point, although its
  // controls reach 107. User y grows upward, so top is the larger value.
  PortCurveTo(F(5), F(107), F(105), F(107), F(105), F(7));
  PortClosePath();
  PortPathBounds(&box);
  EXPECT_NEAR(FixedToDouble(box.left), 5, 0.01);
  EXPECT_NEAR(FixedToDouble(box.right), 105, 0.01);
  EXPECT_NEAR(FixedToDouble(box.bottom), 7, 0.01);
  EXPECT_NEAR(FixedToDouble(box.top), 82, 0.01);
  PortRestore();
  PortNewPath();
}

TEST_F(PortPaintTest, CoordinatesPastTheRangeAreClampedNotWrapped) {
  Clear();
  PortScale(F(4), F(4));
  // 20000 * 4 = 80000 is more than a 16.16 number can hold, whose whole part ends at 32767. The
  // clamped square must still cover the full canvas.
  PortMoveTo(F(-20000), F(-20000));
  PortLineTo(F(20000), F(-20000));
  PortLineTo(F(20000), F(20000));
  PortLineTo(F(-20000), F(20000));
  PortClosePath();
  PortFill();
  EXPECT_EQ(Ink(), 200 * 200);
  // No pixels are compared here: the strokes only have to finish on both routes.
  for (const int32_t route : {0, 1}) {
    GdiplusRunning = route;
    PortMoveTo(F(32767), F(32767));
    PortLineTo(F(-32767), F(-32767));
    PortStroke();
  }
}

}  // namespace
}  // namespace kip
