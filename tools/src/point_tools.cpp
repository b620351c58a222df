// The point tools: Pen, Curve, Corner and Tangent.  A click adds one point
// of the tool's type to the first edited character that accepts it (on a
// segment, at the open end of the selected contour, or as a new contour);
// the drag moves it (the Pen drags out its handle); the release makes the
// addition one command ("Add point").
#include "construction_internal.h"
#include "kip/model/char_edit.h"
#include "kip/model/char_ops.h"
#include "kip/model/model.h"
#include "kip/runtime/mstring.h"
#include "kip/model/path_structure.h"
#include "kip/model/path_select.h"
#include "kip/platform/application.h"
#include "kip/platform/draw_helpers.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/tools/tools.h"
#include "kip/views/document_view.h"
#include "kip/views/info_view.h"

namespace kip {
namespace tools_detail {
namespace {

uint16_t Word(Obj t) { return GetField<uint16_t>(t->data, kPtWord); }
Obj Edited(Obj t) { return GetObjField(t->data, kPtEdited); }
int32_t Kind(Obj t) { return GetField<int32_t>(t->data, kPtKind); }
// Packs the stored index, part and flags into the selection word that the character calls take
// along with the kind.
uint32_t Element(Obj t) {
  return MakeSelectionWord(GetField<uint16_t>(t->data, kPtIndex), GetField<uint8_t>(t->data, kPtPart),
                           GetField<uint8_t>(t->data, kPtFlags));
}
// Stores where the new point now sits. Operations on the path can renumber it, so this must follow
// each call that updates a PointEditResult.
void SetElement(Obj t, const PointEditResult& r) {
  SetField<int32_t>(t->data, kPtKind, r.key);
  SetField<uint16_t>(t->data, kPtIndex, r.index);
  SetField<uint8_t>(t->data, kPtPart, r.code);
  SetField<uint8_t>(t->data, kPtFlags, r.flag);
}
// Returns the tool to having no addition, with kind -1. Only the edited copy is owned and
// released; the target is a borrowed pointer and is just cleared.
void ReleaseEdited(Obj t) {
  Obj e = Edited(t);
  SetObjField(t->data, kPtEdited, nullptr);
  SetObjField(t->data, kPtTarget, nullptr);
  SetField<int32_t>(t->data, kPtKind, -1);
  ObjectRelease(e);
}

// With Shift held, snaps the current point to a multiple of 45 degrees around the reference point.
// It must run after the current point is set.
void Constrain(Obj t) {
  if (!(ToolModifiers(t) & kModShift)) return;
  SetPoint(t, kToolCurrent, ConstrainTo45(GetPoint(t, kPtReference), GetPoint(t, kToolCurrent)));
}

// The copy of the character holding the new point: on a segment at the
// click first, then continuing the selected open contour, then a new
// contour.  *continued tells the second way.
Obj AddPoint(Obj ch, Fixed x, Fixed y, uint32_t word, bool alt, PointEditResult* hit, bool* continued) {
  *continued = false;
  // A character without a path cannot take a point; null makes PointBegin try the next one.
  Obj path = TagDictGet(ch, tag::path);
  if (!path) return nullptr;
  Obj outline = PathInsertPointOnSegment(path, x, y, word, hit);
  if (!outline) {
    outline = PathExtendContour(path, x, y, word, alt, hit);
    if (outline) *continued = true;
  }
  if (!outline) outline = PathNewContourAt(path, x, y, word, hit);
  if (!outline) return nullptr;
  // Drops the outline's reference on every way out; the copy's dictionary has its own use of it by
  // then.
  HeldRef holdOutline(outline);
  // The point goes into a deep copy, so the document's character stays unchanged until PointEnd
  // performs the command.
  Obj copy = ObjectRetain(CharCloneDeep(ch));
  const CaughtFailure f = CatchFailure([&] { TagDictPutObj(copy, tag::path, 0, outline); });
  if (f.failed) {
    ObjectRelease(copy);
    RaiseFailure(f.code, f.value);
  }
  return copy;  // retained
}

// Tries the edited characters in order and stops at the first that accepts the point. If none
// does, no copy is stored and the kind stays -1, which the later steps take as nothing to do.
void PointBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  // Drops what an earlier press may have left behind if it never reached PointEnd.
  ReleaseEdited(t);
  SendAs<sel::ToolBegin_t>(kClass_ControlTool, t, x, y, context, clicks);
  SetPoint(t, kPtReference, FixPoint{x, y});
  Obj list = CharSelectionFact();
  const bool alt = (ToolModifiers(t) & kModAlt) != 0;
  uint32_t word = Word(t);
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj ch = MListAt(list, i);
    if (!ch) continue;
    PointEditResult hit;
    bool continued = false;
    Obj copy = AddPoint(ch, x, y, word, alt, &hit, &continued);
    if (!copy) continue;
    // Applies only when the point continued an open contour and bit 0x02 is set. The loop ends
    // after this character, so the changed word affects no other.
    if (continued && (word & 0x02)) word &= ~0x40u;
    CharPathForAllTriples(copy, word, &hit);
    SetObjField(t->data, kPtTarget, ch);
    SetObjField(t->data, kPtEdited, copy);  // the reference AddPoint took
    SetElement(t, hit);
    FixPoint anchor, point;
    // The new point may not lie exactly at the click. Starting from its real position makes the
    // first offset zero: a click at (10, 10) that lands on (12, 9) starts at (12, 9), so the point
    // does not jump.
    if (hit.key != -1 && CharGetPickedPosition(copy, hit.key, Element(t), &anchor, &point, nullptr)) {
      SetPoint(t, kToolStart, point);
      SetPoint(t, kToolPrevious, point);
      SetPoint(t, kToolCurrent, point);
      // Chooses what Shift and the distance display measure from: the point itself if the word has
      // bit 0x10, otherwise its anchor.
      SetPoint(t, kPtReference, (word & 0x10) ? point : anchor);
    }
    break;
  }
  Constrain(t);
}

// The inherited method stores the pointer position first; constraining earlier would be
// overwritten.
void PointMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_ControlTool, t, x, y, context);
  Constrain(t);
}

