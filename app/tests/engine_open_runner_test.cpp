// The open through the engine under the Qt event loop: events are pumped
// while the reader thread reads, a QTimer's stop ends in the silent cancel
// with nothing left behind.
#include "kip/app/engine_open_runner.h"

#include <gtest/gtest.h>

#include "square_font.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>

#include "kip/app/progress.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"
#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// A dispatcher that sends `gGlyphs` square glyphs, a millisecond apart,
// asking the progress callback between glyphs as the engine's readers do.
int32_t gGlyphs = 0;
int32_t SlowSquares(int32_t, const char*, int32_t, OpenProgressProc progress, eng::bv2kip_transfer* r) {
  return testing::SendSquareFont(r, gGlyphs, progress, std::chrono::milliseconds(1));
}

// A dispatcher that records nothing after the start, asking the progress
// callback until it is told to stop.
int32_t SilentUntilStopped(int32_t, const char*, int32_t, OpenProgressProc progress, eng::bv2kip_transfer* r) {
  if (!r->begin_reading(4)) return -5;
  for (;;) {
    if (progress) progress(0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class EngineOpenRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallModelClasses();
    static const bool encodings = [] {
      InitShippedEncodings();
      return true;
    }();
    (void)encodings;
    InstallEngineOpenRunner();
    SetLoadFontFile(&SlowSquares);
  }
  void TearDown() override {
    SetLoadFontFile(nullptr);
    RemoveEngineOpenRunner();
  }
  int argc = 1;
  char name[24] = "engine_open_runner_test";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  FailFrame frame;
};

TEST_F(EngineOpenRunnerTest, OpensWhileEventsArePumped) {
  gGlyphs = 40;
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(1);
  int32_t status = 1;
  Obj font = OpenFontThroughEngine("squares.ttf", &status);
  ASSERT_TRUE(font);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ArrayGetCount(TagDictGet(font, tag::chars)), 40);
  EXPECT_GT(ticks, 0) << "the event loop ran during the open";
  EXPECT_FALSE(ProgressIsOpen());
  ReleaseOpenResult(font);
}

TEST_F(EngineOpenRunnerTest, TimerStopIsTheSilentCancel) {
  // A first open interns the glyph name, which lives for the program.
  gGlyphs = 1;
  int32_t status = 1;
  ReleaseOpenResult(OpenFontThroughEngine("squares.ttf", &status));
  // The program's services give every document a manager that holds it:
  // what a stopped open built must still go.
  gGlyphs = 5000;
  const size_t live = ObjectLiveCount();
  QTimer::singleShot(30, [] { RequestOpenStop(); });
  const CaughtFailure f = CatchFailure([&] { (void)OpenFontThroughEngine("squares.ttf", &status); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.value, 0x10000);
  EXPECT_EQ(ObjectLiveCount(), live) << "nothing built is left";
  EXPECT_FALSE(ProgressIsOpen());
  EXPECT_FALSE(OpenIsRunning());
}

TEST_F(EngineOpenRunnerTest, StopIsSeenWhileTheReaderRecordsNothing) {
  // The loop steps when the reader finishes records; a Stop clicked while
  // it finishes none must still reach the read.
  SetLoadFontFile(&SilentUntilStopped);
  bool clicked = false;
  QTimer click;
  QObject::connect(&click, &QTimer::timeout, [&] {
    QWidget* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->windowTitle() == QStringLiteral("Please Wait")) w = top;
    if (QPushButton* stop = w ? w->findChild<QPushButton*>() : nullptr; stop && !clicked) {
      QTest::mouseClick(stop, Qt::LeftButton);
      clicked = true;
    }
  });
  click.start(20);
  int32_t status = 1;
  const CaughtFailure f = CatchFailure([&] { (void)OpenFontThroughEngine("silent.ttf", &status); });
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.value, 0x10000);
  EXPECT_FALSE(ProgressIsOpen());
  EXPECT_FALSE(OpenIsRunning());
}

}  // namespace
}  // namespace kip
