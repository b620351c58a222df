// The busy cursor that long document commands show, and icons (Icon,
// class 109, a Bitmap with a highlight flag word after the bitmap data).
//
// SetBusyCursor(true) shows the busy cursor (made once, from the system's
// "arrow with hourglass" shape) as the one application override cursor;
// SetBusyCursor(false) removes that override and shows the application's
// default cursor.  Calls do not nest: one "off" ends any number of "on";
// there is never more than one override in place.  Before the application
// object exists nothing happens.
//
// NewIcon(class, rows, columns, data, size): a bitmap of rows x columns
// pixels filled from packed rows of (columns + 7) / 8 bytes each, copied to
// the start of each bitmap row.  Data shorter than rows x that length is
// refused (failure -108, nothing made); extra bytes are ignored.
// HiliteIcon(icon, on): sets or clears flag bit 0; a real change inverts
// the pixels (BMInvert), so highlighting twice inverts once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

constexpr size_t kIconFlagsOffset = 66;

KIP_SELECTOR(NewIcon, 910, Obj(ClassIndex, int32_t, int32_t, const uint8_t*, size_t))
KIP_SELECTOR(HiliteIcon, 911, void(Obj, bool))

void SetBusyCursor(bool on);
// Whether the busy override is in place (tests).
bool BusyCursorShown();

void InstallIconClass();
inline Obj NewIcon(int32_t rows, int32_t columns, const uint8_t* data, size_t size) {
  return Send<sel::NewIcon_t>(kClass_Icon, rows, columns, data, size);
}
bool IconIsHighlighted(const ObjectRec* icon);

}  // namespace kip
