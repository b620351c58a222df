// The table classes on their own: the bytes they write, what they read
// back, and the table bytes they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kip/otf/dsig_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/kern_table.h"
#include "kip/otf/open_type_font.h"
#include "sfnt_builder.h"

namespace otf {
namespace {

using testing::Get16;
using testing::Get32;
using testing::Put16;
using testing::Put32;

using testing::ReadBytes;
using testing::Written;

using testing::Hex;
using testing::Slice;

// Each case writes a table (inside a font holding hhea and maxp, so hmtx
// finds its counts) and checks the written bytes.
struct ByteCase {
  const char* what;
  // Gets a fresh font for each case; most cases ignore it and only the hmtx ones set its glyph
  // count.
  std::function<std::vector<uint8_t>(OpenTypeFont&)> write;
  size_t size;  // with the padding
  // May be empty when the size alone settles the case.
  std::function<void(const std::vector<uint8_t>&)> check;
};

// The glyph count has to be in maxp before the write, because hmtx fills up missing bearings from
// it. With 12 glyphs, 10 long metrics and no extras, 10 * 4 bytes are followed by two zero
// bearings, 44 bytes in all.
std::vector<uint8_t> HmtxWith(OpenTypeFont& font, uint16_t glyphs, uint32_t longMetrics, size_t extra) {
  static_cast<MAXPTable*>(font.Find(TagOf("maxp"), true))->SetNumGlyphs(glyphs);
  HMTXTable hmtx;
  hmtx.SetMetricCount(longMetrics);
  for (uint32_t i = 0; i < longMetrics; ++i) hmtx.SetMetric(i, static_cast<uint16_t>(500 + i), static_cast<int16_t>(i));
  hmtx.SetExtraBearings(std::vector<int16_t>(extra, -7));
  return Written(hmtx);
}

TEST(TableBytes, ThePartsCases) {
  const std::vector<ByteCase> cases = {
      {"new head", [](OpenTypeFont&) { HEADTable t; return Written(t); }, 56,
       [](const std::vector<uint8_t>& b) {
         EXPECT_EQ(Get32(b, 12), 0x5F0F3CF5u);
         // A new head has an inverted box, minima at 32767 and maxima at -32768, so the first real
         // bounds replace all four.
         EXPECT_EQ(Slice(b, 36, 8), Hex({0x7F, 0xFF, 0x7F, 0xFF, 0x80, 0x00, 0x80, 0x00}));
         EXPECT_EQ(Slice(b, 54, 2), Hex({0, 0}));
       }},
      {"head created 3,600,000,000",
       [](OpenTypeFont&) {
         HEADTable t;
         t.SetCreated(3600000000LL);
         t.SetModified(77);
         return Written(t);
       },
       56,
       [](const std::vector<uint8_t>& b) {
         // 3,600,000,000 is 0xD693A400. The high half must be zero, where a signed 32-bit value
         // would have spread FF bytes.
         EXPECT_EQ(Slice(b, 20, 8), Hex({0, 0, 0, 0, 0xD6, 0x93, 0xA4, 0x00}));
         EXPECT_EQ(Get32(b, 32), 77u);  // modified as held, not the time of writing
       }},
      {"new hhea", [](OpenTypeFont&) { HHEATable t; return Written(t); }, 36,
       [](const std::vector<uint8_t>& b) {
         // The minimum bearings start at the largest value, ready to be lowered.
         EXPECT_EQ(Get16(b, 12), 32767);
         EXPECT_EQ(Get16(b, 14), 32767);
         EXPECT_EQ(Get16(b, 18), 1);
       }},
      {"new maxp", [](OpenTypeFont&) { MAXPTable t; return Written(t); }, 8,
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(b, Hex({0, 0, 0x50, 0, 0, 0, 0, 0})); }},
      {"hmtx 10 glyphs, 8 long, 2 extra", [](OpenTypeFont& f) { return HmtxWith(f, 10, 8, 2); }, 36,
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(Get16(b, 34), 0xFFF9); }},
      {"hmtx 10 glyphs, 10 long", [](OpenTypeFont& f) { return HmtxWith(f, 10, 10, 0); }, 40, nullptr},
      {"hmtx 12 glyphs, 10 long, none extra", [](OpenTypeFont& f) { return HmtxWith(f, 12, 10, 0); }, 44,
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(Slice(b, 40, 4), Hex({0, 0, 0, 0})); }},
      {"kern (A V -80) (T o -60)",
       [](OpenTypeFont&) {
         KERNTable t;
         const KernPair pairs[] = {{36, 57, -80}, {55, 82, -60}};
         t.AddPairs(pairs, 2);
         return Written(t);
       },
       32,
       [](const std::vector<uint8_t>& b) {
         // The subtable length 26 is a 14-byte header plus two pairs of 6 bytes. The search fields
         // 12, 1 and 0 follow from two pairs, as in the sfnt directory but with 6-byte records.
         EXPECT_EQ(Slice(b, 0, 18), Hex({0, 0, 0, 1, 0, 0, 0, 26, 0, 1, 0, 2, 0, 12, 0, 1, 0, 0}));
         EXPECT_EQ(Slice(b, 18, 6), Hex({0, 36, 0, 57, 0xFF, 0xB0}));
         // The table ends at 4 + 26 = 30, so two padding bytes follow.
         EXPECT_EQ(Slice(b, 30, 2), Hex({0, 0}));
       }},
      {"new DSIG", [](OpenTypeFont&) { DSIGTable t; return Written(t); }, 8,
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(b, Hex({0, 0, 0, 1, 0, 0, 0, 0})); }},
      {"DSIG one signature of 1,000 bytes",
       [](OpenTypeFont&) {
         DSIGTable t;
         const std::vector<uint8_t> sig(1000, 0x5A);
         t.AddSignature(sig.data(), 1000);
         // A null pointer or a length of 0 adds nothing, so the count below stays 1.
         t.AddSignature(nullptr, 10);
         t.AddSignature(sig.data(), 0);
         return Written(t);
       },
       1028,
       [](const std::vector<uint8_t>& b) {
         EXPECT_EQ(Slice(b, 4, 2), Hex({0, 1}));
         EXPECT_EQ(Get32(b, 8), 1u);
         // The block length covers its own 8-byte header as well as the 1,000 signature bytes. The
         // block starts at 20, after the 8-byte table header and one 12-byte record.
         EXPECT_EQ(Get32(b, 12), 1008u);
         EXPECT_EQ(Get32(b, 16), 20u);
         EXPECT_EQ(Slice(b, 20, 8), Hex({0, 0, 0, 0, 0, 0, 3, 0xE8}));
       }},
      {"DSIG signatures of 100 and 200 bytes",
       [](OpenTypeFont&) {
         DSIGTable t;
         const std::vector<uint8_t> sig(200, 1);
         t.AddSignature(sig.data(), 100);
         t.AddSignature(sig.data(), 200);
         return Written(t);
       },
       348,
       [](const std::vector<uint8_t>& b) {
         // Two records push the first block to 8 + 24 = 32, and its 108 bytes put the second at
         // 140.
         EXPECT_EQ(Slice(b, 8, 24), Hex({0, 0, 0, 1, 0, 0, 0, 108, 0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0, 208, 0, 0, 0, 140}));
       }},
      {"raw table of 5 bytes",
       [](OpenTypeFont&) {
         DefaultTable t(TagOf("zzzz"));
         const uint8_t five[5] = {1, 2, 3, 4, 5};
         t.SetData(five, 5);
         std::vector<uint8_t> b = Written(t);
         // Length stays at the 5 real bytes although 8 were written, and the checksum counts the
         // missing three as zeros.
         EXPECT_EQ(t.Length(), 5u);
         EXPECT_EQ(t.Checksum(), 0x01020304u + 0x05000000u);
         return b;
       },
       8, [](const std::vector<uint8_t>& b) { EXPECT_EQ(Slice(b, 5, 3), Hex({0, 0, 0})); }},
  };
  for (const ByteCase& c : cases) {
    OpenTypeFont font;
    const std::vector<uint8_t> b = c.write(font);
    EXPECT_EQ(b.size(), c.size) << c.what;
    // The checks index without bounds, so they run only once the size is right.
    if (c.check && b.size() == c.size) {
      SCOPED_TRACE(c.what);
      c.check(b);
    }
  }
}

