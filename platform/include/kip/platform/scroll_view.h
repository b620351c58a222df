// Zooming and scrolling views.
//
// ApexView (class 42) zooms and scrolls by changing its draw scale and
// origin.  ClipView (44) shows part of one document view (its first
// subview), keeps its origin over the document (a document narrower than
// the clip view is centred) and paints the margins grey.  ScrollView (43)
// puts a ClipView between QScrollBars (children of the window's host, placed
// from device rectangles) and keeps the bars in step with the document.
// BitmapClipView (188) keeps its origin on whole units.  With both bars a
// size grip fills the corner between them.  The tree is:
// window content view -> ScrollView -> ClipView -> document view; zoom and
// scroll requests on the document view act on its ClipView.
//
// Bar positions count whole units of the clip view: the horizontal one from
// the document's left edge, the vertical one from its top edge down.  A
// scroll by (dx, dy) moves the visible area right and down.  After the
// pixels are shifted, the exposed strips of the visible area are redrawn.
#pragma once

#include <cstdint>

#include "kip/platform/view.h"

class QScrollBar;

namespace kip {

enum ScrollFlags : uint32_t { kCellScrolling = 0x01 };

KIP_SELECTOR(ApexViewAutoscroll, 469, void(Obj, Fixed, Fixed, Fixed, Fixed))
KIP_SELECTOR(ApexViewGetScale, 470, void(Obj, Fixed*, Fixed*, Fixed*, Fixed*))
KIP_SELECTOR(ApexViewLimitingScroll, 471, void(Obj, Fixed, Fixed))
KIP_SELECTOR(ApexViewScroll, 472, void(Obj, Fixed, Fixed))
KIP_SELECTOR(ApexViewZoom, 473, void(Obj, Fixed, Fixed, Fixed))
KIP_SELECTOR(ScrollViewGetLimits, 476, void(Obj, FixPoint*, FixPoint*, FixPoint*, FixPoint*))
KIP_SELECTOR(ScrollViewHit, 477, void(Obj, bool, int16_t, int32_t))
KIP_SELECTOR(ScrollViewSetCellSize, 478, void(Obj, bool, Fixed, Fixed))
KIP_SELECTOR(ScrollViewSetupScrollBars, 479, void(Obj))
// Steps a bar given as a control (one of the scroll view's two bars): part
// 0 a line forward, 1 a page forward, 2 a line back, 3 a page back.
KIP_SELECTOR(ScrollAction, 480, void(Obj, QScrollBar*, int16_t))
KIP_SELECTOR(MViewBecomeKey, 481, void(Obj))  // enables the bars with a range
KIP_SELECTOR(MViewResignKey, 482, void(Obj))  // disables both bars

// Installs ApexView, ClipView, BitmapClipView and ScrollView (and windows).
void InstallScrollViewClasses();

// A clip view of the class at frame showing the document view.
Obj NewClipView(ClassIndex cls, const FixRect& frame, Obj document);
// A scroll view at frame in the window's content view coordinates, with the
// bars asked for, around a new clip view (of clipClass) of the document.
// The scroll view takes the window's scroll events.
Obj NewScrollView(ClassIndex cls, ClassIndex clipClass, const FixRect& frame, bool horizontal, bool vertical,
                  Obj document, Obj window);
Obj ScrollViewClip(Obj scrollView);
QScrollBar* ScrollViewBar(Obj scrollView, bool vertical);

// A scroll amount kept inside a bar: 0 without a bar (unit 0) or when the
// move would reach or pass an end; whole units (at least one) when unit > 0.
Fixed LimitScrollDelta(Fixed delta, Fixed minimum, Fixed position, Fixed maximum, Fixed unit);
// The origin that keeps point p in place across a scale change.
FixPoint ZoomAnchorOrigin(FixPoint origin, FixPoint p, Fixed oldScale, Fixed newScale);
// ZoomAnchorOrigin about the pointer's last place in the view's window.
FixPoint ViewZoomAnchorAtCursor(Obj view, FixPoint origin, Fixed oldScale, Fixed newScale);
// Limits a proposed scale to the view's range; true when it differs from
// the current x scale.
bool ClampViewScale(Obj view, Fixed* scale);
// The exposed strips of visible rectangle v after a scroll by (dx, dy):
// none, one, or three (their union, then each strip).  Answers the count.
int ScrollExposedRects(const FixRect& v, Fixed dx, Fixed dy, FixRect out[3]);

}  // namespace kip
