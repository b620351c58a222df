// Tool, KipTool and ControlTool: the tracked points, the editing-tool
// defaults, fine tracking with Ctrl; the tool hand-over of AAppSetTool.
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "kip/app/preferences.h"
#include "kip/platform/application.h"
#include "kip/platform/cursor.h"
#include "kip/platform/port.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/tools/tools.h"
#include "kip/views/info_view.h"
#include "tool_internal.h"

namespace kip {
namespace tools_detail {

// Keeps the state the tools share and hands the current tool over. The begin, moved and up
// handlers of Tool write the start, previous and current points and the modifiers straight into
// the object's data at byte offsets. ControlTool lets those handlers run first, then replaces the
// current point while Ctrl is held. AppSetTool swaps the tool under the blackboard's current-tool
// entry, telling the old one before the new one. NewToolOf installs the classes before it sends,
// since the handlers are not registered until then.
FixPoint GetPoint(Obj t, size_t off) {
  return FixPoint{GetField<Fixed>(t->data, off), GetField<Fixed>(t->data, off + 4)};
}
// A point takes eight bytes, x at off and y four bytes on; the start point at 6 therefore ends
// where the previous point begins at 14.
void SetPoint(Obj t, size_t off, const FixPoint& p) {
  SetField<Fixed>(t->data, off, p.x);
  SetField<Fixed>(t->data, off + 4, p.y);
}

namespace {
FixPoint gLastClick{0, 0};
}  // namespace

// ---- Tool ----
Obj NewTool(ClassIndex cls, Obj cursor) {
  Obj t = ObjectNew(cls, 0);
  // Clearing begins at byte 2, where the first field of Tool lies, so the two bytes before it keep
  // what ObjectNew stored. Points, modifiers and the fields of subclasses start at zero.
  std::memset(t->data + 2, 0, static_cast<size_t>(ClassInstanceSize(cls) - 2));
  // The tool holds its own reference to the cursor; the Free handler in InstallBase gives it back.
  SetObjField(t->data, kToolCursor, ObjectRetain(cursor));
  return t;
}

// The modifiers are sampled when an event is handled, so ToolModifiers answers the state at the
// last begin, move or up.
void ToolRefresh(Obj t) { SetField<int32_t>(t->data, kToolModifiers, static_cast<int32_t>(AppModifiers())); }

// Collapses the three points onto one. ToolBeginBase reuses this, so a drag starts with no length.
void ToolUpBase(Obj t, Fixed x, Fixed y, Obj) {
  const FixPoint p{x, y};
  SetPoint(t, kToolStart, p);
  SetPoint(t, kToolPrevious, p);
  SetPoint(t, kToolCurrent, p);
  ToolRefresh(t);
}

void ToolBeginBase(Obj t, Fixed x, Fixed y, Obj context, int16_t) {
  ToolUpBase(t, x, y, context);
  // One value serves all tools and is written at a press alone, so it outlives a change of tool.
  gLastClick = FixPoint{x, y};
}

void ToolMovedBase(Obj t, Fixed x, Fixed y, Obj) {
  // The old current point must be saved before the next line overwrites it.
  SetPoint(t, kToolPrevious, GetPoint(t, kToolCurrent));
  SetPoint(t, kToolCurrent, FixPoint{x, y});
  ToolRefresh(t);
}

// ---- ControlTool ----
int32_t Flags(Obj t) { return GetField<int32_t>(t->data, kCtlFlags); }
void SetFlags(Obj t, int32_t f) { SetField<int32_t>(t->data, kCtlFlags, f); }

void ControlBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  // This goes first because it refreshes the modifiers tested below.
  SendAs<sel::ToolBegin_t>(kClass_KipTool, t, x, y, context, clicks);
  SetPoint(t, kCtlAnchor, FixPoint{x, y});
  int32_t f = Flags(t) | kToolPressedNoMove;
  if (ToolModifiers(t) & kModControl)
    f |= kToolFineTracking;
  else
    f &= ~kToolFineTracking;
  SetFlags(t, f);
}

// One font unit of the user em for every two device pixels of travel while
// Ctrl is held, whatever the zoom.
FixPoint FineOffset(const FixPoint& user) {
  FixPoint dev{0, 0};
  // Travel is measured in device space, which makes the result independent of the zoom.
  PortUserToDeviceDelta(user.x, user.y, &dev);
  Fixed c[2] = {dev.x, dev.y};
  const Fixed u[2] = {user.x, user.y};
  for (int i = 0; i < 2; ++i) {
    // A device axis may run against the user axis; the sign is put back to that of the user's
    // travel. A user y of +10 that gives -20 pixels becomes +20 here.
    if ((c[i] < 0) != (u[i] < 0) && c[i] != 0 && u[i] != 0) c[i] = -c[i];
    if (u[i] == 0) c[i] = 0;
    c[i] = c[i] / 2;  // toward zero
    // Rounding to whole units comes before the em scaling, so the steps are whole in the user's
    // em: 6 pixels halve to 3, which is 3 font units.
    c[i] = EmScaleFromUser(FixedRoundFixed(c[i]));
  }
  return FixPoint{c[0], c[1]};
}

void ControlMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_KipTool, t, x, y, context);
  int32_t f = Flags(t);
  const bool ctrl = (ToolModifiers(t) & kModControl) != 0;
  if (!ctrl) {
    f &= ~kToolFineTracking;
  } else if (!(f & kToolFineTracking)) {
    // Ctrl went down during the drag. Anchoring at the pointer makes this event's offset zero, so
    // the point does not jump.
    SetPoint(t, kCtlAnchor, FixPoint{x, y});
    f |= kToolFineTracking;
  }
  f &= ~kToolPressedNoMove;
  SetFlags(t, f);
  if (ctrl) {
    const FixPoint a = GetPoint(t, kCtlAnchor);
    // The offset is taken from the anchor to the raw pointer, not from the last fine point, so
    // rounding does not add up over many moves.
    const FixPoint off = FineOffset(FixPoint{FixedSubSat(x, a.x), FixedSubSat(y, a.y)});
    SetPoint(t, kToolCurrent, FixPoint{FixedAddSat(a.x, off.x), FixedAddSat(a.y, off.y)});
  }
}

