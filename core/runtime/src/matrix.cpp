// The 2-D matrix and the 4x4 perspective matrix, with the bridges between
// the two forms (both declared in kip/runtime/matrix.h).
#include <array>
#include <cmath>
#include <utility>

#include "fixed_ops.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/matrix.h"

namespace kip {

namespace {

// Does the arithmetic of two matrix forms: a 2-D one of six values, held as 16.16 fixed point or
// as floats, and a 4x4 one of doubles. Points are row vectors, so a concatenation applies its
// first argument first. The 2-D routines stay in fixed point while results fit and change to
// floats when they do not. Flags record which entries are nonzero and whether a matrix is the
// identity; shortcuts rely on them, so they must be refreshed after entries change. The AnyMatrix
// functions pick the form and convert between the two. Clamped results are noted in per-thread
// state.
constexpr uint16_t kValueBits[6] = {kMatrixA, kMatrixB, kMatrixC, kMatrixD, kMatrixTx, kMatrixTy};

// Stays set across calls until MatrixTakeClampFlag reads it, so one check can cover a whole run of
// transforms.
thread_local bool tClampFlag = false;

constexpr Matrix MakeIdentity(bool floating) {
  Matrix m;
  // The fixed identity is simply a default Matrix. The floating one stores the bits of 1.0f in the
  // same integer entries.
  if (floating) {
    m.flags = kMatrixFloat | kMatrixIdentity | kMatrixA | kMatrixD;
    m.v[kMa] = std::bit_cast<int32_t>(1.0f);
    m.v[kMd] = std::bit_cast<int32_t>(1.0f);
  }
  return m;
}

constexpr Matrix kFixedIdentity = MakeIdentity(false);
constexpr Matrix kFloatIdentity = MakeIdentity(true);

// A coordinate computed exactly, saturated to the coordinate range with the
// clamp flag set when it falls outside.
Fixed ClampCoordinate(int64_t v) {
  if (v > kFixedCoordMax) {
    tClampFlag = true;
    return kFixedCoordMax;
  }
  if (v < -kFixedCoordMax) {
    tClampFlag = true;
    return -kFixedCoordMax;
  }
  return static_cast<Fixed>(v);
}

// A floating transform result: beyond 31000.0 (or NaN) it is clamped and the
// clamp flag set.
Fixed ClampFloatResult(double v) {
  // NaN fails both comparisons below, so it has to be caught first or it would reach
  // DoubleToFixed.
  if (std::isnan(v)) {
    tClampFlag = true;
    return 0;
  }
  if (v > 31000.0) {
    tClampFlag = true;
    v = 31000.0;
  } else if (v < -31000.0) {
    tClampFlag = true;
    v = -31000.0;
  }
  return DoubleToFixed(v);
}

// value * 65536 truncated and divided by 65536 gives the same float.
bool FloatFitsFixed(float f) {
  const double scaled = static_cast<double>(f) * 65536.0;
  // The range is tested before the cast, which would be undefined outside it, and the negated form
  // refuses NaN too. 0.5 scales to 32768 and fits; 0.1f scales to about 6553.6, loses its fraction
  // and does not.
  if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return false;
  const int32_t t = static_cast<int32_t>(scaled);
  return t / 65536.0 == static_cast<double>(f);
}

// A concatenation product that FixedMulChecked would let pass, or false.
bool CheckedProduct(Fixed a, Fixed b, int64_t* out) {
  const int64_t p = fixed_ops::MulRound(a, b);
  // The range is symmetric, so -2147483648 is refused although 32 bits could hold it.
  if (p > 2147483647 || p < -2147483647) return false;
  *out = p;
  return true;
}

// a*b + c*d with both products and their sum within +-2147483647.
bool CheckedSumOfProducts(Fixed a, Fixed b, Fixed c, Fixed d, Fixed* out) {
  int64_t p;
  int64_t q;
  if (!CheckedProduct(a, b, &p) || !CheckedProduct(c, d, &q)) return false;
  // Two products that each fit may still add up to more than 32 bits, hence the 64-bit sum and
  // second test.
  const int64_t s = p + q;
  if (s > 2147483647 || s < -2147483647) return false;
  *out = static_cast<Fixed>(s);
  return true;
}

// a*b + c*d + e as FixedAdd3Checked allows it (integer part within +-32767).
bool CheckedTranslation(Fixed a, Fixed b, Fixed c, Fixed d, Fixed e, Fixed* out) {
  int64_t p;
  int64_t q;
  if (!CheckedProduct(a, b, &p) || !CheckedProduct(c, d, &q)) return false;
  const int64_t s = p + q + e;
  // The shift rounds down, so the limits differ by sign: 32767.5 has integer part 32767 and
  // passes, while -32767.5 has -32768 and is refused.
  const int64_t integerPart = s >> 16;
  if (integerPart > 32767 || integerPart < -32767) return false;
  *out = static_cast<Fixed>(s);
  return true;
}

// The bounds lie one beyond the int32 range because a cast truncates toward zero. NaN fails both
// comparisons.
bool FitsInt32(double v) { return v > -2147483649.0 && v < 2147483648.0; }

}  // namespace

const Matrix& MatrixFixedIdentity() { return kFixedIdentity; }
const Matrix& MatrixFloatIdentity() { return kFloatIdentity; }
// Both identities are compile-time constants, so there is nothing to set up.
void MatrixInitIdentities() {}

// Rebuilds the flags from the values alone. With tryFixed, a floating matrix whose six values are
// exact in fixed point changes to that form.
void MatrixSetFlags(Matrix* m, bool tryFixed) {
  m->form = 0;
  if (m->isFloat()) {
    // MatrixFloatToFixed clears the float flag and calls back with tryFixed false, so the two
    // functions nest just once.
    if (tryFixed && MatrixFloatToFixed(m, false)) return;
    uint16_t flags = kMatrixFloat;
    for (int i = 0; i < 6; ++i) {
      const float f = m->fl(i);
      if (f == 0.0f) {
        m->setFl(i, 0.0f);  // -0.0 becomes +0.0
      } else {
        flags |= kValueBits[i];
      }
    }
    m->flags = flags;
    return;
  }
  uint16_t flags = 0;
  for (int i = 0; i < 6; ++i) {
    if (m->v[i] != 0) flags |= kValueBits[i];
  }
  // Having A and D as the only nonzero entries already proves the other four zero. The identity
  // flag is given here in the fixed form only; a matrix left floating does not get it.
  if (flags == (kMatrixA | kMatrixD) && m->v[kMa] == kFixedOne && m->v[kMd] == kFixedOne) {
    flags |= kMatrixIdentity;
  }
  m->flags = flags;
}

bool MatrixFloatToFixed(Matrix* m, bool force) {
  if (!m->isFloat()) return true;
  if (!force) {
    // All six values are tested before one is changed, so a refusal leaves the matrix as it was.
    // With force the test is skipped and inexact values are converted as well.
    for (int i = 0; i < 6; ++i) {
      if (!FloatFitsFixed(m->fl(i))) return false;
    }
  }
  m->flags &= static_cast<uint16_t>(~kMatrixFloat);
  for (int i = 0; i < 6; ++i) m->v[i] = FloatToFixed(std::bit_cast<float>(m->v[i]));
  MatrixSetFlags(m, false);
  return true;
}

void MatrixToFloat(const Matrix& m, Matrix* out) {
  // Working on a copy lets out be the same matrix as m.
  Matrix r = m;
  if (!m.isFloat()) {
    for (int i = 0; i < 6; ++i) r.setFl(i, static_cast<float>(FixedToDouble(m.fx(i))));
  }
  // The identity flag is left out even for an identity, so the result goes through the full
  // arithmetic.
  uint16_t flags = kMatrixFloat;
  for (int i = 0; i < 6; ++i) {
    if (r.fl(i) != 0.0f) flags |= kValueBits[i];
  }
  r.flags = flags;
  r.form = 0;
  *out = r;
}

void MatrixSetScale(Matrix* m, Fixed sx, Fixed sy) {
  *m = kFixedIdentity;
  m->setFx(kMa, sx);
  m->setFx(kMd, sy);
  MatrixSetFlags(m, true);
}

void MatrixSetScaleFloat(Matrix* m, float sx, float sy) {
  *m = kFloatIdentity;
  m->setFl(kMa, sx);
  m->setFl(kMd, sy);
  // The result may end up fixed: scales of 2 and 0.5 are exact there, while 0.1f keeps the matrix
  // floating.
  MatrixSetFlags(m, true);
}

void MatrixSetRotate(Matrix* m, Fixed angle) {
  *m = kFixedIdentity;
  const Fixed c = FixedCosDeg(angle);
  const Fixed s = FixedSinDeg(angle);
  m->setFx(kMa, c);
  m->setFx(kMd, c);
  // With cosine 0 and sine 1 the entries are a = 0, b = 1, c = -1, d = 0, and the point (1, 0)
  // goes to (0, 1).
  m->setFx(kMb, s);
  m->setFx(kMc, -s);
  MatrixSetFlags(m, true);
}

void MatrixSetTranslate(Matrix* m, Fixed tx, Fixed ty) {
  *m = kFixedIdentity;
  m->setFx(kMtx, tx);
  m->setFx(kMty, ty);
  MatrixSetFlags(m, true);
}

void MatrixSetSkew(Matrix* m, Fixed c, Fixed b) {
  *m = kFixedIdentity;
  // c is what x gains for each unit of y, and b is what y gains for each unit of x.
  m->setFx(kMc, c);
  m->setFx(kMb, b);
  MatrixSetFlags(m, true);
}

bool MatrixEqual(const Matrix& m1, const Matrix& m2) {
  // The flags include the form, so equal values held as fixed and as floats compare unequal. Both
  // matrices need up-to-date flags.
  if (m1.flags != m2.flags) return false;
  for (int i = 0; i < 6; ++i) {
    if (m1.isFloat() ? !(m1.fl(i) == m2.fl(i)) : m1.v[i] != m2.v[i]) return false;
  }
  return true;
}

bool MatrixIsUnitLinear(const Matrix& m) {
  // Translation is ignored. real() gives the value in either form, so the stored form does not
  // matter.
  return m.real(kMa) == 1.0 && m.real(kMd) == 1.0 && m.real(kMb) == 0.0 && m.real(kMc) == 0.0;
}

bool MatrixTakeClampFlag() {
  const bool flag = tClampFlag;
  tClampFlag = false;
  return flag;
}

// ---- application ----

namespace {

void TransformFixed(const Matrix& m, Fixed x, Fixed y, bool translate, FixPoint* out) {
  using fixed_ops::MulRound;
  const int64_t tx = translate ? m.fx(kMtx) : 0;
  const int64_t ty = translate ? m.fx(kMty) : 0;
  // The terms are added in 64 bits and clamped once at the end, so large terms that cancel out
  // still give the exact coordinate.
  out->x = ClampCoordinate(MulRound(m.fx(kMa), x) + MulRound(m.fx(kMc), y) + tx);
  out->y = ClampCoordinate(MulRound(m.fx(kMb), x) + MulRound(m.fx(kMd), y) + ty);
}

void TransformFloat(const Matrix& m, Fixed x, Fixed y, bool translate, FixPoint* out) {
  const double dx = FixedToDouble(x);
  const double dy = FixedToDouble(y);
  const double tx = translate ? m.real(kMtx) : 0.0;
  const double ty = translate ? m.real(kMty) : 0.0;
  out->x = ClampFloatResult(m.real(kMa) * dx + m.real(kMc) * dy + tx);
  out->y = ClampFloatResult(m.real(kMb) * dx + m.real(kMd) * dy + ty);
}

}  // namespace

void MatrixTransformPoint(const Matrix& m, Fixed x, Fixed y, FixPoint* out) {
  // The identity returns the input unchanged, without clamping it or touching the clamp flag.
  if (m.isIdentity()) {
    *out = {x, y};
  } else if (m.isFloat()) {
    TransformFloat(m, x, y, true, out);
  } else {
    TransformFixed(m, x, y, true, out);
  }
}

void MatrixTransformVector(const Matrix& m, Fixed x, Fixed y, FixPoint* out) {
  if (m.isIdentity()) {
    *out = {x, y};
  } else if (m.isFloat()) {
    TransformFloat(m, x, y, false, out);
  } else {
    TransformFixed(m, x, y, false, out);
  }
}

void MatrixTransformPointFloat(const Matrix& m, Fixed x, Fixed y, FixPoint* out) {
  // Skips the identity shortcut and does not ask for a floating matrix, since real() reads both
  // forms. Even an identity therefore limits its result to 31000.
  TransformFloat(m, x, y, true, out);
}

void MatrixTransformVectorFloat(const Matrix& m, Fixed x, Fixed y, FixPoint* out) {
  TransformFloat(m, x, y, false, out);
}

void MatrixTransformRect(const Matrix& m, const FixRect& r, FixPoint out[4]) {
  MatrixTransformPoint(m, r.left, r.top, &out[0]);
  MatrixTransformPoint(m, r.right, r.top, &out[1]);
  MatrixTransformPoint(m, r.right, r.bottom, &out[2]);
  MatrixTransformPoint(m, r.left, r.bottom, &out[3]);
}

bool MatrixTransformBounds(const Matrix& m, const FixRect& r, FixRect* out) {
  if (m.isIdentity()) {
    *out = r;
    return true;
  }
  // Works from the flags, so they must be current. A matrix with neither pair of entries set
  // collapses the rectangle to the translation point.
  const bool turns = (m.flags & (kMatrixB | kMatrixC)) != 0;
  const bool scales = (m.flags & (kMatrixA | kMatrixD)) != 0;
  if (turns && scales) return false;  // rotation or skew: the box is not the image
  FixRect src = r;
  int sx = kMa;
  int sy = kMd;
  if (turns) {  // a quarter turn or a mirror across a diagonal
    // Here x comes from the old y and y from the old x, so the edges trade places. With c = -1 and
    // b = 1, left 1, bottom 2, right 3, top 4 becomes x from -4 to -2 and y from 1 to 3.
    src = FixRect{r.bottom, r.left, r.top, r.right};
    sx = kMc;
    sy = kMb;
  }
  FixRect box;
  if (m.isFloat()) {
    const double e[4] = {m.real(sx) * FixedToDouble(src.left) + m.real(kMtx),
                         m.real(sy) * FixedToDouble(src.bottom) + m.real(kMty),
                         m.real(sx) * FixedToDouble(src.right) + m.real(kMtx),
                         m.real(sy) * FixedToDouble(src.top) + m.real(kMty)};
    for (double v : e) {
      // The floating branch gives up instead of clamping as the fixed one does; the negated test
      // refuses NaN too.
      if (!(std::fabs(v) <= 31000.0)) return false;
    }
    box = FixRect{DoubleToFixed(e[0]), DoubleToFixed(e[1]), DoubleToFixed(e[2]), DoubleToFixed(e[3])};
  } else {
    using fixed_ops::MulRound;
    box = FixRect{ClampCoordinate(MulRound(m.fx(sx), src.left) + m.fx(kMtx)),
                  ClampCoordinate(MulRound(m.fx(sy), src.bottom) + m.fx(kMty)),
                  ClampCoordinate(MulRound(m.fx(sx), src.right) + m.fx(kMtx)),
                  ClampCoordinate(MulRound(m.fx(sy), src.top) + m.fx(kMty))};
  }
  // A negative factor turns the edges around, so they are put back in order.
  if (box.right < box.left) std::swap(box.left, box.right);
  if (box.top < box.bottom) std::swap(box.bottom, box.top);
  *out = box;
  return true;
}

// ---- concatenation and inversion ----

void MatrixConcat(const Matrix& m, Matrix* other) {
  // The result goes into other and means m first, then other. Scaling by 2 and then moving by 10
  // takes 3 to 16; moving first and then scaling takes it to 26.
  if (m.isIdentity()) return;
  if (other->isIdentity()) {
    *other = m;
    return;
  }
  if (!m.isFloat() && !other->isFloat()) {
    const Fixed a = m.fx(kMa), b = m.fx(kMb), c = m.fx(kMc), d = m.fx(kMd);
    const Fixed tx = m.fx(kMtx), ty = m.fx(kMty);
    const Fixed a2 = other->fx(kMa), b2 = other->fx(kMb), c2 = other->fx(kMc), d2 = other->fx(kMd);
    const Fixed tx2 = other->fx(kMtx), ty2 = other->fx(kMty);
    Matrix r = *other;
    Fixed v[6];
    // One entry out of range gives up the fixed form for the whole matrix. The results gather in
    // v, so other keeps its old values for the floating attempt.
    if (CheckedSumOfProducts(a, a2, b, c2, &v[kMa]) && CheckedSumOfProducts(a, b2, b, d2, &v[kMb]) &&
        CheckedSumOfProducts(c, a2, d, c2, &v[kMc]) && CheckedSumOfProducts(c, b2, d, d2, &v[kMd]) &&
        CheckedTranslation(tx, a2, ty, c2, tx2, &v[kMtx]) &&
        CheckedTranslation(tx, b2, ty, d2, ty2, &v[kMty])) {
      for (int i = 0; i < 6; ++i) r.v[i] = v[i];
      MatrixSetFlags(&r, true);
      *other = r;
      return;
    }
    // Overflow: other is untouched; the floating form takes over.
  }
  MatrixConcatFloat(m, other);
}

void MatrixConcatFloat(const Matrix& m, Matrix* other) {
  Matrix f1;
  Matrix f2;
  MatrixToFloat(m, &f1);
  MatrixToFloat(*other, &f2);
  // The values are copied into doubles and rounded to float just once, when stored. Since they are
  // copied first, m may be the same matrix as *other.
  const double a = f1.fl(kMa), b = f1.fl(kMb), c = f1.fl(kMc), d = f1.fl(kMd);
  const double tx = f1.fl(kMtx), ty = f1.fl(kMty);
  const double a2 = f2.fl(kMa), b2 = f2.fl(kMb), c2 = f2.fl(kMc), d2 = f2.fl(kMd);
  const double tx2 = f2.fl(kMtx), ty2 = f2.fl(kMty);
  Matrix r = f2;
  r.setFl(kMa, static_cast<float>(a * a2 + b * c2));
  r.setFl(kMb, static_cast<float>(a * b2 + b * d2));
  r.setFl(kMc, static_cast<float>(c * a2 + d * c2));
  r.setFl(kMd, static_cast<float>(c * b2 + d * d2));
  r.setFl(kMtx, static_cast<float>(tx * a2 + ty * c2 + tx2));
  r.setFl(kMty, static_cast<float>(tx * b2 + ty * d2 + ty2));
  r.flags = kMatrixFloat;
  // Returns to fixed point if all six results happen to be exact there.
  MatrixSetFlags(&r, true);
  *other = r;
}

bool MatrixInvert(const Matrix& m, Matrix* out) {
  if (m.isIdentity()) {
    *out = kFixedIdentity;
    return true;
  }
  if (m.isFloat()) return MatrixInvertFloat(m, out);
  const double a = m.real(kMa), b = m.real(kMb), c = m.real(kMc), d = m.real(kMd);
  const double tx = m.real(kMtx), ty = m.real(kMty);
  const double det = a * d - b * c;
  // Just an exact zero is singular here. A very small determinant goes on, and the range tests
  // below decide whether the inverse can be held.
  if (det == 0) return false;
  const double f = 1.0 / det;
  // The four linear entries in units of 1/65536, rounded to nearest, halves
  // away from zero as DoubleToFixed rounds the translation (truncating
  // "+0.5" would leave negative entries one unit small: the inverse of a
  // 90-degree rotation would hold -65535 for -1).
  auto nearest = [](double v) { return v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5); };
  // The order is d, -b, -c, a, matching the entries a, b, c, d of the result. fx() values already
  // count in 1/65536: for a scale of 2, 131072 times f = 0.25 gives 32768, which is 0.5.
  const double raw[4] = {nearest(m.fx(kMd) * f), nearest(m.fx(kMb) * -f), nearest(m.fx(kMc) * -f),
                         nearest(m.fx(kMa) * f)};
  // Undoes the translation through the inverted linear part. For a scale of 2 with tx = 10 this
  // gives -5, since x = (x' - 10) / 2.
  const double txInv = -f * (d * tx - c * ty) * 65536.0;
  const double tyInv = f * (b * tx - a * ty) * 65536.0;
  // These tests come before the casts to Fixed, which would be undefined for a value out of range
  // or not finite.
  bool fits = std::isfinite(f);
  for (int i = 0; i < 4 && fits; ++i) fits = FitsInt32(raw[i]);
  // DoubleToFixed rounds half away from zero, so allow half a unit beyond.
  fits = fits && FitsInt32(txInv + (txInv < 0 ? -0.5 : 0.5)) && FitsInt32(tyInv + (tyInv < 0 ? -0.5 : 0.5));
  if (!fits) {
    // The inverse does not fit fixed point (a tiny scale, say): answer the
    // floating inverse rather than wrapped values.
    Matrix f32;
    MatrixToFloat(m, &f32);
    return MatrixInvertFloat(f32, out);
  }
  Matrix r = kFixedIdentity;
  for (int i = 0; i < 4; ++i) r.v[i] = static_cast<Fixed>(raw[i]);  // whole already
  r.v[kMtx] = DoubleToFixed(txInv / 65536.0);
  r.v[kMty] = DoubleToFixed(tyInv / 65536.0);
  MatrixSetFlags(&r, true);
  *out = r;
  return true;
}

