// The cmap table: installed fonts against fontTools, the format-4 segment
// layout, damaged tables and the edits.
#include "kip/engine/truetype/cmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <random>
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

// One block per subtable, as charmap_oracle.py prints them.
std::vector<std::string> Dump(const cmapTABLE& cmap) {
  std::vector<std::string> blocks;
  for (int32_t i = 0; i < cmap.SubtableCount(); ++i) {
    const TTcmapSubtable* s = cmap.Subtable(i);
    // A subtable used by several encoding records gives one block for each of them.
    for (int32_t r = 0; r < s->EncodingCount(); ++r) {
      std::ostringstream out;
      out << s->Encoding(r)->platformID << ' ' << s->Encoding(r)->encodingID << ' ' << s->format << '\n';
      // A subtable with neither a glyph array nor groups, such as format 14, gives a block of its
      // header line alone.
      if (s->glyphs != nullptr) {
        for (uint32_t c = 0; c < s->entryCount; ++c)
          if (s->glyphs[c] != 0) out << c << ' ' << s->glyphs[c] << '\n';
      } else if (s->groups != nullptr) {
        // The code runs in 64 bits so that a group ending at 0xFFFFFFFF could not wrap the counter
        // and loop forever. Codes that map to glyph 0 are left out, as in the array branch.
        for (uint32_t g = 0; g < s->entryCount; ++g)
          for (uint64_t c = s->groups[g].startCharCode; c <= s->groups[g].endCharCode; ++c)
            if (const uint32_t glyph = s->GlyphOf(static_cast<uint32_t>(c))) out << c << ' ' << glyph << '\n';
      }
      blocks.push_back(out.str());
    }
  }
  return blocks;
}

// Cuts the oracle's text into the blocks Dump returns, so that the two vectors compare element by
// element.
std::vector<std::string> Blocks(const std::string& text) {
  std::vector<std::string> blocks;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A header has three numbers and so two spaces, as in "3 1 4"; a mapping line such as "65 36"
    // has one.
    const bool header = std::count(line.begin(), line.end(), ' ') == 2;
    // Text that does not begin with a header still opens a block, which keeps back() valid below.
    if (header || blocks.empty()) blocks.emplace_back();
    blocks.back() += line + '\n';
  }
  return blocks;
}

// Puts blocks in the order in which the writer stores their records. The numbers are parsed
// because text order would put encoding 10 before 2. Each block must begin with its header line,
// or the sscanf calls leave the keys unset.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::stable_sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
    int pa, ea, pb, eb;
    std::sscanf(a.c_str(), "%d %d", &pa, &ea);
    std::sscanf(b.c_str(), "%d %d", &pb, &eb);
    return std::make_pair(pa, ea) < std::make_pair(pb, eb);
  });
  return v;
}

// The blocks come in the order of the records in the bytes, so callers compare them with a sorted
// dump when the source table may be in another order.
std::vector<std::string> OracleOfBytes(const std::vector<uint8_t>& bytes) {
  const std::string path = testing::TempFileWith(bytes);
  const std::string out = testing::CharmapOracle("cmap-bytes '" + path + "'");
  ::unlink(path.c_str());
  return Blocks(out);
}

// The member selects a font inside a collection such as the .ttc case; it is 0 in all the cases
// below.
struct FontCase {
  const char* file;
  int member;
};

class CmapFonts : public ::testing::TestWithParam<FontCase> {};

