/*
 * Drives the application shell from inside the process: tests emit shortcut signals, dispatch menu
 * identifiers and send Qt events, then check windows, menu items, recorded actions and alerts.
 * Most tests share a fixture that builds one Application per test, redirects settings to a
 * temporary folder and answers alerts through a hook. The responder, command, idle, autosave and
 * document hooks are static, so a test that installs one capturing its locals has to clear it
 * before returning. Work that the shell defers is observed by pumping events or by running a short
 * QEventLoop first.
 */
#include "kip/app/shell.h"
#include "kip/app/progress.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QDropEvent>
#include <QEventLoop>
#include <QUrl>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "kip/app/alerts.h"
#include "kip/encodings/unicode_data.h"
#include "kip/geometry/engine/conversion.h"
#include "kip/model/path_edit.h"
#include "kip/app/core_services.h"
#include "kip/app/guarded_call.h"
#include "kip/app/menus.h"
#include "kip/app/frame_proc.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/list.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/testing/oracles.h"
#include "kip/app/preferences.h"
#include "kip/app/threads.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

TEST(Placement, DefaultFrameAndCascade) {
  // The margins are equal on both sides: 121 + 782 + 121 = 1024 and 103 + 562 + 103 = 768.
  EXPECT_EQ(DefaultFramePlacement(1024, 768), (Rect{121, 103, 782, 562}));
  WindowPositionEntry saved{1, 10, 20, 0, 400, 300};
  CascadeState state;
  int lastSpan = 0;
  // n windows already open: one caption further each, wrapping inside span.
  Placement p = WinPlaceNew(saved, 0, 500, 400, 20, false, state, lastSpan);
  EXPECT_TRUE(p.place);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
  // Two windows are already open, so the offset is two captions of 20: 10 + 40 = 50 across and 20
  // + 40 = 60 down.
  p = WinPlaceNew(saved, 2, 500, 400, 20, true, state, lastSpan);
  EXPECT_EQ(p.x, 50);
  EXPECT_EQ(p.y, 60);
  EXPECT_TRUE(p.maximize);  // the active window is maximized
  // Unwrapped, x would be 10 + 30 * 20 = 610, beyond the 500 wide area, so the cascade has to
  // start over and note that in its state.
  p = WinPlaceNew(saved, 30, 500, 400, 20, false, state, lastSpan);  // past the span: wraps
  EXPECT_TRUE(state.wrapped);
  EXPECT_LT(p.x, 380);
  // A client area no larger than a caption: (0, 0), no division by zero.
  CascadeState fresh;
  p = WinPlaceNew(saved, 3, 20, 10, 20, false, fresh, lastSpan);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  // Nothing saved: nothing placed.
  EXPECT_FALSE(WinPlaceNew({}, 0, 500, 400, 20, false, fresh, lastSpan).place);
  // A saved position left of the area ends at (0, 0).
  CascadeState off;
  p = WinPlaceNew({1, -50, -50, 0, 10, 10}, 0, 500, 400, 20, false, off, lastSpan);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
}

// Each initialiser stamps the next value of this counter, so comparing gFirst with gSecond tells
// which ran earlier.
int gOrder = 0;
int gFirst = 0, gSecond = 0;
void First() { gFirst = ++gOrder; }
void Second() { gSecond = ++gOrder; }

TEST(ClassSetUp, InitialisersRunInOrderOnce) {
  // The later number is registered first on purpose: the run order must come from 899 and 900, not
  // from the order of registration.
  RegisterClassInitializer(900, "test second", &Second);
  RegisterClassInitializer(899, "test first", &First);
  RegisterClassInitializer(1, "test first", &Second);  // a name registers once
  const std::vector<std::string> ran = InitClasses();
  // The registry belongs to the whole process and may hold other initialisers, so only the last
  // two names that ran are checked.
  ASSERT_GE(ran.size(), 2u);
  EXPECT_EQ(ran[ran.size() - 2], "test first");
  EXPECT_EQ(ran.back(), "test second");
  EXPECT_LT(gFirst, gSecond);
}

// Builds the whole shell for each test. Members are destroyed in reverse order, and TearDown drops
// the Application earlier still, so it is gone before the QApplication and the temporary folder it
// relies on.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Set before the services and preferences are installed, so that settings looked up from here
    // on land in the temporary folder and not in the user's own.
    qputenv("XDG_CONFIG_HOME", dir.filePath("cfg").toUtf8());
    InstallAppServices();
    SetDefaultPreferences();
    // Alerts are recorded and answered with 1 at once, so no test waits for a click. The hook
    // captures the fixture, which is why TearDown has to clear it.
    SetAlertAnswerHook([this](const AlertContent& c) {
      alerts.push_back(c.message);
      return 1;
    });
    application = std::make_unique<Application>();
  }
  void TearDown() override {
    application.reset();
    SetAlertAnswerHook(nullptr);
  }
  // Finds a shortcut by its key sequence so that tests can emit its activated signal directly,
  // without depending on keyboard focus. Returns null when no shortcut has those keys, so callers
  // assert on the result first.
  QShortcut* ShortcutFor(const char* keys) {
    const QKeySequence seq = QKeySequence::fromString(keys, QKeySequence::PortableText);
    for (QShortcut* s : application->Frame()->Shortcuts())
      if (s->key() == seq) return s;
    return nullptr;
  }
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so these three
  // are members declared ahead of it, not locals of SetUp.
  int argc = 1;
  char name[16] = "shell_test";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  QTemporaryDir dir;
  FailFrame frame;
  std::unique_ptr<Application> application;
  std::vector<std::string> alerts;
};

