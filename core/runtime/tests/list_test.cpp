// Object lists: deletion during walks, capacity steps, reference counts,
// ordering, reordering and the reset made after reading.
#include "kip/runtime/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "kip/runtime/failure.h"
#include "test_classes.h"

namespace kip {

// A selector of the (element, argument) shape for MListPerformEach.
KIP_TEST_SELECTOR(TestListPoke, 1260, void(Obj, intptr_t))

namespace {

// Makes lists of fresh atoms, reads them back slot by slot, and checks that each test leaves as
// many live objects as it found. The starting count is taken after SetUpTestSuite, so what the
// class installation makes is not counted as a leak.
class ListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallListClasses(); }
  void TearDown() override { EXPECT_EQ(ObjectLiveCount(), live_); }

  static Obj NewList(ClassIndex cls = kClass_MList) { return Send<sel::NewMList_t>(cls); }
  static Obj Atom() { return ObjectNew(kClass_Atom, 0); }
  // A list holding n new atoms (owned by the list alone).
  static Obj ListOf(int n, std::vector<Obj>* atoms, ClassIndex cls = kClass_MList) {
    Obj l = NewList(cls);
    for (int i = 0; i < n; ++i) {
      Obj a = Atom();
      MListInsLast(l, a);
      // The pointers handed back carry no retain: they are good only while the list holds the
      // atoms, and afterwards not even for reading a count.
      if (atoms) atoms->push_back(a);
    }
    return l;
  }
  static std::vector<Obj> Elements(Obj l) {
    std::vector<Obj> v;
    for (int32_t i = 0; i < MListSize(l); ++i) v.push_back(MListAt(l, i));
    return v;
  }

  FailFrame frame;
  size_t live_ = ObjectLiveCount();
};

// Carries a walk's settings in and its record out through the callback's argument. With deleteAt
// at -1 nothing is deleted, as no index matches.
struct WalkLog {
  std::vector<int32_t> indices;
  std::vector<Obj> elements;
  int32_t deleteAt = -1;
  bool byItem = false;
};

// Logs the visit before deleting, so the log shows the order of the walk whichever way the element
// is removed.
void DeleteDuringWalk(Obj element, intptr_t argument, Obj list, int32_t index) {
  auto* log = reinterpret_cast<WalkLog*>(argument);
  log->indices.push_back(index);
  log->elements.push_back(element);
  if (index != log->deleteAt) return;
  if (log->byItem) {
    MListDelItem(list, element);
  } else {
    MListDelIndex(list, index);
    EXPECT_EQ(MListAt(list, index), nullptr);  // a hole for the rest of the walk
    EXPECT_EQ(MListSize(list), 4);
  }
}

TEST_F(ListTest, DeletionDuringAWalkLeavesAHoleRemovedAtTheEnd) {
  // Deleting by item and by index must leave the same walk log and the same list.
  for (bool byItem : {true, false}) {
    std::vector<Obj> atoms;
    Obj l = ListOf(4, &atoms);
    WalkLog log;
    log.deleteAt = 1;
    log.byItem = byItem;
    MListEach(l, &DeleteDuringWalk, reinterpret_cast<intptr_t>(&log));
    EXPECT_EQ(log.indices, (std::vector<int32_t>{0, 1, 2, 3}));  // nothing skipped
    // The slot of atom 1 closes once the walk is over, so the three atoms left are adjacent again.
    EXPECT_EQ(Elements(l), (std::vector<Obj>{atoms[0], atoms[2], atoms[3]}));
    EXPECT_EQ(MListGetHoles(l), 0);
    EXPECT_EQ(MListGetWalkDepth(l), 0);
    ObjectFree(l);
  }
}

void NestedWalk(Obj, intptr_t argument, Obj list, int32_t index) {
  auto* outerSeen = reinterpret_cast<int*>(argument);
  ++*outerSeen;
  // Only the first outer call starts an inner walk; the later one just counts itself.
  if (index != 0) return;
  MListEach(list, [](Obj, intptr_t, Obj inner, int32_t i) {
    if (i == 2) MListDelIndex(inner, 2);
  }, 0);
  // The inner walk ended but the outer one runs: the hole stays.
  EXPECT_EQ(MListGetHoles(list), 1);
  // The size still includes the hole, so the outer walk's indices stay valid.
  EXPECT_EQ(MListSize(list), 3);
}

TEST_F(ListTest, NestedWalksCompactOnlyWhenTheOutermostEnds) {
  Obj l = ListOf(3, nullptr);
  int seen = 0;
  MListEach(l, &NestedWalk, reinterpret_cast<intptr_t>(&seen));
  // The outer walk calls back for slots 0 and 1; slot 2 was emptied by the inner walk during the
  // first call.
  EXPECT_EQ(seen, 2);  // the hole was skipped by the outer walk
  EXPECT_EQ(MListSize(l), 2);
  EXPECT_EQ(MListGetHoles(l), 0);
  ObjectFree(l);
}

