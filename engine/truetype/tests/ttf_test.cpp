// The sfnt container on small fonts laid out by the tests: directory
// reading, damaged input, write order, the directory, checksums and safe
// saving.
#include "kip/engine/truetype/ttf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/engine/memory.h"
#include "support/sfnt_builder.h"
#include "support/sfnt_checks.h"

namespace eng {
namespace {

using testing::BigEndian16;
using testing::MakeSfnt;
using testing::SfntEntry;
using testing::TableBytes;
using testing::WithoutAdjustment;

// The buffer holds the four tag characters and a terminator.
std::string TagOf(uint32_t tag) {
  char text[5];
  TTTagText(tag, text);
  return text;
}

// Seeds count up from 1 by position, so a test can recompute the contents it expects: the fifth
// table of size 3 holds TableBytes(3, 5). Entries that the reader later drops still use up a seed.
std::vector<SfntEntry> Entries(const std::vector<std::pair<std::string, size_t>>& tables) {
  std::vector<SfntEntry> entries;
  uint8_t seed = 1;
  for (const auto& [tag, size] : tables) entries.push_back({tag, TableBytes(size, seed++)});
  return entries;
}

// Reads a font from bytes; the stream lives with the reader.
struct ReaderTtf {
  // Must stay declared before stream: members are initialised in declaration order, and stream is
  // given a pointer into this vector.
  std::vector<uint8_t> bytes;
  TTF_FILE_RAM stream;
  TTF font{TTF::kLoadRawTables};
  // Empty input is passed as a null pointer explicitly, since data() of an empty vector may or may
  // not be null. The NotAFont test expects kTTNoStream for it.
  explicit ReaderTtf(std::vector<uint8_t> b, uint32_t fontOffset = 0)
      : bytes(std::move(b)), stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int64_t>(bytes.size())) {
    font.fontOffset = fontOffset;
  }
  int32_t Read() { return font.ReadFrom(&stream); }
};

// A missing table, an unread one and an empty one all give an empty vector, so tests that care
// about the difference check the pointer, loaded or length as well.
std::vector<uint8_t> Raw(const TTF_TABLE* t) {
  return t == nullptr || t->rawData == nullptr ? std::vector<uint8_t>{}
                                               : std::vector<uint8_t>(t->rawData, t->rawData + t->rawLength);
}

// Returns whatever reached the stream, even after a failed write; callers that care pass error or
// look at errorCode. The output pointers of the font and its tables are cleared because the stream
// is local and dies on return.
std::vector<uint8_t> WriteToMemory(TTF& font, int32_t* error = nullptr) {
  TTF_FILE_RAM out;
  font.WriteTo(&out);
  if (error != nullptr) *error = font.errorCode;
  font.output = nullptr;
  for (int32_t i = 0; i < font.childCount; ++i) font.Table(i)->output = nullptr;
  const auto* p = static_cast<const uint8_t*>(out.Data());
  return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + out.Size());
}

