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

#include "kip/runtime/fix_geometry.h"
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

// Installs Clone, BMGetFlags and BMSetFlags on Bitmap (done by
// InstallModelClasses).
void InstallBitmapObjectMethods();

}  // namespace kip
