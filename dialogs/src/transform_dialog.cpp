// Dialog 167 "Transform" and command 340.
#include "kip/dialogs/transform_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "kip/app/alerts.h"
#include "kip/app/frame_handle.h"
#include "kip/app/preferences.h"
#include "kip/model/char_edit.h"
#include "kip/model/char_ops.h"
#include "kip/model/hint_edit.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/document_view.h"
#include "kip/views/font_commands.h"
#include "kip/views/tool_protocol.h"

namespace kip {
namespace {

// Lets the user chain four steps such as flip, scale or perspective and applies the result to
// glyphs as an edit command. The settings live in a packed preferences record, which is unpacked
// to TransformOptions, edited in TransformWindow and packed again on OK. TransformApply then runs
// TransformOne for the glyphs, where the steps become 4x4 matrices about their centres and are
// multiplied into one. Flat results go through the ordinary 2D layer transform, while results with
// depth are projected point by point. Bounds are checked on a clone before anything is put into
// the command.
constexpr int kPrefKeepSettings = 12;
// The centre takes 2 bytes and each of the four steps 60, so 2 + 4 x 60 = 242.
constexpr size_t kRecordSize = 242;
constexpr size_t kStepSize = 60;

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Writes two diagonal cells and takes the rest from a fresh Transform4, which must therefore start
// as the identity. The other builders rest on the same rule.
Transform4 Scale(double sx, double sy) {
  Transform4 t;
  t.m[0][0] = sx;
  t.m[1][1] = sy;
  return t;
}
// Points are row vectors, so the offsets belong in the bottom row: (px, py, 0, 1) times this
// matrix gives px + x and py + y.
Transform4 Translate(double x, double y, double z = 0) {
  Transform4 t;
  t.m[3][0] = x;
  t.m[3][1] = y;
  t.m[3][2] = z;
  return t;
}
// Counter-clockwise in the plane of the two axes (y up).
Transform4 Rotate(double degrees, int a, int b) {
  Transform4 t;
  const double r = Radians(degrees);
  // Exact quarter turns keep exact zeros.
  double c = std::cos(r), s = std::sin(r);
  if (std::fmod(std::fabs(degrees), 90.0) == 0) {
    c = std::round(c);
    s = std::round(s);
  }
  // With row vectors the sine goes in row a. At 90 degrees c = 0 and s = 1, so (1, 0) becomes (0,
  // 1), a counter-clockwise turn.
  t.m[a][a] = c;
  t.m[a][b] = s;
  t.m[b][a] = -s;
  t.m[b][b] = c;
  return t;
}

Fixed Fx(double v) { return DoubleToFixed(v); }
double Dx(const uint8_t* r, size_t at) { return FixedToDouble(PrefsField<Fixed>(r, at)); }

QWidget* Parent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}

}  // namespace

// ---- the record ----

TransformOptions TransformDefaults(double em) {
  TransformOptions o;
  for (int i = 0; i < 4; ++i) {
    TransformStep& s = o.steps[static_cast<size_t>(i)];
    s = TransformStep{};
    s.kind = i == 0 ? kTransformFlip : kTransformNothing;
    // The axis is stored as a number tied to its row, not as a plain 0 or 1. Base + 3 is 9, 33, 57
    // and 81 for the four rows, and one more than that means vertical.
    s.flipAxis = static_cast<uint16_t>(TransformRowBase(i) + 3);
    // The distance needs a positive start, since TransformRecordCheck rejects a record with a zero
    // distance even in a step that is not a perspective.
    s.distance = em;
  }
  return o;
}

// Steps start at bytes 2, 62, 122 and 182, and the offsets inside a step count from there. The
// distance of the second step is thus at 2 + 60 + 52 = 114. WriteTransformOptions must use the
// same offsets, or saved settings come back in the wrong fields.
TransformOptions ReadTransformOptions(const uint8_t* r) {
  TransformOptions o;
  o.centre = PrefsField<uint16_t>(r, 0);
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t* s = r + 2 + kStepSize * i;
    TransformStep& t = o.steps[i];
    t.kind = PrefsField<uint16_t>(s, 0);
    t.flipAxis = PrefsField<uint16_t>(s, 2);
    for (size_t j = 0; j < 3; ++j) t.move[j] = Dx(s, 4 + 4 * j);
    t.angle = Dx(s, 16);
    t.scale[0] = Dx(s, 20);
    t.scale[1] = Dx(s, 24);
    t.uniform = Dx(s, 28);
    t.skew[0] = Dx(s, 32);
    t.skew[1] = Dx(s, 36);
    for (size_t j = 0; j < 3; ++j) t.rotate3D[j] = Dx(s, 40 + 4 * j);
    t.distance = Dx(s, 52);
    t.point = PrefsField<uint16_t>(s, 56);
  }
  return o;
}

