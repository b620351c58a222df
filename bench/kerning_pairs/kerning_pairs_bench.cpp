// The Kerning Pairs dialog on a font of 250 named glyphs and 50,000 pairs
// (a smoke run: 2,000), under the application's Qt dialogs:
// - opening: loading and sorting the pairs, the dialog to the table's first
//   paint (goal: 1 s);
// - selecting 1,000 rows as a click and a Shift+click do, to the table's
//   repaint and the controls' update (goal: 50 ms);
// - Remove with 1,000 selected rows (goal: 100 ms);
// - one update of the controls after typing into the offset (goal: 16 ms).
// No peer does these jobs; absolute times are printed.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <cstdio>
#include <string>

#include "common/smoke.h"
#include "kip/app/core_services.h"
#include "kip/app/dialog_widgets.h"
#include "kip/app/win_table_view.h"
#include "kip/metrics/kerning_pairs.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "support/model_support.h"

namespace {

using namespace kip;

QApplication& App() {
  static int argc = 1;
  static char name[] = "kip_kerning_pairs_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

constexpr int kGlyphs = 250;

int Seconds() { return bench::SmokeRun() ? 10 : 200; }  // second glyphs per first glyph

// A document of 250 glyphs "g000".."g249" and 250 x Seconds() pairs.
Obj Font() {
  static Obj doc = nullptr;
  if (doc) return TagDictGet(doc, tag::font);
  InstallModelClasses();
  kip::testing::FontDump dump;
  dump.unitsPerEm = 1000;
  for (int i = 0; i < kGlyphs; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "g%03d", i);
    dump.glyphs.push_back({i + 1, name, 500, -1, {}, false, {0, 0, 0, 0}, {}, {}});
  }
  doc = ObjectRetain(kip::testing::BuildFontDocument(dump));
  Obj font = TagDictGet(doc, tag::font);
  Obj kern = NewKerning();
  TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, kern);
  for (int a = 0; a < kGlyphs; ++a)
    for (int b = 0; b < Seconds(); ++b) Send<sel::PutPair_t>(kern, a + 1, b + 1, FixedFromInt(-1 - (a + b) % 97));
  return font;
}

// Ends the dialog at the table's first paint and notes the time.
class FirstPaint : public QObject {
 public:
  QElapsedTimer clock;
  qint64 ns = -1;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (ns < 0 && e->type() == QEvent::Paint && o->isWidgetType() && CurrentQtDialog() &&
        static_cast<QWidget*>(o)->window() == CurrentQtDialog() &&
        static_cast<QWidget*>(o)->parentWidget() == dynamic_cast<QWidget*>(DialogTable(KerningPairs::kItemTable))) {
      ns = clock.nsecsElapsed();
      QTimer::singleShot(0, [] { DlgCommand(2); });
    }
    return false;
  }
};

void BM_OpenOnPairsToFirstPaint(benchmark::State& state) {
  App();
  InstallAppServices();
  FailFrame frame;
  Obj font = Font();
  FirstPaint watcher;
  qApp->installEventFilter(&watcher);
  for (auto _ : state) {
    watcher.ns = -1;
    watcher.clock.start();
    EditKerningPairs(font);
    if (watcher.ns < 0) {
      state.SkipWithError("the table was never painted");
      break;
    }
    state.SetIterationTime(static_cast<double>(watcher.ns) / 1e9);
  }
  qApp->removeEventFilter(&watcher);
  state.counters["pairs"] = KerningPairs::Horizontal().PairCount();
}
BENCHMARK(BM_OpenOnPairsToFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::SmokeIterations(5));

// Runs body inside the dialog (the application and its services set up,
// the table made), then cancels.
template <typename Body>
void InDialog(Body body) {
  App();
  InstallAppServices();
  FailFrame frame;
  QTimer::singleShot(0, [&] {
    body(dynamic_cast<WinTableView*>(DialogTable(KerningPairs::kItemTable)));
    DlgCommand(2);
  });
  EditKerningPairs(Font());
}

// InDialog for the cases that work on the table: without one the case is
// skipped.
template <typename Body>
void OnTable(benchmark::State& state, Body body) {
  InDialog([&](WinTableView* table) {
    if (!table) {
      state.SkipWithError("no table");
      return;
    }
    body(table);
  });
}

// A click (with its modifiers) on a row's first cell, scrolled into view.
void ClickRow(WinTableView* table, int row, Qt::KeyboardModifiers modifiers) {
  const QModelIndex index = table->model()->index(row, 0);
  table->scrollTo(index);
  const QPointF at = table->visualRect(index).center();
  const QPointF global = table->viewport()->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, modifiers);
  QApplication::sendEvent(table->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, modifiers);
  QApplication::sendEvent(table->viewport(), &release);
}

// Rows 100..100+n-1 selected by a click on the first and a Shift+click on
// the last, the selection posted to the dialog (its controls updated) and
// the table repainted.
void BM_SelectRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  OnTable(state, [&](WinTableView* table) {
    QElapsedTimer clock;
    qint64 ns = 0;
    for (auto _ : state) {
      state.PauseTiming();
      table->SelectRow(0);
      QApplication::processEvents();
      state.ResumeTiming();
      clock.start();
      ClickRow(table, 100, Qt::NoModifier);
      ClickRow(table, 100 + rows - 1, Qt::ShiftModifier);
      table->viewport()->repaint();
      ns += clock.nsecsElapsed();
      state.PauseTiming();
      if (table->GetSelectedRows(nullptr, 0) != rows) state.SkipWithError("rows not selected");
      state.ResumeTiming();
    }
    // No peer has this dialog: the figure is set against its goal.
    const double ms = state.iterations() > 0 ? static_cast<double>(ns) / 1e6 / static_cast<double>(state.iterations()) : 0;
    state.counters["goal_ms"] = 50;
    state.counters["ratio_to_goal"] = ms / 50;
    std::printf("Selecting %d rows: %.2f ms, goal 50 ms, ratio %.3f\n", rows, ms, ms / 50);
  });
}
BENCHMARK(BM_SelectRows)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(20));

void BM_RemoveSelectedRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  OnTable(state, [&](WinTableView* table) {
    for (auto _ : state) {
      state.PauseTiming();
      // A block from row 100, as a Shift+click selects it.
      QItemSelection selection(table->model()->index(100, 0), table->model()->index(100 + rows - 1, 0));
      table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      table->PostPendingNotifications();
      const int before = table->RowCount();
      state.ResumeTiming();
      DlgCommand(KerningPairs::kItemRemove);
      state.PauseTiming();
      if (table->RowCount() != before - rows) state.SkipWithError("rows not removed");
      state.ResumeTiming();
    }
  });
}
BENCHMARK(BM_RemoveSelectedRows)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(5));

void BM_ControlUpdateAfterTyping(benchmark::State& state) {
  InDialog([&](WinTableView* table) {
    auto* offset = qobject_cast<QLineEdit*>(DialogItemWidget(KerningPairs::kItemOffset));
    if (!table || !offset) {
      state.SkipWithError("no table or offset field");
      return;
    }
    table->SelectRow(table->RowCount() / 2);
    table->PostPendingNotifications();
    int n = 0;
    for (auto _ : state) {
      offset->setText(QString::number(-10 - (n++ % 50)));
      DlgCommand(KerningPairs::kItemOffset, kNotifyEditUpdate);
    }
  });
}
BENCHMARK(BM_ControlUpdateAfterTyping)->Unit(benchmark::kMicrosecond)->Iterations(bench::SmokeIterations(200));

}  // namespace
