// The sfnt container: directories against fontTools, written fonts against
// their sources and the oracles (fontTools, OTS, HarfBuzz), the write
// order, checksums and the malformed directories it must refuse.
#include "kip/engine/opentype/sfnt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/testing/oracles.h"
#include "support/oracle_run.h"
#include "support/sfnt_bytes.h"
#include "support/error_code.h"

namespace eng {
namespace {

using testing::BuildSfnt;
using testing::HeadBytes;
using testing::TableBytes;

using testing::CodeOf;

// A font read from bytes in memory.
struct MemoryFont {
  // The stream reads from the member bytes, not from the parameter b, which has already been moved
  // from. The font then holds plain pointers to in and out, so a copied MemoryFont would still
  // point at the streams of the original.
  explicit MemoryFont(std::vector<uint8_t> b) : bytes(std::move(b)), in(bytes.data(), static_cast<int64_t>(bytes.size())) {
    font.source = &in;
    font.output = &out;
  }
  // Returns a copy, so a result taken before another WriteFont stays as it was. The casts are
  // there to call Data and Size from a const method.
  std::vector<uint8_t> Written() const {
    auto* data = static_cast<const uint8_t*>(const_cast<TTF_FILE_RAM&>(out).Data());
    return std::vector<uint8_t>(data, data + const_cast<TTF_FILE_RAM&>(out).Size());
  }
  // Declaration order matters here: members are initialized in this order, and in takes its
  // pointer and size from bytes.
  std::vector<uint8_t> bytes;
  TTF_FILE_RAM in;
  TTF_FILE_RAM out;
  OTF_FONT font;
};

// Takes ints so that callers can write plain literals without narrowing errors. A value above 255
// keeps its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> v;
  for (int x : values) v.push_back(static_cast<uint8_t>(x));
  return v;
}

// The checks every written font must pass, whatever the oracles say: each
// table equals the source's (checkSumAdjustment aside), each checksum is
// right, the tables lie in write order, the file sums to 0xB1B0AFBA.
void CheckWritten(const std::vector<uint8_t>& source, uint32_t sourceOffset, const std::vector<uint8_t>& written,
                  const std::string& what) {
  // Several tests share this helper, so the trace names the font in each failure. A failed ASSERT
  // leaves only this function; the calling test goes on.
  SCOPED_TRACE(what);
  const auto in = testing::ReadDir(source, sourceOffset);
  const auto out = testing::ReadDir(written);
  std::map<std::string, testing::DirEntry> byTag;
  for (const auto& e : in) byTag.emplace(e.tag, e);  // the first of a tag
  // The count is compared with the distinct tags, since a repeated tag in the source is written
  // once.
  ASSERT_EQ(out.size(), byTag.size());
  const bool cff = byTag.count("CFF ") > 0;
  EXPECT_EQ(testing::U32At(written, 0), cff ? 0x4F54544Fu : 0x00010000u);
  // The strict comparison also rules out two entries with the same tag. Order is by byte value, so
  // capitals come first: 'CFF ' before 'cmap'.
  for (size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1].tag, out[i].tag) << "directory in tag order";
  std::vector<testing::DirEntry> byOffset = out;
  std::sort(byOffset.begin(), byOffset.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
  // Equal positions are allowed because all tags outside the write order list share the position
  // after its end.
  for (size_t i = 1; i < byOffset.size(); ++i)
    EXPECT_LE(WriteOrderPosition(OT_TAG(byOffset[i - 1].tag.c_str())), WriteOrderPosition(OT_TAG(byOffset[i].tag.c_str())))
        << byOffset[i - 1].tag << " before " << byOffset[i].tag;
  for (const auto& e : out) {
    const auto& src = byTag.at(e.tag);
    ASSERT_EQ(e.length, src.length) << e.tag;
    // The sum is widened to 64 bits so that a large offset plus length can't wrap past 2^32 and
    // pass. It must hold before the iterators below are formed.
    ASSERT_LE(uint64_t{e.offset} + e.length, written.size()) << e.tag;
    EXPECT_EQ(e.offset % 4, 0u) << e.tag;
    // Table offsets count from the start of the file even inside a collection, so sourceOffset is
    // used for finding the directory and not added here.
    std::vector<uint8_t> a(source.begin() + src.offset, source.begin() + src.offset + src.length);
    std::vector<uint8_t> b(written.begin() + e.offset, written.begin() + e.offset + e.length);
    // Bytes 8 to 11 of 'head' hold checkSumAdjustment, which depends on the whole file and so may
    // differ. Clearing it in b also serves the checksum test below, because the directory's
    // checksum for 'head' is taken with that field as zero.
    if (e.tag == "head") {
      std::memset(a.data() + 8, 0, 4);
      std::memset(b.data() + 8, 0, 4);
    }
    EXPECT_TRUE(a == b) << e.tag << " bytes differ";
    EXPECT_EQ(testing::Sum(b.data(), b.size()), e.checksum) << e.tag;
  }
  // Without 'head' there is no field to bring the file's sum to the fixed value.
  if (byTag.count("head")) EXPECT_EQ(testing::Sum(written.data(), written.size()), 0xB1B0AFBAu);
}

// --- edge cases in memory --------------------------------------------------------

TEST(Sfnt, SearchFieldsForTableCounts) {
  // The fields come from the largest power of two not above n. For n = 5 that is 4: range 4 * 16 =
  // 64, selector log2(4) = 2, shift 5 * 16 - 64 = 16. An exact power such as 16 leaves a shift of
  // 0.
  struct Case {
    int n;
    uint16_t range, selector, shift;
  } cases[] = {{1, 16, 0, 0}, {5, 64, 2, 16}, {16, 256, 4, 0}, {17, 256, 4, 16}, {256, 4096, 8, 0}};
  for (const auto& c : cases) {
    const SfntSearchFields f = SearchFieldsFor(c.n);
    EXPECT_EQ(f.searchRange, c.range) << c.n;
    EXPECT_EQ(f.entrySelector, c.selector) << c.n;
    EXPECT_EQ(f.rangeShift, c.shift) << c.n;
  }
  // The written header carries them.
  std::vector<TableBytes> tables = {{"head", HeadBytes()}};
  // With 'head' this makes five tables, a count for which all three fields are nonzero and differ
  // from each other.
  for (const char* tag : {"aaaa", "bbbb", "cccc", "dddd"}) tables.push_back({tag, Bytes({1, 2, 3, 4})});
  MemoryFont f(BuildSfnt(tables));
  EXPECT_EQ(f.font.ReadDirectory(), 5);
  f.font.WriteFont(0);
  const auto w = f.Written();
  // The header holds the table count at byte 4, then searchRange at 6, entrySelector at 8 and
  // rangeShift at 10.
  EXPECT_EQ(testing::U16At(w, 4), 5);
  EXPECT_EQ(testing::U16At(w, 6), 64);
  EXPECT_EQ(testing::U16At(w, 8), 2);
  EXPECT_EQ(testing::U16At(w, 10), 16);
}

// The font is built without a source stream: a table that carries its own block needs just an
// output.
TEST(Sfnt, FiveByteTableIsPaddedAndSummed) {
  OTF_FONT font;
  TTF_FILE_RAM out;
  font.output = &out;
  // The last argument of 1 below gives the block to the table. It can still be read at the end of
  // the test because the table is alive until then.
  uint8_t* block = new uint8_t[5]{0x01, 0x02, 0x03, 0x04, 0x05};
  font.AddTable(new OTF_BINARY_TABLE(OT_TAG("zzzz"), block, 5, 1));
  font.WriteFont(0);
  std::vector<uint8_t> w(static_cast<uint8_t*>(out.Data()), static_cast<uint8_t*>(out.Data()) + out.Size());
  // Header of 12 bytes, one directory entry of 16, and 5 bytes of data rounded up to 8.
  ASSERT_EQ(w.size(), 12u + 16u + 8u);
  const auto dir = testing::ReadDir(w);
  EXPECT_EQ(dir[0].length, 5u);
  // The directory keeps the true length of 5, while the checksum treats the short last word as
  // filled with zeros on the right: 05 counts as 0x05000000.
  EXPECT_EQ(dir[0].checksum, 0x01020304u + 0x05000000u);
  // The data begins at byte 28, so its padding is bytes 33 to 35.
  EXPECT_EQ(w[28 + 5], 0);
  EXPECT_EQ(w[28 + 7], 0);
  EXPECT_EQ(testing::U32At(w, 0), 0x00010000u);
  // No 'head': no adjustment anywhere.
  EXPECT_EQ(font.adjustmentPosition, 0u);
  // Given the unpadded length, the function must reach the same sum by itself and not read beyond
  // the fifth byte.
  EXPECT_EQ(TableChecksum(block, 5), 0x06020304u);
}

TEST(Sfnt, TableCountLimits) {
  // From 1 to 256 tables are accepted; these values are the upper limit and the first counts
  // outside the range on both sides.
  for (int n : {0, 256, 257}) {
    std::vector<TableBytes> tables;
    for (int i = 0; i < n; ++i) {
      // Room for 't', three digits and the terminating null. The zero padding makes each tag
      // exactly four characters, and all of them distinct.
      char tag[5];
      std::snprintf(tag, sizeof tag, "t%03d", i);
      tables.push_back({tag, Bytes({i & 0xFF})});
    }
    auto bytes = BuildSfnt(tables);
    if (n == 0) bytes.resize(12 + 16);  // room for an entry that is not counted
    MemoryFont f(bytes);
    if (n == 256) {
      EXPECT_EQ(f.font.ReadDirectory(), 256);
      f.font.WriteFont(0);
      EXPECT_EQ(testing::U16At(f.Written(), 4), 256);
    } else {
      EXPECT_EQ(CodeOf([&] { f.font.ReadDirectory(); }), kErrRange) << n;
      EXPECT_EQ(f.font.TableCount(), 0);
    }
  }
}

TEST(Sfnt, MalformedDirectoriesAreRefusedWhole) {
  const auto good = BuildSfnt({{"head", HeadBytes()}, {"abcd", Bytes({1, 2, 3, 4, 5, 6, 7, 8})}});
  // An entry is 16 bytes: tag at 0, checksum at 4, offset at 8, length at 12. The cases below
  // patch the last two.
  const size_t entry1 = 12 + 16;  // the second entry
  // The wrap case needs a 64-bit sum: in 32 bits, an offset of 44 plus 0xFFFFFFF0 gives 28, which
  // looks in range. A cut to 30 bytes ends inside the second entry, which spans bytes 28 to 43,
  // and one to 8 bytes is shorter than the 12-byte header.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> damage;
  } cases[] = {
      {"offset past the file", [&](auto* b) { testing::PutU32At(b, entry1 + 8, static_cast<uint32_t>(b->size()) + 4); }},
      {"length past the file", [&](auto* b) { testing::PutU32At(b, entry1 + 12, static_cast<uint32_t>(b->size())); }},
      {"offset + length wraps", [&](auto* b) { testing::PutU32At(b, entry1 + 12, 0xFFFFFFF0u); }},
      {"cut inside a table", [&](auto* b) { b->resize(b->size() - 6); }},
      {"cut inside the directory", [&](auto* b) { b->resize(30); }},
      {"head under 54 bytes", [&](auto* b) { testing::PutU32At(b, 12 + 12, 53); }},
      {"no header", [&](auto* b) { b->resize(8); }},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so one kind of damage can't hide another.
    auto bytes = good;
    c.damage(&bytes);
    MemoryFont f(bytes);
    EXPECT_EQ(CodeOf([&] { f.font.ReadDirectory(); }), kErrRange) << c.what;
    // Even when the first entry is good, nothing of it may remain after the failure.
    EXPECT_EQ(f.font.TableCount(), 0) << c.what;
  }
  // A table whose offset equals the stream's size (and length 0) is fine.
  auto edge = good;
  // Offset plus length then equals the file size exactly, so the bound is inclusive.
  testing::PutU32At(&edge, entry1 + 8, static_cast<uint32_t>(edge.size()));
  testing::PutU32At(&edge, entry1 + 12, 0);
  MemoryFont f(edge);
  EXPECT_EQ(f.font.ReadDirectory(), 2);
  // A font offset past the file.
  MemoryFont g(good);
  // At this offset not a single header byte is left to read.
  g.font.fontOffset = static_cast<uint32_t>(good.size());
  EXPECT_EQ(CodeOf([&] { g.font.ReadDirectory(); }), kErrRange);
}

