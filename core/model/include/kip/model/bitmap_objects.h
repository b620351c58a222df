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

#include "kip/runtime/object.h"

namespace kip {

KIP_SELECTOR(BMGetFlags, 1186, uint32_t(Obj))
KIP_SELECTOR(BMSetFlags, 1187, void(Obj, uint32_t))

constexpr uint32_t kBitmapSelected = 0x1;

// Installs Clone, BMGetFlags and BMSetFlags on Bitmap (done by
// InstallModelClasses).
void InstallBitmapObjectMethods();

}  // namespace kip
