// Cubic-to-quadratic conversion: TrueType outlines hold quadratic pieces
// only, so before TrueType work each cubic curve becomes a run of quadratic
// pieces (TO_SPLINES_HELPER::Convert, contour_iterator.h), each piece
// tested against its exact parameter interval of the cubic:
//
//   walk (master 0) -> TO_SPLINES_ITERATOR -> SIMPLE_ITERATOR -> new contour
//
// The helper tries, in order: one piece through the tangents' intersection,
// two pieces, then n pieces (2 .. 10, or the even counts when the curve
// bends both ways); ten pieces are sent untested as the last resort.  A
// curve with a retracted handle is halved first, a flat one or one with a
// coordinate at or beyond 2^21 becomes straight.  Multiple-master glyphs use
// ConvertMM, which takes every decision for all masters together so that the
// masters keep the same point kinds and counts.
#pragma once

#include <cstdint>

#include "kip/engine/contour_iterator.h"
#include "kip/engine/node_index_map.h"
#include "kip/engine/points.h"
#include "kip/engine/segments.h"

namespace eng {

// A cubic Bézier segment in doubles.
struct DCURVE {
  DPOINT p0;
  DPOINT p1;
  DPOINT p2;
  DPOINT p3;

  DCURVE() = default;
  explicit DCURVE(const CURVE* c) : p0(c->p0), p1(c->p1), p2(c->p2), p3(c->p3) {}
  DPOINT PointAt(double t) const;
  // The cubic that traces this one from parameter a to b (its blossom
  // B(a,a,a), B(a,a,b), B(a,b,b), B(b,b,b)).
  DCURVE SubCurve(double a, double b) const;
  // The blossom B(u, v, w).
  DPOINT Blossom(double u, double v, double w) const;
};

// The quadratic (a, b, e), raised to cubic degree, against the part of c
// between t0 and t1: the end points and the 3/4-weighted control
// differences each within a squared distance of `tolerance`.
int TestQuadraticPiece(const CURVE& c, double t0, double t1, const DPOINT& a, const DPOINT& b, const DPOINT& e,
                       double tolerance);

// Passes every call to `downstream` unchanged except cubic curves, which it
// converts.  With a source contour it keeps the node index map (see
// NODE_INDEX_MAP); `built` is the contour the downstream builds (taken from
// a SIMPLE_ITERATOR downstream when not given).  `master` is the walked
// master (for matching off-curve nodes).
class TO_SPLINES_ITERATOR : public CONTOUR_ITERATOR {
 public:
  TO_SPLINES_ITERATOR(CONTOUR_ITERATOR* downstream, const CONTOUR* source, const CONTOUR* built = nullptr,
                      int master = 0);

  void Begin() override;
  void MoveTo(const IPOINT* p, int flags) override;
  void SplineTo(const SHORTSPLINE* s, int endsOnCurve) override;
  void CurveTo(const CURVE* c) override;
  void VectorTo(const VECTOR* v) override { LineTo(&v->p1); }
  void LineTo(const IPOINT* p) override;
  void ClosePath() override;
  void End() override;

  // The map (null without a source): source node count + 2 entries.
  const int32_t* IndexMap() const { return map_.Entries(); }
  int IndexMapSize() const { return map_.Size(); }
  // Pieces sent untested over the whole walk.
  int Untested() const { return untested_; }

  CONTOUR_ITERATOR* downstream;  // not owned
  IPOINT start;
  IPOINT current;
  int moveOut = 0;
  uint16_t lastKind = kNodeMove;
  uint16_t moveFlags = 0;

 private:
  NODE_INDEX_MAP map_;
  int master_;
  int moveIndex_ = 0;
  int untested_ = 0;
};

}  // namespace eng
