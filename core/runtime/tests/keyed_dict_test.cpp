// Keyed dictionaries: puts, look-ups, walks, relational searches, sort modes,
// reference counts, and the order check made after reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "test_classes.h"

namespace kip {
namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Builds long-to-long dictionaries through the class messages, reads their elements back, and
// checks for leaks by object count. The count is taken when the fixture is constructed, after
// SetUpTestSuite has installed the classes, so objects made by the installation do not count as
// leaks. Each test has to free its dictionaries and give back its own retains before TearDown.
class KeyedDictTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallKeyedDictClasses();
    InstallStringClasses();
  }
  void TearDown() override { EXPECT_EQ(ObjectLiveCount(), live_); }

  // Reads the array storage directly, key at byte 0 and value at byte 4, so the result shows the
  // stored order and does not depend on the look-ups under test.
  static Pairs Elements(Obj d) {
    Pairs v;
    for (int32_t i = 0; i < ArrayGetCount(d); ++i) {
      const uint8_t* e = ArrayElementAt(d, i);
      v.emplace_back(GetField<int32_t>(e, 0), GetField<int32_t>(e, 4));
    }
    return v;
  }
  // Sets the mode while the dictionary is still empty, so each put has to find its place in that
  // order. Repeated keys go through LLDictPut and may replace, so the result can be shorter than
  // puts.
  static Obj NewLL(int16_t mode, const Pairs& puts) {
    Obj d = Send<sel::New_t>(kClass_LLDict);
    if (mode) Send<sel::Sort_t>(d, mode);
    for (auto [k, v] : puts) LLDictPut(d, k, v);
    return d;
  }
  // Writes raw elements, as a file reader would leave them.
  static Obj RawLL(int16_t mode, const Pairs& elements) {
    // The new dictionary already counts all its elements, so the loop below only fills slots and
    // never touches the count.
    Obj d = Send<sel::NewSetCap_t>(kClass_LLDict, static_cast<int32_t>(elements.size()));
    // Records the mode before the elements are written, so they keep the order given here until
    // PostRead looks at them.
    SortableSetKey(d, mode);
    for (size_t i = 0; i < elements.size(); ++i) {
      SetField<int32_t>(ArrayElementAt(d, static_cast<int32_t>(i)), 0, elements[i].first);
      SetField<int32_t>(ArrayElementAt(d, static_cast<int32_t>(i)), 4, elements[i].second);
    }
    return d;
  }
  static Obj Atom() { return ObjectNew(kClass_Atom, 0); }

  FailFrame frame;
  size_t live_ = ObjectLiveCount();
};

TEST_F(KeyedDictTest, PutReplacesExceptInSharedValueModes) {
  // Four puts leave three elements: the second put of key 5 overwrites 50 with 60, and -7 goes to
  // the front.
  Obj d = NewLL(0, {{5, 50}, {5, 60}, {-7, 1}, {9, 2}});
  EXPECT_EQ(Elements(d), (Pairs{{-7, 1}, {5, 60}, {9, 2}}));
  EXPECT_EQ(LLDictGet(d, 5), 60);
  // An absent key answers 0, the same as a stored 0 would; only LLDictKnown tells the two apart.
  EXPECT_EQ(LLDictGet(d, 6), 0);
  EXPECT_TRUE(LLDictKnown(d, -7));
  LLDictRemove(d, -7);
  LLDictRemove(d, 100);  // absent: nothing
  EXPECT_EQ(Elements(d), (Pairs{{5, 60}, {9, 2}}));
  ObjectFree(d);

  // Mode 12 orders by value and never replaces.
  d = NewLL(12, {{5, 50}, {5, 60}, {6, 50}});
  // All three pairs stay, ordered by value as 50, 50, 60, although key 5 was put twice.
  EXPECT_EQ(ArrayGetCount(d), 3);
  EXPECT_EQ(GetField<int32_t>(ArrayElementAt(d, 2), 4), 60);
  ObjectFree(d);

  // Mode 4: look-ups compare the value half.
  d = NewLL(4, {{5, 60}});
  // 60 is found as a value and the answer is that value; 5 exists only as a key, so the next
  // look-up misses.
  EXPECT_EQ(LLDictGet(d, 60), 60);
  EXPECT_EQ(LLDictGet(d, 5), 0);
  ObjectFree(d);
}