TEST(HeadTable, ChecksumCountsTheAdjustmentAsZero) {
  const std::vector<uint8_t> bytes = testing::HeadBytes(0x12345678);
  std::vector<uint8_t> b(4, 0);
  b.insert(b.end(), bytes.begin(), bytes.end());
  // This sum still includes the adjustment. The adjustment fills one whole aligned word, so
  // subtracting it gives the sum with that word at zero.
  const uint32_t plain = testing::WordSum(bytes, 0, bytes.size());
  struct Case {
    uint32_t checksum;
    bool reads;
  };
  for (const Case& c : {Case{plain - 0x12345678, true}, Case{plain, false}}) {
    IORamStream s(b.data(), static_cast<int64_t>(b.size()));
    HEADTable head;
    head.SetEntry(c.checksum, 4, 54);
    EXPECT_EQ(head.Read(s), c.reads) << std::hex << c.checksum;
    if (c.reads) {
      EXPECT_EQ(head.UnitsPerEm(), 1000);
      EXPECT_EQ(head.CheckSumAdjustment(), 0x12345678u);
      EXPECT_EQ(head.Modified(), 3600000100LL);
    }
  }
}

TEST(HeadTable, RefusesShortAndEmlessTables) {
  HEADTable head;
  std::vector<uint8_t> bytes = testing::HeadBytes();
  // One byte short of the 54 a head needs.
  EXPECT_FALSE(ReadBytes(head, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 53)));
  bytes[18] = bytes[19] = 0;  // no em
  // ReadBytes computes a matching checksum for the changed bytes, so it is the zero em that gets
  // refused.
  EXPECT_FALSE(ReadBytes(head, bytes));
  EXPECT_EQ(head.UnitsPerEm(), 0);  // the new table's values stay
  EXPECT_FALSE(ReadBytes(head, {}));
}

