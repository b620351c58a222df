// Segment predicates, the nearest point of a segment and the reshaping of a
// cubic segment through a dragged point.
#include <algorithm>
#include <cmath>

#include "kip/runtime/fixed.h"
#include "kip/tools/tools.h"
#include "tool_internal.h"

namespace kip {
namespace {

// Answers questions about Bezier segments whose points are in Fixed and bends such a segment to
// follow a drag. The work is done in doubles through the small vector type, and results are
// clamped on the way back to Fixed; only the collinear test stays in integers, so it is exact.
// SegmentNearestPoint turns a pointer position into a curve parameter and a point on the curve,
// and ReshapeSegment takes those two with the new pointer position and returns new control points.
// The functions keep no state between calls.
constexpr double kPi = 3.14159265358979323846;

struct V {
  double x = 0, y = 0;
};
V Of(const FixPoint& p) { return V{FixedToDouble(p.x), FixedToDouble(p.y)}; }
FixPoint ToFix(const V& v) {
  // A non-finite coordinate becomes 0 and the rest are clamped to 32767 either way, so the
  // conversion to Fixed cannot overflow.
  auto c = [](double d) { return std::isfinite(d) ? DoubleToFixed(std::clamp(d, -32767.0, 32767.0)) : Fixed{0}; };
  return FixPoint{c(v.x), c(v.y)};
}
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator*(V a, double k) { return {a.x * k, a.y * k}; }
double Len(V a) { return std::hypot(a.x, a.y); }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double Cross(V a, V b) { return a.x * b.y - a.y * b.x; }
bool Finite(V a) { return std::isfinite(a.x) && std::isfinite(a.y); }

V Bezier(const V p[4], double t) {
  const double u = 1 - t;
  return p[0] * (u * u * u) + p[1] * (3 * u * u * t) + p[2] * (3 * u * t * t) + p[3] * (t * t * t);
}

// Real roots of a t^3 + b t^2 + c t + d in [0, 1].
int RootsInUnit(double a, double b, double c, double d, bool cubic, double out[3]) {
  // When cubic is false the a term is dropped even if it is not zero, and the rest is solved as a
  // quadratic or a line. Roots up to 1e-9 outside the interval are kept and clamped, so rounding
  // does not lose an end point. Returns the number of roots written; if b and c are negligible
  // too, that is 0.
  int n = 0;
  auto keep = [&](double t) {
    if (std::isfinite(t) && t >= -1e-9 && t <= 1 + 1e-9 && n < 3) out[n++] = std::clamp(t, 0.0, 1.0);
  };
  if (cubic && a != 0) {
    // Normalised depressed cubic (Cardano / trigonometric).
    const double A = b / a, B = c / a, C = d / a;
    // The sign of disc tells one real root (positive) from three. For t^3 - 1.5 t^2 + 0.5 t, q is
    // -0.0833 and r is 0, so disc is negative; th is then 90 degrees, m is 0.577, and the loop
    // gives 1, 0 and 0.5.
    const double q = (3 * B - A * A) / 9, r = (9 * A * B - 27 * C - 2 * A * A * A) / 54;
    const double disc = q * q * q + r * r;
    if (disc > 0) {
      const double s = std::cbrt(r + std::sqrt(disc)), t = std::cbrt(r - std::sqrt(disc));
      keep(s + t - A / 3);
    } else {
      // Here disc <= 0 means q <= 0, so the square roots are real. If q is 0 then r is 0 too, and
      // the test avoids 0/0; the loop then yields the same root three times.
      const double th = std::acos(std::clamp(q == 0 ? 0.0 : r / std::sqrt(-q * q * q), -1.0, 1.0));
      const double m = 2 * std::sqrt(-q);
      for (int k = 0; k < 3; ++k) keep(m * std::cos((th + 2 * kPi * k) / 3) - A / 3);
    }
    return n;
  }
  if (std::fabs(b) > 1e-12) {
    const double disc = c * c - 4 * b * d;
    if (disc < 0) return 0;
    const double s = std::sqrt(disc);
    keep((-c + s) / (2 * b));
    keep((-c - s) / (2 * b));
  } else if (std::fabs(c) > 1e-12) {
    keep(-d / c);
  }
  return n;
}

// The handle growth rule: h grows by 1.125 c d, c = |h| / |A - G| (times 2w
// below a weight of one half).
V Grow(V h, V anchor, V grab, double w, V d) {
  // With a handle of 25 and an anchor 50 from the grab point, c is 0.5 and the handle grows by
  // 0.5625 d. At w = 0.25 that is halved. An anchor lying on the grab point gives c = 0, so the
  // handle stays as it is.
  const double ag = Len(anchor - grab);
  double c = ag > 0 ? Len(h) / ag : 0;
  if (w < 0.5) c *= 2 * w;
  return h + d * (1.125 * c);
}

// A unit vector's arcsine of y and arccosine of x, in degrees.
void Angles(V h, double* as, double* ac) {
  const double l = Len(h);
  // A zero vector counts as pointing along +x, which gives 0 for both angles.
  const V u = l > 0 ? h * (1 / l) : V{1, 0};
  *as = std::asin(std::clamp(u.y, -1.0, 1.0)) * 180 / kPi;
  *ac = std::acos(std::clamp(u.x, -1.0, 1.0)) * 180 / kPi;
}

// Moves a handle by the weighted drag and projects it back onto its own
// former direction.
V MoveAlong(V h, V d, double w) {
  // The new length is the old one plus w times the part of d along the handle. If that sum is
  // negative, the handle comes out on the other side of its anchor.
  const double l = Len(h);
  if (l <= 0) return h;
  const V dir = h * (1 / l);
  const V moved = h + d * w;
  return dir * Dot(moved, dir);
}

}  // namespace

Fixed FixPointDistance(const FixPoint& a, const FixPoint& b) {
  const double d = std::hypot(FixedToDouble(b.x) - FixedToDouble(a.x), FixedToDouble(b.y) - FixedToDouble(a.y));
  // Two points at opposite corners of the Fixed range are further apart than Fixed can hold, hence
  // the cap.
  return DoubleToFixed(std::min(d, 32767.0));
}

// Tests whether the four points lie on one line, in whatever order they fall on it. Four equal
// points pass through the vertical test.
bool SegmentIsCollinear(const FixPoint seg[4]) {
  bool allVertical = true;
  for (int i = 0; i < 3; ++i)
    if (seg[i + 1].x != seg[i].x) allVertical = false;
  if (allVertical) return true;
  // Equal slopes compared exactly: dy1 dx2 = dy2 dx1 in wide integers.
  bool haveSlope = false;
  int64_t sdx = 0, sdy = 0;
  for (int i = 0; i < 3; ++i) {
    const int64_t dx = int64_t{seg[i + 1].x} - seg[i].x, dy = int64_t{seg[i + 1].y} - seg[i].y;
    if (dx == 0) {
      // The vertical case has already returned, so some step has a nonzero dx, and a purely
      // vertical step beside it breaks the line. A step of zero length has no slope and is
      // skipped.
      if (dy != 0) return false;
      continue;
    }
    // A difference of two Fixed values can need 33 bits, so the product may not fit in 64.
    if (haveSlope && static_cast<__int128>(dy) * sdx != static_cast<__int128>(sdy) * dx) return false;
    sdx = dx;
    sdy = dy;
    haveSlope = true;
  }
  return true;
}

// The tolerance is a fraction of the chord, not a distance: each handle's distance from the chord
// is divided by the chord length. With 655 (about 0.01) and a chord of 200, a control point may be
// about 2 units off. Coincident ends with handles off the line are not straight.
bool SegmentIsStraight(const FixPoint seg[4], Fixed tolerance) {
  if (SegmentIsCollinear(seg)) return true;
  const V a = Of(seg[0]), b = Of(seg[3]);
  const double chord = Len(b - a);
  if (chord <= 0) return false;
  const double tol = FixedToDouble(tolerance);
  for (int i = 1; i <= 2; ++i) {
    const double dist = std::fabs(Cross(b - a, Of(seg[i]) - a)) / chord;
    if (dist / chord > tol) return false;
  }
  return true;
}

// Each leg is mirrored through the middle point at its own length and must land within 0.0872 of
// that length from its start, which allows a turn of about 5 degrees.
bool TripleIsSmooth(const FixPoint& p0, const FixPoint& p1, const FixPoint& p2) {
  const V a = Of(p0), m = Of(p1), c = Of(p2);
  auto oneWay = [&](V from, V through, V to) {
    const double l = Len(through - from);
    const V dir = through - to;
    const double dl = Len(dir);
    if (dl <= 0) return l <= 0;
    const V mirrored = through + dir * (l / dl);
    return Len(mirrored - from) <= 5717.0 / 65536.0 * l;
  };
  // Both directions are needed for zero-length legs: when only the first leg is zero, the forward
  // test passes and the reverse one fails. Two zero legs pass.
  return oneWay(a, m, c) && oneWay(c, m, a);
}

bool TripleIsNearlyStraight(const FixPoint& p0, const FixPoint& p1, const FixPoint& p2) {
  const V a = Of(p0), m = Of(p1), c = Of(p2);
  const V axis = c - a;
  const double chord = Len(axis);
  // Chords of 1/16 unit or less are rejected, which also keeps the division below from using zero.
  if (chord <= 4096.0 / 65536.0) return false;
  const V u = axis * (1 / chord);
  const V rel = m - a;
  const double along = Dot(rel, u), off = std::fabs(Cross(u, rel));
  // The middle point must project between the ends and be nearer to the chord than to either end's
  // projection. On a chord of 100 it may then lie at most about 1 unit off the line.
  if (!(off < along && off < chord - along)) return false;
  return off <= 655.0 / 65536.0 * chord;
}

bool SegmentNearestPoint(const SegmentPoints& seg, const FixPoint& at, Fixed tolerance, double* tOut, FixPoint* on,
                         Fixed* distance) {
  const double tol = FixedToDouble(tolerance);
  const V p = Of(at);
  V s[4];
  for (int i = 0; i < 4; ++i) s[i] = Of(seg.p[i]);
  // Starting the best distance at the tolerance means a candidate must be strictly nearer than it.
  // On a miss, the distance written out is the tolerance itself.
  double bestD = tol, bestT = -1;
  V bestP{};
  if (SegmentIsCollinear(seg.p)) {
    const V ext = s[3] - s[0];
    if (ext.x == 0 && ext.y == 0) {
      const double d = Len(p - s[0]);
      if (d < tol) {
        bestD = d;
        bestT = 0;
        bestP = s[0];
      }
    } else {
      // The longer axis is used as divisor to avoid a tiny or zero one. For ends (0,0) and (10,4)
      // and a pointer at (5,3), t is 0.5, the point is (5,2) and the distance 1. This t is linear
      // along the chord; the handles play no part in it.
      const bool alongX = std::fabs(ext.x) >= std::fabs(ext.y);
      const double t = alongX ? (p.x - s[0].x) / ext.x : (p.y - s[0].y) / ext.y;
      if (t >= 0 && t <= 1) {
        const V c = s[0] + ext * t;
        const double d = Len(p - c);
        if (d < tol) {
          bestD = d;
          bestT = t;
          bestP = c;
        }
      }
    }
  } else {
    // Polynomial coefficients of each coordinate.
    for (int axis = 0; axis < 2; ++axis) {
      // Solves for the curve points that share the pointer's x, then for those that share its y,
      // and keeps the nearest. The result is therefore the best of at most six axis-aligned
      // candidates, not the foot of a perpendicular.
      auto c = [&](int i) { return axis == 0 ? s[i].x : s[i].y; };
      const double a3 = -c(0) + 3 * c(1) - 3 * c(2) + c(3);
      const double a2 = 3 * c(0) - 6 * c(1) + 3 * c(2);
      const double a1 = -3 * c(0) + 3 * c(1);
      const double a0 = c(0) - (axis == 0 ? p.x : p.y);
      double roots[3];
      const int n = RootsInUnit(a3, a2, a1, a0, std::fabs(a3) >= 0.02, roots);
      for (int k = 0; k < n; ++k) {
        const V q = Bezier(s, roots[k]);
        const double d = Len(p - q);
        if (d < bestD) {
          bestD = d;
          bestT = roots[k];
          bestP = q;
        }
      }
    }
  }
  if (distance) *distance = DoubleToFixed(std::min(bestD, 32767.0));
  if (bestT < 0) return false;
  if (tOut) *tOut = bestT;
  if (on) *on = ToFix(bestP);
  return true;
}

SegmentPoints ReshapeSegment(const SegmentPoints& seg, double t, const FixPoint& grab, const FixPoint& pointer) {
  V P0 = Of(seg.p[0]), C1 = Of(seg.p[1]), C2 = Of(seg.p[2]), P3 = Of(seg.p[3]);
  const V G = Of(grab), N = Of(pointer);
  V d = N - G;
  SegmentPoints out = seg;
  if (!std::isfinite(t)) t = 0.5;
  // Within about 0.01 of either end, the end point itself moves to the pointer and takes its
  // handle along by the same offset; the other two points stay. Past these tests both end points
  // are fixed and only the handles change.
  if (t < 656.0 / 65536.0) {
    C1 = C1 + (N - P0);
    P0 = N;
    out.p[0] = ToFix(P0);
    out.p[1] = ToFix(C1);
    return out;
  }
  if (t >= 64880.0 / 65536.0) {
    C2 = C2 + (N - P3);
    P3 = N;
    out.p[2] = ToFix(C2);
    out.p[3] = ToFix(P3);
    return out;
  }
  const double u = 1 - t;
  V o = C1 - P0, in = C2 - P3;
  // A nearly straight segment has no useful handle directions, so its handles are restarted at a
  // quarter of the chord and pushed out by the drag.
  if (SegmentIsStraight(seg.p, 655)) {
    o = (P3 - P0) * 0.25;
    in = o * -1;
    o = Grow(o, P0, G, u, d);
    in = Grow(in, P3, G, t, d);
    const double manhattan = std::fabs(d.x) + std::fabs(d.y);
    if (manhattan > 50.0) {
      // Beyond 50 the push shrinks as the drag grows: a drag of 100 gives k = 0.5, and d is scaled
      // to a quarter, 25.
      const double k = 50.0 / manhattan;
      d = d * (k * k);
    }
    const V chord = P3 - P0;
    const double sg = Cross(chord, G - P0), sn = Cross(chord, N - P0);
    const double so = Cross(chord, o), si = Cross(chord, in);
    // The pointer has crossed the chord since the grab while both handles lie on one side, so the
    // handle nearer the grab is rebuilt from the pointer position instead of being grown.
    if ((sg < 0) != (sn < 0) && (so < 0) == (si < 0)) {
      if (t > 0.5) {
        in = (d * 0.5 + N - P3) * (2.0 / 3.0);
        o = Grow(o, P0, G, u, d);
      } else {
        o = (d * 0.5 + N - P0) * (2.0 / 3.0);
        in = Grow(in, P3, G, t, d);
      }
    } else {
      o = Grow(o, P0, G, u, d);
      in = Grow(in, P3, G, t, d);
    }
  }
  // Handles shorter than a tenth of a unit point an eighth of a unit toward
  // the other handle's control point.
  const double tenth = 6553.0 / 65536.0;
  auto fixShort = [&](V h, V anchor, V other, V otherAnchor) {
    if (std::fabs(h.x) >= tenth || std::fabs(h.y) >= tenth) return h;
    V dir = other - anchor;
    double l = Len(dir);
    if (l <= 0) {
      dir = otherAnchor - anchor;
      l = Len(dir);
    }
    return l > 0 ? dir * (0.125 / l) : V{0.125, 0};
  };
  {
    // Both control points are taken before either handle is replaced, so one replacement does not
    // steer the other. Afterwards neither handle has zero length, which the angle and length steps
    // below rely on.
    const V c1 = P0 + o, c2 = P3 + in;
    const V no = fixShort(o, P0, c2, P3);
    const V ni = fixShort(in, P3, c1, P0);
    o = no;
    in = ni;
  }
  double as1, ac1, as2, ac2;
  Angles(o, &as1, &ac1);
  Angles(in, &as2, &ac2);
  const bool parallel = std::fabs(as1 - as2) < 20 && std::fabs(ac1 - ac2) < 20;
  // Opposite vectors have arcsines that cancel and arccosines that sum to 180: (1,0) and (-1,0)
  // give 0 + 0 and 0 + 180.
  const bool opposite = std::fabs(as1 + as2) < 20 && ac1 + ac2 > 160 && ac1 + ac2 < 200;
  auto finish = [&](V a, V b) {
    if (!Finite(a)) a = C1 - P0;
    if (!Finite(b)) b = C2 - P3;
    out.p[1] = ToFix(P0 + a);
    out.p[2] = ToFix(P3 + b);
    return out;
  };
  // Handles within about 20 degrees of one line make the equations below ill-conditioned, so each
  // is only lengthened or shortened along itself.
  if (parallel || opposite) return finish(MoveAlong(o, d, 3 * u), MoveAlong(in, d, 3 * t));
  // The handle lengths that put the curve through N at t (Cramer's rule).
  const double A0 = u * u * u + 3 * u * u * t, B1 = 3 * u * u * t, B2 = 3 * u * t * t, A3 = t * t * t + 3 * u * t * t;
  // R is what the two handles must supply at t. With ends (0,0) and (80,0), handles (20,40) and
  // (-20,40), t = 0.5 and a drag from (40,30) to (40,36), R is (0,36), det is 225, and both
  // factors come out as 1.2.
  const V R = N - P0 * A0 - P3 * A3;
  const double det = B1 * B2 * Cross(o, in);
  const double scale = std::max(1e-9, B1 * B2 * Len(o) * Len(in));
  if (std::fabs(det) < 1e-9 * scale || !std::isfinite(det)) {
    // Nearly parallel handles: no unique solution; move them along their
    // own directions instead.
    return finish(MoveAlong(o, d, 3 * u), MoveAlong(in, d, 3 * t));
  }
  double alpha = (R.x * B2 * in.y - B2 * in.x * R.y) / det;
  double beta = (B1 * o.x * R.y - R.x * B1 * o.y) / det;
  if (!std::isfinite(alpha)) alpha = 1;
  if (!std::isfinite(beta)) beta = 1;
  const double dl = Len(d);
  // Caps how much a handle's length may change in one reshape. A drag of 6 gives W = 24, so a
  // handle of 40 keeps its factor between 0.4 and 1.6.
  const double W = dl >= 5.0 ? dl * 4 : dl * 8;
  auto limit = [&](double f, double len) {
    if (len <= 0) return 1.0;
    if (std::fabs(f - 1) * len > W) return f <= 1.0 ? 1 - W / len : 1 + W / len;
    return f;
  };
  alpha = limit(alpha, Len(o));
  beta = limit(beta, Len(in));
  return finish(o * alpha, in * beta);
}

}  // namespace kip
