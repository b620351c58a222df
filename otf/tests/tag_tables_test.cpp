// The program's fixed keyword and tag tables, side by side: the Type 1
// keywords, the font dictionary keys, the Type 3 procedure names, the sfnt
// tags of the editor's TrueType files, the engine's table catalogue and
// the table classes of this library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/engine/postscript/t1_writer.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/model/startup.h"
#include "kip/otf/dsig_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/kern_table.h"
#include "kip/otf/open_type_font.h"

namespace otf {
namespace {

// Copies a constant table into strings, in table order, so that EXPECT_EQ compares the texts
// themselves and not pointers to them. The table needs begin() and end(), and entries a
// std::string can be built from.
template <typename Table>
std::vector<std::string> Texts(const Table& table) {
  return std::vector<std::string>(table.begin(), table.end());
}

// Vector comparison checks length, order and spelling at once, so an entry added, dropped or moved
// in the first, second, third, fourth or sixth table fails here. These tables are looked up by
// position, which makes their order part of what must not change.
TEST(StartupTables, TheSixTables) {
  // 1. Type 1 and CID keywords, numbered from 1.
  const std::vector<std::string> keywords = {
      "/Private", "/FontInfo", "/CharStrings", "/FontMatrix", "/Encoding", "/BlueValues", "/OtherBlues",
      "/FamilyBlues", "/FamilyOtherBlues", "/BlueScale", "/BlueShift", "/BlueFuzz", "/StdHW", "/StdVW",
      "/StemSnapH", "/StemSnapV", "/ForceBold", "/LanguageGroup", "/RndStemUp", "/lenIV", "/MinFeature",
      "/password", "/ExpansionFactor", "/UniqueID", "/OtherSubrs", "/Subrs", "/Erode", "/RD", "/ND", "/NP",
      "/-|", "/|-", "/|", "/FontBBox", "/version", "/ItalicAngle", "/Notice", "/FullName", "/FamilyName",
      "/Weight", "/isFixedPitch", "/UnderlinePosition", "/UnderlineThickness", "/PaintType", "/FontName", "end",
      "eexec", "def", "/BlendDesignPositions", "/BlendDesignMap", "/BlendAxisTypes", "/WeightVector", "/Blend",
      "/ForceBoldThreshold", "/CDevProc", "/CIDCount", "/CIDFontName", "/CIDFontType", "/CIDFontVersion",
      "/CIDMapOffset", "/CIDSystemInfo", "/Registry", "/Ordering", "/Supplement", "/FDArray", "/FDBytes",
      "/GDBytes", "/UIDBase", "/XUID", "StartData", "%%BeginData", "%ADOBeginFontDict", "Binary",
      "%ADOEndFontDict", "%ADOBeginPrivateDict", "%ADOEndPrivateDict", "/SubrMapOffset", "/SDBytes",
      "/SubrCount", "/Copyright", "put", "currentdict", "dict", "begin", "/FontType", "dup", "closefile",
      "/ParaTypeSeac", "/sfnts", "/FSType"};
  // Guards the list typed above: the loop covers no more IDs than it holds, and the probe at 91
  // takes 90 to be the last keyword.
  ASSERT_EQ(keywords.size(), 90u);
  for (size_t i = 0; i < keywords.size(); ++i) {
    // IDs start at 1 while the list starts at 0: "/Private" at index 0 is ID 1, and "/FSType" at
    // index 89 is ID 90.
    const char* text = eng::T1KeywordText(static_cast<int>(i + 1));
    // Must stop the test on null, since the next line compares the pointer's text with a
    // std::string.
    ASSERT_NE(text, nullptr) << i;
    EXPECT_EQ(text, keywords[i]) << i;
  }
  // The IDs on either side of the valid range 1 to 90 give null, so 0 does not wrap round to a
  // keyword.
  EXPECT_EQ(eng::T1KeywordText(91), nullptr);
  EXPECT_EQ(eng::T1KeywordText(0), nullptr);

  // 2. Font dictionary keys.
  EXPECT_EQ(Texts(kip::kType1DictKeys),
            (std::vector<std::string>{"Blend", "BlueValues", "BuildChar", "CharDefs", "CharStrings", "Encoding1",
                                      "FontInfo", "FontMatrix", "FontName", "FontType", "FullName", "lenIV",
                                      "OtherBlues", "Private", "StemSnapH", "StemSnapV", "StdHW", "StdVW", "Subrs"}));

  // 3. Type 3 procedure names, relative and absolute.
  EXPECT_EQ(Texts(kip::kType3RelativeWords),
            (std::vector<std::string>{"rlineto", "rrcurveto", "moveto", "Cache", "setlinewidth", "ShowInt",
                                      "FillStroke", "SetWid", "100 mul add", "togNS_", "closepath", "SG"}));
  // Differs from the relative list in its first two words alone, lineto and curveto for rlineto
  // and rrcurveto. The third word is moveto in both, and the shared positions let one index serve
  // either table.
  EXPECT_EQ(Texts(kip::kType3AbsoluteWords),
            (std::vector<std::string>{"lineto", "curveto", "moveto", "Cache", "setlinewidth", "ShowInt",
                                      "FillStroke", "SetWid", "100 mul add", "togNS_", "closepath", "SG"}));

  // 4. sfnt tags of the editor's TrueType files; index 25 is the real
  // 'PCLT' tag.
  EXPECT_EQ(Texts(kip::kSfntTableTags),
            (std::vector<std::string>{"cmap", "cvt ", "fpgm", "glyf", "loca", "hmtx", "hdmx", "kern", "name", "OS/2",
                                      "post", "prep", "head", "hhea", "maxp", "CFF ", "VORG", "BASE", "GDEF", "GPOS",
                                      "GSUB", "JSTF", "DSIG", "gasp", "LTSH", "PCLT", "VDMX", "vhea", "vmtx"}));

  // 5. The engine's table catalogue (two descriptions in their corrected
  // spelling).
  const std::vector<std::pair<std::string, std::string>> catalogue = {
      {"EBDT", "Embedded bitmap data"}, {"EBLC", "Embedded bitmap location data"},
      {"EBSC", "Embedded bitmap scaling data"}, {"GDEF", "OpenType GDEF table"}, {"GPOS", "OpenType GPOS table"},
      {"GSUB", "OpenType GSUB table"}, {"LTSH", "Linear threshold table"},
      {"OS/2", "OS/2 and Windows specific metrics"}, {"PCLT", "PCL5"}, {"VDMX", "Vertical Device Metrics table"},
      {"bdat", "Embedded bitmap data"}, {"bloc", "Embedded bitmap location data"},
      {"cmap", "character to glyph mapping"}, {"cvt ", "Control Value Table"}, {"fpgm", "font program"},
      {"gasp", "grid-fit and scan conv. proc.(grayscale)"}, {"glyf", "glyph data"},
      {"hdmx", "horizontal device metrics"}, {"head", "font header"}, {"bhed", "Apple bitmap only font header"},
      {"hhea", "horizontal header"}, {"hmtx", "horizontal metrics"}, {"kern", "kerning"},
      {"loca", "index to location"}, {"maxp", "maximum profile"}, {"mort", "metamorphosis table"},
      {"name", "naming table"}, {"post", "PostScript information"}, {"prep", "CVT program"},
      {"vhea", "vertical header"}, {"vmtx", "vertical metrics"}};
  // The catalogue has 31 entries, indices 0 to 30. It is in the engine's own order, not sorted:
  // "bhed" stands between "head" and "hhea".
  for (size_t i = 0; i < catalogue.size(); ++i) {
    const char* description = nullptr;
    // Four tag characters and a closing zero, which the comparison with a std::string below relies
    // on.
    char tag[5];
    // One call yields both results: the tag is returned and the description is set through the
    // pointer, so the description is ready once this line is done.
    eng::TTTagText(eng::TableKindTag(static_cast<int32_t>(i), &description), tag);
    EXPECT_EQ(tag, catalogue[i].first) << i;
    EXPECT_EQ(description, catalogue[i].second) << i;
  }
  // Starts as "x" so that the check below proves the failed look-up set the description to an
  // empty text and did not just leave it alone.
  const char* none = "x";
  EXPECT_EQ(eng::TableKindTag(31, &none), 0u);
  EXPECT_STREQ(none, "");

  // 6. The table classes of this library by tag, in registry order; the
  // classes of the naming, OS/2, post, cmap, CFF and layout tables join
  // with their libraries.
  const std::vector<std::string> order = {"cmap", "head", "OS/2", "hhea", "maxp", "hmtx", "name",
                                          "post", "CFF ", "GPOS", "kern", "DSIG", "GSUB"};
  // The loop indexes kTableCreators by positions of this list, so a longer list would read past
  // the array and a shorter one would leave creators untested.
  ASSERT_EQ(order.size(), static_cast<size_t>(kTableCreatorCount));
  for (size_t i = 0; i < order.size(); ++i) {
    char tag[5];
    eng::TTTagText(kTableCreators[i].tag, tag);
    EXPECT_EQ(tag, order[i]) << i;
  }
  // Nothing has been read into this font, so each Find with true has to create its table.
  OpenTypeFont font;
  // The cast gives null both when no table was created and when it is of another class, so each of
  // these checks covers the two failures together.
  EXPECT_NE(dynamic_cast<HEADTable*>(font.Find(TagOf("head"), true)), nullptr);
  EXPECT_NE(dynamic_cast<HHEATable*>(font.Find(TagOf("hhea"), true)), nullptr);
  EXPECT_NE(dynamic_cast<MAXPTable*>(font.Find(TagOf("maxp"), true)), nullptr);
  EXPECT_NE(dynamic_cast<HMTXTable*>(font.Find(TagOf("hmtx"), true)), nullptr);
  EXPECT_NE(dynamic_cast<KERNTable*>(font.Find(TagOf("kern"), true)), nullptr);
  EXPECT_NE(dynamic_cast<DSIGTable*>(font.Find(TagOf("DSIG"), true)), nullptr);
}

}  // namespace
}  // namespace otf
