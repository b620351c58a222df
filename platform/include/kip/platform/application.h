// The application object as windows and views see it: MApp (class 30) and
// ApexApp (class 40), the end of every responder chain.
//
// The platform layer never links the shell, so the object here keeps the
// fields the windows need itself (active flag, cursor-changed mark, the
// window list, key, main and modal windows) and tells the shell of each
// change through the WindowAppHooks (window.h) it installed.  The shell may
// hand in an application object of its own (a subclass of MApp) through the
// hooks; until it does, ApplicationObject() is a stand-in ApexApp made on
// first use.
//
// Commands reach the responders through PerformResponderAction: the key
// window's first responder, then the main window's, then the application,
// each time through MRespTryToPerform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/platform/responder.h"

namespace kip {

enum AppFlags : uint32_t {
  kAppActive = 0x1,
  kAppAutoUpdate = 0x2,
  kAppMarkedForUpdate = 0x4,
  kAppCursorChanged = 0x8,
};

KIP_SELECTOR(MAppBecomeActive, 264, void(Obj))
KIP_SELECTOR(MAppGetModalWindow, 266, Obj(Obj))
KIP_SELECTOR(MAppGetModifiers, 267, uint16_t(Obj))
KIP_SELECTOR(MAppIsActive, 270, bool(Obj))
KIP_SELECTOR(MAppResignActive, 274, void(Obj))
KIP_SELECTOR(MAppUpdate, 281, void(Obj))
KIP_SELECTOR(_MAppAddWindow, 282, void(Obj, Obj))
KIP_SELECTOR(_MAppCursorChanged, 283, void(Obj))
KIP_SELECTOR(_MAppRemoveWindow, 288, void(Obj, Obj))
KIP_SELECTOR(_MAppSetKeyWindow, 290, void(Obj, Obj))
KIP_SELECTOR(_MAppSetMainWindow, 291, void(Obj, Obj))
KIP_SELECTOR(MAppDefaultCursor, 295, Obj(Obj))

// Installs MApp's and ApexApp's window-side methods (and the windows).
// Idempotent.
void InstallApplicationClasses();

// The application object: the shell's when it installed one, else the
// stand-in.
Obj ApplicationObject();
Obj AppKeyWindow();
Obj AppMainWindow();
// The open windows in the order they were made.
std::vector<Obj> AppWindows();
uint32_t AppFlagBits();
// The modifier bits of this moment (the shell's hook, else the keyboard
// state Qt reports).
uint16_t AppModifiers();

// A command by selector name, offered along the responders with the
// argument (a menu element): true when some responder performed it.
// Unknown names are performed by nobody.
bool PerformResponderAction(const std::string& selector, int32_t argument);

}  // namespace kip
