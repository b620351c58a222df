// Reading GSUB and GPOS into the layout model: the three lists, the kept
// subtable kinds, the application of lookups to runs, and what damaged
// tables keep.  Byte fixtures are built with support/ot_build.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"
#include "support/error_code.h"
#include "support/layout_fixture.h"
#include "support/ot_build.h"

namespace eng {
namespace {

namespace layout_read_test {
using namespace testing;  // NOLINT: the fixture builders

// Single substitution format 2: covered glyphs -> substitutes.
OtRef Single2(std::initializer_list<int> from, std::initializer_list<int> to) {
  std::vector<OtItem> items{2, OtItem(Cov(from)), static_cast<int>(to.size())};
  for (int g : to) items.emplace_back(g);
  return N(items);
}

// Ligature substitution: ligatures of one first glyph, each (glyph, rest...).
OtRef Ligature(int first, std::vector<std::vector<int>> ligatures) {
  std::vector<OtItem> set{static_cast<int>(ligatures.size())};
  for (const auto& l : ligatures) {
    std::vector<OtItem> lig{l[0], static_cast<int>(l.size())};
    for (size_t k = 1; k < l.size(); ++k) lig.emplace_back(l[k]);
    set.emplace_back(N(lig));
  }
  return N({1, Cov({first}), 1, N(set)});
}

// A pair positioning format 1 of glyph pairs (first, second, xAdvance).
OtRef PairGlyphs(std::vector<std::vector<int>> pairs) {
  std::vector<OtItem> cov{1, 0};
  std::vector<OtItem> sets;
  int count = 0;
  for (size_t i = 0; i < pairs.size();) {
    const int first = pairs[i][0];
    std::vector<OtItem> set{0};
    int n = 0;
    for (; i < pairs.size() && pairs[i][0] == first; ++i, ++n) {
      set.emplace_back(pairs[i][1]);
      set.emplace_back(pairs[i][2] & 0xFFFF);
    }
    set[0] = OtItem(n);
    cov.emplace_back(first);
    sets.emplace_back(N(set));
    ++count;
  }
  cov[1] = OtItem(count);
  std::vector<OtItem> items{1, N(cov), 4, 0, count};
  items.insert(items.end(), sets.begin(), sets.end());
  return N(items);
}

std::vector<std::string> Names(const OT_COVERAGE& c) {
  std::vector<std::string> n;
  for (int i = 0; i < c.Count(); ++i) n.emplace_back(c.NameAt(i));
  return n;
}

OT_COVERAGE GlyphRun(FONT* font, std::initializer_list<int> glyphs) {
  OT_COVERAGE run;
  for (int g : glyphs) run.Append(OT_GLYPHREF(font, g));
  return run;
}

// --- the lists ------------------------------------------------------------------------------

TEST(LayoutLists, ExtensionsFeatureOrderAndLanguageSystems) {
  auto font = LayoutFixtureFont();
  // GPOS: lookup 0 mark-to-mark (not kept), lookup 1 pair kerning.
  const auto gpos = LayoutTable({{"kern", {1}}, {"mkmk", {0}}, {"size", {}}},
                                {{6, 0, {N({1})}}, {2, 0, {PairGlyphs({{kA, kV, -80}})}}});
  // GSUB: lookup 0 an extension holding a ligature subtable; 'liga' also
  // lists lookup 12 of a table of 2 lookups.
  const auto gsub = LayoutTable({{"liga", {0, 12}}, {"smcp", {1}}},
                                {{7, 0, {N({1, 4, Off32(Ligature(kF, {{kFI, kI}}))})}},
                                 {1, 0, {Single2({kA}, {kASmcp})}}});
  OT_DATA data;
  data.Attach(gpos.data(), static_cast<uint32_t>(gpos.size()));
  EXPECT_EQ(data.ReadLayoutTable(1, font.get()), 0);
  data.Attach(gsub.data(), static_cast<uint32_t>(gsub.size()));
  EXPECT_EQ(data.ReadLayoutTable(2, font.get()), 0);

  ASSERT_EQ(data.lookups.Count(), 4);
  EXPECT_STREQ((*data.lookups.At(0))->tag.Text().data(), "m001");  // kept in the list, no subtables
  EXPECT_EQ((*data.lookups.At(0))->subtables.Count(), 0);
  EXPECT_STREQ((*data.lookups.At(2))->tag.Text().data(), "l003");  // unwrapped extension
  EXPECT_EQ((*data.lookups.At(2))->lookupType, 4);
  // Features by lowest lookup: mkmk (0), kern (1), liga (2), smcp (3); size is gone.
  std::vector<std::string> order;
  for (int f = 0; f < data.features.Count(); ++f) order.emplace_back((*data.features.At(f))->tag.Text().data());
  EXPECT_EQ(order, (std::vector<std::string>{"mkmk", "kern", "liga", "smcp"}));
  const OT_FEATURE* liga = *data.features.At(2);
  ASSERT_EQ(liga->lookups.Count(), 1);  // the index past the list is dropped
  EXPECT_EQ(*liga->lookups.At(0), 2);
  // One script, one default language with all four features.
  ASSERT_EQ(data.scripts.Count(), 1);
  const OT_LANGUAGE* dflt = (*data.scripts.At(0))->defaultLanguage.get();
  ASSERT_NE(dflt, nullptr);
  EXPECT_STREQ(dflt->tag.Text().data(), "DFLT");
  std::vector<int> listed(dflt->features.Data(), dflt->features.Data() + dflt->features.Count());
  EXPECT_EQ(listed, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(liga->languages.Count(), 1);
  // Not kept kinds are reported, never printed.
  ASSERT_FALSE(data.warnings.empty());
  EXPECT_NE(data.warnings[0].find("type 6"), std::string::npos);
}

TEST(LayoutLists, LanguageSystemIndicesMapExactly) {
  // FeatureList: 0 'aaaa' (no lookups: deleted), 1 'bbbb' -> lookup 1,
  // 2 'cccc' -> lookup 0.  LangSys lists 0, 1, 2 and 3 (past the list).
  auto font = LayoutFixtureFont();
  std::vector<OtItem> langSys{Null(), 1, 4, 0, 1, 2, 3};
  std::vector<OtItem> scriptList{1};
  for (const auto& t : Tag("latn")) scriptList.push_back(t);
  scriptList.emplace_back(N({N(langSys), 0}));
  auto feature = [](const char* tag, std::vector<int> lookups) {
    std::vector<OtItem> f = Tag(tag);
    std::vector<OtItem> table{Null(), static_cast<int>(lookups.size())};
    for (int l : lookups) table.emplace_back(l);
    f.emplace_back(N(table));
    return f;
  };
  std::vector<OtItem> featureList{3};
  for (auto* f : {"aaaa", "bbbb", "cccc"}) {
    auto items = feature(f, f[0] == 'a' ? std::vector<int>{} : f[0] == 'b' ? std::vector<int>{1} : std::vector<int>{0});
    featureList.insert(featureList.end(), items.begin(), items.end());
  }
  const auto single = Single2({kA}, {kASmcp});
  const auto bytes = Serialize(N({U32(0x00010000), N(scriptList), N(featureList),
                                  N({2, N({1, 0, 1, single}), N({1, 0, 1, single})})}));
  OT_DATA data;
  data.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(data.ReadLayoutTable(2, font.get()), 0);
  ASSERT_EQ(data.features.Count(), 2);
  EXPECT_TRUE((*data.features.At(0))->tag.Equals("cccc"));
  const OT_LANGUAGE* dflt = (*data.scripts.At(0))->defaultLanguage.get();
  std::vector<int> listed(dflt->features.Data(), dflt->features.Data() + dflt->features.Count());
  // Index 0 (deleted) and 3 (past the list) are dropped; 1 and 2 map.
  EXPECT_EQ(listed, (std::vector<int>{0, 1}));
}

TEST(LayoutLists, DamagedInputKeepsTheRest) {
  auto font = LayoutFixtureFont();
  struct Case {
    const char* what;
    OtRef bad;  // the damaged subtable of lookup 0 (an extension when type 7)
    int type;
  };
  std::vector<uint8_t> past = Serialize(Cov({kA}));
  const Case cases[] = {
      {"extension offset past the table", N({1, 4, U32(0x7FFFFFF0)}), 7},
      {"extension of an extension", N({1, 7, Off32(N({1, 4, Off32(Ligature(kF, {{kFI, kI}}))}))}), 7},
      {"sequence count above the coverage", N({1, Cov({kA}), 2, N({1, kB}), N({1, kC})}), 2},
      {"ligature set offset past the table", N({1, Cov({kF}), 1, 0x7000}), 4},
      {"coverage format 9", N({1, N({9, 0}), 0}), 1},
  };
  for (const auto& c : cases) {
    // Lookup 0: the damaged subtable followed by a good one; lookup 1 good.
    const auto bytes = LayoutTable({{"liga", {0, 1}}},
                                   {{c.type, 0, {c.bad, c.type == 7 ? N({1, 4, Off32(Ligature(kF, {{kFI, kI}}))})
                                                                   : c.type == 2 ? N({1, Cov({kA}), 1, N({1, kB})})
                                                                   : c.type == 4 ? Ligature(kF, {{kFI, kI}})
                                                                                 : Single2({kA}, {kASmcp})}},
                                    {1, 0, {Single2({kV}, {kW})}}});
    OT_DATA data;
    data.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_NE(data.ReadLayoutTable(2, font.get()), 0) << c.what;
    ASSERT_EQ(data.lookups.Count(), 2) << c.what;
    EXPECT_EQ((*data.lookups.At(0))->subtables.Count(), 1) << c.what << ": only the damaged subtable goes";
    EXPECT_EQ((*data.lookups.At(1))->subtables.Count(), 1) << c.what;
    EXPECT_FALSE(data.warnings.empty()) << c.what;
    // The classes registered point at living coverages.
    for (int k = 0; k < data.classes.Count(); ++k) EXPECT_GE(data.classes.At(k)->coverage->Count(), 2);
  }
  // A LookupList past the table answers -100 with nothing read.
  const auto empty = Serialize(N({U32(0x00010000), 0, 0, 0x7000}));
  OT_DATA data;
  data.Attach(empty.data(), static_cast<uint32_t>(empty.size()));
  EXPECT_EQ(data.ReadLookupList(0x7000, font.get()), kErrBufferOverrun);
  // A table under 10 bytes throws.
  const std::vector<uint8_t> tiny{0, 1, 0, 0, 0, 0};
  data.Attach(tiny.data(), static_cast<uint32_t>(tiny.size()));
  EXPECT_EQ(CodeOf([&] { data.ReadLayoutTable(1, font.get()); }), kErrBufferOverrun);
}

// Big-endian table bytes written by hand, for tables too large for the
// fixture builders' 16-bit offsets to be laid out freely.
struct Raw {
  std::vector<uint8_t> b;
  void U16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  size_t Size() const { return b.size(); }
};

// Parts shared many times make work out of proportion to the table's size:
// the read stops at its budget (an error and a warning, the places kept),
// and a subtable named again in one lookup is read once.
TEST(LayoutLists, SharedPartsCannotMultiplyTheWork) {
  {
    // 4,000 feature records share one Feature of 2,000 lookups (8 million
    // feature-lookup pairs from 28 KB); the 2,000 lookup offsets share one
    // empty lookup.
    constexpr uint32_t kRecords = 4000, kLookups = 2000;
    Raw t;
    t.U32(0x00010000);
    t.U16(0);   // ScriptList
    t.U16(10);  // FeatureList
    const uint32_t lookupList = 10 + 2 + 6 * kRecords + 4 + 2 * kLookups;
    t.U16(lookupList);
    t.U16(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) {
      t.U32(0x6C696761);  // 'liga'
      t.U16(2 + 6 * kRecords);
    }
    t.U16(0);
    t.U16(kLookups);
    for (uint32_t i = 0; i < kLookups; ++i) t.U16(i);
    ASSERT_EQ(t.Size(), lookupList);
    t.U16(kLookups);
    for (uint32_t i = 0; i < kLookups; ++i) t.U16(2 + 2 * kLookups);
    t.U16(1), t.U16(0), t.U16(0);  // single substitution, no flags, no subtables
    OT_DATA data;
    data.Attach(t.b.data(), static_cast<uint32_t>(t.Size()));
    EXPECT_EQ(data.ReadLayoutTable(2, nullptr), kErrRange);
    EXPECT_EQ(data.lookups.Count(), static_cast<int>(kLookups));
    EXPECT_FALSE(data.warnings.empty());
    // The features read before the budget ran out are whole; the rest had
    // no lookups and went.
    EXPECT_GT(data.features.Count(), 0);
    EXPECT_LT(data.features.Count(), static_cast<int>(kRecords));
    for (int f = 0; f < data.features.Count(); ++f)
      ASSERT_EQ((*data.features.At(f))->lookups.Count(), static_cast<int>(kLookups)) << f;
    // The pairs made stay within the FeatureList's own bound.
    EXPECT_LE(int64_t{data.features.Count()} * kLookups,
              OT_DATA::kPairsPerByte * static_cast<int64_t>(t.Size()) + OT_DATA::kPairsFloor);
  }
  // One single substitution whose Coverage is the range 0-65535, named by
  // every subtable offset of the lookups.
  for (const bool oneLookup : {true, false}) {
    constexpr uint32_t kOffsets = 16000;
    Raw t;
    t.U32(0x00010000);
    t.U16(0), t.U16(0), t.U16(10);
    uint32_t sub = 0;
    if (oneLookup) {
      t.U16(1);
      t.U16(4);
      t.U16(1), t.U16(0), t.U16(kOffsets);
      sub = 6 + 2 * kOffsets;  // from the lookup
      for (uint32_t i = 0; i < kOffsets; ++i) t.U16(sub);
    } else {
      t.U16(kOffsets);
      const uint32_t lookup = 2 + 2 * kOffsets;
      for (uint32_t i = 0; i < kOffsets; ++i) t.U16(lookup);
      t.U16(1), t.U16(0), t.U16(1), t.U16(8);
    }
    t.U16(1), t.U16(6), t.U16(0);  // format 1, Coverage at 6, delta 0
    t.U16(2), t.U16(1), t.U16(0), t.U16(0xFFFF), t.U16(0);
    OT_DATA data;
    data.Attach(t.b.data(), static_cast<uint32_t>(t.Size()));
    const int answer = data.ReadLayoutTable(2, nullptr);
    int read = 0;
    for (int i = 0; i < data.lookups.Count(); ++i) read += (*data.lookups.At(i))->subtables.Count();
    if (oneLookup) {
      EXPECT_EQ(answer, 0);
      ASSERT_EQ(data.lookups.Count(), 1);
      EXPECT_EQ(read, 1);
      const auto* single = dynamic_cast<const OT_LSS_SINGLE*>(*(*data.lookups.At(0))->subtables.At(0));
      ASSERT_NE(single, nullptr);
      EXPECT_EQ(single->input.Count(), 65536);
    } else {
      EXPECT_EQ(answer, kErrRange);
      EXPECT_EQ(data.lookups.Count(), static_cast<int>(kOffsets));  // every lookup keeps its place
      EXPECT_GT(read, 0);
      const int64_t budget = OT_DATA::kWorkPerByte * static_cast<int64_t>(t.Size()) + OT_DATA::kWorkFloor;
      EXPECT_LE(int64_t{read} * 65536, budget);
      EXPECT_FALSE(data.warnings.empty());
    }
  }
}

// --- substitution kinds and their application -----------------------------------------------------

TEST(LayoutSubstitution, SingleMultipleAlternateLigature) {
  auto font = LayoutFixtureFont();
  // Single format 1 with delta -1 over (b, c) gives (a, b); delta 5 past the
  // font's end names "_<index>".
  {
    const auto bytes = Serialize(N({1, Cov({kB, kC}), 0xFFFF}));
    OT_BUFFER b(bytes.data(), static_cast<uint32_t>(bytes.size()));
    OT_LSS_SINGLE s;
    s.Read(b, 0, font.get());
    EXPECT_EQ(Names(s.output), (std::vector<std::string>{"a", "b"}));
    const auto last = Serialize(N({1, Cov({kLast}), 5}));
    OT_BUFFER l(last.data(), static_cast<uint32_t>(last.size()));
    OT_LSS_SINGLE t;
    t.Read(l, 0, font.get());
    EXPECT_EQ(Names(t.output)[0], "_" + std::to_string(kLast + 5));
  }
  // Format 2 with fewer substitutes than covered glyphs: the rest answer
  // the empty reference.
  {
    const auto bytes = Serialize(Single2({kA, kB, kC}, {kV}));
    OT_BUFFER b(bytes.data(), static_cast<uint32_t>(bytes.size()));
    OT_LSS_SINGLE s;
    s.Read(b, 0, font.get());
    EXPECT_EQ(s.output.Count(), 1);
    OT_DATA data;
    OT_COVERAGE out;
    int p = 0;
    const auto run = GlyphRun(font.get(), {kC});
    EXPECT_EQ(s.ApplySubstitution(run, out, data, &p), 1);
    EXPECT_STREQ(out.NameAt(0), "");
  }
  // Ligatures: f f i listed before f f; each applies where it matches.
  {
    const auto bytes = Serialize(Ligature(kF, {{kFFI, kF, kI}, {kFF, kF}, {kNotdef}}));  // the last: f alone
    OT_BUFFER b(bytes.data(), static_cast<uint32_t>(bytes.size()));
    OT_LSS_LIGATURE lig;
    lig.Read(b, 0, font.get());
    ASSERT_EQ(lig.ligatures.Count(), 3);
    OT_DATA data;
    for (const auto& [glyphs, expected] : std::vector<std::pair<std::vector<int>, std::string>>{
             {{kF, kF, kI}, "f_f_i"}, {{kF, kF, kL}, "f_f"}}) {
      OT_COVERAGE run;
      for (int g : glyphs) run.Append(OT_GLYPHREF(font.get(), g));
      OT_COVERAGE out;
      int p = 0;
      EXPECT_EQ(lig.ApplySubstitution(run, out, data, &p), 1);
      EXPECT_STREQ(out.NameAt(0), expected.c_str());
      EXPECT_EQ(p, expected == "f_f_i" ? 3 : 2);
    }
    // CompCount 0 is skipped rather than read as 65,535 components.
    std::vector<uint8_t> zero = Serialize(N({1, Cov({kF}), 1, N({1, N({kFI, 0})})}));
    OT_BUFFER z(zero.data(), static_cast<uint32_t>(zero.size()));
    OT_LSS_LIGATURE none;
    none.Read(z, 0, font.get());
    EXPECT_EQ(none.ligatures.Count(), 0);
  }
  // Multiple: more sequences than covered glyphs is -200; an empty
  // sequence deletes the glyph when applied through the lookup.
  {
    const auto bad = Serialize(N({1, Cov({kA}), 2, N({1, kB}), N({1, kC})}));
    OT_BUFFER b(bad.data(), static_cast<uint32_t>(bad.size()));
    OT_LSS_MULTIPLE m;
    EXPECT_EQ(CodeOf([&] { m.Read(b, 0, font.get()); }), kErrSequenceCount);
    const auto good = Serialize(N({1, Cov({kA, kB}), 2, N({2, kC, kD}), N({0})}));
    OT_BUFFER g(good.data(), static_cast<uint32_t>(good.size()));
    OT_LOOKUP lookup;
    lookup.lookupType = 2;
    auto* sub = new OT_LSS_MULTIPLE();
    OT_LOOKUP_SUBTABLE* base = sub;
    lookup.subtables.Append(&base);
    sub->Read(g, 0, font.get());
    int consumed = 0, produced = 0;
    sub->GetSequenceCounts(&consumed, &produced);
    EXPECT_EQ(produced, 2);
    OT_DATA data;
    OT_COVERAGE out;
    lookup.ApplySubstitution(GlyphRun(font.get(), {kV, kA, kB, kW}), out, data, 0);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"V", "c", "d", "W"}));
  }
  // Alternate: the first alternate.
  {
    const auto bytes = Serialize(N({1, Cov({kA}), 1, N({2, kASmcp, kB})}));
    OT_BUFFER b(bytes.data(), static_cast<uint32_t>(bytes.size()));
    OT_LSS_ALTERNATE alt;
    alt.Read(b, 0, font.get());
    OT_DATA data;
    OT_COVERAGE out;
    int p = 0;
    EXPECT_EQ(alt.ApplySubstitution(GlyphRun(font.get(), {kA}), out, data, &p), 1);
    EXPECT_STREQ(out.NameAt(0), "a.smcp");
  }
}

TEST(LayoutSubstitution, LookupApplicationFlagsAndJoiningForms) {
  auto font = LayoutFixtureFont();
  OT_DATA data;
  const auto bytes = LayoutTable({{"liga", {0}}}, {{4, 0, {Ligature(kF, {{kFI, kI}})}}});
  data.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_EQ(data.ReadLayoutTable(2, font.get()), 0);
  OT_LOOKUP& lookup = **data.lookups.At(0);
  OT_COVERAGE out;
  lookup.ApplySubstitution(GlyphRun(font.get(), {kF, kI, kF, kI}), out, data, 0);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"f_i", "f_i"}));
  EXPECT_EQ(out.classIndex, -1);
  // Flags 0x0008 leave marks in place (a mark is glyph class 3).
  OT_COVERAGE withMark = GlyphRun(font.get(), {kF, kAcute, kI});
  withMark.glyphs.At(1)->glyphClass = 3;
  lookup.lookupFlags = OT_LOOKUP::kIgnoreMarks;
  OT_COVERAGE kept;
  lookup.ApplySubstitution(withMark, kept, data, 0);
  EXPECT_EQ(Names(kept), (std::vector<std::string>{"f", "acute", "i"}));
  // Mask 1: word-initial glyphs only (space is the separator).
  lookup.lookupFlags = 0;
  data.separatorGlyph = kSpace;
  OT_COVERAGE initial;
  lookup.ApplySubstitution(GlyphRun(font.get(), {kF, kI, kSpace, kA, kF, kI}), initial, data, 1);
  EXPECT_EQ(Names(initial), (std::vector<std::string>{"f_i", "space", "a", "f", "i"}));

  // Joining forms: a b c with b the separator; x mark y.
  data.separatorGlyph = kB;
  const auto abc = GlyphRun(font.get(), {kA, kB, kC});
  EXPECT_EQ(abc.JoiningForm(0, kB), 8);
  EXPECT_EQ(abc.JoiningForm(1, kB), 0);
  EXPECT_EQ(abc.JoiningForm(2, kB), 8);
  EXPECT_EQ(abc.JoiningForm(3, kB), 0);
  OT_COVERAGE xmy = GlyphRun(font.get(), {kA, kAcute, kC, kD});
  xmy.glyphs.At(1)->glyphClass = 3;
  EXPECT_EQ(xmy.JoiningForm(0, kSpace), 1);
  EXPECT_EQ(xmy.JoiningForm(2, kSpace), 4);
  EXPECT_EQ(xmy.JoiningForm(3, kSpace), 2);
}