// Checks the parsed table against the oracle first, then writes that same table and has the oracle
// read the result. The maps must survive, with only the order of the records allowed to change.
TEST_P(CmapFonts, MapsAsFontToolsAndWritesTheSameMaps) {
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam().file);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  testing::InstalledFont f;
  ASSERT_TRUE(f.Open(path, GetParam().member));
  auto* cmap = dynamic_cast<cmapTABLE*>(f.font.cmap());
  ASSERT_NE(cmap, nullptr);
  EXPECT_EQ(cmap->errorCode, kTTNoError);
  const std::string where = "'" + path + "' " + std::to_string(GetParam().member);
  const std::vector<std::string> ours = Dump(*cmap);
  EXPECT_EQ(ours, Blocks(testing::CharmapOracle("cmap " + where)));

  int32_t result = 0;
  const std::vector<uint8_t> written = testing::WriteTableBytes(cmap, &result);
  ASSERT_EQ(result, 1);
  // Records sorted by platform, then encoding.
  const uint16_t count = testing::BigEndian16(&written[2]);
  // Records of 8 bytes start at byte 4, each with platform and encoding in its first four bytes.
  // Read as one 32-bit number they compare in the right order: (3,1) is 0x00030001, below (3,10)
  // at 0x0003000A. The strict comparison also rules out duplicate records.
  for (uint32_t i = 1; i < count; ++i)
    EXPECT_LT(testing::BigEndian32(&written[4 + 8 * (i - 1)]), testing::BigEndian32(&written[4 + 8 * i]));
  EXPECT_EQ(OracleOfBytes(written), Sorted(ours));

  if (TTcmapSubtable* s = cmap->FindSubtable(3, 1); s != nullptr && s->format == 4) {
    Format4Segmenter segmenter(s->glyphs);
    segmenter.Build();
    // Printed for information only; no expectation depends on it. The 1 added is the closing
    // segment at 0xFFFF, which Build leaves out of its list.
    std::cout << GetParam().file << " (3,1) segments: " << segmenter.segments.size() + 1
              << ", fontTools: " << testing::CharmapOracle("cmap-segments " + where);
  }
}

