// Point Information (dialog 131) and Composite Information (dialog 129),
// opened by Element > Selection info... (Ctrl+I) with one point or one
// component selected in a glyph.  Each edits the working copy of the
// glyph's outline that views' DoElementInfo hands it; the command applies
// the copy as one undo step per glyph on OK.  Values are in the font's user
// units.  Installed as FontCommandDialogs::pointInfo and ::compositeInfo.
// Modal over the main frame; UI thread only.
#pragma once

#include <QDialog>
#include <QTimer>

#include <array>
#include <cstdint>

#include "kip/model/paths.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kip {

// "n of m".
std::string FormatCountOf(int32_t n, int32_t m);
// The triple with its six coordinates in user units, or back; the flags
// and kinds stay.
PathTriple PathTripleToUser(const PathTriple& t);
PathTriple PathTripleFromUser(const PathTriple& t);

class PointInfoWindow : public QDialog {
 public:
  // path: the glyph's working outline (standing in the glyph, so the
  // windows show each change); glyph: announced after each change.
  PointInfoWindow(Obj glyph, Obj path, QWidget* parent = nullptr);
  // The coordinate field of item 10, 11 (anchor), 13, 14 (incoming
  // control), 17, 18 (outgoing control); null otherwise.
  QDoubleSpinBox* field(int item) const;
  QCheckBox* inOnPoint() const { return inOnPoint_; }    // item 15
  QCheckBox* outOnPoint() const { return outOnPoint_; }  // item 19
  QPushButton* next() const { return next_; }            // item 5
  QPushButton* previous() const { return previous_; }    // item 6
  QPushButton* makeFirst() const { return makeFirst_; }  // item 20
  QLabel* pointLabel() const { return pointLabel_; }     // item 21
  QLabel* pathLabel() const { return pathLabel_; }       // item 23
  int32_t current() const { return index_; }
  bool valid() const { return index_ >= 0; }
  bool changed() const { return changed_; }
  // The live update: the six fields into the current triple of the path.
  void Store();
  void done(int r) override;

 private:
  void Load(int32_t index);
  void Fill();
  void UpdateChecks();
  void Edited();
  void OnPoint(bool incoming, bool on);
  void Step(int32_t direction);
  void MakeFirst();
  PathTriple FromFields() const;
  void Redraw();

  Obj glyph_ = nullptr;
  Obj path_ = nullptr;
  int32_t index_ = -1;
  PathTriple triple_;  // internal units
  TripleLocation where_;
  int32_t contours_ = 0;
  std::array<QDoubleSpinBox*, 6> fields_{};
  std::array<double, 2> rememberedIn_{};
  std::array<double, 2> rememberedOut_{};
  QCheckBox* inOnPoint_ = nullptr;
  QCheckBox* outOnPoint_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* makeFirst_ = nullptr;
  QLabel* pointLabel_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QTimer live_;
  bool changed_ = false;
  bool filling_ = false;
};

// Runs dialog 131 on the outline (one point selected in it): true on OK.
bool PointInfoDialog(Obj glyph, Obj path);

// The first component of the outline (nested composites included) whose
// user path flag 0x1 is set, or null.
Obj SelectedComponentOf(Obj path);
// Whether glyph `number` of the font leads, through its components at any
// depth, back to glyph `target` (or is it).  The walk keeps a visited set
// and stops at depth 16; a chain deeper than that counts as leading back.
bool ComponentLeadsTo(Obj font, int32_t number, int32_t target);

class CompositeInfoWindow : public QDialog {
 public:
  CompositeInfoWindow(Obj glyph, Obj component, QWidget* parent = nullptr);
  QSpinBox* base() const { return base_; }       // item 9
  QDoubleSpinBox* x() const { return x_; }       // item 11
  QDoubleSpinBox* y() const { return y_; }       // item 13
  QLabel* fontName() const { return fontName_; }  // item 5
  QLabel* glyphName() const { return glyphName_; }  // item 7
  // The base check of OK: true when the dialog may close.
  bool CheckBase();
  // Moves the component by the change of position (on OK).
  void ApplyPosition();
  void done(int r) override;

 private:
  Obj glyph_ = nullptr;
  Obj font_ = nullptr;
  Obj component_ = nullptr;
  double x0_ = 0;
  double y0_ = 0;
  QSpinBox* base_ = nullptr;
  QDoubleSpinBox* x_ = nullptr;
  QDoubleSpinBox* y_ = nullptr;
  QLabel* fontName_ = nullptr;
  QLabel* glyphName_ = nullptr;
};

// Runs dialog 129 on the outline (one component selected in it): true on
// OK.
bool CompositeInfoDialog(Obj glyph, Obj path);

// Installs both as the font commands' element dialogs.
void InstallElementInfoDialogs();

}  // namespace kip
