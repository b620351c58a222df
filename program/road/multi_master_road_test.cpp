// The real kipwriter (offscreen, in temporary XDG folders) making a
// multiple-master font: two NimbusSans masters (the source and its x by
// 1.25, made by the fontTools fixture script) opened, Element > Multiple
// master... with Set parameters, one Weight axis from 0 to 1000 and the
// two masters in popups 17 and 18, then File > Generate font files...
// preset to Windows Multiple Master: OK says what it set up and names the
// log, the log holds the set-up text, the program's text parts end their
// lines with LF, and
// FreeType opens the file as a multiple master whose instance at 500 draws
// as the source widened by 1.125; FontForge reads it as a multiple master,
// and masters without hints give a program without stems.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "kip/app/alerts.h"
#include "kip/app/dialog_widgets.h"
#include "kip/app/log_file.h"
#include "kip/app/menus.h"
#include "kip/app/shell.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/model/model.h"
#include "kip/platform/application.h"
#include "kip/postscript/multi_master.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"
#include "kip/views/app_commands.h"
#include "road/program_run.h"

namespace kip::testing {
namespace {

struct MMRun {
  std::string home, work, masters, source;
  bool finished = false;
  std::string told;  // the note after the set-up
};
MMRun* gRun = nullptr;

int AnswerDontSave(const AlertContent&) { return 7; }

void Drive() {
  Application* app = Application::Instance();
  MMenu* menu = app->Frame()->Menu();
  EXPECT_TRUE(menu->IsEnabled(454)) << "Element > Multiple master... is built";
  Obj regular = OpenFontFile(gRun->masters + "/NimbusSans-MMRegular.otf");
  Obj wide = OpenFontFile(gRun->masters + "/NimbusSans-MMWide.otf");
  ASSERT_TRUE(regular && wide);
  bool shown = false;
  SetDialogRunHook([&](int templateNumber) {
    shown = templateNumber == 135;
    DItemSetRadio(5);
    DlgCommand(5);
    DItemPopupSetSelection(7, 1);
    DlgCommand(7, kNotifySelChange);
    EXPECT_EQ(DItemPopupGetItemText(11, -1), "Weight");
    ASSERT_NE(DialogItemWidget(17), nullptr);
    EXPECT_FALSE(DialogItemWidget(17)->isHidden());
    EXPECT_TRUE(DialogItemWidget(19)->isHidden()) << "one axis: the second row is hidden";
    // The fonts in name order after the two fixed entries.
    for (int entry = 3; entry <= 4; ++entry) {
      const std::string text = DItemPopupGetItemText(17, entry);
      const int popup = text.find("Wide") != std::string::npos ? 18 : 17;
      DItemPopupSetSelection(popup, entry);
      DlgCommand(popup, kNotifySelChange);
    }
    DItemSetValue(13, 0);
    DItemSetValue(14, 1000);
    DlgCommand(1);
  });
  std::fprintf(stderr, "multiple masters: Element > Multiple master...\n");
  app->DispatchCommand(menu->CommandForIdentifier(454));
  SetDialogRunHook(nullptr);
  EXPECT_TRUE(shown);
  // OK says what was set up and where the set-up text is.
  EXPECT_NE(gRun->told.find("Masters: "), std::string::npos) << gRun->told;
  EXPECT_NE(gRun->told.find("Kipwriter.log"), std::string::npos) << gRun->told;
  Obj mm = TagDictGet(TagDictGet(wide, tag::document), tag::MultiMaster);
  ASSERT_NE(mm, nullptr);
  EXPECT_EQ(TagDictGet(TagDictGet(regular, tag::document), tag::MultiMaster), mm);
  EXPECT_EQ(MMGetMasters(mm).front(), regular);
  // The log keeps the set-up text between its frames.
  std::stringstream log;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(gRun->home))
    if (entry.path().filename() == "Kipwriter.log") log << std::ifstream(entry.path()).rdbuf();
  EXPECT_NE(log.str().find(">>>>>>>>MultiMaster setup data follows<<<<<<<<"), std::string::npos);
  EXPECT_EQ(log.str().find('\r'), std::string::npos) << "the log is a text file of this system: LF line ends";
  for (const char* line : {"1 axes", "\"Weight\" \"Weight\" \" wt\" [[0 0][1000 1]]", "2 masters", "1 0 1 [[0 200]]",
                           "\"500 RG\" [500]", ">>>>>>>>>>MultiMaster setup complete<<<<<<<<<<"})
    EXPECT_NE(log.str().find(line), std::string::npos) << line << "\n" << log.str();

