// Glyph references, coverages, class definitions and value records: the
// formats, their limits on hostile input, the naming of unnamed glyphs,
// and every table of three real fonts against fontTools.
#include "kip/engine/opentype/ot_coverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/encoding.h"
#include "kip/engine/font/font.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/testing/oracles.h"
#include "support/error_code.h"
#include "support/layout_walk.h"
#include "support/oracle_run.h"

namespace eng {
namespace {

using testing::CodeOf;

// Big-endian 16-bit words as bytes.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words) {
    // The two casts keep only the low 16 bits of each word, high byte first: 0xFFFE becomes FE
    // FF's mirror, the bytes FF FE, and reads back as -2 where a field is signed.
    b.push_back(static_cast<uint8_t>(w >> 8));
    b.push_back(static_cast<uint8_t>(w));
  }
  return b;
}

// Keeps the coverage's own order and its duplicates, so comparing the result checks the sequence
// of entries and not just which glyphs are present.
std::vector<int> GlyphsOf(const OT_COVERAGE& c) {
  std::vector<int> g;
  for (int i = 0; i < c.Count(); ++i) g.push_back(c.At(i).glyphIndex);
  return g;
}

// A font of n glyphs named g0, g1, ... (a null name where asked).
std::unique_ptr<FONT> NamedFont(int n) {
  auto font = std::make_unique<FONT>(0);
  for (int i = 0; i < n; ++i) {
    auto* g = new GLYPH(1);
    g->SetName(("g" + std::to_string(i)).c_str(), 0);
    // Glyphs go in by rising number, so glyph i has index i and name "g<i>". The tests lean on
    // this when they expect "g7" at index 7.
    font->AppendGlyph(g);
  }
  return font;
}

TEST(OtCoverage, FormatsOneAndTwo) {
  // Format 1 is the format word, a count, then that many glyph indices. The glyphs are unsorted on
  // purpose of the check: they must come back as 7, 2, 9.
  const auto one = Words({1, 3, 7, 2, 9});
  OT_BUFFER b(one.data(), static_cast<uint32_t>(one.size()));
  OT_COVERAGE c;
  c.Read(b, 0, nullptr);
  EXPECT_EQ(GlyphsOf(c), (std::vector<int>{7, 2, 9}));
  EXPECT_STREQ(c.NameAt(0), "");  // no font: index only
  // Format 2 stores three words a range: start, end and start coverage index. 10..12 gives three
  // glyphs, 20..20 gives one and 30..29 gives none.
  const auto two = Words({2, 3, 10, 12, 0, 20, 20, 3, 30, 29, 4});  // the last range is End < Start
  OT_BUFFER t(two.data(), static_cast<uint32_t>(two.size()));
  c.Read(t, 0, nullptr);  // appended to what the coverage holds
  EXPECT_EQ(GlyphsOf(c), (std::vector<int>{7, 2, 9, 10, 11, 12, 20}));
  // With a font: names, and "_<index>" past its end.
  auto small = NamedFont(9);
  // The font holds g0 to g8. A listed index past its end is kept and gets a made-up name, so 9
  // stays in the list as "_9".
  OT_COVERAGE named;
  named.Read(b, 0, small.get());
  EXPECT_STREQ(named.NameAt(0), "g7");
  EXPECT_STREQ(named.NameAt(2), "_9");
  // Ranges stop at the font's last glyph.
  auto font = NamedFont(12);
  // Ranges behave differently from listed glyphs: twelve glyphs end at index 11, so 10..12 is cut
  // to 10 and 11, and 20..20 disappears instead of becoming "_20".
  OT_COVERAGE clamped;
  clamped.Read(t, 0, font.get());
  EXPECT_EQ(GlyphsOf(clamped), (std::vector<int>{10, 11}));
}

