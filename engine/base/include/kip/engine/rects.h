// Engine boxes: SRECT (16-bit) and IRECT (32-bit), each a min and a max corner.
//
// An empty box is marked by a sentinel, not a flag: min at the largest value
// and max at its negation (32767 / -32767, 0x7FFFFFFF / -0x7FFFFFFF), so
// that a union with it yields the other operand.  A box is empty unless its
// max is at or beyond its min in both coordinates; a one-point box is not
// empty.  Touching boxes intersect.
#pragma once

#include <cstdint>

#include "kip/engine/points.h"

namespace eng {

struct IRECT;

struct SRECT {
  static constexpr int16_t kEmptyMin = 32767;
  static constexpr int16_t kEmptyMax = -32767;

  SPOINT min;
  SPOINT max;

  SRECT() { SetEmpty(); }
  // Normalised: in each axis the smaller value becomes the min.
  SRECT(const SPOINT& a, const SPOINT& b) { Set(a.x, a.y, b.x, b.y); }
  void Set(int x0, int y0, int x1, int y1);
  void SetEmpty() {
    min = SPOINT(kEmptyMin, kEmptyMin);
    max = SPOINT(kEmptyMax, kEmptyMax);
  }
  bool IsEmpty() const { return !(max.x >= min.x && max.y >= min.y); }
  // Grows to cover r; an empty r loses every comparison and changes nothing.
  void Include(const SRECT& r);
  void IncludePoint(const SPOINT& p);
  // Moves both corners (16-bit wrap); an empty box stays the sentinel.
  void Offset(int dx, int dy);
  void Offset(const SPOINT& p) { Offset(p.x, p.y); }
  bool Contains(const SPOINT& p) const {
    return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y;
  }
  bool Intersects(const SRECT& r) const {
    return min.x <= r.max.x && r.min.x <= max.x && min.y <= r.max.y && r.min.y <= max.y;
  }
  // The 16-bit truncations of r's corners, normalised.
  static SRECT FromIRECT(const IRECT& r);
  bool operator==(const SRECT& o) const { return min == o.min && max == o.max; }
};

struct IRECT {
  static constexpr int32_t kEmptyMin = 0x7FFFFFFF;
  static constexpr int32_t kEmptyMax = -0x7FFFFFFF;

  IPOINT min;
  IPOINT max;

  IRECT() { SetEmpty(); }
  IRECT(const IPOINT& a, const IPOINT& b) { Set(a.x, a.y, b.x, b.y); }
  IRECT(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { Set(x0, y0, x1, y1); }
  void Set(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  static IRECT FromSRECT(const SRECT& r) { return IRECT(r.min.x, r.min.y, r.max.x, r.max.y); }
  void SetEmpty() {
    min = IPOINT(kEmptyMin, kEmptyMin);
    max = IPOINT(kEmptyMax, kEmptyMax);
  }
  bool IsEmpty() const { return !(max.x >= min.x && max.y >= min.y); }

  // Edges included.
  bool Contains(const IPOINT& p) const { return p.Dominates(min) && max.Dominates(p); }
  bool NotContains(const IPOINT& p) const { return !Contains(p); }
  // Both corners of r inside this box.
  bool Contains(const IRECT& r) const { return Contains(r.min) && Contains(r.max); }
  bool InXRange(int32_t x) const { return min.x <= x && x <= max.x; }
  bool InYRange(int32_t y) const { return min.y <= y && y <= max.y; }
  bool OutsideXRange(int32_t x) const { return !InXRange(x); }
  bool OutsideYRange(int32_t y) const { return !InYRange(y); }
  bool Intersects(const IRECT& r) const {
    return min.x <= r.max.x && r.min.x <= max.x && min.y <= r.max.y && r.min.y <= max.y;
  }

  void Include(const IRECT& r);
  IRECT Union(const IRECT& r) const {
    IRECT u = *this;
    u.Include(r);
    return u;
  }
  void IncludePoint(const IPOINT& p);
  IRECT Including(const IPOINT& p) const {
    IRECT u = *this;
    u.IncludePoint(p);
    return u;
  }
  // Max of the minima, min of the maxima; an empty result becomes the
  // sentinel (boxes touching along an edge give a zero-width box).
  void Intersect(const IRECT& r);
  IRECT Intersection(const IRECT& r) const {
    IRECT u = *this;
    u.Intersect(r);
    return u;
  }
  // min -= d and max += d in both axes (saturating); an empty result becomes
  // the sentinel, and an empty box stays empty whatever d is.
  void Inflate(int32_t d);
  void Deflate(int32_t d);
  bool operator==(const IRECT& o) const { return min == o.min && max == o.max; }
};

}  // namespace eng
