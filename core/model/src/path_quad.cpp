// Quadratic contours: the QuadPath records and walk, the conversion of any
// path to quadratic form (ToQuad, ToQuadProcs), the approximation of a cubic
// by quadratic pieces and the tidying of converted outlines.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kip/model/bezier.h"
#include "kip/model/paths.h"
#include "kip/model/quad_paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/object_filter.h"
#include "path_private.h"

namespace kip {

namespace {
PathPoint* Records(Obj path) { return reinterpret_cast<PathPoint*>(ObjectGetElements(path)); }
void Append(Obj path, const PathPoint& p) {
  const int32_t count = PointArrayCount(path);
  Send<sel::PathInsert_t>(path, 1, count);
  Records(path)[count] = p;
}
void AppendPair(Obj path, Fixed cx, Fixed cy, uint8_t kind, Fixed x, Fixed y) {
  Append(path, PathPoint{cx, cy, 0, kind, 0});
  Append(path, PathPoint{x, y, 0, kPointAnchor, 0});
}

// ---- QuadPath records ----
void QuadMoveto(Obj path, Fixed x, Fixed y) {
  if (PointArrayCount(path) == 0) {
    Append(path, PathPoint{x, y, 0, kPointAnchor, 0});
    return;
  }
  AppendPair(path, x, y, kPointMove, x, y);
}
// On an empty contour there is no point to draw from: the end starts it.
void QuadLineto(Obj path, Fixed x, Fixed y) {
  if (PointArrayCount(path) == 0) {
    QuadMoveto(path, x, y);
    return;
  }
  AppendPair(path, x, y, kPointLine, x, y);
}
void QuadQuadto(Obj path, Fixed x1, Fixed y1, Fixed x2, Fixed y2) {
  if (PointArrayCount(path) == 0) {
    QuadMoveto(path, x2, y2);
    return;
  }
  AppendPair(path, x1, y1, kPointQuad, x2, y2);
}
int32_t QuadInsPointAt(Obj path, int32_t i, const PathPoint* p) {
  i = std::clamp(i, 0, PointArrayCount(path));
  Send<sel::PathInsert_t>(path, 2, i);
  Records(path)[i] = *p;
  Records(path)[i + 1] = *p;
  SetPathFlags(path, PathFlags(path) & ~kPathDirectionKnown);
  return 0;
}
// With an even count the last record is the control of the closing
// segment: it stays last and the others turn round.
void QuadReverse(Obj path) {
  PathPoint* r = Records(path);
  const int32_t n = PointArrayCount(path);
  if (n % 2 == 0) {
    if (n > 1) std::reverse(r, r + n - 1);
  } else {
    std::reverse(r, r + n);
  }
  SetPathFlags(path, PathFlags(path) ^ kPathCounterClockwise);
}

void SendQuad(PathProcs* procs, const FixPoint& c, const FixPoint& e) {
  if (procs->quad) {
    procs->quad(c.x, c.y, e.x, e.y, procs);
  } else {
    FixBezier b;
    QuadToCubic(procs->current.x, procs->current.y, c.x, c.y, e.x, e.y, &b);
    if (procs->curve) procs->curve(b.p1.x, b.p1.y, b.p2.x, b.p2.y, e.x, e.y, procs);
  }
}

// Move to record 0, then each (control, anchor) pair by the control's kind;
// a trailing control (even count) of a closed contour draws the closing
// quadratic back to record 0.
void QuadForAll(Obj path, PathProcs* procs) {
  const int32_t n = PointArrayCount(path);
  procs->pathFlags = PathFlags(path);
  procs->userFlags = GetField<uint32_t>(path->data, kUserFlagsOffset);
  if (n < 2) return;
  const PathPoint* r = PointArrayRecords(path);
  const bool closed = (procs->pathFlags & kPathClosed) != 0;
  FixPoint e = PathProcsMap(procs, r[0].x, r[0].y);
  procs->endFlags = procs->firstFlags = r[0].flags;
  procs->start = procs->current = e;
  if (procs->move) procs->move(e.x, e.y, procs);
  for (int32_t i = 1; i + 1 < n; i += 2) {
    const PathPoint& c = r[i];
    const PathPoint& a = r[i + 1];
    procs->startFlags = procs->endFlags;
    procs->endFlags = a.flags;
    e = PathProcsMap(procs, a.x, a.y);
    switch (c.kind) {
      case kPointMove:
        if (procs->move) procs->move(e.x, e.y, procs);
        procs->start = e;
        break;
      case kPointLine:
        if (procs->line) procs->line(e.x, e.y, procs);
        break;
      case kPointQuad:
        procs->control1Flags = c.flags;
        SendQuad(procs, PathProcsMap(procs, c.x, c.y), e);
        break;
      default:
        break;
    }
    procs->current = e;
  }
  if (n % 2 == 0 && closed && r[n - 1].kind == kPointQuad) {
    procs->startFlags = procs->endFlags;
    procs->endFlags = procs->firstFlags;
    procs->control1Flags = r[n - 1].flags;
    const FixPoint s = procs->start;
    SendQuad(procs, PathProcsMap(procs, r[n - 1].x, r[n - 1].y), s);
    procs->current = s;
  }
  if (closed && procs->close) procs->close(procs);
}

// ---- conversion to quadratic form ----
FixPoint P(double x, double y) {
  auto fx = [](double v) {
    return static_cast<Fixed>(std::clamp(std::llround(v), static_cast<long long>(INT32_MIN) + 1,
                                         static_cast<long long>(INT32_MAX)));
  };
  return FixPoint{fx(x), fx(y)};
}

struct Cubic {
  double x[4], y[4];
  void at(double t, double* px, double* py) const {
    const double u = 1 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    *px = b0 * x[0] + b1 * x[1] + b2 * x[2] + b3 * x[3];
    *py = b0 * y[0] + b1 * y[1] + b2 * y[2] + b3 * y[3];
  }
  void deriv(double t, double* dx, double* dy) const {
    const double u = 1 - t;
    *dx = 3 * (u * u * (x[1] - x[0]) + 2 * u * t * (x[2] - x[1]) + t * t * (x[3] - x[2]));
    *dy = 3 * (u * u * (y[1] - y[0]) + 2 * u * t * (y[2] - y[1]) + t * t * (y[3] - y[2]));
  }
  void split(Cubic* left, Cubic* right) const {
    for (int k = 0; k < 2; ++k) {
      const double* v = k == 0 ? x : y;
      double* l = k == 0 ? left->x : left->y;
      double* r = k == 0 ? right->x : right->y;
      const double ab = (v[0] + v[1]) / 2, bc = (v[1] + v[2]) / 2, cd = (v[2] + v[3]) / 2;
      const double abc = (ab + bc) / 2, bcd = (bc + cd) / 2, m = (abc + bcd) / 2;
      l[0] = v[0], l[1] = ab, l[2] = abc, l[3] = m;
      r[0] = m, r[1] = bcd, r[2] = cd, r[3] = v[3];
    }
  }
};

struct Tangent {
  double x, y;
};

// End tangents replaced where too short, then snapped to the axes when
// within 1/256 of them.
Tangent Snap(Tangent t) {
  const double k = 256.0 / 65536.0;
  if (t.y != 0 && std::fabs(t.x) / std::fabs(t.y) < k) t.x = 0;
  if (t.x != 0 && std::fabs(t.y) / std::fabs(t.x) < k) t.y = 0;
  return t;
}

// Intersection of the line through a along ta with the line through b
// along tb; false for parallel lines or a point outside the 16.16 range.
bool Meet(double ax, double ay, Tangent ta, double bx, double by, Tangent tb, double* ox, double* oy) {
  const double det = ta.x * tb.y - ta.y * tb.x;
  if (det == 0) return false;
  const double s = ((bx - ax) * tb.y - (by - ay) * tb.x) / det;
  *ox = ax + s * ta.x;
  *oy = ay + s * ta.y;
  return std::isfinite(*ox) && std::isfinite(*oy) && std::fabs(*ox) < 2147483647.0 &&
         std::fabs(*oy) < 2147483647.0;
}

// A control outside both coordinate ranges of its piece becomes the
// midpoint of the piece's ends.
FixPoint Fallback(FixPoint c, const FixPoint& p, const FixPoint& q) {
  const bool outX = c.x < std::min(p.x, q.x) || c.x > std::max(p.x, q.x);
  const bool outY = c.y < std::min(p.y, q.y) || c.y > std::max(p.y, q.y);
  if (outX && outY) {
    c.x = static_cast<Fixed>((static_cast<int64_t>(p.x) + q.x) / 2);
    c.y = static_cast<Fixed>((static_cast<int64_t>(p.y) + q.y) / 2);
  }
  return c;
}

// Samples at k/16 can miss a little between them: pieces are accepted a
// little inside the tolerance.
constexpr double kAccept = kCubicToQuadsTolerance * 0.96;

// Distance from (px, py) to the curve f over parameters lo..hi: the nearest
// of 16 samples, refined by halving steps around it.
template <typename Curve>
double NearestDistance(const Curve& f, double lo, double hi, double px, double py) {
  auto d2 = [&](double t) {
    double x, y;
    f(t, &x, &y);
    return (x - px) * (x - px) + (y - py) * (y - py);
  };
  double bestT = lo, best = d2(lo);
  for (int k = 1; k <= 16; ++k) {
    const double t = lo + (hi - lo) * k / 16;
    const double d = d2(t);
    if (d < best) best = d, bestT = t;
  }
  for (double step = (hi - lo) / 32; step > (hi - lo) * 1e-5; step /= 2) {
    for (double t : {bestT - step, bestT + step}) {
      if (t < lo || t > hi) continue;
      const double d = d2(t);
      if (d < best) best = d, bestT = t;
    }
  }
  return std::sqrt(best);
}

// The largest distance between each piece and the stretch of the cubic it
// replaces, both ways round: points of the piece to the cubic and points of
// the cubic to the piece, at k/16.
double PiecesError(const Cubic& cubic, const double* ts, const FixPoint* pts, int pieces) {
  double worst = 0;
  auto onCubic = [&](double t, double* x, double* y) { cubic.at(t, x, y); };
  for (int i = 0; i < pieces; ++i) {
    const double x0 = pts[2 * i].x, y0 = pts[2 * i].y;
    const double cx = pts[2 * i + 1].x, cy = pts[2 * i + 1].y;
    const double x1 = pts[2 * i + 2].x, y1 = pts[2 * i + 2].y;
    auto onPiece = [&](double t, double* x, double* y) {
      const double u = 1 - t;
      *x = u * u * x0 + 2 * u * t * cx + t * t * x1;
      *y = u * u * y0 + 2 * u * t * cy + t * t * y1;
    };
    const double span = ts[i + 1] - ts[i];
    const double lo = std::max(0.0, ts[i] - span / 4), hi = std::min(1.0, ts[i + 1] + span / 4);
    for (int k = 1; k <= 15; ++k) {
      double px, py;
      onPiece(k / 16.0, &px, &py);
      worst = std::max(worst, NearestDistance(onCubic, lo, hi, px, py));
      cubic.at(ts[i] + span * k / 16.0, &px, &py);
      worst = std::max(worst, NearestDistance(onPiece, 0.0, 1.0, px, py));
      if (worst > kAccept) return worst;
    }
  }
  return worst;
}

// One, two or three pieces through the cubic's points at the given
// parameters with controls at the meeting points of the tangents there.
// Answers the number of points written (2 pieces + 1), 0 when tangents do
// not meet or (checked) the pieces stray beyond the tolerance.
int TryPieces(const Cubic& c, int pieces, Tangent t0, Tangent t1, FixPoint* out, bool check) {
  double ts[4] = {0, 0, 0, 1};
  if (pieces == 2) ts[1] = 0.5;
  if (pieces == 3) {
    ts[1] = 21845.0 / 65536.0;
    ts[2] = 43690.0 / 65536.0;
  }
  ts[pieces] = 1;
  double px[4], py[4];
  Tangent tan[4];
  for (int i = 0; i <= pieces; ++i) {
    if (i == 0) {
      px[i] = c.x[0], py[i] = c.y[0], tan[i] = t0;
    } else if (i == pieces) {
      px[i] = c.x[3], py[i] = c.y[3], tan[i] = t1;
    } else {
      c.at(ts[i], &px[i], &py[i]);
      c.deriv(ts[i], &tan[i].x, &tan[i].y);
    }
  }
  out[0] = P(px[0], py[0]);
  for (int i = 0; i < pieces; ++i) {
    double ox, oy;
    if (!Meet(px[i], py[i], tan[i], px[i + 1], py[i + 1], tan[i + 1], &ox, &oy)) return 0;
    out[2 * i + 2] = P(px[i + 1], py[i + 1]);
    out[2 * i + 1] = Fallback(P(ox, oy), out[2 * i], out[2 * i + 2]);
  }
  if (check && PiecesError(c, ts, out, pieces) > kAccept) return 0;
  return 2 * pieces + 1;
}

constexpr int kMaxHalvings = 6;

// Appends the pieces of the cubic (without its start point) to out.
void Approximate(const Cubic& c, int depth, FixPoint* out, int* n) {
  Tangent t0, t1;
  c.deriv(0, &t0.x, &t0.y);
  c.deriv(1, &t1.x, &t1.y);
  const double half = 0.5 * 65536;
  if (std::fabs(t0.x) + std::fabs(t0.y) < half) c.deriv(0.125, &t0.x, &t0.y);
  if (std::fabs(t1.x) + std::fabs(t1.y) < half) c.deriv(0.875, &t1.x, &t1.y);
  t0 = Snap(t0);
  t1 = Snap(t1);
  FixPoint pts[7];
  int k = 0;
  for (int pieces = 1; pieces <= 3 && k == 0; ++pieces) k = TryPieces(c, pieces, t0, t1, pts, true);
  if (k == 0 && depth < kMaxHalvings) {
    Cubic l, r;
    c.split(&l, &r);
    Approximate(l, depth + 1, out, n);
    Approximate(r, depth + 1, out, n);
    return;
  }
  if (k == 0) {
    // As deep as it goes (a cusp, or tangents that never meet): straight
    // pieces through the curve's points at quarters, each drawn as a
    // quadratic whose control is its chord's midpoint.
    FixPoint q[5];
    for (int i = 0; i <= 4; ++i) {
      double x, y;
      c.at(i / 4.0, &x, &y);
      q[i] = P(x, y);
    }
    q[0] = P(c.x[0], c.y[0]);
    q[4] = P(c.x[3], c.y[3]);
    for (int i = 0; i < 4; ++i) {
      out[(*n)++] = FixPoint{static_cast<Fixed>((static_cast<int64_t>(q[i].x) + q[i + 1].x) / 2),
                             static_cast<Fixed>((static_cast<int64_t>(q[i].y) + q[i + 1].y) / 2)};
      out[(*n)++] = q[i + 1];
    }
    return;
  }
  for (int i = 1; i < k; ++i) out[(*n)++] = pts[i];
}

// ---- building handlers ----
void QMove(Fixed x, Fixed y, PathProcs* p) {
  Send<sel::Moveto_t>(p->path, x, y);
  p->start = p->current = FixPoint{x, y};
}
void QLine(Fixed x, Fixed y, PathProcs* p) {
  Send<sel::Lineto_t>(p->path, x, y);
  p->current = FixPoint{x, y};
}
void QQuad(Fixed x1, Fixed y1, Fixed x2, Fixed y2, PathProcs* p) {
  Send<sel::Quadto_t>(p->path, x1, y1, x2, y2);
  p->current = FixPoint{x2, y2};
}
void QCurve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
  FixPoint out[kCubicToQuadsMaxPoints];
  const int n = CubicToQuads(out, p->current, FixPoint{x1, y1}, FixPoint{x2, y2}, FixPoint{x3, y3});
  if (n == 0) {
    if (p->line) p->line(x3, y3, p);
  } else if (p->quad) {
    for (int i = 1; i + 1 < n; i += 2) p->quad(out[i].x, out[i].y, out[i + 1].x, out[i + 1].y, p);
  }
  p->current = FixPoint{x3, y3};
}
void QClose(PathProcs* p) {
  if (!(p->current == p->start)) Send<sel::Lineto_t>(p->path, p->start.x, p->start.y);
  Send<sel::SetClosed_t>(p->path, true);
  p->current = p->start;
}

void GenericToQuadProcs(Obj path, PathProcs* procs) {
  PathIterInit(path, procs, nullptr);
  procs->move = &QMove;
  procs->line = &QLine;
  procs->curve = &QCurve;
  procs->quad = &QQuad;
  procs->close = &QClose;
}

Obj GenericToQuad(Obj path) {
  return ConvertPathInto<sel::ToQuadProcs_t>(path, NewQuadPath());
}

Obj CompList(Obj comp) { return GetObjField(comp->data, kPathListOffset); }

// A new composite holding the quadratic form of every member in order.
Obj CompToQuad(Obj comp) {
  Obj out = NewCompPathObject();
  try {
    Obj list = CompList(comp);
    const int32_t n = list && ObjectIsKindOf(list, kClass_MList) ? MListSize(list) : 0;
    for (int32_t i = 0; i < n; ++i) {
      Obj m = MListAt(list, i);
      if (!m || !ObjectIsKindOf(m, kClass_GenericPath)) continue;
      Obj q = Send<sel::ToQuad_t>(m);
      if (q == m) q = Send<sel::Clone_t>(m);
      MListInsLast(CompList(out), q);
    }
  } catch (...) {
    ObjectFree(out);
    throw;
  }
  return out;
}

// ---- tidying ----
bool SamePlace(const PathPoint& a, const PathPoint& b) { return a.x == b.x && a.y == b.y; }
FixPoint Pt(const PathPoint& a) { return FixPoint{a.x, a.y}; }

int32_t TidyContour(Obj path) {
  int32_t removed = 0;
  auto del = [&](int32_t i, int32_t* n) {
    Send<sel::PathDelete_t>(path, 1, i);
    --*n;
    ++removed;
  };
  int32_t n = PointArrayCount(path);
  if (n == 0) return 0;
  auto at = [&](int32_t i) { return PointArrayRecords(path)[((i % n) + n) % n]; };
  auto idx = [&](int32_t i) { return ((i % n) + n) % n; };
  if (PathFlags(path) & kPathClosed) del(n - 1, &n);
  // Implied anchors: an anchor halfway between two controls on one line.
  for (int32_t i = -1; i < n && n > 2; ++i) {
    const PathPoint a = at(i), b = at(i + 1), c = at(i + 2);
    if (b.kind != kPointAnchor || a.kind == kPointAnchor || c.kind == kPointAnchor) continue;
    if (!PointNearLine(Pt(a), Pt(b), Pt(c))) continue;
    // Only the midpoint is implied by the format: an anchor elsewhere on
    // the line shapes both quadratics and stays.
    const double mx = (static_cast<double>(a.x) + c.x) / 2, my = (static_cast<double>(a.y) + c.y) / 2;
    const double span = std::hypot(static_cast<double>(c.x) - a.x, static_cast<double>(c.y) - a.y);
    if (std::hypot(b.x - mx, b.y - my) > std::max(span * 655.0 / 65536.0, 1.0)) continue;
    del(idx(i + 1), &n);
  }
  // Three records at one place: the third goes.
  int32_t triple = 0;
  for (int32_t i = -1; i < n && n > 2;) {
    const PathPoint a = at(i), b = at(i + 1), c = at(i + 2);
    if (SamePlace(a, b) && SamePlace(b, c)) {
      del(idx(i + 2), &n);
      if (++triple >= n) break;
    } else {
      ++i;
    }
  }
  // A control doubled by an anchor on the line to the next record.
  for (int32_t i = 0; i < n && n > 3; ++i) {
    const PathPoint a = at(i), b = at(i + 1), c = at(i + 2), d = at(i + 3);
    if (SamePlace(b, c) && PointNearLine(Pt(a), Pt(c), Pt(d))) del(idx(i + 2), &n);
  }
  return removed;
}

void TidyInto(Obj comp, int32_t* removed, int depth) {
  if (depth > kMaxComponentDepth) return;
  Obj list = CompList(comp);
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return;
  const int32_t n = MListSize(list);
  for (int32_t i = 0; i < n; ++i) {
    Obj m = MListAt(list, i);
    if (!m) continue;
    if (ObjectIsKindOf(m, kClass_QuadPath)) {
      *removed += TidyContour(m);
    } else if (ObjectIsKindOf(m, kClass_CompPath)) {
      TidyInto(m, removed, depth + 1);
    }
  }
}
}  // namespace

