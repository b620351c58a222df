// The editor's own TrueType writer and its BDF files in the real program,
// offscreen: DejaVu Sans opened by File > Open, then Generate Font Files,
// Advanced, "OpenType TT / Windows TrueType (.ttf)", Format Options, "Use
// the built-in writer": a file FreeType draws and ots-sanitize accepts.
// Then terminus-normal.otb (a bitmap-only font, read as a TrueType file)
// opened the same way and generated on Unix as "BDF bitmap fonts (.bdf)":
// one file per strike, each read by FreeType's BDF driver.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "road/program_run.h"
#include "road/generate_drive.h"
#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"
#include "kip/views/font_window.h"

namespace kip::testing {
namespace {

struct DirectRun {
  std::string work, dejavu, terminus, ots;
  bool finished = false;
};
DirectRun* gRun = nullptr;

void Open(const std::string& path) {
  SetFilePromptDriver([path](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(path));
    d->accept();
  });
  Application::Instance()->PerformAction("DoOpenFont", 20);
  SetFilePromptDriver(nullptr);
}

// Generate Font Files, Advanced, on the platform and format given; the
// built-in writer chosen in Format Options when asked.
void Generate(const std::string& folder, int platform, int format, bool builtIn) {
  GenerateThroughDialog({.folder = folder, .platform = platform, .format = format, .builtInWriter = builtIn});
}

std::vector<std::string> FilesEndingWith(const std::string& folder, const char* ending) {
  std::vector<std::string> out;
  for (const QFileInfo& f : QDir(QString::fromStdString(folder)).entryInfoList(QDir::Files)) {
    EXPECT_FALSE(f.fileName().contains(".kiptmp")) << "no temporary left";
    if (f.fileName().endsWith(ending)) out.push_back(f.absoluteFilePath().toStdString());
  }
  return out;
}

void Drive() {
  Open(gRun->dejavu);
  std::vector<Obj> windows = WindowsOf(kClass_FontWin);
  ASSERT_EQ(windows.size(), 1u);
  const std::string out = gRun->work + "/truetype";
  Generate(out, 0, 1, true);  // Cross-platform, OpenType TT / Windows TrueType (.ttf)
  const std::vector<std::string> ttf = FilesEndingWith(out, ".ttf");
  ASSERT_EQ(ttf.size(), 1u) << "the built-in writer wrote the font";
  EXPECT_TRUE(FilesEndingWith(out, ".problems.txt").empty()) << "the engine never ran";
  EXPECT_EQ(std::system((gRun->ots + " '" + ttf[0] + "' > /dev/null 2>&1").c_str()), 0) << "ots-sanitize accepts " << ttf[0];
  {
    FreeTypeArea source(gRun->dejavu), written(ttf[0]);
    ASSERT_TRUE(source.ok() && written.ok());
    int a = -1, b = -1;
    for (int i = 0; i < written.GlyphCount(); ++i)
      if (written.GlyphName(i) == "a") a = i;
    for (int i = 0; i < source.GlyphCount(); ++i)
      if (source.GlyphName(i) == "a") b = i;
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_GE(InkIoU(written.Render(a, 64.0 / written.UnitsPerEm(), 64, 64, 256, 192),
                     source.Render(b, 64.0 / source.UnitsPerEm(), 64, 64, 256, 192)),
              0.99);
  }

  // Terminus: its strikes as BDF files.
  Open(gRun->terminus);
  windows = WindowsOf(kClass_FontWin);
  ASSERT_EQ(windows.size(), 2u);
  const std::string bdfFolder = gRun->work + "/bdf";
  Generate(bdfFolder, 2, 3, false);  // Unix, BDF bitmap fonts (.bdf)
  const std::vector<std::string> bdf = FilesEndingWith(bdfFolder, ".bdf");
  EXPECT_GE(bdf.size(), 2u) << "one file per strike";
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const std::string& file : bdf) {
    FT_Face face = nullptr;
    EXPECT_EQ(FT_New_Face(library, file.c_str(), 0, &face), 0) << file;
    if (!face) continue;
    EXPECT_GT(face->num_glyphs, 90) << file;
    EXPECT_EQ(face->num_fixed_sizes, 1) << file;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  gRun->finished = true;
}

void Start() { DriveWhenIdle(&Drive); }

TEST(KipwriterDirectWrite, TrueTypeAndBdfFromGenerateFontFiles) {
  std::string dejavu, terminus, ots;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(terminus, "terminus-normal.otb");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  const std::string dir = MakeProgramFolders("kipdirect");
  DirectRun run{dir + "/work", dejavu, terminus, ots};
  ::mkdir(run.work.c_str(), 0700);
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_DIRECT_KEEP", "direct"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
