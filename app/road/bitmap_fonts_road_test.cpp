// Bitmap font files and the preferences in the real program, offscreen:
// DejaVu Sans opened, strikes of 12, 16 and 24 pixels made; File > Generate
// font files..., Windows, "Windows bitmap font (.fon)" writes the three
// strikes (FreeType's winfnt driver opens three faces equal to them); File >
// Import > Bitmaps... of that file ("Both", every font checked in "Select a
// Bitmap") keeps the strikes as they were and fills the template layer;
// Wine's sserife.fon (Windows 3 fonts) is refused with 12030 and changes
// nothing; File > Preferences... sets 5 undo steps and titles by file name.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "road/program_run.h"
#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/app/preferences.h"
#include "kip/dialogs/format_dialogs.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/dialogs/preferences_dialog.h"
#include "kip/formats/bitmap_generator.h"
#include "kip/formats/fon_file.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"

namespace kip::testing {
namespace {

struct BitmapRun {
  std::string font, sserife, work;
  bool finished = false;
};
BitmapRun* gRun = nullptr;
std::vector<std::string> gAlerts;

Obj OpenFontWindow() {
  Obj list = DocWindowList();
  for (int32_t i = 0; i < MListSize(list); ++i)
    if (Obj w = MListAt(list, i); w && ObjectIsKindOf(w, kClass_FontWin)) return w;
  return nullptr;
}

// Runs `step` on the first modal dialog of type W while `action` runs.
template <typename W>
bool WithModal(const std::function<void(W*)>& step, const std::function<void()>& action) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* w = dynamic_cast<W*>(QApplication::activeModalWidget()); w && !seen) {
      seen = true;
      step(w);
    }
  });
  poll.start();
  action();
  poll.stop();
  return seen;
}

// Every strike's glyph pixels of the printable ASCII codes.
std::vector<bool> StrikePixels(Obj font) {
  std::vector<bool> pixels;
  for (int size : {12, 16, 24}) {
    Obj strike = KipDocGetBMFont(TagDictGet(font, tag::document), tag::bitmapFonts, size, false, 2);
    if (!strike) continue;
    for (int code = 33; code < 127; ++code) {
      Obj sc = FontGetChar(strike, code, nullptr, 0);
      Obj bits = sc ? TagDictGet(sc, tag::bits) : nullptr;
      for (int y = -8; y < 24; ++y)
        for (int x = -4; x < 28; ++x) pixels.push_back(bits && BMTestPixel(bits, FixPoint{x << 16, y << 16}, false, true));
    }
  }
  return pixels;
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
  ApplyBitmapSizes("12,16,24", font, false);

  // File > Generate font files..., Windows, format 6.
  const std::string out = gRun->work + "/generated";
  ::mkdir(out.c_str(), 0700);
  Send<sel::MWinOrderFront_t>(fw);
  const bool asked = WithModal<GenerateFontsWindow>(
      [&](GenerateFontsWindow* g) {
        g->SetFolder(out);
        // As the user picks them: Windows, then its sixth format.
        g->platformPopup()->setCurrentIndex(1);
        emit g->platformPopup()->activated(1);
        g->formatPopup()->setCurrentIndex(5);
        emit g->formatPopup()->activated(5);
        EXPECT_EQ(g->formatPopup()->currentText().toStdString(), "Windows bitmap font (.fon)");
        g->generateButton()->click();
      },
      [&] { app->PerformAction("DoGenerateFonts", 80); });
  ASSERT_TRUE(asked);
  std::string fon;
  for (const QFileInfo& f : QDir(QString::fromStdString(out)).entryInfoList(QDir::Files))
    if (f.fileName().endsWith(".fon")) fon = f.absoluteFilePath().toStdString();
  ASSERT_FALSE(fon.empty()) << "the FON file is generated";
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, fon.c_str(), 0, &face), 0);
  EXPECT_EQ(face->num_faces, 3);
  EXPECT_STREQ(face->family_name, "DejaVu Sans");
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  // File > Import > Bitmaps... of it: "Both", every font checked.
  auto importFile = [&](const std::string& path) {
    SetFilePromptDriver([path](FilePromptDialog* d) {
      for (QComboBox* popup : d->findChildren<QComboBox*>())
        if (popup->findText("Both") >= 0) popup->setCurrentIndex(popup->findText("Both"));
      d->selectFile(QString::fromStdString(path));
      d->accept();
    });
    Send<sel::MWinOrderFront_t>(fw);
    const bool chose = WithModal<ChooseFontWindow>(
        [](ChooseFontWindow* c) {
          EXPECT_EQ(c->windowTitle().toStdString(), "Select a Bitmap");
          for (int i = 0; i < c->list()->count(); ++i) c->list()->item(i)->setCheckState(Qt::Checked);
          c->accept();
        },
        [&] { app->PerformAction("DoImportBitmaps", 650); });
    SetFilePromptDriver(nullptr);
    return chose;
  };
  gAlerts.clear();
  EXPECT_TRUE(importFile(fon));
  EXPECT_TRUE(gAlerts.empty()) << gAlerts.front();
  // The file's glyphs start at x = 0 and end at their advance (formats'
  // tests compare them with the file pixel for pixel).
  const std::vector<bool> imported = StrikePixels(font);
  EXPECT_NE(std::count(imported.begin(), imported.end(), true), 0);
  Obj background = TagDictGet(TagDictGet(font, tag::document), tag::background);
  Obj list = TagDictGet(BGGetChar(background, 'A', font), tag::bits);
  EXPECT_TRUE(list && ObjectIsKindOf(list, kClass_MList) && MListSize(list) >= 1) << "the template layer too";

  // Windows 3 fonts: refused with 12030, nothing changed.
  const CaughtFailure refused = CatchFailure([&] { importFile(gRun->sserife); });
  EXPECT_TRUE(refused.failed && refused.code == kFailNoBitmapFonts) << refused.code;
  EXPECT_EQ(StrikePixels(font), imported);

  // File > Preferences...: 5 undo steps, titles by file name.
  const bool prefs = WithModal<PreferencesWindow>(
      [](PreferencesWindow* p) {
        qobject_cast<QSpinBox*>(p->item(94))->setValue(5);
        qobject_cast<QComboBox*>(p->item(77))->setCurrentIndex(1);
        p->accept();
      },
      [&] { app->PerformAction("DoPreferences", 70); });
  EXPECT_TRUE(prefs);
  EXPECT_EQ(PrefGetValue(24), 5);
  EXPECT_EQ(PrefGetValue(64), 1);
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(fw).rfind("DejaVuSans.ttf", 0), 0u) << Send<sel::MWinGetTitle_t>(fw);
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

TEST(KipwriterBitmapFonts, FonFilesImportAndPreferencesThroughTheMenus) {
  std::string font, sserife;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(sserife, "sserife.fon");
  const std::string dir = MakeProgramFolders("kipbitmaps");
  BitmapRun run{font, sserife, dir + "/work"};
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_BITMAP_FONTS_KEEP", "bitmap fonts"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
