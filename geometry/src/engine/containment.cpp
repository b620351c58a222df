// Containment trees: a contour's children are the contours directly inside
// it.  The direction tree orders the contours for Correct path direction;
// the overlap tree decides which traced contours are filled and which are
// holes.
#include <climits>
#include <vector>

#include "engine_state.h"
#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/overlap.h"
#include "kip/geometry/engine/primitives.h"
#include "overlap_internal.h"
#include "overlap_state.h"
#include "relation_table.h"

namespace kip {

using geom_internal::OverlapState;
using geom_internal::ThisOverlapState;

namespace geom_internal {

// The count goes up only once the allocation has succeeded, and FreeContainmentTree takes one off
// per deleted node, so it returns to zero when no tree is left.
ContainmentNode* NewContainmentNode(GeomContour* contour) {
  ContainmentNode* n = Alloc<ContainmentNode>();
  n->contour = contour;
  ++ThisOverlapState().nodeCount;
  return n;
}

// Frees the node, its subtree and its following siblings (iteratively: a
// hostile nesting must not exhaust the stack).
void FreeContainmentTree(ContainmentNode* node) {
  // Both links are pushed before the node is deleted, so nothing is read from freed memory.
  // Following siblings go too, so a caller that wants to free one subtree must first clear that
  // node's nextSibling.
  std::vector<ContainmentNode*> stack;
  if (node) stack.push_back(node);
  while (!stack.empty()) {
    ContainmentNode* n = stack.back();
    stack.pop_back();
    if (n->nextSibling) stack.push_back(n->nextSibling);
    if (n->firstChild) stack.push_back(n->firstChild);
    delete n;
    --ThisOverlapState().nodeCount;
  }
}

namespace {

enum class TreeKind { Direction, DirectionByParent, Overlap };

// The parent is copied from cur so that a later node can reach the enclosing contour from any
// sibling, not just from the first child.
void AppendSibling(ContainmentNode* cur, ContainmentNode* n) {
  cur->nextSibling = n;
  n->prevSibling = cur;
  n->parent = cur->parent;
}

// Overwrites firstChild, so cur must have no children yet; Insert checks this before calling.
void AppendChild(ContainmentNode* cur, ContainmentNode* n) {
  cur->firstChild = n;
  n->parent = cur;
}

// Places n starting at cur; false when n is left out (the caller frees it).
// `relations` answers the overlap tree's relation tests (null: computed
// directly).
bool Insert(ContainmentNode* cur, ContainmentNode* n, TreeKind kind,
            const RelationTable* relations = nullptr) {
  // Each turn compares n with one node, then places n or steps to the next sibling or first child.
  // The relation reads with cur as A and n as B.
  for (;;) {
    int rel;
    // The root carries no contour and stands for the whole plane, so everything counts as inside
    // it.
    if (!cur->contour) {
      rel = GEOM_REL_B_IN_A;
    } else if (kind == TreeKind::Overlap) {
      rel = relations ? relations->Relation(cur->contour, n->contour)
                      : GeomContourRelation(cur->contour, n->contour, false);
    } else {
      rel = GeomContourRelation(cur->contour, n->contour, true);
      if (rel == GEOM_REL_CROSS) {
        if (kind == TreeKind::Direction) {
          // Crossing contours still need a place in the direction tree. One nests in the other
          // only if it is mostly inside and the reverse does not hold; otherwise they become
          // siblings.
          const bool a = ContourMostlyInside(cur->contour, n->contour);
          const bool b = ContourMostlyInside(n->contour, cur->contour);
          rel = a && !b ? GEOM_REL_A_IN_B : (b && !a ? GEOM_REL_B_IN_A : GEOM_REL_APART);
        } else if (!cur->parent || !cur->parent->contour) {
          rel = GEOM_REL_B_IN_A;
        } else {
          // Below the top level the contour around cur decides: if it and n are nested without
          // touching, n becomes a sibling of cur, else a child.
          const int p = GeomContourRelation(cur->parent->contour, n->contour, true);
          rel = (p == GEOM_REL_B_IN_A || p == GEOM_REL_A_IN_B) ? GEOM_REL_APART : GEOM_REL_B_IN_A;
        }
      }
    }
    switch (rel) {
      case GEOM_REL_APART:
      case GEOM_REL_TOUCH:
      case GEOM_REL_CROSS:
        // Just the overlap tree can see a crossing here, since the direction kinds have turned it
        // into another relation above.
        if (rel == GEOM_REL_CROSS && kind == TreeKind::Overlap) return false;
        if (!cur->nextSibling) {
          AppendSibling(cur, n);
          return true;
        }
        cur = cur->nextSibling;
        break;
      case GEOM_REL_B_IN_A_TOUCH:
        if (kind == TreeKind::Overlap) cur->touchesInner = 1;
        [[fallthrough]];
      // A duplicate contour goes below the one already in the tree, so two equal contours get
      // depths 1 and 2 rather than the same depth.
      case GEOM_REL_SAME:
      case GEOM_REL_B_IN_A:
        if (!cur->firstChild) {
          AppendChild(cur, n);
          return true;
        }
        cur = cur->firstChild;
        break;
      case GEOM_REL_A_IN_B:
      case GEOM_REL_A_IN_B_TOUCH: {
        // n encloses cur: cur and its following siblings are taken out and
        // inserted again, cur below n.
        ContainmentNode* prev = cur->prevSibling;
        ContainmentNode* parent = cur->parent;
        if (prev) {
          prev->nextSibling = nullptr;
        } else if (parent) {
          parent->firstChild = nullptr;
        }
        // Take siblings X, Y, Z where n encloses Y and Z. The chain is cut after X, Y goes below
        // n, n is placed after X, and Z, starting again from X, passes it, reaches n and lands
        // beside Y.
        std::vector<ContainmentNode*> moved;
        for (ContainmentNode* m = cur; m;) {
          ContainmentNode* next = m->nextSibling;
          // Cleared links make each node stand alone, so freeing one cannot take its former
          // siblings along. firstChild is kept, so its subtree moves with it.
          m->parent = m->prevSibling = m->nextSibling = nullptr;
          moved.push_back(m);
          m = next;
        }
        ContainmentNode* place = prev ? prev : parent;
        // The sibling chain may have been emptied: start at the parent then.
        auto placeFrom = [&](ContainmentNode* x) {
          ContainmentNode* from = place;
          if (!from) return false;
          return Insert(from, x, kind, relations);
        };
        bool placed = Insert(n, moved[0], kind, relations);
        if (!placed) FreeContainmentTree(moved[0]);
        const bool nPlaced = placeFrom(n);
        for (size_t i = 1; i < moved.size(); ++i) {
          if (!placeFrom(moved[i])) FreeContainmentTree(moved[i]);
        }
        if (!nPlaced) {
          // n is left out: the contours moved below it go with it.
          FreeContainmentTree(n->firstChild);
          n->firstChild = nullptr;
          return false;
        }
        return true;
      }
      default:
        return false;
    }
  }
}

// Inserts a node for `contour` into the tree at root; nodes left out are
// freed at once.  Answers the node, or null when it was left out.
ContainmentNode* InsertContour(ContainmentNode* root, GeomContour* contour, TreeKind kind,
                               const RelationTable* relations = nullptr) {
  ContainmentNode* n = NewContainmentNode(contour);
  // Starting at the first child skips the root; in an empty tree the root itself takes n as its
  // child.
  if (!Insert(root->firstChild ? root->firstChild : root, n, kind, relations)) {
    FreeContainmentTree(n);
    return nullptr;
  }
  return n;
}

// Expects all contours to run the same way on entry. Odd depths keep that direction and even
// depths are reversed, so an outline, its hole and an island in the hole alternate. The flag is
// toggled, not set: a contour already reversed by CorrectDirection and reversed again here ends
// with 0.
void AssignNestingDepth(ContainmentNode* first) {
  struct Item {
    ContainmentNode* node;
    int32_t depth;
  };
  std::vector<Item> stack;
  if (first) stack.push_back({first, 1});
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    for (ContainmentNode* n = it.node; n; n = n->nextSibling) {
      if (it.depth % 2 == 0) {
        GeomContourReverse(n->contour);
        n->contour->reversed ^= 1;
      }
      // Only the stored value is held to the 16-bit range; the parity test above uses the full
      // depth.
      n->contour->depth = static_cast<int16_t>(it.depth > INT16_MAX ? INT16_MAX : it.depth);
      if (n->firstChild) stack.push_back({n->firstChild, it.depth + 1});
    }
  }
}

GeomPath* CorrectDirection(GeomPath* path, TreeKind kind) {
  GeomCheckPath(path);
  OverlapState& s = ThisOverlapState();
  for (GeomContour* c = path->contours; c; c = c->next) {
    GeomCheckInterrupt();
    c->reversed = 0;
    c->depth = 1;
    // Brings every contour to one direction first, so that nesting depth alone decides the final
    // one.
    if (GeomContourDirection(c) == 0) {
      GeomContourReverse(c);
      c->reversed = 1;
    }
  }
  FreeDirectionTree();
  RegisterOverlapRelease();
  s.directionRoot = NewContainmentNode(nullptr);
  try {
    for (GeomContour* c = path->contours; c; c = c->next) {
      GeomCheckInterrupt();
      InsertContour(s.directionRoot, c, kind);
    }
  } catch (...) {
    // An interrupt or a failed allocation passes through here, so the half-built tree is freed
    // before the exception goes on.
    FreeDirectionTree();
    throw;
  }
  AssignNestingDepth(s.directionRoot->firstChild);
  FreeDirectionTree();
  return path;
}

}  // namespace

// The tree stays owned by the overlap state: the next build or FreeOverlapTree invalidates the
// returned root. A null result gives a root without children. Contours that Insert rejects, such
// as crossing ones, have no node and get no winding.
ContainmentNode* BuildOverlapContainmentTree(GeomPath* result, const WindingTable* split) {
  OverlapState& s = ThisOverlapState();
  FreeOverlapTree();
  RegisterOverlapRelease();
  s.overlapRoot = NewContainmentNode(nullptr);
  if (!result) return s.overlapRoot;
  // The contours do not change while the tree is built: their cubics are
  // prepared once for the relation tests.
  const RelationTable relations(result);
  for (GeomContour* c = result->contours; c; c = c->next) {
    GeomCheckInterrupt();
    if (ContainmentNode* n = InsertContour(s.overlapRoot, c, TreeKind::Overlap, &relations)) {
      n->winding = static_cast<int16_t>(ContourInteriorWinding(c, split));
    }
  }
  return s.overlapRoot;
}

}  // namespace geom_internal

