// The curve mathematics of the segment records: evaluation, splitting,
// bounds, extremes, straightness, flattening and hit tests.
#include "kip/engine/segments.h"

#include <cmath>
#include <initializer_list>

#include "kip/engine/numeric.h"

namespace eng {
namespace {

__extension__ using Wide = __int128;

DPOINT Lerp(const DPOINT& a, const DPOINT& b, double t) {
  const double s = 1.0 - t;
  return {s * a.x + t * b.x, s * a.y + t * b.y};
}

// The offset d (an exact control point minus the exact end point next to
// it), rounded and put beside the rounded end point, in 32-bit wrap.
IPOINT AddRounded(const IPOINT& end, const DPOINT& d) { return end + IPOINT::RoundedFrom(d); }

int32_t FloorToInt(double x) { return TruncToInt(std::floor(x)); }
int32_t CeilToInt(double x) { return TruncToInt(std::ceil(x)); }

// A point at full width, so that differences of any two IPOINTs are exact.
struct LPOINT {
  int64_t x = 0;
  int64_t y = 0;
};

LPOINT Wide2(const IPOINT& p) { return {2 * int64_t{p.x}, 2 * int64_t{p.y}}; }
LPOINT Widen(const IPOINT& p) { return {p.x, p.y}; }

// The projection test of VECTOR::HitTest on exact wide points: false unless
// 0 < dot(b - a, t - a) < |b - a|^2; else the parameter and the squared
// distance from the foot to t.
bool ProjectInside(const LPOINT& a, const LPOINT& b, const LPOINT& target, double* param, DPOINT* foot, double* dist2) {
  const int64_t vx = b.x - a.x;
  const int64_t vy = b.y - a.y;
  const int64_t wx = target.x - a.x;
  const int64_t wy = target.y - a.y;
  const Wide dot = Wide{vx} * wx + Wide{vy} * wy;
  const Wide len2 = Wide{vx} * vx + Wide{vy} * vy;
  if (!(dot > 0 && dot < len2)) return false;
  const double t = static_cast<double>(dot) / static_cast<double>(len2);
  const double s = 1.0 - t;
  const DPOINT hit(s * static_cast<double>(a.x) + t * static_cast<double>(b.x),
                   s * static_cast<double>(a.y) + t * static_cast<double>(b.y));
  const double dx = hit.x - static_cast<double>(target.x);
  const double dy = hit.y - static_cast<double>(target.y);
  *param = t;
  *foot = hit;
  *dist2 = dx * dx + dy * dy;
  return true;
}

// ---------------------------------------------------------------------------
// Flattening.
//
// Positions are exact integers scaled by N = n^3, relative to the start and
// offset by kBase so that they stay positive and the rounding division is a
// floor.  Coordinates below 2^21 (the flattening refuses larger ones) keep
// every position of the curve within 2^23 of its start, and with n <= 40 the
// scaled values stay far inside 64 bits.

constexpr int64_t kBase = int64_t{1} << 24;

struct FlatState {
  int64_t ax = 0;  // scaled position
  int64_t ay = 0;
  IPOINT r;  // rounded position relative to the start
  int32_t step = 0;
};

int64_t Sq(int64_t v) { return v * v; }

// Runs the flattening of c with `steps`, calling emit(point, step) for every
// point written; returns the count (the single-entry case emits one point
// and may return 0, as documented on CURVE::FlattenIndexed).
template <typename Emit>
int FlattenCubic(const CURVE& c, int steps, Emit emit) {
  // A curve too large to flatten is its end point; the test comes first, as
  // the squared lengths of such a curve's legs overflow 64 bits.
  if (c.IsTooLarge()) {
    emit(c.p3, 1);
    return c.p3 != c.p0 ? 1 : 0;
  }
  const int64_t d1x = int64_t{c.p1.x} - c.p0.x, d1y = int64_t{c.p1.y} - c.p0.y;
  const int64_t d2x = int64_t{c.p2.x} - c.p1.x, d2y = int64_t{c.p2.y} - c.p1.y;
  const int64_t d3x = int64_t{c.p3.x} - c.p2.x, d3y = int64_t{c.p3.y} - c.p2.y;
  const int64_t w = Sq(d1x) + Sq(d1y) + Sq(d2x) + Sq(d2y) + Sq(d3x) + Sq(d3y);
  if (w <= 1) {
    emit(c.p3, 1);
    return c.p3 != c.p0 ? 1 : 0;
  }

  int64_t n = steps < 1 ? 1 : steps;
  if (n > kMaxFlatPoints) n = kMaxFlatPoints;
  if (w <= (16 * n * n) / 9) {
    n = w < 12 ? 2 : RoundToInt(0.75 * std::sqrt(static_cast<double>(w)));
  }
  if (n > kMaxFlatPoints) n = kMaxFlatPoints;
  if (n < 1) n = 1;

  const int64_t N = n * n * n;
  const int64_t ax = d3x - 2 * d2x + d1x, ay = d3y - 2 * d2y + d1y;  // A
  const int64_t ex = d2x - d1x, ey = d2y - d1y;                      // d2 - d1
  int64_t f1x = 3 * n * n * d1x + 3 * n * ex + ax;
  int64_t f1y = 3 * n * n * d1y + 3 * n * ey + ay;
  int64_t f2x = 6 * n * ex + 6 * ax, f2y = 6 * n * ey + 6 * ay;
  const int64_t f3x = 6 * ax, f3y = 6 * ay;

  FlatState cur;
  cur.ax = cur.ay = N * kBase + N / 2;
  int32_t k = 0;
  auto advance = [&]() {
    cur.ax += f1x;
    cur.ay += f1y;
    f1x += f2x;
    f1y += f2y;
    f2x += f3x;
    f2y += f3y;
    ++k;
    cur.step = k;
    cur.r = IPOINT(static_cast<int32_t>(cur.ax / N - kBase), static_cast<int32_t>(cur.ay / N - kBase));
  };
  // Steps until the rounded point differs from `from`; false when the steps
  // run out first.
  auto stepAwayFrom = [&](const IPOINT& from) {
    while (k < n) {
      advance();
      if (cur.r != from) return true;
    }
    return false;
  };

  const FlatState start = cur;  // r (0, 0), step 0: also P, the reference point
  if (!stepAwayFrom(start.r)) return 0;
  FlatState cand = cur;      // C
  FlatState anchor = start;  // A
  int written = 0;
  auto write = [&](const FlatState& s) {
    emit(c.p0 + s.r, s.step);
    ++written;
  };

  while (stepAwayFrom(cand.r)) {
    const FlatState& f = cur;
    const IPOINT u = cand.r - anchor.r;
    const IPOINT h = f.r - cand.r;
    const int64_t r = h.Cross(u);
    const double hx = static_cast<double>(f.ax - cand.ax), hy = static_cast<double>(f.ay - cand.ay);
    const double ux = static_cast<double>(cand.ax - anchor.ax), uy = static_cast<double>(cand.ay - anchor.ay);
    const double exact = hx * uy - hy * ux;
    const bool corner = (r < 0 && exact <= 0) || (r > 0 && exact >= 0) || h.Dot(u) < 0;
    if (corner) {
      if (anchor.step != 0 && anchor.r.Cross(u) != 0) write(anchor);
      anchor = cand;
    }
    cand = f;
  }
  const IPOINT u = cand.r - anchor.r;
  if (anchor.step != 0 && (anchor.r.Cross(u) != 0 || anchor.r.Dot(u) < 0)) write(anchor);
  write(cand);
  return written;
}

// The nearest-point search over a flattened polyline e[0 .. count].
template <typename Segment>
int PolylineHitTest(const Segment& seg, HITRECORD& h, const FLATPOINT* e, int count) {
  double best = 2147483647.0;
  h.distance2 = best;
  h.t = 0.0;
  if (count < 1) return 0;
  const double n = e[count].step;
  bool found = false;
  int32_t bestStep = 0;
  double local = 0.0;
  for (int i = 1; i <= count; ++i) {
    const int64_t px = int64_t{e[i - 1].point.x} - e[i].point.x;
    const int64_t py = int64_t{e[i - 1].point.y} - e[i].point.y;
    const int64_t qx = int64_t{h.target.x} - e[i].point.x;
    const int64_t qy = int64_t{h.target.y} - e[i].point.y;
    const Wide dot = Wide{px} * qx + Wide{py} * qy;
    const Wide p2 = Wide{px} * px + Wide{py} * py;
    if (dot <= 0) {
      if (i != count) {
        const double q2 = static_cast<double>(Wide{qx} * qx + Wide{qy} * qy);
        if (q2 < best) {
          best = q2;
          bestStep = e[i].step;
          local = 0.0;
          found = true;
        }
      }
    } else if (dot < p2) {
      const double cr = static_cast<double>(Wide{px} * qy - Wide{py} * qx);
      const double d = RoundHalfDown(cr * cr / static_cast<double>(p2));
      if (d < best) {
        best = d;
        bestStep = e[i].step;
        local = static_cast<double>(dot) / static_cast<double>(p2) * (e[i].step - e[i - 1].step);
        found = true;
      }
    }
  }
  h.distance2 = best;
  if (!found || n <= 0) return 0;
  h.t = (bestStep - local) / n;
  h.hit = seg.PointAt(h.t);
  return static_cast<double>(h.tolerance2) >= best ? 1 : 0;
}

IRECT GrownBox(IRECT box, uint32_t tolerance) {
  box.Inflate(tolerance > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(tolerance));
  return box;
}

// Hit test of a curved segment: a quick reject by its grown control box,
// then the nearest point on its flattened polyline.
template <typename Segment>
int FlattenedHitTest(const Segment& seg, HITRECORD& h, int steps) {
  ++h.tested;
  if (!GrownBox(seg.ControlBox(), h.tolerance).Contains(h.target)) return 0;
  FLATPOINT e[kMaxFlatPoints + 1];
  e[0] = FLATPOINT(seg.p0, 0);
  const int count = seg.FlattenIndexed(e, steps);
  return PolylineHitTest(seg, h, e, count);
}

}  // namespace

// ---------------------------------------------------------------------------
// VECTOR

DPOINT VECTOR::UnitNormal() const {
  return DPOINT(static_cast<double>(p1.y) - p0.y, static_cast<double>(p0.x) - p1.x).Normalized();
}

int VECTOR::XAtY(int32_t y, int32_t* x) const {
  if (y == p0.y) {
    *x = p0.x;
    return 1;
  }
  if (y == p1.y) {
    *x = p1.x;
    return 1;
  }
  if (p0.y == p1.y) return 0;
  const IPOINT& lo = p0.y < p1.y ? p0 : p1;
  const IPOINT& hi = p0.y < p1.y ? p1 : p0;
  if (y < lo.y || y > hi.y) return 0;
  const double dx = static_cast<double>(hi.x) - lo.x;
  const double dy = static_cast<double>(hi.y) - lo.y;
  const double num = dx * (static_cast<double>(y) - lo.y);
  *x = Wrap32(int64_t{lo.x} + RoundToInt(num / dy));
  return 1;
}

int VECTOR::HitTest(HITRECORD& h) const {
  ++h.tested;
  double t = 0.0;
  double d2 = 0.0;
  DPOINT foot;
  if (!ProjectInside(Widen(p0), Widen(p1), Widen(h.target), &t, &foot, &d2)) return 0;
  h.t = t;
  h.hit = PointAt(t);
  h.distance2 = h.hit.Distance2(DPOINT(h.target));
  return static_cast<double>(h.tolerance2) >= h.distance2 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// SHORTSPLINE

DPOINT SHORTSPLINE::UnitNormal(double t) const {
  const DPOINT q0 = Lerp(DPOINT(p0), DPOINT(p1), t);
  const DPOINT q1 = Lerp(DPOINT(p1), DPOINT(p2), t);
  const DPOINT d = q1 - q0;
  return DPOINT(d.y, -d.x).Normalized();
}

IRECT SHORTSPLINE::ControlBox() const { return IRECT(p0, p2).Including(p1); }

SHORTSPLINE SHORTSPLINE::SplitFirst(double t) const {
  const DPOINT q0 = Lerp(DPOINT(p0), DPOINT(p1), t);
  const DPOINT q1 = Lerp(DPOINT(p1), DPOINT(p2), t);
  const DPOINT b = Lerp(q0, q1, t);
  return {p0, IPOINT::RoundedFrom(q0), IPOINT::RoundedFrom(b)};
}

SHORTSPLINE SHORTSPLINE::SplitSecond(double t) const {
  const DPOINT q0 = Lerp(DPOINT(p0), DPOINT(p1), t);
  const DPOINT q1 = Lerp(DPOINT(p1), DPOINT(p2), t);
  const DPOINT b = Lerp(q0, q1, t);
  return {IPOINT::RoundedFrom(b), IPOINT::RoundedFrom(q1), p2};
}

SHORTSPLINE SHORTSPLINE::Segment(double a, double b) const {
  const double lo = a < b ? a : b;
  const double hi = a < b ? b : a;
  SHORTSPLINE piece = SplitFirst(hi);
  if (hi != 0.0) piece = piece.SplitSecond(lo / hi);
  if (a > b) {
    const IPOINT t = piece.p0;
    piece.p0 = piece.p2;
    piece.p2 = t;
  }
  return piece;
}

CURVE SHORTSPLINE::ToCubic() const {
  const IPOINT c1(Wrap32((int64_t{p0.x} + 2 * int64_t{p1.x}) / 3), Wrap32((int64_t{p0.y} + 2 * int64_t{p1.y}) / 3));
  const IPOINT c2(Wrap32((int64_t{p2.x} + 2 * int64_t{p1.x}) / 3), Wrap32((int64_t{p2.y} + 2 * int64_t{p1.y}) / 3));
  return {p0, c1, c2, p2};
}

int SHORTSPLINE::FlattenIndexed(FLATPOINT* out, int steps) const { return ToCubic().FlattenIndexed(out, steps); }

int SHORTSPLINE::Flatten(IPOINT* out, int steps) const { return ToCubic().Flatten(out, steps); }

int SHORTSPLINE::FlattenHalved(IPOINT* out, int steps) const {
  return SHORTSPLINE(p0 / 2, p1 / 2, p2 / 2).Flatten(out, steps);
}

int SHORTSPLINE::HitTest(HITRECORD& h, int steps) const { return FlattenedHitTest(*this, h, steps); }

// ---------------------------------------------------------------------------
// CURVE

DPOINT CURVE::UnitNormal(double t) const {
  // The derivative divided by 3, (1-t)²·d1 + 2t(1-t)·d2 + t²·d3: the same as
  // -(1-t)²·p0 + (1-t)(1-3t)·p1 + t(2-3t)·p2 + t²·p3, written on the legs so
  // that a curve without extent has an exactly zero derivative.
  const double s = 1.0 - t;
  const DPOINT d = (DPOINT(p1) - DPOINT(p0)) * (s * s) + (DPOINT(p2) - DPOINT(p1)) * (2.0 * t * s) +
                   (DPOINT(p3) - DPOINT(p2)) * (t * t);
  return DPOINT(d.y, -d.x).Normalized();
}

IRECT CURVE::ControlBox() const { return IRECT(p1, p2).Union(IRECT(p0, p3)); }

IRECT CURVE::ExactBounds() const {
  IRECT box(p0, p3);
  // The derivative's roots along one axis, given the four coordinates.
  auto extend = [&](double c0, double c1, double c2, double c3, bool isX) {
    const double d1 = c1 - c0, d2 = c2 - c1, d3 = c3 - c2;
    double roots[2];
    const int n = SolveQuadraticUnit(roots, d3 - 2.0 * d2 + d1, 2.0 * (d2 - d1), d1);
    int32_t& lo = isX ? box.min.x : box.min.y;
    int32_t& hi = isX ? box.max.x : box.max.y;
    for (int i = 0; i < n; ++i) {
      const double v = isX ? XAt(roots[i]) : YAt(roots[i]);
      if (v < lo) lo = FloorToInt(v);
      if (v > hi) hi = CeilToInt(v);
    }
  };
  if (box.OutsideXRange(p1.x) || box.OutsideXRange(p2.x)) extend(p0.x, p1.x, p2.x, p3.x, true);
  if (box.OutsideYRange(p1.y) || box.OutsideYRange(p2.y)) extend(p0.y, p1.y, p2.y, p3.y, false);
  return box;
}

QUADRATIC CURVE::InflectionCoefficients() const {
  const DPOINT d1 = DPOINT(p1) - DPOINT(p0);
  const DPOINT d2 = DPOINT(p2) - DPOINT(p1);
  const DPOINT d3 = DPOINT(p3) - DPOINT(p2);
  const DPOINT a = d3 - d2 * 2.0 + d1;
  const DPOINT d = d2 - d1;
  QUADRATIC q;
  q.a = d.Cross(a);
  q.b = a.Cross(d1);
  q.c = d1.Cross(d);
  return q;
}

double CURVE::ArcLength(int n) const {
  int m = n < 2 ? 2 : (n > kMaxArcIntervals ? kMaxArcIntervals : n);
  if (m % 2 != 0) ++m;
  const double h = 1.0 / m;
  const DPOINT d1 = DPOINT(p1) - DPOINT(p0);
  const DPOINT d2 = DPOINT(p2) - DPOINT(p1);
  const DPOINT d3 = DPOINT(p3) - DPOINT(p2);
  const DPOINT a = d3 - d2 * 2.0 + d1;
  const DPOINT d = d2 - d1;
  DPOINT f = d1;
  DPOINT df = d * (2.0 * h) + a * (h * h);
  const DPOINT ddf = a * (2.0 * h * h);
  double sum = f.Length();
  for (int i = 1; i < m; ++i) {
    f += df;
    df += ddf;
    sum += (i % 2 != 0 ? 4.0 : 2.0) * f.Length();
  }
  f += df;
  sum += f.Length();
  return sum * h;
}

CURVE CURVE::SplitFirst(double t) const {
  if (t <= 0.0) return {p0, p0, p0, p0};
  const DPOINT q01 = Lerp(DPOINT(p0), DPOINT(p1), t);
  const DPOINT q12 = Lerp(DPOINT(p1), DPOINT(p2), t);
  const DPOINT q23 = Lerp(DPOINT(p2), DPOINT(p3), t);
  const DPOINT r012 = Lerp(q01, q12, t);
  const DPOINT r123 = Lerp(q12, q23, t);
  const DPOINT b = Lerp(r012, r123, t);
  const IPOINT e = IPOINT::RoundedFrom(b);
  return {p0, IPOINT::RoundedFrom(q01), AddRounded(e, r012 - b), e};
}

CURVE CURVE::SplitSecond(double t) const {
  if (t >= 1.0) return {p3, p3, p3, p3};
  const DPOINT q01 = Lerp(DPOINT(p0), DPOINT(p1), t);
  const DPOINT q12 = Lerp(DPOINT(p1), DPOINT(p2), t);
  const DPOINT q23 = Lerp(DPOINT(p2), DPOINT(p3), t);
  const DPOINT r012 = Lerp(q01, q12, t);
  const DPOINT r123 = Lerp(q12, q23, t);
  const DPOINT b = Lerp(r012, r123, t);
  const IPOINT e = IPOINT::RoundedFrom(b);
  return {e, AddRounded(e, r123 - b), IPOINT::RoundedFrom(q23), p3};
}

CURVE CURVE::Segment(double a, double b) const {
  if (a == b) {
    const IPOINT e = IPointAt(a);
    return {e, e, e, e};
  }
  // Blossom values B(a, a, b) and B(a, b, b).
  auto blossom = [&](double u, double v) {  // B(u, u, v)
    const double w0 = (1 - u) * (1 - u) * (1 - v);
    const double w1 = (1 - u) * (2 * u * (1 - v) + v * (1 - u));
    const double w2 = u * (u * (1 - v) + 2 * v * (1 - u));
    const double w3 = u * u * v;
    return DPOINT(w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y);
  };
  const DPOINT ba = PointAt(a);
  const DPOINT bb = PointAt(b);
  const IPOINT ea = IPOINT::RoundedFrom(ba);
  const IPOINT eb = IPOINT::RoundedFrom(bb);
  return {ea, AddRounded(ea, blossom(a, b) - ba), AddRounded(eb, blossom(b, a) - bb), eb};
}

int CURVE::ExtremaCuts(double cuts[6], int flags) const {
  double roots[4];
  int k = 0;
  auto collect = [&](double c0, double c1, double c2, double c3) {
    const double d1 = c1 - c0, d2 = c2 - c1, d3 = c3 - c2;
    double r[2];
    const int n = SolveQuadraticUnit(r, d3 - 2.0 * d2 + d1, 2.0 * (d2 - d1), d1);
    for (int i = 0; i < n; ++i) roots[k++] = r[i];
  };
  if (flags & kSplitAtXExtrema) collect(p0.x, p1.x, p2.x, p3.x);
  if (flags & kSplitAtYExtrema) collect(p0.y, p1.y, p2.y, p3.y);
  cuts[0] = 0.0;
  cuts[1] = 1.0;
  if (k == 0) return 1;

  for (int i = 1; i < k; ++i) {
    const double v = roots[i];
    int j = i;
    for (; j > 0 && roots[j - 1] > v; --j) roots[j] = roots[j - 1];
    roots[j] = v;
  }
  while (k > 0 && IPointAt(roots[k - 1]) == p3) --k;

  const bool merge = (flags & kSplitMergeClose) != 0;
  auto paramAt = [&](int i) { return i < k ? roots[i] : 1.0; };
  int pieces = 0;
  IPOINT prevPt = p0;
  for (int i = 0; i <= k; ++i) {
    double t = paramAt(i);
    IPOINT pt = IPointAt(t);
    if (pt == prevPt) continue;
    if (merge && t < 1.0) {
      if (prevPt.Distance2(pt) < 800) continue;
      while (i < k) {
        const double nt = paramAt(i + 1);
        const IPOINT npt = IPointAt(nt);
        if (pt.Distance2(npt) >= 800) break;
        ++i;
        t = nt;
        pt = npt;
      }
    }
    cuts[++pieces] = t;
    prevPt = pt;
  }
  // The pieces cover the whole curve even when its end rounds to the point
  // of the last cut: the last piece then runs on to 1.
  if (pieces == 0) {
    cuts[1] = 1.0;
    return 1;
  }
  cuts[pieces] = 1.0;
  return pieces;
}

void CURVE::SplitAtExtrema(CurvePieceFn piece, void* context, int flags) const {
  double cuts[6];
  const int n = ExtremaCuts(cuts, flags);
  for (int i = 0; i < n; ++i) piece(context, cuts[i], cuts[i + 1]);
}

int CURVE::IsStraight() const {
  if (p3 == p0) return 0;
  // Both control points within half a unit of the chord, projecting
  // strictly between its ends (doubled coordinates, tolerance 1).
  const LPOINT a = Wide2(p0);
  const LPOINT b = Wide2(p3);
  for (const IPOINT* c : {&p1, &p2}) {
    double t = 0.0;
    double d2 = 0.0;
    DPOINT foot;
    if (!ProjectInside(a, b, Wide2(*c), &t, &foot, &d2) || d2 > 1.0) return 0;
  }
  const int64_t dx = int64_t{p3.x} - p0.x;
  const int64_t dy = int64_t{p3.y} - p0.y;
  const bool horizontal = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy);
  // Control points that repeat the cross coordinate of their end are axis
  // tangents: both make a straight line only along a chord on that axis.
  const bool first = horizontal ? p1.y == p0.y : p1.x == p0.x;
  const bool second = horizontal ? p2.y == p3.y : p2.x == p3.x;
  if (first && second) return (horizontal ? p0.y == p3.y : p0.x == p3.x) ? 1 : 0;
  if (first != second) return 0;
  return 1;
}

int CURVE::FlattenIndexed(FLATPOINT* out, int steps) const {
  FLATPOINT* next = out + 1;
  return FlattenCubic(*this, steps, [&](const IPOINT& p, int32_t step) { *next++ = FLATPOINT(p, step); });
}

int CURVE::Flatten(IPOINT* out, int steps) const {
  IPOINT* next = out;
  return FlattenCubic(*this, steps, [&](const IPOINT& p, int32_t) { *next++ = p; });
}

int CURVE::HitTest(HITRECORD& h, int steps) const { return FlattenedHitTest(*this, h, steps); }

}  // namespace eng
