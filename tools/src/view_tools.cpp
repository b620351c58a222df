// The tools that change nothing in the document: the measuring line, the
// hand and the two magnifiers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "construction_internal.h"
#include "kip/platform/application.h"
#include "kip/platform/cursor.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/mstring.h"
#include "kip/tools/tools.h"
#include "kip/views/info_view.h"

namespace kip {

// Measures a distance, scrolls the key view or zooms it from the points a drag has tracked. The
// label placement, the distance text and the zoom computation work on plain values, and the tool
// handlers supply those from the tool's fields and the view. The ruler lets ControlTool track
// first and then constrains the result. The hand scrolls during the drag, whereas the magnifiers
// draw a frame and zoom at the end.
FixPoint RulerLabelCentre(const FixPoint& start, const FixPoint& current, Fixed halfWidth, Fixed halfHeight,
                          const FixRect& area, Fixed pixel) {
  double dx = FixedToDouble(current.x) - FixedToDouble(start.x);
  double dy = FixedToDouble(current.y) - FixedToDouble(start.y);
  // Without travel there is no direction and len would be zero; the label then goes up and to the
  // right.
  if (dx == 0 && dy == 0) dx = dy = 1;
  const double len = std::hypot(dx, dy);
  const double c = dx / len;
  const double px = FixedToDouble(pixel);
  const double cx = FixedToDouble(current.x), cy = FixedToDouble(current.y);
  // The label's centre lies 30 pixels past the current point, in the direction of the drag.
  double x = cx + 30 * px * dx / len, y = cy + 30 * px * dy / len;
  // The extra sideways shift runs from 0 for a vertical line to 15 pixels for a horizontal one.
  const double o = 15 * std::fabs(c) * px;
  const double hw = FixedToDouble(halfWidth), hh = FixedToDouble(halfHeight);
  const double left = FixedToDouble(area.left), right = FixedToDouble(area.right);
  const double bottom = FixedToDouble(area.bottom), top = FixedToDouble(area.top);
  if (c > 0) {
    // If the label does not fit on the right it is mirrored about the current point. With a pixel
    // of 1, a horizontal drag to x = 100 and a half width of 20, it needs 130 + 20 + 15 + 2 = 167
    // below the right edge; then x is 145, otherwise 70.
    if (x + hw + o + 2 * px < right)
      x += o;
    else
      x = 2 * cx - x;
  } else if (x - hw - px <= left) {
    // Mirrored to the right for lack of room on the left, and shifted on by o: from 70 about 100
    // to 130, plus 15 gives 145.
    x = 2 * cx - x + o;
  }
  if (y + hh + px >= top || y - hh - 2 * px <= bottom) y = 2 * cy - y;
  return FixPoint{DoubleToFixed(x), DoubleToFixed(y)};
}

// Answers whether the scale changes; scale and centre are written in either case when given.
bool MagnifyCompute(const MagnifyInput& in, Fixed* scale, FixPoint* centre) {
  double cur = FixedToDouble(in.scale);
  const double mn = FixedToDouble(in.minScale), mx = FixedToDouble(in.maxScale);
  // A step below 1 would turn zooming in into zooming out, so it is raised to 1.
  const double step = std::max(FixedToDouble(in.step), 1.0);
  double next = cur;
  FixPoint at = in.current;
  const double w = std::fabs(FixedToDouble(in.current.x) - FixedToDouble(in.start.x));
  const double h = std::fabs(FixedToDouble(in.current.y) - FixedToDouble(in.start.y));
  // Counting a zero side as a click also keeps w and h above zero for the divisions below.
  const bool click = (w <= FixedToDouble(in.tolerance.x) && h <= FixedToDouble(in.tolerance.y)) || w == 0 || h == 0;
  if (in.ctrl) {
    next = in.zoomIn ? mx : mn;
  } else if (click) {
    // A rectangle without width or height zooms as a click would.
    next = in.zoomIn ? cur * step : cur / step;
  } else {
    FixRect r;
    FixRectSetFromPoints(&r, in.start.x, in.start.y, in.current.x, in.current.y);
    const FixRect& v = in.visible;
    const double vw = FixedToDouble(v.right) - FixedToDouble(v.left), vh = FixedToDouble(v.top) - FixedToDouble(v.bottom);
    if (in.zoomIn) {
      // The smaller ratio keeps the whole rectangle in view. For a visible area of 400 by 300 and
      // a rectangle of 100 by 150 the ratios are 4 and 2, so the scale doubles.
      next = std::min(cur * (vw / w), cur * (vh / h));
      at = FixPoint{r.left + (r.right - r.left) / 2, r.bottom + (r.top - r.bottom) / 2};
    } else {
      // Zooming out fits the present view into the rectangle. The clamp is needed here already
      // because k, and with it the centre, depends on the scale really used.
      next = std::clamp(std::min(cur * (w / vw), cur * (h / vh)), mn, mx);
      const double k = cur / next;
      auto d = [](Fixed f) { return FixedToDouble(f); };
      // The area seen afterwards reaches beyond the present one by k times the gap to the
      // rectangle. With a view from 0 to 400, a rectangle from 100 to 200 and k = 4, it runs from
      // -400 to 1200, so the centre is 400.
      const double l = d(v.left) - k * (d(r.left) - d(v.left)), rr = d(v.right) + k * (d(v.right) - d(r.right));
      const double b = d(v.bottom) - k * (d(r.bottom) - d(v.bottom)), t = d(v.top) + k * (d(v.top) - d(r.top));
      at = FixPoint{DoubleToFixed((l + rr) / 2), DoubleToFixed((b + t) / 2)};
    }
  }
  next = std::clamp(next, mn, mx);
  const Fixed s = DoubleToFixed(next);
  if (scale) *scale = s;
  if (centre) *centre = at;
  // Compared after the conversion to Fixed, so a change lost in rounding counts as none.
  return s != in.scale;
}

namespace tools_detail {
namespace {


Obj KeyView() {
  Obj v = MDictGet(AppBaseBlackBoard(), KeyViewName());
  return v;
}

// ---- measuring ----
void RulerBegin(Obj t, Fixed x, Fixed y, Obj context, int16_t clicks) {
  SendAs<sel::ToolBegin_t>(kClass_ControlTool, t, x, y, context, clicks);
  // The ruler needs its own anchor because RulerMoved overwrites the start point with a
  // constrained one.
  SetPoint(t, kRulerAnchor, FixPoint{x, y});
}

void RulerMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_ControlTool, t, x, y, context);
  // The current point is read back from the tool, not taken from x and y, so that fine tracking
  // with Ctrl is kept.
  const FixPoint a = GetPoint(t, kRulerAnchor), c = GetPoint(t, kToolCurrent);
  const int32_t mods = ToolModifiers(t);
  FixPoint s, p;
  ConstrainDrag(a.x, a.y, c.x, c.y, false, (mods & kModShift) != 0, (mods & kModAlt) != 0, false, &s, &p);
  SetPoint(t, kToolStart, s);
  SetPoint(t, kToolCurrent, p);
}

}  // namespace
}  // namespace tools_detail

