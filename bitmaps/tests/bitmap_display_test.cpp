// BMToScreen into an offscreen canvas: each ink pixel covers its cell of the
// destination, elsewhere the canvas stays as it was; a turned image draws
// its transformed copy; coloured ink is ANDed with what lies under it; an
// image too large for one pass is drawn in tiles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "kip/bitmaps/bitmaps.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

Fixed FIntBitmapDisplay(int v) { return FixedFromInt(v); }

class BitmapDisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FailFrame frame;
    InstallModelClasses();
    InstallCanvasClasses();
  }
  void SetUp() override {
    PortInit(33);
    InstallScreenPortProcs();
    // Offscreen canvases draw in colour when made for a colour one.
    host_.resize(100, 100);
    window_ = ObjectRetain(NewWindowCanvas(&host_));
    PortSave();
    PortSetCanvas(window_);
    canvas_ = ObjectRetain(Send<sel::NewOSCanvasFromParms_t>(kClass_OffscreenCanvas, 0, 0, kFixedOne, kFixedOne,
                                                             FixRect{0, 0, FIntBitmapDisplay(100), FIntBitmapDisplay(100)}));
    PortSave();
    PortSetCanvas(canvas_);
    // User (0, 0) at device (0, 100), y up, ten pixels a unit.
    Matrix m;
    MatrixSetScale(&m, FIntBitmapDisplay(10), FIntBitmapDisplay(-10));
    m.setFx(kMty, FIntBitmapDisplay(100));
    MatrixSetFlags(&m, true);
    PortSetMatrix(m);
    // Whole cells: the smooth stretch of anti-aliasing blurs their edges.
    PortSetAntialias(false);
    Send<sel::OSCanvasErase_t>(canvas_);
    ASSERT_FALSE(CanvasIsMonochrome(canvas_));
  }
  void TearDown() override {
    BitmapSetInkColor(PortColor{});
    BitmapDisplaySetImageLimit(0);
    PortRestore();
    ObjectRelease(canvas_);
    PortRestore();
    ObjectRelease(window_);
    PortEnd();
  }
  // The device pixel at the centre of user cell (x, y) is dark.
  bool Dark(int x, int y) {
    PortSync();
    const QImage* image = CanvasImage(canvas_);
    return qGray(image->pixel(x * 10 + 5, 100 - (y * 10 + 5))) < 128;
  }
  QRgb Pixel(int x, int y) {
    PortSync();
    return CanvasImage(canvas_)->pixel(x, y) & 0xFFFFFFu;
  }
  void Paint(QRgb colour) {
    PortSync();
    QPainter* painter = CanvasPainter(canvas_);
    painter->save();
    painter->resetTransform();
    painter->setClipping(false);
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->fillRect(0, 0, 100, 100, QColor::fromRgb(colour | 0xFF000000u));
    painter->restore();
  }
  QImage Snapshot() {
    PortSync();
    return CanvasImage(canvas_)->copy();
  }
  static inline int argc_ = 1;
  static inline char name_[] = "bitmap_display_test";
  static inline char* argv_[] = {name_, nullptr};
  QApplication app_{argc_, argv_};
  QWidget host_;
  Obj window_ = nullptr;
  Obj canvas_ = nullptr;
};

TEST_F(BitmapDisplayTest, InkCoversItsCells) {
  const FixRect r{FIntBitmapDisplay(1), FIntBitmapDisplay(1), FIntBitmapDisplay(3), FIntBitmapDisplay(2)};
  Obj b = ObjectRetain(Send<sel::NewBitmap_t>(kClass_Bitmap, &r));
  BMPixel(b, FixPoint{FIntBitmapDisplay(1), FIntBitmapDisplay(2)}, kBitmapModeInk);
  BMPixel(b, FixPoint{FIntBitmapDisplay(3), FIntBitmapDisplay(1)}, kBitmapModeInk);
  BMToScreen(b, nullptr, nullptr);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(Dark(x, y), (x == 1 && y == 2) || (x == 3 && y == 1)) << x << "," << y;
  // A quarter turn about the origin draws the copy: (1, 2) goes to (-3, 1)
  // and (3, 1) to (-2, 3); shifted right by 6 to stay on the canvas.
  Send<sel::OSCanvasErase_t>(canvas_);
  Matrix turn, shift;
  MatrixSetRotate(&turn, kFixed90);
  MatrixSetTranslate(&shift, FIntBitmapDisplay(6), 0);
  MatrixConcat(turn, &shift);
  BitmapTransform(b, shift);
  ASSERT_NE(BMTransformedCopy(b), nullptr);
  BMToScreen(b, nullptr, nullptr);
  EXPECT_TRUE(Dark(3, 1));
  EXPECT_TRUE(Dark(4, 3));
  EXPECT_FALSE(Dark(1, 2));
  ObjectRelease(b);
}

