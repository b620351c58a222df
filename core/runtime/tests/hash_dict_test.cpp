// Hashed dictionaries: buckets, walks across buckets, clones, rebuilding
// under a new mode and the checks made after reading.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

// The classes are installed once before the first test, and each test then takes its own count of
// live objects. A test has to free whatever it creates, or the check in TearDown fails.
class HashDictTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallHashDictClasses(); }
  void TearDown() override { EXPECT_EQ(ObjectLiveCount(), live_); }

  // The bucket numbers of the top level, in order.
  static std::vector<int32_t> Buckets(Obj d) {
    // An element of the top level holds the bucket number at offset 0 and the bucket object at
    // offset 4. The numbers come back in stored order, so tests can check sorting as well as
    // presence.
    std::vector<int32_t> v;
    for (int32_t i = 0; i < ArrayGetCount(d); ++i) v.push_back(GetField<int32_t>(ArrayElementAt(d, i), 0));
    return v;
  }
  // The index is a position in the top level, not a bucket number: position 0 may well hold bucket
  // 1.
  static Obj Bucket(Obj d, int32_t i) { return GetObjField(ArrayElementAt(d, i), 4); }
  // Every entry by a first/next walk.
  static std::vector<std::pair<int32_t, int32_t>> WalkForward(Obj d) {
    std::vector<std::pair<int32_t, int32_t>> v;
    int32_t k = 0, val = 0;
    // The key is the cursor of the walk: each step goes on from the key that the last one left in
    // k, so k must not change in between.
    for (bool more = Send<sel::LLDictSearch_t>(d, &k, &val, kSearchFirst); more;
         more = Send<sel::LLDictSearch_t>(d, &k, &val, kSearchNext)) {
      v.emplace_back(k, val);
    }
    return v;
  }

  FailFrame frame;
  size_t live_ = ObjectLiveCount();
};

