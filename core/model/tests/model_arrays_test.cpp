// The model's small arrays, frequency lists and transform helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kip/model/model_arrays.h"
#include "kip/runtime/array.h"
#include "kip/runtime/sort.h"
#include "kip/runtime/value_classes.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;

// Runs the small model arrays, the frequency-list functions and the matrix helpers against worked
// numbers and slower reference computations. Objects made here have to be gone by the end of each
// test, because ModelTest compares the live object count in TearDown. The frequency tests build up
// in steps: one list worked by hand, then FLFrequencyRecords against a direct count, then both
// sorts against the order EngineSorted gets from the engine's quicksort. The random tests use
// fixed seeds, so a failing round number comes up again on the next run.
class ArraysTest : public ModelTest {};

TEST_F(ArraysTest, ObjectArraysShareTheirElementsWithClones) {
  Obj a = ObjectRetain(NewOidArray(0));
  // The test takes no count of its own on point, so the counts below are the arrays' alone: 2
  // while a and its clone hold it, 1 once the clone is gone.
  Obj point = NewPointValue(FixPoint{F(1), F(2)});
  OidArrayAppend(a, point);
  // A null element has to survive cloning and releasing as well.
  OidArrayAppend(a, nullptr);
  Obj clone = ObjectRetain(Send<sel::Clone_t>(a));
  EXPECT_EQ(point->count, 2);
  ObjectRelease(clone);
  EXPECT_EQ(point->count, 1) << "the first array's object stays";
  EXPECT_EQ(OidArrayGet(a, 0), point);
  // Reading and writing beyond the end differ: with two elements, a get at 5 gives null, while a
  // set at 7 fails and leaves the array to be released normally.
  EXPECT_EQ(OidArrayGet(a, 5), nullptr);
  EXPECT_EQ(CatchFailure([&] { OidArraySet(a, 7, point); }).code, kFailNoMemory);
  ObjectRelease(a);
}

TEST_F(ArraysTest, NumberArraysMinMaxDeleteAndTransform) {
  Obj a = ObjectRetain(NewMRealArray());
  Fixed lo = 0, hi = 0;
  MRAFindMinMax(a, &lo, &hi);
  // An empty array leaves the minimum at the largest Fixed and the maximum near the smallest, so
  // lo > hi shows that there was no element.
  EXPECT_EQ(lo, 0x7FFFFFFF);
  EXPECT_EQ(hi, static_cast<Fixed>(0x80000001u));
  for (double v : {80.0, 60.0, 80.0, 95.5}) MRealArrayAppend(a, F(v));
  MRAFindMinMax(a, &lo, &hi);
  EXPECT_EQ(lo, F(60));
  EXPECT_EQ(hi, F(95.5));
  // One match goes, not every match: 80, 60, 80, 95.5 becomes 60, 80, 95.5, and the second 80 is
  // then at index 1.
  EXPECT_TRUE(MRADeleteFirst(a, F(80)));
  EXPECT_FALSE(MRADeleteFirst(a, F(81)));
  ASSERT_EQ(ArrayGetCount(a), 3);
  EXPECT_EQ(MRealArrayGet(a, 1), F(80));
  // Elements are y lengths: they follow the matrix's d term.
  Matrix m;
  // The two factors differ so that a mix-up shows: 60 * 0.5 = 30, where the x factor would give
  // 180.
  MatrixSetScale(&m, F(3), F(0.5));
  Send<sel::Transform_t>(a, &m);
  EXPECT_EQ(MRealArrayGet(a, 0), F(30));
  EXPECT_EQ(MRealArrayGet(a, 2), F(47.75));
  ObjectRelease(a);
}

