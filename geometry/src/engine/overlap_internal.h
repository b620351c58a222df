// Steps of overlap removal shared between its files.  Private to the library.
#pragma once

#include <cstdint>

#include "kip/geometry/engine/overlap.h"

namespace kip::geom_internal {

ContainmentNode* NewContainmentNode(GeomContour* contour);
void FreeContainmentTree(ContainmentNode* node);
// The overlap tree of the traced result; each node's winding is the split
// path's winding just inside its contour.
ContainmentNode* BuildOverlapContainmentTree(GeomPath* result, GeomPath* splitPath);
int32_t ContourInteriorWinding(const GeomContour* contour, GeomPath* splitPath);

}  // namespace kip::geom_internal
