// Dialogs 141 "Set Width", 144 "Clean Up Paths", 143 "Expand Stroke" and
// 139 "Auto Trace".
#include "kip/dialogs/command_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "kip/app/frame_handle.h"
#include "kip/app/preferences.h"
#include "kip/runtime/em_scale.h"

namespace kip {
namespace {

// Keep() reads this preference. Nonzero opens the dialogs with the last answers; zero makes
// Record() put the defaults back each time a dialog starts.
constexpr int kPrefKeepSettings = 12;

// Falls back to the active window when there is no main frame. That may be null too, and the
// dialog then opens without a parent.
QWidget* Parent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}

// Scales between internal and user units while still in Fixed, so ToUser and FromUser each do the
// same two steps in opposite order.
double ToUser(Fixed v) { return FixedToDouble(EmScaleToUser(v)); }
Fixed FromUser(double v) { return EmScaleFromUser(DoubleToFixed(v)); }

// The decimals are set first because QDoubleSpinBox rounds both its range and its value to them. A
// start value outside the range is pulled to the nearer end, so a stored setting that no longer
// fits still opens.
QDoubleSpinBox* NumberField(QWidget* parent, double low, double high, double value, const QString& suffix = {}) {
  auto* f = new QDoubleSpinBox(parent);
  f->setDecimals(2);
  f->setRange(low, high);
  f->setValue(std::clamp(value, low, high));
  if (!suffix.isEmpty()) f->setSuffix(suffix);
  return f;
}

QDialogButtonBox* Buttons(QDialog* d, const QString& okText) {
  auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  b->button(QDialogButtonBox::Ok)->setText(okText);
  b->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return b;
}

// Read at each call, so a change of the preference takes effect the next time a dialog opens.
bool Keep() { return PrefGetValue(kPrefKeepSettings) != 0; }

// The record of a number, reset to its defaults unless settings are kept.
uint8_t* Record(int number, void (*defaults)(uint8_t*, size_t)) {
  // The reset writes into the preference record itself, before the window is shown, so it stays
  // even if the user then cancels. A null record is passed on, and the callers start from other
  // values and skip the write at the end.
  uint8_t* r = PrefGetPtr(number);
  if (r && !Keep()) defaults(r, PrefsFindRecord(number)->size);
  return r;
}

// Both ends are included.
bool InRange(Fixed v, double low, double high) {
  const double d = FixedToDouble(v);
  return d >= low && d <= high;
}

}  // namespace

// ---- records ----

SetWidthOptions ReadSetWidthOptions(const uint8_t* r) {
  // Layout of 12 bytes: mode at 0, units at 4, percent at 8. The writer below, and the size tests
  // in the defaults and the check, depend on the same offsets.
  return {PrefsField<int32_t>(r, 0), PrefsField<Fixed>(r, 4), PrefsField<Fixed>(r, 8)};
}
void WriteSetWidthOptions(uint8_t* r, const SetWidthOptions& o) {
  PrefsPutField<int32_t>(r, 0, o.mode);
  PrefsPutField<Fixed>(r, 4, o.units);
  PrefsPutField<Fixed>(r, 8, o.percent);
}
CleanUpOptions ReadCleanUpOptions(const uint8_t* r) {
  // Any nonzero flag byte reads as true here, which is why CleanUpRecordCheck looks at the raw
  // bytes instead of at this result.
  return {r[0] != 0, r[1] != 0, PrefsField<int16_t>(r, 2)};
}
void WriteCleanUpOptions(uint8_t* r, const CleanUpOptions& o) {
  r[0] = o.extrema ? 1 : 0;
  r[1] = o.simplify ? 1 : 0;
  PrefsPutField<int16_t>(r, 2, o.level);
}
ExpandStrokeAnswer ReadExpandStrokeOptions(const uint8_t* r) {
  ExpandStrokeAnswer a;
  a.width = FixedToDouble(PrefsField<Fixed>(r, 0));
  a.calligraphicWidth = FixedToDouble(PrefsField<Fixed>(r, 4));
  a.angle = FixedToDouble(PrefsField<Fixed>(r, 8));
  // The pen is stored as 5 for calligraphic and 4 for normal. Any other number reads as normal
  // here, so the record check must test the raw field.
  a.calligraphic = PrefsField<uint16_t>(r, 12) == 5;
  a.cap = static_cast<int16_t>(PrefsField<uint16_t>(r, 14));
  a.join = static_cast<int16_t>(PrefsField<uint16_t>(r, 16));
  return a;
}
void WriteExpandStrokeOptions(uint8_t* r, const ExpandStrokeAnswer& a) {
  PrefsPutField<Fixed>(r, 0, DoubleToFixed(a.width));
  PrefsPutField<Fixed>(r, 4, DoubleToFixed(a.calligraphicWidth));
  PrefsPutField<Fixed>(r, 8, DoubleToFixed(a.angle));
  PrefsPutField<uint16_t>(r, 12, a.calligraphic ? 5 : 4);
  PrefsPutField<uint16_t>(r, 14, static_cast<uint16_t>(a.cap));
  PrefsPutField<uint16_t>(r, 16, static_cast<uint16_t>(a.join));
}

