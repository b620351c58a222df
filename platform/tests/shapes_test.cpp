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
    std::vector<std::vector<Fixed>> e;
    void Move(Fixed x, Fixed y) override { e.push_back({1, x, y}); }
    void Line(Fixed x, Fixed y) override { e.push_back({2, x, y}); }
    void Curve(Fixed a, Fixed b, Fixed c, Fixed d, Fixed x, Fixed y) override { e.push_back({3, a, b, c, d, x, y}); }
    void Close() override { e.push_back({0}); }
  };
  std::vector<std::vector<Fixed>> Walk() {
    Rec r;
    Send<sel::MPathForAll_t>(PortCurrent().path, nullptr, &r);
    return r.e;
  }
};

TEST_F(ShapesTest, OvalsAndRoundedRectanglesAsPaths) {
  PortSetMatrix(MatrixFixedIdentity());
  PortOvalPath(FixRect{0, 0, F(100), F(50)});
  const auto oval = Walk();
  ASSERT_EQ(oval.size(), 6u);
  EXPECT_EQ(oval[0], (std::vector<Fixed>{1, 0, F(25)}));
  EXPECT_EQ(oval[1][1], 0);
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
  PortRectPath(r);
  EXPECT_EQ(Walk(), square);
  // A radius past half the width leaves no horizontal straight sides.
  PortRoundRectPath(FixRect{0, 0, F(40), F(100)}, F(30));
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
  bool MemberIsCubic(int32_t m) const override { return m != 1; }
  int32_t PointCount(int32_t m) const override { return m == 0 ? 6 : 6; }
  FixPoint Point(int32_t m, int32_t i) const override {
    static const double pts[6][2] = {{10, 10}, {20, 10}, {30, 20}, {30, 30}, {30, 40}, {10, 40}};
    const double shift = m == 2 ? 100 : 0;
    return FixPoint{F(pts[i][0] + shift), F(pts[i][1])};
  }
  bool IsClosed(int32_t m) const override { return m == 0; }
};

TEST_F(ShapesTest, OutlinesBecomePointLists) {
  PortSetMatrix(MatrixFixedIdentity());
  GdiPointList list;
  ASSERT_TRUE(PortCompPathToGdiPoints(TwoContours{}, &list));
  const std::vector<uint8_t> types = {kPtMoveTo,   kPtBezierTo, kPtBezierTo, kPtBezierTo, kPtBezierTo, kPtBezierTo,
                                      kPtBezierTo | kPtCloseFigure, kPtMoveTo, kPtBezierTo, kPtBezierTo, kPtBezierTo};
  EXPECT_EQ(list.types, types);
  EXPECT_EQ(list.points[6], (PixelPoint{10, 10}));
  EXPECT_EQ(list.bounds.right, F(130));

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
  PortSetupDCFromStyle(painter, style, nullptr, 0);
  painter->drawPath(GdiListToPainterPath(outlineList, false));
  PortRestoreDC(painter);
  EXPECT_EQ(Pixel(20, 25), 0x808080u);
  EXPECT_EQ(Pixel(23, 16), 0u);  // on the first curve
  FixRect tight;
  ASSERT_TRUE(PortStyledPathBounds(style, &outline, &tight, nullptr, false));
  EXPECT_EQ(tight.left, F(10));
  EXPECT_EQ(tight.right, F(130));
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

  EXPECT_EQ(DrawResourceImage(p, "NO_SUCH_IMAGE", "PNG", 0, 0), 10);
  EXPECT_EQ(DrawImageAt(p, nullptr, 0, 0), 2);
  EXPECT_EQ(ImageWidth(nullptr), 0);
  QImage image(4, 2, QImage::Format_ARGB32);
  image.fill(qRgba(10, 20, 30, 40));
  EXPECT_EQ(InvertImageColours(&image), 0);
  EXPECT_EQ(image.pixel(3, 1), qRgba(245, 235, 225, 40));
  EXPECT_EQ(InvertImageColours(nullptr), 2);
  DrawImageAt(p, &image, 150.5f, 10.9f);  // at (151, 10)
  EXPECT_NE(Pixel(151, 10), 0xFFFFFFu);
  EXPECT_EQ(Pixel(150, 10), 0xFFFFFFu);

  QImage source(2, 2, QImage::Format_RGB32);
  source.fill(Qt::black);
  EXPECT_EQ(StretchMemoryBitmap(p, 160, 100, 8, 8, source, 0, 0, 2, 2, QPainter::CompositionMode_SourceOver), 1);
  EXPECT_EQ(Pixel(167, 107), 0u);
  EXPECT_EQ(StretchMemoryBitmap(p, 160, 100, 0, 8, source, 0, 0, 2, 2, 0), 0);
}

}  // namespace
}  // namespace kip