bool MatrixInvertFloat(const Matrix& m, Matrix* out) {
  Matrix f;
  MatrixToFloat(m, &f);
  const double a = f.fl(kMa), b = f.fl(kMb), c = f.fl(kMc), d = f.fl(kMd);
  const double tx = f.fl(kMtx), ty = f.fl(kMty);
  // The sign is the opposite of the determinant in MatrixInvert, so g is minus its reciprocal and
  // h is the reciprocal itself.
  const double det = b * c - a * d;
  if (det == 0 || !std::isfinite(det)) return false;
  const double g = 1.0 / det;
  const double h = -g;
  // A zero entry gives a plain 0.0, where multiplying could give -0.0, or NaN if the reciprocal is
  // infinite.
  const double v[6] = {d == 0 ? 0.0 : d * h,
                       b == 0 ? 0.0 : b * g,
                       c == 0 ? 0.0 : g * c,
                       a == 0 ? 0.0 : h * a,
                       g * (d * tx - c * ty),
                       h * (b * tx - a * ty)};
  Matrix r;
  r.flags = kMatrixFloat;
  for (int i = 0; i < 6; ++i) {
    const float x = static_cast<float>(v[i]);
    if (!std::isfinite(x)) return false;  // too nearly singular for floats
    r.setFl(i, x);
  }
  // out is written only after all six values have passed, so a refusal leaves it alone.
  MatrixSetFlags(&r, true);
  *out = r;
  return true;
}

}  // namespace kip

