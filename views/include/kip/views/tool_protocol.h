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

// The answers with the defaults for a tool that does not implement them
// (or no tool).
bool ToolAskWantsErase(Obj tool);
bool ToolAskDoesntWantBuffers(Obj tool);
bool ToolAskDrawsHandles(Obj tool);
Obj ToolAskCursor(Obj tool);
// Draws the feedback when the tool implements it; rect empty otherwise.
void ToolAskGrafFeedback(Obj tool, Obj context, bool direct, FixRect* rect);

}  // namespace kip
