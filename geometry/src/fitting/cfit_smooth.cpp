// The curve fitter's smooth segments: scoring a trial cubic against the
// samples of a range, the search for the two control-arm lengths, snapping
// end directions to the reference angle, and the split at that angle.
#include <algorithm>
#include <cstdlib>

#include "kip/geometry/fitting/cfit_context.h"
#include "kip/runtime/fixed.h"

namespace kip {
namespace {

// A range of samples is fitted with one cubic by trying control-arm lengths and scoring each
// trial. CFitSmoothSegment fixes the end directions, then repeatedly changes the arms in c and
// calls CFitEvaluate, which leaves its score, worst error and worst sample in c as well. The
// evaluator reads its range and length from c, so these have to be set before the first trial. A
// good enough fit is emitted; otherwise the caller gets a sample at which to divide the range.
int16_t MulDiv(int32_t a, int32_t b, int32_t c) {
  return CFitSat(ShortMulDiv(CFitSat(a), CFitSat(b), static_cast<int16_t>(c)));
}

// One axis of the power-form cubic at s / len (Horner, truncating).
int16_t Horner(int16_t p0, int16_t b, int16_t c, int16_t d, int16_t s, int16_t len) {
  int32_t v = MulDiv(d, s, len);
  // Each stage is saturated before the next multiplication takes it. len must not be 0, which
  // CFitEvaluate ensures by returning early.
  v = MulDiv(CFitSat(v + c), s, len);
  v = MulDiv(CFitSat(v + b), s, len);
  return CFitSat(v + p0);
}

struct Coefficients {
  int16_t bx, cx, dx, by, cy, dy;
};

Coefficients Form(CFitVec p0, CFitVec c1, CFitVec c2, CFitVec p3) {
  Coefficients k;
  k.bx = CFitSat(3 * (int32_t{c1.x} - p0.x));
  k.cx = CFitSat(3 * (int32_t{c2.x} - c1.x) - k.bx);
  // d is whatever remains, so at s = len the terms add up to p3 unless something saturated. Evenly
  // spaced 0, 10, 20, 30 give b = 30 and c = d = 0, a straight line.
  k.dx = CFitSat(int32_t{p3.x} - k.cx - k.bx - p0.x);
  k.by = CFitSat(3 * (int32_t{c1.y} - p0.y));
  k.cy = CFitSat(3 * (int32_t{c2.y} - c1.y) - k.by);
  k.dy = CFitSat(int32_t{p3.y} - k.cy - k.by - p0.y);
  return k;
}

int16_t ErrorAt(const Coefficients& k, CFitVec p0, const CFitPoint& q, int16_t s, int16_t len) {
  const int16_t x = Horner(p0.x, k.bx, k.cx, k.dx, s, len);
  const int16_t y = Horner(p0.y, k.by, k.cy, k.dy, s, len);
  return IntHypot(CFitSat(int32_t{q.x} - x), CFitSat(int32_t{q.y} - y));
}

CFitVec Snap(CFitVec dir, int16_t balance) {
  const Fixed b = static_cast<Fixed>(static_cast<uint32_t>(static_cast<int32_t>(balance)) << 16);
  // C and S are the cosine and sine scaled to 256, enough precision for a direction in 16 bits.
  const int16_t C = FixedRound(static_cast<Fixed>(static_cast<uint32_t>(FixedCosDeg(b)) << 8));
  const int16_t S = FixedRound(static_cast<Fixed>(static_cast<uint32_t>(FixedSinDeg(b)) << 8));
  const int16_t a = IntAtan2Deg(dir.x, dir.y);
  const int32_t d = std::abs(int32_t{a} - balance);
  if (d <= 5) return CFitVec{C, S};
  // Everything between the two near-parallel cases turns to the perpendicular, on the side given
  // by the sign of a. With balance 0 and a = 90 the result is (0, 256).
  if (d < 175) {
    if (a > 0) return CFitVec{CFitSat(-S), C};
    if (a < 0) return CFitVec{S, CFitSat(-C)};
    return dir;
  }
  return CFitVec{CFitSat(-C), CFitSat(-S)};
}

CFitVec AddVec(CFitVec a, CFitVec b) { return CFitVec{CFitSat(int32_t{a.x} + b.x), CFitSat(int32_t{a.y} + b.y)}; }

// A range on a closed path may count past the last sample: with 50 samples, 53 becomes 3.
int16_t Wrap(const CFitContext& c, int32_t i) {
  while (i >= c.count && c.count > 0) i -= c.count;
  return static_cast<int16_t>(i);
}

}  // namespace

// The direction may have any length, as it is divided out: (3,4) with distance 10 moves the point
// by (6,8). A zero direction leaves the point where it is.
CFitVec PointOffsetAlong(CFitVec direction, int16_t distance, CFitVec point) {
  const int16_t len = IntHypot(direction.x, direction.y);
  if (len == 0) return point;
  return CFitVec{CFitSat(int32_t{point.x} + MulDiv(direction.x, distance, len)),
                 CFitSat(int32_t{point.y} + MulDiv(direction.y, distance, len))};
}

void CFitEvaluate(CFitContext& c) {
  c.errorSum = 0;
  c.worst = 0;
  const int32_t start = c.rangeStart, end = c.rangeEnd;
  c.worstIndex = static_cast<int16_t>(start);
  const int16_t len = c.rangeLength;
  if (len == 0) return;
  const bool smooth = c.params.smoothInput != 0;
  const CFitVec p0 = CFitAt(c, start), p3 = CFitAt(c, end);
  if (smooth) {
    c.c1 = PointOffsetAlong(c.d0, c.arm1, p0);
    c.c2 = PointOffsetAlong(c.d3, c.arm2, p3);
  }
  const Coefficients k = Form(p0, c.c1, c.c2, p3);
  const int16_t step = static_cast<int16_t>(std::max(1, c.grain / 2));
  int32_t s = 0;
  int32_t i = start, prev = start;
  for (int32_t guard = 0; guard <= c.count; ++guard) {
    int16_t e;
    if (smooth) {
      if (i != start) {
        s += CFitApproxDist(c.p[prev], c.p[i]);
        // The parameter is the running length along the samples; a sum too large for 16 bits is
        // pinned to the end of the curve.
        if (s > 32767) s = len;
      }
      e = ErrorAt(k, p0, c.p[i], static_cast<int16_t>(s), len);
    } else {
      // Traced input: the parameter only moves forward, in steps, while the
      // error falls.
      e = ErrorAt(k, p0, c.p[i], static_cast<int16_t>(s), len);
      int32_t kept = s;
      // s carries over to the next sample, so matches cannot run backwards along the curve. Equal
      // errors advance it only when the grain is above 1.
      while (s < len) {
        const int32_t t = std::min<int32_t>(s + step, len);
        const int16_t et = ErrorAt(k, p0, c.p[i], static_cast<int16_t>(t), len);
        if (et < e || (et == e && c.grain > 1)) {
          e = et;
          kept = t;
          s = t;
          if (t == len) break;
        } else {
          s = kept;
          break;
        }
      }
    }
    c.errorSum += e;
    if (e > c.worst) {
      c.worst = e;
      c.worstIndex = static_cast<int16_t>(i);
      // A hopeless trial stops early, so its errorSum covers only part of the range.
      if (e > c.hopeless) break;
    }
    if (i == end) break;
    prev = i;
    const int32_t n = CFitNext(c, i);
    if (n == i) break;
    i = n;
  }
  // What is left between the last parameter and len shows how badly samples and curve lengths
  // disagree.
  int32_t mismatch = std::abs(len - s);
  int32_t candidate = start;
  const int32_t span = CFitSpan(c, start, end);
  const int32_t middle = CFitMid(c, start, end);
  if (!smooth) {
    // The sharpest sample is sought in the middle two thirds, which avoids tiny pieces: a span of
    // 12 searches offsets 2 to 9.
    const int32_t lo = start + (span + 3) / 6;
    const int32_t hi = start + (5 * span + 3) / 6;
    int32_t best = -1;
    for (int32_t j = lo; j < hi; ++j) {
      const int16_t w = Wrap(c, j);
      if (c.p[w].angle > best) {
        best = c.p[w].angle;
        candidate = w;
      }
    }
    if (candidate == start || candidate == end) candidate = middle;
  }
  // When the lengths disagree by more than a grain, the worst sample is a poor guide, so the split
  // moves to the middle or the sharpest sample. A smaller mismatch is ignored.
  if (mismatch > c.grain) {
    c.worstIndex = static_cast<int16_t>(smooth ? middle : candidate);
  } else {
    mismatch = 0;
    if (!smooth && int32_t{c.p[c.worstIndex].angle} < int32_t{c.p[candidate].angle} - 10)
      c.worstIndex = static_cast<int16_t>(candidate);
  }
  c.worst = CFitSat(c.worst + mismatch);
  // The peak error weighs four times, so a fit with one bad spot loses to an evenly spread one: a
  // sum of 30 with worst 5 scores 50.
  c.errorSum += mismatch + 4 * int32_t{c.worst};
}

int16_t CFitSplitAtAngle(CFitContext& c, int32_t start, int32_t end, int16_t* index) {
  const int32_t span = CFitSpan(c, start, end);
  const int32_t lo = start + (span + 2) / 4;
  const int32_t hi = start + (3 * span + 2) / 4;
  int32_t best = 1000, at = -1;
  for (int32_t j = lo; j < hi; ++j) {
    const int16_t w = Wrap(c, j);
    int32_t d = std::abs(int32_t{c.p[w].angle} - c.params.balance);
    // Differences near 90 are folded so that perpendicular samples count too: 88 becomes 2. Only
    // the middle half of the range is searched, and nothing beyond 5 degrees is accepted.
    if (d > 84) d = std::abs(90 - d);
    if (d < best) {
      best = d;
      at = w;
    }
  }
  if (at >= 0 && best <= 5) {
    if (index) *index = static_cast<int16_t>(at);
    return 1;
  }
  return 0;
}

int16_t CFitSmoothSegment(CFitContext& c, int32_t start, int32_t end, int16_t* split) {
  if (start == end) return 1;
  const int32_t lastPass = c.params.fine ? 24 : 12;
  CFitChordLength(c, start, end);
  const CFitPoint& ps = c.p[start];
  const CFitPoint& pe = c.p[end];
  c.d0 = CFitForwardTangent(c, start);
  // At a smooth anchor the tangents of both sides are added, here and at the end, so the two
  // segments meeting there use the same direction and join without a kink.
  if (CFitKind(ps.mark) == 2) c.d0 = AddVec(c.d0, CFitBackwardTangent(c, start));
  c.d3 = CFitBackwardTangent(c, end);
  if (CFitKind(pe.mark) == 2) c.d3 = AddVec(c.d3, CFitForwardTangent(c, end));
  // d3 is turned round to point back into the segment, as the second arm is measured from the end.
  c.d3 = CFitVec{CFitSat(-int32_t{c.d3.x}), CFitSat(-int32_t{c.d3.y})};
  if (!c.params.findExtrema) {
    const int16_t bal = c.params.balance;
    if (ps.mark == kCFitSplit && std::abs(int32_t{ps.angle} - bal) <= 5) c.d0 = Snap(c.d0, bal);
    if (pe.mark == kCFitSplit) {
      const int32_t d = std::abs(int32_t{pe.angle} - bal);
      if (d <= 5 || d >= 85) c.d3 = Snap(c.d3, bal);
    }
  }
  const CFitVec p0 = CFitAt(c, start), p3 = CFitAt(c, end);
  const int16_t chord = CFitApproxDist(ps, pe);
  const int16_t exact = IntHypot(CFitSat(int32_t{p3.x} - p0.x), CFitSat(int32_t{p3.y} - p0.y));
  // Both arms start at 39 percent of the chord and step by a quarter of that: a chord of 100 gives
  // 39 and 9.
  c.arm1 = c.arm2 = CFitSat(ShortMulDivRound(39, exact, 100));
  int16_t step1 = static_cast<int16_t>(c.arm1 >> 2), step2 = step1;
  CFitEvaluate(c);
  struct Best {
    int16_t arm1, arm2, worst, index;
  } best{c.arm1, c.arm2, c.worst, c.worstIndex};
  // The first accepted trial has to beat the starting score; after that a tie is accepted too.
  int32_t limit = c.errorSum - 1;
  int32_t previousLimit = limit;
  for (int32_t r = 0; r <= lastPass && c.worst <= c.hopeless; ++r) {
    auto trial = [&](int16_t& arm, int16_t& step, bool first) {
      if (step == 0) return;
      arm = CFitSat(int32_t{arm} + step);
      int32_t score;
      // An arm that is negative or longer than the chord counts as a failure without being
      // evaluated.
      if (arm < 0 || arm > chord) {
        score = limit + 1;
      } else {
        CFitEvaluate(c);
        score = c.errorSum;
      }
      if (score > limit) {
        step = CFitSat(-int32_t{step});
        // The step shrinks only on turning positive again, so both directions are tried at each
        // size. With a shift of 1, 9 goes to -9 and then to 4, until it reaches 0.
        if (step > 0) step = static_cast<int16_t>(step >> c.params.stepShrink);
        arm = CFitSat(int32_t{first ? best.arm1 : best.arm2} + step);
      } else {
        // The pair is saved before arm moves on, because c then holds lengths not yet tried.
        best = Best{c.arm1, c.arm2, c.worst, c.worstIndex};
        limit = score;
        arm = CFitSat(int32_t{arm} + step);
      }
    };
    trial(c.arm1, step1, true);
    trial(c.arm2, step2, false);
    if (step1 == 0 && step2 == 0) break;
    if (limit >= previousLimit && best.worst > c.grain && c.params.strict) break;
    previousLimit = limit;
  }
  if (best.worst > c.params.tolerance) {
    int16_t at = best.index;
    if (!c.params.findExtrema) {
      int16_t k;
      if (CFitSplitAtAngle(c, start, end, &k)) at = k;
    }
    if (split) *split = at;
    return 0;
  }
  // The last trial may have left other values in c, so arms and control points are rebuilt from
  // the best pair before being emitted.
  c.arm1 = best.arm1;
  c.arm2 = best.arm2;
  c.c1 = PointOffsetAlong(c.d0, best.arm1, p0);
  c.c2 = PointOffsetAlong(c.d3, best.arm2, p3);
  CFitEmitAnchor(c, p0, c.c1, c.c2, ps.mark, ps.pressure);
  return 1;
}

}  // namespace kip
