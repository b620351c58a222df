// Metrics Assistance and Kerning Assistance in the real program, offscreen,
// on Liberation Sans: a row typed (Ctrl+I), its boxes ticked, saved and
// loaded through the file prompts, OK: the document's three lists hold the
// row and the accented A's take A's sidebearings (fontTools' metrics of A);
// Cancel changes nothing; kerning classes with "Create new kerning pairs"
// fill the pairs of both classes.  Shift held while choosing either command
// opens the row-based form: 25 metric entries scroll from 0 to 16, a base
// typed into the empty last row appends one, the header's columns take
// their widths, Up and Down move between rows and scroll, a click on
// Insert line copies the row of the field it took the focus from, Cancel
// keeps the document; kerning classes typed into rows are stored on OK.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "kip/app/alerts.h"
#include "kip/app/dialog_widgets.h"
#include "kip/app/file_prompts.h"
#include "kip/app/win_table_view.h"
#include "kip/metrics/equivalence_assistance.h"
#include "kip/metrics/equivalence_row_windows.h"
#include "kip/metrics/equivalences.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/platform/responder.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/font_window.h"
#include "road/font_window_drive.h"
#include "road/program_run.h"

namespace kip::testing {
namespace {

struct EquivalenceRun {
  std::string font, dir;
  double xMin = 0, xMax = 0, advance = 0;
  bool finished = false;
};
EquivalenceRun* gRun = nullptr;

WinTableView* Table() { return dynamic_cast<WinTableView*>(DialogTable(105)); }

void Key(Qt::Key key) {
  QApplication::setActiveWindow(CurrentQtDialog());
  QTest::keyClick(CurrentQtDialog(), key, Qt::ControlModifier);
  QApplication::processEvents();
}

void Type(const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(edit, nullptr) << "an open cell editor";
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();
}

void Tick(int row, int column, bool on) {
  Table()->model()->setData(Table()->model()->index(row, column), on ? Qt::Checked : Qt::Unchecked,
                            Qt::CheckStateRole);
}

bool WithDialog(const std::function<void()>& command, const std::function<void()>& answer) {
  bool answered = false;
  QTimer::singleShot(0, [&] {
    answered = Table() != nullptr;
    answer();
  });
  command();
  QApplication::processEvents();
  return answered;
}

template <typename W>
W* Item(int item) {
  return qobject_cast<W*>(DialogItemWidget(item));
}

// The row-based forms, reached with Shift.
void DriveRowWindows(Obj fv, Obj font, Obj doc) {
  Obj items = TagDictGet(doc, tag::MetEqu);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(MListSize(items), 1);
  for (int i = 1; i < 25; ++i) MListInsLast(items, Send<sel::Clone_t>(MListAt(items, 0)));
  DocMakeDirty(doc, false);
  bool answered = false;
  QTimer::singleShot(0, [&] {
    auto* scroll = Item<QScrollBar>(96);
    ASSERT_NE(scroll, nullptr) << "the row-based Metrics Assistance";
    answered = true;
    EXPECT_EQ(scroll->minimum(), 0);
    EXPECT_EQ(scroll->maximum(), 16);
    EXPECT_EQ(Item<QLineEdit>(6)->text(), "A");
    EXPECT_EQ(Item<QLineEdit>(10)->text(), QString::fromUtf8("\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85"));
    scroll->setValue(16);
    QApplication::processEvents();
    EXPECT_EQ(Item<QLineEdit>(6)->text(), "A");
    QLineEdit* last = Item<QLineEdit>(6 + 81);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text(), "");
    EXPECT_TRUE(Item<QCheckBox>(6 + 81 + 7)->isChecked());
    QTest::keyClicks(last, "B");
    QApplication::processEvents();
    ASSERT_NE(RowAssistEntries(0), nullptr);
    EXPECT_EQ(MListSize(RowAssistEntries(0)), 26);
    EXPECT_EQ(scroll->maximum(), 17);
    // The header's columns over their controls: widths in 1.5-pixel units.
    auto* header = Item<QHeaderView>(101);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->sectionSize(0), static_cast<int>(std::lround(51 * DialogUnitX() / 1.5)));
    EXPECT_EQ(header->sectionSize(4), static_cast<int>(std::lround(127 * DialogUnitX() / 1.5)));
    // Up and Down between the rows: Down from row 0's "Apply to" reaches
    // row 1's, Up twice comes back and then scrolls up by one.
    QApplication::setActiveWindow(CurrentQtDialog());
    QLineEdit* apply = Item<QLineEdit>(6 + 4);
    apply->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    const int top = scroll->value();
    QTest::keyClick(apply, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), Item<QLineEdit>(6 + 9 + 4));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), apply);
    QTest::keyClick(apply, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), apply);
    EXPECT_EQ(scroll->value(), top - 1);
    // A click on Insert line takes the focus from that field: its row
    // gets a copy of its entry above it.
    QTest::mouseClick(Item<QPushButton>(100), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(MListSize(RowAssistEntries(0)), 27);
    EXPECT_EQ(MEElementCount(MListAt(RowAssistEntries(0), top - 1)),
              MEElementCount(MListAt(RowAssistEntries(0), top)));
    EXPECT_EQ(Item<QLineEdit>(6 + 9)->text(), "A");
    DlgCommand(2);
  });
  Send<sel::DoMetricsEquivalences_t>(fv, 560, kModShift);  // chosen with Shift held
  QApplication::processEvents();
  EXPECT_TRUE(answered) << "Shift with Metrics assistance... opens the row window";
  EXPECT_EQ(MListSize(TagDictGet(doc, tag::MetEqu)), 25);
  EXPECT_FALSE(DocIsDirty(doc));

  // Kerning rows: O and Q against A, stored on OK.
  answered = false;
  QTimer::singleShot(0, [&] {
    ASSERT_NE(Item<QScrollBar>(47), nullptr) << "the row-based Kerning Assistance";
    answered = true;
    QTest::keyClicks(Item<QLineEdit>(6 + 4), "OQ");
    QTest::keyClicks(Item<QLineEdit>(8 + 4), "A");
    QApplication::processEvents();
    DlgCommand(1);
  });
  Send<sel::DoKerningEquivalences_t>(fv, 550, kModShift);
  QApplication::processEvents();
  EXPECT_TRUE(answered) << "Shift with Kerning assistance... opens the row window";
  Obj first = TagDictGet(doc, tag::KernEqu1), second = TagDictGet(doc, tag::KernEqu2);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(MListSize(first), 2);
  ASSERT_EQ(MListSize(second), 2);
  EXPECT_EQ(MEElementCount(MListAt(first, 1)), 2);
  EXPECT_TRUE(MEContainsChar(MListAt(second, 1), FontCharNumForUnicode(font, 'A')));
  EXPECT_STREQ(MStrText(MListAt(TagDictGet(doc, tag::KernEqu1StringsList), 1)), "OQ");
  EXPECT_TRUE(DocIsDirty(doc));
}

