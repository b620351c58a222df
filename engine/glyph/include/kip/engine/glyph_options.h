// GLYPHOPTIONS: what of a glyph an operation takes (a master or a blend,
// flags, further masters shown, the grid step) and how it is mapped to a
// view, with the accumulator of the points an operation adds.  The
// measuring and view code gives the flags their meaning; the glyph record
// reads the master.
#pragma once

#include <cstdint>

#include "kip/engine/blend.h"
#include "kip/engine/points.h"
#include "kip/engine/rects.h"

namespace eng {

struct VIEWTRANSFORM;

struct GLYPHOPTIONS {
  // Sets the given fields; the second further value and showBlend 0, the
  // grid step (100, 100), bounds and clipRect empty.
  void Init(int masterIndex, const BLENDVECTOR* blendVector, int32_t flagBits, const VIEWTRANSFORM* viewTransform,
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

  int32_t master = 0;                        // the master shown; -1: the blend
  const BLENDVECTOR* blend = nullptr;        // used when master is -1
  const VIEWTRANSFORM* transform = nullptr;  // null maps every value to itself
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
