// The engine of one thread: its live paths, its allocation hook, its
// interrupt callback and the release routines of its work buffers.  Private
// to the library.
#pragma once

#include <cstdint>
#include <new>
#include <unordered_set>
#include <vector>

#include "kip/geometry/engine/paths.h"
#include "kip/runtime/failure.h"

namespace kip::geom_internal {

struct Engine {
  GeomPath* head = nullptr;                  // newest first
  std::unordered_set<const GeomPath*> live;  // membership decides validity
  GeomInterruptCallback interrupt = nullptr;
  GeomAllocHook allocHook = nullptr;
  uint64_t allocCount = 0;
  std::vector<GeomWorkRelease> releases;
  ~Engine();
};

Engine& ThisEngine();

// Raises -108 when the allocation hook refuses the next allocation.
void CheckAllocation();

// Every engine record is made here: the hook is asked first, and a failed
// allocation raises -108 instead of answering null.
template <typename T>
T* Alloc() {
  CheckAllocation();
  T* p = new (std::nothrow) T();
  if (!p) RaiseOSError(kFailNoMemory);
  return p;
}

void FreeSegments(GeomSegment* s);
// Unlinks and frees a live path without checking it.
void FreePathRecord(GeomPath* path);

}  // namespace kip::geom_internal
