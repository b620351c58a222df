// The multiple-master open dialogs, offscreen with QTest.  Dialog 301:
// values typed into two axis fields reach the receiver's chosen design and
// the slider follows; masters selected in the list, "Select all masters"
// only with the permission; Cancel chooses nothing; hostile records are
// held.  Dialog 168: the weights of a master or of a custom design read
// from a font dictionary.
#include "dialogs_fixture.h"
#include "kip/dialogs/mm_instance_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "kip/formats/engine_receiver.h"
#include "kip/formats/engine_transfer.h"
#include "kip/model/model.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

// Drives two modal dialogs from inside their own event loops and checks what they hand back. A
// test queues a script on a zero timer and then makes a blocking call; the script finds the
// visible window, changes its controls and presses a key, and the call returns with the answer.
// One dialog is reached through an answerer attached to a receiver or directly over a record, the
// other over a font dictionary built from PostScript text. The dialog hook is installed before
// each test and cleared after it.
class MMInstanceDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallModelClasses();
    testing::EnsureApplication(&app_, "mm_instance_dialog_test");
    InstallMMInstanceDialog();
  }
  void TearDown() override { SetMMInstanceDialog(nullptr); }

  // Runs `drive` on the dialog once it is up.
  static void WhenShown(std::function<void(MMInstanceWindow*)> drive) {
    // The script is held by value because the timer outlives this call. Call this before the
    // blocking call, or nothing will close the dialog.
    QTimer::singleShot(0, [drive] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = dynamic_cast<MMInstanceWindow*>(w); d && d->isVisible()) {
          drive(d);
          return;
        }
      }
      // Reached only when no visible window matched, since the loop returns after its first match.
      ADD_FAILURE() << "no dialog shown";
    });
  }

  std::unique_ptr<QApplication> app_;
  FailFrame frame_;
};

TEST_F(MMInstanceDialogTest, TypedValuesReachTheChosenDesign) {
  BV2KipTransfer receiver;
  OpenAnswerer answerer(true);
  answerer.Attach(&receiver, nullptr);
  answerer.add_axis("Weight", 100, 900);
  answerer.add_axis("Width", 50, 200);
  // This call, with no name and an empty range, adds no axis value: three calls are made, but two
  // values come back below.
  answerer.add_axis(nullptr, 0, 0);
  const double defaults[2] = {400, 100};
  answerer.set_design(defaults);
  WhenShown([](MMInstanceWindow* d) {
    ASSERT_TRUE(d->axisField(0) && d->axisField(1));
    EXPECT_EQ(d->axisField(0)->value(), 400);
    EXPECT_EQ(d->axisSlider(0)->value(), 400);
    EXPECT_EQ(d->openButton()->text(), QStringLiteral("Open"));
    d->axisField(0)->setFocus();
    d->axisField(0)->selectAll();
    // The first key replaces the selected 400, so the field passes through 6 and 65, both under
    // the minimum of 100, before it holds 650. The slider is compared only after the last key.
    QTest::keyClicks(d->axisField(0), "650");
    EXPECT_EQ(d->axisSlider(0)->value(), 650) << "the slider follows the field";
    d->axisSlider(1)->setValue(75);
    EXPECT_EQ(d->axisField(1)->value(), 75) << "the field follows the slider";
    // The typed values count as the chosen design with this box checked; the next test leaves it
    // alone and get_design returns false.
    d->designBox()->setChecked(true);
    QTest::keyClick(d, Qt::Key_Return);
  });
  // Names are packed one after another, each closed by a NUL, and the count is passed separately.
  const char names[] = "Light\0Bold\0";
  answerer.offer_choices(2, names);
  EXPECT_EQ(receiver.Impl().axisValues3, (std::vector<double>{650, 75}));
  // A custom design leaves both masters unchosen.
  EXPECT_FALSE(answerer.choice(0));
  EXPECT_FALSE(answerer.choice(1));
  double design[2] = {0, 0};
  ASSERT_TRUE(answerer.get_design(design));
  EXPECT_EQ(design[0], 650);
  EXPECT_EQ(design[1], 75);
}

