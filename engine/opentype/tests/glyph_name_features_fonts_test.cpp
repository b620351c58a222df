// The glyph-name feature text of real fonts' names: feaLib compiles it onto
// each font stripped of its GSUB (and makeotfexe onto EB Garamond's CFF);
// each substitution it makes agrees with the font's own under the same
// feature (the differences are listed); hb-shape forms the superior four
// and the f ligatures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/opentype/glyph_name_features.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"

namespace OTFeatures {
namespace {

const std::string kOracle = KIP_TEST_DATA_DIR "/glyph_name_oracle.py";
// The shipped standard names, beside the editor's file formats.
const std::string kStandardNames = KIP_SOURCE_DIR "/formats/data/Mapping/standard.nam";

std::vector<GlyphRecord> NamesOf(const std::string& font) {
  bool ok = false;
  const std::string out = kip::testing::RunCommand(
      std::string(kip::testing::Python()) + " '" + kOracle + "' names '" + font + "'", &ok);
  EXPECT_TRUE(ok) << out;
  std::vector<GlyphRecord> records;
  std::istringstream in(out);
  std::string name, code;
  while (in >> name >> code)
    records.emplace_back(name, std::vector<int32_t>{code == "-" ? -1 : static_cast<int32_t>(std::stol(code, nullptr, 16))});
  return records;
}

struct FontCase {
  const char* file;
  bool makeotf;
  std::vector<std::string> lookups;  // statements the text must hold
};

class GlyphNameFeatureFonts : public ::testing::TestWithParam<FontCase> {};

TEST_P(GlyphNameFeatureFonts, TextCompilesAgreesAndShapes) {
  const FontCase& c = GetParam();
  std::string font, hb;
  KIP_REQUIRE_FONT(font, c.file);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  KIP_REQUIRE_TOOL(hb, "hb-shape");
  std::string tx, makeotf;
  if (c.makeotf) {
    KIP_REQUIRE_TOOL(tx, "tx");
    KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  }
  const GlyphSet set(NamesOf(font));
  ASSERT_GT(set.Records().size(), 1000u);
  CollectingErrorHandler handler;
  std::string text;
  ASSERT_EQ(Generator().GenerateFeatureText(set, kStandardNames, &handler, &text), 0);
  for (const std::string& s : c.lookups) EXPECT_NE(text.find(s), std::string::npos) << s;

  char folder[] = "/tmp/kip_gnff_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string fea = std::string(folder) + "/names.fea";
  std::ofstream(fea, std::ios::binary) << text;
  // The oracle keeps the fonts' own mappings in the build folder's cache
  // (never a fixed name in the shared /tmp).
  const std::string cache = kip::testing::OracleCacheFolder() + "/glyph_name_oracle";
  bool ok = false;
  const std::string out = kip::testing::RunCommand(std::string(kip::testing::Python()) + " '" + kOracle +
                                                       "' check '" + font + "' '" + fea + "' '" + cache + "'" +
                                                       (c.makeotf ? " '" + tx + "' '" + makeotf + "'" : ""),
                                                   &ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_NE(out.find("compiled\n"), std::string::npos) << out;
  if (c.makeotf) EXPECT_NE(out.find("makeotf ok"), std::string::npos) << out;
  EXPECT_NE(out.find("shape sups 4 = [four.sups]"), std::string::npos) << out;
  if (std::string(c.file).starts_with("EBGaramond")) {
    EXPECT_NE(out.find("shape liga fi = [f_i]"), std::string::npos) << out;
    EXPECT_NE(out.find("shape liga ffi = [f_f_i]"), std::string::npos) << out;
  }
  // Substitutions the font's own feature of that tag does not make are
  // listed, not failed: the names promise what the font's designer may
  // have reached otherwise.
  size_t agree = 0;
  std::istringstream lines(out);
  std::string line, listed;
  while (std::getline(lines, line)) {
    if (line.rfind("agree ", 0) == 0) agree = std::stoul(line.substr(6));
    if (line.rfind("differ ", 0) == 0 || line.rfind("other ", 0) == 0) listed += line + "\n";
  }
  EXPECT_GT(agree, 0u) << out;
  std::printf("%s: %zu substitutions agree with the font's own; these do not:\n%s", c.file, agree, listed.c_str());
  std::remove(fea.c_str());
  ::rmdir(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, GlyphNameFeatureFonts,
    ::testing::Values(FontCase{"EBGaramond12-Regular.otf",
                               true,
                               {"\tsub four by four.sups;", "\tsub four by four.subs;", "\tsub f i by f_i;",
                                "\tsub f f i by f_f_i;", "\tlanguage BGR exclude_dflt;"}},
                      FontCase{"LiberationSans-Regular.ttf", false, {"\tsub four by four.sups;", "\tsub four by four.subs;"}}),
    [](const ::testing::TestParamInfo<FontCase>& info) {
      std::string n = info.param.file;
      return n.substr(0, n.find('-'));
    });

}  // namespace
}  // namespace OTFeatures
