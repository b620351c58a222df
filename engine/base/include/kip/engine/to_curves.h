// Quadratic-to-cubic conversion: runs of quadratic off-curve points (the
// TrueType point model) become as few cubic curves as keep within a fixed
// distance of the quadratic outline.
//
// TO_CURVES_HELPER takes a contour point by point (Start, AddPoint with
// on-curve or off-curve points, Finish) and sends MoveTo, LineTo, CurveTo
// and ClosePath to its downstream iterator.  A run with one off-curve point
// is the exact cubic of its quadratic piece; longer runs try one cubic
// through the handles extended by 4/3 (two points) or a least-squares fit
// (more points), accepted when every quadratic piece of the run stays
// within sqrt(3) of its interval of the cubic; otherwise a cubic fitted to
// the run's B-spline, and when even that fails the test, the run is split
// at its middle implied point and each half converted the same way.
//
// TO_CURVES_ITERATOR is the contour iterator form: lines, cubic curves and
// moves pass straight through and every run of quadratic pieces is routed
// through a helper; it keeps the node index map (NODE_INDEX_MAP).
//
// Failures: the point list throws kErrPointStackFull (10004) at its largest
// size and kErrPoolExhausted (10001) when it cannot grow; they pass out of
// the conversion.
#pragma once

#include <cstdint>

#include "kip/engine/contour.h"
#include "kip/engine/contour_iterator.h"
#include "kip/engine/node_index_map.h"
#include "kip/engine/simple_iterator.h"

namespace eng {

class TO_CURVES_HELPER {
 public:
  static constexpr uint32_t kGrowStep = 256;
  static constexpr uint32_t kMaxCapacity = 0xFFFFFFFFu / 8;

  // An empty run with room for 256 points; the downstream is set with
  // SetDownstream.
  TO_CURVES_HELPER();
  explicit TO_CURVES_HELPER(CONTOUR_ITERATOR* target) : TO_CURVES_HELPER() { SetDownstream(target); }
  ~TO_CURVES_HELPER();
  TO_CURVES_HELPER(const TO_CURVES_HELPER&) = delete;
  TO_CURVES_HELPER& operator=(const TO_CURVES_HELPER&) = delete;

  void SetDownstream(CONTOUR_ITERATOR* target) { downstream = target; }
  // Starts a contour at p: downstream->MoveTo(p, flags).
  void Start(const IPOINT* p, int flags);
  // An off-curve point joins the run; an on-curve point ends it (a line, the
  // exact cubic of one piece, or the fitted cubics of a longer run).
  void AddPoint(const IPOINT* p, int onCurve);
  // Ends an open run at the contour's first point, then ClosePath.
  void Finish();

  // Room for kGrowStep more points (kErrPointStackFull, kErrPoolExhausted).
  void Grow();
  // The run test: every quadratic piece of points[0 .. count] against its
  // equal share of c's parameter range.
  int TestRun(const CURVE* c) const;
  int FitTwo();
  int FitMany();
  void Fallback();

  // Pieces whose run needed the fitted cubic or a split.
  int fallbacks = 0;
  int splits = 0;

  IPOINT start;
  CONTOUR_ITERATOR* downstream = nullptr;  // not owned
  IPOINT* points = nullptr;                // points[0] the run's on-curve start
  uint32_t capacity = 0;
  uint32_t count = 0;

 private:
  void EndRun(const IPOINT& p);
};

class TO_CURVES_ITERATOR : public CONTOUR_ITERATOR {
 public:
  // `built` is the contour the downstream builds (taken from a
  // SIMPLE_ITERATOR downstream when not given).
  TO_CURVES_ITERATOR(CONTOUR_ITERATOR* downstream, const CONTOUR* source, const CONTOUR* built = nullptr);

  void Begin() override;
  void MoveTo(const IPOINT* p, int flags) override;
  void SplineTo(const SHORTSPLINE* s, int endsOnCurve) override;
  void CurveTo(const CURVE* c) override;
  void VectorTo(const VECTOR* v) override { LineTo(&v->p1); }
  void LineTo(const IPOINT* p) override;
  void ClosePath() override;
  void End() override;

  const int32_t* IndexMap() const { return map_.Entries(); }
  int IndexMapSize() const { return map_.Size(); }
  const TO_CURVES_HELPER& Converter() const { return converter; }

  CONTOUR_ITERATOR* downstream;  // not owned
  int inRun = 0;
  IPOINT movePoint;

 private:
  void StartRun(const IPOINT& p);
  void EndRun(const IPOINT& p);

  NODE_INDEX_MAP map_;
  int moveIndex_ = 0;
  int moveOut_ = 0;
  CONTOUR work;
  SIMPLE_ITERATOR workBuilder;
  TO_CURVES_HELPER converter;
};

}  // namespace eng
