// TrueType::FontRead and FMStreamRead on the fixture fonts of
// tests/support/make_tt_fixtures.py (fontTools), on the collection of
// fonts-noto-cjk, and on damaged copies.
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/runtime/list.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

// Reads small fixture fonts, installed fonts and deliberately damaged bytes, and checks the
// resulting font objects or the failure raised. Most tests go through ReadTest::Read, which wraps
// the bytes in a memory stream, records a failure in caught_ and gives a font that was read to a
// document held in doc_. The metrics tests call FMStreamRead on a font they have made themselves.
// FindTable, Put16 and Put32 patch a copy of a font in place to damage it. The font chooser and
// the progress service are global, so a test that sets one clears it again before it ends.
std::string Data(const char* name) { return std::string(KIP_TEST_DATA_DIR) + "/" + name; }

std::string TagText(Obj dict, uint16_t t) {
  const char* s = TagDictGetCStr(dict, t);
  return s ? s : "";
}
// Looks the code up in the font's encoding, not in its characters; a code without a name gives "".
std::string NameAtTruetypeRead(Obj font, int32_t code) {
  Obj n = PsOpGet(TagDictGet(font, tag::Encoding), code);
  return n ? std::string(MStrView(n)) : "";
}
std::string StringAt(Obj array, int32_t i) {
  Obj s = OidArrayGet(array, i);
  return s ? std::string(MStrView(s)) : "";
}

// offset and length are copied from the table's directory entry. record is where that entry itself
// starts in the file, so that a test can change the entry and not only the table's data.
struct Table {
  uint32_t offset = 0, length = 0;
  size_t record = 0;
};
// Declared ahead of the damage tests because the 'post' test further up needs it too.
Table FindTable(const std::vector<uint8_t>& b, const char* tag);
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v);

// Reads bytes into a font held by a document for the test's length.
class ReadTest : public FormatsTest {
 protected:
  // Returns null if the read fails, with the reason in caught_ and doc_ untouched. A successful
  // read overwrites doc_ without releasing it, so a test that reads two fonts must release the
  // first document in between. The returned font is not retained for the caller: it lives as long
  // as the document does.
  Obj Read(const std::vector<uint8_t>& bytes) {
    Obj heap = ObjectRetain(HeapOf(bytes));
    Obj font = nullptr;
    caught_ = CatchFailure([&] { font = TrueType::FontRead(heap); });
    // Runs after a failure too, since CatchFailure returns in both cases; otherwise the stream
    // would count as leaked.
    ObjectRelease(heap);
    if (!font) return nullptr;
    doc_ = ObjectRetain(NewDocument(font));
    return font;
  }
  void TearDown() override {
    // The document has to go before the base class compares the live object count, or it and its
    // font would be reported as leaks.
    if (doc_) ObjectRelease(doc_);
    FormatsTest::TearDown();
  }
  Obj doc_ = nullptr;
  CaughtFailure caught_;
};

// ---- fixture fonts ----

