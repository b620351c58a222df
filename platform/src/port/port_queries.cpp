// Path queries of the port (current point, walk, bounds, flattening), text
// measuring and font derivation, tints and invalidation.
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kip/platform/canvas.h"
#include "kip/platform/clip_font.h"
#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"
#include "port/port_internal.h"

namespace kip {

namespace {

bool NoPoint() { return (PortCurrent().stateFlags & kNoCurrentPoint) != 0; }
bool HasPath() { return !NoPoint() && PortCurrent().path && !MPathIsEmpty(PortCurrent().path); }

// Runs body inside a save and restore of its own; a full stack saves
// nothing, and then nothing is restored either.  A failure is raised again
// after the restore.
void WithSave(const std::function<void()>& body) {
  const int depth = PortDepth();
  PortSave();
  const bool saved = PortDepth() > depth;
  const CaughtFailure f = CatchFailure(body);
  if (saved) PortRestore();
  if (f.failed) RaiseFailure(f.code, f.value);
}

// Builds a flattened path from a walk in device coordinates.
struct Flattener : PathSink {
  FlatPath* out;
  explicit Flattener(FlatPath* f) : out(f) {}

  static bool IsSeparator(FixPoint p) { return p.x == kFlatSeparator && p.y == kFlatSeparator; }

  void Append(FixPoint p) {
    if (!out->points.empty() && !IsSeparator(p) && !IsSeparator(out->points.back())) {
      const FixPoint q = out->points.back();
      const double d = std::hypot(static_cast<double>(int64_t{p.x} - q.x), static_cast<double>(int64_t{p.y} - q.y));
      // A sum past the 16.16 range is held at 32767.0.
      const double sum = static_cast<double>(out->length) + std::round(d);
      out->length = sum >= 0x7FFF0000 ? 0x7FFF0000 : static_cast<Fixed>(sum);
    }
    out->points.push_back(p);
    out->lastPoint = p;
  }
  void Move(Fixed x, Fixed y) override {
    const FixPoint p{x, y};
    out->subpathStart = p;
    if (out->points.empty()) {
      out->firstPoint = p;
    } else {
      Append(FixPoint{kFlatSeparator, kFlatSeparator});
    }
    Append(p);
  }
  void Line(Fixed x, Fixed y) override { Append(FixPoint{x, y}); }
  void Curve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) override {
    Fixed v[8] = {out->lastPoint.x, out->lastPoint.y, x1, y1, x2, y2, x3, y3};
    // A curve collapsed onto the origin has nothing to scale: its end point.
    if (std::all_of(v, v + 8, [](Fixed c) { return c == 0; })) {
      Append(FixPoint{x3, y3});
      return;
    }
    // Doubled while every coordinate stays within +-2^29, so that the
    // subdivision's whole-unit flatness test works at the curve's size.
    int s = 0;
    constexpr Fixed kLimit = 1 << 29;
    while (std::all_of(v, v + 8, [](Fixed c) { return c >= -kLimit && c < kLimit; })) {
      for (Fixed& c : v) c *= 2;
      ++s;
    }
    FixPoint pts[64];
    const int n = BezierSubdivide(pts, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    for (int i = 0; i < n; ++i) Append(FixPoint{pts[i].x >> s, pts[i].y >> s});
  }
  void Close() override {
    out->closed = true;
    if (!(out->lastPoint == out->subpathStart)) Append(out->subpathStart);
  }
};

}  // namespace

void PortCurrentPoint(FixPoint* out) {
  if (NoPoint()) {
    PortSetError(kPortNoCurrentPoint);
    *out = FixPoint{};
    return;
  }
  const FixPoint d = PortCurrent().currentPoint;
  MatrixTransformPoint(PortInverseMatrix(), d.x, d.y, out);
}

void PortPathForAll(PathSink* sink) {
  if (!HasPath()) return;
  Send<sel::MPathForAll_t>(PortCurrent().path, &PortInverseMatrix(), sink);
}

std::unique_ptr<FlatPath> PortFlattenPath() {
  auto flat = std::make_unique<FlatPath>();
  flat->points.reserve(100);
  WithSave([&] {
    PortSetMatrix(MatrixFixedIdentity());
    Flattener builder(flat.get());
    PortPathForAll(&builder);
  });
  flat->lastPoint = flat->firstPoint;
  flat->walkDistance = 0;
  flat->walkIndex = 0;
  return flat;
}

// ---- text and fonts ----

void PortShowText(Fixed cx, Fixed cy, int32_t character, const char* text) {
  PortGuard([&] {
    Obj font = PortCurrent().font;
    if (!text || !font) return;
    PortFocus(true);
    const FixPoint at = PortCurrent().currentPoint;
    const size_t length = std::strlen(text);
    Send<sel::MFontAWidthShow_t>(font, cx, cy, static_cast<uint8_t>(character), at.x, at.y,
                                 static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)), text);
  });
}