// Deletes slot 0, then slot 1, and fails on the second, so the walk is cut short with two holes
// open.
void FailAtOne(Obj, intptr_t, Obj list, int32_t index) {
  MListDelIndex(list, index);
  if (index == 1) RaiseFailure(kFailStop, 0);
}

TEST_F(ListTest, AFailureEndingAWalkRestoresTheDepthAndCompacts) {
  Obj l = ListOf(4, nullptr);
  // The failure leaves through MListEach, which has to lower the depth and close the holes on the
  // way out. A depth left above 0 would turn later deletions into holes as well.
  EXPECT_TRUE(CatchFailure([&] { MListEach(l, &FailAtOne, 0); }).failed);
  EXPECT_EQ(MListGetWalkDepth(l), 0);
  EXPECT_EQ(MListSize(l), 2);
  MListDelIndex(l, 0);  // no walk now: deletion closes the slot at once
  EXPECT_EQ(MListSize(l), 1);
  ObjectFree(l);
}

TEST_F(ListTest, CapacityGrowsAndShrinksInStepsOfFour) {
  Obj l = ListOf(8, nullptr);
  EXPECT_EQ(ArrayGetCapacity(l), 8);
  // The ninth element does not fit in 8 slots, so the storage grows by one step to 12.
  MListInsLast(l, Atom());
  EXPECT_EQ(ArrayGetCapacity(l), 12);
  struct Step {
    int32_t count;
    int32_t capacity;
  } steps[] = {{8, 8}, {7, 8}, {5, 8}, {4, 4}, {0, 0}};
  for (const Step& s : steps) {
    while (MListSize(l) > s.count) MListDelIndex(l, 0);
    // The capacity is the count rounded up to a multiple of four: 5 elements still need 8 slots, 4
    // need 4, and an empty list keeps none.
    EXPECT_EQ(ArrayGetCapacity(l), s.capacity) << s.count;
  }
  ObjectFree(l);
}

TEST_F(ListTest, ReferenceCounts) {
  Obj a = ObjectRetain(Atom());
  Obj b = ObjectRetain(Atom());
  Obj l = NewList();
  MListInsLast(l, a);
  MListInsFirst(l, b);
  MListInsLast(l, a);
  // The test's retain plus one for each slot; the list is now b, a, a.
  EXPECT_EQ(a->count, 3);
  // a is in slots 1 and 2, and the first match is answered.
  EXPECT_EQ(MListIndex(l, a), 1);
  Send<sel::MListReplaceItem_t>(l, a, b);  // both slots
  EXPECT_EQ(a->count, 1);
  // b now fills all three slots: three retains and the test's own.
  EXPECT_EQ(b->count, 4);
  Send<sel::MListSetEntry_t>(l, 0, a);
  EXPECT_EQ(Elements(l), (std::vector<Obj>{a, b, b}));
  Obj copy = Send<sel::Clone_t>(l);
  // Setting slot 0 to a brought b down to 3; the copy shares the elements and adds one for each of
  // its two b slots.
  EXPECT_EQ(b->count, 5);
  Send<sel::MListDelAll_t>(copy);
  EXPECT_EQ(b->count, 3);
  EXPECT_EQ(ArrayGetCapacity(copy), 0);
  ObjectFree(copy);
  ObjectFree(l);
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(b->count, 1);
  ObjectRelease(a);
  ObjectRelease(b);
}

TEST_F(ListTest, CloneDeepAndFreeWithItems) {
  std::vector<Obj> atoms;
  Obj l = ListOf(2, &atoms);
  Send<sel::MListInsLast_t>(l, nullptr);
  // A deep copy makes new elements that only the copy owns, so the atoms of the original keep
  // their count of 1. An empty slot stays empty.
  Obj deep = MListCloneDeep(l);
  EXPECT_EQ(MListSize(deep), 3);
  EXPECT_NE(MListAt(deep, 0), atoms[0]);
  EXPECT_EQ(MListAt(deep, 0)->count, 1);
  EXPECT_EQ(MListAt(deep, 2), nullptr);
  EXPECT_EQ(atoms[0]->count, 1);
  ObjectFree(deep);
  // An element listed twice is freed once.
  MListInsLast(l, atoms[0]);
  // The list now holds atom 0, atom 1, an empty slot and atom 0 again. The call ends the list and
  // its elements together, so none of these pointers may be used afterwards.
  MListFreeWithItems(l);
}

