// The current port: the graphics state the editor core draws through.
//
// One process-wide stack of PortState records (PortInit(32) at start-up: the
// base state and at most 31 saved ones).  The state on top names the canvas
// drawn on and carries pen, colour, transform, clip, font, dash and the
// current path.  The path and current point are kept in device coordinates
// (16.16, y down on screen); the transform maps y-up user coordinates there.
//
// Port operations never raise: a failure, whether the port's own check or a
// failure raised by an object it calls, is left in a sticky 16-bit error
// word that PortGetError reads and clears:
//   -1201 line cap or join out of 0..2     -1202 no current point
//   -1203 save stack full                  -1204 restore with nothing saved
//   -108  clip with no path object, or out of memory; other codes are those
//         raised inside an object operation.
//
// Painting takes one of two routes.  While GdiplusRunning is 1 (the normal
// case; printing turns it off) paths are drawn anti-aliased through
// QPainter in floating point with axis-parallel edges snapped to whole
// pixels; penMode and the miter limit are not applied.  Otherwise paths are
// rounded to whole device pixels and drawn aliased with the raster
// operation of penMode: 0 copy, 1 xor, 2 and (mask), 3 black.
//
// Colours go from 16 to 8 bits as round(c * 255 / 65535) everywhere (so
// white stays 255), and from 8 to 16 bits as c * 257 (so 255 gives 0xFFFF and
// every 8-bit value comes back unchanged).
//
// The port belongs to the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/platform/coords.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"
#include "kip/runtime/port_ops.h"

class QPainter;

