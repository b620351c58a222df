// The segment fitter of traced outlines: pixel staircases between extrema
// and corners.  The two controls are constructed directly by making the
// cubic pass through chosen (averaged) samples, in a fixed sequence of
// attempts that depends on the kinds of the two ends; the first attempt
// within tolerance is refined by shortening or lengthening its arms.
// Every product is formed in 32 or 64 bits and clamped back to 16.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "kip/geometry/fitting/cfit_context.h"
#include "kip/runtime/fixed.h"

namespace kip {

namespace {

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32767, 32767)); }

// x / d rounded to nearest, halves away from zero.
int64_t DivRound(int64_t x, int64_t d) {
  if (d < 0) x = -x, d = -d;
  return x >= 0 ? (x + d / 2) / d : -((-x + d / 2) / d);
}

int32_t Advance(const CFitContext& c, int32_t i, int32_t k) {
  for (int32_t j = 0; j < k; ++j) i = CFitNext(c, i);
  return i;
}

CFitVec Avg3(const CFitContext& c, int32_t i) {
  const CFitVec a = CFitAt(c, CFitPrev(c, i)), b = CFitAt(c, i), d = CFitAt(c, CFitNext(c, i));
  return CFitVec{Clamp16((int32_t{a.x} + b.x + d.x) / 3), Clamp16((int32_t{a.y} + b.y + d.y) / 3)};
}

bool IsVert(uint8_t mark) { return mark == kCFitVerticalExtremum; }
bool IsHorz(uint8_t mark) { return mark == kCFitHorizontalExtremum; }

struct Controls {
  CFitVec c1, c2;
};

// Through q1 at t = 1/3 and q2 at t = 2/3.
Controls ThroughThirds(CFitVec p0, CFitVec p3, CFitVec q1, CFitVec q2) {
  auto one = [](int64_t P0, int64_t P3, int64_t Q1, int64_t Q2, int16_t* c1, int16_t* c2) {
    const int64_t e = 27 * Q1 - 8 * P0 - P3, g = 27 * Q2 - P0 - 8 * P3;
    *c1 = Clamp16(DivRound(2 * e - g, 18));
    *c2 = Clamp16(DivRound(2 * g - e, 18));
  };
  Controls r;
  one(p0.x, p3.x, q1.x, q2.x, &r.c1.x, &r.c2.x);
  one(p0.y, p3.y, q1.y, q2.y, &r.c1.y, &r.c2.y);
  return r;
}

// Through q1 at t = 1/4 and q2 at t = 3/4.
Controls ThroughQuarters(CFitVec p0, CFitVec p3, CFitVec q1, CFitVec q2) {
  auto one = [](int64_t P0, int64_t P3, int64_t Q1, int64_t Q2, int16_t* c1, int16_t* c2) {
    const int64_t e = 64 * Q1 - 27 * P0 - P3, g = 64 * Q2 - P0 - 27 * P3;
    *c1 = Clamp16(DivRound(3 * e - g, 72));
    *c2 = Clamp16(DivRound(3 * g - e, 72));
  };
  Controls r;
  one(p0.x, p3.x, q1.x, q2.x, &r.c1.x, &r.c2.x);
  one(p0.y, p3.y, q1.y, q2.y, &r.c1.y, &r.c2.y);
  return r;
}

