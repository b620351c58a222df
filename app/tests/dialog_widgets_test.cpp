/*
 * Drives the dialog layer through real Qt dialogs, with a one-shot timer feeding clicks and keys
 * to each modal loop. A test opens a description with DlgBegin, defines its items by number, runs
 * a numbered template, reads the results back and closes with DlgEnd. Values stay readable between
 * the end of the run and DlgEnd, so result checks sit there. The fixture replaces alerts with a
 * recording hook, and individual tests swap in a table factory or a clock, which TearDown takes
 * out again.
 */
#include "kip/app/dialog_widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <functional>
#include <memory>

#include "kip/app/menu_receiver.h"
#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/glyph_lookup.h"
#include "kip/app/menus.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

class DialogWidgetsTest : public ::testing::Test {
 protected:
  // Only the first caller in a process without an application makes one here. The alert hook goes
  // in after InstallAppServices, records each message and answers 1, so an alert raised inside a
  // modal loop cannot wait for a person.
  void SetUp() override {
    if (!QApplication::instance()) {
      // QApplication keeps a reference to argc and uses argv for its whole life, so these are
      // static rather than locals of SetUp.
      static int argc = 1;
      static char name[] = "dialog_widgets_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    InstallAppServices();
    SetAlertAnswerHook([this](const AlertContent& c) {
      alerts.push_back(c.message);
      return 1;
    });
  }
  // A failed ASSERT can leave a test before its DlgEnd, so descriptions are closed here until none
  // is active. The alert hook captures this fixture and must be gone before the fixture is
  // destroyed.
  void TearDown() override {
    while (DlgIsActive()) DlgEnd();
    SetAlertAnswerHook(nullptr);
    SetDialogTableFactory(nullptr);
    SetComboTypeAheadClock(nullptr);
  }
  // Runs steps once the dialog's loop is running, then the dialog.
  int Run(int number, const std::function<void()>& steps, DlgValidateProc validate = nullptr) {
    // A zero timer fires only when an event loop turns, so the steps run inside the modal loop
    // that DlgRunModal starts below. The steps are copied into the timer's closure. An ASSERT that
    // fails in them leaves only the steps, and control still comes back to the check that follows.
    QTimer::singleShot(0, [steps] {
      steps();
      // A dialog the steps left open is cancelled.
      if (QDialog* d = CurrentQtDialog(); d && d->isVisible()) DlgCommand(2);
    });
    // The result is the number of the item that closed the dialog: 1 for OK, 2 for Cancel or for
    // steps that left the dialog open.
    return DlgRunModal(number, std::move(validate));
  }
  template <typename T>
  static T* W(int item) {
    // A widget of another class gives null here, so a test can tell a wrong kind of control from a
    // right one.
    return qobject_cast<T*>(DialogItemWidget(item));
  }
  static void Click(int item) {
    auto* b = W<QAbstractButton>(item);
    ASSERT_NE(b, nullptr) << item;
    // Check boxes and radio buttons take clicks on their indicator.
    const bool indicator = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
    // A null QPoint makes QTest click the centre of the widget. On a wide check box the centre may
    // lie beyond the label, so those get a point 6 pixels in from the left edge at half height.
    QTest::mouseClick(b, Qt::LeftButton, {}, indicator ? QPoint(6, b->height() / 2) : QPoint());
  }

  // Stays empty when an application already exists, and then nothing is destroyed with the
  // fixture.
  std::unique_ptr<QApplication> app_;
  std::vector<std::string> alerts;
  FailFrame frame;
};

TEST_F(DialogWidgetsTest, TemplateReaderRefusesBadTemplates) {
  // In order: text that is not JSON, an array at the top, a zero width, no items, an unknown
  // control, the number 1 used twice, an item reaching 5 + 6 = 11 in a width of 10, numbers 0,
  // 40000 and 1.5, a negative x, and a text that is a number.
  const char* bad[] = {
      "not json",
      "[1, 2]",
      R"({"width": 0, "height": 10, "items": []})",
      R"({"width": 10, "height": 10})",
      R"({"width": 10, "height": 10, "items": [{"id": 1, "control": "knob", "x": 0, "y": 0, "width": 1, "height": 1}]})",
      R"({"width": 10, "height": 10, "items": [{"id": 1, "control": "edit", "x": 0, "y": 0, "width": 1, "height": 1},
                                               {"id": 1, "control": "edit", "x": 2, "y": 0, "width": 1, "height": 1}]})",
      R"({"width": 10, "height": 10, "items": [{"id": 1, "control": "edit", "x": 5, "y": 0, "width": 6, "height": 1}]})",
      R"({"width": 10, "height": 10, "items": [{"id": 0, "control": "edit", "x": 0, "y": 0, "width": 1, "height": 1}]})",
      R"({"width": 10, "height": 10, "items": [{"id": 40000, "control": "edit", "x": 0, "y": 0, "width": 1, "height": 1}]})",
      R"({"width": 10, "height": 10, "items": [{"id": 1.5, "control": "edit", "x": 0, "y": 0, "width": 1, "height": 1}]})",
      R"({"width": 10, "height": 10, "items": [{"id": 1, "control": "edit", "x": -1, "y": 0, "width": 1, "height": 1}]})",
      R"({"width": 10, "height": 10, "items": [{"id": 1, "control": "edit", "x": 0, "y": 0, "width": 1, "height": 1, "text": 5}]})",
  };
  for (const char* json : bad) {
    QString why;
    // The null target shows that a caller who wants just the verdict and the reason needs no
    // template to fill. A refusal must also give a reason.
    EXPECT_FALSE(ParseDialogTemplate(QByteArray(json), nullptr, &why)) << json;
    EXPECT_FALSE(why.isEmpty());
  }
  DialogTemplate t;
  ASSERT_TRUE(LoadDialogTemplateNumber(900, &t));
  EXPECT_EQ(t.items.size(), 24u);
  EXPECT_FALSE(LoadDialogTemplateNumber(905, &t));
  // A template that does not read is never shown: the run fails with -108.
  DlgBegin();
  bool shown = false;
  QTimer::singleShot(0, [&] { shown = CurrentQtDialog() != nullptr; });
  // A template that is refused (905) and a number that gives no usable template (999) fail alike,
  // so callers handle a single code.
  EXPECT_EQ(CatchFailure([] { DlgRunModal(905); }).code, -108);
  EXPECT_EQ(CatchFailure([] { DlgRunModal(999); }).code, -108);
  EXPECT_FALSE(shown);
  DlgEnd();
}