TEST(MaxpTable, WrittenByItsVersion) {
  std::vector<uint8_t> v1;
  Put32(v1, 0x00010000);
  Put16(v1, 42);
  // Thirteen different values, so two swapped fields would show in the bytes written back.
  for (int i = 0; i < 13; ++i) Put16(v1, static_cast<uint32_t>(i + 1));
  MAXPTable maxp;
  ASSERT_TRUE(ReadBytes(maxp, v1));
  EXPECT_EQ(maxp.NumGlyphs(), 42);
  EXPECT_EQ(Written(maxp), v1);  // 32 bytes, not 6
  std::vector<uint8_t> bad = v1;
  // The second byte is the low half of the major version.
  bad[1] = 2;  // version 2.0
  EXPECT_FALSE(ReadBytes(maxp, bad));
}

TEST(HmtxTable, CountsFromTheFontAndShortTablesRefused) {
  struct Case {
    uint16_t glyphs, longMetrics;
    size_t bytes;
    bool reads;
    size_t longRead, extraRead;
  };
  // Long metrics take 4 bytes and the remaining glyphs 2 each: 5 glyphs with 3 long need 12 + 4 =
  // 16, so 15 is refused. More long metrics than glyphs means no extras, not a negative count. The
  // last case announces far more than its 8 bytes hold.
  for (const Case& c : {Case{5, 3, 16, true, 3, 2}, Case{5, 3, 15, false, 0, 0}, Case{2, 4, 16, true, 4, 0},
                        Case{2, 4, 14, false, 0, 0}, Case{65535, 65535, 8, false, 0, 0}}) {
    OpenTypeFont font;
    // Both counts must be set before hmtx is read, as the table does not store them itself.
    static_cast<MAXPTable*>(font.Find(TagOf("maxp"), true))->SetNumGlyphs(c.glyphs);
    static_cast<HHEATable*>(font.Find(TagOf("hhea"), true))->SetNumberOfHMetrics(c.longMetrics);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < c.bytes; ++i) bytes.push_back(static_cast<uint8_t>(i));
    auto* hmtx = static_cast<HMTXTable*>(font.Find(TagOf("hmtx"), true));
    EXPECT_EQ(ReadBytes(*hmtx, bytes), c.reads) << c.glyphs << " " << c.longMetrics << " " << c.bytes;
    EXPECT_EQ(hmtx->Metrics().size(), c.longRead);
    EXPECT_EQ(hmtx->ExtraBearings().size(), c.extraRead);
    if (c.reads) {
      // A successful read shows in the shared FontInfo. Metric 1 takes bytes 4 to 7, and each byte
      // holds its own index, hence 0x0405 and 0x0607.
      EXPECT_EQ(FontInfo::Instance().AdvanceWidth(1), 0x0405);
      EXPECT_EQ(FontInfo::Instance().LeftSideBearing(1), 0x0607);
      // An index past the long metrics gives 0 here; the last advance is not repeated.
      EXPECT_EQ(FontInfo::Instance().AdvanceWidth(c.longMetrics), 0);
    }
  }
}

