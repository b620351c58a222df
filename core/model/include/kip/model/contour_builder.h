// A cubic contour gathered point by point and written into its CubicPath in
// one piece: a reader that sends a contour call by call (the engine's
// transfer) sizes the path once instead of growing it record by record.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/model/paths.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

class CubicContourBuilder {
 public:
  // The calls lay down exactly the records CubicPath's Moveto, Lineto and
  // Curveto lay down on a contour that starts empty.
  void Moveto(Fixed x, Fixed y);
  void Lineto(Fixed x, Fixed y);
  void Curveto(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3);

  int32_t Count() const { return static_cast<int32_t>(points_.size()); }
  // Appends the gathered records to `path` (a CubicPath or another point
  // array) in one step and starts an empty contour again.
  void AppendTo(Obj path);
  // A new CubicPath (count 0) holding the gathered records, made in one
  // allocation; the builder starts an empty contour again.
  Obj NewPath();
  void Clear() { points_.clear(); }

 private:
  std::vector<PathPoint> points_;  // kept between contours: no allocation per contour
};

}  // namespace kip
