// LayerWindow (class 250, an ApexWindow): the layers palette, a floating
// tool window with the layer list control (LayerView, 251) of the key
// outline view's layers.  A click on a name posts "SelectedLayer" (the
// row), a click on a check box toggles the layer's visible flag and posts
// "LayerInfoChanged" (the row).  The palette is shown only while
// "KeyViewType" is "OutlineView" and "LayerWinVisible" is "Yes"; its close
// box posts "LayerWinVisible" = "No".  It never takes the keyboard focus
// (Qt::Tool with Qt::WindowDoesNotAcceptFocus) and hides while the
// application is inactive.
//
// Instance data after ApexWindow's 34 bytes: the layer view (handle, 34).
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

class QWidget;

namespace kip {

void InstallLayerWindowClass();
// The layers half of the tool windows made at start-up: makes the palette,
// posts "LayerWinVisible" = "Yes" and "LayerWin" = the palette; answers it.
Obj NewLayerWindows();
Obj LayerWinView(Obj window);
// Palette positions (preference records 6, the layers palette, and 23, the
// tool palette): x and y offsets (16.16) of the palette's top-left corner
// from the main frame's left and top edges, y up.  Other records are
// ignored.  The layers palette stores its position on every move
// (MWinMoveTo) and restores it before it is shown (MWinOrderFront).  The
// offset goes into the record and is remembered for the frame's screen
// (PrefSetScreenPair), so that each screen keeps a palette's place.
void WinSavePosition(int record, Fixed x, Fixed y);
// Moves the window to the stored offset from the frame (the main frame's
// when null), the one remembered for the frame's screen or else the
// record's, while preference 7 (remember positions) is on, else to the
// record's default offset (SetPaletteDefaultOffset); then keeps it clear
// (PaletteKeepClear).
void WinRestoreSavedPosition(Obj window, const FixRect* frame, int record);
// Keeps a palette (a top-level tool window) inside the available area of
// the frame's screen and off the other palettes shown: one that would
// cover another goes below it, or beside it when there is no room below.
void PaletteKeepClear(QWidget* palette);
// The default offset of record 6 or 23 (the tools set them at start-up).
void SetPaletteDefaultOffset(int record, Fixed x, Fixed y);
// Record 6's default: x the tool palette's width, at least 90 pixels; y the
// tool palette's default y less its height (below it).
void LayerPaletteDefaultPosition(uint8_t* record, int toolWidth, int toolHeight, Fixed toolY);
// Makes a palette a tool window owned by the main frame (palettes are made
// before the frame exists): the window manager keeps it above the frame
// and it goes with it.  Done before each showing.
void PaletteOwnByFrame(QWidget* palette);
// Whether a close of the palette is the user's (its close box): not while
// the program quits, nor for a palette or frame already hidden.  Only the
// user's close hides the palettes for later starts.
bool PaletteClosedByUser(QWidget* palette);

}  // namespace kip
