// Envelope mapping through a Coons patch blended from four boundary
// curves, exact (halved segments with their points mapped) or sampled and
// refitted.  The stored envelope belongs to the calling thread's engine
// and is released by FreeAllGeomPaths.
#include "kip/geometry/engine/envelope.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/geometry/fitting/simplify.h"
#include "kip/runtime/failure.h"

namespace kip {

namespace {

struct Stored {
  bool set = false;
  double xMin = 0, yMin = 0, width = 1, height = 1;
  GeomPoint p00, p01, p10, p11;
  // Per side, the power-basis coefficients of its two cubics.
  GeomPoint coeff[4][2][4];
};

thread_local Stored tEnvelope;
thread_local bool tRegistered = false;

void Release() { tEnvelope = Stored{}; }

GeomPoint SideAt(int side, double s) {
  const int half = 2 * s <= 1 ? 0 : 1;
  const double t = half == 0 ? 2 * s : 2 * s - 1;
  const GeomPoint* k = tEnvelope.coeff[side][half];
  return GeomPoint{((k[0].x * t + k[1].x) * t + k[2].x) * t + k[3].x, ((k[0].y * t + k[1].y) * t + k[2].y) * t + k[3].y};
}

// The side's derivative with respect to its parameter s (the half that
// SideAt uses at s).
GeomPoint SideSlopeAt(int side, double s) {
  const int half = 2 * s <= 1 ? 0 : 1;
  const double t = half == 0 ? 2 * s : 2 * s - 1;
  const GeomPoint* k = tEnvelope.coeff[side][half];
  return GeomPoint{2 * ((3 * k[0].x * t + 2 * k[1].x) * t + k[2].x), 2 * ((3 * k[0].y * t + 2 * k[1].y) * t + k[2].y)};
}

// The patch's linear part at (x, y): the images of the unit steps in x and
// in y (its Jacobian's columns).
void MapSlopes(double x, double y, GeomPoint* alongX, GeomPoint* alongY) {
  const Stored& s = tEnvelope;
  const double u = (x - s.xMin) / s.width, v = (y - s.yMin) / s.height;
  const GeomPoint B = SideAt(0, u), T = SideAt(1, u), L = SideAt(2, v), R = SideAt(3, v);
  const GeomPoint dB = SideSlopeAt(0, u), dT = SideSlopeAt(1, u), dL = SideSlopeAt(2, v), dR = SideSlopeAt(3, v);
  auto du = [&](double l, double r, double db, double dt, double p00, double p01, double p10, double p11) {
    return (r - l + (1 - v) * db + v * dt - ((1 - v) * (p10 - p00) + v * (p11 - p01))) / s.width;
  };
  auto dv = [&](double dl, double dr, double b, double t, double p00, double p01, double p10, double p11) {
    return ((1 - u) * dl + u * dr + t - b - ((1 - u) * (p01 - p00) + u * (p11 - p10))) / s.height;
  };
  *alongX = GeomPoint{du(L.x, R.x, dB.x, dT.x, s.p00.x, s.p01.x, s.p10.x, s.p11.x),
                      du(L.y, R.y, dB.y, dT.y, s.p00.y, s.p01.y, s.p10.y, s.p11.y)};
  *alongY = GeomPoint{dv(dL.x, dR.x, B.x, T.x, s.p00.x, s.p01.x, s.p10.x, s.p11.x),
                      dv(dL.y, dR.y, B.y, T.y, s.p00.y, s.p01.y, s.p10.y, s.p11.y)};
}

struct Entry {
  GeomPoint c1, c2, end;
  int kind = 0;  // 1 corner, 2 smooth, 0 not classified yet
};

// Smooth when the second control, the end and the next first control lie
// on one line with the end between the controls.
int Classify(const Entry& e, const Entry& next) {
  const GeomPoint a = GeomVecSub(e.end, e.c2), b = GeomVecSub(next.c1, e.end);
  if (GeomPointOnLineTol(e.c2, e.end, next.c1) && GeomVecDot(a, b) >= 0 &&
      GeomVecDot(GeomVecSub(e.c2, e.end), GeomVecSub(e.c2, next.c1)) >= 0)
    return 2;
  return 1;
}

void Push(std::vector<Entry>& v, const Entry& e) {
  try {
    if (!v.empty() && v.back().kind == 0) v.back().kind = Classify(v.back(), e);
    v.push_back(e);
  } catch (const std::bad_alloc&) {
    // The buffer could not grow: refused rather than overwriting an entry.
    RaiseOSError(-108);
  }
}

bool IsStraight(const GeomSegment* s) { return s->c1 == s->end && s->c2 == s->end; }

GeomCubic SegmentCubic(GeomPoint from, const GeomSegment* s) {
  if (IsStraight(s)) {
    const GeomPoint d = GeomVecSub(s->end, from);
    return GeomCubic{from, GeomVecAdd(from, GeomVecScale(d, 1.0 / 3)), GeomVecAdd(from, GeomVecScale(d, 2.0 / 3)),
                     s->end};
  }
  return GeomCubic{from, s->c1, s->c2, s->end};
}

GeomPoint Map(GeomPoint p) { return GeomEnvelopeMapPoint(p.x, p.y); }

void MapExact(GeomPath* out, const GeomContour* ct) {
  std::vector<Entry> e;
  e.reserve(static_cast<size_t>(2 * ct->segmentCount + 2));
  const GeomPoint start = ct->first->end;
  e.push_back(Entry{start, start, start, 1});
  GeomPoint prev = start;
  int32_t n = 0;
  for (const GeomSegment* s = ct->first->next; s; s = s->next) {
    if (++n % 32 == 0) GeomCheckInterrupt();
    GeomCubic h1, h2;
    GeomCubicSplit(0.5, SegmentCubic(prev, s), h1, h2);
    Push(e, Entry{h1.p1, h1.p2, h1.p3, 2});
    Push(e, Entry{h2.p1, h2.p2, h2.p3, 0});
    prev = s->end;
  }
  GeomPoint closing = prev;
  if (prev == start && e.size() >= 2) {
    e[0].c2 = e.back().c2;
    e[0].kind = Classify(e[0], e[1]);
    closing = e[1].c1;
  }
  e.back().kind = e[0].kind;
  Push(e, Entry{closing, closing, closing, 1});
  const std::vector<Entry> source = e;
  for (size_t k = 0; k < e.size(); ++k) {
    if ((k + 1) % 32 == 0) GeomCheckInterrupt();
    e[k].c1 = Map(e[k].c1);
    e[k].c2 = Map(e[k].c2);
    e[k].end = Map(e[k].end);
  }
  // Smooth joins are made smooth again: each handle keeps its mapped
  // length and points along the image of its source direction under the
  // patch's linear part at the join, which is the mapped curve's own
  // tangent there.  Handles in line in the source come out in line; one
  // that met its neighbour at a slight angle keeps that angle as the map
  // carries it (under an affine envelope every point is its exact image).
  for (size_t k = 0; k + 1 < e.size(); ++k) {
    if (e[k].kind != 2) continue;
    const GeomPoint E = e[k].end, C2 = e[k].c2, N1 = e[k + 1].c1;
    const double l1 = std::hypot(C2.x - E.x, C2.y - E.y), l2 = std::hypot(N1.x - E.x, N1.y - E.y);
    const GeomPoint S = source[k].end;
    GeomPoint ax, ay;
    MapSlopes(S.x, S.y, &ax, &ay);
    auto image = [&](GeomPoint h) {
      const double hx = h.x - S.x, hy = h.y - S.y;
      return GeomPoint{ax.x * hx + ay.x * hy, ax.y * hx + ay.y * hy};
    };
    GeomPoint in = image(source[k].c2), out = image(source[k + 1].c1);
    if ((in.x == 0 && in.y == 0) || (out.x == 0 && out.y == 0)) {
      // A handle on its anchor: both along the line between the mapped
      // controls, as far as they reach.
      const double dx = N1.x - C2.x, dy = N1.y - C2.y;
      if (dx == 0 && dy == 0) continue;
      in = GeomPoint{-dx, -dy};
      out = GeomPoint{dx, dy};
    }
    if (!std::isfinite(in.x) || !std::isfinite(in.y) || !std::isfinite(out.x) || !std::isfinite(out.y)) continue;
    // Directions of any length (a short handle's image is short too).
    auto toward = [&](GeomPoint d, double length) {
      const double m = std::max(std::abs(d.x), std::abs(d.y));
      return GeomPointToward(d.x / m, d.y / m, length, E.x, E.y);
    };
    e[k].c2 = toward(in, l1);
    e[k + 1].c1 = toward(out, l2);
  }
  GeomPathMoveTo(out, e[0].end.x, e[0].end.y);
  for (size_t k = 1; k + 1 < e.size(); ++k)
    GeomPathCurveTo(out, e[k].c1.x, e[k].c1.y, e[k].c2.x, e[k].c2.y, e[k].end.x, e[k].end.y);
}

void MapSampled(GeomPath* out, const GeomContour* ct) {
  GeomPoint prev = ct->first->end;
  bool first = true;
  int32_t n = 0;
  for (const GeomSegment* s = ct->first->next; s; s = s->next) {
    if (++n % 32 == 0) GeomCheckInterrupt();
    const GeomCubic c = SegmentCubic(prev, s);
    static const double kT[21] = {0,          0.002,      0.004,      1.0 / 16,   2.0 / 16,   3.0 / 16,  4.0 / 16,
                                  5.0 / 16,   6.0 / 16,   7.0 / 16,   8.0 / 16,   9.0 / 16,   10.0 / 16, 11.0 / 16,
                                  12.0 / 16,  13.0 / 16,  14.0 / 16,  15.0 / 16,  0.996,      0.998,     1};
    GeomPoint pts[21];
    double length = 0;
    for (int i = 0; i < 21; ++i) {
      const double t = kT[i], u = 1 - t;
      const GeomPoint p = i == 0 ? c.p0
                          : i == 20
                              ? c.p3
                              : GeomPoint{u * u * u * c.p0.x + 3 * u * u * t * c.p1.x + 3 * u * t * t * c.p2.x + t * t * t * c.p3.x,
                                          u * u * u * c.p0.y + 3 * u * u * t * c.p1.y + 3 * u * t * t * c.p2.y + t * t * t * c.p3.y};
      pts[i] = Map(p);
      if (i > 0) length += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    }
    GeomFitPolyline(out, pts, 21, std::max(length / 400, GEOM_EPS), first ? 1 : 0);
    first = false;
    prev = s->end;
  }
}

}  // namespace

void GeomEnvelopeSetup(const GeomEnvelope* env) {
  if (!env || !(env->xMin < env->xMax) || !(env->yMin < env->yMax)) RaiseOSError(GEOM_ERR_BAD_PATH);
  for (double v : {env->xMin, env->yMin, env->xMax, env->yMax})
    if (!std::isfinite(v)) RaiseOSError(GEOM_ERR_BAD_PATH);
  for (const auto& side : env->sides)
    for (const GeomPoint& p : side)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) RaiseOSError(GEOM_ERR_BAD_PATH);
  if (!std::isfinite(env->xMax - env->xMin) || !std::isfinite(env->yMax - env->yMin)) RaiseOSError(GEOM_ERR_BAD_PATH);
  if (!tRegistered) {
    GeomRegisterWorkRelease(&Release);
    tRegistered = true;
  }
  Stored s;
  s.set = true;
  s.xMin = env->xMin;
  s.yMin = env->yMin;
  s.width = env->xMax - env->xMin;
  s.height = env->yMax - env->yMin;
  s.p00 = env->sides[0][0];
  s.p01 = env->sides[1][0];
  s.p10 = env->sides[0][6];
  s.p11 = env->sides[1][6];
  for (int side = 0; side < 4; ++side)
    for (int half = 0; half < 2; ++half) {
      const GeomPoint* p = env->sides[side] + 3 * half;
      GeomCubicPolyCoeffs(GeomCubic{p[0], p[1], p[2], p[3]}, s.coeff[side][half][0], s.coeff[side][half][1],
                          s.coeff[side][half][2], s.coeff[side][half][3]);
    }
  tEnvelope = s;
}

