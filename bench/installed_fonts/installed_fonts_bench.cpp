// The installed TrueType fonts' families that the Import TrueType Character
// dialog shows ("ours_ms"), beside the same listing by fc-list in this run
// ("fc_list_ms", "ratio_fc_list" = ours / fc-list).  Smoke runs list once
// and leave the peer out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/smoke.h"
#include "kip/dialogs/format_dialogs.h"

namespace {

double FcListSeconds() {
  const auto t0 = std::chrono::steady_clock::now();
  FILE* p = ::popen("fc-list :fontformat=TrueType family", "r");
  if (!p) return 0;
  char buf[4096];
  while (std::fread(buf, 1, sizeof buf, p) > 0) {
  }
  if (::pclose(p) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_InstalledFamilies(benchmark::State& state) {
  double ours = 0;
  size_t count = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    count = kip::InstalledTrueTypeFamilies().size();
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  ours /= runs;
  state.counters["fonts"] = static_cast<double>(count);
  state.counters["ours_ms"] = ours * 1000;
  if (kip::bench::SmokeRun()) return;
  double peer = 0;
  for (int i = 0; i < 3; ++i) peer += FcListSeconds();
  peer /= 3;
  state.counters["fc_list_ms"] = peer * 1000;
  if (peer > 0) state.counters["ratio_fc_list"] = ours / peer;
}
BENCHMARK(BM_InstalledFamilies)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

}  // namespace
