// MView: the view tree, geometry, conversions, canvas mapping, display,
// focusing, visibility, hit testing and autosizing.
#include "kip/platform/view.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/platform/wide.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/runtime_classes.h"

namespace kip {
namespace {

// Keeps a tree of views whose state sits at these byte offsets in the object's data, and maps,
// clips, draws and hit-tests through that tree. Frames are in superview coordinates; bounds are
// derived from frame, draw origin and draw scale. Geometry changes mark canvases stale down the
// subtree, and the next canvas request recomputes clip and scale from the superview's canvas.
// Linking a view to a window supplies the canvas that visibility, invalidation and display depend
// on. Much of the work goes through Send, so subclass overrides take part. The fields are packed:
// the 16-byte frame at 6 ends where bounds begin at 22.
constexpr size_t kFrame = 6, kBounds = 22, kOrigin = 38, kScale = 46, kSuper = 54, kSubs = 58,
                 kWindow = 62, kCanvas = 66, kCursor = 70, kFlags = 74, kAutosizing = 78,
                 kPriority = 80, kMinWidth = 84, kMaxWidth = 88, kHelpText = 92;

ViewWindowHooks gHooks;
// A plain pointer with no reference held; ViewFree clears it when the hovered view goes away.
Obj gHover = nullptr;
std::vector<Obj> gFocus;  // the focus stack, top last

FixRect Frame(Obj v) { return GetField<FixRect>(v->data, kFrame); }
FixRect Bounds(Obj v) { return GetField<FixRect>(v->data, kBounds); }
FixPoint Origin(Obj v) { return GetField<FixPoint>(v->data, kOrigin); }
FixPoint Scale(Obj v) { return GetField<FixPoint>(v->data, kScale); }
Obj Super(Obj v) { return GetObjField(v->data, kSuper); }
Obj Subs(Obj v) { return GetObjField(v->data, kSubs); }
Obj Window(Obj v) { return GetObjField(v->data, kWindow); }
Obj Canvas(Obj v) { return GetObjField(v->data, kCanvas); }
uint32_t Flags(Obj v) { return GetField<uint32_t>(v->data, kFlags); }
void SetFlag(Obj v, uint32_t bit, bool on) {
  const uint32_t f = Flags(v);
  SetField<uint32_t>(v->data, kFlags, on ? (f | bit) : (f & ~bit));
}

// The subviews in drawing order (a copy: callees may change the list).
std::vector<Obj> SubviewList(Obj v) {
  // The length is read once before the loop, and null entries in the list are dropped, so callers
  // need no null check on the items.
  std::vector<Obj> out;
  if (Obj list = Subs(v))
    for (int32_t i = 0, n = MListSize(list); i < n; ++i)
      if (Obj s = MListAt(list, i)) out.push_back(s);
  return out;
}

// Must run after a change to frame size, origin or scale, since bounds are stored, not computed on
// demand. With a frame 100 wide, origin x 5 and scale 2, the bounds run from 5 to 5 + 100/2 = 55.
void UpdateBounds(Obj v) {
  const FixRect f = Frame(v);
  const FixPoint o = Origin(v), s = Scale(v);
  FixRect b{o.x, o.y, o.x + FixedDiv(f.right - f.left, s.x), o.y + FixedDiv(f.top - f.bottom, s.y)};
  SetField<FixRect>(v->data, kBounds, b);
}

// ---- conversions in 32.32 ----
Wide W(Fixed f) {
  Wide w;
  FixedToWide(f, &w);
  return w;
}
// One step of a conversion: into the superview's coordinates (up:
// (p - origin) * scale + offset) or out of them (down: (p - offset) / scale
// + origin); sizes take the scale only.
Wide MapOne(const Wide& p, Fixed origin, Fixed scale, Fixed offset, bool sizes, bool up) {
  // d starts as p so that sizes, which skip the subtraction, go straight to the scaling. For a
  // point with origin 2, scale 2 and offset 5, going up takes 10 to (10-2)*2+5 = 21, and going
  // down takes 21 back to (21-5)/2+2 = 10.
  Wide d = p, m, r;
  if (!sizes) WideSub(p, W(up ? origin : offset), &d);
  if (up) WideMulFix(d, scale, &m);
  else WideDivFix(d, scale, &m);
  if (sizes) return m;
  Wide64Add(m, W(up ? offset : origin), &r);
  return r;
}
// The offset is the frame's left and bottom corner, so one call crosses exactly one level between
// a view's own coordinates and its superview's.
WidePoint Map(Obj v, WidePoint p, bool sizes, bool up) {
  const FixRect f = Frame(v);
  const FixPoint o = Origin(v), s = Scale(v);
  return {MapOne(p.x, o.x, s.x, f.left, sizes, up), MapOne(p.y, o.y, s.y, f.bottom, sizes, up)};
}
WidePoint MapUp(Obj v, WidePoint p, bool sizes) { return Map(v, p, sizes, true); }
WidePoint MapDown(Obj v, WidePoint p, bool sizes) { return Map(v, p, sizes, false); }

WidePoint FromAncestor(Obj view, Obj source, WidePoint p, bool sizes);
// Climbs one level per pass until it meets target. A null target means going past the root, with
// the root's own frame offset and scale applied too. If target is not an ancestor, the climb ends
// above the root and FromAncestor walks down to target from there, which lets two views in
// separate branches be converted.
WidePoint ToAncestor(Obj view, Obj target, WidePoint p, bool sizes) {
  for (Obj v = view; v != target;) {
    p = MapUp(v, p, sizes);
    Obj s = Super(v);
    if (!s) return target ? FromAncestor(target, nullptr, p, sizes) : p;
    v = s;
  }
  return p;
}
// Recurses up to source first and applies the MapDown steps as the calls return, so the outermost
// level is undone first. When the root is reached without meeting a non-null source, source lies
// in another branch, and the point is first carried up out of that branch by ToAncestor.
WidePoint FromAncestor(Obj view, Obj source, WidePoint p, bool sizes) {
  if (view == source) return p;
  if (Obj s = Super(view)) {
    p = FromAncestor(s, source, p, sizes);
  } else if (source) {
    p = ToAncestor(source, nullptr, p, sizes);
  }
  return MapDown(view, p, sizes);
}

// Clamps to the range -32767.0 to 32767.0 by looking at the integer half of the wide value. 40000
// becomes 0x7FFF0000, while 32767.5 has an integer half of 32767 and is converted unclamped.
Fixed Saturate(const Wide& w) {
  if (w.hi < -32767) return static_cast<Fixed>(0x80010000u);
  if (w.hi > 32767) return 0x7FFF0000;
  Fixed f;
  WideToFix(w, &f);
  return f;
}
// The result reports whether both coordinates were in range; out is filled with the clamped values
// either way and may be null when the caller needs just the answer.
bool Narrow(const WidePoint& w, FixPoint* out) {
  FixPoint p{Saturate(w.x), Saturate(w.y)};
  const bool fits = w.x.hi >= -32767 && w.x.hi <= 32767 && w.y.hi >= -32767 && w.y.hi <= 32767;
  if (out) *out = p;
  return fits;
}
WidePoint Widen(Fixed x, Fixed y) { return {W(x), W(y)}; }

bool PointTo(Obj v, Obj other, Fixed x, Fixed y, FixPoint* out) {
  return Narrow(ToAncestor(v, other, Widen(x, y), false), out);
}
bool PointFrom(Obj v, Obj other, Fixed x, Fixed y, FixPoint* out) {
  return Narrow(FromAncestor(v, other, Widen(x, y), false), out);
}
// Converts two opposite corners. Both are read from r before out is written, so out may be the
// same rectangle as r, as Invalidate and AdjustToolTip rely on.
bool RectVia(bool (*point)(Obj, Obj, Fixed, Fixed, FixPoint*), Obj v, Obj other, const FixRect& r,
             FixRect* out) {
  FixPoint a, b;
  const bool ok1 = point(v, other, r.left, r.bottom, &a);
  // Kept as a separate statement from the first corner: folding both into one && would skip this
  // call when the first fails and leave b unset.
  const bool ok2 = point(v, other, r.right, r.top, &b);
  *out = FixRect{a.x, a.y, b.x, b.y};
  return ok1 && ok2;
}
bool RectTo(Obj v, Obj o, const FixRect& r, FixRect* out) { return RectVia(&PointTo, v, o, r, out); }
bool RectFrom(Obj v, Obj o, const FixRect& r, FixRect* out) { return RectVia(&PointFrom, v, o, r, out); }
bool SizeFits(const WidePoint& w, FixPoint* out) {
  Fixed x, y;
  WideToFix(w.x, &x);
  WideToFix(w.y, &y);
  if (out) *out = FixPoint{x, y};
  return w.x.hi >= -32768 && w.x.hi <= 32767 && w.y.hi >= -32768 && w.y.hi <= 32767;
}
bool SizeTo(Obj v, Obj o, Fixed w, Fixed h, FixPoint* out) {
  return SizeFits(ToAncestor(v, o, Widen(w, h), true), out);
}
bool SizeFrom(Obj v, Obj o, Fixed w, Fixed h, FixPoint* out) {
  return SizeFits(FromAncestor(v, o, Widen(w, h), true), out);
}

// ---- canvas mapping ----
Obj GetCanvas(Obj v) {
  // Without a canvas the stale flag stays set, so the mapping is still computed once Link provides
  // one.
  Obj canvas = Canvas(v);
  if (!canvas || !(Flags(v) & kViewCanvasStale)) return canvas;
  // Cleared before the superview is asked, so a nested request for this view returns the canvas at
  // once instead of starting the computation again.
  SetFlag(v, kViewCanvasStale, false);
  const FixRect b = Bounds(v);
  // The bounds corners are carried past the root in 32.32, so a large or far-off view is not cut
  // to the 16.16 range before it has been clipped.
  const WidePoint lb = ToAncestor(v, nullptr, Widen(b.left, b.bottom), false);
  const WidePoint rt = ToAncestor(v, nullptr, Widen(b.right, b.top), false);
  const WideRect w{lb.x, lb.y, rt.x, rt.y};
  FixPoint s = Scale(v);
  WideRect c = w;
  if (Obj sup = Super(v)) {
    // Asking the superview through Send refreshes its canvas first if that is stale too, so the
    // clip and scale read below are current for the chain above.
    if (Obj pc = Send<sel::_MViewGetCanvas_t>(sup)) {
      FixPoint po, ps;
      FixRect pr, pb;
      Send<sel::MCanvasGetParms_t>(pc, &po, &ps, &pr, &pb);
      // The superview's canvas scale already includes that of its ancestors, so one multiplication
      // gives the total: 2 inside a superview at 1.5 gives 3.
      s = FixPoint{FixedMul(s.x, ps.x), FixedMul(s.y, ps.y)};
      WideRect wb;
      FixRectToWideRect(pb, &wb);
      WideRectIntersect(w, wb, &c);
    }
  }
  FixRect visible;
  WideRectToFixRect(c, &visible);
  const FixPoint o = Origin(v);
  Wide dx, dy, qx, qy;
  // When clipping cuts the left or bottom edge, the origin moves by the same distance in view
  // units. A view spanning 100 to 300 clipped at 150 has dx = 50; at a total scale of 2 the origin
  // x rises by 25, so the content stays where it was instead of sliding to the clip edge.
  WideSub(c.left, w.left, &dx);
  WideSub(c.bottom, w.bottom, &dy);
  WideDivFix(dx, s.x, &qx);
  WideDivFix(dy, s.y, &qy);
  Fixed fx, fy;
  WideToFix(qx, &fx);
  WideToFix(qy, &fy);
  Send<sel::MCanvasSetParms_t>(canvas, o.x + fx, o.y + fy, s.x, s.y, visible, visible);
  return canvas;
}
// Goes down the whole subtree because a subview's clip, scale and position are derived from its
// superview's. Nothing is recomputed here; the cost falls on the next GetCanvas, so several
// geometry changes in a row lead to one computation.
void MarkStale(Obj v) {
  SetFlag(v, kViewCanvasStale, true);
  for (Obj s : SubviewList(v)) MarkStale(s);
}

// Needs the view's own flag, the cached ancestor flag and a canvas. A view that is not linked to a
// window has no canvas and therefore counts as invisible. The check can also refresh a stale
// canvas as a side effect.
bool IsVisible(Obj v) {
  const uint32_t f = Flags(v);
  return (f & kViewVisible) && (f & kViewAncestorsVisible) && Send<sel::_MViewGetCanvas_t>(v);
}

// A null rect stands for the whole bounds. The rectangle is taken in view coordinates and carried
// past the root, the same space the canvas clip is kept in.
void Invalidate(Obj v, const FixRect* rect) {
  if (!Send<sel::MViewIsVisible_t>(v)) return;
  Obj canvas = Canvas(v);
  if (!canvas) return;
  FixRect r = rect ? *rect : Bounds(v);
  RectTo(v, nullptr, r, &r);
  Send<sel::MCanvasInvalRect_t>(canvas, r);
}
void InvalidateIf(Obj v, const FixRect& r) {
  if (Flags(v) & kViewAutoInval) Send<sel::MViewInvalidate_t>(v, &r);
}

// ---- creation and tree ----
Obj ViewNew(ClassIndex cls, const FixRect* frame) {
  Obj v = SendAs<sel::New_t>(kClass_MRespond, cls);
  // The scale has to be in place before UpdateBounds, which divides by it.
  SetField<FixPoint>(v->data, kScale, FixPoint{kFixedOne, kFixedOne});
  SetField<uint32_t>(v->data, kFlags, kViewVisible | kViewAutoInval);
  UpdateBounds(v);
  if (frame) {
    const int32_t w = frame->right - frame->left;
    // Minimum and maximum width both start at the initial width; without a frame they are not set
    // here.
    SetField<int32_t>(v->data, kMinWidth, w);
    SetField<int32_t>(v->data, kMaxWidth, w);
    // Sent as a message, so a subclass's own move and size methods also see the initial frame. The
    // new view has no canvas yet, so the invalidations this triggers have no effect.
    Send<sel::MViewSetFrame_t>(v, *frame);
  }
  return v;
}
Obj ViewNewPlain(ClassIndex cls) { return Send<sel::NewMView_t>(cls, nullptr); }

// Attaches a view and its subtree to a window and superview, or detaches them when both are null.
// Each view gets its own retained clone of the window's canvas, since origin, scale and clip
// differ from view to view. With no window or no canvas hook the canvas ends up null.
void Link(Obj v, Obj window, Obj superview) {
  Obj canvas = nullptr;
  if (window && gHooks.canvas)
    if (Obj wc = gHooks.canvas(window)) canvas = ObjectRetain(Send<sel::Clone_t>(wc));
  Obj old = Canvas(v);
  SetObjField(v->data, kWindow, window);
  SetObjField(v->data, kSuper, superview);
  SetObjField(v->data, kCanvas, canvas);
  // Released after the field has been replaced, so the view does not hold a dangling canvas while
  // the release runs.
  ObjectRelease(old);
  SetFlag(v, kViewCanvasStale, true);
  // A superview answers for itself and its ancestors; a root counts as having visible ancestors as
  // soon as it has a window.
  SetFlag(v, kViewAncestorsVisible,
          superview ? Send<sel::MViewIsVisible_t>(superview) : window != nullptr);
  MRespSetNext(v, superview ? superview : window);
  if (window) Send<sel::_MViewAddToolTip_t>(v, window);
  // Subviews come after this view's own fields are set, because their links ask it whether it is
  // visible and read its canvas.
  for (Obj s : SubviewList(v)) Send<sel::_MViewLink_t>(s, window, v);
  Send<sel::MViewSetPort_t>(v);
}

// The list is created on the first insertion, so a view that has had no subviews has a null list,
// which SubviewList treats as empty.
Obj EnsureSubs(Obj v) {
  Obj list = Subs(v);
  if (!list) {
    list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    SetObjField(v->data, kSubs, list);
  }
  return list;
}
void AddSubview(Obj v, Obj sub) {
  Obj list = EnsureSubs(v);
  Send<sel::_MViewLink_t>(sub, Window(v), v);
  MListInsLast(list, sub);
  // Has to follow the link, since without a canvas and the ancestor flag the new subview would not
  // count as visible and nothing would be invalidated.
  if (Flags(sub) & kViewAutoInval) Send<sel::MViewInvalidate_t>(sub, nullptr);
}
void AddSubviewBefore(Obj v, Obj sub, Obj before) {
  Obj list = EnsureSubs(v);
  Send<sel::_MViewLink_t>(sub, Window(v), v);
  // A before that is not in the list gives a negative index, and the subview then goes last, in
  // front of its siblings.
  const int32_t at = MListIndex(list, before);
  Send<sel::MListInsItem_t>(list, at < 0 ? MListSize(list) : at, sub);
  if (Flags(sub) & kViewAutoInval) Send<sel::MViewInvalidate_t>(sub, nullptr);
}
void RemoveFromSuperview(Obj v) {
  Obj sup = Super(v);
  // Done while the view is still linked; afterwards its canvas is gone and the area it covered
  // could not be marked.
  if (Flags(v) & kViewAutoInval) Send<sel::MViewInvalidate_t>(v, nullptr);
  HeldRef hold(v);  // the list's reference may be the last but the caller's
  if (sup && Subs(sup)) MListDelItem(Subs(sup), v);
  Send<sel::_MViewLink_t>(v, nullptr, nullptr);
}

// The copied data still carries the original's pointers. Superview, subviews, window, canvas and
// help text are dropped without a release, as they belong to the original; keeping the help text
// would have both views delete the same string. The cursor is shared, so the copy takes its own
// reference.
Obj ViewClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_MRespond, self);
  for (size_t off : {kSuper, kSubs, kWindow, kCanvas}) SetObjField(copy->data, off, nullptr);
  SetField<std::u16string*>(copy->data, kHelpText, nullptr);
  if (Obj c = GetObjField(copy->data, kCursor)) ObjectRetain(c);
  return copy;
}
void ViewFree(Obj self) {
  if (gHover == self) gHover = nullptr;
  delete GetField<std::u16string*>(self->data, kHelpText);
  SetField<std::u16string*>(self->data, kHelpText, nullptr);
  Obj canvas = Canvas(self);
  Obj cursor = GetObjField(self->data, kCursor);
  Obj list = Subs(self);
  std::vector<Obj> subs = SubviewList(self);
  // The fields are cleared before anything is released, so code running during the releases finds
  // no subviews, canvas or cursor here.
  for (size_t off : {kSubs, kCanvas, kCursor}) SetObjField(self->data, off, nullptr);
  // These references keep the subviews alive past the release of the list, so that their superview
  // pointers can be cleared below before they are freed.
  for (Obj s : subs) ObjectRetain(s);
  ObjectRelease(list);
  for (Obj s : subs) {
    SetObjField(s->data, kSuper, nullptr);
    ObjectFree(s);
  }
  ObjectRelease(canvas);
  ObjectRelease(cursor);
  SendAs<sel::Free_t>(kClass_Object, self);
}

