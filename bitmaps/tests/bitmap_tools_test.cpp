// The bitmap tools' rules without windows: pixels of points, the eraser's
// side, segments cut to the editable area and drawn pixel by pixel, keeping
// a moved rectangle touching the area, the measuring text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kip/bitmaps/bitmap_tools.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/testing/fixed_number.h"
#include "model_support.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;
FixPoint P(double x, double y) { return FixPoint{F(x), F(y)}; }
FixRect RBitmapTools(int l, int b, int r, int t) { return FixRect{FixedFromInt(l), FixedFromInt(b), FixedFromInt(r), FixedFromInt(t)}; }
std::pair<int, int> Px(const FixPoint& p) { return {p.x >> 16, p.y >> 16}; }

TEST(BitmapToolRules, PointsBecomePixels) {
  // The cell holding the point, also below zero; the nearest corner.
  EXPECT_EQ(Px(BMCellPixel(P(12.5, -2.5))), std::make_pair(12, -3));
  EXPECT_EQ(Px(BMCellPixel(P(12.99, -3.0))), std::make_pair(12, -3));
  EXPECT_EQ(Px(BMCellPixel(P(0.0, 0.0))), std::make_pair(0, 0));
  EXPECT_EQ(Px(BMCornerPixel(P(3.4, -3.6))), std::make_pair(3, -4));
  EXPECT_EQ(Px(BMCornerPixel(P(3.5, 2.49))), std::make_pair(4, 2));
  // 16 device pixels up to 16x, one pixel above.
  const std::vector<std::pair<double, int>> sides{{1, 16}, {2, 8}, {4, 4}, {8, 2}, {16, 1}, {32, 1}, {64, 1}, {0.5, 16}};
  for (const auto& [scale, side] : sides) EXPECT_EQ(BMEraserSide(F(scale)), side) << scale;
  EXPECT_EQ(BMRulerText(3), "3");
  EXPECT_EQ(BMRulerText(std::sqrt(5.0)), "2.236");
  EXPECT_EQ(BMRulerText(std::sqrt(8.0)), "2.828");
  EXPECT_EQ(BMRulerText(0), "0");
}

// The pixels of a segment by the midpoint rule, walked along the longer
// axis from the lower end (the pixel rule the line tool draws with).
std::set<std::pair<int, int>> Bresenham(int x0, int y0, int x1, int y1) {
  std::set<std::pair<int, int>> out;
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  if (dx >= dy) {
    if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
    const int s = y1 >= y0 ? 1 : -1;
    int e = 2 * dy - dx, y = y0;
    for (int x = x0; x <= x1; ++x) {
      out.insert({x, y});
      if (e >= 0 && x < x1) y += s, e -= 2 * dx;
      e += 2 * dy;
    }
  } else {
    if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
    const int s = x1 >= x0 ? 1 : -1;
    int e = 2 * dx - dy, x = x0;
    for (int y = y0; y <= y1; ++y) {
      out.insert({x, y});
      if (e >= 0 && y < y1) x += s, e -= 2 * dy;
      e += 2 * dx;
    }
  }
  return out;
}

std::set<std::pair<int, int>> Ink(Obj b) {
  std::set<std::pair<int, int>> out;
  const FixRect r = BitmapGetBounds(b);
  if (BitmapRectEmpty(r)) return out;
  for (int y = r.bottom >> 16; y <= r.top >> 16; ++y)
    for (int x = r.left >> 16; x <= r.right >> 16; ++x)
      if (BMTestPixel(b, FixPoint{FixedFromInt(x), FixedFromInt(y)}, false, true)) out.insert({x, y});
  return out;
}

class BitmapToolLines : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FailFrame frame;
    InstallModelClasses();
  }
};

TEST_F(BitmapToolLines, SegmentsAreCutToTheAreaAndDrawnWithoutGaps) {
  // The area of a 24-pixel strike with maxAscent 23 and maxDescent 6.
  const FixRect area = RBitmapTools(-192, -6, 191, 22);
  struct Case {
    int ax, ay, cx, cy;
    bool drawn;
    int ex0, ey0, ex1, ey1;  // the ends after the cut
  };
  const std::vector<Case> cases{
      {0, 0, 5, 2, true, 0, 0, 5, 2},         // inside: unchanged
      {0, 0, 0, 0, true, 0, 0, 0, 0},         // one pixel
      {3, 30, 3, 0, true, 3, 22, 3, 0},       // from above: the top row is the first
      {0, -20, 10, 30, true, 3, -6, 8, 22},   // through both edges
      {-300, 5, 0, 5, true, -192, 5, 0, 5},   // from far left
      {-300, 50, -250, 60, false, 0, 0, 0, 0},  // misses
      {0, 23, 10, 23, false, 0, 0, 0, 0},     // the row above the area
  };
  for (const Case& k : cases) {
    FixPoint a{FixedFromInt(k.ax), FixedFromInt(k.ay)}, c{FixedFromInt(k.cx), FixedFromInt(k.cy)};
    const bool drawn = BMClipSegment(area, &a, &c);
    ASSERT_EQ(drawn, k.drawn) << k.ax << "," << k.ay << " " << k.cx << "," << k.cy;
    if (!drawn) continue;
    EXPECT_EQ(Px(a), std::make_pair(k.ex0, k.ey0)) << k.ax << "," << k.ay;
    EXPECT_EQ(Px(c), std::make_pair(k.ex1, k.ey1)) << k.cx << "," << k.cy;
    Obj b = ObjectRetain(Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr));
    BMLine(b, a, c, kBitmapModeInk);
    const auto ink = Ink(b);
    EXPECT_EQ(ink, Bresenham(a.x >> 16, a.y >> 16, c.x >> 16, c.y >> 16)) << k.ax << "," << k.ay;
    for (const auto& [x, y] : ink) EXPECT_TRUE(x >= -192 && x <= 191 && y >= -6 && y <= 22);
    ObjectRelease(b);
  }
  // An empty area (a strike with no ascent or descent) takes nothing.
  FixPoint a = P(0, 0), c = P(0, 0);
  EXPECT_FALSE(BMClipSegment(RBitmapTools(-192, 0, 191, -1), &a, &c));
}

TEST(BitmapToolRules, MovedRectanglesKeepTouchingTheArea) {
  const FixRect area = RBitmapTools(-10, -3, 9, 8);
  struct Case {
    FixRect in, out;
  };
  const std::vector<Case> cases{
      {RBitmapTools(0, 0, 4, 4), RBitmapTools(0, 0, 4, 4)},          // inside
      {RBitmapTools(8, 0, 12, 4), RBitmapTools(8, 0, 12, 4)},        // partly out: kept
      {RBitmapTools(40, 0, 44, 4), RBitmapTools(9, 0, 13, 4)},       // far right: back to the last column
      {RBitmapTools(-50, -60, -46, -56), RBitmapTools(-14, -7, -10, -3)},  // far left and below
      {RBitmapTools(0, 30, 4, 34), RBitmapTools(0, 8, 4, 12)},       // far above
  };
  for (const Case& k : cases) EXPECT_TRUE(FixRectEqual(BMKeepTouching(k.in, area), k.out)) << (k.in.left >> 16);
}

}  // namespace
}  // namespace kip::testing
