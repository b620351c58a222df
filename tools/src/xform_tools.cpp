// Rotate, Flip, Scale, Skew and Perspective: the click sets the centre,
// the drag the amount; the release transforms the selection (or the whole
// outline when nothing is selected) of every character of "CharSelection"
// as one command (Transform, 340).
#include <cmath>
#include <cstring>
#include <vector>

#include "construction_internal.h"
#include "kip/model/char_edit.h"
#include "kip/model/char_ops.h"
#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/platform/application.h"
#include "kip/platform/canvas.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/runtime/value_classes.h"
#include "kip/tools/tools.h"
#include "kip/views/document_view.h"
#include "kip/views/info_view.h"

namespace kip {
namespace tools_detail {
namespace {



// Nothing selected in the first character: the whole outline.
bool WholeGlyph() {
  // The first edited character decides for the whole selection. Without a character the answer is
  // false; a character without an outline counts as having nothing selected.
  Obj ch = FirstEditedChar();
  if (!ch) return false;
  Obj path = TagDictGet(ch, tag::path);
  return !path || PathCountSelected(path) == 0;
}

// The layer and the selection words below must be given the same whole value, or the drawing and
// the edit would address different parts.
int32_t Layer(bool whole) { return whole ? LayerPath() : kLayerSelection; }
uint32_t FeedbackWord(bool whole, bool perspective) {
  return MakeSelectionWord(0, 0, whole ? (perspective ? 0x08 : 0x0A) : 0x02);
}
// Matches FeedbackWord for a selection; for a whole outline it is the word the perspective
// feedback uses, 0x08 and not 0x0A.
uint32_t EditWord(bool whole) { return MakeSelectionWord(0, 0, whole ? 0x08 : 0x02); }

Matrix GetMatrix(Obj t) {
  Matrix m;
  // The bytes are copied because the field lies at a byte offset that need not suit the alignment
  // of Matrix.
  std::memcpy(&m, t->data + kXfMatrix, sizeof m);
  return m;
}
void SetMatrix(Obj t, const Matrix& m) { std::memcpy(t->data + kXfMatrix, &m, sizeof m); }

void CalcMatrix(Obj t) {
  const FixPoint s = GetPoint(t, kToolStart), p = GetPoint(t, kToolCurrent);
  // The exact class picks the formula, so a tool derived from one of these matches no branch. A
  // new tool needs a branch here and in XformInfo, and one in ConstructionLine if it shows a line.
  const ClassIndex c = ClassOf(t);
  Matrix m;
  if (c == kClass_RotateTool)
    m = RotateToolMatrix(s, p, nullptr);
  else if (c == kClass_ReflectTool)
    m = ReflectToolMatrix(s, p, nullptr);
  else if (c == kClass_ScaleTool)
    m = ScaleToolMatrix(s, p, nullptr, nullptr);
  else if (c == kClass_ShearTool)
    m = ShearToolMatrix(s, p, nullptr, nullptr);
  SetMatrix(t, m);
}

// Shift snaps the drag to the axes and diagonals; the mirror line of Flip
// snaps without Shift and is free with it.
void Constrain(Obj t) {
  bool snap = (ToolModifiers(t) & kModShift) != 0;
  if (ClassOf(t) == kClass_ReflectTool) snap = !snap;
  if (!snap) return;
  // The start stays fixed as the centre. The current point already includes fine tracking, so the
  // snap has the last word.
  SetPoint(t, kToolCurrent, ConstrainTo45(GetPoint(t, kToolStart), GetPoint(t, kToolCurrent)));
}

void XformBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  // The choice is made once at the press and kept in the tool, so the feedback and the release
  // treat the same parts.
  SetField<int32_t>(t->data, kXfWhole, WholeGlyph() ? 1 : 0);
  SendAs<sel::ToolBegin_t>(kClass_ControlTool, t, x, y, context, clicks);
  SetField<FixRect>(t->data, kXfBounds, kFixRectEmpty);
  // The matrix is computed from the stored current point, so the constraint must come first.
  Constrain(t);
  CalcMatrix(t);
}

void XformMoved(Obj t, Fixed x, Fixed y, Obj context) {
  // Tracking, constraint and matrix must keep this order. XformEnd applies the matrix stored here
  // and does not compute it anew.
  SendAs<sel::ToolMoved_t>(kClass_ControlTool, t, x, y, context);
  Constrain(t);
  CalcMatrix(t);
}

// The longer of the distances from s to two opposite corners of the
// visible area of the port: a construction line this long reaches the
// window's edge.
Fixed LineSpan(const FixPoint& s, const FixRect* visible) {
  FixRect v = visible ? *visible : FixRect{-1000 * kFixedOne, -1000 * kFixedOne, 1000 * kFixedOne, 1000 * kFixedOne};
  const double d1 = std::hypot(FixedToDouble(v.left) - FixedToDouble(s.x), FixedToDouble(v.bottom) - FixedToDouble(s.y));
  const double d2 = std::hypot(FixedToDouble(v.right) - FixedToDouble(s.x), FixedToDouble(v.top) - FixedToDouble(s.y));
  // The cap keeps the length within the range of Fixed.
  return DoubleToFixed(std::min(std::max(d1, d2), 30000.0));
}

void ConstructionLine(Obj t, bool direct, const FixRect* visible, FixRect* bounds) {
  const ClassIndex c = ClassOf(t);
  if (c != kClass_RotateTool && c != kClass_ReflectTool && c != kClass_Rotate3DTool) return;
  const FixPoint s = GetPoint(t, kToolStart), p = GetPoint(t, kToolCurrent);
  double dx = FixedToDouble(p.x - s.x), dy = FixedToDouble(p.y - s.y);
  // Without travel the line still needs a direction: vertical for Flip, horizontal for the others.
  // The 100 has no effect on the length, since the next step divides by it.
  if (dx == 0 && dy == 0) {
    dx = c == kClass_ReflectTool ? 0 : 100;
    dy = c == kClass_ReflectTool ? 100 : 0;
  }
  // A factor, not a length: with a drag of (3, 4) and a span of 1000 it is 200, which puts the end
  // at (600, 800) from the start.
  const double len = FixedToDouble(LineSpan(s, visible)) / std::hypot(dx, dy);
  const FixPoint e{FixedAddSat(s.x, DoubleToFixed(dx * len)), FixedAddSat(s.y, DoubleToFixed(dy * len))};
  // The mirror line runs through the start in both directions, the other lines begin there.
  const FixPoint b = c == kClass_ReflectTool
                         ? FixPoint{FixedSubSat(s.x, DoubleToFixed(dx * len)), FixedSubSat(s.y, DoubleToFixed(dy * len))}
                         : s;
  DrawHaloLine(b.x, b.y, e.x, e.y, direct);
  FixRect r;
  FixRectSetFromPoints(&r, b.x, b.y, e.x, e.y);
  FixRectUnion(*bounds, r, bounds);
}

// The feedback's bounds with the centre marker, outset for its handles,
// kept in the tool's field and answered.
void StoreFeedbackBounds(Obj t, size_t field, const FixPoint& centre, FixRect bounds, FixRect* out) {
  const FixRect marker{centre.x, centre.y, centre.x, centre.y};
  FixRectUnion(bounds, marker, &bounds);
  RectOutsetHandle(&bounds);
  SetField<FixRect>(t->data, field, bounds);
  if (out) *out = bounds;
}

void XformFeedback(Obj t, Obj, bool direct, FixRect* out) {
  const FixRect* visible = out;
  // The visible area is copied because the same rectangle receives the bounds at the end.
  FixRect vis = out ? *out : kFixRectEmpty;
  FixRect bounds = kFixRectEmpty;
  const bool whole = GetField<int32_t>(t->data, kXfWhole) != 0;
  const Matrix m = GetMatrix(t);
  const FixPoint s = GetPoint(t, kToolStart);
  FeedbackBegin();
  const CaughtFailure f = CatchFailure([&] {
    ConstructionLine(t, direct, visible && vis.left <= vis.right ? &vis : nullptr, &bounds);
    Obj list = CharSelectionFact();
    // Without a list no outlines are drawn, but the line and the centre marker still are.
    for (int32_t i = 0; list && i < MListSize(list); ++i) {
      FixRect r = kFixRectEmpty;
      CharDrawMoved(MListAt(list, i), Layer(whole), FeedbackWord(whole, false), m, direct, &r, nullptr);
      FixRectUnion(bounds, r, &bounds);
    }
    DrawPointMarker(7, s.x, s.y, direct);
  });
  FeedbackEnd();
  // Raised again after FeedbackEnd, so that the feedback is closed on failure too.
  if (f.failed) RaiseFailure(f.code, f.value);
  StoreFeedbackBounds(t, kXfBounds, s, bounds, out);
}

// The bounds of the outline of ch after the edit (the parts transformed),
// checked against +-10 em.
bool WithinEditArea(Obj copy, Fixed limit) {
  Obj path = TagDictGet(copy, tag::path);
  // No outline, or one with an empty box, has nothing that could leave the area.
  if (!path) return true;
  FixRect b = kFixRectEmpty;
  PathBBoxCalc(path, &b);
  if (b.left > b.right) return true;
  // The edges belong to the area: with an em of 125 the limit is 1250, and a box reaching exactly
  // 1250 passes.
  return b.left >= -limit && b.bottom >= -limit && b.right <= limit && b.top <= limit;
}

Fixed TenEm(Obj ch) {
  Obj font = ch ? TagDictGet(ch, tag::font) : nullptr;
  Fixed em = font ? TagDictGetMReal(font, tag::em) : 0;
  // A font that is missing or has no positive em counts as having 125.
  if (em <= 0) em = 125 * kFixedOne;
  // Multiplied in 64 bits and capped, since ten times a large em would not fit Fixed.
  return static_cast<Fixed>(std::min<int64_t>(int64_t{em} * 10, INT32_MAX));
}

void PerformOnFirst(Obj context, Obj command, Obj first) {
  Obj performed = command;
  // The reference is held until the call returns or fails. Callers give up their own pointer
  // first, so they do not free the command again.
  HeldRef hold(performed);
  ViewPerformCharCommand(context, performed, first);
}

int32_t XformEnd(Obj t, Obj context) {
  Matrix m = GetMatrix(t);
  // A press without any effective drag makes no command.
  if (MatrixIsIdentity(AnyMatrix{m})) return 0;
  Obj list = CharSelectionFact();
  if (!list || MListSize(list) == 0) RaiseFailure(0, 0);
  const bool whole = GetField<int32_t>(t->data, kXfWhole) != 0;
  Obj command = nullptr;
  std::vector<Obj> copies;
  const CaughtFailure f = CatchFailure([&] {
    for (int32_t i = 0; i < MListSize(list); ++i) {
      Obj ch = MListAt(list, i);
      if (!ch) continue;
      // The edit goes into a copy first; the transformed outline itself is
      // tested before anything is performed (the feedback's bounds hold
      // the construction line to the window's edge).
      Obj copy = ObjectRetain(CharCloneDeep(ch));
      copies.push_back(copy);
      // The first call gets a null command and its answer goes into the later calls, so all
      // characters end up in one command. If a call answers null, the next one starts again with
      // null.
      Obj next = CharApplyEdit(ch, copy, Layer(whole), EditWord(whole), m, kNoJoin, context, command, kCmdTransform);
      if (!command) command = next;
      // A single character out of range refuses the edit for all of them: nothing has been
      // performed yet, and the command is freed after the catch.
      if (!WithinEditArea(copy, TenEm(ch))) RaiseFailure(kRangeErrorCode, 0);
    }
    if (!command) return;
    Obj performed = command;
    // Cleared before performing, so the Free below reaches a command that was not handed on and no
    // other.
    command = nullptr;
    PerformOnFirst(context, performed, MListAt(list, 0));
  });
  if (command) Send<sel::Free_t>(command);
  for (Obj c : copies) ObjectRelease(c);
  if (f.failed) RaiseFailure(f.code, f.value);
  // The next Duplicate repeats the transformation while the duplicate
  // offset is being recorded.
  if (context) {
    Obj x = nullptr;
    uint8_t flag = 0;
    // The result is dropped on purpose: the edit is already done, and a failure here must not
    // report it as failed.
    CatchFailure([&] { Send<sel::DMGetSetXForm_t>(context, &x, &flag, true); });
    if (x && flag) {
      Matrix xm;
      Send<sel::XformGetMatrix_t>(x, &xm);
      // Concatenated with the recorded matrix instead of replacing it, so that several
      // transformations in a row add up.
      MatrixConcat(m, &xm);
      Send<sel::XformSetMatrix_t>(x, &xm);
    }
  }
  return 0;
}

void XformInfo(Obj t, Obj info, Obj fact) {
  if (!info) return;
  const FixPoint s = GetPoint(t, kToolStart), p = GetPoint(t, kToolCurrent);
  // At the end of tracking the position alone is shown, as with the ruler.
  if (IsTrackEnd(fact)) {
    Send<sel::TIShowPosition_t>(info, p.x, p.y);
    return;
  }
  const ClassIndex c = ClassOf(t);
  Fixed a = 0, b = 0;
  if (c == kClass_RotateTool) {
    // The matrix is computed again just for the angle it reports; the stored one stays as it is.
    RotateToolMatrix(s, p, &a);
    Send<sel::TIShowCenterAngle_t>(info, s.x, s.y, p.x, p.y, a);
  } else if (c == kClass_ReflectTool) {
    ReflectToolMatrix(s, p, &a);
    Send<sel::TIShowCenterAngle_t>(info, s.x, s.y, p.x, p.y, a);
  } else if (c == kClass_ScaleTool) {
    ScaleToolMatrix(s, p, &a, &b);
    // The factors are shown times 100, so 1.5 reads 150; the two values of Skew below are passed
    // on unchanged.
    Send<sel::TIShowCenterScale_t>(info, s.x, s.y, p.x, p.y, FixedMul(100 * kFixedOne, a), FixedMul(100 * kFixedOne, b), true);
  } else if (c == kClass_ShearTool) {
    ShearToolMatrix(s, p, &a, &b);
    Send<sel::TIShowCenterScale_t>(info, s.x, s.y, p.x, p.y, a, b, true);
  }
}

// ---- Perspective ----
Matrix3D Get3D(Obj t) {
  Matrix3D m;
  // Flags and coefficients have fields of their own, so padding inside Matrix3D does not matter;
  // Set3D must use the same two offsets.
  std::memcpy(&m.flags, t->data + kX3Flags, 4);
  std::memcpy(&m.m[0][0], t->data + kX3Matrix, sizeof m.m);
  return m;
}
void Set3D(Obj t, const Matrix3D& m) {
  std::memcpy(t->data + kX3Flags, &m.flags, 4);
  std::memcpy(t->data + kX3Matrix, &m.m[0][0], sizeof m.m);
}

// The mode picks the centre: 1 the base point, 2 the middle of the outline or of its selected
// points, 3 the origin, and other values the click.
FixPoint CentreFor(Obj ch, int16_t mode, bool whole, const FixPoint& click) {
  switch (mode) {
    case 1: {
      FixPoint p{0, 0};
      if (ch) TagDictGetPoint(ch, tag::basePoint, &p);
      return p;
    }
    case 2: {
      Obj path = ch ? TagDictGet(ch, tag::path) : nullptr;
      FixRect b = kFixRectEmpty;
      if (path) {
        if (whole)
          PathBBoxCalc(path, &b);
        else
          PathCountSelected(path, &b);
      }
      // An empty box has no middle, so the click is used.
      if (b.left > b.right) return click;
      // Half the width is added to the left edge because the sum of two large edges could
      // overflow: 100 to 300 gives 100 + 100 = 200.
      return FixPoint{b.left + (b.right - b.left) / 2, b.bottom + (b.top - b.bottom) / 2};
    }
    case 3:
      return FixPoint{0, 0};
    default:
      return click;
  }
}

void Calc3D(Obj t) {
  const FixPoint s = GetPoint(t, kToolStart), p = GetPoint(t, kToolCurrent);
  // Centre and distance stay as X3Begin stored them; during the drag just the start and current
  // points have an influence.
  Set3D(t, PerspectiveToolMatrix(s, p, GetPoint(t, kX3Centre), GetField<Fixed>(t->data, kX3Distance)));
}

void X3Begin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  // The preferences are read at the press, so a change takes effect with the next drag.
  const PerspectivePrefs prefs = LoadPerspectivePrefs();
  SetField<Fixed>(t->data, kX3Distance, prefs.distance);
  SetField<int16_t>(t->data, kX3Mode, prefs.mode);
  SendAs<sel::ToolBegin_t>(kClass_ControlTool, t, x, y, context, clicks);
  const bool whole = WholeGlyph();
  SetField<int32_t>(t->data, kX3Whole, whole ? 1 : 0);
  // The centre comes from the first edited character and serves all characters of the selection.
  // It may differ from the start point, where the marker is drawn.
  SetPoint(t, kX3Centre, CentreFor(FirstEditedChar(), prefs.mode, whole, FixPoint{x, y}));
  SetField<FixRect>(t->data, kX3Bounds, kFixRectEmpty);
  if (ToolModifiers(t) & kModShift)
    SetPoint(t, kToolCurrent, ConstrainTo45(GetPoint(t, kToolStart), GetPoint(t, kToolCurrent)));
  Calc3D(t);
}

void X3Moved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_ControlTool, t, x, y, context);
  // The snap works on the point ControlTool has stored, so it comes after tracking and before the
  // matrix.
  if (ToolModifiers(t) & kModShift)
    SetPoint(t, kToolCurrent, ConstrainTo45(GetPoint(t, kToolStart), GetPoint(t, kToolCurrent)));
  Calc3D(t);
}

