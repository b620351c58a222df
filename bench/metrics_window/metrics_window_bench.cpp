// The metrics window's glyph line, offscreen, 1,600 x 400 pixels, on the
// first 100 glyphs of DejaVu Sans from "A" on:
// - a full update (the visible line rendered again) at 100 % and at
//   1,600 %, with FreeType rendering the same glyphs at the same places
//   and scale in the same run (goal: at most 3 times FreeType's time);
// - one scroll step of 40 pixels and the update it causes (goal 16 ms);
// - one drag step of the selected glyph's right sidebearing and its update.
// An update brings the line's buffers up to date, as a paint does before
// it copies them to the window.
// The document comes from the model's test loader (fontTools), built once
// and untimed.  A smoke run loads a few glyphs.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "common/views_stage.h"
#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/metrics/metrics_line.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/platform/port.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "kip/views/metrics_window.h"
#include "model_support.h"

namespace {

using kip::Obj;

struct Stage : kip::bench::ViewsStage {
  Stage() : ViewsStage("kip_metrics_window_bench", {"EmChanged"}, &kip::InstallMetricsWindowClasses) {}
};

struct Line {
  bool ok = false;
  std::string error, path;
  Obj view = nullptr;
  std::vector<int> glyphIds;     // FreeType's glyph indices of the line
  double upem = 2048;
};

Line& TheLine() {
  static Line line = [] {
    static Stage* stage = new Stage;  // lives to the end of the program
    (void)stage;
    Line l;
    l.path = kip::testing::FindFont("DejaVuSans.ttf");
    if (l.path.empty()) {
      l.error = "DejaVuSans.ttf is missing";
      return l;
    }
    kip::testing::FontDump dump;
    const int limit = kip::bench::SmokeLimit(136, 44);
    if (!kip::testing::DumpFont(l.path, 0, limit, &dump, &l.error, true, false)) return l;
    l.upem = dump.unitsPerEm;
    Obj doc = kip::testing::BuildFontDocument(dump);
    kip::DocSetDM(doc, kip::ObjectRetain(kip::NewKipDocMan(doc)));
    Obj font = kip::TagDictGet(doc, kip::tag::font);
    Obj list = kip::ObjectRetain(kip::Send<kip::sel::NewMList_t>(kip::kClass_MList));
    // Glyph order from "A" (index 36) on.
    for (size_t i = 36; i < dump.glyphs.size() && kip::MListSize(list) < 100; ++i) {
      if (Obj ch = kip::FontGetChar(font, dump.glyphs[i].number, nullptr, 0)) {
        kip::MListInsLast(list, ch);
        l.glyphIds.push_back(static_cast<int>(i));
      }
    }
    Obj fw = kip::FontWinOpenDocument(doc);
    Obj w = fw ? kip::OpenMetricsWindow(fw, list) : nullptr;
    kip::ObjectRelease(list);
    if (!w) {
      l.error = "no metrics window";
      return l;
    }
    kip::Send<kip::sel::MWinSetSize_t>(w, kip::FixedFromInt(1600), kip::FixedFromInt(400));
    l.view = kip::MetricsWinGetAView(w, 0);
    l.ok = l.view != nullptr;
    return l;
  }();
  return line;
}

// FreeType's rendering of the same glyphs at the line's places into an
// image of the same size.
class FreeTypeLine {
 public:
  explicit FreeTypeLine(const std::string& path) {
    FT_Init_FreeType(&lib_);
    FT_New_Face(lib_, path.c_str(), 0, &face_);
  }
  ~FreeTypeLine() {
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  void Render(const Line& l, const std::vector<double>& xs, double scale, double baseline, QImage* image) {
    image->fill(0);
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(image->height());
    bitmap.width = static_cast<unsigned>(image->width());
    bitmap.pitch = static_cast<int>(image->bytesPerLine());
    bitmap.buffer = image->bits();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    for (size_t i = 0; i < l.glyphIds.size() && i < xs.size(); ++i) {
      if (FT_Load_Glyph(face_, l.glyphIds[i], FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
      FT_Outline* o = &face_->glyph->outline;
      const auto k = static_cast<FT_Fixed>(std::lround(scale * 64 * 65536));
      FT_Matrix m{k, 0, 0, k};
      FT_Outline_Transform(o, &m);
      FT_Outline_Translate(o, static_cast<FT_Pos>(std::lround(xs[i] * 64)), static_cast<FT_Pos>(std::lround(baseline * 64)));
      FT_Raster_Params params{};
      params.target = &bitmap;
      params.flags = FT_RASTER_FLAG_AA;
      FT_Outline_Render(lib_, o, &params);
    }
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

void BM_LineUpdate(benchmark::State& state) {
  Line& l = TheLine();
  if (!l.ok) {
    state.SkipWithError(l.error.c_str());
    return;
  }
  const double scale = static_cast<double>(state.range(0)) / 100 * 8;
  kip::MetricsOLViewZoom(l.view, scale, 0, 40);
  // Each pass marks the line stale, so that every layer is painted again.
  const auto update = [&] {
    kip::MetricsOLViewToggleFlags(l.view, 0);
    kip::MetricsOLViewUpdate(l.view);
    return 0;
  };
  for (auto _ : state) benchmark::DoNotOptimize(update());
  // The peer: the same glyphs at the same places in the same run.
  kip::FixRect vis;
  kip::Send<kip::sel::MViewGetVisibleRect_t>(l.view, &vis);
  const QImage ours = kip::MetricsOLViewRender(l.view, true);
  QImage image(ours.size(), QImage::Format_Grayscale8);
  std::vector<double> xs;
  for (int32_t i = 0; i < static_cast<int32_t>(l.glyphIds.size()); ++i)
    xs.push_back((kip::FixedToDouble(kip::MetricsOLViewGlyphX(l.view, i)) - kip::FixedToDouble(vis.left)) * scale);
  FreeTypeLine peer(l.path);
  const int runs = kip::bench::SmokeIterations(20);
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < runs; ++r)
    peer.Render(l, xs, scale * 125.0 / l.upem, -kip::FixedToDouble(vis.bottom) * scale, &image);
  const double peerMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
  const auto ourStart = std::chrono::steady_clock::now();
  for (int r = 0; r < runs; ++r) benchmark::DoNotOptimize(update());
  const double ourMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ourStart).count() / runs;
  state.counters["freetype_ms"] = peerMs;
  state.counters["ratio"] = peerMs > 0 ? ourMs / peerMs : 0;
  std::printf("line update at %d %%: %.2f ms, FreeType %.2f ms, ratio %.2f (goal <= 3)\n",
              static_cast<int>(state.range(0)), ourMs, peerMs, peerMs > 0 ? ourMs / peerMs : 0.0);
}
BENCHMARK(BM_LineUpdate)->Arg(100)->Arg(1600)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(20));

void BM_ScrollStep(benchmark::State& state) {
  Line& l = TheLine();
  if (!l.ok) {
    state.SkipWithError(l.error.c_str());
    return;
  }
  kip::MetricsOLViewZoom(l.view, 8, 0, 40);
  bool right = true;
  for (auto _ : state) {
    const double step = 40 / kip::MetricsOLViewScale(l.view);
    kip::Send<kip::sel::ApexViewScroll_t>(l.view, kip::DoubleToFixed(right ? step : -step), 0);
    right = !right;
    kip::MetricsOLViewUpdate(l.view);
  }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(40));

// One step of a drag of the selected glyph's right sidebearing: the
// feedback moves by a unit and the picture is brought up to date.
void BM_DragStep(benchmark::State& state) {
  Line& l = TheLine();
  if (!l.ok) {
    state.SkipWithError(l.error.c_str());
    return;
  }
  kip::MetricsOLViewZoom(l.view, 8, 0, 40);
  kip::Obj w = kip::MetricsOLViewWindow(l.view);
  if (w) kip::MetricsWinSetSelection(w, 2 << 16);
  int step = 0;
  for (auto _ : state) {
    kip::MetricsOLViewSetFeedback(l.view, 2, kip::FixedFromInt(++step % 8), 0, 0x20);
    kip::MetricsOLViewUpdate(l.view);
  }
  kip::MetricsOLViewSetFeedback(l.view, 2, 0, 0, 0);
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(40));

}  // namespace