TEST(TTFDirectory, TablesByKindRawTablesAndDroppedTags) {
  ReaderTtf r(MakeSfnt(Entries({{"head", 54}, {"GSUB", 10}, {"maxp", 6}, {";wrk", 8}, {"zzzz", 3}, {"cvt ", 4},
                             {"bdat", 9}, {"mort", 5}, {"head", 12}, {"bhed", 54}})));
  ASSERT_EQ(r.Read(), 1);
  EXPECT_EQ(r.font.status, kTTRead);
  std::vector<std::string> tags;
  for (int32_t i = 0; i < r.font.childCount; ++i) tags.push_back(TagOf(r.font.Table(i)->tag));
  // ';wrk' is dropped, and of two 'head' entries the first is the table.
  EXPECT_EQ(tags, (std::vector<std::string>{"head", "GSUB", "maxp", "zzzz", "cvt ", "bdat", "mort", "bhed"}));
  // The second 'head' entry is 12 bytes long, so 54 proves that the first one was kept.
  EXPECT_EQ(r.font.head()->length, 54u);
  EXPECT_EQ(r.font.maxp()->tag, TTTag("maxp"));
  EXPECT_EQ(r.font.cvt()->tag, TTTag("cvt "));
  EXPECT_EQ(r.font.EBDT()->tag, TTTag("bdat"));  // read as embedded bitmaps, kept under its own tag
  EXPECT_EQ(r.font.bhed()->tag, TTTag("bhed"));
  // GSUB is held as a raw table, so the look-up by kind gives null and only GetRawTable finds it.
  // GSUB, zzzz and mort make up the three raw tables counted below.
  EXPECT_EQ(r.font.GetTable(kKindGSUB), nullptr);
  EXPECT_EQ(r.font.GetTable(31), nullptr);
  ASSERT_EQ(r.font.rawCount, 3);
  EXPECT_EQ(r.font.GetRawTable(TTTag("GSUB")), r.font.Table(1));
  EXPECT_EQ(r.font.GetRawTable(TTTag("mort")), r.font.Table(6));
  EXPECT_EQ(Raw(r.font.GetRawTable(TTTag("zzzz"))), TableBytes(3, 5));
  for (int32_t i = 0; i < r.font.childCount; ++i) EXPECT_TRUE(r.font.Table(i)->loaded) << i;
  EXPECT_EQ(r.font.errorCode, kTTNoError);

  // A second read changes nothing.
  r.font.Table(0)->SetRawData("x", 1);
  EXPECT_EQ(r.font.ReadDirectory(&r.stream, 0), 1);
  EXPECT_EQ(r.font.Table(0)->rawLength, 1u);

  // Removing a table moves the later ones, and the look-ups with them.
  r.font.RemoveTable(kKindMaxp);
  EXPECT_EQ(r.font.maxp(), nullptr);
  EXPECT_EQ(r.font.cvt()->tag, TTTag("cvt "));
  EXPECT_EQ(r.font.GetRawTable(TTTag("zzzz"))->tag, TTTag("zzzz"));
  EXPECT_EQ(r.font.GetRawTable(TTTag("GSUB"))->tag, TTTag("GSUB"));
}

TEST(TTFDirectory, NotAFont) {
  const std::vector<SfntEntry> good = Entries({{"head", 54}, {"maxp", 6}});
  // The second argument of MakeSfnt overrides the table count in the header, so the large counts
  // claim far more tables than the two that are present.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"no maxp", MakeSfnt(Entries({{"head", 54}, {"cmap", 6}}))},
      {"no tables", MakeSfnt({}, 0)},
      {"1025 tables", MakeSfnt(good, 1025)},
      {"65535 tables", MakeSfnt(good, 65535)},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    ReaderTtf r(c.bytes);
    EXPECT_EQ(r.Read(), 0) << c.name;
    EXPECT_EQ(r.font.errorCode, c.bytes.empty() ? kTTNoStream : kTTShortTransfer) << c.name;
    EXPECT_NE(r.font.status, kTTRead) << c.name;
    // A new font already has tables of its own. A rejected directory must leave them in place, so
    // head() is not null here and its status is unchanged.
    EXPECT_EQ(r.font.head()->status, kTTInitialised) << c.name;  // still the new font's
    EXPECT_FALSE(r.font.headerRead) << c.name;
  }

  // Mode 1 asks for a "CID " table instead of 'maxp'.
  ReaderTtf cid(MakeSfnt(Entries({{"head", 54}, {"CID ", 8}})));
  // The same font is tried twice: a refused directory does not count as read, so the second call
  // really parses it again.
  EXPECT_EQ(cid.font.ReadDirectory(&cid.stream, 0), 0);
  EXPECT_EQ(cid.font.ReadDirectory(&cid.stream, 1), 1);
  EXPECT_EQ(Raw(cid.font.GetRawTable(TTTag("CID "))), std::vector<uint8_t>{});
  // ReadDirectory alone loads no table data, hence the empty result above. The argument is a child
  // index, and "CID " is child 1.
  EXPECT_EQ(cid.font.ReadTable(1), 1);
  EXPECT_EQ(Raw(cid.font.GetRawTable(TTTag("CID "))), TableBytes(8, 2));

  // Cut at every offset of the header and the directory.
  const std::vector<uint8_t> whole = MakeSfnt(good);
  // The header takes 12 bytes and each entry 16, so two tables give cuts 0 to 43. At 44 the
  // directory would be complete, which is a different case.
  for (size_t cut = 0; cut < 12 + 16 * good.size(); ++cut) {
    ReaderTtf r(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
    EXPECT_EQ(r.Read(), 0) << cut;
    EXPECT_NE(r.font.errorCode, kTTNoError) << cut;
  }
}

