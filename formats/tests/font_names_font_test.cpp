// Names composed from real fonts' style values (fontTools' reading of their
// OS/2, post and name tables), as a font opened from them gets its names
// rebuilt by the automatic font information.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kip/encodings/font_names.h"
#include "kip/model/model.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

class FontNamesFontTest : public FormatsTest {};

TEST_F(FontNamesFontTest, PostScriptNamesOfImportedFonts) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  struct Case {
    const char* file;
    const char* postScriptName;  // the rules applied to the font's values
    bool sameAsNameId6;
  };
  const std::vector<Case> cases = {
      {"LiberationSans-Bold.ttf", "LiberationSans-Bold", true},
      {"LiberationSans-Italic.ttf", "LiberationSans-Italic", true},
      {"LiberationSans-BoldItalic.ttf", "LiberationSans-BoldItalic", true},
      {"DejaVuSans-Bold.ttf", "DejaVuSans-Bold", true},
      // Neutral choices compose "Regular".
      {"LiberationSans-Regular.ttf", "LiberationSans-Regular", false},
      // Width class 4 is SemiCondensed, too long at level 1: level 2.
      {"DejaVuSansCondensed.ttf", "DejaVuSansCondensed-SemCond", false},
      // A fixed pitch makes the width row "Monospaced", which is not neutral.
      {"DejaVuSansMono-Bold.ttf", "DejaVuSansMono-BoldMonospaced", false},
      // fsSelection bit 0 alone: italic, though the font calls itself oblique.
      {"DejaVuSans-Oblique.ttf", "DejaVuSans-Italic", false},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    std::string path;
    KIP_REQUIRE_FONT(path, c.file);
    paths.push_back(path);
  }
  const std::string script = std::string(KIP_SOURCE_DIR) + "/formats/tests/support/style_values.py";
  std::string command = std::string(Python()) + " " + script;
  std::vector<std::string> inputs{script};
  for (const std::string& p : paths) {
    command += " " + p;
    inputs.push_back(p);
  }
  std::string text, error;
  ASSERT_TRUE(CachedOracleRun(command, inputs, &text, &error)) << error;
  std::istringstream lines(text);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream numbers(line.substr(0, line.find('|')));
    int weight = 0, width = 0, selection = 0, fixed = 0;
    double angle = 0;
    numbers >> weight >> width >> selection >> angle >> fixed;
    const std::string rest = line.substr(line.find('|') + 1);
    const std::string family = rest.substr(0, rest.find('|'));
    const std::string id6 = rest.substr(rest.find('|') + 1);

    Obj doc = NewDocumentWithNewFont();
    HeldRef hold(doc);
    Obj font = TagDictGet(doc, tag::font);
    for (uint16_t t : {tag::StyleName, tag::name, tag::PostScriptFontName, tag::NameWidth, tag::NameWeight,
                       tag::NameSlope})
      TagDictRemove(font, t);
    TagDictPutPSString(font, tag::FamilyName, 0, family.c_str());
    TagDictPutMReal(font, tag::Weight, 0, FixedFromInt(weight));
    TagDictPutMReal(font, tag::OS2_usWidthClass, 0, FixedFromInt(width));
    TagDictPutMReal(font, tag::ItalicAngle, 0, DoubleToFixed(angle));
    TagDictPutLong(font, tag::IsFixedWidth, 0, fixed);
    TagDictPutLong(font, tag::StylingLinkValue, 0, selection & 0x201);
    TagDictPutLong(font, tag::BuildOtherNamesAutomaticaly, 0, 1);
    FontInfoNormalize(font, false);
    const char* ps = TagDictGetCStr(font, tag::PostScriptFontName);
    ASSERT_TRUE(ps);
    EXPECT_EQ(std::string(ps), c.postScriptName);
    if (c.sameAsNameId6) EXPECT_EQ(std::string(ps), id6);
  }
}

}  // namespace
}  // namespace kip::testing
