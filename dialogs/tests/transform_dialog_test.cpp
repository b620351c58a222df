// The Transform dialog: combined matrices against numpy (a committed
// script), the row layout and OK's enabling, the perspective bound and the
// skew refusal, Cancel restoring record 53 byte for byte, the keep setting
// and a tool's preset, and records with values out of range.
#include "kip/dialogs/transform_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "kip/app/alerts.h"
#include "kip/app/preferences.h"
#include "kip/dialogs/command_dialogs.h"
#include "kip/runtime/em_scale.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

// Checks the Transform dialog at three levels: the matrix arithmetic without a window, the
// window's rows and refusals, and the 242-byte record that keeps its settings. Tests of the modal
// call queue a driver with WhenShown before calling TransformDialog, and the driver ends with
// Escape so that the call returns. The record, the preferences and the alert hook are shared by
// the whole process, so SetUp puts them into a known state before each test. Alerts are answered
// by the hook and their messages collected in alerts_, where the tests look for refusals.
class TransformDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "transform_dialog_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    EmScaleSetPair(FixedFromInt(1000), FixedFromInt(1000));
    InstallTransformDialog();
    Prefs()[3122] = 1;  // preference 12: keep dialog settings
    // The record outlives a test, so it is reset here; otherwise one test's settings would show up
    // in the next one's dialog.
    TransformRecordDefaults(PrefGetPtr(kRecTransform), 242);
    // Answers an alert at once with 1, so a refusal inside accept() doesn't stop the test waiting
    // for a click.
    SetAlertAnswerHook([](const AlertContent& c) {
      alerts_.push_back(c.message);
      return 1;
    });
    alerts_.clear();
  }
  void TearDown() override { SetAlertAnswerHook(nullptr); }

  static void WhenShown(std::function<void(TransformWindow*)> drive) {
    // Runs once the dialog's event loop starts. The driver is copied into the timer's lambda
    // because WhenShown returns before it is called.
    QTimer::singleShot(0, [drive] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = dynamic_cast<TransformWindow*>(w); d && d->isVisible()) {
          drive(d);
          return;
        }
      }
      ADD_FAILURE() << "no dialog shown";
    });
  }

  std::unique_ptr<QApplication> app_;
  // Static, so that the alert hook and the drivers can use it without capturing the fixture.
  static inline std::vector<std::string> alerts_;
};

// Reads a case of the script's form into options and centres.
struct Case {
  TransformPoint centre;
  TransformOptions options;
  // Parallel to the steps: points[i] belongs to step i and is filled only for a perspective step.
  std::array<TransformPoint, 4> points;
};
// Turns a case such as "c=250,300|flipy|rotate 30" into options: the first part is the centre, and
// each later part is one step, a word with up to three numbers. The same strings go to the Python
// script, so both sides must read the form alike.
Case ParseCase(const std::string& text) {
  Case c;
  c.options = TransformDefaults(1000);
  // The defaults begin with a Flip step, which would otherwise take part in cases that don't fill
  // that step.
  for (auto& s : c.options.steps) s.kind = kTransformNothing;
  std::stringstream in(text);
  std::string part;
  std::getline(in, part, '|');
  std::sscanf(part.c_str(), "c=%lf,%lf", &c.centre.x, &c.centre.y);
  size_t i = 0;
  while (std::getline(in, part, '|')) {
    std::stringstream w(part);
    std::string kind;
    // Numbers left out stay 0: "rotate 90" gives a = 90 and b = d = 0.
    double a = 0, b = 0, d = 0;
    w >> kind >> a >> b >> d;
    // The index isn't checked, so a case may have no more steps than the options hold, which is
    // four.
    TransformStep& s = c.options.steps[i];
    if (kind == "flipx" || kind == "flipy") {
      s.kind = kTransformFlip;
      // The axis is stored as a number relative to the step's row: the row's base plus 3 for flipx
      // or plus 4 for flipy.
      s.flipAxis = static_cast<uint16_t>(TransformRowBase(static_cast<int>(i)) + (kind == "flipx" ? 3 : 4));
    } else if (kind == "move") {
      s.kind = kTransformMove;
      s.move[0] = a, s.move[1] = b, s.move[2] = d;
    } else if (kind == "rotate") {
      s.kind = kTransformRotate, s.angle = a;
    } else if (kind == "scale") {
      s.kind = kTransformScale, s.scale[0] = a, s.scale[1] = b;
    } else if (kind == "uniform") {
      s.kind = kTransformScaleUniform, s.uniform = a;
    } else if (kind == "skew") {
      s.kind = kTransformSkew, s.skew[0] = a, s.skew[1] = b;
    } else if (kind == "persp") {
      s.kind = kTransformPerspective, s.distance = a;
      // Only the distance is part of the step; the second and third numbers are its point. "persp
      // 1000 100 200" gives distance 1000 and point (100, 200).
      c.points[i] = {b, d};
    } else if (kind == "rot3d") {
      s.kind = kTransformRotate3D, s.rotate3D[0] = a, s.rotate3D[1] = b, s.rotate3D[2] = d;
    }
    ++i;
  }
  return c;
}

