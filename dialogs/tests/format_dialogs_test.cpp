// The Choose Font and Import TrueType Character dialogs, driven offscreen
// with QTest events: through the formats library's hooks on the Noto CJK
// collection and an installed DejaVu Sans glyph.
#include "dialogs_fixture.h"
#include "kip/dialogs/format_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <functional>
#include <iterator>
#include <memory>

#include "kip/encodings/encodings.h"
#include "kip/formats/glyph_import.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

// Each dialog call in these tests blocks in its own modal loop, so a test first queues its key and
// mouse steps with WhenShown and then makes the call that opens the dialog. The checks after that
// call see the finished answer.
class FormatDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::PrepareShippedEncodings();
  }
  void SetUp() override {
    testing::EnsureApplication(&app_, "format_dialogs_test");
    InstallFormatDialogs();
    // Counted after the application and the dialogs are set up, so that only what the test body
    // leaves behind shows as a difference in TearDown. A test must therefore release its objects
    // before its body returns.
    live_ = ObjectLiveCount();
  }
  void TearDown() override {
    EXPECT_EQ(ObjectLiveCount(), live_) << "objects leaked";
    SetChooseFontDialog(nullptr);
    SetImportGlyphDialog(nullptr);
    app_.reset();
  }

  // Runs `steps` on the modal dialog of type W once its loop is running.
  template <typename W>
  void WhenShown(std::function<void(W*)> steps) {
    // The zero-delay timer fires only when an event loop runs, which here is the dialog's own. The
    // steps are copied into the timer's function, but locals they capture by reference must
    // outlive the dialog call. A failed ASSERT in here leaves only this function, not the test.
    QTimer::singleShot(0, [steps] {
      auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      auto* window = dynamic_cast<W*>(w);
      ASSERT_NE(window, nullptr) << "no dialog shown";
      steps(window);
      // A dialog the steps left open is closed, so the test never hangs.
      if (window->isVisible()) window->reject();
    });
  }

  // FontRead of the collection; answers the row the dialog gave.
  int32_t ReadCollection(const std::string& path, CaughtFailure* caught) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ChooseFontRoutine dialog = GetChooseFontDialog();
    // -2 is neither a row nor the -1 of a cancel, so it remains only when the reader never asked
    // for a choice.
    int32_t answered = -2;
    // Wraps the installed dialog rather than replacing it: the real window still runs, and its
    // answer is noted on the way back to the reader.
    SetChooseFontDialog([&](const std::vector<std::string>& names) { return answered = dialog(names); });
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    auto n = static_cast<int32_t>(bytes.size());
    StreamWrite(heap, &n, bytes.data());
    // Writing leaves the position at the end of the data; the reader has to start at the first
    // byte.
    Send<sel::MStreamSetPosition_t>(heap, 0);
    Obj font = nullptr;
    *caught = CatchFailure([&] { font = TrueType::FontRead(heap); });
    // CatchFailure returns here even when the reading fails, so the stream is released and the
    // plain dialog put back on both paths.
    ObjectRelease(heap);
    if (font) ObjectRelease(font);
    SetChooseFontDialog(dialog);
    return answered;
  }

  std::unique_ptr<QApplication> app_;
  FailFrame frame_;
  size_t live_ = 0;
};

TEST_F(FormatDialogsTest, ChooserListsTheMembersSortedAndAnswersTheChosenMember) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansCJK-Regular.ttc");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // fontTools' full names (name ID 4) of the members, in file order.
  bool ok = false;
  // The expected names come from fontTools, independently of the reader under test, one per line
  // in file order, so an index into members is a member number.
  std::istringstream out(testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTCollection\n"
      "for f in TTCollection(sys.argv[1]).fonts: print(f['name'].getDebugName(4))\n",
      {path}, &ok));
  ASSERT_TRUE(ok);
  std::vector<std::string> members;
  for (std::string line; std::getline(out, line);) members.push_back(line);
  ASSERT_EQ(members.size(), 10u);
  std::vector<std::string> rows;
  int32_t third = -1;
  WhenShown<ChooseFontWindow>([&](ChooseFontWindow* w) {
    for (int i = 0; i < w->list()->count(); ++i) rows.push_back(w->list()->item(i)->text().toStdString());
    // Noted while the window still exists. Row 2 is where two Down keys lead from the top row.
    third = w->memberAt(2);
    QTest::keyClick(w->list(), Qt::Key_Down);
    QTest::keyClick(w->list(), Qt::Key_Down);
    QTest::keyClick(w, Qt::Key_Return);
  });
  CaughtFailure caught;
  const int32_t answered = ReadCollection(path, &caught);
  // Sorted, and the third row's member is the answer.
  std::vector<std::string> sorted = members;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(rows, sorted);
  ASSERT_GE(third, 0);
  EXPECT_EQ(answered, third);
  // Ties the answer to file order: the number returned must index the unsorted names and give the
  // third sorted one. Returning the row number 2 itself would fail here unless the two orders
  // happened to agree at that place.
  EXPECT_EQ(members[static_cast<size_t>(third)], sorted[2]);
  // The member chosen has no 'glyf': a format failure.
  EXPECT_TRUE(caught.failed);
  EXPECT_EQ(caught.code, kFailUnknownFormat);
}

