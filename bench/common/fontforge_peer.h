// FontForge (python3-fontforge) opening a font file and generating it
// again, timed in its own process: the peer of the benchmarks that open
// and generate fonts.  Smoke runs leave it out (zero times).
//
// A CID-keyed font opens in FontForge as a set of subfonts, and generating
// it writes only the subfont in view (20 glyphs of Noto Sans CJK's 32,767),
// so the peer flattens such a font into one before it generates, inside the
// generate time: the output then holds every glyph, as ours does.  The
// glyph count written is reported so that a benchmark can check it.
#pragma once

#include <cstdio>
#include <string>

#include "common/smoke.h"

namespace kip::bench {

struct FontForgeTimes {
  double open = 0, generate = 0;        // wall seconds; 0 when FontForge did not run
  double openCpu = 0, generateCpu = 0;  // process CPU seconds
  double openPeakKiB = 0;               // peak resident size after the open
  long glyphs = 0;                      // glyphs in the font generated (its 'maxp')
};

// Opens source and generates out (removed afterwards); script is where the
// peer's program is written.
inline FontForgeTimes FontForgeOpenAndGenerate(const std::string& source, const std::string& out,
                                               const std::string& script) {
  static const char* kPeer = R"PY(
import sys, time, resource
import fontforge
src, out = sys.argv[1], sys.argv[2]
c0, t0 = time.process_time(), time.perf_counter()
f = fontforge.open(src)
c1, t1 = time.process_time(), time.perf_counter()
rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
if f.is_cid:
    f.cidFlatten()
f.generate(out)
c2, t2 = time.process_time(), time.perf_counter()
f.close()
import struct
with open(out, 'rb') as g:
    data = g.read()
glyphs = 0
for i in range(struct.unpack('>H', data[4:6])[0]):
    tag, _, offset, _ = struct.unpack('>4sIII', data[12 + 16 * i:28 + 16 * i])
    if tag == b'maxp':
        glyphs = struct.unpack('>H', data[offset + 4:offset + 6])[0]

print(t1 - t0, t2 - t1, c1 - c0, c2 - c1, rss, glyphs)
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
    if (std::fscanf(p, "%lf %lf %lf %lf %lf %ld", &t.open, &t.generate, &t.openCpu, &t.generateCpu, &t.openPeakKiB,
                    &t.glyphs) != 6)
      t = {};
    ::pclose(p);
  }
  std::remove(out.c_str());
  return t;
}

}  // namespace kip::bench
