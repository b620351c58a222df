// 2-D and 4x4 matrices: construction flags, composition, inversion, the
// overflow fall-back to floating point, clamping, range errors, and the
// hand-over between the two forms.
#include "kip/runtime/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kip/runtime/failure.h"
#include "kip/testing/fixed_number.h"

namespace kip {
namespace {

using ::kip::testing::F;

Matrix Scale(double sx, double sy) {
  Matrix m;
  MatrixSetScale(&m, F(sx), F(sy));
  return m;
}

Matrix Translate(double tx, double ty) {
  Matrix m;
  MatrixSetTranslate(&m, F(tx), F(ty));
  return m;
}

Matrix Rotate(double degrees) {
  Matrix m;
  MatrixSetRotate(&m, F(degrees));
  return m;
}

// Fixed matrix with the given values (flags recomputed).
Matrix Fixed6(double a, double b, double c, double d, double tx, double ty) {
  Matrix m;
  const double v[6] = {a, b, c, d, tx, ty};
  for (int i = 0; i < 6; ++i) m.setFx(i, F(v[i]));
  MatrixSetFlags(&m, false);
  return m;
}

Matrix Float6(float a, float b, float c, float d, float tx, float ty) {
  Matrix m;
  m.flags = kMatrixFloat;
  const float v[6] = {a, b, c, d, tx, ty};
  for (int i = 0; i < 6; ++i) m.setFl(i, v[i]);
  MatrixSetFlags(&m, false);
  return m;
}

FixPoint Apply(const Matrix& m, double x, double y) {
  FixPoint p;
  MatrixTransformPoint(m, F(x), F(y), &p);
  return p;
}

class MatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MatrixTakeClampFlag();
    MatrixClearRangeError();
  }
  void TearDown() override { MatrixErrorsRaise(false); }
};

