// What an editing view asks of the current tool while it draws and tracks
// the mouse.  The tools library implements these for its tool classes;
// the views send them only when the tool's class answers them, so a view
// works with no tool or a tool that answers nothing (the defaults below).
//
//   ToolGrafFeedback(tool, context, direct, rect): draws the tool's
//     feedback into the focused view; rect holds the visible rectangle on
//     entry and the covered area on return (default: nothing, empty).
//   ToolDoesntWantBuffers(tool): the tool draws straight into the view
//     (default false).
//   ToolWantsErase(tool): the previous feedback is erased first (default
//     true).
//   ToolDrawsHandles(tool): while tracking, the tool's feedback shows the
//     points it moves, so the view leaves its own markers out (default
//     true).
//   ToolInfoFeedback(tool, info view, fact): the readouts of the step.
//   ToolCursor(tool): the cursor object shown while the tool is current.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

KIP_SELECTOR(ToolCursor, 620, Obj(Obj))
KIP_SELECTOR(ToolGrafFeedback, 626, void(Obj, Obj, bool, FixRect*))
KIP_SELECTOR(ToolInfoFeedback, 627, void(Obj, Obj, Obj))
KIP_SELECTOR(ToolWantsErase, 628, bool(Obj))
KIP_SELECTOR(ToolDoesntWantBuffers, 630, bool(Obj))
KIP_SELECTOR(ToolDrawsHandles, 631, bool(Obj))

// The tracking protocol (the tools library implements it for its classes;
// kip/tools/tool.h describes the defaults).  Points are glyph coordinates
// after the view's snapping; context is the view's document manager.
//   NewTool(class, cursor): the singleton of a tool class.
//   ToolDeselect / ToolSelect: the outgoing and incoming tool of
//     AAppSetTool.
//   ToolUp: a hover move with the button up.  ToolBegin: the press (click
//     count 1 or 2).  ToolMoved: a move with the button down.  ToolEnd: the
//     release; a tool that edits performs its one undoable command here.
//   ToolGetFlags / ToolSetFlags: a ControlTool's flags word.
KIP_SELECTOR(NewTool, 617, Obj(ClassIndex, Obj))
KIP_SELECTOR(ToolDeselect, 618, void(Obj))
KIP_SELECTOR(ToolSelect, 619, void(Obj))
KIP_SELECTOR(ToolUp, 621, void(Obj, Fixed, Fixed, Obj))
KIP_SELECTOR(ToolBegin, 622, void(Obj, Fixed, Fixed, Obj, int16_t))
KIP_SELECTOR(ToolMoved, 623, void(Obj, Fixed, Fixed, Obj))
KIP_SELECTOR(ToolEnd, 624, int32_t(Obj, Obj))
KIP_SELECTOR(ToolGetPosition, 625, void(Obj, FixPoint*))
KIP_SELECTOR(ToolWantsAutoscroll, 629, bool(Obj))
KIP_SELECTOR(ToolGetDisplayID, 632, int16_t(Obj))
KIP_SELECTOR(ToolEditParms, 633, int32_t(Obj))
KIP_SELECTOR(ToolToggleParms, 634, int32_t(Obj))
KIP_SELECTOR(ToolGetFlags, 635, int32_t(Obj))
KIP_SELECTOR(ToolSetFlags, 636, void(Obj, int32_t))

// The tool singletons by palette id (100 the select tool, 101 the hand
// tool, 117 the zoom-in and 1117 the zoom-out magnifier, ...), filled by
// the tools library at start-up; null for a tool that is not built.
// Registered tools live for the run.
void SetToolOfId(int32_t id, Obj tool);
Obj ToolOfId(int32_t id);
constexpr int32_t kToolIdSelect = 100;
constexpr int32_t kToolIdHand = 101;
constexpr int32_t kToolIdDizezevo = 106;
constexpr int32_t kToolIdKnife = 108;
constexpr int32_t kToolIdMagnifyPlus = 117;
constexpr int32_t kToolIdMagnifyMinus = 1117;

// The answers with the defaults for a tool that does not implement them
// (or no tool).
bool ToolAskWantsErase(Obj tool);
bool ToolAskWantsAutoscroll(Obj tool);
bool ToolAskDoesntWantBuffers(Obj tool);
bool ToolAskDrawsHandles(Obj tool);
Obj ToolAskCursor(Obj tool);
// Draws the feedback when the tool implements it; rect empty otherwise.
void ToolAskGrafFeedback(Obj tool, Obj context, bool direct, FixRect* rect);

}  // namespace kip