void SetWidthRecordDefaults(uint8_t* r, size_t size) {
  // A record too short for the layout is left as it is, since writing all three fields would run
  // past its end.
  if (size >= 12) WriteSetWidthOptions(r, SetWidthOptions{});
}
void SetWidthRecordCheck(uint8_t* r, size_t size) {
  if (size < 12) return;
  const SetWidthOptions o = ReadSetWidthOptions(r);
  // One bad field resets the whole record: mode 4 with a percent of -150 loses its units as well.
  // The units are not tested because their range depends on the glyphs; NumberField limits them
  // when the window opens.
  if (o.mode < 3 || o.mode > 5 || !InRange(o.percent, -100, 32767)) SetWidthRecordDefaults(r, size);
}
void CleanUpRecordDefaults(uint8_t* r, size_t size) {
  if (size >= 4) WriteCleanUpOptions(r, CleanUpOptions{});
}
void CleanUpRecordCheck(uint8_t* r, size_t size) {
  if (size < 4) return;
  const CleanUpOptions o = ReadCleanUpOptions(r);
  // A flag byte of 7 would read as true, yet it fails here and brings back the defaults. The level
  // must lie in 1 to 5, the range of the slider.
  if (r[0] > 1 || r[1] > 1 || o.level < 1 || o.level > 5) CleanUpRecordDefaults(r, size);
}
void ExpandStrokeRecordDefaults(uint8_t* r, size_t size) {
  if (size >= 18) WriteExpandStrokeOptions(r, ExpandStrokeAnswer{});
}
void ExpandStrokeRecordCheck(uint8_t* r, size_t size) {
  if (size < 18) return;
  // Taken raw rather than through ReadExpandStrokeOptions, which turns an unknown pen into the
  // normal one and so would hide a damaged record.
  const uint16_t pen = PrefsField<uint16_t>(r, 12), cap = PrefsField<uint16_t>(r, 14),
                 join = PrefsField<uint16_t>(r, 16);
  // The limits are those of the window's fields: widths 0 to 1000, angle -360 to 360, cap and join
  // 1 to 3. A cap of 0, for example, resets all six values.
  if ((pen != 4 && pen != 5) || cap < 1 || cap > 3 || join < 1 || join > 3 ||
      !InRange(PrefsField<Fixed>(r, 0), 0, 1000) || !InRange(PrefsField<Fixed>(r, 4), 0, 1000) ||
      !InRange(PrefsField<Fixed>(r, 8), -360, 360))
    ExpandStrokeRecordDefaults(r, size);
}

