// Rounding, quadratic roots and integer helpers.
#include "kip/engine/numeric.h"

#include <cmath>

namespace eng {

int32_t ToF2Dot14(double x) { return TruncToInt(x * 16384.0 + 0.5); }

int SolveQuadratic(double roots[2], double a, double b, double c) {
  roots[0] = 0.0;
  roots[1] = 0.0;
  if (a != 0.0) {
    const double g = -b / (2.0 * a);
    const double d = g * g - c / a;
    if (d > 0.0) {
      const double s = std::sqrt(d);
      // s is positive here, so two roots come out in ascending order whatever the sign of a.
      roots[0] = g - s;
      roots[1] = g + s;
      return 2;
    }
    if (d == 0.0) {
      roots[0] = g;
      return 1;
    }
    return 0;
  }
  if (b == 0.0) return 0;
  roots[0] = -c / b;
  return 1;
}

// Keeps the roots within 0 to 1 and packs them from roots[0]: -1 and 0.5 give a count of 1 with
// 0.5 in front.
int SolveQuadraticUnit(double roots[2], double a, double b, double c) {
  int n = SolveQuadratic(roots, a, b, c);
  if (n == 2 && (roots[1] < 0.0 || roots[1] > 1.0)) n = 1;
  if (roots[0] >= 0.0 && roots[0] <= 1.0) return n;
  if (n == 2) {
    roots[0] = roots[1];
    return 1;
  }
  return 0;
}

int32_t DivRound(int32_t a, int32_t b) {
  if (b == 0) return 0;
  // Widened so that adding half the divisor cannot overflow; 7 / 2 becomes 8 / 2 = 4.
  const int64_t wide = static_cast<int64_t>(a) + b / 2;
  return Wrap32(wide / b);
}

int CompareInts(const void* p, const void* q) {
  const int32_t a = *static_cast<const int32_t*>(p);
  const int32_t b = *static_cast<const int32_t*>(q);
  // Comparing avoids the overflow that a - b could have.
  return (a > b) - (a < b);
}

}  // namespace eng
