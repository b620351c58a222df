// Clean-up of engine paths: the simplification point table, cubic fitting of
// point runs, extrema insertion, simplification at a tolerance or at the
// automatic level, and merging of smoothly joined segments.
//
// The point table.  A contour (or a run of segments) is sampled into one
// table of points; every source vertex is classified as a corner, a smooth
// point or a tangent point, x and y extrema are marked, and the runs between
// corners and extrema are refitted with cubics (least squares with fixed end
// tangents, Newton reparameterisation, split at the worst point when one
// cubic is not close enough).  One table exists per thread at a time; it is
// at most 1048576 bytes (28 bytes an entry: 37449 entries).  A table that
// would grow past that raises 8202; an entry that cannot be allocated raises
// -108.  The operations free their table when they end, normally or while a
// failure passes; FreeAllGeomPaths frees anything left.
//
// Interrupts: the interrupt callback is polled between the stages of each
// contour and once per fitted run, so one large contour can be cancelled
// (8201).
#pragma once

#include <cstdint>

#include "kip/geometry/engine/types.h"

namespace kip {

// --- Point table ---------------------------------------------------------------

enum GeomFitFlag : int32_t {
  FIT_CORNER = 0x01,      // corner or open end
  FIT_SMOOTH = 0x02,      // inner sample of a curve, or a smooth vertex
  FIT_TANGENT = 0x04,     // a long straight part meets a curve or a much shorter part
  FIT_VERTEX = 0x10,      // an end point of a source segment
  FIT_VERTICAL = 0x20,    // the tangent is vertical
  FIT_HORIZONTAL = 0x40,  // the tangent is horizontal
  FIT_EXTREMUM = 0x80,    // a marked extremum (with 0x20 for x, 0x40 for y)
};

enum GeomFitOption : uint8_t {
  FIT_SPLIT_X = 1,
  FIT_SPLIT_Y = 2,
  FIT_MARK_X = 4,
  FIT_MARK_Y = 8,
};

struct GeomFitPoint {
  double x = 0;
  double y = 0;
  double t = 0;
  int32_t flags = 0;
};

// The table's accounting: 28 bytes an entry, at most 1048576 bytes.
constexpr int64_t kGeomFitEntryBytes = 28;
constexpr int64_t kGeomFitMaxBytes = 1048576;
constexpr int32_t kGeomFitMaxEntries = static_cast<int32_t>(kGeomFitMaxBytes / kGeomFitEntryBytes);

struct GeomFitContext {
  GeomPath* outPath = nullptr;
  GeomFitPoint* points = nullptr;
  GeomPoint startTangent, endTangent;  // endTangent points backwards into the curve
  GeomPoint runStartDir, runEndDir;
  double density = 0;
  double tolerance = 0;
  double alphaLimit = 0;
  double alphaCap = 0;
  double cornerThreshold = 0;
  double lineLength = 0;
  double xSpan = 0;
  double ySpan = 0;
  int32_t pointCapacity = 0;
  int32_t pointCount = 0;
  int32_t lineCount = 0;
  int32_t curveCount = 0;
  int16_t samples = 0;
  uint8_t failures = 0;
  uint8_t closed = 0;
  uint8_t pendingMove = 0;
  uint8_t options = 0;
};

// Allocates a table of n entries (none, capacity 0, when n entries would pass
// 1048576 bytes or the allocation fails).  Replaces any table left over.
void GeomFitAlloc(GeomFitContext& ctx, int32_t n);
// Appends an entry (x, y, t = 0, flags), growing the table by a tenth (at
// least 10): 8202 past 1048576 bytes, -108 when it cannot grow.
GeomFitPoint& GeomFitAppend(GeomFitContext& ctx, double x, double y, int32_t flags);
// Frees the thread's table, if any, and clears the context's pointer.
void GeomFitFree(GeomFitContext& ctx);
// Frees whatever table the thread holds (FreeAllGeomPaths calls it).
void GeomFitFreeLeftover();
// True while the thread holds a table (tests).
bool GeomFitTableLive();

int32_t GeomFitNext(const GeomFitContext& ctx, int32_t i);
int32_t GeomFitPrev(const GeomFitContext& ctx, int32_t i);
int32_t GeomFitMidIndex(const GeomFitContext& ctx, int32_t a, int32_t b);
int32_t GeomFitSkipForward(const GeomFitContext& ctx, int32_t stop, int32_t i, int32_t mask);
int32_t GeomFitSkipBack(const GeomFitContext& ctx, int32_t stop, int32_t i, int32_t mask);
int32_t GeomFitNearestVertex(const GeomFitContext& ctx, int32_t a, int32_t b, int32_t c);
int32_t GeomFitSplitIndex(const GeomFitContext& ctx, int32_t a, int32_t b, int32_t c);

void GeomFitSetTolerance(GeomFitContext& ctx, const GeomRect& bounds, double tol);
// Samples n segments from seg (seg's end is the first point); answers false
// when nothing was appended.
void GeomFitSample(GeomFitContext& ctx, const GeomSegment* seg, int32_t n, bool fixedSamples);
void GeomFitClassifyVertex(GeomFitContext& ctx, int32_t p, GeomPoint before, GeomPoint after,
                           int kindIn, int kindOut);
void GeomFitScanExtrema(GeomFitContext& ctx, bool useX, bool minima);
void GeomFitMarkPeak(GeomFitContext& ctx, int32_t s, int32_t e, double span, int32_t mark);
void GeomFitMarkExtrema(GeomFitContext& ctx);
void GeomFitPromoteTangents(GeomFitContext& ctx);
GeomPoint GeomFitNextChord(const GeomFitContext& ctx, int32_t i);
GeomPoint GeomFitPrevChord(const GeomFitContext& ctx, int32_t i);
void GeomFitTangents(const GeomFitContext& ctx, int32_t i, GeomPoint* left, GeomPoint* right);

// --- Fitting runs ----------------------------------------------------------------

void GeomFitAll(GeomFitContext& ctx, uint8_t pendingMove);
// Fits the run a..b (wrapping when closed), splitting failed runs on an
// explicit work stack.
void GeomFitRange(GeomFitContext& ctx, int32_t a, int32_t b);
bool GeomFitSpan(GeomFitContext& ctx, int32_t a, int32_t b, int32_t* split);
// The last cubic tried is in `out` even when the fit fails.
bool GeomFitCubic(GeomFitContext& ctx, int32_t a, int32_t b, int32_t n, GeomCubic* out,
                  int32_t* split);
double GeomFitChordParams(GeomFitContext& ctx, int32_t a, int32_t b);
void GeomFitGenerate(GeomFitContext& ctx, int32_t a, int32_t b, int32_t n, GeomCubic* cubic);
double GeomFitMaxError(const GeomFitContext& ctx, int32_t a, int32_t b, int32_t n,
                       const GeomCubic& cubic, int32_t* index);
bool GeomFitReparameterize(GeomFitContext& ctx, int32_t a, int32_t b, int32_t n,
                           const GeomCubic& cubic);
void GeomFitTwoPoints(GeomFitContext& ctx, int32_t a, int32_t b, GeomCubic* out);
void GeomFitThreePoints(GeomPoint A, GeomPoint M, GeomPoint B, GeomCubic* out);
bool GeomFitRunIsStraight(const GeomFitContext& ctx, int32_t a, int32_t b);
void GeomFitEmit(GeomFitContext& ctx, const GeomCubic& cubic);
bool GeomCubicIsFlat(const GeomFitContext& ctx, const GeomCubic& cubic);
// Fits a smooth open curve through the points into `path`.
void GeomFitPolyline(GeomPath* path, const GeomPoint* points, int32_t count, double tol,
                     uint8_t pendingMove);

// --- Extrema and simplification ------------------------------------------------------

// FIT_SPLIT_X | FIT_MARK_X for x, FIT_SPLIT_Y | FIT_MARK_Y for y.
uint8_t GeomCleanupOptions(bool x, bool y);
int GeomFilterExtremumRoots(double roots[2], int n);
bool GeomCubicExtremumParam(const GeomFitContext& ctx, const GeomCubic& cubic, double* t);
// Snaps near controls, splits curves at extrema (when the options ask) and
// measures the contour; answers whether a split happened.
bool GeomContourPrepare(GeomFitContext& ctx, GeomContour* contour);
// Splits the path's curves at their extrema in place; true when any changed.
bool GeomPathInsertExtrema(GeomPath* path, bool x, bool y);
void GeomContourSimplify(GeomPath* out, GeomContour* contour, double tol, double angle,
                         int samples, uint8_t options, int16_t* failures);
GeomPath* GeomPathSimplify(GeomPath* path, double tol, double angle, int samples, bool x, bool y);
void GeomContourSimplifyAuto(GeomPath* out, GeomContour* contour, uint8_t options, bool multiPass);
GeomPath* GeomPathSimplifyAuto(GeomPath* path, bool x, bool y, bool multiPass);

// --- Merging ------------------------------------------------------------------------

// Fits one cubic to the n - 1 segments after s (from s's end); false when it
// does not stay within tol or no table could be had.
bool GeomRunFitOne(const GeomSegment* s, int32_t n, double tol, int k, GeomCubic* out);
bool GeomContourMergeSegments(GeomContour* contour, double tol, bool axisGuard);
void GeomPathMergeSegments(GeomPath* path, double tol, bool axisGuard);
bool GeomContourMergeFlat(GeomContour* contour, double tol, bool axisGuard);
void GeomPathMergeFlatSegments(GeomPath* path, double tol, bool axisGuard);
// Joins every contour of exactly two segments into one.
void GeomPathJoinPairs(GeomPath* path);

}  // namespace kip
