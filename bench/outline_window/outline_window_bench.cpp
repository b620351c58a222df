// The outline window on the glyph with most points among the first 32,767
// glyphs of member 0 of NotoSansCJK-Regular.ttc, offscreen, 800 x 600:
// - one drag step at 400 % with every point selected (goal 16 ms): the
//   lower buffer copied into the root buffer, the selection layer (point
//   markers) and a fixture tool's feedback (the selection dragged, drawn
//   by DrawPathDragFeedback) over it, the root copied to the window;
// - a full redraw (every overlay rebuilt);
// - fit (DoFitInWindow and the redraw it causes).
// The document comes from the model's test loader (fontTools), built once
// and untimed.  A smoke run loads a few glyphs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenuBar>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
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
#include "kip/model/paths.h"
#include "kip/platform/antialias.h"
#include "kip/platform/port.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/edit_drawing.h"
#include "kip/views/font_window.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"
#include "kip/views/tool_protocol.h"
#include "model_support.h"

namespace {

using kip::Obj;

// Prepares the environment that the outline window runs in. The base class constructor runs first,
// with the message names and the class installer; the screen procedures, GDI+ and the preferences
// follow in the body. The three Track names are the ones that Fact later sends to the view, so
// both places have to spell them alike.
struct Stage : kip::bench::ViewsStage {
  Stage()
      : ViewsStage("kip_outline_window_bench", {"ToolWin", "LayerWin", "TrackBegin", "TrackMoved", "TrackEnd"},
                   &kip::InstallOutlineWindowClasses, 2000) {
    kip::InstallScreenPortProcs();
    kip::StartGdiplus();
    kip::PrefGetPtr(57)[0] = 0xFF;
    kip::PrefSetValue(63, 2);
    kip::PrefSetValue(64, 2);
  }
};

// The fixture tool: the selection dragged by the tool's offset, drawn as
// the tools draw it.
kip::Fixed gDragX = 0, gDragY = 0;
// Null until Cjk has opened the window; FixtureFeedback then draws nothing.
Obj gDragged = nullptr;
// The offset comes from the two globals, which the drag benchmark sets before each TrackMoved. The
// rectangle is emptied first, so a call without a path reports an empty area and not whatever the
// caller had in it.
void FixtureFeedback(Obj, Obj, bool, kip::FixRect* rect) {
  kip::Matrix m;
  kip::MatrixSetTranslate(&m, gDragX, gDragY);
  *rect = kip::FixRect{};
  if (Obj path = gDragged ? kip::TagDictGet(gDragged, kip::tag::path) : nullptr)
    kip::DrawPathDragFeedback(path, kip::kDragPoints, 0, m, false, rect, nullptr);
}

// What the three benchmarks share. ok is set as the last step of the setup, so every early return
// leaves it false, and error then holds the text shown for the skipped benchmark.
struct Window {
  bool ok = false;
  std::string error;
  Obj doc = nullptr, glyph = nullptr, fontWindow = nullptr, window = nullptr, view = nullptr, tool = nullptr;
  size_t points = 0;
  std::string name;
};

// Counts points by the letter that starts each line: 1 for m or l, 2 for q, 3 for c, and 0 for
// anything else. Lines starting with m, l, c and q give 1 + 1 + 3 + 2 = 7. An empty line leaves op
// at 0 and adds nothing.
size_t PointsOf(const std::vector<std::string>& outline) {
  size_t n = 0;
  for (const std::string& line : outline) {
    std::istringstream f(line);
    char op = 0;
    f >> op;
    n += op == 'm' || op == 'l' ? 1 : op == 'q' ? 2 : op == 'c' ? 3 : 0;
  }
  return n;
}

// Callback for ForAllCompPaths, called with each contour. It sets the flag directly in the
// contour's own records, hence the const_cast, and keeps their other flags. A contour without
// records is passed over.
void SelectAll(Obj contour, const kip::Matrix&, void*) {
  auto* records = const_cast<kip::PathPoint*>(kip::PointArrayRecords(contour));
  for (int32_t i = 0; records && i < kip::PointArrayCount(contour); ++i) records[i].flags |= kip::kPointSelected;
}

// The setup runs once, on the first call, and all benchmarks get the same window. A failure is
// kept as well and not tried again. Changes that one benchmark makes to the view are still there
// for the next.
Window& Cjk() {
  static Window w = [] {
    static Stage* stage = new Stage;  // lives to the end of the program
    (void)stage;
    Window w;
    const std::string path = kip::testing::FindFont("NotoSansCJK-Regular.ttc");
    if (path.empty()) {
      w.error = "NotoSansCJK-Regular.ttc is missing";
      return w;
    }
    kip::testing::FontDump dump;
    if (!kip::testing::DumpFont(path, 0, kip::bench::SmokeLimit(kip::kMaxFontGlyphs, 40), &dump, &w.error, true,
                                false))
      return w;
    // The comparison is strict, so the first glyph wins a tie: counts of 5, 9 and 9 choose index
    // 1.
    size_t best = 0;
    for (size_t i = 0; i < dump.glyphs.size(); ++i)
      if (PointsOf(dump.glyphs[i].outline) > PointsOf(dump.glyphs[best].outline)) best = i;
    w.points = PointsOf(dump.glyphs[best].outline);
    w.name = dump.glyphs[best].name;
    w.doc = kip::testing::BuildFontDocument(dump);
    Obj font = kip::TagDictGet(w.doc, kip::tag::font);
    kip::DocSetDM(w.doc, kip::ObjectRetain(kip::NewKipDocMan(w.doc)));
    // The same code fetches the glyph and opens its window, so the points selected below belong to
    // the glyph on show.
    const int32_t code = dump.glyphs[best].number;
    bool created = false;
    w.glyph = kip::FontGetChar(font, code, &created, 0);
    w.fontWindow = kip::FontWinOpenDocument(w.doc);
    w.window = w.fontWindow ? kip::DoOpenOutlineChar(w.fontWindow, code) : nullptr;
    if (!w.window || !w.glyph) {
      w.error = "no outline window";
      return w;
    }
    // The size comes before the fit and the zoom, because fitting depends on the room in the
    // window.
    kip::Send<kip::sel::MWinSetSize_t>(w.window, kip::FixedFromInt(800), kip::FixedFromInt(600));
    w.view = kip::OutlineWinView(w.window);
    kip::ForAllCompPaths(w.glyph, &SelectAll, nullptr);
    kip::OLViewSetFlags(w.view, kip::kOLShowPoints, 0);
    // 400 % centred on the glyph.
    kip::Send<kip::sel::DoFitInWindow_t>(w.view, 0, 0);
    kip::FixRect box{};
    kip::CharGetBBox(w.glyph, &box);
    const kip::Fixed scale = kip::Send<kip::sel::OLViewMagnifyScale_t>(w.view, 6);
    // The centre is the middle of the glyph's box: left 100 and right 900 give 500, bottom -120
    // and top 880 give 380.
    kip::Send<kip::sel::ApexViewZoom_t>(w.view, scale, (box.left + box.right) / 2, (box.bottom + box.top) / 2);
    // Gives the class the feedback method before its tool object is made. The drag benchmark
    // passes that object with each Track message, which is how the view comes to FixtureFeedback.
    // The tool is retained because it has to last through all the benchmarks.
    kip::SetMethod<kip::sel::ToolGrafFeedback_t>(static_cast<kip::ClassIndex>(37), &FixtureFeedback);
    w.tool = kip::ObjectRetain(kip::ObjectNew(static_cast<kip::ClassIndex>(37), 0));
    gDragged = w.glyph;
    std::printf("%s: glyph %s with %zu points, magnification %.0f %%\n", path.c_str(), w.name.c_str(), w.points,
                kip::FixedToDouble(kip::OLViewMagnification(w.view)) * 100);
    w.ok = true;
    return w;
  }();
  return w;
}

// A macro, since its return has to leave the benchmark function that uses it.
#define NEED(state, w)                        \
  if (!(w).ok) {                              \
    (state).SkipWithError((w).error.c_str()); \
    return;                                   \
  }

// Sends the message straight to the view's receiver under an interned name. The name's reference
// is given up once the send returns.
void Fact(Obj view, const char* name, Obj value) {
  Obj n = kip::InternMName(name);
  kip::Send<kip::sel::BBReceiver_t>(view, n, value);
  kip::ObjectRelease(n);
}
// The dirty flag comes first, so that the display call rebuilds the overlays and does not just
// show what is already in the buffers.
void Redraw(Obj view) {
  kip::OLViewSetFlags(view, kip::kOLDirty, 0);
  kip::Send<kip::sel::MViewDisplay_t>(view, nullptr, 0);
}

// The redraw and TrackBegin are untimed, so the first measured step finds its buffers ready.
// TrackEnd closes the drag before another benchmark uses the view.
void BM_CjkDragStepAllSelected(benchmark::State& state) {
  Window& w = Cjk();
  NEED(state, w);
  Redraw(w.view);
  Fact(w.view, "TrackBegin", w.tool);
  int step = 0;
  for (auto _ : state) {
    ++step;
    // The remainders change the offset at every step, so no step repeats the one before: step 1
    // gives (1, 1), step 7 gives (0, 2), and the pattern starts again after 35 steps.
    gDragX = kip::FixedFromInt(step % 7);
    gDragY = kip::FixedFromInt(step % 5);
    Fact(w.view, "TrackMoved", w.tool);
  }
  Fact(w.view, "TrackEnd", w.tool);
  state.counters["points"] = static_cast<double>(w.points);
}
BENCHMARK(BM_CjkDragStepAllSelected)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(50));

void BM_CjkFullRedraw(benchmark::State& state) {
  Window& w = Cjk();
  NEED(state, w);
  for (auto _ : state) Redraw(w.view);
  state.counters["points"] = static_cast<double>(w.points);
}
BENCHMARK(BM_CjkFullRedraw)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(20));

// Registered last because it leaves the view at the fitted scale, while the other two are meant to
// run at 400 %. Only its first pass can start from that scale; later ones start from where the
// pass before left the view.
void BM_CjkFit(benchmark::State& state) {
  Window& w = Cjk();
  NEED(state, w);
  for (auto _ : state) {
    kip::Send<kip::sel::DoFitInWindow_t>(w.view, 0, 0);
    kip::Send<kip::sel::MViewDisplay_t>(w.view, nullptr, 0);
  }
}
BENCHMARK(BM_CjkFit)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(20));

}  // namespace
