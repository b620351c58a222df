// Helpers shared by the picking, point-type and adjustment sources.
#pragma once

#include <cstdint>
#include <functional>

#include "kip/model/paths.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/object.h"

namespace kip {

bool IsComposite(Obj path);        // a CompPath
bool IsTripleContour(Obj path);    // a CubicPath
bool IsComponentRef(Obj path);     // a CharCompPath
int32_t PathTripleCount(Obj path); // 0 for anything without triples
// The composite's list, or null.
Obj PathList(Obj path);
// Every triple in the path's numbering (PathTripleForAll); fn answers true
// to stop.  Triples fn marks changed are written back.
void PathEachTriple(Obj path, const std::function<bool(TripleVisit*)>& fn);
// Every component reference of the composite's own list with its list
// index, from the last when lastFirst; fn answers true to stop.
void PathEachComponent(Obj path, bool lastFirst, const std::function<bool(Obj, int32_t)>& fn);
// Sets or clears the selection bit of every anchor.
void SelectAll(Obj path, bool select);
// Runs body between a port save and restore (restored also when a failure
// passes, which is raised again).
void UnderPortState(const std::function<void()>& body);

}  // namespace kip
