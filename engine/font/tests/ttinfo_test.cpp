// TTINFO: defaults, stems and zones, records, rescaling, copying and the
// stream forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "font_oracles.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/text_rules.h"
#include "kip/engine/font/ttinfo.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

// Checks TTINFO and the stems, zones, name records, cmap records and ppem ranges it holds, mostly
// by comparing results with values worked out by hand. The stream tests share one path: Fill
// builds a record, Forms pairs each writer with its reader, Write turns a record into bytes and
// Read parses bytes into another record, which is then written again or compared. Tests that find
// a form by index, and the seed files, depend on the order of the table in Forms. FixedClock
// replaces the engine-wide clock while it lives and puts the default back when it goes, so
// creation times can be predicted.
class FixedClock {
 public:
  FixedClock() { SetEngineClock([]() -> int64_t { return 1700000000; }); }
  ~FixedClock() { SetEngineClock(nullptr); }
};

TEST(TtInfo, DefaultsForAnEm) {
  FixedClock clock;
  TTINFO tt;
  EXPECT_EQ(tt.unitsPerEm, 2048);
  EXPECT_EQ(tt.hheaLineGap, 18);
  EXPECT_EQ(tt.typoAscender, 1536);
  EXPECT_EQ(tt.typoDescender, -512);
  EXPECT_EQ(tt.hheaAscender, 1536);
  // The creation time comes from the engine clock moved by kMacTimeOffset; created[0] holds its
  // low 32 bits and created[1] is 0, so without the fixed clock this could not be compared with a
  // constant.
  EXPECT_EQ(tt.created[0], static_cast<uint32_t>(1700000000 + kMacTimeOffset));
  EXPECT_EQ(tt.created[1], 0u);
  tt.nameRecords.emplace_back();
  // SetDefaults recomputes the metrics for the new em: the typo ascender stays three quarters of
  // it (1536 of 2048, 750 of 1000) and the descender one quarter below zero.
  tt.SetDefaults(1000);
  EXPECT_EQ(tt.nameRecords.size(), 1u);  // records survive new defaults
  struct Value {
    const char* name;
    int32_t value;
    int32_t expected;
  };
  const Value values[] = {{"hheaLineGap", tt.hheaLineGap, 9},
                          {"subscriptXSize", tt.subscriptXSize, 700},
                          {"subscriptYSize", tt.subscriptYSize, 650},
                          {"superscriptXSize", tt.superscriptXSize, 700},
                          {"superscriptYSize", tt.superscriptYSize, 650},
                          {"subscriptYOffset", tt.subscriptYOffset, 140},
                          {"superscriptYOffset", tt.superscriptYOffset, 477},
                          {"strikeoutSize", tt.strikeoutSize, 50},
                          {"strikeoutPosition", tt.strikeoutPosition, 250},
                          {"typoAscender", tt.typoAscender, 750},
                          {"typoDescender", tt.typoDescender, -250},
                          {"hheaDescender", tt.hheaDescender, -250},
                          {"weightClass", tt.weightClass, 400},
                          {"widthClass", tt.widthClass, 5},
                          {"lowestRecPpem", tt.lowestRecPpem, 9},
                          {"flags", static_cast<int32_t>(tt.flags), 0x20000}};
  // The field name is streamed into the message because a failure in this shared loop would
  // otherwise show only two numbers.
  for (const Value& v : values) EXPECT_EQ(v.value, v.expected) << v.name;
  EXPECT_EQ(tt.sizeListA.size(), 23u);
  EXPECT_EQ(tt.sizeListA, tt.sizeListB);
  // Equal contents but different storage: the two lists must not share a buffer, or editing one
  // would change the other.
  EXPECT_NE(tt.sizeListA.data(), tt.sizeListB.data());
  EXPECT_EQ(tt.sizeListA.back(), 75);
}