TEST_F(ReadTest, MixedFixture) {
  Obj font = Read(ReadFileBytes(Data("tt_mixed.ttf")));
  ASSERT_NE(font, nullptr) << caught_.code;
  // The Macintosh format 0 map numbers the characters, though the format 4
  // record comes first; glyphs without a code take the spare codes 3 and 4.
  Obj chars = TagDictGet(font, tag::chars);
  const std::map<int32_t, std::string> names = {{3, "ring"}, {4, "comp"}, {0x61, "a"},
                                                {0x62, "u1st"}, {0x63, "u99"}, {0x64, "curvy"}};
  for (const auto& [code, name] : names) {
    EXPECT_NE(LODictGet(chars, code), nullptr) << code;
    EXPECT_EQ(NameAtTruetypeRead(font, code), name) << code;
  }
  // Six named characters above and the space make seven.
  EXPECT_EQ(Send<sel::DictGetCount_t>(chars), 7);  // with the space
  EXPECT_EQ(TagDictGetLong(font, tag::maxChars), 256);
  // A short 'hmtx': later glyphs keep the last advance.
  EXPECT_EQ(TagDictGetLong(LODictGet(chars, 0x61), tag::width), 540);
  EXPECT_EQ(TagDictGetLong(LODictGet(chars, 0x62), tag::width), 550);
  EXPECT_EQ(TagDictGetLong(LODictGet(chars, 3), tag::width), 550);
  EXPECT_EQ(TagDictGetLong(LODictGet(chars, 0x64), tag::width), 550);
  // Unicode values from the format 4 map.
  for (int32_t code : {0x61, 0x62, 0x63, 0x64}) EXPECT_EQ(FontCharUnicode(font, code), code) << code;
  // Apple-layout kerning.
  Obj kerning = TagDictGet(font, tag::kernPairs);
  EXPECT_EQ(KerningPairCount(kerning), 2);
  // 16.16 fixed: -40 units is -2621440.
  EXPECT_EQ(Send<sel::GetPair_t>(kerning, 0x61, 0x62), -40 * 65536);
  EXPECT_EQ(Send<sel::GetPair_t>(kerning, 0x62, 0x63), 25 * 65536);
  // Names: the Macintosh family first; UTF-16 texts decoded; "Regular"
  // cut with its blank kept.
  EXPECT_EQ(TagText(font, tag::FamilyName), "Fixture");
  EXPECT_EQ(TagText(font, tag::Notice), "Copyright Caf\u00e9");
  EXPECT_EQ(TagText(font, tag::name), "\u6f22\u5b57 ");
  Obj copyright = TagDictGet(font, tag::Copyright);
  ASSERT_NE(copyright, nullptr);
  EXPECT_EQ(std::string(MStrView(LODictGet(copyright, 4))), "Designer \u00e9");
  EXPECT_EQ(std::string(MStrView(LODictGet(copyright, 2))), "Copyright Caf\u00e9");
  // The keyed provenance block, then the provenance record.
  Obj trail = TagDictGet(font, tag::NoticeTrail);
  ASSERT_NE(trail, nullptr);
  // Two texts from the block and one provenance record; the count is asserted because the entries
  // are then read by index.
  ASSERT_EQ(ArrayGetCount(trail), 3);
  EXPECT_EQ(StringAt(trail, 0), "Notice one");
  // The comma belongs to the text and must not split it into two entries.
  EXPECT_EQ(StringAt(trail, 1), "Second, odd");
  EXPECT_NE(StringAt(trail, 2).find(" %Font: Fixture-Unique %Notice: Copyright Caf\u00e9"), std::string::npos);
  // The composite: 'b' mirrored, then 'ring' placed by point matching
  // (point 1 of 'b' at 70,700 onto point 0 of 'ring' at 100,600).
  Obj list = CharPathList(LODictGet(chars, 4));
  ASSERT_NE(list, nullptr);
  // Asserted, since both components are fetched by index below.
  ASSERT_EQ(MListSize(list), 2);
  Matrix m;
  Send<sel::GetMatrix_t>(MListAt(list, 0), &m, nullptr);
  EXPECT_EQ(Send<sel::GetCharNum_t>(MListAt(list, 0)), 0x62);
  // A horizontal scale of -1 is the mirroring of 'b'.
  EXPECT_DOUBLE_EQ(m.real(kMa), -1.0);
  Send<sel::GetMatrix_t>(MListAt(list, 1), &m, nullptr);
  EXPECT_EQ(Send<sel::GetCharNum_t>(MListAt(list, 1)), 3);
  // The offset is the difference of the matched points: 70 - 100 = -30 across, and 700 - 600 = 100
  // up.
  EXPECT_DOUBLE_EQ(m.real(kMtx), -30.0);
  EXPECT_DOUBLE_EQ(m.real(kMty), 100.0);
  // No table outside the known list: nothing kept.
  EXPECT_EQ(TagDictGet(font, tag::TrueTypeTagTable), nullptr);
}