bool PointNearLine(const FixPoint& a, const FixPoint& b, const FixPoint& c) {
  const double ux = static_cast<double>(c.x) - a.x, uy = static_cast<double>(c.y) - a.y;
  const double len = std::hypot(ux, uy);
  if (len <= 4096) return false;
  const double bx = static_cast<double>(b.x) - a.x, by = static_cast<double>(b.y) - a.y;
  const double along = (bx * ux + by * uy) / len;
  const double d = std::fabs(bx * uy - by * ux) / len;
  if (d > len * 655.0 / 65536.0) return false;
  return along >= d && len - along >= d;
}

int CubicToQuads(FixPoint* out, const FixPoint& p0, const FixPoint& c1, const FixPoint& c2, const FixPoint& p3) {
  if (IsStraightCubic(FixBezier{p0, c1, c2, p3})) return 0;
  const Cubic c{{static_cast<double>(p0.x), static_cast<double>(c1.x), static_cast<double>(c2.x),
                 static_cast<double>(p3.x)},
                {static_cast<double>(p0.y), static_cast<double>(c1.y), static_cast<double>(c2.y),
                 static_cast<double>(p3.y)}};
  out[0] = p0;
  int n = 1;
  Approximate(c, 0, out, &n);
  out[0] = p0;
  out[n - 1] = p3;
  return n;
}

