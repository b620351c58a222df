// CONTOUR_ITERATOR: the one callback interface of every walk over an engine
// outline, and the small iterators that live beside it.
//
// A producer (most often CONTOUR::Iterate) calls the operations once per
// segment; a consumer derived from CONTOUR_ITERATOR builds a contour,
// measures, renders, converts curves or collects segments.  Iterators chain:
// a filter receives segments and calls another iterator with changed ones.
//
// The walk protocol (what CONTOUR::Iterate keeps and consumers rely on):
//   1. A walk from the first node calls Begin first; a walk from a later
//      node does not.
//   2. The producer writes the master count into `masters` before the first
//      segment, and fills the per-master buffers for every master before each
//      call, so a consumer can rebuild multiple-master contours while the
//      producer walks one master.  Entries at or above `masters` are left as
//      they were.
//   3. Move node: points[k] = its point of master k; MoveTo(point of the
//      walked master, the node's bit 15 (0 or 0x8000)).
//   4. Line node: vectors[k] = (previous point, this point); LineTo.  A line
//      node that ends a run of off-curve points ends the pending quadratic
//      instead (SplineTo with endsOnCurve 1, no LineTo).
//   5. Curve node: curves[k] = (previous point, control 1, control 2, end);
//      CurveTo.
//   6. Off-curve nodes are gathered into quadratic pieces; between two of
//      them the piece ends at the implied midpoint (SplineTo with
//      endsOnCurve 0).  Every spline handed over (and splines[k]) carries
//      doubled coordinates, so the midpoint of off-curve points a and b is
//      exactly a + b.
//   7. At the end of each sub-contour a pending quadratic closes at the
//      contour start (endsOnCurve 0); vectors[k] = (last point, contour
//      start); ClosePath.  The closing straight segment is never sent as
//      LineTo.
//   8. A walk from the first node ends with ClosePath and End.
// VectorTo and the four operations with extra flags are called by other
// producers: overlap links replay straight segments through VectorTo, the
// builders of outlines from point tables use PointTo (flags: nonzero low 16
// bits for an on-curve point), producers of break points the flag bit 0.
//
// Iterators are plain objects owned by the routine that drives the walk;
// filters hold their target by pointer and own nothing.
#pragma once

#include <cstdint>

#include "kip/engine/contour.h"
#include "kip/engine/dynarray.h"
#include "kip/engine/points.h"
#include "kip/engine/segments.h"

namespace eng {

class CONTOUR_ITERATOR {
 public:
  CONTOUR_ITERATOR() = default;
  virtual ~CONTOUR_ITERATOR() = default;
  CONTOUR_ITERATOR(const CONTOUR_ITERATOR&) = default;
  CONTOUR_ITERATOR& operator=(const CONTOUR_ITERATOR&) = default;

  virtual void Begin() = 0;
  // flags: 0, or 0x8000 when the move node's bit 15 is set.
  virtual void MoveTo(const IPOINT* p, int flags) = 0;
  // s in doubled coordinates; endsOnCurve 1 when s ends at the point of a
  // line node, 0 at an implied midpoint or at the contour start.
  virtual void SplineTo(const SHORTSPLINE* s, int endsOnCurve) = 0;
  virtual void CurveTo(const CURVE* c) = 0;
  virtual void VectorTo(const VECTOR* v) = 0;
  // p is the end point; the start is the previous end.
  virtual void LineTo(const IPOINT* p) = 0;
  // The forms with extra flags drop them and call the plain operation.
  virtual void SplineToEx(const SHORTSPLINE* s, int endsOnCurve, int flags);
  virtual void CurveToEx(const CURVE* c, int flags);
  virtual void VectorToEx(const VECTOR* v, int flags);
  virtual void PointTo(const IPOINT* p, int flags);
  virtual void ClosePath() = 0;
  virtual void End() = 0;

  // Set by the producer: the nodes at which the current segment starts and
  // ends (valid only during the call).
  const NODE* prevNode = nullptr;
  const NODE* curNode = nullptr;
  // Per master: the point of the current move node, the current straight,
  // cubic and quadratic (doubled) segment.
  IPOINT points[kMaxMasters];
  VECTOR vectors[kMaxMasters];
  CURVE curves[kMaxMasters];
  SHORTSPLINE splines[kMaxMasters];
  // Masters of the contour being walked (set by the producer).
  int masters = 0;
};

// Finds where the straight segments of an outline cross the horizontal line
// y = bar: min and max are the smallest and largest crossing x over the
// whole walk (1,000,000 and -1,000,000 while none was found).  It ignores
// curves, so its user places it behind a RENDER_CONTOUR_ITERATOR.
class BAR_ITERATOR : public CONTOUR_ITERATOR {
 public:
  static constexpr int32_t kNoMin = 1000000;
  static constexpr int32_t kNoMax = -1000000;