TEST(TtStem, ThresholdsAndClustering) {
  const TTSTEM s(84, 1000);
  // These match the smallest ppem at which the stem reaches 1.5, 2.5, 3.5, 4.5 and 5.5 pixels: 84
  // * 18 / 1000 = 1.51, and 84 * 66 / 1000 = 5.54 where 65 gives only 5.46.
  EXPECT_EQ(std::vector<int16_t>(s.thresholds, s.thresholds + 5), (std::vector<int16_t>{18, 30, 42, 54, 66}));
  // A width of 0 never reaches any pixel count, so its thresholds stay 0 and no division by the
  // width may take place.
  const TTSTEM zero(0, 1000);
  EXPECT_EQ(std::vector<int16_t>(zero.thresholds, zero.thresholds + 5), (std::vector<int16_t>{0, 0, 0, 0, 0}));
  TTSTEM partial;
  partial.thresholds[1] = 30;
  partial.thresholds[2] = 7;
  // Complete fills only the entries that are 0. The 7 proves it: it is kept although 42 would be
  // computed there and although it breaks the rising order.
  partial.Complete(84, 1000);
  EXPECT_EQ(std::vector<int16_t>(partial.thresholds, partial.thresholds + 5), (std::vector<int16_t>{18, 30, 7, 54, 66}));

  TTINFO tt;
  tt.Cluster();  // both lists empty
  for (int first : {18, 30}) {
    TTSTEM t;
    t.thresholds[0] = static_cast<int16_t>(first);
    // The stem goes out of scope after each pass but is read after Cluster, so this relies on
    // Append storing a copy.
    tt.stemsH.Append(&t);
  }
  TTSTEM v;
  v.thresholds[0] = 19;
  tt.stemsV.Append(&v);
  // Clustering works across both lists: the 19 in stemsV and the 18 in stemsH become one group.
  // 18² + 19² = 685, and the result 18 needs the integer half 342, whose root is 18.49; 342.5
  // would give 18.51 and round to 19.
  tt.Cluster();
  EXPECT_EQ(tt.stemsH.At(0)->thresholds[0], 18);
  EXPECT_EQ(tt.stemsV.At(0)->thresholds[0], 18);  // joins 18: RoundHalfDown(sqrt(685 / 2))
  EXPECT_EQ(tt.stemsH.At(1)->thresholds[0], 30);  // a group of one
  TTSTEM a = *tt.stemsH.At(0);
  TTSTEM b = a;
  EXPECT_TRUE(a == b);
  // The name takes part in equality, so two stems with the same numbers but different names are
  // different.
  b.SetName("other");
  EXPECT_FALSE(a == b);
}

TEST(TtStem, NearestDistance) {
  const int32_t values[] = {84, 120, -30};
  // 84 is 16 away from 100 and 120 is 20 away, so the smaller distance wins whichever side it lies
  // on.
  EXPECT_EQ(NearestDistance(values, 3, 100), 16);
  // The distance to 84 would be 2147483731, more than an int32_t holds, so the subtraction must be
  // done in a wider type for -30 to win.
  EXPECT_EQ(NearestDistance(values, 3, -2147483647), 2147483617);
  // 65536 is the answer for an empty list, not an upper limit, as the case above returns far more.
  // With a count of 0 the pointer may be null.
  EXPECT_EQ(NearestDistance(values, 0, 5), 65536);
  EXPECT_EQ(NearestDistance(nullptr, 0, 5), 65536);
}

TEST(Zone, ReversedHintsMatch) {
  ZONE a;
  a.hint = HINT{700, 15};
  a.SetName("t: 0");
  ZONE b = a;
  // Equality looks past the direction of the hint, so a reversed hint still matches, while a
  // different name does not.
  b.hint.Reverse();
  EXPECT_TRUE(a == b);
  b.SetName("t: 1");
  EXPECT_FALSE(a == b);
}

