// The sfnt object base: children, copying, big-endian items, raw tables and
// checksums.
#include "kip/engine/truetype/sfnt_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kip/engine/memory.h"

namespace eng {
namespace {

// A streamed object with nothing of its own, to reach the item transfer.
class Items : public TTStreamed {
 public:
  // Both report success without touching a stream; the tests call ReadItems and WriteItems
  // directly.
  int32_t Read() override { return 1; }
  int32_t Write() override { return 1; }
};

std::vector<uint8_t> Written(TTF_FILE_RAM& ram) {
  const auto* p = static_cast<const uint8_t*>(ram.Data());
  // Data may be null, and the empty vector avoids building a range from it. The result is a copy,
  // so later writes to the stream do not change it.
  return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + ram.Size());
}

TEST(SfntItems, ReadsBigEndianItems) {
  // The 21 bytes are used up in order: three 2-byte items, one of 4 bytes, one of 8 and one of 3.
  uint8_t bytes[] = {0x00, 0x01, 0x12, 0x34, 0xFF, 0xFE, 0x00, 0x01, 0x00, 0x00,
                     0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xAA, 0xBB, 0xCC};
  TTF_FILE_RAM in(bytes, sizeof bytes);
  Items items;
  items.input = &in;
  uint16_t shorts[3];
  // ReadItems returns the number of items, while WriteItems returns the number of bytes.
  ASSERT_EQ(items.ReadItems(shorts, 2, 3), 3);
  EXPECT_EQ(shorts[0], 1);
  EXPECT_EQ(shorts[1], 0x1234);
  EXPECT_EQ(shorts[2], 0xFFFE);
  uint32_t word;
  ASSERT_EQ(items.ReadItems(&word, 4, 1), 1);
  EXPECT_EQ(word, 0x00010000u);
  uint64_t wide;
  ASSERT_EQ(items.ReadItems(&wide, 8, 1), 1);
  EXPECT_EQ(wide, 0x0102030405060708u);
  uint8_t three[3];
  ASSERT_EQ(items.ReadItems(three, 3, 1), 1);
  EXPECT_EQ(three[0], 0xCC);  // reversed: the host's order
  EXPECT_EQ(items.errorCode, kTTNoError);
}

TEST(SfntItems, ShortReadsAndMissingStreams) {
  // Each case asks for more than the six bytes there are. In {4, 2} the first item would fit
  // whole, yet the result is still 0: a partial transfer is not counted.
  const struct {
    int size;
    int count;
  } cases[] = {{2, 5}, {1, 7}, {4, 2}, {3, 3}, {8, 1}};
  for (const auto& c : cases) {
    uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    TTF_FILE_RAM in(six, 6);
    Items items;
    items.input = &in;
    uint8_t out[64];
    EXPECT_EQ(items.ReadItems(out, c.size, c.count), 0) << c.size;
    EXPECT_EQ(items.errorCode, kTTShortTransfer) << c.size;
  }
  Items orphan;
  uint8_t out[4];
  EXPECT_EQ(orphan.ReadItems(out, 1, 4), 0);
  EXPECT_EQ(orphan.errorCode, kTTNoStream);
  // A memory stream without a buffer counts as no stream at all, not as a short transfer.
  TTF_FILE_RAM broken(nullptr, 0);
  orphan.output = &broken;
  EXPECT_EQ(orphan.WriteItems(out, 1, 4), 0);
  EXPECT_EQ(orphan.errorCode, kTTNoStream);
  EXPECT_STREQ(TTErrorName(kTTNoStream), "no usable stream");
  EXPECT_EQ(TTErrorName(0), nullptr);

  // A child without streams uses its parent's.
  uint8_t two[2] = {0xAB, 0xCD};
  TTF_FILE_RAM in(two, 2);
  Items parent;
  parent.input = &in;
  auto* child = new Items;
  parent.AddChild(child);
  uint16_t v;
  EXPECT_EQ(child->ReadItems(&v, 2, 1), 1);
  EXPECT_EQ(v, 0xABCD);
}

TEST(SfntItems, WritesBigEndianAndReportsShortWrites) {
  TTF_FILE_RAM out;
  Items items;
  items.output = &out;
  const uint32_t word = 0x12345678;
  // The result is in bytes: one 4-byte item gives 4, and the two shorts below also give 4.
  EXPECT_EQ(items.WriteItems(&word, 4, 1), 4);
  EXPECT_EQ(word, 0x12345678u);  // the caller's value is left alone
  const uint16_t shorts[2] = {0xA1B2, 0x0102};
  EXPECT_EQ(items.WriteItems(shorts, 2, 2), 4);
  EXPECT_EQ(items.WriteItems("ab", 1, 2), 2);
  EXPECT_EQ(Written(out), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0xA1, 0xB2, 0x01, 0x02, 'a', 'b'}));

  // Five bytes have room for the first word but not for both, and the call returns 0 rather than
  // 4.
  uint8_t small[5];
  TTF_FILE_RAM full(small, 5);
  items.output = &full;
  const uint32_t two[2] = {1, 2};
  EXPECT_EQ(items.WriteItems(two, 4, 2), 0);
  EXPECT_EQ(items.errorCode, kTTShortTransfer);
}

