// The application object as the windows use it, and the window operations
// around it: key and main windows under the activation lock, commands along
// the responders, tooltips, resize limits, MDI children and their fact,
// updates of document views, and clamped placement.
#include "kip/platform/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolTip>
#include <string>
#include <vector>

#include "kip/platform/port.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/mstring.h"
#include "support/port_fixture.h"
#include "test_classes.h"

namespace kip {
KIP_TEST_SELECTOR(TestHearMinimized, 1252, void(Obj, Obj, Obj))

namespace {

using testing::F;

std::vector<std::string> gLog;
void Log(const std::string& s) { gLog.push_back(s); }

QMdiArea* gArea = nullptr;

class ApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::EnsureQtApp();
    InstallWindowClasses();
    // The fact, its name and the application's blackboard live for the run.
    Obj name = InternMName("MDIChildMinimized");
    PostFact(name, nullptr);
    ObjectRelease(name);
  }
  void SetUp() override {
    gLog.clear();
    hooks_ = CurrentWindowAppHooks();
    // The drawing port keeps what drawing left in it (a canvas, the default
    // font) for the process: ended at both ends, so the count is the test's
    // own whichever test drew before.
    PortEnd();
    live_ = ObjectLiveCount();
    // Windows that log their key and main changes.
    win_ = std::make_unique<ScopedTestClass>(245, ClassLayout{"TestLogWindow", kClass_ApexWindow, 34, 0, nullptr, nullptr});
    SetMethod<sel::MWinBecomeKey_t>(*win_, [](Obj) { Log("key"); });
    SetMethod<sel::MWinResignKey_t>(*win_, [](Obj) { Log("resign key"); });
    SetMethod<sel::MWinBecomeMain_t>(*win_, [](Obj) { Log("main"); });
    SetMethod<sel::MWinResignMain_t>(*win_, [](Obj) { Log("resign main"); });
    SetMethod<sel::MWinMoveTo_t>(*win_, [](Obj, Fixed x, Fixed y) {
      Log("moved to " + std::to_string(x >> 16) + "," + std::to_string(y >> 16));
    });
    // Views that answer the document-view selectors.
    view_ = std::make_unique<ScopedTestClass>(244, ClassLayout{"TestHelpView", kClass_MView, kViewSize, 0, nullptr, nullptr});
    SetMethod<sel::GetHelpString_t>(*view_, [](Obj v, Fixed, Fixed) { return MViewHelpText(v); });
    SetMethod<sel::ApexViewUpdate_t>(*view_, [](Obj v) { Log("update " + std::to_string(MViewFrame(v).left >> 16)); });
    // Commands go by name: a named selector these views take as a command.
    ResponderCommandFn command = [](Obj, int32_t a, int16_t) { Log("view command " + std::to_string(a)); };
    ClassSetMethodRaw(*view_, SelectorByName("ApexViewZoom"), reinterpret_cast<Method>(command), MethodKind::Real);
  }
  void TearDown() override {
    for (uint32_t w : windows_)
      if (ObjectFromHandle(w)) ObjectFree(ObjectFromHandle(w));
    SetWindowAppHooks(hooks_);
    SetActivationLock(nullptr);
    delete std::exchange(gArea, nullptr);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    view_.reset();
    win_.reset();
    PortEnd();
    EXPECT_EQ(ObjectLiveCount(), live_);
  }
  Obj NewWindow(ClassIndex cls, int w = 300, int h = 200) {
    Obj window = NewHostedWindow(cls, w, h);
    windows_.push_back(ObjectHandle(window));
    return window;
  }
  Obj AddView(Obj window, double left, double bottom, double right, double top) {
    Obj v = NewMViewWith(*view_, FixRect{F(left), F(bottom), F(right), F(top)});
    MViewAddSubview(Send<sel::MWinGetContentView_t>(window), v);
    ObjectRelease(v);
    return v;
  }
  static void Activate(Obj window) {
    QEvent e(QEvent::WindowActivate);
    QApplication::sendEvent(WindowHost(window), &e);
  }
  WindowAppHooks hooks_;
  std::unique_ptr<ScopedTestClass> win_, view_;
  std::vector<uint32_t> windows_;
  size_t live_ = 0;
};

