// Set Width, Clean Up Paths and Expand Stroke offscreen: the field ranges,
// the enabling rules, the records written on OK and left alone on Cancel,
// and records read from a file with values out of range put back to their
// defaults.
#include "kip/dialogs/command_dialogs.h"
#include "kip/dialogs/glyph_info_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "kip/app/preferences.h"
#include "kip/runtime/em_scale.h"

namespace kip {
namespace {

class CommandDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "command_dialogs_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    InstallCommandDialogs();
    savedEm_ = EmScaleGetPair();
    savedKeep_ = Prefs()[3122];
    EmScaleSetPair(FixedFromInt(1000), FixedFromInt(1000));
    PrefSetKeep(true);
  }
  // The em scale and the keep preference are the program's: the tests that
  // follow in this process (a generation among them) see them as they were.
  void TearDown() override {
    EmScaleSetPair(savedEm_.em, savedEm_.userEm);
    Prefs()[3122] = savedKeep_;
  }
  // Preference 12 (keep dialog settings) is byte 3122 of the block.
  static void PrefSetKeep(bool keep) { Prefs()[3122] = keep ? 1 : 0; }

  template <typename W>
  static void WhenShown(std::function<void(W*)> drive) {
    QTimer::singleShot(0, [drive] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = dynamic_cast<W*>(w); d && d->isVisible()) {
          drive(d);
          return;
        }
      }
      ADD_FAILURE() << "no dialog shown";
    });
  }

  std::unique_ptr<QApplication> app_;
  EmScalePair savedEm_{};
  uint8_t savedKeep_ = 0;
};

TEST_F(CommandDialogsTest, SetWidthRanges) {
  struct Case {
    double smallest, largest, limit;
    double unitsLow, unitsHigh, percentHigh;
  };
  for (const Case& c : std::vector<Case>{{300, 900, 999, -300, 99, 11},  // (999 - 900) x 100 / 900
                                         {0, 0, 7999, 0, 7999, 9000},    // widest glyph 0
                                         {1, 1, 32000, -1, 31999, 32767}}) {
    const SetWidthRanges r = SetWidthFieldRanges(c.smallest, c.largest, c.limit);
    EXPECT_EQ(r.unitsLow, c.unitsLow);
    EXPECT_EQ(r.unitsHigh, c.unitsHigh);
    EXPECT_EQ(r.percentLow, -100);
    EXPECT_EQ(r.percentHigh, c.percentHigh);
  }
}

