// The small command dialogs of the Metrics and Element menus: "Set Width"
// (dialog 141, preference record 54), "Clean Up Paths" (dialog 144, record
// 52), "Expand Stroke" (dialog 143, record 33) and "Auto Trace" (dialog
// 139, record 31).  Each shows the values
// of its record (reset to the defaults first while the keep-dialog-settings
// preference is off), stores them on OK and answers what the views' command
// runs with; the commands themselves (one undo step per changed glyph) are
// the views' DoSetWidth, DoSimplifyPaths, DoExpandStroke and DoAutotrace.
// InstallCommandDialogs puts the dialogs into FontCommandDialogs and
// registers the records' defaults and checks.  UI thread only.
#pragma once

#include <QDialog>

#include <cstddef>
#include <cstdint>

#include "kip/runtime/fixed.h"
#include "kip/views/font_commands.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QDoubleSpinBox;
class QRadioButton;
class QSlider;
class QSpinBox;
class QPushButton;

namespace kip {

constexpr int kRecSetWidth = 54;
constexpr int kRecCleanUp = 52;
constexpr int kRecExpandStroke = 33;
constexpr int kRecAutoTrace = 31;

// ---- the records (native order inside the preference block) ----
// Set Width: mode (3 "Set to:", 4 "Change by:" units, 5 "Change by:"
// percent) as i32, the change in internal units and the percent (16.16).
struct SetWidthOptions {
  int32_t mode = 3;
  Fixed units = 0;
  Fixed percent = 0;
};
// Clean Up Paths: insert points at extrema, simplify, level 1 to 5.
struct CleanUpOptions {
  bool extrema = true;
  bool simplify = true;
  int16_t level = 2;
};
SetWidthOptions ReadSetWidthOptions(const uint8_t* record);
void WriteSetWidthOptions(uint8_t* record, const SetWidthOptions& o);
CleanUpOptions ReadCleanUpOptions(const uint8_t* record);
void WriteCleanUpOptions(uint8_t* record, const CleanUpOptions& o);
// Expand Stroke: widths and angle 16.16 (user units, degrees), pen 4 or 5,
// cap and join 1 to 3.
ExpandStrokeAnswer ReadExpandStrokeOptions(const uint8_t* record);
void WriteExpandStrokeOptions(uint8_t* record, const ExpandStrokeAnswer& a);
// The defaults and the checks run on each record read from the preferences
// file: a mode, level, pen, cap or join out of range, or a width or angle
// outside its field's range, puts the whole record back to its defaults.
void SetWidthRecordDefaults(uint8_t* record, size_t size);
void SetWidthRecordCheck(uint8_t* record, size_t size);
void CleanUpRecordDefaults(uint8_t* record, size_t size);
void CleanUpRecordCheck(uint8_t* record, size_t size);
void ExpandStrokeRecordDefaults(uint8_t* record, size_t size);
void ExpandStrokeRecordCheck(uint8_t* record, size_t size);
// Auto Trace (18 bytes): mode 4 or 5, curve fit, preset (1 to 3 or 5),
// the five values (u16 each, 1 to 10) and the two options (bytes, 0 or 1).
AutoTraceOptions ReadAutoTraceOptions(const uint8_t* record);
void WriteAutoTraceOptions(uint8_t* record, const AutoTraceOptions& o);
void AutoTraceRecordDefaults(uint8_t* record, size_t size);
void AutoTraceRecordCheck(uint8_t* record, size_t size);

// The ranges of the Set Width fields (user units, with the user em equal
// to the internal em shown here in internal units): the units field
// -smallest..(limit - largest), the percent field -100..P with P =
// (limit - largest) x 100 / largest limited to +-32767, or 9000 when the
// largest width is 0.
struct SetWidthRanges {
  double unitsLow = 0, unitsHigh = 0;
  double percentLow = -100, percentHigh = 9000;
};
SetWidthRanges SetWidthFieldRanges(double smallest, double largest, double limit);

// ---- the windows (for the tests) ----
class SetWidthWindow : public QDialog {
 public:
  // Widths in user units.
  SetWidthWindow(double first, const SetWidthRanges& ranges, double limit, const SetWidthOptions& o,
                 QWidget* parent = nullptr);
  QRadioButton* modeButton(int i) const { return modes_[i]; }  // 0..2
  QDoubleSpinBox* field(int i) const { return fields_[i]; }    // 0..2
  int mode() const;                                             // 3..5

