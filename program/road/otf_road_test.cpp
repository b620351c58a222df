// The editor's own OpenType-CFF reader and writer in the real program,
// offscreen: File > Open of Nimbus Sans under "OpenType PS, built-in
// reader (*.otf)" opens a font window whose "a" (its outline window) draws
// as FreeType draws the file's; Generate Font Files, Advanced, Format
// Options, "Use the built-in writer" writes a font FreeType and
// ots-sanitize accept, without the font development kit.  First, Stop in
// the "Please Wait" window during such an open leaves no document.  The
// document holds the file's names, line values, codes, glyph names, pairs
// and fifty outlines as fontTools and FreeType read them, and the written
// file holds the document's as fontTools, tx and HarfBuzz read them.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "road/character_render.h"
#include "road/otf_table_checks.h"
#include "road/program_run.h"
#include "road/generate_drive.h"
#include "kip/app/alerts.h"
#include "kip/app/progress.h"
#include "kip/app/file_prompts.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_window.h"
#include "kip/views/outline_view.h"
#include "kip/views/font_window.h"
#include "kip/views/outline_window.h"
#include "support/freetype_render.h"

namespace kip::testing {
namespace {

struct OtfRun {
  std::string work, source, ots;
  bool finished = false;
};
OtfRun* gRun = nullptr;

double D(Fixed f) { return FixedToDouble(f); }

void OpenBuiltIn(const std::string& path) {
  SetFilePromptDriver([path](FilePromptDialog* d) {
    d->selectNameFilter(QStringLiteral("OpenType PS, built-in reader (*.otf)"));
    d->selectFile(QString::fromStdString(path));
    d->accept();
  });
  Application::Instance()->PerformAction("DoOpenFont", 20);
  SetFilePromptDriver(nullptr);
}

// File > Open under the built-in type, with Stop pressed in the "Please
// Wait" window while the reader works: the read ends silently (no alert)
// and leaves no document and no window.
void StopDuringTheRead() {
  const int32_t windowsBefore = MListSize(DocWindowList());
  // A clock that runs 100 ms a reading, so the window shows within the
  // read instead of after its 1.5 s.
  auto ms = std::make_shared<int64_t>(0);
  SetProgressClock([ms] { return *ms += 100; });
  bool stopped = false;
  QTimer stopper;
  stopper.setInterval(1);
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    QDialog* wait = ProgressDialog();
    if (stopped || !wait || !wait->isVisible() || ProgressGetText() != "Reading OpenType font...") return;
    auto* stop = wait->findChild<QPushButton*>();
    if (!stop) return;
    stopped = true;
    QTest::mouseClick(stop, Qt::LeftButton);
  });
  stopper.start();
  // The user-cancel failure ends the command; the menu's guard passes it
  // over silently.
  const CaughtFailure cancel = CatchFailure([] { OpenBuiltIn(gRun->source); });
  SetFilePromptDriver(nullptr);
  stopper.stop();
  SetProgressClock(nullptr);
  EXPECT_TRUE(cancel.failed && cancel.code == 0 && cancel.value == 0x10000)
      << "the silent cancel, not " << cancel.code << " " << cancel.value;
  EXPECT_TRUE(stopped) << "the Please Wait window showed \"Reading OpenType font...\" during the read";
  EXPECT_TRUE(WindowsOf(kClass_FontWin).empty()) << "a Stop during the read leaves no document";
  EXPECT_EQ(MListSize(DocWindowList()), windowsBefore);
  EXPECT_FALSE(ProgressIsShown());
}

