// Document windows (VNWindow, class 172, an ApexWindow): the base of the
// font, outline, bitmap and metrics windows and of the main frame window.
//
// A document window adds to ApexWindow:
//  * a tree: each window has a parent (a window without one is its own
//    parent; not counted) and an MList of children (each counted once by
//    the list).  Closing a window closes its children first;
//  * membership of the one document window list (DocWindowList, one
//    reference per window, creation order; never VNMainWindow), announced
//    as the fact "WindowList" whenever a window is made, retitled or closed;
//  * key hand-over: becoming key tells every view (MViewBecomeKey, parents
//    first) and switches fact routing on; resigning tells them
//    (MViewResignKey) and holds facts until a window becomes key again;
//  * palette placement (records 23 and 6 relative to the main window, when
//    preference 7 is on) and the placement of the last window of a kind
//    (record 66, slots 1 font, 2 outline, 3 metrics, 4 bitmap).
//
// Instance data: ApexWindow's 34 bytes, then the parent (handle, offset 34)
// and the child list (handle, offset 38).
//
// Subclasses (font, outline, metrics, bitmap windows) make their window
// with NewDocumentWindow (or New of their class), then build their views;
// their MWinClose saves the placement (WinSavePlacement with their slot)
// and passes on to VNWindow's.  Hooks they override: FreeMemory,
// WinParentTitle, WinInvalidate, EdgeBecomeKey, EdgeResignKey.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kip/platform/window.h"
#include "kip/runtime/object.h"

class QMdiSubWindow;

namespace kip {

constexpr size_t kVNWindowParentOffset = 34;
constexpr size_t kVNWindowChildrenOffset = 38;
constexpr int16_t kVNWindowSize = 42;

// Slots of record 66 (entry 0 is the main frame's).
enum WindowPlacementSlot : int {
  kPlacementFontWindow = 1,
  kPlacementOutlineWindow = 2,
  kPlacementMetricsWindow = 3,
  kPlacementBitmapWindow = 4,
};
constexpr int kWindowPlacementRecord = 66;
constexpr int kWindowPlacementEntrySize = 12;
constexpr int kRememberPositionsPref = 7;
constexpr int kToolPalettePlaceRecord = 23;
constexpr int kLayerPalettePlaceRecord = 6;

using WindowEachFn = void (*)(Obj window, void* data);
using ViewEachFn = void (*)(Obj view, void* data);

// Class method: fn(window, data) for each listed window of the kind (or a
// descendant), in list order; windows closed meanwhile are skipped.
KIP_SELECTOR(EachWindow, 870, void(ClassIndex, ClassIndex, WindowEachFn, void*))
KIP_SELECTOR(WinAddChild, 871, void(Obj, Obj))
KIP_SELECTOR(WinCloseAllKind, 872, void(Obj, ClassIndex))
KIP_SELECTOR(WinEachChild, 873, void(Obj, WindowEachFn, void*))
KIP_SELECTOR(WinEachView, 874, void(Obj, ViewEachFn, void*))
KIP_SELECTOR(WinGetParent, 875, Obj(Obj))
KIP_SELECTOR(WinGetTopParent, 876, Obj(Obj, ClassIndex))
KIP_SELECTOR(WinRemoveChild, 877, void(Obj, Obj))
KIP_SELECTOR(WinSetParent, 878, void(Obj, Obj))
// Hooks: each answers 0 and does nothing in VNWindow.
KIP_SELECTOR(FreeMemory, 879, int32_t(Obj))
KIP_SELECTOR(WinParentTitle, 880, int32_t(Obj, const std::string*))
KIP_SELECTOR(WinInvalidate, 881, int32_t(Obj))
KIP_SELECTOR(EdgeBecomeKey, 882, void(Obj))
KIP_SELECTOR(EdgeResignKey, 883, void(Obj))

// Installs VNWindow and VNMainWindow (and the window classes below them).
// Idempotent; the program registers it as the class initialiser of 172.
void InstallDocumentWindowClasses();
// Registers that initialiser with the shell's class set-up table.
void RegisterDocumentWindowInitializer();

// A new window of the class (VNWindow or a descendant): its own parent, an
// empty child list, in the document window list ("WindowList" posted)
// unless it is a VNMainWindow.  Its host goes into the shell's MDI area
// when there is one.  A failure frees what was made and passes on.
Obj NewDocumentWindow(ClassIndex cls);

// The application-wide document window list (an MList, made on first use).
Obj DocWindowList();
// The interned fact names the windows post.
Obj WindowListFactName();
Obj MainWindowFactName();

// Convenience forms.
inline Obj WinGetParent(Obj window) { return Send<sel::WinGetParent_t>(window); }
inline void WinSetParent(Obj window, Obj parent) { Send<sel::WinSetParent_t>(window, parent); }
inline Obj WinGetTopParent(Obj window, ClassIndex kind) { return Send<sel::WinGetTopParent_t>(window, kind); }
Obj WinChildren(const ObjectRec* window);  // the child MList (not retained)
inline void EachWindow(ClassIndex kind, WindowEachFn fn, void* data) {
  Send<sel::EachWindow_t>(kClass_VNWindow, kind, fn, data);
}

// Writes the window's placement into record 66 at the slot when it is the
// last open window of its class (or a descendant) and not minimized.
void WinSavePlacement(Obj window, int slot);
// The remembered placement of a slot when it is sound: valid exactly 1,
// the maximized byte 0 or 1, a positive size and (for a known area) a
// rectangle that meets the area; anything else reads as nothing stored.
struct WindowPositionEntry;
WindowPositionEntry WinSavedPlacement(int slot, int areaWidth, int areaHeight);
// Places a new window of the slot's kind from its remembered placement
// (cascaded); without a sound one the default placement stays.  A
// maximized placement maximizes the window at its first showing
// (SetClassMaximizeOnShow), once its views are made.
void WinPlaceNewWindow(Obj window, int slot);
// Fits an MDI child inside its area's viewport: no larger than the area,
// wholly inside it; with cascade, at the next cascade step (each shown
// window one title bar's height down and right, wrapping at the edges).
// A document window's first showing does this (a remembered placement,
// property kRememberedPlacement, keeps its place and is only pulled in).
constexpr const char* kRememberedPlacement = "kipRememberedPlacement";
void WinFitInMdiArea(QMdiSubWindow* sub, bool cascade);
// Moves the palettes ("ToolWin", "LayerWin") to their remembered offsets
// from the window when preference 7 is on.
void WinPlacePalettes(Obj window);
// Sends the selector (no arguments) to the view when its class implements
// it, then to each subview, depth first.
void WinPerformOnViews(Obj view, Selector selector);

// How palettes are moved (the palettes issue installs the real routine;
// record is 23 or 6).  Default: nothing moves.
using PaletteRestoreFn = void (*)(Obj palette, Obj frameWindow, int record);
void SetPaletteRestoreRoutine(PaletteRestoreFn fn);

}  // namespace kip
