// A whole window: ScrollView -> ClipView -> a view drawing "g" of DejaVu
// Sans through the port with point markers; the widget's grab() matches a
// QPainterPath render of the same outline and markers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <cmath>
#include <vector>

#include "kip/platform/draw_helpers.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/window.h"
#include "kip/testing/oracles.h"
#include "support/glyph_outlines.h"
#include "support/port_fixture.h"
#include "test_classes.h"

namespace kip {
namespace {

using testing::F;

constexpr double kScale = 0.25;  // font units to view units
constexpr double kOffset = 60;   // view units from the view's origin
// Filled by the test and read by DrawGlyph, whose signature as a view's draw method has no room
// for an outline argument. It has to be loaded before the window is grabbed.
std::vector<testing::GlyphElement> gOutline;

// Serves x and y alike, in the port's drawing and in the reference, so both place a point
// identically: a font coordinate of 100 lands at 60 + 25 = 85.
double Ux(double fx) { return kOffset + fx * kScale; }
// Ignores the update rectangle and draws the whole glyph on each call. The fill comes before the
// markers so that they lie on top of the ink, as in the reference; there is one marker for each
// contour start.
void DrawGlyph(Obj, const FixRect*, int16_t) {
  PortNewPath();
  for (const auto& e : gOutline) {
    switch (e.kind) {
      case testing::GlyphElement::Move: PortMoveTo(F(Ux(e.x[0])), F(Ux(e.y[0]))); break;
      case testing::GlyphElement::Line: PortLineTo(F(Ux(e.x[0])), F(Ux(e.y[0]))); break;
      case testing::GlyphElement::Curve:
        PortCurveTo(F(Ux(e.x[0])), F(Ux(e.y[0])), F(Ux(e.x[1])), F(Ux(e.y[1])), F(Ux(e.x[2])), F(Ux(e.y[2])));
        break;
      case testing::GlyphElement::Close: PortClosePath(); break;
    }
  }
  PortSetForeGray(0);
  PortFill();
  for (const auto& e : gOutline)
    if (e.kind == testing::GlyphElement::Move) DrawPointMarker(3, F(Ux(e.x[0])), F(Ux(e.y[0])), true);
}

TEST(GlyphWindowTest, GrabMatchesAPainterPathRender) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  testing::GlyphFont font(path);
  ASSERT_TRUE(font.ok());
  ASSERT_TRUE(font.Outline(font.CharIndex(U'g'), &gOutline));
  testing::EnsureQtApp();
  InstallScrollViewClasses();
  PortInit(33);
  {
    ScopedTestClass glyph(246, {"TestGlyph", kClass_ApexView, kViewSize, 0, nullptr, nullptr});
    SetMethod<sel::MViewDraw_t>(glyph.index(), &DrawGlyph);
    Obj window = NewHostedWindow(kClass_MWindow, 400, 400);
    Obj doc = NewMViewWith(glyph.index(), FixRect{0, 0, F(400), F(400)});
    Obj sv = NewScrollView(kClass_ScrollView, kClass_ClipView, FixRect{0, 0, F(400), F(400)}, true, true, doc, window);
    ObjectRelease(doc);
    MViewAddSubview(Send<sel::MWinGetContentView_t>(window), sv);
    // Released only once the content view has it as a subview, because sv is still used below to
    // find its clip view.
    ObjectRelease(sv);
    Obj clip = ScrollViewClip(sv);
    const FixRect cf = MViewFrame(clip);
    // With the draw origin at zero, Ux alone gives a point's place in the clip view and the
    // reference needs no scroll offset.
    Send<sel::MViewSetDrawOrigin_t>(clip, 0, 0);
    // The frame is 16.16 fixed point with y up, while image rows count down from the top of the
    // 400-high window. A clip view from 16 to 400 would give h = 384 and top = 0. Width is the
    // right edge itself, so the left edge is taken to be 0.
    const int w = cf.right >> 16, h = (cf.top - cf.bottom) >> 16, top = 400 - (cf.top >> 16);
    QWidget* host = WindowHost(window);
    const QImage got = host->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, top, w, h);

    // The reference: the same outline and markers with QPainter, y flipped
    // about the clip view's visible height.
    QImage want(w, h, QImage::Format_RGB32);
    want.fill(Qt::white);
    {
      QPainter p(&want);
      p.setRenderHint(QPainter::Antialiasing);
      QPainterPath g;
      // Qt's default is odd-even, which would leave holes where contours of the same direction
      // overlap.
      g.setFillRule(Qt::WindingFill);
      auto pt = [&](double x, double y) { return QPointF(Ux(x), h - Ux(y)); };
      for (const auto& e : gOutline) {
        if (e.kind == testing::GlyphElement::Move) g.moveTo(pt(e.x[0], e.y[0]));
        if (e.kind == testing::GlyphElement::Line) g.lineTo(pt(e.x[0], e.y[0]));
        if (e.kind == testing::GlyphElement::Curve)
          g.cubicTo(pt(e.x[0], e.y[0]), pt(e.x[1], e.y[1]), pt(e.x[2], e.y[2]));
        if (e.kind == testing::GlyphElement::Close) g.closeSubpath();
      }
      p.fillPath(g, Qt::black);
      const QImage* marker = LoadPngImage("CornerBorder");
      for (const auto& e : gOutline)
        if (e.kind == testing::GlyphElement::Move) {
          const QPointF c = pt(e.x[0], e.y[0]);
          // The image is placed by its top-left corner, 4 pixels left of and above the point, and
          // rounded to whole pixels so that it is not resampled.
          p.drawImage(QPoint(static_cast<int>(std::lround(c.x() - 4)), static_cast<int>(std::lround(c.y() - 4))),
                      *marker);
        }
    }
    double ink = 0, diff = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int a = qGray(got.pixel(x, y)), b = qGray(want.pixel(x, y));
        // Ink is the darkness of the reference. A pixel of 200 against 190 adds 65 to the ink and
        // 10 to the difference, while matching white paper adds nothing and cannot dilute the
        // ratio.
        ink += 255 - b;
        diff += std::abs(a - b);
      }
    // A blank reference would make the ratio below a division by zero.
    ASSERT_GT(ink, 0);
    EXPECT_LT(diff / ink, 0.02) << "difference " << diff / ink;
    ObjectFree(window);
    QApplication::processEvents();
  }
  // Comes after the inner block, so the window is freed and the test class has left its scope
  // while the port is still open.
  PortEnd();
}

}  // namespace
}  // namespace kip
