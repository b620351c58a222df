// Object serialisation by format strings: stream forms, bulk paths, the
// generic ReadObject/WriteObject, marking and field access.
#include "kip/runtime/serialize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "test_classes.h"
#include "kip/runtime/value_classes.h"
#include "stream_test_util.h"
#include "leak_checked_test.h"

namespace kip {
namespace {

using testing::FailureOf;
using testing::HeapText;
using testing::NewHeap;

// A big-endian filter over a memory stream, both held by the test.
struct Sink {
  // Both objects are retained here and released by the destructor, so they also go when an
  // assertion leaves the test early.
  Obj heap = ObjectRetain(NewHeap());
  Obj filter = ObjectRetain(NewFilterOn(kClass_Filter, heap));
  ~Sink() {
    // The filter lies on the stream and therefore goes first.
    ObjectRelease(filter);
    ObjectRelease(heap);
  }
  std::string Bytes() const { return HeapText(heap); }
  // Moves the stream under the filter back to its start, so the same filter can read what it has
  // written.
  void Rewind() const { Send<sel::MStreamSetPosition_t>(heap, 0); }
};

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative character would index before the digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class SerializeTest : public testing::LeakCheckedTest {
 protected:
  void SetUp() override {
    InstallSerialization();
    // Taken after the installation, so that objects made by it do not count as left over by the
    // test.
    live_ = ObjectLiveCount();
  }
};

TEST_F(SerializeTest, ArrayOfLongsWritesCountThenLongs) {
  // The class has 12 fixed bytes and 4 bytes for each element, written with the format "L".
  ScopedTestClass longs(258, {"TestLongs", kClass_Array, 12, 4, nullptr, "L"});
  Obj a = ObjectRetain(Send<sel::NewSetCap_t>(longs.index(), 3));
  // Multiples of 0x01020304 have four different bytes each, so a swapped byte or element shows in
  // the output. The third is 0x0306090C.
  for (int32_t i = 0; i < 3; ++i) SetField<uint32_t>(ArrayElementAt(a, i), 0, 0x01020304u * (i + 1));
  Sink s;
  Send<sel::WriteObject_t>(a, s.filter);
  EXPECT_EQ(Hex(s.Bytes()), "00000003" "01020304" "02040608" "0306090C");

  s.Rewind();
  Obj b = ObjectRetain(Send<sel::ReadObject_t>(longs.index(), s.filter, nullptr));
  ASSERT_EQ(ArrayGetCount(b), 3);
  EXPECT_EQ(GetField<uint32_t>(ArrayElementAt(b, 2), 0), 0x0306090Cu);
  ObjectRelease(b);
  ObjectRelease(a);
}

TEST_F(SerializeTest, MixedElementFormatGoesElementByElement) {
  // "SSl" elements in an 8-byte slot, with the fixed fields of Dict ("##s##",
  // only the sort key stored) in front.
  ScopedTestClass mixed(258, {"TestMixed", kClass_Dict, 22, 8, nullptr, "SSl"});
  // The stored form is the count, then the fixed fields, then the elements.
  Obj d = ObjectRetain(Send<sel::NewSetCap_t>(mixed.index(), 2));
  SortableSetKey(d, 5);
  ArrayPutItemArgs(d, 0, nullptr, 1, 2, -3);
  ArrayPutItemArgs(d, 1, nullptr, 0xFFFF, 0, 7);
  Sink s;
  Send<sel::WriteObject_t>(d, s.filter);
  // Count 2, sort key 5, then each element as two shorts and a long: -3 is FFFFFFFD, and 0xFFFF
  // stays a plain unsigned short.
  EXPECT_EQ(Hex(s.Bytes()), "00000002" "0005" "00010002FFFFFFFD" "FFFF000000000007");
  s.Rewind();
  Obj e = ObjectRetain(Send<sel::ReadObject_t>(mixed.index(), s.filter, nullptr));
  EXPECT_EQ(SortableGetKey(e), 5);
  EXPECT_EQ(DictGetCursor(e), -1);  // not stored: a new dictionary's
  int32_t a = 0, b = 0, c = 0;
  ArrayGetItemArgs(e, 0, nullptr, &a, &b, &c);
  EXPECT_EQ(c, -3);
  ObjectRelease(e);
  ObjectRelease(d);
}

// Number methods of a stream class of its own: the serialiser cannot know
// their byte order and walks element by element.
void OwnWriteShort(Obj s, int16_t v) { MStreamWriteBEShort(s, v); }
void OwnWriteLong(Obj s, int32_t v) { MStreamWriteBELong(s, v); }
int16_t OwnReadShort(Obj s) { return MStreamReadBEShort(s); }
int32_t OwnReadLong(Obj s) { return MStreamReadBELong(s); }

TEST_F(SerializeTest, PointRecordsInBulkKeepTheBytesOfTheElementWalk) {
  // Point records ("ffSCC" in 12 bytes), more of them than one bulk piece.
  ScopedTestClass points(258, {"TestPoints", kClass_Array, 12, 12, nullptr, "ffSCC"});
  // Same size and parent as the plain filter and the same byte order on the stream; only its own
  // number methods set it apart. What it writes is therefore the reference for the bulk path.
  ScopedTestClass own(259, {"TestOwnNumbers", kClass_Filter, ClassInstanceSize(kClass_Filter), 0, nullptr, nullptr});
  SetMethod<sel::MStreamWriteShort_t>(own.index(), &OwnWriteShort);
  SetMethod<sel::MStreamWriteLong_t>(own.index(), &OwnWriteLong);
  SetMethod<sel::MStreamReadShort_t>(own.index(), &OwnReadShort);
  SetMethod<sel::MStreamReadLong_t>(own.index(), &OwnReadLong);
  // 7001 records of 12 bytes are 84012 bytes.
  constexpr int32_t kCount = 7001;
  Obj a = ObjectRetain(Send<sel::NewSetCap_t>(points.index(), kCount));
  uint32_t seed = 12345;
  for (int32_t i = 0; i < kCount; ++i) {
    uint8_t* e = ArrayElementAt(a, i);
    // A fixed seed gives the same bytes on every run. They are taken from bit 16 upwards, as the
    // low bits of such a generator repeat after short periods.
    for (int k = 0; k < 12; ++k) e[k] = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  }
  // Writes the array through a filter of the given class and returns the bytes that reached the
  // stream.
  auto write = [&](ClassIndex filterClass) {
    Obj heap = ObjectRetain(NewHeap());
    Obj filter = ObjectRetain(NewFilterOn(filterClass, heap));
    Send<sel::WriteObject_t>(a, filter);
    const std::string bytes = HeapText(heap);
    ObjectRelease(filter);
    ObjectRelease(heap);
    return bytes;
  };
  // Reads the records through a filter of the given class and compares them with the array in
  // memory, byte for byte.
  auto readBack = [&](ClassIndex filterClass, const std::string& bytes) {
    Obj heap = ObjectRetain(NewHeap(bytes));
    Obj filter = ObjectRetain(NewFilterOn(filterClass, heap));
    Obj b = nullptr;
    // The shortened input further down fails inside this read. The filter and the stream have to
    // be released on that way out too, or the leak check would count them.
    try {
      b = ObjectRetain(Send<sel::ReadObject_t>(points.index(), filter, nullptr));
    } catch (...) {
      ObjectRelease(filter);
      ObjectRelease(heap);
      throw;
    }
    const bool same = ArrayGetCount(b) == kCount &&
                      std::memcmp(ArrayElementAt(b, 0), ArrayElementAt(a, 0), 12 * static_cast<size_t>(kCount)) == 0;
    ObjectRelease(b);
    ObjectRelease(filter);
    ObjectRelease(heap);
    return same;
  };
  const std::string walked = write(own.index());
  const std::string bulk = write(kClass_Filter);
  // Four bytes of count, then the records without any padding.
  ASSERT_EQ(bulk.size(), 4u + 12u * kCount);
  // Compared as a truth value, so that a mismatch does not print both strings of 84 KB.
  EXPECT_TRUE(bulk == walked);
  EXPECT_TRUE(readBack(kClass_Filter, bulk));
  EXPECT_TRUE(readBack(own.index(), bulk));

  // The little-endian filter: each number in its own width, bytes reversed.
  const std::string little = write(kClass_PCFilter);
  ASSERT_EQ(little.size(), bulk.size());
  // The first and the last record stand for all, the last one lying at 4 + 12 * 7000.
  for (size_t r : {size_t{0}, size_t{kCount - 1}}) {
    const size_t at = 4 + 12 * r;
    // Offsets and widths follow from "ffSCC": two of 4 bytes, one of 2 and two of 1, 12 in all.
    // The single bytes mirror onto themselves.
    for (auto [offset, width] : {std::pair<size_t, size_t>{0, 4}, {4, 4}, {8, 2}, {10, 1}, {11, 1}}) {
      for (size_t k = 0; k < width; ++k) EXPECT_EQ(little[at + offset + k], bulk[at + offset + width - 1 - k]);
    }
  }
  EXPECT_TRUE(readBack(kClass_PCFilter, little));

  // Records cut short fail to read and leave nothing behind.
  EXPECT_NE(FailureOf([&] { readBack(kClass_Filter, bulk.substr(0, bulk.size() - 5)); }), 0);
  ObjectRelease(a);
}

TEST_F(SerializeTest, StringBytesKeepMemoryOrder) {
  // An MString holding a, b, c, d in one element: the file has a, b, c, d.
  Obj str = ObjectRetain(ObjectNew(kClass_MString, 2));
  // The text length sits directly behind the atom header and is set by hand, as ObjectNew only
  // makes room for the elements.
  SetField<int32_t>(str->data, kAtomHeaderSize, 4);
  // Seven characters and the literal's own zero make 8 bytes, which fill both elements.
  std::memcpy(ObjectGetElements(str), "abcd\0\0\0", 8);
  Sink s;
  Send<sel::WriteObject_t>(str, s.filter);
  // The count 2 and the length 4 are written as big-endian longs, but the text must not be turned
  // round with them.
  EXPECT_EQ(s.Bytes(), std::string("\0\0\0\2\0\0\0\4abcd\0\0\0\0", 16));
  s.Rewind();
  Obj back = ObjectRetain(Send<sel::ReadObject_t>(kClass_MString, s.filter, nullptr));
  // Five bytes, so the zero after the text is compared as well.
  EXPECT_EQ(std::memcmp(ObjectGetElements(back), "abcd", 5), 0);
  ObjectRelease(back);
  ObjectRelease(str);
}

TEST_F(SerializeTest, MatrixFieldsAndIdentity) {
  Sink s;
  MStreamWriteMatrix(s.filter, MatrixFixedIdentity());
  EXPECT_EQ(Hex(s.Bytes()), "0490");  // the flag word alone
  Matrix scale;
  MatrixSetScale(&scale, 2 * kFixedOne, kFixedOne / 2);
  Matrix floating;
  floating.flags = kMatrixFloat;
  floating.setFl(kMa, 1.5f);
  floating.setFl(kMb, 0.0f);
  floating.setFl(kMc, 0.0f);
  floating.setFl(kMd, -2.0f);
  floating.setFl(kMtx, 0.1f);  // no 16.16 value is exactly this
  floating.setFl(kMty, 0.0f);
  MatrixSetFlags(&floating, false);
  // The floating form is what the rest of the test relies on, so it stops here if setting the
  // flags has made the matrix a fixed one.
  ASSERT_TRUE(floating.isFloat());
  MStreamWriteMatrix(s.filter, scale);
  MStreamWriteMatrix(s.filter, floating);
  // Three matrices of different stored lengths follow one another. Each read must take exactly its
  // own bytes, or the next begins in the wrong place.
  s.Rewind();
  Matrix m;
  MStreamReadMatrix(s.filter, &m);
  EXPECT_TRUE(MatrixEqual(m, MatrixFixedIdentity()));
  MStreamReadMatrix(s.filter, &m);
  EXPECT_EQ(m.flags, scale.flags);
  EXPECT_EQ(std::memcmp(m.v, scale.v, sizeof m.v), 0);
  MStreamReadMatrix(s.filter, &m);
  EXPECT_TRUE(m.isFloat());
  EXPECT_EQ(m.fl(kMd), -2.0f);

  // A floating value that is not finite is no matrix of a document.
  Sink bad;
  // The flag word announces floating values, and six are supplied, so the read cannot fail merely
  // for lack of data. 0x7FC00000 is the bit pattern of a NaN.
  MStreamWriteBEShort(bad.filter, static_cast<int16_t>(kMatrixFloat | kMatrixA));
  for (int i = 0; i < 6; ++i) MStreamWriteBELong(bad.filter, 0x7FC00000);
  bad.Rewind();
  EXPECT_EQ(FailureOf([&] { MStreamReadMatrix(bad.filter, &m); }), kFailBadDocument);
}

TEST_F(SerializeTest, ReadFormatSkipsOrConsumesUnstoredLetters) {
  // 4 + 2 + 4 + 1 bytes, the widths of "l!#c".
  uint8_t fields[11];
  // The fill pattern shows whether a skipped field was written to.
  std::memset(fields, 0x55, sizeof fields);
  Sink s;
  MStreamWriteBELong(s.filter, 0x11223344);
  MStreamWriteBEShort(s.filter, 0x6677);
  MStreamWriteBELong(s.filter, 0x0A0B0C0D);
  s.Rewind();
  // "!" (2) and "#" (4) move past their fields without reading.
  EXPECT_TRUE(MStreamReadFormat(s.filter, "l!#c", fields, sizeof fields, false));
  EXPECT_EQ(GetField<uint32_t>(fields, 0), 0x11223344u);
  EXPECT_EQ(GetField<uint16_t>(fields, 4), 0x5555);
  // The long took four bytes and the skipped letters none, so "c" gets the very next byte of the
  // stream, 0x66.
  EXPECT_EQ(fields[10], 0x66);
  // With the flag, they read and discard a value of their width.
  s.Rewind();
  std::memset(fields, 0, sizeof fields);
  MStreamReadFormat(s.filter, "#!c", fields, 7, true);
  // Now "#" uses up 11223344 and "!" 6677, which leaves 0A for "c". The fields still move along,
  // so it lands at 4 + 2 = 6.
  EXPECT_EQ(fields[6], 0x0A);
  // A field beyond the area fails before the stream is touched.
  EXPECT_EQ(FailureOf([&] { MStreamReadFormat(s.filter, "ll", fields, 6, false); }), kFailNoMemory);
}

TEST_F(SerializeTest, ReadArgsStopsAtTheEnd) {
  Sink s;
  MStreamWriteBEShort(s.filter, -2);
  MStreamWriteBELong(s.filter, 70000);
  s.Rewind();
  int16_t a = 0;
  int32_t b = 0;
  uint8_t skipped = 0;
  // The "." takes an argument but no bytes: the stream holds only 2 + 4, and the long still
  // arrives whole.
  EXPECT_TRUE(MStreamReadArgs(s.filter, false, "s.l", &a, &skipped, &b));
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 70000);
  EXPECT_FALSE(MStreamReadArgs(s.filter, false, "s", &a));  // at the end: nothing stored
  EXPECT_EQ(a, -2);
}

TEST_F(SerializeTest, FieldAccessRetainsStrongFieldsOnly) {
  // 14 bytes are the 4 of the atom header, two references of 4 and a short.
  ScopedTestClass pair(258, {"TestPair", kClass_Atom, 14, 0, "@*s", nullptr});
  Obj p = ObjectRetain(ObjectNew(pair.index(), 0));
  Obj held = ObjectRetain(NewPointValue({1, 2}));
  AtomPutFields(p, nullptr, held, held, 9);
  // One count is the test's own, the other comes from the "@" field.
  EXPECT_EQ(held->count, 2);  // the "@" field retains, the "*" one does not
  Obj strong = nullptr;
  Obj weak = nullptr;
  int16_t n = 0;
  AtomGetFields(p, nullptr, &strong, &weak, &n);
  EXPECT_EQ(strong, held);
  EXPECT_EQ(weak, held);
  EXPECT_EQ(n, 9);
  // The area starts behind the header and is 10 bytes long, 4 + 4 + 2.
  FormatReleaseRefs(p->data + kAtomHeaderSize, 10, "@*s");  // releases the "@" field only
  EXPECT_EQ(held->count, 1);
  ObjectRelease(p);
  ObjectRelease(held);
}

TEST_F(SerializeTest, MarkingOperationsAndOverReleasedObjects) {
  ScopedTestClass node(258, {"TestNode", kClass_Atom, 8, 0, "@", nullptr});
  // The "@" reference is dropped before the memory goes, so releasing the parent at the end lets
  // the child go with it.
  SetMethod<sel::Free_t>(node.index(), [](Obj obj) {
    FormatReleaseRefs(obj->data + kAtomHeaderSize, 4, "@");
    ObjectDispose(obj);
  });
  Obj parent = ObjectRetain(ObjectNew(node.index(), 0));
  // Not retained by the test: the parent's field holds the only reference.
  Obj child = ObjectNew(node.index(), 0);
  AtomPutFields(parent, nullptr, child);
  // The flags run 0x0F, then 0x0E with bit 0 cleared, 0x3E after the or with 0x30, and 0x1C after
  // the xor with 0x22.
  AtomSetFlags(child, 0x0F);
  Send<sel::MarkObject_t>(child, 0x0001, kMarkClear);
  EXPECT_EQ(AtomGetFlags(child), 0x0E);
  Send<sel::MarkObject_t>(child, 0x0030, kMarkOr);
  Send<sel::MarkObject_t>(child, 0x0022, kMarkXor);
  EXPECT_EQ(AtomGetFlags(child), 0x1C);
  Send<sel::MarkObject_t>(child, 0x1234, 7);  // no such operation
  EXPECT_EQ(AtomGetFlags(child), 0x1C);
  // Marking the parent reaches the child through its "@" field.
  Send<sel::MarkSubObjects_t>(parent, 0, kMarkSet);
  EXPECT_EQ(AtomGetFlags(child), 0);
  // An over-released object is neither changed nor walked.
  Obj lost = ObjectNew(node.index(), 0);
  Obj under = ObjectNew(node.index(), 0);
  AtomPutFields(lost, nullptr, under);
  AtomSetFlags(under, 0x5);
  ObjectRelease(lost);  // count 0 -> 0xFFFF
  ASSERT_TRUE(ObjectWasOverReleased(lost));
  Send<sel::MarkObject_t>(lost, 0x4, kMarkSet);
  Send<sel::MarkSubObjects_t>(lost, 0, kMarkSet);
  EXPECT_EQ(AtomGetFlags(lost), 0);
  EXPECT_EQ(AtomGetFlags(under), 0x5);
  // Freed and disposed of by hand, since the count of lost has wrapped round and no release will
  // free it. ObjectDispose also avoids the Free method above, which would release under a second
  // time.
  ObjectFree(under);
  ObjectDispose(lost);
  ObjectRelease(parent);
}

TEST_F(SerializeTest, CountZeroReadsNoElementsAndBadCountsFail) {
  ScopedTestClass longs(258, {"TestLongs", kClass_Array, 12, 4, nullptr, "l"});
  struct Case {
    std::string bytes;
    int16_t failure;  // 0: read fine
  } cases[] = {
      {std::string("\0\0\0\0", 4), 0},
      {std::string("\0\0\0\1\0\0\0\5", 8), 0},
      {std::string("\xFF\xFF\xFF\xFF", 4), kFailBadDocument},                      // negative
      {std::string("\x7F\xFF\xFF\xFF\0\0\0\0", 8), kFailBadDocument},              // far beyond the data
      {std::string("\0\0\0\3\0\0\0\1\0\0\0\2", 12), kFailBadDocument},             // one element short
  };
  for (const Case& c : cases) {
    Obj heap = ObjectRetain(NewHeap(c.bytes));
    Obj obj = nullptr;
    // Read directly from the memory stream, without a filter. On failure obj stays null, and on
    // success it is unretained and therefore freed below.
    const CaughtFailure f = CatchFailure([&] { obj = Send<sel::ReadObject_t>(longs.index(), heap, nullptr); });
    EXPECT_EQ(f.failed ? f.code : 0, c.failure) << Hex(c.bytes);
    if (obj) {
      // One long is the count itself, so 8 bytes hold 8 / 4 - 1 = 1 element and 4 bytes hold none.
      EXPECT_EQ(ArrayGetCount(obj), static_cast<int32_t>(c.bytes.size() / 4 - 1));
      ObjectFree(obj);
    }
    ObjectRelease(heap);
  }
}

TEST_F(SerializeTest, StoredClassHoldsAClassIndex) {
  Obj stored = ObjectRetain(NewStoredClass(kClass_StoredClass, kClass_MesaRect));
  EXPECT_EQ(GetStoredClass(stored), kClass_MesaRect);
  // The class index is a 16-bit field, so the variable behind the pointer must have that width.
  uint16_t cls = 0;
  AtomGetFields(stored, nullptr, &cls);
  EXPECT_EQ(cls, kClass_MesaRect);
  // No object at all answers 0 instead of failing.
  EXPECT_EQ(GetStoredClass(nullptr), 0);
  ObjectRelease(stored);
}

}  // namespace
}  // namespace kip
