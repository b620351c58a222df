// Controls: the control base, buttons, scroll bars, list controls, popups,
// the search field, the toolbar's priority layout, link controls, link-value
// items and the layer list, driven offscreen with QTest.
#include "kip/app/controls.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "kip/app/link_control.h"
#include "kip/app/resources.h"
#include "kip/platform/application.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "kip/testing/fixed_number.h"

namespace kip {

// The command the tests' targets perform: (receiver, sender handle, modifiers).
KIP_TEST_SELECTOR(TestControlAction, 1266, void(Obj, int32_t, int16_t))

namespace {

// What the test command left behind. count rises once per performed action, and then, when set,
// lets a test play the owner that reacts to its control. The pointers are borrowed and are used
// for comparison or inside the callback.
struct ActionLog {
  int count = 0;
  Obj lastSender = nullptr;
  Obj lastReceiver = nullptr;
  std::function<void(Obj sender)> then;
};
// Global because OnAction is installed as a plain method and has no argument through which a test
// could hand it a log. SetUp and TearDown both replace it with an empty one, so counts start at 0
// in each test of the fixture.
ActionLog gLog;

// The sender arrives as a 32-bit handle and is turned back into its object before it is logged.
// The callback runs last, so it sees the count and both pointers already updated, and it runs
// inside the control's own action.
void OnAction(Obj receiver, int32_t sender, int16_t) {
  ++gLog.count;
  gLog.lastReceiver = receiver;
  gLog.lastSender = ObjectFromHandle(static_cast<uint32_t>(sender));
  if (gLog.then) gLog.then(gLog.lastSender);
}

using ::kip::testing::F;
// Layout results are compared in whole pixels, so a difference that disappears in rounding does
// not fail a check.
int Px(Fixed f) { return FixedRound(f); }

// One QApplication serves a suite, while each test gets its own window, 1200 wide and 300 high.
// Views passed to Add hang under content_ and go when TearDown frees the window. The derived link
// control suite inherits all of this.
class ControlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // An application that exists already is used as it is. app_ then stays null and the delete in
    // TearDownTestSuite does nothing, so the suite destroys no application it did not make.
    if (!QApplication::instance()) {
      // QApplication keeps references to argc and argv for as long as it lives, so these must
      // outlast this function. As locals on the stack they would dangle once the suite's set-up
      // returned.
      static int argc = 1;
      static char name[] = "controls_test";
      static char* argv[] = {name, nullptr};
      app_ = new QApplication(argc, argv);
    }
    InstallStringClasses();
    InstallControlClasses();
    // Windows (and every descendant without its own method) perform the
    // tests' command.
    SetMethod<sel::TestControlAction_t>(kClass_MWindow, &OnAction);
  }
  static void TearDownTestSuite() {
    // Widgets still waiting for deferred deletion have to go while the application exists, since a
    // QWidget must not outlive it.
    FlushDeletes();
    delete app_;
    // Set back to null because the derived suite shares this static member and runs the same
    // set-up and tear-down again.
    app_ = nullptr;
  }
  static inline QApplication* app_ = nullptr;
  void SetUp() override {
    gLog = ActionLog{};
    window_ = NewHostedWindow(kClass_MWindow, 1200, 300);
    // Borrowed from the window and therefore not released in TearDown.
    content_ = Send<sel::MWinGetContentView_t>(window_);
  }
  void TearDown() override {
    // The log is emptied before the window is freed, so a callback left by the test cannot run
    // while controls are being torn down.
    gLog = ActionLog{};
    if (window_) ObjectFree(window_);
    FlushDeletes();
  }
  // Hosts of freed windows go with their deferred deletion.
  static void FlushDeletes() {
    // Outside a running event loop processEvents does not deliver DeferredDelete events, so they
    // are sent explicitly in the second step. The first step lets the ordinary pending events
    // arrive while their receivers still exist.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Hands the caller's reference over to the view tree: the content view holds the control once it
  // is added, so the creation reference can go. The returned pointer is borrowed and stays valid
  // while the control remains in the tree.
  Obj Add(Obj control) {
    MViewAddSubview(content_, control);
    ObjectRelease(control);
    return control;
  }
  Obj window_ = nullptr;
  Obj content_ = nullptr;
};

// ---- the priority layout without widgets ----

struct Offer {
  Fixed full, reduced;  // takes full when offered that much, else reduced when it fits, else 0
};
// The sizing callback given to ToolbarLayout. context is the vector of offers and i the item's
// index in it, so offers and items must run parallel. With {60, 30}, an offer of 70 takes 60, one
// of 40 takes 30 and one of 20 takes 0. full is tried first, so reduced must not exceed it.
Fixed TakeWidth(void* context, size_t i, Fixed offered) {
  const Offer& o = (*static_cast<std::vector<Offer>*>(context))[i];
  if (offered >= o.full) return o.full;
  if (offered >= o.reduced) return o.reduced;
  return 0;
}

TEST(ToolbarLayoutTest, SizesByPriorityAndPacksBothSides) {
  // priorities, sides, offers, widths and xs are parallel, one entry per item. Side 8 packs from
  // the left, 16 from the right, and 0 leaves the position alone. The expected widths and
  // positions are whole pixels.
  struct Case {
    const char* name;
    Fixed width;
    std::vector<int32_t> priorities;
    std::vector<uint16_t> sides;
    std::vector<Offer> offers;
    std::vector<int> widths, xs;
  };
  // In the second case the item of priority 2 is served first and takes 60 of 80; the other is
  // offered the remaining 20 and takes its reduced width. In the third, the first item fits
  // neither 500 nor 200 into 100 and collapses, after which the others get 0 although 10 would
  // fit. In the first case the right-hand item starts at 300 - 70 = 230.
  const std::vector<Case> cases = {
      {"all fit, no gaps", F(300), {1, 2, 0}, {8, 8, 16}, {{F(50), F(20)}, {F(60), F(30)}, {F(70), F(40)}},
       {50, 60, 70}, {0, 50, 230}},
      {"the higher priority first", F(80), {1, 2}, {8, 8}, {{F(50), F(20)}, {F(60), F(30)}}, {20, 60}, {0, 20}},
      {"a collapse leaves nothing to lower priorities", F(100), {2, 1, 0}, {8, 8, 8},
       {{F(500), F(200)}, {F(10), F(5)}, {F(10), F(5)}}, {0, 0, 0}, {0, 0, 0}},
      {"items without a side are sized, not moved", F(100), {0, 1}, {0, 8}, {{F(30), F(10)}, {F(40), F(20)}},
       {30, 40}, {0, 0}},
      {"width 0", 0, {0, 1}, {8, 16}, {{F(30), F(10)}, {F(40), F(20)}}, {0, 0}, {0, 0}},
      {"negative width", F(-20), {0}, {8}, {{F(30), F(10)}}, {0}, {0}},
  };
  for (const Case& c : cases) {
    std::vector<ToolbarItem> items;
    // Width and x start at 0, which is why an item without a side is expected to answer x = 0
    // after the layout.
    for (size_t i = 0; i < c.priorities.size(); ++i) items.push_back({c.priorities[i], c.sides[i], 0, 0});
    // A copy, because the cases are const while the callback's context is a plain void pointer.
    std::vector<Offer> offers = c.offers;
    ToolbarLayout(items, c.width, &TakeWidth, &offers);
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(Px(items[i].width), c.widths[i]) << c.name << " item " << i;
      EXPECT_EQ(Px(items[i].x), c.xs[i]) << c.name << " item " << i;
    }
  }
}

// ---- the control base ----

