// The kept-table store of an editor font and the layout record in it: the
// record round-trips, damaged records are refused whole, other kept tables
// stay beside it, and a font's layout crosses the engine and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kip/formats/kept_tables.h"
#include "kip/formats/source_hinting.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/runtime/array.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

class KeptTablesTest : public FormatsTest {};

LayoutTexts Sample() {
  LayoutTexts t;
  t.prolog = "languagesystem DFLT dflt;\nlanguagesystem cyrl SRB;\n";
  t.classes = {"c1: a b' c", "c2: one two"};
  t.features = {{"liga", "feature liga {\n sub f i by fi;\n} liga;\n"}, {"ss1", "feature ss1 { } ss1;"}};
  return t;
}

TEST_F(KeptTablesTest, TheLayoutRecordRoundTripsAndRefusesDamagedBytes) {
  const std::vector<uint8_t> bytes = EncodeLayoutTexts(Sample());
  LayoutTexts back;
  ASSERT_TRUE(DecodeLayoutTexts(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back.prolog, Sample().prolog);
  EXPECT_EQ(back.classes, Sample().classes);
  EXPECT_EQ(back.features, Sample().features);  // a short tag loses its padding
  // Every cut of the record reads fewer entries (a cut between entries)
  // or nothing; a wrong kind and a length past the end read nothing.
  int whole = 0;
  for (size_t n = 0; n < bytes.size(); ++n) {
    if (!DecodeLayoutTexts(bytes.data(), n, &back)) continue;
    ++whole;
    EXPECT_LT(!back.prolog.empty() + back.classes.size() + back.features.size(), 5u) << n;
  }
  EXPECT_EQ(whole, 5);  // the magic alone, then after each of the first four entries
  std::vector<uint8_t> bad = bytes;
  bad[4] = 'X';
  EXPECT_FALSE(DecodeLayoutTexts(bad.data(), bad.size(), &back));
  bad = bytes;
  bad[5] = 0xFF;
  EXPECT_FALSE(DecodeLayoutTexts(bad.data(), bad.size(), &back));
  EXPECT_TRUE(back.Empty());
}

// The TrueType hinting record with a nested composite's leaves round-trips;
// a record saved before leaves were kept ("KSH1") still reads, without
// them; any cut of either reads nothing.
TEST_F(KeptTablesTest, TheHintingRecordKeepsLeavesAndReadsTheEarlierForm) {
  SourceHinting h;
  h.unitsPerEm = 2048;
  h.prep = {0xB0, 0x01};
  SourceHinting::Glyph simple, nested;
  simple.name = "a";
  simple.glyf = {0, 1, 2};
  nested.name = "Aacutedotbelow";
  nested.parts = "Aacute\ndotbelowcomb";
  nested.leaves = "A\nacutecomb\ndotbelowcomb";
  nested.leafMetrics = {1, 0, 0};
  nested.digest = 0x0123456789ABCDEFull;
  h.glyphs = {simple, nested};
  const std::vector<uint8_t> bytes = EncodeSourceHinting(h);
  SourceHinting back;
  ASSERT_TRUE(DecodeSourceHinting(bytes.data(), bytes.size(), &back));
  ASSERT_EQ(back.glyphs.size(), 2u);
  EXPECT_EQ(back.glyphs[1].leaves, nested.leaves);
  EXPECT_EQ(back.glyphs[1].leafMetrics, nested.leafMetrics);
  EXPECT_EQ(back.glyphs[1].digest, nested.digest);
  // Every cut reads nothing.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(DecodeSourceHinting(bytes.data(), n, &back)) << n;
  // The earlier form of one glyph: its magic, and the glyph ends after its
  // parts (the last eight bytes here are the two empty lengths of leaves).
  h.glyphs = {nested};
  h.glyphs[0].leaves.clear();
  h.glyphs[0].leafMetrics.clear();
  std::vector<uint8_t> earlier = EncodeSourceHinting(h);
  ASSERT_EQ(std::vector<uint8_t>(earlier.end() - 8, earlier.end()), std::vector<uint8_t>(8, 0));
  earlier.resize(earlier.size() - 8);
  earlier[3] = '1';
  ASSERT_TRUE(DecodeSourceHinting(earlier.data(), earlier.size(), &back));
  ASSERT_EQ(back.glyphs.size(), 1u);
  EXPECT_EQ(back.glyphs[0].parts, nested.parts);
  EXPECT_TRUE(back.glyphs[0].leaves.empty());
  // The earlier magic on the later layout is damage.
  std::vector<uint8_t> mixed = bytes;
  mixed[3] = '1';
  EXPECT_FALSE(DecodeSourceHinting(mixed.data(), mixed.size(), &back));
}

// The open keeps, for a composite without a program whose parts include a
// composite (which the editor flattens), its leaves and where the source's
// USE_MY_METRICS leads: C places B (flagged) and A; B places A moved.  The flag
// reaches A through B only when B's own component carries it too.
TEST_F(KeptTablesTest, ANestedCompositeKeepsItsLeavesAndWhereItsMetricsFlagLeads) {
  const auto u16 = [](std::vector<uint8_t>* v, uint32_t x) {
    v->push_back(uint8_t(x >> 8));
    v->push_back(uint8_t(x));
  };
  for (const uint32_t innerFlag : {0x200u, 0u}) {
    SCOPED_TRACE(innerFlag);
    std::vector<uint8_t> glyf, loca, head(54), maxp(32), hhea(36), hmtx;
    const auto box = [&](int16_t contours) {
      for (uint32_t v : {uint32_t(uint16_t(contours)), 0u, 0u, 100u, 100u}) u16(&glyf, v);
    };
    u16(&loca, 0);
    u16(&loca, 0);  // .notdef: empty
    box(1);         // A: one contour, no program
    u16(&glyf, 0);
    u16(&glyf, 0);
    u16(&loca, uint32_t(glyf.size() / 2));
    box(-1);  // B: A moved
    u16(&glyf, 0x0002 | innerFlag);
    u16(&glyf, 1);
    u16(&glyf, 0x1000);
    u16(&loca, uint32_t(glyf.size() / 2));
    box(-1);  // C: B (flagged), then A moved
    u16(&glyf, 0x0222);
    u16(&glyf, 2);
    u16(&glyf, 0);
    u16(&glyf, 0x0002);
    u16(&glyf, 1);
    u16(&glyf, 0x3200);
    u16(&loca, uint32_t(glyf.size() / 2));
    head[18] = 0x03;
    head[19] = 0xE8;
    maxp[5] = 4;
    hhea[35] = 4;
    for (int g = 0; g < 4; ++g) {
      u16(&hmtx, 600);
      u16(&hmtx, 0);
    }
    const std::map<std::string, std::vector<uint8_t>> tables = {
        {"prep", {0xB0, 0x00}}, {"head", head}, {"maxp", maxp}, {"loca", loca},
        {"glyf", glyf},         {"hhea", hhea}, {"hmtx", hmtx}};
    SourceHinting h;
    ASSERT_TRUE(CollectSourceHinting(
        [&](const char* tag) {
          const auto it = tables.find(tag);
          return it != tables.end() ? it->second : std::vector<uint8_t>();
        },
        {".notdef", "A", "B", "C"}, &h));
    std::map<std::string, const SourceHinting::Glyph*> byName;
    for (const SourceHinting::Glyph& g : h.glyphs) byName[g.name] = &g;
    ASSERT_TRUE(byName.count("B") && byName.count("C"));
    EXPECT_EQ(byName["B"]->leaves, "") << "B's parts are simple glyphs";
    EXPECT_EQ(byName["C"]->parts, "B\nA");
    EXPECT_EQ(byName["C"]->leaves, "A\nA");
    EXPECT_EQ(byName["C"]->leafMetrics, (std::vector<uint8_t>{innerFlag != 0, 0}));
  }
}

TEST_F(KeptTablesTest, LayoutTextsLiveBesideTheOtherKeptTables) {
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  FontSetKeptTables(font, {{0x67617370u /* gasp */, {0, 1, 0, 1, 0, 8, 0, 2, 0xFF}}, {0x44534947u, {}}});
  FontSetLayoutTexts(font, Sample());
  std::vector<KeptTable> tables = FontKeptTables(font);
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0].bytes.size(), 9u);
  EXPECT_EQ(tables[0].bytes[8], 0xFF);
  EXPECT_TRUE(tables[1].bytes.empty());
  LayoutTexts back;
  ASSERT_TRUE(FontLayoutTexts(font, &back));
  EXPECT_EQ(back.features.size(), 2u);
  // Replacing the texts keeps one record; none removes it.
  FontSetLayoutTexts(font, Sample());
  EXPECT_EQ(FontKeptTables(font).size(), 3u);
  FontSetLayoutTexts(font, LayoutTexts());
  EXPECT_EQ(FontKeptTables(font).size(), 2u);
  EXPECT_FALSE(FontLayoutTexts(font, &back));
  // A directory entry past the stored words is left out.
  Obj directory = TagDictGet(font, tag::TrueTypeTagTable);
  const uint32_t past = 4000;
  ArrayPutAt(directory, 3, &past);
  EXPECT_EQ(FontKeptTables(font).size(), 1u);
  ObjectRelease(font);
}