TEST_F(ApplicationTest, ActivationMakesKeyAndMainUnlessAnotherHoldsTheLock) {
  Obj a = NewWindow(*win_);
  Obj b = NewWindow(*win_);
  Send<sel::MWinOrderFront_t>(a);
  Send<sel::MWinOrderFront_t>(b);
  EXPECT_EQ(AppWindows(), (std::vector<Obj>{a, b}));
  Activate(a);
  EXPECT_EQ(AppKeyWindow(), a);
  EXPECT_EQ(AppMainWindow(), a);
  gLog.clear();
  SetActivationLock(a);
  Activate(b);  // locked to a: b becomes neither
  EXPECT_EQ(AppKeyWindow(), a);
  EXPECT_TRUE(gLog.empty());
  SetActivationLock(nullptr);
  Activate(b);
  EXPECT_EQ(gLog, (std::vector<std::string>{"resign key", "key", "resign main", "main"}));
  // A hidden or floating window becomes key but not main.
  Send<sel::MWinSetFloating_t>(a, true);
  Activate(a);
  EXPECT_EQ(AppKeyWindow(), a);
  EXPECT_EQ(AppMainWindow(), b);
  // Closing clears both roles and the list.
  Send<sel::MWinClose_t>(b);
  EXPECT_EQ(AppMainWindow(), nullptr);
  EXPECT_EQ(AppWindows(), (std::vector<Obj>{a}));
}

TEST_F(ApplicationTest, PalettesHideWhileTheApplicationIsInactive) {
  Obj palette = NewWindow(*win_);
  Send<sel::MWinOrderFront_t>(palette);
  Send<sel::MWinSetHideOnDeactivate_t>(palette, true);
  Activate(palette);
  gLog.clear();
  Obj app = ApplicationObject();
  Send<sel::MAppResignActive_t>(app);
  EXPECT_FALSE(Send<sel::MAppIsActive_t>(app));
  EXPECT_FALSE(WindowHost(palette)->isVisible());
  // Activation while inactive sends no key selectors.
  Activate(palette);
  EXPECT_EQ(gLog, (std::vector<std::string>{"resign key"}));
  Send<sel::MAppBecomeActive_t>(app);
  EXPECT_TRUE(WindowHost(palette)->isVisible());
  EXPECT_EQ(gLog, (std::vector<std::string>{"resign key", "key", "main"}));
}

TEST_F(ApplicationTest, CommandsTravelFromTheKeyWindowsFirstResponder) {
  Obj window = NewWindow(kClass_ApexWindow);
  Obj v = AddView(window, 10, 10, 60, 60);
  SetMethod<sel::MRespAcceptsFirstResponder_t>(*view_, [](Obj) { return true; });
  Send<sel::MWinSetFirstResponder_t>(window, v);
  Send<sel::MWinOrderFront_t>(window);
  Activate(window);
  EXPECT_TRUE(PerformResponderAction("ApexViewZoom", 7));
  EXPECT_EQ(gLog, (std::vector<std::string>{"view command 7"}));
  // Nobody implements it once the view is gone; unknown names go nowhere.
  ObjectFree(std::exchange(window, nullptr));
  windows_.clear();
  EXPECT_FALSE(PerformResponderAction("ApexViewZoom", 7));
  EXPECT_FALSE(PerformResponderAction("NoSuchSelector", 0));
}

