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

namespace kip {

void InstallLayerWindowClass();
// The layers half of the tool windows made at start-up: makes the palette,
// posts "LayerWinVisible" = "Yes" and "LayerWin" = the palette; answers it.
Obj NewLayerWindows();
Obj LayerWinView(Obj window);
// Rounds a height to the nearest multiple of 17 units (8.5 rounds up).
Fixed LayerWinSnapHeight(Fixed height);

}  // namespace kip
