// Atom, Array, Sortable and Dict: element access, methods and sorting.
#include "kip/runtime/array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "kip/runtime/failure.h"
#include "kip/runtime/sort.h"
#include "test_classes.h"

namespace kip {
namespace {

// Element routines for classes whose elements start with a signed 32-bit
// key.  Key 0 orders ascending, any other key descending.  For a dictionary
// the array the engine passes is its first element, for other arrays the
// instance data; the routines find element i the same way for both through
// the stride of the class being sorted.
struct KeyRoutines {
  static inline int32_t reference = 0;
  static inline bool descending = false;
  static inline bool dictionary = false;
  static inline int32_t stride = 4;
  static inline int loads = 0;

  static uint8_t* Element(void* array, int32_t i) {
    auto* base = static_cast<uint8_t*>(array);
    return dictionary ? base + static_cast<ptrdiff_t>(i) * stride : ArrayElementAt(base, i);
  }
  static int Compare(void* array, int32_t i) {
    const int32_t v = GetField<int32_t>(Element(array, i), 0);
    const int c = reference < v ? -1 : (reference > v ? 1 : 0);
    return descending ? -c : c;
  }
  static void Load(void* array, int32_t i) {
    ++loads;
    reference = GetField<int32_t>(Element(array, i), 0);
  }
  static void Swap(void* array, int32_t i, int32_t j) {
    std::swap_ranges(Element(array, i), Element(array, i) + stride, Element(array, j));
  }
  // The class methods the collection protocol asks of a sortable subclass.
  static void SetSortRoutines(ClassIndex cls, int32_t key) {
    descending = key != 0;
    dictionary = ClassIsKindOf(cls, kClass_Dict);
    stride = ClassElementSize(cls);
    SortSetCallbacks(&Compare, &Load, &Swap);
  }
  static void SetComparisonItem(Obj, const void* item) { reference = GetField<int32_t>(static_cast<const uint8_t*>(item), 0); }
  static void InstallOn(ClassIndex cls) {
    SetMethod<sel::SetSortRoutines_t>(cls, &SetSortRoutines);
    SetMethod<sel::SetComparisonItem_t>(cls, &SetComparisonItem);
  }
};

class CollectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallCollectionBaseClasses(); }
  void TearDown() override {
    SortSetCallbacks(nullptr, nullptr, nullptr);
    EXPECT_EQ(ObjectLiveCount(), live_);
  }

  // The first 32-bit field of every element in use.
  static std::vector<int32_t> Longs(Obj o) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < ArrayGetCount(o); ++i) v.push_back(GetField<int32_t>(ArrayElementAt(o, i), 0));
    return v;
  }
  static Obj MakeLongs(ClassIndex cls, const std::vector<int32_t>& values) {
    Obj o = Send<sel::NewSetCap_t>(cls, static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) ArrayPutAt(o, static_cast<int32_t>(i), &values[i]);
    return o;
  }

  FailFrame frame;
  size_t live_ = ObjectLiveCount();
  // Concrete subclasses lent for the test (the base classes have no elements).
  ScopedTestClass longsClass_{258, {"TestLongs", kClass_Array, 12, 4, nullptr, "l"}};
  ScopedTestClass sortedClass_{259, {"TestSorted", kClass_Sortable, 14, 8, nullptr, "ll"}};
  ScopedTestClass pairsClass_{260, {"TestPairs", kClass_Dict, 22, 8, nullptr, "l@"}};
  ScopedTestClass refsClass_{261, {"TestRefs", kClass_Array, 20, 10, "@%", "@*S"}};
  const ClassIndex longs_ = longsClass_.index();     // elements "l"
  const ClassIndex sorted_ = sortedClass_.index();   // elements "ll", a Sortable
  const ClassIndex pairs_ = pairsClass_.index();     // elements "l@", a Dict
  const ClassIndex refs_ = refsClass_.index();       // fields "@%", elements "@*S"
};

