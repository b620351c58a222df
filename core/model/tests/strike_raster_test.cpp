// The strike rasteriser on hand-made outlines: the grid-fit tables, thin
// stems and hairlines, styles, direction, fitting, composites and hostile
// input.
#include "kip/model/strike_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kip/model/bitmap.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/reencode.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;

class StrikeRasterTest : public ModelDocumentTest {
 protected:
  void SetUp() override {
    ModelDocumentTest::SetUp();
    TagDictPutLong(font_, tag::em, 0, 1000);
    TagDictPutLong(font_, tag::ascent, 0, 800);
    TagDictPutLong(font_, tag::descent, 0, 200);
  }
  Obj Strike(int size) { return KipDocGetBMFont(doc_, tag::bitmapFonts, size, true, 2); }
  // A closed rectangle contour: clockwise (the outlines' own direction for
  // an outer contour) unless a counter.
  static void AddRect(Obj ch, double l, double b, double r, double t, bool clockwise = true) {
    Obj c = NewCubicPath();
    Send<sel::Moveto_t>(c, F(l), F(b));
    if (clockwise) {
      Send<sel::Lineto_t>(c, F(l), F(t));
      Send<sel::Lineto_t>(c, F(r), F(t));
      Send<sel::Lineto_t>(c, F(r), F(b));
    } else {
      Send<sel::Lineto_t>(c, F(r), F(b));
      Send<sel::Lineto_t>(c, F(r), F(t));
      Send<sel::Lineto_t>(c, F(l), F(t));
    }
    Send<sel::Close_t>(c);
    CompPathAppend(TagDictGet(ch, tag::path), c);
  }
  Obj Glyph(int n, double width = 600) {
    Obj ch = FontGetChar(font_, n, nullptr, 1);
    TagDictPutMReal(ch, tag::width, 0, F(width));
    return ch;
  }
  Obj Draw(Obj oc, int size, int32_t flags) {
    bool created = false;
    Obj sc = FontGetChar(Strike(size), TagDictGetLong(oc, tag::charNum), &created, 1);
    TagDictPutLong(sc, tag::flags, 0, 0x8);
    CharToBitmapStrike(sc, oc, flags);
    EXPECT_EQ(TagDictGetLong(sc, tag::flags) & 0x8, 0);
    return sc;
  }
  static std::string Rows(Obj bits) {
    std::string s;
    const BitmapLayout l = BitmapGetLayout(bits);
    for (int y = l.top; y > l.top - l.height; --y) {
      for (int x = l.left; x < l.left + l.width; ++x) s += BitmapPixelAt(bits, x, y) ? '#' : '.';
      s += '|';
    }
    return s;
  }
  static FixRect Bounds(Obj sc) { return BitmapGetBounds(TagDictGet(sc, tag::bits)); }
};

TEST_F(StrikeRasterTest, GridFitTablesSnapStemsToWholePixels) {
  struct Case {
    double scale, a, b, w;
    double width;  // pixels between the two keys' targets
  } cases[] = {
      {0.01, 100, 130, 30, 1},    // 0.3 pixel: still one pixel
      {0.1, 100, 125, 30, 3},     // standard 3.0 within a pixel of 2.5: standard rounded
      {0.1, 100, 150, 30, 5},     // own 5.0, a pixel or more from the standard: own rounded
      {0.1, 200, 100, 0, 10},     // downward pairs go down
  };
  for (const Case& c : cases) {
    GridFitTable t;
    t.scale = F(c.scale);
    GridFitAddStem(&t, F(c.a), F(c.b), F(c.w));
    GridFitFinish(&t);
    ASSERT_EQ(t.count, 2);
    EXPECT_NEAR(FixedToDouble(GridFitMap(t, F(c.b)) - GridFitMap(t, F(c.a))), c.a < c.b ? c.width : -c.width, 1e-3)
        << c.a << ".." << c.b;
    const double at = FixedToDouble(GridFitMap(t, F(c.a)));
    EXPECT_NEAR(at, std::round(at), 1.0 / 256) << "keys land on whole pixels";
  }
  // Keys closer than a quarter unit collapse; a table keeps 100 keys.
  GridFitTable t;
  t.scale = F(1);
  GridFitAddKey(&t, F(10));
  GridFitAddKey(&t, F(10.1));
  GridFitFinish(&t);
  EXPECT_EQ(t.count, 1);
  GridFitTable full;
  full.scale = F(1);
  for (int i = 0; i < 150; ++i) GridFitAddKey(&full, F(i * 3));
  EXPECT_EQ(full.count, kStrikeMaxKeys);
}

