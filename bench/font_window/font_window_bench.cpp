// The font window on real fonts, offscreen:
// - first paint of the CJK document (the first 32,767 glyphs of member 0 of
//   NotoSansCJK-Regular.ttc; goal 100 ms) with every preview made anew, and
//   a page scroll onto rows not yet seen (goal 16 ms);
// - the previews of every DejaVu Sans glyph against FreeType rendering the
//   same outlines at the same scale and origin, in the same run (ratio);
// - a Unicode-name search keystroke over DejaVu Sans' 65,534 cells (goal
//   100 ms), select all, and a drag whose every move spans 10,000 cells.
// The documents come from the model's test loader (fontTools), built once
// and untimed; the load time is printed.  A smoke run loads a few glyphs
// and leaves FreeType out.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <QApplication>
#include <QMenuBar>
#include <QTest>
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
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/platform/port.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/runtime/object_filter.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "kip/views/glyph_preview.h"
#include "model_support.h"

namespace {

using kip::Obj;
using Clock = std::chrono::steady_clock;

struct Stage : kip::bench::ViewsStage {
  Stage() : ViewsStage("kip_font_window_bench", {"ToolWin", "LayerWin"}, nullptr, 2000) {
    kip::PrefGetPtr(57)[0] = 0xFF;  // readouts never set
    kip::PrefSetValue(63, 2);
    kip::PrefSetValue(64, 2);
  }
};

Stage& TheStage() {
  static Stage* s = new Stage;  // lives to the end of the program
  return *s;
}

// A document of a font from the test loader, with its open font window.
struct Doc {
  bool ok = false;
  std::string error, path;
  kip::testing::FontDump dump;
  Obj doc = nullptr, font = nullptr, manager = nullptr, window = nullptr, view = nullptr;
  double loadSeconds = 0;
};

Doc LoadDoc(const char* file, int limit) {
  TheStage();
  Doc d;
  d.path = kip::testing::FindFont(file);
  if (d.path.empty()) {
    d.error = std::string(file) + " is missing";
    return d;
  }
  const auto t0 = Clock::now();
  if (!kip::testing::DumpFont(d.path, 0, limit, &d.dump, &d.error, true, false)) return d;
  d.doc = kip::testing::BuildFontDocument(d.dump);
  d.font = kip::TagDictGet(d.doc, kip::tag::font);
  d.manager = kip::ObjectRetain(kip::NewKipDocMan(d.doc));
  kip::DocSetDM(d.doc, d.manager);
  d.loadSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("%s: %zu glyphs loaded in %.1f s (fontTools dump and model, untimed)\n", file, d.dump.glyphs.size(),
              d.loadSeconds);
  d.window = kip::FontWinOpenDocument(d.doc);
  d.view = d.window ? kip::FontWinView(d.window) : nullptr;
  d.ok = d.view != nullptr;
  if (!d.ok) d.error = "no font window";
  return d;
}

Doc& Cjk() {
  static Doc d = LoadDoc("NotoSansCJK-Regular.ttc", kip::bench::SmokeLimit(kip::kMaxFontGlyphs, 40));
  return d;
}
Doc& DejaVu() {
  static Doc d = LoadDoc("DejaVuSans.ttf", kip::bench::SmokeLimit(kip::kMaxFontGlyphs, 40));
  return d;
}

#define NEED(state, d)                       \
  if (!(d).ok) {                             \
    (state).SkipWithError((d).error.c_str()); \
    return;                                  \
  }

void Display(Obj view) { kip::Send<kip::sel::MViewDisplay_t>(view, nullptr, 0); }

void BM_CjkFirstPaint(benchmark::State& state) {
  Doc& d = Cjk();
  NEED(state, d);
  for (auto _ : state) {
    state.PauseTiming();
    kip::FontViewSetTopRow(d.view, 0);
    kip::FontPurgeBitmaps(d.font, true);
    state.ResumeTiming();
    Display(d.view);
  }
  state.counters["cells"] = kip::FontViewCellCount(d.view);
  state.counters["visible_rows"] = kip::FontViewVisibleRows(d.view);
}
BENCHMARK(BM_CjkFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(10));

void BM_CjkPageScroll(benchmark::State& state) {
  Doc& d = Cjk();
  NEED(state, d);
  const int32_t page = std::max(1, kip::FontViewVisibleRows(d.view));
  const int32_t rows = kip::FontViewRows(d.view);
  int32_t top = 0;
  kip::FontViewSetTopRow(d.view, 0);
  Display(d.view);
  for (auto _ : state) {
    top += page;
    if (top + page > rows) {
      state.PauseTiming();
      top = 0;
      kip::FontPurgeBitmaps(d.font, true);  // every page shown anew
      state.ResumeTiming();
    }
    kip::FontViewSetTopRow(d.view, top);
    Display(d.view);
  }
}
BENCHMARK(BM_CjkPageScroll)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(100));

// FreeType's grey rendering of a glyph into a 44 x 42 box, the glyph scaled
// by pixels per font unit with its origin at (ox, oy) (y down).
void FreeTypeRender(FT_Library lib, FT_Face face, int index, double scale, double ox, double oy, uint8_t* pixels) {
  std::fill(pixels, pixels + kip::kPreviewWidth * kip::kPreviewHeight, 0);
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
  FT_Outline* outline = &face->glyph->outline;
  const auto k = static_cast<FT_Fixed>(std::lround(scale * 64 * 65536));
  FT_Matrix m{k, 0, 0, k};
  FT_Outline_Transform(outline, &m);
  FT_Outline_Translate(outline, static_cast<FT_Pos>(std::lround(ox * 64)),
                       static_cast<FT_Pos>(std::lround((kip::kPreviewHeight - oy) * 64)));
  FT_Bitmap bitmap{};
  bitmap.rows = kip::kPreviewHeight;
  bitmap.width = kip::kPreviewWidth;
  bitmap.pitch = kip::kPreviewWidth;
  bitmap.buffer = pixels;
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Raster_Params params{};
  params.target = &bitmap;
  params.flags = FT_RASTER_FLAG_AA;
  FT_Outline_Render(lib, outline, &params);
}

