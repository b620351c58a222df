// One information bar update per tracking fact (goal: 1 ms): a
// position-distance-angle readout stored and the bar repainted into its
// 600 x 54 offscreen window, as a dragging tool's feedback does on every
// "TrackMoved".  A smoke run does it once.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "common/smoke.h"
#include "kip/platform/port.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/views/info_view.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "kip_info_bar_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void BM_InfoBarUpdatePerTrackingFact(benchmark::State& state) {
  App();
  kip::FailFrame frame;
  kip::PortInit(33);
  kip::InstallInfoViewClass();
  using kip::FixedFromInt;
  kip::Obj window = kip::NewHostedWindow(kip::kClass_MWindow, 600, 54);
  kip::Obj bar = kip::NewMViewWith(kip::kClass_InfoView, {0, 0, FixedFromInt(600), FixedFromInt(54)});
  kip::MViewAddSubview(kip::Send<kip::sel::MWinGetContentView_t>(window), bar);
  kip::Send<kip::sel::InfoViewStoreSelInfo_t>(bar, int16_t{1}, int16_t{120}, FixedFromInt(300), FixedFromInt(400), 0, 0);
  int step = 0;
  for (auto _ : state) {
    ++step;
    kip::Send<kip::sel::TIShowPositionDistAngle_t>(bar, FixedFromInt(step % 700), FixedFromInt(step % 500),
                                                   FixedFromInt(300), FixedFromInt(400));
    kip::Send<kip::sel::MViewDisplay_t>(bar, nullptr, int16_t{0});
  }
  kip::ObjectFree(window);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  kip::PortEnd();
}
BENCHMARK(BM_InfoBarUpdatePerTrackingFact)->Unit(benchmark::kMicrosecond)->Iterations(kip::bench::SmokeIterations(2000));

}  // namespace