std::string RulerDistanceText(const FixPoint& s, const FixPoint& c) {
  const double d = std::hypot(FixedToDouble(c.x) - FixedToDouble(s.x), FixedToDouble(c.y) - FixedToDouble(s.y));
  // The cap keeps the distance within the range of Fixed before it is converted.
  const double user = FixedToDouble(EmScaleToUser(DoubleToFixed(std::min(d, 32000.0))));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%1.3f", user);
  std::string out = buf;
  // The decimal mark of snprintf follows the locale; a comma is turned into a point.
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

namespace tools_detail {
namespace {

void RulerFeedback(Obj t, Obj, bool direct, FixRect* out) {
  // The rectangle brings the visible area in and takes the drawn bounds out, so it is copied
  // before it is overwritten.
  const FixRect area = out ? *out : kFixRectEmpty;
  const FixPoint s = GetPoint(t, kToolStart), c = GetPoint(t, kToolCurrent);
  const std::string text = RulerDistanceText(s, c);
  const Fixed pixel = PortDeviceToUserLength(kFixedOne);
  FixRect label = kFixRectEmpty;
  FixRect line;
  FixRectSetFromPoints(&line, s.x, s.y, c.x, c.y);
  FeedbackBegin();
  const CaughtFailure f = CatchFailure([&] {
    DrawHaloLine(s.x, s.y, c.x, c.y, direct);
    DrawPointMarker(7, s.x, s.y, direct);
    DrawPointMarker(7, c.x, c.y, direct);
    PortSave();
    // The inner catch lets PortRestore match PortSave when drawing fails. The failure is then
    // raised again for the outer catch, which lets FeedbackEnd run before it leaves the method.
    const CaughtFailure g = CatchFailure([&] {
      PortSetTextFont("Arial", PortDeviceToUserLength(13 * kFixedOne));
      const Fixed hw = PortTextWidth(text) / 2, hh = PortDeviceToUserLength(13 * kFixedOne) / 2;
      // Without a usable area a nearly unbounded one is passed, so the label keeps its place at
      // the end of the line.
      const FixPoint at = RulerLabelCentre(s, c, hw, hh, area.left <= area.right ? area : FixRect{-32767 * kFixedOne, -32767 * kFixedOne, 32767 * kFixedOne, 32767 * kFixedOne}, pixel);
      label = FixRect{at.x - hw, at.y - hh, at.x + hw, at.y + hh};
      PortSetForeColor(PortColor{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
      PortFillRect(label);
      PortSetForeColor(PortColor{0, 0, 0, 0xFFFF});
      DrawStringCentered(label, text);
      PortSetLineWidth(0);
      PortFrameRect(label);
    });
    PortRestore();
    if (g.failed) RaiseFailure(g.code, g.value);
  });
  FeedbackEnd();
  if (f.failed) RaiseFailure(f.code, f.value);
  FixRect r = line;
  FixRectUnion(r, label, &r);
  // The negative inset grows the bounds by one device pixel on all sides.
  FixRectInset(&r, -pixel, -pixel);
  if (out) *out = r;
}

void RulerInfo(Obj t, Obj info, Obj fact) {
  if (!info) return;
  const FixPoint s = GetPoint(t, kToolStart), c = GetPoint(t, kToolCurrent);
  if (IsTrackEnd(fact)) {
    Send<sel::TIShowPosition_t>(info, c.x, c.y);
    return;
  }
  Send<sel::TIShowPositionDistAngle_t>(info, c.x, c.y, s.x, s.y);
}

// ---- the hand ----
void HandMoved(Obj t, Fixed x, Fixed y, Obj context) {
  SendAs<sel::ToolMoved_t>(kClass_ControlTool, t, x, y, context);
  Obj v = KeyView();
  if (!v) return;
  FixPoint pts[3] = {GetPoint(t, kToolStart), GetPoint(t, kToolCurrent), GetPoint(t, kToolPrevious)};
  FixPoint inView[3];
  // The points are converted before the scroll and back after it. Otherwise they would keep their
  // place in the glyph instead of under the pointer, and the next move would count the scroll as
  // travel.
  for (int i = 0; i < 3; ++i) Send<sel::MViewPointToView_t>(v, nullptr, pts[i].x, pts[i].y, &inView[i]);
  // The glyph follows the pointer: the view scrolls against the move.
  const FixPoint d{FixedSubSat(pts[1].x, pts[2].x), FixedSubSat(pts[1].y, pts[2].y)};
  // Negating d.x cannot overflow, because FixedSubSat does not return INT32_MIN.
  Send<sel::ApexViewLimitingScroll_t>(v, -d.x, d.y);
  const size_t offs[3] = {kToolStart, kToolCurrent, kToolPrevious};
  for (int i = 0; i < 3; ++i) {
    FixPoint back;
    if (Send<sel::MViewPointFromView_t>(v, nullptr, inView[i].x, inView[i].y, &back)) SetPoint(t, offs[i], back);
  }
}

// ---- the magnifiers ----
Obj EmptyCursor() {
  static Obj c = FindMCursorNamed("MagnifyEmpty");  // kept for the run
  return c;
}

MagnifyInput InputFor(Obj t, Obj v) {
  MagnifyInput in;
  in.zoomIn = GetField<uint8_t>(t->data, kMagZoomIn) != 0;
  Send<sel::ApexViewGetScale_t>(v, &in.minScale, &in.scale, &in.maxScale, &in.step);
  in.start = GetPoint(t, kToolStart);
  in.current = GetPoint(t, kToolCurrent);
  in.ctrl = (ToolModifiers(t) & kModControl) != 0;
  ViewPickToleranceXY(&in.tolerance);
  Send<sel::MViewGetVisibleRect_t>(v, &in.visible);
  return in;
}

// At the limit of its direction, such as zooming in with the scale at the maximum, the tool shows
// the empty cursor. Without a key view it answers null.
Obj MagnifyCursor(Obj t) {
  Obj v = KeyView();
  if (!v) return nullptr;
  Fixed mn = 0, cur = 0, mx = 0, step = 0;
  Send<sel::ApexViewGetScale_t>(v, &mn, &cur, &mx, &step);
  const bool zoomIn = GetField<uint8_t>(t->data, kMagZoomIn) != 0;
  const bool possible = zoomIn ? cur < mx : mn < cur;
  if (possible) return GetObjField(t->data, kToolCursor);
  return EmptyCursor();
}

int32_t MagnifyEnd(Obj t, Obj) {
  Obj v = KeyView();
  if (!v) return 0;
  const MagnifyInput in = InputFor(t, v);
  Fixed scale = 0;
  FixPoint centre;
  // A zoom that would leave the scale as it is sends nothing, so the view does not recentre
  // either.
  if (MagnifyCompute(in, &scale, &centre)) Send<sel::ApexViewZoom_t>(v, scale, centre.x, centre.y);
  return 0;
}

void MagnifyFeedback(Obj t, Obj, bool, FixRect* out) {
  const FixPoint s = GetPoint(t, kToolStart), c = GetPoint(t, kToolCurrent);
  // Without travel there is no frame to draw, and the empty rectangle reports that.
  if (s.x == c.x && s.y == c.y) {
    if (out) *out = kFixRectEmpty;
    return;
  }
  FixRect r;
  FixRectSetFromPoints(&r, s.x, s.y, c.x, c.y);
  PortSave();
  const CaughtFailure f = CatchFailure([&] {
    PortSetForeColor(PortColor{0x8000, 0x8000, 0x8000, 0xFFFF});
    PortSetLineWidth(0);
    PortFrameRect(r);
  });
  PortRestore();
  if (f.failed) RaiseFailure(f.code, f.value);
  if (out) *out = r;
}

}  // namespace

void InstallViewTools() {
  const ClassIndex r = kClass_RulerTool;
  SetMethod<sel::ToolBegin_t>(r, &RulerBegin);
  SetMethod<sel::ToolMoved_t>(r, &RulerMoved);
  SetMethod<sel::ToolGrafFeedback_t>(r, &RulerFeedback);
  SetMethod<sel::ToolInfoFeedback_t>(r, &RulerInfo);
  SetMethod<sel::ToolDrawsHandles_t>(r, [](Obj) { return false; });
  const ClassIndex h = kClass_HandTool;
  SetMethod<sel::ToolMoved_t>(h, &HandMoved);
  SetMethod<sel::ToolInfoFeedback_t>(h, [](Obj t, Obj info, Obj fact) {
    if (!info) return;
    // While the hand drags, the readout stays blank; the position returns when tracking is up.
    if (fact == TrackUpName()) {
      const FixPoint c = GetPoint(t, kToolCurrent);
      Send<sel::TIShowPosition_t>(info, c.x, c.y);
    } else {
      Send<sel::TIShowNothing_t>(info);
    }
  });
  // The hand scrolls the view itself, so the default of KipTool, which allows autoscroll, is
  // turned off.
  SetMethod<sel::ToolWantsAutoscroll_t>(h, [](Obj) { return false; });
  SetMethod<sel::ToolDrawsHandles_t>(h, [](Obj) { return false; });
  const ClassIndex m = kClass_MagnifyTool;
  SetMethod<sel::ToolCursor_t>(m, &MagnifyCursor);
  SetMethod<sel::ToolEnd_t>(m, &MagnifyEnd);
  SetMethod<sel::ToolGrafFeedback_t>(m, &MagnifyFeedback);
  SetMethod<sel::ToolDrawsHandles_t>(m, [](Obj) { return false; });
}

}  // namespace tools_detail
}  // namespace kip
