// Test support of the drawing layer: a Qt application for widgets, a port
// set up over a window canvas, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <memory>

#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/object.h"
#include "kip/testing/fixed_number.h"

namespace kip::testing {

inline QApplication* EnsureQtApp() {
  static int argc = 1;
  static char name[] = "kip_platform_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  return app;
}

// A closed square sub-path on the port's path, turning either way.
inline void PortSquare(double x0, double y0, double x1, double y1, bool clockwise = false) {
  PortMoveTo(F(x0), F(y0));
  if (clockwise) {
    PortLineTo(F(x0), F(y1));
    PortLineTo(F(x1), F(y1));
    PortLineTo(F(x1), F(y0));
  } else {
    PortLineTo(F(x1), F(y0));
    PortLineTo(F(x1), F(y1));
    PortLineTo(F(x0), F(y1));
  }
  PortClosePath();
}

// A port over a window canvas of the given client size; the canvas is the
// port's, focused, with user coordinates y-up from the client's bottom left.
class PortTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(200, 200); }
  void Open(int width, int height) {
    EnsureQtApp();
    // A port an earlier test left (its states, the default font drawing
    // made) holds objects that PortInit would free: ended first, so the
    // count below is this test's own.
    PortEnd();
    live_ = ObjectLiveCount();
    PortInit(32);
    window_ = std::make_unique<QWidget>();
    window_->resize(width, height);
    canvas_ = NewWindowCanvas(window_.get());
    ObjectRetain(canvas_);
    PortSetCanvas(canvas_);
    PortSync();
    running_ = GdiplusRunning;
    StartGdiplus();
  }
  void TearDown() override {
    GdiplusRunning = running_;
    GdiPathSnapping = 1;
    PortEnd();
    ObjectRelease(canvas_);
    window_.reset();
    // The port's classes keep nothing alive once it has ended.
    EXPECT_EQ(ObjectLiveCount(), live_) << "objects leaked";
    EXPECT_EQ(PortGetError(), 0) << "an error was left in the port";
  }
  const QImage& Image() const { return *CanvasImage(canvas_); }
  QRgb Pixel(int x, int y) const { return Image().pixel(x, y) & 0xFFFFFF; }
  // Clears the client area to white.
  void Clear() {
    PortSave();
    PortSetForeGray(kFixedOne);
    PortFillRect(FixRect{0, 0, F(window_->width()), F(window_->height())});
    PortRestore();
  }
  // Number of pixels of the client area that are not white.
  int Ink() const {
    int n = 0;
    for (int y = 0; y < window_->height(); ++y)
      for (int x = 0; x < window_->width(); ++x) n += Pixel(x, y) != 0xFFFFFF;
    return n;
  }

  FailFrame frame_;
  size_t live_ = 0;
  std::unique_ptr<QWidget> window_;
  Obj canvas_ = nullptr;
  int32_t running_ = 0;
};

}  // namespace kip::testing
