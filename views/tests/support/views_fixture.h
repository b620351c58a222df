// The views tests' fixture: an offscreen QApplication, the model and the
// window classes installed, an undo depth, the alerts answered by the test,
// the modifier keys chosen by the test, and every document window closed
// and the scrap emptied at the end.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/app/scrap.h"
#include "kip/encodings/unicode_data.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/platform/application.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/views/busy_cursor.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"

namespace kip::testing {

class UndoDepthPrefs : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? 2000 : 0; }
};

inline uint16_t& TestModifiers() {
  static uint16_t bits = 0;
  return bits;
}

class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallAppServices();  // localized strings and texts
    // Character names come from the Unicode data file, as in the program.
    if (!UnicodeDataLoaded()) LoadUnicodeData(SystemUnicodeDataPath());
    SetPreferenceService(&prefs_);
    SetDefaultPreferences();
    InstallKipDocMan();
    InstallDocumentViewClasses();
    WindowAppHooks hooks = CurrentWindowAppHooks();
    hooks.modifiers = [] { return TestModifiers(); };
    SetWindowAppHooks(hooks);
    TestModifiers() = 0;
    SetAlertAnswerHook([this](const AlertContent& c) {
      alerts_.push_back(c.message);
      return answer_;
    });
    // Names and cursors the program keeps for its run are made first.
    for (const char* n : {"Font", "CharSelection", "KeyView", "WindowList", "MainWindow", "RefsChanged", "CmdStack",
                          "DictChanged", "ToolWin", "LayerWin"})
      ObjectRelease(InternMName(n));
    DocWindowList();
    AppBaseBlackBoard();
    SetFactRouting(true);
  }
  void TearDown() override {
    std::vector<uint32_t> open;
    for (int32_t i = 0; i < MListSize(DocWindowList()); ++i) open.push_back(ObjectHandle(MListAt(DocWindowList(), i)));
    for (uint32_t h : open)
      if (Obj w = ObjectFromHandle(h)) CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    ClipboardEmptyScrap();
    // Hosts go with deleteLater: gone before the application is.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetAlertAnswerHook(nullptr);
    SetFactRouting(true);
    // Each test starts from a fresh blackboard stack: a board left on it by
    // one test must not answer the next test's facts.
    AppBlackBoardsShutdown();
    TestModifiers() = 0;
    SetPreferenceService(nullptr);
  }

  int argc_ = 1;
  char name_[16] = "views_test";
  char* argv_[2] = {name_, nullptr};
  QApplication app_{argc_, argv_};
  FailFrame frame_;
  UndoDepthPrefs prefs_;
  std::vector<std::string> alerts_;
  int answer_ = kAlertIdOK;
};

}  // namespace kip::testing
