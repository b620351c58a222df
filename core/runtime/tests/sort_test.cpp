// The sort engine on plain storage, through installed element routines.
#include "kip/runtime/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "kip/runtime/failure.h"

namespace kip {
namespace {

// Elements are {key, tag}; the routines order by key only, so the tag shows
// where an element went.
struct Item {
  int key;
  int tag;
};
using Items = std::vector<Item>;

Item gReference;
int gCompares = 0;
bool gDescending = false;

Items& AsItems(void* array) { return *static_cast<Items*>(array); }

int CompareKey(void* array, int32_t i) {
  ++gCompares;
  const int v = AsItems(array).at(static_cast<size_t>(i)).key;  // at(): an index out of range throws
  const int c = gReference.key < v ? -1 : (gReference.key > v ? 1 : 0);
  return gDescending ? -c : c;
}
void LoadItem(void* array, int32_t i) { gReference = AsItems(array).at(static_cast<size_t>(i)); }
void SwapItems(void* array, int32_t i, int32_t j) {
  Items& items = AsItems(array);
  std::swap(items.at(static_cast<size_t>(i)), items.at(static_cast<size_t>(j)));
}

class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gDescending = false;
    gCompares = 0;
    SortSetCallbacks(&CompareKey, &LoadItem, &SwapItems);
  }
  void TearDown() override { SortSetCallbacks(nullptr, nullptr, nullptr); }
  FailFrame frame;
};

Items FromKeys(const std::vector<int>& keys) {
  Items items;
  for (size_t i = 0; i < keys.size(); ++i) items.push_back({keys[i], static_cast<int>(i)});
  return items;
}

std::vector<int> Keys(const Items& items) {
  std::vector<int> keys;
  for (const Item& it : items) keys.push_back(it.key);
  return keys;
}

// Every tag once: the sort only moved elements.
bool IsPermutation(const Items& items) {
  std::vector<int> tags;
  for (const Item& it : items) tags.push_back(it.tag);
  std::sort(tags.begin(), tags.end());
  for (size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] != static_cast<int>(i)) return false;
  }
  return true;
}

TEST_F(SortTest, BothSortsOrderEveryShapeOfInput) {
  std::mt19937 rng(20240611);
  std::vector<std::vector<int>> inputs = {{},        {7},          {2, 1},          {1, 2},
                                          {5, 5, 5}, {3, 1, 2},    {9, 8, 7, 6, 5}, {1, 2, 3, 4, 5, 6},
                                          {0, -1, 0x7FFFFFFF, -0x7FFFFFFF - 1, 3}};
  for (int n : {17, 100, 1000}) {
    std::vector<int> random(static_cast<size_t>(n));
    for (int& v : random) v = static_cast<int>(rng() % 50) - 25;  // many duplicates
    inputs.push_back(random);
    std::vector<int> descending(static_cast<size_t>(n));
    std::iota(descending.rbegin(), descending.rend(), 0);
    inputs.push_back(descending);
  }
  for (bool descending : {false, true}) {
    gDescending = descending;
    for (const auto& keys : inputs) {
      std::vector<int> expected = keys;
      std::sort(expected.begin(), expected.end());
      if (descending) std::reverse(expected.begin(), expected.end());

      Items quick = FromKeys(keys);
      QuickSortRange(&quick, 0, static_cast<int32_t>(quick.size()) - 1);
      EXPECT_EQ(Keys(quick), expected) << "quicksort of " << keys.size();
      EXPECT_TRUE(IsPermutation(quick));

      Items shell = FromKeys(keys);
      ShellSortCount(&shell, static_cast<int32_t>(shell.size()));
      EXPECT_EQ(Keys(shell), expected) << "shell sort of " << keys.size();
      EXPECT_TRUE(IsPermutation(shell));
    }
  }
}

TEST_F(SortTest, QuickSortOfASubrangeLeavesTheRestAlone) {
  Items items = FromKeys({9, 5, 4, 3, 0});
  QuickSortRange(&items, 1, 3);
  EXPECT_EQ(Keys(items), (std::vector<int>{9, 3, 4, 5, 0}));
}

