// Engine foundation: array growth and the encoded byte stream.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/smoke.h"
#include "kip/engine/bytestream.h"
#include "kip/engine/dynarray.h"

namespace {

constexpr int kAppends = 1000000;
// A smoke run (the test command's) appends a thousandth as many.
int Appends() { return kip::bench::SmokeRun() ? kAppends / 1000 : kAppends; }

// One million single-entry appends to a list of 32-bit values; `reallocs`
// counts the growths (every change of capacity is one reallocation).
void AppendMillion(benchmark::State& state, bool batched) {
  const int appends = Appends();  // read once: no getenv inside the timing
  int64_t reallocs = 0;
  for (auto _ : state) {
    eng::DYNARRAY<int32_t> list(1, batched);
    reallocs = 0;
    int capacity = 0;
    for (int32_t i = 0; i < appends; ++i) {
      list.Append(&i);
      if (list.Capacity() != capacity) {
        capacity = list.Capacity();
        ++reallocs;
      }
    }
    benchmark::DoNotOptimize(list.Data());
  }
  state.counters["step"] = batched ? 16 : 1;
  state.counters["reallocs"] = static_cast<double>(reallocs);
  state.SetItemsProcessed(state.iterations() * appends);
}

void BM_DynArrayAppendStep16(benchmark::State& state) { AppendMillion(state, true); }
void BM_DynArrayAppendStep1(benchmark::State& state) { AppendMillion(state, false); }
BENCHMARK(BM_DynArrayAppendStep16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynArrayAppendStep1)->Unit(benchmark::kMillisecond);

// A million integers (a thousand in a smoke run) mixing every form of the encoding the way outlines do:
// mostly small deltas, some two-byte values, a few five-byte ones.
std::vector<int32_t> MixedIntegers() {
  std::mt19937 random(1);
  std::vector<int32_t> values(Appends());
  for (int32_t& v : values) {
    const unsigned pick = random() % 100;
    if (pick < 70) {
      v = static_cast<int32_t>(random() % 215) - 107;
    } else if (pick < 97) {
      v = static_cast<int32_t>(random() % 2048) - 1024;
    } else {
      v = static_cast<int32_t>(random());
    }
  }
  return values;
}

void BM_ByteStreamEncode(benchmark::State& state) {
  const std::vector<int32_t> values = MixedIntegers();
  int bytes = 0;
  for (auto _ : state) {
    eng::BYTESTREAM stream;
    stream.Allocate(2048);
    stream.SetGrowable(true);
    for (int32_t v : values) stream.PutInt(v);
    bytes = stream.Tell();
    benchmark::DoNotOptimize(stream.Data());
  }
  state.counters["bytes"] = bytes;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_ByteStreamEncode)->Unit(benchmark::kMillisecond);

void BM_ByteStreamDecode(benchmark::State& state) {
  const std::vector<int32_t> values = MixedIntegers();
  eng::BYTESTREAM stream;
  stream.Allocate(2048);
  stream.SetGrowable(true);
  for (int32_t v : values) stream.PutInt(v);
  const int length = stream.Tell();
  for (auto _ : state) {
    eng::BYTESTREAM reader;
    reader.Attach(stream.Data(), length);
    int64_t sum = 0;
    while (!reader.AtEnd()) sum += reader.GetInt();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_ByteStreamDecode)->Unit(benchmark::kMillisecond);

}  // namespace
