// Class records and their merging, names for substituted glyphs, kerning
// from the 'kern' and 'vkrn' features, and the 'kern' table reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/kern_table.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"
#include "support/error_code.h"
#include "support/layout_fixture.h"
#include "support/ot_build.h"

namespace eng {
namespace {

namespace layout_classes_test {
using namespace testing;  // NOLINT: the fixture builders

std::unique_ptr<FONT> BigFont(int n) {
  auto font = LayoutFixtureFont();
  for (int i = font->GlyphCount(); i < n; ++i) {
    auto* g = new GLYPH(1);
    g->SetName(("g" + std::to_string(i)).c_str(), 0);
    font->AppendGlyph(g);
  }
  return font;
}

OT_COVERAGE Glyphs(FONT* font, int first, int count) {
  OT_COVERAGE c;
  for (int i = 0; i < count; ++i) c.Append(OT_GLYPHREF(font, first + i));
  return c;
}

int Kern(FONT* font, int left, int right) {
  const GLYPH* g = font->GetGlyph(left);
  const int at = g->FindKernPair(right);
  return at < 0 ? 0 : g->GetKernValue(at, 0);
}

TEST(LayoutClasses, RegisterMergeAndName) {
  auto font = BigFont(40);
  OT_DATA data;
  const OT_COVERAGE twelve1 = Glyphs(font.get(), 20, 12), twelve2 = Glyphs(font.get(), 20, 12);
  const OT_COVERAGE three1 = Glyphs(font.get(), kA, 3), three2 = Glyphs(font.get(), kA, 3);
  const OT_COVERAGE one = Glyphs(font.get(), kA, 1);
  data.RegisterClass(&one, 1);  // one glyph: no record
  data.RegisterClass(&twelve1, 1);
  data.RegisterClass(&twelve2, 1);
  data.RegisterClass(&three1, 0);
  data.RegisterClass(&three2, 0);
  ASSERT_EQ(data.classes.Count(), 4);
  EXPECT_STREQ(data.classes.At(0)->name, "_kern0");
  EXPECT_STREQ(data.classes.At(3)->name, "class3");
  EXPECT_EQ(data.classes.At(0)->useCount, 1);  // more than 8 glyphs
  data.MergeClasses();
  // The 3-glyph classes stay apart (too small), unused; the kerning class
  // is merged, used twice and named after its first glyph.
  ASSERT_EQ(data.classes.Count(), 3);
  EXPECT_EQ(data.classes.At(0)->useCount, 0);
  EXPECT_EQ(data.classes.At(1)->useCount, 0);
  EXPECT_STREQ(data.classes.At(2)->name, "_g20");
  EXPECT_EQ(data.classes.At(2)->useCount, 2);
  EXPECT_EQ(twelve1.classIndex, 2);
  EXPECT_EQ(twelve2.classIndex, 2);
  EXPECT_EQ(three1.classIndex, -1);
}

TEST(LayoutClasses, FeatureNamesAndSubstitutedGlyphNames) {
  auto font = LayoutFixtureFont();
  // Three unnamed glyphs reached only by substitution: smcp of c and of
  // b.sc, and the ligature f_f_l.
  const char* extra[] = {"b.sc", nullptr, nullptr, nullptr, nullptr};
  for (const char* name : extra) {
    auto* g = new GLYPH(1);
    if (name != nullptr) g->SetName(name, 0);
    font->AppendGlyph(g);
  }
  const int bsc = kLast + 1, t1 = kLast + 2, t2 = kLast + 3, lig = kLast + 4, taken = kLast + 5;
  font->GetGlyph(taken)->SetName("a.smcp_x", 0);
  // smcp: c -> t1, b.sc -> t2, c d -> c d (a class of 2); ligature f f l -> lig.
  const auto smcp = N({2, Cov({kC, bsc}), 2, t1, t2});
  const auto classes = N({2, Cov({kC, kD, kI, kL, kW, kV}), 6, kC, kD, kI, kL, kW, kV});
  std::vector<OtItem> ligSet{1, N({lig, 3, kF, kL})};
  const auto ligature = N({1, Cov({kF}), 1, N(ligSet)});
  const auto bytes = LayoutTable({{"smcp", {0}}, {"liga", {1}}, {"aalt", {2}}},
                                 {{1, 0, {smcp, classes}}, {4, 0, {ligature}}, {1, 0, {N({2, Cov({kA}), 1, taken})}}});
  OT_DATA data;
  data.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_EQ(data.ReadLayoutTable(2, font.get()), 0);
  // The unnamed glyphs were given "_<index>" names when read.
  EXPECT_STREQ(font->GetGlyph(t1)->GetName(), ("_" + std::to_string(t1)).c_str());
  data.MergeClasses();
  // The 6-glyph input and output coverages are equal: merged into one
  // class, named after the first feature using it.
  int named = -1;
  for (int i = 0; i < data.classes.Count(); ++i)
    if (std::string(data.classes.At(i)->name) == "smcp1") named = i;
  EXPECT_GE(named, 0);
  data.NameSubstitutedGlyphs(font.get(), nullptr);
  EXPECT_STREQ(font->GetGlyph(t1)->GetName(), "c.smcp");
  EXPECT_STREQ(font->GetGlyph(t2)->GetName(), "b.smcp");
  EXPECT_STREQ(font->GetGlyph(lig)->GetName(), "f_f_l");
  EXPECT_STREQ(font->GetGlyph(taken)->GetName(), "a.smcp_x");  // aalt is not named from
  // The references carry the new names.
  const auto* single = dynamic_cast<OT_LSS_SINGLE*>(*(*data.lookups.At(0))->subtables.At(0));
  EXPECT_STREQ(single->output.NameAt(0), "c.smcp");
}

// A glyph named by a later feature names what an earlier feature makes of
// it: 'smcp' (first) takes t1 to t2 while t1 is still unnamed, 'ss01'
// (after it) names t1.  Both are named by the import's call, and a later
// call (the layout pass of a send) renames nothing the texts already name.
TEST(LayoutClasses, SubstitutedGlyphNamesReachAcrossFeatureOrder) {
  auto font = LayoutFixtureFont();
  for (int i = 0; i < 2; ++i) font->AppendGlyph(new GLYPH(1));
  const int t1 = kLast + 1, t2 = kLast + 2;
  const auto smcp = N({2, Cov({t1}), 1, t2});
  const auto ss01 = N({2, Cov({kC}), 1, t1});
  const auto bytes = LayoutTable({{"smcp", {0}}, {"ss01", {1}}}, {{1, 0, {smcp}}, {1, 0, {ss01}}});
  OT_DATA data;
  data.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_EQ(data.ReadLayoutTable(2, font.get()), 0);
  data.NameSubstitutedGlyphs(font.get(), nullptr);
  EXPECT_STREQ(font->GetGlyph(t1)->GetName(), "c.ss01");
  EXPECT_STREQ(font->GetGlyph(t2)->GetName(), "c.smcp");
  const auto* single = dynamic_cast<OT_LSS_SINGLE*>(*(*data.lookups.At(0))->subtables.At(0));
  EXPECT_STREQ(single->output.NameAt(0), "c.smcp");
  data.NameSubstitutedGlyphs(font.get(), nullptr);
  EXPECT_STREQ(font->GetGlyph(t2)->GetName(), "c.smcp");
  // The send's pass over names the import's naming left alone names
  // nothing; once a name changed it runs again and names the glyph anew.
  data.GenerateGlyphNames(font.get(), nullptr);
  EXPECT_STREQ(font->GetGlyph(t2)->GetName(), "c.smcp");
  font->GetGlyph(t2)->SetName(("_" + std::to_string(t2)).c_str(), 0);
  data.GenerateGlyphNames(font.get(), nullptr);
  EXPECT_STREQ(font->GetGlyph(t2)->GetName(), "c.smcp");
}

TEST(LayoutClasses, SingleSubstitutionNameCandidates) {
  struct Case {
    const char* source;
    std::vector<const char*> existing;
    const char* expected;
  } cases[] = {
      {"a", {}, "a.smcp"},
      {"a.sc", {}, "a.smcp"},
      {"a.sc", {"a.smcp"}, "a.sc_smcp"},
      {"f.b.c", {"f.smcp"}, "f.b_smcp"},
      {"f.b.c", {"f.smcp", "f.b_smcp"}, "f.b_c_smcp"},
      {"_12", {}, nullptr},  // an automatic source names nothing
  };
  for (const auto& c : cases) {
    FONT font(0);
    for (const char* name : {c.source, static_cast<const char*>(nullptr)}) {
      auto* g = new GLYPH(1);
      if (name != nullptr) g->SetName(name, 0);
      font.AppendGlyph(g);
    }
    for (const char* name : c.existing) font.AddBlankGlyph(name);
    OT_LSS_SINGLE s;
    s.input.Append(OT_GLYPHREF(&font, 0));
    s.output.Append(OT_GLYPHREF(&font, 1));
    OT_DATA data;
    s.GenerateNames(data, OT_TAG("smcp"), &font, nullptr);
    const std::string auto1 = "_1";
    EXPECT_STREQ(font.GetGlyph(1)->GetName(), c.expected ? c.expected : auto1.c_str()) << c.source;
  }
}

// --- kerning from layout ----------------------------------------------------------------------

TEST(LayoutKerning, GlyphAndClassPairs) {
  auto font = BigFont(140);
  // kern lookup: glyph pair A V -40.4 after scaling... here em 1000 from a
  // file of em 1000: glyph pairs A-V -40, a-W 0.2 x 5 = 1 by ceiling at
  // em 1000/5000.
  font->tt.unitsPerEm = 5000;
  font->info.unitsPerEm = 1000;
  std::vector<OtItem> f1{1, Cov({kCapA, kA}), 4, 0, 2, N({1, kV, (-202) & 0xFFFF}), N({2, kW, 1, kB, (-100) & 0xFFFF})};
  // Class pair: left class {A, g20..g29} (A key), right class {V, W}.
  std::vector<OtItem> f2{2, Cov({kCapA, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}), 4, 0, ClassDef({{kCapA, kCapA, 1}, {20, 29, 1}}),
                         ClassDef({{kV, kW, 1}}), 2, 2, 0, 0, 0, (-250) & 0xFFFF};
  const auto bytes = LayoutTable({{"kern", {0}}}, {{2, 0, {N(f1), N(f2)}}});
  OT_DATA data;
  data.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_EQ(data.ReadLayoutTable(1, font.get()), 0);
  // Glyph 21 already kerns V by the class value, and W by another.
  font->GetGlyph(21)->SetKernPair(kV, -50, 0, 0);
  font->GetGlyph(21)->SetKernPair(kW, -7, 0, 0);
  data.MergeClasses();
  data.ImportKerningFeatures(font.get(), nullptr, nullptr);
  EXPECT_EQ(Kern(font.get(), kA, kW), 1);    // ceil(0.2)
  EXPECT_EQ(Kern(font.get(), kA, kB), -20);
  // The glyph pair's subtable comes first: it gives A V its value, as a
  // layout engine applies the lookup (the class pair's -50 does not replace it).
  EXPECT_EQ(Kern(font.get(), kCapA, kV), -40);
  EXPECT_EQ(Kern(font.get(), 21, kV), 0);    // repeated the class value: dropped
  EXPECT_EQ(Kern(font.get(), 21, kW), -7);   // another value stays
  // The flag block: one class used left-hand and one right-hand.
  EXPECT_EQ(data.KernFeatureToFontKerning(font.get(), 1), 0);
  BYTESTREAM s;
  s.Attach(font->classFlagsA.data(), static_cast<int>(font->classFlagsA.size()));
  EXPECT_EQ(s.GetInt(), 1);  // only the 11-glyph left class is used (more than 8 glyphs)
  OT_DATA none;
  EXPECT_EQ(none.KernFeatureToFontKerning(font.get(), 1), -1);
}

// Every glyph's kerning pairs in their order, as "left right value" lines.
std::string KernLines(const FONT& font) {
  std::string lines;
  for (int g = 0; g < font.GlyphCount(); ++g) {
    const GLYPH* glyph = font.GetGlyph(g);
    for (int k = 0; k < glyph->KernPairCount(); ++k)
      lines += std::to_string(g) + " " + std::to_string(*glyph->kernPartners.At(k)) + " " +
               std::to_string(glyph->GetKernValue(k, 0)) + "\n";
  }
  return lines;
}

// A font's 'kern' records (one per language system) often name the same
// lookups: the import passes over a record that would only set every pair
// again.  Whatever the records, the pairs (values and order) are those of
// applying every record in turn.
TEST(LayoutKerning, RepeatedFeatureRecords) {
  const auto glyphPairs = N({1, Cov({kCapA, kA}), 4, 0, 2, N({2, kV, (-40) & 0xFFFF, kW, 10}), N({1, kB, (-100) & 0xFFFF})});
  const auto otherValue = N({1, Cov({kCapA}), 4, 0, 1, N({1, kV, (-90) & 0xFFFF})});
  const auto classPair = N({2, Cov({kCapA, 20, 21, 22}), 4, 0, ClassDef({{kCapA, kCapA, 1}, {20, 22, 1}}),
                            ClassDef({{kV, kW, 1}}), 2, 2, 0, 0, 0, (-50) & 0xFFFF});
  const std::vector<OtLookup> lookups{{2, 0, {glyphPairs}}, {2, 0, {otherValue}}, {2, 0, {classPair}}};
  struct Case {
    const char* what;
    std::vector<OtFeature> features;
    int capAV;  // A V once imported
  } cases[] = {
      {"the same glyph pairs three times", {{"kern", {0}}, {"kern", {0}}, {"kern", {0}}}, -40},
      // Sorted by their lowest lookup the records stay in this order: the
      // last one sets A V back after the one between.
      {"another value between", {{"kern", {0}}, {"kern", {1, 0}}, {"kern", {0}}}, -40},
      {"class pairs twice", {{"kern", {2, 0}}, {"kern", {2, 0}}}, -50},
  };
  for (const Case& c : cases) {
    const auto bytes = LayoutTable(c.features, lookups);
    std::unique_ptr<FONT> fonts[2] = {BigFont(40), BigFont(40)};
    OT_DATA data[2];
    for (int i = 0; i < 2; ++i) {
      // Glyph 21 already kerns V by the class value: the class step drops it.
      fonts[i]->GetGlyph(21)->SetKernPair(kV, -50, 0, 0);
      data[i].Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
      ASSERT_EQ(data[i].ReadLayoutTable(1, fonts[i].get()), 0) << c.what;
      data[i].MergeClasses();
    }
    data[0].ImportKerningFeatures(fonts[0].get(), nullptr, nullptr);
    for (int f = 0; f < data[1].features.Count(); ++f) data[1].ApplyKernFeature(f, fonts[1].get(), nullptr, nullptr);
    EXPECT_EQ(KernLines(*fonts[0]), KernLines(*fonts[1])) << c.what;
    EXPECT_EQ(Kern(fonts[0].get(), kCapA, kV), c.capAV) << c.what;
    EXPECT_EQ(Kern(fonts[0].get(), kA, kB), -100) << c.what;
  }
}

TEST(LayoutKerning, VerticalPairs) {
  auto font = LayoutFixtureFont();
  const auto pair = N({1, Cov({kA}), 8, 0, 1, N({1, kB, 30})});  // YAdvance 30
  const auto bytes = LayoutTable({{"vkrn", {0}}}, {{2, 0, {pair}}});
  OT_DATA data;
  data.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_EQ(data.ReadLayoutTable(1, font.get()), 0);
  data.ImportKerningFeatures(font.get(), nullptr, nullptr);
  const GLYPH* a = font->GetGlyph(kA);
  ASSERT_EQ(a->KernPairCount2(), 1);
  EXPECT_EQ(a->GetKernValue2(0, 0), 30);
  EXPECT_EQ(a->KernPairCount(), 0);
}

// --- 'kern' tables ----------------------------------------------------------------------------

std::vector<uint8_t> MicrosoftFormat0(std::vector<std::vector<int>> pairs, int coverage = 0x0001) {
  std::vector<OtItem> sub{0, 14 + 6 * static_cast<int>(pairs.size()), coverage, static_cast<int>(pairs.size()), 0, 0, 0};
  for (const auto& p : pairs)
    for (int v : p) sub.emplace_back(v & 0xFFFF);
  auto bytes = Serialize(N({0, 1}));
  const auto body = Serialize(N(sub));  // the subtable follows the header directly
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// An Apple table of one format 2 subtable: left classes for glyphs 2..3,
// right classes for glyphs 3..4, a 2 x 2 array.
std::vector<uint8_t> AppleFormat2(int value, int coverage = 0x0002) {
  // Subtable: header 8, rowWidth 4, left 16, right 24, array 32.
  std::vector<OtItem> sub{U32(8 + 8 + 8 + 8 + 8), coverage, 0, 4, 16, 24, 32,
                          2, 2, 32, 36,   // left: A -> row 0, V -> row 1
                          3, 2, 0, 2,     // right: V -> column 0, W -> column 1
                          0, value & 0xFFFF, 0, 0};
  auto bytes = Serialize(N({1, 0, U32(1)}));
  const auto body = Serialize(N(sub));
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

TEST(KernTable, MicrosoftAndAppleLayouts) {
  auto font = LayoutFixtureFont();
  // Format 0: kept for queries, no lookup; vertical subtables skipped.
  {
    const auto bytes = MicrosoftFormat0({{kCapA, kV, -80}, {kA, kB, 12}});
    AATKerningReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    OT_DATA data;
    int converted = -1;
    reader.ReadKernTable(font.get(), &data, 0, &converted);
    EXPECT_EQ(converted, 0);
    EXPECT_EQ(data.lookups.Count(), 0);
    EXPECT_EQ(reader.GetKern(kCapA, kV, 0), -80);
    EXPECT_EQ(reader.GetKern(kV, kCapA, 0), 0);
    EXPECT_EQ(reader.GetKern(kCapA, kV, 1), 0);
    const auto vertical = MicrosoftFormat0({{kCapA, kV, -80}}, 0x0000);
    AATKerningReader v(vertical.data(), static_cast<uint32_t>(vertical.size()));
    v.ReadKernTable(font.get(), &data, 0, &converted);
    EXPECT_EQ(v.SubtableCount(), 0);
  }
  // Format 2 from 2048 to 1000 units: -100 becomes -48.
  {
    font->tt.unitsPerEm = 2048;
    const auto bytes = AppleFormat2(-100);
    AATKerningReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    OT_DATA data;
    int converted = 0;
    reader.ReadKernTable(font.get(), &data, 0, &converted);
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(reader.GetKern(kCapA, kW, 0), -100);
    ASSERT_EQ(data.lookups.Count(), 1);
    const OT_LOOKUP* lookup = *data.lookups.At(0);
    EXPECT_TRUE(lookup->tag.Equals("kern"));
    const auto* pair = dynamic_cast<const OT_LSP_PAIR*>(*lookup->subtables.At(0));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->format, 2);  // written once, as class pairs
    ASSERT_EQ(pair->pairs.size(), 1u);
    EXPECT_EQ(pair->pairs[0]->value1.values[OT_VALUE::kXAdvance], -48);
    ASSERT_EQ(data.FindFeature("kern"), 0);
    EXPECT_STREQ((*data.features.At(0))->Note(), "from AAT 'kern' format 2");
    ASSERT_EQ(data.scripts.Count(), 1);
    EXPECT_TRUE((*data.scripts.At(0))->tag.Equals("latn"));
    // The variation bit: used only by a font with 'fvar'.
    const auto varied = AppleFormat2(-100, 0x2002);
    AATKerningReader r2(varied.data(), static_cast<uint32_t>(varied.size()));
    r2.ReadKernTable(font.get(), &data, 0, &converted);
    EXPECT_EQ(converted, 0);
    AATKerningReader r3(varied.data(), static_cast<uint32_t>(varied.size()));
    r3.ReadKernTable(font.get(), &data, 1, &converted);
    EXPECT_EQ(converted, 1);
    EXPECT_EQ((*data.features.At(0))->lookups.Count(), 2);  // appended to the one 'kern' feature
    font->tt.unitsPerEm = 1000;
  }
  // Format 3: glyphs 0..4; left classes A=1, right V=1; value index 1.
  {
    std::vector<OtItem> sub{U32(8 + 6 + 4 + 5 + 5 + 4), 0x0003, 0, 5, U8(2), U8(2), U8(2), U8(0), 0, (-30) & 0xFFFF};
    for (int c : {0, 0, 1, 0, 0}) sub.push_back(U8(c));
    for (int c : {0, 0, 0, 1, 0}) sub.push_back(U8(c));
    for (int c : {0, 0, 0, 1}) sub.push_back(U8(c));
    auto bytes = Serialize(N({1, 0, U32(1)}));
    const auto body = Serialize(N(sub));
    bytes.insert(bytes.end(), body.begin(), body.end());
    AATKerningReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    OT_DATA data;
    int converted = 0;
    reader.ReadKernTable(font.get(), &data, 0, &converted);
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(reader.GetKern(kCapA, kV, 0), -30);
    EXPECT_EQ(reader.GetKern(kCapA, 99, 0), 0);
  }
}

TEST(KernTable, HostileTablesStopClearly) {
  auto font = LayoutFixtureFont();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  auto withLength = [](std::vector<uint8_t> b, size_t at, uint32_t length) {
    b[at] = static_cast<uint8_t>(length >> 8);
    b[at + 1] = static_cast<uint8_t>(length);
    return b;
  };
  const auto good = MicrosoftFormat0({{kCapA, kV, -80}});
  std::vector<uint8_t> manyTables = Serialize(N({1, 0, U32(0xFFFFFFFF)}));
  std::vector<uint8_t> apple2 = AppleFormat2(-100);
  // Left class value pointing far past the copy; right table past the copy.
  std::vector<uint8_t> farLeft = apple2;
  farLeft[8 + 22] = 0x7F;
  std::vector<uint8_t> farRight = apple2;
  farRight[8 + 12] = 0x7F;
  const Case cases[] = {
      {"length 0", withLength(good, 6, 0)},
      {"length below the header", withLength(good, 6, 4)},
      {"length past the table", withLength(good, 6, 0x7000)},
      {"nTables 2^32 - 1", manyTables},
      {"empty", {}},
      {"class value past the copy", farLeft},
      {"class table past the copy", farRight},
      {"pair count 0xFFFF", withLength(good, 10, 0xFFFF)},
      {"format 3 shorter than its counts", Serialize(N({1, 0, U32(1), U32(10), 0x0003, 0, 5, 0x0202, 0x0200, 0, 0}))},
  };
  for (const auto& c : cases) {
    AATKerningReader reader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    OT_DATA data;
    int converted = 0;
    const int code = CodeOf([&] { reader.ReadKernTable(font.get(), &data, 0, &converted); });
    EXPECT_TRUE(code == 0 || code == kErrBufferOverrun) << c.what << " " << code;
    (void)reader.GetKern(kCapA, kV, 0);
  }
  // A pair count larger than the subtable keeps only what fits.
  auto big = good;
  big[10] = 0x7F;  // nPairs 0x7F01
  AATKerningReader reader(big.data(), static_cast<uint32_t>(big.size()));
  reader.ReadKernTable(font.get(), nullptr, 0, nullptr);
  EXPECT_EQ(reader.GetKern(kCapA, kV, 0), -80);
  KERN_PAIR_RECORD a{1, 300, 0}, b{2, 5, -10}, c{2, 5, 40};
  EXPECT_LT(CompareKernPairRecords(a, b), 0);
  EXPECT_LT(CompareKernPairRecords(b, c), 0);
}

}  // namespace layout_classes_test
}  // namespace
}  // namespace eng
