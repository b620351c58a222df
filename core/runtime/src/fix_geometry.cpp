// Rectangles and plane geometry on 16.16 values.
#include "kip/runtime/fix_geometry.h"

#include <algorithm>
#include <cmath>

#include "fixed_ops.h"

namespace kip {

using fixed_ops::WrapAdd;
using fixed_ops::WrapNeg;
using fixed_ops::WrapSub;

namespace {

// Callers pass 32-bit values or their differences, so the negation fits: INT32_MIN gives
// 2147483648, which a Fixed could not hold.
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Only inverted bounds count as empty. A rectangle of zero width or height still holds points,
// which lets FixRectExtendPoint start from a single one; FixRectIsEmptyStrict draws the line
// differently.
bool IsEmpty(const FixRect& r) { return r.right < r.left || r.top < r.bottom; }

// v as Fixed when it fits, else false.
bool Fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

// ---- rectangles ----

void FixRectSetEmpty(FixRect* r) { *r = kFixRectEmpty; }

// Any two opposite corners will do, in either order; the result is never inverted.
void FixRectSetFromPoints(FixRect* r, Fixed x1, Fixed y1, Fixed x2, Fixed y2) {
  r->left = std::min(x1, x2);
  r->right = std::max(x1, x2);
  r->bottom = std::min(y1, y2);
  r->top = std::max(y1, y2);
}

void FixRectExtendPoint(FixRect* r, Fixed x, Fixed y) {
  // The bounds of an empty rectangle are not real points and must not enter the minimum and
  // maximum, so the first point replaces them.
  if (IsEmpty(*r)) {
    *r = FixRect{x, y, x, y};
    return;
  }
  r->left = std::min(r->left, x);
  r->right = std::max(r->right, x);
  r->bottom = std::min(r->bottom, y);
  r->top = std::max(r->top, y);
}

// Sums wrap instead of saturating, so offsetting by the negated amounts restores the rectangle
// exactly.
void FixRectOffset(FixRect* r, Fixed dx, Fixed dy) {
  r->left = WrapAdd(r->left, dx);
  r->right = WrapAdd(r->right, dx);
  r->bottom = WrapAdd(r->bottom, dy);
  r->top = WrapAdd(r->top, dy);
}

// Right and top come first because they need the old left and bottom: 10..25 becomes 0..15.
void FixRectOffsetToOrigin(FixRect* r) {
  r->right = WrapSub(r->right, r->left);
  r->top = WrapSub(r->top, r->bottom);
  r->left = 0;
  r->bottom = 0;
}

// Positive amounts move each side outward and negative ones inward. The width changes by twice dx:
// 10..20 with dx 3 becomes 7..23.
void FixRectInset(FixRect* r, Fixed dx, Fixed dy) {
  r->left = WrapSub(r->left, dx);
  r->bottom = WrapSub(r->bottom, dy);
  r->right = WrapAdd(r->right, dx);
  r->top = WrapAdd(r->top, dy);
}

// Brings every inverted rectangle to the one value kFixRectEmpty, so that empty ones compare equal
// in FixRectEqual. Answers whether r was empty.
bool FixRectNormalizeEmpty(FixRect* r) {
  if (!IsEmpty(*r)) return false;
  *r = kFixRectEmpty;
  return true;
}

// Zero width or height counts as empty here, unlike in IsEmpty. This is more than a test: an empty
// r is overwritten.
bool FixRectIsEmptyStrict(FixRect* r) {
  if (r->left < r->right && r->bottom < r->top) return false;
  *r = kFixRectEmpty;
  return true;
}

// Emptiness is tested on copies because the test rewrites its argument. An empty side adds nothing
// and the other is passed on as it stands, even if that one is empty too.
void FixRectUnion(const FixRect& a, const FixRect& b, FixRect* out) {
  FixRect na = a;
  FixRect nb = b;
  if (FixRectNormalizeEmpty(&na)) {
    *out = b;
    return;
  }
  if (FixRectNormalizeEmpty(&nb)) {
    *out = a;
    return;
  }
  *out = FixRect{std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right),
                 std::max(a.top, b.top)};
}

// Disjoint rectangles give inverted bounds, which become kFixRectEmpty with the answer false.
// Rectangles that only touch do intersect: 0..10 and 10..20 give 10..10 and true.
bool FixRectIntersect(const FixRect& a, const FixRect& b, FixRect* out) {
  *out = FixRect{std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right),
                 std::min(a.top, b.top)};
  return !FixRectNormalizeEmpty(out);
}

