// Windows (MWindow, class 32, and ApexWindow, class 41; responders).
//
// A window object owns a content view (the root of its view tree, whose
// frame is the client area in window coordinates), a canvas over the
// client area, and a first responder (the window itself when no view holds
// the role).  Each window has one host QWidget: it owns the pixels, copies
// the canvas in paintEvent after displaying the views, and turns input into
// DocEvents for DocWindowProc.  Hit tests and the first responder stay ours.
//
// A press is tracked from the events the host receives: press -> hit test
// -> first responder -> MRespMouseDown; each move and each key press or
// release -> MRespMouseMoved with fresh modifiers (keys consumed); 167 ms
// without input -> MRespMouseIdle; each followed by a repaint; release ->
// MRespMouseUp.  A double click gives MRespMouseDown with kind 2, then
// MRespMouseUp at once.  Closing the window, or freeing the pressed view,
// ends the press without touching freed objects.  MViewTrackMouse reads the
// last event the host saw, never the pointer's live position.
//
// The shell reaches in through WindowAppHooks (the application object, key
// and main window changes, the window list, the end of a press).
#pragma once

#include <cstdint>
#include <string>

#include "kip/platform/doc_window_proc.h"
#include "kip/platform/view.h"

class QWidget;

namespace kip {

enum WindowFlags : uint32_t {
  kWinVisible = 0x01,
  kWinHideOnDeactivate = 0x02,
  kWinFloating = 0x04,
  kWinWorksWhenModal = 0x08,
};

constexpr int kPressIdleMs = 167;

KIP_SELECTOR(NewMWindow, 361, Obj(ClassIndex, QWidget*))
KIP_SELECTOR(MWinBecomeKey, 362, void(Obj))
KIP_SELECTOR(MWinBecomeMain, 363, void(Obj))
KIP_SELECTOR(MWinCanBecomeMain, 364, bool(Obj))
KIP_SELECTOR(MWinDisplay, 365, void(Obj, const FixRect*, int16_t))
KIP_SELECTOR(MWinGetCanvas, 366, Obj(Obj))
KIP_SELECTOR(MWinGetContentView, 367, Obj(Obj))
KIP_SELECTOR(MWinGetFirstResponder, 368, Obj(Obj))
KIP_SELECTOR(MWinGetFlags, 369, uint32_t(Obj))
KIP_SELECTOR(MWinGetFrame, 370, void(Obj, FixRect*))
KIP_SELECTOR(MWinGetHideOnDeactivate, 371, bool(Obj))
KIP_SELECTOR(MWinGetResizeLimits, 372, void(Obj, FixPoint*, FixPoint*))
KIP_SELECTOR(MWinGetTitle, 373, std::string(Obj))
KIP_SELECTOR(MWinHasResized, 374, void(Obj))
KIP_SELECTOR(MWinIsFloating, 375, bool(Obj))
KIP_SELECTOR(MWinIsVisible, 376, bool(Obj))
KIP_SELECTOR(MWinMoveBy, 377, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MWinMoveTo, 378, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MWinMoveTopLeftTo, 379, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MWinOrderFront, 380, void(Obj))
KIP_SELECTOR(MWinResignKey, 381, void(Obj))
KIP_SELECTOR(MWinCanResignKey, 382, bool(Obj))
KIP_SELECTOR(MWinResignMain, 383, void(Obj))
KIP_SELECTOR(MWinSetContentView, 384, void(Obj, Obj))
KIP_SELECTOR(MWinSetFirstResponder, 385, void(Obj, Obj))
KIP_SELECTOR(MWinSetFloating, 386, void(Obj, bool))
KIP_SELECTOR(MWinSetHideOnDeactivate, 387, void(Obj, bool))
KIP_SELECTOR(MWinSetSize, 388, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MWinSetTitle, 389, void(Obj, std::string*))
KIP_SELECTOR(MWinWillClose, 390, bool(Obj))
KIP_SELECTOR(MWinWorksWhenModal, 391, bool(Obj))
KIP_SELECTOR(_MWinGetScrollView, 394, Obj(Obj))
KIP_SELECTOR(_MWinGetClientRect, 395, void(Obj, FixRect*))
KIP_SELECTOR(_MWinKeyDown, 396, void(Obj, int32_t))
KIP_SELECTOR(_MWinMouseDown, 397, void(Obj, MouseEvent*))
KIP_SELECTOR(_MWinMouseMoved, 398, void(Obj, int16_t, Fixed, Fixed))
KIP_SELECTOR(_MWinMouseUp, 399, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MWinClose, 400, void(Obj))
KIP_SELECTOR(MWinOrderOut, 401, void(Obj))
KIP_SELECTOR(MWinCheckSize, 402, void(Obj, FixPoint*))
KIP_SELECTOR(MWinHasMoved, 403, void(Obj))
KIP_SELECTOR(MWinUpdate, 404, void(Obj))
// Makes the window's host widget (a top-level widget in MWindow; subclasses
// make theirs); raises -108 when it cannot be made.
KIP_SELECTOR(_MWinMakeWindow, 405, void(Obj, int16_t))
KIP_SELECTOR(ApexViewMouseMoving, 474, void(Obj, int16_t, Fixed, Fixed))

// What the shell lends the windows; each is optional.  The application
// object (application.h) tells the shell of window-list, key and main
// changes through these after keeping them itself.
struct WindowAppHooks {
  Obj (*application)() = nullptr;           // the end of every window's chain
  void (*addWindow)(Obj window) = nullptr;
  void (*removeWindow)(Obj window) = nullptr;
  void (*setKeyWindow)(Obj window) = nullptr;   // after the key window changed
  void (*pressEnded)() = nullptr;               // held cross-thread calls may run
  void (*showCursor)(QWidget* host, Obj cursor) = nullptr;
  void (*setMainWindow)(Obj window) = nullptr;  // after the main window changed
  uint16_t (*modifiers)() = nullptr;            // the modifier bits now
  Obj (*modalWindow)() = nullptr;               // the modal window, or null
  QWidget* (*mdiArea)() = nullptr;              // the main frame's MDI area
  void (*cursorChanged)() = nullptr;            // a view's cursor changed
};
void SetWindowAppHooks(const WindowAppHooks& hooks);
WindowAppHooks CurrentWindowAppHooks();

// Installs MWindow and ApexWindow (and the views).  Idempotent.
void InstallWindowClasses();

// A window of the class over a new host widget of the given client size
// (not shown).  The host is the window's; it goes with the window.
Obj NewHostedWindow(ClassIndex cls, int width, int height);
QWidget* WindowHost(Obj window);
// The window of a host widget, or null (also once the window is freed).
Obj HostWindow(QWidget* host);

// True while a press is tracked; EndPressTracking ends it as a release
// would (the shell calls it when the program quits mid-press).
bool PressTracking();
// True while a hosted window is drawing its views: native controls drawn
// then schedule their own paint instead of painting inside another.
bool WinPainting();
void EndPressTracking();

// The last pointer position (window coordinates) and left-button state the
// host of a window saw.
bool WindowLastMouse(Obj window, FixPoint* out);

// The host's outer widget: the MDI sub-window it sits in, else the host.
QWidget* WindowOuter(Obj window);
bool WinIsMinimized(Obj window);
bool WinIsMaximized(Obj window);
// While a window holds the lock, only it becomes key or main on activation.
void SetActivationLock(Obj window);
Obj ActivationLock();
// A move of an MDI child to client pixel (x, y) of the MDI area (y down),
// handed to MWinMoveTo in y-up 16.16 coordinates of the area.
void WinMovedInClient(Obj window, int x, int y);
// True while MWinHasResized runs.
bool WindowResizing();
// Classes whose next window shows maximized (once).
void SetClassMaximizeOnShow(ClassIndex cls, bool on);
// The help text of the view under window point (x, y) when its class
// answers GetHelpString; false otherwise (the tooltip is left alone).
bool WindowHelpText(Obj window, Fixed x, Fixed y, std::u16string* out);
// The pointer as the host last saw it, in window coordinates.
void WinGetMouseLocal(Obj window, FixPoint* out);
// Moves the window's top-left corner to (x, y), kept inside the MDI area
// (screen frame coordinates, y up); without an MDI area, as asked.
void WinMoveTopLeftClamped(Obj window, Fixed x, Fixed y);

}  // namespace kip

namespace kip {
// The scroll view that takes a window's scroll events (scroll bars, wheel,
// Page Up and Down), and the routine that carries them to it (installed by
// the scrolling views).
void SetWindowScrollView(Obj window, Obj scrollView);
using WindowScrollRoutine = void (*)(Obj scrollView, bool vertical, int16_t code, int32_t position);
void SetWindowScrollRoutine(WindowScrollRoutine routine);
// Every shown window's views redrawn whole (a palette that moved or hid
// uncovers parts of them).
void RedrawHostedWindows();
}  // namespace kip