// Modes 0 to 3 order by key: ascending, descending, ascending by magnitude, descending by
// magnitude. Modes 4 to 7 do the same with the value. No two keys and no two values share a
// magnitude, so each mode has exactly one right order.
TEST_F(KeyedDictTest, SortModesOrderElements) {
  const Pairs puts{{3, -1}, {-4, 7}, {1, 2}, {-2, -9}};
  struct Case {
    int16_t mode;
    std::vector<int32_t> keys;  // keys in element order
  } cases[] = {
      {0, {-4, -2, 1, 3}},  {1, {3, 1, -2, -4}},  {2, {1, -2, 3, -4}},  {3, {-4, 3, -2, 1}},
      {4, {-2, 3, 1, -4}},  {5, {-4, 1, 3, -2}},  {6, {3, 1, -4, -2}},  {7, {-2, -4, 1, 3}},
      {99, {-2, 3, 1, -4}},  // outside 0..15: as mode 4
  };
  for (const Case& c : cases) {
    Obj d = NewLL(0, puts);
    // The elements are already stored in mode 0 order, so this tests rearranging a filled
    // dictionary, where NewLL with a mode tests ordered insertion.
    Send<sel::Sort_t>(d, c.mode);
    std::vector<int32_t> keys;
    for (auto [k, v] : Elements(d)) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << "mode " << c.mode;
    // Every element is still found through the mode's search half.
    for (auto [k, v] : puts) {
      // In modes 0 to 3 the pair (-4, 7) is looked up as -4; in the other modes, 99 included, as
      // 7.
      const int32_t search = (c.mode >= 0 && c.mode <= 3) ? k : v;
      EXPECT_TRUE(LLDictKnown(d, search)) << "mode " << c.mode << " " << search;
    }
    ObjectFree(d);
  }
}

TEST_F(KeyedDictTest, RelationalSearches) {
  // Elements 10, 20, 30.  Each row: how, key asked, expected key or 0 for none.
  Obj d = NewLL(0, {{20, 200}, {10, 100}, {30, 300}});
  struct Case {
    int16_t how;
    int32_t key;
    int32_t found;
  } cases[] = {
      {kSearchBefore, 20, 10},   {kSearchBefore, 25, 20},    {kSearchBefore, 10, 0},
      {kSearchAtOrBefore, 20, 20}, {kSearchAtOrBefore, 25, 20}, {kSearchAtOrBefore, 5, 0},
      {kSearchExact, 30, 30},    {kSearchExact, 25, 0},
      {kSearchAtOrAfter, 20, 20}, {kSearchAtOrAfter, 25, 30}, {kSearchAtOrAfter, 35, 0},
      {kSearchAfter, 20, 30},    {kSearchAfter, 5, 10},      {kSearchAfter, 30, 0},
      {-1, 20, 0},               {9, 20, 0},
  };
  // Values are ten times their keys, so one expected key checks both outputs: 25 with
  // kSearchBefore must give 20 and 200. The last two rows ask for key 20, which exists, with a
  // relation of -1 or 9, and must still miss.
  for (const Case& c : cases) {
    int32_t key = c.key;
    // No element holds this value, so a write to the output on a miss would show.
    int32_t value = -12345;
    const bool delivered = Send<sel::LLDictSearch_t>(d, &key, &value, c.how);
    EXPECT_EQ(delivered, c.found != 0) << c.how << " " << c.key;
    if (delivered) {
      EXPECT_EQ(key, c.found);
      EXPECT_EQ(value, c.found * 10);
    } else {
      EXPECT_EQ(key, c.key);  // the in/out arguments stay as they were
      EXPECT_EQ(value, -12345);
    }
  }
  EXPECT_EQ(DictGetCursor(d), -1);  // relational searches leave the cursor
  ObjectFree(d);
}

