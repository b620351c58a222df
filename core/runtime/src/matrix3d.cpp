// The 4x4 perspective matrix and the bridges between the two matrix forms.
#include <array>
#include <cmath>

#include "kip/runtime/failure.h"
#include "kip/runtime/matrix.h"

namespace kip {

namespace {

// Each thread has its own raise mode and last code, so errors reported on one thread are not seen
// by another.
thread_local bool tRaiseRangeErrors = false;
thread_local int16_t tLastRangeError = 0;

// pi, computed once on first use.
double Pi() {
  static const double pi = 2.0 * std::asin(1.0);
  return pi;
}

// The comparison is strict, and a NaN on either side is near nothing.
bool Near(double a, double b) { return std::fabs(a - b) < kMatrix3DTolerance; }

// Permutations of n columns in an order where each differs from the one
// before by one exchange (Heap's algorithm), so the signs alternate, the
// even identity first.
template <int N, int Count>
constexpr std::array<std::array<int, N>, Count> AlternatingPermutations() {
  // p is the current arrangement and c counts the exchanges done at each position. For N = 3 the
  // output is 012, 102, 201, 021, 120, 210. Count must equal N factorial: a larger one would leave
  // all-zero rows at the end, a smaller one would write past the array.
  std::array<std::array<int, N>, Count> out{};
  std::array<int, N> p{};
  std::array<int, N> c{};
  for (int i = 0; i < N; ++i) p[i] = i;
  int n = 0;
  out[n++] = p;
  int i = 1;
  while (i < N) {
    if (c[i] < i) {
      const int k = (i % 2 == 0) ? 0 : c[i];
      const int t = p[k];
      p[k] = p[i];
      p[i] = t;
      out[n++] = p;
      ++c[i];
      i = 1;
    } else {
      c[i] = 0;
      ++i;
    }
  }
  return out;
}

constexpr auto kPermutations4 = AlternatingPermutations<4, 24>();
constexpr auto kPermutations3 = AlternatingPermutations<3, 6>();

// Points are row vectors, so the product applies a first and then b.
Matrix3D Multiply(const Matrix3D& a, const Matrix3D& b) {
  Matrix3D r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  }
  Matrix3DSetFlags(&r);
  return r;
}

// The setters below start from this and write just the entries that differ from the identity.
Matrix3D Identity3D() { return Matrix3D{}; }

// Computes in * m and divides by w. All of in is read before out is written, so both may be the
// same object.
void Transform3D(const Matrix3D& m, const Vec3& in, bool translate, Vec3* out) {
  const double t = translate ? 1.0 : 0.0;
  const double x = in.x * m.m[0][0] + in.y * m.m[1][0] + in.z * m.m[2][0] + t * m.m[3][0];
  const double y = in.x * m.m[0][1] + in.y * m.m[1][1] + in.z * m.m[2][1] + t * m.m[3][1];
  const double z = in.x * m.m[0][2] + in.y * m.m[1][2] + in.z * m.m[2][2] + t * m.m[3][2];
  // m33 is added for vectors too; translate = false drops row 3 from x, y and z only. A w of 0
  // yields infinities or NaN here, which the fixed-point callers catch in FixFromDoubleChecked.
  const double w = in.x * m.m[0][3] + in.y * m.m[1][3] + in.z * m.m[2][3] + m.m[3][3];
  *out = {x / w, y / w, z / w};
}

}  // namespace

// ---- the 4x4 matrix ----

bool Matrix3DNear(Matrix3D* m, int i, int j, double value, bool snap) {
  if (!Near(m->m[i][j], value)) return false;
  if (snap) m->m[i][j] = value;
  return true;
}

