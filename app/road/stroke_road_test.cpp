// Change weight and Expand stroke in the real program, offscreen, on
// Liberation Sans: l, H and o selected in the font window (a click and two
// Ctrl+clicks), Element > Change weight... (Ctrl+Shift+Y) with 10 in its
// Amount field and OK.  Each glyph's box grows by 10 units either way, each
// drawing matches FreeType's emboldening of the source glyph by the same
// amount, and each glyph is one undo step: three Undos give the points back
// exactly.  Then Change weight again, Expand stroke... (Ctrl+Shift+E) with
// the calligraphic nib on o, File > Save As, close, File > Open of the
// document (the changed outlines come back), and Generate Font Files with
// the built-in TrueType writer: FreeType draws the generated l like the
// emboldened source.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kip/app/dialog_widgets.h"
#include "kip/dialogs/command_dialogs.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"
#include "road/character_render.h"
#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "road/generate_drive.h"

namespace kip::testing {
namespace {

struct StrokeRun {
  std::string work, font, ots;
  bool finished = false;
};
StrokeRun* gRun = nullptr;

constexpr double kPpem = 128;
constexpr int kBox = 260;
constexpr double kOrigin = 60;

// Every triple of every contour of the glyph, in order.
std::vector<PathTriple> Triples(Obj glyph) {
  std::vector<PathTriple> out;
  Obj path = TagDictGet(glyph, tag::path);
  Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj c = MListAt(list, i);
    if (!c || !ObjectRespondsTo(c, sel::PathCountTriples)) continue;
    for (int32_t k = 0, n = Send<sel::PathCountTriples_t>(c); k < n; ++k) {
      PathTriple t;
      Send<sel::PathGetTriple_t>(c, k, &t);
      out.push_back(t);
    }
  }
  return out;
}

bool SamePoints(const std::vector<PathTriple>& a, const std::vector<PathTriple>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    for (auto [p, q] : {std::pair{a[i].in, b[i].in}, {a[i].anchor, b[i].anchor}, {a[i].out, b[i].out}})
      if (p.x != q.x || p.y != q.y) return false;
  }
  return true;
}

// The width of the glyph's contours' box, in the font's units.
double BoxWidth(Obj glyph, double unitsPerInternal) {
  FixRect box = kFixRectEmpty;
  Obj list = Send<sel::GetPathList_t>(TagDictGet(glyph, tag::path));
  for (int32_t i = 0; i < MListSize(list); ++i) {
    FixRect r = kFixRectEmpty;
    PathBBoxCalc(MListAt(list, i), &r);
    FixRectUnion(box, r, &box);
  }
  return FixedToDouble(box.right - box.left) * unitsPerInternal;
}

// FreeType's drawing of the source font's glyph (unhinted, at kPpem),
// emboldened by `units` font units in all (half on each side; FreeType's
// shift of the lower left corner taken back), in the frame of
// RenderCharacterContours.
std::vector<uint8_t> EmboldenedSource(const std::string& file, uint32_t code, double units) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kBox * kBox), 0);
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, file.c_str(), 0, &face)) return pixels;
  const double scale = kPpem / face->units_per_EM;
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
    FT_Outline& o = face->glyph->outline;
    for (int i = 0; i < o.n_points; ++i) {
      o.points[i].x = std::lround((o.points[i].x * scale + kOrigin) * 64);
      o.points[i].y = std::lround((o.points[i].y * scale + kOrigin) * 64);
    }
    const FT_Pos s = std::lround(units * scale * 64);
    FT_Outline_EmboldenXY(&o, s, s);
    FT_Outline_Translate(&o, -s / 2, -s / 2);
    pixels = RenderOutlineGrey(lib, &o, kBox, kBox);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return pixels;
}

// A click on the glyph's cell with the modifiers given.
bool ClickCell(Obj fontWindow, int32_t charNum, Qt::KeyboardModifiers mods) {
  Obj fv = FontWinView(fontWindow);
  FontViewScrollToCell(fv, charNum);
  FixRect cell;
  if (!FontViewCellRect(fv, charNum, &cell)) return false;
  FixPoint wp;
  Send<sel::MViewPointToView_t>(fv, nullptr, (cell.left + cell.right) / 2, (cell.bottom + cell.top) / 2, &wp);
  QWidget* host = WindowHost(fontWindow);
  if (!host) return false;
  QTest::mouseClick(host, Qt::LeftButton, mods, QPoint(wp.x >> 16, host->height() - (wp.y >> 16)));
  return true;
}

