// Shapes as paths, editor outlines as point lists, and the smoothed
// route's shape and image helpers.
#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>

#include "kip/platform/antialias.h"
#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;

class ShapesTest : public testing::PortTest {
 protected:
  // The port's path walked back in user coordinates (identity transform).
  struct Rec : PathSink {
    // One row per path element: a tag (1 move, 2 line, 3 curve, 0 close), then its coordinates. In
    // a curve row the control points are at index 1 to 4 and the end point at 5 and 6.
    std::vector<std::vector<Fixed>> e;
    void Move(Fixed x, Fixed y) override { e.push_back({1, x, y}); }
    void Line(Fixed x, Fixed y) override { e.push_back({2, x, y}); }
    void Curve(Fixed a, Fixed b, Fixed c, Fixed d, Fixed x, Fixed y) override { e.push_back({3, a, b, c, d, x, y}); }
    void Close() override { e.push_back({0}); }
  };
  std::vector<std::vector<Fixed>> Walk() {
    Rec r;
    // Reads the path the port holds at this moment, so a test builds the shape first and walks it
    // before building the next.
    Send<sel::MPathForAll_t>(PortCurrent().path, nullptr, &r);
    return r.e;
  }
};

TEST_F(ShapesTest, OvalsAndRoundedRectanglesAsPaths) {
  PortSetMatrix(MatrixFixedIdentity());
  PortOvalPath(FixRect{0, 0, F(100), F(50)});
  const auto oval = Walk();
  // A move, four quarter curves and a close. The path starts at the middle of the left side and
  // runs over the top, the right and the bottom back to (0, 25).
  ASSERT_EQ(oval.size(), 6u);
  EXPECT_EQ(oval[0], (std::vector<Fixed>{1, 0, F(25)}));
  EXPECT_EQ(oval[1][1], 0);
  // 36195 / 65536 is about 0.5523, the usual factor for a quarter ellipse drawn as one cubic, so
  // the control point sits at 25 + 25 * 0.5523, about 38.8.
  EXPECT_EQ(oval[1][2], F(25) + FixedMul(F(25), 36195));  // first control point
  EXPECT_EQ(oval[1][5], F(50));                           // through (50, 50)
  EXPECT_EQ(oval[1][6], F(50));
  EXPECT_EQ(oval[2][5], F(100));
  EXPECT_EQ(oval[3][6], 0);                               // through (50, 0)
  EXPECT_EQ(oval[4][5], 0);
  EXPECT_EQ(oval[4][6], F(25));

  const FixRect r{F(10), F(10), F(50), F(30)};
  PortRoundRectPath(r, 0);
  const auto square = Walk();
  // Radius 0 must give the plain rectangle, element for element. Equality also shows that a new
  // shape replaces the path, as an appended one would make the second walk longer.
  PortRectPath(r);
  EXPECT_EQ(Walk(), square);
  // A radius past half the width leaves no horizontal straight sides.
  PortRoundRectPath(FixRect{0, 0, F(40), F(100)}, F(30));
  // Half of 40 is 20, so with a radius of 30 the corner curves use up the whole width, and the
  // lines left are the sides at x = 0 and x = 40.
  int lines = 0;
  for (const auto& e : Walk()) {
    if (e[0] != 2) continue;
    ++lines;
    EXPECT_TRUE(e[1] == 0 || e[1] == F(40));  // vertical sides only
  }
  EXPECT_EQ(lines, 2);
  PortNewPath();
}

TEST_F(ShapesTest, RectanglesTakeTheCanvasRouteOnlyWhenAxisAligned) {
  Clear();
  PortSetPenMode(1);  // the canvas primitives honour xor; the smoothed path route does not
  PortSetForeGray(0);
  const FixRect r{F(20), F(20), F(80), F(80)};
  PortScale(F(2), F(1));
  PortFrameRect(r);
  // Under xor the second frame cancels the first, so no ink means the canvas route was taken.
  // After the turn the same pair leaves ink, which shows the path route.
  PortFrameRect(r);
  EXPECT_EQ(Ink(), 0);
  PortRotate(F(30));
  PortFrameRect(r);
  PortFrameRect(r);
  EXPECT_GT(Ink(), 0);
  EXPECT_EQ(PortDepth(), 0);
  PortSetPenMode(0);
}