TEST_F(DialogWidgetsTest, AllKindsSetUpValidateAndClose) {
  SetDialogTableFactory([](QWidget* parent, int, int rows, int columns) {
    auto* table = new QTableWidget(rows, columns, parent);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    return table;
  });
  DlgBegin();
  DItemDefine(3, kDItemInteger, 0x03, 10, 0, 5000, 0, {});
  // Fixed values hold 16 bits of fraction: 3 << 15 is 98304, and 98304 / 65536 is 1.5. The upper
  // limit 100 << 16 is 100.
  DItemDefineFixedPlaces(4, 3 << 15, 0, 100 << 16, 2);
  // The upper limit sets the digits: 0xFFFF needs four, so 255 shows as 00FF and the field takes
  // no more than four characters.
  DItemDefineHex(5, 255, 0, 0xFFFF);
  DItemDefineSpin(6, 4);
  DItemDefineCheck(7, 1);
  DItemDefineCombo(8, "Bold\nBook", 0, "Book", true);
  DefineHeaderItem(9, "DIALOG_COLUMNS", 0, 0, 0);
  DItemDefineTextObj(10, 1, "DIALOG_COLUMNS");
  DItemDefinePage(11, 910, 11);
  DItemDefineButton(12);
  DItemDefineLabel(13);
  DItemDefinePopupText(14, "One\n%-%\nThree\nFour", 9);
  // Buttons 15 to 17 form one group with 16 checked at first. The group's value is the item number
  // of the checked button and is read through item 15.
  DItemDefineRadios(15, 17, 16);
  DItemDefineSlider(18, 30, 0, 100, 10);
  DItemDefineEdit(19, "text\xE9");  // not UTF-8: shown in code page 1252
  DlgSetupTabControl(20, 1, "DIALOG_TABS", {911, 912, 913});
  DItemDefineStatic(21);
  DItemDefineCheckList(23, false);
  // Dates count seconds from the start of 1904, so 3600 shows as one o'clock on 1 January of that
  // year.
  DItemDefineDate(24, 3600);
  DItemDefineTable(26, 5, 2);
  DItemDefineInteger(70, 1, 0, 10);
  // Ties item 70 to the third tab of item 20. Validation uses this link to find the tab to bring
  // forward when 70 holds a bad value.
  DItemSetLinkValues({20, 3, -1, 70, -1});
  for (const char* key : {"one", "two"}) CheckListAddItem(23, key, true);
  std::vector<std::pair<int, int>> tabEvents;
  DItemSetAction([&](int e, int item) { tabEvents.emplace_back(e, item); }, {20});

  const int result = Run(900, [&] {
    ASSERT_NE(CurrentQtDialog(), nullptr);
    EXPECT_TRUE(CurrentQtDialog()->isModal());
    EXPECT_EQ(W<QLineEdit>(3)->text(), "10");
    EXPECT_EQ(W<QLineEdit>(4)->text(), "1.5");
    EXPECT_EQ(W<QLineEdit>(5)->text(), "00FF");
    EXPECT_EQ(W<QLineEdit>(5)->maxLength(), 4);
    EXPECT_TRUE(W<QCheckBox>(7)->isChecked());
    EXPECT_EQ(W<QComboBox>(8)->currentText(), "Book");
    EXPECT_EQ(W<QHeaderView>(9)->count(), 2);
    EXPECT_EQ(W<QListWidget>(10)->currentRow(), 1);
    // Item 40 is not defined above. It comes from template 910, whose controls are placed where
    // item 11 stands, while the placeholder itself stays hidden.
    EXPECT_NE(DialogItemWidget(40), nullptr);  // the page's own field
    EXPECT_TRUE(DialogItemWidget(11)->isHidden());
    EXPECT_EQ(W<QComboBox>(14)->currentIndex(), 3);  // 9 of 4 selects the last
    EXPECT_TRUE(W<QRadioButton>(16)->isChecked());
    EXPECT_FALSE(W<QRadioButton>(15)->isChecked());
    EXPECT_EQ(W<QSlider>(18)->value(), 30);
    EXPECT_EQ(W<QLineEdit>(19)->text(), QString::fromUtf8("text\xC3\xA9"));
    EXPECT_EQ(W<QTabBar>(20)->count(), 3);
    EXPECT_EQ(W<QTabBar>(20)->tabText(2), "Third");
    EXPECT_EQ(W<QTreeWidget>(23)->topLevelItemCount(), 2);
    EXPECT_EQ(W<QDateTimeEdit>(24)->dateTime().toString("yyyy-MM-dd HH:mm:ss"), "1904-01-01 01:00:00");
    ASSERT_NE(DialogItemWidget(26)->findChild<QTableWidget*>(), nullptr);

    // The spin steps the fixed field: 1.5 + 1 shows 2.5.
    QTest::mouseClick(DialogItemWidget(6)->findChildren<QToolButton*>()[0], Qt::LeftButton);
    EXPECT_EQ(W<QLineEdit>(4)->text(), "2.5");
    // Radio buttons are checked by the layer.
    Click(17);
    EXPECT_TRUE(W<QRadioButton>(17)->isChecked());
    EXPECT_FALSE(W<QRadioButton>(16)->isChecked());

    // "12a": the value is bad, the field selected, the dialog kept.
    W<QLineEdit>(3)->clear();
    // The letter gets into this field as typed, so the error shows up only when OK validates the
    // text.
    QTest::keyClicks(W<QLineEdit>(3), "12a");
    Click(1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "The value is bad.");
    EXPECT_TRUE(CurrentQtDialog()->isVisible());
    EXPECT_EQ(W<QLineEdit>(3)->selectedText(), "12a");
    // 6000 in 0..5000 shows 5000.
    W<QLineEdit>(3)->setText("6000");
    Click(1);
    // An integer out of range is corrected in the field and reported, and OK does not close the
    // dialog. The user sees 5000 and has to press OK again.
    EXPECT_EQ(W<QLineEdit>(3)->text(), "5000");
    EXPECT_EQ(alerts.back(), "The value was out of bounds.");
    // A bad field on tab 3 brings the tab forward first.
    W<QLineEdit>(3)->setText("7");
    W<QLineEdit>(70)->setText("x");
    Click(1);
    EXPECT_EQ(W<QTabBar>(20)->currentIndex(), 2);
    // Bringing the tab forward from code runs the tab item's action as well, here with event 16.
    // Actions that fill a page on a tab change can rely on that.
    EXPECT_NE(std::find(tabEvents.begin(), tabEvents.end(), std::make_pair(16, 20)), tabEvents.end());
    // One alert each for the bad text, the range and item 70. Item 3 now holds a good 7, so
    // validation passes it and stops at 70.
    EXPECT_EQ(alerts.size(), 3u);
    W<QLineEdit>(70)->setText("4");
    // The table row a user picks is read back.
    auto* table = DialogItemWidget(26)->findChild<QTableWidget*>();
    table->setCurrentCell(3, 0);
    // With every field valid this click closes the dialog with 1, and Run finds nothing left to
    // cancel.
    Click(1);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(DItemGetValue(3), 7);
  // 2.5 in 16.16 is 5 << 15, or 163840: the spin's step went from the widget's text back into the
  // description.
  EXPECT_EQ(DItemGetValue(4), 5 << 15);
  EXPECT_EQ(DItemGetValue(15), 17);
  EXPECT_EQ(DItemGetValue(70), 4);
  EXPECT_EQ(DItemTableGetSelection(26), 3);
  EXPECT_EQ(DItemGetDate(24), 3600);
  DlgEnd();
}

TEST_F(DialogWidgetsTest, RefusedValidationAndCancel) {
  DlgBegin();
  DItemDefine(3, kDItemInteger, 0x03, 10, 0, 5000, 0, {});
  int asked = 0;
  // The procedure given as the last argument answers false, so OK runs it once and leaves the
  // dialog open. Cancel then closes with 2 although item 3 holds "bad": leaving by Cancel raises
  // no alert about field contents.
  const int result = Run(900, [&] {
    Click(1);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(CurrentQtDialog()->isVisible());
    W<QLineEdit>(3)->setText("bad");
    Click(2);
  }, [&] { ++asked; return false; });
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(alerts.empty());
  DlgEnd();
}

TEST_F(DialogWidgetsTest, TypingIsFilteredAndTheCaretKeptBeforeTheUnit) {
  DlgBegin();
  DItemDefineInteger(3, 0, -100, 5000);
  DItemSetUnitText(3, " pt");
  Run(900, [&] {
    QLineEdit* e = W<QLineEdit>(3);
    EXPECT_EQ(e->text(), "0 pt");
    // The longest limit, -100 or 5000, has four characters, and the unit " pt" adds three.
    EXPECT_EQ(e->maxLength(), 4 + 3);
    e->setCursorPosition(1);
    // From "0| pt" the x is dropped and the 2 goes in at the caret, giving "02| pt". A dropped key
    // must not move the caret either.
    QTest::keyClicks(e, "x2");
    EXPECT_EQ(e->text(), "02 pt");
    EXPECT_EQ(e->cursorPosition(), 2);
    // End would put the caret after "pt", at 5. It is held at 2 or before, so later typing cannot
    // land inside the unit.
    QTest::keyClick(e, Qt::Key_End);
    QTest::keyClicks(e, "a");
    EXPECT_EQ(e->text(), "02 pt");
    EXPECT_LE(e->cursorPosition(), 2);
    Click(1);
  });
  // The unit is not part of the value: "02 pt" reads as 2.
  EXPECT_EQ(DItemGetValue(3), 2);
  DlgEnd();
}

// Up and Down in a field that asks for keys run its action with the key
// and go no further; leaving it reports the loss; a field that does not
// ask sees nothing.  A header's widths follow the dialog's unit.
TEST_F(DialogWidgetsTest, KeysAndLostFocusReachAskingItemsAndHeaderWidthsScale) {
  DlgBegin();
  DItemDefineEdit(3, "");
  DItemDefineEdit(4, "");
  DefineHeaderItem(9, "DIALOG_COLUMNS", 0, 0, 0);
  std::vector<std::pair<int, int>> seen;  // item, key or notification
  DItemSetAction(
      [&](int event, int item) {
        if (event != kDIEventUsed) return;
        int key = 0, count = 0;
        // The same action serves keys and focus changes. DlgCurKey answers false when the current
        // event is not a key, and then the notification code is stored instead.
        seen.emplace_back(item, DlgCurKey(&key, &count) ? key : DlgCurNotifyCode());
      },
      {3, 4, -1});
  // Both items share the action, but only item 3 asks for reports. Any entry for item 4 in the
  // list would therefore be an error.
  DItemReportEvents(3, 3, kDIReportKeys | kDIReportFocusLoss);
  Run(900, [&] {
    // Qt gives keyboard focus to widgets of the active window, so without this the setFocus calls
    // below might bring no focus events.
    QApplication::setActiveWindow(CurrentQtDialog());
    QLineEdit* asks = W<QLineEdit>(3);
    QLineEdit* other = W<QLineEdit>(4);
    asks->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    QTest::keyClick(asks, Qt::Key_Down);
    QTest::keyClick(asks, Qt::Key_Up, Qt::ControlModifier);  // not reported
    other->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QTest::keyClick(other, Qt::Key_Up);
    other->setFocus(Qt::MouseFocusReason);
    asks->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    DItemSetHeaderWidth(9, 0, 60);
    auto* header = W<QHeaderView>(9);
    ASSERT_NE(header, nullptr);
    // Header widths are given for a horizontal unit of 1.5 pixels and scaled to the real one: at
    // 1.5 a width of 60 is 60 pixels, at 3 it would be 120.
    EXPECT_EQ(header->sectionSize(0), static_cast<int>(std::lround(60 * DialogUnitX() / 1.5)));
    Click(1);
  });
  // The first loss is the move to item 4. The second follows once item 3 has the focus again and
  // the dialog is finished with OK. Ctrl+Up and everything done in item 4 leave no entry.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, kDlgKeyDown}, {3, kNotifyKillFocus}, {3, kNotifyKillFocus}}));
  DlgEnd();
}

TEST_F(DialogWidgetsTest, PopupArrowsSkipAndTypeAheadRestarts) {
  // Type-ahead asks this variable for the time, so the test sets the pauses between keys itself
  // and does not depend on the speed of the machine.
  int64_t now = 1000;
  SetComboTypeAheadClock([&] { return now; });
  DlgBegin();
  DItemDefinePopupText(14, "One\n%-%\nThree\nFour\nfive\nFox", 1);
  int changes = 0;
  DItemSetAction([&](int e, int) { changes += e == 1; }, {14});
  Run(900, [&] {
    // Entries count from 1 in the dialog layer and from 0 in QComboBox, so entry 3, "Three", is
    // index 2.
    DItemPopupEnableEntry(14, 3, false);
    QComboBox* c = W<QComboBox>(14);
    // From index 0, Down passes the separator at 1 and the disabled entry at 2 and lands on 3.
    // That counts as one change, not three.
    QTest::keyClick(c, Qt::Key_Down);
    EXPECT_EQ(c->currentIndex(), 3);
    EXPECT_EQ(changes, 1);
    QTest::keyClick(c, Qt::Key_Up);
    EXPECT_EQ(c->currentIndex(), 0);
    // Up on the first entry moves nothing and runs no action, so the count stays at 2.
    QTest::keyClick(c, Qt::Key_Up);
    EXPECT_EQ(c->currentIndex(), 0);
    EXPECT_EQ(changes, 2);
    QTest::keyClicks(c, "fo");
    EXPECT_EQ(c->currentIndex(), 3);  // Four
    // A pause of 600 ends the typed prefix, so the next f starts a new search. Had the old prefix
    // been kept it would be "fof", which matches no entry.
    now += 600;
    QTest::keyClicks(c, "f");
    EXPECT_EQ(c->currentIndex(), 4);  // restarted after the current entry
    now += 100;
    // 100 is short enough to continue: "f" grows to "fox", which leaves "five" and finds index 5.
    QTest::keyClicks(c, "ox");
    EXPECT_EQ(c->currentIndex(), 5);
    // Clicking a disabled entry in the list chooses nothing.
    auto* model = c->model();
    EXPECT_FALSE(model->flags(model->index(2, 0)) & Qt::ItemIsEnabled);
    EXPECT_FALSE(model->flags(model->index(1, 0)) & Qt::ItemIsSelectable);
    Click(1);
  });
  EXPECT_EQ(DItemPopupGetSelection(14), 6);
  DlgEnd();
}

TEST_F(DialogWidgetsTest, EditableComboCompletesBoldAndBook) {
  DlgBegin();
  DItemDefineCombo(8, "Bold\nBook", 0, "", true);
  Run(900, [&] {
    QComboBox* c = W<QComboBox>(8);
    QLineEdit* e = c->lineEdit();
    e->setFocus();
    QTest::keyClicks(e, "bo");
    // "Bold" is the first entry starting with "bo". The typed letters keep their own case and the
    // added "ld" is selected, so the next key replaces it.
    EXPECT_EQ(e->text(), "bold");
    EXPECT_EQ(e->selectedText(), "ld");
    // Backspace removes just the selected completion. It must not complete again at once, or the
    // user could never shorten the text.
    QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_EQ(e->text(), "bo");
    EXPECT_FALSE(e->hasSelectedText());
    // The text "bo" equals no entry, so no entry may count as chosen.
    EXPECT_EQ(c->currentIndex(), -1);
    e->clear();
    QTest::keyClicks(e, "bold");
    EXPECT_EQ(e->text(), "bold");
    // The event is sent straight to the line edit, which makes the check independent of window
    // activation. On leaving, "bold" takes the spelling of the entry it matches.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(e, &out);
    EXPECT_EQ(e->text(), "Bold");
    Click(1);
  });
  EXPECT_EQ(DItemGetText(8), "Bold");
  DlgEnd();
}

TEST_F(DialogWidgetsTest, NestedDialogsAndAccelerators) {
  DlgBegin();
  DItemDefineInteger(3, 42, 0, 100);
  DItemDefineButton(12);
  int inner = 0;
  // The action opens a second description and runs it while the outer dialog's loop is still on
  // the stack, so Click(12) below returns only after the inner dialog has closed.
  DItemSetAction([&](int event, int) {
    if (event != 1) return;
    DlgBegin();
    DItemDefineCheck(30, 0);
    QTimer::singleShot(0, [&] {
      // The inner description has no item 3, so the lookup goes on to the outer one.
      EXPECT_EQ(DItemGetValue(3), 42);  // the outer description
      Click(30);
      Click(1);
    });
    inner = DlgRunModal(901);
    // Read before DlgEnd, which drops the inner description together with its values.
    EXPECT_EQ(DItemGetValue(30), 1);
    DlgEnd();
  }, {12});
  const int result = Run(900, [&] {
    Click(12);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(DlgDepth(), 1);
    DlgCurSetAccel({{"Ctrl+K", 1}});
    // Qt matches shortcuts against the active window, so the dialog must be active for Ctrl+K to
    // reach item 1.
    QApplication::setActiveWindow(CurrentQtDialog());
    QTest::keyClick(CurrentQtDialog(), Qt::Key_K, Qt::ControlModifier);
  });
  EXPECT_EQ(result, 1);
  DlgEnd();
}

TEST_F(DialogWidgetsTest, FailureInAnActionClosesAsCancelAndIsReported) {
  // Both codes must end the dialog as Cancel. They differ in the alert: 0 is the silent cancel,
  // and -39 stands for any real failure.
  for (int16_t code : {int16_t{0}, int16_t{-39}}) {
    alerts.clear();
    DlgBegin();
    DItemDefineButton(12);
    DItemSetAction([code](int event, int) {
      if (event == 1) RaiseFailure(code, 0);
    }, {12});
    EXPECT_EQ(Run(900, [] { Click(12); }), 2);
    // A quiet cancel shows nothing; any other failure reaches the user.
    EXPECT_EQ(alerts.size(), code == 0 ? 0u : 1u) << code;
    DlgEnd();
  }
}

TEST_F(DialogWidgetsTest, CollapseDefaultButtonAndIcon) {
  DlgBegin();
  DItemDefineEdit(19, "");
  DItemDefineButton(12);
  DItemDefinePage(11, 910, 11);
  const int result = Run(900, [&] {
    QDialog* d = CurrentQtDialog();
    DlgRect edit, ok, cancel, field, placeholder;
    ASSERT_TRUE(DItemGetRect(19, &edit));
    ASSERT_TRUE(DItemGetRect(1, &ok));
    ASSERT_TRUE(DItemGetRect(2, &cancel));
    // Item rectangles use the dialog's coordinates, the same ones Qt uses for a direct child.
    EXPECT_EQ(QRect(edit.x, edit.y, edit.width, edit.height), W<QLineEdit>(19)->geometry());
    // A page's control is measured in the dialog, not in its page.
    ASSERT_TRUE(DItemGetRect(40, &field));
    ASSERT_TRUE(DItemGetRect(11, &placeholder));
    // Field 40 sits at the top left corner of its page, so in dialog coordinates it shares the
    // corner of placeholder 11. Measured within the page it would be at 0, 0.
    EXPECT_EQ(field.x, placeholder.x);
    EXPECT_EQ(field.y, placeholder.y);
    EXPECT_FALSE(DItemGetRect(77, &field));

    const int width = d->width(), height = d->height();
    const int distance = ok.y - edit.y;
    ASSERT_GT(distance, 0);
    // Moves the OK and Cancel row up to the top of item 19 and takes the same distance off the
    // dialog's height. With the edit at 40 and OK at 100, both buttons rise by 60 and the dialog
    // is 60 shorter. Widths and x positions stay.
    DlgCollapseAt(19);
    EXPECT_EQ(W<QPushButton>(1)->y(), edit.y);
    EXPECT_EQ(W<QPushButton>(1)->x(), ok.x);
    EXPECT_EQ(W<QPushButton>(2)->y(), cancel.y - distance);
    EXPECT_EQ(d->width(), width);
    EXPECT_EQ(d->height(), height - distance);
    DlgSetClientSize(width + 10, height);
    EXPECT_EQ(d->size(), QSize(width + 10, height));

    EXPECT_TRUE(DItemSetIcon(12, "TEST_ICON"));
    EXPECT_FALSE(W<QPushButton>(12)->icon().isNull());
    EXPECT_EQ(W<QPushButton>(12)->iconSize(), QSize(8, 8));
    EXPECT_FALSE(DItemSetIcon(12, "NO_SUCH_ICON"));
    EXPECT_FALSE(DItemSetIcon(19, "TEST_ICON"));  // not a button

    // Return presses the default button only.
    DItemSetDefaultButton(1, false);
    EXPECT_FALSE(W<QPushButton>(1)->isDefault());
    // Without a default button Return does nothing, so the dialog stays. The same key closes it
    // with 1 once the default is back.
    QTest::keyClick(W<QLineEdit>(19), Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
    DItemSetDefaultButton(1, true);
    EXPECT_TRUE(W<QPushButton>(1)->isDefault());
    QTest::keyClick(W<QLineEdit>(19), Qt::Key_Return);
  });
  EXPECT_EQ(result, 1);
  DlgEnd();
}

TEST_F(DialogWidgetsTest, MainMenuEditCommandsAreEnabledWhileADialogRuns) {
  QMenuBar bar;
  const std::vector<MenuDesc> desc = MenuBarDescription();
  BuildMenuBar(&bar, desc);
  MMenu menu(&bar, Mml3FromDescription(desc));
  menu.BecomeActive();
  // Finds the Qt action behind a command number: the element gives its menu, and the menu object
  // gives the item's position in it. Null means that no installed menu holds the command.
  auto action = [&](int command) -> QAction* {
    for (const MenuElement& e : menu.Elements())
      if (e.number == command && menu.MenuOf(e.menu))
        return menu.MenuOf(e.menu)->actions().value(menu.GetItemByElement(command));
    return nullptr;
  };
  auto disableAll = [&] {
    MenuEnableItems(menu, 0, {140, 150, 170, 210});
    // Update carries the disabled state over to the Qt actions, which the asserts below look at.
    menu.Update();
    for (int c : kDialogEditCommands) {
      ASSERT_NE(action(c), nullptr) << c;
      ASSERT_FALSE(action(c)->isEnabled()) << c;
    }
  };
  disableAll();
  DlgBegin();
  DItemDefineEdit(19, "");
  int seen = 0;
  // Running a dialog must enable the commands in the menu's own record and in the Qt actions. The
  // counter proves that the steps ran at all, as an empty run would pass too.
  Run(900, [&] {
    for (int c : kDialogEditCommands) {
      EXPECT_TRUE(menu.IsEnabled(c)) << c;
      EXPECT_TRUE(action(c)->isEnabled()) << c;
      ++seen;
    }
  });
  DlgEnd();
  EXPECT_EQ(seen, 4);
  // A dialog owned by the foreground window leaves the menu as it is.
  disableAll();
  DlgBegin();
  // Run uses DlgRunModal, so the foreground variant needs its own timer, which also has to cancel
  // the dialog.
  QTimer::singleShot(0, [&] {
    for (int c : kDialogEditCommands) EXPECT_FALSE(action(c)->isEnabled()) << c;
    DlgCommand(2);
  });
  EXPECT_EQ(DlgRunModalForeground(900), 2);
  DlgEnd();
}

TEST_F(DialogWidgetsTest, TableNotificationsAndReload) {
  QTableWidget* made = nullptr;
  SetDialogTableFactory([&](QWidget* parent, int, int rows, int columns) {
    made = new QTableWidget(rows, columns, parent);
    made->setSelectionBehavior(QAbstractItemView::SelectRows);
    return made;
  });
  DlgBegin();
  DItemDefineTable(26, 5, 2);
  DItemDefineEdit(19, "");
  std::vector<int> used;
  DItemSetAction([&](int e, int item) { if (e == kDIEventUsed) used.push_back(item); }, {26});
  // Keeps the table's address for use after the dialog has closed. From then on it serves only to
  // name the sender and is not dereferenced.
  void* view = nullptr;
  Run(900, [&] {
    ASSERT_NE(made, nullptr);
    view = made;
    // The parameter of a table item is the view the factory made. An edit item has none.
    EXPECT_EQ(DItemGetParam(26), view);
    EXPECT_EQ(DItemGetParam(19), nullptr);
    // The table framework's notifications about this view use the item.
    for (const char* name : {"NotificationItemAdded", "NotificationItemRemoved", "NotificationItemSelected",
                             "NotificationItemDeselected", "NotificationSelectionChanged",
                             "NotificationNumberOfRowsChanged", "NotificationItemDataChanged"})
      PostNotification(name, view);
    // Each of the seven names runs the action once, with the table's item number and not the view.
    EXPECT_EQ(used, std::vector<int>(7, 26));
    PostNotification("NotificationItemSelected", nullptr);  // another sender
    PostNotification("NotificationGlyphChanged", view);     // not a table notification
    EXPECT_EQ(used.size(), 7u);
    // A reload keeps the selected row.
    DItemTableSelectRow(26, 3);
    // Rows are added behind the layer's back, and the reload takes up the new count without losing
    // row 3. A selection of -1 means no row and must survive a reload as well.
    made->setRowCount(10);
    DItemTableReload(26);
    EXPECT_EQ(DItemTableGetSelection(26), 3);
    EXPECT_EQ(made->currentRow(), 3);
    DItemTableSelectRow(26, -1);
    DItemTableReload(26);
    EXPECT_EQ(DItemTableGetSelection(26), -1);
  });
  // Once the dialog is gone its observer is too.
  PostNotification("NotificationItemSelected", view);
  EXPECT_EQ(used.size(), 7u);
  DlgEnd();
}

TEST_F(DialogWidgetsTest, PopupSelectShowAndPageVisibility) {
  DlgBegin();
  std::string many;
  // The text ends in a newline, which must not count as an entry 61.
  for (int i = 1; i <= 60; ++i) many += "entry " + std::to_string(i) + "\n";
  DItemDefinePopupText(14, many, 1);
  DItemDefinePage(11, 910, 11);
  Run(900, [&] {
    // A selection past the end goes to the last entry: 99 of 60 gives entry 60, which is index 59
    // in Qt.
    DItemPopupSelectShow(14, 99);
    EXPECT_EQ(W<QComboBox>(14)->currentIndex(), 59);
    EXPECT_EQ(DItemPopupGetSelection(14), 60);
    QWidget* page = DialogItemWidget(40)->parentWidget();
    EXPECT_TRUE(page->isVisible());
    DItemShowPage(11, false);
    EXPECT_FALSE(page->isVisible());
    // The range 10 to 12 takes in page 11. Numbers in it that belong to no page do no harm.
    DItemShowPageRange(true, 10, 12);
    EXPECT_TRUE(page->isVisible());
  });
  DlgEnd();
}

// A text the program puts in a label wraps where the label has lines to
// spare and elides in its middle where it has not; either reads back whole.
TEST_F(DialogWidgetsTest, LabelTextsWrapOrElideAndReadBackWhole) {
  DlgBegin();
  DItemDefineStatic(21);
  // The run of 120 letters has no place to break and is too wide for the label, so it has to be
  // elided.
  const std::string path = "/home/someone/fonts/" + std::string(120, 'x') + "/kerning.txt";
  const std::string sentence = "Short words that need lines.";
  Run(900, [&] {
    auto* single = W<QLabel>(21);   // one line high
    auto* several = W<QLabel>(11);  // four lines high
    ASSERT_TRUE(single && several);
    DItemSetText(21, path);
    EXPECT_FALSE(single->wordWrap());
    EXPECT_LE(single->sizeHint().width(), single->width());
    // The ellipsis goes in the middle because the end of a path holds the file name, which the
    // user needs to see.
    EXPECT_TRUE(single->text().contains(QChar(0x2026)) && single->text().endsWith("kerning.txt"));
    EXPECT_EQ(single->toolTip().toStdString(), path);
    // The text is read back from what the program set, not from the shortened label, so callers
    // may keep a path there.
    EXPECT_EQ(DItemGetString(21), path);
    DItemSetText(11, sentence);
    EXPECT_TRUE(several->wordWrap());
    EXPECT_LE(several->heightForWidth(several->width()), several->height());
    EXPECT_EQ(several->text().toStdString(), sentence);
    DItemSetText(21, "short");
    EXPECT_EQ(single->text(), "short");
    // A text that fits must clear the tool tip, or the old path would still pop up over the new
    // text.
    EXPECT_TRUE(single->toolTip().isEmpty());
    EXPECT_EQ(DItemGetString(21), "short");
  });
  DlgEnd();
}

}  // namespace
}  // namespace kip
