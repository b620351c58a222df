// The character operations' feedback drawn through the real port into an
// offscreen image: every pixel of ink lies inside the bounds the routine
// answers (within the handle outset, which the bounds include, and a pixel).
#include <QImage>

#include <algorithm>

#include "kip/model/bitmap_objects.h"
#include "kip/model/char_ops.h"
#include "kip/model/paths.h"
#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/views/edit_drawing.h"
#include "kip/testing/fixed_number.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;

// Each test starts with a port drawing into an offscreen canvas and a character whose outline,
// width and base point lie apart, so each kind of feedback makes ink in a place of its own.
class CharFeedbackTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    PortInit(33);
    InstallScreenPortProcs();
    gdiplus_ = StartGdiplus();
    InstallEditDrawingHooks();
    canvas_ = ObjectRetain(Send<sel::NewOSCanvasFromParms_t>(kClass_OffscreenCanvas, 0, 0, kFixedOne, kFixedOne,
                                                             FixRect{0, 0, F(300), F(300)}));
    // The port is saved before the canvas and matrix are set, and TearDown restores it before the
    // canvas is released, so the port is not left drawing into a freed canvas.
    PortSave();
    PortSetCanvas(canvas_);
    // User (0, 0) at device (100, 200), y up, two pixels a unit.
    Matrix m;
    // The negative y scale turns the axis upwards: user (40, 40) lands at device (100 + 80, 200 -
    // 80), that is (180, 120).
    MatrixSetScale(&m, F(2), F(-2));
    m.setFx(kMtx, F(100));
    m.setFx(kMty, F(200));
    MatrixSetFlags(&m, true);
    PortSetMatrix(m);
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    ch_ = FontGetChar(TagDictGet(doc_, tag::font), 65, nullptr, 1);
    Obj c = NewCubicPath();
    // A closed square of 40 units, covering device (100, 120) to (180, 200).
    Send<sel::Moveto_t>(c, 0, 0);
    Send<sel::Lineto_t>(c, 0, F(40));
    Send<sel::Lineto_t>(c, F(40), F(40));
    Send<sel::Lineto_t>(c, F(40), 0);
    Send<sel::Close_t>(c);
    Send<sel::PathCleanup_t>(c);
    CompPathAppend(TagDictGet(ch_, tag::path), c);
    // Both values lie off the square: width 50 is at device x 200, and the base point (-10, -10)
    // is at device (80, 220).
    TagDictPutMReal(ch_, tag::width, 0, F(50));
    TagDictPutPoint(ch_, tag::basePoint, 0, {F(-10), F(-10)});
  }
  void TearDown() override {
    ObjectRelease(doc_);
    PortRestore();
    ObjectRelease(canvas_);
    DocumentViewTest::TearDown();
    PortEnd();
    StopGdiplus(gdiplus_);
  }
  // The device box of the ink, empty when nothing was drawn.
  QRect Ink() {
    const QImage* image = CanvasImage(canvas_);
    QRect box;
    // Any pixel that is not pure white counts, with alpha masked out. Uniting with the empty box
    // gives the pixel itself, so the first hit starts the box.
    for (int y = 0; y < image->height(); ++y)
      for (int x = 0; x < image->width(); ++x)
        if ((image->pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) box |= QRect(x, y, 1, 1);
    return box;
  }
  // The user rectangle in device pixels, grown by one pixel.
  static QRectF Device(const FixRect& r) {
    FixPoint a, b;
    PortUserToDevice(r.left, r.bottom, &a);
    PortUserToDevice(r.right, r.top, &b);
    // The matrix flips y, so the corners are sorted before use. The user square (0, 0) to (40, 40)
    // becomes (99, 119) with a size of 82 by 82, the extra pixel being added on every side.
    const double x0 = std::min(FixedToDouble(a.x), FixedToDouble(b.x)), x1 = std::max(FixedToDouble(a.x), FixedToDouble(b.x));
    const double y0 = std::min(FixedToDouble(a.y), FixedToDouble(b.y)), y1 = std::max(FixedToDouble(a.y), FixedToDouble(b.y));
    return QRectF(x0 - 1, y0 - 1, x1 - x0 + 2, y1 - y0 + 2);
  }
  void ExpectInside(const char* what, const FixRect& bounds) {
    const QRect ink = Ink();
    // Checked first, as an empty drawing would say nothing about the bounds. The assertion leaves
    // this helper only; the test goes on with its next case.
    ASSERT_FALSE(ink.isEmpty()) << what << ": nothing drawn";
    const QRectF allowed = Device(bounds);
    EXPECT_TRUE(allowed.contains(QRectF(ink))) << what << ": ink " << ink.x() << "," << ink.y() << " " << ink.width()
                                               << "x" << ink.height() << " outside " << allowed.x() << ","
                                               << allowed.y() << " " << allowed.width() << "x" << allowed.height();
  }
  // Needed before each drawing, since Ink scans the whole image and would count what the previous
  // case left.
  void Erase() { Send<sel::OSCanvasErase_t>(canvas_); }

  Obj canvas_ = nullptr, doc_ = nullptr, ch_ = nullptr;
  uintptr_t gdiplus_ = 0;
};

TEST_F(CharFeedbackTest, InkStaysInsideTheAnsweredBounds) {
  Matrix move;
  MatrixSetTranslate(&move, F(5), F(7));
  FixRect bounds;
  struct Case {
    const char* what;
    int32_t layer;
  } drags[] = {{"base point", LayerBasePoint()}, {"width", LayerWidth()}, {"whole outline", kLayerWhole},
               {"one point", LayerPath()}};
  Obj path = TagDictGet(ch_, tag::path);
  for (const Case& c : drags) {
    Erase();
    // The point is selected anew for each case, so every drag starts from the same selection.
    PathSelectAt(path, kFixRectEmpty, 0, 2, 0, nullptr);
    CharDragFeedback(ch_, c.layer, MakeSelectionWord(1, 1), move, false, &bounds, nullptr);
    ExpectInside(c.what, bounds);
  }
  // The selection with a placed image selected.
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  TagDictPutObj(ch_, tag::bits, kTagPutAdopt, list);
  // Device (200, 160) to (240, 200), to the right of the square, which ends at x 180; bounds that
  // left the image out would fail here.
  const FixRect box{F(50), F(0), F(70), F(20)};
  Obj image = Send<sel::NewBitmap_t>(kClass_Bitmap, &box);
  Send<sel::BMSetFlags_t>(image, kBitmapSelected);
  MListInsLast(list, image);
  Erase();
  CharSelectionFeedback(ch_, 0, false, &bounds);
  ExpectInside("selection", bounds);
  Erase();
  CharDragFeedback(ch_, kLayerSelection, 0, move, true, &bounds, nullptr);
  ExpectInside("selection drag with its image", bounds);
  Erase();
  // The marquee maps to device (60, 0) to (300, 240), so it surrounds the outline and the image
  // and reaches the canvas's top and right edges.
  CharMarqueeFeedback(ch_, FixRect{F(-20), F(-20), F(100), F(100)}, false, false, &bounds);
  ExpectInside("marquee", bounds);
}

}  // namespace
}  // namespace kip::testing