TEST_F(ControlsTest, BaseTargetsFlagsAndWidgetsWithoutWindow) {
  // A control outside any window has no widget; its operations answer 0.
  Obj lone = NewMButtonWith({0, 0, F(80), F(20)}, kButtonCheck, "Lone");
  EXPECT_EQ(ButtonWidget(lone), nullptr);
  EXPECT_EQ(Send<sel::MCtrlGetValue_t>(lone), 0);
  MouseEvent e;
  EXPECT_EQ(Send<sel::MRespMouseDown_t>(lone, &e), 0);
  EXPECT_EQ(gLog.count, 0);
  Obj bar = NewMViewWith(kClass_MScrlBar, {0, 0, F(16), F(100)});
  Send<sel::MCtrlSetRange_t>(bar, 0, F(10));
  // Seeded with 1 so that the zeros below prove both results are written. The range of 0 to 10 set
  // just before is not remembered while the bar has no widget.
  Fixed lo = 1, hi = 1;
  Send<sel::MScrlBarGetRange_t>(bar, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  ObjectRelease(bar);

  // New controls are enabled, not continuous; enabling again changes nothing.
  EXPECT_TRUE(Send<sel::MCtrlIsEnabled_t>(lone));
  EXPECT_FALSE(Send<sel::MCtrlIsContinuous_t>(lone));
  Send<sel::MCtrlSetContinuous_t>(lone, true);
  EXPECT_TRUE(Send<sel::MCtrlIsContinuous_t>(lone));

  // Setting the same target again keeps the count; freeing drops it.
  const uint16_t before = window_->count;
  Send<sel::MCtrlSetTarget_t>(lone, window_);
  Send<sel::MCtrlSetTarget_t>(lone, window_);
  EXPECT_EQ(window_->count, before + 1);
  EXPECT_EQ(Send<sel::MCtrlGetTarget_t>(lone), window_);

  // Placed in the window, the first operation makes the widget; the
  // button's handle stays none while it shows one.
  Add(lone);
  EXPECT_EQ(ControlWidget(lone), nullptr);
  QAbstractButton* b = ButtonWidget(lone);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Send<sel::MCtrlGetHandle_t>(lone), nullptr);
  EXPECT_EQ(b->parentWidget(), WindowHost(window_));
  // The view's top lies at 20 in a host 300 high, so measured from above the widget starts at 300
  // - 20 = 280.
  EXPECT_EQ(b->geometry(), QRect(0, 280, 80, 20));  // y down from the host's top

  // Clearing the tree's targets drops the reference; other views are untouched.
  Obj plain = NewMViewWith(kClass_MView, {0, 0, F(10), F(10)});
  Add(plain);
  ControlTreeClearTargets(content_);
  EXPECT_EQ(Send<sel::MCtrlGetTarget_t>(lone), nullptr);
  EXPECT_EQ(window_->count, before);
}

TEST_F(ControlsTest, ActionsGoToTheTargetOrAlongTheChain) {
  Obj button = Add(NewMButtonWith({F(10), F(10), F(90), F(30)}, kButtonPush, "Go"));
  // The action is a selector: performing it sends that selector to the target together with the
  // button's handle, which is how OnAction can recover the sender.
  Send<sel::MCtrlSetAction_t>(button, sel::TestControlAction);
  Send<sel::MCtrlSetTarget_t>(button, window_);
  QTest::mouseClick(ButtonWidget(button), Qt::LeftButton);
  EXPECT_EQ(gLog.count, 1);
  EXPECT_EQ(gLog.lastSender, button);
  EXPECT_EQ(gLog.lastReceiver, window_);

  // Without a target: the key window's first responder (here the window).
  Send<sel::MCtrlSetTarget_t>(button, static_cast<Obj>(nullptr));
  // Without a target the action needs a key window to start from, so one is set by hand before
  // performing. MCtrlPerformAction then takes the same path as a click, without going through the
  // widget.
  Send<sel::_MAppSetKeyWindow_t>(ApplicationObject(), window_);
  Send<sel::MCtrlPerformAction_t>(button);
  EXPECT_EQ(gLog.count, 2);

  // A target freed while set receives nothing and nothing breaks.
  Obj other = NewHostedWindow(kClass_MWindow, 50, 50);
  // The target is freed while the button still names it. The count must stay at 2: a freed target
  // is not treated like an absent one, since that would send the action along the key window's
  // chain and make it 3.
  Send<sel::MCtrlSetTarget_t>(button, other);
  ObjectFree(other);
  FlushDeletes();
  Send<sel::MCtrlPerformAction_t>(button);
  EXPECT_EQ(gLog.count, 2);
  Send<sel::MCtrlSetTarget_t>(button, static_cast<Obj>(nullptr));
}

// ---- buttons ----

TEST_F(ControlsTest, ButtonsSetTheirOwnStateAndPerform) {
  Obj check = Add(NewMButtonWith({0, 0, F(100), F(20)}, kButtonCheck, "Check"));
  Obj radio = Add(NewMButtonWith({0, F(30), F(100), F(50)}, kButtonRadio, "Radio"));
  // Both buttons report to the same log, so the counts below add up across them: two clicks on the
  // check box, then two on the radio button, give 4.
  for (Obj b : {check, radio}) {
    Send<sel::MCtrlSetAction_t>(b, sel::TestControlAction);
    Send<sel::MCtrlSetTarget_t>(b, window_);
  }
  // A check box clicked twice ends where it began, acting each time.
  QTest::mouseClick(ButtonWidget(check), Qt::LeftButton);
  EXPECT_TRUE(Send<sel::MBtnGetState_t>(check));
  EXPECT_TRUE(ButtonWidget(check)->isChecked());
  QTest::mouseClick(ButtonWidget(check), Qt::LeftButton);
  EXPECT_FALSE(Send<sel::MBtnGetState_t>(check));
  EXPECT_FALSE(ButtonWidget(check)->isChecked());
  EXPECT_EQ(gLog.count, 2);
  // A radio button clicked while on stays on and still acts.
  QTest::mouseClick(ButtonWidget(radio), Qt::LeftButton);
  QTest::mouseClick(ButtonWidget(radio), Qt::LeftButton);
  EXPECT_TRUE(ButtonWidget(radio)->isChecked());
  EXPECT_EQ(gLog.count, 4);
  // Values: any non-zero is on; the answer is exactly 0 or 1.0.
  Send<sel::MCtrlSetValue_t>(check, 7);
  EXPECT_EQ(Send<sel::MCtrlGetValue_t>(check), 0x10000);
  Send<sel::MCtrlSetValue_t>(check, 0);
  EXPECT_EQ(Send<sel::MCtrlGetValue_t>(check), 0);
  // Disabled: a press on the view performs nothing.
  Send<sel::MCtrlSetEnabled_t>(check, false);
  EXPECT_FALSE(ButtonWidget(check)->isEnabled());
  MouseEvent e;
  // The press goes straight to the view. A click on the disabled widget would be stopped by Qt
  // itself and would not show whether the control refuses too.
  Send<sel::MRespMouseDown_t>(check, &e);
  EXPECT_EQ(gLog.count, 4);
  // Titles are kept whole.
  const std::string longTitle(300, 'T');
  Send<sel::MBtnSetTitle_t>(check, longTitle.c_str());
  EXPECT_EQ(Send<sel::MBtnGetTitle_t>(check), longTitle);
  EXPECT_EQ(ButtonWidget(check)->text().size(), 300);
  // An image button shows no text.
  Obj image = Add(NewMButtonWith({0, F(60), F(20), F(80)}, kButtonImage, "SelectionInfoPlusBitmapNormal"));
  EXPECT_TRUE(ButtonWidget(image)->text().isEmpty());
  EXPECT_FALSE(ButtonWidget(image)->icon().isNull());
}

// ---- scroll bars and list controls ----

