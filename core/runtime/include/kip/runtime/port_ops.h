// The drawing port as a table of procedures.
//
// The PostScript-style interpreter, the glyph drawing code and other path
// producers drive a graphics device through a PortOps table instead of
// calling the platform layer: the core declares the table here and the
// platform layer fills it with its current port (FillPortOps, in
// kip/platform/port.h).  Core tests fill it with a port of their own that
// records and measures what is drawn, so model paths draw without Qt.
//
// Coordinates are 16.16 user coordinates with y up.  The 47 entries keep
// their slot order (the comment before each gives its slot); slots 44 and
// 45 do nothing; slot 46 measures the current path.  A table filled by the
// platform never holds a null entry.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// Four unsigned 16-bit components; 0xFFFF is full intensity and, for alpha,
// opaque.
struct PortColor {
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
  uint16_t alpha = 0xFFFF;
  friend bool operator==(const PortColor&, const PortColor&) = default;
};

// Colour fractions 0..0xFFFF in the order cyan, magenta, yellow, black.
struct PortCMYK {
  uint16_t c = 0;
  uint16_t m = 0;
  uint16_t y = 0;
  uint16_t k = 0;
};

constexpr int kPortOpsSlots = 47;

struct PortOps {
  /* 0 */ void (*moveTo)(Fixed x, Fixed y) = nullptr;
  /* 1 */ void (*lineTo)(Fixed x, Fixed y) = nullptr;
  /* 2 */ void (*curveTo)(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) = nullptr;
  /* 3 */ void (*closePath)() = nullptr;
  /* 4 */ void (*newPath)() = nullptr;
  /* 5 */ void (*rMoveTo)(Fixed dx, Fixed dy) = nullptr;
  /* 6 */ void (*rLineTo)(Fixed dx, Fixed dy) = nullptr;
  /* 7 */ void (*rCurveTo)(Fixed dx1, Fixed dy1, Fixed dx2, Fixed dy2, Fixed dx3, Fixed dy3) = nullptr;
  /* 8 */ void (*clip)() = nullptr;
  /* 9 */ void (*eoClip)() = nullptr;
  /* 10 */ void (*clipOval)(const FixRect& r) = nullptr;
  /* 11 */ void (*clipRect)(const FixRect& r) = nullptr;
  /* 12 */ void (*clipRoundRect)(const FixRect& r, Fixed radius) = nullptr;
  /* 13 */ void (*eoFill)() = nullptr;
  /* 14 */ void (*fill)() = nullptr;
  /* 15 */ void (*fillOval)(const FixRect& r) = nullptr;
  /* 16 */ void (*fillRect)(const FixRect& r) = nullptr;
  /* 17 */ void (*fillRoundRect)(const FixRect& r, Fixed radius) = nullptr;
  /* 18 */ void (*stroke)() = nullptr;
  /* 19 */ void (*frameOval)(const FixRect& r) = nullptr;
  /* 20 */ void (*frameRect)(const FixRect& r) = nullptr;
  /* 21 */ void (*frameRoundRect)(const FixRect& r, Fixed radius) = nullptr;
  /* 22 */ void (*concat)(const Matrix& m) = nullptr;
  /* 23 */ void (*save)() = nullptr;
  /* 24 */ void (*restore)() = nullptr;
  /* 25 */ void (*reset)() = nullptr;
  /* 26 */ void (*initMatrix)() = nullptr;
  /* 27 */ void (*rotate)(Fixed degrees) = nullptr;
  /* 28 */ void (*setCMYKColor)(const PortCMYK& cmyk) = nullptr;
  /* 29 */ void (*setFlatness)(Fixed f) = nullptr;
  /* 30 */ void (*setForeGray)(Fixed level) = nullptr;
  /* 31 */ void (*setLineCap)(int16_t cap) = nullptr;
  /* 32 */ void (*setLineJoin)(int16_t join) = nullptr;
  /* 33 */ void (*setLineWidth)(Fixed w) = nullptr;
  /* 34 */ void (*setMiterLimit)(Fixed m) = nullptr;
  /* 35 */ void (*setForeColor)(const PortColor& c) = nullptr;
  /* 36 */ void (*scale)(Fixed sx, Fixed sy) = nullptr;
  /* 37 */ void (*translate)(Fixed tx, Fixed ty) = nullptr;
  /* 38 */ void (*save2)() = nullptr;
  /* 39 */ void (*restore2)() = nullptr;
  // Text at the current point (UTF-8, zero-terminated); the a-forms' x and
  // y adjustments are accepted and not applied.
  /* 40 */ void (*aShow)(Fixed ax, Fixed ay, const char* text) = nullptr;
  /* 41 */ void (*aWidthShow)(Fixed cx, Fixed cy, int32_t character, Fixed ax, Fixed ay,
                              const char* text) = nullptr;
  /* 42 */ void (*show)(const char* text) = nullptr;
  /* 43 */ void (*widthShow)(Fixed cx, Fixed cy, int32_t character, const char* text) = nullptr;
  /* 44 */ void (*unused44)() = nullptr;
  /* 45 */ void (*unused45)() = nullptr;
  // The bounds of the current path (curves by their extremes, not their
  // control points) in user coordinates: mapped back through the inverse
  // of the current transform; the empty box when there is no path.
  /* 46 */ void (*pathBounds)(FixRect* out) = nullptr;
};
static_assert(sizeof(PortOps) == kPortOpsSlots * sizeof(void (*)()), "47 slots");

