/*
 * Exercises the progress dialog in two ways: through direct calls on one thread, with a clock the
 * tests move by hand, and through a worker thread that reports to a model and controller while the
 * dialog runs. In both, Ctrl+C or closing asks for a stop, which reaches the caller later as a
 * failure with code 0 and value 0x10000. The direct state is shared by the whole program, so the
 * fixture ends any open operation and removes its clock after each test. The model is also tested
 * alone.
 */
#include "kip/app/progress.h"
#include "kip/app/shell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QProgressBar>
#include <QTimer>
#include <atomic>
#include <thread>

#include "kip/app/core_services.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Time stands still unless a test adds milliseconds to now, so the delay before showing can be
    // checked exactly.
    SetProgressClock([this] { return now; });
  }
  void TearDown() override {
    ProgressEnd();
    // The clock reads a member of this fixture and must not outlive it.
    SetProgressClock(nullptr);
  }
  // These come before app because members are built in this order, and QApplication keeps
  // references to argc and argv.
  int argc = 1;
  char name[16] = "progress_test";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  int64_t now = 100000;
  FailFrame frame;
};

// Ninety ticks at 60 a second are 1.5 s, or 1500 on this millisecond clock.
TEST_F(ProgressTest, ShowsOnlyAfterNinetyTicks) {
  // A one-second operation shows nothing.
  ProgressBegin(kProgressDialogId, 1, 100, 0, 0, false);
  for (int i = 0; i < 10; ++i) {
    now += 100;
    ProgressAdvance(0, 1);
  }
  EXPECT_FALSE(ProgressIsShown());
  ProgressEnd();
  EXPECT_FALSE(ProgressIsOpen());
  // A two-second one shows at 1.5 s.
  ProgressBegin(kProgressDialogId, 1, 100, 0, 0, false);
  int shownAt = -1;
  for (int ms = 100; ms <= 2000; ms += 100) {
    now += 100;
    ProgressAdvance(0, 1);
    // Keeps the first time at which the window was seen.
    if (shownAt < 0 && ProgressIsShown()) shownAt = ms;
  }
  EXPECT_EQ(shownAt, 1500);
  // The steps made while the window was hidden count too: 20 advances of 1 give 20.
  EXPECT_EQ(ProgressBarPosition(), 20);
  EXPECT_EQ(ProgressBarMaximum(), 100);
  EXPECT_TRUE(ProgressDialog()->isModal());
}

TEST_F(ProgressTest, CtrlCRaisesUserCancelAtTheNextUpdate) {
  // With the last argument true the window shows at once, without waiting for the clock.
  ProgressBegin(kProgressDialogId, 1, 10, 0, 0, true);
  ASSERT_TRUE(ProgressIsShown());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
  // sendEvent delivers before it returns, yet the key press just records the wish; the window
  // stays open until the next update raises the failure.
  QApplication::sendEvent(ProgressDialog(), &press);
  EXPECT_TRUE(ProgressIsOpen());
  bool raised = false;
  try {
    ProgressAdvance(0, 1);
  } catch (const Failure& f) {
    raised = true;
    EXPECT_EQ(f.code(), 0);
    EXPECT_EQ(f.value(), 0x10000);
  }
  EXPECT_TRUE(raised);
  EXPECT_FALSE(ProgressIsOpen());  // closed before the failure passed on
  // The geometry engine's interrupt test: no window, no interrupt; Ctrl+C
  // in an open one interrupts.
  EXPECT_FALSE(AppInterruptTest());
  ProgressBegin(kProgressDialogId, 1, 10, 0, 0, true);
  EXPECT_FALSE(AppInterruptTest());
  QApplication::sendEvent(ProgressDialog(), &press);
  EXPECT_TRUE(AppInterruptTest());
  // Begin clears the flag: the next operation runs.
  ProgressBegin(kProgressDialogId, 1, 10, 0, 0, true);
  EXPECT_NO_THROW(ProgressAdvance(0, 1));
}

TEST_F(ProgressTest, BarsFractionsAndNesting) {
  EXPECT_FALSE(ProgressSetMax(0, 5, false));  // no window
  ProgressEnd();                               // no window: fine
  ProgressBegin(kProgressDialogId, 1, 10, 0, 4, false);
  ProgressAdvance(1, 3);  // bar 1 counts, the bar on screen does not move
  EXPECT_EQ(ProgressValue(1), 3);
  EXPECT_EQ(ProgressBarPosition(), 0);
  ProgressSetValue(0, 2);
  ProgressSetFraction(0, 1, 0);  // total 0: one whole further step
  // A fraction may change the bar's own range, so the position is converted back to tenths: value
  // 2 and one whole step give 3.
  EXPECT_EQ(ProgressBarPosition() * 10 / ProgressBarMaximum(), 3);
  ProgressSetFraction(0, 5, 2);  // clamped to 1
  EXPECT_EQ(ProgressBarPosition() * 10 / ProgressBarMaximum(), 3);
  ProgressSetFraction(0, -5, 2);  // clamped to 0
  EXPECT_EQ(ProgressBarPosition() * 10 / ProgressBarMaximum(), 2);
  ProgressSetFraction(0, 1, 2);
  ProgressAdvance(0, 0);  // the range comes back after a fraction
  EXPECT_EQ(ProgressBarMaximum(), 10);
  ProgressSetText(std::string(400, 'a'));
  // Of the 400 characters 259 are kept.
  EXPECT_EQ(ProgressGetText().size(), 259u);

  // Four pushes save; a fifth saves nothing, and its pop restores the fourth.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ProgressPushState(), std::min(i, 4));
    ProgressBegin(kProgressDialogId, 1, 100 + i, 0, 0, false);
  }
  ProgressPopState();
  EXPECT_EQ(ProgressMaximum(0), 102);
  ProgressPopState();
  ProgressPopState();
  EXPECT_EQ(ProgressMaximum(0), 100);
  ProgressPopState();
  EXPECT_EQ(ProgressMaximum(0), 10);
  ProgressPushState();
  ProgressEnd();  // resets the depth
  EXPECT_EQ(ProgressPushState(), 0);
}

