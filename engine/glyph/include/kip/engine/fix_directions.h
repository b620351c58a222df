// Contour directions by nesting: every sub-contour of a glyph runs the way
// its nesting depth asks (PostScript convention, y up: a sub-contour inside
// an even number of others runs counter-clockwise, inside an odd number
// clockwise).  Depth and direction are measured in master 0 and applied to
// every master.
#pragma once

namespace eng {

class GLYPH;

// Reverses the sub-contours that run the wrong way; point-indexed data
// (hints, links, replacement program) follows the nodes.  Answers the
// number of sub-contours reversed (0: nothing changed).
int FixDirections(GLYPH* glyph);

}  // namespace eng