TEST(NameRecord, EscapesByPlatform) {
  NAMERECORD mac;
  mac.platformId = 1;
  NAMERECORD win;
  std::string out;
  // The return value is the number of characters written. Platform 1 gets a backslash and two hex
  // digits, the default platform a backslash and four.
  EXPECT_EQ(mac.EscapeChar(&out, 0xE9, false), 3);
  EXPECT_EQ(out, "\\E9");
  EXPECT_EQ(win.EscapeChar(&out, 0xE9, false), 5);
  EXPECT_EQ(out, "\\00E9");
  // A backslash is itself written as a hex escape, since a bare one in the output would be read
  // back as the start of an escape.
  mac.EscapeChar(&out, '\\', false);
  EXPECT_EQ(out, "\\5C");
  win.EscapeChar(&out, '\\', false);
  EXPECT_EQ(out, "\\005C");
  // The last argument chooses between replacing the string (false) and appending to it (true), so
  // the "a" lands after the escape left by the previous call.
  win.EscapeChar(&out, 'a', true);
  EXPECT_EQ(out, "\\005Ca");

  // A doubled backslash reads as a single one, and an escape with too few digits at the end is
  // dropped instead of being read as a shorter number.
  win.SetTextFromEscaped("Caf\\00E9 \\\\ x\\00");  // the last escape is cut short
  EXPECT_EQ(*win.text, u"Caf\u00E9 \\ x");
  mac.SetTextFromEscaped("\\E9t\\E");
  EXPECT_EQ(*mac.text, u"\u00E9t");
  // Empty input clears the text to "no value"; it does not store an empty string.
  win.SetTextFromEscaped("");
  EXPECT_FALSE(win.text.has_value());
  const uint16_t wide[] = {'A', '\\', '0', '0', 'E', '9', 0};
  win.SetTextFromEscapedUtf16(wide);
  EXPECT_EQ(*win.text, u"A\u00E9");

  NAMERECORD r;
  r.text = u"Regular";
  uint16_t text[8];
  // The room counts the terminator, so 4 units hold "Reg" and a zero. A room of 0 or a null buffer
  // must write nothing.
  r.GetText(text, 4);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(text)), u"Reg");
  r.GetText(text, 0);
  r.GetText(nullptr, 4);
  NAMERECORD none;
  // A record without text still writes the terminator, so the caller's buffer does not keep the
  // earlier "Reg".
  none.GetText(text, 4);
  EXPECT_EQ(text[0], 0);
  // Records without text compare without touching a text.
  NAMERECORD empty;
  empty.text = u"";
  EXPECT_TRUE(none == empty);
  EXPECT_FALSE(none == r);
  // With room 6 the limit is 1: after "R" the length is no longer below it and copying stops. The
  // 5 held back covers the longest escape, a backslash and four digits.
  EXPECT_EQ(r.GetEscapedText(6), "R");  // whole escapes below room - 5
}

// Every name record of installed fonts, escaped and read back, is unchanged.
TEST(NameRecord, InstalledFontsRoundTrip) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // Counts the names that needed an escape, so the test cannot pass on plain ASCII names alone.
  int escapesSeen = 0;
  for (const char* file : {"LiberationSans-Regular.ttf", "DejaVuSans.ttf"}) {
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    const testsupport::FontFacts facts = testsupport::ReadFontFacts(path);
    ASSERT_GT(facts.names.size(), 10u) << file;
    for (const auto& n : facts.names) {
      NAMERECORD r;
      // The platform must be set before escaping because it decides whether escapes have two or
      // four digits; SetNameRecord below gets the same platform and reads them the same way.
      r.platformId = static_cast<uint16_t>(n.platformId);
      r.text = n.text;
      const std::string escaped = r.GetEscapedText(1 << 20);
      escapesSeen += escaped.find('\\') != std::string::npos;
      // A fresh TTINFO for each name means no earlier record with the same ids can be found and
      // replaced.
      TTINFO tt;
      const int i = tt.SetNameRecord(n.platformId, n.encodingId, n.languageId, n.nameId, escaped.c_str());
      ASSERT_GE(i, 0);
      EXPECT_EQ(*tt.nameRecords[static_cast<size_t>(i)].text, n.text) << file << " name " << n.nameId;
    }
  }
  EXPECT_GT(escapesSeen, 0);  // Liberation's copyright signs, at least
}