// ---- geometry ----
void MoveTo(Obj v, Fixed x, Fixed y) {
  const FixRect f = Frame(v);
  if (x == f.left && y == f.bottom) return;
  const Fixed dx = x - f.left, dy = y - f.bottom;
  SetField<FixRect>(v->data, kFrame, FixRect{x, y, f.right + dx, f.top + dy});
  Send<sel::_MViewUpdateCanvas_t>(v);
  if (Flags(v) & kViewAutoInval) Send<sel::MViewInvalidate_t>(v, nullptr);
  // With this bit set, subview frames move by the same distance: going from x 10 to 25 adds 15 to
  // the left edge of every subview.
  if (GetField<uint16_t>(v->data, kAutosizing) & kSizeMoveSubviews)
    for (Obj s : SubviewList(v)) {
      const FixRect sf = Frame(s);
      Send<sel::MViewMoveTo_t>(s, sf.left + dx, sf.bottom + dy);
    }
}
void MoveBy(Obj v, Fixed dx, Fixed dy) {
  const FixRect f = Frame(v);
  Send<sel::MViewMoveTo_t>(v, f.left + dx, f.bottom + dy);
}
// Keeps the left bottom corner fixed and invalidates just the strips lost or gained. Shrinking
// from 100 to 60 wide marks the strip from left+60 to the old right edge before the frame changes;
// growing marks the new strip afterwards, once bounds and canvas reflect the new size. Strips are
// given to the superview where there is one, since frames are in its coordinates.
void SizeToImpl(Obj v, Fixed w, Fixed h) {
  const FixRect f = Frame(v);
  const Fixed ow = f.right - f.left, oh = f.top - f.bottom;
  if (w != ow || h != oh) {
    Obj t = Super(v) ? Super(v) : v;
    const bool inval = Flags(t) & kViewAutoInval;
    if (inval && w < ow) InvalidateIf(t, FixRect{f.left + w, f.bottom, f.right, f.top});
    if (inval && h < oh) InvalidateIf(t, FixRect{f.left, f.bottom + h, f.right, f.top});
    const FixRect n{f.left, f.bottom, f.left + w, f.bottom + h};
    SetField<FixRect>(v->data, kFrame, n);
    UpdateBounds(v);
    Send<sel::_MViewUpdateCanvas_t>(v);
    if (inval && ow < w) InvalidateIf(t, FixRect{n.left + ow, n.bottom, n.right, n.top});
    if (inval && oh < h) InvalidateIf(t, FixRect{n.left, n.bottom + oh, n.right, n.top});
  }
  // Runs even if the size is unchanged, in which case the subviews see a growth of zero. The new
  // frame must be stored by now, because SuperviewResized compares it with the old size passed
  // here.
  if (Flags(v) & kViewAutosizeSubviews) Send<sel::MViewResizeSubviews_t>(v, ow, oh);
}
void SizeBy(Obj v, Fixed dw, Fixed dh) {
  const FixRect f = Frame(v);
  Send<sel::MViewSizeTo_t>(v, f.right - f.left + dw, f.top - f.bottom + dh);
}
void SetFrame(Obj v, const FixRect& r) {
  // The caller's reference may point at storage that the move changes, so the size is worked out
  // from a copy.
  const FixRect copy = r;
  Send<sel::MViewMoveTo_t>(v, copy.left, copy.bottom);
  Send<sel::MViewSizeTo_t>(v, copy.right - copy.left, copy.top - copy.bottom);
}
// The frame stays put while the bounds slide to the new origin. The canvas is marked stale because
// its origin is built from this one.
void SetDrawOrigin(Obj v, Fixed x, Fixed y) {
  SetField<FixPoint>(v->data, kOrigin, FixPoint{x, y});
  UpdateBounds(v);
  Send<sel::_MViewUpdateCanvas_t>(v);
}
void SetDrawScale(Obj v, Fixed sx, Fixed sy) {
  SetField<FixPoint>(v->data, kScale, FixPoint{sx, sy});
  UpdateBounds(v);
  Send<sel::_MViewUpdateCanvas_t>(v);
}
void Translate(Obj v, Fixed dx, Fixed dy) {
  const FixPoint o = Origin(v);
  Send<sel::MViewSetDrawOrigin_t>(v, o.x + dx, o.y - dy);
}
// Multiplies into the current scale instead of replacing it: 1.5 on top of 2 gives 3.
void ScaleBy(Obj v, Fixed sx, Fixed sy) {
  const FixPoint s = Scale(v);
  Send<sel::MViewSetDrawScale_t>(v, FixedMul(sx, s.x), FixedMul(sy, s.y));
}
void ResizeSubviews(Obj v, Fixed ow, Fixed oh) {
  Send<sel::_MViewAdjustToolTipRect_t>(v);
  for (Obj s : SubviewList(v)) Send<sel::MViewSuperviewResized_t>(s, ow, oh);
}
// Splits the superview's growth evenly among the flexible parts, with the horizontal bits in the
// low three and the vertical ones four places higher. If the superview widens from 200 to 290 with
// left margin and width flexible, each takes 45. With all three bits set each part is 30, and the
// last 30 is left over as the far margin, which needs no adjustment of its own.
void SuperviewResized(Obj v, Fixed ow, Fixed oh) {
  Obj sup = Super(v);
  if (!sup) return;
  const FixRect sf = Frame(sup), f = Frame(v);
  Fixed x = f.left, y = f.bottom, w = f.right - f.left, h = f.top - f.bottom;
  const uint16_t a = GetField<uint16_t>(v->data, kAutosizing);
  auto share = [](uint16_t bits, Fixed grown) {
    const int n = ((bits & 1) != 0) + ((bits & 2) != 0) + ((bits & 4) != 0);
    return n ? grown / n : 0;
  };
  const Fixed dx = share(a & 0x07, (sf.right - sf.left) - ow);
  if (a & kSizeLeftFlexible) x += dx;
  if (a & kSizeWidthFlexible) w += dx;
  const Fixed dy = share((a >> 4) & 0x07, (sf.top - sf.bottom) - oh);
  if (a & kSizeBottomFlexible) y += dy;
  if (a & kSizeHeightFlexible) h += dy;
  Send<sel::MViewMoveTo_t>(v, x, y);
  Send<sel::MViewSizeTo_t>(v, w, h);
}