// Through q1 and q2 at the parameters their projections on the chord give
// (in 1/4096ths); the samples themselves when the system is singular.
Controls ThroughProjections(CFitVec p0, CFitVec p3, CFitVec q1, CFitVec q2) {
  const int64_t cx = int64_t{p3.x} - p0.x, cy = int64_t{p3.y} - p0.y;
  const int64_t l2 = cx * cx + cy * cy;
  Controls keep{q1, q2};
  if (l2 == 0) return keep;
  auto param = [&](CFitVec q) {
    const int64_t d = (int64_t{q.x} - p0.x) * cx + (int64_t{q.y} - p0.y) * cy;
    return std::clamp<int64_t>(d * 4096 / l2, 1, 4095);
  };
  const int64_t t1 = param(q1), t2 = param(q2);
  constexpr int64_t S = 4096;
  // Bernstein weights in S^3 units.
  auto w = [&](int64_t t, int64_t* b0, int64_t* b1, int64_t* b2, int64_t* b3) {
    const int64_t u = S - t;
    *b0 = u * u * u;
    *b1 = 3 * u * u * t;
    *b2 = 3 * u * t * t;
    *b3 = t * t * t;
  };
  int64_t a0, a1, a2, a3, b0, b1, b2, b3;
  w(t1, &a0, &a1, &a2, &a3);
  w(t2, &b0, &b1, &b2, &b3);
  // Scale down to keep the determinant within 64 bits.
  constexpr int64_t D = 1 << 18;
  a0 /= D, a1 /= D, a2 /= D, a3 /= D, b0 /= D, b1 /= D, b2 /= D, b3 /= D;
  const int64_t det = a1 * b2 - a2 * b1;
  if (det == 0) return keep;
  Controls r;
  auto solve = [&](int64_t P0, int64_t P3, int64_t Q1, int64_t Q2, int16_t* c1, int16_t* c2) {
    const int64_t r1 = Q1 * (S * S * S / D) - a0 * P0 - a3 * P3;
    const int64_t r2 = Q2 * (S * S * S / D) - b0 * P0 - b3 * P3;
    *c1 = Clamp16(DivRound(r1 * b2 - r2 * a2, det));
    *c2 = Clamp16(DivRound(a1 * r2 - b1 * r1, det));
  };
  solve(p0.x, p3.x, q1.x, q2.x, &r.c1.x, &r.c2.x);
  solve(p0.y, p3.y, q1.y, q2.y, &r.c1.y, &r.c2.y);
  return r;
}

int16_t& Coord(CFitVec& v, int axis) { return axis == 0 ? v.x : v.y; }
int16_t CoordOf(CFitVec v, int axis) { return axis == 0 ? v.x : v.y; }

// The sample within `window` of index i whose `axis` coordinate is nearest
// to `want` (i itself wins ties).
int32_t NearestIn(const CFitContext& c, int32_t i, int32_t window, int axis, int32_t want) {
  int32_t best = i;
  int32_t bestD = std::abs(CoordOf(CFitAt(c, i), axis) - want);
  int32_t f = i, b = i;
  for (int32_t k = 0; k < window; ++k) {
    f = CFitNext(c, f);
    b = CFitPrev(c, b);
    for (int32_t j : {f, b}) {
      const int32_t d = std::abs(CoordOf(CFitAt(c, j), axis) - want);
      if (d < bestD) bestD = d, best = j;
    }
  }
  return best;
}

// Both ends extrema of the same kind: both controls keep their anchor's
// fixed coordinate; the other coordinate passes through the samples met
// where the cubic's fixed coordinate is at t = 1/3 and 2/3.
Controls BothSame(const CFitContext& c, CFitVec p0, CFitVec p3, int32_t i1, int32_t i2, int32_t n, int axis) {
  const int32_t f0 = CoordOf(p0, axis), f3 = CoordOf(p3, axis);
  const int32_t at1 = static_cast<int32_t>(DivRound(20 * int64_t{f0} + 7 * f3, 27));
  const int32_t at2 = static_cast<int32_t>(DivRound(7 * int64_t{f0} + 20 * f3, 27));
  const CFitVec q1 = CFitAt(c, NearestIn(c, i1, n / 6, axis, at1));
  const CFitVec q2 = CFitAt(c, NearestIn(c, i2, n / 6, axis, at2));
  Controls r = ThroughThirds(p0, p3, q1, q2);
  Coord(r.c1, axis) = CoordOf(p0, axis);
  Coord(r.c2, axis) = CoordOf(p3, axis);
  return r;
}