TEST_F(FormatDialogsTest, EscapeEndsTheReadingAsASilentCancel) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansCJK-Regular.ttc");
  WhenShown<ChooseFontWindow>([](ChooseFontWindow* w) { QTest::keyClick(w, Qt::Key_Escape); });
  CaughtFailure caught;
  EXPECT_EQ(ReadCollection(path, &caught), -1);
  EXPECT_TRUE(caught.failed);
  // A cancel travels as a failure too, told apart by code 0, where an unreadable member gives
  // kFailUnknownFormat.
  EXPECT_EQ(caught.code, 0);
  EXPECT_EQ(caught.value, 0x10000);
}

TEST_F(FormatDialogsTest, ChooserMarksAndShortLists) {
  // One name answers 0 and none −1, without a dialog.
  std::vector<bool> marks;
  EXPECT_EQ(ChooseFontDialog({"Only"}, &marks), 0);
  EXPECT_EQ(marks, std::vector<bool>{true});
  // The marks still hold one entry from the call before, so this also shows that an empty list
  // clears them.
  EXPECT_EQ(ChooseFontDialog({}, &marks), -1);
  EXPECT_TRUE(marks.empty());
  // "Select All" checks every name; the selection mark stays the answer.
  WhenShown<ChooseFontWindow>([](ChooseFontWindow* w) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == "Select All") QTest::mouseClick(b, Qt::LeftButton);
    QTest::keyClick(w->list(), Qt::Key_End);
    QTest::keyClick(w, Qt::Key_Return);
  });
  EXPECT_EQ(ChooseFontDialog({"a", "b", "c"}, &marks), 2);
  EXPECT_EQ(marks, (std::vector<bool>{true, true, true}));
  // Two members of one name: the row chosen maps back to its own member.
  WhenShown<ChooseFontWindow>([](ChooseFontWindow* w) {
    EXPECT_EQ(w->list()->item(0)->text(), "a");
    QTest::keyClick(w->list(), Qt::Key_End);
    QTest::keyClick(w, Qt::Key_Return);
  });
  // The rows are a (member 1), b (member 0) and b (member 2). End lands on the last row, so the
  // answer is 2, which a look-up by name could confuse with 0. The marks follow the order of the
  // names passed, not the rows.
  EXPECT_EQ(ChooseFontDialog({"b", "a", "b"}, &marks), 2);
  EXPECT_EQ(marks, (std::vector<bool>{false, true, true}));
  // A cancel clears the marks.
  WhenShown<ChooseFontWindow>([](ChooseFontWindow* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(ChooseFontDialog({"a", "b"}, &marks), -1);
  EXPECT_EQ(marks, (std::vector<bool>{false, false}));
}

TEST(ImportCharacterCodeTest, FieldTexts) {
  // Exactly four hex digits, with or without "$", are a hex code: "6500" is 0x6500, while the
  // shorter "065" is decimal 65. Other text gives its first character, so "41A" is '4' and "$12"
  // is '$'. Empty text gives 0.
  const struct {
    const char* text;
    uint16_t code;
  } cases[] = {{"65", 65},      {"065", 65},  {"0041", 0x41}, {"$0041", 0x41}, {"41A", '4'},
               {"A", 0x41},     {"é", 0xE9},  {"", 0},        {"中", 0x4E2D},  {"$12", '$'},
               {"6500", 0x6500}, {"$ffFF", 0xFFFF}, {"ab", 'a'}, {"0x41", '0'}};
  for (const auto& c : cases) EXPECT_EQ(ImportCharacterCode(c.text), c.code) << c.text;
}

TEST_F(FormatDialogsTest, ImportDialogChoosesFontAndCharacterOrCancels) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  // The families are fc-list's, each once.
  std::string fcList;
  KIP_REQUIRE_TOOL(fcList, "fc-list");
  std::vector<std::string> listed;
  {
    bool ok = false;
    const std::string text = testing::RunCommand(fcList + " :fontformat=TrueType family", &ok);
    ASSERT_TRUE(ok);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // One line can hold several family names separated by commas. Names starting with '@' are
      // left out, and the sort with unique below folds families listed once per style.
      std::istringstream names(line);
      for (std::string name; std::getline(names, name, ',');) {
        if (!name.empty() && name[0] != '@') listed.push_back(name);
      }
    }
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  }
  const std::vector<std::string> fonts = InstalledTrueTypeFamilies();
  EXPECT_EQ(fonts, listed);
  ASSERT_NE(std::find(fonts.begin(), fonts.end(), "DejaVu Sans"), fonts.end());

  ImportTTCharRecord record;
  WhenShown<ImportTTCharWindow>([](ImportTTCharWindow* w) {
    EXPECT_EQ(w->characterField()->text(), "A");  // the defaults
    w->fontPopup()->setCurrentIndex(w->fontPopup()->findText("DejaVu Sans"));
    // Selects the default "A" so that typing replaces it; "A$0042" would be read as its first
    // character.
    QTest::keyClick(w->characterField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w->characterField(), "$0042");
    QTest::keyClick(w, Qt::Key_Return);
  });
  ASSERT_TRUE(ImportTTCharDialog(&record, false));
  EXPECT_TRUE(record.accepted);
  EXPECT_EQ(record.fontName, "DejaVu Sans");
  EXPECT_EQ(record.character, 0x42);
  EXPECT_GE(record.fontEntry, 1);

  // Kept choices come back; Escape leaves them as they were.
  const ImportTTCharRecord before = record;
  WhenShown<ImportTTCharWindow>([](ImportTTCharWindow* w) {
    EXPECT_EQ(w->fontPopup()->currentText(), "DejaVu Sans");
    // The code 0x42 comes back as the character, not as the "$0042" that was typed.
    EXPECT_EQ(w->characterField()->text(), "B");
    QTest::keyClicks(w->characterField(), "Z");
    QTest::keyClick(w, Qt::Key_Escape);
  });
  EXPECT_FALSE(ImportTTCharDialog(&record, true));
  // The flag was true from the first run, so the cancel has to reset it while leaving the choices
  // alone.
  EXPECT_FALSE(record.accepted);
  EXPECT_EQ(record.fontName, before.fontName);
  EXPECT_EQ(record.character, before.character);
}