TEST_F(ControlsTest, ScrollBarsNegateVerticalValuesAndAnswerTheRangeAsSet) {
  // The orientation is not passed in: this bar and the horizontal one below differ in shape, 16 x
  // 100 against 100 x 16, and the vertical flag follows from that.
  Obj vertical = Add(NewMViewWith(kClass_MScrlBar, {0, 0, F(16), F(100)}));
  Send<sel::MCtrlSetRange_t>(vertical, 0, F(10));
  QScrollBar* v = ScrollBarWidget(vertical);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(Send<sel::MCtrlTestFlag_t>(vertical, uint16_t{kCtrlVertical}));
  // A vertical QScrollBar has its minimum at the top. Mirroring 0 to 10 into -10 to 0 puts the
  // control's highest value there, so a value of 3 is held as -3 in the widget and negated again
  // when read.
  EXPECT_EQ(v->minimum(), -10);
  EXPECT_EQ(v->maximum(), 0);
  Send<sel::MCtrlSetValue_t>(vertical, F(3));
  EXPECT_EQ(v->value(), -3);
  EXPECT_EQ(Send<sel::MCtrlGetValue_t>(vertical), F(3));
  Fixed lo = 0, hi = 0;
  // The range is answered with its original signs and order, not as the mirrored -10 to 0 that the
  // widget holds.
  Send<sel::MScrlBarGetRange_t>(vertical, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, F(10));

  // A horizontal bar already grows in the control's direction, so 5 reaches the widget as 5 and
  // the range 2 to 8 is not mirrored.
  Obj horizontal = Add(NewMViewWith(kClass_MScrlBar, {0, 0, F(100), F(16)}));
  Send<sel::MCtrlSetRange_t>(horizontal, F(2), F(8));
  Send<sel::MCtrlSetValue_t>(horizontal, F(5));
  EXPECT_FALSE(Send<sel::MCtrlTestFlag_t>(horizontal, uint16_t{kCtrlVertical}));
  EXPECT_EQ(ScrollBarWidget(horizontal)->value(), 5);
  Send<sel::MScrlBarGetRange_t>(horizontal, &lo, &hi);
  EXPECT_EQ(lo, F(2));
  EXPECT_EQ(hi, F(8));
  EXPECT_GT(ScrollBarWidth(), 0);
}

TEST_F(ControlsTest, ListControlsWrapATreeWidget) {
  Obj list = Add(NewMViewWith(kClass_MListControl, {0, 0, F(200), F(100)}));
  QTreeWidget* t = Send<sel::MLCGetList_t>(list);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->isHeaderHidden());
  EXPECT_EQ(Send<sel::MLCInsertColumn_t>(list, 0, "Name", 0, 90), 0);
  EXPECT_EQ(Send<sel::MLCInsertColumn_t>(list, 1, "Value", 0, 60), 1);
  EXPECT_EQ(Send<sel::MLCInsertItem_t>(list, 5, "first"), 0);  // clamped to the end
  // Inserting at 0 pushes the earlier row down: row 0 is now "second" and row 1 is "first". The
  // renaming below therefore changes "first", and deleting row 0 removes "second".
  EXPECT_EQ(Send<sel::MLCInsertItem_t>(list, 0, "second"), 0);
  EXPECT_EQ(Send<sel::MLCGetItemCount_t>(list), 2);
  // No check box shown: no state image.
  EXPECT_EQ(Send<sel::MLCGetCheck_t>(list, 0), -1);
  // Setting a check creates the box as well, so the answer moves from -1, no box at all, to 1. A
  // caller must not treat -1 as checked just because it is not 0.
  Send<sel::MLCSetCheck_t>(list, 0, true);
  EXPECT_EQ(Send<sel::MLCGetCheck_t>(list, 0), 1);
  Send<sel::MLCSetItemText_t>(list, 1, 0, "renamed");
  Send<sel::MLCSetItemText_t>(list, 1, 1, "cell");
  EXPECT_EQ(t->topLevelItem(1)->text(0), "renamed");
  EXPECT_EQ(t->topLevelItem(1)->text(1), "cell");
  EXPECT_TRUE(Send<sel::MLCDeleteItem_t>(list, 0));
  EXPECT_FALSE(Send<sel::MLCDeleteItem_t>(list, 5));
  EXPECT_EQ(Send<sel::MLCGetItemCount_t>(list), 1);
  // The list takes its own clicks: a press on the view is refused.
  MouseEvent e;
  // The refusal is raised as a failure and not returned, so the call is wrapped to catch it here;
  // otherwise it would leave the test body before the code could be compared.
  const CaughtFailure caught = CatchFailure([&] { Send<sel::MRespMouseDown_t>(list, &e); });
  EXPECT_TRUE(caught.failed);
  EXPECT_EQ(caught.code, -108);
  EXPECT_EQ(Send<sel::MCtrlGetValue_t>(list), 0);
}

// ---- popup ----

TEST_F(ControlsTest, PopupValuesCountFromOne) {
  Obj lone = NewMPopup(kClass_MPopup, {0, 0, F(300), F(30)}, {F(4), F(4)}, "Kind:", 0, 0, 3);
  EXPECT_EQ(Send<sel::MCtrlGetValue_t>(lone), F(3));  // no widget: the stored selection
  ObjectRelease(lone);

  Obj popup = Add(NewMPopup(kClass_MPopup, {0, 0, F(300), F(30)}, {F(4), F(4)}, "Kind:", 0, 0, 1));
  Send<sel::MCtrlSetAction_t>(popup, sel::TestControlAction);
  Send<sel::MCtrlSetTarget_t>(popup, window_);
  QComboBox* combo = PopupCombo(popup);
  ASSERT_NE(combo, nullptr);
  // The items the dialog layer's combo model gives: a text role per item.
  auto* model = new QStandardItemModel(combo);
  for (const char* text : {"One", "Two", "Three"}) model->appendRow(new QStandardItem(text));
  combo->setModel(model);
  // Setting takes a plain item number while reading answers a fixed number: 3 selects index 2, and
  // item 1 reads as 1.0. A setting of 0 lands on the first item instead of leaving nothing
  // selected.
  for (int32_t n : {0, 1}) {
    Send<sel::MCtrlSetValue_t>(popup, n);
    EXPECT_EQ(Send<sel::MCtrlGetValue_t>(popup), F(1)) << n;
  }
  Send<sel::MCtrlSetValue_t>(popup, 3);
  EXPECT_EQ(combo->currentIndex(), 2);
  // Choosing the item already chosen acts again.
  emit combo->activated(2);
  emit combo->activated(2);
  EXPECT_EQ(gLog.count, 2);
  EXPECT_EQ(PopupLabel(popup), "Kind:");
  EXPECT_EQ(ControlWidget(popup)->windowTitle(), "Kind:");
}

// ---- link controls ----

class LinkControlTest : public ControlsTest {};

// Colours are packed with blue in the high byte and red in the low one. The hot colour adds 0x7F
// to each channel, capped at 0xFF, and the pressed one subtracts 0x7F, stopping at 0. So 0x102030
// gives 0x8F9FAF and 0, and the initial 0xFF0000 gives 0xFF7F7F and 0x800000.
TEST_F(LinkControlTest, ColoursAndTheirDerivations) {
  QWidget parent;
  LinkControl link(&parent, LCS_NOTIFY);
  // Made blue with derived hot (127, 127, 255) and pressed (0, 0, 128).
  EXPECT_EQ(link.LCM_GETCOLOR(), 0xFF0000u);
  EXPECT_EQ(link.LCM_GETHOTCOLOR(), 0xFF7F7Fu);
  EXPECT_EQ(link.LCM_GETPRESSEDCOLOR(), 0x800000u);
  link.LCM_SETCOLOR(0x102030, 0);  // normal only
  EXPECT_EQ(link.LCM_GETCOLOR(), 0x102030u);
  EXPECT_EQ(link.LCM_GETHOTCOLOR(), 0xFF7F7Fu);
  link.LCM_SETCOLOR(0x102030, 0x10000);  // derives, no redraw
  EXPECT_EQ(link.LCM_GETHOTCOLOR(), 0x8F9FAFu);
  EXPECT_EQ(link.LCM_GETPRESSEDCOLOR(), 0x000000u);
  // Flag 1 lacks the deriving bit 0x10000, so the hot colour stays that of 0x102030. Derived from
  // 0xF0F0F0 it would have been 0xFFFFFF.
  link.LCM_SETCOLOR(0xF0F0F0, 1);
  EXPECT_EQ(link.LCM_GETCOLOR(), 0xF0F0F0u);
  EXPECT_EQ(link.LCM_GETHOTCOLOR(), 0x000000u + 0x8F9FAFu);  // unchanged without 0x10000
}

