// Links between stems and outline nodes, and the link-edit bracket.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kip/engine/glyph.h"

namespace eng {
namespace {

// Largest distance, inclusive, at which a node still counts as lying on a stem edge: for an edge
// at 700, a node at 697 fits and one at 696 does not.
constexpr int kTolerance = 3;

// Coordinate of point 0 of node n in master m (y for kind 1, x for kind 2).
int Coord(const NODE* n, int masters, int m, int kind) {
  const SPOINT* p = n->PointAt(masters, m, 0);
  return kind == 1 ? p->y : p->x;
}

// Calls visit(i, node) for nodes 0 .. count - 1 in buffer order: the nodes
// GetNode answers, stepped through without an index look-up each.  Stops
// where a node would lie beyond the used bytes.
template <typename Visit>
void ForEachNode(const CONTOUR& outline, Visit visit) {
  // Count and end are taken once, so the visitor must not add or delete nodes. It returns false to
  // stop the walk.
  const int masters = outline.Masters(), count = outline.Count();
  const uint8_t* end = outline.Buffer() + outline.Used();
  const NODE* n = outline.GetNode(0);
  for (int i = 0; i < count && n != nullptr; ++i) {
    if (!visit(i, n)) return;
    n = n->Next(masters);
    if (reinterpret_cast<const uint8_t*>(n) >= end) n = nullptr;
  }
}

}  // namespace

// Finds the nodes a stem can hang on, in three passes over the on-curve nodes: one for the stem's
// near edge, the best partner on the far edge, then a better near node for that partner. A
// negative master tests all masters together. row must hold one HINT per outline master, since the
// ghost test reads each of them even when one master is asked for.
int GLYPHHINTS::FindLinkForHint(const CONTOUR* outline, const HINT* row, int kind, int master, HINTLINK* link) {
  if (outline == nullptr || row == nullptr || link == nullptr || (kind != 1 && kind != 2)) return 0;
  const int masters = outline->Masters();
  if (master >= masters) return 0;
  const int m0 = master >= 0 ? master : 0, m1 = master >= 0 ? master + 1 : masters;
  bool ghost20 = true, ghost21 = true;
  for (int m = 0; m < masters; ++m) {
    ghost20 = ghost20 && (row[m].width == 20 || row[m].width == -20);
    ghost21 = ghost21 && row[m].width == -21;
  }
  // A stem of width -21 in each master is anchored at position + width: position 21 gives the edge
  // 0. Others are anchored at position.
  auto target = [&](int m) { return ghost21 ? row[m].position + row[m].width : row[m].position; };
  auto distance = [&](const NODE* n, auto at) {
    int best = INT32_MAX;
    // The smallest distance over the tested masters counts, so a node near the edge in one master
    // is enough to be a candidate.
    for (int m = m0; m < m1; ++m) best = std::min(best, std::abs(Coord(n, masters, m, kind) - at(m)));
    return best;
  };
  auto cost = [&](const NODE* n, const NODE* other, auto at) {
    double c = 0;
    for (int m = m0; m < m1; ++m) {
      const SPOINT* a = n->PointAt(masters, m, 0);
      const SPOINT* b = other->PointAt(masters, m, 0);
      const double dx = a->x - b->x, dy = a->y - b->y;
      // One unit off the edge costs as much as a partner 10000 units away (10000 squared is the
      // factor), so closeness to the edge usually decides and node distance settles ties.
      c += std::abs(Coord(n, masters, m, kind) - at(m)) * 100000000.0 + dx * dx + dy * dy;
    }
    return c;
  };
  int first = -1, nearest = -1, nearestDistance = INT32_MAX;
  ForEachNode(*outline, [&](int i, const NODE* n) {
    if (n->IsOffCurve()) return true;
    bool exact = true;
    for (int m = m0; m < m1 && exact; ++m) exact = Coord(n, masters, m, kind) == target(m);
    if (exact) first = i;
    const int d = distance(n, target);
    if (d < nearestDistance) {
      nearestDistance = d;
      nearest = i;
    }
    // An exact hit in the tested masters ends the walk. Without one the nearest node is kept, the
    // earlier one on a tie.
    return first < 0;
  });
  if (first < 0 && nearestDistance <= kTolerance) first = nearest;
  const bool ghost = kind == 1 && (ghost20 || ghost21);
  if (ghost) {
    if (first < 0) return 0;
    *link = HINTLINK{first, row[0].width == -20 ? -2 : -1};
    // A width other than 20 in master 0 settles for the one-node link. 20 may also be a real stem,
    // so the search for a far edge goes on, and the ghost link stands if none is found.
    if (row[0].width != 20) return 1;
  }
  if (first < 0) return 0;
  auto far = [&](int m) { return row[m].position + row[m].width; };
  auto near = [&](int m) { return static_cast<int>(row[m].position); };
  double best = 1e16;
  int second = -1;
  const NODE* firstNode = outline->GetNode(first);
  ForEachNode(*outline, [&](int i, const NODE* n) {
    if (n->IsOffCurve() || distance(n, far) > kTolerance) return true;
    const double c = cost(n, firstNode, far);
    if (c < best) {
      best = c;
      second = i;
    }
    return true;
  });
  if (second < 0) return ghost ? 1 : 0;
  const NODE* secondNode = outline->GetNode(second);
  ForEachNode(*outline, [&](int i, const NODE* n) {
    if (n->IsOffCurve() || distance(n, near) > kTolerance) return true;
    const double c = cost(n, secondNode, near);
    // best still holds the cost from the second pass, so the near node changes only when the new
    // pair costs less than the one already found.
    if (c < best) {
      best = c;
      first = i;
    }
    return true;
  });
  *link = HINTLINK{first, second};
  return 1;
}

// Turns links into stems and drops them all, including those that do not resolve. A stem that
// already exists is not added twice.
int GLYPH::LinksToHints() {
  if (maskShown || hints == nullptr) return 0;
  if (!HasParts(kPartHorizontalLinks | kPartVerticalLinks)) return 0;
  for (int kind = 1; kind <= 2; ++kind) {
    const DYNARRAY<HINTLINK>* links = kind == 1 ? hints->HorizontalLinks() : hints->VerticalLinks();
    DYNARRAY<HINT>& rows = kind == 1 ? hints->Horizontal() : hints->Vertical();
    for (int i = 0; links != nullptr && i < links->Count(); ++i) {
      HINT row[16] = {};
      if (Masters() > 16 || !GLYPHHINTS::ResolveLink(*links->At(i), this, kind == 1, row)) continue;
      // At(Count()) extends the list by one row, which is then filled.
      if (hints->FindHint(kind, row) < 0) std::memcpy(rows.At(rows.Count()), row, sizeof(HINT) * hints->Masters());
    }
  }
  hints->DropLinks();
  return 1;
}

int GLYPH::HintsToLinks(int firstHorizontal, int firstVertical, int master) {
  // The search reads a stem per outline master, so hints with fewer masters are refused.
  if (maskShown || hints == nullptr || hints->Masters() < Masters()) return 0;
  int converted = 0;
  for (int kind = 1; kind <= 2; ++kind) {
    const int from = kind == 1 ? firstHorizontal : firstVertical;
    if (from < 0) continue;
    DYNARRAY<HINT>& rows = kind == 1 ? hints->Horizontal() : hints->Vertical();
    // i moves on only when no link was found; after a deletion the next row has slid into place i.
    for (int i = from; i < rows.Count();) {
      HINTLINK link;
      if (!GLYPHHINTS::FindLinkForHint(this, rows.At(i), kind, master, &link)) {
        ++i;
        continue;
      }
      DYNARRAY<HINTLINK>& links = hints->LinksFor(kind == 1);
      // The stem goes even when an equal link already exists; only the second link is left out.
      if (GLYPHHINTS::FindLink(&links, link) < 0) links.Append(&link);
      rows.Delete(i, 1, false);
      converted = 1;
    }
  }
  if (converted) hints->ClearReplacement();
  return converted;
}

int GLYPH::HintToLink(int hint, int kind, int commit) {
  // The search reads one stem per master of the outline.
  if (maskShown || hints == nullptr || hints->Masters() < Masters() || (kind != 1 && kind != 2)) return 0;
  DYNARRAY<HINT>& rows = kind == 1 ? hints->Horizontal() : hints->Vertical();
  if (hint < 0 || hint >= rows.Count()) return 0;
  HINTLINK link;
  if (!GLYPHHINTS::FindLinkForHint(this, rows.At(hint), kind, -1, &link)) return 0;
  // Without commit this is a dry run that tells whether a link could be made.
  if (!commit) return 1;
  DYNARRAY<HINTLINK>& links = hints->LinksFor(kind == 1);
  if (GLYPHHINTS::FindLink(&links, link) < 0) links.Append(&link);
  rows.Delete(hint, 1, false);
  hints->ClearReplacement();
  return 1;
}

// The result is 1 whenever the link existed, whether or not a stem was added for it.
int GLYPH::LinkToHint(int link, int kind) {
  if (maskShown || hints == nullptr || (kind != 1 && kind != 2)) return 0;
  DYNARRAY<HINTLINK>* links = kind == 1 ? hints->HorizontalLinks() : hints->VerticalLinks();
  if (links == nullptr || link < 0 || link >= links->Count()) return 0;
  HINT row[16] = {};
  // A link naming a node the outline lacks resolves to nothing: it is
  // dropped without adding a stem.
  if (Masters() <= 16 && GLYPHHINTS::ResolveLink(*links->At(link), this, kind == 1, row) &&
      hints->FindHint(kind, row) < 0) {
    DYNARRAY<HINT>& rows = kind == 1 ? hints->Horizontal() : hints->Vertical();
    std::memcpy(rows.At(rows.Count()), row, sizeof(HINT) * hints->Masters());
  }
  links->Delete(link, 1, false);
  return 1;
}

// Brackets an outline edit: links become stems that live through it, and EndLinkEdit looks up
// their nodes afresh. Calls may nest; the outermost pair does the work.
void GLYPH::BeginLinkEdit() {
  if (maskShown || hints == nullptr) return;
  if (++hints->linkEditDepth != 1) return;
  if (!HasParts(kPartHorizontalLinks | kPartVerticalLinks)) return;
  hints->ClearReplacement();
  // Taken before LinksToHints appends. With 5 horizontal stems the converted links start at row 5,
  // so EndLinkEdit leaves rows 0 to 4 alone.
  hints->firstLinkHorizontal = hints->Horizontal().Count();
  hints->firstLinkVertical = hints->Vertical().Count();
  LinksToHints();
}

void GLYPH::EndLinkEdit() {
  if (maskShown || hints == nullptr || hints->linkEditDepth == 0) return;
  if (--hints->linkEditDepth != 0) return;
  // Both are negative when the bracket opened without links, and then there is nothing to turn
  // back.
  if (hints->firstLinkHorizontal < 0 && hints->firstLinkVertical < 0) return;
  HintsToLinks(hints->firstLinkHorizontal, hints->firstLinkVertical, -1);
  hints->firstLinkHorizontal = hints->firstLinkVertical = -1;
}

}  // namespace eng
