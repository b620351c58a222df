// Outline operations of the glyph's editing interface that work on a plain
// contour: subtraction of one outline from another, building a contour
// from node records, and collecting the points of every node.
#pragma once

#include <cstdint>

#include "kip/engine/blend.h"
#include "kip/engine/contour.h"
#include "kip/engine/contour_helpers.h"
#include "kip/engine/dynarray.h"

namespace eng {

// The area of `other` taken away from `c` in master `master`, both
// one-master contours (anything else answers kErrRange).  While the
// hideFlaggedContours preference is on, flagged sub-contours take no part
// and those of c are appended to the result unchanged.  0 with c replaced
// and its node flags recomputed, or the overlap engine's code with c as it
// was.
int SubtractOutline(CONTOUR* c, const CONTOUR& other, int master);

// Replaces `out` with a contour of `masters` masters (1 .. 16) built from
// the records of `key` (see ToNodeRecords): a record that does not start
// where the one before it ended starts a new sub-contour with a flagged
// move node; a line adds a line node, a curve a cubic node, a quadratic an
// off-curve node and a line node to its end (left out when the record is
// selected and the next record continues the run).  A line or curve that
// ends on the sub-contour's start closes it (the flag cleared, the line
// not added) unless a record of the sub-contour carries the open flag.
// Records with an unknown kind are refused: kErrRange, out unchanged.
int BuildFromNodeRecords(CONTOUR* out, int masters, const DYNARRAY<NODERECORD>& records, int32_t key);

// The points of one node for one master, or for a blend.
struct NODEPOINTS {
  int32_t count = 0;  // 1, 3 for a cubic node, 0 when none were taken
  SPOINT points[3];
};

// Appends one entry per node of c: its points for master `master`, or for
// master -1 blended with `blend` (no blend: no points); the list is
// compacted at the end.
void CollectPoints(const CONTOUR& c, int master, const BLENDVECTOR* blend, DYNARRAY<NODEPOINTS>* out);

}  // namespace eng