// A turned bitmap read back from a document has its transform but no
// copy: the display makes the copy again.  Packed rows are drawn through a
// temporary and stay packed.
TEST_F(BitmapDisplayTest, ReadBackTurnsAndPackedRowsStayPacked) {
  const FixRect r{FIntBitmapDisplay(1), FIntBitmapDisplay(1), FIntBitmapDisplay(3), FIntBitmapDisplay(2)};
  Obj b = ObjectRetain(Send<sel::NewBitmap_t>(kClass_Bitmap, &r));
  BMPixel(b, FixPoint{FIntBitmapDisplay(1), FIntBitmapDisplay(2)}, kBitmapModeInk);
  Matrix turn, shift;
  MatrixSetRotate(&turn, kFixed90);
  MatrixSetTranslate(&shift, FIntBitmapDisplay(6), 0);
  MatrixConcat(turn, &shift);
  BMSetMatrix(b, shift);
  ASSERT_EQ(BMTransformedCopy(b), nullptr);
  BMToScreen(b, nullptr, nullptr);
  EXPECT_NE(BMTransformedCopy(b), nullptr);
  EXPECT_TRUE(MatrixEqual(BMGetMatrix(b), shift));
  EXPECT_TRUE(Dark(3, 1));
  EXPECT_FALSE(Dark(1, 2));
  ObjectRelease(b);

  // 40 x 50 pixels, the left half ink, drawn one device pixel each.
  Send<sel::OSCanvasErase_t>(canvas_);
  const FixRect big{0, 0, FIntBitmapDisplay(39), FIntBitmapDisplay(49)};
  Obj p = ObjectRetain(Send<sel::NewBitmap_t>(kClass_Bitmap, &big));
  BMFillRect(p, FixRect{0, 0, FIntBitmapDisplay(19), FIntBitmapDisplay(49)}, kBitmapModeInk);
  BMPack(p);
  ASSERT_EQ(BitmapStorageForm(p), kBitmapStoragePacked);
  const FixRect dst{0, 0, FIntBitmapDisplay(4), FIntBitmapDisplay(5)};
  BMToScreen(p, nullptr, &dst);
  EXPECT_EQ(BitmapStorageForm(p), kBitmapStoragePacked);
  EXPECT_EQ(BitmapOpenScopes(), 0u);
  EXPECT_TRUE(Dark(0, 0));
  EXPECT_TRUE(Dark(1, 4));
  EXPECT_FALSE(Dark(3, 0));
  EXPECT_FALSE(Dark(2, 6));
  ObjectRelease(p);
}

// BMImage draws a bitmap at its own place moved by an offset.
TEST_F(BitmapDisplayTest, OffsetImages) {
  const FixRect r{FIntBitmapDisplay(1), FIntBitmapDisplay(1), FIntBitmapDisplay(1), FIntBitmapDisplay(1)};
  Obj b = ObjectRetain(Send<sel::NewBitmap_t>(kClass_Bitmap, &r));
  BMPixel(b, FixPoint{FIntBitmapDisplay(1), FIntBitmapDisplay(1)}, kBitmapModeInk);
  BMImage(b, FIntBitmapDisplay(2), FIntBitmapDisplay(1));
  EXPECT_TRUE(Dark(3, 2));
  EXPECT_FALSE(Dark(1, 1));
  BMImage(b, 0, 0);
  EXPECT_TRUE(Dark(1, 1));
  ObjectRelease(b);
}