// --- contextual rules ------------------------------------------------------------------------------

TEST(LayoutContext, ChainedFormatThreeMatchesAndApplies) {
  auto font = LayoutFixtureFont();
  // Lookup 0: chained rule backtrack [a] (closest), [b]; input [c];
  // lookahead [d]; at input 0 apply lookup 1 (c -> V).
  const auto rule = N({3, 2, Cov({kA}), Cov({kB}), 1, Cov({kC}), 1, Cov({kD}), 1, 0, 1});
  const auto bytes = LayoutTable({{"calt", {0}}}, {{6, 0, {rule}}, {1, 0, {Single2({kC}, {kV})}}});
  for (int reversed = 0; reversed < 2; ++reversed) {
    OT_DATA data;
    data.flags = reversed ? OT_BUFFER::kReverseBacktrack : 0;
    data.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(data.ReadLayoutTable(2, font.get()), 0);
    OT_COVERAGE out;
    const auto run = reversed ? GlyphRun(font.get(), {kA, kB, kC, kD}) : GlyphRun(font.get(), {kB, kA, kC, kD});
    (*data.lookups.At(0))->ApplySubstitution(run, out, data, 0);
    EXPECT_STREQ(out.NameAt(2), "V") << reversed;
    // At position 0 a rule with backtrack never matches; nor at the end with lookahead.
    const auto* chained = dynamic_cast<OT_LSS_CHAINED_CONTEXT*>(*(*data.lookups.At(0))->subtables.At(0));
    ASSERT_NE(chained, nullptr);
    EXPECT_FALSE(chained->rules[0]->Matches(GlyphRun(font.get(), {kC, kD}), 0));
    EXPECT_FALSE(chained->rules[0]->Matches(GlyphRun(font.get(), {kB, kA, kC}), 2));
  }
}

