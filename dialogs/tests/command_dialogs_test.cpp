// Set Width, Clean Up Paths, Expand Stroke and Auto Trace offscreen: the field ranges,
// the enabling rules, the records written on OK and left alone on Cancel,
// and records read from a file with values out of range put back to their
// defaults.
#include "kip/dialogs/command_dialogs.h"
#include "kip/dialogs/glyph_info_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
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

// The settings' mapping onto the fitter's block.
TEST(AutoTraceSettings, ScaleAndBlockWords) {
  EXPECT_EQ(AutoTraceScale(9, 36, 1), 9);
  EXPECT_EQ(AutoTraceScale(9, 36, 10), 36);
  EXPECT_EQ(AutoTraceScale(9, 36, 5), 21);
  EXPECT_EQ(AutoTraceScale(0, 11, 5), 5);
  EXPECT_EQ(AutoTraceScale(0, 45, 1), 0);
  auto word = [](const uint8_t* b, int at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); };
  uint8_t base[34];
  for (int i = 0; i < 34; ++i) base[i] = static_cast<uint8_t>(0xA0 + i);
  struct Case {
    AutoTraceOptions o;
    std::vector<std::pair<int, int>> words;  // offset, value
    std::vector<std::pair<int, int>> bytes;
  };
  AutoTraceOptions easy5, easy1, easy10, loose, custom, separator;
  easy1.curveFit = 1;
  easy10.curveFit = 10;
  loose.mode = custom.mode = separator.mode = 5;
  loose.preset = 1;
  custom.preset = 5;
  custom.errors = 10;
  custom.balance = 10;
  custom.closePoints = 1;
  custom.straightLines = 10;
  custom.cusps = 1;
  custom.extrema = 0;
  custom.flatAsLines = 0;
  separator.preset = 4;
  const std::vector<Case> cases = {
      {easy5, {{0, 24}, {16, 24}, {14, 67}, {2, word(base, 2)}, {24, word(base, 24)}}, {{27, base[27]}, {28, base[28]}}},
      {easy1, {{0, 36}, {16, 36}, {14, 67}}, {{27, 0}, {28, base[28]}}},
      {easy10, {{0, 9}, {16, 9}, {14, 67}}, {{27, base[27]}, {28, 1}}},
      // Loose: 10, 1, 6, 3, 3, flat on, extrema off.
      {loose, {{0, 36}, {24, 0}, {16, 34}, {2, 2}, {14, 114 - 47}}, {{27, 0}, {32, 1}, {28, base[28]}}},
      {custom, {{0, 36}, {24, 45}, {16, 9}, {2, 11}, {14, 114 - 39}}, {{27, 0}, {32, 0}}},
      {separator, {{0, word(base, 0)}, {14, word(base, 14)}}, {{27, base[27]}, {32, base[32]}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    uint8_t block[34];
    std::memcpy(block, base, 34);
    AutoTraceApplyParams(block, cases[i].o);
    for (auto [at, v] : cases[i].words) EXPECT_EQ(word(block, at), v) << "case " << i << " word " << at;
    for (auto [at, v] : cases[i].bytes) EXPECT_EQ(block[at], v) << "case " << i << " byte " << at;
  }
}

// The window: Easy hides the advanced values; a slider moved under
// "Normal" selects "Custom"; "Normal" again gives its values back; Trace
// stores the record with the custom values.
TEST_F(CommandDialogsTest, AutoTraceModesPresetsAndRecord) {
  uint8_t* record = PrefGetPtr(kRecAutoTrace);
  ASSERT_NE(record, nullptr);
  AutoTraceRecordDefaults(record, 18);
  WhenShown<AutoTraceWindow>([](AutoTraceWindow* d) {
    EXPECT_TRUE(d->easy()->isChecked());
    EXPECT_TRUE(d->curveFitSlider()->isVisible());
    EXPECT_TRUE(d->easyText()->isVisible());
    EXPECT_FALSE(d->preset()->isVisible());
    EXPECT_EQ(d->curveFitField()->value(), 5);
    d->curveFitField()->setValue(8);
    EXPECT_EQ(d->curveFitSlider()->value(), 8) << "the field moves its slider";
    d->advanced()->setChecked(true);
    EXPECT_FALSE(d->easyText()->isVisible());
    EXPECT_TRUE(d->preset()->isVisible());
    EXPECT_EQ(d->preset()->currentText(), QStringLiteral("Normal"));
    const int normal[5] = {6, 1, 4, 3, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d->field(i)->value(), normal[i]);
    d->slider(1)->setValue(7);
    EXPECT_EQ(d->field(1)->value(), 7);
    EXPECT_EQ(d->preset()->currentText(), QStringLiteral("Custom"));
    d->preset()->setCurrentIndex(1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d->field(i)->value(), normal[i]) << i;
    EXPECT_TRUE(d->flatAsLines()->isChecked());
    EXPECT_TRUE(d->extrema()->isChecked());
    d->preset()->setCurrentIndex(4);
    EXPECT_EQ(d->field(1)->value(), 7) << "Custom gives the user's own values back";
    d->extrema()->setChecked(false);
    QTest::keyClick(d, Qt::Key_Return);
  });
  AutoTraceOptions o;
  ASSERT_TRUE(AutoTraceDialog(&o));
  EXPECT_EQ(o.mode, 5);
  EXPECT_EQ(o.curveFit, 8);
  EXPECT_EQ(o.preset, 5);
  EXPECT_EQ(o.balance, 7);
  EXPECT_EQ(o.errors, 6);
  EXPECT_EQ(o.extrema, 0);
  EXPECT_TRUE(ReadAutoTraceOptions(record) == o);
  // Cancel leaves the record; with settings not kept the dialog opens on
  // the defaults.
  const std::vector<uint8_t> kept(record, record + 18);
  WhenShown<AutoTraceWindow>([](AutoTraceWindow* d) {
    EXPECT_TRUE(d->advanced()->isChecked());
    EXPECT_EQ(d->field(1)->value(), 7);
    d->slider(0)->setValue(2);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(AutoTraceDialog(&o));
  EXPECT_EQ(std::vector<uint8_t>(record, record + 18), kept);
  PrefSetKeep(false);
  WhenShown<AutoTraceWindow>([](AutoTraceWindow* d) {
    EXPECT_TRUE(d->easy()->isChecked());
    EXPECT_EQ(d->curveFitField()->value(), 5);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(AutoTraceDialog(&o));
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
      {kRecAutoTrace, 0, 6, true},     {kRecAutoTrace, 0, 5, false},     // mode
      {kRecAutoTrace, 2, 11, true},    {kRecAutoTrace, 4, 4, true},      // curve fit, the separator
      {kRecAutoTrace, 4, 5, false},    {kRecAutoTrace, 8, 0, true},      // custom, balance
      {kRecAutoTrace, 14, 10, false},  {kRecAutoTrace, 16, 0x0102, true},  // cusps, the options
  };
  for (const Case& c : cases) {
    uint8_t* record = PrefGetPtr(c.number);
    const size_t size = PrefsFindRecord(c.number)->size;
    switch (c.number) {
      case kRecSetWidth: SetWidthRecordDefaults(record, size); break;
      case kRecCleanUp: CleanUpRecordDefaults(record, size); break;
      case kRecAutoTrace: AutoTraceRecordDefaults(record, size); break;
      default: ExpandStrokeRecordDefaults(record, size); break;
    }
    const std::vector<uint8_t> defaults(record, record + size);
    PrefsPutField<uint16_t>(record, c.at, c.value);
    const std::vector<uint8_t> changed(record, record + size);
    switch (c.number) {
      case kRecSetWidth: SetWidthRecordCheck(record, size); break;
      case kRecCleanUp: CleanUpRecordCheck(record, size); break;
      case kRecAutoTrace: AutoTraceRecordCheck(record, size); break;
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
