// The bitmap palette's tools in the real program, offscreen: DejaVu Sans
// with a 24-pixel strike whose "O" holds FreeType's monochrome rendering,
// Ctrl+J, the tools chosen by their keys and driven with QTest mouse
// events on the window.  Each change is compared with FreeType's bits
// changed as the tool should, one undo step under the tool's name.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "kip/app/alerts.h"
#include "kip/app/menus.h"
#include "kip/app/shell.h"
#include "kip/bitmaps/bitmap_parts.h"
#include "kip/bitmaps/bitmap_tools.h"
#include "kip/bitmaps/bitmap_window.h"
#include "kip/formats/bitmap_generator.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/platform/responder.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/font_window.h"
#include "kip/views/tool_protocol.h"

namespace kip::testing {
namespace {

constexpr Fixed kOne = kFixedOne;
using Pixels = std::set<std::pair<int, int>>;

struct ToolsRun {
  std::string font;
  bool finished = false;
};
ToolsRun* gRun = nullptr;
uint16_t gMods = 0;

// FreeType's monochrome rendering of a character at size pixels.
Pixels FreeTypeMono(const std::string& path, char32_t ch, int size) {
  Pixels out;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return out;
  if (FT_New_Face(lib, path.c_str(), 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) == 0 &&
      FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
    const FT_Bitmap& b = face->glyph->bitmap;
    for (unsigned row = 0; row < b.rows; ++row)
      for (unsigned col = 0; col < b.width; ++col)
        if (b.buffer[row * static_cast<unsigned>(b.pitch) + col / 8] & (0x80 >> (col % 8)))
          out.insert({face->glyph->bitmap_left + static_cast<int>(col), face->glyph->bitmap_top - 1 - static_cast<int>(row)});
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

// A strike bitmap holding the pixels (retained).
Obj BitmapOf(const Pixels& px) {
  Obj b = ObjectRetain(Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr));
  for (const auto& [x, y] : px) BMPixel(b, FixPoint{FixedFromInt(x), FixedFromInt(y)}, kBitmapModeInk);
  return b;
}

Pixels Ink(Obj b) {
  Pixels out;
  if (!b || !ObjectIsKindOf(b, kClass_Bitmap)) return out;
  const FixRect r = BitmapGetBounds(b);
  if (BitmapRectEmpty(r)) return out;
  for (int y = r.bottom >> 16; y <= r.top >> 16; ++y)
    for (int x = r.left >> 16; x <= r.right >> 16; ++x)
      if (BMTestPixel(b, FixPoint{FixedFromInt(x), FixedFromInt(y)}, false, true)) out.insert({x, y});
  return out;
}
Obj Bits(Obj c) { return c && TagDictKnown(c, tag::bits) ? TagDictGet(c, tag::bits) : nullptr; }
Obj Floating(Obj c) { return c && TagDictKnown(c, tag::pasteBits) ? TagDictGet(c, tag::pasteBits) : nullptr; }
Pixels Shifted(const Pixels& p, int dx, int dy) {
  Pixels out;
  for (const auto& [x, y] : p) out.insert({x + dx, y + dy});
  return out;
}
Pixels Minus(Pixels a, const Pixels& b) {
  for (const auto& q : b) a.erase(q);
  return a;
}
Pixels Plus(Pixels a, const Pixels& b) {
  a.insert(b.begin(), b.end());
  return a;
}
Pixels Line(int x0, int y0, int x1, int y1) {
  Obj b = ObjectRetain(Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr));
  BMLine(b, FixPoint{FixedFromInt(x0), FixedFromInt(y0)}, FixPoint{FixedFromInt(x1), FixedFromInt(y1)}, kBitmapModeInk);
  Pixels out = Ink(b);
  ObjectRelease(b);
  return out;
}
FixRect SelectionOf(Obj c) {
  FixRect s = kFixRectEmpty;
  if (Obj b = Bits(c)) BMGetSelectedRect(b, &s);
  return s;
}
std::string RectText(const FixRect& r) {
  if (BitmapRectEmpty(r)) return "-";
  return std::to_string(r.left >> 16) + "," + std::to_string(r.bottom >> 16) + "," + std::to_string(r.right >> 16) +
         "," + std::to_string(r.top >> 16);
}

QImage Surface(Obj w) {
  Send<sel::MWinDisplay_t>(w, nullptr, 0);
  Obj canvas = Send<sel::MWinGetCanvas_t>(w);
  const QImage* image = canvas ? CanvasImage(canvas) : nullptr;
  return image ? image->copy() : QImage();
}
QPoint DevicePoint(Obj view, double x, double y) {
  FixPoint d{0, 0};
  Send<sel::MViewFocus_t>(view);
  PortUserToDevice(DoubleToFixed(x), DoubleToFixed(y), &d);
  Send<sel::MViewUnfocus_t>(view);
  return QPoint(static_cast<int>(std::floor(FixedToDouble(d.x))), static_cast<int>(std::floor(FixedToDouble(d.y))));
}
bool IsBlack(QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; }
bool IsWhite(QRgb c) { return qRed(c) > 215 && qGreen(c) > 215 && qBlue(c) > 215; }

void MakeKey(Application* app, Obj w) {
  QMdiArea* mdi = app->Frame() ? app->Frame()->Mdi() : nullptr;
  auto* sub = qobject_cast<QMdiSubWindow*>(WindowOuter(w));
  if (mdi && sub) mdi->setActiveSubWindow(sub);
  QApplication::processEvents();
  if (AppKeyWindow() != w) Send<sel::_MAppSetKeyWindow_t>(ApplicationObject(), w);
}

std::string UndoText() {
  MMenu* m = ActiveMenu();
  return m ? m->GetText(120, 0) : std::string();
}

// The drive of one window.
struct Drive {
  Application* app;
  Obj w, v, c;
  Pixels ft;
  QWidget* host() const { return WindowHost(w); }
  QPoint At(double x, double y) const { return DevicePoint(v, x, y); }
  void Key(Qt::Key k) { QTest::keyClick(host(), k); }
  // A mouse event sent to the window as the desktop delivers it (QTest's
  // moves go through the cursor, which offscreen takes the window's
  // activation away); buttons are those held after the event.
  void Mouse(QEvent::Type type, QPoint p, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(p), host()->mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
    QApplication::sendEvent(host(), &e);
  }
  void Press(double x, double y, uint16_t mods = 0) {
    gMods = mods;
    Mouse(QEvent::MouseButtonPress, At(x, y), Qt::LeftButton);
  }
  void Move(double x, double y, uint16_t mods) {
    gMods = mods;
    Mouse(QEvent::MouseMove, At(x, y), Qt::LeftButton);
  }
  void Release(double x, double y) {
    Mouse(QEvent::MouseButtonRelease, At(x, y), Qt::NoButton);
    gMods = 0;
  }
  void Drag(double x0, double y0, double x1, double y1, uint16_t mods = 0) {
    Press(x0, y0, mods);
    Move(x1, y1, mods);
    Release(x1, y1);
  }
  void Click(double x, double y) { Drag(x, y, x, y); }
  void Undo() { Send<sel::DoUndo_t>(v, 0, 0); }
  Pixels Now() const { return Ink(Bits(c)); }
  void ZoomAt(int level, double cx, double cy) {
    Send<sel::ApexViewZoom_t>(v, FixedFromInt(level), DoubleToFixed(cx), DoubleToFixed(cy));
    Send<sel::ApexViewUpdate_t>(v);
  }
  QImage Surface() const { return kip::testing::Surface(w); }
  // The editing view's part of a window image.
  QImage ViewPart(const QImage& img) const {
    const FixRect r = Visible();
    const QRect dev = QRect(At(FixedToDouble(r.left), FixedToDouble(r.top)),
                            At(FixedToDouble(r.right), FixedToDouble(r.bottom))).normalized().adjusted(1, 1, -1, -1);
    return img.copy(dev);
  }
  FixRect Visible() const {
    FixRect r;
    Send<sel::MViewGetVisibleRect_t>(v, &r);
    return r;
  }
  // The bits back to FreeType's, nothing floating, nothing selected.
  void Restore() {
    Obj b = BitmapOf(ft);
    TagDictPutObj(c, tag::bits, 0, b);
    ObjectRelease(b);
    if (TagDictKnown(c, tag::pasteBits)) TagDictRemove(c, tag::pasteBits);
    PostFact(InternMName("DictChanged"), c);
    Send<sel::ApexViewUpdate_t>(v);
  }
};

void RunDrive() {
  Application* app = Application::Instance();
  const std::vector<Obj> fonts = OpenFontThroughPrompt(app, gRun->font);
  ASSERT_EQ(fonts.size(), 1u);
  Obj fw = fonts.front();
  Obj font = FontWinFont(fw);
  ApplyBitmapSizes("24", font, false);
  const int32_t o = FontCharNumForUnicode(font, 'O');
  ASSERT_GE(o, 0);
  ASSERT_TRUE(ClickGlyphCell(fw, o));
  app->Frame()->activateWindow();
  QApplication::setActiveWindow(app->Frame());
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(app->Frame());
  QTest::keyClick(target, Qt::Key_J, Qt::ControlModifier);
  std::vector<Obj> wins = WindowsOf(kClass_BitmapWin);
  ASSERT_EQ(wins.size(), 1u);
  Drive d{app, wins.front(), BMWinBitmapView(wins.front()), BMWinBitmapChar(wins.front()), {}};
  Send<sel::MWinOrderFront_t>(d.w);
  QApplication::processEvents();
  if (!Send<sel::MAppIsActive_t>(ApplicationObject())) Send<sel::MAppBecomeActive_t>(ApplicationObject());
  MakeKey(app, d.w);
  ASSERT_EQ(MDictGet(AppBaseBlackBoard(), InternMName("KeyView")), d.v);
  // The tools read the test's modifiers.
  WindowAppHooks hooks = CurrentWindowAppHooks();
  const WindowAppHooks saved = hooks;
  hooks.modifiers = [] { return gMods; };
  SetWindowAppHooks(hooks);

  d.ft = FreeTypeMono(gRun->font, 'O', 24);
  ASSERT_GT(d.ft.size(), 40u);
  d.Restore();
  int L = 1000, R = -1000, B = 1000, T = -1000;
  for (const auto& [x, y] : d.ft) L = std::min(L, x), R = std::max(R, x), B = std::min(B, y), T = std::max(T, y);
  Obj strike = TagDictGet(d.c, tag::font);
  const int top = TagDictGetLong(strike, tag::maxAscent) - 1;
  ASSERT_GT(top, T);
  const double cx = (L + R) / 2.0, cy = (B + T) / 2.0;

  // Every cell of the palette has its tool.
  for (int32_t id : {128, 129, 130, 131, 132, 133, 134, 135, 136, 1135}) EXPECT_NE(ToolOfId(id), nullptr) << id;

  // ---- pencil: '3' with the lock on ----
  d.ZoomAt(8, cx, cy);
  d.Key(Qt::Key_3);
  ASSERT_EQ(PeekFact(CurToolFactName()), ToolOfId(129));
  {
    const int my = (B + T) / 2;
    std::pair<int, int> black{L, my}, white{static_cast<int>(cx), my};
    ASSERT_TRUE(d.ft.count(black));
    ASSERT_FALSE(d.ft.count(white));
    d.Click(black.first + 0.5, black.second + 0.5);
    EXPECT_EQ(d.Now(), Minus(d.ft, {black})) << "a click on a black pixel whitens exactly it";
    {
      const QImage img = Surface(d.w);
      EXPECT_TRUE(IsWhite(img.pixel(d.At(black.first + 0.5, black.second + 0.5))));
      EXPECT_TRUE(IsBlack(img.pixel(d.At(black.first + 0.5, black.second + 1.5))));
    }
    EXPECT_EQ(UndoText().rfind("Undo Pencil", 0), 0u) << UndoText();
    d.Undo();
    EXPECT_EQ(d.Now(), d.ft) << "Undo gives FreeType's rows back";
    d.Click(white.first + 0.5, white.second + 0.5);
    EXPECT_EQ(d.Now(), Plus(d.ft, {white}));
    EXPECT_TRUE(IsBlack(Surface(d.w).pixel(d.At(white.first + 0.5, white.second + 0.5))));
    d.Undo();
    EXPECT_EQ(d.Now(), d.ft);
    // A fast drag: one move across many pixels leaves a connected stroke.
    d.Drag(L - 8 + 0.5, B + 0.5, L - 2 + 0.5, T - 1 + 0.5);
    EXPECT_EQ(d.Now(), Plus(d.ft, Line(L - 8, B, L - 2, T - 1)));
    d.Undo();
    // With Shift the stroke keeps the row of the start pixel.
    d.Press(L - 8 + 0.5, B + 0.5);
    d.Move(L - 3 + 0.5, B + 2 + 0.5, kModShift);
    d.Release(L - 3 + 0.5, B + 2 + 0.5);
    EXPECT_EQ(d.Now(), Plus(d.ft, Line(L - 8, B, L - 3, B)));
    d.Undo();
    EXPECT_EQ(d.Now(), d.ft);
    // The strip reads the pixel under the pencil.
    d.Mouse(QEvent::MouseMove, d.At(12.5, -2.5), Qt::NoButton);
    EXPECT_EQ(BMInfoViewReadout(BMWinInfoView(d.w)), "12,-3");
  }
  // Floating pixels: a painting click merges them; one Undo brings both back.
  {
    const Pixels floating{{L - 6, B}, {L - 5, B}, {L - 6, B + 1}};
    Obj p = BitmapOf(floating);
    TagDictPutObj(d.c, tag::pasteBits, 0, p);
    ObjectRelease(p);
    d.Click(L - 3 + 0.5, T + 0.5);
    EXPECT_EQ(d.Now(), Plus(Plus(d.ft, floating), {{L - 3, T}}));
    EXPECT_EQ(Floating(d.c), nullptr);
    d.Undo();
    EXPECT_EQ(d.Now(), d.ft);
    EXPECT_EQ(Ink(Floating(d.c)), floating) << "Undo brings the floating pixels back";
    d.Restore();
  }

  // ---- eraser: 4 x 4 at 4x, one pixel at 32x, centred on the pointer ----
  d.Key(Qt::Key_4);
  ASSERT_EQ(PeekFact(CurToolFactName()), ToolOfId(130));
  {
    // The n x n square of pixels whose centre is nearest the point.
    const auto square = [](double x, double y, int n) {
      Pixels out;
      const int x0 = static_cast<int>(std::floor(x - n / 2.0 + 0.5)), y0 = static_cast<int>(std::floor(y - n / 2.0 + 0.5));
      for (int j = y0; j < y0 + n; ++j)
        for (int i = x0; i < x0 + n; ++i) out.insert({i, j});
      return out;
    };
    d.ZoomAt(4, cx, cy);
    d.Click(L + 0.2, B + 4.2);
    EXPECT_EQ(d.Now(), Minus(d.ft, square(L + 0.2, B + 4.2, 4))) << "a click clears the square under the pointer";
    EXPECT_TRUE(square(L + 0.2, B + 4.2, 4).count({L, B + 4}));
    EXPECT_EQ(UndoText().rfind("Undo Eraser", 0), 0u) << UndoText();
    d.Undo();
    // A real click (press and release, no move) at 4x: the same.  (At 4x a
    // device pixel is a quarter pixel: the points keep clear of the
    // half-pixel lines the square's rounding turns on.)
    d.Press(L + 0.8, B + 4.7);
    d.Release(L + 0.8, B + 4.7);
    EXPECT_EQ(d.Now(), Minus(d.ft, square(L + 0.8, B + 4.7, 4)));
    d.Undo();
    // A drag down the left side at 4x: the squares under each pointer
    // position and nothing above the top one or below the bottom one.
    {
      const int my = (B + T) / 2;
      d.Press(L + 0.8, my + 3.2);
      d.Move(L + 0.8, my + 1.2, 0);
      d.Move(L + 0.8, my - 0.8, 0);
      d.Release(L + 0.8, my - 0.8);
      // A vertical drag sweeps the squares' columns from the lowest
      // square's bottom row to the highest square's top row.
      Pixels swept;
      for (double py : {my + 3.2, my + 1.2, my - 0.8}) swept = Plus(swept, square(L + 0.8, py, 4));
      EXPECT_EQ(d.Now(), Minus(d.ft, swept));
      d.Undo();
    }
    d.ZoomAt(32, L + 1, B + 5);
    // At 32x a click inside a pixel clears that pixel, wherever in it.
    for (const auto& [fx, fy] : {std::pair{0.5, 0.5}, std::pair{0.2, 0.2}, std::pair{0.9, 0.1}, std::pair{0.1, 0.9}}) {
      d.Press(L + fx, B + 4 + fy);
      d.Release(L + fx, B + 4 + fy);
      EXPECT_EQ(d.Now(), Minus(d.ft, {{L, B + 4}})) << fx << "," << fy;
      d.Undo();
    }
    // A drag along a row at 32x clears the pixels of that row, none above.
    {
      d.ZoomAt(32, L + 2, cy);
      const int my = static_cast<int>(std::floor(cy));
      d.Press(L + 0.5, my + 0.5);
      d.Move(L + 1.5, my + 0.7, 0);
      d.Move(L + 2.5, my + 0.3, 0);
      d.Release(L + 2.5, my + 0.3);
      EXPECT_EQ(d.Now(), Minus(d.ft, {{L, my}, {L + 1, my}, {L + 2, my}}));
      d.Undo();
    }
    EXPECT_EQ(d.Now(), d.ft);
    // The strip reads the pixel under the eraser.
    d.ZoomAt(8, L, B + 4);
    Obj info = BMWinInfoView(d.w);
    d.Mouse(QEvent::MouseMove, d.At(L + 0.5, B + 4.5), Qt::NoButton);
    EXPECT_EQ(BMInfoViewReadout(info), std::to_string(L) + "," + std::to_string(B + 4));
    // Each readout repaints its whole box: "L,B+4" reached from two other
    // readouts, one longer and one of other digits, looks the same.
    {
      const FixRect b = MViewBounds(info);
      const QRect strip = QRect(DevicePoint(info, FixedToDouble(b.left), FixedToDouble(b.top)),
                                DevicePoint(info, FixedToDouble(b.right), FixedToDouble(b.bottom)))
                              .normalized()
                              .adjusted(0, 0, -1, -1);
      QImage after[2];
      const double from[2][2] = {{L - 10.5, B - 7.5}, {L + 0.5, B + 9.5}};
      for (int i = 0; i < 2; ++i) {
        d.Mouse(QEvent::MouseMove, d.At(from[i][0], from[i][1]), Qt::NoButton);
        d.Surface();
        d.Mouse(QEvent::MouseMove, d.At(L + 0.5, B + 4.5), Qt::NoButton);
        after[i] = d.Surface().copy(strip);
      }
      EXPECT_EQ(BMInfoViewReadout(info), std::to_string(L) + "," + std::to_string(B + 4));
      EXPECT_FALSE(after[0].isNull());
      EXPECT_EQ(after[0], after[1]) << "nothing of the earlier readout shows";
    }
    // The cell's double click empties the glyph as one step.
    Obj eraser = ToolOfId(130);
    EXPECT_EQ(Send<sel::ToolEditParms_t>(eraser), 1);
    EXPECT_TRUE(d.Now().empty());
    EXPECT_EQ(UndoText().rfind("Undo Eraser", 0), 0u) << UndoText();
    EXPECT_EQ(Send<sel::ToolEditParms_t>(eraser), 0) << "an empty glyph: nothing";
    d.Undo();
    EXPECT_EQ(d.Now(), d.ft) << "one Undo step";
  }

  // ---- line: '1' ----
  d.Key(Qt::Key_1);
  ASSERT_EQ(PeekFact(CurToolFactName()), ToolOfId(128));
  {
    d.ZoomAt(4, cx, top);
    // From above the area down into it: only the part inside, in black.
    const int x = L - 3;
    d.Drag(x + 0.5, top + 4.5, x + 0.5, B + 0.5);
    EXPECT_EQ(d.Now(), Plus(d.ft, Line(x, top, x, B)));
    EXPECT_EQ(UndoText().rfind("Undo Line", 0), 0u) << UndoText();
    d.Undo();
    // Started outside with floating pixels: they join the bits, and one
    // Undo gives both back.
    {
      const Pixels floating{{x - 3, B}, {x - 3, B + 1}};
      Obj p = BitmapOf(floating);
      TagDictPutObj(d.c, tag::pasteBits, 0, p);
      ObjectRelease(p);
      d.Drag(x + 0.5, top + 4.5, x + 0.5, B + 0.5);
      EXPECT_EQ(d.Now(), Plus(Plus(d.ft, floating), Line(x, top, x, B)));
      EXPECT_EQ(Floating(d.c), nullptr);
      d.Undo();
      EXPECT_EQ(Ink(Floating(d.c)), floating);
      d.Restore();
    }
    d.ZoomAt(8, cx, cy);
    // Shift: 0, 45 or 90 degrees.
    const struct {
      int ex, ey, wx, wy;
    } snaps[] = {{5, 1, 5, 0}, {4, 3, 4, 4}, {1, 6, 0, 6}};
    for (const auto& s : snaps) {
      const int x0 = L - 10, y0 = B;
      d.Press(x0 + 0.5, y0 + 0.5);
      d.Move(x0 + s.ex + 0.5, y0 + s.ey + 0.5, kModShift);
      d.Release(x0 + s.ex + 0.5, y0 + s.ey + 0.5);
      EXPECT_EQ(d.Now(), Plus(d.ft, Line(x0, y0, x0 + s.wx, y0 + s.wy))) << s.ex << "," << s.ey;
      d.Undo();
    }
    EXPECT_EQ(d.Now(), d.ft);
  }

  // ---- marquee: '5' ----
  d.Key(Qt::Key_5);
  ASSERT_EQ(PeekFact(CurToolFactName()), ToolOfId(131));
  {
    d.ZoomAt(8, cx, cy);
    const int mid = (L + R + 1) / 2;
    Pixels left;
    for (const auto& q : d.ft)
      if (q.first < mid) left.insert(q);
    // The left half selected, then dragged 5 pixels left: a white hole
    // stays, the pixels float.
    const double my = std::floor(cy) + 0.3;
    d.Drag(L - 0.9, B - 0.9, mid + 0.1, T + 2.1);
    EXPECT_EQ(RectText(SelectionOf(d.c)), RectText(FixRect{FixedFromInt(L - 1), FixedFromInt(B - 1),
                                                          FixedFromInt(mid - 1), FixedFromInt(T + 1)}));
    d.Drag(L + 0.3, my, L - 4.7, my);
    EXPECT_EQ(d.Now(), Minus(d.ft, left));
    EXPECT_EQ(Ink(Floating(d.c)), Shifted(left, -5, 0));
    const Pixels holed = d.Now();
    // A marquee drag elsewhere drops them as one "Marquee" step.
    d.Drag(R + 3.1, B + 0.1, R + 6.1, B + 3.1);
    EXPECT_EQ(d.Now(), Plus(holed, Shifted(left, -5, 0)));
    EXPECT_EQ(Floating(d.c), nullptr);
    EXPECT_EQ(RectText(SelectionOf(d.c)), RectText(FixRect{FixedFromInt(R + 3), FixedFromInt(B), FixedFromInt(R + 5),
                                                          FixedFromInt(B + 2)}));
    EXPECT_EQ(UndoText().rfind("Undo Marquee", 0), 0u) << UndoText();
    d.Undo();
    EXPECT_EQ(d.Now(), holed);
    EXPECT_EQ(Ink(Floating(d.c)), Shifted(left, -5, 0)) << "Undo gives the old pixels and the floating ones";
    // Moving the floating pixels, then Undo: back at their place.
    d.Drag(L - 4.7, my, L - 4.7, my + 3);
    EXPECT_EQ(Ink(Floating(d.c)), Shifted(left, -5, 3));
    d.Undo();
    EXPECT_EQ(Ink(Floating(d.c)), Shifted(left, -5, 0)) << "Undo returns the moved floating pixels";
    d.Undo();
    EXPECT_EQ(d.Now(), d.ft);
    // With Alt the source stays.
    // (the Undo gave the selection back)
    d.Drag(L + 0.3, my, L - 4.7, my, kModAlt);
    EXPECT_EQ(d.Now(), d.ft);
    EXPECT_EQ(Ink(Floating(d.c)), Shifted(left, -5, 0));
    d.Undo();
    // Dragged far out at 1x, the selection stops while it touches the area.
    d.ZoomAt(1, 0, cy);
    d.Drag(L + 0.3, my, -260.3, my);
    FixRect box = kFixRectEmpty;
    if (Obj f = Floating(d.c)) BMGetBBox(f, &box, false, true);
    EXPECT_EQ(box.right >> 16, -192) << RectText(box);
    d.Undo();
    EXPECT_EQ(d.Now(), d.ft);
    // A click clears the selection.
    d.ZoomAt(8, cx, cy);
    d.Click(R + 3.1, B + 0.1);
    EXPECT_TRUE(BitmapRectEmpty(SelectionOf(d.c)));
    // A pasted plain picture (a template image) moves as strike pixels,
    // and Undo gives the picture back where it was.
    {
      const FixRect box{FixedFromInt(R + 2), FixedFromInt(B), FixedFromInt(R + 4), FixedFromInt(B + 1)};
      Obj picture = ObjectRetain(Send<sel::NewBitmap_t>(kClass_Bitmap, &box));
      BMFillRect(picture, box, kBitmapModeInk);
      TagDictPutObj(d.c, tag::pasteBits, 0, picture);
      d.Drag(R + 2.3, B + 0.3, R + 2.3, B + 4.3);
      Obj moved = Floating(d.c);
      ASSERT_NE(moved, nullptr);
      EXPECT_TRUE(ObjectIsKindOf(moved, kClass_VNBitmap));
      EXPECT_EQ(Ink(moved), Shifted(Ink(picture), 0, 4));
      EXPECT_EQ(UndoText().rfind("Undo Move", 0), 0u) << UndoText();
      d.Undo();
      EXPECT_EQ(Floating(d.c), picture);
      EXPECT_TRUE(FixRectEqual(BitmapGetBounds(picture), box));
      ObjectRelease(picture);
    }
    d.Restore();
  }

  // ---- move tool: '6' ----
  d.Key(Qt::Key_6);
  ASSERT_EQ(PeekFact(CurToolFactName()), ToolOfId(133));
  {
    d.Press(cx + 0.5, cy + 0.5);
    d.Move(cx + 2.5, cy + 1.5, kModShift);
    d.Release(cx + 2.5, cy + 1.5);
    EXPECT_EQ(d.Now(), Shifted(d.ft, 2, 0)) << "Shift keeps one axis";
    EXPECT_EQ(UndoText().rfind("Undo Move", 0), 0u) << UndoText();
    d.Undo();
    EXPECT_EQ(d.Now(), d.ft);
    // Bits wider than their ink move by the ink: the image keeps its shape.
    {
      Obj wide = ObjectRetain(Send<sel::Clone_t>(Bits(d.c)));
      const FixRect b = BitmapGetBounds(wide);
      BMResize(wide, FixRect{b.left - 3 * kOne, b.bottom - 2 * kOne, b.right + 5 * kOne, b.top + 1 * kOne});
      TagDictPutObj(d.c, tag::bits, 0, wide);
      ObjectRelease(wide);
      d.Drag(cx + 0.5, cy + 0.5, cx - 1.5, cy + 1.5);
      EXPECT_EQ(d.Now(), Shifted(d.ft, -2, 1));
      d.Undo();
      EXPECT_EQ(d.Now(), d.ft);
      d.Restore();
    }
    // Partly out above the area: cropped at the release.
    d.ZoomAt(4, cx, top);
    const int up = top - T + 3;
    d.Drag(cx + 0.5, cy + 0.5, cx + 0.5, cy + up + 0.5);
    Pixels kept;
    for (const auto& q : Shifted(d.ft, 0, up))
      if (q.second <= top) kept.insert(q);
    EXPECT_EQ(d.Now(), kept);
    d.Undo();
    EXPECT_EQ(d.Now(), d.ft);
  }

  // ---- ruler: '7' ----
  d.Key(Qt::Key_7);
  Obj ruler = ToolOfId(134);
  ASSERT_EQ(PeekFact(CurToolFactName()), ruler);
  {
    d.ZoomAt(8, cx, cy);
    const QImage before = d.Surface();
    d.Press(0, 0);
    d.Move(3, 0, 0);
    EXPECT_EQ(BMRulerGetState(ruler).text, "3");
    d.Release(3, 0);
    EXPECT_FALSE(BMRulerGetState(ruler).active);
    EXPECT_EQ(d.ViewPart(d.Surface()), d.ViewPart(before)) << "nothing stays after the release";
    d.Press(0, 0);
    d.Move(1, 2, kModShift);
    EXPECT_EQ(BMRulerGetState(ruler).text, "2.236");
    d.Move(1.1, 2, 0);
    EXPECT_EQ(BMRulerGetState(ruler).text, "2.828");
    d.Release(1.1, 2);
    // The label stays inside the view at each edge.
    const FixRect V = d.Visible();
    const double vl = FixedToDouble(V.left), vr = FixedToDouble(V.right), vb = FixedToDouble(V.bottom),
                 vt = FixedToDouble(V.top), my = std::round((vb + vt) / 2), mx = std::round((vl + vr) / 2);
    const struct {
      double x0, y0, x1, y1;
    } edges[] = {{std::ceil(vr) - 6, my, std::floor(vr) - 1, my},
                 {std::floor(vl) + 6, my, std::ceil(vl) + 1, my},
                 {mx, std::ceil(vt) - 6, mx, std::floor(vt) - 1},
                 {mx, std::floor(vb) + 6, mx, std::ceil(vb) + 1}};
    for (const auto& e : edges) {
      d.Press(e.x0, e.y0);
      d.Move(e.x1, e.y1, kModShift);
      const BMRulerState s = BMRulerGetState(ruler);
      d.Release(e.x1, e.y1);
      EXPECT_FALSE(BitmapRectEmpty(s.label));
      EXPECT_TRUE(s.label.left >= V.left && s.label.right <= V.right && s.label.bottom >= V.bottom &&
                  s.label.top <= V.top)
          << "label " << RectText(s.label) << " view " << RectText(V) << " at " << e.x1 << "," << e.y1;
    }
  }

  // ---- magnifier: '8' ----
  d.Key(Qt::Key_8);
  ASSERT_EQ(PeekFact(CurToolFactName()), ToolOfId(135));
  {
    d.ZoomAt(2, cx, cy);
    d.Drag(L, B, L + 12, B + 6);
    const Fixed s = BMViewScale(d.v);
    const FixRect V = d.Visible();
    EXPECT_GT(s, 2 * kOne);
    EXPECT_TRUE(V.left <= FixedFromInt(L) && V.right >= FixedFromInt(L + 12) && V.bottom <= FixedFromInt(B) &&
                V.top >= FixedFromInt(B + 6))
        << "the rectangle fits: " << RectText(V);
    EXPECT_TRUE(FixedToDouble(V.right - V.left) / 2 < 12 || FixedToDouble(V.top - V.bottom) / 2 < 6)
        << "and the next level would not hold it: " << RectText(V);
  }

  // ---- hand: '2'; whole pixels only ----
  d.Key(Qt::Key_2);
  ASSERT_EQ(PeekFact(CurToolFactName()), ToolOfId(136));
  {
    d.ZoomAt(8, cx, cy);
    const FixRect v0 = d.Visible();
    const QPoint p = d.At(cx, cy);
    d.Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
    d.Mouse(QEvent::MouseMove, p + QPoint(3, 0), Qt::LeftButton);
    EXPECT_TRUE(FixRectEqual(d.Visible(), v0)) << "under half a pixel scrolls nothing";
    d.Mouse(QEvent::MouseMove, p + QPoint(16, 0), Qt::LeftButton);
    const FixRect v1 = d.Visible();
    EXPECT_EQ(v1.left - v0.left, -2 * kOne) << "two whole pixels: the bitmap follows the pointer";
    EXPECT_EQ(v1.bottom, v0.bottom);
    // 20 device pixels up: two and a half pixels, which round to three; the
    // half pixel over waits, and three device pixels more scroll nothing.
    d.Mouse(QEvent::MouseMove, p + QPoint(16, -20), Qt::LeftButton);
    const FixRect v2 = d.Visible();
    EXPECT_EQ(v2.bottom - v1.bottom, -3 * kOne);
    EXPECT_EQ(v2.left, v1.left);
    d.Mouse(QEvent::MouseMove, p + QPoint(16, -23), Qt::LeftButton);
    EXPECT_TRUE(FixRectEqual(d.Visible(), v2));
    d.Mouse(QEvent::MouseButtonRelease, p + QPoint(16, -23), Qt::NoButton);
  }

  // ---- bad input ----
  d.Key(Qt::Key_3);
  {
    d.ZoomAt(8, cx, cy);
    // A glyph without bits is drawn from empty bits; Undo takes them away.
    TagDictRemove(d.c, tag::bits);
    d.Click(1.5, 1.5);
    EXPECT_EQ(d.Now(), (Pixels{{1, 1}}));
    d.Undo();
    EXPECT_EQ(Bits(d.c), nullptr);
    d.Restore();
    // An empty area (maxAscent and maxDescent 0): nothing changes.
    const Fixed a = TagDictGetMReal(strike, tag::maxAscent), dsc = TagDictGetMReal(strike, tag::maxDescent);
    TagDictPutMReal(strike, tag::maxAscent, 0, 0);
    TagDictPutMReal(strike, tag::maxDescent, 0, 0);
    const std::string undoBefore = UndoText();
    d.Click(L + 0.5, B + 4.5);
    d.Key(Qt::Key_4);
    d.Click(L + 0.2, B + 4.2);
    d.Key(Qt::Key_6);
    d.Drag(cx, cy, cx + 3, cy);
    EXPECT_EQ(d.Now(), d.ft);
    TagDictPutMReal(strike, tag::maxAscent, 0, a);
    TagDictPutMReal(strike, tag::maxDescent, 0, dsc);
  }

  SetWindowAppHooks(saved);
  gRun->finished = true;
}

void Start() {
  WhenProgramIdle([](Application* app) {
    SetAlertAnswerHook([](const AlertContent&) { return 1; });
    const CaughtFailure f = CatchFailure([] { RunDrive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    SetAlertAnswerHook(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QuitDiscardingFontChanges(app);
  });
}

TEST(KipwriterBitmapTools, EachToolEditsTheStrikeAsOneUndoStep) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  ToolsRun run{font};
  gRun = &run;
  const std::string dir = MakeProgramFolders("kipbmtools");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_BITMAP_TOOLS_KEEP", "bitmap tools"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