TEST_F(TransformDialogTest, CombinedMatricesMatchNumpy) {
  KIP_REQUIRE_PYTHON_MODULE("numpy");
  const std::vector<std::string> cases = {
      "c=0,0|rotate 90|move 100 0",
      "c=0,0|move 100 0|rotate 90",  // the reverse differs
      "c=0,0|flipx",
      "c=250,300|flipx",
      "c=250,300|flipy|rotate 30",
      "c=10,20|skew -12 5",
      "c=0,0|scale 80 120|uniform 50",
      "c=100,0|rotate 15|uniform 80",
      "c=0,0|move 10 20 30|persp 1000 0 0",
      "c=0,0|rot3d 10 20 45",
      "c=300,400|persp 1000 100 200|rotate 10|persp 2000 500 0",
  };
  // The script is read from the source tree and run once with all the cases as arguments, so
  // Python starts only once.
  std::ifstream script(KIP_DIALOGS_TEST_DATA "/transform_matrices.py");
  std::stringstream text;
  text << script.rdbuf();
  bool ok = false;
  const std::string out = testing::RunPythonScript(text.str(), cases, &ok);
  ASSERT_TRUE(ok) << out;
  // One stream for all cases: the script's numbers are taken in case order, 16 for each, row by
  // row. Both loops must therefore keep the order of the list.
  std::stringstream lines(out);
  for (const std::string& c : cases) {
    const Case parsed = ParseCase(c);
    const TransformMatrices t = TransformBuildMatrices(parsed.centre, parsed.options, parsed.points);
    ASSERT_TRUE(t.ok) << c;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double want = 0;
        lines >> want;
        EXPECT_NEAR(t.combined.m[i][j], want, 1e-9) << c << " [" << i << "][" << j << "]";
      }
  }
  // The order matters, and 4x4 steps make the whole 4x4.
  const Case a = ParseCase(cases[0]), b = ParseCase(cases[1]);
  // Row 3 holds the translation. Rotating first and then moving by (100, 0) leaves its y at 0;
  // moving first lets the rotation carry the offset onto the y axis, so the entry is 100 in size.
  EXPECT_NE(TransformBuildMatrices(a.centre, a.options, a.points).combined.m[3][1],
            TransformBuildMatrices(b.centre, b.options, b.points).combined.m[3][1]);
  // Case 8 is the move with a depth followed by a perspective, so it needs the full 4x4; case 0
  // stays flat.
  const Case p = ParseCase(cases[8]);
  EXPECT_TRUE(TransformBuildMatrices(p.centre, p.options, p.points).is3D);
  EXPECT_FALSE(TransformBuildMatrices(a.centre, a.options, a.points).is3D);
}

