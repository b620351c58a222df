// "Print Sample": record 48 read from a preferences file (values out of
// range reset as read), the dialog offscreen (defaults without keep, the
// pages of the popup, Print... waiting for a file on the two file pages,
// the specific text chosen by typing) and the text-file reader's refusals.
#include "kip/dialogs/print_sample.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "kip/app/file_prompts.h"
#include "kip/app/preferences.h"

namespace kip {
namespace {

class PrintSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "print_sample_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    PrintSampleTextFile().clear();
    PrintSamplePostScriptFile().clear();
  }
  std::unique_ptr<QApplication> app_;
};

using Record = std::array<uint8_t, kPrintSampleRecordSize>;

TEST_F(PrintSampleTest, DefaultsAndTheRecordsLayout) {
  Record r{};
  PrintSampleDefaults(r.data(), r.size());
  const PrintSampleOptions o = ReadPrintSampleRecord(r.data());
  EXPECT_EQ(o.kind, 1);
  EXPECT_EQ(o.textSize, 36);
  EXPECT_EQ(o.fileSize, 36);
  EXPECT_EQ(o.keyMapFormat, 31);
  EXPECT_EQ(o.keyMapGlyphs, 28);
  EXPECT_EQ(o.textChoice, 6);
  EXPECT_EQ(o.glyphMode, 42);
  EXPECT_EQ(o.kernFont, 38);
  EXPECT_EQ(o.undefined, 1);
  EXPECT_EQ(o.text, "The quick brown fox jumps over the lazy dog.");
  // Fixed offsets: the kind at 0, the flag at 16, the text at 17.
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[16], 1);
  EXPECT_EQ(std::memcmp(r.data() + 17, "The quick", 9), 0);
  // Record 48 has its place in the block: 278 bytes at 3936.
  const PrefsRecord* rec = PrefsFindRecord(kRecPrintSample);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->size, kPrintSampleRecordSize);
}

TEST_F(PrintSampleTest, ValuesOutOfRangeAreResetAsRead) {
  struct Case {
    size_t at;
    int16_t value;
    int16_t expected;
  } cases[] = {{0, 9, 1},      {0, 0, 1},     {0, 6, 6},      {2, 0, 36},     {2, 5000, 36},
               {2, 1000, 1000}, {4, -3, 36},  {6, 30, 31},    {6, 33, 33},    {8, 27, 28},
               {10, 7, 6},     {10, 10, 10},  {12, 43, 42},   {12, 48, 48},   {14, 40, 38}};
  for (const Case& c : cases) {
    Record r{};
    PrintSampleDefaults(r.data(), r.size());
    PrefsPutField<int16_t>(r.data(), c.at, c.value);
    PrintSampleCheck(r.data(), r.size());
    EXPECT_EQ(PrefsField<int16_t>(r.data(), c.at), c.expected) << "offset " << c.at << " value " << c.value;
  }
  // A text without its NUL, or not UTF-8, comes back as the default text.
  for (uint8_t fill : {uint8_t{'x'}, uint8_t{0xFF}}) {
    Record r{};
    PrintSampleDefaults(r.data(), r.size());
    std::memset(r.data() + 17, fill, fill == 'x' ? 255 : 3);
    PrintSampleCheck(r.data(), r.size());
    EXPECT_EQ(ReadPrintSampleRecord(r.data()).text, kDefaultSampleText) << int(fill);
  }
  // A long text is stored cut to 254 bytes at a character boundary.
  PrintSampleOptions o;
  o.text = std::string(253, 'a') + "\xC3\xA9\xC3\xA9";
  Record r{};
  WritePrintSampleRecord(o, r.data());
  EXPECT_EQ(ReadPrintSampleRecord(r.data()).text, std::string(253, 'a'));
}