FixPoint LastClick() { return gLastClick; }

// ---- AAppSetTool ----
void AppSetTool(Obj, Obj tool) {
  Obj old = MDictGet(AppBaseBlackBoard(), CurToolFactName());
  // Choosing the current tool again sets its cursor and sends neither deselect nor select. A null
  // tool goes on, so the old one is still deselected.
  if (old == tool && tool) {
    ToolSetCursor(tool);
    return;
  }
  // The old tool is told while the blackboard still names it; the new one is told after it has
  // become current.
  if (old && ObjectRespondsTo(old, sel::ToolDeselect)) Send<sel::ToolDeselect_t>(old);
  Send<sel::MDictPut_t>(AppBaseBlackBoard(), CurToolFactName(), tool);
  if (tool && ObjectRespondsTo(tool, sel::ToolSelect)) Send<sel::ToolSelect_t>(tool);
  ToolSetCursor(tool);
}

void InstallBase() {
  const ClassIndex tool = kClass_Tool, kip = kClass_KipTool, ctl = kClass_ControlTool;
  SetMethod<sel::NewTool_t>(tool, &NewTool);
  SetMethod<sel::Free_t>(tool, [](Obj t) {
    Obj c = GetObjField(t->data, kToolCursor);
    // The field is cleared before the release, so the tool does not point at a cursor that may be
    // gone.
    SetObjField(t->data, kToolCursor, nullptr);
    ObjectRelease(c);
    SendAs<sel::Free_t>(kClass_Object, t);
  });
  SetMethod<sel::ToolDeselect_t>(tool, [](Obj) {});
  SetMethod<sel::ToolSelect_t>(tool, [](Obj) {});
  SetMethod<sel::ToolCursor_t>(tool, [](Obj t) { return GetObjField(t->data, kToolCursor); });
  SetMethod<sel::ToolUp_t>(tool, &ToolUpBase);
  SetMethod<sel::ToolBegin_t>(tool, &ToolBeginBase);
  SetMethod<sel::ToolMoved_t>(tool, &ToolMovedBase);
  SetMethod<sel::ToolEnd_t>(tool, [](Obj, Obj) -> int32_t { return 0; });
  SetMethod<sel::ToolGetPosition_t>(tool, [](Obj t, FixPoint* p) {
    if (p) *p = GetPoint(t, kToolCurrent);
  });

  SetMethod<sel::ToolGrafFeedback_t>(kip, [](Obj, Obj, bool, FixRect* r) {
    if (r) *r = kFixRectEmpty;
  });
  // The default readout: the current position.
  SetMethod<sel::ToolInfoFeedback_t>(kip, [](Obj t, Obj info, Obj) {
    if (!info) return;
    const FixPoint p = GetPoint(t, kToolCurrent);
    Send<sel::TIShowPosition_t>(info, p.x, p.y);
  });
  SetMethod<sel::ToolWantsErase_t>(kip, [](Obj) { return true; });
  SetMethod<sel::ToolWantsAutoscroll_t>(kip, [](Obj) { return true; });
  SetMethod<sel::ToolDoesntWantBuffers_t>(kip, [](Obj) { return false; });
  // The markers of every point stay drawn during a drag when preference
  // 13 is on.
  SetMethod<sel::ToolDrawsHandles_t>(kip, [](Obj) { return PrefGetValue(13) == 0; });
  SetMethod<sel::ToolGetDisplayID_t>(kip, [](Obj) -> int16_t { return 0; });
  SetMethod<sel::ToolEditParms_t>(kip, [](Obj) -> int32_t { return 0; });
  SetMethod<sel::ToolToggleParms_t>(kip, [](Obj) -> int32_t { return 0; });

  SetMethod<sel::ToolBegin_t>(ctl, &ControlBegin);
  SetMethod<sel::ToolMoved_t>(ctl, &ControlMoved);
  SetMethod<sel::ToolGetFlags_t>(ctl, [](Obj t) { return Flags(t); });
  SetMethod<sel::ToolSetFlags_t>(ctl, [](Obj t, int32_t f) { SetFlags(t, f); });

  SetMethod<sel::AAppSetTool_t>(kClass_ApexApp, &AppSetTool);
}

}  // namespace tools_detail

