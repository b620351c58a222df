// GSUB and GPOS: the byte layouts of new tables, kerning extracted from
// installed fonts against fontTools (tests/data/layout_oracle.py, one
// cached run per font), built tables read back by fontTools and shaped by
// hb-shape, and damaged tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/otf/layout_tables.h"
#include "kip/otf/open_type_font.h"
#include "kip/otf/streams.h"
#include "font_files.h"
#include "kip/testing/oracles.h"
#include "kip/testing/temp_folder.h"

namespace otf {
namespace {

namespace fs = std::filesystem;

const char* const kScript = "tests/data/layout_oracle.py";

using testing::FileBytes;

std::string Oracle(const std::vector<std::string>& arguments, const std::string& input) {
  return testing::RunOracle(kScript, arguments, {input});
}

std::string Hash(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  uint64_t h = 0xCBF29CE484222325ull;
  for (const std::string& line : lines) {
    for (char c : line + "\n") {
      h ^= static_cast<uint8_t>(c);
      h *= 0x100000001B3ull;
    }
  }
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Reads the table of the sfnt at start; the font's glyph count from maxp.
bool ReadTableLayoutTables(const std::vector<uint8_t>& bytes, uint32_t start, LayoutTable& table) {
  TableEntry entry;
  if (testing::FindEntry(bytes, start, TagOf("maxp"), &entry)) table.SetGlyphCount(testing::U32At(bytes, entry.offset + 4) >> 16);
  if (!testing::FindEntry(bytes, start, table.Tag(), &entry)) return false;
  table.SetEntry(entry.checksum, entry.offset, entry.length);
  IORamStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  return table.Read(stream);
}

std::vector<uint8_t> BytesLayoutTables(const LayoutTable& table) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(table.Serialise(out));
  return out;
}

TEST(LayoutTables, NewTablesLayOutAsSpecified) {
  GSUBTable gsub;
  gsub.AddDefaultScript();
  const std::vector<uint8_t> empty = {0, 1, 0, 0, 0, 10, 0, 28, 0, 30, 0, 1, 'D', 'F', 'L', 'T', 0, 8,
                                      0, 4, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(BytesLayoutTables(gsub), empty);
  GPOSTable none;
  none.AddDefaultScript();
  EXPECT_EQ(BytesLayoutTables(none), empty);

  GPOSTable gpos;
  gpos.AddDefaultScript();
  const KernPair one[] = {KernPair(5, 7, -50)};
  gpos.AddKerningFeature(one, 1);
  const std::vector<uint8_t> expected = {
      0, 1, 0, 0, 0, 10, 0, 30, 0, 44,                                   // header
      0, 1, 'D', 'F', 'L', 'T', 0, 8, 0, 4, 0, 0, 0, 0, 0xFF, 0xFF, 0, 1, 0, 0,  // scripts
      0, 1, 'k', 'e', 'r', 'n', 0, 8, 0, 0, 0, 1, 0, 0,                  // features
      0, 1, 0, 4, 0, 2, 0, 0, 0, 1, 0, 8,                                // lookups
      0, 1, 0, 12, 0, 4, 0, 0, 0, 1, 0, 18, 0, 1, 0, 1, 0, 5, 0, 1, 0, 7, 0xFF, 0xCE};
  EXPECT_EQ(BytesLayoutTables(gpos), expected);
  // Read back: the same pair.
  ASSERT_EQ(gpos.KerningPairs().size(), 1u);

  // Unsorted and repeated pairs: coverage ascending, the first value kept.
  GPOSTable sorted;
  sorted.AddDefaultScript();
  const KernPair pairs[] = {KernPair(9, 1, 10), KernPair(3, 1, 20), KernPair(9, 2, 30), KernPair(9, 1, 99)};
  sorted.AddKerningFeature(pairs, 4);
  const PairPosSubtable& s = sorted.Lookups()[0].pairs[0];
  EXPECT_EQ(s.coverage.glyphs, (std::vector<uint16_t>{3, 9}));
  ASSERT_EQ(s.pairSets.size(), 2u);
  ASSERT_EQ(s.pairSets[1].size(), 2u);
  EXPECT_EQ(s.pairSets[1][0].value1.xAdvance, 10);

  // Ligatures: an empty or one-glyph component list is refused.
  GSUBTable liga;
  liga.AddDefaultScript();
  EXPECT_FALSE(liga.AddLigatureFeature({{50, {4}}}));
  EXPECT_FALSE(liga.AddLigatureFeature({{50, {}}}));
  EXPECT_TRUE(liga.Features().empty());
  EXPECT_TRUE(liga.AddLigatureFeature({{50, {4, 5}}, {51, {4, 5, 6}}, {52, {2, 3}}}));
  const LigatureSubtable& l = liga.Lookups()[0].ligatures[0];
  EXPECT_EQ(l.coverage.glyphs, (std::vector<uint16_t>{2, 4}));
  EXPECT_EQ(l.sets[1][0].glyph, 51);  // the longer one first
}

// The building steps one at a time give what the whole-feature calls give;
// pairs and ligatures added out of order come out ascending, and the
// array forms of extraction fill a caller's array.
TEST(LayoutTables, BuildingStepsMatchTheFeatureCalls) {
  GPOSTable whole;
  whole.AddDefaultScript();
  const KernPair one[] = {KernPair(5, 7, -50)};
  whole.AddKerningFeature(one, 1);
  GPOSTable steps;
  steps.AddScript(TagOf("DFLT"));
  EXPECT_EQ(steps.CurrentScript(), 0);
  EXPECT_FALSE(steps.AddFeatureIndex(0));  // no feature yet
  ASSERT_TRUE(steps.SelectLangSys(TagOf("dflt")));
  const int f = steps.AddFeature(TagOf("kern"));
  const int l = steps.AddLookup(2, 0);
  ASSERT_EQ(f, 0);
  ASSERT_EQ(l, 0);
  EXPECT_TRUE(steps.AddLookupIndex(0, 0));
  EXPECT_FALSE(steps.AddLookupIndex(1, 0));
  EXPECT_TRUE(steps.AddFeatureIndex(0));
  steps.AddPair(0, 5, 7, -50);
  steps.AddPair(1, 5, 7, -50);  // no such lookup: nothing
  EXPECT_EQ(BytesLayoutTables(steps), BytesLayoutTables(whole));
  EXPECT_FALSE(steps.SelectScript(1));

  // Out of order, one repeated: coverage 3, 9; 9's set 1, 2; the first value kept.
  GPOSTable pairs;
  pairs.AddDefaultScript();
  const int lookup = pairs.AddLookup(2, 0);
  pairs.AddFeatureIndex(static_cast<uint16_t>(pairs.AddFeature(TagOf("kern"))));
  pairs.AddLookupIndex(0, static_cast<uint16_t>(lookup));
  for (const KernPair& p : {KernPair(9, 2, 30), KernPair(3, 1, 20), KernPair(9, 1, 10), KernPair(9, 1, 99)})
    pairs.AddPair(0, p.Left(), p.Right(), p.Value());
  const PairPosSubtable& s = pairs.Lookups()[0].pairs[0];
  EXPECT_EQ(s.coverage.glyphs, (std::vector<uint16_t>{3, 9}));
  ASSERT_EQ(s.pairSets[1].size(), 2u);
  EXPECT_EQ(s.pairSets[1][0].second, 1);
  EXPECT_EQ(s.pairSets[1][0].value1.xAdvance, 10);
  std::vector<KernPair> out(static_cast<size_t>(pairs.CountKerningPairs()));
  ASSERT_EQ(pairs.GetKerningPairs(out.data()), 3);
  EXPECT_EQ(out[0].Left(), 3);
  EXPECT_EQ(out[2].Value(), 30);

  // Ligatures: the list form, a lookup's subtable, lists of unequal length.
  GSUBTable listed, records;
  listed.AddDefaultScript();
  records.AddDefaultScript();
  ASSERT_TRUE(listed.AddLigatureFeature(std::vector<uint16_t>{100}, {{10, 12}}));
  ASSERT_TRUE(records.AddLigatureFeature({{100, {10, 12}}}));
  EXPECT_EQ(BytesLayoutTables(listed), BytesLayoutTables(records));
  EXPECT_EQ(BytesLayoutTables(listed).size(), 80u);
  GSUBTable sub;
  sub.AddDefaultScript();
  const int liga = sub.AddLookup(4, 0);
  EXPECT_EQ(sub.AddSubtable(static_cast<uint16_t>(liga + 1)), -1);
  const int table = sub.AddSubtable(static_cast<uint16_t>(liga));
  ASSERT_EQ(table, 0);
  EXPECT_FALSE(sub.AddLigatures(0, {1, 2}, {{20, 1}, {10, 1}, {20, 2}}, table));
  EXPECT_TRUE(sub.Lookups()[0].ligatures[0].sets.empty());
  EXPECT_TRUE(sub.AddLigatures(0, {1, 2, 3}, {{20, 1}, {10, 1}, {20, 2, 3}}, table));
  const LigatureSubtable& ls = sub.Lookups()[0].ligatures[0];
  EXPECT_EQ(ls.coverage.glyphs, (std::vector<uint16_t>{10, 20}));
  ASSERT_EQ(ls.sets[1].size(), 2u);
  EXPECT_EQ(ls.sets[1][0].glyph, 3);  // the longer one first
}

TEST(LayoutTablesFonts, KerningEqualsFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string dejavu, liberation, nimbus, cjk, libertine;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(liberation, "LiberationSans-Regular.ttf");
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.otf");
  KIP_REQUIRE_FONT(cjk, "NotoSansCJK-Regular.ttc");
  KIP_REQUIRE_FONT(libertine, "LinLibertine_R.otf");
  for (const std::string& spec : {dejavu, liberation, nimbus, cjk + "#0", libertine}) {
    SCOPED_TRACE(spec);
    const std::string path = spec.substr(0, spec.find('#'));
    const std::vector<uint8_t> bytes = FileBytes(path);
    const uint32_t start = testing::SfntStart(bytes);
    GPOSTable gpos;
    ASSERT_TRUE(ReadTableLayoutTables(bytes, start, gpos));
    EXPECT_TRUE(gpos.Warnings().empty());
    std::vector<std::string> pairs, classes;
    for (const KernPair& p : gpos.KerningPairs())
      pairs.push_back(std::to_string(p.Left()) + " " + std::to_string(p.Right()) + " " + std::to_string(p.Value()));
    for (ClassPairRecord& c : gpos.KerningClassPairs()) {
      std::sort(c.firstGlyphs.begin(), c.firstGlyphs.end());
      std::sort(c.secondGlyphs.begin(), c.secondGlyphs.end());
      std::string line;
      for (size_t i = 0; i < c.firstGlyphs.size(); ++i) line += (i ? " " : "") + std::to_string(c.firstGlyphs[i]);
      line += "|";
      for (size_t i = 0; i < c.secondGlyphs.size(); ++i) line += (i ? " " : "") + std::to_string(c.secondGlyphs[i]);
      classes.push_back(line);
    }
    const std::string ours = "pairs " + std::to_string(pairs.size()) + " " + Hash(pairs) + "\nclasspairs " +
                             std::to_string(classes.size()) + " " + Hash(classes) + "\n";
    EXPECT_EQ(ours, Oracle({"kern", spec}, path));
    // Written back as read.
    std::vector<uint8_t> out;
    ASSERT_TRUE(gpos.Serialise(out));
    EXPECT_EQ(out.size(), gpos.Length());
  }
}

// The kerning read is the kerning a shaper applies.  Linux Libertine's
// 'kern' lookup has several class subtables; a first glyph covered by an
// earlier one (its second glyph in class 0 there) never reaches the later
// ones, so "A c.sc" has no kerning although a later subtable gives -22.
TEST(LayoutTablesFonts, KerningIsWhatHbShapeApplies) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string hbShape, libertine, dejavu;
  KIP_REQUIRE_TOOL(hbShape, "hb-shape");
  KIP_REQUIRE_FONT(libertine, "LinLibertine_R.otf");
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  for (const std::string& path : {libertine, dejavu}) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = FileBytes(path);
    GPOSTable gpos;
    ASSERT_TRUE(ReadTableLayoutTables(bytes, 0, gpos));
    // A shaper adds the values of several lookups.
    std::map<std::pair<int, int>, int> ours;
    for (const KernPair& p : gpos.KerningPairs()) ours[{p.Left(), p.Right()}] += p.Value();
    std::istringstream shaped(Oracle({"shapedkern", path}, path));
    int first = 0, second = 0, value = 0, tried = 0, kerned = 0, wrong = 0;
    while (shaped >> first >> second >> value) {
      ++tried;
      kerned += value != 0;
      const auto at = ours.find({first, second});
      const int got = at == ours.end() ? 0 : at->second;
      if (got != value && ++wrong <= 10) ADD_FAILURE() << first << " " << second << ": read " << got << ", shaped " << value;
    }
    EXPECT_GT(tried, 2000);
    EXPECT_GT(kerned, 100);
    EXPECT_EQ(wrong, 0);
  }
}

// DejaVu Sans with its GPOS and GSUB replaced by built ones: fontTools
// reads the same sets, coverages ascending, subtables split.
class LayoutWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    KIP_REQUIRE_PYTHON_MODULE("fontTools");
    KIP_REQUIRE_FONT(source_, "DejaVuSans.ttf");
    ASSERT_TRUE(made_.ok());
    folder_ = made_.path();
  }

  std::string Write(std::unique_ptr<FontTable> gpos, std::unique_ptr<FontTable> gsub, const std::string& name) {
    const std::string path = (folder_ / name).string();
    std::vector<std::unique_ptr<FontTable>> tables;
    tables.push_back(std::move(gpos));
    tables.push_back(std::move(gsub));
    testing::WriteWithTables(source_, {TagOf("GPOS"), TagOf("GSUB"), TagOf("kern")}, std::move(tables), path);
    return path;
  }
  std::string source_;
  const ::kip::testing::TempFolder made_{"kip_layout_write_"};
  fs::path folder_;
};

