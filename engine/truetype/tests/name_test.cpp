// The name table: installed fonts against fontTools, damaged storage,
// the Macintosh texts, the sorted write and the record edits.
#include "kip/engine/truetype/name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "kip/testing/oracles.h"
#include "support/sfnt_builder.h"
#include "support/table_io.h"

namespace eng {
namespace {

using testing::Put16;

// Prints one line per record in the table's own order: the four ids in decimal, then the UTF-8
// text in lowercase hex. The result is compared as a whole string with the oracle's output, so
// spacing, hex case and record order all count. Hex keeps spaces or line breaks inside a text from
// being taken for separators.
std::string Records(const nameTABLE& name) {
  std::ostringstream out;
  for (int32_t i = 0; i < name.RecordCount(); ++i) {
    const TTNameRecord* r = name.Record(i);
    out << r->platformID << ' ' << r->encodingID << ' ' << r->languageID << ' ' << r->nameID << ' ';
    // Going through unsigned char keeps bytes from 0x80 up at two digits; a negative char would
    // widen to ffffff.. and be cut off by the three-byte buffer.
    for (unsigned char c : std::string(r->GetText8())) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      out << hex;
    }
    out << '\n';
  }
  return out.str();
}

// One installed font to compare. The member index goes both to Open and into the oracle's command,
// so both sides read the same font of a collection.
struct FontCaseName {
  const char* file;
  int member;
};
class NameFonts : public ::testing::TestWithParam<FontCaseName> {};

TEST_P(NameFonts, RecordsAsFontToolsBeforeAndAfterWriting) {
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam().file);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  testing::InstalledFont f;
  ASSERT_TRUE(f.Open(path, GetParam().member));
  auto* name = dynamic_cast<nameTABLE*>(f.font.name());
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->errorCode, kTTNoError);
  EXPECT_GT(name->RecordCount(), 10);
  const std::string expected = testing::CharmapOracle("name '" + path + "' " + std::to_string(GetParam().member));
  EXPECT_EQ(Records(*name), expected);

  // This table gets its records only from the written bytes, so matching the same expected text
  // checks the writer and the reader together.
  nameTABLE back(nullptr, 0, 0, 0);
  ASSERT_EQ(testing::ReadTableBytes(&back, testing::WriteTableBytes(name)), 1);
  EXPECT_EQ(Records(back), expected);  // the fonts' records are already sorted
}

