// The multiple-master open dialogs (301 through the transfer, 168 through
// the PostScript reader).
#include "kip/dialogs/mm_instance_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "kip/app/frame_handle.h"
#include "kip/postscript/font_read.h"

namespace kip {

namespace {

// Runs two modal windows for opening a multiple-master font: one picks masters or axis values for
// an MMChoiceRecord, the other a master number or a custom design, which is turned into weights.
// Both build their axis rows with AxisRow, which keeps a slider and a number field in step and
// reports the user's changes through a callback. The windows only hold widgets and answer
// questions about them; the Choose functions run them and write to the caller's record or weights
// after acceptance alone. InstallMMInstanceDialog registers both entry points.
QWidget* Parent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}

// The axis name right-aligned in a field of 20 characters (its own length
// when that is 19 or more).
QString AxisLabel(const std::string& name) {
  // A plain name of 6 letters gets 14 leading spaces; one of 19 gets none.
  const int width = name.size() >= 19 ? static_cast<int>(name.size()) : 20;
  return QString::fromUtf8(name.c_str()).rightJustified(width, QLatin1Char(' '));
}

// One row of a grid: name, slider, field, maximum and minimum labels; the
// slider and the field follow each other, each change calls `changed`.
MMAxisWidgets AxisRow(QWidget* owner, QGridLayout* grid, int row, const std::string& name, int32_t low, int32_t high,
                      int32_t current, const std::function<void()>& changed) {
  MMAxisWidgets w;
  w.name = new QLabel(AxisLabel(name), owner);
  w.slider = new QSlider(Qt::Horizontal, owner);
  w.slider->setRange(low, high);
  // A twentieth of the range in whole units: 0 to 1000 gives a tick every 50. A range under 20
  // would divide to 0, so 1 is the least.
  w.slider->setTickInterval(std::max(1, (high - low) / 20));
  w.slider->setTickPosition(QSlider::TicksBelow);
  w.slider->setValue(current);
  w.number = new QSpinBox(owner);
  w.number->setRange(low, high);
  w.number->setValue(current);
  w.maximum = new QLabel(QString::number(high), owner);
  w.minimum = new QLabel(QString::number(low), owner);
  grid->addWidget(w.name, row, 0);
  grid->addWidget(w.minimum, row, 1);
  grid->addWidget(w.slider, row, 2);
  grid->addWidget(w.maximum, row, 3);
  grid->addWidget(w.number, row, 4);
  QSlider* slider = w.slider;
  QSpinBox* number = w.number;
  // A change one of them makes in the other is no use of the other.
  auto syncing = std::make_shared<bool>(false);
  // Connected after the starting values are set, so building a row never calls `changed`; window
  // 168 needs this to open with its "Custom font" box clear. Both lambdas share one `syncing`
  // flag, so the echo from the other widget returns at once and `changed` runs once for a user's
  // change instead of twice.
  QObject::connect(slider, &QSlider::valueChanged, owner, [number, changed, syncing](int v) {
    if (*syncing) return;
    *syncing = true;
    number->setValue(v);
    number->selectAll();
    *syncing = false;
    changed();
  });
  QObject::connect(number, QOverload<int>::of(&QSpinBox::valueChanged), owner, [slider, changed, syncing](int v) {
    if (*syncing) return;
    *syncing = true;
    slider->setValue(v);
    *syncing = false;
    changed();
  });
  return w;
}

int32_t ToInt(double v, int32_t fallback) {
  if (!std::isfinite(v)) return fallback;
  // Clamped before rounding so that the result fits 32 bits: 3e9 becomes 1000000000. Halves round
  // away from zero, so 400.5 gives 401.
  return static_cast<int32_t>(std::lround(std::clamp(v, -1e9, 1e9)));
}

}  // namespace

// Takes minimum, maximum and current value, in that order. When either end isn't finite the range
// is returned as constructed; a current value that isn't finite becomes the minimum.
MMUserRange MMUserRangeOf(const double values[3]) {
  MMUserRange r;
  if (!std::isfinite(values[0]) || !std::isfinite(values[1])) return r;
  r.minimum = ToInt(values[0], 0);
  r.maximum = ToInt(values[1], 1000);
  // The ends are put in order first, because std::clamp needs a low bound that isn't above the
  // high one. The values 900, 200, 1000 give a range of 200 to 900 with 900 as current.
  if (r.minimum > r.maximum) std::swap(r.minimum, r.maximum);
  r.current = std::clamp(ToInt(values[2], r.minimum), r.minimum, r.maximum);
  return r;
}

