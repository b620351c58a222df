// Moment sums of segment chains, the closed-form cubic fit and its
// re-parameterisation.
#include "kip/engine/fitter.h"

#include <new>

#include "kip/engine/errors.h"
#include "kip/engine/numeric.h"

namespace eng {
namespace {

// W[j][i] = ∫ u^j · B_i(u) du over [0, 1] for the cubic Bernstein
// polynomials B_i, j = 0 .. 5: C(3, i) · (j + i)! · (3 - i)! / (j + 4)!.
struct BernsteinMoments {
  // For j = 0 all four entries are 1/4, as 3!/4! = 6/24 shows for i = 0; w[1][3] is 4!/5! = 1/5.
  double w[6][4];
  constexpr BernsteinMoments() : w() {
    double fact[10] = {1};
    // Nine factorials suffice, because the largest index used is j + 4 = 9.
    for (int n = 1; n < 10; ++n) fact[n] = fact[n - 1] * n;
    const double binom3[4] = {1, 3, 3, 1};
    for (int j = 0; j < 6; ++j) {
      for (int i = 0; i < 4; ++i) w[j][i] = binom3[i] * fact[j + i] * fact[3 - i] / fact[j + 4];
    }
  }
};
constexpr BernsteinMoments kMoments;
constexpr double kBinom[6][6] = {
    {1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 2, 1, 0, 0, 0},
    {1, 3, 3, 1, 0, 0}, {1, 4, 6, 4, 1, 0}, {1, 5, 10, 10, 5, 1},
};

DPOINT Rounded(const DPOINT& p) { return {RoundHalfDown(p.x), RoundHalfDown(p.y)}; }
IPOINT ToIPoint(const DPOINT& p) { return IPOINT::RoundedFrom(p); }

// A straight segment as the cubic of the same parameterisation.
void LineAsCubic(const DPOINT& p, const DPOINT& q, DPOINT out[4]) {
  // Inner control points at the thirds make the cubic run at constant speed: from 0 to 9 they are
  // 3 and 6. Lines and curves can then share Integrate.
  out[0] = p;
  out[1] = (p * 2.0 + q) * (1.0 / 3.0);
  out[2] = (p + q * 2.0) * (1.0 / 3.0);
  out[3] = q;
}

}  // namespace

// --- FIT_MOMENTS -----------------------------------------------------------------

void FIT_MOMENTS::Reset(const DPOINT& p) {
  start = end = p;
  length = 0.0;
  for (DPOINT& m : moments) m = DPOINT();
}

// Adds one piece, defined over the parameter range a to b, to the running sums: moments[k] holds
// (k+2)(k+3) · ∫ s^(k+1) C(s) ds over the chain so far. Pieces are additive, so none has to be
// kept for the fit itself.
void FIT_MOMENTS::Integrate(double a, double b, const DPOINT q[4]) {
  const double h = b - a;
  double apow[6] = {1};
  double hpow[6] = {1};
  for (int n = 1; n < 6; ++n) {
    apow[n] = apow[n - 1] * a;
    hpow[n] = hpow[n - 1] * h;
  }
  // ∫_a^b s^(k+1) C(s) ds = h · Σ_j C(k+1, j) a^(k+1-j) h^j ∫ u^j C(u) du.
  DPOINT uj[6];
  for (int j = 0; j < 6; ++j) {
    uj[j] = DPOINT();
    for (int i = 0; i < 4; ++i) uj[j] += q[i] * kMoments.w[j][i];
  }
  for (int k = 0; k < 5; ++k) {
    DPOINT sum;
    for (int j = 0; j <= k + 1; ++j) sum += uj[j] * (kBinom[k + 1][j] * apow[k + 1 - j] * hpow[j]);
    moments[k] += sum * (static_cast<double>((k + 2) * (k + 3)) * h);
  }
}

// The piece covers the parameters from length to the given end value, so length doubles as the
// running parameter. It is read by Integrate before it is moved on; swapping the two would
// integrate over an empty range.
void FIT_MOMENTS::AccumulateCurve(double to, const CURVE& c) {
  const DPOINT q[4] = {DPOINT(c.p0), DPOINT(c.p1), DPOINT(c.p2), DPOINT(c.p3)};
  Integrate(length, to, q);
  length = to;
  end = q[3];
}

void FIT_MOMENTS::AccumulateVector(double to, const VECTOR& v) {
  DPOINT q[4];
  LineAsCubic(DPOINT(v.p0), DPOINT(v.p1), q);
  Integrate(length, to, q);
  length = to;
  end = q[3];
}

// The line starts at the current end of the chain, so points depend on the order in which pieces
// are added.
void FIT_MOMENTS::AccumulatePoint(double to, const DPOINT& p) {
  DPOINT q[4];
  LineAsCubic(end, p, q);
  Integrate(length, to, q);
  length = to;
  end = p;
}

// The Span variants parameterise by distance travelled: each piece takes as much parameter as it
// is long.
void FIT_MOMENTS::AddCurveSpan(const CURVE& c) { AccumulateCurve(length + c.ArcLength(20), c); }

void FIT_MOMENTS::AddVectorSpan(const VECTOR& v) { AccumulateVector(length + v.p0.Distance(v.p1), v); }

void FIT_MOMENTS::AddPointSpan(const DPOINT& p) { AccumulatePoint(length + (p - end).Length(), p); }

// Dividing moments[k] by length^(k+2) rescales the chain to the parameter range 0 to 1, so length
// must not be zero. The two results are the right-hand sides of the equations in Solve. The
// weights cancel for a chain resting at c, where m[k] = (k+3)·c: 840 - 1890 + 1512 - 420 - 25 - 17
// = 0.
void FIT_MOMENTS::Combinations(DPOINT* p, DPOINT* q) const {
  DPOINT m[5];
  double scale = length * length;
  for (int k = 0; k < 5; ++k) {
    m[k] = moments[k] * (1.0 / scale);
    scale *= length;
  }
  *p = m[1] * 210.0 - m[2] * 378.0 + m[3] * 252.0 - m[4] * 60.0 - start * 25.0 - end * 17.0;
  *q = m[2] * 126.0 - m[3] * 168.0 + m[4] * 60.0 - start * 17.0 - end * 25.0;
}

// Finds the handle offsets from the two ends that minimise the squared distance to the chain,
// weighted by s(1-s). Unconstrained they satisfy 15·offset1 + 12·offset2 = p and 12·offset1 +
// 15·offset2 = q. A nonzero t0 or t1 holds its handle to that direction; a zero vector leaves it
// free.
void FIT_MOMENTS::Solve(const IPOINT& t0, const IPOINT& t1) {
  solved = 1;
  offset1 = offset2 = DPOINT();
  // A chain without length gets zero offsets and still counts as solved.
  if (length == 0.0) return;
  DPOINT p;
  DPOINT q;
  Combinations(&p, &q);
  const DPOINT u(t0);
  const DPOINT v(t1);
  const bool hasU = t0.x != 0 || t0.y != 0;
  const bool hasV = t1.x != 0 || t1.y != 0;
  if (hasU && hasV) {
    const double a = u.Length2();
    const double b = v.Length2();
    const double l = u.Dot(v);
    // Since l² is at most a·b, d is at least 81·a·b and cannot vanish for nonzero tangents. The
    // tangents' lengths cancel out; their directions alone matter.
    const double d = 225.0 * a * b - 144.0 * l * l;
    offset1 = u * ((15.0 * b * p.Dot(u) - 12.0 * l * q.Dot(v)) / d);
    offset2 = v * ((15.0 * a * q.Dot(v) - 12.0 * l * p.Dot(u)) / d);
  } else if (hasU) {
    // Eliminating the free second offset leaves 81 = 15² - 12² as the divisor; the second then
    // follows from its own equation.
    offset1 = u * ((15.0 * p.Dot(u) - 12.0 * q.Dot(u)) / (81.0 * u.Length2()));
    offset2 = (q - offset1 * 12.0) * (1.0 / 15.0);
  } else if (hasV) {
    offset2 = v * ((15.0 * q.Dot(v) - 12.0 * p.Dot(v)) / (81.0 * v.Length2()));
    offset1 = (p - offset2 * 12.0) * (1.0 / 15.0);
  } else {
    // Both handles are free: (15p - 12q) / 81 reduced by 3, and the same mirrored.
    offset1 = (p * 5.0 - q * 4.0) * (1.0 / 27.0);
    offset2 = (q * 5.0 - p * 4.0) * (1.0 / 27.0);
  }
}

// Ends and offsets are rounded separately and then added, so a handle keeps its rounded offset
// from the rounded end. A start of 10.3 with an offset of 4.3 gives 14, not 15. The members
// offset1 and offset2 stay unrounded for the passes in Fit.
void FIT_MOMENTS::Result(CURVE* out, const IPOINT& t0, const IPOINT& t1) {
  Solve(t0, t1);
  const DPOINT p0 = Rounded(start);
  const DPOINT p3 = Rounded(end);
  *out = CURVE(ToIPoint(p0), ToIPoint(p0 + Rounded(offset1)), ToIPoint(p3 + Rounded(offset2)), ToIPoint(p3));
}

// --- FITSAMPLES ---------------------------------------------------------------------

bool FITSAMPLES::Sample(const CURVE& c, const DPOINT exact[4]) {
  // Flattens the rounded curve for the coarse search but keeps the unrounded control points for
  // the Newton step. The last sample's step becomes the scale, so that sample parameters run from
  // 0 to 1; false means there is nothing to search.
  for (int i = 0; i < 4; ++i) fit[i] = exact[i];
  samples[0] = FLATPOINT(c.p0, 0);
  const int n = c.FlattenIndexed(samples, kMaxFlatPoints);
  count = n > 0 ? n + 1 : 0;
  scale = n > 0 ? static_cast<double>(samples[n].step) : 0.0;
  return n > 0 && scale > 0.0;
}

// Finds the nearest point on the flattened curve first, then refines its parameter with a single
// Newton step. The guess only settles ties.
double FITSAMPLES::ClosestParameter(const DPOINT& p, double guess) const {
  auto paramOf = [this](int i) { return samples[i].step / scale; };
  double best = (DPOINT(samples[0].point) - p).Length2();
  double bestT = 0.0;
  auto offer = [&](double d2, double t) {
    // Where two places are equally near, as at a self-crossing, the one closer to the guess wins:
    // with candidates 0.2 and 0.8 and a guess of 0.7 it is 0.8.
    if (d2 < best || (d2 == best && DAbs(t - guess) < DAbs(bestT - guess))) {
      best = d2;
      bestT = t;
    }
  };
  for (int d = 1; d < count; ++d) {
    const DPOINT a(samples[d - 1].point);
    const DPOINT b(samples[d].point);
    const DPOINT ab = b - a;
    const double len2 = ab.Length2();
    // A segment without length counts as reached at its end, which avoids dividing by zero. A
    // negative s needs no offer, because the segment start also belongs to the previous segment,
    // or is the first sample, and was covered there.
    const double s = len2 > 0.0 ? (p - a).Dot(ab) / len2 : 1.0;
    if (s > 1.0) {
      offer((b - p).Length2(), paramOf(d));
    } else if (s >= 0.0) {
      const DPOINT foot = a + ab * s;
      const double t0 = paramOf(d - 1);
      // The parameter is interpolated along the segment: s = 0.4 between 0.25 and 0.5 gives 0.35.
      offer((foot - p).Length2(), t0 + (paramOf(d) - t0) * s);
    }
  }
  // One Newton step on (B(t) - P)·B'(t) over the fit in power form.  The
  // fit before rounding: with the rounded one the passes stall as soon as
  // the correction falls below a unit.
  const DPOINT& p0 = fit[0];
  const DPOINT& p1 = fit[1];
  const DPOINT& p2 = fit[2];
  const DPOINT& p3 = fit[3];
  const DPOINT ca = p3 - p2 * 3.0 + p1 * 3.0 - p0;
  const DPOINT cb = (p2 - p1 * 2.0 + p0) * 3.0;
  const DPOINT cc = (p1 - p0) * 3.0;
  auto at = [&](double t) { return ((ca * t + cb) * t + cc) * t + p0; };
  const double t = bestT;
  const DPOINT bt = at(t);
  const DPOINT d1 = (ca * (3.0 * t) + cb * 2.0) * t + cc;
  const DPOINT d2 = ca * (6.0 * t) + cb * 2.0;
  // f is half the derivative of the squared distance and fp is the derivative of f.
  const double f = (bt - p).Dot(d1);
  const double fp = d1.Dot(d1) + (bt - p).Dot(d2);
  if (fp == 0.0) return t;
  const double tn = t - f / fp;
  // Written as a negation so that a NaN is rejected along with values outside 0 to 1. The step is
  // then kept only if it does not move away from the point.
  if (!(tn >= 0.0 && tn <= 1.0)) return t;
  return (at(tn) - p).Length2() <= (bt - p).Length2() ? tn : t;
}

// --- recorded pieces --------------------------------------------------------------------

namespace {

class CurveItem final : public ACCURATE_ITEM {
 public:
  explicit CurveItem(const CURVE& c) : segment(c) {}
  void Replay(ACCURATE_FITTER* f) const override { f->AccumulateCurve(param, segment); }
  IPOINT EndPoint() const override { return segment.p3; }
  CURVE segment;
};

class VectorItem final : public ACCURATE_ITEM {
 public:
  explicit VectorItem(const VECTOR& v) : segment(v) {}
  void Replay(ACCURATE_FITTER* f) const override { f->AccumulateVector(param, segment); }
  IPOINT EndPoint() const override { return segment.p1; }
  VECTOR segment;
};

class PointItem final : public ACCURATE_ITEM {
 public:
  explicit PointItem(const DPOINT& p) : point(p) {}
  // Replays a line from wherever the fitter stands, so the items must be replayed in the order
  // they were recorded.
  void Replay(ACCURATE_FITTER* f) const override { f->AccumulatePoint(param, point); }
  // Only the search for the nearest parameter sees the truncated point; Replay uses the exact one.
  IPOINT EndPoint() const override { return {TruncToInt(point.x), TruncToInt(point.y)}; }
  DPOINT point;
};

}  // namespace

// --- ACCURATE_FITTER -----------------------------------------------------------------------

void ACCURATE_FITTER::Release() {
  // All items live in the pool and go with it, so both pointers must be cleared too. A null tail_
  // means that recording is off.
  pool_.FreeAll();
  items_ = nullptr;
  tail_ = nullptr;
}

void ACCURATE_FITTER::Begin(const DPOINT& p) {
  Reset(p);
  Release();
  // Has to follow Release, which clears tail_. Without Begin the pieces are summed but not
  // recorded.
  tail_ = &items_;
}

template <typename Item, typename Piece>
void ACCURATE_FITTER::Record(const Piece& piece) {
  // After a failed allocation recording stays off until the next Begin, so a list with gaps is
  // never replayed.
  if (tail_ == nullptr) return;
  static_assert(alignof(Item) <= BLOCKPOOL::kAlign, "pool records are 8-byte aligned");
  try {
    Item* item = new (pool_.Alloc(sizeof(Item))) Item(piece);
    // The Add methods extend the sums first, so length is already the end of this piece: pieces of
    // 30 and 50 record 30 and 80.
    item->param = length;
    *tail_ = item;
    tail_ = &item->next;
  } catch (const Error&) {
    Release();  // the sums keep the piece; the fit runs without re-parameterising
  }
}

void ACCURATE_FITTER::AddCurve(const CURVE& c) {
  AddCurveSpan(c);
  Record<CurveItem>(c);
}

void ACCURATE_FITTER::AddVector(const VECTOR& v) {
  AddVectorSpan(v);
  Record<VectorItem>(v);
}

void ACCURATE_FITTER::AddPoint(const DPOINT& p) {
  AddPointSpan(p);
  Record<PointItem>(p);
}

int ACCURATE_FITTER::RecordedItems() const {
  int n = 0;
  for (const ACCURATE_ITEM* i = items_; i != nullptr; i = i->next) ++n;
  return n;
}

// Fits once by distance travelled, then improves the parameters: each recorded end moves to the
// nearest parameter on the current fit, the sums are rebuilt from the items and solved again. The
// result takes its ends from the first fit and its handles from the last one.
void ACCURATE_FITTER::Fit(CURVE* out, const IPOINT& t0, const IPOINT& t1, int passes) {
  CURVE first;
  Result(&first, t0, t1);
  CURVE current = first;
  // The last item is pinned to 1, so a single item would leave no parameter to move.
  if (solved && tail_ != nullptr && length > 0.0 && passes > 0 && RecordedItems() >= 2) {
    // Brings the recorded ends into the 0 to 1 range of the samples: 30 and 80 become 0.375 and 1.
    for (ACCURATE_ITEM* i = items_; i != nullptr; i = i->next) i->param /= length;
    const DPOINT origin = start;
    DPOINT last1 = offset1;
    DPOINT last2 = offset2;
    for (int pass = 0; pass < passes; ++pass) {
      // Must be taken before Reset, which puts end back to the start of the chain.
      const DPOINT exact[4] = {start, start + offset1, end + offset2, end};
      if (!samples_.Sample(current, exact)) break;
      Reset(origin);
      for (ACCURATE_ITEM* i = items_; i != nullptr; i = i->next) {
        i->param = i->next == nullptr ? 1.0 : samples_.ClosestParameter(DPOINT(i->EndPoint()), i->param);
        i->Replay(this);
      }
      Result(&current, t0, t1);
      // Compares the unrounded offsets exactly, so movements too small to change the rounded curve
      // still earn another pass.
      const bool settled = offset1 == last1 && offset2 == last2;
      last1 = offset1;
      last2 = offset2;
      if (settled) break;
    }
  }
  Release();
  *out = CURVE(first.p0, current.p1, current.p2, first.p3);
}

// --- RESIDUAL_FITTER ----------------------------------------------------------------------------

void RESIDUAL_FITTER::Reset(const DPOINT& p) {
  FIT_MOMENTS::Reset(p);
  pointCount = 0;
  sumA = sumB = 0.0;
}

// Besides the moments, keeps 5040 · ∫ s|C|² ds in sumA and 5040 · ∫ s²|C|² ds in sumB, in closed
// form for the line from the chain's end. A line from 0 to 3 on one axis adds 102060 and 244944. A
// repeated point adds zero to both but is still counted.
int RESIDUAL_FITTER::AddPoint(const IPOINT& point) {
  const DPOINT q(point);
  const DPOINT p = end;
  const double h = (q - p).Length();
  const double a = length;
  const double b = a + h;
  const DPOINT d = q - p;
  const DPOINT s = q + p;
  const DPOINT m0 = p * (h * (2 * a + b)) + q * (h * (a + 2 * b));
  const DPOINT m1 = p * (h * (3 * a * a + 2 * a * b + b * b)) + q * (h * (a * a + 2 * a * b + 3 * b * b));
  const DPOINT hd = d * h;
  sumA += 210.0 * (hd.Dot(d * (a + b) + s * h) + 2.0 * m0.Dot(s));
  sumB += h * (105.0 * (d * (a + b)).Length2() - 7.0 * hd.Length2()) + 140.0 * m0.Dot(hd) + 210.0 * m1.Dot(s);
  // Comes last because it moves length and end, from which the terms above were worked out.
  AccumulatePoint(b, q);
  return ++pointCount;
}

void RESIDUAL_FITTER::AddVector(const VECTOR& v) {
  // Joins the chain to the vector's start with a line, which has no length if the chain already
  // ends there. Each vector counts as two points.
  AddPoint(v.p0);
  AddPoint(v.p1);
}

// Fits the chain and sets residual to 5040 · ∫ s(1-s)|C - fit|² ds over the parameter range 0 to
// 1. The square is expanded into a chain part, a cross part and a curve part, so the pieces need
// not be visited again.
CURVE* RESIDUAL_FITTER::ResultWithResidual(CURVE* out, const IPOINT& t0, const IPOINT& t1) {
  spanCopy = length;
  if (length == 0.0) {
    residual = 0.0;
    const IPOINT s = ToIPoint(Rounded(start));
    const IPOINT e = ToIPoint(Rounded(end));
    *out = CURVE(s, s, e, e);
    return out;
  }
  const double l = length;
  // The chain part. For the line from 0 to 3 it is (102060 - 244944/3) / 9 = 2268.
  residual = (sumA - sumB / l) / (l * l);
  Result(out, t0, t1);
  DPOINT m[5];
  double scale = l * l;
  for (int k = 0; k < 5; ++k) {
    m[k] = moments[k] * (1.0 / scale);
    scale *= l;
  }
  // Uses the rounded control points, so the residual judges the curve that is returned and not the
  // exact solution.
  const DPOINT p0(out->p0);
  const DPOINT p1(out->p1);
  const DPOINT p2(out->p2);
  const DPOINT p3(out->p3);
  const DPOINT d = p1 - p0;
  const DPOINT e = (p2 - p1) - (p1 - p0);
  const DPOINT f = (p3 - p2) - (p2 - p1) * 2.0 + (p1 - p0);
  // The cross part, from the curve's differences and the scaled moments. With control points 0, 1,
  // 2, 3 the example gives -4536.
  residual += -1680.0 * p0.Dot(m[0]) + (p0 * 840.0 - d * 2520.0).Dot(m[1]) + ((d - e) * 1512.0).Dot(m[2]) +
              (e * 1008.0 - f * 336.0).Dot(m[3]) + 240.0 * f.Dot(m[4]);
  const DPOINT u = p0 + p3;
  const DPOINT v = p3 - p0;
  const DPOINT w = p1 + p2;
  const DPOINT x = p2 - p1;
  // The curve's own part, 2268 in the example, which brings the total to zero for a perfect fit.
  residual += (u * 5.0 + w * 9.0).Length2() + 14.0 * u.Length2() + (v * 5.0 + x * 3.0).Length2() + 6.0 * v.Length2();
  return out;
}

}  // namespace eng
