// The kern table: installed fonts against fontTools, both layouts, the
// written layout and the pair edits.
#include "kip/engine/truetype/kern.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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

// Sorts each subtable in place before printing it, so the text does not depend on the stored pair
// order, but the table passed in is changed. Pairs print as "left right value", subtable after
// subtable, with nothing marking where one ends.
std::string Pairs(kernTABLE& kern) {
  std::ostringstream out;
  for (int32_t i = 0; i < kern.SubtableCount(); ++i) {
    TTkernSubtable* s = kern.Subtable(i);
    s->SortPairs();
    for (const KernPair& p : s->pairs) out << p.left << ' ' << p.right << ' ' << p.value << '\n';
  }
  return out.str();
}

TEST(KernFonts, PairsAsFontToolsAndTheOriginalBytes) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  for (auto [file, pairs] : {std::pair{"DejaVuSans.ttf", 2727}, {"LiberationSans-Regular.ttf", 908}}) {
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    testing::InstalledFont f;
    ASSERT_TRUE(f.Open(path, 0));
    // A null result here covers both a font without the table and one of another class; the check
    // below stops before it is dereferenced.
    auto* kern = dynamic_cast<kernTABLE*>(f.font.kern());
    ASSERT_NE(kern, nullptr);
    ASSERT_EQ(kern->SubtableCount(), 1);
    EXPECT_EQ(kern->Subtable(0)->PairCount(), static_cast<uint32_t>(pairs)) << file;
    EXPECT_EQ(Pairs(*kern), testing::CharmapOracle("kern '" + path + "' 0")) << file;
    EXPECT_EQ(testing::WriteTableBytes(kern), testing::FileTableBytes(f.font, TTTag("kern"))) << file;
  }
}

// Builds one 16-bit subtable: a 14-byte header, then 6 bytes per pair. A negative `length` means
// the true size, 14 + 6 * 3 = 32 for three pairs; any other value is written as given, so a test
// can state a length that disagrees with the pairs. The three search fields stay 0, which the
// reader has to accept.
std::vector<uint8_t> Subtable16(uint16_t coverage, const std::vector<KernPair>& pairs, int length = -1) {
  std::vector<uint8_t> out;
  Put16(&out, 0);
  Put16(&out, length >= 0 ? length : 14 + 6 * static_cast<int>(pairs.size()));
  Put16(&out, coverage);
  Put16(&out, static_cast<uint32_t>(pairs.size()));
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, 0);
  for (const KernPair& p : pairs) {
    Put16(&out, p.left);
    Put16(&out, p.right);
    // The cast keeps the bit pattern of a negative value: -5 is stored as 0xFFFB.
    Put16(&out, static_cast<uint16_t>(p.value));
  }
  return out;
}

std::vector<uint8_t> Table16(const std::vector<std::vector<uint8_t>>& subs) {
  std::vector<uint8_t> out;
  Put16(&out, 0);
  Put16(&out, static_cast<uint32_t>(subs.size()));
  for (const auto& s : subs) out.insert(out.end(), s.begin(), s.end());
  return out;
}