// A stand-in for the model's outlines: one closed and one open cubic list.
struct TwoContours : PortOutline {
  int32_t MemberCount() const override { return 3; }
  // Member 1 is not cubic and must be passed over: it adds nothing to the expected types.
  bool MemberIsCubic(int32_t m) const override { return m != 1; }
  int32_t PointCount(int32_t m) const override { return m == 0 ? 6 : 6; }
  FixPoint Point(int32_t m, int32_t i) const override {
    static const double pts[6][2] = {{10, 10}, {20, 10}, {30, 20}, {30, 30}, {30, 40}, {10, 40}};
    // Puts the open contour 100 to the right of the closed one, so the overall bounds end at 30 +
    // 100 = 130.
    const double shift = m == 2 ? 100 : 0;
    return FixPoint{F(pts[i][0] + shift), F(pts[i][1])};
  }
  bool IsClosed(int32_t m) const override { return m == 0; }
};

TEST_F(ShapesTest, OutlinesBecomePointLists) {
  PortSetMatrix(MatrixFixedIdentity());
  GdiPointList list;
  ASSERT_TRUE(PortCompPathToGdiPoints(TwoContours{}, &list));
  // The closed member's six points give a move and two cubics, the second ending on the first
  // point again: 1 + 6 entries. The open one gives a move and one cubic, 1 + 3, because its last
  // two points cannot fill another and are dropped.
  const std::vector<uint8_t> types = {kPtMoveTo,   kPtBezierTo, kPtBezierTo, kPtBezierTo, kPtBezierTo, kPtBezierTo,
                                      kPtBezierTo | kPtCloseFigure, kPtMoveTo, kPtBezierTo, kPtBezierTo, kPtBezierTo};
  EXPECT_EQ(list.types, types);
  EXPECT_EQ(list.points[6], (PixelPoint{10, 10}));
  EXPECT_EQ(list.bounds.right, F(130));

  // Three open points are fewer than the four a cubic needs, so no curve can be made and the call
  // returns false.
  struct Tiny : TwoContours {
    int32_t MemberCount() const override { return 1; }
    int32_t PointCount(int32_t) const override { return 3; }
    bool IsClosed(int32_t) const override { return false; }
  };
  EXPECT_FALSE(PortCompPathToGdiPoints(Tiny{}, &list));

  PortStyle style;
  style.flags = 0x40 | (1 << 4);  // winding fill, stroked, round join
  style.strokeWidth = F(6);
  FixRect bounds, points;
  EXPECT_FALSE(PortStyledPathBounds(style, nullptr, &bounds, &points, false));  // no path
  const TwoContours outline;
  ASSERT_TRUE(PortStyledPathBounds(style, &outline, &bounds, &points, true));
  // The points rectangle leaves the pen out, while bounds adds at least half the stroke width of 6
  // on either side: 10 - 3 = 7 and 130 + 3 = 133.
  EXPECT_EQ(points.left, F(10));
  EXPECT_LE(bounds.left, F(7));
  EXPECT_GE(bounds.right, F(133));
  // Drawn in the style: a grey fill under a darker pen.
  Clear();
  style.fillGray = 0x8000;
  style.lineGray = 0;
  style.strokeWidth = F(3);
  QPainter* painter = CanvasPainter(canvas_);
  ASSERT_NE(painter, nullptr);
  GdiPointList outlineList;
  ASSERT_TRUE(PortCompPathToGdiPoints(outline, &outlineList));
  // The painter belongs to the canvas, so the style set on it here is undone by PortRestoreDC once
  // the path is drawn.
  PortSetupDCFromStyle(painter, style, nullptr, 0);
  painter->drawPath(GdiListToPainterPath(outlineList, false));
  PortRestoreDC(painter);
  EXPECT_EQ(Pixel(20, 25), 0x808080u);
  // Halfway along the first cubic x is (10 + 60 + 90 + 30) / 8 = 23.75 and y is (10 + 30 + 60 +
  // 30) / 8 = 16.25, so the pen, 3 wide, covers this pixel.
  EXPECT_EQ(Pixel(23, 16), 0u);  // on the first curve
  FixRect tight;
  // With the last argument false the pen is left out of the bounds although the style strokes, and
  // the points rectangle may be null.
  ASSERT_TRUE(PortStyledPathBounds(style, &outline, &tight, nullptr, false));
  EXPECT_EQ(tight.left, F(10));
  EXPECT_EQ(tight.right, F(130));
}

