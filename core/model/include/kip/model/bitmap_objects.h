// The bitmap-object layer of a character: template pictures (Bitmap 107)
// placed in the outline, each an image whose transform maps its pixels into
// character units.  The images themselves are kip/model/bitmap.h.
#pragma once

#include <cstdint>

#include "kip/model/bitmap.h"
#include "kip/model/path_edit.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

KIP_SELECTOR(BMGetFlags, 1186, uint32_t(Obj))
KIP_SELECTOR(BMSetFlags, 1187, void(Obj, uint32_t))

constexpr uint32_t kBitmapSelected = 0x1;

// Places the image so that its pixel area covers box (character units): a
// positive scale and a translation.
void BMPlaceInBox(Obj bitmap, const FixRect& box);
// A new image of rows x columns clear pixels placed in box.
Obj BMNewInBox(ClassIndex cls, const FixRect& box, int32_t rows, int32_t columns);
// Sets or clears the pixel in row (0 at the top) and column (0 at the
// left); nothing outside the image.
void BMSetPixel(Obj bitmap, int32_t row, int32_t column, bool on);

// ---- the bitmap-object layer of a character (an MList of Bitmaps) ----
// Codes 0 to 2 clear (0, 1) or select (2) every object and answer false;
// codes 3, 4 and 6 click (topmost object first: a corner inside the
// rectangle, else the object where its pixel under the centre is set;
// code 6 only among the selected; option 0x1 toggles); code 5 selects by
// the pixel under the centre, every object, and reports nothing.
bool BitsPick(Obj list, const FixRect& pick, uint32_t options, int32_t code, uint32_t mode,
              PointEditResult* result);
int32_t BitsCountSelected(Obj list, FixRect* bounds, int32_t* lastIndex);
int32_t BitsCountAll(Obj list, FixRect* bounds);
// Code 0 to 3 of the word: point = that corner, anchor = the opposite one.
bool BitsPartPosition(Obj list, int32_t key, uint32_t word, FixPoint* anchor, FixPoint* point);
// The transform of a corner drag: scales the box about the opposite corner
// so that the dragged corner follows m.
void BitsCornerTransform(const FixRect& box, int corner, const Matrix& m, Matrix* out);
// layer 0: the selected objects; 1: all; LayerBits(): all, or with bit 15 of
// the word's index the one object (a corner code scales it by the corner).
void BitsTransform(Obj list, int32_t layer, uint32_t word, const Matrix& m);
// A copy without the selected objects (without any with selectedOnly
// false); null when nothing would go.
Obj BitsDeleteSelected(Obj list, bool selectedOnly);
Obj BitsCopySelected(Obj list);
void BitsDrawFrame(FixRect* box, const Matrix* m, bool diagonals);
void BitsDragFeedback(Obj list, int32_t layer, uint32_t word, const Matrix& m, FixRect* bounds);
void BitsMarqueeFeedback(Obj list, const FixRect& marquee, bool extend, int32_t ignored, FixRect* bounds);
void BitsDrawSelection(Obj list, FixRect* bounds);
// The four arrange steps on the list (index 0 is the back).
bool BitsSendToBack(Obj list);
bool BitsBringToFront(Obj list);
bool BitsSendBackward(Obj list);
bool BitsBringForward(Obj list);

}  // namespace kip
