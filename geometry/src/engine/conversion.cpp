// Conversion between editor paths and engine paths, and the services the
// engine installs into the model.
#include "kip/geometry/engine/conversion.h"
#include "kip/geometry/fitting/simplify.h"
#include "kip/model/path_edit.h"
#include "kip/geometry/fitting/cfit.h"
#include "kip/model/stroke_service.h"
#include "kip/geometry/stroke/char_stroke.h"
#include "kip/model/startup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kip/geometry/engine/overlap.h"
#include "kip/geometry/engine/paths.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/list.h"

namespace kip {

namespace {

// Carries paths between the editor's 16.16 fixed-point coordinates and the engine's doubles, and
// wraps engine operations as services on editor contours. The services for nesting, overlap
// removal and clean-up claim the thread's busy flag, build one engine path from all the contours,
// run the operation, and report per contour or convert the result into a new list. Guard objects
// release the flag and the engine paths on the way out, failures included. InstallGeometryEngine
// hands these services to the model.
double D(Fixed v) { return FixedToDouble(v); }

// --- editor -> engine ---------------------------------------------------------

GeomPath* ProcsPath(PathProcs* p) { return static_cast<GeomPath*>(p->data); }

}  // namespace

// Appends to geomPath, which lets the services gather many editor paths into one. The callbacks
// capture nothing, so the target travels in procs.data.
void CubicPathToGeomPath(GeomPath* geomPath, Obj cubicPath) {
  GeomCheckPath(geomPath);
  PathProcs procs;
  PathIterInit(cubicPath, &procs, nullptr);
  procs.data = geomPath;
  procs.move = [](Fixed x, Fixed y, PathProcs* p) { GeomPathMoveTo(ProcsPath(p), D(x), D(y)); };
  procs.line = [](Fixed x, Fixed y, PathProcs* p) { GeomPathLineTo(ProcsPath(p), D(x), D(y)); };
  procs.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
    GeomPathCurveTo(ProcsPath(p), D(x1), D(y1), D(x2), D(y2), D(x3), D(y3));
  };
  procs.close = [](PathProcs* p) { GeomPathClose(ProcsPath(p)); };
  Send<sel::PathForAll_t>(cubicPath, &procs);
}

// Each knot after the first adds one curve, from the previous knot's out handle to its own in
// handle. The outline is not closed here, and an empty path returns 0.
Fixed PathTriplesToGeomPath(GeomPath* geomPath, Obj cubicPath) {
  GeomCheckPath(geomPath);
  const int32_t n = Send<sel::PathCountTriples_t>(cubicPath);
  Fixed smallest = 0;
  PathTriple prev{};
  for (int32_t i = 0; i < n; ++i) {
    PathTriple t{};
    Send<sel::PathGetTriple_t>(cubicPath, i, &t);
    // The width word counts eighths of a unit: x 8192 as 16.16.
    const Fixed w = static_cast<Fixed>(static_cast<int32_t>(static_cast<int16_t>(t.out.flags)) * 8192);
    // A stored 12 becomes 98304, which is 1.5. The engine gets the width without its sign, set
    // before the knot itself is added.
    GeomPathSetWidth(geomPath, std::fabs(D(w)));
    // 0 stands for no width found yet, so widths of 0, 3 and 2 return 2 as 16.16.
    if (smallest == 0) {
      smallest = w;
    } else if (w > 0 && w < smallest) {
      smallest = w;
    }
    if (i == 0) {
      GeomPathMoveTo(geomPath, D(t.anchor.x), D(t.anchor.y));
    } else {
      GeomPathCurveTo(geomPath, D(prev.out.x), D(prev.out.y), D(t.in.x), D(t.in.y), D(t.anchor.x),
                      D(t.anchor.y));
    }
    prev = t;
  }
  return smallest;
}

// --- engine -> editor ---------------------------------------------------------

namespace {

struct ToEditor {
  Obj list = nullptr;
  Obj current = nullptr;
  bool select = false;
};

// The limits are those of a 16.16 value; NaN and infinities fail too.
bool InRange(double v) {
  return std::isfinite(v) && v >= -32768.0 && v <= 32767.0 + 65535.0 / 65536.0;
}

void SelectAll(Obj path) {
  Send<sel::PathTripleForAll_t>(
      path,
      [](TripleVisit* v, void*) {
        v->triple.anchor.flags |= kPointSelected;
        v->changed = 1;
        return false;  // go on
      },
      nullptr);
}

}  // namespace