TEST(Sfnt, RepeatedTagKeepsTheFirst) {
  MemoryFont f(BuildSfnt({{"head", HeadBytes()}, {"abcd", Bytes({1, 1, 1, 1})}, {"abcd", Bytes({2, 2, 2, 2})}}));
  // Three entries go in and two are counted: the repeat is dropped while reading, not later when
  // writing.
  EXPECT_EQ(f.font.ReadDirectory(), 2);
  f.font.WriteFont(0);
  const auto w = f.Written();
  const auto dir = testing::ReadDir(w);
  ASSERT_EQ(dir.size(), 2u);
  ASSERT_EQ(dir[0].tag, "abcd");
  // In tag order 'abcd' comes before 'head', so it is entry 0. A first byte of 2 would mean the
  // later table had won.
  EXPECT_EQ(w[dir[0].offset], 1);
  EXPECT_EQ(testing::Sum(w.data(), w.size()), 0xB1B0AFBAu);
}

TEST(Sfnt, CollectionOffsetsAreChecked) {
  auto single = BuildSfnt({{"head", HeadBytes()}});
  // The collection header is the tag, version 1.0, a count of 2 and two offsets. It takes 12 + 2 *
  // 4 = 20 bytes, so the font appended below starts at 20. Both members name that same font, and
  // both are returned.
  std::vector<uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 20, 0, 0, 0, 20};
  ttc.insert(ttc.end(), single.begin(), single.end());
  TTF_FILE_RAM in(ttc.data(), static_cast<int64_t>(ttc.size()));
  EXPECT_EQ(OTF_FONT::MemberOffsets(&in), (std::vector<uint32_t>{20, 20}));
  // Byte 16 holds the second offset. The first is still good, yet the whole list is refused.
  testing::PutU32At(&ttc, 16, static_cast<uint32_t>(ttc.size()));
  TTF_FILE_RAM bad(ttc.data(), static_cast<int64_t>(ttc.size()));
  EXPECT_EQ(CodeOf([&] { OTF_FONT::MemberOffsets(&bad); }), kErrRange);
  // Four bytes for each offset make 0x40000000 * 4 = 2^32, which is 0 in 32-bit arithmetic, so the
  // size test must not be fooled by the product.
  testing::PutU32At(&ttc, 8, 0x40000000u);  // a count near 2^32 / 4
  TTF_FILE_RAM huge(ttc.data(), static_cast<int64_t>(ttc.size()));
  EXPECT_EQ(CodeOf([&] { OTF_FONT::MemberOffsets(&huge); }), kErrRange);
  // A file without the 'ttcf' tag counts as one font at offset 0, so callers can loop over the
  // result for both kinds of file.
  TTF_FILE_RAM plain(single.data(), static_cast<int64_t>(single.size()));
  EXPECT_EQ(OTF_FONT::MemberOffsets(&plain), (std::vector<uint32_t>{0}));
}

