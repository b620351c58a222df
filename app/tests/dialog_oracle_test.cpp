// The dialog layer against Python: glyph-name popups and combos, locale
// names, and dates from 1904 to 2100.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <memory>

#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/dialog_widgets.h"
#include "kip/app/system_locales.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

// Runs the Python script with the given arguments and returns its non-empty output lines. A script
// that does not start or finish shows up only as missing lines, which is why callers check the
// line count before they index into the result.
std::vector<std::string> Oracle(const QStringList& args) {
  QProcess p;
  p.start(QString::fromLatin1(kip::testing::Python()),
          QStringList{QString(KIP_TEST_DATA_DIR) + "/dialog_oracle.py"} + args);
  p.waitForFinished(120000);
  std::vector<std::string> lines;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
    if (!line.isEmpty()) lines.push_back(line.toStdString());
  return lines;
}

class DialogOracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt allows a single QApplication at a time and widgets cannot exist without one, so an
    // existing instance is reused.
    if (!QApplication::instance()) {
      // QApplication keeps references to argc and argv, so they must outlive it; locals of this
      // call would not.
      static int argc = 1;
      static char name[] = "dialog_oracle_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    InstallAppServices();
    // Answers alerts with 1 so that a test does not wait for a user.
    SetAlertAnswerHook([](const AlertContent&) { return 1; });
  }
  // A failed ASSERT can leave a test with its dialog still open and its clock still installed, so
  // both are undone here.
  void TearDown() override {
    while (DlgIsActive()) DlgEnd();
    SetAlertAnswerHook(nullptr);
    SetComboTypeAheadClock(nullptr);
  }
  std::unique_ptr<QApplication> app_;
  FailFrame frame;
};

// The script prints the name count, then the names, then 200 lines holding a prefix, a tab and the
// index Python expects. Each prefix is typed into the popup and the editable combo, and both must
// land on that index.
TEST_F(DialogOracleTest, GlyphNamePrefixesSelectWhatPythonFinds) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  std::string package;
  if (!kip::testing::HavePythonModule("fontTools", &package)) KIP_ORACLE_MISSING("fontTools", package);
  const std::vector<std::string> lines = Oracle({"glyphs", QString::fromStdString(font), "75"});
  ASSERT_FALSE(lines.empty());
  const size_t count = std::stoul(lines[0]);
  ASSERT_EQ(count, 6253u);
  // One count line, 6253 names and 200 queries make 6454 lines.
  ASSERT_EQ(lines.size(), 1 + count + 200);
  std::string list;
  for (size_t i = 1; i <= count; ++i) list += lines[i] + "\n";

  SetComboTypeAheadClock([] { return int64_t{5000}; });  // every key in time
  DlgBegin();
  DItemDefinePopupText(14, list, 0);
  DItemDefineCombo(8, list, 0, "", true);
  // The zero timer fires once DlgRunModal is running its event loop, so the keys reach a live
  // dialog.
  QTimer::singleShot(0, [&] {
    auto* popup = qobject_cast<QComboBox*>(DialogItemWidget(14));
    auto* combo = qobject_cast<QComboBox*>(DialogItemWidget(8));
    ASSERT_EQ(popup->count(), 6253);
    int wrong = 0;
    for (size_t k = 0; k < 200; ++k) {
      // Queries start right after the names: k = 0 reads lines[6254].
      const std::string& line = lines[1 + count + k];
      const size_t tab = line.find('\t');
      const QString prefix = QString::fromStdString(line.substr(0, tab));
      const int expected = std::stoi(line.substr(tab + 1));
      DItemPopupSetSelection(14, 0);
      // The clock stands still within a prefix and moves on by 1000 for the next, so k = 3 types
      // at 8000. That gap keeps a new prefix from being joined to the previous one in the popup's
      // type-ahead.
      SetComboTypeAheadClock([k] { return int64_t{5000} + static_cast<int64_t>(k) * 1000; });
      QTest::keyClicks(popup, prefix);
      combo->lineEdit()->clear();
      QTest::keyClicks(combo->lineEdit(), prefix);
      if (popup->currentIndex() != expected || combo->currentIndex() != expected) {
        ++wrong;
        ADD_FAILURE() << prefix.toStdString() << ": " << popup->currentIndex() << "/"
                      << combo->currentIndex() << " expected " << expected;
      }
      // Gives up at the sixth mismatch, to keep a broad failure from flooding the log.
      if (wrong > 5) break;
    }
    DlgCommand(2);
  });
  DlgRunModal(900);
  DlgEnd();
}