namespace kip {

enum PortError : int16_t {
  kPortBadCapOrJoin = -1201,
  kPortNoCurrentPoint = -1202,
  kPortStackFull = -1203,
  kPortNothingSaved = -1204,
};

enum PortStateFlags : uint16_t {
  kInverseValid = 0x0001,
  kPathShared = 0x0002,
  kNoCurrentPoint = 0x0004,
  kDeviceLineWidth = 0x0040,
  kDrawingHidden = 0x0080,
};

enum MirrorFlags : uint16_t {
  kParamsDirty = 0x0001,
  kFullRefresh = 0x0002,
};

struct PortState {
  Obj canvas = nullptr;   // retained
  Obj path = nullptr;     // retained: an MPath in device coordinates
  Obj clip = nullptr;     // retained, may be none
  Obj font = nullptr;     // retained
  Obj dash = nullptr;     // retained, may be none (solid)
  Fixed miterLimit = 10 * 0x10000;
  Fixed lineWidth = 0x10000;
  Fixed flatness = 0x10000;
  Fixed strokeAdjust = 0x10000;
  FixPoint currentPoint;
  Matrix matrix;
  PortColor foreColor;
  int16_t lineCap = 0;
  int16_t lineJoin = 0;
  int16_t penMode = 0;
  int16_t penFlag = 1;
  uint16_t stateFlags = kInverseValid | kNoCurrentPoint;
  Matrix inverse;
};

// What the device was last given, so the canvas applies changes only once.
struct DeviceMirror {
  PortColor color{0, 0, 0, 0xFFFF};
  int16_t mode = 0;
  int16_t penFlag = 1;
  uint16_t flags = 0;
};

// ---- module state ----
PortState& PortCurrent();
DeviceMirror& PortMirror();
Obj PortFocusedCanvas();
void PortSetFocusedCanvas(Obj canvas);  // retains; none releases
Obj PortInstalledClip();
void PortSetInstalledClip(Obj clip);    // retains; none releases
// Number of states saved above the base.
int PortDepth();

// ---- lifecycle and stack ----
// Installs the port's classes, allocates the stack for count states and
// initialises the base state.  Calling it again first ends the old port.
void PortInit(int16_t count);
// Releases every state's objects, the focused canvas and installed clip.
void PortEnd();
void PortReset();
void PortSave();
void PortRestore();
void PortFocus(bool update);
void PortSync();

// ---- canvas, transform, clip ----
void PortSetCanvas(Obj canvas);
Obj PortGetCanvas();
void PortGetCanvasMatrix(Matrix* out);
void PortInitMatrix();
void PortSetMatrix(const Matrix& m);
void PortGetMatrix(Matrix* out);
void PortConcat(const Matrix& m);
void PortTranslate(Fixed tx, Fixed ty);
void PortScale(Fixed sx, Fixed sy);
void PortRotate(Fixed degrees);
// The inverse, recomputed when stale.  A singular transform has no inverse:
// the identity is answered and failure 12060 left in the error word.
const Matrix& PortInverseMatrix();
void PortUserToDevice(Fixed x, Fixed y, FixPoint* out);
void PortUserToDeviceDelta(Fixed dx, Fixed dy, FixPoint* out);
void PortDeviceToUser(Fixed x, Fixed y, FixPoint* out);
void PortDeviceToUserDelta(Fixed dx, Fixed dy, FixPoint* out);
void PortSetClip(Obj clip);
void PortResetClip();
void PortActivateClip();

// ---- pen and colour ----
void PortSetForeColor(const PortColor& c);
PortColor PortGetForeColor();
void PortSetForeGray(Fixed level);
void PortSetForeColorRef(uint32_t colorref);  // 0x00BBGGRR
void PortSetCMYKColor(const PortCMYK& cmyk);
uint32_t PortGetForeColorRef();
void PortSetPenMode(int16_t mode);
int16_t PortGetPenMode();
void PortSetLineWidth(Fixed w);
Fixed PortGetLineWidth();
void PortSetMiterLimit(Fixed m);
Fixed PortGetMiterLimit();
void PortSetFlatness(Fixed f);
Fixed PortGetFlatness();
void PortSetStrokeAdjust(Fixed v);
Fixed PortGetStrokeAdjust();
void PortSetLineCap(int16_t cap);
int16_t PortGetLineCap();
void PortSetLineJoin(int16_t join);
int16_t PortGetLineJoin();
// Answer the previous setting.
bool PortSetDeviceLineWidth(bool on);
// True when the call changed the bit.
bool PortHideDrawing();
bool PortShowDrawing();
bool PortSetAntialias(bool on);
bool PortGetAntialias();
void PortSetDash(int16_t count, const Fixed* dashes, Fixed offset);
void PortSetFont(Obj font);

// ---- errors ----
void PortSetError(int16_t code);
int16_t PortGetError();

// ---- 8 and 16-bit colour components ----
uint8_t ColorTo8(uint16_t c);   // round(c * 255 / 65535)
uint16_t ColorTo16(uint8_t c);  // c * 257 (255 gives 0xFFFF)

// ---- paths ----
void PortNewPathObject();
void PortNewPath();
void PortMoveTo(Fixed x, Fixed y);
void PortLineTo(Fixed x, Fixed y);
void PortCurveTo(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3);
void PortClosePath();
void PortRMoveTo(Fixed dx, Fixed dy);
void PortRLineTo(Fixed dx, Fixed dy);
void PortRCurveTo(Fixed dx1, Fixed dy1, Fixed dx2, Fixed dy2, Fixed dx3, Fixed dy3);

// ---- painting and queries ----
void PortStroke();
void PortFill();
void PortEOFill();
void PortClip();
void PortEOClip();
bool PortInStroke(Fixed x, Fixed y);
bool PortInFill(Fixed x, Fixed y);
bool PortInEOFill(Fixed x, Fixed y);
// The bounds of the current path in user units: the path mapped back
// through the inverse transform, measured by Qt (curves by their extremes);
// the empty box when there is no path.  A failure inside is absorbed and
// answers the empty box.
void PortPathBounds(FixRect* out);
void PortStrokePath();
void PortFillPath(bool evenOdd);
// The pen width in device units: the width scaled by the transform's
// horizontal scale (unless DeviceLineWidth), at least one device pixel.
Fixed PortLineWidthToPixels(Fixed width);

// ---- whole-pixel point lists (the aliased route) ----
// Point types: 6 move-to, 2 line-to, 4 curve point, plus 0x01 on the last
// point of a closed figure.  Points are rounded (halves away from zero) and
// held in the 16-bit pixel range.  Lists are built per call.
enum GdiPointType : uint8_t { kPtCloseFigure = 0x01, kPtLineTo = 0x02, kPtBezierTo = 0x04, kPtMoveTo = 0x06 };
struct GdiPointList {
  std::vector<PixelPoint> points;
  std::vector<uint8_t> types;
  FixRect bounds = kFixRectEmpty;  // unrounded 16.16 bounds of the points
};
// False (and nothing drawn by callers) when the object is not a path or the
// list would hold fewer than two points.  Consecutive moves collapse, a
// lone move before a close and a trailing move are dropped.
bool PortPathToGdiPoints(Obj path, GdiPointList* out);

// An editor outline as the port reads it: members that are cubic point
// lists (an on-curve point, then control, control, on-curve ...), open or
// closed.  The model implements it for its outlines.
class PortOutline {
 public:
  virtual ~PortOutline() = default;
  virtual int32_t MemberCount() const = 0;
  // False for members that are not cubic point lists (they are skipped).
  virtual bool MemberIsCubic(int32_t member) const = 0;
  virtual int32_t PointCount(int32_t member) const = 0;
  virtual FixPoint Point(int32_t member, int32_t index) const = 0;
  virtual bool IsClosed(int32_t member) const = 0;
};
// The same list from an outline, every point mapped by the port transform;
// 3 or fewer entries fail.
bool PortCompPathToGdiPoints(const PortOutline& outline, GdiPointList* out);

// The painting style of an outline as the model's style dictionary gives it:
// flags bits 0-1 fill rule (0 winding, 1 even-odd, 2 no fill), 0x40 stroke
// on, bits 2-3 cap, bits 4-5 join; grey levels in their low 16 bits.
struct PortStyle {
  int32_t flags = 0;
  int32_t fillGray = 0;
  int32_t lineGray = 0;
  Fixed strokeWidth = 0;
};
// Saves the painter's state and sets it up for one whole-pixel operation in
// a style: brush of the fill grey (none for rule 2), pen of the line grey,
// width, cap and join when stroking is on, the dash, and the transfer mode
// of penMode.  Answers whether the fill rule is even-odd.  PortRestoreDC
// puts the painter back.
bool PortSetupDCFromStyle(QPainter* painter, const PortStyle& style, Obj dash, int16_t mode);
void PortRestoreDC(QPainter* painter);
// Device bounds of the outline (or, with none, the port's path) painted in a
// style: whole numbers in pixels, including the pen when widen is true.
// pointBounds receives the unrounded point bounds.  False when no point list
// can be built.
bool PortStyledPathBounds(const PortStyle& style, const PortOutline* outline, FixRect* bounds,
                          FixRect* pointBounds, bool widen);

// Fills a PortOps table with this port (every slot set).
void FillPortOps(PortOps* ops);
// Fills the further entries: hit tests, the bounds of the current path in
// user coordinates and the whole transform (no character hooks).
void FillPortExtraOps(PortExtraOps* ops);
// Fills the process tables with this port and makes that the form
// PortProcsInit puts back.
void InstallScreenPortProcs();

// ---- shapes as paths and through the canvas ----
void PortRectPath(const FixRect& r);
void PortStrokeRectPath(const FixRect& r);
void PortOvalPath(const FixRect& r);
void PortRoundRectPath(const FixRect& r, Fixed radius);
void PortFrameRect(const FixRect& r);
void PortFillRect(const FixRect& r);
void PortFrameOval(const FixRect& r);
void PortFillOval(const FixRect& r);
void PortFrameRoundRect(const FixRect& r, Fixed radius);
void PortFillRoundRect(const FixRect& r, Fixed radius);
void PortClipRect(const FixRect& r);
void PortClipOval(const FixRect& r);
void PortClipRoundRect(const FixRect& r, Fixed radius);
// Text at the current point in the port's font; the current point stays.
void PortShowText(Fixed cx, Fixed cy, int32_t character, const char* text);

}  // namespace kip