// ---- display and focus ----
bool Focus(Obj v) {
  // Checked before PortSave, so a failure leaves neither a saved port nor a stack entry to undo.
  if (static_cast<int>(gFocus.size()) >= kViewFocusDepth) RaiseFailure(kFailFocusFull, 0);
  PortSave();
  PortSetCanvas(Send<sel::_MViewGetCanvas_t>(v));
  // The result tells the caller that this view was already on top of the stack; a further entry is
  // pushed even so, and needs its own Unfocus.
  const bool nested = !gFocus.empty() && gFocus.back() == v;
  gFocus.push_back(v);
  return nested;
}
// Focus and Unfocus must pair up in strict last-in, first-out order. Both failures are raised
// before the stack or the port is touched.
void Unfocus(Obj v) {
  if (gFocus.empty()) RaiseFailure(kFailFocusEmpty, 0);
  if (gFocus.back() != v) RaiseFailure(kFailFocusMismatch, 0);
  gFocus.pop_back();
  PortRestore();
}
// Draws the view first and then its subviews in list order, so later ones land on top. Focus is
// given up even when drawing throws, which keeps the stack and the saved ports paired. Null rects
// or a count of zero or less make the subviews display in full; otherwise the rectangles are
// converted to each subview's coordinates on the way down.
void Display(Obj v, const FixRect* rects, int16_t count) {
  if (!Send<sel::MViewIsVisible_t>(v)) return;
  Send<sel::MViewFocus_t>(v);
  try {
    Send<sel::MViewDraw_t>(v, rects, count);
  } catch (...) {
    Send<sel::MViewUnfocus_t>(v);
    throw;
  }
  Send<sel::MViewUnfocus_t>(v);
  for (Obj s : SubviewList(v)) {
    if (!rects || count <= 0) {
      Send<sel::MViewDisplay_t>(s, nullptr, 0);
      continue;
    }
    const int16_t n = count > kViewDisplayRects ? 1 : count;
    FixRect local[kViewDisplayRects];
    for (int i = 0; i < n; ++i) RectFrom(s, v, rects[i], &local[i]);
    Send<sel::MViewDisplay_t>(s, local, n);
  }
}
// The search starts with the view itself. If nothing up the chain is opaque, the root is returned.
Obj OpaqueAncestor(Obj v) {
  Obj top = v;
  for (Obj a = v; a; a = Super(a)) {
    if (Flags(a) & kViewOpaque) return a;
    top = a;
  }
  return top;
}
void DisplayOpaque(Obj v, const FixRect* rects, int16_t count) {
  Send<sel::MViewDisplay_t>(Send<sel::MViewOpaqueAncestor_t>(v), rects, count);
}

