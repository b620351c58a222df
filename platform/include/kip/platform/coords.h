// Window coordinates and the small conversions between them and pixels.
//
// The editor core measures in 16.16 values with y pointing up; the window
// system measures in whole pixels with y pointing down.  Window coordinates
// are 16.16 values, one unit per pixel, x from the left edge of a window's
// client area and y upward from its bottom edge: client pixel (px, py) is the
// window point (px, H - py) where H is the client height.
//
// Whole-pixel results are FixedRound values (halves away from zero) clamped
// to -32767..32767: a value of 32767.5 or more gives 32767, never a wrapped
// -32768.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"

class QWidget;

namespace kip {

// A whole-pixel rectangle in the window system's order (y down, top < bottom).
struct PixelRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PixelPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// FixedRound clamped to the 16-bit pixel range -32767..32767.
int32_t PixelRound(Fixed v);

// Client height of a window in pixels (0 for none).
int32_t ClientHeight(const QWidget* window);
// The window point of client pixel (x, y); both pixel values are taken as
// unsigned 16-bit numbers (0xFFFF gives -1.0 because it fills the integer half).
FixPoint ClientPointToFix(const QWidget* window, uint16_t x, uint16_t y);
void IntPointToFix(int32_t x, int32_t y, FixPoint* out);
void IntPointToFixFlipped(Fixed height, int32_t x, int32_t y, FixPoint* out);
// No flip: the pixel top lands in the top slot.
void RectToFixRect(const PixelRect& r, FixRect* out);
// Into y-up coordinates of a height H (16.16).
void RectToFixRectFlipped(Fixed height, const PixelRect& r, FixRect* out);
void FixPtToPoint(Fixed x, Fixed y, PixelPoint* out);
void FixPtToPointFlipped(Fixed height, Fixed x, Fixed y, PixelPoint* out);
// The rounded values, ordered (left <= right, top <= bottom).
void FixRectToRect(const FixRect& f, PixelRect* out);
// A rectangle in window coordinates of height H as client pixels.
void FixRectToRectFlipped(Fixed height, const FixRect& f, PixelRect* out);
// Converts both corners from screen to client pixels; false (and nothing
// changed) for a missing rectangle or window.
bool ScreenRectToClient(const QWidget* window, PixelRect* r);
// The client area in window coordinates: (0, 0, width, height).
void WinClientFixRect(const QWidget* window, FixRect* out);

}  // namespace kip