TEST_F(LinkControlTest, MouseStatesLooksAndActivation) {
  QWidget parent;
  parent.resize(200, 100);
  // One interaction and what it must leave. state and look are compared separately because they
  // can differ: a checked link that the mouse has left is in state 0 but still shows look 2.
  struct Step {
    const char* what;
    uint32_t style;
    std::function<void(LinkControl&)> act;
    int state, look, notifications, check;
  };
  auto enter = [](LinkControl& l) { QTest::mouseMove(&l, QPoint(5, 5)); };
  // Points at (5, 5) lie inside the 60 x 20 link and (150, 50) lies outside. A press that leaves
  // the link goes to state 3, and releasing there gives 0 and no notification. Acting on press
  // notifies without a release and falls back to the hover state 1 instead of staying at 2.
  const std::vector<Step> steps = {
      {"hover", LCS_NOTIFY, [&](LinkControl& l) { enter(l); }, 1, 1, 0, 0},
      {"press", LCS_NOTIFY,
       [&](LinkControl& l) {
         enter(l);
         QTest::mousePress(&l, Qt::LeftButton, {}, QPoint(5, 5));
       },
       2, 2, 0, 0},
      {"drag out", LCS_NOTIFY,
       [&](LinkControl& l) {
         enter(l);
         QTest::mousePress(&l, Qt::LeftButton, {}, QPoint(5, 5));
         // The event is built by hand so that it reports no newly changed button but the left one
         // as held, which is what tells a drag from a hover.
         QMouseEvent move(QEvent::MouseMove, QPointF(150, 50), l.mapToGlobal(QPointF(150, 50)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(&l, &move);
       },
       3, 3, 0, 0},
      {"release outside", LCS_NOTIFY,
       [&](LinkControl& l) {
         enter(l);
         QTest::mousePress(&l, Qt::LeftButton, {}, QPoint(5, 5));
         QTest::mouseRelease(&l, Qt::LeftButton, {}, QPoint(150, 50));
       },
       0, 0, 0, 0},
      {"click", LCS_NOTIFY, [&](LinkControl& l) { QTest::mouseClick(&l, Qt::LeftButton, {}, QPoint(5, 5)); }, 1, 1,
       1, 0},
      {"check", LCS_NOTIFY | LCS_CHECK,
       [&](LinkControl& l) {
         QTest::mouseClick(&l, Qt::LeftButton, {}, QPoint(5, 5));
         // After the click the mouse is still over the link. The leave event removes the hover
         // state, so what remains visible is the look the check itself gives.
         QEvent leave(QEvent::Leave);
         QApplication::sendEvent(&l, &leave);
       },
       0, 2, 1, 1},
      {"act on press", LCS_NOTIFY | LCS_ACTONPRESS,
       [&](LinkControl& l) { QTest::mousePress(&l, Qt::LeftButton, {}, QPoint(5, 5)); }, 1, 1, 1, 0},
      {"disabled", LCS_NOTIFY, [&](LinkControl& l) { l.setEnabled(false); }, 2, 2, 0, 0},
      {"key", LCS_NOTIFY, [&](LinkControl& l) { QTest::keyClick(&l, Qt::Key_Space); }, 0, 0, 1, 0},
  };
  for (const Step& s : steps) {
    // A new link for each step, so that no hover, press or check carries over from the step
    // before.
    LinkControl link(&parent, s.style);
    link.setFont(QFont("Arial"));
    link.setText("Link");
    link.setWindowPos(0, 0, 60, 20);
    int notified = 0;
    // Just notification code 1 is counted; a callback with another code adds 0.
    link.onCommand = [&](int n, int) { notified += n == 1; };
    s.act(link);
    EXPECT_EQ(link.state(), s.state) << s.what;
    EXPECT_EQ(link.look(), s.look) << s.what;
    EXPECT_EQ(notified, s.notifications) << s.what;
    // Asked just of links with LCS_CHECK, since on others the query answers 0 and records an
    // error, as the plain link below shows.
    if (s.style & LCS_CHECK) EXPECT_EQ(link.LCM_GETCHECK(), s.check) << s.what;
  }
  // Without LCS_CHECK the check answers 0 with the invalid-handle error.
  LinkControl plain(&parent, 0);
  EXPECT_EQ(plain.LCM_GETCHECK(), 0);
  EXPECT_EQ(plain.lastError(), kLinkInvalidHandle);
}

TEST_F(LinkControlTest, MenusFromLinesAndOnPress) {
  QWidget parent;
  struct Case {
    const char* text;
    std::vector<std::pair<int, std::string>> items;  // id, text ("-" separator)
    bool ok;
  };
  const std::string longLine(300, 'x');
  // A line ends at LF, CR LF or CR alone. Identifiers count lines from 1 and a separator uses one
  // up, so C after "%-%" is 4. An empty line after the first item ends the menu, dropping B, while
  // an empty first line makes one item with no text. A wholly empty string is refused.
  const std::vector<Case> cases = {
      {"A\nB\r\n%-%\rC", {{1, "A"}, {2, "B"}, {3, "-"}, {4, "C"}}, true},
      {"A\n\nB", {{1, "A"}}, true},
      {"\nA", {{1, ""}}, true},
      {"solo", {{1, "solo"}}, true},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    LinkControl link(&parent, LCS_MENUNOTIFY);
    EXPECT_EQ(link.LCM_SETMENU(3, c.text), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(link.lastError(), kLinkInvalidParameter);
      EXPECT_EQ(link.LCM_GETMENU(), nullptr);
      continue;
    }
    const QList<QAction*> actions = link.LCM_GETMENU()->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(c.items.size())) << c.text;
    for (size_t i = 0; i < c.items.size(); ++i) {
      // The identifier travels in the action's data, which is how a choice can be reported by
      // number and not by text.
      EXPECT_EQ(actions[i]->data().toInt(), c.items[i].first);
      if (c.items[i].second == "-") EXPECT_TRUE(actions[i]->isSeparator());
      else EXPECT_EQ(actions[i]->text().toStdString(), c.items[i].second);
    }
  }
  LinkControl cut(&parent, 0);
  ASSERT_TRUE(cut.LCM_SETMENU(3, (longLine + "\nB").c_str()));
  // The line of 300 characters is cut to 255 for the menu item, unlike button titles and search
  // texts, which are kept whole.
  EXPECT_EQ(cut.LCM_GETMENU()->actions()[0]->text().size(), 255);
  // The casts on the null pointers choose between the overload for a ready menu and the one for
  // text; a bare nullptr would fit both.
  EXPECT_FALSE(cut.LCM_SETMENU(4, static_cast<QMenu*>(nullptr)));
  EXPECT_EQ(cut.lastError(), kLinkInvalidParameter);
  EXPECT_FALSE(cut.LCM_SETMENU(3, static_cast<const char*>(nullptr)));

  // Act on press with a menu: the menu opens on the press, no pressed look;
  // a choice reaches the owner with its identifier.
  LinkControl menuLink(&parent, LCS_ACTONPRESS | LCS_MENUNOTIFY);
  menuLink.setText("Menu");
  ASSERT_TRUE(menuLink.LCM_SETMENU(3, "A\nB\n%-%\nC"));
  int chosen = 0;
  menuLink.onCommand = [&](int n, int id) {
    if (n == 2) chosen = id;
  };
  QTest::mousePress(&menuLink, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_NE(menuLink.look(), 2);
  QMenu* menu = menuLink.LCM_GETMENU();
  EXPECT_TRUE(menu->isVisible());
  // The separator occupies index 2, so index 3 is the line C with identifier 4.
  menu->actions()[3]->trigger();
  EXPECT_EQ(chosen, 4);
  // Triggering an action from code does not close its menu, so it is hidden before the link goes
  // out of scope and before an open popup can take another test's mouse events.
  menu->hide();
}

TEST_F(LinkControlTest, AutosizeWidthLimitAndTip) {
  QWidget parent;
  LinkControl link(&parent, LCS_AUTOSIZE | LCS_TIPWHENCLIPPED);
  link.setFont(QFont("Arial"));
  link.LCM_SETWIDTHLIMIT(50, 0);
  const QString text = "A rather long text that does not fit in fifty pixels";
  link.setText(text);
  // The size follows the text up to the limit of 50, and the tip appears because the text is
  // clipped there. Setting the short "W" recomputes both: the link shrinks and the tip disappears.
  EXPECT_EQ(link.width(), 50);
  EXPECT_EQ(link.LCM_GETTIPTEXT(), text);
  EXPECT_EQ(link.toolTip(), text);
  link.setText("W");
  EXPECT_LT(link.width(), 50);
  EXPECT_TRUE(link.LCM_GETTIPTEXT().isEmpty());
}

// Middle ellipsis over code points: a text of astral characters is never
// cut inside a surrogate pair.
TEST_F(LinkControlTest, MiddleEllipsisKeepsWholeCodePoints) {
  QFont font("Arial");
  font.setPixelSize(11);
  const QFontMetrics fm(font);
  QString text;
  // Each round adds a surrogate pair and a "b", three UTF-16 units, 120 in all. Removing a middle
  // part by units alone would often split a pair.
  for (int i = 0; i < 40; ++i) text += QString::fromUcs4(U"\U0001D400", 1) + "b";
  for (int width : {1, 30, 60, 120}) {
    QString out;
    const int n = FitTextMiddleEllipsis(fm, width, text, &out);
    EXPECT_GT(n, 0);
    for (qsizetype i = 0; i < out.size(); ++i) {
      if (out[i].isHighSurrogate()) {
        ASSERT_LT(i + 1, out.size());
        EXPECT_TRUE(out[i + 1].isLowSurrogate());
      }
      if (out[i].isLowSurrogate()) EXPECT_TRUE(i > 0 && out[i - 1].isHighSurrogate());
    }
    // At a width of 1 not even the ellipsis fits, yet it is what remains and the answer is still
    // above 0. Hence the second alternative: a result may exceed the width when it is the ellipsis
    // alone. Width 0 is answered with 0.
    EXPECT_TRUE(fm.horizontalAdvance(out) <= width || out == QString(QChar(0x2026)));
  }
  QString out;
  EXPECT_EQ(FitTextMiddleEllipsis(fm, 0, text, &out), 0);
}

// ---- link-value items ----

TEST_F(ControlsTest, LinkValueWidthsAndLabels) {
  Obj item = Add(NewMLinkValue(kClass_MLinkValue, {0, 0, F(1200), F(45)}, "SelectionInfoMenu", 1, 129));
  LinkValueMoveTo(item, F(7), F(14));
  LinkValueSetLabels(item, "Name:", "N.");
  LinkValueSetWidthChars(item, F(10));
  LinkValueSetText(item, "A");
  // The maximum belongs to the long label "Name:" and the minimum to the short "N.". The sizes
  // below probe the rule: an offer above the maximum takes the maximum, one between the two falls
  // to the minimum, and one below the minimum gives 0, never a width in between.
  const Fixed maxW = Send<sel::MViewGetMaxWidth_t>(item), minW = Send<sel::MViewGetMinWidth_t>(item);
  ASSERT_GT(maxW, minW);
  ASSERT_GT(minW, 0);
  auto width = [&] {
    const FixRect b = MViewBounds(item);
    return b.right - b.left;
  };
  Send<sel::MViewSizeTo_t>(item, maxW + F(30), F(45));
  EXPECT_EQ(width(), maxW);
  EXPECT_EQ(LinkValueLabelLink(item)->text(), "Name:");
  Send<sel::MViewSizeTo_t>(item, (maxW + minW) / 2, F(45));
  EXPECT_EQ(width(), minW);
  EXPECT_EQ(LinkValueLabelLink(item)->text(), "N.");
  Send<sel::MViewSizeTo_t>(item, minW - F(1), F(45));
  EXPECT_EQ(width(), 0);
  EXPECT_EQ(ControlWidget(item)->width(), 0);
  // Item texts are read whole by position, separators counted.
  EXPECT_EQ(LinkValueGetItemText(item, 12), "Remove item");
  EXPECT_EQ(LinkValueGetItemText(item, 10), "UniName");
  EXPECT_EQ(LinkValueGetItemText(item, 13), "");
  // Measuring in "W"s: the text fits 10, so the width can come down to 1.
  Fixed w = 0;
  // The measure succeeds while the text fits the given number of "W" widths. "A" fits in 10 and
  // still fits after narrowing to 2, whereas the eight "W"s set below cannot fit in 3.
  EXPECT_TRUE(LinkValueMeasureChars(item, F(10), &w));
  EXPECT_TRUE(LinkValueFitChars(item, F(2)));
  EXPECT_FALSE(LinkValueFitChars(item, F(2)));  // already that narrow
  LinkValueSetText(item, "WWWWWWWW");
  EXPECT_FALSE(LinkValueMeasureChars(item, F(3), &w));
}

TEST_F(ControlsTest, LinkValueCheckToggleAndMenuChoice) {
  // Flag 0x20 without a menu: clicking the label toggles the value.
  Obj toggle = Add(NewMLinkValue(kClass_MLinkValue, {0, 0, F(300), F(45)}, nullptr, 0, 0x20));
  Send<sel::MCtrlSetAction_t>(toggle, sel::TestControlAction);
  Send<sel::MCtrlSetTarget_t>(toggle, window_);
  LinkValueSetLabels(toggle, "Show", "S");
  LinkControl* label = LinkValueLabelLink(toggle);
  ASSERT_NE(label, nullptr);
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, 2));
  // The toggle answers a plain 1, not the 0x10000 that a check button gives for on.
  EXPECT_EQ(Send<sel::MCtrlGetValue_t>(toggle), 1);
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(Send<sel::MCtrlGetValue_t>(toggle), 0);
  EXPECT_EQ(gLog.count, 2);
}

