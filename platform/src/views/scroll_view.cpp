// ApexView, ClipView, BitmapClipView and ScrollView.
#include "kip/platform/scroll_view.h"

#include <QScrollBar>
#include <QSizeGrip>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/platform/window.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"

namespace kip {
namespace {

// Byte offsets into the object's data. The clip view's reference has four bytes, the bars and the
// grip are raw widget pointers of eight bytes stored as integers, and the cell size is a pair of
// Fixed values.
constexpr size_t kClip = 100, kHBar = 104, kVBar = 112, kGrip = 120, kCell = 128, kScrollFlagsOff = 136;

Obj Super(Obj v) { return Send<sel::MViewGetSuperview_t>(v); }
Obj FirstSub(Obj v) {
  Obj list = Send<sel::MViewGetSubviews_t>(v);
  return list && MListSize(list) > 0 ? MListAt(list, 0) : nullptr;
}
bool IsClip(Obj v) { return v && ObjectIsKindOf(v, kClass_ClipView); }
bool IsScroll(Obj v) { return v && ObjectIsKindOf(v, kClass_ScrollView); }
// Requests on a document view act on its clip view.
Obj Target(Obj v) {
  // A clip view passed in is its own target, because its superview is the scroll view and not
  // another clip view. Hit relies on this when it sends the scroll to the clip view.
  Obj s = Super(v);
  return IsClip(s) ? s : v;
}
QScrollBar* Bar(Obj sv, bool vertical) {
  return reinterpret_cast<QScrollBar*>(GetField<uintptr_t>(sv->data, vertical ? kVBar : kHBar));
}
Obj Clip(Obj sv) { return GetObjField(sv->data, kClip); }
QSizeGrip* Grip(Obj sv) { return reinterpret_cast<QSizeGrip*>(GetField<uintptr_t>(sv->data, kGrip)); }
uint32_t SFlags(Obj sv) { return GetField<uint32_t>(sv->data, kScrollFlagsOff); }
FixPoint Cell(Obj sv) { return GetField<FixPoint>(sv->data, kCell); }

// Runs body with v focused and gives the focus up on both ways out, so a failure while drawing
// can't leave the focus on v.
template <typename F>
void Focused(Obj v, F&& body) {
  Send<sel::MViewFocus_t>(v);
  try {
    body();
  } catch (...) {
    Send<sel::MViewUnfocus_t>(v);
    throw;
  }
  Send<sel::MViewUnfocus_t>(v);
}

// Subviews that answer AVCoordsChanged hear of a new origin, scale or size
// (exactly one of the three is given).
void TellCoords(Obj v, const FixPoint* origin, const FixPoint* scale, const FixPoint* size) {
  Obj list = Send<sel::MViewGetSubviews_t>(v);
  if (!list) return;
  std::vector<uint32_t> subs;  // handles: a subview may change the tree
  for (int32_t i = 0, n = MListSize(list); i < n; ++i) subs.push_back(ObjectHandle(MListAt(list, i)));
  for (uint32_t h : subs)
    if (Obj sub = ObjectFromHandle(h); sub && ObjectRespondsTo(sub, sel::AVCoordsChanged))
      Send<sel::AVCoordsChanged_t>(sub, origin, scale, size);
}
// The draw origin is the lower left corner of the bounds; y runs upwards in views.
FixPoint DrawOrigin(Obj v) {
  const FixRect b = MViewBounds(v);
  return FixPoint{b.left, b.bottom};
}

// ---- ApexView ----
void ClipOriginToDocument(Obj v, Fixed* x, Fixed* y) {
  Obj d = FirstSub(v);
  if (!d) return;
  const FixRect db = MViewBounds(d), b = MViewBounds(v);
  const Fixed w = b.right - b.left, h = b.top - b.bottom;
  // Keeps the visible span within the document on one axis. With a document from 0 to 100 and an
  // extent of 40, p = 80 becomes 60 and p = -5 becomes 0. An extent of 140 doesn't fit, so the
  // document is centred: 50 - 70 = -20, whatever p was.
  auto keep = [](Fixed p, Fixed lo, Fixed hi, Fixed extent) {
    if (extent < hi - lo) return std::max(std::min(p, hi - extent), lo);
    return (lo + hi) / 2 - extent / 2;
  };
  *x = keep(*x, db.left, db.right, w);
  *y = keep(*y, db.bottom, db.top, h);
}
// For a clip view the request is first limited to the document. Subviews are told the origin read
// back from the bounds, after the base method has run, and not the one that was asked for.
void ApexSetOrigin(Obj v, Fixed x, Fixed y) {
  if (IsClip(v)) ClipOriginToDocument(v, &x, &y);
  SendAs<sel::MViewSetDrawOrigin_t>(kClass_MView, v, x, y);
  const FixPoint origin = DrawOrigin(v);
  TellCoords(v, &origin, nullptr, nullptr);
}
// Rounds to whole units before the limiting in ApexSetOrigin, so the limit still has the last
// word.
void BitmapClipSetOrigin(Obj v, Fixed x, Fixed y) { ApexSetOrigin(v, FixedRoundFixed(x), FixedRoundFixed(y)); }
void ApexSetScale(Obj v, Fixed sx, Fixed sy) {
  SendAs<sel::MViewSetDrawScale_t>(kClass_MView, v, sx, sy);
  const FixPoint scale{sx, sy};
  TellCoords(v, nullptr, &scale, nullptr);
}
void ApexSizeTo(Obj v, Fixed w, Fixed h) {
  SendAs<sel::MViewSizeTo_t>(kClass_MView, v, w, h);
  const FixPoint size{w, h};
  TellCoords(v, nullptr, nullptr, &size);
  Obj c = Super(v);
  if (!IsClip(c)) return;
  const FixRect f = MViewFrame(v), cb = MViewBounds(c);
  // If the document now ends below the top of the visible area, the origin moves down until both
  // tops meet. With 200 to 300 visible and a new document top of 250, the origin becomes 250 - 100
  // = 150.
  if (f.top < cb.top) Send<sel::MViewSetDrawOrigin_t>(c, cb.left, f.top - (cb.top - cb.bottom));
  Send<sel::MViewInvalidate_t>(c, nullptr);
  if (Obj s = Super(c); IsScroll(s)) Send<sel::ScrollViewSetupScrollBars_t>(s);
}
void ApexDraw(Obj, const FixRect*, int16_t) {}
// Each pointer may be null and is then skipped. The current scale is the canvas's horizontal one,
// or one when the view has no canvas.
void ApexGetScale(Obj v, Fixed* min, Fixed* cur, Fixed* max, Fixed* step) {
  if (min) *min = kFixedHalf;
  if (max) *max = EmScaleToUser(FixedFromInt(16));
  if (step) *step = FixedFromInt(2);
  if (cur) {
    *cur = kFixedOne;
    if (Obj canvas = Send<sel::_MViewGetCanvas_t>(v)) {
      FixPoint o, s;
      FixRect pr, b;
      Send<sel::MCanvasGetParms_t>(canvas, &o, &s, &pr, &b);
      *cur = s.x;
    }
  }
}

// Zooms so that (cx, cy) comes to the middle of the visible area. The scale is set first because
// the visible rectangle must be measured in the new scale before half of it is taken off.
void ApexZoom(Obj v, Fixed s, Fixed cx, Fixed cy) {
  Obj t = Target(v);
  Send<sel::MViewSetDrawScale_t>(t, s, s);
  FixRect vr;
  Send<sel::MViewGetVisibleRect_t>(t, &vr);
  const Fixed ox = FixedFromInt(FixedRound(cx)) - ((vr.right - vr.left) >> 1);
  // Unlike x, y is rounded again after the subtraction: with cy = 100.4 and a visible height of
  // 50.5, 100 - 25.25 = 74.75 becomes 75. A clip view's own origin method may still limit the
  // result.
  const Fixed oy = FixedFromInt(FixedRound(FixedFromInt(FixedRound(cy)) - ((vr.top - vr.bottom) >> 1)));
  Send<sel::MViewSetDrawOrigin_t>(t, ox, oy);
  if (Obj sv = Super(t); IsScroll(sv)) Send<sel::ScrollViewSetupScrollBars_t>(sv);
  Send<sel::MViewInvalidate_t>(t, nullptr);
  if (IsClip(t)) Focused(t, [&] { Send<sel::MViewDraw_t>(t, nullptr, 0); });
}

// True when the view has subviews and every one brought itself up to date
// for the scroll (the first that cannot ends the test).
bool SubviewsUpdatedForScroll(Obj t, Fixed dx, Fixed dy) {
  Obj list = Send<sel::MViewGetSubviews_t>(t);
  const int32_t n = list ? MListSize(list) : 0;
  if (n == 0) return false;
  // Subviews asked before the one that refuses have already handled the scroll when this returns
  // false; the caller then goes on to shift the pixels.
  for (int32_t i = 0; i < n; ++i) {
    Obj sub = MListAt(list, i);
    if (!sub || !ObjectRespondsTo(sub, sel::AVScrollUpdate) || Send<sel::AVScrollUpdate_t>(sub, dx, dy) == 0)
      return false;
    if (MListSize(list) != n) return false;  // the tree changed under us
  }
  return true;
}

// Scrolls by moving the coordinates first and then the picture. If the subviews updated
// themselves, the target is drawn at once; otherwise the existing pixels are shifted and just the
// uncovered strips are displayed. A positive dy goes towards the bottom of the document, like the
// value of the vertical bar, although y runs upwards.
void ApexScroll(Obj v, Fixed dx, Fixed dy) {
  Obj t = Target(v);
  Send<sel::MViewTranslate_t>(t, dx, dy);
  if (SubviewsUpdatedForScroll(t, dx, dy)) {
    Focused(t, [&] { Send<sel::MViewDraw_t>(t, nullptr, 0); });
    return;
  }
  FixRect vr;
  // Read after the translation, so that the strips worked out below are in the coordinates the
  // display call expects.
  Send<sel::MViewGetVisibleRect_t>(t, &vr);
  Focused(t, [&] { Send<sel::MCanvasShiftBits_t>(PortGetCanvas(), dx, dy, true); });
  FixRect rects[3];
  const int n = ScrollExposedRects(vr, dx, dy, rects);
  if (n > 0) Send<sel::MViewDisplay_t>(t, rects, static_cast<int16_t>(n));
}

void ApexLimitingScroll(Obj v, Fixed dx, Fixed dy) {
  Obj c = Super(v);
  // Limits exist just for a document inside a clip view inside a scroll view. Elsewhere the deltas
  // go through unchanged.
  Obj s = IsClip(c) && IsScroll(Super(c)) ? Super(c) : nullptr;
  if (s) {
    FixPoint mn, pos, mx, unit;
    Send<sel::ScrollViewGetLimits_t>(s, &mn, &pos, &mx, &unit);
    dx = LimitScrollDelta(dx, mn.x, pos.x, mx.x, unit.x);
    dy = LimitScrollDelta(dy, mn.y, pos.y, mx.y, unit.y);
  }
  if (dx == 0 && dy == 0) return;
  // Sent as a message, so a class with its own scroll method is honoured. The bars are set
  // afterwards from where the view really ended up.
  Send<sel::ApexViewScroll_t>(v, dx, dy);
  if (s) Send<sel::ScrollViewSetupScrollBars_t>(s);
}

void ApexAutoscroll(Obj v, Fixed x, Fixed y, Fixed ix, Fixed iy) {
  FixRect vr;
  Send<sel::MViewGetVisibleRect_t>(v, &vr);
  // The insets make a margin inside the visible area that already triggers scrolling. With 0 to
  // 100 visible and ix = 10, a pointer at x = 95 is past 90, and the step is an eighth of the
  // remaining 80, so dx = 10.
  vr = FixRect{vr.left + ix, vr.bottom + iy, vr.right - ix, vr.top - iy};
  if (x >= vr.left && x <= vr.right && y >= vr.bottom && y <= vr.top) return;
  const Fixed w8 = (vr.right - vr.left) >> 3, h8 = (vr.top - vr.bottom) >> 3;
  const Fixed dx = x < vr.left ? -w8 : x > vr.right ? w8 : 0;
  // Signs are opposite to those of y: below the area gives a positive step, towards the document's
  // bottom.
  const Fixed dy = y < vr.bottom ? h8 : y > vr.top ? -h8 : 0;
  Send<sel::ApexViewLimitingScroll_t>(v, dx, dy);
}

// ---- ClipView ----
void ClipDraw(Obj v, const FixRect*, int16_t) {
  Obj d = FirstSub(v);
  if (!d) return;
  FixRect vr;
  Send<sel::MViewGetVisibleRect_t>(v, &vr);
  const FixRect db = MViewFrame(d);  // the document's frame in the clip view's coordinates
  if (FixRectContainsRect(db, vr)) return;
  Focused(v, [&] {
    // Paints the parts of the visible area outside the document. The strips for top and bottom
    // have the full width and those for the sides the full height, so they may overlap in the
    // corners, which does no harm with a single gray.
    PortSetForeGray(0xC000);
    if (db.top < vr.top) PortFillRect(FixRect{vr.left, db.top, vr.right, vr.top});
    if (vr.bottom < db.bottom) PortFillRect(FixRect{vr.left, vr.bottom, vr.right, db.bottom});
    if (vr.left < db.left) PortFillRect(FixRect{vr.left, vr.bottom, db.left, vr.top});
    if (db.right < vr.right) PortFillRect(FixRect{db.right, vr.bottom, vr.right, vr.top});
  });
}

// ---- ScrollView ----
void GetLimits(Obj sv, FixPoint* mn, FixPoint* pos, FixPoint* mx, FixPoint* unit) {
  FixPoint a{}, b{}, c{}, u{};
  const FixPoint cell = Cell(sv);
  const bool cells = SFlags(sv) & kCellScrolling;
  for (bool vertical : {false, true}) {
    QScrollBar* bar = Bar(sv, vertical);
    // Without a bar the axis keeps zeros, and a unit of zero makes LimitScrollDelta refuse
    // movement on it.
    if (!bar) continue;
    Fixed* pa = vertical ? &a.y : &a.x;
    Fixed* pb = vertical ? &b.y : &b.x;
    Fixed* pc = vertical ? &c.y : &c.x;
    // A negative unit means free movement: LimitScrollDelta snaps to positive units and treats
    // zero as no scrolling.
    Fixed* pu = vertical ? &u.y : &u.x;
    *pa = FixedFromInt(bar->minimum());
    *pb = FixedFromInt(bar->value());
    *pc = FixedFromInt(bar->maximum());
    *pu = cells ? (vertical ? cell.y : cell.x) : -kFixedOne;
  }
  *mn = a;
  *pos = b;
  *mx = c;
  *unit = u;
}

// Derives the bars from the clip view's position, so it has to run after anything that moves or
// resizes the clip view or the document. Without a document the bars stay as they are.
void SetupBars(Obj sv) {
  Obj c = Clip(sv);
  Obj d = c ? FirstSub(c) : nullptr;
  if (!d) return;
  const FixRect cb = MViewBounds(c);
  FixRect u;
  // The union keeps the range valid when the visible area reaches beyond the document. For a
  // document from 0 to 1000 with 700 to 900 visible, the vertical range is 0 to 800 and the value
  // 1000 - 900 = 100, counted from the top.
  FixRectUnion(cb, MViewFrame(d), &u);
  if (QScrollBar* h = Bar(sv, false)) {
    // Blocked so that listeners don't take this adjustment for a scroll.
    const QSignalBlocker block(h);
    h->setRange(0, ((u.right - u.left) - (cb.right - cb.left)) >> 16);
    h->setValue((cb.left - u.left) >> 16);
  }
  if (QScrollBar* v = Bar(sv, true)) {
    const QSignalBlocker block(v);
    const int m = ((u.top - u.bottom) - (cb.top - cb.bottom)) >> 16;
    v->setRange(0, m);
    v->setValue((u.top - cb.top) >> 16);
    v->setEnabled(m != 0);
  }
}

// A line is a cell with cell scrolling, else an eighth of the visible
// extent, and never less than one unit; a page is the extent with cells,
// else seven eighths of it.
Fixed Extent(Obj sv, bool vertical) {
  const FixRect b = MViewBounds(Clip(sv));
  return vertical ? b.top - b.bottom : b.right - b.left;
}
Fixed LineStep(Obj sv, bool vertical) {
  const bool cells = SFlags(sv) & kCellScrolling;
  Fixed step = cells ? (vertical ? Cell(sv).y : Cell(sv).x) : Extent(sv, vertical) >> 3;
  return std::max(step, kFixedOne);
}
Fixed PageStep(Obj sv, bool vertical) {
  const Fixed e = Extent(sv, vertical);
  // 0xE000 is 0.875 in 16.16 fixed point: of a visible extent of 800 a page moves 700, and 100
  // stays in view.
  return (SFlags(sv) & kCellScrolling) ? e : FixedMul(e, 0xE000);
}

// Carries out a scroll bar request: codes 0 and 1 are a line back and forward, 2 and 3 a page back
// and forward, 4 and 5 go to position, 6 goes to the start; other codes do nothing. The bar isn't
// moved here. The clip view scrolls, and setting up the bars then brings their values into line.
void Hit(Obj sv, bool vertical, int16_t code, int32_t position) {
  QScrollBar* bar = Bar(sv, vertical);
  Obj c = Clip(sv);
  if (!bar || !c) return;
  const bool cells = SFlags(sv) & kCellScrolling;
  const Fixed cell = vertical ? Cell(sv).y : Cell(sv).x;
  const Fixed old = FixedFromInt(bar->value());
  auto scroll = [&](Fixed d) {
    Send<sel::ApexViewScroll_t>(c, vertical ? 0 : d, vertical ? d : 0);
    Send<sel::ScrollViewSetupScrollBars_t>(sv);
  };
  if (code == 4 || code == 5) {
    Fixed d = FixedFromInt(position) - old;
    if (d == 0) return;
    // Snaps a drag to whole cells. With cells of 20, a drag from 100 to 133 is 1.65 cells and
    // moves by 40, while a drag of 9 rounds to no cell and is dropped.
    if (cells && cell > 0) d = FixedMul(FixedRoundFixed(FixedDiv(d, cell)), cell);
    if (d != 0) scroll(d);
    return;
  }
  Fixed d = 0;
  switch (code) {
    case 0:
    case 1:
      d = code == 0 ? -LineStep(sv, vertical) : LineStep(sv, vertical);
      break;
    case 2:
    case 3:
      d = code == 2 ? -PageStep(sv, vertical) : PageStep(sv, vertical);
      break;
    case 6:
      d = -old;
      break;
    default:
      return;
  }
  if (d == 0) return;
  // Steps stop at the ends of the range: at 790 of 800 a page of 175 scrolls by just 10, and at
  // 800 nothing is sent.
  const int target = std::clamp((old + d) >> 16, bar->minimum(), bar->maximum());
  const Fixed now = FixedFromInt(target);
  if (now != old) scroll(now - old);
}

// Places the bars along the right and bottom of the scroll view's device
// rectangle and gives the clip view what is left.
int BarExtent(QWidget* host) { return host->style()->pixelMetric(QStyle::PM_ScrollBarExtent); }
void LayOut(Obj sv) {
  QScrollBar* h = Bar(sv, false);
  QScrollBar* v = Bar(sv, true);
  // The bars' parent gives the thickness and the height for flipping y. Without a parent the
  // thickness is 0 and the clip view gets the whole area.
  QWidget* host = h ? h->parentWidget() : v ? v->parentWidget() : nullptr;
  Obj c = Clip(sv);
  if (!c) return;
  FixRect wr;
  Send<sel::MViewRectToView_t>(sv, nullptr, MViewBounds(sv), &wr);
  const int ext = host ? BarExtent(host) : 0;
  const int clientH = host ? host->height() : 0;
  // Widgets count y downwards from the top, views upwards from the bottom: in a host 600 high, a
  // top edge at 500 becomes 100.
  const int left = wr.left >> 16, right = wr.right >> 16, top = clientH - (wr.top >> 16),
            bottom = clientH - (wr.bottom >> 16);
  // Each bar ends short of the other one, which leaves the corner free for the grip.
  if (h) h->setGeometry(left, bottom - ext, right - left - (v ? ext : 0), ext);
  if (v) v->setGeometry(right - ext, top, ext, bottom - top - (h ? ext : 0));
  if (QSizeGrip* g = Grip(sv)) {
    // The corner between the bars; no resizing of a maximized window.
    g->setGeometry(right - ext, bottom - ext, ext, ext);
    Obj w = Send<sel::MViewGetWindow_t>(sv);
    g->setEnabled(!(w && WinIsMaximized(w)));
  }
  const Fixed fe = FixedFromInt(ext);
  const FixRect b = MViewBounds(sv);
  const Fixed nw = (b.right - b.left) - (v ? fe : 0);
  const Fixed nh = (b.top - b.bottom) - (h ? fe : 0);
  // The clip view keeps the upper left part. With bounds from 0 to 300 and a bar of 16, nh is 284
  // and the clip view's lower edge goes to 16, just above the horizontal bar.
  Send<sel::MViewMoveTo_t>(c, b.left, b.top - nh);
  Send<sel::MViewSizeTo_t>(c, nw, nh);
}
void ScrollResize(Obj sv, Fixed ow, Fixed oh) {
  Obj c = Clip(sv);
  if (!c) return;
  const FixRect f = MViewFrame(sv);
  // How much the height grew; ow and oh are the size before the change.
  const Fixed dh = (f.top - f.bottom) - oh;
  LayOut(sv);
  // The document line at the top of the visible area stays there.
  const FixRect cb = MViewBounds(c), cf = MViewFrame(c);
  // An empty clip view has no scale, and the division below would be by zero.
  if (cb.top != cb.bottom) {
    const Fixed scale = FixedDiv(cf.top - cf.bottom, cb.top - cb.bottom);
    // Frame height over bounds height is the scale. Growing by 60 at scale 2 shows 30 more units,
    // so the origin goes down by 30 and the top edge keeps its place.
    Send<sel::MViewSetDrawOrigin_t>(c, cb.left, cb.bottom - FixedDiv(dh, scale));
  }
  SendAs<sel::MViewResizeSubviews_t>(kClass_MView, sv, ow, oh);
  Send<sel::ScrollViewSetupScrollBars_t>(sv);
  Send<sel::MViewInvalidate_t>(c, nullptr);
}
// Bars that are controls of the scroll view's own (QScrollBars handed in
// rather than its window's events): part 0 a line forward, 1 a page
// forward, 2 a line back, 3 a page back, 4 nothing.  The bar moves within
// its range and the view follows the move.
void ScrollAction(Obj sv, QScrollBar* control, int16_t part) {
  const bool vertical = control == Bar(sv, true);
  // A control that isn't one of this view's bars is ignored, as is a part outside 0 to 3.
  if (!control || (!vertical && control != Bar(sv, false)) || !Clip(sv) || part < 0 || part > 3) return;
  Fixed step = (part == 0 || part == 2) ? LineStep(sv, vertical) : PageStep(sv, vertical);
  if (part >= 2) step = -step;
  const int old = control->value();
  {
    const QSignalBlocker block(control);
    // The bar itself limits the value to its range, and the value read back decides the scroll: at
    // 790 of 800 a step of 50 moves the view by 10.
    control->setValue(old + FixedRound(step));
  }
  const int now = control->value();
  if (now == old) return;
  const Fixed d = FixedFromInt(now - old);
  Send<sel::ApexViewScroll_t>(Clip(sv), vertical ? 0 : d, vertical ? d : 0);
  Send<sel::ScrollViewSetupScrollBars_t>(sv);
}

// A copy shares the clip view and has no bars of its own.
Obj ScrollClone(Obj sv) {
  Obj copy = SendAs<sel::Clone_t>(kClass_MView, sv);
  // ScrollFree deletes the widgets behind these fields, so two views must not hold the same ones.
  // For the same reason the shared clip view gets a reference of its own below.
  for (size_t off : {kHBar, kVBar, kGrip}) SetField<uintptr_t>(copy->data, off, 0);
  if (Obj c = Clip(copy)) ObjectRetain(c);
  return copy;
}

// The bars are widgets of their own; drawing the scroll view shows them.
void ScrollDraw(Obj sv, const FixRect*, int16_t) {
  PortSync();
  for (QWidget* w : {static_cast<QWidget*>(Bar(sv, false)), static_cast<QWidget*>(Bar(sv, true)),
                     static_cast<QWidget*>(Grip(sv))})
    if (w) {
      w->show();
      w->update();
    }
}

// Ignores the rectangle and leaves the clip view alone; code that needs the content redrawn
// invalidates the clip view itself.
void ScrollInvalidate(Obj sv, const FixRect*) {
  for (bool vertical : {false, true})
    if (QScrollBar* b = Bar(sv, vertical)) b->update();
}
// The fields are cleared as their contents go, the clip view's before its release, so code run by
// the release doesn't find a dying clip view here. The base Free comes last because the steps
// before it still read the view.
void ScrollFree(Obj sv) {
  for (size_t off : {kHBar, kVBar, kGrip}) {
    delete reinterpret_cast<QWidget*>(GetField<uintptr_t>(sv->data, off));
    SetField<uintptr_t>(sv->data, off, 0);
  }
  Obj c = Clip(sv);
  SetObjField(sv->data, kClip, nullptr);
  ObjectRelease(c);
  // The window may by now have another scroll view, which has to stay registered.
  if (Obj w = Send<sel::MViewGetWindow_t>(sv))
    if (Send<sel::_MWinGetScrollView_t>(w) == sv) SetWindowScrollView(w, nullptr);
  SendAs<sel::Free_t>(kClass_MView, sv);
}
// Switching cells off keeps the stored size, so readers must test kCellScrolling before using it
// as a step.
void SetCellSize(Obj sv, bool on, Fixed cx, Fixed cy) {
  SetField<uint32_t>(sv->data, kScrollFlagsOff, on ? (SFlags(sv) | kCellScrolling) : (SFlags(sv) & ~kCellScrolling));
  if (on) SetField<FixPoint>(sv->data, kCell, FixPoint{cx, cy});
}

// Bars are live just while the view is key, and a bar with an empty range stays disabled even
// then.
void BecomeKey(Obj sv) {
  for (bool vertical : {false, true})
    if (QScrollBar* b = Bar(sv, vertical)) b->setEnabled(b->minimum() != b->maximum());
}
void ResignKey(Obj sv) {
  for (bool vertical : {false, true})
    if (QScrollBar* b = Bar(sv, vertical)) b->setEnabled(false);
}

// Turns a slider action into a code for Hit. Qt emits the signal with the slider position already
// moved but the value still old, which is why the position is read first and then put back to the
// value.
void BarAction(Obj sv, bool vertical, int action) {
  QScrollBar* bar = Bar(sv, vertical);
  int16_t code;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = 0; break;
    case QAbstractSlider::SliderSingleStepAdd: code = 1; break;
    case QAbstractSlider::SliderPageStepSub: code = 2; break;
    case QAbstractSlider::SliderPageStepAdd: code = 3; break;
    case QAbstractSlider::SliderMove: code = 5; break;
    case QAbstractSlider::SliderToMinimum: code = 6; break;
    default: return;
  }
  const int position = bar->sliderPosition();
  // The scroll may run code that frees the view and its bars, so the view is looked up again by
  // handle before the bar is touched.
  const uint32_t handle = ObjectHandle(sv);
  bar->setSliderPosition(bar->value());  // our stepping decides
  CatchFailure([&] { Hit(sv, vertical, code, position); });
  if (Obj still = ObjectFromHandle(handle)) {
    // Qt takes the slider position as the new value once the signal returns; setting it to the
    // present value keeps what SetupBars arrived at.
    if (QScrollBar* b = Bar(still, vertical)) b->setSliderPosition(b->value());
  }
}

void Install() {
  // The window classes go first because the methods below build on those of kClass_MView.
  InstallWindowClasses();
  const ClassIndex a = kClass_ApexView;
  SetMethod<sel::MViewSetDrawOrigin_t>(a, &ApexSetOrigin);
  SetMethod<sel::MViewSetDrawScale_t>(a, &ApexSetScale);
  SetMethod<sel::MViewSizeTo_t>(a, &ApexSizeTo);
  SetMethod<sel::MViewDraw_t>(a, &ApexDraw);
  SetMethod<sel::ApexViewGetScale_t>(a, &ApexGetScale);
  SetMethod<sel::ApexViewZoom_t>(a, &ApexZoom);
  SetMethod<sel::ApexViewScroll_t>(a, &ApexScroll);
  SetMethod<sel::ApexViewLimitingScroll_t>(a, &ApexLimitingScroll);
  SetMethod<sel::ApexViewAutoscroll_t>(a, &ApexAutoscroll);
  SetNullMethod<sel::ApexViewMouseMoving_t>(a);
  SetMethod<sel::MViewDraw_t>(kClass_ClipView, &ClipDraw);
  SetMethod<sel::MViewSetDrawOrigin_t>(kClass_BitmapClipView, &BitmapClipSetOrigin);
  const ClassIndex s = kClass_ScrollView;
  SetMethod<sel::ScrollViewGetLimits_t>(s, &GetLimits);
  SetMethod<sel::ScrollViewHit_t>(s, &Hit);
  SetMethod<sel::ScrollViewSetCellSize_t>(s, &SetCellSize);
  SetMethod<sel::ScrollViewSetupScrollBars_t>(s, &SetupBars);
  SetMethod<sel::MViewResizeSubviews_t>(s, &ScrollResize);
  SetMethod<sel::MViewInvalidate_t>(s, &ScrollInvalidate);
  SetMethod<sel::Free_t>(s, &ScrollFree);
  SetMethod<sel::MViewBecomeKey_t>(s, &BecomeKey);
  SetMethod<sel::MViewResignKey_t>(s, &ResignKey);
  SetMethod<sel::ScrollAction_t>(s, &ScrollAction);
  SetMethod<sel::Clone_t>(s, &ScrollClone);
  SetMethod<sel::MViewDraw_t>(s, &ScrollDraw);
  // Scroll events from the window go through a message, so a class with its own Hit method gets
  // them too.
  SetWindowScrollRoutine([](Obj sv, bool vertical, int16_t code, int32_t position) {
    Send<sel::ScrollViewHit_t>(sv, vertical, code, position);
  });
}

}  // namespace