// Numbers are narrowed to Fixed here, so a value read back later can differ slightly from the
// double that was written.
void WriteTransformOptions(uint8_t* r, const TransformOptions& o) {
  PrefsPutField<uint16_t>(r, 0, o.centre);
  for (size_t i = 0; i < 4; ++i) {
    uint8_t* s = r + 2 + kStepSize * i;
    const TransformStep& t = o.steps[i];
    PrefsPutField<uint16_t>(s, 0, t.kind);
    PrefsPutField<uint16_t>(s, 2, t.flipAxis);
    for (size_t j = 0; j < 3; ++j) PrefsPutField<Fixed>(s, 4 + 4 * j, Fx(t.move[j]));
    PrefsPutField<Fixed>(s, 16, Fx(t.angle));
    PrefsPutField<Fixed>(s, 20, Fx(t.scale[0]));
    PrefsPutField<Fixed>(s, 24, Fx(t.scale[1]));
    PrefsPutField<Fixed>(s, 28, Fx(t.uniform));
    PrefsPutField<Fixed>(s, 32, Fx(t.skew[0]));
    PrefsPutField<Fixed>(s, 36, Fx(t.skew[1]));
    for (size_t j = 0; j < 3; ++j) PrefsPutField<Fixed>(s, 40 + 4 * j, Fx(t.rotate3D[j]));
    PrefsPutField<Fixed>(s, 52, Fx(t.distance));
    PrefsPutField<uint16_t>(s, 56, t.point);
    // The last two bytes of a step hold nothing that the reader takes; they are cleared so that
    // the record's contents are fully defined.
    PrefsPutField<uint16_t>(s, 58, 0);
  }
}

void TransformRecordDefaults(uint8_t* r, size_t size) {
  // A buffer too short for the whole layout is left as it is, as a partial write would run past
  // its end.
  if (size < kRecordSize) return;
  const Fixed em = EmScaleGetEm();
  // Without a positive em the distance falls back to 1000, which keeps the record valid for
  // TransformRecordCheck.
  WriteTransformOptions(r, TransformDefaults(em > 0 ? FixedToDouble(em) : 1000.0));
}

// One field out of range resets the whole record, not just its step. Kind 2 is refused because it
// is the separator in the popup, and a flip axis must belong to its own row: 9 is valid in the
// first step but bad in the second, which takes 33 or 34.
void TransformRecordCheck(uint8_t* r, size_t size) {
  if (size < kRecordSize) return;
  const TransformOptions o = ReadTransformOptions(r);
  bool bad = o.centre < 1 || o.centre > 4;
  for (int i = 0; i < 4; ++i) {
    const TransformStep& s = o.steps[static_cast<size_t>(i)];
    const uint16_t base = TransformRowBase(i);
    bad = bad || s.kind < 1 || s.kind > 10 || s.kind == 2 || (s.flipAxis != base + 3 && s.flipAxis != base + 4) ||
          s.point < 1 || s.point > 4 || !(s.distance > 0);
  }
  if (bad) TransformRecordDefaults(r, size);
}

// ---- the matrices ----

Transform4 TransformMultiply(const Transform4& a, const Transform4& b) {
  // For row vectors p(ab) = (pa)b, so the left factor acts first. Swapping the arguments changes
  // the order in which the steps reach a point.
  Transform4 out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      out.m[i][j] = sum;
    }
  return out;
}

bool TransformIsIdentity(const Transform4& t) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (std::fabs(t.m[i][j] - (i == j ? 1.0 : 0.0)) > 1e-12) return false;
  return true;
}

// A move counts as 3D once it has depth. The answer decides whether TransformOne projects the
// outline or uses the 2D layer transform, which has no place for z.
bool TransformStepIs3D(const TransformStep& s) {
  return s.kind == kTransformPerspective || s.kind == kTransformRotate3D || (s.kind == kTransformMove && s.move[2] != 0);
}

