// Envelope mapping: a rectangle of the plane mapped onto a four-sided
// Coons patch whose sides are curves, and paths carried through it.
#pragma once

#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/types.h"

namespace kip {

// The rectangle and the four sides, each two cubics sharing their middle
// point (points 0-3 and 3-6): side 0 the image of the bottom edge and side
// 1 of the top edge (left to right), side 2 of the left edge and side 3 of
// the right edge (bottom to top).
struct GeomEnvelope {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  GeomPoint sides[4][7];
};

// Stores the envelope for this thread's engine (until FreeAllGeomPaths).
// Raises 8200 for a null description, an empty rectangle or a value that
// is not finite; nothing changes then.
void GeomEnvelopeSetup(const GeomEnvelope* envelope);
// The image of a point of the rectangle under the stored envelope (the
// point itself when none is stored).
GeomPoint GeomEnvelopeMapPoint(double x, double y);
// A new path: each contour mapped exactly (every segment halved, its
// points mapped, smooth joins made smooth again) when `exact`, else by
// sampling each segment at 21 points and refitting; contours of fewer
// than two segments are left out.  Without a stored envelope the contours
// are copied unchanged.  Raises 8200 for a path that is not live.
GeomPath* GeomPathEnvelope(GeomPath* path, bool exact);

}  // namespace kip