TEST_F(PrintSampleTest, TheDialogShowsOnePagePerKindAndWaitsForFiles) {
  PrintSampleOptions o;
  PrintSampleWindow w(o);
  EXPECT_EQ(w.ShownPage(), 220);
  EXPECT_TRUE(w.printButton()->isEnabled());
  EXPECT_FALSE(w.textEdit()->isEnabled()) << "all glyphs: the text is not asked for";
  struct Step {
    int kind, page;
    bool print;
  } steps[] = {{2, 221, false}, {3, 222, false}, {4, 223, true}, {5, 224, true}, {6, 225, true}, {1, 220, true}};
  for (const Step& s : steps) {
    w.kindPopup()->setCurrentIndex(s.kind - 1);
    EXPECT_EQ(w.ShownPage(), s.page);
    EXPECT_EQ(w.printButton()->isEnabled(), s.print) << "kind " << s.kind;
  }
  // A file chosen with Browse... enables Print... and stays chosen.
  QTemporaryDir dir;
  const QString file = dir.filePath("sample.txt");
  std::ofstream(file.toStdString()) << "text";
  SetFilePromptDriver([&](FilePromptDialog* d) {
    d->selectFile(file);
    d->accept();
  });
  w.kindPopup()->setCurrentIndex(1);
  QTest::mouseClick(w.browseButton(18), Qt::LeftButton);
  SetFilePromptDriver(nullptr);
  EXPECT_TRUE(w.printButton()->isEnabled());
  EXPECT_EQ(w.fileLabel(17)->text(), file);
  EXPECT_EQ(PrintSampleTextFile(), file.toStdString());
  w.kindPopup()->setCurrentIndex(2);
  EXPECT_FALSE(w.printButton()->isEnabled()) << "the PostScript file is still missing";
  w.kindPopup()->setCurrentIndex(1);
  EXPECT_TRUE(w.printButton()->isEnabled());
  // Typing into the text chooses the specific text.
  w.kindPopup()->setCurrentIndex(0);
  w.radio(10)->click();
  EXPECT_TRUE(w.textEdit()->isEnabled());
  w.radio(6)->click();
  EXPECT_FALSE(w.textEdit()->isEnabled());
  w.radio(10)->click();
  w.textEdit()->selectAll();
  QTest::keyClicks(w.textEdit(), "/A B");
  const PrintSampleOptions back = w.Options();
  EXPECT_EQ(back.textChoice, 10);
  EXPECT_EQ(back.text, "/A B");
  EXPECT_EQ(back.kind, 1);
}

TEST_F(PrintSampleTest, KeptValuesComeBackInTheDialog) {
  PrintSampleOptions o;
  o.kind = 4;
  o.keyMapFormat = 33;
  o.keyMapGlyphs = 29;
  o.undefined = 0;
  o.glyphMode = 46;
  o.kernFont = 39;
  PrintSampleWindow w(o);
  EXPECT_EQ(w.ShownPage(), 223);
  const PrintSampleOptions back = w.Options();
  EXPECT_EQ(back.kind, 4);
  EXPECT_EQ(back.keyMapFormat, 33);
  EXPECT_EQ(back.keyMapGlyphs, 29);
  EXPECT_EQ(back.undefined, 0);
  EXPECT_EQ(back.glyphMode, 46);
  EXPECT_EQ(back.kernFont, 39);
}

TEST_F(PrintSampleTest, TextFilesAreDecodedOrRefused) {
  QTemporaryDir dir;
  auto write = [&](const char* name, const std::string& bytes) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  std::string text, message;
  // UTF-16 with its mark and CR LF line ends.
  const std::string utf16("\xFF\xFE" "A\0\r\0\n\0B\0", 10);
  ASSERT_TRUE(ReadPrintTextFile(write("u16.txt", utf16), &text, &message)) << message;
  EXPECT_EQ(text, "A\r\nB");
  ASSERT_TRUE(ReadPrintTextFile(write("empty.txt", ""), &text, &message)) << message;
  EXPECT_EQ(text, "");
  // Binary bytes, an unpaired surrogate, a missing file.
  EXPECT_FALSE(ReadPrintTextFile(write("bin.txt", std::string("\x7F" "ELF\0\0\1", 7)), &text, &message));
  EXPECT_FALSE(ReadPrintTextFile(write("bad16.txt", std::string("\xFF\xFE\x00\xD8", 4)), &text, &message));
  EXPECT_FALSE(ReadPrintTextFile(dir.filePath("none.txt").toStdString(), &text, &message));
  // Over 16 MB: refused before reading (a sparse file of 100 MB).
  const std::string big = dir.filePath("big.txt").toStdString();
  { std::ofstream(big, std::ios::binary) << "x"; }
  std::filesystem::resize_file(big, 100u << 20);
  EXPECT_FALSE(ReadPrintTextFile(big, &text, &message));
  EXPECT_NE(message.find("16 MB"), std::string::npos) << message;
}

TEST_F(PrintSampleTest, KeyMapGrid) {
  // 36-point cells: 63 points across, 76 down.
  EXPECT_EQ(KeyMapColumns(577, 36), 9);
  EXPECT_EQ(KeyMapColumns(566, 36), 8);
  EXPECT_EQ(KeyMapRows(698), 9);
  EXPECT_EQ(kAssortedSizes.front(), 288);
  EXPECT_EQ(kAssortedSizes[4], 74);
  EXPECT_EQ(kAssortedSizes.back(), 4);
}

}  // namespace
}  // namespace kip
