// The shape tools: line, rectangle (rounded by record 49), oval, arc and
// multigon.  The drag spans the shape (Alt from its centre, Shift square or
// at 45 degrees); the release adds the new contour to the first edited
// glyph as one command ("Add basic shape") and deselects everything.
#include <algorithm>
#include <cmath>

#include "construction_internal.h"
#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/platform/application.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/mstring.h"
#include "kip/tools/tools.h"
#include "kip/views/info_view.h"

namespace kip {
namespace tools_detail {
namespace {

// When a tool's flags contain this bit, ShapeConstrain ignores Alt and does not centre the shape.
constexpr int32_t kNoCentre = 0x100;


// The current corner radius of the rectangle tool (user units).
Fixed gCornerRadius = 0;

void ShapeBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  SendAs<sel::ToolBegin_t>(kClass_ControlTool, t, x, y, context, clicks);
  // Keeps the point of the press apart from kToolStart, which ShapeConstrain overwrites on each
  // move.
  SetPoint(t, kShDown, FixPoint{x, y});
}

// Works out both ends of the drag afresh from the press in kShDown, so the result of one move does
// not feed into the next and letting go of Shift or Alt takes effect at once. It replaces
// kToolCurrent with the constrained point, so it has to follow the base class's ToolMoved.
void ShapeConstrain(Obj t, bool square) {
  const FixPoint d = GetPoint(t, kShDown), c = GetPoint(t, kToolCurrent);
  const int32_t mods = ToolModifiers(t);
  const bool centre = (mods & kModAlt) && !(Send<sel::ToolGetFlags_t>(t) & kNoCentre);
  FixPoint s, p;
  ConstrainDrag(d.x, d.y, c.x, c.y, square, (mods & kModShift) != 0, centre, false, &s, &p);
  SetPoint(t, kToolStart, s);
  SetPoint(t, kToolCurrent, p);
}

// For the other classes that come through ShapeMoved, such as the line, Shift does not ask for a
// square.
bool SquareFor(Obj t) {
  const ClassIndex c = ClassOf(t);
  return c == kClass_RCRectTool || c == kClass_OvalTool;
}

void ShapeMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_ControlTool, t, x, y, context);
  ShapeConstrain(t, SquareFor(t));
}

FixRect Span(Obj t) {
  const FixPoint s = GetPoint(t, kToolStart), c = GetPoint(t, kToolCurrent);
  FixRect r;
  FixRectSetFromPoints(&r, s.x, s.y, c.x, c.y);
  return r;
}

int32_t ArcVariantOf(Obj t) { return GetField<int32_t>(t->data, kArcVariant); }

// Line and arc get the two points as dragged, because their direction matters; rectangle and oval
// need just the span. The arc reads the modifier keys at the time of the call, so feedback and
// release follow the keys held at that moment. For another class the result is null, and ShapeEnd
// adds nothing.
Obj BuildShape(Obj t) {
  const ClassIndex c = ClassOf(t);
  const FixPoint s = GetPoint(t, kToolStart), p = GetPoint(t, kToolCurrent);
  if (c == kClass_LineTool) return LinePath(s, p);
  if (c == kClass_RCRectTool) return RoundRectPath(Span(t), EmScaleFromUser(gCornerRadius));
  if (c == kClass_OvalTool) return OvalPath(Span(t));
  if (c == kClass_ArcTool) return ArcPath(s, p, ArcBits(ArcVariantOf(t), ToolModifiers(t)));
  return nullptr;
}

int32_t ShapeEnd(Obj t, Obj context) {
  const FixPoint s = GetPoint(t, kToolStart), c = GetPoint(t, kToolCurrent);
  // Both coordinates must agree for the drag to count as a mere click, so a level or upright line
  // is still added.
  if (s.x == c.x && s.y == c.y) return 0;
  Obj path = BuildShape(t);
  if (!path) return 0;
  AddContourToFirstChar(path, context, kCmdAddShape);
  return 0;
}

void ShapeInfo(Obj t, Obj info, Obj fact) {
  if (!info) return;
  const FixPoint s = GetPoint(t, kToolStart), c = GetPoint(t, kToolCurrent);
  if (IsTrackEnd(fact)) {
    Send<sel::TIShowPosition_t>(info, c.x, c.y);
  } else if (ClassOf(t) == kClass_LineTool) {
    Send<sel::TIShowPositionDistAngle_t>(info, c.x, c.y, s.x, s.y);
  } else {
    // The size is signed: a drag from x 100 to x 40 shows -60.
    Send<sel::TIShowPositionSize_t>(info, c.x, c.y, FixedSubSat(c.x, s.x), FixedSubSat(c.y, s.y));
  }
}

