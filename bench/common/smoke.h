// Smoke runs: the test command runs every benchmark program once with
// KIP_BENCH_SMOKE set (bench/smoke.sh), only to see that each benchmark
// still builds and runs.  Such a run takes a small input (a handful of
// glyphs, a thousandth of the iterations) and leaves the peers out; a
// normal run measures the full job.
#pragma once

#include <algorithm>
#include <cstdlib>

namespace kip::bench {

inline bool SmokeRun() { return std::getenv("KIP_BENCH_SMOKE") != nullptr; }

// `n` in a normal run; in a smoke run at most `small`.
template <typename T>
inline T SmokeLimit(T n, T small) {
  return SmokeRun() ? std::min(n, small) : n;
}

// A benchmark's fixed iteration count, one in a smoke run.
inline int SmokeIterations(int n) { return SmokeRun() ? 1 : n; }

}  // namespace kip::bench
