// The live-path list, building, walking and whole-path operations.
#include "kip/geometry/engine/paths.h"

#include <cmath>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "engine_state.h"
#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/runtime/failure.h"

namespace kip {

namespace geom_internal {

Engine::~Engine() {
  // A thread that ends with live paths gives them back.
  while (head) FreePathRecord(head);
}

// Each thread gets its own engine on first use, so the live list, the allocation hook, the
// interrupt callback and the release list are all per thread. A path made on one thread fails
// GeomCheckPath on another.
Engine& ThisEngine() {
  thread_local Engine engine;
  return engine;
}

// The hook receives a running number that advances only while a hook is set, and a false answer
// raises kFailNoMemory. A hook that refuses number 3 therefore fails the fourth check after it was
// installed.
void CheckAllocation() {
  Engine& e = ThisEngine();
  if (e.allocHook && !e.allocHook(e.allocCount++)) RaiseOSError(kFailNoMemory);
}

void FreeSegments(GeomSegment* s) {
  while (s) {
    GeomSegment* next = s->next;
    delete s;
    s = next;
  }
}

// The path must be a live record of the calling thread. Head has to move on here, because
// FreeAllGeomPaths and the engine's destructor keep freeing the current head until it is null.
void FreePathRecord(GeomPath* path) {
  Engine& e = ThisEngine();
  path->tag = 0xFFFFFFFF;
  GeomFreeContours(path->contours);
  path->contours = nullptr;
  if (path->prev) path->prev->next = path->next;
  if (path->next) path->next->prev = path->prev;
  if (e.head == path) e.head = path->next;
  e.live.erase(path);
  delete path;
}

}  // namespace geom_internal

using namespace geom_internal;

namespace {

bool Finite(double v) { return std::isfinite(v); }

// Contours are pushed at the front of the list, so its head is the one that curves are still being
// added to.
GeomContour* Newest(GeomPath* path) { return path->contours; }

// A new contour holding only its start segment at p.
std::unique_ptr<GeomContour> MakeContour(GeomPoint p, double width) {
  // Held by a unique_ptr so that the contour record is released if allocating the start segment
  // throws.
  auto contour = std::unique_ptr<GeomContour>(Alloc<GeomContour>());
  GeomSegment* start = Alloc<GeomSegment>();
  start->c1 = start->c2 = start->end = p;
  start->width = width;
  contour->first = contour->last = start;
  contour->segmentCount = 1;
  GeomRectAddPoint(contour->bounds, p);
  return contour;
}

}  // namespace

GeomPath* NewGeomPath() {
  Engine& e = ThisEngine();
  GeomPath* path = Alloc<GeomPath>();
  try {
    // The set insertion can throw, so it comes before the linking. On failure the record is in
    // neither the set nor the list and can simply be deleted.
    e.live.insert(path);
  } catch (const std::bad_alloc&) {
    delete path;
    RaiseOSError(kFailNoMemory);
  }
  path->next = e.head;
  if (e.head) e.head->prev = path;
  e.head = path;
  return path;
}

void GeomCheckPath(const GeomPath* path) {
  const Engine& e = ThisEngine();
  // Membership first: a freed or foreign record is never read.
  if (!path || !e.live.count(path) || path->tag != GEOM_PATH_TAG) RaiseOSError(GEOM_ERR_BAD_PATH);
}

bool GeomPathIsLive(const GeomPath* path) { return path && ThisEngine().live.count(path) != 0; }

size_t GeomLivePathCount() { return ThisEngine().live.size(); }

void FreeGeomPath(GeomPath* path) {
  if (!path) return;
  GeomCheckPath(path);
  FreePathRecord(path);
}

void FreeAllGeomPaths(int /*word*/) {
  Engine& e = ThisEngine();
  while (e.head) FreePathRecord(e.head);
  // The callbacks stay registered after they run, so a later call runs them again.
  for (GeomWorkRelease release : e.releases) release();
}

void GeomRegisterWorkRelease(GeomWorkRelease release) {
  Engine& e = ThisEngine();
  // A callback registered twice is kept once, so it runs once per FreeAllGeomPaths.
  for (GeomWorkRelease r : e.releases) {
    if (r == release) return;
  }
  e.releases.push_back(release);
}

void GeomSetAllocHook(GeomAllocHook hook) {
  Engine& e = ThisEngine();
  e.allocHook = hook;
  // Counting restarts, so a new hook sees 0 for its first allocation whatever happened before.
  e.allocCount = 0;
}

void GeomSetInterruptCallback(GeomInterruptCallback fn) { ThisEngine().interrupt = fn; }

void GeomCheckInterrupt() {
  const Engine& e = ThisEngine();
  if (e.interrupt && e.interrupt() != 0) RaiseOSError(GEOM_ERR_USER_BREAK);
}

void GeomPathMoveTo(GeomPath* path, double x, double y) {
  GeomCheckPath(path);
  if (!Finite(x) || !Finite(y)) RaiseOSError(GEOM_ERR_BAD_PATH);
  const GeomPoint p{x, y};
  GeomContour* newest = Newest(path);
  // A contour with one segment is a bare start point. A second moveto in a row relocates that
  // point instead of leaving an empty contour behind.
  if (newest && newest->segmentCount == 1) {
    newest->first->c1 = newest->first->c2 = newest->first->end = p;
    newest->bounds = GeomRect{};
    GeomRectAddPoint(newest->bounds, p);
  } else {
    std::unique_ptr<GeomContour> contour = MakeContour(p, path->width);
    contour->next = path->contours;
    path->contours = contour.release();
    ++path->contourCount;
  }
  // The path bounds only grow here. A start point that was relocated above stays included until
  // GeomPathUpdateBounds rebuilds them from the contours.
  GeomRectAddPoint(path->bounds, p);
}

// Appends to the newest contour, so a moveto must have come first. The cubic is normalized,
// dropped if negligible, linked in, and then possibly split once; both bounds are extended last,
// when the final shape of the segment is known.
void GeomPathCurveTo(GeomPath* path, double c1x, double c1y, double c2x, double c2y, double x,
                     double y) {
  GeomCheckPath(path);
  GeomContour* contour = Newest(path);
  if (!contour) RaiseOSError(GEOM_ERR_BAD_PATH);
  if (!Finite(c1x) || !Finite(c1y) || !Finite(c2x) || !Finite(c2y) || !Finite(x) || !Finite(y)) {
    RaiseOSError(GEOM_ERR_BAD_PATH);
  }
  GeomSegment* last = contour->last;
  const GeomPoint start = last->end;
  const GeomPoint end{x, y};
  GeomCubic cubic{start, {c1x, c1y}, {c2x, c2y}, end};
  GeomCubicNormalizeInsert(cubic);
  // A curve that returns to its own start is dropped under a limit ten times wider than the one
  // for other short segments.
  if (end == start && GeomCubicWithin(cubic, 10 * GEOM_EPS)) return;
  // A segment shorter than EPS survives only when it closes the contour.
  if (GeomCubicWithin(cubic, GEOM_EPS) && (end == start || !(end == contour->first->end))) return;

  GeomSegment* segment = Alloc<GeomSegment>();
  segment->c1 = cubic.p1;
  segment->c2 = cubic.p2;
  segment->end = end;
  segment->width = path->width;
  last->next = segment;
  contour->last = segment;
  ++contour->segmentCount;

  if (GeomCubicNeedsSplit(cubic)) {
    const double t = GeomCubicSplitParam(cubic);
    // A cut too close to either end would leave a negligible piece, so the segment then stays
    // whole.
    if (t > 0.002 && t < 0.998) {
      GeomContourSplitSegment(contour, cubic, segment, t);
      // The segment was the last of the contour, so a successor can only come from the split. It
      // needs adding to the bounds separately.
      if (segment->next) {
        GeomRectAddSegment(contour->bounds, *segment->next);
        GeomRectAddSegment(path->bounds, *segment->next);
      }
    }
  }
  GeomRectAddSegment(contour->bounds, *segment);
  GeomRectAddSegment(path->bounds, *segment);
}

// A line is stored as a curve with both control points on its end. GeomCubicNormalizeInsert leaves
// that form alone and GeomContourReverse recognizes it.
void GeomPathLineTo(GeomPath* path, double x, double y) { GeomPathCurveTo(path, x, y, x, y, x, y); }

void GeomPathClose(GeomPath* path) {
  GeomCheckPath(path);
  GeomContour* contour = Newest(path);
  if (!contour) return;
  if (contour->segmentCount > 1) {
    const GeomPoint start = contour->first->end;
    // The comparison is exact. Even a gap below GEOM_EPS gets a closing line, which
    // GeomPathCurveTo keeps because it ends on the contour's start.
    if (!(contour->last->end == start)) GeomPathLineTo(path, start.x, start.y);
  } else {
    // Closing a bare start point removes the contour, so the next curveto needs a new moveto if no
    // older contour remains.
    path->contours = contour->next;
    --path->contourCount;
    contour->next = nullptr;
    GeomFreeContour(contour);
  }
}

void GeomPathSetWidth(GeomPath* path, double w) {
  GeomCheckPath(path);
  path->width = std::fabs(w);
}

void GeomPathSetWindingRule(GeomPath* path, int rule) {
  GeomCheckPath(path);
  path->windingRule = static_cast<uint8_t>(rule);
}

// Visits contours newest first. The groupChange callback fires only between two visited contours
// whose group differs, never before the first, and closepath follows only a contour that ends
// exactly on its start.
void GeomPathForEach(GeomPath* path, const GeomPathCallbacks& cb) {
  GeomCheckPath(path);
  bool firstContour = true;
  int32_t group = 0;
  for (GeomContour* c = path->contours; c; c = c->next) {
    if (!c->first) continue;
    if (!firstContour && c->group != group && cb.groupChange) cb.groupChange(cb.data);
    firstContour = false;
    group = c->group;
    GeomPoint prev = c->first->end;
    if (cb.moveto) cb.moveto(cb.data, prev.x, prev.y);
    for (GeomSegment* s = c->first->next; s; s = s->next) {
      // Reported as a line if both control points sit on the end, or if the first sits on the
      // start and the second on the end.
      if (s->c2 == s->end && (s->c1 == s->c2 || s->c1 == prev)) {
        if (cb.lineto) cb.lineto(cb.data, s->end.x, s->end.y);
      } else if (cb.curveto) {
        cb.curveto(cb.data, s->c1.x, s->c1.y, s->c2.x, s->c2.y, s->end.x, s->end.y);
      }
      prev = s->end;
    }
    if (c->segmentCount > 1 && c->last->end == c->first->end && cb.closepath) {
      cb.closepath(cb.data);
    }
  }
}

// Relies on each contour's own bounds being current, since the segments are not looked at.
void GeomPathUpdateBounds(GeomPath* path) {
  GeomCheckPath(path);
  path->bounds = GeomRect{};
  for (GeomContour* c = path->contours; c; c = c->next) {
    if (GeomRectIsEmpty(c->bounds)) continue;
    GeomRectAddPoint(path->bounds, {c->bounds.xMin, c->bounds.yMin});
    GeomRectAddPoint(path->bounds, {c->bounds.xMax, c->bounds.yMax});
  }
}

// Returns the direction that all contours share. An empty path, or two contours that disagree,
// gives 1, the same answer GeomContourDirection uses for undecided.
int32_t GeomPathDirection(GeomPath* path) {
  GeomCheckPath(path);
  if (!path->contours) return 1;
  int32_t shared = -1;
  for (GeomContour* c = path->contours; c; c = c->next) {
    GeomCheckInterrupt();
    const int d = GeomContourDirection(c);
    if (shared >= 0 && d != shared) return 1;
    shared = d;
  }
  return shared;
}

// Rebuilds through moveto and curveto, so segments are normalized and filtered again. The walk is
// newest first and each contour is pushed at the front, so the copy lists them in opposite order.
GeomPath* GeomPathCopy(GeomPath* path) {
  GeomCheckPath(path);
  GeomPath* copy = NewGeomPath();
  copy->width = path->width;
  for (GeomContour* c = path->contours; c; c = c->next) {
    if (!c->first) continue;
    GeomPathMoveTo(copy, c->first->end.x, c->first->end.y);
    for (GeomSegment* s = c->first->next; s; s = s->next) {
      // GeomPathCurveTo stamps the path's width on the new segment, so the width is set before
      // each call and put back after the contour.
      copy->width = s->width;
      GeomPathCurveTo(copy, s->c1.x, s->c1.y, s->c2.x, s->c2.y, s->end.x, s->end.y);
    }
    copy->width = path->width;
  }
  return copy;
}

// Every node keeps its end point while the links turn round, so each node must take over the
// controls of the segment that used to leave it. Start P0 followed by (c1, c2, P1) becomes start
// P1 followed by (c2, c1, P0).
void GeomContourReverse(GeomContour* contour) {
  if (!contour || !contour->first) return;
  GeomSegment* prev = nullptr;
  GeomSegment* s = contour->first;
  while (s) {
    GeomSegment* follower = s->next;
    if (follower) {
      const bool straight = follower->c1 == follower->c2 && follower->c2 == follower->end;
      if (straight) {
        s->c1 = s->c2 = s->end;
      } else {
        // The follower still holds its original controls here, as it is rewritten only in the next
        // round.
        const GeomPoint c1 = follower->c2, c2 = follower->c1;
        s->c1 = c1;
        s->c2 = c2;
      }
    } else {
      // The old last node becomes the start segment, whose controls coincide with its point.
      s->c1 = s->c2 = s->end;
    }
    s->next = prev;
    prev = s;
    s = follower;
  }
  std::swap(contour->first, contour->last);
}

void GeomPathReverse(GeomPath* path) {
  GeomCheckPath(path);
  for (GeomContour* c = path->contours; c; c = c->next) GeomContourReverse(c);
}

void GeomPathTranslate(GeomPath* path, double dx, double dy) {
  GeomCheckPath(path);
  auto shift = [&](GeomRect& r) {
    if (GeomRectIsEmpty(r)) return;
    r.xMin += dx;
    r.xMax += dx;
    r.yMin += dy;
    r.yMax += dy;
  };
  auto move = [&](GeomPoint& p) {
    p.x += dx;
    p.y += dy;
  };
  shift(path->bounds);
  for (GeomContour* c = path->contours; c; c = c->next) {
    shift(c->bounds);
    for (GeomSegment* s = c->first; s; s = s->next) {
      move(s->c1);
      move(s->c2);
      move(s->end);
    }
  }
}

// Frees one contour and its segments without touching the list, so the caller must first unlink it
// and adjust contourCount.
void GeomFreeContour(GeomContour* contour) {
  if (!contour) return;
  FreeSegments(contour->first);
  delete contour;
}

void GeomFreeContours(GeomContour* contour) {
  while (contour) {
    GeomContour* next = contour->next;
    GeomFreeContour(contour);
    contour = next;
  }
}

GeomContour* GeomPathContourAt(GeomPath* path, int32_t i) {
  GeomCheckPath(path);
  if (i < 0 || i >= path->contourCount) return nullptr;
  GeomContour* c = path->contours;
  // Index 0 is the oldest contour, while the list starts with the newest. With three contours,
  // index 0 follows two links and index 2 returns the head.
  for (int32_t k = path->contourCount - i - 1; c && k > 0; --k) c = c->next;
  return c;
}

}  // namespace kip