TEST_F(ShellTest, CtrlNOpensWindowsListedInTheWindowMenu) {
  MainFrame* f = application->Frame();
  EXPECT_EQ(f->menuBar()->actions().size(), 9);
  QShortcut* ctrlN = ShortcutFor("Ctrl+N");
  ASSERT_NE(ctrlN, nullptr);
  for (int i = 0; i < 3; ++i) emit ctrlN->activated();
  EXPECT_EQ(f->Mdi()->subWindowList().size(), 3);
  ASSERT_FALSE(application->Performed().empty());
  EXPECT_EQ(application->Performed().front(), "DoNewDoc");
  // The Window menu lists them from identifier 1500.
  f->RebuildWindowList();
  // The menu holds other entries too; only those carrying the window property stand for open
  // windows.
  int listed = 0;
  for (QAction* a : f->WindowMenu()->actions())
    if (a->property("kipWindow").isValid()) ++listed;
  EXPECT_EQ(listed, 3);
  application->PerformAction("DoCascade", 940);
  // Tiling: three columns side by side, or three rows one above another.
  f->show();
  // The viewport gets its final size only once the resize has been processed, so the size is read
  // after pumping events.
  f->resize(900, 700);
  QApplication::processEvents();
  const QSize area = f->Mdi()->viewport()->size();
  application->PerformAction("DoTileVertically", 946);
  const QList<QMdiSubWindow*> ws = f->Mdi()->subWindowList();
  // Each edge is computed as width * i / 3 and each width as the difference of two edges, so
  // rounding leaves no gap. A width of 800 gives left edges 0, 266 and 533 and widths 266, 267 and
  // 267.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ws[i]->geometry(), QRect(area.width() * i / 3, 0, area.width() * (i + 1) / 3 - area.width() * i / 3, area.height()));
  application->PerformAction("DoTileHorizontally", 945);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ws[i]->geometry().top(), area.height() * i / 3);
  // Arrange icons: the minimized ones in a row along the bottom edge.
  ws[0]->showMinimized();
  ws[2]->showMinimized();
  application->PerformAction("DoIconArrange", 950);
  EXPECT_EQ(ws[0]->pos(), QPoint(0, area.height() - ws[0]->height()));
  // The second icon starts where the first one ends; the open window between them in the list
  // takes no place in the row.
  EXPECT_EQ(ws[2]->pos(), QPoint(ws[0]->width(), area.height() - ws[2]->height()));
  application->PerformAction("DoTileVertically", 946);  // the one left open fills the area
  EXPECT_EQ(ws[1]->geometry(), QRect(QPoint(0, 0), area));
  ws[0]->showNormal();
  ws[2]->showNormal();
  // Identifiers count up from 1500 in list order, so 1501 is index 1. With three windows, 1599
  // lies past the end and must be ignored.
  application->DispatchCommand(1501);  // the second window becomes active
  EXPECT_EQ(f->Mdi()->activeSubWindow(), f->Mdi()->subWindowList()[1]);
  application->DispatchCommand(1599);  // no such window: nothing
  // Closes just the active window, taking the count from three to two.
  application->PerformAction("MWinClose", 30);
  EXPECT_EQ(f->Mdi()->subWindowList().size(), 2);
}

// A document window opened while a dialog is in front (File > Open and its
// progress) is the one in front when the dialog has gone, although the
// frame gives focus back to the window that had it before.
TEST_F(ShellTest, AWindowOpenedBehindADialogStaysInFrontWhenItCloses) {
  MainFrame* f = application->Frame();
  f->show();
  f->activateWindow();
  QApplication::processEvents();
  QMdiSubWindow* first = f->NewDocumentWindow("First");
  auto* field = new QLineEdit(first->widget());  // where focus was before the dialog
  field->show();
  QApplication::processEvents();
  field->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(f->Mdi()->activeSubWindow(), first);
  QDialog dialog(f);
  dialog.setModal(true);
  dialog.show();
  dialog.activateWindow();
  QApplication::processEvents();
  // The case means something only if the dialog really took activation from the frame; otherwise
  // no focus would be handed back later.
  ASSERT_FALSE(f->isActiveWindow());
  QMdiSubWindow* second = f->NewDocumentWindow("Second");
  QApplication::processEvents();
  EXPECT_EQ(f->Mdi()->activeSubWindow(), second);
  dialog.hide();
  f->activateWindow();
  // Activation and the focus changes it causes can post further events, so several rounds are
  // pumped before looking at the result.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  ASSERT_TRUE(f->isActiveWindow());
  EXPECT_EQ(f->Mdi()->activeSubWindow(), second);
  // Being active and being on top are separate in QMdiArea. In stacking order the last entry is
  // the topmost window.
  EXPECT_EQ(f->Mdi()->subWindowList(QMdiArea::StackingOrder).back(), second) << "in front";
}

