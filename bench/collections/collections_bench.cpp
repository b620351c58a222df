// Hashed dictionaries and interned names at the sizes a font reaches.
//
// Puts and gets run over 10,000 to 1,000,000 keys: a time per item that
// stays flat as the count grows means no hidden quadratic cost.  Keys come
// in three patterns: consecutive (identifiers, character numbers), shuffled
// consecutive, and spread over 24 bits (Unicode values of a large font).
// Interning makes 65,000 glyph names new each iteration (the pool empties
// when they are released) and looks up the same names once they exist.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

enum Pattern { kConsecutive = 0, kShuffled = 1, kSpread = 2 };

std::vector<int32_t> Keys(int64_t n, int64_t pattern) {
  std::vector<int32_t> keys(static_cast<size_t>(n));
  std::iota(keys.begin(), keys.end(), 0);
  std::mt19937 rng(17);
  if (pattern == kShuffled) std::shuffle(keys.begin(), keys.end(), rng);
  if (pattern == kSpread) {
    for (int32_t& k : keys) k = static_cast<int32_t>(rng() & 0xFFFFFF);
  }
  return keys;
}

void BM_HashLLDictPut(benchmark::State& state) {
  FailFrame frame;
  InstallHashDictClasses();
  const std::vector<int32_t> keys = Keys(state.range(0), state.range(1));
  for (auto _ : state) {
    Obj d = Send<sel::New_t>(kClass_HashLLDict);
    for (int32_t k : keys) LLDictPut(d, k, k ^ 0x5A5A);
    benchmark::DoNotOptimize(Send<sel::DictGetCount_t>(d));
    state.PauseTiming();
    ObjectFree(d);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashLLDictGet(benchmark::State& state) {
  FailFrame frame;
  InstallHashDictClasses();
  const std::vector<int32_t> keys = Keys(state.range(0), state.range(1));
  Obj d = Send<sel::New_t>(kClass_HashLLDict);
  for (int32_t k : keys) LLDictPut(d, k, k ^ 0x5A5A);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t k : keys) sum += LLDictGet(d, k);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ObjectFree(d);
}

// The filer's identity map: a SaveDict of consecutive identifiers.
void BM_SaveDictPutGet(benchmark::State& state) {
  FailFrame frame;
  InstallHashDictClasses();
  const auto n = static_cast<int32_t>(state.range(0));
  Obj value = ObjectRetain(ObjectNew(kClass_Atom, 0));
  for (auto _ : state) {
    Obj d = Send<sel::NewDict_t>(kClass_SaveDict, 31);
    for (int32_t id = 1; id <= n; ++id) LODictPut(d, id, value);
    int64_t found = 0;
    for (int32_t id = 1; id <= n; ++id) found += LODictGet(d, id) == value;
    benchmark::DoNotOptimize(found);
    ObjectFree(d);
  }
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
  ObjectRelease(value);
}

#define KIP_SIZES ->Args({10000, kConsecutive})->Args({100000, kConsecutive})->Args({1000000, kConsecutive}) \
    ->Args({10000, kShuffled})->Args({100000, kShuffled})->Args({1000000, kShuffled}) \
    ->Args({10000, kSpread})->Args({100000, kSpread})->Args({1000000, kSpread})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_HashLLDictPut) KIP_SIZES;
BENCHMARK(BM_HashLLDictGet) KIP_SIZES;
#undef KIP_SIZES
BENCHMARK(BM_SaveDictPutGet)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Glyph names as a large font has them: "uniXXXX", "uXXXXX", and suffixed
// alternates.
std::vector<std::string> GlyphNames(int64_t n) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(n));
  static const char* const kSuffixes[] = {"", ".alt", ".sc", ".ss01", ".vert"};
  char buffer[32];
  for (int64_t i = 0; static_cast<int64_t>(names.size()) < n; ++i) {
    const auto code = static_cast<unsigned>(0x4E00 + i / 5);
    if (code <= 0xFFFF) {
      std::snprintf(buffer, sizeof buffer, "uni%04X%s", code, kSuffixes[i % 5]);
    } else {
      std::snprintf(buffer, sizeof buffer, "u%05X%s", code + 0x10000, kSuffixes[i % 5]);
    }
    names.emplace_back(buffer);
  }
  return names;
}

void BM_InternNewGlyphNames(benchmark::State& state) {
  FailFrame frame;
  InstallTagDictClass();
  const std::vector<std::string> names = GlyphNames(state.range(0));
  std::vector<Obj> held(names.size());
  for (auto _ : state) {
    for (size_t i = 0; i < names.size(); ++i) held[i] = InternMName(names[i].c_str());
    state.PauseTiming();
    for (Obj o : held) ObjectRelease(o);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FindInternedGlyphNames(benchmark::State& state) {
  FailFrame frame;
  InstallTagDictClass();
  const std::vector<std::string> names = GlyphNames(state.range(0));
  std::vector<Obj> held;
  for (const std::string& n : names) held.push_back(InternMName(n.c_str()));
  for (auto _ : state) {
    for (const std::string& n : names) benchmark::DoNotOptimize(Send<sel::FindMName_t>(kClass_MName, n.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  for (Obj o : held) ObjectRelease(o);
}

BENCHMARK(BM_InternNewGlyphNames)->Arg(6500)->Arg(65000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindInternedGlyphNames)->Arg(6500)->Arg(65000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kip