TEST(TTObjectChildren, InsertRemoveAndRefusedGrowth) {
  TTObject root;
  std::vector<TTObject*> kids;
  for (int i = 0; i < 4; ++i) {
    kids.push_back(new TTObject);
    kids.back()->status = i;
  }
  // Adding and inserting return the new child count, which leaves 0 free to mean refusal.
  // Inserting at an index equal to the count, as with kids[3] below, appends.
  EXPECT_EQ(root.AddChild(kids[0]), 1);
  EXPECT_EQ(root.AddChild(kids[2]), 2);
  EXPECT_EQ(root.InsertChild(kids[1], 1), 3);
  EXPECT_EQ(root.InsertChild(kids[3], 3), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(root.Child(i), kids[i]);
    EXPECT_EQ(kids[i]->parent, &root);
  }
  // The arguments are the first and last index, both included. A reversed range, one that runs
  // past the last child and one that starts below 0 are ignored whole, not trimmed.
  root.RemoveChildren(2, 1);
  root.RemoveChildren(0, 4);
  root.RemoveChildren(-1, 0);
  EXPECT_EQ(root.childCount, 4);
  // Removing 1 to 2 takes out kids[1] and kids[2], so kids[3] moves down to index 1.
  root.RemoveChildren(1, 2);
  ASSERT_EQ(root.childCount, 2);
  EXPECT_EQ(root.Child(1), kids[3]);
  root.RemoveChildren(0, 1);
  EXPECT_EQ(root.childCount, 0);
  EXPECT_EQ(root.children, nullptr);

  // A refused allocation leaves the child with the caller.
  TTObject full;
  for (int i = 0; i < 4; ++i) full.AddChild(new TTObject);
  // The extra child has to be created before the scope begins, because inside it even a new
  // TTObject is refused.
  TTObject* extra = new TTObject;
  {
    AllocFailureScope noMemory;
    EXPECT_EQ(full.AddChild(extra), 0);
    EXPECT_EQ(new (std::nothrow) TTObject, nullptr);
  }
  EXPECT_EQ(full.errorCode, kTTNoMemory);
  EXPECT_EQ(full.childCount, 4);
  // The parent pointer stays null when adding fails, so the caller still owns the child and must
  // delete it.
  EXPECT_EQ(extra->parent, nullptr);
  delete extra;
}

TEST(TTObjectCopy, CloneCopiesTableAndChildren) {
  TTObject owner;
  auto* table = new TTF_TABLE(TTTag("abcd"), nullptr, 4, 0x11, 40);
  owner.AddChild(table);
  table->SetRawData("wxyz", 4);
  auto* a = new TTObject;
  a->status = 7;
  table->AddChild(a);
  table->AddChild(new TTObject);
  a->AddChild(new TTObject);

  // The clone is deep: raw data, children and grandchildren are new objects. It keeps the
  // original's parent pointer, but the test deletes it itself.
  TTObject* copy = table->Clone();
  ASSERT_NE(copy, nullptr);
  auto* t = dynamic_cast<TTF_TABLE*>(copy);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->TypeName(), "type_TTF_TABLE");
  EXPECT_EQ(t->parent, &owner);
  EXPECT_EQ(t->tag, TTTag("abcd"));
  EXPECT_EQ(t->fileOffset, 40u);
  ASSERT_EQ(t->rawLength, 4u);
  EXPECT_NE(t->rawData, table->rawData);
  EXPECT_EQ(std::memcmp(t->rawData, "wxyz", 4), 0);
  ASSERT_EQ(t->childCount, 2);
  EXPECT_NE(t->Child(0), a);
  EXPECT_EQ(t->Child(0)->status, 7);
  EXPECT_EQ(t->Child(0)->parent, t);
  EXPECT_EQ(t->Child(0)->childCount, 1);
  EXPECT_EQ(table->childCount, 2);  // the original keeps its own
  EXPECT_EQ(table->Child(0), a);
  delete copy;

  // Out of memory part-way through: no half copy.
  for (int succeed = 0; succeed < 5; ++succeed) {
    // The scope lets the given number of allocations through and refuses the next, so each turn
    // fails at a later step of the copy. The error is not recorded on the original table.
    AllocFailureScope limit(succeed);
    EXPECT_EQ(table->Clone(), nullptr) << succeed;
  }
  EXPECT_EQ(table->errorCode, kTTNoError);
}

