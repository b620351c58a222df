// What the sfnt benchmarks share: the fonts they run on and the fontTools
// peer, run on the same job in the same process run (a Python script that
// prints seconds per run, cached per script, font and job).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>

#include "common/smoke.h"

namespace bench_truetype {

struct Job {
  const char* name;
  const char* path;
};

inline const Job kJobs[] = {
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"NotoSansCJK0", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
};

// Runs `peer` (a Python script taking path, job and a run count) with
// Debian's python3 and answers its seconds per run, 0 when it fails.
inline double PeerSeconds(const char* peer, const std::string& path, const std::string& job, int runs) {
  if (kip::bench::SmokeRun()) return 0;  // smoke runs leave the peer out
  static std::map<std::string, double> cache;
  const std::string key = std::to_string(reinterpret_cast<uintptr_t>(peer)) + path + job;  // one entry per script
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  FILE* script = std::fopen("/tmp/kip_truetype_peer.py", "w");
  if (script == nullptr) return 0;
  std::fputs(peer, script);
  std::fclose(script);
  const std::string command =
      "/usr/bin/python3 /tmp/kip_truetype_peer.py '" + path + "' " + job + " " + std::to_string(runs);
  double seconds = 0;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    ::pclose(p);
  }
  return cache[key] = seconds;
}

}  // namespace bench_truetype