// Strokes the shape's outline on the port.
void TracePath(Obj path) {
  const int32_t n = Send<sel::PathCountTriples_t>(path);
  if (n <= 0) return;
  PortNewPath();
  PathTriple first, prev;
  Send<sel::PathGetTriple_t>(path, 0, &first);
  PortMoveTo(first.anchor.x, first.anchor.y);
  prev = first;
  auto seg = [&](const PathTriple& a, const PathTriple& b) {
    // A segment is straight when the handles on both of its ends lie on their anchors; one handle
    // pulled out is enough to make it a curve.
    if (a.out.x == a.anchor.x && a.out.y == a.anchor.y && b.in.x == b.anchor.x && b.in.y == b.anchor.y)
      PortLineTo(b.anchor.x, b.anchor.y);
    else
      PortCurveTo(a.out.x, a.out.y, b.in.x, b.in.y, b.anchor.x, b.anchor.y);
  };
  for (int32_t i = 1; i < n; ++i) {
    PathTriple tr;
    Send<sel::PathGetTriple_t>(path, i, &tr);
    seg(prev, tr);
    prev = tr;
  }
  if (Send<sel::IsClosed_t>(path)) {
    // The closing segment is drawn explicitly because it may be a curve, which PortClosePath alone
    // would not give.
    seg(prev, first);
    PortClosePath();
  }
  PortStroke();
}

void ShapeFeedback(Obj t, Obj, bool direct, FixRect* out) {
  const ClassIndex c = ClassOf(t);
  const FixPoint s = GetPoint(t, kToolStart), p = GetPoint(t, kToolCurrent);
  FixRect r = Span(t);
  if (c == kClass_LineTool) {
    // The negative inset grows the rectangle by one device pixel, and two more follow after
    // drawing. A level line has a span of no height, so without this the rectangle reported would
    // have no area.
    FixRectInset(&r, -PortDeviceToUserLength(kFixedOne), -PortDeviceToUserLength(kFixedOne));
    FeedbackBegin();
    // Failures are caught so that FeedbackEnd runs before they are raised again; otherwise the
    // pair would stay open. The PortSave part below is built the same way.
    const CaughtFailure f = CatchFailure([&] {
      DrawHaloLine(s.x, s.y, p.x, p.y, direct);
      if (ToolModifiers(t) & kModAlt) {
        const FixRect span = Span(t);
        DrawPointMarker(7, span.left + (span.right - span.left) / 2, span.bottom + (span.top - span.bottom) / 2, direct);
      }
    });
    FeedbackEnd();
    if (f.failed) RaiseFailure(f.code, f.value);
    FixRectInset(&r, -2 * PortDeviceToUserLength(kFixedOne), -2 * PortDeviceToUserLength(kFixedOne));
    if (out) *out = r;
    return;
  }
  PortSave();
  const CaughtFailure f = CatchFailure([&] {
    PortSetLineWidth(0);
    if (c == kClass_ArcTool) {
      const uint16_t g = direct ? 0x8000 : 0x4000;
      PortSetForeColor(PortColor{g, g, g, 0xFFFF});
      // A new path is made for each feedback call, so the outline follows the modifier keys during
      // the drag. The hold has to stay in scope until TracePath is done.
      Obj path = BuildShape(t);
      HeldRef hold(path);
      TracePath(path);
      // Leaves just the lambda; PortRestore below still runs.
      return;
    }
    const uint16_t g = direct ? 0x8000 : 0;
    PortSetForeColor(PortColor{g, g, g, 0xFFFF});
    if (c == kClass_RCRectTool)
      PortFrameRoundRect(r, EmScaleFromUser(gCornerRadius));
    else
      PortFrameOval(r);
    DrawPointMarker(7, r.left + (r.right - r.left) / 2, r.bottom + (r.top - r.bottom) / 2, true);
  });
  PortRestore();
  if (f.failed) RaiseFailure(f.code, f.value);
  if (c != kClass_ArcTool) FixRectInset(&r, -3 * PortDeviceToUserLength(kFixedOne), -3 * PortDeviceToUserLength(kFixedOne));
  if (out) *out = r;
}

// ---- rectangle ----
void RectBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  ShapeBegin(t, x, y, context, clicks);
  // Read once per drag, so that feedback and the finished path use the same radius.
  gCornerRadius = LoadRoundRectRadius();
}