TEST(TtInfo, RecordsAndRanges) {
  TTINFO tt;
  EXPECT_EQ(tt.SetNameRecord(3, 1, 1033, 1, ""), -1);
  EXPECT_EQ(tt.SetNameRecord(3, 1, 1033, 1, "Foo"), 0);
  // The same platform, encoding, language and name ids replace the text in place, so the index
  // stays 0 and the count stays 1.
  EXPECT_EQ(tt.SetNameRecord(3, 1, 1033, 1, "Bar"), 0);
  EXPECT_EQ(tt.nameRecords.size(), 1u);
  EXPECT_EQ(*tt.nameRecords[0].text, u"Bar");
  // Empty text adds no record. The 0 is not the index of a record with name id 2: the same kind of
  // call gave -1 on the empty list above, so check with FindNameRecord.
  EXPECT_EQ(tt.SetNameRecord(3, 1, 1033, 2, ""), 0);
  // -1 matches any id in its position, so this finds the first record with name id 1 whatever its
  // platform.
  EXPECT_EQ(tt.FindNameRecord(-1, -1, -1, 1), 0);
  EXPECT_EQ(tt.FindNameRecord(1, -1, -1, 1), -1);

  CMAPRECORD c;
  EXPECT_EQ(c.GetSourceLabel(), "[Unicode]");
  c.sourceKind = 1;
  // The stored name is used only for source kind 1; kinds 0 and 2 have fixed labels and an unknown
  // kind gives an empty one.
  c.SetSourceName("Custom");
  EXPECT_EQ(c.GetSourceLabel(), "Custom");
  c.sourceKind = 2;
  EXPECT_EQ(c.GetSourceLabel(), "[Font window]");
  c.sourceKind = 7;
  EXPECT_EQ(c.GetSourceLabel(), "");

  tt.SetRange(9, 12, 0);
  EXPECT_EQ(tt.ppemRanges.Count(), 0);
  tt.SetRange(9, 12, 3);
  EXPECT_EQ(tt.ppemRanges.Count(), 1);
  // A value of 0 removes the range with these bounds, and adds nothing when there is none.
  tt.SetRange(9, 12, 0);
  EXPECT_EQ(tt.ppemRanges.Count(), 0);
  tt.SetRange(12, 1, 1);
  // Both bounds form the key, so (9, 5) and (9, 2) are separate ranges. Sorting goes by the first
  // bound and then the second, with negative values in front.
  tt.SetRange(9, 5, 1);
  tt.SetRange(9, 2, 1);
  tt.SetRange(-3, 7, 1);
  tt.SortRanges();
  std::vector<std::pair<int, int>> keys;
  for (const PPEMRANGE& r : tt.ppemRanges.Elements()) keys.emplace_back(r.first, r.second);
  EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{-3, 7}, {9, 2}, {9, 5}, {12, 1}}));
}

TEST(TtInfo, RescaleResetAndAdopt) {
  TTINFO tt;
  tt.SetDefaults(1000);
  tt.programs[0] = {1, 2, 3};
  tt.extraTriples.push_back({});
  tt.RescaleToEm(1000);
  EXPECT_EQ(tt.programs[0].size(), 3u);  // same em: nothing
  // A real change of em scales the metrics (250 * 2048 / 1000 = 512) and drops the programs and
  // extra triples.
  tt.RescaleToEm(2048);
  EXPECT_EQ(tt.strikeoutPosition, 512);
  EXPECT_TRUE(tt.programs[0].empty());
  EXPECT_TRUE(tt.extraTriples.empty());
  EXPECT_EQ(tt.unitsPerEm, 2048);

  TTINFO r;
  r.SetDefaults(1000);
  r.winDescent = 250;
  r.hheaAscender = 800;
  r.headerInts[2] = 5;
  r.programs[1] = {9};
  r.lowestRecPpem = 20;
  // Unlike RescaleToEm, this also returns lowestRecPpem to its default and clears headerInts.
  // Metrics are scaled: 800 * 2.048 = 1638.4, stored as 1638.
  r.ResetForEm(2048);
  EXPECT_EQ(r.winDescent, 512);
  EXPECT_EQ(r.hheaAscender, 1638);
  EXPECT_EQ(r.lowestRecPpem, 9);
  EXPECT_EQ(r.headerInts[2], 0);
  EXPECT_TRUE(r.programs[1].empty());
  r.programs[1] = {9};
  // Here an unchanged em still drops the programs, which RescaleToEm keeps in that case.
  r.ResetForEm(2048);
  EXPECT_EQ(r.winDescent, 512);  // same em: values kept, programs dropped
  EXPECT_TRUE(r.programs[1].empty());

  TTINFO source;
  source.programs[0] = {1, 2};
  source.programs[2] = {7};
  source.headerInts[3] = 4;
  source.headValue1 = 99;
  TTINFO target;
  EXPECT_EQ(target.AdoptPrograms(nullptr), 0);
  // A target without programs takes over those of the source and returns 1. Once it has some, the
  // call only compares: 1 when equal, 0 after the source gains programs[1].
  EXPECT_EQ(target.AdoptPrograms(&source), 1);
  EXPECT_EQ(target.programs[0], source.programs[0]);
  EXPECT_EQ(target.headValue1, 99);
  // Adopting empties the default size list of 23 entries.
  EXPECT_TRUE(target.sizeListA.empty());
  EXPECT_EQ(target.AdoptPrograms(&source), 1);  // now compared: equal
  source.programs[1] = {5};
  EXPECT_EQ(target.AdoptPrograms(&source), 0);
  EXPECT_TRUE(source.HasTrueTypeData());
  EXPECT_FALSE(TTINFO().HasTrueTypeData());
}

