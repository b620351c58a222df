// Flattening of curves in the render filter, splitting at extremes, and the
// band measurement.
#include "kip/engine/extremes_iterator.h"

#include <algorithm>
#include <initializer_list>

namespace eng {

// --- RENDER_CONTOUR_ITERATOR -------------------------------------------------

void RENDER_CONTOUR_ITERATOR::CurveTo(const CURVE* c) {
  IPOINT out[kMaxFlatPoints];
  const int n = c->Flatten(out, 20);
  for (int i = 0; i + 1 < n; ++i) downstream->LineTo(&out[i]);
  const IPOINT end = c->p3;
  downstream->LineTo(&end);
}

void RENDER_CONTOUR_ITERATOR::SplineTo(const SHORTSPLINE* s, int) {
  IPOINT out[kMaxFlatPoints];
  const int n = s->FlattenHalved(out, 10);
  for (int i = 0; i + 1 < n; ++i) downstream->LineTo(&out[i]);
  const IPOINT end = s->p2 / 2;
  downstream->LineTo(&end);
}

// --- MAKE_EXTREMES_ITERATOR --------------------------------------------------

void CurvePieceSink::Emit(void* context, double from, double to) {
  const auto* sink = static_cast<const CurvePieceSink*>(context);
  const int flag = to != 1.0 ? 1 : 0;
  const CURVE piece = sink->curve.Segment(from, to);
  if (sink->downstream != nullptr) sink->downstream->CurveToEx(&piece, flag);
  if (sink->masterIterators == nullptr || sink->source == nullptr) return;
  const int masters = std::clamp(sink->masters, 0, kMaxMasters);
  for (int j = 0; j < masters; ++j) {
    if (sink->masterIterators[j] == nullptr) continue;
    const CURVE mp = sink->source->curves[j].Segment(from, to);
    sink->masterIterators[j]->CurveToEx(&mp, flag);
  }
}

void MAKE_EXTREMES_ITERATOR::CurveTo(const CURVE* c) {
  CurvePieceSink sink;
  sink.downstream = downstream;
  sink.curve = *c;
  const int flags = kSplitAtXExtrema | kSplitAtYExtrema | (merge != 0.0 ? kSplitMergeClose : 0);
  sink.curve.SplitAtExtrema(&CurvePieceSink::Emit, &sink, flags);
}

// --- band measurement ----------------------------------------------------------

void MeasureBand(const VECTOR& segment, int32_t top, int32_t bottom, int32_t* min, int32_t* max) {
  const int32_t lowY = std::min(segment.p0.y, segment.p1.y);
  const int32_t highY = std::max(segment.p0.y, segment.p1.y);
  if (top < lowY || bottom > highY) return;
  auto take = [&](int32_t x) {
    *min = std::min(*min, x);
    *max = std::max(*max, x);
  };
  // Every end inside the band counts, not only those of segments wholly
  // inside: the inner end of a segment that crosses one edge is part of
  // the extent too.
  for (const IPOINT& p : {segment.p0, segment.p1}) {
    if (p.y >= bottom && p.y <= top) take(p.x);
  }
  int32_t x = 0;
  if (segment.XAtY(top, &x)) take(x);
  if (segment.XAtY(bottom, &x)) take(x);
}

}  // namespace eng
