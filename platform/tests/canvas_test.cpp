// Canvases: mapping, primitives, transfer modes, shifting, copying and
// shared surfaces.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/clip_font.h"
#include "kip/platform/port.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;

// Draws through a window's canvas and the port, then reads the surface back, so the expected
// values are device colours, ink counts and whole images. The fixture's canvas_ is 400 by 300. The
// MCanvasGraf primitives take device rectangles, with y counted down; the port calls take user
// rectangles, with y counted up, so user y 0 to 10 lands on device rows 290 to 299. Colour, pen
// mode, line width and dash stay in the port between steps, so the order of steps within a test
// matters.
class CanvasTest : public testing::PortTest {
 protected:
  void SetUp() override { Open(400, 300); }
  // FixRect lists its edges as left, bottom, right, top, so the upper device row t goes in the
  // bottom slot and the smaller y stays there.
  FixRect Device(double l, double t, double r, double b) { return FixRect{F(l), F(t), F(r), F(b)}; }
};

TEST_F(CanvasTest, NewWindowCanvasMapsTheClientArea) {
  FixPoint origin, scale;
  FixRect port, bounds;
  Send<sel::MCanvasGetParms_t>(canvas_, &origin, &scale, &port, &bounds);
  EXPECT_EQ(origin, (FixPoint{0, 0}));
  EXPECT_EQ(scale, (FixPoint{F(1), F(1)}));
  EXPECT_EQ(port.right, F(400));
  EXPECT_EQ(port.top, F(300));
  EXPECT_EQ(bounds.top, F(300));
  Matrix m;
  Send<sel::MCanvasGetMatrix_t>(canvas_, &m);
  FixPoint p;
  MatrixTransformPoint(m, 0, 0, &p);
  EXPECT_EQ(p, (FixPoint{0, F(300)}));
  FixRect flipped;
  Send<sel::MCanvasGetBounds_t>(canvas_, &flipped);
  EXPECT_EQ(flipped.left, 0);
  EXPECT_EQ(flipped.bottom, F(300));
  EXPECT_EQ(flipped.right, F(400));
  EXPECT_EQ(flipped.top, 0);
  EXPECT_TRUE(Send<sel::MCanvasGetFlags_t>(canvas_) & kCanvasWindow);
  EXPECT_EQ(Send<sel::_MCanvasGetPort_t>(canvas_), window_.get());
}

// The matrix offset is the origin times the scale, negated in x and added to the height in y: -10
// * 2 = -20 and 300 + 5 * 2 = 310. User (20, 25) then lands on x 20 * 2 - 20 = 20 and y 310 - 25 *
// 2 = 260.
TEST_F(CanvasTest, ParametersSetTheDeviceOffset) {
  const FixRect r{0, 0, F(400), F(300)};
  Send<sel::MCanvasSetParms_t>(canvas_, F(10), F(5), F(2), F(2), r, r);
  Matrix m;
  Send<sel::MCanvasGetMatrix_t>(canvas_, &m);
  EXPECT_DOUBLE_EQ(m.real(kMtx), -20.0);
  EXPECT_DOUBLE_EQ(m.real(kMty), 310.0);
  FixPoint user;
  // Port y is negative above the lower edge: -40 gives 40 / 2 + 5 = 25, and x gives 20 / 2 + 10 =
  // 20.
  Send<sel::_MCanvasPortToUserCoord_t>(canvas_, F(20), F(-40), &user);
  EXPECT_EQ(user, (FixPoint{F(20), F(25)}));
  const PixelPoint d = MCanvasUserToDevice(canvas_, F(20), F(25));
  EXPECT_EQ(d, (PixelPoint{20, 260}));
}

TEST_F(CanvasTest, PrimitivesDrawInWholePixels) {
  Clear();
  // A zero-width oval is two pixels wide.
  PortFocus(true);
  EXPECT_TRUE(Send<sel::MCanvasGrafOvalFill_t>(canvas_, Device(100, 50, 100, 90)));
  // The range starts inverted, so an oval that drew nothing gives -1 - 400 + 1 = -400 and fails
  // the check.
  int minX = 400, maxX = -1;
  for (int y = 40; y < 100; ++y)
    for (int x = 90; x < 110; ++x)
      if (Pixel(x, y) != 0xFFFFFF) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  EXPECT_EQ(maxX - minX + 1, 2);

  Clear();
  PortSetForeColor(PortColor{0x80FF, 0, 0, 0xFFFF});
  PortFocus(true);
  // The right and lower edges are left out: columns 10 to 19 and rows 10 to 29 make 200 pixels.
  EXPECT_TRUE(Send<sel::MCanvasGrafRectFill_t>(canvas_, Device(10, 10, 20, 30)));
  EXPECT_EQ(Pixel(10, 10), 0x800000u);
  EXPECT_EQ(Pixel(19, 29), 0x800000u);
  EXPECT_EQ(Pixel(20, 29), 0xFFFFFFu);
  EXPECT_EQ(Ink(), 200);
}