// Layout of 18 bytes: eight 16-bit numbers at 0 to 14, then one byte each at 16 and 17.
// WriteAutoTraceOptions must keep the same offsets.
AutoTraceOptions ReadAutoTraceOptions(const uint8_t* r) {
  AutoTraceOptions o;
  o.mode = PrefsField<uint16_t>(r, 0);
  o.curveFit = PrefsField<uint16_t>(r, 2);
  o.preset = PrefsField<uint16_t>(r, 4);
  o.errors = PrefsField<uint16_t>(r, 6);
  o.balance = PrefsField<uint16_t>(r, 8);
  o.closePoints = PrefsField<uint16_t>(r, 10);
  o.straightLines = PrefsField<uint16_t>(r, 12);
  o.cusps = PrefsField<uint16_t>(r, 14);
  o.flatAsLines = r[16];
  o.extrema = r[17];
  return o;
}
void WriteAutoTraceOptions(uint8_t* r, const AutoTraceOptions& o) {
  PrefsPutField<uint16_t>(r, 0, o.mode);
  PrefsPutField<uint16_t>(r, 2, o.curveFit);
  PrefsPutField<uint16_t>(r, 4, o.preset);
  PrefsPutField<uint16_t>(r, 6, o.errors);
  PrefsPutField<uint16_t>(r, 8, o.balance);
  PrefsPutField<uint16_t>(r, 10, o.closePoints);
  PrefsPutField<uint16_t>(r, 12, o.straightLines);
  PrefsPutField<uint16_t>(r, 14, o.cusps);
  r[16] = o.flatAsLines;
  r[17] = o.extrema;
}
void AutoTraceRecordDefaults(uint8_t* r, size_t size) {
  if (size >= 18) WriteAutoTraceOptions(r, AutoTraceOptions{});
}
void AutoTraceRecordCheck(uint8_t* r, size_t size) {
  if (size < 18) return;
  const AutoTraceOptions o = ReadAutoTraceOptions(r);
  // Preset numbers are the list index plus one. Number 4 is refused because index 3 in the list is
  // the separator, which stands for no values.
  bool ok = (o.mode == 4 || o.mode == 5) && (o.preset >= 1 && o.preset <= 5 && o.preset != 4) &&
            o.flatAsLines <= 1 && o.extrema <= 1;
  // The six slider values share the range 1 to 10 that SliderPair gives its controls. One value
  // outside it is enough to reset the record.
  for (uint16_t v : {o.curveFit, o.errors, o.balance, o.closePoints, o.straightLines, o.cusps})
    ok = ok && v >= 1 && v <= 10;
  if (!ok) AutoTraceRecordDefaults(r, size);
}

// Limits a change so that the narrowest width does not fall below 0 and the widest does not pass
// the limit. With widths from 200 to 600 and a limit of 1000, the units run from -200 to 400.
SetWidthRanges SetWidthFieldRanges(double smallest, double largest, double limit) {
  SetWidthRanges r;
  r.unitsLow = -smallest;
  r.unitsHigh = limit - largest;
  if (largest == 0) {
    // A widest width of 0 would mean a division by zero, and no percentage can make it grow, so a
    // fixed upper end is used.
    r.percentHigh = 9000;
  } else {
    // Cut to a whole percent so that the widest glyph stays within the limit: (1000 - 600) * 100 /
    // 600 is 66.67 and gives 66. 600 plus 66% is 996, while 67% would reach 1002.
    r.percentHigh = std::clamp(std::trunc((limit - largest) * 100.0 / largest), -32767.0, 32767.0);
  }
  return r;
}

// ---- Set Width ----

SetWidthWindow::SetWidthWindow(double first, const SetWidthRanges& ranges, double limit, const SetWidthOptions& o,
                               QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Set Width"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto* group = new QButtonGroup(this);
  const QString texts[3] = {QStringLiteral("Set to:"), QStringLiteral("Change by:"), QStringLiteral("Change by:")};
  const QString units[3] = {QStringLiteral("em"), QStringLiteral("em"), QStringLiteral("% of value")};
  // The three fields are filled before any signal is connected, so setting their start values does
  // not choose a mode. The first one starts from the width passed in, not from the record.
  fields_[0] = NumberField(this, 0, limit, std::min(std::max(first, 0.0), limit));
  fields_[1] = NumberField(this, ranges.unitsLow, ranges.unitsHigh, ToUser(o.units));
  fields_[2] = NumberField(this, ranges.percentLow, ranges.percentHigh, FixedToDouble(o.percent), QStringLiteral("%"));
  for (int i = 0; i < 3; ++i) {
    modes_[i] = new QRadioButton(texts[i], this);
    // The group makes the three choices exclude each other. The index i also ties a button to its
    // field, and mode() turns it into the stored number.
    group->addButton(modes_[i], i);
    grid->addWidget(modes_[i], i, 0);
    grid->addWidget(fields_[i], i, 1);
    grid->addWidget(new QLabel(units[i], this), i, 2);
    // Editing a field chooses its mode.
    connect(fields_[i], &QDoubleSpinBox::valueChanged, modes_[i], [this, i] { modes_[i]->setChecked(true); });
    // Choosing a mode moves the focus to its field, and editing a field chooses its mode. This
    // does not go round in circles, because checking a button that is already checked emits no
    // toggled signal.
    connect(modes_[i], &QRadioButton::toggled, fields_[i], [this, i](bool on) {
      if (on) fields_[i]->setFocus();
    });
  }
  // The stored modes 3, 4 and 5 become the indexes 0, 1 and 2. The clamp keeps a value from
  // outside the record check from indexing past the arrays.
  const int current = std::clamp(o.mode, 3, 5) - 3;
  modes_[current]->setChecked(true);
  layout->addLayout(grid);
  layout->addWidget(Buttons(this, QStringLiteral("OK")));
  fields_[current]->setFocus();
  // With the text selected, the first key typed replaces the old number.
  fields_[current]->selectAll();
}