TEST_F(CommandDialogsTest, SetWidthAnswersTheChosenModeAndStoresTheRecord) {
  uint8_t* record = PrefGetPtr(kRecSetWidth);
  ASSERT_NE(record, nullptr);
  SetWidthRecordDefaults(record, 12);
  // The units field is limited to -smallest..(limit - largest): 5000 is
  // refused there and becomes 99.
  WhenShown<SetWidthWindow>([](SetWidthWindow* d) {
    EXPECT_TRUE(d->modeButton(0)->isChecked());
    EXPECT_EQ(d->field(0)->value(), 400);
    EXPECT_EQ(d->field(1)->minimum(), -300);
    EXPECT_EQ(d->field(2)->maximum(), 11);
    d->field(1)->setValue(5000);
    EXPECT_TRUE(d->modeButton(1)->isChecked()) << "editing a field chooses its mode";
    QTest::keyClick(d, Qt::Key_Return);
  });
  SetWidthAnswer a;
  ASSERT_TRUE(SetWidthDialog(FixedFromInt(400), FixedFromInt(300), FixedFromInt(900), FixedFromInt(999), &a));
  EXPECT_EQ(a.mode, 1);
  EXPECT_EQ(a.value, 99);
  EXPECT_EQ(ReadSetWidthOptions(record).mode, 4);
  EXPECT_EQ(ReadSetWidthOptions(record).units, FixedFromInt(99));
  // Cancel leaves the record as it was.
  std::vector<uint8_t> before(record, record + 12);
  WhenShown<SetWidthWindow>([](SetWidthWindow* d) {
    d->field(2)->setValue(5);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(SetWidthDialog(FixedFromInt(400), FixedFromInt(300), FixedFromInt(900), FixedFromInt(999), &a));
  EXPECT_EQ(std::vector<uint8_t>(record, record + 12), before);
}

TEST_F(CommandDialogsTest, CleanUpEnablingAndLevel) {
  uint8_t* record = PrefGetPtr(kRecCleanUp);
  ASSERT_NE(record, nullptr);
  CleanUpRecordDefaults(record, 4);
  EXPECT_EQ(PrefGetValue(4), 1);
  EXPECT_EQ(PrefGetValue(15), 1);
  EXPECT_EQ(PrefGetValue(14), 2);
  WhenShown<CleanUpWindow>([](CleanUpWindow* d) {
    d->extrema()->setChecked(false);
    EXPECT_TRUE(d->ok()->isEnabled());
    d->simplify()->setChecked(false);
    EXPECT_FALSE(d->ok()->isEnabled()) << "both boxes cleared";
    EXPECT_FALSE(d->slider()->isEnabled());
    d->simplify()->setChecked(true);
    EXPECT_TRUE(d->slider()->isEnabled());
    d->slider()->setValue(5);
    EXPECT_EQ(d->level()->value(), 5) << "the slider and the field mirror each other";
    QTest::keyClick(d, Qt::Key_Return);
  });
  ASSERT_TRUE(CleanUpDialog());
  EXPECT_EQ(PrefGetValue(4), 0);
  EXPECT_EQ(PrefGetValue(15), 1);
  EXPECT_EQ(PrefGetValue(14), 5);
}

TEST_F(CommandDialogsTest, ExpandStrokePenChoiceAndRecord) {
  uint8_t* record = PrefGetPtr(kRecExpandStroke);
  ASSERT_NE(record, nullptr);
  ExpandStrokeRecordDefaults(record, 18);
  WhenShown<ExpandStrokeWindow>([](ExpandStrokeWindow* d) {
    EXPECT_TRUE(d->normal()->isChecked());
    EXPECT_TRUE(d->cap(1)->isChecked());
    EXPECT_TRUE(d->join(1)->isChecked());
    EXPECT_FALSE(d->angle()->isEnabled());
    d->calligraphic()->setChecked(true);
    EXPECT_TRUE(d->angle()->isEnabled());
    EXPECT_FALSE(d->width()->isEnabled());
    EXPECT_FALSE(d->cap(0)->isEnabled());
    d->normal()->setChecked(true);
    d->cap(2)->setChecked(true);
    d->join(0)->setChecked(true);
    d->width()->setValue(35);
    QTest::keyClick(d, Qt::Key_Return);
  });
  ExpandStrokeAnswer a;
  ASSERT_TRUE(ExpandStrokeDialog(&a));
  EXPECT_FALSE(a.calligraphic);
  EXPECT_EQ(a.width, 35);
  EXPECT_EQ(a.cap, 3);
  EXPECT_EQ(a.join, 1);
  EXPECT_EQ(StrokeCapCode(a.cap), 2);
  EXPECT_EQ(StrokeJoinCode(a.join), 0);
  const ExpandStrokeAnswer stored = ReadExpandStrokeOptions(record);
  EXPECT_EQ(stored.width, 35);
  EXPECT_EQ(PrefsField<uint16_t>(record, 12), 4);
}

// Records read from a preferences file: values out of range reset the
// record; values in range stay.
TEST_F(CommandDialogsTest, RecordsOutOfRangeResetToDefaults) {
  struct Case {
    int number;
    size_t at;
    uint16_t value;
    bool reset;
  };
  const std::vector<Case> cases = {
      {kRecSetWidth, 0, 6, true},      {kRecSetWidth, 0, 5, false},    // mode
      {kRecCleanUp, 2, 0, true},       {kRecCleanUp, 2, 6, true},      // level
      {kRecCleanUp, 2, 5, false},      {kRecCleanUp, 0, 7, true},      // a box that is not 0 or 1
      {kRecExpandStroke, 12, 6, true}, {kRecExpandStroke, 14, 0, true},  // pen, cap
      {kRecExpandStroke, 16, 4, true}, {kRecExpandStroke, 16, 3, false},  // join
      {kRecExpandStroke, 2, 0x7FFF, true},  // a width far beyond 1000
  };
  for (const Case& c : cases) {
    uint8_t* record = PrefGetPtr(c.number);
    const size_t size = PrefsFindRecord(c.number)->size;
    switch (c.number) {
      case kRecSetWidth: SetWidthRecordDefaults(record, size); break;
      case kRecCleanUp: CleanUpRecordDefaults(record, size); break;
      default: ExpandStrokeRecordDefaults(record, size); break;
    }
    const std::vector<uint8_t> defaults(record, record + size);
    PrefsPutField<uint16_t>(record, c.at, c.value);
    const std::vector<uint8_t> changed(record, record + size);
    switch (c.number) {
      case kRecSetWidth: SetWidthRecordCheck(record, size); break;
      case kRecCleanUp: CleanUpRecordCheck(record, size); break;
      default: ExpandStrokeRecordCheck(record, size); break;
    }
    EXPECT_EQ(std::vector<uint8_t>(record, record + size), c.reset ? defaults : changed)
        << "record " << c.number << " offset " << c.at << " value " << c.value;
  }
}

TEST(GlyphInfoFields, NamesAndUnicodeValues) {
  struct Name {
    const char* text;
    bool valid;
  };
  for (const Name& n : {Name{".notdef", true}, Name{"_a.b", true}, Name{"A", true}, Name{"uni00C1", true},
                        Name{".notd", false}, Name{"a-b", false}, Name{"1abc", false}, Name{"", false},
                        Name{"abcdefghijabcdefghijabcdefghija", false},  // 31 characters
                        Name{"abcdefghijabcdefghijabcdefghij", true}})    // 30
    EXPECT_EQ(GlyphNameValid(n.text), n.valid) << n.text;
  struct Code {
    const char* text;
    bool ok;
    int32_t value;
  };
  for (const Code& c : {Code{"", true, -1}, Code{"41", true, 0x41}, Code{"10FFFF", true, 0x10FFFF},
                        Code{"110000", false, 0}, Code{"-2", false, 0}, Code{"zz", false, 0},
                        Code{"000000041", false, 0}}) {
    int32_t v = 7;
    EXPECT_EQ(ParseUnicodeField(c.text, &v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
}  // namespace kip
