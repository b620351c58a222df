// Feedback drawing of points, segments, component frames, the marquee
// preview and the selection.
#include "kip/model/feedback.h"

#include <cstdlib>
#include <vector>

#include "kip/model/path_select.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/list.h"
#include "kip/runtime/port_ops.h"
#include "kip/runtime/services.h"

namespace kip {

namespace {

// Drawing goes through this shared table. Labels, markers, rings and halo lines are skipped while
// their hook is null, so the routines below also run with a partly filled table and then report
// just the points and frames they extend themselves.
FeedbackHooks gHooks;

constexpr Fixed kBlack = 0;
constexpr Fixed kMidGrey = 0x8000;

// The preference is read again on each call. FeedbackDrawTriple asks for it per point, while
// TripleWalk keeps one copy for the rings of a whole walk.
int32_t DisplayBits() { return Preferences().PrefGetValue(kDisplayPreference); }

void Extend(FixRect* out, Fixed x, Fixed y) {
  if (out) FixRectExtendPoint(out, x, y);
}

// The hook reports the label's area in r, which starts empty and is then joined to out, so text
// reaching beyond the point is part of the area to redraw. which is 0 for the anchor, 1 for the
// incoming control and 2 for the outgoing one.
void Label(Fixed x, Fixed y, int which, int32_t index, bool withIndex, bool withCoordinates, uint32_t colour,
           FixRect* out) {
  if (!gHooks.pointLabel) return;
  FixRect r = kFixRectEmpty;
  gHooks.pointLabel(x, y, which, index, withIndex, withCoordinates, colour, &r);
  if (out) FixRectUnion(*out, r, out);
}

void Marker(int kind, Fixed x, Fixed y) {
  if (gHooks.pointMarker) gHooks.pointMarker(kind, x, y, false);
}

void Ring(Fixed x, Fixed y, int kind, FixRect* out) {
  if (!gHooks.pointRing) return;
  FixRect r = kFixRectEmpty;
  gHooks.pointRing(x, y, kind, &r);
  if (out) FixRectUnion(*out, r, out);
}

// The emptiness test runs on a copy because FixRectNormalizeEmpty takes a pointer; the hook
// receives r as it was. An empty area is not grown, otherwise drawing nothing could still report
// something to redraw.
void Outset(FixRect* r) {
  FixRect copy = *r;
  if (gHooks.outsetHandle && !FixRectNormalizeEmpty(&copy)) gHooks.outsetHandle(r);
}

bool SameSpot(const PathPoint& a, const PathPoint& b) { return a.x == b.x && a.y == b.y; }

// The component references of a path, nested composites included.
void References(Obj path, std::vector<Obj>* out, int depth = 0) {
  if (!path || depth > kMaxComponentDepth) return;
  if (ObjectIsKindOf(path, kClass_CharCompPath)) {
    out->push_back(path);
    return;
  }
  if (!ObjectIsKindOf(path, kClass_CompPath)) return;
  Obj list = Send<sel::GetPathList_t>(path);
  for (int32_t i = 0, n = list ? MListSize(list) : 0; i < n; ++i) References(MListAt(list, i), out, depth + 1);
}

}  // namespace

FeedbackHooks SetFeedbackHooks(const FeedbackHooks& hooks) {
  const FeedbackHooks previous = gHooks;
  gHooks = hooks;
  return previous;
}

const FeedbackHooks& CurrentFeedbackHooks() { return gHooks; }

// With moveFirst false the segment continues from the port's current point, so a caller can chain
// segments into one path.
void FeedbackDrawSegment(const PathTriple& start, const PathTriple& end, bool moveFirst, FixRect* out) {
  const PortOps& port = ProcessPortOps();
  if (moveFirst && port.moveTo) port.moveTo(start.anchor.x, start.anchor.y);
  Extend(out, start.anchor.x, start.anchor.y);
  // The segment is straight when both facing controls lie on their anchors. For a curve the two
  // controls go into out as well: a Bezier curve stays within the hull of its four points, so the
  // area covers it without a search for its extremes.
  if (SameSpot(start.out, start.anchor) && SameSpot(end.in, end.anchor)) {
    if (port.lineTo) port.lineTo(end.anchor.x, end.anchor.y);
  } else {
    if (port.curveTo) port.curveTo(start.out.x, start.out.y, end.in.x, end.in.y, end.anchor.x, end.anchor.y);
    Extend(out, start.out.x, start.out.y);
    Extend(out, end.in.x, end.in.y);
  }
  Extend(out, end.anchor.x, end.anchor.y);
}

// The selected state is decided first, so display bit 0x1 changes the marker of unselected points
// only. Example: a selected curve point with flag 0x10 gives 2 while one of its controls is shown
// and 0 when both lie on the anchor; unselected, the same point gives 3.
int FeedbackAnchorMarker(const PathPoint& anchor, bool controlShown, int32_t displayBits) {
  const bool corner = anchor.flags & kPointCorner;
  const bool curve = anchor.flags & kPointCurve;
  const bool fourth = anchor.flags & 0x10;
  if (anchor.flags & kPointSelected) {
    if (!curve) return corner ? 0 : 1;
    if (!fourth) return 2;
    return controlShown ? 2 : 0;
  }
  if (curve && fourth) return 3;
  if (displayBits & 0x1) return curve ? 5 : (corner ? 3 : 4);
  return curve ? 23 : (corner ? 22 : 24);
}

// Controls are drawn for a selected anchor only, and before the anchor's marker, which therefore
// lies on top of the handle lines. The loop also finds controlShown, which FeedbackAnchorMarker
// needs, so it has to run first.
void FeedbackDrawTriple(const PathTriple& triple, int32_t index, uint32_t colour, FixRect* out) {
  const int32_t bits = DisplayBits();
  if (auto grey = ProcessPortOps().setForeGray) grey(kBlack);
  const PathPoint& a = triple.anchor;
  const bool selected = a.flags & kPointSelected;
  bool controlShown = false;
  if (selected) {
    const PathPoint* controls[2] = {&triple.in, &triple.out};
    for (int which = 1; which <= 2; ++which) {
      const PathPoint& c = *controls[which - 1];
      // A control lying on its anchor has no handle to show.
      if (SameSpot(c, a)) continue;
      if (gHooks.haloLine) gHooks.haloLine(c.x, c.y, a.x, a.y, (bits & 0x2) != 0);
      if (bits & 0x240) Label(c.x, c.y, which, index, (bits & 0x200) != 0, (bits & 0x40) != 0, colour, out);
      Marker((c.flags & kPointAutoControl) ? 9 : 6, c.x, c.y);
      Extend(out, c.x, c.y);
      controlShown = true;
    }
  }
  const int kind = FeedbackAnchorMarker(a, controlShown, bits);
  // Selected and unselected anchors have separate preference bits for index and coordinates. With
  // bits 0x120 a selected anchor shows both and an unselected one shows neither.
  const int32_t indexBit = selected ? 0x100 : 0x80;
  const int32_t coordinateBit = selected ? 0x20 : 0x10;
  if (bits & (indexBit | coordinateBit)) {
    Label(a.x, a.y, 0, index, (bits & indexBit) != 0, (bits & coordinateBit) != 0, colour, out);
  }
  Marker(kind, a.x, a.y);
  Extend(out, a.x, a.y);
}

void FeedbackDrawComponentFrame(Obj comp, const Matrix* m, uint32_t, FixRect* out) {
  if (!comp || !ObjectIsKindOf(comp, kClass_CharCompPath)) return;
  FixRect box = kFixRectEmpty;
  // This box is in the component's own space, before its matrix; the corners are brought into
  // place by total further down.
  Send<sel::FindCompBBox_t>(comp, &box, nullptr);
  Matrix total = MatrixFixedIdentity();
  Send<sel::GetMatrix_t>(comp, &total, nullptr);
  if (m) {
    Matrix after = *m;
    MatrixConcat(total, &after);  // the component's matrix, then m
    total = after;
  }
  FixRect drawn = kFixRectEmpty;
  // The origin counts as drawn even when the box is empty, so a component without outline still
  // gets its marker 7 and an area to redraw.
  FixPoint origin;
  MatrixTransformPoint(total, 0, 0, &origin);
  FixRectExtendPoint(&drawn, origin.x, origin.y);
  FixRect copy = box;
  if (!FixRectNormalizeEmpty(&copy)) {
    FixPoint corners[4];
    // Four transformed corners are kept instead of an upright box, so the frame of a rotated or
    // slanted component turns with it.
    MatrixTransformRect(total, box, corners);
    const PortOps& port = ProcessPortOps();
    // The grey level and line width are set between save and restore, which keeps them from
    // reaching later drawing.
    if (port.save) port.save();
    if (port.setForeGray) port.setForeGray(kMidGrey);
    if (port.setLineWidth) port.setLineWidth(PickTolerance(false));
    if (port.newPath) port.newPath();
    if (port.moveTo) port.moveTo(corners[0].x, corners[0].y);
    for (int i = 1; i < 4; ++i) {
      if (port.lineTo) port.lineTo(corners[i].x, corners[i].y);
    }
    if (port.closePath) port.closePath();
    if (port.stroke) port.stroke();
    if (port.restore) port.restore();
    for (const FixPoint& c : corners) {
      Marker(6, c.x, c.y);
      FixRectExtendPoint(&drawn, c.x, c.y);
    }
  }
  Marker(7, origin.x, origin.y);
  Outset(&drawn);
  if (out) FixRectUnion(*out, drawn, out);
}

namespace {
// State of one walk over the points of a path. previous is not reset between contours, so the
// first point of a contour is compared with the last point of the one before.
struct TripleWalk {
  uint32_t colour;
  FixRect* out;
  const FixRect* marquee;  // null: the selection as it is
  bool toggle;
  int32_t bits;
  bool hasPrevious = false;
  FixPoint previous{};
};

bool DrawVisitedTriple(TripleVisit* v, void* data) {
  auto* w = static_cast<TripleWalk*>(data);
  // The preview works on a copy: the selected flag is changed in t alone and the path keeps its
  // selection.
  PathTriple t = v->triple;
  if (w->marquee) {
    const bool inside = FixRectContainsPoint(*w->marquee, t.anchor.x, t.anchor.y);
    const bool was = t.anchor.flags & kPointSelected;
    // Without toggle the marquee replaces the selection; with toggle it inverts the points inside
    // and leaves those outside. A selected point inside thus shows as unselected with toggle and
    // selected without.
    const bool now = w->toggle ? (inside ? !was : was) : inside;
    t.anchor.flags = static_cast<uint16_t>(now ? (t.anchor.flags | kPointSelected) : (t.anchor.flags & ~kPointSelected));
  } else {
    const Fixed near = EmScaleGetRatio() / 10;
    const int32_t count = Send<sel::PathCountTriples_t>(v->contour);
    const bool open = !Send<sel::IsClosed_t>(v->contour);
    const Fixed x = t.anchor.x, y = t.anchor.y;
    // Bit 0x400 rings the two ends of an open contour. localIndex counts within the contour,
    // whereas index, handed on for the label, is the walk's own numbering.
    if ((w->bits & 0x400) && open && (v->localIndex == 0 || v->localIndex == count - 1)) Ring(x, y, 1, w->out);
    // Bit 0x800 rings a point that nearly coincides with the one visited before it: both distances
    // must be within a tenth of the em scale ratio.
    if ((w->bits & 0x800) && w->hasPrevious && std::abs(x - w->previous.x) <= near &&
        std::abs(y - w->previous.y) <= near) {
      Ring(x, y, 1, w->out);
    }
    if ((w->bits & 0x8) && v->localIndex == 0) Ring(x, y, 0, w->out);
    w->hasPrevious = true;
    w->previous = FixPoint{x, y};
  }
  FeedbackDrawTriple(t, v->index, w->colour, w->out);
  return false;  // the path is only read
}

void DrawTriples(Obj path, TripleWalk* walk) {
  if (path && ObjectRespondsTo(path, sel::PathTripleForAll)) Send<sel::PathTripleForAll_t>(path, &DrawVisitedTriple, walk);
}
}  // namespace

void FeedbackMarqueePreview(Obj path, const FixRect& marquee, bool toggle, uint32_t colour, FixRect* out) {
  FixRect drawn = kFixRectEmpty;
  // The area is gathered in drawn, which starts empty, so that Outset grows just what this preview
  // drew and not what the caller already had in out.
  TripleWalk walk{colour, &drawn, &marquee, toggle, DisplayBits()};
  DrawTriples(path, &walk);
  std::vector<Obj> refs;
  References(path, &refs);
  for (Obj comp : refs) {
    FixRect box = kFixRectEmpty;
    Send<sel::FindCompBBox_t>(comp, nullptr, &box);
    FixRect copy = box;
    // A component counts as inside when its whole placed box lies in the marquee, unlike a point,
    // which needs its anchor there. An empty box is not inside, so toggling leaves such a
    // component as it was.
    const bool inside = !FixRectNormalizeEmpty(&copy) && FixRectContainsRect(marquee, box);
    const bool was = Send<sel::GetUserPathFlags_t>(comp) & 1;
    if (toggle ? (inside ? !was : was) : inside) FeedbackDrawComponentFrame(comp, nullptr, colour, &drawn);
  }
  Outset(&drawn);
  if (out) FixRectUnion(*out, drawn, out);
}

// The marquee pointer is null, which makes the walk show the stored selection and the rings. out
// is passed straight through and may be null.
void FeedbackSelection(Obj path, uint32_t colour, FixRect* out) {
  TripleWalk walk{colour, out, nullptr, false, DisplayBits()};
  DrawTriples(path, &walk);
  std::vector<Obj> refs;
  References(path, &refs);
  for (Obj comp : refs) {
    if (Send<sel::GetUserPathFlags_t>(comp) & 1) FeedbackDrawComponentFrame(comp, nullptr, colour, out);
  }
}

}  // namespace kip