TEST_F(ReadTest, SymbolFixtureWithoutHhea) {
  Obj font = Read(ReadFileBytes(Data("tt_symbol.ttf")));
  ASSERT_NE(font, nullptr) << caught_.code;
  // The symbol offset 0xF000 numbers the glyphs from 0x20.
  Obj chars = TagDictGet(font, tag::chars);
  // Subtracting the offset takes 0xF061 to 0x61.
  EXPECT_NE(LODictGet(chars, 0x61), nullptr);
  EXPECT_NE(LODictGet(chars, 0x62), nullptr);
  EXPECT_EQ(Send<sel::DictGetCount_t>(chars), 3);  // space, alpha, beta
  // Without 'hhea' every advance is a long metric.
  EXPECT_EQ(TagDictGetLong(LODictGet(chars, 0x62), tag::width), 600);
  EXPECT_EQ(FontCharUnicode(font, 0x62), 0x62);
  // 'post' 3.0 leaves the new font's encoding as it was.
  Obj fresh = NewDefaultFont(kClass_OutlineFont);
  // Compared with a newly made font rather than a fixed name, so the test holds whatever encoding
  // new fonts start with.
  Obj before = PsOpGet(TagDictGet(fresh, tag::Encoding), 0x61);
  Obj after = PsOpGet(TagDictGet(font, tag::Encoding), 0x61);
  EXPECT_EQ(before ? std::string(MStrView(before)) : "", after ? std::string(MStrView(after)) : "");
  // No document took this font, so it is freed here; left alive it would fail the leak check.
  ObjectFree(fresh);
}

TEST_F(ReadTest, WideCodesAndKeptTables) {
  Obj font = Read(ReadFileBytes(Data("tt_wide.ttf")));
  ASSERT_NE(font, nullptr) << caught_.code;
  Obj chars = TagDictGet(font, tag::chars);
  // Codes below 256 stay; the rest follow one another in Unicode order.
  const std::map<int32_t, int32_t> unicode = {{0x41, 0x41}, {0x42, 0x4E00}, {0x43, 0x4E01}, {0x44, 0x9FA0}};
  // The three codes from 256 up close ranks behind 0x41: U+4E00, U+4E01 and U+9FA0 become 0x42,
  // 0x43 and 0x44, each keeping its Unicode value.
  for (const auto& [code, value] : unicode) {
    ASSERT_NE(LODictGet(chars, code), nullptr) << code;
    EXPECT_EQ(FontCharUnicode(font, code), value) << code;
  }
  Obj directory = TagDictGet(font, tag::TrueTypeTagTable);
  ASSERT_NE(directory, nullptr);
  // Two kept tables at four words each.
  ASSERT_EQ(ArrayGetCount(directory), 8);
  std::map<std::string, uint32_t> lengths;
  for (int32_t i = 0; i < 8; i += 4) {
    uint32_t rec[4];
    for (int k = 0; k < 4; ++k) ArrayGetAt(directory, i + k, &rec[k]);
    // Collected by tag, so the order in which the tables were kept does not matter.
    lengths[SfntTagText(rec[0])] = rec[3];
    EXPECT_EQ(rec[1], 0u);
  }
  EXPECT_EQ(lengths["DSIG"], 8u);
  EXPECT_EQ(lengths["gasp"], 8u);
  // The data is counted in 32-bit words: 8 + 8 bytes are 4 words.
  EXPECT_EQ(ArrayGetCount(TagDictGet(font, tag::TrueTypeTables)), 4);
}

TEST_F(ReadTest, NamesPastTheEndOfPostAreGlyphNumbers) {
  std::vector<uint8_t> b = ReadFileBytes(Data("tt_wide.ttf"));
  // The last name of 'post' cut off: its glyph is named by its index.
  const Table post = FindTable(b, "post");
  // The length is the last field of the 16-byte directory entry, at byte 12. Only the stated
  // length shrinks; the bytes of the table stay where they are, so the names before the cut still
  // read normally, as the check of 0x43 shows.
  Put32(&b, post.record + 12, post.length - 3);
  Obj font = Read(b);
  ASSERT_NE(font, nullptr) << caught_.code;
  EXPECT_EQ(NameAtTruetypeRead(font, 0x44), "glyph7");
  EXPECT_EQ(NameAtTruetypeRead(font, 0x43), "uni4E01");
}

// ---- metrics import ----