TEST_F(KeyedDictTest, CursorWalksVisitEveryElementOnceEachWay) {
  // Mode 1 is descending, so the first element is key 3 and the forward walk gives 3, 2, 1.
  Obj d = NewLL(1, {{1, 1}, {2, 2}, {3, 3}});
  int32_t key = 0, value = 0;
  std::vector<int32_t> seen;
  // A new dictionary's cursor is -1: next starts at the first element.
  while (Send<sel::LLDictSearch_t>(d, &key, &value, kSearchNext)) seen.push_back(key);
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 2, 1}));
  seen.clear();
  // kSearchLast puts the cursor on the last element, from which kSearchPrevious steps back; it has
  // to come first because the forward walk has already moved the cursor.
  for (bool more = Send<sel::LLDictSearch_t>(d, &key, &value, kSearchLast); more;
       more = Send<sel::LLDictSearch_t>(d, &key, &value, kSearchPrevious)) {
    seen.push_back(key);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
  ObjectFree(d);
  Obj empty = Send<sel::New_t>(kClass_LLDict);
  EXPECT_FALSE(Send<sel::LLDictSearch_t>(empty, &key, &value, kSearchFirst));
  EXPECT_FALSE(Send<sel::LLDictSearch_t>(empty, &key, &value, kSearchLast));
  ObjectFree(empty);
}

// The test keeps one retain on a and on b throughout, so their counts can still be read after a
// dictionary has let go of them. Each expected count is that one plus one for each dictionary slot
// holding the object.
TEST_F(KeyedDictTest, ObjectHalvesAreRetainedAndReleased) {
  Obj a = ObjectRetain(Atom());
  Obj b = ObjectRetain(Atom());
  Obj lo = Send<sel::New_t>(kClass_LODict);
  LODictPut(lo, 1, a);
  EXPECT_EQ(a->count, 2);
  LODictPut(lo, 1, a);  // the same object again keeps its count
  EXPECT_EQ(a->count, 2);
  LODictPut(lo, 1, b);  // replaced: b retained, a released
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(b->count, 2);
  EXPECT_EQ(LODictGet(lo, 1), b);

  Obj copy = Send<sel::Clone_t>(lo);  // shares b
  // One retain each from the test, lo and the copy.
  EXPECT_EQ(b->count, 3);
  ObjectFree(copy);
  EXPECT_EQ(b->count, 2);

  Obj ol = Send<sel::New_t>(kClass_OLDict);
  OLDictPut(ol, a, 1);
  OLDictPut(ol, b, 2);
  EXPECT_EQ(OLDictGet(ol, b), 2);
  Send<sel::DictRemoveAll_t>(ol);  // releases every key once
  EXPECT_EQ(ArrayGetCount(ol), 0);
  // a is back to the test's own retain, while b still has a second one from lo.
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(b->count, 2);

  Obj oo = Send<sel::New_t>(kClass_MDict);  // MDict is an OODict
  MDictPut(oo, a, b);
  EXPECT_EQ(MDictGet(oo, a), b);
  // Removing the entry gives back both halves: the key a and the value b return to their counts
  // from before the put.
  MDictRemove(oo, a);
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(b->count, 2);
  ObjectFree(oo);
  ObjectFree(ol);
  ObjectFree(lo);  // releases b
  EXPECT_EQ(b->count, 1);
  ObjectRelease(a);
  ObjectRelease(b);
}

