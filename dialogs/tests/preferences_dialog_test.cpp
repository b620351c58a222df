// The Preferences dialog over record 47, driven offscreen: the items'
// values, the tab rules, OK, Cancel and the password's handling.
#include "kip/dialogs/preferences_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstring>
#include <functional>
#include <memory>

#include "kip/app/general_prefs.h"
#include "kip/app/preferences.h"

namespace kip {
namespace {

class PreferencesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "preferences_dialog_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    record_.fill(0xA5);
    PrefsResetAll(record_.data());
  }
  template <typename T>
  static T* Item(PreferencesWindow* w, int n) {
    auto* item = qobject_cast<T*>(w->item(n));
    EXPECT_NE(item, nullptr) << n;
    return item;
  }
  static void WhenShown(std::function<void(PreferencesWindow*)> drive) {
    QTimer::singleShot(0, [drive] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = dynamic_cast<PreferencesWindow*>(w); d && d->isVisible()) {
          drive(d);
          return;
        }
      }
      ADD_FAILURE() << "no dialog shown";
    });
  }
  std::array<uint8_t, kGeneralPrefsSize> record_{};
  std::unique_ptr<QApplication> app_;
};

TEST_F(PreferencesDialogTest, DefaultsRangesAndPopups) {
  const uint8_t* r = record_.data();
  EXPECT_EQ(PrefsField<int32_t>(r, kGPNudge), 10 << 16);
  EXPECT_EQ(PrefsField<int32_t>(r, kGPSecondStep), 1 << 16);
  EXPECT_EQ(PrefsField<uint16_t>(r, kGPPointFlags), 0x080E);
  EXPECT_EQ(PrefsField<uint16_t>(r, kGPUndoSteps), 100);
  EXPECT_EQ(PrefsField<uint16_t>(r, kGPPickPixels), 4);
  EXPECT_EQ(PrefsField<uint16_t>(r, kGPMetricsMode), 2);
  EXPECT_EQ(PrefsField<uint32_t>(r, kGPRadio37), 2u);
  EXPECT_EQ(PrefsField<uint32_t>(r, kGPCellLabels), 2u);
  EXPECT_EQ(PrefsField<uint32_t>(r, kGPAutosaveMinutes), 10u);
  EXPECT_EQ(r[kGPAskPassword], 1);
  EXPECT_EQ(r[kGPMaskPassword], 1);
  EXPECT_EQ(r[kGPSignFonts], 0);
  EXPECT_EQ(r[kGPPassword], 0);

  // The check clamps every field and ends the texts.
  std::array<uint8_t, kGeneralPrefsSize> bad{};
  bad.fill(0xFF);
  GeneralPrefsCheck(bad.data(), bad.size());
  EXPECT_EQ(PrefsField<int32_t>(bad.data(), kGPNudge), 0x1999);  // -1 clamped up to 0.1
  EXPECT_EQ(PrefsField<uint16_t>(bad.data(), kGPUndoSteps), 256);
  EXPECT_EQ(PrefsField<uint16_t>(bad.data(), kGPTab), 6);
  EXPECT_EQ(PrefsField<uint32_t>(bad.data(), kGPTitleMode), 2u);
  EXPECT_EQ(bad[kGPOutlineFlag], 1);
  for (size_t at : {kGPCertificate, kGPPrivateKey, kGPPassword}) EXPECT_EQ(bad[at + kGPPathSize - 1], 0);
  std::array<uint8_t, kGeneralPrefsSize> again = bad;
  GeneralPrefsCheck(again.data(), again.size());
  EXPECT_EQ(again, bad);

  const struct {
    int entry;
    uint16_t f50, f52;
  } popups[] = {{1, 0x70, 0x380}, {2, 0, 0}, {4, 0x20, 0x100}, {5, 0x40, 0x200}, {6, 0x60, 0x300}};
  for (const auto& p : popups) {
    EXPECT_EQ(PointPopup50ToFlags(p.entry), p.f50);
    EXPECT_EQ(PointPopup52ToFlags(p.entry), p.f52);
    EXPECT_EQ(PointFlagsToPopup50(p.f50), p.entry);
    EXPECT_EQ(PointFlagsToPopup52(p.f52), p.entry);
  }
  EXPECT_EQ(FormatPointLabel(0, 3, true, true, 1.25, -2), "3: (1.2,-2.0)");
  EXPECT_EQ(FormatPointLabel(1, 3, true, true, 1, 2), "a: (1.0,2.0)");
  EXPECT_EQ(FormatPointLabel(2, 3, false, true, 1, 2), "(1.0,2.0)");
}