TEST(KernTable, ManyPairsAreSortedDeduplicatedAndSplit) {
  std::vector<KernPair> pairs;
  // A fixed seed, so each run shuffles alike.
  std::mt19937 random(91);
  // Left runs from 0 to 249 and right from 1 to 100, which makes 25,000 different pairs with
  // values between -150 and 149.
  for (uint32_t i = 0; i < 25000; ++i)
    pairs.emplace_back(static_cast<uint16_t>(i / 100), static_cast<uint16_t>(i % 100 + 1), static_cast<int16_t>(i % 300 - 150));
  std::shuffle(pairs.begin(), pairs.end(), random);
  pairs.emplace_back(pairs[0].Left(), pairs[0].Right(), 999);  // a repeat: the first value stays
  KERNTable kern;
  kern.AddPairs(pairs.data(), static_cast<uint32_t>(pairs.size()));
  // The repeat still counts here; it is dropped only in the written table.
  EXPECT_EQ(kern.PairCount(), 25001u);  // counts past 16 bits stay whole
  bool ok = false;
  const std::vector<uint8_t> b = Written(kern, &ok);
  ASSERT_TRUE(ok);
  // The 16-bit subtable length leaves room for at most 10,920 pairs of 6 bytes after the 14-byte
  // header, so 25,000 pairs need three subtables.
  EXPECT_EQ(Get16(b, 2), 3);
  size_t at = 4, total = 0;
  std::vector<std::pair<uint16_t, uint16_t>> seen;
  for (int s = 0; s < 3; ++s) {
    const uint16_t n = Get16(b, at + 6);
    EXPECT_LE(n, kMaxPairsPerSubtable);
    EXPECT_EQ(Get16(b, at + 2), 14 + 6 * n);
    // Collected over all three subtables, so the order is also checked across their borders.
    for (uint16_t k = 0; k < n; ++k) seen.emplace_back(Get16(b, at + 14 + 6 * k), Get16(b, at + 16 + 6 * k));
    total += n;
    at += 14 + 6 * size_t{n};
  }
  EXPECT_EQ(total, 25000u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // Comparing neighbours finds every repeat only because the list is sorted.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());

  KERNTable back;
  // Cut at the end of the last subtable to leave the padding out.
  ASSERT_TRUE(ReadBytes(back, std::vector<uint8_t>(b.begin(), b.begin() + static_cast<long>(at))));
  EXPECT_EQ(back.SubtableCount(), 3u);
  const std::vector<KernPair> read = back.Pairs();
  ASSERT_EQ(read.size(), 25000u);
  const KernPair first = pairs[0];
  const auto it = std::find_if(read.begin(), read.end(), [&](const KernPair& p) {
    return p.Left() == first.Left() && p.Right() == first.Right();
  });
  ASSERT_NE(it, read.end());
  // The value from before the shuffle's repeat was added, not 999.
  EXPECT_EQ(it->Value(), first.Value());
}

TEST(KernTable, SubtablesAndBadTables) {
  KERNTable kern;
  const KernPair a[] = {{1, 2, -5}};
  const KernPair b[] = {{3, 4, 6}, {5, 6, 7}};
  // Each AddPairs call starts a subtable of its own, giving two subtables with three pairs.
  kern.AddPairs(a, 1);
  kern.AddPairs(b, 2);
  kern.AddPair(9, 9, 1, 7);  // no such subtable
  EXPECT_EQ(kern.SubtableCount(), 2u);
  EXPECT_EQ(kern.PairCount(), 3u);
  // A vertical subtable is not counted.
  std::vector<uint8_t> t;
  Put16(t, 0);
  Put16(t, 2);
  for (uint32_t coverage : {0x0001u, 0x0000u}) {
    // One complete subtable of 20 bytes with the pair (1, 2, -16); the two differ only in
    // coverage, whose lowest bit marks horizontal kerning.
    for (uint32_t v : {0u, 20u, coverage, 1u, 6u, 0u, 0u, 1u, 2u, 0xFFF0u}) Put16(t, v);
  }
  KERNTable mixed;
  ASSERT_TRUE(ReadBytes(mixed, t));
  EXPECT_EQ(mixed.PairCount(), 1u);

  std::vector<uint8_t> many;  // 65,535 subtables announced in 8 bytes
  Put16(many, 0);
  Put16(many, 0xFFFF);
  Put32(many, 0);
  std::vector<uint8_t> pastEnd;  // 100 pairs announced, one present
  Put16(pastEnd, 0);
  Put16(pastEnd, 1);
  // The length agrees with 100 pairs, so only a comparison with the real table size reveals the
  // lie.
  for (uint32_t v : {0u, 14u + 600u, 1u, 100u, 6u, 0u, 0u, 1u, 2u, 3u}) Put16(pastEnd, v);
  for (const auto& bad : {many, pastEnd}) {
    KERNTable k;
    EXPECT_FALSE(ReadBytes(k, bad));
    EXPECT_EQ(k.PairCount(), 0u);
  }
}

TEST(DsigTable, ReadsBackWritesTheSameAndBoundsEverything) {
  DSIGTable t;
  std::vector<uint8_t> sig(300);
  for (size_t i = 0; i < sig.size(); ++i) sig[i] = static_cast<uint8_t>(i);
  t.AddSignature(sig.data(), 100);
  t.AddSignature(sig.data(), 300);
  std::vector<uint8_t> b = Written(t);
  // Length leaves out padding, so b is exactly the table.
  b.resize(t.Length());
  b[7] = 1;  // flags 1
  DSIGTable back;
  ASSERT_TRUE(ReadBytes(back, b));
  EXPECT_EQ(back.Flags(), 1);
  ASSERT_EQ(back.NumSignatures(), 2);
  // A block holds the signature alone, without its 8-byte header.
  EXPECT_EQ(back.Blocks()[1], sig);
  std::vector<uint8_t> again = Written(back);
  again.resize(back.Length());
  // The flags set by hand above must survive reading and writing too.
  EXPECT_EQ(again, b);

  struct Bad {
    const char* what;
    size_t at;
    uint32_t value;
  };
  // The valid table has 448 bytes, with the first record's offset at 16 and the first block's byte
  // count at 36. The first value announces 64 signatures, whose records alone need 768 bytes. The
  // wrapping values catch 32-bit sums: 0xFFFFFFF8 + 108 comes out as 100, which looks in range.
  for (const Bad& c : {Bad{"count past the table", 4, 0x00400000u}, Bad{"offset past the table", 16, 0x00010000u},
                       Bad{"offset wrapping", 16, 0xFFFFFFF8u}, Bad{"byte count past the table", 36, 500u},
                       Bad{"byte count wrapping", 36, 0xFFFFFFFFu}}) {
    std::vector<uint8_t> bad = b;
    for (int k = 0; k < 4; ++k) bad[c.at + k] = static_cast<uint8_t>(c.value >> (24 - 8 * k));
    DSIGTable d;
    // The checksum is recomputed for the damaged bytes, so the refusal comes from the bounds and
    // not from a mismatch.
    EXPECT_FALSE(ReadBytes(d, bad)) << c.what;
    // A refused table keeps no signatures, not even those before the bad one.
    EXPECT_EQ(d.NumSignatures(), 0) << c.what;
  }
}

}  // namespace
}  // namespace otf
