// The outline operations on demanding input: master matching of contours
// of 100 and more triples, and the knife on curves it nearly touches
// (a line a thousandth of a unit below the tops of 200 circles), with
// fontTools' curveLineIntersections timed on the same segments in the same
// run (segments per second of both and the ratio are printed; not in a
// smoke run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>

#include "common/smoke.h"
#include "kip/model/model.h"
#include "kip/model/path_knife.h"
#include "kip/model/path_match.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "model_support.h"

namespace {

using namespace kip;

constexpr double kArc = 0.5522847498307936;  // control length of a quarter circle of radius 1

Fixed F(double v) { return DoubleToFixed(v); }

// A closed contour of n curve anchors round an ellipse with a wobble, so
// that anchors differ in their features.
Obj Ellipse(int n, double rx, double ry, double wobble) {
  Obj c = NewCubicPath();
  auto at = [&](double a, double* x, double* y) {
    const double r = 1 + wobble * std::sin(5 * a);
    *x = rx * r * std::cos(a);
    *y = ry * r * std::sin(a);
  };
  const double step = 2 * M_PI / n;
  double x0, y0;
  at(0, &x0, &y0);
  Send<sel::Moveto_t>(c, F(x0), F(y0));
  for (int i = 1; i <= n; ++i) {
    double xa, ya, xb, yb, x1, y1;
    at((i - 1) * step + step / 3, &xa, &ya);
    at(i * step - step / 3, &xb, &yb);
    at(i * step, &x1, &y1);
    Send<sel::Curveto_t>(c, F(xa), F(ya), F(xb), F(yb), F(x1), F(y1));
  }
  Send<sel::Close_t>(c);
  Send<sel::PathCleanup_t>(c);
  return c;
}

void BM_MatchLongContours(benchmark::State& state) {
  InstallModelClasses();
  FailFrame frame;
  const int n = static_cast<int>(state.range(0));
  Obj a = ObjectRetain(Ellipse(n, 300, 200, 0.05));
  Obj b = ObjectRetain(Ellipse(n - n / 10, 330, 190, 0.06));
  int64_t triples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    MListInsLast(list, Send<sel::Clone_t>(a));
    MListInsLast(list, Send<sel::Clone_t>(b));
    state.ResumeTiming();
    benchmark::DoNotOptimize(MatchMasterContours(list, nullptr));
    state.PauseTiming();
    triples += Send<sel::PathCountTriples_t>(MListAt(list, 0));
    ObjectRelease(list);
    state.ResumeTiming();
  }
  state.counters["triples_after"] = static_cast<double>(triples) / static_cast<double>(state.iterations());
  state.counters["triples_per_s"] =
      benchmark::Counter(static_cast<double>(2 * n - n / 10) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  ObjectRelease(a);
  ObjectRelease(b);
}
BENCHMARK(BM_MatchLongContours)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

// The knife's job: circles of four quarter arcs, a line just below their tops.
constexpr int kCircles = 200;
constexpr double kRadius = 50;
constexpr double kEpsilon = 0.001;

Obj Circles() {
  Obj comp = NewCompPathObject();
  for (int i = 0; i < kCircles; ++i) {
    const double cx = i * kRadius * 3, r = kRadius, k = kArc * r;
    Obj c = NewCubicPath();
    Send<sel::Moveto_t>(c, F(cx + r), 0);
    Send<sel::Curveto_t>(c, F(cx + r), F(k), F(cx + k), F(r), F(cx), F(r));
    Send<sel::Curveto_t>(c, F(cx - k), F(r), F(cx - r), F(k), F(cx - r), 0);
    Send<sel::Curveto_t>(c, F(cx - r), F(-k), F(cx - k), F(-r), F(cx), F(-r));
    Send<sel::Curveto_t>(c, F(cx + k), F(-r), F(cx + r), F(-k), F(cx + r), 0);
    Send<sel::Close_t>(c);
    Send<sel::PathCleanup_t>(c);
    CompPathAppend(comp, c);
  }
  return comp;
}

void BM_KnifeNearTangent(benchmark::State& state) {
  InstallModelClasses();
  FailFrame frame;
  Obj circles = ObjectRetain(Circles());
  Obj knife = ObjectRetain(NewCubicPath());
  Send<sel::Moveto_t>(knife, F(-2 * kRadius), F(kRadius - kEpsilon));
  Send<sel::Lineto_t>(knife, F(kCircles * kRadius * 3 + kRadius), F(kRadius - kEpsilon));
  Send<sel::PathCleanup_t>(knife);
  double seconds = 0;
  int32_t crossings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Obj work = ObjectRetain(Send<sel::Clone_t>(circles));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    CompPathCut(work, knife, F(0.01), &crossings);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    ObjectRelease(work);
    state.ResumeTiming();
  }
  ObjectRelease(circles);
  ObjectRelease(knife);
  const double segments = 4.0 * kCircles;
  const double ours = segments / (seconds / static_cast<double>(state.iterations()));
  std::string out, error;
  double peerSeconds = 0, peerSegments = 0, peerCrossings = 0;
  if (!kip::bench::SmokeRun() &&
      kip::testing::RunModelScript("knife_peer.py",
                                   std::to_string(kCircles) + " " + std::to_string(kRadius) + " " +
                                       std::to_string(kEpsilon) + " 5",
                                   &out, &error)) {
    std::istringstream in(out);
    in.imbue(std::locale::classic());
    in >> peerSeconds >> peerSegments >> peerCrossings;
  }
  const double peer = peerSeconds > 0 ? peerSegments / peerSeconds : 0;
  state.counters["crossings"] = crossings;
  state.counters["fontTools_crossings"] = peerCrossings;
  state.counters["segments_per_s"] = ours;
  state.counters["fontTools_segments_per_s"] = peer;
  state.counters["ours_over_fontTools"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_KnifeNearTangent)->Unit(benchmark::kMillisecond);

}  // namespace