TEST(LayoutContext, ClassRulesNestingCyclesAndAdjacentRuns) {
  auto font = LayoutFixtureFont();
  // Context format 2: classes a, b = 1 and c = 2; the rule (1, 2) maps
  // input 0 and 1 to lookup 1 (single a->V, b->V, c->W).
  const auto classRule = N({2, Cov({kA, kB}), ClassDef({{kA, kB, 1}, {kC, kC, 2}}), 2, Null(),
                            N({1, N({2, 2, 2, 0, 1, 1, 1})})});
  // Lookup 2: context format 3 whose record calls lookup 2 itself; lookup
  // 3 and 4 call each other.
  const auto self = N({3, 1, 1, Cov({kA}), 0, 2});
  const auto toFour = N({3, 1, 1, Cov({kA}), 0, 4});
  const auto toThree = N({3, 1, 1, Cov({kA}), 0, 3});
  // Lookup 5: input a d a with positions 0 and 2 calling lookup 1: the d in
  // between is never fed to it.
  const auto apart = N({3, 3, 2, Cov({kA}), Cov({kD}), Cov({kA}), 0, 1, 2, 1});
  // Lookup 6: a record naming lookup 99 of a list of 7, and a rule of no
  // input glyphs (skipped rather than read as 65,535).
  const auto missing = N({3, 1, 1, Cov({kA}), 0, 99});
  const auto noInput = N({3, 0, 1, 0, 1});
  const auto bytes = LayoutTable({{"calt", {0, 2, 3, 5, 6}}},
                                 {{5, 0, {classRule}},
                                  {1, 0, {Single2({kA, kB, kC, kD}, {kV, kV, kW, kV})}},
                                  {5, 0, {self}},
                                  {5, 0, {toFour}},
                                  {5, 0, {toThree}},
                                  {5, 0, {apart}},
                                  {5, 0, {missing, noInput}}});
  OT_DATA data;
  data.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_EQ(data.ReadLayoutTable(2, font.get()), 0);
  const auto* context = dynamic_cast<OT_LSS_CONTEXT*>(*(*data.lookups.At(0))->subtables.At(0));
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(context->rules.size(), 1u);
  EXPECT_EQ(Names(*context->rules[0]->input[0]), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Names(*context->rules[0]->input[1]), (std::vector<std::string>{"c"}));
  OT_COVERAGE out;
  (*data.lookups.At(0))->ApplySubstitution(GlyphRun(font.get(), {kB, kC}), out, data, 0);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"V", "W"}));
  // Cycles end: the glyph stays.
  for (int l : {2, 3}) {
    OT_COVERAGE o;
    (*data.lookups.At(l))->ApplySubstitution(GlyphRun(font.get(), {kA}), o, data, 0);
    EXPECT_EQ(Names(o), (std::vector<std::string>{"a"})) << l;
    EXPECT_TRUE(data.nestedLookups.empty());
  }
  OT_COVERAGE o;
  (*data.lookups.At(5))->ApplySubstitution(GlyphRun(font.get(), {kA, kD, kA}), o, data, 0);
  EXPECT_EQ(Names(o), (std::vector<std::string>{"V", "d", "V"}));
  // A missing nested lookup leaves the glyph; naming reports it.
  OT_COVERAGE m;
  (*data.lookups.At(6))->ApplySubstitution(GlyphRun(font.get(), {kA}), m, data, 0);
  EXPECT_EQ(Names(m), (std::vector<std::string>{"a"}));
  const auto* rules = dynamic_cast<OT_LSS_CONTEXT*>(*(*data.lookups.At(6))->subtables.At(1));
  ASSERT_NE(rules, nullptr);
  EXPECT_TRUE(rules->rules.empty());
  // Naming follows nested lookups and survives the cycles.
  data.warnings.clear();
  data.NameSubstitutedGlyphs(font.get(), nullptr);
  ASSERT_EQ(data.warnings.size(), 1u);
  EXPECT_NE(data.warnings[0].find("99"), std::string::npos);
}

