// Polynomial roots (quadratic, Cardano, Ferrari, quintic bisection), the
// power-basis form of a cubic and small vector operations.
//
// Rounding can push Cardano's cosine argument outside [-1, 1] and Ferrari's
// radicands below 0; both are clamped so that a root is never NaN, and a
// root that is not finite (from infinite or overflowing coefficients) is
// never reported.
#include <algorithm>
#include <cmath>

#include "kip/geometry/engine/primitives.h"

namespace kip {

namespace {
// Finds real roots by stepping down in degree: the quartic solver takes a resolvent root from the
// cubic one and solves two quadratic factors, and a negligible leading coefficient passes the work
// to the next lower solver. Each solver returns a count and fills the array from the front; later
// slots may hold parts of a complex pair, so callers read only the counted ones. Only the quartic
// solver sorts its roots. The power-basis functions turn a cubic into such coefficients, and the
// vector helpers work independently.
constexpr double kSin60 = 0.8660254037844386;

// Drops the non-finite values among the first n, keeping the order.
int16_t KeepFinite(double* v, int n) {
  // The write index never passes the read index, so compacting in place loses nothing.
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (std::isfinite(v[i])) v[k++] = v[i];
  }
  for (int i = k; i < n; ++i) v[i] = 0;
  return static_cast<int16_t>(k);
}
}  // namespace

void GeomCubicPolyCoeffs(const GeomCubic& c, GeomPoint& a, GeomPoint& b, GeomPoint& cc,
                         GeomPoint& d) {
  // Gives ((a t + b) t + cc) t + d. The order matters: b needs cc, and a needs both.
  d = c.p0;
  cc = {3 * (c.p1.x - c.p0.x), 3 * (c.p1.y - c.p0.y)};
  b = {3 * (c.p2.x - c.p1.x) - cc.x, 3 * (c.p2.y - c.p1.y) - cc.y};
  a = {c.p3.x - c.p0.x - cc.x - b.x, c.p3.y - c.p0.y - cc.y - b.y};
}

void GeomCubicPowerBasis(const GeomCubic& c, GeomPoint& a, GeomPoint& b, GeomPoint& cc,
                         GeomPoint& d) {
  GeomCubicPolyCoeffs(c, a, b, cc, d);
}

// Coefficients of the derivative, highest power first, in the order GeomQuadRoots takes them.
void GeomDerivCoeffs(double a, double b, double c, double out[3]) {
  out[0] = 3 * a;
  out[1] = 2 * b;
  out[2] = c;
}

int16_t GeomQuadRoots(double a, double b, double c, double out[2]) {
  out[0] = out[1] = 0;
  const double h = -b / 2;
  const double disc = h * h - a * c;
  if (disc < 0) {
    // For a complex pair the slots hold the real and imaginary parts, though the count is 0.
    out[0] = h / a;
    out[1] = std::sqrt(-disc) / a;
    return 0;
  }
  // Adding the root with the sign of h avoids cancellation; the other root follows from c / q. For
  // x^2 - 3x + 2, h is 1.5 and q is 2, giving 2 and 1. With a = 0 only c / q remains, the linear
  // root.
  const double q = h < 0 ? h - std::sqrt(disc) : h + std::sqrt(disc);
  int16_t n = 0;
  if (a != 0 && std::fabs(q / a) < 5e99) out[n++] = q / a;
  if (q != 0 && std::fabs(c / q) < 5e99) out[n++] = c / q;
  return n;
}

double GeomCubicRoot(double x) {
  if (x == 0) return 0;
  const double ax = std::fabs(x);
  if (ax == 1) return x;
  const double g = std::fabs(ax - 1) <= 1e-6 ? 1 + (ax - 1) / 3 : std::exp(std::log(ax) / 3);
  // One Newton step sharpens the guess. The work is done on |x| and the sign restored, so -8 gives
  // -2.
  const double r = (2 * g + ax / (g * g)) / 3;
  return x < 0 ? -r : r;
}

