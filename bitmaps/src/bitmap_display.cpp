// BMToScreen: a one-bit image drawn into the current port with QPainter:
// black ink over what is there, or coloured ink combined with it.
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "kip/bitmaps/bitmaps.h"
#include "kip/model/bitmap.h"
#include "kip/model/model_arrays.h"
#include "kip/platform/antialias.h"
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

// Images the display makes above this many pixels fail as an allocation
// would (0: only the memory limits them).
int64_t gImageLimit = 0;

bool DisplayImageFits(int w, int h) { return gImageLimit <= 0 || int64_t{w} * h <= gImageLimit; }

QImage DisplayImage(int w, int h) {
  if (!DisplayImageFits(w, h)) return QImage();
  return QImage(w, h, QImage::Format_RGB32);
}

bool ScopeInk(const BitmapDrawScope& s, int column, int row) {
  return (s.rows[static_cast<size_t>(row) * s.rowBytes + column / 8] >> (7 - column % 8)) & 1;
}

}  // namespace

int64_t BitmapDisplaySetImageLimit(int64_t pixels) { return std::exchange(gImageLimit, pixels); }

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
  // The destination in whole device pixels (right and bottom exclusive).
  FixPoint a, b;
  PortUserToDevice(box.left, box.top, &a);
  PortUserToDevice(box.right, box.bottom, &b);
  const QRectF exact = QRectF(QPointF(FixedToDouble(a.x), FixedToDouble(a.y)),
                              QPointF(FixedToDouble(b.x), FixedToDouble(b.y)))
                           .normalized();
  const int dx0 = static_cast<int>(std::lround(exact.left())), dy0 = static_cast<int>(std::lround(exact.top()));
  const int dx1 = static_cast<int>(std::lround(exact.right())), dy1 = static_cast<int>(std::lround(exact.bottom()));
  if (dx1 <= dx0 || dy1 <= dy0) return;
  const PortColor colour = BitmapInkColor();
  const bool black = colour.red < 0x100 && colour.green < 0x100 && colour.blue < 0x100;
  // In colour, the first step makes the colour where there is ink and
  // white elsewhere (a fill of the colour, then NOT source OR destination
  // with the ink as white); the second ANDs that onto the port, so the ink
  // keeps only the colour's bits of what lies under it and the rest is
  // untouched.  In black, the ink as white goes on with destination AND NOT
  // source: ink turns black, the rest stays.
  const QRgb inkPixel = black ? 0xFFFFFFFFu : qRgb(colour.red >> 8, colour.green >> 8, colour.blue >> 8);
  const QRgb plainPixel = black ? 0xFF000000u : 0xFFFFFFFFu;
  const auto mode =
      black ? QPainter::RasterOp_NotSourceAndDestination : QPainter::RasterOp_SourceAndDestination;
  const bool smooth = PortGetAntialias();
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->setCompositionMode(mode);
  // The destination edge of source column or row i.
  const double sx = static_cast<double>(dx1 - dx0) / w, sy = static_cast<double>(dy1 - dy0) / h;
  auto edgeX = [&](int i) { return i == w ? dx1 : dx0 + static_cast<int>(std::lround(i * sx)); };
  auto edgeY = [&](int i) { return i == h ? dy1 : dy0 + static_cast<int>(std::lround(i * sy)); };
  // The source pixels of one tile (column c0, row r0, cw x ch) stretched
  // onto their share of the destination; false when an image cannot be
  // made.
  auto drawTile = [&](int c0, int r0, int cw, int ch) {
    const QRect to(QPoint(edgeX(c0), edgeY(r0)), QPoint(edgeX(c0 + cw) - 1, edgeY(r0 + ch) - 1));
    if (to.isEmpty()) return true;
    QImage pixels = DisplayImage(cw, ch);
    if (pixels.isNull()) return false;
    for (int r = 0; r < ch; ++r) {
      QRgb* line = reinterpret_cast<QRgb*>(pixels.scanLine(r));
      for (int c = 0; c < cw; ++c) line[c] = ScopeInk(l, x0 + c0 + c, y0 + r0 + r) ? inkPixel : plainPixel;
    }
    if (smooth) {
      // The smooth stretch makes an image of the destination's size.
      if (!DisplayImageFits(to.width(), to.height())) return false;
      return StretchMemoryBitmap(painter, to.x(), to.y(), to.width(), to.height(), pixels, 0, 0, cw, ch, mode) != 0;
    }
    painter->drawImage(to, pixels);
    return true;
  };
  if (!drawTile(0, 0, w, h)) {
    // Too large for one image: 2 x 2 tiles, then 4 x 4, each tiling tried
    // only after the previous one failed and stopped at its first failure.
    // The last tile of a row or column takes the remainder.
    for (int n : {2, 4}) {
      const int tw = w / n, th = h / n;
      if (tw < 1 || th < 1) break;
      bool ok = true;
      for (int j = 0; j < n && ok; ++j)
        for (int k = 0; k < n && ok; ++k)
          ok = drawTile(j * tw, k * th, j == n - 1 ? w - j * tw : tw, k == n - 1 ? h - k * th : th);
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