// ---- visibility and hit testing ----
constexpr FixRect kEmptyRect{0x7FFF0000, 0x7FFF0000, static_cast<Fixed>(0x80010000u), static_cast<Fixed>(0x80010000u)};

// Takes the clip that GetCanvas computed, which lies in the space past the root, and maps it back
// into this view. A rectangle of zero width or height counts as empty and gives false with the
// inverted kEmptyRect.
bool VisibleRect(Obj v, FixRect* out) {
  if (!Send<sel::MViewIsVisible_t>(v)) {
    *out = kEmptyRect;
    return false;
  }
  FixPoint o, s;
  FixRect pr, b;
  Send<sel::MCanvasGetParms_t>(GetCanvas(v), &o, &s, &pr, &b);
  RectFrom(v, nullptr, b, out);
  if (out->left >= out->right || out->bottom >= out->top) {
    *out = kEmptyRect;
    return false;
  }
  return true;
}
void SetVisibleTree(Obj v, bool on);
void SetVisible(Obj v, bool on) {
  if (on == ((Flags(v) & kViewVisible) != 0)) return;
  const bool autoInval = Flags(v) & kViewAutoInval;
  // Invalidate ignores invisible views, so of the two calls around the flag change the first takes
  // effect when hiding and the second when showing.
  if (autoInval) Send<sel::MViewInvalidate_t>(v, nullptr);
  SetFlag(v, kViewVisible, on);
  if (autoInval) Send<sel::MViewInvalidate_t>(v, nullptr);
  if (Subs(v)) SetVisibleTree(v, Send<sel::MViewIsVisible_t>(v));
}
void SetVisibleTree(Obj v, bool visible) {
  for (Obj s : SubviewList(v)) {
    SetFlag(s, kViewAncestorsVisible, visible);
    Send<sel::MViewSetVisible_t>(s, visible);
    SetVisibleTree(s, visible);
  }
}
// The point is in the space past the root, as is the canvas clip, so it goes to the subviews
// unconverted. Points on any of the four edges count as inside. Subviews are tried last to first
// because the last is drawn on top; if none claims the point, the view itself is the hit.
Obj HitTest(Obj v, Fixed x, Fixed y) {
  if (!Send<sel::MViewIsVisible_t>(v)) return nullptr;
  FixPoint o, s;
  FixRect pr, b;
  Send<sel::MCanvasGetParms_t>(GetCanvas(v), &o, &s, &pr, &b);
  if (x < b.left || x > b.right || y < b.bottom || y > b.top) return nullptr;
  std::vector<Obj> subs = SubviewList(v);
  for (auto it = subs.rbegin(); it != subs.rend(); ++it)
    if (Obj hit = Send<sel::MViewHitTest_t>(*it, x, y)) return hit;
  return v;
}
// Without a canvas the point is set to zero and the result is false, so out is written in that
// case too.
bool TrackMouse(Obj v, FixPoint* out) {
  Obj canvas = GetCanvas(v);
  if (!canvas) {
    *out = FixPoint{};
    return false;
  }
  return Send<sel::_MCanvasGetMouse_t>(canvas, out) != 0;
}
// A single refusal in the subtree is enough to answer false, and the remaining subviews are not
// asked. A view without subviews agrees.
bool CanResignKey(Obj v) {
  for (Obj s : SubviewList(v))
    if (!Send<sel::MViewCanResignKey_t>(s)) return false;
  return true;
}

