// Picking and tidying on the model of NotoSansCJK (member 0): clicks on the
// glyph with the most anchors (on each anchor in turn, and clicks that hit
// nothing and so walk every anchor, segment and the fill), and tidying every
// glyph's outline (fresh copies made outside the timing).  The goal of a
// click is below one millisecond.
#include <benchmark/benchmark.h>

#include <vector>

#include "cjk_outlines.h"
#include "common/smoke.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/port_ops.h"
#include "kip/runtime/services.h"

namespace {

using namespace kip;

// Answers 1 for preference numbers 8 and 17 and 0 for every other, so the picks run under the same
// settings each time. The benchmarks keep it on their stack and register its address.
struct SegmentPicking : PreferenceService {
  int32_t PrefGetValue(int number) override { return number == 8 || number == 17 ? 1 : 0; }
};

// Gathers the outlines through the vector's address passed as the callback's integer argument,
// since a lambda used as a plain callback can't capture. Characters without a path are skipped, so
// the result can be shorter than the font. The pointers aren't retained here: the font must
// outlive them.
std::vector<Obj> Outlines(Obj font) {
  std::vector<Obj> out;
  Send<sel::LODictForAll_t>(
      TagDictGet(font, tag::chars),
      [](int32_t, Obj ch, intptr_t data, Obj) {
        if (Obj path = TagDictGet(ch, tag::path)) reinterpret_cast<std::vector<Obj>*>(data)->push_back(path);
      },
      reinterpret_cast<intptr_t>(&out), true);
  return out;
}

Obj LargestOutline(Obj font) {
  Obj best = nullptr;
  // Starting at -1 lets even an outline with 0 triples be chosen; null comes back only when the
  // font has no outlines. Of equals the first wins: counts 12, 40, 40 give the second outline.
  int32_t most = -1;
  for (Obj p : Outlines(font)) {
    const int32_t n = Send<sel::PathCountTriples_t>(p);
    if (n > most) {
      most = n;
      best = p;
    }
  }
  return best;
}

// Counting drawing port: the figure is the model's own work.
void CountingPort() {
  PortOps ops;
  ops.moveTo = [](Fixed, Fixed) {};
  ops.lineTo = ops.moveTo;
  ops.curveTo = [](Fixed, Fixed, Fixed, Fixed, Fixed, Fixed) {};
  ops.closePath = [] {};
  ops.newPath = [] {};
  ops.save = [] {};
  ops.restore = [] {};
  ops.setLineWidth = [](Fixed) {};
  ProcessPortOps() = ops;
  PortExtraOps extra;
  // No point is ever inside the fill, so the fill test can't end a click with a hit.
  extra.hitFill = [](Fixed, Fixed) { return false; };
  ProcessPortExtraOps() = extra;
}

void BM_CjkSelectAtOnAnchors(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  SegmentPicking prefs;
  SetPreferenceService(&prefs);
  Obj path = LargestOutline(TagDictGet(cjk.doc, tag::font));
  const int32_t n = Send<sel::PathCountTriples_t>(path);
  std::vector<FixPoint> anchors;
  for (int32_t i = 0; i < n; ++i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(path, i, &t);
    anchors.push_back({t.anchor.x, t.anchor.y});
  }
  size_t next = 0;
  PointEditResult r;
  for (auto _ : state) {
    // The index wraps, so runs beyond the last anchor begin again at the first: with 5 anchors,
    // click 6 lands on anchor 0. The outline must have at least one anchor.
    const FixPoint a = anchors[next++ % anchors.size()];
    // In 16.16 fixed point 0x1000 is 1/16, so the pick square is 1/8 unit wide and centred on the
    // anchor.
    const FixRect pick{a.x - 0x1000, a.y - 0x1000, a.x + 0x1000, a.y + 0x1000};
    benchmark::DoNotOptimize(PathSelectAt(path, pick, 0, 3, 0, &r));
  }
  // The clicks worked on the shared model's own path, not a copy, so this last call with an empty
  // rectangle comes after the timing.
  PathSelectAt(path, {}, 0, 0, 0, &r);
  // Must come before prefs goes out of scope, or the service pointer would dangle.
  SetPreferenceService(nullptr);
  state.counters["anchors"] = n;
}
BENCHMARK(BM_CjkSelectAtOnAnchors)->Unit(benchmark::kMicrosecond);

void BM_CjkSelectAtMiss(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  SegmentPicking prefs;
  SetPreferenceService(&prefs);
  // The port tables are process-wide and CountingPort overwrites them whole, so both are copied
  // first and put back after the loop.
  const PortOps saved = ProcessPortOps();
  const PortExtraOps savedExtra = ProcessPortExtraOps();
  CountingPort();
  Obj path = LargestOutline(TagDictGet(cjk.doc, tag::font));
  PointEditResult r;
  const FixRect pick{-0x7F0000, -0x7F0000, -0x7E0000, -0x7E0000};  // far below and left of the glyph
  for (auto _ : state) benchmark::DoNotOptimize(PathSelectAt(path, pick, 0, 3, kSelectModeFill, &r));
  ProcessPortOps() = saved;
  ProcessPortExtraOps() = savedExtra;
  SetPreferenceService(nullptr);
  state.counters["anchors"] = Send<sel::PathCountTriples_t>(path);
}
BENCHMARK(BM_CjkSelectAtMiss)->Unit(benchmark::kMicrosecond);

void BM_CjkTidyEveryGlyph(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  Obj font = TagDictGet(cjk.doc, tag::font);
  const std::vector<Obj> outlines = Outlines(font);
  int64_t triples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Obj> copies;
    copies.reserve(outlines.size());
    // PathTidy works on the path it is given, so each run needs fresh clones; otherwise later runs
    // would time outlines already tidied.
    for (Obj p : outlines) copies.push_back(ObjectRetain(Send<sel::Clone_t>(p)));
    state.ResumeTiming();
    for (Obj c : copies) PathTidy(c, font);
    state.PauseTiming();
    // Reset each run, so the counter shows one run's triples after tidying, not the sum over all
    // runs.
    triples = 0;
    for (Obj c : copies) {
      triples += Send<sel::PathCountTriples_t>(c);
      ObjectRelease(c);
    }
    state.ResumeTiming();
  }
  state.counters["glyphs"] = static_cast<double>(outlines.size());
  state.counters["triples"] = static_cast<double>(triples);
}
BENCHMARK(BM_CjkTidyEveryGlyph)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

}  // namespace