// The answer says whether the primitive could honour the pen. A dash makes all three strokes
// answer false; at width 6 with join 1 the rectangle is refused but the oval, which has no corners
// to join, is drawn.
TEST_F(CanvasTest, StrokePrimitivesRefuseWhatTheyCannotDraw) {
  const FixRect r = Device(10, 10, 60, 60);
  PortFocus(true);
  const Fixed dashes[] = {F(3), F(2)};
  PortSetDash(2, dashes, 0);
  EXPECT_FALSE(Send<sel::MCanvasGrafRectStroke_t>(canvas_, r));
  EXPECT_FALSE(Send<sel::MCanvasGrafOvalStroke_t>(canvas_, r));
  EXPECT_FALSE(Send<sel::MCanvasGrafRRectStroke_t>(canvas_, r, F(4), F(4)));
  PortSetDash(0, nullptr, 0);
  PortSetLineWidth(F(6));
  PortSetLineJoin(1);
  EXPECT_FALSE(Send<sel::MCanvasGrafRectStroke_t>(canvas_, r));
  EXPECT_TRUE(Send<sel::MCanvasGrafOvalStroke_t>(canvas_, r));
  PortSetStrokeAdjust(0);
  EXPECT_TRUE(Send<sel::MCanvasGrafRectStroke_t>(canvas_, r));  // one-pixel lines
  PortSetStrokeAdjust(kFixedOne);
  PortSetLineJoin(0);
  EXPECT_TRUE(Send<sel::MCanvasGrafRectStroke_t>(canvas_, r));
  // Through the port a refused rectangle is stroked as a path instead.
  Clear();
  PortSetLineJoin(1);
  PortFrameRect(FixRect{F(100), F(100), F(200), F(200)});
  // Four sides of 100 pixels at width 6 give well over 2000 pixels, a one-pixel outline only about
  // 400, so the path kept the full width.
  EXPECT_GT(Ink(), 4 * 100 * 5);
}

TEST_F(CanvasTest, PrimitivesHonourTheTransferMode) {
  Clear();
  PortSetForeGray(F(0.4));
  PortFillRect(FixRect{F(30), F(30), F(200), F(200)});
  PortSetForeColorRef(0x2080F0);
  PortSetPenMode(1);
  PortSetLineWidth(F(2));
  const QImage before = Image().copy();
  for (int pass = 0; pass < 2; ++pass) {
    PortFocus(true);
    Send<sel::MCanvasGrafRectFill_t>(canvas_, Device(50, 50, 150, 120));
    Send<sel::MCanvasGrafRectStroke_t>(canvas_, Device(20, 20, 250, 180));
    Send<sel::MCanvasGrafOvalStroke_t>(canvas_, Device(60, 40, 300, 200));
    Send<sel::MCanvasGrafOvalFill_t>(canvas_, Device(100, 100, 180, 160));
    Send<sel::MCanvasGrafRRectFill_t>(canvas_, Device(200, 10, 380, 90), F(12), F(12));
    Send<sel::MCanvasMoveTo_t>(canvas_, F(5), F(290));
    Send<sel::MCanvasLineTo_t>(canvas_, F(390), F(150));
    // Without this check, primitives that drew nothing at all would also leave the image equal to
    // before.
    if (pass == 0) {
      EXPECT_NE(Image(), before);
    }
  }
  EXPECT_EQ(Image(), before);
  // And mode 3 (and) keeps only the common bits.
  PortSetPenMode(3);
  PortFocus(true);
  Send<sel::MCanvasGrafRectFill_t>(canvas_, Device(0, 0, 10, 10));
  // A colour reference holds blue in its high byte, so 0x2080F0 reads back as 0xF08020; the pixel
  // beneath is white, which leaves all bits of the colour.
  EXPECT_EQ(Pixel(5, 5), 0xF08020u & 0xFFFFFFu);
  PortSetPenMode(0);
}

// The wanted state is compared with the mirror, not with the pen itself. After the unfocus the
// mirror says black, so asking for black finds no difference and the red pen survives PortFocus;
// PortSync applies black all the same.
TEST_F(CanvasTest, UpdateRebuildsThePenOnlyWhenTheDeviceDiffers) {
  PortSetForeColorRef(0x0000FF);
  PortFocus(true);
  EXPECT_EQ(Send<sel::_MCanvasGetPen_t>(canvas_).color(), QColor(255, 0, 0));
  // Focusing forgets the device: the mirror says black is applied.
  Send<sel::MCanvasUnfocus_t>(canvas_);
  PortSetForeGray(0);
  PortFocus(true);
  EXPECT_EQ(Send<sel::_MCanvasGetPen_t>(canvas_).color(), QColor(255, 0, 0));
  PortSync();
  EXPECT_EQ(Send<sel::_MCanvasGetPen_t>(canvas_).color(), QColor(0, 0, 0));
}

