// BMToScreen into an offscreen canvas: each ink pixel covers its cell of the
// destination, elsewhere the canvas stays as it was; a turned image draws
// its transformed copy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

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
  }
  void TearDown() override {
    PortRestore();
    ObjectRelease(canvas_);
    PortEnd();
  }
  // The device pixel at the centre of user cell (x, y) is dark.
  bool Dark(int x, int y) {
    PortSync();
    const QImage* image = CanvasImage(canvas_);
    return qGray(image->pixel(x * 10 + 5, 100 - (y * 10 + 5))) < 128;
  }
  static inline int argc_ = 1;
  static inline char name_[] = "bitmap_display_test";
  static inline char* argv_[] = {name_, nullptr};
  QApplication app_{argc_, argv_};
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

}  // namespace
}  // namespace kip