TEST(TTFDirectory, DamagedTablesAreReportedAndTheRestIsRead) {
  std::vector<SfntEntry> entries = Entries({{"head", 54}, {"maxp", 6}, {"aaaa", 8}, {"bbbb", 8}, {"cccc", 8}});
  entries[2].lie = true;  // reaches past the end
  entries[2].offset = 200;
  entries[2].length = 0x10000;
  entries[3].lie = true;  // offset + length overflows 32 bits
  // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would look like a valid end inside the file.
  entries[3].offset = 0xFFFFFFF0;
  entries[3].length = 0x20;
  entries[4].lie = true;  // 4 GB
  // The offset lies inside the file, so only the length can give this entry away.
  entries[4].offset = 12;
  entries[4].length = 0xFFFFFFFF;
  ReaderTtf r(MakeSfnt(entries));
  EXPECT_EQ(r.Read(), 0);
  // The last damaged table is 4 GB long: had a block been asked for it,
  // the error would be memory (1), not the damage (4).
  EXPECT_EQ(r.font.errorCode, kTTShortTransfer);
  EXPECT_TRUE(r.font.head()->loaded);
  EXPECT_TRUE(r.font.maxp()->loaded);
  for (uint32_t tag : {TTTag("aaaa"), TTTag("bbbb"), TTTag("cccc")}) {
    const TTF_TABLE* t = r.font.GetRawTable(tag);
    EXPECT_FALSE(t->loaded);
    EXPECT_EQ(t->rawData, nullptr);
  }
  // Written back, a damaged table is empty.
  const std::vector<uint8_t> out = WriteToMemory(r.font);
  ReaderTtf again(out);
  ASSERT_EQ(again.Read(), 1);
  // The directory claimed 0x10000 bytes for this table, but the written length follows the data
  // actually held, which is none.
  EXPECT_EQ(again.font.GetRawTable(TTTag("aaaa"))->length, 0u);
  // Writing fills in the checksum adjustment inside 'head', so both sides are compared without
  // that field.
  EXPECT_EQ(WithoutAdjustment(Raw(again.font.head())), WithoutAdjustment(TableBytes(54, 1)));
}

TEST(TTFDirectory, PartialReadsAndCollectionMembers) {
  const auto member0 = Entries({{"head", 54}, {"maxp", 6}, {"name", 20}, {"OS/2", 96}, {"glyf", 40}});
  // Seeds start again at 1 for each member, so this cmap holds TableBytes(12, 2).
  const auto member1 = Entries({{"maxp", 6}, {"cmap", 12}});
  const std::vector<uint8_t> ttc = testing::MakeCollection({member0, member1});
  // The constructor takes a mutable pointer, but this stream is only read from.
  TTF_FILE_RAM stream(const_cast<uint8_t*>(ttc.data()), static_cast<int64_t>(ttc.size()));
  uint32_t offsets[4] = {};
  ASSERT_EQ(ReadCollectionOffsets(&stream, offsets, 4), 2);

  TTF first{TTF::kLoadRawTables};
  first.fontOffset = offsets[0];
  // Loads head, maxp, name and OS/2. The other tables are known from the directory but hold no
  // data until they are asked for, as glyf is below.
  ASSERT_EQ(first.ReadBasicTables(&stream), 1);
  EXPECT_TRUE(first.head()->loaded && first.maxp()->loaded && first.name()->loaded && first.OS2()->loaded);
  EXPECT_FALSE(first.glyf()->loaded);
  EXPECT_EQ(first.ReadTableOfKind(kKindGlyf), 1);
  EXPECT_EQ(Raw(first.glyf()), TableBytes(40, 5));

  TTF second{TTF::kLoadRawTables};
  second.fontOffset = offsets[1];
  ASSERT_EQ(second.ReadFrom(&stream), 1);
  EXPECT_EQ(Raw(second.cmap()), TableBytes(12, 2));
  // This member has no 'head', so the one a new font starts with must not survive the read. 'maxp'
  // alone is enough for the font to be accepted.
  EXPECT_EQ(second.head(), nullptr);

  // Damaged collection headers.
  std::vector<uint8_t> past = ttc;
  // Member offsets start at byte 12 and take four bytes each, so member 1 occupies bytes 16 to 19.
  // Setting its first byte to 0x7F puts it near 2 GB.
  past[12 + 4 + 3] = 0xF0;  // member 1 far past the end
  past[12 + 4] = 0x7F;
  std::vector<uint8_t> many = ttc;
  // The count is the big-endian word at bytes 8 to 11: 2 becomes 0x01000002 here, and clearing
  // byte 11 below makes it 0.
  many[8] = 0x01;  // 16 million members
  std::vector<uint8_t> none = ttc;
  none[11] = 0;
  for (std::vector<uint8_t>* bad : {&past, &many, &none}) {
    TTF_FILE_RAM s(bad->data(), static_cast<int64_t>(bad->size()));
    EXPECT_EQ(ReadCollectionOffsets(&s, offsets, 4), -1);
  }
  std::vector<uint8_t> plain = MakeSfnt(member1);
  TTF_FILE_RAM s(plain.data(), static_cast<int64_t>(plain.size()));
  // A plain font is not an error: it gives 0, where a damaged collection gives -1.
  EXPECT_EQ(ReadCollectionOffsets(&s, offsets, 4), 0);

  // A member offset past the end of the file.
  TTF beyond{TTF::kLoadRawTables};
  beyond.fontOffset = static_cast<uint32_t>(ttc.size()) + 100;
  EXPECT_EQ(beyond.ReadFrom(&stream), 0);
  EXPECT_EQ(beyond.errorCode, kTTShortTransfer);
}

