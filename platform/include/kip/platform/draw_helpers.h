// Small drawing helpers beside the path-based port: text at a pen position
// and in rectangles (in the port text font), device-pixel rectangles,
// lines, and the point markers, labels, rings and tolerances of the
// editing views.  All draw on the current port's canvas (which must be a
// focused canvas with a surface; otherwise they draw nothing) and take user
// coordinates (16.16, y up) through the port's matrix.
//
// Marker images are 9 x 9 pixels, drawn by this program, in a plain and a
// bordered ("...Border") variant for each of the 25 kinds; they are made
// on first use and kept.
#pragma once

#include <cstdint>
#include <string>

#include "kip/platform/coords.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

class QFont;
class QIcon;
class QImage;
class QPainter;

namespace kip {

// ---- text ----
void PortSetTextFont(const std::string& face, Fixed size);
Fixed PortTextFontSize();
// The width of the UTF-8 text in the port text font, in device pixels as
// 16.16.
Fixed PortTextWidth(const std::string& text);
Fixed PortDeviceToUserLength(Fixed length);
void PortMoveToGdi(Fixed x, Fixed y);
void PortDrawText(const std::string& text);
void PortDrawTextClipped(const std::string& text, const FixRect& rect);
// UTF-16 text at the pen position, and centred in a rectangle as
// DrawStringCentered places it.
void PortDrawWideText(const std::u16string& text);
void DrawWideStringCentered(const FixRect& rect, const std::u16string& text);
// Text drawn white on black into a width x height image that is then
// combined with the device pixels at (x, y) by exclusive or, so the glyphs
// invert what lies under them.  font null: the application's font.
void DrawInvertedText(QPainter* painter, int x, int y, int width, int height, const std::string& text,
                      const QFont* font);
void DrawCharAt(Fixed x, Fixed y, char32_t character);
void DrawStringAtRect(const FixRect& rect, const std::string& text);
void DrawStringInRect(const FixRect& rect, const std::string& text);
void DrawStringRightInRect(const FixRect& rect, const std::string& text);
void DrawStringCentered(const FixRect& rect, const std::string& text);
// alignment: 2 centred, 1 right, else left; usePortFont false draws in the
// application's default font for this call only.
void DrawLabelInRect(const FixRect& rect, const std::string& text, bool usePortFont, int alignment);
// Word-wrapped with an ellipsis at the end; nothing under a matrix that
// does not keep rectangles axis-aligned.
void DrawTextInRect(const FixRect& rect, const std::string& text);

// ---- rectangles, lines ----
void PortRectToDeviceRect(const FixRect& rect, PixelRect* out, bool inclusive);
void PortEraseRect(const FixRect& rect);
void PortHighlightRect(const FixRect& rect);
// Clips later helper drawing to the device rectangle; null removes it.
void PortClipToFixRect(const FixRect* rect);
void PortLineToStroke(bool stroke, Fixed x, Fixed y);
void PortDrawLine(bool stroke, Fixed x1, Fixed y1, Fixed x2, Fixed y2);
void DrawCenterMarker(FixRect* rect);
void PointOffset(FixPoint* point, Fixed dx, Fixed dy);

// ---- icons and bitmaps (device pixels, the current canvas) ----
// False without a focused canvas (or, for resources, a missing icon).
bool DrawIconAt(const QIcon& icon, int left, int top, int right, int bottom);
// The program's icon resource of that number (":/icons/<id>.png").
bool DrawIconResource(int id, int left, int top, int right, int bottom);
// The bitmap scaled to the rectangle, pixels of the transparent colour
// (0xRRGGBB) left out.
bool DrawBitmapTransparent(const QImage& bitmap, int left, int top, int right, int bottom, uint32_t transparentColor);
// A button face: a vertical gradient from the highlight colour at the top
// to the face colour at the bottom, with the shadow colour on the bottom row
// (right and bottom exclusive).
void FillButtonGradient(QPainter* painter, int left, int top, int right, int bottom);

// Toolbox stand-ins of this platform: no help line, no idle-time work.
void HelpTextShow(Obj view, const std::string& text, const std::string& extra);
bool WinIdleEnabled();

// ---- markers, labels, feedback ----
constexpr int kMarkerKinds = 25;
constexpr int kMarkerGeneric = 22;
void FeedbackBegin();
void FeedbackEnd();
// The marker image of a name ("Corner", "CornerBorder", ...); null when
// there is none.
const QImage* LoadPngImage(const std::string& name);
// Draws the image centred on the user point; false with no image.
bool DrawImageCentered(const QImage* image, Fixed x, Fixed y);
void DrawPointMarker(int kind, Fixed x, Fixed y, bool border);
const char* MarkerBaseName(int kind);
// "5: (12.0,3.5)" and the like; type 0 outline point (index + 1), 1 "a",
// 2 "b".  With showIndex and another type, out is left as it is.
void PointLabelText(Fixed x, Fixed y, int type, int index, bool showIndex, bool showCoords, std::string* out);
void DrawPointLabel(Fixed x, Fixed y, int type, int index, bool showIndex, bool showCoords, FixRect* out);
void DrawHaloLine(Fixed x1, Fixed y1, Fixed x2, Fixed y2, bool halo);
void DrawRingMarker(Fixed x, Fixed y, int style, FixRect* out);
FixRect* RectOutsetHandle(FixRect* rect);
void ViewPickToleranceXY(FixPoint* out);
Fixed ViewPickTolerance(bool fine);

// ---- transformed bitmaps ----
// What the bitmap library lends: a bitmap's transform (its override entry,
// else its own) and a new bitmap of the same class holding the pixels
// mapped through a matrix.  Until installed: the identity, and no bitmap.
struct BitmapTransformHooks {
  void (*getTransform)(Obj bitmap, Matrix* out) = nullptr;
  Obj (*transformed)(Obj bitmap, const Matrix& matrix) = nullptr;
};
void SetBitmapTransformHooks(const BitmapTransformHooks& hooks);
// A transformed copy of the bitmap: its own transform first, then the
// matrix.  The source is unchanged; null when no copy can be made.
Obj BitmapConcatMatrix(Obj bitmap, const Matrix& matrix);

}  // namespace kip
