// Start-up to first idle (goal: under 1 s), idle update of 20 windows, and a
// blocking command-centre round trip from a worker.  A smoke run starts the
// program once and makes 10 round trips.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "common/smoke.h"
#include "kip/app/core_services.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/app/shell.h"
#include "kip/app/threads.h"
#include "kip/runtime/failure.h"

namespace {

// Creates the application on first use and never deletes it, so the benchmarks that call this
// share one that lasts until the process ends.
QApplication& App() {
  static int argc = 1;
  static char name[] = "kip_app_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void BM_StartupToFirstIdle(benchmark::State& state) {
  // Configuration and runtime files go to a temporary folder, so the user's own settings neither
  // affect the run nor get changed.
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", dir.filePath("cfg"));
  env.insert("XDG_RUNTIME_DIR", dir.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("KIP_NO_WINDOW", "1");  // ends at its first idle
  for (auto _ : state) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(KIPWRITER_PATH, {});
    // Waits without an event loop, for at most 60 seconds. The measured time spans the whole
    // process, its exit included.
    p.waitForFinished(60000);
    if (p.exitCode() != 0) state.SkipWithError("kipwriter failed");
  }
}
BENCHMARK(BM_StartupToFirstIdle)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

void BM_IdleUpdateTwentyWindows(benchmark::State& state) {
  App();
  kip::InstallAppServices();
  kip::SetDefaultPreferences();
  kip::FailFrame frame;
  kip::Application application;
  // The windows are made once, outside the timed loop.
  for (int i = 0; i < 20; ++i) application.Frame()->NewDocumentWindow(QString("Window %1").arg(i));
  for (auto _ : state) {
    application.Frame()->Menu()->NeedsUpdate();
    application.Idle();
  }
}
BENCHMARK(BM_IdleUpdateTwentyWindows)->Unit(benchmark::kMicrosecond);

struct Target {
  int n = 0;
  void Step() { ++n; }
};

void BM_CentreRoundTrip(benchmark::State& state) {
  App();
  Target target;
  kip::Utils::CommandCentre<Target> centre;
  centre.SetTarget(&target).SetMethod(&Target::Step);
  const int trips = kip::bench::SmokeRun() ? 10 : 1000;
  for (auto _ : state) {
    // The worker blocks in Wait after each Post, so this thread has to keep processing events
    // until done is set; joining straight away would stop the very loop that the worker is waiting
    // for.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (int i = 0; i < trips; ++i) {
        centre.Post();
        centre.Wait(-1);
      }
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
  }
  // Counts single round trips, so the reported rate is per trip, not per batch of 1000.
  state.SetItemsProcessed(state.iterations() * trips);
}
BENCHMARK(BM_CentreRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
