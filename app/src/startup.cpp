// Start-up, single instance and shut-down of the kipwriter program.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QSplashScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/guarded_call.h"
#include "kip/app/log_file.h"
#include "kip/app/menu_states.h"
#include "kip/app/menus.h"
#include "kip/app/file_prompts.h"
#include "kip/app/preferences.h"
#include "kip/app/recent_files.h"
#include "kip/app/shell.h"
#include "kip/app/enc_menu.h"
#include "kip/app/single_instance.h"
#include "kip/app/threads.h"
#include "kip/geometry/engine/paths.h"
#include "kip/platform/application.h"
#include "kip/platform/number_date_text.h"
#include "kip/platform/port.h"
#include "kip/platform/window.h"
#include "kip/runtime/port_ops.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/runtime_classes.h"

namespace kip {
namespace {

// Test runs name a file that receives one line per event of the run.
void Report(const QString& line) {
  const QString path = qEnvironmentVariable("KIP_TEST_REPORT");
  if (path.isEmpty()) return;
  QFile f(path);
  if (f.open(QIODevice::Append)) f.write((line + "\n").toUtf8());
}

// Test runs of the whole program answer its alerts in place of a user:
// KIP_TEST_ALERT_ANSWER names the button (its identifier: 1 OK, 2 Cancel, 6
// Yes, 7 No, ...) and every alert asked is reported ("alert <message>").
void InstallTestAlertAnswer() {
  bool ok = false;
  const int answer = qEnvironmentVariableIntValue("KIP_TEST_ALERT_ANSWER", &ok);
  if (!ok || answer <= 0) return;
  SetAlertAnswerHook([answer](const AlertContent& c) {
    Report("alert " + QString::fromStdString(c.message));
    return answer;
  });
}

bool HaveDisplay() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) return true;
  if (platform.startsWith("wayland")) return qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
  if (platform.startsWith("xcb")) return qEnvironmentVariableIsSet("DISPLAY");
  return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// The menu check marks saved in the preferences reach the frame's menu bar
// by item identifier.
MMenu* CurrentMenu() {
  Application* application = Application::Instance();
  return application && application->Frame() ? application->Frame()->Menu() : nullptr;
}

void InstallMenuStateHooks() {
  MenuStateHooks hooks;
  hooks.setValue = [](int16_t item, int32_t value) {
    if (MMenu* menu = CurrentMenu(); menu && menu->GetElement(item) > 0) menu->SetValue(menu->GetElement(item), value);
  };
  hooks.getValue = [](int16_t item) -> int32_t {
    MMenu* menu = CurrentMenu();
    return menu && menu->GetElement(item) > 0 ? menu->GetValue(menu->GetElement(item)) : 0;
  };
  SetMenuStateHooks(hooks);
}

}  // namespace

