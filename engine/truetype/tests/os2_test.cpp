// The OS/2 table: every field of the installed fonts (versions 1 to 4) and
// of a version-5 table against fontTools, byte-identical writing, short
// tables, the defaults and the Unicode-range bits.
#include "kip/engine/truetype/os2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/truetype/cmap.h"
#include "kip/engine/truetype/registries.h"
#include "kip/testing/oracles.h"
#include "support/sfnt_builder.h"
#include "support/table_io.h"

namespace eng {
namespace {

// Every field the table's version has, as charmap_oracle.py prints them.
std::string Fields(const OS2TABLE& t) {
  struct Field {
    const char* name;
    int64_t value;
    int since;  // the first version with the field
  } fields[] = {
      {"version", t.version, 0}, {"xAvgCharWidth", t.xAvgCharWidth, 0}, {"usWeightClass", t.usWeightClass, 0},
      {"usWidthClass", t.usWidthClass, 0}, {"fsType", t.fsType, 0}, {"ySubscriptXSize", t.ySubscriptXSize, 0},
      {"ySubscriptYSize", t.ySubscriptYSize, 0}, {"ySubscriptXOffset", t.ySubscriptXOffset, 0},
      {"ySubscriptYOffset", t.ySubscriptYOffset, 0}, {"ySuperscriptXSize", t.ySuperscriptXSize, 0},
      {"ySuperscriptYSize", t.ySuperscriptYSize, 0}, {"ySuperscriptXOffset", t.ySuperscriptXOffset, 0},
      {"ySuperscriptYOffset", t.ySuperscriptYOffset, 0}, {"yStrikeoutSize", t.yStrikeoutSize, 0},
      {"yStrikeoutPosition", t.yStrikeoutPosition, 0}, {"sFamilyClass", t.sFamilyClass, 0},
      {"ulUnicodeRange1", t.ulUnicodeRange[0], 0}, {"ulUnicodeRange2", t.ulUnicodeRange[1], 0},
      {"ulUnicodeRange3", t.ulUnicodeRange[2], 0}, {"ulUnicodeRange4", t.ulUnicodeRange[3], 0},
      {"fsSelection", t.fsSelection, 0}, {"usFirstCharIndex", t.usFirstCharIndex, 0},
      {"usLastCharIndex", t.usLastCharIndex, 0}, {"sTypoAscender", t.sTypoAscender, 0},
      {"sTypoDescender", t.sTypoDescender, 0}, {"sTypoLineGap", t.sTypoLineGap, 0},
      {"usWinAscent", t.usWinAscent, 0}, {"usWinDescent", t.usWinDescent, 0},
      {"ulCodePageRange1", t.ulCodePageRange[0], 1}, {"ulCodePageRange2", t.ulCodePageRange[1], 1},
      {"sxHeight", t.sxHeight, 2}, {"sCapHeight", t.sCapHeight, 2}, {"usDefaultChar", t.usDefaultChar, 2},
      {"usBreakChar", t.usBreakChar, 2}, {"usMaxContext", t.usMaxContext, 2},
      {"usLowerOpticalPointSize", t.usLowerOpticalPointSize, 5},
      {"usUpperOpticalPointSize", t.usUpperOpticalPointSize, 5}};
  std::ostringstream out;
  for (const Field& f : fields)
    if (t.version >= f.since) out << f.name << ' ' << f.value << '\n';
  out << "panose";
  for (uint8_t p : t.panose) out << ' ' << int(p);
  out << "\nachVendID ";
  for (char c : t.achVendID) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    out << hex;
  }
  out << '\n';
  return out.str();
}

TEST(OS2Fonts, FieldsAsFontToolsAndTheOriginalBytes) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  for (auto [file, member] : {std::pair{"DejaVuSans.ttf", 0}, {"LiberationSans-Regular.ttf", 0},
                              {"NimbusSans-Regular.otf", 0}, {"NotoSansCJK-Regular.ttc", 0},
                              {"DejaVuMathTeXGyre.ttf", 0}}) {
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    testing::InstalledFont f;
    ASSERT_TRUE(f.Open(path, member)) << file;
    auto* os2 = dynamic_cast<OS2TABLE*>(f.font.OS2());
    ASSERT_NE(os2, nullptr) << file;
    const std::string where = "'" + path + "' " + std::to_string(member);
    EXPECT_EQ(Fields(*os2), testing::CharmapOracle("os2 " + where)) << file;
    EXPECT_EQ(testing::WriteTableBytes(os2), testing::FileTableBytes(f.font, TTTag("OS/2"))) << file;

    // The Unicode ranges from the cmap, printed beside fontTools' count
    // over its own block list (the lists differ past the common blocks);
    // Basic Latin must agree.
    for (int threshold : {0, 50}) {
      OS2TABLE computed(*os2);
      computed.parent = &f.font;
      computed.ComputeUnicodeRanges(threshold);
      std::ostringstream ours;
      ours << computed.ulUnicodeRange[0] << ' ' << computed.ulUnicodeRange[1] << ' ' << computed.ulUnicodeRange[2]
           << ' ' << computed.ulUnicodeRange[3] << '\n';
      const std::string theirs = testing::CharmapOracle("os2-ranges " + where + " " + std::to_string(threshold));
      std::cout << file << " Unicode ranges at " << threshold << "%: " << ours.str() << "  fontTools: " << theirs;
      EXPECT_EQ(computed.ulUnicodeRange[0] & 1, std::stoul(theirs) & 1) << file;
    }
  }
}