TEST_F(MatrixTest, ConstructionFlags) {
  struct Case {
    const char* name;
    Matrix m;
    uint16_t flags;
  };
  const Case cases[] = {
      {"scale 1,1", Scale(1, 1), 0x490},
      {"scale 2,1", Scale(2, 1), 0x90},
      {"rotate 90", Rotate(90), 0x60},
      {"rotate 0", Rotate(0), 0x490},
      {"translate", Translate(3, 0), 0x190},
      {"skew", [] { Matrix m; MatrixSetSkew(&m, F(0.5), 0); return m; }(), 0xD0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.m.flags, c.flags) << c.name;
  const Matrix r = Rotate(90);
  EXPECT_EQ(r.fx(kMa), 0);
  EXPECT_EQ(r.fx(kMd), 0);
  EXPECT_EQ(r.fx(kMb), kFixedOne);
  EXPECT_EQ(r.fx(kMc), -kFixedOne);
  EXPECT_EQ(MatrixFixedIdentity().flags, 0x490);
  EXPECT_EQ(MatrixFloatIdentity().flags, 0xC90);
}

TEST_F(MatrixTest, FloatingMatricesReturnToFixedWhenExact) {
  Matrix m;
  MatrixSetScaleFloat(&m, 1000.0f, 1000.0f);
  EXPECT_FALSE(m.isFloat());
  EXPECT_EQ(m.fx(kMa), F(1000.0));
  EXPECT_EQ(m.flags, 0x90);

  // Every float from 512 up is a multiple of 2^-14, so 1000.1f converts
  // exactly too; 0.1f does not, which keeps the whole matrix floating.
  MatrixSetScaleFloat(&m, 1000.1f, 1000.1f);
  EXPECT_FALSE(m.isFloat());
  MatrixSetScaleFloat(&m, 1000.1f, 0.1f);
  EXPECT_TRUE(m.isFloat());
  EXPECT_EQ(m.flags, 0x890);  // a floating matrix never carries the identity bit
  EXPECT_EQ(Apply(m, 40.0, 0).x, F(31000.0));
  EXPECT_TRUE(MatrixTakeClampFlag());
  EXPECT_FALSE(MatrixTakeClampFlag());  // taking clears it

  Matrix z = Float6(-0.0f, 0, 0, 1.0f, 0, 0);
  MatrixSetFlags(&z, false);
  EXPECT_EQ(z.flags, 0x880);
  EXPECT_FALSE(std::signbit(z.fl(kMa)));  // -0.0 becomes +0.0

  Matrix f;
  MatrixToFloat(Scale(2, 3), &f);
  EXPECT_EQ(f.flags, 0x890);
  EXPECT_EQ(f.fl(kMd), 3.0f);
  EXPECT_TRUE(MatrixFloatToFixed(&f, false));
  EXPECT_TRUE(MatrixEqual(f, Scale(2, 3)));
  Matrix g = Float6(0.1f, 0, 0, 1, 0, 0);
  EXPECT_FALSE(MatrixFloatToFixed(&g, false));
  EXPECT_TRUE(MatrixFloatToFixed(&g, true));
  EXPECT_EQ(g.fx(kMa), F(0.1));
}

TEST_F(MatrixTest, CompositionTable) {
  struct Case {
    const char* name;
    Matrix first;
    Matrix second;
    double x, y;       // point
    double ex, ey;     // expected image
    bool floating;     // the product falls back to floating point
  };
  const Case cases[] = {
      {"translate then scale", Translate(10, 0), Scale(2, 2), 1, 1, 22, 2, false},
      {"scale then translate", Scale(2, 2), Translate(10, 0), 1, 1, 12, 2, false},
      {"rotate then translate", Rotate(90), Translate(5, 5), 1, 0, 5, 6, false},
      {"identity first", MatrixFixedIdentity(), Scale(3, 3), 1, 2, 3, 6, false},
      {"identity second", Scale(3, 3), MatrixFixedIdentity(), 1, 2, 3, 6, false},
      {"two scales of 2 stay fixed", Scale(2, 2), Scale(2, 2), 1, 1, 4, 4, false},
      // 300 * 300 overflows the product: floating point takes over.
      {"two scales of 300", Scale(300, 300), Scale(300, 300), 0.25, 0, 22500, 0, true},
      // Each product fits but their sum (40000.0) does not.
      {"sum of products overflows", Fixed6(200, 200, 0, 1, 0, 0), Fixed6(100, 0, 100, 1, 0, 0), 0.125, 0.125,
       5012.5, 25.125, true},
      // The translation passes 32767.
      {"translation overflows", Translate(30000, 0), Translate(30000, 0), 0, 0, 31000, 0, true},
      {"fixed then floating", Scale(2, 2), Float6(0.1f, 0, 0, 0.1f, 0, 0), 10, 10, 2, 2, true},
  };
  for (const Case& c : cases) {
    Matrix product = c.second;
    MatrixConcat(c.first, &product);
    EXPECT_EQ(product.isFloat(), c.floating) << c.name;
    const FixPoint p = Apply(product, c.x, c.y);
    EXPECT_NEAR(FixedToDouble(p.x), c.ex, 1e-3) << c.name;
    EXPECT_NEAR(FixedToDouble(p.y), c.ey, 1e-3) << c.name;
  }
  Matrix big = Scale(300, 300);
  MatrixConcat(Scale(300, 300), &big);
  EXPECT_EQ(big.fl(kMa), 90000.0f);
  EXPECT_EQ(big.flags, 0x890);
}

TEST_F(MatrixTest, InversionTable) {
  struct Case {
    const char* name;
    Matrix m;
    bool invertible;
    double tolerance = 2e-3;  // of the round trip
  };
  const Case cases[] = {
      {"scale 2,4", Scale(2, 4), true},
      {"rotate 30 and move", [] { Matrix m = Rotate(30); MatrixConcat(Translate(7, -3), &m); return m; }(), true},
      {"skew", Fixed6(1, 0.25, -0.5, 1, 3, 4), true},
      {"singular fixed", Fixed6(1, 1, 1, 1, 0, 0), false},
      {"singular float", Float6(1, 1, 1, 1, 0, 0), false},
      {"zero", Fixed6(0, 0, 0, 0, 5, 5), false},
      {"floating", Float6(3.1f, 0, 0, 0.3f, 10, 20), true},
      // The inverse of a scale of 1/65536 does not fit fixed point: it comes
      // back floating instead of wrapping.
      {"tiny scale", [] { Matrix m; MatrixSetScale(&m, 1, 1); return m; }(), true, 0.5},
      {"nan", Float6(std::nanf(""), 0, 0, 1, 0, 0), false},
      {"inverse beyond the float range", Float6(1e-39f, 0, 0, 1e-39f, 0, 0), false},
  };
  for (const Case& c : cases) {
    Matrix inv;
    ASSERT_EQ(MatrixInvert(c.m, &inv), c.invertible) << c.name;
    if (!c.invertible) continue;
    // m followed by its inverse maps points back.
    for (double x : {-50.0, 0.0, 3.5}) {
      for (double y : {-2.0, 0.0, 40.0}) {
        const FixPoint p = Apply(c.m, x, y);
        FixPoint back;
        MatrixTransformPoint(inv, p.x, p.y, &back);
        EXPECT_NEAR(FixedToDouble(back.x), x, c.tolerance) << c.name;
        EXPECT_NEAR(FixedToDouble(back.y), y, c.tolerance) << c.name;
      }
    }
  }
  Matrix inv;
  ASSERT_TRUE(MatrixInvert(Scale(2, 4), &inv));
  EXPECT_TRUE(MatrixEqual(inv, Scale(0.5, 0.25)));
  Matrix tiny;
  MatrixSetScale(&tiny, 1, 1);
  ASSERT_TRUE(MatrixInvert(tiny, &inv));
  EXPECT_TRUE(inv.isFloat());
  EXPECT_EQ(inv.fl(kMa), 65536.0f);
  ASSERT_TRUE(MatrixInvert(MatrixFixedIdentity(), &inv));
  EXPECT_EQ(inv.flags, 0x490);
}

// Inverses whose entries are exact in 16.16 come out exact, negative entries
// included: the matrix followed by its inverse is the identity, entry for
// entry, both ways round.
TEST_F(MatrixTest, InverseOfExactMatricesGivesIdentityProduct) {
  struct Case {
    const char* name;
    Matrix m;
  };
  auto moved = [](Matrix m, double tx, double ty) {
    MatrixConcat(Translate(tx, ty), &m);
    return m;
  };
  const Case cases[] = {
      {"rotate 90", Rotate(90)},
      {"rotate 180", Rotate(180)},
      {"rotate 270", Rotate(270)},
      {"rotate -90", Rotate(-90)},
      {"rotate 90 and move", moved(Rotate(90), 12, -7.5)},
      {"rotate 270 and move", moved(Rotate(270), -3, 40)},
      {"scale 2,4", Scale(2, 4)},
      {"scale -2,0.5", Scale(-2, 0.5)},
      {"scale -0.25,-8 and move", moved(Scale(-0.25, -8), 5, 6)},
      {"mirror", Scale(-1, 1)},
      {"shear x", Fixed6(1, 0, 0.5, 1, 0, 0)},
      {"shear y", Fixed6(1, -0.25, 0, 1, 0, 0)},
      {"shear -x and move", Fixed6(1, 0, -2, 1, 10, -20)},
      {"shear and mirror", Fixed6(-1, 0, 0.75, 1, 0, 0)},
  };
  for (const Case& c : cases) {
    Matrix inv;
    ASSERT_TRUE(MatrixInvert(c.m, &inv)) << c.name;
    ASSERT_FALSE(inv.isFloat()) << c.name;
    Matrix product = inv;
    MatrixConcat(c.m, &product);
    Matrix other = c.m;
    MatrixConcat(inv, &other);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(product.fx(i), MatrixFixedIdentity().fx(i)) << c.name << " entry " << i;
      EXPECT_EQ(other.fx(i), MatrixFixedIdentity().fx(i)) << c.name << " entry " << i << " (inverse first)";
    }
  }
  // The inverse of a 90-degree rotation holds -1 exactly, not one unit less.
  Matrix inv;
  ASSERT_TRUE(MatrixInvert(Rotate(90), &inv));
  EXPECT_EQ(inv.fx(kMa), 0);
  EXPECT_EQ(inv.fx(kMb), F(-1));
  EXPECT_EQ(inv.fx(kMc), F(1));
  EXPECT_EQ(inv.fx(kMd), 0);
  // Halves of a unit round away from zero on both sides: 1/3 of a unit per
  // entry is never exact, and the two signs answer the same magnitude.
  Matrix a, b;
  ASSERT_TRUE(MatrixInvert(Scale(3, 3), &a));
  ASSERT_TRUE(MatrixInvert(Scale(-3, -3), &b));
  EXPECT_EQ(a.fx(kMa), -b.fx(kMa));
  EXPECT_EQ(a.fx(kMd), -b.fx(kMd));
}