// ---- arc ----
void ArcBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  // BuildShape reads the variant from this field. ToolToggleParms changes the stored record alone,
  // so a toggle shows in the next drag, not in one under way.
  SetField<int32_t>(t->data, kArcVariant, LoadArcVariant());
  ShapeBegin(t, x, y, context, clicks);
}
void ArcMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_ControlTool, t, x, y, context);
  ShapeConstrain(t, false);
}

// ---- multigon ----
Obj UnitShape(Obj t) { return GetObjField(t->data, kNgShape); }
void DropUnitShape(Obj t) {
  Obj s = UnitShape(t);
  // Cleared before the release, so the field does not go on pointing at an object that may be
  // gone.
  SetObjField(t->data, kNgShape, nullptr);
  ObjectRelease(s);
}

void NGonBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  SendAs<sel::ToolBegin_t>(kClass_ControlTool, t, x, y, context, clicks);
  // Drops a shape still held from an earlier drag that did not reach NGonEnd.
  DropUnitShape(t);
  FixRect bounds;
  Fixed snap = 0;
  Obj shape = ObjectRetain(MultigonUnitShape(LoadMultigonPrefs(), &bounds, &snap));
  SetObjField(t->data, kNgShape, shape);
  SetField<FixRect>(t->data, kNgBounds, bounds);
  SetField<Fixed>(t->data, kNgSnap, snap);
  SetField<Fixed>(t->data, kNgRotation, 0);
  // With radius 0 the matrix shrinks the shape to a point, and NGonEnd adds nothing if the pointer
  // has not moved.
  SetField<Fixed>(t->data, kNgRadius, 0);
}

void NGonMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_ControlTool, t, x, y, context);
  const FixPoint s = GetPoint(t, kToolStart), c = GetPoint(t, kToolCurrent);
  const Fixed dx = FixedSubSat(c.x, s.x), dy = FixedSubSat(c.y, s.y);
  SetField<Fixed>(t->data, kNgRadius, FixedHypot(dx, dy));
  Fixed angle = FixedAtan2Deg(dx, dy);
  const Fixed snap = GetField<Fixed>(t->data, kNgSnap);
  // Shift rounds the pointer's angle to a multiple of the snap: with snap 30, an angle of 50
  // becomes 60. The test for a positive snap also guards the division.
  if ((ToolModifiers(t) & kModShift) && snap > 0) angle = FixedMul(snap, FixedRoundFixed(FixedDiv(angle, snap)));
  // Vertex 0 (straight up in the unit shape) points at the pointer.
  SetField<Fixed>(t->data, kNgRotation, angle - 90 * kFixedOne);
}

// MatrixConcat leaves the product in its second argument, so the result ends up in tr. The move
// has to come last, or turning and scaling would carry the centre away from the start point. With
// no rotation, radius 200 and start (300, 400), the point (0, 1) lands on (300, 600).
Matrix NGonMatrix(Obj t) {
  const FixPoint s = GetPoint(t, kToolStart);
  const Fixed r = GetField<Fixed>(t->data, kNgRadius);
  Matrix m, sc, tr;
  MatrixSetRotate(&m, GetField<Fixed>(t->data, kNgRotation));
  MatrixSetScale(&sc, r, r);
  MatrixConcat(m, &sc);  // rotate, then scale
  MatrixSetTranslate(&tr, s.x, s.y);
  MatrixConcat(sc, &tr);  // then move to the centre
  return tr;
}

int32_t NGonEnd(Obj t, Obj context) {
  const FixPoint s = GetPoint(t, kToolStart), c = GetPoint(t, kToolCurrent);
  Obj shape = UnitShape(t);
  if (!shape || (s.x == c.x && s.y == c.y) || GetField<Fixed>(t->data, kNgRadius) == 0) {
    DropUnitShape(t);
    return 0;
  }
  SetObjField(t->data, kNgShape, nullptr);  // the tool's reference is released below
  const Matrix m = NGonMatrix(t);
  const CaughtFailure f = CatchFailure([&] {
    // Changes the shape itself and passes that same object on to the glyph, so it must happen
    // once. The release below runs on failure too, before the failure is raised again.
    Send<sel::Transform_t>(shape, &m);
    AddContourToFirstChar(shape, context, kCmdAddShape);
  });
  ObjectRelease(shape);
  if (f.failed) RaiseFailure(f.code, f.value);
  return 0;
}

