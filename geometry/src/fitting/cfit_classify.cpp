// The curve fitter's classification: direction estimates, closure or tail
// trimming, pressure turns, staircase notches, corner runs, turning angles
// and corners, tangent marks and the angles of plain samples.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kip/geometry/fitting/cfit_context.h"
#include "kip/runtime/fixed.h"

namespace kip {
namespace {

// Differences in 32 bits, saturated before any 16-bit routine sees them.
CFitVec Diff(const CFitPoint& to, const CFitPoint& from) {
  return CFitVec{CFitSat(int32_t{to.x} - from.x), CFitSat(int32_t{to.y} - from.y)};
}

CFitVec Sum(CFitVec a, CFitVec b) { return CFitVec{CFitSat(int32_t{a.x} + b.x), CFitSat(int32_t{a.y} + b.y)}; }

// Both neighbour sums end here, so the two sides of a marked extremum agree on its axis.
CFitVec Extremum(const CFitContext& c, int32_t i, CFitVec v) {
  if (c.p[i].mark == kCFitHorizontalExtremum) v.y = 0;
  if (c.p[i].mark == kCFitVerticalExtremum) v.x = 0;
  return v;
}

int16_t AngleDeg(CFitVec v) { return IntAtan2Deg(v.x, v.y); }

void RemoveAt(CFitContext& c, int32_t i) {
  if (i < 0 || i >= c.count) return;
  std::memmove(c.p + i, c.p + i + 1, sizeof(CFitPoint) * static_cast<size_t>(c.count - i - 1));
  --c.count;
}

}  // namespace

// Adds up the vectors from sample i to the samples after it, so farther samples weigh more. Only
// the direction matters, and a zero vector means there is none, which CFitTangentMarks tests for.
CFitVec CFitForwardTangent(const CFitContext& c, int32_t i) {
  if (c.count < 2) return CFitVec{};
  const CFitPoint& pi = c.p[i];
  // A tangent point takes its direction from the chord that arrives from the previous anchor. If
  // the next sample is an anchor sharing its x or y, the answer is a zero vector instead.
  if (pi.mark == kCFitTangent) {
    const int32_t n = CFitNext(c, i);
    const CFitPoint& pn = c.p[n];
    if (pn.mark == kCFitPlain || (pn.x != pi.x && pn.y != pi.y)) {
      const int32_t q = CFitPrevAnchor(c, i);
      return Diff(pi, c.p[q]);
    }
    return CFitVec{};
  }
  // The last open sample has nothing ahead and borrows the backward estimate, as sample 0 borrows
  // this one. The count test above keeps the two from calling each other endlessly on a single
  // sample.
  if (!c.closed && i == c.count - 1) return CFitBackwardTangent(c, i);
  int32_t sx = 0, sy = 0;
  int32_t j = i;
  // With a radius of 30, a sample at distance 35 is added and ends the sum, while one at 50 is
  // left out. The first neighbour is added however far it lies, so sparse samples still give a
  // direction.
  const int32_t far = c.params.tangentRadius + 20;
  for (int32_t k = 0; k <= c.params.tangentCount; ++k) {
    const int32_t n = CFitNext(c, j);
    if (n == j || n == i) break;
    j = n;
    const int16_t d = CFitApproxDist(pi, c.p[j]);
    if (d >= far && k > 0) break;
    sx += CFitSat(int32_t{c.p[j].x} - pi.x);
    sy += CFitSat(int32_t{c.p[j].y} - pi.y);
    if (c.p[j].mark == kCFitCorner || d >= c.params.tangentRadius) break;
  }
  return Extremum(c, i, CFitVec{CFitSat(sx), CFitSat(sy)});
}

CFitVec CFitBackwardTangent(const CFitContext& c, int32_t i) {
  if (c.count < 2) return CFitVec{};
  if (!c.closed && i == 0) return CFitForwardTangent(c, i);
  const CFitPoint& pi = c.p[i];
  if (pi.mark == kCFitTangent) {
    const int32_t n = CFitPrev(c, i);
    const CFitPoint& pn = c.p[n];
    if (pn.mark == kCFitPlain || (pn.x != pi.x && pn.y != pi.y)) {
      const int32_t q = CFitNextAnchor(c, i);
      return Diff(c.p[q], pi);
    }
    return CFitVec{};
  }
  int32_t sx = 0, sy = 0;
  int32_t j = i;
  const int32_t far = c.params.tangentRadius + 20;
  for (int32_t k = 0; k < c.params.tangentCount; ++k) {
    const int32_t n = CFitPrev(c, j);
    if (n == j || n == i) break;
    j = n;
    const int16_t d = CFitApproxDist(pi, c.p[j]);
    if (d >= far && k > 0) break;
    sx += CFitSat(int32_t{pi.x} - c.p[j].x);
    sy += CFitSat(int32_t{pi.y} - c.p[j].y);
    if (c.p[j].mark == kCFitCorner || d >= c.params.tangentRadius) break;
  }
  return Extremum(c, i, CFitVec{CFitSat(sx), CFitSat(sy)});
}

// Leaves the range and its length in the context as well as returning the length, which stops at
// 32700 to fit 16 bits.
int16_t CFitChordLength(CFitContext& c, int32_t a, int32_t b) {
  c.rangeStart = static_cast<int16_t>(a);
  c.rangeEnd = static_cast<int16_t>(b);
  int32_t len = 0;
  int32_t i = a;
  for (int32_t k = 0; k < c.count && i != b; ++k) {
    const int32_t n = CFitNext(c, i);
    if (n == i) break;
    len += CFitApproxDist(c.p[i], c.p[n]);
    if (len >= 32700) {
      len = 32700;
      break;
    }
    i = n;
  }
  c.rangeLength = static_cast<int16_t>(len);
  return c.rangeLength;
}

void CFitCloseOrTrim(CFitContext& c) {
  c.closed = 0;
  if (c.count < 2) return;
  if (!c.hasPressure) {
    // A buffer of two samples has nothing to close around.
    if (c.count >= 3 && CFitApproxDist(c.p[0], c.p[c.count - 1]) < c.params.closeDistance) c.closed = 1;
    return;
  }
  if (c.count < 3) return;
  const int32_t last = c.count - 1;
  const CFitPoint& L = c.p[last];
  int32_t radius = 32000;
  int32_t start = -1;
  // Each round walks back from the end while the pressure does not drop, within the radius found
  // by the round before. A smaller radius can only shorten the walk and lower the pressure
  // reached, so the start moves towards the end until it settles.
  for (int guard = 0; guard < 64; ++guard) {
    int32_t j = last - 1;
    int32_t seen = c.p[j].pressure;
    while (j > 0) {
      const CFitPoint& q = c.p[j - 1];
      if (q.pressure < seen || CFitApproxDist(q, L) > radius) break;
      seen = q.pressure;
      --j;
    }
    radius = (2 * seen + 1) / 3;
    // The walk stopped at j - 1 (or ran down to sample 0): the start is
    // the sample after it.
    const int32_t next = j == 0 ? 1 : j;
    if (next == start) break;
    start = next;
  }
  if (start < 0) start = 0;
  while (start < last && CFitApproxDist(c.p[start], L) > c.p[start].pressure / 2) ++start;
  if (start >= last) start = last - 1;
  const int16_t same = c.p[start].pressure;
  int32_t k = start + 1;
  int32_t prev = 0;
  while (k <= last && c.p[k].pressure == same) {
    const int32_t d = CFitApproxDist(c.p[start], c.p[k]);
    if (d <= prev) break;
    prev = d;
    ++k;
  }
  // Sample k is the first to change pressure or stop moving away from the start; it and all after
  // it are cut. If the scan passed the last sample, nothing is cut.
  if (k <= last) c.count = static_cast<int16_t>(std::max<int32_t>(k, 2));
}

namespace {

// Both ends of a plateau become smooth anchors. Two plain ends within twice the merge distance
// share one in the middle instead: 4 and 7 give 5. Marks already set are kept.
void MarkPlateau(CFitContext& c, int32_t s, int32_t e) {
  CFitPoint& ps = c.p[s];
  CFitPoint& pe = c.p[e];
  if (ps.mark == kCFitPlain && pe.mark == kCFitPlain &&
      CFitApproxDist(ps, pe) <= 2 * int32_t{c.params.mergeDistance}) {
    CFitPoint& m = c.p[(s + e) / 2];
    if (m.mark == kCFitPlain) m.mark = kCFitSmooth;
    return;
  }
  if (ps.mark == kCFitPlain) ps.mark = kCFitSmooth;
  if (pe.mark == kCFitPlain) pe.mark = kCFitSmooth;
}

}  // namespace

void CFitPressureMarks(CFitContext& c) {
  int32_t largest = 0;
  for (int32_t i = 0; i < c.count; ++i) {
    if (c.p[i].pressure < 1) c.p[i].pressure = 1;
    largest = std::max<int32_t>(largest, c.p[i].pressure);
  }
  // A turn must differ from the last accepted one by more than this. For pressures 10, 100, 100,
  // 40 the limit is 10: at the fall to 40, the plateau at samples 1 and 2 differs from 10 by 90
  // and is marked.
  int32_t threshold = largest / 10;
  if (c.params.fine) threshold /= 2;
  if (c.count < 2) return;
  int32_t lastTurn = c.p[0].pressure;
  int32_t plateau = 0;  // where the current run of equal pressures began
  int direction = 0;    // +1 rising into the plateau, -1 falling into it
  for (int32_t i = 1; i < c.count; ++i) {
    const int32_t v = c.p[i].pressure, prev = c.p[i - 1].pressure;
    if (v == prev) continue;
    const bool rising = v > prev;
    // A plateau before a rise that was reached by a fall is a minimum; one
    // before a fall reached by a rise is a maximum.
    if (plateau > 0 && ((rising && direction < 0) || (!rising && direction > 0)) &&
        std::abs(prev - lastTurn) > threshold) {
      MarkPlateau(c, plateau, i - 1);
      lastTurn = prev;
    }
    direction = rising ? 1 : -1;
    plateau = i;
  }
}

// Codes each step as a hex digit, 0 and 4 for x rising and falling, 2 and 6 for y falling and
// rising, newest digit lowest. Testing x first makes a diagonal step 0 or 4. Digit patterns then
// pick the samples to remove.
void CFitStaircase(CFitContext& c) {
  if (c.count < 20) return;
  uint32_t history = 0;
  int digits = 0;
  int32_t i = 0;
  for (int guard = 0; guard < 8 * 32768 && i + 1 < c.count; ++guard) {
    const CFitPoint& a = c.p[i];
    const CFitPoint& b = c.p[i + 1];
    uint32_t code;
    if (b.x > a.x) code = 0;
    else if (b.x < a.x) code = 4;
    else if (b.y < a.y) code = 2;
    else if (b.y > a.y) code = 6;
    else code = 8;  // a repeated sample matches no form
    history = ((history << 4) | code) & 0xFFFF;
    ++digits;
    const uint32_t h3 = history & 0xFFF;
    int32_t removeFrom = -1;
    // An empty history reads as steps of code 0, so without the digit count the steps 2, 0 alone
    // would match 0x020. For a real 0x020, dropping sample i joins the last two steps into one
    // diagonal.
    if (digits >= 3 && (h3 == 0x020 || h3 == 0x202 || h3 == 0x424 || h3 == 0x606)) {
      RemoveAt(c, i);  // S1
      removeFrom = i;
    } else if (digits >= 3 && i >= 1 && (h3 == 0x060 || h3 == 0x242 || h3 == 0x464 || h3 == 0x646)) {
      RemoveAt(c, i - 1);  // S2
      removeFrom = i - 1;
    } else if (digits >= 4 && i >= 2 &&
               (history == 0x0260 || history == 0x2402 || history == 0x4624 || history == 0x6046)) {
      // A spike out and back, such as 0, 2, 6, 0, loses the samples on both sides of its tip. The
      // higher index goes first, or its sample would have shifted.
      RemoveAt(c, i);      // S1
      RemoveAt(c, i - 2);  // S3
      removeFrom = i - 2;
    }
    if (removeFrom >= 0) {
      // The collected codes describe steps that no longer exist, so matching starts afresh one
      // sample before the removal.
      i = std::max<int32_t>(0, removeFrom - 1);
      history = 0;
      digits = 0;
    } else {
      ++i;
    }
  }
}

// Extends each run of corner marks by one sample: corners at 3 and 4 also mark 5. The search
// resumes at 6, or the added mark would spread to the end of the buffer.
void CFitCornerRuns(CFitContext& c) {
  int32_t i = 0;
  int32_t last = -1;
  while (i < c.count) {
    last = i;
    if (c.p[i].mark != kCFitCorner) {
      ++i;
      continue;
    }
    int32_t j = i;
    while (j < c.count && c.p[j].mark == kCFitCorner) ++j;
    if (j < c.count) {
      c.p[j].mark = kCFitCorner;
      last = j;
    } else {
      c.p[c.count - 1].mark = kCFitCorner;
      last = c.count - 1;
    }
    i = j + 1;
  }
  if (c.closed && last >= 0 && c.p[last].mark == kCFitCorner) c.p[0].mark = kCFitCorner;
}

void CFitMarkEnds(CFitContext& c) {
  if (c.count <= 0) return;
  if (!c.closed) {
    c.p[0].mark = kCFitEnd;
    c.p[c.count - 1].mark = kCFitEnd;
  } else {
    // Reads the stored turning angle, so that must be computed first. With a corner angle of 75, a
    // turn of 54 gives a closed start and 55 an end.
    c.p[0].mark = c.p[0].angle < c.params.cornerAngle - 20 ? kCFitClosedStart : kCFitEnd;
  }
}

void CFitTurnAngles(CFitContext& c) {
  const int32_t corner = c.params.cornerAngle;
  int32_t previousCorner = -1;
  for (int32_t i = 0; i < c.count; ++i) {
    const CFitVec b = CFitBackwardTangent(c, i);
    const CFitVec f = CFitForwardTangent(c, i);
    int32_t angle = std::abs(int32_t{AngleDeg(b)} - AngleDeg(f));
    // Directions of 170 and -170 differ by 340, which folds to a turn of 20.
    if (angle > 180) angle = 360 - angle;
    c.p[i].angle = static_cast<uint8_t>(angle);
    if (angle > corner) {
      c.p[i].mark = kCFitCorner;
    } else if (!c.params.smoothInput && i + 1 < c.count) {
      // A right-angle step of a pixel staircase becomes one corner.
      const int32_t n = CFitNext(c, i);
      CFitVec bb{static_cast<int16_t>(std::abs(b.x)), static_cast<int16_t>(std::abs(b.y))};
      const CFitVec fn0 = CFitForwardTangent(c, n);
      CFitVec fn{static_cast<int16_t>(std::abs(fn0.x)), static_cast<int16_t>(std::abs(fn0.y))};
      auto flatten = [](CFitVec& v) {
        // Integer division means a ratio of six or more: (10, 60) becomes vertical, (10, 59) stays
        // as it is.
        if (v.x != 0 && v.y / v.x > 5) v.x = 0;
        else if (v.y != 0 && v.x / v.y > 5) v.y = 0;
      };
      flatten(bb);
      flatten(fn);
      const CFitVec fi = f;
      const CFitVec bn = CFitBackwardTangent(c, n);
      // Vertical coming in and horizontal after the next sample: this sample moves to where the
      // two lines meet, so (10, 20) before (11, 24) becomes (10, 24).
      if (bb.x == 0 && fn.y == 0 && fi.y != 0 && bn.x != 0) {
        c.p[i].y = c.p[n].y;
        c.p[i].angle = 90;
        c.p[i].mark = kCFitCorner;
        c.p[n].mark = kCFitPlain;
      } else if (bb.y == 0 && fn.x == 0 && fi.x != 0 && bn.y != 0) {
        c.p[i].x = c.p[n].x;
        c.p[i].angle = 90;
        c.p[i].mark = kCFitCorner;
        c.p[n].mark = kCFitPlain;
      }
    }
    if (c.p[i].mark == kCFitCorner) {
      const bool near = previousCorner >= 0 && c.p[previousCorner].mark == kCFitCorner &&
                        CFitApproxDist(c.p[previousCorner], c.p[i]) <= 2 * int32_t{c.grain};
      const bool allowed = !c.params.smoothInput || (i > 1 && c.p[i - 2].mark != kCFitCorner);
      if (near && allowed) {
        CFitPoint& q = c.p[previousCorner];
        // Of two close corners the later one stays. The earlier angle is halved until it is below
        // the limit, 150 to 75 to 37 for a limit of 75, so it no longer reads as a corner.
        q.mark = kCFitPlain;
        while (q.angle >= corner && q.angle > 0) q.angle = static_cast<uint8_t>(q.angle / 2);
        previousCorner = -1;
      } else {
        previousCorner = i;
      }
    }
  }
  if (!c.closed) CFitMarkEnds(c);
}

int16_t CFitTangentMarks(CFitContext& c) {
  int16_t changed = 0;
  for (int32_t i = 0; i < c.count; ++i) {
    if (c.p[i].mark != kCFitTangent) continue;
    const CFitVec b = CFitBackwardTangent(c, i), f = CFitForwardTangent(c, i);
    if ((b.x || b.y) && (f.x || f.y)) {
      c.p[i].mark = kCFitSmooth;
      ++changed;
    }
  }
  return changed;
}

// Replaces the turning angle of plain samples with the direction of travel, reduced to 0 to 89:
// -30 becomes 60 and 135 becomes 45.
void CFitFillAngles(CFitContext& c) {
  for (int32_t i = 0; i + 1 < c.count; ++i) {
    if (c.p[i].mark != kCFitPlain) continue;
    const CFitVec v = Sum(CFitForwardTangent(c, i), CFitBackwardTangent(c, i));
    int32_t a = AngleDeg(v);
    while (a < 0) a += 90;
    while (a >= 90) a -= 90;
    c.p[i].angle = static_cast<uint8_t>(a);
  }
}

}  // namespace kip
