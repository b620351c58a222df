// The sfnt container: writing order and checksums, the two readers, the
// per-font factories, progress and the damaged directories it refuses.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/text_rules.h"
#include "kip/otf/dsig_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/open_type_font.h"
#include "kip/otf/progress.h"
#include "sfnt_builder.h"

namespace otf {
namespace {

using testing::Directory;
using testing::Get16;
using testing::Get32;
using testing::MakeSfnt;
using testing::StreamBytes;
using testing::TableBytes;
using testing::WordSum;

// Bytes climb by 3 from the seed and wrap at 256, so two tables with different seeds get different
// contents and a mix-up between them shows in a comparison.
std::vector<uint8_t> Filler(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 3);
  return b;
}

// A font of raw tables of the given tags (head parsed), as ReadRaw sees it.
std::vector<uint8_t> FontOf(uint32_t version, const std::vector<std::string>& tags) {
  std::vector<TableBytes> tables;
  // The seed moves on by 17 for every tag, head and maxp included, so a table's filler depends on
  // its place in the list. The second tag has seed 18 and gets 5 + 18 % 7 = 9 bytes. Most lengths
  // are not multiples of four, which makes the writer pad.
  uint8_t seed = 1;
  for (const std::string& t : tags) {
    if (t == "head") tables.push_back({t, testing::HeadBytes(0xDEADBEEF)});
    else if (t == "maxp") tables.push_back({t, testing::MaxpBytes(3)});
    else tables.push_back({t, Filler(5 + seed % 7, seed)});
    seed = static_cast<uint8_t>(seed + 17);
  }
  return MakeSfnt(version, tables);
}

// Deliberately not in tag order, so that a sorted directory can only come from the writer.
const std::vector<std::string> kNine = {"head", "hhea", "maxp", "hmtx", "OS/2", "name", "post", "cmap", "CFF "};

// For nine tables the largest power of two that fits is 8, so the search range is 8 * 16 = 128,
// the selector is log2(8) = 3 and the shift is 9 * 16 - 128 = 16.
TEST(Container, WritesTheDirectorySortedAndSumsTheFile) {
  const std::vector<uint8_t> source = FontOf(kVersionOTTO, kNine);
  IORamStream in(source.data(), static_cast<int64_t>(source.size()));
  OpenTypeFont font;
  ASSERT_TRUE(font.ReadRaw(in));
  IORamStream out;
  ASSERT_TRUE(font.Write(out));
  const std::vector<uint8_t> b = StreamBytes(out);
  EXPECT_EQ(Get32(b, 0), kVersionOTTO);
  EXPECT_EQ(Get16(b, 4), 9);
  EXPECT_EQ(Get16(b, 6), 128);
  EXPECT_EQ(Get16(b, 8), 3);
  EXPECT_EQ(Get16(b, 10), 16);
  std::vector<std::string> tags;
  uint32_t first = UINT32_MAX;
  for (const auto& e : Directory(b)) {
    tags.push_back(e.tag);
    first = std::min(first, e.offset);
    EXPECT_EQ(e.offset % 4, 0u) << e.tag;
    std::vector<uint8_t> counted(b.begin() + e.offset, b.begin() + e.offset + e.length);
    // The head checksum is taken with its adjustment field, bytes 8 to 11, as zero. The field is
    // filled in from the sum of the whole file, so it cannot count towards its own table's
    // checksum.
    if (e.tag == "head") std::fill(counted.begin() + 8, counted.begin() + 12, 0);
    EXPECT_EQ(e.checksum, WordSum(counted, 0, counted.size())) << e.tag;
  }
  // Tags compare as bytes, which puts capitals before small letters: OS/2 comes ahead of cmap.
  EXPECT_EQ(tags, (std::vector<std::string>{"CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"}));
  // Table data starts right behind the 12-byte header and nine 16-byte entries: 12 + 144 = 156.
  EXPECT_EQ(first, 156u);
  // The adjustment in head is chosen so that the words of the finished file, that field included,
  // add up to this constant.
  EXPECT_EQ(WordSum(b, 0, b.size()), kChecksumMagic);
  EXPECT_EQ(out.Tell(), out.Size());
}

TEST(Container, SearchFieldsByTableCount) {
  struct Case {
    size_t tables;
    uint16_t range, selector, shift;
  };
  // One table and sixteen are exact powers of two, so the shift is 0. Thirteen rounds down to 8,
  // giving 128 and 13 * 16 - 128 = 80.
  for (const Case& c : {Case{1, 16, 0, 0}, Case{13, 128, 3, 80}, Case{16, 256, 4, 0}}) {
    OpenTypeFont font;
    auto* head = static_cast<HEADTable*>(font.Find(TagOf("head"), true));
    head->SetUnitsPerEm(1000);
    // Counting starts at 1 because head is already one of the tables, and Write refuses a font
    // without it. Adding i to the tag changes just its last letter, so each table gets a tag of
    // its own.
    for (size_t i = 1; i < c.tables; ++i) {
      auto* t = static_cast<DefaultTable*>(font.Factory().Create(TagOf("aaaa") + static_cast<uint32_t>(i), true));
      const uint8_t byte = static_cast<uint8_t>(i);
      // One byte is enough, but there must be one: a table without data makes Write fail.
      t->SetData(&byte, 1);
    }
    IORamStream out;
    ASSERT_TRUE(font.Write(out)) << c.tables;
    const std::vector<uint8_t> b = StreamBytes(out);
    EXPECT_EQ(Get16(b, 6), c.range) << c.tables;
    EXPECT_EQ(Get16(b, 8), c.selector) << c.tables;
    EXPECT_EQ(Get16(b, 10), c.shift) << c.tables;
  }
}

TEST(Container, RawRoundTripKeepsEveryTableAndNeverTouchesTheInput) {
  std::vector<std::string> tags = kNine;
  tags.push_back("zzzz");
  tags.push_back("GSUB");
  const std::vector<uint8_t> source = FontOf(0x00010000, tags);
  const std::vector<uint8_t> before = source;
  IORamStream in(source.data(), static_cast<int64_t>(source.size()));
  OpenTypeFont font;
  ASSERT_TRUE(font.ReadRaw(in));
  EXPECT_EQ(StreamBytes(in), before);
  EXPECT_EQ(font.Version(), 0x00010000u);
  auto* head = font.Factory().FindAs<HEADTable>(TagOf("head"));
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->CheckSumAdjustment(), 0u);  // cleared in the record