// --- positioning -----------------------------------------------------------------------------------

TEST(LayoutPositioning, PairsSortedAndApplied) {
  auto font = LayoutFixtureFont();
  // Format 2: Class1Count 2, Class2Count 3; ClassDef1 lists A as 1; the
  // covered V is class 0; ClassDef2: V 1, W 2.
  std::vector<OtItem> f2{2, Cov({kA, kV}), 4, 0, ClassDef({{kA, kA, 1}}), ClassDef({{kV, kV, 1}, {kW, kW, 2}}), 2, 3};
  for (int v : {0, -10, -20, 0, -30, 0}) f2.emplace_back(v & 0xFFFF);
  const auto bytes = Serialize(N(f2));
  OT_BUFFER b(bytes.data(), static_cast<uint32_t>(bytes.size()));
  OT_LSP_PAIR pair;
  pair.Read(b, 0, font.get());
  ASSERT_EQ(pair.pairs.size(), 3u);  // (0,1) (0,2) (1,1); (1,2) is zero
  EXPECT_EQ(Names(pair.pairs[0]->first), (std::vector<std::string>{"V"}));
  EXPECT_EQ(pair.pairs[2]->value1.values[OT_VALUE::kXAdvance], -30);
  // Format 1 sorted: glyph pairs by second glyph.
  const auto one = Serialize(PairGlyphs({{kA, kW, -5}, {kA, kV, -7}, {kA, kB, 0}}));
  OT_BUFFER o(one.data(), static_cast<uint32_t>(one.size()));
  OT_LSP_PAIR glyphs;
  glyphs.Read(o, 0, font.get());
  ASSERT_EQ(glyphs.pairs.size(), 2u);  // the zero record is skipped
  EXPECT_STREQ(glyphs.pairs[0]->second.NameAt(0), "V");
  // Applied through a lookup to A V A: each pair once, the second glyph untouched.
  OT_LOOKUP lookup;
  lookup.lookupType = 2;
  OT_LOOKUP_SUBTABLE* sub = new OT_LSP_PAIR();
  lookup.subtables.Append(&sub);
  const auto va = Serialize(PairGlyphs({{kA, kV, -7}, {kV, kA, -9}}));
  OT_BUFFER vb(va.data(), static_cast<uint32_t>(va.size()));
  sub->Read(vb, 0, font.get());
  OT_DATA data;
  const auto run = GlyphRun(font.get(), {kA, kV, kA});
  OT_POSRECORD records[3];
  for (int i = 0; i < 3; ++i) records[i].glyph = run.At(i).glyphIndex;
  EXPECT_EQ(lookup.ApplyPositioning(run, records, data, 0), 3);
  EXPECT_EQ(records[0].xAdvance, -7);
  EXPECT_EQ(records[1].xAdvance, -9);
  EXPECT_EQ(records[2].xAdvance, 0);
  // Class1Count x Class2Count records that cannot fit.
  const auto huge = Serialize(N({2, Cov({kA}), 4, 0, ClassDef({{kA, kA, 1}}), ClassDef({{kV, kV, 1}}), 0xFFFF, 0xFFFF}));
  OT_BUFFER h(huge.data(), static_cast<uint32_t>(huge.size()));
  OT_LSP_PAIR big;
  EXPECT_EQ(CodeOf([&] { big.Read(h, 0, font.get()); }), kErrBufferOverrun);
}

