// Strings, interned names, the name pool and bit arrays.
#include "kip/runtime/mstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kip/runtime/array.h"
#include "kip/runtime/bit_array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"

namespace kip {
namespace {

class StringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallStringClasses();
    InstallBitArrayClass();
    // The pool and its buckets live for the whole run (a bucket stays when
    // its last name goes): make every bucket before the leak checks start.
    for (int c = 1; c <= 71; ++c) ObjectRelease(InternMName(std::string(1, static_cast<char>(c)).c_str()));
  }
  void TearDown() override { EXPECT_EQ(ObjectLiveCount(), live_); }

  static Obj Str(const char* text) { return NewMStringValue(text); }
  // The names a pool bucket holds.
  static std::vector<Obj> BucketOf(std::string_view text) {
    std::vector<Obj> v;
    if (Obj bucket = LODictGet(NamePoolGet(), static_cast<int32_t>(NameHash(text)))) {
      for (int32_t i = 0; i < ArrayGetCount(bucket); ++i) v.push_back(MListAt(bucket, i));
    }
    return v;
  }
  // A string as the object reader leaves it: length field and raw storage.
  static Obj RawString(ClassIndex cls, int32_t length, const std::string& bytes) {
    Obj s = ObjectNew(cls, static_cast<int32_t>((bytes.size() + 3) / 4));
    SetField<int32_t>(s->data, kMStringLengthOffset, length);
    std::memcpy(ObjectGetElements(s), bytes.data(), bytes.size());
    return s;
  }

  FailFrame frame;
  size_t live_ = ObjectLiveCount();
};

TEST_F(StringTest, SetGetAndStorage) {
  Obj s = Str("abcdef");
  EXPECT_EQ(Send<sel::MStrLength_t>(s), 6);
  EXPECT_EQ(ObjectGetCount(s), (6 + 5) / 4);
  char buffer[16];
  Send<sel::MStrGet_t>(s, buffer, 4);
  EXPECT_STREQ(buffer, "abc");
  Send<sel::MStrGet_t>(s, buffer, 10);
  EXPECT_STREQ(buffer, "abcdef");
  Send<sel::MStrGet_t>(s, buffer, 0);  // no room even for the zero: untouched
  EXPECT_STREQ(buffer, "abcdef");
  // Setting a string from its own characters.
  Send<sel::MStrSet_t>(s, Send<sel::MStrGetPtr_t>(s) + 2);
  EXPECT_STREQ(Send<sel::MStrGetPtr_t>(s), "cdef");
  EXPECT_EQ(ObjectGetCount(s), 2);
  EXPECT_EQ(CatchFailure([&] { Send<sel::AtomSetSize_t>(s, -1); }).code, kFailNegativeSize);
  char empty[kMStrGetOrEmptySize] = "x";
  MStrGetOrEmpty(nullptr, empty);
  EXPECT_STREQ(empty, "");
  ObjectFree(s);
}

TEST_F(StringTest, CompareBySignedBytes) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {{"a", "ab", -1}, {"ab", "a", 1}, {"ab", "ab", 0}, {"\xE9t\xE9", "a", -1}, {"", "", 0}, {"b", "a", 1}};
  for (const Case& c : cases) {
    Obj a = Str(c.a);
    Obj b = Str(c.b);
    EXPECT_EQ(ObjectCompare(a, b), c.expected) << c.a << " " << c.b;
    ObjectFree(a);
    ObjectFree(b);
  }
}

TEST_F(StringTest, PostReadChecksTheLengthAgainstTheStorage) {
  struct Case {
    int32_t length;
    std::string bytes;
    bool good;
  } cases[] = {
      {3, std::string("abc\0", 4), true},
      {0, std::string("\0\0\0\0", 4), true},
      {-1, std::string("abc\0", 4), false},
      {4, std::string("abcd", 4), false},        // no room for the zero
      {2, std::string("abcd\0\0\0\0", 8), false},  // no zero where the text ends
      {100, std::string("abc\0", 4), false},
  };
  for (const Case& c : cases) {
    Obj s = RawString(kClass_MString, c.length, c.bytes);
    const CaughtFailure f = CatchFailure([&] { Send<sel::PostRead_t>(s); });
    EXPECT_EQ(f.code, c.good ? 0 : kFailBadDocument) << c.length;
    // Whatever the fields say, the accessors stay inside the storage.
    EXPECT_LT(Send<sel::MStrLength_t>(s), static_cast<int32_t>(c.bytes.size()) + 1);
    EXPECT_LE(std::strlen(Send<sel::MStrGetPtr_t>(s)), c.bytes.size());
    ObjectFree(s);
  }
}

