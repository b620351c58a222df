// Windows over their host widgets: the events of one press, keys during a
// press, double clicks, closing mid-press, hover, first responders,
// placement and titles.
#include "kip/platform/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "kip/platform/doc_window_proc.h"
#include "support/port_fixture.h"
#include "test_classes.h"

namespace kip {
namespace {

using testing::F;

struct Log {
  int down = 0, moved = 0, idle = 0, up = 0, keys = 0;
  std::vector<int32_t> keyCodes;
  int16_t lastKind = 0;
  uint16_t lastModifiers = 0;
  std::vector<int16_t> hover;
};
Log gLog;
Obj gCloseOnDown = nullptr;

int32_t OnDown(Obj, MouseEvent* e) {
  ++gLog.down;
  gLog.lastKind = e->kind;
  if (Obj w = std::exchange(gCloseOnDown, nullptr)) Send<sel::MWinClose_t>(w);
  return 1;
}
void OnMoved(Obj, int16_t kind, Fixed, Fixed) {
  ++gLog.moved;
  gLog.hover.push_back(kind);
}
void OnIdle(Obj, Fixed, Fixed) { ++gLog.idle; }
void OnUp(Obj, Fixed, Fixed) { ++gLog.up; }
void OnKey(Obj, int32_t code) {
  ++gLog.keys;
  gLog.keyCodes.push_back(code);
}
bool Accepts(Obj) { return true; }

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::EnsureQtApp();
    InstallWindowClasses();
  }
  void SetUp() override {
    gLog = Log{};
    live_ = ObjectLiveCount();
    tracker_ = std::make_unique<ScopedTestClass>(246, ClassLayout{"TestTracker", kClass_MView, kViewSize, 0, nullptr, nullptr});
    const ClassIndex t = tracker_->index();
    SetMethod<sel::MRespMouseDown_t>(t, &OnDown);
    SetMethod<sel::MRespMouseMoved_t>(t, &OnMoved);
    SetMethod<sel::MRespMouseIdle_t>(t, &OnIdle);
    SetMethod<sel::MRespMouseUp_t>(t, &OnUp);
    SetMethod<sel::MRespKeyDown_t>(t, &OnKey);
    SetMethod<sel::MRespAcceptsFirstResponder_t>(t, &Accepts);
    window_ = NewHostedWindow(kClass_MWindow, 300, 200);
    view_ = NewMViewWith(t, FixRect{F(10), F(10), F(110), F(110)});
    MViewAddSubview(Send<sel::MWinGetContentView_t>(window_), view_);
    ObjectRelease(view_);
  }
  void TearDown() override {
    if (window_) ObjectFree(window_);
    QApplication::processEvents();  // deletes the hosts
    tracker_.reset();
    EXPECT_EQ(ObjectLiveCount(), live_);
  }
  QWidget* Host() const { return WindowHost(window_); }
  // Client pixel of a window point (y up).
  QPointF Pixel(double x, double y) const { return QPointF(x, Host()->height() - y); }
  void Mouse(QEvent::Type type, double x, double y, Qt::MouseButtons buttons = Qt::LeftButton) {
    QMouseEvent e(type, Pixel(x, y), Host()->mapToGlobal(Pixel(x, y)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(Host(), &e);
  }
  void Key(QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent e(type, key, mods, text);
    QApplication::sendEvent(Host(), &e);
  }
  static void Wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  std::unique_ptr<ScopedTestClass> tracker_;
  Obj window_ = nullptr;
  Obj view_ = nullptr;
  size_t live_ = 0;
};

TEST_F(WindowTest, OnePressGivesDownMovesIdlesAndUp) {
  Mouse(QEvent::MouseButtonPress, 20, 20);
  EXPECT_TRUE(PressTracking());
  EXPECT_EQ(Send<sel::MWinGetFirstResponder_t>(window_), view_);
  for (int i = 0; i < 3; ++i) Mouse(QEvent::MouseMove, 30 + i, 20);
  FixPoint p;
  EXPECT_TRUE(Send<sel::MViewTrackMouse_t>(view_, &p));  // the last event, button down
  EXPECT_EQ(p.x, F(32));
  // A key while dragging: one move with the new modifiers, no key.
  Key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  Wait(1000);
  Mouse(QEvent::MouseButtonRelease, 32, 20, Qt::NoButton);
  EXPECT_FALSE(PressTracking());
  EXPECT_EQ(gLog.down, 1);
  EXPECT_EQ(gLog.moved, 4);
  EXPECT_EQ(gLog.keys, 0);
  EXPECT_GE(gLog.idle, 4);
  EXPECT_LE(gLog.idle, 7);
  EXPECT_EQ(gLog.up, 1);
  // Keys outside a press reach the first responder.
  Key(QEvent::KeyPress, Qt::Key_Left);
  EXPECT_EQ(gLog.keys, 1);
}

// One key typed is one key down at the first responder, whether Qt gives
// it a character as text (Backspace "\b", Delete "\x7f", Return "\r")
// or none (the arrows).
TEST_F(WindowTest, OneKeyTypedReachesTheResponderOnce) {
  Mouse(QEvent::MouseButtonPress, 20, 20);  // the view becomes first responder
  Mouse(QEvent::MouseButtonRelease, 20, 20, Qt::NoButton);
  ASSERT_FALSE(PressTracking());
  const struct {
    Qt::Key key;
    int32_t code;
  } cases[] = {
      {Qt::Key_Backspace, kKeyBackspace + kKeyCodeOffset}, {Qt::Key_Delete, kKeyDelete + kKeyCodeOffset},
      {Qt::Key_Return, kKeyReturn + kKeyCodeOffset},       {Qt::Key_Tab, kKeyTab + kKeyCodeOffset},
      {Qt::Key_Left, kKeyLeft + kKeyCodeOffset},           {Qt::Key_A, 'a'},
  };
  for (const auto& c : cases) {
    gLog.keyCodes.clear();
    QTest::keyClick(Host(), c.key);
    EXPECT_EQ(gLog.keyCodes, std::vector<int32_t>{c.code}) << "key " << c.key;
  }
}

TEST_F(WindowTest, AKeyFirstKeepsThePressAndAQuitEndsIt) {
  Mouse(QEvent::MouseButtonPress, 20, 20);
  Key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  EXPECT_TRUE(PressTracking());  // a key as the first input is a move, not the end
  EXPECT_EQ(gLog.moved, 1);
  EXPECT_EQ(gLog.keys, 0);
  EndPressTracking();  // the program quitting mid-press
  EXPECT_FALSE(PressTracking());
  EXPECT_EQ(gLog.up, 1);
  // The application's quit ends a press the same way (and is not taken).
  Mouse(QEvent::MouseButtonPress, 20, 20);
  ASSERT_TRUE(PressTracking());
  ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
  EXPECT_FALSE(PressTracking());
  EXPECT_EQ(gLog.up, 2);
}

TEST_F(WindowTest, ApexWindowsReportHoverToViewsThatAsk) {
  ObjectFree(window_);
  window_ = NewHostedWindow(kClass_ApexWindow, 300, 200);
  SetMethod<sel::ApexViewMouseMoving_t>(tracker_->index(), &OnMoved);
  view_ = NewMViewWith(tracker_->index(), FixRect{F(10), F(10), F(110), F(110)});
  MViewAddSubview(Send<sel::MWinGetContentView_t>(window_), view_);
  ObjectRelease(view_);
  Mouse(QEvent::MouseMove, 20, 20, Qt::NoButton);
  Mouse(QEvent::MouseMove, 25, 20, Qt::NoButton);
  Mouse(QEvent::MouseMove, 200, 150, Qt::NoButton);  // onto the content view
  EXPECT_EQ(gLog.hover, (std::vector<int16_t>{kMouseEntered, kMouseMoved, kMouseMoved, kMouseExited}));
  SetEmptyMethod<sel::ApexViewMouseMoving_t>(tracker_->index());
}

TEST_F(WindowTest, DoubleClickAndPressesOutsideAnyView) {
  Mouse(QEvent::MouseButtonDblClick, 20, 20);
  EXPECT_EQ(gLog.down, 1);
  EXPECT_EQ(gLog.lastKind, 2);
  EXPECT_EQ(gLog.up, 1);
  EXPECT_FALSE(PressTracking());
  // The content view takes the press, the tracker sees nothing.
  Mouse(QEvent::MouseButtonPress, 200, 150);
  Mouse(QEvent::MouseButtonRelease, 200, 150, Qt::NoButton);
  EXPECT_EQ(gLog.down, 1);
}

TEST_F(WindowTest, ClosingMidPressEndsTracking) {
  Mouse(QEvent::MouseButtonPress, 20, 20);
  ASSERT_TRUE(PressTracking());
  Send<sel::MWinClose_t>(std::exchange(window_, nullptr));
  EXPECT_FALSE(PressTracking());
  Wait(400);  // no idle reaches the freed view
  EXPECT_EQ(gLog.idle, 0);
  EXPECT_EQ(gLog.up, 0);
}

TEST_F(WindowTest, AViewClosingItsWindowFromMouseDown) {
  gCloseOnDown = window_;
  QWidget* host = Host();
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(20, host->height() - 20), QPointF(20, 20), Qt::LeftButton,
                Qt::LeftButton, Qt::NoModifier);
  window_ = nullptr;
  QApplication::sendEvent(host, &e);
  EXPECT_FALSE(PressTracking());
  Wait(300);
  EXPECT_EQ(gLog.idle, 0);
}

TEST_F(WindowTest, HoverEntersAndLeavesViews) {
  Obj other = NewMViewWith(tracker_->index(), FixRect{F(150), F(10), F(250), F(110)});
  MViewAddSubview(Send<sel::MWinGetContentView_t>(window_), other);
  ObjectRelease(other);
  Mouse(QEvent::MouseMove, 20, 20, Qt::NoButton);
  Mouse(QEvent::MouseMove, 25, 20, Qt::NoButton);  // inside: nothing in a plain window
  Mouse(QEvent::MouseMove, 160, 20, Qt::NoButton);
  EXPECT_EQ(gLog.hover, (std::vector<int16_t>{kMouseEntered, kMouseExited, kMouseEntered}));
  EXPECT_EQ(HoverView(), other);
}

TEST_F(WindowTest, PlacementAndTitles) {
  Host()->move(100, 100);
  FixRect before, after;
  Send<sel::MWinGetFrame_t>(window_, &before);
  Send<sel::MWinMoveBy_t>(window_, F(10), 0);
  Send<sel::MWinGetFrame_t>(window_, &after);
  EXPECT_EQ(after.left - before.left, F(10));  // from the left edge
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  // A long title with characters beyond the first plane is kept whole.
  std::string title;
  for (int i = 0; i < 200; ++i) title += "\xF0\x9D\x90\x80";  // U+1D400, 4 bytes
  std::string shown = title;
  Send<sel::MWinSetTitle_t>(window_, &shown);
  EXPECT_EQ(shown, title);
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(window_), title);
  // Size: the content view follows; the same size again changes nothing.
  Send<sel::MWinSetSize_t>(window_, F(320), F(240));
  EXPECT_EQ(MViewFrame(Send<sel::MWinGetContentView_t>(window_)).top, F(240));
}

}  // namespace
}  // namespace kip
