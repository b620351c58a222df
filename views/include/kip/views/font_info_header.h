// The glyph-information header `FWInfo` (class 177, an ApexView): the
// selected glyph's name in its font's encoding, keystroke, hex and decimal
// code and Unicode value beside the labels "Name:", "Key:", "Hex:",
// "Dec:" and "Unicode:" (the labels alone unless exactly one glyph is
// selected).  The font window's layout does not place it; other windows
// may.  Fields after ApexView's 100 bytes: the selected character and its
// font's encoding (handles, counted) and the selection's size (u16).
#pragma once

#include <QRect>
#include <string>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

// Installs the class's methods (idempotent): draw, update, mouse (nothing
// but the conversion), help text; registered as the "FWInfo" initialiser.
void InstallFWInfoClass();
Obj NewFWInfo(const FixRect& frame);

// Reads "CharSelection": keeps its one character and that character's
// font's encoding (or none), always the count; releases what it kept.
void FWInfoSetSelection(Obj info);
Obj FWInfoCharacter(Obj info);
int32_t FWInfoCount(Obj info);
// Item 1..5's text as drawn: the label, then a blank and the value when one
// glyph is selected ("**" for a missing name or Unicode value).
std::string FWInfoText(Obj info, int item);
// Item 1..5's pixel rectangle inside the header (dialog 1400's items in
// the dialog units of its 8-point font).
QRect FWInfoLabelRect(int item);

}  // namespace kip
