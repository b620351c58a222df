// Stroking and offsetting: the offset of a contour side with its joins, the
// removal of the loops offsetting makes, stroke expansion with caps and
// joins, the weight change (offset of closed contours), and the sweep of a
// flat calligraphic nib.
//
// Distances are signed: a positive distance moves to the left of the
// direction of travel (normal (-dy, dx), y up), so outward on a clockwise
// contour and inward on a counter-clockwise one.  A segment's width, when
// not 0, gives the distance at its END point (half the width, with the sign
// of the requested distance).
//
// Join codes: 0 bevel, 1 round, 2 miter.  Cap codes: 0 butt, 1 square,
// 2 round.  Every entry that takes a path checks it (8200); the long loops
// poll the interrupt (8201); every record allocation may raise -108.
#pragma once

#include <cstdint>

#include "kip/geometry/engine/types.h"

namespace kip {

enum GeomJoin : int { GEOM_JOIN_BEVEL = 0, GEOM_JOIN_ROUND = 1, GEOM_JOIN_MITER = 2 };
enum GeomCap : int { GEOM_CAP_BUTT = 0, GEOM_CAP_SQUARE = 1, GEOM_CAP_ROUND = 2 };

// --- Offset curves and joins -------------------------------------------------
// The offset of a cubic whose distance runs from d0 at its start to d3 at its
// end.  Answers 1 when the result is only the chord-ratio approximation of a
// curve that bends (splitting the source would give a better offset).
uint8_t OffsetCubic(const GeomCubic& cubic, double d0, double d3, GeomCubic& out);
// The chord-ratio approximation: arms parallel to the source's, scaled by
// the ratio of the offset chord to the source chord (1 for a closed loop).
void OffsetCubicApprox(double d0, double d3, const GeomCubic& cubic, GeomCubic& out);
// Joins the offset curve K to the next one T at the source vertex.  May move
// K's end and T's start; sets merged when K is absorbed (not to be drawn);
// lineMiter is read as the permission to extend straight offsets to the
// miter point and written as the order to draw J as lines.  Answers 1 when
// J is to be drawn.
uint8_t OffsetJoin(GeomCubic& K, GeomCubic& T, GeomCubic& J, double distance, int join,
                   double miterLimit, bool cleanUp, int direction, double tolerance, bool& merged,
                   bool& lineMiter, GeomPoint vertex);
// Appends one new contour to out holding the offset side of contour;
// answers 1 when it did.  splitLong lets long source segments whose offset
// is only approximate be halved (the source contour gains the cuts, its
// shape unchanged) and straight offsets extend to a miter point by lines.
uint8_t OffsetContourSide(GeomContour* contour, GeomPath* out, double distance, int join,
                          double miterLimit, bool cleanUp, int direction, bool splitLong);

// --- Loop removal -----------------------------------------------------------------
// Cuts the crossings of each segment with the five that follow it into
// shared vertices; 1 when a crossing or a coinciding end vertex was found.
uint8_t GeomContourSplitAtCrossings(GeomContour* contour);
// Splits the contour at coinciding vertices into two loops, keeps the larger
// and drops the smaller, keeps it as a contour of its own (linked right
// after contour), or leaves the vertex alone (by size, direction, winding
// and, when given, the source contour).
void GeomContourRemoveLoops(GeomPath* path, GeomContour* contour, int direction, double tolerance,
                            const GeomContour* source, bool inward);
uint8_t GeomContourHasDistinctVertices(const GeomContour* contour);
// Split at crossings, then remove loops, on path's newest contour.
void GeomContourFixOffsetLoops(GeomPath* path, int direction, double distance,
                               const GeomContour* source);
void GeomPathRemoveSmallContours(GeomPath* path, double tolerance);

// --- Stroke expansion and weight change ---------------------------------------------
// The outline of a pen of the given width drawn along every contour (miter
// limit held to 1 ... 10).  Width 0 gives an empty path.
GeomPath* ExpandStroke(GeomPath* path, double width, int join, double miterLimit, int cap);
// Every closed contour moved sideways by distance (miter limit held to
// 4 ... 10); open contours are stroked with distance / 2 when distance > 0.
GeomPath* ExpandStrokeMiter(GeomPath* path, double distance, int join, double miterLimit,
                            bool splitLong);
void StrokeContour(GeomContour* contour, GeomPath* out, double half, int join, double miterLimit,
                   bool cleanUp, int cap);
void OffsetContour(GeomContour* contour, GeomPath* out, double distance, int join,
                   double miterLimit, bool cleanUp, bool splitLong);
// Halves every segment whose control polygon is not convex or whose arms
// point backwards (until each is simple enough to offset).
void GeomPathNormalizeCurves(GeomPath* path);

// --- The calligraphic pen ----------------------------------------------------------------
// The outline swept by a parallelogram nib with half-axes a and b (the
// longer is taken as a) along every contour; a segment with a width uses
// half of it as the long half-axis's length.  The source's contours gain
// cuts at the tangents parallel to the axes (their shape unchanged).
GeomPath* GeomPathPenStroke(GeomPath* path, GeomPoint a, GeomPoint b, bool trim);
// Cuts segments where their tangent is parallel to v.
void GeomContourSplitAtDirection(GeomContour* contour, double vx, double vy);
// Cuts the contour's segments at their mutual crossings (neighbours are not
// compared); with markedOnly, only within runs between marked segments.
void GeomContourSplitSelfCrossings(GeomContour* contour, bool markedOnly);
// At the start p = p0 and q = the first later point that differs; at the end
// p = p3 and q = the first earlier point that differs.
void GeomCubicEndTangent(const GeomCubic& cubic, GeomPoint& p, GeomPoint& q, bool atStart);

}  // namespace kip
