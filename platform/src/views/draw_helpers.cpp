// Text, rectangle and line helpers, and the markers of the editing views.
#include "kip/platform/draw_helpers.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/services.h"

namespace kip {
namespace {

// Draws text, rectangles, markers and icons on the port's current canvas, turning 16.16 user
// coordinates into device pixels on the way. Most routes fetch their painter from Painter, which
// gives null when there is no canvas, and then nothing is drawn. The text functions share a font,
// an alignment, a clip and a pen position, so PortMoveToGdi has to come before PortDrawText.
// Markers are painted once into small images, kept for the run and then copied centred on their
// points.
struct TextFont {
  QFont font;
  Fixed size = 0;
  bool set = false;
};
// Until a font is set, TextFontNow falls back to the application's font and the size reads 0.
TextFont gText;
// Held in device pixels, so a later change of the matrix does not move it.
std::optional<QRect> gClip;
int gTextAlign = Qt::AlignLeft;
QPointF gPen;

QPainter* Painter() {
  Obj canvas = PortGetCanvas();
  if (!canvas) return nullptr;
  PortSync();
  return CanvasPainter(canvas);
}
// Rounded to whole pixels so that text and thin lines land on the pixel grid.
QPointF Device(Fixed x, Fixed y) {
  FixPoint d;
  PortUserToDevice(x, y, &d);
  return QPointF(std::round(FixedToDouble(d.x)), std::round(FixedToDouble(d.y)));
}
QColor Fore() {
  // Red is in the lowest byte: 0xFF8000 here means red 0, green 128, blue 255.
  const uint32_t c = PortGetForeColorRef();
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
QFont TextFontNow() { return gText.set ? gText.font : QApplication::font(); }

// Text drawn with its top at the pen position (aligned left, right or
// centred on it), transparent, in the foreground colour.
void DrawAt(QPointF at, const QString& s, const QFont& font, const QRect* clip) {
  QPainter* p = Painter();
  if (!p) return;
  p->save();
  p->setFont(font);
  p->setPen(Fore());
  // A clip passed in replaces gClip for this text; the two are not intersected.
  if (clip) p->setClipRect(*clip);
  else if (gClip) p->setClipRect(*gClip);
  const QFontMetricsF m(font);
  const qreal w = m.horizontalAdvance(s);
  qreal x = at.x();
  // With the pen at 100 and a text 40 wide, right alignment starts at 60 and centring at 80.
  if (gTextAlign == Qt::AlignRight) x -= w;
  if (gTextAlign == Qt::AlignHCenter) x -= w / 2;
  // drawText takes the baseline, so the ascent is added to put the top of the text at the pen.
  p->drawText(QPointF(x, at.y() + m.ascent()), s);
  p->restore();
}
QRect DeviceRect(const FixRect& r) {
  PixelRect d;
  PortRectToDeviceRect(r, &d, false);
  // QRect's corner points are inclusive, hence the - 1: device edges 10 and 20 give corners 10 and
  // 19, a width of 10.
  return QRect(QPoint(d.left, d.top), QPoint(d.right - 1, d.bottom - 1));
}
// Puts the old alignment back on every way out, so an aligned draw cannot affect the next text.
struct AlignScope {
  explicit AlignScope(int a) : old(std::exchange(gTextAlign, a)) {}
  ~AlignScope() { gTextAlign = old; }
  int old;
};

}  // namespace

void PortSetTextFont(const std::string& face, Fixed size) {
  QFont f(QString::fromStdString(face));
  // The font gets whole pixels, at least 1 because Qt rejects sizes of zero or less. A size of
  // 12.5 draws at 12 pixels, while PortTextFontSize still returns 12.5.
  f.setPixelSize(std::max(1, size >> 16));
  gText = TextFont{f, size, true};
}
Fixed PortTextFontSize() { return gText.size; }

// Measured in the font's own pixels; the port's matrix is not applied.
Fixed PortTextWidth(const std::string& text) {
  return DoubleToFixed(QFontMetricsF(TextFontNow()).horizontalAdvance(QString::fromStdString(text)));
}
// Only the x result is used, and its sign is dropped because the matrix may flip the axis.
Fixed PortDeviceToUserLength(Fixed length) {
  FixPoint d;
  PortDeviceToUserDelta(length, length, &d);
  return d.x < 0 ? -d.x : d.x;
}
// The point is converted now, so the matrix in force at this call decides where later text goes.
void PortMoveToGdi(Fixed x, Fixed y) { gPen = Device(x, y); }
void PortDrawText(const std::string& text) { DrawAt(gPen, QString::fromStdString(text), TextFontNow(), nullptr); }
void PortDrawTextClipped(const std::string& text, const FixRect& rect) {
  const QRect clip = DeviceRect(rect);
  DrawAt(gPen, QString::fromStdString(text), TextFontNow(), &clip);
}
void PortDrawWideText(const std::u16string& text) {
  DrawAt(gPen, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())), TextFontNow(), nullptr);
}
void DrawWideStringCentered(const FixRect& r, const std::u16string& text) {
  AlignScope a(Qt::AlignHCenter);
  // User y grows upwards, so the text's top lies below r.top by half the spare height: top 100,
  // height 20 and size 12 give 96. Adding half the width to the left edge avoids overflow from
  // summing two edges.
  PortMoveToGdi(r.left + (r.right - r.left) / 2, r.top - ((r.top - r.bottom) - gText.size) / 2);
  const QRect clip = DeviceRect(r);
  DrawAt(gPen, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())), TextFontNow(), &clip);
}
void DrawInvertedText(QPainter* p, int x, int y, int width, int height, const std::string& text, const QFont* font) {
  if (!p || width <= 0 || height <= 0) return;
  QImage ink(width, height, QImage::Format_ARGB32_Premultiplied);
  // Black changes nothing under XOR and white inverts, so only the glyphs show, whatever the
  // background. Drawing the same text again at the same place undoes it.
  ink.fill(Qt::black);
  {
    // The inner block ends this painter before the image is used as a source.
    QPainter q(&ink);
    const QFont f = font ? *font : QApplication::font();
    q.setFont(f);
    q.setPen(Qt::white);
    q.drawText(QPointF(0, QFontMetricsF(f).ascent()), QString::fromStdString(text));
  }
  p->save();
  p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p->drawImage(QPoint(x, y), ink);
  p->restore();
}
void DrawCharAt(Fixed x, Fixed y, char32_t character) {
  PortMoveToGdi(x, y);
  // Going through UCS-4 lets a character above U+FFFF become the surrogate pair that QString
  // needs.
  DrawAt(gPen, QString::fromUcs4(&character, 1), TextFontNow(), nullptr);
}
// Takes only the top left corner from the rectangle; the text may run past its edges, unlike in
// DrawStringInRect.
void DrawStringAtRect(const FixRect& r, const std::string& text) {
  PortMoveToGdi(r.left, r.top);
  PortDrawText(text);
}
void DrawStringInRect(const FixRect& r, const std::string& text) {
  PortMoveToGdi(r.left, r.top);
  PortDrawTextClipped(text, r);
}
void DrawStringRightInRect(const FixRect& r, const std::string& text) {
  AlignScope a(Qt::AlignRight);
  PortMoveToGdi(r.right, r.top);
  PortDrawTextClipped(text, r);
}
void DrawStringCentered(const FixRect& r, const std::string& text) {
  AlignScope a(Qt::AlignHCenter);
  PortMoveToGdi(r.left + (r.right - r.left) / 2, r.top - ((r.top - r.bottom) - gText.size) / 2);
  PortDrawTextClipped(text, r);
}
void DrawLabelInRect(const FixRect& r, const std::string& text, bool usePortFont, int alignment) {
  // The whole text state is saved because the application's font may replace it for this one
  // label. Alignment 2 centres, 1 goes right, and other values go left.
  const TextFont saved = gText;
  if (!usePortFont) gText.font = QApplication::font(), gText.set = true;
  if (alignment == 2) DrawStringCentered(r, text);
  else if (alignment == 1) DrawStringRightInRect(r, text);
  else DrawStringInRect(r, text);
  gText = saved;
}
void DrawTextInRect(const FixRect& r, const std::string& text) {
  Matrix m;
  PortGetMatrix(&m);
  if (m.real(1) != 0 || m.real(2) != 0) return;  // not axis-aligned
  QPainter* p = Painter();
  if (!p) return;
  const QRect box = DeviceRect(r);
  const QFont font = TextFontNow();
  const QFontMetricsF fm(font);
  // Word-wrapped lines; the last one that fits ends with an ellipsis when
  // text remains.
  const QStringList words = QString::fromStdString(text).split(' ');
  QStringList lines;
  QString line;
  for (const QString& w : words) {
    const QString next = line.isEmpty() ? w : line + ' ' + w;
    // A line is broken only when it already holds a word, so a single word wider than the box gets
    // its own line and is cut by the clip.
    if (!line.isEmpty() && fm.horizontalAdvance(next) > box.width()) {
      lines << line;
      line = w;
    } else {
      line = next;
    }
  }
  if (!line.isEmpty()) lines << line;
  // At least one line is kept even in a box lower than a line. A height of 50 with a spacing of 14
  // holds 3.
  const int fit = std::max(1, static_cast<int>(box.height() / fm.lineSpacing()));
  if (lines.size() > fit) {
    lines = lines.mid(0, fit);
    // The dots are appended first so that a short last line shows the cut too; if the result is
    // too wide, elidedText trims it to the box.
    lines.back() = fm.elidedText(lines.back() + QStringLiteral("\u2026\u2026"), Qt::ElideRight, box.width());
  }
  p->save();
  p->setFont(font);
  p->setPen(Fore());
  p->setClipRect(box);
  qreal y = box.top() + fm.ascent();
  for (const QString& l : lines) {
    p->drawText(QPointF(box.left(), y), l);
    y += fm.lineSpacing();
  }
  p->restore();
}

