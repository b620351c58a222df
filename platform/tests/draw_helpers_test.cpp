// Drawing helpers and point markers: marker placement and fallbacks, label
// texts, handle room, pick tolerances, text width, rotated text, clipping.
#include "kip/platform/draw_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <string>

#include "kip/runtime/em_scale.h"
#include "recording_services.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;

class DrawHelpersTest : public testing::PortTest {
 protected:
  // The non-white pixels' bounding box.
  QRect InkBox() const {
    // Starts as a null rectangle, which adds nothing to a union, so a blank canvas gives an empty
    // box.
    QRect box;
    for (int y = 0; y < window_->height(); ++y)
      for (int x = 0; x < window_->width(); ++x)
        if (Pixel(x, y) != 0xFFFFFF) box |= QRect(x, y, 1, 1);
    return box;
  }
  void Scale(double s) {
    Matrix m;
    m.flags = 0;
    m.setFx(0, F(s));
    m.setFx(3, F(s));
    // The terms were written one by one, so the flags are worked out from them before the port
    // gets the matrix.
    MatrixSetFlags(&m, true);
    PortSetMatrix(m);
  }
};

TEST_F(DrawHelpersTest, MarkersCentreTheirNineByNineImage) {
  Clear();
  DrawPointMarker(3, F(50), F(50), false);  // "Corner"
  // User y runs up and device y runs down, so y 50 on this canvas of height 200 is row 150. Nine
  // pixels centred there reach four to each side.
  const QRect box = InkBox();
  ASSERT_FALSE(box.isEmpty());
  // Device point (50, 150): the image spans 46..54 both ways.
  EXPECT_GE(box.left(), 46);
  EXPECT_LE(box.right(), 54);
  EXPECT_GE(box.top(), 146);
  EXPECT_LE(box.bottom(), 154);
  // Every kind and its bordered variant has an image; kinds outside the
  // table draw "Generic".
  for (int kind = 0; kind < kMarkerKinds; ++kind) {
    EXPECT_NE(LoadPngImage(MarkerBaseName(kind)), nullptr) << kind;
    EXPECT_NE(LoadPngImage(std::string(MarkerBaseName(kind)) + "Border"), nullptr) << kind;
    EXPECT_EQ(LoadPngImage(MarkerBaseName(kind))->size(), QSize(9, 9));
  }
  EXPECT_STREQ(MarkerBaseName(30), "Generic");
  EXPECT_STREQ(MarkerBaseName(-1), "Generic");
  EXPECT_EQ(LoadPngImage("Nonesuch"), nullptr);
  EXPECT_FALSE(DrawImageCentered(nullptr, 0, 0));
  Clear();
  DrawPointMarker(30, F(100), F(100), true);
  EXPECT_GT(Ink(), 0);
}

TEST_F(DrawHelpersTest, LabelTexts) {
  // Coordinates show in the font's units: (12, 3.5) user units here.
  const Fixed x = FixedDiv(F(12), EmScaleToUser(kFixedOne)), y = FixedDiv(F(3.5), EmScaleToUser(kFixedOne));
  ASSERT_EQ(EmScaleToUser(x), F(12));
  // The index passed is 4, counted from zero: type 0 shows it as 5, while types 1 and 2 show a
  // letter. With both flags off the text is emptied, but an unknown type such as 7 leaves the
  // caller's string alone, which the starting value "unchanged" reveals.
  struct Case {
    int type;
    bool index, coords;
    const char* want;
  } cases[] = {
      {0, true, true, "5: (12.0,3.5)"}, {1, true, true, "a: (12.0,3.5)"}, {2, true, false, "b"},
      {0, true, false, "5"},            {2, false, true, "(12.0,3.5)"},   {0, false, false, ""},
      {7, true, true, "unchanged"},
  };
  for (const Case& c : cases) {
    std::string out = "unchanged";
    PointLabelText(x, y, c.type, 4, c.index, c.coords, &out);
    EXPECT_EQ(out, c.want) << c.type << c.index << c.coords;
  }
  FixRect r;
  Clear();
  DrawPointLabel(F(20), F(100), 0, 0, true, false, &r);
  // The label's box starts 9 units to the right of the point and 9 below it: 20 + 9 = 29 and 100 -
  // 9 = 91.
  EXPECT_EQ(r.left, F(29));
  EXPECT_EQ(r.bottom, F(91));
  EXPECT_GT(r.right, r.left);
  EXPECT_GT(Ink(), 0);
}

