// One-bit images: layout, pixel operations, copies, transforms, packing,
// the strike character's tagged rectangles, size lists and bad stored data.
#include "kip/model/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include <functional>
#include <variant>
#include <string>
#include <vector>

#include "kip/model/bitmap_objects.h"
#include "kip/model/model.h"
#include "kip/model/size_list.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

// Draws into small one-bit bitmaps through the model's calls and compares the result with pixels,
// boxes and storage sizes worked out by hand. Coordinates are written as whole numbers and turned
// into fixed point on the way in. Tests get their bitmaps from the fixture, which keeps a
// reference to them until tear-down, and read them back as text from the layout and pixel calls or
// by testing single points. Plain and packed storage are held to the same answers. Later tests
// spoil stored fields before the read check runs, and the last one parses size lists without a
// bitmap.
constexpr Fixed FInt(int v) { return FixedFromInt(v); }
FixPoint P(int x, int y) { return FixPoint{FInt(x), FInt(y)}; }
// Sides go left, bottom, right, top. As bitmap bounds they name the outermost pixels, so R(0, 0,
// 3, 1) is four columns by two rows; as a box from BMGetBBox they are the outer edges of the pixel
// squares.
FixRect R(int l, int b, int r, int t) { return FixRect{FInt(l), FInt(b), FInt(r), FInt(t)}; }

class BitmapTest : public ModelTest {
 protected:
  // A null rectangle gives a bitmap with no rows, which takes its bounds from what is drawn. If
  // creation fails, nothing is added to made_, so tear-down has nothing extra to release.
  Obj New(const FixRect* r, ClassIndex cls = kClass_Bitmap) {
    Obj b = ObjectRetain(Send<sel::NewBitmap_t>(cls, r));
    made_.push_back(b);
    return b;
  }
  // The bitmaps go before the base class tears down, since the model fixture counts leaked
  // objects.
  void TearDown() override {
    for (Obj b : made_) ObjectRelease(b);
    ModelTest::TearDown();
  }
  // The ink as "x,y" pairs, top row first.
  static std::string Ink(Obj b) {
    // Every pair ends in a space, so expected strings do too, and a bitmap without ink gives "".
    std::string s;
    const BitmapLayout l = BitmapGetLayout(b);
    // The top row is l.top and rows count downward: with top 1 and height 2 the loop visits y = 1
    // and y = 0.
    for (int y = l.top; y > l.top - l.height; --y)
      for (int x = l.left; x < l.left + l.width; ++x)
        if (BitmapPixelAt(b, x, y)) s += std::to_string(x) + "," + std::to_string(y) + " ";
    return s;
  }
  // One owned reference per entry. A test that releases a bitmap itself must take it out first, or
  // tear-down releases it a second time.
  std::vector<Obj> made_;
};