TEST(OtCoverage, ClassDefinitions) {
  // Format 1 is the format, the first glyph, a count and one class per glyph: glyphs 5, 6 and 7
  // get classes 1, 0 and 2.
  const auto one = Words({1, 5, 3, 1, 0, 2});
  OT_BUFFER b(one.data(), static_cast<uint32_t>(one.size()));
  OT_CLASSDEFINITION d;
  d.Read(b, 0, nullptr);
  // Fatal on a wrong count, because the next lines dereference At(1). The lists glyphs and classes
  // run in parallel, so one position describes one glyph in both.
  ASSERT_EQ(d.Count(), 3);
  EXPECT_EQ(d.glyphs.At(1)->glyphIndex, 6);
  EXPECT_EQ(*d.classes.At(1), 0);  // class 0 entries stay listed
  // Two ranges of start, end and class: 8..9 in class 2 and 20..20 in class 1. Reading appends
  // here too, so the three entries above become six, with the distinct classes 0, 1 and 2.
  const auto two = Words({2, 2, 8, 9, 2, 20, 20, 1});
  OT_BUFFER t(two.data(), static_cast<uint32_t>(two.size()));
  d.Read(t, 0, nullptr);
  EXPECT_EQ(d.Count(), 6);
  EXPECT_EQ(d.MaxClass(), 2);
  EXPECT_EQ(d.DistinctClassCount(), 3);
  OT_COVERAGE c;
  // Gathers from both reads: glyph 7 came from the format 1 table, 8 and 9 from the ranges.
  EXPECT_EQ(d.CollectClass(&c, 2), 3);
  EXPECT_EQ(GlyphsOf(c), (std::vector<int>{7, 8, 9}));
  OT_COVERAGE zero;
  // Class 0 yields just the glyph listed with it. Glyphs the table doesn't mention belong to class
  // 0 by the OpenType rules but aren't collected.
  EXPECT_EQ(d.CollectClass(&zero, 0), 1);
  EXPECT_EQ(GlyphsOf(zero), (std::vector<int>{6}));
}