// False means that the step has no finite matrix; *out is then left unwritten.
bool TransformStepMatrix(const TransformStep& s, Transform4* out) {
  Transform4 r;
  switch (s.kind) {
    // The row numbers are 24 apart, so the remainder strips the row: 9, 33, 57 and 81 all leave 9.
    // A horizontal flip negates x, a vertical one y.
    case kTransformFlip:
      // Row base + 3 (24 i + 9) is "Horizontally".
      r = (s.flipAxis % 24 == 9) ? Scale(-1, 1) : Scale(1, -1);
      break;
    case kTransformMove: {
      // Moves are kept as typed and get the em ratio here. The perspective distance differs: the
      // window has already converted it by the time it reaches this function.
      const double k = FixedToDouble(EmScaleGetRatio());
      r = Translate(s.move[0] * k, s.move[1] * k, s.move[2] * k);
      break;
    }
    case kTransformRotate: r = Rotate(s.angle, 0, 1); break;
    case kTransformScale: r = Scale(s.scale[0] / 100.0, s.scale[1] / 100.0); break;
    case kTransformScaleUniform: r = Scale(s.uniform / 100.0, s.uniform / 100.0); break;
    case kTransformSkew: {
      // A skew of 90 degrees (mod 180) has no finite tangent.
      for (double a : s.skew)
        if (std::fabs(std::remainder(a, 180.0)) >= 90.0 - 1e-9) return false;
      // Row 1 feeds y into x and row 0 feeds x into y. At 45 degrees the horizontal skew takes (0,
      // 100) to (-100, 100), and the vertical one takes (100, 0) to (100, 100).
      r.m[1][0] = std::tan(Radians(-s.skew[0]));
      r.m[0][1] = std::tan(Radians(s.skew[1]));
      break;
    }
    case kTransformPerspective:
      if (!(s.distance > 0) || !std::isfinite(s.distance)) return false;
      // w = 1 + z / d; the plane z = 0 seen from the distance.
      r.m[2][3] = 1.0 / s.distance;
      // Drops the depth once it has gone into w, so later steps start from a flat picture. The
      // division by w itself waits for ProjectPoint.
      r.m[2][2] = 0;
      break;
    case kTransformRotate3D:
      // The turns are appended in the order XY, XZ, YZ. Rotations in different planes do not
      // commute, so another order would give another shape for the same three angles.
      if (s.rotate3D[0] != 0) r = TransformMultiply(r, Rotate(s.rotate3D[0], 0, 1));
      if (s.rotate3D[1] != 0) r = TransformMultiply(r, Rotate(s.rotate3D[1], 0, 2));
      if (s.rotate3D[2] != 0) r = TransformMultiply(r, Rotate(s.rotate3D[2], 1, 2));
      break;
    default: break;  // Do nothing and anything out of range
  }
  *out = r;
  return true;
}

Transform4 TransformAboutPoint(const Transform4& r, double cx, double cy) {
  // Moves the centre to the origin, applies the step and moves back. Doubling x about 100 takes
  // 150 to 50, then 100, then 200, while 100 itself stays put.
  return TransformMultiply(TransformMultiply(Translate(-cx, -cy), r), Translate(cx, cy));
}

TransformMatrices TransformBuildMatrices(TransformPoint centre, const TransformOptions& o,
                                         const std::array<TransformPoint, 4>& pointCentres) {
  TransformMatrices out;
  // Goes from the last step to the first and multiplies each on the left, which gives S0 S1 S2 S3,
  // so a point meets the first step first.
  for (int i = 3; i >= 0; --i) {
    const TransformStep& s = o.steps[static_cast<size_t>(i)];
    Transform4 r;
    if (!TransformStepMatrix(s, &r)) {
      // The matrices gathered so far stay in the result, so callers must test ok before they use
      // anything else in it.
      out.ok = false;
      return out;
    }
    out.is3D = out.is3D || TransformStepIs3D(s);
    // A perspective is seen from its own point; the other kinds share the common centre.
    const TransformPoint c = s.kind == kTransformPerspective ? pointCentres[static_cast<size_t>(i)] : centre;
    r = TransformAboutPoint(r, c.x, c.y);
    // This second product holds the scale steps alone. TransformOne uses it to decide whether the
    // advance width may change, not to move points.
    if (s.kind == kTransformScale || s.kind == kTransformScaleUniform) out.scale = TransformMultiply(r, out.scale);
    out.combined = TransformMultiply(r, out.combined);
  }
  return out;
}

namespace {
FixPoint (*gLastClickSource)() = nullptr;
}  // namespace

// Finds the centre in one glyph's coordinates. The point starts at (0, 0), so a missing glyph, an
// empty selection or an absent click source ends at the glyph origin instead of failing.
FixPoint TransformCentre(uint16_t choice, Obj glyph, bool whole) {
  FixPoint p{};
  switch (choice) {
    case kCentreBasepoint:
      if (glyph) TagDictGetPoint(glyph, tag::basePoint, &p);
      return p;
    case kCentreSelection: {
      if (!glyph) return p;
      FixRect box = kFixRectEmpty;
      if (whole) {
        CharGetBBox(glyph, &box);
      } else {
        SelectionSummary summary;
        if (CharGetSelectionBounds(glyph, &summary, kSelectPoints | kSelectComponents | kSelectBitmaps) > 0)
          box = summary.overall;
      }
      // An empty box has its right side below its left; its middle would mean nothing, so the
      // origin is used.
      if (box.right < box.left) return p;
      // The sum is taken in 64 bits because two sides can exceed Fixed together: 20000 + 20000 is
      // past its range, though their middle, 20000, is not.
      p.x = static_cast<Fixed>((static_cast<int64_t>(box.left) + box.right) / 2);
      p.y = static_cast<Fixed>((static_cast<int64_t>(box.top) + box.bottom) / 2);
      return p;
    }
    case kCentreLastClick:
      return gLastClickSource ? gLastClickSource() : p;
    default: return p;  // the glyph origin
  }
}

void SetTransformLastClickSource(FixPoint (*source)()) { gLastClickSource = source; }

