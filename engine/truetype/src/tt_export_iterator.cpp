/*
 * Collects outline points as 16-bit coordinates and hands each closed contour to the target glyph,
 * while a single point out of range drops the contour and makes the iterator refuse the points
 * that follow.
 */
#include "kip/engine/truetype/tt_export_iterator.h"

namespace eng {

TT_EXPORT_ITERATOR::TT_EXPORT_ITERATOR(TTGLYPH* glyph) : target(glyph) { points_.reserve(1000); }

void TT_EXPORT_ITERATOR::Append(int32_t x, int32_t y, bool onCurve) {
  if (refused) return;
  if (x < -32768 || x > 32767 || y < -32768 || y > 32767) {
    refused = true;
    points_.clear();
    return;
  }
  TTPOINT p;
  p.flags = onCurve ? 1u : 0u;
  p.x = static_cast<int16_t>(x);
  p.y = static_cast<int16_t>(y);
  points_.push_back(p);
}

void TT_EXPORT_ITERATOR::SplineTo(const SHORTSPLINE* s, int endsOnCurve) {
  Append(s->p1.x / 2, s->p1.y / 2, false);
  if (endsOnCurve) Append(s->p2.x / 2, s->p2.y / 2, true);
}

void TT_EXPORT_ITERATOR::ClosePath() {
  // A contour of fewer than two points is dropped without an error.
  if (!refused && target != nullptr && points_.size() >= 2)
    target->AppendContour(points_.data(), static_cast<int32_t>(points_.size()));
  points_.clear();
}

}  // namespace eng