// Two opposite corners suffice for a matrix that scales, flips or moves. They are sorted
// afterwards because a flip swaps them, and the smaller device y becomes the pixel top.
void PortRectToDeviceRect(const FixRect& r, PixelRect* out, bool inclusive) {
  FixPoint a, b;
  PortUserToDevice(r.left, r.bottom, &a);
  PortUserToDevice(r.right, r.top, &b);
  FixRect d{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  auto round = [](Fixed f) { return static_cast<int32_t>(std::lround(FixedToDouble(f))); };
  *out = PixelRect{round(d.left), round(d.bottom), round(d.right), round(d.top)};
  // Moves the right and bottom edges out by one pixel for callers that want the last row and
  // column covered.
  if (inclusive) {
    ++out->right;
    ++out->bottom;
  }
}
void PortEraseRect(const FixRect& r) {
  if (QPainter* p = Painter()) p->fillRect(DeviceRect(r), QApplication::palette().base());
}
void PortHighlightRect(const FixRect& r) {
  QPainter* p = Painter();
  if (!p) return;
  p->save();
  // Multiplying tints white to the highlight colour and leaves black as it is, so the content
  // stays readable.
  p->setCompositionMode(QPainter::CompositionMode_Multiply);
  p->fillRect(DeviceRect(r), QColor(0xCC, 0xDC, 0xFF));
  p->restore();
}
// Only text drawn through DrawAt without a clip of its own obeys this; null removes it.
void PortClipToFixRect(const FixRect* r) {
  if (r) gClip = DeviceRect(*r);
  else gClip.reset();
}
// Without stroke the segment stays in the port's path, so several can be gathered and stroked at
// once.
void PortLineToStroke(bool stroke, Fixed x, Fixed y) {
  PortLineTo(x, y);
  if (stroke) PortStroke();
}
void PortDrawLine(bool stroke, Fixed x1, Fixed y1, Fixed x2, Fixed y2) {
  PortMoveTo(x1, y1);
  PortLineToStroke(stroke, x2, y2);
}
void DrawCenterMarker(FixRect* r) {
  const Fixed cx = r->left + (r->right - r->left) / 2, cy = r->bottom + (r->top - r->bottom) / 2;
  FeedbackBegin();
  // Kind 7 is "Center" in kMarkerNames.
  DrawPointMarker(7, cx, cy, false);
  FeedbackEnd();
  FixPoint d;
  PortDeviceToUserDelta(FixedFromInt(3), FixedFromInt(3), &d);
  // The deltas carry the sign of a flipped axis; without abs the rectangle could shrink instead of
  // growing.
  d.x = std::abs(d.x);
  d.y = std::abs(d.y);
  // The rectangle is only widened, so an area already collected in it is kept.
  r->left = std::min(r->left, cx - d.x);
  r->right = std::max(r->right, cx + d.x);
  r->bottom = std::min(r->bottom, cy - d.y);
  r->top = std::max(r->top, cy + d.y);
}
void PointOffset(FixPoint* p, Fixed dx, Fixed dy) {
  if (!p) return;
  p->x += dx;
  p->y += dy;
}

// ---- markers ----
namespace {

// The position in this table is the marker kind, so reordering it changes what every numeric kind
// draws.
const char* const kMarkerNames[kMarkerKinds] = {
    "CornerSel", "ConnectorSel", "CurveSel", "Corner", "Connector", "Curve", "BCP", "Center", "Basept",
    "AutoBCP", "ZoneMax", "ZoneMin", "ZoneMaxSel", "ZoneMinSel", "UpArrow", "UpArrowSel", "DownArrow",
    "DownArrowSel", "LeftArrow", "LeftArrowSel", "RightArrow", "RightArrowSel", "Generic", "CurveSmall",
    "ConnectorSmall"};

// The shape of a marker in a 9 x 9 box (centre 4.5, 4.5); selected kinds
// are filled.
bool MarkerShape(const std::string& base, QPainterPath* path, bool* filled) {
  // "CurveSel" becomes "Curve" with filled set. The length test keeps compare from starting before
  // the string.
  const bool sel = base.size() > 3 && base.compare(base.size() - 3, 3, "Sel") == 0;
  const std::string n = sel ? base.substr(0, base.size() - 3) : base;
  *filled = sel;
  QPainterPath p;
  auto poly = [&](std::initializer_list<QPointF> pts) {
    p.moveTo(*pts.begin());
    for (auto it = pts.begin() + 1; it != pts.end(); ++it) p.lineTo(*it);
    p.closeSubpath();
  };
  if (n == "Corner" || n == "Generic") p.addRect(1.5, 1.5, 6, 6);
  else if (n == "Connector") poly({{4.5, 1}, {8, 7.5}, {1, 7.5}});
  else if (n == "ConnectorSmall") poly({{4.5, 2.5}, {6.5, 6.5}, {2.5, 6.5}});
  else if (n == "Curve") p.addEllipse(QPointF(4.5, 4.5), 3.5, 3.5);
  else if (n == "CurveSmall") p.addEllipse(QPointF(4.5, 4.5), 2, 2);
  else if (n == "BCP") p.addEllipse(QPointF(4.5, 4.5), 2.5, 2.5);
  else if (n == "AutoBCP") poly({{4.5, 1.5}, {7.5, 4.5}, {4.5, 7.5}, {1.5, 4.5}});
  else if (n == "Center") {
    p.moveTo(4.5, 0.5), p.lineTo(4.5, 8.5), p.moveTo(0.5, 4.5), p.lineTo(8.5, 4.5);
  } else if (n == "Basept") {
    p.moveTo(1, 1), p.lineTo(8, 8), p.moveTo(8, 1), p.lineTo(1, 8);
  } else if (n == "ZoneMax") poly({{1, 2}, {8, 2}, {4.5, 7}});
  else if (n == "ZoneMin") poly({{1, 7}, {8, 7}, {4.5, 2}});
  else if (n == "UpArrow") poly({{4.5, 1}, {8, 8}, {1, 8}});
  else if (n == "DownArrow") poly({{4.5, 8}, {8, 1}, {1, 1}});
  else if (n == "LeftArrow") poly({{1, 4.5}, {8, 1}, {8, 8}});
  else if (n == "RightArrow") poly({{8, 4.5}, {1, 1}, {1, 8}});
  else return false;
  *path = p;
  return true;
}

QImage DrawMarker(const std::string& name) {
  // The Border suffix comes last and is removed first: "CornerSelBorder" leaves "CornerSel" for
  // MarkerShape, which then takes off Sel.
  const bool border = name.size() > 6 && name.compare(name.size() - 6, 6, "Border") == 0;
  QPainterPath path;
  bool filled = false;
  if (!MarkerShape(border ? name.substr(0, name.size() - 6) : name, &path, &filled)) return QImage();
  QImage image(9, 9, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  if (border) {
    // Drawn under the black outline: 2.5 against 1 leaves 0.75 of white on each side to set the
    // marker off from dark artwork.
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
  }
  p.setPen(QPen(Qt::black, 1));
  // These two are open strokes and must not be filled. The prefix is tested because the name may
  // still end in Border.
  const bool lines = name.rfind("Center", 0) == 0 || name.rfind("Basept", 0) == 0;
  p.setBrush(lines ? QBrush(Qt::NoBrush) : filled ? QBrush(Qt::black) : QBrush(Qt::white));
  p.drawPath(path);
  return image;
}

// Owns the marker images for the run. gMarkers and callers keep plain pointers into it, so an
// entry must not be erased or replaced.
std::map<std::string, std::unique_ptr<QImage>> gImages;
// Indexed by kind and then by border, which saves building a name on each draw.
std::array<std::array<const QImage*, 2>, kMarkerKinds> gMarkers{};

}  // namespace

const char* MarkerBaseName(int kind) {
  // A kind out of range reads as the generic marker, as it does in DrawPointMarker.
  return kMarkerNames[(kind < 0 || kind >= kMarkerKinds) ? kMarkerGeneric : kind];
}

// Saves the port's state and must be matched by FeedbackEnd, or the saved states pile up.
void FeedbackBegin() {
  PortSave();
  PortNewPath();
}
void FeedbackEnd() { PortRestore(); }

// Despite the name no file is read; DrawMarker paints the image on first use. An unknown name
// gives null and is not cached. The pointer stays owned by gImages.
const QImage* LoadPngImage(const std::string& name) {
  auto it = gImages.find(name);
  if (it != gImages.end()) return it->second.get();
  QImage image = DrawMarker(name);
  if (image.isNull()) return nullptr;
  return gImages.emplace(name, std::make_unique<QImage>(std::move(image))).first->second.get();
}

bool DrawImageCentered(const QImage* image, Fixed x, Fixed y) {
  if (!image) return false;
  QPainter* p = Painter();
  if (!p) return false;
  FixPoint d;
  PortUserToDevice(x, y, &d);
  // In doubles: a point far outside the canvas (device coordinates at the
  // ends of the 16.16 range) must not overflow; such an image is not drawn.
  const double left = FixedToDouble(d.x) - image->width() / 2, top = FixedToDouble(d.y) - image->height() / 2;
  // True is still returned for a point too far away: false is kept for a missing image or painter.
  if (!(std::fabs(left) < 1e6 && std::fabs(top) < 1e6)) return true;
  // Integer halving centres the odd size: a 9 pixel image at device x 100 starts at 96 and ends at
  // 104, with its middle pixel on the point.
  p->drawImage(QPoint(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top))), *image);
  return true;
}