TransformMatrices TransformBuildMatricesFor(const TransformOptions& o, Obj glyph, bool whole) {
  // Centres are looked up anew for the given glyph, so the same options can turn two glyphs about
  // different points.
  auto at = [&](uint16_t choice) {
    const FixPoint p = TransformCentre(choice, glyph, whole);
    return TransformPoint{FixedToDouble(p.x), FixedToDouble(p.y)};
  };
  std::array<TransformPoint, 4> points;
  for (size_t i = 0; i < 4; ++i) points[i] = at(o.steps[i].point);
  return TransformBuildMatrices(at(o.centre), o, points);
}

// Keeps the x and y parts and drops the z and w cells, so the result is meaningful just for a
// transform with no 3D step.
Matrix TransformTo2D(const Transform4& t) {
  const double v[6] = {t.m[0][0], t.m[0][1], t.m[1][0], t.m[1][1], t.m[3][0], t.m[3][1]};
  Matrix m;
  bool fits = true;
  // One entry of 32767 or more switches all six to float, because the flag covers the matrix as a
  // whole.
  for (double x : v) fits = fits && std::fabs(x) < 32767.0;
  if (fits) {
    m.flags = 0;
    for (int i = 0; i < 6; ++i) m.setFx(i, DoubleToFixed(v[i]));
  } else {
    m.flags = kMatrixFloat;
    for (int i = 0; i < 6; ++i) m.setFl(i, static_cast<float>(v[i]));
  }
  MatrixSetFlags(&m, false);
  return m;
}

// ---- applying ----