TEST_F(ArraysTest, InsertPointsGrowByEightAndSortForSafeInsertion) {
  Obj a = ObjectRetain(NewPointInsertArray());
  int32_t records = 0;
  // Repeated segments with different parameters make the sort use both keys. The order wanted is
  // segment descending, then t descending, so that inserting from the front leaves the lower
  // segment numbers still to come unchanged.
  const int32_t segments[] = {2, 5, 2, 0, 5, 1, 3, 2, 4};
  const double params[] = {0.5, 0.25, 0.75, 0.5, 0.5, 0.5, 0.5, 0.25, 0.5};
  for (int i = 0; i < 8; ++i) AddInsertPoint(a, &records, segments[i], F(params[i]), FixPoint{F(i), F(-i)});
  EXPECT_EQ(ArrayGetCount(a), 8);
  // The count is the number of slots, not of points used: eight points fit in 8 slots, and the
  // ninth takes the array to 16 while records goes to 9. Callers have to carry records along with
  // the array.
  AddInsertPoint(a, &records, segments[8], F(params[8]), FixPoint{F(8), F(-8)});
  EXPECT_EQ(ArrayGetCount(a), 16);
  EXPECT_EQ(records, 9);
  // The number of records is passed because the array's count also takes in the blank slots.
  PointInsertSort(a, records);
  for (int i = 1; i < records; ++i) {
    const PointInsertRecord p = PointInsertGet(a, i - 1);
    const PointInsertRecord q = PointInsertGet(a, i);
    EXPECT_TRUE(p.segment > q.segment || (p.segment == q.segment && p.t >= q.t)) << i;
  }
  EXPECT_EQ(PointInsertGet(a, 0).segment, 5);
  EXPECT_EQ(PointInsertGet(a, 0).t, F(0.5));
  EXPECT_EQ(PointInsertGet(a, 8).segment, 0);
  EXPECT_EQ(PointInsertGet(a, 9).segment, 0) << "slots beyond the records stay zero";
  ObjectRelease(a);
}

TEST_F(ArraysTest, FontListsSortByTheirFirstObjectAndFindTheNth) {
  Obj list = ObjectRetain(NewFontListArray());
  Obj x = NewXIntegerValue(11);
  Obj y = NewXIntegerValue(22);
  FontListAppend(list, {y, x, -3});
  FontListAppend(list, {x, y, 4});
  FontListAppend(list, {x, x, 3});
  int32_t index = -1;
  Obj first = nullptr, second = nullptr;
  EXPECT_TRUE(FontListFindNth(list, 2, 3, 9, &index, &second, &first));
  EXPECT_EQ(index, 2) << "|-3| and 3 count";
  EXPECT_FALSE(FontListFindNth(list, 3, 3, 9, &index, &second, &first));
  // Position 0 is found at index 0 although no entry holds the number 100.
  EXPECT_TRUE(FontListFindNth(list, 0, 100, 100, &index, &second, &first));
  EXPECT_EQ(index, 0);
  Send<sel::Sort_t>(list, 0);
  // Two entries have x as their first object and their mutual order is left open, so just the ends
  // are compared: x (11) must not come after y (22).
  EXPECT_LE(ObjectCompare(FontListGet(list, 0).first, FontListGet(list, 2).first), 0);
  // Four references from the three entries: one in each of the first two and two in the third.
  // Neither the searches nor the sort may change the count.
  EXPECT_EQ(x->count, 4);
  ObjectRelease(list);
}

TEST_F(ArraysTest, FrequenciesChooseTheCommonestWidth) {
  // Three measured positions near 500 and one at 620, each entered as the
  // automatic spacing does: position - t (flag 2), position, position + t
  // (flag 1).
  const Fixed t = F(10);
  Obj list = ObjectRetain(NewFLArray());
  for (double p : {498.0, 500.0, 503.0, 620.0}) {
    FLAdd(list, F(p) - t, 2);
    FLAdd(list, F(p), 0);
    FLAdd(list, F(p) + t, 1);
  }
  // Mode 0 puts the records in value order, which the frequency count works from; mode 1 further
  // down puts the highest count first.
  FLSort(list, 0);
  GetFrequency(list, t);
  EXPECT_EQ(FLTolerance(list), t);
  for (int32_t i = 0; i < ArrayGetCount(list); ++i) {
    const FLRecord r = FLGet(list, i);
    // The window is 490 to 510. The unflagged values in it are 498, 500 and 503, so count is 3,
    // and below is 2 because it takes in 500 itself.
    if (r.value == F(500)) {
      EXPECT_EQ(r.count, 3);
      EXPECT_EQ(r.below, 2);
      EXPECT_EQ(r.low, F(498));
      EXPECT_EQ(r.high, F(503));
    }
    // The window is 620 to 640 and holds one unflagged value, 620; the record for 630 is itself
    // flagged and adds nothing.
    if (r.value == F(630)) {
      EXPECT_EQ(r.count, 1) << "620 only: flagged values never count";
    }
  }
  FLSort(list, 1);
  const FLRecord best = FLGet(list, 0);
  EXPECT_EQ(best.count, 3);
  EXPECT_EQ(best.flag, 0);
  Fixed delta = 0;
  // Candidates below the limit less its fraction are passed over.
  const Fixed chosen = FLChooseValue(list, 0, F(400), &delta, 0);
  // The choice is the middle of the window's extremes, (498 + 503) / 2 = 500.5; adding 1 before
  // halving rounds an odd sum up. With a base of 0, delta equals the choice.
  EXPECT_EQ(chosen, (best.low + best.high + 1) / 2);
  EXPECT_EQ(delta, chosen);
  // A limit above every candidate gives the limit less its fraction.
  EXPECT_EQ(FLChooseValue(list, 0, F(2000), &delta, 0x8000), F(1000));
  ObjectRelease(list);
}