TEST_F(CollectionTest, NewSetCapAndAtomSetSize) {
  Obj a = Send<sel::NewSetCap_t>(longs_, 5);
  EXPECT_EQ(ArrayGetCount(a), 5);
  EXPECT_EQ(ArrayGetCapacity(a), 5);
  EXPECT_EQ(Send<sel::AtomGetSize_t>(a), 5);
  EXPECT_EQ(Longs(a), std::vector<int32_t>(5, 0));
  for (int32_t i = 0; i < 5; ++i) ArrayPutAt(a, i, &i);
  Send<sel::AtomSetSize_t>(a, 3);
  EXPECT_EQ(ArrayGetCount(a), 3);
  EXPECT_EQ(ArrayGetCapacity(a), 3);
  EXPECT_EQ(ObjectGetSize(a), 12 + 3 * 4);
  Send<sel::AtomSetSize_t>(a, 6);  // the slots gained are zero, not the old values
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{0, 1, 2, 0, 0, 0}));
  CaughtFailure f = CatchFailure([&] { Send<sel::AtomSetSize_t>(a, -1); });
  EXPECT_EQ(f.code, -108);
  EXPECT_EQ(ArrayGetCount(a), 6);
  ObjectFree(a);
}

TEST_F(CollectionTest, DictSetSizeRoundsByTheGrowthMask) {
  struct Case {
    int32_t mask;
    int32_t n;
    int32_t capacity;
  } cases[] = {{7, 10, 16}, {7, 16, 16}, {7, 17, 24}, {7, 0, 0}, {0, 10, 10}, {1, 10, 10},
               {31, 1, 32}, {31, 33, 64}, {-1, 5, 5}, {6, 9, 9}};  // 6 is not 2^k-1: (9+6) & ~6
  for (const Case& c : cases) {
    Obj d = Send<sel::NewDict_t>(pairs_, c.mask);
    EXPECT_EQ(DictGetGrowthMask(d), c.mask);
    EXPECT_EQ(DictGetCursor(d), -1);
    Send<sel::AtomSetSize_t>(d, c.n);  // Dict's AtomSetSize is DictSetSize
    EXPECT_EQ(ArrayGetCount(d), c.n) << c.mask << " " << c.n;
    EXPECT_EQ(ArrayGetCapacity(d), c.capacity) << c.mask << " " << c.n;
    EXPECT_EQ(ObjectGetCount(d), c.capacity);  // the block holds the capacity
    EXPECT_EQ(Send<sel::DictGetCount_t>(d), c.n);
    EXPECT_EQ(Send<sel::PsOpLength_t>(d), c.n);
    ObjectFree(d);
  }
}

TEST_F(CollectionTest, ElementsBroughtBackIntoUseAreZero) {
  // A dictionary keeps spare capacity; shrinking the count and growing it
  // again inside that capacity must not bring back what was there.
  Obj dict = Send<sel::NewDict_t>(pairs_, 7);
  for (int32_t i = 0; i < 6; ++i) ArrayAppendItemArgs(dict, "l*", i + 100, nullptr);
  DictSetSize(dict, 2);
  EXPECT_EQ(ArrayGetCapacity(dict), 8);
  DictSetSize(dict, 5);
  EXPECT_EQ(Longs(dict), (std::vector<int32_t>{100, 101, 0, 0, 0}));
  ArraySetCount(dict, 2);
  ArrayEnsureIndex(dict, 3);
  EXPECT_EQ(Longs(dict), (std::vector<int32_t>{100, 101, 0, 0}));
  ObjectFree(dict);
}

