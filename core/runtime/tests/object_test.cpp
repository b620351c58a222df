#include "kip/runtime/object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "kip/runtime/failure.h"
#include "kip/runtime/object_trace.h"

namespace kip {
// Selectors used only by these tests, at numbers no class uses yet.
KIP_TEST_SELECTOR(TestAnswer, 1264, int(Obj, int))
KIP_TEST_SELECTOR(LocalA, 1265, int(Obj))
KIP_TEST_SELECTOR(LocalB, 1266, int(Obj))
KIP_TEST_SELECTOR(Visit, 1267, void(Obj, intptr_t))
KIP_TEST_SELECTOR(Nobody, 1268, int(Obj))

namespace {

class ObjectTest : public ::testing::Test {
 protected:
  FailFrame frame;  // so that a failure raised by a test is an exception, not fatal
};

TEST_F(ObjectTest, BlockCapacityFollowsTheSixtyFourByteRule) {
  struct Case {
    int32_t size;
    int32_t capacity;
  } cases[] = {{0, 64}, {51, 64}, {52, 128}, {115, 128}, {116, 192}, {1000, 1024}};
  for (const Case& c : cases) {
    Obj o = ObjectAlloc(c.size);
    EXPECT_EQ(ObjectGetCapacity(o), c.capacity) << c.size;
    EXPECT_EQ(ObjectGetSize(o), c.size);
    EXPECT_EQ(o->classIndex, kRawClass);
    EXPECT_EQ(o->count, 0);
    for (int32_t i = 0; i < c.size; ++i) ASSERT_EQ(o->data[i], 0);
    ObjectDispose(o);
  }
}

TEST_F(ObjectTest, SetSizeKeepsRecordAndMovesDataOnlyPastCapacity) {
  Obj o = ObjectAlloc(40);
  std::memset(o->data, 0xAB, 40);
  uint8_t* before = o->data;
  ObjectSetSize(o, 10);  // smaller: capacity and data stay
  EXPECT_EQ(o->data, before);
  EXPECT_EQ(ObjectGetCapacity(o), 64);
  ObjectSetSize(o, 52 - 1);  // within capacity
  EXPECT_EQ(o->data, before);
  const uint32_t handle = ObjectHandle(o);
  ObjectSetSize(o, 4000);  // beyond: the record stays, data kept
  EXPECT_EQ(ObjectFromHandle(handle), o);
  EXPECT_EQ(ObjectGetCapacity(o), ObjectCapacityFor(4000));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(o->data[i], 0xAB);
  ObjectDispose(o);
}

// A record grown four bytes at a time to a megabyte (an array appended to)
// is moved a logarithmic number of times: each growth past the capacity
// takes half as much again, never only the next 64 bytes.
TEST_F(ObjectTest, GrowingStepByStepReallocatesGeometrically) {
  Obj o = ObjectAlloc(0);
  int growths = 0;
  int32_t capacity = ObjectGetCapacity(o);
  for (int32_t size = 4; size <= (1 << 20); size += 4) {
    ObjectSetSize(o, size);
    if (ObjectGetCapacity(o) != capacity) {
      ++growths;
      EXPECT_GE(ObjectGetCapacity(o), capacity + capacity / 2) << size;
      capacity = ObjectGetCapacity(o);
    }
    o->data[size - 1] = static_cast<uint8_t>(size);
  }
  EXPECT_LE(growths, 40);
  EXPECT_EQ(o->data[(1 << 20) - 1], static_cast<uint8_t>(1 << 20));
  ObjectDispose(o);
}

TEST_F(ObjectTest, NegativeOrHugeSizesRaiseOutOfMemory) {
  for (int32_t size : {-1, 0x7FFFFFFF}) {
    CaughtFailure f = CatchFailure([&] { ObjectAlloc(size); });
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.code, -108);
  }
  Obj o = ObjectAlloc(8);
  CaughtFailure f = CatchFailure([&] { ObjectSetSize(o, -5); });
  EXPECT_EQ(f.code, -108);
  EXPECT_EQ(ObjectGetSize(o), 8);
  ObjectDispose(o);
}

TEST_F(ObjectTest, ReferenceCounts) {
  const size_t live = ObjectLiveCount();
  Obj o = ObjectNew(kClass_Object, 0);
  ObjectRetain(o);
  ObjectRetain(o);
  ObjectRelease(o);
  EXPECT_EQ(o->count, 1);
  ObjectRelease(o);  // 1 -> 0 frees
  EXPECT_EQ(ObjectLiveCount(), live);

  // Releasing a new object (count 0) does not free it: it becomes permanent.
  Obj fresh = ObjectNew(kClass_Object, 0);
  ObjectRelease(fresh);
  EXPECT_EQ(fresh->count, 0xFFFF);
  EXPECT_TRUE(ObjectIsPermanent(fresh));
  EXPECT_TRUE(ObjectWasOverReleased(fresh));
  ObjectRelease(fresh);
  EXPECT_EQ(ObjectLiveCount(), live + 1);
  ObjectFree(fresh);
  EXPECT_EQ(ObjectLiveCount(), live);

  // 16383 retains make an object permanent.
  Obj p = ObjectNew(kClass_Object, 0);
  for (int i = 0; i < 16383; ++i) ObjectRetain(p);
  EXPECT_EQ(p->count, kPermanentCount);
  for (int i = 0; i < 20000; ++i) ObjectRelease(p);
  EXPECT_EQ(p->count, kPermanentCount);
  ObjectFree(p);

  Obj var = ObjectRetain(ObjectNew(kClass_Object, 0));
  ObjectReleaseRef(&var);
  EXPECT_EQ(var, nullptr);
  ObjectReleaseRef(&var);  // null is fine
  EXPECT_EQ(ObjectRetain(nullptr), nullptr);
  EXPECT_EQ(ObjectLiveCount(), live);
}

// While tracing, a freed record is not handed out again, so a late
// release meets no object: counted and reported, never applied to the
// record's next object.  Off, the kept records are reused as before.
TEST_F(ObjectTest, StaleTracingKeepsFreedRecordsAndCountsLateUses) {
  static std::vector<std::pair<uint32_t, StaleUse>> seen;
  seen.clear();
  SetStaleUseHook([](uint32_t h, StaleUse use) { seen.push_back({h, use}); });
  ObjectTraceStale(true);
  Obj window = ObjectRetain(ObjectNew(kClass_Object, 0));
  const uint32_t handle = ObjectHandle(window);
  ObjectFree(window);  // freed whatever its count, as windows are
  Obj next = ObjectRetain(ObjectNew(kClass_Object, 0));
  EXPECT_NE(next, window) << "a freed record is kept out of reuse";
  ObjectRelease(window);  // the late release of the hold
  ObjectRetain(window);
  ObjectFree(window);
  EXPECT_EQ(next->count, 1) << "the next object keeps its count";
  EXPECT_EQ(ObjectStaleUses(), 3u);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(handle, StaleUse::Release));
  EXPECT_EQ(seen[1].second, StaleUse::Retain);
  EXPECT_EQ(seen[2].second, StaleUse::Free);
  ObjectTraceStale(false);
  SetStaleUseHook(nullptr);
  // Untraced the record is reused, and the same late release would have
  // freed its new object: the fault the tracing finds.
  Obj reused = ObjectNew(kClass_Object, 0);
  EXPECT_EQ(reused, window);
  EXPECT_EQ(ObjectHandle(reused), handle);
  ObjectFree(reused);
  ObjectRelease(next);
}