TEST_F(MatrixTest, FixedTransformSaturatesInsteadOfWrapping) {
  // 300 * 200 = 60000 does not fit 16.16; the coordinate saturates at
  // 32767.0 and the clamp flag is set, as the floating path does.
  FixPoint p = Apply(Scale(300, 300), 200, -200);
  EXPECT_EQ(p.x, F(32767.0));
  EXPECT_EQ(p.y, F(-32767.0));
  EXPECT_TRUE(MatrixTakeClampFlag());
  // Products that cancel are computed exactly.
  p = Apply(Fixed6(300, 0, -300, 1, 0, 0), 200, 200);
  EXPECT_EQ(p.x, 0);
  EXPECT_FALSE(MatrixTakeClampFlag());
  // A translation pushing a coordinate past the range.
  p = Apply(Translate(32000, 0), 32000, 0);
  EXPECT_EQ(p.x, F(32767.0));
  EXPECT_TRUE(MatrixTakeClampFlag());
  FixPoint v;
  MatrixTransformVector(Translate(32000, 0), F(32000.0), 0, &v);
  EXPECT_EQ(v.x, F(32000.0));
  EXPECT_FALSE(MatrixTakeClampFlag());
}

TEST_F(MatrixTest, FloatingTransformClampsInfinityAndNaN) {
  const Matrix inf = Float6(INFINITY, 0, 0, 1, 0, 0);
  FixPoint p = Apply(inf, 1, 1);
  EXPECT_EQ(p.x, F(31000.0));
  EXPECT_EQ(p.y, F(1.0));
  EXPECT_TRUE(MatrixTakeClampFlag());
  p = Apply(inf, 0, 1);  // inf * 0 is NaN: no position, 0 and the flag
  EXPECT_EQ(p.x, 0);
  EXPECT_TRUE(MatrixTakeClampFlag());
  Matrix product = Scale(2, 2);
  MatrixConcat(inf, &product);
  EXPECT_TRUE(product.isFloat());
}

