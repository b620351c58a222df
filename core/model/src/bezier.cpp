// Cubic-segment arithmetic in 16.16 fixed point.
#include "kip/model/bezier.h"

#include <algorithm>
#include <cmath>

namespace kip {

namespace {

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Two's-complement arithmetic on Fixed without undefined behaviour: the
// polynomial form is plain 32-bit arithmetic.
Fixed Add(Fixed a, Fixed b) { return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
Fixed Sub(Fixed a, Fixed b) { return static_cast<Fixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
Fixed Times3(Fixed a) { return static_cast<Fixed>(3u * static_cast<uint32_t>(a)); }
Fixed Neg(Fixed a) { return static_cast<Fixed>(0u - static_cast<uint32_t>(a)); }

Fixed Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<Fixed>(v);
}

// u + t*(v - u) rounded as FixedMul, with the difference taken in 64 bits
// (the result lies between u and v, so it always fits).
Fixed Lerp(Fixed u, Fixed v, Fixed t) {
  const int64_t d = static_cast<int64_t>(v) - u;
  const __int128 p = static_cast<__int128>(d) * t;
  const __int128 m = p < 0 ? -p : p;
  const __int128 q = (m + 0x8000) >> 16;
  return Saturate(u + static_cast<int64_t>(p < 0 ? -q : q));
}

FixPoint Lerp(const FixPoint& u, const FixPoint& v, Fixed t) { return {Lerp(u.x, v.x, t), Lerp(u.y, v.y, t)}; }

// (u + v) >> 1 without overflow: arithmetic shift, so a half truncates
// toward minus infinity.
Fixed Mid(Fixed u, Fixed v) { return static_cast<Fixed>((static_cast<int64_t>(u) + v) >> 1); }
FixPoint Mid(const FixPoint& u, const FixPoint& v) { return {Mid(u.x, v.x), Mid(u.y, v.y)}; }

Fixed DiffSat(Fixed a, Fixed b) { return Saturate(static_cast<int64_t>(a) - b); }

// One coordinate of the polynomial form.
void PolyCoordinate(Fixed p0, Fixed p1, Fixed p2, Fixed p3, Fixed* a, Fixed* b, Fixed* c) {
  *c = Sub(Times3(p1), Times3(p0));
  *b = Sub(Sub(Times3(p2), Times3(p1)), *c);
  *a = Sub(Sub(Sub(p3, p0), *c), *b);
}

// True when the exact coefficients of a coordinate fit 32 bits.
bool PolyFits(Fixed p0, Fixed p1, Fixed p2, Fixed p3) {
  const int64_t c = 3 * (static_cast<int64_t>(p1) - p0);
  const int64_t b = 3 * (static_cast<int64_t>(p2) - p1) - c;
  const int64_t a = static_cast<int64_t>(p3) - p0 - c - b;
  auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  return fits(a) && fits(b) && fits(c);
}

// The extremes of one coordinate of a segment in double precision, for
// segments too large for the 32-bit polynomial form.
void ExtremesDouble(double p0, double p1, double p2, double p3, double* lo, double* hi) {
  *lo = std::min(p0, p3);
  *hi = std::max(p0, p3);
  const double c = 3 * (p1 - p0);
  const double b = 3 * (p2 - p1) - c;
  const double a = p3 - p0 - c - b;
  double roots[2];
  int n = 0;
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) roots[n++] = -c / (2 * b);
  } else {
    const double disc = b * b - 3 * a * c;
    if (disc >= 0) {
      const double s = std::sqrt(disc);
      roots[n++] = (-b + s) / (3 * a);
      roots[n++] = (-b - s) / (3 * a);
    }
  }
  for (int i = 0; i < n; ++i) {
    const double t = roots[i];
    if (!(t > 0 && t < 1)) continue;
    const double v = ((a * t + b) * t + c) * t + p0;
    *lo = std::min(*lo, v);
    *hi = std::max(*hi, v);
  }
}

}  // namespace