// The layout cases, pixel operations and trims as one table: each case
// builds a bitmap and states its ink and bounds.
TEST_F(BitmapTest, PixelOperationsPaintTheStatedPixels) {
  // The draw function receives a bitmap with no bounds, so the expected bounds show how far
  // drawing alone made it grow.
  struct Case {
    const char* what;
    std::function<void(Obj)> draw;
    const char* ink;
    FixRect bounds;
  };
  // A line's length counts its starting pixel: -3 from x = 5 inks 5, 4 and 3. The line from (0,0)
  // to (3,1) puts two pixels on each row, and drawing it backwards must choose the same four.
  const Case cases[] = {
      {"hline -3 from x = 5", [](Obj b) { BMHLine(b, P(5, 0), FInt(-3), kBitmapModeInk); }, "3,0 4,0 5,0 ", R(3, 0, 5, 0)},
      {"vline 2 upward", [](Obj b) { BMVLine(b, P(1, 1), FInt(2), kBitmapModeInk); }, "1,2 1,1 ", R(1, 1, 1, 2)},
      {"line (0,0)-(3,3)", [](Obj b) { BMLine(b, P(0, 0), P(3, 3), kBitmapModeInk); }, "3,3 2,2 1,1 0,0 ",
       R(0, 0, 3, 3)},
      {"line (0,0)-(3,1)", [](Obj b) { BMLine(b, P(0, 0), P(3, 1), kBitmapModeInk); }, "2,1 3,1 0,0 1,0 ",
       R(0, 0, 3, 1)},
      {"line (3,1)-(0,0)", [](Obj b) { BMLine(b, P(3, 1), P(0, 0), kBitmapModeInk); }, "2,1 3,1 0,0 1,0 ",
       R(0, 0, 3, 1)},
      {"pixel outside grows, keeps", [](Obj b) {
         BMPixel(b, P(0, 0), kBitmapModeInk);
         // Bounds grow left and up from the single pixel (0,0) to R(-2, 0, 0, 3). The first pixel
         // must keep its coordinates although its place in the rows moves.
         BMPixel(b, P(-2, 3), kBitmapModeInk);
       }, "-2,3 0,0 ", R(-2, 0, 0, 3)},
      {"fill then erase and invert", [](Obj b) {
         BMFillRect(b, R(0, 0, 2, 1), kBitmapModeInk);
         BMPixel(b, P(1, 1), kBitmapModeErase);
         // Six pixels are filled; the erase clears (1,1) and the invert clears the inked (2,0),
         // leaving four. Clearing pixels does not shrink the bounds.
         BMPixel(b, P(2, 0), kBitmapModeInvert);
       }, "0,1 2,1 0,0 1,0 ", R(0, 0, 2, 1)},
      {"mode 4 grows only", [](Obj b) { BMPixel(b, P(4, 4), 4); }, "", R(4, 4, 4, 4)},
      {"minimize to one pixel", [](Obj b) {
         BMFillRect(b, R(0, 0, 20, 9), kBitmapModeInk);
         // Erasing leaves the full 21 by 10 bounds with no ink, so it is BMMinimize that must trim
         // all four sides down to (7,3).
         BMFillRect(b, R(0, 0, 20, 9), kBitmapModeErase);
         BMPixel(b, P(7, 3), kBitmapModeInk);
         BMMinimize(b);
       }, "7,3 ", R(7, 3, 7, 3)},
      {"minimize without ink", [](Obj b) {
         BMFillRect(b, R(0, 0, 4, 4), kBitmapModeInk);
         // Inverting the full square clears its pixels but sets the pad bits at the row ends, and
         // BMMinimize must not take those for ink.
         BMInvert(b);
         BMMinimize(b);
       }, "", kFixRectEmpty},
      {"wide line of 3, then erased by AND", [](Obj b) {
         BMFillRect(b, R(0, 0, 9, 9), kBitmapModeInk);
         BMWidthLine(b, FInt(3), P(0, 4), P(6, 4), kRasterAnd);
         // The four erases cover everything except (1,4), (1,5) and (1,6). An empty result
         // therefore shows that the wide line cleared those three, which puts its rows at 4 to 6
         // for a line given at y = 4.
         BMFillRect(b, R(0, 0, 9, 3), kBitmapModeErase);
         BMFillRect(b, R(0, 7, 9, 9), kBitmapModeErase);
         BMFillRect(b, R(0, 0, 0, 9), kBitmapModeErase);
         BMFillRect(b, R(2, 0, 9, 9), kBitmapModeErase);
       }, "", R(0, 0, 9, 9)},
  };
  for (const Case& c : cases) {
    Obj b = New(nullptr);
    c.draw(b);
    EXPECT_EQ(Ink(b), c.ink) << c.what;
    EXPECT_TRUE(FixRectEqual(BitmapGetBounds(b), c.bounds)) << c.what;
  }
}