TEST(Sfnt, WriteOrderVersionAndSecondWrite) {
  // The tables are given out of write order, so the order found later must come from WriteFont and
  // not from the input.
  MemoryFont f(BuildSfnt({{"zzzz", Bytes({9})},
                          {"GSUB", Bytes({7, 7})},
                          {"cmap", Bytes({3, 3, 3})},
                          {"head", HeadBytes()},
                          {"CFF ", Bytes({1, 2, 3, 4})}}));
  ASSERT_EQ(f.font.ReadDirectory(), 5);
  // FindTable returns a base pointer. The cast shows that reading the directory created the
  // specific class for 'head', with its fields already parsed.
  auto* head = dynamic_cast<TABLE_HEAD*>(f.font.FindTable("head"));
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->unitsPerEm, 1000);
  EXPECT_EQ(head->magicNumber, 0x5F0F3CF5u);
  f.font.WriteFont(0);
  const auto first = f.Written();
  CheckWritten(f.bytes, 0, first, "memory font");
  const auto dir = testing::ReadDir(first);
  std::map<std::string, uint32_t> at;
  for (const auto& e : dir) at[e.tag] = e.offset;
  EXPECT_LT(at["head"], at["cmap"]);
  EXPECT_LT(at["cmap"], at["GSUB"]);
  EXPECT_LT(at["GSUB"], at["CFF "]);  // unlisted tags come last
  EXPECT_LT(at["GSUB"], at["zzzz"]);
  EXPECT_EQ(testing::U32At(first, 0), 0x4F54544Fu);  // 'CFF ' gives 'OTTO'
  // Writing again copies the same bytes: source offsets are kept apart.
  TTF_FILE_RAM again;
  // Only the output changes; the same table objects are written again. If the first write had
  // replaced their source offsets with the new ones, this copy would read the wrong bytes.
  f.font.output = &again;
  f.font.WriteFont(0);
  const auto* p = static_cast<const uint8_t*>(again.Data());
  EXPECT_TRUE(first == std::vector<uint8_t>(p, p + again.Size()));
  // A TrueType font gets 1.0 unless the flag asks for 'OTTO'.
  MemoryFont tt(BuildSfnt({{"head", HeadBytes()}, {"glyf", Bytes({0, 0, 0, 0})}}));
  tt.font.ReadDirectory();
  tt.font.WriteFont(0);
  EXPECT_EQ(testing::U32At(tt.Written(), 0), 0x00010000u);
  // This goes to the same stream as the write before it, and the version is read at byte 0, so a
  // write has to start again from the beginning of the stream.
  tt.font.WriteFont(1);
  EXPECT_EQ(testing::U32At(tt.Written(), 0), 0x4F54544Fu);
}

