// The path-geometry engine's stroke service: curve fitting of a pen's
// samples and the expansion of the fitted curve into an outline (by width
// along the curve, or swept by a flat nib).  The dizezevo pen hands its
// samples over; the geometry library (curve fitter and stroking) installs
// the service.  Without one a drag of the pen is refused (-108) and nothing
// changes.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// The curve-fitting parameters: thirteen 16-bit fields, then seven bytes.
struct CurveFitParams {
  int16_t field[13] = {};
  uint8_t flag[7] = {};
};

struct StrokeRequest {
  // Samples in eighths of a glyph unit, drag order; width in eighths (0 for
  // a plain curve).
  struct Sample {
    int16_t x = 0, y = 0;
    uint16_t width = 0;
  };
  std::vector<Sample> samples;
  CurveFitParams fit;
  // 0 the fitted open curve; 1 stroked by the per-point widths (cap and
  // join: the engine's codes); 2 swept by the nib (half-vector nib,
  // thickness vector thickness, both 16.16 glyph units), with the sample
  // widths when widths is set.
  int32_t mode = 0;
  int32_t cap = 2, join = 1;
  double miterLimit = 10.0;
  FixPoint nib{0, 0}, thickness{0, 0};
  bool widths = false;
};

// Answers a new MList of new CubicPaths in glyph units (the caller's):
// the open curve for mode 0, closed contours otherwise; null when nothing
// is left.  Failures are raised with nothing changed.
using PathStrokeService = Obj (*)(const StrokeRequest& request);
PathStrokeService SetPathStrokeService(PathStrokeService service);  // answers the previous
PathStrokeService CurrentPathStrokeService();

}  // namespace kip