// Edit > Undo in the glyph's outline window (a double click on its cell
// opens it; closed afterwards), `times` times.
void UndoInOutlineWindow(Obj fontWindow, int32_t charNum, int times) {
  Obj fv = FontWinView(fontWindow);
  FontViewScrollToCell(fv, charNum);
  FixRect cell;
  ASSERT_TRUE(FontViewCellRect(fv, charNum, &cell));
  FixPoint wp;
  Send<sel::MViewPointToView_t>(fv, nullptr, (cell.left + cell.right) / 2, (cell.bottom + cell.top) / 2, &wp);
  QWidget* host = WindowHost(fontWindow);
  ASSERT_NE(host, nullptr);
  const std::vector<Obj> before = WindowsOf(kClass_OutlineWin);
  QTest::mouseDClick(host, Qt::LeftButton, Qt::NoModifier, QPoint(wp.x >> 16, host->height() - (wp.y >> 16)));
  Obj window = nullptr;
  for (Obj w : WindowsOf(kClass_OutlineWin))
    if (std::find(before.begin(), before.end(), w) == before.end()) window = w;
  ASSERT_NE(window, nullptr) << "a double click opens the outline window";
  Obj view = OutlineWinView(window);
  Obj glyph = OLViewCharacter(view);
  Obj manager = DVGetDocMan(view);
  for (int i = 0; i < times; ++i) {
    Send<sel::DMAttachCharBB_t>(manager, glyph);
    Send<sel::DMCharBBsPush_t>(manager, glyph);
    Send<sel::DoUndo_t>(view, 120, 0);
    Send<sel::DMCharBBsPop_t>(manager, glyph);
    Send<sel::DMDetachCharBB_t>(manager, glyph);
    QApplication::processEvents();
  }
  Send<sel::MWinClose_t>(window);
  QApplication::processEvents();
}

