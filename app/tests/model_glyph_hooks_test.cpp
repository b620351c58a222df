// The font model's look-ups behind glyph text and name providers: the
// character count, each font's own encoding names and the Unicode index.
#include <gtest/gtest.h>

#include "kip/app/core_services.h"
#include "kip/app/glyph_lookup.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

class ModelGlyphHooksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FailFrame frame;
    InstallModelClasses();
  }
  void SetUp() override {
    InstallAppServices();  // installs the model's look-ups
    for (Obj& doc : docs) doc = ObjectRetain(NewDocumentWithNewFont());
  }
  void TearDown() override {
    for (Obj doc : docs) ObjectRelease(doc);
    SetGlyphFontHooks({});
  }
  Obj Font(int i) { return TagDictGet(docs[i], tag::font); }
  // Gives the font an encoding vector of the names.
  void SetEncoding(Obj font, std::initializer_list<const char*> names) {
    Obj vector = NewPSArray(static_cast<int32_t>(names.size()));
    int32_t i = 0;
    for (const char* n : names) {
      Obj name = InternMName(n);
      PsOpPut(vector, i++, name);
      ObjectRelease(name);
    }
    TagDictPutObj(font, tag::Encoding, 0, vector);
    TagDictPutLong(font, tag::maxChars, 0, static_cast<int32_t>(names.size()));
  }

  FailFrame frame;
  Obj docs[2] = {};
};

TEST_F(ModelGlyphHooksTest, EachProviderReadsItsOwnFont) {
  SetEncoding(Font(0), {".notdef", "a", "agrave"});
  SetEncoding(Font(1), {".notdef", "b"});
  FontNameProvider first(Font(0));
  FontNameProvider second(Font(1));
  EXPECT_EQ(first.Count(), 3);
  EXPECT_EQ(second.Count(), 2);
  // Interleaved: neither answers the other's names.
  EXPECT_STREQ(first.NameAt(2), "agrave");
  EXPECT_STREQ(second.NameAt(1), "b");
  EXPECT_STREQ(first.NameAt(1), "a");
  EXPECT_STREQ(second.NameAt(2), "");
  EXPECT_STREQ(FontNameProvider(nullptr).NameAt(0), "");

  // Glyph text finds names and Unicode values through the same fonts.
  Obj ch = FontGetChar(Font(0), 2, nullptr, 1);
  TagDictPutLong(ch, tag::Unicode, 0, 0xE0);
  std::vector<int32_t> glyphs;
  ParseGlyphText(
      "/agrave \xC3\xA0/b", [](int32_t glyph, size_t, size_t, void* user) {
        static_cast<std::vector<int32_t>*>(user)->push_back(glyph);
      },
      Font(0), &glyphs);
  EXPECT_EQ(glyphs, (std::vector<int32_t>{2, 2}));  // "/b" is no name of this font
}

}  // namespace
}  // namespace kip