// A frame through either route against QPainter stroking the same device
// outline one pixel wide: aliased for the canvas route (a scale), smoothed
// for the path route (a 30 degree turn).
TEST_F(ShapesTest, FrameRectRoutesMatchAPainterPathReference) {
  const FixRect r{F(20), F(30), F(70), F(90)};
  for (const bool turned : {false, true}) {
    Clear();
    PortSave();
    PortSetForeGray(0);
    if (turned) {
      PortTranslate(F(100), F(20));
      PortRotate(F(30));
    } else {
      PortScale(F(2), F(1));
    }
    PortFrameRect(r);
    PortInvalRect(r);  // through the canvas or the rectangle's region
    EXPECT_EQ(PortGetError(), 0);
    // Corners are taken while the transform is still in force, before PortRestore, and in order
    // round the rectangle so that they can be joined as they stand.
    FixPoint corner[4];
    PortUserToDevice(r.left, r.bottom, &corner[0]);
    PortUserToDevice(r.right, r.bottom, &corner[1]);
    PortUserToDevice(r.right, r.top, &corner[2]);
    PortUserToDevice(r.left, r.top, &corner[3]);
    PortRestore();
    EXPECT_EQ(PortDepth(), 0);

    QImage ref(Image().size(), QImage::Format_RGB32);
    ref.fill(Qt::white);
    {
      // The inner scope ends the painter before ref is read below.
      QPainter p(&ref);
      QPainterPath outline;
      if (turned) {
        p.setRenderHint(QPainter::Antialiasing, true);
        outline.moveTo(FixedToDouble(corner[0].x), FixedToDouble(corner[0].y));
        for (int i = 1; i < 4; ++i) outline.lineTo(FixedToDouble(corner[i].x), FixedToDouble(corner[i].y));
        outline.closeSubpath();
      } else {
        // The device rectangle's pixels: its outline through their centres.
        const double l = FixedToDouble(corner[0].x), rr = FixedToDouble(corner[2].x);
        // Device y runs down, so the user's top corner gives the smaller value. The scaled frame
        // covers 50 * 2 = 100 by 60 pixels; moving in by half a pixel gives an outline of 99 by 59
        // that a pen of 1 paints as whole pixels.
        const double t = FixedToDouble(corner[2].y), b = FixedToDouble(corner[0].y);
        outline.addRect(QRectF(l + 0.5, t + 0.5, rr - l - 1, b - t - 1));
      }
      QPen pen(Qt::black, 1);
      pen.setJoinStyle(Qt::MiterJoin);
      p.strokePath(outline, pen);
    }
    double ink = 0, diff = 0;
    for (int y = 0; y < ref.height(); ++y)
      for (int x = 0; x < ref.width(); ++x) {
        // Black on white makes one channel enough: 255 minus red is 0 for bare paper and 255 for
        // full ink, with smoothed edges in between.
        const int theirs = 255 - qRed(ref.pixel(x, y));
        ink += theirs;
        diff += std::abs(theirs - (255 - qRed(static_cast<QRgb>(Pixel(x, y)))));
      }
    // Without this, an empty reference and an empty canvas would agree. The scaled frame has about
    // 2 * (100 + 60) - 4 = 316 black pixels, so the 2 percent allowed comes to about 6 of them.
    ASSERT_GT(ink, 100 * 255.0);
    EXPECT_LE(diff, 0.02 * ink) << (turned ? "turned" : "scaled") << ": " << diff / ink;
  }
}

