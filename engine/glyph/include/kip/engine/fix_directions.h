// Contour directions by nesting: every sub-contour of a glyph runs the way
// its nesting depth asks (PostScript convention, y up: a sub-contour inside
// an even number of others runs counter-clockwise, inside an odd number
// clockwise).  Depth and direction are measured in master 0 and applied to
// every master.  A sub-contour lies inside another when its box lies in
// the other's box and a point just inside it lies inside the other.
// Sub-contours that cross or touch one another (overlapping shapes, a
// stroke drawn twice, a hole touching its outer contour) fill by their
// joint winding: they turn together, as their largest one's depth asks,
// so what is filled never changes among them.  Fractional points
// (GLYPH::ExactPoints) are measured where a glyph has them.
#pragma once

#include <vector>

namespace eng {

class CONTOUR;
class GLYPH;
struct DPOINT;

// The sub-contours of a glyph's outline (master 0) and which of them run
// the wrong way, measured once.  It holds node ranges only, so it applies
// to any glyph with the same outline (a copy made after measuring).
class ContourDirections {
 public:
  struct Part {
    int first = 0;  // the move node
    int count = 0;  // its nodes
    bool reverse = false;
  };
  // `exact`: the outline's fractional points (GLYPH::ExactPoints), measured
  // in place of the whole units when given.
  explicit ContourDirections(const CONTOUR& outline, const DPOINT* exact = nullptr);
  int WrongCount() const { return wrong_; }
  const std::vector<Part>& Parts() const { return parts_; }

 private:
  std::vector<Part> parts_;
  int wrong_ = 0;
};

// Reverses the sub-contours that run the wrong way; point-indexed data
// (hints, links, replacement program) follows the nodes.  Answers the
// number of sub-contours reversed (0: nothing changed).
int FixDirections(GLYPH* glyph);
// The same with the directions already measured on this outline.
int FixDirections(GLYPH* glyph, const ContourDirections& directions);
// The number of sub-contours FixDirections would reverse.
int WrongDirectionCount(const GLYPH& glyph);

}  // namespace eng