// One end an extremum: its control keeps the anchor's fixed coordinate;
// the other control's coordinate on that axis is interpolated with it fixed.
Controls OneEnd(const CFitContext& c, CFitVec p0, CFitVec p3, int32_t i1, int32_t i2, int32_t n, bool atStart,
                int axis, bool quarters) {
  const int32_t window = quarters ? n / 6 : n / 5;
  const CFitVec a1 = Avg3(c, i1), a2 = Avg3(c, i2);
  Controls r = quarters ? ThroughQuarters(p0, p3, a1, a2) : ThroughThirds(p0, p3, a1, a2);
  const int64_t P0 = CoordOf(p0, axis), P3 = CoordOf(p3, axis);
  if (atStart) {
    Coord(r.c1, axis) = static_cast<int16_t>(P0);
    // The free control through the sample nearest the prediction at i2.
    const CFitVec q = CFitAt(c, NearestIn(c, i2, window, axis, CoordOf(a2, axis)));
    const int64_t Q = CoordOf(q, axis);
    // Through q at t2 with C1 = P0: quarters 9*C1 + 27*C2 = 64Q - P0 - 27P3.
    Coord(r.c2, axis) = quarters ? Clamp16(DivRound(64 * Q - P0 - 27 * P3 - 9 * P0, 27))
                                 : Clamp16(DivRound(27 * Q - P0 - 8 * P3 - 6 * P0, 12));
  } else {
    Coord(r.c2, axis) = static_cast<int16_t>(P3);
    const CFitVec q = CFitAt(c, NearestIn(c, i1, window, axis, CoordOf(a1, axis)));
    const int64_t Q = CoordOf(q, axis);
    Coord(r.c1, axis) = quarters ? Clamp16(DivRound(64 * Q - 27 * P0 - P3 - 9 * P3, 27))
                                 : Clamp16(DivRound(27 * Q - 8 * P0 - P3 - 6 * P3, 12));
  }
  return r;
}

// A quarter arc from a vertical-tangent extremum to a horizontal one (vh)
// or the mirror, through q at t = 1/2.
Controls QuarterArc(CFitVec p0, CFitVec p3, CFitVec q, bool vh) {
  Controls r;
  auto third = [](int64_t v) { return DivRound(v, 3); };
  if (vh) {
    r.c1.x = p0.x;
    r.c2.y = p3.y;
    r.c2.x = Clamp16(third(8 * int64_t{q.x}) - p3.x / 3 - third(4 * int64_t{p0.x}));
    r.c1.y = Clamp16(third(8 * int64_t{q.y}) - p0.y / 3 - third(4 * int64_t{p3.y}));
  } else {
    r.c1.y = p0.y;
    r.c2.x = p3.x;
    r.c1.x = Clamp16(third(8 * int64_t{q.x}) - p0.x / 3 - third(4 * int64_t{p3.x}));
    r.c2.y = Clamp16(third(8 * int64_t{q.y}) - p3.y / 3 - third(4 * int64_t{p0.y}));
  }
  return r;
}

// The cubic's largest distance (squared) from the samples of the range,
// looked at from the curve: the scoring walks the samples forward along
// the curve and does not see a loop or a bulge that the curve makes
// between two neighbouring samples.
int64_t CurveStraySquared(const CFitContext& c) {
  const CFitVec p0 = CFitAt(c, c.rangeStart), p3 = CFitAt(c, c.rangeEnd);
  int64_t worst = 0;
  constexpr int kSteps = 16;
  for (int k = 1; k < kSteps; ++k) {
    const int64_t t = k, u = kSteps - k, d = int64_t{kSteps} * kSteps * kSteps;
    const int64_t bx = u * u * u * p0.x + 3 * u * u * t * c.c1.x + 3 * u * t * t * c.c2.x + t * t * t * p3.x;
    const int64_t by = u * u * u * p0.y + 3 * u * u * t * c.c1.y + 3 * u * t * t * c.c2.y + t * t * t * p3.y;
    int64_t best = INT64_MAX;
    for (int32_t i = c.rangeStart, guard = 0; guard <= c.count; ++guard) {
      const int64_t dx = int64_t{c.p[i].x} * d - bx, dy = int64_t{c.p[i].y} * d - by;
      // In units of 1/d, kept within 64 bits by dividing before squaring.
      const int64_t ex = dx / d, ey = dy / d;
      best = std::min(best, ex * ex + ey * ey);
      if (i == c.rangeEnd) break;
      const int32_t n = CFitNext(c, i);
      if (n == i) break;
      i = n;
    }
    worst = std::max(worst, best);
  }
  return worst;
}

