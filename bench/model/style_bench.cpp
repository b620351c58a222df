// The model of the first 32,767 glyphs of member 0 of NotoSansCJK-Regular.ttc
// with its outlines: the font box from cold character boxes and from cached
// ones, every glyph drawn with its style through a counting port, and a
// change of the font's encoding (Unicode numbers to Windows-1252, which
// renumbers nearly every glyph past the encoding's last code).  The
// fontTools dump runs once, untimed; each encoding change works on a fresh
// model built outside the timing.
#include <benchmark/benchmark.h>

#include <string>

#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/paths.h"
#include "kip/model/reencode.h"
#include "kip/model/style.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/port_ops.h"
#include "kip/testing/oracles.h"
#include "cjk_outlines.h"
#include "common/smoke.h"
#include "model_support.h"

namespace {

using namespace kip;


void ForgetCharBoxes(Obj font) {
  Send<sel::LODictForAll_t>(
      TagDictGet(font, tag::chars),
      [](int32_t, Obj ch, intptr_t, Obj) { TagDictPutLong(ch, tag::bboxFlags, 0, 0); }, 0, true);
}

void BM_CjkFontGetBBoxCold(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  Obj font = TagDictGet(cjk.doc, tag::font);
  int32_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ForgetCharBoxes(font);
    state.ResumeTiming();
    FixRect box;
    FontGetBBox(font, &box, &count);
    benchmark::DoNotOptimize(box);
  }
  state.counters["glyphs"] = count;
}
BENCHMARK(BM_CjkFontGetBBoxCold)->Unit(benchmark::kMillisecond);

void BM_CjkFontGetBBoxCached(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  Obj font = TagDictGet(cjk.doc, tag::font);
  FixRect box;
  FontGetBBox(font, &box);
  for (auto _ : state) {
    FontGetBBox(font, &box);
    benchmark::DoNotOptimize(box);
  }
}
BENCHMARK(BM_CjkFontGetBBoxCached)->Unit(benchmark::kMillisecond);

// Drawing through a port that only counts, so that the figure is the
// model's own work (the recording port of the tests flattens and logs).
int64_t gSegments = 0;
int64_t gFills = 0;

void BM_CjkDrawEveryGlyph(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  const PortOps saved = ProcessPortOps();
  const PortExtraOps savedExtra = ProcessPortExtraOps();
  PortOps counting;
  counting.moveTo = [](Fixed, Fixed) { ++gSegments; };
  counting.lineTo = counting.moveTo;
  counting.curveTo = [](Fixed, Fixed, Fixed, Fixed, Fixed, Fixed) { ++gSegments; };
  counting.fill = [] { ++gFills; };
  ProcessPortOps() = counting;
  ProcessPortExtraOps() = PortExtraOps{};
  Obj font = TagDictGet(cjk.doc, tag::font);
  for (auto _ : state) {
    gSegments = gFills = 0;
    Send<sel::LODictForAll_t>(
        TagDictGet(font, tag::chars), [](int32_t, Obj ch, intptr_t, Obj) { DrawChar(ch, nullptr, false); }, 0,
        true);
  }
  state.counters["segments"] = static_cast<double>(gSegments);
  state.counters["fills"] = static_cast<double>(gFills);
  ProcessPortOps() = saved;
  ProcessPortExtraOps() = savedExtra;
}
BENCHMARK(BM_CjkDrawEveryGlyph)->Unit(benchmark::kMillisecond);

void BM_CjkFontChangeEncoding(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  int32_t moved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Obj doc = kip::testing::BuildFontDocument(cjk.dump);
    Obj font = TagDictGet(doc, tag::font);
    state.ResumeTiming();
    FontChangeEncoding(font, kip::testing::kTestWindowsId);
    state.PauseTiming();
    moved = TagDictGetLong(font, tag::maxChars);
    ObjectRelease(doc);
    state.ResumeTiming();
  }
  state.counters["maxChars"] = moved;
}
BENCHMARK(BM_CjkFontChangeEncoding)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

}  // namespace