TEST_F(DialogOracleTest, LocaleNamesMatchPythonsWindowsLocales) {
  const std::vector<std::string> lines = Oracle({"locales"});
  ASSERT_GT(lines.size(), 100u);
  const std::vector<uint32_t>& ids = SystemLocaleIds();
  size_t compared = 0;
  for (const std::string& line : lines) {
    const size_t tab = line.find('\t');
    const uint32_t lcid = static_cast<uint32_t>(std::stoul(line.substr(0, tab)));
    // The binary search needs SystemLocaleIds() in ascending order. Locales that Python lists and
    // the system table lacks are skipped.
    if (!std::binary_search(ids.begin(), ids.end(), lcid)) continue;
    // Python's table names these wrongly: "en_JA" for English (Jamaica,
    // JM), "es_UR" for Spanish (Uruguay, UY), "en_IN" for English
    // (Singapore, 0x4809; India is 0x4009) and "zh_CHT", not a locale name.
    if (lcid == 0x2009 || lcid == 0x380A || lcid == 0x4809 || lcid == 0x7C04) continue;
    QLocale ours, theirs(QString::fromStdString(line.substr(tab + 1)));
    ASSERT_TRUE(LocaleForLcid(lcid, &ours));
    if (theirs.language() == QLocale::C) continue;  // a name Qt does not know
    EXPECT_EQ(ours.language(), theirs.language()) << std::hex << lcid << " " << line;
    EXPECT_EQ(ours.territory(), theirs.territory()) << std::hex << lcid << " " << line;
    ++compared;
  }
  // Guards against the skips above leaving next to nothing compared.
  EXPECT_GT(compared, 100u);

  // The text must be eight hex digits in either case; a bad digit, a short string or null gives 0.
  EXPECT_EQ(ParseLocaleText("00000409"), 0x409u);
  EXPECT_EQ(ParseLocaleText("0000040C"), 0x40Cu);
  EXPECT_EQ(ParseLocaleText("0000040c"), 0x40Cu);
  EXPECT_EQ(ParseLocaleText("0000040g"), 0u);
  EXPECT_EQ(ParseLocaleText("409"), 0u);
  EXPECT_EQ(ParseLocaleText(nullptr), 0u);
  EXPECT_EQ(LocaleLanguageName(0x409), "English (United States)");
  EXPECT_EQ(LocaleLanguageName(0x40C), "French (France)");

  // The test owns this list and frees it at the end. It gets one entry for each system locale,
  // found by its id.
  PtrList* list = PtrListNew();
  ASSERT_TRUE(ListSystemLocales(list));
  EXPECT_EQ(PtrListCount(list), ids.size());
  const PtrEntry* english = PtrListFindValue(list, 0x409);
  ASSERT_NE(english, nullptr);
  EXPECT_STREQ(english->text, "English (United States)");
  // A locale whose name cannot be read adds nothing.
  EXPECT_FALSE(AddLocaleLanguage(list, nullptr, 0x7FFFFFFF));
  EXPECT_EQ(PtrListCount(list), ids.size());
  PtrListFree(list);
}

// Each line pairs a count of seconds with the date text Python gives for it. The range spans about
// 6.2 billion seconds, more than 32 bits can hold, hence the 64-bit values throughout.
TEST_F(DialogOracleTest, DatesRoundTripFrom1904To2100) {
  const std::vector<std::string> lines = Oracle({"dates", "75"});
  ASSERT_EQ(lines.size(), 307u);
  DlgBegin();
  DItemDefineDate(24, 0);
  QTimer::singleShot(0, [&] {
    auto* edit = qobject_cast<QDateTimeEdit*>(DialogItemWidget(24));
    ASSERT_NE(edit, nullptr);
    for (const std::string& line : lines) {
      const size_t tab = line.find('\t');
      const int64_t seconds = std::stoll(line.substr(0, tab));
      DItemSetDate(24, seconds);
      // Checking the displayed text as well as the value read back catches errors in the two
      // conversions that would cancel each other out.
      EXPECT_EQ(edit->dateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString(), line.substr(tab + 1));
      int64_t back = -1;
      EXPECT_TRUE(DItemReadDate(24, &back));
      EXPECT_EQ(back, seconds);
    }
    DlgCommand(1);
  });
  DlgRunModal(900);
  DlgEnd();
}

}  // namespace
}  // namespace kip
