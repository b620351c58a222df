// The knife: cutting the contours of an outline where a knife path crosses
// them.  Overlap removal, stroke expansion and weight change belong to the
// path-geometry library.
#pragma once

#include <cstdint>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// Cuts every contour of the composite (nested composites and components are
// passed over) where the knife crosses it: a crossing within the tolerance
// of an existing anchor selects that anchor, any other gains a new selected
// curve anchor; every contour with a selected anchor is then replaced by its
// open pieces between selected anchors.  Anchors the cut does not make or
// select end deselected.  Answers whether the knife crossed anything;
// crossings, when given, gets the number of crossings found.
// Running out of memory while intersecting raises 11500
// (kFailPathTooComplex).
bool CompPathCut(Obj composite, Obj knife, Fixed tolerance, int32_t* crossings = nullptr);

// A copy of the composite (count 0) in which every contour with a selected
// anchor is split at its selected anchors into open pieces (a closed
// contour with one selected anchor becomes one open contour starting and
// ending there); null for anything but a composite.
Obj PathSplitSelected(Obj path);

}  // namespace kip