TEST_F(BitmapTest, RowsArePaddedToSixteenPixels) {
  // Rows take two bytes per 16 pixels begun, and the array counts four-byte elements, rounded up.
  // R(-3, -2, 30, 4) is 34 wide, so 6 bytes a row; 7 rows make 42 bytes, or 11 elements.
  struct Case {
    FixRect bounds;
    int rowBytes, elements;
  } cases[] = {{R(0, 0, 0, 0), 2, 1}, {R(0, 0, 15, 0), 2, 1}, {R(0, 0, 16, 0), 4, 1}, {R(-3, -2, 30, 4), 6, 11}};
  for (const Case& c : cases) {
    Obj b = New(&c.bounds);
    EXPECT_EQ(BitmapRowBytes(b), c.rowBytes);
    EXPECT_EQ(ArrayGetCount(b), c.elements);
  }
  Obj empty = New(nullptr);
  EXPECT_EQ(BitmapRowBytes(empty), 0);
  EXPECT_EQ(ArrayGetCount(empty), 0);
  // Storage past 2^26 bytes (one stray pixel far away) is refused, nothing changed.
  Obj b = New(nullptr);
  BMPixel(b, P(0, 0), kBitmapModeInk);
  // Growing to (32000, 32000) would need 4002 bytes for each of 32001 rows, about 128 million
  // against a limit of about 67 million. The size has to be refused before the old rows are
  // touched.
  EXPECT_EQ(CatchFailure([&] { BMPixel(b, P(32000, 32000), kBitmapModeInk); }).code, kFailNoMemory);
  EXPECT_EQ(Ink(b), "0,0 ");
  const FixRect far = R(-32767, -32767, 32767, 32767);
  EXPECT_EQ(CatchFailure([&] { New(&far); }).code, kFailNoMemory);
}

TEST_F(BitmapTest, PixelTestsFollowTheUnitSquares) {
  const FixRect r = R(0, 0, 4, 4);
  Obj b = New(&r);
  BMPixel(b, P(2, 2), kBitmapModeInk);
  const Fixed nine = FInt(9) / 10, four = FInt(4) / 10;
  // Pixel (2,2) covers the square from (2,2) to (3,3), so (2.9, 2.9) still hits it when the last
  // argument is false.
  EXPECT_TRUE(BMTestPixel(b, FixPoint{FInt(2) + nine, FInt(2) + nine}, false, false));
  EXPECT_TRUE(BMTestPixel(b, P(2, 3), false, false)) << "a point on a boundary goes to the square below";
  // With y = 2 on the boundary, the point belongs to row 1, which is clear.
  EXPECT_FALSE(BMTestPixel(b, P(2, 2), false, false));
  // With the last argument true the point goes to the nearest pixel: (2.4, 1.6) rounds to (2,2).
  EXPECT_TRUE(BMTestPixel(b, FixPoint{FInt(2) + four, FInt(2) - four}, false, true));
  BMFillRect(b, r, kBitmapModeInk);
  // The filled squares span 0 to 5 both ways, and points exactly on that outline miss. The
  // boundary rule alone would put (0,2) and (2,5) in inked squares, so the outline is a separate
  // case.
  for (FixPoint edge : {P(0, 2), P(5, 2), P(2, 0), P(2, 5)}) EXPECT_FALSE(BMTestPixel(b, edge, false, false));
  // Cleared pixels read clear though the pad bits are set.
  const FixRect row = R(0, 0, 9, 0);
  // Ten pixels use the first byte and the top two bits of the second; the other six bits of the 16
  // are padding, which IsBMEmpty has to leave out.
  Obj ten = New(&row);
  BMFillRect(ten, row, kBitmapModeInk);
  EXPECT_FALSE(IsBMEmpty(ten));
  BMInvert(ten);
  EXPECT_TRUE(IsBMEmpty(ten));
  EXPECT_NE(ObjectGetElements(ten)[1], 0) << "the pad bits are inverted too";
}