void GeomPathToCubicPaths(GeomPath* geomPath, Obj list, bool select) {
  GeomCheckPath(geomPath);
  // Every coordinate must fit before anything is appended.
  for (GeomContour* c = geomPath->contours; c; c = c->next) {
    for (GeomSegment* s = c->first; s; s = s->next) {
      for (GeomPoint p : {s->c1, s->c2, s->end}) {
        if (!InRange(p.x) || !InRange(p.y)) RaiseOSError(kGeomErrResultRange);
      }
    }
  }
  ToEditor st{list, nullptr, select};
  GeomPathCallbacks cb;
  cb.data = &st;
  cb.moveto = [](void* d, double x, double y) {
    auto* s = static_cast<ToEditor*>(d);
    // A moveto is the sign that the path before it is complete, so that one is selected now. The
    // last path has no moveto after it and is selected once the walk ends.
    if (s->current && s->select) SelectAll(s->current);
    Obj p = NewCubicPath();
    s->current = nullptr;
    try {
      Send<sel::Moveto_t>(p, DoubleToFixed(x), DoubleToFixed(y));
      MListInsLast(s->list, p);  // the list holds the only reference
    } catch (...) {
      // Until the list has taken p nothing else refers to it, so a failed append must free it
      // here.
      ObjectFree(p);
      throw;
    }
    s->current = p;
  };
  cb.lineto = [](void* d, double x, double y) {
    auto* s = static_cast<ToEditor*>(d);
    if (s->current) Send<sel::Lineto_t>(s->current, DoubleToFixed(x), DoubleToFixed(y));
  };
  cb.curveto = [](void* d, double x1, double y1, double x2, double y2, double x3, double y3) {
    auto* s = static_cast<ToEditor*>(d);
    if (s->current) {
      Send<sel::Curveto_t>(s->current, DoubleToFixed(x1), DoubleToFixed(y1), DoubleToFixed(x2),
                           DoubleToFixed(y2), DoubleToFixed(x3), DoubleToFixed(y3));
    }
  };
  cb.closepath = [](void* d) {
    auto* s = static_cast<ToEditor*>(d);
    if (s->current) Send<sel::SetClosed_t>(s->current, true);
  };
  GeomPathForEach(geomPath, cb);
  if (st.current && st.select) SelectAll(st.current);
}

// --- services -----------------------------------------------------------------

namespace {

thread_local bool gServiceBusy = false;

// Refuses an entry while a service runs (the interrupt callback processes
// events, which could start another command).
struct ServiceGuard {
  ServiceGuard() {
    // Raising here leaves the flag set: no destructor runs for an object whose constructor threw,
    // so the running service keeps its claim.
    if (gServiceBusy) RaiseOSError(kFailNoMemory);
    gServiceBusy = true;
  }
  ~ServiceGuard() { gServiceBusy = false; }
  ServiceGuard(const ServiceGuard&) = delete;
  ServiceGuard& operator=(const ServiceGuard&) = delete;
};

// Frees the given engine paths when left (not every live path: the caller
// may hold its own).
struct PathsGuard {
  GeomPath* paths[2] = {nullptr, nullptr};
  ~PathsGuard() {
    for (GeomPath* p : paths) {
      if (p && GeomPathIsLive(p)) FreeGeomPath(p);
    }
  }
};

}  // namespace

void GeomNestContours(const std::vector<Obj>& contours, std::vector<ContourNesting>* out) {
  ServiceGuard busy;
  PathsGuard guard;
  GeomPath* path = guard.paths[0] = NewGeomPath();
  // Each editor contour maps to the engine contour it made; one that the
  // insertion rule reduced to its start point is taken out at once (the next
  // MoveTo would otherwise reuse it) and keeps depth 1, unreversed.
  std::vector<GeomContour*> made;
  made.reserve(contours.size());
  for (Obj c : contours) {
    const int32_t before = path->contourCount;
    CubicPathToGeomPath(path, c);
    GeomContour* g = path->contourCount > before ? path->contours : nullptr;
    if (g && g->segmentCount < 2) {
      GeomPathUnlinkContour(path, g);
      GeomFreeContour(g);
      g = nullptr;
    }
    // A null is kept for a contour that left nothing, so made[i] still matches contours[i] and its
    // entry in out keeps the defaults.
    made.push_back(g);
  }
  // Fills in the depth and reversed values read below; it must wait until all contours are in, as
  // nesting depends on the whole set.
  GeomPathCorrectDirection(path);
  out->assign(contours.size(), ContourNesting{});
  for (size_t i = 0; i < made.size(); ++i) {
    if (!made[i]) continue;
    (*out)[i].depth = made[i]->depth;
    (*out)[i].reversed = made[i]->reversed != 0;
  }
}

