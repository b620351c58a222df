// The multiple-master open dialogs.  "Open Multiple Master" (dialog 301)
// for a font of the sibling editor's format arriving through the transfer:
// the masters in a list, "Select all masters" (when the receiver allows
// it), "Open intermediate design" and one row per design axis (at most
// four) with a slider and a whole-number field that follow each other.
// "MultiMaster Open" (dialog 168) for a PostScript multiple-master font read
// by the interpreter: the master to read, or with "Custom font" the design
// given by the axis rows, as the weights of the masters.  Modal over the
// main frame; UI thread only.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <vector>

#include "kip/formats/engine_receiver.h"
#include "kip/postscript/mm_design.h"
#include "kip/runtime/object.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;

namespace kip {

// One axis row's widgets (items 10 + 5k to 14 + 5k).
struct MMAxisWidgets {
  QLabel* name = nullptr;
  QSlider* slider = nullptr;
  QSpinBox* number = nullptr;
  QLabel* maximum = nullptr;
  QLabel* minimum = nullptr;
};

// A choice record's axis as whole user coordinates: min <= max (swapped
// when given the other way), the current value within them; values that
// are not finite take the defaults 0, 1000, 500.
struct MMUserRange {
  int32_t minimum = 0, maximum = 1000, current = 500;
};
MMUserRange MMUserRangeOf(const double values[3]);

class MMInstanceWindow : public QDialog {
 public:
  MMInstanceWindow(const MMChoiceRecord& record, bool allowSelectAll, QWidget* parent = nullptr);
  // Writes the results: the select-all flag (nothing else then), else the
  // intermediate flag and either the selection bytes or the axis values.
  void Store(MMChoiceRecord* record) const;

  QListWidget* fonts() const { return fonts_; }
  size_t axisCount() const { return rows_.size(); }
  const MMAxisWidgets& row(size_t axis) const { return rows_[axis]; }
  QSpinBox* axisField(size_t axis) const { return axis < rows_.size() ? rows_[axis].number : nullptr; }
  QSlider* axisSlider(size_t axis) const { return axis < rows_.size() ? rows_[axis].slider : nullptr; }
  QCheckBox* designBox() const { return design_; }
  QCheckBox* selectAllBox() const { return selectAll_; }
  QPushButton* openButton() const { return open_; }

 private:
  QListWidget* fonts_ = nullptr;
  std::vector<MMAxisWidgets> rows_;
  QCheckBox* design_ = nullptr;
  QCheckBox* selectAll_ = nullptr;
  QPushButton* open_ = nullptr;
};

// Runs dialog 301 over the record: true when "Open" closed it, with the
// results filled in.  flag: non-zero allows "Select all masters".
bool MMInstanceDialog(MMChoiceRecord* record, uint8_t flag);
bool ChooseMultiMasterInstance(MMChoiceRecord* record, bool allowSelectAll);

// Installs MMInstanceDialog into the transfer receiver's hook and
// ChooseMultiMasterDesign into the PostScript reader's choices.
void InstallMMInstanceDialog();

class MMDesignWindow : public QDialog {
 public:
  MMDesignWindow(const MMDesign& design, QWidget* parent = nullptr);
  // The master number (item 3) and, with "Custom font", each axis's user value.
  int32_t master() const;
  bool custom() const;
  std::vector<int32_t> userValues() const;

  QSpinBox* masterField() const { return master_; }
  QCheckBox* customBox() const { return custom_; }
  size_t axisCount() const { return rows_.size(); }
  QSpinBox* axisField(size_t axis) const { return axis < rows_.size() ? rows_[axis].number : nullptr; }
  QSlider* axisSlider(size_t axis) const { return axis < rows_.size() ? rows_[axis].slider : nullptr; }

 private:
  QSpinBox* master_ = nullptr;
  QLabel* count_ = nullptr;
  QCheckBox* custom_ = nullptr;
  std::vector<MMAxisWidgets> rows_;
};

// Dialog 168 over a font dictionary: the chosen master number (0 when
// cancelled, or when the dictionary holds no usable weight vector) and one
// 16.16 weight per master in weights (room for 16).
int32_t ChooseMultiMasterDesign(Fixed* weights, Obj fontDict);

}  // namespace kip
