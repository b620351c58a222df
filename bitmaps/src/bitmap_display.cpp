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
  PortSync();
  QPainter* painter = CanvasPainter(canvas);
  if (!painter) return;
  FixPoint a, b;
  PortUserToDevice(box.left, box.top, &a);
  PortUserToDevice(box.right, box.bottom, &b);
  const QRectF target = QRectF(QPointF(FixedToDouble(a.x), FixedToDouble(a.y)),
                               QPointF(FixedToDouble(b.x), FixedToDouble(b.y)))
                            .normalized();
  const PortColor colour = BitmapInkColor();
  const QRgb ink = qRgba(colour.red >> 8, colour.green >> 8, colour.blue >> 8, 255);
  painter->save();
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, PortGetAntialias());
  // The source pixels of one tile (column c0, row r0, cw x ch) onto their
  // share of the target; false when the image cannot be made.
  auto drawTile = [&](int c0, int r0, int cw, int ch, const QRectF& to) {
    QImage pixels(cw, ch, QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull()) return false;
    pixels.fill(Qt::transparent);
    for (int r = 0; r < ch; ++r) {
      QRgb* line = reinterpret_cast<QRgb*>(pixels.scanLine(r));
      for (int c = 0; c < cw; ++c)
        if (BitmapPixelAt(image, l.left + x0 + c0 + c, l.top - y0 - r0 - r)) line[c] = ink;
    }
    painter->drawImage(to, pixels);
    return true;
  };
  if (!drawTile(0, 0, w, h, target)) {
    // Too large for one image: 2 x 2 tiles, then 4 x 4, each tiling tried
    // only after the previous one failed and stopped at its first failure.
    for (int n : {2, 4}) {
      const int tw = w / n, th = h / n;
      if (tw < 1 || th < 1) break;
      const double sx = target.width() / w, sy = target.height() / h;
      bool ok = true;
      for (int j = 0; j < n && ok; ++j)
        for (int k = 0; k < n && ok; ++k) {
          const int cw = j == n - 1 ? w - j * tw : tw, ch = k == n - 1 ? h - k * th : th;
          ok = drawTile(j * tw, k * th, cw, ch,
                        QRectF(target.left() + j * tw * sx, target.top() + k * th * sy, cw * sx, ch * sy));
        }
      if (ok) break;
    }
  }
  painter->restore();
}

void BMImage(Obj bitmap, Fixed dx, Fixed dy) {
  if (!bitmap) return;
  // The image's box in the owner's space, then moved by the offset.
  FixRect box;
  BMGetBBox(bitmap, &box, true, false);
  if (BitmapRectEmpty(box)) return;
  box.left += dx, box.right += dx, box.bottom += dy, box.top += dy;
  BMToScreen(bitmap, nullptr, &box);
}

}  // namespace kip
