// The code of the engine error a call throws, for the layout tests.
#pragma once

#include "kip/engine/errors.h"

namespace eng::testing {

// The code of the eng::Error `call` throws, or 0 when it returns normally.
int CodeOf(auto&& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.code();
  }
  return 0;
}

}  // namespace eng::testing