TEST_F(HashDictTest, BucketsComeAndGoWithTheirEntries) {
  Obj d = Send<sel::New_t>(kClass_HashLLDict);
  // Taken after the dictionary exists, so the differences below count its buckets alone.
  const size_t before = ObjectLiveCount();
  // The upper 16 bits of the key choose the bucket: 0x10005 goes to 1, while 0x20005 and 0x2FFFF
  // share 2. Three entries therefore make two buckets.
  LLDictPut(d, 0x10005, 1);
  LLDictPut(d, 0x20005, 2);
  LLDictPut(d, 0x2FFFF, 3);
  EXPECT_EQ(Buckets(d), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(ObjectLiveCount(), before + 2);
  // The count adds up the entries of all buckets; the top level itself has just two elements.
  EXPECT_EQ(Send<sel::DictGetCount_t>(d), 3);
  EXPECT_EQ(Send<sel::PsOpLength_t>(d), 3);
  EXPECT_EQ(LLDictGet(d, 0x20005), 2);
  // This key belongs to bucket 3, which does not exist. Asking for it must not create the bucket,
  // as the checks that follow would show.
  EXPECT_FALSE(LLDictKnown(d, 0x30005));
  LLDictRemove(d, 0x10005);
  EXPECT_EQ(Buckets(d), (std::vector<int32_t>{2}));
  EXPECT_EQ(ObjectLiveCount(), before + 1);  // bucket 1 was freed
  ObjectFree(d);
}

TEST_F(HashDictTest, BucketNumbers) {
  // In mode 0 the shift keeps the sign, so -5 falls in bucket -1. Mode 2 goes by magnitude: 5
  // gives bucket 0 and 0x30000 gives 3. The SaveDict rows use bits 8 to 15, so 0x10105 and 0x0105
  // both give 1.
  struct Case {
    ClassIndex cls;
    int16_t mode;
    int32_t key;
    int32_t bucket;
  } cases[] = {
      {kClass_HashLLDict, 0, 0x10005, 1},  {kClass_HashLLDict, 0, -5, -1},
      {kClass_HashLLDict, 2, -5, 0},       {kClass_HashLLDict, 2, -0x30000, 3},
      {kClass_HashLODict, 0, 0x7FFF0000, 0x7FFF},
      {kClass_SaveDict, 0, 0x0105, 1},     {kClass_SaveDict, 0, 0x0205, 2},
      {kClass_SaveDict, 0, 0x10105, 1},    {kClass_SaveDict, 0, 0x00FF, 0},
  };
  for (const Case& c : cases) {
    Obj d = Send<sel::New_t>(c.cls);
    if (c.mode) Send<sel::Sort_t>(d, c.mode);
    // The two kinds of dictionary take values of different types, an integer or an object, so each
    // has its own selector.
    const int32_t b = c.cls == kClass_HashLLDict ? Send<sel::LLHashKey_t>(d, c.key, 0)
                                                  : Send<sel::LOHashKey_t>(d, c.key, nullptr);
    EXPECT_EQ(b, c.bucket) << c.cls << " " << c.key;
    ObjectFree(d);
  }
  // Keys 0x10105 and 0x0105 share bucket 1 of a SaveDict.
  Obj save = Send<sel::NewDict_t>(kClass_SaveDict, 31);
  Obj v = ObjectRetain(ObjectNew(kClass_Atom, 0));
  LODictPut(save, 0x10105, v);
  LODictPut(save, 0x0105, v);
  LODictPut(save, 0x0205, v);
  EXPECT_EQ(Buckets(save), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Send<sel::DictGetCount_t>(Bucket(save, 0)), 2);
  // One reference belongs to the test and one to each of the three entries; freeing the dictionary
  // gives back those three.
  EXPECT_EQ(v->count, 4);
  ObjectFree(save);
  EXPECT_EQ(v->count, 1);
  ObjectRelease(v);
}

TEST_F(HashDictTest, WalksAndSearchesCrossBuckets) {
  std::mt19937 rng(11);
  Obj d = Send<sel::New_t>(kClass_HashLLDict);
  std::map<int32_t, int32_t> model;
  for (int i = 0; i < 2000; ++i) {
    // Keys run from -0x40000 to 0x3FFFF, which spreads them over buckets -4 to 3. A repeated key
    // replaces the value in the model and in the dictionary alike.
    const int32_t k = static_cast<int32_t>(rng() % 0x80000) - 0x40000;
    model[k] = i;
    LLDictPut(d, k, i);
  }
  EXPECT_EQ(Send<sel::DictGetCount_t>(d), static_cast<int32_t>(model.size()));
  // The map is in signed key order. The walk can match it because bucket numbers keep the sign, so
  // bucket -1 comes before bucket 0.
  std::vector<std::pair<int32_t, int32_t>> expected(model.begin(), model.end());
  EXPECT_EQ(WalkForward(d), expected);

  // Backwards from the last entry.
  std::vector<std::pair<int32_t, int32_t>> backward;
  int32_t k = 0, v = 0;
  for (bool more = Send<sel::LLDictSearch_t>(d, &k, &v, kSearchLast); more;
       more = Send<sel::LLDictSearch_t>(d, &k, &v, kSearchPrevious)) {
    backward.emplace_back(k, v);
  }
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, expected);

  // Relational searches agree with the ordered map, across bucket edges.
  for (int i = 0; i < 500; ++i) {
    // The probes reach half a bucket beyond the keys on both sides, so searches that find nothing
    // are tested too.
    const int32_t probe = static_cast<int32_t>(rng() % 0x90000) - 0x48000;
    int32_t key = probe, value = 0;
    auto atOrAfter = model.lower_bound(probe);
    const bool found = Send<sel::LLDictSearch_t>(d, &key, &value, kSearchAtOrAfter);
    ASSERT_EQ(found, atOrAfter != model.end()) << probe;
    if (found) {
      EXPECT_EQ(key, atOrAfter->first);
    }
    // A successful search overwrites the key, so the probe has to be set again before the second
    // search.
    key = probe;
    // upper_bound is the first key above the probe, so the entry just before it is the largest one
    // at or below; if it is the first entry, there is none.
    auto upper = model.upper_bound(probe);
    const bool before = Send<sel::LLDictSearch_t>(d, &key, &value, kSearchAtOrBefore);
    ASSERT_EQ(before, upper != model.begin()) << probe;
    if (before) {
      EXPECT_EQ(key, std::prev(upper)->first);
    }
  }
  ObjectFree(d);
}

TEST_F(HashDictTest, AtOrBeforeBelowABucketTakesTheLowerBucket) {
  Obj d = Send<sel::New_t>(kClass_HashLLDict);
  LLDictPut(d, 0x10050, 1);
  LLDictPut(d, 0x20050, 2);
  // 0x20010 leads to bucket 2, whose smallest key is 0x20050. The search has to step down to
  // bucket 1 and take its last entry.
  int32_t key = 0x20010, value = 0;
  EXPECT_TRUE(Send<sel::LLDictSearch_t>(d, &key, &value, kSearchAtOrBefore));
  EXPECT_EQ(key, 0x10050);
  // No key lies at or below 0x10010, so the search fails and leaves the caller's key as it was.
  key = 0x10010;
  EXPECT_FALSE(Send<sel::LLDictSearch_t>(d, &key, &value, kSearchAtOrBefore));
  EXPECT_EQ(key, 0x10010);
  key = 0x10060;
  EXPECT_FALSE(Send<sel::LLDictSearch_t>(d, &key, &value, kSearchExact));
  ObjectFree(d);
}