// Entry (i, j) owns bit 4 * i + j, set when the entry is non-zero; a pure x translation gives
// 0x9421 in the low 16 bits. The identity shortcuts and equality tests read these bits instead of
// the entries, so this must run after every edit of m.
void Matrix3DSetFlags(Matrix3D* m) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (Near(m->m[i][j], 0.0)) {
        // Snapping to exact zero keeps the entry in step with its cleared bit and drops rounding
        // residue, such as the cosine of 90 degrees.
        m->m[i][j] = 0.0;
      } else {
        bits |= 1u << (4 * i + j);
      }
    }
  }
  uint32_t flags = bits | kMatrix3DForm;
  if (bits == kMatrix3DDiagonal && Near(m->m[0][0], 1) && Near(m->m[1][1], 1) && Near(m->m[2][2], 1) &&
      Near(m->m[3][3], 1)) {
    for (int i = 0; i < 4; ++i) m->m[i][i] = 1.0;
    flags |= kMatrix3DIdentity;
  }
  m->flags = flags;
}

const Matrix3D& Matrix3DIdentity() {
  static const Matrix3D identity = Identity3D();
  return identity;
}

void Matrix3DSetIdentity(Matrix3D* dst) { *dst = Matrix3DIdentity(); }

// A common factor on all sixteen entries cancels in the divide by w, so this rescales the
// homogeneous form, not the geometry. Matrix3DSetScale builds a matrix that resizes.
void Matrix3DScale(Matrix3D* m, double s) {
  for (auto& row : m->m) {
    for (double& e : row) e *= s;
  }
  Matrix3DSetFlags(m);
}

// Divides through by m33 so that it becomes 1: with m33 = 2, an m00 of 4 turns into 2. Returns
// false when nothing was divided, because m33 is already near 1 or is near 0 and cannot be scaled.
// A given dst still receives the copy in that case, and m stays untouched.
bool Matrix3DNormalize(Matrix3D* m, Matrix3D* dst) {
  if (dst) {
    *dst = *m;
    m = dst;
  }
  const double w = m->m[3][3];
  if (Near(w, 1.0) || Near(w, 0.0)) return false;
  for (auto& row : m->m) {
    for (double& e : row) e /= w;
  }
  Matrix3DSetFlags(m);
  return true;
}

// The argument is normalised in place, so the caller's entries may change.
bool Matrix3DIsIdentity(Matrix3D* m) {
  Matrix3DNormalize(m);
  return (m->flags & kMatrix3DIdentity) != 0;
}

bool Matrix3DIsUnitLinear(Matrix3D* m, bool normalise) {
  if (normalise) Matrix3DNormalize(m);
  // Row 3 is not examined, so a translation passes. Column 3 of the upper rows is, so perspective
  // terms fail.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (i != j && (m->flags & (1u << (4 * i + j)))) return false;
    }
  }
  return Near(m->m[0][0], 1) && Near(m->m[1][1], 1) && Near(m->m[2][2], 1) && Near(m->m[3][3], 1);
}

// With normalise set, both arguments may be rewritten. Without it, two matrices that differ by an
// overall factor are unequal even though they map points alike.
bool Matrix3DEqual(Matrix3D* a, Matrix3D* b, bool normalise) {
  if (normalise) {
    Matrix3DNormalize(a);
    Matrix3DNormalize(b);
  }
  if (a->flags != b->flags) return false;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (!Near(a->m[i][j], b->m[i][j])) return false;
    }
  }
  return true;
}

// Sums the 24 signed products that take one entry from each row and column. Flipping the sign each
// round is valid only because neighbouring permutations differ by one exchange.
double Matrix3DDeterminant(const Matrix3D& m) {
  double sum = 0;
  double sign = 1;
  for (const auto& p : kPermutations4) {
    sum += sign * m.m[0][p[0]] * m.m[1][p[1]] * m.m[2][p[2]] * m.m[3][p[3]];
    sign = -sign;
  }
  return sum;
}

// Determinant of the 3x3 left after dropping row i and column j; i = 1 keeps rows 0, 2 and 3. The
// checkerboard sign is left to the caller.
double Matrix3DMinor(const Matrix3D& m, int i, int j) {
  int rows[3];
  int cols[3];
  for (int k = 0, r = 0, c = 0; k < 4; ++k) {
    if (k != i) rows[r++] = k;
    if (k != j) cols[c++] = k;
  }
  double sum = 0;
  double sign = 1;
  for (const auto& p : kPermutations3) {
    sum += sign * m.m[rows[0]][cols[p[0]]] * m.m[rows[1]][cols[p[1]]] * m.m[rows[2]][cols[p[2]]];
    sign = -sign;
  }
  return sum;
}

