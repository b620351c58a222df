// The Kerning Pairs dialog under the application's Qt dialogs (template
// 5000): the table lists the pairs, typing the offset and Add insert a
// pair, a selected row is removed, OK writes the font's kerning and Cancel
// leaves it alone.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <map>

#include "kip/app/dialog_widgets.h"
#include "kip/app/win_table_view.h"
#include "kip/metrics/kerning_pairs.h"
#include "kip/model/kerning.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/ps_array.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

using namespace KerningPairs;

class KerningPairsQtTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    InstallQtDialogs();
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    font_ = TagDictGet(doc_, tag::font);
    TagDictPutLong(font_, tag::em, 0, 1000);
    TagDictPutLong(font_, tag::UserEm, 0, 1000);
    Obj encoding = TagDictGet(font_, tag::Encoding);
    for (auto [code, name] : {std::pair{65, "A"}, {86, "V"}, {87, "W"}, {84, "T"}}) {
      FontGetChar(font_, code, nullptr, 1);
      PsOpPut(encoding, code, InternMName(name));
    }
    Obj kern = NewKerning();
    TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, kern);
    Send<sel::PutPair_t>(kern, 65, 86, FixedFromInt(-80));
    Send<sel::PutPair_t>(kern, 84, 65, FixedFromInt(-60));
    Send<sel::PutPair_t>(kern, 86, 65, FixedFromInt(-70));
  }
  void TearDown() override {
    ObjectRelease(doc_);
    DocumentViewTest::TearDown();
  }
  std::map<std::pair<int, int>, Fixed> Pairs() {
    std::map<std::pair<int, int>, Fixed> out;
    Send<sel::PairForAll_t>(
        TagDictGet(font_, tag::kernPairs),
        [](int32_t a, int32_t b, Fixed v, void* data, Obj) {
          (*static_cast<std::map<std::pair<int, int>, Fixed>*>(data))[{a & 0xFFFF, b & 0xFFFF}] = v;
        },
        &out, false);
    return out;
  }
  Obj doc_ = nullptr;
  Obj font_ = nullptr;
};

TEST_F(KerningPairsQtTest, AddRemoveOkWritesTheFontCancelDoesNot) {
  const auto before = Pairs();
  bool ran = false;
  QTimer::singleShot(0, [&] {
    ran = true;
    auto* table = dynamic_cast<WinTableView*>(DialogTable(kItemTable));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->RowCount(), 3);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), "A");
    EXPECT_EQ(table->model()->index(0, 2).data().toString(), "-80.00");
    EXPECT_EQ(table->SelectedRow(), 0);
    auto* first = qobject_cast<QComboBox*>(DialogItemWidget(kItemFirstPopup));
    auto* second = qobject_cast<QComboBox*>(DialogItemWidget(kItemSecondPopup));
    auto* offset = qobject_cast<QLineEdit*>(DialogItemWidget(kItemOffset));
    auto* add = qobject_cast<QPushButton*>(DialogItemWidget(kItemAdd));
    ASSERT_TRUE(first && second && offset && add);
    // The selected row shows in the popups and the offset.
    EXPECT_EQ(first->currentText(), "A");
    EXPECT_EQ(second->currentText(), "V");
    EXPECT_EQ(offset->text(), "-80");
    // A/W at 0: refused; at -50: added in name order and selected.
    second->setCurrentIndex(second->findText("W"));
    emit second->activated(second->currentIndex());
    QApplication::processEvents();
    EXPECT_EQ(table->SelectedRow(), -1);
    offset->selectAll();
    QTest::keyClicks(offset, "0");
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(DItemGetString(kItemStatus), "Kerning pair cannot have zero offset");
    offset->selectAll();
    QTest::keyClicks(offset, "-50");
    EXPECT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(table->RowCount(), 4);
    EXPECT_EQ(table->SelectedRow(), 1);
    EXPECT_EQ(table->model()->index(1, 1).data().toString(), "W");
    EXPECT_EQ(DItemGetString(kItemTotal), "4");
    // Remove T/A (row 2) and V/A (row 3) together.
    table->SelectRow(2);
    table->selectionModel()->select(table->model()->index(3, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->PostPendingNotifications();
    EXPECT_EQ(DItemGetString(kItemFirstCount), "-");
    QTest::mouseClick(qobject_cast<QPushButton*>(DialogItemWidget(kItemRemove)), Qt::LeftButton);
    EXPECT_EQ(table->RowCount(), 2);
    DlgCommand(1);
  });
  EditKerningPairs(font_);
  ASSERT_TRUE(ran);
  std::map<std::pair<int, int>, Fixed> expected = {{{65, 86}, FixedFromInt(-80)}, {{65, 87}, FixedFromInt(-50)}};
  EXPECT_EQ(Pairs(), expected);
  EXPECT_NE(Pairs(), before);

  const auto kept = Pairs();
  QTimer::singleShot(0, [&] {
    auto* table = dynamic_cast<WinTableView*>(DialogTable(kItemTable));
    ASSERT_NE(table, nullptr);
    table->SelectRow(0);
    QTest::mouseClick(qobject_cast<QPushButton*>(DialogItemWidget(kItemRemove)), Qt::LeftButton);
    DlgCommand(2);
  });
  EditKerningPairs(font_);
  EXPECT_EQ(Pairs(), kept);
}

}  // namespace
}  // namespace kip::testing
