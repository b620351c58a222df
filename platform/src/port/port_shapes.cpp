// Rectangles, ovals and rounded rectangles as paths and through the canvas,
// text at the current point, and the port's operation table.
#include <QPainter>
#include <algorithm>

#include "kip/platform/canvas.h"
#include "kip/platform/clip_font.h"
#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"
#include "port/port_internal.h"

namespace kip {

namespace {

// Builds rectangles, ovals and rounded rectangles from the port's path calls in user coordinates,
// then paints them or intersects the clip with them. Framing and filling a rectangle first tries
// the canvas directly and falls back to a path. Shapes painted as paths are drawn inside a save
// and restore, because building them replaces the current path. The clip calls run without one,
// since a restore would bring the old clip back. The operation table at the end exposes these
// calls together with the rest of the port.
constexpr Fixed kKappa = 36195;  // 0.552292: quarter-circle control distance

// Runs a shape's drawing inside a save and restore; the restore happens
// whether or not the drawing failed.
void Saved(const std::function<void()>& draw) {
  // The depth shows whether the save took effect; restoring without one would pop a state
  // belonging to the caller. The guard keeps a failure from skipping the restore.
  const int depth = PortDepth();
  PortSave();
  const bool saved = PortDepth() > depth;
  PortGuard(draw);
  if (saved) PortRestore();
}

// Sums and differences of shape coordinates, held at the ends of the range
// rather than wrapped.
Fixed Add(Fixed a, Fixed b) {
  // Widened to 64 bits before adding, so the exact sum is known when it is clamped.
  return static_cast<Fixed>(std::clamp<int64_t>(int64_t{a} + b, -kFixedMax, kFixedMax));
}
Fixed Sub(Fixed a, Fixed b) {
  return static_cast<Fixed>(std::clamp<int64_t>(int64_t{a} - b, -kFixedMax, kFixedMax));
}

// Answers false when the matrix turns the rectangle so that it is no longer axis-aligned; callers
// then use a path.
bool DeviceRect(const FixRect& r, FixRect* out) { return MatrixTransformBounds(PortCurrent().matrix, r, out); }

}  // namespace

void PortRectPath(const FixRect& r) {
  PortNewPath();
  PortMoveTo(r.left, r.top);
  PortLineTo(r.right, r.top);
  PortLineTo(r.right, r.bottom);
  PortLineTo(r.left, r.bottom);
  PortClosePath();
}

void PortStrokeRectPath(const FixRect& r) {
  PortNewPath();
  PortMoveTo(r.left, r.bottom);
  PortLineTo(r.left, r.top);
  PortLineTo(r.right, r.top);
  // The outline returns to its start with an explicit line and is not closed, so that corner gets
  // two line caps instead of a join.
  PortLineTo(r.right, r.bottom);
  PortLineTo(r.left, r.bottom);
  PortStroke();
}

void PortOvalPath(const FixRect& r) {
  FixPoint c;
  FixRectCenter(r, &c);
  // Each edge is halved before subtracting, because the full width may not fit in 16.16: from
  // -30000 to 30000 it would be 60000, while the halves give 30000.
  const Fixed kx = FixedMul((r.right >> 1) - (r.left >> 1), kKappa);
  const Fixed ky = FixedMul((r.top >> 1) - (r.bottom >> 1), kKappa);
  PortNewPath();
  PortMoveTo(r.left, c.y);
  // For a square from 0 to 100, kx and ky are about 27.61, so this quarter runs from (0, 50)
  // through controls (0, 77.61) and (22.39, 100) to (50, 100).
  PortCurveTo(r.left, Add(c.y, ky), Sub(c.x, kx), r.top, c.x, r.top);
  PortCurveTo(Add(c.x, kx), r.top, r.right, Add(c.y, ky), r.right, c.y);
  PortCurveTo(r.right, Sub(c.y, ky), Add(c.x, kx), r.bottom, c.x, r.bottom);
  PortCurveTo(Sub(c.x, kx), r.bottom, r.left, Sub(c.y, ky), r.left, c.y);
  PortClosePath();
}

void PortRoundRectPath(const FixRect& r, Fixed radius) {
  // The radius is limited on each axis separately: 30 on a 100 by 40 rectangle gives rx 30 and ry
  // 20, so the corners become elliptical.
  const Fixed rx = std::min(radius, (r.right >> 1) - (r.left >> 1));
  const Fixed ry = std::min(radius, (r.top >> 1) - (r.bottom >> 1));
  if (rx == 0 && ry == 0) {
    PortRectPath(r);
    return;
  }
  const Fixed kx = FixedMul(rx, kKappa), ky = FixedMul(ry, kKappa);
  const Fixed xl = Add(r.left, rx), xr = Sub(r.right, rx), yb = Add(r.bottom, ry), yt = Sub(r.top, ry);
  PortNewPath();
  PortMoveTo(xl, r.top);
  // Skipped when the corners meet, which would leave a line of no length; in the 100 by 40 case
  // both vertical sides vanish this way.
  if (xl != xr) PortLineTo(xr, r.top);
  PortCurveTo(Add(xr, kx), r.top, r.right, Add(yt, ky), r.right, yt);
  if (yt != yb) PortLineTo(r.right, yb);
  PortCurveTo(r.right, Sub(yb, ky), Add(xr, kx), r.bottom, xr, r.bottom);
  if (xl != xr) PortLineTo(xl, r.bottom);
  PortCurveTo(Sub(xl, kx), r.bottom, r.left, Sub(yb, ky), r.left, yb);
  if (yt != yb) PortLineTo(r.left, yt);
  PortCurveTo(r.left, Add(yt, ky), Sub(xl, kx), r.top, xl, r.top);
  PortClosePath();
}

namespace {
// An axis-aligned rectangle goes to the canvas primitive; what the canvas
// refuses, and any other rectangle, is painted as a path.
template <typename Primitive>
void RectThroughCanvas(const FixRect& r, void (*paint)()) {
  FixRect d;
  bool done = false;
  if (DeviceRect(r, &d)) {
    PortGuard([&] {
      PortFocus(true);
      // If focusing or the canvas call fails, done stays false and the rectangle is painted as a
      // path below.
      done = Send<Primitive>(PortGetCanvas(), d);
    });
  }
  if (!done) Saved([&] {
      PortRectPath(r);
      paint();
    });
}
}  // namespace

void PortFrameRect(const FixRect& r) { RectThroughCanvas<sel::MCanvasGrafRectStroke_t>(r, &PortStroke); }
void PortFillRect(const FixRect& r) { RectThroughCanvas<sel::MCanvasGrafRectFill_t>(r, &PortFill); }

void PortFrameOval(const FixRect& r) {
  Saved([&] {
    PortOvalPath(r);
    PortStroke();
  });
}

void PortFillOval(const FixRect& r) {
  Saved([&] {
    PortOvalPath(r);
    PortFill();
  });
}

void PortFrameRoundRect(const FixRect& r, Fixed radius) {
  Saved([&] {
    PortRoundRectPath(r, radius);
    PortStroke();
  });
}

void PortFillRoundRect(const FixRect& r, Fixed radius) {
  Saved([&] {
    PortRoundRectPath(r, radius);
    PortFill();
  });
}

void PortClipRect(const FixRect& r) {
  PortGuard([&] {
    FixRect d;
    if (DeviceRect(r, &d)) {
      Obj clip = PortCurrent().clip;
      // An aligned rectangle clips without touching the current path; the turned case below
      // replaces that path and then empties it.
      Obj fresh = clip ? Send<sel::MClipToRect_t>(clip, d) : NewRectClip(d);
      PortSetClip(fresh);
    } else {
      PortRectPath(r);
      PortClip();
      PortNewPath();
    }
  });
}

void PortClipOval(const FixRect& r) {
  PortOvalPath(r);
  PortClip();
  PortNewPath();
}

void PortClipRoundRect(const FixRect& r, Fixed radius) {
  PortRoundRectPath(r, radius);
  PortClip();
  PortNewPath();
}

void PortShowText(Fixed, Fixed, int32_t, const char* text) {
  PortGuard([&] {
    if (!text || !*text) return;
    PortFocus(true);
    QPainter* p = CanvasPainter(PortGetCanvas());
    Obj font = PortCurrent().font;
    if (!p || !font) return;
    Matrix fm;
    Send<sel::MFontGetMatrix_t>(font, &fm);
    FixPoint scale{kFixedOne, kFixedOne};
    Send<sel::MCanvasGetParms_t>(PortGetCanvas(), nullptr, &scale, nullptr, nullptr);
    QFont qf(QString::fromStdString(MFontFaceName()));
    // Qt needs a pixel size above zero, hence the absolute value for mirrored fonts and the
    // minimum of 1. The fraction is dropped: 12 at a scale of 1.3 is 15.6 and becomes 15.
    qf.setPixelSize(std::max(1, static_cast<int>(std::abs(fm.real(kMa) * FixedToDouble(scale.y)))));
    // Already in device coordinates, so it is rounded to pixels without a further transform.
    const FixPoint at = PortCurrent().currentPoint;
    p->save();
    p->setFont(qf);
    p->setPen(PortQColor(PortCurrent().foreColor));
    p->drawText(QPointF(PixelRound(at.x), PixelRound(at.y)), QString::fromUtf8(text));
    p->restore();
  });
}

void FillPortOps(PortOps* ops) {
  PortOps t;
  t.moveTo = &PortMoveTo;
  t.lineTo = &PortLineTo;
  t.curveTo = &PortCurveTo;
  t.closePath = &PortClosePath;
  t.newPath = &PortNewPath;
  t.rMoveTo = &PortRMoveTo;
  t.rLineTo = &PortRLineTo;
  t.rCurveTo = &PortRCurveTo;
  t.clip = &PortClip;
  t.eoClip = &PortEOClip;
  t.clipOval = &PortClipOval;
  t.clipRect = &PortClipRect;
  t.clipRoundRect = &PortClipRoundRect;
  t.eoFill = &PortEOFill;
  t.fill = &PortFill;
  t.fillOval = &PortFillOval;
  t.fillRect = &PortFillRect;
  t.fillRoundRect = &PortFillRoundRect;
  t.stroke = &PortStroke;
  t.frameOval = &PortFrameOval;
  t.frameRect = &PortFrameRect;
  t.frameRoundRect = &PortFrameRoundRect;
  t.concat = &PortConcat;
  t.save = &PortSave;
  t.restore = &PortRestore;
  t.reset = &PortReset;
  t.initMatrix = &PortInitMatrix;
  t.rotate = &PortRotate;
  t.setCMYKColor = &PortSetCMYKColor;
  t.setFlatness = &PortSetFlatness;
  t.setForeGray = &PortSetForeGray;
  t.setLineCap = &PortSetLineCap;
  t.setLineJoin = &PortSetLineJoin;
  t.setLineWidth = &PortSetLineWidth;
  t.setMiterLimit = &PortSetMiterLimit;
  t.setForeColor = &PortSetForeColor;
  t.scale = &PortScale;
  t.translate = &PortTranslate;
  t.save2 = &PortSave;
  t.restore2 = &PortRestore;
  // The table's text entries differ in signature, so small adapters drop the extra arguments and
  // pass zeros where a caller gives no spacing.
  t.aShow = [](Fixed, Fixed, const char* text) { PortShowText(0, 0, 0, text); };
  t.aWidthShow = [](Fixed cx, Fixed cy, int32_t ch, Fixed, Fixed, const char* text) {
    PortShowText(cx, cy, ch, text);
  };
  t.show = [](const char* text) { PortShowText(0, 0, 0, text); };
  t.widthShow = &PortShowText;
  // Empty functions rather than null pointers, so calling these slots is harmless.
  t.unused44 = [] {};
  t.unused45 = [] {};
  t.pathBounds = &PortPathBounds;
  *ops = t;
}

}  // namespace kip
