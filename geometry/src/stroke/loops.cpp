// Loop removal after offsetting: self-crossings are cut into shared
// vertices, then the contour is split at each pair of coinciding vertices
// into two loops; the larger stays, the smaller is dropped, kept as a
// contour of its own, or the vertex is left alone.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/geometry/stroke/stroke.h"

namespace kip {
namespace {

constexpr double kCoincide = 3 * GEOM_EPS;

bool Coincide(GeomPoint a, GeomPoint b) {
  return std::fabs(a.x - b.x) < kCoincide && std::fabs(a.y - b.y) < kCoincide;
}

// A piece that is (within EPS) a single point is not cut off.
bool SinglePoint(const GeomCubic& c) { return GeomCubicWithin(c, GEOM_EPS) != 0; }

// At most this many cuts of one segment against its followers: every cut
// shortens it, and a crossing found again within EPS of a cut is the cut.
constexpr int kMaxCutsPerSegment = 16;

// For each vertex index i, the later indices j whose vertices coincide with
// it, ascending (vertices sorted by x: only neighbours within the window are
// compared).
std::vector<std::vector<int>> CoincidingPairs(const std::vector<GeomPoint>& v) {
  const int n = static_cast<int>(v.size());
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return v[a].x < v[b].x; });
  std::vector<std::vector<int>> pairs(n);
  for (int k = 0; k < n; ++k) {
    const int i = order[k];
    for (int m = k + 1; m < n && v[order[m]].x - v[i].x < kCoincide; ++m) {
      const int j = order[m];
      if (!Coincide(v[i], v[j])) continue;
      pairs[std::min(i, j)].push_back(std::max(i, j));
    }
  }
  for (auto& p : pairs) std::sort(p.begin(), p.end());
  return pairs;
}

double RectSize(const GeomRect& r) { return (r.xMax - r.xMin) + (r.yMax - r.yMin); }

void RectUnion(GeomRect& r, const GeomRect& s) {
  r.xMin = std::min(r.xMin, s.xMin);
  r.yMin = std::min(r.yMin, s.yMin);
  r.xMax = std::max(r.xMax, s.xMax);
  r.yMax = std::max(r.yMax, s.yMax);
}

// Appends segments [from, to] of segs (by index; segs[0] is the start) to
// loop through CurveTo, with their widths.
void AppendRange(GeomPath* loop, const std::vector<GeomSegment*>& segs, int from, int to) {
  for (int k = from; k <= to; ++k) {
    const GeomSegment* s = segs[k];
    GeomPathSetWidth(loop, s->width);
    GeomPathCurveTo(loop, s->c1.x, s->c1.y, s->c2.x, s->c2.y, s->end.x, s->end.y);
  }
}

// Swaps the segment lists of two contours (and their counts and bounds).
void SwapSegments(GeomContour* a, GeomContour* b) {
  std::swap(a->first, b->first);
  std::swap(a->last, b->last);
  std::swap(a->segmentCount, b->segmentCount);
  std::swap(a->bounds, b->bounds);
}

}  // namespace

uint8_t GeomContourSplitAtCrossings(GeomContour* contour) {
  if (!contour || !contour->first) return 0;
  uint8_t found = 0;
  GeomPoint aStart = contour->first->end;
  for (GeomSegment* A = contour->first->next; A; A = A->next) {
    GeomCheckInterrupt();
    int cuts = 0;
    GeomPoint bStart = A->end;
    GeomSegment* B = A->next;
    for (int count = 0; B && count < 5; ++count) {
      bool again = true;
      while (again) {
        again = false;
        GeomCubic a{aStart, A->c1, A->c2, A->end}, b{bStart, B->c1, B->c2, B->end};
        GeomCubicDegenerateLine(a);
        GeomCubicDegenerateLine(b);
        GeomCubic a1, a2, b1, b2;
        GeomCubic ac = a, bc = b;
        if (GeomCubicIntersect(ac, bc, a1, a2, b1, b2)) {
          found = 1;
          if (cuts >= kMaxCutsPerSegment) break;
          if (!SinglePoint(a1) && !SinglePoint(a2)) {
            // B keeps its start: the new second piece ends where A ended.
            GeomContourInsertSplit(contour, A, a1, a2, 0.5);
            ++cuts;
          }
          if (!SinglePoint(b1) && !SinglePoint(b2)) {
            GeomContourInsertSplit(contour, B, b1, b2, 0.5);
            ++cuts;
            again = true;
          }
        } else if (B->end == A->end) {
          found = 1;
        }
      }
      bStart = B->end;
      B = B->next;
    }
    aStart = A->end;
  }
  return found;
}

uint8_t GeomContourHasDistinctVertices(const GeomContour* contour) {
  if (!contour || contour->segmentCount <= 2) return 0;
  if (!(contour->last->end == contour->first->end)) return 0;
  std::vector<GeomPoint> v;
  v.reserve(contour->segmentCount);
  for (const GeomSegment* s = contour->first->next; s; s = s->next) v.push_back(s->end);
  for (const auto& p : CoincidingPairs(v)) {
    if (!p.empty()) return 0;
  }
  return 1;
}