// ---- the 4x4 matrix and the bridges between the two forms ----
namespace kip {

namespace {

// Off by default, so a range error is recorded without raising until MatrixErrorsRaise(true) is
// called on this thread.
thread_local bool tRaiseRangeErrors = false;
thread_local int16_t tLastRangeError = 0;

// pi, computed once on first use.
double Pi() {
  static const double pi = 2.0 * std::asin(1.0);
  return pi;
}

// The tolerance is absolute, not relative to the size of the numbers, and NaN is near nothing.
bool Near(double a, double b) { return std::fabs(a - b) < kMatrix3DTolerance; }

// Permutations of n columns in an order where each differs from the one
// before by one exchange (Heap's algorithm), so the signs alternate, the
// even identity first.
template <int N, int Count>
constexpr std::array<std::array<int, N>, Count> AlternatingPermutations() {
  std::array<std::array<int, N>, Count> out{};
  std::array<int, N> p{};
  std::array<int, N> c{};
  for (int i = 0; i < N; ++i) p[i] = i;
  int n = 0;
  out[n++] = p;
  int i = 1;
  while (i < N) {
    // c[i] counts the exchanges made at level i and returns to 0 when the level is used up. For N
    // = 3 the order is 012, 102, 201, 021, 120, 210, with signs + - + - + -. Count must be N
    // factorial.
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

// Gives the matrix that applies a first and then b. It is built in a separate r, so Matrix3DConcat
// can store the result over one of its inputs.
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

Matrix3D Identity3D() { return Matrix3D{}; }

void Transform3D(const Matrix3D& m, const Vec3& in, bool translate, Vec3* out) {
  // Just the translation row depends on this; m[3][3] enters w either way, so vectors are divided
  // by w as well.
  const double t = translate ? 1.0 : 0.0;
  // All four sums are finished before out is written, because callers pass the same Vec3 as input
  // and output. A w of 0 gives infinities or NaN, which FixFromDoubleChecked turns into range
  // errors.
  const double x = in.x * m.m[0][0] + in.y * m.m[1][0] + in.z * m.m[2][0] + t * m.m[3][0];
  const double y = in.x * m.m[0][1] + in.y * m.m[1][1] + in.z * m.m[2][1] + t * m.m[3][1];
  const double z = in.x * m.m[0][2] + in.y * m.m[1][2] + in.z * m.m[2][2] + t * m.m[3][2];
  const double w = in.x * m.m[0][3] + in.y * m.m[1][3] + in.z * m.m[2][3] + m.m[3][3];
  *out = {x / w, y / w, z / w};
}

}  // namespace

// ---- the 4x4 matrix ----

bool Matrix3DNear(Matrix3D* m, int i, int j, double value, bool snap) {
  if (!Near(m->m[i][j], value)) return false;
  // Snapping changes the entry but not the flags.
  if (snap) m->m[i][j] = value;
  return true;
}

void Matrix3DSetFlags(Matrix3D* m) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (Near(m->m[i][j], 0.0)) {
        m->m[i][j] = 0.0;
      } else {
        // Entry [i][j] owns bit 4 * i + j, so [3][1] is bit 13. Entries within the tolerance of
        // zero are made exactly zero, which keeps bits and values in agreement and clears rounding
        // residue.
        bits |= 1u << (4 * i + j);
      }
    }
  }
  uint32_t flags = bits | kMatrix3DForm;
  if (bits == kMatrix3DDiagonal && Near(m->m[0][0], 1) && Near(m->m[1][1], 1) && Near(m->m[2][2], 1) &&
      Near(m->m[3][3], 1)) {
    // Diagonal entries that are nearly 1 become exactly 1, so a matrix flagged as the identity
    // holds the exact identity.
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

void Matrix3DScale(Matrix3D* m, double s) {
  // Scales the bottom right entry too, so for a nonzero s the factor cancels in the division by w
  // and points map as before.
  for (auto& row : m->m) {
    for (double& e : row) e *= s;
  }
  Matrix3DSetFlags(m);
}

bool Matrix3DNormalize(Matrix3D* m, Matrix3D* dst) {
  // With dst the source stays as it is and the copy is normalised; without it the caller's matrix
  // changes in place.
  if (dst) {
    *dst = *m;
    m = dst;
  }
  const double w = m->m[3][3];
  // False means that nothing had to be divided or, for a w near 0, could be; dst has its copy in
  // either case. Otherwise, with w = 2, an entry of 4 becomes 2.
  if (Near(w, 1.0) || Near(w, 0.0)) return false;
  for (auto& row : m->m) {
    for (double& e : row) e /= w;
  }
  Matrix3DSetFlags(m);
  return true;
}

bool Matrix3DIsIdentity(Matrix3D* m) {
  // Changes the caller's matrix: twice the identity is divided down to the identity and then
  // answers true.
  Matrix3DNormalize(m);
  return (m->flags & kMatrix3DIdentity) != 0;
}

bool Matrix3DIsUnitLinear(Matrix3D* m, bool normalise) {
  if (normalise) Matrix3DNormalize(m);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Row 3, the translation, is not looked at. Column 3 is, so a perspective term in the first
      // three rows refuses the matrix. The test trusts the flags to be current.
      if (i != j && (m->flags & (1u << (4 * i + j)))) return false;
    }
  }
  return Near(m->m[0][0], 1) && Near(m->m[1][1], 1) && Near(m->m[2][2], 1) && Near(m->m[3][3], 1);
}

