// The multiple-master instance dialog, offscreen with QTest: values typed
// into two axis fields reach the receiver's chosen design; Cancel chooses
// nothing.
#include "kip/dialogs/mm_instance_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "kip/formats/engine_receiver.h"
#include "kip/formats/engine_transfer.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

class MMInstanceDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallModelClasses();
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "mm_instance_dialog_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    InstallMMInstanceDialog();
  }
  void TearDown() override { SetMMInstanceDialog(nullptr); }

  // Runs `drive` on the dialog once it is up.
  static void WhenShown(std::function<void(MMInstanceWindow*)> drive) {
    QTimer::singleShot(0, [drive] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = dynamic_cast<MMInstanceWindow*>(w); d && d->isVisible()) {
          drive(d);
          return;
        }
      }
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
  answerer.add_axis(nullptr, 0, 0);
  const double defaults[2] = {400, 100};
  answerer.set_design(defaults);
  WhenShown([](MMInstanceWindow* d) {
    ASSERT_TRUE(d->axisField(0) && d->axisField(1));
    EXPECT_EQ(d->axisField(0)->text(), QStringLiteral("400"));
    d->axisField(0)->selectAll();
    QTest::keyClicks(d->axisField(0), "650");
    d->axisField(1)->selectAll();
    QTest::keyClicks(d->axisField(1), "75.5");
    EXPECT_TRUE(d->designBox()->isChecked()) << "typing chooses the design";
    QTest::keyClick(d, Qt::Key_Return);
  });
  const char names[] = "Light\0Bold\0";
  answerer.offer_choices(2, names);
  EXPECT_EQ(receiver.Impl().axisValues3, (std::vector<double>{650, 75.5}));
  EXPECT_FALSE(answerer.choice(0));
  EXPECT_FALSE(answerer.choice(1));
  double design[2] = {0, 0};
  ASSERT_TRUE(answerer.get_design(design));
  EXPECT_EQ(design[0], 650);
  EXPECT_EQ(design[1], 75.5);
}

TEST_F(MMInstanceDialogTest, FontsCheckedOrCancelled) {
  for (bool cancel : {false, true}) {
    BV2KipTransfer receiver;
    OpenAnswerer answerer(true);
    answerer.Attach(&receiver, nullptr);
    answerer.add_axis("Weight", 100, 900);
    WhenShown([cancel](MMInstanceWindow* d) {
      d->fonts()->item(0)->setCheckState(Qt::Unchecked);
      if (cancel) {
        QTest::keyClick(d, Qt::Key_Escape);
      } else {
        QTest::keyClick(d, Qt::Key_Return);
      }
    });
    const char names[] = "Light\0Bold\0";
    answerer.offer_choices(2, names);
    EXPECT_FALSE(answerer.choice(0));
    EXPECT_EQ(answerer.choice(1), !cancel);
    double v = 0;
    EXPECT_FALSE(answerer.get_design(&v));
  }
}

}  // namespace
}  // namespace kip
