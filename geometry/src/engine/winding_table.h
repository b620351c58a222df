// A read-only copy of a path's segments laid out for repeated winding
// queries: each contour's bounds and its cubics (in the form the winding
// test uses) with their vertical span and left edge, in one flat array.
// Answers exactly what GeomPathWindingAt / GeomContourWindingAt answer
// while the path is unchanged.  Private to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/geometry/engine/types.h"

namespace kip::geom_internal {

class WindingTable {
 public:
  // Empty: every winding is 0.
  WindingTable() = default;
  explicit WindingTable(const GeomPath* path);

  // Appends one contour (a contour without segments counts nothing).
  void AddContour(const GeomContour* contour);
  // The sum of the contours' windings at (px, py).
  int32_t WindingAt(double px, double py) const;
  // The winding of contour `index` alone (in order of addition).
  int32_t ContourWindingAt(size_t index, double px, double py) const;

 private:
  struct Piece {
    GeomCubic cubic;
    double yMin, yMax, xMin;
  };
  struct Span {
    GeomRect bounds;
    uint32_t from, to;
  };
  std::vector<Span> contours_;
  std::vector<Piece> pieces_;
};

}  // namespace kip::geom_internal
