// What commands tell the user, in the real program, offscreen.
//   File > Open of bad files: a TrueType font cut after 5,000 bytes, a text
//   file named .otf, an empty .pfb each name the file and what is wrong
//   with it; a .kip saved by the program with 20 KB after its end opens and
//   says the bytes were ignored.
//   File > Generate font files... whose report holds errors and warnings:
//   the font is announced with the information icon (the warning icon
//   when the report names errors), errors and warnings counted apart,
//   after the Please Wait window has closed.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/app/guarded_call.h"
#include "kip/app/progress.h"
#include "kip/formats/font_files.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/model/model.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "road/font_window_drive.h"
#include "road/generate_drive.h"
#include "road/program_run.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

struct ResultsRun {
  std::string ttf, otf, work;
  bool finished = false;
};
ResultsRun* gRun = nullptr;

struct SeenAlert {
  AlertContent content;
  bool progressShown = false;
};
std::vector<SeenAlert> gAlerts;

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void Write(const std::string& path, const char* bytes, size_t size) {
  std::ofstream(path, std::ios::binary).write(bytes, static_cast<std::streamsize>(size));
}
std::string Texts(const SeenAlert& a) { return a.content.message + " | " + a.content.explanation; }

// File > Open of the path, run as the menu runs it (a failure reported by
// the event loop's guard); answers the windows then open.
std::vector<Obj> Open(const std::string& path) {
  gAlerts.clear();
  std::vector<Obj> windows;
  GuardedCall(GuardPolicy::kLoop, [&] { windows = OpenFontThroughPrompt(Application::Instance(), path); });
  SetFilePromptDriver(nullptr);
  return WindowsOf(kClass_FontWin);
}

