// GLYPHOPTIONS: what of a glyph an operation takes (a master or a blend,
// flags, further masters shown, the grid step) and how it is mapped to a
// view, with the accumulator of the points an operation adds.  The
// measuring and view code gives the flags their meaning; the glyph record
// reads the master.
#pragma once

#include <cstdint>

#include "kip/engine/blend.h"
#include "kip/engine/glyph_records.h"
#include "kip/engine/points.h"
#include "kip/engine/points.h"
#include "kip/engine/rects.h"

namespace eng {

struct VIEWTRANSFORM;
struct NODE;

struct GLYPHOPTIONS {
  // Sets the given fields; the second further value and showBlend 0, the
  // grid step (100, 100), bounds and clipRect empty.
  void Init(int masterIndex, const BLENDVECTOR* blendVector, int32_t flagBits, VIEWTRANSFORM* viewTransform,
            uint16_t masters, int32_t further) {
    master = masterIndex;
    blend = blendVector;
    flags = flagBits;
    transform = viewTransform;
    masterSet = masters;
    further1 = further;
    further2 = 0;
    showBlend = 0;
    gridStep = SPOINT(100, 100);
    bounds.SetEmpty();
    clipRect.SetEmpty();
  }

  // --- view areas (glyph_options.cpp) ---------------------------------------
  // A view point into bounds.
  void AddPoint(const IPOINT& p);
  const SRECT& GetBounds() const { return bounds; }
  void ResetBounds() { bounds.SetEmpty(); }
  // x and y mapped through the transform (unchanged without one).
  IPOINT MapXY(int32_t x, int32_t y) const;
  // The node's points for `m` (a master, or -1 for the blend), slanted by
  // slant (x + RoundHalfDown(slant * y)), then mapped; answers their count.
  int NodeViewPointsOf(const NODE* node, IPOINT* out, int masters, int m, double slant) const;
  // The same for the options' master (or blend when master is -1).
  int NodeViewPoints(const NODE* node, IPOINT* out, int masters, double slant) const {
    return NodeViewPointsOf(node, out, masters, master, slant);
  }
  // The node's first point, and all of them when it has more than one.
  void AddNodePoints(const IPOINT* points, int count);
  // NodeViewPoints then AddNodePoints; a selected node of a multiple-master
  // glyph with the showAllMasters preference adds its points in every
  // master of masterSet, and with showBlend (a master shown, a blend that is
  // not whole masters) its blended points.
  void AddNode(const NODE* node, int masters, double slant);

  // --- mapping for the shown master (glyph_view_hits.cpp) ----------------------
  // Through the transform; unchanged without one.
  int32_t MapX(int32_t x) const;
  int32_t MapY(int32_t y) const;
  SPOINT MapPoint(const SPOINT& p) const;
  // View coordinates back to glyph units (both corners).
  IPOINT UnmapXY(int32_t x, int32_t y) const;
  IRECT UnmapRect(const IRECT& r) const;
  // A per-master point list's entry for the master, or its blend for -1
  // (entry 0 without a blend).
  IPOINT PointFor(const IPOINT* perMaster, int masters) const;
  SPOINT SPointFor(const SPOINT* perMaster, int masters) const;
  // A guide row as HintFor takes a stem row.
  HINT GuideFor(const HINT* row, int masters) const { return HintFor(row, masters); }
  // The mapped edges of a stem: y for kind 1, x for kind 2.
  void HintEdgesInView(const HINT& hint, int kind, int32_t edges[2]) const;
  // 1 when the glyph point, mapped, lies within t of the view point p in
  // both directions; HitCoordinate: the mapped coordinate (y for kind 1,
  // x for kind 2) within t of p's.
  int HitPoint(const IPOINT& glyphPoint, const IPOINT& p, int32_t t) const;
  int HitCoordinate(int32_t c, const IPOINT& p, int kind, int32_t t) const;

  // --- hint bands, guide ends and hint edges -----------------------------------
  // The HINT of a row for the options' master, or the row blended with the
  // x weights for -1 (master 0 without a blend).
  HINT HintFor(const HINT* row, int masters) const;
  // The band of a stem across clipRect between its two mapped edges (y for
  // kind 1, x for kind 2) into bounds.
  void AddHintBand(int32_t position, int32_t width, int kind);
  // Where a slanted guide (position, slope x 10000) crosses a rectangle in
  // glyph units, in view units: for kind 1 (a horizontal guide) the view y
  // at the rectangle's two x edges, for kind 2 the view x at its two y
  // edges.
  void GuideEndsInView(const HINT& guide, const SRECT& rect, int kind, int32_t ends[2]) const;
  // 0 when p lies within t of the stem's first edge (mapped y for kind 1,
  // x for kind 2), else 1 within t of its second edge, else -1.
  int HitHintEdge(const HINT& hint, const IPOINT& p, int kind, int32_t t) const;

  int32_t master = 0;                        // the master shown; -1: the blend
  const BLENDVECTOR* blend = nullptr;        // used when master is -1
  VIEWTRANSFORM* transform = nullptr;  // null maps every value to itself
  int32_t flags = 0;
  int32_t further1 = 0;
  int32_t further2 = 0;
  uint16_t masterSet = 0;  // bit m: master m shown as well
  int32_t showBlend = 0;
  SPOINT gridStep = SPOINT(100, 100);
  SRECT bounds;  // every point an operation adds, in view units
  IRECT clipRect;
};

}  // namespace eng
