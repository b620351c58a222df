// Stroke expansion (both sides of every contour, caps at open ends) and the
// weight change (every closed contour moved sideways), and the preparation
// that halves segments too bent to offset.
#include <algorithm>
#include <cmath>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/geometry/stroke/stroke.h"
#include "stroke_internal.h"

namespace kip {
namespace {

bool Closed(const GeomContour* c) { return c->segmentCount > 1 && c->last->end == c->first->end; }

GeomPoint ArmFrom(GeomPoint at, GeomPoint a, GeomPoint b, GeomPoint c) {
  GeomPoint q = a;
  if (q == at) q = b;
  if (q == at) q = c;
  return {at.x - q.x, at.y - q.y};
}

// Adds the caps of an open stroke: the end cap onto the reversed right
// side's start segment (or out's left side), the start cap onto the right
// side's end.
void AddCaps(GeomContour* source, GeomPath* out, GeomPath* inner, double half, int cap) {
  GeomContour* left = out->contours;
  GeomContour* right = inner->contours;
  const double armScale = cap == GEOM_CAP_ROUND ? 4.0 / 3.0 : 1.0;
  {
    // The end: tangent t leaving the source's last point.
    const GeomSegment* last = source->last;
    GeomPoint start = source->first->end;
    for (const GeomSegment* s = source->first; s->next; s = s->next) start = s->end;
    const GeomPoint E = last->end;
    const GeomPoint t = ArmFrom(E, last->c2, last->c1, start);
    const double r = last->width != 0 ? last->width / 2 : half;
    const double arm = r * armScale;
    const GeomPoint A = left->last->end, B = right->first->end;
    const GeomPoint A2 = GeomPointToward(t.x, t.y, arm, A.x, A.y);
    const GeomPoint B2 = GeomPointToward(t.x, t.y, arm, B.x, B.y);
    if (cap == GEOM_CAP_ROUND) {
      right->first->c1 = A2;
      right->first->c2 = B2;
      GeomRectAddSegment(right->bounds, *right->first);
      GeomRectAddSegment(inner->bounds, *right->first);
    } else {
      GeomPathLineTo(out, A2.x, A2.y);
      GeomPathLineTo(out, B2.x, B2.y);
    }
  }
  {
    // The start: tangent t leaving the source's first point backwards.
    const GeomPoint S = source->first->end;
    const GeomSegment* firstSeg = source->first->next;
    const GeomPoint t = ArmFrom(S, firstSeg->c1, firstSeg->c2, firstSeg->end);
    const double r = source->first->width != 0 ? source->first->width / 2 : half;
    const double arm = r * armScale;
    const GeomPoint C = right->last->end, D = left->first->end;
    const GeomPoint C2 = GeomPointToward(t.x, t.y, arm, C.x, C.y);
    const GeomPoint D2 = GeomPointToward(t.x, t.y, arm, D.x, D.y);
    if (cap == GEOM_CAP_ROUND) {
      GeomPathCurveTo(inner, C2.x, C2.y, D2.x, D2.y, D.x, D.y);
    } else {
      GeomPathLineTo(inner, C2.x, C2.y);
      GeomPathLineTo(inner, D2.x, D2.y);
    }
  }
}

}  // namespace

namespace stroke_internal {

void AppendNewestContour(GeomPath* to, GeomPath* from) {
  GeomContour* onto = to->contours;
  GeomContour* moved = from->contours;
  for (const GeomSegment* s = moved->first; s; s = s->next) {
    GeomRectAddSegment(onto->bounds, *s);
    GeomRectAddSegment(to->bounds, *s);
  }
  onto->last->next = moved->first;
  onto->last = moved->last;
  onto->segmentCount += moved->segmentCount;
  moved->first = moved->last = nullptr;
  moved->segmentCount = 0;
  from->contours = moved->next;
  --from->contourCount;
  moved->next = nullptr;
  GeomFreeContour(moved);
}

void DropNewestContour(GeomPath* path) {
  GeomContour* c = path->contours;
  if (!c) return;
  path->contours = c->next;
  c->next = nullptr;
  --path->contourCount;
  GeomFreeContour(c);
}

}  // namespace stroke_internal

void StrokeContour(GeomContour* contour, GeomPath* out, double half, int join, double miterLimit,
                   bool cleanUp, int cap) {
  GeomCheckPath(out);
  if (!(half > 0) || !contour || !contour->first || !contour->first->next) return;
  const bool closed = Closed(contour);
  const int direction = closed ? GeomContourDirection(contour) : 2;
  GeomPath* inner = NewGeomPath();
  try {
    if (!OffsetContourSide(contour, out, +half, join, miterLimit, cleanUp, direction, true)) {
      FreeGeomPath(inner);
      return;
    }
    const bool right = OffsetContourSide(contour, inner, -half, join, miterLimit, cleanUp, direction, true);
    if (!right && !closed) {
      // One side alone is no outline.
      stroke_internal::DropNewestContour(out);
      FreeGeomPath(inner);
      return;
    }
    if (closed && right) {
      if (cleanUp) GeomContourFixOffsetLoops(inner, direction, -2 * half, contour);
      GeomPathReverse(inner);
      // Each inner contour follows the outer side in out's list.
      GeomContour* after = out->contours;
      while (GeomContour* c = inner->contours) {
        inner->contours = c->next;
        --inner->contourCount;
        c->next = after->next;
        after->next = c;
        ++out->contourCount;
      }
      GeomPathUpdateBounds(out);
    } else if (!closed) {
      GeomPathReverse(inner);
      if (cap == GEOM_CAP_SQUARE || cap == GEOM_CAP_ROUND) AddCaps(contour, out, inner, half, cap);
      // The reversed right side joins the left side; its start segment
      // becomes the line (or the round cap) across the end.
      stroke_internal::AppendNewestContour(out, inner);
      GeomPathClose(out);
    }
    FreeGeomPath(inner);
  } catch (...) {
    if (GeomPathIsLive(inner)) FreeGeomPath(inner);
    throw;
  }
  if (cleanUp) GeomContourFixOffsetLoops(out, direction, 2 * half, contour);
}

void OffsetContour(GeomContour* contour, GeomPath* out, double distance, int join,
                   double miterLimit, bool cleanUp, bool splitLong) {
  GeomCheckPath(out);
  if (!contour || contour->segmentCount < 2) return;
  if (Closed(contour)) {
    const double size = std::fabs(2 * distance + 2 * GEOM_EPS);
    const int direction = GeomContourIsSimple(contour) ? GeomContourDirection(contour) : 1;
    const bool inward = (direction == 2 && distance < 0) || (direction == 0 && distance > 0);
    const GeomRect& b = contour->bounds;
    // An inward offset larger than the contour makes it vanish.
    if (inward && (b.xMax - b.xMin < size || b.yMax - b.yMin < size)) return;
    if (!OffsetContourSide(contour, out, distance, join, miterLimit, cleanUp, direction, splitLong)) return;
    GeomPathClose(out);
    if (cleanUp) GeomContourFixOffsetLoops(out, direction, distance, contour);
    return;
  }
  if (distance > 0) {
    const int cap = join == GEOM_JOIN_ROUND ? GEOM_CAP_ROUND
                    : join == GEOM_JOIN_MITER ? GEOM_CAP_SQUARE
                                              : GEOM_CAP_BUTT;
    StrokeContour(contour, out, distance / 2, join, miterLimit, cleanUp, cap);
  }
}

namespace {

// The source's contours in list order (newest first).
template <typename F>
void EachContour(GeomPath* path, F&& f) {
  for (GeomContour* c = path->contours; c; c = c->next) {
    GeomCheckInterrupt();
    f(c);
  }
}

}  // namespace

GeomPath* ExpandStroke(GeomPath* path, double width, int join, double miterLimit, int cap) {
  GeomPath* out = NewGeomPath();
  GeomCheckPath(path);
  if (!std::isfinite(width) || !std::isfinite(miterLimit)) return out;
  miterLimit = std::clamp(miterLimit, 1.0, 10.0);
  const double half = std::fabs(width) / 2;
  EachContour(path, [&](GeomContour* c) { StrokeContour(c, out, half, join, miterLimit, true, cap); });
  return out;
}

GeomPath* ExpandStrokeMiter(GeomPath* path, double distance, int join, double miterLimit,
                            bool splitLong) {
  GeomPath* out = NewGeomPath();
  GeomCheckPath(path);
  if (!std::isfinite(distance) || !std::isfinite(miterLimit)) return out;
  miterLimit = std::clamp(miterLimit, 4.0, 10.0);
  EachContour(path, [&](GeomContour* c) { OffsetContour(c, out, distance, join, miterLimit, true, splitLong); });
  return out;
}

void GeomPathNormalizeCurves(GeomPath* path) {
  GeomCheckPath(path);
  for (GeomContour* contour = path->contours; contour; contour = contour->next) {
    GeomCheckInterrupt();
    GeomPoint start = contour->first->end;
    for (GeomSegment* s = contour->first->next; s; s = s->next) {
      // Each source segment is halved at most this often (a piece of 1/64
      // of a curve is as simple as a curve gets).
      for (int depth = 0; depth < 6; ++depth) {
        GeomCubic c{start, s->c1, s->c2, s->end};
        if (s->c1 == s->end && s->c2 == s->end) c = {start, start, s->end, s->end};
        if (GeomCubicNarrow(c)) break;
        if (GeomCubicConvex(c) && GeomCubicArmsForward(c)) break;
        if (GeomCubicWithin(c, GEOM_EPS)) break;
        GeomContourSplitSegment(contour, c, s, 0.5);
      }
      start = s->end;
    }
  }
}

}  // namespace kip