TEST_F(StrikeRasterTest, PlainScalingSamplesPixelCentres) {
  Obj oc = Glyph(65);
  AddRect(oc, 100, 0, 500, 300);  // at 10 px: x 1..5, y 0..3
  Obj sc = Draw(oc, 10, kStrikePlainScale);
  EXPECT_EQ(Rows(TagDictGet(sc, tag::bits)), "####|####|####|");
  EXPECT_TRUE(FixRectEqual(Bounds(sc), FixRect{F(1), F(0), F(4), F(2)}));
  EXPECT_EQ(TagDictGetMReal(sc, tag::width), F(6));
  // The direction of the contours is as it was.
  Obj contour = MListAt(Send<sel::GetPathList_t>(TagDictGet(oc, tag::path)), 0);
  const int32_t before = Send<sel::IsClockwise_t>(contour);
  Draw(oc, 17, 0);
  EXPECT_EQ(Send<sel::IsClockwise_t>(contour), before);
}

TEST_F(StrikeRasterTest, HairlinesAndStylesAndFitting) {
  // A horizontal hairline between two scanline centres: the dropout pass
  // draws it.
  Obj hair = Glyph(66);
  AddRect(hair, 0, 120, 400, 170);  // at 10 px: y 1.2 .. 1.7
  EXPECT_EQ(Rows(TagDictGet(Draw(hair, 10, kStrikePlainScale), tag::bits)), "####|");
  // A dot 1.1 pixels above a stem taller than two pixels, as in "!": the
  // white gap between them stays white.
  Obj bang = Glyph(69);
  AddRect(bang, 100, 0, 300, 300);    // rows 0..2
  AddRect(bang, 100, 410, 300, 600);  // rows 4..5
  EXPECT_EQ(Rows(TagDictGet(Draw(bang, 10, kStrikePlainScale), tag::bits)), "##|##|..|##|##|##|");
  // Fill mode 2 without a stroke: nothing; with the stroke bit: the outline.
  Obj style = ObjectRetain(Send<sel::New_t>(kClass_KipStyle));
  TagDictPutLong(style, tag::flags, 0, 2);
  Obj box = Glyph(67);
  AddRect(box, 0, 0, 1000, 1000);
  TagDictPutObj(box, tag::style, 0, style);
  EXPECT_TRUE(IsBMEmpty(TagDictGet(Draw(box, 10, kStrikePlainScale), tag::bits)));
  TagDictPutLong(style, tag::flags, 0, 2 | 0x40);
  const std::string frame = Rows(TagDictGet(Draw(box, 10, kStrikePlainScale), tag::bits));
  EXPECT_NE(frame.find('#'), std::string::npos);
  EXPECT_NE(frame.find("|#.........#|"), std::string::npos) << frame;
  ObjectRelease(style);
  // Above the ascent: shrunk into the strike's lines with 0x1 only.
  Obj tall = Glyph(68);
  AddRect(tall, 0, -400, 100, 1400);
  Obj strike = Strike(10);
  TagDictPutLong(strike, tag::ascent, 0, 8);
  TagDictPutLong(strike, tag::descent, 0, 2);
  const FixRect plain = Bounds(Draw(tall, 10, kStrikePlainScale));
  const FixRect fit = Bounds(Draw(tall, 10, kStrikePlainScale | kStrikeFitLines));
  EXPECT_EQ(plain.top, F(13));
  EXPECT_LE(fit.top, F(8));
  EXPECT_GE(fit.bottom, F(-2));
}

