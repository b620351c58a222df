// The check of the fuzz targets: a broken promise of the code under test
// stops the run like a sanitizer report, so libFuzzer keeps the input.
#pragma once

#include <cstdlib>

namespace kip::fuzzing {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace kip::fuzzing
