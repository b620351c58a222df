// File > Preferences... in the real program, offscreen: on the Display tab
// the window titles set to "File name" and, on the General tab, the undo
// steps typed as 7; OK retitles the open font window with its file's name
// at once.  The program quits, and started again in the same XDG folders
// (this test program run once more, as its own process) it titles a font
// window by the file's name from the start, and the dialog shows both
// values as they were left.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <cstdlib>
#include <functional>
#include <string>

#include "road/program_run.h"
#include "kip/app/file_prompts.h"
#include "kip/app/preferences.h"
#include "kip/dialogs/preferences_dialog.h"
#include "kip/platform/window.h"
#include "kip/app/dialog_widgets.h"
#include "kip/testing/oracles.h"
#include "kip/views/font_window.h"

namespace kip::testing {
namespace {

// Set in the second start's environment.
constexpr const char* kSecondStart = "KIP_PREFERENCES_SECOND_START";
constexpr const char* kFontName = "Nimbus.otf";

struct PrefsRun {
  std::string font;
  bool second = false;
  bool finished = false;
};
PrefsRun* gRun = nullptr;

template <typename T>
T* Item(int id) {
  return qobject_cast<T*>(DialogItemWidget(id));
}

void SelectTab(int tab) {
  auto* tabs = Item<QTabBar>(kPrefItemTabs);
  ASSERT_NE(tabs, nullptr);
  tabs->setCurrentIndex(tab - 1);
  QApplication::processEvents();
}

// File > Preferences... with `answer` acting in the dialog; true when the
// dialog showed.
bool WithPreferences(const std::function<void()>& answer) {
  bool shown = false;
  QTimer::singleShot(0, [&] {
    shown = DialogItemWidget(kPrefItemTabs) != nullptr;
    answer();
  });
  Application::Instance()->PerformAction("DoPreferences", 70);
  QApplication::processEvents();
  return shown;
}

void Open(const std::string& path) {
  SetFilePromptDriver([path](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(path));
    d->accept();
  });
  Application::Instance()->PerformAction("DoOpenFont", 20);
  SetFilePromptDriver(nullptr);
}

std::string FontWindowTitle() {
  const std::vector<Obj> windows = WindowsOf(kClass_FontWin);
  return windows.size() == 1 ? Send<sel::MWinGetTitle_t>(windows.front()) : std::string("(no font window)");
}

void FirstStart() {
  Open(gRun->font);
  const std::string before = FontWindowTitle();
  EXPECT_NE(before.find(std::string(" \u2014 ") + kFontName), std::string::npos)
      << "titled by the font's name and the file's first: " << before;
  const bool shown = WithPreferences([] {
    SelectTab(5);
    auto* titles = Item<QComboBox>(kPrefItemTitleMode);
    ASSERT_NE(titles, nullptr);
    EXPECT_EQ(titles->currentText().toStdString(), "Both");
    const int file = titles->findText("File name");
    ASSERT_GE(file, 0);
    titles->setCurrentIndex(file);
    emit titles->activated(file);
    SelectTab(1);
    auto* undo = Item<QLineEdit>(kPrefItemUndo);
    ASSERT_NE(undo, nullptr);
    undo->selectAll();
    QTest::keyClicks(undo, "7");
    Item<QAbstractButton>(1)->click();  // OK
  });
  ASSERT_TRUE(shown) << "File > Preferences... shows the dialog";
  EXPECT_EQ(FontWindowTitle().rfind(kFontName, 0), 0u) << "retitled by the file's name: " << FontWindowTitle();
  EXPECT_EQ(PrefGetValue(24), 7) << "the undo steps";
  gRun->finished = true;
}

void SecondStart() {
  EXPECT_EQ(PrefGetValue(64), 1) << "the title mode read back";
  EXPECT_EQ(PrefGetValue(24), 7) << "the undo steps read back";
  Open(gRun->font);
  EXPECT_EQ(FontWindowTitle().rfind(kFontName, 0), 0u) << "titled by the file's name: " << FontWindowTitle();
  const bool shown = WithPreferences([] {
    SelectTab(5);
    auto* titles = Item<QComboBox>(kPrefItemTitleMode);
    ASSERT_NE(titles, nullptr);
    EXPECT_EQ(titles->currentText().toStdString(), "File name");
    SelectTab(1);
    auto* undo = Item<QLineEdit>(kPrefItemUndo);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text().toStdString(), "7");
    Item<QAbstractButton>(2)->click();  // Cancel
  });
  EXPECT_TRUE(shown);
  gRun->finished = true;
}

void Start() { DriveWhenIdle(gRun->second ? &SecondStart : &FirstStart); }

int RunOnce() {
  RegisterKipwriterInitializers();
  qAddPreRoutine(&Start);
  char name[] = "kipwriter";
  char* argv[] = {name, nullptr};
  return RunKipwriter(1, argv);
}

TEST(KipwriterPreferences, ChangedInTheDialogAndKeptForTheNextStart) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (const char* folder = std::getenv(kSecondStart)) {
    // The second start: the folders and the font the first start left
    // (the test main gave this process folders of its own: point the
    // program back at the first start's).
    for (const auto& [variable, sub] : {std::pair{"XDG_CONFIG_HOME", "/cfg"}, std::pair{"XDG_DATA_HOME", "/data"},
                                        std::pair{"XDG_RUNTIME_DIR", "/run"}})
      ::setenv(variable, (std::string(folder) + sub).c_str(), 1);
    PrefsRun run{std::string(folder) + "/work/" + kFontName, true};
    gRun = &run;
    EXPECT_EQ(RunOnce(), 0);
    EXPECT_TRUE(run.finished);
    return;
  }
  std::string nimbus;
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.otf");
  const std::string dir = MakeProgramFolders("kipprefs");
  PrefsRun run{dir + "/work/" + kFontName};
  ASSERT_EQ(std::system(("cp '" + nimbus + "' '" + run.font + "'").c_str()), 0);
  gRun = &run;
  EXPECT_EQ(RunOnce(), 0);
  EXPECT_TRUE(run.finished);
  // This program again, as a new process in the same folders.
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  bool ok = false;
  const std::string out = RunCommand(std::string(kSecondStart) + "='" + dir + "' '" + self +
                                         "' --gtest_filter=KipwriterPreferences.*",
                                     &ok);
  EXPECT_TRUE(ok) << "the second start:\n" << out;
  if (std::getenv("KIP_PREFERENCES_KEEP"))
    std::fprintf(stderr, "preferences: kept %s\n", dir.c_str());
  else
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace kip::testing
