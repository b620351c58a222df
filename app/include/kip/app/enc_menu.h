// The encoding menu (Element > Encoding): one item per listed encoding of
// the registry, numbered through the encodings' item table (the first
// encoding is item 4, as in the encoding popups, without separators).
// Choosing an item re-encodes the current font (the views' command
// "DoChangeEncoding").  UI thread only.
#pragma once

#include <cstdint>

namespace kip {

class MMenu;

// The list element that holds the encodings.
constexpr int kEncodingMenuElement = 2000;

// Fills the list with the listed encodings (after emptying it) and the
// item table with their items.
void BuildEncodingMenu(MMenu& menu);
// The encoding id of the item last chosen in the list; -1 when none.
int32_t ChosenEncodingId(const MMenu& menu);
// Builds the list whenever its popup opens.
void InstallEncodingMenu();

}  // namespace kip
