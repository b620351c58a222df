// BMToScreen: a one-bit image drawn into the current port with QPainter,
// ink over transparent.
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "kip/bitmaps/bitmaps.h"
#include "kip/model/bitmap.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"

namespace kip {

void BMToScreen(Obj bitmap, const FixRect* src, const FixRect* dst) {
  if (!bitmap) return;
  Obj canvas = PortGetCanvas();
  if (!canvas) return;
  // The image in the owner's space: the transformed copy, or the bitmap
  // itself under a positive scale.
  Obj image = BMTransformedCopy(bitmap) ? BMTransformedCopy(bitmap) : bitmap;
  BMUnpack(image, false);
  const BitmapLayout l = BitmapGetLayout(image);
  if (l.width == 0) return;
  // Source pixels: all, or the given rectangle within the image.
  int x0 = 0, y0 = 0, w = l.width, h = l.height;
  if (src && !BitmapRectEmpty(*src)) {
    const int left = std::max(l.left, static_cast<int>(FixedRound(src->left)));
    const int right = std::min(l.left + l.width - 1, static_cast<int>(FixedRound(src->right)));
    const int top = std::min(l.top, static_cast<int>(FixedRound(src->top)));
    const int bottom = std::max(l.top - l.height + 1, static_cast<int>(FixedRound(src->bottom)));
    if (right < left || top < bottom) return;
    x0 = left - l.left, y0 = l.top - top, w = right - left + 1, h = top - bottom + 1;
  }
  FixRect box;
  if (dst) {
    box = *dst;
  } else {
    BMGetBBox(bitmap, &box, true, false);
  }
  if (BitmapRectEmpty(box)) return;
  QImage pixels(w, h, QImage::Format_ARGB32_Premultiplied);
  pixels.fill(Qt::transparent);
  const QRgb ink = qRgba(0, 0, 0, 255);
  for (int r = 0; r < h; ++r) {
    QRgb* line = reinterpret_cast<QRgb*>(pixels.scanLine(r));
    for (int c = 0; c < w; ++c)
      if (BitmapPixelAt(image, l.left + x0 + c, l.top - y0 - r)) line[c] = ink;
  }
  PortSync();
  QPainter* painter = CanvasPainter(canvas);
  if (!painter) return;
  FixPoint a, b;
  PortUserToDevice(box.left, box.top, &a);
  PortUserToDevice(box.right, box.bottom, &b);
  const QRectF target = QRectF(QPointF(FixedToDouble(a.x), FixedToDouble(a.y)),
                               QPointF(FixedToDouble(b.x), FixedToDouble(b.y)))
                            .normalized();
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform, PortGetAntialias());
  painter->drawImage(target, pixels);
  painter->restore();
}

}  // namespace kip
