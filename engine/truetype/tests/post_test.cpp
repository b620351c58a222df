// The post table: glyph names of installed fonts against fontTools, the
// names kept on the glyphs' records, the original bytes written back,
// damaged name data and names too long to store.
#include "kip/engine/truetype/post.h"

#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/ttf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/testing/oracles.h"
#include "support/capture.h"
#include "support/sfnt_builder.h"
#include "support/table_io.h"
#include "kip/testing/temp_folder.h"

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

// The file offsets of the 'post' and 'maxp' tables in the table directory
// at `start`; zeros where there is none.
std::pair<uint32_t, uint32_t> PostAndMaxpOffsets(TTF_FILE* in, uint32_t start) {
  uint8_t head[12];
  if (in->Seek(start, kSeekSet) != start || in->Read(head, 12) != 12) return {};
  const uint16_t n = testing::BigEndian16(head + 4);
  std::vector<uint8_t> records(16u * n);
  if (in->Read(records.data(), static_cast<int64_t>(records.size())) != static_cast<int64_t>(records.size()))
    return {};
  std::pair<uint32_t, uint32_t> found;
  for (size_t i = 0; i < records.size(); i += 16) {
    const uint32_t tag = testing::BigEndian32(&records[i]);
    if (tag == TTTag("post")) found.first = testing::BigEndian32(&records[i + 8]);
    if (tag == TTTag("maxp")) found.second = testing::BigEndian32(&records[i + 8]);
  }
  return found;
}

// Every TrueType and OpenType font of the test packages, read, its 'post'
// table written and put in the original's place: fontTools sees the same
// glyph names as in the original (the engine's spellings of standard names,
// "null", "middot", "overscore", must not turn custom names into standard
// ones).  The engine reads and writes each font here; one fontTools run
// then judges them all.
TEST(PostFonts, WrittenBackKeepsEveryGlyphNameOfTheInstalledFonts) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string extra;
  KIP_REQUIRE_FONT(extra, "DejaVuSans-ExtraLight.ttf");  // fonts-dejavu-extra shares the DejaVu folder
  std::vector<std::string> files;
  for (const char* family :
       {"dejavu", "liberation2", "urw-base35", "noto-core", "noto-cjk", "lmodern", "inter-variable"}) {
    std::string folder;
    KIP_REQUIRE_FONT_FOLDER(folder, family);
    // The family's package's own files, not whatever shares its folder.
    for (const std::string& path : ::kip::testing::FamilyFontFiles(family, {".ttf", ".otf", ".ttc", ".otc"}))
      files.push_back(path);
  }
  // fonts-dejavu-extra shares the DejaVu folder.
  for (const std::string& path : ::kip::testing::FamilyFontFiles("dejavu-extra", {".ttf"})) files.push_back(path);
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 300u);
  const ::kip::testing::TempFolder temp("kip_post_names_");
  ASSERT_TRUE(temp.ok());
  const std::filesystem::path dir = temp.path();
  std::ofstream manifest(dir / "manifest");
  int written = 0;
  for (const std::string& path : files) {
    TTF_FILE_BUFFERED probe(path.c_str(), kOpenRead);
    uint32_t offsets[64];
    const int32_t members = ReadCollectionOffsets(&probe, offsets, 64);
    ASSERT_GE(members, 0) << path;
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (int member = 0; member < std::max(members, 1); ++member) {
      // Members of a collection that share their 'post' and 'maxp' tables
      // (the CJK collections' ten) are written alike: the first one stands
      // for them.
      if (members > 0 && !seen.insert(PostAndMaxpOffsets(&probe, offsets[member])).second) continue;
      testing::InstalledFont f;
      ASSERT_TRUE(f.Open(path, member)) << path << " " << member;
      auto* post = dynamic_cast<postTABLE*>(f.font.post());
      ASSERT_NE(post, nullptr) << path;
      int32_t result = 0;
      const std::vector<uint8_t> bytes = testing::WriteTableBytes(post, &result);
      ASSERT_EQ(result, 1) << path << " " << member;
      const std::filesystem::path out = dir / (std::to_string(written++) + ".post");
      std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
      manifest << path << '\t' << member << '\t' << out.string() << '\n';
    }
  }
  manifest.close();
  const std::string report = testing::Capture(std::string(::kip::testing::Python()) + " " KIP_TEST_DATA_DIR
                                              "/post_names_oracle.py '" + (dir / "manifest").string() + "'");
  EXPECT_EQ(report, "checked " + std::to_string(written) + " fonts\n");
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

  // Written: strings in the order glyphs use them, a custom name that is a
  // Macintosh standard name written as its index; the engine's own
  // spelling of a standard name stays a name of its own.
  post.SetGlyphName(2, "nonbreakingspace");
  post.SetGlyphName(5, "gamma");
  post.SetGlyphName(6, "middot");
  post.SetGlyphName(7, ".null");
  postTABLE back(nullptr, 0, 0, 0);
  ASSERT_EQ(testing::ReadTableBytes(&back, testing::WriteTableBytes(&post)), 1);
  ASSERT_EQ(back.names.size(), 8u);
  EXPECT_EQ(back.names[2].standard, 172);
  EXPECT_STREQ(back.GlyphName(2), "nbspace");  // shown the engine's way
  EXPECT_STREQ(back.GlyphName(4), ".notdef");
  EXPECT_STREQ(back.GlyphName(5), "gamma");
  EXPECT_EQ(back.names[6].standard, -1);
  EXPECT_STREQ(back.GlyphName(6), "middot");
  EXPECT_EQ(back.names[7].standard, 1);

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
  // "increment" is how the engine shows standard name 168 ("Delta"); set as
  // a name it is a custom name, or the font would hold two glyphs "Delta".
  EXPECT_TRUE(f.post->SetGlyphName(0, "increment"));
  EXPECT_FALSE(f.post->SetGlyphName(3, "x"));  // no such glyph
  const std::vector<uint8_t> out = testing::WriteTableBytes(f.post);
  ASSERT_EQ(out.size(), 32u + 2 + 6 + 10 + 4);
  EXPECT_EQ(testing::BigEndian32(&out[0]), 0x00020000u);
  EXPECT_EQ(out[33], 3);                                 // numberOfGlyphs: the font's
  EXPECT_EQ((out[34] << 8) | out[35], 258);              // "increment" first
  EXPECT_EQ((out[36] << 8) | out[37], 259);              // then "abc"
  EXPECT_EQ((out[38] << 8) | out[39], 168);
  EXPECT_EQ(std::string(out.begin() + 40, out.end()), std::string("\x09" "increment" "\x03" "abc"));
  // Read back, glyph 0 keeps its custom text and glyph 2 its index.
  GlyphFont again(3);
  ASSERT_EQ(testing::ReadTableBytes(again.post, out), 1);
  EXPECT_STREQ(again.Name(0), "increment");
  EXPECT_TRUE(dynamic_cast<const TTGLYPH*>(again.font.Glyph(0))->HasCustomName());
  EXPECT_FALSE(dynamic_cast<const TTGLYPH*>(again.font.Glyph(2))->HasCustomName());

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
  // Names are found as written: the Macintosh spellings, not the engine's.
  EXPECT_EQ(FindStandardGlyphName("dcroat"), 257);
  EXPECT_EQ(FindStandardGlyphName("dslash"), -1);
  EXPECT_EQ(FindStandardGlyphName(".null"), 1);
  EXPECT_EQ(FindStandardGlyphName("null"), -1);
  EXPECT_EQ(FindStandardGlyphName("space"), 3);
}

}  // namespace
}  // namespace eng