TEST_F(ApplicationTest, TooltipsComeFromViewsThatAnswerGetHelpString) {
  Obj window = NewWindow(kClass_MWindow);
  Obj helped = AddView(window, 10, 10, 60, 60);
  MViewSetHelpText(helped, u"Drag to measure.");
  std::u16string text;
  EXPECT_TRUE(WindowHelpText(window, F(20), F(20), &text));
  EXPECT_EQ(text, u"Drag to measure.");
  // The content view does not answer: the tip is left alone.
  text = u"kept";
  EXPECT_FALSE(WindowHelpText(window, F(200), F(150), &text));
  EXPECT_EQ(text, u"kept");
  // Through the host's tooltip event.
  QWidget* host = WindowHost(window);
  host->show();
  QHelpEvent e(QEvent::ToolTip, QPoint(20, host->height() - 20), host->mapToGlobal(QPoint(20, host->height() - 20)));
  QApplication::sendEvent(host, &e);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Drag to measure."));
  QToolTip::hideText();
}

TEST_F(ApplicationTest, ShownHostsTakeTheResizeLimits) {
  Obj window = NewWindow(kClass_MWindow);
  Send<sel::MWinOrderFront_t>(window);
  EXPECT_TRUE(Send<sel::MWinIsVisible_t>(window));
  EXPECT_EQ(WindowHost(window)->minimumSize(), QSize(100, 100));
  Send<sel::MWinOrderOut_t>(window);
  EXPECT_FALSE(Send<sel::MWinIsVisible_t>(window));
  EXPECT_FALSE(WindowHost(window)->isVisible());
}

int gMinimizedFacts = 0;

TEST_F(ApplicationTest, MdiChildrenPostTheirStateChangesAndStayInTheArea) {
  gArea = new QMdiArea;
  gArea->resize(600, 400);
  gArea->show();
  WindowAppHooks hooks = hooks_;
  hooks.mdiArea = [] { return static_cast<QWidget*>(gArea); };
  SetWindowAppHooks(hooks);
  Obj window = NewWindow(*win_);
  QMdiSubWindow* sub = gArea->addSubWindow(WindowHost(window));
  EXPECT_EQ(WindowOuter(window), sub);
  Send<sel::MWinOrderFront_t>(window);
  EXPECT_EQ(AppKeyWindow(), window);  // the active sub-window is key and main
  EXPECT_EQ(AppMainWindow(), window);
  // A move reported in the area's pixels (y down) arrives y up.
  gLog.clear();
  WinMovedInClient(window, 30, 100);
  EXPECT_EQ(gLog, (std::vector<std::string>{"moved to 30,300"}));
  gLog.clear();
  // A receiver of "MDIChildMinimized" on the base blackboard.
  gMinimizedFacts = 0;
  Obj name = InternMName("MDIChildMinimized");
  Obj listener = ObjectNew(kClass_Atom, 0);
  SetMethod<sel::TestHearMinimized_t>(kClass_Atom, [](Obj, Obj, Obj) { ++gMinimizedFacts; });
  BBRequestAdd(AppBaseBlackBoard(), name, listener, sel::TestHearMinimized);
  sub->showMinimized();
  EXPECT_TRUE(WinIsMinimized(window));
  EXPECT_EQ(gMinimizedFacts, 1);
  // Updates skip a minimized window.
  AddView(window, 5, 5, 20, 20);
  Send<sel::MWinUpdate_t>(window);
  EXPECT_TRUE(gLog.empty());
  sub->showMaximized();
  EXPECT_TRUE(WinIsMaximized(window));
  sub->showNormal();
  EXPECT_EQ(gMinimizedFacts, 3);
  // Placement kept inside the area: a window wider than the area puts its
  // right edge on the area's right edge.
  sub->resize(700, 150);
  FixRect frame;
  Send<sel::MWinGetFrame_t>(window, &frame);
  const QRect area(gArea->mapToGlobal(QPoint(0, 0)), gArea->size());
  WinMoveTopLeftClamped(window, frame.left + F(50), frame.top);
  Send<sel::MWinGetFrame_t>(window, &frame);
  EXPECT_EQ(frame.right, F(area.right() + 1));
  // Closing the sub-window closes the window object and posts the fact.
  const uint32_t handle = ObjectHandle(window);
  sub->close();
  EXPECT_EQ(ObjectFromHandle(handle), nullptr);
  EXPECT_EQ(gMinimizedFacts, 4);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gArea->subWindowList().isEmpty());
  BBRequestRemove(AppBaseBlackBoard(), nullptr, listener);
  SetEmptyMethod<sel::TestHearMinimized_t>(kClass_Atom);
  ObjectFree(listener);
  ObjectRelease(name);
}

