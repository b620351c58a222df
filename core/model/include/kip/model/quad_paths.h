// Quadratic contours (QuadPath 204), the approximation of a cubic segment
// by quadratic pieces, and the tidying of freshly converted quadratic
// outlines.
//
// A QuadPath is a PointArray: record 0 is the first anchor (kind 3); every
// further segment adds a control record and its end anchor:
//   move       kind 1 at the new point, kind 3 at the new point
//   line       kind 2 at the end point,  kind 3 at the end point
//   quadratic  kind 5 at the off-curve point, kind 3 at the end point
// A closed contour drawn back to its start ends with an anchor equal to
// record 0; after QuadCompPathTidy it ends instead with the control of the
// closing quadratic, whose end is record 0 (an even record count).  The walk
// draws that trailing control as the closing quadratic segment.
#pragma once

#include <cstdint>

#include "kip/model/paths.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

KIP_SELECTOR(ToQuad, 1170, Obj(Obj))
KIP_SELECTOR(ToQuadProcs, 1171, void(Obj, PathProcs*))

// Installs QuadPath and the ToQuad/ToQuadProcs methods of every path class
// (done by InstallModelClasses).
void InstallQuadPathClasses();

Obj NewQuadPath();

// The quadratic building handlers (append to the given QuadPath); curves
// go through CubicToQuads.
void QuadPathProcsInit(Obj path, PathProcs* procs);

// Room CubicToQuads needs in its output.
constexpr int kCubicToQuadsMaxPoints = 2 * 4 * 64 + 1;
// Largest distance (16.16) between a quadratic piece and the stretch of
// the cubic it replaces.
constexpr Fixed kCubicToQuadsTolerance = 0x4000;

// Approximates the cubic p0 c1 c2 p3 by quadratic pieces within 0.25 unit:
// writes p0, then the control and end of each piece, and answers the number
// of points written (3, 5, 7, ... up to kCubicToQuadsMaxPoints), or 0 when
// a straight line serves.  One, two and then three pieces are tried; when
// even three pieces stray beyond the tolerance (nearly parallel tangents)
// the cubic's halves are converted in turn, at most six halvings deep; a
// piece that deep still straying (a cusp) becomes four straight pieces.
int CubicToQuads(FixPoint* out, const FixPoint& p0, const FixPoint& c1, const FixPoint& c2, const FixPoint& p3);

// Removes redundant records from every quadratic contour of a composite:
// the anchor repeating the start of a closed contour, anchors implied
// between two controls, triple repeats and degenerate controls.  Answers
// the number of records removed.
int32_t QuadCompPathTidy(Obj composite);

// PointNearLine: true when b lies on the line from a to c, between them:
// a and c more than 1/16 unit apart along that direction, b's distance d
// from the line at most 655/65536 of it and b at least d from either end
// along the line.
bool PointNearLine(const FixPoint& a, const FixPoint& b, const FixPoint& c);

}  // namespace kip