TEST_F(ObjectTest, NewWritesTheClassIndexCopy) {
  Obj o = ObjectNew(kClass_Dict, 0);
  EXPECT_EQ(ObjectGetSize(o), ClassInstanceSize(kClass_Dict));
  EXPECT_EQ(GetField<uint16_t>(o->data, 0), kClass_Dict);
  EXPECT_EQ(ObjectGetCount(o), 0);  // element size 0
  EXPECT_EQ(ObjectGetElements(o), o->data + ClassInstanceSize(kClass_Dict));
  ObjectFree(o);
}

TEST_F(ObjectTest, CloneIsShallowWithCountZero) {
  Obj o = ObjectNew(kClass_Atom, 0);
  SetField<uint16_t>(o->data, 2, 0x1234);
  ObjectRetain(o);
  Obj c = Send<sel::Clone_t>(o);
  EXPECT_NE(c, o);
  EXPECT_EQ(c->count, 0);
  EXPECT_EQ(c->classIndex, kClass_Atom);
  EXPECT_EQ(GetField<uint16_t>(c->data, 2), 0x1234);
  ObjectFree(c);
  ObjectFree(o);
}

TEST_F(ObjectTest, SwapExchangesEverythingButTheRecords) {
  Obj a = ObjectNew(kClass_Atom, 0);
  Obj b = ObjectAlloc(100);
  ObjectRetain(a);
  uint8_t* aData = a->data;
  ObjectSwap(a, b);
  EXPECT_EQ(b->data, aData);
  EXPECT_EQ(b->classIndex, kClass_Atom);
  EXPECT_EQ(b->count, 1);
  EXPECT_EQ(a->classIndex, kRawClass);
  EXPECT_EQ(ObjectGetSize(a), 100);
  ObjectSetSize(b, 5000);  // the moved block keeps pointing at its new record
  EXPECT_EQ(ObjectFromHandle(ObjectHandle(b)), b);
  ObjectDispose(a);
  ObjectDispose(b);
}

