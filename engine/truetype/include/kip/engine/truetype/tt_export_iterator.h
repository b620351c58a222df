// TT_EXPORT_ITERATOR: the contour iterator that collects an engine outline
// as TrueType points and appends each finished contour to a TTGLYPH.
//
// The walk of a glyph (after its cubic curves became quadratic pieces, for
// instance through TO_SPLINES_ITERATOR) drives it: moves and lines append
// on-curve points, quadratic pieces their control (off-curve) and, when the
// piece ends on a node, its end (on-curve); ClosePath appends the contour
// when it has two or more points.  Only the on-curve bit of a point's
// flags is set; the glyph writer computes the others.
//
// Coordinates must fit TrueType's 16 bits: a point outside -32,768 ..
// 32,767 refuses the glyph (`refused` is set, nothing more is appended),
// never a cut to 16 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/engine/contour_iterator.h"
#include "kip/engine/truetype/glyf.h"

namespace eng {

class TT_EXPORT_ITERATOR : public CONTOUR_ITERATOR {
 public:
  explicit TT_EXPORT_ITERATOR(TTGLYPH* target);

  void Begin() override {}
  void MoveTo(const IPOINT* p, int) override { LineTo(p); }
  // The control and (with endsOnCurve) the end, halved from doubled
  // coordinates (truncating toward zero).
  void SplineTo(const SHORTSPLINE* s, int endsOnCurve) override;
  // Only the end point: the walk hands over quadratic pieces.
  void CurveTo(const CURVE* c) override { LineTo(&c->p3); }
  void VectorTo(const VECTOR* v) override { LineTo(&v->p1); }
  void LineTo(const IPOINT* p) override { Append(p->x, p->y, true); }
  void ClosePath() override;
  void End() override {}

  TTGLYPH* target;  // not owned
  // A coordinate was outside 16 bits: the glyph is refused.
  bool refused = false;

 private:
  void Append(int32_t x, int32_t y, bool onCurve);
  std::vector<TTPOINT> points_;
};

}  // namespace eng