TEST_F(FormatDialogsTest, CharacterImportCommandRunsTheDialog) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  Obj font = NewFontOf(kClass_OutlineFont, "Target", 800, 200, 1000, 256);
  HeldRef doc(NewDocument(font));
  Obj ch = FontGetChar(font, 'A', nullptr, 1);
  ASSERT_NE(ch, nullptr);
  // Escape: the command answers false and imports nothing.
  WhenShown<ImportTTCharWindow>([](ImportTTCharWindow* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_FALSE(TrueTypeCharRead(ch, nullptr, 0));
  EXPECT_EQ(MListSize(CharPathList(ch)), 0);
  // Import of DejaVu Sans 'B': three contours and its width.
  WhenShown<ImportTTCharWindow>([](ImportTTCharWindow* w) {
    w->fontPopup()->setCurrentIndex(w->fontPopup()->findText("DejaVu Sans"));
    w->characterField()->setText("B");
    QTest::keyClick(w, Qt::Key_Return);
  });
  EXPECT_TRUE(TrueTypeCharRead(ch, nullptr, 0));
  EXPECT_EQ(MListSize(CharPathList(ch)), 3);
  // Read from the stored record, since the command hands none back to its caller.
  EXPECT_EQ(LoadImportTTCharRecord().character, 'B');
  EXPECT_EQ(LoadImportTTCharRecord().fontName, "DejaVu Sans");
  // 𝐀 (outside the basic plane): an alert, and the dialog stays up.
  struct Alerts : AlertService {
    int AlertShow(AlertFlags, const std::vector<std::string>&, const std::string& key, const std::string*,
                  const std::vector<std::string>&) override {
      shown.push_back(key);
      return 1;
    }
    std::vector<std::string> shown;
  } alerts;
  // The service is a local of this test, so it is unset again below before it goes out of scope.
  SetAlertService(&alerts);
  bool stayed = false;
  WhenShown<ImportTTCharWindow>([&](ImportTTCharWindow* w) {
    // U+1D400 takes two UTF-16 units and cannot fit the 16-bit character code.
    w->characterField()->setText(QString::fromUtf8("\xF0\x9D\x90\x80"));
    QTest::keyClick(w, Qt::Key_Return);
    stayed = w->isVisible();
    QTest::keyClick(w, Qt::Key_Escape);
  });
  EXPECT_FALSE(TrueTypeCharRead(ch, nullptr, 0));
  SetAlertService(nullptr);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(alerts.shown.size(), 1u);
  // Still the three contours of 'B': the refused character and the cancel left the earlier import
  // in place.
  EXPECT_EQ(MListSize(CharPathList(ch)), 3);
}

}  // namespace
}  // namespace kip