bool FixRectContainsRect(const FixRect& outer, const FixRect& inner) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.bottom >= outer.bottom &&
         inner.top <= outer.top;
}

// All four edges belong to the rectangle, so a point on an edge shared by two rectangles is in
// both.
bool FixRectContainsPoint(const FixRect& r, Fixed x, Fixed y) {
  return r.left <= x && x <= r.right && r.bottom <= y && y <= r.top;
}

bool FixRectEqual(const FixRect& a, const FixRect& b) {
  return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
}

// Each bound is halved before adding, since the sum of two large ones could overflow. This can
// lose the lowest bit: 3 and 5 give 1 + 2 = 3.
void FixRectCenter(const FixRect& r, FixPoint* out) {
  out->x = (r.left >> 1) + (r.right >> 1);
  out->y = (r.bottom >> 1) + (r.top >> 1);
}

// Corners run clockwise from the top left, with y growing upward. Any other number leaves *out
// unchanged.
void FixRectCorner(const FixRect& r, int which, FixPoint* out) {
  switch (which) {
    case 0:
      *out = {r.left, r.top};
      break;
    case 1:
      *out = {r.right, r.top};
      break;
    case 2:
      *out = {r.right, r.bottom};
      break;
    case 3:
      *out = {r.left, r.bottom};
      break;
    default:
      break;
  }
}

namespace {

// One bit for each side, so a corner region combines two: above and left of the rectangle is 3. If
// the codes of two endpoints share a bit, both lie beyond the same side and the segment cannot
// enter.
enum : int { kAbove = 1, kLeftOf = 2, kBelow = 4, kRightOf = 8 };

int OutCode(const FixRect& r, const FixPoint& p) {
  int code = 0;
  if (p.x < r.left) {
    code = kLeftOf;
  } else if (p.x > r.right) {
    code = kRightOf;
  }
  if (p.y > r.top) {
    code |= kAbove;
  } else if (p.y < r.bottom) {
    code |= kBelow;
  }
  return code;
}

}  // namespace

// Clips by region codes, in the way of Cohen and Sutherland. The endpoints are changed in place
// and may come back swapped; on false they may already have been moved.
bool FixRectClipLine(const FixRect& r, FixPoint* p, FixPoint* q) {
  // Each pass moves one endpoint onto a boundary; rounding can in principle
  // make the moves oscillate, so the number of passes is bounded (a segment
  // needs at most four moves per endpoint).
  for (int pass = 0; pass < 16; ++pass) {
    int codeP = OutCode(r, *p);
    const int codeQ = OutCode(r, *q);
    if (codeP == 0 && codeQ == 0) return true;
    if (codeP & codeQ) return false;
    // Only p is moved below, so an outside q is swapped into its place.
    if (codeP == 0) {
      std::swap(*p, *q);
      codeP = codeQ;
    }
    const int64_t dx = static_cast<int64_t>(q->x) - p->x;
    const int64_t dy = static_cast<int64_t>(q->y) - p->y;
    int64_t x = p->x;
    int64_t y = p->y;
    if (codeP & kAbove) {
      // The divisor is not 0: p is above the top and q is not, or their codes would share the bit.
      // From (0, 20) to (10, 0) with top 10, x becomes 0 + 10 * -10 / -20 = 5.
      x += fixed_ops::MulDivTrunc(dx, static_cast<int64_t>(r.top) - y, dy);
      y = r.top;
    } else if (codeP & kLeftOf) {
      y += fixed_ops::MulDivTrunc(dy, static_cast<int64_t>(r.left) - x, dx);
      // Cuts at the left and bottom land one unit, 1/65536, inside the edge; cuts at the top and
      // right land on it.
      x = static_cast<int64_t>(r.left) + 1;
    } else if (codeP & kBelow) {
      x += fixed_ops::MulDivTrunc(dx, static_cast<int64_t>(r.bottom) - y, dy);
      y = static_cast<int64_t>(r.bottom) + 1;
    } else {
      y += fixed_ops::MulDivTrunc(dy, static_cast<int64_t>(r.right) - x, dx);
      x = r.right;
    }
    p->x = fixed_ops::Saturate(x);
    p->y = fixed_ops::Saturate(y);
  }
  return false;
}