TEST(LayoutPositioning, PairOrderAndGlyphsNamedOnce) {
  auto font = LayoutFixtureFont();
  // Records of every kind out of order, with ties: the order is the stable
  // order of ComparePairRecords.
  OT_LSP_PAIR pair;
  std::vector<const OT_PAIRRECORD*> expected;
  const std::vector<std::vector<int>> records{{kW, kV}, {kCapA, kW, kV}, {kA, kB}, {kA, kB}, {kCapA, kV}, {kV, kA, kB}, {kA, kV}};
  for (size_t k = 0; k < records.size(); ++k) {
    auto r = std::make_unique<OT_PAIRRECORD>();
    r->first.Append(OT_GLYPHREF(font.get(), records[k][0]));
    for (size_t g = 1; g < records[k].size(); ++g) r->second.Append(OT_GLYPHREF(font.get(), records[k][g]));
    r->value1.values[OT_VALUE::kXAdvance] = static_cast<int16_t>(k);
    expected.push_back(r.get());
    pair.pairs.push_back(std::move(r));
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto* a, const auto* b) { return ComparePairRecords(*a, *b) < 0; });
  pair.SortPairs();
  ASSERT_EQ(pair.pairs.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(pair.pairs[k].get(), expected[k]) << k;
  // A glyph without a name, the second glyph of two records: named once,
  // and both records name it so, read and resolved again.
  font->GetGlyph(kD)->SetName("", 0);
  const auto bytes = Serialize(PairGlyphs({{kCapA, kD, -5}, {kV, kD, -7}}));
  OT_BUFFER b(bytes.data(), static_cast<uint32_t>(bytes.size()));
  OT_LSP_PAIR named;
  named.Read(b, 0, font.get());
  ASSERT_EQ(named.pairs.size(), 2u);
  const std::string given = font->GetGlyph(kD)->GetName();
  EXPECT_FALSE(given.empty());
  named.Resolve(font.get());
  for (const auto& r : named.pairs) {
    EXPECT_EQ(r->second.NameAt(0), given);
    EXPECT_EQ(r->second.At(0).glyphIndex, kD);
  }
  EXPECT_EQ(font->GetGlyph(kD)->GetName(), given);
}

