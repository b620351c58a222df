/*
 * Checks the licence warning's timing figures by themselves, then its window's passage from phase
 * to phase. The window tests call Tick() directly instead of waiting for the timer, so each call
 * is one step and the counts are exact. A short text holds, then fades out or stands until fading
 * is allowed; a tall one waits, scrolls to its end and then holds. Hovering, leaving and clicking
 * change that path. The current warning and its owner are shared by the whole program, so each
 * test closes its warning before its parent widget goes.
 */
#include "kip/app/warning_window.h"

#include <gtest/gtest.h>

namespace kip {
namespace {

// Fade-out ticks until a step would fall below the floor (that tick closes
// the window).
int ClosingTick(float total) {
  const WarningTiming t = WarningTimingFor(total);
  float opacity = WarningFullOpacity();
  // For 7 seconds the step is about 0.0287: 23 steps take 0.7 down to about 0.040, and the next
  // would give 0.011, below 0.03, so the answer is 24. For 5 seconds the step is 0.0402 and the
  // answer 17.
  for (int tick = 1;; ++tick) {
    const float next = opacity - t.opacityStep;
    if (next < WarningMinOpacity()) return tick;
    opacity = next;
  }
}

TEST(WarningWindow, SingleFloatValues) {
  EXPECT_EQ(WarningPhaseLength(7.0f), 2.33333325386f);
  // The hold is not quite the phase length: 7 less two phases of 2.33333325 is 2.3333335 in single
  // precision. The exact comparisons hold only while the sums are done in float.
  EXPECT_EQ(WarningTimingFor(7.0f).hold, 2.3333335f);
  EXPECT_EQ(WarningTimingFor(7.0f).opacityStep, 0.0287142862f);
  EXPECT_NEAR(WarningPhaseLength(5.0f), 1.6666666f, 1e-7f);
  EXPECT_NEAR(WarningTimingFor(5.0f).opacityStep, 0.0402f, 1e-6f);
  EXPECT_EQ(ClosingTick(7.0f), 24);
  EXPECT_EQ(ClosingTick(5.0f), 17);
  EXPECT_EQ(WarningAlphaByte(WarningFullOpacity()), 178);
  EXPECT_EQ(WarningFadeOutInterval(), 0.1f);
  EXPECT_EQ(WarningFadeInInterval(), 0.04f);
  EXPECT_EQ(WarningScrollInterval(), 0.07f);
  EXPECT_EQ(WarningMargin(), 8);
}

}  // namespace
}  // namespace kip

// The licence warning window's phases, driven by its timer's ticks.
#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include "kip/app/licence_warning.h"

namespace kip {
namespace {

class LicenceWarningTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "licence_warning_test";
      static char* argv[] = {name, nullptr};
      app_ = new QApplication(argc, argv);
    }
  }
  static void TearDownTestSuite() {
    CloseWarning();
    // Deferred deletes wait for an event loop, and none runs here. Delivering them by hand lets
    // the widgets go while the application still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->resize(800, 600);
    parent_->show();
  }
  void TearDown() override {
    CloseWarning();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static void Enter(QWidget* w) {
    // The events are sent straight to the widget, so the real pointer's position doesn't matter.
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &e);
  }
  static void Leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
  }
  static inline QApplication* app_ = nullptr;
  std::unique_ptr<QWidget> parent_;
};