int32_t QuadCompPathTidy(Obj composite) {
  int32_t removed = 0;
  if (composite && ObjectIsKindOf(composite, kClass_QuadPath)) return TidyContour(composite);
  if (composite && ObjectIsKindOf(composite, kClass_CompPath)) TidyInto(composite, &removed, 0);
  return removed;
}

Obj NewQuadPath() { return ObjectNew(kClass_QuadPath, 0); }

void QuadPathProcsInit(Obj path, PathProcs* procs) {
  GenericToQuadProcs(path, procs);
  procs->path = path;
}

void InstallQuadPathClasses() {
  SetMethod<sel::ToQuadProcs_t>(kClass_GenericPath, &GenericToQuadProcs);
  SetMethod<sel::ToQuad_t>(kClass_GenericPath, &GenericToQuad);
  SetMethod<sel::ToQuad_t>(kClass_CompPath, &CompToQuad);
  const ClassIndex q = kClass_QuadPath;
  SetMethod<sel::PathForAll_t>(q, &QuadForAll);
  SetMethod<sel::Reverse_t>(q, &QuadReverse);
  SetMethod<sel::InsPointAt_t>(q, &QuadInsPointAt);
  SetMethod<sel::Moveto_t>(q, &QuadMoveto);
  SetMethod<sel::Lineto_t>(q, &QuadLineto);
  SetMethod<sel::Quadto_t>(q, &QuadQuadto);
  DocumentClassAllow(q);
}

}  // namespace kip