TEST(TtInfo, CopyFromSelectedParts) {
  TTINFO a;
  a.SetNameRecord(3, 1, 1033, 1, "Foo");
  a.cmapRecords.emplace_back();
  a.programs[0] = {1};
  a.extraValues = {5};
  a.typoAscender = 123;
  a.flags = 7;
  TTINFO b;
  // The two bits together select the name records and the metrics; cmap records, programs and
  // flags must stay as they were in b. The mask 0x1FF sets all nine low bits and gives an equal
  // record.
  b.CopyFrom(a, 4 | 0x80);
  EXPECT_EQ(b.nameRecords.size(), 1u);
  EXPECT_TRUE(b.cmapRecords.empty());
  EXPECT_TRUE(b.programs[0].empty());
  EXPECT_EQ(b.typoAscender, 123);
  EXPECT_EQ(b.flags, 0x20000u);
  b.CopyFrom(a, 0x1FF);
  EXPECT_TRUE(b.Equals(a));
}

// A record with something in every field the stream forms carry.
void Fill(TTINFO* tt) {
  for (int i = 0; i < 6; ++i) tt->headerInts[i] = 1000 * i - 2;
  tt->flags = 0x00060001;
  tt->unitsPerEm = 1000;
  tt->headFlags = 11;
  tt->lowestRecPpem = 8;
  tt->created[0] = 0xF0000000u;
  tt->created[1] = 1;
  tt->fontDirectionHint = -1;
  tt->weightClass = 700;
  tt->widthClass = 3;
  // This value passes unchanged through the reader, which alters some combinations of embedding
  // bits; see EmbeddingBitsOnReading.
  tt->embedding = 0x104;
  tt->subscriptXSize = 1;
  tt->strikeoutPosition = -300000;
  tt->familyClass = 0x0805;
  for (int i = 0; i < 10; ++i) tt->osBytes[i] = static_cast<uint8_t>(200 + i);
  tt->typoAscender = 800;
  tt->typoDescender = -200;
  tt->typoLineGap = 90;
  tt->osValue4 = 65535;
  tt->winAscent = -5;
  tt->winDescent = 300;
  tt->osValue3 = 0x80000000u;
  tt->sizeListA = {8, 9};
  tt->sizeListB.assign(300, 7);  // more than the form carries: 255 kept
  tt->osValue1 = 12;
  tt->osValue2 = -12;
  for (int i = 0; i < 3; ++i) {
    TTSTEM s(60 + 10 * i, 1000);
    // The forms that rebuild an equal record do not carry these two entries, so other values here
    // would make the final comparison fail.
    s.thresholds[2] = s.thresholds[3] = 0;  // carried only by the threshold form
    char name[64];
    std::snprintf(name, sizeof name, "stem %d", i);
    s.SetName(name);
    s.value = static_cast<int16_t>(i - 1);
    (i < 2 ? tt->stemsH : tt->stemsV).Append(&s);
  }
  ZONE z;
  z.hint = HINT{-15, 15};
  z.SetName("b: 0");
  tt->bottomZones.Append(&z);
  z.hint = HINT{700, 12};
  z.SetName(std::string(70, 'z').c_str());
  tt->topZones.Append(&z);
  tt->SetNameRecord(3, 1, 1033, 4, "Foo \\00E9 Bar");
  tt->SetNameRecord(1, 0, 0, 4, "Foo \\8E Bar");
  // Pushed directly because SetNameRecord adds nothing for empty text, and the writer has to be
  // tried on a record without any.
  NAMERECORD noText;
  noText.nameId = 9;
  tt->nameRecords.push_back(noText);
  CMAPRECORD c;
  c.sourceKind = 1;
  c.SetSourceName("Custom");
  c.tableValue = 3;
  c.format = 12;
  tt->cmapRecords.push_back(c);
  tt->SetRange(9, 12, 3);
  tt->SetRange(-1, 0, 2);
  tt->extraTriples = {{1, 2, 3}, {-4, 5, -6}};
}

using Writer = int (TTINFO::*)(BYTESTREAM*) const;
using Reader = std::function<int(TTINFO*, BYTESTREAM*)>;

// The reader is a std::function, not a member pointer like the writer, because the threshold form
// needs a master and an em that the lambda supplies.
struct Form {
  const char* name;
  Writer write;
  Reader read;
};

MASTERINFO StemMaster() {
  MASTERINFO m;
  // Gives both directions the widths 50 to 61, twelve in all, which sets the largest number of
  // stems the threshold form can read back.
  for (int i = 0; i < 12; ++i) m.stemSnapH[i] = m.stemSnapV[i] = 50 + i;
  return m;
}

