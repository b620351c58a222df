/*
 * Exercises the dialog runtime without real windows. A test describes items after DlgBegin,
 * installs a run hook and calls DlgRunModal, which runs the hook in place of a user; the hook
 * types text, sends commands and inspects the controls. Controls live in the fixture's
 * ScriptedWorld, while values also live in the description record, so assertions inside the hook
 * can compare both and those after the run read the record until DlgEnd drops it. Command 1
 * accepts and command 2 cancels, and DlgRunModal returns that number. Tests of the descriptions
 * alone skip the run.
 */
#include "kip/runtime/dialogs.h"

#include <gtest/gtest.h>

#include "kip/runtime/failure.h"
#include "recording_services.h"
#include "scripted_dialog.h"

namespace kip {
namespace {

using testing::Control;
using testing::ScriptedWorld;
using testing::Type;

// RecordFailure is a plain function with no fixture to reach, so the reported pairs are kept at
// namespace scope and SetUp has to empty them before each test.
std::vector<std::pair<int16_t, int32_t>> gReported;
void RecordFailure(int16_t code, int32_t value) { gReported.emplace_back(code, value); }

// Gives each test a fresh world of templates and controls, recorded alerts and an installed
// failure notifier. The runtime's hooks and record stack outlive a single test, so whatever is
// installed here or in a test body is taken out again in TearDown.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A template number maps to the item numbers that get controls. Templates 100 and 200 serve as
    // dialogs; 301 and 302 serve as pages. Numbers such as 77 and 99 are left out of template 100
    // so that tests can ask for items that do not exist.
    world.templates[100] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    world.templates[200] = {1, 2, 30};
    world.templates[301] = {40};
    world.templates[302] = {50};
    testing::InstallScriptedDialogs(world);
    SetDialogFailureNotifier(&RecordFailure);
    gReported.clear();
  }
  // A test that stops at a failed ASSERT can leave records open, and some tests leave them on
  // purpose, so the loop ends records until the stack is empty. The hooks go next: a run hook
  // captures locals of a finished test by reference, and the scripted backend works on the world
  // member, which is about to be destroyed.
  void TearDown() override {
    while (DlgIsActive()) DlgEnd();
    SetDialogRunHook(nullptr);
    SetDialogBackendFactory(nullptr);
    SetDialogFailureNotifier(nullptr);
  }
  ScriptedWorld world;
  testing::RecordingServices services;
  FailFrame frame;
};

// Sends OK three times from one hook call. "12a" cannot be read, so the dialog stays, the focus
// goes to the field and one alert is recorded. "6000" is above the maximum of 5000, so the text is
// cut to "5000" and a different alert follows, still without closing. "4000" passes and ends the
// run with 1.
TEST_F(DialogsTest, BadIntegerKeepsTheDialogAndAlerts) {
  DlgBegin();
  // Value 10 with the range 0 to 5000; the upper bound is what "6000" is later cut to.
  DItemDefine(3, kDItemInteger, 0x03, 10, 0, 5000, 0, {});
  int rounds = 0;
  SetDialogRunHook([&](int) {
    Type(world, 3, "12a");
    DlgCommand(1);
    ++rounds;
    EXPECT_EQ(world.ended.size(), 0u);
    EXPECT_EQ(world.focus, 3);
    ASSERT_EQ(services.alerts.size(), 1u);
    EXPECT_EQ(services.alerts[0].messageKey, "The value is bad.");
    EXPECT_EQ(services.alerts[0].flags, 0x20u);
    Type(world, 3, "6000");
    DlgCommand(1);
    EXPECT_EQ(Control(world, 3).text, "5000");
    EXPECT_EQ(services.alerts.back().messageKey, "The value was out of bounds.");
    Type(world, 3, "4000");
    DlgCommand(1);
  });
  EXPECT_EQ(DlgRunModal(100), 1);
  // One round shows that a refused OK returns to the hook that sent it and does not start the hook
  // again.
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(DItemGetValue(3), 4000);
  DlgEnd();
  EXPECT_FALSE(DlgIsActive());
}

// A field on a hidden page cannot usefully take the focus, so a failed OK has to select the right
// tab as well. The route from the field to its tab is the link set up below.
TEST_F(DialogsTest, BadFieldOnATabBringsTheTabForwardFirst) {
  world.lists["TABS"] = {"One", "Two", "Three"};
  world.templates[303] = {60};
  DlgBegin();
  DlgSetupTabControl(4, 1, "TABS", {301, 302, 303});
  DItemDefineInteger(60, 1, 0, 10);
  // The list has two parts, each ended by -1: pairs of item and value, then the items they apply
  // to. Here item 60 is tied to item 4 having the value 3, which is the third tab, page 303.
  DItemSetLinkValues({4, 3, -1, 60, -1});
  std::vector<std::pair<int, int>> events;
  DItemSetAction([&](int event, int item) { events.emplace_back(event, item); }, {4, -1});
  SetDialogRunHook([&](int) {
    EXPECT_EQ(Control(world, 4).titles, (std::vector<std::string>{"One", "Two", "Three"}));
    Control(world, 60).text = "x";
    DlgCommand(1);
    // The control counts tabs from 0 and the description from 1, so the linked value 3 appears
    // here as selection 2.
    EXPECT_EQ(Control(world, 4).selection, 2);
    EXPECT_EQ(world.focus, 60);
    DlgCommand(2);
  });
  EXPECT_EQ(DlgRunModal(100), 2);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], std::make_pair(0, 4));  // set-up
  // The tab's action must also have seen event 16 for item 4 at some point in the run; its place
  // in the sequence is left open, unlike the set-up event, which has to come first.
  EXPECT_NE(std::find(events.begin(), events.end(), std::make_pair(16, 4)), events.end());
  // Page questions are still answered after the run, because the record stays current until
  // DlgEnd. Valid indexes are 0 to 2, and anything outside gives the window 0.
  EXPECT_EQ(DlgCurPageCount(), 3);
  EXPECT_EQ(DlgCurPageWindow(3), 0);  // an index equal to the count is refused
  EXPECT_NE(DlgCurPageWindow(2), 0);
  EXPECT_EQ(DlgCurPageWindow(-1), 0);
  DlgEnd();
}

