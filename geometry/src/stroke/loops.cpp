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
#include "engine_state.h"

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

namespace {

// One removal run over a closed contour: the segments by index (0 the start
// segment), which are still in the contour, and the coinciding vertex pairs.
struct LoopRun {
  std::vector<GeomSegment*> segs;
  std::vector<uint8_t> alive;
  std::vector<std::vector<int>> pairs;
  // Range bounds of the segments (a sparse table: level L holds the bounds
  // of 2^L segments from each index).  Segments dropped since the last
  // build still count: the bounds only decide which loop is the larger.
  std::vector<std::vector<GeomRect>> table;

  void BuildTable() {
    const int n = Size();
    table.assign(1, std::vector<GeomRect>(n));
    for (int k = 0; k < n; ++k) GeomRectAddSegment(table[0][k], *segs[k]);
    for (int len = 2, level = 1; len <= n; len *= 2, ++level) {
      table.emplace_back(n - len + 1);
      for (int k = 0; k + len <= n; ++k) {
        table[level][k] = table[level - 1][k];
        const GeomRect& other = table[level - 1][k + len / 2];
        RectUnion(table[level][k], other);
      }
    }
  }
  // Bounds of segments a..b (inclusive, a <= b).
  GeomRect Range(int a, int b) const {
    const int len = b - a + 1;
    int level = 0;
    while ((2 << level) <= len) ++level;
    GeomRect r = table[level][a];
    RectUnion(r, table[level][b - (1 << level) + 1]);
    return r;
  }

  void Build(GeomContour* contour) {
    segs.clear();
    for (GeomSegment* s = contour->first; s; s = s->next) segs.push_back(s);
    const int n = static_cast<int>(segs.size());
    alive.assign(n, 1);
    std::vector<GeomPoint> v(n);
    for (int i = 0; i < n; ++i) v[i] = segs[i]->end;
    v[0] = {GEOM_HUGE, GEOM_HUGE};  // the start segment takes no part
    pairs = CoincidingPairs(v);
    BuildTable();
  }
  int Size() const { return static_cast<int>(segs.size()); }
  // The live indices of the loop: (from, to] wrapping past the end to 1.
  template <typename F>
  void Walk(int from, int to, F&& f) const {
    const int n = Size();
    int k = from;
    do {
      k = k + 1 < n ? k + 1 : 1;
      if (alive[k]) f(k);
    } while (k != to);
  }
};

// The bounds of the loop (from, to] (wrapping past the end to 1) and its
// start point.
GeomRect LoopBounds(const LoopRun& run, int from, int to) {
  GeomRect r;
  GeomRectAddPoint(r, run.segs[from]->end);
  const int n = run.Size();
  if (from < to) {
    RectUnion(r, run.Range(from + 1, to));
  } else {
    if (from + 1 <= n - 1) RectUnion(r, run.Range(from + 1, n - 1));
    RectUnion(r, run.Range(1, to));
  }
  return r;
}

}  // namespace