INSTANTIATE_TEST_SUITE_P(Installed, NameFonts,
                         ::testing::Values(FontCaseName{"DejaVuSans.ttf", 0}, FontCaseName{"LiberationSans-Regular.ttf", 0},
                                           FontCaseName{"NimbusSans-Regular.otf", 0},
                                           FontCaseName{"NotoSansCJK-Regular.ttc", 0}),
                         [](const auto& info) {
                           // Test name suffixes may hold only letters, digits and underscores, so
                           // the extension and the hyphens go: "LiberationSans-Regular.ttf"
                           // becomes "LiberationSansRegular". The results must stay distinct.
                           std::string n = info.param.file;
                           n = n.substr(0, n.find('.'));
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

// One record for MakeName. Setting offset or length makes the directory entry disagree with where
// the bytes really lie, which is how the damaged tables are built.
struct Rec {
  uint16_t platform, encoding, language, name;
  std::vector<uint8_t> bytes;
  int offset = -1;  // -1: where the bytes are placed
  int length = -1;
};

// Builds a big-endian table: a 6-byte header, 12 bytes per record, then the strings in record
// order. By default the storage offset points just past the records, so two records give 6 + 12 *
// 2 = 30.
std::vector<uint8_t> MakeName(const std::vector<Rec>& recs, int stringOffset = -1, uint16_t format = 0) {
  std::vector<uint8_t> out, storage;
  Put16(&out, format);
  Put16(&out, static_cast<uint32_t>(recs.size()));
  Put16(&out, stringOffset >= 0 ? stringOffset : 6 + 12 * static_cast<int>(recs.size()));
  for (const Rec& r : recs) {
    for (uint32_t v : {r.platform, r.encoding, r.language, r.name}) Put16(&out, v);
    Put16(&out, r.length >= 0 ? r.length : static_cast<int>(r.bytes.size()));
    // The storage size is read before this record's bytes are appended, so it is their start. An
    // overridden offset changes only the entry; the bytes are still stored.
    Put16(&out, r.offset >= 0 ? r.offset : static_cast<int>(storage.size()));
    storage.insert(storage.end(), r.bytes.begin(), r.bytes.end());
  }
  out.insert(out.end(), storage.begin(), storage.end());
  return out;
}

TEST(NameRead, TextsPlatformsAndDamagedStorage) {
  const std::vector<uint8_t> bytes = MakeName({
      {3, 1, 0x409, 1, {0, 'H', 0, 'i'}},
      {17, 0, 0, 1, {'x'}},                            // no such platform: dropped
      {0xFFFF, 0, 0, 2, {'y'}},                        // negative platform: kept
      {1, 0, 0, 4, {0x41, 0x8E}},                      // Mac OS Roman: "A", e acute
      {3, 1, 0x409, 5, {0xD8, 0x3D, 0, 'z', 0}},      // lone surrogate, odd length
      {1, 7, 0, 6, {0xCF, 0x80}},                      // Mac Cyrillic: dze, A
  });
  nameTABLE name(nullptr, 0, 0, 0);
  ASSERT_EQ(testing::ReadTableBytes(&name, bytes), 1);
  // Six records go in and the one for platform 17 is dropped.
  ASSERT_EQ(name.RecordCount(), 5);
  EXPECT_EQ(std::u16string(name.GetText(3, 1, 0x409, 1)), u"Hi");
  EXPECT_STREQ(name.FindText8(2, -1), "y");
  EXPECT_EQ(std::u16string(name.GetText(1, 0, 0, 4)), u"A\u00E9");
  EXPECT_STREQ(name.GetText8(1, 0, 0, 4), "A\xC3\xA9");
  // Five bytes hold two whole UTF-16 units, 0xD83D and 'z'; the odd last byte adds no character.
  EXPECT_EQ(std::u16string(name.GetText(3, 1, 0x409, 5)), std::u16string(u"\xD83Dz"));
  // UTF-8 cannot carry a lone surrogate, so it comes out as U+FFFD, the bytes EF BF BD.
  EXPECT_STREQ(name.GetText8(3, 1, 0x409, 5), "\xEF\xBF\xBDz");
  EXPECT_EQ(std::u16string(name.GetText(1, 7, 0, 6)), u"\u0455\u0410");

  // Written back: sorted, format 0, every byte of the texts as it was.
  nameTABLE back(nullptr, 0, 0, 0);
  const std::vector<uint8_t> written = testing::WriteTableBytes(&name);
  ASSERT_EQ(testing::ReadTableBytes(&back, written), 1);
  // Platform ids sort as signed numbers: 0xFFFF is -1 and comes first, where an unsigned order
  // would put it last.
  EXPECT_EQ(back.Record(0)->platformID, -1);
  EXPECT_EQ(std::u16string(back.GetText(1, 0, 0, 4)), u"A\u00E9");
  EXPECT_EQ(std::u16string(back.GetText(1, 7, 0, 6)), u"\u0455\u0410");
  EXPECT_EQ(std::u16string(back.GetText(3, 1, 0x409, 5)), std::u16string(u"\xD83Dz"));

  // Every Mac OS Roman byte comes back as it was.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  // The length is passed explicitly because the first byte is 0.
  const TTNameRecord roman(1, 0, 0, 1, all.data(), 256);
  const std::string stored = roman.StoredBytes();
  EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), all);

  // Damaged: strings outside the storage are dropped and reported; a
  // storage offset past the table or records past it fail the table.
  nameTABLE outside(nullptr, 0, 0, 0);
  // The storage holds 6 bytes, so offset 400 and length 900 both reach outside it. The read
  // reports failure, yet the intact first record stays usable.
  EXPECT_EQ(testing::ReadTableBytes(&outside, MakeName({{3, 1, 0x409, 1, {0, 'a'}}, {3, 1, 0x409, 2, {0, 'b'}, 400},
                                                        {3, 1, 0x409, 3, {0, 'c'}, 0, 900}})),
            0);
  EXPECT_EQ(outside.errorCode, kTTShortTransfer);
  EXPECT_EQ(outside.RecordCount(), 1);
  // The second table claims nine records, which need 6 + 9 * 12 = 114 bytes, but has only 7.
  for (const auto& damaged : {MakeName({{3, 1, 0x409, 1, {0, 'a'}}}, 5000), std::vector<uint8_t>{0, 0, 0, 9, 0, 6, 0}}) {
    nameTABLE bad(nullptr, 0, 0, 0);
    EXPECT_EQ(testing::ReadTableBytes(&bad, damaged), 0);
    EXPECT_EQ(bad.errorCode, kTTShortTransfer);
  }
}

