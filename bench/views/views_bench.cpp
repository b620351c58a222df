// Windows and views under load (offscreen): the full repaint of a
// 3840 x 2160 window whose document view fills and strokes a 500-point
// outline and draws 2,000 point markers; one drag step (the move reaching
// the pressed view, then the window repainted; the goal is under 16 ms);
// and the latency from a synthesised press or key to the responder that
// takes it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>

#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/platform/window.h"
#include "kip/runtime/runtime_classes.h"

namespace {

using kip::Fixed;
using kip::FixRect;
using kip::Obj;

Fixed F(double v) { return kip::DoubleToFixed(v); }

constexpr int kWidth = 3840, kHeight = 2160, kOutlinePoints = 500, kMarkers = 2000;

// The outline: 500 on-curve points round a wavy ring, joined by curves.
void DrawDocument(Obj, const FixRect*, int16_t) {
  auto at = [](int i, double r) {
    const double a = 2 * std::numbers::pi * i / kOutlinePoints;
    const double rr = r * (1 + 0.08 * std::sin(a * 25));
    return std::pair{kWidth / 2 + rr * std::cos(a), kHeight / 2 + rr * std::sin(a)};
  };
  kip::PortSetForeGray(0x4000);
  auto [x0, y0] = at(0, 900);
  kip::PortMoveTo(F(x0), F(y0));
  for (int i = 1; i <= kOutlinePoints; ++i) {
    auto [c1x, c1y] = at(i - 1, 960);
    auto [c2x, c2y] = at(i, 960);
    auto [x, y] = at(i % kOutlinePoints, 900);
    kip::PortCurveTo(F(c1x), F(c1y), F(c2x), F(c2y), F(x), F(y));
  }
  kip::PortClosePath();
  kip::PortFill();
  kip::PortSetForeGray(0);
  for (int i = 0; i < kMarkers; ++i) {
    auto [x, y] = at(i * kOutlinePoints / kMarkers, 900 + (i % 4) * 30);
    kip::DrawPointMarker(i % kip::kMarkerKinds, F(x), F(y), (i & 1) != 0);
  }
}

int gDowns = 0, gMoves = 0, gKeys = 0;

struct Stage {
  Obj window = nullptr;
  Obj view = nullptr;
  QWidget* host = nullptr;
};

Stage& TheStage() {
  static Stage s = [] {
    static int argc = 1;
    static char name[] = "kip_views_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    kip::InstallRuntimeClasses();
    kip::PortInit(33);
    kip::InstallWindowClasses();
    const kip::ClassIndex cls = kip::kClass_ApexView;  // a view class of its own for the bench
    kip::SetMethod<kip::sel::MViewDraw_t>(cls, &DrawDocument);
    kip::SetMethod<kip::sel::MRespMouseDown_t>(cls, [](Obj, kip::MouseEvent*) {
      ++gDowns;
      return int32_t{1};
    });
    kip::SetMethod<kip::sel::MRespMouseMoved_t>(cls, [](Obj, int16_t, Fixed, Fixed) { ++gMoves; });
    kip::SetMethod<kip::sel::MRespKeyDown_t>(cls, [](Obj, int32_t) { ++gKeys; });
    kip::SetMethod<kip::sel::MRespAcceptsFirstResponder_t>(cls, [](Obj) { return true; });
    Stage st;
    st.window = kip::NewHostedWindow(kip::kClass_MWindow, kWidth, kHeight);
    st.view = kip::NewMViewWith(cls, FixRect{0, 0, F(kWidth), F(kHeight)});
    kip::MViewAddSubview(kip::Send<kip::sel::MWinGetContentView_t>(st.window), st.view);
    kip::ObjectRelease(st.view);
    kip::Send<kip::sel::MWinSetFirstResponder_t>(st.window, st.view);
    st.host = kip::WindowHost(st.window);
    st.host->show();
    QApplication::processEvents();
    return st;
  }();
  return s;
}

void Mouse(QWidget* host, QEvent::Type type, double x, double y, Qt::MouseButtons buttons) {
  const QPointF p(x, host->height() - y);
  QMouseEvent e(type, p, host->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(host, &e);
}

void BM_FullRepaint4K(benchmark::State& state) {
  Stage& s = TheStage();
  for (auto _ : state) kip::Send<kip::sel::MWinDisplay_t>(s.window, nullptr, 0);
  state.counters["markers"] = kMarkers;
}
BENCHMARK(BM_FullRepaint4K)->Unit(benchmark::kMillisecond);

// Each step: the move reaches the pressed view, then the window repaints
// (the view draws everything and the host copies the canvas).
void BM_DragStep(benchmark::State& state) {
  Stage& s = TheStage();
  Mouse(s.host, QEvent::MouseButtonPress, 100, 100, Qt::LeftButton);
  int i = 0;
  for (auto _ : state) {
    Mouse(s.host, QEvent::MouseMove, 100 + (++i % 50), 100, Qt::LeftButton);
  }
  Mouse(s.host, QEvent::MouseButtonRelease, 100, 100, Qt::NoButton);
  state.counters["goal_ms"] = 16;
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);

// From the host's press event to MRespMouseDown (hit test and first
// responder included); the release is not timed.
void BM_PressLatency(benchmark::State& state) {
  Stage& s = TheStage();
  s.host->hide();  // no painting: the route alone
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Mouse(s.host, QEvent::MouseButtonPress, 200, 200, Qt::LeftButton);
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    Mouse(s.host, QEvent::MouseButtonRelease, 200, 200, Qt::NoButton);
  }
  s.host->show();
}
BENCHMARK(BM_PressLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KeyLatency(benchmark::State& state) {
  Stage& s = TheStage();
  s.host->hide();
  for (auto _ : state) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(s.host, &e);
  }
  s.host->show();
  state.counters["keys"] = gKeys;
}
BENCHMARK(BM_KeyLatency)->Unit(benchmark::kMicrosecond);

}  // namespace
