// Small point records of the curve walkers and the sibling-file code.
//
// CURVESTEP: one element of the point lists built while a segment is walked
// in equal parameter steps (flattening, intersections, overlap links): the
// position reached and the number of the step that reached it (with n steps
// in all the point lies at parameter step / n).  One flattened segment
// fills at most 41 of them (the start and up to 40 steps).
//
// POINTRECORD and POINTBOXRECORD: a 16-bit point alone, and a point with a
// box, as the sibling editor's file records store them.
#pragma once

#include <cstdint>

#include "kip/engine/points.h"
#include "kip/engine/rects.h"

namespace eng {

struct CURVESTEP {
  IPOINT point;
  int32_t step = 0;

  CURVESTEP() = default;
  // The start of a walk, or a point from elsewhere: step 0 until the walker
  // sets it.
  explicit CURVESTEP(const IPOINT& p) : point(p) {}
  bool operator==(const CURVESTEP& o) const { return point == o.point && step == o.step; }
};

struct POINTRECORD {
  SPOINT point;  // (0, 0) when made
};

struct POINTBOXRECORD {
  SPOINT point;  // (0, 0) when made
  SRECT box;     // empty when made, so including a point gives that point's box
};

}  // namespace eng
