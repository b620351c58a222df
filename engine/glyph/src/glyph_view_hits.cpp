// Mapping for the shown master and the pointer tests of a glyph view:
// stems, links and guides under the pointer, the node, handle or segment
// nearest to it, components and other masters under it.
#include <cstdlib>
#include <memory>
#include <vector>

#include "kip/engine/blend_ops.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/glyph.h"
#include "kip/engine/numeric.h"
#include "kip/engine/segments.h"
#include "kip/engine/view_transform.h"

#include "glyph_view_internal.h"

namespace eng {

namespace {

// Pointer tests compare in view units: glyph points are mapped through the optional transform, and
// the pointer must lie within a tolerance, limit included. The options also choose which values
// are shown, either a stored master or a blend, so the tests see the same outline and stems as the
// view. Tests for stems and guides return the first match in row order, while ScanContour tries
// points first and then the nearest segment. FindNearest puts PickNode ahead of ScanContour, and
// the component and other-master tests reuse these two on temporary glyphs or on altered copies of
// the options.
bool Near(int32_t a, int32_t b, int32_t t) { return std::llabs(static_cast<int64_t>(a) - b) <= t; }

}  // namespace

// --- mapping -------------------------------------------------------------------------

int32_t GLYPHOPTIONS::MapX(int32_t x) const { return transform != nullptr ? transform->MapX(x) : x; }
int32_t GLYPHOPTIONS::MapY(int32_t y) const { return transform != nullptr ? transform->MapY(y) : y; }
SPOINT GLYPHOPTIONS::MapPoint(const SPOINT& p) const { return transform != nullptr ? transform->MapPoint(p) : p; }

// Goes from view units back to glyph units; without a transform the two are the same.
IPOINT GLYPHOPTIONS::UnmapXY(int32_t x, int32_t y) const {
  return transform != nullptr ? transform->UnmapXY(x, y) : IPOINT(x, y);
}

IRECT GLYPHOPTIONS::UnmapRect(const IRECT& r) const {
  // An empty rectangle is passed back as it is, so its corners are not mapped into something that
  // might no longer count as empty.
  if (r.IsEmpty()) return r;
  return IRECT(UnmapXY(r.min.x, r.min.y), UnmapXY(r.max.x, r.max.y));
}

// A valid master index selects that entry, and -1 with a blend mixes them. Any other case falls
// back to the first entry, so perMaster needs at least one: master 5 of 2 gives perMaster[0].
IPOINT GLYPHOPTIONS::PointFor(const IPOINT* perMaster, int masters) const {
  if (master >= 0 && master < masters) return perMaster[master];
  if (master == -1 && blend != nullptr) {
    int32_t pairs[kMaxMasters][2] = {};
    for (int m = 0; m < masters && m < kMaxMasters; ++m) {
      pairs[m][0] = perMaster[m].x;
      pairs[m][1] = perMaster[m].y;
    }
    // The limit goes on a copy, leaving the caller's blend as it was. A blend of four masters over
    // two entries would otherwise also mix in the zeros that fill the rest of pairs.
    BLENDVECTOR b = *blend;
    if (b.masters > masters) b.masters = masters;
    int32_t out[2];
    BlendPoint32(b, pairs, out);
    return IPOINT(out[0], out[1]);
  }
  return perMaster[0];
}

SPOINT GLYPHOPTIONS::SPointFor(const SPOINT* perMaster, int masters) const {
  if (master >= 0 && master < masters) return perMaster[master];
  if (master == -1 && blend != nullptr) {
    BLENDVECTOR b = *blend;
    // BlendPoint gets the caller's array directly, so a larger master count would read past its
    // end.
    if (b.masters > masters) b.masters = masters;
    return b.BlendPoint(perMaster);
  }
  return perMaster[0];
}

void GLYPHOPTIONS::HintEdgesInView(const HINT& hint, int kind, int32_t edges[2]) const {
  // Both ends are mapped as coordinates instead of scaling the width, and they are not sorted.
  // Position 700 with width -20 gives the mapped 700 first and the mapped 680 second.
  const int32_t end = hint.position + hint.width;
  edges[0] = kind == 1 ? MapY(hint.position) : MapX(hint.position);
  edges[1] = kind == 1 ? MapY(end) : MapX(end);
}

// The glyph point is in glyph units, while p and t are in view units. The reach is a square around
// the point, not a circle: with t = 3, an offset of 3 in both directions still hits.
int GLYPHOPTIONS::HitPoint(const IPOINT& glyphPoint, const IPOINT& p, int32_t t) const {
  const IPOINT q = MapXY(glyphPoint.x, glyphPoint.y);
  return Near(q.x, p.x, t) && Near(q.y, p.y, t) ? 1 : 0;
}

int GLYPHOPTIONS::HitCoordinate(int32_t c, const IPOINT& p, int kind, int32_t t) const {
  // Only the axis across the line is compared, so a line of this kind is hit anywhere along its
  // length.
  return kind == 1 ? (Near(MapY(c), p.y, t) ? 1 : 0) : (Near(MapX(c), p.x, t) ? 1 : 0);
}

// --- values for the options ----------------------------------------------------------

int GLYPH::KernValueFor(const GLYPHOPTIONS* options, int32_t right, int list) const {
  // Any list other than 0 is treated as 1. A pair that is not found returns kNoKernValue unscaled,
  // so callers must check for it before using the result as a distance.
  const int pair = FindKern(list == 0 ? 0 : 1, right);
  if (pair < 0) return kNoKernValue;
  // An index outside the glyph's masters is turned into -1, which asks KernValue for the blended
  // value.
  const int master = options->master >= 0 && options->master < Masters() ? options->master : -1;
  // A blend of more masters than the glyph's reads only the glyph's.
  BLENDVECTOR b;
  const BLENDVECTOR* blend = nullptr;
  if (master < 0 && options->blend != nullptr) {
    b = *options->blend;
    if (b.masters > Masters()) b.masters = Masters();
    blend = &b;
  }
  const int v = KernValue(list == 0 ? 0 : 1, pair, master, blend);
  // Kerning is a horizontal distance, hence the x scale: -50 at a scale of 0.5 becomes -25.
  const double scale = options->transform != nullptr ? options->transform->scaleX : 1.0;
  return RoundToInt(v * scale);
}

// --- stems, links, guides ------------------------------------------------------------

int GLYPH::HitTestHints(const GLYPHOPTIONS* options, const IPOINT& p, int kind, int32_t t, int* edge,
                        int32_t* position) const {
  // The flag has to be set and the glyph must have stems; otherwise nothing is hit and the outputs
  // keep their values.
  if ((options->flags & 0x10000) == 0 || hints == nullptr) return -1;
  const DYNARRAY<HINT>& rows = kind == 1 ? hints->Horizontal() : hints->Vertical();
  for (int i = 0; i < rows.Count(); ++i) {
    // The master's row, or the blended one: never entry -1.
    const HINT h = options->HintFor(rows.At(i), hints->Masters());
    const int hit = options->HitHintEdge(h, p, kind, t);
    if (hit < 0) continue;
    if (edge != nullptr) *edge = hit;
    // The position is given in glyph units, not as mapped for the test. A stem at 100 with width
    // 80 reports 100 for edge 0 and 180 for edge 1.
    if (position != nullptr) *position = hit == 0 ? h.position : h.position + h.width;
    return i;
  }
  return -1;
}

int GLYPH::HitTestLinks(const GLYPHOPTIONS* options, const IPOINT& p, int kind, int32_t t, int* edge,
                        int32_t* position) const {
  int hitEdge = 0;
  // PickLink fills in the edge and position. The glyph's hints are read only once it has found a
  // link, since the lookup below has no null check of its own.
  const int i = PickLink(options, t, p, kind, &hitEdge, position);
  if (i < 0) return -1;
  const DYNARRAY<HINTLINK>* links = kind == 1 ? hints->HorizontalLinks() : hints->VerticalLinks();
  if (links->At(i)->second == -1) hitEdge = 1 - hitEdge;  // a top ghost
  if (edge != nullptr) *edge = hitEdge;
  return i;
}

int GLYPH::GuideHit(const GLYPHSTEMS* guides, const GLYPHOPTIONS* options, const IPOINT& p, int kind, int32_t t,
                    int32_t* position) {
  if ((options->flags & 0x40000) == 0 || guides == nullptr) return -1;
  // Back in glyph units (unchanged without a transform).
  const IPOINT q = options->UnmapXY(p.x, p.y);
  const DYNARRAY<HINT>& rows = kind == 1 ? guides->Horizontal() : guides->Vertical();
  for (int i = 0; i < rows.Count(); ++i) {
    const HINT g = options->GuideFor(rows.At(i), guides->Masters());
    // A horizontal guide is evaluated at the pointer's x and yields a y; a vertical one the other
    // way round. This value, not the stored position, is what the caller receives.
    const int32_t at = GLYPHSTEMS::PositionAt(g, kind == 1 ? q.x : q.y);
    if (!options->HitCoordinate(at, p, kind, t)) continue;
    if (position != nullptr) *position = at;
    return i;
  }
  return -1;
}

int GLYPH::HitTestGuides(const GLYPHOPTIONS* options, const IPOINT& p, int kind, int32_t t, int32_t* position) const {
  return GuideHit(guides, options, p, kind, t, position);
}

// --- nodes and segments ----------------------------------------------------------------

namespace {

// The points of node i of c for the options, mapped (room for 3).
int ViewPoints(const CONTOUR& c, const GLYPHOPTIONS& o, int i, IPOINT* pts) {
  return o.NodeViewPoints(c.GetNode(i), pts, c.Masters(), 0.0);
}

IPOINT Mid(const IPOINT& a, const IPOINT& b) {
  // The sum is formed in double, so two large coordinates cannot overflow before the halving.
  return IPOINT::RoundedFrom(DPOINT((a.x + static_cast<double>(b.x)) / 2.0, (a.y + static_cast<double>(b.y)) / 2.0));
}

}  // namespace

// Builds the quadratic segment controlled by an off-curve node. An on-curve neighbour is itself
// the end point; between two off-curve nodes the end is their midpoint, as in TrueType outlines.
// Controls at (0, 0) and (10, 20) meet at (5, 10). The neighbours wrap around the contour. The
// point callback supplies the coordinates, so the same code serves stored points and mapped ones.
// On a result of 0, out is not written.
int QuadraticPieceAt(const CONTOUR& c, int node, const std::function<IPOINT(int)>& point, IPOINT out[3]) {
  if (node < 0 || node >= c.Count() || !c.GetNode(node)->IsOffCurve()) return 0;
  const int first = c.SubpathStart(node);
  const int last = c.SubpathEnd(node);
  const int prev = node > first ? node - 1 : last;
  const int next = node < last ? node + 1 : first;
  // An off-curve node followed by a cubic forms no quadratic piece.
  if (c.GetNode(next)->IsCurve()) return 0;
  const IPOINT here = point(node);
  out[0] = c.GetNode(prev)->IsOffCurve() ? Mid(point(prev), here) : point(prev);
  out[1] = here;
  out[2] = c.GetNode(next)->IsOffCurve() ? Mid(here, point(next)) : point(next);
  return 1;
}

// Mode bit 1 tests nodes and handles, bit 2 tests segments, and bit 4 limits the segments to those
// with both ends selected. A point hit returns at once, so points win over segments, and among
// points the lowest node index wins. A segment is named by the node that ends it, or by its
// off-curve node if quadratic, and skip leaves out that segment along with the node. Without a
// hit, out is untouched.
int ScanContour(const CONTOUR& c, const GLYPHOPTIONS& o, const IPOINT& p, int32_t t, int mode, int skip, ContourHit* out) {
  const int count = c.Count();
  if (count == 0) return -1;
  std::vector<IPOINT> pts(static_cast<size_t>(count) * 3);
  // All nodes are mapped once up front, three slots each, because a segment test also needs its
  // neighbours' points.
  for (int i = 0; i < count; ++i) ViewPoints(c, o, i, &pts[static_cast<size_t>(i) * 3]);
  const auto at = [&pts](int i, int k) { return pts[static_cast<size_t>(i) * 3 + k]; };
  const auto hit = [&p, t](const IPOINT& q) { return Near(q.x, p.x, t) && Near(q.y, p.y, t); };
  const auto selected = [&c](int i) { return c.GetNode(i)->IsSelected(); };
  const auto prevOf = [&c](int i) { return c.GetNode(i)->IsMove() ? c.SubpathEnd(i) : i - 1; };
  if (mode & 1) {
    for (int i = 0; i < count; ++i) {
      if (i == skip) continue;
      const NODE* node = c.GetNode(i);
      if (((o.flags & 1) || node->IsSelected()) && hit(at(i, 0))) {
        *out = ContourHit{i, 0, 1.0, at(i, 0)};
        return i;
      }
      if (!node->IsCurve()) continue;
      // Handles can be hit when the flag shows them all, or, if the preference allows it, when
      // both ends of their segment are selected.
      const bool handles = (o.flags & 2) || (EnginePrefs().pickSelectedHandles && selected(i) && selected(prevOf(i)));
      for (int k = 1; handles && k <= 2; ++k) {
        if (hit(at(i, k))) {
          *out = ContourHit{i, k, 1.0, at(i, k)};
          return i;
        }
      }
    }
  }
  if ((mode & 2) == 0) return -1;
  int best = -1;
  HITRECORD nearest(p, t);
  nearest.distance2 = -1;
  const auto consider = [&](int i, int part, const HITRECORD& h) {
    // Only a strictly smaller distance replaces the best so far, so of two equally near segments
    // the earlier one stays.
    if (best >= 0 && h.distance2 >= nearest.distance2) return;
    nearest = h;
    best = i;
    *out = ContourHit{i, part, h.t, IPOINT::RoundedFrom(h.hit)};
  };
  for (int i = 0; i < count; ++i) {
    if (i == skip) continue;
    const NODE* node = c.GetNode(i);
    const int prev = prevOf(i);
    // A contour of one node is its own predecessor and has no segment to test.
    if (prev == i || prev < 0) continue;
    // When the last node is off-curve, QuadraticPieceAt already wraps its piece to the first node,
    // so testing a straight line here as well would add a segment that is not drawn. A move node
    // that passes is handled by the line case at the end.
    if (node->IsMove()) {
      // The closing segment, when the contour is closed and has one.
      if ((node->header & kNodeFlag) != 0 || c.GetNode(prev)->IsOffCurve() || at(prev, 0) == at(i, 0)) {
        continue;
      }
    }
    if ((mode & 4) && !(selected(i) && selected(prev))) continue;
    HITRECORD h(p, t);
    if (node->IsCurve()) {
      const CURVE curve(at(prev, 0), at(i, 1), at(i, 2), at(i, 0));
      if (curve.HitTest(h, kMaxFlatPoints)) consider(i, 0, h);
    } else if (node->IsOffCurve()) {
      IPOINT q[3];
      if (!QuadraticPieceAt(c, i, [&at](int n) { return at(n, 0); }, q)) continue;
      const SHORTSPLINE spline(q[0], q[1], q[2]);
      if (spline.HitTest(h, kMaxFlatPoints)) {
        consider(i, 0, h);
      } else if (o.flags & 2) {
        HITRECORD leg(p, t);
        if (VECTOR(q[0], q[1]).HitTest(leg) || VECTOR(q[1], q[2]).HitTest(leg)) consider(i, 3, leg);
      }
    } else if (!c.GetNode(prev)->IsOffCurve()) {
      // A line, unless it ends a quadratic run (that segment is its
      // off-curve node's).
      if (VECTOR(at(prev, 0), at(i, 0)).HitTest(h)) consider(i, 0, h);
    }
  }
  return best;
}

int GLYPH::FindNearest(const GLYPHOPTIONS* options, const IPOINT& p, int32_t t, int mode, int* part, double* param,
                       int skip, IPOINT* at) const {
  int picked = 0;
  // PickNode decides first, whatever the mode. Only if it finds nothing, or finds the node to
  // skip, does ScanContour get its turn.
  const int node = PickNode(options, t, p, &picked);
  if (node >= 0 && node != skip) {
    if (part != nullptr) *part = picked;
    if (param != nullptr) *param = 1.0;
    if (at != nullptr) {
      IPOINT pts[3];
      // The part doubles as an index here: 0 is the node's own point, 1 and 2 are its handles.
      options->NodeViewPoints(GetNode(node), pts, Masters(), 0.0);
      *at = pts[picked];
    }
    return node;
  }
  ContourHit hit;
  const int i = ScanContour(*this, *options, p, t, mode, skip, &hit);
  if (i < 0) return -1;
  if (part != nullptr) *part = hit.part;
  if (param != nullptr) *param = hit.t;
  if (at != nullptr) *at = hit.at;
  return i;
}

// --- components and other masters --------------------------------------------------------

int GLYPH::HitTestComponents(const GLYPHOPTIONS* options, const IPOINT& p, int32_t t, GLYPH* const* glyphs,
                             int glyphCount) const {
  if (components == nullptr) return -1;
  for (int i = 0; i < components->Count(); ++i) {
    // Each component is built as a temporary glyph, freed at the end of its turn. One that cannot
    // be built is passed over, but the index returned still counts it.
    std::unique_ptr<GLYPH> built(components->At(i)->MakeGlyph(glyphs, glyphCount));
    if (built == nullptr) continue;
    built->ResetActive();
    if (built->FindNearest(options, p, t, 3, nullptr, nullptr, -1) >= 0) return i;
  }
  return -1;
}

int GLYPH::HitTestOtherMasters(const GLYPHOPTIONS* options, const IPOINT& p, int32_t t, GLYPH* const* glyphs,
                               int glyphCount) const {
  if (Masters() < 2) return -1;
  for (int m = 0; m < Masters(); ++m) {
    // The shown master is left out, and the others need their bit in masterSet. With masterSet 5
    // and master 0 shown, only master 2 is tested.
    if (m == options->master || (options->masterSet & (1u << m)) == 0) continue;
    // Changing the master in a copy keeps the caller's options intact while the transform and
    // flags stay the same for the test.
    GLYPHOPTIONS o = *options;
    o.master = m;
    ContourHit hit;
    if (ScanContour(*this, o, p, t, 3, -1, &hit) >= 0) return m;
    if (HitTestComponents(&o, p, t, glyphs, glyphCount) >= 0) return m;
  }
  return -1;
}

int GLYPH::ComponentsInRect(const GLYPHOPTIONS* options, const IRECT& rect, DYNARRAY<int32_t>* out,
                            GLYPH* const* glyphs, int glyphCount) const {
  if (components == nullptr) return 0;
  int added = 0;
  for (int i = 0; i < components->Count(); ++i) {
    std::unique_ptr<GLYPH> built(components->At(i)->MakeGlyph(glyphs, glyphCount));
    if (built == nullptr) continue;
    SRECT box;
    built->GetExactBoundsFor(options, &box, nullptr, 0, 0.0, 0);
    // The box has to lie within the rectangle, and a component without any extent is not reported.
    if (box.IsEmpty() || !rect.Contains(IRECT::FromSRECT(box))) continue;
    // Indices are appended after whatever out already holds; the return value counts only the new
    // ones.
    out->Append(&i);
    ++added;
  }
  return added;
}

}  // namespace eng