bool IsStraightCubic(const FixBezier& seg) {
  // The usual curve answers here, without a division: when its first two
  // steps are both sloped, within the 16.16 range, and their exact slopes
  // differ by 1/65536 or more, their rounded slopes differ (rounding moves
  // each by half a unit at most), which is the first "no" below.
  {
    const int64_t dx0 = static_cast<int64_t>(seg.p1.x) - seg.p0.x, dy0 = static_cast<int64_t>(seg.p1.y) - seg.p0.y;
    const int64_t dx1 = static_cast<int64_t>(seg.p2.x) - seg.p1.x, dy1 = static_cast<int64_t>(seg.p2.y) - seg.p1.y;
    const auto mag = [](int64_t v) { return v < 0 ? -v : v; };
    constexpr int64_t kInRange = 32767;  // |slope| below it: no saturated quotient
    if (dx0 != 0 && dx1 != 0 && mag(dy0) < kInRange * mag(dx0) && mag(dy1) < kInRange * mag(dx1)) {
      const __int128 cross = static_cast<__int128>(dy0) * dx1 - static_cast<__int128>(dy1) * dx0;
      const __int128 span = static_cast<__int128>(mag(dx0)) * mag(dx1);
      if ((cross < 0 ? -cross : cross) * 65536 >= span) return false;
    }
  }
  const FixPoint* pts[4] = {&seg.p0, &seg.p1, &seg.p2, &seg.p3};
  bool haveSlope = false;
  bool allVertical = true;
  Fixed slope = 0;
  bool straight = true;
  for (int i = 0; i < 3; ++i) {
    const int64_t dx = static_cast<int64_t>(pts[i + 1]->x) - pts[i]->x;
    const int64_t dy = static_cast<int64_t>(pts[i + 1]->y) - pts[i]->y;
    if (dx == 0) {
      if (dy != 0) straight = false;  // a vertical step must join equal points
      continue;
    }
    allVertical = false;
    // FixedDiv (dy, dx) on the exact differences.  They are differences of
    // 32-bit values (below 2^32), so 2 * |dy| * 65536 + |dx| stays below
    // 2^50 and the rounded quotient is exact in 64 bits.
    Fixed s;
    {
      const bool negative = (dy < 0) != (dx < 0) && dy != 0;
      const uint64_t n = static_cast<uint64_t>(dy < 0 ? -dy : dy) << 16;
      const uint64_t d = static_cast<uint64_t>(dx < 0 ? -dx : dx);
      const uint64_t q = (2 * n + d) / (2 * d);
      const int64_t r = negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
      s = (r > INT32_MAX || r < INT32_MIN) ? INT32_MIN : static_cast<Fixed>(r);
    }
    if (haveSlope && s != slope) {
      // Not all vertical either (this step is not), so the answer is no.
      return false;
    }
    slope = s;
    haveSlope = true;
  }
  return allVertical || straight;
}

void QuadToCubic(Fixed x0, Fixed y0, Fixed qx, Fixed qy, Fixed x1, Fixed y1, FixBezier* out) {
  auto control = [](int64_t p0, int64_t q, int64_t p3, Fixed* c1, Fixed* c2) {
    const int64_t first = p0 + (2 * (q - p0)) / 3;
    *c1 = static_cast<Fixed>(static_cast<uint32_t>(first));
    *c2 = static_cast<Fixed>(static_cast<uint32_t>(first + (p3 - p0) / 3));
  };
  out->p0 = {x0, y0};
  out->p3 = {x1, y1};
  control(x0, qx, x1, &out->p1.x, &out->p2.x);
  control(y0, qy, y1, &out->p1.y, &out->p2.y);
}

bool BezierToPoly(const FixBezier& seg, FixBezierPoly* out) {
  out->d = seg.p0;
  if (IsStraightCubic(seg)) {
    out->a = {0, 0};
    out->b = {0, 0};
    out->c = {Sub(seg.p3.x, seg.p0.x), Sub(seg.p3.y, seg.p0.y)};
    return true;
  }
  PolyCoordinate(seg.p0.x, seg.p1.x, seg.p2.x, seg.p3.x, &out->a.x, &out->b.x, &out->c.x);
  PolyCoordinate(seg.p0.y, seg.p1.y, seg.p2.y, seg.p3.y, &out->a.y, &out->b.y, &out->c.y);
  return false;
}