void DrawPointMarker(int kind, Fixed x, Fixed y, bool border) {
  if (kind < 0 || kind >= kMarkerKinds) kind = kMarkerGeneric;
  // A reference to the slot, so that the assignment below fills the cache for later calls.
  const QImage*& cached = gMarkers[kind][border ? 1 : 0];
  if (!cached) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%s", kMarkerNames[kind], border ? "Border" : "");
    cached = LoadPngImage(name);
  }
  DrawImageCentered(cached, x, y);
}

void PointLabelText(Fixed x, Fixed y, int type, int index, bool showIndex, bool showCoords, std::string* out) {
  const double ux = FixedToDouble(EmScaleToUser(x)), uy = FixedToDouble(EmScaleToUser(y));
  char buf[96];
  if (showIndex) {
    // Leaves out untouched for a type outside 0 to 2, so the caller should pass a string that
    // already has a usable value.
    if (type < 0 || type > 2) return;
    // Indices count from zero and are shown from one. Type 0, index 0 at user position (10, 20.5)
    // with both flags set gives "1: (10.0,20.5)".
    const std::string head = type == 0 ? std::to_string(index + 1) : type == 1 ? "a" : "b";
    if (showCoords) std::snprintf(buf, sizeof buf, "%s: (%.1f,%.1f)", head.c_str(), ux, uy);
    else std::snprintf(buf, sizeof buf, "%s", head.c_str());
  } else if (showCoords) {
    std::snprintf(buf, sizeof buf, "(%.1f,%.1f)", ux, uy);
  } else {
    buf[0] = 0;
  }
  *out = buf;  // snprintf in the "C" locale of the program: '.' decimals
}