void Drive() {
  StopDuringTheRead();
  OpenBuiltIn(gRun->source);
  std::vector<Obj> windows = WindowsOf(kClass_FontWin);
  ASSERT_EQ(windows.size(), 1u) << "the built-in reader opens a font window";
  Obj fontWin = windows.front();
  Obj font = FontWinFont(fontWin);
  ASSERT_GT(ArrayGetCount(TagDictGet(font, tag::chars)), 800);
  // The engine road keeps the file's hhea line metrics apart; the
  // built-in reader does not.
  EXPECT_FALSE(TagDictKnown(font, tag::HheaAscent)) << "read by the built-in reader";
  EXPECT_GE(FontViewCellCount(FontWinView(fontWin)), ArrayGetCount(TagDictGet(font, tag::chars)));

  // The outline window of "a" against FreeType's drawing of the file's.
  const int32_t code = FontCharNumForUnicode(font, 'a');
  ASSERT_GE(code, 0);
  Obj fv = FontWinView(fontWin);
  FontViewScrollToCell(fv, code);
  FixRect cell;
  ASSERT_TRUE(FontViewCellRect(fv, code, &cell));
  FixPoint wp;
  Send<sel::MViewPointToView_t>(fv, nullptr, (cell.left + cell.right) / 2, (cell.bottom + cell.top) / 2, &wp);
  QWidget* host = WindowHost(fontWin);
  ASSERT_NE(host, nullptr);
  QTest::mouseDClick(host, Qt::LeftButton, Qt::NoModifier, QPoint(wp.x >> 16, host->height() - (wp.y >> 16)));
  const std::vector<Obj> outlines = WindowsOf(kClass_OutlineWin);
  ASSERT_EQ(outlines.size(), 1u) << "a double click on a opens its outline window";
  Obj glyph = OLViewCharacter(OutlineWinView(outlines.front()));
  ASSERT_NE(glyph, nullptr);
  const double em = D(TagDictGetMReal(font, tag::em));
  FreeTypeFace face(gRun->source);
  const std::vector<uint8_t> want = face.Render(face.GlyphOf('a'), 128.0 / 1000, 64, 64, 256, 256);
  const std::vector<uint8_t> got = RenderCharacterContours(glyph, 128.0 / em, 64, 64, 256, 256);
  EXPECT_GE(InkIoU(got, want), 0.99) << "the outline window's a";

  // Fifty more characters, spread over the font, against FreeType's drawing
  // of the file at 64 pixels to the em.
  std::vector<DocumentCharacter> encoded;
  for (const DocumentCharacter& c : DocumentCharacters(font))
    if (c.unicode > 32 && face.GlyphOf(static_cast<unsigned long>(c.unicode)) > 0) encoded.push_back(c);
  ASSERT_GE(encoded.size(), 50u);
  for (size_t k = 0; k < 50; ++k) {
    const DocumentCharacter& c = encoded[k * encoded.size() / 50];
    Obj ch = FontGetChar(font, c.number, nullptr, 0);
    ASSERT_NE(ch, nullptr) << c.name;
    const std::vector<uint8_t> file = face.Render(face.GlyphOf(static_cast<unsigned long>(c.unicode)), 64.0 / 1000, 32, 32, 128, 128);
    const std::vector<uint8_t> drawn = RenderCharacterContours(ch, 64.0 / em, 32, 32, 128, 128);
    EXPECT_GE(InkIoU(drawn, file), 0.99) << c.name;
  }
  // The document holds the file's names, OS/2 and post values, character
  // map, charset and pair kerning.
  const OtfFacts sourceFacts = ReadOtfFacts(gRun->source);
  ExpectDocumentHoldsTheFile(font, sourceFacts);

  // Generate Font Files, Advanced, Format Options, the built-in writer.
  const std::string out = gRun->work + "/generated";
  GenerateThroughDialog({.folder = out, .format = 0 /* OpenType PS (.otf) */, .builtInWriter = true});
  std::string otf;
  for (const QFileInfo& f : QDir(QString::fromStdString(out)).entryInfoList(QDir::Files)) {
    EXPECT_FALSE(f.fileName().contains(".kiptmp")) << "no temporary left";
    EXPECT_FALSE(f.fileName().endsWith(".problems.txt")) << "the kit never ran";
    if (f.fileName().endsWith(".otf")) otf = f.absoluteFilePath().toStdString();
  }
  ASSERT_FALSE(otf.empty()) << "the built-in writer wrote the font";
  FreeTypeFace written(otf);
  EXPECT_GT(InkIoU(written.Render(written.GlyphOf('a'), 128.0 / 1000, 64, 64, 256, 256), want), 0.99)
      << "FreeType reads the written a";
  EXPECT_EQ(std::system((gRun->ots + " '" + otf + "' > /dev/null 2>&1").c_str()), 0) << "ots-sanitize accepts " << otf;
  ExpectFileHoldsTheDocument(font, otf);
  gRun->finished = true;
}

void Start() { DriveWhenIdle(&Drive); }

TEST(KipwriterOpenTypeCFF, BuiltInReaderAndWriterFromTheMenus) {
  std::string source, ots;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.otf");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  const std::string dir = MakeProgramFolders("kipotf");
  OtfRun run{dir + "/work", source, ots};
  ::mkdir(run.work.c_str(), 0700);
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_OTF_KEEP", "otf"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