bool Strays(const CFitContext& c) {
  const int64_t tol = c.params.tolerance;
  return CurveStraySquared(c) > tol * tol;
}

}  // namespace

// Short or nearly straight spans: 20-unit handles along the tangent at
// extremum ends, the index-third samples at other ends.
void CFitExtremumHandles(const CFitContext& c, CFitVec p0, CFitVec p3, uint8_t m0, uint8_t m3, int32_t i1, int32_t i2,
                         CFitVec* c1, CFitVec* c2) {
  auto handle = [](CFitVec from, CFitVec to, uint8_t mark, CFitVec fallback) {
    if (IsHorz(mark)) return CFitVec{Clamp16(int32_t{from.x} + (to.x >= from.x ? 20 : -20)), from.y};
    if (IsVert(mark)) return CFitVec{from.x, Clamp16(int32_t{from.y} + (to.y >= from.y ? 20 : -20))};
    return fallback;
  };
  *c1 = handle(p0, p3, m0, CFitAt(c, i1));
  *c2 = handle(p3, p0, m3, CFitAt(c, i2));
}

// Shortens (or lengthens) each free arm by tenths while the error sum falls.
void CFitRefineArms(CFitContext& c, bool corner0, bool corner3) {
  const CFitVec p0 = CFitAt(c, c.rangeStart), p3 = CFitAt(c, c.rangeEnd);
  CFitEvaluate(c);
  int32_t best = c.errorSum;
  auto refine = [&](CFitVec& ctl, CFitVec anchor, bool corner) {
    for (int dir : {-1, 1}) {
      bool improved = false;
      for (int step = 0; step < 13; ++step) {
        const CFitVec keep = ctl;
        if (corner) {
          // Towards the chord by a sixth of the distance from it.
          const int64_t cx = int64_t{p3.x} - p0.x, cy = int64_t{p3.y} - p0.y;
          const int64_t len = IntHypot(Clamp16(cx), Clamp16(cy));
          if (len > 0) {
            const int64_t side = ((int64_t{ctl.x} - p0.x) * cy - (int64_t{ctl.y} - p0.y) * cx) / len;
            const int64_t move = side / 6;
            ctl.x = Clamp16(ctl.x - DivRound(move * cy, len));
            ctl.y = Clamp16(ctl.y + DivRound(move * cx, len));
          }
        }
        const int32_t dx = int32_t{ctl.x} - anchor.x, dy = int32_t{ctl.y} - anchor.y;
        const int32_t d = IntHypot(Clamp16(dx), Clamp16(dy));
        if (d > 0) {
          const int32_t s = std::max(1, d / 10);
          const int32_t nd = std::max(0, d + dir * s);
          ctl.x = Clamp16(anchor.x + DivRound(int64_t{dx} * nd, d));
          ctl.y = Clamp16(anchor.y + DivRound(int64_t{dy} * nd, d));
        }
        CFitEvaluate(c);
        if (c.errorSum < best) {
          best = c.errorSum;
          improved = true;
        } else {
          ctl = keep;
          break;
        }
      }
      if (improved) break;
    }
  };
  const CFitVec keep1 = c.c1, keep2 = c.c2;
  refine(c.c1, p0, corner0);
  refine(c.c2, p3, corner3);
  // Refined arms that let the curve stray from the samples are given up.
  if ((c.c1 != keep1 || c.c2 != keep2) && Strays(c)) {
    c.c1 = keep1;
    c.c2 = keep2;
  }
  CFitEvaluate(c);
}