  // File > Generate font files..., preset to Windows Multiple Master.
  const std::string out = gRun->work + "/generated";
  ::mkdir(out.c_str(), 0700);
  bool generateDialog = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* g = dynamic_cast<GenerateFontsWindow*>(QApplication::activeModalWidget());
    if (!g || generateDialog) return;
    generateDialog = true;
    g->advancedRadio()->click();
    g->SetFolder(out);
    EXPECT_EQ(g->formatPopup()->currentText().toStdString(), "Windows Multiple Master");
    // "Create PFM file": the multiple-master metrics file beside the font.
    if (g->pfmCheck() && !g->pfmCheck()->isChecked()) g->pfmCheck()->click();
    QTimer::singleShot(0, [g] { g->generateButton()->click(); });
  });
  poll.start();
  app->PerformAction("DoGenerateFonts", 80);
  poll.stop();
  EXPECT_TRUE(generateDialog);
  std::string written;
  for (const QFileInfo& f : QDir(QString::fromStdString(out)).entryInfoList(QDir::Files)) {
    EXPECT_FALSE(f.fileName().startsWith(".")) << "no temporary left";
    if (f.size() > 10000) written = f.absoluteFilePath().toStdString();
  }
  ASSERT_FALSE(written.empty());
  const std::string metrics = written.substr(0, written.rfind('.')) + ".mmm";
  EXPECT_TRUE(std::filesystem::is_regular_file(metrics)) << metrics;
  if (std::filesystem::is_regular_file(metrics)) EXPECT_GT(std::filesystem::file_size(metrics), 376u);
  {
    // The program's text parts end their lines with LF, as the text files
    // of this system do: the header up to the line end after "eexec" and
    // the trailer from its zeros on (the encrypted part between is binary).
    std::ifstream in(written, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t eexec = bytes.find("currentfile eexec");
    ASSERT_NE(eexec, std::string::npos);
    EXPECT_EQ(bytes.substr(eexec, 18), "currentfile eexec\n");
    EXPECT_EQ(bytes.substr(0, eexec + 18).find('\r'), std::string::npos);
    const size_t zeros = bytes.find(std::string(64, '0'), eexec);
    ASSERT_NE(zeros, std::string::npos);
    EXPECT_EQ(bytes.substr(zeros).find('\r'), std::string::npos);
    EXPECT_NE(bytes.find("cleartomark", zeros), std::string::npos);
  }
  FT_Library lib = nullptr;
  FT_Init_FreeType(&lib);
  FT_Face face = nullptr, source = nullptr;
  ASSERT_EQ(FT_New_Face(lib, written.c_str(), 0, &face), 0) << written;
  ASSERT_EQ(FT_New_Face(lib, gRun->source.c_str(), 0, &source), 0);
  FT_Multi_Master master{};
  ASSERT_EQ(FT_Get_Multi_Master(face, &master), 0);
  EXPECT_EQ(master.num_axis, 1u);
  EXPECT_EQ(master.num_designs, 2u);
  EXPECT_EQ(master.axis[0].maximum, 1000);
  FT_Set_Pixel_Sizes(face, 0, 48);
  FT_Set_Pixel_Sizes(source, 0, 48);
  double sum = 0;
  int count = 0;
  for (const char* name : {"A", "B", "O", "a", "e", "g", "W", "zero", "ampersand"}) {
    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Name_Index(face, name), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0) << name;
    const auto mine = RenderOutlineArea(lib, &face->glyph->outline, 1.0 / 64, 8, 16, 80, 80);
    ASSERT_EQ(FT_Load_Glyph(source, FT_Get_Name_Index(source, name), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    FT_Matrix m{static_cast<FT_Fixed>(1.125 * 65536), 0, 0, 65536};
    FT_Outline_Transform(&source->glyph->outline, &m);
    const double iou = InkIoU(mine, RenderOutlineArea(lib, &source->glyph->outline, 1.0 / 64, 8, 16, 80, 80));
    EXPECT_GE(iou, 0.97) << name;
    sum += iou;
    ++count;
  }
  EXPECT_GE(sum / count, 0.99);
  FT_Done_Face(face);
  FT_Done_Face(source);
  FT_Done_FreeType(lib);
  // FontForge reads the program as a multiple master of two designs without
  // a complaint about its support procedures; the masters have no hints,
  // so the program has no stems of its own (no em-wide default).
  std::string package;
  if (!HavePythonModule("fontforge", &package)) KIP_ORACLE_MISSING("fontforge", package);
  const std::string sfd = gRun->work + "/read.sfd";
  bool read = false;
  const std::string said =
      RunCommand(std::string(Python()) + " -c 'import fontforge, sys; fontforge.open(sys.argv[1]).save(sys.argv[2])' '" +
                     written + "' '" + sfd + "' 2>&1",
                 &read);
  EXPECT_TRUE(read) << said;
  EXPECT_EQ(said.find("Didn't understand"), std::string::npos) << said;
  std::stringstream saved;
  saved << std::ifstream(sfd).rdbuf();
  EXPECT_NE(saved.str().find("MMCounts: 2 1"), std::string::npos) << saved.str().substr(0, 400);
  for (const char* key : {"\nStdHW", "\nStdVW", "\nStemSnapH", "\nStemSnapV"})
    EXPECT_EQ(saved.str().find(key), std::string::npos) << key;
  gRun->finished = true;
}

void Start() {
  WhenProgramIdle([](Application* app) {
    SetAlertAnswerHook([](const AlertContent& alert) {
      if (alert.message == "The multiple-master design is set up.") {
        gRun->told = alert.explanation;
        return 1;
      }
      ADD_FAILURE() << "alert: " << alert.message << " " << alert.explanation;
      return 1;
    });
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetAlertAnswerHook(&AnswerDontSave);
    const CaughtFailure quit = CatchFailure([app] { app->Quit(); });
    SetAlertAnswerHook(nullptr);
    if (quit.failed) QCoreApplication::quit();
  });
}

TEST(KipwriterMultipleMaster, SetUpTwoMastersAndGenerate) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.otf");
  if (!HavePythonModule("fontTools")) KIP_ORACLE_MISSING("fontTools", "python3-fonttools");
  const std::string dir = MakeProgramFolders("kipmm");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  MMRun run;
  run.home = dir;
  run.work = dir + "/work";
  run.masters = dir + "/masters";
  run.source = source;
  ::mkdir(run.work.c_str(), 0700);
  ::mkdir(run.masters.c_str(), 0700);
  bool ok = false;
  const std::string text = RunCommand(std::string(Python()) + " " KIP_SOURCE_DIR
                                      "/postscript/tests/support/make_mm_masters.py '" + source + "' '" +
                                      run.masters + "' 2>&1",
                                      &ok);
  ASSERT_TRUE(ok) << text;
  gRun = &run;
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_MM_ROAD_KEEP", "multiple masters"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