TEST(OtCoverage, HostileTablesFailClearly) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // Picks the reader for the bytes, since the same words mean different things to each: {1, 0,
    // 3, 1} is a first glyph 0 and three class values, of which one is there.
    bool classDef;
    int code;
  } cases[] = {
      {"coverage format 3", Words({3, 0}), false, kErrFormat},
      {"class format 3", Words({3, 0}), true, kErrFormat},
      {"count past the end", Words({1, 4, 1, 2}), false, kErrBufferOverrun},
      {"range count past the end", Words({2, 2, 0, 1, 0}), false, kErrBufferOverrun},
      {"class count past the end", Words({1, 0, 3, 1}), true, kErrBufferOverrun},
      {"count near 2^16 in an empty table", Words({1, 0xFFFF}), false, kErrBufferOverrun},
      {"no format", {}, false, kErrBufferOverrun},
  };
  for (const auto& c : cases) {
    OT_BUFFER b(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    OT_COVERAGE cov;
    OT_CLASSDEFINITION cd;
    EXPECT_EQ(CodeOf([&] { c.classDef ? cd.Read(b, 0, nullptr) : cov.Read(b, 0, nullptr); }), c.code) << c.what;
    // One of the two objects was never read into, so the sum is zero exactly when the failed read
    // left its own object empty.
    EXPECT_EQ(cov.Count() + cd.Count(), 0) << c.what << ": nothing half-read";
  }
  // 1,000 ranges of 0..65535: far more references than any font has glyphs.
  std::vector<uint32_t> words = {2, 1000};
  // About 6,000 bytes that ask for 1,000 x 65,536 = 65,536,000 entries. All the bytes are present,
  // so the bounds check on the buffer can't stop this; the limit on the number of references has
  // to, hence kErrRange below.
  for (int i = 0; i < 1000; ++i) words.insert(words.end(), {0, 0xFFFF, 0});
  std::vector<uint8_t> ranges;
  for (uint32_t w : words) ranges.insert(ranges.end(), {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
  OT_BUFFER b(ranges.data(), static_cast<uint32_t>(ranges.size()));
  OT_COVERAGE cov;
  EXPECT_EQ(CodeOf([&] { cov.Read(b, 0, nullptr); }), kErrRange);
  EXPECT_EQ(cov.Count(), 0);
  OT_CLASSDEFINITION cd;
  EXPECT_EQ(CodeOf([&] { cd.Read(b, 0, nullptr); }), kErrRange);
  // Clamped to a small font the same ranges fit.
  auto font = NamedFont(3);
  OT_COVERAGE small;
  small.Read(b, 0, font.get());
  // Each range is cut to glyphs 0..2 before counting, giving 1,000 x 3 entries. Repeated glyphs
  // from overlapping ranges are kept.
  EXPECT_EQ(small.Count(), 3000);
  // ClassDef format 1 from 65,000 with 1,000 values stops at glyph 65,535.
  std::vector<uint32_t> high = {1, 65000, 1000};
  high.insert(high.end(), 1000, 4);
  std::vector<uint8_t> hb;
  for (uint32_t w : high) hb.insert(hb.end(), {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
  OT_BUFFER h(hb.data(), static_cast<uint32_t>(hb.size()));
  OT_CLASSDEFINITION top;
  top.Read(h, 0, nullptr);
  // Glyphs 65,000 to 65,535 are 536 entries. The other 464 values would need indices that don't
  // fit 16 bits, and they are dropped without an error.
  EXPECT_EQ(top.Count(), 536);
  EXPECT_EQ(top.glyphs.At(535)->glyphIndex, 65535);
}

TEST(OtCoverage, ListsNeverGrowByReading) {
  // Commas, spaces, tabs and newlines all separate names, and a comma followed by a space makes no
  // empty entry between them.
  OT_COVERAGE c("a, b\tc\nd");
  ASSERT_EQ(c.Count(), 4);
  EXPECT_STREQ(c.NameAt(3), "d");
  // A position outside the list, on either side, answers with index 0xFFFF, name index -1 and an
  // empty name. The count is checked again afterwards because such a read must not add an entry.
  EXPECT_EQ(c.At(10).glyphIndex, 0xFFFF);
  EXPECT_EQ(c.At(-1).nameIndex, -1);
  EXPECT_STREQ(c.NameAt(10), "");
  EXPECT_EQ(c.Count(), 4);
  OT_COVERAGE run("x a b c d");
  // Compares the coverage with the run from position 1, skipping "x": a, b, c, d line up. From
  // position 2 just three names are left for the four asked for.
  EXPECT_EQ(c.MatchesRunAt(run, 1, 4), 1);
  EXPECT_EQ(c.MatchesRunAt(run, 2, 4), 0);  // runs past the run's end
  EXPECT_EQ(c.MatchesRunAt(run, 1, 5), 0);  // more than the coverage holds
  OT_COVERAGE copy(c);
  // SameGlyphs looks at the glyph list alone, so a different classIndex doesn't make the copies
  // unequal; removing a glyph does.
  copy.classIndex = 3;
  EXPECT_EQ(copy.SameGlyphs(c), 1);
  EXPECT_EQ(copy.Find(OT_GLYPHREF("c")), 2);
  copy.Remove(0);
  EXPECT_EQ(copy.SameGlyphs(c), 0);
  // Assignment replaces the four glyphs with the copy's three and carries classIndex along.
  c = copy;
  EXPECT_EQ(c.classIndex, 3);
  EXPECT_EQ(c.Count(), 3);
  const std::string longName(100, 'x');
  OT_GLYPHREF r(longName.c_str());
  // A reference keeps at most 63 characters of a name; the 100-character one is cut, not refused.
  EXPECT_EQ(std::string(r.name), longName.substr(0, 63));
}

// A name table of "eacute" (U+00E9) and "Aacute" (U+00C1), given to the
// references and fonts of a test.
struct AccentNames {
  AccentNames() {
    table.Add("eacute", 0xE9, 0);
    table.Add("Aacute", 0xC1, 0);
    table.Rebuild();
  }
  NAMETABLE table;
};

TEST(OtCoverage, ReferencesCompareByNameTableEntryOrName) {
  AccentNames names;
  struct Case {
    const char *a, *b;
    // -2 keeps the entry SetName found in the table; another value is written over it, to force
    // combinations that the texts alone wouldn't give.
    int16_t entryA, entryB;
    bool equal;
  } cases[] = {
      {"eacute", "eacute", -2, -2, true},     // both in the table
      {"foo", "foo", -1, -1, true},           // neither: by name
      {"eacute", "eacute", -2, -1, true},     // one only: by name
      {"eacute", "Aacute", 0, 0, true},       // both in: by entry, whatever the texts
      {"eacute", "Aacute", -2, -2, false},
      {"foo", "Foo", -1, -1, false},
  };
  for (const auto& c : cases) {
    OT_GLYPHREF a, b;
    a.SetName(c.a, &names.table);
    b.SetName(c.b, &names.table);
    // Must come after SetName, which sets nameIndex itself and would undo the forced value.
    if (c.entryA != -2) a.nameIndex = c.entryA;
    if (c.entryB != -2) b.nameIndex = c.entryB;
    EXPECT_EQ(a == b, c.equal) << c.a << " " << c.b;
    EXPECT_EQ(a != b, !c.equal);
  }
  OT_GLYPHREF known, unknown;
  known.SetName("eacute", &names.table);
  unknown.SetName("nothere", &names.table);
  EXPECT_GE(known.nameIndex, 0);
  EXPECT_EQ(unknown.nameIndex, -1);
  EXPECT_EQ(OT_GLYPHREF("eacute").nameIndex, -1);  // no table given: compared by name
}

TEST(OtCoverage, ResolveNamesUnnamedGlyphs) {
  AccentNames names;
  struct Case {
    const char* own;
    // Values are tried in order. 0xE9 is "eacute" in the table; 0x1234 isn't there and becomes
    // "uni1234", with "u" and more digits above 0xFFFF. If glyph 2 already has "eacute", the next
    // value 0xC1 gives "Aacute"; with no value left the index name "_7" is used, not "uni00E9".
    std::vector<uint32_t> unicodes;
    const char* other;  // the name another glyph of the font has
    const char* expected;
  } cases[] = {
      {"null", {0xE9}, nullptr, "eacute"},
      {nullptr, {0x1234}, nullptr, "uni1234"},
      {nullptr, {0x1F600}, nullptr, "u1F600"},
      {nullptr, {}, nullptr, "_7"},
      {"nullglyph", {0xFFFF}, nullptr, "_7"},
      {nullptr, {0xE9}, "eacute", "_7"},  // one value whose name is taken
      {nullptr, {0xE9, 0xC1}, "eacute", "Aacute"},
      {"", {0xC1}, nullptr, "Aacute"},
      {"keep", {0xE9}, nullptr, "keep"},
  };
  for (const auto& c : cases) {
    auto font = NamedFont(8);
    font->nameTable = &names.table;
    GLYPH* g = font->GetGlyph(7);
    // No name, an empty one, "null" and "nullglyph" count as unnamed and are replaced; "keep"
    // survives although its Unicode value has a table name.
    g->SetName(c.own, 0);
    for (uint32_t u : c.unicodes) g->AddUnicode(u);
    if (c.other != nullptr) font->GetGlyph(2)->SetName(c.other, 0);
    OT_GLYPHREF r(font.get(), 7);
    EXPECT_STREQ(r.name, c.expected) << (c.own ? c.own : "(none)");
    // Making the reference also renames the glyph in the font, so the two agree afterwards.
    EXPECT_STREQ(g->GetName(), c.expected);
    EXPECT_EQ(r.glyphIndex, 7);
  }
  auto font = NamedFont(8);
  // Index 105 is past the eight glyphs: the reference gets an index name and class 0, and the font
  // must not grow to hold it.
  OT_GLYPHREF outside(font.get(), 105);
  EXPECT_STREQ(outside.name, "_105");
  EXPECT_EQ(outside.glyphClass, 0);
  EXPECT_EQ(font->GlyphCount(), 8);
  // Without a font the index is still recorded, but no name is made up, not even "_3".
  OT_GLYPHREF none(nullptr, 3);
  EXPECT_EQ(none.glyphIndex, 3);
  EXPECT_STREQ(none.name, "");
  EXPECT_EQ(OT_GLYPHREF("g5").FindInFont(font.get(), nullptr), 5);
}

TEST(OtValue, FormatsReadTheirFields) {
  const auto bytes = Words({5, 0xFFFE, 9, 10, 11});
  OT_BUFFER b(bytes.data(), static_cast<uint32_t>(bytes.size()));
  OT_VALUE v;
  // Bits 0x0001 and 0x0004 select x placement and x advance. A field without its bit takes no
  // space in the data, so the second word is the advance, YPlacement stays 0 and the position ends
  // at 4.
  v.Read(b, 0, 0x0005);
  EXPECT_EQ(v.values[OT_VALUE::kXPlacement], 5);
  EXPECT_EQ(v.values[OT_VALUE::kXAdvance], -2);
  EXPECT_EQ(v.values[OT_VALUE::kYPlacement], 0);
  EXPECT_FALSE(v.IsEmpty());
  EXPECT_EQ(b.Position(), 4u);
  // A read starts by dropping the previous values: 5 and -2 are gone although this format reads no
  // field.
  v.Read(b, 4, 0xF000);  // bits above 0x0800 read nothing
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(b.Position(), 4u);
  v.Read(b, 0, 0x0F00);  // device and id fields only: still "empty"
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(v.values[OT_VALUE::kXIdPlacement], 5);
  // Twelve fields need 24 bytes, but just 6 of the 10 remain after offset 4.
  EXPECT_EQ(CodeOf([&] { v.Read(b, 4, 0x0FFF); }), kErrBufferOverrun);
  EXPECT_EQ(OT_VALUE::Size(0x0FFF), 24u);
  // Two bytes for each set bit among the low twelve; the four high bits add nothing.
  EXPECT_EQ(OT_VALUE::Size(0xF001), 2u);
}

// --- real fonts against fontTools -----------------------------------------------------

class CoverageFonts : public ::testing::TestWithParam<const char*> {};

// The script prints a glyph count, the glyph names and then a text of the tables. The names become
// an engine font, the engine's own walk of the same tables is written as text, and the two texts
// must be identical.
TEST_P(CoverageFonts, EveryTableGivesFontToolsGlyphsClassesAndValues) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam());
  int status = 0;
  const std::string expected = testing::Run(std::string(kip::testing::Python()) + " " KIP_TEST_DATA_DIR
                                            "/coverage_oracle.py " + testing::Quote(path) + " 0",
                                            &status);
  ASSERT_EQ(status, 0);
  // The font: fontTools' glyph order as named engine glyphs.
  std::istringstream in(expected);
  std::string line;
  std::getline(in, line);
  ASSERT_EQ(line.rfind("glyphs ", 0), 0u);
  const int count = std::stoi(line.substr(7));
  FONT font(0);
  font.glyphs.Reserve(count);  // one allocation for the 65,535 glyphs of the CJK face
  // The count is tested before getline, so the loop stops without swallowing the first line of the
  // table text that follows the names.
  for (int i = 0; i < count && std::getline(in, line); ++i) {
    auto* g = new GLYPH(1);
    g->SetName(line.c_str(), 0);
    font.AppendGlyph(g);
  }
  // Takes all that is left of the stream, with its line breaks, as the expected text.
  const std::string tables(std::istreambuf_iterator<char>(in), {});

  TTF_FILE_BUFFERED file(path.c_str(), kOpenRead);
  OTF_FONT sfnt;
  sfnt.source = &file;
  // The .ttc is a collection of several fonts, so the offset of the first member has to be set
  // before the directory is read.
  sfnt.fontOffset = OTF_FONT::MemberOffsets(&file)[0];
  sfnt.ReadDirectory();
  const auto bytes = testing::ReadAll(path);
  auto tableBytes = [&](const char* tag) {
    const OTF_TABLE* t = sfnt.FindTable(tag);
    // Table offsets count from the start of the file, also inside a collection, so fontOffset
    // isn't added. An absent table becomes an empty vector.
    return t ? std::vector<uint8_t>(bytes.begin() + t->offset, bytes.begin() + t->offset + t->length)
             : std::vector<uint8_t>();
  };
  testing::LayoutTables layout{tableBytes("GDEF"), tableBytes("GSUB"), tableBytes("GPOS")};
  const std::string got = testing::WalkLayout(layout, &font);
  // Guards against a comparison that passes because hardly anything was walked.
  EXPECT_GT(testing::LastWalkTableCount(), 40);
  if (got != tables) {
    // The first differing line says more than the whole text.
    std::istringstream a(got), b(tables);
    std::string la, lb;
    // Counts the equal lines before the first difference, so the reported number starts at zero.
    int n = 0;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) ++n;
    ADD_FAILURE() << "line " << n << "\n engine:    " << la.substr(0, 300) << "\n fontTools: " << lb.substr(0, 300);
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, CoverageFonts,
                         ::testing::Values("DejaVuSans.ttf", "NotoSans-Regular.ttf", "NotoSansCJK-Regular.ttc"),
                         [](const auto& info) {
                           // Test names may hold just letters, digits and underscores:
                           // "NotoSans-Regular.ttf" becomes "NotoSansRegular".
                           std::string n = info.param;
                           n = n.substr(0, n.find('.'));
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

}  // namespace
}  // namespace eng