TEST_F(ProgressTest, CoreServiceIsInstalled) {
  InstallAppServices();
  // Both accessors must name one object: the value set through the core's interface is read back
  // through the application's function.
  ASSERT_EQ(&Progress(), static_cast<ProgressService*>(&AppProgress()));
  ProgressBegin(kProgressDialogId, 1, 10, 0, 0, false);
  Progress().ProgressSetValue(0, 7);
  EXPECT_EQ(ProgressValue(0), 7);
}

TEST(ProgressModelTest, SettersSayWhatChanged) {
  ProgressModel m;
  EXPECT_TRUE(m.SetMaximum(10));
  EXPECT_FALSE(m.SetMaximum(10));
  // A minimum above the maximum of 10 is refused.
  EXPECT_FALSE(m.SetMinimum(11));
  EXPECT_FALSE(m.SetValue(11));  // outside: refused, not clamped
  EXPECT_EQ(m.Value(), 0);
  EXPECT_TRUE(m.SetValue(5));
  EXPECT_TRUE(m.SetIndeterminate(true));
  EXPECT_FALSE(m.SetValue(6));  // stored, nothing to show
  EXPECT_EQ(m.Value(), 6);
  EXPECT_TRUE(m.SetTitle("Opening"));
  EXPECT_FALSE(m.SetTitle("Opening"));
}

class Reader : public Utils::ProgressThread {
 public:
  using ProgressThread::ProgressThread;
  // Called here because Run uses members of this class, which are already gone when the base
  // destructor runs.
  ~Reader() override { Terminate(); }
  // Atomic, since the worker writes them while the test's thread may read. ticks is a plain int
  // and is read after the run has ended.
  std::atomic<int> roundTrips{0};
  std::atomic<bool> sawOpen{false};
  bool waitForCancel = false;
  void Tick() { ++ticks; }
  int ticks = 0;

 protected:
  void Run() override {
    SetMaximum(100);
    SetIndeterminate(false);
    Utils::CommandCentre<Reader> own;
    own.SetTarget(this).SetMethod(&Reader::Tick);
    for (int i = 0; i < 10000; ++i) {
      // Each post is waited for before the next, so one command at most is under way and none can
      // merge or get lost unnoticed.
      own.Post();
      if (own.Wait(-1)) ++roundTrips;
      // Reports 0 to 99, once in every hundred trips.
      if (i % 100 == 0) SetValue(i / 100);
    }
    // Set after the trips, so the stop test can take it as the sign that the worker has come to
    // its waiting loop.
    sawOpen = IsDialogOpen();
    // StopFlag is tested as well, so the loop can also end without a cancel from the dialog.
    while (waitForCancel && !IsCancelled() && !StopFlag())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Finish();
  }
};

// A threaded read: the application, a frame and the model.
class ThreadedProgress : public ::testing::Test {
 protected:
  int argc = 1;
  char name[16] = "progress_test";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  FailFrame frame;
  ProgressModel model;
};

TEST_F(ThreadedProgress, TenThousandRoundTripsUnderTheDialog) {
  model.SetIndeterminate(true);
  Utils::ProgressController controller(&model);
  // Declared after the model and the controller it points to, so it is destroyed before them.
  Reader reader(&model, &controller);
  ProgressRunThreaded(model, controller, reader);
  EXPECT_EQ(reader.roundTrips.load(), 10000);
  EXPECT_EQ(reader.ticks, 10000);
  EXPECT_TRUE(reader.sawOpen.load());
  EXPECT_FALSE(controller.IsOpen());
  EXPECT_FALSE(reader.IsRunning());
}

TEST_F(ThreadedProgress, StopEndsOnlyWhenTheWorkerFinishes) {
  Utils::ProgressController controller(&model);
  Reader reader(&model, &controller);
  reader.waitForCancel = true;
  QTimer press;
  // The timer fires inside the event loop of ProgressRunThreaded, the one place where this thread
  // can act while that call blocks. It tries every 5 ms until the dialog exists and the worker
  // waits.
  QObject::connect(&press, &QTimer::timeout, [&] {
    if (controller.Dialog() && reader.sawOpen.load()) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
      QApplication::sendEvent(controller.Dialog(), &key);
      controller.Dialog()->close();  // closing asks to stop too; the loop goes on
      press.stop();
    }
  });
  press.start(5);
  bool cancelled = false;
  try {
    ProgressRunThreaded(model, controller, reader);
  } catch (const Failure& f) {
    cancelled = f.code() == 0 && f.value() == 0x10000;
  }
  EXPECT_TRUE(cancelled);
  // The failure came out after the worker had ended, not at the key press.
  EXPECT_FALSE(reader.IsRunning());
}

}  // namespace
}  // namespace kip
