// Outlines of the model of the first 32,767 glyphs of member 0 of
// NotoSansCJK-Regular.ttc: the .kip save and load with every contour, the
// bounds of every glyph (with fontTools' BoundsPen on the same glyphs as
// the peer figure, run in the same process run; the ratio is printed), the
// direction of every contour, and the direction and order correction of the
// glyph with the most contours.  The fontTools dump runs once, untimed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/paths.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/stream.h"
#include "kip/testing/oracles.h"
#include "cjk_outlines.h"
#include "common/smoke.h"
#include "model_support.h"

namespace {

using namespace kip;

std::string Save(Obj doc) { return kip::testing::SaveDocumentBytes(doc); }

std::vector<Obj> Characters(Obj doc) {
  std::vector<Obj> out;
  Obj chars = TagDictGet(TagDictGet(doc, tag::font), tag::chars);
  Send<sel::LODictForAll_t>(
      chars, [](int32_t, Obj ch, intptr_t arg, Obj) { reinterpret_cast<std::vector<Obj>*>(arg)->push_back(ch); },
      reinterpret_cast<intptr_t>(&out), true);
  return out;
}


// Save and load time the filer on a memory stream: the copies of the bytes
// into and out of the stream that the test helpers make are left out.
void BM_CjkOutlinesSave(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  int32_t size = 0;
  for (auto _ : state) {
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    Send<sel::FilerWrite_t>(kip::testing::DocumentFiler(), cjk.doc, heap);
    size = HeapStreamSize(heap);
    state.PauseTiming();
    ObjectRelease(heap);
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_CjkOutlinesSave)->Unit(benchmark::kMillisecond);

void BM_CjkOutlinesLoad(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  const std::string bytes = Save(cjk.doc);
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  auto n = static_cast<int32_t>(bytes.size());
  StreamWrite(heap, &n, bytes.data());
  for (auto _ : state) {
    Send<sel::MStreamSetPosition_t>(heap, 0);
    Obj doc = ModelReadDocument(kip::testing::DocumentFiler(), heap);
    state.PauseTiming();
    ObjectRelease(doc);
    state.ResumeTiming();
  }
  ObjectRelease(heap);
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_CjkOutlinesLoad)->Unit(benchmark::kMillisecond);

// Bounds of every glyph through its references; the peer's seconds for the
// same glyphs are measured once and reported beside ours (not in a smoke
// run).
void BM_CjkBounds(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  const std::vector<Obj> chars = Characters(cjk.doc);
  double oursSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (Obj ch : chars) {
      FixRect box;
      PathBBoxCalc(TagDictGet(ch, tag::path), &box);
      benchmark::DoNotOptimize(box);
    }
    oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  oursSeconds /= static_cast<double>(state.iterations());
  std::string peer, error;
  double peerSeconds = 0;
  if (!kip::bench::SmokeRun() && kip::testing::RunModelScript("bounds_peer.py",
                                                                cjk.path + " 0 " + std::to_string(kMaxFontGlyphs),
                                                                &peer, &error)) {
    std::istringstream(peer) >> peerSeconds;
  }
  state.counters["glyphs"] = static_cast<double>(chars.size());
  state.counters["fontTools_s"] = peerSeconds;
  state.counters["fontTools_over_ours"] = oursSeconds > 0 ? peerSeconds / oursSeconds : 0;
}
BENCHMARK(BM_CjkBounds)->Unit(benchmark::kMillisecond);

void BM_CjkDirections(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  std::vector<Obj> contours;
  for (Obj ch : Characters(cjk.doc)) {
    Obj list = Send<sel::GetPathList_t>(TagDictGet(ch, tag::path));
    for (int32_t i = 0; i < MListSize(list); ++i) {
      if (Obj c = MListAt(list, i); ObjectIsKindOf(c, kClass_CubicPath)) contours.push_back(c);
    }
  }
  for (auto _ : state) {
    for (Obj c : contours) {
      Send<sel::SetClosed_t>(c, true);  // forgets the cached direction
      benchmark::DoNotOptimize(Send<sel::IsClockwise_t>(c));
    }
  }
  state.counters["contours"] = static_cast<double>(contours.size());
}
BENCHMARK(BM_CjkDirections)->Unit(benchmark::kMillisecond);

void BM_CjkCorrectDirectionLargest(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  Obj largest = nullptr;
  int32_t most = -1;
  for (Obj ch : Characters(cjk.doc)) {
    const int32_t n = MListSize(Send<sel::GetPathList_t>(TagDictGet(ch, tag::path)));
    if (n > most) {
      most = n;
      largest = ch;
    }
  }
  Obj original = TagDictGet(largest, tag::path);
  for (auto _ : state) {
    state.PauseTiming();
    Obj copy = Send<sel::Clone_t>(original);
    state.ResumeTiming();
    benchmark::DoNotOptimize(PathCorrectDirection(copy));
    state.PauseTiming();
    ObjectFree(copy);
    state.ResumeTiming();
  }
  state.counters["contours"] = most;
}
BENCHMARK(BM_CjkCorrectDirectionLargest)->Unit(benchmark::kMillisecond);

}  // namespace
