// The program's start-up as the views tests make it, for the window
// benchmarks: services, classes, the standard fact names, the menu bar and
// the drawing port.  A benchmark names its program, the further fact names
// its window posts and the window classes it installs.
#pragma once

#include <QApplication>
#include <QMenuBar>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/platform/port.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_names.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "model_support.h"

namespace kip::bench {

// Preference 24 (the preview cache's size) when asked for, else zero.
class StagePrefs : public PreferenceService {
 public:
  explicit StagePrefs(int32_t cache) : cache_(cache) {}
  int32_t PrefGetValue(int n) override { return n == 24 ? cache_ : 0; }

 private:
  int32_t cache_;
};

struct ViewsStage {
  // `factNames` come after the standard ones; `install` puts the window's
  // own classes in after the font window's.
  ViewsStage(const char* program, std::initializer_list<const char*> factNames, const std::function<void()>& install,
             int32_t previewCache = 0)
      : name(program), prefs(previewCache) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    argv[0] = name.data();
    app = std::make_unique<QApplication>(argc, argv);
    InstallAppServices();
    SetPreferenceService(&prefs);
    SetDefaultPreferences();
    InstallKipDocMan();
    InstallDocumentViewClasses();
    SetAlertAnswerHook([](const AlertContent&) { return static_cast<int>(kAlertIdOK); });
    for (const char* n : {"Font", "CharSelection", "KeyView", "WindowList", "MainWindow", "RefsChanged", "CmdStack",
                          "DictChanged"})
      ObjectRelease(InternMName(n));
    for (const char* n : factNames) ObjectRelease(InternMName(n));
    DocWindowList();
    AppBaseBlackBoard();
    SetFactRouting(true);
    SetModelServices(&services);
    SetModelClock(&testing::FixedTestClock);
    FilerSetTagNames(&TagNameOf, &TagNumberOf);
    const std::vector<MenuDesc> desc = MenuBarDescription();
    bar = std::make_unique<QMenuBar>();
    BuildMenuBar(bar.get(), desc);
    menu = std::make_unique<MMenu>(bar.get(), Mml3FromDescription(desc));
    menu->BecomeActive();
    InstallFontWindowClasses();
    if (install) install();
    PortInit(33);
  }
  std::string name;
  int argc = 1;
  char* argv[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> app;
  FailFrame frame;
  StagePrefs prefs;
  DefaultModelServices services;
  std::unique_ptr<QMenuBar> bar;
  std::unique_ptr<MMenu> menu;
};

}  // namespace kip::bench