TEST_F(BitmapTest, CopiesScaleAndCombine) {
  const FixRect r = R(0, 0, 3, 3);
  Obj b = New(&r);
  BMFillRect(b, R(0, 0, 1, 1), kBitmapModeInk);
  // Same bitmap: the lower-left quarter scaled onto the whole.
  BMCopyBits(b, b, R(0, 0, 1, 1), r, kRasterCopy);
  // Two by two source pixels land on four by four, so each becomes a 2 by 2 block. Source and
  // destination are the same rows here.
  EXPECT_EQ(Ink(b), "0,3 1,3 2,3 3,3 0,2 1,2 2,2 3,2 0,1 1,1 2,1 3,1 0,0 1,0 2,0 3,0 ");
  Obj d = New(&r);
  BMPixel(d, P(3, 3), kBitmapModeInk);
  BMCopyBits(b, d, R(0, 0, 0, 0), R(0, 0, 0, 0), kRasterXor);
  EXPECT_EQ(Ink(d), "3,3 0,0 ");
  // The source pixel (3,3) and the target (0,0) are both inked, so AND leaves the target inked.
  BMCopyBits(d, d, R(3, 3, 3, 3), R(0, 0, 0, 0), kRasterAnd);
  EXPECT_EQ(Ink(d), "3,3 0,0 ");
}

TEST_F(BitmapTest, TransformsMakeACopyOnlyWhenTheyTurn) {
  const FixRect r = R(0, 0, 2, 0);
  Obj b = New(&r);
  BMPixel(b, P(0, 0), kBitmapModeInk);
  BMPixel(b, P(1, 0), kBitmapModeInk);
  Matrix scale;
  MatrixSetScale(&scale, FInt(2), FInt(2));
  BitmapTransform(b, scale);
  // Scaling alone keeps the original rows; the matrix is applied when the box or a point is asked
  // for.
  EXPECT_EQ(BMTransformedCopy(b), nullptr);
  FixRect box;
  BMGetBBox(b, &box, true, false);
  // The box covers the whole width of three squares times 2, including the clear third pixel.
  EXPECT_TRUE(FixRectEqual(box, R(0, 0, 6, 2)));
  // The point is taken back through the scale: (3,1) becomes (1.5, 0.5), in the inked pixel 1,
  // while (5,1) becomes (2.5, 0.5), in the clear pixel 2.
  EXPECT_TRUE(BMTestPixel(b, P(3, 1), true, false));
  EXPECT_FALSE(BMTestPixel(b, P(5, 1), true, false));

  Obj q = New(&r);
  BMPixel(q, P(0, 0), kBitmapModeInk);
  BMPixel(q, P(1, 0), kBitmapModeInk);
  Matrix turn;
  MatrixSetRotate(&turn, kFixed90);
  BitmapTransform(q, turn);
  Obj copy = BMTransformedCopy(q);
  ASSERT_NE(copy, nullptr);
  // Pixels [0,2] x [0,1] turn to [-1,0] x [0,2]: column -1, rows 0 and 1.
  EXPECT_EQ(Ink(copy), "-1,1 -1,0 ");
  BMGetBBox(q, &box, true, false);
  // The turned copy's box stops at 2, not 3: here the clear third pixel is left out, unlike in the
  // scaled bitmap above.
  EXPECT_TRUE(FixRectEqual(box, R(-1, 0, 0, 2)));
  // Turned back, (-0.5, 1.5) is (1.5, 0.5), inside the inked pixel 1.
  EXPECT_TRUE(BMTestPixel(q, FixPoint{-FInt(1) / 2, FInt(3) / 2}, true, false));
  EXPECT_FALSE(IsBMEmpty(q));

  // A singular transform: an empty copy, no hit.
  Obj s = New(&r);
  BMPixel(s, P(0, 0), kBitmapModeInk);
  Matrix flat;
  // A vertical scale of 0 flattens everything to a line and has no inverse, so no point can be
  // taken back to a pixel. The bitmap counts as empty although its own bits still hold ink.
  MatrixSetScale(&flat, FInt(1), 0);
  BitmapTransform(s, flat);
  EXPECT_TRUE(IsBMEmpty(s));
  EXPECT_FALSE(BMTestPixel(s, P(0, 0), true, false));
}

