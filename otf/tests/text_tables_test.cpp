// 'name', 'OS/2', 'post' and 'cmap' on their own: the bytes they write,
// what they read back, the look-ups, and the table bytes they refuse.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "kip/otf/cmap_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/name_table.h"
#include "kip/otf/open_type_font.h"
#include "kip/otf/os2_table.h"
#include "kip/otf/post_table.h"
#include "sfnt_builder.h"

namespace otf {
namespace {

using testing::Get16;
using testing::Get32;
using testing::Put16;
using testing::Put32;
using testing::ReadBytes;
using testing::Slice;
using testing::Written;
using Bytes = std::vector<uint8_t>;

// The written table without its padding.
std::vector<uint8_t> Unpadded(FontTable& table) {
  // The write comes before Length() is asked because writing can change a table: NAMETable drops
  // the records it cannot encode at that point.
  std::vector<uint8_t> b = Written(table);
  b.resize(table.Length());
  return b;
}

// ---------------------------------------------------------------------------
// name

struct NameRecord {
  // The text is the stored bytes, already in the record's encoding, so a case can hold bytes no
  // encoder would produce. The two deltas let a record misstate where its string lies.
  uint16_t platform, encoding, language, id;
  std::vector<uint8_t> text;
  int lengthDelta = 0;   // added to the honest length
  int offsetDelta = 0;   // added to the honest offset
};

// Builds a 6-byte header, 12 bytes per record and then the strings. The storage offset follows the
// real number of records even when countDelta falsifies the count: one record with a delta of 400
// claims 401 while its string still starts at byte 18.
std::vector<uint8_t> NameBytes(const std::vector<NameRecord>& records, uint16_t format = 0, int countDelta = 0) {
  std::vector<uint8_t> b, storage;
  Put16(b, format);
  Put16(b, static_cast<uint32_t>(static_cast<int>(records.size()) + countDelta));
  Put16(b, static_cast<uint32_t>(6 + 12 * records.size()));
  for (const NameRecord& r : records) {
    for (uint16_t v : {r.platform, r.encoding, r.language, r.id}) Put16(b, v);
    Put16(b, static_cast<uint32_t>(static_cast<int>(r.text.size()) + r.lengthDelta));
    // The size of the storage before this string is added is the string's offset, counted from the
    // start of the storage.
    Put16(b, static_cast<uint32_t>(static_cast<int>(storage.size()) + r.offsetDelta));
    storage.insert(storage.end(), r.text.begin(), r.text.end());
  }
  b.insert(b.end(), storage.begin(), storage.end());
  return b;
}

// Writes each code unit high byte first and checks nothing.
std::vector<uint8_t> Utf16(const std::u16string& s) {
  std::vector<uint8_t> b;
  for (char16_t c : s) Put16(b, c);
  return b;
}

// Looks a name up in the nested maps by platform, encoding, language and ID. Unlike GetName it has
// no fallback, so it shows where a record was really filed. An absent record gives an empty
// string.
std::string Name(const NAMETable& t, uint16_t p, uint16_t e, uint16_t l, uint16_t id) {
  const auto& n = t.Names();
  auto a = n.find(p);
  if (a == n.end()) return "";
  auto b = a->second.find(e);
  if (b == a->second.end()) return "";
  auto c = b->second.find(l);
  if (c == b->second.end()) return "";
  auto d = c->second.find(id);
  return d == c->second.end() ? "" : d->second;
}

// Compares a written table with one worked out by hand. "Kip Sans" is both ID 1 and ID 4 and is
// expected twice per platform, so equal strings are not shared in the storage.
TEST(NameTable, TwentyOneRecordsByteForByte) {
  NAMETable t;
  const char* texts[7] = {"(c) Kip", "Kip Sans", "Regular", "Kip:1", "Kip Sans", "1.0", "KipSans"};
  // The platforms are filled as 1, 3, 0 on purpose, so that the order 0, 1, 3 in the file proves
  // the writer sorts.
  for (auto [p, e, l] : {std::tuple{1, 0, 0}, std::tuple{3, 1, 1033}, std::tuple{0, 3, 0}}) {
    t.SetPlatform(static_cast<uint16_t>(p));
    t.SetEncoding(static_cast<uint16_t>(e));
    t.SetLanguage(static_cast<uint16_t>(l));
    for (uint16_t id = 0; id < 7; ++id) t.SetName(id, texts[id]);
  }
  EXPECT_EQ(t.Count(), 21);
  const std::vector<uint8_t> b = Unpadded(t);
  EXPECT_EQ(Get16(b, 0), 0);
  EXPECT_EQ(Get16(b, 2), 21);
  // The strings start after the header and 21 records: 6 + 12 * 21 = 258.
  EXPECT_EQ(Get16(b, 4), 258);
  // Records: platform 0, 1, 3, each IDs 0 to 6, strings in record order.
  std::vector<uint8_t> storage;
  for (int r = 0; r < 21; ++r) {
    const size_t at = 6 + 12 * size_t(r);
    const uint16_t platform = r < 7 ? 0 : r < 14 ? 1 : 3;
    EXPECT_EQ(Get16(b, at), platform);
    EXPECT_EQ(Get16(b, at + 6), r % 7);
    // The storage gathered so far is exactly what precedes this record's string, so its size is
    // the expected offset.
    EXPECT_EQ(Get16(b, at + 10), storage.size());
    const std::string text = texts[r % 7];
    std::vector<uint8_t> stored;
    // Platform 1 stores these plain letters in one byte each, the other two in UTF-16: "1.0" takes
    // 3 bytes or 6.
    if (platform == 1) {
      stored.assign(text.begin(), text.end());
    } else {
      stored = Utf16(std::u16string(text.begin(), text.end()));
    }
    EXPECT_EQ(Get16(b, at + 8), stored.size());
    storage.insert(storage.end(), stored.begin(), stored.end());
  }
  EXPECT_EQ(Slice(b, 258, b.size() - 258), storage);
  // Asked after writing, when the offset agrees with the one in the header.
  EXPECT_EQ(t.StringOffset(), 258);
}

// The same UTF-8 input is stored differently by platform and encoding. What cannot be stored is
// accepted by SetName and goes only when the table is written.
TEST(NameTable, EncodingsOfTheStoredStrings) {
  NAMETable t;
  t.SetPlatform(3), t.SetEncoding(1), t.SetLanguage(1033);
  t.SetName(1, "AB");
  t.SetPlatform(1), t.SetEncoding(0), t.SetLanguage(0);
  t.SetName(1, "\xC3\xA9");  // é
  t.SetPlatform(1), t.SetEncoding(1), t.SetLanguage(11);
  t.SetName(1, "\xE6\x97\xA5\xE6\x9C\xAC");  // 日本
  t.SetPlatform(1), t.SetEncoding(8), t.SetLanguage(0);
  t.SetName(1, "no code page");
  t.SetPlatform(1), t.SetEncoding(6), t.SetLanguage(0);
  t.SetName(2, "\xE2\x82\xAC\xE2\x82\xAC");  // €€ has no form in code page 1253... it has: kept
  t.SetName(3, "\xE6\x97\xA5");  // 日 has none in 1253: dropped
  // Nothing has been dropped yet, as the code page is first consulted on writing.
  EXPECT_EQ(t.Count(), 6);
  const std::vector<uint8_t> b = Unpadded(t);
  ASSERT_EQ(Get16(b, 2), 4);  // the script without a code page and 日 in 1253 are dropped
  // The write removed the two records from the table itself and not merely from the output, so
  // later look-ups miss them too.
  EXPECT_EQ(t.Count(), 4);
  const size_t storage = Get16(b, 4);
  // Cuts out a record's string by its length at byte 8 and its offset at byte 10. Records are
  // numbered in file order, here 1/0, 1/1, 1/6 and 3/1.
  auto stored = [&](int record) {
    const size_t at = 6 + 12 * size_t(record);
    return Slice(b, storage + Get16(b, at + 10), Get16(b, at + 8));
  };
  EXPECT_EQ(stored(0), Bytes({0x8E}));                    // 1/0: Macintosh Roman
  EXPECT_EQ(stored(1), Bytes({0x93, 0xFA, 0x96, 0x7B}));  // 1/1: code page 932
  EXPECT_EQ(stored(2), Bytes({0x80, 0x80}));              // 1/6: code page 1253
  EXPECT_EQ(stored(3), Bytes({0x00, 0x41, 0x00, 0x42}));  // 3/1: UTF-16BE
  // Read back: the same texts.
  OpenTypeFont font;
  NAMETable back;
  ASSERT_TRUE(ReadBytes(back, b));
  EXPECT_EQ(Name(back, 1, 0, 0, 1), "\xC3\xA9");
  EXPECT_EQ(Name(back, 1, 1, 11, 1), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(Name(back, 3, 1, 1033, 1), "AB");
  // Writing what was read gives the same bytes, so decoding and encoding are inverse for these
  // four encodings.
  EXPECT_EQ(Unpadded(back), b);
}

// Follows the rules of SetName and GetName: a full selection is needed, IDs end at 22, empty texts
// are ignored and the first text set for an ID stays.
TEST(NameTable, SetNameRefusalsAndCodePage1252) {
  NAMETable t;
  // Ignored without an error, because no platform, encoding or language has been set.
  t.SetName(1, "no selection");
  t.SetPlatform(3), t.SetEncoding(1);
  t.SetName(1, "no language");
  // Two of the three parts are not enough for a selection.
  EXPECT_FALSE(t.HasSelection());
  t.SetLanguage(1033);
  EXPECT_TRUE(t.HasSelection());
  t.SetName(23, "ID 23");
  t.SetName(2, "");
  t.SetName(2, nullptr);
  // ID 23, the empty text and the null pointer were each refused, as were the two calls made
  // before the selection was complete.
  EXPECT_EQ(t.Count(), 0);
  t.SetName(1, "first");
  // Does not replace the text already there, as the look-up below shows.
  t.SetName(1, "second");
  // 0xE9 alone is not valid UTF-8, so the text is taken as code page 1252 and converted; it comes
  // back as the two bytes 0xC3 0xA9.
  t.SetName(4, "caf\xE9");  // code page 1252
  EXPECT_EQ(t.Count(), 2);
  std::string text = "untouched";
  // An ID out of range returns before the output is touched, whereas a valid ID without a name,
  // such as 5 below, clears it.
  EXPECT_FALSE(t.GetName(23, text));
  EXPECT_EQ(text, "untouched");
  EXPECT_TRUE(t.GetName(1, text));
  EXPECT_EQ(text, "first");
  EXPECT_TRUE(t.GetName(4, text));
  EXPECT_EQ(text, "caf\xC3\xA9");
  EXPECT_FALSE(t.GetName(5, text));
  EXPECT_EQ(text, "");
}

// Separates what the table keeps from what GetName answers: ID 25 is counted and written back, yet
// cannot be asked for.
TEST(NameTable, ReadFallsBackAndKeepsOtherIDs) {
  const std::vector<uint8_t> bytes = NameBytes({{3, 1, 1033, 1, Utf16(u"Family")},
                                                {3, 1, 1033, 25, Utf16(u"Extra")},
                                                {3, 1, 1041, 1, Utf16(u"\u65E5\u672C")}});
  NAMETable t;
  ASSERT_TRUE(ReadBytes(t, bytes));
  EXPECT_EQ(t.Count(), 3);
  // SelectDefault: platform 3, encoding 1, the first language.
  EXPECT_EQ(t.Platform(), 3);
  EXPECT_EQ(t.Encoding(), 1);
  EXPECT_EQ(t.Language(), 1033);
  std::string text;
  t.SetPlatform(1), t.SetEncoding(0), t.SetLanguage(0);
  // The table has no record for 1/0/0, so the answer comes from the Windows English one.
  EXPECT_TRUE(t.GetName(1, text));
  EXPECT_EQ(text, "Family");
  t.SetPlatform(3), t.SetEncoding(1), t.SetLanguage(1041);
  EXPECT_TRUE(t.GetName(1, text));
  // A selection that exists is answered from its own records, without falling back to English.
  EXPECT_EQ(text, "\xE6\x97\xA5\xE6\x9C\xAC");
  // Refused although the table holds ID 25, because GetName stops at 22.
  EXPECT_FALSE(t.GetName(25, text));
  // ID 25 is written back with the rest.
  EXPECT_EQ(Unpadded(t), bytes);
  // Format 1 is not read.
  std::vector<uint8_t> format1 = bytes;
  // Byte 1 is the low byte of the format number.
  format1[1] = 1;
  NAMETable refused;
  EXPECT_FALSE(ReadBytes(refused, format1));
  EXPECT_EQ(refused.Count(), 0);
}

// A count that cannot fit refuses the whole table, while a bad single record is dropped and its
// neighbours stay.
TEST(NameTable, DamagedRecordsAreDroppedNeverReadPastTheTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // Whether the table is accepted at all. A case can be accepted and still keep no record, as
    // for platform 4.
    bool reads;
    int count;
  };
  // In the first case 401 records would need 6 + 12 * 401 = 4818 bytes where the table has 20. The
  // length case claims 2 + 200 = 202 bytes in a storage of 4. Strings with an odd length or lone
  // surrogates are kept as records, as their bytes do lie inside the storage.
  const std::vector<Case> cases = {
      {"count past the table", NameBytes({{3, 1, 1033, 1, Utf16(u"A")}}, 0, 400), false, 0},
      {"offset outside the storage",
       NameBytes({{3, 1, 1033, 1, Utf16(u"A"), 0, 3000}, {3, 1, 1033, 2, Utf16(u"B")}}), true, 1},
      {"length outside the storage", NameBytes({{3, 1, 1033, 1, Utf16(u"A"), 200}, {3, 1, 1033, 2, Utf16(u"B")}}),
       true, 1},
      {"odd UTF-16 length", NameBytes({{3, 1, 1033, 1, Bytes({0, 0x41, 0})}}), true, 1},
      {"lone surrogates", NameBytes({{3, 1, 1033, 1, Bytes({0xD8, 0x00, 0, 0x41})}, {0, 3, 0, 1, Bytes({0xDC, 0})}}),
       true, 2},
      {"Macintosh script without a code page", NameBytes({{1, 9, 0, 1, Bytes({0x41})}}), true, 0},
      {"Macintosh script 26", NameBytes({{1, 26, 0, 1, Bytes({0x41})}}), true, 0},
      {"platform 4", NameBytes({{4, 0, 0, 1, Bytes({0x41})}}), true, 0},
      {"header only", Bytes({0, 0, 0, 1}), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NAMETable t;
    EXPECT_EQ(ReadBytes(t, c.bytes), c.reads);
    EXPECT_EQ(t.Count(), c.count);
    // Whatever was kept must survive another round of writing and reading with the same count,
    // even if its text came from malformed UTF-16.
    if (c.reads) {
      NAMETable back;
      EXPECT_TRUE(ReadBytes(back, Unpadded(t)));
      EXPECT_EQ(back.Count(), c.count);
    }
  }
}

// ---------------------------------------------------------------------------
// OS/2

// An OS/2 table of a version, every field a distinct value.
std::vector<uint8_t> Os2Bytes(uint16_t version) {
  // Indexed by version, so 5 is the highest that may be asked for. The filling below depends on
  // the position: byte 2 is 2 * 7 + 1 = 15 and byte 3 is 22, so a field read one byte off gives
  // another value.
  const size_t lengths[] = {78, 86, 96, 96, 96, 100};
  std::vector<uint8_t> b;
  Put16(b, version);
  while (b.size() < lengths[version]) b.push_back(static_cast<uint8_t>(b.size() * 7 + 1));
  return b;
}

// Checks a new table, then that each version is accepted at its exact length, written back
// unchanged and refused one byte short.
TEST(Os2Table, NewTableAndEveryVersionByItsLength) {
  OS2Table fresh;
  const std::vector<uint8_t> b = Unpadded(fresh);
  ASSERT_EQ(b.size(), 96u);
  // Version 4, zero for average width and weight class, and width class 5.
  EXPECT_EQ(Slice(b, 0, 8), Bytes({0, 4, 0, 0, 0, 0, 0, 5}));
  for (uint16_t version : {0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(version);
    const std::vector<uint8_t> bytes = Os2Bytes(version);
    OS2Table t;
    ASSERT_TRUE(ReadBytes(t, bytes));
    EXPECT_EQ(t.Fields().version, version);
    EXPECT_EQ(Unpadded(t), bytes);
    // One byte short of its version: refused.
    OS2Table shorter;
    EXPECT_FALSE(ReadBytes(shorter, Slice(bytes, 0, bytes.size() - 1)));
  }
  OS2Table v5;
  ASSERT_TRUE(ReadBytes(v5, Os2Bytes(5)));
  // The last field of the longest version: bytes 98 and 99 hold 0xAF and 0xB6, since 98 * 7 + 1 =
  // 687 leaves 175 after the overflow of the byte.
  EXPECT_EQ(v5.Fields().usUpperOpticalPointSize, Get16(Os2Bytes(5), 98));
}

// Compares the feature text character by character, first for a new table and then with ranges and
// metrics set.
TEST(Os2Table, FeatureBlock) {
  OS2Table t;
  std::string fresh;
  {
    // A stream of its own, so that the second text starts from nothing.
    IORamStream s;
    EXPECT_TRUE(t.WriteFeatureText(s));
    fresh.assign(reinterpret_cast<const char*>(s.Data()), static_cast<size_t>(s.Size()));
  }
  // With no bits set, the UnicodeRange and CodePageRange lines are left out altogether and not
  // written empty.
  EXPECT_EQ(fresh,
            "table OS/2 {\n\tFSType 0;\n\tPanose 0 0 0 0 0 0 0 0 0 0;\n\tTypoAscender 0;\n\tTypoDescender 0;\n"
            "\tTypoLineGap 0;\n\twinAscent 0;\n\twinDescent 0;\n\tXHeight 0;\n\tCapHeight 0;\n\tWeightClass 0;\n"
            "\tWidthClass 5;\n\tVendor \"    \";\n} OS/2;\n");
  // Ranges come from a table read; setters give the rest.
  std::vector<uint8_t> bytes(96, 0);
  bytes[1] = 4;
  bytes[45] = 0x03;                          // Unicode bits 0 and 1
  bytes[46] = 0x02;                          // Unicode bit 57
  // The first code page word covers bytes 78 to 81, highest byte first. Byte 79 thus holds bits 16
  // to 23, and 0x02 in it is bit 17.
  bytes[81] = 0x01, bytes[79] = 0x02;        // code pages: bit 0 (1252), bit 17 (932)
  // 0x20 in the topmost byte is bit 24 + 5 = 29. The expected text has no entry for it, so a bit
  // without a code page number is skipped and does not spoil the line.
  bytes[78] = 0x20;                          // bit 29 (Macintosh) has no number
  ASSERT_TRUE(ReadBytes(t, bytes));
  const uint8_t panose[10] = {2, 0x80, 3, 4, 5, 6, 7, 8, 9, 10};
  t.SetPanose(panose);
  // The range read from the bytes survives the setter.
  EXPECT_EQ(t.Fields().ulUnicodeRange[0], 3u);
  t.SetFsType(8);
  t.SetTypoAscender(750);
  t.SetTypoDescender(-250);
  t.SetTypoLineGap(90);
  t.SetWinAscent(900);
  // The bit pattern of -250, as 65536 - 250 = 65286. It must print as the unsigned number, in
  // contrast to the descender above, which keeps its sign.
  t.SetWinDescent(65286);
  t.SetXHeight(500);
  t.SetCapHeight(700);
  t.SetWeightClass(700);
  t.SetWidthClass(3);
  // The highest byte is the first letter, so 0x41424344 prints as ABCD.
  t.SetVendorID(0x41424344);
  IORamStream s;
  EXPECT_TRUE(t.WriteFeatureText(s));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), static_cast<size_t>(s.Size())),
            "table OS/2 {\n\tFSType 8;\n\tPanose 2 128 3 4 5 6 7 8 9 10;\n\tUnicodeRange 0 1 57;\n"
            "\tCodePageRange 1252 932;\n\tTypoAscender 750;\n\tTypoDescender -250;\n\tTypoLineGap 90;\n"
            "\twinAscent 900;\n\twinDescent 65286;\n\tXHeight 500;\n\tCapHeight 700;\n\tWeightClass 700;\n"
            "\tWidthClass 3;\n\tVendor \"ABCD\";\n} OS/2;\n");
}

// ---------------------------------------------------------------------------
// post

std::vector<uint8_t> PostBytes(uint32_t version, const std::vector<uint8_t>& tail = {}) {
  // Builds the 32-byte header shared by all versions and appends the part that depends on the
  // version. Italic angle and underline position are negative so that a lost sign shows.
  std::vector<uint8_t> b;
  Put32(b, version);
  // The angle is fixed point with 16 fraction bits: -11.5 * 65536 = -753664, which is 0xFFF48000
  // as an unsigned word.
  Put32(b, 0xFFF48000);  // -11.5 degrees
  Put16(b, 0xFF9C);      // -100
  Put16(b, 50);
  Put32(b, 1);
  // Four memory fields of 32 bits, which bring the header to 32 bytes.
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Each version has to come back byte for byte. Version 2.0 depends on the glyph count of the
// living font, which is why a font is set up first.
TEST(PostTable, HeaderAndNamesWrittenBackAsRead) {
  POSTTable fresh;
  // A new table is version 3.0, which carries no glyph names, and all its other fields are zero.
  std::vector<uint8_t> expected = Bytes({0, 3, 0, 0});
  expected.resize(32, 0);
  EXPECT_EQ(Unpadded(fresh), expected);

  OpenTypeFont font;
  // Three matches the count in the version 2.0 and 2.5 tables below.
  static_cast<MAXPTable*>(font.Find(TagOf("maxp"), true))->SetNumGlyphs(3);
  // Version 2.0: three glyphs, .notdef, "A" (standard 36) and one custom name.
  std::vector<uint8_t> names;
  // Indices 0 to 257 name the standard Macintosh glyphs, so 258 is the first string stored in the
  // table. That string follows as a length byte and its letters.
  for (uint16_t i : {0, 36, 258}) Put16(names, i);
  names.push_back(3);
  for (char c : std::string("kip")) names.push_back(static_cast<uint8_t>(c));
  // The glyph count comes before the indices.
  std::vector<uint8_t> v2names = {0, 3};
  v2names.insert(v2names.end(), names.begin(), names.end());
  const std::vector<std::vector<uint8_t>> tables = {PostBytes(0x00010000), PostBytes(0x00020000, v2names),
                                                    PostBytes(0x00025000, Bytes({0, 3, 0, 0, 0})),
                                                    PostBytes(0x00030000)};
  for (const auto& bytes : tables) {
    SCOPED_TRACE(Get32(bytes, 0));
    POSTTable t;
    ASSERT_TRUE(ReadBytes(t, bytes));
    // -720896 - 32768 = -753664, the -11.5 degrees of the header.
    EXPECT_EQ(t.GetItalicAngle(), -11 * 65536 - 32768);
    EXPECT_EQ(t.GetUnderlinePosition(), -100);
    EXPECT_EQ(t.GetUnderlineThickness(), 50);
    EXPECT_EQ(t.GetFixedPitch(), 1u);
    // The index list is filled for version 2.0 alone; version 2.5 is kept and written back without
    // being turned into indices.
    EXPECT_EQ(t.GlyphNameIndex().size(), Get32(bytes, 0) == 0x00020000 ? 3u : 0u);
    EXPECT_EQ(Unpadded(t), bytes);
    t.SetUnderlinePosition(-120);
    // -120 is stored as 65536 - 120 = 0xFF88 at byte 8. The setter has to reach the output even
    // though the table was read from bytes.
    EXPECT_EQ(Get16(Unpadded(t), 8), 0xFF88);
  }
  // A count other than maxp's, and a header cut short.
  static_cast<MAXPTable*>(font.Find(TagOf("maxp"), false))->SetNumGlyphs(4);
  POSTTable other;
  EXPECT_FALSE(ReadBytes(other, tables[1]));
  POSTTable cut;
  // 30 bytes are two short of the header.
  EXPECT_FALSE(ReadBytes(cut, Slice(tables[0], 0, 30)));
}

// ---------------------------------------------------------------------------
// cmap

// A cmap of the given subtables (platform, encoding, bytes), in that order.
struct Sub {
  uint16_t platform, encoding;
  std::vector<uint8_t> bytes;
};
// Writes the records in the order given, not sorted, so that tests can tell file order from sorted
// order. Offsets count from the start of the table and use the real number of subtables, so
// countDelta falsifies the count and nothing else: for one subtable the data starts at byte 12
// either way.
std::vector<uint8_t> CmapBytes(const std::vector<Sub>& subs, int countDelta = 0) {
  std::vector<uint8_t> b, data;
  Put16(b, 0);
  Put16(b, static_cast<uint32_t>(static_cast<int>(subs.size()) + countDelta));
  const size_t base = 4 + 8 * subs.size();
  for (const Sub& s : subs) {
    Put16(b, s.platform);
    Put16(b, s.encoding);
    Put32(b, static_cast<uint32_t>(base + data.size()));
    data.insert(data.end(), s.bytes.begin(), s.bytes.end());
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Format 4 of delta segments {start, end, delta} and the closing one.
std::vector<uint8_t> Format4(const std::vector<std::array<uint16_t, 3>>& segments, int segX2Delta = 0,
                             uint16_t rangeOffset = 0) {
  // Works on a copy because the closing segment for 0xFFFF has to be added. Its delta of 1 sends
  // 0xFFFF to 0, the missing glyph.
  std::vector<std::array<uint16_t, 3>> all = segments;
  all.push_back({0xFFFF, 0xFFFF, 1});
  const auto n = static_cast<uint32_t>(all.size());
  std::vector<uint8_t> b;
  Put16(b, 4);
  // 16 bytes of fixed fields and four words per segment: two segments, one of them the closing
  // one, make 32. The length stays honest when segX2Delta is used.
  Put16(b, 16 + 8 * n);
  Put16(b, 0);
  Put16(b, static_cast<uint32_t>(static_cast<int>(2 * n) + segX2Delta));
  Put16(b, 2), Put16(b, 0), Put16(b, 2 * n - 2);
  // The format keeps its values in parallel arrays, all ends first, then an unused word, then
  // starts, deltas and range offsets.
  for (const auto& s : all) Put16(b, s[1]);
  Put16(b, 0);
  for (const auto& s : all) Put16(b, s[0]);
  // A glyph is its code plus the delta, cut to 16 bits: 0x41 + 0xFFC0 = 0x10001, which leaves 1.
  for (const auto& s : all) Put16(b, s[2]);
  // Only the first segment gets the given offset. Zero means that the delta alone gives the glyph;
  // another value points from its own place into a glyph array, which this builder does not write.
  for (size_t i = 0; i < all.size(); ++i) Put16(b, i == 0 ? rangeOffset : 0);
  return b;
}

// Each group is first code, last code and first glyph. The header takes 16 bytes and a group 12,
// so one group makes 28.
std::vector<uint8_t> Format12(const std::vector<std::array<uint32_t, 3>>& groups) {
  std::vector<uint8_t> b;
  Put16(b, 12);
  Put16(b, 0);
  Put32(b, static_cast<uint32_t>(16 + 12 * groups.size()));
  Put32(b, 0);
  Put32(b, static_cast<uint32_t>(groups.size()));
  for (const auto& g : groups)
    for (uint32_t v : g) Put32(b, v);
  return b;
}

// Maps a run of codes from first onwards to the listed glyphs. countDelta raises the entry count
// without raising the length, so the two can contradict each other.
std::vector<uint8_t> Format6(uint16_t first, const std::vector<uint16_t>& glyphs, int countDelta = 0) {
  std::vector<uint8_t> b;
  Put16(b, 6);
  Put16(b, static_cast<uint32_t>(10 + 2 * glyphs.size()));
  Put16(b, 0);
  Put16(b, first);
  Put16(b, static_cast<uint32_t>(static_cast<int>(glyphs.size()) + countDelta));
  for (uint16_t g : glyphs) Put16(b, g);
  return b;
}

// Ignores the returned flag; a glyph without codes gives an empty list.
std::vector<uint32_t> CodesOf(const CMAPTable& t, uint16_t glyph) {
  std::vector<uint32_t> codes;
  t.CodesForGlyph(glyph, codes);
  return codes;
}

// Checks format 4 field by field. 0x41 to 0x43 run in step with glyphs 1 to 3 and so share a
// segment, 0x61 needs its own, and the closing one makes three.
TEST(CmapTable, ThreeSegmentsAndTheRecordsWritten) {
  CMAPTable t;
  // -1 stands for no current subtable, the state of a new table.
  EXPECT_EQ(t.GetCurrentSubtable(), -1);
  EXPECT_EQ(t.AddSubtable(0, 0, true), 0);
  for (uint32_t c = 0x41; c <= 0x43; ++c) t.AddMapping(static_cast<uint16_t>(c - 0x40), c);
  t.AddMapping(4, 0x61);
  t.AddMapping(4, 0x61);  // a code added twice is written once
  const std::vector<uint8_t> b = Unpadded(t);
  ASSERT_EQ(Get16(b, 2), 1);
  // The header and one record take 4 + 8 = 12 bytes.
  ASSERT_EQ(Get32(b, 8), 12u);
  const size_t s = 12;
  EXPECT_EQ(Get16(b, s), 4);
  EXPECT_EQ(Get16(b, s + 2), b.size() - s);
  // Three segments: the largest power of two not above 3 is 2, so the search range is 4, the
  // selector 1 and the shift 6 - 4 = 2.
  EXPECT_EQ(Slice(b, s + 6, 8), Bytes({0, 6, 0, 4, 0, 1, 0, 2}));  // segCountX2 6, 4, 1, 2
  EXPECT_EQ(Slice(b, s + 14, 6), Bytes({0, 0x43, 0, 0x61, 0xFF, 0xFF}));            // ends
  EXPECT_EQ(Slice(b, s + 22, 6), Bytes({0, 0x41, 0, 0x61, 0xFF, 0xFF}));            // starts
  // Glyph minus code in 16 bits: 1 - 0x41 is 0xFFC0 and 4 - 0x61 is 0xFFA3.
  EXPECT_EQ(Slice(b, s + 28, 6), Bytes({0xFF, 0xC0, 0xFF, 0xA3, 0, 1}));            // deltas
  EXPECT_EQ(Slice(b, s + 34, 6), Bytes({0, 0, 0, 0, 0, 0}));                        // range offsets
  // Read back: the same mappings.
  CMAPTable back;
  ASSERT_TRUE(ReadBytes(back, b));
  EXPECT_EQ(back.GlyphForCode(0x42), 2);
  EXPECT_EQ(CodesOf(back, 4), std::vector<uint32_t>{0x61});
  // Four codes from five calls, as the repeated one counts once.
  EXPECT_EQ(back.Subtable(0).mappingCount, 4);

  // An empty subtable is the closing segment alone.
  CMAPTable empty;
  empty.AddSubtable(3, 1, true);
  const std::vector<uint8_t> e = Unpadded(empty);
  // With the closing segment alone the doubled count is 2, the search range 2, and selector and
  // shift 0.
  EXPECT_EQ(Slice(e, 12 + 6, 8), Bytes({0, 2, 0, 2, 0, 0, 0, 0}));
}

// A wide code put into (3,1) has to end up in a (3,10) subtable that nobody added, and the records
// have to be sorted whatever order they were added in.
TEST(CmapTable, WideCodesGoToFormat12AndRecordsAreSorted) {
  CMAPTable t;
  t.AddSubtable(3, 1, true);
  t.AddMapping(5, 0x1D11E);
  // 0xD11E is what remains of 0x1D11E in 16 bits, so a writer that cut the code short would
  // overwrite this mapping.
  t.AddMapping(6, 0xD11E);
  t.AddMapping(7, 0x41);
  const int32_t mac = t.AddSubtable(1, 0, false);
  // Names the subtable by index, so (3,1) stays the current one.
  t.AddMappingTo(7, 0x41, mac);
  const int32_t bookkeeping = t.AddSubtable(4, kCmapAny, false);
  EXPECT_GE(bookkeeping, 0);
  t.AddMappingTo(9, 1234, bookkeeping);
  // Gets no mappings and is written all the same, giving the fourth record its place at the front.
  t.AddSubtable(0, 3, false);
  const std::vector<uint8_t> b = Unpadded(t);
  // (0,3), (1,0), (3,1), (3,10): sorted, no bookkeeping record.
  ASSERT_EQ(Get16(b, 2), 4);
  const std::vector<std::pair<int, int>> pairs = {{0, 3}, {1, 0}, {3, 1}, {3, 10}};
  for (size_t i = 0; i < pairs.size(); ++i) {
    // A record is 8 bytes from byte 4 on: platform, encoding two bytes later, and the offset four
    // bytes after the start.
    EXPECT_EQ(Get16(b, 4 + 8 * i), pairs[i].first);
    EXPECT_EQ(Get16(b, 6 + 8 * i), pairs[i].second);
  }
  EXPECT_EQ(Get16(b, Get32(b, 8 + 8 * 3)), 12);
  OpenTypeFont font;
  // Ten glyphs leave room for 5, 6 and 7, so the reader's limit does not interfere.
  static_cast<MAXPTable*>(font.Find(TagOf("maxp"), true))->SetNumGlyphs(10);
  CMAPTable back;
  ASSERT_TRUE(ReadBytes(back, b));
  const CmapSubtable& bmp = back.Subtable(back.FindSubtable(3, 1));
  EXPECT_EQ(bmp.glyphByCode.count(0x1D11E), 0u);
  EXPECT_EQ(bmp.glyphByCode.at(0xD11E), 6);  // not overwritten by the wide code's low bits
  const CmapSubtable& wide = back.Subtable(back.FindSubtable(3, 10));
  EXPECT_EQ(wide.glyphByCode.at(0x1D11E), 5);
  // Format 12 repeats the narrow codes beside the wide one: 0x41, 0xD11E and 0x1D11E.
  EXPECT_EQ(wide.glyphByCode.size(), 3u);
  // Reading makes the last subtable current, and in sorted order that is (3,10).
  EXPECT_EQ(back.GetCurrentSubtable(), back.FindSubtable(3, 10));
  EXPECT_EQ(back.GlyphForCode(0x1D11E), 5);
  // The code was put into the bookkeeping subtable alone, which did not reach the file.
  EXPECT_EQ(back.GlyphForCode(1234), 0);
}

// Shows how a look-up picks its subtable: the current one answers first, and the others are asked
// when it gives glyph 0 or nothing.
TEST(CmapTable, SubtablesCurrentAndLookUps) {
  OpenTypeFont font;
  // The last glyph is then 99, so the group that sends U+1F600 to glyph 100 lies just outside.
  static_cast<MAXPTable*>(font.Find(TagOf("maxp"), true))->SetNumGlyphs(100);
  // (0,3) format 4 maps 0x41..0x43 to 1..3 and 0x50 to glyph 0; (3,10)
  // format 12 maps 0x50 to 9 and U+1F600 to 10 (past the font: dropped).
  const std::vector<uint8_t> bytes =
      CmapBytes({{0, 3, Format4({{0x41, 0x43, 0xFFC0}, {0x50, 0x50, 0xFFB0}})},
                 {3, 10, Format12({{0x50, 0x50, 9}, {0x1F600, 0x1F600, 100}})},
                 {1, 0, Format6(0x41, {0, 4})}});
  CMAPTable t;
  ASSERT_TRUE(ReadBytes(t, bytes));
  ASSERT_EQ(t.SubtableCount(), 3);
  EXPECT_EQ(t.GetCurrentSubtable(), 2);  // the last one read
  EXPECT_FALSE(t.IsCurrentUnicode());
  // The format 6 subtable lists glyphs 0 and 4 for 0x41 and 0x42. The entry with glyph 0 does not
  // count as a mapping.
  EXPECT_EQ(t.Subtable(2).mappingCount, 1);
  EXPECT_EQ(t.GlyphForCode(0x42), 4);    // current (1,0) maps it
  // Returns the index that was current before, or -1 if the new one is out of range.
  EXPECT_EQ(t.SetCurrentSubtable(0), 2);
  EXPECT_TRUE(t.IsCurrentUnicode());
  // The same code gave 4 a moment ago; the answer follows the current subtable.
  EXPECT_EQ(t.GlyphForCode(0x42), 2);
  EXPECT_EQ(t.GlyphForCode(0x50), 9);    // glyph 0 in the current one: the others answer
  EXPECT_EQ(t.GlyphForCode(0x1F600), 0);
  // The current subtable has no code for glyph 9, so the list comes from another one.
  EXPECT_EQ(CodesOf(t, 9), std::vector<uint32_t>{0x50});
  EXPECT_EQ(CodesOf(t, 4), std::vector<uint32_t>{0x42});  // from the (1,0) subtable
  EXPECT_EQ(t.SetCurrentSubtable(3), -1);
  EXPECT_EQ(t.SetCurrentSubtable(-1), -1);
  // The two refused calls left the current subtable as it was.
  EXPECT_EQ(t.GetCurrentSubtable(), 0);
  // Pairs: wildcards, validity, the bookkeeping subtable.
  EXPECT_EQ(t.FindSubtable(3, kCmapAny), 1);
  // A wildcard on either side takes a subtable that fits the other side: encoding 0 occurs in
  // (1,0) alone, at index 2.
  EXPECT_EQ(t.FindSubtable(kCmapAny, 0), 2);
  EXPECT_EQ(t.AddSubtable(3, kCmapAny, false), -1);  // not a valid pair, though one matches
  EXPECT_EQ(t.AddSubtable(5, kCmapAny, false), -1);
  EXPECT_EQ(t.AddSubtable(kCmapAny, 1, false), -1);
  // Platform 4 is the one pair here for which the wildcard encoding is accepted.
  const int32_t bookkeeping = t.AddSubtable(4, kCmapAny, false);
  EXPECT_EQ(bookkeeping, 3);
  EXPECT_EQ(t.FindSubtable(4, kCmapAny), 3);
  // The bookkeeping subtable is found by the wildcard it was added with, not by a concrete
  // encoding.
  EXPECT_EQ(t.FindSubtable(4, 0), -1);
  t.AddMappingTo(7, 0x3000, bookkeeping);
  // No subtable has index 99, so the call has no effect.
  t.AddMappingTo(7, 0x3000, 99);
  // Still written as read: the bookkeeping is never written.
  EXPECT_EQ(Unpadded(t), bytes);
  // A code moved to another glyph leaves the first.
  t.AddMappingTo(8, 0x3000, bookkeeping);
  // Codes and glyphs are kept in two maps that have to agree. Glyph 7 had this one code, so moving
  // it away must remove the glyph's entry entirely and not leave an empty list.
  EXPECT_TRUE(t.Subtable(bookkeeping).codesByGlyph.count(7) == 0);
  // The registry keys.
  EXPECT_EQ(CmapRegistryKeyOf(0, 7), CmapRegistryKey::kUnicode);
  EXPECT_EQ(CmapRegistryKeyOf(1, 0), CmapRegistryKey::kMacintosh);
  EXPECT_EQ(CmapRegistryKeyOf(2, 1), CmapRegistryKey::kIso);
  // On platform 3 the encoding decides the key: 10 counts as Unicode and 0 does not.
  EXPECT_EQ(CmapRegistryKeyOf(3, 10), CmapRegistryKey::kWindowsUnicode);
  EXPECT_EQ(CmapRegistryKeyOf(3, 0), CmapRegistryKey::kWindowsOther);
  EXPECT_EQ(CmapRegistryKeyOf(4, 0), CmapRegistryKey::kNone);
}

// An unchanged table is written back from the bytes it was read from; after a change it is rebuilt
// from its mappings, and subtables whose contents were never turned into mappings cannot be
// rebuilt.
TEST(CmapTable, ChangedTableLeavesOutSubtablesItCannotMap) {
  // (0,3) format 4, (0,5) format 14 (variation sequences, kept unmapped),
  // (1,0) format 0: a mapping added rewrites the table with (0,3) alone.
  std::vector<uint8_t> format14;
  // A format 14 header without records: 2 + 4 + 4 = 10 bytes, which is also its stated length.
  Put16(format14, 14), Put32(format14, 10), Put32(format14, 0);
  // The length bytes 1 and 6 mean 0x0106 = 262, the 6 header bytes and one glyph byte for each of
  // 256 codes. Each of those bytes is 1, yet the subtable ends up with no mappings.
  std::vector<uint8_t> format0 = {0, 0, 1, 6, 0, 0};
  format0.resize(262, 1);
  CMAPTable t;
  ASSERT_TRUE(ReadBytes(t, CmapBytes({{0, 3, Format4({{0x41, 0x41, 0xFFC0}})}, {0, 5, format14}, {1, 0, format0}})));
  ASSERT_EQ(t.SubtableCount(), 3);
  EXPECT_EQ(t.GetCurrentSubtable(), 2);  // format 0 reads, mapping nothing
  // The current subtable maps nothing, so the answer comes from (0,3).
  EXPECT_EQ(t.GlyphForCode(0x41), 1);
  // This one mapping is the change that makes the next write rebuild the table.
  t.AddMappingTo(2, 0x42, 0);
  const std::vector<uint8_t> b = Unpadded(t);
  // Formats 14 and 0 are both gone, leaving a single record for (0,3).
  ASSERT_EQ(Get16(b, 2), 1);
  EXPECT_EQ(Get16(b, 4), 0);
  EXPECT_EQ(Get16(b, 6), 3);
  CMAPTable back;
  ASSERT_TRUE(ReadBytes(back, b));
  EXPECT_EQ(back.GlyphForCode(0x42), 2);
}

// A damaged subtable must not take its sound neighbour with it. Most cases pair a good (0,3)
// subtable with a bad one and check that the good one still answers.
TEST(CmapTable, BadSubtablesAreLeftEmpty) {
  OpenTypeFont font;
  static_cast<MAXPTable*>(font.Find(TagOf("maxp"), true))->SetNumGlyphs(50);
  // Maps 0x41 to glyph 1, the value checked for each case that keeps it.
  const std::vector<uint8_t> good = Format4({{0x41, 0x41, 0xFFC0}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool reads;
    int subtables;  // kept
    int mapped;     // codes of the good (0,3) subtable kept beside the bad one
  };
  // An offset of 0x4000 points 16384 bytes onwards, far beyond the 32 bytes of this subtable.
  std::vector<uint8_t> pastEnd = Format4({{0x41, 0x42, 0}}, 0, 0x4000);
  std::vector<uint8_t> arraysPast = Format4({{0x41, 0x42, 0}});
  // Cuts off both range offset words while the stated length stays 32, so the subtable claims more
  // than the 28 bytes it has.
  arraysPast.resize(arraysPast.size() - 4);
  // For the segment count cases the honest doubled count is 4, for one segment and the closing
  // one; the deltas make it 5 and 0. The record count case claims 41 records, or 332 bytes, in a
  // table of 44, and the table is accepted with no subtables. The format 6 case claims 22 entries
  // in a length of 14 bytes.
  const std::vector<Case> cases = {
      {"no records", CmapBytes({}), true, 0, 0},
      {"records past the table", CmapBytes({{0, 3, good}}, 40), true, 0, 0},
      {"shorter than its header", Bytes({0, 0}), false, 0, 0},
      {"format 12 start after end", CmapBytes({{0, 3, good}, {3, 10, Format12({{0x50, 0x40, 1}})}}), true, 1, 1},
      {"format 12 past U+10FFFF", CmapBytes({{0, 3, good}, {3, 10, Format12({{0x10FFF0, 0x110010, 1}})}}), true,
       1, 1},
      {"format 12 spanning all codes", CmapBytes({{0, 3, good}, {3, 10, Format12({{0, 0xFFFFFFFF, 1}})}}), true, 1,
       1},
      {"format 4 odd segCountX2", CmapBytes({{0, 3, good}, {3, 1, Format4({{0x41, 0x42, 0}}, 1)}}), true, 1, 1},
      {"format 4 zero segCountX2", CmapBytes({{0, 3, good}, {3, 1, Format4({{0x41, 0x42, 0}}, -4)}}), true, 1, 1},
      {"format 4 idRangeOffset outside", CmapBytes({{0, 3, good}, {3, 1, pastEnd}}), true, 1, 1},
      {"format 4 arrays past the subtable", CmapBytes({{0, 3, good}, {3, 1, arraysPast}}), true, 1, 1},
      {"format 6 entryCount past its length", CmapBytes({{0, 3, good}, {1, 0, Format6(0x41, {1, 2}, 20)}}), true, 1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMAPTable t;
    EXPECT_EQ(ReadBytes(t, c.bytes), c.reads);
    // A subtable that was rejected is not counted, so the indices run over the kept ones.
    EXPECT_EQ(t.SubtableCount(), c.subtables);
    if (c.subtables == 0) EXPECT_EQ(t.GetCurrentSubtable(), -1);
    if (c.mapped > 0) EXPECT_EQ(t.GlyphForCode(0x41), 1);
  }
  // A format 12 group is bounded by the glyph count.
  CMAPTable bounded;
  // The group covers 0x100000 codes but starts at glyph 40 of 50, so 10 codes remain, 0x10000 to
  // 0x10009 for glyphs 40 to 49. Without this bound a few bytes could produce a million entries.
  ASSERT_TRUE(ReadBytes(bounded, CmapBytes({{3, 10, Format12({{0x10000, 0x10FFFF, 40}})}})));
  EXPECT_EQ(bounded.Subtable(0).glyphByCode.size(), 10u);
  EXPECT_EQ(bounded.GlyphForCode(0x10009), 49);
  EXPECT_EQ(bounded.GlyphForCode(0x1000A), 0);
}

}  // namespace
}  // namespace otf