INSTANTIATE_TEST_SUITE_P(Installed, CmapFonts,
                         ::testing::Values(FontCase{"DejaVuSans.ttf", 0}, FontCase{"LiberationSans-Regular.ttf", 0},
                                           FontCase{"NimbusSans-Regular.otf", 0},
                                           FontCase{"NotoSansCJK-Regular.ttc", 0}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           // Test names may not hold dots or hyphens, so "NotoSansCJK-Regular.ttc"
                           // becomes "NotoSansCJKRegular".
                           name = name.substr(0, name.find('.'));
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// ---- The format-4 segments ------------------------------------------------

TEST(Format4Segmenter, SegmentsOfRuns) {
  // The expected splits match a cost of 8 bytes per segment plus 2 per code in a segment without
  // delta, a tie going to the split. The run of eight costs 12 + 8 + 12 = 32 split and 8 + 24 = 32
  // whole, so it is split; with a run of seven the whole costs 30 and stays one segment. A gap
  // ends a segment in each case that has one.
  struct Case {
    std::vector<uint16_t> glyphs;  // from code 0x100 on; 0 leaves a gap
    std::vector<std::pair<int, int>> segments;  // length, delta flag
  } cases[] = {
      {{10, 11, 12, 13, 50, 51}, {{4, 1}, {2, 1}}},
      {{10, 11, 12, 13, 50, 60}, {{4, 1}, {2, 0}}},
      {{10, 11, 12, 50}, {{3, 1}, {1, 1}}},
      {{10, 11, 50, 60}, {{4, 0}}},
      {{5, 100, 20, 21, 22, 23, 24, 25, 26, 27, 200, 3}, {{2, 0}, {8, 1}, {2, 0}}},
      {{5, 100, 20, 21, 22, 23, 24, 25, 26, 200, 3}, {{11, 0}}},
      {{5, 0, 9}, {{1, 1}, {1, 1}}},
      {{7, 3, 9, 0, 0, 40, 41, 42, 43, 44}, {{3, 0}, {5, 1}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    // The segmenter is given a bare pointer, so the array has to cover all 65,536 codes, not just
    // those in the case.
    std::vector<uint16_t> glyphs(65536, 0);
    std::copy(c.glyphs.begin(), c.glyphs.end(), glyphs.begin() + 0x100);
    Format4Segmenter segmenter(glyphs.data());
    segmenter.Build();
    std::vector<std::pair<int, int>> got;
    int32_t next = 0x100;
    for (const Format4Segment& s : segmenter.segments) {
      got.emplace_back(s.length, s.delta);
      EXPECT_GE(s.start, next);  // ascending, never overlapping
      // Both ends of a segment must be mapped codes, so no segment starts or finishes in a gap.
      EXPECT_NE(glyphs[s.start], 0);
      EXPECT_NE(glyphs[s.start + s.length - 1], 0);
      next = s.start + s.length;
    }
    EXPECT_EQ(got, c.segments) << ::testing::PrintToString(c.glyphs);
  }
}

TEST(Format4Segmenter, HeaderFieldsAndTheClosingSegment) {
  std::vector<uint16_t> glyphs(65536, 0);
  std::vector<uint8_t> body;
  // Build has not been called, so there are no segments of its own to write. The body begins at
  // segCountX2; the format, length and language words are not part of it.
  Format4Segmenter(glyphs.data()).WriteBody(&body);
  // Empty: only the closing segment.
  EXPECT_EQ(body, (std::vector<uint8_t>{0, 2, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 1, 0, 0}));

  // Glyphs rise in step with the codes, so the range needs one delta segment. Its idDelta is 3 -
  // 0x20 = -29, stored as 0xFFE3; with the closing segment there are two, hence segCountX2 of 4.
  for (int c = 0x20; c <= 0x7E; ++c) glyphs[c] = static_cast<uint16_t>(c - 0x20 + 3);
  glyphs[0xFFFF] = 9;  // never in a built segment: the closing one covers it
  Format4Segmenter segmenter(glyphs.data());
  segmenter.Build();
  body.clear();
  segmenter.WriteBody(&body);
  EXPECT_EQ(body, (std::vector<uint8_t>{0, 4, 0, 4, 0, 1, 0, 0,           // segCountX2 .. rangeShift
                                        0, 0x7E, 0xFF, 0xFF, 0, 0,         // endCode, pad
                                        0, 0x20, 0xFF, 0xFF,               // startCode
                                        0xFF, 0xE3, 0, 1, 0, 0, 0, 0}));  // idDelta, idRangeOffset
}

// A format-4 map written and read back, by the engine and by fontTools.
TEST(Format4Segmenter, WrittenMapsDecodeToTheirGlyphs) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // The fixed seed gives the same maps in every run, so a failure can be repeated.
  std::mt19937 random(7);
  // Sparse codes everywhere; blocks of dense codes as in a CJK font.
  for (const int density : {2, 5, 100}) {
    cmapTABLE cmap(nullptr, 0, 0, 0);
    cmap.Init();
    TTcmapSubtable* s = cmap.GetOrCreateSubtable(3, 1, 4);
    ASSERT_NE(s, nullptr);
    uint16_t glyph = 1;
    // Density is a percentage. At 100 every code from 0x3000 to 0x9FFE is filled; otherwise the
    // codes run up to 0xFFFE. 0xFFFF stays out because the closing segment covers it and its glyph
    // would be lost.
    for (uint32_t c = density == 100 ? 0x3000 : 0; c < (density == 100 ? 0x9FFFu : 0xFFFFu); ++c) {
      if (static_cast<int>(random() % 100) >= density) continue;
      const uint32_t kind = random() % 16;  // runs of consecutive glyphs, jumps, repeats
      // One code in 16 on average jumps to a random glyph and one in 16 repeats the last; the
      // others continue the run, which gives a mix of delta and array segments.
      glyph = kind == 0 ? static_cast<uint16_t>(random() % 60000 + 1) : kind == 1 ? glyph : uint16_t(glyph + 1);
      // The increment can wrap from 65535 to 0, which would read as an unmapped code.
      if (glyph == 0) glyph = 1;
      s->GlyphEntry(c) = glyph;
    }
    int32_t result = 0;
    const std::vector<uint8_t> bytes = testing::WriteTableBytes(&cmap, &result);
    ASSERT_EQ(result, 1) << density;
    cmapTABLE back(nullptr, 0, 0, 0);
    ASSERT_EQ(testing::ReadTableBytes(&back, bytes), 1);
    EXPECT_EQ(Dump(back), Dump(cmap)) << density;
    // There is a single record, so no sorting is needed.
    EXPECT_EQ(OracleOfBytes(bytes), Dump(cmap)) << density;
  }
  // A map whose layout passes the 16-bit length is refused, not cut.
  cmapTABLE dense(nullptr, 0, 0, 0);
  dense.Init();
  TTcmapSubtable* s = dense.GetOrCreateSubtable(3, 1, 4);
  // Random glyphs leave hardly any runs to store as deltas. The glyph array alone needs about 2 *
  // 65,535 = 131,070 bytes, twice what the length field can hold.
  for (uint32_t c = 0; c < 0xFFFF; ++c) s->GlyphEntry(c) = static_cast<uint16_t>(random() % 60000 + 1);
  // Preset to 1 so that the 0 expected below has to come from the write.
  int32_t result = 1;
  testing::WriteTableBytes(&dense, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dense.errorCode, kTTBadArgument);
}

// ---- Fixtures of damaged and unusual tables --------------------------------

struct Sub {
  // An encoding record together with the bytes of the subtable it points to.
  uint16_t platform, encoding;
  std::vector<uint8_t> bytes;
  int64_t offset = -1;  // -1: where the bytes are placed
};

// Builds a table in two passes, the records and then the subtable bytes in the same order. A count
// of 0 or more replaces numTables without adding records, so the header can claim more than the
// table holds.
std::vector<uint8_t> MakeCmap(const std::vector<Sub>& subs, int count = -1) {
  std::vector<uint8_t> out;
  Put16(&out, 0);
  Put16(&out, count >= 0 ? count : static_cast<int>(subs.size()));
  // Subtables follow the 4-byte header and the 8-byte records: with two of them the first starts
  // at 20.
  uint32_t at = 4 + 8 * static_cast<uint32_t>(subs.size());
  for (const Sub& s : subs) {
    Put16(&out, s.platform);
    Put16(&out, s.encoding);
    Put32(&out, s.offset >= 0 ? static_cast<uint32_t>(s.offset) : at);
    // Advances even when the offset was overridden, because the bytes are still placed; the
    // subtables after it keep correct offsets.
    at += static_cast<uint32_t>(s.bytes.size());
  }
  for (const Sub& s : subs) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  return out;
}

// A format-4 subtable of segments {start, end, delta, rangeOffset} and the
// glyph entries after them.
std::vector<uint8_t> Format4(const std::vector<std::array<uint16_t, 4>>& segs, const std::vector<uint16_t>& entries = {},
                             int segCountX2 = -1) {
  std::vector<uint8_t> out;
  Put16(&out, 4);
  // The length is filled in at the end, when the size is known.
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, segCountX2 >= 0 ? segCountX2 : 2 * static_cast<int>(segs.size()));
  // The three search fields stay 0; a table built this way still reads without an error.
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, 0);
  // Format 4 stores parallel arrays, not whole segments: all end codes, a padding word, then start
  // codes, deltas and range offsets. The glyph entries must follow directly, since range offsets
  // count into them.
  for (const auto& s : segs) Put16(&out, s[1]);
  Put16(&out, 0);
  for (const auto& s : segs) Put16(&out, s[0]);
  for (const auto& s : segs) Put16(&out, s[2]);
  for (const auto& s : segs) Put16(&out, s[3]);
  for (uint16_t e : entries) Put16(&out, e);
  out[2] = uint8_t(out.size() >> 8);
  out[3] = uint8_t(out.size());
  return out;
}

// The default nGroups stands for the real number of groups. Any other value changes only the
// declared count, while the length still describes the groups actually written.
std::vector<uint8_t> Format12(const std::vector<CmapGroup>& groups, uint32_t nGroups = 0xFFFFFFFF) {
  std::vector<uint8_t> out;
  Put16(&out, 12);
  Put16(&out, 0);
  Put32(&out, 16 + 12 * static_cast<uint32_t>(groups.size()));
  Put32(&out, 0);
  Put32(&out, nGroups != 0xFFFFFFFF ? nGroups : static_cast<uint32_t>(groups.size()));
  for (const CmapGroup& g : groups) {
    Put32(&out, g.startCharCode);
    Put32(&out, g.endCharCode);
    Put32(&out, g.startGlyphID);
  }
  return out;
}

// The declared count and the number of entries written are separate, so a subtable can claim more
// than it has: a count of 0x40 with 3 entries has a length of only 16. Entries are glyphs 1, 2, 3
// and on.
std::vector<uint8_t> Format6(uint16_t first, uint16_t count, size_t entries) {
  std::vector<uint8_t> out;
  Put16(&out, 6);
  Put16(&out, static_cast<uint32_t>(10 + 2 * entries));
  Put16(&out, 0);
  Put16(&out, first);
  Put16(&out, count);
  for (size_t i = 0; i < entries; ++i) Put16(&out, static_cast<uint32_t>(i + 1));
  return out;
}

std::vector<uint8_t> Format2(uint16_t keyOf81, uint16_t rangeOffset) {
  std::vector<uint8_t> out;
  Put16(&out, 2);
  // The length stays 0; the undamaged table built with these arguments in the formats test still
  // reads.
  Put16(&out, 0);
  Put16(&out, 0);
  // A key is 8 times its subheader's index, so 8 for 0x81 selects subheader 1 and makes it a lead
  // byte; 0 marks a single byte.
  for (int hb = 0; hb < 256; ++hb) Put16(&out, hb == 0x81 ? keyOf81 : 0);
  // Subheader 0: single bytes 0..255; subheader 1: 0x81 40..41.
  for (uint32_t v : {0u, 256u, 0u, 8u + 2u}) Put16(&out, v);
  // A range offset counts from its own word. For subheader 0, 2 bytes for the word and 8 for the
  // next subheader lead to the glyph array; subheader 1 needs 2 + 256 * 2 to pass the 256
  // single-byte entries and reach glyphs 7 and 8.
  for (uint32_t v : {0x40u, 2u, 0u, uint32_t{rangeOffset}}) Put16(&out, v);
  for (int i = 0; i < 256; ++i) Put16(&out, i == 0x41 ? 3 : 0);
  Put16(&out, 7);
  Put16(&out, 8);
  return out;
}

TEST(CmapRead, DamagedSubtablesAreDroppedAndReported) {
  // Maps 0x41 to 0x43 onto glyphs 5 to 7 and ends with the closing segment, so the intact
  // neighbour gives glyph 6 for 0x42.
  const std::vector<uint8_t> good = Format4({{0x41, 0x43, uint16_t(5 - 0x41), 0}, {0xFFFF, 0xFFFF, 1, 0}});
  // The limits are often crossed by little: format 6 from 0xFFF0 with 0x20 entries ends at
  // 0x10010, past 65,536, and the two format 12 groups share just the code 0x50.
  struct Case {
    const char* what;
    std::vector<Sub> subs;
    int count = -1;
  } cases[] = {
      {"numTables 300", {{3, 1, good}}, 300},
      {"offset outside the table", {{3, 1, good, 5000}}},
      {"segCountX2 odd", {{3, 1, Format4({{0x41, 0x43, 0, 0}}, {}, 3)}}},
      {"segCountX2 0", {{3, 1, Format4({{0x41, 0x43, 0, 0}}, {}, 0)}}},
      {"idRangeOffset outside", {{3, 1, Format4({{0x41, 0x43, 0, 400}, {0xFFFF, 0xFFFF, 1, 0}})}}},
      {"endCode below startCode", {{3, 1, Format4({{0x50, 0x43, 0, 0}, {0xFFFF, 0xFFFF, 1, 0}})}}},
      {"arrays past the end", {{3, 1, Format4({{0x41, 0x43, 0, 0}}, {}, 400)}}},
      {"format 6 past 65,536", {{1, 0, Format6(0xFFF0, 0x20, 0x20)}}},
      {"format 6 entries past the end", {{1, 0, Format6(0x20, 0x40, 3)}}},
      {"format 12 with 2^32-1 groups", {{3, 10, Format12({{0x41, 0x42, 3}}, 0xFFFFFFFE)}}},
      {"format 12 overlapping groups", {{3, 10, Format12({{0x41, 0x50, 3}, {0x50, 0x60, 40}})}}},
      {"format 12 past U+10FFFF", {{3, 10, Format12({{0x41, 0x110000, 3}})}}},
      {"format 2 subheader outside", {{3, 2, Format2(0x7FF8, 2)}}},
      {"format 2 glyphs outside", {{3, 2, Format2(8, 0x4000)}}},
  };
  for (const Case& c : cases) {
    cmapTABLE cmap(nullptr, 0, 0, 0);
    std::vector<Sub> subs = c.subs;
    subs.push_back({0, 3, good});  // an intact neighbour is kept
    // The read reports failure even though the intact subtable is kept, so a result of 0 does not
    // mean an empty table.
    EXPECT_EQ(testing::ReadTableBytes(&cmap, MakeCmap(subs, c.count)), 0) << c.what;
    EXPECT_EQ(cmap.errorCode, kTTShortTransfer) << c.what;
    // With a false numTables only the error is checked, not which subtables remain.
    if (c.count < 0) {
      EXPECT_EQ(cmap.SubtableCount(), 1) << c.what;
      EXPECT_EQ(cmap.GlyphEntry(0x42, 0, 3), 6) << c.what;
    }
  }
}

TEST(CmapRead, FormatsAndTheSegmentEndingAt0xFFFF) {
  // The smallest such subtable: a length of 10 and no variation records.
  const std::vector<uint8_t> format14 = {0, 14, 0, 0, 0, 10, 0, 0, 0, 0};
  std::vector<uint8_t> format0(6 + 256, 0);
  format0[2] = 1;  // length 262
  format0[3] = 6;
  format0[6 + 0x41] = 9;
  const std::vector<uint8_t> bytes = MakeCmap({
      // One segment from 0xFFF0 to 0xFFFF (idDelta) and one through the
      // glyph array whose zero entry stays 0 whatever idDelta is.
      {3, 1, Format4({{0x30, 0x31, 100, 4}, {0xFFF0, 0xFFFF, uint16_t(5 - 0xFFF0), 0}}, {0, 20})},
      {0, 5, format14},
      {3, 2, Format2(8, 2 + 256 * 2)},
      {1, 0, format0},
      {3, 10, Format12({{0x41, 0x42, 3}, {0x1F600, 0x1F602, 500}})},
  });
  cmapTABLE cmap(nullptr, 0, 0, 0);
  ASSERT_EQ(testing::ReadTableBytes(&cmap, bytes), 1);
  // The range offset 4 of the first segment passes its own word and the next one, reaching the
  // entries 0 and 20. The 0 stays unmapped, while 20 gets the delta: 20 + 100 = 120.
  EXPECT_EQ(cmap.GlyphEntry(0x30, 3, 1), 0);
  EXPECT_EQ(cmap.GlyphEntry(0x31, 3, 1), 120);
  EXPECT_EQ(cmap.GlyphEntry(0xFFF0, 3, 1), 5);
  // The delta counts up from 5 at 0xFFF0, so 0xFFFE is 5 + 14 = 19. 0xFFFF would be 20 by the same
  // sum but reads as unmapped.
  EXPECT_EQ(cmap.GlyphEntry(0xFFFE, 3, 1), 19);
  EXPECT_EQ(cmap.GlyphEntry(0xFFFF, 3, 1), 0);
  EXPECT_EQ(cmap.GlyphEntry(0x41, 3, 2), 3);
  // A two-byte code is looked up with the lead byte in its high half: 0x81 selects the subheader
  // and 0x40 is its first code.
  EXPECT_EQ(cmap.GlyphEntry(0x8140, 3, 2), 7);
  EXPECT_EQ(cmap.GlyphEntry(0x8141, 3, 2), 8);
  EXPECT_EQ(cmap.GlyphEntry(0x41, 1, 0), 9);
  EXPECT_EQ(cmap.FindSubtable(3, 10)->GlyphOf(0x1F601), 501u);
  EXPECT_EQ(cmap.GlyphEntry(0x41, 3, 10), 0);  // format 12 has no glyph array
  EXPECT_EQ(cmap.FindSubtable(0, 5)->format, 14);

  // Written back: records sorted, the format-2 lead bytes derived from the
  // keys, format 14 byte for byte; read again, the same maps.
  const std::vector<uint8_t> written = testing::WriteTableBytes(&cmap);
  cmapTABLE back(nullptr, 0, 0, 0);
  ASSERT_EQ(testing::ReadTableBytes(&back, written), 1);
  EXPECT_EQ(Dump(back), Sorted(Dump(cmap)));
  const TTcmapSubtable* kept = back.FindSubtable(0, 5);
  ASSERT_NE(kept, nullptr);
  // The kept offset counts from the start of the table, so it can index the written bytes
  // directly.
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + kept->offset, written.begin() + kept->offset + 10), format14);
  EXPECT_EQ(back.FindSubtable(3, 2)->leadByte[0x81], 1u);
  EXPECT_EQ(back.FindSubtable(3, 2)->leadByte[0x82], 0u);
  if (::kip::testing::HavePythonModule("fontTools")) {
    const std::vector<std::string> oracle = OracleOfBytes(written);
    EXPECT_EQ(oracle, Dump(back));
  }
}

