// Quadratic-to-cubic conversion: the point-by-point converter and the
// converting iterator.
#include "kip/engine/to_curves.h"

#include <algorithm>
#include <cstring>

#include "kip/engine/errors.h"
#include "kip/engine/fitter.h"
#include "kip/engine/memory.h"
#include "kip/engine/to_splines.h"

namespace eng {
namespace {

// Compared with squared distances, so a fitted cubic may stray by about 1.73 units.
constexpr double kRunTolerance = 3.0;

IPOINT ToIPoint(const DPOINT& p) { return IPOINT::RoundedFrom(p); }

// from + (to - from) × k, the offset rounded.
IPOINT Toward(const IPOINT& from, const IPOINT& to, double k) {
  return from + ToIPoint((DPOINT(to) - DPOINT(from)) * k);
}

// A copy of a run's points that is released however the conversion ends.
class RunCopy {
 public:
  // If this throws, the destructor does not run, but no block is held at either throw. BlockBytes
  // refuses a size that does not fit.
  RunCopy(const IPOINT* src, uint32_t n) {
    size_t bytes = 0;
    if (!BlockBytes(n, sizeof(IPOINT), &bytes)) Throw(kErrPoolExhausted);
    data_ = static_cast<IPOINT*>(MemAlloc(bytes));
    if (data_ == nullptr) Throw(kErrPoolExhausted);
    std::memcpy(data_, src, bytes);
  }
  ~RunCopy() { MemFree(data_); }
  // Two owners would release the same block twice.
  RunCopy(const RunCopy&) = delete;
  RunCopy& operator=(const RunCopy&) = delete;
  const IPOINT& operator[](uint32_t i) const { return data_[i]; }

