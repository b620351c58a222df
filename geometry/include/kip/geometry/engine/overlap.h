// Overlap removal: the planar graph of a path's closed contours cut at every
// crossing, the containment trees, direction correction and the resolver.
//
// State.  One graph and one tree of each kind exist at a time per thread;
// building one frees the previous one, FreeAllGeomPaths frees all of them,
// and the resolver frees what it built when it returns or fails (a failure
// leaves no graph, tree or partial result behind).  A path with a point
// beyond GEOM_MAX_COORDINATE is refused up front with GEOM_ERR_RANGE.
//
// Allocation.  Every record goes through the engine's allocation helper and
// raises -108 when it cannot be made; what was made is freed on the way out.
#pragma once

#include <cstdint>

#include "kip/geometry/engine/types.h"

namespace kip {

// --- Overlap graph ------------------------------------------------------------

enum OverlapEdgeFlags : uint32_t {
  EDGE_FIRST_SIDE_TRACED = 1,
  EDGE_SECOND_SIDE_TRACED = 2,
  EDGE_DISCARDED = 4,
};

struct OverlapEdge {
  GeomRect bounds;
  GeomCubic curve;  // chord form for straight pieces (p1 = p0, p2 = p3)
  uint32_t flags = 0;
  OverlapEdge* next = nullptr;  // ring order: next.curve.p0 = curve.p3
  OverlapEdge* prev = nullptr;
  OverlapEdge* vertexNext = this;  // circle of the edges ending at curve.p3
};

struct OverlapRing {
  GeomRect bounds;
  OverlapEdge* first = nullptr;
  OverlapRing* next = nullptr;
  OverlapRing* prev = nullptr;
};

struct OverlapGraph {
  GeomRect bounds;
  OverlapRing* first = nullptr;
};

// Two points are near when they differ by less than this in each coordinate.
constexpr double kOverlapSnap = 3 * GEOM_EPS;

OverlapGraph* NewOverlapGraph();
void FreeOverlapGraph();
OverlapGraph* CurrentOverlapGraph();
int32_t OverlapRingCount();
int32_t OverlapEdgeCount();

void GeomCubicHullBounds(const GeomCubic& cubic, GeomRect& out);
void GeomRectUnion(const GeomRect& a, const GeomRect& b, GeomRect& out);
// Null rectangles are absent (see the README for the rule).
bool GeomRectIntersect(const GeomRect* a, const GeomRect* b, GeomRect* out);

// The closed contours of `path` as rings (open and empty ones left out);
// null when none is closed.
OverlapGraph* OverlapGraphFromPath(GeomPath* path);
GeomPath* OverlapGraphToPath(OverlapGraph* graph);
// Cuts every crossing and snaps end points closer than kOverlapSnap.
void OverlapSplitAll(OverlapGraph* graph);
void OverlapGraphUpdateBounds(OverlapGraph* graph);
// True when x and y are in one vertex circle.
bool OverlapSameVertexRing(const OverlapEdge* x, const OverlapEdge* y);
// The number of edges in e's vertex circle.
int32_t OverlapVertexRingSize(const OverlapEdge* e);

// --- Resolution ---------------------------------------------------------------

enum GeomFillRuleCode : int {
  GEOM_FILL_NONZERO = 0,
  GEOM_FILL_EVENODD = 1,
  GEOM_FILL_ABOVE_ONE = 2,
  GEOM_FILL_POSITIVE = 3,
  GEOM_FILL_EXACTLY_ONE = 4,
};
bool GeomFillRule(int32_t winding, int rule);

bool OverlapEdgesCoincide(const OverlapEdge* e1, const OverlapEdge* e2);
void GeomPathUnlinkContour(GeomPath* path, GeomContour* contour);
void GeomPathDropOpenContours(GeomPath* path);
void GeomPathOrientContours(GeomPath* path);
void GeomPathSortByGroup(GeomPath* path);
GeomPath* GeomPathConcat(GeomPath* a, GeomPath* b);
GeomPath* GeomPathCombine(GeomPath* a, GeomPath* b, int rule, int touchMode);
GeomPath* GeomPathCombineSubtract(GeomPath* a, GeomPath* b, int touchMode);

// --- Containment and direction -----------------------------------------------

struct ContainmentNode {
  ContainmentNode* parent = nullptr;
  ContainmentNode* prevSibling = nullptr;
  ContainmentNode* nextSibling = nullptr;
  ContainmentNode* firstChild = nullptr;
  GeomContour* contour = nullptr;
  int16_t winding = 0;
  uint8_t touchesInner = 0;
};

int32_t ContainmentNodeCount();
void FreeDirectionTree();
void FreeOverlapTree();

// True when more of a's length lies inside b than outside.
bool ContourMostlyInside(const GeomContour* a, const GeomContour* b);

// Normalises every contour to clockwise, then reverses the contours at even
// nesting depth; records depth (outermost 1) and whether each was reversed.
GeomPath* GeomPathCorrectDirection(GeomPath* path);
GeomPath* GeomPathCorrectDirectionByParent(GeomPath* path);
// The depth and reversal of the contour added index-th; false and depth 0
// when there is none.
bool GeomPathContourNesting(GeomPath* path, int16_t index, int16_t& depth);

}  // namespace kip
