// Structural edits of a character's outline (a CompPath): joining open
// contours, cutting out or copying the selected or unselected parts,
// deleting the selection, replacing components by their contours, adding
// contours, the pen's step, inserting a point on a segment and changing the
// order of the contours.
//
// Selection is read from the anchors' bit 0x0001 and the components' user
// path flag bit 0.  Operations that answer a new outline leave the given one
// untouched (a failure frees the copy and passes on); the others change it
// in place and answer whether anything changed.
#pragma once

#include <cstdint>

#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// Join codes: which two ends meet.  Bit 0x1 A's start (A is reversed
// first), 0x2 A's end, 0x4 B's start, 0x8 B's end (B is reversed first).
constexpr int32_t kJoinEndToStart = 6;   // end of A to start of B; A = B closes A
constexpr int32_t kJoinEndToEnd = 10;
constexpr int32_t kJoinStartToStart = 5;
constexpr int32_t kJoinStartToEnd = 9;

// Extraction modes.
constexpr int32_t kExtractCutAll = 0;      // everything, cut open at every selected anchor
constexpr int32_t kExtractUnselected = 1;  // the unselected part
constexpr int32_t kExtractSelected = 2;    // the selected part

// The best join code between two open contours (0: none) and its distance.
// With the selection rule a pair of ends counts only when exactly one of
// the two anchors is selected.
int32_t PathJoinDistance(Obj a, Obj b, bool selectionRule, Fixed* distance);
// Joins B to A (or closes A when A = B) in place: ends farther apart than
// the tolerance get a straight segment between two corners, nearer ends
// merge into one corner anchor.
void PathJoinContours(Obj a, Obj b, int32_t code, Fixed tolerance);
// Joins the nearest pair of open contours (two triples or more, nested
// composites included) again and again while their distance is within the
// tolerance (always with ignoreTolerance).  Answers whether anything joined.
bool PathJoinOpenContours(Obj outline, Fixed tolerance, bool selectionRule, bool ignoreTolerance);

// A new outline with the part that the mode names.
Obj PathExtract(Obj outline, int32_t mode);
Obj PathCopySelection(Obj outline);
// Every contour cut open at each selected anchor; empty contours dropped.
Obj PathCutAtSelection(Obj outline);
// A new outline without the selected anchors: with cut, the anchors and
// the segments touching them go; without, each selected anchor is removed
// by merging its two segments.  Empty contours are dropped.
Obj PathDeleteSelection(Obj outline, bool cut);

// Replaces the components (all of them when none is selected, which sets
// *all) and nested composites by copies of their contours through their
// matrices, in place; answers whether any was replaced.  A component that
// leads back to a character being decomposed raises 11202.
bool PathDecomposeComponents(Obj outline, bool* all);

// Appends a contour, or every element of a CompPath (which is then freed),
// to the outline's list.
void PathListAddPaths(Obj outline, Obj path);
// The other end of the open contour that holds triple index (an end), or -1.
int32_t PathContourEnd(Obj path, int32_t index);

// A copy of the outline with every anchor deselected and a new one-point
// contour at (x, y) made from the point-type request.
Obj PathNewContourAt(Obj outline, Fixed x, Fixed y, uint32_t request, PointEditResult* result);
// A copy with a point added on the segment under (x, y) (within the fine
// pick tolerance), or null.
Obj PathInsertPointOnSegment(Obj outline, Fixed x, Fixed y, uint32_t request, PointEditResult* result);
// The pen's click: grows, closes or retracts the open contour whose end is
// the only selected anchor.  A changed copy, or null.
Obj PathExtendContour(Obj outline, Fixed x, Fixed y, uint32_t request, bool allowRetract, PointEditResult* result);

// Reordering of the outline's list; each answers whether anything moved.
// An element is selected when it is a composite element with user path flag
// bit 0 or a contour with a selected anchor.
bool PathSelectedToFront(Obj outline);
bool PathSelectedToBack(Obj outline);
bool PathSelectedForward(Obj outline);
bool PathSelectedBackward(Obj outline);

}  // namespace kip