void InstallScrollViewClasses() {
  static std::once_flag once;
  std::call_once(once, Install);
}

Obj NewClipView(ClassIndex cls, const FixRect& frame, Obj document) {
  Obj c = NewMViewWith(cls, frame);
  // The document keeps its size when the clip view is resized.
  Send<sel::MViewSetAutosizeSubviews_t>(c, false);
  if (document) MViewAddSubview(c, document);
  return c;
}

Obj NewScrollView(ClassIndex cls, ClassIndex clipClass, const FixRect& frame, bool horizontal, bool vertical,
                  Obj document, Obj window) {
  Obj sv = NewMViewWith(cls, frame);
  Send<sel::MViewSetAutosizing_t>(sv, kSizeWidthFlexible | kSizeHeightFlexible);
  Send<sel::MViewSetAutosizeSubviews_t>(sv, true);
  QWidget* host = window ? WindowHost(window) : nullptr;
  const uint32_t handle = ObjectHandle(sv);
  auto make = [&](bool v, size_t off) {
    auto* bar = new QScrollBar(v ? Qt::Vertical : Qt::Horizontal, host);
    // A starting state that SetupBars replaces at the end of NewScrollView. Without a document it
    // returns early and these values remain.
    bar->setRange(0, 8192);
    bar->setValue(4096);
    // The connection captures the handle and not the object, so a late action on a view that is
    // gone finds nothing and is dropped.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [handle, v](int action) {
      if (Obj s = ObjectFromHandle(handle)) BarAction(s, v, action);
    });
    bar->show();
    SetField<uintptr_t>(sv->data, off, reinterpret_cast<uintptr_t>(bar));
  };
  if (horizontal) make(false, kHBar);
  if (vertical) make(true, kVBar);
  if (horizontal && vertical && host) {
    auto* grip = new QSizeGrip(host);
    grip->show();
    SetField<uintptr_t>(sv->data, kGrip, reinterpret_cast<uintptr_t>(grip));
  }
  Obj clip = NewClipView(clipClass, FixRect{0, 0, frame.right - frame.left, frame.top - frame.bottom}, document);
  SetObjField(sv->data, kClip, clip);  // the reference New gave
  MViewAddSubview(sv, clip);
  if (window) SetWindowScrollView(window, sv);
  // The clip view gets its final size here, and the bars are then worked out from it.
  LayOut(sv);
  Send<sel::ScrollViewSetupScrollBars_t>(sv);
  return sv;
}