TEST_F(KeyedDictTest, StringKeysCompareByText) {
  Obj first = ObjectRetain(NewMStringValue("key"));
  Obj second = ObjectRetain(NewMStringValue("key"));
  Obj value = ObjectRetain(Atom());
  Obj d = Send<sel::New_t>(kClass_OODict);
  MDictPut(d, first, value);
  MDictPut(d, second, value);  // the same key by text: replaces, first released
  EXPECT_EQ(ArrayGetCount(d), 1);
  EXPECT_EQ(first->count, 1);
  // The put replaces the key object as well as the value, so the dictionary now holds second and
  // has let go of first.
  EXPECT_EQ(second->count, 2);
  // The test's retain plus one from the dictionary; putting the same value twice must not add
  // another.
  EXPECT_EQ(value->count, 2);
  // first is no longer the stored key object, but its text still finds the entry.
  EXPECT_EQ(MDictGet(d, first), value);
  ObjectFree(d);
  for (Obj o : {first, second, value}) ObjectRelease(o);
}

// A value whose release removes another entry from the dictionary that holds
// it: emptying the dictionary must not meet the entry a second time.
Obj gHolder = nullptr;
// Installed as the Free method, so it runs in the middle of the dictionary's own release of the
// object. As it replaces the inherited method, it has to end with ObjectDispose itself.
void ReleaseReachesBack(Obj self) {
  if (gHolder) LODictRemove(gHolder, 2);
  ObjectDispose(self);
}

TEST_F(KeyedDictTest, RemoveAllSurvivesAReleaseThatChangesTheDictionary) {
  // The only object of this class is freed by DictRemoveAll, before lent goes out of scope, so no
  // instance outlives its class.
  ScopedTestClass lent(258, {"TestReachBack", kClass_Atom, 4, 0, nullptr, nullptr});
  SetMethod<sel::Free_t>(lent, &ReleaseReachesBack);
  Obj d = Send<sel::New_t>(kClass_LODict);
  // A new object starts with count 0, so the dictionary's retain is the only one and removing the
  // entry frees the object, which runs ReleaseReachesBack.
  LODictPut(d, 1, ObjectNew(lent, 0));
  LODictPut(d, 2, Atom());
  gHolder = d;
  Send<sel::DictRemoveAll_t>(d);
  // Cleared before the dictionary is freed, so the global never points at a dead object.
  gHolder = nullptr;
  EXPECT_EQ(ArrayGetCount(d), 0);
  ObjectFree(d);
}

// The argument carries the address of the caller's Pairs. The entry is logged first and then
// removed, the hardest change for a walk to bear, as it takes away the element being visited.
void CollectAndRemove(int32_t key, int32_t value, intptr_t argument, Obj dict) {
  auto* seen = reinterpret_cast<Pairs*>(argument);
  seen->emplace_back(key, value);
  LLDictRemove(dict, key);
}

TEST_F(KeyedDictTest, SnapshotWalkLetsTheCallbackChangeTheDictionary) {
  Obj d = NewLL(0, {{1, 10}, {2, 20}, {3, 30}});
  Pairs seen;
  // The last argument asks for a walk over a snapshot. An index walk over the live array would
  // skip entries: once key 1 is removed, key 2 moves to index 0 and index 1 holds key 3.
  Send<sel::LLDictForAll_t>(d, &CollectAndRemove, reinterpret_cast<intptr_t>(&seen), true);
  EXPECT_EQ(seen, (Pairs{{1, 10}, {2, 20}, {3, 30}}));
  EXPECT_EQ(ArrayGetCount(d), 0);
  ObjectFree(d);
}

void StopAtTwo(int32_t key, int32_t, intptr_t argument, Obj) {
  // Counted before the failure is raised, so the failing call is included: keys 1 and 2 make 2,
  // and key 3 is not reached.
  ++*reinterpret_cast<int*>(argument);
  if (key == 2) RaiseFailure(kFailStop, 0);
}

