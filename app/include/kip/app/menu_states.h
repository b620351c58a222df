// The menu check marks kept in the preference block (bytes 7120 to 7126).
//
// InitMenuStates, at start-up after the preferences are loaded, sets the
// check marks of five menu items from their bytes and tells the floating
// palettes whether to show ("LayerWinVisible", "ToolWinVisible": "Yes" or
// "No"); SaveMenuStates, at exit before the preferences are saved (and
// whenever the document views ask), reads seven items back.  The menu bar
// belongs to the application shell, which installs its check-mark access
// with SetMenuStateHooks; until it does, no mark is set and nothing is read
// back, so the saved bytes stay as they were loaded.
#pragma once

#include <array>
#include <cstdint>

#include "kip/app/preferences.h"

namespace kip {

struct MenuStateByte {
  int16_t item;     // menu item number
  uint16_t offset;  // byte of the preference block
};
// Set at start-up, in this order.
inline constexpr std::array<MenuStateByte, 5> kMenuStatesRestored = {
    {{250, 7120}, {260, 7121}, {330, 7124}, {310, 7122}, {320, 7123}}};
// Read back, in this order (620 and 630 are the palette items).
inline constexpr std::array<MenuStateByte, 7> kMenuStatesSaved = {
    {{250, 7120}, {260, 7121}, {330, 7124}, {320, 7123}, {310, 7122}, {620, 7125}, {630, 7126}}};
// The bytes behind the two palette facts.
inline constexpr uint16_t kLayerWindowByte = 7125;
inline constexpr uint16_t kToolWindowByte = 7126;
static_assert(kToolWindowByte < kPrefsBlockSize);

struct MenuStateHooks {
  void (*setValue)(int16_t item, int32_t value) = nullptr;
  int32_t (*getValue)(int16_t item) = nullptr;
};
void SetMenuStateHooks(const MenuStateHooks& hooks);

void InitMenuStates();
void SaveMenuStates();

}  // namespace kip
