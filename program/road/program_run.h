// Runs the real kipwriter for the offscreen road and desktop tests: the
// program's own class set-up in temporary XDG folders, a start routine
// that drives it from inside the event loop, the folder removed afterwards.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kip/app/alerts.h"
#include "kip/app/shell.h"
#include "kip/model/model.h"
#include "kip/platform/application.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "program_setup.h"

namespace kip::testing {

// Makes a temporary folder (mkdtemp pattern) with cfg, data, run and work
// beneath it and points XDG_CONFIG_HOME, XDG_DATA_HOME and
// XDG_RUNTIME_DIR there; answers the folder.
inline std::string MakeProgramFolders(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  for (const char* sub : {"/cfg", "/data", "/run", "/work"}) ::mkdir((pattern + sub).c_str(), 0700);
  ::setenv("XDG_CONFIG_HOME", (pattern + "/cfg").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (pattern + "/run").c_str(), 1);
  ::unsetenv("KIP_NO_WINDOW");
  return pattern;
}

// Polls until the program has reached its first idle with its frame, then
// runs body once with the application (from inside the event loop).
inline void WhenProgramIdle(std::function<void(Application*)> body) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [poll, body] {
    Application* app = Application::Instance();
    if (!app || !app->ReachedIdle() || !app->Frame()) return;
    poll->stop();
    poll->deleteLater();
    body(app);
  });
  poll->start(20);
}

// The open document windows of a class, in the window list's order.
// The ink of a picture drawn black on white: 255 less the red of each
// pixel, rows from the top.
inline std::vector<uint8_t> InkOf(const QImage& img) {
  std::vector<uint8_t> out(static_cast<size_t>(img.width()) * static_cast<size_t>(img.height()));
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      out[static_cast<size_t>(y) * static_cast<size_t>(img.width()) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(255 - qRed(img.pixel(x, y)));
  return out;
}

inline std::vector<Obj> WindowsOf(ClassIndex cls) {
  std::vector<Obj> out;
  Obj list = DocWindowList();
  for (int32_t i = 0; i < MListSize(list); ++i)
    if (Obj w = MListAt(list, i); w && ObjectIsKindOf(w, cls)) out.push_back(w);
  return out;
}

// Every open font's document is marked saved (nothing asks about changes),
// then the program quits; a refused quit still ends the loop.
inline void QuitDiscardingFontChanges(Application* app) {
  for (Obj w : WindowsOf(kClass_FontWin))
    if (Obj doc = FontWinDoc(w)) DocMakeDirty(doc, false);
  if (CatchFailure([app] { app->Quit(); }).failed) QCoreApplication::quit();
}

// Once the program is idle, runs drive with every alert a test failure
// (answered 1) and a raised failure failing the test, then quits without
// asking about changed fonts.
inline void DriveWhenIdle(void (*drive)()) {
  WhenProgramIdle([drive](Application* app) {
    SetAlertAnswerHook([](const AlertContent& alert) {
      ADD_FAILURE() << "alert: " << alert.message << " " << alert.explanation;
      return 1;
    });
    const CaughtFailure f = CatchFailure([drive] { drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    SetAlertAnswerHook(nullptr);
    QuitDiscardingFontChanges(app);
  });
}

// Runs kipwriter with start as its pre-routine; then afterQuit (if any),
// and removes dir unless the keep variable is set (then names it on
// stderr as "<who>: kept <dir>").  Answers the program's status.
inline int RunKipwriterIn(const std::string& dir, void (*start)(), const char* keepVariable, const char* who,
                          const std::function<void()>& afterQuit = {}) {
  RegisterKipwriterInitializers();
  qAddPreRoutine(start);
  char name[] = "kipwriter";
  char* argv[] = {name, nullptr};
  const int status = RunKipwriter(1, argv);
  if (afterQuit) afterQuit();
  if (std::getenv(keepVariable))
    std::fprintf(stderr, "%s: kept %s\n", who, dir.c_str());
  else
    std::system(("rm -rf '" + dir + "'").c_str());
  return status;
}

}  // namespace kip::testing
