// Raw read and raw write of DejaVuSans and of member 0 of the Noto CJK
// collection, each beside fontTools doing the same job in the same run
// (counters "fontTools_ms" and "ratio" = our time / fontTools' time), and
// appending up to 65,535 children, which must stay linear.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "kip/engine/truetype/ttf.h"

namespace {

struct Job {
  const char* name;
  const char* path;
};

const Job kJobs[] = {
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"NotoSansCJK0", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
};

// fontTools on the same job: seconds per run, averaged over `runs`.
const char* kPeer = R"(
import io, sys, time
from fontTools.ttLib import TTFont
path, job, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def read():
    # Raw: no bounding boxes or timestamps recomputed on saving.
    font = TTFont(path, fontNumber=0, lazy=True, recalcBBoxes=False, recalcTimestamp=False)
    for tag in font.reader.keys():
        font.reader[tag]
    return font
font = read()
font.save(io.BytesIO(), reorderTables=False)  # table modules are imported once, untimed
start = time.perf_counter()
for _ in range(runs):
    if job == "read":
        read()
    else:
        font.save(io.BytesIO(), reorderTables=False)
print((time.perf_counter() - start) / runs)
)";

double PeerSeconds(const std::string& path, const std::string& job) {
  static std::map<std::string, double> cache;
  const std::string key = path + job;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  FILE* script = std::fopen("/tmp/kip_truetype_peer.py", "w");
  if (script == nullptr) return 0;
  std::fputs(kPeer, script);
  std::fclose(script);
  const std::string command = "/usr/bin/python3 /tmp/kip_truetype_peer.py '" + path + "' " + job + " 5";
  double seconds = 0;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    ::pclose(p);
  }
  return cache[key] = seconds;
}

bool ReadFont(eng::TTF_FILE_BUFFERED& in, eng::TTF& font) {
  uint32_t offsets[1];
  if (eng::ReadCollectionOffsets(&in, offsets, 1) > 0) font.fontOffset = offsets[0];
  return in.Good() && font.ReadFrom(&in) == 1;
}

void Report(benchmark::State& state, const Job& job, const char* kind, double ourSeconds) {
  const double peer = PeerSeconds(job.path, kind);
  state.counters["ours_ms"] = ourSeconds * 1e3;
  state.counters["fontTools_ms"] = peer * 1e3;
  state.counters["ratio"] = peer > 0 ? ourSeconds / peer : 0;
}

void BM_RawRead(benchmark::State& state) {
  const Job& job = kJobs[state.range(0)];
  state.SetLabel(job.name);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    eng::TTF_FILE_BUFFERED in(job.path, eng::kOpenRead);
    eng::TTF font(eng::TTF::kLoadRawTables);
    if (!ReadFont(in, font)) {
      state.SkipWithError("font missing or unreadable");
      return;
    }
    benchmark::DoNotOptimize(font.childCount);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Report(state, job, "read", seconds / static_cast<double>(state.iterations()));
}

void BM_RawWrite(benchmark::State& state) {
  const Job& job = kJobs[state.range(0)];
  state.SetLabel(job.name);
  eng::TTF_FILE_BUFFERED in(job.path, eng::kOpenRead);
  eng::TTF font(eng::TTF::kLoadRawTables);
  if (!ReadFont(in, font)) {
    state.SkipWithError("font missing or unreadable");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    eng::TTF_FILE_RAM out;
    font.WriteTo(&out);
    if (font.errorCode != eng::kTTNoError) {
      state.SkipWithError("write failed");
      return;
    }
    benchmark::DoNotOptimize(out.Size());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Report(state, job, "write", seconds / static_cast<double>(state.iterations()));
}

void BM_AddChildren(benchmark::State& state) {
  for (auto _ : state) {
    eng::TTObject parent;
    for (int64_t i = 0; i < state.range(0); ++i) parent.AddChild(new eng::TTObject);
    benchmark::DoNotOptimize(parent.childCount);
  }
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_RawRead)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddChildren)->RangeMultiplier(4)->Range(1024, 65535)->Complexity(benchmark::oN);
