// BMToScreen: a one-bit image drawn into the current port with QPainter,
// ink over transparent.
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "kip/bitmaps/bitmaps.h"
#include "kip/model/bitmap.h"
#include "kip/model/model_arrays.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"

namespace kip {

namespace {

// A transform that turns, skews or flips draws through the transformed
// copy; the copy is not stored in documents, so one read back has none and
// it is made again here from the transform kept with the bitmap.
void EnsureTransformedCopy(Obj bitmap) {
  if (BMTransformedCopy(bitmap)) return;
  const Matrix flat = BMGetMatrix(bitmap);
  if (MatrixIsPositiveScale(flat)) return;
  const AnyMatrix saved = BMGetMatrixAny(bitmap);
  BMSetMatrixAny(bitmap, MatrixFixedIdentity());
  try {
    BitmapTransform(bitmap, flat);
  } catch (...) {
    BMSetMatrixAny(bitmap, saved);
    throw;
  }
  BMSetMatrixAny(bitmap, saved);  // a 4x4 transform stays whole
}

// The display scope of one drawing, closed on every way out.
class DisplayScope {
 public:
  explicit DisplayScope(Obj bitmap) : bitmap_(bitmap) { scope_ = BMBeginDisplayDraw(bitmap, &temporary_); }
  ~DisplayScope() { BMEndDisplayDraw(bitmap_, temporary_, true); }
  DisplayScope(const DisplayScope&) = delete;
  DisplayScope& operator=(const DisplayScope&) = delete;
  const BitmapDrawScope& operator*() const { return *scope_; }

 private:
  Obj bitmap_;
  Obj temporary_ = nullptr;
  BitmapDrawScope* scope_ = nullptr;
};

bool ScopeInk(const BitmapDrawScope& s, int column, int row) {
  return (s.rows[static_cast<size_t>(row) * s.rowBytes + column / 8] >> (7 - column % 8)) & 1;
}

}  // namespace

void BMToScreen(Obj bitmap, const FixRect* src, const FixRect* dst) {
  if (!bitmap) return;
  Obj canvas = PortGetCanvas();
  if (!canvas) return;
  EnsureTransformedCopy(bitmap);
  // The pixels as shown: the transformed copy's, else the bitmap's own
  // (packed rows read through a temporary: drawing leaves the storage as
  // it was).
  DisplayScope scope(bitmap);
  const BitmapDrawScope& l = *scope;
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
        if (ScopeInk(l, x0 + c0 + c, y0 + r0 + r)) line[c] = ink;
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
