/*
 * Turns literal coordinates into nodes appended to a contour and copies node bytes back out. The
 * four drawing calls list their points in storage order and pass them to Add, which spreads them
 * over the masters.
 */
#include "contour_builder.h"

namespace eng::testsupport {

// With step 10, point 1 of master 2 is read from xy[2] and xy[3] and stored moved by 20 in both
// coordinates.
ContourBuilder& ContourBuilder::Add(int header, const int* xy, int points, int step) {
  const int masters = contour_->Masters();
  NODE node(masters, header, nullptr);
  for (int k = 0; k < points; ++k) {
    for (int m = 0; m < masters; ++m) {
      node.SetPoint(masters, SPOINT(xy[2 * k] + m * step, xy[2 * k + 1] + m * step), m, k);
    }
  }
  contour_->AppendNode(&node);
  return *this;
}

ContourBuilder& ContourBuilder::Move(int x, int y, int step, int flags) {
  const int xy[] = {x, y};
  return Add(kNodeMove | flags, xy, 1, step);
}

ContourBuilder& ContourBuilder::Line(int x, int y, int step) {
  const int xy[] = {x, y};
  return Add(kNodeLine, xy, 1, step);
}

ContourBuilder& ContourBuilder::Off(int x, int y, int step) {
  const int xy[] = {x, y};
  return Add(kNodeOffCurve, xy, 1, step);
}

ContourBuilder& ContourBuilder::Curve(int x1, int y1, int x2, int y2, int x3, int y3, int step) {
  const int xy[] = {x3, y3, x1, y1, x2, y2};  // stored: end point, control 1, control 2
  return Add(kNodeCurve, xy, 3, step);
}

std::vector<uint8_t> NodeBytes(const CONTOUR& contour, int first, int end) {
  if (contour.Count() == 0) return {};
  if (end < 0 || end > contour.Count()) end = contour.Count();
  const uint8_t* base = contour.Buffer();
  const uint8_t* from = reinterpret_cast<const uint8_t*>(contour.GetNode(first));
  // No node follows the last one, so there the used size of the buffer marks the end.
  const uint8_t* to =
      end < contour.Count() ? reinterpret_cast<const uint8_t*>(contour.GetNode(end)) : base + contour.Used();
  return {from, to};
}

}  // namespace eng::testsupport
