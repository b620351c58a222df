// Test helpers that build contours node by node and read their bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/engine/contour.h"

namespace eng::testsupport {

// Appends nodes to a contour.  Master m of every point is the given point
// plus m·step in both coordinates.  A curve takes its first control point,
// its second control point, then its end point (the order of drawing).
class ContourBuilder {
 public:
  explicit ContourBuilder(CONTOUR* contour) : contour_(contour) {}
  ContourBuilder& Move(int x, int y, int step = 0, int flags = 0);
  ContourBuilder& Line(int x, int y, int step = 0);
  ContourBuilder& Off(int x, int y, int step = 0);
  ContourBuilder& Curve(int x1, int y1, int x2, int y2, int x3, int y3, int step = 0);

 private:
  ContourBuilder& Add(int header, const int* xy, int points, int step);
  CONTOUR* contour_;
};

inline ContourBuilder Build(CONTOUR* contour) { return ContourBuilder(contour); }

// The buffer bytes of nodes first .. end - 1 (all nodes by default).
std::vector<uint8_t> NodeBytes(const CONTOUR& contour, int first = 0, int end = -1);

}  // namespace eng::testsupport
