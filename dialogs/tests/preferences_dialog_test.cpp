// File > Preferences... under the application's Qt dialogs (template 142,
// pages 200-205) over record 47, and the record's defaults and check.
#include "kip/dialogs/preferences_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "dialogs_fixture.h"
#include "kip/app/dialog_widgets.h"
#include "kip/app/general_prefs.h"
#include "kip/app/preferences.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"

namespace kip::testing {
namespace {

// Exercises the settings dialog over the live preference record, along with the routines that fill
// that record with defaults and force it into range. Fields are read and written by byte offset
// through memcpy, so the type named by the caller must match the field's width. The fixture saves
// the record, starts each test from defaults and puts the saved bytes back. Dialog tests hand Run
// a script, which is queued before the dialog blocks; the script acts on items by number and must
// finish with DlgCommand, 1 to store or 2 to cancel, for Run to return.
template <typename T>
T RecordField(const uint8_t* r, size_t at) {
  T v{};
  std::memcpy(&v, r + at, sizeof v);
  return v;
}
// The type of v sets how many bytes are overwritten, so callers spell it out: int32_t fills four,
// uint16_t two.
template <typename T>
void PutRecordField(uint8_t* r, size_t at, T v) {
  std::memcpy(r + at, &v, sizeof v);
}

template <typename W>
W* Item(int item) {
  // Gives null when the widget is of another class as well as when there is none, which the
  // callers' null checks rely on.
  return qobject_cast<W*>(DialogItemWidget(item));
}

class PreferencesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication(&app_, "kip_dialogs_tests");
    InstallQtDialogs();
    // The copy must come before the defaults overwrite the record.
    std::memcpy(kept_.data(), Record(), kept_.size());
    GeneralPrefsDefaults(Record(), kGeneralPrefsSize);
  }
  // A script stopped by a failed assertion can leave a dialog open, so these are closed before the
  // record is put back.
  void TearDown() override {
    while (DlgIsActive()) DlgEnd();
    std::memcpy(Record(), kept_.data(), kept_.size());
    SetPrefsChooseFileRoutine(nullptr);
  }
  static uint8_t* Record() { return PrefGetPtr(kRecGeneralPrefs); }
  // Runs the dialog with `script` acting inside it.
  bool Run(const std::function<void()>& script) {
    bool ran = false;
    // Capturing by reference works because Run stays in the dialog until it closes.
    QTimer::singleShot(0, [&] {
      ran = true;
      script();
    });
    // Stays false if the dialog raises a failure, so a failure cannot pass for OK.
    bool ok = false;
    const CaughtFailure f = CatchFailure([&] { ok = RunPreferencesDialog(Record()); });
    EXPECT_FALSE(f.failed) << f.code;
    EXPECT_TRUE(ran);
    return ok;
  }
  static void SelectTab(int tab) {
    auto* tabs = Item<QTabBar>(kPrefItemTabs);
    ASSERT_NE(tabs, nullptr);
    // Tabs are numbered from 1 and the bar from 0: tab 6 is index 5. Events are then processed so
    // that the page is up before its items are used.
    tabs->setCurrentIndex(tab - 1);
    QApplication::processEvents();
  }
  static void Click(int item) {
    auto* w = DialogItemWidget(item);
    ASSERT_NE(w, nullptr) << item;
    // Aims near the left edge, where the box or radio mark sits; the middle of a wide widget can
    // lie beyond its label, where a click does nothing.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
  }
  static void TypeInto(int item, const char* text) {
    auto* edit = Item<QLineEdit>(item);
    ASSERT_NE(edit, nullptr) << item;
    // With the old text selected, the first key replaces it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  std::unique_ptr<QApplication> app_;
  std::array<uint8_t, kGeneralPrefsSize> kept_{};
  FailFrame frame_;
};

// The Points tab's preview: every check box and the popups add their layer
// to the picture; the frame is in the button-face colour.
TEST_F(PreferencesDialogTest, PointPreviewDrawsALayerForEveryChoice) {
  Run([&] {
    SelectTab(4);
    QWidget* preview = DialogItemWidget(kPrefItemPreview);
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->isVisible());
    // Everything is switched off first to get a bare picture to compare with.
    for (int item = 42; item <= 46; ++item) DItemSetCheck(item, 0);
    DItemPopupSetSelection(kPrefItemPointsPopup, 2);  // "None"
    DItemPopupSetSelection(kPrefItemHandlesPopup, 2);
    // A fixed pixel format keeps the comparisons to the colours alone.
    auto grab = [&] { return preview->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QImage last = grab();
    EXPECT_EQ(last.pixelColor(0, 0), QApplication::palette().color(QPalette::Button));
    // Clicking each box (the dialog redraws on its action) changes the picture.
    for (int item : {44, 43, 42, 46, 45}) {
      Click(item);
      // Tells a click that missed the box from a preview that failed to redraw.
      ASSERT_EQ(DItemGetCheck(item), 1) << item;
      QApplication::processEvents();
      const QImage now = grab();
      EXPECT_NE(now, last) << item;
      last = now;
    }
    auto* points = Item<QComboBox>(kPrefItemPointsPopup);
    ASSERT_NE(points, nullptr);
    points->setCurrentIndex(0);  // "All": the base with its points
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so it is sent by hand
    // to make the dialog react.
    emit points->activated(0);
    QApplication::processEvents();
    EXPECT_NE(grab(), last);
    DlgCommand(2);
  });
}

TEST_F(PreferencesDialogTest, TheTemplatesLoad) {
  for (int n : {kPreferencesTemplate, 200, 201, 202, 203, 204, 205}) {
    DialogTemplate t;
    EXPECT_TRUE(LoadDialogTemplateNumber(n, &t)) << n;
  }
}

TEST_F(PreferencesDialogTest, DefaultsAndTheCheckOfARecordRead) {
  const uint8_t* r = Record();
  // Distances are 16.16 fixed point, so 10 << 16 is 10; pixel and step counts are plain integers.
  EXPECT_EQ(RecordField<int32_t>(r, kGPNudge), 10 << 16);
  EXPECT_EQ(RecordField<int32_t>(r, kGPSecondDistance), 1 << 16);
  EXPECT_EQ(RecordField<uint16_t>(r, kGPPickPixels), 4);
  EXPECT_EQ(RecordField<uint16_t>(r, kGPUndoSteps), 100);
  EXPECT_EQ(RecordField<uint16_t>(r, kGPPointFlags), 0x080E);
  EXPECT_EQ(r[kGPVerticalMetrics], 1);
  EXPECT_EQ(RecordField<uint16_t>(r, kGPMetricsMode), 2);
  EXPECT_EQ(RecordField<int32_t>(r, kGPCellLabelMode), 2);
  EXPECT_EQ(RecordField<int32_t>(r, kGPAutosaveMinutes), 10);
  // The numbered lookup reads the same settings as the offsets above: 24 is the undo steps and 1
  // the nudge.
  EXPECT_EQ(PrefGetValue(24), 100);
  EXPECT_EQ(PrefGetValue(1), 10 << 16);

  // Every field out of range comes back into it; texts end in a NUL.
  std::array<uint8_t, kGeneralPrefsSize> bad{};
  // One fill tests both ends: signed fields read as -1 and rise to their minimum, while unsigned
  // 16-bit ones read as 65535 and drop to their maximum.
  std::memset(bad.data(), 0xFF, bad.size());
  // The nudge would read as -1 too, so it gets 2000 to test its upper limit of 1000.
  PutRecordField<int32_t>(bad.data(), kGPNudge, 2000 << 16);
  GeneralPrefsCheck(bad.data(), bad.size());
  EXPECT_EQ(RecordField<int32_t>(bad.data(), kGPNudge), 1000 << 16);
  // 0.1 times 65536 is 6553.6, rounded to 6554.
  EXPECT_EQ(RecordField<int32_t>(bad.data(), kGPSecondDistance), 6554);  // -1 raised to 0.1
  EXPECT_EQ(RecordField<uint16_t>(bad.data(), kGPPointFlags), 0x0FFF);
  EXPECT_EQ(RecordField<uint16_t>(bad.data(), kGPTab), 6);
  EXPECT_EQ(RecordField<uint16_t>(bad.data(), kGPUndoSteps), 256);
  EXPECT_EQ(RecordField<uint16_t>(bad.data(), kGPPickPixels), 50);
  EXPECT_EQ(bad[kGPVerticalMetrics], 1);
  EXPECT_EQ(RecordField<uint16_t>(bad.data(), kGPMetricsMode), 2);
  EXPECT_EQ(RecordField<int32_t>(bad.data(), kGPTitleMode), 0);  // -1 raised to 0
  EXPECT_EQ(RecordField<int32_t>(bad.data(), kGPAutosaveMinutes), 1);
  for (size_t at : {size_t{kGPCertificatePath}, size_t{kGPKeyPath}, size_t{kGPPassword}})
    EXPECT_EQ(bad[at + kGPPathSize - 1], 0) << at;
  auto once = bad;
  // A second check must change nothing, so values already put in range are stable.
  GeneralPrefsCheck(bad.data(), bad.size());
  EXPECT_EQ(bad, once);

  // The point-display popups and their flags, both ways.
  struct Case {
    int entry;
    uint16_t flags50, flags52;
  };
  // The flags combine: entry 6 is entries 4 and 5 together, 0x20 + 0x40 = 0x60 and 0x100 + 0x200 =
  // 0x300.
  for (Case c : {Case{1, 0x70, 0x380}, Case{2, 0, 0}, Case{4, 0x20, 0x100}, Case{5, 0x40, 0x200},
                 Case{6, 0x60, 0x300}}) {
    EXPECT_EQ(PointPopup50ToFlags(c.entry), c.flags50) << c.entry;
    EXPECT_EQ(PointPopup52ToFlags(c.entry), c.flags52) << c.entry;
    EXPECT_EQ(PointFlagsToPopup50(c.flags50), c.entry) << c.entry;
    EXPECT_EQ(PointFlagsToPopup52(c.flags52), c.entry) << c.entry;
  }
}

TEST_F(PreferencesDialogTest, OkStoresTheItemsAndTheRulesBetweenThem) {
  const bool ok = Run([] {
    EXPECT_EQ(Item<QTabBar>(kPrefItemTabs)->count(), 6);
    EXPECT_EQ(Item<QTabBar>(kPrefItemTabs)->tabText(5), "DSIG");
    EXPECT_EQ(Item<QLineEdit>(kPrefItemUndo)->text(), "100");
    TypeInto(kPrefItemUndo, "5");
    // Unchecking 9 moves the selection of 202 to 200 and hides 202.
    SelectTab(2);
    EXPECT_TRUE(Item<QRadioButton>(kPrefItemMetrics202)->isChecked());
    SelectTab(1);
    Click(kPrefItemVertical);
    // Back to the page before looking, because a widget on a hidden page reports itself invisible
    // whatever its own state.
    SelectTab(2);
    EXPECT_TRUE(Item<QRadioButton>(kPrefItemMetrics200)->isChecked());
    EXPECT_FALSE(Item<QRadioButton>(kPrefItemMetrics202)->isVisible());
    // Window titles by file name.
    SelectTab(5);
    auto* titles = Item<QComboBox>(kPrefItemTitleMode);
    ASSERT_NE(titles, nullptr);
    titles->setCurrentIndex(1);
    emit titles->activated(1);
    // DSIG: signing with the stored password chosen but none typed; the
    // password field masks whatever 120 says.
    SelectTab(6);
    // The fields open in steps: signing enables the certificate, and the password waits for the
    // stored choice as well.
    EXPECT_FALSE(Item<QLineEdit>(kPrefItemCertificate)->isEnabled());
    Click(kPrefItemSign);
    EXPECT_TRUE(Item<QLineEdit>(kPrefItemCertificate)->isEnabled());
    EXPECT_FALSE(Item<QLineEdit>(kPrefItemPassword)->isEnabled());
    Click(kPrefItemStored);
    EXPECT_TRUE(Item<QLineEdit>(kPrefItemPassword)->isEnabled());
    Click(kPrefItemMask);
    EXPECT_EQ(Item<QLineEdit>(kPrefItemPassword)->echoMode(), QLineEdit::Password);
    DlgCommand(1);
  });
  ASSERT_TRUE(ok);
  const uint8_t* r = Record();
  EXPECT_EQ(PrefGetValue(24), 5);
  EXPECT_EQ(PrefGetValue(25), 0);
  EXPECT_EQ(RecordField<uint16_t>(r, kGPMetricsMode), 0);
  EXPECT_EQ(PrefGetValue(64), 1);
  EXPECT_EQ(r[kGPSignFonts], 1);
  EXPECT_EQ(r[kGPAskPassword], 1);  // no password typed: ask
  EXPECT_EQ(RecordField<uint16_t>(r, kGPTab), 6);

  // A typed password is kept for the session and never reaches the file.
  ASSERT_TRUE(Run([] {
    // No tab is selected first because the last run stored tab 6 and the dialog reopens there. The
    // choice is clicked again because that run ended with asking turned on.
    Click(kPrefItemStored);
    TypeInto(kPrefItemPassword, "s3cret");
    DlgCommand(1);
  }));
  EXPECT_EQ(r[kGPAskPassword], 0);
  EXPECT_EQ(PrefsGetText(std::span<const uint8_t>(r + kGPPassword, kGPPathSize)), "s3cret");
  QTemporaryDir dir;
  const std::string path = dir.filePath("prefs").toStdString();
  ASSERT_TRUE(SavePreferencesTo(path).ok);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The size is checked first, since a search in an empty or short file would also find nothing.
  ASSERT_EQ(bytes.size(), kPrefsBlockSize);
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
}

TEST_F(PreferencesDialogTest, CancelAfterRestoringATabLeavesTheRecordAsItWas) {
  // Values unlike the defaults make the restore visible, and tab 3 opens the dialog on the page
  // that holds both fields.
  PutRecordField<int32_t>(Record(), kGPNudge, 5 << 16);
  PutRecordField<uint16_t>(Record(), kGPPickPixels, 9);
  PutRecordField<uint16_t>(Record(), kGPTab, 3);
  std::array<uint8_t, kGeneralPrefsSize> before{};
  // Taken after the edits above, so it holds 5 and 9 rather than the defaults.
  std::memcpy(before.data(), Record(), before.size());
  const bool ok = Run([] {
    EXPECT_EQ(Item<QLineEdit>(kPrefItemNudge)->text(), "5");
    Click(kPrefItemRestore);
    EXPECT_EQ(Item<QLineEdit>(kPrefItemNudge)->text(), "10");
    EXPECT_EQ(Item<QLineEdit>(kPrefItemPick)->text(), "4");
    DlgCommand(2);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(std::memcmp(before.data(), Record(), before.size()), 0);

  // The same restore closed with OK keeps the defaults.
  ASSERT_TRUE(Run([] {
    Click(kPrefItemRestore);
    DlgCommand(1);
  }));
  // Restoring changes only the dialog's items until OK: the record still held 5 and 9 after
  // Cancel, and now holds 10 and 4.
  EXPECT_EQ(RecordField<int32_t>(Record(), kGPNudge), 10 << 16);
  EXPECT_EQ(RecordField<uint16_t>(Record(), kGPPickPixels), 4);
}

}  // namespace
}  // namespace kip::testing
