// MCursor: the program's own cursor images, found by name.
#include "kip/platform/cursor.h"

#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cctype>
#include <cmath>
#include <mutex>
#include <string>

#include "kip/runtime/dict.h"
#include "kip/runtime/mstring.h"

namespace kip {

// Paints named cursors as 32 by 32 images and wraps them in runtime objects, each able to own a
// heap QCursor. A lookup goes to the dictionary first; on a miss CursorImage has Draw paint the
// image, and the new object is stored so that later lookups share it. CursorSet hands a cursor's
// shape to the one widget given to SetCursorWidget, and CursorShape gives the system arrow where
// an object has no QCursor. InstallCursorClass binds the selectors to these functions, so it has
// to run before they are sent.
const char* const kCursorNames[30] = {
    "ARROW", "BUSY0", "BUSY1", "BUSY2", "BUSY3", "BUSY4", "BUSY5", "BUSY6", "BUSY7", "CHAINSAW",
    "CROSS", "ERASER", "HAND", "HELP", "HORZGUID", "IBEAM", "MAGNIFYEMPTY", "MAGNIFYMINUS", "MAGNIFYPLUS", "MOVECURS",
    "PENCIL", "PLACEPAINT", "PLACEPIC", "PLACEPS", "PLACETIFF", "RULER", "STAR", "TEXT", "TRANSPOSE", "VERTGUID"};

namespace {

// Offsets in the object's data: the 32-bit theme at 2 ends where the 16-bit id starts at 6, and
// that ends where the pointer-sized handle starts at 8. Widening a field means moving those after
// it.
constexpr size_t kTheme = 2, kId = 6, kHandle = 8;
Obj gDictionary = nullptr;
int gMade = 0;
// The widget belongs to its creator; the QPointer turns null when the widget is destroyed, and
// CursorSet relies on that.
QPointer<QWidget> gWidget;

QCursor* Handle(Obj c) { return reinterpret_cast<QCursor*>(GetField<uintptr_t>(c->data, kHandle)); }
// Overwrites the pointer without deleting the old cursor, so it is used on new objects or after a
// delete.
void SetHandle(Obj c, QCursor* q) { SetField<uintptr_t>(c->data, kHandle, reinterpret_cast<uintptr_t>(q)); }

// A std::string may not be built from null, hence the substitute. The cast to unsigned char is
// needed because toupper is undefined for negative values other than EOF.
std::string Upper(const char* name) {
  std::string s(name ? name : "");
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// Strokes with a white halo under a black line, so every cursor shows on
// any background.
void Ink(QPainter& p, const QPainterPath& path, bool fill = false) {
  // White goes first so that black covers its middle: (3.5 - 1.5) / 2 leaves one pixel of white on
  // each side.
  p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(fill ? QBrush(Qt::white) : Qt::NoBrush);
  p.drawPath(path);
  p.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(fill ? QBrush(Qt::black) : Qt::NoBrush);
  p.drawPath(path);
}
QPainterPath Line(qreal x0, qreal y0, qreal x1, qreal y1) {
  QPainterPath path(QPointF(x0, y0));
  path.lineTo(x1, y1);
  return path;
}
// The tip is at (2, 2), which Draw repeats as the hot spot of ARROW and HELP; move them together.
QPainterPath Arrow() {
  QPainterPath a(QPointF(2, 2));
  a.lineTo(2, 22);
  a.lineTo(7, 17);
  a.lineTo(11, 26);
  a.lineTo(14, 25);
  a.lineTo(10, 16);
  a.lineTo(17, 16);
  a.closeSubpath();
  return a;
}
// A positive sign draws a plus, a negative one only the bar, zero an empty glass. The centre (12,
// 12) is also the hot spot set in Draw.
QPainterPath Lens(int sign) {
  QPainterPath m;
  m.addEllipse(QPointF(12, 12), 8, 8);
  m.moveTo(18, 18);
  m.lineTo(28, 28);
  if (sign != 0) m.addPath(Line(8, 12, 16, 12));
  if (sign > 0) m.addPath(Line(12, 8, 12, 16));
  return m;
}
// The cross meets at (8, 8), the hot spot of the PLACE cursors, and the box with the mark sits
// clear of it at the lower right.
QPainterPath Placer(const char* mark) {
  QPainterPath p = Line(8, 2, 8, 14);
  p.addPath(Line(2, 8, 14, 8));
  p.addRect(14, 14, 15, 15);
  QFont f;
  f.setPixelSize(8);
  p.addText(16, 25, f, QString::fromLatin1(mark));
  return p;
}

// Draws the cursor of an upper-case name; false for unknown names.
bool Draw(const std::string& n, QPainter& p, QPoint* hot) {
  *hot = QPoint(16, 16);
  // The comma expression paints, moves the hot spot from its default (16, 16) and yields true.
  if (n == "ARROW") return Ink(p, Arrow(), true), *hot = QPoint(2, 2), true;
  if (n.rfind("BUSY", 0) == 0 && n.size() == 5 && n[4] >= '0' && n[4] <= '7') {
    // A dial whose hand turns an eighth per frame.
    const double a = (n[4] - '0') * M_PI / 4;
    QPainterPath d;
    d.addEllipse(QPointF(16, 16), 11, 11);
    // The angle runs clockwise from the top, with the cosine subtracted because y grows downwards.
    // BUSY2 gives a quarter turn, so the hand ends at (25, 16).
    d.addPath(Line(16, 16, 16 + 9 * std::sin(a), 16 - 9 * std::cos(a)));
    return Ink(p, d), true;
  }
  if (n == "CROSS") {
    QPainterPath c = Line(16, 3, 16, 29);
    c.addPath(Line(3, 16, 29, 16));
    return Ink(p, c), true;
  }
  if (n == "STAR") {
    QPainterPath s;
    // Four lines are enough for eight rays, since each passes through the centre and runs 12
    // pixels both ways.
    for (int i = 0; i < 4; ++i) {
      const double a = i * M_PI / 4;
      s.addPath(Line(16 - 12 * std::cos(a), 16 - 12 * std::sin(a), 16 + 12 * std::cos(a), 16 + 12 * std::sin(a)));
    }
    return Ink(p, s), true;
  }
  if (n == "IBEAM" || n == "TEXT") {
    QPainterPath b = Line(16, 5, 16, 27);
    b.addPath(Line(12, 5, 20, 5));
    b.addPath(Line(12, 27, 20, 27));
    if (n == "TEXT") b.addRect(6, 12, 4, 8);
    return Ink(p, b), true;
  }
  if (n == "HORZGUID" || n == "VERTGUID") {
    const bool h = n == "HORZGUID";
    QPainterPath g = h ? Line(4, 16, 28, 16) : Line(16, 4, 16, 28);
    // The guide itself is the first line; this one crosses it at right angles and gets an arrow
    // head at both ends, showing the direction of the drag.
    g.addPath(h ? Line(16, 6, 16, 26) : Line(6, 16, 26, 16));
    g.addPath(h ? Line(12, 10, 16, 6) : Line(10, 12, 6, 16));
    g.addPath(h ? Line(20, 10, 16, 6) : Line(10, 20, 6, 16));
    g.addPath(h ? Line(12, 22, 16, 26) : Line(22, 12, 26, 16));
    g.addPath(h ? Line(20, 22, 16, 26) : Line(22, 20, 26, 16));
    return Ink(p, g), true;
  }
  if (n == "MAGNIFYEMPTY" || n == "MAGNIFYPLUS" || n == "MAGNIFYMINUS") {
    *hot = QPoint(12, 12);
    return Ink(p, Lens(n == "MAGNIFYPLUS" ? 1 : n == "MAGNIFYMINUS" ? -1 : 0)), true;
  }
  if (n == "HAND" || n == "MOVECURS") {
    QPainterPath h;
    if (n == "HAND") {
      h.addRoundedRect(8, 12, 16, 16, 4, 4);
      // Fingers stand 4 pixels apart and are 3 wide, with tops alternating between y = 3 and y =
      // 5.
      for (int i = 0; i < 4; ++i) h.addRoundedRect(8 + i * 4, 3 + (i % 2) * 2, 3, 11, 1.5, 1.5);
    } else {
      h = Line(16, 3, 16, 29);
      h.addPath(Line(3, 16, 29, 16));
      // Each entry is a tip and the inward direction of its barbs. Tips with x = 16 use only dy,
      // the others only dx: the tip (16, 29) with dy = -1 has its barbs at y = 25.
      for (auto [x, y, dx, dy] : {std::array{16, 3, 1, 1}, {16, 29, 1, -1}, {3, 16, 1, 1}, {29, 16, -1, 1}}) {
        if (x == 16) h.addPath(Line(x - 4, y + 4 * dy, x, y)), h.addPath(Line(x + 4, y + 4 * dy, x, y));
        else h.addPath(Line(x + 4 * dx, y - 4, x, y)), h.addPath(Line(x + 4 * dx, y + 4, x, y));
      }
    }
    return Ink(p, h), true;
  }
  if (n == "HELP") {
    QPainterPath q = Arrow();
    QFont f;
    f.setPixelSize(14);
    f.setBold(true);
    q.addText(18, 28, f, QStringLiteral("?"));
    return Ink(p, q, true), *hot = QPoint(2, 2), true;
  }
  if (n == "PENCIL" || n == "ERASER" || n == "CHAINSAW") {
    // The three tools share this slanted body, whose point (3, 29) is the hot spot; PENCIL is the
    // body alone.
    QPainterPath t(QPointF(3, 29));
    t.lineTo(7, 20);
    t.lineTo(24, 3);
    t.lineTo(29, 8);
    t.lineTo(12, 25);
    t.closeSubpath();
    if (n == "ERASER") t.addPath(Line(11, 16, 16, 21));
    if (n == "CHAINSAW")
      for (int i = 0; i < 5; ++i) t.addPath(Line(10 + i * 4, 20 - i * 4, 13 + i * 4, 23 - i * 4));
    *hot = QPoint(3, 29);
    return Ink(p, t), true;
  }
  if (n == "RULER") {
    QPainterPath r;
    r.addRect(3, 11, 26, 10);
    // Ticks fall at 6, 10, 14 and so on to 26. Those with x % 8 == 6 (6, 14, 22) are long, the
    // ones between short.
    for (int x = 6; x < 29; x += 4) r.addPath(Line(x, 11, x, x % 8 == 6 ? 17 : 14));
    *hot = QPoint(3, 21);
    return Ink(p, r), true;
  }
  if (n == "TRANSPOSE") {
    QPainterPath t = Line(6, 10, 26, 10);
    t.addPath(Line(22, 6, 26, 10));
    t.addPath(Line(22, 14, 26, 10));
    t.addPath(Line(6, 22, 26, 22));
    t.addPath(Line(10, 18, 6, 22));
    t.addPath(Line(10, 26, 6, 22));
    return Ink(p, t), true;
  }
  if (n == "PLACEPAINT") return Ink(p, Placer("P")), *hot = QPoint(8, 8), true;
  if (n == "PLACEPIC") return Ink(p, Placer("G")), *hot = QPoint(8, 8), true;
  if (n == "PLACEPS") return Ink(p, Placer("PS")), *hot = QPoint(8, 8), true;
  if (n == "PLACETIFF") return Ink(p, Placer("T")), *hot = QPoint(8, 8), true;
  return false;
}

Obj Dictionary() {
  if (!gDictionary) {
    gDictionary = ObjectRetain(Send<sel::New_t>(kClass_MDict));
    gDictionary->count = kPermanentCount;
  }
  return gDictionary;
}

// The dictionary is asked first, so a cursor named through CursorSetName wins over a built-in
// drawing of that name. "arrow" and "Arrow" share one object. An unknown name returns null and is
// not remembered, so asking again tries to draw again.
Obj CursorFind(ClassIndex cls, const char* name) {
  // Called for its side effect: gDictionary is used directly below and is null until the first
  // call.
  Dictionary();
  Obj key = ObjectRetain(InternMName(Upper(name).c_str()));
  Obj found = nullptr;
  if (MDictKnown(gDictionary, key)) {
    found = MDictGet(gDictionary, key);
  } else {
    QPoint hot;
    const QImage image = CursorImage(name, &hot);
    if (!image.isNull()) {
      found = ObjectNew(cls, 0);
      SetHandle(found, new QCursor(QPixmap::fromImage(image), hot.x(), hot.y()));
      MDictPut(gDictionary, key, found);
    }
  }
  ObjectRelease(key);
  return found;
}
// In these constructors -1 means no theme and 0xFFFF means no id, so a numbered cursor carries its
// id and a theme of -1.
Obj CursorNewId(ClassIndex cls, uint16_t id) {
  Obj c = ObjectNew(cls, 0);
  SetField<uint16_t>(c->data, kId, id);
  SetField<int32_t>(c->data, kTheme, -1);
  // Numbered cursors stand for the system arrow (the program has no numbered ones).
  SetHandle(c, new QCursor(Qt::ArrowCursor));
  return c;
}
// No QCursor is made for a theme; CursorShape answers with the system arrow while the handle is
// null.
Obj CursorNewTheme(ClassIndex cls, int32_t theme) {
  Obj c = ObjectNew(cls, 0);
  SetField<uint16_t>(c->data, kId, 0xFFFF);
  SetField<int32_t>(c->data, kTheme, theme);
  return c;
}
// A cursor over a shape the caller made (the caller keeps its own).
Obj CursorNewData(ClassIndex cls, const QCursor* shape) {
  Obj c = ObjectNew(cls, 0);
  SetField<uint16_t>(c->data, kId, 0xFFFF);
  SetField<int32_t>(c->data, kTheme, -1);
  // The object needs a copy of its own because CursorFree deletes the handle.
  if (shape) SetHandle(c, new QCursor(*shape));
  return c;
}
// Names a cursor: later lookups of the name (in any case) find it, and it
// lives as long as the dictionary.
void CursorSetName(Obj c, const char* name) {
  if (!name) return;
  Obj key = InternMName(Upper(name).c_str());
  // Goes through Dictionary() because a cursor may be named before any lookup has made the
  // dictionary.
  MDictPut(Dictionary(), key, c);
  ObjectRelease(key);
}
void CursorFree(Obj c) {
  delete Handle(c);
  // Cleared before the base class frees the object, so that no deleted pointer stays in its data.
  SetHandle(c, nullptr);
  // Sent as the base class, because this function is the class's own Free and would otherwise call
  // itself.
  SendAs<sel::Free_t>(kClass_Object, c);
}
// The widget receives a copy of the shape, so the cursor object may be freed while still showing.
void CursorSet(Obj c) {
  if (gWidget) gWidget->setCursor(CursorShape(c));
}

void Install() {
  const ClassIndex c = kClass_MCursor;
  SetMethod<sel::FindMCursorNamed_t>(c, &CursorFind);
  SetMethod<sel::_NewMCursor_t>(c, &CursorNewId);
  SetMethod<sel::_NewMCursorTheme_t>(c, &CursorNewTheme);
  SetMethod<sel::_NewMCursorData_t>(c, &CursorNewData);
  SetMethod<sel::_SetName_t>(c, &CursorSetName);
  SetMethod<sel::_GetMacCursor_t>(c, [](Obj o) { return GetField<uint16_t>(o->data, kId); });
  SetMethod<sel::_GetThemeCursor_t>(c, [](Obj o) { return GetField<int32_t>(o->data, kTheme); });
  SetMethod<sel::MCursorSet_t>(c, &CursorSet);
  SetMethod<sel::Free_t>(c, &CursorFree);
}

}  // namespace

// The application's Install calls this before it looks up its arrow, which needs the find selector
// bound.
void InstallCursorClass() {
  static std::once_flag once;
  std::call_once(once, Install);
}

QCursor CursorShape(Obj cursor) {
  if (cursor)
    if (QCursor* q = Handle(cursor)) return *q;
  return QCursor(Qt::ArrowCursor);
}

QImage CursorImage(const char* name, QPoint* hotSpot) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be cleared before painting.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPoint hot;
  if (!Draw(Upper(name), p, &hot)) return QImage();
  // The painter has to let go of the image before the image is returned.
  p.end();
  // Counts images drawn, not lookups: a name found in the dictionary leaves it unchanged.
  ++gMade;
  if (hotSpot) *hotSpot = hot;
  return image;
}

void SetCursorWidget(QWidget* widget) { gWidget = widget; }
int CursorImagesMade() { return gMade; }

}  // namespace kip
