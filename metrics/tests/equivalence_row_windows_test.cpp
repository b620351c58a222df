// The row-based assistance windows on the scripted dialog backend: rows
// shown and scrolled, edits written into the working lists, Insert and
// Delete line, OK and Cancel, and the older line form.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kip/metrics/equivalence_assistance.h"
#include "kip/metrics/equivalence_row_windows.h"
#include "kip/metrics/equivalences.h"
#include "kip/model/encoding.h"
#include "kip/model/glyph_text.h"
#include "kip/model/model.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "model_fixture.h"
#include "scripted_dialog.h"

namespace kip {
namespace {

namespace equivalence_row_windows_test {
using namespace RowAssist;
using kip::testing::Control;
using kip::testing::FocusOn;
using kip::testing::PressKey;
using kip::testing::Type;

class RowWindowsTest : public testing::ModelDocumentTest {
 protected:
  static void SetUpTestSuite() {
    ModelDocumentTest::SetUpTestSuite();
    InstallEquivalences();
    SetGlyphFontHooks(ModelGlyphFontHooks());
    PostFact(InternMName("DictChanged"), nullptr);  // the name and the fact's slot, before any leak count
  }
  static void TearDownTestSuite() { SetGlyphFontHooks(GlyphFontHooks{}); }
  void SetUp() override {
    ModelDocumentTest::SetUp();
    TagDictPutMReal(font_, tag::em, 0, DoubleToFixed(125));
    TagDictPutMReal(font_, tag::UserEm, 0, DoubleToFixed(1000));
    for (int32_t c : {0x41, 0x42, 0x43, 0x4F, 0x56, 0x2C, 0xC0, 0xC1, 0xC2}) {
      Obj ch = FontGetChar(font_, c, nullptr, 1);
      TagDictPutLong(ch, tag::Unicode, 0, c);
    }
    std::set<int> metrics = {1, 2, 4, 5, 96, 99, 100, 101}, kerning = {1, 2, 4, 5, 46, 47, 49, 50, 51};
    for (int i = kFirstRowItem; i <= kMetricsLastItem; ++i) metrics.insert(i);
    for (int i = kFirstRowItem; i <= kKerningLastItem; ++i) kerning.insert(i);
    world_.templates[kMetricsTemplate] = metrics;
    world_.templates[kKerningTemplate] = kerning;
    world_.strs[116] = {"em", "%"};
    world_.lists["MetricsAssistHeader"] = {"Base", "L", "R", "W", "Apply to", "Add this much to base", "Link",
                                           "Link all", " "};
    world_.lists["KernAssistHeader"] = {"Equivalent first letters", "Link all", "Equivalent second letters",
                                        "Link all", " "};
    kip::testing::InstallScriptedDialogs(world_);
    path_ = ::testing::TempDir() + "row_equivalences_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    while (DlgIsActive()) DlgEnd();
    SetDialogRunHook(nullptr);
    SetDialogBackendFactory(nullptr);
    SetEquivalenceFilePrompts({});
    PostFact(InternMName("DictChanged"), nullptr);
    std::remove(path_.c_str());
    EncodingRegister(kFontEncodingId, nullptr);
    ModelDocumentTest::TearDown();
  }
  // A document list of metric items with base A..., one member each.
  void PutMetricItems(int n) {
    Obj list = NewEquivalenceList();
    for (int i = 0; i < n; ++i) {
      Obj item = NewEquivalenceItem(0x41, DoubleToFixed(i), kMELinkToBase | kMEWidth | kMEOffsetPercent);
      Send<sel::MEAddChar_t>(item, 0xC0);
      MListInsLast(list, item);
    }
    TagDictPutObj(doc_, tag::MetEqu, kTagPutAdopt, list);
  }
  static std::string TextOf(Obj list, int i) {
    Obj s = MListAt(list, i);
    return s ? MStrText(s) : "";
  }
  static int32_t Flags(Obj list, int i) { return MEFlags(MListAt(list, i)); }
  std::string FileBytes() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  kip::testing::ScriptedWorld world_;
  std::string path_;
};

TEST_F(RowWindowsTest, MetricRowsScrollAppendAndCancelKeepsTheDocument) {
  PutMetricItems(25);
  int ran = 0;
  SetDialogRunHook([&](int number) {
    ASSERT_EQ(number, kMetricsTemplate);
    ++ran;
    // 25 entries: positions 0 to 16; at 16 the last row is empty.
    EXPECT_EQ(Control(world_, kMetricsScroll).maximum, 16);
    EXPECT_EQ(Control(world_, kMetricsScroll).page, 10);
    EXPECT_EQ(Control(world_, 6).text, "A");
    EXPECT_EQ(Control(world_, 6 + 3).check, 1);
    EXPECT_EQ(Control(world_, 6 + 5).text, "0");
    EXPECT_EQ(Control(world_, 6 + 9 + 5).text, "1");
    Control(world_, kMetricsScroll).position = 16;
    DlgCommand(kMetricsScroll);
    const int last = 6 + 9 * 9;
    EXPECT_EQ(Control(world_, 6).text, "A");  // entry 16
    EXPECT_EQ(Control(world_, 6 + 5).text, "16");
    // The empty row: Link ticked, "%" and 0.
    EXPECT_EQ(Control(world_, last).text, "");
    EXPECT_EQ(Control(world_, last + 7).check, 1);
    EXPECT_EQ(Control(world_, last + 8).check, 0);
    EXPECT_EQ(Control(world_, last + 6).selection, 1);
    EXPECT_EQ(Control(world_, last + 5).text, "0");
    // Typing a known character into its base appends an entry at once.
    Type(world_, last, "B");
    Obj list = RowAssistEntries(0);
    ASSERT_EQ(MListSize(list), 26);
    EXPECT_EQ(MEBase(MListAt(list, 25)), 0x42);
    EXPECT_EQ(Control(world_, kMetricsScroll).maximum, 17);
    // At most two of Left, Right and Width: ticking Width with both sides
    // ticked unticks Right.
    Control(world_, 6 + 1).check = 1;
    Control(world_, 6 + 2).check = 1;
    DlgCommand(6 + 2);
    Control(world_, 6 + 3).check = 1;
    DlgCommand(6 + 3);
    EXPECT_EQ(Control(world_, 6 + 2).check, 0);
    EXPECT_EQ(Flags(list, 16) & (kMELeftSidebearing | kMERightSidebearing | kMEWidth),
              static_cast<int32_t>(kMELeftSidebearing | kMEWidth));
    // Line feeds leave a pasted text.
    Type(world_, 6 + 4, "\xC3\x80\n\xC3\x81");
    EXPECT_EQ(Control(world_, 6 + 4).text, "\xC3\x80\xC3\x81");
    EXPECT_EQ(TextOf(RowAssistTexts(0), 16), "\xC3\x80\xC3\x81");
    EXPECT_EQ(MEElementCount(MListAt(list, 16)), 2);
    // Units in em: the offset is kept in internal units (1000 / 125).
    Control(world_, 6 + 6).selection = 0;
    Type(world_, 6 + 5, " 8abc");
    EXPECT_EQ(MEOffset(MListAt(list, 16)), DoubleToFixed(1));
    EXPECT_EQ(Flags(list, 16) & 0xFF, static_cast<int32_t>(kMEOffsetUnits));
    DlgCommand(2);
  });
  RunRowAssistance(font_, 0, nullptr, false);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(RowAssistEntries(0), nullptr);
  EXPECT_EQ(MListSize(TagDictGet(doc_, tag::MetEqu)), 25);
  EXPECT_EQ(MEOffset(MListAt(TagDictGet(doc_, tag::MetEqu), 16)), DoubleToFixed(16));
  // The text list is made even when the window is cancelled.
  ASSERT_NE(TagDictGet(doc_, tag::MetEquString), nullptr);
  EXPECT_EQ(MListSize(TagDictGet(doc_, tag::MetEquString)), 0);
}

TEST_F(RowWindowsTest, KerningRowsInsertDeleteAndOkDropsEmptyRows) {
  // No kerning lists at all: the window starts with empty ones and OK
  // makes them.
  uint8_t create = 0;
  SetDialogRunHook([&](int) {
    EXPECT_EQ(Control(world_, kKerningCreate).check, 1);  // set first unless kept
    EXPECT_EQ(Control(world_, kKerningHeader).columnWidths, (std::vector<int>{166, 52, 166, 52, -1}));
    // A new row shows Link all on both classes.
    EXPECT_EQ(Control(world_, 7).check, 1);
    EXPECT_EQ(Control(world_, 9).check, 1);
    // A class with a glyph the font lacks keeps only the glyphs it has.
    Type(world_, 6, "A\xE2\x98\x83" "B");
    Type(world_, 8, "V");
    Type(world_, 10, "O");
    Type(world_, 12, "C");
    Type(world_, 14, "B");
    Type(world_, 16, "A");
    Obj first = RowAssistEntries(0), second = RowAssistEntries(1);
    ASSERT_EQ(MListSize(first), 3);
    ASSERT_EQ(MListSize(second), 3);
    EXPECT_EQ(MEElementCount(MListAt(first, 0)), 2);
    EXPECT_FALSE(MEContainsChar(MListAt(first, 0), 0xFFFF));
    EXPECT_EQ(RowMembersText(font_, MListAt(first, 0)), "AB");
    // Insert line on row 1 (the text field that last lost the focus, to
    // the button): a copy above with an empty text; the row's own entry
    // moves down with its text.
    FocusOn(world_, 10);
    Type(world_, 10, "O");
    FocusOn(world_, kKerningInsert);
    DlgCommand(kKerningInsert);
    ASSERT_EQ(MListSize(first), 4);
    EXPECT_EQ(Control(world_, 10).text, "");
    EXPECT_EQ(Control(world_, 14).text, "O");
    EXPECT_EQ(MEBase(MListAt(first, 1)), MEBase(MListAt(first, 2)));
    EXPECT_EQ(MEElementCount(MListAt(first, 1)), 1);
    // Delete line removes both classes of the row.
    DlgCommand(kKerningDelete);
    ASSERT_EQ(MListSize(first), 3);
    ASSERT_EQ(MListSize(second), 3);
    EXPECT_EQ(Control(world_, 10).text, "O");
    // Clearing the first class of row 0 drops the row on OK, second class
    // and all; the rows after it keep their pairs.
    Type(world_, 6, "");
    Control(world_, 11).check = 0;
    DlgCommand(11);
    Control(world_, kKerningCreate).check = 1;
    DlgCommand(1);
  });
  RunRowAssistance(font_, 1, &create, false);
  EXPECT_EQ(create, 1);
  Obj first = TagDictGet(doc_, tag::KernEqu1), second = TagDictGet(doc_, tag::KernEqu2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(MListSize(first), 2);
  ASSERT_EQ(MListSize(second), 2);
  EXPECT_EQ(TextOf(TagDictGet(doc_, tag::KernEqu1StringsList), 0), "O");
  EXPECT_EQ(TextOf(TagDictGet(doc_, tag::KernEqu2StringsList), 0), "C");
  EXPECT_EQ(Flags(first, 0) & kMELinkAll, 0);
  EXPECT_EQ(TextOf(TagDictGet(doc_, tag::KernEqu1StringsList), 1), "B");
  EXPECT_EQ(TagDictGetLong(doc_, tag::flags) & 1, 1);
}

// Up and Down move between rows in the same column and scroll past the
// first and last rows; Insert and Delete line act on the row of the text
// field that has the focus, else of the one that last lost it.  The
// header's columns get their widths.
TEST_F(RowWindowsTest, UpDownStepRowsAndInsertDeleteFollowTheFocus) {
  PutMetricItems(25);
  SetDialogRunHook([&](int) {
    EXPECT_EQ(Control(world_, kMetricsHeader).columnWidths,
              (std::vector<int>{51, 27, 27, 28, 127, 140, 40, 52, -1}));
    const int apply = 6 + 4;
    FocusOn(world_, apply);
    EXPECT_TRUE(PressKey(world_, kDlgKeyDown));
    EXPECT_EQ(world_.focus, apply + 9);
    EXPECT_TRUE(PressKey(world_, kDlgKeyUp));
    EXPECT_EQ(world_.focus, apply);
    // The first row at the top: nothing moves.
    EXPECT_TRUE(PressKey(world_, kDlgKeyUp));
    EXPECT_EQ(world_.focus, apply);
    EXPECT_EQ(Control(world_, kMetricsScroll).position, 0);
    // Down from the last row scrolls by one and keeps the focus.
    const int lastOffset = 6 + 81 + 5;
    FocusOn(world_, lastOffset);
    EXPECT_EQ(Control(world_, lastOffset).text, "9");
    EXPECT_TRUE(PressKey(world_, kDlgKeyDown));
    EXPECT_EQ(world_.focus, lastOffset);
    EXPECT_EQ(Control(world_, kMetricsScroll).position, 1);
    EXPECT_EQ(Control(world_, lastOffset).text, "10");
    EXPECT_EQ(Control(world_, 6 + 5).text, "1");
    // At the scroll bar's end Down stays.
    Control(world_, kMetricsScroll).position = 16;
    DlgCommand(kMetricsScroll);
    EXPECT_TRUE(PressKey(world_, kDlgKeyDown));
    EXPECT_EQ(Control(world_, kMetricsScroll).position, 16);
    EXPECT_EQ(MListSize(RowAssistEntries(0)), 25) << "a key commits nothing";
    // Up from the first row scrolls back by one.
    FocusOn(world_, 6);
    EXPECT_TRUE(PressKey(world_, kDlgKeyUp));
    EXPECT_EQ(Control(world_, kMetricsScroll).position, 15);
    EXPECT_EQ(world_.focus, 6);

    // Ctrl+D typed in row 2's base field (focus there): entry 17 goes.
    Obj list = RowAssistEntries(0);
    Obj eighteenth = MListAt(list, 18);
    FocusOn(world_, 6 + 18);
    DlgCommand(kMetricsDelete);
    ASSERT_EQ(MListSize(list), 24);
    EXPECT_EQ(MListAt(list, 17), eighteenth);
    // A check box that lost the focus last: Insert line does nothing.
    FocusOn(world_, 6 + 9 + 1);
    FocusOn(world_, kMetricsInsert);
    DlgCommand(kMetricsInsert);
    EXPECT_EQ(MListSize(list), 24);
    // The Apply to field of row 0 lost it to the button: a copy of entry
    // 15 goes in above it.
    FocusOn(world_, apply);
    FocusOn(world_, kMetricsInsert);
    DlgCommand(kMetricsInsert);
    ASSERT_EQ(MListSize(list), 25);
    EXPECT_EQ(MEOffset(MListAt(list, 15)), MEOffset(MListAt(list, 16)));
    DlgCommand(2);
  });
  RunRowAssistance(font_, 0, nullptr, false);
  EXPECT_EQ(MListSize(TagDictGet(doc_, tag::MetEqu)), 25);
}

TEST_F(RowWindowsTest, OlderLineFormReadAndWritten) {
  // Inside a kerning block: appended to list 0 by the kerning window,
  // skipped by the metrics window.  Rows whose numbers do not fit their
  // fields, or carry unknown flags, are skipped; more than 16 numbers wrap.
  const std::string file =
      "KernEquData1\r65 0.000000 512 (A) NewEquItem\r"
      "65 0 1e300 (B) NewEquItem\r"
      "70000 0 512 (B) NewEquItem\r"
      "66 0 16386 (B) NewEquItem\r"
      "66.5 0 512 (B) NewEquItem\r"
      "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 66 0 512 (B) NewEquItem\r"
      "KernEquData1End\r\r"
      "KernEquData2\r86 0 512 (V\\)) NewEquItem\rKernEquData2End\r\r";
  for (int kind : {0, 1}) {
    Obj e0 = NewEquivalenceList(), t0 = Send<sel::NewMList_t>(kClass_MListExt);
    Obj e1 = NewEquivalenceList(), t1 = Send<sel::NewMList_t>(kClass_MListExt);
    ReadRowEquBytes(file, font_, kind, e0, t0, e1, t1);
    if (kind == 0) {
      EXPECT_EQ(MListSize(e0), 0);
    } else {
      ASSERT_EQ(MListSize(e0), 2);
      EXPECT_EQ(MEBase(MListAt(e0, 0)), 65);
      EXPECT_EQ(MEFlags(MListAt(e0, 0)), 512);
      EXPECT_EQ(MEOffset(MListAt(e0, 0)), 0);
      EXPECT_TRUE(MEContainsChar(MListAt(e0, 0), 0x41));
      EXPECT_EQ(TextOf(t0, 0), "A");
      EXPECT_EQ(MEBase(MListAt(e0, 1)), 66);
      ASSERT_EQ(MListSize(e1), 1);
      EXPECT_EQ(TextOf(t1, 0), "V)");
    }
    for (Obj l : {e0, t0, e1, t1}) MListFreeWithItems(l);
  }

  // Saved and loaded again in the same window: offsets as stored.
  PutMetricItems(2);
  SetEquivalenceFilePrompts({[](int) { return std::string(); }, nullptr});
  static std::string* path = &path_;
  SetEquivalenceFilePrompts({[](int) { return *path; }, [](Obj, int) { return *path; }});
  SetDialogRunHook([&](int) {
    Type(world_, 6 + 4, "\xC3\x80(");
    DlgCommand(kItemSave);
    DlgCommand(kItemLoad);
    Obj list = RowAssistEntries(0);
    ASSERT_EQ(MListSize(list), 4);
    EXPECT_EQ(MEOffset(MListAt(list, 3)), DoubleToFixed(1));
    EXPECT_EQ(TextOf(RowAssistTexts(0), 2), "\xC3\x80(");
    DlgCommand(2);
  });
  RunRowAssistance(font_, 0, nullptr, false);
  EXPECT_EQ(FileBytes(),
            "MetricEquData\n65 0.000000 4354 (\xC3\x80\\() NewEquItem\n65 1.000000 4354 (\xC3\x80) NewEquItem\n"
            "MetricEquDataEnd\n\n");
}

TEST_F(RowWindowsTest, MembersTextAndSimplify) {
  Obj item = NewEquivalenceItem(0x41, 0, kMELinkAll);
  Send<sel::MEAddChar_t>(item, 0x2C);
  Send<sel::MEAddRange_t>(item, 0x41, 0x43);
  Send<sel::MEAddChar_t>(item, 0x56);
  EXPECT_EQ(RowMembersText(font_, item), "', A-C V");
  ObjectFree(item);

  // OK rewrites each text from the glyphs it names.
  PutMetricItems(1);
  SetDialogRunHook([&](int) {
    Type(world_, 6 + 4, "A junk\xE2\x98\x83 \xC3\x81");
    DlgCommand(1);
  });
  RunRowAssistance(font_, 0, nullptr, false);
  EXPECT_EQ(TextOf(TagDictGet(doc_, tag::MetEquString), 0), "A\xC3\x81");
}

}  // namespace equivalence_row_windows_test
}  // namespace
}  // namespace kip