// ---- dialog 301 ----

MMInstanceWindow::MMInstanceWindow(const MMChoiceRecord& record, bool allowSelectAll, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Open Multiple Master"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  char count[16];
  std::snprintf(count, sizeof count, "%2d", static_cast<int>(record.fontNames.size()));
  layout->addWidget(new QLabel(QStringLiteral("Masters: ") + QString::fromLatin1(count), this));
  fonts_ = new QListWidget(this);
  fonts_->setSelectionMode(QAbstractItemView::MultiSelection);
  for (const std::string& name : record.fontNames) new QListWidgetItem(QString::fromUtf8(name.c_str()), fonts_);
  layout->addWidget(fonts_);
  selectAll_ = new QCheckBox(QStringLiteral("Select all masters"), this);
  layout->addWidget(selectAll_);
  design_ = new QCheckBox(QStringLiteral("Open intermediate design"), this);
  design_->setHidden(record.fontNames.empty());
  layout->addWidget(design_);
  auto* grid = new QGridLayout;
  const size_t axes = std::min<size_t>(record.axes.size(), kMMMaxAxes);
  for (size_t a = 0; a < axes; ++a) {
    const MMUserRange r = MMUserRangeOf(record.axes[a].values);
    std::string name = record.axes[a].name.empty() ? std::string("None") : record.axes[a].name;
    // The callback is empty, so moving an axis here doesn't check "Open intermediate design";
    // Store uses the axis values only if the user checks that box.
    rows_.push_back(AxisRow(this, grid, static_cast<int>(a), name, r.minimum, r.maximum, r.current, [] {}));
  }
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  open_ = buttons->button(QDialogButtonBox::Ok);
  open_->setText(QStringLiteral("Open"));
  open_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Comes before the connect below, so the toggled handler doesn't run for it.
  if (!allowSelectAll) {
    selectAll_->setChecked(false);
    selectAll_->setEnabled(false);
  }
  // While all masters are asked for, the other choices are disabled. Unchecking enables them again
  // but leaves every master in the list selected.
  connect(selectAll_, &QCheckBox::toggled, this, [this](bool on) {
    for (MMAxisWidgets& w : rows_) w.slider->setEnabled(!on), w.number->setEnabled(!on);
    fonts_->setEnabled(!on);
    design_->setEnabled(!on);
    if (on) fonts_->selectAll();
    open_->setEnabled(true);
  });
}

// Writes one of three answers. All masters sets result[0] and touches neither `selected` nor the
// axes; an intermediate design sets result[1] and stores the axis numbers; otherwise `selected`
// gets a 0 or 1 for each font name.
void MMInstanceWindow::Store(MMChoiceRecord* record) const {
  record->result[0] = selectAll_->isEnabled() && selectAll_->isChecked() ? 1 : 0;
  record->result[1] = 0;
  if (record->result[0]) return;
  record->result[1] = design_->isChecked() ? 1 : 0;
  if (!record->result[1]) {
    record->selected.assign(record->fontNames.size(), 0);
    for (QListWidgetItem* item : fonts_->selectedItems()) {
      const std::string text = item->text().toUtf8().toStdString();
      for (size_t i = 0; i < record->fontNames.size(); ++i) {
        if (record->fontNames[i] == text) record->selected[i] = 1;
      }
    }
    return;
  }
  // There are at most kMMMaxAxes rows, so axes of the record beyond that keep the values they had.
  for (size_t a = 0; a < rows_.size() && a < record->axes.size(); ++a) record->axes[a].values[2] = rows_[a].number->value();
}

bool ChooseMultiMasterInstance(MMChoiceRecord* record, bool allowSelectAll) {
  if (!record) return false;
  MMInstanceWindow window(*record, allowSelectAll, Parent());
  if (window.exec() != QDialog::Accepted) return false;
  window.Store(record);
  return true;
}

