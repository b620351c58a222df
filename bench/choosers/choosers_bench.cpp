// The string-list chooser, offscreen (goal 16 ms each, no peer):
// - first paint of a MultiSelWindow over 2,340 names (the largest list);
// - one type-ahead key (binary search, reselection, scroll into view and
//   the repaint it asks for);
// - one row scrolled by the Down key, with its repaint.
// The names are synthetic ("a0000" … spread over the alphabet) so that no
// font or oracle is needed.  A smoke run takes 40 names.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "common/smoke.h"
#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/preferences.h"
#include "kip/platform/doc_window_proc.h"
#include "kip/platform/port.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/views/document_view.h"
#include "kip/views/list_views.h"
#include "kip/views/text_edit.h"

namespace {

using kip::Obj;

class BenchPrefs : public kip::PreferenceService {
 public:
  int32_t PrefGetValue(int) override { return 0; }
};

struct Stage {
  Stage() {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    app = std::make_unique<QApplication>(argc, argv);
    kip::InstallAppServices();
    kip::SetPreferenceService(&prefs);
    kip::SetDefaultPreferences();
    kip::InstallDocumentViewClasses();
    kip::InstallListViewClasses();
    kip::PortInit(33);
  }
  int argc = 1;
  char name[24] = "kip_choosers_bench";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> app;
  kip::FailFrame frame;
  BenchPrefs prefs;
};
Stage& TheStage() {
  static Stage* s = new Stage;  // lives to the end of the program
  return *s;
}

int NameCount() { return kip::bench::SmokeLimit(2340, 40); }

Obj Names() {
  Obj list = kip::Send<kip::sel::NewMList_t>(kip::kClass_MList);
  const int n = NameCount();
  char text[16];
  for (int i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, "%c%04d", 'a' + (i * 26) / n, i);
    kip::MListInsLast(list, kip::NewMStringValue(text));
  }
  return list;
}

Obj Chooser() {
  Obj names = kip::ObjectRetain(Names());
  Obj w = kip::Send<kip::sel::NewStrLstWin_t>(kip::kClass_MultiSelWindow, kip::kClass_StringListView, int16_t(0),
                                               names, int16_t(4), true);
  kip::ObjectRelease(names);
  return w;
}

void Close(Obj w) { kip::CatchFailure([&] { kip::Send<kip::sel::MWinClose_t>(w); }); }

// Paints the host as the screen would (views displayed, canvas copied).
void Paint(Obj w) {
  QWidget* host = kip::WindowHost(w);
  QImage image(host->size(), QImage::Format_RGB32);
  host->render(&image);
  benchmark::DoNotOptimize(image.constBits());
}

void BM_ChooserFirstPaint(benchmark::State& state) {
  TheStage();
  for (auto _ : state) {
    Obj w = Chooser();
    kip::WindowHost(w)->show();
    Paint(w);
    state.PauseTiming();
    Close(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["names"] = NameCount();
}
BENCHMARK(BM_ChooserFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(20));

void BM_TypeAheadKey(benchmark::State& state) {
  TheStage();
  Obj w = Chooser();
  kip::WindowHost(w)->show();
  Paint(w);
  Obj list = kip::SLWListView(w);
  const char keys[] = "mzaqe";
  int i = 0;
  for (auto _ : state) {
    kip::Send<kip::sel::MRespKeyDown_t>(list, static_cast<int32_t>(keys[i++ % 5]));
    Paint(w);
  }
  Close(w);
}
BENCHMARK(BM_TypeAheadKey)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(100));

void BM_OneRowScrolled(benchmark::State& state) {
  TheStage();
  Obj w = Chooser();
  kip::WindowHost(w)->show();
  Paint(w);
  Obj list = kip::SLWListView(w);
  // Down to the last visible row first, so that every Down scrolls a row.
  for (int r = 0; r < 16; ++r) kip::Send<kip::sel::MRespKeyDown_t>(list, kip::kKeyCodeOffset + kip::kKeyDown);
  for (auto _ : state) {
    kip::Send<kip::sel::MRespKeyDown_t>(list, kip::kKeyCodeOffset + kip::kKeyDown);
    Paint(w);
  }
  Close(w);
}
BENCHMARK(BM_OneRowScrolled)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(100));

}  // namespace
