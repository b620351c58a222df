// The point of a path nearest to a given point: exact on lines (the foot
// of the perpendicular) and on cubics (the roots of the quintic
// (B(t) - q) . B'(t)), with a reference point that decides between equally
// near candidates.
#pragma once

#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/types.h"

namespace kip {

// The distance from `query` to the path; `ref` (in) breaks ties between
// equally near points and receives (out) the nearest point.  A path with no
// point leaves ref unchanged and answers 1e100.  Walks the anchors first,
// then the segments, skipping those whose box and control polygon cannot
// come nearer than the best point found.  Raises 8200 for a path that is
// not live or a query or reference that is not finite.
double GeomPathNearestPoint(GeomPath* path, GeomPoint query, GeomPoint& ref);

// The squared distance from `query` to the cubic and its nearest point;
// degenerate is set when every coefficient of the distance equation is 0
// (a cubic collapsed to one point), and the start point is answered.
// Among equally near points the one nearer to `ref` wins.
double GeomCubicNearestPoint(const GeomCubic& cubic, GeomPoint query, GeomPoint& out, bool& degenerate,
                             GeomPoint ref);

}  // namespace kip
