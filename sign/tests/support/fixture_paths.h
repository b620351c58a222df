// Where the signing tests find their fixtures (made in the build folder)
// and scripts (in the sources): the folders compiled in, or, when those
// paths do not lead there from where the test runs, the same folders found
// from the test program's own place (<sources>/build/<kind>/...).
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace sign::testing {

// The build folder and the source folder of the running test program.
inline std::string RunningBuildFolder() {
  char resolved[PATH_MAX];
  if (::realpath("/proc/self/exe", resolved) == nullptr) return {};
  const std::string exe = resolved;
  const size_t at = exe.rfind("/build/");
  if (at == std::string::npos) return {};
  const size_t end = exe.find('/', at + 7);
  return end == std::string::npos ? std::string() : exe.substr(0, end);
}

inline std::string SigningFixtureFolder() {
  const std::string compiled = KIP_SIGN_FIXTURES;
  if (::access((compiled + "/done.stamp").c_str(), R_OK) == 0) return compiled;
  return RunningBuildFolder() + "/sign/signing_fixtures";
}

inline std::string SigningScriptFolder() {
#ifdef KIP_SIGN_SCRIPTS
  const std::string compiled = KIP_SIGN_SCRIPTS;
  if (::access((compiled + "/ts_responder.py").c_str(), R_OK) == 0) return compiled;
#endif
  const std::string build = RunningBuildFolder();
  return build.substr(0, build.rfind("/build/")) + "/sign/tests/scripts";
}

}  // namespace sign::testing
