// Painting a view straight into the current port's canvas with QPainter:
// the painter (after the port is synced) and the view's bounds in device
// pixels.  The caller has focused the view.
#pragma once

#include <QPainter>
#include <QRect>

#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/platform/view.h"

namespace kip {

// Null when the port has no canvas or the canvas no painter.
inline QPainter* ViewDevicePainter(Obj view, QRect* area) {
  Obj canvas = PortGetCanvas();
  if (!canvas) return nullptr;
  PortSync();
  QPainter* p = CanvasPainter(canvas);
  if (!p) return nullptr;
  const FixRect b = MViewBounds(view);
  FixPoint a, c;
  PortUserToDevice(b.left, b.top, &a);
  PortUserToDevice(b.right, b.bottom, &c);
  const int x0 = FixedRound(a.x), y0 = FixedRound(a.y);
  *area = QRect(x0, y0, FixedRound(c.x) - x0, FixedRound(c.y) - y0);
  return p;
}

}  // namespace kip
