// The model of the first 32,767 glyphs of member 0 of NotoSansCJK-Regular.ttc
// (the most glyphs the editor opens): building the document from the
// loader's dump, building its Unicode index, and saving and loading it as
// .kip without outlines.  The fontTools dump runs once, outside the timing.
// Reported: characters, file size; every step should stay linear.  A smoke
// run takes the first 40 glyphs.
#include <benchmark/benchmark.h>

#include <string>

#include "common/smoke.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/stream.h"
#include "kip/testing/oracles.h"
#include "model_support.h"

namespace {

using namespace kip;

struct Cjk {
  kip::testing::FontDump dump;
  std::string error;
  bool ok = false;
};

const Cjk& CjkDump() {
  static Cjk cjk = [] {
    Cjk c;
    InstallModelClasses();
    SetModelClock(&kip::testing::FixedTestClock);
    const std::string path = kip::testing::FindFont("NotoSansCJK-Regular.ttc");
    if (path.empty()) {
      c.error = "NotoSansCJK-Regular.ttc is missing (fonts-noto-cjk)";
      return c;
    }
    c.ok = kip::testing::DumpFont(path, 0, kip::bench::SmokeLimit(kMaxFontGlyphs, 40), &c.dump, &c.error);
    return c;
  }();
  return cjk;
}

std::string Save(Obj doc) { return kip::testing::SaveDocumentBytes(doc); }
Obj Load(const std::string& bytes) { return kip::testing::LoadDocumentBytes(bytes); }

// Frees what an iteration made without counting the time.
void ReleaseUntimed(benchmark::State& state, Obj obj) {
  state.PauseTiming();
  ObjectRelease(obj);
  state.ResumeTiming();
}

#define NEED_CJK(state)                        \
  const Cjk& cjk = CjkDump();                  \
  if (!cjk.ok) {                               \
    (state).SkipWithError(cjk.error.c_str());  \
    return;                                    \
  }

void BM_BuildCjkModel(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  for (auto _ : state) ReleaseUntimed(state, kip::testing::BuildFontDocument(cjk.dump));
  state.counters["chars"] = static_cast<double>(cjk.dump.glyphs.size());
}
BENCHMARK(BM_BuildCjkModel)->Unit(benchmark::kMillisecond);

void BM_CjkUnicodeIndex(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  Obj doc = kip::testing::BuildFontDocument(cjk.dump);
  Obj font = TagDictGet(doc, tag::font);
  for (auto _ : state) {
    TagDictRemove(font, tag::UnicodeToCharNumDict);
    benchmark::DoNotOptimize(FontUnicodeDict(font));
  }
  state.counters["entries"] = static_cast<double>(Send<sel::DictGetCount_t>(FontUnicodeDict(font)));
  ObjectRelease(doc);
}
BENCHMARK(BM_CjkUnicodeIndex)->Unit(benchmark::kMillisecond);

void BM_CjkSave(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  Obj doc = kip::testing::BuildFontDocument(cjk.dump);
  size_t size = 0;
  for (auto _ : state) size = Save(doc).size();
  state.counters["bytes"] = static_cast<double>(size);
  ObjectRelease(doc);
}
BENCHMARK(BM_CjkSave)->Unit(benchmark::kMillisecond);

void BM_CjkLoad(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  Obj doc = kip::testing::BuildFontDocument(cjk.dump);
  const std::string bytes = Save(doc);
  ObjectRelease(doc);
  for (auto _ : state) ReleaseUntimed(state, Load(bytes));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_CjkLoad)->Unit(benchmark::kMillisecond);

}  // namespace