// With 0x10000 as one, each channel is one minus ink minus black: 0x4000 and 0x2000 give 0xA000.
// No ink at all gives 0x10000, which does not fit 16 bits and becomes 0xFFFF; sums above one
// become 0. The fourth output is constant.
void CmykToRgb(uint16_t c, uint16_t m, uint16_t y, uint16_t k, uint16_t out[4]) {
  auto channel = [k](uint16_t v) -> uint16_t {
    const int32_t x = 0x10000 - static_cast<int32_t>(v) - static_cast<int32_t>(k);
    if (x < 0) return 0;
    if (x >= 0x10000) return 0xFFFF;
    return static_cast<uint16_t>(x);
  };
  out[0] = channel(c);
  out[1] = channel(m);
  out[2] = channel(y);
  out[3] = 0xFFFF;
}

// ---- plane geometry ----

bool FixBetween(Fixed v, Fixed b1, Fixed b2) {
  // The bounds may come in either order, and both belong to the range.
  return b1 <= b2 ? (b1 <= v && v <= b2) : (b2 <= v && v <= b1);
}

// Two ranges overlap when an end of one lies in the other. Testing the ends of both also catches a
// range lying wholly inside the other; touching ends count.
bool FixRangesOverlap(Fixed a1, Fixed a2, Fixed b1, Fixed b2) {
  return FixBetween(b1, a1, a2) || FixBetween(b2, a1, a2) || FixBetween(a1, b1, b2) ||
         FixBetween(a2, b1, b2);
}

// The limit is 128 units of 1/65536, about 0.002.
bool FixNearZero(Fixed v) { return Abs64(v) < 128; }

// Answers false with a zero vector when the length comes out as 0, which also keeps the divisions
// below from dividing by it.
bool FixUnitVector(const FixPoint& p0, const FixPoint& p1, FixPoint* out) {
  const Fixed dx = fixed_ops::Saturate(static_cast<int64_t>(p1.x) - p0.x);
  const Fixed dy = fixed_ops::Saturate(static_cast<int64_t>(p1.y) - p0.y);
  const Fixed len = FixedHypot(dx, dy);
  if (len == 0) {
    *out = {dx, dy};
    return false;
  }
  FixPoint u{FixedDiv(dx, len), FixedDiv(dy, len)};
  // Rounding in the length or the division can push a component just past one. The vector is then
  // snapped to that axis, so neither component leaves -1..1.
  if (u.x > kFixedOne) {
    u = {kFixedOne, 0};
  } else if (u.y > kFixedOne) {
    u = {0, kFixedOne};
  } else if (u.x < -kFixedOne) {
    u = {-kFixedOne, 0};
  } else if (u.y < -kFixedOne) {
    u = {0, -kFixedOne};
  }
  *out = u;
  return true;
}

// Halves both parts together, which keeps the direction but for lost low bits. The limit is 23169,
// and 23169 times the square root of 2 is just under 32768, so the length of the result fits a
// Fixed. The scale is not reported.
void FixedVectorPrescale(Fixed x, Fixed y, FixPoint* out) {
  while (x > 0x5A810000 || x < -0x5A80FFFF || y > 0x5A810000 || y <= -0x5A810000) {
    x >>= 1;
    y >>= 1;
  }
  *out = {x, y};
}

Fixed FixedMulDivClamp(Fixed a, Fixed b, Fixed c) {
  // Worked in doubles so that a * b may pass the Fixed range before the division brings it back. A
  // zero c with a nonzero product gives an infinity, which the clamp turns into 32767 or -32767.
  const double v = FixedToDouble(a) * FixedToDouble(b) / FixedToDouble(c);
  if (std::isnan(v)) return 0;  // 0 * x / 0: nothing to scale
  return DoubleToFixed(std::clamp(v, -32767.0, 32767.0));
}

// Evaluates (a * t + b) * t + c. At t of one the plain sum is used, so the end point carries no
// multiplication rounding; a t outside 0..1 answers c.
Fixed FixEvalQuadratic(Fixed a, Fixed b, Fixed c, Fixed t) {
  if (t > 0 && t < kFixedOne) return WrapAdd(c, FixedMul(WrapAdd(b, FixedMul(a, t)), t));
  if (t == kFixedOne) return WrapAdd(WrapAdd(a, b), c);
  return c;
}

// The same nesting one degree higher, with d as the answer for t at 0 or outside 0..1.
Fixed FixEvalCubic(Fixed a, Fixed b, Fixed c, Fixed d, Fixed t) {
  if (t > 0 && t < kFixedOne) {
    return WrapAdd(d, FixedMul(t, WrapAdd(c, FixedMul(t, WrapAdd(b, FixedMul(t, a))))));
  }
  if (t == kFixedOne) return WrapAdd(WrapAdd(a, b), WrapAdd(c, d));
  return d;
}

