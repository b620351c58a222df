// The OS/2 table: every field of the installed fonts (versions 1 to 4) and
// of a version-5 table against fontTools, byte-identical writing, short
// tables, the defaults, the Unicode-range bits and the metrics computed
// from the glyphs.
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
#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/ttf.h"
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

// The computed metrics against the same definitions over fontTools' hmtx,
// glyf, post and cmap, printed beside fontTools' own recalculation.
TEST(OS2Fonts, ComputeMetricsAsFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  for (const char* file : {"DejaVuSans.ttf", "LiberationSans-Regular.ttf"}) {
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    testing::InstalledFont f;
    ASSERT_TRUE(f.Open(path, 0)) << file;
    auto* os2 = dynamic_cast<OS2TABLE*>(f.font.OS2());
    ASSERT_NE(os2, nullptr) << file;
    OS2TABLE computed(*os2);
    computed.parent = &f.font;
    computed.usWinAscent = computed.usWinDescent = 0;
    computed.ComputeMetrics();
    std::ostringstream ours;
    ours << "xAvgCharWidth " << computed.xAvgCharWidth << "\nusWinAscent " << computed.usWinAscent
         << "\nusWinDescent " << computed.usWinDescent << "\nusFirstCharIndex " << computed.usFirstCharIndex
         << "\nusLastCharIndex " << computed.usLastCharIndex << '\n';
    const std::string theirs = testing::CharmapOracle("os2-metrics '" + path + "' 0");
    const size_t split = theirs.find("fontTools-");
    ASSERT_NE(split, std::string::npos);
    EXPECT_EQ(ours.str(), theirs.substr(0, split)) << file;
    std::cout << file << " (version " << computed.version << ") computed:\n"
              << ours.str() << "fontTools' recalculation:\n"
              << theirs.substr(split);
    if (computed.version > 2) {
      // The mean advance: fontTools rounds where the table truncates.
      const int fontTools = std::stoi(theirs.substr(theirs.find(' ', split) + 1));
      EXPECT_LE(std::abs(fontTools - computed.xAvgCharWidth), 1) << file;
    }
  }
}

// A glyph for the tests below (an advance, a vertical extent and a name);
// its index.
uint16_t AddGlyph(TTF& font, uint16_t advance, int16_t yMin, int16_t yMax, const char* name) {
  auto* g = new TTGLYPH(TTGLYPH::kSimple, 0, yMin, 10, yMax);
  g->advanceWidth = advance;
  g->SetName(name);
  font.glyf()->AddChild(g);
  return static_cast<uint16_t>(font.GlyphCount() - 1);
}

TEST(OS2Compute, WeightedWidthSymbolFontsAndMargins) {
  // "a" (500) and "space" (250): (64 * 500 + 166 * 250) / 230.
  TTF font;
  auto* cmap = dynamic_cast<cmapTABLE*>(font.cmap());
  auto* os2 = dynamic_cast<OS2TABLE*>(font.OS2());
  ASSERT_NE(cmap, nullptr);
  ASSERT_NE(os2, nullptr);
  AddGlyph(font, 0, 0, 0, ".notdef");
  const uint16_t a = AddGlyph(font, 500, -20, 700, "a");
  const uint16_t space = AddGlyph(font, 250, 0, 0, "space");
  const uint16_t ideograph = AddGlyph(font, 900, -300, 1200, "uni4E00");
  TTcmapSubtable* bmp = cmap->GetOrCreateSubtable(3, 1, 4);
  bmp->GlyphEntry('a') = a;
  bmp->GlyphEntry(' ') = space;
  bmp->GlyphEntry(0x4E00) = ideograph;
  os2->version = 2;
  os2->usWinAscent = os2->usWinDescent = 0;
  os2->ComputeMetrics();
  EXPECT_EQ(os2->xAvgCharWidth, 319);
  EXPECT_EQ(os2->usWinAscent, 700);  // code page 1252 only: not U+4E00
  EXPECT_EQ(os2->usWinDescent, 20);
  EXPECT_EQ(os2->usFirstCharIndex, 0x20);
  EXPECT_EQ(os2->usLastCharIndex, 0x4E00);

  // Version 3: the mean of the advances that are not 0; set Windows
  // metrics are kept, the margin is added and clamped to 16 bits.
  os2->version = 3;
  os2->usWinAscent = 65000;
  font.winMetricsMargin = 1000;
  os2->ComputeMetrics();
  EXPECT_EQ(os2->xAvgCharWidth, (500 + 250 + 900) / 3);
  EXPECT_EQ(os2->usWinAscent, 0xFFFF);
  EXPECT_EQ(os2->usWinDescent, 1020);
  font.winMetricsMargin = 0;

  // A symbol font: the plain mean, the extent of codes 0xF000 to 0xF0FF,
  // and no Unicode-range bit.
  cmap->RemoveSubtable(0);
  TTcmapSubtable* symbol = cmap->GetOrCreateSubtable(3, 0, 4);
  symbol->GlyphEntry(0xF041) = ideograph;
  os2->version = 1;
  os2->usWinAscent = os2->usWinDescent = 0;
  os2->ComputeUnicodeRanges(0);
  EXPECT_EQ(os2->xAvgCharWidth, (500 + 250 + 900) / 3);
  EXPECT_EQ(os2->usWinAscent, 1200);
  EXPECT_EQ(os2->usWinDescent, 300);
  EXPECT_EQ(os2->usFirstCharIndex, 0xF041);
  EXPECT_EQ(os2->usLastCharIndex, 0xF041);
  EXPECT_EQ(os2->ulUnicodeRange[0] | os2->ulUnicodeRange[1] | os2->ulUnicodeRange[2] | os2->ulUnicodeRange[3], 0u);

  // No glyph in the code page: the first 256 glyphs.
  symbol->GlyphEntry(0xF041) = 0;
  symbol->GlyphEntry(0xF200) = space;
  os2->usWinAscent = os2->usWinDescent = 0;
  os2->ComputeMetrics();
  EXPECT_EQ(os2->usWinAscent, 1200);
  EXPECT_EQ(os2->usFirstCharIndex, 0xF200);

  // Without a cmap nothing changes.
  OS2TABLE alone(*os2);
  alone.parent = nullptr;
  alone.xAvgCharWidth = 7;
  alone.ComputeMetrics();
  EXPECT_EQ(alone.xAvgCharWidth, 7);
}