int32_t ContainmentNodeCount() { return ThisOverlapState().nodeCount; }

void FreeDirectionTree() {
  OverlapState& s = ThisOverlapState();
  geom_internal::FreeContainmentTree(s.directionRoot);
  s.directionRoot = nullptr;
}

void FreeOverlapTree() {
  OverlapState& s = ThisOverlapState();
  geom_internal::FreeContainmentTree(s.overlapRoot);
  s.overlapRoot = nullptr;
}

namespace {

// Cuts the piece at the first usable crossing with b and recurses into both halves, so a piece
// ends up as at most 16 parts (four levels of halving). Each uncut part is then charged wholly to
// one side.
void AccumulateInsideLength(const GeomCubic& piece, const GeomContour* b, double& inside,
                            double& outside, int16_t depth) {
  if (depth < 4 && b->first) {
    GeomPoint start = b->first->end;
    for (const GeomSegment* s = b->first->next; s; s = s->next) {
      GeomCubic p = piece, q = GeomSegmentCubic(start, *s), p1, p2, q1, q2;
      start = s->end;
      if (!GeomCubicIntersect(p, q, p1, p2, q1, q2)) continue;
      // A cut that leaves a part whose ends coincide, as at the piece's own end point, makes no
      // progress, so the next segment of b is tried.
      if (p1.p3 == p1.p0 || p2.p3 == p2.p0) continue;
      AccumulateInsideLength(p1, b, inside, outside, depth + 1);
      AccumulateInsideLength(p2, b, inside, outside, depth + 1);
      return;
    }
  }
  // Length is estimated as the mean of the control polygon and the chord: a straight piece with
  // arms 10, 10, 10 and chord 30 gives 60 / 2 = 30.
  const double len = (GeomApproxDistance(piece.p0, piece.p1) + GeomApproxDistance(piece.p1, piece.p2) +
                      GeomApproxDistance(piece.p2, piece.p3) + GeomApproxDistance(piece.p3, piece.p0)) /
                     2;
  GeomCubic h1, h2;
  GeomCubicSplit(0.5, piece, h1, h2);
  // The point at parameter 0.5 speaks for the whole part.
  if (GeomContourWindingAt(b, h1.p3.x, h1.p3.y) != 0) {
    inside += len;
  } else {
    outside += len;
  }
}

}  // namespace