namespace {

// Carried to TransformOne as an integer holding its address. It is a local of TransformApply, so
// it must not be used after that function returns.
struct ApplyRun {
  TransformOptions options;
  bool whole = false;
};

// A point under a 4x4 transform (row vector (x, y, 0, 1), then the
// division by w); false when it lands at or behind the eye (w <= 0) or
// beyond the fixed-point range.
bool ProjectPoint(const Transform4& t, PathPoint* p) {
  const double x = FixedToDouble(p->x), y = FixedToDouble(p->y);
  // The glyph lies in the plane z = 0, so the matrix's z row adds nothing and is left out.
  const double X = x * t.m[0][0] + y * t.m[1][0] + t.m[3][0];
  const double Y = x * t.m[0][1] + y * t.m[1][1] + t.m[3][1];
  const double W = x * t.m[0][3] + y * t.m[1][3] + t.m[3][3];
  // Written as a negated comparison so that a NaN fails as well. The point is changed after both
  // tests, so a false return leaves it as it was.
  if (!(W > 1e-9)) return false;
  const double nx = X / W, ny = Y / W;
  if (!std::isfinite(nx) || !std::isfinite(ny) || std::fabs(nx) > 32000.0 || std::fabs(ny) > 32000.0) return false;
  p->x = DoubleToFixed(nx);
  p->y = DoubleToFixed(ny);
  return true;
}

// The outline's contours under a 4x4 transform, point by point (anchors
// and controls; a cubic's image under a projective map is approximated by
// the cubic of the images of its points): whole, every point; else the
// selected anchors with their controls and the selected controls.
// Component references keep their place (a reference takes only plane
// transforms).  A point that cannot be mapped fails with 12060 before
// anything is stored.
void ProjectOutline(Obj path, const Transform4& t, bool whole) {
  Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return;
  for (int32_t i = 0, n = MListSize(list); i < n; ++i) {
    Obj contour = MListAt(list, i);
    if (!contour || ObjectIsKindOf(contour, kClass_GenericCompPath)) continue;
    for (int32_t k = 0, count = Send<sel::PathCountTriples_t>(contour); k < count; ++k) {
      PathTriple p;
      Send<sel::PathGetTriple_t>(contour, k, &p);
      // A selected anchor takes both its controls along, even unselected ones; a selected control
      // can move without its anchor.
      const bool anchor = whole || (p.anchor.flags & kPointSelected);
      bool ok = true;
      if (anchor || (p.in.flags & kPointSelected)) ok = ok && ProjectPoint(t, &p.in);
      if (anchor) ok = ok && ProjectPoint(t, &p.anchor);
      if (anchor || (p.out.flags & kPointSelected)) ok = ok && ProjectPoint(t, &p.out);
      if (!ok) RaiseFailure(kFailureOutsideEditArea, 0);
      Send<sel::PathSetTriple_t>(contour, k, &p);
    }
  }
}

// Works on one glyph: it transforms a clone, checks the outline and then hands the changed values
// to the command. The glyph itself keeps the old values, which are needed below for comparison.
void TransformOne(Obj command, intptr_t data, int32_t) {
  const auto* run = reinterpret_cast<const ApplyRun*>(data);
  Obj glyph = EditCommandDictionary(command);
  if (!glyph) return;
  const TransformMatrices t = TransformBuildMatricesFor(run->options, glyph, run->whole);
  if (!t.ok) RaiseFailure(kFailureOutsideEditArea, 0);
  // Returning before any value is put leaves this glyph's command empty, for example after a scale
  // of 100 percent.
  if (TransformIsIdentity(t.combined)) return;
  const Matrix m = TransformTo2D(t.combined);
  Obj copy = CharCloneDeep(glyph);
  HeldRef holdCopy(copy);
  const Fixed width = TagDictGetMReal(glyph, tag::width);
  if (t.is3D) {
    // Only the path goes through the projection; hints and bitmaps in the clone keep their cloned
    // values.
    ProjectOutline(TagDictGet(copy, tag::path), t.combined, run->whole);
  } else {
    CharTransformLayer(copy, run->whole ? kLayerWhole : kLayerSelection, 0, m, nullptr);
  }
  // Nothing may leave 8 ems about the origin.
  Obj font = TagDictGet(glyph, tag::font);
  const double em = font ? static_cast<double>(TagDictGetLong(font, tag::em)) : 0;
  // For an em of 1000 each side of the outline must lie within -8000 to 8000. The font's own em
  // comes first, and the current em scale stands in when there is none.
  const double bound = 8.0 * (em > 0 ? em : FixedToDouble(EmScaleGetEm()));
  // The outline's own bounds (a glyph's cached box would be the old one).
  FixRect box = kFixRectEmpty;
  if (Obj path = TagDictGet(copy, tag::path)) PathBBoxCalc(path, &box);
  if (box.right >= box.left) {
    for (Fixed side : {box.left, box.right, box.top, box.bottom})
      if (std::fabs(FixedToDouble(side)) > bound) RaiseFailure(kFailureOutsideEditArea, 0);
  }
  // The bounds test has to stay above this loop, since these are the first values to reach the
  // command.
  for (uint16_t tg : {tag::path, tag::hints, tag::bits}) {
    if (Obj value = TagDictGet(copy, tg)) {
      TagDictPutObj(command, tg, 0, value);
      Send<sel::TagDictChanged_t>(command, tg);
    }
  }
  // The basepoint and the advance belong to the glyph as a whole, so transforming a selection
  // leaves them alone.
  if (run->whole) {
    FixPoint base{};
    if (TagDictGetPoint(copy, tag::basePoint, &base)) {
      FixPoint old{};
      if (!TagDictGetPoint(glyph, tag::basePoint, &old) || old.x != base.x || old.y != base.y) {
        TagDictPutPoint(command, tag::basePoint, 0, base);
        Send<sel::TagDictChanged_t>(command, tag::basePoint);
      }
    }
    // The advance follows only a scale step: the x of (width, 0) under the
    // whole transform, never below 0.
    if (!TransformIsIdentity(t.scale)) {
      // Width 600 scaled to 50 percent about x = 100 has m[0][0] = 0.5 and m[3][0] = 50, so the
      // new advance is 300 + 50 = 350. A mirroring scale can make x negative, which the clamp
      // turns into 0.
      const double w = FixedToDouble(width);
      const double x = w * t.combined.m[0][0] + t.combined.m[3][0];
      const Fixed now = DoubleToFixed(std::clamp(x, 0.0, 32767.0));
      if (now != width) {
        TagDictPutMReal(command, tag::width, 0, now);
        Send<sel::TagDictChanged_t>(command, tag::width);
      }
    }
  }
}

}  // namespace

void TransformApply(Obj view, bool whole, const TransformOptions& o) {
  ApplyRun run{o, whole};
  ViewDoCharCommand(view, &TransformOne, reinterpret_cast<intptr_t>(&run), kCmdTransform);
}

// ---- the window ----

namespace {

// The position plus one is the stored kind, so the order must match the kTransform values. The
// dash in second place takes up kind 2, which is why that number is refused elsewhere.
const char* const kKindTexts[] = {"Do nothing", "-",     "Flip", "Move",        "Rotate",
                                  "Scale",      "Scale uniformly", "Skew", "Perspective", "3D Rotate"};
// Also stored as position plus one, and read by TransformCentre as the kCentre choices; reordering
// would change what saved records mean.
const char* const kCentreTexts[] = {"Basepoint", "Center of selection", "Glyph origin", "Last mouse click"};
const char* const kOrdinals[] = {"First:", "Second:", "Third:", "Fourth:"};

QComboBox* CentrePopup(QWidget* parent, uint16_t value) {
  auto* c = new QComboBox(parent);
  for (const char* t : kCentreTexts) c->addItem(QString::fromUtf8(t));
  c->setCurrentIndex(std::clamp<int>(value, 1, 4) - 1);
  return c;
}

}  // namespace