TEST_F(ControlsTest, ViewByChoosesAModeOnce) {
  Obj viewBy = Add(NewMLinkValue(kClass_MLinkValue, {0, 0, F(1200), F(45)}, "ViewByMenu", 2, 65));
  Send<sel::MCtrlSetAction_t>(viewBy, sel::TestControlAction);
  Send<sel::MCtrlSetTarget_t>(viewBy, window_);
  LinkValueMoveTo(viewBy, F(14), F(14));
  LinkValueSetLabels(viewBy, "View By:", "View By:");
  LinkValueSetWidth(viewBy, F(90));
  LinkValueSetText(viewBy, LinkValueGetItemText(viewBy, 2).c_str());
  EXPECT_EQ(LinkValueValueLink(viewBy)->text(), "Character");
  // The owner shows the chosen item's text, as the font window does.
  gLog.then = [](Obj sender) {
    LinkValueSetText(sender, LinkValueGetItemText(sender, Send<sel::MCtrlGetValue_t>(sender)).c_str());
  };
  LinkControl* label = LinkValueLabelLink(viewBy);
  QTest::mousePress(label, Qt::LeftButton, {}, QPoint(2, 2));
  QMenu* menu = label->LCM_GETMENU();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  // Index 2 is the third item and so value 3. Its check mark must replace that of index 1, the
  // mode 2 with which the control was made.
  menu->actions()[2]->trigger();
  menu->hide();
  EXPECT_EQ(gLog.count, 1);
  EXPECT_EQ(Send<sel::MCtrlGetValue_t>(viewBy), 3);
  EXPECT_TRUE(menu->actions()[2]->isChecked());
  EXPECT_FALSE(menu->actions()[1]->isChecked());
  EXPECT_EQ(LinkValueValueLink(viewBy)->text(), "Keystroke");
}