TEST(TTFWrite, SearchFieldsFollowTheTableCount) {
  // With p the largest power of two not above the table count n, searchRange is 16p, entrySelector
  // is log2(p) and rangeShift is 16n - 16p. For 12 tables p is 8, which gives 128, 3 and 192 - 128
  // = 64.
  const struct {
    int tables;
    uint16_t searchRange, entrySelector, rangeShift;
  } cases[] = {{1, 16, 0, 0}, {2, 32, 1, 0}, {3, 32, 1, 16}, {12, 128, 3, 64}, {16, 256, 4, 0}, {33, 512, 5, 16}};
  for (const auto& c : cases) {
    TTF font{TTF::kLoadRawTables};
    // A new font comes with ten tables, which would spoil the count. The kind look-up is zeroed
    // along with them so that it refers to no removed child.
    font.ClearChildren();
    std::fill(std::begin(font.kindIndex), std::end(font.kindIndex), 0);
    for (int i = 0; i < c.tables; ++i) {
      // Adding i to the tag value gives every table a different tag.
      auto* t = new TTF_TABLE(TTTag("t000") + static_cast<uint32_t>(i), &font, 0, 0, 0);
      t->SetRawData("abc", 3);
      font.AddChild(t);
    }
    const std::vector<uint8_t> out = WriteToMemory(font);
    ASSERT_GE(out.size(), 12u) << c.tables;
    EXPECT_EQ(BigEndian16(&out[4]), c.tables);
    EXPECT_EQ(BigEndian16(&out[6]), c.searchRange) << c.tables;
    EXPECT_EQ(BigEndian16(&out[8]), c.entrySelector) << c.tables;
    EXPECT_EQ(BigEndian16(&out[10]), c.rangeShift) << c.tables;
  }
}

TEST(TTFWrite, OrderAlignmentPaddingAndChecksums) {
  // Directory order of the input is scrambled on purpose.
  const auto entries = Entries({{"zzzz", 7}, {"glyf", 30}, {"cvt ", 6}, {"loca", 10}, {"BASE", 5}, {"maxp", 6},
                                {"OS/2", 96}, {"fpgm", 3}, {"cmap", 13}, {"head", 54}, {"GSUB", 11}, {"DSIG", 8}});
  ReaderTtf r(MakeSfnt(entries));
  ASSERT_EQ(r.Read(), 1);
  const std::vector<uint8_t> out = WriteToMemory(r.font);
  ASSERT_EQ(r.font.errorCode, kTTNoError);
  const testing::WrittenSfnt w = testing::InspectWrittenSfnt(out);
  EXPECT_EQ(w.problem, "");
  // The directory is sorted by tag bytes, so capitals come before small letters whatever the input
  // order was.
  EXPECT_EQ(w.directory, (std::vector<std::string>{"BASE", "DSIG", "GSUB", "OS/2", "cmap", "cvt ", "fpgm", "glyf",
                                                   "head", "loca", "maxp", "zzzz"}));
  // The data follows an order of its own, neither that of the input nor that of the directory:
  // 'head' comes first and 'DSIG' last.
  EXPECT_EQ(w.written, (std::vector<std::string>{"head", "maxp", "OS/2", "cmap", "fpgm", "cvt ", "glyf", "loca",
                                                 "GSUB", "BASE", "zzzz", "DSIG"}));
  for (const SfntEntry& e : entries)
    EXPECT_EQ(w.tables.at(e.tag), e.tag == "head" ? WithoutAdjustment(e.bytes) : e.bytes) << e.tag;
  // A 6-byte table is followed by two zero bytes that its checksum counts.
  const uint32_t cvt = r.font.cvt()->offset;
  EXPECT_EQ(out[cvt + 6], 0);
  EXPECT_EQ(out[cvt + 7], 0);
}