bool BezierToPolyArgs(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3,
                      FixBezierPoly* out) {
  return BezierToPoly(FixBezier{{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}}, out);
}

void BezierPolyEval(const FixBezierPoly& poly, Fixed t, FixPoint* out) {
  out->x = Add(FixedMul(Add(FixedMul(Add(FixedMul(poly.a.x, t), poly.b.x), t), poly.c.x), t), poly.d.x);
  out->y = Add(FixedMul(Add(FixedMul(Add(FixedMul(poly.a.y, t), poly.b.y), t), poly.c.y), t), poly.d.y);
}

void BezierSplitHalf(const FixBezier& seg, FixBezier* left, FixBezier* right) {
  const FixPoint l1 = Mid(seg.p0, seg.p1);
  const FixPoint m = Mid(seg.p1, seg.p2);
  const FixPoint r2 = Mid(seg.p2, seg.p3);
  const FixPoint l2 = Mid(l1, m);
  const FixPoint r1 = Mid(m, r2);
  const FixPoint s = Mid(l2, r1);
  const FixPoint p0 = seg.p0;
  const FixPoint p3 = seg.p3;
  *left = {p0, l1, l2, s};
  *right = {s, r1, r2, p3};
}

void BezierSplit(const FixBezier& seg, Fixed t, FixBezier* left, FixBezier* right) {
  if (IsStraightCubic(seg)) {
    const FixPoint s = Lerp(seg.p0, seg.p3, t);
    const FixPoint p0 = seg.p0;
    const FixPoint p3 = seg.p3;
    *left = {p0, p0, s, s};
    *right = {s, s, p3, p3};
    return;
  }
  if (t == kFixedHalf) {
    BezierSplitHalf(seg, left, right);
    return;
  }
  const FixPoint l1 = Lerp(seg.p0, seg.p1, t);
  const FixPoint m = Lerp(seg.p1, seg.p2, t);
  const FixPoint r2 = Lerp(seg.p2, seg.p3, t);
  const FixPoint l2 = Lerp(l1, m, t);
  const FixPoint r1 = Lerp(m, r2, t);
  const FixPoint s = Lerp(l2, r1, t);
  const FixPoint p0 = seg.p0;
  const FixPoint p3 = seg.p3;
  *left = {p0, l1, l2, s};
  *right = {s, r1, r2, p3};
}

void BezierPolyExtremes(const FixBezierPoly& poly, FixPoint* lo, FixPoint* hi) {
  auto coordinate = [](Fixed a, Fixed b, Fixed c, Fixed d, Fixed* low, Fixed* high) {
    *low = d;
    *high = Add(Add(a, b), Add(c, d));
    Fixed r1 = 0;
    Fixed r2 = 0;
    const int n = FixSolveQuadratic(Times3(a), Add(b, b), c, &r1, &r2);
    if (n >= 1) *low = FixEvalCubic(a, b, c, d, r1);
    if (n >= 2) *high = FixEvalCubic(a, b, c, d, r2);
  };
  coordinate(poly.a.x, poly.b.x, poly.c.x, poly.d.x, &lo->x, &hi->x);
  coordinate(poly.a.y, poly.b.y, poly.c.y, poly.d.y, &lo->y, &hi->y);
}