// The Pen: the drag turns the clicked point into a curve point whose
// out-handle follows the pointer (Alt: a corner point with one handle).
void PenMoved(Obj t, Fixed x, Fixed y, Obj context) {
  // Read before the inherited move, which may clear the flag.
  const bool first = (Send<sel::ToolGetFlags_t>(t) & kToolPressedNoMove) != 0;
  SendAs<sel::ToolMoved_t>(kClass_PathPointTool, t, x, y, context);
  Obj copy = Edited(t);
  if (!copy || Kind(t) == -1) return;
  // The word is chosen anew at each move, so pressing or releasing Alt during the drag switches
  // the kind of point.
  const uint32_t word = (ToolModifiers(t) & kModAlt) ? 0x88u : 0x292u;
  PointEditResult hit{Kind(t), GetField<uint16_t>(t->data, kPtIndex), GetField<uint8_t>(t->data, kPtPart),
                      GetField<uint8_t>(t->data, kPtFlags)};
  CharPathForAllTriples(copy, word, &hit);
  // The conversion may have changed which element is held, and the calls below address it through
  // Element.
  SetElement(t, hit);
  const FixPoint cur = GetPoint(t, kToolCurrent);
  FixPoint pos = cur, drag = cur;
  if (!CharGetPickedPosition(copy, hit.key, Element(t), &drag, &pos, nullptr)) pos = drag = cur;
  drag = pos;
  // The first move goes from the element's own position to the pointer, later ones from the last
  // pointer position. An element at (100, 100) with the pointer at (110, 105) moves by (10, 5);
  // going on to (115, 105) adds (5, 0).
  const FixPoint from = first ? drag : GetPoint(t, kToolStart);
  CharMoveElement(copy, hit.key, Element(t), Translation(FixPoint{FixedSubSat(cur.x, from.x), FixedSubSat(cur.y, from.y)}));
  // The move is already in the copy, so start and current are made equal. PointFeedback and
  // PointEnd then add an offset of zero and do not apply it twice.
  SetPoint(t, kToolStart, cur);
  FixPoint now = cur;
  CharGetPickedPosition(copy, hit.key, Element(t), nullptr, &now, nullptr);
  SetPoint(t, kPtReference, now);
}

