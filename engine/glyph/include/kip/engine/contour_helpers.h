// Small contour queries and edits of the glyph operations: sub-contour
// numbering, quadratic off-curve runs, orientation, closing an open
// sub-contour, comparing shapes, a walk over a cubic in halves, and the
// point operations that transformations apply to selected points.
#pragma once

#include <cstdint>

#include "kip/engine/contour.h"
#include "kip/engine/dynarray.h"
#include "kip/engine/points.h"

namespace eng {

struct GLYPHOPTIONS;

// The index of the sub-contour holding node i (0 for i = 0); -1 when i is
// not a node.
int SubpathIndexOfNode(const CONTOUR& c, int i);
// The move node starting sub-contour k (0 for k = 0); -1 when none.
int SubpathStartNode(const CONTOUR& c, int k);
// i when node i is no quadratic off-curve point; otherwise the last
// off-curve node of the run from i (the last node when the run ends it).
int LastOffCurveOfRun(const CONTOUR& c, int i);
// The largest index not above i whose node is no quadratic off-curve
// point; 0 when none.
int PrevNonOffCurve(const CONTOUR& c, int i);
// 1 when the control polygon of the sub-contour holding node runs
// clockwise (y up) in master; 0 for a single node.
int IsSubpathClockwise(const CONTOUR& c, int node, int master);
// IsSubpathClockwise of the sub-contour holding the highest point of the
// master (the earlier node on ties); 0 for an empty contour.
int IsOuterReversed(const CONTOUR& c, int master);
// Clears the open flag of the sub-contour holding node; when it begins and
// ends with cubic nodes, its end point joins the start in every master
// where they lie within the closeDistance preference.  0 when the
// sub-contour was not open.
int CloseSubpath(CONTOUR* c, int node);
// 1 when other has the same node kinds and, per master, the same points
// up to one shift (squared distance at most 1 per point).
int SameShapeAs(const CONTOUR& c, const CONTOUR* other);

// The point at t of the segment ending at node (a move node's segment is
// the closing one from its sub-contour's last node), for the options'
// master or blend (master 0 without options): with which = 3 on the chord
// between the two on-curve points; t = 1 gives the node's point `which`;
// a line, a cubic or a quadratic off-curve node (its quadratic, with
// implied on-curve midpoints between neighbouring off-curve points) the
// rounded point at t, *normal (when given) the unit normal there, (0, 0)
// where there is none.  Node 0 gives its point; 0 and nothing written for
// an index outside the contour.
int PointOnSegment(const CONTOUR& c, const GLYPHOPTIONS* options, int node, int which, double t, IPOINT* out,
                   DPOINT* normal);

// One segment of a contour in every master, as the outline editing
// operations exchange them: kind 1 a straight segment, 35 a cubic, 65 a
// quadratic whose off-curve point is control1 (control2 repeats it).  A
// line's controls are its start and end.  Masters beyond the contour's
// stay (0, 0).
struct NODERECORD {
  SPOINT start[16];
  SPOINT control1[16];
  SPOINT control2[16];
  SPOINT end[16];
  int16_t kind = 0;
  int32_t key = 0;       // the contour the record came from
  int32_t selected = 0;  // 0x400 when the node was selected
  int32_t open = 0;      // 0x8000 when its sub-contour is open
};

// Appends one record per segment of c, each with key: a line node gives
// a straight segment, a cubic node a cubic, a quadratic off-curve point a
// quadratic ending on the next on-curve point (the line node that ends
// its run, the move node when the run ends the sub-contour, or the
// implied midpoint before a further off-curve point; an off-curve point
// followed by a cubic or move node ends on itself).  A sub-contour that is
// not open and whose last point differs from its start in some master
// gets a closing straight record.
void ToNodeRecords(const CONTOUR& c, DYNARRAY<NODERECORD>* list, int32_t key = 0);

// A cubic in doubles walked in halves (de Casteljau at t = 0.5) until the
// middle of a piece lies within tolerance of its chord's middle, or 60
// splits were made in this walk; callback(end x, end y, value) per piece,
// stopping at the first non-zero answer, which is returned.
using CurveWalkFn = int (*)(double x, double y, void* value);
int WalkCurve(const DPOINT p[4], CurveWalkFn callback, double tolerance, void* value);

// Point operations.  centre2 is the doubled centre (the sum of two
// corners), halved before use; rounding is RoundHalfDown.
IPOINT MovePoint(const IPOINT& p, const IPOINT& delta);
IPOINT ScalePoint(const IPOINT& p, double sx, double sy, const IPOINT& centre2);
// (s, c): sine and cosine of the angle.
IPOINT RotatePoint(const IPOINT& p, double s, double c, const IPOINT& centre2);
IPOINT SlantPoint(const IPOINT& p, double kx, double ky, const IPOINT& centre2);
// Reflection across the line through the centre in unit direction (dx, dy).
IPOINT MirrorPoint(const IPOINT& p, double dx, double dy, const IPOINT& centre2);
// An untouched point moved between two reference points that moved from
// r1, r2 to r1a, r2a.
IPOINT InterpolatePoint(const IPOINT& r1, const IPOINT& r2, const IPOINT& r1a, const IPOINT& r2a, const IPOINT& p);

}  // namespace eng
