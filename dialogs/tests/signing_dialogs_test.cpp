// Dialogs 420 (key password), 425 (outline set) and 156 (alignment zones),
// offscreen with QTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "kip/dialogs/signing_dialogs.h"
#include "kip/dialogs/zones_dialog.h"
#include "kip/model/clusters.h"
#include "kip/model/model.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// Drives modal dialogs from inside their own event loops. A test that opens a dialog first queues
// a driver with WhenShown, then makes the blocking dialog call; the driver checks and edits the
// widgets and presses a button, and the test goes on with the returned answer. The driver must be
// queued before the call and must close the dialog, or the call doesn't return. The zones tests
// build on the same fixture and add a font with a zone list, which the dialog edits in place and
// the tests read back in user units.
class SigningDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallModelClasses();
    // Qt allows one application object at a time. app_ belongs to the fixture, so it goes with the
    // test that made it and the next test makes its own. The arguments are static because
    // QApplication keeps references to them for its whole life.
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "signing_dialogs_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
  }

  template <typename Window>
  static void WhenShown(std::function<void(Window*)> drive) {
    // The timer can't fire until an event loop runs, which here is the dialog's own. The driver is
    // captured by value because this function has returned by then. The first visible window of
    // the wanted type is used, so a hidden one left in the list is passed over.
    QTimer::singleShot(0, [drive] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<Window*>(w); d && d->isVisible()) {
          drive(d);
          return;
        }
      ADD_FAILURE() << "no dialog shown";
    });
  }
  static void Press(QDialog* d, QDialogButtonBox::StandardButton which) {
    // Clicks the real button, so the test goes through the same signals as a user's click. The
    // dialog must hold a QDialogButtonBox with that button, as neither lookup is checked.
    QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
  }

  std::unique_ptr<QApplication> app_;
  FailFrame frame_;
};

TEST_F(SigningDialogsTest, PasswordComesBackExactlyAsTyped) {
  WhenShown<KeyPasswordWindow>([](KeyPasswordWindow* d) {
    EXPECT_EQ(d->keyPathField()->text(), QStringLiteral("/keys/signer.pvk"));
    EXPECT_TRUE(d->keyPathField()->isReadOnly());
    EXPECT_EQ(d->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->focusWidget(), d->passwordField());
    // The spaces at both ends are part of the password: a dialog that trimmed its input would fail
    // the comparison below.
    QTest::keyClicks(d->passwordField(), " my pass ");
    // Return in the password field has to accept the dialog, without a click on OK.
    QTest::keyClick(d->passwordField(), Qt::Key_Return);
  });
  std::string password = "old";
  EXPECT_TRUE(KeyPasswordDialog("/keys/signer.pvk", &password));
  EXPECT_EQ(password, " my pass ");

  WhenShown<KeyPasswordWindow>([](KeyPasswordWindow* d) {
    QTest::keyClicks(d->passwordField(), "x");
    Press(d, QDialogButtonBox::Cancel);
  });
  EXPECT_FALSE(KeyPasswordDialog("/k.pvk", &password));
  // No driver is queued for this call: without a place for the answer it has to return false
  // without waiting for input.
  EXPECT_FALSE(KeyPasswordDialog("/k.pvk", nullptr));
}

TEST_F(SigningDialogsTest, OutlineSetStartsOnLowResolution) {
  WhenShown<OutlineSetWindow>([](OutlineSetWindow* d) {
    EXPECT_TRUE(d->lowButton()->isChecked());
    Press(d, QDialogButtonBox::Ok);
  });
  // -1 is neither answer, so the 0 below proves that the dialog wrote its result.
  int high = -1;
  EXPECT_TRUE(OutlineSetDialog(&high));
  EXPECT_EQ(high, 0);
  WhenShown<OutlineSetWindow>([](OutlineSetWindow* d) {
    d->highButton()->click();
    Press(d, QDialogButtonBox::Ok);
  });
  EXPECT_TRUE(OutlineSetDialog(&high));
  EXPECT_EQ(high, 1);
  WhenShown<OutlineSetWindow>([](OutlineSetWindow* d) { Press(d, QDialogButtonBox::Cancel); });
  EXPECT_FALSE(OutlineSetDialog(&high));
}