TEST_F(ObjectTest, Compare) {
  Obj x = ObjectNew(kClass_Object, 0);
  Obj y = ObjectNew(kClass_Object, 0);
  EXPECT_EQ(ObjectCompare(nullptr, nullptr), 0);
  EXPECT_EQ(ObjectCompare(x, nullptr), 1);
  EXPECT_EQ(ObjectCompare(nullptr, x), -1);
  EXPECT_EQ(ObjectCompare(x, x), 0);
  EXPECT_EQ(ObjectCompare(x, y), -ObjectCompare(y, x));
  ObjectFree(x);
  ObjectFree(y);
}

TEST_F(ObjectTest, MethodLookupEmptyAndNullMethods) {
  SetEmptyMethod<sel::LocalA_t>(kClass_Atom);
  SetNullMethod<sel::LocalB_t>(kClass_Atom);
  EXPECT_EQ(MethodLookup(kClass_Atom, 1265), nullptr);
  EXPECT_NE(MethodLookup(kClass_Atom, 1266), nullptr);
  // Inherited into every descendant.
  EXPECT_TRUE(ClassRespondsTo(kClass_Dict, 1266));
  EXPECT_FALSE(ClassRespondsTo(kClass_Object, 1266));
  Obj d = ObjectNew(kClass_Dict, 0);
  EXPECT_EQ(Send<sel::LocalB_t>(d), 0);
  EXPECT_EQ(Send<sel::LocalA_t>(d), 0);  // an empty method may still be sent
  ObjectFree(d);
  // Out of range.
  EXPECT_EQ(MethodLookup(264, 0), nullptr);
  EXPECT_EQ(MethodLookup(0, kSelectorCount), nullptr);
  EXPECT_EQ(MethodLookup(0, -1), nullptr);
}

TEST_F(ObjectTest, SubclassOverrideIsNotReplacedByParent) {
  SetMethod<sel::TestAnswer_t>(kClass_Array, [](Obj, int v) { return v * 2; });
  SetMethod<sel::TestAnswer_t>(kClass_Atom, [](Obj, int v) { return v + 1; });
  Obj atom = ObjectNew(kClass_Atom, 0);
  Obj dict = ObjectNew(kClass_Dict, 0);
  EXPECT_EQ(Send<sel::TestAnswer_t>(atom, 10), 11);
  EXPECT_EQ(Send<sel::TestAnswer_t>(dict, 10), 20);  // inherits Array's own
  EXPECT_EQ(SendAs<sel::TestAnswer_t>(kClass_Atom, dict, 10), 11);
  ObjectFree(atom);
  ObjectFree(dict);
}