// ---- cursors, tooltips, port ----
void SetCursor(Obj v, Obj cursor) {
  Obj old = GetObjField(v->data, kCursor);
  // The new cursor is retained before the old one is released; setting the same cursor again could
  // otherwise drop its last reference.
  SetObjField(v->data, kCursor, cursor ? ObjectRetain(cursor) : nullptr);
  ObjectRelease(old);
  if (gHooks.cursorChanged) gHooks.cursorChanged(v);
}
// A subview registers the clipped rectangle of its canvas, while a root registers its own bounds.
// Link calls this after storing the superview and canvas, both of which are read here.
bool AddToolTip(Obj v, Obj window) {
  if (!window || !gHooks.addToolTip) return false;
  FixRect r = Bounds(v);
  if (Super(v)) {
    Obj canvas = GetCanvas(v);
    if (!canvas) return false;
    FixPoint o, s;
    FixRect pr;
    Send<sel::MCanvasGetParms_t>(canvas, &o, &s, &pr, &r);
  }
  return gHooks.addToolTip(window, v, r);
}
void AdjustToolTip(Obj v) {
  Obj window = Window(v);
  if (!window || !gHooks.addToolTip) return;
  FixRect r = Bounds(v);
  if (Super(v)) RectTo(v, nullptr, r, &r);
  gHooks.addToolTip(window, v, r);
}
void SetPort(Obj v) {
  if (!Window(v) || !Canvas(v)) return;
  // Starts at the superview and stops short of the root. The nearest of these ancestors with a
  // native handle supplies the widget the canvas is switched to; if none has one, the canvas keeps
  // its window.
  for (Obj a = Super(v); a && Super(a); a = Super(a))
    if (void* handle = Send<sel::MViewGetHandle_t>(a)) {
      MCanvasSwapWindow(Canvas(v), static_cast<QWidget*>(handle));
      return;
    }
}