 private:
  QRadioButton* modes_[3] = {};
  QDoubleSpinBox* fields_[3] = {};
};

class CleanUpWindow : public QDialog {
 public:
  CleanUpWindow(const CleanUpOptions& o, QWidget* parent = nullptr);
  QCheckBox* extrema() const { return extrema_; }
  QCheckBox* simplify() const { return simplify_; }
  QSlider* slider() const { return slider_; }
  QSpinBox* level() const { return level_; }
  QPushButton* ok() const { return ok_; }
  CleanUpOptions options() const;

 private:
  void update();
  QCheckBox* extrema_ = nullptr;
  QCheckBox* simplify_ = nullptr;
  QSlider* slider_ = nullptr;
  QSpinBox* level_ = nullptr;
  QPushButton* ok_ = nullptr;
};

class ExpandStrokeWindow : public QDialog {
 public:
  ExpandStrokeWindow(const ExpandStrokeAnswer& a, QWidget* parent = nullptr);
  QRadioButton* normal() const { return normal_; }
  QRadioButton* calligraphic() const { return calligraphic_; }
  QDoubleSpinBox* width() const { return width_; }
  QDoubleSpinBox* penWidth() const { return penWidth_; }
  QDoubleSpinBox* angle() const { return angle_; }
  QRadioButton* cap(int i) const { return caps_[i]; }    // 0..2
  QRadioButton* join(int i) const { return joins_[i]; }  // 0..2
  ExpandStrokeAnswer answer() const;

 private:
  void update();
  QRadioButton* normal_ = nullptr;
  QRadioButton* calligraphic_ = nullptr;
  QDoubleSpinBox* width_ = nullptr;
  QDoubleSpinBox* penWidth_ = nullptr;
  QDoubleSpinBox* angle_ = nullptr;
  QRadioButton* caps_[3] = {};
  QRadioButton* joins_[3] = {};
};

// Auto Trace: "Easy" shows the curve-fit slider and its text, "Advanced"
// the preset list (Loose, Normal, Tight, a separator, Custom), the five
// sliders and the two options.  Each slider mirrors its field.  A change
// of an advanced value selects "Custom" and becomes the custom values; a
// preset loads its values.  OK is "Trace".
class AutoTraceWindow : public QDialog {
 public:
  AutoTraceWindow(const AutoTraceOptions& o, QWidget* parent = nullptr);
  QRadioButton* easy() const { return easy_; }
  QRadioButton* advanced() const { return advanced_; }
  QSlider* curveFitSlider() const { return fitSlider_; }
  QSpinBox* curveFitField() const { return fitField_; }
  QLabel* easyText() const { return easyText_; }
  QComboBox* preset() const { return preset_; }       // index = preset - 1
  QSlider* slider(int i) const { return sliders_[i]; }  // 0..4: errors, balance, close, straight, cusps
  QSpinBox* field(int i) const { return fields_[i]; }
  QCheckBox* flatAsLines() const { return flat_; }
  QCheckBox* extrema() const { return extrema_; }
  // What Trace stores: mode, curve fit and preset from the window, the
  // advanced values from the custom values.
  AutoTraceOptions options() const;
  const AutoTraceOptions& custom() const { return custom_; }

 private:
  void showMode();
  void loadPreset();
  void advancedChanged();
  QRadioButton* easy_ = nullptr;
  QRadioButton* advanced_ = nullptr;
  QSlider* fitSlider_ = nullptr;
  QSpinBox* fitField_ = nullptr;
  QLabel* easyText_ = nullptr;
  QComboBox* preset_ = nullptr;
  QSlider* sliders_[5] = {};
  QSpinBox* fields_[5] = {};
  QCheckBox* flat_ = nullptr;
  QCheckBox* extrema_ = nullptr;
  QWidget* easyPane_ = nullptr;
  QWidget* advancedPane_ = nullptr;
  AutoTraceOptions custom_;
  bool loading_ = false;
};

// ---- the hooks ----
bool SetWidthDialog(Fixed first, Fixed smallest, Fixed largest, Fixed limit, SetWidthAnswer* answer);
bool CleanUpDialog();
bool ExpandStrokeDialog(ExpandStrokeAnswer* answer);
bool AutoTraceDialog(AutoTraceOptions* options);

// Fills setWidth, cleanUpPaths, expandStroke and autoTrace of
// FontCommandDialogs and registers the four records' defaults and checks.
void InstallCommandDialogs();

}  // namespace kip