TEST(TTFWrite, NewFontsUnreadTablesAndFailures) {
  // A new font writes its ten tables, empty.
  TTF font{TTF::kLoadRawTables};
  std::vector<uint8_t> out = WriteToMemory(font);
  ASSERT_EQ(font.errorCode, kTTNoError);
  EXPECT_EQ(BigEndian16(&out[4]), 10);
  // 12 header bytes and ten 16-byte entries, with no table data after them.
  EXPECT_EQ(out.size(), 12u + 160u);

  // Tables of a directory that were never read write nothing.
  const auto entries = Entries({{"head", 54}, {"maxp", 6}, {"kern", 10}});
  ReaderTtf r(MakeSfnt(entries));
  // The font has no 'name' table, yet the call succeeds. It brings in the directory and leaves
  // these three tables without data.
  ASSERT_EQ(r.font.ReadNameTable(&r.stream), 1);
  out = WriteToMemory(r.font);
  ReaderTtf back(out);
  ASSERT_EQ(back.Read(), 1);
  EXPECT_EQ(back.font.kern()->length, 0u);
  // The directory gave 'head' 54 bytes, but an unread table has nothing to write and comes back
  // with length 0.
  EXPECT_EQ(back.font.head()->length, 0u);

  // A table whose read found no stream stays empty and does not stop the
  // font from being written.
  auto* orphan = new TTF_TABLE(TTTag("orph"), nullptr, 8, 0, 0);
  // The error stays on the table itself; the font written below must still report kTTNoError.
  EXPECT_EQ(orphan->ReadFrom(nullptr), 0);
  EXPECT_EQ(orphan->errorCode, kTTNoStream);
  TTF withOrphan{TTF::kLoadRawTables};
  withOrphan.AddChild(orphan);
  int32_t orphanError = -1;
  out = WriteToMemory(withOrphan, &orphanError);
  EXPECT_EQ(orphanError, kTTNoError);
  // The ten tables of a new font and the orphan.
  EXPECT_EQ(BigEndian16(&out[4]), 11);

  // No output; an output too small; a cancel from the progress callback.
  TTF lone{TTF::kLoadRawTables};
  lone.Write();
  EXPECT_EQ(lone.errorCode, kTTNoStream);
  // Even an empty new font needs 172 bytes, so 64 cannot hold the directory.
  uint8_t small[64];
  TTF_FILE_RAM cramped(small, sizeof small);
  lone.WriteTo(&cramped);
  EXPECT_EQ(lone.errorCode, kTTShortTransfer);
  ReaderTtf c(MakeSfnt(entries));
  ASSERT_EQ(c.Read(), 1);
  int calls = 0;
  // A non-zero return cancels the write. The lambda captures nothing, since state reaches it
  // through progressClient. Exactly two calls are expected, so the reports must stop at the cancel
  // and not run on through the remaining tables.
  c.font.progress = [](void* client, int32_t kind, intptr_t) {
    ++*static_cast<int*>(client);
    return kind == 1 ? 1 : 0;
  };
  c.font.progressClient = &calls;
  int32_t error = 0;
  WriteToMemory(c.font, &error);
  EXPECT_EQ(error, kTTCancelled);
  EXPECT_EQ(calls, 2);
}