TEST(Sfnt, MisusedContainerFailsClearly) {
  OTF_FONT font;
  EXPECT_EQ(CodeOf([&] { font.ReadDirectory(); }), kErrNoSourceStream);
  EXPECT_EQ(CodeOf([&] { font.WriteFont(0); }), kErrNoOutputStream);
  TTF_FILE_RAM out;
  // This table was never added to a font, so it has no way to reach a source stream.
  OTF_TABLE loose(OT_TAG("abcd"));
  EXPECT_EQ(CodeOf([&] { loose.Write(&out); }), kErrNoOwnerFont);
  OTF_TABLE* mem = font.CreateTable(OT_TAG("abcd"));
  font.AddTable(mem);
  // The state is set by hand. A plain OTF_TABLE has no memory form to write, so claiming one is an
  // error even before the missing source matters.
  mem->state = kTableInMemory;
  EXPECT_EQ(CodeOf([&] { mem->Write(&out); }), kErrTableNotInSource);
  // Now the state is right for copying, but the font has no source to copy from.
  mem->state = kTableInSource;
  EXPECT_EQ(CodeOf([&] { mem->Write(&out); }), kErrNoSourceStream);
  OTF_BINARY_TABLE orphan(OT_TAG("abcd"), nullptr, 0, 0);
  // The stream is null as well, yet the error is about the owner, so the owner is tested first.
  EXPECT_EQ(CodeOf([&] { orphan.Write(nullptr); }), kErrNoOwnerFont);
  TABLE_HEAD head;
  EXPECT_EQ(CodeOf([&] { head.Read(nullptr); }), kErrNoOwnerFont);
  // The base parses nothing and has no memory form: unknown tables are copied.
  EXPECT_EQ(loose.Read(nullptr), 0);
  EXPECT_EQ(loose.ComputeLength(), 0u);
  EXPECT_EQ(loose.offset + loose.length + loose.checksum, 0u);
  EXPECT_EQ(loose.state, 0);
  // The length of 'head' is fixed and doesn't depend on anything having been read.
  EXPECT_EQ(head.ComputeLength(), 54u);
  EXPECT_EQ(orphan.state, kTableInMemory);
  // A block not owned outlives its table.
  uint8_t kept[4] = {1, 2, 3, 4};
  { OTF_BINARY_TABLE borrowed(OT_TAG("abcd"), kept, 4, 0); }
  EXPECT_EQ(kept[3], 4);
}

