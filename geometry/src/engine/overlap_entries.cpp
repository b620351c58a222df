// The overlap-removal entries: which fill rule each one asks of the
// resolver, and how the two-operand entries prepare their operands.
#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/overlap.h"
#include "kip/geometry/engine/paths.h"
#include "kip/runtime/failure.h"

namespace kip {

namespace {

int OwnFillRule(const GeomPath* path) { return path->windingRule == 1 ? 0 : 1; }

// Joins a and b (each resolved by itself unless it already was) and
// resolves the join under fillRule.  With reverseA the contours of a are
// reversed in the join.
GeomPath* Combine(GeomPath* a, GeomPath* b, int fillRule, int touchMode, bool reverseA) {
  GeomCheckPath(a);
  GeomCheckPath(b);
  GeomPath* workA = nullptr;
  GeomPath* workB = nullptr;
  GeomPath* join = nullptr;
  auto freeWork = [&] {
    if (GeomPathIsLive(workA)) FreeGeomPath(workA);
    if (GeomPathIsLive(workB)) FreeGeomPath(workB);
    if (GeomPathIsLive(join)) FreeGeomPath(join);
  };
  try {
    GeomPath* ra = a;
    GeomPath* rb = b;
    if (!a->overlapsRemoved) ra = workA = GeomPathResolveOverlaps(a, OwnFillRule(a), touchMode);
    if (!b->overlapsRemoved) rb = workB = GeomPathResolveOverlaps(b, OwnFillRule(b), touchMode);
    join = NewGeomPath();
    if (ra) {
      for (GeomContour* c = ra->contours; c; c = c->next) GeomPathAppendContour(join, c);
      if (reverseA) GeomPathReverse(join);
    }
    if (rb) {
      for (GeomContour* c = rb->contours; c; c = c->next) GeomPathAppendContour(join, c);
    }
    GeomPath* result = GeomPathResolveOverlaps(join, fillRule, touchMode);
    freeWork();
    return result;
  } catch (...) {
    freeWork();
    throw;
  }
}

}  // namespace

GeomPath* GeomPathCombine(GeomPath* a, GeomPath* b, int rule, int touchMode) {
  return Combine(a, b, rule, touchMode, false);
}

GeomPath* GeomPathCombineSubtract(GeomPath* a, GeomPath* b, int touchMode) {
  return Combine(a, b, GEOM_FILL_EXACTLY_ONE, touchMode, true);
}

GeomPath* GeomPathRemoveOverlap(GeomPath* path, int touchMode) {
  GeomCheckPath(path);
  return GeomPathResolveOverlaps(path, OwnFillRule(path), touchMode);
}

GeomPath* GeomPathRemoveOverlapPositive(GeomPath* path) {
  GeomCheckPath(path);
  return GeomPathResolveOverlaps(path, 3, 1);
}

GeomPath* GeomPathUnion(GeomPath* a, GeomPath* b, int touchMode) {
  return Combine(a, b, 3, touchMode, false);
}

GeomPath* GeomPathIntersect(GeomPath* a, GeomPath* b, int touchMode) {
  return Combine(a, b, 2, touchMode, false);
}

GeomPath* GeomPathExclusiveOr(GeomPath* a, GeomPath* b, int touchMode) {
  return Combine(a, b, 4, touchMode, false);
}

GeomPath* GeomPathSubtract(GeomPath* a, GeomPath* b, int touchMode) {
  return Combine(a, b, 4, touchMode, true);
}

}  // namespace kip
