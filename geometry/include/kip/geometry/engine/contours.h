// Segment and contour predicates: side points, the insertion rule, cubic
// coincidence, winding numbers, direction, slivers, the turn chosen at a
// vertex, segment splitting, self-crossing and the relation of two contours.
//
// A segment's cubic is {previous segment's end, c1, c2, end}; the start
// segment of a contour contributes none.  Crossing counters and winding sums
// are 32-bit.
#pragma once

#include <cstdint>

#include "kip/geometry/engine/types.h"

namespace kip {

// The cubic of `segment`, which starts at `start` (the previous end).
inline GeomCubic GeomSegmentCubic(GeomPoint start, const GeomSegment& segment) {
  return {start, segment.c1, segment.c2, segment.end};
}

// --- Single cubics ------------------------------------------------------------

// Points at `dist` (at least EPS/2) left and right of the curve at t; false
// when the tangent there is shorter than dist (nothing written).
bool GeomCubicSidePoints(const GeomCubic& cubic, GeomPoint& left, GeomPoint& right, double t,
                         double dist);
// The insertion rule: degenerate cubics become lines (c1 = c2 = end).
void GeomCubicNormalizeInsert(GeomCubic& cubic);
// True when an inserted cubic is split at GeomCubicSplitParam (a loop or
// crossing legs).
bool GeomCubicNeedsSplit(const GeomCubic& cubic);
// The parameter of least speed inside (0, 1), or 0.5.
double GeomCubicSplitParam(const GeomCubic& cubic);
// True when a and b trace the same curve (either way round).
bool GeomCubicsCoincide(const GeomCubic& a, const GeomCubic& b);
// Adds the crossings of the horizontal ray through (px, py) into counts:
// [0] left of the point, [1] the others (2 per full crossing).
void GeomCubicCrossings(const GeomCubic& cubic, double px, double py, int32_t counts[2],
                        int depth);
int32_t GeomContourWindingAt(const GeomContour* contour, double px, double py);
int32_t GeomPathWindingAt(GeomPath* path, double px, double py);
// The candidate to follow at the vertex where all the cubics end, or -1.
int16_t GeomChooseTurn(int count, const GeomCubic& incoming, const GeomCubic* candidates,
                       bool flag);

// --- Contours -------------------------------------------------------------------

// 0 counter-clockwise, 2 clockwise (y up), 1 undetermined.
int GeomContourDirection(const GeomContour* contour);
bool GeomContourIsSliver(const GeomContour* contour, double dist);
// Copies a contour into `path` through MoveTo and CurveTo with its widths.
void GeomPathAppendContour(GeomPath* path, const GeomContour* contour);
// The contour count; open and closed counts through the optional outs.
int32_t GeomPathCountContours(const GeomPath* path, int32_t* open, int32_t* closed);

// Splits `segment` (whose cubic is `cubic`) at t when 0.002 < t < 0.998.
void GeomContourSplitSegment(GeomContour* contour, const GeomCubic& cubic, GeomSegment* segment,
                             double t);
// Stores `first` in `segment` and a new record holding `second` after it;
// the widths are interpolated at t.  Raises -108 when no record can be made
// (the contour is then unchanged).
void GeomContourInsertSplit(GeomContour* contour, GeomSegment* segment, const GeomCubic& first,
                            const GeomCubic& second, double t);

// 1 when the closed contour does not cross itself.
uint8_t GeomContourIsSimple(const GeomContour* contour);

// Relation codes of GeomContourRelation.
enum GeomRelation : int {
  GEOM_REL_APART = 0,
  GEOM_REL_SAME = 1,
  GEOM_REL_TOUCH = 2,
  GEOM_REL_CROSS = 3,
  GEOM_REL_A_IN_B = 4,
  GEOM_REL_A_IN_B_TOUCH = 5,
  GEOM_REL_B_IN_A = 6,
  GEOM_REL_B_IN_A_TOUCH = 7,
};
int GeomContourRelation(const GeomContour* a, const GeomContour* b, bool findCrossings);
inline int GeomContourRelationNoCrossings(const GeomContour* a, const GeomContour* b) {
  return GeomContourRelation(a, b, false);
}
inline int GeomContourRelationWithCrossings(const GeomContour* a, const GeomContour* b) {
  return GeomContourRelation(a, b, true);
}

// --- Corner side tests ---------------------------------------------------------

// Sets flag when `probe`, one end at the vertex where `first` ends and
// `second` begins, leaves it on the right side of first -> second.
void GeomSegmentSide(const GeomCubic& first, const GeomCubic& second, const GeomCubic& probe,
                     uint8_t& flag);
void GeomCornersTouch(const GeomCubic& a1, const GeomCubic& a2, const GeomCubic& b1,
                      const GeomCubic& b2, uint8_t& flagA, uint8_t& flagB);
uint8_t GeomCornersCross(const GeomCubic& a1, const GeomCubic& a2, const GeomCubic& b1,
                         const GeomCubic& b2);
uint8_t GeomCurvesMeetOnlyAtEnd(const GeomCubic& c1, const GeomCubic& c2);
uint8_t GeomSegmentsCrossAtVertex(const GeomCubic& c1, const GeomCubic& c2, GeomPoint u);
uint8_t GeomDirectionBetween(GeomPoint d1, GeomPoint d2, GeomPoint v);

}  // namespace kip
