// Canvases: the surfaces the current port draws on (MCanvas, class 11, and
// its window and printer forms VNCanvas, 174, and PrintCanvas, 257).
//
// A canvas maps y-up user coordinates onto device pixels (origin, scale,
// port rectangle) and draws into a surface:
//  * a window canvas draws into a QImage (Format_RGB32: no alpha, so XOR is
//    exact) sized to the window's client area and grown in steps of 256
//    pixels; the window's paintEvent copies from it (CanvasImage);
//  * a printer canvas draws straight into the paint device it was given,
//    which it owns;
//  * an offscreen canvas draws into a QImage of its own (Format_RGB32) whose
//    pixel (0, height) is the user origin, like a window's client area; a
//    monochrome one draws aliased in RGB32 and is reduced to black and white
//    (not white is black) when its pixels are read or copied (Qt's raster
//    operations do nothing on 1-bit images).  A size that cannot be made
//    (a side above 32767, more than 2^28 pixels) raises -1100;
//  * a canvas with no window and no device (the port's first canvas) draws
//    nowhere.
// The surface is reference counted and shared by clones, so a view's clone
// of a window canvas can go without taking the window's pixels with it.
//
// A QPainter is open on the surface from MCanvasFocus to MCanvasUnfocus; the
// port focuses one canvas at a time.  The canvas's own primitives (lines,
// rectangles, rounded rectangles, ovals) are drawn aliased in whole pixels
// with the transfer mode of the port's penMode: 1 xor, 2 or, 3 and, any
// other copy.  MCanvasCopy copies pixels between canvases with whole-number
// magnification.
//
// Failures: a surface that cannot be made (a side above 16384 pixels or
// more than 2^28 pixels in all) raises 11510; the stroke primitives answer
// false instead of drawing what they cannot draw exactly, so the port
// strokes the shape as a path.
#pragma once

#include <QPainter>
#include <QPen>
#include <cstdint>

#include "kip/platform/coords.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

class QImage;
class QPaintDevice;
class QRegion;
class QWidget;