template <size_t Off>
int32_t GetInt(Obj v) {
  return GetField<int32_t>(v->data, Off);
}
template <size_t Off>
int32_t SetInt(Obj v, int32_t value) {
  const int32_t old = GetField<int32_t>(v->data, Off);
  SetField<int32_t>(v->data, Off, value);
  return old;
}
template <uint32_t Bit>
void SetBit(Obj v, bool on) {
  SetFlag(v, Bit, on);
}

void Install() {
  // The runtime, responder and canvas classes are installed first, as the view methods below send
  // messages to their objects.
  InstallRuntimeClasses();
  InstallResponderClass();
  InstallCanvasClasses();
  const ClassIndex c = kClass_MView;
  SetMethod<sel::New_t>(c, &ViewNewPlain);
  SetMethod<sel::NewMView_t>(c, &ViewNew);
  SetMethod<sel::Clone_t>(c, &ViewClone);
  SetMethod<sel::Free_t>(c, &ViewFree);
  SetNullMethod<sel::MRespAcceptsFirstResponder_t>(c);
  SetMethod<sel::MViewAddSubview_t>(c, &AddSubview);
  SetMethod<sel::MViewAddSubviewBefore_t>(c, &AddSubviewBefore);
  SetMethod<sel::MViewRemoveFromSuperview_t>(c, &RemoveFromSuperview);
  SetMethod<sel::_MViewLink_t>(c, &Link);
  SetMethod<sel::MViewGetSuperview_t>(c, [](Obj v) { return Super(v); });
  SetMethod<sel::MViewGetSubviews_t>(c, [](Obj v) { return Subs(v); });
  SetMethod<sel::MViewGetWindow_t>(c, [](Obj v) { return Window(v); });
  SetMethod<sel::MViewGetFrame_t>(c, [](Obj v, FixRect* r) { *r = Frame(v); });
  SetMethod<sel::MViewGetBounds_t>(c, [](Obj v, FixRect* r) { *r = Bounds(v); });
  SetMethod<sel::_MViewGetCursor_t>(c, [](Obj v) { return GetObjField(v->data, kCursor); });
  SetMethod<sel::MViewMoveTo_t>(c, &MoveTo);
  SetMethod<sel::MViewMoveBy_t>(c, &MoveBy);
  SetMethod<sel::MViewSizeTo_t>(c, &SizeToImpl);
  SetMethod<sel::MViewSizeBy_t>(c, &SizeBy);
  SetMethod<sel::MViewSetFrame_t>(c, &SetFrame);
  SetMethod<sel::MViewSetDrawOrigin_t>(c, &SetDrawOrigin);
  SetMethod<sel::MViewSetDrawScale_t>(c, &SetDrawScale);
  SetMethod<sel::MViewTranslate_t>(c, &Translate);
  SetMethod<sel::MViewScale_t>(c, &ScaleBy);
  SetMethod<sel::MViewSetAutosizing_t>(c, [](Obj v, uint16_t m) { SetField<uint16_t>(v->data, kAutosizing, m); });
  SetMethod<sel::MViewSetAutoInval_t>(c, &SetBit<kViewAutoInval>);
  SetMethod<sel::MViewSetAutosizeSubviews_t>(c, &SetBit<kViewAutosizeSubviews>);
  SetMethod<sel::MViewSetOpaque_t>(c, &SetBit<kViewOpaque>);
  SetMethod<sel::MViewIsOpaque_t>(c, [](Obj v) { return (Flags(v) & kViewOpaque) != 0; });
  SetMethod<sel::MViewGetPriority_t>(c, &GetInt<kPriority>);
  SetMethod<sel::MViewSetPriority_t>(c, &SetInt<kPriority>);
  SetMethod<sel::MViewGetMinWidth_t>(c, &GetInt<kMinWidth>);
  SetMethod<sel::MViewSetMinWidth_t>(c, &SetInt<kMinWidth>);
  SetMethod<sel::MViewGetMaxWidth_t>(c, &GetInt<kMaxWidth>);
  SetMethod<sel::MViewSetMaxWidth_t>(c, &SetInt<kMaxWidth>);
  SetMethod<sel::MViewSuperviewResized_t>(c, &SuperviewResized);
  SetMethod<sel::MViewResizeSubviews_t>(c, &ResizeSubviews);
  SetMethod<sel::MViewPointToView_t>(c, &PointTo);
  SetMethod<sel::MViewPointFromView_t>(c, &PointFrom);
  SetMethod<sel::MViewRectToView_t>(c, &RectTo);
  SetMethod<sel::MViewRectFromView_t>(c, &RectFrom);
  SetMethod<sel::MViewSizeToView_t>(c, &SizeTo);
  SetMethod<sel::MViewSizeFromView_t>(c, &SizeFrom);
  SetMethod<sel::MViewInvalidate_t>(c, &Invalidate);
  SetMethod<sel::MViewDisplay_t>(c, &Display);
  SetMethod<sel::MViewDisplayOpaque_t>(c, &DisplayOpaque);
  SetMethod<sel::MViewOpaqueAncestor_t>(c, &OpaqueAncestor);
  SetNullMethod<sel::MViewDraw_t>(c);
  SetNullMethod<sel::MViewInvalidateBuffer_t>(c);
  SetNullMethod<sel::MViewAcceptsFirstMouse_t>(c);
  SetNullMethod<sel::MViewGetHandle_t>(c);
  SetMethod<sel::MViewFocus_t>(c, &Focus);
  SetMethod<sel::MViewUnfocus_t>(c, &Unfocus);
  SetMethod<sel::_MViewGetCanvas_t>(c, &GetCanvas);
  SetMethod<sel::_MViewUpdateCanvas_t>(c, &MarkStale);
  SetMethod<sel::MViewSetPort_t>(c, &SetPort);
  SetMethod<sel::MViewIsVisible_t>(c, &IsVisible);
  SetMethod<sel::MViewSetVisible_t>(c, &SetVisible);
  SetMethod<sel::MViewGetVisibleRect_t>(c, &VisibleRect);
  SetMethod<sel::MViewHitTest_t>(c, &HitTest);
  SetMethod<sel::MViewTrackMouse_t>(c, &TrackMouse);
  SetMethod<sel::MViewCanResignKey_t>(c, &CanResignKey);
  SetMethod<sel::MViewSetCursor_t>(c, &SetCursor);
  SetMethod<sel::_MViewAddToolTip_t>(c, &AddToolTip);
  SetMethod<sel::_MViewAdjustToolTipRect_t>(c, &AdjustToolTip);
}

}  // namespace

