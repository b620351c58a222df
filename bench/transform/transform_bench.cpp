// Element > Transform over every glyph of NimbusSans-Regular.otf (a smoke
// run: the first 40): Rotate 15 degrees, then Scale uniformly 80 %, about
// the glyph origin, as the dialog's Transform button applies it through the
// document view's glyph commands (one undo step per glyph), timed, on a bare
// whole-glyph view (/0) and from the font window with every glyph selected
// (/1, its cells redrawn as the glyphs change); fontTools'
// TransformPen draws every glyph of the same file under the same transform
// into a RecordingPen in the same run (transformpen_peer.py, its own clock),
// and the ratio ours / fontTools is printed (goal at most 1).  Both results
// are compared: the glyph counts, and per glyph the box of its on-curve
// points within a unit; a difference fails the benchmark.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "common/views_stage.h"
#include "kip/app/core_services.h"
#include "kip/dialogs/transform_dialog.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/font_window.h"
#include "model_support.h"

namespace {

using namespace kip;

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Setup {
  bool ok = false;
  std::string error, path;
  kip::testing::FontDump dump;
};

Setup& Shared() {
  static Setup s = [] {
    Setup out;
    out.path = kip::testing::FindFont("NimbusSans-Regular.otf");
    if (out.path.empty()) {
      out.error = "NimbusSans-Regular.otf is missing (fonts-urw-base35)";
      return out;
    }
    FailFrame frame;
    out.ok = kip::testing::DumpFont(out.path, 0, kip::bench::SmokeLimit(100000, 40), &out.dump, &out.error, true,
                                    false);
    return out;
  }();
  return s;
}

// A document of the dump with every glyph selected, in a whole-glyph view
// of its own or in its font window.
struct Run {
  Obj doc = nullptr, manager = nullptr, view = nullptr, selection = nullptr, window = nullptr;
  Run(const kip::testing::FontDump& dump, bool fontWindow) {
    doc = kip::testing::BuildFontDocument(dump);
    manager = ObjectRetain(NewKipDocMan(doc));
    Obj font = TagDictGet(doc, tag::font);
    if (fontWindow) {
      DocSetDM(doc, manager);
      window = FontWinOpenDocument(doc);
      view = window ? FontWinView(window) : nullptr;
      if (view) Send<sel::DoSelectAll_t>(view, 210, 0);
      return;
    }
    const FixRect frame{0, 0, FixedFromInt(10), FixedFromInt(10)};
    view = NewDocumentView(kClass_VNView, frame);
    SetUserFlags(view, kViewWholeGlyphs);
    Send<sel::DMDocViewAdd_t>(manager, view);
    PostFact(Send<sel::FindMName_t>(kClass_MName, "Font"), font);
    selection = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    Send<sel::LODictForAll_t>(
        TagDictGet(font, tag::chars), [](int32_t, Obj ch, intptr_t list, Obj) {
          MListInsLast(reinterpret_cast<Obj>(list), ch);
        },
        reinterpret_cast<intptr_t>(selection), true);
    PostCharSelection(selection);
  }
  ~Run() {
    if (window) return;  // the font window keeps its document to the end of the program
    Send<sel::DMDocViewRemove_t>(manager, view);
    ObjectFree(view);
    ObjectRelease(selection);
    ObjectRelease(manager);
    ObjectRelease(doc);
  }
};

// Per glyph name, the box of its anchors in font units (glyphs without any
// left out).
std::map<std::string, Box> AnchorBoxes(Obj doc, const kip::testing::FontDump& dump) {
  std::map<std::string, Box> boxes;
  Obj font = TagDictGet(doc, tag::font);
  const double internalEm = FixedToDouble(TagDictGetMReal(font, tag::em));
  const double k = dump.unitsPerEm > 0 && internalEm > 0 ? dump.unitsPerEm / internalEm : 1;
  for (const auto& g : dump.glyphs) {
    Obj ch = FontGetChar(font, g.number, nullptr, 0);
    Obj path = ch ? TagDictGet(ch, tag::path) : nullptr;
    Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
    if (!list || !ObjectIsKindOf(list, kClass_MList)) continue;
    bool any = false;
    Box b;
    for (int32_t i = 0, n = MListSize(list); i < n; ++i) {
      Obj contour = MListAt(list, i);
      if (!contour || ObjectIsKindOf(contour, kClass_GenericCompPath)) continue;
      for (int32_t t = 0, count = Send<sel::PathCountTriples_t>(contour); t < count; ++t) {
        PathTriple p;
        Send<sel::PathGetTriple_t>(contour, t, &p);
        const double x = FixedToDouble(p.anchor.x) * k, y = FixedToDouble(p.anchor.y) * k;
        if (!any) b = {x, y, x, y};
        b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
        any = true;
      }
    }
    if (any) boxes[g.name] = b;
  }
  return boxes;
}

void BM_TransformEveryGlyph(benchmark::State& state) {
  static auto* stage = new kip::bench::ViewsStage("kip_transform_bench", {"ToolWin", "LayerWin"}, nullptr, 2000);
  (void)stage;
  FailFrame frame;
  const bool fontWindow = state.range(0) != 0;
  Setup& s = Shared();
  if (!s.ok) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  TransformOptions o = TransformDefaults(FixedToDouble(EmScaleGetEm()));
  o.centre = kCentreOrigin;
  o.steps[0].kind = kTransformRotate;
  o.steps[0].angle = 15;
  o.steps[1].kind = kTransformScaleUniform;
  o.steps[1].uniform = 80;
  double total = 0;
  std::map<std::string, Box> ours;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<Run>(s.dump, fontWindow);
    if (!run->view) {
      state.SkipWithError("no font window");
      return;
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    TransformApply(run->view, true, o);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (ours.empty()) ours = AnchorBoxes(run->doc, s.dump);
    run.reset();
    state.ResumeTiming();
  }
  const double seconds = total / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["glyphs"] = static_cast<double>(s.dump.glyphs.size());
  const char* where = fontWindow ? "from the font window" : "on a bare view";
  if (kip::bench::SmokeRun()) {
    std::printf("Transform of %zu glyphs %s: %.3f s (no fontTools figure in a smoke run)\n", s.dump.glyphs.size(),
                where, seconds);
    return;
  }
  char folder[] = "/tmp/kip-transform-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string boxes = std::string(folder) + "/peer.txt";
  const std::vector<double> peer = kip::bench::PeerNumbers(std::string(kip::testing::Python()) + " '" +
                                                           KIP_BENCH_DIR "/transformpen_peer.py' '" + s.path +
                                                           "' '" + boxes + "'");
  std::map<std::string, Box> theirs;
  {
    std::ifstream in(boxes);
    std::string name;
    Box b;
    while (in >> name >> b.x0 >> b.y0 >> b.x1 >> b.y1) theirs[name] = b;
  }
  std::remove(boxes.c_str());
  rmdir(folder);
  if (peer.size() < 2) {
    state.SkipWithError("fontTools' TransformPen did not run (python3-fonttools)");
    return;
  }
  int differ = 0;
  double worst = 0;
  for (const auto& [name, b] : ours) {
    auto it = theirs.find(name);
    if (it == theirs.end()) {
      ++differ;
      continue;
    }
    const Box& t = it->second;
    const double d = std::max({std::fabs(b.x0 - t.x0), std::fabs(b.y0 - t.y0), std::fabs(b.x1 - t.x1),
                               std::fabs(b.y1 - t.y1)});
    worst = std::max(worst, d);
    if (d > 1.0) ++differ;
  }
  state.counters["fontTools_s"] = peer[0];
  state.counters["ratio_vs_fontTools"] = peer[0] > 0 ? seconds / peer[0] : 0;
  state.counters["glyphs_fontTools"] = peer[1];
  state.counters["boxes_differing"] = differ;
  std::printf("Transform of %zu glyphs %s: Kipwriter %.3f s, fontTools TransformPen %.3f s (%.0f glyphs), "
              "ratio %.2f; %zu boxes of %zu compared, %d beyond a unit (largest difference %.3f)\n",
              s.dump.glyphs.size(), where, seconds, peer[0], peer[1], peer[0] > 0 ? seconds / peer[0] : 0.0, ours.size(),
              theirs.size(), differ, worst);
  if (static_cast<double>(s.dump.glyphs.size()) != peer[1] || ours.size() != theirs.size() || differ > 0)
    state.SkipWithError("the transformed glyphs differ from fontTools' drawing");
}
BENCHMARK(BM_TransformEveryGlyph)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

}  // namespace

BENCHMARK_MAIN();
