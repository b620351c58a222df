// What the model itself needs of the bitmap images placed in characters
// (Bitmap 107, VNBitmap 108): independent copies and the selection flags.
// The bitmap library adds drawing, pixels and transforms.
//
// Bitmap fields after the array header: bounds (4 x 16.16), flags (32-bit,
// bit 0x1 selected), matrix (28 bytes), a cached copy (a reference the
// image owns, never shared with a clone) and the row bytes; the elements
// are the pixel rows.
#pragma once

#include <cstdint>

#include "kip/model/path_edit.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

KIP_SELECTOR(BMGetFlags, 1186, uint32_t(Obj))
KIP_SELECTOR(BMSetFlags, 1187, void(Obj, uint32_t))

constexpr uint32_t kBitmapSelected = 0x1;

// Pixel rows: each row is BitmapRowBytes bytes (a whole number of 32-bit
// elements), rows one after another in the elements, bit 7 of a row's first
// byte its leftmost pixel.
constexpr size_t kBitmapRowBytesOffset = 64;
int32_t BitmapRowBytes(const ObjectRec* bitmap);
int32_t BitmapRowCount(const ObjectRec* bitmap);
// Gives the bitmap rows x columns pixels, all clear (the storage the bitmap
// library's own constructor makes; icons use it until that library exists).
void BitmapSetPixelSize(Obj bitmap, int32_t rows, int32_t columns);
// Inverts every pixel of the rows.
void BMInvert(Obj bitmap);
// The bitmap's bounds (16.16).
FixRect BitmapGetBounds(const ObjectRec* bitmap);

// Installs Clone, BMGetFlags, BMSetFlags and Transform on Bitmap (done by
// InstallModelClasses).
void InstallBitmapObjectMethods();

// ---- pixels and boxes ----
// The box of the image in character units (16.16).  The pixels are square
// cells of the box's height divided by the row count, row 0 at the top,
// column 0 at the left.
void BMGetBBox(Obj bitmap, FixRect* out);
void BMSetBBox(Obj bitmap, const FixRect& box);
// Whether the pixel under (x, y) is set; false outside the box and for a
// bitmap without rows.
bool BMTestPixel(Obj bitmap, Fixed x, Fixed y);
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
