// Feedback drawing of the editing views: segments, points with their
// controls and labels, component frames, the marquee preview and the
// selection.  Lines and paths go through the process port (PortOps); the
// marker images, labels, rings and the view's pick tolerance belong to the
// views, which install them as FeedbackHooks (until then markers, labels and
// rings draw nothing, the pick tolerance is one unit and handles take no
// room).  Every routine extends the rectangle it is given by what it drew.
//
// Display bits (preference 9):
//   0x1    unselected anchors in their full marker (else the small one)
//   0x2    halo behind the lines from controls to their anchor
//   0x8    small ring at the first anchor of each contour
//   0x10, 0x80    coordinates, index labels of unselected anchors
//   0x20, 0x100   coordinates, index labels of selected anchors
//   0x40, 0x200   coordinates, index labels of the controls shown
//   0x400  large ring at both ends of an open contour
//   0x800  large ring at an anchor within a tenth of the em ratio of the
//          previous anchor visited
//
// Marker kinds: 0 to 5 and 22 to 24 anchors, 6 control, 7 component
// origin, 9 automatically placed control.
#pragma once

#include <cstdint>

#include "kip/model/paths.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int kDisplayPreference = 9;

struct FeedbackHooks {
  void (*pointMarker)(int kind, Fixed x, Fixed y, bool border) = nullptr;
  void (*haloLine)(Fixed x0, Fixed y0, Fixed x1, Fixed y1, bool halo) = nullptr;
  // which: 0 anchor, 1 incoming control, 2 outgoing control.
  void (*pointLabel)(Fixed x, Fixed y, int which, int32_t index, bool withIndex, bool withCoordinates,
                     uint32_t colour, FixRect* out) = nullptr;
  // kind 0 small, 1 and 2 large.
  void (*pointRing)(Fixed x, Fixed y, int kind, FixRect* out) = nullptr;
  void (*outsetHandle)(FixRect* r) = nullptr;
};
// Installs the views' routines; answers the previous ones.
FeedbackHooks SetFeedbackHooks(const FeedbackHooks& hooks);
const FeedbackHooks& CurrentFeedbackHooks();

// A segment from start's anchor to end's: a line when both controls lie on
// their anchors, a curve otherwise (with moveFirst, a move to the start
// first).
void FeedbackDrawSegment(const PathTriple& start, const PathTriple& end, bool moveFirst, FixRect* out);
// A point: its controls (when selected) with their lines and markers, then
// its anchor marker, with labels as the display bits ask.
void FeedbackDrawTriple(const PathTriple& triple, int32_t index, uint32_t colour, FixRect* out);
// The marker kind of an anchor; controlShown tells whether a control was
// drawn for it.
int FeedbackAnchorMarker(const PathPoint& anchor, bool controlShown, int32_t displayBits);
// A component's box through its matrix (and m when given), stroked in mid
// grey with the pick tolerance (PickTolerance) as width, handles at its corners and its
// origin.
void FeedbackDrawComponentFrame(Obj comp, const Matrix* m, uint32_t colour, FixRect* out);
// Every point of the path drawn as it would be selected by the marquee
// (toggle: inverted inside; otherwise selected inside, unselected outside),
// then the frames of the components it would select; the path is not
// changed.
void FeedbackMarqueePreview(Obj path, const FixRect& marquee, bool toggle, uint32_t colour, FixRect* out);
// Every point with the extra marks, then the frames of the selected
// components.
void FeedbackSelection(Obj path, uint32_t colour, FixRect* out);

}  // namespace kip
