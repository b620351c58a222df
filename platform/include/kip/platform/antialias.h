// The anti-aliased drawing route and its helpers.
//
// Everything the editor draws smoothed or with alpha goes through here: the
// port's paths, some canvas primitives, markers and previews.  Each helper
// builds the QPainter state it needs on the painter it is given, draws and
// puts the state back; nothing outlives a call except loaded images.
//
// GdiplusRunning is 1 from StartGdiplus at start-up until StopGdiplus at
// exit; printing turns it off for a print job, and every routine with an
// anti-aliased route draws aliased (whole pixels, the port's transfer mode)
// while it is 0.  GdiPathSnapping (on by default; the bitmap code turns it
// off around its own drawing) makes path conversion put horizontal and
// vertical edges on whole device pixels so that they draw crisp.
//
// Colours given as 32-bit values are ARGB (alpha in the top byte).  Helpers
// that follow the port's anti-alias switch smooth only while it is on.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <cstdint>
#include <vector>

#include "kip/runtime/object.h"

class QPainter;

namespace kip {

extern int32_t GdiplusRunning;
extern int32_t GdiPathSnapping;

// Start-up and shut-down of the anti-aliased route; the token is kept for
// StopGdiplus.
uintptr_t StartGdiplus();
void StopGdiplus(uintptr_t token);

// A path as floating-point device points.  Types: 0 start of a figure, 1
// line end, 3 curve point (three per curve), plus 0x80 on the last point of
// a closed figure.
enum GdiPathType : uint8_t { kGdipStart = 0, kGdipLine = 1, kGdipBezier = 3, kGdipClose = 0x80 };
struct GdiPathBuffer {
  std::vector<float> xs;
  std::vector<float> ys;
  std::vector<uint8_t> types;
  int32_t count() const { return static_cast<int32_t>(types.size()); }
};

// Fills buffer from an MPath (or a descendant).  False, with the buffer
// unchanged, for a missing argument, another kind of object, or a path of at
// most one point.  Consecutive moves collapse into the last; a trailing
// figure start is dropped; with snapping on, axis-parallel lines and curves
// land on whole pixels.  Conversion state lives in the call.
bool GdiPathFromPath(Obj path, GdiPathBuffer* buffer);
QPainterPath GdiPathToPainterPath(const GdiPathBuffer& buffer, bool evenOdd);
// A whole-pixel point list of the port (kip/platform/port.h) as a path.
struct GdiPointList;
QPainterPath GdiListToPainterPath(const GdiPointList& list, bool evenOdd);

// Strokes the path with a pen of colour components 0..1 (each taken as
// round(c * 255)), width in device pixels, cap 0 flat / 1 round / 2 square,
// join 0 miter / 1 round / 2 bevel (other values flat and miter), and an
// optional dash pattern in device pixels.  Smoothing follows the switch.
void GdiStrokePath(QPainter* painter, Obj path, float red, float green, float blue, float alpha, float width,
                   int cap, int join, const float* dashes, int dashCount);
// Fills the path opaquely, by the even-odd rule when evenOdd is non-zero.
void GdiFillPath(QPainter* painter, Obj path, float red, float green, float blue, int evenOdd);

uint32_t MakeArgb(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue);

// Shapes in integer device coordinates (width x1 - x0, height y1 - y0).
void GdiFillRect(QPainter* p, int x0, int y0, int x1, int y1, uint32_t argb, bool keepAlpha);
void GdiFrameRect(QPainter* p, int x0, int y0, int x1, int y1, uint32_t argb, int width, bool dotted);
void GdiFrameOval(QPainter* p, int x0, int y0, int x1, int y1, uint32_t argb, int width, bool dotted);
void GdiFillOval(QPainter* p, int x0, int y0, int x1, int y1, uint32_t argb);
// Smoothed only while the switch is on and the line is neither horizontal
// nor vertical.  GdiDrawLine keeps the colour's alpha, GdiDrawOpaqueLine
// makes it opaque.
void GdiDrawLine(QPainter* p, int x0, int y0, int x1, int y1, uint32_t argb, float width, bool dotted);
void GdiDrawOpaqueLine(QPainter* p, int x0, int y0, int x1, int y1, uint32_t argb, float width, bool dotted);

// Images: PNG resources of the program are found under ":/TYPE/NAME".
// Statuses: 0 done, 2 invalid parameter, 10 not found.
QImage* LoadGdipBitmapResource(const char* name, const char* type);
void GdipImageDelete(QImage* image);
int ImageWidth(const QImage* image);
int ImageHeight(const QImage* image);
// Top-left at (round(x), trunc(y)).
int DrawImageAt(QPainter* p, const QImage* image, float x, float y);
int DrawResourceImage(QPainter* p, const char* name, const char* type, float x, float y);
// Inverts red, green and blue of every pixel, alpha untouched.
int InvertImageColours(QImage* image);
// Copies a rectangle of source, scaled to width x height over white, to
// (x, y) of the target with a transfer mode (QPainter composition mode).
int StretchMemoryBitmap(QPainter* target, int x, int y, int width, int height, const QImage& source, int sx,
                        int sy, int sw, int sh, int compositionMode);

}  // namespace kip
