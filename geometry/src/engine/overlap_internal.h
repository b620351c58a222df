// Steps of overlap removal shared between its files.  Private to the library.
#pragma once

#include <cstdint>

#include "kip/geometry/engine/overlap.h"
#include "winding_table.h"

namespace kip::geom_internal {

ContainmentNode* NewContainmentNode(GeomContour* contour);
void FreeContainmentTree(ContainmentNode* node);
// The overlap tree of the traced result; each node's winding is the split
// path's winding just inside its contour (0 without a split path).
ContainmentNode* BuildOverlapContainmentTree(GeomPath* result, const WindingTable* split);
int32_t ContourInteriorWinding(const GeomContour* contour, const WindingTable* split);
// The edge a walk takes after e at the vertex ahead (forward: along e's
// direction; updated for the edge answered), or null when no turn can be
// chosen there and the walk ends.
OverlapEdge* OverlapNextEdge(int pass, bool& forward, OverlapEdge* e);
// Traces both sides of every kept edge of the graph into a new path (open
// loops included); raises 8202 when a walk takes more steps than the graph
// has edges, freeing its partial path.
GeomPath* OverlapTraceContours(OverlapGraph* g);

}  // namespace kip::geom_internal
