// A strike character's selection and floating bits, and the bitmap
// clipboard commands, without windows.
//
// A bitmap character carries its pixels under "bits" (a VNBitmap whose
// selected rectangle is the selection, inclusive pixels) and, after a
// paste, floating pixels under "pasteBits" that become part of the bits
// only when dropped.  Changes go through undoable dictionary commands of
// the document manager (performed with the character's blackboard pushed);
// a change of the selection alone is not undoable.
//
// A character without bits reads as an empty bitmap: Select All selects
// nothing and Tab drops floating bits into new bits; Paste makes the bits.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr uint16_t kCmdBitmapCut = 140;
constexpr uint16_t kCmdBitmapPaste = 160;
constexpr uint16_t kCmdBitmapClear = 170;
constexpr uint16_t kCmdBitmapDrop = 1013;  // "Marquee"

// The pixels floating bits may be dropped on: x from -8 x size to
// 8 x size - 1, y from -maxDescent to maxAscent - 1 of the character's
// strike (size its "em").  Empty without a strike.
FixRect BMEditableArea(Obj bmChar);

// Selects all (the ink box) or nothing.  With workBits (a tool's working
// copy) the floating bits inside the area are ORed into it and its
// selection set, no command; otherwise floating bits are dropped into the
// bits as one undoable command 1013, or the bits' selection is set.
// out (may be null) receives the floating bits' box, or the selection.
void BMCharSelect(Obj bmChar, Obj docMan, bool selectAll, Obj workBits, const FixRect* area, FixRect* out);

// True when Cut, Copy and Clear have something to act on: floating bits,
// or bits with a selection.
bool BMCharHasSelection(Obj bmChar);

// Copy: the floating bits, or the selected pixels, onto the internal scrap.
void BMCharCopy(Obj bmChar);
// Clear (number 170, or 140 for Cut): removes the floating bits, or erases
// the selection and trims the bits.
void BMCharClear(Obj bmChar, Obj docMan, uint16_t number);
// Paste: the scrap's bitmap (scaled onto the selection when there is one)
// becomes the floating bits; the selection is cleared.  pointSize scales a
// character's outline-sized image ("pasteBits" -1) to the strike.
void BMCharPaste(Obj bmChar, Obj docMan, int32_t pointSize, Obj outlineChar);

}  // namespace kip