// A copy of the outline with the parts mapped through the perspective;
// null (and *ok false) when a point lands behind the eye or beyond the
// limit.
Obj PerspectiveOutline(Obj path, const Matrix3D& m, bool whole, double limit, bool* ok) {
  *ok = true;
  // The caller's outline stays unchanged. The copy is answered with a reference that the caller
  // must release.
  Obj copy = ObjectRetain(Send<sel::Clone_t>(path));
  const int32_t n = Send<sel::PathCountTriples_t>(copy);
  for (int32_t i = 0; i < n && *ok; ++i) {
    PathTriple tr;
    Send<sel::PathGetTriple_t>(copy, i, &tr);
    // The flag of the anchor decides for the whole triple, so both handles go along with a
    // selected anchor.
    if (!whole && !(tr.anchor.flags & kPointSelected)) continue;
    for (PathPoint* q : {&tr.in, &tr.anchor, &tr.out}) {
      FixPoint o;
      if (!PerspectiveMapPoint(m, q->x, q->y, limit, &o)) {
        *ok = false;
        // The triple may be half mapped at this point; that does no harm, because the copy is
        // released below once ok is false.
        break;
      }
      q->x = o.x;
      q->y = o.y;
    }
    Send<sel::PathSetTriple_t>(copy, i, &tr);
  }
  if (!*ok) {
    ObjectRelease(copy);
    return nullptr;
  }
  return copy;
}

