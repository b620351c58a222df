// Picking and selection on outlines, and the point-type, tidying and
// adjustment operations that keep an outline consistent as its points move.
//
// Selection state lives in the outline: bit 0x0001 of an anchor's flags and
// bit 0 of a component reference's user path flags.  A PointEditResult
// (path_edit.h) names what was hit; its index, code and flag read as one
// 32-bit value form the selection word:
//   bits 0..15   triple index in the path's numbering; with bit 15 set, bits
//                0..14 are the index of a component in the path's list
//   bits 16..23  part: triple 0 incoming control, 1 anchor, 2 outgoing
//                control; component 0..3 a corner of its box, 4 the whole
//   bit 24       equal control lengths (dragging a curve point's control)
//   bit 27       the whole path
// Keys: -1 nothing, 0 the selection as a whole, 1 the whole path, the
// interned name of tag "path" (as a handle, PathPartKey) one part.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- selection words and keys ----
constexpr uint32_t kSelComponent = 0x8000;
constexpr uint32_t kSelEqualLengths = 0x01000000;
constexpr uint32_t kSelWholePath = 0x08000000;
constexpr int32_t kKeyNothing = -1;
constexpr int32_t kKeySelection = 0;
constexpr int32_t kKeyWholePath = 1;
// The key of a one-part result: the interned name of tag "path".
int32_t PathPartKey();

inline uint32_t SelectionWord(const PointEditResult& r) {
  return static_cast<uint32_t>(r.index) | (static_cast<uint32_t>(r.code) << 16) |
         (static_cast<uint32_t>(r.flag) << 24);
}
inline uint32_t MakeSelectionWord(uint32_t index, uint32_t part, uint32_t flag = 0) {
  return (index & 0xFFFF) | ((part & 0xFF) << 16) | ((flag & 0xFF) << 24);
}
inline bool SelWordIsComponent(uint32_t word) { return (word & kSelComponent) != 0; }
// The triple index (bit 15 clear) or the component's list index (bit 15 set).
inline int32_t SelWordIndex(uint32_t word) {
  return SelWordIsComponent(word) ? static_cast<int32_t>(word & 0x7FFF) : static_cast<int32_t>(word & 0xFFFF);
}
inline uint32_t SelWordPart(uint32_t word) { return (word >> 16) & 0xFF; }
inline uint32_t SelWordOptions(uint32_t word) { return (word >> 24) & 0xFF; }

// ---- pick tolerance ----
// The views convert preference 17 (pixels) through the current port; until
// they install their routine, a pixel counts as one unit.  Fine picking
// takes at most 1.5 pixels unless preference 22 is set.  Never negative.
struct PickToleranceHooks {
  Fixed (*tolerance)(bool fine) = nullptr;
  void (*toleranceXY)(bool fine, FixPoint* out) = nullptr;
};
PickToleranceHooks SetPickToleranceHooks(const PickToleranceHooks& hooks);  // answers the previous
Fixed PickTolerance(bool fine);
FixPoint PickToleranceXY(bool fine);

// ---- contours and components of a path ----
// The contour that holds triple index (the path's numbering), null when the
// index names none.  A contour answers itself for its own triples.
Obj PathContourOfTriple(Obj path, int32_t index);
// The list element at index of a composite's list when it is a component
// reference, else null (also for paths that are not composites).
Obj PathComponentAt(Obj path, int32_t index);
// Sets or clears bit 0 of a component's user path flags.
void ComponentSetSelected(Obj component, bool select);
bool ComponentIsSelected(Obj component);
// Selected anchors of the path (PathTripleForAll); bounds, when given, is
// extended by each.
int32_t PathCountSelected(Obj path, FixRect* bounds = nullptr);

// What a composite's list holds, nested composites entered: component
// references (and those selected), open and closed contours, and closed
// contours with a selected anchor.
struct PathElementCounts {
  int32_t components = 0;
  int32_t selectedComponents = 0;
  int32_t open = 0;
  int32_t closed = 0;
  int32_t closedSelected = 0;
};
void PathListCountElements(Obj path, PathElementCounts* out);

// ---- flattening ----
// A path flattened into straight pieces (curves by FlattenCubic, a closing
// piece for each closed contour), with a forward walking position.  A vertex
// of both coordinates kPolylineBreak separates contours.  total is the sum
// of the piece lengths (16.16), kPolylineOverflow when it would not fit.
constexpr Fixed kPolylineBreak = INT32_MIN;
constexpr Fixed kPolylineOverflow = 0x7FFF0000;
struct PortPolyline {
  int32_t work = 0;     // work distance of a walk
  Fixed total = 0;
  Fixed walked = 0;
  int32_t current = 0;  // vertex index of the walking position
  FixPoint first;
  FixPoint point;       // current point
  std::vector<FixPoint> vertices;
};
// The path's segments (untransformed) flattened; the walking position is at
// the first point.
void PortPathFlatten(Obj path, PortPolyline* out);

