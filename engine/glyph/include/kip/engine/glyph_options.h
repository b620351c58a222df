// GLYPHOPTIONS: what of a glyph an operation takes (a master or a blend,
// flags, further masters shown, the grid step) and how it is mapped to a
// view, with the accumulator of the points an operation adds.  The
// measuring and view code gives the flags their meaning; the glyph record
// reads the master.
#pragma once

#include <cstdint>

#include "kip/engine/blend.h"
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