// OK first checks the fields and then asks the validation callback. The value 1 lies within 0 to
// 9, so the callback is reached, and its false answer brings the dialog to the top and leaves it
// running. Cancel skips both steps: the text "bad" raises no alert and the callback count stays at
// 1.
TEST_F(DialogsTest, RefusingValidationKeepsTheDialogInFrontAndCancelNeverValidates) {
  DlgBegin();
  DItemDefine(3, kDItemInteger, 0x03, 1, 0, 9, 0, {});
  int asked = 0;
  SetDialogRunHook([&](int) {
    DlgCommand(1);
    EXPECT_EQ(world.broughtToTop, 1);
    EXPECT_TRUE(world.ended.empty());
    Control(world, 3).text = "bad";
    DlgCommand(2);
  });
  EXPECT_EQ(DlgRunModal(100, [&] { ++asked; return false; }), 2);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(services.alerts.empty());
  DlgEnd();
}

// Opens a second dialog from inside a button's action. DlgBegin pushes a new record, so the inner
// items do not disturb the outer ones, yet an item number unknown to the inner record is still
// found further out. DlgEnd must pop just the inner record, or the OK that follows in the outer
// hook would act on the wrong dialog.
TEST_F(DialogsTest, NestedDialogReachesOuterItemsAndEndReturnsToTheOuterRecord) {
  DlgBegin();
  DItemDefineInteger(3, 42, 0, 100);
  DItemDefineButton(5);
  int inner = 0;
  DItemSetAction([&](int event, int) {
    // The action is also called at set-up. Without this test the nested dialog would open before
    // the outer one is running.
    if (event != kDIEventUsed) return;
    DlgBegin();
    EXPECT_EQ(DlgDepth(), 2);
    DItemDefineCheck(30, 1);
    // There is one run hook for the runtime, so the inner dialog needs its own installed before
    // its run. The template number passed in confirms that this hook is serving dialog 200.
    SetDialogRunHook([&](int t) {
      EXPECT_EQ(t, 200);
      EXPECT_EQ(DItemGetValue(3), 42);  // the outer item
      DlgCommand(1);
    });
    inner = DlgRunModal(200);
    DlgEnd();
    EXPECT_EQ(DlgDepth(), 1);
    EXPECT_EQ(DItemGetValue(3), 42);
  }, {5, -1});
  // The first command returns after the nested dialog has closed, and the second then accepts the
  // outer one. If the button's action did not run, inner would stay 0 and the check after the run
  // would fail.
  SetDialogRunHook([&](int) { DlgCommand(5); DlgCommand(1); });
  EXPECT_EQ(DlgRunModal(100), 1);
  EXPECT_EQ(inner, 1);
  DlgEnd();
}

// Fills the stack to kDialogStackDepth and asks for one more record. The refusal must come before
// anything changes: the depth is the same, the begin hook has not run again, and item 9 of the top
// record still answers 1.
TEST_F(DialogsTest, SeventhDescriptionIsRefusedAndTheStackUnchanged) {
  int begun = 0;
  DlgSetBeginEndHooks([&] { ++begun; }, nullptr);
  for (int i = 0; i < kDialogStackDepth; ++i) DlgBegin();
  DItemDefineCheck(9, 1);
  CaughtFailure caught = CatchFailure([] { DlgBegin(); });
  EXPECT_TRUE(caught.failed);
  EXPECT_EQ(caught.code, -108);
  EXPECT_EQ(DlgDepth(), kDialogStackDepth);
  EXPECT_EQ(begun, kDialogStackDepth);
  EXPECT_EQ(DItemGetValue(9), 1);
  // The begin hook refers to the local counter, so it is removed before the test returns.
  DlgSetBeginEndHooks(nullptr, nullptr);
  // DlgCancelEnd drops one record. The rest are left for TearDown to end.
  DlgCancelEnd();
  EXPECT_EQ(DlgDepth(), kDialogStackDepth - 1);
}