// Replacing one table in place stores exactly what taking every table out,
// changing that one and putting them all back stores: the same records in
// the same order, pad bytes zeroed, a record past the stored words left
// out, and no record at all removing the store.
TEST_F(KeptTablesTest, ReplacingOneTableStoresWhatTheWholeStoreWouldHold) {
  const uint32_t kGasp = 0x67617370u, kDsig = 0x44534947u, kMath = 0x4D415448u, kOther = 0x6B697058u;
  const auto make = [&](bool damaged) {
    Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
    FontSetKeptTables(font, {{kGasp, {0, 1, 0, 1, 0, 8, 0, 2, 0xFF}},
                             {kDsig, {}},
                             {kMath, {1, 2, 3, 4, 5, 6, 7, 8}},
                             {kOther, {9}}});
    if (damaged) {
      // A stray byte in gasp's last word past its nine bytes, and the
      // last record's offset moved past the stored words.
      Obj data = TagDictGet(font, tag::TrueTypeTables);
      uint32_t w = 0;
      std::memcpy(&w, ArrayElementAt(data, 2), 4);
      w |= 0x00ABCDEFu;
      ArrayPutAt(data, 2, &w);
      const uint32_t past = 4000;
      ArrayPutAt(TagDictGet(font, tag::TrueTypeTagTable), 14, &past);
    }
    return font;
  };
  const auto words = [](Obj array) {
    std::vector<uint32_t> out;
    if (!array) return out;
    out.resize(static_cast<size_t>(ArrayLiveCount(array)));
    if (!out.empty()) std::memcpy(out.data(), ArrayElementAt(array, 0), 4 * out.size());
    return out;
  };
  const std::vector<uint8_t> odd = {7, 7, 7, 7, 7}, none;
  struct Case {
    uint32_t tag;
    const std::vector<uint8_t>* bytes;
  };
  for (bool damaged : {false, true}) {
    for (const Case& c : {Case{kMath, &odd}, Case{kGasp, &none}, Case{kSourceHintingTag, &odd}, Case{kDsig, nullptr},
                          Case{kSourceHintingTag, nullptr}}) {
      SCOPED_TRACE(::testing::Message() << "damaged " << damaged << " tag " << std::hex << c.tag);
      Obj replaced = make(damaged), whole = make(damaged);
      FontReplaceKeptTable(replaced, c.tag, c.bytes);
      std::vector<KeptTable> tables = FontKeptTables(whole);
      tables.erase(std::remove_if(tables.begin(), tables.end(), [&](const KeptTable& t) { return t.tag == c.tag; }),
                   tables.end());
      if (c.bytes) tables.push_back({c.tag, *c.bytes});
      FontSetKeptTables(whole, tables);
      EXPECT_EQ(words(TagDictGet(replaced, tag::TrueTypeTagTable)), words(TagDictGet(whole, tag::TrueTypeTagTable)));
      EXPECT_EQ(words(TagDictGet(replaced, tag::TrueTypeTables)), words(TagDictGet(whole, tag::TrueTypeTables)));
      ObjectRelease(replaced);
      ObjectRelease(whole);
    }
  }
  // The last table removed removes the store.
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  FontSetKeptTables(font, {{kGasp, {1}}});
  FontReplaceKeptTable(font, kGasp, nullptr);
  EXPECT_EQ(TagDictGet(font, tag::TrueTypeTagTable), nullptr);
  EXPECT_EQ(TagDictGet(font, tag::TrueTypeTables), nullptr);
  ObjectRelease(font);
}