Obj ScrollViewClip(Obj scrollView) { return Clip(scrollView); }
QScrollBar* ScrollViewBar(Obj scrollView, bool vertical) { return Bar(scrollView, vertical); }

// A move is kept whole or dropped, not shortened. A unit of zero allows none, a negative one
// leaves the delta as it is, and a positive one cuts it to whole units.
Fixed LimitScrollDelta(Fixed d, Fixed minimum, Fixed position, Fixed maximum, Fixed unit) {
  if (unit == 0) return 0;
  // Added in 64 bits, since position and delta together can exceed a Fixed.
  const int64_t to = static_cast<int64_t>(position) + d;
  Fixed r = (minimum < to && to < maximum) ? d : 0;
  if (unit > 0) {
    int32_t n = FixedTrunc(FixedDiv(r, unit));
    // A small move still counts as one unit: with a unit of 20, 50 becomes 40 and 5 becomes 20.
    if (r != 0 && n == 0) n = r > 0 ? 1 : -1;
    r = static_cast<Fixed>(n * static_cast<int64_t>(unit));
  }
  return r;
}

// Finds the origin that keeps point p at the same place on screen. Its distance from the origin
// shrinks by the ratio of the scales: with origin 0, p = 100 and a zoom from 1 to 2, the new
// origin is 100 - 100 / 2 = 50. Both scales must be nonzero.
FixPoint ZoomAnchorOrigin(FixPoint o, FixPoint p, Fixed oldScale, Fixed newScale) {
  const double f = static_cast<double>(newScale) / oldScale;
  auto one = [f](Fixed oc, Fixed pc) {
    if (oc == pc) return oc;
    const double po = pc / 65536.0, oo = oc / 65536.0;
    return DoubleToFixed(po + (oo - po) / f);
  };
  return FixPoint{one(o.x, p.x), one(o.y, p.y)};
}