void X3Feedback(Obj t, Obj, bool direct, FixRect* out) {
  FixRect vis = out ? *out : kFixRectEmpty;
  FixRect bounds = kFixRectEmpty;
  const bool whole = GetField<int32_t>(t->data, kX3Whole) != 0;
  const Matrix3D m = Get3D(t);
  const FixPoint s = GetPoint(t, kToolStart);
  FeedbackBegin();
  const CaughtFailure f = CatchFailure([&] {
    ConstructionLine(t, direct, vis.left <= vis.right ? &vis : nullptr, &bounds);
    Obj list = CharSelectionFact();
    for (int32_t i = 0; list && i < MListSize(list); ++i) {
      Obj ch = MListAt(list, i);
      Obj path = ch ? TagDictGet(ch, tag::path) : nullptr;
      if (!path) continue;
      // A character whose points leave the range shows no feedback.
      const CaughtFailure g = CatchFailure([&] {
        bool ok = false;
        // The feedback accepts three times the limit of the release: with an em of 125 it draws up
        // to 3750, while X3End refuses beyond 1250.
        Obj moved = PerspectiveOutline(path, m, whole, FixedToDouble(TenEm(ch)) * 3, &ok);
        if (!moved) return;
        HeldRef hold(moved);
        // The hold has its own reference, so the one from PerspectiveOutline can go now; the
        // object then lives to the end of the scope, also on failure.
        ObjectRelease(moved);
        Obj shadow = ObjectRetain(CharCloneDeep(ch));
        HeldRef holdShadow(shadow);
        ObjectRelease(shadow);
        // CharDrawMoved takes a plain matrix, which cannot express a perspective. The mapped
        // outline is therefore put into a deep copy of the character and drawn with the identity.
        TagDictPutObj(shadow, tag::path, 0, moved);
        FixRect r = kFixRectEmpty;
        CharDrawMoved(shadow, Layer(whole), FeedbackWord(whole, true), MatrixFixedIdentity(), direct, &r, nullptr);
        FixRectUnion(bounds, r, &bounds);
      });
      // A range failure skips this character and the loop goes on; other failures end the
      // feedback.
      if (g.failed && g.code != kRangeErrorCode) RaiseFailure(g.code, g.value);
    }
    DrawPointMarker(7, s.x, s.y, direct);
  });
  FeedbackEnd();
  if (f.failed) RaiseFailure(f.code, f.value);
  StoreFeedbackBounds(t, kX3Bounds, s, bounds, out);
}