// Turns the checked button back into the stored number, so the second button gives 4. If none is
// checked the answer is 3, the first mode.
int SetWidthWindow::mode() const {
  for (int i = 0; i < 3; ++i)
    if (modes_[i]->isChecked()) return i + 3;
  return 3;
}

// Takes the widths and the limit in internal units, shows them in user units and converts back on
// OK. On Cancel the answer is not touched and nothing the user typed reaches the record.
bool SetWidthDialog(Fixed first, Fixed smallest, Fixed largest, Fixed limit, SetWidthAnswer* answer) {
  uint8_t* record = Record(kRecSetWidth, &SetWidthRecordDefaults);
  SetWidthOptions o = record ? ReadSetWidthOptions(record) : SetWidthOptions{};
  const double user = ToUser(limit);
  const SetWidthRanges ranges = SetWidthFieldRanges(ToUser(smallest), ToUser(largest), user);
  SetWidthWindow w(ToUser(first), ranges, user, o, Parent());
  if (w.exec() != QDialog::Accepted) return false;
  o.mode = w.mode();
  // Units and percent are kept whichever mode was chosen, so the unused field shows the same
  // number next time. The "Set to" width is not kept, as it comes from the glyph at each call.
  o.units = FromUser(w.field(1)->value());
  o.percent = DoubleToFixed(w.field(2)->value());
  if (record) WriteSetWidthOptions(record, o);
  // The record counts modes from 3, the answer from 0: a stored 5 is handed over as 2.
  answer->mode = static_cast<int16_t>(o.mode - 3);
  switch (answer->mode) {
    // Modes 0 and 1 give a value in internal units, while mode 2 gives the bare percentage. The
    // caller must look at the mode before it uses the value.
    case 0: answer->value = FixedToDouble(FromUser(w.field(0)->value())); break;
    case 1: answer->value = FixedToDouble(o.units); break;
    default: answer->value = FixedToDouble(o.percent); break;
  }
  return true;
}

// ---- Clean Up Paths ----

CleanUpWindow::CleanUpWindow(const CleanUpOptions& o, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Clean Up Paths"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  extrema_ = new QCheckBox(QStringLiteral("Insert points at extrema"), this);
  extrema_->setChecked(o.extrema);
  layout->addWidget(extrema_);
  auto* t1 = new QLabel(QStringLiteral("Select this option to place additional points in order to create proper "
                                       "typographical outlines."), this);
  t1->setWordWrap(true);
  layout->addWidget(t1);
  simplify_ = new QCheckBox(QStringLiteral("Simplify paths"), this);
  simplify_->setChecked(o.simplify);
  layout->addWidget(simplify_);
  auto* t2 = new QLabel(QStringLiteral("Select this option to make Kipwriter analyze paths and remove superfluous "
                                       "points. Drag the slider to specify the rigor of the analysis."), this);
  t2->setWordWrap(true);
  layout->addWidget(t2);
  auto* row = new QGridLayout;
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(1, 5);
  slider_->setSingleStep(1);
  level_ = new QSpinBox(this);
  level_->setRange(1, 5);
  // Clamped once for both controls, so they start out equal. They are set before the connections
  // below exist, and neither would correct the other.
  const int level = std::clamp<int>(o.level, 1, 5);
  slider_->setValue(level);
  level_->setValue(level);
  row->addWidget(new QLabel(QStringLiteral("Less"), this), 0, 0);
  row->addWidget(slider_, 0, 1);
  row->addWidget(new QLabel(QStringLiteral("More"), this), 0, 2);
  row->addWidget(level_, 0, 3);
  layout->addLayout(row);
  auto* buttons = Buttons(this, QStringLiteral("OK"));
  ok_ = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  // Each control drives the other. The loop ends after one round because setValue with the present
  // value emits no signal.
  connect(slider_, &QSlider::valueChanged, level_, &QSpinBox::setValue);
  connect(level_, &QSpinBox::valueChanged, slider_, &QSlider::setValue);
  connect(extrema_, &QCheckBox::toggled, this, [this] { update(); });
  connect(simplify_, &QCheckBox::toggled, this, [this] { update(); });
  update();
}