TEST(LayoutPositioning, ClassPairsOfAFormatOneClassDef) {
  auto font = LayoutFixtureFont();
  // ClassDef1 format 1 over V W A lists V as class 0 and W, which the
  // coverage lacks, as class 1 beside A: V kerns as class 0, W not at all.
  const OtRef classDef1 = N({1, kV, 3, 0, 1, 1});
  std::vector<OtItem> f2{2, Cov({kV, kA}), 4, 0, classDef1, ClassDef({{kB, kB, 1}}), 2, 2, 0, -10 & 0xFFFF, 0, -30 & 0xFFFF};
  const auto bytes = Serialize(N(f2));
  OT_BUFFER b(bytes.data(), static_cast<uint32_t>(bytes.size()));
  OT_LSP_PAIR pair;
  pair.Read(b, 0, font.get());
  ASSERT_EQ(pair.pairs.size(), 2u);
  std::vector<std::vector<std::string>> firsts;
  for (const auto& r : pair.pairs) firsts.push_back(Names(r->first));
  EXPECT_EQ(firsts, (std::vector<std::vector<std::string>>{{"V"}, {"a"}}));
  EXPECT_EQ(pair.pairs[0]->value1.values[OT_VALUE::kXAdvance], -10);
  EXPECT_EQ(pair.pairs[1]->value1.values[OT_VALUE::kXAdvance], -30);
}