// Solves a * t * t + b * t + c = 0 and answers the number of roots; outputs beyond that number are
// not written. The discriminant is a double because squares of Fixed values soon pass their range.
int FixSolveQuadratic(Fixed a, Fixed b, Fixed c, Fixed* out1, Fixed* out2) {
  const double da = FixedToDouble(a);
  const double db = FixedToDouble(b);
  const double dc = FixedToDouble(c);
  const double disc = db * db - 4.0 * da * dc;
  const Fixed h = disc > 0 ? DoubleToFixed(std::sqrt(disc)) : 0;
  // With a within 32 units, about 0.0005, the equation is treated as linear and its root is -c /
  // b. If b is as small, no root is reported, even when c is 0.
  if (Abs64(a) <= 32) {
    if (Abs64(b) <= 32) return 0;
    *out1 = WrapNeg(fixed_ops::Div(c, b));
    return 1;
  }
  // Doubling is done in 64 bits, as 2 * a may not fit a Fixed.
  const int64_t twoA = 2 * static_cast<int64_t>(a);
  // For a = 1, b = -3, c = 2 the root h is 1, which gives -((-3 + 1) / 2) = 1 and (1 + 3) / 2 = 2.
  // The smaller root comes first when a is positive.
  if (h > 0) {
    *out1 = WrapNeg(fixed_ops::Div(static_cast<int64_t>(b) + h, twoA));
    *out2 = fixed_ops::Div(static_cast<int64_t>(h) - b, twoA);
    return 2;
  }
  // Also reached with a tiny positive discriminant whose root rounded to 0: the two roots are then
  // too close to tell apart and count as one.
  if (disc >= 0) {
    *out1 = WrapNeg(fixed_ops::Div(b, twoA));
    return 1;
  }
  return 0;
}

namespace {
// std::pow gives NaN for a negative base with a fractional exponent, so the sign is set aside
// first: -8 gives -2.
double SignedCubeRoot(double v) { return v < 0 ? -std::pow(-v, 1.0 / 3.0) : std::pow(v, 1.0 / 3.0); }
}  // namespace

// Takes x^3 + a * x^2 + b * x + c = 0 and puts x = y - a / 3, which leaves y^3 + 3 * p3 * y + 2 *
// q2 = 0. The roots stored are those of y, without a / 3 taken off. The answer is their number.
int FixSolveCubic(Fixed a, Fixed b, Fixed c, Fixed out[3]) {
  const double da = FixedToDouble(a);
  const double db = FixedToDouble(b);
  const double dc = FixedToDouble(c);
  const double q2 = (dc + da * (da * da * 0.074074074 - db / 3.0)) / 2.0;
  const double p3 = (db - da * da / 3.0) / 3.0;
  const double m = p3 * p3 * p3;
  const double disc = q2 * q2 + m;
  // A negative discriminant requires a negative p3, so both square roots are real. The three roots
  // come from a third of an angle: out[1] is the smallest, out[0] the middle and out[2] the
  // largest. For a = 0, b = -3, c = 0 the angle is 30 degrees and they are about -1.73, 0 and
  // 1.73.
  if (disc <= -1e-7) {
    const double r = std::sqrt(-p3);
    const Fixed theta = FixedAcosDeg(DoubleToFixed(-q2 / std::sqrt(-m))) / 3;
    const Fixed v = DoubleToFixed(2.0 * r);
    out[2] = FixedMul(v, FixedCosDeg(theta));
    out[1] = FixedMul(WrapNeg(v), FixedCosDeg(theta - FixedFromInt(60)));
    out[0] = FixedMul(WrapNeg(v), FixedCosDeg(theta + FixedFromInt(60)));
    return 3;
  }
  // One real root, the sum of two cube roots. For a = b = 0 and c = -8, q2 is -4 and s is 4, which
  // gives 2 + 0 = 2.
  if (disc > 1e-7) {
    const double s = std::sqrt(disc);
    const double u = SignedCubeRoot(s - q2);
    const double w = SignedCubeRoot(-q2 - s);
    out[0] = DoubleToFixed(u + w);
    return 1;
  }
  // A discriminant near 0 means a double root, stored first, and a single one at -2 times it: b =
  // -3, c = 2 gives 1 and -2. A triple root is reported as two equal values of 0.
  const double t = SignedCubeRoot(q2);
  out[0] = DoubleToFixed(t);
  out[1] = static_cast<Fixed>(-2 * static_cast<int64_t>(out[0]));
  return 2;
}