TEST(OS2Read, VersionFiveAndShortTables) {
  std::ifstream in(KIP_TEST_DATA_DIR "/os2_v5.bin", std::ios::binary);
  const std::vector<uint8_t> v5{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(v5.size(), 100u);
  OS2TABLE os2(nullptr, 0, 0, 0);
  ASSERT_EQ(testing::ReadTableBytes(&os2, v5), 1);
  EXPECT_EQ(os2.usLowerOpticalPointSize, testing::BigEndian16(&v5[96]));
  EXPECT_EQ(os2.usUpperOpticalPointSize, testing::BigEndian16(&v5[98]));
  EXPECT_NE(os2.usUpperOpticalPointSize, 0);
  EXPECT_EQ(os2.sTypoDescender, -250);
  EXPECT_EQ(os2.ulCodePageRange[1], 0x80000000u);
  EXPECT_EQ(testing::WriteTableBytes(&os2), v5);  // version 5 keeps its two fields

  // Each version needs its length; a shorter table fails.
  for (auto [version, length] : {std::pair{0, 78}, {1, 86}, {2, 96}, {4, 96}, {5, 100}}) {
    std::vector<uint8_t> bytes(v5.begin(), v5.begin() + length - 1);
    bytes[1] = static_cast<uint8_t>(version);
    OS2TABLE shortTable(nullptr, 0, 0, 0);
    EXPECT_EQ(testing::ReadTableBytes(&shortTable, bytes), 0) << version;
    EXPECT_EQ(shortTable.errorCode, kTTShortTransfer);
    bytes.push_back(v5[static_cast<size_t>(length) - 1]);
    OS2TABLE whole(nullptr, 0, 0, 0);
    ASSERT_EQ(testing::ReadTableBytes(&whole, bytes), 1) << version;
    EXPECT_EQ(testing::WriteTableBytes(&whole), bytes) << version;
    if (version == 0) EXPECT_EQ(whole.ulCodePageRange[0] | whole.ulCodePageRange[1], 0u);
  }
}

TEST(OS2Edit, DefaultsBitsAndVocabulary) {
  OS2TABLE os2(nullptr, 0, 0, 0);
  os2.SetDefaults(2048);
  EXPECT_EQ(os2.ySubscriptXSize, 204);
  EXPECT_EQ(os2.ySuperscriptYSize, 204);
  EXPECT_EQ(os2.ySubscriptYOffset, 286);
  EXPECT_EQ(os2.ySuperscriptYOffset, 962);
  EXPECT_EQ(os2.yStrikeoutSize, 102);
  EXPECT_EQ(os2.yStrikeoutPosition, 512);
  EXPECT_EQ(os2.sTypoAscender, 1536);
  EXPECT_EQ(os2.sTypoDescender, -348);
  EXPECT_EQ(os2.sTypoLineGap, 61);
  EXPECT_EQ(os2.sxHeight, 1024);
  EXPECT_EQ(os2.sCapHeight, 1536);
  EXPECT_EQ(std::string(os2.achVendID, 4), kDefaultVendorID);
  EXPECT_EQ(testing::WriteTableBytes(&os2).size(), 0u);  // never read or built: nothing
  os2.Init();
  EXPECT_EQ(testing::WriteTableBytes(&os2).size(), 78u);

  os2.SetCodePageBit(64, true);
  os2.SetUnicodeRangeBit(128, true);
  EXPECT_EQ(os2.ulCodePageRange[0] | os2.ulCodePageRange[1], 0u);
  os2.SetCodePageBit(63, true);
  os2.SetUnicodeRangeBit(33, true);
  EXPECT_EQ(os2.ulCodePageRange[1], 0x80000000u);
  EXPECT_EQ(os2.ulUnicodeRange[1], 2u);

  // A threshold of 50 sets Basic Latin for 64 of its 128 codes, not 63.
  TTF font;
  auto* cmap = dynamic_cast<cmapTABLE*>(font.cmap());
  ASSERT_NE(cmap, nullptr);
  TTcmapSubtable* bmp = cmap->GetOrCreateSubtable(3, 1, 4);
  auto* fontOS2 = dynamic_cast<OS2TABLE*>(font.OS2());
  ASSERT_NE(fontOS2, nullptr);
  for (int mapped : {63, 64}) {
    for (int c = 0; c < 128; ++c) bmp->GlyphEntry(c) = c < mapped ? 3 : 0;
    fontOS2->ComputeUnicodeRanges(50);
    EXPECT_EQ(fontOS2->UnicodeRangeBit(0), mapped == 64) << mapped;
  }
  cmap->GetOrCreateSubtable(3, 0, 4);  // a symbol font: no range bit
  fontOS2->ComputeUnicodeRanges(0);
  EXPECT_FALSE(fontOS2->UnicodeRangeBit(0));

  EXPECT_GE(OS2TABLE::FindVendor("adbe"), 0);
  EXPECT_EQ(OS2TABLE::FindVendor("zzzz"), -1);
  EXPECT_STREQ(OS2TABLE::WeightClassName(900), WeightClasses(8)->name);
  EXPECT_STREQ(OS2TABLE::WidthClassName(42), "");
  EXPECT_STREQ(OS2TABLE::PanoseValueName(10, 0), "");
  EXPECT_STREQ(OS2TABLE::CodePageRangeName(0), CodePageRanges(0)->name);
}

}  // namespace
}  // namespace eng