// A window sized in the MDI area is that large on the screen: its
// sub-window grows around it (a host resized alone was laid out again into
// the sub-window's minimum, a title bar's height).
TEST_F(ApplicationTest, MdiChildrenTakeTheirWindowsSize) {
  gArea = new QMdiArea;
  gArea->resize(800, 600);
  gArea->show();
  WindowAppHooks hooks = hooks_;
  hooks.mdiArea = [] { return static_cast<QWidget*>(gArea); };
  SetWindowAppHooks(hooks);
  Obj window = NewWindow(*win_);
  QMdiSubWindow* sub = gArea->addSubWindow(WindowHost(window));
  Send<sel::MWinOrderFront_t>(window);
  for (const QSize want : {QSize(420, 310), QSize(300, 200)}) {
    Send<sel::MWinSetSize_t>(window, F(want.width()), F(want.height()));
    QApplication::processEvents();  // the sub-window's layout runs
    EXPECT_EQ(WindowHost(window)->size(), want);
    EXPECT_EQ(sub->size(), want.grownBy(sub->contentsMargins()));
    FixRect client;
    Send<sel::_MWinGetClientRect_t>(window, &client);
    EXPECT_EQ(client.right - client.left, F(want.width()));
    EXPECT_EQ(client.top - client.bottom, F(want.height()));
  }
  Send<sel::MWinClose_t>(window);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ApplicationTest, AClassMaximizesItsNextWindowOnce) {
  SetClassMaximizeOnShow(*win_, true);
  Obj first = NewWindow(*win_);
  Obj second = NewWindow(*win_);
  Send<sel::MWinOrderFront_t>(first);
  Send<sel::MWinOrderFront_t>(second);
  EXPECT_TRUE(WinIsMaximized(first));
  EXPECT_FALSE(WinIsMaximized(second));
  // A modal window elsewhere: shown without becoming key.
  WindowAppHooks hooks = hooks_;
  static uint32_t modal = 0;
  modal = ObjectHandle(first);
  hooks.modalWindow = [] { return ObjectFromHandle(modal); };
  SetWindowAppHooks(hooks);
  Obj third = NewWindow(*win_);
  Send<sel::MWinOrderFront_t>(third);
  EXPECT_TRUE(Send<sel::MWinIsVisible_t>(third));
  EXPECT_NE(AppKeyWindow(), third);
}

TEST_F(ApplicationTest, UpdatesReachDocumentViewsDepthFirst) {
  Obj window = NewWindow(kClass_ApexWindow);
  Obj outer = AddView(window, 10, 10, 100, 100);
  Obj inner = NewMViewWith(*view_, FixRect{F(20), F(20), F(30), F(30)});
  MViewAddSubview(outer, inner);
  ObjectRelease(inner);
  AddView(window, 40, 40, 50, 50);
  Send<sel::MWinUpdate_t>(window);
  EXPECT_EQ(gLog, (std::vector<std::string>{"update 10", "update 20", "update 40"}));
  // A plain window updates nothing.
  gLog.clear();
  Obj plain = NewWindow(kClass_MWindow);
  AddView(plain, 10, 10, 20, 20);
  Send<sel::MWinUpdate_t>(plain);
  EXPECT_TRUE(gLog.empty());
}

}  // namespace
}  // namespace kip
