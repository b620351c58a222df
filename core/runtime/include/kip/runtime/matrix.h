// Transforms of the editor: the 2-D affine Matrix, the 4x4 Matrix3D for
// perspective and rotation in space, and AnyMatrix, which holds either.
//
// Matrix is the 28-byte stored record: flags, a form word (always 0 here),
// then a, b, c, d, tx, ty, either all Fixed or all 32-bit floats (flag
// kMatrixFloat).  A point (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty).
// The flags always match the values (MatrixSetFlags recomputes them after a
// change).  A matrix is kept in fixed point when it can be, in floating point
// when fixed point would overflow, and a floating result that fits fixed
// point exactly goes back to fixed form.
//
// Matrix3D is 4x4 doubles with points as row vectors: (x, y, z, 1) * m, then
// divided by w; rows 0-2 hold the linear part, row 3 the translation, column
// 3 the perspective terms.  Its stored form is the flag word and the 16
// doubles, 132 bytes.
//
// A record that may hold either form is an AnyMatrix (a variant), never a
// 28-byte field with "room" for the larger form; fields of stored objects
// hold only the 2-D Matrix (use MatrixTo2D).  The operations taking an
// AnyMatrix hand a 4x4 operand over to the Matrix3D operations.
//
// State, per thread (the editor core runs on one UI thread; a worker thread
// gets its own): the clamp flag that records a transform result clamped to
// the coordinate range (MatrixTakeClampFlag), the switch that makes range
// errors of 4x4 transforms raise failure 12060 (MatrixErrorsRaise), and the
// last range error code.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"

namespace kip {

enum MatrixFlags : uint16_t {
  kMatrixA = 0x10,
  kMatrixB = 0x20,
  kMatrixC = 0x40,
  kMatrixD = 0x80,
  kMatrixTx = 0x100,
  kMatrixTy = 0x200,
  kMatrixIdentity = 0x400,
  kMatrixFloat = 0x800,
};

// Indices of the six values.
enum MatrixValue : int { kMa = 0, kMb = 1, kMc = 2, kMd = 3, kMtx = 4, kMty = 5 };

struct Matrix {
  uint16_t flags = kMatrixIdentity | kMatrixA | kMatrixD;
  uint16_t form = 0;
  int32_t v[6] = {kFixedOne, 0, 0, kFixedOne, 0, 0};  // Fixed, or float bits

