// The outline engine's paths: the live-path list, building, walking,
// copying, reversing, direction and the interrupt.
//
// State.  Every thread has its own engine: its live paths, its work buffers
// and its interrupt callback.  The editor uses the engine on the UI thread
// only; tests and benchmarks may run engines on several threads at once.
//
// Failures.  The engine raises kip::Failure (RaiseOSError): 8200 for a path
// argument that is not a live path of this thread's engine (checked by
// membership in the live set, never by reading the record) or a segment
// added before any MoveTo or with a coordinate that is not finite (nothing
// changes); 8201 when the interrupt callback asks to stop; -108 when a
// record cannot be allocated.  Nothing is rolled back: what was built stays
// live until FreeGeomPath or FreeAllGeomPaths, which GeomScope calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kip/geometry/engine/types.h"

namespace kip {

// --- Creating and freeing -------------------------------------------------

GeomPath* NewGeomPath();
// Null is ignored; a path that is not live raises 8200.
void FreeGeomPath(GeomPath* path);
// Frees every live path of this thread's engine and releases the work
// buffers.  `word` is accepted for the callers that pass one (1 from the
// editor's clean-up); both values do the same.
void FreeAllGeomPaths(int word = 0);
// The number of live paths of this thread's engine.
size_t GeomLivePathCount();
// True when `path` is a live path of this thread's engine.
bool GeomPathIsLive(const GeomPath* path);

// Calls FreeAllGeomPaths when left, normally or while a failure passes.
class GeomScope {
 public:
  GeomScope() = default;
  ~GeomScope() { FreeAllGeomPaths(0); }
  GeomScope(const GeomScope&) = delete;
  GeomScope& operator=(const GeomScope&) = delete;
};

// Work buffers of later operations register a release routine here once per
// thread; FreeAllGeomPaths calls each one.
using GeomWorkRelease = void (*)();
void GeomRegisterWorkRelease(GeomWorkRelease release);

// --- Allocation hook (tests) ----------------------------------------------

// Asked before every record allocation with the running count of
// allocations since the hook was installed; answering false makes that
// allocation fail (raising -108).  Null removes the hook.  Per thread.
using GeomAllocHook = bool (*)(uint64_t index);
void GeomSetAllocHook(GeomAllocHook hook);

// --- Building ---------------------------------------------------------------

void GeomPathMoveTo(GeomPath* path, double x, double y);
void GeomPathCurveTo(GeomPath* path, double c1x, double c1y, double c2x, double c2y, double x,
                     double y);
void GeomPathLineTo(GeomPath* path, double x, double y);
void GeomPathClose(GeomPath* path);
void GeomPathSetWidth(GeomPath* path, double w);
void GeomPathSetWindingRule(GeomPath* path, int rule);

// --- Walking and queries -----------------------------------------------------

struct GeomPathCallbacks {
  void* data = nullptr;
  void (*moveto)(void* data, double x, double y) = nullptr;
  void (*lineto)(void* data, double x, double y) = nullptr;
  void (*curveto)(void* data, double c1x, double c1y, double c2x, double c2y, double x,
                  double y) = nullptr;
  void (*closepath)(void* data) = nullptr;
  void (*groupChange)(void* data) = nullptr;
};
// Walks the contours newest first (see README.md for the rules).
void GeomPathForEach(GeomPath* path, const GeomPathCallbacks& callbacks);
void GeomPathUpdateBounds(GeomPath* path);
// 0 counter-clockwise, 2 clockwise (y up), 1 when the contours differ or
// there are none.
int32_t GeomPathDirection(GeomPath* path);

// --- Whole-path operations -------------------------------------------------

GeomPath* GeomPathCopy(GeomPath* path);
void GeomPathReverse(GeomPath* path);
void GeomContourReverse(GeomContour* contour);
void GeomPathTranslate(GeomPath* path, double dx, double dy);
// Frees a contour that is no longer linked into a path.
void GeomFreeContour(GeomContour* contour);
void GeomFreeContours(GeomContour* contour);

// The contour added i-th (from 0), or null.
GeomContour* GeomPathContourAt(GeomPath* path, int32_t i);

// --- Overlap removal entries -------------------------------------------------
// Each answers a new path, or null when there is nothing to return; the
// operands are neither changed nor freed.  They rest on the resolver below.

// Resolves a path under `fillRule` (0 non-zero, 1 even-odd, 2 winding > 1,
// 3 winding > 0, 4 winding = 1).  Until the overlap-removal code is linked
// it raises -108 (the operation is not available).
GeomPath* GeomPathResolveOverlaps(GeomPath* path, int fillRule, int touchMode);

GeomPath* GeomPathRemoveOverlap(GeomPath* path, int touchMode);
GeomPath* GeomPathRemoveOverlapPositive(GeomPath* path);
GeomPath* GeomPathUnion(GeomPath* a, GeomPath* b, int touchMode);
GeomPath* GeomPathIntersect(GeomPath* a, GeomPath* b, int touchMode);
GeomPath* GeomPathExclusiveOr(GeomPath* a, GeomPath* b, int touchMode);
// b minus a.
GeomPath* GeomPathSubtract(GeomPath* a, GeomPath* b, int touchMode);

// --- Interrupt -----------------------------------------------------------------

// Answers nonzero when the user asked to stop.  Per thread; the application
// installs its interrupt test on the UI thread at start-up.
using GeomInterruptCallback = uint8_t (*)();
void GeomSetInterruptCallback(GeomInterruptCallback fn);
// Raises 8201 when the callback reports a break.
void GeomCheckInterrupt();

// Raises 8200 unless `path` is live (used by every operation taking a path).
void GeomCheckPath(const GeomPath* path);

}  // namespace kip
