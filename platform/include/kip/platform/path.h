// Path objects (MPath, class 13) and dash patterns (MDash, class 12).
//
// An MPath stores moves, lines, cubic curves and closes as a packed stream
// of elements (a signed 16-bit kind, then 16.16 coordinates, no alignment):
//   0 close (2 bytes), 1 move x y (10), 2 line x y (10),
//   3 curve c1x c1y c2x c2y x y (26).
// Storage starts at 1000 bytes and grows in steps of 1000.  Appends never
// check the kind sequence; walkers take the current point as whatever the
// last element left.  The port keeps its path in device coordinates.
//
// Every change bumps an edit count; the fill region a path hands out
// (_MPathGetRgn, built by the scan converter of kip/platform/region.h within
// the port canvas's client area or bounds) is cached against that count, the
// rule, the clip box and the matrix, so neither appends nor another box or
// matrix get a stale region.  Point tests (MPathInFill) convert a 5 x 5
// pixel box around the point and cache nothing.  A clone starts with no
// cached region of its own.
//
// An MDash is an immutable pattern: an offset and a count of 16.16 lengths.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

class QRegion;

namespace kip {

// What a path walk calls for each element, with 16.16 values.
class PathSink {
 public:
  virtual ~PathSink() = default;
  virtual void Move(Fixed x, Fixed y) = 0;
  virtual void Line(Fixed x, Fixed y) = 0;
  virtual void Curve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) = 0;
  virtual void Close() = 0;
};

enum PathKind : int16_t { kPathClose = 0, kPathMove = 1, kPathLine = 2, kPathCurve = 3 };
enum FillRule : uint8_t { kWindingRule = 0, kEvenOddRule = 1 };

KIP_SELECTOR(MPathClear, 118, void(Obj))
KIP_SELECTOR(MPathClose, 119, void(Obj))
KIP_SELECTOR(MPathCurve, 120, void(Obj, Fixed, Fixed, Fixed, Fixed, Fixed, Fixed))
KIP_SELECTOR(MPathFill, 121, void(Obj, uint8_t, const Matrix*))
KIP_SELECTOR(MPathForAll, 122, void(Obj, const Matrix*, PathSink*))
KIP_SELECTOR(MPathGetBBox, 123, void(Obj, FixRect*, const Matrix*))
KIP_SELECTOR(MPathInFill, 124, bool(Obj, Fixed, Fixed, uint8_t, const Matrix*))
KIP_SELECTOR(MPathInStroke, 125, bool(Obj, Fixed, Fixed, const Matrix*))
KIP_SELECTOR(MPathInval, 126, bool(Obj, uint8_t, const Matrix*))
KIP_SELECTOR(MPathLine, 127, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MPathMove, 128, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MPathStroke, 129, void(Obj, const Matrix*))
KIP_SELECTOR(_MPathGetRgn, 130, const QRegion*(Obj, uint8_t, const Matrix*))

constexpr int32_t kPathFirstCapacity = 1000;  // bytes
constexpr int32_t kPathGrowth = 1000;

// Installs MPath and MDash (safe to call more than once).
void InstallMPathClasses();

// A new empty path (New of class MPath).
Obj NewMPath();
// MPathClear that accepts none.
void MPathClearIfAny(Obj path);
// Bytes of the element stream in use, and of storage available.
uint32_t MPathUsedBytes(Obj path);
int32_t MPathCapacityBytes(Obj path);
// The number of moves appended since the last clear (nothing reads it).
uint32_t MPathMoveCount(Obj path);
// Bumped by every append and clear.
uint32_t MPathEditCount(Obj path);
bool MPathIsEmpty(Obj path);
// Replaces every stored point by its image under m, in place.
void MPathTransform(Obj path, const Matrix& m);

// Splits the cubic from (x0, y0) through the two controls to (x3, y3) into
// at most 64 pieces whose controls lie within about one unit of their chord
// (units are whole 16.16 numbers: callers pass coordinates scaled to the
// precision they want); writes the end point of each piece to out (not the
// start) and answers the count.
int BezierSubdivide(FixPoint out[64], Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3,
                    Fixed y3);

// Whether any part of the whole-pixel segment p-q lies in the box
// (left <= x < right, top <= y < bottom).
struct PixelBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
bool SegmentHitsBox(FixPoint p, FixPoint q, const PixelBox& box);

// ---- dash patterns ----
// A new pattern with count lengths copied from dashes; the caller owns it.
Obj NewMDash(int16_t count, const Fixed* dashes, Fixed offset);
int16_t MDashGetCount(Obj dash);
// Element index; an index outside 0..count-1 answers 0.
Fixed MDashGetDash(Obj dash, int16_t index);
Fixed MDashGetOffset(Obj dash);

}  // namespace kip
