// Message dispatch and the growth of objects one element at a time.
//
// Growing appends run to a range of final sizes: when the time per append
// stays flat as the final size grows, appending is linear in practice; when
// it grows with the size, the 64-byte growth rule makes it quadratic.  The
// "moves" counter is the number of appends after which the data had moved
// (a reallocation that could not grow in place).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "test_classes.h"

namespace kip {
KIP_TEST_SELECTOR(BenchIncrement, 1262, int32_t(Obj, int32_t))

namespace {

void BM_SendNoArguments(benchmark::State& state) {
  FailFrame frame;
  InstallCollectionBaseClasses();
  Obj d = Send<sel::New_t>(kClass_Dict);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Send<sel::DictGetCount_t>(d));
  }
  state.SetItemsProcessed(state.iterations());
  ObjectFree(d);
}
BENCHMARK(BM_SendNoArguments);

void BM_SendWithArgument(benchmark::State& state) {
  FailFrame frame;
  (void)sel::BenchIncrement;
  SetMethod<sel::BenchIncrement_t>(kClass_Atom, [](Obj, int32_t v) { return v + 1; });
  Obj a = ObjectNew(kClass_Atom, 0);
  int32_t v = 0;
  for (auto _ : state) {
    v = Send<sel::BenchIncrement_t>(a, v);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
  ObjectFree(a);
}
BENCHMARK(BM_SendWithArgument);

// A raw block grown by ObjectSetSize(size + 1) up to the final size.
void BM_RawBlockGrowByOneByte(benchmark::State& state) {
  FailFrame frame;
  const auto target = static_cast<int32_t>(state.range(0));
  int64_t moves = 0;
  for (auto _ : state) {
    Obj o = ObjectAlloc(0);
    for (int32_t size = 1; size <= target; ++size) {
      uint8_t* before = o->data;
      ObjectSetSize(o, size);
      if (o->data != before) ++moves;
      o->data[size - 1] = static_cast<uint8_t>(size);
    }
    benchmark::DoNotOptimize(o->data);
    ObjectDispose(o);
  }
  state.SetItemsProcessed(state.iterations() * target);
  state.counters["moves"] = benchmark::Counter(static_cast<double>(moves) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RawBlockGrowByOneByte)->RangeMultiplier(4)->Range(16 << 10, 4 << 20)->Unit(benchmark::kMillisecond);

// An array of 32-bit elements grown by ArrayAppend (through AtomSetSize,
// capacity exactly the count) up to the final size in bytes.
void BM_ArrayAppendOneElement(benchmark::State& state) {
  FailFrame frame;
  InstallCollectionBaseClasses();
  ScopedTestClass longs(258, {"BenchLongs", kClass_Array, 12, 4, nullptr, "l"});
  const auto count = static_cast<int32_t>(state.range(0) / 4);
  int64_t moves = 0;
  for (auto _ : state) {
    Obj a = Send<sel::New_t>(longs.index());
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* before = a->data;
      ArrayAppend(a, &i);
      if (a->data != before) ++moves;
    }
    benchmark::DoNotOptimize(a->data);
    ObjectFree(a);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["moves"] = benchmark::Counter(static_cast<double>(moves) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ArrayAppendOneElement)->RangeMultiplier(4)->Range(16 << 10, 4 << 20)->Unit(benchmark::kMillisecond);

// The same appends with a small object allocated between two appends and
// kept, as happens while a document is built: the block can no longer grow in
// place at the end of the heap, so reallocations copy.
void BM_ArrayAppendInterleaved(benchmark::State& state) {
  FailFrame frame;
  InstallCollectionBaseClasses();
  ScopedTestClass longs(258, {"BenchLongs", kClass_Array, 12, 4, nullptr, "l"});
  const auto count = static_cast<int32_t>(state.range(0) / 4);
  std::vector<Obj> others;
  others.reserve(static_cast<size_t>(count));
  int64_t moves = 0;
  for (auto _ : state) {
    Obj a = Send<sel::New_t>(longs.index());
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* before = a->data;
      ArrayAppend(a, &i);
      if (a->data != before) ++moves;
      others.push_back(ObjectAlloc(20));
    }
    benchmark::DoNotOptimize(a->data);
    ObjectFree(a);
    state.PauseTiming();
    for (Obj o : others) ObjectDispose(o);
    others.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["moves"] = benchmark::Counter(static_cast<double>(moves) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ArrayAppendInterleaved)->RangeMultiplier(4)->Range(16 << 10, 4 << 20)->Unit(benchmark::kMillisecond);

// The same appends on a dictionary whose growth mask rounds the capacity up
// to multiples of 32 elements.
void BM_DictAppendOneElement(benchmark::State& state) {
  FailFrame frame;
  InstallCollectionBaseClasses();
  ScopedTestClass longs(259, {"BenchDictLongs", kClass_Dict, 22, 4, nullptr, "l"});
  const auto count = static_cast<int32_t>(state.range(0) / 4);
  for (auto _ : state) {
    Obj d = Send<sel::NewDict_t>(longs.index(), 31);
    for (int32_t i = 0; i < count; ++i) ArrayAppend(d, &i);
    benchmark::DoNotOptimize(d->data);
    ObjectFree(d);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DictAppendOneElement)->RangeMultiplier(4)->Range(16 << 10, 4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kip