TEST_F(ShellTest, MenuBindingsReachTheApplicationsCommands) {
  // Goes the way a menu choice does: the menu translates identifier 10 into a command, which the
  // application then dispatches.
  application->DispatchCommand(application->Frame()->Menu()->CommandForIdentifier(10));
  EXPECT_EQ(application->Frame()->Mdi()->subWindowList().size(), 1);
  // The responders are offered the selector first.
  std::string offered;
  // Returning true claims the selector, so the application's own DoNewDoc does not run and the
  // window count below stays at one.
  Application::SetResponderRoutine([&](const std::string& s, int) {
    offered = s;
    return true;
  });
  application->DispatchCommand(10);
  Application::SetResponderRoutine(nullptr);
  EXPECT_EQ(offered, "DoNewDoc");
  EXPECT_EQ(application->Frame()->Mdi()->subWindowList().size(), 1);
}

// The responders and the application's commands are two routes: setting
// one never replaces the other (they share a type).
TEST_F(ShellTest, RespondersAndCommandsKeepTheirOwnRoutes) {
  std::vector<std::string> heard;
  Application::SetCommandRoutine([&](const std::string& s, int) {
    heard.push_back("command " + s);
    return s == "DoOpenFont";
  });
  // Returning false passes the selector on, so the command routine hears it second and its true
  // becomes the result of PerformAction.
  Application::SetResponderRoutine([&](const std::string& s, int) {
    heard.push_back("responder " + s);
    return false;
  });
  EXPECT_TRUE(application->PerformAction("DoOpenFont", 20));
  Application::SetResponderRoutine(nullptr);
  Application::SetCommandRoutine(nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"responder DoOpenFont", "command DoOpenFont"}));
}

TEST_F(ShellTest, FailuresAreReportedOnceAndTheLoopGoesOn) {
  // A menu action, a timer, a posted call: each failure one report; code 0
  // is silent.
  Application::SetResponderRoutine([](const std::string& s, int) -> bool {
    if (s == "MRespStdMsg") RaiseFailure(-108, 0);
    return false;
  });
  // With no guard around it the failure travels to the caller as a C++ exception and is not turned
  // into an alert.
  EXPECT_THROW(application->Frame()->Menu()->Execute(4242), Failure);  // outside a guard
  alerts.clear();
  // The same kind of failure inside a loop guard is swallowed and reported, so execution continues
  // after this line.
  GuardedCall(GuardPolicy::kLoop, [&] { application->DispatchCommand(1234); });
  EXPECT_EQ(alerts.size(), 1u);
  Application::SetResponderRoutine(nullptr);
  struct Raiser {
    int code = -108;
    void Raise() { RaiseFailure(static_cast<int16_t>(code), 0); }
  } raiser;
  Utils::Timer<Raiser> timer;
  timer.SetTarget(&raiser).SetMethod(&Raiser::Raise);
  // The interval is a thousandth of a second, well inside the 100 ms for which the loop below
  // runs.
  timer.SetInterval(0.001f);
  timer.Start(0);
  Utils::CommandCentre<Raiser> centre;
  centre.SetTarget(&raiser).SetMethod(&Raiser::Raise);
  centre.Post();
  QTimer::singleShot(0, [] { GuardedCall(GuardPolicy::kLoop, [] { RaiseFailure(0, 0); }); });
  QEventLoop loop;
  QTimer::singleShot(100, &loop, &QEventLoop::quit);
  loop.exec();
  // One alert remains from the guarded dispatch above, the timer and the posted call add one each,
  // and the code 0 failure adds none: 1 + 1 + 1 = 3. A timer that kept firing would break this
  // count.
  EXPECT_EQ(alerts.size(), 3u);
}