TEST(LayoutPositioning, AnchorsKeepTheirPlaces) {
  auto font = LayoutFixtureFont();
  // Mark-to-base: marks acute (class 0) and grave (class 1); bases A and a
  // glyph the font lacks, then V.
  const auto markArray = N({2, 0, Anchor(10, 20), 1, Anchor(30, 40)});
  const auto baseArray = N({3, Anchor(100, 200), Anchor(110, 210), Anchor(1, 1), Anchor(2, 2), Null(), Anchor(300, 400)});
  const auto bytes = Serialize(N({1, Cov({kAcute, kGrave}), Cov({kA, 9999, kV}), 2, markArray, baseArray}));
  OT_BUFFER b(bytes.data(), static_cast<uint32_t>(bytes.size()));
  OT_LSP_MARKTOBASE m;
  m.Read(b, 0, font.get());
  ASSERT_EQ(m.baseAnchors.size(), 6u);  // two per base, the missing base included
  EXPECT_TRUE(IsAbsentAnchor(m.baseAnchors[2]));
  EXPECT_TRUE(IsAbsentAnchor(m.baseAnchors[4]));  // a zero offset
  EXPECT_EQ(m.baseAnchors[5].x.value, 300);
  GLYPH* a = font->GetGlyph(kA);
  ASSERT_NE(a->anchors, nullptr);
  ASSERT_EQ(a->anchors->anchorList.Count(), 2);
  EXPECT_STREQ(a->anchors->anchorList.At(1)->name, "mark1");
  EXPECT_EQ(a->anchors->anchorList.At(1)->positions[0][1], 210);
  EXPECT_STREQ(font->GetGlyph(kGrave)->anchors->anchorList.At(0)->name, "_mark1");
  EXPECT_EQ(font->GetGlyph(kV)->anchors->anchorList.Count(), 1);
  // Anchor formats 2 and 3.
  const auto f2 = Serialize(N({2, 5, 6, 7}));
  OT_BUFFER b2(f2.data(), static_cast<uint32_t>(f2.size()));
  ANCHOR anchor;
  ReadAnchor(b2, 0, &anchor);
  EXPECT_EQ(anchor.x.index, 7);
  const auto f3 = Serialize(N({3, 5, 6, 0, 0}));
  OT_BUFFER b3(f3.data(), static_cast<uint32_t>(f3.size()));
  ReadAnchor(b3, 0, &anchor);
  EXPECT_EQ(anchor.x.index, -1);
  EXPECT_EQ(anchor.y.value, 6);
  // Cursive: an exit anchor only, and a glyph the font lacks keeps a place.
  const auto cursive = Serialize(N({1, Cov({kB, 9999, kC}), 3, Null(), Anchor(50, 60), Anchor(1, 1), Null(), Anchor(7, 8), Null()}));
  OT_BUFFER c(cursive.data(), static_cast<uint32_t>(cursive.size()));
  OT_LSP_CURSIVE cur;
  cur.Read(c, 0, font.get());
  ASSERT_EQ(cur.records.size(), 3u);
  EXPECT_TRUE(IsAbsentAnchor(cur.records[0].entry));
  EXPECT_STREQ(cur.records[0].exit.name, "_cursive0");
  EXPECT_TRUE(IsAbsentAnchor(cur.records[1].entry));
  EXPECT_STREQ(cur.records[2].entry.name, "cursive2");
  // Offsets past the table fail clearly.
  const auto broken = Serialize(N({1, Cov({kAcute}), Cov({kA}), 1, 0x7000, 0x7000}));
  OT_BUFFER x(broken.data(), static_cast<uint32_t>(broken.size()));
  OT_LSP_MARKTOBASE mb;
  EXPECT_EQ(CodeOf([&] { mb.Read(x, 0, font.get()); }), kErrBufferOverrun);
}

}  // namespace layout_read_test
}  // namespace
}  // namespace eng
