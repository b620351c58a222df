// The bitmap window in the real program, offscreen: DejaVu Sans with 16-
// and 24-pixel strikes, a click on A, Ctrl+J.  The title, the key view's
// type, the pixels at 8x against the strike's bits, the preview, the
// strip, zoom by Shift+wheel, stepping glyphs and strikes, the keys, the
// commands with Undo and Redo, the hand-over to a recording tool, and
// Bitmap info cut to one size closing the other size's window.
#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>

#include <string>
#include <vector>

#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "kip/app/alerts.h"
#include "kip/app/menus.h"
#include "kip/app/scrap.h"
#include "kip/app/shell.h"
#include "kip/bitmaps/bitmap_parts.h"
#include "kip/bitmaps/bitmap_select.h"
#include "kip/bitmaps/bitmap_view_rules.h"
#include "kip/bitmaps/bitmap_window.h"
#include "kip/formats/bitmap_generator.h"
#include "kip/model/bitmap.h"
#include "kip/model/char_edit.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/model/strike_raster.h"
#include "kip/platform/canvas.h"
#include "kip/platform/cursor.h"
#include "kip/platform/port.h"
#include "kip/platform/responder.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/tools/tools.h"
#include "kip/views/document_view.h"
#include "kip/views/font_window.h"
#include "kip/views/info_view.h"
#include "kip/views/outline_interaction.h"
#include "kip/views/outline_view.h"
#include "kip/views/tool_protocol.h"
#include "support/freetype_render.h"

