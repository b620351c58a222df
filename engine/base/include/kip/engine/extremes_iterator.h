// The flattening filter's curve handling, the extremes iterator and the band
// measurement of straight segments.
//
// RENDER_CONTOUR_ITERATOR (contour_iterator.h) flattens with
// CURVE::Flatten(out, 20) and SHORTSPLINE::FlattenHalved(out, 10) and ends
// every curve or quadratic piece with a LineTo to its exact end point.
//
// MAKE_EXTREMES_ITERATOR splits every cubic it receives at the parameters
// where dx/dt or dy/dt is zero (CURVE::SplitAtExtrema) and passes the pieces
// on with CurveToEx: flag 1 for a piece that ends at a new split point, 0 for
// the last one.  Quadratic pieces pass unchanged.  With a non-zero merge
// setting, split points within 800 squared units of the previous one are
// dropped.  All its state lives in the iterator itself, so walks on any
// number of iterators (and threads) are independent.
#pragma once

#include <cstdint>

#include "kip/engine/contour_iterator.h"
#include "kip/engine/segments.h"

namespace eng {

// The receiver of the pieces of one split curve: each piece of `curve`
// between two parameters goes to `downstream` as CurveToEx(piece, flag) with
// flag 1 unless the piece ends at 1.  With `masterIterators` set, the same
// interval of source->curves[j] goes likewise to masterIterators[j] for
// every master j below `masters`.
struct CurvePieceSink {
  CONTOUR_ITERATOR* downstream = nullptr;
  CURVE curve;
  const CONTOUR_ITERATOR* source = nullptr;
  CONTOUR_ITERATOR** masterIterators = nullptr;
  int masters = 0;

  // A CurvePieceFn: context is the sink.
  static void Emit(void* context, double from, double to);
};

class MAKE_EXTREMES_ITERATOR : public RENDER_CONTOUR_ITERATOR {
 public:
  static constexpr double kDefaultMerge = 0.2;

  explicit MAKE_EXTREMES_ITERATOR(CONTOUR_ITERATOR* target) : RENDER_CONTOUR_ITERATOR(target) {}

  void SplineTo(const SHORTSPLINE* s, int endsOnCurve) override { downstream->SplineTo(s, endsOnCurve); }
  void CurveTo(const CURVE* c) override;

  // Read only as zero (keep every split point) or not (merge close ones).
  double merge = kDefaultMerge;
};

// The band form of BAR_ITERATOR::Measure: takes the part of `segment` that
// lies between heights bottom and top into *min and *max (its ends that lie
// in the band, and its crossings with y = top and y = bottom).  Nothing when
// the segment misses the band.
void MeasureBand(const VECTOR& segment, int32_t top, int32_t bottom, int32_t* min, int32_t* max);

}  // namespace eng
