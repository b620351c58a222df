// The bitmap tools in the bitmap window's editing view, offscreen, 1,920 x
// 1,080 pixels, on a 256-pixel ring in "O" of a 256-pixel strike of DejaVu
// Sans: one move of an
// eraser drag across the glyph at 4x (a band of 4 x 4 squares cleared in
// the working copy, then shown) and of a pencil drag at 8x.  Goal: under
// 16 ms per move.  The document comes from the model's test loader
// (fontTools), built once and untimed; each drag's press and release are
// untimed too.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "common/smoke.h"
#include "common/views_stage.h"
#include "kip/bitmaps/bitmap_tools.h"
#include "kip/bitmaps/bitmap_window.h"
#include "kip/model/bitmap.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/font_window.h"
#include "kip/views/tool_protocol.h"
#include "model_support.h"

namespace {

using kip::Obj;

struct Stage : kip::bench::ViewsStage {
  Stage()
      : ViewsStage("kip_bitmap_tools_bench", {"EmChanged", "BMCharSelection", "PointSize", "KeyView"}, [] {
          kip::InstallBitmapWindowClasses();
          kip::MakeBitmapTools();
        }) {}
};

struct Window {
  bool ok = false;
  std::string error;
  Obj view = nullptr, ch = nullptr, original = nullptr;
  kip::FixRect ink = kip::kFixRectEmpty;
};

Window& TheWindow() {
  static Window win = [] {
    static Stage* stage = new Stage;  // lives to the end of the program
    (void)stage;
    Window w;
    const std::string path = kip::testing::FindFont("DejaVuSans.ttf");
    if (path.empty()) {
      w.error = "DejaVuSans.ttf is missing";
      return w;
    }
    kip::testing::FontDump dump;
    if (!kip::testing::DumpFont(path, 0, kip::bench::SmokeLimit(200, 200), &dump, &w.error, true, false)) return w;
    Obj doc = kip::testing::BuildFontDocument(dump);
    kip::DocSetDM(doc, kip::ObjectRetain(kip::NewKipDocMan(doc)));
    Obj font = kip::TagDictGet(doc, kip::tag::font);
    const int32_t code = 'O';
    Obj strike = kip::KipDocGetBMFont(doc, kip::tag::bitmapFonts, 256, true, 2);
    Obj outline = kip::FontGetChar(font, code, nullptr, 1);
    Obj c = kip::FontGetChar(strike, code, nullptr, 1);
    if (!strike || !outline || !c) {
      w.error = "no strike character";
      return w;
    }
    kip::TagDictPutMReal(strike, kip::tag::maxAscent, 0, kip::FixedFromInt(300));
    kip::TagDictPutMReal(strike, kip::tag::maxDescent, 0, kip::FixedFromInt(80));
    // The glyph: a ring 200 pixels wide and 256 high, drawn directly so
    // that the measure depends on the tools alone.
    {
      const kip::FixRect outer{0, 0, kip::FixedFromInt(199), kip::FixedFromInt(255)};
      const kip::FixRect inner{kip::FixedFromInt(30), kip::FixedFromInt(30), kip::FixedFromInt(169),
                               kip::FixedFromInt(225)};
      Obj ring = kip::Send<kip::sel::NewBitmap_t>(kip::kClass_VNBitmap, &outer);
      kip::BMFillRect(ring, outer, kip::kBitmapModeInk);
      kip::BMFillRect(ring, inner, kip::kBitmapModeErase);
      kip::TagDictPutObj(c, kip::tag::bits, 0, ring);
    }
    Obj fw = kip::FontWinOpenDocument(doc);
    Obj bw = fw ? kip::OpenBitmapWindow(fw, code) : nullptr;
    if (!bw) {
      w.error = "no bitmap window";
      return w;
    }
    kip::Send<kip::sel::MWinSetSize_t>(bw, kip::FixedFromInt(1920 + 20), kip::FixedFromInt(1080 + 54 + 20));
    w.view = kip::BMWinBitmapView(bw);
    w.ch = kip::BMWinBitmapChar(bw);
    kip::MDictPut(kip::AppBaseBlackBoard(), kip::InternMName("KeyView"), w.view);
    Obj bits = w.ch ? kip::TagDictGet(w.ch, kip::tag::bits) : nullptr;
    if (bits) {
      kip::BMGetBBox(bits, &w.ink, false, true);
      w.original = kip::ObjectRetain(kip::Send<kip::sel::Clone_t>(bits));
    }
    w.ok = w.view && bits && !kip::BitmapRectEmpty(w.ink);
    if (!w.ok) w.error = "no view or bits";
    return w;
  }();
  return win;
}

// One move per iteration of a drag along the glyph's middle row, back and
// forth across its ink box; the press and the release are untimed.
void Drag(benchmark::State& state, int32_t toolId, int zoom) {
  Window& w = TheWindow();
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  const kip::Fixed y = (w.ink.bottom + w.ink.top) / 2;
  kip::Send<kip::sel::ApexViewZoom_t>(w.view, kip::FixedFromInt(zoom), (w.ink.left + w.ink.right) / 2, y);
  kip::Send<kip::sel::ApexViewUpdate_t>(w.view);
  Obj tool = kip::ToolOfId(toolId);
  Obj dm = kip::DVGetDocMan(w.view);
  const int32_t width = std::max(1, (w.ink.right - w.ink.left) >> 16);
  kip::Send<kip::sel::MViewFocus_t>(w.view);
  kip::Send<kip::sel::ToolBegin_t>(tool, w.ink.left, y, dm, 1);
  int i = 1;
  for (auto _ : state) {
    const int32_t step = i % (2 * width);
    const kip::Fixed x = w.ink.left + kip::FixedFromInt(step < width ? step : 2 * width - step);
    kip::Send<kip::sel::ToolMoved_t>(tool, x + kip::kFixedOne / 2, y + kip::kFixedOne / 2, dm);
    ++i;
  }
  // After the timed loop: the release and the glyph put back.
  kip::Send<kip::sel::ToolEnd_t>(tool, dm);
  kip::Send<kip::sel::MViewUnfocus_t>(w.view);
  // Back to the glyph as it was for the next run.
  kip::TagDictPutObj(w.ch, kip::tag::bits, 0, kip::Send<kip::sel::Clone_t>(w.original));
  state.counters["goal_ms"] = 16;
}

void BM_EraserDrag4x(benchmark::State& state) { Drag(state, 130, 4); }
void BM_PencilDrag8x(benchmark::State& state) { Drag(state, 129, 8); }
BENCHMARK(BM_EraserDrag4x)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(60));
BENCHMARK(BM_PencilDrag8x)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(60));

}  // namespace