TEST_F(FormatsTest, MetricsImportScalesUnderItsFlags) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  // Each call starts from a new font, so what one set of flags brings in cannot hide what another
  // leaves out. The caller receives the font and, through docOut, the retained document that keeps
  // it alive, and must release that document.
  auto import = [&](int32_t flags, Obj* docOut) {
    Obj font = NewDefaultFont(kClass_OutlineFont);
    Obj doc = ObjectRetain(NewDocument(font));
    TagDictPutObj(font, tag::Encoding, kTagPutAdopt, EncodingCopy(EncIdWindows()));
    Obj heap = ObjectRetain(HeapOf(bytes));
    bool ok = false;
    const CaughtFailure f = CatchFailure([&] { ok = TrueType::FMStreamRead(font, heap, flags); });
    ObjectRelease(heap);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda returning
    // an Obj cannot do.
    EXPECT_FALSE(f.failed);
    EXPECT_TRUE(ok);
    *docOut = doc;
    return font;
  };
  Obj doc = nullptr;
  Obj font = import(kMetricsWidths, &doc);
  // Advances of DejaVu Sans (2048 units) at em 125.
  Obj chars = TagDictGet(font, tag::chars);
  Obj space = LODictGet(chars, 0x20);
  ASSERT_NE(space, nullptr);
  // The product needs 64 bits: 651 * 65536 * 125 is 5332992000. Divided by 2048 it gives 2604000,
  // or about 39.73 in 16.16.
  EXPECT_EQ(TagDictGetMReal(space, tag::width), static_cast<Fixed>(651LL * 65536 * 125 / 2048));
  Obj n = LODictGet(chars, 'n');
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(TagDictGetMReal(n, tag::width), static_cast<Fixed>(1298LL * 65536 * 125 / 2048));
  Obj zero = LODictGet(chars, '0');
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(TagDictGetMReal(zero, tag::width), static_cast<Fixed>(1303LL * 65536 * 125 / 2048));
  // An advance of 1024 becomes exactly 62.5.
  Obj asterisk = LODictGet(chars, '*');
  ASSERT_NE(asterisk, nullptr);
  EXPECT_EQ(TagDictGetMReal(asterisk, tag::width), DoubleToFixed(62.5));
  Obj kern = TagDictGet(font, tag::kernPairs);
  // Kerning was not asked for, so either no kerning object or an empty one will do.
  EXPECT_TRUE(!kern || KerningPairCount(kern) == 0);
  // The header flag was not given either, so the font's own em of 2048 must not have been taken
  // over.
  EXPECT_NE(TagDictGetLong(font, tag::UserEm), 2048);
  // The next import overwrites doc, so this one is released first.
  ObjectRelease(doc);

  font = import(kMetricsKerning | kMetricsHeader, &doc);
  EXPECT_GT(KerningPairCount(TagDictGet(font, tag::kernPairs)), 0);
  EXPECT_EQ(TagDictGetLong(font, tag::UserEm), 2048);
  EXPECT_EQ(TagDictGetMReal(font, tag::ascent), static_cast<Fixed>(1901LL * 65536 * 125 / 2048));
  // Without the widths flag no character is made for 'n'.
  EXPECT_EQ(LODictGet(TagDictGet(font, tag::chars), 'n'), nullptr);
  ObjectRelease(doc);
}

TEST_F(FormatsTest, MetricsImportIncludesTheLargestCode) {
  Obj font = NewDefaultFont(kClass_OutlineFont);
  // Held by a scope object, so the document is released even if an assertion ends the test early.
  HeldRef doc(NewDocument(font));
  TagDictPutObj(font, tag::Encoding, kTagPutAdopt, EncodingCopy(EncIdWindows()));
  Obj heap = ObjectRetain(HeapOf(ReadFileBytes(Data("tt_symbol.ttf"))));
  bool ok = false;
  const CaughtFailure f = CatchFailure([&] { ok = TrueType::FMStreamRead(font, heap, kMetricsWidths); });
  ObjectRelease(heap);
  ASSERT_FALSE(f.failed) << f.code;
  EXPECT_TRUE(ok);
  // 'b' (0x62) is the largest code of the font: 600 of 1000 units at em 125.
  Obj b = LODictGet(TagDictGet(font, tag::chars), 0x62);
  ASSERT_NE(b, nullptr);
  // 600 * 125 / 1000 = 75. If the import stopped one code short of the largest, this character
  // would be missing.
  EXPECT_EQ(TagDictGetMReal(b, tag::width), 75 * 65536);
}

