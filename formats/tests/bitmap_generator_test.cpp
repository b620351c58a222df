// The least bitmap generator and the size list and recalculation of the
// bitmap dialogs on DejaVu Sans.
#include "kip/formats/bitmap_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_support.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

class BitmapGeneratorTest : public FormatsTest {};

bool Yes(void*) { return true; }
bool No(void*) { return false; }

TEST_F(BitmapGeneratorTest, SizesMakeDeleteAndRecalculateStrikes) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  checkLeaks_ = false;  // the loader interns names for the program
  std::string error;
  Obj doc = LoadFontDocument(path, 0, 300, &error, true);
  ASSERT_TRUE(doc) << error;
  Obj font = TagDictGet(doc, tag::font);
  EXPECT_FALSE(HasBitmapFonts(font));

  ApplyBitmapSizes("12,16", font, true, &No, nullptr);
  EXPECT_EQ(FormatStrikeSizes(font), "12,16");
  Obj strike16 = KipDocGetBMFont(doc, tag::bitmapFonts, 16, false, 2);
  ASSERT_TRUE(strike16);
  const int32_t a = 'a';
  Obj bits = TagDictGet(FontGetChar(strike16, a, nullptr, 0), tag::bits);
  ASSERT_TRUE(bits);
  EXPECT_FALSE(IsBMEmpty(bits));
  EXPECT_GE(TagDictGetLong(strike16, tag::maxAscent), TagDictGetLong(strike16, tag::ascent));

  // Declining the deletion keeps 16 and still adds 18.
  ApplyBitmapSizes("12,18", font, true, &No, nullptr);
  EXPECT_EQ(FormatStrikeSizes(font), "12,16,18");
  ApplyBitmapSizes("12,18", font, true, &Yes, nullptr);
  EXPECT_EQ(FormatStrikeSizes(font), "12,18");
  // Sizes outside 1..255 from callers are skipped; an invalid text does nothing.
  ApplyBitmapSizes("12,18,300,0,-5", font, false);
  EXPECT_EQ(FormatStrikeSizes(font), "12,18");
  ApplyBitmapSizes("12;18", font, false);
  EXPECT_EQ(FormatStrikeSizes(font), "12,18");

  // Changed only: just the stale glyph is drawn again.
  Obj strike12 = KipDocGetBMFont(doc, tag::bitmapFonts, 12, false, 2);
  Obj ch = FontGetChar(strike12, a, nullptr, 0);
  TagDictPutLong(ch, tag::flags, 0, TagDictGetLong(ch, tag::flags) | 0x8);
  BitmapGenerationRequest request;
  request.sizes = {12};
  request.flags = RecalcFlags(RecalcSettings{2, 1});
  EXPECT_EQ(BMFontGeneratorGenerateFont(font, &request), 1);
  EXPECT_EQ(TagDictGetLong(ch, tag::flags) & 0x8, 0);
  EXPECT_EQ(RecalcFlags(RecalcSettings{4, 2}), 0x21u);
  EXPECT_EQ(RecalcFlags(RecalcSettings{3, 1}), 0x2u);
  // Selected only: the numbers the request names.
  request.flags = RecalcFlags(RecalcSettings{3, 1});
  request.selected = {a, 'b'};
  EXPECT_EQ(BMFontGeneratorGenerateFont(font, &request), 2);
  request.selected.clear();
  request.sizes = {0, -5, 300};
  request.flags = 0;
  EXPECT_EQ(BMFontGeneratorGenerateFont(font, &request), 0);
  RecalcBitmaps(font, RecalcSettings{1, 1}, "12");

  ApplyBitmapSizes("", font, true, &Yes, nullptr);
  EXPECT_FALSE(HasBitmapFonts(font));
  ObjectRelease(doc);
}

// The space and non-breaking space: made when missing, drawn under
// "Missing only" even when the strike has them; the extremes cover every
// new bitmap; an empty size list does nothing.
TEST_F(BitmapGeneratorTest, SpacesExtremesAndMissingOnly) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  checkLeaks_ = false;
  std::string error;
  Obj doc = LoadFontDocument(path, 0, 300, &error, true);
  ASSERT_TRUE(doc) << error;
  Obj font = TagDictGet(doc, tag::font);
  BitmapGenerationRequest none;
  EXPECT_EQ(BMFontGeneratorGenerateFont(font, &none), 0);
  EXPECT_FALSE(HasBitmapFonts(font));
  BitmapGenerationRequest request;
  request.sizes = {12};
  EXPECT_GT(BMFontGeneratorGenerateFont(font, &request), 2);
  ASSERT_GE(request.spaceCode, 0);
  Obj chars = TagDictGet(font, tag::chars);
  EXPECT_TRUE(LODictKnown(chars, request.spaceCode));
  if (request.nbspCode >= 0) {
    EXPECT_TRUE(LODictKnown(chars, request.nbspCode));
    EXPECT_EQ(TagDictGetMReal(LODictGet(chars, request.nbspCode), tag::width),
              TagDictGetMReal(LODictGet(chars, request.spaceCode), tag::width));
  }
  Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, 12, false, 2);
  ASSERT_TRUE(strike);
  // The extremes cover the tallest and deepest bitmaps.
  int32_t extremes[2] = {0, 0};
  Send<sel::LODictForAll_t>(
      TagDictGet(strike, tag::chars),
      [](int32_t, Obj ch, intptr_t argument, Obj) {
        auto* r = reinterpret_cast<int32_t*>(argument);
        Obj bits = ch ? TagDictGet(ch, tag::bits) : nullptr;
        if (!bits) return;
        FixRect box{};
        BMGetBBox(bits, &box, false, false);
        if (BitmapRectEmpty(box)) return;
        r[0] = std::max(r[0], box.top >> 16);
        r[1] = std::max(r[1], (-box.bottom) >> 16);
      },
      reinterpret_cast<intptr_t>(extremes), false);
  EXPECT_GE(TagDictGetLong(strike, tag::maxAscent), extremes[0]);
  EXPECT_GE(TagDictGetLong(strike, tag::maxDescent), extremes[1]);
  // Missing only: the space and non-breaking space again, nothing else.
  request.flags = kGenerateMissing;
  EXPECT_EQ(BMFontGeneratorGenerateFont(font, &request), request.nbspCode >= 0 ? 2 : 1);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip::testing
