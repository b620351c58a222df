/*
 * Exercises the growable array DYNARRAY: how its capacity moves as entries are added, reserved,
 * compacted and deleted, what new and vacated entries hold, and what survives a bad argument or a
 * refused allocation. An entry is a run of width elements, so counts, indices and steps are in
 * entries while Data() is indexed by element. Many tests drive one list through a chain of
 * operations, so each expected number depends on the steps before it. Non-const At can itself
 * raise the count and capacity, so it is not a neutral way to look at a list.
 */
#include "kip/engine/dynarray.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

#include "support/thrown.h"

namespace eng {
namespace {

// Holds nothing but unsigned char, so it has no padding and sizeof is exactly N, which lets the
// step be tested for odd sizes such as 33 and 65.
template <size_t N>
struct Bytes {
  unsigned char b[N];
};

// Calls f and answers the int it throws, or 0 when it returns.
using test::Thrown;

// The entry size under test is N * width bytes, so BatchedStep<4>(17) asks about 68-byte entries.
template <size_t N>
int BatchedStep(int width = 1) {
  return DYNARRAY<Bytes<N>>(width, true).Step();
}

TEST(DYNARRAY, StepFollowsEntryBytes) {
  // The results follow one rule: as many whole entries as fit in 64 bytes, or 4 once an entry is
  // larger than that. So 6 bytes give 64 / 6 = 10, 33 bytes give 1 and 65 bytes give 4. Without
  // batching the step is 1.
  const std::vector<std::pair<int, int>> expected = {
      {BatchedStep<1>(), 64},  {BatchedStep<2>(), 32},  {BatchedStep<4>(), 16}, {BatchedStep<6>(), 10},
      {BatchedStep<8>(), 8},   {BatchedStep<10>(), 6},  {BatchedStep<12>(), 5}, {BatchedStep<14>(), 4},
      {BatchedStep<16>(), 4},  {BatchedStep<18>(), 3},  {BatchedStep<28>(), 2}, {BatchedStep<32>(), 2},
      {BatchedStep<33>(), 1},  {BatchedStep<64>(), 1},  {BatchedStep<65>(), 4}, {BatchedStep<324>(), 4},
      {BatchedStep<4>(16), 1},  // a per-master list of 16 masters: 64-byte entries
      {BatchedStep<4>(17), 4},
      {DYNARRAY<int32_t>(1, false).Step(), 1},
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i].first, expected[i].second) << i;
}

TEST(DYNARRAY, GrowthAndCompactionSteps) {
  // Each row: an operation on a batched int32 list (step 16) and the count
  // and capacity after it.
  DYNARRAY<int32_t> a;
  const int32_t v = 7;
  struct Step {
    const char* what;
    std::function<void()> op;
    int count;
    int capacity;
  };
  // The rows share one list and run in sequence, so a row inserted or moved shifts the numbers of
  // those after it. Batched compaction acts only when the slack exceeds one step: 48 - 17 = 31
  // shrinks to 32, the next multiple of 16 above 17, and the remaining slack of 15 stays.
  const Step steps[] = {
      {"new", [] {}, 0, 0},
      {"append 1st", [&] { a.Append(&v); }, 1, 16},
      {"append to 16", [&] { for (int i = 1; i < 16; ++i) a.Append(&v); }, 16, 16},
      {"append 17th", [&] { a.Append(&v); }, 17, 32},
      {"grow by 16 from capacity", [&] { a.GrowBy(16); }, 17, 48},
      {"compact batched: slack 31 > 16", [&] { a.Compact(true); }, 17, 32},
      {"compact batched: slack 15 kept", [&] { a.Compact(true); }, 17, 32},
      {"compact unbatched", [&] { a.Compact(false); }, 17, 17},
      {"reserve 40", [&] { a.Reserve(40); }, 17, 48},  // 17 + 23 rounded from 17: 40 -> 48
      {"reserve below count", [&] { a.Reserve(3); }, 17, 48},
      {"delete to 1 with compact", [&] { a.Delete(1, 16, true); }, 1, 16},
      {"at 40 grows, rounding from the capacity", [&] { a.At(40); }, 41, 64},  // 16 + 40 -> 64
      {"remove all", [&] { a.RemoveAll(); }, 0, 0},
      {"at 0 after remove all", [&] { a.At(0); }, 1, 16},
  };
  for (const Step& s : steps) {
    s.op();
    EXPECT_EQ(a.Count(), s.count) << s.what;
    EXPECT_EQ(a.Capacity(), s.capacity) << s.what;
  }
}

// Adding one entry at a time grows the block geometrically, so a long run
// of appends (a table's millions of references) is linear, not quadratic;
// GrowBy and Reserve still grow by exactly what they ask.
TEST(DYNARRAY, AddingGrowsGeometrically) {
  for (const bool batched : {true, false}) {
    DYNARRAY<int64_t> a(1, batched);
    int growths = 0, capacity = 0;
    for (int64_t i = 0; i < 1000000; ++i) {
      // Append and At one past the end are alternated because both add an entry and both must grow
      // geometrically. Growing by the bare step of 8 would take 125000 reallocations here, and by
      // the unbatched step of 1 a million.
      if (i % 2 == 0) {
        a.Append(&i);
      } else {
        *a.At(a.Count()) = i;
      }
      if (a.Capacity() != capacity) ++growths, capacity = a.Capacity();
    }
    EXPECT_LT(growths, 64) << batched;
    EXPECT_EQ(*a.At(999999), 999999);
    const int64_t v = 1;
    // Insert has to share the geometric growth too. Going in just before the last entry leaves a
    // single entry behind the insertion point.
    for (int i = 0; i < 100000; ++i) a.Insert(&v, a.Count() - 1);
    EXPECT_EQ(a.Count(), 1100000);
    // Compacting first removes the geometric slack, so the capacity is exactly 1100000 and
    // GrowBy's own rounding shows: 1100010 goes up to 1100016, the next multiple of 8, when
    // batched.
    a.Compact(false);
    a.GrowBy(10);
    EXPECT_EQ(a.Capacity(), batched ? 1100016 : 1100010) << batched;  // step 8 when batched
  }
}

TEST(DYNARRAY, DefaultElementFillsNewEntries) {
  DYNARRAY<std::array<int16_t, 2>> a;
  EXPECT_EQ(*a.At(-1), (std::array<int16_t, 2>{0, 0}));
  *a.At(-1) = {5, -5};  // storing through index -1 changes the default
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(*a.At(3), (std::array<int16_t, 2>{5, -5}));
  EXPECT_EQ(a.Count(), 4);
  // The default is written over the whole new block, not just up to the count, so slots 4 and up
  // are already filled when a later At reaches them.
  for (int i = 0; i < a.Capacity(); ++i) EXPECT_EQ(a.Data()[i][0], 5) << i;

  // After Delete without compaction the vacated entries keep their bytes,
  // and At there needs no growth.
  *a.At(1) = {1, 1};
  *a.At(3) = {3, 3};
  a.Delete(1, 3);
  EXPECT_EQ(a.Count(), 1);
  const int capacity = a.Capacity();
  // Index 3 lies within the capacity, so At only raises the count again and does not refill. Code
  // that reuses a vacated entry must set it itself.
  EXPECT_EQ(*a.At(3), (std::array<int16_t, 2>{3, 3}));
  EXPECT_EQ(a.Capacity(), capacity);
}

TEST(DYNARRAY, ZeroesTheDefaultWhateverTheConstructorSets) {
  struct Component {
    double scale = 1.0;
    int32_t glyph = -1;
  };
  // The member initialisers have no effect on new entries, so a marker such as glyph = -1 must be
  // stored through the default element before the list grows.
  DYNARRAY<Component> a;
  EXPECT_EQ(a.At(0)->scale, 0.0);
  EXPECT_EQ(a.At(0)->glyph, 0);
}

// A record with its own assignment and destructor, as some element types have.
struct Stem {
  // The counters are static and shared by every Stem, so a test has to reset them before it
  // counts.
  static inline int assigned = 0;
  static inline int destroyed = 0;
  int32_t position = 0;
  int32_t width = 0;
  Stem() = default;
  Stem(const Stem&) = default;
  Stem& operator=(const Stem& o) {
    ++assigned;
    position = o.position;
    width = o.width;
    return *this;
  }
  ~Stem() { ++destroyed; }
};

TEST(DYNARRAY, RecordsWithAssignmentAndDestructor) {
  Stem::assigned = Stem::destroyed = 0;
  {
    DYNARRAY<Stem> a(2, true);  // 16-byte entries, step 4
    a.At(0);                    // an all-zero default needs no assignment
    EXPECT_EQ(Stem::assigned, 0);
    // There is one default element, not one per position in the entry: setting it once gives width
    // 21 to both elements of each new entry.
    a.Default().width = 21;
    a.At(4);  // the next 4 entries, 2 elements each, are assigned the default
    // Exactly 8 also shows that the entries already stored were carried into the larger block
    // without operator=, so an element type must tolerate being moved as raw bytes.
    EXPECT_EQ(Stem::assigned, 8);
    EXPECT_EQ(a.At(4)[1].width, 21);
    EXPECT_EQ(a.At(0)[1].width, 0);
    a.RemoveAll();
    EXPECT_EQ(Stem::destroyed, 0);  // stored entries are never destroyed
  }
  EXPECT_EQ(Stem::destroyed, 1);  // the default element is
}

TEST(DYNARRAY, AppendInsertDeleteWrite) {
  DYNARRAY<int32_t> a;
  EXPECT_EQ(a.Append(nullptr, 0), nullptr);  // nothing appended, no storage
  EXPECT_EQ(a.Capacity(), 0);
  const int32_t src[] = {1, 2, 3, 4};
  a.Append(src, 4);
  const int32_t mid[] = {8, 9};
  a.Insert(mid, 1, 2);
  EXPECT_EQ(std::vector<int32_t>(a.Elements().begin(), a.Elements().end()),
            (std::vector<int32_t>{1, 8, 9, 2, 3, 4}));
  a.Insert(mid, 99, 1);  // at or beyond the count: lands at the end
  EXPECT_EQ(a.Count(), 7);
  EXPECT_EQ(*a.At(6), 8);
  a.Delete(5, 10);  // a run past the end truncates at the index
  EXPECT_EQ(a.Count(), 5);
  a.Delete(0, 2);
  EXPECT_EQ(std::vector<int32_t>(a.Elements().begin(), a.Elements().end()), (std::vector<int32_t>{9, 2, 3}));
  a.Write(src, 3, 2);  // within the capacity, count unchanged
  EXPECT_EQ(a.Count(), 3);
  // Read through Data(), since non-const At(4) would raise the count to 5.
  EXPECT_EQ(a.Data()[4], 2);
  // The second argument is the last index, inclusive: 0 to 2 changes three entries, and the same
  // call with 3 is refused below when the count is 3.
  a.AddToFirst(0, 2, 100);
  EXPECT_EQ(std::vector<int32_t>(a.Elements().begin(), a.Elements().end()),
            (std::vector<int32_t>{109, 102, 103}));
}

TEST(DYNARRAY, AppendAndInsertFromItsOwnEntries) {
  DYNARRAY<int32_t> a(1, false);  // step 1: every append reallocates
  const int32_t one = 1;
  a.Append(&one);
  // The source lies in the list's own block, which growth may move, so Append must not read
  // through the old pointer after the old block is gone.
  for (int i = 0; i < 5; ++i) a.Append(a.At(a.Count() - 1));
  // The source, entries 0 to 2, overlaps the insertion point at 2, so shifting the tail first
  // would overwrite part of what is still to be copied. The count goes from 6 to 9.
  a.Insert(a.At(0), 2, 3);
  EXPECT_EQ(a.Count(), 9);
  for (int i = 0; i < a.Count(); ++i) EXPECT_EQ(*a.At(i), 1) << i;
}

TEST(DYNARRAY, PerMasterEntries) {
  DYNARRAY<int16_t> a(3, true);
  EXPECT_EQ(a.EntryBytes(), 6);
  EXPECT_EQ(a.Step(), 10);
  int16_t* e = a.At(2);
  e[0] = 1;
  e[2] = 3;
  // Entry 2 starts at element 2 * 3 = 6, so its third value is element 8. Elements() likewise
  // spans 3 * 3 = 9 values, not 3 entries.
  EXPECT_EQ(a.Data()[6], 1);
  EXPECT_EQ(a.Data()[8], 3);
  EXPECT_EQ(a.Elements().size(), 9u);
}

TEST(DYNARRAY, AssignCopiesBytesAdoptsWidthKeepsStep) {
  DYNARRAY<int16_t> wide(4, true);  // 8-byte entries, step 8
  for (int i = 0; i < 3; ++i) wide.At(i)[3] = static_cast<int16_t>(i + 1);
  DYNARRAY<int16_t> narrow(1, false);
  narrow.Assign(&wide);
  EXPECT_EQ(narrow.Width(), 4);
  EXPECT_EQ(narrow.EntryBytes(), 8);
  EXPECT_EQ(narrow.Step(), 1);
  EXPECT_EQ(narrow.Count(), 3);
  EXPECT_EQ(narrow.At(2)[3], 3);

  DYNARRAY<int16_t> same(4, true);
  same.Assign(&wide);
  // A null source is ignored and leaves the list as it was, while assigning an empty list, further
  // down, also gives up the storage.
  same.Assign(nullptr);
  DYNARRAY<int16_t>& alias = same;
  same = alias;  // self-assignment changes nothing
  EXPECT_EQ(same.Count(), 3);
  EXPECT_EQ(same.At(1)[3], 2);
  DYNARRAY<int16_t> empty(4, true);
  same = empty;
  EXPECT_EQ(same.Count(), 0);
  EXPECT_EQ(same.Data(), nullptr);

  DYNARRAY<int16_t> copy(wide);
  EXPECT_EQ(copy.Count(), 3);
  // Copy construction takes the source's step, unlike Assign, which keeps the target's own.
  EXPECT_EQ(copy.Step(), wide.Step());
  DYNARRAY<int16_t> moved(std::move(copy));
  EXPECT_EQ(moved.At(2)[3], 3);
  EXPECT_EQ(copy.Count(), 0);  // NOLINT(bugprone-use-after-move): moved-from is empty
}

TEST(DYNARRAY, DeleteItemDeletesOwnedObjects) {
  struct Node {
    explicit Node(int* c) : counter(c) {}
    ~Node() { ++*counter; }
    int* counter;
  };
  int deleted = 0;
  DYNARRAY<Node*> list;
  Node* n = new Node(&deleted);
  list.Append(&n);
  list.DeleteItem(0);
  EXPECT_EQ(deleted, 1);
  // The slot is cleared as well as the object deleted. The list holds a plain pointer, so
  // otherwise the second call would delete the same object again.
  EXPECT_EQ(*list.At(0), nullptr);
  list.DeleteItem(0);  // a cleared entry deletes nothing
  EXPECT_EQ(deleted, 1);
}

TEST(DYNARRAY, BadArgumentsThrowAndChangeNothing) {
  DYNARRAY<int32_t> a;
  const int32_t v[] = {1, 2, 3};
  a.Append(v, 3);
  const int32_t* data = a.Data();
  struct Case {
    const char* what;
    std::function<void()> op;
    int code;
  };
  // Bad positions and counts answer kErrRange, sizes that cannot be stored kErrNoMemory.
  // At(600000000) needs 600000001 * 4 bytes, about 2.4 GB. FillDefault takes an inclusive last
  // index, so passing the capacity is already one too far.
  const Case cases[] = {
      {"delete at negative index", [&] { a.Delete(-1, 1); }, kErrRange},
      {"delete beyond the count", [&] { a.Delete(4, 1); }, kErrRange},
      {"delete negative n", [&] { a.Delete(0, -2); }, kErrRange},
      {"insert at negative index", [&] { a.Insert(v, -1, 1); }, kErrRange},
      {"insert negative n", [&] { a.Insert(v, 0, -1); }, kErrRange},
      {"insert from null", [&] { a.Insert(nullptr, 0, 1); }, kErrRange},
      {"append negative n", [&] { a.Append(v, -1); }, kErrRange},
      {"write past the capacity", [&] { a.Write(v, a.Capacity() - 1, 2); }, kErrRange},
      {"fill past the capacity", [&] { a.FillDefault(0, a.Capacity()); }, kErrRange},
      {"count past the capacity", [&] { a.SetCount(a.Capacity() + 1); }, kErrRange},
      {"grow by negative", [&] { a.GrowBy(-1); }, kErrRange},
      {"add to entries past the count", [&] { a.AddToFirst(0, 3, 1); }, kErrRange},
      {"index at the int limit", [&] { a.At(std::numeric_limits<int>::max()); }, kErrNoMemory},
      {"index past 2 GB of storage", [&] { a.At(600000000); }, kErrNoMemory},
      {"grow overflowing the count", [&] { a.GrowBy(std::numeric_limits<int>::max()); }, kErrNoMemory},
      {"reserve past 2 GB", [&] { a.Reserve(std::numeric_limits<int>::max()); }, kErrNoMemory},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Thrown(c.op), c.code) << c.what;
    // Checked after every case on the same list, so each call must validate its arguments before
    // it touches the count, the capacity or the block.
    EXPECT_EQ(a.Count(), 3) << c.what;
    EXPECT_EQ(a.Capacity(), 16) << c.what;
    EXPECT_EQ(a.Data(), data) << c.what;
  }
  // The cast picks the const overload, which cannot grow the list and answers the default for an
  // index past the count.
  EXPECT_EQ(*static_cast<const DYNARRAY<int32_t>&>(a).At(99), 0);  // const access: the default
  EXPECT_EQ(Thrown([] { DYNARRAY<int32_t> bad(0, true); }), kErrRange);
}