// Finds control points so that the curve from a to e passes through m at its half-way parameter.
// On each axis they come to (4m - e) / 3 and (4m - a) / 3. For a = 0, m = 6, e = 0 both are 8, and
// (0 + 3 * 8 + 3 * 8 + 0) / 8 is 6 again.
void CubicThroughMidpoint(Fixed ax, Fixed ay, Fixed mx, Fixed my, Fixed ex, Fixed ey, FixPoint* c1,
                          FixPoint* c2) {
  auto solve = [](int64_t a, int64_t m, int64_t e, Fixed* v1, Fixed* v2) {
    const int64_t k = 4 * m - 3 * a - e;
    *v1 = static_cast<Fixed>(static_cast<uint32_t>(a + k / 3));
    *v2 = static_cast<Fixed>(static_cast<uint32_t>(a + (e - a) / 3 + k / 3));
  };
  solve(ax, mx, ex, &c1->x, &c2->x);
  solve(ay, my, ey, &c1->y, &c2->y);
}

// Keeps the larger of the two moves from the anchor and drops the other: a drag of (5, 3) becomes
// (5, 0). On a tie the vertical move is kept.
void ConstrainHV(Fixed ax, Fixed ay, Fixed px, Fixed py, FixPoint* out) {
  if (Abs64(static_cast<int64_t>(py) - ay) < Abs64(static_cast<int64_t>(px) - ax)) {
    *out = {px, ay};
  } else {
    *out = {ax, py};
  }
}

// Keeps the larger move, then makes the smaller one either 0 or equal in size to it, with its own
// sign. The factor 25080 is about 0.383 as a Fixed: for a move of 10 across, 3 up becomes 0 and 5
// up becomes 10.
void Constrain45(Fixed ax, Fixed ay, Fixed px, Fixed py, FixPoint* out) {
  const int64_t dx = static_cast<int64_t>(px) - ax;
  const int64_t dy = static_cast<int64_t>(py) - ay;
  const Fixed adx = fixed_ops::Saturate(Abs64(dx));
  const Fixed ady = fixed_ops::Saturate(Abs64(dy));
  if (ady < adx) {
    *out = {px, ay};
    if (FixedMul(adx, 25080) < ady) out->y = fixed_ops::Saturate(ay + (dy < 0 ? -int64_t{adx} : adx));
  } else {
    *out = {ax, py};
    if (FixedMul(ady, 25080) < adx) out->x = fixed_ops::Saturate(ax + (dx < 0 ? -int64_t{ady} : ady));
  }
}

void ConstrainDrag(Fixed ax, Fixed ay, Fixed px, Fixed py, bool diagonalOnly, bool constrain,
                   bool mirror, bool axesOnly, FixPoint* outAnchor, FixPoint* outPoint) {
  FixPoint p{px, py};
  if (constrain) {
    // The diagonal case wins when both flags are set. Both moves take the larger length with their
    // own signs, so (3, -7) becomes (7, -7); a move of 0 counts as positive.
    if (diagonalOnly) {
      const int64_t dx = static_cast<int64_t>(px) - ax;
      const int64_t dy = static_cast<int64_t>(py) - ay;
      const int64_t len = std::max(Abs64(dx), Abs64(dy));
      p = {fixed_ops::Saturate(ax + (dx < 0 ? -len : len)), fixed_ops::Saturate(ay + (dy < 0 ? -len : len))};
    } else if (axesOnly) {
      ConstrainHV(ax, ay, px, py, &p);
    } else {
      Constrain45(ax, ay, px, py, &p);
    }
  }
  FixPoint anchor{ax, ay};
  // Mirrors the point, already constrained, through the anchor, which becomes the middle of the
  // two outputs: anchor 10 and point 14 give 6 and 14.
  if (mirror) {
    anchor = {fixed_ops::Saturate(2 * static_cast<int64_t>(ax) - p.x),
              fixed_ops::Saturate(2 * static_cast<int64_t>(ay) - p.y)};
  }
  *outAnchor = anchor;
  *outPoint = p;
}