TEST_F(LicenceWarningTest, AShortTextHoldsThenFadesAndAHoverBringsItBack) {
  ASSERT_TRUE(ShowWarning(parent_.get(), WarningLayout{}, "Caption", "A short text.\n", false));
  WarningWindow* w = CurrentWarning();
  ASSERT_TRUE(w && w->Widget());
  QWidget* window = w->Widget();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
            Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
  // The width gains a margin on both sides, 400 + 8 + 8, but the height only one, 300 + 8. The
  // window without a caption in the next test gains two.
  EXPECT_EQ(window->size(), QSize(416, 308)) << "400 wide and 300 high with the margins";
  EXPECT_EQ(window->geometry().center(), parent_->geometry().center());
  EXPECT_NEAR(window->windowOpacity(), 178 / 255.0, 1e-3);
  EXPECT_EQ(w->CurrentPhase(), WarningWindow::Phase::kHolding);
  EXPECT_NEAR(w->Interval(), 7.0f - 2 * 7.0f / 3, 1e-4);
  // Fading not permitted: the hold ends, the warning stands.
  w->Tick();
  EXPECT_EQ(w->CurrentPhase(), WarningWindow::Phase::kStanding);
  AllowWarningFade();
  EXPECT_EQ(w->CurrentPhase(), WarningWindow::Phase::kFadingOut);
  EXPECT_NEAR(w->Interval(), 0.1f, 1e-6);
  for (int i = 0; i < 10; ++i) w->Tick();
  const float faded = w->Alpha();
  // Ten steps of about 0.0287 take off 0.287, which leaves about 0.413, just under the 0.42 asked
  // for.
  EXPECT_LT(faded, 0.7f - 0.28f);
  // The mouse over it: back to 0.7 in steps every 0.04 s; leaving fades again.
  Enter(window);
  EXPECT_EQ(w->CurrentPhase(), WarningWindow::Phase::kFadingIn);
  EXPECT_NEAR(w->Interval(), 0.04f, 1e-6);
  for (int i = 0; i < 11; ++i) w->Tick();
  EXPECT_FLOAT_EQ(w->Alpha(), 0.7f);
  EXPECT_EQ(w->CurrentPhase(), WarningWindow::Phase::kHolding);
  // Leaving starts the fade at once: the 24 ticks counted below are all fade steps, with none
  // spent on ending the hold.
  Leave(window);
  int ticks = 0;
  // The limit of 100 ends the loop if the window never closes.
  while (w->Widget() && ticks < 100) {
    w->Tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 24) << "24 ticks of 0.1 s from 0.7 below 0.03";
  EXPECT_LT(w->Alpha(), 0.03f);
  EXPECT_EQ(CurrentWarning(), w) << "the object stays until the next warning";
  EXPECT_TRUE(CloseWarning());
  EXPECT_EQ(CurrentWarning(), nullptr);
}

TEST_F(LicenceWarningTest, ATallTextScrollsToItsEndThenStartsAgainAndAClickEndsIt) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "Line " + std::to_string(i) + " of a long licence text.\n";
  ASSERT_TRUE(ShowWarning(parent_.get(), WarningLayout{5.0f, 300, 300, 200, 200, 0, 0}, "", text, true));
  WarningWindow* w = CurrentWarning();
  ASSERT_TRUE(w && w->Widget());
  EXPECT_GT(w->ScrollRange(), 100);
  EXPECT_EQ(w->Widget()->height(), 216) << "no caption: 200 of text from 8 pixels, 8 below";
  EXPECT_EQ(w->CurrentPhase(), WarningWindow::Phase::kScrollDelay);
  w->Tick();
  EXPECT_EQ(w->CurrentPhase(), WarningWindow::Phase::kScrolling);
  EXPECT_NEAR(w->Interval(), 0.07f, 1e-6);
  const int range = w->ScrollRange();
  // The tick above only ended the delay. Each of these moves the text up one pixel, so a range of
  // 120 takes 120 ticks to reach -120, and one more tick is needed to notice the end and start the
  // hold.
  for (int i = 0; i < range; ++i) w->Tick();
  EXPECT_EQ(w->TextTop(), -range);
  EXPECT_EQ(w->CurrentPhase(), WarningWindow::Phase::kScrolling);
  w->Tick();
  EXPECT_EQ(w->CurrentPhase(), WarningWindow::Phase::kHolding);
  // Hovered when the hold ends: no fade; the text starts again from the top.
  Enter(w->Widget());
  w->Tick();
  EXPECT_EQ(w->TextTop(), 0);
  EXPECT_EQ(w->CurrentPhase(), WarningWindow::Phase::kScrollDelay);
  QTest::mouseClick(w->Widget(), Qt::LeftButton);
  EXPECT_EQ(w->Widget(), nullptr);
  // A new warning replaces the old one at once and keeps its owner.
  SetWarningOwner(reinterpret_cast<Obj>(parent_.get()));
  ASSERT_TRUE(ShowWarning(parent_.get(), WarningLayout{}, "Next", "Text", true));
  EXPECT_NE(CurrentWarning(), nullptr);
  // The test only compares the owner, so the widget's pointer cast to Obj serves as a marker.
  EXPECT_EQ(WarningOwner(), reinterpret_cast<Obj>(parent_.get()));
}

}  // namespace
}  // namespace kip
