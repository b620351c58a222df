// Auto trace: turns a one-bit picture into outline contours by following
// every boundary between ink and paper with an 8-neighbour edge follower and
// fitting each closed boundary with the curve fitter in traced mode.
//
// Every call owns its working store (the padded pixel plane, the 2-bit mark
// plane and the sample buffer), so traces on several threads never meet.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/geometry/fitting/cfit.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// The tracer's failure: a contour of more than 30,000 samples, a picture
// of more than 2^26 pixels, or sample coordinates that would leave 16 bits.
constexpr int16_t kAutotraceErrTooComplex = 11500;
constexpr int32_t kAutotraceMaxSamples = 30000;
constexpr int64_t kAutotraceMaxPixels = int64_t{1} << 26;

// A plain one-bit picture: rows top first, each `rowBytes` long, pixel x of
// a row at bit x from the most significant bit of its first byte, a set bit
// is ink.  Pixel (x, y) (y upwards, 0 the bottom row) owns the unit square
// [left + x, left + x + 1] x [bottom + y, bottom + y + 1].  `size` is the
// number of bytes readable at `rows`: rows that end early read as paper.
struct AutotracePicture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowBytes = 0;
  const uint8_t* rows = nullptr;
  int64_t size = 0;
  int32_t left = 0;
  int32_t bottom = 0;
};

// Polled once per row: answering true stops the trace with the cancel
// failure (-128), nothing is added.
using AutotraceCancelTest = bool (*)(void* data);

// The scale pair: low 16 bits num (the font's UserEm), high 16 bits den
// (the font's em); pixel positions times num / den are sample units.
constexpr uint32_t AutotraceScalePair(uint16_t num, uint16_t den) {
  return static_cast<uint32_t>(num) | (static_cast<uint32_t>(den) << 16);
}

// One traced boundary as sample points (pixel positions, before scaling),
// with whether it bounds a hole.
struct AutotraceBoundary {
  std::vector<CFitPoint> samples;  // closed: the last repeats the first
  bool hole = false;
};

// Follows every boundary of the picture (top row first, left to right).
// Boundaries of one or two samples (single pixels, one-pixel spurs) are
// left out.  A boundary of more than 30,000 samples or a picture of more
// than 2^26 pixels fails with 11500.
std::vector<AutotraceBoundary> AutotraceBoundaries(const AutotracePicture& picture, AutotraceCancelTest cancel = nullptr,
                                                   void* cancelData = nullptr);

// Traces the picture: every boundary is scaled by num / den, fitted
// (`CFitPath` mode 0 with grain num / den), its corners shifted half a
// pixel outwards (`AutotraceShiftCorners`), its nearly axis-parallel lines
// made exact (`AutotraceSnapAxisLines`), its curve points given collinear
// handles and the result mapped by `matrix`.  Outer contours run clockwise
// (y upwards) and holes counter-clockwise.  Answers a new CompPath of the
// contours, or null when nothing was traced.  Fails (nothing made) with
// 11500 as above and when a sample would leave 16 bits, with the fitter's
// failures and with -128 when cancelled.
Obj AutotraceTrace(const AutotracePicture& picture, const CFitParams& params, uint32_t scalePair, const Matrix& matrix,
                   AutotraceCancelTest cancel = nullptr, void* cancelData = nullptr);

// The Auto Trace command's step for one template bitmap (a Bitmap object,
// plain or packed; it is not changed): traces it as above, in pixel space
// mapped by the bitmap's own matrix and then by `matrix`, and adds the
// contours to `outline` (a CompPath).  Answers true when something was added.
bool AutotraceBitmap(Obj bitmap, const CFitParams& params, Obj outline, uint32_t scalePair, const Matrix& matrix,
                     AutotraceCancelTest cancel = nullptr, void* cancelData = nullptr);

// The Auto Trace command's scaling of a parameter set for a scale pair:
// tolerance, lineMinLength, axisSlack, closeDistance, tangentRadius,
// mergeDistance and axisRunLength grow by num / den (rounded) when num >
// den; each is at least 1 afterwards and the tolerance gains 1;
// tangentCount is at least 1.
CFitParams CFitScaleParams(const CFitParams& params, uint32_t scalePair);

// The post-processing steps on one fitted contour (CubicPath, in sample
// units, 16.16): every anchor moves `shift` units to the left of the
// direction of travel (corners first get handles of equal length), and a
// straight segment whose ends differ by at most `snap` units in x (else in
// y) is made exactly vertical (horizontal).
void AutotraceShiftCorners(Obj contour, Fixed shift);
void AutotraceSnapAxisLines(Obj contour, Fixed snap);

}  // namespace kip
