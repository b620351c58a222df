// Helpers of the overlap tests: areas, contour listings, closed checks.
#pragma once

#include <cmath>
#include <vector>

#include "geom_test_util.h"
#include "kip/geometry/engine/overlap.h"

namespace kip::geomtest {

// Shoelace area of a contour flattened 32 steps per segment; positive for
// counter-clockwise (y up).
inline double ContourSignedArea(const GeomContour* c) {
  if (!c->first) return 0;
  double sum = 0;
  GeomPoint start = c->first->end, prev = start;
  for (const GeomSegment* s = c->first->next; s; s = s->next) {
    const GeomCubic cu = GeomSegmentCubic(start, *s);
    for (int i = 1; i <= 32; ++i) {
      const double t = i / 32.0, u = 1 - t;
      const GeomPoint p{u * u * u * cu.p0.x + 3 * u * u * t * cu.p1.x + 3 * u * t * t * cu.p2.x +
                            t * t * t * cu.p3.x,
                        u * u * u * cu.p0.y + 3 * u * u * t * cu.p1.y + 3 * u * t * t * cu.p2.y +
                            t * t * t * cu.p3.y};
      sum += prev.x * p.y - p.x * prev.y;
      prev = p;
    }
    start = s->end;
  }
  return sum / 2;
}

// The filled area of a resolved path: outer contours clockwise (negative),
// holes counter-clockwise.
inline double FilledArea(GeomPath* p) {
  double a = 0;
  if (!p) return 0;
  for (GeomContour* c = p->contours; c; c = c->next) a -= ContourSignedArea(c);
  return a;
}

inline bool ContourClosed(const GeomContour* c) {
  return c->first && c->segmentCount > 1 && c->last->end == c->first->end;
}

// True when a segment of a crosses a segment of b away from their ends (a
// touch at a shared vertex is no crossing).
inline bool ContoursCross(const GeomContour* a, const GeomContour* b) {
  GeomPoint sa = a->first->end;
  for (const GeomSegment* s = a->first->next; s; s = s->next) {
    GeomPoint sb = b->first->end;
    for (const GeomSegment* t = b->first->next; t; t = t->next) {
      GeomCubic x = GeomSegmentCubic(sa, *s), y = GeomSegmentCubic(sb, *t), x1, x2, y1, y2;
      if (GeomCubicIntersect(x, y, x1, x2, y1, y2) && !(x1.p0 == x1.p3) && !(x2.p0 == x2.p3) &&
          !(y1.p0 == y1.p3) && !(y2.p0 == y2.p3)) {
        return true;
      }
      sb = t->end;
    }
    sa = s->end;
  }
  return false;
}

}  // namespace kip::geomtest
