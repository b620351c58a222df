// Private helpers of the stroking code.
#pragma once

#include "kip/geometry/engine/types.h"

namespace kip::stroke_internal {

// Moves the segments of `from`'s newest contour onto the end of `to`'s
// newest contour (the moved start segment becomes a line from to's end, or
// whatever its controls make it) and releases the emptied contour record.
void AppendNewestContour(GeomPath* to, GeomPath* from);
// Unlinks and frees `path`'s newest contour.
void DropNewestContour(GeomPath* path);

}  // namespace kip::stroke_internal