// Positive y moves pixels up: rows 190 to 199 go to 185 to 194. Then -3 in x takes columns 100 to
// 109 to 97 to 106.
TEST_F(CanvasTest, ShiftBitsScrollsDevicePixels) {
  Clear();
  PortSetForeGray(0);
  PortFillRect(FixRect{F(100), F(100), F(110), F(110)});  // device rows 190..199
  const QImage before = Image().copy();
  Send<sel::MCanvasShiftBits_t>(canvas_, 0, 0, true);
  EXPECT_EQ(Image(), before);
  Send<sel::MCanvasShiftBits_t>(canvas_, 0, F(5), true);  // up 5 device pixels
  EXPECT_EQ(Pixel(105, 185), 0u);
  EXPECT_EQ(Pixel(105, 194), 0u);
  EXPECT_EQ(Pixel(105, 184), 0xFFFFFFu);
  Send<sel::MCanvasShiftBits_t>(canvas_, F(-3), 0, false);
  EXPECT_EQ(Pixel(97, 185), 0u);
  EXPECT_EQ(PortDepth(), 0);
}

TEST_F(CanvasTest, CopyMagnifiesByWholeNumbers) {
  QWidget other;
  other.resize(300, 300);
  Obj target = ObjectRetain(NewWindowCanvas(&other));
  Clear();
  PortSetForeGray(0);
  PortFillRect(FixRect{F(10), F(10), F(20), F(20)});
  const FixRect area{F(10), F(10), F(20), F(20)};
  const FixRect all{0, 0, F(300), F(300)};
  struct Case {
    double sourceScale, targetScale;
    int ink;
  };
  // The magnification is the target scale over the source scale, cut to a whole number. 3 / 1
  // turns 10 by 10 pixels into 30 by 30 = 900; 3 / 2 counts as 1 and keeps 100; 1 / 2 counts as 0
  // and leaves no ink.
  for (const Case& c : {Case{1, 3, 900}, Case{2, 3, 100}, Case{2, 1, 0}}) {
    const FixRect src{0, 0, F(400), F(300)};
    Send<sel::MCanvasSetParms_t>(canvas_, 0, 0, F(c.sourceScale), F(c.sourceScale), src, src);
    Send<sel::MCanvasSetParms_t>(target, 0, 0, F(c.targetScale), F(c.targetScale), all, all);
    // The target is painted white for each case, or ink left by the case before would be counted
    // again.
    PortSave();
    PortSetCanvas(target);
    PortSetForeGray(kFixedOne);
    PortFillRect(FixRect{0, 0, F(300), F(300)});
    PortRestore();
    // The source's ink at its own scale.
    if (c.sourceScale != 1) {
      PortSave();
      PortSetCanvas(canvas_);
      PortSetForeGray(kFixedOne);
      PortFillRect(FixRect{0, 0, F(200), F(150)});
      PortSetForeGray(0);
      PortFillRect(FixRect{F(10), F(10), F(15), F(15)});
      PortRestore();
    }
    Send<sel::MCanvasCopy_t>(canvas_, target, c.sourceScale == 1 ? area : FixRect{F(10), F(10), F(15), F(15)},
                             F(10), F(10), 0);
    int ink = 0;
    const QImage& img = *CanvasImage(target);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 300; ++x) ink += (img.pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_EQ(ink, c.ink) << c.sourceScale << " to " << c.targetScale;
  }
  // Transfer modes: xor twice restores, a raw raster code of 0 paints black,
  // modes outside the table copy nothing.
  const FixRect one{0, 0, F(300), F(300)};
  Send<sel::MCanvasSetParms_t>(target, 0, 0, F(1), F(1), one, one);
  const FixRect src{0, 0, F(400), F(300)};
  Send<sel::MCanvasSetParms_t>(canvas_, 0, 0, F(1), F(1), src, src);
  const QImage before = CanvasImage(target)->copy();
  Send<sel::MCanvasCopy_t>(canvas_, target, FixRect{0, 0, F(50), F(50)}, 0, 0, 1);
  Send<sel::MCanvasCopy_t>(canvas_, target, FixRect{0, 0, F(50), F(50)}, 0, 0, 1);
  EXPECT_EQ(*CanvasImage(target), before);
  Send<sel::MCanvasCopy_t>(canvas_, target, FixRect{0, 0, F(50), F(50)}, 0, 0, 7);
  EXPECT_EQ(*CanvasImage(target), before);
  // Source and target are both white here, so the black can come only from the raster code.
  Send<sel::MCanvasCopy_t>(canvas_, target, FixRect{F(100), F(100), F(110), F(110)}, F(100), F(100), -0x20);
  EXPECT_EQ(CanvasImage(target)->pixel(105, 195) & 0xFFFFFF, 0u);
  ObjectRelease(target);
}

