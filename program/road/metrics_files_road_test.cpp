// Metrics files in the real program, offscreen: File > Open on DejaVu Sans;
// File > Export > Metrics... as .afm, .pfm and .met with "Kerning and
// spacing" through the save prompt; the font's widths and kerning cleared;
// File > Import > Metrics... of each file through the open prompt brings
// them back.
#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "road/program_run.h"
#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_window.h"
#include "kip/views/font_commands.h"
#include "kip/views/font_window.h"

namespace kip::testing {
namespace {

struct MetricsFilesRun {
  std::string font, work;
  bool finished = false;
};
MetricsFilesRun* gRun = nullptr;
std::vector<std::string> gAlerts;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Obj OpenFontWindow() {
  Obj list = DocWindowList();
  for (int32_t i = 0; i < MListSize(list); ++i)
    if (Obj w = MListAt(list, i); w && ObjectIsKindOf(w, kClass_FontWin)) return w;
  return nullptr;
}

// Drives the prompt: the file type (save prompts), "Kerning and spacing",
// the file.
void AnswerPrompt(const std::string& path, int filterIndex) {
  SetFilePromptDriver([path, filterIndex](FilePromptDialog* d) {
    if (filterIndex >= 0) d->selectNameFilter(d->nameFilters().at(filterIndex));
    auto* include = d->findChild<QComboBox*>("include");
    ASSERT_NE(include, nullptr) << "the prompt has its Include: choice";
    include->setCurrentIndex(2);
    d->selectFile(QString::fromStdString(path));
    d->accept();
  });
}

void Drive() {
  Application* app = Application::Instance();
  SetFilePromptDriver([](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(gRun->font));
    d->accept();
  });
  app->PerformAction("DoOpenFont", 20);
  SetFilePromptDriver(nullptr);
  Obj fw = OpenFontWindow();
  ASSERT_NE(fw, nullptr);
  Obj font = FontWinFont(fw);
  const int32_t a = FontCharNumForUnicode(font, 'A'), v = FontCharNumForUnicode(font, 'V');
  ASSERT_GE(a, 0);
  ASSERT_GE(v, 0);
  const Fixed widthA = TagDictGetMReal(FontGetChar(font, a, nullptr, 0), tag::width);
  const Fixed kernAV = Send<sel::GetPair_t>(TagDictGet(font, tag::kernPairs), a, v);
  ASSERT_NE(kernAV, 0) << "DejaVu Sans kerns A and V";
  EXPECT_NE(GetFontCommandDialogs().writeMetrics, nullptr) << "File > Export > Metrics... is enabled";

  // Export: the save prompt's types are .met, .afm and .pfm.
  const struct {
    const char* name;
    int type;
  } files[] = {{"dv.afm", 1}, {"dv.pfm", 2}, {"dv.met", 0}};
  for (const auto& f : files) {
    const std::string path = gRun->work + "/" + f.name;
    gAlerts.clear();
    AnswerPrompt(path, f.type);
    Send<sel::MWinOrderFront_t>(fw);
    app->PerformAction("DoExportMetrics", 780);
    SetFilePromptDriver(nullptr);
    const std::string bytes = Slurp(path);
    ASSERT_GT(bytes.size(), 100u) << path;
    if (f.type == 1) {
      // A text file of this system: LF line ends.
      EXPECT_EQ(bytes.rfind("StartFontMetrics 2.0\n", 0), 0u);
      EXPECT_EQ(bytes.find('\r'), std::string::npos);
      // A advances 1401 of 2048 units: 684 of 1000.
      EXPECT_NE(bytes.find(" ; WX 684 ; N A ;"), std::string::npos);
      EXPECT_NE(bytes.find("\nKPX A V "), std::string::npos);
      // fontTools reads the names with their spaces.
      KIP_REQUIRE_PYTHON_MODULE("fontTools.afmLib");
      const std::string names = RunPythonScript(
          "import sys\nfrom fontTools.afmLib import AFM\na = AFM(sys.argv[1])\n"
          "print(a.FontName); print(a.FullName); print(a.FamilyName); print(len(a.chars()) > 100)\n",
          {path});
      const std::string family = TagDictGetCStr(font, tag::FamilyName);
      ASSERT_NE(family.find(' '), std::string::npos) << "DejaVu Sans's family name has a space";
      EXPECT_NE(names.find("\n" + family + " "), std::string::npos) << "FullName: " << names;
      EXPECT_NE(names.find("\n" + family + "\n"), std::string::npos) << "FamilyName: " << names;
      EXPECT_NE(names.find("True"), std::string::npos) << names;
    } else if (f.type == 2) {
      const uint32_t size = static_cast<uint8_t>(bytes[2]) | static_cast<uint8_t>(bytes[3]) << 8 |
                            static_cast<uint8_t>(bytes[4]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[5])) << 24;
      EXPECT_EQ(size, bytes.size()) << "the PFM's length word";
      // DejaVu Sans kerns characters beyond the PFM's 256 codes: the
      // program says they were left out.
      ASSERT_EQ(gAlerts.size(), 1u);
      EXPECT_NE(gAlerts[0].find("left out"), std::string::npos) << gAlerts[0];
      // Only what applies is named: no counts of nothing.
      for (const char* none : {" 0 glyph", " 0 kerning", "names hold blanks", "beyond the 65,535"})
        EXPECT_EQ(gAlerts[0].find(none), std::string::npos) << none << ": " << gAlerts[0];
    } else {
      EXPECT_EQ(bytes.rfind("KipMetricsFile\n", 0), 0u);
    }
  }

  // Cleared widths and kerning come back from each file.
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    TagDictPutMReal(FontGetChar(font, a, nullptr, 0), tag::width, 0, 0);
    TagDictPutMReal(FontGetChar(font, v, nullptr, 0), tag::width, 0, 0);
    TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
    AnswerPrompt(gRun->work + "/" + f.name, -1);
    Send<sel::MWinOrderFront_t>(fw);
    app->PerformAction("DoImportMetrics", 670);
    SetFilePromptDriver(nullptr);
    const Fixed got = TagDictGetMReal(FontGetChar(font, a, nullptr, 0), tag::width);
    // AFM and PFM carry whole units of 1000: within one of those.
    EXPECT_NEAR(FixedToDouble(got), FixedToDouble(widthA), f.type == 0 ? 0.01 : 0.13);
    const Fixed pair = Send<sel::GetPair_t>(TagDictGet(font, tag::kernPairs), a, v);
    EXPECT_NEAR(FixedToDouble(pair), FixedToDouble(kernAV), f.type == 0 ? 0.01 : 0.13);
    EXPECT_GT(KerningPairCount(TagDictGet(font, tag::kernPairs)), 100);
  }
  gRun->finished = true;
}

void Start() {
  WhenProgramIdle([](Application* app) {
    SetAlertAnswerHook([](const AlertContent& alert) {
      gAlerts.push_back(alert.message + " " + alert.explanation);
      return 1;
    });
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    SetAlertAnswerHook(nullptr);
    QuitDiscardingFontChanges(app);
  });
}

TEST(KipwriterMetricsFiles, ExportAndImportMetricsThroughTheMenus) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  const std::string dir = MakeProgramFolders("kipmetfiles");
  MetricsFilesRun run{font, dir + "/work"};
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_METRICS_FILES_KEEP", "metrics files"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