void NGonFeedback(Obj t, Obj, bool direct, FixRect* out) {
  Obj shape = UnitShape(t);
  if (!shape) {
    if (out) *out = kFixRectEmpty;
    return;
  }
  const Matrix m = NGonMatrix(t);
  const int32_t n = Send<sel::PathCountTriples_t>(shape);
  PortSave();
  FeedbackBegin();
  const CaughtFailure f = CatchFailure([&] {
    FixPoint first{0, 0}, prev{0, 0};
    for (int32_t i = 0; i < n; ++i) {
      PathTriple tr;
      Send<sel::PathGetTriple_t>(shape, i, &tr);
      FixPoint q;
      // Moves copies of the anchors and leaves the unit shape as it is, since the next move needs
      // it unscaled. Handles are not looked at: the feedback joins the anchors with straight
      // lines.
      MatrixTransformPoint(m, tr.anchor.x, tr.anchor.y, &q);
      if (i == 0)
        first = q;
      else
        DrawHaloLine(prev.x, prev.y, q.x, q.y, direct);
      prev = q;
    }
    // Closes the outline unless the last point already falls on the first.
    if (n > 1 && (prev.x != first.x || prev.y != first.y)) DrawHaloLine(prev.x, prev.y, first.x, first.y, direct);
  });
  FeedbackEnd();
  PortRestore();
  if (f.failed) RaiseFailure(f.code, f.value);
  const FixRect b = GetField<FixRect>(t->data, kNgBounds);
  FixPoint corners[4];
  // Turned bounds no longer stand upright, so the four corners are transformed and joined into one
  // upright box, which can be larger than the shape itself.
  MatrixTransformRect(m, b, corners);
  FixRect r = kFixRectEmpty;
  for (const FixPoint& q : corners) {
    FixRect one{q.x, q.y, q.x, q.y};
    FixRectUnion(r, one, &r);
  }
  if (out) *out = r;
}

}  // namespace

// Line and oval get no methods of their own here and rely on those of kClass_ShapeTool, which tell
// the classes apart with ClassOf. The rectangle, arc and multigon classes replace the ones that
// differ.
void InstallShapeTools() {
  const ClassIndex s = kClass_ShapeTool;
  SetMethod<sel::ToolBegin_t>(s, &ShapeBegin);
  SetMethod<sel::ToolMoved_t>(s, &ShapeMoved);
  SetMethod<sel::ToolEnd_t>(s, &ShapeEnd);
  SetMethod<sel::ToolInfoFeedback_t>(s, &ShapeInfo);
  SetMethod<sel::ToolGrafFeedback_t>(s, &ShapeFeedback);
  SetMethod<sel::ToolDrawsHandles_t>(s, [](Obj) { return false; });
  SetMethod<sel::ToolBegin_t>(kClass_RCRectTool, &RectBegin);
  SetMethod<sel::ToolEditParms_t>(kClass_RCRectTool, [](Obj) -> int32_t {
    const int32_t ok = RoundRectSetup();
    // Reloaded after Cancel as well, because the dialog may have reset the record to its default
    // before it opened. The arc's handler does the same.
    gCornerRadius = LoadRoundRectRadius();
    return ok;
  });
  const ClassIndex a = kClass_ArcTool;
  SetMethod<sel::ToolBegin_t>(a, &ArcBegin);
  SetMethod<sel::ToolMoved_t>(a, &ArcMoved);
  SetMethod<sel::ToolGetDisplayID_t>(a, [](Obj) -> int16_t { return ArcDisplayId(LoadArcVariant()); });
  SetMethod<sel::ToolToggleParms_t>(a, [](Obj) -> int32_t {
    StoreArcVariant(ArcNextVariant(LoadArcVariant()));
    return 0;
  });
  SetMethod<sel::ToolEditParms_t>(a, [](Obj t) -> int32_t {
    const int32_t ok = ArcSetup();
    SetField<int32_t>(t->data, kArcVariant, LoadArcVariant());
    return ok;
  });
  const ClassIndex n = kClass_NGonTool;
  SetMethod<sel::ToolBegin_t>(n, &NGonBegin);
  SetMethod<sel::ToolMoved_t>(n, &NGonMoved);
  SetMethod<sel::ToolEnd_t>(n, &NGonEnd);
  SetMethod<sel::ToolGrafFeedback_t>(n, &NGonFeedback);
  SetMethod<sel::ToolEditParms_t>(n, [](Obj) -> int32_t { return MultigonSetup(); });
  SetMethod<sel::ToolDrawsHandles_t>(n, [](Obj) { return false; });
}

}  // namespace tools_detail
}  // namespace kip