void GeomContourRemoveLoops(GeomPath* path, GeomContour* contour, int direction, double tolerance,
                            const GeomContour* source, bool inward) {
  GeomCheckPath(path);
  if (!contour || !contour->first) return;
  const double tol = std::fabs(tolerance);
  int budget = contour->segmentCount;
  bool changed = true;
  while (changed && budget > 0) {
    // Every pass may compare all vertex pairs: a cancel is honoured between
    // passes.
    GeomCheckInterrupt();
    changed = false;
    std::vector<GeomSegment*> segs;
    segs.reserve(contour->segmentCount);
    for (GeomSegment* s = contour->first; s; s = s->next) segs.push_back(s);
    const int n = static_cast<int>(segs.size());
    std::vector<GeomPoint> v(n);
    for (int i = 0; i < n; ++i) v[i] = segs[i]->end;
    // Index 0 (the start segment) takes no part.
    v[0] = {GEOM_HUGE, GEOM_HUGE};
    const std::vector<std::vector<int>> pairs = CoincidingPairs(v);
    for (int i = 1; i < n && !changed; ++i) {
      if ((i & 255) == 0) GeomCheckInterrupt();
      for (int j : pairs[i]) {
        GeomPath* L1 = NewGeomPath();
        GeomPath* L2 = nullptr;
        try {
          L2 = NewGeomPath();
          GeomPathMoveTo(L1, v[i].x, v[i].y);
          AppendRange(L1, segs, j + 1, n - 1);
          AppendRange(L1, segs, 1, i);
          GeomPathMoveTo(L2, v[j].x, v[j].y);
          AppendRange(L2, segs, i + 1, j);
        } catch (...) {
          FreeGeomPath(L1);
          if (L2) FreeGeomPath(L2);
          throw;
        }
        GeomContour* c1 = L1->contours;
        GeomContour* c2 = L2->contours;
        const double s1 = c1 ? RectSize(c1->bounds) : -1;
        const double s2 = c2 ? RectSize(c2->bounds) : -1;
        GeomPath* largePath = s1 >= s2 ? L1 : L2;
        GeomPath* smallPath = s1 >= s2 ? L2 : L1;
        GeomContour* large = largePath->contours;
        GeomContour* small = smallPath->contours;
        bool drop = false, keep = false;
        if (!large || large->segmentCount < 2) {
          // Nothing to keep on the larger side: leave the vertex alone.
          FreeGeomPath(L1);
          FreeGeomPath(L2);
          continue;
        }
        if (!small || small->segmentCount < 2) {
          drop = true;
        } else {
          int dir = 1;
          if (GeomContourHasDistinctVertices(small)) dir = GeomPathDirection(smallPath);
          if (direction != 1 && inward) {
            if (dir != 1 && dir != direction) {
              drop = true;
            } else if (dir == direction) {
              keep = true;
              if (source) {
                bool outside = GeomContourWindingAt(source, small->first->end.x, small->first->end.y) == 0;
                for (const GeomSegment* s = small->first->next; s && !outside; s = s->next) {
                  outside = GeomContourWindingAt(source, s->end.x, s->end.y) == 0;
                }
                if (outside) {
                  drop = true;
                  keep = false;
                }
              }
            }
          }
          if (!drop && dir == 1) {
            const GeomRect& b = small->bounds;
            if ((b.xMax - b.xMin < tol && b.yMax - b.yMin < tol) || GeomContourIsSliver(small, tolerance)) {
              drop = true;
            }
          }
          if (!drop) {
            // Dropped unless one of its segments borders the outside.
            GeomPoint start = small->first->end;
            for (const GeomSegment* s = small->first->next; s; start = s->end, s = s->next) {
              drop = true;
              GeomPoint left, right;
              if (!GeomCubicSidePoints(GeomSegmentCubic(start, *s), left, right, 0.5, GEOM_EPS)) continue;
              const int32_t w1 = GeomContourWindingAt(contour, left.x, left.y);
              const int32_t w2 = GeomContourWindingAt(contour, right.x, right.y);
              if (std::max(std::abs(w1), std::abs(w2)) < 2 && (w1 == 0 || w2 == 0)) {
                drop = false;
                break;
              }
            }
          }
        }
        if (drop || keep) {
          // The contour takes the larger loop's segments; its old ones go
          // with the temporary path.
          SwapSegments(contour, large);
          RectUnion(path->bounds, contour->bounds);
          if (!drop && keep) {
            smallPath->contours = small->next;
            --smallPath->contourCount;
            small->next = contour->next;
            contour->next = small;
            ++path->contourCount;
            RectUnion(path->bounds, small->bounds);
          }
          changed = true;
        }
        FreeGeomPath(L1);
        FreeGeomPath(L2);
        if (changed) {
          --budget;
          break;
        }
      }
    }
  }
}

void GeomContourFixOffsetLoops(GeomPath* path, int direction, double distance,
                               const GeomContour* source) {
  GeomCheckPath(path);
  GeomContour* contour = path->contours;
  if (!contour) return;
  GeomContourSplitAtCrossings(contour);
  const bool inward = (direction == 2 && distance < 0) || (direction == 0 && distance > 0);
  GeomContourRemoveLoops(path, contour, direction, distance / 10, source, inward);
}

void GeomPathRemoveSmallContours(GeomPath* path, double tolerance) {
  GeomCheckPath(path);
  tolerance = std::max(tolerance, GEOM_EPS);
  GeomContour** link = &path->contours;
  while (*link) {
    GeomCheckInterrupt();
    GeomContour* c = *link;
    if (GeomContourIsSliver(c, tolerance)) {
      *link = c->next;
      c->next = nullptr;
      --path->contourCount;
      GeomFreeContour(c);
      continue;
    }
    GeomContourRemoveLoops(path, c, GeomContourDirection(c), tolerance, nullptr, true);
    link = &c->next;
  }
}

}  // namespace kip