// A 4x4 transform is kept beside the 2-D one, follows clones, goes with
// storage set-up and with the bitmap; the bits' descriptor reads the same.
TEST_F(BitmapTest, FullTransformsAndBitsInfoFollowTheBitmap) {
  // The dictionary is shared by all bitmaps, so the test compares against its starting size.
  const size_t before = BitmapMatrixDictSize();
  const FixRect r = R(0, 0, 3, 1);
  Obj b = New(&r);
  BMPixel(b, P(1, 1), kBitmapModeInk);
  Matrix3D full;
  // The third scale, 5, has no place in the 2-D matrix, so reading it back depends on the separate
  // entry.
  Matrix3DSetScale(&full, 2, 2, 5);
  BMSetMatrixAny(b, full);
  EXPECT_EQ(BitmapMatrixDictSize(), before + 1);
  EXPECT_TRUE(std::holds_alternative<Matrix3D>(BMGetMatrixAny(b)));
  EXPECT_EQ(BMGetMatrix(b).real(kMa), 2.0);  // the 2-D form follows
  Obj copy = ObjectRetain(Send<sel::Clone_t>(b));
  made_.push_back(copy);
  EXPECT_TRUE(std::holds_alternative<Matrix3D>(BMGetMatrixAny(copy)));
  BitmapBitsInfo info;
  const uint8_t* bits = BMGetBitsInfo(b, &info);
  EXPECT_EQ(bits, info.bits);
  EXPECT_EQ(info.rowBytes, 2);
  EXPECT_TRUE(FixRectEqual(info.bounds, r));
  // The leftmost pixel is the high bit of a byte, so column 1 is 0x40.
  EXPECT_EQ(bits[0], 0x40);  // (1, 1) on the top row
  EXPECT_TRUE(std::holds_alternative<Matrix3D>(info.matrix));
  BMSetupStorage(copy, &r);  // set-up resets the transform, both forms
  EXPECT_TRUE(std::holds_alternative<Matrix>(BMGetMatrixAny(copy)));
  // The copy was added last, so it is the entry removed here; the next pop then removes b.
  made_.pop_back();
  ObjectRelease(copy);
  EXPECT_EQ(BitmapMatrixDictSize(), before + 1);
  made_.pop_back();
  ObjectRelease(b);  // a freed bitmap leaves no entry for its address
  EXPECT_EQ(BitmapMatrixDictSize(), before);
}

// A drawing scope lends the rows and writes them back only when asked; a
// packed bitmap is displayed through a plain temporary.
TEST_F(BitmapTest, DrawingScopesLendTheRows) {
  const FixRect r = R(0, 0, 9, 2);
  Obj b = New(&r);
  BitmapDrawScope* s = BMBeginDraw(b);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(BMBeginDraw(b), s);  // one scope per bitmap
  EXPECT_EQ(s->width, 10);
  EXPECT_EQ(s->rowBytes, 2);
  // This inks (0,2) in the lent rows, and ending the scope with false must throw it away.
  s->rows[0] = 0x80;
  BMEndDraw(b, false);
  EXPECT_EQ(Ink(b), "");
  s = BMBeginDraw(b);
  // At two bytes a row, byte 2 starts the second row from the top, y = 1. The scope is fetched
  // again because the earlier one has ended.
  s->rows[2] = 0x80;  // (0, 1)
  BMEndDraw(b, true);
  EXPECT_EQ(Ink(b), "0,1 ");
  BMEndDraw(b, true);  // no open scope: nothing
  EXPECT_EQ(BitmapOpenScopes(), 0u);

  const FixRect big = R(0, 0, 99, 99);
  Obj packed = New(&big);
  BMFillRect(packed, R(10, 10, 20, 20), kBitmapModeInk);
  BMPack(packed);
  ASSERT_EQ(BitmapStorageForm(packed), kBitmapStoragePacked);
  Obj temporary = nullptr;
  s = BMBeginDisplayDraw(packed, &temporary);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(s->bitmap, temporary);
  EXPECT_TRUE(BitmapPixelAt(temporary, 15, 15));
  EXPECT_FALSE(BitmapPixelAt(temporary, 5, 15));
  // Asking for the write-back must still leave the bitmap packed, and the temporary's scope must
  // be closed as well.
  BMEndDisplayDraw(packed, temporary, true);
  EXPECT_EQ(BitmapOpenScopes(), 0u);
  EXPECT_EQ(BitmapStorageForm(packed), kBitmapStoragePacked);
}

