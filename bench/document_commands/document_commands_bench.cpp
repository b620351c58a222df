// Clear, Copy then Paste, Set width (110 %) and Transform (Rotate 90, then
// Move 100) of every DejaVu Sans glyph
// through the document view's commands (one undo step per glyph), timed, with the
// objects the undo steps keep; FontForge runs the same jobs in the same run
// (fontforge_peer.py) and the ratios are printed.  Machines here are shared:
// absolute times are indications only.  A smoke run takes the first 40
// glyphs and leaves FontForge out.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "common/smoke.h"
#include "kip/app/core_services.h"
#include "kip/app/preferences.h"
#include "kip/app/scrap.h"
#include "kip/dialogs/transform_dialog.h"
#include "kip/runtime/em_scale.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/font_commands.h"
#include "model_support.h"

namespace {

using namespace kip;

// Runs glyph commands over a whole font document and measures their time and the live objects they
// leave. Each benchmark hands a job to Bench, which installs the services, builds a new Run for
// each iteration, times the job on that Run's view and passes the mean seconds and the object
// count to Report. Setup is filled once and shared: it holds the font dump the Runs are built from
// and the FontForge seconds that Report looks up by job name.
class Depth : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? 32767 : 0; }
};

struct Setup {
  // Stays false when the font is not found or its dump fails; Bench then skips.
  bool ok = false;
  kip::testing::FontDump dump;
  // FontForge's seconds by job name. A figure is found only under the very name given to Bench,
  // such as "copypaste". Empty in a smoke run, without the fontforge module or when the script
  // fails.
  std::map<std::string, double> peer;
};

// The dump and the FontForge run happen on the first call. Bench makes that call before its timed
// loop, so neither is counted in a job's time.
Setup& Shared() {
  static Setup s = [] {
    Setup out;
    const std::string path = kip::testing::FindFont("DejaVuSans.ttf");
    if (path.empty()) return out;
    std::string error;
    FailFrame frame;
    out.ok = kip::testing::DumpFont(path, 0, kip::bench::SmokeLimit(kMaxFontGlyphs, 40), &out.dump, &error, true,
                                    false);
    if (kip::bench::SmokeRun() || !kip::testing::HavePythonModule("fontforge")) return out;
    char file[] = "/tmp/kip-bench-XXXXXX";
    // mkstemp creates the file and fills in a unique name. Only the name is needed, as the
    // script's results are read back through it, so the descriptor is closed at once.
    const int fd = mkstemp(file);
    if (fd >= 0) {
      close(fd);
      const std::string cmd = std::string(kip::testing::Python()) + " " + KIP_BENCH_DIR + "/fontforge_peer.py " + path +
                              " " + file + " > /dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(file);
        std::string name;
        double seconds;
        while (in >> name >> seconds) out.peer[name] = seconds;
      }
      std::remove(file);
    }
    return out;
  }();
  return s;
}

// The state of one iteration. The jobs change the document, so each iteration needs a fresh one.
struct Run {
  Obj doc = nullptr, manager = nullptr, view = nullptr, selection = nullptr;
  explicit Run(const kip::testing::FontDump& dump) {
    // Released in the destructor without a retain here: Run takes over the reference
    // BuildFontDocument answers, while manager and selection are retained first.
    doc = kip::testing::BuildFontDocument(dump);
    manager = ObjectRetain(NewKipDocMan(doc));
    const FixRect frame{0, 0, FixedFromInt(10), FixedFromInt(10)};
    view = NewDocumentView(kClass_VNView, frame);
    SetUserFlags(view, kViewWholeGlyphs);
    Send<sel::DMDocViewAdd_t>(manager, view);
    Obj font = TagDictGet(doc, tag::font);
    PostFact(Send<sel::FindMName_t>(kClass_MName, "Font"), font);
    selection = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    // The callback captures nothing, so the selection list travels through the integer argument
    // and is cast back inside.
    Send<sel::LODictForAll_t>(
        TagDictGet(font, tag::chars), [](int32_t, Obj ch, intptr_t list, Obj) {
          MListInsLast(reinterpret_cast<Obj>(list), ch);
        },
        reinterpret_cast<intptr_t>(selection), true);
    PostCharSelection(selection);
  }
  ~Run() {
    // The view leaves the manager before it is freed, while both still exist.
    Send<sel::DMDocViewRemove_t>(manager, view);
    ObjectFree(view);
    ObjectRelease(selection);
    // Empties the clipboard, so that what a Copy put there does not outlive the iteration.
    ClipboardEmptyScrap();
    ObjectRelease(manager);
    ObjectRelease(doc);
  }
};

