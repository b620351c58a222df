// Hint Information and Common Stems run on the scripted dialog backend.
#include "kip/model/hint_dialogs.h"

#include <gtest/gtest.h>

#include "hint_test_support.h"
#include "kip/model/hints.h"
#include "kip/model/model_arrays.h"
#include "kip/runtime/dialogs.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"
#include "scripted_dialog.h"

namespace kip {
namespace {

using testing::Control;
using testing::Type;

using ::kip::testing::F;

// Runs both dialogs without a screen: a scripted backend supplies the controls, and a run hook set
// by each test plays the user while the dialog call is in progress. The hook reads controls, types
// or picks, and must finish with DlgCommand(1) to confirm or DlgCommand(2) to cancel. After the
// call returns, the test checks the answer and the hints or font entries the dialog left behind.
class HintDialogsTest : public testing::ModelDocumentTest {
 protected:
  void SetUp() override {
    ModelDocumentTest::SetUp();
    world_.templates[kHintInfoTemplate] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 33,
                                           50, 52, 54, 56};
    world_.templates[kCommonStemsTemplate] = {1, 2, 17, 18, 19, 20, 21, 26, 27, 28, 29};
    world_.strs[kHintTypeList] = {"Vertical stem", "Horizontal stem", "Vertical serif", "Horizontal serif"};
    testing::InstallScriptedDialogs(world_);
    // With em and user em both 1000, stored and displayed units are the same, so the expected
    // texts can be read straight from the stem edges.
    TagDictPutLong(font_, tag::em, 0, 1000);
    TagDictPutLong(font_, tag::UserEm, 0, 1000);
  }
  void TearDown() override {
    while (DlgIsActive()) DlgEnd();
    // The hooks capture locals of the test by reference, so none may stay installed after it ends.
    SetDialogRunHook(nullptr);
    SetDialogBackendFactory(nullptr);
    ModelDocumentTest::TearDown();
  }
  // Character 65 with vertical stems (10.04, 60) and (100, 150) and one
  // horizontal stem (0, 20); the hints count in the font's statistics.
  Obj Hinted(int32_t n = 65) {
    Obj ch = FontGetChar(font_, n, nullptr, 1);
    Obj hints = NewCharHintObject();
    TagDictPutObj(ch, tag::hints, kTagPutAdopt, hints);
    Obj v = Send<sel::GetHintOfType_t>(hints, kHintVStem, 0);
    StemPut(v, 0, {kHintVertical, F(10.04), F(60)});
    StemPut(v, 1, {kHintVertical, F(100), F(150)});
    StemPut(Send<sel::GetHintOfType_t>(hints, kHintHStem, 0), 0, {kHintHorizontal, 0, F(20)});
    Send<sel::SetCharHintFlags_t>(hints, kHintStateEdited);
    TagDictPutLong(ch, tag::flags, kTagOpOr, kCharHintsCurrent);
    // Comes after the stems are in place, since the statistics take in the hints as they are at
    // this call.
    FontStatsAddHints(font_, hints);
    return ch;
  }
  // The user chooses entry (from 1) of a popup.
  void Pick(int item, int entry) {
    // Entries count from 1 but the control's selection from 0, so entry 2 is stored as 1. It is
    // set before the notification so that the dialog finds the new choice.
    Control(world_, item).selection = entry - 1;
    DlgCommand(item, kNotifySelChange);
  }
  testing::ScriptedWorld world_;
};

TEST_F(HintDialogsTest, UntouchedDialogChangesNothing) {
  Obj ch = Hinted();
  // The dialog opens on the selected hint, which is why the horizontal stem shows first and not
  // the first vertical one.
  HintSetFlags(CharHintList(CharGetHints(ch), kHintHStem), 0, kHintSelected, 0);
  testing::HintSnapshot before = testing::Snapshot(CharGetHints(ch));
  std::get<0>(before.lists[1][0]) &= static_cast<uint16_t>(~kHintSelected);  // the dialog leaves none selected
  SetDialogRunHook([&](int) {
    EXPECT_EQ(DItemPopupGetSelection(5), 2) << "the selected horizontal stem is current";
    EXPECT_EQ(Control(world_, 33).text, "1/1");
    EXPECT_EQ(Control(world_, 8).text, "20.0");
    EXPECT_FALSE(Control(world_, 10).visible);
    // The first vertical stem, shown to one decimal.
    Pick(5, 1);
    // 10.04 is shown as 10.0. Confirming must not store the rounded text, or the snapshots at the
    // end would differ.
    EXPECT_EQ(Control(world_, 6).text, "10.0");
    EXPECT_EQ(Control(world_, 33).text, "1/2");
    // At stem 1 of 2 there is a next one but none before it.
    EXPECT_TRUE(Control(world_, 3).enabled);
    EXPECT_FALSE(Control(world_, 4).enabled);
    DlgCommand(1);
  });
  // Confirmed with OK, yet the answer is false because no hint was changed.
  EXPECT_FALSE(HintInfoDialog(ch, nullptr));
  testing::HintSnapshot after = testing::Snapshot(CharGetHints(ch));
  EXPECT_EQ(after, before);
}

// A typed value stays pending while the same field is in use: 12.5 reaches the stem only when
// field 8 is typed in, and until then the list still holds 10.04.
TEST_F(HintDialogsTest, EditingAFieldIsTakenWhenAnotherIsUsed) {
  Obj ch = Hinted();
  SetDialogRunHook([&](int) {
    Type(world_, 6, "12.5");
    Type(world_, 6, "12.5");  // the same field again: nothing stored yet
    EXPECT_EQ(StemAt(CharHintList(CharGetHints(ch), 0), 0).e1, F(10.04));
    Type(world_, 8, "60");
    EXPECT_EQ(StemAt(CharHintList(CharGetHints(ch), 0), 0).e1, F(12.5));
    EXPECT_TRUE(Control(world_, 22).enabled);
    DlgCommand(3);  // next
    EXPECT_EQ(Control(world_, 33).text, "2/2");
    // Flip swaps the edges of the current stem, so the second one goes from (100, 150) to (150,
    // 100).
    DlgCommand(17);  // flip
    DlgCommand(1);
  });
  EXPECT_TRUE(HintInfoDialog(ch, nullptr));
  Obj list = CharHintList(CharGetHints(ch), 0);
  EXPECT_EQ(StemAt(list, 1).e1, F(150));
  EXPECT_EQ(StemAt(list, 1).e2, F(100));
  // The stem that was current when the dialog closed is not left selected.
  EXPECT_EQ(StemAt(list, 1).flags & kHintSelected, 0);
  EXPECT_EQ(CharHintState(CharGetHints(ch)), kHintStateEdited);
}

TEST_F(HintDialogsTest, AddRemoveAndMove) {
  Obj ch = Hinted();
  SetDialogRunHook([&](int) {
    Pick(5, 2);
    // With the list empty the counter reads 0/0, and the edge field, remove and flip are disabled;
    // add still works.
    DlgCommand(19);  // remove the only horizontal stem
    EXPECT_EQ(Control(world_, 33).text, "0/0");
    EXPECT_FALSE(Control(world_, 6).enabled);
    EXPECT_FALSE(Control(world_, 19).enabled);
    EXPECT_FALSE(Control(world_, 17).enabled);
    DlgCommand(18);  // add on the empty list
    EXPECT_EQ(Control(world_, 33).text, "1/1");
    EXPECT_EQ(Control(world_, 6).text, "0.0");
    Pick(5, 1);
    // The stem at 10.04 goes from index 0 to 1 and stays current, so the counter follows it to
    // 2/2.
    DlgCommand(21);  // back: the first stem moves one place later
    EXPECT_EQ(Control(world_, 33).text, "2/2");
    DlgCommand(1);
  });
  EXPECT_TRUE(HintInfoDialog(ch, nullptr));
  Obj hints = CharGetHints(ch);
  EXPECT_EQ(CharHintCount(hints, kHintHStem), 1);
  // The count is 1 as before, but this is the added stem with both edges at 0, not the removed one
  // from 0 to 20.
  EXPECT_EQ(StemAt(CharHintList(hints, 1), 0).e2, 0);
  EXPECT_EQ(StemAt(CharHintList(hints, 0), 1).e1, F(10.04));
  // Cancel answers unchanged.
  SetDialogRunHook([&](int) { DlgCommand(2); });
  EXPECT_FALSE(HintInfoDialog(ch, nullptr));
}

TEST_F(HintDialogsTest, CommonStemsShowWriteAndRecalculate) {
  Hinted(65);
  Hinted(66);
  // No stored widths: zeros; confirming them unchanged writes nothing.
  SetDialogRunHook([&](int) {
    // Items 17 and 18 show the two horizontal widths, 19 and 20 the two vertical ones.
    for (int item = 17; item <= 20; ++item) EXPECT_EQ(Control(world_, item).text, "0.00") << item;
    DlgCommand(1);
  });
  // Unlike Hint Information, this dialog answers true for a confirmation even when nothing was
  // written, so the check that the tag is missing carries the test.
  EXPECT_TRUE(CommonStemsDialog(font_));
  EXPECT_FALSE(TagDictKnown(font_, tag::UserStemSnapH));
  // Recalculate: the two commonest widths of each direction.
  SetDialogRunHook([&](int) {
    DlgCommand(21);
    // Both characters have a horizontal stem of width 20 and vertical stems of widths 49.96 and
    // 50; the commonest vertical width is expected as a whole 50.
    EXPECT_EQ(Control(world_, 17).text, "20.00");
    EXPECT_EQ(Control(world_, 19).text, "50.00");
    DlgCommand(1);
  });
  EXPECT_TRUE(CommonStemsDialog(font_));
  Obj h = TagDictGet(font_, tag::UserStemSnapH);
  Obj v = TagDictGet(font_, tag::UserStemSnapV);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MRealArrayGet(h, 0), F(20));
  EXPECT_EQ(MRealArrayGet(v, 0), F(50));
  // A damaged file: one element only; the missing one reads 0.
  Obj shortOne = NewMRealArray();
  MRealArrayAppend(shortOne, F(33));
  // Replaces the vertical array stored by the previous confirmation with one holding only 33, so
  // the second vertical field has no element to read.
  TagDictPutObj(font_, tag::UserStemSnapV, kTagPutAdopt, shortOne);
  SetDialogRunHook([&](int) {
    EXPECT_EQ(Control(world_, 19).text, "33.00");
    EXPECT_EQ(Control(world_, 20).text, "0.00");
    DlgCommand(2);
  });
  EXPECT_FALSE(CommonStemsDialog(font_));
}

}  // namespace
}  // namespace kip