void InstallViewClasses() {
  static std::once_flag once;
  // Repeated calls are harmless to the method table: the installation runs once, and concurrent
  // callers wait until it has finished.
  std::call_once(once, Install);
}

uint32_t MViewFlags(Obj view) { return Flags(view); }
uint16_t MViewAutosizing(Obj view) { return GetField<uint16_t>(view->data, kAutosizing); }
// The view owns the string, which is allocated on first use, overwritten on later calls and
// deleted by ViewFree.
void MViewSetHelpText(Obj view, const std::u16string& text) {
  auto* kept = GetField<std::u16string*>(view->data, kHelpText);
  if (kept) {
    *kept = text;
  } else {
    SetField<std::u16string*>(view->data, kHelpText, new std::u16string(text));
  }
}
// Null means no text has been set, which differs from an empty text. The pointer belongs to the
// view and must not be kept past the next MViewSetHelpText or the view's release.
const char16_t* MViewHelpText(Obj view) {
  auto* kept = GetField<std::u16string*>(view->data, kHelpText);
  return kept ? kept->c_str() : nullptr;
}

Obj HoverView() { return gHover; }
void SetHoverView(Obj view) { gHover = view; }
int ViewFocusDepth() { return static_cast<int>(gFocus.size()); }
// Replaces the whole set of hooks at once. Views already linked keep the canvas they were given; a
// new canvas hook takes effect at their next Link.
void SetViewWindowHooks(const ViewWindowHooks& hooks) { gHooks = hooks; }
ViewWindowHooks CurrentViewWindowHooks() { return gHooks; }

}  // namespace kip
