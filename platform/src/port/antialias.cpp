// The anti-aliased route: path conversion with edge snapping, path stroking
// and filling, shape helpers and images.
#include "kip/platform/antialias.h"

#include <QFile>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "kip/platform/canvas.h"
#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "port/port_internal.h"

namespace kip {

// Draws paths, simple shapes and images through a caller's QPainter. A path object replays its
// segments into Converter, which collects and snaps them in a GdiPathBuffer; that list then
// becomes a QPainterPath to stroke or fill. Helpers that change painter state save it first and
// restore it on return. Smoothing is decided at each draw from the port switch and the focused
// canvas, while the snapping switch is read as a path is converted.
int32_t GdiplusRunning = 0;
// Nonzero rounds axis-aligned path edges to whole coordinates. Converter reads it for each
// segment, so a change affects only later conversions.
int32_t GdiPathSnapping = 1;

// Calls are not counted: one StopGdiplus clears the flag however many starts came before, and it
// ignores the token returned here.
uintptr_t StartGdiplus() {
  GdiplusRunning = 1;
  return 1;
}

void StopGdiplus(uintptr_t) { GdiplusRunning = 0; }

namespace {

// Smoothing under the port's switch; a monochrome canvas always draws aliased.
bool Smooth() { return PortGetAntialias() && !CanvasIsMonochrome(PortFocusedCanvas()); }

float RoundAway(float v) { return std::round(v); }  // halves away from zero

// Builds the float point list of one path; all state lives in the builder.
struct Converter : PathSink {
  // Not owned; must be set before the path is replayed into this sink.
  GdiPathBuffer* b;
  // Index of the current figure's first point, which Close needs to snap the closing edge.
  size_t figureStart = 0;

  // Converts 16.16 fixed point, so 0x18000 becomes 1.5.
  static float F(Fixed v) { return static_cast<float>(v / 65536.0); }
  size_t Count() const { return b->types.size(); }
  // The three arrays run in parallel, so points are added and removed only in step.
  void Append(Fixed x, Fixed y, uint8_t type) {
    b->xs.push_back(F(x));
    b->ys.push_back(F(y));
    b->types.push_back(type);
  }
  void Drop() {
    b->xs.pop_back();
    b->ys.pop_back();
    b->types.pop_back();
  }
  // Only an exactly vertical or horizontal segment moves. From (10.5, 3) to (10.5, 9.25) both x
  // values become 11 and the y values stay. Neighbouring segments share the stored point, so the
  // figure stays joined.
  void SnapSegment(size_t a, size_t z) {
    if (!GdiPathSnapping || a >= Count() || z >= Count()) return;
    if (b->xs[a] == b->xs[z]) b->xs[a] = b->xs[z] = RoundAway(b->xs[z]);
    if (b->ys[a] == b->ys[z]) b->ys[a] = b->ys[z] = RoundAway(b->ys[z]);
  }
  // p0 is the current point before the curve. A coordinate is rounded only when all four points
  // share it, meaning the curve is really a straight vertical or horizontal line.
  void SnapCurve(size_t p0) {
    if (!GdiPathSnapping || p0 + 3 >= Count()) return;
    auto& xs = b->xs;
    auto& ys = b->ys;
    if (xs[p0] == xs[p0 + 1] && xs[p0] == xs[p0 + 2] && xs[p0] == xs[p0 + 3]) {
      const float v = RoundAway(xs[p0]);
      for (size_t i = 0; i < 4; ++i) xs[p0 + i] = v;
    }
    if (ys[p0] == ys[p0 + 1] && ys[p0] == ys[p0 + 2] && ys[p0] == ys[p0 + 3]) {
      const float v = RoundAway(ys[p0]);
      for (size_t i = 0; i < 4; ++i) ys[p0 + i] = v;
    }
  }
  void Move(Fixed x, Fixed y) override {
    // A move straight after a move replaces it, so no figure consists of a lone start point. The
    // drop must come before figureStart is taken.
    if (Count() && (b->types.back() == kGdipStart)) Drop();
    figureStart = Count();
    Append(x, y, kGdipStart);
  }
  void Line(Fixed x, Fixed y) override {
    Append(x, y, kGdipLine);
    if (Count() >= 2) SnapSegment(Count() - 2, Count() - 1);
  }
  void Curve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) override {
    Append(x1, y1, kGdipBezier);
    Append(x2, y2, kGdipBezier);
    Append(x3, y3, kGdipBezier);
    if (Count() >= 4) SnapCurve(Count() - 4);
  }
  void Close() override {
    if (!Count()) return;
    // The close bit is masked off so that a second Close on the same figure still recognises the
    // segment type.
    const uint8_t last = b->types.back() & ~kGdipClose;
    if (last == kGdipStart) {
      Drop();
      return;
    }
    // The closing edge is implicit and never passed through Line, so it is snapped here between
    // the last point and the first.
    if (last == kGdipLine) SnapSegment(Count() - 1, figureStart);
    if (last == kGdipBezier && Count() >= 4) SnapCurve(Count() - 4);
    b->types.back() |= kGdipClose;
  }
};

QPen MakePen(uint32_t argb, qreal width, bool dotted) {
  QPen pen(QColor::fromRgba(argb));
  // Zero, negative and non-finite widths become 1, and wide pens stop at 1024.
  pen.setWidthF(width > 0 && std::isfinite(width) ? std::min<qreal>(width, 1024) : 1.0);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  if (dotted) pen.setStyle(Qt::DotLine);
  return pen;
}

// Puts the painter's state back whatever a helper changed.
struct Scoped {
  QPainter* p;
  explicit Scoped(QPainter* painter) : p(painter) { p->save(); }
  ~Scoped() { p->restore(); }
};

}  // namespace