TEST_F(SortTest, EqualElementsTerminateAndKeepTheirKeys) {
  Items items = FromKeys(std::vector<int>(64, 4));
  QuickSortRange(&items, 0, 63);
  EXPECT_EQ(Keys(items), std::vector<int>(64, 4));
  EXPECT_TRUE(IsPermutation(items));
  // Shell sort never swaps equal elements.
  Items shell = FromKeys(std::vector<int>(10, 4));
  ShellSortCount(&shell, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(shell[static_cast<size_t>(i)].tag, i);
}

TEST_F(SortTest, NothingToSortCallsNoRoutine) {
  SortSetCallbacks(nullptr, nullptr, nullptr);  // a call would raise -108
  Items one = FromKeys({1});
  ShellSortCount(&one, 0);
  ShellSortCount(&one, 1);
  QuickSortRange(&one, 0, 0);
  QuickSortRange(&one, 3, 1);
  SortReposition(&one, 0, 1);
  int32_t position = -5;
  EXPECT_FALSE(BinarySearchRange(&one, 0, -1, &position));
  EXPECT_EQ(position, 0);
  // With work to do, missing routines are a clear failure.
  Items two = FromKeys({2, 1});
  CaughtFailure f = CatchFailure([&] { QuickSortRange(&two, 0, 1); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, -108);
}

TEST_F(SortTest, BinarySearchGivesTheMatchOrTheInsertionPosition) {
  Items items = FromKeys({1, 3, 5});
  struct Case {
    int key;
    bool found;
    int32_t position;
  } cases[] = {{0, false, 0}, {1, true, 0}, {2, false, 1}, {3, true, 1},
               {4, false, 2}, {5, true, 2}, {6, false, 3}};
  for (const Case& c : cases) {
    gReference = {c.key, -1};
    int32_t position = -1;
    EXPECT_EQ(BinarySearchRange(&items, 0, 2, &position), c.found) << c.key;
    EXPECT_EQ(position, c.position) << c.key;
  }
  gReference = {4, -1};
  int32_t position = -1;
  EXPECT_FALSE(BinarySearchRange(&items, 0, -1, &position));  // empty range
  EXPECT_EQ(position, 0);
}

TEST_F(SortTest, RepositionMovesOneChangedElementIntoPlace) {
  struct Case {
    std::vector<int> keys;  // sorted except at index
    int32_t index;
    int32_t count;
    std::vector<int> expected;
  } cases[] = {
      {{1, 3, 5, 7, 9}, 0, 5, {1, 3, 5, 7, 9}},   // already in place
      {{1, 3, 8, 7, 9}, 2, 5, {1, 3, 7, 8, 9}},   // one step up
      {{1, 3, 5, 7, 0}, 4, 5, {0, 1, 3, 5, 7}},   // last to first
      {{10, 3, 5, 7, 9}, 0, 5, {3, 5, 7, 9, 10}}, // first to last
      {{1, 9, 5}, 1, 2, {1, 9, 5}},               // beyond the count: not looked at
      {{5, 1}, -1, 2, {5, 1}},                    // index outside the range
      {{5, 1}, 2, 2, {5, 1}},
      {{5, 1}, 0, 1, {5, 1}},                     // a count of 1
  };
  for (const Case& c : cases) {
    Items items = FromKeys(c.keys);
    SortReposition(&items, c.index, c.count);
    EXPECT_EQ(Keys(items), c.expected) << "index " << c.index;
  }
}

TEST_F(SortTest, SavedRoutinesComeBackAfterANestedSort) {
  SortCallbacks saved;
  SortSaveCallbacks(&saved);
  EXPECT_EQ(saved.compare, &CompareKey);

  // An outer sort whose load routine sorts another array with other
  // routines, saving and restoring the outer ones around it.
  static Items inner;
  static int innerSorts;
  innerSorts = 0;
  SortSetCallbacks(
      &CompareKey,
      [](void* array, int32_t i) {
        {
          SortCallbacksScope keep;
          SortSetCallbacks(
              [](void* a, int32_t j) { return gReference.tag - AsItems(a).at(static_cast<size_t>(j)).tag; },
              [](void* a, int32_t j) { gReference = AsItems(a).at(static_cast<size_t>(j)); }, &SwapItems);
          inner = FromKeys({3, 2, 1});
          std::reverse(inner.begin(), inner.end());  // tags 2, 1, 0
          QuickSortRange(&inner, 0, 2);
          ++innerSorts;
        }
        LoadItem(array, i);  // the outer reference, loaded after the inner sort
      },
      &SwapItems);
  Items outer = FromKeys({4, 2, 9, 1, 7, 3});
  QuickSortRange(&outer, 0, 5);
  EXPECT_EQ(Keys(outer), (std::vector<int>{1, 2, 3, 4, 7, 9}));
  EXPECT_GT(innerSorts, 0);
  EXPECT_EQ(inner[0].tag, 0);

  SortRestoreCallbacks(&saved);
  SortCallbacks now;
  SortSaveCallbacks(&now);
  EXPECT_EQ(now.compare, saved.compare);
  EXPECT_EQ(now.load, saved.load);
  EXPECT_EQ(now.swap, saved.swap);
}

TEST_F(SortTest, AFailureOfARoutinePassesThroughUnchanged) {
  static int budget;
  budget = 25;
  SortSetCallbacks(
      [](void* array, int32_t i) {
        if (--budget == 0) RaiseFailure(-201, 0x10003);
        return CompareKey(array, i);
      },
      &LoadItem, &SwapItems);
  Items items = FromKeys({8, 3, 6, 1, 9, 2, 7, 4, 5, 0, 11, 10});
  CaughtFailure f = CatchFailure([&] { QuickSortRange(&items, 0, 11); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, -201);
  EXPECT_EQ(f.value, 0x10003);
  EXPECT_TRUE(IsPermutation(items));  // partly sorted, nothing lost
}

TEST_F(SortTest, AnInconsistentCompareStaysInRangeAndEnds) {
  // A compare that answers at random must neither run off the range (the
  // routines' at() would throw) nor loop for ever.
  static std::mt19937 rng;
  rng.seed(7);
  SortSetCallbacks([](void* array, int32_t i) {
        (void)AsItems(array).at(static_cast<size_t>(i));
        return static_cast<int>(rng() % 3) - 1;
      },
      &LoadItem, &SwapItems);
  for (int n : {2, 3, 10, 200}) {
    Items items = FromKeys(std::vector<int>(static_cast<size_t>(n), 0));
    QuickSortRange(&items, 0, n - 1);
    EXPECT_TRUE(IsPermutation(items));
    ShellSortCount(&items, n);
    EXPECT_TRUE(IsPermutation(items));
  }
  // A compare that never answers "equal", even for the reference itself.
  SortSetCallbacks([](void*, int32_t) { return 1; }, &LoadItem, &SwapItems);
  Items items = FromKeys({3, 1, 2});
  QuickSortRange(&items, 0, 2);
  SortSetCallbacks([](void*, int32_t) { return -1; }, &LoadItem, &SwapItems);
  QuickSortRange(&items, 0, 2);
  EXPECT_TRUE(IsPermutation(items));
}

TEST_F(SortTest, LargeSortedAndReversedInputs) {
  const int n = 100000;
  std::vector<int> keys(n);
  std::iota(keys.begin(), keys.end(), 0);
  for (bool reversed : {false, true}) {
    std::vector<int> k = keys;
    if (reversed) std::reverse(k.begin(), k.end());
    Items items = FromKeys(k);
    QuickSortRange(&items, 0, n - 1);
    EXPECT_EQ(Keys(items), keys);
  }
}

TEST_F(SortTest, TheFirstAcceptedElementIsWhereTheWholeSortPutsIt) {
  // Keys with many ties; an element is accepted by its tag (so ties of one
  // key differ in acceptance).  The partial sort answers the index where
  // the whole quicksort puts the first accepted element, with that element
  // there; none accepted answers one past the range.
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    const int n = static_cast<int>(rng() % 50);
    const int spread = 1 + static_cast<int>(rng() % 12);
    const int every = 1 + static_cast<int>(rng() % 9);  // every-th tag accepted; 9: none below 0
    std::vector<int> keys(static_cast<size_t>(n));
    for (int& k : keys) k = static_cast<int>(rng() % spread);
    const auto run = [](Items* items, auto sort) {
      Item pivot{};
      return sort([&](int32_t i) { pivot = (*items)[static_cast<size_t>(i)]; },
                  [&](int32_t i) {
                    const int v = (*items)[static_cast<size_t>(i)].key;
                    return pivot.key < v ? -1 : (pivot.key > v ? 1 : 0);
                  },
                  [&](int32_t i, int32_t j) {
                    std::swap((*items)[static_cast<size_t>(i)], (*items)[static_cast<size_t>(j)]);
                  });
    };
    const auto accepted = [every](const Item& item) { return every < 9 && item.tag % every == 0; };
    Items whole = FromKeys(keys);
    run(&whole, [&](auto load, auto compare, auto swap) {
      QuickSortWith(0, n - 1, load, compare, swap);
      return 0;
    });
    int32_t want = n;
    for (int32_t i = 0; i < n && want == n; ++i)
      if (accepted(whole[static_cast<size_t>(i)])) want = i;
    Items partial = FromKeys(keys);
    const int32_t got = run(&partial, [&](auto load, auto compare, auto swap) {
      return QuickSortFirstWith(0, n - 1, load, compare, swap,
                                [&](int32_t i) { return accepted(partial[static_cast<size_t>(i)]); });
    });
    ASSERT_EQ(got, want) << "round " << round;
    if (want < n) ASSERT_EQ(partial[static_cast<size_t>(got)].tag, whole[static_cast<size_t>(want)].tag) << round;
    ASSERT_TRUE(IsPermutation(partial));
  }
}

}  // namespace
}  // namespace kip