TEST_F(MMInstanceDialogTest, MastersSelectedOrCancelled) {
  // Both passes select the same master and differ only in the closing key, so a changed answer can
  // come only from Escape or Return.
  for (bool cancel : {false, true}) {
    BV2KipTransfer receiver;
    OpenAnswerer answerer(true);
    answerer.Attach(&receiver, nullptr);
    answerer.add_axis("Weight", 100, 900);
    WhenShown([cancel](MMInstanceWindow* d) {
      EXPECT_TRUE(d->fonts()->selectedItems().isEmpty()) << "none selected at first";
      // List rows and choice numbers share an index from 0: row 1 is Bold, read back as choice(1).
      d->fonts()->item(1)->setSelected(true);
      QTest::keyClick(d, cancel ? Qt::Key_Escape : Qt::Key_Return);
    });
    const char names[] = "Light\0Bold\0";
    answerer.offer_choices(2, names);
    EXPECT_FALSE(answerer.choice(0));
    EXPECT_EQ(answerer.choice(1), !cancel);
    double v = 0;
    EXPECT_FALSE(answerer.get_design(&v));
  }
}

TEST_F(MMInstanceDialogTest, SelectAllObeysThePermission) {
  for (bool allowed : {true, false}) {
    MMChoiceRecord record;
    record.fontNames = {"Light", "Bold", "Black"};
    record.axes.resize(1);
    record.axes[0].name = "Weight";
    // The three values are minimum, maximum and current, in that order.
    record.axes[0].values[0] = 100, record.axes[0].values[1] = 900, record.axes[0].values[2] = 500;
    WhenShown([allowed](MMInstanceWindow* d) {
      EXPECT_EQ(d->selectAllBox()->isEnabled(), allowed);
      // Qt lets code check a disabled box, so disabling it is not enough: the dialog itself has to
      // undo the change.
      d->selectAllBox()->setChecked(true);  // refused without the permission
      if (allowed) {
        EXPECT_EQ(d->fonts()->selectedItems().size(), 3);
        EXPECT_FALSE(d->axisField(0)->isEnabled());
        EXPECT_FALSE(d->designBox()->isEnabled());
      }
      QTest::keyClick(d, Qt::Key_Return);
    });
    ASSERT_TRUE(ChooseMultiMasterInstance(&record, allowed));
    EXPECT_EQ(record.result[0], allowed ? 1 : 0);
  }
}

TEST_F(MMInstanceDialogTest, HostileRecordsAreHeld) {
  struct Case {
    double values[3];
    MMUserRange want;
  };
  // A NaN limit drops the whole triple, so the valid current value 5 becomes 500. A NaN current
  // value keeps its limits and becomes 0. Huge limits are cut to a billion either way.
  const Case cases[] = {
      {{100, 900, 400}, {100, 900, 400}},
      {{900, 100, 2000}, {100, 900, 900}},   // min above max: swapped, current clamped
      {{NAN, 100, 5}, {0, 1000, 500}},       // not a number: the defaults
      {{0, 10, NAN}, {0, 10, 0}},
      {{-1e300, 1e300, 0}, {-1000000000, 1000000000, 0}},
  };
  for (const Case& c : cases) {
    const MMUserRange r = MMUserRangeOf(c.values);
    EXPECT_EQ(r.minimum, c.want.minimum);
    EXPECT_EQ(r.maximum, c.want.maximum);
    EXPECT_EQ(r.current, c.want.current);
  }
  // No masters and five axes: four rows, no intermediate check, no crash.
  MMChoiceRecord record;
  record.axes.resize(5);
  WhenShown([](MMInstanceWindow* d) {
    EXPECT_EQ(d->axisCount(), 4u);
    EXPECT_TRUE(d->designBox()->isHidden());
    QTest::keyClick(d, Qt::Key_Return);
  });
  ASSERT_TRUE(ChooseMultiMasterInstance(&record, true));
  // With no masters to list, the selection comes back with no entries.
  EXPECT_TRUE(record.selected.empty());
}