TEST_F(FormatsTest, MetricsImportOfUnreadableDataAnswersFalse) {
  Obj font = NewDefaultFont(kClass_OutlineFont);
  Obj doc = ObjectRetain(NewDocument(font));
  // Ten bytes of zeros and 64 bytes of 0xFF, imported in turn into the same font.
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>(10, 0), std::vector<uint8_t>(64, 0xFF)}) {
    Obj heap = ObjectRetain(HeapOf(bytes));
    // Starts as true, so that false can only come from the call.
    bool ok = true;
    const CaughtFailure f = CatchFailure([&] { ok = TrueType::FMStreamRead(font, heap, 0x13); });
    ObjectRelease(heap);
    // Unreadable data is reported by the return value here, whereas FontRead raises a failure.
    EXPECT_FALSE(f.failed);
    EXPECT_FALSE(ok);
  }
  ObjectRelease(doc);
}

// ---- collections ----

TEST_F(ReadTest, CollectionChooserListsMembersAndCancelEndsCleanly) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansCJK-Regular.ttc");
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  std::vector<std::string> listed;
  // The chooser is given the members' names and answers with an index from 0, or -1 to cancel.
  SetChooseFontDialog([&](const std::vector<std::string>& names) {
    listed = names;
    return -1;
  });
  EXPECT_EQ(Read(bytes), nullptr);
  // Cancelling carries the code 0, so the code alone does not show that the read was broken off;
  // failed and the value 0x10000 do.
  EXPECT_TRUE(caught_.failed);
  EXPECT_EQ(caught_.code, 0);
  EXPECT_EQ(caught_.value, 0x10000);
  ASSERT_EQ(listed.size(), 10u);
  // rfind with a start of 0 can only match at the beginning, which makes this a prefix test.
  EXPECT_EQ(listed[0].rfind("Noto Sans CJK", 0), 0u) << listed[0];
  // The chosen member has no 'glyf': a format failure, not "no access".
  SetChooseFontDialog([](const std::vector<std::string>&) { return 3; });
  EXPECT_EQ(Read(bytes), nullptr);
  EXPECT_EQ(caught_.code, kFailUnknownFormat);
  // Clears the global chooser, so that later tests do not get this answer.
  SetChooseFontDialog(nullptr);
}

// ---- the progress window ----

class CancellingProgress : public ProgressService {
 public:
  void ProgressSetMax(int, int32_t, bool) override {}
  void ProgressSetValue(int, int32_t) override {}
  // Advancing also polls for a cancel, so both calls count towards the limit below.
  void ProgressAdvance(int, int32_t) override { ProgressCheckCancel(); }
  void ProgressCheckCancel() override {
    // The first three checks pass and the fourth raises the failure, so the reading has begun by
    // the time it is stopped.
    if (++checks > 3) RaiseFailure(kFailStop, 0x10000);
  }
  void ProgressBegin(int dialog, int32_t) override { begun = dialog; }
  void ProgressEnd() override { ++ended; }
  int checks = 0, begun = 0, ended = 0;
};

TEST_F(ReadTest, TheUserStopsTheReading) {
  std::string path;
  KIP_REQUIRE_FONT(path, "LiberationSans-Regular.ttf");
  CancellingProgress progress;
  SetProgressService(&progress);
  EXPECT_EQ(Read(ReadFileBytes(path)), nullptr);
  // progress is a local object, so the service must let go of it before the test returns.
  SetProgressService(nullptr);
  EXPECT_EQ(caught_.code, 0);
  EXPECT_EQ(caught_.value, 0x10000);
  EXPECT_EQ(progress.begun, 146);
  // The window is closed exactly once, even though a failure cuts the reading short.
  EXPECT_EQ(progress.ended, 1);
}

// ---- installed fonts ----

