// Kipwriter's entry point.  The application shell is not built yet: this
// program starts Qt, says so, and exits.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "kip/app/core_services.h"
#include "kip/app/log_file.h"
#include "kip/app/menu_states.h"
#include "kip/app/preferences.h"
#include "kip/platform/number_date_text.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/runtime_classes.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Kipwriter 5");
  kip::FailFrame outermost;
  kip::InstallRuntimeClasses();
  kip::InstallAppServices();
  kip::LoadStartupFaceNames();
  // Settings: loaded once here, saved once at exit.  A file that is not
  // ours is set aside and the defaults apply; both ends say what happened.
  if (const kip::PrefsResult loaded = kip::LoadPreferences(); !loaded.ok)
    std::fprintf(stderr, "Kipwriter 5: %s\n", loaded.message.c_str());
  kip::InitMenuStates();
  std::puts("Kipwriter 5: the editor's core libraries are built; its windows are not written yet.");
  if (qEnvironmentVariableIsEmpty("KIP_NO_WINDOW") && QGuiApplication::platformName() != "offscreen") {
    QMessageBox::information(nullptr, "Kipwriter 5",
                             "The editor's core libraries are built; its windows are not written yet.");
  }
  kip::SaveMenuStates();
  kip::CloseTempStreams();
  if (const kip::PrefsResult saved = kip::SavePreferences(); !saved.ok)
    std::fprintf(stderr, "Kipwriter 5: %s\n", saved.message.c_str());
  return 0;
}
