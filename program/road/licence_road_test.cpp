// Licence warnings in the real program, offscreen: File > Open of a copy of
// DejaVu Sans with an abstract shows the font warning over the main window
// while the file is read, with the abstract's text and the font's caption;
// it fades in 24 ticks of 0.1 s once the hold ends, and the mouse brings
// it back.  The font keeps its abstract.  Ctrl+H on the restricted font
// warns once; after the font is closed and opened again, once more.  Two
// fonts dropped at once open without warnings.
#include <QApplication>
#include <QEnterEvent>
#include <QStringList>
#include <QTest>

#include <string>
#include <vector>

#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "kip/app/frame_handle.h"
#include "kip/app/frame_proc.h"
#include "kip/app/licence_warning.h"
#include "kip/app/shell.h"
#include "kip/formats/epar_font_data.h"
#include "kip/formats/font_files.h"
#include "kip/testing/oracles.h"

namespace kip::testing {
namespace {

struct Seen {
  bool shown = false;
  std::string text, caption;
  bool overMainWindow = false;
  bool visible = false;
};

struct LicenceRun {
  std::string dir, dejavu, nimbus;
  std::vector<Seen> seen;  // one per read, at its start
  bool finished = false;
} * gRun = nullptr;

void (*gProgramWarning)(const std::string&, int) = nullptr;

// The program's hook, watched: what stands on screen when the read starts.
void WatchedWarning(const std::string& path, int stage) {
  gProgramWarning(path, stage);
  if (stage != 0) return;
  Seen s;
  if (WarningWindow* w = CurrentWarning()) {
    s.shown = true;
    s.text = w->Text().toStdString();
    s.caption = w->Caption().toStdString();
    s.overMainWindow = w->Parent() == MainFrameWidget();
    s.visible = w->Widget() && w->Widget()->isVisible();
  }
  gRun->seen.push_back(s);
}

void CloseAll() {
  for (Obj w : WindowsOf(kClass_FontWin)) {
    if (Obj doc = FontWinDoc(w)) DocMakeDirty(doc, false);
    CatchFailure([&] { Send<sel::MWinClose_t>(w); });
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Ctrl+H on the font window's first glyph cells: whether a glyph warning
// stood afterwards.
bool OpenGlyphWarns(Application* app, Obj fontWindow, int32_t charNum) {
  CloseWarning();
  EXPECT_TRUE(ClickGlyphCell(fontWindow, charNum));
  app->PerformAction("DoNewOutline", 590);
  WarningWindow* w = CurrentWarning();
  return w && w->Widget() && w->Text().startsWith("This font may not be edited.");
}

void Drive(Application* app) {
  // 1. File > Open of the licensed copy.
  const std::string licensed = gRun->dir + "/DejaVuSans-Licensed.ttf";
  std::vector<Obj> windows = OpenFontThroughPrompt(app, licensed);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_EQ(gRun->seen.size(), 1u);
  const Seen& seen = gRun->seen[0];
  EXPECT_TRUE(seen.shown && seen.visible && seen.overMainWindow);
  EXPECT_EQ(seen.text,
            "This font is licensed for 5 users, 1 workstation at O.\n\n\nThis font may not be modified.\n\n"
            "Please consult the full EULA (https://example.org/eula) for details.\n");
  EXPECT_EQ(seen.caption.rfind("DejaVu Sans,  Copyright (c) 2003 by Bitstream, Inc.", 0), 0u) << seen.caption;
  EXPECT_EQ(LoadEPARDocumentRaw(FontWinFont(windows[0]))->CountAllSections(), 7u) << "the font keeps its abstract";

  WarningWindow* w = CurrentWarning();
  ASSERT_TRUE(w && w->Widget());
  EXPECT_EQ(WarningOwner(), windows[0]) << "the new font window owns the warning";
  // The program's own timer may have ended the hold while the font window
  // opened; from here on only the test's ticks move it.
  if (w->CurrentPhase() == WarningWindow::Phase::kHolding) w->Tick();
  EXPECT_EQ(w->CurrentPhase(), WarningWindow::Phase::kFadingOut) << "the read is done: it fades";
  w->Tick();
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(w->Widget(), &enter);
  EXPECT_EQ(w->CurrentPhase(), WarningWindow::Phase::kFadingIn) << "the mouse brings it back";
  for (int i = 0; i < 10 && w->CurrentPhase() == WarningWindow::Phase::kFadingIn; ++i) w->Tick();
  EXPECT_FLOAT_EQ(w->Alpha(), 0.7f);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w->Widget(), &leave);
  int ticks = 0;
  while (w->Widget() && ticks < 100) {
    w->Tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 24) << "24 ticks of 0.1 s take it from 0.7 below 0.03";

  // 2. Ctrl+H warns once per font.
  const int32_t a = 36, b = 37;  // two cells of the font's first row of letters
  EXPECT_TRUE(OpenGlyphWarns(app, windows[0], a));
  EXPECT_FALSE(OpenGlyphWarns(app, windows[0], b));
  CloseWarning();
  CloseAll();
  windows = OpenFontThroughPrompt(app, licensed);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(OpenGlyphWarns(app, windows[0], a)) << "again after reopening";
  CloseWarning();
  CloseAll();

  // 3. Two fonts dropped at once: no warning.
  const size_t before = gRun->seen.size();
  OpenDroppedFiles({QString::fromStdString(licensed), QString::fromStdString(gRun->dir + "/NimbusSans-Licensed.otf")},
                   [app](const QString& path) { app->OpenFileByPath(path); });
  ASSERT_EQ(gRun->seen.size(), before + 2);
  for (size_t i = before; i < gRun->seen.size(); ++i) EXPECT_FALSE(gRun->seen[i].shown) << i;
  EXPECT_EQ(WindowsOf(kClass_FontWin).size(), 2u);
  gRun->finished = true;
}

void Start() {
  WhenProgramIdle([](Application* app) {
    FontFileHooks hooks = GetFontFileHooks();
    gProgramWarning = hooks.licenceWarning;
    if (gProgramWarning) {
      hooks.licenceWarning = &WatchedWarning;
      SetFontFileHooks(hooks);
    }
    EXPECT_NE(gProgramWarning, nullptr) << "the program installs the licence warning";
    if (gProgramWarning) {
      const CaughtFailure f = CatchFailure([app] { Drive(app); });
      EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    }
    CloseWarning();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QuitDiscardingFontChanges(app);
  });
}

TEST(KipwriterLicence, OpeningALicensedFontWarnsAndCtrlHWarnsOncePerFont) {
  LicenceRun run;
  KIP_REQUIRE_FONT(run.dejavu, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(run.nimbus, "NimbusSans-Regular.otf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  run.dir = MakeProgramFolders("kiplicence");
  bool made = false;
  RunCommand(std::string(Python()) + " '" KIP_ROAD_DIR "/make_licensed_fonts.py' '" + run.dir + "' '" + run.dejavu +
                 "' '" + run.nimbus + "'",
             &made);
  ASSERT_TRUE(made);
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(run.dir, &Start, "KIP_LICENCE_KEEP", "licence"), 0);
  EXPECT_TRUE(run.finished);
  gRun = nullptr;
}

}  // namespace
}  // namespace kip::testing
