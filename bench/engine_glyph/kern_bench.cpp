// Kerning pairs set into glyphs (SetKernPair) and found again (FindKernPair,
// GetKernValue): 100,000 pairs over 1,000, 100 and 10 glyphs, so that the
// growth with the pairs per glyph shows.  Beside each, fontTools keeps the
// same pairs in a 'kern' subtable's pair dictionary and reads them back in
// the same run (counters "fontTools_ms" and "ratio" = our time / theirs).
// A smoke run sets and finds 1,000 pairs, without fontTools.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/glyph.h"

namespace {

constexpr int kPairs = 100000;
int Pairs() { return kip::bench::SmokeRun() ? kPairs / 100 : kPairs; }

struct Pair {
  int left, right, value;
};

// The same pairs on both sides: a 31-bit linear congruential sequence.
std::vector<Pair> MakePairs(int glyphs) {
  std::vector<Pair> pairs;
  uint32_t x = 12345;
  auto next = [&x] {
    x = (1103515245u * x + 12345u) & 0x7FFFFFFFu;
    return x >> 8;
  };
  for (int i = 0, n = Pairs(); i < n; ++i) {
    const int left = static_cast<int>(next() % static_cast<uint32_t>(glyphs));
    const int right = static_cast<int>(next() % 20000u);
    const int value = static_cast<int>(next() % 400u) - 200;
    pairs.push_back({left, right, value == 0 ? 1 : value});
  }
  return pairs;
}

const char* kPeer = R"(
import sys, time
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0
glyphs, runs = int(sys.argv[1]), int(sys.argv[2])
x = 12345
def nxt():
    global x
    x = (1103515245 * x + 12345) & 0x7FFFFFFF
    return x >> 8
pairs = []
for _ in range(100000):
    l = nxt() % glyphs
    r = nxt() % 20000
    v = nxt() % 400 - 200
    pairs.append(("g%d" % l, "g%d" % r, v or 1))
start = time.perf_counter()
for _ in range(runs):
    sub = KernTable_format_0()
    sub.kernTable = table = {}
    for l, r, v in pairs:
        table[(l, r)] = v
    total = 0
    for l, r, v in pairs:
        total += table[(l, r)]
print((time.perf_counter() - start) / runs)
)";

double PeerSeconds(int glyphs) {
  if (kip::bench::SmokeRun()) return 0;  // smoke runs leave the peer out
  static std::map<int, double> cache;
  if (auto it = cache.find(glyphs); it != cache.end()) return it->second;
  FILE* script = std::fopen("/tmp/kip_glyph_kern_peer.py", "w");
  if (script == nullptr) return 0;
  std::fputs(kPeer, script);
  std::fclose(script);
  const std::string command = "/usr/bin/python3 /tmp/kip_glyph_kern_peer.py " + std::to_string(glyphs) + " 3";
  double seconds = 0;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    ::pclose(p);
  }
  return cache[glyphs] = seconds;
}

void BM_SetAndFindKernPairs(benchmark::State& state) {
  eng::StartEnginePreferences();
  const int glyphs = static_cast<int>(state.range(0));
  const std::vector<Pair> pairs = MakePairs(glyphs);
  double seconds = 0;
  int64_t total = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<eng::GLYPH>> font;
    for (int i = 0; i < glyphs; ++i) font.push_back(std::make_unique<eng::GLYPH>(1));
    const auto start = std::chrono::steady_clock::now();
    for (const Pair& p : pairs) font[p.left]->SetKernPair(p.right, p.value, 0, 1);
    for (const Pair& p : pairs) {
      const eng::GLYPH& g = *font[p.left];
      total += g.GetKernValue(g.FindKernPair(p.right), 0);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  benchmark::DoNotOptimize(total);
  const double ours = seconds / static_cast<double>(state.iterations());
  const double peer = PeerSeconds(glyphs);
  state.counters["pairs_per_glyph"] = static_cast<double>(pairs.size()) / glyphs;
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["fontTools_ms"] = peer * 1e3;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_SetAndFindKernPairs)->Arg(1000)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