TEST_F(ShellTest, OutOfMemoryFreesMemoryAndMayThrowUndoAway) {
  int freed = 0, undosFreed = 0;
  bool undo = false;
  // The three callbacks free memory, tell whether there is undo to give up, and free that undo.
  // They read the locals by reference, so each row of the table changes what they report.
  SetMemoryRelief({[&] { ++freed; }, [&] { return undo; }, [&] { ++undosFreed; }});
  int answer = kAlertIdYes;
  SetAlertAnswerHook([&](const AlertContent& c) {
    alerts.push_back(c.message);
    return answer;
  });
  const struct {
    int16_t code;
    bool undo;
    int answer;
    int freed, undosFreed;
    size_t alerts;  // the question or the report
  } cases[] = {
      {-108, false, 0, 1, 0, 1},           // nothing to throw away: reported
      {-1100, true, kAlertIdYes, 2, 1, 1},  // "Dismiss": undo freed, then memory again
      {-108, true, kAlertIdNo, 1, 0, 1},    // "Cancel": kept, not reported again
      {-39, true, 0, 0, 0, 1},              // another code: just reported
  };
  for (const auto& c : cases) {
    freed = undosFreed = 0;
    alerts.clear();
    undo = c.undo;
    answer = c.answer;
    // In the second row memory is freed once, the question is asked, undo is freed and memory is
    // freed again, giving 2, 1 and 1. Code -39 touches none of the callbacks.
    MAppNotify(c.code, 0);
    EXPECT_EQ(freed, c.freed) << c.code;
    EXPECT_EQ(undosFreed, c.undosFreed) << c.code;
    EXPECT_EQ(alerts.size(), c.alerts) << c.code;
  }
  // The callbacks refer to locals of this test, so they are dropped before those go out of scope.
  SetMemoryRelief({});
}

TEST_F(ShellTest, QuittingAsksAboutSeveralUnsavedDocuments) {
  int discarded = 0, dirty = 0, answer = 0;
  // The first hook gives the number of unsaved documents and the second discards their changes.
  // The question is asked from two documents upwards.
  Application::SetDocumentHooks({[&] { return dirty; }, [&] { ++discarded; }});
  SetAlertAnswerHook([&](const AlertContent& c) {
    alerts.push_back(c.message);
    return answer;
  });
  const struct {
    int dirty, answer;
    bool closes;
    size_t alerts;
    int discarded;
  } cases[] = {
      {1, 0, true, 0, 0},   // one: its window asks by itself
      {2, 2, false, 1, 0},  // cancelled: nothing closes, nothing more shown
      {2, 7, true, 1, 1},   // "Discard Changes"
      {3, 6, true, 1, 0},   // "Review Changes...": each window asks
  };
  for (const auto& c : cases) {
    // The old application is destroyed before the new one is built, so two never exist together,
    // and each row starts with an open frame and a single window.
    application.reset();
    application = std::make_unique<Application>();
    application->Frame()->NewDocumentWindow("Doc");
    alerts.clear();
    discarded = 0;
    dirty = c.dirty;
    answer = c.answer;
    EXPECT_EQ(application->Frame()->close(), c.closes) << c.dirty << "/" << c.answer;
    EXPECT_EQ(application->Frame()->Mdi()->subWindowList().isEmpty(), c.closes);
    ASSERT_EQ(alerts.size(), c.alerts) << c.dirty << "/" << c.answer;
    // rfind with position 0 tests for a prefix, so the text must start with the right count while
    // the rest of the wording stays free.
    if (c.alerts) EXPECT_EQ(alerts[0].rfind("You have " + std::to_string(c.dirty) + " Kipwriter documents", 0), 0u) << alerts[0];
    EXPECT_EQ(discarded, c.discarded);
  }
  Application::SetDocumentHooks({});
}

TEST_F(ShellTest, TheSpaceBarIsAModifierAndIdleSeesChanges) {
  std::vector<std::pair<uint16_t, bool>> seen;
  Application::SetIdleRoutine([&](uint16_t m, bool changed) { seen.push_back({m, changed}); });
  application->Frame()->show();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(application->Frame(), &press);
  EXPECT_EQ(application->Modifiers() & 0x08, 0x08);
  // The first idle after the key press reports a change; the second sees the same 0x08 and reports
  // none. After the release the modifiers are 0, which counts as a change again.
  application->Idle();
  application->Idle();
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(application->Frame(), &release);
  application->Idle();
  Application::SetIdleRoutine(nullptr);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<uint16_t, bool>{0x08, true}));
  EXPECT_EQ(seen[1], (std::pair<uint16_t, bool>{0x08, false}));
  EXPECT_EQ(seen[2], (std::pair<uint16_t, bool>{0, true}));
}

TEST(Objects, DisposeAndNullFreesWhateverTheCountReleaseAndNullDropsOne) {
  InstallRuntimeClasses();
  Obj kept = ObjectRetain(NewMStringValue("kept"));
  ObjectRetain(kept);  // two references
  Obj variable = kept;
  ReleaseAndNull(&variable);
  EXPECT_EQ(variable, nullptr);
  EXPECT_EQ(MStrView(kept), "kept");  // one reference left: alive
  // Back to two references. The next call destroys the object all the same, so kept dangles from
  // then on and must not be used.
  variable = ObjectRetain(kept);
  DisposeAndNull(&variable);  // freed although referenced twice (no leak)
  EXPECT_EQ(variable, nullptr);
  // The variable is null already, and the next line passes no variable at all; both calls have to
  // do nothing.
  DisposeAndNull(&variable);
  DisposeAndNull(nullptr);
  EXPECT_TRUE(IsMemoryErrorCode(-1100));
  EXPECT_FALSE(IsMemoryErrorCode(-39));
  EXPECT_FALSE(IsListedErrorCode(-108));
}