TEST_F(TransformDialogTest, BadValuesAreRefused) {
  // The tangent has no value at 90 degrees, nor at -270, which is the same angle one turn back. A
  // perspective distance of 0 would mean a division by zero.
  for (const char* c : {"c=0,0|skew 90 0", "c=0,0|skew 0 -270", "c=0,0|persp 0 0 0"}) {
    const Case parsed = ParseCase(c);
    EXPECT_FALSE(TransformBuildMatrices(parsed.centre, parsed.options, parsed.points).ok) << c;
  }
  // Scale 0 % is a matrix (everything collapses) but no NaN.
  const Case zero = ParseCase("c=5,5|scale 0 0");
  const TransformMatrices t = TransformBuildMatrices(zero.centre, zero.options, zero.points);
  ASSERT_TRUE(t.ok);
  for (const auto& row : t.combined.m)
    for (double v : row) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(TransformDialogTest, RowsAndOkEnabling) {
  WhenShown([](TransformWindow* d) {
    EXPECT_TRUE(d->ok()->isEnabled()) << "Flip by default";
    EXPECT_FALSE(d->flip(0, 0)->isHidden());
    // Kinds count from 1 and popup entries from 0, hence the - 1 here and in the other tests.
    d->kind(0)->setCurrentIndex(kTransformNothing - 1);
    EXPECT_FALSE(d->ok()->isEnabled()) << "all four steps Do nothing";
    d->kind(0)->setCurrentIndex(kTransformMove - 1);
    EXPECT_TRUE(d->ok()->isEnabled());
    EXPECT_FALSE(d->field(0, 1)->isHidden());
    EXPECT_TRUE(d->depthLabel(0)->isHidden());
    d->kind(1)->setCurrentIndex(kTransformRotate - 1);
    // The one field takes its range from the row's kind: up to 360 for a rotation, up to 8000 for
    // a scale.
    EXPECT_EQ(d->field(1, 0)->maximum(), 360);
    EXPECT_TRUE(d->field(1, 1)->isHidden());
    d->kind(2)->setCurrentIndex(kTransformScale - 1);
    EXPECT_EQ(d->field(2, 0)->maximum(), 8000);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(TransformDialog(nullptr, true));
}

TEST_F(TransformDialogTest, CancelRestoresTheRecordByteForByte) {
  uint8_t* record = PrefGetPtr(kRecTransform);
  TransformOptions o = ReadTransformOptions(record);
  o.steps[0].kind = kTransformRotate;
  // 33.5 is exact in 16.16 fixed point, so the field can be compared for equality after the trip
  // through the record.
  o.steps[0].angle = 33.5;
  WriteTransformOptions(record, o);
  const std::vector<uint8_t> before(record, record + 242);
  WhenShown([](TransformWindow* d) {
    EXPECT_EQ(d->field(0, 0)->value(), 33.5);
    // Changes a value, a step's kind and the centre, so that different parts of the record would
    // differ if Cancel let an edit through.
    d->field(0, 0)->setValue(12);
    d->kind(1)->setCurrentIndex(kTransformScale - 1);
    d->centre()->setCurrentIndex(2);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(TransformDialog(nullptr, true));
  EXPECT_EQ(std::vector<uint8_t>(record, record + 242), before);
}

TEST_F(TransformDialogTest, SkewOfNinetyDegreesKeepsTheDialogOpen) {
  WhenShown([](TransformWindow* d) {
    d->kind(0)->setCurrentIndex(kTransformSkew - 1);
    d->field(0, 0)->setValue(90);
    // Called directly, so the refusal can be checked on the next line. The dialog is still open
    // afterwards and needs the Escape below.
    d->accept();
    EXPECT_TRUE(d->isVisible()) << "refused";
    EXPECT_EQ(alerts_.size(), 1u);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(TransformDialog(nullptr, true));
  // ASSERT, because the next line reads the first entry and mustn't do so on an empty list.
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], "The value was out of bounds.");
}

TEST_F(TransformDialogTest, PerspectiveDistanceIsBoundedByTheEm) {
  // The window checks in user units: 5 with a user em of 1000 becomes 125.
  TransformOptions o = TransformDefaults(1000);
  o.steps[0].kind = kTransformPerspective;
  o.steps[0].distance = 5;
  // The window is built directly, without TransformDialog, so no event loop or driver is needed
  // and accept() can be called in place.
  TransformWindow w(o, 1000, 1000);
  w.show();
  w.accept();
  EXPECT_TRUE(w.isVisible());
  // The refusal also puts the nearest allowed distance into the field, so a second OK would start
  // from a valid value.
  EXPECT_EQ(w.field(0, 0)->value(), 125);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], "The value was out of bounds.");
}

TEST_F(TransformDialogTest, KeepOffStillShowsTheToolsFirstStep) {
  Prefs()[3122] = 0;
  // Must come before the dialog opens. With keeping off the dialog starts from defaults, whose
  // first step is Flip, so Scale in row 0 can only come from the preset.
  TransformPresetForTool(kTransformScale, false);
  WhenShown([](TransformWindow* d) {
    EXPECT_EQ(d->kind(0)->currentIndex() + 1, kTransformScale);
    EXPECT_EQ(d->kind(3)->currentIndex() + 1, kTransformNothing);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(TransformDialog(nullptr, true));
}

TEST_F(TransformDialogTest, RecordsOutOfRangeResetToDefaults) {
  uint8_t* record = PrefGetPtr(kRecTransform);
  const std::vector<uint8_t> defaults(record, record + 242);
  struct Bad {
    size_t at;
    uint16_t value;
  };
  // The centre is at offset 0 and the steps start at 2, 60 bytes each: 2 + 4 * 60 = 242. So 2 is
  // the first step's kind and 2 + 60 the second's. Kind 2 is refused although it lies between
  // valid numbers.
  for (const Bad& b : {Bad{0, 0}, Bad{0, 5}, Bad{2, 11}, Bad{2, 2}, Bad{2 + 60, 0}, Bad{2 + 2, 7},
                       Bad{2 + 56, 9}}) {
    // Each case starts from a full default record, so only the one field written next is wrong.
    std::memcpy(record, defaults.data(), 242);
    PrefsPutField<uint16_t>(record, b.at, b.value);
    TransformRecordCheck(record, 242);
    EXPECT_EQ(std::vector<uint8_t>(record, record + 242), defaults) << "offset " << b.at;
  }
  // A distance of 0 too.
  PrefsPutField<Fixed>(record, 2 + 52, 0);
  TransformRecordCheck(record, 242);
  EXPECT_EQ(std::vector<uint8_t>(record, record + 242), defaults);
  // A valid record stays.
  PrefsPutField<uint16_t>(record, 2, kTransformSkew);
  const std::vector<uint8_t> good(record, record + 242);
  TransformRecordCheck(record, 242);
  EXPECT_EQ(std::vector<uint8_t>(record, record + 242), good);
}

// A preferences file whose Transform, Clean Up, Expand Stroke and Set Width
// records hold values out of range (the fuzz target's seed): each record
// is back at its defaults once the file is read.
TEST_F(TransformDialogTest, RecordsReadFromAFileAreChecked) {
  // SetUp installs only the Transform dialog; this test also reads settings that belong to the
  // command dialogs.
  InstallCommandDialogs();
  const std::string seed = KIP_SOURCE_DIR "/fuzz/prefs_file/seeds/command_records_out_of_range";
  const std::string dir = ::testing::TempDir() + "kip_prefs_records";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + kPrefsFileName;
  // Works on a copy, so the seed in the source tree stays as it is. Overwriting matters when an
  // earlier run stopped at the ASSERT below and left its directory behind: copy_file would
  // otherwise throw.
  std::filesystem::copy_file(seed, path, std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(LoadPreferencesFrom(path).ok);
  // The values expected from here on are the defaults, not numbers found in the file.
  EXPECT_EQ(ReadTransformOptions(PrefGetPtr(kRecTransform)).centre, kCentreSelection);
  EXPECT_EQ(ReadTransformOptions(PrefGetPtr(kRecTransform)).steps[0].kind, kTransformFlip);
  EXPECT_EQ(PrefGetValue(14), 2);
  EXPECT_EQ(PrefGetValue(4), 1);
  const ExpandStrokeAnswer stroke = ReadExpandStrokeOptions(PrefGetPtr(kRecExpandStroke));
  EXPECT_EQ(stroke.cap, 2);
  EXPECT_EQ(stroke.join, 2);
  EXPECT_FALSE(stroke.calligraphic);
  EXPECT_EQ(ReadSetWidthOptions(PrefGetPtr(kRecSetWidth)).mode, 3);
  std::filesystem::remove_all(dir);
}

// "Last mouse click" takes the installed source's point; without a source
// it is the glyph origin.
TEST(TransformCentreChoice, LastMouseClick) {
  // The source is a global setting, so it is cleared first to test the fallback and again at the
  // end, so that later tests don't get this point.
  SetTransformLastClickSource(nullptr);
  FixPoint p = TransformCentre(kCentreLastClick, nullptr, true);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  SetTransformLastClickSource([] { return FixPoint{FixedFromInt(37), FixedFromInt(-12)}; });
  p = TransformCentre(kCentreLastClick, nullptr, true);
  // The point comes back unchanged, with its sign: (37, -12) in fixed point, without a glyph being
  // given.
  EXPECT_EQ(p.x, FixedFromInt(37));
  EXPECT_EQ(p.y, FixedFromInt(-12));
  SetTransformLastClickSource(nullptr);
}

}  // namespace
}  // namespace kip