void BezierBounds(const FixBezier& seg, FixRect* out, FixBezierPoly* poly) {
  FixBezierPoly scratch;
  FixBezierPoly* p = poly ? poly : &scratch;
  const bool straight = BezierToPoly(seg, p);
  FixRect box{seg.p0.x, seg.p0.y, seg.p0.x, seg.p0.y};
  FixRectExtendPoint(&box, seg.p3.x, seg.p3.y);
  if (!straight && !(PolyFits(seg.p0.x, seg.p1.x, seg.p2.x, seg.p3.x) &&
                     PolyFits(seg.p0.y, seg.p1.y, seg.p2.y, seg.p3.y))) {
    // Coordinates so far apart that the 32-bit polynomial wraps: the box
    // comes from the same extremes computed in double precision.
    double lo;
    double hi;
    ExtremesDouble(seg.p0.x, seg.p1.x, seg.p2.x, seg.p3.x, &lo, &hi);
    box.left = std::min(box.left, Saturate(std::llround(lo)));
    box.right = std::max(box.right, Saturate(std::llround(hi)));
    ExtremesDouble(seg.p0.y, seg.p1.y, seg.p2.y, seg.p3.y, &lo, &hi);
    box.bottom = std::min(box.bottom, Saturate(std::llround(lo)));
    box.top = std::max(box.top, Saturate(std::llround(hi)));
    *out = box;
    return;
  }
  FixPoint lo;
  FixPoint hi;
  BezierPolyExtremes(*p, &lo, &hi);
  FixRectExtendPoint(&box, lo.x, lo.y);
  FixRectExtendPoint(&box, hi.x, hi.y);
  *out = box;
}

namespace {

// Distance from the curve point at t to (x, y).
Fixed DistanceAt(const FixBezierPoly& poly, Fixed t, Fixed x, Fixed y) {
  FixPoint p;
  BezierPolyEval(poly, t, &p);
  return FixedHypot(DiffSat(p.x, x), DiffSat(p.y, y));
}

// The pattern search of BezierNearestParam: steps while the distance falls,
// else reverses and halves the step.
Fixed PatternSearch(const FixBezierPoly& poly, Fixed x, Fixed y, Fixed t, Fixed step, Fixed* best) {
  *best = 0x7FFF0000;
  while (Abs64(step) >= 4) {
    const int64_t next = static_cast<int64_t>(t) + step;
    if (next >= 0 && next <= kFixedOne) {
      const Fixed d = DistanceAt(poly, static_cast<Fixed>(next), x, y);
      if (d < *best) {
        t = static_cast<Fixed>(next);
        *best = d;
        continue;
      }
    }
    step = -(step >> 1);
  }
  return t;
}

}  // namespace

Fixed BezierNearestParam(const FixBezier& seg, Fixed x, Fixed y) {
  FixBezierPoly poly;
  BezierToPoly(seg, &poly);
  Fixed best;
  const Fixed t = PatternSearch(poly, x, y, 0, 0x4000, &best);
  if (best <= 0xA0000) return t;
  return PatternSearch(poly, x, y, kFixedOne, -0x4000, &best);
}

void BezierStepUntilMoved(const FixBezierPoly& poly, Fixed t, Fixed dt, FixPoint* out) {
  t = std::clamp(t, 0, kFixedOne);
  const bool movesX = Abs64(static_cast<int64_t>(poly.a.x) + poly.b.x + poly.c.x) > 0x7FFF;
  const bool movesY = Abs64(static_cast<int64_t>(poly.a.y) + poly.b.y + poly.c.y) > 0x7FFF;
  FixPoint start;
  BezierPolyEval(poly, t, &start);
  *out = start;
  if (dt == 0) return;  // no step: nothing would ever change
  int64_t at = std::clamp<int64_t>(static_cast<int64_t>(t) + dt, 0, kFixedOne);
  const int16_t startX = FixedRound(start.x);
  const int16_t startY = FixedRound(start.y);
  for (;;) {
    const bool movedX = !movesX || FixedRound(out->x) != startX;
    const bool movedY = !movesY || FixedRound(out->y) != startY;
    if (movedX && movedY) return;
    if (at < 0 || at > kFixedOne) return;
    BezierPolyEval(poly, static_cast<Fixed>(at), out);
    at += dt;
  }
}