// Bounds the cost of a stroke: very wide pens are narrowed, and a custom dash pattern that would
// repeat more than 10000 times is drawn solid.
void LimitStroke(QPen* pen, const QPainterPath& path) {
  constexpr qreal kWidest = 1024;
  constexpr qreal kMostDashes = 10000;
  if (pen->widthF() > kWidest) pen->setWidthF(kWidest);
  if (pen->style() != Qt::CustomDashLine) return;
  qreal period = 0;
  for (qreal v : pen->dashPattern()) period += v;
  // Qt measures dashes in pen widths, so the period is scaled to path units, after the width cap.
  // Dashes 1 and 1 at width 1 give a period of 2, and a path 30000 long would repeat 15000 times
  // and turn solid.
  period *= std::max<qreal>(pen->widthF(), 1);
  // Written as a negated test so that an empty pattern or a NaN period also falls back to solid.
  if (!(period > 0) || path.length() / period > kMostDashes) pen->setStyle(Qt::SolidLine);
}

bool GdiPathFromPath(Obj path, GdiPathBuffer* buffer) {
  if (!path || !buffer || !ObjectIsKindOf(path, kClass_MPath)) return false;
  const int64_t count = CountPathPoints(path);
  if (count <= 1) return false;
  // Built aside and moved over at the end, so a failed call leaves the caller's buffer as it was.
  GdiPathBuffer fresh;
  fresh.xs.reserve(static_cast<size_t>(count));
  fresh.ys.reserve(static_cast<size_t>(count));
  fresh.types.reserve(static_cast<size_t>(count));
  Converter c;
  c.b = &fresh;
  Send<sel::MPathForAll_t>(path, nullptr, &c);
  // A trailing move draws nothing, so its point is removed.
  if (!fresh.types.empty() && fresh.types.back() == kGdipStart) c.Drop();
  *buffer = std::move(fresh);
  return true;
}

QPainterPath GdiPathToPainterPath(const GdiPathBuffer& b, bool evenOdd) {
  QPainterPath qp;
  qp.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  const size_t n = b.types.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t t = b.types[i] & ~kGdipClose;
    if (t == kGdipStart) {
      qp.moveTo(b.xs[i], b.ys[i]);
    } else if (t == kGdipLine) {
      qp.lineTo(b.xs[i], b.ys[i]);
    } else if (t == kGdipBezier && i + 2 < n) {
      // A curve takes three entries. An incomplete group at the end of the list is skipped.
      qp.cubicTo(b.xs[i], b.ys[i], b.xs[i + 1], b.ys[i + 1], b.xs[i + 2], b.ys[i + 2]);
      // Leaves i on the curve's end point, where Converter puts the close bit that is tested next.
      i += 2;
    }
    if (b.types[i] & kGdipClose) qp.closeSubpath();
  }
  return qp;
}

