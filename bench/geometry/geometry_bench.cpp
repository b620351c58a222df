// Curve intersection and bounds on the cubic segments of a real font
// (NimbusSans-Regular, exported with fontTools into the model's test data),
// and the near-tangent pairs that make the subdivision search work hardest.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/bezier.h"

namespace {

using namespace kip;

const std::vector<FixBezier>& FontSegments() {
  static const std::vector<FixBezier> segments = [] {
    std::vector<FixBezier> out;
    std::ifstream in(std::string(KIP_MODEL_TEST_DATA) + "/nimbus_sans_cubics.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      fields.imbue(std::locale::classic());
      double v[8];
      for (double& x : v) fields >> x;
      if (!fields) continue;
      FixBezier s;
      FixPoint* p[4] = {&s.p0, &s.p1, &s.p2, &s.p3};
      for (int i = 0; i < 4; ++i) *p[i] = {DoubleToFixed(v[2 * i]), DoubleToFixed(v[2 * i + 1])};
      out.push_back(s);
    }
    if (out.empty()) std::abort();  // the fixture is missing
    return out;
  }();
  return segments;
}

void Offset(FixBezier* s, Fixed dx, Fixed dy) {
  for (FixPoint* p : {&s->p0, &s->p1, &s->p2, &s->p3}) {
    p->x += dx;
    p->y += dy;
  }
}

// Random pairs of font segments laid over each other (B's box centred on
// A's), so that most pairs overlap and many cross.
std::vector<CrossingRec> OverlappingPairs(int count) {
  const auto& all = FontSegments();
  std::mt19937 rng(99);
  std::vector<CrossingRec> pairs;
  while (static_cast<int>(pairs.size()) < count) {
    CrossingRec rec;
    rec.curA = all[rng() % all.size()];
    rec.curB = all[rng() % all.size()];
    FixRect ba;
    FixRect bb;
    BezierBounds(rec.curA, &ba, &rec.polyCurA);
    BezierBounds(rec.curB, &bb);
    Offset(&rec.curB, ((ba.left + ba.right) >> 1) - ((bb.left + bb.right) >> 1),
           ((ba.bottom + ba.top) >> 1) - ((bb.bottom + bb.top) >> 1));
    BezierToPoly(rec.curB, &rec.polyCurB);
    rec.findAll = 1;
    pairs.push_back(rec);
  }
  return pairs;
}

void BM_CrossingFind_FontPairs(benchmark::State& state) {
  const std::vector<CrossingRec> pairs = OverlappingPairs(4096);
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    CrossingRec rec = pairs[i++ & 4095];
    found += CrossingFind(&rec);
    benchmark::DoNotOptimize(rec.tA[0]);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["intersections/pair"] =
      benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CrossingFind_FontPairs);

// All pairs of segments within each of a few glyph-sized windows: mostly
// disjoint boxes and shared end points, as a whole-outline pass meets them.
void BM_CrossingFind_AllPairsOfARun(benchmark::State& state) {
  const auto& all = FontSegments();
  const size_t n = 40;
  for (auto _ : state) {
    int64_t found = 0;
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) {
        CrossingRec rec;
        rec.curA = all[i];
        rec.curB = all[j];
        rec.findAll = 1;
        found += CrossingFind(&rec);
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n * (n - 1) / 2));
}
BENCHMARK(BM_CrossingFind_AllPairsOfARun);

// The worst case: an arc and the same arc moved up by a few raw units (it
// never crosses, but the hull boxes overlap all the way down), by the
// distance in the argument (raw 16.16 units).
void BM_CrossingFind_NearTangent(benchmark::State& state) {
  CrossingRec rec;
  rec.curA = FixBezier{{0, 0}, {DoubleToFixed(30), DoubleToFixed(40)}, {DoubleToFixed(70), DoubleToFixed(40)},
                       {DoubleToFixed(100), 0}};
  rec.curB = rec.curA;
  Offset(&rec.curB, 1, static_cast<Fixed>(state.range(0)));
  rec.findAll = 1;
  int64_t found = 0;
  for (auto _ : state) {
    CrossingRec r = rec;
    found += CrossingFind(&r);
    benchmark::DoNotOptimize(r.tA[0]);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["intersections/pair"] =
      benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CrossingFind_NearTangent)->Arg(1)->Arg(64)->Arg(511)->Arg(1024)->Arg(2048)->Arg(65536);

// Two arcs that touch at one point (a tangent meeting).
void BM_CrossingFind_Touching(benchmark::State& state) {
  CrossingRec rec;
  rec.curA = FixBezier{{0, 0}, {DoubleToFixed(30), DoubleToFixed(40)}, {DoubleToFixed(70), DoubleToFixed(40)},
                       {DoubleToFixed(100), 0}};
  rec.curB = FixBezier{{0, DoubleToFixed(60)}, {DoubleToFixed(30), DoubleToFixed(20)},
                       {DoubleToFixed(70), DoubleToFixed(20)}, {DoubleToFixed(100), DoubleToFixed(60)}};
  rec.findAll = 1;
  for (auto _ : state) {
    CrossingRec r = rec;
    benchmark::DoNotOptimize(CrossingFind(&r));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CrossingFind_Touching);

void BM_BezierBounds_Font(benchmark::State& state) {
  const auto& all = FontSegments();
  for (auto _ : state) {
    for (const FixBezier& s : all) {
      FixRect box;
      BezierBounds(s, &box);
      benchmark::DoNotOptimize(box);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_BezierBounds_Font);

}  // namespace
