// Work state of overlap removal, one per thread: the graph, the two trees
// and their live counts.  Private to the library.
#pragma once

#include <cstdint>

#include "kip/geometry/engine/overlap.h"

namespace kip::geom_internal {

struct OverlapState {
  OverlapGraph* graph = nullptr;
  int32_t ringCount = 0;
  int32_t edgeCount = 0;
  ContainmentNode* directionRoot = nullptr;
  ContainmentNode* overlapRoot = nullptr;
  int32_t nodeCount = 0;
  int32_t groupCounter = 0;
  // Walk markers of the splitting pass, moved when snapping frees an edge.
  OverlapEdge* outerStart = nullptr;
  OverlapEdge* innerStart = nullptr;
};

OverlapState& ThisOverlapState();
// Registers the release of the graph and trees with FreeAllGeomPaths.
void RegisterOverlapRelease();

}  // namespace kip::geom_internal