bool Matrix3DEqual(Matrix3D* a, Matrix3D* b, bool normalise) {
  if (normalise) {
    // Normalising writes into both arguments, so callers that need them unchanged pass copies or
    // false.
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

double Matrix3DDeterminant(const Matrix3D& m) {
  double sum = 0;
  double sign = 1;
  for (const auto& p : kPermutations4) {
    // Each term takes one entry from each row, with columns given by the permutation. Flipping the
    // sign each time is right only because the table alternates even and odd permutations, so its
    // order matters.
    sum += sign * m.m[0][p[0]] * m.m[1][p[1]] * m.m[2][p[2]] * m.m[3][p[3]];
    sign = -sign;
  }
  return sum;
}

double Matrix3DMinor(const Matrix3D& m, int i, int j) {
  int rows[3];
  int cols[3];
  for (int k = 0, r = 0, c = 0; k < 4; ++k) {
    // Gathers the three rows and columns left after dropping i and j; dropping row 1 leaves 0, 2
    // and 3.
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

bool Matrix3DInvert(const Matrix3D& m, Matrix3D* out) {
  const double det = Matrix3DDeterminant(m);
  // A determinant within the tolerance of zero counts as singular, not just an exact zero.
  if (!std::isfinite(det) || Near(det, 0.0)) return false;
  Matrix3D r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double sign = ((i + j) % 2 == 0) ? 1.0 : -1.0;
      // The indexes are exchanged on purpose: entry [i][j] of the inverse takes the signed minor
      // of row j and column i, divided by the determinant.
      r.m[i][j] = sign * Matrix3DMinor(m, j, i) / det;
      if (!std::isfinite(r.m[i][j])) return false;
    }
  }
  Matrix3DSetFlags(&r);
  *out = r;
  return true;
}

void Matrix3DConcat(const Matrix3D& first, Matrix3D* second) {
  // Both shortcuts go by the identity flag, so a matrix whose entries were changed without
  // Matrix3DSetFlags could be skipped or overwritten.
  if (first.flags & kMatrix3DIdentity) return;
  if (second->flags & kMatrix3DIdentity) {
    *second = first;
    return;
  }
  *second = Multiply(first, *second);
}

void Matrix3DSetTranslate(Matrix3D* dst, const Vec3& v) {
  *dst = Identity3D();
  // Translation sits in row 3 because points are row vectors multiplied from the left.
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

void Matrix3DSetRotateZ(Matrix3D* dst, double degrees) {
  const double r = Pi() * degrees / 180.0;
  *dst = Identity3D();
  dst->m[0][0] = dst->m[1][1] = std::cos(r);
  // The signs agree with the 2-D rotation: at 90 degrees (1, 0, 0) goes to (0, 1, 0). The flag
  // pass also clears a cosine that is nearly zero.
  dst->m[0][1] = std::sin(r);
  dst->m[1][0] = -std::sin(r);
  Matrix3DSetFlags(dst);
}

void Matrix3DSetRotateY(Matrix3D* dst, double degrees) {
  const double r = Pi() * degrees / 180.0;
  *dst = Identity3D();
  dst->m[0][0] = dst->m[2][2] = std::cos(r);
  // The sine signs are the reverse of the other two axes, so that at 90 degrees the z axis turns
  // onto the x axis.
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

void Matrix3DSetRotateXYZ(Matrix3D* dst, double zDegrees, double yDegrees, double xDegrees) {
  Matrix3D r = Identity3D();
  Matrix3D step;
  if (zDegrees != 0) {
    Matrix3DSetRotateZ(&step, zDegrees);
    // Each step is put in front of what r already holds, so a point is turned about x first, then
    // y, then z, although z is built first. Zero angles are left out, and with all three zero the
    // result is the identity.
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

void Matrix3DSetPerspective(Matrix3D* dst, double d) {
  *dst = Identity3D();
  // Makes w equal 1 + z / d and flattens the resulting z to 0. With d = 100 a point at z = 100 has
  // w = 2, so its x and y are halved. A distance near 0 leaves the identity.
  if (!Near(d, 0.0)) {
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
  // The fixed-point input has z = 0, so row 2 of the matrix adds nothing.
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
  // Both conversions come before the write, so out stays untouched if one of them raises.
  const Fixed x = FixFromDoubleChecked(v.x);
  const Fixed y = FixFromDoubleChecked(v.y);
  *out = {x, y};
  // A positive z is reported even though x and y are usable; they are already stored if this
  // raises.
  if (v.z > 0) MatrixRangeReport(kRangeErrorCode);
}

Fixed FixFromDoubleChecked(double x) {
  if (std::isnan(x)) {
    // 0/0 from a w of 0: no position at all.
    MatrixRangeReport(kRangeErrorCode);
    return 0;
  }
  // The limit is 1000, well below the 31000 of the 2-D transforms. The report comes first, so when
  // range errors raise, no clamped value is returned.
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
  // Recorded before raising, so MatrixLastRangeError still answers after the failure has been
  // caught.
  tLastRangeError = code;
  if (tRaiseRangeErrors) RaiseFailure(code, 0);
  return code;
}

bool MatrixErrorsRaise(bool raise) {
  const bool previous = tRaiseRangeErrors;
  tRaiseRangeErrors = raise;
  // The previous setting is returned so that a caller can put it back.
  return previous;
}

int16_t MatrixLastRangeError() { return tLastRangeError; }
void MatrixClearRangeError() { tLastRangeError = 0; }

// ---- either form ----

bool MatrixIsIdentity(const AnyMatrix& m) {
  // Reads the flag without normalising, so twice the 4x4 identity is not the identity here, unlike
  // in Matrix3DIsIdentity.
  if (const auto* m3 = std::get_if<Matrix3D>(&m)) return (m3->flags & kMatrix3DIdentity) != 0;
  return std::get<Matrix>(m).isIdentity();
}

bool MatrixIsPlanarIdentity(const AnyMatrix& m) {
  const auto* m3 = std::get_if<Matrix3D>(&m);
  if (!m3) return std::get<Matrix>(m).isIdentity();
  if (m3->flags & kMatrix3DIdentity) return true;
  constexpr uint32_t kAllowed = 0x1 | 0x20 | 0xF00 | 0x8000;  // m00, m11, row 2, m33
  // The low sixteen flag bits stand for the entries. Row 2 may hold anything because it multiplies
  // z, which is 0 for planar points.
  if ((m3->flags & 0xFFFFu) & ~kAllowed) return false;
  return Near(m3->m[0][0], 1) && Near(m3->m[1][1], 1) && Near(m3->m[3][3], 1);
}

void MatrixTo3D(const AnyMatrix& m, Matrix3D* dst) {
  if (const auto* m3 = std::get_if<Matrix3D>(&m)) {
    *dst = *m3;
    return;
  }
  const Matrix& m2 = std::get<Matrix>(m);
  Matrix3D r = Identity3D();
  // The 2-D entries go to the x and y rows and columns, and tx and ty to row 3. The rest stays the
  // identity, so z passes through unchanged.
  r.m[0][0] = m2.real(kMa);
  r.m[0][1] = m2.real(kMb);
  r.m[1][0] = m2.real(kMc);
  r.m[1][1] = m2.real(kMd);
  r.m[3][0] = m2.real(kMtx);
  r.m[3][1] = m2.real(kMty);
  Matrix3DSetFlags(&r);
  *dst = r;
}

void MatrixPromote3D(AnyMatrix* m) {
  if (std::holds_alternative<Matrix3D>(*m)) return;
  // The result is built apart and then replaces the held form, because the assignment ends the
  // Matrix that MatrixTo3D reads.
  Matrix3D r;
  MatrixTo3D(*m, &r);
  *m = r;
}

void MatrixFrom3D(const AnyMatrix& m, Matrix* out) {
  const auto* m3 = std::get_if<Matrix3D>(&m);
  if (!m3) {
    *out = std::get<Matrix>(m);
    return;
  }
  Matrix3D n = *m3;
  // The 2-D form has no w, so it is divided out of a copy first. Row 2, column 2 and the
  // perspective column are then dropped, so a matrix that uses them does not survive the trip
  // unchanged.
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

void Matrix3DConcatInto2D(const Matrix3D& first, AnyMatrix* second) {
  if (auto* s3 = std::get_if<Matrix3D>(second)) {
    Matrix3DConcat(first, s3);
    return;
  }
  Matrix3D lifted;
  MatrixTo3D(*second, &lifted);
  // The product is formed in full in 4x4 and reduced only afterwards. second stays 2-D, so
  // perspective or depth in first is lost here.
  Matrix3DConcat(first, &lifted);
  Matrix back;
  MatrixFrom3D(lifted, &back);
  *second = back;
}

bool Matrix3DEqualMatrix(const Matrix3D& a, const AnyMatrix& b) {
  Matrix3D ca = a;
  Matrix3D lifted;
  MatrixTo3D(b, &lifted);
  // Compared without normalising, so matrices that differ by a common factor are unequal. The
  // copies are needed because Matrix3DEqual takes pointers it may write through.
  return Matrix3DEqual(&ca, &lifted, false);
}

void MatrixSetFlags(AnyMatrix* m, bool tryFixed) {
  if (auto* m3 = std::get_if<Matrix3D>(m)) {
    // tryFixed has no meaning for the 4x4 form and is ignored.
    Matrix3DSetFlags(m3);
  } else {
    MatrixSetFlags(&std::get<Matrix>(*m), tryFixed);
  }
}

bool MatrixEqual(const AnyMatrix& m1, const AnyMatrix& m2) {
  // If either side is 4x4 the comparison is within the tolerance and a 2-D side's fixed or
  // floating form no longer matters; two 2-D matrices must match exactly.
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

void MatrixConcat(const AnyMatrix& m, AnyMatrix* other) {
  // The form of other decides the form of the result: a 4x4 stays 4x4 and a 2-D stays 2-D,
  // whatever m is.
  if (auto* o3 = std::get_if<Matrix3D>(other)) {
    Matrix3DConcatFrom2D(m, o3);
  } else if (const auto* m3 = std::get_if<Matrix3D>(&m)) {
    Matrix3DConcatInto2D(*m3, other);
  } else {
    MatrixConcat(std::get<Matrix>(m), &std::get<Matrix>(*other));
  }
}

bool MatrixInvert(const AnyMatrix& m, AnyMatrix* out) {
  if (const auto* m3 = std::get_if<Matrix3D>(&m)) {
    Matrix3D r;
    // The inverse has the same form as m, whatever out held before, and out is left alone when
    // there is no inverse.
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
    // The forms limit their results differently: this branch clamps at 1000 and records a range
    // error, while the 2-D branch sets the clamp flag.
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

void MatrixTransformRect(const AnyMatrix& m, const FixRect& r, FixPoint out[4]) {
  MatrixTransformPoint(m, r.left, r.top, &out[0]);
  MatrixTransformPoint(m, r.right, r.top, &out[1]);
  MatrixTransformPoint(m, r.right, r.bottom, &out[2]);
  MatrixTransformPoint(m, r.left, r.bottom, &out[3]);
}

bool MatrixTransformBounds(const AnyMatrix& m, const FixRect& r, FixRect* out) {
  if (const auto* m3 = std::get_if<Matrix3D>(&m)) {
    // For the 4x4 form the box is given just for a flagged identity. On false, out is not written
    // and the caller has to work from the four corners.
    if (!(m3->flags & kMatrix3DIdentity)) return false;
    *out = r;
    return true;
  }
  return MatrixTransformBounds(std::get<Matrix>(m), r, out);
}

}  // namespace kip