void DrawPointLabel(Fixed x, Fixed y, int type, int index, bool showIndex, bool showCoords, FixRect* out) {
  std::string text;
  PointLabelText(x, y, type, index, showIndex, showCoords, &text);
  QFont font = QApplication::font();
  font.setPixelSize(12);
  const QFontMetrics m(font);
  const QString s = QString::fromStdString(text);
  // Measured with the same font that draws the text, so the image made for it fits. An empty label
  // has width 0 and DrawInvertedText then skips it.
  const int w = m.horizontalAdvance(s), h = m.height();
  if (QPainter* p = Painter()) {
    const QPointF at = Device(x, y) + QPointF(9, 9);
    DrawInvertedText(p, static_cast<int>(at.x()), static_cast<int>(at.y()), w, h, text, &font);
  }
  if (out) {
    out->left = x + FixedFromInt(9);
    out->bottom = y - FixedFromInt(9);
    out->right = out->left + FixedFromInt(w);
    out->top = out->bottom + FixedFromInt(h);
  }
}

void DrawHaloLine(Fixed x1, Fixed y1, Fixed x2, Fixed y2, bool halo) {
  QPainter* p = Painter();
  if (!p) return;
  const QPointF a = Device(x1, y1), b = Device(x2, y2);
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  // The halo goes first, one pixel up and to the left, so that the line itself stays on top.
  if (halo) {
    p->setPen(QPen(Qt::white, 3));
    p->drawLine(a - QPointF(1, 1), b - QPointF(1, 1));
  }
  // A pen of width 0 stays one pixel wide under any painter transform.
  p->setPen(QPen(Fore(), 0));
  p->drawLine(a, b);
  p->restore();
}