  explicit BAR_ITERATOR(int32_t y) : bar(y) {}

  void Begin() override {}
  void MoveTo(const IPOINT* p, int flags) override;
  void SplineTo(const SHORTSPLINE*, int) override {}
  void CurveTo(const CURVE*) override {}
  void VectorTo(const VECTOR* v) override;
  void LineTo(const IPOINT* p) override;
  void ClosePath() override;
  void End() override {}
  // Takes the crossing of `segment` with y = bar, when there is one, into
  // min and max.
  virtual void Measure();

  bool Crossed() const { return min != kNoMin; }

  int32_t bar;
  VECTOR segment;
  IPOINT startPoint;
  int32_t min = kNoMin;
  int32_t max = kNoMax;
};

// A filter that hands its target only straight segments: Begin, MoveTo (the
// flags as a 16-bit value), VectorTo, LineTo, ClosePath and End pass
// unchanged; SplineTo and CurveTo flatten the segment (a quadratic in at most
// 10 steps, a cubic in at most 20, at most 40 points) and call the target's
// LineTo for each point after the first, the last with the segment's exact
// end point.  (The flattening operations are defined with the curve
// flattening.)
class RENDER_CONTOUR_ITERATOR : public CONTOUR_ITERATOR {
 public:
  explicit RENDER_CONTOUR_ITERATOR(CONTOUR_ITERATOR* target) : downstream(target) {}

  void Begin() override { downstream->Begin(); }
  void MoveTo(const IPOINT* p, int flags) override { downstream->MoveTo(p, flags & 0xFFFF); }
  void SplineTo(const SHORTSPLINE* s, int endsOnCurve) override;
  void CurveTo(const CURVE* c) override;
  void VectorTo(const VECTOR* v) override { downstream->VectorTo(v); }
  void LineTo(const IPOINT* p) override { downstream->LineTo(p); }
  void ClosePath() override { downstream->ClosePath(); }
  void End() override { downstream->End(); }

  CONTOUR_ITERATOR* downstream;
};

// Collects the points of a walk into one polyline (contours are not
// separated): every point received, and the flattened points of curves
// (flattenStep steps) and quadratic pieces (10 steps), each multiplied by
// pointScale.  Begin, ClosePath and End do nothing.  (The flattening
// operations are defined with the curve flattening.)
class RENDER_ITERATOR : public CONTOUR_ITERATOR {
 public:
  explicit RENDER_ITERATOR(DYNARRAY<IPOINT>* points) : polyline(points) {}

  void Begin() override {}
  void MoveTo(const IPOINT* p, int flags) override;
  void SplineTo(const SHORTSPLINE* s, int endsOnCurve) override;
  void CurveTo(const CURVE* c) override;
  void VectorTo(const VECTOR* v) override;
  void LineTo(const IPOINT* p) override;
  void ClosePath() override {}
  void End() override {}

  DYNARRAY<IPOINT>* polyline;  // not owned
  int32_t flattenStep = 10;
  int32_t pointScale = 1;
};

// The iterator that inserts an on-curve point wherever a walked outline
// crosses a cutting line: it passes the walk on to `downstream` (and, with
// `masterIterators`, the walk's per-master segments to one iterator per
// master), sending PointTo(crossing, 1) before a straight segment that
// crosses the line and cutting curves and quadratic pieces at their
// crossings into pieces sent with CurveToEx / SplineToEx (flag 1 on every
// piece but the last).  The closing segment of a contour is tested too,
// unless the contour is flagged 0x8000.  All its state is its own.
class INTERSECT_ITERATOR : public CONTOUR_ITERATOR {
 public:
  INTERSECT_ITERATOR(const VECTOR* cut, CONTOUR_ITERATOR* target, CONTOUR_ITERATOR** perMaster)
      : line(cut != nullptr ? *cut : VECTOR()), downstream(target), masterIterators(perMaster) {}