TEST(OS2Compute, DefaultsFollowTheHeadTablesUnitsPerEm) {
  TTF font;
  auto* head = dynamic_cast<headTABLE*>(font.head());
  auto* os2 = dynamic_cast<OS2TABLE*>(font.OS2());
  ASSERT_NE(head, nullptr);
  ASSERT_NE(os2, nullptr);
  head->unitsPerEm = 1000;
  os2->Init();
  EXPECT_EQ(os2->ySubscriptXSize, 100);
  EXPECT_EQ(os2->sTypoDescender, -170);
  head->unitsPerEm = 0;  // unusable: 2048
  os2->Init();
  EXPECT_EQ(os2->yStrikeoutPosition, 512);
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
  EXPECT_TRUE(os2.CodePageBit(63));
  EXPECT_FALSE(os2.CodePageBit(62));
  EXPECT_FALSE(os2.CodePageBit(64));
  EXPECT_FALSE(os2.CodePageBit(-1));
  EXPECT_TRUE(os2.UnicodeRangeBit(33));
  EXPECT_FALSE(os2.UnicodeRangeBit(128));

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

namespace eng {
namespace {

// The reverse look-up in the engine's 1252 table against Python's cp1252
// codec: equal but where the engine's table keeps the code itself (0x80
// without the euro sign, 0x8E and 0x9E) and at the codes the codec leaves
// undefined.
TEST(Cp1252, ReverseLookUpAgainstPython) {
  KIP_REQUIRE_PYTHON_MODULE("encodings");
  const std::string out = kip::testing::RunPythonScript(
      "for i in range(256):\n"
      "    try: print(i, ord(bytes([i]).decode('cp1252')))\n"
      "    except UnicodeDecodeError: print(i, -1)\n",
      {});
  std::istringstream lines(out);
  int i = 0, u = 0, compared = 0;
  while (lines >> i >> u) {
    if (u < 0 || i == 0x80 || i == 0x8E || i == 0x9E) {
      EXPECT_EQ(Cp1252ToUnicodeIndex(static_cast<uint16_t>(i)), i) << i;  // stands for itself
      continue;
    }
    EXPECT_EQ(Cp1252ToUnicodeIndex(static_cast<uint16_t>(u)), i) << u;
    ++compared;
  }
  EXPECT_EQ(compared, 256 - 8);
  EXPECT_EQ(Cp1252ToUnicodeIndex(0x20AC), -1);  // no euro sign
  EXPECT_EQ(Cp1252ToUnicodeIndex(0x017D), -1);
  EXPECT_EQ(Cp1252ToUnicodeIndex(0x0100), -1);
}

}  // namespace
}  // namespace eng
