// Editing in the metrics window, offscreen, 1,600 x 400 pixels, DejaVu Sans:
// - one drag step of the metric tool (the selected glyph's feedback drawn
//   with the line, the table's live values painted) on a line of 100
//   glyphs at 800 % (goal: 16 ms);
// - one metric cell accepted (a width command performed through the
//   document manager, the table reloaded) on a font of 6,000 glyphs (goal:
//   16 ms).
// No peer does these jobs; the absolute times are printed.  The documents
// come from the model's test loader (fontTools), built once and untimed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "common/smoke.h"
#include "common/views_stage.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/tools/metric_tool.h"
#include "kip/views/metrics_table.h"
#include "kip/views/metrics_window.h"

namespace {

using kip::Obj;

struct Stage : kip::bench::ViewsStage {
  Stage() : ViewsStage("kip_metrics_editing_bench", {"EmChanged"}, &kip::InstallMetricsWindowClasses) {}
};

struct Window {
  bool ok = false;
  std::string error;
  Obj window = nullptr;
};

// A metrics window on `count` glyphs of a font of `glyphs` glyphs.
Window Open(int glyphs, int count) {
  static Stage* stage = new Stage;  // lives to the end of the program
  (void)stage;
  Window out;
  const std::string path = kip::testing::FindFont("DejaVuSans.ttf");
  if (path.empty()) {
    out.error = "DejaVuSans.ttf is missing";
    return out;
  }
  kip::testing::FontDump dump;
  if (!kip::testing::DumpFont(path, 0, glyphs, &dump, &out.error, true, false)) return out;
  Obj doc = kip::testing::BuildFontDocument(dump);
  kip::DocSetDM(doc, kip::ObjectRetain(kip::NewKipDocMan(doc)));
  Obj font = kip::TagDictGet(doc, kip::tag::font);
  Obj list = kip::ObjectRetain(kip::Send<kip::sel::NewMList_t>(kip::kClass_MList));
  for (size_t i = 36; i < dump.glyphs.size() && kip::MListSize(list) < count; ++i)
    if (Obj ch = kip::FontGetChar(font, dump.glyphs[i].number, nullptr, 0)) kip::MListInsLast(list, ch);
  Obj fw = kip::FontWinOpenDocument(doc);
  out.window = fw ? kip::OpenMetricsWindow(fw, list) : nullptr;
  kip::ObjectRelease(list);
  if (!out.window) {
    out.error = "no metrics window";
    return out;
  }
  kip::Send<kip::sel::MWinSetSize_t>(out.window, kip::FixedFromInt(1600), kip::FixedFromInt(400));
  out.ok = true;
  return out;
}

void BM_DragStep(benchmark::State& state) {
  static Window w = Open(kip::bench::SmokeLimit(200, 60), 100);
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  kip::MakeMetricTool();
  Obj line = kip::MetricsWinGetAView(w.window, 0);
  kip::MetricsOLViewZoom(line, 64, 0, 40);
  kip::MetricsWinSetSelection(w.window, 0);
  const kip::Fixed x = kip::MetricsOLViewGlyphX(line, 0);
  kip::MetricsOLViewDrag(line, 0, x, 0);  // the first glyph's left line
  int step = 0;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    kip::MetricsOLViewDrag(line, 1, x + kip::FixedFromInt(++step % 20 - 10), 0);
    benchmark::DoNotOptimize(kip::MetricsOLViewRender(line, true));
    benchmark::DoNotOptimize(kip::MetricsTableRender(kip::MetricsWinGetAView(w.window, 1)));
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  kip::MetricsOLViewDrag(line, 2, x, 0);
  std::printf("drag step on 100 glyphs at 800 %%: %.2f ms (goal <= 16)\n", total / std::max(1, step));
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(30));

void BM_CellAccept(benchmark::State& state) {
  static Window w = Open(kip::bench::SmokeLimit(6000, 60), 10);
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  Obj table = kip::MetricsWinGetAView(w.window, 1);
  kip::MetricsTableSelectCell(table, 0, kip::kRowAdvance);
  int step = 0;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    kip::MetricsTableType(table, (++step % 2) ? "1200" : "1300");
    benchmark::DoNotOptimize(kip::Send<kip::sel::MetricsAcceptCell_t>(table));
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  std::printf("cell accept on a font of %d glyphs: %.2f ms (goal <= 16)\n", kip::bench::SmokeLimit(6000, 60),
              total / std::max(1, step));
}
BENCHMARK(BM_CellAccept)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(30));

}  // namespace