class ZonesDialogTest : public SigningDialogsTest {
 protected:
  void SetUp() override {
    // The base set-up goes first: it installs the model classes that the font and zone objects
    // below are made from.
    SigningDialogsTest::SetUp();
    font_ = NewFontOf(kClass_OutlineFont, "Zones", 800, 200, 1000, 256);
    zones_ = NewBlueZone();
    TagDictPutObj(font_, tag::yZones, kTagPutAdopt, zones_);
    // Both sides of the pair are the font's own em, so the scale is one to one and 500 in user
    // units stays 500 in the list.
    EmScaleSetPair(TagDictGetMReal(font_, tag::em), TagDictGetMReal(font_, tag::em));
  }
  void Add(uint32_t kind, int low, int high) {
    BlueZoneRecord z{kind, EmScaleFromUser(FixedFromInt(low)), EmScaleFromUser(FixedFromInt(high))};
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(ZoneListAdd(zones_, &z));
  }
  static void Set(QDoubleSpinBox* f, double v) {
    // Selecting first makes the typed digits replace the old number. Keys are sent instead of
    // setValue so that the change arrives as an entry by hand.
    f->selectAll();
    QTest::keyClicks(f, QString::number(v));
  }
  // Lists the zones as (bottom, top) pairs in list order, rounded to whole user units, so that
  // tests can compare plain integers.
  std::vector<std::pair<int, int>> Zones() const {
    std::vector<std::pair<int, int>> out;
    for (int32_t i = 0; i < BlueZoneCount(zones_); ++i) {
      const BlueZoneRecord z = BlueZoneAt(zones_, i);
      out.emplace_back(FixedRound(EmScaleToUser(z.bottom)), FixedRound(EmScaleToUser(z.top)));
    }
    return out;
  }
  Obj font_ = nullptr;
  Obj zones_ = nullptr;
};

TEST_F(ZonesDialogTest, RowsShowTheZonesAndZerosRemoveThem) {
  Add(kZoneBaseline, -10, 0);
  Add(kZoneAbove, 500, 510);
  Add(kZoneAbove, 700, 712);
  Add(0, -210, -200);
  WhenShown<AlignmentZonesWindow>([](AlignmentZonesWindow* d) {
    // Fields come in bottom and top pairs: 6 and 7 for the baseline, then one pair for each top
    // zone from 8 on, so the second top zone, 700 to 712, is in 10 and 11. The zone of kind 0
    // starts at field 20.
    EXPECT_EQ(d->field(6)->value(), -10);
    EXPECT_EQ(d->field(8)->value(), 500);
    EXPECT_EQ(d->field(11)->value(), 712);
    EXPECT_EQ(d->field(12)->value(), 0) << "rows left over show 0";
    EXPECT_EQ(d->field(20)->value(), -210);
    EXPECT_FALSE(d->recalculateButton()->isEnabled()) << "computed zones";
    // The x-height zone goes; the ascender's edge moves.
    Set(d->field(8), 0);
    // A row is dropped when both its edges are 0. One zero isn't enough: the baseline row, -10 to
    // 0, is still there in the result.
    Set(d->field(9), 0);
    Set(d->field(11), 720);
    EXPECT_TRUE(d->recalculateButton()->isEnabled()) << "entered by hand";
    Press(d, QDialogButtonBox::Ok);
  });
  EXPECT_TRUE(AlignmentZonesDialog(font_, zones_));
  // The list is ordered by position, not by entry: the zone at -210 was added last and comes
  // first.
  EXPECT_EQ(Zones(), (std::vector<std::pair<int, int>>{{-210, -200}, {-10, 0}, {700, 720}}));
  EXPECT_EQ(Send<sel::GetFlags_t>(zones_) & 1, 1);
}