void PortStringWidth(const char* text, FixPoint* out, bool userSpace) {
  *out = FixPoint{};
  PortGuard([&] {
    Obj font = PortCurrent().font;
    if (!text || !font) return;
    FixPoint w;
    const size_t length = std::strlen(text);
    Send<sel::MFontStringWidth_t>(font, static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)), text, &w);
    // The font's measure is already in user units (pixels over the
    // transform's scale); device units are asked for by userSpace false.
    if (userSpace) {
      *out = w;
    } else {
      PortUserToDeviceDelta(w.x, w.y, out);
    }
  });
}

Obj PortFindFont(const char* name) {
  return Send<sel::FindMFont_t>(static_cast<ClassIndex>(kClass_MFont), name);
}

Obj PortMakeFont(Obj font, const Matrix& m) {
  Obj clone = Send<sel::Clone_t>(font);
  Matrix fm;
  Send<sel::MFontGetMatrix_t>(clone, &fm);
  MatrixConcat(m, &fm);
  Send<sel::MFontSetMatrix_t>(clone, fm);
  return clone;
}

Obj PortScaleFont(Obj font, Fixed s) {
  Matrix m;
  MatrixSetScale(&m, s, s);
  return PortMakeFont(font, m);
}

// ---- tint and invalidation ----

void PortTintRect(const FixRect& r, const PortColor& color) {
  PortGuard([&] {
    const QColor c(ColorTo8(color.red), ColorTo8(color.green), ColorTo8(color.blue));
    FixRect d;
    if (MatrixTransformBounds(PortCurrent().matrix, r, &d)) {
      PortFocus(true);
      QPainter* p = CanvasPainter(PortGetCanvas());
      if (!p) return;
      PixelRect px;
      FixRectToRect(d, &px);
      p->save();
      p->setCompositionMode(QPainter::CompositionMode_Multiply);
      p->fillRect(QRect(px.left, px.top, px.right - px.left, px.bottom - px.top), c);
      p->restore();
      return;
    }
    // Turned: the colour multiplies in through the rectangle's path.
    WithSave([&] {
      PortRectPath(r);
      PortFocus(true);
      if (QPainter* p = CanvasPainter(PortGetCanvas())) {
        p->save();
        p->setCompositionMode(QPainter::CompositionMode_Multiply);
        p->setRenderHint(QPainter::Antialiasing, PortGetAntialias() && !CanvasIsMonochrome(PortGetCanvas()));
        p->fillPath(ToPainterPath(PortCurrent().path, nullptr, false), c);
        p->restore();
      }
      PortNewPath();
    });
  });
}

void PortInvalPath() {
  PortGuard([] {
    if (HasPath()) Send<sel::MPathInval_t>(PortCurrent().path, kWindingRule, nullptr);
  });
}

void PortInvalRect(const FixRect& r) {
  FixRect d;
  bool done = false;
  if (MatrixTransformBounds(PortCurrent().matrix, r, &d)) {
    PortGuard([&] {
      PortFocus(false);
      if (Obj canvas = PortGetCanvas()) done = Send<sel::MCanvasGrafRectInval_t>(canvas, d);
    });
  }
  if (done) return;
  PortGuard([&] {
    WithSave([&] {
      PortRectPath(r);
      PortInvalPath();
      PortNewPath();
    });
  });
}

}  // namespace kip
