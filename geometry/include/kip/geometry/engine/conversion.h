// Conversion between the editor's CubicPaths (16.16) and engine paths
// (doubles), and the start-up installation of the engine's services.
//
// The conversion state lives in each call; the routines may run inside one
// another.  GeomPathToCubicPaths checks every coordinate first: one that is
// not finite or does not fit 16.16 raises 12060 before anything is appended.
#pragma once

#include <vector>

#include "kip/geometry/engine/types.h"
#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "kip/runtime/object.h"

namespace kip {

// Appends the contour of one editor path (moveto, lineto, curveto, close).
void CubicPathToGeomPath(GeomPath* geomPath, Obj cubicPath);
// Appends the editor path triple by triple as an open contour, each segment
// carrying the pen width stored with its end anchor (eighths of a unit in
// the outgoing control's flags word); answers the smallest width (16.16).
Fixed PathTriplesToGeomPath(GeomPath* geomPath, Obj cubicPath);
// Appends one new CubicPath per engine contour (newest first) to the MList
// `list`; with select every triple of each new path is selected.
void GeomPathToCubicPaths(GeomPath* geomPath, Obj list, bool select);

// The failure of a result that does not fit the editor's coordinates.
constexpr int16_t kGeomErrResultRange = 12060;

// Installs the engine's nesting, overlap and clean-up services, its join of
// two curves and the pen's stroke
// service (the curve fitter) into the model (start-up and tests).  An engine entry made while one of them runs (from
// the interrupt callback's event processing) is refused with -108.
void InstallGeometryEngine();
// The services themselves, for tests.
void GeomNestContours(const std::vector<Obj>& contours, std::vector<ContourNesting>* out);
Obj GeomRemoveOverlapsService(const std::vector<Obj>& contours, bool mode);
// Clean up paths: extrema and simplification of the contours (see
// SetPathCleanUpContours).
Obj GeomCleanUpService(const std::vector<Obj>& contours, const PathCleanUpRequest& request);
// Point removal's join of two curves (see SetJoinTwoSegmentsRoutine): the
// engine's GeomPathJoinPairs; the model's own join when the engine cannot.
void GeomJoinTwoSegments(const FixBezier& a, const FixBezier& b, FixPoint* c1, FixPoint* c2);

}  // namespace kip