// ---- geometry helpers ----
// True when p0 lies within tol x |p0 - p1| of the line through p1 and p2 and
// p2 within tol x |p2 - p1| of the line through p1 and p0 (tol 5717/65536),
// on the other side of p1 (points along one ray from p1 make a cusp).
bool IsSmoothTriple(const FixPoint& p0, const FixPoint& p1, const FixPoint& p2);
// Distance from p to the segment's nearest point, and that point's parameter.
Fixed CubicNearestPoint(const FixBezier& seg, const FixPoint& p, Fixed* t);

// ---- selection and hit testing ----
// Options of PathSelectAt.
constexpr uint32_t kSelectToggle = 0x1;
constexpr uint32_t kSelectControlsFirst = 0x2;
// Mode bit: the filled outline and components' filled areas may be hit.
constexpr uint32_t kSelectModeFill = 0x4;
// Codes: 0, 1 none; 2 all; 3 click; 4 click whole contour; 5 marquee; 6
// click among the selected.  Answers whether something was hit.
bool PathSelectAt(Obj path, const FixRect& pick, uint32_t options, int32_t code, uint32_t mode,
                  PointEditResult* result);
bool PathFirstSelectedTriple(Obj path, int32_t* index);
void PathSelectNeighbour(Obj path, bool forward);
bool PathSelectionPosition(Obj path, uint32_t word, FixPoint* anchor, FixPoint* point, FixPoint* previous);
bool PointInPickRect(const FixPoint& centre, const FixPoint& point);
bool PathSnapToAnchor(Obj path, Fixed tolerance, Fixed x, Fixed y, FixPoint* out);

// ---- point types and handle constraints ----
constexpr Fixed kAutoControlRatio = 25559;
constexpr Fixed kSmoothTolerance = 5717;
// The tangent at p1 of the circle through the three points (unnormalised).
FixPoint CircleTangent(const FixPoint& p0, const FixPoint& p1, const FixPoint& p2);
bool TripleMoveControl(Obj path, const PathTriple* triple, int32_t index, int part, uint32_t options,
                       const Matrix* m, PathTriple* out, bool fromOpposite);
bool TripleMoveAnchor(Obj path, const PathTriple* triple, int32_t index, const Matrix* m, PathTriple* out,
                      bool force);
bool TripleMovePart(Obj path, const PathTriple* triple, int32_t index, int part, uint32_t options,
                    const Matrix* m, PathTriple* out, bool force);
// Re-aims the automatic controls of every triple of the path
// (TripleMoveAnchor without a matrix), writing back those that changed.
void PathAutomaticControls(Obj path);
// scope: kKeyWholePath, kKeySelection or PathPartKey(); characters: a list of
// characters being transformed as well (their references then keep their
// place), or null.
void PathTransformSelection(Obj path, int32_t scope, uint32_t word, const Matrix& m, Obj characters);
// result->key names the triple (PathPartKey(), result->index) or, 0, every
// selected anchor; any other key changes nothing.
void PathSetPointType(Obj path, uint32_t request, PointEditResult* result);
void PathResetPointFlags(Obj path, Obj font, uint32_t mask);
void PathAssignPointTypes(Obj path);
// Gives component references the font, removes dead components, raises
// 11202 for a cycle (composites only).
void PathCheckComponents(Obj path, Obj font);
void PathTidy(Obj path, Obj font);

// ---- adjustment ----
// Copies (the caller's).
Obj PathAlignSelected(Obj path, bool xAxis, Fixed value);
Obj PathRetractSelectedControls(Obj path);
// In place; a grid that is not positive and finite changes nothing.
bool PathSnapToGrid(Obj path, double grid, uint32_t options, bool all);
// The one element (contour or component, nested composites entered) with a
// selection; null when none, or when several (*several then true).
Obj PathSingleSelectedContour(Obj path, bool* several = nullptr);
// IsClockwise of the single selected element; -1 when none or several.
int32_t PathSelectedContourDirection(Obj path);
void PathSetSelectedDirection(Obj path, bool clockwise);
bool PathSetStartPoints(Obj path, int side);
bool PathCorrectDirections(Obj path, bool reverseAll);

}  // namespace kip