void BezierLeftmostPoint(BezierLeftmost* out, const FixBezier& seg) {
  out->leftmost = out->after = out->before = seg.p0;
  FixBezierPoly poly;
  BezierToPoly(seg, &poly);
  const Fixed ax = poly.a.x;
  const Fixed bx = poly.b.x;
  const Fixed cx = poly.c.x;
  const Fixed dx = poly.d.x;
  const Fixed endX = Add(Add(ax, bx), Add(cx, dx));
  Fixed t = 0;
  Fixed v = seg.p3.x;
  const double disc = FixedToDouble(bx) * FixedToDouble(bx) - 3.0 * FixedToDouble(ax) * FixedToDouble(cx);
  if (Abs64(ax) <= 32) {
    if (Abs64(bx) > 32) {
      const Fixed tq = Neg(FixedDiv(cx, Add(bx, bx)));
      if (tq > 0 && tq < kFixedOne) {
        v = Add(FixedMul(Add(FixedMul(bx, tq), cx), tq), seg.p0.x);
        t = tq;
      }
    }
  } else if (disc > 0) {
    const Fixed s = DoubleToFixed(std::sqrt(disc));
    const Fixed r1 = FixedDiv(Sub(s, bx), Times3(ax));
    const Fixed r2 = FixedDiv(Sub(Neg(bx), s), Times3(ax));
    const Fixed e1 = FixEvalCubic(ax, bx, cx, dx, r1);
    const Fixed e2 = FixEvalCubic(ax, bx, cx, dx, r2);
    if (e2 < e1) {
      v = e2;
      t = r2;
    } else {
      v = e1;
      t = r1;
    }
  } else if (disc == 0) {
    t = FixedDiv(Neg(bx), Times3(ax));
    v = FixEvalCubic(ax, bx, cx, dx, t);
  }
  if (v >= endX) {
    // The end is at least as far left as the candidate: it becomes the
    // candidate, so that the start is compared with the end itself.
    t = kFixedOne;
    v = endX;
  }
  if (v >= seg.p0.x) t = 0;
  if (v < seg.p0.x) {
    if (t == kFixedOne) {
      out->leftmost = seg.p3;
    } else {
      out->leftmost = {v, FixEvalCubic(poly.a.y, poly.b.y, poly.c.y, poly.d.y, t)};
    }
  }
  BezierStepUntilMoved(poly, t, 2048, &out->after);
  BezierStepUntilMoved(poly, t, -2048, &out->before);
}

namespace {

constexpr int32_t kConverged = 512;  // 1/128 unit

void HullBox(const FixBezier& s, Fixed* minX, Fixed* minY, Fixed* maxX, Fixed* maxY) {
  *minX = std::min({s.p0.x, s.p1.x, s.p2.x, s.p3.x});
  *maxX = std::max({s.p0.x, s.p1.x, s.p2.x, s.p3.x});
  *minY = std::min({s.p0.y, s.p1.y, s.p2.y, s.p3.y});
  *maxY = std::max({s.p0.y, s.p1.y, s.p2.y, s.p3.y});
}

bool Small(const FixBezier& s) {
  return Abs64(static_cast<int64_t>(s.p0.x) - s.p3.x) < kConverged &&
         Abs64(static_cast<int64_t>(s.p0.y) - s.p3.y) < kConverged;
}

bool ChordMidpointsMeet(const BezierSpan& a, const BezierSpan& b) {
  const FixPoint ma = Mid(a.seg.p0, a.seg.p3);
  const FixPoint mb = Mid(b.seg.p0, b.seg.p3);
  return Abs64(static_cast<int64_t>(ma.x) - mb.x) < kConverged &&
         Abs64(static_cast<int64_t>(ma.y) - mb.y) < kConverged;
}

void CollapseAtStart(BezierSpan* s) {
  s->t1 = s->t0;
  s->seg.p3 = s->seg.p0;
}

void CollapseAtEnd(BezierSpan* s) {
  s->t0 = s->t1;
  s->seg.p0 = s->seg.p3;
}

void Halve(const BezierSpan& s, BezierSpan* first, BezierSpan* second) {
  BezierSplit(s.seg, kFixedHalf, &first->seg, &second->seg);
  const Fixed m = Mid(s.t0, s.t1);
  first->t0 = s.t0;
  first->t1 = m;
  second->t0 = m;
  second->t1 = s.t1;
}

bool SpansIntersect(BezierSpan* a, BezierSpan* b, int depth, int* visits) {
  if (++*visits > kBezierSearchMaxVisits) return false;  // out of budget
  const FixBezier& A = a->seg;
  const FixBezier& B = b->seg;
  if (A.p0 == B.p3) {
    CollapseAtStart(a);
    CollapseAtEnd(b);
    return true;
  }
  if (A.p0 == B.p0) {
    CollapseAtStart(a);
    CollapseAtStart(b);
    return true;
  }
  if (A.p3 == B.p0) {
    CollapseAtEnd(a);
    CollapseAtStart(b);
    return true;
  }
  if (A.p3 == B.p3) {
    CollapseAtEnd(a);
    CollapseAtEnd(b);
    return true;
  }
  Fixed aMinX, aMinY, aMaxX, aMaxY, bMinX, bMinY, bMaxX, bMaxY;
  HullBox(A, &aMinX, &aMinY, &aMaxX, &aMaxY);
  HullBox(B, &bMinX, &bMinY, &bMaxX, &bMaxY);
  if (bMaxX < aMinX || aMaxX < bMinX || bMaxY < aMinY || aMaxY < bMinY) return false;
  // Pieces are halved until both are small.  Their parameter ranges stop
  // shrinking after 16 halvings (16.16 resolution), but the pieces go on
  // halving: on a segment longer than about 500 units a piece is still
  // large then, and judging it by its chord would miss the meeting place.
  const bool converged = Small(A) && Small(B);
  if (!converged && depth < kBezierSearchMaxDepth) {
    BezierSpan a1, a2, b1, b2;
    Halve(*a, &a1, &a2);
    Halve(*b, &b1, &b2);
    BezierSpan* pairs[4][2] = {{&a1, &b1}, {&a1, &b2}, {&a2, &b1}, {&a2, &b2}};
    for (auto& pair : pairs) {
      BezierSpan x = *pair[0];
      BezierSpan y = *pair[1];
      if (SpansIntersect(&x, &y, depth + 1, visits)) {
        *a = x;
        *b = y;
        return true;
      }
    }
    return false;
  }
  return ChordMidpointsMeet(*a, *b);
}

}  // namespace