TEST_F(FormatsTest, OpensAnInstalledFontByItsFullName) {
  std::string path;
  // Only makes sure that the font is there; the lookups below go by name and do not use path.
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  std::string found;
  int32_t index = -1;
  ASSERT_TRUE(FindInstalledFont("DejaVu Sans", &found, &index));
  EXPECT_EQ(index, 0);
  Obj font = nullptr;
  const CaughtFailure f = CatchFailure([&] { font = OpenInstalledTrueType("DejaVu Sans"); });
  ASSERT_FALSE(f.failed) << f.code;
  HeldRef doc(NewDocument(font));
  EXPECT_EQ(TagText(font, tag::FamilyName), "DejaVu Sans");
  const CaughtFailure g = CatchFailure([&] { OpenInstalledTrueType("No Such Font Anywhere"); });
  // An unknown name raises a failure instead of returning a null font.
  EXPECT_EQ(g.code, kFailFileNotFound);
}

TEST_F(ReadTest, CollectionsOfOneAndTwoFonts) {
  int asked = 0;
  std::vector<std::string> listed;
  SetChooseFontDialog([&](const std::vector<std::string>& names) {
    ++asked;
    listed = names;
    // Index 1 is the second member, so a reader that ignored the answer and took the first would
    // be noticed below.
    return 1;
  });
  // One member: read without asking.
  Obj font = Read(ReadFileBytes(Data("tt_single.ttc")));
  ASSERT_NE(font, nullptr) << caught_.code;
  EXPECT_EQ(asked, 0);
  EXPECT_NE(LODictGet(TagDictGet(font, tag::chars), 0x42), nullptr);
  // Read is about to overwrite doc_, so the first document is released here. Clearing the pointer
  // keeps TearDown from releasing it again if the second read fails.
  ObjectRelease(doc_);
  doc_ = nullptr;
  // Two: both listed by name, the chosen one read.
  font = Read(ReadFileBytes(Data("tt_pair.ttc")));
  // Done before the assertions: the callback refers to local variables, and a failed ASSERT would
  // leave it installed after they are gone.
  SetChooseFontDialog(nullptr);
  ASSERT_NE(font, nullptr) << caught_.code;
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], "\u6f22\u5b57 ");
  EXPECT_EQ(listed[1], "Fixture Wide");
  // U+4E00 at 0x42 shows that the member listed as "Fixture Wide" was the one read.
  EXPECT_EQ(FontCharUnicode(font, 0x42), 0x4E00);
}

// ---- damaged input: a clear failure, nothing kept ----

Table FindTable(const std::vector<uint8_t>& b, const char* tag) {
  // The table count is a big-endian 16-bit number at byte 4. The 16-byte entries start at byte 12,
  // so the third lies at 44.
  const int n = b[4] << 8 | b[5];
  for (int i = 0; i < n; ++i) {
    const size_t r = 12 + 16 * static_cast<size_t>(i);
    if (std::memcmp(&b[r], tag, 4) == 0) {
      auto be32 = [&](size_t at) {
        // The upper bytes are widened to unsigned first, because a byte of 0x80 or more shifted by
        // 24 would not fit in an int.
        return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 | b[at + 2] << 8 |
               b[at + 3];
      };
      // An entry holds the tag, a checksum, the offset at byte 8 and the length at byte 12.
      return {be32(r + 8), be32(r + 12), r};
    }
  }
  // An absent tag gives zeros, and a patch based on them would land in the file header, so callers
  // must name a table that the font has.
  return {};
}
// Overwrites two bytes in place, high byte first: 0x012C goes in as 01 2C. The size does not
// change, so offsets found earlier stay valid.
void Put16(std::vector<uint8_t>* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v >> 16));
  Put16(b, at + 2, static_cast<uint16_t>(v));
}