void DrawRingMarker(Fixed x, Fixed y, int style, FixRect* out) {
  const QPointF c = Device(x, y);
  if (QPainter* p = Painter()) {
    p->save();
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(QColor(0x7F, 0x7F, 0x7F), 1, style == 0 ? Qt::DotLine : Qt::SolidLine));
    // Style 0 is a dotted square; other styles draw a ring of radius 12, and style 2 adds a second
    // of radius 16.
    if (style == 0) p->drawRect(QRectF(c.x() - 5, c.y() - 5, 10, 10));
    else p->drawEllipse(c, 12, 12);
    if (style == 2) p->drawEllipse(c, 16, 16);
    p->restore();
  }
  if (out) {
    // Uses the outermost shape, converted from pixels, so the rectangle covers the marker's path
    // at any zoom.
    const Fixed half = PortDeviceToUserLength(FixedFromInt(style == 0 ? 5 : style == 2 ? 16 : 12));
    *out = FixRect{x - half, y - half, x + half, y + half};
  }
}

FixRect* RectOutsetHandle(FixRect* r) {
  FixPoint d;
  // 0x48000 is 4.5 in 16.16, half the side of a 9 pixel marker image, so a rectangle around points
  // grows to hold their markers.
  PortDeviceToUserDelta(0x48000, 0x48000, &d);
  d.x = std::abs(d.x);
  d.y = std::abs(d.y);
  r->left -= d.x;
  r->bottom -= d.y;
  r->right += d.x;
  r->top += d.y;
  return r;
}