TEST_F(KeyedDictTest, FailureInASnapshotWalkFreesTheSnapshot) {
  Obj d = NewLL(0, {{1, 10}, {2, 20}, {3, 30}});
  int calls = 0;
  CaughtFailure f = CatchFailure(
      [&] { Send<sel::LLDictForAll_t>(d, &StopAtTwo, reinterpret_cast<intptr_t>(&calls), true); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(calls, 2);
  ObjectFree(d);  // TearDown checks the snapshot is gone
}

TEST_F(KeyedDictTest, PostReadRestoresOrderAndDropsDuplicates) {
  struct Case {
    int16_t mode;
    Pairs read;
    Pairs expected;
  } cases[] = {
      {0, {{3, 1}, {1, 2}, {3, 9}, {2, 3}}, {{1, 2}, {2, 3}, {3, 1}}},  // first of a duplicate kept
      {1, {{1, 0}, {2, 0}}, {{2, 0}, {1, 0}}},
      {0, {{1, 0}, {2, 0}}, {{1, 0}, {2, 0}}},                          // in order: untouched
      {12, {{1, 5}, {2, 5}, {0, 1}}, {{0, 1}, {1, 5}, {2, 5}}},         // shared values stay
  };
  // In the first row key 3 is read with 1 and later with 9, and 1 survives, so the result depends
  // on the reading order of equal keys, not just on sorting.
  for (const Case& c : cases) {
    Obj d = RawLL(c.mode, c.read);
    EXPECT_EQ(Send<sel::PostRead_t>(d), d);
    EXPECT_EQ(Elements(d), c.expected) << "mode " << c.mode;
    // Mode 12 is searched by value, the other modes in this table by key.
    for (auto [k, v] : c.expected) EXPECT_TRUE(LLDictKnown(d, c.mode == 12 ? v : k));
    ObjectFree(d);
  }
}

TEST_F(KeyedDictTest, PostReadSortsObjectKeysAndReleasesDroppedDuplicates) {
  // Identity order differs from one session to the next, so object keys
  // read from a file are sorted again.
  std::vector<Obj> keys;
  for (int i = 0; i < 6; ++i) keys.push_back(ObjectRetain(Atom()));
  Obj d = Send<sel::NewSetCap_t>(kClass_OLDict, 7);
  std::vector<Obj> order = keys;
  std::reverse(order.begin(), order.end());
  order.push_back(keys[2]);  // the same key twice
  for (int32_t i = 0; i < 7; ++i) {
    // Writing to raw storage retains nothing, so each slot gets its retain by hand, and the
    // dictionary can release it later.
    SetObjField(ArrayElementAt(d, i), 0, ObjectRetain(order[static_cast<size_t>(i)]));
    SetField<int32_t>(ArrayElementAt(d, i), 4, i);
  }
  // The test's retain and one for each of the two slots that hold this key.
  EXPECT_EQ(keys[2]->count, 3);
  Send<sel::PostRead_t>(d);
  EXPECT_EQ(ArrayGetCount(d), 6);
  EXPECT_EQ(keys[2]->count, 2);  // the dropped duplicate's retain is given back
  // The keys were stored in reverse, so key i sat at index 5 - i with that index as its value.
  // keys[2] must answer 3 from its first slot, not 6 from the repeated one.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(OLDictGet(d, keys[static_cast<size_t>(i)]), 5 - i);
  ObjectFree(d);
  for (Obj k : keys) {
    EXPECT_EQ(k->count, 1);
    ObjectRelease(k);
  }
}

TEST_F(KeyedDictTest, PostReadRejectsACountBeyondTheStorage) {
  Obj d = RawLL(0, {{1, 1}, {2, 2}});
  ArraySetCount(d, 5);
  EXPECT_EQ(CatchFailure([&] { Send<sel::PostRead_t>(d); }).code, kFailBadDocument);
  // Puts the true count back first, so that freeing does not walk past the two stored elements.
  ArraySetCount(d, 2);
  ObjectFree(d);
}

TEST_F(KeyedDictTest, MatchesAnOrderedMapUnderRandomPutsAndRemoves) {
  // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  Obj d = Send<sel::New_t>(kClass_LLDict);
  std::vector<std::pair<int32_t, int32_t>> model;
  for (int step = 0; step < 3000; ++step) {
    // 200 possible keys, -100 to 99, over 3000 steps: puts often meet an existing key and removes
    // often find one.
    const int32_t k = static_cast<int32_t>(rng() % 200) - 100;
    // INT32_MIN is the lowest possible value half, so the search lands on the entry for k whatever
    // value it holds, or on the place to insert it.
    auto it = std::lower_bound(model.begin(), model.end(), std::make_pair(k, INT32_MIN));
    const bool present = it != model.end() && it->first == k;
    if (rng() % 3 == 0) {
      LLDictRemove(d, k);
      if (present) model.erase(it);
    } else {
      const auto v = static_cast<int32_t>(rng());
      LLDictPut(d, k, v);
      if (present) it->second = v; else model.insert(it, {k, v});
    }
  }
  EXPECT_EQ(Elements(d), model);
  ObjectFree(d);
}

TEST_F(KeyedDictTest, KeyModesMatchAnOrderedModelWhateverTheKeys) {
  // Look-ups in the key modes answer keys past the last one and, ascending,
  // key k at index k without the whole search: dense keys from 0 put in
  // order, then keys put and removed in any order, in each key mode.
  for (int16_t mode : {0, 1, 2, 3}) {
    // Says whether key a comes before key b: modes 2 and 3 compare magnitudes, odd modes are
    // descending. The 64-bit parameters keep the negation from overflowing, even for INT32_MIN.
    auto before = [mode](int64_t a, int64_t b) {
      if (mode >= 2) {
        a = a < 0 ? -a : a;
        b = b < 0 ? -b : b;
      }
      return (mode & 1) ? a > b : a < b;
    };
    // Two keys are the same when neither comes before the other. In modes 2 and 3 this makes 5 and
    // -5 one key, so a put of -5 replaces the element of 5, stored key included.
    auto same = [&](int64_t a, int64_t b) { return !before(a, b) && !before(b, a); };
    Obj d = NewLL(mode, {});
    Pairs model;  // in the mode's order
    auto find = [&](int32_t k) {
      return std::lower_bound(model.begin(), model.end(), k,
                              [&](const std::pair<int32_t, int32_t>& e, int32_t key) { return before(e.first, key); });
    };
    auto put = [&](int32_t k, int32_t v) {
      LLDictPut(d, k, v);
      auto it = find(k);
      if (it != model.end() && same(it->first, k)) *it = {k, v};
      else model.insert(it, {k, v});
    };
    for (int32_t k = 0; k < 300; ++k) put(k, k * 3);
    std::mt19937 rng(static_cast<uint32_t>(11 + mode));
    for (int step = 0; step < 3000; ++step) {
      // Keys from -400 to 399 reach below the dense run of 0 to 299 and past its end.
      const int32_t k = static_cast<int32_t>(rng() % 800) - 400;
      if (rng() % 3 == 0) {
        LLDictRemove(d, k);
        if (auto it = find(k); it != model.end() && same(it->first, k)) model.erase(it);
      } else {
        put(k, static_cast<int32_t>(rng()));
      }
    }
    // Compares keys as well as values, so in the magnitude modes the sign of the last key put has
    // to match too.
    ASSERT_EQ(Elements(d), model) << "mode " << mode;
    // The range goes 50 keys beyond the random keys on either side, so misses before the first
    // element and after the last are covered.
    for (int32_t k = -450; k < 450; ++k) {
      auto it = find(k);
      const bool present = it != model.end() && same(it->first, k);
      ASSERT_EQ(LLDictKnown(d, k), present) << "mode " << mode << " key " << k;
      if (present) ASSERT_EQ(LLDictGet(d, k), it->second) << "mode " << mode << " key " << k;
    }
    ObjectFree(d);
  }
}

}  // namespace
}  // namespace kip