TEST_F(HashDictTest, CloneIsIndependent) {
  Obj d = Send<sel::New_t>(kClass_HashLODict);
  Obj a = ObjectRetain(ObjectNew(kClass_Atom, 0));
  LODictPut(d, 0x10001, a);
  Obj copy = Send<sel::Clone_t>(d);
  // The three references are the test's own, the entry in d and the cloned entry.
  EXPECT_EQ(a->count, 3);
  // If the clone shared its bucket, the put of 0x10002 below would also appear in d.
  EXPECT_NE(Bucket(copy, 0), Bucket(d, 0));
  LODictPut(copy, 0x10002, a);
  // A null object is still an entry: it opens bucket 5 and is counted, but holds no reference.
  // Freeing the copy thus returns two references to a, from 4 down to 2.
  LODictPut(copy, 0x50000, nullptr);
  EXPECT_EQ(Send<sel::DictGetCount_t>(d), 1);
  EXPECT_EQ(Send<sel::DictGetCount_t>(copy), 3);
  ObjectFree(copy);
  EXPECT_EQ(a->count, 2);
  ObjectFree(d);
  ObjectRelease(a);
}

TEST_F(HashDictTest, SortRebuildsUnderTheNewModeAndKeepsTheRecord) {
  Obj d = ObjectRetain(Send<sel::New_t>(kClass_HashLLDict));
  // The keys are put out of order, and each value is its key plus 1, so a pair torn apart by the
  // rebuild would show in the walk.
  for (int32_t k : {0x30001, 0x10002, 0x10001, 0x20000}) LLDictPut(d, k, k + 1);
  Send<sel::Sort_t>(d, 1);
  EXPECT_EQ(d->count, 1);  // the holders' retain stays with the record
  EXPECT_EQ(HashDictGetMode(d), 1);
  // Mode 1 is descending at both levels: the buckets run 3, 2, 1, and inside bucket 1 the key
  // 0x10002 comes before 0x10001.
  EXPECT_EQ(Buckets(d), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(WalkForward(d), (std::vector<std::pair<int32_t, int32_t>>{
                                {0x30001, 0x30002}, {0x20000, 0x20001}, {0x10002, 0x10003}, {0x10001, 0x10002}}));
  ObjectRelease(d);
}

// Putting pairs all at once ends with what putting them one at a time in
// their order makes: the same buckets with the same entries and room, the
// last value of a key put twice, and the same for a dictionary not empty or
// sorted otherwise, which takes them one at a time.
TEST_F(HashDictTest, PutAllEndsAsPuttingEachInTurn) {
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    const char* name;
    int16_t mode;
    Pairs before;  // put one at a time into both first
    Pairs pairs;
  } cases[] = {
      {"empty", 0, {}, {}},
      {"buckets named out of order", 0, {},
       {{0x30002, 1}, {0x10005, 2}, {0x30001, 3}, {-0x10000, 4}, {0x10001, 5}, {-1, 6}, {0x30009, 7}}},
      {"a key put again", 0, {}, {{0x20004, 1}, {0x20001, 2}, {0x20004, 3}, {0x50000, 4}, {0x20001, 5}}},
      {"not empty", 0, {{0x10003, 9}}, {{0x10001, 1}, {0x10003, 2}, {0x40000, 3}}},
      {"by value", 4, {}, {{0x10001, 0x30000}, {0x20001, 0x10000}, {0x10002, 0x30001}}},
  };
  // Each bucket's number, room and pairs, in the top level's order.
  using Layout = std::vector<std::tuple<int32_t, int32_t, Pairs>>;
  // The capacity is compared along with the entries, so a bucket filled in one go must also end
  // with the room that single puts would have left.
  const auto layout = [](Obj d) {
    Layout out;
    for (int32_t i = 0; i < ArrayGetCount(d); ++i) {
      Obj b = Bucket(d, i);
      Pairs entries;
      for (int32_t j = 0; j < ArrayGetCount(b); ++j) {
        entries.emplace_back(GetField<int32_t>(ArrayElementAt(b, j), 0), GetField<int32_t>(ArrayElementAt(b, j), 4));
      }
      out.emplace_back(GetField<int32_t>(ArrayElementAt(d, i), 0), ArrayGetCapacity(b), entries);
    }
    return out;
  };
  for (const Case& c : cases) {
    Obj one = Send<sel::New_t>(kClass_HashLLDict);
    Obj all = Send<sel::New_t>(kClass_HashLLDict);
    for (Obj d : {one, all}) {
      // The granule and the mode are set before any put, so that the buckets of both dictionaries
      // are made under the same settings.
      Send<sel::HashDictSetBucketGranule_t>(d, 3);  // room in fours
      if (c.mode) Send<sel::Sort_t>(d, c.mode);
      for (const auto& [k, v] : c.before) LLDictPut(d, k, v);
    }
    // Both dictionaries exist and hold the earlier pairs by now, so the difference counts what the
    // new pairs create. Twice that number afterwards means the bulk put created as many objects as
    // the single puts.
    const size_t live = ObjectLiveCount();
    for (const auto& [k, v] : c.pairs) LLDictPut(one, k, v);
    const size_t made = ObjectLiveCount() - live;
    HashLLDictPutAll(all, c.pairs);
    EXPECT_EQ(ObjectLiveCount() - live, 2 * made) << c.name;
    EXPECT_EQ(layout(all), layout(one)) << c.name;
    EXPECT_EQ(WalkForward(all), WalkForward(one)) << c.name;
    ObjectFree(one);
    ObjectFree(all);
  }
  Obj notHashed = Send<sel::New_t>(kClass_LLDict);
  // A plain LLDict has no buckets to fill, and the call refuses it with kFailNoMemory.
  EXPECT_EQ(CatchFailure([&] { HashLLDictPutAll(notHashed, {{1, 1}}); }).code, kFailNoMemory);
  ObjectFree(notHashed);
}