  // Over a longer stream: the result ends with the font.
  IORamStream out;
  // Longer than the font by far, so bytes left behind the new end would show up in the size and in
  // the file sum.
  const std::vector<uint8_t> junk(100000, 0xEE);
  out.Write(junk.data(), static_cast<int64_t>(junk.size()));
  ASSERT_TRUE(font.Write(out));
  const std::vector<uint8_t> b = StreamBytes(out);
  ASSERT_LT(b.size(), junk.size());
  EXPECT_EQ(WordSum(b, 0, b.size()), kChecksumMagic);
  const auto src = Directory(source);
  for (const auto& e : Directory(b)) {
    // Entries are matched by tag and not by index, since the written directory is sorted.
    const auto s = std::find_if(src.begin(), src.end(), [&](const auto& x) { return x.tag == e.tag; });
    ASSERT_NE(s, src.end());
    std::vector<uint8_t> was(source.begin() + s->offset, source.begin() + s->offset + s->length);
    std::vector<uint8_t> now(b.begin() + e.offset, b.begin() + e.offset + e.length);
    if (e.tag == "head") {
      // Write also stores the adjustment it computed in the head record, so the object and the
      // file agree afterwards.
      EXPECT_EQ(Get32(now, 8), head->CheckSumAdjustment());
      // The adjustment is the one field allowed to differ from the source, so it is blanked on
      // both sides before comparing.
      std::fill(was.begin() + 8, was.begin() + 12, 0);
      std::fill(now.begin() + 8, now.begin() + 12, 0);
    }
    EXPECT_EQ(now, was) << e.tag;
  }
  // The same font read again and written again gives the same bytes,
  // whatever adjustment the record held before.
  head->SetCheckSumAdjustment(out, 0, 0x12345678);
  IORamStream again;
  ASSERT_TRUE(font.Write(again));
  EXPECT_EQ(StreamBytes(again), b);
}

