// Selection, dirty areas and edits of a glyph view: selecting by contour
// and rectangle, the active node and focus, moving the selection (with or
// without its handles), transforming it, and moving nodes with the rest of
// their contour interpolated.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kip/engine/contour_helpers.h"
#include "kip/engine/glyph.h"

#include "glyph_view_internal.h"

namespace eng {

namespace {

// Edits change nodes in place and report what has to be redrawn by adding the affected nodes to
// the bounds kept in GLYPHOPTIONS. Where points or the active node change, the neighbourhood is
// added before the change and again after it, so both the old and the new place are covered. Some
// methods start those bounds afresh with ResetBounds and others add to what is there, so a caller
// must know which kind it uses. MoveSelection, scaling, rotating, slanting and mirroring share
// TransformSelection, while MoveSelectedNodes has its own rules for handles. MoveWithInterpolation
// takes no options and gathers no area.
constexpr double kPi = 3.14159265358979323846;

void AddNodeAt(const GLYPH& g, GLYPHOPTIONS* o, int i) {
  if (i >= 0 && i < g.Count()) o->AddNode(g.GetNode(i), g.Masters(), 0.0);
}

// The node before i along its contour (a move node's is the contour's last).
int PrevNode(const CONTOUR& c, int i) { return c.GetNode(i)->IsMove() ? c.SubpathEnd(i) : i - 1; }

// The node i with the nodes whose drawing depends on it: its neighbours
// and its contour's ends.
void AddNeighbourhood(const GLYPH& g, GLYPHOPTIONS* o, int i) {
  // Callers may pass -1 for "no node", as SetActiveNode does when nothing was or will be active.
  if (i < 0 || i >= g.Count()) return;
  AddNodeAt(g, o, PrevNode(g, i));
  AddNodeAt(g, o, i);
  const int last = g.SubpathEnd(i);
  // The successor wraps: in a contour of nodes 4 to 7, node 7 is followed by 4, which covers the
  // closing segment.
  AddNodeAt(g, o, i < last ? i + 1 : g.SubpathStart(i));
  if (i == last) AddNodeAt(g, o, g.SubpathStart(i));
  if (g.GetNode(i)->IsMove()) AddNodeAt(g, o, last);
}

}  // namespace

void GLYPH::AddSelectedNodes(GLYPHOPTIONS* options) const {
  options->ResetBounds();
  for (int i = 0; i < Count(); ++i) {
    if (GetNode(i)->IsSelected()) AddNodeAt(*this, options, i);
  }
}

// The result refers to the options' own bounds, not to a copy, so the next call that resets or
// extends them changes it. Read or copy it before using the options again.
const SRECT& GLYPH::SelectedControlBounds(GLYPHOPTIONS* options) const {
  options->ResetBounds();
  for (int i = 0; i < Count(); ++i) {
    const NODE* node = GetNode(i);
    if (!node->IsSelected()) continue;
    IPOINT pts[3];
    const int n = options->NodeViewPoints(node, pts, Masters(), 0.0);
    options->AddPoint(pts[0]);
    // Both handles count only when the whole segment is selected, that is, this node and the one
    // before it. A lone selected curve node contributes just its end point.
    if (node->IsCurve() && n == 3 && GetNode(PrevNode(*this, i))->IsSelected()) {
      options->AddPoint(pts[1]);
      options->AddPoint(pts[2]);
    }
  }
  return options->bounds;
}

// Works in two passes: without keep the old selection is cleared, then the nodes inside the
// rectangle are toggled. After the clearing a toggle can only select; with keep, a node that was
// already selected is switched off. Only the nodes' own points are tested, not their handles. With
// testOnly nothing is modified and the result tells whether a real call would touch a node, so
// reselecting the same nodes without keep also gives 1.
int GLYPH::SelectInRect(GLYPHOPTIONS* options, const IRECT& rect, int keep, int testOnly) {
  int changed = 0;
  if (!keep) {
    for (int i = 0; i < Count(); ++i) {
      NODE* node = GetNode(i);
      if (!node->IsSelected()) continue;
      changed = 1;
      if (testOnly) continue;
      node->Deselect();
      AddNodeAt(*this, options, i);
    }
  }
  for (int i = 0; i < Count(); ++i) {
    IPOINT pts[3];
    options->NodeViewPoints(GetNode(i), pts, Masters(), 0.0);
    if (!rect.Contains(pts[0])) continue;
    changed = 1;
    if (testOnly) continue;
    GetNode(i)->ToggleSelected();
    AddNodeAt(*this, options, i);
  }
  return changed;
}

void GLYPH::DeselectContour(GLYPHOPTIONS* options, int node) {
  if (node < 0 || node >= Count()) return;
  for (int i = SubpathStart(node); i <= SubpathEnd(node); ++i) {
    GetNode(i)->Deselect();
    AddNodeAt(*this, options, i);
  }
}

void GLYPH::ToggleContour(GLYPHOPTIONS* options, int node) {
  if (node < 0 || node >= Count()) return;
  for (int i = SubpathStart(node); i <= SubpathEnd(node); ++i) {
    GetNode(i)->ToggleSelected();
    AddNodeAt(*this, options, i);
  }
}

int GLYPH::IsContourSelected(int node) const {
  if (node < 0 || node >= Count()) return 0;
  for (int i = SubpathStart(node); i <= SubpathEnd(node); ++i) {
    if (!GetNode(i)->IsSelected()) return 0;
  }
  return 1;
}

// Contours are told apart by the index of their first node, which no two of them share.
int GLYPH::InDifferentContours(int a, int b) const { return SubpathStart(a) != SubpathStart(b) ? 1 : 0; }

// With t other than 1 (a point inside the segment): whether the node and
// the node before it are both selected.  With t = 1 (the node itself):
// flag clear, whether the node is selected; flag set, whether it and the
// node before it are (0 for node 0).
int GLYPH::IsSegmentSelected(int node, int flag, double t) const {
  if (node < 0 || node >= Count()) return 0;
  const bool here = GetNode(node)->IsSelected();
  // For a move node the previous node is the contour's last, so this asks about the closing
  // segment.
  const auto withPrevious = [&] { return here && GetNode(PrevNode(*this, node))->IsSelected() ? 1 : 0; };
  if (t != 1.0) return withPrevious();
  if (!flag) return here ? 1 : 0;
  return node == 0 ? 0 : withPrevious();
}

void GLYPH::AddNodeRange(GLYPHOPTIONS* options, int first, int last) const {
  if (first < 0 || last < 0 || first >= Count() || last >= Count()) return;
  // A last below first means a stretch that runs through the contour's end. In a contour of nodes
  // 4 to 9, first 8 and last 5 add 4 and 5, then 8 and 9. This counts on both indices lying in the
  // same contour.
  if (last >= first) {
    for (int i = first; i <= last; ++i) AddNodeAt(*this, options, i);
    return;
  }
  for (int i = SubpathStart(last); i <= last; ++i) AddNodeAt(*this, options, i);
  for (int i = first; i <= SubpathEnd(first); ++i) AddNodeAt(*this, options, i);
}

int GLYPH::SetActiveNode(GLYPHOPTIONS* options, int node, int part, int force) {
  // Too large an index becomes the last node: with 10 nodes, 12 turns into 9. In an empty glyph it
  // becomes -1, no active node.
  if (node >= Count()) node = Count() - 1;
  if (node < -1) node = -1;
  if (node == activeNode && part == activePart && !force) return 0;
  // The old node's surroundings must be added while activeNode still names it; afterwards they
  // could no longer be found.
  AddNeighbourhood(*this, options, activeNode);
  activeNode = node;
  activePart = part;
  AddNeighbourhood(*this, options, activeNode);
  return 1;
}

int GLYPH::SetFocus(GLYPHOPTIONS* options, int kind, int index, int point) {
  // Only going from no focus to no focus counts as no change. Setting the same non-zero kind again
  // still adds the area and returns 1.
  if (kind == 0 && focusKind == 0) return 0;
  AddFocus(options);
  // The kind is stored before FocusIsPoint is asked, since that call takes no argument and so
  // judges the glyph's current focus. For other kinds the point is stored as 0.
  focusKind = static_cast<int16_t>(kind);
  focusIndex = index;
  focusPoint = static_cast<int16_t>(FocusIsPoint() ? point : 0);
  AddFocus(options);
  return 1;
}

// Hands QuadraticPieceAt the stored points of one master, so the piece comes out in glyph units,
// without the view's transform or a blend.
int GLYPH::QuadraticSegmentAt(int node, int master, IPOINT out[3]) const {
  if (master < 0 || master >= Masters()) return 0;
  const int n = Masters();
  return QuadraticPieceAt(
      *this, node, [this, n, master](int i) {
        const SPOINT* q = GetNode(i)->PointAt(n, master, 0);
        return IPOINT(q->x, q->y);
      }, out);
}

// --- moving and transforming the selection ------------------------------------------------

void GLYPH::MoveSelectedNodes(GLYPHOPTIONS* options, const IPOINT& delta, int mode) {
  const int m = options->master;
  // A blended view (master -1) has no stored points of its own to move, so the call ends before
  // anything is dropped or reset.
  if (m < 0 || m >= Masters()) return;
  DropTrueTypeData();
  options->ResetBounds();
  const int n = Masters();
  const SPOINT d(static_cast<int16_t>(delta.x), static_cast<int16_t>(delta.y));
  const auto move = [&](NODE* node, int k) {
    SPOINT* p = node->PointAt(n, m, k);
    *p = SPOINT(static_cast<int16_t>(p->x + d.x), static_cast<int16_t>(p->y + d.y));
  };
  // What moves is decided from the selection before anything moves.
  std::vector<int> touched;
  for (int i = 0; i < Count(); ++i) {
    if (GetNode(i)->IsSelected()) touched.push_back(i);
  }
  // This pass covers the places the nodes leave, and the same pass after the move covers where
  // they arrive.
  for (int i : touched) AddNeighbourhood(*this, options, i);
  for (int i : touched) {
    NODE* node = GetNode(i);
    // Mode bit 0: a corner keeps its handles where they are.
    const bool handles = (mode & 1) == 0 || (node->header & kNodeSmooth) != 0;
    // The first handle of a curve belongs to the node before it. If that node stays, only the end
    // point and the second handle move; if it is selected too, the segment moves as a whole,
    // handles included, whatever the mode.
    if (node->IsCurve() && !GetNode(PrevNode(*this, i))->IsSelected()) {
      move(node, 0);
      if (handles) move(node, 2);
    } else {
      for (int k = 0; k < node->PointCount(); ++k) move(node, k);
    }
    const int last = SubpathEnd(i);
    const int next = i < last ? i + 1 : -1;
    // The following curve's first handle goes with this node, but only if that curve's node is not
    // selected. A selected one moves all its points in its own turn, and the handle would be
    // shifted twice.
    if (next >= 0 && GetNode(next)->IsCurve() && !GetNode(next)->IsSelected() && handles) move(GetNode(next), 1);
  }
  for (int i : touched) AddNeighbourhood(*this, options, i);
}

// Without options, master 0 is transformed and no area is gathered. With options, the area is
// added to the bounds already there, as there is no reset.
void GLYPH::TransformSelection(GLYPHOPTIONS* options, const POINTOP& op, const IPOINT& c2, int all) {
  const int m = options != nullptr ? options->master : 0;
  if (m < 0 || m >= Masters()) return;
  const int n = Masters();
  const auto map = [&](NODE* node, int k) {
    SPOINT* p = node->PointAt(n, m, k);
    const IPOINT q = op.Apply(IPOINT(p->x, p->y), c2);
    *p = SPOINT(static_cast<int16_t>(q.x), static_cast<int16_t>(q.y));
  };
  std::vector<int> chosen;
  for (int i = 0; i < Count(); ++i) {
    if (all || GetNode(i)->IsSelected()) chosen.push_back(i);
  }
  if (options != nullptr) {
    for (int i : chosen) AddNeighbourhood(*this, options, i);
  }
  // Every handle has one owner: the second belongs to its own node, the first to the node before.
  // So even with all set, no point is mapped twice.
  for (int i : chosen) {
    NODE* node = GetNode(i);
    map(node, 0);
    if (node->IsCurve()) map(node, 2);
    // A point carries both of its handles: the next cubic's first one too.
    if (i + 1 < Count() && i < SubpathEnd(i) && GetNode(i + 1)->IsCurve()) map(GetNode(i + 1), 1);
  }
  if (options != nullptr) {
    for (int i : chosen) AddNeighbourhood(*this, options, i);
  }
}

void GLYPH::MoveSelection(GLYPHOPTIONS* options, int32_t dx, int32_t dy, int all) {
  TransformSelection(options, POINTOP{POINTOP::kMove, static_cast<double>(dx), static_cast<double>(dy)}, IPOINT(0, 0),
                     all);
}

void GLYPH::ScaleSelection(GLYPHOPTIONS* options, double sx, double sy, const IPOINT& c2, int all) {
  TransformSelection(options, POINTOP{POINTOP::kScale, sx, sy}, c2, all);
}

void GLYPH::RotateSelection(GLYPHOPTIONS* options, double degrees, const IPOINT& c2, int all) {
  const double r = degrees * kPi / 180.0;
  // The operation carries sine first, then cosine, worked out once for all points; 90 degrees
  // gives 1 and practically 0.
  TransformSelection(options, POINTOP{POINTOP::kRotate, std::sin(r), std::cos(r)}, c2, all);
}

void GLYPH::SlantSelection(GLYPHOPTIONS* options, double kx, double ky, const IPOINT& c2, int all) {
  TransformSelection(options, POINTOP{POINTOP::kSlant, kx, ky}, c2, all);
}

void GLYPH::MirrorSelection(GLYPHOPTIONS* options, double dx, double dy, const IPOINT& c2, int all) {
  TransformSelection(options, POINTOP{POINTOP::kMirror, dx, dy}, c2, all);
}

// Positions in moves are absolute targets, and every new point is computed from the outline in
// before. Passing the same before on each step of a drag therefore keeps rounding from piling up.
// An outline with another node or master count is refused, as its indices would not match.
void GLYPH::MoveWithInterpolation(const NODEMOVE* moves, int count, int master, const CONTOUR* before) {
  if (moves == nullptr || count <= 0 || master < 0 || master >= Masters()) return;
  if (before == nullptr) before = this;
  if (before->Count() != Count() || before->Masters() != Masters()) return;
  const int n = Masters();
  std::vector<NODEMOVE> sorted;
  for (int k = 0; k < count; ++k) {
    if (moves[k].node >= 0 && moves[k].node < Count()) sorted.push_back(moves[k]);
  }
  if (sorted.empty()) return;
  // Node order lets the loop below collect the moves contour by contour and walk from one moved
  // node to the next.
  std::stable_sort(sorted.begin(), sorted.end(), [](const NODEMOVE& a, const NODEMOVE& b) { return a.node < b.node; });
  // A copy of the old points: `before` may be this outline.
  const CONTOUR old(before);
  const auto oldPoint = [&](int i, int k) {
    const SPOINT* q = old.GetNode(i)->PointAt(n, master, k);
    return IPOINT(q->x, q->y);
  };
  const auto set = [&](int i, int k, const IPOINT& q) {
    *GetNode(i)->PointAt(n, master, k) = SPOINT(static_cast<int16_t>(q.x), static_cast<int16_t>(q.y));
  };
  const auto shiftNode = [&](int i, const IPOINT& d) {
    for (int k = 0; k < GetNode(i)->PointCount(); ++k) set(i, k, oldPoint(i, k) + d);
  };
  const auto displacement = [&](const NODEMOVE& mv) { return mv.position - oldPoint(mv.node, 0); };
  // One usable move shifts the entire glyph, all contours included. With several, a contour
  // holding just one is shifted as a unit, and a contour holding none is left alone.
  if (sorted.size() == 1) {
    const IPOINT d = displacement(sorted[0]);
    for (int i = 0; i < Count(); ++i) shiftNode(i, d);
    return;
  }
  size_t k = 0;
  while (k < sorted.size()) {
    const int first = SubpathStart(sorted[k].node);
    const int last = SubpathEnd(sorted[k].node);
    std::vector<NODEMOVE> here;
    while (k < sorted.size() && sorted[k].node <= last) here.push_back(sorted[k++]);
    if (here.size() == 1) {
      const IPOINT d = displacement(here[0]);
      for (int i = first; i <= last; ++i) shiftNode(i, d);
      continue;
    }
    // Moved nodes take their handles along by the same displacement; the interpolation below skips
    // these nodes.
    for (const NODEMOVE& mv : here) shiftNode(mv.node, displacement(mv));
    // The stretches between consecutive moved nodes, around the contour.
    const int length = last - first + 1;
    for (size_t j = 0; j < here.size(); ++j) {
      const NODEMOVE& a = here[j];
      const NODEMOVE& b = here[(j + 1) % here.size()];
      const IPOINT ra = oldPoint(a.node, 0);
      const IPOINT rb = oldPoint(b.node, 0);
      // With contour 4 to 8 and moved nodes 5 and 7, the first stretch is node 6. The second
      // starts at offset 4 (node 8), wraps to node 4 and stops at 5. Adjacent moved nodes leave an
      // empty stretch.
      for (int i = a.node + 1 - first;; ++i) {
        const int node = first + i % length;
        if (node == b.node) break;
        for (int p = 0; p < GetNode(node)->PointCount(); ++p) {
          set(node, p, InterpolatePoint(ra, rb, a.position, b.position, oldPoint(node, p)));
        }
      }
    }
  }
}

}  // namespace eng