TEST_F(CollectionTest, ArrayShiftOpensAndClosesGaps) {
  struct Case {
    int32_t at;
    int32_t n;
    std::vector<int32_t> expected;
  } cases[] = {
      {1, 2, {1, 0, 0, 2, 3}},   // open in the middle
      {0, 1, {0, 1, 2, 3}},      // open at the front
      {3, 2, {1, 2, 3, 0, 0}},   // at = count: zeroed elements appended
      {9, 1, {1, 2, 3, 0}},      // beyond the count: taken as the count
      {-4, 1, {0, 1, 2, 3}},     // below 0: taken as 0
      {0, -1, {2, 3}},           // close at the front
      {1, -1, {1, 3}},
      {2, -1, {1, 2}},           // close the last
      {0, -5, {}},               // more than the count: empty
      {0, -3, {}},
      {1, -5, {1}},              // more than follow `at`: the tail goes,
      {2, -9, {1, 2}},           // the elements in front of `at` stay
      {1, 0, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    Obj a = MakeLongs(longs_, {1, 2, 3});
    ArrayShift(a, c.at, c.n);
    EXPECT_EQ(Longs(a), c.expected) << "at " << c.at << " n " << c.n;
    EXPECT_EQ(ArrayGetCapacity(a), static_cast<int32_t>(c.expected.size()));
    ObjectFree(a);
  }
}

TEST_F(CollectionTest, GetAtPutAtInsertAppendSwap) {
  Obj a = MakeLongs(longs_, {10, 20, 30});
  int32_t out = 77;
  for (int32_t bad : {-1, 3, 1000}) {
    EXPECT_FALSE(ArrayGetAt(a, bad, &out)) << bad;
    EXPECT_EQ(out, 77);
  }
  EXPECT_TRUE(ArrayGetAt(a, 2, &out));
  EXPECT_EQ(out, 30);
  EXPECT_TRUE(Send<sel::GetIndexItem_t>(a, 0, &out));
  EXPECT_EQ(out, 10);
  const int32_t five = 5;
  ArrayInsertAt(a, 1, &five);
  ArrayAppend(a, &five);
  ArrayInsertAt(a, 99, &five);  // beyond the count: appended
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{10, 5, 20, 30, 5, 5}));
  ArraySwapAt(a, 0, 3);
  Send<sel::ArraySwapItems_t>(a, 1, 2);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{30, 20, 5, 10, 5, 5}));
  Send<sel::ArrayDelete_t>(a, 1, 2);
  Send<sel::ArrayDelete_t>(a, 0, 0);
  Send<sel::ArrayDelete_t>(a, 0, -2);  // a negative count deletes nothing
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{30, 10, 5, 5}));
  ObjectFree(a);
}

TEST_F(CollectionTest, IndicesOutsideTheBlockFailInsteadOfCorrupting) {
  Obj a = MakeLongs(longs_, {1, 2});
  const int32_t v = 9;
  for (int32_t bad : {-1, 2, 1 << 20}) {
    EXPECT_EQ(CatchFailure([&] { ArrayPutAt(a, bad, &v); }).code, -108) << bad;
    EXPECT_EQ(CatchFailure([&] { ArraySwapAt(a, 0, bad); }).code, -108) << bad;
    EXPECT_EQ(CatchFailure([&] { ArrayPutItemArgs(a, bad, nullptr, 1); }).code, -108) << bad;
  }
  // A count field set beyond the block is not trusted by the walkers.
  ArraySetCount(a, 1000);
  ArrayShift(a, 0, -1);
  EXPECT_EQ(ArrayGetCount(a), 1);
  EXPECT_EQ(Longs(a), std::vector<int32_t>{2});
  ObjectFree(a);
}

TEST_F(CollectionTest, EnsureIndexGrowsOrRaisesTheCount) {
  Obj a = Send<sel::New_t>(longs_);
  EXPECT_EQ(ArrayGetCount(a), 0);
  ArrayEnsureIndex(a, 4);
  EXPECT_EQ(ArrayGetCount(a), 5);
  EXPECT_EQ(ArrayGetCapacity(a), 5);
  ArrayEnsureIndex(a, 2);  // already there
  EXPECT_EQ(ArrayGetCount(a), 5);
  ArrayEnsureIndex(a, -1);
  EXPECT_EQ(ArrayGetCount(a), 5);
  ObjectFree(a);
}

// Sortable elements are {key, value}.
std::vector<std::pair<int32_t, int32_t>> Pairs(Obj o) {
  std::vector<std::pair<int32_t, int32_t>> v;
  for (int32_t i = 0; i < ArrayGetCount(o); ++i) {
    int32_t key = 0;
    int32_t value = 0;
    ArrayGetItemArgs(o, i, nullptr, &key, &value);
    v.emplace_back(key, value);
  }
  return v;
}

TEST_F(CollectionTest, FindItemGivesTheMatchOrTheInsertionPosition) {
  KeyRoutines::InstallOn(sorted_);
  Obj s = Send<sel::New_t>(sorted_);
  int32_t item[2] = {4, 0};
  int32_t position = -1;
  EXPECT_FALSE(Send<sel::FindItem_t>(s, &position, item, true));
  EXPECT_EQ(position, 0);
  for (int32_t k : {1, 3, 5}) ArrayAppendItemArgs(s, nullptr, k, k * 10);
  struct Case {
    int32_t key;
    bool found;
    int32_t position;
  } cases[] = {{4, false, 2}, {3, true, 1}, {0, false, 0}, {6, false, 3}, {5, true, 2}};
  for (const Case& c : cases) {
    int32_t probe[2] = {c.key, -1};
    EXPECT_EQ(Send<sel::FindItem_t>(s, &position, probe, false), c.found) << c.key;
    EXPECT_EQ(position, c.position) << c.key;
    EXPECT_EQ(probe[1], -1);  // not fetched
  }
  int32_t probe[2] = {3, -1};
  EXPECT_TRUE(Send<sel::FindItem_t>(s, &position, probe, true));
  EXPECT_EQ(probe[1], 30);  // fetched
  ObjectFree(s);
}