void CFitTraceReleasePending(CFitContext& c) {
  if (!c.pending) return;
  c.pending = false;
  CFitEmitAnchor(c, c.pendAnchor, c.pendC1, c.pendC2, c.pendMark, c.pendPressure);
}

namespace {

bool IsJoint(uint8_t mark) { return mark == kCFitSplit || mark == kCFitSmooth; }

CFitVec Add(CFitVec a, CFitVec b) { return CFitVec{CFitSat(int32_t{a.x} + b.x), CFitSat(int32_t{a.y} + b.y)}; }
CFitVec Sub(CFitVec a, CFitVec b) { return CFitVec{CFitSat(int32_t{a.x} - b.x), CFitSat(int32_t{a.y} - b.y)}; }
CFitVec Neg(CFitVec a) { return CFitVec{CFitSat(-int32_t{a.x}), CFitSat(-int32_t{a.y})}; }
int16_t Length(CFitVec v) { return IntHypot(v.x, v.y); }
int64_t Dot(CFitVec a, CFitVec b) { return int64_t{a.x} * b.x + int64_t{a.y} * b.y; }

// True when the angle between u and v is at most the one whose cosine is
// cosine / 1000 (false when either is zero).
bool Within(CFitVec u, CFitVec v, int64_t cosine) {
  const int64_t lu = Length(u), lv = Length(v);
  if (lu == 0 || lv == 0) return false;
  return Dot(u, v) * 1000 >= cosine * lu * lv;
}

constexpr int64_t kCos15 = 966, kCos30 = 866, kCos45 = 707;

}  // namespace

CFitVec CFitAimAlong(CFitVec direction, CFitVec control, CFitVec anchor) {
  if (direction.x == 0 && direction.y == 0) return control;
  return PointOffsetAlong(direction, Length(Sub(control, anchor)), anchor);
}

void CFitAimAtEighth(CFitVec* control, CFitVec end, CFitVec q, CFitVec p0, CFitVec p3) {
  const int64_t fromArm = CFitSegmentDistance(end, *control, q);
  const int64_t fromChord = CFitSegmentDistance(p0, p3, q);
  if (fromArm > 2 * fromChord) *control = CFitAimAlong(Sub(q, end), *control, end);
}

void CFitLimitToTangent(CFitVec* control, CFitVec anchor, CFitVec estimate, bool corner) {
  const CFitVec arm = Sub(*control, anchor);
  if ((arm.x == 0 && arm.y == 0) || (estimate.x == 0 && estimate.y == 0)) return;
  const int64_t nearCos = corner ? kCos30 : kCos15, farCos = corner ? kCos45 : kCos30;
  if (Within(arm, estimate, nearCos)) return;
  const CFitVec onRay = PointOffsetAlong(estimate, Length(arm), anchor);
  if (!Within(arm, estimate, farCos)) {
    *control = onRay;
  } else {
    *control = CFitVec{CFitSat((int32_t{control->x} + onRay.x) / 2), CFitSat((int32_t{control->y} + onRay.y) / 2)};
  }
}