// Divides the transposed cofactors by the determinant. On failure out is not written, and because
// the result is built in r, out may point at m.
bool Matrix3DInvert(const Matrix3D& m, Matrix3D* out) {
  const double det = Matrix3DDeterminant(m);
  if (!std::isfinite(det) || Near(det, 0.0)) return false;
  Matrix3D r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double sign = ((i + j) % 2 == 0) ? 1.0 : -1.0;
      // The swapped indices (j, i) do the transpose.
      r.m[i][j] = sign * Matrix3DMinor(m, j, i) / det;
      // A finite determinant does not rule out overflow in a single entry.
      if (!std::isfinite(r.m[i][j])) return false;
    }
  }
  Matrix3DSetFlags(&r);
  *out = r;
  return true;
}

// The result lands in second and applies first before it. Both shortcuts trust the identity flag,
// so stale flags would give a wrong product.
void Matrix3DConcat(const Matrix3D& first, Matrix3D* second) {
  if (first.flags & kMatrix3DIdentity) return;
  if (second->flags & kMatrix3DIdentity) {
    *second = first;
    return;
  }
  *second = Multiply(first, *second);
}

// The offsets sit in row 3 because points multiply from the left.
void Matrix3DSetTranslate(Matrix3D* dst, const Vec3& v) {
  *dst = Identity3D();
  dst->m[3][0] = v.x;
  dst->m[3][1] = v.y;
  dst->m[3][2] = v.z;
  Matrix3DSetFlags(dst);
}

void Matrix3DSetTranslateFixed(Matrix3D* dst, Fixed x, Fixed y, Fixed z) {
  Matrix3DSetTranslate(dst, Vec3{FixedToDouble(x), FixedToDouble(y), FixedToDouble(z)});
}

void Matrix3DSetScale(Matrix3D* dst, double sx, double sy, double sz) {
  *dst = Identity3D();
  dst->m[0][0] = sx;
  dst->m[1][1] = sy;
  dst->m[2][2] = sz;
  Matrix3DSetFlags(dst);
}

// At 90 degrees (1, 0, 0) maps to (0, 1, 0).
void Matrix3DSetRotateZ(Matrix3D* dst, double degrees) {
  const double r = Pi() * degrees / 180.0;
  *dst = Identity3D();
  dst->m[0][0] = dst->m[1][1] = std::cos(r);
  dst->m[0][1] = std::sin(r);
  dst->m[1][0] = -std::sin(r);
  Matrix3DSetFlags(dst);
}

// The sines have the opposite signs to the other two axes: at 90 degrees (1, 0, 0) maps to (0, 0,
// -1).
void Matrix3DSetRotateY(Matrix3D* dst, double degrees) {
  const double r = Pi() * degrees / 180.0;
  *dst = Identity3D();
  dst->m[0][0] = dst->m[2][2] = std::cos(r);
  dst->m[0][2] = -std::sin(r);
  dst->m[2][0] = std::sin(r);
  Matrix3DSetFlags(dst);
}

void Matrix3DSetRotateX(Matrix3D* dst, double degrees) {
  const double r = Pi() * degrees / 180.0;
  *dst = Identity3D();
  dst->m[1][1] = dst->m[2][2] = std::cos(r);
  dst->m[1][2] = std::sin(r);
  dst->m[2][1] = -std::sin(r);
  Matrix3DSetFlags(dst);
}

// Each step is put in front of what r already holds, so points turn about x first, then y, then z.
// Changing the order of these blocks changes the result.
void Matrix3DSetRotateXYZ(Matrix3D* dst, double zDegrees, double yDegrees, double xDegrees) {
  Matrix3D r = Identity3D();
  Matrix3D step;
  if (zDegrees != 0) {
    Matrix3DSetRotateZ(&step, zDegrees);
    Matrix3DConcat(step, &r);
  }
  if (yDegrees != 0) {
    Matrix3DSetRotateY(&step, yDegrees);
    Matrix3DConcat(step, &r);
  }
  if (xDegrees != 0) {
    Matrix3DSetRotateX(&step, xDegrees);
    Matrix3DConcat(step, &r);
  }
  *dst = r;
}