void BM_DejaVuPreviews(benchmark::State& state) {
  Doc& d = DejaVu();
  NEED(state, d);
  std::vector<Obj> glyphs;
  std::vector<kip::CharPlacement> places;
  for (const auto& g : d.dump.glyphs) {
    bool created = false;
    Obj ch = kip::FontGetChar(d.font, g.number, &created, 0);
    kip::CharPlacement place;
    if (!ch || !kip::CharPlacementInRect(ch, 0, kip::kPreviewMargin, kip::kPreviewWidth,
                                         kip::kPreviewHeight - kip::kPreviewMargin, true, false, false, &place))
      place = {};
    glyphs.push_back(ch);
    places.push_back(place);
  }
  Obj holder = kip::ObjectRetain(kip::NewCharOf(kip::kClass_GenericCharacter, 0, d.font));
  const bool peer = !kip::bench::SmokeRun();
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (peer && (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, d.path.c_str(), 0, &face) != 0)) {
    state.SkipWithError("FreeType cannot open DejaVuSans.ttf");
    return;
  }
  const double unitsPerInternal = d.dump.unitsPerEm / 125.0;
  std::vector<uint8_t> pixels(kip::kPreviewWidth * kip::kPreviewHeight);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (Obj g : glyphs)
      if (g) kip::CharRenderPreviewBitmap(holder, g);
    const double oursNow = std::chrono::duration<double>(Clock::now() - t0).count();
    ours += oursNow;
    if (peer) {
      t0 = Clock::now();
      for (size_t i = 0; i < glyphs.size(); ++i)
        FreeTypeRender(lib, face, static_cast<int>(i), places[i].scale / unitsPerInternal, places[i].originX,
                       places[i].originY, pixels.data());
      theirs += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.SetIterationTime(oursNow);  // the time shown is ours alone
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["glyphs"] = static_cast<double>(glyphs.size());
  state.counters["ours_ms"] = ours / n * 1e3;
  if (peer) {
    state.counters["freetype_ms"] = theirs / n * 1e3;
    state.counters["ratio_ours_to_freetype"] = ours / theirs;
    std::printf("previews of %zu DejaVu Sans glyphs: ours %.1f ms, FreeType %.1f ms, ratio %.2f\n", glyphs.size(),
                ours / n * 1e3, theirs / n * 1e3, ours / theirs);
  }
  kip::CharFreePreviewBitmap(holder);
  kip::ObjectRelease(holder);
  if (face) FT_Done_Face(face);
  if (lib) FT_Done_FreeType(lib);
}
BENCHMARK(BM_DejaVuPreviews)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kip::bench::SmokeIterations(5));

void BM_UnicodeNameKeystroke(benchmark::State& state) {
  Doc& d = DejaVu();
  NEED(state, d);
  // Typing "latin" and the next key: the marks of every cell go again.
  int k = 0;
  for (auto _ : state) kip::SetSearchFilter(d.window, 2, (k++ & 1) ? "latin" : "latin ");
  state.counters["cells"] = kip::FontViewCellCount(d.view);
  kip::SetSearchFilter(d.window, 2, "");
}
BENCHMARK(BM_UnicodeNameKeystroke)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(20));

void BM_SelectAll(benchmark::State& state) {
  Doc& d = DejaVu();
  NEED(state, d);
  for (auto _ : state) {
    state.PauseTiming();
    kip::FontViewSelectOnly(d.view, 0);
    state.ResumeTiming();
    kip::Send<kip::sel::DoSelectAll_t>(d.view, 210, 0);
  }
  state.counters["selected"] = kip::FontViewSelectedCount(d.view);
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(20));

// A press on a cell, then moves that each reach a cell 10,000 cells from
// the one before (the grid scrolled between them, untimed), each move
// redrawn.
void BM_DragTenThousandCellsPerMove(benchmark::State& state) {
  Doc& d = DejaVu();
  NEED(state, d);
  Obj v = d.view;
  const int32_t columns = std::max(1, kip::FontViewColumns(v));
  const int32_t jump = std::min<int32_t>(10000 / columns, std::max(0, kip::FontViewRows(v) - 2 * 1 - 1));
  kip::FontViewSetTopRow(v, 0);
  Display(v);
  kip::FixRect r{};
  if (!kip::FontViewCellRect(v, 1, &r)) {
    state.SkipWithError("no visible cell");
    return;
  }
  QWidget* host = kip::WindowHost(d.window);
  const QPoint at((r.left >> 16) + 5, host->height() - (r.top >> 16) + 30);
  QTest::mousePress(host, Qt::LeftButton, {}, at);
  int step = 0;
  int32_t widest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++step;
    kip::FontViewSetTopRow(v, (step & 1) ? jump : 0);
    state.ResumeTiming();
    QTest::mouseMove(host, at + QPoint(step & 1, 0));
    Display(v);
    widest = std::max(widest, kip::FontViewDragCount(v));
  }
  state.counters["cells_per_move"] = static_cast<double>(jump) * columns;
  state.counters["widest_drag"] = widest;  // anchor to farthest current, both counted
  QTest::mouseRelease(host, Qt::LeftButton, {}, at);
}
BENCHMARK(BM_DragTenThousandCellsPerMove)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(50));

}  // namespace