// The process-wide table that path producers draw through.  It starts empty;
// the platform layer fills it at start-up (and tests fill it with their own).
PortOps& ProcessPortOps();

// The port's further entries: the begin-character and end-character hooks
// that output writers use to bracket each character (null: nothing), and the
// questions a caller asks of the current port, which the drawing slots
// cannot answer: setting the whole transform, hit tests of a point (user
// coordinates) against the current path filled with either rule or stroked
// with the current line width (the bounds of the current path are the
// drawing table's slot 46).  A null entry answers false or does nothing.
struct PortExtraOps {
  void (*beginChar)(Obj character) = nullptr;
  void (*endChar)(Obj character) = nullptr;
  void (*setMatrix)(const Matrix& m) = nullptr;
  bool (*hitFill)(Fixed x, Fixed y) = nullptr;
  bool (*hitEOFill)(Fixed x, Fixed y) = nullptr;
  bool (*hitStroke)(Fixed x, Fixed y) = nullptr;
};
PortExtraOps& ProcessPortExtraOps();

// Puts the screen form of both tables back (output writers install their
// own entries while they run).  The platform layer installs the routine
// that fills them; until then PortProcsInit leaves the tables as they are.
using PortProcsInitRoutine = void (*)();
PortProcsInitRoutine SetPortProcsInitRoutine(PortProcsInitRoutine routine);  // answers the previous
void PortProcsInit();

// A port without a device for the core's tests: it keeps a stack of
// transforms and paths (save and restore keep both), records the path it is
// given in device coordinates (curves flattened into chords; pathBounds
// measures those chords), and on each fill or stroke counts the flattened points and adds
// up their length (curves are cut into chords within a quarter unit; the
// rectangle, oval and rounded-rectangle slots record their bounding
// rectangle; colours, widths and text are accepted and ignored).
// FillRecordingPortOps fills a table with it; RecordingPortReset empties its
// record.
struct RecordingPortStats {
  int32_t fills = 0;
  int32_t strokes = 0;
  int32_t clips = 0;
  int32_t subpaths = 0;      // sub-paths painted
  int32_t points = 0;        // flattened points painted (32-bit)
  double length = 0;         // summed chord lengths painted, device units
  FixRect bounds = kFixRectEmpty;  // device bounds of what was painted
  int32_t errors = 0;        // lines or curves with no current point
};
void FillRecordingPortOps(PortOps* ops);
void RecordingPortReset();
const RecordingPortStats& RecordingPortResult();

// The recording port also keeps a log of the calls it was given, segments
// in device coordinates as given (curves not flattened): what tests compare
// against other pens.  save and restore keep the path with the transform,
// as a real port's graphics state does.
enum class PortCall : uint8_t {
  kMove, kLine, kCurve, kClose, kNewPath, kFill, kEOFill, kStroke, kSave, kRestore, kConcat,
  kGray, kLineCap, kLineJoin, kLineWidth, kBeginChar, kEndChar
};
struct RecordedCall {
  PortCall call;
  double p[6] = {0, 0, 0, 0, 0, 0};  // device points of a segment
  int32_t value = 0;                 // grey, cap, join, width (16.16)
  Obj object = nullptr;              // the character of the begin and end hooks
};
const std::vector<RecordedCall>& RecordingPortCalls();
// The further entries of the recording port: hit tests on its flattened
// path (stroke: within half the line width, at least half a unit, in
// device units) and its path bounds.
void FillRecordingPortExtraOps(PortExtraOps* ops);

}  // namespace kip
