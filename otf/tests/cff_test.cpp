// The 'CFF ' table's pieces on their own: the bytes they write, what they
// read back, and the damaged tables they refuse.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/otf/cff_table.h"
#include "kip/otf/progress.h"
#include "sfnt_builder.h"

namespace otf {
namespace {

using Bytes = std::vector<uint8_t>;

// Tests the CFF pieces from the bottom up: INDEX, strings, numbers, DICTs, charset and FDSelect,
// then whole tables. Small builders make the input: Index, Five and Cat lay out raw bytes,
// ThreeGlyphs fills a table through the API, and CidFont assembles a CID-keyed table with real
// offsets. ReadTable and Write place a table at stream offset 4, so an offset wrongly taken from
// the start of the stream gives a wrong result. Expected bytes are spelled out by hand, so a
// change of encoding or layout shows up here even when reading and writing still agree.
Bytes Of(IORamStream& s) { return s.Size() ? Bytes(s.Data(), s.Data() + s.Size()) : Bytes{}; }

bool ReadTable(CFFTable& table, const Bytes& bytes) {
  // Four leading bytes move the table away from stream position 0, so table offsets and stream
  // positions differ.
  Bytes b(4, 0);
  b.insert(b.end(), bytes.begin(), bytes.end());
  while (b.size() % 4 != 0) b.push_back(0);
  IORamStream s(b.data(), static_cast<int64_t>(b.size()));
  // Checksum, offset and length, in the order of a directory record. The length leaves out the
  // padding, so the reader sees where the table really ends.
  table.SetEntry(testing::WordSum(bytes, 0, bytes.size()), 4, static_cast<uint32_t>(bytes.size()));
  return table.Read(s);
}

// A CFF INDEX with offset size 1 (the fixtures stay small).
Bytes Index(const std::vector<Bytes>& items) {
  // Layout: a two-byte count, the offset size, count + 1 offsets, then the data. "Adobe" and
  // "Identity" give 0 2 1 1 6 14 and then the 13 letters.
  Bytes b = {uint8_t(items.size() >> 8), uint8_t(items.size())};
  // An empty INDEX is just its two count bytes, without offset size or offsets.
  if (items.empty()) return b;
  b.push_back(1);
  // INDEX offsets count from the byte before the data, so the first is 1. With one-byte offsets
  // the items may hold at most 254 bytes together.
  uint32_t o = 1;
  b.push_back(uint8_t(o));
  for (const Bytes& i : items) b.push_back(uint8_t(o += static_cast<uint32_t>(i.size())));
  for (const Bytes& i : items) b.insert(b.end(), i.begin(), i.end());
  return b;
}

// The five-byte DICT integer: 29, then 32 bits, high byte first. Its length does not depend on the
// value, which CidFont needs to fill in offsets without moving anything.
Bytes Five(uint32_t v) { return {29, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// ---------------------------------------------------------------------------
// INDEX and strings

class Items : public IndexedWriter {
 public:
  explicit Items(std::vector<uint32_t> sizes) : sizes_(std::move(sizes)) {}
  bool WriteItem(IOStream& s, uint32_t i) override {
    if (sizes_[i] == 0) return false;  // declined
    // Fills the item with a byte made from its number, 0xA2 for item 2, so items that swap places
    // can be told apart.
    const Bytes b(sizes_[i], uint8_t(0xA0 + i));
    return s.Write(b.data(), int64_t(b.size())) == int64_t(b.size());
  }

 private:
  std::vector<uint32_t> sizes_;
};

TEST(CffIndex, BuildWriteAndReadBack) {
  IORamStream s;
  IndexData built;
  Items items({1, 0, 2, 300});  // the second is declined and leaves no gap
  ASSERT_TRUE(built.BuildFromWriter(s, 4, items));
  const Bytes b = Of(s);
  // The head takes 2 bytes of count, 1 of offset size and 4 offsets of 2 bytes, 11 in all; the
  // data is 1 + 2 + 300 = 303 bytes.
  ASSERT_EQ(b.size(), 11u + 303u);
  // The count is 3, not the 4 asked for. The last offset, 304 = 0x0130, does not fit in one byte,
  // so all offsets take two.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 11), (Bytes{0x00, 0x03, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04, 0x01, 0x30}));
  EXPECT_EQ(built.Offsets(), (std::vector<uint32_t>{1, 2, 4, 304}));

  IORamStream in(b.data(), int64_t(b.size()));
  IndexData read;
  ASSERT_TRUE(read.Read(in));
  // After Read the offsets start at 0, while the built index above keeps the 1-based numbers of
  // the file.
  EXPECT_EQ(read.Offsets(), (std::vector<uint32_t>{0, 1, 3, 303}));
  EXPECT_EQ(read.ItemLength(2), 300u);
  // A position in the stream, not in the data: 11 bytes of head plus the 1 byte of item 0.
  EXPECT_EQ(read.ItemPosition(1), 12);
  // Read must stop right behind the data, because the next structure of a table may begin there.
  EXPECT_EQ(in.Tell(), int64_t(b.size()));

  // The same from a file stream, after two leading bytes.
  const std::string path = ::testing::TempDir() + "kip_cff_index.bin";
  {
    // Mode 1 is "wb". The block ends the stream's life, which closes the file and flushes it
    // before it is opened again with mode 0, "rb".
    IOFStream file(path.c_str(), 1);
    ASSERT_TRUE(file.Open());
    const uint8_t lead[2] = {7, 7};
    file.Write(lead, 2);
    file.Write(b.data(), int64_t(b.size()));
  }
  IOFStream file(path.c_str(), 0);
  ASSERT_TRUE(file.Open() && file.Seek(2));
  IndexData fromFile;
  ASSERT_TRUE(fromFile.Read(file));
  // Asking for item 3 of 3 gives the end of the data, 2 + 314 = 316.
  EXPECT_EQ(fromFile.ItemPosition(3), 2 + int64_t(b.size()));
  EXPECT_EQ(fromFile.ItemLength(2), 300u);
  EXPECT_EQ(file.Tell(), 2 + int64_t(b.size()));
  file.Close();
  std::remove(path.c_str());

  IORamStream none;
  Items declined({0, 0});
  IndexData empty;
  // Declining all items is no error: the result is an empty INDEX, two zero bytes.
  ASSERT_TRUE(empty.BuildFromWriter(none, 2, declined));
  EXPECT_EQ(Of(none), (Bytes{0, 0}));
}

TEST(CffIndex, DamagedIndexesAreRefused) {
  // Each case is damaged in one respect. The offSize 5 case, for instance, is laid out correctly
  // for five-byte offsets, so only the size can be the reason to refuse it. The 65,535 items would
  // need 65,536 offsets where four bytes are left.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"offSize 0", {0, 1, 0, 1, 2, 0xAA}},
      {"offSize 5", {0, 1, 5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0xAA}},
      {"offsets not starting at 1", {0, 1, 1, 2, 3, 0xAA, 0xAA}},
      {"decreasing offsets", {0, 2, 1, 1, 3, 2, 0xAA, 0xAA}},
      {"offsets past the stream", {0, 1, 1, 1, 9, 0xAA}},
      {"65,535 items in a few bytes", {0xFF, 0xFF, 1, 1, 1, 1}},
      {"count cut short", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IORamStream in(c.bytes.data(), int64_t(c.bytes.size()));
    IndexData index;
    EXPECT_FALSE(index.Read(in));
    // A refused read must leave the index empty, not half filled.
    EXPECT_EQ(index.Count(), 0u);
  }
}

TEST(CffStrings, StandardAndCustomSids) {
  Strings strings;
  // Starts at a number that none of the calls below should give, so a sid left unset would show.
  uint32_t sid = 99;
  EXPECT_TRUE(strings.GetOrAddSID("space", sid));
  EXPECT_EQ(sid, 1u);
  EXPECT_TRUE(strings.GetOrAddSID("kip.alt", sid));
  // SIDs 0 to 390 are the standard strings, so the first custom string gets 391.
  EXPECT_EQ(sid, 391u);
  // False here is no failure: the string is already held and sid still receives its number. A full
  // list gives false too, but with sid 0, as the end of this test shows.
  EXPECT_FALSE(strings.GetOrAddSID("kip.alt", sid));
  EXPECT_EQ(sid, 391u);
  std::string text;
  EXPECT_TRUE(strings.GetString(391, text));
  EXPECT_EQ(text, "kip.alt");
  EXPECT_TRUE(strings.GetString(390, text));
  EXPECT_EQ(text, "Semibold");
  EXPECT_FALSE(Strings().GetString(391, text));

  // A name-keyed font holds SIDs up to 64,999: the next string is refused.
  Strings full;
  // Adds 64,999 - 390 = 64,609 distinct strings, one for each SID left.
  for (uint32_t i = 391; i <= Strings::kMaxSID; ++i) ASSERT_TRUE(full.GetOrAddSID("g" + std::to_string(i), sid));
  EXPECT_EQ(sid, 64999u);
  EXPECT_FALSE(full.GetOrAddSID("one.more", sid));
  EXPECT_EQ(sid, 0u);
  EXPECT_EQ(full.CustomCount(), 64999u - 390u);
}

// ---------------------------------------------------------------------------
// Numbers

TEST(CffNumbers, DictAndCharstringBytes) {
  // The integers sit on both sides of each change of form. One byte holds -107 to 107 as value +
  // 139, so 107 is 0xF6. Two bytes reach 1131: (0xFA - 247) * 256 + 0xFF + 108. Beyond that 0x1C
  // leads 16 bits, and 0x1D leads 32. In reals a nibble is a digit, A is the point, E the minus
  // sign and F the end, so 0.5 becomes A5 FF.
  const struct {
    DictOperand operand;
    Bytes dict;
  } dict[] = {
      {DictOperand(107, false), {0xF6}},
      {DictOperand(108, false), {0xF7, 0x00}},
      {DictOperand(1131, false), {0xFA, 0xFF}},
      {DictOperand(1132, false), {0x1C, 0x04, 0x6C}},
      {DictOperand(-107, false), {0x20}},
      {DictOperand(-108, false), {0xFB, 0x00}},
      {DictOperand(-1131, false), {0xFE, 0xFF}},
      {DictOperand(-1132, false), {0x1C, 0xFB, 0x94}},
      {DictOperand(32768, false), {0x1D, 0x00, 0x00, 0x80, 0x00}},
      {DictOperand::Integer(0, DictOperand::kFiveByte), {0x1D, 0, 0, 0, 0}},
      // Reals: six significant digits, a whole value as an integer.
      {DictOperand(3.0), {0x8E}},
      {DictOperand(0.5), {0x1E, 0xA5, 0xFF}},
      {DictOperand(-2.5), {0x1E, 0xE2, 0xA5, 0xFF}},
      {DictOperand(0.001), {0x1E, 0xA0, 0x01, 0xFF}},
      {DictOperand(0.039625), {0x1E, 0xA0, 0x39, 0x62, 0x5F}},
  };
  for (const auto& c : dict) {
    SCOPED_TRACE(c.operand.AsReal());
    IORamStream s;
    ASSERT_TRUE(Type1Dict::WriteOperand(s, c.operand));
    EXPECT_EQ(Of(s), c.dict);
    // And it reads back as the value written.
    s.Seek(0);
    DictOperand back;
    uint32_t count = 0;
    // Set to the wrong answer first, so ReadToken has to clear it for an operand.
    bool isOperator = true;
    ASSERT_TRUE(Type1Dict::ReadToken(s, back, count, isOperator));
    EXPECT_FALSE(isOperator);
    EXPECT_EQ(count, c.dict.size());
    EXPECT_DOUBLE_EQ(back.AsReal(), c.operand.AsReal());
  }

  // Charstrings share the short integer forms with DICTs but have no 32-bit integer. Two-byte
  // operators carry 0x0C in the high byte of the code, so 0x0C23 is written as 0C 23.
  const struct {
    CharstringToken token;
    Bytes bytes;  // empty: refused
  } tokens[] = {
      {CharstringToken::Number(32767), {0x1C, 0x7F, 0xFF}},
      {CharstringToken::Number(-32768), {0x1C, 0x80, 0x00}},
      {CharstringToken::Number(40000), {}},  // no Type 2 form, never the DICT's 29
      {CharstringToken::Fixed(0x00020000), {0xFF, 0x00, 0x02, 0x00, 0x00}},  // 16.16 always in the 255 form
      {CharstringToken::Op(14), {0x0E}},
      {CharstringToken::Op(0x0C23), {0x0C, 0x23}},
  };
  for (const auto& c : tokens) {
    IORamStream s;
    // An empty list of bytes stands for a refusal, and the next line then checks that nothing
    // reached the stream.
    EXPECT_EQ(WriteCharstringToken(s, c.token.operand), !c.bytes.empty());
    EXPECT_EQ(Of(s), c.bytes);
  }

  // A real comes back in 16.16 even when the flag is false: 0.5 * 65536 = 32768.
  EXPECT_EQ(DictOperand(0.5).AsInteger(false), 32768);
  // 70000 * 65536 does not fit in a signed 32-bit number, so the result is held at the largest
  // one.
  EXPECT_EQ(DictOperand(70000, false).AsInteger(true), 0x7FFFFFFF);
}

TEST(CffNumbers, ReadingReals) {
  // Nibble B is a positive exponent and C a negative one: 2B 2F reads as 2E2 = 200 and 2C 2F as
  // 2E-2 = 0.02. A value too large for a double is refused rather than read as infinity.
  const struct {
    Bytes bytes;
    bool ok;
    double value;
  } cases[] = {
      {{0x1E, 0x0A, 0x03, 0x96, 0x2F}, true, 0.03962},
      {{0x1E, 0x1D, 0xA5, 0xFF}, true, 1.5},  // nibble D is ignored
      {{0x1E, 0x2B, 0x2F}, true, 200},
      {{0x1E, 0x2C, 0x2F}, true, 0.02},
      {{0x1E, 0x1A, 0x23, 0x45}, false, 0},  // no end nibble
      {{0x1E, 0x1B, 0x40, 0x0F}, false, 0},  // 1e400
  };
  // Under a locale whose decimal mark is ',' the same bytes and values.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // Tries both spellings of the locale. If neither is installed the writing check is skipped, but
  // the reading cases still run.
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr || std::setlocale(LC_NUMERIC, "de_DE.utf8") != nullptr;
  if (comma) {
    IORamStream s;
    ASSERT_TRUE(Type1Dict::WriteOperand(s, DictOperand(0.039625)));
    EXPECT_EQ(Of(s), (Bytes{0x1E, 0xA0, 0x39, 0x62, 0x5F}));
  }
  for (const auto& c : cases) {
    IORamStream s(c.bytes.data(), int64_t(c.bytes.size()));
    DictOperand o;
    uint32_t count = 0;
    bool isOperator = false;
    EXPECT_EQ(Type1Dict::ReadToken(s, o, count, isOperator), c.ok);
    if (c.ok) EXPECT_DOUBLE_EQ(o.AsReal(), c.value);
    Type1Dict dict(uint32_t(c.bytes.size() + 1));
    Bytes withOperator = c.bytes;
    // Operator 17 turns the number into a complete DICT entry, and ReadBytes must then agree with
    // ReadToken. Where the end nibble is missing, the added byte is taken as two more digits, so
    // the number still has no end.
    withOperator.push_back(0x11);
    EXPECT_EQ(dict.ReadBytes(withOperator.data(), uint32_t(withOperator.size())), c.ok);
  }
  // The locale belongs to the whole process, so it has to be put back for the tests that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// ---------------------------------------------------------------------------
// DICTs

TEST(CffDicts, DefaultsOrderAndReading) {
  // The Private defaults as a built DICT writes them.
  IORamStream s;
  ASSERT_TRUE(PrivateDict().Write(s));
  // 0xFA 0x7C is 3 * 256 + 124 + 108 = 1000, given to operators 10, 11 and 20. One-byte operators
  // come before the 0x0C pairs because entries are written in code order.
  EXPECT_EQ(Of(s), (Bytes{0xFA, 0x7C, 0x0A, 0xFA, 0x7C, 0x0B, 0xFA, 0x7C, 0x14, 0x8B, 0x15, 0x1E, 0xA0, 0x39, 0x62,
                          0x5F, 0x0C, 0x09, 0x92, 0x0C, 0x0A, 0x8C, 0x0C, 0x0B, 0x8B, 0x0C, 0x0E, 0x8B, 0x0C, 0x11,
                          0x1E, 0xA0, 0x6F, 0x0C, 0x12, 0x8B, 0x0C, 0x13}));

  // Read: the bytes' values over the fifteen defaults.
  const Bytes charStrings = {0x8B, 0x11};
  TopDict top(2);
  ASSERT_TRUE(top.ReadBytes(charStrings.data(), 2));
  // The fifteen defaults plus operator 17, the one entry in the bytes.
  EXPECT_EQ(top.Entries().size(), 16u);
  EXPECT_EQ(top.Get(17)->AsInteger(false), 0);
  EXPECT_EQ(top.GetAll(0x0C07)->size(), 6u);
  EXPECT_EQ(top.Get(0x0C22)->AsInteger(false), 8720);

  // A reserved byte pushes nothing; an operator without operands has none.
  const Bytes reserved = {0x8C, 0x16, 0x11, 0x0D, 0x8D, 0xFF, 0x8E};  // 1 <22> CharStrings, UniqueID, 2 <255> 3
  Type1Dict dict(uint32_t(reserved.size()));
  ASSERT_TRUE(dict.ReadBytes(reserved.data(), uint32_t(reserved.size())));
  // Operator 17 keeps just the 1: the reserved byte 0x16 between them neither adds an operand nor
  // clears the list.
  ASSERT_EQ(dict.GetAll(17)->size(), 1u);
  // The entry exists but its list is empty, so Get gives null while Has gives true. Code that uses
  // Get must allow for both cases.
  EXPECT_EQ(dict.Get(13), nullptr);
  EXPECT_TRUE(dict.Has(13));
  EXPECT_EQ(dict.Entries().size(), 2u);  // the trailing operands are dropped

  // Set replaces the list, SetAt grows it; code order whatever the order set.
  Type1Dict w;
  w.Append(18, DictOperand(1, false));
  w.Append(18, DictOperand(2, false));
  w.Set(18, DictOperand(5, false));
  // Two values were appended before, and Set leaves only the 5.
  EXPECT_EQ(w.GetAll(18)->size(), 1u);
  // Writing at position 3 of a missing entry fills positions 0 to 2 with zeros, seen below as
  // three 0x8B bytes before 0x87, the -4.
  w.SetAt(0x0C02, DictOperand(-4, false), 3);
  EXPECT_EQ(w.GetAll(0x0C02)->size(), 4u);
  w.Set(17, DictOperand(1, false));
  w.Set(13, DictOperand(1, false));
  w.Set(2, DictOperand(1, false));
  IORamStream order;
  ASSERT_TRUE(w.Write(order));
  // Operators 2, 13, 17 and 18 come first and 0x0C02 last, although it was set before three of
  // them.
  EXPECT_EQ(Of(order), (Bytes{0x8C, 0x02, 0x8C, 0x0D, 0x8C, 0x11, 0x90, 0x12, 0x8B, 0x8B, 0x8B, 0x87, 0x0C, 0x02}));
}

// ---------------------------------------------------------------------------
// Charset and FDSelect

TEST(CffCharset, WrittenAndRead) {
  Charset built;
  for (uint16_t sid : {391, 392, 17}) built.AppendSID(sid);
  IORamStream s;
  // The result counts the SIDs, not the bytes: three SIDs take 7 bytes with the format byte.
  EXPECT_EQ(built.Write(s), 3);
  EXPECT_EQ(Of(s), (Bytes{0x00, 0x01, 0x87, 0x01, 0x88, 0x00, 0x11}));

  // An offset v of 0 to 2 names a predefined charset, so a charset stored in the table needs at
  // least 3, and the bytes begin with three fillers. Glyph 0 is not stored. In the first case the
  // range 0x0187 with 2 more gives 391, 392 and 393, and the range 0x0011 with 0 more gives 17.
  const struct {
    const char* what;
    uint32_t v;
    Bytes bytes;  // the charset at offset 3
    uint32_t glyphs;
    bool ok;
    std::vector<uint16_t> sids;
  } cases[] = {
      {"format 1 ranges", 3, {0, 0, 0, 1, 0x01, 0x87, 2, 0x00, 0x11, 0}, 5, true, {0, 391, 392, 393, 17}},
      {"format 2", 3, {0, 0, 0, 2, 0x00, 0x05, 0x00, 0x02}, 4, true, {0, 5, 6, 7}},
      {"format 0", 3, {0, 0, 0, 0, 0x00, 0x05, 0x01, 0x87}, 3, true, {0, 5, 391}},
      {"predefined Expert", 1, {}, 5, true, {}},
      {"format 2 range past the glyph count", 3, {0, 0, 0, 2, 0x00, 0x05, 0x00, 0x09}, 4, false, {}},
      {"format 3", 3, {0, 0, 0, 3, 0, 0}, 2, false, {}},
      {"a SID past the strings", 3, {0, 0, 0, 0, 0x01, 0x8A}, 2, false, {}},
      {"past the table", 3, {0, 0, 0, 0, 0x00}, 2, false, {}},
      {"no glyphs", 3, {0, 0, 0, 0}, 0, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IORamStream in(c.bytes.data(), int64_t(c.bytes.size()));
    Charset charset;
    // The last argument is the highest SID allowed: 393 passes in the first case, while 0x018A =
    // 394 is refused.
    EXPECT_EQ(charset.Read(in, c.v, c.glyphs, int64_t(c.bytes.size()), 393), c.ok);
    // For the predefined charset the list stays empty although the read succeeds.
    if (c.ok) EXPECT_EQ(charset.SIDs(), c.sids);
  }
}

TEST(CffFDSelect, FormatsAndDamage) {
  // Format 3 holds a range count, then a first glyph and an index for each range, then a sentinel
  // equal to the glyph count. Ranges starting at 0 with index 1 and at 3 with index 0, ended by 5,
  // give 1 1 1 0 0.
  const struct {
    const char* what;
    Bytes bytes;
    bool ok;
    std::vector<uint8_t> fds;
  } cases[] = {
      {"format 3", {3, 0, 2, 0, 0, 1, 0, 3, 0, 0, 5}, true, {1, 1, 1, 0, 0}},
      {"format 0", {0, 1, 0, 1, 1, 0}, true, {1, 0, 1, 1, 0}},
      {"ranges not increasing", {3, 0, 2, 0, 0, 1, 0, 0, 0, 0, 5}, false, {}},
      {"first range not at 0", {3, 0, 1, 0, 1, 1, 0, 5}, false, {}},
      {"sentinel past the glyphs", {3, 0, 1, 0, 0, 1, 0, 6}, false, {}},
      {"index past the FDArray", {3, 0, 1, 0, 0, 2, 0, 5}, false, {}},
      {"format 0 index past the FDArray", {0, 1, 0, 1, 1, 2}, false, {}},
      {"format 4", {4, 0, 0}, false, {}},
      {"cut short", {3, 0, 2, 0, 0, 1}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IORamStream in(c.bytes.data(), int64_t(c.bytes.size()));
    FDSelect select;
    // Five glyphs and an FDArray of two, so the only valid indexes are 0 and 1.
    EXPECT_EQ(select.Read(in, 5, 2, int64_t(c.bytes.size())), c.ok);
    if (c.ok) EXPECT_EQ(select.Indexes(), c.fds);
  }
}

// ---------------------------------------------------------------------------
// The table, written

// A font of three glyphs built the way the font builder fills one.
std::unique_ptr<CFFTable> ThreeGlyphs(const std::string& name = "KipTest", int endchars = 3, bool surplus = false,
                                      int32_t firstNumber = 0) {
  // The parameters make the variants that tests need: endchars below 3 holds back the last
  // endchars, surplus adds one too many, and a nonzero firstNumber is queued ahead of glyph 0's
  // program.
  auto table = std::make_unique<CFFTable>();
  auto font = std::make_unique<CFFFont>(name);
  font->SetTopDict(std::make_unique<TopDict>());
  uint32_t sid = 0;
  // The first custom string, so it gets SID 391; kip.alt, added later, gets 392, and "A" keeps its
  // standard number.
  table->AddString("Kip Test", sid);
  font->SetTopValue(DictOperand(int32_t(sid), false), 2);
  font->SetFontBBox(-10.7, -20, 500.9, 700);
  font->SetPrivateArray({DictOperand(-20, false), DictOperand(20, false)}, 6);
  font->SetPrivateArray({DictOperand(600, false)}, 21);
  // Names start at glyph 1, since the charset does not store glyph 0.
  for (const char* glyph : {"A", "kip.alt"}) {
    table->AddString(glyph, sid);
    font->AppendCharsetSID(uint16_t(sid));
  }
  const std::vector<CharstringToken> programs[3] = {
      {CharstringToken::Op(14)},
      {CharstringToken::Number(-100), CharstringToken::Number(10), CharstringToken::Number(20),
       CharstringToken::Op(21), CharstringToken::Number(300), CharstringToken::Op(6), CharstringToken::Op(14)},
      {CharstringToken::Fixed(0x8000), CharstringToken::Op(22), CharstringToken::Op(14)},
  };
  if (firstNumber != 0) font->AppendToken(CharstringToken::Number(firstNumber));
  // Glyphs are not marked in the queue; operator 14, endchar, is what closes each program. Holding
  // one back leaves fewer programs than glyphs.
  for (int g = 0; g < 3; ++g)
    for (const CharstringToken& t : programs[g])
      if (t.code != 14 || g < endchars) font->AppendToken(t);
  if (surplus) font->AppendToken(CharstringToken::Op(14));
  font->PrepareCharStrings(3);
  table->AddFont(std::move(font));
  return table;
}

Bytes Write(CFFTable& table, bool* ok) {
  IORamStream s;
  // The table starts at 4, so the tests can see that its offsets count from its own start and not
  // from the stream's.
  const uint8_t lead[4] = {};
  s.Write(lead, 4);
  table.SetOffset(4);
  *ok = table.Write(s);
  Bytes b = Of(s);
  // Drops the lead bytes but keeps any padding after the table; use Length() for the exact size.
  return Bytes(b.begin() + 4, b.end());
}

// Reads back a five-byte DICT integer and checks the lead byte 29, so an offset written in a
// shorter form fails here.
uint32_t FiveAt(const Bytes& b, size_t at) {
  EXPECT_EQ(b[at], 29);
  return (uint32_t{b[at + 1]} << 24) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 8) | b[at + 4];
}

TEST(CffTable, WrittenLayoutAndReadBack) {
  std::unique_ptr<CFFTable> table = ThreeGlyphs("KipTest", 3, true);
  bool ok = false;
  const Bytes b = Write(*table, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{1, 0, 4, 3}));
  // Name INDEX: one item, "KipTest".
  EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 9), (Bytes{0, 1, 1, 1, 8}));
  // Top DICT INDEX: FullName, FontBBox, charset, CharStrings, Private.
  size_t at = 9 + 7;
  ASSERT_EQ(Bytes(b.begin() + int(at), b.begin() + int(at) + 3), (Bytes{0, 1, 1}));
  // Skips the head of a one-item INDEX with one-byte offsets: count 2, offset size 1, offsets 2.
  const size_t top = at + 5;
  // FullName 391, FontBBox -10 -20 500 700 (truncated toward zero).
  EXPECT_EQ(Bytes(b.begin() + int(top), b.begin() + int(top) + 10),
            (Bytes{0xF8, 0x1B, 0x02, 0x81, 0x77, 0xF8, 0x88, 0xF9, 0x50, 0x05}));
  const uint32_t charset = FiveAt(b, top + 10);
  EXPECT_EQ(b[top + 15], 15);
  const uint32_t charStrings = FiveAt(b, top + 16);
  EXPECT_EQ(b[top + 21], 17);
  const uint32_t privateSize = FiveAt(b, top + 22), privateOffset = FiveAt(b, top + 27);
  EXPECT_EQ(b[top + 32], 18);
  // The Top DICT takes 33 bytes: 10 for FullName and FontBBox, 6 each for charset and CharStrings,
  // 11 for Private with its two numbers.
  const size_t strings = top + 33;
  // String INDEX: "Kip Test", "A" is standard, "kip.alt".
  EXPECT_EQ(Bytes(b.begin() + int(strings), b.begin() + int(strings) + 6), (Bytes{0, 2, 1, 1, 9, 16}));
  // Six bytes of INDEX head for two items, then 8 letters of "Kip Test" and 7 of "kip.alt".
  const size_t globals = strings + 6 + 15;
  EXPECT_EQ(Bytes(b.begin() + int(globals), b.begin() + int(globals) + 2), (Bytes{0, 0}));
  EXPECT_EQ(charStrings, globals + 2);
  EXPECT_EQ(Bytes(b.begin() + charStrings, b.begin() + charStrings + 3), (Bytes{0, 3, 1}));
  // Glyph 1: -100 10 20 rmoveto 300 hlineto endchar; glyph 2: 0.5 hmoveto endchar.
  const Bytes programs = {0x0E, 0x27, 0x95, 0x9F, 0x15, 0xF7, 0xC0, 0x06, 0x0E, 0xFF, 0, 0, 0x80, 0, 0x16, 0x0E};
  // The programs are 1, 8 and 7 bytes long, hence the offsets 1, 2, 10 and 17. With the 7 bytes of
  // head, the INDEX ends 23 bytes after its start.
  EXPECT_EQ(Bytes(b.begin() + charStrings + 3, b.begin() + charStrings + 7), (Bytes{1, 2, 10, 17}));
  EXPECT_EQ(Bytes(b.begin() + charStrings + 7, b.begin() + charStrings + 23), programs);
  EXPECT_EQ(privateOffset, charStrings + 23);
  // Subrs points at the empty Local Subr INDEX right after the Private DICT.
  Type1Dict priv(privateSize);
  ASSERT_TRUE(priv.ReadBytes(b.data() + privateOffset, privateSize));
  // The Subrs offset counts from the start of the Private DICT, so its own size points right
  // behind it.
  EXPECT_EQ(priv.Get(19)->AsInteger(false), int32_t(privateSize));
  EXPECT_EQ(Bytes(b.begin() + privateOffset + privateSize, b.begin() + privateOffset + privateSize + 2), (Bytes{0, 0}));
  EXPECT_EQ(charset, privateOffset + privateSize + 2);
  // Format 0, then SID 0x0022 = 34 for "A" and 0x0188 = 392 for kip.alt.
  EXPECT_EQ(Bytes(b.begin() + charset, b.begin() + charset + 5), (Bytes{0, 0x00, 0x22, 0x01, 0x88}));
  // The surplus endchar stays queued.
  EXPECT_EQ(table->FontAt(0)->Tokens().size(), 1u);

  CFFTable read;
  ASSERT_TRUE(ReadTable(read, b));
  ASSERT_EQ(read.FontCount(), 1u);
  const CFFFont& font = *read.FontAt(0);
  EXPECT_EQ(font.Name(), "KipTest");
  std::string name;
  // Glyph 3 does not exist, and asking for its name gives ".notdef" instead of failing.
  for (auto [g, want] : {std::pair{0u, ".notdef"}, {1u, "A"}, {2u, "kip.alt"}, {3u, ".notdef"}}) {
    font.GlyphName(g, name);
    EXPECT_EQ(name, want);
  }
  EXPECT_EQ(font.NominalWidthX(1), 600);
  // The font set only operator 21, the nominal width of 600; the 1000 is the Private DICT's
  // default.
  EXPECT_EQ(font.DefaultWidthX(1), 1000);
  EXPECT_EQ(font.CharStrings().ItemLength(1), 8u);
  EXPECT_EQ(font.PrivateDict()->GetAll(6)->size(), 2u);
}

TEST(CffTable, SecondTopDictPassKeepsItsLength) {
  // Offsets past 65,535 (a large font): the five-byte form keeps the Top
  // DICT INDEX and everything after it in place.
  auto table = std::make_unique<CFFTable>();
  auto font = std::make_unique<CFFFont>("Big");
  font->SetTopDict(std::make_unique<TopDict>());
  const uint32_t glyphs = 300;
  for (uint32_t g = 0; g < glyphs; ++g) {
    // Each number takes 3 bytes, so a glyph has 301 and all 300 have 90,300, which pushes what
    // follows the charstrings past 65,535.
    for (int i = 0; i < 100; ++i) font->AppendToken(CharstringToken::Number(30000));
    font->AppendToken(CharstringToken::Op(14));
    // The glyph number serves as the SID. Up to 299 these are standard strings, so none has to be
    // added.
    if (g) font->AppendCharsetSID(uint16_t(g));
  }
  font->PrepareCharStrings(glyphs);
  table->AddFont(std::move(font));
  bool ok = false;
  const Bytes b = Write(*table, &ok);
  ASSERT_TRUE(ok);
  CFFTable read;
  ASSERT_TRUE(ReadTable(read, b));
  EXPECT_EQ(read.FontAt(0)->CharStrings().Count(), glyphs);
  // Operator 15 is the charset, which is written behind the charstrings and so has the large
  // offset this test is about.
  EXPECT_GT(read.FontAt(0)->TopDict()->Get(15)->AsInteger(false), 65535);
  EXPECT_EQ(read.FontAt(0)->GetCharset().SIDAt(299), 299);
}

TEST(CffTable, FontsThatCannotBeWrittenAreRefused) {
  const struct {
    const char* what;
    std::function<std::unique_ptr<CFFTable>()> make;
  } cases[] = {
      {"fewer endchars than glyphs", [] { return ThreeGlyphs("KipTest", 2); }},
      {"an empty font name", [] { return ThreeGlyphs(""); }},
      {"a charstring number with no Type 2 form",
       [] { return ThreeGlyphs("KipTest", 3, false, 70000); }},
      {"no font", [] { return std::make_unique<CFFTable>(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CFFTable> table = c.make();
    IORamStream s;
    const uint8_t lead[4] = {};
    s.Write(lead, 4);
    table->SetOffset(4);
    EXPECT_FALSE(table->Write(s));
    // Just the four lead bytes remain, so a refused table leaves nothing of itself in the stream.
    EXPECT_EQ(s.Size(), 4);
  }
}

// ---------------------------------------------------------------------------
// The table, read: a CID-keyed font and damaged tables

struct Cid {
  uint8_t hdrSize = 4;
  // Format 0 with CIDs 5, 6, 100 and 7 for glyphs 1 to 4. In a CID-keyed font these numbers are
  // CIDs and need no string behind them.
  Bytes charset = {0, 0, 5, 0, 6, 0, 100, 0, 7};
  Bytes fdselect = {3, 0, 2, 0, 0, 1, 0, 3, 0, 0, 5};
  // Replacements of laid-out offsets (0: none).
  uint32_t charStrings = 0, charsetAt = 0, fdArray = 0, fdSelect = 0, private1 = 0;
  uint8_t subrs1 = 0;  // the Subrs operand byte of Font DICT 0's Private DICT
};

// CID-keyed, five glyphs (CIDs 0 5 6 100 7), Font DICT 1 for glyphs 0 to 2
// and 0 for 3 and 4; Font DICT 0 has widths 500/10 and a Local Subr
// INDEX, Font DICT 1 widths 600/20.
Bytes CidFont(const Cid& k) {
  // Runs twice, first with zero offsets to measure the parts and then with the real ones. That
  // works because offsets are written with Five, so no part changes its length between the runs.
  auto build = [&](const std::vector<uint32_t>& at) {
    const Bytes head = Cat({Bytes{1, 0, k.hdrSize, 4}, Bytes(k.hdrSize > 4 ? k.hdrSize - 4 : 0, 0)});
    // Begins with the operands 391, 392 and 0 of ROS, operator 0x0C1E: "Adobe", "Identity" and
    // supplement 0. It has to come first in the Top DICT of a CID-keyed font.
    const Bytes topDict = Cat({Bytes{0xF8, 0x1B, 0xF8, 0x1C, 0x8B, 0x0C, 0x1E}, Five(at[0]), {17}, Five(at[1]), {15},
                               Five(at[2]), {0x0C, 0x24}, Five(at[3]), {0x0C, 0x25}});
    const Bytes private0 = {0xF8, 0x88, 20, 0x95, 21, 0x92, 19};  // 500, 10, Subrs 7 (right after it)
    const Bytes private1 = {0xF8, 0xEC, 20, 0x9F, 21};             // 600, 20
    // Each Font DICT holds only its Private operator, with size and offset. The sizes 7 and 5 must
    // match the lengths of private0 and private1 above.
    const Bytes fdArray = Index({Cat({{uint8_t(139 + 7)}, Five(at[4]), {18}}), Cat({{uint8_t(139 + 5)}, Five(at[5]), {18}})});
    std::vector<Bytes> parts = {head,
                                Index({Text("CIDTest")}),
                                Index({topDict}),
                                Index({Text("Adobe"), Text("Identity")}),
                                {0, 0},
                                Index({{0x0E}, {0x0E}, {0x0E}, {0x0E}, {0x0E}}),
                                k.charset,
                                k.fdselect,
                                fdArray,
                                private0,
                                Index({{0x0B}}),
                                private1};
    return parts;
  };
  std::vector<uint32_t> at(6, 0);
  std::vector<Bytes> parts = build(at);
  std::vector<uint32_t> start;
  uint32_t p = 0;
  // Each part starts where the lengths of the parts before it add up to.
  for (const Bytes& part : parts) start.push_back(p), p += static_cast<uint32_t>(part.size());
  // Picks starts by their place in the parts list, in the order build uses them: CharStrings,
  // charset, FDArray, FDSelect, then the two Private DICTs. A part added to the list shifts these
  // numbers.
  at = {start[5], start[6], start[8], start[7], start[9], start[11]};
  if (k.charStrings) at[0] = k.charStrings;
  if (k.charsetAt) at[1] = k.charsetAt;
  if (k.fdArray) at[2] = k.fdArray;
  if (k.fdSelect) at[3] = k.fdSelect;
  if (k.private1) at[5] = k.private1;
  parts = build(at);
  // Byte 5 of private0 is the Subrs operand. It is changed after the layout, so everything else
  // stays in place; 0xF6 makes the offset 107.
  if (k.subrs1) parts[9][5] = k.subrs1;
  Bytes b;
  for (const Bytes& part : parts) b.insert(b.end(), part.begin(), part.end());
  return b;
}

TEST(CffTable, CidKeyedFont) {
  CFFTable table;
  ASSERT_TRUE(ReadTable(table, CidFont({})));
  const CFFFont& font = *table.FontAt(0);
  EXPECT_TRUE(font.IsCIDKeyed());
  const struct {
    uint32_t glyph;
    const char* name;
    double defaultWidth, nominalWidth;
    bool subrs;
  } glyphs[] = {
      {0, ".notdef", 600, 20, false},  // glyph 0 too takes its Font DICT's widths
      {1, "cid5", 600, 20, false},
      {3, "cid100", 500, 10, true},
      {4, "cid7", 500, 10, true},
  };
  for (const auto& g : glyphs) {
    std::string name;
    font.GlyphName(g.glyph, name);
    EXPECT_EQ(name, g.name);
    EXPECT_EQ(font.DefaultWidthX(g.glyph), g.defaultWidth);
    EXPECT_EQ(font.NominalWidthX(g.glyph), g.nominalWidth);
    // Only Font DICT 0 has a Subrs entry, so glyphs 0 to 2, which belong to Font DICT 1, get null.
    EXPECT_EQ(font.FDLocalSubrs(g.glyph) != nullptr, g.subrs);
  }
  EXPECT_EQ(font.FDLocalSubrs(3)->Count(), 1u);
  // An index past the two Font DICTs gives null.
  EXPECT_EQ(font.FDPrivateDict(9), nullptr);

  // hdrSize 5: the Name INDEX begins at the sixth byte.
  Cid five;
  five.hdrSize = 5;
  CFFTable wide;
  ASSERT_TRUE(ReadTable(wide, CidFont(five)));
  EXPECT_EQ(wide.FontAt(0)->Name(), "CIDTest");
  EXPECT_EQ(wide.HeaderSize(), 5);
}

TEST(CffTable, DamagedTablesAreRefusedWhole) {
  // Far beyond this small table, yet written in the same five bytes as a valid offset.
  const uint32_t far = 100000;
  // damage changes the parts before the layout, so the offsets still fit; patch changes the
  // finished bytes. In fdselect, byte 5 is the first range's index, byte 7 the low byte of the
  // second range's start, and byte 10 that of the sentinel.
  const struct {
    const char* what;
    std::function<void(Cid&)> damage;
    std::function<void(Bytes&)> patch;
  } cases[] = {
      {"hdrSize below 4", [](Cid& k) { k.hdrSize = 3; }, nullptr},
      {"hdrSize past the table", nullptr, [](Bytes& b) { b[2] = 250; }},
      {"major version 2", nullptr, [](Bytes& b) { b[0] = 2; }},
      {"CharStrings outside", [&](Cid& k) { k.charStrings = far; }, nullptr},
      {"charset outside", [&](Cid& k) { k.charsetAt = far; }, nullptr},
      {"FDArray outside", [&](Cid& k) { k.fdArray = far; }, nullptr},
      {"FDSelect outside", [&](Cid& k) { k.fdSelect = far; }, nullptr},
      {"a Font DICT's Private outside", [&](Cid& k) { k.private1 = far; }, nullptr},
      {"Subrs outside", [](Cid& k) { k.subrs1 = 0xF6; }, nullptr},
      {"charset format 3", [](Cid& k) { k.charset[0] = 3; }, nullptr},
      {"charset range past the glyphs", [](Cid& k) { k.charset = {2, 0, 1, 0, 9}; }, nullptr},
      {"FDSelect index past the FDArray", [](Cid& k) { k.fdselect[5] = 2; }, nullptr},
      {"FDSelect sentinel past the glyphs", [](Cid& k) { k.fdselect[10] = 6; }, nullptr},
      {"FDSelect ranges unsorted", [](Cid& k) { k.fdselect[7] = 0; }, nullptr},
      {"table cut short", nullptr, [](Bytes& b) { b.resize(b.size() - 3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Cid k;
    if (c.damage) c.damage(k);
    Bytes b = CidFont(k);
    if (c.patch) c.patch(b);
    CFFTable table;
    EXPECT_FALSE(ReadTable(table, b));
    // Even when the damage is found late, as with a Private DICT, no font may remain in the table.
    EXPECT_EQ(table.FontCount(), 0u);
  }

  // A name-keyed charset naming a SID past the strings.
  std::unique_ptr<CFFTable> built = ThreeGlyphs();
  bool ok = false;
  Bytes b = Write(*built, &ok);
  ASSERT_TRUE(ok);
  b.resize(built->Length());  // without the padding
  // The charset is the last thing in the table, so its final byte belongs to the last SID. The
  // strings end at 392, so 496 names none.
  b[b.size() - 1] = 0xF0;     // the last SID becomes 0x01F0 = 496
  CFFTable table;
  EXPECT_FALSE(ReadTable(table, b));
}

// The read reports steps 0 to 5 of 5; Stop raises the cancel out of it and
// the table keeps nothing.
struct FractionSink : ProgressSink {
  std::vector<int32_t> done;
  // A negative value never stops the read.
  int32_t stopAt = -1;
  void Begin(int32_t) override {}
  void Advance(int32_t) override {}
  void SetFraction(int32_t d, int32_t total) override {
    EXPECT_EQ(total, 5);
    done.push_back(d);
  }
  // Asks to stop once the latest report has reached stopAt, so the read is cut off right after a
  // known step.
  bool StopRequested() override { return stopAt >= 0 && !done.empty() && done.back() >= stopAt; }
};

TEST(CffTable, ReadProgressAndStop) {
  const Bytes b = CidFont({});
  FractionSink sink;
  // The sink is a local object, and its address stays installed for this thread until the last
  // line puts the earlier one back.
  ProgressSink* previous = ProgressReporter::InstallSink(&sink);
  {
    CFFTable table;
    EXPECT_TRUE(ReadTable(table, b));
    EXPECT_EQ(sink.done, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  }
  // Without this the 5 left by the first read would already be past stopAt, and the second read
  // would stop at its first check.
  sink.done.clear();
  sink.stopAt = 3;
  CFFTable table;
  try {
    // The report of step 3 is followed by a check for cancel, which throws through Read. The next
    // line is reached only if nothing was thrown.
    ReadTable(table, b);
    ADD_FAILURE() << "no cancel";
  } catch (const eng::Error& e) {
    EXPECT_EQ(e.code(), eng::kErrCancelled);
  }
  // The table outlives the exception, so this shows that steps finished before the stop left no
  // font behind.
  EXPECT_EQ(table.FontCount(), 0u);
  // Restores the earlier sink and also checks that InstallSink returns the one it replaces.
  EXPECT_EQ(ProgressReporter::InstallSink(previous), &sink);
}

}  // namespace
}  // namespace otf