TEST_F(ZonesDialogTest, NoBaselineStaysWithoutOneAndEightTopZonesShowSix) {
  for (int i = 0; i < 8; ++i) Add(kZoneAbove, 100 + 50 * i, 110 + 50 * i);
  WhenShown<AlignmentZonesWindow>([](AlignmentZonesWindow* d) {
    EXPECT_EQ(d->field(6)->value(), 0);
    EXPECT_EQ(d->field(7)->value(), 0);
    // Top zone i has its bottom in field 8 + 2i and starts at 100 + 50i, so i = 5 gives field 18
    // and the value 350. The zones at 400 and 450 have no row.
    EXPECT_EQ(d->field(18)->value(), 350) << "the sixth top zone in the last row";
    Press(d, QDialogButtonBox::Ok);
  });
  EXPECT_TRUE(AlignmentZonesDialog(font_, zones_));
  // Only what is shown is kept; the zero baseline row is dropped.
  ASSERT_EQ(BlueZoneCount(zones_), 6);
  EXPECT_EQ(Zones().front(), std::make_pair(100, 110));
  for (int32_t i = 0; i < BlueZoneCount(zones_); ++i) EXPECT_EQ(BlueZoneAt(zones_, i).kind, kZoneAbove);
}

TEST_F(ZonesDialogTest, CancelWithinASecondKeepsTheZones) {
  Add(kZoneBaseline, -10, 0);
  Add(kZoneAbove, 500, 510);
  const auto before = Zones();
  WhenShown<AlignmentZonesWindow>([](AlignmentZonesWindow* d) {
    Set(d->field(9), 530);
    // Cancel comes straight after the typing, before the delayed update has run, so the edit must
    // never reach the list.
    Press(d, QDialogButtonBox::Cancel);
  });
  EXPECT_FALSE(AlignmentZonesDialog(font_, zones_));
  EXPECT_EQ(Zones(), before);
}

TEST_F(ZonesDialogTest, LiveUpdateReachesTheListAfterASecond) {
  Add(kZoneBaseline, -10, 0);
  Add(kZoneAbove, 500, 510);
  WhenShown<AlignmentZonesWindow>([this](AlignmentZonesWindow* d) {
    Set(d->field(9), 530);
    // qWait keeps events running, so the dialog's one-second delay can end while it is still open;
    // 1300 ms leaves some margin.
    QTest::qWait(1300);
    EXPECT_EQ(Zones().back(), std::make_pair(500, 530)) << "the live update";
    Press(d, QDialogButtonBox::Cancel);
  });
  EXPECT_FALSE(AlignmentZonesDialog(font_, zones_));
}

TEST_F(ZonesDialogTest, BoundsKeepThreeUnitsFromTheNeighbours) {
  Add(kZoneBaseline, -10, 0);
  Add(kZoneAbove, 500, 510);
  Add(kZoneAbove, 700, 712);
  const ZoneRange first = ZoneBounds(zones_, 0), middle = ZoneBounds(zones_, 1), last = ZoneBounds(zones_, 2);
  EXPECT_EQ(FixedRound(EmScaleToUser(first.low)), -1000);
  // The middle zone lies between the baseline's top at 0 and the next zone's bottom at 700, which
  // gives 0 + 3 = 3 and 700 - 3 = 697. The first and last zones have no neighbour on their outer
  // side and get the outer limits, -1000 and 2000.
  EXPECT_EQ(FixedRound(EmScaleToUser(middle.low)), 3);
  EXPECT_EQ(FixedRound(EmScaleToUser(middle.high)), 697);
  EXPECT_EQ(FixedRound(EmScaleToUser(last.high)), 2000);
}

}  // namespace
}  // namespace kip