TEST_F(MatrixTest, TransformBounds) {
  const FixRect r{F(1), F(2), F(3), F(5)};
  FixRect out;
  ASSERT_TRUE(MatrixTransformBounds(Rotate(90), r, &out));
  // (x, y) -> (-y, x)
  EXPECT_EQ(out.left, F(-5));
  EXPECT_EQ(out.bottom, F(1));
  EXPECT_EQ(out.right, F(-2));
  EXPECT_EQ(out.top, F(3));
  EXPECT_FALSE(MatrixTransformBounds(Rotate(45), r, &out));
  ASSERT_TRUE(MatrixTransformBounds(Scale(-2, 1), r, &out));
  EXPECT_EQ(out.left, F(-6));
  EXPECT_EQ(out.right, F(-2));
  ASSERT_TRUE(MatrixTransformBounds(Float6(0.5f, 0, 0, 2, 1, 1), r, &out));
  EXPECT_EQ(out.left, F(1.5));
  EXPECT_EQ(out.top, F(11));
  EXPECT_FALSE(MatrixTransformBounds(Float6(20000, 0, 0, 1, 0, 0), r, &out));

  FixPoint corners[4];
  MatrixTransformRect(Translate(1, 1), r, corners);
  EXPECT_EQ(corners[0], (FixPoint{F(2), F(6)}));
  EXPECT_EQ(corners[2], (FixPoint{F(4), F(3)}));
}

