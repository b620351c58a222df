// Clean-up operations: points at extrema, simplification at a tolerance and
// at the automatic level.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/overlap.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/geometry/fitting/simplify.h"

namespace kip {

namespace {

// The comparison is exact: a line has both handles on its end, or one handle on each end.
// GeomContourPrepare snaps nearly coincident handles first so that they pass.
bool SegmentIsLine(GeomPoint start, const GeomSegment& s) {
  return s.c2 == s.end && (s.c1 == s.c2 || s.c1 == start);
}

// Frees the context's table when the operation ends, normally or not.
struct TableRelease {
  GeomFitContext& ctx;
  ~TableRelease() { GeomFitFree(ctx); }
};

// The path's contours in the order they were added.
std::vector<GeomContour*> ContoursInOrder(GeomPath* path) {
  std::vector<GeomContour*> out;
  for (GeomContour* c = path->contours; c; c = c->next) out.push_back(c);
  // The list runs newest first, an order GeomContourSimplify also relies on when it takes
  // out->contours as its fresh refit.
  std::reverse(out.begin(), out.end());
  return out;
}

// A path the operation made, freed when the operation fails (or, for
// attempts, when it ends) unless handed on.
struct OwnedUntilDone {
  GeomPath* path;
  ~OwnedUntilDone() {
    if (path && GeomPathIsLive(path)) FreeGeomPath(path);
  }
};

// A curve never splits more than this many times at extrema (two per axis
// are all a cubic has; the rest guards against rounding).
constexpr int kMaxSplitsPerCurve = 8;

}  // namespace

uint8_t GeomCleanupOptions(bool x, bool y) {
  return static_cast<uint8_t>((x ? FIT_SPLIT_X | FIT_MARK_X : 0) | (y ? FIT_SPLIT_Y | FIT_MARK_Y : 0));
}

// Keeps the smaller usable root in roots[0] and returns 1, or 0 if none lies within 0.006..0.994.
// With two roots, one below 0.006 becomes 1.0 so that it loses the comparison: {-0.3, 0.4} turns
// into {1.0, 0.4} and yields 0.4. The larger root is not lost, since GeomContourPrepare visits the
// rest of the split curve again.
int GeomFilterExtremumRoots(double roots[2], int n) {
  if (n == 2) {
    for (int i = 0; i < 2; ++i) {
      if (roots[i] < 0.006) roots[i] = 1.0;
    }
    if (roots[1] < roots[0]) std::swap(roots[0], roots[1]);
    n = 1;
  }
  if (n >= 1 && (roots[0] < 0.006 || roots[0] > 0.994)) n = 0;
  return n > 0 ? 1 : 0;
}

// Solves 3at² + 2bt + c = 0 for each requested axis and returns the earlier of the accepted
// parameters. *t is written only on success.
bool GeomCubicExtremumParam(const GeomFitContext& ctx, const GeomCubic& cubic, double* t) {
  GeomPoint a, b, c, d;
  GeomCubicPowerBasis(cubic, a, b, c, d);
  double found[2];
  int count = 0;
  auto axis = [&](double ca, double cb, double cc) {
    double roots[2];
    int n = GeomQuadRoots(3 * ca, 2 * cb, cc, roots);
    n = GeomFilterExtremumRoots(roots, n);
    // A NaN root passes the filter's comparisons and has to be stopped here.
    if (n == 0 || !std::isfinite(roots[0])) return;
    const GeomPoint p = GeomCubicPointAt(cubic, roots[0]);
    // An extremum within two tolerances of the nearer end is dropped, as splitting there would
    // leave a tiny piece.
    const GeomPoint end = roots[0] < 0.5 ? cubic.p0 : cubic.p3;
    if (GeomApproxDistance(p, end) > 2 * ctx.tolerance) found[count++] = roots[0];
  };
  if (ctx.options & FIT_SPLIT_X) axis(a.x, b.x, c.x);
  if (ctx.options & FIT_SPLIT_Y) axis(a.y, b.y, c.y);
  if (count == 0) return false;
  *t = count == 2 ? std::min(found[0], found[1]) : found[0];
  return true;
}

// Edits the contour in place and gathers the averages for sampling. ctx.tolerance, samples and
// options must be set before the call. The result reports splits, not snapped handles.
bool GeomContourPrepare(GeomFitContext& ctx, GeomContour* contour) {
  // Two handles together weigh at most 3t(1-t) = 3/4, so moving both by under 4/3 of the tolerance
  // shifts the curve by about one tolerance at most.
  const double snap = 4.0 / 3 * ctx.tolerance;
  double lineLength = 0, curveLength = 0;
  int32_t lines = 0, curves = 0;
  bool changed = false;
  GeomPoint P = contour->first->end;
  int splitsHere = 0;
  const GeomSegment* splitOf = nullptr;
  for (GeomSegment* s = contour->first->next; s; s = s->next) {
    double dist = GeomApproxDistance(P, s->c1);
    if (dist > 0 && dist < snap) s->c1 = P;
    dist = GeomApproxDistance(s->end, s->c2);
    if (dist > 0 && dist < snap) s->c2 = s->end;
    if (SegmentIsLine(P, *s)) {
      ++lines;
      lineLength += GeomApproxDistance(P, s->end);
    } else {
      ++curves;
      GeomCubic cubic{P, s->c1, s->c2, s->end};
      double t;
      // The remainder of a split is the next segment visited, so the count carries over to it and
      // restarts at any other curve.
      if (splitOf != s) splitsHere = 0;
      if ((ctx.options & (FIT_SPLIT_X | FIT_SPLIT_Y)) && splitsHere < kMaxSplitsPerCurve &&
          GeomCubicExtremumParam(ctx, cubic, &t)) {
        GeomCubic first, second;
        GeomCubicSplit(t, cubic, first, second);
        GeomContourInsertSplit(contour, s, first, second, t);
        changed = true;
        // Only the first part is measured now; the second adds its own length and count when the
        // loop reaches it.
        cubic = first;
        splitOf = s->next;
        splitsHere++;
      }
      curveLength += GeomCubicApproxLength(cubic);
    }
    P = s->end;
  }
  ctx.lineCount = lines;
  ctx.curveCount = curves;
  // Twice the mean line length, and samples per unit of mean curve length: 16 samples on curves
  // averaging 100 units give a density of 0.16.
  if (lines > 0) ctx.lineLength = 2 * lineLength / lines;
  if (curves > 0 && curveLength > 0) ctx.density = ctx.samples / (curveLength / curves);
  return changed;
}

bool GeomPathInsertExtrema(GeomPath* path, bool x, bool y) {
  const uint8_t options = GeomCleanupOptions(x, y);
  if (!options) return false;
  GeomCheckPath(path);
  bool changed = false;
  for (GeomContour* c = path->contours; c; c = c->next) {
    GeomCheckInterrupt();
    GeomFitContext ctx;
    ctx.samples = 16;
    ctx.options = options;
    GeomFitSetTolerance(ctx, c->bounds, 0);
    if (GeomContourPrepare(ctx, c)) changed = true;
  }
  if (changed) GeomPathUpdateBounds(path);
  return changed;
}

// Appends the refit of the contour to out, or the prepared contour itself when it is a single
// segment, too large for the table or not improved. The first segment only holds the start point,
// so a count below 2 has nothing to draw and adds nothing.
void GeomContourSimplify(GeomPath* out, GeomContour* contour, double tol, double angle,
                         int samples, uint8_t options, int16_t* failures) {
  if (failures) *failures = 0;
  GeomFitContext ctx;
  ctx.samples = static_cast<int16_t>(std::clamp(samples, 1, 32));
  ctx.options = options;
  GeomFitSetTolerance(ctx, contour->bounds, std::isfinite(tol) ? tol : 0);
  GeomContourPrepare(ctx, contour);
  if (contour->segmentCount == 2) {
    GeomPathAppendContour(out, contour);
    return;
  }
  if (contour->segmentCount < 2) return;
  // Computed in 64 bits so that a huge contour cannot overflow before the limit is tested. Four
  // lines and two curves at 16 samples need 12 + 34 + 1 = 47 entries.
  const int64_t want = 3 * static_cast<int64_t>(ctx.lineCount) +
                       static_cast<int64_t>(ctx.samples + 1) * ctx.curveCount + 1;
  if (want <= kGeomFitMaxEntries) GeomFitAlloc(ctx, static_cast<int32_t>(want));
  if (want > kGeomFitMaxEntries || ctx.pointCapacity < want) {
    // Too large for the table (or no memory for it): the contour stays.
    GeomPathAppendContour(out, contour);
    return;
  }
  TableRelease release{ctx};
  ctx.outPath = out;
  // The negated test also turns a NaN angle into 0.
  if (!(angle >= 0)) angle = 0;
  angle = std::min(angle, 180.0);
  // The length of the difference between two unit vectors at this angle: 60 degrees gives 1, 180
  // gives 2.
  ctx.cornerThreshold = 2 * std::sin(angle * std::numbers::pi / 360);
  GeomFitSample(ctx, contour->first, contour->segmentCount, false);
  GeomCheckInterrupt();
  GeomFitMarkExtrema(ctx);
  GeomCheckInterrupt();
  GeomFitPromoteTangents(ctx);
  GeomCheckInterrupt();
  // GeomFitAll emits nothing for a table of fewer than two points; the count tells a new contour
  // from an older one at the list's head.
  const int32_t before = out->contourCount;
  GeomFitAll(ctx, 1);
  if (failures) *failures = ctx.failures;
  // A refit that would need more segments than the (prepared) source keeps
  // the source: cleaning up never adds points beyond the extrema.
  if (out->contourCount > before && out->contours->segmentCount > contour->segmentCount) {
    GeomContour* made = out->contours;
    GeomPathUnlinkContour(out, made);
    GeomFreeContour(made);
    GeomPathAppendContour(out, contour);
  }
}

// Builds a new path owned by the caller. The source is changed too, because GeomContourPrepare
// snaps and splits its contours in place.
GeomPath* GeomPathSimplify(GeomPath* path, double tol, double angle, int samples, bool x, bool y) {
  GeomCheckPath(path);
  GeomPath* out = NewGeomPath();
  const uint8_t options = GeomCleanupOptions(x, y);
  OwnedUntilDone owned{out};
  for (GeomContour* c : ContoursInOrder(path)) {
    GeomCheckInterrupt();
    int16_t failures = 0;
    GeomContourSimplify(out, c, tol, angle, samples, options, &failures);
  }
  GeomPathUpdateBounds(out);
  owned.path = nullptr;
  return out;
}

namespace {

struct AutoPass {
  double fraction;
  double angle;
  int samples;
};
// Each pass is at least as tolerant as the one before: a diagonal of 1000 gives tolerances of 10,
// 25, 50, 100 and 200. The pass count in GeomContourSimplifyAuto must match the array's size.
constexpr AutoPass kAutoPasses[5] = {
    {0.01, 30, 16}, {0.025, 30, 16}, {0.05, 45, 12}, {0.1, 60, 8}, {0.2, 60, 8}};

}  // namespace

// Tries rising tolerances, each in a scratch path, and appends the last attempt to out, even if no
// stopping test was met.
void GeomContourSimplifyAuto(GeomPath* out, GeomContour* contour, uint8_t options, bool multiPass) {
  const double d = GeomRectIsEmpty(contour->bounds) ? 0 : GeomRectDiagonal(contour->bounds);
  const int passes = multiPass ? 5 : 1;
  const int32_t n = contour->segmentCount;
  // A fifth of the original segments, counted before any pass inserts splits: 21 segments ask for
  // a saving of 4.
  const int32_t enough = (n - 1) / 5;
  GeomPath* attempt = nullptr;
  OwnedUntilDone owned{nullptr};
  for (int i = 0; i < passes; ++i) {
    const double tol = std::max(kAutoPasses[i].fraction * d, 10 * GEOM_EPS);
    if (attempt) FreeGeomPath(attempt);
    // Cleared before the allocation, so a failure there does not leave the guard holding a freed
    // path.
    attempt = owned.path = nullptr;
    attempt = owned.path = NewGeomPath();
    int16_t failures = 0;
    GeomContourSimplify(attempt, contour, tol, kAutoPasses[i].angle, kAutoPasses[i].samples, options,
                        &failures);
    if (!attempt->contours) break;
    // The fractions stop at 0.2, so tol reaches d / 4 only through the 10 * GEOM_EPS floor, on
    // tiny or empty bounds where further passes would repeat the same tolerance or hardly differ.
    if (failures == 0 || tol >= d / 4 || n - attempt->contours->segmentCount >= enough) break;
  }
  if (attempt) {
    if (attempt->contours) GeomPathAppendContour(out, attempt->contours);
  }
}

GeomPath* GeomPathSimplifyAuto(GeomPath* path, bool x, bool y, bool multiPass) {
  GeomCheckPath(path);
  GeomPath* out = NewGeomPath();
  const uint8_t options = GeomCleanupOptions(x, y);
  OwnedUntilDone owned{out};
  for (GeomContour* c : ContoursInOrder(path)) {
    GeomCheckInterrupt();
    GeomContourSimplifyAuto(out, c, options, multiPass);
  }
  GeomPathUpdateBounds(out);
  owned.path = nullptr;
  return out;
}

}  // namespace kip