int16_t GeomCubicRoots(double a, double b, double c, double d, double roots[3]) {
  roots[0] = roots[1] = roots[2] = 0;
  const double fa = std::fabs(a) * 1e100;
  // A leading coefficient over 1e100 times smaller than another would overflow the divisions
  // below, so the cubic is solved as a quadratic.
  if (a == 0 || fa < std::fabs(b) || fa < std::fabs(c) || fa < std::fabs(d)) {
    roots[2] = 0;
    return KeepFinite(roots, GeomQuadRoots(b, c, d, roots));
  }
  if (d == 0) {
    roots[0] = 0;
    return KeepFinite(roots, 1 + GeomQuadRoots(a, b, c, roots + 1));
  }
  // Substituting x = y - u leaves y^3 + 3v y + 2w = 0, and the sign of q tells three real roots
  // (negative), one (positive) or a repeated one (zero).
  const double B = b / a, C = c / a, D = d / a;
  const double u = B / 3;
  const double v = (C - B * u) / 3;
  const double w = u * u * u + (D - C * u) / 2;
  const double q = v * v * v + w * w;
  if (q < 0) {
    const double r = std::sqrt(-v);
    const double vr = v * r;
    // |w / (v r)| <= 1 in exact arithmetic whenever q < 0; rounding may
    // carry it just past 1.
    double k = vr != 0 ? w / vr : (w < 0 ? -1.0 : 1.0);
    k = std::clamp(k, -1.0, 1.0);
    const double theta = std::atan2(std::sqrt(1 - k * k), k) / 3;
    const double ct = std::cos(theta), st = std::sin(theta);
    // The order is largest, smallest, middle. For x^3 - 6x^2 + 11x - 6, u is -2, w is 0 and theta
    // 30 degrees, giving 3, 1, 2.
    roots[0] = 2 * r * ct - u;
    roots[1] = 2 * r * (-ct / 2 - kSin60 * st) - u;
    roots[2] = 2 * r * (-ct / 2 + kSin60 * st) - u;
    return KeepFinite(roots, 3);
  }
  if (q > 0) {
    const double s = std::sqrt(q);
    const double m = GeomCubicRoot(s - w);
    const double n = GeomCubicRoot(-w - s);
    roots[0] = m + n - u;
    // The complex pair's real and imaginary parts, left outside the returned count of 1.
    roots[1] = -(m + n) / 2 - u;
    roots[2] = (m - n) * kSin60;
    if (!std::isfinite(roots[0])) {
      roots[0] = roots[1] = roots[2] = 0;
      return 0;
    }
    return 1;
  }
  if (std::isnan(q)) return 0;
  const double cr = GeomCubicRoot(-w);
  roots[0] = 2 * cr - u;
  // The repeated root is reported twice: x^3 - 3x + 2 gives -2, 1, 1.
  roots[1] = roots[2] = -cr - u;
  return KeepFinite(roots, 3);
}

void GeomSortAscending(double* values, int n) {
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (values[j] < values[i]) std::swap(values[i], values[j]);
    }
  }
}