// Random fixed matrices: the product maps points as the two factors applied
// in turn (within rounding), and the inverse undoes the matrix.
TEST_F(MatrixTest, RandomCompositionAgreesWithSuccessiveTransforms) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coef(-3.0, 3.0);
  std::uniform_real_distribution<double> move(-100.0, 100.0);
  for (int i = 0; i < 2000; ++i) {
    const Matrix m1 = Fixed6(coef(rng), coef(rng), coef(rng), coef(rng), move(rng), move(rng));
    const Matrix m2 = Fixed6(coef(rng), coef(rng), coef(rng), coef(rng), move(rng), move(rng));
    Matrix product = m2;
    MatrixConcat(m1, &product);
    const double x = move(rng);
    const double y = move(rng);
    const FixPoint step = Apply(m1, x, y);
    FixPoint twice;
    MatrixTransformPoint(m2, step.x, step.y, &twice);
    const FixPoint once = Apply(product, x, y);
    ASSERT_NEAR(FixedToDouble(once.x), FixedToDouble(twice.x), 0.05);
    ASSERT_NEAR(FixedToDouble(once.y), FixedToDouble(twice.y), 0.05);
    Matrix inv;
    if (MatrixInvert(m1, &inv)) {
      Matrix roundTrip = inv;
      MatrixConcat(m1, &roundTrip);
      const FixPoint back = Apply(roundTrip, x, y);
      const double det = std::fabs(m1.real(kMa) * m1.real(kMd) - m1.real(kMb) * m1.real(kMc));
      if (det > 0.05) {
        ASSERT_NEAR(FixedToDouble(back.x), x, 0.05 + 0.02 / det);
        ASSERT_NEAR(FixedToDouble(back.y), y, 0.05 + 0.02 / det);
      }
    }
  }
}

// ---- the 4x4 form ----

TEST_F(MatrixTest, PerspectiveConstruction) {
  Matrix3D r;
  Matrix3DSetRotateZ(&r, 90);
  EXPECT_EQ(r.m[0][0], 0.0);
  EXPECT_EQ(r.m[1][1], 0.0);
  EXPECT_EQ(r.flags, kMatrix3DForm | 0x2 | 0x10 | 0x400 | 0x8000);
  Vec3 v;
  Matrix3DTransformPoint(r, Vec3{1, 0, 0}, &v);
  EXPECT_EQ(v.x, 0.0);
  EXPECT_EQ(v.y, 1.0);
  EXPECT_EQ(v.z, 0.0);

  Matrix3DSetRotateXYZ(&r, 0, 0, 0);
  EXPECT_TRUE(r.flags & kMatrix3DIdentity);
  EXPECT_EQ(Matrix3DIdentity().flags, 0x60008421u);

  // x first, then y, then z.
  Matrix3D xyz;
  Matrix3DSetRotateXYZ(&xyz, 90, 0, 90);
  Matrix3DTransformPoint(xyz, Vec3{0, 1, 0}, &v);  // x: (0,1,0) -> (0,0,1); z leaves it
  EXPECT_NEAR(v.x, 0, 1e-12);
  EXPECT_NEAR(v.y, 0, 1e-12);
  EXPECT_NEAR(v.z, 1, 1e-12);

  Matrix3D n;
  Matrix3DSetScale(&n, 2, 2, 2);
  n.m[3][3] = 2;
  Matrix3DSetFlags(&n);
  ASSERT_TRUE(Matrix3DNormalize(&n));
  EXPECT_EQ(n.m[0][0], 1.0);
  EXPECT_EQ(n.m[3][3], 1.0);
  EXPECT_TRUE(n.flags & kMatrix3DIdentity);
  Matrix3D before = n;
  EXPECT_FALSE(Matrix3DNormalize(&n));
  EXPECT_TRUE(Matrix3DEqual(&before, &n, false));
}

