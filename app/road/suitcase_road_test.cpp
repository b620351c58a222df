// Macintosh suitcases in the real program, offscreen: File > Open of
// FontForge's FFIL suitcase of NimbusSans (its LWFN beside it under the
// 5-3-3 name) lists the member in Choose Font and opens it with the
// family's kerning; File > Open of the TrueType suitcase opens DejaVu Sans.
#include <QApplication>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "road/choose_font.h"
#include "road/program_run.h"
#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"

namespace kip::testing {
namespace {

struct SuitcaseRun {
  std::string work;
  bool finished = false;
};
SuitcaseRun* gRun = nullptr;

std::vector<Obj> FontWindows() { return WindowsOf(kClass_FontWin); }

std::string FontName(Obj font) {
  Obj n = TagDictGet(font, tag::name);
  return n && ObjectIsKindOf(n, kClass_MString) ? std::string(MStrView(n)) : "?";
}

// File > Open of path; a Choose Font dialog, when one comes, is answered
// with every member checked.  Answers the names it listed.
std::vector<std::string> OpenChoosingAll(const std::string& path) {
  return AnswerChooseFont(
      [&] {
        SetFilePromptDriver([path](FilePromptDialog* d) {
          d->selectFile(QString::fromStdString(path));
          d->accept();
        });
        Application::Instance()->PerformAction("DoOpenFont", 20);
        SetFilePromptDriver(nullptr);
      },
      [](const QString&) { return true; });
}

void Drive() {
  OpenChoosingAll(gRun->work + "/NimbusSans.bmap.bin");
  std::vector<Obj> windows = FontWindows();
  ASSERT_EQ(windows.size(), 1u) << "the suitcase's PostScript member opens in a font window";
  Obj font = FontWinFont(windows[0]);
  EXPECT_NE(FontName(font).find("Nimbus Sans"), std::string::npos) << FontName(font);
  const int32_t a = FontCharNumForUnicode(font, 'A'), v = FontCharNumForUnicode(font, 'V');
  ASSERT_GE(a, 0);
  ASSERT_GE(v, 0);
  ASSERT_GE(FontCharNumForUnicode(font, 'g'), 0);
  ASSERT_GE(FontCharNumForUnicode(font, 0xC5), 0);
  // The family's kerning arrives (its values against the AFM are checked
  // in engine/files' tests).
  const Fixed kernAV = Send<sel::GetPair_t>(TagDictGet(font, tag::kernPairs), a, v);
  EXPECT_LT(kernAV, 0) << "the FOND kerns A and V";

  OpenChoosingAll(gRun->work + "/DejaVuSans.ttf.bin");
  windows = FontWindows();
  ASSERT_EQ(windows.size(), 2u) << "the TrueType suitcase's member opens";
  bool dejavu = false;
  std::string names;
  for (Obj w : windows) {
    names += FontName(FontWinFont(w)) + "; ";
    dejavu |= FontName(FontWinFont(w)).find("DejaVu") != std::string::npos;
  }
  EXPECT_TRUE(dejavu) << names;
  gRun->finished = true;
}

void Start() { DriveWhenIdle(&Drive); }

TEST(KipwriterSuitcase, FileOpenListsAndOpensTheMembers) {
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  std::string t1, ttf;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_FONT(ttf, "DejaVuSans.ttf");
  const std::string dir = MakeProgramFolders("kipsuitcase");
  SuitcaseRun run{dir + "/work"};
  bool ran = false;
  const std::string printed =
      RunPythonScript(std::string("exec(open('") + KIP_SUITCASE_SCRIPT + "').read())", {run.work}, &ran);
  ASSERT_TRUE(ran) << printed;
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_SUITCASE_KEEP", "suitcase"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