TEST(SfntTable, RawReadWriteAndStates) {
  // The table is the five bytes at offset 2; the nines and sevens around it must not show up in
  // what is read or written.
  uint8_t file[] = {9, 9, 'd', 'a', 't', 'a', 'X', 7, 7};
  TTF_FILE_RAM in(file, sizeof file);

  // Never read: nothing to write.
  TTF_TABLE unread(TTTag("abcd"), nullptr, 5, 0, 2);
  TTF_FILE_RAM out;
  EXPECT_EQ(unread.WriteTo(&out), 1);
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(unread.errorCode, kTTNoError);

  TTF_TABLE t(TTTag("abcd"), nullptr, 5, 0, 2);
  EXPECT_FALSE(t.loaded);
  ASSERT_EQ(t.ReadFrom(&in), 1);
  EXPECT_EQ(t.status, kTTRead);
  ASSERT_EQ(t.rawLength, 5u);
  EXPECT_EQ(std::memcmp(t.rawData, "dataX", 5), 0);
  // The unread table wrote nothing to this stream, so it now holds this table's bytes alone.
  EXPECT_EQ(t.WriteTo(&out), 1);
  EXPECT_EQ(Written(out), (std::vector<uint8_t>{'d', 'a', 't', 'a', 'X'}));

  // Length 0: loaded from the start, touches no stream.
  TTF_TABLE empty(TTTag("abcd"), nullptr, 0, 0, 1000);
  EXPECT_TRUE(empty.loaded);
  EXPECT_EQ(empty.ReadFrom(nullptr), 1);
  EXPECT_EQ(empty.rawData, nullptr);
  EXPECT_EQ(empty.status, kTTEmpty);

  // Past the end of the input, or an offset + length beyond 32 bits:
  // damaged, and nothing is allocated for it.
  const struct {
    // The file has 9 bytes. {8, 2} would end at 10 and {1, 9} starts right at the end. In 32 bits,
    // 0xFFFFFFFF + 2 wraps to 1 and 0xFFFFFFFE + 4 to 2, which would look like valid ends.
    uint32_t length, offset;
  } damaged[] = {{8, 2}, {0xFFFFFFFF, 2}, {4, 0xFFFFFFFE}, {1, 9}};
  for (const auto& d : damaged) {
    TTF_TABLE bad(TTTag("abcd"), nullptr, d.length, 0, d.offset);
    // With all allocation refused, trying to get a buffer first would report kTTNoMemory; the
    // short-transfer error shows that the range is checked before that.
    AllocFailureScope noMemory;
    EXPECT_EQ(bad.ReadFrom(&in), 0);
    EXPECT_EQ(bad.errorCode, kTTShortTransfer) << d.length << " at " << d.offset;
    EXPECT_EQ(bad.rawData, nullptr);
  }
  // The same length and offset were read successfully above, so memory is the only thing that can
  // fail here.
  TTF_TABLE refused(TTTag("abcd"), nullptr, 5, 0, 2);
  {
    AllocFailureScope noMemory;
    EXPECT_EQ(refused.ReadFrom(&in), 0);
  }
  EXPECT_EQ(refused.errorCode, kTTNoMemory);

  // Raw data keeps its full length.
  std::vector<uint8_t> big(70000, 5);
  // The table starts with length 0, and SetRawData replaces that length. 70000 does not fit in 16
  // bits, where it would become 4464.
  TTF_TABLE set(TTTag("abcd"), nullptr, 0, 0, 0);
  EXPECT_EQ(set.SetRawData(big.data(), 70000), 1);
  EXPECT_EQ(set.rawLength, 70000u);
  EXPECT_EQ(set.status, kTTModified);
  TTF_FILE_RAM out2;
  EXPECT_EQ(set.WriteTo(&out2), 1);
  EXPECT_EQ(out2.Size(), 70000);
}

TEST(SfntTable, ChecksumOfWordsAndPartialLastWord) {
  // Six bytes make one full word and a half one, which is filled with zeros: 0x00010002 +
  // 0x00030000 = 0x00040002. In the second array the stream ends with the table, so the zeros
  // cannot come from the file.
  uint8_t padded[] = {0xEE, 0xEE, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00};
  uint8_t cut[] = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
  const struct {
    uint8_t* bytes;
    size_t size;
    uint32_t offset;
  } cases[] = {{padded, sizeof padded, 2}, {cut, sizeof cut, 0}};
  for (const auto& c : cases) {
    TTF_FILE_RAM stream(c.bytes, c.size);
    // Position 1 is neither table's offset, so finding it again afterwards shows that the checksum
    // moved the stream back.
    stream.Seek(1, kSeekSet);
    TTF_TABLE t(TTTag("abcd"), nullptr, 6, 0, c.offset);
    EXPECT_EQ(t.CalcChecksum(&stream), 0x00040002u);
    EXPECT_EQ(t.checksum, 0x00040002u);
    EXPECT_EQ(stream.Tell(), 1);  // position kept
    EXPECT_EQ(t.input, nullptr);  // input restored
  }
  // Sums wrap around at 32 bits.
  uint8_t ff[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02};
  TTF_FILE_RAM stream(ff, 8);
  TTF_TABLE t(TTTag("abcd"), nullptr, 8, 0, 0);
  // 0xFFFFFFFF + 2 is 0x100000001, of which the low 32 bits are 1.
  EXPECT_EQ(t.CalcChecksum(&stream), 1u);
}

}  // namespace
}  // namespace eng