// Gives w = z / d + 1. With d = 4, the point (2, 2, 4) has w = 2 and lands on (1, 1, 0). A d near
// 0 leaves the identity, avoiding the division.
void Matrix3DSetPerspective(Matrix3D* dst, double d) {
  *dst = Identity3D();
  if (!Near(d, 0.0)) {
    // This leaves column 2 all zero, which flattens the depth; Matrix3DInvert therefore refuses
    // the result.
    dst->m[2][2] = 0.0;
    dst->m[2][3] = 1.0 / d;
  }
  Matrix3DSetFlags(dst);
}

void Matrix3DTransformPoint(const Matrix3D& m, const Vec3& in, Vec3* out) { Transform3D(m, in, true, out); }

void Matrix3DTransformVector(const Matrix3D& m, const Vec3& in, Vec3* out) {
  Transform3D(m, in, false, out);
}

void Matrix3DTransformPointFixed(const Matrix3D& m, Fixed x, Fixed y, FixPoint* out) {
  Vec3 v;
  FixPointToVec3(FixPoint{x, y}, &v);
  Matrix3DTransformPoint(m, v, &v);
  Vec3ToFixPoint(v, out);
}

void Matrix3DTransformVectorFixed(const Matrix3D& m, Fixed x, Fixed y, FixPoint* out) {
  Vec3 v;
  FixPointToVec3(FixPoint{x, y}, &v);
  Matrix3DTransformVector(m, v, &v);
  Vec3ToFixPoint(v, out);
}

void FixPointToVec3(const FixPoint& p, Vec3* out) { *out = {FixedToDouble(p.x), FixedToDouble(p.y), 0.0}; }

void Vec3ToFixPoint(const Vec3& v, FixPoint* out) {
  const Fixed x = FixFromDoubleChecked(v.x);
  const Fixed y = FixFromDoubleChecked(v.y);
  *out = {x, y};
  // A positive depth is reported as a range error, yet x and y have already been stored.
  if (v.z > 0) MatrixRangeReport(kRangeErrorCode);
}

// Limits the value to -1000..1000 and reports when it had to: 1200 returns 1000, while exactly
// 1000 passes silently. Infinities are clamped the same way. NaN needs its own test first, since
// it fails both comparisons.
Fixed FixFromDoubleChecked(double x) {
  if (std::isnan(x)) {
    // 0/0 from a w of 0: no position at all.
    MatrixRangeReport(kRangeErrorCode);
    return 0;
  }
  if (x > 1000.0) {
    MatrixRangeReport(kRangeErrorCode);
    x = 1000.0;
  } else if (x < -1000.0) {
    MatrixRangeReport(kRangeErrorCode);
    x = -1000.0;
  }
  return DoubleToFixed(x);
}

int16_t MatrixRangeReport(int16_t code) {
  // Recorded before raising, so the code can still be read after the failure. A later successful
  // conversion does not reset it.
  tLastRangeError = code;
  if (tRaiseRangeErrors) RaiseFailure(code, 0);
  return code;
}

// Returns the previous mode so a caller can restore it.
bool MatrixErrorsRaise(bool raise) {
  const bool previous = tRaiseRangeErrors;
  tRaiseRangeErrors = raise;
  return previous;
}

int16_t MatrixLastRangeError() { return tLastRangeError; }
void MatrixClearRangeError() { tLastRangeError = 0; }

// ---- either form ----

bool MatrixIsIdentity(const AnyMatrix& m) {
  if (const auto* m3 = std::get_if<Matrix3D>(&m)) return (m3->flags & kMatrix3DIdentity) != 0;
  return std::get<Matrix>(m).isIdentity();
}