int32_t X3End(Obj t, Obj context) {
  Matrix3D m = Get3D(t);
  // The test takes a pointer that is not const, so it gets a copy and m stays as it was.
  Matrix3D probe = m;
  if (Matrix3DIsIdentity(&probe)) return 0;
  Obj list = CharSelectionFact();
  if (!list || MListSize(list) == 0) RaiseFailure(0, 0);
  const bool whole = GetField<int32_t>(t->data, kX3Whole) != 0;
  Obj command = nullptr;
  const CaughtFailure f = CatchFailure([&] {
    for (int32_t i = 0; i < MListSize(list); ++i) {
      Obj ch = MListAt(list, i);
      Obj path = ch ? TagDictGet(ch, tag::path) : nullptr;
      // Characters without an outline are passed over; if none has one, no command is made and
      // nothing is performed.
      if (!path) continue;
      bool ok = false;
      // Points behind the eye (w <= 0), non-finite or beyond 10 em refuse
      // the whole transformation.
      Obj moved = PerspectiveOutline(path, m, whole, FixedToDouble(TenEm(ch)), &ok);
      // Raised before anything is performed, so one refused character leaves all of them
      // unchanged; the command begun so far is freed below.
      if (!moved) RaiseFailure(kRangeErrorCode, 0);
      HeldRef hold(moved);
      ObjectRelease(moved);
      // Made at the first outline and shared by the rest, so the whole selection is undone as one
      // step.
      if (!command) command = Send<sel::NewCommand_t>(kClass_TDictCmd, context, kCmdTransform);
      Send<sel::TDCPutObj_t>(command, ch, tag::path, 0, moved);
      // Announces the outline just put, so the two calls belong together for the same character
      // and tag.
      Send<sel::TDCDictChanged_t>(command, ch, tag::path);
    }
    if (!command) return;
    Obj performed = command;
    // As in XformEnd, the pointer is cleared before the command is handed on, so it is not freed
    // twice.
    command = nullptr;
    PerformOnFirst(context, performed, MListAt(list, 0));
  });
  if (command) Send<sel::Free_t>(command);
  if (f.failed) RaiseFailure(f.code, f.value);
  // Unlike XformEnd, this leaves the transformation recorded for Duplicate alone.
  return 0;
}

