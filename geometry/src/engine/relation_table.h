// Closed contours prepared for repeated relation tests without crossing
// search: each contour's cubics in line form, computed once.  Answers
// exactly what GeomContourRelation(a, b, false) answers while the contours
// are unchanged.  Private to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kip/geometry/engine/types.h"

namespace kip::geom_internal {

// GeomCubicApproxLength of the four cubics of GeomCornersTouch.
struct CubicLengths {
  double a1, a2, b1, b2;
};
// GeomCornersTouch with the cubics' lengths already known.
void CornersTouchMeasured(const GeomCubic& a1, const GeomCubic& a2, const GeomCubic& b1,
                          const GeomCubic& b2, const CubicLengths& lengths, uint8_t& flagA,
                          uint8_t& flagB);

// The answer of a relation test once the two contours' segments have been
// compared: the touch kinds when they touched, else containment by the
// winding at each one's first end point.
int RelationVerdict(const GeomContour* a, const GeomContour* b, bool touch, uint8_t flagA, uint8_t flagB,
                    bool same);

class RelationTable {
 public:
  // Prepares every contour of `path` (none when null).
  explicit RelationTable(const GeomPath* path);
  // GeomContourRelation(a, b, false); contours not prepared here are
  // answered by it directly.
  int Relation(const GeomContour* a, const GeomContour* b) const;

 private:
  struct Entry {
    const GeomContour* contour = nullptr;
    // The real segments' cubics in line form; one more at the end: the first
    // segment as a walk reaches it again from the last (started at the last
    // end point).
    std::vector<GeomCubic> cubics;
    // GeomCubicApproxLength of each of them.
    std::vector<double> lengths;
    // The re-reached form of the first segment is bit for bit the plain one.
    bool wrapExact = false;
  };
  int Relation(const Entry& a, const Entry& b) const;

  std::vector<Entry> entries_;
  std::unordered_map<const GeomContour*, size_t> index_;
};

}  // namespace kip::geom_internal
