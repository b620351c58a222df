// The post table: glyph names of installed fonts against fontTools, the
// names kept on the glyphs' records, the original bytes written back,
// damaged name data and names too long to store.
#include "kip/engine/truetype/post.h"

#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/ttf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/testing/oracles.h"
#include "support/sfnt_builder.h"
#include "support/table_io.h"

namespace eng {
namespace {

using testing::Put16;
using testing::Put32;

// The eight standard names the engine spells its own way, as fontTools
// spells them.
std::string AsFontTools(const std::string& name) {
  static const std::map<std::string, std::string> spelled = {
      {"null", ".null"},       {"CR", "nonmarkingreturn"}, {"increment", "Delta"}, {"nbspace", "nonbreakingspace"},
      {"middot", "periodcentered"}, {"overscore", "macron"}, {"Idot", "Idotaccent"}, {"dslash", "dcroat"}};
  const auto it = spelled.find(name);
  return it != spelled.end() ? it->second : name;
}

TEST(PostFonts, NamesAsFontToolsAndTheOriginalBytes) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  for (const char* file : {"DejaVuSans.ttf", "LiberationSans-Regular.ttf", "NimbusSans-Regular.otf"}) {
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    testing::InstalledFont f;
    ASSERT_TRUE(f.Open(path, 0)) << file;
    auto* post = dynamic_cast<postTABLE*>(f.font.post());
    ASSERT_NE(post, nullptr);
    // The names are on the glyphs' records, none left in the table.
    EXPECT_TRUE(post->names.empty()) << file;
    std::ostringstream ours;
    for (int32_t g = 0; g < f.font.GlyphCount(); ++g) {
      const auto* glyph = dynamic_cast<const TTGLYPH*>(f.font.Glyph(g));
      ASSERT_NE(glyph, nullptr);
      if (post->version != 0x00030000) ours << AsFontTools(glyph->GetName()) << '\n';
    }
    EXPECT_EQ(ours.str(), testing::CharmapOracle("post '" + path + "' 0")) << file;
    const std::vector<uint8_t> written = testing::WriteTableBytes(post);
    EXPECT_EQ(written, testing::FileTableBytes(f.font, TTTag("post"))) << file;
  }
}

std::vector<uint8_t> Header(uint32_t version) {
  std::vector<uint8_t> out;
  Put32(&out, version);
  for (int i = 0; i < 7; ++i) Put32(&out, i == 1 ? 0xFF9C0032 : 0);  // underline -100, 50
  return out;
}

TEST(PostRead, VersionsAndDamagedNames) {
  std::vector<uint8_t> v2 = Header(0x00020000);
  Put16(&v2, 4);
  for (uint16_t index : {0, 259, 3, 258}) Put16(&v2, index);
  for (const char* s : {"alpha", "beta"}) {
    v2.push_back(static_cast<uint8_t>(std::strlen(s)));
    v2.insert(v2.end(), s, s + std::strlen(s));
  }
  postTABLE post(nullptr, 0, 0, 0);
  ASSERT_EQ(testing::ReadTableBytes(&post, v2), 1);
  EXPECT_EQ(post.underlinePosition, -100);
  EXPECT_EQ(post.underlineThickness, 50);
  ASSERT_EQ(post.names.size(), 4u);
  EXPECT_STREQ(post.GlyphName(1), "beta");
  EXPECT_STREQ(post.GlyphName(2), "space");
  EXPECT_STREQ(post.GlyphName(3), "alpha");
  {
    // Strings are written in the order the glyphs use them.
    postTABLE again(nullptr, 0, 0, 0);
    ASSERT_EQ(testing::ReadTableBytes(&again, testing::WriteTableBytes(&post)), 1);
    for (int32_t g = 0; g < 4; ++g) EXPECT_STREQ(again.GlyphName(g), post.GlyphName(g));
  }

  // Written: strings in the order glyphs use them, a custom name that is
  // standard written as its index.
  post.SetGlyphName(2, "nbspace");
  post.SetGlyphName(5, "gamma");
  postTABLE back(nullptr, 0, 0, 0);
  ASSERT_EQ(testing::ReadTableBytes(&back, testing::WriteTableBytes(&post)), 1);
  ASSERT_EQ(back.names.size(), 6u);
  EXPECT_EQ(back.names[2].standard, 172);
  EXPECT_STREQ(back.GlyphName(4), ".notdef");
  EXPECT_STREQ(back.GlyphName(5), "gamma");

  std::vector<uint8_t> v25 = Header(0x00025000);
  Put16(&v25, 3);
  for (int8_t offset : {0, 2, -1}) v25.push_back(static_cast<uint8_t>(offset));
  postTABLE standard(nullptr, 0, 0, 0);
  ASSERT_EQ(testing::ReadTableBytes(&standard, v25), 1);
  EXPECT_STREQ(standard.GlyphName(1), "space");
  EXPECT_STREQ(standard.GlyphName(2), "null");

  // Damaged: an index past the name data, a string past the end, indices
  // past the end (a negative length of name data), a short header, a
  // version-2.5 offset outside the standard names.
  std::vector<uint8_t> pastNames = v2, pastEnd = v2, shortIndices = Header(0x00020000), badOffset = v25;
  pastNames[34 + 2] = 0x02;  // index 0x0203
  pastEnd.back() = 0;
  pastEnd.resize(pastEnd.size() - 1);
  pastEnd[pastEnd.size() - 4] = 40;
  Put16(&shortIndices, 300);
  badOffset.back() = 0x80;
  for (const auto& bytes : {pastNames, pastEnd, shortIndices, std::vector<uint8_t>(v2.begin(), v2.begin() + 20),
                            badOffset}) {
    postTABLE bad(nullptr, 0, 0, 0);
    EXPECT_EQ(testing::ReadTableBytes(&bad, bytes), 0);
    EXPECT_EQ(bad.errorCode, kTTShortTransfer);
  }
}

// A font of n glyphs (the glyph table's children; a new font has one) and
// its post table.
struct GlyphFont {
  explicit GlyphFont(int n) {
    while (font.GlyphCount() < n) font.glyf()->AddChild(new TTGLYPH);
    post = dynamic_cast<postTABLE*>(font.post());
  }
  const char* Name(int32_t g) const { return dynamic_cast<const TTGLYPH*>(font.Glyph(g))->GetName(); }
  TTF font;
  postTABLE* post = nullptr;
};

TEST(PostGlyphs, NamesLiveOnTheGlyphRecords) {
  // Version 1.0 on 300 glyphs names glyphs 0 to 257 and leaves the others.
  GlyphFont big(300);
  ASSERT_NE(big.post, nullptr);
  dynamic_cast<TTGLYPH*>(big.font.Glyph(299))->SetName("kept");
  ASSERT_EQ(testing::ReadTableBytes(big.post, Header(0x00010000)), 1);
  EXPECT_STREQ(big.Name(3), "space");
  EXPECT_STREQ(big.Name(257), "dslash");
  EXPECT_STREQ(big.Name(258), "null");  // as new glyphs are named
  EXPECT_STREQ(big.Name(299), "kept");
  EXPECT_TRUE(big.post->names.empty());

  // Version 2.0 with more indices than glyphs uses the first ones; index
  // 0xFFFF reads as .notdef; written back from the records, with a name
  // set through the table.
  GlyphFont f(3);
  std::vector<uint8_t> v2 = Header(0x00020000);
  Put16(&v2, 4);
  for (uint16_t index : {0xFFFF, 258, 168, 3}) Put16(&v2, index);
  v2.push_back(3);
  v2.insert(v2.end(), {'a', 'b', 'c'});
  ASSERT_EQ(testing::ReadTableBytes(f.post, v2), 1);
  EXPECT_STREQ(f.Name(0), ".notdef");
  EXPECT_STREQ(f.Name(1), "abc");
  EXPECT_STREQ(f.Name(2), "increment");
  EXPECT_STREQ(f.post->GlyphName(2), "increment");
  EXPECT_EQ(f.post->GlyphName(3), nullptr);
  EXPECT_TRUE(f.post->SetGlyphName(0, "Delta"));  // not standard here: a custom name
  EXPECT_FALSE(f.post->SetGlyphName(3, "x"));     // no such glyph
  const std::vector<uint8_t> out = testing::WriteTableBytes(f.post);
  ASSERT_EQ(out.size(), 32u + 2 + 6 + 4 + 6);
  EXPECT_EQ(testing::BigEndian32(&out[0]), 0x00020000u);
  EXPECT_EQ(out[33], 3);                                 // numberOfGlyphs: the font's
  EXPECT_EQ((out[34] << 8) | out[35], 258);              // "Delta" first
  EXPECT_EQ((out[36] << 8) | out[37], 259);              // then "abc"
  EXPECT_EQ((out[38] << 8) | out[39], 168);
  EXPECT_EQ(std::string(out.begin() + 40, out.end()), std::string("\x05" "Delta" "\x03" "abc"));

  // A font whose glyphs still have the names of a new font's glyphs
  // (".notdef", "null") has no names: version 3.0; once one is named, "null" is standard index 1
  // and a glyph without a record is written as .notdef.
  GlyphFont bare(3);
  EXPECT_EQ(testing::BigEndian32(&testing::WriteTableBytes(bare.post)[0]), 0x00030000u);
  dynamic_cast<TTGLYPH*>(bare.font.Glyph(1))->SetName("bee");
  auto* unnamed = dynamic_cast<TTGLYPH*>(bare.font.Glyph(2));
  delete unnamed->nameRecord;
  unnamed->nameRecord = nullptr;
  const std::vector<uint8_t> named = testing::WriteTableBytes(bare.post);
  EXPECT_EQ(named.size(), 32u + 2 + 6 + 4);
  EXPECT_EQ((named[34] << 8) | named[35], 1);
  EXPECT_EQ((named[36] << 8) | named[37], 258);
  EXPECT_EQ((named[38] << 8) | named[39], 0);
}

TEST(PostWrite, VersionsAndNamesTooLong) {
  postTABLE post(nullptr, 0, 0, 0);
  post.Init();
  std::vector<uint8_t> out = testing::WriteTableBytes(&post);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(testing::BigEndian32(&out[0]), 0x00030000u);  // no names
  post.version = 0x00020000;  // a 2.0 table without names has nothing to count
  EXPECT_EQ(testing::BigEndian32(&testing::WriteTableBytes(&post)[0]), 0x00030000u);

  post.SetGlyphName(0, ".notdef");
  post.SetGlyphName(1, std::string(255, 'x').c_str());
  out = testing::WriteTableBytes(&post);
  EXPECT_EQ(testing::BigEndian32(&out[0]), 0x00020000u);
  EXPECT_EQ(out.size(), 32u + 2 + 4 + 256);
  post.SetGlyphName(1, std::string(300, 'x').c_str());
  int32_t result = 1;
  testing::WriteTableBytes(&post, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(post.errorCode, kTTBadArgument);
  EXPECT_NE(post.problem.find("glyph 1"), std::string::npos);

  EXPECT_STREQ(MacStandardGlyphNames(1), "null");
  EXPECT_STREQ(MacStandardGlyphNames(258), ".notdef");
  EXPECT_EQ(FindStandardGlyphName("dslash"), 257);
  EXPECT_EQ(FindStandardGlyphName("dcroat"), -1);
}

}  // namespace
}  // namespace eng