namespace kip::testing {
namespace {

constexpr Fixed kOne = kFixedOne;

struct BitmapRun {
  std::string font;
  bool finished = false;
};
BitmapRun* gRun = nullptr;

// What the recording tool saw.
struct Record {
  std::vector<FixPoint> begins, moves;
  int ends = 0;
};
Record gRecord;

Obj strike0(Obj c) { return TagDictGet(c, tag::font); }
Obj Bits(Obj c) { return c && TagDictKnown(c, tag::bits) ? TagDictGet(c, tag::bits) : nullptr; }

std::string Rows(Obj c) {
  Obj b = Bits(c);
  if (!b) return "none";
  const FixRect r = BitmapGetBounds(b);
  FixRect s;
  BMGetSelectedRect(b, &s);
  std::string out = std::to_string(r.left >> 16) + "," + std::to_string(r.bottom >> 16) + "," +
                    std::to_string(r.right >> 16) + "," + std::to_string(r.top >> 16) + " sel " +
                    (BitmapRectEmpty(s) ? std::string("-") : std::to_string(s.left >> 16) + "," + std::to_string(s.top >> 16));
  for (int y = r.top >> 16; y >= (r.bottom >> 16); --y) {
    out += "\n";
    for (int x = r.left >> 16; x <= (r.right >> 16); ++x)
      out += BMTestPixel(b, FixPoint{FixedFromInt(x), FixedFromInt(y)}, false, true) ? '#' : '.';
  }
  return out + (TagDictKnown(c, tag::pasteBits) ? " floating" : "");
}

// The window's surface after it has drawn.
QImage Surface(Obj w) {
  Send<sel::MWinDisplay_t>(w, nullptr, 0);
  Obj canvas = Send<sel::MWinGetCanvas_t>(w);
  const QImage* image = canvas ? CanvasImage(canvas) : nullptr;
  return image ? image->copy() : QImage();
}

// The device pixel of a view point in the window's surface.
QPoint DevicePoint(Obj view, double x, double y) {
  FixPoint d{0, 0};
  Send<sel::MViewFocus_t>(view);
  PortUserToDevice(DoubleToFixed(x), DoubleToFixed(y), &d);
  Send<sel::MViewUnfocus_t>(view);
  return QPoint(static_cast<int>(std::floor(FixedToDouble(d.x))), static_cast<int>(std::floor(FixedToDouble(d.y))));
}

// Offscreen nothing raises a window: the MDI area is told which sub-window
// is active, as a click on its title would.
void MakeKey(Application* app, Obj w) {
  QMdiArea* mdi = app->Frame() ? app->Frame()->Mdi() : nullptr;
  auto* sub = qobject_cast<QMdiSubWindow*>(WindowOuter(w));
  if (mdi && sub) mdi->setActiveSubWindow(sub);
  QApplication::processEvents();
  // The activation the host would report.
  if (AppKeyWindow() != w) Send<sel::_MAppSetKeyWindow_t>(ApplicationObject(), w);
}

// The window point (x from the left, y up from the client area's bottom)
// of a view point.
FixPoint WindowPoint(Obj w, Obj view, double x, double y) {
  FixPoint d{0, 0};
  Send<sel::MViewFocus_t>(view);
  PortUserToDevice(DoubleToFixed(x), DoubleToFixed(y), &d);
  Send<sel::MViewUnfocus_t>(view);
  return FixPoint{d.x, FixedFromInt(WindowHost(w)->height()) - d.y};
}

bool IsBlack(QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; }

// The device rectangle a view covers in the window's surface.
QRect ViewDeviceRect(Obj view) {
  const FixRect b = MViewBounds(view);
  const QPoint a = DevicePoint(view, FixedToDouble(b.left), FixedToDouble(b.top));
  const QPoint z = DevicePoint(view, FixedToDouble(b.right), FixedToDouble(b.bottom));
  return QRect(QPoint(std::min(a.x(), z.x()), std::min(a.y(), z.y())),
               QPoint(std::max(a.x(), z.x()) - 1, std::max(a.y(), z.y()) - 1));
}
int DarkPixels(const QImage& img, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.rect().contains(x, y) && qRed(img.pixel(x, y)) < 128) ++n;
  return n;
}

std::string FactName(const char* fact) {
  Obj v = PeekFact(InternMName(fact));
  return v ? std::string(MStrView(v)) : std::string();
}

void Zoom(Obj v, int level) {
  FixRect vis;
  Send<sel::MViewGetVisibleRect_t>(v, &vis);
  FixPoint c;
  FixRectCenter(vis, &c);
  Send<sel::ApexViewZoom_t>(v, FixedFromInt(level), c.x, c.y);
}

void CheckPixels(Obj w, Obj v, Obj c) {
  Obj b = Bits(c);
  ASSERT_NE(b, nullptr);
  const QImage img = Surface(w);
  ASSERT_FALSE(img.isNull());
  if (const char* keep = std::getenv("KIP_BITMAP_SURFACE")) img.save(keep);
  FixRect box;
  BMGetBBox(b, &box, false, true);
  int checked = 0;
  for (int y = box.bottom >> 16; y <= box.top >> 16; ++y)
    for (int x = box.left >> 16; x <= box.right >> 16; ++x) {
      const QPoint p = DevicePoint(v, x + 0.5, y + 0.5);
      if (!img.rect().contains(p)) continue;
      const bool ink = BMTestPixel(b, FixPoint{FixedFromInt(x), FixedFromInt(y)}, false, true);
      EXPECT_EQ(IsBlack(img.pixel(p)), ink) << "pixel " << x << "," << y;
      // A cell is 8 x 8 device pixels.
      const QPoint q = DevicePoint(v, x + 1.5, y + 1.5);
      EXPECT_EQ(std::abs(q.x() - p.x()), 8);
      ++checked;
    }
  EXPECT_GT(checked, 20);
}

void Drive() {
  Application* app = Application::Instance();
  const std::vector<Obj> fonts = OpenFontThroughPrompt(app, gRun->font);
  ASSERT_EQ(fonts.size(), 1u);
  Obj fw = fonts.front();
  Obj font = FontWinFont(fw);
  Obj doc = FontWinDoc(fw);
  ApplyBitmapSizes("16,24", font, false);
  ASSERT_TRUE(HasBitmapFonts(font));
  const int32_t a = FontCharNumForUnicode(font, 'A');
  ASSERT_GE(a, 0);
  ASSERT_TRUE(ClickGlyphCell(fw, a));
  app->Frame()->activateWindow();
  QApplication::setActiveWindow(app->Frame());
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(app->Frame());
  QTest::keyClick(target, Qt::Key_J, Qt::ControlModifier);
  std::vector<Obj> wins = WindowsOf(kClass_BitmapWin);
  ASSERT_EQ(wins.size(), 1u) << "Ctrl+J opens the bitmap window";
  Obj w = wins.front();
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(w), Send<sel::MWinGetTitle_t>(fw) + ": 16 pt A[0041]");
  // The font's name, its file's, then the strike and the glyph.
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(w).rfind("DejaVu Sans \u2014 ", 0), 0u) << Send<sel::MWinGetTitle_t>(w);
  EXPECT_TRUE(QString::fromStdString(Send<sel::MWinGetTitle_t>(w)).endsWith(".ttf: 16 pt A[0041]"))
      << Send<sel::MWinGetTitle_t>(w);
  Send<sel::MWinOrderFront_t>(w);
  // Offscreen the program may lose the active state as windows come and
  // go; made active again, its key window is key again, as on a desktop.
  QApplication::processEvents();
  if (!Send<sel::MAppIsActive_t>(ApplicationObject())) Send<sel::MAppBecomeActive_t>(ApplicationObject());
  MakeKey(app, w);
  EXPECT_EQ(FactName("KeyViewType"), "BitmapView");
  EXPECT_EQ(MDictGet(AppBaseBlackBoard(), InternMName("KeyView")), BMWinBitmapView(w)) << "the editing view is the key view; key window class " << (AppKeyWindow() ? ObjectGetClass(AppKeyWindow()) : -1) << " active " << Send<sel::MAppIsActive_t>(ApplicationObject());
  Obj v = BMWinBitmapView(w);
  ASSERT_NE(v, nullptr);
  Obj c = BMWinBitmapChar(w);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(TagDictGetLong(c, tag::charNum), a);

  // 8x: each pixel an 8 x 8 black cell exactly where its bit is set.
  Zoom(v, 8);
  EXPECT_EQ(BMViewScale(v), 8 * kOne);
  CheckPixels(w, v, c);
  // The outline overlay's grey pixels lie within a device pixel of the
  // edge of FreeType's rendering of A at 128 ppem at the same origin
  // (the metric lines, grey as well, are left out).
  {
    const QImage img = Surface(w);
    FixPoint o;
    Send<sel::MViewFocus_t>(v);
    PortUserToDevice(0, 0, &o);
    Send<sel::MViewUnfocus_t>(v);
    const double ox = FixedToDouble(o.x), oy = FixedToDouble(o.y);
    FreeTypeFace face(gRun->font);
    ASSERT_TRUE(face.ok());
    const double upem = TagDictGetLong(font, tag::UserEm);
    const int W = img.width(), H = img.height();
    const std::vector<uint8_t> ft = face.Render(face.GlyphOf('A'), 128.0 / upem, ox, H - oy, W, H);
    auto edge = [&](int x, int y) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int X = x + dx, Y = y + dy;
          if (X < 0 || Y < 0 || X >= W || Y >= H) continue;
          const uint8_t cov = ft[static_cast<size_t>(Y * W + X)];
          if (cov > 0 && cov < 255) return true;
        }
      return false;
    };
    std::vector<double> lineXs{0, FixedToDouble(TagDictGetMReal(c, tag::width))}, lineYs;
    for (uint16_t t : {tag::maxDescent, tag::descent}) lineYs.push_back(-FixedToDouble(TagDictGetMReal(strike0(c), t)));
    for (uint16_t t : {tag::ascent, tag::maxAscent}) lineYs.push_back(FixedToDouble(TagDictGetMReal(strike0(c), t)));
    lineYs.push_back(0);
    auto onLine = [&](int x, int y) {
      for (double lx : lineXs)
        if (std::abs(x - (ox + lx * 8)) <= 1.5) return true;
      for (double ly : lineYs)
        if (std::abs(y - (oy - ly * 8)) <= 1.5) return true;
      return false;
    };
    const QRect view(DevicePoint(v, -2, 14), DevicePoint(v, 14, -5));
    int grey = 0, near = 0;
    for (int y = view.top(); y <= view.bottom(); ++y)
      for (int x = view.left(); x <= view.right(); ++x) {
        if (!img.rect().contains(x, y) || onLine(x, y)) continue;
        const int r = qRed(img.pixel(x, y));
        if (r < 90 || r > 170) continue;
        ++grey;
        if (edge(x, y)) ++near;
      }
    EXPECT_GT(grey, 50) << "the outline shows";
    EXPECT_EQ(near, grey) << "every outline pixel lies on FreeType's edge";
  }
  // Scrolling shifts both layers and draws only what comes into view: the
  // window after a scroll by the bars (an arrow step each way, a page,
  // both axes at once) equals the same place drawn afresh.
  {
    Obj sv = Send<sel::MViewGetSuperview_t>(Send<sel::MViewGetSuperview_t>(v));
    ASSERT_NE(sv, nullptr);
    const QRect area = ViewDeviceRect(Send<sel::MViewGetSuperview_t>(v));
    auto same = [&](const char* what) {
      const QImage shifted = Surface(w).copy(area);
      Send<sel::MViewInvalidate_t>(v, nullptr);
      const QImage fresh = Surface(w).copy(area);
      EXPECT_EQ(shifted, fresh) << what;
    };
    QScrollBar* hb = ScrollViewBar(sv, false);
    QScrollBar* vb = ScrollViewBar(sv, true);
    ASSERT_TRUE(hb && vb);
    hb->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    same("a step right");
    vb->triggerAction(QAbstractSlider::SliderSingleStepSub);
    same("a step up");
    hb->triggerAction(QAbstractSlider::SliderPageStepSub);
    same("a page left");
    Send<sel::ApexViewScroll_t>(v, FixedFromInt(3), FixedFromInt(-2));
    same("both axes");
    Zoom(v, 8);
  }
  // Zoom in at 64 and out at 1 stay.
  Zoom(v, 64);
  Send<sel::ApexViewZoom_t>(v, 128 * kOne, 0, 0);
  EXPECT_EQ(BMViewScale(v), 64 * kOne);
  Zoom(v, 1);
  Send<sel::ApexViewZoom_t>(v, kOne / 2, 0, 0);
  EXPECT_EQ(BMViewScale(v), kOne);
  // Three Shift+wheel notches from 16x: 64x, clamped; a million back: 1x.
  Zoom(v, 16);
  BMViewWheelZoom(v, 3);
  EXPECT_EQ(BMViewScale(v), 64 * kOne);
  BMViewWheelZoom(v, -1000000);
  EXPECT_EQ(BMViewScale(v), kOne);
  {
    QWidget* host = WindowHost(w);
    ASSERT_NE(host, nullptr);
    QWheelEvent wheel(QPointF(200, 200), host->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(host, &wheel);
    EXPECT_EQ(BMViewScale(v), 4 * kOne) << "two notches with Shift";
  }

  // The strip shows the strike's values.
  Obj info = BMWinInfoView(w);
  Obj strike = TagDictGet(c, tag::font);
  EXPECT_EQ(BMInfoViewField(info, 0), "Ascent: " + FixToText3(TagDictGetMReal(strike, tag::ascent)));
  EXPECT_EQ(BMInfoViewField(info, 1), "Descent: " + FixToText3(TagDictGetMReal(strike, tag::descent)));
  EXPECT_EQ(BMInfoViewField(info, 3), "Width: " + FixToText3(FixedRoundFixed(TagDictGetMReal(c, tag::width))));
  Send<sel::TIShowPosition_t>(info, FixedFromInt(12), FixedFromInt(-3));
  EXPECT_EQ(BMInfoViewReadout(info), "12,-3");

  // The preview shows the bits 1:1: as many black pixels as ink bits.
  {
    Obj pv = BMWinCharView(w);
    const QImage img = Surface(w);
    const FixRect pb = MViewBounds(pv);
    const QPoint p0 = DevicePoint(pv, FixedToDouble(pb.left), FixedToDouble(pb.top));
    const QPoint p1 = DevicePoint(pv, FixedToDouble(pb.right), FixedToDouble(pb.bottom));
    int black = 0, ink = 0;
    for (int y = std::min(p0.y(), p1.y()); y < std::max(p0.y(), p1.y()); ++y)
      for (int x = std::min(p0.x(), p1.x()); x < std::max(p0.x(), p1.x()); ++x)
        if (img.rect().contains(x, y) && IsBlack(img.pixel(x, y))) ++black;
    Obj b = Bits(c);
    const FixRect r = BitmapGetBounds(b);
    for (int y = r.bottom >> 16; y <= r.top >> 16; ++y)
      for (int x = r.left >> 16; x <= r.right >> 16; ++x)
        if (BMTestPixel(b, FixPoint{FixedFromInt(x), FixedFromInt(y)}, false, true)) ++ink;
    EXPECT_EQ(black, ink);
  }

  // Commands: Select All selects the ink box; Copy, Paste floats it;
  // Tab drops it as one "Marquee" step; Undo and Redo exactly.
  // Menu states follow along: the window's own commands on becoming key,
  // Cut, Copy and Clear with a selection or floating bits, Paste with a
  // bitmap on the scrap, the point sizes by the strikes before and after,
  // Undo named by the last step.
  MakeKey(app, w);
  MMenu* menu = ActiveMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->IsEnabled(690) && menu->IsEnabled(700) && menu->IsEnabled(775));
  EXPECT_FALSE(menu->IsEnabled(600) || menu->IsEnabled(260) || menu->IsEnabled(580));
  Send<sel::ApexViewUpdate_t>(v);
  EXPECT_FALSE(menu->IsEnabled(150) || menu->IsEnabled(140) || menu->IsEnabled(170)) << "nothing selected";
  EXPECT_FALSE(menu->IsEnabled(160)) << "nothing to paste";
  EXPECT_TRUE(menu->IsEnabled(272)) << "a strike after 16";
  EXPECT_FALSE(menu->IsEnabled(300)) << "none before 16";
  const std::string original = Rows(c);
  Send<sel::DoSelectAll_t>(v, 0, 0);
  FixRect sel, ink;
  BMGetSelectedRect(Bits(c), &sel);
  BMGetBBox(Bits(c), &ink, false, true);
  EXPECT_TRUE(FixRectEqual(sel, ink));
  EXPECT_TRUE(menu->IsEnabled(150) && menu->IsEnabled(140) && menu->IsEnabled(170)) << "a selection";
  Send<sel::DoCopy_t>(v, 0, 0);
  Send<sel::ApexViewUpdate_t>(v);
  EXPECT_TRUE(menu->IsEnabled(160)) << "a bitmap on the scrap";
  Send<sel::DoPaste_t>(v, 0, 0);
  EXPECT_TRUE(TagDictKnown(c, tag::pasteBits)) << "the paste floats";
  EXPECT_TRUE(menu->IsEnabled(150) && menu->IsEnabled(170)) << "floating bits";
  const std::string pasted = Rows(c);
  Send<sel::MRespKeyDown_t>(v, 0x1009);
  EXPECT_FALSE(TagDictKnown(c, tag::pasteBits)) << "Tab drops the floating bits";
  EXPECT_FALSE(menu->IsEnabled(150)) << "dropped, nothing selected";
  EXPECT_TRUE(menu->IsEnabled(120));
  EXPECT_EQ(menu->GetText(120, 0).rfind("Undo Marquee", 0), 0u) << menu->GetText(120, 0);
  const std::string dropped = Rows(c);
  Send<sel::DoUndo_t>(v, 0, 0);
  EXPECT_EQ(Rows(c), pasted);
  Send<sel::DoRedo_t>(v, 0, 0);
  EXPECT_EQ(Rows(c), dropped);
  // Delete erases the selection and trims.
  Send<sel::DoSelectAll_t>(v, 0, 0);
  Send<sel::MRespKeyDown_t>(v, 0x102E);
  EXPECT_EQ(Rows(c).find('#'), std::string::npos) << Rows(c);
  // Recalculate from Outline equals the rasteriser's own result and is
  // one undoable step.
  Send<sel::DoRecalcButton_t>(info, 0, 0);
  Obj fresh = ObjectRetain(CharCloneDeep(c));
  CharToBitmapStrike(fresh, BMWinOutlineChar(w), 0x10);
  EXPECT_EQ(Rows(c), Rows(fresh));
  ObjectRelease(fresh);
  EXPECT_EQ(Rows(c), original);
  Send<sel::DoUndo_t>(v, 0, 0);
  EXPECT_EQ(Rows(c).find('#'), std::string::npos) << "Undo gives the erased bits back";

  // Stepping: next glyph, wrapping at both ends; strikes stop at the ends.
  const int32_t maxChars = TagDictGetLong(strike, tag::maxChars);
  BMWinStepChar(w, +1);
  EXPECT_EQ(TagDictGetLong(BMWinBitmapChar(w), tag::charNum), a + 1);
  BMWinStepChar(w, a + 1 > 0 ? -(a + 1) : 0);
  EXPECT_EQ(TagDictGetLong(BMWinBitmapChar(w), tag::charNum), 0);
  BMWinStepChar(w, -1);
  EXPECT_EQ(TagDictGetLong(BMWinBitmapChar(w), tag::charNum), maxChars - 1);
  BMWinStepChar(w, +1);
  EXPECT_EQ(TagDictGetLong(BMWinBitmapChar(w), tag::charNum), 0);
  BMWinStepPointSize(w, true);
  EXPECT_EQ(Send<sel::GetPointSize_t>(v), 24);
  EXPECT_NE(Send<sel::MWinGetTitle_t>(w).find(": 24 pt "), std::string::npos) << Send<sel::MWinGetTitle_t>(w);
  BMWinStepPointSize(w, true);
  EXPECT_EQ(Send<sel::GetPointSize_t>(v), 24) << "the last strike stays";
  Send<sel::ApexViewUpdate_t>(v);
  EXPECT_FALSE(menu->IsEnabled(272)) << "none after 24";
  EXPECT_TRUE(menu->IsEnabled(300)) << "16 before 24";
  BMWinStepPointSize(w, false);
  EXPECT_EQ(Send<sel::GetPointSize_t>(v), 16);

  // Keys: unlocked, "b" moves to b; Return locks again.
  Obj lock = BMWinLockView(w);
  ASSERT_TRUE(Send<sel::BMLockViewIsLocked_t>(lock));
  Send<sel::MRespKeyDown_t>(v, 0x100D);
  EXPECT_FALSE(Send<sel::BMLockViewIsLocked_t>(lock));
  Send<sel::MRespKeyDown_t>(v, 'b');
  EXPECT_EQ(TagDictGetLong(BMWinBitmapChar(w), tag::charNum), FontCharNumForUnicode(font, 'b'));
  EXPECT_NE(Send<sel::MWinGetTitle_t>(w).find(" b[0062]"), std::string::npos) << Send<sel::MWinGetTitle_t>(w);
  Send<sel::MRespKeyDown_t>(v, 0x100D);
  EXPECT_TRUE(Send<sel::BMLockViewIsLocked_t>(lock));
  // Locked, with Caps Lock on: G hides the metric lines, O the outline.
  // Offscreen no key event carries Caps Lock's state, so the shell's
  // modifier reading answers it on for these keys.
  Send<sel::MRespKeyDown_t>(v, 'G');
  EXPECT_TRUE(BMViewShowsMetrics(v)) << "without Caps Lock G does nothing";
  {
    const WindowAppHooks saved = CurrentWindowAppHooks();
    WindowAppHooks caps = saved;
    caps.modifiers = [] { return uint16_t{kModCapsLock}; };
    SetWindowAppHooks(caps);
    Send<sel::ApexViewZoom_t>(v, 8 * kOne, 6 * kOne, 5 * kOne);
    // Grey pixels of the baseline left of the origin and of the outline's
    // left stem, where no ink lies.
    auto greyAt = [&](double x, double y) {
      const QImage img = Surface(w);
      const QPoint p = DevicePoint(v, x, y);
      int grey = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (img.rect().contains(p.x() + dx, p.y() + dy) && qRed(img.pixel(p.x() + dx, p.y() + dy)) < 200) ++grey;
      return grey;
    };
    FixRect vis;
    Send<sel::MViewGetVisibleRect_t>(v, &vis);
    const double left = FixedToDouble(vis.left) + 1.5;
    EXPECT_GT(greyAt(left, 0), 0) << "the baseline shows";
    Send<sel::MRespKeyDown_t>(v, 'G');
    EXPECT_FALSE(BMViewShowsMetrics(v));
    EXPECT_EQ(greyAt(left, 0), 0) << "the metric lines are hidden";
    // The outline alone: some grey remains in the glyph's area, and none
    // once O hides it too.
    auto greyInGlyph = [&] {
      const QImage img = Surface(w);
      const QRect box(DevicePoint(v, -2, 14), DevicePoint(v, 14, -5));
      int grey = 0;
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
          if (img.rect().contains(x, y)) {
            const int r = qRed(img.pixel(x, y));
            if (r >= 90 && r <= 170) ++grey;
          }
      return grey;
    };
    EXPECT_GT(greyInGlyph(), 50) << "the outline shows";
    Send<sel::MRespKeyDown_t>(v, 'O');
    EXPECT_FALSE(BMViewShowsOutline(v));
    EXPECT_EQ(greyInGlyph(), 0) << "the outline is hidden";
    Send<sel::MRespKeyDown_t>(v, 'G');
    Send<sel::MRespKeyDown_t>(v, 'O');
    EXPECT_TRUE(BMViewShowsMetrics(v) && BMViewShowsOutline(v));
    SetWindowAppHooks(saved);
  }
  // The lock box shows a closed padlock locked and an open one unlocked
  // (icons 309 and 310), a letter without them; the strip shows the
  // readout's picture (PNG 300) at (395, 18) of its own pixels.
  {
    const QRect box = ViewDeviceRect(lock);
    const QImage locked = Surface(w).copy(box);
    Send<sel::BMLockViewToggleLock_t>(lock);
    const QImage unlocked = Surface(w).copy(box);
    Send<sel::BMLockViewToggleLock_t>(lock);
    EXPECT_GT(DarkPixels(locked, locked.rect()), 20);
    EXPECT_GT(DarkPixels(unlocked, unlocked.rect()), 20);
    EXPECT_NE(locked, unlocked);
    const QRect strip = ViewDeviceRect(info);
    const QPoint centre = strip.topLeft() + QPoint(395 + 7, 18 + 7);
    EXPECT_LT(qRed(Surface(w).pixel(centre)), 128) << "the readout's crosshair";
    BMWinSetPicturesOff(true);
    Send<sel::MViewInvalidate_t>(info, nullptr);
    const QImage img = Surface(w);
    EXPECT_GT(qRed(img.pixel(centre)), 200) << "no picture without the resource";
    const QImage letter = img.copy(box);
    EXPECT_NE(letter, locked);
    EXPECT_GT(DarkPixels(letter, letter.rect()), 0) << "the letter L";
    BMWinSetPicturesOff(false);
  }
  // Sizes snap to whole zoomed pixels below the band, and a snapped size
  // stays as it is when set again.
  {
    Zoom(v, 8);
    const int bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    FixPoint size{FixedFromInt(700), FixedFromInt(433)};
    Send<sel::MWinCheckSize_t>(w, &size);
    const int sw = FixedRound(size.x), sh = FixedRound(size.y);
    EXPECT_EQ((sh - bar - 43) % 8, 0) << sh;
    EXPECT_EQ((sw - bar + 1) % 8, 0) << sw;
    EXPECT_LE(std::abs(sh - 433), 4);
    EXPECT_LE(std::abs(sw - 700), 4);
    FixPoint again = size;
    Send<sel::MWinCheckSize_t>(w, &again);
    EXPECT_TRUE(again.x == size.x && again.y == size.y);
    Send<sel::MWinSetSize_t>(w, FixedFromInt(700), FixedFromInt(433));
    EXPECT_EQ(WindowHost(w)->size(), QSize(sw, sh));
  }
  // A press in the lock box released outside it does not toggle.
  {
    MouseEvent e;
    Send<sel::MRespMouseDown_t>(lock, &e);
    Send<sel::MRespMouseUp_t>(lock, FixedFromInt(5000), FixedFromInt(5000));
    EXPECT_TRUE(Send<sel::BMLockViewIsLocked_t>(lock));
    // Released inside, it toggles.
    // (The box's frame lies in the content view, whose coordinates are the
    // window's.)
    const FixRect lf = MViewFrame(lock);
    Send<sel::MRespMouseDown_t>(lock, &e);
    Send<sel::MRespMouseUp_t>(lock, (lf.left + lf.right) / 2, (lf.bottom + lf.top) / 2);
    EXPECT_FALSE(Send<sel::BMLockViewIsLocked_t>(lock)) << FixedToDouble(lf.left) << "," << FixedToDouble(lf.bottom);
    if (!Send<sel::BMLockViewIsLocked_t>(lock)) Send<sel::BMLockViewToggleLock_t>(lock);
  }

  // The palette's tools: locked, '3' chooses the pencil; Space borrows
  // the hand, Ctrl+Space the zoom-in, with Alt the zoom-out, and releasing
  // returns; hovering the selection switches the marquee's instances.
  {
    MakeKey(app, w);
    Obj pencil = ToolOfId(129), marquee = ToolOfId(131), moving = ToolOfId(132), zoomIn = ToolOfId(135),
        hand = ToolOfId(136), zoomOut = ToolOfId(1135);
    for (Obj t : {ToolOfId(128), pencil, marquee, moving, zoomIn, hand, zoomOut}) ASSERT_NE(t, nullptr);
    Send<sel::MRespKeyDown_t>(v, '3');
    EXPECT_EQ(PeekFact(CurToolFactName()), pencil);
    EXPECT_EQ(BMViewTool(v), pencil);
    Send<sel::MRespModifiersChanged_t>(v, kModSpace);
    EXPECT_EQ(PeekFact(CurToolFactName()), hand);
    Send<sel::MRespModifiersChanged_t>(v, kModSpace | kModControl);
    EXPECT_EQ(PeekFact(CurToolFactName()), zoomIn);
    Send<sel::MRespModifiersChanged_t>(v, kModSpace | kModControl | kModAlt);
    EXPECT_EQ(PeekFact(CurToolFactName()), zoomOut);
    Send<sel::MRespModifiersChanged_t>(v, 0);
    EXPECT_EQ(PeekFact(CurToolFactName()), pencil) << "releasing returns to the pencil";
    Send<sel::MRespKeyDown_t>(v, '5');
    ASSERT_EQ(BMViewTool(v), marquee);
    Zoom(v, 8);
    Obj cur = BMWinBitmapChar(w);
    Send<sel::DoSelectAll_t>(v, 0, 0);
    FixRect s2;
    BMGetSelectedRect(Bits(cur), &s2);
    ASSERT_FALSE(BitmapRectEmpty(s2));
    const FixPoint in = WindowPoint(w, v, FixedToDouble(s2.left) + 0.5, FixedToDouble(s2.bottom) + 0.5);
    Send<sel::ApexViewMouseMoving_t>(v, kMouseMoved, in.x, in.y);
    EXPECT_EQ(BMViewTool(v), moving) << "over the selection: the moving marquee";
    const FixPoint out = WindowPoint(w, v, FixedToDouble(s2.right) + 3.5, FixedToDouble(s2.top) + 3.5);
    Send<sel::ApexViewMouseMoving_t>(v, kMouseMoved, out.x, out.y);
    EXPECT_EQ(BMViewTool(v), marquee) << "off it: the selecting marquee";
    Send<sel::MRespKeyDown_t>(v, 0x1009);  // nothing selected again
    CatchFailure([] { Send<sel::AAppSetTool_t>(ApplicationObject(), nullptr); });
  }

  // A press with no current tool does nothing.
  {
    const std::string before = Rows(BMWinBitmapChar(w));
    MouseEvent e;
    e.x = FixedFromInt(300);
    e.y = FixedFromInt(200);
    Send<sel::MRespMouseDown_t>(v, &e);
    Send<sel::MRespMouseUp_t>(v, e.x, e.y);
    EXPECT_EQ(Rows(BMWinBitmapChar(w)), before);
  }

  // Hand-over: a recording tool current; a press at the centre of pixel
  // (3, 5)'s cell at 8x arrives as (3.5, 5.5); a drag past the bounds is
  // clamped.
  {
    Obj tool = ObjectRetain(NewToolOf(kClass_KipTool, FindMCursorNamed("cross")));
    SetMethod<sel::ToolBegin_t>(kClass_KipTool, [](Obj, Fixed x, Fixed y, Obj, int16_t) {
      gRecord.begins.push_back(FixPoint{x, y});
    });
    SetMethod<sel::ToolMoved_t>(kClass_KipTool, [](Obj, Fixed x, Fixed y, Obj) { gRecord.moves.push_back(FixPoint{x, y}); });
    SetMethod<sel::ToolEnd_t>(kClass_KipTool, [](Obj, Obj) -> int32_t {
      ++gRecord.ends;
      return 0;
    });
    MakeKey(app, w);
    Send<sel::AAppSetTool_t>(ApplicationObject(), tool);
    EXPECT_EQ(BMViewTool(v), tool) << "the view takes the application's tool; key view "
                                   << (MDictGet(AppBaseBlackBoard(), InternMName("KeyView")) == v);
    Zoom(v, 8);
    FixPoint wp{0, 0};
    Send<sel::MViewFocus_t>(v);
    FixPoint d;
    PortUserToDevice(DoubleToFixed(3.5), DoubleToFixed(5.5), &d);
    Send<sel::MViewUnfocus_t>(v);
    // Window coordinates: x from the left, y up from the client area's bottom.
    QWidget* host = WindowHost(w);
    wp = FixPoint{d.x, FixedFromInt(host->height()) - d.y};
    MouseEvent e;
    e.x = wp.x;
    e.y = wp.y;
    Send<sel::MRespMouseDown_t>(v, &e);
    ASSERT_EQ(gRecord.begins.size(), 1u);
    EXPECT_NEAR(FixedToDouble(gRecord.begins[0].x), 3.5, 1.0 / 8);
    EXPECT_NEAR(FixedToDouble(gRecord.begins[0].y), 5.5, 1.0 / 8);
    Send<sel::MRespMouseMoved_t>(v, 1, FixedFromInt(30000), FixedFromInt(30000));
    ASSERT_FALSE(gRecord.moves.empty());
    const FixRect bounds = MViewBounds(v);
    EXPECT_EQ(gRecord.moves.back().x, bounds.right);
    EXPECT_EQ(gRecord.moves.back().y, bounds.top);
    const size_t before = gRecord.moves.size();
    Send<sel::MRespMouseIdle_t>(v, FixedFromInt(30000), FixedFromInt(30000));
    EXPECT_EQ(gRecord.moves.size(), before + 1) << "held outside, idles keep moving";
    Send<sel::MRespMouseUp_t>(v, 0, 0);
    EXPECT_EQ(gRecord.ends, 1);
    ObjectRelease(tool);
  }

  // Restoring the minimized window, or maximizing it, says the key view is
  // a bitmap view again.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(WindowOuter(w))) {
    sub->showMinimized();
    QApplication::processEvents();
    PostFact(InternMName("KeyViewType"), InternMName("NoView"));
    sub->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(FactName("KeyViewType"), "BitmapView") << "restored";
    PostFact(InternMName("KeyViewType"), InternMName("NoView"));
    sub->showMaximized();
    QApplication::processEvents();
    EXPECT_EQ(FactName("KeyViewType"), "BitmapView") << "maximized";
    sub->showNormal();
    QApplication::processEvents();
    MakeKey(app, w);
  }
  // Bitmap info cut to 24: the 16-px window closes, the 24-px one stays.
  // The 24-px window opens while the 16-px one is maximized: it opens
  // maximized, its views laid out in its content, the canvas inside its
  // scroll area.
  ASSERT_EQ(Send<sel::GetPointSize_t>(v), 16);
  PostFactInteger(InternMName("PointSize"), 24);
  auto* first = qobject_cast<QMdiSubWindow*>(WindowOuter(w));
  ASSERT_NE(first, nullptr);
  first->showMaximized();
  QApplication::processEvents();
  DoOpenBitmapChar(fw, a);
  QApplication::processEvents();
  wins = WindowsOf(kClass_BitmapWin);
  ASSERT_EQ(wins.size(), 2u);
  {
    Obj opened = wins.back() == w ? wins.front() : wins.back();
    auto* sub = qobject_cast<QMdiSubWindow*>(WindowOuter(opened));
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isMaximized()) << "it opens maximized as the others are";
    QWidget* host = WindowHost(opened);
    EXPECT_TRUE(sub->contentsRect().contains(host->geometry())) << "the window's content runs past its frame";
    const FixRect whole = MViewFrame(Send<sel::MWinGetContentView_t>(opened));
    EXPECT_EQ(whole.right - whole.left, FixedFromInt(host->width()));
    EXPECT_EQ(whole.top - whole.bottom, FixedFromInt(host->height()));
    auto within = [](const FixRect& in, const FixRect& r) {
      return r.left >= in.left && r.right <= in.right && r.bottom >= in.bottom && r.top <= in.top;
    };
    Obj subs = Send<sel::MViewGetSubviews_t>(Send<sel::MWinGetContentView_t>(opened));
    std::vector<FixRect> frames;
    for (int32_t i = 0; i < MListSize(subs); ++i) {
      frames.push_back(MViewFrame(MListAt(subs, i)));
      EXPECT_TRUE(within(whole, frames.back())) << "view " << i << " outside the window";
    }
    // The scroll area, the preview and the readouts side by side, once each.
    ASSERT_GE(frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      for (size_t j = i + 1; j < 3; ++j)
        EXPECT_FALSE(frames[i].left < frames[j].right && frames[j].left < frames[i].right &&
                     frames[i].bottom < frames[j].top && frames[j].bottom < frames[i].top)
            << "views " << i << " and " << j << " overlap";
    // The canvas's visible part lies inside the scroll area.
    Obj canvas = BMWinBitmapView(opened);
    FixRect seen{};
    Send<sel::MViewGetVisibleRect_t>(canvas, &seen);
    FixPoint a{}, b{};
    Send<sel::MViewPointToView_t>(canvas, nullptr, seen.left, seen.bottom, &a);
    Send<sel::MViewPointToView_t>(canvas, nullptr, seen.right, seen.top, &b);
    EXPECT_TRUE(within(frames[0], FixRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}))
        << "the canvas is drawn outside its scroll area";
  }
  first->showNormal();
  QApplication::processEvents();
  ApplyBitmapSizes("24", font, false);
  EXPECT_EQ(FormatStrikeSizes(font), "24");
  BMWinCloseOrphans(doc);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  wins = WindowsOf(kClass_BitmapWin);
  ASSERT_EQ(wins.size(), 1u);
  EXPECT_EQ(Send<sel::GetPointSize_t>(BMWinBitmapView(wins.front())), 24);
  // Closing the font window closes its bitmap window.
  DocMakeDirty(doc, false);
  CatchFailure([&] { Send<sel::MWinClose_t>(fw); });
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(WindowsOf(kClass_BitmapWin).empty());
  gRun->finished = true;
}

void Start() {
  WhenProgramIdle([](Application* app) {
    SetAlertAnswerHook([](const AlertContent&) { return 1; });
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    SetAlertAnswerHook(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QuitDiscardingFontChanges(app);
  });
}

TEST(KipwriterBitmapWindow, CtrlJOpensTheStrikeAndTheWindowEditsIt) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  BitmapRun run{font};
  gRun = &run;
  const std::string dir = MakeProgramFolders("kipbitmap");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_BITMAP_KEEP", "bitmap"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