TEST_F(BitmapTest, PackedRowsReadAndUnpackTheSame) {
  const FixRect r = R(0, 0, 63, 63);
  Obj b = New(&r);
  BMFillRect(b, R(10, 10, 40, 20), kBitmapModeInk);
  BMLine(b, P(0, 63), P(63, 0), kBitmapModeInk);
  const std::string before = Ink(b);
  Send<sel::BMSetFlags_t>(b, kBitmapSelected);
  BMPack(b);
  ASSERT_EQ(BitmapStorageForm(b), 1u);
  // Plain storage would take 8 bytes for each of 64 rows, 512 in all; packing has to come in below
  // that.
  EXPECT_LT(ArrayGetCount(b) * 4, 8 * 64);
  // The storage form shares one field with the flags, from bit 16 up, so setting flags must keep
  // those bits.
  Send<sel::BMSetFlags_t>(b, 0x1);
  EXPECT_EQ(BitmapStorageForm(b), 1u) << "flags keep the storage form";
  EXPECT_TRUE(BMTestPixel(b, FixPoint{FInt(20) + FInt(1) / 2, FInt(15) + FInt(1) / 2}, false, false));
  EXPECT_EQ(Ink(b), before);
  // The result does not say whether unpacking happened: it is false here while the form goes from
  // 1 to 0.
  EXPECT_FALSE(BMUnpack(b, false));
  EXPECT_EQ(BitmapStorageForm(b), 0u);
  EXPECT_EQ(Ink(b), before);
}

TEST_F(BitmapTest, RowReadsMatchPixelTests) {
  // Plain and packed storage, rows and columns on both sides of the bounds,
  // a row start that is not a multiple of 8.
  const FixRect r = R(-3, -2, 60, 40);
  Obj b = New(&r);
  BMFillRect(b, R(1, 0, 27, 14), kBitmapModeInk);
  BMLine(b, P(-3, 40), P(60, -2), kBitmapModeInk);
  for (const bool packed : {false, true}) {
    if (packed) {
      BMPack(b);
      ASSERT_EQ(BitmapStorageForm(b), 1u);
    }
    for (int32_t y = -4; y <= 42; ++y) {
      uint8_t row[9];
      // The filler makes untouched bits show. Nine bytes hold 72 bits for 70 columns, and the
      // filler sets the very last one, so BMTestRow must also clear the bits after the requested
      // columns.
      std::memset(row, 0xA5, sizeof row);
      BMTestRow(b, -5, y, 70, row);
      for (int32_t i = 0; i < 72; ++i) {
        // Nearest-pixel testing is needed because the points are whole numbers; the boundary rule
        // would answer for the row below.
        const bool expected = i < 70 && BMTestPixel(b, FixPoint{FInt(-5 + i), FInt(y)}, false, true);
        ASSERT_EQ((row[i >> 3] & (0x80 >> (i & 7))) != 0, expected) << packed << " " << y << " " << i;
      }
    }
  }
}

// Rows painted at once land as each painted by itself, in every mode, with
// rows and columns past the bounds left out.
TEST_F(BitmapTest, RowsPaintedAtOnceMatchRowByRow) {
  const FixRect r = R(-3, -2, 21, 9);
  uint8_t bits[14][4];
  for (int i = 0; i < 14; ++i)
    for (int k = 0; k < 4; ++k) bits[i][k] = static_cast<uint8_t>(0x5B * (i + 1) + 0x3D * k);
  for (const int32_t mode : {kBitmapModeInk, kBitmapModeInvert, kBitmapModeErase}) {
    Obj once = New(&r);
    Obj each = New(&r);
    // Ink laid down beforehand gives erase and invert something to change.
    BMFillRect(once, R(0, 0, 12, 5), kBitmapModeInk);
    BMFillRect(each, R(0, 0, 12, 5), kBitmapModeInk);
    // Columns run from -5 to 24 and rows from 11 down to -2, past the bounds on the left, right
    // and top. The size of one pattern row is passed as the step between rows.
    BMPaintRows(once, -5, 11, 14, 30, bits[0], sizeof bits[0], mode);
    for (int i = 0; i < 14; ++i) BMPaintRow(each, -5, 11 - i, 30, bits[i], mode);
    EXPECT_EQ(Ink(once), Ink(each)) << mode;
  }
}

