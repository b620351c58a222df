// The character map, naming and kerning tables: decoding and encoding them
// on DejaVuSans and member 0 of the Noto CJK collection beside fontTools
// decompiling and compiling the same tables in the same run (counters
// "fontTools_ms" and "ratio" = our time / fontTools' time); kern SetPair
// for 50,000 pairs; the format-4 layout of the CJK font's (3,1) map.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "kip/engine/truetype/cmap.h"
#include "kip/engine/truetype/kern.h"
#include "kip/engine/truetype/name.h"
#include "kip/engine/truetype/ttf.h"

#include "peer.h"

namespace {

using bench_truetype::Job;
using bench_truetype::kJobs;

// fontTools: seconds per run of decompiling (job "read") or compiling
// (job "write") the cmap, name and kern tables, or compiling the (3,1)
// subtable alone (job "format4").
const char* kPeer = R"(
import sys, time
from fontTools.ttLib import TTFont
path, job, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
tags = ("cmap", "name", "kern")
def load():
    font = TTFont(path, fontNumber=0, lazy=True)
    font.getGlyphOrder()
    return font
font = load()
for tag in tags:
    if tag in font: font[tag].compile(font)
start = time.perf_counter()
for _ in range(runs):
    if job == "read":
        f = load()
        for tag in tags:
            if tag in f: f[tag]
    elif job == "write":
        for tag in tags:
            if tag in font: font[tag].compile(font)
    else:
        font["cmap"].getcmap(3, 1).compile(font)
print((time.perf_counter() - start) / runs)
)";

// Three runs are averaged inside one Python process. The shared helper caches by script, path and
// job, so when the library calls a benchmark again to settle its iteration count, Python isn't
// started a second time for that job.
double PeerSeconds(const std::string& path, const std::string& job) {
  return bench_truetype::PeerSeconds(kPeer, path, job, 3);
}

// Takes seconds and shows milliseconds: ours 0.012 and peer 0.048 give 12, 48 and a ratio of 0.25.
// A peer time of 0 means it was left out or failed, and the ratio is then set to 0 rather than
// divided.
void Report(benchmark::State& state, const Job& job, const char* kind, double ours) {
  const double peer = PeerSeconds(job.path, kind);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["fontTools_ms"] = peer * 1e3;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

// Must name the same tables as `tags` in the Python script, or the ratio compares different work.
const int32_t kKinds[] = {eng::kKindCmap, eng::kKindName, eng::kKindKern};

// The collection offset has to be stored before ReadDirectory, which needs to know where member 0
// begins. A count of 0 leaves fontOffset as constructed.
bool OpenFont(eng::TTF_FILE_BUFFERED& in, eng::TTF& font) {
  uint32_t offsets[1];
  if (eng::ReadCollectionOffsets(&in, offsets, 1) > 0) font.fontOffset = offsets[0];
  if (!in.Good() || font.ReadDirectory(&in, 0) != 1) return false;
  // A table the font lacks is skipped and isn't a failure, matching the script's `if tag in f`; a
  // table that is present but unreadable fails the whole open.
  for (int32_t kind : kKinds)
    if (font.GetTable(kind) != nullptr && font.ReadTableOfKind(kind) != 1) return false;
  return true;
}

// Call it after the loop, when iterations() holds the finished count: 2 s over 40 passes gives
// 0.05.
double Seconds(std::chrono::steady_clock::time_point start, benchmark::State& state) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(state.iterations());
}

void BM_ReadTables(benchmark::State& state) {
  const Job& job = kJobs[state.range(0)];
  state.SetLabel(job.name);
  const auto start = std::chrono::steady_clock::now();
  // Opening the file and reading the directory are timed too, because the peer's "read" job calls
  // load() in each run.
  for (auto _ : state) {
    eng::TTF_FILE_BUFFERED in(job.path, eng::kOpenRead);
    eng::TTF font;
    if (!OpenFont(in, font)) {
      state.SkipWithError("font missing or unreadable");
      return;
    }
    benchmark::DoNotOptimize(font.childCount);
  }
  // Seconds is evaluated as an argument, before Report starts Python, so the peer's run doesn't
  // enter our time.
  Report(state, job, "read", Seconds(start, state));
}

void BM_WriteTables(benchmark::State& state) {
  const Job& job = kJobs[state.range(0)];
  state.SetLabel(job.name);
  eng::TTF_FILE_BUFFERED in(job.path, eng::kOpenRead);
  eng::TTF font;
  if (!OpenFont(in, font)) {
    state.SkipWithError("font missing or unreadable");
    return;
  }
  // The clock starts once the tables are decoded; only encoding is measured, as in the peer's
  // "write" job.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int32_t kind : kKinds) {
      eng::TTF_TABLE* table = font.GetTable(kind);
      if (table == nullptr) continue;
      eng::TTF_FILE_RAM out;
      if (table->WriteTo(&out) != 1) {
        state.SkipWithError("write failed");
        return;
      }
      benchmark::DoNotOptimize(out.Size());
    }
  }
  Report(state, job, "write", Seconds(start, state));
}

void BM_Format4Write(benchmark::State& state) {
  const Job& job = kJobs[1];
  state.SetLabel(job.name);
  eng::TTF_FILE_BUFFERED in(job.path, eng::kOpenRead);
  eng::TTF font;
  // cmap() is reached only after a successful open, and the cast gives null for a table of another
  // class, so both cases end in the one check below.
  auto* cmap = OpenFont(in, font) ? dynamic_cast<eng::cmapTABLE*>(font.cmap()) : nullptr;
  eng::TTcmapSubtable* bmp = cmap != nullptr ? cmap->FindSubtable(3, 1) : nullptr;
  if (bmp == nullptr || bmp->glyphs == nullptr) {
    state.SkipWithError("no (3,1) map");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Segments are rebuilt in each pass, and Build must come before WriteBody.
    eng::Format4Segmenter segmenter(bmp->glyphs);
    segmenter.Build();
    std::vector<uint8_t> body;
    segmenter.WriteBody(&body);
    benchmark::DoNotOptimize(body.data());
  }
  Report(state, job, "format4", Seconds(start, state));
}

void BM_KernSetPair(benchmark::State& state) {
  // Seeded once outside the loop: runs repeat the same sequence, while successive passes draw
  // different pairs. With 3000 x 3000 possible pairs, 50,000 draws include roughly 140 repeats, so
  // a few calls meet a pair already set.
  std::mt19937 random(3);
  for (auto _ : state) {
    eng::kernTABLE kern(nullptr, 0, 0, 0);
    kern.Init();
    for (int i = 0; i < 50000; ++i)
      kern.SetPair(0, static_cast<uint16_t>(random() % 3000), static_cast<uint16_t>(random() % 3000), -20);
    benchmark::DoNotOptimize(kern.Subtable(0)->PairCount());
  }
}

// The arguments are indices into kJobs, so a font added there is not measured until the range
// grows.
BENCHMARK(BM_ReadTables)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTables)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format4Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernSetPair)->Unit(benchmark::kMillisecond);

}  // namespace
