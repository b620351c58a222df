// VIEWTRANSFORM: glyph units to view units, one scale and offset per axis.
// A view x is RoundHalfDown(x * scaleX) + offsetX, a view y likewise.
#pragma once

#include <cstdint>

#include "kip/engine/points.h"
#include "kip/engine/rects.h"

namespace eng {

struct VIEWTRANSFORM {
  int32_t MapX(int32_t x) const;
  int32_t MapY(int32_t y) const;
  // The inverse; a zero scale maps every view value to 0 instead of
  // dividing by it.
  int32_t UnmapX(int32_t x) const;
  int32_t UnmapY(int32_t y) const;
  SPOINT MapPoint(const SPOINT& p) const { return SPOINT(MapX(p.x), MapY(p.y)); }
  SPOINT UnmapPoint(const SPOINT& p) const { return SPOINT(UnmapX(p.x), UnmapY(p.y)); }
  IPOINT MapXY(int32_t x, int32_t y) const { return IPOINT(MapX(x), MapY(y)); }
  IPOINT UnmapXY(int32_t x, int32_t y) const { return IPOINT(UnmapX(x), UnmapY(y)); }
  // In place; the count is taken as 16-bit.
  void MapPoints(SPOINT* points, int count) const;
  void UnmapPoints(SPOINT* points, int count) const;
  // Sets the transform so that content (glyph units) fills view: per axis
  // view extent / content extent, limited to 0.001 .. 7 unless align has
  // 0x40 (an empty extent gives 7); sameScale makes scaleX = scaleY, else
  // keepAspect takes the smaller magnitude; both times zoom; flipY turns y
  // downwards.  align & 0x0F: 0 left, 1 right, 2 centred; align & 0xF0:
  // 0 and 0x10 top, 0x20 centred.
  void Fit(const IRECT& view, const IRECT& content, int keepAspect, int align, int flipY, int sameScale,
           double zoom);

  int32_t offsetX = 0;
  int32_t offsetY = 0;
  double scaleX = 1.0;
  double scaleY = 1.0;
};

}  // namespace eng
