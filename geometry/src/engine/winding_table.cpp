// Winding queries over a flat copy of a path's segments.
#include "winding_table.h"

#include <cmath>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/primitives.h"

namespace kip::geom_internal {

// Copies a path's contours into flat arrays, then answers winding queries by rejecting on bounds
// before running the crossing test. Each contour becomes a span of indices into the shared piece
// array, and a query sums the windings of all spans. The copy does not follow later changes to the
// path.
WindingTable::WindingTable(const GeomPath* path) {
  if (!path) return;
  size_t segments = 0, count = 0;
  for (const GeomContour* c = path->contours; c; c = c->next) {
    segments += c->segmentCount > 0 ? static_cast<size_t>(c->segmentCount) : 0;
    ++count;
  }
  contours_.reserve(count);
  pieces_.reserve(segments);
  for (const GeomContour* c = path->contours; c; c = c->next) AddContour(c);
}

void WindingTable::AddContour(const GeomContour* contour) {
  // Indices stay valid when the piece array grows, as pointers would not.
  Span span{contour->bounds, static_cast<uint32_t>(pieces_.size()), 0};
  if (contour->first) {
    // The first segment only supplies the start point, so pieces begin with the second.
    GeomPoint prev = contour->first->end;
    for (const GeomSegment* s = contour->first->next; s; s = s->next) {
      GeomCubic c = GeomSegmentCubic(prev, *s);
      GeomCubicDegenerateLine(c);
      // The same span GeomCubicCrossings tests first.
      const double yMin = std::fmin(std::fmin(c.p0.y, c.p1.y), std::fmin(c.p2.y, c.p3.y));
      const double yMax = std::fmax(std::fmax(c.p0.y, c.p1.y), std::fmax(c.p2.y, c.p3.y));
      const double xMin = std::fmin(std::fmin(c.p0.x, c.p1.x), std::fmin(c.p2.x, c.p3.x));
      pieces_.push_back({c, yMin, yMax, xMin});
      prev = s->end;
    }
  } else {
    // No start segment: the contour never counts (an empty rectangle).
    span.bounds = GeomRect{};
  }
  span.to = static_cast<uint32_t>(pieces_.size());
  contours_.push_back(span);
}

int32_t WindingTable::ContourWindingAt(size_t index, double px, double py) const {
  const Span& span = contours_[index];
  const GeomRect& r = span.bounds;
  if (px < r.xMin || py < r.yMin || px > r.xMax || py > r.yMax) return 0;
  int32_t counts[2] = {0, 0};
  for (uint32_t i = span.from; i < span.to; ++i) {
    const Piece& p = pieces_[i];
    // Pieces wholly right of the point are skipped, but those wholly to its left must still be
    // counted.
    if (py < p.yMin || py > p.yMax || px < p.xMin) continue;
    GeomCubicCrossings(p.cubic, px, py, counts, 0);
  }
  // Halved only after the whole contour is summed: two pieces adding 1 each make 1, where halving
  // each would give 0.
  return counts[0] / 2;
}

int32_t WindingTable::WindingAt(double px, double py) const {
  int32_t sum = 0;
  for (size_t i = 0; i < contours_.size(); ++i) sum += ContourWindingAt(i, px, py);
  return sum;
}

}  // namespace kip::geom_internal