TEST_F(ArraysTest, FrequenciesAgreeWithTheirDefinition) {
  // Random sorted lists with many equal values, every flag, tolerances
  // from negative to wide, against a direct count over each window.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    // Zero records is a possible round, so the empty list is covered too.
    const int n = static_cast<int>(random() % 40);
    const int spread = 1 + static_cast<int>(random() % 50);
    // The tolerance runs from -5 to 24 in raw Fixed units. A negative one makes a window whose
    // lower bound lies above its upper bound, so nothing falls inside.
    const Fixed t = static_cast<Fixed>(random() % 30) - 5;
    std::vector<FLRecord> list(static_cast<size_t>(n));
    for (FLRecord& r : list) {
      r.value = static_cast<Fixed>(random() % spread) - spread / 2;
      r.flag = static_cast<int32_t>(random() % 3);
    }
    std::sort(list.begin(), list.end(), [](const FLRecord& a, const FLRecord& b) { return a.value < b.value; });
    std::vector<FLRecord> got = list;
    FLFrequencyRecords(&got, t);
    for (size_t i = 0; i < list.size(); ++i) {
      FLRecord want = list[i];
      // A record whose window has no unflagged value keeps its own value as low and high, with
      // both counts zero.
      want.low = want.high = want.value;
      want.count = want.below = 0;
      bool first = true;
      for (const FLRecord& o : list) {
        // The bounds are formed in 64 bits so that value - t and value + t cannot wrap. Flagged
        // records are left out of the counting but still get a result of their own.
        if (o.flag != 0 || o.value < int64_t{want.value} - t || o.value > int64_t{want.value} + t) continue;
        // The list is in value order, so the first hit is the lowest value of the window and the
        // last hit the highest.
        if (first) want.low = o.value;
        first = false;
        ++want.count;
        if (o.value <= want.value) ++want.below;
        want.high = o.value;
      }
      ASSERT_TRUE(got[i].low == want.low && got[i].high == want.high && got[i].count == want.count &&
                  got[i].below == want.below && got[i].value == want.value && got[i].flag == want.flag)
          << "round " << round << ", record " << i;
    }
  }
}

// The records after the array engine's quicksort (the element routines the
// FLArray class installs), the order every faster sort must keep.
std::vector<FLRecord> EngineSorted(const std::vector<FLRecord>& records, int32_t mode) {
  Obj list = ObjectRetain(NewFLArray());
  for (const FLRecord& r : records) ArrayAppend(list, &r);
  {
    SortCallbacksScope scope;
    // QuickSortRange is given just a base and a range, so the element routines for this mode have
    // to be set before it runs.
    Send<sel::SetSortRoutines_t>(kClass_FLArray, mode);
    // The last index is inclusive; an empty list gives the range 0 to -1.
    QuickSortRange(ArraySortBase(list), 0, static_cast<int32_t>(records.size()) - 1);
  }
  std::vector<FLRecord> out;
  for (int32_t i = 0; i < static_cast<int32_t>(records.size()); ++i) out.push_back(FLGet(list, i));
  ObjectRelease(list);
  return out;
}