// Runs a fontTools script once per font (cached) and answers its output.
std::string FontToolsAnswer(const std::string& script, const std::string& font) {
  // The script is kept as a file in the oracle cache and listed with the font as an input of the
  // run. The scripts read the font from argument 1 and write their answer to argument 2, the
  // output path that the cached run adds to this command.
  const std::string path = testing::OracleCacheFile("controls-oracle", script, ".py");
  std::string out, error;
  const std::string command = std::string(testing::Python()) + " " + path + " " + font;
  // A failed run is recorded without stopping here, and the output is returned as it stands.
  // Callers therefore check the content before using it.
  if (!testing::CachedOracleRun(command, {path, font}, &out, &error)) ADD_FAILURE() << error;
  return out;
}

TEST_F(ControlsTest, ReadoutsOfLongGlyphNamesShortenInTheMiddle) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  // Sorted by falling length and then by name, so names of equal length come in a fixed order and
  // the same three are picked on each run.
  const std::string names = FontToolsAnswer(
      "import sys\nfrom fontTools.ttLib import TTFont\n"
      "order = sorted(TTFont(sys.argv[1]).getGlyphOrder(), key=lambda n: (-len(n), n))\n"
      "open(sys.argv[2], 'w').write('\\n'.join(order[:3]) + '\\n')\n",
      font);
  std::vector<std::string> longest;
  std::istringstream in(names);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) longest.push_back(line);
  ASSERT_EQ(longest.size(), 3u);
  for (const std::string& name : longest) {
    Obj readout = Add(NewMLinkValue(kClass_MLinkValue, {0, 0, F(1200), F(45)}, "SelectionInfoMenu", 1, 129));
    LinkValueMoveTo(readout, F(7), F(14));
    // Narrower than the font window's (10 and 16), so that these names
    // need shortening.
    LinkValueSetLabels(readout, "Name:", "N.");
    LinkValueSetWidthChars(readout, F(3));
    LinkValueSetMaxChars(readout, F(5));
    LinkValueSetText(readout, name.c_str());
    LinkControl* value = LinkValueValueLink(readout);
    EXPECT_EQ(value->width(), value->LCM_GETWIDTHLIMIT()) << name;
    // The shortening, computed here step by step: remove one more code
    // point from the middle while the text is wider than the link.
    const QFontMetrics fm(value->font());
    // The cut position is counted in UTF-16 units of this string, which is converted once and
    // reused for each candidate.
    const QString whole = QString::fromStdString(name);
    QString expected = whole;
    for (int k = 1, n = static_cast<int>(whole.size()); fm.horizontalAdvance(expected) > value->width() && k <= n;
         ++k) {
      // With 10 characters and k = 1, head is 4: four characters, the ellipsis, then the last
      // five, so the tail gets the odd one. At k = n the division gives 0 and just the ellipsis
      // remains.
      const int head = (n - k - 1) / 2;
      expected = whole.left(head) + QChar(0x2026) + whole.mid(head + k);
    }
    // Guards the comparison below: if the name fitted, the test would pass without having
    // shortened anything.
    EXPECT_NE(expected, whole) << name;
    EXPECT_EQ(value->shownText(), expected) << name;
    EXPECT_EQ(value->LCM_GETTIPTEXT().toStdString(), name);
  }
  // Hostile value texts: 64 KiB and bytes that are not UTF-8.
  Obj readout = Add(NewMLinkValue(kClass_MLinkValue, {0, 0, F(1200), F(45)}, "SelectionInfoMenu", 1, 129));
  LinkValueSetMaxChars(readout, F(16));
  const std::string huge(65536, 'g');
  LinkValueSetText(readout, huge.c_str());
  EXPECT_EQ(LinkValueValueLink(readout)->LCM_GETTIPTEXT().size(), 65536);
  LinkValueSetText(readout, "bad\xff\xfe name");
  // Three characters of "bad", one for each invalid byte and five of " name" make 10.
  EXPECT_EQ(LinkValueValueLink(readout)->text().size(), 10);  // the two bad bytes as two characters
}

TEST_F(ControlsTest, MaxCharsIsThatManyCapitalWs) {
  std::string font;
  KIP_REQUIRE_FONT(font, "LiberationSans-Regular.ttf");
  const std::string answer = FontToolsAnswer(
      "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
      "open(sys.argv[2], 'w').write('%d %d\\n' % (f['hmtx']['W'][0], f['head'].unitsPerEm))\n",
      font);
  int advance = 0, em = 0;
  ASSERT_EQ(std::sscanf(answer.c_str(), "%d %d", &advance, &em), 2) << answer;
  Obj readout = Add(NewMLinkValue(kClass_MLinkValue, {0, 0, F(1200), F(45)}, "SelectionInfoMenu", 1, 129));
  LinkControl* value = LinkValueValueLink(readout);
  ASSERT_NE(value, nullptr);
  // The expected widths come from this font's tables, so they mean something just when Qt really
  // resolved the link's font to the same family.
  EXPECT_EQ(QFontInfo(value->font()).family(), "Liberation Sans");
  for (int n : {1, 4, 10, 16, 30}) {
    LinkValueSetMaxChars(readout, F(n));
    // The advance of "W" in font units, scaled to 11 pixels an em and multiplied by n. The
    // tolerance of n pixels allows one pixel of rounding for each "W".
    const double expected = n * advance * 11.0 / em;
    EXPECT_NEAR(value->LCM_GETWIDTHLIMIT(), expected, n) << n;
  }
}

// ---- the search field ----

