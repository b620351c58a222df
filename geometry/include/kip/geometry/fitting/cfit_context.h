// The curve fitter's working context and its passes, for the fitter's own
// sources (the smooth and traced segment fitters, the clean-up passes) and
// for white-box tests.  Callers use cfit.h.
#pragma once

#include <cstdint>

#include "kip/geometry/fitting/cfit.h"
#include "kip/model/paths.h"

namespace kip {

struct CFitVec {
  int16_t x = 0, y = 0;
  friend bool operator==(const CFitVec&, const CFitVec&) = default;
};

// One run's state.  Owned by CFitPath for the length of the call.
struct CFitContext {
  CFitParams params;             // the run's copy (clamped into working ranges)
  CFitPoint** handle = nullptr;  // the caller's pointer to its array
  CFitPoint* p = nullptr;        // the array
  Obj path = nullptr;            // the output
  int16_t count = 0;
  int16_t grain = 1;
  int16_t closed = 0;      // 0 open, 1 closed, 2 closed with its first anchor held back
  int16_t triplesOut = 0;  // -1 asks the next emission to close the path
  PathTriple building;     // the triple being built
  // The held-back first anchor of a closed path (its anchor, outgoing
  // control and pressure), kept here rather than in module state.
  PathPoint heldAnchor, heldOut;
  int32_t heldPressure = 0;
  // Fit state of the current segment.
  CFitVec d0, c1, d3, c2;
  int16_t arm1 = 0, arm2 = 0;
  int16_t worstIndex = 0, worst = 0;
  int32_t errorSum = 0;
  int16_t rangeStart = 0, rangeEnd = 0, rangeLength = 0;
  int16_t hopeless = 0;
  int16_t axisRunThreshold = 0;
  int16_t mode = 0;
  uint8_t hasPressure = 0;
  int32_t pressure = 0;  // of the anchor being emitted
  // Traced outlines: a segment that ends at a smooth joint waits here until
  // the next segment is fitted, which lines its second control up with its
  // own first control before emitting it.
  bool pending = false;
  CFitVec pendAnchor, pendC1, pendC2;
  uint8_t pendMark = 0;
  int32_t pendPressure = 0;
  // Where the last traced segment ended, and its second control.
  int16_t prevEnd = -1;
  CFitVec prevC2;
};

// Saturates a 32-bit value to the fitter's 16-bit range (+-32767).
int16_t CFitSat(int32_t v);
// The parameter block brought into the ranges where every pass works
// (the shipped sets pass unchanged).
CFitParams CFitClampParams(const CFitParams& params);

// Sets or clears the thread's path-changed byte.
void CFitSetPathChanged(bool on);

// ---- index operations ----
int16_t CFitNext(const CFitContext& c, int32_t i);
int16_t CFitPrev(const CFitContext& c, int32_t i);
int16_t CFitSpan(const CFitContext& c, int32_t a, int32_t b);
int16_t CFitMid(const CFitContext& c, int32_t a, int32_t b);
// Removes the samples strictly between a and b going forward; answers b's
// new index.
int16_t CFitDeleteBetween(CFitContext& c, int32_t a, int32_t b);
int16_t CFitFirstAnchor(const CFitContext& c);
int16_t CFitNextAnchor(const CFitContext& c, int32_t i);
int16_t CFitPrevAnchor(const CFitContext& c, int32_t i);
int16_t CFitAnchorCount(const CFitContext& c);
inline bool CFitIsAnchor(const CFitContext& c, int32_t i) { return c.p[i].mark != kCFitPlain; }

// ---- emission ----
void CFitEmitAnchor(CFitContext& c, CFitVec anchor, CFitVec control1, CFitVec control2, uint8_t mark,
                    int32_t pressure);
void CFitEmitLine(CFitContext& c, int32_t from, int32_t to);
void CFitAppendTriple(CFitContext& c, bool closing);

// ---- direction estimates and classification ----
CFitVec CFitForwardTangent(const CFitContext& c, int32_t i);
CFitVec CFitBackwardTangent(const CFitContext& c, int32_t i);
int16_t CFitChordLength(CFitContext& c, int32_t a, int32_t b);
void CFitCloseOrTrim(CFitContext& c);
void CFitPressureMarks(CFitContext& c);
void CFitStaircase(CFitContext& c);
void CFitCornerRuns(CFitContext& c);
void CFitTurnAngles(CFitContext& c);
void CFitMarkEnds(CFitContext& c);
int16_t CFitTangentMarks(CFitContext& c);
void CFitFillAngles(CFitContext& c);

// ---- smooth segments ----
CFitVec PointOffsetAlong(CFitVec direction, int16_t distance, CFitVec point);
void CFitEvaluate(CFitContext& c);
int16_t CFitSmoothSegment(CFitContext& c, int32_t start, int32_t end, int16_t* split);
int16_t CFitSplitAtAngle(CFitContext& c, int32_t start, int32_t end, int16_t* index);

// ---- extrema, straight runs, merging ----
int16_t CFitExtrema(CFitContext& c);
int16_t CFitStraighten(CFitContext& c, int32_t s, int32_t e, uint8_t mark);
int16_t CFitAxisRuns(CFitContext& c);
int16_t CFitLinePass(CFitContext& c);
int16_t CFitAxisLinePass(CFitContext& c);
int16_t CFitMergeClose(CFitContext& c);
bool CFitPressureClose(const CFitContext& c, int32_t p, int32_t q, int32_t r);
int16_t CFitLineDeviation(CFitContext& c, int32_t a, int32_t b, int16_t limit, bool* curved, bool flat);
int32_t CFitPointSegmentDistance(CFitVec a, CFitVec b, CFitVec p);
int32_t CFitSegmentDistance(CFitVec a, CFitVec b, CFitVec p);

// ---- driver ----
void CFitFitAll(CFitContext& c);
void CFitFitRange(CFitContext& c, int32_t from, int32_t to);
int16_t CFitFitSegment(CFitContext& c, int32_t from, int32_t to, int16_t* split);

// ---- traced outlines ----
// Fits one span of a traced outline by constructing its controls through
// chosen samples (the attempts depend on the kinds of the two ends);
// answers 1 when emitted, 0 with *split (that sample smoothed first).
int16_t CFitTraceSegment(CFitContext& c, int32_t start, int32_t end, int16_t* split);
// Emits the segment held back at a smooth joint, if any, as it stands.
void CFitTraceReleasePending(CFitContext& c);
// Short or nearly straight spans: 20-unit handles along the tangent at
// extremum ends (98 vertical, 130 horizontal), the samples at i1 and i2 at
// other ends.
void CFitExtremumHandles(const CFitContext& c, CFitVec p0, CFitVec p3, uint8_t m0, uint8_t m3, int32_t i1,
                         int32_t i2, CFitVec* c1, CFitVec* c2);
// The control turned to point along `direction` from its anchor, at its
// old distance (unchanged for a zero direction).
CFitVec CFitAimAlong(CFitVec direction, CFitVec control, CFitVec anchor);
// A free control next to `end` is turned towards q (the averaged sample an
// eighth of the span in from that end), keeping its distance, when q lies
// more than twice as far (squared) from the control's arm as from the
// chord p0-p3.
void CFitAimAtEighth(CFitVec* control, CFitVec end, CFitVec q, CFitVec p0, CFitVec p3);
// A control whose direction from its anchor strays from the direction
// estimate by more than 30 degrees (15 when the anchor is not a corner)
// moves onto the estimate's ray at its old distance when it strays by more
// than 45 (30), else half way there.
void CFitLimitToTangent(CFitVec* control, CFitVec anchor, CFitVec estimate, bool corner);
// Shortens (or else lengthens) each arm of c.c1 / c.c2 by tenths while the
// error sum falls; a corner's control also moves towards the chord.
void CFitRefineArms(CFitContext& c, bool corner0, bool corner3);
// The clean-up passes of traced input, run before fitting, in this order
// (the notch pass on closed buffers only, balance also only when
// params.balance > 0).
void CFitTraceCleanup(CFitContext& c);
void CFitTraceExtrema(CFitContext& c);
void CFitTraceMerge(CFitContext& c);
void CFitTraceMergeHalf(CFitContext& c);
void CFitTraceCollapseSteps(CFitContext& c);
void CFitTraceRemoveJogs(CFitContext& c);
void CFitTraceRemoveNotches(CFitContext& c);
void CFitTraceBalance(CFitContext& c);
void CFitTraceNudgeFlats(CFitContext& c);
void CFitTraceDropSteps(CFitContext& c);

inline CFitVec CFitAt(const CFitContext& c, int32_t i) { return CFitVec{c.p[i].x, c.p[i].y}; }

}  // namespace kip