void Drive() {
  Application* app = Application::Instance();
  const std::vector<Obj> fonts = OpenFontThroughPrompt(app, gRun->font);
  ASSERT_EQ(fonts.size(), 1u);
  Obj fw = fonts.front();
  Obj font = FontWinFont(fw);
  Obj fv = FontWinView(fw);
  Obj doc = TagDictGet(font, tag::document);
  const double upem = TagDictGetLong(font, tag::UserEm);
  const double em = FixedToDouble(TagDictGetMReal(font, tag::em));
  auto user = [&](Fixed v) { return FixedToDouble(v) * upem / em; };
  ASSERT_TRUE(ObjectRespondsTo(fv, sel::DoMetricsEquivalences)) << "the font view performs Metrics assistance";
  ASSERT_TRUE(ObjectRespondsTo(fv, sel::DoKerningEquivalences)) << "the font view performs Kerning assistance";
  const std::string file = gRun->dir + "/accents.meq";
  SetFilePromptDriver([&](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(file));
    d->accept();
  });

  // Metrics assistance: A with its accented forms, left and right linked.
  DocMakeDirty(doc, false);
  EXPECT_TRUE(WithDialog([&] { Send<sel::DoMetricsEquivalences_t>(fv, 560, 0); },
                         [&] {
                           Key(Qt::Key_I);
                           Type("A");
                           Table()->BeginCellEdit(0, 4);
                           Type(QString::fromUtf8("\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85"));
                           Tick(0, 1, true);
                           Tick(0, 2, true);
                           Table()->BeginCellEdit(0, 6);
                           auto* units = qobject_cast<QComboBox*>(Table()->indexWidget(Table()->model()->index(0, 6)));
                           ASSERT_NE(units, nullptr);
                           units->setCurrentIndex(0);
                           emit units->activated(0);
                           QApplication::processEvents();
                           Key(Qt::Key_S);
                           Table()->SelectRow(0);
                           Key(Qt::Key_D);
                           EXPECT_EQ(Table()->RowCount(), 0);
                           Key(Qt::Key_L);
                           EXPECT_EQ(Table()->RowCount(), 1);
                           DlgCommand(1);
                         }))
      << "Metrics assistance opens its dialog";
  {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(),
              "MetricEquData\n(A) 0.000000 3329 (\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85) NewEquItem\n"
              "MetricEquDataEnd\n\n");
  }
  for (uint16_t t : {tag::MetEqu, tag::MetEquString, tag::MetricsEquivalenceBaseGlyphStringsList}) {
    Obj list = TagDictGet(doc, t);
    ASSERT_NE(list, nullptr) << t;
    EXPECT_EQ(MListSize(list), 1) << t;
  }
  EXPECT_TRUE(DocIsDirty(doc));
  auto glyph = [&](int32_t u) { return FontGetChar(font, FontCharNumForUnicode(font, u), nullptr, 0); };
  auto left = [&](int32_t u) {
    FixRect b;
    CharGetBBox(glyph(u), &b);
    return user(b.left);
  };
  auto right = [&](int32_t u) {
    FixRect b;
    CharGetBBox(glyph(u), &b);
    return user(TagDictGetMReal(glyph(u), tag::width) - b.right);
  };
  for (int32_t u = 0xC0; u <= 0xC5; ++u) {
    EXPECT_NEAR(left(u), gRun->xMin, 0.02) << u;
    EXPECT_NEAR(right(u), gRun->advance - gRun->xMax, 0.02) << u;
  }

  // Cancel after deleting the row: nothing changes.
  DocMakeDirty(doc, false);
  EXPECT_TRUE(WithDialog([&] { Send<sel::DoMetricsEquivalences_t>(fv, 560, 0); },
                         [&] {
                           EXPECT_EQ(Table()->RowCount(), 1);
                           Table()->SelectRow(0);
                           Key(Qt::Key_D);
                           DlgCommand(2);
                         }));
  EXPECT_EQ(MListSize(TagDictGet(doc, tag::MetEqu)), 1);
  EXPECT_FALSE(DocIsDirty(doc));

  // Kerning assistance: A and À against V and W, new pairs made.
  Obj kern = TagDictGet(font, tag::kernPairs);
  if (!kern) {
    TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
    kern = TagDictGet(font, tag::kernPairs);
  }
  const int32_t a = FontCharNumForUnicode(font, 'A'), agrave = FontCharNumForUnicode(font, 0xC0);
  const int32_t v = FontCharNumForUnicode(font, 'V'), w = FontCharNumForUnicode(font, 'W');
  // One pair of the two classes is left; the rest are made from it.
  for (int32_t f : {a, agrave})
    for (int32_t s : {v, w}) Send<sel::PairRemove_t>(kern, f, s);
  Send<sel::PutPair_t>(kern, a, v, FixedFromInt(-10));
  EXPECT_TRUE(WithDialog([&] { Send<sel::DoKerningEquivalences_t>(fv, 550, 0); },
                         [&] {
                           auto* create = qobject_cast<QCheckBox*>(DialogItemWidget(106));
                           ASSERT_NE(create, nullptr);
                           create->setChecked(true);
                           Key(Qt::Key_I);
                           Type(QString::fromUtf8("A\xC3\x80"));
                           Table()->BeginCellEdit(0, 2);
                           Type("VW");
                           DlgCommand(1);
                         }))
      << "Kerning assistance opens its dialog";
  for (int32_t f : {a, agrave})
    for (int32_t s : {v, w}) EXPECT_EQ(Send<sel::GetPair_t>(kern, f, s), FixedFromInt(-10)) << f << " " << s;
  EXPECT_EQ(TagDictGetLong(doc, tag::flags) & 1, 1);
  DriveRowWindows(fv, font, doc);
  SetFilePromptDriver(nullptr);
  gRun->finished = true;
}

void Start() {
  WhenProgramIdle([](Application* app) {
    SetAlertAnswerHook([](const AlertContent& c) {
      ADD_FAILURE() << "alert: " << c.message;
      return 1;
    });
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    SetAlertAnswerHook(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QuitDiscardingFontChanges(app);
  });
}

TEST(KipwriterEquivalences, MetricsAndKerningAssistanceThroughTheirDialogs) {
  std::string font;
  KIP_REQUIRE_FONT(font, "LiberationSans-Regular.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  bool ran = false;
  const std::string out = RunPythonScript(R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
g = f["glyf"]["A"]
print(f["hmtx"]["A"][0], g.xMin, g.xMax)
)",
                                          {font}, &ran);
  ASSERT_TRUE(ran) << out;
  EquivalenceRun run{font, {}};
  std::istringstream(out) >> run.advance >> run.xMin >> run.xMax;
  gRun = &run;
  run.dir = MakeProgramFolders("kipequivalences");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(run.dir, &Start, "KIP_EQUIVALENCES_KEEP", "equivalences"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