TEST_F(ObjectTest, SendingAnUnimplementedSelectorFailsCleanly) {
  Obj o = ObjectNew(kClass_Object, 0);
  CaughtFailure f = CatchFailure([&] { Send<sel::Nobody_t>(o); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, -108);
  ObjectFree(o);
}

TEST_F(ObjectTest, ClassRegistry) {
  EXPECT_EQ(ClassCount(), 264);
  EXPECT_TRUE(ClassIsValid(263));
  EXPECT_FALSE(ClassIsValid(264));
  EXPECT_EQ(ClassParent(kClass_Object), kNoParent);
  EXPECT_EQ(ClassParent(kClass_Dict), kClass_Sortable);
  EXPECT_STREQ(ClassNameOf(kClass_Sortable), "Sortable");
  EXPECT_STREQ(ObjectClassName(nullptr), "Nil");
  EXPECT_EQ(ClassIndexByName("Dict"), kClass_Dict);
  EXPECT_EQ(ClassIndexByName("dict"), kNoClass);
  EXPECT_EQ(ClassIndexByName("NoSuchClass"), kNoClass);
  EXPECT_STREQ(ClassFormatOf(kClass_Sortable, "format"), "s");
  EXPECT_EQ(ClassFormatOf(kClass_Sortable, "indexed_format"), nullptr);
  EXPECT_EQ(ClassFormatOf(kClass_Sortable, "other"), nullptr);

  Obj all = ClassDescendants(0);
  ASSERT_EQ(ObjectGetSize(all), 264 * 2);
  for (int i = 0; i < 264; ++i) ASSERT_EQ(GetField<uint16_t>(all->data, i * 2), i);
  ObjectDispose(all);
  Obj arrays = ClassDescendants(kClass_Array);
  EXPECT_GE(ObjectGetSize(arrays), 3 * 2);
  EXPECT_EQ(GetField<uint16_t>(arrays->data, 0), kClass_Array);
  ObjectDispose(arrays);

  Obj d = ObjectNew(kClass_Dict, 0);
  EXPECT_TRUE(ObjectIsKindOf(d, 0));
  EXPECT_TRUE(ObjectIsKindOf(d, kClass_Atom));
  EXPECT_FALSE(ObjectIsKindOf(d, 22));
  ObjectFree(d);
}

TEST_F(ObjectTest, Selectors) {
  EXPECT_EQ(SelectorName(0), "Clone");
  EXPECT_EQ(SelectorByName("PsOpLength"), 35);
  EXPECT_EQ(SelectorByName("psoplength"), -1);
  char buffer[64] = "untouched";
  SelectorNameOf(kSelectorCount, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "untouched");
  SelectorNameOf(7, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "_Compare");
  ClassTraceLine(buffer, sizeof buffer, "a", "b", 300);
  EXPECT_STREQ(buffer, "a\t-\tb\t-\t(bad class_index)");
  ClassTraceLine(buffer, sizeof buffer, "a", "b", 4);
  EXPECT_STREQ(buffer, "a\t-\tb\t-\tDict");
}

TEST_F(ObjectTest, PerformWalksTheChain) {
  // A two-object chain: ObjectGetNext of the first answers the second.
  static Obj second;
  second = ObjectNew(kClass_Sortable, 0);
  Obj first = ObjectNew(kClass_Array, 0);
  SetMethod<sel::ObjectGetNext_t>(kClass_Array, [](Obj self) -> Obj {
    return self->classIndex == kClass_Array ? second : nullptr;
  });
  static int visits;
  visits = 0;
  SetMethod<sel::Visit_t>(kClass_Array, [](Obj, intptr_t n) { visits += static_cast<int>(n); });
  ObjectPerformEach(first, 1267, 5);
  EXPECT_EQ(visits, 10);
  ObjectPerformFirst(first, 1267, 1);
  EXPECT_EQ(visits, 11);
  SetMethod<sel::ObjectGetNext_t>(kClass_Array, [](Obj) -> Obj { return nullptr; });
  ObjectFree(first);
  ObjectFree(second);
}

}  // namespace
}  // namespace kip