TEST(Sfnt, TruncatedSourceFailsOnWrite) {
  // The 5000-byte table is longer than the 100 bytes cut off below, so the directory and 'head'
  // stay intact and the failure comes from the copy.
  auto bytes = BuildSfnt({{"head", HeadBytes()}, {"abcd", std::vector<uint8_t>(5000, 7)}});
  MemoryFont f(bytes);
  ASSERT_EQ(f.font.ReadDirectory(), 2);
  // The source shrinks after its directory was read: the copy sees a short
  // read and fails instead of writing a damaged table.
  TTF_FILE_RAM shorter(bytes.data(), static_cast<int64_t>(bytes.size()) - 100);
  f.font.source = &shorter;
  EXPECT_EQ(CodeOf([&] { f.font.WriteFont(0); }), kErrRange);
  // Saving to a file leaves the old file as it was.
  const std::string folder = testing::MakeTempFolder();
  const std::string path = folder + "/kept.ttf";
  { std::ofstream(path) << "old"; }
  // SaveFont must write elsewhere first and replace the target only on success; opening the target
  // directly would already have destroyed the old content.
  EXPECT_EQ(CodeOf([&] { f.font.SaveFont(path.c_str(), 0); }), kErrRange);
  EXPECT_EQ(testing::ReadAll(path), Bytes({'o', 'l', 'd'}));
  // Only kept.ttf may remain, so the failed save also has to remove its work file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "work file left behind";
  testing::RemoveTree(folder);
}

