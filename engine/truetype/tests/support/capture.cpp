/*
 * Runs a shell command through popen and collects its output in blocks until the end; pclose then
 * supplies the exit status.
 */
#include "capture.h"

#include <cstdio>

namespace eng::testing {

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    if (::pclose(p) != 0) out += "\n(exit status not 0)";
  }
  return out;
}

}  // namespace eng::testing