TEST_F(ReadTest, DamagedFontsFailWithTheFormatFailure) {
  const std::vector<uint8_t> mixed = ReadFileBytes(Data("tt_mixed.ttf"));
  std::string dejavuPath;
  KIP_REQUIRE_FONT(dejavuPath, "DejaVuSans.ttf");
  const std::vector<uint8_t> dejavu = ReadFileBytes(dejavuPath);
  // make builds the damaged bytes when its case is run, each time from a new copy, so that no
  // damage carries over to another case.
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
  };
  const std::vector<Case> cases = {
      {"truncated file", [&] { return std::vector<uint8_t>(dejavu.begin(), dejavu.begin() + 40000); }},
      {"numTables 300", [&] { auto b = mixed; Put16(&b, 4, 300); return b; }},
      {"table past the end", [&] { auto b = mixed; Put32(&b, FindTable(b, "glyf").record + 12, 0x100000); return b; }},
      {"loca backwards", [&] { auto b = mixed; const Table t = FindTable(b, "loca"); Put16(&b, t.offset + 4, 1); return b; }},
      {"loca past glyf", [&] { auto b = mixed; const Table t = FindTable(b, "loca"); Put16(&b, t.offset + t.length - 2, 0xFFFF); return b; }},
      {"unitsPerEm 0", [&] { auto b = mixed; Put16(&b, FindTable(b, "head").offset + 18, 0); return b; }},
      {"wrong magic", [&] { auto b = mixed; Put32(&b, FindTable(b, "head").offset + 12, 0); return b; }},
      {"negative format 4 array", [&] {
         auto b = dejavu;
         const Table t = FindTable(b, "cmap");
         // The format 4 subtable of DejaVu Sans: length below 16 + 4 x segCountX2.
         for (int i = 0; i < (b[t.offset + 2] << 8 | b[t.offset + 3]); ++i) {
           // 'cmap' has its record count at byte 2 and its 8-byte records from byte 4, each with
           // the subtable's offset in its last four bytes.
           const size_t r = t.offset + 4 + 8 * static_cast<size_t>(i);
           const uint32_t off = static_cast<uint32_t>(b[r + 4]) << 24 | b[r + 5] << 16 | b[r + 6] << 8 | b[r + 7];
           // The format is read from its low byte, and the length follows at byte 2. Even a single
           // segment, with segCountX2 of 2, needs 16 + 8 = 24 bytes, so 20 leaves less than
           // nothing for the glyph array.
           if (b[t.offset + off + 1] == 4) Put16(&b, t.offset + off + 2, 20);
           // Giving the format 6 subtable another number stops it from standing in for the damaged
           // map.
           if (b[t.offset + off + 1] == 6) b[t.offset + off + 1] = 7;  // no Macintosh map
         }
         return b;
       }},
      {"kern pairs past the table", [&] { auto b = mixed; Put16(&b, FindTable(b, "kern").offset + 16, 5000); return b; }},
      {"composite cycle", [&] {
         auto b = mixed;
         const Table loca = FindTable(b, "loca"), glyf = FindTable(b, "glyf");
         // This 'loca' holds 16-bit entries that are half the real offsets, hence the factor of 2.
         // Byte 16 is entry 8, the glyph 'comp'.
         const size_t comp = glyf.offset + 2u * (b[loca.offset + 16] << 8 | b[loca.offset + 17]);
         // Ten bytes of glyph header and two of component flags come before the component's glyph
         // number.
         Put16(&b, comp + 12, 8);  // the first component names 'comp' itself
         return b;
       }},
      {"collection of 0 fonts", [&] {
         std::vector<uint8_t> b = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0};
         b.resize(64, 0);
         return b;
       }},
      {"collection of 2^32 - 1 fonts", [&] {
         // At four bytes an offset, a list for this many members would take about 16 GB, far more
         // than the 64 bytes present.
         std::vector<uint8_t> b = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
         b.resize(64, 0);
         return b;
       }},
      {"a chain of 33 composites", [&] { return ReadFileBytes(Data("tt_chain.ttf")); }},
      {"no glyf", [&] { auto b = mixed; std::memcpy(&b[FindTable(b, "glyf").record], "glyx", 4); return b; }},
      {"short stream", [&] { return std::vector<uint8_t>(20, 0); }},
  };
  for (const Case& c : cases) {
    // Counted anew for each case, so that a leak is reported under the name of the damage that
    // caused it. Read sets no doc_ when it fails, so the count must return to exactly this value.
    const size_t live = ObjectLiveCount();
    EXPECT_EQ(Read(c.make()), nullptr) << c.what;
    EXPECT_TRUE(caught_.failed) << c.what;
    EXPECT_EQ(caught_.code, kFailUnknownFormat) << c.what;
    EXPECT_EQ(ObjectLiveCount(), live) << c.what;
  }
}

}  // namespace
}  // namespace kip::testing