TEST(TTFRead, EveryAllocationFailureIsReported) {
  const std::vector<uint8_t> bytes =
      MakeSfnt(Entries({{"head", 54}, {"maxp", 6}, {"GSUB", 100}, {"cmap", 30}, {"zzzz", 9}}));
  bool completed = false;
  // Each round lets one more allocation succeed, so the failure point moves through Read until a
  // round gets to the end. The limit of 60 only keeps the loop finite; the check after it fails if
  // no round completed.
  for (int succeed = 0; succeed < 60 && !completed; ++succeed) {
    ReaderTtf r(bytes);
    int32_t result;
    {
      // The scope covers Read alone. The reader is built before it, and the checks run after it
      // has ended, when allocations work normally again.
      AllocFailureScope limit(succeed);
      result = r.Read();
    }
    if (result == 1) {
      completed = true;
      EXPECT_EQ(Raw(r.font.GetRawTable(TTTag("zzzz"))), TableBytes(9, 5));
    } else {
      EXPECT_EQ(r.font.errorCode, kTTNoMemory) << succeed;
    }
  }
  EXPECT_TRUE(completed);
}

TEST(TTFCopy, CloneIsAnIndependentFont) {
  ReaderTtf r(MakeSfnt(Entries({{"head", 54}, {"maxp", 6}, {"zzzz", 9}})));
  ASSERT_EQ(r.Read(), 1);
  // The caller owns the copy and deletes it below through the TTObject base, while the source font
  // is still alive.
  TTObject* copy = r.font.Clone();
  ASSERT_NE(copy, nullptr);
  auto* font = dynamic_cast<TTF*>(copy);
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->TypeName(), "type_TTF");
  EXPECT_EQ(Raw(font->maxp()), TableBytes(6, 2));
  // Equal bytes in a different object: the tables are copied, not shared between the two fonts.
  EXPECT_NE(font->maxp(), r.font.maxp());
  EXPECT_EQ(Raw(font->GetRawTable(TTTag("zzzz"))), TableBytes(9, 3));
  delete copy;
}

class TTFSave : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kip_ttf_XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // The -A option lists hidden files too, so a leftover work file with a leading dot would also be
  // seen. The listing is sorted by name, and the newline is cut from each line.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    const std::string command = "ls -A '" + dir_ + "'";
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, p) != nullptr) names.emplace_back(line, std::strcspn(line, "\n"));
      ::pclose(p);
    }
    return names;
  }
  std::string dir_;
};

TEST_F(TTFSave, ReplacesTheFileOnlyWhenComplete) {
  const std::string path = dir_ + "/font.ttf";
  std::ofstream(path) << "previous";
  ReaderTtf r(MakeSfnt(Entries({{"head", 54}, {"maxp", 6}})));
  ASSERT_EQ(r.Read(), 1);

  // A table that cannot write itself: the previous file stays, no work
  // file is left behind.
  auto* broken = new TTF_TABLE(TTTag("bad "), &r.font, 0, 0, 0);
  broken->Init();
  broken->rawLength = 10;  // claims bytes it does not have
  r.font.AddChild(broken);
  EXPECT_EQ(WriteFontFile(&r.font, path.c_str()), kTTBadArgument);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous");
  EXPECT_EQ(Files(), std::vector<std::string>{"font.ttf"});
  // The stream used for saving is gone by now, so the font must not keep a pointer to it after a
  // failure.
  EXPECT_EQ(r.font.output, nullptr);

  // With length 0 the table is merely empty, so the same font can now be saved. The error from the
  // first attempt must not stick.
  broken->rawLength = 0;
  // The umask is fixed so that the expected mode does not depend on the environment: 0666 without
  // 022 is 0644. It belongs to the whole process, so the old value is put back right after the
  // save.
  const mode_t mask = ::umask(022);
  EXPECT_EQ(WriteFontFile(&r.font, path.c_str()), kTTNoError);
  ::umask(mask);
  EXPECT_EQ(Files(), std::vector<std::string>{"font.ttf"});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  TTF_FILE_BUFFERED file(path.c_str(), kOpenRead);
  TTF reread{TTF::kLoadRawTables};
  ASSERT_EQ(reread.ReadFrom(&file), 1);
  EXPECT_EQ(Raw(reread.maxp()), TableBytes(6, 2));

  // Missing folders are not created: with nowhere to open the output, saving reports kTTNoStream.
  EXPECT_EQ(WriteFontFile(&r.font, (dir_ + "/no/such/folder/font.ttf").c_str()), kTTNoStream);
}

}  // namespace
}  // namespace eng
