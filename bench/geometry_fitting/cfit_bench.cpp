// The curve fitter on a drawn S: 2,000 samples (about 8 sample units apart,
// the pen's usual spacing) and 20,000 (about 1.5 apart), fitted with the
// pen's normal set as the dizezevo pen does it (mode -1, grain 8); the goal
// is at most 16 ms for 2,000 samples.  FontForge simplifies the same
// polyline as one open contour of lines, within the same tolerance, in the
// same run (peer_simplify.py), and the ratio is printed.  Under
// KIP_BENCH_SMOKE=1 only the small stroke runs, once, without the peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/geometry/fitting/cfit.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"

namespace {

using Clock = std::chrono::steady_clock;

// An S of n samples, equally spaced in its parameter, `height` units tall.
std::vector<kip::CFitPoint> DrawnS(int n, double height) {
  std::vector<kip::CFitPoint> out;
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / (n - 1);
    kip::CFitPoint p;
    p.x = static_cast<int16_t>(std::lround(0.35 * height * std::sin(2 * M_PI * t) - 0.05 * height * (2 * t - 1)));
    p.y = static_cast<int16_t>(std::lround(height * (0.5 - t)));
    out.push_back(p);
  }
  return out;
}

double FitOnce(const std::vector<kip::CFitPoint>& samples, int32_t* anchors) {
  std::vector<kip::CFitPoint> work = samples;
  kip::CFitPoint* buffer = work.data();
  const kip::CFitParams params = kip::CFitDizezevoNormal();
  const auto start = Clock::now();
  kip::Obj path = kip::CFitPath(&params, &buffer, -1, nullptr, 8, static_cast<int32_t>(work.size()));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (anchors) *anchors = kip::Send<kip::sel::PathCountTriples_t>(path);
  kip::ObjectFree(path);
  return ms;
}

// FontForge's median seconds on the same polyline, or -1.
double Peer(const std::vector<kip::CFitPoint>& samples, int tolerance, int repeats, int* left) {
  const std::string file = "/tmp/kip_cfit_bench_polyline.txt";
  {
    std::ofstream out(file);
    for (const kip::CFitPoint& p : samples) out << p.x << " " << p.y << "\n";
  }
  const std::string cmd = std::string(kip::testing::Python()) + " " KIP_CFIT_PEER " " + file + " " +
                          std::to_string(tolerance) + " " + std::to_string(repeats) + " 2>/dev/null";
  double seconds = -1;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf %d", &seconds, left) != 2) seconds = -1;
    if (pclose(pipe) != 0) seconds = -1;
  }
  std::remove(file.c_str());
  return seconds;
}

void BM_FitDrawnS(benchmark::State& state) {
  static const bool ready = [] {
    kip::InstallModelClasses();
    return true;
  }();
  (void)ready;
  const int n = static_cast<int>(state.range(0));
  // Heights keep the samples inside 16-bit coordinates.
  const std::vector<kip::CFitPoint> samples = DrawnS(n, n <= 2000 ? 5000 : 9000);
  const int repeats = kip::bench::SmokeIterations(n <= 2000 ? 20 : 5);
  std::vector<double> times;
  int32_t anchors = 0;
  kip::FailFrame frame;
  for (auto _ : state) {
    for (int r = 0; r < repeats; ++r) times.push_back(FitOnce(samples, &anchors));
  }
  std::sort(times.begin(), times.end());
  const double ours = times[times.size() / 2];
  state.counters["samples"] = n;
  state.counters["median_ms"] = ours;
  state.counters["anchors"] = anchors;
  if (kip::bench::SmokeRun()) return;
  int left = 0;
  const double ff = Peer(samples, kip::CFitDizezevoNormal().tolerance, repeats, &left) * 1000;
  state.counters["fontforge_ms"] = ff;
  std::printf("Curve fit of a drawn S, %d samples: median %.3f ms (%d anchors)%s; FontForge simplify %.3f ms "
              "(%d points left); FontForge / ours %.2f\n",
              n, ours, anchors, n <= 2000 ? " (goal: at most 16 ms)" : "", ff, left, ours > 0 ? ff / ours : 0.0);
}
BENCHMARK(BM_FitDrawnS)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