void CloseAll() {
  for (Obj w : WindowsOf(kClass_FontWin)) {
    DocMakeDirty(FontWinDoc(w), false);
    Send<sel::MWinClose_t>(w);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BadFiles() {
  const std::vector<char> font = FileBytes(gRun->ttf);
  ASSERT_GT(font.size(), 5000u);
  const std::string cut = gRun->work + "/Cut Short.ttf", letter = gRun->work + "/Letter.otf",
                    empty = gRun->work + "/Empty.pfb";
  Write(cut, font.data(), 5000);
  const std::string text = "Dear reader,\nthis is a letter, not a font.\n";
  Write(letter, text.data(), text.size());
  Write(empty, "", 0);
  const struct {
    std::string path, name, reason;
  } cases[] = {
      {cut, "\"Cut Short.ttf\"", "the file is cut short: it ends at byte 5,000, but its '"},
      {letter, "\"Letter.otf\"", "it is a text file, not a font"},
      {empty, "\"Empty.pfb\"", "the file is empty"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Open(c.path).empty()) << c.path;
    ASSERT_EQ(gAlerts.size(), 1u) << c.path;
    const std::string& message = gAlerts[0].content.message;
    EXPECT_EQ(message.rfind("Could not read the file " + c.name + ", because " + c.reason, 0), 0u) << message;
    EXPECT_EQ(message.find("unknown format"), std::string::npos) << message;
  }
}

// A document the program saved, with 20 KB of noise after its end: it
// opens, and the user hears that the bytes were ignored.
void DocumentWithBytesAfterItsEnd() {
  std::vector<Obj> windows = Open(gRun->otf);
  ASSERT_EQ(windows.size(), 1u);
  const std::string kip = gRun->work + "/Extra.kip";
  SetFilePromptDriver([kip](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(kip));
    d->accept();
  });
  Send<sel::MWinOrderFront_t>(windows.front());
  Application::Instance()->PerformAction("DoSaveAs", 50);
  SetFilePromptDriver(nullptr);
  const int32_t glyphs = ArrayGetCount(TagDictGet(FontWinFont(windows.front()), tag::chars));
  CloseAll();
  std::vector<char> bytes = FileBytes(kip);
  ASSERT_GT(bytes.size(), 1000u) << "File > Save As wrote " << kip;
  std::mt19937 noise(7);
  for (int i = 0; i < 20480; ++i) bytes.push_back(static_cast<char>(noise()));
  Write(kip, bytes.data(), bytes.size());
  windows = Open(kip);
  ASSERT_EQ(windows.size(), 1u) << "the document opens: " << (gAlerts.empty() ? "" : Texts(gAlerts[0]));
  EXPECT_EQ(ArrayGetCount(TagDictGet(FontWinFont(windows.front()), tag::chars)), glyphs);
  ASSERT_EQ(gAlerts.size(), 1u);
  EXPECT_EQ(gAlerts[0].content.message, "\"Extra.kip\" has 20,480 bytes after the end of its document.");
  EXPECT_EQ(gAlerts[0].content.icon, kAlertIconWarning);
  EXPECT_NE(gAlerts[0].content.explanation.find("ignored"), std::string::npos);
  EXPECT_FALSE(gAlerts[0].progressShown) << "the Please Wait window closed first";
  CloseAll();
}

// The engine's save stood in for by a copy of the source font and the
// report below beside it.
std::string gReport;
int32_t SaveWithReport(const EngineSaveRequest& request, eng::bv2kip_transfer*) {
  const std::vector<char> font = FileBytes(gRun->otf);
  Write(request.path, font.data(), font.size());
  Write(request.path + ".problems.txt", gReport.data(), gReport.size());
  return 0;
}

void GenerationResults() {
  std::vector<Obj> windows = Open(gRun->otf);
  ASSERT_EQ(windows.size(), 1u);
  SetEngineSaveRoutineForTesting(&SaveWithReport);
  const struct {
    const char* report;
    const char* counts;
    AlertIcon icon;
  } runs[] = {
      // Warnings alone: the font is made, and that is news, not trouble.
      {"[NOTE] a note\n[WARNING] a warning (2 times: a, b)\n[WARNING] another\n", "3 warnings", kAlertIconInformation},
      // Errors the report names are counted apart and call for a look.
      {"[WARNING] a warning (2 times: a, b)\n[WARNING] another\n[ERROR] an error\n[FATAL] worse\n",
       "2 errors and 3 warnings", kAlertIconWarning},
  };
  int n = 0;
  for (const auto& run : runs) {
    gReport = run.report;
    gAlerts.clear();
    const std::string out = gRun->work + "/generated" + std::to_string(++n);
    Send<sel::MWinOrderFront_t>(windows.front());
    GenerateThroughDialog({.folder = out, .format = 0 /* OpenType PS (.otf) */});
    std::string otf;
    for (const QFileInfo& f : QDir(QString::fromStdString(out)).entryInfoList(QDir::Files))
      if (f.fileName().endsWith(".otf")) otf = f.fileName().toStdString();
    ASSERT_FALSE(otf.empty());
    ASSERT_EQ(gAlerts.size(), 1u);
    const SeenAlert& a = gAlerts[0];
    EXPECT_EQ(a.content.message, "\"" + otf + "\" was generated with " + run.counts + ".");
    EXPECT_EQ(a.content.icon, run.icon) << run.counts;
    EXPECT_FALSE(a.progressShown) << "the Please Wait window closed before the result";
    EXPECT_NE(a.content.explanation.find(".problems.txt"), std::string::npos) << a.content.explanation;
  }
  SetEngineSaveRoutineForTesting(nullptr);
  CloseAll();
}

void Drive() {
  BadFiles();
  DocumentWithBytesAfterItsEnd();
  GenerationResults();
  gRun->finished = true;
}

void Start() {
  WhenProgramIdle([](Application* app) {
    SetAlertAnswerHook([](const AlertContent& alert) {
      gAlerts.push_back({alert, ProgressIsShown()});
      return 1;
    });
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    SetAlertAnswerHook(nullptr);
    QuitDiscardingFontChanges(app);
  });
}

TEST(KipwriterCommandResults, BadFilesAndGenerationResultsSayWhatHappened) {
  std::string ttf, otf;
  KIP_REQUIRE_FONT(ttf, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  const std::string dir = MakeProgramFolders("kipresults");
  ResultsRun run{ttf, otf, dir + "/work"};
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_RESULTS_KEEP", "command results"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