// ---- Edits -----------------------------------------------------------------

TEST(CmapEdit, SubtablesRecordsAndGlyphRemoval) {
  cmapTABLE cmap(nullptr, 0, 0, 0);
  cmap.Init();
  // Created out of order on purpose, so that the sorted records below are the writer's work.
  for (auto [p, e, f] : {std::array<int, 3>{3, 10, 12}, {0, 4, 12}, {3, 1, 4}, {1, 0, 6}, {0, 3, 4}})
    ASSERT_NE(cmap.GetOrCreateSubtable(uint16_t(p), uint16_t(e), uint16_t(f)), nullptr);
  EXPECT_EQ(cmap.GetOrCreateSubtable(1, 0, 0), nullptr);  // (1,0) is format 6
  TTcmapSubtable* bmp = cmap.FindSubtable(3, 1);
  for (uint32_t c = 0x41; c <= 0x5A; ++c) bmp->GlyphEntry(c) = static_cast<uint16_t>(c - 0x41 + 10);
  bmp->GlyphEntry(0x3000) = 300;
  TTcmapSubtable* unicode = cmap.FindSubtable(0, 3);
  std::copy(bmp->glyphs, bmp->glyphs + 65536, unicode->glyphs);  // the same map: written once
  const CmapGroup groups[] = {{0x41, 0x5A, 10}, {0x1F600, 0x1F604, 100}};
  cmap.FindSubtable(3, 10)->SetGroups(groups, 2);
  // Takes only the first group, so this subtable differs from the (3,10) one and cannot share its
  // bytes.
  cmap.FindSubtable(0, 4)->SetGroups(groups, 1);
  TTcmapSubtable* twelve = cmap.FindSubtable(3, 10);
  // Format 12 keeps groups and no glyph array, so the assignment below goes nowhere near the map
  // and reads back as 0.
  EXPECT_EQ(twelve->glyphs, nullptr);
  twelve->GlyphEntry(0x41) = 77;  // the shared zero word
  EXPECT_EQ(twelve->GlyphEntry(0x41), 0);

  const std::vector<uint8_t> written = testing::WriteTableBytes(&cmap);
  std::vector<std::pair<uint32_t, uint32_t>> records;
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < testing::BigEndian16(&written[2]); ++i) {
    records.emplace_back(testing::BigEndian16(&written[4 + 8 * i]), testing::BigEndian16(&written[6 + 8 * i]));
    offsets.push_back(testing::BigEndian32(&written[8 + 8 * i]));
  }
  EXPECT_EQ(records, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}, {0, 4}, {1, 0}, {3, 1}, {3, 10}}));
  // Indexes follow the sorted records: 0 is (0,3) and 3 is (3,1), the pair given the same map.
  EXPECT_EQ(offsets[0], offsets[3]);  // equal subtables share their bytes
  for (uint32_t o : offsets) EXPECT_EQ(o % 4, 0u);

  // Removing glyphs 12 and 13: entries above move down, groups are cut.
  cmap.RemoveGlyphRange(12, 13);
  // Before the removal 0x42, 0x43 and 0x45 had glyphs 11, 12 and 14. The first is below the range
  // and stays, the second is removed, and the third moves down by two, as 300 does to 298.
  EXPECT_EQ(bmp->GlyphEntry(0x42), 11);
  EXPECT_EQ(bmp->GlyphEntry(0x43), 0);
  EXPECT_EQ(bmp->GlyphEntry(0x45), 12);
  EXPECT_EQ(bmp->GlyphEntry(0x3000), 298);
  // The first group is cut in two, 0x41 to 0x42 from glyph 10 and 0x45 to 0x5A from glyph 12; the
  // second stays whole and starts at 98.
  EXPECT_EQ(twelve->entryCount, 3u);
  EXPECT_EQ(twelve->GlyphOf(0x42), 11u);
  EXPECT_EQ(twelve->GlyphOf(0x43), 0u);
  EXPECT_EQ(twelve->GlyphOf(0x45), 12u);
  EXPECT_EQ(twelve->GlyphOf(0x1F600), 98u);
  // A subtable left without glyphs goes: the (1,0) one never had any.
  EXPECT_EQ(cmap.FindSubtable(1, 0), nullptr);
  EXPECT_EQ(cmap.SubtableCount(), 4);
  // The range covers every glyph still mapped, so each subtable is left empty and goes.
  cmap.RemoveGlyphRange(0, 400);
  EXPECT_EQ(cmap.SubtableCount(), 0);
}

