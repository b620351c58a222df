// Dialog 156 "Vertical Alignment Zones": the font's blue zones in seven
// baseline-and-top rows and five bottom rows, in user units, each edge
// limited by its neighbours; edits reach the font a second after the last
// change (live preview); Recalculate rebuilds the zones from the glyphs.
// Modal over the main frame; UI thread only.
#pragma once

#include <QDialog>
#include <QTimer>

#include <array>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

class QDoubleSpinBox;
class QPushButton;

namespace kip {

// The range a zone's edges may take (internal units): from the previous
// zone's top + 3 user units (minus one em for the first zone) to the next
// zone's bottom - 3 user units (two ems for the last).
struct ZoneRange {
  Fixed low = 0;
  Fixed high = 0;
};
ZoneRange ZoneBounds(Obj zones, int32_t index);

class AlignmentZonesWindow : public QDialog {
 public:
  static constexpr int kTopRows = 7;
  static constexpr int kBottomRows = 5;
  static constexpr int kRows = kTopRows + kBottomRows;

  AlignmentZonesWindow(Obj font, Obj zones, QWidget* parent = nullptr);
  // Field of an item number (6 to 29: rows (6, 7) ... (28, 29)), or null.
  QDoubleSpinBox* field(int item) const;
  QPushButton* recalculateButton() const { return recalculate_; }
  // Reads the rows into the zone list (what OK and the live update do).
  void ReadIntoList();

 private:
  void Fill();
  void Changed();
  void Recalculate();
  bool DiffersFromList() const;

  Obj font_;
  Obj zones_;
  std::array<QDoubleSpinBox*, 2 * kRows> fields_{};
  QPushButton* recalculate_ = nullptr;
  QTimer live_;
  bool filling_ = false;
};

// Runs dialog 156 on the font's zone list (the caller keeps a copy to put
// back): true on OK, with BlueScale updated; on Cancel a document that was
// clean before is clean again.
bool AlignmentZonesDialog(Obj font, Obj zones);

// Installs dialog 156 as the font commands' Alignment zones dialog.
void InstallZonesDialog();

}  // namespace kip
