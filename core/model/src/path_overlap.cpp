// Remove Overlap on the editor's outlines, over the path-geometry engine's
// overlap service.
#include <vector>

#include "kip/model/path_edit.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/object.h"

namespace kip {

namespace {

// Null until SetPathRemoveOverlaps is called; CompPathRemoveOverlap raises a failure if it has
// contours to work on and no engine.
PathRemoveOverlaps gRemoveOverlaps = nullptr;
PathCleanUpContours gCleanUp = nullptr;

// The grid of the snap that runs before overlap removal (internal units).
constexpr double kOverlapGrid = 0.00125;

bool IsContour(Obj m) {
  return m && ObjectIsKindOf(m, kClass_GenericPath) && !ObjectIsKindOf(m, kClass_GenericCompPath);
}

bool IsClosedContour(Obj m) { return IsContour(m) && Send<sel::IsClosed_t>(m); }

bool HasSelectedAnchor(Obj contour) {
  bool any = false;
  Send<sel::PathTripleForAll_t>(
      contour,
      [](TripleVisit* v, void* data) {
        if (v->triple.anchor.flags & kPointSelected) *static_cast<bool*>(data) = true;
        return false;  // go on
      },
      &any);
  return any;
}

}  // namespace

PathCleanUpContours SetPathCleanUpContours(PathCleanUpContours engine) {
  PathCleanUpContours old = gCleanUp;
  gCleanUp = engine;
  return old;
}

PathCleanUpContours GetPathCleanUpContours() { return gCleanUp; }

PathRemoveOverlaps SetPathRemoveOverlaps(PathRemoveOverlaps engine) {
  PathRemoveOverlaps old = gRemoveOverlaps;
  gRemoveOverlaps = engine;
  return old;
}

// False means that no closed contour was left to work on, though the snap to the grid may already
// have moved points.
bool CompPathRemoveOverlap(Obj comp, bool mode) {
  Obj list = Send<sel::GetPathList_t>(comp);
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return false;
  PathSnapToGrid(comp, kOverlapGrid, 0, true);
  // Only closed contours go to the engine (it would drop open ones); the
  // members stay in the list until the engine has answered.
  std::vector<Obj> taken;
  for (int32_t i = 0, n = MListSize(list); i < n; ++i) {
    Obj m = MListAt(list, i);
    if (!IsClosedContour(m)) continue;
    // A contour for which this answers false stays in the list and is not given to the engine.
    if (!PathRemoveRepeatedAnchors(m)) continue;
    taken.push_back(m);
  }
  if (taken.empty()) return false;
  if (!gRemoveOverlaps) RaiseUnimplemented("overlap removal");
  Obj result = gRemoveOverlaps(taken, mode);
  try {
    // From here the list changes: the contours handed over go out and the engine's come in at the
    // end, behind the open ones. A null result just removes them, and the function still returns
    // true.
    for (Obj m : taken) MListDelItem(list, m);
    if (result) {
      for (int32_t i = 0, n = MListSize(result); i < n; ++i) {
        if (Obj c = MListAt(result, i)) MListInsLast(list, c);
      }
    }
  } catch (...) {
    // The result list is freed here on failure and below on success.
    if (result) ObjectFree(result);
    throw;
  }
  if (result) ObjectFree(result);
  return true;
}

// Builds a new composite for the caller and runs the engine on clones, so the closed contours
// being worked on stay as they are in the outline. Null means there was nothing closed to work on,
// or a failure with code 0.
Obj PathRemoveOverlapSelected(Obj outline, bool mode, bool all) {
  Obj list = Send<sel::GetPathList_t>(outline);
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return nullptr;
  std::vector<Obj> closed, closedSelected, others;
  for (int32_t i = 0, n = MListSize(list); i < n; ++i) {
    Obj m = MListAt(list, i);
    if (!m) continue;
    if (IsClosedContour(m)) {
      closed.push_back(m);
      if (HasSelectedAnchor(m)) closedSelected.push_back(m);
    } else {
      others.push_back(m);
    }
  }
  if (closed.empty()) return nullptr;
  // With no selected anchor on a closed contour, the work falls back to all closed contours.
  const bool onlySelected = !all && !closedSelected.empty();
  const std::vector<Obj>& work = onlySelected ? closedSelected : closed;
  Obj out = NewCompPathObject();
  try {
    for (Obj m : work) {
      CompPathAppend(out, Send<sel::Clone_t>(m));
    }
    CompPathRemoveOverlap(out, mode);
    if (onlySelected) {
      for (Obj m : closed) {
        // Added after the engine has run, so unselected contours take no part in the overlap
        // removal.
        if (!HasSelectedAnchor(m)) CompPathAppend(out, m);
      }
    }
    for (Obj m : others) CompPathAppend(out, m);
    if (ObjectRespondsTo(out, sel::PathCleanup)) Send<sel::PathCleanup_t>(out);
  } catch (const Failure& f) {
    ObjectFree(out);
    // A failure with code 0 is turned into a null result; other codes go on to the caller, with
    // the new composite already freed.
    if (f.code() == 0) return nullptr;
    throw;
  } catch (...) {
    ObjectFree(out);
    throw;
  }
  return out;
}

}  // namespace kip
