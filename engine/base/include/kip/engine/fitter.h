// Fitting one cubic Bézier segment to a chain of segments.
//
// FIT_MOMENTS keeps a chain (cubic segments, straight segments, polyline
// points) as running moment sums: with the chain C(s) parameterised over
// 0 <= s <= length, M_k = (k + 2)(k + 3) · ∫ s^(k+1) C(s) ds for k = 0 .. 4.
// Each segment is integrated exactly over the parameter span it is given
// (linearly in its own Bernstein parameter).  From the sums, the two inner
// control points of the cubic that starts and ends where the chain does and
// leaves and enters along given tangent directions follow in closed form
// (Solve, Result).  The curve joins of the curve mathematics use only this
// part.
//
// ACCURATE_FITTER also records the chain's pieces in a block pool so that
// Fit can re-parameterise the chain against its own result (each recorded
// end point takes the parameter of the nearest point of the current fit)
// and solve again.  The sampled fit used by that search belongs to the
// fitter, so fitters are independent of one another.  When the pool cannot
// grow the fitter stops recording and the fit goes on from the sums alone.
//
// RESIDUAL_FITTER keeps the sums of a polyline and two further sums from
// which it reports a residual value of its fit.
//
// Nothing here throws.
#pragma once

#include <cstdint>

#include "kip/engine/blockpool.h"
#include "kip/engine/points.h"
#include "kip/engine/segments.h"

namespace eng {

class FIT_MOMENTS {
 public:
  FIT_MOMENTS() = default;
  // Reset at p.
  explicit FIT_MOMENTS(const IPOINT& p) { Reset(DPOINT(p)); }

  // start = end = p, length 0, sums zero.
  void Reset(const DPOINT& p);
  // Adds c, running over the parameters length .. to; then length = to and
  // end = c.p3.
  void AccumulateCurve(double to, const CURVE& c);
  // The straight segment v.p0 -> v.p1 over length .. to (a gap between end
  // and v.p0 is not bridged); end = v.p1.
  void AccumulateVector(double to, const VECTOR& v);
  // The straight segment end -> p over length .. to; end = p.
  void AccumulatePoint(double to, const DPOINT& p);
  // The same, spanning the segment's length (a cubic's by Simpson's rule
  // over 20 intervals).
  void AddCurveSpan(const CURVE& c);
  void AddVectorSpan(const VECTOR& v);
  void AddPointSpan(const DPOINT& p);

  // Computes offset1 (along t0, from start) and offset2 (along t1, from
  // end); both zero while length is 0.
  void Solve(const IPOINT& t0, const IPOINT& t1);
  // Solve, then (R(start), R(start) + R(offset1), R(end) + R(offset2),
  // R(end)) with R rounding half down.
  void Result(CURVE* out, const IPOINT& t0, const IPOINT& t1);

  int solved = 0;
  double length = 0.0;
  DPOINT start;
  DPOINT offset1;
  DPOINT offset2;
  DPOINT end;
  DPOINT moments[5];

 protected:
  // Adds the cubic with Bernstein points q[0..3] over [a, b].
  void Integrate(double a, double b, const DPOINT q[4]);
  // The normalised moments m1 .. m4 combined with the end points.
  void Combinations(DPOINT* p, DPOINT* q) const;
};

// The fit in progress, sampled for the closest-parameter search: sample 0 is
// the fit's start with step 0, then up to kMaxFlatPoints flattened points.
struct FITSAMPLES {
  int count = 0;
  double scale = 0.0;  // the step of the last sample
  DPOINT fit[4];       // the fit in doubles, for the Newton refinement
  FLATPOINT samples[kMaxFlatPoints + 1];

  // Samples `c` (the rounded fit) and keeps `exact` (the same fit before
  // rounding); false when the flattening gives no point.
  bool Sample(const CURVE& c, const DPOINT exact[4]);
  // The parameter of the fit nearest to p, searched along the samples (a
  // tie goes to the parameter nearer `guess`), refined by one Newton step.
  double ClosestParameter(const DPOINT& p, double guess) const;
};

class ACCURATE_FITTER;

// A recorded piece of the chain, carved from the fitter's pool.
class ACCURATE_ITEM {
 public:
  // Adds the piece to f again, ending at `param`.
  virtual void Replay(ACCURATE_FITTER* f) const = 0;
  // The piece's last point (a polyline point truncated toward zero).
  virtual IPOINT EndPoint() const = 0;

  ACCURATE_ITEM* next = nullptr;
  double param = 0.0;

 protected:
  ACCURATE_ITEM() = default;
  ~ACCURATE_ITEM() = default;  // pool records are never destroyed one by one
};

class ACCURATE_FITTER : public FIT_MOMENTS {
 public:
  ACCURATE_FITTER() = default;
  ACCURATE_FITTER(const ACCURATE_FITTER&) = delete;
  ACCURATE_FITTER& operator=(const ACCURATE_FITTER&) = delete;

  // Reset(p), empties the record and switches recording on.
  void Begin(const DPOINT& p);
  // The span operations, then (while recording) the piece recorded with
  // param = length.
  void AddCurve(const CURVE& c);
  void AddVector(const VECTOR& v);
  void AddPoint(const DPOINT& p);
  // The fitted cubic for the end tangent directions t0 (leaving start) and
  // t1 (entering end, the second control point lying along t1 from end),
  // with up to `passes` passes of re-parameterisation.  Releases the record.
  void Fit(CURVE* out, const IPOINT& t0, const IPOINT& t1, int passes);

  bool Recording() const { return tail_ != nullptr; }
  int RecordedItems() const;

 private:
  template <typename Item, typename Piece>
  void Record(const Piece& piece);
  void Release();

  BLOCKPOOL pool_;
  ACCURATE_ITEM* items_ = nullptr;
  ACCURATE_ITEM** tail_ = nullptr;
  FITSAMPLES samples_;
};

class RESIDUAL_FITTER : public FIT_MOMENTS {
 public:
  // The moment reset, then no points and both sums zero.
  void Reset(const DPOINT& p);
  // The straight segment from end to p; answers the new point count.
  int AddPoint(const IPOINT& p);
  // AddPoint(v.p0), then AddPoint(v.p1).
  void AddVector(const VECTOR& v);
  // Result with the residual of the fit stored in `residual`.
  CURVE* ResultWithResidual(CURVE* out, const IPOINT& t0, const IPOINT& t1);

  double residual = 0.0;
  double spanCopy = 0.0;
  int pointCount = 0;
  double sumA = 0.0;
  double sumB = 0.0;
};

}  // namespace eng
