// Metrics Assistance (template 3000) and Kerning Assistance (template 4000)
// under the application's Qt dialogs: Ctrl+I inserts a row and opens its
// editor, typed rows and ticked boxes reach the data source, Save and Load
// go through the file prompts, OK stores the three lists and applies them,
// Cancel changes nothing.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <fstream>
#include <sstream>

#include "kip/app/dialog_widgets.h"
#include "kip/app/file_prompts.h"
#include "kip/app/win_table_view.h"
#include "kip/metrics/equivalence_assistance.h"
#include "kip/metrics/equivalences.h"
#include "kip/model/glyph_text.h"
#include "kip/model/kerning.h"
#include "kip/model/kip_docman.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/value_classes.h"
#include "kip/runtime/blackboard.h"
#include "kip/views/kerning_commands.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

// Each test drives a modal dialog from inside its own event loop. WhenShown queues a body, the Run
// function then opens the dialog, and the body works it through keys, cell editors and ticks until
// Close ends it. During the dialog the rows live in Source; after OK the checks read the
// document's lists, the font's widths or pairs and the saved file. The fixture supplies one
// document whose font has five known characters, plus a file path that both prompts answer with.
class EquivalenceAssistanceQtTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    InstallQtDialogs();
    InstallKerningSpacingCommands();
    SetGlyphFontHooks(ModelGlyphFontHooks());
    // The fixture keeps its own reference until TearDown. font_ is only borrowed from the
    // document, so it must not be used once doc_ is released.
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    font_ = TagDictGet(doc_, tag::font);
    man_ = ObjectRetain(NewKipDocMan(doc_));
    DocSetDM(doc_, man_);
    TagDictPutMReal(font_, tag::em, 0, FixedFromInt(1000));
    TagDictPutMReal(font_, tag::UserEm, 0, FixedFromInt(1000));
    Obj encoding = TagDictGet(font_, tag::Encoding);
    for (auto [code, name] : {std::pair{0x41, "A"}, {0x56, "V"}, {0x57, "W"}, {0xC0, "Agrave"}, {0xC1, "Aacute"}}) {
      Obj ch = FontGetChar(font_, code, nullptr, 1);
      TagDictPutLong(ch, tag::Unicode, 0, code);
      // Each code gives a different width, for example A 500 + 65 = 565 and Agrave 500 + 192 =
      // 692, so a width copied between glyphs shows up.
      TagDictPutMReal(ch, tag::width, 0, FixedFromInt(500 + code));
      PsOpPut(encoding, code, InternMName(name));
    }
    TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, NewKerning());
    path_ = ::testing::TempDir() + "assistance_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".meq";
  }
  void TearDown() override {
    // The driver's lambda holds this fixture's address, so it must be gone before the fixture is.
    SetFilePromptDriver(nullptr);
    std::remove(path_.c_str());
    // The document drops its manager first, so it no longer refers to it when the two references
    // are released.
    TagDictRemove(doc_, tag::DocMan);
    ObjectRelease(man_);
    ObjectRelease(doc_);
    DocumentViewTest::TearDown();
  }
  static WinTableView* Table() { return dynamic_cast<WinTableView*>(DialogTable(105)); }
  // Events are processed before returning, so an editor opened by the key has the focus by the
  // time Type looks for it.
  static void Key(Qt::Key key) {
    QApplication::setActiveWindow(CurrentQtDialog());
  QTest::keyClick(CurrentQtDialog(), key, Qt::ControlModifier);
    QApplication::processEvents();
  }
  // Goes to whichever line edit has the focus, so a cell must already be in editing. The assertion
  // leaves only this helper, not the body that called it.
  static void Type(const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();  // the delegate commits Enter queued
  }
  static void Tick(int row, int column, bool on) {
    Table()->model()->setData(Table()->model()->index(row, column), on ? Qt::Checked : Qt::Unchecked,
                              Qt::CheckStateRole);
  }
  // Save and Load get the same path, which lets a test read back what it has just written.
  void AnswerPrompts() {
    SetFilePromptDriver([this](FilePromptDialog* d) {
      d->selectFile(QString::fromStdString(path_));
      d->accept();
    });
  }
  // Runs body once the dialog shows; a body that stops early (a failed
  // assertion) leaves the dialog by Cancel.
  static inline bool closed_ = false;
  static void WhenShown(std::function<void()> body) {
    closed_ = false;
    // The timer fires only once an event loop runs, which is the dialog's own. WhenShown has
    // returned by then, so the lambda keeps a copy of body; locals captured by reference stay
    // valid because the Run call follows in the same scope.
    QTimer::singleShot(0, [body] {
      body();
      if (!closed_) DlgCommand(2);
    });
  }
  static void Close(int item) {
    // Set before the command goes out, so WhenShown does not send Cancel to a dialog that is
    // already closed.
    closed_ = true;
    DlgCommand(item);
  }
  Fixed Width(int32_t code) const { return TagDictGetMReal(FontGetChar(font_, code, nullptr, 0), tag::width); }
  Obj doc_ = nullptr, font_ = nullptr, man_ = nullptr;
  std::string path_;
};