// Element > Change weight... through its key, the amount typed and OK.
bool ChangeWeight(Application* app, const char* amount) {
  bool answered = false;
  QTimer::singleShot(0, [&] {
    QWidget* edit = DialogItemWidget(5);
    auto* field = qobject_cast<QLineEdit*>(edit);
    if (!CurrentQtDialog() || !field) return;
    answered = true;
    field->setText(QString::fromUtf8(amount));
    QTest::keyClick(CurrentQtDialog(), Qt::Key_Return);
  });
  app->Frame()->activateWindow();
  QApplication::setActiveWindow(app->Frame());
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(app->Frame());
  QTest::keyClick(target, Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::processEvents();
  return answered;
}

void Generate(const std::string& folder) {
  // Cross-platform, OpenType TT / Windows TrueType (.ttf), the built-in writer.
  GenerateThroughDialog({.folder = folder, .platform = 0, .format = 1, .builtInWriter = true});
}

void Drive() {
  Application* app = Application::Instance();
  std::vector<Obj> windows = OpenFontThroughPrompt(app, gRun->font);
  ASSERT_EQ(windows.size(), 1u);
  Obj fontWin = windows.front();
  Obj font = FontWinFont(fontWin);
  const double internalEm = FixedToDouble(TagDictGetMReal(font, tag::em));
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  ASSERT_EQ(FT_New_Face(lib, gRun->font.c_str(), 0, &face), 0);
  const double upem = face->units_per_EM;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  const double unitsPerInternal = upem / internalEm;

  const uint32_t codes[3] = {'l', 'H', 'o'};
  Obj glyphs[3];
  std::vector<PathTriple> before[3];
  double widths[3];
  for (int i = 0; i < 3; ++i) {
    const int32_t n = FontCharNumForUnicode(font, codes[i]);
    glyphs[i] = FontGetChar(font, n, nullptr, 0);
    ASSERT_NE(glyphs[i], nullptr);
    before[i] = Triples(glyphs[i]);
    widths[i] = BoxWidth(glyphs[i], unitsPerInternal);
    ASSERT_TRUE(ClickCell(fontWin, n, i == 0 ? Qt::NoModifier : Qt::ControlModifier));
  }
  ASSERT_EQ(FontViewSelectedCount(FontWinView(fontWin)), 3);
  ASSERT_TRUE(ChangeWeight(app, "10")) << "Ctrl+Shift+Y opens Change Weight";
  const double s = kPpem / internalEm;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(static_cast<char>(codes[i]));
    EXPECT_NEAR(BoxWidth(glyphs[i], unitsPerInternal) - widths[i], 10, 0.5) << "5 units on each side";
    const double iou = InkIoU(RenderCharacterContours(glyphs[i], s, kOrigin, kOrigin, kBox, kBox),
                              EmboldenedSource(gRun->font, codes[i], 10));
    EXPECT_GE(iou, 0.97);
  }
  // One undo step per glyph: Undo in l's outline window gives l's points
  // back and leaves H and o alone; a second Undo there changes nothing;
  // then H and o.
  const std::vector<PathTriple> heavyH = Triples(glyphs[1]);
  UndoInOutlineWindow(fontWin, FontCharNumForUnicode(font, 'l'), 1);
  EXPECT_TRUE(SamePoints(Triples(glyphs[0]), before[0])) << "l restored";
  EXPECT_TRUE(SamePoints(Triples(glyphs[1]), heavyH)) << "H untouched by l's Undo";
  UndoInOutlineWindow(fontWin, FontCharNumForUnicode(font, 'l'), 1);
  EXPECT_TRUE(SamePoints(Triples(glyphs[0]), before[0])) << "one step for l";
  UndoInOutlineWindow(fontWin, FontCharNumForUnicode(font, 'H'), 1);
  UndoInOutlineWindow(fontWin, FontCharNumForUnicode(font, 'o'), 1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(SamePoints(Triples(glyphs[i]), before[i])) << codes[i];
  // The same three selected again.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(ClickCell(fontWin, FontCharNumForUnicode(font, codes[i]), i == 0 ? Qt::NoModifier : Qt::ControlModifier));

  // Thicker again, o stroked with the calligraphic nib, then saved.
  ASSERT_TRUE(ChangeWeight(app, "10"));
  const std::vector<PathTriple> weighted = Triples(glyphs[0]);
  ASSERT_TRUE(ClickCell(fontWin, FontCharNumForUnicode(font, 'o'), Qt::NoModifier));
  ASSERT_TRUE(WithDialog<ExpandStrokeWindow>(app, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier,
                                             [](ExpandStrokeWindow* d) {
                                               d->calligraphic()->setChecked(true);
                                               d->penWidth()->setValue(40);
                                               d->angle()->setValue(30);
                                               QTest::keyClick(d, Qt::Key_Return);
                                             }))
      << "Ctrl+Shift+E opens Expand Stroke";
  const int32_t oContours = MListSize(Send<sel::GetPathList_t>(TagDictGet(glyphs[2], tag::path)));
  EXPECT_EQ(oContours, 4) << "each of o's two contours gives a ring of two";

  const std::string kip = gRun->work + "/Weighted.kip";
  SetFilePromptDriver([kip](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(kip));
    d->accept();
  });
  Send<sel::MWinOrderFront_t>(fontWin);
  app->PerformAction("DoSaveAs", 50);
  SetFilePromptDriver(nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(kip.c_str(), &st), 0) << "File > Save As wrote " << kip;
  Send<sel::MWinClose_t>(fontWin);
  ASSERT_TRUE(WindowsOf(kClass_FontWin).empty());
  windows = OpenFontThroughPrompt(app, kip);
  ASSERT_EQ(windows.size(), 1u) << "the saved document opens";
  fontWin = windows.front();
  font = FontWinFont(fontWin);
  Obj l = FontGetChar(font, FontCharNumForUnicode(font, 'l'), nullptr, 0);
  Obj o = FontGetChar(font, FontCharNumForUnicode(font, 'o'), nullptr, 0);
  ASSERT_TRUE(l && o);
  EXPECT_TRUE(SamePoints(Triples(l), weighted)) << "l comes back as saved";
  EXPECT_EQ(MListSize(Send<sel::GetPathList_t>(TagDictGet(o, tag::path))), oContours);

  const std::string out = gRun->work + "/generated";
  Generate(out);
  std::string ttf;
  for (const QFileInfo& f : QDir(QString::fromStdString(out)).entryInfoList(QDir::Files))
    if (f.fileName().endsWith(".ttf")) ttf = f.absoluteFilePath().toStdString();
  ASSERT_FALSE(ttf.empty()) << "Generate wrote the font";
  EXPECT_EQ(std::system((gRun->ots + " '" + ttf + "' > /dev/null 2>&1").c_str()), 0) << "ots-sanitize accepts it";
  FreeTypeArea written(ttf);
  ASSERT_TRUE(written.ok());
  int index = -1;
  for (int i = 0; i < written.GlyphCount(); ++i)
    if (written.GlyphName(i) == "l") index = i;
  ASSERT_GE(index, 0);
  EXPECT_GE(InkIoU(written.Render(index, kPpem / written.UnitsPerEm(), kOrigin, kOrigin, kBox, kBox),
                   EmboldenedSource(gRun->font, 'l', 10)),
            0.97)
      << "the generated l is the emboldened one";
  gRun->finished = true;
}

void Start() { DriveWhenIdle(&Drive); }

TEST(KipwriterStroke, ChangeWeightAndExpandStrokeUndoSaveReopenGenerate) {
  StrokeRun run;
  KIP_REQUIRE_FONT(run.font, "LiberationSans-Regular.ttf");
  run.ots = FindTool("ots-sanitize");
  ASSERT_FALSE(run.ots.empty()) << MissingText("ots-sanitize", "opentype-sanitizer");
  const std::string dir = MakeProgramFolders("kipstroke");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  run.work = dir + "/work";
  gRun = &run;
  const int status = RunKipwriterIn(dir, &Start, "KIP_STROKE_KEEP", "stroke");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