void GdiStrokePath(QPainter* painter, Obj path, float red, float green, float blue, float alpha, float width,
                   int cap, int join, const float* dashes, int dashCount) {
  GdiPathBuffer buffer;
  if (!painter || !GdiPathFromPath(path, &buffer)) return;
  // Maps 0 to 1 onto 0 to 255, so 0.5 becomes 128; NaN and infinity become 0.
  const auto c8 = [](float v) { return std::isfinite(v) ? std::clamp(static_cast<int>(std::lround(v * 255.0f)), 0, 255) : 0; };
  QPen pen(QColor(c8(red), c8(green), c8(blue), c8(alpha)));
  const qreal w = std::isfinite(width) && width > 0 ? std::min<qreal>(width, 1024) : 1.0;
  pen.setWidthF(w);
  // Cap 1 is round, 2 square and the rest flat; join 1 is round, 2 bevel and the rest miter.
  pen.setCapStyle(cap == 1 ? Qt::RoundCap : cap == 2 ? Qt::SquareCap : Qt::FlatCap);
  pen.setJoinStyle(join == 1 ? Qt::RoundJoin : join == 2 ? Qt::BevelJoin : Qt::MiterJoin);
  pen.setMiterLimit(5.0);
  if (dashes && dashCount > 0) {
    QList<qreal> pattern;
    for (int i = 0; i < dashCount; ++i) {
      const qreal v = std::isfinite(dashes[i]) && dashes[i] > 0 ? dashes[i] : 1.0;
      // Dashes arrive in path units but Qt expects multiples of the pen width: a dash of 6 at
      // width 2 is stored as 3.
      pattern.append(v / w);
    }
    // Qt needs an even number of entries, so an odd list repeats its last: 4, 2, 1 becomes 4, 2,
    // 1, 1.
    if (pattern.size() % 2) pattern.append(pattern.back());
    pen.setDashPattern(pattern);
  }
  const QPainterPath qp = GdiPathToPainterPath(buffer, true);
  // Must follow setDashPattern, which gives the pen the custom dash style that LimitStroke looks
  // for.
  LimitStroke(&pen, qp);
  Scoped keep(painter);
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter->setRenderHint(QPainter::Antialiasing, Smooth());
  painter->strokePath(qp, pen);
}

// The colour is always opaque. A nonzero evenOdd selects the odd-even rule, zero the winding rule.
void GdiFillPath(QPainter* painter, Obj path, float red, float green, float blue, int evenOdd) {
  GdiPathBuffer buffer;
  if (!painter || !GdiPathFromPath(path, &buffer)) return;
  const auto c8 = [](float v) { return std::isfinite(v) ? std::clamp(static_cast<int>(std::lround(v * 255.0f)), 0, 255) : 0; };
  Scoped keep(painter);
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter->setRenderHint(QPainter::Antialiasing, Smooth());
  painter->fillPath(GdiPathToPainterPath(buffer, evenOdd != 0), QColor(c8(red), c8(green), c8(blue)));
}

uint32_t MakeArgb(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) {
  // The casts come before the shifts because a uint8_t is promoted to int, where a large alpha
  // shifted by 24 would reach the sign bit.
  return (static_cast<uint32_t>(alpha) << 24) | (static_cast<uint32_t>(red) << 16) |
         (static_cast<uint32_t>(green) << 8) | blue;
}

void GdiFillRect(QPainter* p, int x0, int y0, int x1, int y1, uint32_t argb, bool keepAlpha) {
  if (!p) return;
  Scoped keep(p);
  p->setRenderHint(QPainter::Antialiasing, false);
  // x1 and y1 are exclusive: 0 to 10 covers ten columns. Unless keepAlpha is set, the alpha in
  // argb is replaced by 255.
  p->fillRect(QRect(x0, y0, x1 - x0, y1 - y0), QColor::fromRgba(keepAlpha ? argb : (argb | 0xFF000000u)));
}

void GdiFrameRect(QPainter* p, int x0, int y0, int x1, int y1, uint32_t argb, int width, bool dotted) {
  if (!p) return;
  Scoped keep(p);
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setBrush(Qt::NoBrush);
  p->setPen(MakePen(argb | 0xFF000000u, width, dotted));
  // The pen is centred on the outline, so the frame reaches beyond the rectangle: with a one-pixel
  // pen it is one pixel wider and taller than GdiFillRect with the same corners.
  p->drawRect(QRectF(x0, y0, x1 - x0, y1 - y0));
}

void GdiFrameOval(QPainter* p, int x0, int y0, int x1, int y1, uint32_t argb, int width, bool dotted) {
  if (!p) return;
  Scoped keep(p);
  p->setRenderHint(QPainter::Antialiasing, Smooth());
  p->setBrush(Qt::NoBrush);
  p->setPen(MakePen(argb | 0xFF000000u, width, dotted));
  p->drawEllipse(QRectF(x0, y0, x1 - x0, y1 - y0));
}