TEST_F(ShellTest, ModalLoopsNestAndStop) {
  QWidget outer, inner;
  int innerCode = -1;
  // Runs inside the outer loop and starts the inner one, whose own timer stops it with 7. Only
  // when that call has returned does StopModal(3) reach the outer loop, so each stop ends the
  // innermost loop.
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] { application->StopModal(7); });
    innerCode = application->RunModalFor(&inner);
    application->StopModal(3);
  });
  EXPECT_EQ(application->RunModalFor(&outer), 3);
  EXPECT_EQ(innerCode, 7);
  application->StopModal(1);  // no modal loop: nothing
}

TEST_F(ShellTest, ClosingSavesThePlacementAndAFailedQuitKeepsTheFrame) {
  MainFrame* f = application->Frame();
  f->show();
  f->setGeometry(40, 50, 700, 500);
  f->SavePlacement();
  const WindowPositionEntry e = WindowPositionGet(0);
  EXPECT_EQ(e.valid, 1);
  EXPECT_EQ(e.width, 700);
  EXPECT_EQ(e.height, 500);
  // A fresh frame takes the saved placement.
  application.reset();
  application = std::make_unique<Application>();
  EXPECT_EQ(application->Frame()->geometry().size(), QSize(700, 500));
  // A window that refuses to close keeps the frame open, silently (code 0).
  QMdiSubWindow* w = application->Frame()->NewDocumentWindow("Stays");
  // Ignoring the event makes close() return false, and returning true keeps it from the window's
  // own handler.
  struct Refuse : QObject {
    bool eventFilter(QObject*, QEvent* ev) override {
      if (ev->type() == QEvent::Close) {
        ev->ignore();
        return true;
      }
      return false;
    }
  } refuse;
  w->installEventFilter(&refuse);
  alerts.clear();
  EXPECT_FALSE(application->Frame()->close());
  EXPECT_TRUE(alerts.empty());
  w->removeEventFilter(&refuse);
  // Nor does it close under long work (its progress pumps the events that
  // carry the close): the work's windows would outlive the run.
  ProgressBegin(0, 0, 10, 0, 0, false, 0);
  // Both the frame and its document window must survive the refused close; hiding the window would
  // already be half a close.
  EXPECT_FALSE(application->Frame()->close());
  EXPECT_FALSE(w->isHidden());
  ProgressEnd();
  // With the filter removed and the progress ended, nothing is left to refuse, so the same call
  // now succeeds.
  EXPECT_TRUE(application->Frame()->close());
}

}  // namespace
}  // namespace kip

