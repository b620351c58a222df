// Helpers of the clean-up tests: flattening engine paths and measuring how
// far two outlines lie from each other.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"

namespace kip::geomtest {
// File-local in every test file that includes them: the whole-font tests
// build at -O2 and the others at -O0 with the sanitizers, and one shared
// definition of an inline function would give the whole-font tests the -O0
// copy (the linker keeps the first it meets).
namespace {

// The cubics of every contour of a path (stored lines in chord form).
inline std::vector<GeomCubic> PathCubics(const GeomPath* path) {
  std::vector<GeomCubic> out;
  for (const GeomContour* c = path->contours; c; c = c->next) {
    GeomPoint at = c->first->end;
    for (const GeomSegment* s = c->first->next; s; s = s->next) {
      GeomCubic q{at, s->c1, s->c2, s->end};
      GeomCubicDegenerateLine(q);
      out.push_back(q);
      at = s->end;
    }
  }
  return out;
}

inline int32_t SegmentCount(const GeomPath* path) {
  int32_t n = 0;
  for (const GeomContour* c = path->contours; c; c = c->next) n += c->segmentCount - 1;
  return n;
}

// Pieces of a cubic whose control points lie within `flat` of their chord.
inline void Flatten(const GeomCubic& q, double flat, std::vector<std::pair<GeomPoint, GeomPoint>>& out,
                    int depth = 0) {
  const GeomPoint h = GeomVecSub(q.p3, q.p0);
  const double len = GeomHypot(h.x, h.y);
  auto off = [&](GeomPoint p) {
    if (len < 1e-9) return GeomHypot(p.x - q.p0.x, p.y - q.p0.y);
    return std::fabs(h.x * (p.y - q.p0.y) - h.y * (p.x - q.p0.x)) / len;
  };
  if (depth >= 16 || (off(q.p1) <= flat && off(q.p2) <= flat)) {
    out.emplace_back(q.p0, q.p3);
    return;
  }
  const GeomPoint a = GeomLerp(q.p0, q.p1, 0.5), b = GeomLerp(q.p1, q.p2, 0.5),
                  c = GeomLerp(q.p2, q.p3, 0.5), ab = GeomLerp(a, b, 0.5), bc = GeomLerp(b, c, 0.5),
                  m = GeomLerp(ab, bc, 0.5);
  Flatten({q.p0, a, ab, m}, flat, out, depth + 1);
  Flatten({m, bc, c, q.p3}, flat, out, depth + 1);
}

// The largest distance from a point of `from` (sampled at t = i/8 of every
// cubic) to the outline `to` flattened within 0.01.
inline double OneSidedDistance(const std::vector<GeomCubic>& from, const std::vector<GeomCubic>& to) {
  std::vector<std::pair<GeomPoint, GeomPoint>> pieces;
  for (const GeomCubic& q : to) Flatten(q, 0.01, pieces);
  double worst = 0;
  for (const GeomCubic& q : from) {
    for (int i = 0; i <= 8; ++i) {
      const GeomPoint p = GeomCubicPointAt(q, i / 8.0);
      double best = 1e300;
      for (const auto& [a, b] : pieces) {
        // Cheap rejection by the box of the piece.
        const double lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
        const double dx = p.x < lo ? lo - p.x : p.x > hi ? p.x - hi : 0.0;
        if (dx >= best) continue;
        GeomPoint n;
        best = std::min(best, std::sqrt(GeomSegmentNearest(a, b, p, n)));
      }
      worst = std::max(worst, best);
    }
  }
  return worst;
}

inline double OutlineDistance(const GeomPath* a, const GeomPath* b) {
  const auto ca = PathCubics(a), cb = PathCubics(b);
  return std::max(OneSidedDistance(ca, cb), OneSidedDistance(cb, ca));
}

}  // namespace
}  // namespace kip::geomtest
