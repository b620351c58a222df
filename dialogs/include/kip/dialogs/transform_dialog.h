// The Transform dialog (dialog 167) and its command (menu command 340):
// up to four chained steps (flip, move, rotate, scale, uniform scale, skew,
// perspective, 3D rotate) about a chosen centre, combined in double
// precision with points as row vectors (the first step acts first) and
// applied to each selected glyph as one undo step.  The settings live in
// preference record 53 (242 bytes, native order), reset to the defaults
// before each run while the keep-dialog-settings preference is off (the
// first step's kind survives, so a tool's preset shows).  UI thread only.
#pragma once

#include <QDialog>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kip {

constexpr int kRecTransform = 53;
constexpr int32_t kCmdTransform = 340;

// Step kinds (entries of the kind popup; 2 is its separator).
enum TransformKind : uint16_t {
  kTransformNothing = 1,
  kTransformFlip = 3,
  kTransformMove = 4,
  kTransformRotate = 5,
  kTransformScale = 6,
  kTransformScaleUniform = 7,
  kTransformSkew = 8,
  kTransformPerspective = 9,
  kTransformRotate3D = 10,
};
// Centre choices (also a Perspective step's point).
enum TransformCentreChoice : uint16_t {
  kCentreBasepoint = 1,
  kCentreSelection = 2,
  kCentreOrigin = 3,
  kCentreLastClick = 4,
};

// The item number base of step i's row; its flip radios are base + 3
// ("Horizontally") and base + 4 ("Vertically").
constexpr uint16_t TransformRowBase(int i) { return static_cast<uint16_t>(24 * i + 6); }

// One step (60 bytes in the record); the 16.16 values as doubles.
struct TransformStep {
  uint16_t kind = kTransformNothing;
  uint16_t flipAxis = 0;           // row base + 3 or + 4
  double move[3] = {0, 0, 0};      // user units
  double angle = 90;               // degrees
  double scale[2] = {100, 100};    // percent
  double uniform = 100;            // percent
  double skew[2] = {-12, 0};       // degrees
  double rotate3D[3] = {0, 0, 45};  // XY, XZ, YZ degrees
  double distance = 1000;          // internal units
  uint16_t point = kCentreSelection;
};
struct TransformOptions {
  uint16_t centre = kCentreSelection;
  std::array<TransformStep, 4> steps;
};
// The defaults for an internal em (the perspective distance).
TransformOptions TransformDefaults(double em);
TransformOptions ReadTransformOptions(const uint8_t* record);
void WriteTransformOptions(uint8_t* record, const TransformOptions& o);
// Record 53's defaults and its check on a record read from a file: a
// centre, kind, flip axis or point out of range puts the record back to
// its defaults.
void TransformRecordDefaults(uint8_t* record, size_t size);
void TransformRecordCheck(uint8_t* record, size_t size);

// A transform in double precision (row vectors: p' = p x m).
struct Transform4 {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
Transform4 TransformMultiply(const Transform4& a, const Transform4& b);  // a then b
bool TransformIsIdentity(const Transform4& t);
// Whether the step makes the whole combination 4x4 (Perspective, 3D
// Rotate, a Move with depth).
bool TransformStepIs3D(const TransformStep& s);
// The step's own transform (about the origin); false when a value is out
// of bounds (a skew of 90 degrees mod 180, a perspective distance of 0).
bool TransformStepMatrix(const TransformStep& s, Transform4* out);
// R moved to act about the point: translation(-c) x R x translation(c).
Transform4 TransformAboutPoint(const Transform4& r, double cx, double cy);

struct TransformMatrices {
  Transform4 combined;
  Transform4 scale;  // of the Scale and Scale uniformly steps alone
  bool is3D = false;
  bool ok = true;    // false: a step's value is out of bounds
};
// The combination: the centre (internal units) for every step but the
// Perspective ones, which use their own point's centre.
struct TransformPoint {
  double x = 0, y = 0;
};
TransformMatrices TransformBuildMatrices(TransformPoint centre, const TransformOptions& o,
                                         const std::array<TransformPoint, 4>& pointCentres);
// With the centres of the glyph (TransformCentre).
TransformMatrices TransformBuildMatricesFor(const TransformOptions& o, Obj glyph, bool whole);
// The centre of a choice for the glyph (internal units); "Last mouse
// click" is the point the installed source answers (the last press of an
// editing tool), the glyph origin without one.
FixPoint TransformCentre(uint16_t choice, Obj glyph, bool whole);
void SetTransformLastClickSource(FixPoint (*source)());
// The 2-D matrix of a transform without 4x4 steps (fixed form when every
// value fits, else floating).
Matrix TransformTo2D(const Transform4& t);

// The largest distance from the origin a transformed glyph may reach: 8
// internal ems.
constexpr int16_t kFailureOutsideEditArea = 12060;

// Applies the options to each glyph of the selection as one undo step
// (command 340): whole glyphs (outline, template layers, hints, bitmap;
// the width follows a scale step) or what is selected.  A glyph pushed
// beyond 8 ems raises failure 12060 with its command cancelled; glyphs
// done before keep their steps.
void TransformApply(Obj view, bool whole, const TransformOptions& o);

// ---- the window ----
class TransformWindow : public QDialog {
 public:
  // userEm: the perspective distance is shown and checked in user units.
  TransformWindow(const TransformOptions& o, double em, double userEm, QWidget* parent = nullptr);
  QComboBox* centre() const { return centre_; }
  QComboBox* kind(int i) const { return rows_[i].kind; }
  QDoubleSpinBox* field(int i, int j) const { return rows_[i].fields[j]; }
  QRadioButton* flip(int i, int j) const { return rows_[i].flip[j]; }
  QComboBox* point(int i) const { return rows_[i].point; }
  QLabel* depthLabel(int i) const { return rows_[i].depth; }
  QPushButton* ok() const { return ok_; }
  // The options the fields hold (the perspective distance in internal
  // units).
  TransformOptions options() const;
  void done(int r) override;

 private:
  struct Row {
    QComboBox* kind = nullptr;
    QRadioButton* flip[2] = {};
    QLabel* labels[3] = {};
    QDoubleSpinBox* fields[3] = {};
    QLabel* depth = nullptr;
    QComboBox* point = nullptr;
    QLabel* pointLabel = nullptr;
  };
  void layoutRow(int i);
  void changed();
  int lastPerspective() const;
  bool checkPerspective();
  std::array<Row, 4> rows_;
  QComboBox* centre_ = nullptr;
  QPushButton* ok_ = nullptr;
  TransformOptions options_;
  double em_ = 1000, userEm_ = 1000;
};

// Runs the dialog on record 53 and applies it; Cancel restores the record
// byte for byte.  True when applied.
bool TransformDialog(Obj view, bool whole);
// The transform tools' preset: the first step by tool (kind), steps two
// and three Do nothing, the fourth Perspective for 3D rotation and for the
// selection tool with flag bit 1; then the command on the key view.
void TransformPresetForTool(uint16_t firstKind, bool fourthPerspective);

// Installs record 53's defaults and check and the Transform command.
void InstallTransformDialog();

}  // namespace kip
