// The tools on the glyph with the most anchors among the first 4,096
// glyphs of member 0 of NotoSansCJK-Regular.ttc (a smoke run takes the
// first 40), in an 800 x 600 outline window at 400 %, offscreen:
//   - a drag step of the select tool with every point selected: ToolMoved
//     and the view's redraw of the selection layer with the tool's
//     feedback (goal 16 ms);
//   - the knife across the glyph: the cut and its command (the undo that
//     restores the glyph is not timed);
//   - a Rotate step: ToolMoved and the view's redraw of the rotated
//     selection with the construction line (goal 16 ms);
//   - Rotate's ToolEnd on every glyph of DejaVuSans.ttf (one command each;
//     the undos are not timed), beside fontTools' TransformPen turning
//     every glyph into a RecordingPen in the same run (ratio printed as
//     the counter "fontTools/ours").
// No peer program has these tools, so there is no peer figure.  The
// fontTools dump runs once, untimed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenuBar>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/paths.h"
#include "kip/model/style.h"
#include "kip/platform/application.h"
#include "kip/platform/port.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/testing/oracles.h"
#include "kip/tools/construction.h"
#include "kip/tools/tools.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "kip/views/outline_interaction.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"
#include "model_support.h"

namespace {

using namespace kip;

class BenchPrefs : public PreferenceService {
 public:
  // The other preferences go to the free function. The leading ::kip:: is needed because a plain
  // PrefGetValue inside this class would find this override and call itself without end.
  int32_t PrefGetValue(int n) override { return n == 24 ? 2000 : ::kip::PrefGetValue(n); }
};

// The one set-up that the benchmarks share. While ok is false the benchmarks skip with the text in
// error, and the object pointers may still be null.
struct Stage {
  bool ok = false;
  std::string error;
  Obj doc = nullptr, manager = nullptr, glyph = nullptr, window = nullptr, view = nullptr;
  int32_t anchors = 0;
};

// Builds the stage on the first call, inside the initializer of a static, so later calls return
// the same object. A set-up that failed is therefore not tried again: each later benchmark skips
// with the same error.
Stage& TheStage() {
  static Stage* s = [] {
    auto* st = new Stage;  // lives to the end of the program
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    // A value already in the environment wins; an empty one counts as unset.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // outlast the lambda.
    static int argc = 1;
    static char name[] = "kip_tools_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives to the end of the program
    // Static for the same reason: the addresses of prefs and services are handed out below and
    // must stay valid after the lambda has returned.
    static FailFrame frame;
    static BenchPrefs prefs;
    static DefaultModelServices services;
    InstallAppServices();
    SetPreferenceService(&prefs);
    SetDefaultPreferences();
    SetToolPreferenceDefaults(PrefGetPtr(47), 836);
    InstallKipDocMan();
    InstallDocumentViewClasses();
    // Answers each alert with OK, whatever it says, as nobody is there to click during a run.
    SetAlertAnswerHook([](const AlertContent&) { return static_cast<int>(kAlertIdOK); });
    for (const char* n : {"Font", "CharSelection", "KeyView", "WindowList", "MainWindow", "RefsChanged", "CmdStack",
                          "DictChanged", "ToolWin", "LayerWin"})
      ObjectRelease(InternMName(n));
    DocWindowList();
    AppBaseBlackBoard();
    SetFactRouting(true);
    SetModelServices(&services);
    SetModelClock(&kip::testing::FixedTestClock);
    FilerSetTagNames(&TagNameOf, &TagNumberOf);
    auto* bar = new QMenuBar;  // lives to the end of the program
    // One description feeds both the Qt bar and the MMenu laid over it, so the two agree on their
    // items.
    const std::vector<MenuDesc> desc = MenuBarDescription();
    BuildMenuBar(bar, desc);
    auto* menu = new MMenu(bar, Mml3FromDescription(desc));
    menu->BecomeActive();
    InstallFontWindowClasses();
    InstallOutlineWindowClasses();
    PortInit(33);
    InstallScreenPortProcs();
    PrefGetPtr(57)[0] = 0xFF;
    InstallToolClasses();
    MakeToolSingletons();
    Send<sel::AAppSetTool_t>(ApplicationObject(), ToolOfId(kToolIdSelect));
    const std::string path = kip::testing::FindFont("NotoSansCJK-Regular.ttc");
    if (path.empty()) {
      st->error = "NotoSansCJK-Regular.ttc is missing (fonts-noto-cjk)";
      return st;
    }
    kip::testing::FontDump dump;
    // On failure the message is whatever DumpFont put in st->error; ok is still false, so the
    // benchmarks skip.
    if (!kip::testing::DumpFont(path, 0, kip::bench::SmokeLimit(4096, 40), &dump, &st->error, true, false)) return st;
    st->doc = kip::testing::BuildFontDocument(dump);
    st->manager = ObjectRetain(NewKipDocMan(st->doc));
    DocSetDM(st->doc, st->manager);
    Obj font = TagDictGet(st->doc, tag::font);
    for (const auto& g : dump.glyphs) {
      Obj ch = FontGetChar(font, g.number, nullptr, 0);
      Obj outline = ch ? TagDictGet(ch, tag::path) : nullptr;
      const int32_t n = outline ? Send<sel::PathCountTriples_t>(outline) : 0;
      // Strictly greater, from a start of 0: a glyph without an outline is not chosen, and the
      // first of equals wins. Counts of 12, 40 and 40 pick the second glyph.
      if (n > st->anchors) {
        st->anchors = n;
        st->glyph = ch;
      }
    }
    if (!st->glyph) {
      st->error = "no glyph with an outline";
      return st;
    }
    Obj fw = FontWinOpenDocument(st->doc);
    st->window = DoOpenOutlineChar(fw, TagDictGetLong(st->glyph, tag::charNum));
    Send<sel::MWinSetSize_t>(st->window, FixedFromInt(800), FixedFromInt(600));
    st->view = OutlineWinView(st->window);
    Send<sel::MViewBecomeKey_t>(st->view);
    // Not popped again here, so the glyph stays pushed on this manager for the benchmarks that
    // follow; the knife's undo does no push of its own.
    Send<sel::DMCharBBsPush_t>(st->manager, st->glyph);
    FixRect box;
    CharGetBBox(st->glyph, &box);
    // 4 << 16 is 4.0 in 16.16, the 400 % zoom. Halving each edge before adding keeps the sum
    // within the range of the edges: 100.0 and 900.0 give 50.0 + 450.0 = 500.0.
    Send<sel::ApexViewZoom_t>(st->view, EmScaleToUser(4 << 16), box.left / 2 + box.right / 2,
                              box.bottom / 2 + box.top / 2);
    OLViewSetFlags(st->view, kOLShowPoints, 0);
    Send<sel::OLViewSelectAll_t>(st->view, true);
    // Set last, so that each early return above leaves it false.
    st->ok = true;
    return st;
  }();
  return *s;
}

// Declares st in the caller's scope and may return from the caller, so it belongs at the top level
// of a function returning void, once per function. Wrapping it in a block would hide st from the
// code after it.
#define NEED_STAGE(state)                       \
  Stage& st = TheStage();                       \
  if (!st.ok) {                                 \
    (state).SkipWithError(st.error.c_str());    \
    return;                                     \
  }

// Times the moves only: the press and TrackBegin come before the loop. The selection is the one
// made when the stage was built.
void BM_SelectToolDragStepAllSelected(benchmark::State& state) {
  NEED_STAGE(state);
  Obj tool = ToolOfId(kToolIdSelect);
  PostCharSelection(st.glyph);
  FixRect box;
  CharGetBBox(st.glyph, &box);
  // Grab the whole selection at its first anchor.
  PathTriple t;
  Send<sel::PathGetTriple_t>(TagDictGet(st.glyph, tag::path), 0, &t);
  // Tool calls run between focus and unfocus of the view; the tracking message follows once the
  // view is unfocused. Each move below keeps this order.
  Send<sel::MViewFocus_t>(st.view);
  Send<sel::ToolBegin_t>(tool, t.anchor.x, t.anchor.y, st.manager, 1);
  Send<sel::MViewUnfocus_t>(st.view);
  Send<sel::BBReceiver_t>(st.view, InternMName("TrackBegin"), tool);
  Fixed step = 0;
  for (auto _ : state) {
    // Runs through 1.0 to 39.0 and back to 0. The pointer is worked out from the first anchor and
    // not from the last position, so it doesn't drift however many iterations run: at step 5.0 an
    // anchor at (100, 200) gives (105, 195).
    step = (step + (1 << 16)) % (40 << 16);
    Send<sel::MViewFocus_t>(st.view);
    Send<sel::ToolMoved_t>(tool, t.anchor.x + step, t.anchor.y - step, st.manager);
    Send<sel::MViewUnfocus_t>(st.view);
    Send<sel::BBReceiver_t>(st.view, InternMName("TrackMoved"), tool);
  }
  Send<sel::BBReceiver_t>(st.view, InternMName("TrackEnd"), tool);
  state.counters["anchors"] = st.anchors;
}
BENCHMARK(BM_SelectToolDragStepAllSelected)->Unit(benchmark::kMillisecond);

void BM_KnifeAcrossTheGlyph(benchmark::State& state) {
  NEED_STAGE(state);
  Obj knife = ToolOfId(kToolIdKnife);
  PostCharSelection(st.glyph);
  FixRect box;
  CharGetBBox(st.glyph, &box);
  // 1 << 14 is a quarter of a unit. With whole-numbered edges the middle ends in .0 or .5, so the
  // cut starts at .25 or .75 and not on a whole coordinate: edges 0 and 800 give 400.25.
  const Fixed y = box.bottom / 2 + box.top / 2 + (1 << 14);
  for (auto _ : state) {
    Send<sel::MViewFocus_t>(st.view);
    // The stroke starts 10 units left of the box and ends 10 units right of it, 3 units higher, so
    // it spans the full width: a box from 0 to 1000 is cut from -10 to 1010.
    Send<sel::ToolBegin_t>(knife, box.left - (10 << 16), y, st.manager, 1);
    Send<sel::ToolMoved_t>(knife, box.right + (10 << 16), y + (3 << 16), st.manager);
    Send<sel::ToolEnd_t>(knife, st.manager);
    Send<sel::MViewUnfocus_t>(st.view);
    // The undo gives the next iteration the uncut glyph; otherwise the cuts would pile up and each
    // pass would time a different outline.
    state.PauseTiming();
    Send<sel::DMCmdUndoIt_t>(st.manager);
    state.ResumeTiming();
  }
  // The count taken at set-up, before any cut.
  state.counters["anchors"] = st.anchors;
}
BENCHMARK(BM_KnifeAcrossTheGlyph)->Unit(benchmark::kMillisecond);

void BM_RotateToolMovedWithFeedback(benchmark::State& state) {
  NEED_STAGE(state);
  Obj tool = ToolOfId(kToolIdRotate);
  if (!tool) {
    state.SkipWithError("the rotate tool is not built");
    return;
  }
  PostCharSelection(st.glyph);
  FixRect box;
  CharGetBBox(st.glyph, &box);
  const Fixed cx = box.left / 2 + box.right / 2, cy = box.bottom / 2 + box.top / 2;
  Send<sel::MViewFocus_t>(st.view);
  Send<sel::ToolBegin_t>(tool, cx, cy, st.manager, 1);
  Send<sel::MViewUnfocus_t>(st.view);
  Send<sel::BBReceiver_t>(st.view, InternMName("TrackBegin"), tool);
  int step = 0;
  for (auto _ : state) {
    // Ten degrees a step, from 10 to 350 and then 0. The pointer sits on a circle of 100 units
    // round the centre of the box, so step 9 (90 degrees) puts it about 100 units straight above
    // the pivot.
    step = (step + 1) % 36;
    const Fixed dx = FixedMul(FixedCosDeg(FixedFromInt(step * 10)), 100 << 16);
    const Fixed dy = FixedMul(FixedSinDeg(FixedFromInt(step * 10)), 100 << 16);
    Send<sel::MViewFocus_t>(st.view);
    Send<sel::ToolMoved_t>(tool, cx + dx, cy + dy, st.manager);
    Send<sel::MViewUnfocus_t>(st.view);
    Send<sel::BBReceiver_t>(st.view, InternMName("TrackMoved"), tool);
  }
  Send<sel::BBReceiver_t>(st.view, InternMName("TrackEnd"), tool);
  state.counters["anchors"] = st.anchors;
}
BENCHMARK(BM_RotateToolMovedWithFeedback)->Unit(benchmark::kMillisecond);

// fontTools turning every glyph by 30 degrees about (100, 100); prints the
// seconds.
const char* const kTransformPenPeer = R"(
import sys, time, math
from fontTools.ttLib import TTFont
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.misc.transform import Identity
gs = TTFont(sys.argv[1]).getGlyphSet()
t = Identity.translate(100, 100).rotate(math.radians(30)).translate(-100, -100)
names = list(gs.keys())
start = time.perf_counter()
for n in names:
    rec = RecordingPen()
    gs[n].draw(TransformPen(rec, t))
print(time.perf_counter() - start)
)";