// Tests use positions in this list (3 for thresholds, 5 for zones, 6 for name records, 8 for
// ranges), and the seed files store them as reader numbers, so add new forms at the end and mind
// that 10 is already used for instances.
std::vector<Form> Forms() {
  // Static storage lets the lambda use the master without a capture and keeps it alive after the
  // table is returned.
  static const MASTERINFO master = StemMaster();
  return {
      {"tagged block", &TTINFO::WriteTaggedBlock, [](TTINFO* t, BYTESTREAM* s) { return t->ReadTaggedBlock(s); }},
      {"stem values", &TTINFO::WriteStemValues, [](TTINFO* t, BYTESTREAM* s) { return t->ReadStemValues(s); }},
      {"named stems", &TTINFO::WriteNamedStems, [](TTINFO* t, BYTESTREAM* s) { return t->ReadNamedStems(s); }},
      {"stem thresholds", &TTINFO::WriteStemThresholds,
       [](TTINFO* t, BYTESTREAM* s) { return t->ReadStemThresholds(s, master, 1000); }},
      {"threshold pairs", &TTINFO::WriteThresholdPairs, [](TTINFO* t, BYTESTREAM* s) { return t->ReadThresholdPairs(s); }},
      {"zones", &TTINFO::WriteZones, [](TTINFO* t, BYTESTREAM* s) { return t->ReadZones(s); }},
      {"name records", &TTINFO::WriteNameRecords, [](TTINFO* t, BYTESTREAM* s) { return t->ReadNameRecords(s); }},
      {"cmap records", &TTINFO::WriteCmapRecords, [](TTINFO* t, BYTESTREAM* s) { return t->ReadCmapRecords(s); }},
      {"size ranges", &TTINFO::WriteRanges, [](TTINFO* t, BYTESTREAM* s) { return t->ReadRanges(s); }},
      {"extra triples", &TTINFO::WriteExtraTriples, [](TTINFO* t, BYTESTREAM* s) { return t->ReadExtraTriples(s); }},
  };
}

std::vector<uint8_t> Write(const TTINFO& tt, Writer w) {
  BYTESTREAM s;
  s.Allocate(256);
  // The 256 bytes are only a start: the stream has to grow for larger forms. Tell then gives the
  // number of bytes written.
  s.SetGrowable(true);
  EXPECT_EQ((tt.*w)(&s), 1);
  return std::vector<uint8_t>(s.Data(), s.Data() + s.Tell());
}

int Read(TTINFO* tt, const Reader& r, const std::vector<uint8_t>& bytes) {
  BYTESTREAM s;
  s.Attach(bytes.data(), static_cast<int>(bytes.size()));
  return r(tt, &s);
}

// Every form read back and written again gives the same bytes; the forms
// that carry whole lists (all but the thresholds) rebuild an equal record.
TEST(TtInfoStreams, EveryFormRoundTrips) {
  FixedClock clock;
  TTINFO original;
  Fill(&original);
  // One record collects the result of every form in turn, so it can equal the original only after
  // the last of them.
  TTINFO back;
  // The order a reader of the sibling editor's file meets them in.
  for (const char* name : {"tagged block", "named stems", "stem values", "threshold pairs", "zones", "name records",
                           "cmap records", "size ranges", "extra triples"}) {
    for (const Form& f : Forms()) {
      // Forms are looked up by name because this order differs from the table's. Stem thresholds
      // are left out, as reading them would replace the stems' names and widths.
      if (std::strcmp(f.name, name) != 0) continue;
      const std::vector<uint8_t> bytes = Write(original, f.write);
      ASSERT_EQ(Read(&back, f.read, bytes), 1) << f.name;
      EXPECT_EQ(Write(back, f.write), bytes) << f.name;
      EXPECT_EQ(Write(original, f.write), bytes) << f.name << ": written twice";
    }
  }
  original.sizeListB.resize(255);  // what the form carries
  // The record read back is expected to have language 1033, which Fill does not set, so the
  // original is adjusted before the comparison.
  original.cmapRecords[0].languageId = 1033;
  original.embedding = 0x104;
  EXPECT_TRUE(back.Equals(original));
  // The character keeps the code 0x8E from the platform 1 escape; it is not converted to the
  // letter that code stands for in a Mac encoding.
  EXPECT_EQ(*back.nameRecords[1].text, u"Foo \u008E Bar");
  EXPECT_EQ(back.nameRecords[2].text, std::u16string());  // no text reads back empty
}