TEST_F(PreferencesDialogTest, OkReadsTheItemsAndTheTabRules) {
  PreferencesWindow w(record_.data());
  w.show();
  EXPECT_EQ(w.tabs()->count(), 6);
  EXPECT_EQ(w.tabs()->tabText(5), "DSIG");
  Item<QSpinBox>(&w, 94)->setValue(5);
  Item<QComboBox>(&w, 77)->setCurrentIndex(1);  // "File name"
  // Unchecking 9 moves the metrics choice from 202 to 200 and hides 202.
  w.tabs()->setCurrentIndex(1);
  ASSERT_TRUE(Item<QRadioButton>(&w, 202)->isChecked());
  Item<QCheckBox>(&w, 9)->setChecked(false);
  EXPECT_TRUE(Item<QRadioButton>(&w, 200)->isChecked());
  EXPECT_FALSE(Item<QRadioButton>(&w, 202)->isVisibleTo(&w));
  // Autosave's interval only with autosave.
  Item<QCheckBox>(&w, 97)->setChecked(false);
  EXPECT_FALSE(Item<QSpinBox>(&w, 99)->isEnabled());
  // DSIG: 118 without a password stores the ask flag; the password field is
  // masked whatever check 120 says.
  w.tabs()->setCurrentIndex(5);
  Item<QCheckBox>(&w, 110)->setChecked(true);
  Item<QRadioButton>(&w, 118)->setChecked(true);
  Item<QCheckBox>(&w, 120)->setChecked(false);
  EXPECT_EQ(w.passwordField()->echoMode(), QLineEdit::Password);
  Item<QLineEdit>(&w, 112)->setText("/tmp/cert.spc");
  // Points: a popup and a check into the flags word.
  Item<QComboBox>(&w, 50)->setCurrentIndex(Item<QComboBox>(&w, 50)->findData(4));
  Item<QCheckBox>(&w, 47)->setChecked(false);
  w.ReadItems();
  const uint8_t* r = record_.data();
  EXPECT_EQ(PrefsField<uint16_t>(r, kGPUndoSteps), 5);
  EXPECT_EQ(PrefsField<uint32_t>(r, kGPTitleMode), 1u);
  EXPECT_EQ(PrefsField<uint16_t>(r, kGPMetricsMode), 0);
  EXPECT_EQ(r[kGPOutlineFlag], 0);
  EXPECT_EQ(r[kGPAutosave], 0);
  EXPECT_EQ(r[kGPSignFonts], 1);
  EXPECT_EQ(r[kGPAskPassword], 1);
  EXPECT_EQ(r[kGPPassword], 0);
  EXPECT_EQ(PrefsGetText(std::span<const uint8_t>(r + kGPCertificate, kGPPathSize)), "/tmp/cert.spc");
  EXPECT_EQ(PrefsField<uint16_t>(r, kGPPointFlags), (0x080E & ~0x74) | 0x20);
  EXPECT_EQ(PrefsField<uint16_t>(r, kGPTab), 6);
  // A stored password goes into the record, and the dialog's copy is wiped.
  Item<QRadioButton>(&w, 118)->setChecked(true);
  w.passwordField()->setText("secret");
  w.ReadItems();
  EXPECT_EQ(r[kGPAskPassword], 0);
  EXPECT_EQ(PrefsGetText(std::span<const uint8_t>(r + kGPPassword, kGPPathSize)), "secret");
  EXPECT_TRUE(w.passwordField()->text().isEmpty());
}

TEST_F(PreferencesDialogTest, CancelAfterRestoringATabLeavesTheRecord) {
  PrefsPutField<uint16_t>(record_.data(), kGPUndoSteps, 7);
  PrefsPutField<uint16_t>(record_.data(), kGPTab, 1);
  const auto before = record_;
  WhenShown([](PreferencesWindow* w) {
    QTest::mouseClick(w->restoreButton(), Qt::LeftButton);
    EXPECT_EQ(qobject_cast<QSpinBox*>(w->item(94))->value(), 100);
    w->reject();
  });
  EXPECT_FALSE(RunPreferencesDialog(record_.data()));
  EXPECT_EQ(record_, before);
  // OK keeps what the restore put back.
  WhenShown([](PreferencesWindow* w) {
    QTest::mouseClick(w->restoreButton(), Qt::LeftButton);
    w->accept();
  });
  EXPECT_TRUE(RunPreferencesDialog(record_.data()));
  EXPECT_EQ(PrefsField<uint16_t>(record_.data(), kGPUndoSteps), 100);
}

}  // namespace
}  // namespace kip