TEST_F(DrawHelpersTest, HandleRoomAndPickTolerancesFollowTheScale) {
  Scale(2);
  FixRect r{F(10), F(10), F(20), F(20)};
  RectOutsetHandle(&r);
  // The room is 4.5 pixels on each side, which at scale 2 is 2.25 user units.
  EXPECT_EQ(r.left, F(10 - 2.25));
  EXPECT_EQ(r.top, F(20 + 2.25));
  ::kip::testing::RecordingServices services;
  services.preferences[17] = 3;
  // The preference counts pixels: 3 pixels at scale 2 are 1.5 user units.
  EXPECT_EQ(ViewPickTolerance(false), F(1.5));
  EXPECT_EQ(ViewPickTolerance(true), F(0.75));  // 1.5 pixels
  services.preferences[22] = 1;
  // With preference 22 set, the true form gives the full tolerance and no longer the smaller 0.75.
  EXPECT_EQ(ViewPickTolerance(true), F(1.5));
  FixPoint t;
  ViewPickToleranceXY(&t);
  EXPECT_EQ(t.y, F(1.5));
  FixRect ring;
  DrawRingMarker(F(50), F(50), 2, &ring);
  EXPECT_EQ(ring.right - ring.left, F(16));
  FixRect centre{F(40), F(40), F(40), F(40)};
  DrawCenterMarker(&centre);
  // The rectangle passed in is a single point and comes back grown: its left edge moves out by 1.5
  // units, 3 pixels at this scale.
  EXPECT_EQ(centre.left, F(38.5));
}

TEST_F(DrawHelpersTest, TextWidthIsTheTrueWidthInThePortFont) {
  PortSetTextFont("DejaVu Sans", F(20));
  QFont f("DejaVu Sans");
  f.setPixelSize(20);
  const double want = QFontMetricsF(f).horizontalAdvance(QStringLiteral("Hello"));
  // The comparison is exact in 16.16, so a width rounded to whole pixels would not do unless Qt's
  // own width is whole.
  EXPECT_EQ(PortTextWidth("Hello"), DoubleToFixed(want));
  EXPECT_EQ(PortTextWidth(""), 0);
}

TEST_F(DrawHelpersTest, RotatedTextDrawsNothingAndClipsCanBeRemoved) {
  PortSetTextFont("DejaVu Sans", F(14));
  Clear();
  // A quarter turn with the origin moved to (100, 100). The 80 by 40 rectangle lands on x 60 to
  // 100 and y 100 to 180, so the missing ink does not come from text falling off the canvas.
  Matrix m;
  m.flags = 0;
  m.setFx(0, 0);
  m.setFx(1, F(1));
  m.setFx(2, F(-1));
  m.setFx(3, 0);
  m.setFx(4, F(100));
  m.setFx(5, F(100));
  MatrixSetFlags(&m, true);
  PortSetMatrix(m);
  DrawTextInRect(FixRect{0, 0, F(80), F(40)}, "rotated words");
  EXPECT_EQ(Ink(), 0);
  // Back to an upright matrix. The drawing below expects ink, which turned text would not leave.
  PortSetMatrix(Matrix{});
  DrawTextInRect(FixRect{F(10), F(100), F(190), F(190)}, "some words that wrap over more lines than fit here");
  EXPECT_GT(Ink(), 0);
  // A clip, then none: text outside the old clip shows.
  Clear();
  const FixRect clip{0, 0, F(5), F(5)};
  PortClipToFixRect(&clip);
  DrawStringAtRect(FixRect{F(50), F(50), F(150), F(100)}, "clipped");
  EXPECT_EQ(Ink(), 0);
  PortClipToFixRect(nullptr);
  // The same rectangle as under the clip, so the blank result before was the clip's doing.
  DrawStringAtRect(FixRect{F(50), F(50), F(150), F(100)}, "shown");
  EXPECT_GT(Ink(), 0);
}