TEST(TtInfoStreams, ThresholdsTakeTheirWidthsFromTheMaster) {
  TTINFO tt;
  Fill(&tt);
  const Form f = Forms()[3];
  const std::vector<uint8_t> bytes = Write(tt, f.write);
  TTINFO back;
  ASSERT_EQ(Read(&back, f.read, bytes), 1);
  ASSERT_EQ(back.stemsH.Count(), 2);
  ASSERT_EQ(back.stemsV.Count(), 1);
  // Names and widths come from the master's stem-snap values in list order, so the first stem is
  // 50 wide although the written one was 60.
  EXPECT_STREQ(back.stemsH.At(0)->name, "X: 50");
  EXPECT_STREQ(back.stemsV.At(0)->name, "Y: 50");
  EXPECT_EQ(back.stemsH.At(1)->width, 51);
  // This entry does come from the stream: a width of 60 gives a threshold near 25, while the
  // master's 50 would give one near 30.
  EXPECT_EQ(back.stemsH.At(0)->thresholds[0], tt.stemsH.At(0)->thresholds[0]);
  EXPECT_EQ(back.stemsH.At(0)->thresholds[4], TTSTEM(50, 1000).thresholds[4]);  // completed
  EXPECT_EQ(back.stemsH.At(0)->thresholds[2], TTSTEM(50, 1000).thresholds[2]);  // a 0 is completed too
  // Once complete, the form reads back to the same bytes.
  const std::vector<uint8_t> again = Write(back, f.write);
  TTINFO back2;
  ASSERT_EQ(Read(&back2, f.read, again), 1);
  EXPECT_EQ(Write(back2, f.write), again);

  // More stems than the master's 12 stem-snap values: refused.
  TTINFO many;
  const TTSTEM stem(70, 1000);
  for (int i = 0; i < 13; ++i) many.stemsH.Append(&stem);
  TTINFO target;
  // Target and reference are filled alike, so any stem replaced before the refusal would show up
  // in Equals.
  Fill(&target);
  TTINFO before;
  Fill(&before);
  EXPECT_EQ(Read(&target, f.read, Write(many, f.write)), 0);
  EXPECT_TRUE(target.Equals(before));
}

// Every truncation of every form fails cleanly and changes nothing.
TEST(TtInfoStreams, TruncatedStreamsChangeNothing) {
  FixedClock clock;
  TTINFO full;
  Fill(&full);
  for (const Form& f : Forms()) {
    const std::vector<uint8_t> bytes = Write(full, f.write);
    // Runs from zero bytes up to one byte short of the whole, so each cut must return 0.
    for (size_t n = 0; n < bytes.size(); ++n) {
      TTINFO target;
      Fill(&target);
      // This record is not in the stream, so a reader that replaced the list before finding the
      // damage would lose it and fail the comparison.
      target.SetNameRecord(3, 1, 1033, 99, "kept");
      TTINFO before;
      Fill(&before);
      before.SetNameRecord(3, 1, 1033, 99, "kept");
      const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
      const int result = Read(&target, f.read, cut);
      if (std::strcmp(f.name, "tagged block") == 0) {
        // The tagged block keeps the values read before the damage.
        EXPECT_EQ(result, 0) << f.name << " at " << n;
      } else {
        EXPECT_EQ(result, 0) << f.name << " at " << n;
        EXPECT_TRUE(target.Equals(before)) << f.name << " at " << n;
      }
    }
  }
}