TEST_F(ControlsTest, SearchFieldTypingClearingModesAndEnter) {
  Obj field = Add(NewMSearchField(kClass_MSearchField, {F(900), 0, F(1107), F(45)}, 500, 0, 0, "Search",
                                  "SearchFilter"));
  Send<sel::MCtrlSetAction_t>(field, sel::TestControlAction);
  Send<sel::MCtrlSetTarget_t>(field, window_);
  EXPECT_EQ(Send<sel::MCtrlGetValue_t>(field), 0);
  QLineEdit* edit = SearchFieldEdit(field);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(SearchFieldHasButtons(field));
  EXPECT_EQ(SearchFieldShownCue(field), "Search by text ranges");
  // Three typed letters perform three actions: the field reports each edit and does not wait for
  // Enter.
  QTest::keyClicks(edit, "abc");
  EXPECT_EQ(gLog.count, 3);
  EXPECT_EQ(MSearchFieldGetText(field), "abc");
  SearchFieldClickClear(field);
  EXPECT_EQ(gLog.count, 4);
  EXPECT_EQ(MSearchFieldGetText(field), "");
  SearchFieldClickClear(field);  // an empty field: a change too
  EXPECT_EQ(gLog.count, 5);
  // The list ends with 0 twice, so the last round chooses the mode that is already set. It must
  // act like the others, and the cue must match the mode after each choice.
  for (int mode : {1, 2, 3, 0, 0}) {
    QMenu* menu = SearchFieldOpenMenu(field);
    ASSERT_NE(menu, nullptr);
    const int before = gLog.count;
    for (QAction* a : menu->actions())
      if (a->data().toInt() == 40000 + mode) a->trigger();
    menu->hide();
    EXPECT_EQ(gLog.count, before + 1) << mode;
    EXPECT_EQ(Send<sel::MCtrlGetValue_t>(field), mode * 0x10000);
    EXPECT_EQ(SearchFieldShownCue(field), SearchCueText(mode));
  }
  // Whole texts (no cut).
  const std::string longText(300, 'q');
  edit->setText(QString::fromStdString(longText));
  EXPECT_EQ(MSearchFieldGetText(field), longText);
  EXPECT_EQ(SearchFieldShownCue(field), "");
  // Enter goes to the key window's host.
  Send<sel::_MAppSetKeyWindow_t>(ApplicationObject(), window_);
  // Counts Return presses arriving at the host and answers false, so the event still reaches its
  // usual handler and the behaviour under test is unchanged.
  struct KeyCounter : QObject {
    int returns = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) ++returns;
      return false;
    }
  } counter;
  WindowHost(window_)->installEventFilter(&counter);
  // The counter is not tied to one field, so the test compares against its value before the key
  // and not against 1.
  const int enters = SearchFieldLastEnterCount();
  QTest::keyClick(edit, Qt::Key_Return);
  WindowHost(window_)->removeEventFilter(&counter);
  EXPECT_EQ(SearchFieldLastEnterCount(), enters + 1);
  EXPECT_EQ(counter.returns, 1);
  EXPECT_EQ(MSearchFieldGetText(field), longText);  // Enter is no edit
  // Full width or nothing.
  const Fixed maxW = Send<sel::MViewGetMaxWidth_t>(field);
  EXPECT_EQ(maxW, F(207));
  // One pixel below the maximum of 207 already collapses the field, and 50 more than the maximum
  // is not used.
  Send<sel::MViewSizeTo_t>(field, maxW - F(1), F(45));
  EXPECT_EQ(MViewFrame(field).right - MViewFrame(field).left, 0);
  Send<sel::MViewSizeTo_t>(field, maxW + F(50), F(45));
  EXPECT_EQ(MViewFrame(field).right - MViewFrame(field).left, maxW);
}

TEST_F(ControlsTest, SearchFieldWithoutIconIsAPlainEdit) {
  // The switch affects the widget at the moment it is made, and SearchFieldEdit is what makes it,
  // so both calls stand between off and on. It is switched back before the first assertion, so
  // that a failure cannot leave later fields without icons.
  SetSearchFieldIconsForTest(false);
  Obj field = Add(NewMSearchField(kClass_MSearchField, {0, 0, F(207), F(45)}, -1, 0, 2, "Search", "SearchFilter"));
  QLineEdit* edit = SearchFieldEdit(field);
  SetSearchFieldIconsForTest(true);
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(SearchFieldHasButtons(field));
  EXPECT_TRUE(edit->actions().isEmpty());
  EXPECT_EQ(edit->geometry(), QRect(0, 0, 207, 45));
  EXPECT_EQ(SearchFieldOpenMenu(field), nullptr);
  EXPECT_EQ(Send<sel::MCtrlGetValue_t>(field), 2 * 0x10000);
}

// ---- the toolbar ----

TEST_F(ControlsTest, FontWindowToolbarNarrowsInPriorityOrder) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  const int height = 300;
  // Occupies the top 45 units of the 300-high window, from 255 to 300. The items are then placed
  // in the toolbar's own bounds, taken as tb.
  Obj toolbar = Add(NewMToolbar(kClass_MToolbar, {0, F(height - 45), F(1200), F(height)}));
  Send<sel::MViewSetAutosizing_t>(toolbar, uint16_t{18});
  Send<sel::MViewSetAutosizeSubviews_t>(toolbar, true);
  const FixRect tb = MViewBounds(toolbar);
  std::vector<Obj> items;
  // Side and priority are set before the item joins the toolbar. The creation reference is dropped
  // once it is added, so items holds borrowed pointers, in the order in which the left-hand ones
  // must appear.
  auto add = [&](Obj item, int priority, uint16_t side) {
    Send<sel::MViewSetAutosizing_t>(item, side);
    Send<sel::MViewSetPriority_t>(item, priority);
    MViewAddSubview(toolbar, item);
    ObjectRelease(item);
    items.push_back(item);
    return item;
  };
  Obj viewBy = add(NewMLinkValue(kClass_MLinkValue, tb, "ViewByMenu", 2, 65), 2, 8);
  LinkValueMoveTo(viewBy, F(14), F(14));
  LinkValueSetLabels(viewBy, "View By:", "View By:");
  LinkValueSetWidth(viewBy, F(90));
  LinkValueSetText(viewBy, "Character");
  Obj summary = add(NewMLinkValue(kClass_MLinkValue, tb, nullptr, 0, 66), 3, 8);
  LinkValueMoveTo(summary, F(7), F(14));
  LinkValueSetLabels(summary, "", "");
  LinkValueSetWidth(summary, 0);
  LinkValueSetText(summary, " ");
  // Readouts of DejaVu Sans's "A": name, Unicode and Unicode name.
  struct Readout {
    int mode;
    const char *longLabel, *shortLabel, *text;
    int narrow, wide;
  };
  // The readouts share priority 0, the lowest here, so they are served after the plus item (1),
  // the view-by item (2), the summary (3) and the search field (4). narrow and wide are numbers of
  // "W"s, not of pixels.
  for (const Readout& r : {Readout{1, "Name:", "N.", "A", 10, 16}, Readout{3, "Unicode:", "U.", "0041", 4, 6},
                           Readout{10, "UniName:", "U.N.", "LATIN CAPITAL LETTER A", 13, 30}}) {
    Obj item = add(NewMLinkValue(kClass_MLinkValue, tb, "SelectionInfoMenu", r.mode, 129), 0, 8);
    LinkValueMoveTo(item, F(7), F(14));
    LinkValueSetLabels(item, r.longLabel, r.shortLabel);
    LinkValueSetWidthChars(item, F(r.narrow));
    LinkValueSetMaxChars(item, F(r.wide));
    LinkValueSetText(item, r.text);
  }
  Obj plus = add(NewMLinkValue(kClass_MLinkValue, tb, "SelectionInfoPlusMenu", 5, 2), 1, 8);
  LinkValueMoveTo(plus, F(7), F(16));
  LinkValueSetLabels(plus, "", "");
  LinkValueSetWidth(plus, 0);
  LinkValueSetImages(plus, "PNG", "SelectionInfoPlusBitmapNormal", "SelectionInfoPlusBitmapHovered",
                     "SelectionInfoPlusBitmapPressed");
  EXPECT_NE(LinkValueLabelLink(plus)->LCM_GETIMAGE(0), nullptr);
  Obj search = add(NewMSearchField(kClass_MSearchField, {F(1200 - 207), tb.bottom, F(1200), tb.top}, 500, 0, 0,
                                   "Search", "SearchFilter"),
                   4, 16);

  // The level reached so far by each item. It may fall or stay as the toolbar narrows but must not
  // rise, which would show as flicker when a window is dragged smaller.
  std::vector<int> level(items.size(), 2);  // 2 long, 1 short, 0 collapsed
  for (int w = 1200; w >= 0; w -= 40) {
    Send<sel::MViewSizeTo_t>(toolbar, F(w), F(45));
    ASSERT_EQ(Px(MViewFrame(toolbar).right - MViewFrame(toolbar).left), w);
    int x = 0, highestCollapsed = -1;
    for (size_t i = 0; i < items.size(); ++i) {
      Obj item = items[i];
      const FixRect f = MViewFrame(item);
      const Fixed width = f.right - f.left;
      const Fixed maxW = Send<sel::MViewGetMaxWidth_t>(item), minW = Send<sel::MViewGetMinWidth_t>(item);
      // The long width is tested first, so an item whose two widths are equal counts as 2 until it
      // collapses. Any width other than the maximum, the minimum or 0 gives -1 and stops the test.
      const int now = width == maxW ? 2 : width == minW ? 1 : width == 0 ? 0 : -1;
      ASSERT_NE(now, -1) << "item " << i << " at " << w;
      EXPECT_LE(now, level[i]) << "item " << i << " grew at " << w;
      level[i] = now;
      EXPECT_EQ(f.bottom, 0) << "item " << i;
      QWidget* widget = ControlWidget(item);
      ASSERT_NE(widget, nullptr);
      EXPECT_EQ(widget->y(), 0);
      EXPECT_EQ(widget->width(), Px(width));
      if (item == search) {
        EXPECT_EQ(Px(f.left), w - Px(width));  // packed from the right
      } else {
        EXPECT_EQ(Px(f.left), x) << "item " << i << " at " << w;  // no gaps
        // x is the running right edge of the items packed from the left. A collapsed item adds 0,
        // so its neighbours close up.
        x += Px(width);
      }
      // Starts at -1, below all the priorities used, so while nothing has collapsed the check
      // after this loop applies to no item.
      if (width == 0) highestCollapsed = std::max(highestCollapsed, Send<sel::MViewGetPriority_t>(item));
    }
    // Once one collapses, every lower priority is 0.
    for (Obj item : items)
      if (Send<sel::MViewGetPriority_t>(item) < highestCollapsed) {
        const FixRect f = MViewFrame(item);
        EXPECT_EQ(f.right - f.left, 0) << "at " << w;
      }
  }
  // The last round gives the toolbar width 0, where nothing can keep a width, so all items must
  // have passed down to 0.
  for (int l : level) EXPECT_EQ(l, 0);
  EXPECT_EQ(ControlWidget(viewBy)->parentWidget(), ControlWidget(toolbar));
}