TEST_F(StringTest, NamesAreInternedByText) {
  Obj a = InternMName("Agrave");
  Obj b = InternMName("Agrave");
  Obj c = InternMName("agrave");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a->count, 2);
  // "ab" and "ba" hash alike and still make two names in one bucket.
  ASSERT_EQ(NameHash("ab"), NameHash("ba"));
  Obj ab = InternMName("ab");
  Obj ba = InternMName("ba");
  EXPECT_NE(ab, ba);
  const std::vector<Obj> bucket = BucketOf("ab");
  EXPECT_NE(std::find(bucket.begin(), bucket.end(), ab), bucket.end());
  EXPECT_NE(std::find(bucket.begin(), bucket.end(), ba), bucket.end());
  // Outside interning, names compare by identity.
  EXPECT_EQ(ObjectCompare(ab, ba), ab < ba ? -1 : 1);
  for (Obj o : {a, b, c, ab, ba}) ObjectRelease(o);
  for (Obj o : BucketOf("Agrave")) EXPECT_NE(MStrView(o), "Agrave");
}

TEST_F(StringTest, AFreedNameLeavesThePoolWhateverItsLength) {
  // A text whose bytes past the first 259 change its hash.
  std::string longName(259, 'a');
  longName += "bcdefghij";
  ASSERT_NE(NameHash(longName), NameHash(longName.substr(0, 259)));
  Obj name = InternMName(longName.c_str());
  const size_t before = BucketOf(longName).size();
  ObjectRelease(name);  // the last reference: the name is freed
  EXPECT_EQ(BucketOf(longName).size(), before - 1);
  // Interning the text again makes a new name, the only one of its text.
  Obj again = InternMName(longName.c_str());
  const std::vector<Obj> bucket = BucketOf(longName);
  EXPECT_EQ(std::count(bucket.begin(), bucket.end(), again), 1);
  EXPECT_EQ(std::count_if(bucket.begin(), bucket.end(), [&](Obj o) { return MStrView(o) == longName; }), 1);
  ObjectRelease(again);
}

TEST_F(StringTest, ANameReadFromAFileBecomesTheInternedName) {
  Obj held = InternMName("space");
  Obj read = RawString(kClass_MName, 5, std::string("space\0\0\0", 8));
  EXPECT_EQ(Send<sel::PostRead_t>(read), held);
  ObjectFree(read);  // never entered: freeing it leaves the interned one
  EXPECT_EQ(Send<sel::FindMName_t>(kClass_MName, "space"), held);
  // A name whose length disagrees with its storage fails the read.
  Obj bad = RawString(kClass_MName, 9, std::string("space\0\0\0", 8));
  EXPECT_EQ(CatchFailure([&] { Send<sel::PostRead_t>(bad); }).code, kFailBadDocument);
  ObjectFree(bad);
  ObjectRelease(held);
}

TEST_F(StringTest, ThePoolStaysConsistentUnderManyNames) {
  std::mt19937 rng(3);
  auto namesInPool = [] {
    size_t total = 0;
    Obj pool = NamePoolGet();
    for (int32_t i = 0; i < ArrayGetCount(pool); ++i) total += static_cast<size_t>(ArrayGetCount(GetObjField(ArrayElementAt(pool, i), 4)));
    return total;
  };
  const size_t before = namesInPool();
  std::vector<Obj> names;
  std::set<std::string> texts;
  for (int i = 0; i < 2000; ++i) {
    std::string text = "g" + std::to_string(rng() % 700);
    texts.insert(text);
    Obj n = InternMName(text.c_str());
    ASSERT_EQ(MStrView(n), text);
    names.push_back(n);
  }
  std::shuffle(names.begin(), names.end(), rng);
  EXPECT_EQ(namesInPool(), before + texts.size());
  for (Obj n : names) ObjectRelease(n);
  EXPECT_EQ(namesInPool(), before);
  // Every name went with its last release: interning a text again makes a
  // new name, found again by its text.
  Obj again = InternMName("g1");
  EXPECT_EQ(MStrView(again), "g1");
  EXPECT_EQ(again->count, 1);
  EXPECT_EQ(Send<sel::FindMName_t>(kClass_MName, "g1"), again);
  EXPECT_EQ(namesInPool(), before + 1);
  ObjectRelease(again);
}