int16_t CFitTraceSegment(CFitContext& c, int32_t a, int32_t b, int16_t* split) {
  if (a == b) {
    CFitTraceReleasePending(c);
    return 1;
  }
  CFitChordLength(c, a, b);
  const CFitVec p0 = CFitAt(c, a), p3 = CFitAt(c, b);
  uint8_t m0 = c.p[a].mark, m3 = c.p[b].mark;
  const int32_t n = CFitSpan(c, a, b);
  const int32_t third1 = Advance(c, a, n / 3), third2 = Advance(c, a, static_cast<int32_t>(DivRound(2 * n, 3)));
  auto emit = [&]() { CFitEmitAnchor(c, p0, c.c1, c.c2, c.p[a].mark, c.p[a].pressure); };
  if (n < 3 || (c.closed && n <= 4)) {
    CFitTraceReleasePending(c);
    const int16_t chord = IntHypot(Clamp16(int32_t{p3.x} - p0.x), Clamp16(int32_t{p3.y} - p0.y));
    const int16_t arm = Clamp16(DivRound(39 * int64_t{chord}, 100));
    if (IsHorz(m0) && IsVert(m3)) {
      c.c1 = PointOffsetAlong(CFitVec{Clamp16(int32_t{p3.x} - p0.x), 0}, arm, p0);
      c.c2 = PointOffsetAlong(CFitVec{0, Clamp16(int32_t{p0.y} - p3.y)}, arm, p3);
    } else if (IsVert(m0) && IsHorz(m3)) {
      c.c1 = PointOffsetAlong(CFitVec{0, Clamp16(int32_t{p3.y} - p0.y)}, arm, p0);
      c.c2 = PointOffsetAlong(CFitVec{Clamp16(int32_t{p0.x} - p3.x), 0}, arm, p3);
    } else if (n < 2) {
      c.c1 = p0;
      c.c2 = p3;
      c.prevEnd = static_cast<int16_t>(b);
      c.prevC2 = p3;
      CFitEmitLine(c, a, b);
      return 1;
    } else {
      CFitExtremumHandles(c, p0, p3, m0, m3, third1, third2, &c.c1, &c.c2);
    }
    c.prevEnd = static_cast<int16_t>(b);
    c.prevC2 = c.c2;
    emit();
    return 1;
  }
  // A corner next to a split anchor close by, whose outer neighbour is an
  // anchor straight above or beside it, is fitted as the extremum it is.
  if (CFitApproxDist(c.p[a], c.p[b]) <= 49) {
    auto infer = [&](uint8_t& mark, CFitVec p, int32_t outer) {
      if (CFitIsAnchor(c, outer)) {
        const CFitVec o = CFitAt(c, outer);
        if (std::abs(int32_t{o.x} - p.x) <= 4) mark = kCFitVerticalExtremum;
        else if (std::abs(int32_t{o.y} - p.y) < 5) mark = kCFitHorizontalExtremum;
      }
    };
    if (m3 == kCFitCorner && m0 == kCFitSplit) infer(m3, p3, CFitNext(c, b));
    else if (m0 == kCFitCorner && m3 == kCFitSplit) infer(m0, p0, CFitPrev(c, a));
  }
  // Directions at the two ends (D3 points back from the end), and the join
  // with the segment that ended here.
  CFitVec d0 = CFitForwardTangent(c, a);
  if (CFitKind(m0) == kCFitSmooth) d0 = Add(d0, CFitBackwardTangent(c, a));
  CFitVec d3 = CFitBackwardTangent(c, b);
  if (CFitKind(m3) == kCFitSmooth) d3 = Add(d3, CFitForwardTangent(c, b));
  d3 = Neg(d3);
  c.d0 = d0;
  c.d3 = d3;
  const CFitVec join = CFitKind(m0) == kCFitSmooth && a == c.prevEnd ? Sub(p0, c.prevC2) : CFitVec{};
  // A sharply turning split anchor at the end is a corner.
  if (m3 == kCFitSplit && c.p[b].angle > std::min(c.params.cornerAngle - 20, 50)) {
    c.p[b].mark = kCFitCorner;
    m3 = kCFitCorner;
  }
  // The direction the held-back segment's second control is lined up with.
  CFitVec aim = Add(CFitBackwardTangent(c, a), join);
  // Releases the held-back segment, then holds this one back when it ends at
  // a smooth joint, else emits it.
  auto finish = [&]() -> int16_t {
    if (c.pending) {
      c.pendC2 = CFitAimAlong(Neg(aim), c.pendC2, p0);
      CFitTraceReleasePending(c);
    }
    c.prevEnd = static_cast<int16_t>(b);
    c.prevC2 = c.c2;
    if (IsJoint(c.p[b].mark) && b != CFitFirstAnchor(c) && c.c2 != p3) {
      c.pending = true;
      c.pendAnchor = p0;
      c.pendC1 = c.c1;
      c.pendC2 = c.c2;
      c.pendMark = c.p[a].mark;
      c.pendPressure = c.p[a].pressure;
      return 1;
    }
    emit();
    return 1;
  };
  // Nearly straight: no sample more than 12 units from the chord.
  {
    int32_t worst = 0;
    for (int32_t i = CFitNext(c, a); i != b; i = CFitNext(c, i)) {
      worst = std::max(worst, CFitSegmentDistance(p0, p3, CFitAt(c, i)));  // squared
      if (worst > 12 * 12) break;
    }
    if (worst <= 12 * 12) {
      CFitExtremumHandles(c, p0, p3, m0, m3, third1, third2, &c.c1, &c.c2);
      if (c.pending) {
        // A straight span is not bent to meet the held-back segment: when
        // turning its first control along the joint's direction takes it
        // past the tolerance, the joint turns too sharply to be smooth and
        // becomes a corner (the held-back segment goes out unchanged).
        const CFitVec straight = c.c1;
        c.c1 = CFitAimAlong(aim, c.c1, p0);
        CFitEvaluate(c);
        if (c.worst > c.params.tolerance || Strays(c)) {
          c.c1 = straight;
          CFitTraceReleasePending(c);
          c.p[a].mark = m0 = kCFitCorner;
        }
      }
      CFitRefineArms(c, CFitKind(m0) == kCFitCorner, !IsVert(m3) && !IsHorz(m3));
      return finish();
    }
  }
  // Curved: the attempts for the kinds of the two ends.
  if (CFitKind(m0) == kCFitTangent) m0 = kCFitCorner;
  if (CFitKind(m3) == kCFitTangent) m3 = kCFitCorner;
  const int32_t q1 = Advance(c, a, (n + 2) / 4), q3 = Advance(c, a, static_cast<int32_t>(DivRound(3 * n, 4)));
  const int32_t mid = CFitMid(c, a, b);
  // The samples nearest a third, a half and two thirds of the polyline.
  int32_t l1 = third1, lm = mid, l2 = third2;
  {
    const int32_t total = c.rangeLength;
    int32_t s = 0;
    bool g1 = false, gm = false, g2 = false;
    for (int32_t i = a; i != b;) {
      const int32_t nx = CFitNext(c, i);
      s += CFitApproxDist(c.p[i], c.p[nx]);
      i = nx;
      if (!g1 && 3 * s >= total) l1 = i, g1 = true;
      if (!gm && 2 * s >= total) lm = i, gm = true;
      if (!g2 && 3 * s >= 2 * total) l2 = i, g2 = true;
    }
    if (!(g1 && gm && g2) || l1 == a || l2 == b) l1 = third1, lm = mid, l2 = third2;
  }
  // Whether each end's direction lies within 45 degrees of its quarter
  // chord: only then are its control's directions limited.
  const bool tangent0 = Within(d0, Sub(CFitAt(c, q1), p0), kCos45);
  const bool tangent3 = Within(d3, Sub(CFitAt(c, q3), p3), kCos45);
  const CFitVec eighth1 = Avg3(c, Advance(c, a, n / 8));
  const CFitVec eighth7 = Avg3(c, Advance(c, a, static_cast<int32_t>(DivRound(7 * n, 8))));
  const bool v0 = IsVert(m0), h0 = IsHorz(m0), v3 = IsVert(m3), h3 = IsHorz(m3);
  const bool corner0 = CFitKind(m0) == kCFitCorner, corner3 = CFitKind(m3) == kCFitCorner;
  Controls tries[5];
  int count = 0;
  if (v0 && v3) {
    tries[count++] = BothSame(c, p0, p3, third1, third2, n, 0);
    tries[count++] = BothSame(c, p0, p3, l1, l2, n, 0);
  } else if (h0 && h3) {
    tries[count++] = BothSame(c, p0, p3, third1, third2, n, 1);
    tries[count++] = BothSame(c, p0, p3, l1, l2, n, 1);
  } else if (v0 && h3) {
    tries[count++] = QuarterArc(p0, p3, Avg3(c, mid), true);
    tries[count++] = QuarterArc(p0, p3, Avg3(c, lm), true);
  } else if (h0 && v3) {
    tries[count++] = QuarterArc(p0, p3, Avg3(c, mid), false);
    tries[count++] = QuarterArc(p0, p3, Avg3(c, lm), false);
  } else if (v0 || h0) {
    const int axis = v0 ? 0 : 1;
    tries[count++] = OneEnd(c, p0, p3, third1, third2, n, true, axis, false);
    tries[count++] = OneEnd(c, p0, p3, q1, q3, n, true, axis, true);
    tries[count++] = OneEnd(c, p0, p3, l1, l2, n, true, axis, false);
  } else if (v3 || h3) {
    const int axis = v3 ? 0 : 1;
    tries[count++] = OneEnd(c, p0, p3, third1, third2, n, false, axis, false);
    tries[count++] = OneEnd(c, p0, p3, q1, q3, n, false, axis, true);
    tries[count++] = OneEnd(c, p0, p3, l1, l2, n, false, axis, false);
  } else {
    tries[count++] = ThroughThirds(p0, p3, Avg3(c, third1), Avg3(c, third2));
    tries[count++] = ThroughProjections(p0, p3, Avg3(c, third1), Avg3(c, third2));
    tries[count++] = ThroughQuarters(p0, p3, Avg3(c, q1), Avg3(c, q3));
    tries[count++] = ThroughProjections(p0, p3, Avg3(c, q1), Avg3(c, q3));
    tries[count++] = ThroughThirds(p0, p3, Avg3(c, l1), Avg3(c, l2));
  }
  // The free controls (those an extremum end does not fix).
  const bool free1 = !(v0 || h0), free2 = !(v3 || h3);
  const CFitVec aimBefore = aim;
  int taken = -1;
  for (int k = 0; k < count; ++k) {
    c.c1 = tries[k].c1;
    c.c2 = tries[k].c2;
    aim = aimBefore;
    if (free1) {
      CFitAimAtEighth(&c.c1, p0, eighth1, p0, p3);
      if (c.pending) {
        CFitLimitToTangent(&c.c1, p0, d0, false);
        aim = Add(Sub(c.c1, p0), join);
        c.c1 = CFitAimAlong(aim, c.c1, p0);
      } else if (tangent0) {
        CFitLimitToTangent(&c.c1, p0, d0, corner0);
      }
    }
    if (free2) {
      if (!(v0 && k == 2)) CFitAimAtEighth(&c.c2, p3, eighth7, p0, p3);
      if (tangent3) CFitLimitToTangent(&c.c2, p3, d3, corner3);
    }
    CFitEvaluate(c);
    if (c.worst <= c.params.tolerance && !Strays(c)) {
      taken = k;
      break;
    }
  }
  if (taken < 0) {
    // Split at the worst sample, smoothed towards its neighbours first.
    int16_t at = c.worstIndex;
    if (at == a || at == b) at = static_cast<int16_t>(mid);
    const CFitVec avg = Avg3(c, at);
    c.p[at].x = avg.x;
    c.p[at].y = avg.y;
    if (split) *split = at;
    return 0;
  }
  // Overshoot guard: a control at an extremum never passes to the far side
  // of its anchor when the neighbouring anchors lie on that side.
  const CFitVec before = CFitAt(c, CFitPrevAnchor(c, a)), after = CFitAt(c, CFitNextAnchor(c, b));
  auto guard = [](int16_t& ctl, int16_t p, int16_t far, int16_t neighbour) {
    if (ctl < p && far > p && neighbour < p) ctl = Clamp16(int32_t{p} + 3);
    else if (ctl > p && far < p && neighbour > p) ctl = Clamp16(int32_t{p} - 3);
  };
  if (v0) guard(c.c1.y, p0.y, p3.y, before.y);
  if (h0) guard(c.c1.x, p0.x, p3.x, before.x);
  if (v3) guard(c.c2.y, p3.y, p0.y, after.y);
  if (h3) guard(c.c2.x, p3.x, p0.x, after.x);
  CFitRefineArms(c, corner0, !v3 && !h3);
  return finish();
}

}  // namespace kip