// An action that raises inside a running dialog must not let the failure escape DlgRunModal. It
// comes back as result 2, the same as a cancel, and the notifier receives the code and value, here
// -39 and 7.
TEST_F(DialogsTest, FailuresCloseAsCancelAndAreReported) {
  DlgBegin();
  DItemDefineButton(5);
  DItemSetAction([](int event, int) {
    if (event == kDIEventUsed) RaiseFailure(-39, 7);
  }, {5});
  SetDialogRunHook([&](int) { DlgCommand(5); });
  EXPECT_EQ(DlgRunModal(100), 2);
  ASSERT_EQ(gReported.size(), 1u);
  EXPECT_EQ(gReported[0].first, -39);
  EXPECT_EQ(gReported[0].second, 7);
  DlgEnd();

  // A failure at set-up never shows the dialog; a cancel (0) is not reported.
  DlgBegin();
  DItemDefineButton(5);
  DItemSetAction([](int event, int) {
    if (event == kDIEventSetup) RaiseFailure(0, 0);
  }, {5});
  bool ran = false;
  SetDialogRunHook([&](int) { ran = true; });
  EXPECT_EQ(DlgRunModal(100), 2);
  EXPECT_FALSE(ran);
  // The count is still the 1 left by the first half, so the failure with code 0 added nothing.
  EXPECT_EQ(gReported.size(), 1u);
  DlgEnd();
}

// Code -108 covers both cases. The first call names a template that exists but has no record to
// run with; the second has a record but template 999 is unknown. That failure leaves the record
// open, so it still needs its DlgEnd.
TEST_F(DialogsTest, MissingTemplateAndNoRecordRaise) {
  EXPECT_EQ(CatchFailure([] { DlgRunModal(100); }).code, -108);
  DlgBegin();
  CaughtFailure caught = CatchFailure([] { DlgRunModal(999); });
  EXPECT_TRUE(caught.failed);
  EXPECT_EQ(caught.code, -108);
  DlgEnd();
  DlgCancelEnd();  // nothing current: nothing happens
}