void X3Info(Obj t, Obj info, Obj fact) {
  if (!info) return;
  const FixPoint s = GetPoint(t, kToolStart), p = GetPoint(t, kToolCurrent);
  if (IsTrackEnd(fact)) {
    Send<sel::TIShowPosition_t>(info, p.x, p.y);
    return;
  }
  // The vertical travel comes first and the horizontal one second with its sign reversed: from
  // (10, 10) to (30, 50) the values are 40 and -20.
  Send<sel::TIShowDoubleAngle_t>(info, s.x, s.y, p.x, p.y, FixedSubSat(p.y, s.y), FixedSubSat(s.x, p.x));
}

}  // namespace

void InstallXformTools() {
  // The four flat tools share these handlers through their common class; where they differ, the
  // handlers ask ClassOf.
  const ClassIndex x = kClass_XformTool;
  SetMethod<sel::ToolBegin_t>(x, &XformBegin);
  SetMethod<sel::ToolMoved_t>(x, &XformMoved);
  SetMethod<sel::ToolEnd_t>(x, &XformEnd);
  SetMethod<sel::ToolGrafFeedback_t>(x, &XformFeedback);
  SetMethod<sel::ToolInfoFeedback_t>(x, &XformInfo);
  SetMethod<sel::ToolDrawsHandles_t>(x, [](Obj) { return false; });
  const ClassIndex p = kClass_Xform3DTool;
  SetMethod<sel::ToolBegin_t>(p, &X3Begin);
  SetMethod<sel::ToolMoved_t>(p, &X3Moved);
  SetMethod<sel::ToolEnd_t>(p, &X3End);
  SetMethod<sel::ToolGrafFeedback_t>(p, &X3Feedback);
  SetMethod<sel::ToolInfoFeedback_t>(p, &X3Info);
  SetMethod<sel::ToolDrawsHandles_t>(p, [](Obj) { return false; });
  // Replaces the default of KipTool, which answers 0 and opens nothing.
  SetMethod<sel::ToolEditParms_t>(p, [](Obj) -> int32_t { return PerspectiveSetup(); });
}

}  // namespace tools_detail
}  // namespace kip