using namespace tools_detail;

Obj NewToolOf(ClassIndex cls, Obj cursor) {
  InstallToolClasses();
  return Send<sel::NewTool_t>(cls, cursor);
}

FixPoint ToolStart(Obj t) { return GetPoint(t, kToolStart); }
FixPoint ToolPrevious(Obj t) { return GetPoint(t, kToolPrevious); }
FixPoint ToolCurrent(Obj t) { return GetPoint(t, kToolCurrent); }
int32_t ToolModifiers(Obj t) { return GetField<int32_t>(t->data, kToolModifiers); }
FixPoint ControlToolAnchor(Obj t) { return GetPoint(t, kCtlAnchor); }
FixPoint ToolLastClick() { return LastClick(); }

void ToolSetCursor(Obj tool) {
  if (!tool) return;
  // A tool that answers no cursor leaves the one on the screen as it is.
  if (Obj c = ToolAskCursor(tool)) Send<sel::MCursorSet_t>(c);
}

void InstallToolClasses() {
  static std::once_flag once;
  // The classes the tools build on come first, then the base handlers, then the select and knife
  // tools. If a step throws, the flag stays unset and the next call runs the whole list again.
  std::call_once(once, [] {
    InstallBlackBoardClasses();
    InstallApexAppClass();
    InstallCursorClass();
    InstallBase();
    InstallSelectTool();
    InstallKnifeTool();
  });
}

}  // namespace kip