// Works on the record alone, with no dialog running, so the answers come from the descriptions and
// not from controls.
TEST_F(DialogsTest, DescriptionsLookUpAndStore) {
  DlgBegin();
  DItemDefineCheck(5, 1);
  DItemDefineCheck(5, 0);  // the first description holds
  EXPECT_EQ(DItemGetValue(5), 1);
  DItemDefineCheck(1, 1);  // never found by number
  EXPECT_FALSE(DItemExists(1));
  // A radio group is one description covering items 6 to 8 with 7 selected. Looking up 8, which is
  // not the group's first number, still finds it.
  DItemDefineRadios(6, 8, 7);
  DItemDesc d;
  EXPECT_TRUE(DItemLookup(8, &d));
  EXPECT_EQ(d.kind, kDItemRadios);
  // A failed lookup fills the result too: the number asked for, kind -1 and no flags. The group
  // found just before therefore cannot be mistaken for the answer.
  EXPECT_FALSE(DItemLookup(77, &d));
  EXPECT_EQ(d.item, 77);
  EXPECT_EQ(d.kind, -1);
  EXPECT_EQ(d.flags, 0);
  // Undescribed items give none results.
  EXPECT_EQ(DItemGetValue(77), 0);
  EXPECT_EQ(DItemGetText(77), "");
  EXPECT_EQ(DItemPopupCount(77), 0);
  DItemSetValue(77, 5);
  // Without an action, 0x08 and 0x10 are cleared.
  DItemDefine(9, kDItemButton, 0x19, 0, 0, 0, 0, {});
  EXPECT_TRUE(DItemLookup(9, &d));
  EXPECT_EQ(d.flags, 0x01);
  // Fixed values are rounded to their decimals; fixed ranges stay inside.
  DItemDefineFixed(10, static_cast<int32_t>(1.23456 * 65536), 0, 100 << 16);
  EXPECT_EQ(DItemGetValue(10), (123 * 65536 + 50) / 100);
  // Each bound lands one step inside the 32-bit limits: INT32_MIN becomes -0x7FFFFFFF and
  // INT32_MAX becomes 0x7FFFFFFE.
  DItemSetRangeFixed(10, INT32_MIN, INT32_MAX);
  EXPECT_EQ(DItemGetMinimum(10), -0x7FFFFFFF);
  EXPECT_EQ(DItemGetMaximum(10), 0x7FFFFFFE);
  EXPECT_EQ(DItemGetFixedMinimum(5), -32627 * 65536);
  // Tabs keep at most seven pages.
  DlgSetupTabControl(11, 1, "T", {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(DItemTabCount(11), 7);
  // Lists end at a negative number and stop at their limits.
  DItemSetMembers(5, {});
  DItemDefineButton(12);
  // Seven numbers stand before the -1 and five are kept, so the limit cuts the list before its end
  // mark does. The 8 after the mark is outside the list in any case.
  DItemAddLinks(12, {1, 2, 3, 4, 5, 6, 7, -1, 8});
  DItemLookup(12, &d);
  EXPECT_EQ(d.companions.size(), 5u);
  // Six item and value pairs are given for item 12, and the sixth is dropped by the limit of five.
  DItemSetLinkValues({1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, -1, 12, -1});
  DItemLookup(12, &d);
  EXPECT_EQ(d.linkItems.size(), 5u);
  DlgEnd();
}

// The numbers 0 to 149 are offered and the first hundred kept, so the last one is 99. Zero is an
// ordinary member, since a negative number is what ends the list.
TEST_F(DialogsTest, MembersPastOneHundredAreIgnored) {
  DlgBegin();
  DItemDefineButton(12);
  std::vector<int> many;
  for (int i = 0; i < 150; ++i) many.push_back(i);
  DItemSetMembers(12, many);
  DItemDesc d;
  DItemLookup(12, &d);
  EXPECT_EQ(d.members.size(), 100u);
  EXPECT_EQ(d.members.back(), 99);
  // A second call replaces the members and does not append to them; the -1 hides the 5.
  DItemSetMembers(12, {3, 4, -1, 5});
  DItemLookup(12, &d);
  EXPECT_EQ(d.members, (std::vector<int16_t>{3, 4}));
  DlgEnd();
}

// Follows values from their descriptions to the shown text and back, including spin steps and
// typing, with a range, a unit or a decimal count attached.
TEST_F(DialogsTest, ShownValuesAndFieldLengths) {
  world.strs[9001] = {"A", "B", "C", "D", "E"};
  DlgBegin();
  DItemDefineHex(3, 255, 0, 0xFFFF);
  // 0x12345 is above the maximum 0xFFFF, and the field is left empty instead of showing a
  // shortened number. The 255 above it is padded to four digits.
  DItemDefineHex(4, 0x12345, 0, 0xFFFF);
  DItemDefineInteger(5, 7, -100, 5000);
  DItemSetUnitText(5, " u");
  DItemDefinePopupRes(6, 9001, 9);
  // 3 << 15 is 98304, which is 1.5 with 16 fraction bits. Two places are allowed, but the trailing
  // zero is not shown.
  DItemDefineFixedPlaces(7, 3 << 15, 0, 10 << 16, 2);
  DItemDefineSpin(8, 5);
  SetDialogRunHook([&](int) {
    EXPECT_EQ(Control(world, 3).text, "00FF");
    EXPECT_EQ(Control(world, 4).text, "");
    EXPECT_EQ(Control(world, 5).text, "7 u");
    // The longest numbers in the range, "-100" and "5000", have four characters, and the unit " u"
    // adds two. The limit has to count the unit because it is part of the control's text.
    EXPECT_EQ(Control(world, 5).maxLength, 4 + 2);
    EXPECT_EQ(Control(world, 6).selection, 4);  // 9 of 5 selects the fifth
    EXPECT_EQ(Control(world, 7).text, "1.5");
    EXPECT_EQ(DItemGetString(5), "7");
    DlgSpinDelta(8, 1);
    EXPECT_EQ(Control(world, 5).text, "8 u");
    // 8 + 0x7FFFFFFF does not fit in 32 bits. The step must stop at the maximum of 5000 and not
    // wrap to a negative number; the opposite step stops at -100.
    DlgSpinDelta(8, 0x7FFFFFFF);
    EXPECT_EQ(Control(world, 5).text, "5000 u");
    DlgSpinDelta(8, -0x7FFFFFFF);
    EXPECT_EQ(Control(world, 5).text, "-100 u");
    // Typing is filtered with the caret kept before the unit.
    Type(world, 5, "-1x2 u");
    EXPECT_EQ(Control(world, 5).text, "-12 u");
    EXPECT_EQ(Control(world, 5).caret, 3);
    Type(world, 3, "99999999999");  // beyond 32 bits: bad, never wrapped
    // The result pointer may be null when just the verdict is wanted.
    EXPECT_FALSE(DItemReadValue(3, nullptr));
    EXPECT_FALSE(DItemReadComboValue(3, nullptr));
    EXPECT_EQ(DItemGetComboEnteredValue(3), DItemGetEnteredValue(3));
    EXPECT_TRUE(DItemEnsureCapacity(200));
    EXPECT_EQ(DItemStatus(3), "The value is bad.");
    DlgCommand(2);
  });
  EXPECT_EQ(DlgRunModal(100), 2);
  // The selection 9 was cut to the five entries in the record as well as in the control, so it
  // reads 5 even after a cancel.
  EXPECT_EQ(DItemPopupGetSelection(6), 5);
  DlgEnd();
}

// The selection is a 1-based position, so it has to move when entries come or go before it. It
// starts on "c" and must stay on "c" until that entry is itself deleted, which gives 0.
TEST_F(DialogsTest, PopupInsertsAndDeletesKeepTheSelectedEntry) {
  struct Step {
    char op;  // i insert, d delete
    int position;
    int expected;
  };
  // Position p inserts after entry p. Inserting at 0 moves "c" from 3 to 4 and inserting at 3
  // moves it to 5, while 5 puts the entry behind it. The out-of-range positions -1 and 0x8000 do
  // not disturb it. Deleting entry 1 brings it back to 4, deleting 6 is behind it, and deleting 4
  // removes it.
  const Step steps[] = {{'i', 0, 4}, {'i', 3, 5}, {'i', 5, 5}, {'i', -1, 5}, {'i', 0x8000, 5},
                        {'d', 1, 4}, {'d', 6, 4}, {'d', 4, 0}};
  DlgBegin();
  DItemDefinePopupText(6, "a\nb\nc\nd", 3);
  SetDialogRunHook([&](int) {
    EXPECT_EQ(DItemPopupCount(6), 4);
    for (const Step& s : steps) {
      if (s.op == 'i')
        DItemPopupInsert(6, "new", s.position, 9);
      else
        DItemPopupDelete(6, s.position);
      EXPECT_EQ(DItemPopupGetSelection(6), s.expected) << s.op << s.position;
      // The record and the control each keep a list of entries, and they must have the same length
      // after every step.
      EXPECT_EQ(static_cast<int>(Control(world, 6).entries.size()), DItemPopupCount(6));
    }
    DlgCommand(2);
  });
  DlgRunModal(100);
  EXPECT_EQ(DItemPopupFindData(6, 9), 3);  // a, b, then the first inserted entry left
  DlgEnd();
}

// Item 9 allows one checked entry and item 10 any number. Adding three checked entries to each
// leaves just the last one checked in item 9.
TEST_F(DialogsTest, CheckListsSingleAndMultipleChoice) {
  DlgBegin();
  DItemDefineCheckList(9, false);
  DItemDefineCheckList(10, true);
  for (const char* key : {"a", "b", "c"}) {
    CheckListAddItem(9, key, true);
    CheckListAddItem(10, key, true);
  }
  SetDialogRunHook([&](int) {
    // Turns the entries read back into a string of 1s and 0s, with the first entry at the left.
    auto states = [&](int item) {
      std::string s;
      for (const auto& e : DItemCheckListRead(item)) s += e.checked ? '1' : '0';
      return s;
    };
    EXPECT_EQ(states(9), "001");
    EXPECT_EQ(states(10), "111");
    ListViewSetChecked(9, 0, true);
    EXPECT_EQ(states(9), "100");
    // Index -1 names no entry; clearing it in the single-choice list leaves nothing checked.
    ListViewSetChecked(9, -1, false);
    EXPECT_EQ(states(9), "000");
    ListViewSetChecked(10, 1, false);
    EXPECT_EQ(states(10), "101");
    ListViewSetAllChecks(10, false);
    EXPECT_EQ(states(10), "000");
    // A click in a single-choice list leaves only the clicked entry checked.
    ListViewSetChecked(9, 2, true);
    // A control changes its own check mark before it reports a click, so the test sets the mark by
    // hand and then reports. At that moment entries 1 and 2 are both checked.
    Control(world, 9).checks[1].checked = true;
    DlgCheckListClicked(9, 1);
    EXPECT_EQ(states(9), "010");
    DlgCommand(1);
  });
  DlgRunModal(100);
  DlgEnd();
}

// Covers the kinds whose state is not a typed number. Changes made to the controls reach the
// descriptions when OK is sent, and the checks after the run read them there.
TEST_F(DialogsTest, DatesRadiosSlidersAndTexts) {
  DlgBegin();
  // The date needs more than 32 bits, so a conversion to a shorter type on the way to the control
  // would show.
  DItemDefineDate(3, 0x1'2345'6789LL);
  DItemDefineRadios(4, 6, 5);
  DItemDefineSlider(7, 5, 0, 10, 2);
  DItemDefineEdit(8, "hello");
  DItemDefineStatic(9);
  std::vector<int> used;
  // The action is attached to 4, the first number of the group, but receives the button that was
  // chosen, 6.
  DItemSetAction([&](int e, int item) { if (e == 1) used.push_back(item); }, {4});
  SetDialogRunHook([&](int) {
    EXPECT_EQ(Control(world, 3).date, 0x1'2345'6789LL);
    EXPECT_EQ(Control(world, 5).check, 1);
    EXPECT_EQ(Control(world, 7).page, 2);
    Control(world, 3).date = 42;
    DlgCommand(6);
    DlgCommand(6);  // the selected one again: no action
    EXPECT_EQ(Control(world, 6).check, 1);
    EXPECT_EQ(Control(world, 5).check, 0);
    Control(world, 7).position = 9;
    Control(world, 8).text = "changed";
    DItemSetText(9, "static");
    DlgCommand(1);
  });
  EXPECT_EQ(DlgRunModal(100), 1);
  EXPECT_EQ(DItemGetDate(3), 42);
  EXPECT_EQ(DItemGetValue(4), 6);
  EXPECT_EQ(used, std::vector<int>{6});
  EXPECT_EQ(DItemGetValue(7), 9);
  EXPECT_EQ(DItemGetText(8), "changed");
  DlgEnd();
}

// The text is 602 bytes with a two-byte character in the middle, so a cut or a split character
// would show in the comparison. The 600-byte unit checks that removing a long unit still leaves
// "1".
TEST_F(DialogsTest, TextsStayWhole) {
  // Texts longer than the old fixed buffers (259, 260, 519 bytes) pass whole.
  const std::string long_text = std::string(300, 'a') + "\xC3\xA9" + std::string(300, 'b');
  DlgBegin();
  DItemDefineEdit(8, long_text);
  DItemDefineInteger(3, 1, 0, 9);
  DItemSetUnitText(3, std::string(600, 'u'));
  SetDialogRunHook([&](int) {
    EXPECT_EQ(DItemGetString(8), long_text);
    EXPECT_EQ(DItemGetString(3), "1");
    DItemSetText(8, long_text + "!");
    DlgCommand(1);
  });
  DlgRunModal(100);
  EXPECT_EQ(DItemGetText(8), long_text + "!");
  DlgEnd();
}

TEST_F(DialogsTest, EditFilterChangesTextAndCaret) {
  DlgBegin();
  DItemDefineEdit(8, "");
  // The filter edits the text and the caret in place and returns true when it changed them. False
  // means there is nothing to write back.
  DItemSetFilter(8, [](std::string& text, int& caret) {
    if (text.find(' ') == std::string::npos) return false;
    std::erase(text, ' ');
    caret = static_cast<int>(text.size());
    return true;
  });
  SetDialogRunHook([&](int) {
    Type(world, 8, "a b c");
    EXPECT_EQ(Control(world, 8).text, "abc");
    DlgCommand(2);
  });
  DlgRunModal(100);
  DlgEnd();
}

// The rectangles give x, y, width and height. Item 9 is at 180 and OK at 260, so collapsing at
// item 9 lifts both buttons by 80: OK to 180 and Cancel from 262 to 182, which keeps their 2-pixel
// offset. Their x positions stay.
TEST_F(DialogsTest, CollapseMovesOkAndCancelUpAndShrinksTheClientArea) {
  world.rects[1] = {300, 260, 50, 14};
  world.rects[2] = {240, 262, 50, 14};
  world.rects[9] = {10, 180, 100, 40};
  world.icons = {"CAUTION"};
  DlgBegin();
  DItemDefineButton(12);
  SetDialogRunHook([&](int) {
    DlgRect r;
    ASSERT_TRUE(DItemGetRect(9, &r));
    EXPECT_EQ(r.y, 180);
    FixRect f;
    ASSERT_TRUE(DItemGetFixRect(9, &f));
    EXPECT_EQ(f.left, IntToFixedSat(10));
    EXPECT_EQ(f.top, IntToFixedSat(180));
    // The fixed rectangle holds edges and not sizes: 10 + 100 gives the right edge and 180 + 40
    // the bottom.
    EXPECT_EQ(f.right, IntToFixedSat(110));
    EXPECT_EQ(f.bottom, IntToFixedSat(220));
    EXPECT_FALSE(DItemGetFixRect(77, &f));
    EXPECT_EQ(f.right, 0);
    DlgCollapseAt(9);  // OK was 80 pixels below the item's top
    EXPECT_EQ(Control(world, 1).rect.y, 180);
    EXPECT_EQ(Control(world, 1).rect.x, 300);
    EXPECT_EQ(Control(world, 2).rect.y, 182);
    EXPECT_EQ(world.clientWidth, 400);
    EXPECT_EQ(world.clientHeight, 220);
    r = {1, 2, 3, 4};
    EXPECT_FALSE(DItemGetRect(77, &r));  // no such control: zeroed
    EXPECT_EQ(r.width, 0);
    // A negative width is taken as 0.
    DlgSetClientSize(-5, 90);
    EXPECT_EQ(world.clientWidth, 0);
    DItemSetDefaultButton(12, true);
    EXPECT_TRUE(Control(world, 12).isDefault);
    DItemSetDefaultButton(12, false);
    EXPECT_FALSE(Control(world, 12).isDefault);
    EXPECT_TRUE(DItemSetIcon(12, "CAUTION"));
    EXPECT_EQ(Control(world, 12).icon, "CAUTION");
    // An unknown icon name is refused before the control changes, so the earlier icon stays.
    EXPECT_FALSE(DItemSetIcon(12, "NO_SUCH_ICON"));
    EXPECT_EQ(Control(world, 12).icon, "CAUTION");
    EXPECT_FALSE(DItemSetIcon(77, "CAUTION"));
    DlgCommand(2);
  });
  DlgRunModal(100);
  DlgEnd();
  // Without a dialog nothing is there to measure, move or grow.
  EXPECT_FALSE(DItemEnsureCapacity(10));
  DlgCollapseAt(9);
  EXPECT_FALSE(DItemGetRect(9, nullptr));
}

// Checks how text becomes a number, for a combo and for any control, and how a value crosses
// between items of different kinds.
TEST_F(DialogsTest, ComboNumbersIntegerParsingAndCopiedValues) {
  DlgBegin();
  DItemDefineCombo(8, "10\n20\n30", 1, "10", false);
  DItemSetComboKind(8, kDItemInteger, 0, 100, 0);
  DItemDefineInteger(5, 3, -100, 5000);
  DItemSetUnitText(5, " u");
  DItemDefineFixedPlaces(7, 0, -(100 << 16), 100 << 16, 2);
  DItemDefineEdit(4, "");
  DItemDefineEdit(10, "");
  DItemDefineCheck(11, 0);
  DItemDefineCheck(12, 0);
  SetDialogRunHook([&](int) {
    struct Case {
      const char* text;
      bool good;
      int32_t value;
    };
    // A combo's number is read as typed: never clamped to its range.
    const Case combo[] = {{"42", true, 42}, {"500", true, 500}, {"4x", false, 0}, {"-7", true, -7}};
    for (const Case& c : combo) {
      Control(world, 8).text = c.text;
      // Starting from -1 shows that a failed read stores 0 and does not leave the caller's
      // variable alone.
      int32_t v = -1;
      EXPECT_EQ(DItemReadComboNumber(8, &v), c.good) << c.text;
      EXPECT_EQ(v, c.value) << c.text;
      EXPECT_EQ(DItemGetComboNumber(8), c.value) << c.text;
    }
    Control(world, 8).text = "77";
    int32_t v = 0;
    ASSERT_TRUE(DItemReadComboNumber(8, &v));
    EXPECT_EQ(DItemGetValue(8), 77);  // the read went into the description
    EXPECT_FALSE(DItemReadComboNumber(5, &v));  // not a combo
    // Integer parsing of any control's text, the unit cut off.
    const Case integers[] = {{"-12", true, -12},          {"1.5", false, 0},
                             {"12a", false, 0},           {"", false, 0},
                             {"-", false, 0},             {"2147483647", true, INT32_MAX},
                             {"2147483648", false, 0},    {"99999999999999999999999", false, 0},
                             {"-2147483648", true, INT32_MIN}, {"-2147483649", false, 0}};
    for (const Case& c : integers) {
      Control(world, 4).text = c.text;
      EXPECT_EQ(DItemParseInteger(4, &v), c.good) << c.text;
      EXPECT_EQ(v, c.value) << c.text;
    }
    Control(world, 5).text = "77 u";
    ASSERT_TRUE(DItemParseInteger(5, &v));
    EXPECT_EQ(v, 77);
    // Copies convert between integer and fixed numbers; texts go as texts.
    Control(world, 5).text = "3 u";
    // The integer 3 becomes 3 << 16 in the fixed item. The last argument asks for the focus to
    // move to the target.
    DItemCopyValue(5, 7, true);
    EXPECT_EQ(Control(world, 7).text, "3");
    EXPECT_EQ(DItemGetValue(7), 3 << 16);
    EXPECT_EQ(world.focus, 7);
    Control(world, 7).text = "2.5";
    // Halves round upwards in both signs: 2.5 becomes 3 and, further down, -2.5 becomes -2.
    DItemCopyValue(7, 5, false);
    EXPECT_EQ(Control(world, 5).text, "3 u");
    Control(world, 7).text = "-2.5";
    DItemCopyValue(7, 5, false);
    EXPECT_EQ(Control(world, 5).text, "-2 u");
    Control(world, 4).text = "h\xC3\xA9llo";
    DItemCopyValue(4, 10, false);
    EXPECT_EQ(Control(world, 10).text, "h\xC3\xA9llo");
    EXPECT_EQ(DItemGetText(10), "h\xC3\xA9llo");
    Control(world, 11).check = 1;
    DItemCopyValue(11, 12, false);  // a check box copies its state
    EXPECT_EQ(Control(world, 12).check, 1);
    EXPECT_EQ(DItemGetValue(12), 1);
    DItemCopyValue(4, 99, true);    // undescribed: nothing
    DlgCommand(2);
  });
  DlgRunModal(100);
  DlgEnd();
}

// Runs several item kinds in one dialog and also calls their functions on items of another kind,
// which must do nothing.
TEST_F(DialogsTest, PopupSelectShowPagesTablesAndParameters) {
  world.tableSource = 5;
  DlgBegin();
  DItemDefinePopupText(6, "a\nb\nc", 1);
  DItemDefinePage(11, 301, 12);
  DItemDefineSpin(3, 5);
  DItemDefineTable(13, 5, 2);
  int drawnArea = 0;
  // The procedure captures nothing, so its result travels through the context pointer, here to
  // drawnArea.
  DItemDefineDrawn(14, [](int item, const DlgRect& box, void* context) {
    if (item == 14) *static_cast<int*>(context) = box.width * box.height;
  });
  SetDialogRunHook([&](int) {
    DItemPopupSelectShow(6, 9);  // cut to the count
    EXPECT_EQ(DItemPopupGetSelection(6), 3);
    EXPECT_EQ(Control(world, 6).shownEntry, 2);
    DItemPopupSelectShow(6, 2);
    EXPECT_EQ(Control(world, 6).shownEntry, 1);
    // The meaning of this number depends on the kind: a popup gives its selection, a spin the item
    // it steps, a page its index from 0. An item without a description also gives 0, so 0 alone
    // does not prove a first page.
    EXPECT_EQ(DItemGetParamShort(6), 2);
    EXPECT_EQ(DItemGetParamShort(3), 5);
    EXPECT_EQ(DItemGetParamShort(11), 0);  // the first page
    EXPECT_EQ(DItemGetParamShort(99), 0);
    const int handle = DlgCurPageWindow(0);
    ASSERT_GT(handle, 0);
    DItemShowPage(11, false);
    EXPECT_EQ(world.hiddenPages, std::vector<int>{handle});
    DItemShowPage(6, false);  // not a page: nothing
    // The range 10 to 12 takes in items that are not pages; they are passed over and the one page
    // is shown.
    DItemShowPageRange(true, 10, 12);
    EXPECT_EQ(world.shownPages, std::vector<int>{handle});
    // Reloading keeps the selected row while it exists.
    DItemTableSelectRow(13, 3);
    world.tableSource = 10;
    DItemTableReload(13);
    EXPECT_EQ(Control(world, 13).reloads, 1);
    EXPECT_EQ(DItemTableGetSelection(13), 3);
    world.tableSource = 2;
    DItemTableReload(13);
    EXPECT_EQ(DItemTableGetSelection(13), -1);
    DItemTableReload(6);  // not a table
    EXPECT_EQ(Control(world, 6).reloads, 0);
    // The drawn item's procedure reached the backend; redraws go to it only.
    ASSERT_TRUE(Control(world, 14).draw);
    // Calls the procedure as a backend would: a box of 30 by 20 must store 600.
    Control(world, 14).draw(14, DlgRect{0, 0, 30, 20}, &drawnArea);
    EXPECT_EQ(drawnArea, 600);
    DItemRedraw(14);
    DItemRedraw(6);
    EXPECT_EQ(Control(world, 14).redraws, 1);
    EXPECT_EQ(Control(world, 6).redraws, 0);
    // The table's parameter is its control, which exists during the run; after DlgEnd the answer
    // is null.
    EXPECT_EQ(DItemGetParam(13), static_cast<void*>(&Control(world, 13)));
    EXPECT_EQ(DItemGetParam(6), nullptr);
    DlgCommand(2);
  });
  DlgRunModal(100);
  DlgEnd();
  EXPECT_EQ(DItemGetParam(13), nullptr);
}


// Keys and lost focus reach only the items that asked for them, with
// DlgCurKey answering the key inside the action and nothing outside it;
// a report made while another action runs gives that action its command
// back.  Header widths go to the header's control only.
TEST_F(DialogsTest, KeysAndLostFocusReachTheItemsThatAskAndHeaderWidthsAreSet) {
  world.lists["HEAD"] = {"A", "B", " "};
  DlgBegin();
  DItemDefineEdit(3, "");
  DItemDefineEdit(4, "");
  DItemDefineEdit(5, "");
  DefineHeaderItem(6, "HEAD", 0, 0, 0);
  struct Seen {
    // One entry for each use of the action: the item it was given, the notification code, and the
    // key with whether there was one.
    int item, notify, key;
    bool hasKey;
  };
  std::vector<Seen> seen;
  DItemSetAction(
      [&](int event, int item) {
        if (event != kDIEventUsed) return;
        int key = 0, count = 0;
        const bool has = DlgCurKey(&key, &count);
        seen.push_back({item, DlgCurNotifyCode(), key, has});
        EXPECT_EQ(DlgCurNotifyItem(), item);
        if (has) EXPECT_EQ(count, 1);
        // Typing in 4 moves the focus to 3: 4's loss is reported inside.
        if (item == 4 && DlgCurNotifyCode() == kNotifyEditUpdate) {
          DItemFocus(3);
          EXPECT_EQ(DlgCurNotifyCode(), kNotifyEditUpdate);
          EXPECT_EQ(DlgCurCommandId(), 4);
        }
      },
      {3, 4, 5, 6, -1});
  // Items 3 to 4 ask for keys and focus losses. Item 5 has the same action but does not ask, so it
  // serves as the counterexample.
  DItemReportEvents(3, 4, kDIReportKeys | kDIReportFocusLoss);
  DItemSetHeaderWidth(6, 0, 10);  // not running yet: nothing
  SetDialogRunHook([&](int) {
    testing::FocusOn(world, 5);
    EXPECT_FALSE(testing::PressKey(world, kDlgKeyUp));  // 5 did not ask
    testing::FocusOn(world, 3);                         // 5's loss is not reported
    EXPECT_TRUE(testing::PressKey(world, kDlgKeyDown));
    // Key 0 is no key: it is refused and leaves no entry in seen.
    EXPECT_FALSE(DlgKey(3, 0));
    testing::FocusOn(world, 4);  // 3 reports its loss
    Type(world, 4, "x");
    // Both start at 1 so that the check can tell clearing from leaving them untouched.
    int key = 1, count = 1;
    EXPECT_FALSE(DlgCurKey(&key, &count));
    EXPECT_EQ(key, 0);
    EXPECT_EQ(count, 0);
    // Column 1 takes 52 and index -1 is ignored. The width 99999 is cut to 32767, and column 2,
    // which was not set, stays at -1.
    DItemSetHeaderWidth(6, 1, 52);
    DItemSetHeaderWidth(6, -1, 52);
    DItemSetHeaderWidth(3, 0, 52);  // no header
    DItemSetHeaderWidth(6, 0, 99999);
    EXPECT_EQ(Control(world, 6).titles, (std::vector<std::string>{"A", "B", " "}));
    EXPECT_EQ(Control(world, 6).columnWidths, (std::vector<int>{32767, 52, -1}));
    EXPECT_EQ(Control(world, 3).columnWidths, std::vector<int>{});
    DlgCommand(2);
  });
  world.templates[100].insert(6);
  DlgRunModal(100);
  // In order: the down key in 3, the loss when 3 gives way to 4, the typing in 4, and the loss
  // caused by the action itself.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].item, 3);
  EXPECT_EQ(seen[0].notify, kNotifyKeyDown);
  EXPECT_EQ(seen[0].key, kDlgKeyDown);
  EXPECT_TRUE(seen[0].hasKey);
  EXPECT_EQ(seen[1].item, 3);
  EXPECT_EQ(seen[1].notify, kNotifyKillFocus);
  EXPECT_FALSE(seen[1].hasKey);
  EXPECT_EQ(seen[2].item, 4);
  EXPECT_EQ(seen[2].notify, kNotifyEditUpdate);
  EXPECT_EQ(seen[3].item, 4);
  EXPECT_EQ(seen[3].notify, kNotifyKillFocus);
  DlgEnd();
  world.templates[100].erase(6);
}

}  // namespace
}  // namespace kip