  void Begin() override;
  void MoveTo(const IPOINT* p, int flags) override;
  void SplineTo(const SHORTSPLINE* s, int endsOnCurve) override;
  void CurveTo(const CURVE* c) override;
  void VectorTo(const VECTOR* v) override { LineTo(&v->p1); }
  void LineTo(const IPOINT* p) override;
  void ClosePath() override;
  void End() override;

  VECTOR line;
  CONTOUR_ITERATOR* downstream;        // not owned
  CONTOUR_ITERATOR** masterIterators;  // one per master, or null; not owned
  IPOINT start;
  IPOINT current;
  int moveFlags = 0;
  int crossed = 0;

 private:
  // PointTo of the crossing of (current, p) with the line, when there is one.
  void CrossStraight(const IPOINT& p);
  template <typename F>
  void ForMasters(F&& f) {
    if (masterIterators == nullptr) return;
    for (int j = 0; j < masters && j < kMaxMasters; ++j) {
      if (masterIterators[j] != nullptr) f(j, masterIterators[j]);
    }
  }
};

// --- receivers of the cubic-to-quadratic conversion ----------------------------

// A receiver of B-spline points.  Point takes one point (on-curve or not);
// PointMM the same point of every master (the base does nothing).
class TO_BSPLINE {
 public:
  TO_BSPLINE() = default;
  virtual ~TO_BSPLINE() = default;
  virtual void Point(const IPOINT* p, int onCurve) = 0;
  virtual void PointMM(const IPOINT* p, int onCurve, int masterCount);

  IPOINT last;  // the last on-curve point recorded by the converter
};

// Appends every point it receives for all masters to a contour: a node of
// type 0x01 (on-curve) or 0x41, point 0 of master j the 16-bit truncation
// of p[j].  Its one-point form does nothing.
class TO_BSPLINE_MM : public TO_BSPLINE {
 public:
  explicit TO_BSPLINE_MM(CONTOUR* target) : contour(target) {}
  void Point(const IPOINT*, int) override {}
  // masterCount is kept within the contour's masters.
  void PointMM(const IPOINT* p, int onCurve, int masterCount) override;
  // One node whose point 0 is p in every master.
  void AppendPoint(const IPOINT* p, int onCurve);

  CONTOUR* contour;  // not owned
};

// Turns a stream of B-spline points (the converter's output for one cubic)
// into LineTo and SplineTo calls on a target iterator; `emitted` counts the
// output nodes of the current curve.
class TO_SPLINES_HELPER : public TO_BSPLINE {
 public:
  explicit TO_SPLINES_HELPER(CONTOUR_ITERATOR* target) : downstream(target) {}
  void Point(const IPOINT* p, int onCurve) override;
  // Records the curve's start without sending anything.
  void Start(const CURVE* c);
  // Point(p, 1) when p differs from the last point recorded.
  void AddPointIfNew(const IPOINT* p);
  // AddPointIfNew of p[0], then of p[1].
  void AddPointsIfNew(const IPOINT p[2]);
  // Starts a curve: records c.p0 without sending it; emitted = 1.
  void Begin(const CURVE* c);
  // Sends c as quadratic pieces (to_splines.cpp).
  void Convert(const CURVE* c);
  // The conversion of one cubic in every master at once through
  // receiver->PointMM, with the same point kinds and counts in all masters.
  static void ConvertMM(TO_BSPLINE* receiver, const CURVE* curves, int masterCount);
  // The quadratic (a, b, e) stays within the tolerance of c over [t0, t1].
  static int TestQuadratic(const CURVE* c, double t0, double t1, const DPOINT* a, const IPOINT* b, const DPOINT* e);
  // c's point at 0.75 within sqrt(2) of the quadratic's.
  static int TestAtThreeQuarters(const CURVE* c, const DPOINT* a, const IPOINT* b, const DPOINT* e);

  CONTOUR_ITERATOR* downstream;  // not owned
  int suppressLine = 1;
  int pendingOff = 0;
  SHORTSPLINE spline;  // p0 and p2 doubled, p1 plain until sent
  IPOINT lastPoint;
  int emitted = 0;
  // Conversions that sent pieces without the distance test (flat curves and
  // curves beyond 2^21 as their chord, the shortcuts and halves of curves
  // with a retracted handle, the ten-piece last resort), counted since
  // construction.
  int untested = 0;

 private:
  // The conversions of a half at `depth` halvings (a retracted handle).
  void ConvertHalves(const CURVE* c, int depth);
  static void ConvertMMHalves(TO_BSPLINE* receiver, const CURVE* curves, int masterCount, int depth);
};

}  // namespace eng
