// KnifeTool: cuts the outline of the first edited glyph along a dragged
// line, or at the nearest curve point of a click, as one undoable command.
#include <set>
#include <utility>
#include <vector>

#include "kip/model/path_knife.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/path_select.h"
#include "kip/model/style.h"
#include "kip/platform/application.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/tools/tools.h"
#include "kip/views/document_view.h"
#include "tool_internal.h"

namespace kip {
namespace tools_detail {
namespace {

// Gives 0 for a null outline or one that cannot count triples, so loops over the result need no
// check of their own.
int32_t TripleCount(Obj path) {
  return path && ObjectRespondsTo(path, sel::PathCountTriples) ? Send<sel::PathCountTriples_t>(path) : 0;
}

Obj CharSelectionName() {
  static Obj name = InternMName("CharSelection");  // kept for the run
  return name;
}

void KnifeBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  SendAs<sel::ToolBegin_t>(kClass_ControlTool, t, x, y, context, clicks);
  // The press point has its own field because Constrain rewrites the tool's start and current
  // points.
  SetPoint(t, kKnifeAnchor, FixPoint{x, y});
}

// Measures from the stored anchor every time, so repeated calls do not drift. With Shift the
// current point moves to a multiple of 45 degrees from it. Feedback and KnifeEnd both read the
// points written here, so the cut follows the line on screen.
void Constrain(Obj t) {
  const FixPoint a = GetPoint(t, kKnifeAnchor);
  FixPoint cur = GetPoint(t, kToolCurrent);
  if (ToolModifiers(t) & kModShift) cur = ConstrainTo45(a, cur);
  SetPoint(t, kToolStart, a);
  SetPoint(t, kToolCurrent, cur);
}

void KnifeMoved(Obj t, Fixed x, Fixed y, Obj context) {
  // The base method has to come first: it records the new point that Constrain then adjusts.
  SendAs<sel::ToolMoved_t>(kClass_ControlTool, t, x, y, context);
  Constrain(t);
}

void KnifeFeedback(Obj t, Obj, bool direct, FixRect* out) {
  const FixPoint s = GetPoint(t, kToolStart), c = GetPoint(t, kToolCurrent);
  FeedbackBegin();
  // Caught so that FeedbackEnd still runs after a failed draw, and raised again once it has.
  const CaughtFailure f = CatchFailure([&] {
    DrawHaloLine(s.x, s.y, c.x, c.y, direct);
    DrawPointMarker(7, s.x, s.y, direct);
    DrawPointMarker(7, c.x, c.y, direct);
  });
  FeedbackEnd();
  if (f.failed) RaiseFailure(f.code, f.value);
  FixRect r;
  FixRectSetFromPoints(&r, s.x, s.y, c.x, c.y);
  // Two device pixels converted to user units, so the margin around the line stays the same on
  // screen at any zoom.
  const Fixed grow = PortDeviceToUserLength(2 * 65536);
  FixRectInset(&r, -grow, -grow);
  if (out) *out = r;
}

// The anchors of an outline, as positions.
std::set<std::pair<Fixed, Fixed>> AnchorPositions(Obj path) {
  std::set<std::pair<Fixed, Fixed>> out;
  const int32_t n = TripleCount(path);
  for (int32_t i = 0; i < n; ++i) {
    PathTriple tr;
    Send<sel::PathGetTriple_t>(path, i, &tr);
    out.emplace(tr.anchor.x, tr.anchor.y);
  }
  return out;
}

// With Alt the cut removes the connection at each crossing: the pieces end
// at the anchors the outline had, and the crossed segments go.
void OpenAtCuts(Obj clone, const std::set<std::pair<Fixed, Fixed>>& original) {
  Obj list = Send<sel::GetPathList_t>(clone);
  if (!list) return;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj piece = MListAt(list, i);
    // Closed contours have no loose ends, and objects other than cubic paths are passed over.
    if (!piece || !ObjectIsKindOf(piece, kClass_CubicPath) || Send<sel::IsClosed_t>(piece)) continue;
    for (int end = 0; end < 2; ++end) {
      // Counted again for the second end, because deleting the first triple shifts the index of
      // the last. A piece with anchors X, A, B, Y, where X and Y are crossings, loses X at index 0
      // and then Y at index 2, leaving A to B.
      const int32_t n = TripleCount(piece);
      // Stops at two triples, so a piece lying between two crossings is kept and never trimmed to
      // a single point.
      if (n <= 2) break;
      const int32_t k = end == 0 ? 0 : n - 1;
      PathTriple tr;
      Send<sel::PathGetTriple_t>(piece, k, &tr);
      if (!original.count({tr.anchor.x, tr.anchor.y})) Send<sel::PathDeleteTriple_t>(piece, k);
    }
  }
}

bool Deselect(TripleVisit* visit, void*) { return TripleSetSelected(visit, nullptr); }

int32_t KnifeEnd(Obj t, Obj context) {
  FixPoint tol{65536, 65536};
  ViewPickToleranceXY(&tol);
  // The glyph is the first entry of the published character selection. A missing or empty list
  // raises a failure, while a glyph without an outline just returns 0.
  Obj list = PeekFact(CharSelectionName());
  if (!list || !ObjectIsKindOf(list, kClass_MList) || MListSize(list) == 0) RaiseFailure(0, 0);
  Obj ch = MListAt(list, 0);
  Obj path = ch ? TagDictGet(ch, tag::path) : nullptr;
  if (!path) return 0;
  FixPoint s = GetPoint(t, kToolStart), c = GetPoint(t, kToolCurrent);
  // The cut is made on a clone and the glyph's own outline stays untouched until the command is
  // performed.
  Obj clone = ObjectRetain(Send<sel::Clone_t>(path));
  Obj knife = nullptr;
  Obj command = nullptr;
  const CaughtFailure f = CatchFailure([&] {
    // A click has no length to cut with, so a short diagonal is laid across the nearest curve
    // point. It starts from the click position, which PathNearestSegment may replace.
    if (s.x == c.x && s.y == c.y) {
      FixPoint at = s;
      PathNearestSegment(clone, &at, nullptr, tol.x, 0);
      // A quarter of the tolerance either way: with a tolerance of 4 units the diagonal runs from
      // 1 below and left of the point to 1 above and right. The saturating sums keep it from
      // wrapping at the edge of the number range.
      const Fixed hx = (tol.x / 2) >> 1, hy = (tol.y / 2) >> 1;
      s = FixPoint{FixedSubSat(at.x, hx), FixedSubSat(at.y, hy)};
      c = FixPoint{FixedAddSat(at.x, hx), FixedAddSat(at.y, hy)};
    }
    knife = ObjectRetain(NewCubicPath());
    Send<sel::Moveto_t>(knife, s.x, s.y);
    Send<sel::Lineto_t>(knife, c.x, c.y);
    PathTidy(knife, TagDictGet(ch, tag::font));
    // Must be read before CompPathCut changes the clone, or the new crossing anchors would pass
    // for old ones and Alt would remove nothing.
    const auto original = AnchorPositions(clone);
    // This leaves only the lambda. With nothing cut, no command is made and the releases below
    // still run.
    if (!CompPathCut(clone, knife, tol.x)) return;
    if (ToolModifiers(t) & kModAlt) OpenAtCuts(clone, original);
    Send<sel::PathTripleForAll_t>(clone, &Deselect, nullptr);
    PathTidy(clone, TagDictGet(ch, tag::font));
    // The command stores the finished clone as the glyph's new outline, so all changes to the
    // clone, the tidying included, come before this point.
    command = Send<sel::NewCommand_t>(kClass_TDictCmd, context, kCmdKnife);
    Send<sel::TDCPutObj_t>(command, ch, tag::path, 0, clone);
    Send<sel::TDCDictChanged_t>(command, ch, tag::path);
    Obj performed = command;
    command = nullptr;  // performed, or freed by a failing perform
    // Held across the perform: the history takes its own reference, and a
    // failing perform leaves the command to this one.
    HeldRef hold(performed);
    ViewPerformCharCommand(context, performed, ch);
  });
  // Set here only when a step between creating the command and handing it over has failed.
  if (command) Send<sel::Free_t>(command);
  ObjectRelease(knife);
  ObjectRelease(clone);
  if (f.failed) RaiseFailure(f.code, f.value);
  return 0;
}

}  // namespace

void InstallKnifeTool() {
  const ClassIndex c = kClass_KnifeTool;
  SetMethod<sel::ToolBegin_t>(c, &KnifeBegin);
  SetMethod<sel::ToolMoved_t>(c, &KnifeMoved);
  // Constrain is also reachable as a message, so the line can be adjusted without a new mouse
  // position.
  SetMethod<sel::KnifeConstrain_t>(c, &Constrain);
  SetMethod<sel::ToolEnd_t>(c, &KnifeEnd);
  SetMethod<sel::ToolGrafFeedback_t>(c, &KnifeFeedback);
  SetMethod<sel::ToolDrawsHandles_t>(c, [](Obj) { return false; });
}

}  // namespace tools_detail
}  // namespace kip