// A tint multiplies its colour into what is there, also through the path of
// a turned rectangle (not a fill with the foreground colour).
TEST_F(ShapesTest, TintMultipliesIntoThePixels) {
  const PortColor orange{0xFFFF, 0x8080, 0, 0xFFFF};
  for (const bool turned : {false, true}) {
    Clear();
    PortSave();
    PortSetForeGray(F(0.5));
    PortFillRect(FixRect{F(100), 0, F(200), F(200)});
    // Blue is absent from the expected results, so a tint painted as a fill with the foreground
    // colour would fail at once.
    PortSetForeColor(PortColor{0, 0, 0xFFFF, 0xFFFF});
    if (turned) {
      // The same 120 by 40 rectangle about (100, 100), now turned. The sampled pixels lie 20 from
      // the centre, about 17 and 10 along its axes, inside the half sizes of 60 and 20.
      PortTranslate(F(100), F(100));
      PortRotate(F(30));
      PortTintRect(FixRect{F(-60), F(-20), F(60), F(20)}, orange);
    } else {
      PortTintRect(FixRect{F(40), F(80), F(160), F(120)}, orange);
    }
    PortRestore();
    const QRgb white = Pixel(80, 100), grey = Pixel(120, 100);
    EXPECT_EQ(qRed(white), 255) << turned;
    EXPECT_EQ(qGreen(white), 128) << turned;
    EXPECT_EQ(qBlue(white), 0) << turned;
    // Grey 128 times the tint gives 128 for red, 128 * 128 / 255 = 64 for green and 0 for blue;
    // the 2 allows for rounding.
    EXPECT_NEAR(qRed(grey), 128, 2) << turned;
    EXPECT_NEAR(qGreen(grey), 64, 2) << turned;
    EXPECT_EQ(qBlue(grey), 0) << turned;
    EXPECT_EQ(Pixel(10, 10), 0xFFFFFFu);
  }
  EXPECT_EQ(PortDepth(), 0);
}

TEST_F(ShapesTest, ShapeHelpersAndImages) {
  QPainter* p = CanvasPainter(canvas_);
  ASSERT_NE(p, nullptr);
  Clear();
  GdiFillRect(p, 10, 10, 20, 20, MakeArgb(0, 255, 0, 0), false);  // alpha forced opaque
  EXPECT_EQ(Pixel(15, 15), 0xFF0000u);
  GdiFillRect(p, 30, 10, 40, 20, MakeArgb(0, 255, 0, 0), true);  // fully transparent
  EXPECT_EQ(Pixel(35, 15), 0xFFFFFFu);
  GdiFrameRect(p, 50, 50, 60, 60, MakeArgb(255, 0, 0, 255), 1, false);
  EXPECT_EQ(Pixel(50, 55), 0x0000FFu);
  EXPECT_EQ(Pixel(55, 55), 0xFFFFFFu);
  GdiFillOval(p, 100, 100, 140, 140, 0x00102030);  // alpha ignored
  EXPECT_EQ(Pixel(120, 120), 0x102030u);

  // These failures come back as nonzero codes, and InvertImageColours gives 0 for success.
  // StretchMemoryBitmap below works the other way round: 1 when drawn, 0 for a zero width.
  EXPECT_EQ(DrawResourceImage(p, "NO_SUCH_IMAGE", "PNG", 0, 0), 10);
  EXPECT_EQ(DrawImageAt(p, nullptr, 0, 0), 2);
  EXPECT_EQ(ImageWidth(nullptr), 0);
  QImage image(4, 2, QImage::Format_ARGB32);
  image.fill(qRgba(10, 20, 30, 40));
  EXPECT_EQ(InvertImageColours(&image), 0);
  // Colours become 255 minus the old value, as in 255 - 10 = 245, and the alpha of 40 is kept.
  EXPECT_EQ(image.pixel(3, 1), qRgba(245, 235, 225, 40));
  EXPECT_EQ(InvertImageColours(nullptr), 2);
  DrawImageAt(p, &image, 150.5f, 10.9f);  // at (151, 10)
  // x goes up from 150.5 to 151 but y goes down from 10.9 to 10, as row 11 would leave this pixel
  // white. At alpha 40 the pale colour hardly changes the paper (red about 253), so the check is
  // just for not white.
  EXPECT_NE(Pixel(151, 10), 0xFFFFFFu);
  EXPECT_EQ(Pixel(150, 10), 0xFFFFFFu);

  QImage source(2, 2, QImage::Format_RGB32);
  source.fill(Qt::black);
  EXPECT_EQ(StretchMemoryBitmap(p, 160, 100, 8, 8, source, 0, 0, 2, 2, QPainter::CompositionMode_SourceOver), 1);
  // The 2 by 2 source fills 8 by 8 pixels, so its far corner is at 160 + 7 and 100 + 7.
  EXPECT_EQ(Pixel(167, 107), 0u);
  EXPECT_EQ(StretchMemoryBitmap(p, 160, 100, 0, 8, source, 0, 0, 2, 2, 0), 0);
}

}  // namespace
}  // namespace kip