// Returns null when no contour is left, otherwise a new list that passes to the caller.
Obj GeomRemoveOverlapsService(const std::vector<Obj>& contours, bool mode) {
  ServiceGuard busy;
  PathsGuard guard;
  GeomPath* in = guard.paths[0] = NewGeomPath();
  for (Obj c : contours) CubicPathToGeomPath(in, c);
  GeomPathSetWindingRule(in, mode ? 0 : 1);
  GeomPath* result = guard.paths[1] = GeomPathRemoveOverlap(in, mode ? 1 : 0);
  if (!result || !result->contours) return nullptr;
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  try {
    GeomPathToCubicPaths(result, list, false);
  } catch (...) {
    // The guards cover engine paths only, so the partly filled list is released here before the
    // failure goes on.
    ObjectFree(list);
    throw;
  }
  return list;
}

Obj GeomCleanUpService(const std::vector<Obj>& contours, const PathCleanUpRequest& request) {
  ServiceGuard busy;
  PathsGuard guard;
  GeomPath* in = guard.paths[0] = NewGeomPath();
  for (Obj c : contours) CubicPathToGeomPath(in, c);
  // Stays the input path when that is edited in place; paths[1] is then null and the path is freed
  // once.
  GeomPath* result = in;
  if (request.simplify) {
    // A level of 0 becomes 1 and 9 becomes 5. Levels 1 to 4 use the request's tolerance; 5 takes
    // the automatic route, which is given none.
    const int level = std::clamp<int>(request.level, 1, 5);
    result = guard.paths[1] =
        level < 5 ? GeomPathSimplify(in, request.tolerance, 20, 16, request.extrema, request.extrema)
                  : GeomPathSimplifyAuto(in, request.extrema, request.extrema, false);
  } else if (request.extrema) {
    GeomPathInsertExtrema(in, true, true);
  }
  if (!result || !result->contours) return nullptr;
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  try {
    GeomPathToCubicPaths(result, list, false);
  } catch (...) {
    ObjectFree(list);
    throw;
  }
  return list;
}

// Replaces two curves meeting at a.p3 by one from a.p0 to b.p3 and hands out its controls. The
// engine route doesn't read b.p0 and takes it to equal a.p3.
void GeomJoinTwoSegments(const FixBezier& a, const FixBezier& b, FixPoint* c1, FixPoint* c2) {
  auto d = [](Fixed v) { return FixedToDouble(v); };
  auto fx = [](double v) {
    // Clamped before the cast, since a control may land outside 16.16: 1.5 gives 98304, but 40000
    // gives 2621440000 and becomes 2147483647.
    return static_cast<Fixed>(std::clamp<double>(std::llround(v * 65536.0), -2147483647.0, 2147483647.0));
  };
  bool joined = false;
  try {
    PathsGuard guard;
    GeomPath* path = guard.paths[0] = NewGeomPath();
    GeomPathMoveTo(path, d(a.p0.x), d(a.p0.y));
    GeomPathCurveTo(path, d(a.p1.x), d(a.p1.y), d(a.p2.x), d(a.p2.y), d(a.p3.x), d(a.p3.y));
    GeomPathCurveTo(path, d(b.p1.x), d(b.p1.y), d(b.p2.x), d(b.p2.y), d(b.p3.x), d(b.p3.y));
    GeomContour* c = path->contours;
    // The insertion rule may have cut a piece further: then the model joins.
    if (c && c->segmentCount == 3) {
      GeomPathJoinPairs(path);
      const GeomSegment* s = c->last;
      *c1 = FixPoint{fx(s->c1.x), fx(s->c1.y)};
      *c2 = FixPoint{fx(s->c2.x), fx(s->c2.y)};
      joined = true;
    }
  } catch (const Failure&) {
    // An engine failure ends here and the model's routine takes over; c1 and c2 are written only
    // after the pair join has returned.
    joined = false;
  }
  if (!joined) DefaultJoinTwoSegments(a, b, c1, c2);
}

void InstallGeometryEngine() {
  SetPathNestContours(&GeomNestContours);
  SetPathRemoveOverlaps(&GeomRemoveOverlapsService);
  SetPathCleanUpContours(&GeomCleanUpService);
  // Removing a point between two curves keeps their shape through the
  // engine's pair join.
  SetJoinTwoSegmentsRoutine(&GeomJoinTwoSegments);
  // The dizezevo pen's curve fitting and stroking.
  SetPathStrokeService(&CFitStrokeService);
  // Change Weight's engine.
  SetCharChangeWeightRoutine(&GeomCharChangeWeight);
}

}  // namespace kip