// Hides QWidget::update, so a call through this class sets the enabled states and does not ask for
// a repaint. The constructor calls it last, once ok_, slider_ and level_ exist.
void CleanUpWindow::update() {
  // With both boxes off there would be nothing to do, so OK is closed to the user until one of
  // them is on.
  ok_->setEnabled(extrema_->isChecked() || simplify_->isChecked());
  slider_->setEnabled(simplify_->isChecked());
  level_->setEnabled(simplify_->isChecked());
}

CleanUpOptions CleanUpWindow::options() const {
  return {extrema_->isChecked(), simplify_->isChecked(), static_cast<int16_t>(level_->value())};
}

// Returns no values to the caller: the answer travels through the preference record, which is
// written on OK and is unchanged by Cancel.
bool CleanUpDialog() {
  uint8_t* record = Record(kRecCleanUp, &CleanUpRecordDefaults);
  CleanUpWindow w(record ? ReadCleanUpOptions(record) : CleanUpOptions{}, Parent());
  if (w.exec() != QDialog::Accepted) return false;
  // The clean-up reads preference values 4, 15 and 14 from this record.
  if (record) WriteCleanUpOptions(record, w.options());
  return true;
}

// ---- Expand Stroke ----

ExpandStrokeWindow::ExpandStrokeWindow(const ExpandStrokeAnswer& a, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Expand Stroke"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  // Separate groups for pen, cap and join are needed because the eight radio buttons share one
  // parent. Without the groups Qt would let just one of the eight be checked.
  auto* pens = new QButtonGroup(this);
  normal_ = new QRadioButton(QStringLiteral("Normal pen"), this);
  calligraphic_ = new QRadioButton(QStringLiteral("Calligraphic pen"), this);
  pens->addButton(normal_);
  pens->addButton(calligraphic_);
  width_ = NumberField(this, 0, 1000, a.width);
  penWidth_ = NumberField(this, 0, 1000, a.calligraphicWidth);
  angle_ = NumberField(this, -360, 360, a.angle, QStringLiteral("\u00B0"));
  grid->addWidget(normal_, 0, 0, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Pen width:"), this), 1, 0);
  grid->addWidget(width_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("units"), this), 1, 2);
  const QString capTexts[3] = {QStringLiteral("Butt"), QStringLiteral("Round"), QStringLiteral("Square")};
  const QString joinTexts[3] = {QStringLiteral("Miter"), QStringLiteral("Round"), QStringLiteral("Bevel")};
  auto* capGroup = new QButtonGroup(this);
  auto* joinGroup = new QButtonGroup(this);
  grid->addWidget(new QLabel(QStringLiteral("Cap:"), this), 2, 0);
  grid->addWidget(new QLabel(QStringLiteral("Join:"), this), 3, 0);
  for (int i = 0; i < 3; ++i) {
    caps_[i] = new QRadioButton(capTexts[i], this);
    joins_[i] = new QRadioButton(joinTexts[i], this);
    capGroup->addButton(caps_[i]);
    joinGroup->addButton(joins_[i]);
    grid->addWidget(caps_[i], 2, 1 + i);
    grid->addWidget(joins_[i], 3, 1 + i);
  }
  // Cap and join are numbered from 1, the arrays from 0, so a cap of 2 checks caps_[1], "Round".
  // Numbers outside 1 to 3 go to the nearer end.
  caps_[std::clamp<int>(a.cap, 1, 3) - 1]->setChecked(true);
  joins_[std::clamp<int>(a.join, 1, 3) - 1]->setChecked(true);
  grid->addWidget(calligraphic_, 4, 0, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Pen width:"), this), 5, 0);
  grid->addWidget(penWidth_, 5, 1);
  grid->addWidget(new QLabel(QStringLiteral("units"), this), 5, 2);
  grid->addWidget(new QLabel(QStringLiteral("Pen angle:"), this), 6, 0);
  grid->addWidget(angle_, 6, 1);
  layout->addLayout(grid);
  layout->addWidget(Buttons(this, QStringLiteral("Expand")));
  (a.calligraphic ? calligraphic_ : normal_)->setChecked(true);
  // One connection is enough, since the pens exclude each other and normal_ toggles at each
  // switch. It is made after the first choice was set, so update() has to be called once by hand.
  connect(normal_, &QRadioButton::toggled, this, [this] { update(); });
  update();
}

// Opens the fields of the chosen pen, closes the other pen's and moves the focus to the chosen
// width. Closed fields keep their values, and answer() still reads them. The name hides
// QWidget::update here too.
void ExpandStrokeWindow::update() {
  const bool normal = normal_->isChecked();
  width_->setEnabled(normal);
  for (int i = 0; i < 3; ++i) {
    caps_[i]->setEnabled(normal);
    joins_[i]->setEnabled(normal);
  }
  penWidth_->setEnabled(!normal);
  angle_->setEnabled(!normal);
  (normal ? width_ : penWidth_)->setFocus();
}

ExpandStrokeAnswer ExpandStrokeWindow::answer() const {
  ExpandStrokeAnswer a;
  a.width = width_->value();
  a.calligraphicWidth = penWidth_->value();
  a.angle = angle_->value();
  a.calligraphic = calligraphic_->isChecked();
  for (int i = 0; i < 3; ++i) {
    if (caps_[i]->isChecked()) a.cap = static_cast<int16_t>(i + 1);
    if (joins_[i]->isChecked()) a.join = static_cast<int16_t>(i + 1);
  }
  return a;
}

bool ExpandStrokeDialog(ExpandStrokeAnswer* answer) {
  uint8_t* record = Record(kRecExpandStroke, &ExpandStrokeRecordDefaults);
  // Without a record the window starts from the caller's answer, so the caller must have filled it
  // in before the call.
  ExpandStrokeWindow w(record ? ReadExpandStrokeOptions(record) : *answer, Parent());
  if (w.exec() != QDialog::Accepted) return false;
  *answer = w.answer();
  if (record) WriteExpandStrokeOptions(record, *answer);
  return true;
}

// ---- Auto Trace ----

namespace {
// A slider 1..10 and its field, each following the other.
void SliderPair(QWidget* parent, QSlider** slider, QSpinBox** field, int value) {
  *slider = new QSlider(Qt::Horizontal, parent);
  (*slider)->setRange(1, 10);
  (*slider)->setSingleStep(1);
  (*slider)->setPageStep(1);
  (*slider)->setValue(std::clamp(value, 1, 10));
  *field = new QSpinBox(parent);
  (*field)->setRange(1, 10);
  (*field)->setValue((*slider)->value());
  // Copies of the pointers for the lambdas, which outlive this call. The parameters point at the
  // caller's variables and should not be captured themselves.
  QSlider* s = *slider;
  QSpinBox* f = *field;
  // Compares before setting, so the echo from the other control stops at once.
  QObject::connect(s, &QSlider::valueChanged, f, [f](int v) {
    if (f->value() != v) f->setValue(v);
  });
  QObject::connect(f, &QSpinBox::valueChanged, s, [s](int v) {
    if (s->value() != v) s->setValue(v);
  });
}
}  // namespace

// The incoming options also become the first custom values. Choosing "Custom" brings them back
// until the user moves a slider or clicks a box.
AutoTraceWindow::AutoTraceWindow(const AutoTraceOptions& o, QWidget* parent) : QDialog(parent), custom_(o) {
  setWindowTitle(QStringLiteral("Auto Trace"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* modes = new QButtonGroup(this);
  auto* modeRow = new QHBoxLayout;
  easy_ = new QRadioButton(QStringLiteral("Easy"), this);
  advanced_ = new QRadioButton(QStringLiteral("Advanced"), this);
  modes->addButton(easy_);
  modes->addButton(advanced_);
  modeRow->addWidget(easy_);
  modeRow->addWidget(advanced_);
  layout->addLayout(modeRow);

  // Each mode has its own pane, so showMode() can swap whole groups of controls by showing one
  // widget and hiding the other.
  easyPane_ = new QWidget(this);
  auto* easyGrid = new QGridLayout(easyPane_);
  easyGrid->setContentsMargins(0, 0, 0, 0);
  SliderPair(easyPane_, &fitSlider_, &fitField_, o.curveFit);
  easyGrid->addWidget(new QLabel(QStringLiteral("Curve fit:"), easyPane_), 0, 0);
  easyGrid->addWidget(fitSlider_, 0, 1, 1, 2);
  easyGrid->addWidget(fitField_, 0, 3);
  easyGrid->addWidget(new QLabel(QStringLiteral("Loose"), easyPane_), 1, 1);
  auto* tight = new QLabel(QStringLiteral("Tight"), easyPane_);
  tight->setAlignment(Qt::AlignRight);
  easyGrid->addWidget(tight, 1, 2);
  easyText_ = new QLabel(QStringLiteral("The tighter you set a curve fit, the more points will be placed on your glyph. "
                                        "By having more points, the tracing will more closely resemble the original image."),
                         easyPane_);
  easyText_->setWordWrap(true);
  easyGrid->addWidget(easyText_, 2, 0, 1, 4);
  layout->addWidget(easyPane_);

  advancedPane_ = new QWidget(this);
  auto* grid = new QGridLayout(advancedPane_);
  grid->setContentsMargins(0, 0, 0, 0);
  preset_ = new QComboBox(advancedPane_);
  preset_->addItems({QStringLiteral("Loose"), QStringLiteral("Normal"), QStringLiteral("Tight")});
  // The separator takes index 3, which moves "Custom" to index 4. Index plus one then gives the
  // preset numbers 1, 2, 3 and 5 that the record check accepts.
  preset_->insertSeparator(3);
  preset_->addItem(QStringLiteral("Custom"));
  grid->addWidget(preset_, 0, 0, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Less often"), advancedPane_), 1, 1);
  auto* more = new QLabel(QStringLiteral("More often"), advancedPane_);
  more->setAlignment(Qt::AlignRight);
  grid->addWidget(more, 1, 2);
  const QString labels[5] = {QStringLiteral("Allow curve fit errors:"), QStringLiteral("Balance lines:"),
                             QStringLiteral("Eliminate close points:"), QStringLiteral("Make straight lines:"),
                             QStringLiteral("Look for cusps:")};
  // The order errors, balance, close points, straight lines, cusps fixes the slider indexes.
  // loadPreset() and advancedChanged() rely on the same order, so a change here must be made in
  // all three.
  const uint16_t values[5] = {o.errors, o.balance, o.closePoints, o.straightLines, o.cusps};
  for (int i = 0; i < 5; ++i) {
    SliderPair(advancedPane_, &sliders_[i], &fields_[i], values[i]);
    grid->addWidget(new QLabel(labels[i], advancedPane_), 2 + i, 0);
    grid->addWidget(sliders_[i], 2 + i, 1, 1, 2);
    grid->addWidget(fields_[i], 2 + i, 3);
  }
  grid->addWidget(new QLabel(QStringLiteral("Additional clean up:"), advancedPane_), 7, 0, 1, 4);
  flat_ = new QCheckBox(QStringLiteral("Treat nearly flat paths as straight lines"), advancedPane_);
  extrema_ = new QCheckBox(QStringLiteral("Find extrema points"), advancedPane_);
  flat_->setChecked(o.flatAsLines != 0);
  extrema_->setChecked(o.extrema != 0);
  grid->addWidget(flat_, 8, 0, 1, 4);
  grid->addWidget(extrema_, 9, 0, 1, 4);
  layout->addWidget(advancedPane_);
  layout->addWidget(Buttons(this, QStringLiteral("Trace")));

  // A number other than 1 to 3 opens as Custom. Preset 2 gives index 1, "Normal", and 5 gives
  // index 4.
  const int preset = o.preset >= 1 && o.preset <= 3 ? o.preset : 5;
  preset_->setCurrentIndex(preset - 1);
  // Called by hand because the list's signal is not connected yet. The connections come last, so
  // filling the controls here does not count as a change by the user.
  loadPreset();
  (o.mode == 5 ? advanced_ : easy_)->setChecked(true);
  showMode();
  connect(easy_, &QRadioButton::toggled, this, [this] { showMode(); });
  connect(preset_, &QComboBox::currentIndexChanged, this, [this] { loadPreset(); });
  // Listening to the sliders covers the number fields too, as a typed number moves its slider.
  for (int i = 0; i < 5; ++i) connect(sliders_[i], &QSlider::valueChanged, this, [this] { advancedChanged(); });
  for (QCheckBox* c : {flat_, extrema_}) connect(c, &QCheckBox::toggled, this, [this] { advancedChanged(); });
}

// Easy shows the curve fit and its text, Advanced the rest; the window
// keeps to what it shows.
void AutoTraceWindow::showMode() {
  const bool easy = easy_->isChecked();
  easyPane_->setVisible(easy);
  advancedPane_->setVisible(!easy);
  (easy ? static_cast<QWidget*>(fitField_) : preset_)->setFocus();
  // The panes differ in height, so the window is fitted again after one is hidden.
  adjustSize();
}

// A preset's values (Custom: the custom values) into the sliders, fields
// and options; the focused field's text selected.
void AutoTraceWindow::loadPreset() {
  const int preset = preset_->currentIndex() + 1;
  if (preset == 4) return;  // the separator
  const AutoTraceOptions v = AutoTracePreset(static_cast<uint16_t>(preset), custom_);
  // While this is set, advancedChanged() ignores the signals of the sliders and boxes. Otherwise
  // the first slider moved would switch the list to "Custom" in the middle of loading a preset.
  loading_ = true;
  const uint16_t values[5] = {v.errors, v.balance, v.closePoints, v.straightLines, v.cusps};
  for (int i = 0; i < 5; ++i) sliders_[i]->setValue(std::clamp<int>(values[i], 1, 10));
  flat_->setChecked(v.flatAsLines != 0);
  extrema_->setChecked(v.extrema != 0);
  loading_ = false;
  if (auto* f = qobject_cast<QSpinBox*>(focusWidget())) f->selectAll();
}

// A change by the user: "Custom", holding the values as they now are.
void AutoTraceWindow::advancedChanged() {
  if (loading_) return;
  // The custom values must be complete before the list switches below, because the switch runs
  // loadPreset(), which copies them back into the controls. Old values there would undo the user's
  // change.
  custom_.errors = static_cast<uint16_t>(sliders_[0]->value());
  custom_.balance = static_cast<uint16_t>(sliders_[1]->value());
  custom_.closePoints = static_cast<uint16_t>(sliders_[2]->value());
  custom_.straightLines = static_cast<uint16_t>(sliders_[3]->value());
  custom_.cusps = static_cast<uint16_t>(sliders_[4]->value());
  custom_.flatAsLines = flat_->isChecked() ? 1 : 0;
  custom_.extrema = extrema_->isChecked() ? 1 : 0;
  if (preset_->currentIndex() != 4) {
    loading_ = true;
    preset_->setCurrentIndex(4);
    loading_ = false;
  }
}

// The five sliders are not read: the result carries the custom values together with the preset
// number, the same pair that AutoTracePreset() takes. So the custom values survive even when a
// named preset is chosen.
AutoTraceOptions AutoTraceWindow::options() const {
  AutoTraceOptions o = custom_;
  o.mode = easy_->isChecked() ? 4 : 5;
  o.curveFit = static_cast<uint16_t>(fitSlider_->value());
  o.preset = static_cast<uint16_t>(preset_->currentIndex() + 1);
  return o;
}

// The options are both input and output. They supply the start values when there is no record, are
// replaced on OK and stay as they were on Cancel.
bool AutoTraceDialog(AutoTraceOptions* options) {
  uint8_t* record = Record(kRecAutoTrace, &AutoTraceRecordDefaults);
  AutoTraceWindow w(record ? ReadAutoTraceOptions(record) : *options, Parent());
  if (w.exec() != QDialog::Accepted) return false;
  *options = w.options();
  if (record) WriteAutoTraceOptions(record, *options);
  return true;
}

// Registers defaults and a check for each of the four records, then hooks up the dialogs. The
// table is fetched, changed in four places and set again, so entries put there by other code are
// kept.
void InstallCommandDialogs() {
  SetPrefsRecordDefaults(kRecAutoTrace, &AutoTraceRecordDefaults);
  SetPrefsRecordCheck(kRecAutoTrace, &AutoTraceRecordCheck);
  SetPrefsRecordDefaults(kRecSetWidth, &SetWidthRecordDefaults);
  SetPrefsRecordCheck(kRecSetWidth, &SetWidthRecordCheck);
  SetPrefsRecordDefaults(kRecCleanUp, &CleanUpRecordDefaults);
  SetPrefsRecordCheck(kRecCleanUp, &CleanUpRecordCheck);
  SetPrefsRecordDefaults(kRecExpandStroke, &ExpandStrokeRecordDefaults);
  SetPrefsRecordCheck(kRecExpandStroke, &ExpandStrokeRecordCheck);
  FontCommandDialogs d = GetFontCommandDialogs();
  d.setWidth = &SetWidthDialog;
  d.cleanUpPaths = &CleanUpDialog;
  d.expandStroke = &ExpandStrokeDialog;
  d.autoTrace = &AutoTraceDialog;
  SetFontCommandDialogs(d);
}

}  // namespace kip