TEST(CmapEdit, MacintoshFillAndFormatZeroLimits) {
  cmapTABLE cmap(nullptr, 0, 0, 0);
  cmap.Init();
  TTcmapSubtable* win = cmap.GetOrCreateSubtable(3, 1, 4);
  win->GlyphEntry(0x41) = 5;
  // A format 0 entry is one byte, so 300 cannot be stored there; this code tests that limit.
  win->GlyphEntry(0xC4) = 300;
  win->GlyphEntry(0x2020) = 9;
  // Gives the Unicode code of each Macintosh code: the same number, except for 0xA0, which stands
  // for 0x2020.
  uint16_t map[256];
  for (int i = 0; i < 256; ++i) map[i] = static_cast<uint16_t>(i);
  map[0xA0] = 0x2020;
  cmap.FillMacintoshFromMap(3, 1, map);
  TTcmapSubtable* mac = cmap.FindSubtable(1, 0);
  ASSERT_NE(mac, nullptr);
  EXPECT_EQ(mac->format, 0);
  EXPECT_EQ(mac->GlyphEntry(0x41), 5);
  // Goes through both maps: 0xA0 leads to 0x2020, which the (3,1) subtable maps to glyph 9.
  EXPECT_EQ(mac->GlyphEntry(0xA0), 9);
  const std::vector<uint8_t> written = testing::WriteTableBytes(&cmap);
  cmapTABLE back(nullptr, 0, 0, 0);
  ASSERT_EQ(testing::ReadTableBytes(&back, written), 1);
  EXPECT_EQ(back.GlyphEntry(0x41, 1, 0), 5);
  EXPECT_EQ(back.GlyphEntry(0xC4, 1, 0), 0);  // above 255: not in format 0
  EXPECT_EQ(back.GlyphEntry(0xC4, 3, 1), 300);
}

}  // namespace
}  // namespace eng