TEST(DYNARRAY, RefusedAllocationKeepsTheOldBuffer) {
  // Unbatched, three entries fill the capacity of 3 exactly, so the next Append has to allocate
  // and meets the refusal. Spare room would let it succeed.
  DYNARRAY<int32_t> a(1, false);
  const int32_t v[] = {4, 5, 6};
  a.Append(v, 3);
  const int32_t* data = a.Data();
  {
    AllocFailureScope fail;
    EXPECT_EQ(Thrown([&] { a.Append(v, 1); }), kErrNoMemory);
    EXPECT_EQ(Thrown([&] { a.Insert(a.At(0), 1, 1); }), kErrNoMemory);  // the scratch copy is refused
    DYNARRAY<int32_t> other(2, true);
    EXPECT_EQ(Thrown([&] { other.At(5); }), kErrNoMemory);
    // The count may rise only once the storage is there, or a failed At would leave entries with
    // no memory behind them.
    EXPECT_EQ(other.Count(), 0);
  }
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(a.Capacity(), 3);
  EXPECT_EQ(a.Data(), data);
  EXPECT_EQ(a.Data()[2], 6);

  DYNARRAY<int32_t> wide(2, true);
  wide.At(4)[1] = 9;
  {
    AllocFailureScope fail;
    EXPECT_EQ(Thrown([&] { a.Assign(&wide); }), kErrNoMemory);
    a.Compact(false);  // a refused shrink keeps the block
  }
  // Assign must have its new block before it adopts the other width, or the three old entries
  // would be read as two elements each.
  EXPECT_EQ(a.Width(), 1);
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(a.Data()[0], 4);
  // The same call succeeds once the failure scope has ended, so the refusal left the list fully
  // usable.
  a.Assign(&wide);
  EXPECT_EQ(a.At(4)[1], 9);
}

}  // namespace
}  // namespace eng
