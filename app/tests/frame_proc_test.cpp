#include "kip/app/frame_proc.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstring>

#include "kip/app/preferences.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

class FrameProcTest : public ::testing::Test {
 protected:
  int argc = 1;
  char name[16] = "frame_proc";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  FailFrame frame;
};

TEST_F(FrameProcTest, DropsOpenInOrderAndAFailureEndsTheDrop) {
  // One file: the licence warning stays allowed; several: suppressed while
  // they open, allowed again afterwards.
  QStringList opened;
  std::vector<bool> warning;
  auto open = [&](const QString& p) {
    opened.push_back(p);
    warning.push_back(EparWarningEnabled());
    if (p == "cancel") RaiseFailure(0, 0);
    if (p == "open") RaiseFailure(-49, 0);
    if (p == "bad") RaiseFailure(-39, 7);
  };
  OpenDroppedFiles({"a"}, open);
  EXPECT_EQ(warning, std::vector<bool>{true});
  opened.clear();
  warning.clear();
  OpenDroppedFiles({"b", "cancel", "open", "c"}, open);  // 0 and -49 go on
  EXPECT_EQ(opened, (QStringList{"b", "cancel", "open", "c"}));
  EXPECT_EQ(warning, std::vector<bool>(4, false));
  EXPECT_TRUE(EparWarningEnabled());
  opened.clear();
  try {
    OpenDroppedFiles({"d", "bad", "e"}, open);
    ADD_FAILURE() << "the failure must be raised again";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), -39);
    EXPECT_EQ(f.value(), 7);
  }
  EXPECT_EQ(opened, (QStringList{"d", "bad"}));
  EXPECT_FALSE(DropInProgress());
  EXPECT_TRUE(EparWarningEnabled());
  // A drop while an earlier one is opening joins its queue and is opened by
  // the earlier pass, after its files.
  opened.clear();
  OpenDroppedFiles({"f", "g"}, [&](const QString& p) {
    opened.push_back(p);
    if (p == "f") OpenDroppedFiles({"late"}, open);
  });
  EXPECT_EQ(opened, (QStringList{"f", "g", "late"}));
}

TEST_F(FrameProcTest, ClipboardChangesReachTheCheck) {
  int checks = 0;
  SetClipboardCheckRoutine([&] { ++checks; });
  ClipboardChanged();
  EXPECT_EQ(checks, 1);
  SetClipboardCheckRoutine(nullptr);
  ClipboardChanged();
  EXPECT_EQ(checks, 1);
}

TEST_F(FrameProcTest, OnlyASearchFieldsTextBoxCounts) {
  QWidget field, other;
  field.setProperty(kSearchFieldProperty, true);
  auto* box = new QLineEdit(&field);
  auto* plain = new QLineEdit(&other);
  field.show();
  other.show();
  QApplication::setActiveWindow(&field);
  box->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(FocusInSearchFieldEdit(), QApplication::focusWidget() == box);
  QApplication::setActiveWindow(&other);
  plain->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(FocusInSearchFieldEdit());
}

TEST_F(FrameProcTest, DialogPositionsAreRememberedAndCentredOtherwise) {
  SetDefaultPreferences();
  // Start from an empty position table (dialogs run by other tests of this
  // program remember theirs there).
  const PrefsRecord* positions = PrefsFindRecord(2);
  ASSERT_NE(positions, nullptr);
  std::fill_n(PrefGetPtr(2), positions->size, uint8_t{0});
  PrefGetPtr(47)[21] = 1;  // value 11: remember dialog positions
  ASSERT_EQ(PrefGetValue(11), 1);
  const QRect desk = DesktopRect();
  QWidget parent, dialog;
  parent.setGeometry(desk.left() + 100, desk.top() + 100, 400, 300);
  dialog.resize(200, 100);
  // Never remembered: centred over the parent.
  DialogPositionRestore(&dialog, 1400, &parent);
  const QRect over = parent.frameGeometry();
  EXPECT_EQ(dialog.pos(), QPoint(over.left() + (over.width() - 200) / 2, over.top() + (over.height() - 100) / 2));
  dialog.move(desk.left() + 30, desk.top() + 40);
  DialogPositionSave(&dialog, 1400);
  dialog.move(desk.left() + 300, desk.top() + 300);
  DialogPositionRestore(&dialog, 1400, &parent);
  EXPECT_EQ(dialog.pos(), QPoint(desk.left() + 30, desk.top() + 40));
  // Off the desktop but for 10 pixels: left where the dialog layer put it.
  EXPECT_FALSE(WinMoveIfVisible(&dialog, desk.right() - 9, desk.top()));
  EXPECT_TRUE(WinMoveIfVisible(&dialog, desk.right() - 20, desk.bottom() - 20));
  // Remembering off: centred.
  PrefGetPtr(47)[21] = 0;
  DialogPositionRestore(&dialog, 1400, nullptr);
  EXPECT_EQ(dialog.pos(), QPoint(desk.left() + (desk.width() - dialog.frameGeometry().width()) / 2,
                                 desk.top() + (desk.height() - dialog.frameGeometry().height()) / 2));
  // 60 entries full: a new key is not stored, a known one still updates.
  for (int key = 2; key <= 60; ++key) DialogPositionSave(&dialog, key);
  dialog.move(desk.left() + 5, desk.top() + 6);
  DialogPositionSave(&dialog, 9999);
  DialogPositionSave(&dialog, 1400);
  const uint8_t* record = PrefGetPtr(2);
  int16_t entry[3];
  std::memcpy(entry, record, 6);
  EXPECT_EQ(entry[0], 1400);
  EXPECT_EQ(entry[1], desk.left() + 5);
  for (int i = 0; i < 60; ++i) {
    std::memcpy(entry, record + i * 6, 6);
    EXPECT_NE(entry[0], 9999);
  }
}

}  // namespace
}  // namespace kip