TEST_F(LayoutWrite, BuiltKerningAndLigaturesReadBackByFontTools) {
  const std::vector<uint8_t> bytes = FileBytes(source_);
  GPOSTable read;
  ASSERT_TRUE(ReadTableLayoutTables(bytes, 0, read));
  std::vector<KernPair> pairs = read.KerningPairs();
  // 25,000 synthetic pairs on top: several subtables, an extension lookup.
  for (uint32_t i = 0; i < 25000; ++i) {
    pairs.emplace_back(static_cast<uint16_t>(3000 + i / 50), static_cast<uint16_t>(10 + (i * 7) % 3000),
                       static_cast<int16_t>(-(static_cast<int>(i % 200)) - 1));
  }
  std::vector<std::string> lines;
  {
    std::vector<KernPair> unique = pairs;
    std::stable_sort(unique.begin(), unique.end(), [](const KernPair& a, const KernPair& b) {
      return a.Left() != b.Left() ? a.Left() < b.Left() : a.Right() < b.Right();
    });
    unique.erase(std::unique(unique.begin(), unique.end(), [](const KernPair& a, const KernPair& b) {
                   return a.Left() == b.Left() && a.Right() == b.Right();
                 }), unique.end());
    for (const KernPair& p : unique)
      lines.push_back(std::to_string(p.Left()) + " " + std::to_string(p.Right()) + " " + std::to_string(p.Value()));
  }
  auto gpos = std::make_unique<GPOSTable>();
  gpos->AddDefaultScript();
  gpos->AddKerningFeature(pairs.data(), static_cast<uint32_t>(pairs.size()));
  const size_t subtables = gpos->Lookups()[0].pairs.size();
  EXPECT_GT(subtables, 1u);
  auto gsub = std::make_unique<GSUBTable>();
  gsub->AddDefaultScript();
  GSUBTable sourceGsub;
  ASSERT_TRUE(ReadTableLayoutTables(bytes, 0, sourceGsub));
  std::vector<LigatureRecord> ligatures = sourceGsub.Ligatures(TagOf("liga"));
  ASSERT_FALSE(ligatures.empty());
  std::vector<std::string> ligLines;
  for (const LigatureRecord& r : ligatures) {
    std::string line = std::to_string(r.glyph);
    for (uint16_t g : r.components) line += " " + std::to_string(g);
    ligLines.push_back(line);
  }
  ASSERT_TRUE(gsub->AddLigatureFeature(ligatures));
  const size_t ligSubtables = gsub->Lookups()[0].ligatures.size();
  const std::string path = Write(std::move(gpos), std::move(gsub), "built.ttf");
  const std::string answer = Oracle({"read", path}, path);
  EXPECT_NE(answer.find("kernpairs " + std::to_string(lines.size()) + " " + Hash(lines)), std::string::npos) << answer;
  EXPECT_NE(answer.find("ligatures " + std::to_string(ligLines.size()) + " " + Hash(ligLines)), std::string::npos)
      << answer;
  EXPECT_NE(answer.find("ascending 1"), std::string::npos) << answer;
  EXPECT_NE(answer.find("subtables " + std::to_string(subtables + ligSubtables)), std::string::npos) << answer;
  // hb-shape with only 'kern' or only 'liga' on applies them.
  std::string hbShape;
  KIP_REQUIRE_TOOL(hbShape, "hb-shape");
  const std::string shaped = Oracle({"shape", path}, path);
  EXPECT_NE(shaped.find("shapedpairs 200 200"), std::string::npos) << shaped;
  std::istringstream words(shaped.substr(shaped.find("shapedligatures")));
  std::string word;
  int good = 0, tried = 0;
  words >> word >> good >> tried;
  EXPECT_GT(tried, 0);
  EXPECT_EQ(good, tried) << shaped;
}