namespace kip {

enum CanvasFlags : uint8_t {
  kCanvasFocused = 0x01,
  kCanvasWindow = 0x02,
  kCanvasPrinter = 0x04,
  kCanvasFloatOffset = 0x80,
};

constexpr int16_t kFailCanvasBitmap = 11510;

KIP_SELECTOR(NewMCanvas, 75, Obj(ClassIndex, QWidget*))
KIP_SELECTOR(MCanvasCopy, 76, void(Obj, Obj, const FixRect&, Fixed, Fixed, int16_t))
KIP_SELECTOR(MCanvasFocus, 77, Obj(Obj))
KIP_SELECTOR(MCanvasGetBounds, 78, void(Obj, FixRect*))
KIP_SELECTOR(MCanvasGetClipPath, 79, Obj(Obj))
KIP_SELECTOR(MCanvasGetFlags, 80, uint16_t(Obj))
KIP_SELECTOR(MCanvasGetMatrix, 81, void(Obj, Matrix*))
KIP_SELECTOR(MCanvasGetParms, 82, void(Obj, FixPoint*, FixPoint*, FixRect*, FixRect*))
KIP_SELECTOR(MCanvasGetType, 83, uint16_t(Obj))
KIP_SELECTOR(MCanvasInvalAll, 84, void(Obj))
KIP_SELECTOR(MCanvasInvalRect, 85, void(Obj, const FixRect&))
KIP_SELECTOR(MCanvasSetParms, 86, void(Obj, Fixed, Fixed, Fixed, Fixed, const FixRect&, const FixRect&))
KIP_SELECTOR(MCanvasShiftBits, 87, void(Obj, Fixed, Fixed, bool))
KIP_SELECTOR(MCanvasUnfocus, 88, void(Obj))
KIP_SELECTOR(_MCanvasGetDC, 89, QPainter*(Obj))
KIP_SELECTOR(_MCanvasGetPen, 90, QPen(Obj))
KIP_SELECTOR(_MCanvasGetBrush, 91, QBrush(Obj))
KIP_SELECTOR(_MCanvasCompatible, 92, bool(Obj))
KIP_SELECTOR(_MCanvasGetMaxDevice, 93, int32_t(Obj))
KIP_SELECTOR(_MCanvasGetMouse, 94, int32_t(Obj, FixPoint*))
KIP_SELECTOR(_MCanvasGetPattern, 95, void(Obj))
KIP_SELECTOR(_MCanvasGetPort, 96, QWidget*(Obj))
KIP_SELECTOR(_MCanvasPortToUserCoord, 97, void(Obj, Fixed, Fixed, FixPoint*))
KIP_SELECTOR(_MCanvasSetFlags, 98, void(Obj, uint8_t))
KIP_SELECTOR(MCanvasGrafOvalFill, 99, bool(Obj, const FixRect&))
KIP_SELECTOR(MCanvasGrafOvalStroke, 100, bool(Obj, const FixRect&))
KIP_SELECTOR(MCanvasGrafRectFill, 101, bool(Obj, const FixRect&))
KIP_SELECTOR(MCanvasGrafRectInval, 102, bool(Obj, const FixRect&))
KIP_SELECTOR(MCanvasGrafRectStroke, 103, bool(Obj, const FixRect&))
KIP_SELECTOR(MCanvasGrafRRectFill, 104, bool(Obj, const FixRect&, Fixed, Fixed))
KIP_SELECTOR(MCanvasGrafRRectStroke, 105, bool(Obj, const FixRect&, Fixed, Fixed))
KIP_SELECTOR(MCanvasDrawText, 106, bool(Obj))
KIP_SELECTOR(MCanvasMoveTo, 107, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MCanvasLineTo, 108, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MCanvasGrafUpdateParms, 109, void(Obj))
KIP_SELECTOR(_MCanvasBaseToPortRect, 110, void(Obj, const FixRect&, PixelRect*))
KIP_SELECTOR(MCanvasLockPixels, 111, void(Obj))
KIP_SELECTOR(MCanvasUnlockPixels, 112, void(Obj))
KIP_SELECTOR(_MCanvasGetPortParms, 113, void(Obj))

// Offscreen canvases (OffscreenCanvas, class 15, an MCanvas): class methods
// of the class or a subclass.
// NewBufferCanvas(class, source, colour): the source's parameters, an image
// of round(portRect.right) x round(portRect.top) pixels, colour when the
// byte is non-zero and the source draws in colour.
KIP_SELECTOR(NewBufferCanvas, 135, Obj(ClassIndex, Obj, uint8_t))
// NewOffscreenCanvas(class, width, height, flags): colour when the low 16
// bits of flags are non-zero and the port's canvas draws in colour.
KIP_SELECTOR(NewOffscreenCanvas, 136, Obj(ClassIndex, int32_t, int32_t, int32_t))
// NewOSCanvasFromParms(class, origin x, y, scale x, y, rectangle): a colour
// canvas of the rectangle's whole width and height (truncated), with the
// rectangle as port rectangle and bounds, erased to white.
KIP_SELECTOR(NewOSCanvasFromParms, 137, Obj(ClassIndex, Fixed, Fixed, Fixed, Fixed, const FixRect&))
KIP_SELECTOR(OSCanvasErase, 138, void(Obj))

constexpr int16_t kFailOffscreenBitmap = -1100;

// Installs MCanvas, VNCanvas and PrintCanvas (safe to call more than once).
void InstallCanvasClasses();

// A window canvas (VNCanvas) for a widget.
Obj NewWindowCanvas(QWidget* window);
// A printer canvas drawing into device, which it owns from then on (also
// when the constructor fails).
Obj NewPrintCanvas(QPaintDevice* device);

// The pixels of a window or offscreen canvas's surface (null for other
// canvases).  A window surface may be larger than the client area; its
// top-left pixel is the client area's.  A monochrome canvas's pixels are
// reduced to black and white first.
const QImage* CanvasImage(Obj canvas);
// Whether the canvas is a monochrome offscreen canvas.
bool CanvasIsMonochrome(Obj canvas);
// The open painter of the surface, or null when the canvas is not focused
// or has no surface.
QPainter* CanvasPainter(Obj canvas);
QWidget* CanvasWindow(Obj canvas);
// Stores a new window and answers the previous one.
QWidget* MCanvasSwapWindow(Obj canvas, QWidget* window);
// Integer device point of a user point, as the pixel copy uses it.
PixelPoint MCanvasUserToDevice(Obj canvas, Fixed x, Fixed y);
// Invalidates a device region in the canvas's window, when it has one.
void CanvasInvalidateRegion(Obj canvas, const QRegion& region);
// The device size of the port's pen for the stroke primitives; false when
// they may not draw (a dashed pen).
bool MCanvasPenSize(PixelPoint* out);

}  // namespace kip