// Creates the widgets for all kinds once per row; layoutRow later shows those that fit the chosen
// kind. Both ems are divisors or bounds further on, so a value that is not positive becomes 1000.
TransformWindow::TransformWindow(const TransformOptions& o, double em, double userEm, QWidget* parent)
    : QDialog(parent), options_(o), em_(em > 0 ? em : 1000), userEm_(userEm > 0 ? userEm : 1000) {
  setWindowTitle(QStringLiteral("Transform"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Transformation center:"), this), 0, 0);
  centre_ = CentrePopup(this, o.centre);
  grid->addWidget(centre_, 0, 1, 1, 3);
  for (int i = 0; i < 4; ++i) {
    Row& r = rows_[static_cast<size_t>(i)];
    const int line = 1 + 2 * i;
    grid->addWidget(new QLabel(QString::fromUtf8(kOrdinals[i]), this), line, 0);
    r.kind = new QComboBox(this);
    for (const char* t : kKindTexts) r.kind->addItem(QString::fromUtf8(t));
    auto* model = qobject_cast<QStandardItemModel*>(r.kind->model());
    // The separator.
    for (int off : {1})
      if (QStandardItem* item = model ? model->item(off) : nullptr) item->setEnabled(false);
    const uint16_t kind = o.steps[static_cast<size_t>(i)].kind;
    r.kind->setCurrentIndex(kind >= 1 && kind <= 10 && kind != 2 ? kind - 1 : 0);
    grid->addWidget(r.kind, line, 1);
    r.flip[0] = new QRadioButton(QStringLiteral("Horizontally"), this);
    r.flip[1] = new QRadioButton(QStringLiteral("Vertically"), this);
    (o.steps[static_cast<size_t>(i)].flipAxis == TransformRowBase(i) + 4 ? r.flip[1] : r.flip[0])->setChecked(true);
    grid->addWidget(r.flip[0], line, 2);
    grid->addWidget(r.flip[1], line, 3);
    for (int j = 0; j < 3; ++j) {
      r.labels[j] = new QLabel(this);
      r.fields[j] = new QDoubleSpinBox(this);
      r.fields[j]->setDecimals(2);
      grid->addWidget(r.labels[j], line + 1, 1 + 2 * j);
      grid->addWidget(r.fields[j], line + 1, 2 + 2 * j);
    }
    r.depth = new QLabel(QStringLiteral("Depth"), this);
    grid->addWidget(r.depth, line + 1, 7);
    r.pointLabel = new QLabel(QStringLiteral("Point"), this);
    r.point = CentrePopup(this, o.steps[static_cast<size_t>(i)].point);
    grid->addWidget(r.pointLabel, line, 4);
    grid->addWidget(r.point, line, 5);
    // Connected after the starting index is set, so filling the popup does not call layoutRow
    // while later rows are still missing.
    connect(r.kind, &QComboBox::currentIndexChanged, this, [this, i] {
      layoutRow(i);
      changed();
    });
  }
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(QStringLiteral("Transform"));
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Has to wait until all four rows exist, because a Move row asks lastPerspective, which reads
  // the kind popup of each row.
  for (int i = 0; i < 4; ++i) layoutRow(i);
  changed();
  // The first shown field of the first step that has one.
  for (const Row& r : rows_)
    if (!r.fields[0]->isHidden()) {
      // The test uses isHidden because isVisible is false for child widgets until the window
      // itself is shown.
      r.fields[0]->setFocus();
      r.fields[0]->selectAll();
      break;
    }
}

// Gives -1 when there is no perspective, which is below any row index, so a comparison with a row
// then fails without a special case.
int TransformWindow::lastPerspective() const {
  int last = -1;
  for (int i = 0; i < 4; ++i)
    if (rows_[static_cast<size_t>(i)].kind->currentIndex() + 1 == kTransformPerspective) last = i;
  return last;
}

void TransformWindow::layoutRow(int i) {
  Row& r = rows_[static_cast<size_t>(i)];
  const auto& s = options_.steps[static_cast<size_t>(i)];
  const int kind = r.kind->currentIndex() + 1;
  for (QWidget* w : {static_cast<QWidget*>(r.flip[0]), static_cast<QWidget*>(r.flip[1]),
                     static_cast<QWidget*>(r.depth), static_cast<QWidget*>(r.point),
                     static_cast<QWidget*>(r.pointLabel)})
    w->hide();
  for (int j = 0; j < 3; ++j) {
    r.labels[j]->hide();
    r.fields[j]->hide();
    r.fields[j]->setSuffix(QString());
  }
  // The fields' ranges follow their unit: degrees -360..360, others
  // -8000..8000.
  auto show = [&](int j, const QString& label, const QString& unit, double value) {
    r.labels[j]->setText(label);
    r.labels[j]->setVisible(!label.isEmpty());
    const bool degrees = unit == QStringLiteral("\u00B0");
    // The range must be set before the value, since a spin box cuts a value to its current range:
    // 500 percent would become 360 in a field that last held an angle.
    r.fields[j]->setRange(degrees ? -360 : -8000, degrees ? 360 : 8000);
    r.fields[j]->setSuffix(unit);
    r.fields[j]->setValue(value);
    r.fields[j]->show();
  };
  const QString deg = QStringLiteral("\u00B0"), pct = QStringLiteral("%");
  switch (kind) {
    case kTransformFlip:
      r.flip[0]->show();
      r.flip[1]->show();
      break;
    case kTransformMove:
      show(0, QStringLiteral("Horizontally"), {}, s.move[0]);
      show(1, QStringLiteral("Vertically"), {}, s.move[1]);
      // Depth has an effect on the picture just when a perspective comes later, so a Move in the
      // first row shows it for a Perspective in the third, but not the other way round.
      if (lastPerspective() > i) {
        show(2, QString(), {}, s.move[2]);
        r.depth->show();
      }
      break;
    case kTransformRotate: show(0, QString(), deg, s.angle); break;
    case kTransformScale:
      show(0, QStringLiteral("Horizontally"), pct, s.scale[0]);
      show(1, QStringLiteral("Vertically"), pct, s.scale[1]);
      break;
    case kTransformScaleUniform: show(0, QString(), pct, s.uniform); break;
    case kTransformSkew:
      show(0, QStringLiteral("Horizontally"), deg, s.skew[0]);
      show(1, QStringLiteral("Vertically"), deg, s.skew[1]);
      break;
    case kTransformPerspective:
      // Stored in font units and shown in user units: 2048 with an em of 2048 and a user em of
      // 1000 appears as 1000. options() applies the inverse.
      show(0, QStringLiteral("Distance"), {}, s.distance * userEm_ / em_);
      r.point->show();
      r.pointLabel->show();
      break;
    case kTransformRotate3D:
      show(0, QStringLiteral("XY Angle"), deg, s.rotate3D[0]);
      show(1, QStringLiteral("XZ Angle"), deg, s.rotate3D[1]);
      show(2, QStringLiteral("YZ Angle"), deg, s.rotate3D[2]);
      break;
    default: break;
  }
}

void TransformWindow::changed() {
  // A Move step shows its depth only before a Perspective step.
  for (int i = 0; i < 4; ++i)
    if (rows_[static_cast<size_t>(i)].kind->currentIndex() + 1 == kTransformMove) layoutRow(i);
  // With four idle steps there is nothing to apply, so the button stays off until one step gets
  // another kind.
  bool any = false;
  for (const Row& r : rows_) any = any || r.kind->currentIndex() + 1 != kTransformNothing;
  ok_->setEnabled(any);
}

TransformOptions TransformWindow::options() const {
  // Starts from the options the window was opened with, so values that belong to kinds not chosen
  // now are kept for a later use.
  TransformOptions o = options_;
  o.centre = static_cast<uint16_t>(centre_->currentIndex() + 1);
  for (int i = 0; i < 4; ++i) {
    const Row& r = rows_[static_cast<size_t>(i)];
    TransformStep& s = o.steps[static_cast<size_t>(i)];
    s.kind = static_cast<uint16_t>(r.kind->currentIndex() + 1);
    const double f0 = r.fields[0]->value(), f1 = r.fields[1]->value(), f2 = r.fields[2]->value();
    switch (s.kind) {
      case kTransformFlip:
        s.flipAxis = static_cast<uint16_t>(TransformRowBase(i) + (r.flip[1]->isChecked() ? 4 : 3));
        break;
      case kTransformMove:
        s.move[0] = f0;
        s.move[1] = f1;
        // A hidden depth counts as 0, or an old value would turn a flat move into a 3D one.
        // isHidden still answers correctly after the dialog has closed, because it reports the
        // field's own state, not the window's.
        s.move[2] = r.fields[2]->isHidden() ? 0 : f2;
        break;
      case kTransformRotate: s.angle = f0; break;
      case kTransformScale:
        s.scale[0] = f0;
        s.scale[1] = f1;
        break;
      case kTransformScaleUniform: s.uniform = f0; break;
      case kTransformSkew:
        s.skew[0] = f0;
        s.skew[1] = f1;
        break;
      case kTransformPerspective:
        s.distance = f0 * em_ / userEm_;
        s.point = static_cast<uint16_t>(r.point->currentIndex() + 1);
        break;
      case kTransformRotate3D:
        s.rotate3D[0] = f0;
        s.rotate3D[1] = f1;
        s.rotate3D[2] = f2;
        break;
      default: break;
    }
  }
  return o;
}

// Stops at the first bad field, puts the focus there and returns false, so several errors are
// dealt with one per press of the button.
bool TransformWindow::checkPerspective() {
  // The distance lies within user em / 8 .. 4 x user em; a value outside
  // becomes the nearest bound and the dialog stays open.
  for (Row& r : rows_) {
    if (r.kind->currentIndex() + 1 != kTransformPerspective) continue;
    const double v = r.fields[0]->value();
    // For a user em of 1000 the limits are 125 and 4000, both allowed; 100 would be replaced by
    // 125.
    const double low = userEm_ / 8, high = userEm_ * 4;
    if (v >= low && v <= high) continue;
    r.fields[0]->setValue(std::clamp(v, low, high));
    AlertShow(0x10, nullptr, nullptr, nullptr, "The value was out of bounds.", nullptr);
    r.fields[0]->setFocus();
    r.fields[0]->selectAll();
    return false;
  }
  // A skew of 90 degrees (mod 180) has no finite tangent.
  for (Row& r : rows_) {
    if (r.kind->currentIndex() + 1 != kTransformSkew) continue;
    for (int j = 0; j < 2; ++j) {
      // The same limit as in TransformStepMatrix, so a skew accepted here also gets a matrix
      // there. 89.99 passes; 90 and 270 do not.
      if (std::fabs(std::remainder(r.fields[j]->value(), 180.0)) < 90.0 - 1e-9) continue;
      AlertShow(0x10, nullptr, nullptr, nullptr, "The value was out of bounds.", nullptr);
      r.fields[j]->setFocus();
      r.fields[j]->selectAll();
      return false;
    }
  }
  return true;
}

// Both accept and reject end up here. Returning without the base call keeps exec running, and a
// cancel skips the check so that bad values cannot hold the window open.
void TransformWindow::done(int r) {
  if (r == QDialog::Accepted && !checkPerspective()) return;
  QDialog::done(r);
}

bool TransformDialog(Obj view, bool whole) {
  uint8_t* record = PrefGetPtr(kRecTransform);
  if (!record) return false;
  // With this preference off the dialog opens with default settings each time instead of the last
  // ones used.
  if (!PrefGetValue(kPrefKeepSettings)) {
    // The first step's kind stays, so that a tool's preset shows.
    const uint16_t first = PrefsField<uint16_t>(record, 2);
    TransformRecordDefaults(record, kRecordSize);
    if (first >= 1 && first <= 10 && first != 2) PrefsPutField<uint16_t>(record, 2, first);
  }
  // Copied after the reset above, so a cancel brings back the defaults just written, not the
  // settings from before.
  std::vector<uint8_t> saved(record, record + kRecordSize);
  const TransformOptions o = ReadTransformOptions(record);
  TransformWindow w(o, FixedToDouble(EmScaleGetEm()), FixedToDouble(EmScaleGetUserEm()), Parent());
  if (w.exec() != QDialog::Accepted) {
    std::memcpy(record, saved.data(), kRecordSize);
    return false;
  }
  const TransformOptions chosen = w.options();
  WriteTransformOptions(record, chosen);
  // Applies the options as read from the window, not the record's Fixed copies of them. The record
  // is written first, so the settings are already stored when the edit starts.
  TransformApply(view, whole, chosen);
  return true;
}

// Changes the kinds and nothing else; angles, percentages and distances in the record stay. The
// four kinds lie at bytes 2, 62, 122 and 182.
void TransformPresetForTool(uint16_t firstKind, bool fourthPerspective) {
  uint8_t* record = PrefGetPtr(kRecTransform);
  if (!record) return;
  PrefsPutField<uint16_t>(record, 2, firstKind);
  PrefsPutField<uint16_t>(record, 2 + kStepSize, kTransformNothing);
  PrefsPutField<uint16_t>(record, 2 + 2 * kStepSize, kTransformNothing);
  PrefsPutField<uint16_t>(record, 2 + 3 * kStepSize,
                          fourthPerspective ? kTransformPerspective : kTransformNothing);
}

void InstallTransformDialog() {
  // The rotate, flip, scale and skew tools' set-up (a double click on the
  // tool) opens Transform with their own step first.
  struct ToolPreset {
    ClassIndex tool;
    TransformKind kind;
  };
  static constexpr ToolPreset kPresets[] = {{kClass_RotateTool, kTransformRotate},
                                            {kClass_ReflectTool, kTransformFlip},
                                            {kClass_ScaleTool, kTransformScale},
                                            {kClass_ShearTool, kTransformSkew}};
  for (const ToolPreset& p : kPresets) {
    // One function without captures serves the four tool classes. It finds its tool again in
    // kPresets, which it can read because the table is static, and returns 1 after running the
    // command or 0 if no class matches.
    SetMethod<sel::ToolEditParms_t>(p.tool, [](Obj tool) -> int32_t {
      for (const ToolPreset& q : kPresets)
        if (ObjectIsKindOf(tool, q.tool)) {
          TransformPresetForTool(q.kind, false);
          DoTransformCommand();
          return 1;
        }
      return 0;
    });
  }
  SetPrefsRecordDefaults(kRecTransform, &TransformRecordDefaults);
  SetPrefsRecordCheck(kRecTransform, &TransformRecordCheck);
  // Reads the current set, replaces one entry and stores it again, so dialogs registered by others
  // remain in place.
  FontCommandDialogs d = GetFontCommandDialogs();
  d.transform = &TransformDialog;
  SetFontCommandDialogs(d);
}

}  // namespace kip
