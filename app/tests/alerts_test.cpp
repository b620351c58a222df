/*
 * Checks how alert flags, text keys and custom titles become the content of an alert, and how an
 * answer comes back. Most tests look at the result of AlertBuild, or set an answer hook that
 * stands in for the user and returns a button id. The fixture installs a small text table before
 * each test and removes it and the hook afterwards, because both are global. The last test runs a
 * real QMessageBox and then an error report through the installed services.
 */
#include "kip/app/alerts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <map>

#include "kip/app/core_services.h"
#include "kip/runtime/error_report.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

// The "Alerts" table of a test: missing keys answer themselves.
class TableText : public DefaultTextService {
 public:
  std::map<std::string, std::string> alerts;
  std::string LocString(const std::string& table, const std::string& key) override {
    // Other tables answer with the key, so only "Alerts" entries can change a result.
    if (table != "Alerts") return key;
    auto it = alerts.find(key);
    return it == alerts.end() ? key : it->second;
  }
};

class AlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text.alerts = {{"AppName", "Kipwriter"},
                   {"Save", "Save"},
                   {"Don't Save", "Don't Save"},
                   {"Disk full", "Disk full"},
                   {"Disk full_Explanation", "Free some space (%@)."},
                   {"Could not complete your request because the disk is full.",
                    "The disk is full."},
                   {"Could not complete your request because the disk is full._Explanation",
                    "Delete some files and try again."}};
    SetTextService(&text);
  }
  void TearDown() override {
    SetTextService(nullptr);
    // The hooks capture locals of a test by reference, so none may stay installed after it.
    SetAlertAnswerHook(nullptr);
  }
  TableText text;
};

TEST_F(AlertsTest, FlagsGiveButtonsIconAndDefault) {
  struct Case {
    uint16_t flags;
    std::vector<int> ids;
    AlertIcon icon;
    int defaultId;
  };
  // The low four bits pick the button set, 0x30 the icon and 0x300 the position of the default. In
  // 0x204, set 4 gives buttons 6, 7 and 2, and position 2, counted from zero, makes the last one
  // the default. An unknown set, as in 0x0F, falls back to the single button 1.
  const Case cases[] = {
      {0x00, {1}, kAlertIconNone, 1},
      {0x10, {1}, kAlertIconInformation, 1},
      {0x20, {8}, kAlertIconWarning, 8},
      {0x30, {8}, kAlertIconError, 8},
      {0x01, {1, 2}, kAlertIconNone, 1},
      {0x102, {4, 2}, kAlertIconNone, 2},
      {0x03, {6, 7}, kAlertIconNone, 6},
      {0x204, {6, 7, 2}, kAlertIconNone, 2},
      {0x305, {3, 4, 5}, kAlertIconNone, 5},  // a default past the last is the last
      {0x0F, {1}, kAlertIconNone, 1},
      {0x40, {1}, kAlertIconNone, 1},
      {0xF001, {1, 2}, kAlertIconNone, 1},  // bits above 11 are ignored
  };
  for (const Case& c : cases) {
    const AlertContent a = AlertBuild(c.flags, nullptr, nullptr, nullptr, "Disk full", nullptr, {});
    std::vector<int> ids;
    for (const AlertButton& b : a.buttons) ids.push_back(b.id);
    EXPECT_EQ(ids, c.ids) << std::hex << c.flags;
    EXPECT_EQ(a.icon, c.icon) << std::hex << c.flags;
    EXPECT_EQ(a.defaultId, c.defaultId) << std::hex << c.flags;
    EXPECT_EQ(a.title, "Kipwriter");
  }
}

TEST_F(AlertsTest, MissingKeysShowTheKeyAndNoExplanation) {
  const AlertContent a = AlertBuild(0, nullptr, nullptr, nullptr, "No such key", nullptr, {});
  EXPECT_EQ(a.message, "No such key");
  // The lookup of the missing explanation returns its own key, which must not be shown as text.
  EXPECT_EQ(a.explanation, "");
  text.alerts.clear();  // no title either
  EXPECT_EQ(AlertBuild(0, nullptr, nullptr, nullptr, "x", nullptr, {}).title, "AppName");
}

TEST_F(AlertsTest, FormattedMessageHasItsOwnTextAndExplanation) {
  // The argument is put in first, and the finished sentence is then looked up as a key of its own,
  // with its own "_Explanation" entry.
  const AlertContent a = AlertBuild(0x30, nullptr, nullptr, nullptr,
                                    "Could not complete your request because %@.", nullptr,
                                    {"the disk is full"});
  EXPECT_EQ(a.message, "The disk is full.");
  EXPECT_EQ(a.explanation, "Delete some files and try again.");
  // Unformatted: the companion explanation takes the same arguments.
  const AlertContent b = AlertBuild(0, nullptr, nullptr, nullptr, "Disk full", nullptr, {"12 MB"});
  EXPECT_EQ(b.message, "Disk full");
  EXPECT_EQ(b.explanation, "Free some space (12 MB).");
  // More directives than arguments, and arguments of another type, are safe.
  const AlertContent c =
      AlertBuild(0, nullptr, nullptr, nullptr, "%s %d %@ %f", nullptr, {42});
  // Only the start is checked: the integer 42 fills the first directive although that is %s.
  EXPECT_EQ(c.message.substr(0, 3), "42 ");
}

