// 32.32 coordinate arithmetic.
#include "kip/platform/wide.h"

#include <algorithm>

namespace kip {

namespace {
// Does signed 32.32 arithmetic on Wide, a signed high word with an unsigned low word, and converts
// points and rectangles to and from 16.16. Value and Set join and split the two words through
// unsigned types, so that negative numbers shift without trouble. Subtraction is negation plus
// addition, and multiplication and division build on the same helpers.
int64_t Value(const Wide& w) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(w.hi)) << 32) | w.lo);
}
void Set(uint64_t v, Wide* out) {
  out->hi = static_cast<int32_t>(static_cast<uint32_t>(v >> 32));
  out->lo = static_cast<uint32_t>(v);
}
// Tests the integer part alone, and refuses -32768 although 16.16 can hold it.
bool FitsFix(const Wide& w) { return w.hi >= -32767 && w.hi <= 32767; }
}  // namespace

void WideToFix(const Wide& w, Fixed* out) { *out = Wide64ToFixed(w); }

void WideNegate(const Wide& w, Wide* out) {
  const uint32_t lo = ~w.lo;
  uint32_t hi = ~static_cast<uint32_t>(w.hi);
  // All ones means w.lo was 0, so the +1 below carries into hi: 1.0 (hi 1, lo 0) becomes hi -1, lo
  // 0.
  if (lo == 0xFFFFFFFFu) hi += 1;
  out->hi = static_cast<int32_t>(hi);
  out->lo = lo + 1;
}

void WideSub(const Wide& a, const Wide& b, Wide* out) {
  Wide nb;
  WideNegate(b, &nb);
  Wide64Add(a, nb, out);
}

void WideDivFix(const Wide& w, Fixed d, Wide* out) {
  // The 16.16 quotient first, then the remainder's next 16 fraction bits.
  const int32_t q1 = Wide64DivSat(w, d);
  Wide result;
  FixedToWide(q1, &result);
  Wide product;
  Wide64Mul(q1, d, &product);
  Wide r;
  WideSub(w, product, &r);
  Wide shifted;
  Set(static_cast<uint64_t>(Value(r)) << 16, &shifted);
  const int32_t q2 = Wide64DivSat(shifted, d);
  Wide low;
  // q2 counts units of 2^-32. For 1.0 / 3.0 both quotients are 21845, giving the low word
  // 0x55555555.
  Wide64FromInt(q2, &low);
  Wide64Add(result, low, out);
}

void WideMulFix(const Wide& w, Fixed f, Wide* out) {
  const bool negative = (w.hi < 0) != (f < 0);
  Wide a = w;
  if (a.hi < 0) WideNegate(a, &a);
  // Negating as unsigned also works for the most negative f.
  const uint32_t af = f < 0 ? 0u - static_cast<uint32_t>(f) : static_cast<uint32_t>(f);
  // |hi| * f, moved up 16 bits, plus the top 16 fraction bits times f.
  const uint64_t high = static_cast<uint64_t>(static_cast<uint32_t>(a.hi)) * af;
  const uint64_t low = static_cast<uint64_t>(a.lo >> 16) * af;
  Wide p;
  // 2.5 * 1.5: high gives 2 * 1.5 = 3.0, low 0.5 * 1.5 = 0.75, together 3.75. The lowest 16 bits
  // of w are dropped.
  Set((high << 16) + low, &p);
  if (negative) WideNegate(p, &p);
  *out = p;
}

// Writes out even when it returns false.
bool WidePointToFixPoint(const WidePoint& p, FixPoint* out) {
  WideToFix(p.x, &out->x);
  WideToFix(p.y, &out->y);
  return FitsFix(p.x) && FitsFix(p.y);
}

void FixPointToWidePoint(const FixPoint& p, WidePoint* out) {
  FixedToWide(p.x, &out->x);
  FixedToWide(p.y, &out->y);
}

void WideRectToFixRect(const WideRect& r, FixRect* out) {
  WideToFix(r.left, &out->left);
  WideToFix(r.bottom, &out->bottom);
  WideToFix(r.right, &out->right);
  WideToFix(r.top, &out->top);
}

void FixRectToWideRect(const FixRect& r, WideRect* out) {
  FixedToWide(r.left, &out->left);
  FixedToWide(r.bottom, &out->bottom);
  FixedToWide(r.right, &out->right);
  FixedToWide(r.top, &out->top);
}

void WideRectIntersect(const WideRect& a, const WideRect& b, WideRect* out) {
  // Integer parts decide; on a tie the second rectangle's value is kept.
  const auto larger = [](const Wide& x, const Wide& y) { return x.hi > y.hi ? x : y; };
  const auto smaller = [](const Wide& x, const Wide& y) { return x.hi < y.hi ? x : y; };
  // Built apart from out, so out may be a or b.
  WideRect r;
  r.left = larger(a.left, b.left);
  r.bottom = larger(a.bottom, b.bottom);
  r.right = smaller(a.right, b.right);
  r.top = smaller(a.top, b.top);
  *out = r;
}

}  // namespace kip