TEST_F(StringTest, BitArrays) {
  Obj a = Send<sel::NewBitArray_t>(kClass_BitArray, 100);
  EXPECT_EQ(ObjectGetCount(a), 4);
  Send<sel::SetBits_t>(a, -3, 10);
  EXPECT_TRUE(Send<sel::TestBits_t>(a, 0, 0));
  EXPECT_TRUE(Send<sel::TestBits_t>(a, 10, 10));
  EXPECT_FALSE(Send<sel::TestBits_t>(a, 11, 500));
  Send<sel::ClearBits_t>(a, 5, 5);
  EXPECT_FALSE(Send<sel::TestBits_t>(a, 5, 5));
  EXPECT_TRUE(Send<sel::TestBits_t>(a, 4, 6));
  Send<sel::SetBits_t>(a, 150, 160);  // wholly past the count: nothing
  EXPECT_FALSE(Send<sel::TestBits_t>(a, 11, 99));
  Send<sel::SetBits_t>(a, 90, 1000);
  EXPECT_TRUE(Send<sel::TestBits_t>(a, 99, 99));

  // Shrinking and growing again: the bits gained start clear.
  int32_t n = 8;
  Send<sel::GetSetBitCount_t>(a, &n, false);
  n = 100;
  Send<sel::GetSetBitCount_t>(a, &n, false);
  EXPECT_FALSE(Send<sel::TestBits_t>(a, 8, 99));
  EXPECT_TRUE(Send<sel::TestBits_t>(a, 0, 7));
  Send<sel::ClearAllBits_t>(a);
  EXPECT_FALSE(Send<sel::TestAllBits_t>(a));
  Send<sel::SetAllBits_t>(a);
  EXPECT_TRUE(Send<sel::TestBits_t>(a, 99, 99));

  n = 200000;
  Send<sel::GetSetBitCount_t>(a, &n, false);
  EXPECT_EQ(n, kBitArrayMaxBits);
  EXPECT_EQ(ObjectGetCount(a), 4096);
  n = 0;
  Send<sel::GetSetBitCount_t>(a, &n, true);
  EXPECT_EQ(n, kBitArrayMaxBits);

  // A count beyond the storage fails a read, and no operation passes the storage.
  SetField<int32_t>(a->data, kBitArrayCountOffset, 5000000);
  EXPECT_EQ(CatchFailure([&] { Send<sel::PostRead_t>(a); }).code, kFailBadDocument);
  Send<sel::SetAllBits_t>(a);
  ObjectFree(a);
}

TEST_F(StringTest, BitRuns) {
  struct Case {
    int32_t first;
    int32_t last;
    std::vector<uint8_t> set;  // the buffer after setting first..last in zeros
  } cases[] = {
      {6, 9, {0x03, 0xC0, 0x00}},  {0, 7, {0xFF, 0x00, 0x00}}, {3, 3, {0x10, 0x00, 0x00}},
      {1, 22, {0x7F, 0xFF, 0xFE}}, {9, 8, {0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bits(3, 0);
    BitsSetRange(bits.data(), c.first, c.last);
    EXPECT_EQ(bits, c.set) << c.first << ".." << c.last;
    EXPECT_EQ(BitsTestRange(bits.data(), c.first, c.last), c.first <= c.last);
    BitsFlipRange(bits.data(), 0, 23);
    BitsFlipRange(bits.data(), 0, 23);
    EXPECT_EQ(bits, c.set);
    BitsClearRange(bits.data(), c.first, c.last);
    EXPECT_EQ(bits, std::vector<uint8_t>(3, 0));
  }
  uint8_t one[1] = {0};
  BitsSet(one, 0);
  EXPECT_EQ(one[0], 0x80);
  EXPECT_TRUE(BitsTest(one, 0));
  BitsFlip(one, 7);
  EXPECT_EQ(one[0], 0x81);
  BitsClear(one, 0);
  EXPECT_EQ(one[0], 0x01);
}

}  // namespace
}  // namespace kip
