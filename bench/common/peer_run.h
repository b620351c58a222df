// Runs a peer's timing script and answers the last number it printed (its
// seconds, by the scripts' convention), or 0 when it printed none.
#pragma once

#include <cstdio>
#include <string>

namespace kip::bench {

inline double PeerLastNumber(const std::string& command) {
  double value = 0;
  if (FILE* f = popen(command.c_str(), "r")) {
    char line[128] = {};
    while (std::fgets(line, sizeof line, f) != nullptr) {
      double v = 0;
      if (std::sscanf(line, "%lf", &v) == 1) value = v;
    }
    pclose(f);
  }
  return value;
}

}  // namespace kip::bench
