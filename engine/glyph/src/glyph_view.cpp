// Picking and view areas of a glyph: metrics lines, nodes around the
// active node, link edges, and the view areas of stems, links and guides.
#include <cstdlib>

#include "kip/engine/contour_helpers.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_layout.h"
#include "kip/engine/view_transform.h"

namespace eng {

namespace {

// The difference is taken in 64 bits, so far-apart coordinates cannot overflow. A distance of
// exactly t still counts as a hit.
bool Near(int32_t a, int32_t b, int32_t t) { return std::llabs(static_cast<int64_t>(a) - b) <= t; }

bool HitPoint(const IPOINT& q, const IPOINT& p, int32_t t) { return Near(q.x, p.x, t) && Near(q.y, p.y, t); }

// A per-master position for the options' master or blend, mapped.
IPOINT MappedPosition(const GLYPHOPTIONS* options, const int32_t (*positions)[2]) {
  int32_t at[2];
  PositionFor(positions, options->master, options->blend, at);
  return options->MapXY(at[0], at[1]);
}

}  // namespace

// Answers a set of bits, several at once where lines cross: 1 for x 0, 2 for the width line, 4 for
// y 0, 8 and 0x10 for the two further horizontal lines. A blend is measured against master 0.
int GLYPH::PickMetrics(const GLYPHOPTIONS* options, const IPOINT& p, int32_t t, int verticalMetrics) const {
  if ((options->flags & 0x800) == 0) return 0;
  const int m = options->master >= 0 && options->master < Masters() ? options->master : 0;
  const int32_t w = metrics[m].x;
  const int32_t o = metrics[m].y;
  const int32_t e = verticalEnd[m];
  int hit = 0;
  if (Near(options->MapXY(w, 0).x, p.x, t)) hit |= 2;
  if (Near(options->MapXY(0, 0).x, p.x, t)) hit |= 1;
  if (o != 0 && Near(options->MapXY(0, o).y, p.y, t)) hit |= 8;
  if (e != 0 && Near(options->MapXY(0, e).y, p.y, t)) hit |= 0x10;
  if (Near(options->MapXY(0, 0).y, p.y, t)) {
    // A line whose value is 0 coincides with y 0 and was skipped above, so it is reported here if
    // verticalMetrics is set. With o 0 and e -200 a hit near y 0 then gives 8 and 4 together.
    hit |= (o != 0 || !verticalMetrics) ? 4 : 8;
    hit |= (e != 0 || !verticalMetrics) ? 4 : 0x10;
  }
  return hit;
}

// Returns the node hit, with part 0 for its own point and 1 or 2 for a control point. Only the
// active node and its neighbours are tried, and the first match wins, so the order of the steps
// decides between points that lie on top of each other.
int GLYPH::PickNode(const GLYPHOPTIONS* options, int32_t t, const IPOINT& p, int* part) const {
  *part = 0;
  if (activeNode < 0 || activeNode >= Count() || (options->flags & 3) == 3) return -1;
  const int masters = Masters();
  // Works on a copy, so that a negative master can be read as master 0 without changing the
  // caller's options.
  GLYPHOPTIONS o = *options;
  if (o.master < 0) o.master = 0;
  IPOINT pts[3];
  const auto points = [&](int i) {
    // pts is shared by all the tests, so each must load its node first. Entries 1 and 2 are only
    // looked at for curves, as another node may leave values of an earlier one there.
    o.NodeViewPoints(GetNode(i), pts, masters, 0.0);
    return GetNode(i);
  };
  const NODE* active = GetNode(activeNode);
  const int first = SubpathStart(activeNode);
  const int last = SubpathEnd(activeNode);
  // 1: a move node whose sub-contour closes with a cubic onto it.
  if (active->IsMove() && last > activeNode && GetNode(last)->IsCurve() && ClosingHeader(o.master, activeNode, GetNode(last)) != 0) {
    points(last);
    if (HitPoint(pts[2], p, t)) {
      *part = 2;
      return last;
    }
  }
  // 2: the cubic after the move node, seen from the cubic that ends the sub-contour.
  if (active->IsCurve() && (activePart == 0 || activePart == 2) && activeNode == last && first + 1 < Count() &&
      GetNode(first + 1)->IsCurve() && ClosingHeader(o.master, activeNode, GetNode(activeNode)) != 0) {
    // The closing curve ends where the sub-contour starts, so the handle on the far side of that
    // point belongs to the curve after the move node.
    points(first + 1);
    if (HitPoint(pts[1], p, t)) {
      *part = 1;
      return first + 1;
    }
  }
  // 3: the active node's point.
  points(activeNode);
  if (HitPoint(pts[0], p, t)) return activeNode;
  // 4: with activePart 3, the previous node or the active curve's handles.
  if (activePart == 3) {
    // The node before a move node is the last of its sub-contour, as the contour runs round.
    const int prev = active->IsMove() ? last : activeNode - 1;
    points(prev);
    if (HitPoint(pts[0], p, t)) return prev;
    if (active->IsCurve()) {
      points(activeNode);
      for (int k = 1; k <= 2; ++k) {
        if (HitPoint(pts[k], p, t)) {
          *part = k;
          return activeNode;
        }
      }
    }
    // In this mode the search ends here, so the next curve's handle is not offered.
    return -1;
  }
  // 5, 6: the active curve's second control point, the next curve's first.
  if (active->IsCurve()) {
    points(activeNode);
    if (HitPoint(pts[2], p, t)) {
      *part = 2;
      return activeNode;
    }
  }
  if (activeNode + 1 < Count() && GetNode(activeNode + 1)->IsCurve()) {
    points(activeNode + 1);
    if (HitPoint(pts[1], p, t)) {
      *part = 1;
      return activeNode + 1;
    }
  }
  return -1;
}

// Gives one edge of a link in glyph units. On 0 the position is left unwritten, so callers must
// test the result.
int GLYPH::LinkEdge(const GLYPHOPTIONS* options, int link, int otherEdge, int kind, int32_t* position) const {
  const DYNARRAY<HINTLINK>* links = hints == nullptr ? nullptr : (kind == 1 ? hints->HorizontalLinks() : hints->VerticalLinks());
  // ResolveLink fills one HINT per master into a row of sixteen, which is why a glyph with more
  // masters is refused.
  if (links == nullptr || link < 0 || link >= links->Count() || Masters() > 16) return 0;
  HINT row[16];
  if (!GLYPHHINTS::ResolveLink(*links->At(link), this, kind == 1, row)) return 0;
  const HINT h = options->HintFor(row, Masters());
  *position = otherEdge ? h.position + h.width : h.position;
  return 1;
}

int GLYPH::PickLink(const GLYPHOPTIONS* options, int32_t t, const IPOINT& p, int kind, int* edge,
                    int32_t* position) const {
  if ((options->flags & 0x10000) == 0 || hints == nullptr || Masters() > 16) return -1;
  const DYNARRAY<HINTLINK>* links = kind == 1 ? hints->HorizontalLinks() : hints->VerticalLinks();
  for (int i = 0; links != nullptr && i < links->Count(); ++i) {
    HINT row[16];
    // A link that cannot be resolved on this outline is passed over, and the search goes on with
    // the next.
    if (!GLYPHHINTS::ResolveLink(*links->At(i), this, kind == 1, row)) continue;
    const HINT h = options->HintFor(row, Masters());
    const int hit = options->HitHintEdge(h, p, kind, t);
    if (hit < 0) continue;
    *edge = hit;
    // The pointer is compared in view units but the position is returned in glyph units, so
    // SnapPoint can assign it to a coordinate directly.
    if (position != nullptr) *position = hit == 0 ? h.position : h.position + h.width;
    return i;
  }
  return -1;
}

void GLYPH::AddHint(GLYPHOPTIONS* options, int kind, int i) const {
  if (hints == nullptr) return;
  const DYNARRAY<HINT>& rows = kind == 1 ? hints->Horizontal() : hints->Vertical();
  if (i < 0 || i >= rows.Count()) return;
  // The row length comes from the hints' own master count, since that is the width their rows were
  // built with.
  const HINT h = options->HintFor(rows.At(i), hints->Masters());
  options->AddHintBand(h.position, h.width, kind);
}

void GLYPH::AddLink(GLYPHOPTIONS* options, int kind, int i) const {
  int32_t a = 0, b = 0;
  if (!LinkEdge(options, i, 0, kind, &a) || !LinkEdge(options, i, 1, kind, &b)) return;
  // The two edges are turned back into position and width: edges 100 and 120 become a band at 100
  // of width 20.
  options->AddHintBand(a, b - a, kind);
}

void GLYPH::AddGuide(GLYPHOPTIONS* options, int kind, int i) const {
  if (guides == nullptr) return;
  const DYNARRAY<HINT>& rows = kind == 1 ? guides->Horizontal() : guides->Vertical();
  if (i < 0 || i >= rows.Count() || options->clipRect.IsEmpty()) return;
  const HINT g = options->HintFor(rows.At(i), guides->Masters());
  // The clip rectangle back in glyph units.
  IPOINT a = options->clipRect.min, b = options->clipRect.max;
  // GuideEndsInView takes its edges in glyph units and answers in view units. The clip rectangle
  // is therefore unmapped for the call, while the points added below pair its results with the
  // original view edges.
  if (options->transform != nullptr) {
    a = options->transform->UnmapXY(a.x, a.y);
    b = options->transform->UnmapXY(b.x, b.y);
  }
  const SRECT rect(SPOINT(a.x, a.y), SPOINT(b.x, b.y));
  int32_t ends[2];
  options->GuideEndsInView(g, rect, kind, ends);
  if (kind == 1) {
    options->AddPoint(IPOINT(options->clipRect.min.x, ends[0]));
    options->AddPoint(IPOINT(options->clipRect.max.x, ends[1]));
  } else {
    options->AddPoint(IPOINT(ends[0], options->clipRect.min.y));
    options->AddPoint(IPOINT(ends[1], options->clipRect.max.y));
  }
}

int GLYPH::PickAnchor(const GLYPHOPTIONS* options, const IPOINT& p, int32_t t) const {
  if ((options->flags & 0x800000) == 0 || anchors == nullptr) return -1;
  // Anchors are caught from half as far again as t, in whole units: t 5 gives a reach of 7.
  const int32_t reach = t * 3 / 2;
  for (int i = 0; i < anchors->anchorList.Count(); ++i) {
    if (HitPoint(MappedPosition(options, anchors->anchorList.At(i)->positions), p, reach)) return i;
  }
  return -1;
}

int GLYPH::PickNamedPoint(const GLYPHOPTIONS* options, const IPOINT& p) const {
  if ((options->flags & 0x40000) == 0) return -1;
  for (int i = 0; i < namedPoints.Count(); ++i) {
    // The reach is a fixed 4 view units, as no tolerance is passed in.
    if (HitPoint(MappedPosition(options, namedPoints.At(i)->positions), p, 4)) return i;
  }
  return -1;
}

int GLYPH::PickCaret(const GLYPHOPTIONS* options, int32_t t, const IPOINT& p) const {
  if ((options->flags & 0x800000) == 0 || anchors == nullptr) return -1;
  for (int i = 0; i < anchors->carets.Count(); ++i) {
    // A caret has only an x value, so the pointer's height plays no part.
    if (Near(options->MapXY(anchors->carets.At(i)->value, 0).x, p.x, t)) return i;
  }
  return -1;
}

void GLYPH::AddAnchorLabel(GLYPHOPTIONS* options, int i) const {
  if (anchors == nullptr || i < 0 || i >= anchors->anchorList.Count()) return;
  const IPOINT at = MappedPosition(options, anchors->anchorList.At(i)->positions);
  // The area covers the anchor's label as well as its point: an anchor at 100, 200 in the view
  // gives 95, 195 to 180, 215. The offsets are view units and do not scale with the glyph.
  options->AddPoint(IPOINT(at.x - 5, at.y - 5));
  options->AddPoint(IPOINT(at.x + 80, at.y + 15));
}

// Adds the view area of whatever has the focus. focusKind decides what focusIndex counts: nodes,
// guides, hints, links, segments or anchors. An index out of range adds nothing.
void GLYPH::AddFocus(GLYPHOPTIONS* options) const {
  const auto around = [options](const IPOINT& at, int32_t d) {
    options->AddPoint(IPOINT(at.x - d, at.y - d));
    options->AddPoint(IPOINT(at.x + d, at.y + d));
  };
  switch (focusKind) {
    case 1:
    case 17: {
      if (focusIndex < 0 || focusIndex >= Count()) return;
      IPOINT pts[3];
      const int n = options->NodeViewPoints(GetNode(focusIndex), pts, Masters(), 0.0);
      // focusPoint picks one of the n points the node yielded; if n is 1, a focusPoint of 2 adds
      // nothing.
      if (focusPoint >= 0 && focusPoint < n) around(pts[focusPoint], 8);
      return;
    }
    case 2:
    case 3:
      // Subtracting the base turns the pair of focus kinds into the kind argument, 1 for
      // horizontal and 2 for vertical. The hint and link cases below do the same with 3 and 11.
      AddGuide(options, focusKind - 1, focusIndex);
      return;
    case 4:
    case 5:
      AddHint(options, focusKind - 3, focusIndex);
      return;
    case 12:
    case 13:
      AddLink(options, focusKind - 11, focusIndex);
      return;
    case 18: {
      IPOINT at;
      // The middle of the segment comes back in glyph units and is mapped here; the margin of 6 is
      // added afterwards, so it stays the same at every scale.
      if (PointOnSegment(*this, options, focusIndex, 0, 0.5, &at, nullptr)) around(options->MapXY(at.x, at.y), 6);
      return;
    }
    case 19:
      AddAnchorLabel(options, focusIndex);
      return;
    default:
      return;
  }
}

// parts is a set of bits naming the areas asked about, and the first decoration found answers 1.
// Bits 1 and 2 look at horizontal stems, links and guides, bits 4 and 8 at the vertical ones.
int GLYPH::HasDecorations(int32_t displayFlags, const GLYPHSTEMS* fontGuides, int parts) const {
  const auto fontHas = [fontGuides](bool horizontal) {
    return fontGuides != nullptr && (horizontal ? fontGuides->Horizontal() : fontGuides->Vertical()).Count() > 0;
  };
  if ((parts & 5) && maskShown) return 1;
  if ((parts & 1) && (displayFlags & 0x1000)) return 1;
  // A note or a mark counts whatever the display flags say, unlike the stems, guides and carets
  // below.
  if ((parts & 2) && ((note != nullptr && note[0] != '\0') || mark != 0)) return 1;
  if (parts & 3) {
    if (displayFlags & 0x200000) return 1;
    if ((displayFlags & 0x10000) && (HasParts(kPartHorizontalStems) || HasParts(kPartHorizontalLinks))) return 1;
    if ((displayFlags & 0x40000) && (HasParts(kPartHorizontalGuides) || fontHas(true))) return 1;
  }
  if ((parts & 4) && (displayFlags & 0x800000) && anchors != nullptr && anchors->carets.Count() > 0) return 1;
  if (parts & 0xC) {
    if ((displayFlags & 0x10000) && (HasParts(kPartVerticalStems) || HasParts(kPartVerticalLinks))) return 1;
    if ((displayFlags & 0x40000) && (HasParts(kPartVerticalGuides) || fontHas(false))) return 1;
  }
  return 0;
}

}  // namespace eng
