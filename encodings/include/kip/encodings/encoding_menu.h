// The registered encodings as the user picks them: the popup text of the
// encoding popups (the font information dialog's), the encoding menu's
// items, and the table between item numbers and encoding ids.
//
// A listed encoding is a registry slot below the slots in use whose flags
// have bit 0 set and which has a name.  Items count from 1: item 1 is the
// font's custom encoding (id 1000), item 2 its original encoding (id 996),
// item 3 the separator below them; the listed encodings start at item 4.
// In a popup a separator item "%-%" comes before the first encoding of each
// new group; the menu has no separators.
//
// UI thread only (the registry's thread).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kip {

constexpr int32_t kCustomEncodingItemId = 1000;
constexpr int32_t kOriginalEncodingItemId = 996;

bool EncodingIsListed(int32_t id);

// The popup text: the listed encodings' names in id order, each followed by
// "|", with "%-%|" before the first encoding of each new group.  Built on
// the first call and kept until FreeEncodingPopupText.
void BuildEncodingPopupText();
const std::string& EncodingPopupText();
void FreeEncodingPopupText();

// Fills the item table for the popup text (separators counted).
void EncodingPopupNumbering();
// The lowest id 0..1000 whose item is `item`; -1 when none.
int16_t EncodingIdForItem(int32_t item);
// The item of an id (-1 when it has none or the id is outside 0..1000).
int32_t ItemForEncodingId(int32_t id);

// The encoding menu's items in order (id and name of each listed
// encoding); fills the item table without separators.
std::vector<std::pair<int32_t, std::string>> EncodingMenuNumbering();

}  // namespace kip
