// The glyph operations over the stroking engine: Expand stroke, Change
// weight and the calligraphic pen on a character's outline, and the pen's
// stroke service modes (by width, by nib).
//
// Each works on a copy of the outline (and of the style) and stores the copy
// in the character only when the engine has answered: a failure or a
// cancel leaves the character as it was.  The engine's paths are freed in
// every case.  A glyph of a multiple-master font is refused with
// kFailSeveralMasters (master_check.h) before anything changes.
#pragma once

#include <cstdint>

#include "kip/model/stroke_service.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// Replaces the contours taken (every contour when all, else those with a
// selected point) by the outline of their stroke.  width 0: each point's own
// pen width.  cap 0 butt, 1 round, 2 square; join 0 miter, 1 round,
// 2 bevel (the dialog's order).  True when a contour was expanded.
bool CharExpandStroke(Obj character, Fixed width, int cap, int join, bool all);
bool CharExpandStrokeAll(Obj character, int cap, int join);

// Option bits of the weight change.
constexpr uint32_t kWeightKeepWidth = 0x08;
constexpr uint32_t kWeightKeepHeight = 0x10;
constexpr uint32_t kWeightAllContours = 0x1000;
// Grows (amount < 0) or shrinks the contours taken by |amount| on each side
// (16.16 internal units), keeping the box's width and/or height when asked.
// join: 0 miter, 1.0 round, anything else bevel.  True when a contour
// changed.
bool CharChangeWeight(Obj character, Fixed amount, uint32_t options, Fixed join);
// The matrix mapping the box grown by amount on every side back onto the
// box whose width (0x08) and/or height (0x10) must stay.
void WeightKeepBoxMatrix(Matrix* out, const FixRect& box, FixRect* work, Fixed amount, uint32_t options);
// The routine installed into the model's Change Weight (its argument order).
bool GeomCharChangeWeight(Obj character, Fixed amount, Fixed join, uint32_t options);

// The calligraphic pen: a flat nib of the given width (16.16 internal units;
// 0: each point's own width) at the given angle (16.16 degrees) along the
// contours taken.  True when a contour was stroked.
bool PathPenStroke(Obj path, Fixed angle, Fixed width, bool all);
bool CharPenStroke(Obj character, Fixed angle, Fixed width, bool all);
inline bool CharCalligraphicStroke(Obj character, Fixed angle, Fixed width, bool all) {
  return CharPenStroke(character, angle, width, all);
}

// The pen's stroke of a fitted curve (modes 1 and 2 of the stroke service):
// `curve` is an open CubicPath in glyph units carrying each point's width in
// its outgoing control's flags word.  Answers a new MList of closed
// CubicPaths, or null when nothing is left.
Obj StrokeFittedCurve(Obj curve, const StrokeRequest& request);

}  // namespace kip
