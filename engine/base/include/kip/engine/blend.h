// BLENDVECTOR: the weights with which the masters of a multiple-master
// outline are mixed into one design (up to 16 masters).  The x weights apply
// to x coordinates and to values without direction, the y weights to y
// coordinates; blended values return to integers through RoundHalfDown.
//
// This is the part of the record that the contour code needs (a node's
// points blended into one point); the glyph model adds its streams and the
// design-space code fills the weights.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kip/engine/points.h"

namespace eng {

struct BLENDVECTOR {
  static constexpr int kMaxMasters = 16;

  int32_t masters = 1;
  double weightsX[kMaxMasters] = {};
  double weightsY[kMaxMasters] = {};

  BLENDVECTOR() { SelectMaster(0); }
  // `masters` is kept within 1 .. 16.
  explicit BLENDVECTOR(int masterCount);

  // Both weight sets all 0.0, then 1.0 for master m (ignored outside 0 .. 15).
  void SelectMaster(int m);

  // Sum of masters values, `stride` bytes apart starting at `values`, each
  // 16-bit, weighted by the x (BlendSumX) or y (BlendSumY) weights.
  double BlendSumX(const void* values, size_t stride) const;
  double BlendSumY(const void* values, size_t stride) const;
  // RoundHalfDown of those sums, as integers.
  int32_t BlendX(const void* values, size_t stride) const;
  int32_t BlendY(const void* values, size_t stride) const;
  // One SPOINT per master, 4 bytes apart (a node's run of one point):
  // (BlendX of the x values, BlendY of the y values).
  SPOINT BlendPoint(const SPOINT* points) const;
};

}  // namespace eng