// Views hold clones of their window's canvas; letting one go must leave
// the window's pixels alone.
TEST_F(CanvasTest, FreeingACloneLeavesTheWindowDrawing) {
  Obj clone = ObjectRetain(Send<sel::Clone_t>(canvas_));
  PortSave();
  PortSetCanvas(clone);
  PortSetForeGray(0);
  PortFillRect(FixRect{0, 0, F(10), F(10)});
  PortRestore();
  EXPECT_EQ(Pixel(5, 295), 0u);  // the clone drew into the window's surface
  // The restore has already made the window's canvas current again, so the clone is not being
  // drawn on when it is released.
  ObjectRelease(clone);
  Clear();
  PortSetForeGray(0);
  PortFillRect(FixRect{F(20), F(20), F(30), F(30)});
  EXPECT_EQ(Pixel(25, 275), 0u);
  EXPECT_EQ(Pixel(5, 295), 0xFFFFFFu);
}

TEST_F(CanvasTest, SurfacesGrowWithTheWindowAndRefuseHugeOnes) {
  window_->resize(700, 500);
  const FixRect r{0, 0, F(700), F(500)};
  Send<sel::MCanvasSetParms_t>(canvas_, 0, 0, F(1), F(1), r, r);
  EXPECT_GE(Image().width(), 700);
  EXPECT_GE(Image().height(), 500);
  // Widths go up in steps of 256, so a window 700 wide needs at least 768.
  EXPECT_EQ(Image().width() % 256, 0);

  QWidget empty;
  empty.resize(0, 0);
  Obj none = ObjectRetain(NewWindowCanvas(&empty));
  EXPECT_NE(CanvasImage(none), nullptr);
  ObjectRelease(none);

  QWidget huge;
  huge.resize(100000, 100000);
  const size_t live = ObjectLiveCount();
  const CaughtFailure f = CatchFailure([&] { NewWindowCanvas(&huge); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailCanvasBitmap);
  // An unchanged count means that the canvas begun before the failure was freed on the way out.
  EXPECT_EQ(ObjectLiveCount(), live);
}

// A rectangle starting at x 500 misses the 400 wide client area and answers false. A canvas made
// by New has no window, so it answers false too, and MCanvasInvalAll on it only has to return.
TEST_F(CanvasTest, InvalidationAnswersWhetherItReachedTheWindow) {
  PortFocus(false);
  EXPECT_TRUE(Send<sel::MCanvasGrafRectInval_t>(canvas_, Device(10, 10, 20, 20)));
  EXPECT_FALSE(Send<sel::MCanvasGrafRectInval_t>(canvas_, Device(500, 10, 520, 20)));
  Obj plain = ObjectRetain(Send<sel::New_t>(static_cast<ClassIndex>(kClass_MCanvas)));
  EXPECT_FALSE(Send<sel::MCanvasGrafRectInval_t>(plain, Device(10, 10, 20, 20)));
  Send<sel::MCanvasInvalAll_t>(plain);
  ObjectRelease(plain);
}

// A printer canvas draws aliased straight into its device.
TEST_F(CanvasTest, PrinterCanvasDrawsIntoItsDevice) {
  auto* page = new QImage(100, 100, QImage::Format_RGB32);
  page->fill(Qt::white);
  Obj printer = ObjectRetain(NewPrintCanvas(page));
  EXPECT_TRUE(Send<sel::MCanvasGetFlags_t>(printer) & kCanvasPrinter);
  const FixRect r{0, 0, F(100), F(100)};
  Send<sel::MCanvasSetParms_t>(printer, 0, 0, F(1), F(1), r, r);
  GdiplusRunning = 0;
  PortSave();
  PortSetCanvas(printer);
  PortMoveTo(F(10), F(10));
  PortLineTo(F(90), F(60));
  PortLineTo(F(10), F(90));
  PortClosePath();
  PortFill();
  PortRestore();
  int grey = 0, ink = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const QRgb p = page->pixel(x, y) & 0xFFFFFF;
      ink += p == 0;
      grey += p != 0 && p != 0xFFFFFF;
    }
  // The triangle has a side of 80 and a height of 80, about 3200 pixels; 2500 leaves room for edge
  // rounding.
  EXPECT_GT(ink, 2500);
  EXPECT_EQ(grey, 0);
  PortFocus(false);
  ObjectRelease(printer);
}

}  // namespace
}  // namespace kip
