// The curve fitter: a 16-bit integer machine that turns a stream of sample
// points (a pen's drag, or a traced bitmap boundary) into a CubicPath.
//
// Coordinates, distances and angles are signed 16-bit integers, products are
// formed in 32 bits, and no floating point enters a decision, so a run gives
// the same path on every machine.  The samples live in the caller's buffer
// and are edited in place (marks, angles, coordinates, count); each run's
// state is its own context, so runs on several threads never meet.
#pragma once

#include <cstdint>

#include "kip/model/paths.h"
#include "kip/runtime/object.h"

namespace kip {

// The parameter block: 34 bytes, little-endian, no gaps.  It is also the
// layout of the "CFit" resources.
#pragma pack(push, 1)
struct CFitParams {
  int16_t tolerance = 0;        // largest accepted distance of a sample from its cubic
  int16_t lineBias = 0;         // straight-line detection strength (2 neutral)
  int16_t lineMinLength = 0;    // shortest span the line passes straighten
  int16_t axisSlack = 0;        // sideways offset still "on the axis"
  int16_t closeDistance = 0;    // first and last sample nearer: closed
  int16_t tangentRadius = 0;    // direction estimates stop beyond this
  int16_t tangentCount = 0;     // at most this many neighbours per estimate
  int16_t cornerAngle = 0;      // turning angle (degrees) above which a corner
  int16_t mergeDistance = 0;    // anchors nearer than this merge
  int16_t maxRangeSamples = 0;  // longer spans are halved before fitting
  int16_t axisRunLength = 0;    // shortest axis-parallel run
  int16_t stepShrink = 0;       // right shift of a search step turning positive
  int16_t balance = 0;          // snapping angle (smooth) / flat-run height (traced)
  uint8_t mergeToMidpoint = 0;
  uint8_t findExtrema = 0;
  uint8_t fine = 0;
  uint8_t strict = 0;
  uint8_t smoothInput = 0;  // 1 pen strokes, 0 traced outlines
  uint8_t markTangents = 0;
  uint8_t flatAsLines = 0;
  uint8_t reserved = 0;
};
#pragma pack(pop)
static_assert(sizeof(CFitParams) == 34);

// One sample: 8 bytes.
#pragma pack(push, 1)
struct CFitPoint {
  int16_t x = 0;
  int16_t y = 0;
  uint8_t mark = 0xF0;
  uint8_t angle = 0;
  int16_t pressure = 0;  // pen width in sample units, 0 without
};
#pragma pack(pop)
static_assert(sizeof(CFitPoint) == 8);

// Marks.  The low five bits are the continuity kind (0 corner, 1 tangent,
// 2 smooth); the extremum marks are kind 2 with bits on top.
constexpr uint8_t kCFitPlain = 0xF0;
constexpr uint8_t kCFitCorner = 0;
constexpr uint8_t kCFitTangent = 1;
constexpr uint8_t kCFitSmooth = 2;
constexpr uint8_t kCFitEnd = 32;
constexpr uint8_t kCFitSplit = 34;
constexpr uint8_t kCFitClosedStart = 66;
constexpr uint8_t kCFitVerticalExtremum = 98;
constexpr uint8_t kCFitHorizontalExtremum = 130;
constexpr uint8_t CFitKind(uint8_t mark) { return mark & 0x1F; }

// The parameter sets: the dizezevo pen's normal and tight sets, and the
// "CFit" resources 1001 (auto trace), 1000 and 20880 as their bytes.
CFitParams CFitDizezevoNormal();
CFitParams CFitDizezevoTight();
// The resource data of "CFit" `id` (1000, 1001 or 20880), or null with
// *size 0; 1001 is 35 bytes (the block and a zero byte), the others 30.
const uint8_t* CFitResource(int16_t id, int32_t* size);
// Reads a block from little-endian bytes (at most 34; missing bytes are 0).
CFitParams CFitParamsFromBytes(const uint8_t* bytes, int32_t size);
// The block as its 34 little-endian bytes.
void CFitParamsToBytes(const CFitParams& params, uint8_t out[34]);

// Failure of a stroke with more samples than a run can index.
constexpr int16_t kCFitErrTooComplex = 11500;
constexpr int32_t kCFitMaxSamples = 32767;

// The fitter's entry point.  mode: -1 input that may carry pressure (the
// pen), 0 plain input (auto trace), 1 plain input on which the staircase
// pass runs.  grain: sample units per input step (8 for the pen).  Answers a
// new CubicPath in sample units (the caller's); *hadPressure (when given)
// is 1 when the input carried pressure and a path was made.  More than
// 32,767 samples are refused with 11500 before anything changes; a failure
// raised underneath (memory) frees the half-built path and passes on.
Obj CFitPath(const CFitParams* params, CFitPoint** samples, int16_t mode, int16_t* hadPressure, int16_t grain,
             int32_t count);

// The octagonal distance estimate: max + min / 2 of the absolute
// differences (each taken in 32 bits and saturated to 16); a result past
// 32,767 gives 29000.
int16_t CFitApproxDist(const CFitPoint& p, const CFitPoint& q);

// Set by every triple the fitter appends (per thread); cleared by CFitPath.
bool CFitPathChanged();

// PathTripleForAll callback: a curve anchor whose controls both differ from
// it gets collinear handles (each keeps its length; the line is the one from
// the outgoing to the incoming control).
bool SmoothCurveTangents(TripleVisit* visit, void* data);

// The dizezevo pen's stroke service (installed by InstallGeometryEngine).
struct StrokeRequest;
Obj CFitStrokeService(const StrokeRequest& request);

}  // namespace kip
