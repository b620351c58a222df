// The registries of sfnt numbers: sizes, look-ups, and the Unicode ranges
// against fontTools' own OS/2 table.
#include "kip/engine/truetype/registries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "kip/engine/truetype/ttf.h"
#include "kip/testing/oracles.h"
#include "support/capture.h"

namespace eng {
namespace {

// Each registry is reached through an accessor that turns a row index into a pointer to a record,
// or null outside its rows. The tests walk the accessors to count rows, then look keys up in both
// directions: key to row, and key to text. Two more tests run Python with fontTools, parse the
// lines it prints into a map or a set, and collect the rows that disagree. They compare those rows
// with a fixed list, so both a new disagreement and one that disappears fail the test.
template <typename R>
int Walk(const R* (*accessor)(int)) {
  // Null on both sides of the rows is the contract Walk depends on: the loop below has no other
  // way to stop.
  EXPECT_EQ(accessor(-1), nullptr);
  int n = 0;
  while (accessor(n) != nullptr) ++n;
  return n;
}

TEST(Registries, SizesAndEnds) {
  EXPECT_EQ(Walk(PlatformEncodings), kPlatformEncodingCount);
  EXPECT_EQ(Walk(CodePageRanges), 64);
  EXPECT_EQ(Walk(UnicodeRanges), 95);
  EXPECT_EQ(Walk(PanoseDigits), 10);
  EXPECT_EQ(Walk(FamilyClasses), 165);
  EXPECT_EQ(Walk(WidthClasses), 9);
  EXPECT_EQ(Walk(WeightClasses), 9);
  EXPECT_EQ(Walk(Vendors), 34);
  // The 95th Unicode row is an end mark with a negative number, so 94 rows describe real ranges.
  // Loops over the ranges may stop at that mark instead of at null.
  int beforeNegative = 0;
  while (UnicodeRanges(beforeNegative)->number >= 0) ++beforeNegative;
  EXPECT_EQ(beforeNegative, 94);
  // Starting from 99 shows that the call resets the number. Index 9 is one past the nine weight
  // classes and gives empty text and 0, not null.
  int32_t number = 99;
  EXPECT_STREQ(RegistryEntry(9, &number, WeightClasses), "");
  EXPECT_EQ(number, 0);
  EXPECT_STREQ(RegistryEntry(8, &number, WeightClasses), "Black");
  EXPECT_EQ(number, 900);
}

TEST(Registries, LookUps) {
  const struct {
    int platform, encoding, index;
  } pairs[] = {{3, 1, 41}, {3, 10, 47}, {3, 3, 44}, {0, 3, 3}, {1, 32, 36}, {3, 7, -1}, {4, 0, -1}, {0x10003, 1, 41}};  // IDs compare as 16 bits
  // The last pair shows the 16-bit comparison: 0x10003 cut to 16 bits is 3, so it finds row 41
  // just as {3, 1} does.
  for (const auto& p : pairs)
    EXPECT_EQ(FindPlatformEncoding(p.platform, p.encoding), p.index) << p.platform << "/" << p.encoding;
  EXPECT_EQ(PlatformEncodings(47)->format, 12);
  EXPECT_STREQ(PlatformEncodings(42)->encodingName, "ShiftJIS");

  // Only an exact key matches: 650 lies between two weight classes and gives empty text, not the
  // nearer name.
  EXPECT_STREQ(RegistryNameOf(700, WeightClasses), "Bold");
  EXPECT_STREQ(RegistryNameOf(650, WeightClasses), "");
  EXPECT_EQ(RegistryFindKey(700, WeightClasses), 6);
  EXPECT_EQ(RegistryFindKey(5, WidthClasses), 4);
  // For code pages the row index is also the bit number, so page 437 in row 63 stands for the top
  // bit of the 64.
  EXPECT_EQ(RegistryFindKey(1257, CodePageRanges), 7);
  EXPECT_EQ(RegistryFindKey(874, CodePageRanges), 16);
  EXPECT_STREQ(RegistryNameOf(1361, CodePageRanges), "Korean Johab");
  EXPECT_EQ(RegistryFindKey(437, CodePageRanges), 63);

  // The class is the high byte and the subclass the low byte: 0x0805 is class 8, subclass 5.
  // Reserved class 6 has a name only for subclass 0, so 0x0601 gives empty text.
  const struct {
    int32_t value;
    const char* name;
  } families[] = {
      {0x0000, "No Classification"},
      {0x0805, "Sans Serifs, Neo-grotesque Gothic"},
      {0x0A05, "Scripts, Calligraphic"},
      {0x080F, "Sans Serifs, Miscellaneous"},
      {0x0800, "Sans Serifs, No Classification"},
      {0x0109, "Oldstyle Serifs, reserved (9)"},
      {0x010D, "Oldstyle Serifs, reserved\t(13)"},
      {0x0C07, "Symbolic, Neo-grotesque Sans Serif"},
      {0x0600, "reserved (6)"},
      {0x0E00, "reserved (14)"},
      {0x0601, ""},
  };
  for (const auto& f : families) EXPECT_STREQ(RegistryNameOf(f.value, FamilyClasses), f.name) << f.value;
  EXPECT_EQ(FamilyClasses(164)->number, 0x0E00);

  EXPECT_STREQ(PanoseDigits(2)->values[2], "Very Light");
  EXPECT_STREQ(PanoseDigits(0)->values[6], "");
  // Characters after the fourth do not prevent a match, as "adbeXYZ" shows. An unknown vendor
  // gives null, where RegistryNameOf gives empty text.
  EXPECT_STREQ(FindVendor("urw"), "URW++");
  EXPECT_STREQ(FindVendor("adbeXYZ"), "Adobe Systems");
  EXPECT_EQ(FindVendor("ZZZZ"), nullptr);

  const char* description = nullptr;
  EXPECT_EQ(TableKindTag(25, &description), TTTag("mort"));
  EXPECT_STREQ(description, "metamorphosis table");
  EXPECT_EQ(TableKindTag(27, &description), TTTag("post"));
  EXPECT_STREQ(description, "PostScript information");
  // An unknown kind also overwrites the description, so no text from the previous call is left in
  // it.
  EXPECT_EQ(TableKindTag(31, &description), 0u);
  EXPECT_STREQ(description, "");
  EXPECT_EQ(TableKindOfTag(TTTag("cvt ")), 13);
  EXPECT_EQ(TableKindOfTag(TTTag("CFF ")), -1);
}

using testing::Capture;

// fontTools' OS/2 table lists the blocks of each Unicode-range bit.
std::string FontToolsUnicodeRanges() {
  // The name is printed last because it may contain spaces; the reader takes three numbers and
  // then the rest of the line.
  return Capture(std::string(::kip::testing::Python()) +
                 " -c \"from fontTools.ttLib.tables.O_S_2f_2 import OS2_UNICODE_RANGES as R\n"
                 "for bit, blocks in enumerate(R):\n"
                 "  for name, (a, b) in blocks: print(bit, a, b, name)\"");
}

// fontTools' feature-file builder sets the code-page bits: "page bit" for
// every code page it knows.
std::string FontToolsCodePageBits() {
  // Each page is tried alone, so its bit is the highest one set. For page 437, r2 is 0x80000000,
  // the joined value has a bit length of 64, and bit 63 is printed.
  return Capture(std::string(::kip::testing::Python()) +
                 " -c \"from fontTools.feaLib.builder import Builder\n"
                 "for page in range(2000):\n"
                 "  r1, r2 = Builder.build_codepages_(None, [page])\n"
                 "  bits = r1 | (r2 << 32)\n"
                 "  if bits: print(page, bits.bit_length() - 1)\"");
}

TEST(Registries, CodePageBitsAgreeWithFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::istringstream lines(FontToolsCodePageBits());
  std::map<int, int> bitOfPage;
  for (int page, bit; lines >> page >> bit;) bitOfPage[page] = bit;
  // The comparison runs both ways, and the set keeps a mismatch found from both sides only once.
  std::set<std::string> differences;
  for (const auto& [page, bit] : bitOfPage)
    if (CodePageRanges(bit)->number != page) differences.insert(std::to_string(page) + " at " + std::to_string(bit));
  for (int b = 0; b < 64; ++b) {
    const int32_t page = CodePageRanges(b)->number;
    // Rows with number 0 name no code page and are skipped. The count test must come first, since
    // operator[] would add a missing page to the map and raise the count taken below.
    if (page != 0 && (bitOfPage.count(page) == 0 || bitOfPage[page] != b))
      differences.insert(std::to_string(page) + " at " + std::to_string(b));
  }
  const int count = static_cast<int>(bitOfPage.size());
  EXPECT_GT(count, 30);
  // fontTools knows a later OS/2 version, whose bit 8 is Vietnamese.
  EXPECT_EQ(differences, std::set<std::string>{"1258 at 8"});
}

TEST(Registries, UnicodeRangesAgreeWithFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::istringstream lines(FontToolsUnicodeRanges());
  // Several blocks can share one bit, so the whole triple is the key.
  std::set<std::tuple<int, uint32_t, uint32_t>> theirs;
  int bit;
  uint32_t first, last;
  std::string name;
  while (lines >> bit >> first >> last && std::getline(lines, name)) theirs.insert({bit, first, last});
  ASSERT_GT(theirs.size(), 100u);

  // Rows that differ from fontTools' table, which follows a later OS/2
  // version: there bit 57 is the surrogates D800-DFFF, Arabic Presentation
  // Forms-B ends at FEFF and Specials is FFF0-FFFF; and fontTools splits
  // into single blocks what these rows give as one range (Yi Syllables and
  // Radicals A000-A4CF, Tagalog to Tagbanwa 1700-177F, the two musical
  // blocks 1D000-1D1FF, the private use planes 15 and 16).
  const std::set<std::string> expectedDifferences = {
      "57 Non-Plane 0",
      "67 Arabic Presentation Forms-B",
      "69 Specials",
      "83 Yi Syllables",
      "84 Tagalog, Hanunoo, Buhid, Tagbanwa",
      "88 Byzantine Musical Symbols, Musical Symbols",
      "90 Private Use (plane 15 and 16)",
  };
  std::set<std::string> differences;
  for (int i = 0; UnicodeRanges(i)->number >= 0; ++i) {
    const UnicodeRangeRecord* r = UnicodeRanges(i);
    // The number and both ends must match exactly; names are not compared. Blocks that only
    // fontTools lists are not reported.
    if (theirs.count({r->number, r->first, r->last}) == 0)
      differences.insert(std::to_string(r->number) + " " + r->name);
  }
  EXPECT_EQ(differences, expectedDifferences);
}

}  // namespace
}  // namespace eng