bool SameRecord(const FLRecord& a, const FLRecord& b) {
  // Every field takes part, because comparing the sorted key alone would accept two tied records
  // that had changed places.
  return a.value == b.value && a.low == b.low && a.high == b.high && a.count == b.count && a.below == b.below &&
         a.flag == b.flag;
}

TEST_F(ArraysTest, SortsAndTheChoiceKeepTheQuicksortsOrderOfEqualRecords) {
  // Records equal in the sorted key but not in the others (many values
  // alike, counts, flags and belows alike): both sorts must leave them as
  // the engine's quicksort does, and the choice made from a partial sort by
  // count must be the one made from the whole.
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    const int n = static_cast<int>(random() % 60);
    const int spread = 1 + static_cast<int>(random() % 40);
    std::vector<FLRecord> records(static_cast<size_t>(n));
    for (FLRecord& r : records) {
      r.value = F(static_cast<int>(random() % spread) - spread / 3);
      r.low = r.value - F(static_cast<int>(random() % 5));
      r.high = r.value + F(static_cast<int>(random() % 5));
      r.count = static_cast<int32_t>(random() % 4);
      r.below = static_cast<int32_t>(random() % 3);
      r.flag = static_cast<int32_t>(random() % 3);
    }
    for (int32_t mode : {0, 1}) {
      // Each mode starts from the same unsorted records, since the order in which ties end up
      // depends on the order they came in.
      std::vector<FLRecord> got = records;
      FLSortRecords(&got, mode);
      const std::vector<FLRecord> want = EngineSorted(records, mode);
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_TRUE(SameRecord(got[i], want[i])) << "round " << round << ", mode " << mode << ", record " << i;
    }
    const Fixed t = F(static_cast<int>(random() % 4));
    const Fixed base = F(static_cast<int>(random() % 20) - 5);
    // Limits run from 0 to 29 and record values from -13 to 26, so the rounds fall on both sides
    // of the limit.
    const Fixed limit = F(static_cast<int>(random() % 30));
    const Fixed fraction = random() % 2 ? 0x1111 : 0;
    Fixed wantDelta = 0, gotDelta = 0;
    const Fixed want = FLChooseRecord(EngineSorted(records, 1), t, base, limit, &wantDelta, fraction);
    std::vector<FLRecord> partial = records;
    // This call reorders its list in place, hence the copy. Just the choice and delta are
    // compared, as a partial sort need not leave the same full order.
    ASSERT_EQ(FLSortAndChooseRecord(&partial, t, base, limit, &gotDelta, fraction), want) << "round " << round;
    ASSERT_EQ(gotDelta, wantDelta) << "round " << round;
  }
}