// True when points in the z = 0 plane stay put. Row 2 is multiplied by the input z, so its entries
// cannot matter: a matrix from Matrix3DSetPerspective passes, though it is no full identity.
bool MatrixIsPlanarIdentity(const AnyMatrix& m) {
  const auto* m3 = std::get_if<Matrix3D>(&m);
  if (!m3) return std::get<Matrix>(m).isIdentity();
  if (m3->flags & kMatrix3DIdentity) return true;
  constexpr uint32_t kAllowed = 0x1 | 0x20 | 0xF00 | 0x8000;  // m00, m11, row 2, m33
  if ((m3->flags & 0xFFFFu) & ~kAllowed) return false;
  return Near(m3->m[0][0], 1) && Near(m3->m[1][1], 1) && Near(m3->m[3][3], 1);
}

// The linear part goes to the upper-left 2x2 and the translation to row 3; depth passes through
// unchanged.
void MatrixTo3D(const AnyMatrix& m, Matrix3D* dst) {
  if (const auto* m3 = std::get_if<Matrix3D>(&m)) {
    *dst = *m3;
    return;
  }
  const Matrix& m2 = std::get<Matrix>(m);
  Matrix3D r = Identity3D();
  r.m[0][0] = m2.real(kMa);
  r.m[0][1] = m2.real(kMb);
  r.m[1][0] = m2.real(kMc);
  r.m[1][1] = m2.real(kMd);
  r.m[3][0] = m2.real(kMtx);
  r.m[3][1] = m2.real(kMty);
  Matrix3DSetFlags(&r);
  *dst = r;
}

// The lifted matrix is built apart because assigning to *m replaces the 2D value being read.
void MatrixPromote3D(AnyMatrix* m) {
  if (std::holds_alternative<Matrix3D>(*m)) return;
  Matrix3D r;
  MatrixTo3D(*m, &r);
  *m = r;
}

// Row 2 and columns 2 and 3 are lost, so depth and perspective do not survive. Normalising a copy
// first folds m33 in: with m33 = 2, an x offset of 10 becomes 5.
void MatrixFrom3D(const AnyMatrix& m, Matrix* out) {
  const auto* m3 = std::get_if<Matrix3D>(&m);
  if (!m3) {
    *out = std::get<Matrix>(m);
    return;
  }
  Matrix3D n = *m3;
  Matrix3DNormalize(&n);
  Matrix r;
  r.flags = kMatrixFloat;
  r.setFl(kMa, static_cast<float>(n.m[0][0]));
  r.setFl(kMb, static_cast<float>(n.m[0][1]));
  r.setFl(kMc, static_cast<float>(n.m[1][0]));
  r.setFl(kMd, static_cast<float>(n.m[1][1]));
  r.setFl(kMtx, static_cast<float>(n.m[3][0]));
  r.setFl(kMty, static_cast<float>(n.m[3][1]));
  MatrixSetFlags(&r, true);
  *out = r;
}

void MatrixTo2D(const AnyMatrix& m, Matrix* out) { MatrixFrom3D(m, out); }

void MatrixSetIdentityKeepForm(AnyMatrix* m) {
  if (std::holds_alternative<Matrix3D>(*m)) {
    *m = Identity3D();
  } else {
    *m = MatrixFixedIdentity();
  }
}

void Matrix3DConcatFrom2D(const AnyMatrix& first, Matrix3D* second) {
  Matrix3D lifted;
  MatrixTo3D(first, &lifted);
  Matrix3DConcat(lifted, second);
}

// A 2D target stays 2D, so the product is flattened through MatrixFrom3D. Call MatrixPromote3D on
// the target beforehand to keep the perspective terms.
void Matrix3DConcatInto2D(const Matrix3D& first, AnyMatrix* second) {
  if (auto* s3 = std::get_if<Matrix3D>(second)) {
    Matrix3DConcat(first, s3);
    return;
  }
  Matrix3D lifted;
  MatrixTo3D(*second, &lifted);
  Matrix3DConcat(first, &lifted);
  Matrix back;
  MatrixFrom3D(lifted, &back);
  *second = back;
}

// The copy is needed because Matrix3DEqual takes mutable pointers.
bool Matrix3DEqualMatrix(const Matrix3D& a, const AnyMatrix& b) {
  Matrix3D ca = a;
  Matrix3D lifted;
  MatrixTo3D(b, &lifted);
  return Matrix3DEqual(&ca, &lifted, false);
}