TEST(Container, DsigIsWrittenLastAndSignsThroughReadRaw) {
  std::vector<std::string> tags = kNine;
  tags.push_back("zzzz");
  const std::vector<uint8_t> source = FontOf(kVersionOTTO, tags);
  IORamStream in(source.data(), static_cast<int64_t>(source.size()));
  OpenTypeFont font;
  ASSERT_TRUE(font.ReadRaw(in));
  auto* dsig = dynamic_cast<DSIGTable*>(font.Find(TagOf("DSIG"), true));
  ASSERT_NE(dsig, nullptr);
  const std::vector<uint8_t> sig(1000, 0x42);
  dsig->AddSignature(sig.data(), 1000);
  ASSERT_TRUE(font.Write(in));  // over the same stream
  const std::vector<uint8_t> signed1 = StreamBytes(in);
  uint32_t last = 0;
  std::string lastTag;
  // Looks for the highest data offset, not the last directory entry: the directory is in tag
  // order, where DSIG would not come last.
  for (const auto& e : Directory(signed1))
    if (e.offset >= last) last = e.offset, lastTag = e.tag;
  EXPECT_EQ(lastTag, "DSIG");
  // DSIG takes 1028 bytes: an 8-byte header, a 12-byte signature record, an 8-byte block header
  // and the 1000 signature bytes. That is a multiple of four, so the file ends exactly there
  // without padding.
  EXPECT_EQ(last + 1028, signed1.size());

  // A signed font comes back with its signature parsed, and unchanged.
  OpenTypeFont reread;
  IORamStream in2(signed1.data(), static_cast<int64_t>(signed1.size()));
  ASSERT_TRUE(reread.ReadRaw(in2));
  auto* dsig2 = dynamic_cast<DSIGTable*>(reread.Find(TagOf("DSIG"), true));
  ASSERT_NE(dsig2, nullptr);
  EXPECT_EQ(dsig2->NumSignatures(), 1);
  IORamStream out2;
  ASSERT_TRUE(reread.Write(out2));
  EXPECT_EQ(StreamBytes(out2), signed1);
}

TEST(Container, ReadTakesOpenTypeCffOnlyAndSkipsUnknownTags) {
  // The hmtx bytes follow from the other tables: hhea announces 2 full metrics and maxp 3 glyphs,
  // so there are two pairs of advance and bearing, (256, 5) and (512, -5), and then a lone bearing
  // of 9 for the third glyph.
  std::vector<TableBytes> tables = {{"head", testing::HeadBytes()}, {"hhea", testing::HheaBytes(2)},
                                    {"maxp", testing::MaxpBytes(3)}, {"hmtx", {1, 0, 0, 5, 2, 0, 0xFF, 0xFB, 0, 9}},
                                    {"abcd", {1, 2, 3, 4}}};
  const std::vector<uint8_t> otto = MakeSfnt(kVersionOTTO, tables);
  OpenTypeFont font;
  IORamStream in(otto.data(), static_cast<int64_t>(otto.size()));
  ASSERT_TRUE(font.Read(in));
  EXPECT_EQ(font.Find(TagOf("abcd"), false), nullptr);
  // FontInfo is given no font. It answers from the factory of the innermost living font on this
  // thread, here the one just read.
  EXPECT_EQ(FontInfo::Instance().NumGlyphs(), 3);
  EXPECT_EQ(FontInfo::Instance().NumberOfHMetrics(), 2);
  EXPECT_EQ(FontInfo::Instance().AdvanceWidth(1), 512);
  EXPECT_EQ(FontInfo::Instance().LeftSideBearing(1), -5);
  auto* hmtx = font.Factory().FindAs<HMTXTable>(TagOf("hmtx"));
  ASSERT_NE(hmtx, nullptr);
  EXPECT_EQ(hmtx->ExtraBearings(), std::vector<int16_t>{9});
  std::vector<uint32_t> held;
  font.Factory().Tags(held);
  EXPECT_EQ(held.size(), 4u);

  const std::vector<uint8_t> tt = MakeSfnt(0x00010000, tables);
  OpenTypeFont font2;
  IORamStream in2(tt.data(), static_cast<int64_t>(tt.size()));
  EXPECT_FALSE(font2.Read(in2));
  // Runs on the same font and stream that Read has just refused, so a refusal must leave both
  // usable.
  EXPECT_TRUE(font2.ReadRaw(in2));
}