TEST(KernRead, LayoutsDroppedSubtablesAndShortLengths) {
  // Vertical and format-2 subtables go; a length shorter than the pairs
  // keeps the pairs that fit.
  kernTABLE kern(nullptr, 0, 0, 0);
  // Coverage 0x0000 lacks the horizontal bit and 0x0201 carries format 2 in its high byte. The
  // third subtable states 26 bytes, room for two pairs, so (4, 4, 2) falls outside although the
  // count says three.
  ASSERT_EQ(testing::ReadTableBytes(&kern, Table16({Subtable16(0x0000, {{1, 2, 3}}), Subtable16(0x0201, {{1, 2, 3}}),
                                                     Subtable16(0x0001, {{9, 1, -5}, {1, 2, 30}, {4, 4, 2}}, 14 + 12)})),
            1);
  ASSERT_EQ(kern.SubtableCount(), 1);
  EXPECT_EQ(Pairs(kern), "1 2 30\n9 1 -5\n");

  // The 32-bit layout as fontTools writes it: written back as version 0,
  // coverage 0x0001.
  std::ifstream in(KIP_TEST_DATA_DIR "/kern_apple.bin", std::ios::binary);
  const std::vector<uint8_t> apple{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  kernTABLE mac(nullptr, 0, 0, 0);
  ASSERT_EQ(testing::ReadTableBytes(&mac, apple), 1);
  ASSERT_EQ(mac.SubtableCount(), 1);
  EXPECT_EQ(Pairs(mac), "3 3 -7\n3 4 12\n5 3 -40\n");
  const std::vector<uint8_t> written = testing::WriteTableBytes(&mac);
  ASSERT_GE(written.size(), 10u);
  EXPECT_EQ(testing::BigEndian16(&written[0]), 0);
  EXPECT_EQ(testing::BigEndian16(&written[2]), 1);
  // Offset 8 is the 4-byte table header plus the version and length of the first subtable.
  EXPECT_EQ(testing::BigEndian16(&written[8]), 0x0001);

  // Damaged: pairs past the table, a header past it, 2^32 subtables of
  // the 32-bit layout, a 32-bit length shorter than its header.
  std::vector<uint8_t> cut = Table16({Subtable16(0x0001, {{1, 2, 3}, {4, 5, 6}})});
  // Takes the right glyph and value off the last pair, while the length and count still claim two
  // whole pairs.
  cut.resize(cut.size() - 4);
  // One complete 16-byte subtable follows the huge count, so the first step succeeds and the data
  // runs out at the second.
  std::vector<uint8_t> many = {0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // With a stated length of 0, a reader stepping by that length would stay in place for the whole
  // count.
  std::vector<uint8_t> stuck = {0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const auto& bytes : {cut, std::vector<uint8_t>{0, 0, 0, 3, 0, 0}, many, stuck}) {
    kernTABLE bad(nullptr, 0, 0, 0);
    EXPECT_EQ(testing::ReadTableBytes(&bad, bytes), 0);
    EXPECT_EQ(bad.errorCode, kTTShortTransfer);
  }
}

TEST(KernWrite, SearchFieldsSortingAndEmptySubtables) {
  // The search range is 6 times the largest power of two not above the pair count, the selector is
  // that power's exponent, and the shift is the remainder. For 1000 pairs: 512 * 6 = 3072, 9, and
  // 6000 - 3072 = 2928.
  struct Case {
    uint32_t pairs, searchRange, entrySelector, rangeShift;
  } cases[] = {{1, 6, 0, 0}, {3, 12, 1, 6}, {1000, 3072, 9, 2928}};
  for (const Case& c : cases) {
    kernTABLE kern(nullptr, 0, 0, 0);
    kern.Init();
    // Counts down from the last index to 0 without wrapping the unsigned counter. The right glyph
    // is unique, so no pair replaces another, and the pairs arrive out of order.
    for (uint32_t i = c.pairs; i-- > 0;) kern.SetPair(0, static_cast<uint16_t>(i % 7), static_cast<uint16_t>(i), 5);
    kern.AddSubtable(0, 0, 0x0001, 0);  // empty: left out
    const std::vector<uint8_t> out = testing::WriteTableBytes(&kern);
    ASSERT_EQ(out.size(), 4 + 14 + 6 * c.pairs);
    EXPECT_EQ(testing::BigEndian16(&out[2]), 1);
    EXPECT_EQ(testing::BigEndian16(&out[6]), 14 + 6 * c.pairs);
    EXPECT_EQ(testing::BigEndian16(&out[8]), 0x0001);
    EXPECT_EQ(testing::BigEndian16(&out[12]), c.searchRange);
    EXPECT_EQ(testing::BigEndian16(&out[14]), c.entrySelector);
    EXPECT_EQ(testing::BigEndian16(&out[16]), c.rangeShift);
    // Left and right glyph are read together as one 32-bit key, which compares by left first and
    // then right. The first pair lies at 18, after the 4-byte and 14-byte headers.
    for (uint32_t i = 1; i < c.pairs; ++i)
      EXPECT_LE(testing::BigEndian32(&out[18 + 6 * (i - 1)]), testing::BigEndian32(&out[18 + 6 * i]));
  }
  // More than 10,920 pairs: the 16-bit length wraps and reads back whole.
  kernTABLE big(nullptr, 0, 0, 0);
  big.Init();
  // The length is 14 + 120000 = 120014, stored as 54478. Taken as a limit that would keep 9077
  // pairs, so the reader has to tell a wrapped length from a short one.
  for (uint32_t i = 0; i < 20000; ++i) big.SetPair(0, static_cast<uint16_t>(i / 100), static_cast<uint16_t>(i), -1);
  kernTABLE back(nullptr, 0, 0, 0);
  ASSERT_EQ(testing::ReadTableBytes(&back, testing::WriteTableBytes(&big)), 1);
  EXPECT_EQ(back.Subtable(0)->PairCount(), 20000u);
}

TEST(KernEdit, SetFindAndRemovePairs) {
  kernTABLE kern(nullptr, 0, 0, 0);
  kern.Init();
  ASSERT_NE(kern.SetPair(3, 1, 2, -10), nullptr);  // no subtable yet
  ASSERT_EQ(kern.SubtableCount(), 1);
  EXPECT_EQ(kern.Subtable(0)->coverage, 0x0001u);
  // Appends straight to the new subtable, so the second one holds a pair the first lacks.
  kern.AddSubtable(0, 0, 0x0001, 0)->AppendPair({7, 8, 1});
  kern.SetPair(1, 7, 8, 4);  // replaced in the second subtable
  kern.SetPair(1, 9, 9, 2);  // not there: appended to the first
  EXPECT_EQ(kern.Subtable(1)->FindPair(7, 8)->value, 4);
  EXPECT_EQ(kern.Subtable(0)->PairCount(), 2u);
  kern.SetPair(0, 1, 2, 6);
  EXPECT_EQ(kern.Subtable(0)->FindPair(1, 2)->value, 6);
  EXPECT_EQ(kern.Subtable(0)->PairCount(), 2u);

  // Both glyphs of each new pair add up to 11, so neither (1, 2) nor (9, 9) is overwritten.
  for (uint16_t g = 0; g < 12; ++g) kern.SetPair(0, g, static_cast<uint16_t>(11 - g), static_cast<int16_t>(g));
  kern.RemovePair(9, 9);
  EXPECT_EQ(kern.Subtable(0)->FindPair(9, 9), nullptr);
  // Glyphs 5 to 7 go: pairs naming them are removed and glyphs from 8 on
  // move down by 3.
  kern.RemoveGlyphRangePairs(5, 8);
  EXPECT_EQ(kern.Subtable(0)->FindPair(5, 6), nullptr);
  EXPECT_EQ(kern.Subtable(0)->FindPair(8 - 3, 3)->value, 8);   // was (8, 3)
  EXPECT_EQ(kern.Subtable(0)->FindPair(3, 8 - 3)->value, 3);   // was (3, 8)
  EXPECT_EQ(kern.Subtable(1)->FindPair(7 - 3, 8 - 3), nullptr);  // (7, 8) named a removed glyph
  EXPECT_EQ(kern.Subtable(0)->FindPair(1, 2)->value, 6);
  // Removing one glyph's pairs renumbers nothing.
  kern.RemoveGlyphPairs(1);
  EXPECT_EQ(kern.Subtable(0)->FindPair(1, 2), nullptr);
  // Still at the place the range removal gave it; another renumbering would have made it (1, 5).
  EXPECT_EQ(kern.Subtable(0)->FindPair(2, 9 - 3)->value, 2);  // was (2, 9)
}

}  // namespace
}  // namespace eng