 private:
  IPOINT* data_ = nullptr;
};

}  // namespace

// --- TO_CURVES_HELPER -----------------------------------------------------------------

TO_CURVES_HELPER::TO_CURVES_HELPER() { Grow(); }

TO_CURVES_HELPER::~TO_CURVES_HELPER() { MemFree(points); }

// Adds one step, cut off at the maximum. The new block is checked before it replaces the old
// pointer, so after a failure the members still describe the old storage.
void TO_CURVES_HELPER::Grow() {
  if (capacity >= kMaxCapacity) Throw(kErrPointStackFull);
  const uint32_t next = std::min<uint32_t>(capacity + kGrowStep, kMaxCapacity);
  void* block = MemRealloc(points, static_cast<size_t>(next) * sizeof(IPOINT));
  if (block == nullptr) Throw(kErrPoolExhausted);
  points = static_cast<IPOINT*>(block);
  capacity = next;
}

void TO_CURVES_HELPER::Start(const IPOINT* p, int flags) {
  count = 1;
  points[0] = *p;
  // Kept apart from points[0], which moves on to the end of each finished run; Finish needs the
  // contour's first point.
  start = *p;
  downstream->MoveTo(p, flags);
}

void TO_CURVES_HELPER::AddPoint(const IPOINT* p, int onCurve) {
  // The room is made for on-curve points too, since EndRun writes the end point at points[count]
  // without a check of its own.
  if (count >= capacity) Grow();
  if (!onCurve) {
    points[count++] = *p;
    return;
  }
  EndRun(*p);
}

// Picks the conversion by the number of off-curve points, count - 1: none gives a line, one an
// exact cubic, two or more a fit that is tested and may be split.
void TO_CURVES_HELPER::EndRun(const IPOINT& p) {
  if (count <= 1) {
    if (p != points[0]) downstream->LineTo(&p);
  } else if (count == 2) {
    const DPOINT s(points[0]);
    const DPOINT c(points[1]);
    const DPOINT e(p);
    // Raising the degree is exact apart from rounding: on one axis, 0, 30, 60 gives the controls
    // 20 and 40.
    const CURVE cubic(points[0], ToIPoint((s + c * 2.0) * (1.0 / 3.0)), ToIPoint((c * 2.0 + e) * (1.0 / 3.0)), p);
    downstream->CurveTo(&cubic);
  } else {
    // The end is stored without being counted, so the fits find the off-curve points at 1 .. count
    // - 1 and the end at count.
    points[count] = p;
    const int done = count == 3 ? FitTwo() : FitMany();
    if (!done) Fallback();
  }
  // Fallback may have run nested conversions through the same members; either way the next run
  // starts at p.
  count = 1;
  points[0] = p;
}

void TO_CURVES_HELPER::Finish() {
  // Off-curve points still waiting form a run that ends at the contour's start. It has to be sent
  // before the path is closed.
  if (count > 1) AddPoint(&start, 1);
  downstream->ClosePath();
  if (capacity > kGrowStep) {
    // With the capacity at zero, Grow resizes the block to a single step, giving back what a long
    // run took.
    capacity = 0;
    Grow();
  }
}

// Checks the cubic against the whole run. With n off-curve points, piece i is compared over the
// parameters (i - 1)/n to i/n, and neighbouring pieces meet at the midpoint of their controls.
int TO_CURVES_HELPER::TestRun(const CURVE* c) const {
  const uint32_t n = count - 1;
  DPOINT a(c->p0);
  DPOINT b(points[1]);
  double t = 0.0;
  for (uint32_t i = 1; i < n; ++i) {
    const DPOINT next(points[i + 1]);
    const DPOINT m = (b + next) * 0.5;
    const double ti = static_cast<double>(i) / n;
    if (!TestQuadraticPiece(*c, t, ti, a, b, m, kRunTolerance)) return 0;
    a = m;
    b = next;
    t = ti;
  }
  return TestQuadraticPiece(*c, t, 1.0, a, b, DPOINT(c->p3), kRunTolerance);
}

int TO_CURVES_HELPER::FitTwo() {
  const IPOINT s = points[0];
  const IPOINT e = points[3];
  // Each quadratic covers half the parameter range, so its end derivative is 4 times the control's
  // offset, while a cubic's is 3 times its handle. Hence 4/3: an offset of 30 becomes a handle of
  // 40.
  const CURVE cand(s, Toward(s, points[1], 4.0 / 3.0), Toward(e, points[2], 4.0 / 3.0), e);
  const DPOINT a(points[1]);
  const DPOINT b(points[2]);
  const DPOINT m = (a + b) * 0.5;
  if (!TestQuadraticPiece(cand, 0, 0.5, DPOINT(s), a, m, kRunTolerance) ||
      !TestQuadraticPiece(cand, 0.5, 1, m, b, DPOINT(e), kRunTolerance)) {
    return 0;
  }
  downstream->CurveTo(&cand);
  return 1;
}

// Sets up two linear equations for the cubic's inner controls from weighted sums of the run's
// points. It first solves them with the controls held on the end tangents, then, if that fails,
// with both controls free. Needs at least three off-curve points.
int TO_CURVES_HELPER::FitMany() {
  const int n = static_cast<int>(count) - 1;
  const IPOINT si = points[0];
  const IPOINT ei = points[count];
  const DPOINT s(si);
  const DPOINT e(ei);
  const double sq = static_cast<double>(n) * n;
  const double k1 = (10 * sq - 25) * sq + 10;
  double k2 = (4 * sq + 4) * sq - 10;
  double k3 = (3 * sq + 3) * sq + 10;
  auto w = [n](int i) { return static_cast<double>(i) * i * (n - i); };
  DPOINT c;
  DPOINT d;
  for (int i = 1; i <= n; ++i) {
    // For n = 3 the weights are 2, 6 and 4. The sum c takes the points in reverse order, so the
    // two sums mirror each other.
    const double wi = w(i) + w(i - 1);
    c += DPOINT(points[n + 1 - i]) * wi;
    d += DPOINT(points[i]) * wi;
  }
  const double f = 210.0 * sq / (sq - 1);
  c = c * f - (e * k2 + s * k1);
  d = d * f - (e * k1 + s * k2);
  k2 *= 3;
  k3 *= 3;
  const IPOINT ev = points[1] - si;
  const IPOINT fv = points[n] - ei;
  const DPOINT de(ev);
  const DPOINT df(fv);
  const double a11 = static_cast<double>(ev.Dot(ev)) * k2;
  const double a12 = static_cast<double>(ev.Dot(fv)) * k3;
  const double a22 = static_cast<double>(fv.Dot(fv)) * k2;
  const double r1 = de.Dot(c) - static_cast<double>(ev.Dot(si)) * k2 - static_cast<double>(ev.Dot(ei)) * k3;
  const double r2 = df.Dot(d) - static_cast<double>(fv.Dot(si)) * k3 - static_cast<double>(fv.Dot(ei)) * k2;
  const double det = a11 * a22 - a12 * a12;
  // The determinant is zero when the first or last off-curve point lies on its end point, leaving
  // no tangent. Parallel tangents still pass, because k2 is larger than k3.
  if (DAbs(det) >= 0.01) {
    const double alpha = (a22 * r1 - a12 * r2) / det;
    const double beta = (a11 * r2 - a12 * r1) / det;
    const CURVE cand(si, si + ToIPoint(de * alpha), ei + ToIPoint(df * beta), ei);
    if (TestRun(&cand)) {
      downstream->CurveTo(&cand);
      return 1;
    }
  }
  // Before the tripling, k2 - k3 is sq * sq + sq - 20, which is 70 for n = 3 but 0 for n = 2. This
  // divisor is therefore the reason why runs of two go to FitTwo.
  const double g = k2 * k2 - k3 * k3;
  const double q2 = k2 / g;
  const double q3 = k3 / g;
  const CURVE cand(si, ToIPoint(c * q2 - d * q3), ToIPoint(d * q2 - c * q3), ei);
  if (!TestRun(&cand)) return 0;
  downstream->CurveTo(&cand);
  return 1;
}

void TO_CURVES_HELPER::Fallback() {
  const uint32_t n = count - 1;
  const IPOINT s = points[0];
  const IPOINT e = points[count];
  const IPOINT t0 = points[1] - s;
  const IPOINT t1 = points[n] - e;
  CURVE fit;
  {
    ACCURATE_FITTER fitter;
    fitter.Begin(DPOINT(s * 6));
    // The run's quadratic B-spline, with reflected phantom points before the
    // first and after the last control point, piece by piece in six-times
    // coordinates.
    auto at = [&](uint32_t i) { return i == 0 ? s * 2 - points[1] : (i == n + 1 ? e * 2 - points[n] : points[i]); };
    for (uint32_t i = 0; i < n; ++i) {
      const IPOINT u = at(i);
      const IPOINT v = at(i + 1);
      const IPOINT w = at(i + 2);
      // Six times the scale keeps the cubic's controls whole: u = 0, v = 6, w = 12 gives 18, 30,
      // 42, 54.
      fitter.AddCurve(CURVE((u + v) * 3, u + v * 5, v * 5 + w, (v + w) * 3));
    }
    fitter.Fit(&fit, t0, t1, 7);
  }
  // The fit back in plain coordinates is what the run test judges.
  const CURVE cand(s, Toward(s, s + (fit.p1 - fit.p0), 1.0 / 6.0), Toward(e, e + (fit.p2 - fit.p3), 1.0 / 6.0), e);
  if (TestRun(&cand)) {
    ++fallbacks;
    downstream->CurveTo(&cand);
    return;
  }
  // Split at the middle implied point; each half is converted by the same
  // rules, and a half with one off-curve point is exact, so this ends.
  ++splits;
  const uint32_t w = count + 1;
  // The calls below overwrite the point buffer while the run is still being read, so they work
  // from a copy.
  const RunCopy copy(points, w);
  const uint32_t h = w / 2;
  // With three off-curve points w is 5 and h is 2: the first half gets one of them and the second
  // half two.
  const IPOINT mid = (copy[h] + copy[h - 1]) / 2;
  // points[0] still holds the run's start, so the first half goes on from there.
  count = 1;
  for (uint32_t i = 1; i < h; ++i) AddPoint(&copy[i], 0);
  AddPoint(&mid, 1);
  for (uint32_t i = h; i + 1 < w; ++i) AddPoint(&copy[i], 0);
  AddPoint(&copy[w - 1], 1);
}

// --- TO_CURVES_ITERATOR -------------------------------------------------------------------

TO_CURVES_ITERATOR::TO_CURVES_ITERATOR(CONTOUR_ITERATOR* target, const CONTOUR* source, const CONTOUR* built)
    : downstream(target), map_(source, target, built), work(1), converter(&workBuilder) {}

void TO_CURVES_ITERATOR::Begin() {
  downstream->Begin();
  map_.Begin();
  inRun = 0;
}

void TO_CURVES_ITERATOR::MoveTo(const IPOINT* p, int flags) {
  downstream->MoveTo(p, flags);
  movePoint = *p;
  moveIndex_ = map_.Moved(moveIndex_);
  moveOut_ = map_.LastOutput();
}

void TO_CURVES_ITERATOR::LineTo(const IPOINT* p) {
  downstream->LineTo(p);
  map_.Sent(1);
  map_.Ended(curNode);
}

void TO_CURVES_ITERATOR::CurveTo(const CURVE* c) {
  // A curve straight after off-curve points starts where their run ends.
  if (inRun) EndRun(c->p0);
  downstream->CurveTo(c);
  map_.Sent(1);
  map_.Ended(curNode);
}

// Collects the pieces of a run until one ends on the curve. Only the first piece's start is used;
// later starts are implied midpoints and are left out, so that one cubic can replace several
// pieces.
void TO_CURVES_ITERATOR::SplineTo(const SHORTSPLINE* s, int endsOnCurve) {
  if (!inRun) StartRun(s->p0 / 2);
  const IPOINT control = s->p1 / 2;
  converter.AddPoint(&control, 0);
  if (!endsOnCurve) return;
  EndRun(s->p2 / 2);
  map_.Ended(curNode);
}

void TO_CURVES_ITERATOR::ClosePath() {
  const CONTOUR* source = map_.Source();
  const int last = source != nullptr && source->Count() > 0 ? source->SubpathEnd(moveIndex_) : -1;
  if (inRun) {
    // The run has to reach the target before the path is closed, or its segments would follow the
    // close.
    EndRun(movePoint);
    // The run closes at the start: its last off-curve node ends with the
    // run's last cubic.
    const NODE* n = source != nullptr ? source->GetNode(last) : nullptr;
    if (n != nullptr && n->IsOffCurve() && last > moveIndex_) map_.Set(last, map_.LastOutput());
  }
  downstream->ClosePath();
  if (map_.Built() != nullptr) map_.ClampRange(moveIndex_, last, moveOut_);
}

void TO_CURVES_ITERATOR::End() {
  downstream->End();
  map_.Finish();
}

// Clears the scratch contour for one run. The builder is reset after the nodes are gone and before
// Start sends it a move, so that no old index survives.
void TO_CURVES_ITERATOR::StartRun(const IPOINT& p) {
  inRun = 1;
  while (work.Count() > 0) work.RemoveLastNode();
  workBuilder.SetContour(&work);
  converter.Start(&p, 0);
}

void TO_CURVES_ITERATOR::EndRun(const IPOINT& p) {
  // Ends the run with a point rather than Finish, which would also close the scratch contour.
  converter.AddPoint(&p, 1);
  inRun = 0;
  work.Iterate(downstream, 0, 1, 0);
  // The scratch contour starts with a move node, which is not a segment and is left out of the
  // count.
  if (work.Count() > 1) map_.Sent(work.Count() - 1);
}

}  // namespace eng