TEST_F(StrikeRasterTest, CompositesAndHostileOutlinesStayBounded) {
  Obj base = Glyph(70);
  AddRect(base, 0, 0, 200, 200);
  Obj comp = Glyph(71);
  Matrix shift;
  MatrixSetTranslate(&shift, F(300), 0);
  CompPathAppend(TagDictGet(comp, tag::path), NewCharCompPath(font_, shift, 70));
  AddRect(comp, 0, 0, 100, 100);
  EXPECT_EQ(Rows(TagDictGet(Draw(comp, 10, kStrikePlainScale), tag::bits)), "...##|#..##|");
  // A cycle of references and a chain 20 deep: drawn within bounds.
  Obj loopA = Glyph(80), loopB = Glyph(81);
  CompPathAppend(TagDictGet(loopA, tag::path), NewCharCompPath(font_, MatrixFixedIdentity(), 81));
  CompPathAppend(TagDictGet(loopB, tag::path), NewCharCompPath(font_, MatrixFixedIdentity(), 80));
  AddRect(loopA, 0, 0, 100, 100);
  Draw(loopA, 20, 0);
  for (int i = 0; i < 20; ++i) {
    Obj link = Glyph(100 + i);
    if (i == 19) AddRect(link, 0, 0, 100, 100);
    else CompPathAppend(TagDictGet(link, tag::path), NewCharCompPath(font_, shift, 101 + i));
  }
  Draw(Glyph(100), 20, 0);
  // Points at +-32767 units at a 255-pixel strike: the box is held to 8 ems.
  TagDictPutLong(font_, tag::em, 0, 16);
  Obj huge = Glyph(90);
  AddRect(huge, -32767, -32767, 32767, 32767);
  const FixRect b = Bounds(Draw(huge, 255, 0));
  EXPECT_GE(b.left, F(-8 * 255));
  EXPECT_LE(b.right, F(8 * 255 + 1));
  // Many crossings (over 384) and many stems (over 100 keys).
  TagDictPutLong(font_, tag::em, 0, 1000);
  Obj comb = Glyph(91);
  for (int i = 0; i < 200; ++i) AddRect(comb, i * 5, 0, i * 5 + 2, 900);
  Draw(comb, 200, 0);
  // A degenerate contour (all points equal) and an empty outline.
  Obj dot = Glyph(92);
  AddRect(dot, 10, 10, 10, 10);
  EXPECT_TRUE(IsBMEmpty(TagDictGet(Draw(dot, 20, 0), tag::bits)));
  EXPECT_TRUE(IsBMEmpty(TagDictGet(Draw(Glyph(93), 20, 0), tag::bits)));
}

}  // namespace
}  // namespace kip::testing

namespace kip::testing {
namespace {

// Strikes drawn and saved reopen with the same bytes, packed rows included.
TEST_F(StrikeRasterTest, StrikesReopenByteIdentical) {
  Obj oc = Glyph(65);
  AddRect(oc, 100, 0, 500, 700);
  AddRect(oc, 200, 100, 400, 600, false);
  Obj sc = Draw(oc, 40, 0);
  Obj big = Glyph(66);
  AddRect(big, 0, 0, 900, 900);
  BMPack(TagDictGet(Draw(big, 100, 0), tag::bits));
  ASSERT_EQ(BitmapStorageForm(TagDictGet(FontGetChar(Strike(100), 66, nullptr, 0), tag::bits)), 1u);
  BMSetSelectedRect(TagDictGet(sc, tag::bits), FixRect{F(2), F(2), F(3), F(3)});
  // The first reading applies the em step; from then on the bytes stay.
  Obj once = Read(Write(doc_));
  ASSERT_TRUE(once);
  const std::string bytes = Write(once);
  // With KIP_WRITE_FUZZ_SEEDS naming a folder, the document is a seed of the
  // document and strike fuzz targets (strike bitmaps plain and packed).
  if (const char* folder = std::getenv("KIP_WRITE_FUZZ_SEEDS")) {
    std::ofstream(std::string(folder) + "/strikes.kip", std::ios::binary) << bytes;
  }
  Obj again = Read(bytes);
  ASSERT_TRUE(again);
  EXPECT_EQ(Write(again), bytes);
  ObjectRelease(once);
  Obj list = TagDictGet(again, tag::bitmapFonts);
  ASSERT_TRUE(list && MListSize(list) == 2);
  Obj strike = MListAt(list, 0);
  ASSERT_EQ(TagDictGetLong(strike, tag::em), 40);
  Obj bits = TagDictGet(FontGetChar(strike, 65, nullptr, 0), tag::bits);
  EXPECT_EQ(Rows(bits), Rows(TagDictGet(sc, tag::bits)));
  FixRect sel;
  BMGetSelectedRect(bits, &sel);
  EXPECT_TRUE(FixRectEqual(sel, FixRect{F(2), F(2), F(3), F(3)}));
  ObjectRelease(again);
}

}  // namespace
}  // namespace kip::testing