TEST_F(BitmapTest, PicturesBecomeInkBelowHalfGrey) {
  const std::vector<uint8_t> grey = {0, 255, 255, 127, 128, 255};  // 3 x 2
  const FixRect frame = R(0, 0, 30, 20);
  Obj b = ObjectRetain(PICTToBM(kClass_Bitmap, grey, 3, 2, &frame));
  made_.push_back(b);
  // Picture rows come top first and 0 is black. In the top row only 0 inks; in the lower row 127
  // inks and 128 does not.
  EXPECT_EQ(Ink(b), "0,1 0,0 ");
  FixRect box;
  BMGetBBox(b, &box, true, false);
  // The two pixel rows are stretched over the frame's height of 20, so the edges are compared with
  // a small tolerance for fixed-point rounding.
  EXPECT_NEAR(FixedToDouble(box.top), 20, 1e-3);
  EXPECT_NEAR(FixedToDouble(box.bottom), 0, 1e-3);
}

TEST_F(BitmapTest, StrikeBitmapsAnswerTheirTwoRectangles) {
  const FixRect r = R(0, 0, 3, 3);
  Obj b = New(&r, kClass_VNBitmap);
  FixRect sel;
  BMGetSelectedRect(b, &sel);
  EXPECT_TRUE(FixRectEqual(sel, kFixRectEmpty));
  EXPECT_TRUE(TagDictKnown(b, tag::bbox));
  EXPECT_TRUE(TagDictKnown(b, tag::selectedRect));
  EXPECT_FALSE(TagDictKnown(b, tag::AntialiasedBitmap));
  uint16_t type = 0;
  Obj first = ObjectFromHandle(static_cast<uint32_t>(Send<sel::TagDictGetAny_t>(b, tag::selectedRect, &type)));
  EXPECT_EQ(type, 4);
  // Keeping the first answer alive stops its memory from being reused, so unequal objects prove
  // that each read makes a new one.
  ObjectRetain(first);
  Obj second = ObjectFromHandle(static_cast<uint32_t>(Send<sel::TagDictGetAny_t>(b, tag::selectedRect, &type)));
  EXPECT_NE(first, second);
  ObjectRelease(first);
  Obj rect = ObjectRetain(NewRectValue(R(1, 1, 2, 2)));
  Send<sel::TagDictPutAny_t>(b, tag::selectedRect, 0, static_cast<int32_t>(ObjectHandle(rect)));
  Send<sel::TagDictPutAny_t>(b, tag::bbox, 0, static_cast<int32_t>(ObjectHandle(rect)));
  ObjectRelease(rect);
  BMGetSelectedRect(b, &sel);
  EXPECT_TRUE(FixRectEqual(sel, R(1, 1, 2, 2)));
  // Storing the bbox tag changes the bitmap's own bounds, not just a remembered rectangle.
  EXPECT_TRUE(FixRectEqual(BitmapGetBounds(b), R(1, 1, 2, 2)));
  // A tag the bitmap reports as unknown still answers with a rectangle object, all zeros.
  Obj other = ObjectFromHandle(static_cast<uint32_t>(Send<sel::TagDictGetAny_t>(b, tag::AntialiasedBitmap, &type)));
  FixRect zero;
  Send<sel::GetSides_t>(other, &zero);
  EXPECT_TRUE(FixRectEqual(zero, FixRect{0, 0, 0, 0}));
  ObjectRetain(other);
  ObjectRelease(other);
  Obj clone = ObjectRetain(Send<sel::Clone_t>(b));
  ObjectRelease(clone);
}

