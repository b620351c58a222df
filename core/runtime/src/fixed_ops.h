// Exact 64-bit helpers shared by the fixed-point, matrix and geometry code.
// Not part of the library's interface.
#pragma once

#include <cstdint>

#include "kip/runtime/fixed.h"

namespace kip::fixed_ops {

// a*b/65536 rounded half away from zero, exact (clamped to +-INT64_MAX).
int64_t MulRound(int64_t a, int64_t b);
// a*65536/b rounded half away from zero, exact; b must not be 0.
int64_t DivRound(int64_t a, int64_t b);
// A 64-bit result as Fixed: outside the 32-bit range gives 0x80000000.
Fixed ToFixedOrOutOfRange(int64_t v);
// A 64-bit result saturated to 0x80000000 .. 0x7FFFFFFF.
Fixed Saturate(int64_t v);
// FixedDiv on 64-bit operands (b = 0 saturates by the sign of a).
Fixed Div(int64_t a, int64_t b);
// a*b/c truncated, saturated as FixedMulDiv.
Fixed MulDivTrunc(int64_t a, int64_t b, int64_t c);
// Two's-complement sums and differences without undefined behaviour.
Fixed WrapAdd(Fixed a, Fixed b);
Fixed WrapSub(Fixed a, Fixed b);
Fixed WrapNeg(Fixed a);

}  // namespace kip::fixed_ops