bool BezierSpansIntersect(BezierSpan* a, BezierSpan* b) {
  int visits = 0;
  return SpansIntersect(a, b, 0, &visits);
}

int CrossingFind(CrossingRec* rec) {
  const int limit = rec->findAll ? 4 : 1;
  BezierSpan sa{rec->curA, 0, kFixedOne};
  BezierSpan sb{rec->curB, 0, kFixedOne};
  FixBezier rest = rec->curA;
  Fixed start = 0;  // parameter on curA where rest begins
  Fixed lastB = 0;
  int n = 0;
  // Each pass cuts at least 2048/65536 of what is left of curA; the cap on
  // passes (and the check that the cut moves on) keeps rounding on tiny or
  // degenerate rests from looping.
  for (int pass = 0; pass < 64; ++pass) {
    sa.t0 = 0;
    sa.t1 = kFixedOne;
    sb.t0 = 0;
    sb.t1 = kFixedOne;
    if (n >= limit || !BezierSpansIntersect(&sa, &sb)) break;
    const Fixed ta = start + FixedMul(Mid(sa.t0, sa.t1), kFixedOne - start);
    const Fixed tb = Mid(sb.t0, sb.t1);
    rec->tA[n] = ta;
    rec->tB[n] = tb;
    if (ta > kFixedOne || tb > kFixedOne) break;
    // Counts unless it repeats the previous intersection.
    if ((start != ta && lastB != tb) || start == 0 || lastB == 0) ++n;
    const Fixed cut = sa.t1 + 2048;  // on rest
    lastB = tb;
    if (cut > 0xFFFF) break;
    // rest is cut where the search goes on; its start on curA is where that
    // cut lies on curA, so later parameters map back exactly.
    const Fixed next = start + FixedMul(cut, kFixedOne - start);
    if (next <= start) break;
    start = next;
    FixBezier head;
    BezierSplit(rest, cut, &head, &rest);
    sa.seg = rest;
    sb.seg = rec->curB;
  }
  return n;
}

}  // namespace kip