TEST_F(EquivalenceAssistanceQtTest, MetricRowsTypedSavedLoadedAndApplied) {
  using MetricsEquivalence::Source;
  AnswerPrompts();
  // Shows that the body ran at all; without it, a dialog that never opened would skip every check
  // inside unnoticed.
  bool ran = false;
  WhenShown([&] {
    ran = true;
    ASSERT_NE(Table(), nullptr);
    EXPECT_EQ(Table()->RowCount(), 0);
    Key(Qt::Key_I);  // a new first row, its base cell being edited
    ASSERT_EQ(Source().RowCount(), 1);
    EXPECT_EQ(Source().GetFlags(0), kMELinkToBase | kMEOffsetPercent);
    Type("A");
    Table()->BeginCellEdit(0, 4);
    // The bytes C3 80 are Agrave in UTF-8. The space typed before /Aacute is not kept: the text
    // reads back without it.
    Type(QString::fromUtf8("\xC3\x80 /Aacute"));
    EXPECT_EQ(Source().GetBaseText(0), "A");
    // Left and right, then width: left is let go.
    Tick(0, 1, true);
    Tick(0, 2, true);
    Tick(0, 3, true);
    // The mask keeps just the left, right and width bits, leaving out the link and offset flags.
    EXPECT_EQ(Source().GetFlags(0) & 0x1C00, kMERightSidebearing | kMEWidth);
    // Right goes first, leaving width alone; ticking left then makes two, and no third tick pushes
    // another out.
    Tick(0, 2, false);
    Tick(0, 1, true);
    // The units: "em".
    Table()->BeginCellEdit(0, 6);
    auto* units = qobject_cast<QComboBox*>(Table()->indexWidget(Table()->model()->index(0, 6)));
    ASSERT_NE(units, nullptr);
    units->setCurrentIndex(0);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // itself.
    emit units->activated(0);
    QApplication::processEvents();
    EXPECT_EQ(Source().GetFlags(0), kMELeftSidebearing | kMEWidth | kMELinkToBase | kMEOffsetUnits);
    Key(Qt::Key_S);
    // Delete the row, then load it back from the file.
    Table()->SelectRow(0);
    Key(Qt::Key_D);
    EXPECT_EQ(Source().RowCount(), 0);
    Key(Qt::Key_L);
    ASSERT_EQ(Source().RowCount(), 1);
    EXPECT_EQ(Table()->RowCount(), 1);
    EXPECT_EQ(Source().GetMemberText(0), "\xC3\x80/Aacute");
    Close(1);
  });
  RunMetricsAssistance(font_);
  ASSERT_TRUE(ran);
  std::ifstream in(path_, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // 5377 is 0x1501. Within the mask 0x1C00 that leaves 0x1400, left plus width; the other bits,
  // 0x101, are the link to base and the offset in units.
  EXPECT_EQ(bytes.str(), "MetricEquData\n(A) 0.000000 5377 (\xC3\x80/Aacute) NewEquItem\nMetricEquDataEnd\n\n");
  // The three lists hold the row; the members follow A.
  ASSERT_EQ(MListSize(TagDictGet(doc_, tag::MetEqu)), 1);
  EXPECT_STREQ(MStrText(MListAt(TagDictGet(doc_, tag::MetEquString), 0)), "\xC3\x80/Aacute");
  EXPECT_STREQ(MStrText(MListAt(TagDictGet(doc_, tag::MetricsEquivalenceBaseGlyphStringsList), 0)), "A");
  // Agrave started at 692 and Aacute at 693; both now have A's 565.
  EXPECT_EQ(Width(0xC0), Width(0x41));
  EXPECT_EQ(Width(0xC1), Width(0x41));
  EXPECT_TRUE(DocIsDirty(doc_));
  EXPECT_EQ(Source().RowCount(), 0) << "the rows go with the dialog";

  // Cancel after an edit: nothing changes.
  DocMakeDirty(doc_, false);
  WhenShown([&] {
    // The row count was 0 after the first dialog, so this row was filled in again from the
    // document's lists.
    ASSERT_EQ(Table()->RowCount(), 1);
    EXPECT_EQ(Source().GetMemberText(0), "\xC3\x80/Aacute");
    Table()->SelectRow(0);
    Key(Qt::Key_D);
    Close(2);
  });
  RunMetricsAssistance(font_);
  EXPECT_EQ(MListSize(TagDictGet(doc_, tag::MetEqu)), 1);
  EXPECT_FALSE(DocIsDirty(doc_));
}

TEST_F(EquivalenceAssistanceQtTest, KerningRowsCreatePairsOnOk) {
  using KerningEquivalence::Source;
  Obj kern = TagDictGet(font_, tag::kernPairs);
  // The only pair put in by hand. The other three combinations checked after OK must come from the
  // row.
  Send<sel::PutPair_t>(kern, 0x41, 0x56, FixedFromInt(-80));
  uint8_t record = 0;
  WhenShown([&] {
    auto* create = qobject_cast<QCheckBox*>(DialogItemWidget(KerningEquivalence::kItemCreate));
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(create->isChecked()) << "ticked when dialogs do not remember";
    Key(Qt::Key_I);
    ASSERT_EQ(Source().RowCount(), 1);
    EXPECT_EQ(Source().GetFlags(0, true), kMELinkAll);
    Type(QString::fromUtf8("A\xC3\x80"));
    Table()->BeginCellEdit(0, 2);
    Type("VW");
    // A copy of the row, then a row of blanks dropped on OK.
    Table()->SelectRow(0);
    Key(Qt::Key_I);
    ASSERT_EQ(Source().RowCount(), 2);
    EXPECT_EQ(Source().GetText(1, false), "VW");
    // The last argument picks the side of the row: false is the second glyphs, which read VW just
    // above.
    Source().SetText(1, "  ", false);
    Close(1);
  });
  RunKerningAssistance(font_, &record, false);
  // record started at 0 and now holds the state of the tick box.
  EXPECT_EQ(record, 1);
  EXPECT_EQ(TagDictGetLong(doc_, tag::flags) & 1, 1);
  EXPECT_EQ(MListSize(TagDictGet(doc_, tag::KernEqu1)), 1);
  for (int32_t f : {0x41, 0xC0})
    for (int32_t s : {0x56, 0x57}) EXPECT_EQ(Send<sel::GetPair_t>(kern, f, s), FixedFromInt(-80)) << f << " " << s;

  // Without "Create new kerning pairs" a changed pair only changes pairs
  // that exist.
  WhenShown([&] {
    qobject_cast<QCheckBox*>(DialogItemWidget(KerningEquivalence::kItemCreate))->setChecked(false);
    Close(1);
  });
  // Removed before the dialog runs, since the queued body waits for its event loop. Neither OK nor
  // the later change may bring this pair back.
  Send<sel::PairRemove_t>(kern, 0xC0, 0x57);
  RunKerningAssistance(font_, &record, true);
  EXPECT_EQ(record, 0);
  EXPECT_FALSE(Send<sel::PairKnown_t>(kern, 0xC0, 0x57));
  int32_t key = 0;
  // Packs both codes into the single number by which the change message names a pair.
  ASSERT_TRUE(KernPairKey(0x41, 0x56, &key));
  Send<sel::PutPair_t>(kern, 0x41, 0x56, FixedFromInt(-20));
  Obj number = ObjectRetain(NewXIntegerValue(key));
  Obj fontFact = InternMName("Font");
  // The fact names the font only while the message is handled; it is cleared right after so that
  // it does not outlast the font.
  PostFact(fontFact, font_);
  // Reports the changed pair A V to the manager. Agrave V then follows from -80 to -20, while the
  // removed Agrave W stays unknown.
  Send<sel::DMDictChanged_t>(man_, kern, number, 3);
  PostFact(fontFact, nullptr);
  ObjectRelease(fontFact);
  ObjectRelease(number);
  EXPECT_EQ(Send<sel::GetPair_t>(kern, 0xC0, 0x56), FixedFromInt(-20));
  EXPECT_FALSE(Send<sel::PairKnown_t>(kern, 0xC0, 0x57));
}

}  // namespace
}  // namespace kip::testing