// Damaged directories: every reader says false, nothing is changed.
TEST(Container, RefusesDamagedDirectories) {
  const std::vector<uint8_t> good = FontOf(kVersionOTTO, kNine);
  // Patches one big-endian 32-bit field of a directory entry in a copy of the good font. Fields
  // are 0 tag, 1 checksum, 2 offset, 3 length; entry 2, field 3 lies at 12 + 32 + 12 = 56.
  auto withEntry = [&](int entry, int field, uint32_t value) {
    std::vector<uint8_t> b = good;
    const size_t at = 12 + 16 * size_t(entry) + 4 * size_t(field);
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(value >> (24 - 8 * k));
    return b;
  };
  auto withCount = [&](uint16_t n) {
    std::vector<uint8_t> b = good;
    b[4] = static_cast<uint8_t>(n >> 8);
    b[5] = static_cast<uint8_t>(n);
    return b;
  };
  std::vector<uint8_t> ttcf = good;
  ttcf[0] = 't', ttcf[1] = 't', ttcf[2] = 'c', ttcf[3] = 'f';
  std::vector<uint8_t> head50 = testing::HeadBytes();
  head50.resize(50);
  std::vector<TableBytes> shortHead = {{"head", head50}, {"maxp", testing::MaxpBytes(1)}};
  std::vector<TableBytes> badSum = {{"head", testing::HeadBytes()}, {"maxp", testing::MaxpBytes(1), 1234, true}};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const uint32_t size = static_cast<uint32_t>(good.size());
  // The wrapping case needs care: an offset of 156 plus 0xFFFFFFF0 is 140 in 32 bits, which looks
  // in range, so the bound must be checked without overflow. The cut directory keeps 60 bytes, the
  // header and three whole entries of nine; 11 bytes is one short of a header.
  const std::vector<Case> cases = {
      {"no tables", withCount(0)},
      {"256 tables", withCount(256)},
      {"offset + length past the end", withEntry(2, 3, size)},
      {"offset past the end", withEntry(2, 2, size + 4)},
      {"offset + length wrapping 32 bits", withEntry(2, 3, 0xFFFFFFF0u)},
      {"directory cut", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
      {"only a header", std::vector<uint8_t>(good.begin(), good.begin() + 11)},
      {"a collection", ttcf},
      {"head under 54 bytes", MakeSfnt(kVersionOTTO, shortHead)},
      {"a table's checksum", MakeSfnt(kVersionOTTO, badSum)},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> before = c.bytes;
    IORamStream in(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    OpenTypeFont font;
    EXPECT_FALSE(font.ReadRaw(in)) << c.what;
    EXPECT_EQ(StreamBytes(in), before) << c.what;
    // These two cases are checked with ReadRaw alone. They are picked out by their label, so
    // renaming one in the list above means changing it here too.
    if (std::string(c.what) != "a table's checksum" && std::string(c.what) != "head under 54 bytes") {
      IORamStream in2(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
      OpenTypeFont font2;
      EXPECT_FALSE(font2.Read(in2)) << c.what;
    }
  }
}

TEST(Container, RepeatedTagsKeepTheFirstEntry) {
  std::vector<TableBytes> tables = {{"head", testing::HeadBytes()}, {"maxp", testing::MaxpBytes(1)},
                                    {"zzzz", {1, 1, 1, 1}}, {"zzzz", {2, 2, 2, 2, 2, 2, 2, 2}}};
  const std::vector<uint8_t> b = MakeSfnt(kVersionOTTO, tables);
  IORamStream in(b.data(), static_cast<int64_t>(b.size()));
  OpenTypeFont font;
  ASSERT_TRUE(font.ReadRaw(in));
  auto* t = dynamic_cast<DefaultTable*>(font.Find(TagOf("zzzz"), false));
  ASSERT_NE(t, nullptr);
  // The two entries differ in length, 4 and 8 bytes, so the size tells which one was kept.
  EXPECT_EQ(t->DataSize(), 4u);
}

TEST(Container, WriteFailsWithoutHeadOrWithAFailingTable) {
  OpenTypeFont font;
  IORamStream out;
  const uint8_t keep[3] = {7, 8, 9};
  out.Write(keep, 3);
  EXPECT_FALSE(font.Write(out));
  auto* head = static_cast<HEADTable*>(font.Find(TagOf("head"), true));
  head->SetUnitsPerEm(1000);
  font.Factory().Create(TagOf("zzzz"), true);  // no bytes: it cannot be written
  EXPECT_FALSE(font.Write(out));
  // Both failed writes must leave the stream as it was, so Write may not touch the output before
  // it knows that every table can be written.
  EXPECT_EQ(StreamBytes(out), (std::vector<uint8_t>{7, 8, 9}));
}

TEST(Factory, OnePerFontInnermostFirstAndPerThread) {
  // With no font alive there is still a factory to return, and it is the same one on each call.
  EXPECT_EQ(&TableFactory::Instance(), &TableFactory::Instance());
  {
    OpenTypeFont outer;
    EXPECT_EQ(&TableFactory::Instance(), &outer.Factory());
    outer.Find(TagOf("maxp"), true);
    static_cast<MAXPTable*>(outer.Find(TagOf("maxp"), false))->SetNumGlyphs(7);
    {
      OpenTypeFont inner;
      EXPECT_EQ(&TableFactory::Instance(), &inner.Factory());
      EXPECT_EQ(FontInfo::Instance().NumGlyphs(), 0);  // the outer font's tables stay its own
      inner.Find(TagOf("head"), true);
      EXPECT_EQ(outer.Find(TagOf("head"), false), nullptr);
      // Starts at 1 so that the 0 expected below must have been stored by the thread. That thread
      // has no font of its own and sees neither of the two here.
      uint16_t seen = 1;
      std::thread other([&] { seen = FontInfo::Instance().NumGlyphs(); });
      other.join();
      EXPECT_EQ(seen, 0);
    }
    // Once the inner font is destroyed the outer one is current again, with its glyph count
    // intact.
    EXPECT_EQ(FontInfo::Instance().NumGlyphs(), 7);
    // Creation through the registry: classes by tag, null without one.
    EXPECT_NE(dynamic_cast<DSIGTable*>(outer.Find(TagOf("DSIG"), true)), nullptr);
    // EULA has no registered class, so Find gives null even when asked to create. Calling Create
    // on the factory itself falls back to a DefaultTable.
    EXPECT_EQ(outer.Find(TagOf("EULA"), true), nullptr);
    EXPECT_NE(dynamic_cast<DefaultTable*>(outer.Factory().Create(TagOf("EULA"), true)), nullptr);
    // Remove hands ownership to the caller; the table now lives until this pointer goes out of
    // scope.
    std::unique_ptr<FontTable> removed = outer.Factory().Remove(TagOf("EULA"));
    EXPECT_NE(removed, nullptr);
    EXPECT_EQ(outer.Find(TagOf("EULA"), false), nullptr);
  }
  EXPECT_EQ(TableFactory::Instance().Count(), 0u);
  EXPECT_EQ(FontInfo::Instance().NumGlyphs(), 0);
  int32_t n = 0;
  // The tag lists are fixed and need no font. The call sets n to the list's length, which the next
  // line checks.
  EXPECT_EQ(FontInfo::Instance().RequiredTags(n)[0], TagOf("maxp"));
  EXPECT_EQ(n, 9);
  EXPECT_EQ(FontInfo::Instance().OptionalTags(n)[4], TagOf("EULA"));
  EXPECT_EQ(n, 5);
}

// Adds up the steps reported and asks for a stop once they reach stopAt. The default of -1 never
// stops.
struct RecordingSink : ProgressSink {
  int32_t total = 0, steps = 0, stopAt = -1;
  void Begin(int32_t t) override { total = t; }
  void Advance(int32_t s) override { steps += s; }
  void SetFraction(int32_t, int32_t) override {}
  bool StopRequested() override { return stopAt >= 0 && steps >= stopAt; }
};

TEST(Progress, ReadReportsNineStepsAndStopThrowsTheCancel) {
  std::vector<TableBytes> tables = {{"head", testing::HeadBytes()}, {"maxp", testing::MaxpBytes(1)}};
  const std::vector<uint8_t> b = MakeSfnt(kVersionOTTO, tables);
  RecordingSink sink;
  ProgressSink* previous = ProgressReporter::InstallSink(&sink);
  {
    IORamStream in(b.data(), static_cast<int64_t>(b.size()));
    OpenTypeFont font;
    EXPECT_TRUE(font.Read(in));
    // The total is nine although this font holds two tables, so progress does not depend on what
    // the font contains.
    EXPECT_EQ(sink.total, 9);
    EXPECT_EQ(sink.steps, 9);
  }
  // The step count must go back to 0, or the nine steps of the first read would trigger the stop
  // at once.
  sink.steps = 0;
  sink.stopAt = 3;
  IORamStream in(b.data(), static_cast<int64_t>(b.size()));
  OpenTypeFont font;
  try {
    font.Read(in);
    // A cancelled Read must throw; returning, even with false, counts as a failure.
    ADD_FAILURE() << "no cancel";
  } catch (const eng::Error& e) {
    EXPECT_EQ(e.code(), eng::kErrCancelled);
  }
  // The sink is a local object, so it has to be uninstalled before the test returns.
  EXPECT_EQ(ProgressReporter::InstallSink(previous), &sink);
  ProgressReporter::Instance().Advance(1);  // no sink: nothing happens
}

// A Unix time which becomes exactly 1 once the offset to the 1904 epoch is added back.
int64_t OneSecondAfter1904() { return 1 - eng::kMacTimeOffset; }

TEST(Progress, HeadDateAndTagText) {
  eng::SetEngineClock(OneSecondAfter1904);
  // Filled with 9 so that the zero high word has to be written, not just left alone. The low word
  // comes first.
  uint32_t pair[2] = {9, 9};
  HeadDateNow(pair);
  // Null brings back the real clock, which the check on the current time below relies on.
  eng::SetEngineClock(nullptr);
  EXPECT_EQ(pair[0], 1u);
  EXPECT_EQ(pair[1], 0u);
  // The bound is beyond the signed 32-bit range, so a truncated result would fail. It also needs
  // the machine's clock to be set properly.
  EXPECT_GT(HeadDateNow(), int64_t{3'800'000'000});
  EXPECT_STREQ(TagText(TagOf("OS/2")), "\"OS/2\"");
  // The third byte of this tag is zero, so the C string ends after AB, before the last letter and
  // the closing quote.
  EXPECT_STREQ(TagText(0x41420043), "\"AB");
}

}  // namespace
}  // namespace otf