// DejaVu Sans' own GPOS and GSUB read, then extended with a 'kern' pair and
// a 'liga' ligature: every lookup read keeps its subtables (class-pair
// kerning, marks, every type) through extensions into a copy of the bytes
// read, so fontTools and this reader find the font's pairs and ligatures
// and the new ones.
TEST_F(LayoutWrite, ReadTablesExtendedKeepWhatTheyRead) {
  const std::vector<uint8_t> bytes = FileBytes(source_);
  auto gpos = std::make_unique<GPOSTable>();
  auto gsub = std::make_unique<GSUBTable>();
  ASSERT_TRUE(ReadTableLayoutTables(bytes, 0, *gpos));
  ASSERT_TRUE(ReadTableLayoutTables(bytes, 0, *gsub));
  std::vector<std::string> pairs;
  for (const KernPair& p : gpos->KerningPairs())
    pairs.push_back(std::to_string(p.Left()) + " " + std::to_string(p.Right()) + " " + std::to_string(p.Value()));
  const size_t lookups = gpos->Lookups().size(), gsubLookups = gsub->Lookups().size();
  ASSERT_GT(pairs.size(), 1000u);
  std::vector<LigatureRecord> ligatures = gsub->Ligatures(TagOf("liga"));
  ASSERT_FALSE(ligatures.empty());
  gpos->AddDefaultScript();
  const KernPair extra[] = {KernPair(4000, 4001, -77)};
  gpos->AddKerningFeature(extra, 1);
  pairs.push_back("4000 4001 -77");
  gsub->AddDefaultScript();
  ASSERT_TRUE(gsub->AddLigatureFeature({{4002, {4003, 4004}}}));
  ligatures.push_back(LigatureRecord{4002, {4003, 4004}});
  // Building calls leave the lookups read alone.
  gpos->AddPair(0, 1, 2, 3);
  EXPECT_EQ(gsub->AddSubtable(0), -1);
  const std::string path = Write(std::move(gpos), std::move(gsub), "extended.ttf");

  const std::vector<uint8_t> written = FileBytes(path);
  GPOSTable again;
  GSUBTable gsubAgain;
  ASSERT_TRUE(ReadTableLayoutTables(written, 0, again));
  ASSERT_TRUE(ReadTableLayoutTables(written, 0, gsubAgain));
  EXPECT_TRUE(again.Warnings().empty());
  EXPECT_EQ(again.Lookups().size(), lookups + 1);
  EXPECT_EQ(gsubAgain.Lookups().size(), gsubLookups + 1);
  std::vector<std::string> back;
  for (const KernPair& p : again.KerningPairs())
    back.push_back(std::to_string(p.Left()) + " " + std::to_string(p.Right()) + " " + std::to_string(p.Value()));
  EXPECT_EQ(Hash(back), Hash(pairs));
  EXPECT_EQ(gsubAgain.Ligatures(TagOf("liga")).size(), ligatures.size());
  const std::string answer = Oracle({"kern", path}, path);
  EXPECT_EQ(answer.substr(0, answer.find('\n')), "pairs " + std::to_string(pairs.size()) + " " + Hash(pairs));
}

