// F(v): a number in 16.16 fixed point (rounded half away from zero), the way
// the tests write coordinates and sizes.  One definition for every test file,
// brought into a file's own namespace with "using ::kip::testing::F;", so
// files compiled together in one unity batch share it rather than meet.
#pragma once

#include "kip/runtime/fixed.h"

namespace kip::testing {

constexpr Fixed F(double v) { return DoubleToFixed(v); }

}  // namespace kip::testing