void ViewPickToleranceXY(FixPoint* out) {
  // The preference is taken as whole device pixels, so the tolerance in user units shrinks as the
  // view is enlarged.
  const Fixed t = FixedFromInt(Preferences().PrefGetValue(17));
  PortDeviceToUserDelta(t, t, out);
  out->x = std::abs(out->x);
  out->y = std::abs(out->y);
}

Fixed ViewPickTolerance(bool fine) {
  Fixed t = FixedFromInt(Preferences().PrefGetValue(17));
  // Fine picking caps the tolerance at 1.5 pixels (0x18000), but only while preference 22 is 0. A
  // setting of 4 becomes 1.5 and a setting of 1 stays 1.
  if (fine && t > 0x18000 && Preferences().PrefGetValue(22) == 0) t = 0x18000;
  FixPoint d;
  PortDeviceToUserDelta(t, t, &d);
  return std::abs(d.x);
}

// ---- icons and bitmaps ----
bool DrawIconAt(const QIcon& icon, int left, int top, int right, int bottom) {
  QPainter* p = Painter();
  if (!p || icon.isNull()) return false;
  icon.paint(p, QRect(left, top, right - left, bottom - top));
  return true;
}
bool DrawIconResource(int id, int left, int top, int right, int bottom) {
  const QIcon icon(QStringLiteral(":/icons/%1.png").arg(id));
  // An icon made from a missing file may not report itself null, so the available sizes are tested
  // instead.
  if (icon.availableSizes().isEmpty()) return false;
  return DrawIconAt(icon, left, top, right, bottom);
}
bool DrawBitmapTransparent(const QImage& bitmap, int left, int top, int right, int bottom, uint32_t transparentColor) {
  QPainter* p = Painter();
  if (!p || bitmap.isNull()) return false;
  // Works on a copy, so the caller's bitmap keeps its pixels. The format without premultiplied
  // alpha keeps colours comparable with the key.
  QImage keyed = bitmap.convertToFormat(QImage::Format_ARGB32);
  // The key is read as 0xRRGGBB. Alpha is forced to opaque on both sides of the comparison, so
  // only the colour decides.
  const QRgb key = 0xFF000000u | (transparentColor & 0xFFFFFFu);
  for (int y = 0; y < keyed.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x)
      if ((row[x] | 0xFF000000u) == key) row[x] = 0;
  }
  p->drawImage(QRect(left, top, right - left, bottom - top), keyed);
  return true;
}
void FillButtonGradient(QPainter* p, int left, int top, int right, int bottom) {
  if (!p || right <= left || bottom <= top) return;
  const QPalette pal = QApplication::palette();
  QLinearGradient g(QPointF(left, top), QPointF(left, bottom));
  g.setColorAt(0, pal.color(QPalette::Light));
  g.setColorAt(1, pal.color(QPalette::Button));
  p->fillRect(QRect(left, top, right - left, bottom - top), g);
  // Painted after the gradient, because it covers the gradient's last row.
  p->fillRect(QRect(left, bottom - 1, right - left, 1), pal.color(QPalette::Mid));
}

void HelpTextShow(Obj, const std::string&, const std::string&) {}
bool WinIdleEnabled() { return false; }

// ---- transformed bitmaps ----
namespace {
BitmapTransformHooks gBitmapHooks;
}  // namespace
void SetBitmapTransformHooks(const BitmapTransformHooks& hooks) { gBitmapHooks = hooks; }
Obj BitmapConcatMatrix(Obj bitmap, const Matrix& matrix) {
  // Null when no hook can build the transformed bitmap, so callers must be ready for it.
  if (!bitmap || !gBitmapHooks.transformed) return nullptr;
  Matrix m;  // the identity
  // Without this hook the bitmap's own transform counts as the identity and the given matrix is
  // used alone.
  if (gBitmapHooks.getTransform) gBitmapHooks.getTransform(bitmap, &m);
  // A copy is needed because MatrixConcat writes its result into its second argument.
  Matrix d = matrix;
  MatrixConcat(m, &d);  // the bitmap's own transform applied first
  return gBitmapHooks.transformed(bitmap, d);
}

}  // namespace kip
