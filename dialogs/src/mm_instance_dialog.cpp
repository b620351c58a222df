// The multiple-master instance dialog.
#include "kip/dialogs/mm_instance_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "kip/app/frame_handle.h"

namespace kip {

namespace {
QWidget* Parent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}
}  // namespace

MMInstanceWindow::MMInstanceWindow(const MMChoiceRecord& record, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Multiple Master Instance"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Fonts:"), this));
  fonts_ = new QListWidget(this);
  for (size_t i = 0; i < record.fontNames.size(); ++i) {
    auto* item = new QListWidgetItem(QString::fromUtf8(record.fontNames[i].c_str()), fonts_);
    const bool on = i >= record.selected.size() || record.selected[i] != 0;
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  layout->addWidget(fonts_);
  design_ = new QCheckBox(QStringLiteral("Open this design"), this);
  layout->addWidget(design_);
  auto* form = new QFormLayout;
  const QLocale c = QLocale::c();
  for (const MMChoiceRecord::Axis& axis : record.axes) {
    auto* field = new QLineEdit(this);
    const double low = std::min(axis.values[0], axis.values[1]), high = std::max(axis.values[0], axis.values[1]);
    auto* validator = new QDoubleValidator(low, high, 3, field);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(c);
    field->setValidator(validator);
    field->setText(c.toString(axis.values[2], 'g', 10));
    // A typed value chooses the design.
    connect(field, &QLineEdit::textEdited, design_, [this] { design_->setChecked(true); });
    form->addRow(QString::fromUtf8(axis.name.c_str()), field);
    fields_.push_back(field);
    defaults_.push_back(axis.values[2]);
  }
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void MMInstanceWindow::Store(MMChoiceRecord* record) const {
  record->selected.assign(record->fontNames.size(), 0);
  for (int i = 0; i < fonts_->count() && static_cast<size_t>(i) < record->selected.size(); ++i) {
    record->selected[static_cast<size_t>(i)] = fonts_->item(i)->checkState() == Qt::Checked ? 1 : 0;
  }
  const QLocale c = QLocale::c();
  for (size_t a = 0; a < fields_.size() && a < record->axes.size(); ++a) {
    MMChoiceRecord::Axis& axis = record->axes[a];
    bool ok = false;
    double v = c.toDouble(fields_[a]->text(), &ok);
    if (!ok || !std::isfinite(v)) v = defaults_[a];
    const double low = std::min(axis.values[0], axis.values[1]), high = std::max(axis.values[0], axis.values[1]);
    axis.values[2] = std::clamp(v, low, high);
  }
  record->result[0] = 0;
  record->result[1] = design_->isChecked() ? 1 : 0;
}

bool MMInstanceDialog(MMChoiceRecord* record, uint8_t) {
  if (!record) return false;
  MMInstanceWindow window(*record, Parent());
  if (window.exec() != QDialog::Accepted) return false;
  window.Store(record);
  return true;
}

void InstallMMInstanceDialog() { SetMMInstanceDialog(&MMInstanceDialog); }

}  // namespace kip