TEST_F(MatrixTest, PerspectiveInversion) {
  Matrix3D s;
  Matrix3DSetScale(&s, 2, 4, 8);
  Matrix3D inv;
  ASSERT_TRUE(Matrix3DInvert(s, &inv));
  EXPECT_EQ(inv.m[0][0], 0.5);
  EXPECT_EQ(inv.m[1][1], 0.25);
  EXPECT_EQ(inv.m[2][2], 0.125);
  Matrix3DSetScale(&s, 1e-5, 1e-5, 1e-5);  // determinant 1e-15
  EXPECT_FALSE(Matrix3DInvert(s, &inv));
  Matrix3DSetScale(&s, NAN, 1, 1);
  EXPECT_FALSE(Matrix3DInvert(s, &inv));

  // Random well-conditioned matrices: the determinant matches elimination
  // and m x inverse is the identity.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> e(-2.0, 2.0);
  for (int k = 0; k < 300; ++k) {
    Matrix3D m;
    for (auto& row : m.m) {
      for (double& x : row) x = e(rng);
    }
    for (int i = 0; i < 4; ++i) m.m[i][i] += 5;  // diagonally dominant
    Matrix3DSetFlags(&m);
    long double a[4][4];
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) a[i][j] = m.m[i][j];
    }
    long double det = 1;
    for (int c = 0; c < 4; ++c) {
      det *= a[c][c];
      for (int r = c + 1; r < 4; ++r) {
        const long double f = a[r][c] / a[c][c];
        for (int j = c; j < 4; ++j) a[r][j] -= f * a[c][j];
      }
    }
    ASSERT_NEAR(Matrix3DDeterminant(m), static_cast<double>(det), 1e-9 * std::fabs(static_cast<double>(det)));
    ASSERT_TRUE(Matrix3DInvert(m, &inv));
    Matrix3D product = inv;
    Matrix3DConcat(m, &product);
    ASSERT_TRUE(product.flags & kMatrix3DIdentity) << k;
  }
}

TEST_F(MatrixTest, RangeErrors) {
  Matrix3D t;
  Matrix3DSetTranslate(&t, Vec3{1500, 0, 0});
  FixPoint p;
  Matrix3DTransformPointFixed(t, 0, F(2), &p);
  EXPECT_EQ(p.x, F(1000.0));
  EXPECT_EQ(p.y, F(2.0));
  EXPECT_EQ(MatrixLastRangeError(), 12060);

  MatrixClearRangeError();
  EXPECT_FALSE(MatrixErrorsRaise(true));
  const CaughtFailure caught = CatchFailure([&] { Matrix3DTransformPointFixed(t, 0, 0, &p); });
  EXPECT_TRUE(caught.failed);
  EXPECT_EQ(caught.code, 12060);
  EXPECT_TRUE(MatrixErrorsRaise(false));

  // A w of 0: infinite coordinates are clamped with a range error; 0/0
  // gives no position (0), also with a range error.
  Matrix3D persp;
  Matrix3DSetPerspective(&persp, 10);
  persp.m[3][3] = 0;  // w = z/10 = 0 in the plane
  Matrix3DSetFlags(&persp);
  MatrixClearRangeError();
  Matrix3DTransformPointFixed(persp, F(3), F(-3), &p);
  EXPECT_EQ(p.x, F(1000.0));
  EXPECT_EQ(p.y, F(-1000.0));
  EXPECT_EQ(MatrixLastRangeError(), 12060);
  Matrix3DTransformPointFixed(persp, 0, 0, &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);

  // z in front of the plane is reported, the point kept.
  Matrix3D lift;
  Matrix3DSetTranslate(&lift, Vec3{0, 0, 5});
  MatrixClearRangeError();
  Matrix3DTransformPointFixed(lift, F(1), F(1), &p);
  EXPECT_EQ(p, (FixPoint{F(1), F(1)}));
  EXPECT_EQ(MatrixLastRangeError(), 12060);
}