// Turns the addition into one undoable command, or just cleans up if no character took the point.
// The copy is released before a failure is raised again.
int32_t PointEnd(Obj t, Obj context) {
  Obj target = GetObjField(t->data, kPtTarget);
  Obj copy = Edited(t);
  if (!target || !copy || Kind(t) == -1) {
    ReleaseEdited(t);
    return 0;
  }
  const FixPoint s = GetPoint(t, kToolStart), c = GetPoint(t, kToolCurrent);
  Obj command = nullptr;
  const CaughtFailure f = CatchFailure([&] {
    command = CharApplyEdit(target, copy, Kind(t), Element(t), Translation(FixPoint{FixedSubSat(c.x, s.x), FixedSubSat(c.y, s.y)}),
                            ViewPickTolerance(true), context, nullptr, kCmdAddPoint);
    // Ownership passes to HeldRef, which releases the command even if performing it fails.
    // Clearing the outer variable keeps the Free below from touching it a second time.
    Obj performed = command;
    command = nullptr;
    HeldRef hold(performed);
    ViewPerformCharCommand(context, performed, target);
  });
  if (command) Send<sel::Free_t>(command);
  ReleaseEdited(t);
  if (f.failed) RaiseFailure(f.code, f.value);
  return 0;
}

// Draws the copy with the pending offset without changing it. With nothing to draw, the rectangle
// handed back is empty.
void PointFeedback(Obj t, Obj, bool direct, FixRect* out) {
  FixRect r = kFixRectEmpty;
  Obj copy = Edited(t);
  if (copy && Kind(t) != -1) {
    const FixPoint s = GetPoint(t, kToolStart), c = GetPoint(t, kToolCurrent);
    CharDrawMoved(copy, Kind(t), Element(t), Translation(FixPoint{FixedSubSat(c.x, s.x), FixedSubSat(c.y, s.y)}), direct,
                  &r, nullptr);
  }
  if (out) *out = r;
}

void PointInfo(Obj t, Obj info, Obj fact) {
  if (!info) return;
  const FixPoint c = GetPoint(t, kToolCurrent), s = GetPoint(t, kToolStart);
  // Distance and angle mean nothing without an offset, so the position alone is shown. For the Pen
  // this holds after each move of an added point, as it sets start to current.
  if (IsTrackEnd(fact) || (c.x == s.x && c.y == s.y)) {
    Send<sel::TIShowPosition_t>(info, c.x, c.y);
    return;
  }
  const FixPoint r = GetPoint(t, kPtReference);
  Send<sel::TIShowPositionDistAngle_t>(info, c.x, c.y, r.x, r.y);
}

}  // namespace

void InstallPointTools() {
  const ClassIndex c = kClass_PathPointTool;
  SetMethod<sel::ToolBegin_t>(c, &PointBegin);
  SetMethod<sel::ToolMoved_t>(c, &PointMoved);
  SetMethod<sel::ToolEnd_t>(c, &PointEnd);
  SetMethod<sel::ToolGrafFeedback_t>(c, &PointFeedback);
  SetMethod<sel::ToolInfoFeedback_t>(c, &PointInfo);
  // The Pen replaces only the move; its begin and end come from the shared point tool class, whose
  // move PenMoved also calls.
  SetMethod<sel::ToolMoved_t>(kClass_PenTool, &PenMoved);
}

}  // namespace tools_detail
}  // namespace kip