TEST(NameWrite, SortedRecordsFormatZeroAndOffsets) {
  nameTABLE name(nullptr, 0, 0, 0);
  // A format-1 table: its language tags are not kept, so format 0.
  ASSERT_EQ(testing::ReadTableBytes(&name, MakeName({{3, 1, 0x409, 4, {0, 'F', 0, 'u'}}}, -1, 1)), 1);
  // Records are added out of key order on purpose: 3/4 was read first, then come 1/4 and 3/1, so
  // the writer has to sort them.
  name.SetRecordText8(1, 0, 0, 4, "Mac");
  name.SetRecordText8(3, 1, 0x409, 1, "");
  const std::vector<uint8_t> out = testing::WriteTableBytes(&name);
  ASSERT_EQ(out.size(), 6u + 3 * 12 + 3 + 0 + 4);
  EXPECT_EQ(testing::BigEndian16(&out[0]), 0);
  EXPECT_EQ(testing::BigEndian16(&out[4]), 6 + 3 * 12);
  // Offsets add up the lengths before them. The empty text still has a record, with length 0, and
  // shares offset 3 with the text after it.
  struct Expected {
    uint16_t platform, name, length, offset;
  } expected[] = {{1, 4, 3, 0}, {3, 1, 0, 3}, {3, 4, 4, 3}};
  for (int i = 0; i < 3; ++i) {
    const uint8_t* r = &out[6 + 12 * i];
    EXPECT_EQ(testing::BigEndian16(r), expected[i].platform) << i;
    EXPECT_EQ(testing::BigEndian16(r + 6), expected[i].name) << i;
    EXPECT_EQ(testing::BigEndian16(r + 8), expected[i].length) << i;
    EXPECT_EQ(testing::BigEndian16(r + 10), expected[i].offset) << i;
  }
  // The Macintosh text takes one byte per character and the Windows text two. The count of 7 is
  // needed because the literal contains zero bytes.
  EXPECT_EQ(std::string(out.end() - 7, out.end()), std::string("Mac\0F\0u", 7));
}

TEST(NameEdit, FindReplaceRemoveAndCopy) {
  nameTABLE name(nullptr, 0, 0, 0);
  name.Init();
  name.SetRecordText8(3, 1, 0x409, 1, "Family");
  name.SetRecordText8(3, 1, 0x407, 1, "Familie");
  name.SetRecordText8(1, 0, 0, 1, "Mac family");
  // The cast selects the UTF-16 text constructor for a null text.
  TTNameRecord empty(3, 1, 0x40C, 2, static_cast<const char16_t*>(nullptr));
  name.AddOrReplaceRecord(empty);
  EXPECT_EQ(name.RecordCount(), 4);
  EXPECT_STREQ(name.FindText8(2, 3), "");  // a record without text: "" not null
  EXPECT_EQ(name.FindText8(9, 3), nullptr);
  EXPECT_STREQ(name.FindText8ForLanguage(0x407, 1, 3), "Familie");
  EXPECT_EQ(std::u16string(name.FindText(1, 1)), u"Mac family");

  // Same key: texts replaced, count kept; the table's own record: no change.
  TTNameRecord* r = name.SetRecordText8(3, 1, 0x409, 1, "Neue");
  EXPECT_EQ(name.RecordCount(), 4);
  // Passing the table's own record must return the same pointer, and the next check makes sure its
  // text survives being replaced by itself.
  EXPECT_EQ(name.AddOrReplaceRecord(*r), r);
  EXPECT_EQ(std::u16string(name.GetText(3, 1, 0x409, 1)), u"Neue");

  nameTABLE copy(nullptr, 0, 0, 0);
  copy.Init();
  copy.SetRecordText8(3, 1, 0x409, 1, "Old");
  copy.SetRecordText8(3, 1, 0x409, 6, "PostScript");
  // Here -1 matches any encoding and language. Both platform 3 records with name 1 are copied:
  // "Neue" replaces "Old", "Familie" is added and "PostScript" is untouched, which makes three.
  copy.CopyRecords(name, 3, -1, -1, 1);
  EXPECT_EQ(copy.RecordCount(), 3);
  EXPECT_STREQ(copy.GetText8(3, 1, 0x409, 1), "Neue");
  EXPECT_STREQ(copy.GetText8(3, 1, 0x409, 6), "PostScript");
  // Only the Macintosh record matches, so four records become three.
  name.RemoveRecords(1, 0, -1, -1);
  EXPECT_EQ(name.RecordCount(), 3);
  EXPECT_EQ(name.FindText8(1, 1), nullptr);

  char16_t swapped[4];
  SwapCopyUtf16(swapped, u"\x4100\x4200", 4);
  // The units arrive byte-swapped, 0x4100 as 0x0041 or 'A'. The explicit length makes the
  // comparison include the zeros after the text, which the call must have written, since the
  // buffer starts uninitialised.
  EXPECT_EQ(std::u16string(swapped, 4), std::u16string(u"AB\0\0", 4));
}

}  // namespace
}  // namespace eng