TEST_F(MatrixTest, PerspectiveProjection) {
  Matrix3D rot;
  Matrix3DSetRotateY(&rot, 60);
  Matrix3D persp;
  Matrix3DSetPerspective(&persp, 100);
  EXPECT_EQ(persp.m[2][2], 0.0);
  EXPECT_EQ(persp.m[2][3], 0.01);
  Matrix3DConcat(rot, &persp);  // rotate, then project
  FixPoint p;
  MatrixClearRangeError();
  Matrix3DTransformPointFixed(persp, F(10), F(10), &p);
  // (10, 10, 0) rotated about y: x = 10 cos 60 = 5, z = -10 sin 60; w = 1 + z/100.
  const double w = 1 - 10 * std::sin(M_PI / 3) / 100;
  EXPECT_NEAR(FixedToDouble(p.x), 5 / w, 1e-4);
  EXPECT_NEAR(FixedToDouble(p.y), 10 / w, 1e-4);
  EXPECT_EQ(MatrixLastRangeError(), 0);
}

TEST_F(MatrixTest, EitherFormHandsOver) {
  const Matrix s23 = Scale(2, 3);
  Matrix3D lifted;
  MatrixTo3D(s23, &lifted);
  EXPECT_EQ(lifted.m[0][0], 2.0);
  EXPECT_EQ(lifted.m[1][1], 3.0);
  Matrix back;
  MatrixFrom3D(lifted, &back);
  EXPECT_FALSE(back.isFloat());
  EXPECT_TRUE(MatrixEqual(back, s23));
  EXPECT_TRUE(MatrixEqual(AnyMatrix(lifted), AnyMatrix(s23)));
  EXPECT_TRUE(MatrixEqual(AnyMatrix(s23), AnyMatrix(lifted)));

  AnyMatrix any = s23;
  MatrixPromote3D(&any);
  ASSERT_TRUE(std::holds_alternative<Matrix3D>(any));
  FixPoint p;
  MatrixTransformPoint(any, F(1), F(1), &p);
  EXPECT_EQ(p, (FixPoint{F(2), F(3)}));

  // A 2-D first operand onto a 4x4 second: the second stays 4x4.
  AnyMatrix other = lifted;
  MatrixConcat(AnyMatrix(Translate(1, 0)), &other);
  ASSERT_TRUE(std::holds_alternative<Matrix3D>(other));
  MatrixTransformPoint(other, 0, 0, &p);
  EXPECT_EQ(p, (FixPoint{F(2), 0}));
  // A 4x4 first operand onto a 2-D second: the second stays 2-D, the
  // perspective part is dropped.
  Matrix3D persp;
  Matrix3DSetPerspective(&persp, 50);
  AnyMatrix flat = Translate(5, 0);
  MatrixConcat(AnyMatrix(persp), &flat);
  ASSERT_TRUE(std::holds_alternative<Matrix>(flat));
  EXPECT_TRUE(MatrixEqual(std::get<Matrix>(flat), Translate(5, 0)));

  AnyMatrix inv;
  ASSERT_TRUE(MatrixInvert(AnyMatrix(lifted), &inv));
  ASSERT_TRUE(std::holds_alternative<Matrix3D>(inv));
  EXPECT_NEAR(std::get<Matrix3D>(inv).m[1][1], 1.0 / 3.0, 1e-15);

  EXPECT_TRUE(MatrixIsPlanarIdentity(AnyMatrix(persp)));
  EXPECT_FALSE(MatrixIsIdentity(AnyMatrix(persp)));
  EXPECT_TRUE(MatrixIsUnitLinear(AnyMatrix(Translate(3, 4))));
  MatrixSetIdentityKeepForm(&other);
  EXPECT_TRUE(MatrixIsIdentity(other));
  EXPECT_TRUE(std::holds_alternative<Matrix3D>(other));
  FixRect box;
  EXPECT_FALSE(MatrixTransformBounds(AnyMatrix(persp), FixRect{0, 0, F(1), F(1)}, &box));
}

}  // namespace
}  // namespace kip