// The glyph views' paste: the clipboard glyph's outline and width.
int32_t BenchPasteChar(Obj, Obj clip, Obj command) {
  // A clipboard glyph without an outline passes on only its width. The outline is cloned, so the
  // command does not share the clipboard's own path object.
  if (Obj path = TagDictGet(clip, tag::path)) {
    Obj copy = Send<sel::Clone_t>(path);
    HeldRef hold(copy);
    TagDictPutObj(command, tag::path, 0, copy);
    Send<sel::TagDictChanged_t>(command, tag::path);
  }
  TagDictPutMReal(command, tag::width, 0, TagDictGetMReal(clip, tag::width));
  Send<sel::TagDictChanged_t>(command, tag::width);
  return 0;
}

// `seconds` is the mean of one iteration. The ratio is ours / theirs: 0.5 s against FontForge's 2
// s gives 0.25, and below 1 Kipwriter is faster. Without a figure for the job only our time is
// printed.
void Report(benchmark::State& state, const char* job, double seconds, size_t objects) {
  state.counters["undo_objects"] = static_cast<double>(objects);
  const Setup& s = Shared();
  auto it = s.peer.find(job);
  if (it != s.peer.end() && seconds > 0) {
    state.counters["fontforge_s"] = it->second;
    state.counters["ratio_vs_fontforge"] = seconds / it->second;
    std::printf("%s: Kipwriter %.3f s, FontForge %.3f s, ratio %.2f\n", job, seconds, it->second,
                seconds / it->second);
  } else {
    std::printf("%s: Kipwriter %.3f s (no FontForge figure: %s)\n", job, seconds,
                kip::bench::SmokeRun() ? "smoke run" : "python3-fontforge missing");
  }
}

template <typename Job>
void Bench(benchmark::State& state, const char* name, Job job) {
  int argc = 1;
  char arg0[] = "bench";
  char* argv[] = {arg0, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  FailFrame frame;
  InstallAppServices();
  // Handed over by address and still installed when Bench returns, so it has to be static; the
  // model services below are static for the same reason.
  static Depth depth;
  SetPreferenceService(&depth);
  static DefaultModelServices services;
  SetModelServices(&services);
  InstallKipDocMan();
  InstallDocumentViewClasses();
  SetMethod<sel::PasteChar_t>(kClass_VNView, &BenchPasteChar);
  Setup& s = Shared();
  if (!s.ok) {
    state.SkipWithError("DejaVuSans.ttf or fontTools missing");
    return;
  }
  double total = 0;
  size_t objects = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<Run>(s.dump);
    // Counted once the Run stands, so the document's own objects drop out of the difference.
    const size_t before = ObjectLiveCount();
    state.ResumeTiming();
    // A separate clock around the job alone feeds Report; the library's pauses keep building and
    // teardown out of its own figure.
    const auto start = std::chrono::steady_clock::now();
    job(run->view);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    // Must be read before run.reset(), which releases the document and manager. Each iteration
    // overwrites it, so the last one is reported.
    objects = ObjectLiveCount() - before;
    run.reset();
    state.ResumeTiming();
  }
  Report(state, name, total / static_cast<double>(state.iterations()), objects);
}

void BM_ClearEveryGlyph(benchmark::State& state) {
  Bench(state, "clear", [](Obj view) { Send<sel::DoClear_t>(view, 170, 0); });
}
void BM_CopyPasteEveryGlyph(benchmark::State& state) {
  Bench(state, "copypaste", [](Obj view) {
    Send<sel::DoCopy_t>(view, 150, 0);
    Send<sel::DoPaste_t>(view, 160, 0);
  });
}
// Set width with the dialog answering "add 10 percent" for every glyph.
void BM_SetWidthEveryGlyph(benchmark::State& state) {
  InstallFontCommands();
  FontCommandDialogs dialogs;
  dialogs.setWidth = [](Fixed, Fixed, Fixed, Fixed, SetWidthAnswer* answer) {
    *answer = SetWidthAnswer{2, 10};
    return true;
  };
  SetFontCommandDialogs(dialogs);
  Bench(state, "setwidth", [](Obj view) { Send<sel::DoSetWidth_t>(view, 575, 0); });
  // Takes the canned answer out again, so it does not reach a later benchmark.
  SetFontCommandDialogs({});
}
// Transform: Rotate 90 about the origin, then Move (100, 0), the options
// the dialog answers, applied to every glyph (one undo step each).
void BM_TransformEveryGlyph(benchmark::State& state) {
  Bench(state, "transform", [](Obj view) {
    // Only the centre and the first two steps are changed; the rest stays as the defaults for the
    // current em leave it.
    TransformOptions o = TransformDefaults(FixedToDouble(EmScaleGetEm()));
    o.centre = kCentreOrigin;
    o.steps[0].kind = kTransformRotate;
    o.steps[0].angle = 90;
    o.steps[1].kind = kTransformMove;
    o.steps[1].move[0] = 100;
    o.steps[1].move[1] = 0;
    TransformApply(view, true, o);
  });
}
// One fixed iteration: otherwise the library would repeat the job to fill its minimum time,
// rebuilding the whole document on each pass.
BENCHMARK(BM_ClearEveryGlyph)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPasteEveryGlyph)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetWidthEveryGlyph)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformEveryGlyph)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