void GeomContourRemoveLoops(GeomPath* path, GeomContour* contour, int direction, double tolerance,
                            const GeomContour* source, bool inward) {
  GeomCheckPath(path);
  if (!contour || !contour->first || contour->segmentCount < 3) return;
  // Only a closed contour splits into two loops at a vertex.
  if (!(contour->last->end == contour->first->end)) return;
  const double tol = std::fabs(tolerance);
  int budget = contour->segmentCount;
  LoopRun run;
  run.Build(contour);
  // A sweep visits the vertex pairs in order; after a change it goes on
  // from the vertex where the change was made (the pairs before it were
  // left alone), and a sweep that changed something is followed by another
  // from the start.  The interrupt is polled after every change and every
  // 256 vertices.
  bool sweepChanged = true;
  int resume = 1;
  while (sweepChanged && budget > 0) {
    GeomCheckInterrupt();
    sweepChanged = false;
    bool changed = false;
    const int n = run.Size();
    for (int i = resume; i < n && budget > 0; ++i) {
      if (changed) {
        GeomCheckInterrupt();
        changed = false;
        if (i >= run.Size()) break;
      }
      if (!run.alive[i] || run.pairs[i].empty()) continue;
      if ((i & 255) == 0) GeomCheckInterrupt();
      for (int j : run.pairs[i]) {
        if (!run.alive[j]) continue;
        // L1 runs from vertex i over the contour's end back to i; L2 from j
        // back to j between them.  The smaller (by width plus height) is
        // tested; the contour keeps the larger.
        const GeomRect b1 = LoopBounds(run, j, i), b2 = LoopBounds(run, i, j);
        const bool smallIsL2 = RectSize(b1) >= RectSize(b2);
        const int from = smallIsL2 ? i : j, to = smallIsL2 ? j : i;
        GeomPath* smallPath = NewGeomPath();
        bool drop = false, keep = false;
        try {
          GeomPathMoveTo(smallPath, run.segs[to]->end.x, run.segs[to]->end.y);
          run.Walk(from, to, [&](int k) {
            const GeomSegment* s = run.segs[k];
            GeomPathSetWidth(smallPath, s->width);
            GeomPathCurveTo(smallPath, s->c1.x, s->c1.y, s->c2.x, s->c2.y, s->end.x, s->end.y);
          });
          GeomContour* small = smallPath->contours;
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
                  bool outside =
                      GeomContourWindingAt(source, small->first->end.x, small->first->end.y) == 0;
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
            // The small loop's segments leave the contour (its records are
            // freed: the kept loop is the copy built above).
            GeomSegment* removedHead = nullptr;
            GeomSegment* removedTail = nullptr;
            run.Walk(from, to, [&](int k) {
              if (!removedHead) removedHead = run.segs[k];
              if (removedTail) removedTail->next = run.segs[k];
              removedTail = run.segs[k];
              run.alive[k] = 0;
            });
            // The live segments, relinked in loop order from the larger
            // loop's start point.
            int32_t count = 1;
            const GeomPoint startPoint = smallIsL2 ? contour->first->end : run.segs[j]->end;
            contour->first->c1 = contour->first->c2 = contour->first->end = startPoint;
            GeomSegment* prevLive = contour->first;
            auto link = [&](int k) {
              prevLive->next = run.segs[k];
              prevLive = run.segs[k];
              ++count;
            };
            if (smallIsL2) {
              for (int k = 1; k < n; ++k) {
                if (run.alive[k]) link(k);
              }
            } else {
              run.Walk(i, j, link);
            }
            prevLive->next = nullptr;
            // The vertices coincide within 3 EPS: the contour closes exactly.
            if (!(prevLive->end == startPoint)) {
              if (prevLive->c2 == prevLive->end) prevLive->c2 = startPoint;
              if (prevLive->c1 == prevLive->end) prevLive->c1 = startPoint;
              prevLive->end = startPoint;
            }
            contour->last = prevLive;
            contour->segmentCount = count;
            contour->bounds = smallIsL2 ? b1 : b2;
            if (removedTail) removedTail->next = nullptr;
            geom_internal::FreeSegments(removedHead);
            RectUnion(path->bounds, contour->bounds);
            if (keep && !drop) {
              smallPath->contours = small->next;
              --smallPath->contourCount;
              small->next = contour->next;
              contour->next = small;
              ++path->contourCount;
              RectUnion(path->bounds, small->bounds);
            }
            if (!smallIsL2) {
              run.Build(contour);
              // The indices changed: the next sweep starts over.
              i = run.Size();
            }
            changed = true;
            sweepChanged = true;
          }
        } catch (...) {
          FreeGeomPath(smallPath);
          throw;
        }
        FreeGeomPath(smallPath);
        if (changed) {
          --budget;
          // The same vertex may close further loops.
          if (i < run.Size()) --i;
          break;
        }
      }
    }
    resume = 1;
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
