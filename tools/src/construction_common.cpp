// What the construction tools share: their preference records (clamped on
// every read), the transformation matrices, the shapes they build and the
// end of a shape drag (the new contour added to the glyph's outline as one
// command, the selection cleared afterwards).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "construction_internal.h"
#include "kip/app/preferences.h"
#include "kip/model/char_ops.h"
#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/model/path_structure.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/views/document_view.h"

namespace kip {
namespace tools_detail {

// Interned once on the first call, then the same object is answered each time, so IsTrackEnd can
// compare facts by pointer.
Obj TrackUpName() {
  static Obj name = InternMName("TrackUp");
  return name;
}
Obj TrackEndName() {
  static Obj name = InternMName("TrackEnd");
  return name;
}
Obj KeyViewName() {
  static Obj name = InternMName("KeyView");
  return name;
}

// A missing fact and a fact that is not a list both answer null, so callers need one test. An
// empty list is answered as it is; FirstEditedChar checks the size itself.
Obj CharSelectionFact() {
  static Obj name = InternMName("CharSelection");  // kept for the run
  Obj list = PeekFact(name);
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return nullptr;
  return list;
}

Obj FirstEditedChar() {
  Obj list = CharSelectionFact();
  if (!list || MListSize(list) == 0) return nullptr;
  return MListAt(list, 0);
}

Matrix Translation(const FixPoint& d) {
  Matrix m;
  MatrixSetTranslate(&m, d.x, d.y);
  return m;
}

// The new path goes into the command's dictionary under tag::path, and the command is told that
// this entry of ch changed. Until it is performed the command stays reachable through *pending, so
// that a failure in any of these sends leaves the caller something to free.
void PerformNewPath(Obj context, Obj ch, Obj path, uint16_t number, Obj* pending) {
  *pending = Send<sel::NewCommand_t>(kClass_TDictCmd, context, number);
  Send<sel::TDCPutObj_t>(*pending, ch, tag::path, 0, path);
  Send<sel::TDCDictChanged_t>(*pending, ch, tag::path);
  // Ownership moves here. *pending is cleared before the command is performed, so if
  // ViewPerformCharCommand fails, AddContourToFirstChar finds null and does not free a command
  // that hold already looks after.
  Obj performed = *pending;
  *pending = nullptr;
  HeldRef hold(performed);
  ViewPerformCharCommand(context, performed, ch);
}

// Works in three stages: build the new outline and perform it under CatchFailure, clean up, then
// raise the caught failure again. The selection is cleared only after success, since the second
// raise leaves the function first.
void AddContourToFirstChar(Obj contour, Obj context, uint16_t number) {
  HeldRef holdContour(contour);  // a contour nobody holds goes with this
  Obj ch = FirstEditedChar();
  // Code 0 is the silent cancel: without an edited glyph the drag just ends. The contour still
  // goes, through holdContour.
  if (!ch) RaiseFailure(0, 0);
  Obj path = TagDictGet(ch, tag::path);
  Obj copy = nullptr;
  Obj command = nullptr;
  const CaughtFailure f = CatchFailure([&] {
    // The contour is added to a clone, so the glyph's present outline stays untouched until the
    // command replaces it. A glyph without an outline starts from a new compound path.
    copy = ObjectRetain(path ? Send<sel::Clone_t>(path) : NewCompPathObject());
    PathListAddPaths(copy, contour);
    PerformNewPath(context, ch, copy, number, &command);
  });
  // Not null only when the failure came before PerformNewPath handed the command on. The copy
  // below is released on success and failure alike.
  if (command) Send<sel::Free_t>(command);
  ObjectRelease(copy);
  if (f.failed) RaiseFailure(f.code, f.value);
  // Nothing stays selected, the new contour included.
  CharPick(ch, kFixRectEmpty, 0, 0, 0, nullptr);
}

}  // namespace tools_detail

using namespace tools_detail;

// ---- preference records ----
namespace {
template <typename T>
T Field(const uint8_t* r, size_t at) {
  return PrefsField<T>(r, at);
}
template <typename T>
void Put(uint8_t* r, size_t at, T v) {
  PrefsPutField<T>(r, at, v);
}

void Defaults37(uint8_t* r, size_t size) {
  // 28 is the end of the last field: join takes two bytes at offset 26.
  if (!r || size < 28) return;
  const DizezevoPrefs d;
  StoreDizezevoPrefs(d);
}
}  // namespace

// Brings the fields of one record into range in place and answers whether anything was changed. A
// null record or a number without a case is left alone and answers false.
bool SanitizeConstructionPrefs(uint8_t* r, int number) {
  if (!r) return false;
  bool changed = false;
  // Despite its name this does not move a value to the nearest bound: anything out of range
  // becomes reset. In record 37 an angle of 400 degrees turns into 45, not 360.
  auto clamp32 = [&](size_t at, Fixed lo, Fixed hi, Fixed reset) {
    const Fixed v = Field<Fixed>(r, at);
    const Fixed w = (v < lo || v > hi) ? reset : v;
    if (w != v) {
      Put<Fixed>(r, at, w);
      changed = true;
    }
  };
  auto clamp16 = [&](size_t at, int16_t lo, int16_t hi, int16_t reset) {
    const int16_t v = Field<int16_t>(r, at);
    const int16_t w = (v < lo || v > hi) ? reset : v;
    if (w != v) {
      Put<int16_t>(r, at, w);
      changed = true;
    }
  };
  switch (number) {
    // The lower bound is kept at 1 or more, so a zero distance is out of range even if the scaled
    // value rounds down to nothing. PerspectiveToolMatrix takes a zero distance as no perspective
    // at all.
    case 55:
      // Distance from one eighth of the user em to four user ems.
      clamp32(0, std::max<Fixed>(1, EmScaleFromUser(FixedFromInt(125))), EmScaleFromUser(FixedFromInt(4000)),
              EmScaleFromUser(FixedFromInt(1000)));
      clamp16(4, 1, 4, 4);
      break;
    case 49:
      clamp32(0, 0, 300 * kFixedOne, 0);
      break;
    case 56:
      clamp32(0, 0, 7, 0);
      break;
    // Unlike the other cases, this one goes to the nearest bound: 2 sides become 3 and 500 become
    // 100. The two flag bytes, at 0 and 4, become 1 when they hold anything larger.
    case 44: {
      const uint16_t sides = Field<uint16_t>(r, 2);
      const uint16_t s = std::clamp<uint16_t>(sides, 3, 100);
      if (s != sides) {
        Put<uint16_t>(r, 2, s);
        changed = true;
      }
      for (size_t at : {size_t{0}, size_t{4}})
        if (Field<uint8_t>(r, at) > 1) {
          Put<uint8_t>(r, at, 1);
          changed = true;
        }
      const Fixed ratio = Field<Fixed>(r, 6);
      const Fixed q = std::clamp<Fixed>(ratio, 0, kFixedOne);
      if (q != ratio) {
        Put<Fixed>(r, 6, q);
        changed = true;
      }
      break;
    }
    case 37: {
      clamp32(0, -360 * kFixedOne, 360 * kFixedOne, 45 * kFixedOne);
      clamp32(4, kFixedOne, 999 * kFixedOne, 100 * kFixedOne);
      clamp32(8, kFixedOne, 999 * kFixedOne, 25 * kFixedOne);
      // Read again after the line above has corrected it, because the range of the maximum width
      // hangs on the minimum. With a minimum of 25 the maximum may run from 26 to 1025, and one
      // outside that becomes 75.
      const Fixed mn = Field<Fixed>(r, 8);
      clamp32(12, mn + kFixedOne, mn + 1000 * kFixedOne, std::min<Fixed>(mn + 50 * kFixedOne, mn + 1000 * kFixedOne));
      clamp16(16, 0, 1, 1);
      clamp16(18, 0, 1, 0);
      clamp16(20, 0, 1, 1);
      clamp16(22, 0, 1, 0);
      clamp16(24, 1, 3, 2);
      clamp16(26, 1, 3, 2);
      break;
    }
    default:
      break;
  }
  return changed;
}

// Zero is out of range for both fields, so two zeros mean a record that was never filled; the
// defaults are written to it before the check. If only one is zero, the check resets that field
// and keeps the other. With no record at all the defaults of the struct are answered.
PerspectivePrefs LoadPerspectivePrefs() {
  PerspectivePrefs p;
  uint8_t* r = PrefGetPtr(55);
  if (!r) return p;
  if (Field<Fixed>(r, 0) == 0 && Field<int16_t>(r, 4) == 0) StorePerspectivePrefs(p);  // never set
  SanitizeConstructionPrefs(r, 55);
  p.distance = Field<Fixed>(r, 0);
  p.mode = Field<int16_t>(r, 4);
  return p;
}
void StorePerspectivePrefs(const PerspectivePrefs& p) {
  if (uint8_t* r = PrefGetPtr(55)) {
    Put<Fixed>(r, 0, p.distance);
    Put<int16_t>(r, 4, p.mode);
    Put<int16_t>(r, 6, 0);
  }
}
// No test for an unset record is needed here: a radius of 0 is in range and is also the reset
// value.
Fixed LoadRoundRectRadius() {
  uint8_t* r = PrefGetPtr(49);
  if (!r) return 0;
  SanitizeConstructionPrefs(r, 49);
  return Field<Fixed>(r, 0);
}
// Storing goes to the nearest bound while loading resets. A radius of 400 passed here is stored as
// 300, but a record that already holds 400 is read as 0.
void StoreRoundRectRadius(Fixed radius) {
  if (uint8_t* r = PrefGetPtr(49)) Put<Fixed>(r, 0, std::clamp<Fixed>(radius, 0, 300 * kFixedOne));
}
int32_t LoadArcVariant() {
  uint8_t* r = PrefGetPtr(56);
  if (!r) return 0;
  SanitizeConstructionPrefs(r, 56);
  return Field<int32_t>(r, 0);
}
// The bounds match the three bits that ArcBits uses. As with the radius, 9 is stored as 7 here but
// would be read from a record as 0.
void StoreArcVariant(int32_t v) {
  if (uint8_t* r = PrefGetPtr(56)) Put<int32_t>(r, 0, std::clamp(v, 0, 7));
}
MultigonPrefs LoadMultigonPrefs() {
  MultigonPrefs p;
  uint8_t* r = PrefGetPtr(44);
  if (!r) return p;
  // A ratio of 0 is a legal setting, so it marks an unset record only together with zero sides.
  // Zero sides beside some other ratio keep that ratio, and the check raises the sides to 3.
  if (Field<uint16_t>(r, 2) == 0 && Field<Fixed>(r, 6) == 0) StoreMultigonPrefs(p);  // never set
  SanitizeConstructionPrefs(r, 44);
  p.polygon = Field<uint8_t>(r, 0);
  p.sides = Field<uint16_t>(r, 2);
  p.autoRatio = Field<uint8_t>(r, 4);
  p.ratio = Field<Fixed>(r, 6);
  return p;
}
// The values are written unchecked; LoadMultigonPrefs corrects them on the next read. Bytes 1 and
// 5, which follow the one-byte flags, are cleared so that no stale data stays in the record.
void StoreMultigonPrefs(const MultigonPrefs& p) {
  if (uint8_t* r = PrefGetPtr(44)) {
    Put<uint8_t>(r, 0, p.polygon);
    Put<uint8_t>(r, 1, 0);
    Put<uint16_t>(r, 2, p.sides);
    Put<uint8_t>(r, 4, p.autoRatio);
    Put<uint8_t>(r, 5, 0);
    Put<Fixed>(r, 6, p.ratio);
  }
}
DizezevoPrefs LoadDizezevoPrefs() {
  DizezevoPrefs p;
  uint8_t* r = PrefGetPtr(37);
  if (!r) return p;
  // Neither width can be 0 in a checked record, since the pen width starts at 1 and the maximum
  // lies at least 1 above the minimum. Two zeros therefore mean that nothing was stored yet.
  if (Field<Fixed>(r, 4) == 0 && Field<Fixed>(r, 12) == 0) StoreDizezevoPrefs(p);  // never set
  SanitizeConstructionPrefs(r, 37);
  p.penAngle = Field<Fixed>(r, 0);
  p.penWidth = Field<Fixed>(r, 4);
  p.minWidth = Field<Fixed>(r, 8);
  p.maxWidth = Field<Fixed>(r, 12);
  p.tightFit = Field<int16_t>(r, 16);
  p.variableWeight = Field<int16_t>(r, 18);
  p.calligraphic = Field<int16_t>(r, 20);
  p.dottedTrail = Field<int16_t>(r, 22);
  p.cap = Field<int16_t>(r, 24);
  p.join = Field<int16_t>(r, 26);
  return p;
}
void StoreDizezevoPrefs(const DizezevoPrefs& p) {
  uint8_t* r = PrefGetPtr(37);
  if (!r) return;
  Put<Fixed>(r, 0, p.penAngle);
  Put<Fixed>(r, 4, p.penWidth);
  Put<Fixed>(r, 8, p.minWidth);
  Put<Fixed>(r, 12, p.maxWidth);
  Put<int16_t>(r, 16, p.tightFit);
  Put<int16_t>(r, 18, p.variableWeight);
  Put<int16_t>(r, 20, p.calligraphic);
  Put<int16_t>(r, 22, p.dottedTrail);
  Put<int16_t>(r, 24, p.cap);
  Put<int16_t>(r, 26, p.join);
}

namespace tools_detail {
// The check callback is not told which record it gets, so the number is built into the function. A
// record shorter than its registered size is skipped, because the offsets used by the check could
// lie past its end.
template <int N>
void CheckRecord(uint8_t* r, size_t size) {
  const PrefsRecord* rec = PrefsFindRecord(N);
  if (r && rec && size >= rec->size) SanitizeConstructionPrefs(r, N);
}

void RegisterConstructionPrefsDefaults() {
  // Records read from a file are checked as they arrive.
  SetPrefsRecordCheck(37, &CheckRecord<37>);
  SetPrefsRecordCheck(44, &CheckRecord<44>);
  SetPrefsRecordCheck(49, &CheckRecord<49>);
  SetPrefsRecordCheck(55, &CheckRecord<55>);
  SetPrefsRecordCheck(56, &CheckRecord<56>);
  SetPrefsRecordDefaults(37, &Defaults37);
  // The sizes tested here and below are the ends of the last fields written: the ratio at 6 plus
  // four bytes, and the word at 6 plus two. Records 49 and 56 get no defaults here, as zero is a
  // valid value for both.
  SetPrefsRecordDefaults(44, [](uint8_t* r, size_t size) {
    if (r && size >= 10) StoreMultigonPrefs(MultigonPrefs{});
  });
  SetPrefsRecordDefaults(55, [](uint8_t* r, size_t size) {
    if (r && size >= 8) StorePerspectivePrefs(PerspectivePrefs{});
  });
}
}  // namespace tools_detail

// ---- matrices ----
namespace {
// translate(-s), then each of parts, then translate(s).
Matrix Around(const FixPoint& s, std::initializer_list<Matrix> parts) {
  // Moving s to the origin first makes it the fixed point of the parts. With s at (100, 0) and a
  // scale of 2, the point (110, 0) goes to (10, 0), (20, 0) and then (120, 0), while s itself
  // comes back to (100, 0).
  Matrix m;
  MatrixSetTranslate(&m, -s.x, -s.y);
  for (const Matrix& p : parts) {
    Matrix next = p;
    MatrixConcat(m, &next);  // next := m followed by next
    m = next;
  }
  Matrix back;
  MatrixSetTranslate(&back, s.x, s.y);
  MatrixConcat(m, &back);
  return back;
}
Matrix Rot(Fixed angle) {
  Matrix m;
  MatrixSetRotate(&m, angle);
  return m;
}
Matrix Scl(Fixed sx, Fixed sy) {
  Matrix m;
  MatrixSetScale(&m, sx, sy);
  return m;
}
}  // namespace

// The angle is that of the line from the press s to the pointer p. It is reported through angle
// even when the two coincide, in which case the plain default matrix is answered. The differences
// saturate, so points far apart cannot wrap round to the opposite direction.
Matrix RotateToolMatrix(const FixPoint& s, const FixPoint& p, Fixed* angle) {
  const Fixed a = FixedAtan2Deg(FixedSubSat(p.x, s.x), FixedSubSat(p.y, s.y));
  if (angle) *angle = a;
  if (p.x == s.x && p.y == s.y) return Matrix{};
  return Around(s, {Rot(a)});
}

// The mirror axis runs from s to p: it is turned onto the x axis, y is negated, and the axis is
// turned back. A press without a move has no direction and takes 90 degrees, a vertical axis, so a
// point 10 right of s lands 10 left of it.
Matrix ReflectToolMatrix(const FixPoint& s, const FixPoint& p, Fixed* angle) {
  const Fixed a = (p.x == s.x && p.y == s.y) ? 90 * kFixedOne : FixedAtan2Deg(FixedSubSat(p.x, s.x), FixedSubSat(p.y, s.y));
  if (angle) *angle = a;
  return Around(s, {Rot(-a), Scl(kFixedOne, -kFixedOne), Rot(a)});
}

Matrix ScaleToolMatrix(const FixPoint& s, const FixPoint& p, Fixed* sx, Fixed* sy) {
  const Fixed x = FixedDiv(FixedAddSat(8 * FixedSubSat(p.x, s.x), 250 * kFixedOne), 250 * kFixedOne);
  const Fixed y = FixedDiv(FixedAddSat(8 * FixedSubSat(p.y, s.y), 250 * kFixedOne), 250 * kFixedOne);
  if (sx) *sx = x;
  if (sy) *sy = y;
  if (x == kFixedOne && y == kFixedOne) return Matrix{};
  return Around(s, {Scl(x, y)});
}

// A drag of 42 units along an axis is a skew of 1 there, one of 21 a skew of 0.5. The factors are
// reported before the early return, so a readout also gets the zeros.
Matrix ShearToolMatrix(const FixPoint& s, const FixPoint& p, Fixed* kx, Fixed* ky) {
  const Fixed x = FixedDiv(FixedSubSat(p.x, s.x), 42 * kFixedOne);
  const Fixed y = FixedDiv(FixedSubSat(p.y, s.y), 42 * kFixedOne);
  if (kx) *kx = x;
  if (ky) *ky = y;
  if (x == 0 && y == 0) return Matrix{};
  Matrix k;
  MatrixSetSkew(&k, x, y);
  return Around(s, {k});
}

Matrix3D PerspectiveToolMatrix(const FixPoint& s, const FixPoint& p, const FixPoint& centre, Fixed distance) {
  // One user unit of drag turns by one degree: vertical movement about the x axis, horizontal
  // movement about the y axis. The second difference is taken as s - p, which gives that turn the
  // opposite sign.
  const double a = FixedToDouble(EmScaleToUser(FixedSubSat(p.y, s.y))) * std::numbers::pi / 180.0;
  const double b = FixedToDouble(EmScaleToUser(FixedSubSat(s.x, p.x))) * std::numbers::pi / 180.0;
  auto translate = [](double x, double y) {
    Matrix3D t;
    t.m[3][0] = x;
    t.m[3][1] = y;
    Matrix3DSetFlags(&t);
    return t;
  };
  Matrix3D ry;  // about y by b
  ry.m[0][0] = ry.m[2][2] = std::cos(b);
  ry.m[0][2] = -std::sin(b);
  ry.m[2][0] = std::sin(b);
  Matrix3DSetFlags(&ry);
  Matrix3D rx;  // about x by a
  rx.m[1][1] = rx.m[2][2] = std::cos(a);
  rx.m[1][2] = std::sin(a);
  rx.m[2][1] = -std::sin(a);
  Matrix3DSetFlags(&rx);
  const double sx = FixedToDouble(s.x), sy = FixedToDouble(s.y);
  const double cx = FixedToDouble(centre.x), cy = FixedToDouble(centre.y);
  const double d = FixedToDouble(distance);
  Matrix3D proj;
  // Dropping z and putting 1/d in the last column makes w = 1 + z/d. With d = 1000, a point turned
  // to depth 1000 gets w = 2 and lands halfway to the centre. A distance of practically zero
  // leaves proj as it was made, which also avoids the division.
  if (std::fabs(d) >= 1e-14) {
    proj.m[2][2] = 0;
    proj.m[2][3] = 1.0 / d;
    Matrix3DSetFlags(&proj);
  }
  // Row vectors: m = t(-s) · ry · rx · t(s) · t(-c) · proj · t(c).
  Matrix3D steps[] = {translate(-sx, -sy), ry, rx, translate(sx, sy), translate(-cx, -cy), proj, translate(cx, cy)};
  Matrix3D m = steps[0];
  // Matrix3DConcat leaves its result in the second argument, so each step is copied first and the
  // product carried on in m. The order of the steps matters: the turn is about s, but the
  // projection is about the centre.
  for (size_t i = 1; i < std::size(steps); ++i) {
    Matrix3D next = steps[i];
    Matrix3DConcat(m, &next);
    m = next;
  }
  return m;
}

// The outline lies at z = 0, so row 2 of the matrix plays no part. Answers false, with *out
// untouched, for a point that cannot be shown; out may be null when only that answer is wanted.
bool PerspectiveMapPoint(const Matrix3D& m, Fixed x, Fixed y, double limit, FixPoint* out) {
  const double px = FixedToDouble(x), py = FixedToDouble(y);
  double r[4];
  for (int j = 0; j < 4; ++j) r[j] = px * m.m[0][j] + py * m.m[1][j] + m.m[3][j];
  // Written as a negated comparison so that a NaN fails as well. A w of zero or less belongs to a
  // point on or behind the eye plane, where the division would blow up or flip the point.
  if (!(r[3] > 0) || !std::isfinite(r[3])) return false;
  const double X = r[0] / r[3], Y = r[1] / r[3];
  if (!std::isfinite(X) || !std::isfinite(Y) || std::fabs(X) > limit || std::fabs(Y) > limit) return false;
  if (out) *out = FixPoint{DoubleToFixed(X), DoubleToFixed(Y)};
  return true;
}

// ---- shapes ----
namespace {
// Closes a contour built back to (or short of) its start: the closing
// segment is added when needed and the repeated start point merged.
void FinishClosed(Obj p) {
  Send<sel::Close_t>(p);
  PathTidy(p, nullptr);
}
}  // namespace

// Only tidied and never sent Close, so the line stays an open contour.
Obj LinePath(const FixPoint& s, const FixPoint& c) {
  Obj p = NewCubicPath();
  Send<sel::Moveto_t>(p, s.x, s.y);
  Send<sel::Lineto_t>(p, c.x, c.y);
  PathTidy(p, nullptr);
  return p;
}

Obj RoundRectPath(const FixRect& r, Fixed radius) {
  const Fixed w = r.right - r.left, h = r.top - r.bottom;
  // The radius is limited for each axis on its own. A rectangle of 100 by 40 with radius 30 gets
  // rx = 30 and ry = 20, so its corners become elliptical.
  const Fixed rx = std::clamp<Fixed>(radius, 0, w / 2), ry = std::clamp<Fixed>(radius, 0, h / 2);
  Obj p = NewCubicPath();
  const Fixed l = r.left, b = r.bottom, rt = r.right, t = r.top;
  if (rx <= 0 || ry <= 0) {
    Send<sel::Moveto_t>(p, l, t);
    Send<sel::Lineto_t>(p, rt, t);
    Send<sel::Lineto_t>(p, rt, b);
    Send<sel::Lineto_t>(p, l, b);
  } else {
    // 36194/65536 is about 0.5523, the usual handle length for drawing a quarter circle as one
    // cubic.
    const Fixed kx = FixedMul(rx, 36194), ky = FixedMul(ry, 36194);
    Send<sel::Moveto_t>(p, l + rx, t);
    // A straight side is drawn only if something is left between its two corners. At a width of 60
    // with rx = 30 both ends meet, and a line here would have no length.
    if (rt - rx != l + rx) Send<sel::Lineto_t>(p, rt - rx, t);
    Send<sel::Curveto_t>(p, rt - rx + kx, t, rt, t - ry + ky, rt, t - ry);
    if (b + ry != t - ry) Send<sel::Lineto_t>(p, rt, b + ry);
    Send<sel::Curveto_t>(p, rt, b + ry - ky, rt - rx + kx, b, rt - rx, b);
    if (l + rx != rt - rx) Send<sel::Lineto_t>(p, l + rx, b);
    Send<sel::Curveto_t>(p, l + rx - kx, b, l, b + ry - ky, l, b + ry);
    if (t - ry != b + ry) Send<sel::Lineto_t>(p, l, t - ry);
    Send<sel::Curveto_t>(p, l, t - ry + ky, l + rx - kx, t, l + rx, t);
  }
  FinishClosed(p);
  return p;
}

// Four quarter curves from the left middle over the top, the right and the bottom. The last one
// ends on the start point, and FinishClosed merges the two.
Obj OvalPath(const FixRect& r) {
  const Fixed cx = r.left + (r.right - r.left) / 2, cy = r.bottom + (r.top - r.bottom) / 2;
  const Fixed kx = FixedMul((r.right - r.left) / 2, 36194), ky = FixedMul((r.top - r.bottom) / 2, 36194);
  Obj p = NewCubicPath();
  Send<sel::Moveto_t>(p, r.left, cy);
  Send<sel::Curveto_t>(p, r.left, cy + ky, cx - kx, r.top, cx, r.top);
  Send<sel::Curveto_t>(p, cx + kx, r.top, r.right, cy + ky, r.right, cy);
  Send<sel::Curveto_t>(p, r.right, cy - ky, cx + kx, r.bottom, cx, r.bottom);
  Send<sel::Curveto_t>(p, cx - kx, r.bottom, r.left, cy - ky, r.left, cy);
  FinishClosed(p);
  return p;
}

// Each modifier inverts its bit instead of setting it, so a key gives the opposite of the stored
// variant: variant 1 with modifier 0x08 becomes 0. ArcPath reads bit 1 as left open, bit 2 as ends
// swapped and bit 4 as closed through the other corner.
int32_t ArcBits(int32_t variant, int32_t modifiers) {
  int32_t bits = variant & 7;
  if (modifiers & 0x08) bits ^= 0x1;
  if (modifiers & 0x02) bits ^= 0x2;
  if (modifiers & 0x20) bits ^= 0x4;
  return bits;
}

// Variants 4 and 5 share an id, as do 6 and 7: once bit 4 is set, ArcPath no longer looks at bit
// 1.
int16_t ArcDisplayId(int32_t variant) {
  static constexpr int16_t ids[8] = {141, 145, 142, 146, 143, 143, 144, 144};
  return ids[variant & 7];
}

// Steps on until the picture changes, so no click seems to do nothing: 4 passes over 5 to 6, and 6
// passes over 7 to 0. The loop ends because the table holds more than one id.
int32_t ArcNextVariant(int32_t variant) {
  const int16_t id = ArcDisplayId(variant);
  int32_t v = variant & 7;
  do v = (v + 1) & 7;
  while (ArcDisplayId(v) == id);
  return v;
}

// A quarter ellipse that leaves a vertically and reaches b horizontally. From (0, 0) to (100, 50)
// the handles are about (0, 27.6) and (44.8, 50). Closing through (b.x, a.y), the ellipse's
// centre, gives a wedge; closing through (a.x, b.y) gives the piece outside the curve. Swapping
// the ends makes it bulge the other way.
Obj ArcPath(const FixPoint& start, const FixPoint& current, int32_t bits) {
  FixPoint a = start, b = current;
  if (bits & 0x2) std::swap(a, b);
  constexpr Fixed k = 36194;
  const FixPoint p1{a.x, a.y + FixedMul(k, b.y - a.y)};
  const FixPoint p2{b.x - FixedMul(k, b.x - a.x), b.y};
  Obj p = NewCubicPath();
  Send<sel::Moveto_t>(p, a.x, a.y);
  Send<sel::Curveto_t>(p, p1.x, p1.y, p2.x, p2.y, b.x, b.y);
  if (bits & 0x4) {
    Send<sel::Lineto_t>(p, a.x, b.y);
    FinishClosed(p);
  } else if (!(bits & 0x1)) {
    Send<sel::Lineto_t>(p, b.x, a.y);
    FinishClosed(p);
  } else {
    PathTidy(p, nullptr);
  }
  return p;
}

// The automatic ratio works out as cos(2h)/cos(h), with h half the angle between points, which
// lines up the edges of points two apart. Five points give h = 36 degrees and a ratio of about
// 0.382. Fewer than five are treated as five, since four would give 0 and three a negative ratio.
Fixed MultigonStarRatio(bool autoRatio, Fixed ratio, int32_t sides) {
  if (!autoRatio) return std::clamp<Fixed>(ratio, 0, kFixedOne);
  const Fixed d = FixedDiv(360 * kFixedOne, FixedFromInt(std::max(sides, 5)));
  const Fixed half = d / 2;
  const Fixed tan = FixedDiv(FixedSinDeg(half), FixedCosDeg(half));
  return FixedSinDeg(90 * kFixedOne - half) - FixedMul(tan, FixedCosDeg(90 * kFixedOne - half));
}

// Builds the shape with an outer radius of 1 round the origin, its first point straight up because
// x takes the sine and y the cosine. A polygon value of 0 means a star, which has twice the
// vertices, the odd ones pulled in to the ratio. Both bounds and snapAngle may be null.
Obj MultigonUnitShape(const MultigonPrefs& prefs, FixRect* bounds, Fixed* snapAngle) {
  const int32_t sides = std::clamp<int32_t>(prefs.sides, 3, 100);
  const bool star = prefs.polygon == 0;
  const int32_t n = star ? 2 * sides : sides;
  const Fixed ratio = star ? MultigonStarRatio(prefs.autoRatio != 0, prefs.ratio, sides) : kFixedOne;
  const Fixed step = (360 * kFixedOne) / n;
  Obj p = NewCubicPath();
  for (int32_t i = 0; i < n; ++i) {
    const Fixed theta = i * step;
    const Fixed rho = (star && (i & 1)) ? ratio : kFixedOne;
    const Fixed x = FixedMul(rho, FixedSinDeg(theta)), y = FixedMul(rho, FixedCosDeg(theta));
    if (i == 0)
      Send<sel::Moveto_t>(p, x, y);
    else
      Send<sel::Lineto_t>(p, x, y);
  }
  FinishClosed(p);
  if (bounds) PathBBoxCalc(p, bounds);
  // Both forms come to 90 degrees divided by the sides, as a star's step is already half as large:
  // five sides give 18 degrees either way.
  if (snapAngle) *snapAngle = star ? step / 2 : step / 4;
  return p;
}

}  // namespace kip