TEST_F(ListTest, PerformEachSendsToEveryElement) {
  // Instances have 8 bytes of data, so the four bytes the method writes at offset 4 fit.
  ScopedTestClass poked(258, {"TestPoked", kClass_Atom, 8, 0, "l", nullptr});
  SetMethod<sel::TestListPoke_t>(poked, [](Obj self, intptr_t argument) {
    SetField<int32_t>(self->data, 4, static_cast<int32_t>(argument));
  });
  Obj l = NewList();
  for (int i = 0; i < 3; ++i) MListInsLast(l, ObjectNew(poked, 0));
  MListInsLast(l, nullptr);
  // The empty last slot has to be passed over without a failure.
  Send<sel::MListPerformEach_t>(l, sel::TestListPoke, 42);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(GetField<int32_t>(MListAt(l, i)->data, 4), 42);
  MListInsLast(l, Atom());  // an element without the method: the send fails
  EXPECT_EQ(CatchFailure([&] { Send<sel::MListPerformEach_t>(l, sel::TestListPoke, 1); }).code, kFailNoMemory);
  ObjectFree(l);
}

TEST_F(ListTest, SortedListsCompareAndInsertInOrder) {
  // Lists compare element by element, the shorter first.
  std::vector<Obj> atoms;
  Obj ab = ListOf(2, &atoms, kClass_MListExt);
  Obj abc = Send<sel::Clone_t>(ab);
  MListInsLast(abc, Atom());
  // A separate list with the same atoms: comparing 0 with ab shows that the elements decide, not
  // the identity of the list.
  Obj ab2 = Send<sel::Clone_t>(ab);
  EXPECT_EQ(ObjectCompare(ab, abc), -1);
  EXPECT_EQ(ObjectCompare(abc, ab), 1);
  EXPECT_EQ(ObjectCompare(ab, ab2), 0);

  // Sorted insertion of lists; an equal element goes in front.
  Obj sorted = NewList(kClass_MListExt);
  // From here on sorted owns the three lists, and freeing it frees them. abc goes in first, ab
  // goes ahead of it as the shorter, and ab2, equal to ab, goes ahead of ab.
  Send<sel::MListAdd_t>(sorted, abc);
  Send<sel::MListAdd_t>(sorted, ab);
  Send<sel::MListAdd_t>(sorted, ab2);
  EXPECT_EQ(Elements(sorted), (std::vector<Obj>{ab2, ab, abc}));
  // The argument 1 reverses the order, so the longest list comes first; the search below has to
  // follow the new direction.
  Send<sel::MListSort_t>(sorted, 1);
  EXPECT_EQ(MListAt(sorted, 0), abc);
  int32_t index = -1;
  EXPECT_TRUE(Send<sel::MListSearch_t>(sorted, abc, &index));
  EXPECT_EQ(index, 0);

  // A list that contains itself still compares (by identity past a depth).
  Obj loop = ObjectRetain(NewList(kClass_MListExt));
  MListInsLast(loop, loop);
  Obj loop2 = ObjectRetain(NewList(kClass_MListExt));
  MListInsLast(loop2, loop2);
  EXPECT_NE(ObjectCompare(loop, loop2), 0);
  // Each of these lists holds a retain on itself, so releasing it alone would bring the count from
  // 2 to 1 and leave it alive. Emptying it first breaks the cycle.
  Send<sel::MListDelAll_t>(loop);
  Send<sel::MListDelAll_t>(loop2);
  ObjectRelease(loop);
  ObjectRelease(loop2);
  ObjectFree(sorted);
}

TEST_F(ListTest, Reordering) {
  std::vector<Obj> a;
  Obj l = ListOf(5, &a, kClass_MListExt);
  // With nothing to move the call answers false and leaves the order alone.
  EXPECT_FALSE(ListGatherToFront(l, [](Obj, int32_t) { return false; }));
  EXPECT_EQ(Elements(l), a);
  // Picks atoms 1 and 3 by identity rather than by index, so the answer for an atom stays the same
  // while the list is being rearranged.
  auto odd = [&](Obj list, int32_t i) {
    const Obj e = MListAt(list, i);
    return e == a[1] || e == a[3];
  };
  EXPECT_TRUE(ListGatherToFront(l, odd));
  // Both groups keep their own order: 1, 3 and then 0, 2, 4.
  EXPECT_EQ(Elements(l), (std::vector<Obj>{a[1], a[3], a[0], a[2], a[4]}));
  EXPECT_TRUE(ListGatherToBack(l, odd));
  EXPECT_EQ(Elements(l), (std::vector<Obj>{a[0], a[2], a[4], a[1], a[3]}));
  // One element travels to the end in one forward pass.
  EXPECT_TRUE(ListBubbleForward(l, [&](Obj list, int32_t i, int32_t) { return MListAt(list, i) == a[0]; }));
  EXPECT_EQ(Elements(l), (std::vector<Obj>{a[2], a[4], a[1], a[3], a[0]}));
  // The same condition applied in a backward pass carries atom 0 from the last slot to the first.
  EXPECT_TRUE(ListBubbleBackward(l, [&](Obj list, int32_t i, int32_t) { return MListAt(list, i) == a[0]; }));
  EXPECT_EQ(Elements(l), (std::vector<Obj>{a[0], a[2], a[4], a[1], a[3]}));
  Send<sel::MListReverse_t>(l);
  EXPECT_EQ(Elements(l), (std::vector<Obj>{a[3], a[1], a[4], a[2], a[0]}));
  // Takes the element out of slot 0 and puts it in slot 4, so the four others move down by one.
  Send<sel::MListArrange_t>(l, 0, 4);
  Send<sel::MListArrange_t>(l, 9, 0);  // out of range: nothing
  EXPECT_EQ(Elements(l), (std::vector<Obj>{a[1], a[4], a[2], a[0], a[3]}));
  // The list grows while it is its own source, so the number to copy has to be fixed beforehand: 5
  // elements become 10.
  Send<sel::MListAppendList_t>(l, l);  // appending itself doubles it once
  EXPECT_EQ(MListSize(l), 10);
  ObjectFree(l);
}