GeomPoint GeomEnvelopeMapPoint(double x, double y) {
  const Stored& s = tEnvelope;
  if (!s.set) return GeomPoint{x, y};
  const double u = (x - s.xMin) / s.width, v = (y - s.yMin) / s.height;
  const GeomPoint B = SideAt(0, u), T = SideAt(1, u), L = SideAt(2, v), R = SideAt(3, v);
  auto blend = [&](double l, double r, double b, double t, double p00, double p01, double p10, double p11) {
    return (1 - u) * l + u * r + (1 - v) * b + v * t - (1 - u) * ((1 - v) * p00 + v * p01) - u * ((1 - v) * p10 + v * p11);
  };
  return GeomPoint{blend(L.x, R.x, B.x, T.x, s.p00.x, s.p01.x, s.p10.x, s.p11.x),
                   blend(L.y, R.y, B.y, T.y, s.p00.y, s.p01.y, s.p10.y, s.p11.y)};
}

GeomPath* GeomPathEnvelope(GeomPath* path, bool exact) {
  if (!GeomPathIsLive(path)) RaiseOSError(GEOM_ERR_BAD_PATH);
  GeomPath* out = NewGeomPath();
  const int32_t count = path->contourCount;
  for (int32_t i = 0; i < count; ++i) {
    const GeomContour* ct = GeomPathContourAt(path, i);
    if (!ct || !ct->first) continue;
    if (!tEnvelope.set) {
      GeomPathAppendContour(out, ct);
      continue;
    }
    if (ct->segmentCount < 2) continue;
    if (exact) MapExact(out, ct);
    else MapSampled(out, ct);
  }
  return out;
}

}  // namespace kip