// Black ink blackens what it covers; another colour keeps only its own bits
// of what lies under the ink (the colour where there is ink, white
// elsewhere, ANDed onto the port); pixels without ink never change.  With
// anti-aliasing the inside of a block of ink is the same.
TEST_F(BitmapDisplayTest, InkColourIsAndedWithWhatLiesUnder) {
  const FixRect r{0, 0, FIntBitmapDisplay(2), FIntBitmapDisplay(2)};
  Obj b = ObjectRetain(Send<sel::NewBitmap_t>(kClass_Bitmap, &r));
  BMFillRect(b, r, kBitmapModeInk);
  const FixRect dst{0, 0, FIntBitmapDisplay(3), FIntBitmapDisplay(3)};  // 30 x 30 device pixels
  struct Case {
    PortColor ink;
    QRgb under, expected;
  } cases[] = {
      {PortColor{}, 0x8040FF, 0x000000},
      {PortColor{0xC0C0, 0xC0C0, 0xC0C0}, 0xFFFFFF, 0xC0C0C0},
      {PortColor{0xC0C0, 0xC0C0, 0xC0C0}, 0x8040FF, 0x8040C0},
      {PortColor{0xC0C0, 0xC0C0, 0xC0C0}, 0x000000, 0x000000},
      {PortColor{0xFFFF, 0, 0}, 0x8040FF, 0x800000},
      {PortColor{0x00FF, 0x00FF, 0x00FF}, 0xFFFFFF, 0x000000},  // no high byte: black
  };
  for (bool smooth : {false, true}) {
    PortSetAntialias(smooth);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::hex << c.ink.red << " over " << c.under << (smooth ? " smooth" : ""));
      Paint(c.under);
      BitmapSetInkColor(c.ink);
      BMToScreen(b, nullptr, &dst);
      EXPECT_EQ(Pixel(15, 85), c.expected) << "under the ink";
      EXPECT_EQ(Pixel(50, 50), c.under) << "beside it";
    }
  }
  ObjectRelease(b);
}

// When an image of the whole cannot be made the bitmap goes in 2 x 2 tiles,
// then 4 x 4 (the last of a row or column taking the remainder), pixel for
// pixel as in one pass; a tiling stops at its first failing tile.
TEST_F(BitmapDisplayTest, TooLargeImagesAreDrawnInTiles) {
  const FixRect r{0, 0, FIntBitmapDisplay(29), FIntBitmapDisplay(21)};  // 30 x 22 pixels
  Obj b = ObjectRetain(Send<sel::NewBitmap_t>(kClass_Bitmap, &r));
  for (int y = 0; y <= 21; ++y)
    for (int x = 0; x <= 29; ++x)
      if ((x * 7 + y * 3) % 5 < 2) BMPixel(b, FixPoint{FIntBitmapDisplay(x), FIntBitmapDisplay(y)}, kBitmapModeInk);
  const FixRect dst{0, 0, FIntBitmapDisplay(6), FIntBitmapDisplay(22) / 5};  // two device pixels a pixel
  for (PortColor ink : {PortColor{}, PortColor{0xC0C0, 0xC0C0, 0xC0C0}}) {
    BitmapSetInkColor(ink);
    Paint(0xFFFFFF);
    BMToScreen(b, nullptr, &dst);
    const QImage whole = Snapshot();
    ASSERT_NE(whole.pixel(0, 99), 0xFFFFFFFFu) << "pixel (0, 0) is ink";
    ASSERT_EQ(whole.pixel(2, 99), 0xFFFFFFFFu) << "pixel (1, 0) is not";
    // 659: 2 x 2 tiles (at most 15 x 11); 100: 4 x 4 (at most 9 x 7).
    for (int64_t limit : {659, 100}) {
      SCOPED_TRACE(limit);
      BitmapDisplaySetImageLimit(limit);
      Paint(0xFFFFFF);
      BMToScreen(b, nullptr, &dst);
      EXPECT_TRUE(Snapshot() == whole);
    }
    // 50: every 4 x 4 tile but the last (9 x 7) is drawn.
    BitmapDisplaySetImageLimit(50);
    Paint(0xFFFFFF);
    BMToScreen(b, nullptr, &dst);
    const QImage partial = Snapshot();
    for (int y = 56; y < 100; ++y)
      for (int x = 0; x < 60; ++x) {
        const bool lastTile = x >= 2 * 21 && y >= 56 + 2 * 15;
        ASSERT_EQ(partial.pixel(x, y), lastTile ? 0xFFFFFFFFu : whole.pixel(x, y)) << x << "," << y;
      }
    // 30: no tile can be made; nothing is drawn.
    BitmapDisplaySetImageLimit(30);
    Paint(0xFFFFFF);
    BMToScreen(b, nullptr, &dst);
    const QImage none = Snapshot();
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) ASSERT_EQ(none.pixel(x, y), 0xFFFFFFFFu) << x << "," << y;
    BitmapDisplaySetImageLimit(0);
  }
  ObjectRelease(b);
}

}  // namespace
}  // namespace kip