TEST_F(ListTest, NewMListSetCapFillsWithNewObjects) {
  // Asks for three elements of class MList. The result holds three finished objects, not just room
  // for them.
  Obj l = Send<sel::NewMListSetCap_t>(kClass_MListExt, kClass_MList, 3);
  EXPECT_EQ(MListSize(l), 3);
  EXPECT_TRUE(ObjectIsClass(MListAt(l, 2), kClass_MList));
  ObjectFree(l);
  // An element class that cannot be made: the list made so far is freed.
  EXPECT_EQ(CatchFailure([&] { Send<sel::NewMListSetCap_t>(kClass_MListExt, 999, 2); }).code, kFailNoMemory);
}

TEST_F(ListTest, ULArrayKeepsUnretainedReferencesInOrder) {
  std::vector<Obj> atoms;
  for (int i = 0; i < 5; ++i) atoms.push_back(Atom());
  // std::less gives a total order even for pointers to unrelated objects, which the plain operator
  // does not promise.
  std::sort(atoms.begin(), atoms.end(), std::less<Obj>());  // identity order
  Obj u = Send<sel::New_t>(kClass_ULArray);
  // Added out of order, so each atom has to be placed by identity and not simply appended.
  for (int i : {3, 0, 4, 1, 2}) Send<sel::MListAdd_t>(u, atoms[static_cast<size_t>(i)]);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(MListAt(u, i), atoms[static_cast<size_t>(i)]);
    EXPECT_EQ(atoms[static_cast<size_t>(i)]->count, 0);
  }
  EXPECT_EQ(MListAt(u, 5), nullptr);
  EXPECT_EQ(MListAt(u, -1), nullptr);
  // A number read past the end answers 0, as an element read out of range answers null.
  EXPECT_EQ(ULArrayGet(u, 7), 0u);
  ObjectFree(u);
  // The array held no retains, so freeing it left the atoms alive and the test has to free them
  // itself.
  for (Obj a : atoms) ObjectFree(a);
}

TEST_F(ListTest, PostReadResetsStoredHolesAndWalkDepth) {
  Obj l = Send<sel::NewSetCap_t>(kClass_MListExt, 2);  // as the object reader makes it
  SetObjField(ArrayElementAt(l, 0), 0, ObjectRetain(Atom()));
  // A hole count and a walk depth that came with stored data describe no walk that is running now.
  // If the depth stayed at 3, the deletion below would leave a hole and the size would remain 2.
  SetField<int32_t>(l->data, kMListHolesOffset, 5);
  SetField<int32_t>(l->data, kMListDepthOffset, 3);
  EXPECT_EQ(Send<sel::PostRead_t>(l), l);
  EXPECT_EQ(MListGetHoles(l), 0);
  EXPECT_EQ(MListGetWalkDepth(l), 0);
  MListDelIndex(l, 0);  // closes the slot: no walk is running
  EXPECT_EQ(MListSize(l), 1);
  // What remains is the second slot, which was never filled.
  EXPECT_EQ(MListAt(l, 0), nullptr);

  MListSetClass(l, 300);  // a class index no class has
  EXPECT_EQ(CatchFailure([&] { Send<sel::PostRead_t>(l); }).code, kFailBadDocument);
  // A valid class again, so that the next failure can come only from the count.
  MListSetClass(l, kClass_MString);
  ArraySetCount(l, 9);  // more elements than the storage holds
  EXPECT_EQ(CatchFailure([&] { Send<sel::PostRead_t>(l); }).code, kFailBadDocument);
  // The count must fit the storage again before the list is freed and its slots released.
  ArraySetCount(l, 1);
  ObjectFree(l);
}

}  // namespace
}  // namespace kip
