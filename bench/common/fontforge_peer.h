// FontForge (python3-fontforge) opening a font file and generating it
// again, timed in its own process: the peer of the benchmarks that open
// and generate fonts.  Smoke runs leave it out (zero times).
#pragma once

#include <cstdio>
#include <string>

#include "common/smoke.h"

namespace kip::bench {

struct FontForgeTimes {
  double open = 0, generate = 0;  // seconds; 0 when FontForge did not run
};

// Opens source and generates out (removed afterwards); script is where the
// peer's program is written.
inline FontForgeTimes FontForgeOpenAndGenerate(const std::string& source, const std::string& out,
                                               const std::string& script) {
  static const char* kPeer = R"PY(
import sys, time
import fontforge
src, out = sys.argv[1], sys.argv[2]
t0 = time.perf_counter()
f = fontforge.open(src)
t1 = time.perf_counter()
f.generate(out)
t2 = time.perf_counter()
f.close()
print(t1 - t0, t2 - t1)
)PY";
  FontForgeTimes t;
  if (SmokeRun()) return t;
  if (FILE* file = std::fopen(script.c_str(), "w")) {
    std::fputs(kPeer, file);
    std::fclose(file);
  } else {
    return t;
  }
  const std::string command = "/usr/bin/python3 '" + script + "' '" + source + "' '" + out + "' 2>/dev/null";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf %lf", &t.open, &t.generate) != 2) t = {};
    ::pclose(p);
  }
  std::remove(out.c_str());
  return t;
}

}  // namespace kip::bench
