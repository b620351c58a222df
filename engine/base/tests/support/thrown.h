// Test helper: runs a callable and answers the engine error code it threw,
// or 0 when it returned normally.
#pragma once

#include "kip/engine/errors.h"

namespace eng::test {

template <typename F>
int Thrown(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.code();
  }
  return 0;
}

}  // namespace eng::test
