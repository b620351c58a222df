// Offscreen canvases: sizes, colour and monochrome images, drawing through
// the port onto them, copies out, and creation that fails or repeats.
#include <gtest/gtest.h>

#include <QImage>

#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;

constexpr auto kOffscreen = static_cast<ClassIndex>(kClass_OffscreenCanvas);

class OffscreenTest : public testing::PortTest {
 protected:
  Obj Keep(Obj canvas) {
    held_.push_back(ObjectRetain(canvas));
    return canvas;
  }
  void TearDown() override {
    PortSetCanvas(canvas_);
    for (Obj c : held_) ObjectRelease(c);
    testing::PortTest::TearDown();
  }
  // Fills a user rectangle of the canvas in mid grey through the port.
  static void FillGrey(Obj canvas, const FixRect& r) {
    PortSave();
    PortSetCanvas(canvas);
    PortSetForeGray(F(0.5));
    PortRotate(F(1));  // a path, not the canvas's rectangle primitive
    PortRectPath(r);
    PortFill();
    PortRestore();
  }
  std::vector<Obj> held_;
};

TEST_F(OffscreenTest, FromParmsGivesAWhiteCanvasOfTheTruncatedSize) {
  const FixRect r{0, 0, F(100.7), F(50.2)};
  Obj c = Keep(Send<sel::NewOSCanvasFromParms_t>(kOffscreen, 0, 0, kFixedOne, kFixedOne, r));
  EXPECT_EQ(c->classIndex, kOffscreen);
  const QImage* image = CanvasImage(c);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), QSize(100, 50));
  EXPECT_FALSE(CanvasIsMonochrome(c));
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(image->pixel(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
  FixRect pr, bounds;
  Send<sel::MCanvasGetParms_t>(c, nullptr, nullptr, &pr, &bounds);
  EXPECT_EQ(pr.right, F(100.7));
  EXPECT_EQ(pr.top, F(50.2));
  EXPECT_EQ(bounds.right, F(100.7));
  EXPECT_EQ(bounds.top, F(50.2));

  // The user origin is the image's bottom-left pixel.
  PortSave();
  PortSetCanvas(c);
  PortSetForeGray(0);
  PortFillRect(FixRect{F(10), F(5), F(20), F(15)});
  PortRestore();
  EXPECT_EQ(CanvasImage(c)->pixel(10, 50 - 6) & 0xFFFFFF, 0u);
  EXPECT_EQ(CanvasImage(c)->pixel(25, 50 - 6) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(CanvasImage(c)->pixel(10, 50 - 16) & 0xFFFFFF, 0xFFFFFFu);
  // Erasing whitens it again.
  Send<sel::OSCanvasErase_t>(c);
  EXPECT_EQ(CanvasImage(c)->pixel(10, 50 - 6) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(OffscreenTest, FlagsChooseMonochromeOrColour) {
  Obj mono = Keep(Send<sel::NewOffscreenCanvas_t>(kOffscreen, 40, 30, 0));
  Obj colour = Keep(Send<sel::NewOffscreenCanvas_t>(kOffscreen, 40, 30, 3));
  EXPECT_TRUE(CanvasIsMonochrome(mono));
  EXPECT_FALSE(CanvasIsMonochrome(colour));
  for (Obj c : {mono, colour}) FillGrey(c, FixRect{F(5), F(5), F(35), F(25)});
  // Grey is not white: black on the monochrome canvas, grey on the other;
  // the monochrome canvas has no pixel in between.
  EXPECT_EQ(CanvasImage(mono)->pixel(20, 15) & 0xFFFFFF, 0u);
  const QRgb grey = CanvasImage(colour)->pixel(20, 15);
  EXPECT_GT(qRed(grey), 100);
  EXPECT_LT(qRed(grey), 160);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const QRgb p = CanvasImage(mono)->pixel(x, y) & 0xFFFFFF;
      ASSERT_TRUE(p == 0 || p == 0xFFFFFF) << x << "," << y;
    }
  // Without a port canvas that draws, even flags 3 give monochrome.
  PortSave();
  PortSetCanvas(mono);
  EXPECT_TRUE(CanvasIsMonochrome(Keep(Send<sel::NewOffscreenCanvas_t>(kOffscreen, 4, 4, 3))));
  PortRestore();
  // A buffer like a canvas: its parameters and size, colour on request.
  Obj buffer = Keep(Send<sel::NewBufferCanvas_t>(kOffscreen, canvas_, 1));
  EXPECT_FALSE(CanvasIsMonochrome(buffer));
  EXPECT_EQ(CanvasImage(buffer)->size(), window_->size());
  EXPECT_TRUE(CanvasIsMonochrome(Keep(Send<sel::NewBufferCanvas_t>(kOffscreen, canvas_, 0))));

  // Copied out to the window canvas: the monochrome pixels arrive black.
  Clear();
  Send<sel::MCanvasCopy_t>(mono, canvas_, FixRect{0, 0, F(40), F(30)}, F(100), F(100), 0);
  EXPECT_EQ(Pixel(120, 200 - 115), 0u);
}

// Sizes that cannot be made fail with -1100 and leave nothing behind; a
// zero size is a valid canvas of one pixel; many canvases come and go
// without a trace (the fixture counts live objects, the sanitizer memory).
TEST_F(OffscreenTest, FailedAndRepeatedCreation) {
  for (const auto& size : {std::pair{100000, 10}, std::pair{30000, 30000}, std::pair{-5, 10}}) {
    const int w = size.first, h = size.second;
    const CaughtFailure f = CatchFailure([&] { Send<sel::NewOffscreenCanvas_t>(kOffscreen, w, h, 3); });
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.code, kFailOffscreenBitmap) << w << "x" << h;
  }
  const CaughtFailure inverted = CatchFailure([] {
    Send<sel::NewOSCanvasFromParms_t>(kOffscreen, 0, 0, kFixedOne, kFixedOne, FixRect{F(10), F(10), F(0), F(0)});
  });
  EXPECT_EQ(inverted.code, kFailOffscreenBitmap);
  Obj empty = Keep(Send<sel::New_t>(kOffscreen));
  EXPECT_EQ(CanvasImage(empty)->size(), QSize(1, 1));
  FillGrey(empty, FixRect{0, 0, F(10), F(10)});
  for (int i = 0; i < 10000; ++i) {
    Obj c = ObjectRetain(Send<sel::NewOSCanvasFromParms_t>(kOffscreen, 0, 0, kFixedOne, kFixedOne,
                                                           FixRect{0, 0, F(8 + i % 5), F(6)}));
    ObjectRelease(c);
  }
}

}  // namespace
}  // namespace kip
