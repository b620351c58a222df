// Kerning equivalences over every pair of NimbusSans-Regular's AFM (3,838
// pairs, fonts-urw-base35): the first glyphs of the pairs cut into classes
// of 20 in the file's order, the second glyphs likewise, one row per class
// pair, link all on both sides; all pairs applied as OK in Kerning
// Assistance applies them, without and with "Create new kerning pairs".
// Goal: at most 1 s for the pass without creation; no peer.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/metrics/equivalences.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"

namespace {

using namespace kip;

struct Pair {
  int32_t first, second;
  Fixed value;
};

// Shared input of both benchmarks: the pairs from the AFM and two parallel lists in which entry r
// of first and entry r of second form one row. A non-empty error means the remaining members were
// not filled.
struct Stage {
  Obj doc = nullptr, font = nullptr, first = nullptr, second = nullptr;
  std::vector<Pair> pairs;
  std::string error;
  Stage() {
    FailFrame frame;
    InstallModelClasses();
    InstallEquivalences();
    const std::string afm = kip::testing::FindFont("NimbusSans-Regular.afm");
    if (afm.empty()) {
      error = "fonts-urw-base35 is missing";
      return;
    }
    std::ifstream in(afm);
    std::string line;
    std::map<std::string, int32_t> codes;
    std::vector<int32_t> firsts, seconds;
    // Numbers glyph names from 1 in order of first appearance, with one map for both sides, and
    // adds each code to the side's list once. "KPX A B" then "KPX B A" gives A = 1, B = 2, firsts
    // {1, 2} and seconds {2, 1}.
    auto code = [&](const std::string& name, std::vector<int32_t>* order) {
      auto [it, added] = codes.emplace(name, static_cast<int32_t>(codes.size()) + 1);
      if (std::find(order->begin(), order->end(), it->second) == order->end()) order->push_back(it->second);
      return it->second;
    };
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kpx, a, b;
      double v = 0;
      if (!(words >> kpx >> a >> b >> v) || kpx != "KPX") continue;
      // Braced initializers are evaluated left to right, so the first glyph of a pair is numbered
      // before the second.
      pairs.push_back({code(a, &firsts), code(b, &seconds), DoubleToFixed(v)});
    }
    const size_t n = bench::SmokeLimit<size_t>(pairs.size(), 50);
    // Only the pairs are cut here; firsts and seconds keep the codes of the whole file, so the
    // number of rows stays the same.
    pairs.resize(n);
    doc = ObjectRetain(NewDocumentWithNewFont());
    font = TagDictGet(doc, tag::font);
    first = ObjectRetain(NewEquivalenceList());
    second = ObjectRetain(NewEquivalenceList());
    constexpr size_t kClass = 20;
    // Each class of firsts meets each class of seconds: 45 firsts and 30 seconds would make 3 * 2
    // = 6 rows, the last first-side class holding just 5 glyphs.
    for (size_t i = 0; i < firsts.size(); i += kClass)
      for (size_t j = 0; j < seconds.size(); j += kClass) {
        Obj a = NewEquivalenceItem(0, 0, kMELinkAll), b = NewEquivalenceItem(0, 0, kMELinkAll);
        for (size_t k = i; k < std::min(firsts.size(), i + kClass); ++k) Send<sel::MEAddChar_t>(a, firsts[k]);
        for (size_t k = j; k < std::min(seconds.size(), j + kClass); ++k) Send<sel::MEAddChar_t>(b, seconds[k]);
        // Both appends belong together; one without the other would shift the pairing of all later
        // rows.
        MListInsLast(first, a);
        MListInsLast(second, b);
      }
  }
  // Puts a new kerning table built from the pairs into the font, so that every iteration starts
  // from the same state and not from the result of the one before.
  void Fill() {
    Obj kern = NewKerning();
    TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, kern);
    for (const Pair& p : pairs) Send<sel::PutPair_t>(kern, p.first, p.second, p.value);
  }
};

// Built on the first call and then reused, so the AFM is parsed once for both benchmarks.
Stage& TheStage() {
  static Stage stage;
  return stage;
}

void Apply(benchmark::State& state, bool create) {
  Stage& s = TheStage();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  FailFrame frame;
  int32_t after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.Fill();
    state.ResumeTiming();
    ApplyAllKernEquivalences(s.first, s.second, s.font, nullptr, create);
    // The table is fetched from the font again after the pass; the counter shows the count of the
    // last iteration.
    after = KerningPairCount(TagDictGet(s.font, tag::kernPairs));
  }
  state.counters["pairs"] = static_cast<double>(s.pairs.size());
  state.counters["rows"] = MListSize(s.first);
  state.counters["pairs_after"] = after;
}

void BM_AllPairsThroughClasses(benchmark::State& state) { Apply(state, false); }
void BM_AllPairsThroughClassesCreating(benchmark::State& state) { Apply(state, true); }

BENCHMARK(BM_AllPairsThroughClasses)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(3));
BENCHMARK(BM_AllPairsThroughClassesCreating)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(1));

}  // namespace