TEST(Sfnt, AddEmptyGSUB) {
  // An empty GSUB is added just when GPOS is present and GSUB is not. The return value is the
  // number of tables added.
  struct Case {
    std::vector<std::string> tags;
    int added;
  } cases[] = {{{"GPOS"}, 1}, {{"GPOS", "GSUB"}, 0}, {{"cmap"}, 0}};
  for (const auto& c : cases) {
    OTF_FONT font;
    // Only the tags matter to this decision, so the tables have no data and own nothing.
    for (const auto& t : c.tags) font.AddTable(new OTF_BINARY_TABLE(OT_TAG(t.c_str()), nullptr, 0, 0));
    EXPECT_EQ(font.AddEmptyGSUB(), c.added);
    EXPECT_EQ(font.TableCount(), static_cast<int>(c.tags.size()) + c.added);
  }
  uint32_t length = 0;
  // The caller owns the returned array; the array form of unique_ptr releases it with delete[].
  std::unique_ptr<uint8_t[]> copy(NewEmptyLayoutTable(&length));
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(std::memcmp(copy.get(), EMPTY_LAYOUT_TABLE, 16), 0);
  // The list is 30 tags of four characters each, without separators, so a tag's position is its
  // place in the string divided by four.
  EXPECT_EQ(std::string(TABLE_WRITE_ORDER).size(), 120u);
  EXPECT_EQ(WriteOrderPosition(OT_TAG("cvt ")), 13);
  EXPECT_EQ(WriteOrderPosition(OT_TAG("DSIG")), 29);
  // The last listed tag has position 29, so 30 is what a tag outside the list gets.
  EXPECT_EQ(WriteOrderPosition(OT_TAG("CFF ")), 30);
}

