// Guidelines (class 133): the horizontal and vertical guides of a character
// (tag "guidelines") or of a document (tag "guides").
//
// Stored layout after the Array base: horizontal count (u16), vertical
// count (u16), then the 16.16 positions: the horizontal guides' y values
// first, then the vertical guides' x values.  The element count always
// equals the sum of the counts; reading refuses (failure 4) an object
// whose counts disagree with its elements.
//
// Index 255 stands for a new horizontal guide (on the baseline), 254 for a
// new vertical one (on the origin line).
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int32_t kGuideNewHorizontal = 255;
constexpr int32_t kGuideNewVertical = 254;
// Half extent of a drawn guide line (units): -1000 to 1000 across the view.
constexpr Fixed kGuideLineExtent = 1000 << 16;
// Failure raised when a guides object is full (65,535 of one direction).
constexpr int16_t kFailGuidesFull = kFailOutOfRange;

uint16_t GLHCount(Obj guides);
uint16_t GLVCount(Obj guides);
// (0, y) for a horizontal guide, (x, 0) for a vertical one, (0, 0) for 254,
// 255 and any index past the guides.
FixPoint GLIndex(Obj guides, int32_t index);
// Appends to the guides of the direction; refuses with kFailGuidesFull when
// that direction already holds 65,535 guides.
void GLAdd(Obj guides, Fixed position, bool horizontal);
// An index at or past the total (254 and 255 included) changes nothing.
void GLDelete(Obj guides, int32_t index);
// The first guide (in index order) inside the rectangle; else 255 when the
// rectangle spans y = 0, 254 when it spans x = 0; else false.
bool GLPick(Obj guides, const FixRect& pick, int32_t* index);
// Snaps y to the nearest horizontal guide and x to the nearest vertical one
// strictly closer than the tolerance; coordinates without one keep the
// caller's value in the point.  True when either snapped.
bool GLSnap(Obj guides, Fixed tolerance, Fixed x, Fixed y, FixPoint* point);
// The position the drag transform moves the guide to (its own direction's
// coordinate).
Fixed GLDraggedPosition(Obj guides, int32_t index, const Matrix& m);
// Applies a drag: 254/255 add a guide (also at 0); an existing guide dropped
// at exactly 0 is deleted, else moved.
void GLTransform(Obj guides, uint16_t index, const Matrix& m);
// Draws the dragged guide's line (a one-unit line over a white halo) and
// answers its extent grown by the handle margin.
void GLShowTransformed(Obj guides, uint16_t index, const Matrix& m, FixRect* bounds);
// Adds every guide's line to one path and strokes it once with the current
// pen (nothing when there are no guides); *box becomes the lines' extent
// (empty without guides).
void GLDraw(Obj guides, FixRect* box);
// Transforms every guide with the outline (counts and order kept).
void GLTransformAll(Obj guides, const Matrix& m);

// Installs the class's methods, the model's guideline hooks and the
// guidelines draw routine (InstallModelClasses calls it).
void InstallGuidelinesClass();

}  // namespace kip
