// Test-only: FreeType's one-bit rasterizer (nonzero winding) over recorded
// outlines, to compare the coverage of an outline operation's input and
// output.  Not part of the engine library.
#pragma once

#include <cstdint>
#include <vector>

#include "recorded_outline.h"

namespace eng::testsupport {

struct OutlineRaster {
  int width = 0;
  int rows = 0;
  std::vector<uint8_t> ink;  // one byte per pixel, rows bottom to top
  bool At(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < rows && ink[y * width + x]; }
};

// Renders every contour of `outlines` (together, nonzero) scaled by `scale`
// pixels per unit, with (x0, y0) in units at the raster's lower left corner.
// False when FreeType refuses the outline.
bool RenderOutline(const std::vector<const RecordedOutline*>& outlines, double scale, double x0, double y0, int width,
                   int rows, OutlineRaster* out);

// The pixels that differ between two rasters of equal size although
// neither raster has an edge (a pixel of the other colour) within one pixel
// of them.
int InnerDifferences(const OutlineRaster& a, const OutlineRaster& b);

// Renders both outlines over their common box at `scale` pixels per unit
// and answers InnerDifferences (-1 when FreeType refuses one).
int RasterDifferences(const RecordedOutline& a, const RecordedOutline& b, double scale);

}  // namespace eng::testsupport
