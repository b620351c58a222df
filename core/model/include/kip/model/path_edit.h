// Point insertion, removal and clean-up of cubic contours: inserting an
// anchor on a segment at the place nearest a position, removing an anchor by
// joining its two segments, anchors at the x and y extremes of curves, and
// the clean-up that snaps tiny handles, straightens handles lying along
// their segment and drops anchors a line or a smooth curve does not need.
#pragma once

#include <cstdint>

#include "kip/model/paths.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

// Point-type request word: bits 0x1E the type of a new anchor; 0x20 keep the
// automatic bit of existing controls; 0x40 mark new controls automatic; 0x80
// and 0x100 choose TripleMake's answer and retract the new anchor's incoming
// control; 0x200 a flag copied into the result.
constexpr uint32_t kRequestKeepAuto = 0x20;
constexpr uint32_t kRequestAutoControls = 0x40;
constexpr uint32_t kRequestCode2 = 0x80;
constexpr uint32_t kRequestCode0 = 0x100;
constexpr uint32_t kRequestFlag = 0x200;

struct PointEditResult {
  int32_t key = -1;     // interned "path" name as a handle when a point went in, -1 when not
  uint16_t index = 0;   // the new triple
  uint8_t code = 0;     // TripleMake's answer
  uint8_t flag = 0;     // request bit 0x200
};

struct SimplifyParams {
  Fixed tolerance = 0;  // internal units
  uint8_t all = 0;      // 0: only contours with a selected anchor
};

// Fills a triple: controls kind 4 with the request's automatic bit (and the
// automatic bit *out's controls already carry when 0x20 asks), the anchor
// kind 3 with the type bits and selected.  Answers 2 for 0x80, else 0 for
// 0x100, else 1.
int32_t TripleMake(PathTriple* out, const FixPoint& in, const FixPoint& anchor, const FixPoint& outgoing,
                   uint32_t request);

// Inserts an anchor on the segment after triple k at the curve point nearest
// (x, y), splitting the segment so that its shape stays.  Raises -108 when
// triple k has no following segment.
void PathInsertPointNear(Obj contour, int32_t k, Fixed x, Fixed y, uint32_t request, bool force,
                         PointEditResult* result);

// PathTripleSegForAll visitors.  SegmentRemoveStartPoint's data is a bool*
// (selected only, may be null); SegmentSimplify's a SimplifyParams*.
bool SegmentRemoveStartPoint(SegmentVisit* visit, void* selectedOnly);
bool SegmentSimplify(SegmentVisit* visit, void* params);
// PathTripleForAll visitor: data nonzero selects, zero deselects.
bool TripleSetSelected(TripleVisit* visit, void* select);

// Anchors at the interior x and y extremes of every curve of the contour
// (beyond 1/32 of either end and one user unit from both end anchors).
void ContourAddExtremes(Obj contour);
// ContourAddExtremes on every contour (all, or those with a selected
// anchor), then their anchors deselected.
void PathAddExtremePoints(Obj path, bool all);
// As PathAddExtremePoints, then SegmentSimplify on every segment.
void PathSimplifyContours(Obj path, const SimplifyParams& params);
// PathSimplifyContours, then contours left without triples leave the list.
void PathCleanUp(Obj path, bool all, Fixed tolerance);
// MListEach visitor over a path list (argument: the list): deletes a contour
// without triples.
void ContourRemoveIfEmpty(Obj element, intptr_t list, Obj, int32_t);
// Component references in the path list (nested composites included).
int32_t PathCountComponents(Obj path);

// For each record of a PointInsertArray (the first `records`, in order),
// inserts a curve anchor on the record's segment nearest its position,
// selected when asked.
void PathInsertPointsAt(Obj insertions, int32_t records, Obj path, bool select);
// Deletes each triple whose anchor repeats the previous one's; answers
// whether more than one triple is left.
bool PathRemoveRepeatedAnchors(Obj contour);

// Joins two cubic segments a (p0..p3) and b (p3..q3) into one cubic from a's
// start to b's end, keeping the end points and the end tangents: fills the
// two controls.  The path-geometry library installs its own fitting; the
// default fits by least squares.
using JoinTwoSegmentsRoutine = void (*)(const FixBezier& a, const FixBezier& b, FixPoint* c1, FixPoint* c2);
JoinTwoSegmentsRoutine SetJoinTwoSegmentsRoutine(JoinTwoSegmentsRoutine routine);  // null: the default
void DefaultJoinTwoSegments(const FixBezier& a, const FixBezier& b, FixPoint* c1, FixPoint* c2);

}  // namespace kip
