// The curve fitter's driver: the order of the passes, the anchor walk (with
// the thin rectangle of a line drawn forth and back), and the range
// recursion that halves long spans and splits where one cubic is not enough.
#include <algorithm>
#include <vector>

#include "kip/geometry/fitting/cfit_context.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"

namespace kip {

// A nonzero result means the whole span was handled; zero asks the caller to divide it, at the
// sample in split if one was set.
int16_t CFitFitSegment(CFitContext& c, int32_t from, int32_t to, int16_t* split) {
  if (c.params.smoothInput) return CFitSmoothSegment(c, from, to, split);
  return CFitTraceSegment(c, from, to, split);
}

void CFitFitRange(CFitContext& c, int32_t from, int32_t to) {
  // The recursion unrolled: a stack of pending range ends, the nearest on
  // top, so a deep chain of splits costs no call stack.
  std::vector<int32_t> ends{to};
  int32_t a = from;
  const int32_t maxSpan = c.params.maxRangeSamples;
  // Pieces come out in path order because a only advances when the top end is done. With a limit
  // of 1000, a span from 0 to 2500 is halved at 1250 and 625, and later at 1875.
  for (int64_t guard = 0; !ends.empty() && guard < 64 * int64_t{c.count} + 64; ++guard) {
    const int32_t e = ends.back();
    if (CFitSpan(c, a, e) > maxSpan) {
      const int32_t m = CFitMid(c, a, e);
      c.p[m].mark = kCFitSplit;
      ends.push_back(m);
      continue;
    }
    int16_t s = static_cast<int16_t>(e);
    if (CFitFitSegment(c, a, e, &s)) {
      ends.pop_back();
      a = e;
      continue;
    }
    // A split must lie strictly inside the span. For a of 4 and e of 5, s goes from 5 to 4 to 5
    // and equals e again, so there is no sample between them and the straight fallback applies.
    if (s == e) s = static_cast<int16_t>(e == 0 ? c.count - 1 : e - 1);
    if (s == a) s = static_cast<int16_t>(a + 1 >= c.count ? 0 : a + 1);
    if (s == e || s < 0 || s >= c.count) {
      // Nothing left to split: the span is kept as a straight piece rather
      // than dropped from the path.
      CFitTraceReleasePending(c);
      CFitEmitLine(c, a, e);
      ends.pop_back();
      a = e;
      continue;
    }
    c.p[s].mark = kCFitSplit;
    ends.push_back(s);
  }
}

void CFitFitAll(CFitContext& c) {
  if (c.count < 1) return;
  if (!c.closed) {
    // The ends must be anchors, or the walk below would start late or stop at the last anchor
    // before the end.
    if (c.p[0].mark == kCFitPlain) c.p[0].mark = kCFitCorner;
    if (c.p[c.count - 1].mark == kCFitPlain) c.p[c.count - 1].mark = kCFitCorner;
  }
  const int32_t first = CFitFirstAnchor(c);
  if (first == c.count - 1) return;
  const int32_t second = CFitNextAnchor(c, first);
  if (c.closed && second != first && CFitNextAnchor(c, second) == first) {
    bool curved = false;
    const int16_t tol = c.params.tolerance;
    if (CFitLineDeviation(c, first, second, tol, &curved, true) <= tol &&
        CFitLineDeviation(c, second, first, tol, &curved, true) <= tol) {
      // A line drawn forth and back: a thin rectangle around it.
      const CFitVec A = CFitAt(c, first), B = CFitAt(c, second);
      // This is the line from A to B turned by a right angle. Adding and subtracting the offset
      // taken along it gives corners in order around the line, so the outline does not cross
      // itself.
      const CFitVec v{CFitSat(int32_t{A.y} - B.y), CFitSat(int32_t{B.x} - A.x)};
      const CFitVec d = PointOffsetAlong(v, 4, CFitVec{});
      const CFitVec corners[4] = {{CFitSat(int32_t{A.x} + d.x), CFitSat(int32_t{A.y} + d.y)},
                                  {CFitSat(int32_t{B.x} + d.x), CFitSat(int32_t{B.y} + d.y)},
                                  {CFitSat(int32_t{B.x} - d.x), CFitSat(int32_t{B.y} - d.y)},
                                  {CFitSat(int32_t{A.x} - d.x), CFitSat(int32_t{A.y} - d.y)}};
      const int32_t pressure = c.p[first].pressure;
      for (int k = 0; k < 4; ++k) CFitEmitAnchor(c, corners[k], corners[k], corners[(k + 1) % 4], 0, pressure);
      // The first of the four corners is still held by CFitEmitAnchor; this signal makes the fifth
      // call write it as the closing triple.
      c.triplesOut = -1;
      CFitEmitAnchor(c, corners[0], corners[0], corners[0], 0, pressure);
      return;
    }
  }
  int32_t a = first;
  for (int32_t guard = 0; guard <= c.count; ++guard) {
    const int32_t b = CFitNextAnchor(c, a);
    if (b == a) break;
    // Neighbouring anchors have no samples between them to fit, so a line is written directly when
    // neither kind is above 1.
    if (b == CFitNext(c, a) && CFitKind(c.p[a].mark) <= 1 && CFitKind(c.p[b].mark) <= 1) {
      CFitTraceReleasePending(c);
      CFitEmitLine(c, a, b);
    } else {
      CFitFitRange(c, a, b);
    }
    a = b;
    if (a == first) break;
  }
  // A segment still held back at a joint goes out before the path ends.
  CFitTraceReleasePending(c);
  if (c.closed) c.triplesOut = -1;
  const CFitVec last = CFitAt(c, a);
  // On an open path this writes the end point. On a closed one the held first anchor takes its
  // place.
  CFitEmitAnchor(c, last, last, last, c.p[a].mark, c.p[a].pressure);
}

// Works in place on the caller's samples: marks, angles and some positions and pressures change,
// and removed samples are closed up. The shortened count is not reported back.
Obj CFitPath(const CFitParams* params, CFitPoint** samples, int16_t mode, int16_t* hadPressure, int16_t grain,
             int32_t count) {
  if (hadPressure) *hadPressure = 0;
  // The run indexes its samples in 16 bits.
  if (count > kCFitMaxSamples) RaiseFailure(kCFitErrTooComplex, 0);
  if (!params || !samples || (count > 0 && !*samples)) RaiseFailure(-50, 0);
  CFitContext c;
  c.params = CFitClampParams(*params);
  c.handle = samples;
  c.p = *samples;
  c.count = static_cast<int16_t>(std::max<int32_t>(count, 0));
  c.grain = std::clamp<int16_t>(grain, 1, 4096);
  c.mode = mode;
  c.triplesOut = 0;
  CFitSetPathChanged(false);
  c.axisRunThreshold = static_cast<int16_t>(2 * c.params.axisRunLength);
  if (c.count > 0) {
    c.building.in.x = static_cast<Fixed>(static_cast<uint32_t>(static_cast<int32_t>(c.p[0].x)) << 16);
    c.building.in.y = static_cast<Fixed>(static_cast<uint32_t>(static_cast<int32_t>(c.p[0].y)) << 16);
  }
  const int16_t storedMerge = c.params.mergeDistance;
  if (!c.params.smoothInput) c.params.mergeDistance = 16;
  // A tolerance of 15 gives a limit of 60, or 30 when strict is 1.
  c.hopeless = static_cast<int16_t>(c.params.tolerance * (c.params.strict == 1 ? 2 : 4));
  if (mode == -1) {
    for (int32_t i = 0; i < c.count; ++i)
      if (c.p[i].pressure > 0) c.hasPressure = 1;
    if (c.hasPressure) {
      c.params.mergeDistance = static_cast<int16_t>(2 * c.params.mergeDistance);
      c.params.cornerAngle = static_cast<int16_t>(std::min(180, c.params.cornerAngle + 10));
      c.params.markTangents = 0;
      c.params.smoothInput = 1;
    }
  }
  if (c.count >= 2) {
    CFitCloseOrTrim(c);
    if (c.hasPressure) CFitPressureMarks(c);
    if (mode == 1) CFitStaircase(c);
    if (c.params.smoothInput == 1) CFitCornerRuns(c);
    const int16_t bias = c.params.lineBias;
    // A higher bias lowers both axis run limits and a lower one raises them: 3 gives a threshold
    // of 192 and a length shorter by 4, while 1 gives 232 and a length longer by 32. The lower
    // bounds keep large biases from going negative.
    if (bias > 2) {
      c.axisRunThreshold = static_cast<int16_t>(std::max(42, 232 - 40 * (bias - 2)));
      c.params.axisRunLength = static_cast<int16_t>(std::max(0, c.params.axisRunLength - (4 * bias - 8)));
    } else if (bias < 2) {
      c.axisRunThreshold = static_cast<int16_t>(192 + 40 * (2 - bias));
      c.params.axisRunLength = static_cast<int16_t>(c.params.axisRunLength + 32 * (2 - bias));
    }
    CFitTurnAngles(c);
    if (c.params.findExtrema) CFitExtrema(c);
    // A closed buffer ends near where it began, so the last sample is dropped; the 0 stands for
    // the end of the buffer.
    if (c.closed && c.count >= 3) CFitDeleteBetween(c, c.count - 2, 0);
    if (!c.params.smoothInput) CFitAxisRuns(c);
    if (!c.hasPressure) {
      // Each pass may change what the other one sees, so they alternate until neither reports a
      // change, at most four times.
      for (int k = 0; k < 4; ++k) {
        const int16_t lines = CFitLinePass(c);
        const int16_t axes = CFitAxisLinePass(c);
        if (!lines && !axes) break;
      }
    }
    if (c.count > 2) CFitMergeClose(c);
    if (c.params.markTangents) CFitTangentMarks(c);
    if (!c.params.smoothInput) {
      c.params.mergeDistance = storedMerge;
      CFitTraceCleanup(c);
    }
  }
  c.path = NewCubicPath();
  // Runs after the passes above because it overwrites the turning angles of plain samples.
  if (c.params.findExtrema == 0 && c.params.smoothInput == 1) CFitFillAngles(c);
  try {
    if (c.count >= 2) CFitFitAll(c);
  } catch (...) {
    // The path is not yet handed to the caller, so it is freed here before the failure travels on.
    ObjectFree(c.path);
    throw;
  }
  if (hadPressure) *hadPressure = c.hasPressure ? 1 : 0;
  return c.path;
}

}  // namespace kip