FixPoint ViewZoomAnchorAtCursor(Obj view, FixPoint origin, Fixed oldScale, Fixed newScale) {
  FixPoint mouse{}, p{};
  if (Obj w = Send<sel::MViewGetWindow_t>(view)) WinGetMouseLocal(w, &mouse);
  // The null view stands for window coordinates, in which the mouse position is given. Without a
  // window the point 0, 0 is converted.
  Send<sel::MViewPointFromView_t>(view, nullptr, mouse.x, mouse.y, &p);
  return ZoomAnchorOrigin(origin, p, oldScale, newScale);
}

// Limits *scale in place and tells whether it differs from the current one, that is, whether there
// is anything to zoom.
bool ClampViewScale(Obj view, Fixed* scale) {
  Fixed mn, cur, mx;
  Send<sel::ApexViewGetScale_t>(view, &mn, &cur, &mx, nullptr);
  *scale = std::clamp(*scale, mn, mx);
  return *scale != cur;
}

// Gives the strips uncovered by a scroll, for the visible area v after the move. In an area from 0
// to 100, dx = 10 uncovers x from 90 to 100, and dy = 20 uncovers y from 0 to 20 at the bottom.
// The result is the number of entries filled in out.
int ScrollExposedRects(const FixRect& v, Fixed dx, Fixed dy, FixRect out[3]) {
  if (dx == 0 && dy == 0) return 0;
  FixRect sx{}, sy{};
  if (dx != 0)
    sx = dx > 0 ? FixRect{v.right - dx, v.bottom, v.right, v.top} : FixRect{v.left, v.bottom, v.left - dx, v.top};
  if (dy != 0)
    sy = dy > 0 ? FixRect{v.left, v.bottom, v.right, v.bottom + dy} : FixRect{v.left, v.top + dy, v.right, v.top};
  if (dy == 0) return out[0] = sx, 1;
  if (dx == 0) return out[0] = sy, 1;
  // For a move on both axes the first entry is the rectangle around both strips, followed by the
  // strips themselves, so the count is three and not two.
  FixRectUnion(sx, sy, &out[0]);
  out[1] = sx;
  out[2] = sy;
  return 3;
}

}  // namespace kip
