// Single-cubic predicates and whole-contour measures: side points, the
// insertion rule, coincidence, winding numbers, the turn at a vertex,
// direction, slivers, copying and counting contours.
#include <cmath>
#include <initializer_list>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"

namespace kip {

namespace {

// A NaN compares false both ways and gives 0.
int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The L1 difference of two points.
double L1(GeomPoint a, GeomPoint b) { return std::fabs(a.x - b.x) + std::fabs(a.y - b.y); }

// std::fmin / std::fmax without the library call (the same answers: a NaN
// operand yields the other one).
inline double Min(double a, double b) { return (a < b || std::isnan(b)) ? a : b; }
inline double Max(double a, double b) { return (a > b || std::isnan(b)) ? a : b; }

GeomPoint Mid(GeomPoint a, GeomPoint b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

// GeomCubicSplit at t = 0.5 of a cubic that is not a chord, inline (the
// winding test halves curves in its innermost recursion).
inline void HalveCurve(const GeomCubic& s, GeomCubic& first, GeomCubic& second) {
  // Repeated midpoints, taken for x and y alike. Coordinates 0, 4, 4, 0 give a first half of 0, 2,
  // 3, 3 and a second half of 3, 3, 2, 0.
  first.p0 = s.p0;
  second.p3 = s.p3;
  first.p1 = Mid(s.p0, s.p1);
  second.p2 = Mid(s.p2, s.p3);
  const GeomPoint h = Mid(s.p1, s.p2);
  first.p2 = Mid(first.p1, h);
  second.p1 = Mid(h, second.p2);
  first.p3 = second.p0 = Mid(first.p2, second.p1);
}

// px to the right of every control point, by more than the rounding of a
// chord's crossing abscissa.
inline bool ClearlyRightOf(const GeomCubic& c, double px) {
  const double xMax = Max(Max(c.p0.x, c.p1.x), Max(c.p2.x, c.p3.x));
  return px > xMax + 1e-9 * (1 + std::fabs(xMax) + std::fabs(c.p0.x) + std::fabs(c.p3.x));
}

bool OnCurve(const GeomCubic& c, GeomPoint p) {
  GeomCubicSpan span{c, 0, 1};
  return GeomCubicLocatePoint(span, p.x, p.y);
}

}  // namespace

// Finds a point on each side of the curve at t. For a horizontal direction (10, 0) and dist 1 the
// left point lies 1 above in y and the right point 1 below. Returns false if the curve has no
// usable direction there.
bool GeomCubicSidePoints(const GeomCubic& in, GeomPoint& left, GeomPoint& right, double t,
                         double dist) {
  if (dist < GEOM_EPS / 2) dist = GEOM_EPS / 2;
  GeomCubic c = in;
  GeomCubicDegenerateLine(c);
  GeomCubic first, second;
  GeomCubicSplit(t, c, first, second);
  const GeomPoint p = first.p3;
  GeomPoint toward = second.p1;
  // Control points that coincide with the split point give no direction, so the next one along is
  // tried.
  if (toward == p) toward = second.p2;
  if (toward == p) toward = second.p3;
  const double dx = toward.x - p.x, dy = toward.y - p.y;
  // Written as a negated >= so that a NaN is also refused.
  if (!(std::fabs(dx) + std::fabs(dy) >= dist)) return false;
  const double ox = dist * dx / (std::fabs(dx) + std::fabs(dy));
  // The y part is divided by EPS/2 + |dy|: callers rely on these exact
  // points (the offset is not the true normal).
  const double oy = dist * dy / (GEOM_EPS / 2 + std::fabs(dy));
  left = {p.x - oy, p.y + ox};
  right = {p.x + oy, p.y - ox};
  return true;
}

// Brings the various spellings of a straight segment to one form, with both control points on the
// end. Other curves pass through unchanged.
void GeomCubicNormalizeInsert(GeomCubic& c) {
  if (c.p1 == c.p2 && c.p2 == c.p3) return;
  if (c.p1 == c.p2 && c.p1 == c.p0) {
    c.p1 = c.p2 = c.p3;
  } else if (c.p1 == c.p0 && c.p2 == c.p3) {
    c.p1 = c.p3;
  } else if (c.p2 == c.p0 && c.p3 == c.p1) {
    c.p2 = c.p3;
  } else {
    const double cx = c.p3.x - c.p0.x, cy = c.p3.y - c.p0.y;
    const double len = GeomHypot(cx, cy);
    // With start and end equal there is no chord to measure against, so the curve is kept as it
    // is.
    if (len == 0) return;
    auto nearChord = [&](GeomPoint p) {
      // The cross product is the distance from the chord's line times its length. For a chord from
      // (0, 0) to (10, 0) and a control point at height h this reads 10h <= 10 * GEOM_EPS, without
      // a division.
      return std::fabs(cx * (p.y - c.p0.y) - cy * (p.x - c.p0.x)) <= GEOM_EPS * len;
    };
    if (nearChord(c.p1) && nearChord(c.p2)) c.p1 = c.p2 = c.p3;
  }
}

bool GeomCubicNeedsSplit(const GeomCubic& c) {
  if (GeomNearlyEqual(c.p1, c.p0) || GeomNearlyEqual(c.p2, c.p3)) return false;
  if (GeomCubicLegsCross(c)) {
    return GeomTriangleArea(c.p3, c.p0, c.p1, 0) <= GeomTriangleArea(c.p3, c.p2, c.p1, GEOM_EPS);
  }
  // The second call takes the points in reverse order, so the loop test is made from both ends.
  return GeomCubicLoopTest(c.p0, c.p1, c.p2, c.p3) || GeomCubicLoopTest(c.p3, c.p2, c.p1, c.p0);
}

// Picks the parameter inside (0, 1) where the curve moves slowest, or 0.5 if there is no
// candidate. GeomPathCurveTo still refuses a result too near an end.
double GeomCubicSplitParam(const GeomCubic& c) {
  GeomPoint a, b, cc, d;
  GeomCubicPolyCoeffs(c, a, b, cc, d);
  const GeomPoint A{3 * a.x, 3 * a.y}, B{2 * b.x, 2 * b.y}, C = cc;
  const double aa = GeomVecDot(A, A), ab = GeomVecDot(A, B), ac = GeomVecDot(A, C),
               bb = GeomVecDot(B, B), bc = GeomVecDot(B, C), ccc = GeomVecDot(C, C);
  auto speed = [&](double t) {
    // The squared length of the derivative A*t^2 + B*t + C, multiplied out into a quartic in t.
    return (((aa * t + 2 * ab) * t + (2 * ac + bb)) * t + 2 * bc) * t + ccc;
  };
  double roots[3];
  // The coefficients are those of the quartic's derivative, so the roots are the extremes of the
  // speed; the loop below keeps the slowest.
  const int n = GeomCubicRoots(4 * aa, 6 * ab, 2 * (2 * ac + bb), 2 * bc, roots);
  double best = 0.5;
  double bestSpeed = 0;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    const double t = roots[i];
    if (!(t > 0 && t < 1)) continue;
    const double s = speed(t);
    if (!any || s < bestSpeed) {
      best = t;
      bestSpeed = s;
      any = true;
    }
  }
  return best;
}

// End points must match exactly, in the same or the opposite direction. Close control points then
// settle it cheaply; otherwise sample points of one curve are looked up on the other.
bool GeomCubicsCoincide(const GeomCubic& a, const GeomCubic& b) {
  const bool same = a.p0 == b.p0 && a.p3 == b.p3;
  const bool reversed = a.p0 == b.p3 && a.p3 == b.p0;
  if (!same && !reversed) return false;
  if (same && L1(a.p1, b.p1) + L1(a.p2, b.p2) < 10 * GEOM_EPS) return true;
  if (reversed && L1(a.p1, b.p2) + L1(a.p2, b.p1) < 10 * GEOM_EPS) return true;
  auto pointsOn = [](const GeomCubic& from, const GeomCubic& on) {
    GeomCubic f, s;
    GeomCubicSplit(0.5, from, f, s);
    const GeomPoint half = f.p3;
    GeomCubicSplit(0.25, from, f, s);
    return OnCurve(on, half) && OnCurve(on, f.p3);
  };
  // One direction is enough, so the second lookup runs only if the first fails.
  if (pointsOn(a, b)) return true;
  return pointsOn(b, a);
}

// Adds the signed crossings of the level py to counts[0] when they lie left of px and to counts[1]
// otherwise, in half units. A piece entirely right of the point is skipped without counting, so
// only counts[0] is complete.
void GeomCubicCrossings(const GeomCubic& c, double px, double py, int32_t counts[2], int depth) {
  const double yMin = Min(Min(c.p0.y, c.p1.y), Min(c.p2.y, c.p3.y));
  const double yMax = Max(Max(c.p0.y, c.p1.y), Max(c.p2.y, c.p3.y));
  const double xMin = Min(Min(c.p0.x, c.p1.x), Min(c.p2.x, c.p3.x));
  if (py < yMin || py > yMax || px < xMin) return;
  const double x0 = c.p0.x, y0 = c.p0.y, x3 = c.p3.x, y3 = c.p3.y;
  int k = 0;
  // Each end strictly beyond the level adds one half. An edge rising from 0 to 10 gives 2 at level
  // 5 but 1 at level 10, where the next edge, rising from 10 to 20, supplies the other half.
  // Falling edges count negative.
  if (y0 < y3) {
    if (y0 < py) k = 1;
    if (y3 > py) ++k;
  } else if (y0 > y3) {
    if (y3 < py) k = -1;
    if (y0 > py) --k;
  }
  const bool chord = c.p1 == c.p0 && c.p2 == c.p3;
  if (!chord && ClearlyRightOf(c, px) &&
      ((y0 <= c.p1.y && c.p1.y <= c.p2.y && c.p2.y <= y3) ||
       (y0 >= c.p1.y && c.p1.y >= c.p2.y && c.p2.y >= y3))) {
    // A curve whose control points run monotonically in y, wholly left of
    // the point: the halving below would reach pieces all counted left of
    // it, whose counts add up to this piece's own (the halves of a
    // monotone control polygon stay monotone and inside it).
    counts[0] += k;
    return;
  }
  if (chord && y0 != y3) {
    // A straight piece: its crossing is exact, and the halving would only
    // approach it (a point level with a long edge would cost 2^17 pieces).
    const double x = x0 + (py - y0) * (x3 - x0) / (y3 - y0);
    // For an edge from (0, 0) to (10, 10) and level 4 the crossing is at x = 4, so a point at px =
    // 6 adds 2 to counts[0].
    counts[px > x ? 0 : 1] += k;
    return;
  }
  // A level chord also ends here, with k = 0, so it adds nothing. Other pieces are judged by the
  // middle of their ends once these nearly meet or the depth limit is reached.
  if (depth > 16 ||
      (std::fabs(x0 - x3) < GEOM_EPS / 2 && std::fabs(y0 - y3) < GEOM_EPS / 2) || chord) {
    counts[px > (x0 + x3) / 2 ? 0 : 1] += k;
    return;
  }
  GeomCubic first, second;
  HalveCurve(c, first, second);
  GeomCubicCrossings(first, px, py, counts, depth + 1);
  GeomCubicCrossings(second, px, py, counts, depth + 1);
}

// Counts signed crossings to the left of the point, rising ones positive. In a square whose left
// edge rises from y 0 to 10, the centre gets 2 half units and so winding 1. Only stored segments
// count; an open contour gets no closing edge.
int32_t GeomContourWindingAt(const GeomContour* contour, double px, double py) {
  if (!contour || !contour->first) return 0;
  const GeomRect& r = contour->bounds;
  // Outside the bounds the answer is 0 without a walk, so the bounds must cover the whole contour.
  if (px < r.xMin || py < r.yMin || px > r.xMax || py > r.yMax) return 0;
  int32_t counts[2] = {0, 0};
  GeomPoint prev = contour->first->end;
  for (const GeomSegment* s = contour->first->next; s; s = s->next) {
    GeomCubic c = GeomSegmentCubic(prev, *s);
    GeomCubicDegenerateLine(c);
    GeomCubicCrossings(c, px, py, counts, 0);
    prev = s->end;
  }
  return counts[0] / 2;
}

// The sum is signed, so contours of opposite direction can cancel out.
int32_t GeomPathWindingAt(GeomPath* path, double px, double py) {
  GeomCheckPath(path);
  int32_t sum = 0;
  for (const GeomContour* c = path->contours; c; c = c->next) {
    sum += GeomContourWindingAt(c, px, py);
  }
  return sum;
}

// Picks the candidate with the most extreme turn at the end of incoming: the largest key if flag
// is set, the smallest otherwise. Returns its index, or -1 if there is none to choose.
int16_t GeomChooseTurn(int count, const GeomCubic& incoming, const GeomCubic* candidates,
                       bool flag) {
  if (count <= 0) return -1;
  const GeomPoint v = incoming.p3;
  double shortest = GeomCubicApproxLength(incoming);
  for (int i = 0; i < count; ++i) shortest = std::fmin(shortest, GeomCubicApproxLength(candidates[i]));
  const double r0 = std::fmax(4 * GEOM_EPS, shortest / 10);
  double r = r0;
  int best = -1;
  bool ambiguous = true;
  // Directions are compared at a distance from the vertex that starts at 2 * r0 and doubles up to
  // 256 * r0, so curves that leave almost together get a chance to separate. The first unambiguous
  // step decides.
  for (int step = 1; step <= 8 && ambiguous; ++step) {
    r *= 2;
    ambiguous = false;
    best = -1;
    int bestKey = 0;
    GeomPoint bestPoint{};
    const GeomPoint a = GeomCubicPointNearEnd(incoming, r);
    for (int i = 0; i < count; ++i) {
      const GeomPoint b = GeomCubicPointNearEnd(candidates[i], r);
      const int s = Sign((b.x - v.x) * (a.y - v.y) - (a.x - v.x) * (b.y - v.y));
      const int d = Sign((a.x - v.x) * (b.x - v.x) + (a.y - v.y) * (b.y - v.y));
      // The candidate runs back along incoming at this distance. It is passed over, except that
      // with flag set the last step accepts it at once.
      if (d > 0 && s == 0) {
        ambiguous = true;
        if (step == 8 && flag) return static_cast<int16_t>(i);
        continue;
      }
      // The key ranks turns from -2 to 2. With the vertex at the origin and a = (-1, 0), b = (-1,
      // 1) gives 2, (0, 1) gives 1, (1, 0) gives 0 and (0, -1) gives -1.
      const int key = d > 0 ? 2 * s : s;
      if (best < 0 || (flag ? key > bestKey : key < bestKey)) {
        best = i;
        bestKey = key;
        bestPoint = b;
      } else if (key == bestKey) {
        // Equal keys only mean the same sector, so the two candidates are compared with each
        // other. If they are in line, a larger distance is tried.
        const int t = Sign((b.x - v.x) * (bestPoint.y - v.y) - (bestPoint.x - v.x) * (b.y - v.y));
        if (t == 0) {
          ambiguous = true;
        } else if (flag ? t != 1 : t == 1) {
          best = i;
          bestPoint = b;
        }
      }
    }
  }
  return static_cast<int16_t>(best);
}

// Returns 2 if the inside lies to the right of the segments, 0 if to the left and 1 if undecided.
// It samples about two segments first and turns to every segment only when a sample is
// inconclusive.
int GeomContourDirection(const GeomContour* contour) {
  if (!contour || contour->segmentCount < 2) return 1;
  int step = contour->segmentCount / 2;
  if (step < 1) step = 1;
  for (;;) {
    int tally = 0, samples = 0;
    bool restart = false;
    const GeomSegment* prevOfS = contour->first;
    const GeomSegment* s = contour->first;
    while (s && !restart) {
      // Advance one stride; a degenerate last segment does not count.
      int k = 0;
      while (s && k < step) {
        prevOfS = s;
        s = s->next;
        ++k;
        if (k == step && s && s->end == prevOfS->end && s->c2 == s->c1) --k;
      }
      if (!s) break;
      GeomPoint left, right;
      // Distance 0 is raised to half of GEOM_EPS by the callee. A segment without side points is
      // skipped, and the next stride still advances.
      if (!GeomCubicSidePoints(GeomSegmentCubic(prevOfS->end, *s), left, right, 0.5, 0)) continue;
      const int32_t wl = GeomContourWindingAt(contour, left.x, left.y);
      const int32_t wr = GeomContourWindingAt(contour, right.x, right.y);
      if (wr != 0 && wl == 0) {
        ++tally;
        ++samples;
      } else if (wl != 0 && wr == 0) {
        --tally;
        ++samples;
      } else if (step > 1) {
        // Both sides are inside or both outside, so the tally starts afresh with stride 1. At
        // stride 1 such samples are ignored, which keeps the restart from repeating.
        step = 1;
        restart = true;
      }
    }
    if (restart) continue;
    // One dissenting sample is enough to make the contour undecided.
    if (samples == 0 || std::abs(tally) != samples) return 1;
    return tally < 0 ? 0 : 2;
  }
}

// Looks for a spot where exactly one side, dist away from the curve, is inside. A 10 by 1
// rectangle with dist 2 has none: points beside the long edges fall outside both ways and the
// short edges are skipped.
bool GeomContourIsSliver(const GeomContour* contour, double dist) {
  if (!contour || contour->segmentCount < 2) return true;
  const double d = std::fabs(dist);
  GeomPoint prev = contour->first->end;
  for (const GeomSegment* s = contour->first->next; s; prev = s->end, s = s->next) {
    const GeomCubic c = GeomSegmentCubic(prev, *s);
    auto within = [&](GeomPoint p) {
      return std::fabs(p.x - prev.x) <= d && std::fabs(p.y - prev.y) <= d;
    };
    // Segments that stay within dist of their start are too short to say anything about thickness.
    if (within(s->c1) && within(s->c2) && within(s->end)) continue;
    for (double t : {1.0 / 3, 2.0 / 3}) {
      GeomPoint left, right;
      if (!GeomCubicSidePoints(c, left, right, t, d)) continue;
      const bool l = GeomContourWindingAt(contour, left.x, left.y) != 0;
      const bool r = GeomContourWindingAt(contour, right.x, right.y) != 0;
      if (l != r) return false;
    }
  }
  return true;
}

// Adds a copy and leaves the given contour with its owner. The path's width serves as carrier for
// each segment's width and is restored at the end.
void GeomPathAppendContour(GeomPath* path, const GeomContour* contour) {
  GeomCheckPath(path);
  if (!contour || !contour->first) return;
  const double width = path->width;
  path->width = contour->first->width;
  GeomPathMoveTo(path, contour->first->end.x, contour->first->end.y);
  for (const GeomSegment* s = contour->first->next; s; s = s->next) {
    GeomPathSetWidth(path, s->width);
    GeomPathCurveTo(path, s->c1.x, s->c1.y, s->c2.x, s->c2.y, s->end.x, s->end.y);
  }
  path->width = width;
}

// Open and closed depend on an exact match of first and last point, so a bare start point counts
// as closed. A null path gives zeros, and either output pointer may be null.
int32_t GeomPathCountContours(const GeomPath* path, int32_t* open, int32_t* closed) {
  int32_t o = 0, c = 0;
  if (path) GeomCheckPath(path);
  if (path) {
    for (const GeomContour* k = path->contours; k; k = k->next) {
      if (k->first && k->last->end == k->first->end) {
        ++c;
      } else {
        ++o;
      }
    }
  }
  if (open) *open = o;
  if (closed) *closed = c;
  return path ? path->contourCount : 0;
}

}  // namespace kip
