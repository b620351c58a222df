// LockView (class 181, an ApexView): the outline window's lock bar, three
// 14-unit icon buttons side by side: path direction ("<" clockwise, ">"
// counter-clockwise, blank disabled; icons 306-308, DoToggleClockwise),
// keyboard lock ("L"/"U", icons 309-310, DoToggleLock) and information bar
// ("I"/"O", icons 311-312, DoToggleInfoVisible).  A command is performed
// on a release in its cell after a press in the bar; the direction button
// only while a direction is known.
//
// Instance data after ApexView's 100 bytes: the flag word (u32, 100).
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"
#include "kip/views/outline_interaction.h"

namespace kip {

constexpr uint32_t kLockClockwise = 0x01;
constexpr uint32_t kLockDirectionKnown = 0x02;
constexpr uint32_t kLockLocked = 0x04;
constexpr uint32_t kLockInfoVisible = 0x08;
constexpr uint32_t kLockPressed = 0x10;
constexpr int kLockButtonWidth = 14;

// (view, enabled, clockwise); each redisplays only when a bit changed.
KIP_SELECTOR(SetClockInfo, 1226, void(Obj, bool, bool))
KIP_SELECTOR(SetLockInfo, 1227, void(Obj, bool))
KIP_SELECTOR(SetInfoVisible, 1228, void(Obj, bool))
// The bar's commands, performed through the responder chain (the outline
// view implements them): DoToggleClockwise and DoToggleLock are the
// outline view's own commands (outline_interaction.h); (receiver,
// argument, modifiers).
KIP_SELECTOR(DoToggleInfoVisible, 1241, void(Obj, int32_t, int16_t))

void InstallLockViewClass();
uint32_t LockViewFlags(Obj view);
// The icon number and fallback text button (0..2) shows now.
int LockViewIcon(Obj view, int button);
std::string LockViewFallback(Obj view, int button);
// Help key and localised help text of the button under x (view units).
std::string LockViewHelpKey(Fixed x);
std::string LockViewHelpText(Fixed x);
// The face of the fallback characters: the icon face of string list 105
// ("IconFont" when the list has none).
std::string LockViewFaceName();
// Redisplays asked for so far (all bars), for tests.
int64_t LockViewRedisplayCount();

}  // namespace kip
