// Documents built from real fonts by the test loader: widths after the em
// step, characters found by Unicode value, and the .kip round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

struct FontCase {
  const char* file;
  int member;
};

class FontModelTest : public ModelTest, public ::testing::WithParamInterface<FontCase> {};

// Every entry of two tagged dictionaries agrees: same tags, types and
// numbers, objects of the same class.
void ExpectSameEntries(Obj a, Obj b, const std::string& what) {
  // Entries are compared by position, so both dictionaries must hold their tags in the same order
  // too. An ASSERT leaves only this helper, not the calling test.
  ASSERT_EQ(ArrayGetCount(a), ArrayGetCount(b)) << what;
  for (int32_t i = 0; i < ArrayGetCount(a); ++i) {
    TagEntry x, y;
    ArrayGetAt(a, i, &x);
    ArrayGetAt(b, i, &y);
    ASSERT_EQ(x.tag, y.tag) << what;
    ASSERT_EQ(x.flags, y.flags) << what << " tag " << x.tag;
    // The value of an object entry is a handle, which can differ between two documents, so
    // null-ness and class are compared instead. A weak reference is checked for null-ness alone.
    if ((x.flags & kTagTypeMask) == kTagTypeObj) {
      Obj ox = ObjectFromHandle(static_cast<uint32_t>(x.value));
      Obj oy = ObjectFromHandle(static_cast<uint32_t>(y.value));
      ASSERT_EQ(ox == nullptr, oy == nullptr) << what << " tag " << x.tag;
      if (ox && (x.flags & kTagWeak) == 0) {
        EXPECT_EQ(ox->classIndex, oy->classIndex) << what << " tag " << x.tag;
      }
    } else {
      EXPECT_EQ(x.value, y.value) << what << " tag " << x.tag;
    }
  }
}

TEST_P(FontModelTest, WidthsUnicodeAndRoundTrip) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam().file);
  FontDump dump;
  std::string error;
  ASSERT_TRUE(DumpFont(path, GetParam().member, kMaxFontGlyphs, &dump, &error)) << error;
  Obj doc = BuildFontDocument(dump);
  Obj font = TagDictGet(doc, tag::font);
  EXPECT_EQ(TagDictGetLong(font, tag::em), 125);
  const int32_t userEm = TagDictGetLong(font, tag::UserEm);
  EXPECT_EQ(userEm, dump.unitsPerEm);

  int wrongWidths = 0;
  for (const DumpGlyph& g : dump.glyphs) {
    Obj ch = FontGetChar(font, g.number, nullptr, 0);
    ASSERT_NE(ch, nullptr) << g.name;
    // Goes back from the internal em to font units: in a 2048-unit font an advance of 1000 is held
    // as about 61.035, and times 2048 / 125 it rounds to 1000 again.
    const double width = FixedToDouble(TagDictGetMReal(ch, tag::width)) * userEm / 125.0;
    // Counts every wrong width but reports only the first four, so that a wrong scale does not
    // flood the log.
    if (std::lround(width) != g.advance && ++wrongWidths < 5) ADD_FAILURE() << g.name << " " << width;
    if (g.unicode >= 0) {
      EXPECT_EQ(FontCharNumForUnicode(font, g.unicode), g.number) << g.name;
    }
  }
  EXPECT_EQ(wrongWidths, 0);
  EXPECT_EQ(Send<sel::DictGetCount_t>(TagDictGet(font, tag::chars)), static_cast<int32_t>(dump.glyphs.size()));
  EXPECT_LT(TagDictGetLong(font, tag::maxChars), 0x10001);

  const std::string first = Write(doc);
  Obj read = Read(first);
  ASSERT_NE(read, nullptr);
  // Writing what was read must give the same bytes. Data lost in the first write would pass this,
  // so the entries are also compared with those of the built document below.
  EXPECT_EQ(Write(read), first);
  Obj readFont = TagDictGet(read, tag::font);
  ExpectSameEntries(doc, read, "document");
  ExpectSameEntries(font, readFont, "font");
  for (const DumpGlyph& g : dump.glyphs) {
    ExpectSameEntries(FontGetChar(font, g.number, nullptr, 0), FontGetChar(readFont, g.number, nullptr, 0), g.name);
    // HasFailure also sees failures from inside the helper, so the first bad glyph ends the loop.
    if (HasFailure()) break;
  }
  // The back reference must name the newly read document, not the one it was written from.
  EXPECT_EQ(TagDictGet(readFont, tag::document), read);
  ObjectRelease(read);
  ObjectRelease(doc);
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontModelTest,
                         ::testing::Values(FontCase{"DejaVuSans.ttf", 0}, FontCase{"LiberationSans-Regular.ttf", 0},
                                           FontCase{"NimbusSans-Regular.otf", 0},
                                           FontCase{"NotoSansCJK-Regular.ttc", 0}),
                         [](const ::testing::TestParamInfo<FontCase>& info) {
                           std::string name = info.param.file;
                           // Cut at the first hyphen or dot, since gtest names take only letters,
                           // digits and underscores: NotoSansCJK-Regular.ttc becomes NotoSansCJK.
                           return name.substr(0, name.find_first_of("-."));
                         });

}  // namespace
}  // namespace kip::testing
