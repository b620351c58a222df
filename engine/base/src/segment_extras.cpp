// Further operations of the segment records: tangents, bounds of
// quadratics and the integer bounds estimate of cubics, the single-point hit
// test, the angle test and the refit of a cubic to its tangent corner.
#include <cmath>
#include <cstdlib>

#include "kip/engine/numeric.h"
#include "kip/engine/segments.h"

namespace eng {
namespace {

// Where one coordinate of a quadratic is extreme: (c0 - c1) / (c0 - 2 c1 + c2);
// false when the denominator is 0.
bool ExtremeParameter(int32_t c0, int32_t c1, int32_t c2, double* t) {
  const int64_t den = int64_t{c0} - 2 * int64_t{c1} + c2;
  if (den == 0) return false;
  *t = static_cast<double>(int64_t{c0} - c1) / static_cast<double>(den);
  return true;
}

// Arithmetic shift right by 5: the quotient by 32 rounded toward minus
// infinity.
int64_t FloorDiv32(int64_t v) { return v >= 0 ? v / 32 : -((-v + 31) / 32); }

}  // namespace

int IPOINT::HitTest(HITRECORD& h) const {
  ++h.tested;
  h.hit = DPOINT(*this);
  h.t = 0.0;
  const int64_t d2 = Distance2(h.target);
  h.distance2 = static_cast<double>(d2);
  return d2 <= h.tolerance2 ? 1 : 0;
}

void HITRECORD::TakeIfNearer(const HITRECORD& other) {
  if (!(other.distance2 < distance2)) return;
  tested = other.tested;
  hit = other.hit;
  t = other.t;
  distance2 = other.distance2;
}

// --- SHORTSPLINE ----------------------------------------------------------------------------

IRECT SHORTSPLINE::MidpointBox() const {
  IRECT box(p0, p2);
  if (!box.Contains(p1)) {
    box.IncludePoint((p0 + p1).ScaledRounded(0.5));
    box.IncludePoint((p1 + p2).ScaledRounded(0.5));
  }
  return box;
}

void SHORTSPLINE::ExtremeParameters(double* first, double* second) const {
  *first = *second = -1.0;
  double t = 0.0;
  if (ExtremeParameter(p0.x, p1.x, p2.x, &t) && t > 0.1 && t < 0.9) *first = t;
  if (!ExtremeParameter(p0.y, p1.y, p2.y, &t) || !(t > 0.1 && t < 0.9)) return;
  if (*first == -1.0) {
    *first = t;
  } else if (std::fabs(t - *first) > 0.1) {
    *second = t > *first ? t : *first;
    *first = t > *first ? *first : t;
  }
}

IRECT SHORTSPLINE::ExactBounds() const {
  IRECT box(p0, p2);
  double t = 0.0;
  if (box.OutsideXRange(p1.x) && ExtremeParameter(p0.x, p1.x, p2.x, &t) && t > 0.0 && t < 1.0) {
    const double x = XAt(t);
    if (x < box.min.x) box.min.x = TruncToInt(std::floor(x));
    if (x > box.max.x) box.max.x = TruncToInt(std::ceil(x));
  }
  if (box.OutsideYRange(p1.y) && ExtremeParameter(p0.y, p1.y, p2.y, &t) && t > 0.0 && t < 1.0) {
    const double y = YAt(t);
    if (y < box.min.y) box.min.y = TruncToInt(std::floor(y));
    if (y > box.max.y) box.max.y = TruncToInt(std::ceil(y));
  }
  return box;
}

int SHORTSPLINE::FlattenHalvedIndexed(FLATPOINT* out, int steps) const {
  return SHORTSPLINE(p0 / 2, p1 / 2, p2 / 2).FlattenIndexed(out, steps);
}

// --- CURVE ------------------------------------------------------------------------------------

IPOINT CURVE::StartTangent() const {
  if (p1 != p0) return p1 - p0;
  if (p2 != p0) return p2 - p0;
  return p3 - p0;
}

IPOINT CURVE::EndTangent() const {
  if (p2 != p3) return p2 - p3;
  if (p1 != p3) return p1 - p3;
  return p0 - p3;
}

IRECT CURVE::BoundsEstimate() const {
  IRECT box(p0, p3);
  if (box.Contains(p1) && box.Contains(p2)) return box;
  box.IncludePoint(p1);
  box.IncludePoint(p2);
  // With S = p0 + p3, Q = 6 (p1 + p2), D = p0 - p3 and R = 3 (p1 - p2), the
  // curve lies within (C +- E) / 32 per coordinate, C = 10 S + Q and
  // E = |6 S - Q| + |15 D + R| + |D - R|.  Sums in 64 bits: exact for every
  // 32-bit curve.
  auto range = [](int64_t a, int64_t b, int64_t c, int64_t d, int64_t* lo, int64_t* hi) {
    const int64_t s = a + d, q = 6 * (b + c), dd = a - d, r = 3 * (b - c);
    const int64_t centre = 10 * s + q;
    const int64_t e = std::llabs(6 * s - q) + std::llabs(15 * dd + r) + std::llabs(dd - r);
    *lo = FloorDiv32(centre - e);
    *hi = FloorDiv32(centre + e + 31);
  };
  int64_t x0, x1, y0, y1;
  range(p0.x, p1.x, p2.x, p3.x, &x0, &x1);
  range(p0.y, p1.y, p2.y, p3.y, &y0, &y1);
  IRECT estimate;
  estimate.min = IPOINT(Wrap32(x0), Wrap32(y0));
  estimate.max = IPOINT(Wrap32(x1), Wrap32(y1));
  return box.Intersection(estimate);
}

int CURVE::RefitToCorner() {
  const IPOINT q = StartTangent();
  const IPOINT r = EndTangent();
  const IPOINT h = p3 - p0;
  const int64_t den = q.Cross(r);
  if (den == 0) return 0;
  const double a = 0.55197 * static_cast<double>(h.Cross(r)) / static_cast<double>(den);
  const double b = 0.55197 * static_cast<double>(h.Cross(q)) / static_cast<double>(den);
  if (!(a > 0 && b > 0)) return 0;
  const DPOINT g1 = DPOINT(p0) + DPOINT(q) * a;
  const DPOINT g2 = DPOINT(p3) + DPOINT(r) * b;
  const DPOINT moved = DPOINT(p1) + DPOINT(p2) - g1 - g2;
  if (static_cast<double>(h.Length2()) < 2.25 * moved.Length2()) return 0;
  p1 = IPOINT::RoundedFrom(g1);
  p2 = IPOINT::RoundedFrom(g2);
  return 1;
}

// --- flattening from end tangents -------------------------------------------------------

int FlattenTangentCubic(IPOINT* out, IPOINT p0, DPOINT h0, DPOINT h1, IPOINT p3, int steps) {
  const DPOINT d1 = h0, d2 = DPOINT(p3 - p0) + h1 - h0, d3 = -h1;
  const double w = d1.Length2() + d2.Length2() + d3.Length2();
  const IPOINT c1 = IPOINT::RoundedFrom(DPOINT(p0) + h0), c2 = IPOINT::RoundedFrom(DPOINT(p3) + h1);
  if (p0.IsTooLarge() || p3.IsTooLarge() || c1.IsTooLarge() || c2.IsTooLarge() || w < 2) {
    out[0] = p3;
    return p3 != p0 ? 1 : 0;
  }
  int n = steps < 1 ? 1 : (steps > kMaxFlatPoints ? kMaxFlatPoints : steps);
  if (w <= std::floor(16.0 * n * n / 9)) n = w < 12 ? 2 : RoundToInt(0.75 * std::sqrt(w));
  n = n < 1 ? 1 : (n > kMaxFlatPoints ? kMaxFlatPoints : n);
  const double k1 = 1.0 / n, k2 = k1 * k1, k3 = k2 * k1;
  const DPOINT a = d3 - d2 * 2 + d1;
  DPOINT f1 = d1 * (3 * k1) + (d2 - d1) * (3 * k2) + a * k3;
  DPOINT f2 = (d2 - d1) * (6 * k2) + a * (6 * k3);
  const DPOINT f3 = a * (6 * k3);

  struct State {
    DPOINT pos;  // exact position
    IPOINT r;    // rounded
    int step = 0;
  };
  State cur{DPOINT(p0), p0, 0};
  auto stepAwayFrom = [&](const IPOINT& from) {
    while (cur.step < n) {
      cur.pos += f1;
      f1 += f2;
      f2 += f3;
      ++cur.step;
      cur.r = IPOINT::RoundedFrom(cur.pos);
      if (cur.r != from) return true;
    }
    return false;
  };
  // The selection of CURVE::Flatten: a point is kept only where the
  // polyline turns the way the exact curve turns.
  const State start = cur;
  if (!stepAwayFrom(start.r)) return 0;
  State cand = cur, anchor = start;
  int written = 0;
  while (stepAwayFrom(cand.r)) {
    const IPOINT u = cand.r - anchor.r, h = cur.r - cand.r;
    const int64_t r = h.Cross(u);
    const double exact = (cur.pos - cand.pos).Cross(cand.pos - anchor.pos);
    if ((r < 0 && exact <= 0) || (r > 0 && exact >= 0) || h.Dot(u) < 0) {
      if (anchor.step != 0 && (anchor.r - start.r).Cross(u) != 0) out[written++] = anchor.r;
      anchor = cand;
    }
    cand = cur;
  }
  const IPOINT u = cand.r - anchor.r;
  if (anchor.step != 0 && ((anchor.r - start.r).Cross(u) != 0 || (anchor.r - start.r).Dot(u) < 0)) {
    out[written++] = anchor.r;
  }
  out[written++] = cand.r;
  return written;
}

// --- angles ------------------------------------------------------------------------------------

int OppositeSideTest(DPOINT a, DPOINT b, DPOINT c, double* ab, double* ac) {
  ab[1] = a.Cross(b);
  ac[1] = a.Cross(c);
  if (ab[1] * ac[1] > 0) return 0;
  const int result = ab[1] > 0 ? -1 : 1;
  ab[1] = std::fabs(ab[1]);
  ac[1] = std::fabs(ac[1]);
  if (ab[1] < 0.0015 || ac[1] < 0.0015) return 0;
  ab[0] = a.Dot(b);
  ac[0] = a.Dot(c);
  if (ab[0] < 0.1 || ac[0] < 0.1) return 0;
  return result;
}

}  // namespace eng
