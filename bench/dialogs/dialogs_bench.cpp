// A 100-item described dialog from DlgRunModal to its first paint, and a
// popup filled with a CJK font's glyph names plus one type-ahead key.  A
// smoke run opens each once and makes the CID-keyed names itself (no
// fontTools run).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "common/smoke.h"
#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/dialog_widgets.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"

namespace {

// Times two dialog jobs, both of which do their work inside the modal loop of DlgRunModal. In the
// first, an application-wide event filter catches the dialog's first paint, stores the elapsed
// time and ends the dialog, and that time is reported for the iteration. In the second, a zero
// timer set before DlgRunModal runs the whole benchmark loop inside the open dialog and then ends
// it.
QApplication& App() {
  static int argc = 1;
  static char name[] = "kip_dialogs_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Ends the dialog at its first paint and notes the time.
class FirstPaint : public QObject {
 public:
  QElapsedTimer clock;
  // Time from the clock's start to the first paint; -1 means none seen yet and arms the filter
  // again.
  qint64 ns = -1;
  bool eventFilter(QObject* o, QEvent* e) override {
    // Paints of the dialog's child widgets count too, as window() answers the dialog for them.
    if (ns < 0 && e->type() == QEvent::Paint && o->isWidgetType() &&
        static_cast<QWidget*>(o)->window() == kip::CurrentQtDialog()) {
      ns = clock.nsecsElapsed();
      // Put off to a later turn of the event loop, so the dialog is not ended while its paint is
      // still being delivered.
      QTimer::singleShot(0, [] { kip::DlgCommand(2); });
    }
    return false;
  }
};

void BM_HundredItemDialogToFirstPaint(benchmark::State& state) {
  App();
  kip::InstallAppServices();
  kip::FailFrame frame;
  FirstPaint watcher;
  qApp->installEventFilter(&watcher);
  for (auto _ : state) {
    kip::DlgBegin();
    for (int item = 3; item <= 100; ++item) kip::DItemDefineInteger(item, item, 0, 1000);
    watcher.ns = -1;
    watcher.clock.start();
    kip::DlgRunModal(990);
    kip::DlgEnd();
    state.SetIterationTime(static_cast<double>(watcher.ns) / 1e9);
  }
  qApp->removeEventFilter(&watcher);
}
BENCHMARK(BM_HundredItemDialogToFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kip::bench::SmokeIterations(10));

// Names separated by newlines, kept after the first success so that fontTools runs once for both
// sizes. An empty answer is not kept, and the caller skips on it.
std::string CjkNames() {
  static std::string list;
  if (!list.empty()) return list;
  if (kip::bench::SmokeRun()) {  // the font's names in the same form: .notdef, cid00001, ...
    list = ".notdef";
    char name[16];
    // With .notdef, cid00001 to cid65534 make 65535 names, the larger size asked for.
    for (int cid = 1; cid < 65535; ++cid) {
      std::snprintf(name, sizeof name, "\ncid%05d", cid);
      list += name;
    }
    return list;
  }
  const std::string font = kip::testing::FindFont("NotoSansCJK-Regular.ttc");
  if (font.empty()) return {};
  QProcess p;
  p.start(QString::fromLatin1(kip::testing::Python()),
          {"-c", "import sys; from fontTools.ttLib import TTFont;"
                 "print('\\n'.join(TTFont(sys.argv[1], fontNumber=0, lazy=True).getGlyphOrder()))",
           QString::fromStdString(font)});
  p.waitForFinished(300000);
  list = p.readAllStandardOutput().toStdString();
  return list;
}

void BM_FillPopupWithCjkGlyphNames(benchmark::State& state) {
  App();
  kip::InstallAppServices();
  kip::FailFrame frame;
  std::string names = CjkNames();
  if (names.empty()) {
    state.SkipWithError("NotoSansCJK-Regular.ttc (fonts-noto-cjk) or fontTools is missing");
    return;
  }
  // The first N names.
  size_t end = 0;
  // Each pass moves end to the next newline: for 3 names it stops at the one after the third, and
  // resize cuts there. A shorter list runs into npos and stays whole.
  for (int64_t n = 0; n < state.range(0) && end != std::string::npos; ++n) end = names.find('\n', end + 1);
  if (end != std::string::npos) names.resize(end);
  kip::DlgBegin();
  kip::DItemDefinePopupText(3, "", 0);
  QTimer::singleShot(0, [&] {
    auto* combo = qobject_cast<QComboBox*>(kip::DialogItemWidget(3));
    int64_t tick = 0;
    kip::SetComboTypeAheadClock([&tick] { return tick; });
    for (auto _ : state) {
      kip::DItemPopupSetList(3, names);
      // Type-ahead reads this counter, so two keys are 1000 apart however long a fill takes.
      tick += 1000;
      QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");  // CID-keyed names: "cid..."
      QApplication::sendEvent(combo, &key);
    }
    state.counters["entries"] = combo->count();
    state.counters["selected"] = combo->currentIndex();
    // The clock refers to the local tick, so it must go before this lambda returns.
    kip::SetComboTypeAheadClock(nullptr);
    kip::DlgCommand(2);
  });
  kip::DlgRunModal(991);
  kip::DlgEnd();
}
BENCHMARK(BM_FillPopupWithCjkGlyphNames)
    ->Arg(1000)
    ->Arg(65535)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kip::bench::SmokeIterations(3));

}  // namespace