namespace {

// The line intersection on 64-bit points and directions.
bool LineIntersect64(int64_t p0x, int64_t p0y, int64_t d0x, int64_t d0y, int64_t p1x, int64_t p1y,
                     int64_t d1x, int64_t d1y, FixPoint* out) {
  auto nearZero = [](int64_t v) { return Abs64(v) < 128; };
  int64_t x;
  int64_t y;
  // Directions within the near-zero limit are taken as exactly level or upright. The crossing then
  // needs one division at most, and not by a tiny number.
  if (nearZero(d0y)) {
    if (nearZero(d1x)) {
      x = p1x;
      y = p0y;
    } else if (nearZero(d1y)) {
      return false;  // both horizontal
    } else {
      y = p0y;
      x = p1x + fixed_ops::MulDivTrunc(y - p1y, d1x, d1y);
    }
  } else if (nearZero(d1y)) {
    if (nearZero(d0x)) {
      x = p0x;
      y = p1y;
    } else {
      y = p1y;
      x = p0x + fixed_ops::MulDivTrunc(y - p0y, d0x, d0y);
    }
  } else if (nearZero(d0x)) {
    if (nearZero(d1x)) return false;  // both vertical
    x = p0x;
    y = p1y + fixed_ops::MulDivTrunc(x - p1x, d1y, d1x);
  } else if (nearZero(d1x)) {
    x = p1x;
    y = p0y + fixed_ops::MulDivTrunc(x - p0x, d0y, d0x);
  } else {
    const double a0x = static_cast<double>(d0x);
    const double a0y = static_cast<double>(d0y);
    const double a1x = static_cast<double>(d1x);
    const double a1y = static_cast<double>(d1y);
    // The products may pass 64 bits, so they are doubles. Parallel directions give 0: (200, 400)
    // and (300, 600) make 400 * 300 - 200 * 600.
    const double det = a0y * a1x - a0x * a1y;
    if (det == 0) return false;
    const double fx = (a1x * a0x * (static_cast<double>(p1y) - p0y) + a1x * a0y * p0x - a0x * a1y * p1x) / det;
    // a0x cannot be 0 here, as directions that close to upright were handled above.
    const double fy = p0y + a0y * (fx - p0x) / a0x;
    // Written as a negated comparison so that a NaN is refused too, before the casts, which are
    // undefined for values outside the range.
    if (!(std::fabs(fx) <= 2147483647.0) || !(std::fabs(fy) <= 2147483647.0)) return false;
    out->x = static_cast<Fixed>(fx);
    out->y = static_cast<Fixed>(fy);
    return true;
  }
  if (!Fits(x) || !Fits(y)) return false;
  out->x = static_cast<Fixed>(x);
  out->y = static_cast<Fixed>(y);
  return true;
}

}  // namespace

// The lines are endless, each given by a point and a direction, not by two points. On false *out
// is not written.
bool FixLineIntersect(const FixPoint& p0, const FixPoint& d0, const FixPoint& p1, const FixPoint& d1,
                      FixPoint* out) {
  return LineIntersect64(p0.x, p0.y, d0.x, d0.y, p1.x, p1.y, d1.x, d1.y, out);
}

bool FixSegmentsIntersect(const FixPoint& p0, const FixPoint& p1, const FixPoint& q0,
                          const FixPoint& q1, FixPoint* out) {
  // A cheap test first: segments whose extents are apart on either axis cannot meet.
  if (!FixRangesOverlap(p0.x, p1.x, q0.x, q1.x) || !FixRangesOverlap(p0.y, p1.y, q0.y, q1.y)) {
    return false;
  }
  FixPoint at;
  // Differences of two Fixed values may need 33 bits, so they go to the 64-bit form directly
  // instead of through FixLineIntersect.
  if (!LineIntersect64(p0.x, p0.y, static_cast<int64_t>(p1.x) - p0.x, static_cast<int64_t>(p1.y) - p0.y,
                       q0.x, q0.y, static_cast<int64_t>(q1.x) - q0.x, static_cast<int64_t>(q1.y) - q0.y,
                       &at)) {
    return false;
  }
  // The lines may cross beyond the ends of a segment, so the point has to lie within the extents
  // of both; end points count.
  if (!FixBetween(at.x, p0.x, p1.x) || !FixBetween(at.y, p0.y, p1.y) || !FixBetween(at.x, q0.x, q1.x) ||
      !FixBetween(at.y, q0.y, q1.y)) {
    return false;
  }
  // out may be null when only the answer is wanted, which is why the crossing is first stored in a
  // local.
  if (out) *out = at;
  return true;
}

}  // namespace kip
