// The hint dialogs: Hint Information (template 164) edits the hints of one
// character one record at a time; Common Stems (template 162) edits the
// font's two horizontal and two vertical stem widths ("UserStemSnapH",
// "UserStemSnapV").  Both are described dialogs (kip/runtime/dialogs.h):
// tests script them, the application shows them with its Qt backend.
// Each run keeps its state in a record of its own.
//
// Hint Information items: 5 the hint type (entries of string list 120),
// 33 "index/count", 4 previous, 3 next, 6 and 8 the edges of a stem (6, 8,
// 10, 12 a serif's inner and outer edges; spins 50, 52, 54, 56), 14 to 16
// the output check boxes (checked when the record's bit 0x10, 0x40, 0x80 is
// clear; 0x08 and 0x20 lock 14 and 15), 17 "Flip Direction", 18 "Add Hint",
// 19 "Remove Hint", 20 "Forward", 21 "Back", 22 "Hint Automatically".
// Fields show user units to one decimal; a field is taken back only when
// its value differs from what it showed, so confirming an untouched
// dialog changes nothing.
//
// Common Stems items: 17, 18 horizontal, 19, 20 vertical (spins 26 to 29),
// 21 "Recalculate"; whole user units.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

constexpr int kHintInfoTemplate = 164;
constexpr int kCommonStemsTemplate = 162;
constexpr int kHintTypeList = 120;

// The views' part: redrawing the window the hints belong to (none: nothing).
struct HintDialogHooks {
  void (*redraw)(Obj window) = nullptr;
};
HintDialogHooks SetHintDialogHooks(const HintDialogHooks& hooks);  // answers the previous

// Runs Hint Information on the character's hints (tag "hints"); answers
// whether they changed.
bool HintInfoDialog(Obj character, Obj window);

struct CommonStemsValues {
  int32_t horizontal[2] = {0, 0};
  int32_t vertical[2] = {0, 0};
  bool computed = false;
};
// The two most common horizontal and vertical stem widths of the font's
// hints (after bringing every character's hints up to date), whole user
// units; nothing when values is already computed.
void CommonStemsCompute(Obj font, CommonStemsValues* values);
// Runs Common Stems on the font; answers whether it was confirmed.
bool CommonStemsDialog(Obj font);

}  // namespace kip
