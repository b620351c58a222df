// Hint bookkeeping over the CJK model (the first 32,767 glyphs of member 0
// of NotoSansCJK-Regular.ttc): FontUpdateAllHints with a test autohinter
// that answers six stems per glyph at once, so the time is the model's own
// work per glyph: measuring the extremes, making the hint lists, taking the
// old widths out of the statistics and adding the new.  Before each run
// every character is marked out of date (untimed).
#include <benchmark/benchmark.h>

#include "cjk_outlines.h"
#include "common/smoke.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "model_support.h"
#include "test_autohinter.h"

namespace {

using namespace kip;

int32_t MarkOutOfDate(Obj font) {
  int32_t n = 0;
  Send<sel::LODictForAll_t>(
      TagDictGet(font, tag::chars),
      [](int32_t, Obj ch, intptr_t count, Obj) {
        TagDictPutLong(ch, tag::flags, kTagOpAnd, ~kCharHintsCurrent);
        ++*reinterpret_cast<int32_t*>(count);
      },
      reinterpret_cast<intptr_t>(&n), true);
  return n;
}

// The stems of a glyph: three vertical and three horizontal, widths
// varying with the character number over the range of CJK strokes.
void GiveStems(kip::testing::TestAutohinter* autohinter, Obj font) {
  autohinter->stems.clear();
  Send<sel::LODictForAll_t>(
      TagDictGet(font, tag::chars),
      [](int32_t key, Obj, intptr_t a, Obj) {
        auto* h = reinterpret_cast<kip::testing::TestAutohinter*>(a);
        const int32_t w = 50 + key % 41;
        h->stems[key] = {{true, 120, w}, {true, 420, w + 8}, {true, 700, 72},
                         {false, 80, w - 10}, {false, 380, 58}, {false, 760, w + 3}};
      },
      reinterpret_cast<intptr_t>(autohinter), true);
}

// Making every glyph's hints (the first time, state 0): measuring the
// extremes, making the lists, adding the widths.  Each run starts from a
// model whose glyphs have no hints and no statistics (rebuilt untimed).
void BM_CjkFontUpdateAllHintsFirst(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  kip::testing::TestAutohinter autohinter;
  int32_t glyphs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Obj doc = kip::testing::BuildFontDocument(cjk.dump);
    Obj font = TagDictGet(doc, tag::font);
    GiveStems(&autohinter, font);
    glyphs = MarkOutOfDate(font);
    state.ResumeTiming();
    FontUpdateAllHints(font, 0);
    state.PauseTiming();
    ObjectRelease(doc);
    state.ResumeTiming();
  }
  state.counters["glyphs"] = glyphs;
  state.counters["per_glyph"] =
      benchmark::Counter(glyphs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CjkFontUpdateAllHintsFirst)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(2));

// Making them again after every glyph changed: the old widths leave the
// statistics before the new ones enter.
void BM_CjkFontUpdateAllHintsAgain(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  kip::testing::TestAutohinter autohinter;
  Obj font = TagDictGet(cjk.doc, tag::font);
  GiveStems(&autohinter, font);
  MarkOutOfDate(font);
  FontUpdateAllHints(font, 0);
  int32_t glyphs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    glyphs = MarkOutOfDate(font);
    state.ResumeTiming();
    FontUpdateAllHints(font, 0);
  }
  state.counters["glyphs"] = glyphs;
  state.counters["per_glyph"] =
      benchmark::Counter(glyphs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CjkFontUpdateAllHintsAgain)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(2));

}  // namespace