void MatrixSetFlags(AnyMatrix* m, bool tryFixed) {
  if (auto* m3 = std::get_if<Matrix3D>(m)) {
    Matrix3DSetFlags(m3);
  } else {
    MatrixSetFlags(&std::get<Matrix>(*m), tryFixed);
  }
}

// Mixed forms are compared in 3D, with the arguments swapped if only the second is 3D.
bool MatrixEqual(const AnyMatrix& m1, const AnyMatrix& m2) {
  if (const auto* a = std::get_if<Matrix3D>(&m1)) return Matrix3DEqualMatrix(*a, m2);
  if (const auto* b = std::get_if<Matrix3D>(&m2)) return Matrix3DEqualMatrix(*b, m1);
  return MatrixEqual(std::get<Matrix>(m1), std::get<Matrix>(m2));
}

bool MatrixIsUnitLinear(const AnyMatrix& m) {
  if (const auto* m3 = std::get_if<Matrix3D>(&m)) {
    Matrix3D copy = *m3;
    return Matrix3DIsUnitLinear(&copy, false);
  }
  return MatrixIsUnitLinear(std::get<Matrix>(m));
}

// The form of other decides the form of the result, and m is applied first.
void MatrixConcat(const AnyMatrix& m, AnyMatrix* other) {
  if (auto* o3 = std::get_if<Matrix3D>(other)) {
    Matrix3DConcatFrom2D(m, o3);
  } else if (const auto* m3 = std::get_if<Matrix3D>(&m)) {
    Matrix3DConcatInto2D(*m3, other);
  } else {
    MatrixConcat(std::get<Matrix>(m), &std::get<Matrix>(*other));
  }
}

// The result takes the form of m, whatever out held before; on failure out keeps its value.
bool MatrixInvert(const AnyMatrix& m, AnyMatrix* out) {
  if (const auto* m3 = std::get_if<Matrix3D>(&m)) {
    Matrix3D r;
    if (!Matrix3DInvert(*m3, &r)) return false;
    *out = r;
    return true;
  }
  Matrix r;
  if (!MatrixInvert(std::get<Matrix>(m), &r)) return false;
  *out = r;
  return true;
}

void MatrixTransformPoint(const AnyMatrix& m, Fixed x, Fixed y, FixPoint* out) {
  if (const auto* m3 = std::get_if<Matrix3D>(&m)) {
    Matrix3DTransformPointFixed(*m3, x, y, out);
  } else {
    MatrixTransformPoint(std::get<Matrix>(m), x, y, out);
  }
}

void MatrixTransformVector(const AnyMatrix& m, Fixed x, Fixed y, FixPoint* out) {
  if (const auto* m3 = std::get_if<Matrix3D>(&m)) {
    Matrix3DTransformVectorFixed(*m3, x, y, out);
  } else {
    MatrixTransformVector(std::get<Matrix>(m), x, y, out);
  }
}

// Corners run left-top, right-top, right-bottom, left-bottom. Four points are returned because the
// image need not be an upright rectangle.
void MatrixTransformRect(const AnyMatrix& m, const FixRect& r, FixPoint out[4]) {
  MatrixTransformPoint(m, r.left, r.top, &out[0]);
  MatrixTransformPoint(m, r.right, r.top, &out[1]);
  MatrixTransformPoint(m, r.right, r.bottom, &out[2]);
  MatrixTransformPoint(m, r.left, r.bottom, &out[3]);
}

bool MatrixTransformBounds(const AnyMatrix& m, const FixRect& r, FixRect* out) {
  if (const auto* m3 = std::get_if<Matrix3D>(&m)) {
    // Any 3D matrix not flagged as the identity is refused without touching out, even a plain
    // translation; MatrixTransformRect still handles those.
    if (!(m3->flags & kMatrix3DIdentity)) return false;
    *out = r;
    return true;
  }
  return MatrixTransformBounds(std::get<Matrix>(m), r, out);
}

}  // namespace kip
