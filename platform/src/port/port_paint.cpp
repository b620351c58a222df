// The port's path building, painting, hit tests and point lists.
#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/clip_font.h"
#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"
#include "port/port_internal.h"

namespace kip {

namespace {

// Builds, paints, clips and hit-tests the current port state's path. Construction calls map user
// coordinates to device space as they arrive and send them to the state's path object, so the
// later steps read points that are already transformed. Painting hands the path object to the Gdi
// calls while GdiplusRunning is set; otherwise it goes through a pixel-rounded point list and a
// QPainterPath drawn without antialiasing. Stroke and fill discard the path afterwards, while
// clipping leaves it for the caller to clear.
bool NoPoint() { return (PortCurrent().stateFlags & kNoCurrentPoint) != 0; }

// A path shared with the state below is replaced before it is changed.
Obj OwnPath() {
  if (PortCurrent().stateFlags & kPathShared) PortNewPathObject();
  // Read only after the replacement above, which puts a new, empty object into the state and
  // clears the shared flag.
  return PortCurrent().path;
}

FixPoint ToDevice(Fixed x, Fixed y) {
  FixPoint p;
  PortUserToDevice(x, y, &p);
  return p;
}

FixPoint DeltaFrom(FixPoint from, Fixed dx, Fixed dy) {
  FixPoint d;
  PortUserToDeviceDelta(dx, dy, &d);
  // Added as unsigned so that an overflow wraps, where signed addition would be undefined: 32767.0
  // plus 2.0 is 0x7FFF0000 + 0x00020000 = 0x80010000, which reads back as -32767.0.
  return FixPoint{static_cast<Fixed>(static_cast<uint32_t>(from.x) + static_cast<uint32_t>(d.x)),
                  static_cast<Fixed>(static_cast<uint32_t>(from.y) + static_cast<uint32_t>(d.y))};
}

// The current point and its flag change only after the path has taken the move, so a failure
// raised by the path leaves the old current point in force. Lines and curves need not clear the
// flag, because FromCurrentPoint has already tested it.
void DeviceMove(FixPoint p) {
  Send<sel::MPathMove_t>(OwnPath(), p.x, p.y);
  PortCurrent().currentPoint = p;
  PortCurrent().stateFlags &= static_cast<uint16_t>(~kNoCurrentPoint);
}

void DeviceLine(FixPoint p) {
  Send<sel::MPathLine_t>(OwnPath(), p.x, p.y);
  PortCurrent().currentPoint = p;
}

void DeviceCurve(FixPoint a, FixPoint b, FixPoint c) {
  Send<sel::MPathCurve_t>(OwnPath(), a.x, a.y, b.x, b.y, c.x, c.y);
  PortCurrent().currentPoint = c;
}

// Looks at the flag and the path object, not at the elements: a path holding a single move does
// not count as empty here.
bool PathEmpty() { return NoPoint() || !PortCurrent().path; }

// Runs a path step that continues from the current point, under the port's
// failure guard; with no current point it records -1202 instead.
void FromCurrentPoint(const std::function<void()>& step) {
  PortGuard([&] {
    if (NoPoint()) {
      PortSetError(kPortNoCurrentPoint);
      return;
    }
    step();
  });
}

QPainter* DevicePainter() { return CanvasPainter(PortCurrent().canvas); }

// The dash lengths in device pixels, each used twice (on, then off).
std::vector<double> DoubledDashes(Obj dash, bool wholeNumbers) {
  std::vector<double> out;
  if (!dash) return out;
  // Dash lengths 3 and 2 become 3, 3, 2, 2: on 3, off 3, on 2, off 2. Doubling also keeps the
  // count even, which a Qt dash pattern requires.
  const int16_t n = MDashGetCount(dash);
  for (int16_t k = 0; k < n; ++k) {
    double v = FixedToDouble(MDashGetDash(dash, k));
    // With wholeNumbers, 0.4 rounds to 0 and is then raised to 1.0 below; without it 0.4 stays as
    // it is, and only zero, negative or unusable lengths become 1.0.
    if (wholeNumbers) v = std::round(v);
    // A zero, negative or unusable length is one pixel: Qt needs positive ones.
    if (!(v >= 1.0) && !(v > 0 && !wholeNumbers)) v = 1.0;
    out.push_back(v);
    out.push_back(v);
  }
  return out;
}

}  // namespace

// ---- conversions ----

int64_t CountPathPoints(Obj path) {
  struct Counter : PathSink {
    int64_t n = 0;
    void Move(Fixed, Fixed) override { ++n; }
    void Line(Fixed, Fixed) override { ++n; }
    void Curve(Fixed, Fixed, Fixed, Fixed, Fixed, Fixed) override { n += 3; }
    // Closing adds no point: PortPathToGdiPoints records it as a flag on the last point.
    void Close() override {}
  } counter;
  Send<sel::MPathForAll_t>(path, nullptr, &counter);
  return counter.n;
}

QColor PortQColor(const PortColor& c) {
  return QColor(ColorTo8(c.red), ColorTo8(c.green), ColorTo8(c.blue));
}

// Mode 3 and unknown modes also give plain source-over; the black of mode 3 comes from the colours
// chosen in PortAliasedSetup.
QPainter::CompositionMode PortModeComposition(int16_t mode) {
  switch (mode) {
    case 1: return QPainter::RasterOp_SourceXorDestination;
    case 2: return QPainter::RasterOp_SourceAndDestination;
    default: return QPainter::CompositionMode_SourceOver;
  }
}

AliasedSetup PortAliasedSetup(int fillRule, const PortColor& fillColor, bool strokeOn, int cap, int join,
                              Fixed width, const PortColor& strokeColor, Obj dash, int16_t mode) {
  AliasedSetup s;
  s.mode = PortModeComposition(mode);
  const bool black = mode == 3;
  // Rule 2 means no fill and wins even over mode 3. It yields an invalid QColor, which
  // PortSetupDCFromStyle tests for to choose an empty brush.
  s.fill = fillRule == 2 ? QColor() : black ? QColor(Qt::black) : PortQColor(fillColor);
  if (!strokeOn) {
    s.pen = QPen(Qt::NoPen);
    return s;
  }
  // The fraction is cut off, not rounded: a width of 2.75 pixels gives a pen of 2.
  const int w = std::max(1, PortLineWidthToPixels(width) >> 16);
  s.pen = QPen(black ? QColor(Qt::black) : PortQColor(strokeColor));
  s.pen.setWidth(w);
  s.pen.setCapStyle(cap == 1 ? Qt::RoundCap : cap == 2 ? Qt::SquareCap : Qt::FlatCap);
  s.pen.setJoinStyle(join == 1 ? Qt::RoundJoin : join == 2 ? Qt::BevelJoin : Qt::MiterJoin);
  // A miter may reach ten widths from the join's inner corner (five from
  // the join point, as Qt counts it).
  s.pen.setMiterLimit(5.0);
  std::vector<double> d = DoubledDashes(dash, true);
  if (!d.empty()) {
    QList<qreal> pattern;
    // Qt counts dash lengths in pen widths, so pixels are divided by w: a dash of 6 pixels under a
    // pen of 3 is entered as 2.
    for (double v : d) pattern.append(v / w);
    s.pen.setDashPattern(pattern);
  }
  return s;
}

QPainterPath GdiListToPainterPath(const GdiPointList& list, bool evenOdd) {
  QPainterPath qp;
  qp.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  const size_t n = list.types.size();
  for (size_t i = 0; i < n; ++i) {
    // The close flag shares the byte with the point type, so it is masked off before the type is
    // compared and tested separately at the end of the loop body.
    const uint8_t t = list.types[i] & ~kPtCloseFigure;
    const QPointF p(list.points[i].x, list.points[i].y);
    if (t == kPtMoveTo) {
      qp.moveTo(p);
    } else if (t == kPtLineTo) {
      qp.lineTo(p);
    } else if (t == kPtBezierTo && i + 2 < n) {
      qp.cubicTo(p, QPointF(list.points[i + 1].x, list.points[i + 1].y),
                 QPointF(list.points[i + 2].x, list.points[i + 2].y));
      i += 2;
    }
    // Tested after i has moved past a curve's other points, because the flag sits on the last
    // point of the segment.
    if (list.types[i] & kPtCloseFigure) qp.closeSubpath();
  }
  return qp;
}

QPainterPath ToPainterPath(Obj path, const Matrix* m, bool evenOdd) {
  struct Sink : PathSink {
    QPainterPath qp;
    static double D(Fixed v) { return FixedToDouble(v); }
    void Move(Fixed x, Fixed y) override { qp.moveTo(D(x), D(y)); }
    void Line(Fixed x, Fixed y) override { qp.lineTo(D(x), D(y)); }
    void Curve(Fixed a, Fixed b, Fixed c, Fixed d, Fixed e, Fixed f) override {
      qp.cubicTo(D(a), D(b), D(c), D(d), D(e), D(f));
    }
    void Close() override { qp.closeSubpath(); }
  } sink;
  // A null m walks the path in its stored device coordinates; PortPathBounds passes the inverse
  // matrix to get user coordinates instead.
  sink.qp.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  Send<sel::MPathForAll_t>(path, m, &sink);
  return sink.qp;
}

// ---- path construction ----

void PortNewPathObject() {
  PortState& s = PortCurrent();
  // The new path is created and retained before the old one is released, so a failure during
  // creation leaves the state with its old path. The release gives up only this state's reference,
  // and a state below that shares the path keeps its own.
  Obj fresh = ObjectRetain(NewMPath());
  ObjectRelease(s.path);
  s.path = fresh;
  s.stateFlags &= static_cast<uint16_t>(~kPathShared);
}

void PortNewPath() {
  PortGuard([] {
    if (PortCurrent().stateFlags & kPathShared) {
      PortNewPathObject();
    } else {
      MPathClearIfAny(PortCurrent().path);
    }
    // The stored coordinates of the current point are left as they are; this flag alone makes them
    // invalid until the next move.
    PortCurrent().stateFlags |= kNoCurrentPoint;
  });
}

void PortMoveTo(Fixed x, Fixed y) {
  // Needs no current point, unlike the other construction calls except PortClosePath, since a move
  // is what establishes one.
  PortGuard([&] { DeviceMove(ToDevice(x, y)); });
}

void PortLineTo(Fixed x, Fixed y) {
  FromCurrentPoint([&] { DeviceLine(ToDevice(x, y)); });
}

void PortCurveTo(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  FromCurrentPoint([&] { DeviceCurve(ToDevice(x1, y1), ToDevice(x2, y2), ToDevice(x3, y3)); });
}

void PortClosePath() {
  PortGuard([] {
    // Closing with no current point does nothing and records no error, whereas a line or curve
    // would record -1202.
    if (NoPoint()) return;
    Send<sel::MPathClose_t>(OwnPath());
  });
}

void PortRMoveTo(Fixed dx, Fixed dy) {
  FromCurrentPoint([&] { DeviceMove(DeltaFrom(PortCurrent().currentPoint, dx, dy)); });
}

void PortRLineTo(Fixed dx, Fixed dy) {
  FromCurrentPoint([&] { DeviceLine(DeltaFrom(PortCurrent().currentPoint, dx, dy)); });
}

void PortRCurveTo(Fixed dx1, Fixed dy1, Fixed dx2, Fixed dy2, Fixed dx3, Fixed dy3) {
  FromCurrentPoint([&] {
    // All three offsets are measured from this one point, not from each other. From (10, 10) under
    // the identity matrix, offsets (1, 0), (2, 0), (3, 0) give (11, 10), (12, 10), (13, 10).
    const FixPoint from = PortCurrent().currentPoint;
    DeviceCurve(DeltaFrom(from, dx1, dy1), DeltaFrom(from, dx2, dy2), DeltaFrom(from, dx3, dy3));
  });
}

// ---- painting ----

Fixed PortLineWidthToPixels(Fixed width) {
  // The result is a 16.16 width in device pixels. Under a scale of 2, a width of 1.5 becomes 3.0;
  // with kDeviceLineWidth set, the width already counts as pixels and is not scaled.
  Fixed w = width;
  if (!(PortCurrent().stateFlags & kDeviceLineWidth)) {
    // The length of the transformed unit x vector: the horizontal scale,
    // also under a mirror or a quarter turn.
    const Matrix& m = PortCurrent().matrix;
    const double scale = std::hypot(m.real(kMa), m.real(kMb));
    w = DoubleToFixed(FixedToDouble(width) * scale);
    // A positive width too large for 16.16 is held at the maximum.
    if (w == kFixedOutOfRange) w = width < 0 ? w : kFixedMax;
  }
  // Zero and anything thinner than a pixel come out as exactly one pixel, so a hairline stays
  // visible.
  return w >= kFixedOne ? w : kFixedOne;
}

void PortStrokePath() {
  const PortState& s = PortCurrent();
  // Hidden drawing paints nothing, but PortStroke still discards the path afterwards, so callers
  // see the same path state either way.
  if (s.stateFlags & kDrawingHidden) return;
  QPainter* painter = DevicePainter();
  if (!painter) return;
  const Fixed w = PortLineWidthToPixels(s.lineWidth);
  if (GdiplusRunning) {
    // This route keeps fractional dash lengths and widths; the aliased route below works in whole
    // pixels.
    std::vector<double> d = DoubledDashes(s.dash, false);
    std::vector<float> dashes(d.begin(), d.end());
    const auto f = [](uint16_t c) { return static_cast<float>(c / 65535.0); };
    GdiStrokePath(painter, s.path, f(s.foreColor.red), f(s.foreColor.green), f(s.foreColor.blue),
                  f(s.foreColor.alpha), static_cast<float>(FixedToDouble(w)), s.lineCap, s.lineJoin,
                  dashes.empty() ? nullptr : dashes.data(), static_cast<int>(dashes.size()));
    return;
  }
  GdiPointList list;
  // Paths that yield fewer than two points are not drawn.
  if (!PortPathToGdiPoints(s.path, &list)) return;
  // Rule 2 asks for no fill colour, so only the pen and the composition mode of the setup are
  // used.
  AliasedSetup setup =
      PortAliasedSetup(2, s.foreColor, true, s.lineCap, s.lineJoin, s.lineWidth, s.foreColor, s.dash, s.penMode);
  const QPainterPath qp = GdiListToPainterPath(list, false);
  // Needs both the finished pen and the path, because the dash limit depends on how many dashes
  // the path would be cut into; it therefore comes last before drawing.
  LimitStroke(&setup.pen, qp);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setCompositionMode(setup.mode);
  painter->strokePath(qp, setup.pen);
  painter->restore();
}

void PortFillPath(bool evenOdd) {
  const PortState& s = PortCurrent();
  if (s.stateFlags & kDrawingHidden) return;
  QPainter* painter = DevicePainter();
  if (!painter) return;
  if (GdiplusRunning) {
    const auto f = [](uint16_t c) { return static_cast<float>(c / 65535.0); };
    GdiFillPath(painter, s.path, f(s.foreColor.red), f(s.foreColor.green), f(s.foreColor.blue), evenOdd);
    return;
  }
  GdiPointList list;
  if (!PortPathToGdiPoints(s.path, &list)) return;
  // Stroking is off, so the zero cap, join and width and the null dash are never read; only the
  // fill colour and the mode matter.
  const AliasedSetup setup = PortAliasedSetup(evenOdd ? 1 : 0, s.foreColor, false, 0, 0, 0, s.foreColor,
                                              nullptr, s.penMode);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setCompositionMode(setup.mode);
  painter->fillPath(GdiListToPainterPath(list, evenOdd), setup.fill);
  painter->restore();
}

void PortStroke() {
  PortGuard([] {
    if (!PortCurrent().path) return;
    PortFocus(true);
    PortStrokePath();
  });
  // Outside the guard, so the path is discarded even when painting failed.
  PortNewPath();
}

static void FillWith(bool evenOdd) {
  PortGuard([&] {
    if (PathEmpty()) return;
    PortFocus(true);
    PortFillPath(evenOdd);
  });
  PortNewPath();
}

void PortFill() { FillWith(false); }
void PortEOFill() { FillWith(true); }

static void ClipWith(uint8_t rule) {
  PortGuard([&] {
    // Clipping without a current point leaves the clip as it is and records no error.
    if (NoPoint()) return;
    PortFocus(true);
    if (!PortCurrent().path) {
      PortSetError(kFailNoMemory);
      return;
    }
    // With no clip yet, the path's own region is the clip.
    Obj base = PortCurrent().clip;
    Obj unlimited = nullptr;
    CleanupRecord cleanup;
    if (!base) {
      // Stands in for the missing clip as the receiver of the intersection below. The local
      // reference is entered in the cleanup record; when the state already has a clip, unlimited
      // stays null and nothing is registered.
      unlimited = base = ObjectRetain(Send<sel::NewRectClipPath_t>(static_cast<ClassIndex>(kClass_MClip), nullptr));
      cleanup.AddRef(&unlimited);
      unlimited = base;
    }
    Obj fresh = Send<sel::MClipToPath_t>(base, PortCurrent().path, rule, nullptr);
    // Reached only when the intersection succeeded, so a failure leaves the old clip installed.
    PortSetClip(fresh);
  });
}

void PortClip() { ClipWith(kWindingRule); }
void PortEOClip() { ClipWith(kEvenOddRule); }

// Here which is 0 for the stroke, 1 for the non-zero fill and 2 for the even-odd fill. The point
// is mapped to device space because the path is stored there. An empty path or a failure answers
// false, and this function does not record the failure.
static bool Query(Fixed x, Fixed y, int which) {
  bool answer = false;
  const CaughtFailure f = CatchFailure([&] {
    if (PathEmpty()) return;
    FixPoint d;
    PortUserToDevice(x, y, &d);
    Obj path = PortCurrent().path;
    if (which == 0) {
      answer = Send<sel::MPathInStroke_t>(path, d.x, d.y, nullptr);
    } else {
      // PortInFill answers for the non-zero rule PortFill paints with.
      answer = Send<sel::MPathInFill_t>(path, d.x, d.y, which == 1 ? kWindingRule : kEvenOddRule, nullptr);
    }
  });
  return f.failed ? false : answer;
}

bool PortInStroke(Fixed x, Fixed y) { return Query(x, y, 0); }

void PortPathBounds(FixRect* out) {
  FixRect box = kFixRectEmpty;
  const CaughtFailure f = CatchFailure([&] {
    if (PathEmpty()) return;
    const QRectF r = ToPainterPath(PortCurrent().path, &PortInverseMatrix(), false).boundingRect();
    // Qt's top is the smaller y, which goes into FixRect's bottom: a path from y 2 to y 5 gives
    // bottom 2 and top 5.
    box = FixRect{DoubleToFixed(r.left()), DoubleToFixed(r.top()), DoubleToFixed(r.right()), DoubleToFixed(r.bottom())};
  });
  *out = f.failed ? kFixRectEmpty : box;
}
bool PortInFill(Fixed x, Fixed y) { return Query(x, y, 1); }
bool PortInEOFill(Fixed x, Fixed y) { return Query(x, y, 2); }

// ---- point lists ----

namespace {

struct ListBuilder {
  GdiPointList* out;
  void Extend(Fixed x, Fixed y) {
    FixRect& b = out->bounds;
    b.left = std::min(b.left, x);
    b.right = std::max(b.right, x);
    b.bottom = std::min(b.bottom, y);
    b.top = std::max(b.top, y);
  }
  void Add(Fixed x, Fixed y, uint8_t type) {
    // Only the listed point is rounded; the bounds take the exact coordinate, so x = 2.25 is
    // listed as 2 but extends the bounds to 2.25.
    out->points.push_back(PixelPoint{PixelRound(x), PixelRound(y)});
    out->types.push_back(type);
    Extend(x, y);
  }
  bool LastIs(uint8_t type) const { return !out->types.empty() && out->types.back() == type; }
  // Removes a point and its type together, since the two arrays must stay the same length; the
  // bounds keep the extent already recorded.
  void DropLast() {
    out->points.pop_back();
    out->types.pop_back();
  }
};

bool Finish(GdiPointList* out, size_t atLeast) {
  // A trailing move starts a subpath that draws nothing, so it is removed before the length is
  // checked.
  if (!out->types.empty() && out->types.back() == kPtMoveTo) {
    out->types.pop_back();
    out->points.pop_back();
  }
  return out->types.size() >= atLeast;
}

}  // namespace

bool PortPathToGdiPoints(Obj path, GdiPointList* out) {
  if (!path || !out || !ObjectIsKindOf(path, kClass_MPath)) return false;
  // Count pass, so the arrays are allocated once.
  const int64_t count = CountPathPoints(path);
  if (count <= 1) return false;
  *out = GdiPointList{};
  out->points.reserve(static_cast<size_t>(count));
  out->types.reserve(static_cast<size_t>(count));
  struct Recorder : PathSink {
    ListBuilder b;
    void Move(Fixed x, Fixed y) override {
      // Of several moves in a row only the last survives: move, move, line, close is counted as 3
      // points but recorded as 2, a move and a line carrying the close flag.
      if (b.LastIs(kPtMoveTo)) b.DropLast();
      b.Add(x, y, kPtMoveTo);
    }
    void Line(Fixed x, Fixed y) override { b.Add(x, y, kPtLineTo); }
    void Curve(Fixed a, Fixed c, Fixed d, Fixed e, Fixed f, Fixed g) override {
      b.Add(a, c, kPtBezierTo);
      b.Add(d, e, kPtBezierTo);
      b.Add(f, g, kPtBezierTo);
    }
    void Close() override {
      if (b.out->types.empty()) return;
      // Closing a subpath that is only a move removes it altogether.
      if (b.LastIs(kPtMoveTo)) {
        b.DropLast();
      } else {
        b.out->types.back() |= kPtCloseFigure;
      }
    }
  } rec;
  rec.b.out = out;
  Send<sel::MPathForAll_t>(path, nullptr, &rec);
  return Finish(out, 2);
}

bool PortCompPathToGdiPoints(const PortOutline& outline, GdiPointList* out) {
  *out = GdiPointList{};
  ListBuilder b{out};
  const Matrix& m = PortCurrent().matrix;
  for (int32_t k = 0; k < outline.MemberCount(); ++k) {
    if (!outline.MemberIsCubic(k)) continue;
    const int32_t n = outline.PointCount(k);
    if (n <= 0) continue;
    const auto add = [&](int32_t i, uint8_t type) {
      const FixPoint p = outline.Point(k, i);
      FixPoint d;
      // Outline points are in user space and need the current matrix, unlike those of the port's
      // own path.
      MatrixTransformPoint(m, p.x, p.y, &d);
      b.Add(d.x, d.y, type);
    };
    add(0, kPtMoveTo);
    for (int32_t i = 1; i < n; ++i) add(i, kPtBezierTo);
    if (outline.IsClosed(k)) {
      // The start is repeated as the end of the last curve. Six points closed give 7 entries, a
      // move and two curves; six points open lose two controls below and give 4, a move and one
      // curve.
      add(0, kPtBezierTo | kPtCloseFigure);
    } else {
      // The two controls that would lead back to the start.
      for (int i = 0; i < 2 && out->types.size() > 1 && out->types.back() == kPtBezierTo; ++i) b.DropLast();
    }
  }
  // A move and one full curve make 4 entries, the least that can be drawn.
  return out->types.size() > 3;
}

namespace {
PortColor StyleGrey(int32_t gray) {
  const uint16_t g = static_cast<uint16_t>(gray);
  return PortColor{g, g, g, 0xFFFF};
}
}  // namespace

bool PortSetupDCFromStyle(QPainter* painter, const PortStyle& style, Obj dash, int16_t mode) {
  // The flags hold the fill rule in bits 0-1, the cap in bits 2-3, the join in bits 4-5 and
  // stroking in 0x40. For example, 0x55 means even-odd fill, round cap, round join and stroke on.
  const int fillRule = style.flags & 3;
  const AliasedSetup setup =
      PortAliasedSetup(fillRule, StyleGrey(style.fillGray), (style.flags & 0x40) != 0, (style.flags >> 2) & 3,
                       (style.flags >> 4) & 3, style.strokeWidth, StyleGrey(style.lineGray), dash, mode);
  // Left open for the caller, who must pair each call with PortRestoreDC. The return value says
  // whether to fill by the even-odd rule.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setCompositionMode(setup.mode);
  painter->setPen(setup.pen);
  painter->setBrush(setup.fill.isValid() ? QBrush(setup.fill) : QBrush(Qt::NoBrush));
  return fillRule == 1;
}

void PortRestoreDC(QPainter* painter) { painter->restore(); }

bool PortStyledPathBounds(const PortStyle& style, const PortOutline* outline, FixRect* bounds,
                          FixRect* pointBounds, bool widen) {
  GdiPointList list;
  // A null outline selects the current path. When neither yields enough points, the answer is
  // false and both output rectangles stay untouched.
  const bool built = outline ? PortCompPathToGdiPoints(*outline, &list)
                             : PortPathToGdiPoints(PortCurrent().path, &list);
  if (!built) return false;
  if (pointBounds) *pointBounds = list.bounds;
  if (!bounds) return true;
  const int fillRule = style.flags & 3;
  QPainterPath qp = GdiListToPainterPath(list, fillRule == 1);
  qp.closeSubpath();
  QRectF box = qp.boundingRect();
  if (widen) {
    const bool strokeOn = (style.flags & 0x40) != 0;
    // Only the pen's shape matters for bounds, so the colours are blank and no dash is passed,
    // which measures the solid stroke.
    const AliasedSetup setup = PortAliasedSetup(fillRule, PortColor{}, strokeOn, (style.flags >> 2) & 3,
                                                (style.flags >> 4) & 3, style.strokeWidth, PortColor{}, nullptr,
                                                PortCurrent().penMode);
    if (strokeOn) {
      QPainterPathStroker stroker(setup.pen);
      box = (qp + stroker.createStroke(qp)).boundingRect();
    }
  }
  const QRect r = box.toAlignedRect();
  // Without widening, a horizontal or vertical line has no area and reports a zero rectangle.
  if (r.isEmpty()) {
    *bounds = FixRect{0, 0, 0, 0};
  } else {
    // In device pixels: bottom is the larger y.
    *bounds = FixRect{FixedFromInt(r.left()), FixedFromInt(r.bottom() + 1), FixedFromInt(r.right() + 1),
                      FixedFromInt(r.top())};
  }
  return true;
}

}  // namespace kip