// The first segment only supplies the start point. A tie answers false, and so does a contour with
// no further segments, because 0 < 0 fails.
bool ContourMostlyInside(const GeomContour* a, const GeomContour* b) {
  if (!a || !b || !a->first) return false;
  double inside = 0, outside = 0;
  GeomPoint start = a->first->end;
  for (const GeomSegment* s = a->first->next; s; s = s->next) {
    GeomCubic c = GeomSegmentCubic(start, *s);
    start = s->end;
    GeomCubicDegenerateLine(c);
    AccumulateInsideLength(c, b, inside, outside, 0);
  }
  return outside < inside;
}

GeomPath* GeomPathCorrectDirection(GeomPath* path) {
  return geom_internal::CorrectDirection(path, geom_internal::TreeKind::Direction);
}

GeomPath* GeomPathCorrectDirectionByParent(GeomPath* path) {
  return geom_internal::CorrectDirection(path, geom_internal::TreeKind::DirectionByParent);
}

// Reads what the last direction correction stored in the contour. A negative index or a missing
// contour gives depth 0 and false.
bool GeomPathContourNesting(GeomPath* path, int16_t index, int16_t& depth) {
  GeomCheckPath(path);
  depth = 0;
  if (index < 0) return false;
  GeomContour* c = GeomPathContourAt(path, index);
  if (!c) return false;
  depth = c->depth;
  return c->reversed != 0;
}

}  // namespace kip
