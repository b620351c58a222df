// The bitmap window's editing view, offscreen, 1,920 x 1,080 pixels, on
// "A" of a 24-pixel strike of DejaVu Sans: one drag event of a painting
// tool (a pixel of the working copy changed, then BMViewShowBits with the
// working copy, which redraws the bits layer, joins the background and
// copies to the window) at 8x and at 64x.  Goal: under 16 ms per event.
// Also one scroll step at 8x, shifted against drawn whole.
// The document comes from the model's test loader (fontTools), built once
// and untimed; a smoke run loads a few glyphs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenuBar>
#include <string>

#include "common/smoke.h"
#include "common/views_stage.h"
#include "kip/bitmaps/bitmap_window.h"
#include "kip/model/bitmap.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/model/strike_raster.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "model_support.h"

namespace {

using kip::Obj;

struct Stage : kip::bench::ViewsStage {
  Stage() : ViewsStage("kip_bitmap_window_bench", {"EmChanged", "BMCharSelection", "PointSize"}, &kip::InstallBitmapWindowClasses) {}
};

struct Window {
  bool ok = false;
  std::string error;
  Obj view = nullptr, bits = nullptr;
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
    if (!kip::testing::DumpFont(path, 0, kip::bench::SmokeLimit(40, 40), &dump, &w.error, true, false)) return w;
    Obj doc = kip::testing::BuildFontDocument(dump);
    kip::DocSetDM(doc, kip::ObjectRetain(kip::NewKipDocMan(doc)));
    Obj font = kip::TagDictGet(doc, kip::tag::font);
    const int32_t code = 'A';
    Obj strike = kip::KipDocGetBMFont(doc, kip::tag::bitmapFonts, 24, true, 2);
    Obj outline = kip::FontGetChar(font, code, nullptr, 1);
    Obj c = kip::FontGetChar(strike, code, nullptr, 1);
    if (!strike || !outline || !c) {
      w.error = "no strike character";
      return w;
    }
    kip::CharToBitmapStrike(c, outline, 0);
    Obj fw = kip::FontWinOpenDocument(doc);
    Obj bw = fw ? kip::OpenBitmapWindow(fw, code) : nullptr;
    if (!bw) {
      w.error = "no bitmap window";
      return w;
    }
    kip::Send<kip::sel::MWinSetSize_t>(bw, kip::FixedFromInt(1920 + 20), kip::FixedFromInt(1080 + 54 + 20));
    w.view = kip::BMWinBitmapView(bw);
    Obj own = kip::TagDictGet(c, kip::tag::bits);
    w.bits = own ? kip::ObjectRetain(kip::Send<kip::sel::Clone_t>(own)) : nullptr;
    w.ok = w.view && w.bits;
    if (!w.ok) w.error = "no view or bits";
    return w;
  }();
  return win;
}

void BM_DragEvent(benchmark::State& state) {
  Window& w = TheWindow();
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  kip::Send<kip::sel::ApexViewZoom_t>(w.view, kip::FixedFromInt(static_cast<int>(state.range(0))), kip::FixedFromInt(6),
                                      kip::FixedFromInt(8));
  kip::Send<kip::sel::ApexViewUpdate_t>(w.view);
  int i = 0;
  for (auto _ : state) {
    // The pencil's step: one pixel flipped in the working copy, then shown.
    const kip::FixPoint p{kip::FixedFromInt(2 + (i % 12)), kip::FixedFromInt(3 + (i / 12) % 10)};
    kip::BMPixel(w.bits, p, kip::kBitmapModeInvert);
    kip::BMViewShowBits(w.view, w.bits, nullptr, nullptr, nullptr, false);
    ++i;
  }
  state.counters["goal_ms"] = 16;
}
BENCHMARK(BM_DragEvent)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(40));

// One scroll of four strike pixels (32 device pixels at 8x), right and
// back in turn, through the clip view's scroll: the layers shift and only
// the uncovered strips are drawn (arg 0); arg 1 marks both layers dirty
// before each step, the whole redraw every scroll would cost otherwise.
void BM_ScrollStep(benchmark::State& state) {
  Window& w = TheWindow();
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  kip::Send<kip::sel::ApexViewZoom_t>(w.view, kip::FixedFromInt(8), kip::FixedFromInt(6), kip::FixedFromInt(8));
  kip::Send<kip::sel::ApexViewUpdate_t>(w.view);
  const bool whole = state.range(0) != 0;
  int i = 0;
  for (auto _ : state) {
    if (whole) kip::Send<kip::sel::MViewInvalidate_t>(w.view, nullptr);
    kip::Send<kip::sel::ApexViewScroll_t>(w.view, kip::FixedFromInt(i % 2 ? -4 : 4), 0);
    ++i;
  }
  state.SetLabel(whole ? "whole redraw" : "shifted");
}
BENCHMARK(BM_ScrollStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(40));

}  // namespace
