// Window coordinates and pixel conversions.
#include "kip/platform/coords.h"

#include <QPoint>
#include <QWidget>
#include <algorithm>

namespace kip {

namespace {
// Converts between 16.16 fixed-point coordinates, whole pixels and screen positions, turning the y
// axis over where a height is given. The way to pixels goes through PixelRound, which holds
// results within plus or minus 32767. The way to fixed point shifts the pixel left by 16 as an
// unsigned value, so negative or oversized input wraps. The flipped variants run the plain
// conversion first and then subtract y from the height. A null window counts as zero in size,
// except in ScreenRectToClient, which refuses it.
constexpr int32_t kPixelMax = 32767;
}

int32_t PixelRound(Fixed v) {
  // Halves away from zero, in 64 bits so 32767.5 cannot wrap to -32768.
  const int64_t w = v;
  // The magnitude is rounded and the sign put back afterwards, because a plain shift would take
  // negative halves upwards: -1.5 gives -2 here, but (-1.5 + 0.5) >> 16 would give -1.
  const int64_t r = w >= 0 ? (w + 0x8000) >> 16 : -((-w + 0x8000) >> 16);
  return static_cast<int32_t>(std::clamp<int64_t>(r, -kPixelMax, kPixelMax));
}

int32_t ClientHeight(const QWidget* window) { return window ? window->height() : 0; }

FixPoint ClientPointToFix(const QWidget* window, uint16_t x, uint16_t y) {
  // The 16-bit pixel fills the integer half: 0xFFFF becomes -1.0.
  const auto asFixed = [](uint16_t p) { return static_cast<Fixed>(static_cast<uint32_t>(p) << 16); };
  const Fixed h = static_cast<Fixed>(static_cast<uint32_t>(ClientHeight(window)) << 16);
  return FixPoint{asFixed(x), static_cast<Fixed>(static_cast<uint32_t>(h) - static_cast<uint32_t>(asFixed(y)))};
}

void IntPointToFix(int32_t x, int32_t y, FixPoint* out) {
  out->x = static_cast<Fixed>(static_cast<uint32_t>(x) << 16);
  out->y = static_cast<Fixed>(static_cast<uint32_t>(y) << 16);
}

void IntPointToFixFlipped(Fixed height, int32_t x, int32_t y, FixPoint* out) {
  IntPointToFix(x, y, out);
  out->y = static_cast<Fixed>(static_cast<uint32_t>(height) - static_cast<uint32_t>(out->y));
}

void RectToFixRect(const PixelRect& r, FixRect* out) {
  const auto f = [](int32_t v) { return static_cast<Fixed>(static_cast<uint32_t>(v) << 16); };
  out->left = f(r.left);
  out->bottom = f(r.bottom);
  out->right = f(r.right);
  out->top = f(r.top);
}

void RectToFixRectFlipped(Fixed height, const PixelRect& r, FixRect* out) {
  RectToFixRect(r, out);
  out->bottom = static_cast<Fixed>(static_cast<uint32_t>(height) - static_cast<uint32_t>(out->bottom));
  out->top = static_cast<Fixed>(static_cast<uint32_t>(height) - static_cast<uint32_t>(out->top));
}

void FixPtToPoint(Fixed x, Fixed y, PixelPoint* out) {
  out->x = PixelRound(x);
  out->y = PixelRound(y);
}

void FixPtToPointFlipped(Fixed height, Fixed x, Fixed y, PixelPoint* out) {
  FixPtToPoint(x, y, out);
  out->y = (height >> 16) - out->y;
}

void FixRectToRect(const FixRect& f, PixelRect* out) {
  const int32_t l = PixelRound(f.left), r = PixelRound(f.right);
  const int32_t b = PixelRound(f.bottom), t = PixelRound(f.top);
  // Sorted by value, so left <= right and top <= bottom hold whichever way up the fixed rectangle
  // was.
  out->left = std::min(l, r);
  out->right = std::max(l, r);
  out->top = std::min(b, t);
  out->bottom = std::max(b, t);
}

void FixRectToRectFlipped(Fixed height, const FixRect& f, PixelRect* out) {
  FixRectToRect(f, out);
  const int32_t h = height >> 16;
  // Kept because out->top is overwritten first. With a height of 100, top 10 and bottom 50 become
  // top 50 and bottom 90, still in order.
  const int32_t oldTop = out->top;
  out->top = h - out->bottom;
  out->bottom = h - oldTop;
}

bool ScreenRectToClient(const QWidget* window, PixelRect* r) {
  if (!r || !window) return false;
  const QPoint a = window->mapFromGlobal(QPoint(r->left, r->top));
  const QPoint b = window->mapFromGlobal(QPoint(r->right, r->bottom));
  *r = PixelRect{a.x(), a.y(), b.x(), b.y()};
  return true;
}

void WinClientFixRect(const QWidget* window, FixRect* out) {
  const int32_t w = window ? window->width() : 0;
  const int32_t h = ClientHeight(window);
  *out = FixRect{0, 0, static_cast<Fixed>(static_cast<uint32_t>(w) << 16),
                 static_cast<Fixed>(static_cast<uint32_t>(h) << 16)};
}

}  // namespace kip
