// 32.32 coordinates for views that scroll and zoom over large areas.
//
// A Wide is the runtime's Wide64 read as hi + lo / 2^32 (exactly the signed
// 64-bit integer hi * 2^32 + lo).  Views keep origins and extents in this
// form and come back to 16.16 only for what is drawn.  FixedToWide (in
// kip/runtime/fixed.h) makes one from a 16.16 value.
#pragma once

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"

namespace kip {

using Wide = Wide64;

struct WidePoint {
  Wide x;
  Wide y;
};

// left, bottom, right, top as in FixRect.
struct WideRect {
  Wide left;
  Wide bottom;
  Wide right;
  Wide top;
};

// (hi << 16) | (lo >> 16): the fraction is cut to 16 bits and only the low 16
// bits of the integer part survive.
void WideToFix(const Wide& w, Fixed* out);
// Two's-complement negation; out may be w.
void WideNegate(const Wide& w, Wide* out);
// a - b.
void WideSub(const Wide& a, const Wide& b, Wide* out);
// w / d for a 16.16 divisor, to full 32.32 precision.
void WideDivFix(const Wide& w, Fixed d, Wide* out);
// w * f for a 16.16 factor; the lowest 16 fraction bits of w do not take part.
void WideMulFix(const Wide& w, Fixed f, Wide* out);
// True when both integer parts lie in -32767..32767.
bool WidePointToFixPoint(const WidePoint& p, FixPoint* out);
void FixPointToWidePoint(const FixPoint& p, WidePoint* out);
void WideRectToFixRect(const WideRect& r, FixRect* out);
void FixRectToWideRect(const FixRect& r, WideRect* out);
// Larger left and bottom, smaller right and top; values compare by their
// integer parts only.
void WideRectIntersect(const WideRect& a, const WideRect& b, WideRect* out);

}  // namespace kip