// A read table extended keeps its features' parameter blocks: EB Garamond's
// optical size ('size', GPOS) and stylistic set name ('ss01', GSUB), and
// Inter's character variants ('cvXX' with their characters), read by
// fontTools as in the source.
TEST(LayoutTablesFonts, ExtendedTablesKeepFeatureParameters) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string garamond, inter;
  KIP_REQUIRE_FONT(garamond, "EBGaramond12-Regular.otf");
  KIP_REQUIRE_FONT_FOLDER(inter, "inter-variable");
  inter += "/Inter-roman.var.ttf";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {garamond, {"GPOS size", "GSUB ss01"}},
      {inter, {"GSUB cv01", "GSUB cv11"}},
  };
  const ::kip::testing::TempFolder made("kip_otf_params_");
  ASSERT_TRUE(made.ok());
  const fs::path folder = made.path();
  for (const auto& [source, expected] : cases) {
    const std::string file = fs::path(source).filename().string();
    const std::vector<uint8_t> bytes = FileBytes(source);
    auto gpos = std::make_unique<GPOSTable>();
    auto gsub = std::make_unique<GSUBTable>();
    const bool hasGpos = ReadTableLayoutTables(bytes, 0, *gpos);
    ASSERT_TRUE(ReadTableLayoutTables(bytes, 0, *gsub)) << file;
    const KernPair extra[] = {KernPair(1, 2, -40)};
    gpos->AddDefaultScript();
    gpos->AddKerningFeature(extra, 1);
    gsub->AddDefaultScript();
    ASSERT_TRUE(gsub->AddLigatureFeature({{3, {4, 5}}}));
    const std::string path = (folder / ("params_" + file)).string();
    std::vector<std::unique_ptr<FontTable>> tables;
    if (hasGpos) tables.push_back(std::move(gpos));
    tables.push_back(std::move(gsub));
    testing::WriteWithTables(source, {TagOf("GPOS"), TagOf("GSUB")}, std::move(tables), path);
    const std::string want = Oracle({"params", source}, source);
    for (const std::string& line : expected) EXPECT_NE(want.find(line), std::string::npos) << file << "\n" << want;
    EXPECT_EQ(Oracle({"params", path}, path), want) << file;
  }
}