// ---- the layer list ----

struct FakeLayers {
  // Stands in for the layers' own flags, keyed by the layer object. Bit 1 is visible and bit 2
  // active. A layer not entered yet reads as 0, hidden and inactive.
  std::map<Obj, uint32_t> flags;
};
// The access functions capture nothing and reach the test's local map through this pointer, so it
// must be set before the view asks for flags and cleared once the access is removed.
FakeLayers* gLayers = nullptr;

TEST_F(ControlsTest, LayerViewFollowsTheLayerFacts) {
  FakeLayers fake;
  gLayers = &fake;
  LayerAccess access;
  access.name = [](Obj layer) { return std::string(Send<sel::MStrGetPtr_t>(layer)); };
  access.getFlags = [](Obj layer) { return gLayers->flags[layer]; };
  // Mode 0 replaces the flags, 1 sets the given bits, 2 flips them and any other mode clears them.
  // Setting bit 2 on a visible layer turns 1 into 3; clearing it turns 3 into 1.
  access.setFlags = [](Obj layer, uint32_t bits, int16_t mode) {
    uint32_t& f = gLayers->flags[layer];
    f = mode == 0 ? bits : mode == 1 ? (f | bits) : mode == 2 ? (f ^ bits) : (f & ~bits);
  };
  SetLayerAccess(access);
  Obj layers = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  std::vector<Obj> made;
  for (const char* name : {"Outline", "Template", "Guides"}) {
    Obj s = Send<sel::NewMString_t>(kClass_MString, name);
    MListInsLast(layers, s);  // the list holds the one reference
    made.push_back(s);
  }
  fake.flags[made[0]] = 1;
  fake.flags[made[1]] = 3;  // visible and active
  fake.flags[made[2]] = 0;  // hidden
  Obj palette = NewHostedWindow(kClass_MWindow, 120, 40);
  Obj view = NewLayerView(kClass_LayerView, {0, 0, F(90), F(40)}, layers);
  MViewAddSubview(Send<sel::MWinGetContentView_t>(palette), view);
  EXPECT_EQ(LVInit(view), 3);
  QTreeWidget* t = Send<sel::MLCGetList_t>(view);
  ASSERT_NE(t, nullptr);
  // The check boxes show the visible bit and the selected row shows the active one, so the second
  // layer with flags 3 is both checked and selected.
  EXPECT_EQ(Send<sel::MLCGetCheck_t>(view, 0), 1);
  EXPECT_EQ(Send<sel::MLCGetCheck_t>(view, 1), 1);
  EXPECT_EQ(Send<sel::MLCGetCheck_t>(view, 2), 0);
  EXPECT_TRUE(t->topLevelItem(1)->isSelected());
  EXPECT_EQ(t->topLevelItem(2)->text(0), "Guides");

  PostFact(InternMName("LayerList"), layers);
  // The palette is as large as its list, which shows every row whole.
  const int row = t->visualItemRect(t->topLevelItem(0)).height();
  // The palette was made 120 x 40 and takes its new size when the fact is posted: three rows plus
  // the frame above and below, and likewise the column plus the frame at both sides.
  EXPECT_EQ(WindowHost(palette)->height(), row * 3 + 2 * t->frameWidth());
  EXPECT_EQ(WindowHost(palette)->width(), t->columnWidth(0) + 2 * t->frameWidth());
  EXPECT_EQ(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  // The selection is exclusive: posting index 0 gives the active bit to the first layer, 1 to 3,
  // and takes it from the second, 3 to 1, leaving visibility as it was.
  PostFactInteger(InternMName("SelectedLayer"), 0);
  EXPECT_TRUE(t->topLevelItem(0)->isSelected());
  EXPECT_FALSE(t->topLevelItem(1)->isSelected());
  EXPECT_EQ(fake.flags[made[0]], 3u);
  EXPECT_EQ(fake.flags[made[1]], 1u);

  // The flags change behind the view's back. The row is read again when LayerInfoChanged is
  // posted; the fact carries no value and serves as a signal.
  fake.flags[made[2]] = 1;
  PostFact(InternMName("LayerInfoChanged"), nullptr);
  EXPECT_EQ(Send<sel::MLCGetCheck_t>(view, 2), 1);

  // An empty list leaves the palette's size alone.
  Obj empty = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  const QSize size = WindowHost(palette)->size();
  PostFact(InternMName("LayerList"), empty);
  EXPECT_EQ(WindowHost(palette)->size(), size);
  EXPECT_EQ(LayerViewLayers(view), empty);

  // Freeing the view releases its list and leaves the blackboard (which
  // keeps the posted value).
  PostFact(InternMName("LayerList"), layers);
  EXPECT_EQ(LayerViewLayers(view), layers);
  // Taken after the list is posted again, so it includes the view's reference and the
  // blackboard's. Freeing the palette must lower it by exactly one, the view's.
  const uint16_t held = layers->count;
  ObjectFree(palette);
  FlushDeletes();
  EXPECT_EQ(layers->count, held - 1);
  // Posting once more after the view is gone would reach a freed object if it were still
  // registered for the fact.
  PostFact(InternMName("LayerList"), layers);  // nobody listens any more
  ObjectRelease(empty);
  ObjectRelease(layers);
  // Removed before fake goes out of scope, so no later view can reach the map through the access
  // functions.
  SetLayerAccess({});
  gLayers = nullptr;
}

}  // namespace
}  // namespace kip