// Works on its own document and manager with no window, so no redraw is in the figure. It still
// needs the stage for the classes and tools, and skips if that failed, even though the CJK glyph
// isn't used.
void BM_RotateToolEndEveryDejaVuGlyph(benchmark::State& state) {
  NEED_STAGE(state);  // the program's set-up
  static Obj doc = nullptr, manager = nullptr;
  static std::vector<Obj> glyphs;
  static std::string path;
  // The statics keep the document across calls of this function. doc is set only once the dump has
  // succeeded, so a failed load is tried again on the next call.
  if (!doc) {
    path = kip::testing::FindFont("DejaVuSans.ttf");
    if (path.empty()) {
      state.SkipWithError("DejaVuSans.ttf is missing (fonts-dejavu-core)");
      return;
    }
    kip::testing::FontDump dump;
    std::string error;
    if (!kip::testing::DumpFont(path, 0, kip::bench::SmokeLimit(100000, 10), &dump, &error, true, false)) {
      state.SkipWithError(error.c_str());
      return;
    }
    doc = kip::testing::BuildFontDocument(dump);
    manager = ObjectRetain(NewKipDocMan(doc));
    DocSetDM(doc, manager);
    Obj font = TagDictGet(doc, tag::font);
    // Characters without a path are left out, so the "glyphs" counter can be lower than the number
    // dumped.
    for (const auto& g : dump.glyphs)
      if (Obj ch = FontGetChar(font, g.number, nullptr, 0); ch && TagDictGet(ch, tag::path)) glyphs.push_back(ch);
  }
  Obj tool = ToolOfId(kToolIdRotate);
  const Fixed c = 100 << 16;
  // Pressed at (100, 100) and moved to about (186.6, 150), the pointer lies at 30 degrees from the
  // pivot: the same turn about the same point as in the fontTools script.
  const Fixed dx = FixedMul(FixedCosDeg(30 << 16), 100 << 16), dy = FixedMul(FixedSinDeg(30 << 16), 100 << 16);
  double oursSeconds = 0;
  for (auto _ : state) {
    // A clock of our own beside the library's, since the ratio below needs the seconds. It is read
    // before the pause, so the undos stay out of both.
    const auto begun = std::chrono::steady_clock::now();
    for (Obj ch : glyphs) {
      PostCharSelection(ch);
      Send<sel::ToolBegin_t>(tool, c, c, manager, 1);
      Send<sel::ToolMoved_t>(tool, c + dx, c + dy, manager);
      Send<sel::ToolEnd_t>(tool, manager);
    }
    oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    state.PauseTiming();
    // Each ToolEnd left a command on its own glyph, so each glyph is attached and pushed before
    // its undo, then popped and detached in reverse order. Without the undos a second pass would
    // start from outlines already turned by 30 degrees.
    for (Obj ch : glyphs) {
      Send<sel::DMAttachCharBB_t>(manager, ch);
      Send<sel::DMCharBBsPush_t>(manager, ch);
      Send<sel::DMCmdUndoIt_t>(manager);
      Send<sel::DMCharBBsPop_t>(manager, ch);
      Send<sel::DMDetachCharBB_t>(manager, ch);
    }
    state.ResumeTiming();
  }
  state.counters["glyphs"] = static_cast<double>(glyphs.size());
  if (!kip::bench::SmokeRun()) {
    const std::string script = "/tmp/kip_bench_transformpen.py";
    if (FILE* f = std::fopen(script.c_str(), "w")) {
      std::fputs(kTransformPenPeer, f);
      std::fclose(f);
      const double peer = kip::bench::PeerLastNumber(std::string(kip::testing::Python()) + " " + script + " '" +
                                                     path + "'");
      // Seconds of one pass over the glyphs, to match the script, which draws each glyph once.
      const double ours = state.iterations() > 0 ? oursSeconds / static_cast<double>(state.iterations()) : 0;
      state.counters["fontTools_s"] = peer;
      // Above 1 means ours is faster: 0.6 s against 0.2 s gives 3.
      if (ours > 0) state.counters["fontTools/ours"] = peer / ours;
      std::printf("Rotate ToolEnd on %zu glyphs: %.3f s, fontTools TransformPen %.3f s, fontTools/ours %.2f\n",
                  glyphs.size(), ours, peer, ours > 0 ? peer / ours : 0.0);
    }
  }
}
// The iteration count is fixed, so the library doesn't choose its own; one iteration is already a
// pass over the whole font.
BENCHMARK(BM_RotateToolEndEveryDejaVuGlyph)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

}  // namespace

// The stage is built by the first benchmark that runs and not at start-up, so merely listing the
// benchmarks doesn't load a font.
BENCHMARK_MAIN();
