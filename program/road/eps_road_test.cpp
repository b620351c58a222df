// The EPS commands in the real program, offscreen, on DejaVu Sans: a click
// on H, File > Export > EPS... of the selection (the prompt answered with
// QFileDialog's own file selection), then a click on the empty space
// glyph, File > Import > EPS... of that file, and Edit > Undo.  Then
// Alt+Copy of H and Paste into the space glyph of a second font window
// (DejaVu Sans Bold): H's contours, placed on that font's full height.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "road/program_run.h"
#include "kip/platform/application.h"
#include "kip/platform/responder.h"
#include "kip/app/file_prompts.h"
#include "kip/app/shell.h"
#include "kip/formats/eps_generator.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"

namespace kip::testing {
namespace {

struct EpsRun {
  std::string work;
  std::string exported;
  int notes = -1;
  int importedContours = -1;
  int sourceContours = -1;
  int afterUndo = -1;
  bool epsOnClipboard = false;
  int pastedContours = -1;
  FixRect pastedBox = kFixRectEmpty;
  Fixed ascent2 = 0, descent2 = 0;
  Fixed width = 0, wantWidth = 0;
  std::string text;  // the exported file
  std::string gsBox;  // Ghostscript's bbox device on it
  bool gsBoxOk = false;
};
EpsRun* gRun = nullptr;

void AnswerPrompt(const std::string& path) {
  SetFilePromptDriver([path](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(path));
    d->accept();
  });
}

Obj FirstFontWindow() {
  Obj list = DocWindowList();
  for (int32_t i = 0; i < MListSize(list); ++i)
    if (Obj w = MListAt(list, i); w && ObjectIsKindOf(w, kClass_FontWin)) return w;
  return nullptr;
}

// A click on the cell of character number code.
bool ClickCell(Obj fontWin, int32_t code) {
  Obj fv = FontWinView(fontWin);
  FontViewScrollToCell(fv, code);
  FixRect cell;
  if (!FontViewCellRect(fv, code, &cell)) return false;
  FixPoint wp;
  Send<sel::MViewPointToView_t>(fv, nullptr, (cell.left + cell.right) / 2, (cell.bottom + cell.top) / 2, &wp);
  QWidget* host = WindowHost(fontWin);
  if (!host) return false;
  QTest::mouseClick(host, Qt::LeftButton, Qt::NoModifier, QPoint(wp.x >> 16, host->height() - (wp.y >> 16)));
  return true;
}

int Contours(Obj glyph) {
  Obj path = TagDictGet(glyph, tag::path);
  Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
  return list ? MListSize(list) : 0;
}

void Drive() {
  Application* app = Application::Instance();
  AnswerPrompt(FindFont("DejaVuSans.ttf"));
  app->PerformAction("DoOpenFont", 20);
  Obj fontWin = FirstFontWindow();
  ASSERT_NE(fontWin, nullptr);
  Obj font = FontWinFont(fontWin);
  const int32_t h = FontCharNumForUnicode(font, 'H');
  const int32_t space = FontCharNumForUnicode(font, ' ');
  ASSERT_TRUE(ClickCell(fontWin, h));
  gRun->exported = gRun->work + "/H.eps";
  AnswerPrompt(gRun->exported);
  app->PerformAction("DoExportGraphic", 770);
  std::ifstream in(gRun->exported, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  gRun->notes = static_cast<int>(EPSGroupNotes(text.str()).size());
  gRun->text = text.str();
  {
    std::string gs;
    KIP_REQUIRE_TOOL(gs, "gs");
    gRun->gsBox = RunCommand(gs + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox '" + gRun->exported + "' 2>&1",
                             &gRun->gsBoxOk);
  }

  ASSERT_TRUE(ClickCell(fontWin, space));
  Obj glyph = FontGetChar(font, space, nullptr, 0);
  ASSERT_NE(glyph, nullptr);
  AnswerPrompt(gRun->exported);
  app->PerformAction("DoImportGraphic", 660);
  gRun->importedContours = Contours(glyph);
  gRun->sourceContours = Contours(FontGetChar(font, h, nullptr, 0));
  gRun->width = TagDictGetMReal(glyph, tag::width);
  gRun->wantWidth = static_cast<Fixed>((static_cast<int64_t>(TagDictGetMReal(font, tag::ascent)) * 68812) >> 16);
  app->PerformAction("DoUndo", 120);
  gRun->afterUndo = Contours(glyph);

  // Alt+Copy of H, then Paste into the empty space glyph of a second font.
  ASSERT_TRUE(ClickCell(fontWin, h));
  WindowAppHooks hooks = CurrentWindowAppHooks();
  const WindowAppHooks saved = hooks;
  hooks.modifiers = [] { return uint16_t{kModAlt}; };
  SetWindowAppHooks(hooks);
  const CaughtFailure copied = CatchFailure([&] { app->PerformAction("DoCopy", 150); });
  SetWindowAppHooks(saved);
  ASSERT_FALSE(copied.failed) << copied.code;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  gRun->epsOnClipboard = data && data->hasFormat("application/postscript");
  AnswerPrompt(FindFont("DejaVuSans-Bold.ttf"));
  app->PerformAction("DoOpenFont", 20);
  SetFilePromptDriver(nullptr);
  Obj second = nullptr;
  for (Obj w : WindowsOf(kClass_FontWin))
    if (w != fontWin) second = w;
  ASSERT_NE(second, nullptr) << "a second font window";
  Obj font2 = FontWinFont(second);
  const int32_t space2 = FontCharNumForUnicode(font2, ' ');
  Send<sel::MWinOrderFront_t>(second);
  ASSERT_TRUE(ClickCell(second, space2));
  app->PerformAction("DoPaste", 160);
  Obj pasted = FontGetChar(font2, space2, nullptr, 0);
  ASSERT_NE(pasted, nullptr);
  gRun->pastedContours = Contours(pasted);
  if (Obj list = Send<sel::GetPathList_t>(TagDictGet(pasted, tag::path))) {
    for (int32_t i = 0; i < MListSize(list); ++i) {
      FixRect r = kFixRectEmpty;
      PathBBoxCalc(MListAt(list, i), &r);
      FixRectUnion(gRun->pastedBox, r, &gRun->pastedBox);
    }
  }
  gRun->ascent2 = TagDictGetMReal(font2, tag::ascent);
  gRun->descent2 = TagDictGetMReal(font2, tag::descent);
  DocMakeDirty(FontWinDoc(second), false);
  DocMakeDirty(FontWinDoc(fontWin), false);
}

void Start() {
  WhenProgramIdle([](Application* app) {
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (CatchFailure([app] { app->Quit(); }).failed) QCoreApplication::quit();
  });
}

TEST(KipwriterEPS, ExportTheSelectionImportIntoAnEmptyGlyphAndUndo) {
  std::string ttf;
  KIP_REQUIRE_FONT(ttf, "DejaVuSans.ttf");
  const std::string dir = MakeProgramFolders("kipeps");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EpsRun run;
  run.work = dir + "/work";
  gRun = &run;
  const int status = RunKipwriterIn(dir, &Start, "KIP_EPS_KEEP", "eps", [] {});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run.notes, 1) << "one glyph group for the selected H";
  // A text file of this system: LF line ends, the program its creator, and
  // Ghostscript finds the drawing's box (and no error) in it.
  EXPECT_EQ(run.text.find('\r'), std::string::npos);
  EXPECT_NE(run.text.find("\n%%Creator:Kipwriter\n"), std::string::npos);
  EXPECT_EQ(run.text.find("Illustrator(TM)"), std::string::npos);
  EXPECT_TRUE(run.gsBoxOk) << run.gsBox;
  EXPECT_NE(run.gsBox.find("%%HiResBoundingBox:"), std::string::npos) << run.gsBox;
  EXPECT_EQ(run.gsBox.find("Error"), std::string::npos) << run.gsBox;
  EXPECT_EQ(run.importedContours, run.sourceContours);
  EXPECT_GT(run.importedContours, 0);
  EXPECT_EQ(run.width, run.wantWidth) << "an empty glyph takes 1.05 x ascent";
  EXPECT_EQ(run.afterUndo, 0) << "Undo takes the drawing out again";
  EXPECT_TRUE(run.epsOnClipboard) << "Alt+Copy puts the EPS on the clipboard";
  EXPECT_EQ(run.pastedContours, run.sourceContours) << "Paste in the second window reads H back";
  // The drawing's box fills the second font from its descent to its ascent.
  EXPECT_NEAR(FixedToDouble(run.pastedBox.top), FixedToDouble(run.ascent2), 1.0);
  EXPECT_NEAR(FixedToDouble(run.pastedBox.bottom), -FixedToDouble(run.descent2), 1.0);
}

}  // namespace
}  // namespace kip::testing
