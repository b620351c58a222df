// Test helper: runs a callable and answers the engine error code it threw
// (engine errors are thrown as int), or 0 when it returned normally.
#pragma once

namespace eng::test {

template <typename F>
int Thrown(F&& f) {
  try {
    f();
  } catch (int code) {
    return code;
  }
  return 0;
}

}  // namespace eng::test