// Dialog 168 over a font dictionary made by the interpreter.
class MMDesignDialogTest : public MMInstanceDialogTest {
 protected:
  // Runs the text, takes the dictionary it leaves on the stack and opens the dialog over it.
  // Returns the master number, or 0 when cancelled or when there is nothing to choose.
  static int32_t Choose(const std::string& text, Fixed* weights, std::function<void(MMDesignWindow*)> drive) {
    InstallPostScriptClasses();
    XSetOutput([](std::string_view) {});
    Obj x = ObjectRetain(NewXecutive(kClass_Xecutive, {}));
    // D turns everything above the mark into a dictionary. For one key and its value counttomark
    // gives 2, halved to 1, which serves both as the dictionary's size and as the number of def
    // calls; pop then drops the mark.
    XBatchText(x, "/D { counttomark 2 idiv dup dict begin { def } repeat pop currentdict end } def\n" + text);
    Obj dict = XPopAny(x);
    // Without a script no timer is queued, so none is left to fire in a later dialog.
    if (drive) QTimer::singleShot(0, [drive] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = dynamic_cast<MMDesignWindow*>(w); d && d->isVisible()) {
          drive(d);
          return;
        }
      }
    });
    const int32_t master = ChooseMultiMasterDesign(weights, dict);
    // The popped dictionary is released here, after the dialog has finished with it and before the
    // interpreter goes.
    ObjectRelease(dict);
    ObjectRelease(x);
    XSetOutput(nullptr);
    return master;
  }
};

// Four masters at the corners of a two-axis square. The maps take 100 to 900 on the first axis and
// 300 to 700 on the second to 0 to 1. The inner D closes FontInfo, the outer one the font.
const char* kFourMasters =
    "mark /WeightVector [0.25 0.25 0.25 0.25] /FontInfo mark /BlendAxisTypes [/Weight /Width]"
    " /BlendDesignMap [[[100 0] [900 1]] [[300 0] [700 1]]]"
    " /BlendDesignPositions [[0 0] [1 0] [0 1] [1 1]] D D";

TEST_F(MMDesignDialogTest, MasterOrCustomDesign) {
  Fixed w[16] = {};
  // Master 2 of 4.
  EXPECT_EQ(Choose(kFourMasters, w, [](MMDesignWindow* d) {
              EXPECT_EQ(d->axisCount(), 2u);
              EXPECT_EQ(d->axisField(0)->minimum(), 100);
              d->masterField()->setValue(2);
              QTest::keyClick(d, Qt::Key_Return);
            }), 2);
  // Masters count from 1, so master 2 puts the full weight, 0x10000 or 1.0 in 16.16, at index 1.
  EXPECT_EQ(std::vector<Fixed>(w, w + 4), (std::vector<Fixed>{0, 0x10000, 0, 0}));
  // A custom design: typing into an axis field checks "Custom font".
  EXPECT_EQ(Choose(kFourMasters, w, [](MMDesignWindow* d) {
              d->axisField(0)->setFocus();
              d->axisField(0)->selectAll();
              QTest::keyClicks(d->axisField(0), "900");
              EXPECT_TRUE(d->customBox()->isChecked());
              EXPECT_EQ(d->axisSlider(0)->value(), 900);
              d->axisField(1)->setFocus();
              d->axisField(1)->selectAll();
              QTest::keyClicks(d->axisField(1), "700");
              QTest::keyClick(d, Qt::Key_Return);
            }), 1);
  // 900 and 700 both map to 1, the corner (1, 1) of the fourth master, so all the weight goes to
  // index 3. The return value is still 1, so the design has to be read from the weights.
  EXPECT_EQ(std::vector<Fixed>(w, w + 4), (std::vector<Fixed>{0, 0, 0, 0x10000}));
  // Cancel, and a dictionary without a weight vector (no dialog).
  EXPECT_EQ(Choose(kFourMasters, w, [](MMDesignWindow* d) { QTest::keyClick(d, Qt::Key_Escape); }), 0);
  EXPECT_EQ(Choose("mark /WeightVector [] D", w, nullptr), 0);
  // Without FontInfo: no rows, no "Custom font".
  EXPECT_EQ(Choose("mark /WeightVector [0.5 0.5] D", w, [](MMDesignWindow* d) {
              EXPECT_EQ(d->axisCount(), 0u);
              EXPECT_TRUE(d->customBox()->isHidden());
              QTest::keyClick(d, Qt::Key_Return);
            }), 1);
}

}  // namespace
}  // namespace kip
