// The kept-table store of an editor font and the layout record in it: the
// record round-trips, damaged records are refused whole, other kept tables
// stay beside it, and a font's layout crosses the engine and back.
#include <gtest/gtest.h>

#include "kip/formats/kept_tables.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/runtime/array.h"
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

}  // namespace
}  // namespace kip::testing