TEST_F(HashDictTest, PostReadRejectsForeignBucketsAndMendsMisplacedEntries) {
  // A bucket that is not an LLDict cannot be used: the read fails.
  for (ClassIndex wrong : {kClass_LODict, kClass_HashLLDict, kClass_Atom}) {
    // The dictionary starts with one blank element, so a bucket can be planted by writing its
    // fields, past the checks a put would make.
    Obj d = Send<sel::NewSetCap_t>(kClass_HashLLDict, 1);
    Obj bucket = ObjectNew(wrong, 0);
    SetField<int32_t>(ArrayElementAt(d, 0), 0, 1);
    SetObjField(ArrayElementAt(d, 0), 4, ObjectRetain(bucket));
    // The failed check leaves the dictionary with its owner, so the test frees it, and the planted
    // bucket has to go with it.
    EXPECT_EQ(CatchFailure([&] { Send<sel::PostRead_t>(d); }).code, kFailBadDocument) << wrong;
    ObjectFree(d);
  }
  // A null bucket, and a mode outside 0..15, fail too.
  Obj d = Send<sel::NewSetCap_t>(kClass_HashLLDict, 1);
  // The element was never filled in, so its bucket reference is null.
  EXPECT_EQ(CatchFailure([&] { Send<sel::PostRead_t>(d); }).code, kFailBadDocument);
  ObjectFree(d);
  d = Send<sel::New_t>(kClass_HashLLDict);
  // The mode is written straight into the field, and 16 is the first value beyond the accepted
  // range.
  SetField<int16_t>(d->data, kHashDictModeOffset, 16);
  EXPECT_EQ(CatchFailure([&] { Send<sel::PostRead_t>(d); }).code, kFailBadDocument);
  ObjectFree(d);

  // Entries filed under the wrong bucket number, and an empty bucket: the
  // dictionary is rebuilt and every entry found again.
  d = Send<sel::NewSetCap_t>(kClass_HashLLDict, 2);
  Obj wrongBucket = Send<sel::New_t>(kClass_LLDict);
  // By its upper bits this key belongs to bucket 5 but is filed under 1, where a lookup for bucket
  // 5 would miss it. The second key is already in the right place.
  LLDictPut(wrongBucket, 0x50001, 7);
  LLDictPut(wrongBucket, 0x10001, 8);
  SetField<int32_t>(ArrayElementAt(d, 0), 0, 1);
  SetObjField(ArrayElementAt(d, 0), 4, ObjectRetain(wrongBucket));
  // Bucket 9 has no entries, which breaks the rule that a bucket exists just as long as it holds
  // something; the rebuild drops it.
  SetField<int32_t>(ArrayElementAt(d, 1), 0, 9);
  SetObjField(ArrayElementAt(d, 1), 4, ObjectRetain(Send<sel::New_t>(kClass_LLDict)));
  Send<sel::PostRead_t>(d);
  EXPECT_EQ(Buckets(d), (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(LLDictGet(d, 0x50001), 7);
  EXPECT_EQ(LLDictGet(d, 0x10001), 8);
  ObjectFree(d);
}

}  // namespace
}  // namespace kip