TEST_F(ArraysTest, TransformHelpers) {
  Matrix rotate;
  MatrixSetRotate(&rotate, F(45));
  FixRect box;
  // The turned corners are (0, 0), (7.07, 7.07), (0, 14.14) and (-7.07, 7.07). Transforming two
  // opposite corners alone would give a box without width. The larger y is the top.
  FixRectTransformBounds(&rotate, FixRect{0, 0, F(10), F(10)}, &box);
  EXPECT_NEAR(box.left, F(-7.0711), 8);
  EXPECT_NEAR(box.right, F(7.0711), 8);
  EXPECT_NEAR(box.top, F(14.1421), 8);
  EXPECT_NEAR(box.bottom, 0, 8);
  // A null matrix leaves the rectangle as it is.
  FixRectTransformBounds(nullptr, FixRect{1, 2, 3, 4}, &box);
  EXPECT_EQ(box.top, 4);

  Matrix drag;
  MatrixSetScale(&drag, F(2), F(3));
  Matrix out;
  // With true both axes take the factor 3, so (10, 10) lands on (30, 30); with false each axis
  // keeps its own factor and it lands on (20, 30).
  ScaleByHandle(FixRect{0, 0, F(10), F(10)}, nullptr, 1, true, drag, &out);
  FixPoint p;
  MatrixTransformPoint(out, F(10), F(10), &p);
  EXPECT_EQ(p.x, F(30));
  EXPECT_EQ(p.y, F(30));
  ScaleByHandle(FixRect{0, 0, F(10), F(10)}, nullptr, 1, false, drag, &out);
  MatrixTransformPoint(out, F(10), F(10), &p);
  EXPECT_EQ(p.x, F(20));
  EXPECT_EQ(p.y, F(30));

  EXPECT_TRUE(MatrixIsPositiveScale(MatrixFixedIdentity()));
  EXPECT_TRUE(MatrixIsPositiveScale(drag));
  EXPECT_FALSE(MatrixIsPositiveScale(rotate));
  Matrix mirror;
  MatrixSetScale(&mirror, F(-1), F(1));
  EXPECT_FALSE(MatrixIsPositiveScale(mirror));
  Matrix3D scale3;
  scale3.m[0][0] = 2;
  // The elements of m are written directly, so the flags have to be worked out again after each
  // change and before the query.
  Matrix3DSetFlags(&scale3);
  EXPECT_TRUE(Matrix3DIsPositiveScale(scale3));
  scale3.m[0][1] = 0.5;
  Matrix3DSetFlags(&scale3);
  EXPECT_FALSE(Matrix3DIsPositiveScale(scale3));

  Matrix frame;
  // The direction (3, -4) has length 5, which gives 4 / 5 = 0.8 and -3 / 5 = -0.6.
  DirectionFrame(&frame, FixPoint{0, 0}, FixPoint{F(3), F(-4)});
  EXPECT_EQ(frame.fx(kMa), F(0.8));
  EXPECT_EQ(frame.fx(kMb), F(-0.6));
  // Two equal points have no direction and no length to divide by, so the result is the identity.
  DirectionFrame(&frame, FixPoint{F(1), F(1)}, FixPoint{F(1), F(1)});
  EXPECT_TRUE(MatrixEqual(frame, MatrixFixedIdentity()));

  // The last argument picks the axis: false uses the x factor, 5 * 2 = 10, and true the y factor,
  // 5 * 3 = 15.
  EXPECT_EQ(TransformNumber(drag, F(5), false), F(10));
  EXPECT_EQ(TransformNumber(drag, F(5), true), F(15));
  FixPoint a{F(1), F(1)}, b{F(2), F(0)};
  // The list ends at the null pointer, and the points are changed in place.
  FixPoint* list[] = {&a, &b, nullptr};
  TransformPoints(drag, list);
  EXPECT_EQ(a.y, F(3));
  EXPECT_EQ(b.x, F(4));

  // (3, 4) scaled to length 10 from (100, 200); a zero direction stays put.
  const uint32_t moved = PointAlongDirection((4u << 16) | 3u, 10, (200u << 16) | 100u);
  // Both points are packed with x in the low half and y in the high half. The length of (3, 4) is
  // 5, so the step is (6, 8).
  EXPECT_EQ(moved & 0xFFFF, 106u);
  EXPECT_EQ(moved >> 16, 208u);
  EXPECT_EQ(PointAlongDirection(0, 10, (200u << 16) | 100u), (200u << 16) | 100u);
}

TEST_F(ArraysTest, TraceParametersScaleOnlyUpAndStayPositive) {
  TraceParams p{4, {2, 0, 5, 1}, {7, 7, 7, 0, 10, 0}};
  ScaleTraceParams(&p, (2u << 16) | 3u);  // 3 / 2
  // This number ends one above its scaled value: 4 * 3 / 2 + 1 = 7.
  EXPECT_EQ(p.first, 7);
  EXPECT_EQ(p.words[0], 3);
  // A zero stays zero when scaled and is then raised to 1; fields 3 and 5 below show the same.
  EXPECT_EQ(p.words[1], 1);
  EXPECT_EQ(p.fields[4], 15);
  EXPECT_EQ(p.fields[5], 1);
  EXPECT_EQ(p.fields[3], 1);
  EXPECT_EQ(p.fields[0], 7) << "not a scaled field";
  TraceParams q{4, {2, 2, 2, 2}, {0, 0, 0, 5, 10, 10}};
  ScaleTraceParams(&q, (3u << 16) | 2u);  // below 1: unscaled
  // The unscaled case still adds the one, 4 + 1 = 5, so the call is not a no-op for ratios below
  // 1.
  EXPECT_EQ(q.first, 5);
  EXPECT_EQ(q.fields[4], 10);
}

}  // namespace
}  // namespace kip::testing