int RunKipwriter(int argc, char** argv) {
  if (!HaveDisplay()) {
    std::fprintf(stderr, "Kipwriter: no display to show windows on (set DISPLAY or WAYLAND_DISPLAY).\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Kipwriter 5");
  QApplication::setWindowIcon(ProgramIcon());
  // Paths as given, made absolute against the folder the program started in.
  QStringList paths;
  for (int i = 1; i < argc; ++i) paths.push_back(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());

  // KIP_NO_WINDOW: a run that starts, reaches idle and ends (scripts and
  // tests); it stands apart from any running copy.
  const bool noWindow = qEnvironmentVariableIsSet("KIP_NO_WINDOW");
  SingleInstance instance;
  if (!noWindow && !instance.TakeLock()) {
    if (instance.HandOver(paths)) {
      Report("handed over");
      return 0;
    }
    // No copy answers: this one opens its files itself.
    Report("no answer");
  }

  // Fonts of the program's data folder only; never the current folder's.
  AddPrivateFonts();
  FailFrame outermost;
  RegisterStartupInitializers();
  const GuardResult set = GuardedCall(GuardPolicy::kQuiet, [] { InitClasses(); });
  if (set.failed) {
    ReportError(set.code, set.value == 0 ? 0xC80001 : set.value);
    RemovePrivateFonts();
    return 1;
  }
  InstallFilePrompts();
  InstallTestAlertAnswer();
  if (const PrefsResult loaded = LoadPreferences(); !loaded.ok)
    std::fprintf(stderr, "Kipwriter: %s\n", loaded.message.c_str());
  InstallRecentFiles();
  InstallEncodingMenu();
  RecentFilesLoad();
  LoadUnicodeDataFile();
  // Long outline operations of this (the UI) thread ask the progress
  // window whether the user cancelled.
  GeomSetInterruptCallback([]() -> uint8_t { return AppInterruptTest() ? 1 : 0; });
  QSplashScreen splash(DrawSplash());
  splash.show();
  QApplication::processEvents();

  int status = 0;
  {
    Application application;
    Application::SetResponderRoutine(&PerformResponderAction);
    // The window layer reads the shell's modifiers (Space included) and MDI
    // area through its hooks, and posted calls wait while a press is tracked.
    WindowAppHooks windowHooks = CurrentWindowAppHooks();
    windowHooks.modifiers = [] {
      const Application* app = Application::Instance();
      return app ? app->Modifiers() : uint16_t{0};
    };
    windowHooks.mdiArea = []() -> QWidget* {
      const Application* app = Application::Instance();
      return app && app->Frame() ? app->Frame()->Mdi() : nullptr;
    };
    SetWindowAppHooks(windowHooks);
    Utils::SystemCommandCentre::SetHoldRoutine([] { return PressTracking(); });
    // The program becoming active or inactive reaches the application
    // object, which makes its key and main windows key and main again.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState state) {
      GuardedCall(GuardPolicy::kLoop, [state] {
        if (state == Qt::ApplicationActive)
          Send<sel::MAppBecomeActive_t>(ApplicationObject());
        else if (Send<sel::MAppIsActive_t>(ApplicationObject()))
          Send<sel::MAppResignActive_t>(ApplicationObject());
      });
    });
    InstallMenuStateHooks();
    InitMenuStates();
    application.Frame()->show();
    // Closed at once: waiting for the frame to be exposed costs up to a second.
    splash.close();
    // The first copy's own files, then the hand-overs of later copies.
    application.OpenPaths(paths);
    if (!noWindow)
      instance.Listen([&application](const QStringList& handed) {
      Report("hand-over " + QString::number(handed.size()));
      application.OpenPaths(handed);
    });
    QTimer quitPoll;
    const QString quitFile = qEnvironmentVariable("KIP_TEST_QUIT_FILE");
    if (!quitFile.isEmpty()) {
      QObject::connect(&quitPoll, &QTimer::timeout, [&] {
        // Asked again while the frame refuses (long work in progress).
        if (QFile::exists(quitFile) && application.Frame()->close()) quitPoll.stop();
      });
      quitPoll.start(50);
    }
    bool reported = false;
    QTimer idleWatch;
    QObject::connect(&idleWatch, &QTimer::timeout, [&] {
      if (!reported && application.ReachedIdle() && !splash.isVisible()) {
        reported = true;
        Report("first idle");
        for (const QString& p : application.OpenedPaths()) Report("opened " + p);
        if (noWindow) application.Frame()->close();
      }
    });
    idleWatch.start(20);
    status = application.Run();
    SaveMenuStates();
    SetMenuStateHooks(MenuStateHooks{});
    for (const QString& p : application.OpenedPaths()) Report("opened at end " + p);
  }
  CloseTempStreams();
  RemovePrivateFonts();
  RecentFilesStore();
  if (const PrefsResult saved = SavePreferences(); !saved.ok) {
    std::fprintf(stderr, "Kipwriter: %s\n", saved.message.c_str());
    if (status == 0) status = 1;
  }
  Report("exit " + QString::number(status));
  return status;
}

}  // namespace kip
