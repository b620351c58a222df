/*
 * Checks the growable array and its sorted variant through their public calls. Plain arrays are
 * followed through growth, insertion, removal and clipping, with ints, larger records and byte
 * arrays as elements. Refused calls are run from one table, which expects an error code and an
 * unchanged array. The sorted tests cover order, duplicates and the position that a search reports
 * for a missing key.
 */
#include "kip/engine/array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

#include "support/thrown.h"

namespace eng {
namespace {

using test::Thrown;

template <typename T>
std::vector<T> Contents(const ARRAY<T>& a) {
  std::vector<T> v;
  for (int i = 0; i < a.GetCount(); ++i) v.push_back(*a.ItemPtr(i));
  return v;
}

TEST(ARRAY, CapacityGrowsByTheStepOrExactly) {
  ARRAY<int> a(0, 10);
  EXPECT_EQ(a.GetCapacity(), 0);  // initial capacity 0 allocates nothing
  const int v = 3;
  a.Add(&v);
  EXPECT_EQ(a.GetCapacity(), 10);  // the first Add allocates a step
  a.SetCapacity(4);
  EXPECT_EQ(a.GetCapacity(), 10);
  a.SetCapacity(11);
  // Growth takes the larger of capacity + step and the request: 10 + 10 = 20 is above 11, while 20
  // + 10 = 30 is below the 100 asked for next.
  EXPECT_EQ(a.GetCapacity(), 20);  // capacity + step beats n
  a.SetCapacity(100);
  EXPECT_EQ(a.GetCapacity(), 100);  // a larger request is met exactly

  ARRAY<int> noStep(5, 0);
  EXPECT_EQ(noStep.GetCapacity(), 5);
  noStep.SetCapacity(5);  // no larger than the capacity: nothing, also with step 0
  EXPECT_EQ(noStep.GetCapacity(), 5);
}

TEST(ARRAY, AddInsertRemove) {
  ARRAY<int> a(0, 4);
  a.Add(nullptr);  // counts a new element left as the storage holds it
  EXPECT_EQ(a.GetCount(), 1);
  EXPECT_EQ(*a.ItemPtr(0), 0);
  *a.ItemPtr(0) = 1;
  const int more[] = {5, 6, 7};
  a.InsertAt(1, 3, more);
  // The array is 1, 5, 6, 7 before this call, which puts the 7 from the end of the source in
  // front.
  a.InsertAt(0, 1, more + 2);
  EXPECT_EQ(Contents(a), (std::vector<int>{7, 1, 5, 6, 7}));
  a.InsertAt(2, 0, nullptr);  // n = 0 leaves the array untouched
  a.RemoveAt(1, 0);
  EXPECT_EQ(a.GetCount(), 5);
  a.RemoveAt(1, 2);
  EXPECT_EQ(Contents(a), (std::vector<int>{7, 6, 7}));
  a.RemoveAt(2, 50);  // clipped to the end
  EXPECT_EQ(Contents(a), (std::vector<int>{7, 6}));
  a.Add(a.ItemPtr(1));  // from its own storage, across a growth
  a.Add(a.ItemPtr(0));
  // The source, 6 and 7 at index 2, lies in the part that shifts up to make room, so the insertion
  // must still deliver the old values.
  a.InsertAt(0, 2, a.ItemPtr(2));
  EXPECT_EQ(Contents(a), (std::vector<int>{6, 7, 7, 6, 6, 7}));
}

TEST(ARRAY, InstancesOfRecordsAndByteArrays) {
  struct StyleMap {
    unsigned char bytes[258];
  };
  struct Separators {
    int32_t words[5];
  };
  static_assert(sizeof(StyleMap) == 258 && sizeof(Separators) == 20);
  // The element is itself an array, a type that C++ cannot assign, so this instance shows that
  // elements are not copied by plain assignment.
  ARRAY<unsigned char[256]> names(0, 10);
  unsigned char name[256] = {5, 'H', 'e', 'l', 'l', 'o'};
  names.Add(&name);
  names.Add(&name);
  names.RemoveAt(0, 1);
  EXPECT_EQ(std::memcmp(*names.ItemPtr(0), name, 256), 0);

  ARRAY<StyleMap> styles(0, 10);
  StyleMap m{};
  // Marks the record's last byte, so a copy that stops short would show.
  m.bytes[257] = 0xAB;
  styles.Add(&m);
  styles.InsertAt(0, 1, &m);
  EXPECT_EQ(styles.ItemPtr(1)->bytes[257], 0xAB);

  ARRAY<Separators> seps(0, 10);
  const Separators s{{1, 2, 3, 4, 5}};
  seps.Add(&s);
  EXPECT_EQ(seps.ItemPtr(0)->words[4], 5);
}

TEST(ARRAY, BadIndicesAndRefusedGrowth) {
  ARRAY<int> a(0, 10);
  const int v[] = {1, 2};
  // Two elements in a capacity of ten are the state that every refused call below must leave
  // behind.
  a.InsertAt(0, 2, v);
  struct Case {
    const char* what;
    std::function<void()> op;
    int code;
  };
  const Case cases[] = {
      {"item at the count", [&] { a.ItemPtr(2); }, kErrRange},
      {"item at a negative index", [&] { a.ItemPtr(-1); }, kErrRange},
      {"insert beyond the count", [&] { a.InsertAt(3, 1, v); }, kErrRange},
      {"insert negative n", [&] { a.InsertAt(0, -1, v); }, kErrRange},
      {"remove beyond the count", [&] { a.RemoveAt(3, 1); }, kErrRange},
      {"count beyond the capacity", [&] { a.SetCount(11); }, kErrRange},
      {"capacity past 2 GB", [&] { a.SetCapacity(std::numeric_limits<int>::max()); }, kErrNoMemory},
      {"insert overflowing the count", [&] { a.InsertAt(0, std::numeric_limits<int>::max(), nullptr); },
       kErrNoMemory},
  };
  // All cases share one array, so a call that changed it before failing would show here.
  for (const Case& c : cases) {
    EXPECT_EQ(Thrown(c.op), c.code) << c.what;
    EXPECT_EQ(a.GetCount(), 2) << c.what;
    EXPECT_EQ(a.GetCapacity(), 10) << c.what;
  }
  // Fills the array from 2 to its capacity of 10, so that the next Add has to allocate.
  for (int i = 0; i < 8; ++i) a.Add(v);
  {
    // The failure lasts only for this block; the checks after it read the array outside it.
    AllocFailureScope fail;
    EXPECT_EQ(Thrown([&] { a.Add(v); }), kErrNoMemory);
  }
  EXPECT_EQ(a.GetCount(), 10);  // the old storage and elements stay
  EXPECT_EQ(*a.ItemPtr(1), 2);
}

TEST(SORTEDARRAY, KeepsOrderAndDuplicates) {
  struct Ints : SORTEDARRAY<int> {
    int Compare(const int* key, const int* element) const override {
      // Gives -1, 0 or 1 without a subtraction, which could overflow for distant ints.
      return (*key > *element) - (*key < *element);
    }
  };
  Ints s;
  for (int k : {5, 1, 3, 3, 9, -2, 5}) s.Add(&k);
  EXPECT_EQ(Contents<int>(s), (std::vector<int>{-2, 1, 3, 3, 5, 5, 9}));
  int pos = -1;
  const int four = 4;
  EXPECT_EQ(s.Search(&four, 0, s.GetCount() - 1, &pos), 0);
  // A missing key reports where it would go: 4 belongs before the first 5, at index 4.
  EXPECT_EQ(pos, 4);
  const int nine = 9;
  EXPECT_EQ(s.Search(&nine, 0, s.GetCount() - 1, &pos), 1);
  EXPECT_EQ(pos, 6);
  Ints empty;
  // An upper bound of -1 is the empty range; the position is then 0, where a first element goes.
  EXPECT_EQ(empty.Search(&four, 0, -1, &pos), 0);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(s.Search(&four, -50, 500, &pos), 0);  // bounds clipped to the array
  EXPECT_EQ(pos, 4);
}

TEST(SORTEDARRAY, BaseCompareInsertsAtTheMiddle) {
  // With Compare always 0 every Add after the first lands at (count - 1) / 2.
  SORTEDARRAY<int> a;
  std::vector<int> model;
  for (int k = 0; k < 9; ++k) {
    a.Add(&k);
    // Mirrors the rule with a plain vector: at sizes 1 and 2 the new value goes to index 0, at
    // sizes 3 and 4 to index 1, so the first four values end up as 2, 3, 1, 0.
    model.insert(model.begin() + (model.empty() ? 0 : (static_cast<int>(model.size()) - 1) / 2), k);
  }
  EXPECT_EQ(Contents<int>(a), model);
}

}  // namespace
}  // namespace eng
