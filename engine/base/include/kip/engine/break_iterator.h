// BREAK_ITERATOR: a contour-building iterator that also records the node
// indices of the target at which a producer asked for a break (bit 0 of the
// flags of SplineToEx, CurveToEx and PointTo), e.g. the new split points of
// the extremes iterator.  It owns the list of break positions.
#pragma once

#include <cstdint>

#include "kip/engine/dynarray.h"
#include "kip/engine/simple_iterator.h"

namespace eng {

class BREAK_ITERATOR : public SIMPLE_ITERATOR {
 public:
  explicit BREAK_ITERATOR(CONTOUR* target) : SIMPLE_ITERATOR(target) {}

  // Bit 0: records the index the piece's on-curve end node will have (the
  // node count of the target plus 1, after the off-curve node); then
  // SplineTo.
  void SplineToEx(const SHORTSPLINE* s, int endsOnCurve, int flags) override;
  // Bit 0: records the index of the curve node about to be appended; then
  // CurveTo.
  void CurveToEx(const CURVE* c, int flags) override;
  // Bit 0: records the index of the node about to be appended; then LineTo
  // (an on-curve node, whatever the flags).
  void PointTo(const IPOINT* p, int flags) override;

  DYNARRAY<int32_t> breaks;

 private:
  void Record(int32_t index) { breaks.Append(&index); }
  int32_t NodeCount() const { return target != nullptr ? target->Count() : 0; }
};

}  // namespace eng