TEST_F(AlertsTest, CustomTitlesReplaceCommonButtons) {
  const std::string save = "Save", dont = "Don't Save", third = "Later";
  int seen = 0;
  SetAlertAnswerHook([&](const AlertContent& c) {
    ++seen;
    return c.buttons.at(1).id;
  });
  EXPECT_EQ(AlertAskCustom(0, "Disk full", "Disk full", save, dont), kAlertIdNo);
  // Replaces the counting hook, which is why seen is still 1 at the end.
  SetAlertAnswerHook([&](const AlertContent& c) { return c.buttons.at(0).id; });
  EXPECT_EQ(AlertAskCustom(0, "Disk full", "Disk full", save, dont), kAlertIdYes);
  // Yes/No/Cancel: the second title takes Cancel, the third No; default
  // bits make the second custom button the default.
  const AlertContent a = AlertBuild(0x104, &save, &dont, &third, "Disk full", nullptr, {});
  // Flags 0x104 alone would make the second button, No, the default. With custom titles the
  // position counts titles, and the second title sits on Cancel.
  ASSERT_EQ(a.buttons.size(), 3u);
  EXPECT_EQ(a.buttons[0].text, "Save");
  EXPECT_EQ(a.buttons[0].id, kAlertIdYes);
  EXPECT_EQ(a.buttons[1].text, "Later");
  EXPECT_EQ(a.buttons[1].id, kAlertIdNo);
  EXPECT_EQ(a.buttons[2].text, "Don't Save");
  EXPECT_EQ(a.buttons[2].id, kAlertIdCancel);
  EXPECT_EQ(a.defaultId, kAlertIdCancel);
  EXPECT_EQ(seen, 1);
}

TEST_F(AlertsTest, ByKindAndLongTextsAreCut) {
  int shown = 0;
  SetAlertAnswerHook([&](const AlertContent& c) {
    ++shown;
    return c.buttons[0].id;
  });
  // This kind answers 2 without asking, so the hook does not run; the two kinds below do reach it.
  EXPECT_EQ(AlertByKind(0x22, "Disk full"), 2);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(AlertByKind(0x23, "Disk full"), 1);
  EXPECT_EQ(AlertByKind(0x21, "Disk full"), 1);
  EXPECT_EQ(shown, 2);
  text.alerts["Disk full_Explanation"] = std::string(2000, 'e');
  // The limits are 999 characters for an explanation and 259 for a message.
  EXPECT_EQ(AlertBuild(0, nullptr, nullptr, nullptr, "Disk full", nullptr, {}).explanation.size(), 999u);
  const AlertContent a = AlertBuild(0, nullptr, nullptr, nullptr, std::string(400, 'x'), nullptr, {});
  EXPECT_EQ(a.message.size(), 259u);
}

TEST_F(AlertsTest, CoreReportsReachTheBoxThroughTheInstalledService) {
  int argc = 1;
  char name[] = "alerts_test";
  char* argv[] = {name, nullptr};
  // Needed for a real message box. It keeps references to argc and argv, so they are declared
  // first and outlive it.
  QApplication app(argc, argv);
  InstallAppServices();
  // Set again after InstallAppServices so that the test's own table is the one in use.
  SetTextService(&text);
  // The real box: pressed by a timer, it answers the pressed button's id.
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Kipwriter");
    EXPECT_EQ(box->text(), "Disk full");
    EXPECT_EQ(box->defaultButton()->text(), "No");
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "No") b->click();
  });
  // Set 3 has Yes and No, and 0x100 makes the second, No, the default that the timer checks.
  EXPECT_EQ(Alerts().AlertShow(static_cast<AlertFlags>(0x103), {}, "Disk full", nullptr, {}),
            kAlertIdNo);
  AlertContent seen;
  // From here on the hook answers instead of a box, and the content is copied so that it can be
  // checked after ReportError returns.
  SetAlertAnswerHook([&](const AlertContent& c) {
    seen = c;
    return 1;
  });
  ReportError(-108, 0);
  EXPECT_FALSE(seen.message.empty());
  EXPECT_EQ(seen.icon != kAlertIconNone || !seen.buttons.empty(), true);
}

}  // namespace
}  // namespace kip
