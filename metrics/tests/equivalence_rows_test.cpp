// The assistance dialogs' rows: the data sources' cells, rows to and from
// the document's lists, and the ".meq" / ".keq" files byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kip/metrics/equivalence_assistance.h"
#include "kip/metrics/equivalences.h"
#include "kip/model/encoding.h"
#include "kip/model/glyph_text.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip {
namespace {

using ::kip::testing::F;
using MetricsEquivalence::DataSource;
using KernSource = KerningEquivalence::DataSource;

// The fixture gives the row tests a document with a small known font and one scratch file per
// test. The class lists, stores and file items are checked against the glyphs made in SetUp, so a
// character not in that list counts as missing from the font.
class EquivalenceRowsTest : public testing::ModelDocumentTest {
 protected:
  static void SetUpTestSuite() {
    ModelDocumentTest::SetUpTestSuite();
    InstallEquivalences();
    // The glyph look-ups go through these hooks, which are global. TearDownTestSuite puts empty
    // hooks back so that later suites do not inherit the model's.
    SetGlyphFontHooks(ModelGlyphFontHooks());
  }
  static void TearDownTestSuite() { SetGlyphFontHooks(GlyphFontHooks{}); }
  void SetUp() override {
    ModelDocumentTest::SetUp();
    // Internal em 125 against a user em of 1000; glyphs with their
    // characters' Unicode values.
    TagDictPutMReal(font_, tag::em, 0, F(125));
    // The two ems make one internal unit worth 1000 / 125 = 8 user units. A row offset of 8 must
    // therefore be stored and written as 1, and read back as 8.
    TagDictPutMReal(font_, tag::UserEm, 0, F(1000));
    // The parentheses and the backslash are here because texts must escape them. The accented
    // capitals are two bytes each in UTF-8. U+2603, used below, is left out on purpose as the
    // glyph the font lacks.
    for (int32_t c : {0x41, 0x42, 0x4F, 0x56, 0x61, 0x6F, 0x28, 0x29, 0x5C, 0xC0, 0xC1, 0xC2, 0xD2, 0xD3}) {
      Obj ch = FontGetChar(font_, c, nullptr, 1);
      TagDictPutLong(ch, tag::Unicode, 0, c);
    }
    // The test's name is part of the path, so two tests of this suite never write the same file.
    path_ = ::testing::TempDir() + "equivalences_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    std::remove(path_.c_str());
    EncodingRegister(kFontEncodingId, nullptr);  // the font's look-ups let go of its encoding
    ModelDocumentTest::TearDown();
  }
  // Binary mode keeps the line ends untranslated, which the byte-for-byte comparisons depend on.
  std::string FileBytes() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void PutFile(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string path_;
};

// Exercises the data source alone, with no font or file involved: where rows land, how ticks
// change the flags, and what happens outside the table.
TEST_F(EquivalenceRowsTest, MetricCellsAndRows) {
  DataSource s;
  // No selection: a new first row; after the last: appended.
  EXPECT_EQ(s.AddRow(-1, 0x102, nullptr, nullptr, 0), 0);
  // Row 5 does not exist, so the row goes to the end, at index 1. The next call names the existing
  // row 0 and inserts right after it, which pushes "B" from index 1 to index 2.
  EXPECT_EQ(s.AddRow(5, kMELinkToBase | kMEOffsetUnits, "B", "", 2), 1);
  EXPECT_EQ(s.AddRow(0, 0, "C", "", 0), 1);
  EXPECT_EQ(s.GetBaseText(2), "B");
  // At most two of left, right and width: the tick that would make three
  // clears the next one round.
  struct Case {
    // Flags of the row before the tick, the column that is ticked or cleared, and the flags
    // expected after. Columns 1, 2 and 3 are left, right and width. With left and width set,
    // ticking right clears width. With left and right set, ticking width wraps round and clears
    // left.
    int32_t before;
    int column;
    int32_t after;
  } cases[] = {
      {kMELeftSidebearing | kMEWidth, 2, kMELeftSidebearing | kMERightSidebearing},
      {kMERightSidebearing | kMEWidth, 1, kMELeftSidebearing | kMEWidth},
      {kMELeftSidebearing | kMERightSidebearing, 3, kMERightSidebearing | kMEWidth},
      {kMELeftSidebearing, 3, kMELeftSidebearing | kMEWidth},
      {kMELinkAll | kMEWidth, 8, kMEWidth},
  };
  for (const Case& c : cases) {
    // SetFlags overwrites the whole value, so no case depends on the result of the one before.
    s.SetFlags(0, c.before);
    TableCellValue v(kTableCellCheck);
    // Column 8 is the link-all tick and the only case that clears a box; it must leave the width
    // flag alone.
    v.flag = c.column == 8 ? 0 : 1;
    ASSERT_TRUE(s.SetCell(0, c.column, &v));
    EXPECT_EQ(s.GetFlags(0), c.after) << c.column;
  }
  TableCellValue choice(kTableCellChoice);
  // Column 6 keeps the kind of offset in the low byte of the flags: choice 0 is stored as 1
  // (units) and choice 1 as 2 (percent). The stored value is the choice plus one, so 0 stays free
  // for a row without a kind.
  choice.choice = 1;
  s.SetCell(0, 6, &choice);
  EXPECT_EQ(s.GetFlags(0) & 0xFF, 2);
  choice.choice = 0;
  s.SetCell(0, 6, &choice);
  EXPECT_EQ(s.GetFlags(0) & 0xFF, 1);
  TableCellValue get(kTableCellText);
  EXPECT_TRUE(s.GetCell(0, 6, &get));
  EXPECT_EQ(get.choice, 0);
  TableCellValue placeholder(kTableCellPlaceholder);
  s.SetPlaceholder(0, "Type name here");
  // The placeholder is set per column, here column 0, and is asked for with a cell value of the
  // placeholder kind.
  ASSERT_TRUE(s.GetCell(1, 0, &placeholder));
  EXPECT_STREQ(placeholder.text, "Type name here");
  // There are three rows, so row 3 is the first one past the end, and column 9 is past the last
  // column. Both are refused by the return value.
  EXPECT_FALSE(s.GetCell(3, 0, &get));
  EXPECT_FALSE(s.GetCell(0, 9, &get));
  // Removing a row that does not exist changes nothing.
  s.RemoveRow(7);
  EXPECT_EQ(s.RowCount(), 3);
}

// Takes the same five rows through the file and through the document's lists. Two of them cannot
// be kept, so three must come out on either way.
TEST_F(EquivalenceRowsTest, MetricRowsStoreLoadAndFiles) {
  DataSource s;
  // Only the first character of the base text "AB" counts, so the item is written for A. The
  // spaces between the plain members are dropped as well.
  s.AddRow(9, kMELeftSidebearing | kMELinkToBase | kMEOffsetUnits, "AB", "\xC3\x80 \xC3\x81 \xC3\x82", 0);
  s.AddRow(9, kMEWidth | kMELinkAll | kMEOffsetPercent, "\\4F", "\\u00D2 \xC3\x93", 10);
  s.AddRow(9, kMELinkToBase | kMEOffsetUnits, "A", "   ", 8);  // no member: dropped
  s.AddRow(9, kMELinkToBase | kMEOffsetUnits, "A", "\xE2\x98\x83", 8);  // the font lacks it
  s.AddRow(9, kMEWidth | kMEOffsetUnits, "B", "()\\\\", 8);
  MetricsEquivalence::WriteFile(path_, s, font_);
  // The flags are written as one decimal sum, such as 4097 = 4096 for width + 1 for units. The
  // typed offset 8 of the B row is written as 1.000000. Its members are two parentheses and two
  // backslashes; each of these characters gets a backslash in front, which turns the two
  // backslashes into four.
  EXPECT_EQ(FileBytes(),
            "MetricEquData\n"
            "(A) 0.000000 1281 (\xC3\x80\xC3\x81\xC3\x82) NewEquItem\n"
            "(\\\\4F) 10.000000 4610 (\\\\u00D2 \xC3\x93) NewEquItem\n"
            "(B) 1.000000 4097 (\\(\\)\\\\\\\\) NewEquItem\n"
            "MetricEquDataEnd\n\n");
  DataSource back;
  MetricsEquivalence::ReadFile(path_, &back, font_);
  ASSERT_EQ(back.RowCount(), 3);
  EXPECT_EQ(back.GetBaseText(1), "\\4F");
  EXPECT_EQ(back.GetMemberText(1), "\\u00D2 \xC3\x93");
  EXPECT_EQ(back.GetMemberText(2), "()\\\\");
  // The 1.000000 in the file times 8 gives the typed value again, while the percentage of the row
  // before comes back unscaled.
  EXPECT_DOUBLE_EQ(back.GetOffset(2), 8);
  EXPECT_DOUBLE_EQ(back.GetOffset(1), 10);

  // Into the document and back: items with the codes, texts as typed.
  MetricsEquivalence::StoreRows(font_, s);
  MetricsEquivalence::StoreRows(font_, s);  // again: the same three lists
  // Three lists run in parallel by index: the items with codes and internal offsets, the member
  // texts and the base texts. Storing replaces their contents, so the second call must not double
  // them.
  Obj items = TagDictGet(doc_, tag::MetEqu);
  ASSERT_EQ(MListSize(items), 3);
  EXPECT_EQ(MListSize(TagDictGet(doc_, tag::MetEquString)), 3);
  EXPECT_EQ(MEBase(MListAt(items, 0)), 'A');
  EXPECT_EQ(MEElementCount(MListAt(items, 0)), 3);
  EXPECT_EQ(MEOffset(MListAt(items, 2)), F(1));
  EXPECT_STREQ(MStrText(MListAt(TagDictGet(doc_, tag::MetricsEquivalenceBaseGlyphStringsList), 0)), "A");
  DataSource loaded;
  MetricsEquivalence::LoadRows(font_, &loaded);
  ASSERT_EQ(loaded.RowCount(), 3);
  EXPECT_EQ(loaded.GetMemberText(0), "\xC3\x80\xC3\x81\xC3\x82");
  EXPECT_DOUBLE_EQ(loaded.GetOffset(2), 8);
  // A text list that does not match the items: its texts come from the
  // items; storing again gives three matching lists.
  MListDelIndex(TagDictGet(doc_, tag::MetEquString), 0);
  DataSource rebuilt;
  MetricsEquivalence::LoadRows(font_, &rebuilt);
  ASSERT_EQ(rebuilt.RowCount(), 3);
  EXPECT_EQ(rebuilt.GetMemberText(0), "\xC3\x80\xC3\x81\xC3\x82");
  // Rebuilding from codes must escape again: the single backslash member comes back as two
  // backslashes, or the text would not parse to the same code.
  EXPECT_EQ(rebuilt.GetMemberText(2), "()\\\\");
  MetricsEquivalence::StoreRows(font_, rebuilt);
  EXPECT_EQ(MListSize(TagDictGet(doc_, tag::MetEquString)), 3);
  // Fewer rows trim all three lists.
  rebuilt.RemoveRow(0);
  MetricsEquivalence::StoreRows(font_, rebuilt);
  for (uint16_t t : {tag::MetEqu, tag::MetEquString, tag::MetricsEquivalenceBaseGlyphStringsList})
    EXPECT_EQ(MListSize(TagDictGet(doc_, t)), 2);
}

// Feeds single file contents to the reader. Bad items cost rows but do not raise a failure, and
// reading goes on only where the next item can still be found.
TEST_F(EquivalenceRowsTest, MetricFileForms) {
  struct Case {
    // The name only labels the case in messages. The numbers are picked so that careless
    // conversion would pass: 4294968577 is 2^32 + 1281 and 65601 is 65536 + 65, which cut to their
    // low bits would look like valid flags and the letter A. 16386 is 0x4002, whose 0x4000 lies
    // outside the mask 0x1F03.
    const char* name;
    std::string bytes;
    int rows;
    const char* base;
    const char* members;
  } cases[] = {
      {"older form", "MetricEquData\r65 0.000000 1281 (B) NewEquItem\rMetricEquDataEnd\r", 1, "A", "B"},
      {"outside 0x1F03", "MetricEquData (A) 0 16386 (B) NewEquItem MetricEquDataEnd", 0, "", ""},
      {"1e300 flags", "MetricEquData (A) 0 1e300 (B) NewEquItem (A) 0 1281 (O) NewEquItem", 1, "A", "O"},
      {"flags past 32 bits", "MetricEquData (A) 0 4294968577 (B) NewEquItem", 0, "", ""},
      {"code past 16 bits", "MetricEquData 65601 0 1281 (B) NewEquItem", 0, "", ""},
      {"Mac Roman", "MetricEquData (\x80) 0 1281 (\xCB\xCC) NewEquItem", 1, "\xC3\x84",
       "\xC3\x80\xC3\x83"},
      {"nothing after the end", "MetricEquData MetricEquDataEnd (A) 0 1281 (B) NewEquItem", 0, "", ""},
      {"no keyword", "(A) 0 1281 (B) NewEquItem", 0, "", ""},
      {"unclosed text", "MetricEquData (A) 0 1281 (B) NewEquItem (A) 0 1281 (B NewEquItem", 1, "A", "B"},
      {"missing keyword", "MetricEquData (A) 0 1281 (B) (A) 0 1281 (O) NewEquItem", 1, "A", "B"},
  };
  for (const Case& c : cases) {
    // A fresh source per case, since reading appends to the rows already there.
    DataSource s;
    const CaughtFailure f = CatchFailure([&] { MetricsEquivalence::ReadBytes(c.bytes, &s, font_); });
    EXPECT_FALSE(f.failed) << c.name;
    ASSERT_EQ(s.RowCount(), c.rows) << c.name;
    if (c.rows) {
      EXPECT_EQ(s.GetBaseText(0), c.base) << c.name;
      EXPECT_EQ(s.GetMemberText(0), c.members) << c.name;
    }
  }
  // A missing file is a failure for the caller to report.
  DataSource s;
  EXPECT_TRUE(CatchFailure([&] { MetricsEquivalence::ReadFile(path_ + ".none", &s, font_); }).failed);
}

// A kerning row has two halves, each with its own text and link flag. The file keeps the halves in
// two separate blocks, so their pairing by position is what has to hold.
TEST_F(EquivalenceRowsTest, KerningRowsFilesAndPairing) {
  KernSource s;
  EXPECT_EQ(s.AddRow(-1, kMELinkAll, "A\xC3\x80", kMELinkAll, "V"), 0);
  s.AddRow(0, 0, "O", kMELinkAll, "  ");  // dropped
  s.AddRow(1, kMELinkAll, "(", 0, "a o");
  TableCellValue v(kTableCellCheck);
  // Column 3 is the link tick of the second half. It is cleared and set again, so the row is
  // written with its original 512.
  EXPECT_TRUE(s.GetCell(0, 3, &v));
  EXPECT_EQ(v.flag, 1);
  v.flag = 0;
  s.SetCell(0, 3, &v);
  EXPECT_EQ(s.GetFlags(0, false), 0);
  v.flag = 1;
  s.SetCell(0, 3, &v);
  KerningEquivalence::WriteFile(path_, s, font_);
  // The "O" row has a blank second half and is missing from both blocks. Dropping it from one
  // block only would shift every later pair. The text "a o" is written without its space.
  EXPECT_EQ(FileBytes(),
            "KernEquData1\n0 0 512 (A\xC3\x80) NewEquItem\n0 0 512 (\\() NewEquItem\nKernEquData1End\n\n"
            "KernEquData2\n0 0 512 (V) NewEquItem\n0 0 0 (ao) NewEquItem\nKernEquData2End\n\n");
  KernSource back;
  back.AddRow(-1, 0, "kept", 0, "kept");
  KerningEquivalence::ReadFile(path_, &back, font_);
  // Reading appends: the row "kept" stays at index 0 and the file's two rows follow it.
  ASSERT_EQ(back.RowCount(), 3);
  EXPECT_EQ(back.GetText(1, true), "A\xC3\x80");
  EXPECT_EQ(back.GetText(2, true), "(");
  EXPECT_EQ(back.GetText(2, false), "ao");

  // The second block pairs with the first: an empty item removes its row
  // and the next item completes the row that moved up; a short second
  // block leaves the last row's second half empty.
  KernSource p;
  KerningEquivalence::ReadBytes(
      "KernEquData1 65 0.0 512 (A) NewEquItem 0 0 512 (B) NewEquItem 0 0 512 (O) NewEquItem 0 0 3 (a) NewEquItem "
      "KernEquData1End KernEquData2 0 0 512 () NewEquItem 0 0 512 (V) NewEquItem KernEquData2End",
      &p, font_);
  // The first block makes four rows: A, B, O and an empty one for the item with flags 3. The empty
  // first item of the second block removes A, so V lands on B, which is now row 0. That leaves B
  // with V, O with nothing, and the empty row.
  ASSERT_EQ(p.RowCount(), 3);
  EXPECT_EQ(p.GetText(0, true), "B");
  EXPECT_EQ(p.GetText(0, false), "V");
  EXPECT_EQ(p.GetText(1, true), "O");
  EXPECT_EQ(p.GetText(1, false), "");
  EXPECT_EQ(p.GetText(2, true), "") << "a 0x4002-like flag keeps an empty row for the pairing";

  // Into the document (the lists made when missing) and back.
  TagDictRemove(doc_, tag::KernEqu1);
  TagDictRemove(doc_, tag::KernEqu2);
  KerningEquivalence::StoreRows(font_, s);
  ASSERT_NE(TagDictGet(doc_, tag::KernEqu1), nullptr);
  EXPECT_EQ(MListSize(TagDictGet(doc_, tag::KernEqu1)), 2);
  EXPECT_EQ(MListSize(TagDictGet(doc_, tag::KernEqu2StringsList)), 2);
  KernSource loaded;
  KerningEquivalence::LoadRows(font_, &loaded);
  ASSERT_EQ(loaded.RowCount(), 2);
  EXPECT_EQ(loaded.GetText(1, false), "ao");
  // With only the second half's text list gone, its texts have to come from the items of KernEqu2.
  TagDictRemove(doc_, tag::KernEqu2StringsList);
  KernSource rebuilt;
  KerningEquivalence::LoadRows(font_, &rebuilt);
  ASSERT_EQ(rebuilt.RowCount(), 2);
  EXPECT_EQ(rebuilt.GetText(0, false), "V");
  EXPECT_EQ(rebuilt.GetText(1, false), "ao");
}

TEST_F(EquivalenceRowsTest, MacRomanAsPythonReadsIt) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string all;
  // Covers the whole byte range, including byte 0, so the text must be handled by its length and
  // not as a C string.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  bool ran = false;
  const std::string expected = kip::testing::RunPythonScript(
      "import sys\nsys.stdout.buffer.write(bytes(range(256)).decode('mac_roman').encode('utf-8'))\n", {}, &ran);
  ASSERT_TRUE(ran);
  EXPECT_EQ(MacRomanToUtf8(all), expected);
  EXPECT_TRUE(IsValidUtf8Text("\xC3\x80"));
  // A continuation byte without a lead byte, and below a lead byte cut off before its
  // continuation.
  EXPECT_FALSE(IsValidUtf8Text("\x80"));
  EXPECT_FALSE(IsValidUtf8Text("\xC3"));
}

}  // namespace
}  // namespace kip
