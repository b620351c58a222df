// The bitmap window: one character of one strike edited pixel by pixel.
//
// BitmapWin (183) is a document window under its font window with a
// 54-pixel band at the top (BitmapCharView 185, the actual-size preview,
// 44 pixels wide; BitmapInfoView 186, the strike's metrics, the tool's
// readout and "Recalculate from Outline") and the editing view BitmapView
// (184) in a scroll view below; the keyboard-lock box BitmapLockView (187)
// sits left of the horizontal scroll bar.
//
// The editing view's coordinates are the strike's pixels (y up, the origin
// on the baseline at the character's origin); it shows them 1 to 64 times
// magnified over the metric lines and the outline of the same code, drawn
// in two offscreen layers joined by AND.  Every press, drag and release
// goes to the current tool with the point in pixels; the tools redraw
// through BMViewShowBits.  While the window is key the font's blackboard
// and the character's own blackboard (its undo history) are on the
// application's stack.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

KIP_SELECTOR(NewBitmapWin, 1390, Obj(ClassIndex, Obj, int32_t))  // font window, code
KIP_SELECTOR(BMWinGetBMView, 1391, Obj(Obj))
KIP_SELECTOR(DoNextPointSize, 1392, void(Obj, int32_t, int16_t))  // command 272
KIP_SELECTOR(DoPrevPointSize, 1393, void(Obj, int32_t, int16_t))  // command 300
KIP_SELECTOR(GetPointSize, 1394, int16_t(Obj))
KIP_SELECTOR(BMViewSetup, 1395, void(Obj))
// outline character, bitmap character, point size, information view, lock view
KIP_SELECTOR(NewBitmapView, 1396, Obj(ClassIndex, Obj, Obj, int16_t, Obj, Obj))
KIP_SELECTOR(NewBitmapCharView, 1397, Obj(ClassIndex, const FixRect*, Obj))
KIP_SELECTOR(NewBitmapInfoView, 1398, Obj(ClassIndex, const FixRect*, Obj, Obj))
KIP_SELECTOR(NewBitmapLockView, 1399, Obj(ClassIndex, const FixRect*))
KIP_SELECTOR(BMLockViewIsLocked, 1400, bool(Obj))
KIP_SELECTOR(BMLockViewToggleLock, 1401, void(Obj))
KIP_SELECTOR(DoRecalcButton, 1402, void(Obj, int32_t, int16_t))  // command 1015 "Recalc bitmap"

constexpr uint16_t kCmdRecalcBitmap = 1015;
constexpr int kBitmapBandHeight = 54;
constexpr int kBitmapPreviewWidth = 44;
constexpr int kBitmapWinWidth = 670, kBitmapWinHeight = 400, kBitmapWinMinHeight = 200;

// Installs the window and view classes and makes them the font window's
// bitmap window (Window > Open bitmap window, Alt+double click); sets the
// views' tool queries.  Safe to call more than once.
void InstallBitmapWindowClasses();

// NewBitmapWin for the font window's code, titled from the font window
// (the maker the font window calls).
Obj OpenBitmapWindow(Obj fontWindow, int32_t code);

// The parts of a window (none for anything but a bitmap window).
Obj BMWinBitmapView(Obj window);
Obj BMWinCharView(Obj window);
Obj BMWinInfoView(Obj window);
Obj BMWinLockView(Obj window);
Obj BMWinBitmapChar(Obj window);
Obj BMWinOutlineChar(Obj window);

// Stepping: delta characters (wrapping within the strike's maxChars), the
// strike after (next) or before the current one (nothing at either end).
void BMWinStepChar(Obj window, int32_t delta);
void BMWinStepPointSize(Obj window, bool next);

// The rendering routine of the editing view: bits (the tool's working
// copy) and floating bits override the character's own when given; the
// whole visible area is drawn; with feedback the tool's feedback shows.
void BMViewShowBits(Obj view, Obj bits, Obj floating, Obj bmChar, const FixRect* changed, bool feedback);
// A Shift+wheel turn of steps notches (positive zooms in), clamped.
void BMViewWheelZoom(Obj view, int64_t steps);
// The editing view's current scale, its tool and display switches.
Fixed BMViewScale(Obj view);
Obj BMViewTool(Obj view);
bool BMViewShowsMetrics(Obj view);
bool BMViewShowsOutline(Obj view);
// Updates the menus the view owns while it is the key view (full: it has
// just become key).
void BMViewUpdateMenus(Obj view, bool full);
// Whether the front font (the "Font" fact) has bitmap strikes.
bool FrontFontHasBitmaps();

// Closes every bitmap window of the document whose strike is no longer in
// the document's list (after strikes were deleted).
void BMWinCloseOrphans(Obj document);

}  // namespace kip