TEST_F(DrawHelpersTest, InvertedTextUndoesItselfAndWideTextMatchesUtf8) {
  PortSetTextFont("DejaVu Sans", F(16));
  Clear();
  QPainter* p = CanvasPainter(PortGetCanvas());
  ASSERT_NE(p, nullptr);
  DrawInvertedText(p, 10, 10, 80, 20, "Inverted", nullptr);
  const int inked = Ink();
  // Checked before the second drawing, since a call that draws nothing at all would also end with
  // no ink.
  EXPECT_GT(inked, 0);
  DrawInvertedText(p, 10, 10, 80, 20, "Inverted", nullptr);  // twice: back to white
  EXPECT_EQ(Ink(), 0);
  DrawInvertedText(p, 10, 10, 0, 20, "none", nullptr);
  EXPECT_EQ(Ink(), 0);
  // The same text in UTF-16 and UTF-8 gives the same pixels.
  PortMoveToGdi(F(20), F(150));
  PortDrawText("na\xC3\xAFve \xE2\x82\xAC");
  const QImage utf8 = Image();
  Clear();
  PortMoveToGdi(F(20), F(150));
  PortDrawWideText(u"na\u00EFve \u20AC");
  EXPECT_EQ(Image(), utf8);
}

TEST_F(DrawHelpersTest, BitmapsIconsAndButtonFaces) {
  Clear();
  QImage bitmap(2, 1, QImage::Format_RGB32);
  bitmap.setPixel(0, 0, qRgb(255, 0, 0));
  bitmap.setPixel(1, 0, qRgb(0, 255, 0));  // the transparent colour
  // The two source pixels are stretched over the target: x 12 falls in the red one and x 25 in the
  // green one, which matches the transparent colour and leaves the white canvas showing.
  ASSERT_TRUE(DrawBitmapTransparent(bitmap, 10, 10, 30, 20, 0x00FF00));
  EXPECT_EQ(Pixel(12, 15), 0xFF0000u);
  EXPECT_EQ(Pixel(25, 15), 0xFFFFFFu);  // left out
  EXPECT_FALSE(DrawBitmapTransparent(QImage(), 10, 10, 30, 20, 0));
  EXPECT_FALSE(DrawIconResource(999999, 0, 0, 16, 16));  // no such icon
  // The button face: lighter at the top, the shadow on the bottom row.
  Clear();
  FillButtonGradient(CanvasPainter(PortGetCanvas()), 0, 0, 40, 20);
  const QPalette pal = QApplication::palette();
  // The face is 20 rows high, so row 19 is its last. Column 50 lies beyond its width of 40 and
  // must stay white.
  EXPECT_EQ(Pixel(5, 19), pal.color(QPalette::Mid).rgb() & 0xFFFFFFu);
  EXPECT_EQ(Pixel(5, 0), pal.color(QPalette::Light).rgb() & 0xFFFFFFu);
  EXPECT_EQ(Pixel(50, 5), 0xFFFFFFu);
}

// The bitmap library's side, recorded: the transform handed over is the
// bitmap's own followed by the caller's.
Matrix gHandedOver;
TEST(BitmapConcatMatrixTest, OwnTransformFirstThenTheMatrix) {
  Obj source = reinterpret_cast<Obj>(0x10);  // never looked into
  EXPECT_EQ(BitmapConcatMatrix(source, Matrix{}), nullptr);  // no bitmap library yet
  // The first hook reports a scale of 2 as the bitmap's own transform. The second keeps the matrix
  // it is given and returns the bitmap, so getting the source back shows that it ran. The lambdas
  // capture nothing, hence the global.
  SetBitmapTransformHooks({[](Obj, Matrix* out) { MatrixSetScale(out, F(2), F(2)); },
                           [](Obj bitmap, const Matrix& m) {
                             gHandedOver = m;
                             return bitmap;
                           }});
  Matrix move;
  MatrixSetTranslate(&move, F(10), 0);
  EXPECT_EQ(BitmapConcatMatrix(source, move), source);
  FixPoint p;
  // Scaling first takes (1, 1) to (2, 2) and then to (12, 2). The other order would move it to
  // (11, 1) and end at (22, 2).
  MatrixTransformPoint(gHandedOver, F(1), F(1), &p);
  EXPECT_EQ(p, (FixPoint{F(12), F(2)}));
  // The hooks outlast the test, and its first check relies on none being set.
  SetBitmapTransformHooks({});
}

}  // namespace
}  // namespace kip
