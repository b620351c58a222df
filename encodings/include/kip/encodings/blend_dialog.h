// The Blend Fonts dialog (template 132) on the described-dialog layer: the
// two source popups (4 "Blend:", 5 "With:"), the destination popup (16),
// the glyph radios (17 all existing source glyphs, 18 the destination's
// selection), the amount (9, percent, -100..200, two decimals, spin 21) and
// the three matching check boxes (11-13).
//
// The font list (a FontListArray of name, object, mark) is shared by the
// popups: mark 0 is an open font no popup has chosen, +p the current choice
// of popup p, -p a file picked through "Other..." of popup p and not chosen
// now.  Popup p offers the entries marked 0, +p or -p, so the three choices
// are always three different fonts.  Popups 4 and 5 start with "None",
// "Other..." and a separator (STR 132), popup 16 with "New font" and a
// separator (STR 138).
//
// UI thread only.
#pragma once

#include <cstdint>

#include "kip/encodings/blend.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int kBlendDialogTemplate = 132;
constexpr int kBlendPopup = 4, kWithPopup = 5, kDestinationPopup = 16;

// Runs the dialog over the list (kept for the popups meanwhile) and, on
// Blend, BlendFontsExecute with the settings read back.  With keep false
// the settings start from their defaults.  *accepted tells whether the
// dialog closed with Blend (the settings then hold its values), also when
// the blend itself fails.  Answers whether it blended.
bool BlendFontsRun(Obj fontList, BlendSettings* settings, bool keep, bool* accepted = nullptr);

// The dialog's action on items 4, 5, 16, 17 and 18 (event 0 set-up, 1 use).
void BlendDialogAction(int event, int item);
// Moves popup p's choice to the n-th entry it offers (n <= 0: none).
void FontListPopupChoose(int p, int n);
// Makes the entry of the font (or, for a file entry, of that name) popup
// p's choice; false when p offers no such entry.
bool FontListPopupSelect(Obj font, const std::string& name, int p);

}  // namespace kip
