// Boxed numbers, rectangles, points and transforms.
#include "kip/runtime/value_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kip/runtime/failure.h"
#include "kip/runtime/serialize.h"
#include "leak_checked_test.h"

namespace kip {
namespace {

class ValueClassesTest : public testing::LeakCheckedTest {
 protected:
  void SetUp() override {
    InstallSerialization();
    // Taken after InstallSerialization, so that objects the installation leaves alive belong to
    // the starting count.
    live_ = ObjectLiveCount();
  }
};

TEST_F(ValueClassesTest, IntegersAndFixedNumbersAreInterned) {
  // The constructor's result carries no reference for the caller; this retain is what brings the
  // count to 1, and the second request below must leave it there.
  Obj seven = ObjectRetain(NewXIntegerValue(7));
  EXPECT_EQ(NewXIntegerValue(7), seven);  // the live one, no reference added
  EXPECT_EQ(seven->count, 1);
  Obj fixed7 = ObjectRetain(NewMRealValue(7));
  EXPECT_NE(fixed7, seven);  // another class, another table
  ObjectRelease(fixed7);
  ObjectRelease(seven);
  // After the last release a new object is made for the value.
  Obj again = ObjectRetain(NewXIntegerValue(7));
  // Checks the value rather than the pointer, since the allocator may hand out the old address
  // again.
  EXPECT_EQ(Send<sel::XNumGetInteger_t>(again), 7);
  ObjectRelease(again);
}

TEST_F(ValueClassesTest, NumberConversions) {
  struct Case {
    Obj number;
    int32_t integer;
    Fixed fixed;
  };
  // The cases below hold bare pointers, so these references must last until the loop at the end of
  // the test.
  Obj held[] = {
      ObjectRetain(NewMRealValue(-5 * kFixedOne / 2)),             // -2.5
      ObjectRetain(NewMRealValue(-9 * kFixedOne / 4)),             // -2.25
      ObjectRetain(NewXIntegerValue(40000)),                       // wraps when shifted
      ObjectRetain(Send<sel::NewXReal_t>(kClass_XReal, -2.7)),
      ObjectRetain(Send<sel::NewXReal_t>(kClass_XReal, 1e12)),     // out of range
      ObjectRetain(Send<sel::NewXReal_t>(kClass_XReal, std::nan(""))),
  };
  // Fixed numbers round to the nearest integer, with -2.5 going to -3, while the real -2.7 is cut
  // to -2. 40000 shifted by 16 is 2621440000, which wraps to -1673527296. A real out of range and
  // a NaN both give the smallest int32 in either form.
  const Case cases[] = {
      {held[0], -3, -5 * kFixedOne / 2},
      {held[1], -2, -9 * kFixedOne / 4},
      {held[2], 40000, static_cast<Fixed>(40000u << 16)},
      {held[3], -2, static_cast<Fixed>(-2.7 * 65536.0)},
      {held[4], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()},
      {held[5], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send<sel::XNumGetInteger_t>(c.number), c.integer);
    EXPECT_EQ(Send<sel::XNumGetMReal_t>(c.number), c.fixed);
  }
  EXPECT_TRUE(ClassRespondsTo(kClass_MesaReal, sel::XNumGetMReal));
  EXPECT_FALSE(ClassRespondsTo(kClass_MesaRect, sel::XNumGetMReal));
  // Integers compare by value, numbers of other classes as doubles.
  EXPECT_EQ(ObjectCompare(held[3], held[1]), -1);
  // 40000 must compare by its true value: its wrapped fixed form stands for -25536, which would
  // sort below -2.5 and turn the result around.
  EXPECT_EQ(ObjectCompare(held[2], held[0]), 1);
  for (Obj o : held) ObjectRelease(o);
}

TEST_F(ValueClassesTest, RectanglesPointsAndTransforms) {
  const FixRect r{1, 2, 3, 4};
  Obj rect = ObjectRetain(NewRectValue(r));
  FixRect out;
  Send<sel::GetSides_t>(rect, &out);
  // The sides 3 and 8 come from different rectangles: 3 shows that the constructor's values
  // arrived, 8 that SetSides replaced them.
  EXPECT_EQ(out.right, 3);
  const FixRect other{5, 6, 7, 8};
  Send<sel::SetSides_t>(rect, &other);
  Send<sel::GetSides_t>(rect, &out);
  EXPECT_EQ(out.top, 8);
  Obj point = ObjectRetain(NewPointValue({9, 10}));
  FixPoint p;
  Send<sel::GetMPoint_t>(point, &p);
  EXPECT_EQ(p, (FixPoint{9, 10}));

  Matrix move;
  MatrixSetTranslate(&move, 10 * kFixedOne, 0);
  Obj xform = ObjectRetain(Send<sel::NewXform_t>(kClass_Xform, &move));
  Matrix inverse;
  Send<sel::XformGetInverseMatrix_t>(xform, &inverse);
  // Undoing a shift by 10 is a shift by -10.
  EXPECT_EQ(inverse.fx(kMtx), -10 * kFixedOne);
  Matrix flat;
  MatrixSetScale(&flat, 0, kFixedOne);  // singular: the inverse is the identity
  // The inverse of the translation has already been read from this object, so an answer kept from
  // before the new matrix would still hold -10 and fail the identity check.
  Send<sel::XformSetMatrix_t>(xform, &flat);
  Send<sel::XformGetInverseMatrix_t>(xform, &inverse);
  EXPECT_TRUE(inverse.isIdentity());
  // Made without a matrix argument, a transform starts as the identity.
  Obj identity = ObjectRetain(Send<sel::New_t>(kClass_Xform));
  Matrix m;
  Send<sel::XformGetMatrix_t>(identity, &m);
  EXPECT_TRUE(m.isIdentity());
  for (Obj o : {rect, point, xform, identity}) ObjectRelease(o);
}

}  // namespace
}  // namespace kip
