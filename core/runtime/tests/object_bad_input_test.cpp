// Bad input to the object model: class indices of 264 or more, selectors
// above 1268, releasing more often than retaining.  Each gives its
// specified answer or a clear failure, never a crash.
#include <gtest/gtest.h>

#include "kip/runtime/failure.h"
#include "kip/runtime/object.h"
#include "test_classes.h"
#include "leak_checked_test.h"

namespace kip {
KIP_TEST_SELECTOR(BeyondTheTable, kSelectorCount, int(Obj))
KIP_TEST_SELECTOR(FarBeyond, 40000, int(Obj))
KIP_TEST_SELECTOR(Negative, -1, int(Obj))

namespace {

class BadInputTest : public testing::LeakCheckedTest {};

TEST_F(BadInputTest, ClassIndicesOutsideTheRegistry) {
  for (int bad : {264, 265, 0x7FFF, 0xFFFE, 0xFFFF}) {
    const auto cls = static_cast<ClassIndex>(bad);
    EXPECT_FALSE(ClassIsValid(bad)) << bad;
    EXPECT_STREQ(ClassNameOf(cls), "") << bad;
    EXPECT_EQ(ClassParent(cls), kNoParent) << bad;
    EXPECT_EQ(ClassInstanceSize(cls), 0) << bad;
    EXPECT_EQ(ClassElementSize(cls), 0) << bad;
    EXPECT_EQ(ClassFormatOf(cls, "format"), nullptr) << bad;
    EXPECT_EQ(ClassLastSelector(cls), 0u) << bad;
    EXPECT_FALSE(ClassIsKindOf(cls, 0)) << bad;
    EXPECT_FALSE(ClassRespondsTo(cls, sel::Free)) << bad;
    EXPECT_EQ(ClassMethodKind(cls, sel::Free), MethodKind::None) << bad;
    EXPECT_EQ(ClassMethodAt(cls, sel::Free), nullptr) << bad;
    ClassSetMethodRaw(cls, 1, reinterpret_cast<Method>(&ObjectLiveCount), MethodKind::Real);  // ignored
    // Creating an instance, or sending a class message, fails cleanly.
    EXPECT_EQ(CatchFailure([&] { ObjectNew(cls, 0); }).code, -108) << bad;
    EXPECT_EQ(CatchFailure([&] { Send<sel::New_t>(cls); }).code, -108) << bad;
    Obj none = ClassDescendants(cls);
    EXPECT_EQ(ObjectGetSize(none), 0) << bad;
    ObjectDispose(none);
  }
  EXPECT_FALSE(ClassIsKindOf(kClass_Dict, 264));
}

TEST_F(BadInputTest, ARawBlockAnswersNoMessageButIsFreedByReleaseAndFree) {
  Obj raw = ObjectAlloc(100);
  EXPECT_EQ(CatchFailure([&] { Send<sel::Clone_t>(raw); }).code, -108);
  EXPECT_FALSE(ObjectRespondsTo(raw, sel::Free));
  EXPECT_EQ(ObjectGetCount(raw), 0);
  EXPECT_STREQ(ObjectClassName(raw), "");
  ObjectRetain(raw);
  ObjectRelease(raw);  // 1 -> 0: disposed of, not sent Free
  EXPECT_EQ(ObjectLiveCount(), live_);
  Obj other = ObjectAlloc(4);
  ObjectFree(other);
  EXPECT_EQ(ObjectLiveCount(), live_);
}

TEST_F(BadInputTest, SelectorsOutsideTheTable) {
  Obj o = ObjectNew(kClass_Atom, 0);
  SetMethod<sel::BeyondTheTable_t>(kClass_Atom, [](Obj) { return 1; });  // ignored
  SetNullMethod<sel::FarBeyond_t>(kClass_Atom);
  SetEmptyMethod<sel::Negative_t>(kClass_Atom);
  for (Selector bad : {kSelectorCount, 40000, -1}) {
    EXPECT_EQ(MethodLookup(kClass_Atom, bad), nullptr) << bad;
    EXPECT_FALSE(ObjectRespondsTo(o, bad)) << bad;
    EXPECT_EQ(SelectorName(bad), "") << bad;
  }
  EXPECT_EQ(CatchFailure([&] { Send<sel::BeyondTheTable_t>(o); }).code, -108);
  EXPECT_EQ(CatchFailure([&] { Send<sel::FarBeyond_t>(o); }).code, -108);
  EXPECT_EQ(CatchFailure([&] { Send<sel::Negative_t>(o); }).code, -108);
  EXPECT_EQ(ClassLastSelector(kClass_Atom) < static_cast<unsigned>(kSelectorCount), true);
  EXPECT_EQ(SelectorByName(nullptr), -1);
  EXPECT_EQ(SelectorByName(""), -1);
  ObjectFree(o);
}

TEST_F(BadInputTest, OverRelease) {
  // Released once more than retained: the object is freed once, and the
  // extra release through the stale pointer does nothing.
  Obj o = ObjectRetain(ObjectNew(kClass_Atom, 0));
  const uint32_t handle = ObjectHandle(o);
  ObjectRelease(o);
  EXPECT_EQ(ObjectLiveCount(), live_);
  EXPECT_EQ(ObjectFromHandle(handle), nullptr);
  ObjectRelease(o);
  ObjectRetain(o);
  ObjectFree(o);
  EXPECT_EQ(ObjectLiveCount(), live_);

  // Released with no retain at all: kept, and permanent from then on.
  Obj fresh = ObjectNew(kClass_Atom, 0);
  for (int i = 0; i < 5; ++i) ObjectRelease(fresh);
  EXPECT_EQ(fresh->count, 0xFFFF);
  EXPECT_TRUE(ObjectWasOverReleased(fresh));
  ObjectRetain(fresh);
  EXPECT_EQ(fresh->count, 0xFFFF);
  EXPECT_EQ(ObjectLiveCount(), live_ + 1);
  ObjectFree(fresh);

  // A handle that was never handed out, or a null one.
  EXPECT_EQ(ObjectFromHandle(0xFFFFFFF0u), nullptr);
  ObjectRelease(nullptr);
  ObjectFree(nullptr);
}

TEST_F(BadInputTest, LendingAClassRejectsBadLayouts) {
  const ClassLayout fine{"Lent", kClass_Atom, 4, 0, nullptr, nullptr};
  EXPECT_EQ(CatchFailure([&] { ClassReplaceLayout(0, fine); }).code, -108);
  EXPECT_EQ(CatchFailure([&] { ClassReplaceLayout(264, fine); }).code, -108);
  EXPECT_EQ(CatchFailure([&] { ClassReplaceLayout(kClass_Atom, fine); }).code, -108);  // has subclasses
  ClassLayout loop = fine;
  loop.parent = 258;
  EXPECT_EQ(CatchFailure([&] { ClassReplaceLayout(258, loop); }).code, -108);
  ClassLayout badParent = fine;
  badParent.parent = 300;
  EXPECT_EQ(CatchFailure([&] { ClassReplaceLayout(258, badParent); }).code, -108);
  {
    ScopedTestClass lent(258, fine);
    EXPECT_STREQ(ClassNameOf(258), "Lent");
    EXPECT_TRUE(ClassIsKindOf(258, kClass_Atom));
  }
  EXPECT_STREQ(ClassNameOf(258), "Class258");
  EXPECT_FALSE(ClassIsKindOf(258, kClass_Atom));
}

}  // namespace
}  // namespace kip