// --- real fonts ------------------------------------------------------------------------

struct RealFont {
  std::string file;
  std::string path;
};

class SfntFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    KIP_REQUIRE_PYTHON_MODULE("fontTools");
    std::vector<RealFont> found;
    // The order is relied on: one test takes fonts[1] as the Liberation font.
    for (const char* file : {"DejaVuSans.ttf", "LiberationSans-Regular.ttf", "NimbusSans-Regular.otf",
                             "NotoSansCJK-Regular.ttc"}) {
      std::string path;
      KIP_REQUIRE_FONT(path, file);
      found.push_back({file, path});
    }
    fonts = found;
    folder = testing::MakeTempFolder();
    ASSERT_FALSE(folder.empty());
  }
  void TearDown() override { testing::RemoveTree(folder); }

  // Runs the Python script on the given files and returns its output. A nonzero exit status is
  // recorded as a failure, but the output is still returned for the caller to compare. Paths are
  // quoted because the command is a single string.
  std::string Oracle(const std::string& mode, const std::vector<std::string>& paths) {
    std::string command = std::string(kip::testing::Python()) + " " + KIP_TEST_DATA_DIR "/sfnt_oracle.py " + mode;
    for (const auto& p : paths) command += " " + testing::Quote(p);
    int status = 0;
    std::string out = testing::Run(command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
  }

  std::vector<RealFont> fonts;
  std::string folder;
};

TEST_F(SfntFonts, DirectoriesMatchFontTools) {
  std::vector<std::string> paths;
  for (const auto& f : fonts) paths.push_back(f.path);
  const std::string expected = Oracle("directory", paths);
  std::ostringstream got;
  int members = 0;
  for (const auto& f : fonts) {
    TTF_FILE_BUFFERED in(f.path.c_str(), kOpenRead);
    const auto offsets = OTF_FONT::MemberOffsets(&in);
    // All faces of a collection share one stream, and fontOffset alone selects the directory to
    // read. The member count runs on across the files.
    for (size_t m = 0; m < offsets.size(); ++m, ++members) {
      OTF_FONT font;
      font.source = &in;
      font.fontOffset = offsets[m];
      font.ReadDirectory();
      for (int i = 0; i < font.TableCount(); ++i) {
        const OTF_TABLE* t = font.Table(i);
        std::string tag = t->tag.Text().data();
        // Tags are padded with spaces, and spaces also separate the fields of a line. 'cvt '
        // becomes 'cvt_', so each line keeps its six fields.
        for (char& c : tag) c = c == ' ' ? '_' : c;
        char sum[16];
        std::snprintf(sum, sizeof sum, "%08x", t->checksum);
        got << f.path << ' ' << m << ' ' << tag << ' ' << t->offset << ' ' << t->length << ' ' << sum << '\n';
      }
    }
  }
  EXPECT_EQ(members, 13);  // three fonts and the ten faces of the collection
  // fontTools lists a directory in its own order: compare sorted lines.
  auto sorted = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted(got.str()), sorted(expected));
}