namespace kip {
namespace {

TEST_F(ShellTest, DroppedFilesOpenInDropOrder) {
  // Drag and drop events only borrow the mime data, so the test owns it and deletes it at the end.
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile("/tmp/one.ttf"), QUrl::fromLocalFile("/tmp/two.otf"),
                 QUrl("https://example.invalid/remote.ttf")});
  application->Frame()->show();
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  // The enter event must be accepted first; in Qt a widget that refuses the drag gets no drop.
  QApplication::sendEvent(application->Frame(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(application->Frame(), &drop);
  EXPECT_TRUE(application->OpenedPaths().isEmpty());  // opened after the drop returns
  // Gives the deferred opening time to run. The two local files then appear in the order dropped,
  // and the remote address is left out.
  QEventLoop loop;
  QTimer::singleShot(50, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(application->OpenedPaths(), (QStringList{"/tmp/one.ttf", "/tmp/two.otf"}));
  EXPECT_EQ(application->Frame()->Mdi()->subWindowList().size(), 2);
  delete mime;
}

}  // namespace
}  // namespace kip

namespace kip {
namespace {

TEST(ClassSetUp, TheShellsInitialisersRunInTheTablesOrder) {
  RegisterStartupInitializers();
  InitClasses();
  // Every entry of the order with an owner in the program ran; the rest are
  // named for their owners.
  const std::vector<std::string> left = UnregisteredClassInitializers();
  for (const char* owned : {"Object", "MCanvas", "MPath", "MCursor", "VNFacts", "MesaVPS", "OutlineView", "Xecutive"})
    EXPECT_EQ(std::count(left.begin(), left.end(), owned), 0) << owned;
  for (const char* unowned : {"SelectTool", "MGXecutive", "AutoKernDialog", "FWInfo", "MEItem"})
    EXPECT_EQ(std::count(left.begin(), left.end(), unowned), 1) << unowned;
  // The table must be sorted by class name, so a new entry has to go in its alphabetical place and
  // the expected size has to change with it.
  const auto& order = ClassSetUpOrder();
  ASSERT_EQ(order.size(), 68u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                             [](const ClassSetUpEntry& a, const ClassSetUpEntry& b) { return a.cls < b.cls; }));
  // The model's outline operations have the geometry engine.
  const PathRemoveOverlaps overlaps = SetPathRemoveOverlaps(nullptr);
  EXPECT_NE(overlaps, nullptr) << "Remove overlap would fail";
  SetPathRemoveOverlaps(overlaps);
  // Clean up paths and point removal's join reach the engine too.
  EXPECT_EQ(GetPathCleanUpContours(), &GeomCleanUpService);
  const JoinTwoSegmentsRoutine join = SetJoinTwoSegmentsRoutine(nullptr);
  EXPECT_EQ(join, &GeomJoinTwoSegments) << "point removal keeps the model's own join";
  SetJoinTwoSegmentsRoutine(join);
  // A second run runs nothing again.
  EXPECT_TRUE(InitClasses().empty());
  // Fact names are shared: an independent look-up answers the same object.
  ASSERT_TRUE(FactsExist());
  EXPECT_EQ(FactNameTexts().size(), 39u);
  // The interned name comes with a reference that this test releases. The look-up must give the
  // very same object, because pointers are compared, not texts.
  Obj font = InternMName("Font");
  EXPECT_EQ(FactNameObject("Font"), font);
  ObjectRelease(font);
  EXPECT_EQ(FactNameObject("NotAFact"), nullptr);
  // Labels, the outline view's keys and the base name of new documents.
  EXPECT_EQ(ViewLabel(194, "Text:"), "Text:");
  EXPECT_EQ(ViewLabel(186, "Recalculate from Outline"), "Recalculate from Outline");
  EXPECT_EQ(ViewLabel(194, "Glyph:"), "");
  EXPECT_EQ(OutlineViewKeys(), "oOtTgGhHbB");
  EXPECT_EQ(UntitledBaseName(), "Untitled");
  // Progress texts of the document commands; others wait with a general one.
  const std::pair<int, const char*> texts[] = {{20, "Opening font..."}, {50, "Saving font..."},
                                               {785, "Exporting EPAR..."}, {10, "One moment please..."},
                                               {0, "One moment please..."}};
  for (const auto& [command, key] : texts) EXPECT_EQ(CommandProgressKey(command), key) << command;
}

TEST_F(ShellTest, DocumentWindowsDriveTheMenusDocumentItems) {
  MMenu* menu = application->Frame()->Menu();
  // Without a document window the close item is off. It turns on with the first window and off
  // again after the last one has closed.
  EXPECT_FALSE(menu->IsEnabled(30));
  EXPECT_EQ(menu->GetText(120, 0), "Can't Undo\tCtrl+Z");
  QMdiSubWindow* w = application->Frame()->NewDocumentWindow("One");
  EXPECT_TRUE(menu->IsEnabled(30));
  EXPECT_FALSE(menu->IsEnabled(950));
  w->showMinimized();
  // The change of window state reaches the menu through events, so they are pumped before the
  // items are read.
  QApplication::processEvents();
  EXPECT_TRUE(menu->IsEnabled(950));
  // The only window is minimized, so there is nothing to cascade although a document is open.
  EXPECT_FALSE(menu->IsEnabled(940));
  // A minimized window sits on the bottom edge after the frame resizes.
  application->Frame()->show();
  application->Frame()->resize(700, 520);
  QApplication::processEvents();
  application->Frame()->PositionMinimizedChildren();
  EXPECT_EQ(w->y() + w->height(), application->Frame()->Mdi()->viewport()->height());
  w->close();
  // The closed window leaves the menu's count only after the event loop has run, so the item is
  // read after a short wait.
  QEventLoop loop;
  QTimer::singleShot(30, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_FALSE(menu->IsEnabled(30));
}

TEST_F(ShellTest, TheMenuFollowsTheFactsItListensTo) {
  InstallRuntimeClasses();
  MMenu* menu = application->Frame()->Menu();
  // Interns the name, posts the value under it and gives back its own reference to the name. The
  // caller keeps its reference to the value.
  auto post = [](const char* fact, Obj value) {
    Obj name = InternMName(fact);
    PostFact(name, value);
    ObjectRelease(name);
  };
  Obj yes = InternMName("Yes");
  Obj no = InternMName("No");
  post("ToolWinVisible", yes);
  post("LayerWinVisible", no);
  EXPECT_EQ(menu->GetValue(630), 1);
  EXPECT_EQ(menu->GetValue(620), 0);
  post("ToolWinVisible", no);
  EXPECT_EQ(menu->GetValue(630), 0);
  // A list of one window: the document items; an empty list: none.
  Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  // The entry is a plain name object, not a window: the document items go by whether the list has
  // entries.
  Send<sel::MListInsLast_t>(list, yes);
  post("WindowList", list);
  EXPECT_TRUE(menu->IsEnabled(30));
  // The same list object is emptied and posted again, so the menu must look at the contents anew
  // and not rely on the pointer having changed.
  Send<sel::MListDelAll_t>(list);
  post("WindowList", list);
  EXPECT_FALSE(menu->IsEnabled(30));
  // A null value counts as no windows, just like an empty list.
  post("WindowList", nullptr);
  EXPECT_FALSE(menu->IsEnabled(30));
  // Minimized windows counted by the frame.
  QMdiSubWindow* w = application->Frame()->NewDocumentWindow("Small");
  w->showMinimized();
  post("MDIChildMinimized", yes);
  EXPECT_TRUE(menu->IsEnabled(950));
  EXPECT_FALSE(menu->IsEnabled(946));
  ObjectRelease(list);
  ObjectRelease(yes);
  ObjectRelease(no);
}

TEST_F(ShellTest, ADocumentWindowClosesOnlyWhenItsOwnerAgrees) {
  int16_t code = 0;
  bool raise = false;
  // The owner refuses by raising a failure and agrees by returning normally.
  Application::SetWindowCloseRoutine([&](QMdiSubWindow*) {
    if (raise) RaiseFailure(code, 0);
  });
  QMdiSubWindow* w = application->Frame()->NewDocumentWindow("Kept");
  const struct {
    bool raise;
    int16_t code;
    size_t alerts;
  } cases[] = {{true, 0, 0}, {true, -108, 1}};
  for (const auto& c : cases) {
    alerts.clear();
    raise = c.raise;
    code = c.code;
    EXPECT_FALSE(w->close()) << c.code;
    EXPECT_EQ(alerts.size(), c.alerts) << c.code;
  }
  raise = false;
  EXPECT_TRUE(w->close());
  Application::SetWindowCloseRoutine(nullptr);
}

TEST_F(ShellTest, CtrlVInASearchFieldPastesThereInsteadOfTheCommand) {
  application->Frame()->show();
  QWidget* field = new QWidget;
  // The property sits on the enclosing widget, not on the line edit that takes the focus.
  field->setProperty(kSearchFieldProperty, true);
  auto* box = new QLineEdit(field);
  QMdiSubWindow* w = application->Frame()->Mdi()->addSubWindow(field);
  w->show();
  QApplication::setActiveWindow(application->Frame());
  box->setFocus();
  QApplication::processEvents();
  // Pasting depends on real keyboard focus, which some platform plugins do not give, so the test
  // is skipped there rather than failed.
  if (QApplication::focusWidget() != box) GTEST_SKIP() << "the platform gives no focus";
  QGuiApplication::clipboard()->setText("Agrave");
  QShortcut* paste = ShortcutFor("Ctrl+V");
  ASSERT_NE(paste, nullptr);
  emit paste->activated();
  EXPECT_EQ(box->text(), "Agrave");
  // The text went into the field, so no command may have been recorded as well.
  EXPECT_TRUE(application->Performed().empty());
  // Elsewhere the Paste command runs.
  application->Frame()->Mdi()->setFocus();
  QApplication::processEvents();
  emit paste->activated();
  EXPECT_FALSE(application->Performed().empty());
}

TEST_F(ShellTest, AutosaveFollowsItsRecordAndWaitsOutNestedLoops) {
  // Points into the live record, so the bytes written below take effect at once: byte 29 switches
  // autosave on and the 32-bit value at offset 832 holds the minutes.
  uint8_t* record = PrefGetPtr(47);
  const struct {
    uint8_t on;
    int32_t minutes;
    int interval;
  } cases[] = {{0, 5, 0x7FFFFFFF}, {1, 5, 300000}, {1, 0, 0}, {1, -3, 0}, {1, 100000, 0x7FFFFFFF}};
  for (const auto& c : cases) {
    record[29] = c.on;
    // Copied bytewise because the record is a plain byte array with no promise of alignment for an
    // int32_t.
    std::memcpy(record + 832, &c.minutes, 4);
    EXPECT_EQ(application->AutosaveInterval(), c.interval) << int(c.on) << " " << c.minutes;
  }
  record[29] = 1;
  int saves = 0;
  Application::SetAutosaveRoutine([&] { ++saves; });
  application->AutosaveTimerProc();
  EXPECT_EQ(saves, 1);
  // Inside a modal loop it waits for the main loop's next idle.
  QWidget dialog;
  QTimer::singleShot(0, [&] {
    application->AutosaveTimerProc();
    application->StopModal(0);
  });
  application->RunModalFor(&dialog);
  EXPECT_EQ(saves, 1);
  // Leaving the modal loop is not enough: while the widget is still visible the waiting save stays
  // pending.
  application->Idle();  // the dialog is still up
  EXPECT_EQ(saves, 1);
  dialog.hide();
  application->Idle();
  EXPECT_EQ(saves, 2);
  // The pending save was used up by the idle before, so another idle must not save again.
  application->Idle();
  EXPECT_EQ(saves, 2);
  Application::SetAutosaveRoutine(nullptr);
}

TEST_F(ShellTest, RunCountsItsLevelAndAPaintFailureIsReportedOnce) {
  struct Failing : QWidget {
    int paints = 0;
    void paintEvent(QPaintEvent*) override {
      ++paints;
      // Qt does not support exceptions passing through its event handlers, so the failure has to
      // be caught inside paintEvent itself.
      GuardedCall(GuardPolicy::kLoop, [] { RaiseFailure(-108, 0); });
    }
  } failing;
  failing.resize(40, 40);
  int level = -1;
  int paintsSeen = 0;
  QTimer::singleShot(0, [&] {
    level = application->RunLevel();
    failing.show();
    // Showing the widget may paint it as well, so the number of paints is not fixed. The test
    // therefore compares alerts with the paints counted instead of expecting one.
    failing.repaint();
    QTimer::singleShot(20, [&] {
      paintsSeen = failing.paints;
      application->Quit();
    });
  });
  alerts.clear();
  EXPECT_EQ(application->Run(), 0);
  EXPECT_EQ(level, 1);
  // The level is 1 while Run is active and must be back at 0 once it has returned.
  EXPECT_EQ(application->RunLevel(), 0);
  ASSERT_GE(paintsSeen, 1);
  EXPECT_EQ(alerts.size(), static_cast<size_t>(paintsSeen));
}

TEST_F(ShellTest, TheAboutBoxWaitsForAKeyOrItsTimeOut) {
  bool ownerDisabled = false;
  // Armed beforehand because ShowAboutBox blocks until the box is gone; the lambda runs in the
  // box's own event loop.
  QTimer::singleShot(20, [&] {
    ownerDisabled = !application->Frame()->isEnabled();
    // Qt::Tool is made of several bits, some shared with other window types, so the masked flags
    // are compared with the whole value and not just tested for being non-zero.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && (w->windowFlags() & Qt::Tool) == Qt::Tool) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QApplication::sendEvent(w, &key);
      }
  });
  EXPECT_TRUE(ShowAboutBox(5000));
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(application->Frame()->isEnabled());
  // No key comes this time, so the box ends by its time-out and returns false.
  EXPECT_FALSE(ShowAboutBox(30));
}

TEST_F(ShellTest, SupportFilesComeFromTheDataFolderOnly) {
  std::string dejavu;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  const QString fonts = dir.filePath("data/Brevant/Kipwriter 5/Fonts");
  ASSERT_TRUE(QDir().mkpath(fonts));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(dejavu), fonts + "/Private.ttf"));
  // A font in the current folder is never taken.
  ASSERT_TRUE(QDir().mkpath(dir.filePath("cwd")));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(dejavu), dir.filePath("cwd/Here.ttf")));
  QFile(dir.filePath("cwd/Broken.fon")).open(QIODevice::WriteOnly);
  const QString cwd = QDir::currentPath();
  // The current folder belongs to the whole process, so the old one is kept above and restored at
  // the end.
  QDir::setCurrent(dir.filePath("cwd"));
  qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
  // Points at a folder that is never created, so data folders installed on the machine cannot add
  // to the count.
  qputenv("XDG_DATA_DIRS", dir.filePath("none").toUtf8());
  EXPECT_EQ(AddPrivateFonts(), 1);
  RemovePrivateFonts();
  // The Unicode character data: the support folder's file, else the
  // unicode-data package's, never the current folder's.
  const auto writeData = [](const QString& path, const char* text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  writeData(dir.filePath("cwd/UnicodeData.txt"), "0041;FROM THE CURRENT FOLDER;Lu;\n");
  // Whether the system has the package is unknown here, so loading must succeed exactly when its
  // file exists. The bait in the current folder must make no difference.
  EXPECT_EQ(LoadUnicodeDataFile(), QFile::exists(QString::fromStdString(SystemUnicodeDataPath())));
  EXPECT_NE(UnicodeDataCharName(0x41), "FROM THE CURRENT FOLDER");
  ASSERT_TRUE(QDir().mkpath(dir.filePath("data/Brevant/Kipwriter 5/Data")));
  writeData(dir.filePath("data/Brevant/Kipwriter 5/Data/UnicodeData.txt"), "0041;FROM THE DATA FOLDER;Lu;\n");
  // The same code point is now defined in the support folder, and that name has to win over the
  // system's file.
  EXPECT_TRUE(LoadUnicodeDataFile());
  EXPECT_EQ(UnicodeDataCharName(0x41), "FROM THE DATA FOLDER");
  UnloadUnicodeData();
  QFile::remove(fonts + "/Private.ttf");
  EXPECT_EQ(AddPrivateFonts(), 0);
  QDir::setCurrent(cwd);
  // Environment variables outlive the test, so both are removed to keep later look-ups away from
  // the temporary folder.
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("XDG_DATA_DIRS");
}

}  // namespace
}  // namespace kip
