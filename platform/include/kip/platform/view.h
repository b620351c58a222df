// Views (MView, class 31, a responder): rectangles of a window in a tree.
//
// Each view has a frame in its superview's coordinates (window coordinates
// for the window's content view), a draw origin (the own point shown at the
// frame's left-bottom corner) and a draw scale (superview units per own
// unit).  A point p of the view is the superview point
//   ((p.x - origin.x) * scale.x + frame.left, (p.y - origin.y) * scale.y + frame.bottom).
// All values are 16.16, y up.  Conversions run in 32.32 so that chains of
// scaled views do not overflow on the way, and saturate at +-32767.0 (the
// result is then false).
//
// Each linked view holds a clone of its window's canvas; its mapping
// (origin, accumulated scale, visible part in window coordinates) is worked
// out lazily: geometry changes mark the subtree stale and _MViewGetCanvas
// recomputes on use.  MViewFocus makes the view's canvas the port's (a
// stack of at most 32 focused views, paired with the port's save stack):
// drawing code draws in view coordinates between MViewFocus and
// MViewUnfocus.
//
// Failures: a 33rd nested focus raises -100, unfocusing with nothing
// focused -101, unfocusing a view that is not on top -102 (stack kept).
#pragma once

#include <cstdint>
#include <string>

#include "kip/platform/responder.h"
#include "kip/runtime/fix_geometry.h"