TEST(TtInfoStreams, HostileCountsAndTags) {
  auto bytesOf = [](std::initializer_list<int> ints, std::initializer_list<int> raw = {}) {
    BYTESTREAM s;
    s.Allocate(64);
    s.SetGrowable(true);
    for (int v : ints) s.PutInt(v);
    for (int b : raw) s.PutByte(b);
    return std::vector<uint8_t>(s.Data(), s.Data() + s.Tell());
  };
  TTINFO tt;
  // The count must be checked against the bytes left before it is used to reserve memory, as it
  // claims 1 << 30 records with nothing behind it.
  EXPECT_EQ(Read(&tt, Forms()[6].read, bytesOf({1 << 30})), 0);          // name records beyond the bytes
  EXPECT_EQ(Read(&tt, Forms()[6].read, bytesOf({-1})), 0);
  EXPECT_EQ(Read(&tt, Forms()[6].read, bytesOf({1, 1, 3, 1, 1033, 1 << 20, 65})), 0);  // text beyond the bytes
  EXPECT_EQ(Read(&tt, Forms()[5].read, bytesOf({0x7FFFFFFF})), 0);
  // Two ranges are announced but the three numbers make up only one.
  EXPECT_EQ(Read(&tt, Forms()[8].read, bytesOf({2, 1, 2, 3})), 0);
  // Tagged block: "S" and "X" counts beyond the bytes left, an unknown tag.
  BYTESTREAM s;
  s.Allocate(64);
  s.SetGrowable(true);
  s.PutByte('S');
  s.PutInt(200);
  s.PutByte(1);
  const std::vector<uint8_t> sizes(s.Data(), s.Data() + s.Tell());
  EXPECT_EQ(Read(&tt, Forms()[0].read, sizes), 0);
  // The count of 200 is refused before the list is touched, so the 23 default sizes remain.
  EXPECT_EQ(tt.sizeListA.size(), 23u);
  BYTESTREAM u;
  u.Allocate(64);
  u.SetGrowable(true);
  u.PutByte('>');
  u.PutInt(300);
  u.PutByte('Z');  // not a tag: the block ends here
  u.PutByte('>');
  u.PutInt(900);
  const std::vector<uint8_t> unknown(u.Data(), u.Data() + u.Tell());
  // Ending on an unknown tag counts as success, and the 900 after it must not be applied, so the
  // weight stays 300.
  EXPECT_EQ(Read(&tt, Forms()[0].read, unknown), 1);
  EXPECT_EQ(tt.weightClass, 300);
}

TEST(TtInfoStreams, EmbeddingBitsOnReading) {
  // Of the bits 2, 4 and 8 the highest one set survives (0x306 becomes 0x304, 0x00E becomes 8),
  // bit 0 is dropped, and the higher bits pass through.
  for (const auto& [value, expected] : std::vector<std::pair<int, int>>{{0x306, 0x304}, {0x00E, 8}, {0x2, 2}, {0xF01, 0xF00}}) {
    BYTESTREAM s;
    s.Allocate(16);
    s.SetGrowable(true);
    s.PutByte(0x40);
    s.PutInt(value);
    // A block that merely runs out of bytes returns 0, so a closing byte has to follow the value.
    s.PutByte('2');
    TTINFO tt;
    ASSERT_EQ(Read(&tt, Forms()[0].read, std::vector<uint8_t>(s.Data(), s.Data() + s.Tell())), 1);
    EXPECT_EQ(tt.embedding, expected) << value;
  }
}

// With KIP_WRITE_FUZZ_SEEDS naming a folder, writes the streams of these
// tests there as seeds of engine_font_streams_fuzzer (reader byte first).
TEST(TtInfoStreams, WriteFuzzSeeds) {
  const char* folder = std::getenv("KIP_WRITE_FUZZ_SEEDS");
  // Without the variable the test passes and writes nothing, so normal runs leave no files behind.
  if (folder == nullptr) return;
  FixedClock clock;
  TTINFO full;
  Fill(&full);
  const std::vector<Form> forms = Forms();
  auto save = [folder](const std::string& name, int reader, const std::vector<uint8_t>& bytes) {
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    // The first byte of a seed tells which reader gets the rest; for the forms it is their index
    // in Forms.
    out.put(static_cast<char>(reader));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  for (size_t i = 0; i < forms.size(); ++i) {
    std::string name = forms[i].name;
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::vector<uint8_t> bytes = Write(full, forms[i].write);
    save(name, static_cast<int>(i), bytes);
    // Cutting each stream in half also gives a seed that stops in the middle of its data.
    save(name + "_truncated", static_cast<int>(i), std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
  }
  BYTESTREAM s;
  s.Allocate(64);
  s.SetGrowable(true);
  // The count comes first and must match the two Write calls below.
  s.PutInt(2);
  INSTANCE instance;
  std::strcpy(instance.name, "Light Condensed");
  instance.coordinates[0] = 0.33335;
  instance.Write(&s);
  instance.Write(&s);
  // Reader number 10 follows the ten forms, 0 to 9, and stands for the list of instances.
  save("instances", 10, std::vector<uint8_t>(s.Data(), s.Data() + s.Tell()));
  BYTESTREAM huge;
  huge.Allocate(16);
  huge.SetGrowable(true);
  // Announces the largest int as the count, with no instance behind it.
  huge.PutInt(0x7FFFFFFF);
  save("instances_huge_count", 10, std::vector<uint8_t>(huge.Data(), huge.Data() + huge.Tell()));
}

}  // namespace
}  // namespace eng
