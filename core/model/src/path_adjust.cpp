// Adjustments that keep an outline's contours what they are: aligning and
// retracting the selected points, snapping to a grid, the direction of the
// selected contours, start points and the correction of all directions.
#include <algorithm>
#include <cmath>

#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/runtime/list.h"
#include "path_private.h"
#include "path_select_private.h"

namespace kip {

namespace {
// Moves, snaps, reverses and restarts the contours of a path. Aligning and retracting work through
// ChangeSelectedInCopy and hand back a changed copy, or null when the object is not a path; the
// other operations edit the given path in place. Those go through EachContour to reach nested
// contours, and triple edits reach the contour through the visitor's changed mark. Selection is
// read from the anchor's flag, so a selected control alone does not count.
Obj CopyOf(Obj path) {
  if (!path || !ObjectIsKindOf(path, kClass_GenericPath)) return nullptr;
  return Send<sel::Clone_t>(path);
}

// Adds in 64 bits, since the sum of two Fixed values can overflow 32, and then holds the result
// within the coordinate limit.
Fixed AddClamped(Fixed v, int64_t d) {
  return static_cast<Fixed>(std::clamp<int64_t>(int64_t{v} + d, -int64_t{kFixedCoordMax}, kFixedCoordMax));
}

// Runs fn on every contour of the path (nested composites entered,
// component references left alone).
void EachContour(Obj path, const std::function<void(Obj)>& fn, int depth = 0) {
  // The depth limit ends the recursion even if composites are nested without end.
  if (!path || depth > kMaxComponentDepth) return;
  if (IsComposite(path)) {
    Obj list = PathList(path);
    if (!list) return;
    const int32_t n = MListSize(list);
    for (int32_t i = 0; i < n; ++i) {
      Obj e = MListAt(list, i);
      if (e && ObjectIsKindOf(e, kClass_GenericPath)) EachContour(e, fn, depth + 1);
    }
  } else if (IsTripleContour(path)) {
    fn(path);
  }
}

bool HasSelectedAnchor(Obj contour) {
  bool found = false;
  PathEachTriple(contour, [&](TripleVisit* v) {
    // Each visit overwrites found, so the result depends on the walk ending at the first true;
    // otherwise a later unselected anchor would clear it.
    found = (v->triple.anchor.flags & kPointSelected) != 0;
    return found;
  });
  return found;
}
}  // namespace

namespace {
// A copy of the path in which fn has changed every triple whose anchor is
// selected; the copy is freed when a failure passes.
Obj ChangeSelectedInCopy(Obj path, const std::function<void(PathTriple*)>& fn) {
  Obj copy = CopyOf(path);
  if (!copy) return nullptr;
  try {
    PathEachTriple(copy, [&](TripleVisit* v) {
      if (!(v->triple.anchor.flags & kPointSelected)) return false;
      // Kept to compare afterwards, so that triples fn leaves alone are not marked as changed.
      const PathTriple before = v->triple;
      fn(&v->triple);
      const PathTriple& t = v->triple;
      v->changed = !(t.in == before.in && t.anchor == before.anchor && t.out == before.out);
      return false;
    });
  } catch (...) {
    // The caller has not received the copy yet, so nobody else could free it.
    ObjectFree(copy);
    throw;
  }
  return copy;
}
}  // namespace

Obj PathAlignSelected(Obj path, bool xAxis, Fixed value) {
  return ChangeSelectedInCopy(path, [&](PathTriple* t) {
    // One shift, taken from the anchor before the loop changes it, moves all three points and so
    // keeps the handles' shape: with value 300, an anchor at 250 and a control at 200 go to 300
    // and 250.
    const int64_t d = int64_t{value} - (xAxis ? t->anchor.x : t->anchor.y);
    if (d == 0) return;
    for (PathPoint* p : {&t->in, &t->anchor, &t->out}) (xAxis ? p->x : p->y) = AddClamped(xAxis ? p->x : p->y, d);
  });
}

Obj PathRetractSelectedControls(Obj path) {
  return ChangeSelectedInCopy(path, [](PathTriple* t) {
    for (PathPoint* c : {&t->in, &t->out}) {
      c->x = t->anchor.x;
      c->y = t->anchor.y;
    }
    // With the controls now lying on the anchor, the auto-control mark is taken off all three
    // points.
    for (PathPoint* p : {&t->in, &t->anchor, &t->out}) p->flags &= static_cast<uint16_t>(~kPointAutoControl);
  });
}

bool PathSnapToGrid(Obj path, double grid, uint32_t options, bool all) {
  // A grid that is not a positive finite length would divide by zero or
  // turn every coordinate into nonsense: nothing moves.
  if (!(grid > 0) || !std::isfinite(grid)) return false;
  auto snap = [grid](Fixed v) {
    const double units = FixedToDouble(v);
    // Rounds to the nearest grid line, halves upward: on a grid of 10, 25 goes to 30 and -25 to
    // -20.
    const double s = grid * std::floor(units / grid + 0.5);
    // A result outside the coordinate range leaves the value where it was instead of clamping it
    // off the grid.
    if (!std::isfinite(s) || std::fabs(s) > FixedToDouble(kFixedCoordMax)) return v;
    return DoubleToFixed(s);
  };
  bool any = false;
  EachContour(path, [&](Obj contour) {
    PathEachTriple(contour, [&](TripleVisit* v) {
      PathTriple& t = v->triple;
      if (!all && !(t.anchor.flags & kPointSelected)) return false;
      const PathTriple before = t;
      const Fixed x = snap(t.anchor.x), y = snap(t.anchor.y);
      const int64_t dx = int64_t{x} - t.anchor.x, dy = int64_t{y} - t.anchor.y;
      if (dx != 0 || dy != 0) {
        t.anchor.x = x;
        t.anchor.y = y;
        // The controls take the anchor's shift, which keeps the handles' length and direction.
        for (PathPoint* c : {&t.in, &t.out}) {
          c->x = AddClamped(c->x, dx);
          c->y = AddClamped(c->y, dy);
        }
      }
      // Snaps the controls themselves as well, after they have followed the anchor; this may bend
      // the handles.
      if (options & 0x2) {
        for (PathPoint* c : {&t.in, &t.out}) {
          c->x = snap(c->x);
          c->y = snap(c->y);
        }
      }
      if (!(t.in == before.in && t.anchor == before.anchor && t.out == before.out)) {
        v->changed = 1;
        any = true;
      }
      return false;
    });
  });
  return any;
}

// Finds the one contour with a selected anchor, or the one selected component reference, at any
// permitted depth. Null means none or more than one; several tells the two apart.
Obj PathSingleSelectedContour(Obj path, bool* several) {
  Obj single = nullptr;
  bool many = false;
  std::function<void(Obj, int)> visit = [&](Obj p, int depth) {
    if (!p || many || depth > kMaxComponentDepth) return;
    bool flagged = false;
    if (IsComposite(p)) {
      Obj list = PathList(p);
      const int32_t n = list ? MListSize(list) : 0;
      for (int32_t i = 0; i < n; ++i) visit(MListAt(list, i), depth + 1);
      return;
    }
    if (IsComponentRef(p)) {
      flagged = ComponentIsSelected(p);
    } else if (IsTripleContour(p)) {
      flagged = HasSelectedAnchor(p);
    }
    if (!flagged) return;
    // A second hit sets many, and the test at the top of visit then cuts the remaining walk short.
    if (single) {
      many = true;
      single = nullptr;
    } else {
      single = p;
    }
  };
  visit(path, 0);
  if (several) *several = many;
  return many ? nullptr : single;
}

int32_t PathSelectedContourDirection(Obj path) {
  Obj single = PathSingleSelectedContour(path);
  // -1 stands for no single selected contour.
  return single ? Send<sel::IsClockwise_t>(single) : -1;
}

void PathSetSelectedDirection(Obj path, bool clockwise) {
  EachContour(path, [&](Obj contour) {
    if (!HasSelectedAnchor(contour)) return;
    const int32_t now = Send<sel::IsClockwise_t>(contour);
    // Each contour is judged by itself, and one whose direction comes back negative is left alone.
    if (now >= 0 && (now == 1) != clockwise) Send<sel::Reverse_t>(contour);
  });
}

bool PathSetStartPoints(Obj path, int side) {
  if (side < 1 || side > 4) return false;
  bool changed = false;
  EachContour(path, [&](Obj contour) {
    // The first triple of an open contour is one of its ends, so just closed contours with a
    // choice of triples get a new start.
    if (!Send<sel::IsClosed_t>(contour) || PathTripleCount(contour) < 2) return;
    const int32_t i = PathExtremeTriple(contour, side);
    changed |= Send<sel::PathSetFirstTriple_t>(contour, i, nullptr);
  });
  return changed;
}

bool PathCorrectDirections(Obj path, bool reverseAll) {
  if (!path || !ObjectIsKindOf(path, kClass_GenericPath)) return false;
  bool changed = IsComposite(path) && PathCorrectDirection(path);
  // The |= form still calls PathSetStartPoints when changed is already true; a short-circuiting ||
  // would skip it.
  changed |= PathSetStartPoints(path, 4);
  if (reverseAll) {
    Send<sel::Reverse_t>(path);
    if (ObjectRespondsTo(path, sel::ReverseOrder)) Send<sel::ReverseOrder_t>(path);
    // Reversing everything counts as a change without comparing.
    changed = true;
  }
  return changed;
}

}  // namespace kip
