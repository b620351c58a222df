// Contour directions by nesting: every sub-contour of a glyph runs the way
// its nesting depth asks (PostScript convention, y up: a sub-contour inside
// an even number of others runs counter-clockwise, inside an odd number
// clockwise).  Depth and direction are measured in master 0 and applied to
// every master.  A sub-contour lies inside another when its box lies in
// the other's box and a point just inside it lies inside the other; shapes
// that only overlap are not nested.
#pragma once

namespace eng {

class GLYPH;

// Reverses the sub-contours that run the wrong way; point-indexed data
// (hints, links, replacement program) follows the nodes.  Answers the
// number of sub-contours reversed (0: nothing changed).
int FixDirections(GLYPH* glyph);
// The number of sub-contours FixDirections would reverse.
int WrongDirectionCount(const GLYPH& glyph);

}  // namespace eng
