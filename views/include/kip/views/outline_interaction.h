// The outline view's interaction: the mouse handed to the current tool,
// snapping, temporary tools, keys and nudges, zooming, the view's menu
// commands and the menu state (kip/views/outline_view.h holds the view).
//
// Snap results: -1 nothing, 1 an anchor point, 2 a metric line or a
// guideline.  The last result is kept process-wide; the snap sound (a
// hook, silent by default) plays when a new result differs from it, only
// with general preference byte 17 on.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// (view, in/out point, play sound) -> snap result.
KIP_SELECTOR(OLViewSnapPoint, 912, int32_t(Obj, FixPoint*, bool))
// (view, fixed items): the menu's enabled states, checks and values.
KIP_SELECTOR(OLViewUpdateMenus, 913, void(Obj, bool))
KIP_SELECTOR(OLViewSelectAll, 914, void(Obj, bool))
// (view, merge, label) -> whether anything was selected.
KIP_SELECTOR(OLViewRemoveSelection, 915, bool(Obj, bool, uint16_t))
// (view, transformation or null, label).
KIP_SELECTOR(OLViewDuplicateSelection, 916, void(Obj, const Matrix*, uint16_t))
KIP_SELECTOR(OLViewApplyPointOp, 917, void(Obj, uint32_t, uint16_t))
KIP_SELECTOR(OLViewSetDirection, 918, void(Obj, int32_t))
KIP_SELECTOR(OLViewHintCommand, 919, void(Obj, uint16_t, int32_t))
// (view, character, new path, label).
KIP_SELECTOR(OLViewReplacePath, 920, void(Obj, Obj, Obj, uint16_t))

// The view commands (receiver, argument, modifiers).
KIP_SELECTOR(DoPreview, 921, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoShowPoints, 922, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoSnapToPoint, 923, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoSnapToGuides, 924, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoSnapToGrid, 925, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoToggleLock, 926, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoNextPoint, 927, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoPrevPoint, 928, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoMagnify, 929, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoClockwise, 930, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoCounterClockwise, 931, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoToggleClockwise, 932, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoPointType, 933, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoAutocurve, 934, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoRetractBCPs, 935, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoSplitPoints, 936, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoMergePoints, 937, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoAlignPoints, 938, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoDuplicate, 939, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoClone, 940, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoBringToFront, 941, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoSendToBack, 942, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoBringForward, 943, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoSendBackward, 944, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoMakeVerticalStemHint, 945, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoMakeHorizontalStemHint, 946, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoMakeVerticalSerifHint, 947, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoMakeHorizontalSerifHint, 948, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoBuildSerif, 949, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoSplitSerif, 950, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoChangeHintDirection, 951, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoAutoHint, 952, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoMakeDiagonalHint, 953, void(Obj, int32_t, int16_t))

// Installs the interaction methods on OutlineView (InstallOutlineViewClass
// does it).
void InstallOutlineInteraction();

// step x floor(value / step) in 16.16 (the grid line at or below).
Fixed OLViewGridFloor(Fixed value, Fixed step);
// The last snap result (-1 after a hover, a miss or a snap without sound).
int32_t OLViewLastSnapResult();
void OLViewResetSnapResult();
// The snap sound: kind 1 an anchor, 2 a guide.  Null: silent.
using SnapSoundHook = void (*)(int32_t kind);
void SetSnapSoundHook(SnapSoundHook hook);

// Bitmaps pasted into an outline view whose template character holds no
// bitmap list.
constexpr int16_t kFailPasteNoBitmapList = 11524;

// The class of the dizezevo tool (snapping never applies to it).
constexpr ClassIndex kDizezevoToolClass = 237;

// Label of command 577 (moving the vertical metric lines) for Undo.
constexpr const char* kVerticalMetricsLabel = "Change vertical metrics";

}  // namespace kip