// The digest of the pairs is kept in the layout record of saved documents,
// so its value for given pairs never changes: names from the encoding,
// "#code" past it, first characters from 0x8000 as read back unsigned.
TEST_F(KeptTablesTest, TheKerningDigestOfGivenPairsStaysTheSame) {
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  EXPECT_EQ(KerningDigest(font), "");
  TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
  Obj kerning = TagDictGet(font, tag::kernPairs);
  EXPECT_EQ(KerningDigest(font), "");
  Send<sel::PutPair_t>(kerning, 65, 86, -40 << 16);
  Send<sel::PutPair_t>(kerning, 86, 65, -35 << 16);
  Send<sel::PutPair_t>(kerning, 65, 900, 12 << 16);
  Send<sel::PutPair_t>(kerning, 0x8001, 65, 3);
  Send<sel::PutPair_t>(kerning, 0, 1, 7);
  EXPECT_EQ(KerningDigest(font), "5:50e6bbc15d96f85c");
  ObjectRelease(font);
}

// The digest's lines go in the order of their texts: names that begin
// other names ("A", "A.sc", "A-", "A!", bytes on either side of the space
// that ends a name), a name at two codes, names with a space or a tab,
// codes past the encoding.  Each case's digest is the one of its lines
// sorted as texts.
TEST_F(KeptTablesTest, TheKerningDigestOrdersItsLinesAsTexts) {
  const auto digestOf = [](std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits, each line ended by a newline
    for (std::string& line : lines) {
      line += '\n';
      for (const char c : line) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%zu:%016llx", lines.size(), static_cast<unsigned long long>(h));
    return std::string(text);
  };
  const std::vector<std::vector<std::string>> encodings = {
      {"A", "A.sc", "A-", "AB", "A!", "A", "B", "Ab"},
      {"A", "A B", "A.sc", "A\tB", "AB", "B", "A"},
  };
  for (const auto& names : encodings) {
    Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
    Obj vector = NewPSArray(static_cast<int32_t>(names.size()));
    TagDictPutObj(font, tag::Encoding, kTagPutAdopt, vector);
    for (size_t i = 0; i < names.size(); ++i) {
      Obj name = InternMName(names[i].c_str());
      PsOpPut(vector, static_cast<int32_t>(i), name);
      ObjectRelease(name);
    }
    TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
    Obj kerning = TagDictGet(font, tag::kernPairs);
    const auto nameOf = [&](int32_t code) {
      return code < static_cast<int32_t>(names.size()) ? names[static_cast<size_t>(code)] : "#" + std::to_string(code);
    };
    std::vector<std::string> lines;
    std::vector<int32_t> codes;
    for (int32_t c = 0; c < static_cast<int32_t>(names.size()); ++c) codes.push_back(c);
    codes.push_back(300);
    for (const int32_t l : codes) {
      for (const int32_t r : codes) {
        const int32_t v = ((l * 7 + r * 3) % 5 - 2) * 65536 + (l == r ? 1 : 0);
        if (v == 0) continue;
        Send<sel::PutPair_t>(kerning, l, r, v);
        lines.push_back(nameOf(l) + " " + nameOf(r) + " " + std::to_string(v));
      }
    }
    EXPECT_EQ(KerningDigest(font), digestOf(lines)) << names[1];
    ObjectRelease(font);
  }
}

}  // namespace
}  // namespace kip::testing
