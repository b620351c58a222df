// The 2-D affine matrix in fixed or floating form.
#include <cmath>
#include <utility>

#include "fixed_ops.h"
#include "kip/runtime/matrix.h"

namespace kip {

namespace {

constexpr uint16_t kValueBits[6] = {kMatrixA, kMatrixB, kMatrixC, kMatrixD, kMatrixTx, kMatrixTy};

thread_local bool tClampFlag = false;

constexpr Matrix MakeIdentity(bool floating) {
  Matrix m;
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
  if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return false;
  const int32_t t = static_cast<int32_t>(scaled);
  return t / 65536.0 == static_cast<double>(f);
}

// A concatenation product that FixedMulChecked would let pass, or false.
bool CheckedProduct(Fixed a, Fixed b, int64_t* out) {
  const int64_t p = fixed_ops::MulRound(a, b);
  if (p > 2147483647 || p < -2147483647) return false;
  *out = p;
  return true;
}

// a*b + c*d with both products and their sum within +-2147483647.
bool CheckedSumOfProducts(Fixed a, Fixed b, Fixed c, Fixed d, Fixed* out) {
  int64_t p;
  int64_t q;
  if (!CheckedProduct(a, b, &p) || !CheckedProduct(c, d, &q)) return false;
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
  const int64_t integerPart = s >> 16;
  if (integerPart > 32767 || integerPart < -32767) return false;
  *out = static_cast<Fixed>(s);
  return true;
}

bool FitsInt32(double v) { return v > -2147483649.0 && v < 2147483648.0; }

}  // namespace

const Matrix& MatrixFixedIdentity() { return kFixedIdentity; }
const Matrix& MatrixFloatIdentity() { return kFloatIdentity; }
void MatrixInitIdentities() {}

void MatrixSetFlags(Matrix* m, bool tryFixed) {
  m->form = 0;
  if (m->isFloat()) {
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
  if (flags == (kMatrixA | kMatrixD) && m->v[kMa] == kFixedOne && m->v[kMd] == kFixedOne) {
    flags |= kMatrixIdentity;
  }
  m->flags = flags;
}

bool MatrixFloatToFixed(Matrix* m, bool force) {
  if (!m->isFloat()) return true;
  if (!force) {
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
  Matrix r = m;
  if (!m.isFloat()) {
    for (int i = 0; i < 6; ++i) r.setFl(i, static_cast<float>(FixedToDouble(m.fx(i))));
  }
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
  MatrixSetFlags(m, true);
}

void MatrixSetRotate(Matrix* m, Fixed angle) {
  *m = kFixedIdentity;
  const Fixed c = FixedCosDeg(angle);
  const Fixed s = FixedSinDeg(angle);
  m->setFx(kMa, c);
  m->setFx(kMd, c);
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
  m->setFx(kMc, c);
  m->setFx(kMb, b);
  MatrixSetFlags(m, true);
}

bool MatrixEqual(const Matrix& m1, const Matrix& m2) {
  if (m1.flags != m2.flags) return false;
  for (int i = 0; i < 6; ++i) {
    if (m1.isFloat() ? !(m1.fl(i) == m2.fl(i)) : m1.v[i] != m2.v[i]) return false;
  }
  return true;
}

bool MatrixIsUnitLinear(const Matrix& m) {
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
  const bool turns = (m.flags & (kMatrixB | kMatrixC)) != 0;
  const bool scales = (m.flags & (kMatrixA | kMatrixD)) != 0;
  if (turns && scales) return false;  // rotation or skew: the box is not the image
  FixRect src = r;
  int sx = kMa;
  int sy = kMd;
  if (turns) {  // a quarter turn or a mirror across a diagonal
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
  if (box.right < box.left) std::swap(box.left, box.right);
  if (box.top < box.bottom) std::swap(box.bottom, box.top);
  *out = box;
  return true;
}

// ---- concatenation and inversion ----

void MatrixConcat(const Matrix& m, Matrix* other) {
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
  if (det == 0) return false;
  const double f = 1.0 / det;
  const double raw[6] = {m.fx(kMd) * f + 0.5,  m.fx(kMb) * -f + 0.5, m.fx(kMc) * -f + 0.5,
                         m.fx(kMa) * f + 0.5,  0, 0};
  const double txInv = -f * (d * tx - c * ty) * 65536.0;
  const double tyInv = f * (b * tx - a * ty) * 65536.0;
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
  for (int i = 0; i < 4; ++i) r.v[i] = static_cast<Fixed>(raw[i]);  // truncated toward zero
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
  const double det = b * c - a * d;
  if (det == 0 || !std::isfinite(det)) return false;
  const double g = 1.0 / det;
  const double h = -g;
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
  MatrixSetFlags(&r, true);
  *out = r;
  return true;
}

}  // namespace kip
