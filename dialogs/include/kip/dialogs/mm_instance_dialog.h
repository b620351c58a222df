// The multiple-master instance dialog: the fonts of a file with design
// axes, each with a check mark, and one field per axis for a design of the
// user's own.  Typing a value into an axis field chooses the design
// instead of the fonts.  Modal over the main frame; UI thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <vector>

#include "kip/formats/engine_receiver.h"

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace kip {

class MMInstanceWindow : public QDialog {
 public:
  explicit MMInstanceWindow(const MMChoiceRecord& record, QWidget* parent = nullptr);
  // Writes the selection bytes, the axis values and the result bytes.
  void Store(MMChoiceRecord* record) const;

  QListWidget* fonts() const { return fonts_; }
  QLineEdit* axisField(size_t axis) const { return axis < fields_.size() ? fields_[axis] : nullptr; }
  QCheckBox* designBox() const { return design_; }

 private:
  QListWidget* fonts_ = nullptr;
  std::vector<QLineEdit*> fields_;
  std::vector<double> defaults_;
  QCheckBox* design_ = nullptr;
};

// Runs the dialog over the record: true when the user confirmed, with the
// record filled in.  The flag is the receiver's dialog byte (kept for the
// caller; the dialog shows the same either way).
bool MMInstanceDialog(MMChoiceRecord* record, uint8_t flag);

// Installs MMInstanceDialog into the transfer receiver's hook.
void InstallMMInstanceDialog();

}  // namespace kip