void GdiFillOval(QPainter* p, int x0, int y0, int x1, int y1, uint32_t argb) {
  if (!p) return;
  Scoped keep(p);
  p->setRenderHint(QPainter::Antialiasing, Smooth());
  // Without a pen the oval stays within its rectangle, unlike the framed one.
  p->setPen(Qt::NoPen);
  p->setBrush(QColor::fromRgb(argb | 0xFF000000u));
  p->drawEllipse(QRectF(x0, y0, x1 - x0, y1 - y0));
}

void GdiDrawLine(QPainter* p, int x0, int y0, int x1, int y1, uint32_t argb, float width, bool dotted) {
  if (!p) return;
  Scoped keep(p);
  // Horizontal and vertical lines are drawn aliased so they stay crisp; only slanted ones are
  // smoothed.
  p->setRenderHint(QPainter::Antialiasing, Smooth() && x0 != x1 && y0 != y1);
  p->setPen(MakePen(argb, width, dotted));
  p->drawLine(QPointF(x0, y0), QPointF(x1, y1));
}

void GdiDrawOpaqueLine(QPainter* p, int x0, int y0, int x1, int y1, uint32_t argb, float width, bool dotted) {
  GdiDrawLine(p, x0, y0, x1, y1, argb | 0xFF000000u, width, dotted);
}

// ---- images ----

QImage* LoadGdipBitmapResource(const char* name, const char* type) {
  if (!name || !type) return nullptr;
  // Resource paths are case-sensitive, so both parts are upper-cased: type "png" and name "logo"
  // give ":/PNG/LOGO".
  const QString path = QStringLiteral(":/%1/%2").arg(QString::fromUtf8(type).toUpper(), QString::fromUtf8(name).toUpper());
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() == 0) return nullptr;
  auto* image = new QImage();
  if (!image->loadFromData(f.readAll()) || image->isNull()) {
    delete image;
    return nullptr;
  }
  // Callers get one known 32-bit layout. They own the image and release it with GdipImageDelete.
  if (image->format() != QImage::Format_ARGB32) *image = image->convertToFormat(QImage::Format_ARGB32);
  return image;
}

void GdipImageDelete(QImage* image) { delete image; }
int ImageWidth(const QImage* image) { return image ? image->width() : 0; }
int ImageHeight(const QImage* image) { return image ? image->height() : 0; }

int DrawImageAt(QPainter* p, const QImage* image, float x, float y) {
  // Status 2 means a missing painter or image, 0 that the image was drawn.
  if (!p || !image) return 2;
  p->drawImage(QPoint(static_cast<int>(RoundAway(x)), static_cast<int>(y)), *image);
  return 0;
}

// Loads and frees the image on each call. Returns 10 when loading fails, otherwise the status from
// DrawImageAt.
int DrawResourceImage(QPainter* p, const char* name, const char* type, float x, float y) {
  QImage* image = LoadGdipBitmapResource(name, type);
  if (!image) return 10;
  const int status = DrawImageAt(p, image, x, y);
  GdipImageDelete(image);
  return status;
}

int InvertImageColours(QImage* image) {
  if (!image || image->isNull()) return 2;
  // The loop below treats each pixel as one 32-bit word, so other depths are converted first.
  if (image->depth() != 32) *image = image->convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image->height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image->scanLine(y));
    // Flips the colour bits and leaves alpha alone: 0x80102030 becomes 0x80EFDFCF.
    for (int x = 0; x < image->width(); ++x) row[x] ^= 0x00FFFFFFu;
  }
  return 0;
}

// Returns 1 after drawing and 0 when there is nothing to draw or no memory for the scaled copy.
int StretchMemoryBitmap(QPainter* target, int x, int y, int width, int height, const QImage& source, int sx,
                        int sy, int sw, int sh, int compositionMode) {
  if (!target || source.isNull() || width <= 0 || height <= 0) return 0;
  QImage scaled(width, height, QImage::Format_RGB32);
  if (scaled.isNull()) return 0;
  // The copy has no alpha channel, so transparent source areas come out white.
  scaled.fill(Qt::white);
  {
    // The inner block ends this painter before the image it paints on is drawn to the target.
    QPainter p(&scaled);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRect(0, 0, width, height), source, QRect(sx, sy, sw, sh));
  }
  Scoped keep(target);
  // The number is cast unchecked, so it must be a valid QPainter::CompositionMode value.
  target->setCompositionMode(static_cast<QPainter::CompositionMode>(compositionMode));
  target->drawImage(QPoint(x, y), scaled);
  return 1;
}

}  // namespace kip