TEST_F(CollectionTest, InsertSortedReplacesOrInsertsInFront) {
  KeyRoutines::InstallOn(sorted_);
  Obj s = Send<sel::New_t>(sorted_);
  std::mt19937 rng(5);
  std::vector<int32_t> keys;
  for (int i = 0; i < 40; ++i) {
    const auto k = static_cast<int32_t>(rng() % 1000);
    if (std::find(keys.begin(), keys.end(), k) != keys.end()) continue;
    keys.push_back(k);
    int32_t item[2] = {k, i};
    Send<sel::InsertSorted_t>(s, item, false);
  }
  std::sort(keys.begin(), keys.end());
  auto pairs = Pairs(s);
  ASSERT_EQ(pairs.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(pairs[i].first, keys[i]);

  // Replacing an equal element overwrites it and keeps the count.
  const int32_t count = ArrayGetCount(s);
  int32_t same[2] = {keys[3], -7};
  Send<sel::InsertSorted_t>(s, same, true);
  EXPECT_EQ(ArrayGetCount(s), count);
  EXPECT_EQ(Pairs(s)[3], std::make_pair(keys[3], -7));
  // Not replacing puts the new element in front of the one the search found.
  int32_t again[2] = {keys[3], -8};
  Send<sel::InsertSorted_t>(s, again, false);
  EXPECT_EQ(ArrayGetCount(s), count + 1);
  EXPECT_EQ(Pairs(s)[3], std::make_pair(keys[3], -8));
  EXPECT_EQ(Pairs(s)[4], std::make_pair(keys[3], -7));
  ObjectFree(s);
}

TEST_F(CollectionTest, SortKeysOfArraySortableAndDict) {
  // Array: key 0 (or -1) runs the Shell sort, another key the quicksort;
  // the routines are installed by the caller (SetSortRoutines is empty).
  Obj a = MakeLongs(longs_, {5, 1, 4, 2, 3});
  KeyRoutines::SetSortRoutines(longs_, 0);
  Send<sel::Sort_t>(a, -1);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(ClassRespondsTo(longs_, sel::SetSortRoutines));
  ObjectFree(a);

  // Sortable: the key is stored, and -1 means "the stored key".
  KeyRoutines::InstallOn(sorted_);
  Obj s = Send<sel::New_t>(sorted_);
  for (int32_t k : {3, 9, 1, 7}) ArrayAppendItemArgs(s, nullptr, k, 0);
  Send<sel::Sort_t>(s, 1);
  EXPECT_EQ(SortableGetKey(s), 1);
    std::vector<int32_t> keysDescending;
  for (auto& p : Pairs(s)) keysDescending.push_back(p.first);
  EXPECT_EQ(keysDescending, (std::vector<int32_t>{9, 7, 3, 1}));
  Send<sel::Sort_t>(s, 0);
  Send<sel::Sort_t>(s, -1);  // stays ascending
  EXPECT_EQ(SortableGetKey(s), 0);
  std::vector<int32_t> keysAscending;
  for (auto& p : Pairs(s)) keysAscending.push_back(p.first);
  EXPECT_EQ(keysAscending, (std::vector<int32_t>{1, 3, 7, 9}));
  ObjectFree(s);

  // Dict: the key is stored as given; the engine runs over the elements.
  KeyRoutines::InstallOn(pairs_);
  Obj d = Send<sel::New_t>(pairs_);
  for (int32_t k : {4, 8, 2}) ArrayAppendItemArgs(d, nullptr, k, nullptr);
  Send<sel::Sort_t>(d, 1);
  EXPECT_EQ(SortableGetKey(d), 1);
  EXPECT_EQ(Longs(d), (std::vector<int32_t>{8, 4, 2}));
  ObjectFree(d);
}

TEST_F(CollectionTest, SortOneItemRepositionsOrDoesNothing) {
  KeyRoutines::InstallOn(sorted_);
  Obj s = Send<sel::New_t>(sorted_);
  for (int32_t k : {10, 20, 30, 40}) ArrayAppendItemArgs(s, nullptr, k, k);
  ArrayPutItemArgs(s, 0, "l", 35);  // the first key changed
  struct Case {
    int32_t index;
  } nothing[] = {{-1}, {4}, {100}};
  for (const Case& c : nothing) {
    KeyRoutines::loads = 0;
    Send<sel::SortOneItem_t>(s, c.index, -1);
    EXPECT_EQ(KeyRoutines::loads, 0) << c.index;
  }
  Send<sel::SortOneItem_t>(s, 0, -1);
  std::vector<int32_t> keys;
  for (auto& p : Pairs(s)) keys.push_back(p.first);
  EXPECT_EQ(keys, (std::vector<int32_t>{20, 30, 35, 40}));
  ObjectFree(s);

  // A single element is never repositioned.
  Obj one = Send<sel::New_t>(sorted_);
  ArrayAppendItemArgs(one, nullptr, 1, 1);
  KeyRoutines::loads = 0;
  Send<sel::SortOneItem_t>(one, 0, 0);
  EXPECT_EQ(KeyRoutines::loads, 0);
  ObjectFree(one);
}

TEST_F(CollectionTest, ReferencesAreRetainedOnPutAndReleasedByFreeArray) {
  // refs_: fixed fields "@%" after the Array fields, elements "@*S".
  Obj a = Send<sel::New_t>(refs_);
  Obj field1 = ObjectNew(kClass_Atom, 0);
  Obj field2 = ObjectNew(kClass_Atom, 0);
  SetObjField(a->data, 12, ObjectRetain(field1));
  SetObjField(a->data, 16, ObjectRetain(field2));
  Obj strong = ObjectRetain(ObjectNew(kClass_Atom, 0));  // the test's own reference
  Obj weak = ObjectNew(kClass_Atom, 0);
  ArrayAppendItemArgs(a, nullptr, strong, weak, 1);
  ArrayAppendItemArgs(a, nullptr, strong, weak, 2);
  EXPECT_EQ(strong->count, 3);
  EXPECT_EQ(weak->count, 0);

  Send<sel::FreeArray_t>(a);
  EXPECT_EQ(strong->count, 1);
  EXPECT_EQ(GetObjField(a->data, 12), nullptr);
  EXPECT_EQ(GetObjField(a->data, 16), nullptr);
  EXPECT_EQ(GetObjField(ArrayElementAt(a, 0), 0), nullptr);
  EXPECT_EQ(GetObjField(ArrayElementAt(a, 1), 4), weak);  // weak references stay
  EXPECT_EQ(ArrayGetCount(a), 2);                         // the object stays as it was
  EXPECT_EQ(ObjectLiveCount(), live_ + 3);                // a, strong, weak

  Obj var = a;
  ArrayFreeRef(&var);
  EXPECT_EQ(var, nullptr);
  FreeArrayIfAny(nullptr);
  ObjectFree(a);
  ObjectRelease(strong);
  ObjectFree(weak);
}

TEST_F(CollectionTest, RemoveRangeReleasesOnlyWhatItRemoves) {
  Obj a = Send<sel::New_t>(refs_);
  std::vector<Obj> objects;
  for (int i = 0; i < 5; ++i) {
    objects.push_back(ObjectRetain(ObjectNew(kClass_Atom, 0)));
    ArrayAppendItemArgs(a, nullptr, objects.back(), nullptr, i);
  }
  ArrayRemoveRange(a, 1, 2);
  EXPECT_EQ(ArrayGetCount(a), 3);
  const int expected[] = {2, 1, 1, 2, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(objects[static_cast<size_t>(i)]->count, expected[i]) << i;
  // A range running past the count releases only the elements it has.
  ArrayRemoveRange(a, 2, 10);
  EXPECT_EQ(ArrayGetCount(a), 2);
  EXPECT_EQ(objects[4]->count, 1);
  // ArrayDelete closes the gap but leaves the references to the caller.
  Send<sel::ArrayDelete_t>(a, 0, 1);
  EXPECT_EQ(objects[0]->count, 2);
  Send<sel::FreeArray_t>(a);
  EXPECT_EQ(objects[3]->count, 1);
  ObjectRelease(objects[0]);  // the reference ArrayDelete left behind
  for (Obj o : objects) ObjectRelease(o);
  ObjectFree(a);
}

TEST_F(CollectionTest, SetIndexItemRetainsNewAndReleasesOld) {
  Obj a = Send<sel::New_t>(refs_);
  Obj first = ObjectRetain(ObjectNew(kClass_Atom, 0));
  Obj second = ObjectRetain(ObjectNew(kClass_Atom, 0));
#pragma pack(push, 1)
  struct Element {
    uint32_t strong;
    uint32_t weak;
    uint16_t number;
  };
#pragma pack(pop)
  Element e{ObjectHandle(first), 0, 1};
  Send<sel::InsertItem_t>(a, 0, &e);
  EXPECT_EQ(first->count, 2);
  Send<sel::SetIndexItem_t>(a, 0, &e);  // the same object again
  EXPECT_EQ(first->count, 2);
  e.strong = ObjectHandle(second);
  e.number = 2;
  Send<sel::SetIndexItem_t>(a, 0, &e);
  EXPECT_EQ(first->count, 1);
  EXPECT_EQ(second->count, 2);
  Element out{};
  ArrayGetItemRecord(a, 0, nullptr, &out);
  EXPECT_EQ(out.strong, ObjectHandle(second));
  EXPECT_EQ(out.number, 2);
  Send<sel::FreeArray_t>(a);
  ObjectRelease(first);
  ObjectRelease(second);
  ObjectFree(a);
}

TEST_F(CollectionTest, FieldAccessByExplicitFormats) {
  Obj s = Send<sel::NewSetCap_t>(sorted_, 2);
  // Only the second field, through a format that skips the first.
  ArrayPutItemArgs(s, 1, "#l", 111, 222);  // "#" is stored by the put form
  int32_t key = 0;
  int32_t value = 0;
  ArrayGetItemArgs(s, 1, nullptr, &key, &value);
  EXPECT_EQ(key, 111);
  EXPECT_EQ(value, 222);
  int32_t only = 0;
  ArrayGetItemArgs(s, 1, "#l", &only);  // "#" is skipped by the get form
  EXPECT_EQ(only, 222);
  // Record forms with an explicit format.
  int32_t record = 555;
  ArrayPutItemRecord(s, 0, ";l", &record);
  ArrayGetItemArgs(s, 0, nullptr, &key, &value);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(value, 555);
  ArrayInsertItemRecord(s, 0, "l", &record);
  ArrayAppendItemRecord(s, "#l", &record);
  EXPECT_EQ(ArrayGetCount(s), 4);
  EXPECT_EQ(Pairs(s)[0], std::make_pair(555, 0));
  EXPECT_EQ(Pairs(s)[3], std::make_pair(0, 555));
  // Arguments that do not fit the format fail and leave the count alone.
  EXPECT_EQ(CatchFailure([&] { ArrayAppendItemArgs(s, nullptr, 1); }).code, -108);
  EXPECT_EQ(CatchFailure([&] { ArrayAppendItemArgs(s, "lll", 1, 2, 3); }).code, -108);
  EXPECT_EQ(ArrayGetCount(s), 4);
  ObjectFree(s);
}

TEST_F(CollectionTest, ForRangeCopiesOutCallsAndCopiesBack) {
  Obj s = Send<sel::New_t>(sorted_);
  for (int32_t k = 0; k < 6; ++k) ArrayAppendItemArgs(s, nullptr, k, k * k);
  // Doubles the value of elements 1 to 3 and stops at the one whose key is 3.
  struct Record {
    int32_t key;
    int32_t value;
  } record{};
  int calls = 0;
  const int32_t stopped = ArrayForRangeRecord(
      s, nullptr,
      [](void* r, void* user, int32_t index, Obj) {
        auto* rec = static_cast<Record*>(r);
        ++*static_cast<int*>(user);
        EXPECT_EQ(rec->key, index);
        rec->value *= 2;
        return rec->key == 3 ? 1 : 0;
      },
      &calls, 1, 6, &record);
  EXPECT_EQ(stopped, 3);
  EXPECT_EQ(calls, 3);
  auto pairs = Pairs(s);
  EXPECT_EQ(pairs[0].second, 0);
  EXPECT_EQ(pairs[1].second, 2);
  EXPECT_EQ(pairs[3].second, 18);  // the stopping element is copied back too
  EXPECT_EQ(pairs[4].second, 16);

  // A search over the whole array by a format that copies only the value.
  int32_t value = 0;
  const int32_t found = ArraySearch(
      s, "#l", [](void* r, void*, int32_t, Obj) { return *static_cast<int32_t*>(r) == 25 ? 1 : 0; },
      nullptr, &value);
  EXPECT_EQ(found, 5);
  EXPECT_EQ(ArraySearch(s, "#l", [](void*, void*, int32_t, Obj) { return 0; }, nullptr, &value), -1);

  // Through the caller's variables.
  static int32_t key;
  static int32_t val;
  const int32_t all = ArrayForAllArgs(
      s, nullptr,
      [](void*, int32_t, Obj) {
        val += key;
        return 0;
      },
      nullptr, &key, &val);
  EXPECT_EQ(all, -1);
  EXPECT_EQ(Pairs(s)[5], std::make_pair(5, 30));

  // A routine that deletes elements ends the walk at the new end.
  int visited = 0;
  ArrayForRangeRecord(
      s, nullptr,
      [](void*, void* user, int32_t, Obj array) {
        ++*static_cast<int*>(user);
        ArrayShift(array, 0, -2);
        return 0;
      },
      &visited, 0, 6, &record);
  EXPECT_EQ(visited, 2);
  EXPECT_EQ(ArrayGetCount(s), 2);
  ObjectFree(s);
}

TEST_F(CollectionTest, DictionaryLifecycle) {
  Obj d = Send<sel::New_t>(pairs_);
  EXPECT_EQ(DictGetCursor(d), -1);
  EXPECT_EQ(DictGetGrowthMask(d), 0);
  EXPECT_FALSE(Send<sel::TrimDict_t>(d, nullptr));
  EXPECT_TRUE(ClassRespondsTo(pairs_, sel::DictInit));      // NullMethod counts
  EXPECT_TRUE(ClassRespondsTo(pairs_, sel::DictRemoveAll));
  EXPECT_FALSE(ClassRespondsTo(pairs_, sel::SetComparisonItem));  // EmptyMethod does not
  Send<sel::DictInit_t>(d);
  Send<sel::DictChanged_t>(d, nullptr);
  ObjectFree(d);

  // Made with room (as the object reader makes it): no element visited yet.
  Obj read = Send<sel::NewSetCap_t>(pairs_, 3);
  EXPECT_EQ(ArrayGetCount(read), 3);
  EXPECT_EQ(DictGetCursor(read), -1);

  // Free sends DictRemoveAll before freeing.
  static int removals;
  removals = 0;
  SetMethod<sel::DictRemoveAll_t>(pairs_, [](Obj self) {
    ++removals;
    ArrayRemoveRange(self, 0, ArrayGetCount(self));
  });
  Obj held = ObjectRetain(ObjectNew(kClass_Atom, 0));
  ArrayPutItemArgs(read, 1, nullptr, 5, held);
  EXPECT_EQ(held->count, 2);
  ObjectFree(read);
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(held->count, 1);
  ObjectRelease(held);
}

TEST_F(CollectionTest, AtomMethods) {
  Obj a = ObjectNew(kClass_Atom, 0);
  AtomSetFlags(a, 0x8001);
  EXPECT_EQ(Send<sel::GetAtomFlags_t>(a), 0x8001);
  EXPECT_EQ(Send<sel::PostRead_t>(a), a);
  Send<sel::PreWrite_t>(a);
  EXPECT_EQ(Send<sel::AtomGetSize_t>(a), 0);  // no element size
  ObjectFree(a);

  // An Atom subclass with elements but no Array fields sizes by its block.
  ScopedTestClass bytes(247, {"TestBytes", kClass_Atom, 4, 1, nullptr, "C"});
  Obj b = ObjectNew(bytes.index(), 3);
  EXPECT_EQ(Send<sel::AtomGetSize_t>(b), 3);
  Send<sel::AtomSetSize_t>(b, 70);
  EXPECT_EQ(ObjectGetSize(b), 74);
  for (int i = 3; i < 74; ++i) ASSERT_EQ(b->data[i], 0);
  ObjectFree(b);
}

TEST_F(CollectionTest, InstallingTwiceChangesNothing) {
  const Method before = MethodLookup(kClass_Dict, sel::Sort);
  InstallCollectionBaseClasses();
  EXPECT_EQ(MethodLookup(kClass_Dict, sel::Sort), before);
  EXPECT_NE(MethodLookup(kClass_Sortable, sel::Sort), before);
  EXPECT_NE(MethodLookup(kClass_Array, sel::Sort), MethodLookup(kClass_Sortable, sel::Sort));
}

}  // namespace
}  // namespace kip