// Stored bitmaps that do not describe their own rows make the document
// unreadable.
TEST_F(BitmapTest, ReadingRefusesInconsistentStorage) {
  // Each function damages one property of a bitmap that was built correctly, so a refusal can be
  // traced to that property.
  struct Case {
    const char* what;
    std::function<void(Obj)> spoil;
  } cases[] = {
      {"rowBytes not matching W", [](Obj b) { SetField<uint16_t>(b->data, kBitmapRowBytesField, 6); }},
      {"too few elements", [](Obj b) { Send<sel::AtomSetSize_t>(b, 1); }},
      {"storage form 2", [](Obj b) { SetField<uint32_t>(b->data, kBitmapFlagsField, 0x20000); }},
      {"packed data past the elements", [](Obj b) {
         // The array holds 16 bytes: 21 columns take 4 bytes a row, times four rows. The leading
         // bytes written here make the packed data reach beyond that.
         SetField<uint32_t>(b->data, kBitmapFlagsField, 0x10000);
         uint8_t* e = ObjectGetElements(b);
         e[0] = 0, e[1] = 0, e[2] = 1, e[3] = 0;
       }},
      {"packed data malformed", [](Obj b) {
         SetField<uint32_t>(b->data, kBitmapFlagsField, 0x10000);
         uint8_t* e = ObjectGetElements(b);
         e[0] = 0, e[1] = 0, e[2] = 0, e[3] = 6, e[4] = 200, e[5] = 1;
       }},
      {"bounds beyond 32767", [](Obj b) {
         FixRect far{FInt(0), FInt(0), kFixedMax, FInt(3)};
         // The bounds are written straight into the object's data, so no call gets the chance to
         // refuse them or resize the rows.
         std::memcpy(b->data + kBitmapBoundsField, &far, sizeof far);
       }},
  };
  for (const Case& c : cases) {
    const FixRect r = R(0, 0, 20, 3);
    Obj b = New(&r, kClass_VNBitmap);
    c.spoil(b);
    EXPECT_EQ(CatchFailure([&] { Send<sel::PostRead_t>(b); }).code, kFailBadDocument) << c.what;
  }
  const FixRect r = R(0, 0, 20, 3);
  // The same bitmap left unspoiled must pass, or the refusals above would prove nothing.
  Obj good = New(&r, kClass_VNBitmap);
  EXPECT_EQ(CatchFailure([&] { Send<sel::PostRead_t>(good); }).code, 0);
}

TEST_F(BitmapTest, SizeListsReadSortedDistinctSizes) {
  // With bytes set, zero, 300, a repeated size, a semicolon and a trailing comma are all refused.
  // Without it a trailing comma reads as a 0, negative sizes pass, and "4-2" gives just 4.
  struct Case {
    const char* text;
    bool bytes, invalid;
    std::vector<int16_t> values;
  } cases[] = {
      {"12, 9,10", true, false, {9, 10, 12}}, {"10,10", true, true, {}},   {"10;12", true, true, {}},
      {"12345", false, true, {}},            {"0", true, true, {}},        {"12,300", true, true, {}},
      {"-5", false, false, {-5}},            {"4-2", false, false, {4}},   {"10,", true, true, {}},
      {"10,", false, false, {0, 10}},        {"", false, true, {}},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> values;
    // The parser returns true for invalid text, and the values are compared only when the text was
    // accepted.
    EXPECT_EQ(ParseSizeList(c.text, &values, 127, c.bytes), c.invalid) << c.text;
    if (!c.invalid) EXPECT_EQ(values, c.values) << c.text;
  }
  EXPECT_EQ(FormatSizeList({9, 10, 12}), "9,10,12");
  std::vector<int16_t> values;
  // Too many sizes is not an error. The cut comes before the sort: 5 and 4 are kept and then
  // ordered, rather than the two smallest.
  EXPECT_FALSE(ParseSizeList("5,4,3,2,1", &values, 3, false));
  EXPECT_EQ(values, (std::vector<int16_t>{4, 5})) << "at most n - 1 sizes, the first ones read";
}

}  // namespace
}  // namespace kip::testing