namespace kip {

enum ViewFlags : uint32_t {
  kViewOpaque = 0x0001,
  kViewVisible = 0x0002,
  kViewAutosizeSubviews = 0x0004,
  kViewAutoInval = 0x0008,
  kViewAncestorsVisible = 0x4000,
  kViewCanvasStale = 0x8000,
};

enum ViewAutosizing : uint16_t {
  kSizeLeftFlexible = 0x01,
  kSizeWidthFlexible = 0x02,
  kSizeRightFlexible = 0x04,
  kSizeBottomFlexible = 0x10,
  kSizeHeightFlexible = 0x20,
  kSizeTopFlexible = 0x40,
  kSizeMoveSubviews = 0x80,
};

constexpr int16_t kFailFocusFull = -100;
constexpr int16_t kFailFocusEmpty = -101;
constexpr int16_t kFailFocusMismatch = -102;
constexpr int kViewFocusDepth = 32;
constexpr int kViewDisplayRects = 15;

KIP_SELECTOR(NewMView, 300, Obj(ClassIndex, const FixRect*))
KIP_SELECTOR(MViewAddSubview, 301, void(Obj, Obj))
KIP_SELECTOR(MViewAddSubviewBefore, 302, void(Obj, Obj, Obj))
KIP_SELECTOR(MViewDisplayOpaque, 303, void(Obj, const FixRect*, int16_t))
KIP_SELECTOR(MViewFocus, 304, bool(Obj))
KIP_SELECTOR(MViewGetBounds, 305, void(Obj, FixRect*))
KIP_SELECTOR(MViewGetFrame, 306, void(Obj, FixRect*))
KIP_SELECTOR(MViewGetHandle, 307, void*(Obj))
KIP_SELECTOR(MViewGetSubviews, 308, Obj(Obj))
KIP_SELECTOR(MViewGetSuperview, 309, Obj(Obj))
KIP_SELECTOR(MViewGetVisibleRect, 310, bool(Obj, FixRect*))
KIP_SELECTOR(MViewGetWindow, 311, Obj(Obj))
KIP_SELECTOR(MViewHitTest, 312, Obj(Obj, Fixed, Fixed))
KIP_SELECTOR(MViewInvalidate, 313, void(Obj, const FixRect*))
KIP_SELECTOR(MViewIsOpaque, 314, bool(Obj))
KIP_SELECTOR(MViewIsVisible, 315, bool(Obj))
KIP_SELECTOR(MViewMoveBy, 316, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MViewMoveTo, 317, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MViewOpaqueAncestor, 318, Obj(Obj))
KIP_SELECTOR(MViewPointFromView, 319, bool(Obj, Obj, Fixed, Fixed, FixPoint*))
KIP_SELECTOR(MViewPointToView, 320, bool(Obj, Obj, Fixed, Fixed, FixPoint*))
KIP_SELECTOR(MViewRectFromView, 321, bool(Obj, Obj, const FixRect&, FixRect*))
KIP_SELECTOR(MViewRectToView, 322, bool(Obj, Obj, const FixRect&, FixRect*))
KIP_SELECTOR(MViewRemoveFromSuperview, 323, void(Obj))
KIP_SELECTOR(MViewScale, 324, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MViewSetAutoInval, 325, void(Obj, bool))
KIP_SELECTOR(MViewSetAutosizeSubviews, 326, void(Obj, bool))
KIP_SELECTOR(MViewSetAutosizing, 327, void(Obj, uint16_t))
KIP_SELECTOR(MViewSetCursor, 328, void(Obj, Obj))
KIP_SELECTOR(MViewSetDrawOrigin, 329, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MViewSetDrawScale, 330, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MViewSetFrame, 331, void(Obj, const FixRect&))
KIP_SELECTOR(MViewSetOpaque, 332, void(Obj, bool))
KIP_SELECTOR(MViewSetPort, 333, void(Obj))
KIP_SELECTOR(MViewSizeBy, 334, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MViewSizeFromView, 335, bool(Obj, Obj, Fixed, Fixed, FixPoint*))
KIP_SELECTOR(MViewSizeTo, 336, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MViewSizeToView, 337, bool(Obj, Obj, Fixed, Fixed, FixPoint*))
KIP_SELECTOR(MViewTrackMouse, 338, bool(Obj, FixPoint*))
KIP_SELECTOR(MViewTranslate, 339, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MViewUnfocus, 340, void(Obj))
KIP_SELECTOR(MViewGetPriority, 341, int32_t(Obj))
KIP_SELECTOR(MViewSetPriority, 342, int32_t(Obj, int32_t))
KIP_SELECTOR(MViewGetMinWidth, 343, int32_t(Obj))
KIP_SELECTOR(MViewSetMinWidth, 344, int32_t(Obj, int32_t))
KIP_SELECTOR(MViewGetMaxWidth, 345, int32_t(Obj))
KIP_SELECTOR(MViewSetMaxWidth, 346, int32_t(Obj, int32_t))
KIP_SELECTOR(MViewCanResignKey, 347, bool(Obj))
KIP_SELECTOR(_MViewGetCursor, 348, Obj(Obj))
KIP_SELECTOR(_MViewLink, 349, void(Obj, Obj, Obj))
KIP_SELECTOR(_MViewAddToolTip, 350, bool(Obj, Obj))
KIP_SELECTOR(_MViewAdjustToolTipRect, 351, void(Obj))
KIP_SELECTOR(MViewDisplay, 352, void(Obj, const FixRect*, int16_t))
KIP_SELECTOR(MViewSetVisible, 353, void(Obj, bool))
KIP_SELECTOR(MViewDraw, 354, void(Obj, const FixRect*, int16_t))
KIP_SELECTOR(MViewAcceptsFirstMouse, 355, bool(Obj))
KIP_SELECTOR(MViewInvalidateBuffer, 356, void(Obj))
KIP_SELECTOR(MViewResizeSubviews, 357, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MViewSuperviewResized, 358, void(Obj, Fixed, Fixed))
KIP_SELECTOR(_MViewGetCanvas, 359, Obj(Obj))
KIP_SELECTOR(_MViewUpdateCanvas, 360, void(Obj))

// Document-view selectors, answered only by the view classes that implement
// them (senders test ObjectRespondsTo first):
//  * GetHelpString(view, x, y): the view's tooltip at window point (x, y),
//    UTF-16 and ended by 0, owned by the view (MViewSetHelpText keeps one);
//    null for none;
//  * ApexViewUpdate(view): brings the view up to date with its document;
//  * AVCoordsChanged(view, origin, scale, size): after a zoomable view's
//    draw origin, draw scale or size changed; exactly one is not null;
//  * AVScrollUpdate(view, dx, dy): non-zero when the view brought itself
//    up to date for a scroll by (dx, dy), so no pixels need shifting.
KIP_SELECTOR(GetHelpString, 1030, const char16_t*(Obj, Fixed, Fixed))
KIP_SELECTOR(ApexViewUpdate, 1031, void(Obj))
KIP_SELECTOR(AVCoordsChanged, 1032, void(Obj, const FixPoint*, const FixPoint*, const FixPoint*))
KIP_SELECTOR(AVScrollUpdate, 1033, int32_t(Obj, Fixed, Fixed))

// The help text a view keeps for GetHelpString (freed with the view; a
// clone has none).  Null until set.
void MViewSetHelpText(Obj view, const std::u16string& text);
const char16_t* MViewHelpText(Obj view);

// Installs MRespond and MView (idempotent).  Windows install their own.
void InstallViewClasses();

// Convenience forms of the selectors most code uses.
inline Obj NewMViewWith(ClassIndex cls, const FixRect& frame) { return Send<sel::NewMView_t>(cls, &frame); }
inline void MViewAddSubview(Obj view, Obj sub) { Send<sel::MViewAddSubview_t>(view, sub); }
inline FixRect MViewFrame(Obj view) {
  FixRect r;
  Send<sel::MViewGetFrame_t>(view, &r);
  return r;
}
inline FixRect MViewBounds(Obj view) {
  FixRect r;
  Send<sel::MViewGetBounds_t>(view, &r);
  return r;
}
uint32_t MViewFlags(Obj view);
// The autosizing mask given with MViewSetAutosizing.
uint16_t MViewAutosizing(Obj view);

// The view last reported under the mouse (cleared when it is freed).
Obj HoverView();
void SetHoverView(Obj view);
// Number of views focused now (tests and the window's paint check).
int ViewFocusDepth();

// What views ask of their window; the window library installs it.  Until
// then a view in a window has no canvas (and so draws nothing).
struct ViewWindowHooks {
  Obj (*canvas)(Obj window) = nullptr;           // the window's canvas
  void (*cursorChanged)(Obj view) = nullptr;     // the application's cursor refresh
  bool (*addToolTip)(Obj window, Obj view, const FixRect& windowRect) = nullptr;
};
void SetViewWindowHooks(const ViewWindowHooks& hooks);
ViewWindowHooks CurrentViewWindowHooks();

// Instance data offsets, for subclasses.
constexpr size_t kViewSize = 100;

}  // namespace kip