TEST_F(SfntFonts, WrittenFontsEqualTheirSourcesAndPassTheOracles) {
  std::vector<std::string> written;
  for (const auto& f : fonts) {
    const auto source = testing::ReadAll(f.path);
    TTF_FILE_BUFFERED in(f.path.c_str(), kOpenRead);
    const auto offsets = OTF_FONT::MemberOffsets(&in);
    // Every face's directory is compared above; the collection is written
    // through its first face.
    for (size_t m = 0; m < 1; ++m) {
      OTF_FONT font;
      font.source = &in;
      font.fontOffset = offsets[m];
      font.ReadDirectory();
      // One face of a collection is saved as a font of its own, so the .ttc name gets .otf added,
      // while single fonts keep their extension.
      const std::string out = folder + "/" + std::to_string(m) + "-" + f.file + (offsets.size() > 1 ? ".otf" : "");
      ASSERT_EQ(font.SaveFont(out.c_str(), 0), 0);
      const auto bytes = testing::ReadAll(out);
      // The offset selects the same face in the source that was written.
      CheckWritten(source, offsets[m], bytes, out);
      written.push_back(out);
    }
  }
  const std::string verdict = Oracle("check", written);
  // The newline in the search text makes the whole path match, not just the beginning of a longer
  // one.
  for (const auto& w : written) EXPECT_NE(verdict.find("ok " + w + "\n"), std::string::npos) << verdict;
  std::string ots;
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  for (const auto& w : written) {
    int status = 0;
    // Error output is joined to normal output so that the tool's messages appear in the failure
    // text.
    const std::string log = testing::Run(ots + " " + testing::Quote(w) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << w << "\n" << log;
  }
}

TEST_F(SfntFonts, EditedCopiesPassTheOracles) {
  std::string ots, shape;
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  KIP_REQUIRE_TOOL(shape, "hb-shape");
  const std::string liberation = fonts[1].path;
  TTF_FILE_BUFFERED in(liberation.c_str(), kOpenRead);

  // 'name' replaced by a binary table of its own bytes.
  OTF_FONT renamed;
  renamed.source = &in;
  renamed.ReadDirectory();
  const int nameIndex = renamed.FindTableIndex("name");
  ASSERT_GE(nameIndex, 0);
  const OTF_TABLE* name = renamed.Table(nameIndex);
  const auto source = testing::ReadAll(liberation);
  uint8_t* block = new uint8_t[name->length];
  // Since the replacement holds the same bytes, the written file can be checked in full against
  // the source, although this table now comes from memory.
  std::memcpy(block, source.data() + name->offset, name->length);
  // The arguments are evaluated before the call, so name->length is read while the old table is
  // still in place. The pointer isn't used afterwards.
  renamed.ReplaceTable(nameIndex, new OTF_BINARY_TABLE(OT_TAG("name"), block, name->length, 1));
  const std::string a = folder + "/renamed.ttf";
  renamed.SaveFont(a.c_str(), 0);
  CheckWritten(source, 0, testing::ReadAll(a), a);

  // Without GSUB, then given the empty one.
  OTF_FONT bare;
  bare.source = &in;
  bare.ReadDirectory();
  const int gsub = bare.FindTableIndex("GSUB");
  ASSERT_GE(gsub, 0);
  // AddEmptyGSUB does nothing without GPOS, so the font must have one for the step below to mean
  // anything.
  ASSERT_GE(bare.FindTableIndex("GPOS"), 0);
  // The table is freed before its slot is removed. In the other order the index would no longer
  // refer to it.
  delete bare.Table(gsub);
  bare.tables.Delete(gsub);
  EXPECT_EQ(bare.AddEmptyGSUB(), 1);
  const std::string b = folder + "/emptygsub.ttf";
  bare.SaveFont(b.c_str(), 0);
  const auto bytesB = testing::ReadAll(b);
  // CheckWritten doesn't fit here because GSUB differs from the source on purpose; the sum still
  // proves that the adjustment was computed for the new content.
  EXPECT_EQ(testing::Sum(bytesB.data(), bytesB.size()), 0xB1B0AFBAu);

  const std::string verdict = Oracle("check", {a, b});
  // The whole output is compared, so an extra message or a changed order fails too.
  EXPECT_EQ(verdict, "ok " + a + "\nok " + b + "\n");
  for (const auto& w : {a, b}) {
    int status = 0;
    const std::string log = testing::Run(ots + " " + testing::Quote(w) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << w << "\n" << log;
    const std::string shaped = testing::Run(shape + " " + testing::Quote(w) + " 'office fin' 2>&1", &status);
    EXPECT_EQ(status, 0) << shaped;
    // Searching backward from position 0 tests only the start of the text. The glyph list of
    // hb-shape opens with a bracket, so a leading warning or error would fail.
    EXPECT_EQ(shaped.rfind("[", 0), 0u) << shaped;
  }
}

}  // namespace
}  // namespace eng
