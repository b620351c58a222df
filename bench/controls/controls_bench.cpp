// Relayout of a toolbar of 12 readouts (goal: 2 ms), at widths that make
// the items switch between long labels, short labels and nothing.  A smoke
// run lays out 2 readouts a few times.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "common/smoke.h"
#include "kip/app/controls.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"

namespace {

// Builds one hosted window whose content view holds a toolbar of link-value readouts, then times
// only the toolbar's MViewSizeTo as it steps through five widths. A widget needs an application,
// so the benchmark calls App() before anything else. The window, toolbar and readouts last the
// whole run and are torn down after the timed loop.
QApplication& App() {
  static int argc = 1;
  static char name[] = "kip_controls_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void BM_ToolbarRelayoutTwelveReadouts(benchmark::State& state) {
  App();
  kip::InstallControlClasses();
  kip::FailFrame frame;
  using kip::FixedFromInt;
  kip::Obj window = kip::NewHostedWindow(kip::kClass_MWindow, 1600, 200);
  kip::Obj content = kip::Send<kip::sel::MWinGetContentView_t>(window);
  kip::Obj toolbar = kip::NewMToolbar(kip::kClass_MToolbar, {0, FixedFromInt(155), FixedFromInt(1600), FixedFromInt(200)});
  kip::Send<kip::sel::MViewSetAutosizeSubviews_t>(toolbar, true);
  kip::MViewAddSubview(content, toolbar);
  const kip::FixRect bounds = kip::MViewBounds(toolbar);
  const int readouts = kip::bench::SmokeLimit(12, 2);
  for (int i = 0; i < readouts; ++i) {
    kip::Obj item = kip::NewMLinkValue(kip::kClass_MLinkValue, bounds, "SelectionInfoMenu", 1 + i % 10, 129);
    kip::Send<kip::sel::MViewSetAutosizing_t>(item, uint16_t{8});
    kip::Send<kip::sel::MViewSetPriority_t>(item, i % 3);
    kip::MViewAddSubview(toolbar, item);
    // The loop goes on using item after this release, so it counts on the toolbar holding the item
    // from MViewAddSubview on.
    kip::ObjectRelease(item);
    kip::LinkValueMoveTo(item, FixedFromInt(7), FixedFromInt(14));
    kip::LinkValueSetLabels(item, "Unicode name:", "U.N.");
    kip::LinkValueSetWidthChars(item, FixedFromInt(6));
    kip::LinkValueSetMaxChars(item, FixedFromInt(12));
    kip::LinkValueSetText(item, "LATIN CAPITAL LETTER A");
  }
  const int widths[] = {1600, 1200, 900, 600, 300};
  size_t step = 0;
  for (auto _ : state) {
    // The height 45 is the 200 - 155 of the frame the toolbar was built with, so only the width
    // changes.
    kip::Send<kip::sel::MViewSizeTo_t>(toolbar, FixedFromInt(widths[step++ % 5]), FixedFromInt(45));
  }
  kip::ObjectRelease(toolbar);
  kip::ObjectFree(window);
  QApplication::processEvents();
  // processEvents leaves deferred deletions pending when no event loop runs, so they are sent
  // here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_ToolbarRelayoutTwelveReadouts)->Unit(benchmark::kMicrosecond)->Iterations(kip::bench::SmokeIterations(2000));

}  // namespace

