// Hint bookkeeping over the CJK model (the first 32,767 glyphs of member 0
// of NotoSansCJK-Regular.ttc): FontUpdateAllHints with a test autohinter
// that reports the same six stems for every glyph, so the time is the
// model's own work per glyph: measuring the extremes, making the hint
// lists, taking the old widths out of the statistics and adding the new.
// Before each run every character is marked out of date (untimed).
#include <benchmark/benchmark.h>

#include "cjk_outlines.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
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

void BM_CjkFontUpdateAllHints(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  kip::testing::TestAutohinter autohinter;
  autohinter.fallback = {{true, 120, 70}, {true, 420, 68}, {true, 700, 72},
                         {false, 80, 60}, {false, 380, 58}, {false, 760, 62}};
  Obj font = TagDictGet(cjk.doc, tag::font);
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
BENCHMARK(BM_CjkFontUpdateAllHints)->Unit(benchmark::kMillisecond);

}  // namespace