  bool isFloat() const { return (flags & kMatrixFloat) != 0; }
  bool isIdentity() const { return (flags & kMatrixIdentity) != 0; }
  Fixed fx(int i) const { return v[i]; }
  float fl(int i) const { return std::bit_cast<float>(v[i]); }
  void setFx(int i, Fixed x) { v[i] = x; }
  void setFl(int i, float f) { v[i] = std::bit_cast<int32_t>(f); }
  // The value as a double in either form.
  double real(int i) const { return isFloat() ? static_cast<double>(fl(i)) : FixedToDouble(fx(i)); }
};
static_assert(sizeof(Matrix) == 28, "a stored Matrix is 28 bytes");
static_assert(offsetof(Matrix, v) == 4);

constexpr uint32_t kMatrix3DForm = 0x20000000;      // always set: marks the 4x4 form
constexpr uint32_t kMatrix3DIdentity = 0x40000000;  // the matrix is the identity
constexpr uint32_t kMatrix3DDiagonal = 0x8421;      // element bits of the diagonal
constexpr size_t kMatrix3DStoredSize = 132;
constexpr int16_t kRangeErrorCode = 12060;
constexpr double kMatrix3DTolerance = 1e-14;

struct Matrix3D {
  uint32_t flags = kMatrix3DForm | kMatrix3DIdentity | kMatrix3DDiagonal;  // bit 4*i + j: m[i][j] != 0
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

using AnyMatrix = std::variant<Matrix, Matrix3D>;

// ---- the 2-D matrix ----

// The two identities: fixed (flags 0x490) and floating (flags 0xC90).
const Matrix& MatrixFixedIdentity();
const Matrix& MatrixFloatIdentity();
void MatrixInitIdentities();  // start-up hook; the identities are constants

// Recomputes the flags.  Floating form: when tryFixed and every value
// converts exactly, the matrix becomes fixed; else -0.0 becomes +0.0.
void MatrixSetFlags(Matrix* m, bool tryFixed);
// Floating to fixed: unless forced, only when every value converts exactly.
bool MatrixFloatToFixed(Matrix* m, bool force);
void MatrixToFloat(const Matrix& m, Matrix* out);
void MatrixSetScale(Matrix* m, Fixed sx, Fixed sy);
void MatrixSetScaleFloat(Matrix* m, float sx, float sy);
// Counter-clockwise for a positive angle (degrees, y up).
void MatrixSetRotate(Matrix* m, Fixed angle);
void MatrixSetTranslate(Matrix* m, Fixed tx, Fixed ty);
void MatrixSetSkew(Matrix* m, Fixed c, Fixed b);
bool MatrixEqual(const Matrix& m1, const Matrix& m2);
// a and d are 1, b and c are 0 (translation ignored).
bool MatrixIsUnitLinear(const Matrix& m);
// Returns the clamp flag and clears it.
bool MatrixTakeClampFlag();

// Fixed form: products rounded and summed exactly; a coordinate beyond
// +-32767.0 is saturated there and sets the clamp flag.  Floating form: see
// MatrixTransformPointFloat.
void MatrixTransformPoint(const Matrix& m, Fixed x, Fixed y, FixPoint* out);
void MatrixTransformVector(const Matrix& m, Fixed x, Fixed y, FixPoint* out);
// In double precision; a result beyond +-31000.0 (or NaN, which gives 0) is
// clamped and sets the clamp flag.
void MatrixTransformPointFloat(const Matrix& m, Fixed x, Fixed y, FixPoint* out);
void MatrixTransformVectorFloat(const Matrix& m, Fixed x, Fixed y, FixPoint* out);
// The corners (left, top), (right, top), (right, bottom), (left, bottom).
void MatrixTransformRect(const Matrix& m, const FixRect& r, FixPoint out[4]);
// The transformed rectangle for scales, translations and quarter turns;
// false for rotations and skews (and for floating results beyond 31000.0).
bool MatrixTransformBounds(const Matrix& m, const FixRect& r, FixRect* out);
// Replaces other by m followed by other.  Fixed form overflowing falls back
// to the floating form.
void MatrixConcat(const Matrix& m, Matrix* other);
void MatrixConcatFloat(const Matrix& m, Matrix* other);
// False for a singular matrix (out is then unspecified).
bool MatrixInvert(const Matrix& m, Matrix* out);
bool MatrixInvertFloat(const Matrix& m, Matrix* out);

// ---- the 4x4 matrix ----

bool Matrix3DNear(Matrix3D* m, int i, int j, double value, bool snap);
void Matrix3DSetFlags(Matrix3D* m);
const Matrix3D& Matrix3DIdentity();
void Matrix3DSetIdentity(Matrix3D* dst);
void Matrix3DScale(Matrix3D* m, double s);
// Divides every element by m33 (into dst when given); false when m33 is
// near 1 or near 0.
bool Matrix3DNormalize(Matrix3D* m, Matrix3D* dst = nullptr);
bool Matrix3DIsIdentity(Matrix3D* m);  // normalises m in place
bool Matrix3DIsUnitLinear(Matrix3D* m, bool normalise);
bool Matrix3DEqual(Matrix3D* a, Matrix3D* b, bool normalise);
double Matrix3DDeterminant(const Matrix3D& m);
double Matrix3DMinor(const Matrix3D& m, int i, int j);
// False when the determinant is near 0 (or not finite).
bool Matrix3DInvert(const Matrix3D& m, Matrix3D* out);
// Replaces second by first followed by second.
void Matrix3DConcat(const Matrix3D& first, Matrix3D* second);
void Matrix3DSetTranslate(Matrix3D* dst, const Vec3& v);
void Matrix3DSetTranslateFixed(Matrix3D* dst, Fixed x, Fixed y, Fixed z);
void Matrix3DSetScale(Matrix3D* dst, double sx, double sy, double sz);
void Matrix3DSetRotateZ(Matrix3D* dst, double degrees);
void Matrix3DSetRotateY(Matrix3D* dst, double degrees);
void Matrix3DSetRotateX(Matrix3D* dst, double degrees);
// Applies the x rotation first, then y, then z.
void Matrix3DSetRotateXYZ(Matrix3D* dst, double zDegrees, double yDegrees, double xDegrees);
// w = 1 + z/d, z flattened to 0.
void Matrix3DSetPerspective(Matrix3D* dst, double d);
void Matrix3DTransformPoint(const Matrix3D& m, const Vec3& in, Vec3* out);
void Matrix3DTransformVector(const Matrix3D& m, const Vec3& in, Vec3* out);
void Matrix3DTransformPointFixed(const Matrix3D& m, Fixed x, Fixed y, FixPoint* out);
void Matrix3DTransformVectorFixed(const Matrix3D& m, Fixed x, Fixed y, FixPoint* out);
void FixPointToVec3(const FixPoint& p, Vec3* out);
// x and y through FixFromDoubleChecked; z above 0 reports a range error.
void Vec3ToFixPoint(const Vec3& v, FixPoint* out);
// Beyond +-1000.0 (or NaN, which gives 0): a range error is reported and the
// value clamped.
Fixed FixFromDoubleChecked(double x);
// Records code as the last range error and raises it when the switch is on.
int16_t MatrixRangeReport(int16_t code);
// Sets whether range errors raise; answers the previous setting.
bool MatrixErrorsRaise(bool raise);
int16_t MatrixLastRangeError();
void MatrixClearRangeError();

// ---- either form ----

bool MatrixIsIdentity(const AnyMatrix& m);
// The matrix leaves every point of the plane z = 0 in place.
bool MatrixIsPlanarIdentity(const AnyMatrix& m);
void MatrixTo3D(const AnyMatrix& m, Matrix3D* dst);
// Turns a 2-D matrix into its 4x4 form in place.
void MatrixPromote3D(AnyMatrix* m);
// The 2-D matrix of a 4x4 one (normalised; z and perspective dropped).
void MatrixFrom3D(const AnyMatrix& m, Matrix* out);
void MatrixTo2D(const AnyMatrix& m, Matrix* out);
// The identity of the record's own form.
void MatrixSetIdentityKeepForm(AnyMatrix* m);
void Matrix3DConcatFrom2D(const AnyMatrix& first, Matrix3D* second);
// Second keeps its form: a 2-D second drops the perspective of the result.
void Matrix3DConcatInto2D(const Matrix3D& first, AnyMatrix* second);
bool Matrix3DEqualMatrix(const Matrix3D& a, const AnyMatrix& b);

void MatrixSetFlags(AnyMatrix* m, bool tryFixed);
bool MatrixEqual(const AnyMatrix& m1, const AnyMatrix& m2);
bool MatrixIsUnitLinear(const AnyMatrix& m);
void MatrixConcat(const AnyMatrix& m, AnyMatrix* other);
// out takes the form of m.
bool MatrixInvert(const AnyMatrix& m, AnyMatrix* out);
void MatrixTransformPoint(const AnyMatrix& m, Fixed x, Fixed y, FixPoint* out);
void MatrixTransformVector(const AnyMatrix& m, Fixed x, Fixed y, FixPoint* out);
void MatrixTransformRect(const AnyMatrix& m, const FixRect& r, FixPoint out[4]);
// A 4x4 matrix other than the identity answers false.
bool MatrixTransformBounds(const AnyMatrix& m, const FixRect& r, FixRect* out);

}  // namespace kip