int16_t GeomQuarticRoots(double a, double b, double c, double d, double e, double roots[4]) {
  roots[0] = roots[1] = roots[2] = roots[3] = 0;
  const double fa = std::fabs(a) * 1e100;
  if (a == 0 || fa < std::fabs(b) || fa < std::fabs(c) || fa < std::fabs(d) ||
      fa < std::fabs(e)) {
    roots[3] = 0;
    const int16_t n = GeomCubicRoots(b, c, d, e, roots);
    if (n > 1) GeomSortAscending(roots, n);
    return n;
  }
  const double B = b / a, C = c / a, D = d / a, E = e / a;
  double y3[3];
  // For x^4 - 5x^2 + 4 the resolvent's first root is y = 4, so R is 3 and the factors are x^2 + 3x
  // + 2 and x^2 - 3x + 2, giving -2, -1, 1, 2 once sorted.
  if (GeomCubicRoots(1, -C, B * D - 4 * E, 4 * C * E - B * B * E - D * D, y3) == 0) {
    // The resolvent always has a real root; none means the coefficients
    // overflowed.
    return 0;
  }
  const double y = y3[0];
  // Radicands that are 0 in exact arithmetic can come out slightly negative.
  const double R = std::sqrt(std::max(0.0, B * B / 4 - C + y));
  const double t = B * y / 2 - D;
  double q1[2], q2[2];
  int16_t n1, n2;
  // With R = 0 the term t / R is undefined, so the factors are split by their constant terms
  // instead.
  if (R != 0) {
    n1 = GeomQuadRoots(1, B / 2 + R, (y + t / R) / 2, q1);
    n2 = GeomQuadRoots(1, B / 2 - R, (y - t / R) / 2, q2);
  } else {
    const double s = std::sqrt(std::max(0.0, y * y / 4 - E));
    n1 = GeomQuadRoots(1, B / 2, y / 2 + s, q1);
    n2 = GeomQuadRoots(1, B / 2, y / 2 - s, q2);
  }
  int n = 0;
  for (int i = 0; i < n1; ++i) roots[n++] = q1[i];
  for (int i = 0; i < n2; ++i) roots[n++] = q2[i];
  n = KeepFinite(roots, n);
  if (n > 1) GeomSortAscending(roots, n);
  return static_cast<int16_t>(n);
}

double GeomPolyBisect(double a, double b, double c, double d, double e, double f, double lo,
                      double hi, double s) {
  auto value = [&](double t) { return ((((a * t + b) * t + c) * t + d) * t + e) * t + f; };
  // s carries the polynomial's sign at lo: a midpoint of the same sign replaces lo, otherwise hi.
  // A NaN value ends the search.
  const bool sPos = s >= 0;
  double m = (lo + hi) / 2;
  // The interval halves each pass; the cap only guards non-finite bounds.
  for (int i = 0; i < 200 && hi - lo > 0.0001; ++i) {
    const double v = value(m);
    if (!(std::fabs(v) > 0.001)) break;
    if ((v >= 0) == sPos) {
      lo = m;
    } else {
      hi = m;
    }
    m = (lo + hi) / 2;
  }
  return m;
}

// Complex product: turns u by the angle of v and scales it by v's length. GeomVecMulConj turns the
// other way.
GeomPoint GeomVecMul(GeomPoint u, GeomPoint v) {
  return {u.x * v.x - u.y * v.y, u.x * v.y + u.y * v.x};
}
GeomPoint GeomVecMulConj(GeomPoint u, GeomPoint v) {
  return {u.x * v.x + u.y * v.y, u.y * v.x - u.x * v.y};
}
double GeomVecNormalize(GeomPoint& v) {
  const double len = GeomHypot(v.x, v.y);
  // A zero vector is left as it is and reported by the returned length 0.
  if (len == 0) return 0;
  v.x /= len;
  v.y /= len;
  return len;
}
GeomPoint GeomVecLonger(GeomPoint p, GeomPoint q) {
  return GeomHypot(p.x, p.y) > GeomHypot(q.x, q.y) ? p : q;
}
double GeomDistanceSquared(GeomPoint p, GeomPoint q) {
  const double dx = p.x - q.x, dy = p.y - q.y;
  return dx * dx + dy * dy;
}
double GeomSegmentNearest(GeomPoint a, GeomPoint b, GeomPoint p, GeomPoint& out) {
  const GeomPoint h = GeomVecSub(b, a), l = GeomVecSub(p, a);
  const double k = GeomVecDot(h, l);
  const double hh = GeomVecDot(h, h);
  // Also catches a == b, where k and hh are both 0, before the division by hh. The result is a
  // squared distance: a = (0, 0), b = (10, 0), p = (4, 3) gives (4, 0) and 9.
  if (k <= 0) {
    out = a;
    return GeomVecDot(l, l);
  }
  if (k >= hh) {
    out = b;
    return GeomDistanceSquared(b, p);
  }
  out = GeomVecAdd(a, GeomVecScale(h, k / hh));
  return GeomDistanceSquared(out, p);
}

}  // namespace kip