TEST(LayoutTables, DamagedTablesFailOrDropWithAWarning) {
  // A GPOS of one format-2 pair subtable whose class counts reach past the
  // table, one whose coverage format is unknown, and offsets past the end.
  GPOSTable built;
  built.AddDefaultScript();
  const KernPair one[] = {KernPair(5, 7, -50)};
  built.AddKerningFeature(one, 1);
  std::vector<uint8_t> good;
  ASSERT_TRUE(built.Serialise(good));
  struct Case {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
    bool readable;
    size_t pairs;
  };
  const std::vector<Case> cases = {
      {"as built", 0, {}, true, 1},
      {"unknown coverage format", 68, {0, 7}, true, 0},
      {"pair count past the table", 74, {0x7F, 0xFF}, true, 0},
      {"format 2 with 255 x 255 classes", 56, {0, 2}, true, 0},
      {"lookup list past the table", 8, {0xFF, 0xF0}, false, 0},
      {"script count past the table", 10, {0x40, 0}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
    if (std::string(c.name).find("255") != std::string::npos) {
      bytes[68] = 0, bytes[69] = 0xFF, bytes[70] = 0, bytes[71] = 0xFF;  // class1Count, class2Count
    }
    while (bytes.size() % 4) bytes.push_back(0);
    GPOSTable table;
    table.SetEntry(0, 0, static_cast<uint32_t>(bytes.size()));
    IORamStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The checksum is not what this case is about.
    table.SetChecksum(ComputeChecksum(stream, 0, static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(table.Read(stream), c.readable);
    EXPECT_EQ(table.KerningPairs().size(), c.pairs);
    if (c.readable && c.pairs == 0) EXPECT_FALSE(table.Warnings().empty());
  }
}

}  // namespace
}  // namespace otf