bool MMInstanceDialog(MMChoiceRecord* record, uint8_t flag) { return ChooseMultiMasterInstance(record, flag != 0); }

// ---- dialog 168 ----

MMDesignWindow::MMDesignWindow(const MMDesign& design, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("MultiMaster Open"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Read master"), this));
  master_ = new QSpinBox(this);
  // At least 1 as the upper end, so that the range stays valid when the design reports no masters.
  master_->setRange(1, std::max(1, design.masters));
  master_->setValue(1);
  top->addWidget(master_);
  char count[16];
  std::snprintf(count, sizeof count, "%2d", design.masters);
  count_ = new QLabel(QStringLiteral("of ") + QString::fromLatin1(count), this);
  top->addWidget(count_);
  layout->addLayout(top);
  custom_ = new QCheckBox(QStringLiteral("Custom font"), this);
  // Without axes no design can be given.
  custom_->setHidden(design.masters < 1 || design.axes < 1);
  layout->addWidget(custom_);
  auto* grid = new QGridLayout;
  for (int32_t k = 0; k < design.axes && k < kMMMaxAxes; ++k) {
    const MMAxisRow& r = design.rows[static_cast<size_t>(k)];
    // Touching an axis means a custom design, so the row's callback checks the box; a change of
    // the master number clears it again.
    rows_.push_back(AxisRow(this, grid, k, r.name, r.userMin, r.userMax, r.userCurrent, [this] { custom_->setChecked(true); }));
  }
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  connect(master_, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { custom_->setChecked(false); });
  // Qt emits clicked for the user's click but not for setChecked, so the focus doesn't jump when a
  // moved axis or a new master number changes the box.
  connect(custom_, &QCheckBox::clicked, this, [this](bool on) {
    if (on && !rows_.empty() && (master_->hasFocus() || !focusWidget())) {
      rows_[0].number->setFocus();
      rows_[0].number->selectAll();
    } else if (!on) {
      master_->setFocus();
    }
  });
  master_->setFocus();
}

int32_t MMDesignWindow::master() const { return master_->value(); }
// isHidden tells only of the box's own hiding. This is asked after the dialog has closed, when
// isVisible would be false for the box in any case.
bool MMDesignWindow::custom() const { return !custom_->isHidden() && custom_->isChecked(); }
std::vector<int32_t> MMDesignWindow::userValues() const {
  std::vector<int32_t> out;
  for (const MMAxisWidgets& w : rows_) out.push_back(w.number->value());
  return out;
}

// Returns the master number, counted from 1, or 0 when the design can't be read or the dialog is
// cancelled; `weights` isn't written in those cases.
int32_t ChooseMultiMasterDesign(Fixed* weights, Obj fontDict) {
  MMDesign design;
  if (MMDesignRead(fontDict, &design) != 0) return 0;
  MMDesignWindow window(design, Parent());
  if (window.exec() != QDialog::Accepted) return 0;
  const int32_t master = std::clamp(window.master(), 1, design.masters);
  if (window.custom()) {
    std::vector<int32_t> user = window.userValues();
    // Filled up with zeros to the largest axis count, as MMDesignWeights gets a bare pointer
    // without a length.
    user.resize(kMMMaxAxes, 0);
    // If the axis values give no weights, control falls through to the weights of the chosen
    // master.
    if (MMDesignWeights(design, user.data(), weights)) return master;
  }
  MMMasterWeights(design.masters, master, weights);
  return master;
}

void InstallMMInstanceDialog() {
  SetMMInstanceDialog(&MMInstanceDialog);
  // The choices handed back are changed in one member and set again below, so the other members
  // are kept.
  PSReadChoices choices = SetPSReadChoices({});
  choices.multipleMaster = [](Obj fontDict, int32_t masters, Fixed* weights) {
    // Counts out of range are refused before a window opens. The caller gets the same false for
    // this, for Cancel and for a design that can't be read.
    if (masters < 1 || masters > kMMMaxMasters) return false;
    return ChooseMultiMasterDesign(weights, fontDict) != 0;
  };
  SetPSReadChoices(choices);
}

}  // namespace kip
